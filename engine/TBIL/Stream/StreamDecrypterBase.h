// The part both stream decrypters share: their interface ids, the context and listener given to Init, and
// the call that ends the key handshake.
#pragma once

#include "TBIL/Stream/Decrypter.h"

class CSE_StreamDecrypterBase : public ISE_Decrypter, public ISE_HandShake {
 public:
  // 0 and 5: the ISE_Decrypter view (0 as ISE_BaseEx); 115: the ISE_HandShake view; a reference added,
  // 0x30000. Others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

 protected:
  ~CSE_StreamDecrypterBase() override = default;

  // Keeps the context (with a reference) and the listener (a plain pointer; see ISE_HandShake::Init).
  void Remember(ISE_SMExecContext* context, ISE_HandShakeListener* listener);
  // Queues OnHandShakeEnded(this, true) to the listener, bound to it, with a reference on this decrypter
  // until the call has run or been dropped; the post's answer (0x80030000 without a context or listener).
  SE::SE_Result PostDone();

 private:
  SE_Ref<ISE_SMExecContext> m_context;
  ISE_HandShakeListener* m_pListener = nullptr;
};
