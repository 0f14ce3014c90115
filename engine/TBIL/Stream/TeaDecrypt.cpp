/*
 * Holds one session's key object: StartSession derives it, Decrypt and GetCryptoProp read it, and
 * ResetSession drops it so that another session can start.
 */
#include "TBIL/Stream/TeaDecrypt.h"

#include <new>

#include "TBIL/TBILResults.h"
#include "UAL/Tea.h"

using SE::SE_Result;

CSE_TeaDecrypt* CSE_TeaDecrypt::Create() { return SE_Make<CSE_TeaDecrypt>().Detach(); }

SE_Result CSE_TeaDecrypt::Init(ISE_SMExecContext* context, ISE_HandShakeListener* listener) {
  Remember(context, listener);
  return SE::SE_TB_OK;
}

SE_Result CSE_TeaDecrypt::StartSession(const uint8_t* deviceId, uint32_t sessionId, const uint8_t* seed) {
  // A second start fails until ResetSession, so a running session's key is never replaced.
  if (m_prop || !deviceId || !seed) return SE::SE_TB_FAIL;
  SE_Ref<CSE_TeaCryptoProp> prop = SE_Ref<CSE_TeaCryptoProp>::Adopt(CSE_TeaCryptoProp::Create());
  // Just the low 16 bits of the id enter the key: 0x12345 gives 0x2345.
  if (!prop || !prop->DeriveKey(deviceId, static_cast<uint16_t>(sessionId & 0xffffu), seed)) return SE::SE_TB_FAIL;
  // Stored after derivation succeeds, so a failed start leaves no key and may be retried.
  m_prop = std::move(prop);
  PostDone();
  return SE::SE_TB_OK;
}

SE_Result CSE_TeaDecrypt::GetCryptoProp(ISE_CryptoProp** prop) {
  if (!prop) return SE::SE_TB_FAIL;
  *prop = nullptr;
  if (!m_prop) return SE::SE_TB_FAIL;
  // This reference belongs to the caller, who must release it.
  m_prop->AddRef();
  *prop = m_prop.Get();
  return SE::SE_TB_OK;
}

void CSE_TeaDecrypt::ResetSession() { m_prop.Reset(); }

SE_Result CSE_TeaDecrypt::Decrypt(_teStreamType type, uint8_t* data, uint32_t length) {
  if (type != kVideoKeyFrame && type != kAudioFrame) return SE::SE_TB_OK;
  const uint8_t* key = m_prop ? m_prop->Key() : nullptr;
  // With 47 bytes, 47 & ~15 = 32 are deciphered.
  if (!key || !data || length < 16) return SE::SE_TB_OK;
  // Every whole 16-byte piece, two blocks each; a shorter tail stays as it is.
  SE_CYP_TeaDecryptBuffer(data, length & ~15u, key);
  return SE::SE_TB_OK;
}
