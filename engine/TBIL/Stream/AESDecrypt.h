// CSE_AESDecrypt: the stream decrypter of scheme 4 (AES-128 in ECB mode on whole ASF data packets, through
// OpenSSL's EVP interface, padding off).
//
// Decrypt handles whole data packets only (type 5; any other type answers 0x80030000 without touching the
// bytes). Each packet stands alone: its whole 16-byte blocks are deciphered in place and a tail under 16
// bytes is left as it is; nothing is held back or carried into the next packet. (A cipher context that
// holds back a partial block and joins it to the next call's bytes would shift and corrupt every packet
// after the first when the packet size is not a multiple of 16; for sizes that are, both give the same
// bytes. The device enciphers the same way.) It answers 0x30000 after deciphering, 0x80030000 when it
// deciphered nothing (no key or cipher context, fewer than 16 bytes; the bytes are then unchanged) or
// OpenSSL failed.
//
// The demultiplexer calls it once per data packet, before parsing it (ShouldDecryptPacket is 1).
//
// Every operation (Init, StartSession, GetCryptoProp, ResetSession, Decrypt) runs under the decrypter's
// lock, so the stream session may reset it while the demultiplexer deciphers.
#pragma once

#include "OSAL/Lock.h"
#include "TBIL/Stream/StreamDecrypterBase.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

class CSE_AESDecrypt final : public CSE_StreamDecrypterBase {
 public:
  // A new decrypter with one reference for the caller, or null (no lock).
  static CSE_AESDecrypt* Create();

  SE::SE_Result GetCryptoProp(ISE_CryptoProp** prop) override;
  SE::SE_Result Decrypt(_teStreamType type, uint8_t* data, uint32_t length) override;
  void ResetSession() override;

  SE::SE_Result Init(ISE_SMExecContext* context, ISE_HandShakeListener* listener) override;
  // As ISE_HandShake::StartSession, then prepares the cipher: the post's failure when the post failed,
  // else 0x30000, or 0x80030000 when the cipher could not be set up.
  SE::SE_Result StartSession(const uint8_t* deviceId, uint32_t sessionId, const uint8_t* seed) override;

 private:
  SE_MAKE_FRIENDS;
  CSE_AESDecrypt() = default;
  ~CSE_AESDecrypt() override;
  bool Create2();
  // With the lock held: a fresh cipher context for the derived key; 0x30000 or 0x80030000.
  SE::SE_Result AesDecrptInit();
  void FreeCipher();

  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  SE_Ref<CSE_AESCryptoProp> m_prop;
  EVP_CIPHER_CTX* m_ctx = nullptr;
};
