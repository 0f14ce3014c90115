// Stream keys of HTTP live streaming.
//
// The device's playlist names each segment key with a URL of the scheme "tavra" whose text (after "//")
// is the key, encrypted under the device password and the session id, as hexadecimal. encif_deobfuscate
// decrypts such a text: IV from a salted SHA-1 key derivation over the password, key from PBKDF2-HMAC-SHA1
// over the password, both with the salt block (the salt, zero-filled to 8 bytes) and the iteration counts
// of PL::Settings, then AES-128-CBC with padding. Every step is checked: a wrong password or a damaged text
// fails with kEncifDecryptFailed instead of answering bytes.
//
// NUITavraUrlProtocol answers those URLs for one movie player's loader (it is registered there only, never
// for the whole process). It works from a snapshot of the password and session id (NUIStreamKeySnapshot,
// taken on the main thread when the stream starts) and runs on the player's loading thread; on a failure
// the request gets no answer and the snapshot's error handler runs on the main thread with the code. No
// key, password or session id is ever logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/UrlLoader.h"

// Codes of encif_deobfuscate.
enum EEncifResult : int32_t {
  kEncifOk = 0,
  kEncifSaltTooLong = -89,
  kEncifPasswordTooLong = -88,
  kEncifNoText = -87,
  kEncifTextTooLong = -86,
  kEncifNoOutput = -85,
  kEncifNoLength = -84,
  kEncifOutputTooSmall = -83,
  kEncifIvFailed = -81,
  kEncifKeyFailed = -80,
  kEncifBadText = -76,
  kEncifDecryptFailed = -75,  // a decryption step failed (wrong password, damaged text, bad padding)
};

constexpr size_t kEncifMaxSalt = 16;
constexpr size_t kEncifMaxPassword = 32;
constexpr size_t kEncifMaxText = 512;

// text: hexadecimal, textLength characters (decoded by length, two characters a byte); outLength: the
// capacity of out on entry, the key's length on success. Returns 0 or a negative code (EEncifResult).
int32_t encif_deobfuscate(const char* text, size_t textLength, const uint8_t* password, size_t passwordLength,
                          const uint8_t* salt, size_t saltLength, uint8_t* out, size_t* outLength);

// The test side of the routine: encrypts key bytes the same way (hexadecimal text out). For the device
// fake and the tests; false when OpenSSL fails or an argument is out of range.
bool encif_obfuscate(const uint8_t* key, size_t keyLength, const uint8_t* password, size_t passwordLength,
                     const uint8_t* salt, size_t saltLength, std::string& hexOut);

// The two-byte salt of a session id (its low 16 bits, low byte first).
void UIStreamKeySalt(int32_t sessionId, uint8_t salt[2]);

// Password and session id of the running stream, and where key failures go.
class NUIStreamKeySnapshot : public std::enable_shared_from_this<NUIStreamKeySnapshot> {
 public:
  void Set(std::string password, int32_t sessionId);
  // Forgets the password, the session id and the error handler.
  void Clear();
  // Forgets the password and the session id only (the stream stopped; the handler stays for the next).
  void ClearSecrets();
  // Runs on the main thread for each failed key request, with the code, while set.
  void SetErrorHandler(std::function<void(int32_t)> handler);
  void ReportError(int32_t code);  // any thread: posts to the main run loop
  bool Read(std::string& password, int32_t& sessionId) const;

 private:
  mutable std::mutex m_lock;
  bool m_set = false;
  std::string m_password;
  int32_t m_sessionId = -1;
  std::shared_ptr<std::function<void(int32_t)>> m_handler;
};

class NUITavraUrlProtocol final : public PL::UrlProtocol {
 public:
  static constexpr const char* kScheme = "tavra";
  explicit NUITavraUrlProtocol(std::shared_ptr<NUIStreamKeySnapshot> snapshot) : m_snapshot(std::move(snapshot)) {}
  static bool canInitWithRequest_(const PL::UrlRequest& request);
  bool canInitWithRequest(const PL::UrlRequest& request) const override { return canInitWithRequest_(request); }
  PL::UrlRequest canonicalRequestForRequest(const PL::UrlRequest& request) const override { return request; }
  void startLoading(const PL::UrlRequest& request, PL::UrlProtocolClient& client) override;
  void stopLoading() override {}

 private:
  std::shared_ptr<NUIStreamKeySnapshot> m_snapshot;
};
