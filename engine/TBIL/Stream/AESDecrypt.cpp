/*
 * Deciphers stream packets in place under a key derived once per session. StartSession fills
 * m_prop with the key and then builds m_ctx from it; Decrypt needs both. ResetSession drops both,
 * after which StartSession may run again. Init has to come before StartSession, because posting
 * the handshake's end needs the remembered context and listener.
 */
#include "TBIL/Stream/AESDecrypt.h"

#include <openssl/evp.h>

#include <climits>
#include <new>

#include "TBIL/TBILResults.h"

using SE::SE_Result;

CSE_AESDecrypt* CSE_AESDecrypt::Create() {
  return SE_MakeInit<CSE_AESDecrypt>([](CSE_AESDecrypt* d) { return d->Create2(); }).Detach();
}

bool CSE_AESDecrypt::Create2() {
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return static_cast<bool>(m_lock);
}

CSE_AESDecrypt::~CSE_AESDecrypt() { FreeCipher(); }

void CSE_AESDecrypt::FreeCipher() {
  if (m_ctx) EVP_CIPHER_CTX_free(m_ctx);  // clears the expanded key too
  m_ctx = nullptr;
}

SE_Result CSE_AESDecrypt::Init(ISE_SMExecContext* context, ISE_HandShakeListener* listener) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  // OpenSSL 1.1 and later register their algorithms by themselves; nothing else to do here.
  Remember(context, listener);
  return SE::SE_TB_OK;
}

SE_Result CSE_AESDecrypt::StartSession(const uint8_t* deviceId, uint32_t sessionId, const uint8_t* seed) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g || m_prop || !deviceId || !seed) return SE::SE_TB_FAIL;
  SE_Ref<CSE_AESCryptoProp> prop = SE_Ref<CSE_AESCryptoProp>::Adopt(CSE_AESCryptoProp::Create());
  // The key is derived into a local object that moves to m_prop only on success, so a failed
  // derivation leaves the session unstarted and StartSession can be tried again. A sessionId of
  // 0x12345 goes in as 0x2345.
  if (!prop || !prop->DeriveKey(deviceId, static_cast<uint16_t>(sessionId & 0xffffu), seed)) return SE::SE_TB_FAIL;
  m_prop = std::move(prop);
  const SE_Result posted = PostDone();
  const SE_Result cipher = AesDecrptInit();
  // The cipher is prepared even when the post failed. After either failure m_prop stays set, so
  // another StartSession is refused until ResetSession.
  return SE::SE_Failed(posted) ? posted : cipher;
}

SE_Result CSE_AESDecrypt::AesDecrptInit() {
  FreeCipher();
  const uint8_t* key = m_prop ? m_prop->Key() : nullptr;
  const EVP_CIPHER* cipher = EVP_get_cipherbyname("aes-128-ecb");
  if (!key || !cipher) return SE::SE_TB_FAIL;
  m_ctx = EVP_CIPHER_CTX_new();
  if (!m_ctx || EVP_DecryptInit_ex(m_ctx, cipher, nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(m_ctx, 0) != 1) {
    FreeCipher();
    return SE::SE_TB_FAIL;
  }
  return SE::SE_TB_OK;
}

SE_Result CSE_AESDecrypt::GetCryptoProp(ISE_CryptoProp** prop) {
  if (!prop) return SE::SE_TB_FAIL;
  *prop = nullptr;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g || !m_prop) return SE::SE_TB_FAIL;
  // The caller's own reference keeps the property object and its key alive past a ResetSession.
  m_prop->AddRef();
  *prop = m_prop.Get();
  return SE::SE_TB_OK;
}

void CSE_AESDecrypt::ResetSession() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  FreeCipher();
  m_prop.Reset();
}

SE_Result CSE_AESDecrypt::Decrypt(_teStreamType type, uint8_t* data, uint32_t length) {
  if (type != kPacket || !data || length < 16) return SE::SE_TB_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g || !m_ctx || !m_prop || !m_prop->Key()) return SE::SE_TB_FAIL;
  // Whole blocks of this packet only: with padding off and a multiple of 16 in, the context holds nothing
  // back, so no byte of this packet reaches the next call.
  const uint32_t whole = length - length % 16;
  // EVP_DecryptUpdate takes its length as an int. A 1450-byte packet gives whole = 1440 and leaves
  // 10 bytes as they are.
  if (whole > static_cast<uint32_t>(INT_MAX)) return SE::SE_TB_FAIL;
  int out = 0;
  if (EVP_DecryptUpdate(m_ctx, data, &out, data, static_cast<int>(whole)) != 1 ||
      out != static_cast<int>(whole))
    return SE::SE_TB_FAIL;
  return SE::SE_TB_OK;
}
