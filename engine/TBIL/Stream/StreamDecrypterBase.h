// The part both stream decrypters share: their interface ids, the context and receiver given to Init, and
// the completion message of the key handshake.
#pragma once

#include "TBIL/Stream/Decrypter.h"

class CSE_StreamDecrypterBase : public ISE_Decrypter, public ISE_HandShake {
 public:
  // 0 and 5: the ISE_Decrypter view (0 as ISE_BaseEx); 115: the ISE_HandShake view; a reference added,
  // 0x30000. Others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

 protected:
  ~CSE_StreamDecrypterBase() override = default;

  // Keeps the context (with a reference) and the receiver (a plain pointer; see ISE_HandShake::Init).
  void Remember(ISE_SMExecContext* context, ISE_SMNotify* notify);
  // Posts SE_TBMsg::kHandShakeDone {sender: this} to the receiver; the post's answer (0x80030000 without
  // a context or receiver).
  SE::SE_Result PostDone();

 private:
  SE_Ref<ISE_SMExecContext> m_context;
  ISE_SMNotify* m_pNotify = nullptr;
};
