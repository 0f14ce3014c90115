#include "TBIL/Stream/Decrypter.h"

#include <new>

#include "Base/InterfaceTable.h"
#include "TBIL/Session/KeyDerivation.h"
#include "TBIL/Stream/StreamDecrypterBase.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

SE_Result ISE_Decrypter::HandShakeSend(uint8_t*, uint32_t) { return SE::SE_TB_FAIL; }
SE_Result ISE_Decrypter::HandShakeRecv(uint8_t*, uint32_t) { return SE::SE_TB_FAIL; }

// ---- crypto property objects ----

CSE_StreamCryptoProp::CSE_StreamCryptoProp(uint8_t videoFrame, uint8_t packet)
    : m_ucVideoFrame(videoFrame), m_ucPacket(packet) {
  if (ISE_SMData::SE_SMNewData(m_key.Out()) == 0 && m_key) m_key->SE_Alloc(kKeySize);
}

CSE_StreamCryptoProp::~CSE_StreamCryptoProp() {
  // The key is a secret: wipe it before the buffer goes back to the heap.
  if (m_key && m_key->SE_Data()) {
    volatile uint8_t* p = m_key->SE_Data();
    for (uint32_t i = 0; i < m_key->SE_Size(); ++i) p[i] = 0;
  }
}

bool CSE_StreamCryptoProp::DeriveKey(const uint8_t* deviceId, uint16_t id, const uint8_t* seed) {
  if (!IsValid()) return false;
  if (!DataEncryptionHash128(deviceId, id, seed, m_key->SE_Data())) return false;
  m_key->SE_SetPosition(kKeySize);
  return true;
}

CSE_TeaCryptoProp* CSE_TeaCryptoProp::Create() {
  return SE_MakeInit<CSE_TeaCryptoProp>([](CSE_TeaCryptoProp* p) { return p->IsValid(); }).Detach();
}

CSE_AESCryptoProp* CSE_AESCryptoProp::Create() {
  return SE_MakeInit<CSE_AESCryptoProp>([](CSE_AESCryptoProp* p) { return p->IsValid(); }).Detach();
}

// ---- the common part of both decrypters ----

SE_Result CSE_StreamDecrypterBase::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_StreamDecrypterBase> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_Decrypter>(SE_IID::Decrypter),
      SE_As<ISE_HandShake>(SE_IID::HandShake)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

void CSE_StreamDecrypterBase::Remember(ISE_SMExecContext* context, ISE_HandShakeListener* listener) {
  m_context = SE_Ref<ISE_SMExecContext>(context);
  m_pListener = listener;
}

SE_Result CSE_StreamDecrypterBase::PostDone() {
  if (!m_context || !m_pListener) return SE::SE_TB_FAIL;
  // The queue holds the listener (the bound object) and the call this decrypter, so the listener can tell
  // it from a decrypter it has taken since.
  ISE_HandShakeListener* listener = m_pListener;
  SE_Ref<ISE_Decrypter> which(static_cast<ISE_Decrypter*>(this));
  return m_context->SE_PostCall(static_cast<ISE_BaseEx*>(listener),
                                [listener, which] { listener->OnHandShakeEnded(which.Get(), true); });
}
