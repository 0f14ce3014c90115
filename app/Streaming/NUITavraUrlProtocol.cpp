/*
 * Answers a player's request for a stream key by decrypting the hex text in the request's address.
 * The password and session number come from a snapshot that the view fills and a mutex guards; the
 * session number supplies the salt. IV and key are derived separately from password and salt, and
 * one AES-128-CBC pass then recovers the key, which goes to the client if it has the right length.
 * Failure codes travel through the snapshot to a handler on the main loop. Passwords, derived keys
 * and decrypted text are overwritten after use.
 */
#include "Streaming/NUITavraUrlProtocol.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/ui/Settings.h"

namespace {

// EVP_BytesToKey reads exactly eight salt bytes, whatever length the caller's salt has.
constexpr size_t kSaltBlock = 8;
constexpr size_t kKeySize = 16;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The IV and the key of the routine; false when a derivation fails (code in *code).
bool Derive(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength, uint8_t iv[16],
            uint8_t key[16], int32_t* code) {
  const PL::Settings settings = PL::Settings::Current();
  uint8_t block[kSaltBlock] = {};
  // Shorter salts are filled up with zeros and longer ones cut: the two bytes 34 12 become 34 12
  // 00 00 00 00 00 00.
  for (size_t i = 0; i < saltLength && i < kSaltBlock; ++i) block[i] = salt[i];
  static const uint8_t kNothing = 0;
  // Given null data, EVP_BytesToKey just returns the key length and derives nothing, so an absent
  // password needs a valid pointer with length 0.
  const uint8_t* pwd = password ? password : &kNothing;
  // A count below 1 is refused here: OpenSSL would take a negative one as a count of billions.
  if (settings.streamKeyIvIterations < 1) {
    *code = kEncifIvFailed;
    return false;
  }
  // EVP_BytesToKey produces a key and an IV together. Only the IV is used; the key comes from
  // PBKDF2 below.
  uint8_t unusedKey[EVP_MAX_KEY_LENGTH];
  uint8_t derivedIv[EVP_MAX_IV_LENGTH];
  const int ivLength = EVP_BytesToKey(EVP_aes_128_cbc(), EVP_sha1(), block, pwd, static_cast<int>(passwordLength),
                                      settings.streamKeyIvIterations, unusedKey, derivedIv);
  OPENSSL_cleanse(unusedKey, sizeof unusedKey);
  if (ivLength < 1) {
    *code = kEncifIvFailed;
    return false;
  }
  std::copy(derivedIv, derivedIv + 16, iv);
  OPENSSL_cleanse(derivedIv, sizeof derivedIv);
  if (settings.streamKeyIterations < 1 ||
      PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(pwd), static_cast<int>(passwordLength), block,
                             static_cast<int>(kSaltBlock), settings.streamKeyIterations, static_cast<int>(kKeySize),
                             key) != 1) {
    OPENSSL_cleanse(iv, 16);
    *code = kEncifKeyFailed;
    return false;
  }
  return true;
}

// One AES-128-CBC pass with padding, every step checked.
bool Cipher(bool encrypt, const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, size_t inLength,
            std::vector<uint8_t>& out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  // Leaves room for padding, which adds 1 to 16 bytes: 16 bytes of input encrypt to 32.
  out.assign(inLength + 32, 0);
  int n1 = 0, n2 = 0;
  const bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(ctx, out.data(), &n1, in, static_cast<int>(inLength)) == 1 &&
                  EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    // A failed padding check can come after some plaintext has already been written, so the buffer
    // is wiped before it is released.
    OPENSSL_cleanse(out.data(), out.size());
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return true;
}

}  // namespace

// On entry *outLength is the capacity of out, and on success it becomes the number of bytes
// written. On failure neither is changed.
int32_t encif_deobfuscate(const char* text, size_t textLength, const uint8_t* password, size_t passwordLength,
                          const uint8_t* salt, size_t saltLength, uint8_t* out, size_t* outLength) {
  if (saltLength > kEncifMaxSalt) return kEncifSaltTooLong;
  if (passwordLength > kEncifMaxPassword) return kEncifPasswordTooLong;
  if (!text) return kEncifNoText;
  if (textLength > kEncifMaxText) return kEncifTextTooLong;
  if (!out) return kEncifNoOutput;
  if (!outLength) return kEncifNoLength;
  // The capacity must cover the decoded ciphertext, padding included. A 16-byte key is sealed into
  // 32 bytes or 64 hex digits, which a 32-byte buffer just satisfies.
  if (*outLength * 2 < textLength) return kEncifOutputTooSmall;
  if (textLength == 0 || textLength % 2 != 0) return kEncifBadText;
  std::vector<uint8_t> bytes(textLength / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Two digits make one byte, so "3f" becomes 3 * 16 + 15 = 63.
    const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return kEncifBadText;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (!salt && saltLength > 0) return kEncifNoText;
  uint8_t iv[16], key[16];
  int32_t code = kEncifOk;
  if (!Derive(password, passwordLength, salt, saltLength, iv, key, &code)) return code;
  std::vector<uint8_t> plain;
  const bool ok = Cipher(false, key, iv, bytes.data(), bytes.size(), plain);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(iv, sizeof iv);
  if (!ok || plain.size() > *outLength) {
    if (!plain.empty()) OPENSSL_cleanse(plain.data(), plain.size());
    return kEncifDecryptFailed;
  }
  std::copy(plain.begin(), plain.end(), out);
  *outLength = plain.size();
  OPENSSL_cleanse(plain.data(), plain.size());
  return kEncifOk;
}

bool encif_obfuscate(const uint8_t* key, size_t keyLength, const uint8_t* password, size_t passwordLength,
                     const uint8_t* salt, size_t saltLength, std::string& hexOut) {
  if (!key || saltLength > kEncifMaxSalt || passwordLength > kEncifMaxPassword || (!salt && saltLength > 0))
    return false;
  uint8_t iv[16], derived[16];
  int32_t code = kEncifOk;
  if (!Derive(password, passwordLength, salt, saltLength, iv, derived, &code)) return false;
  std::vector<uint8_t> sealed;
  const bool ok = Cipher(true, derived, iv, key, keyLength, sealed);
  OPENSSL_cleanse(derived, sizeof derived);
  if (!ok) return false;
  static const char* kDigits = "0123456789abcdef";
  hexOut.clear();
  for (uint8_t b : sealed) {
    hexOut.push_back(kDigits[b >> 4]);
    hexOut.push_back(kDigits[b & 15]);
  }
  return true;
}

// Takes the low 16 bits, lowest byte first: 0x12345 gives 45 23. Session numbers that differ by a
// multiple of 65536 therefore share a salt.
void UIStreamKeySalt(int32_t sessionId, uint8_t salt[2]) {
  const uint32_t v = static_cast<uint32_t>(sessionId);
  salt[0] = static_cast<uint8_t>(v & 0xFF);
  salt[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// ---- Snapshot

void NUIStreamKeySnapshot::Set(std::string password, int32_t sessionId) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Wiped before the assignment, which may free or reuse the old buffer.
  if (!m_password.empty()) OPENSSL_cleanse(m_password.data(), m_password.size());
  m_password = std::move(password);
  m_sessionId = sessionId;
  m_set = true;
}

void NUIStreamKeySnapshot::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_password.empty()) OPENSSL_cleanse(m_password.data(), m_password.size());
  m_password.clear();
  m_sessionId = -1;
  m_set = false;
  // This is the one difference from ClearSecrets, which leaves the handler for the next session.
  m_handler.reset();
}

void NUIStreamKeySnapshot::ClearSecrets() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_password.empty()) OPENSSL_cleanse(m_password.data(), m_password.size());
  m_password.clear();
  m_sessionId = -1;
  m_set = false;
}

void NUIStreamKeySnapshot::SetErrorHandler(std::function<void(int32_t)> handler) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_handler = handler ? std::make_shared<std::function<void(int32_t)>>(std::move(handler)) : nullptr;
}

// Hands out copies, so the slow key derivation runs without the lock. The caller has to wipe its
// copy of the password.
bool NUIStreamKeySnapshot::Read(std::string& password, int32_t& sessionId) const {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_set) return false;
  password = m_password;
  sessionId = m_sessionId;
  return true;
}

void NUIStreamKeySnapshot::ReportError(int32_t code) {
  // A weak reference keeps a queued report from prolonging the snapshot's life; if the snapshot is
  // gone by then, the report is dropped.
  std::weak_ptr<NUIStreamKeySnapshot> weak = weak_from_this();
  SE_Platform::RunLoop::Main().Perform([weak, code] {
    std::shared_ptr<NUIStreamKeySnapshot> self = weak.lock();
    if (!self) return;
    std::shared_ptr<std::function<void(int32_t)>> handler;
    {
      std::lock_guard<std::mutex> hold(self->m_lock);
      // The handler is copied under the lock but called outside it, so it may call back into the
      // snapshot without a deadlock. The shared pointer keeps it alive if it is replaced
      // meanwhile.
      handler = self->m_handler;
    }
    if (handler) (*handler)(code);
  });
}

// ---- Protocol

bool NUITavraUrlProtocol::canInitWithRequest_(const PL::UrlRequest& request) { return request.Scheme() == kScheme; }

void NUITavraUrlProtocol::startLoading(const PL::UrlRequest& request, PL::UrlProtocolClient& client) {
  const std::string specifier = request.ResourceSpecifier();
  if (!m_snapshot) return;
  // A specifier shorter than "//" plus one character carries no key text.
  if (specifier.size() <= 2) {
    m_snapshot->ReportError(kEncifNoText);
    return;
  }
  // Drops the leading "//", leaving the hex text.
  const std::string text = specifier.substr(2);
  std::string password;
  int32_t sessionId = -1;
  // Fails when no password has been set or ClearSecrets has already run.
  if (!m_snapshot->Read(password, sessionId)) {
    m_snapshot->ReportError(kEncifDecryptFailed);
    return;
  }
  uint8_t salt[2];
  UIStreamKeySalt(sessionId, salt);
  uint8_t key[32];
  size_t length = sizeof key;
  const int32_t result = encif_deobfuscate(text.data(), text.size(), reinterpret_cast<const uint8_t*>(password.data()),
                                           password.size(), salt, sizeof salt, key, &length);
  if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
  if (result != kEncifOk) {
    m_snapshot->ReportError(result);
    return;
  }
  // A stream key is AES-128's 16 bytes. A wrong password unpads by chance (about one time in 256, when the
  // last garbage byte reads as a padding of one) to a shorter text; that is the same decryption failure, and
  // the player could not use such a key anyway.
  if (length != kKeySize) {
    OPENSSL_cleanse(key, sizeof key);
    m_snapshot->ReportError(kEncifDecryptFailed);
    return;
  }
  client.didReceiveResponse(request.url, "text/plain", static_cast<int64_t>(length), false);
  client.didLoadData(key, length);
  client.didFinishLoading();
  OPENSSL_cleanse(key, sizeof key);
}
