#include "Archive/ArchiveSecret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/FileManager.h"
#include "platform/ui/Results.h"

namespace NUIArchiveSecret {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

// A key that wipes itself.
struct Key {
  std::array<uint8_t, kKeyBytes> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

std::string KeyPath() { return PL::FileManager::DocumentPath(kKeyFileName); }

// Reads the installation key; false when the file is missing or not a key.
bool ReadKey(Key* key) {
  const std::string path = KeyPath();
  if (path.empty()) return false;
  std::vector<uint8_t> bytes;
  if (PL::FileManager::ReadAll(path, &bytes, kKeyBytes + 1) != PL::kOK || bytes.size() != kKeyBytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), key->bytes.begin());
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return true;
}

// Reads the key, or makes and stores a new one when there is none usable.
bool ReadOrMakeKey(Key* key) {
  if (ReadKey(key)) return true;
  const std::string path = KeyPath();
  if (path.empty() || RAND_bytes(key->bytes.data(), static_cast<int>(key->bytes.size())) != 1) return false;
  return PL::FileManager::WriteAtomically(path, key->bytes.data(), key->bytes.size(), 0600) == PL::kOK;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes after the prefix, when the value has the sealed form.
std::optional<std::vector<uint8_t>> SealedBytes(const std::string& stored) {
  const std::string prefix = kPrefix;
  if (stored.size() < prefix.size() || stored.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const size_t digits = stored.size() - prefix.size();
  if (digits % 2 != 0 || digits / 2 < kNonceBytes + kTagBytes) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(digits / 2);
  for (size_t i = prefix.size(); i < stored.size(); i += 2) {
    const int hi = HexDigit(stored[i]), lo = HexDigit(stored[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace

Form Classify(const std::string& stored) {
  if (stored.empty()) return Form::Empty;
  return SealedBytes(stored) ? Form::Sealed : Form::Plain;
}

std::optional<std::string> Seal(const std::string& plain, const std::string& member) {
  if (plain.empty()) return std::string();
  Key key;
  if (!ReadOrMakeKey(&key)) return std::nullopt;
  std::array<uint8_t, kNonceBytes> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return std::nullopt;
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  std::vector<uint8_t> cipher(plain.size() + kTagBytes);
  int n = 0, total = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const uint8_t*>(member.data()),
                        static_cast<int>(member.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher.data(), &n, reinterpret_cast<const uint8_t*>(plain.data()),
                        static_cast<int>(plain.size())) != 1)
    return std::nullopt;
  total = n;
  if (EVP_EncryptFinal_ex(ctx.get(), cipher.data() + total, &n) != 1) return std::nullopt;
  total += n;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), cipher.data() + total) != 1)
    return std::nullopt;
  total += static_cast<int>(kTagBytes);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = kPrefix;
  auto append = [&](const uint8_t* p, size_t len) {
    for (size_t i = 0; i < len; ++i) {
      out.push_back(kDigits[p[i] >> 4]);
      out.push_back(kDigits[p[i] & 15]);
    }
  };
  append(nonce.data(), nonce.size());
  append(cipher.data(), static_cast<size_t>(total));
  return out;
}

std::optional<std::string> Open(const std::string& sealed, const std::string& member) {
  std::optional<std::vector<uint8_t>> bytes = SealedBytes(sealed);
  if (!bytes) return std::nullopt;
  Key key;
  if (!ReadKey(&key)) return std::nullopt;
  const uint8_t* nonce = bytes->data();
  const uint8_t* cipher = nonce + kNonceBytes;
  const size_t cipherLen = bytes->size() - kNonceBytes - kTagBytes;
  std::vector<uint8_t> tag(cipher + cipherLen, cipher + cipherLen + kTagBytes);
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  std::string plain(cipherLen, '\0');
  int n = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const uint8_t*>(member.data()),
                        static_cast<int>(member.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &n, cipher,
                        static_cast<int>(cipherLen)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  int last = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + n, &last) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  plain.resize(static_cast<size_t>(n + last));
  return plain;
}

}  // namespace NUIArchiveSecret
