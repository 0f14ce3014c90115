// CSE_TeaDecrypt: the stream decrypter of scheme 1 (TEA on audio frames and video key frames).
//
// Decrypt deciphers only video key frames (type 2) and audio frames (type 3), in place: each whole 16-byte
// block of the frame as two 8-byte TEA blocks (32 rounds, little-endian words) under the stream key; the
// trailing length mod 16 bytes, frames under 16 bytes, video frames that are not key frames and the device's
// own binary stream stay as they are. It always answers 0x30000.
//
// The demultiplexer calls it once per completed frame (ShouldDecryptVideoFrame is 1).
//
// No lock: the key is written once by StartSession, before the queued end of the handshake that leads the
// player to hand the decrypter to the demultiplexer, and never changes while a session lasts. ResetSession
// must not run while the demultiplexer uses the decrypter.
#pragma once

#include "TBIL/Stream/StreamDecrypterBase.h"

class CSE_TeaDecrypt final : public CSE_StreamDecrypterBase {
 public:
  // A new decrypter with one reference for the caller, or null.
  static CSE_TeaDecrypt* Create();

  SE::SE_Result GetCryptoProp(ISE_CryptoProp** prop) override;
  SE::SE_Result Decrypt(_teStreamType type, uint8_t* data, uint32_t length) override;
  void ResetSession() override;

  SE::SE_Result Init(ISE_SMExecContext* context, ISE_HandShakeListener* listener) override;
  SE::SE_Result StartSession(const uint8_t* deviceId, uint32_t sessionId, const uint8_t* seed) override;

 private:
  SE_MAKE_FRIENDS;
  CSE_TeaDecrypt() = default;
  ~CSE_TeaDecrypt() override = default;

  SE_Ref<CSE_TeaCryptoProp> m_prop;
};
