// The stream decrypter family: what the stream session and the ASF demultiplexer see of a decrypter.
//
// A device may encipher its stream under a 16-byte stream key that both ends derive from the device id, the
// session id and a random seed the client sends with the encode parameters (DataEncryptionHash128,
// TBIL/Session/KeyDerivation.h). A decrypter has three faces:
//  - ISE_HandShake: the stream session runs the key "handshake" through it. StartSession derives the key and
//    at once queues the end of the handshake, as a call to the listener given to Init
//    (ISE_HandShakeListener::OnHandShakeEnded, naming the decrypter): no byte goes on the wire.
//  - ISE_Decrypter: the demultiplexer deciphers through it (Decrypt, in place) and learns from its
//    ISE_CryptoProp at which level the scheme enciphers (per frame, per payload, per packet).
//  - ISE_CryptoProp: the answers of one scheme, plus the derived key it holds.
//
// Made by ISE_DecrypterEx::Create (DecrypterEx.h) for a scheme number: 1 TEA on audio frames and video key
// frames (TeaDecrypt.h), 4 AES-128-ECB on whole ASF data packets (AESDecrypt.h).
//
// Interface ids (SE_GetOtherInterface): 0 and 5 give the ISE_Decrypter view, 115 the ISE_HandShake view,
// each with a reference added (0x30000); any other id answers 0x80030000.
//
// Threads. Init and StartSession run on the request-framework thread (the stream session); GetCryptoProp and
// Decrypt on the network source's thread (the demultiplexer). See each decrypter for its locking.
//
// The stream key is a secret: it is never logged and never leaves the decrypter except through the crypto
// property object.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/ExecContext.h"
#include "UAL/Data.h"

// At which level a scheme enciphers; each answer is a flag.
class ISE_CryptoProp : public ISE_Base {
 public:
  // Whole audio frames and video frames (Decrypt once per completed frame).
  virtual uint8_t ShouldDecryptVideoFrame() = 0;
  // Each payload piece as it arrives.
  virtual uint8_t ShouldDecryptPayload() = 0;
  virtual uint8_t ShouldDecryptPartialVideoFrame() = 0;
  // Each whole data packet, before it is parsed (Decrypt with type 5).
  virtual uint8_t ShouldDecryptPacket() = 0;
  virtual uint32_t GetPaddingSize() = 0;

 protected:
  ~ISE_CryptoProp() override = default;
};

// The crypto property object of both schemes: the scheme's five answers and the 16-byte stream key, in an
// ISE_SMData made at construction (used length 16 once the key is derived).
class CSE_StreamCryptoProp : public ISE_CryptoProp {
 public:
  static constexpr uint32_t kKeySize = 16;

  uint8_t ShouldDecryptVideoFrame() override { return m_ucVideoFrame; }
  uint8_t ShouldDecryptPayload() override { return 0; }
  uint8_t ShouldDecryptPartialVideoFrame() override { return 0; }
  uint8_t ShouldDecryptPacket() override { return m_ucPacket; }
  uint32_t GetPaddingSize() override { return 0; }

  // False when the key buffer could not be made; such an object must be released.
  bool IsValid() const { return m_key && m_key->SE_Data(); }
  // The key bytes once derived (used length 16), else null.
  const uint8_t* Key() const { return m_key && m_key->SE_ActualLength() == kKeySize ? m_key->SE_Data() : nullptr; }
  // Derives the key as DataEncryptionHash128(device id, id, seed) and sets the used length to 16. False (no
  // key) when the derivation's settings are unusable.
  bool DeriveKey(const uint8_t* deviceId, uint16_t id, const uint8_t* seed);

 protected:
  CSE_StreamCryptoProp(uint8_t videoFrame, uint8_t packet);
  ~CSE_StreamCryptoProp() override;

 private:
  const uint8_t m_ucVideoFrame;
  const uint8_t m_ucPacket;
  SE_Ref<ISE_SMData> m_key;
};

// Scheme 1: whole audio frames and video key frames.
class CSE_TeaCryptoProp final : public CSE_StreamCryptoProp {
 public:
  // A new object with one reference for the caller, or null.
  static CSE_TeaCryptoProp* Create();

 private:
  SE_MAKE_FRIENDS;
  CSE_TeaCryptoProp() : CSE_StreamCryptoProp(1, 0) {}
};

// Scheme 4: whole data packets.
class CSE_AESCryptoProp final : public CSE_StreamCryptoProp {
 public:
  static CSE_AESCryptoProp* Create();

 private:
  SE_MAKE_FRIENDS;
  CSE_AESCryptoProp() : CSE_StreamCryptoProp(0, 1) {}
};

class ISE_Decrypter : public virtual ISE_BaseEx {
 public:
  // What one Decrypt call covers.
  enum _teStreamType : uint32_t {
    kNone = 0,
    kVideoFrame = 1,     // a video frame that is not a key frame
    kVideoKeyFrame = 2,
    kAudioFrame = 3,
    kBinaryFrame = 4,    // a frame of the device's own binary stream
    kPacket = 5,         // a whole ASF data packet
  };

  // The crypto property object with a reference for the caller in *prop: 0x30000; 0x80030000 (and null)
  // before a session has started or for a null argument.
  virtual SE::SE_Result GetCryptoProp(ISE_CryptoProp** prop) = 0;
  // Deciphers length bytes in place, by the rules of the scheme.
  virtual SE::SE_Result Decrypt(_teStreamType type, uint8_t* data, uint32_t length) = 0;
  // Drops the crypto property object (and the key with it); a new StartSession may follow.
  virtual void ResetSession() = 0;
  // Handshakes that exchange bytes; neither scheme has one: 0x80030000.
  virtual SE::SE_Result HandShakeSend(uint8_t* data, uint32_t length);
  virtual SE::SE_Result HandShakeRecv(uint8_t* data, uint32_t length);

 protected:
  ~ISE_Decrypter() override = default;
};

// Hears how a decrypter's key handshake ended. The decrypter queues the call on the context given to Init
// (ISE_SMExecContext::SE_PostCall, bound to the listener), so it runs on the context's thread in its place
// among what was queued before; the queue holds the listener and the decrypter until the call has run, and
// a call still queued when the context's loop ends is dropped unrun.
class ISE_HandShakeListener : public virtual ISE_BaseEx {
 public:
  // which: the decrypter whose handshake ended (borrowed for the call); ok: false when it failed. A listener
  // that has handed its decrypter over to a newer one tells them apart by which.
  virtual void OnHandShakeEnded(ISE_Decrypter* which, bool ok) = 0;

 protected:
  ~ISE_HandShakeListener() override = default;
};

class ISE_HandShake : public virtual ISE_Base {
 public:
  // Remembers the context and the listener that hears of the handshake's end (a plain pointer: the stream
  // session that owns the decrypter; the queued call holds it). 0x30000.
  virtual SE::SE_Result Init(ISE_SMExecContext* context, ISE_HandShakeListener* listener) = 0;
  // Derives the stream key from the 16-byte device id, the low 16 bits of sessionId and the 16-byte seed,
  // and queues OnHandShakeEnded(the decrypter, true) to the listener through the context.
  // 0x80030000 when a session has already started (the first key stays) or an argument is null.
  virtual SE::SE_Result StartSession(const uint8_t* deviceId, uint32_t sessionId, const uint8_t* seed) = 0;
  // Bytes the handshake exchanged: always 0 (the key is derived, not exchanged).
  virtual uint32_t GetTotalByteTransferred() { return 0; }

 protected:
  ~ISE_HandShake() override = default;
};
