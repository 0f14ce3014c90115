/*
 * Encrypts texts with AES-256-GCM under a random key kept in a file of the given folder, and
 * decrypts them again. A sealed value is kSealedPrefix followed by the hex digits of nonce,
 * ciphertext and tag, in that order. The context is authenticated but not stored, so opening needs
 * the same context as sealing. SealSecret gets its key from ReadOrMakeKey, which may create or
 * replace the file, while OpenSecret just reads it, since a new key could not open an old value.
 * Both report through the optional note and fault pointers, which they reset on entry.
 */
#include "platform/SealedSecret.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/KeptFiles.h"
#include "platform/TemporaryFiles.h"

namespace SE_Platform {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

// Serialises making the key within this process (the file's no-replace move does it between processes).
std::mutex gKeyLock;

// A key that wipes itself.
struct Key {
  std::array<uint8_t, kKeyBytes> bytes{};
  // OPENSSL_cleanse is used because a plain memset on memory about to go out of use may be
  // optimised away.
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Closes a descriptor at the end of a scope.
struct Fd {
  // Negative means nothing to close. A copy would close the same descriptor twice, so keep one Fd
  // per descriptor.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The state decides whether a key may be replaced: after Missing or Damaged, ReadOrMakeKey goes on
// to make a new one, whereas Unreadable stops it, because the file may still hold the good key.
enum class KeyState { Ok, Missing, Unreadable, Damaged };

struct KeyRead {
  KeyState state = KeyState::Missing;
  int error = 0;      // Unreadable: the errno
  size_t bytes = 0;   // Damaged: the file's size (up to one past a key)
};

std::string KeyPath(const std::string& folder) {
  // An empty folder gives an empty path, which callers report as NoFolder; joining it would name a
  // file in the root folder.
  if (folder.empty()) return {};
  return folder.back() == '/' ? folder + kInstallationKeyFile : folder + "/" + kInstallationKeyFile;
}

void Set(std::string* note, const std::string& text) {
  if (note) *note = text;
}

void Set(SecretFault* fault, SecretFault f) {
  if (fault) *fault = f;
}

SecretFault FaultOf(KeyState state) {
  switch (state) {
    case KeyState::Missing: return SecretFault::KeyMissing;
    case KeyState::Unreadable: return SecretFault::KeyUnreadable;
    case KeyState::Damaged: return SecretFault::KeyDamaged;
    case KeyState::Ok: break;
  }
  return SecretFault::None;
}

// Reads the key file at path.
KeyRead ReadKey(const std::string& path, Key* key) {
  KeyRead r;
  Fd f;
  // Without O_NONBLOCK, opening a FIFO at this path would hang until a writer came; the
  // regular-file test below then turns such a file away.
  f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (f.fd < 0) {
    r.state = errno == ENOENT ? KeyState::Missing : KeyState::Unreadable;
    r.error = errno;
    return r;
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) {
    r.state = KeyState::Unreadable;
    r.error = errno;
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.state = KeyState::Unreadable;
    // A directory opens read-only without error, so it gets its errno here for the message.
    r.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return r;
  }
  // One byte larger than a key, so that a file that is too long can be told from a good one: a
  // 40-byte file gives got = 33, which is Damaged, reported as "33 or more".
  std::array<uint8_t, kKeyBytes + 1> buf{};
  size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(f.fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      OPENSSL_cleanse(buf.data(), buf.size());
      r.state = KeyState::Unreadable;
      r.error = errno;
      return r;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // An empty file ends up here too, as Damaged with 0 bytes, not as Missing.
  if (got != kKeyBytes) {
    OPENSSL_cleanse(buf.data(), buf.size());
    r.state = KeyState::Damaged;
    r.bytes = got;
    return r;
  }
  // The caller's key is written only after a full read, so on failure it keeps what it held.
  std::memcpy(key->bytes.data(), buf.data(), kKeyBytes);
  OPENSSL_cleanse(buf.data(), buf.size());
  r.state = KeyState::Ok;
  return r;
}

// What a key file that is not usable is, in words.
std::string Describe(const std::string& path, const KeyRead& r) {
  switch (r.state) {
    case KeyState::Missing:
      return "the key file " + path + " is missing";
    case KeyState::Unreadable:
      return "cannot read the key file " + path + " (" + std::strerror(r.error) + "); the key file is kept";
    case KeyState::Damaged:
      return "the key file " + path + " is damaged (" + std::to_string(r.bytes) +
             (r.bytes > kKeyBytes ? " or more" : "") + " bytes, not 32)";
    case KeyState::Ok:
      break;
  }
  return {};
}

// Makes a new key at path unless one appeared there meanwhile: Ok with the new key, Missing when another
// writer's key is there now (read it), Unreadable (error set) when the key could not be made.
KeyRead MakeKey(const std::string& path, Key* key) {
  KeyRead r;
  // Failure is assumed from the start, so the early returns need to set just the error.
  r.state = KeyState::Unreadable;
  if (RAND_bytes(key->bytes.data(), static_cast<int>(key->bytes.size())) != 1) {
    // RAND_bytes does not report through errno, so a general I/O error stands in.
    r.error = EIO;
    return r;
  }
  // The key is written in full under a temporary name and moved to path last, so a reader of path
  // finds no file or a whole key from this writer, never a part of one.
  std::string temp = TemporaryTemplate(path, TemporaryStyle::Hidden);
  Fd f;
  f.fd = OpenLockedTemporary(temp);
  if (f.fd < 0) {
    r.error = errno;
    return r;
  }
  size_t put = 0;
  // Access is narrowed to the owner before the first key byte is written.
  bool ok = ::fchmod(f.fd, 0600) == 0;
  while (ok && put < kKeyBytes) {
    const ssize_t n = ::write(f.fd, key->bytes.data() + put, kKeyBytes - put);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure; taking it as progress would loop without end.
    ok = n > 0;
    if (ok) put += static_cast<size_t>(n);
  }
  // The bytes must be on disk before the name is: in the other order, a crash could leave an empty
  // or partial file at path.
  ok = ok && ::fsync(f.fd) == 0;
  if (ok && MoveIfFree(temp, path)) {
    // The move reaches the disk with the folder.
    const size_t slash = path.rfind('/');
    Fd d;
    // For "/data/key" this opens "/data", for "/key" it opens "/", and for a bare "key" the
    // current folder.
    d.fd = ::open(slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash).c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d.fd >= 0) ::fsync(d.fd);
    r.state = KeyState::Ok;
    return r;
  }
  // Saved before unlink can overwrite errno; EIO covers a failure that set none, such as the write
  // of 0 bytes.
  r.error = ok ? errno : (errno ? errno : EIO);
  ::unlink(temp.c_str());
  // EEXIST means another writer's key only when it came from the move, hence the test of ok. The
  // key generated here is then given up, and the caller reads the one in the file.
  if (ok && r.error == EEXIST) r.state = KeyState::Missing;
  return r;
}

// Reads the key of folder, or makes one when there is none usable (a damaged one is kept aside first).
bool ReadOrMakeKey(const std::string& folder, Key* key, std::string* note, SecretFault* fault) {
  const std::string path = KeyPath(folder);
  if (path.empty()) {
    Set(note, "no folder for the key file");
    Set(fault, SecretFault::NoFolder);
    return false;
  }
  // Held across reading and making, so that two threads finding no key do not both set out to make
  // one.
  std::lock_guard<std::mutex> held(gKeyLock);
  std::string said;
  // Another round is needed only when MakeKey lost to another writer: round 0 finds no key and
  // loses, round 1 reads the winner's key. The bound keeps a file that comes and goes from holding
  // the caller here.
  for (int round = 0; round < 3; ++round) {
    const KeyRead r = ReadKey(path, key);
    if (r.state == KeyState::Ok) {
      Set(note, said);
      return true;
    }
    // The file is left alone, because values already sealed with its key can be opened again once
    // it can be read.
    if (r.state == KeyState::Unreadable) {
      Set(note, Describe(path, r) + "; nothing is sealed");
      Set(fault, SecretFault::KeyUnreadable);
      return false;
    }
    if (r.state == KeyState::Damaged) {
      std::string kept;
      // The damaged file has to leave path first, since MakeKey never replaces a file that is
      // there.
      if (!KeepAside(path, &kept)) {
        Set(note, Describe(path, r) + " and cannot be moved aside (" + std::strerror(errno) + "); nothing is sealed");
        Set(fault, SecretFault::KeyDamaged);
        return false;
      }
      // Kept outside the round, so the caller still hears of the damaged file when a later round
      // succeeds.
      said = Describe(path, r) + (kept.empty() ? "; removed (earlier damaged copies are kept)" : "; kept as " + kept) +
             "; a new key is made";
    }
    const KeyRead made = MakeKey(path, key);
    if (made.state == KeyState::Ok) {
      Set(note, said);
      return true;
    }
    if (made.state == KeyState::Unreadable) {
      Set(note, "cannot make the key file " + path + " (" + std::strerror(made.error) + "); nothing is sealed");
      Set(fault, SecretFault::CannotMakeKey);
      return false;
    }
    // Another writer made the key first: read that one.
  }
  Set(note, "cannot read or make the key file " + path + "; nothing is sealed");
  Set(fault, SecretFault::CannotMakeKey);
  return false;
}

// Takes both letter cases, though SealSecret writes upper case; -1 marks any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes after the prefix, when the value has the sealed form.
std::optional<std::vector<uint8_t>> SealedBytes(const std::string& stored) {
  const std::string prefix = kSealedPrefix;
  if (stored.size() < prefix.size() || stored.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const size_t digits = stored.size() - prefix.size();
  // The shortest sealed value holds a nonce and a tag, 28 bytes or 56 digits. OpenSecret relies on
  // this minimum: its cipherLen subtraction would wrap round on anything shorter.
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

// Judges the form alone, without key or decryption, so Sealed does not promise that OpenSecret
// will succeed.
SealedForm ClassifySealed(const std::string& stored) {
  if (stored.empty()) return SealedForm::Empty;
  return SealedBytes(stored) ? SealedForm::Sealed : SealedForm::Plain;
}

std::optional<std::string> SealSecret(const std::string& folder, const std::string& plain,
                                      const std::string& context, std::string* note, SecretFault* fault) {
  Set(note, std::string());
  Set(fault, SecretFault::None);
  // An empty text stays empty and makes no key file. OpenSecret refuses an empty value as
  // NotSealed, so callers need to tell that case apart first, as ClassifySealed does.
  if (plain.empty()) return std::string();
  Key key;
  if (!ReadOrMakeKey(folder, &key, note, fault)) return std::nullopt;
  // Any failure below is the cipher's.
  Set(fault, SecretFault::Failed);
  // Drawn anew for each call, because GCM loses its protection when a nonce repeats under one key.
  // Sealing the same text twice therefore gives different values.
  std::array<uint8_t, kNonceBytes> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return std::nullopt;
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  // GCM ciphertext is as long as its text, and the tag goes right behind it.
  std::vector<uint8_t> cipher(plain.size() + kTagBytes);
  int n = 0, total = 0;
  // The update with a null output feeds in the context as authenticated data; the one after it
  // encrypts and leaves the ciphertext length in n.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const uint8_t*>(context.data()),
                        static_cast<int>(context.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher.data(), &n, reinterpret_cast<const uint8_t*>(plain.data()),
                        static_cast<int>(plain.size())) != 1)
    return std::nullopt;
  total = n;
  if (EVP_EncryptFinal_ex(ctx.get(), cipher.data() + total, &n) != 1) return std::nullopt;
  total += n;
  // The tag exists only after EVP_EncryptFinal_ex, so this call cannot move up.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), cipher.data() + total) != 1)
    return std::nullopt;
  total += static_cast<int>(kTagBytes);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = kSealedPrefix;
  auto append = [&](const uint8_t* p, size_t len) {
    for (size_t i = 0; i < len; ++i) {
      // High half first, as SealedBytes reads it: the byte 175 gives 10 and 15, written "AF".
      out.push_back(kDigits[p[i] >> 4]);
      out.push_back(kDigits[p[i] & 15]);
    }
  };
  append(nonce.data(), nonce.size());
  append(cipher.data(), static_cast<size_t>(total));
  Set(fault, SecretFault::None);
  return out;
}

std::optional<std::string> OpenSecret(const std::string& folder, const std::string& sealed,
                                      const std::string& context, std::string* note, SecretFault* fault) {
  Set(note, std::string());
  Set(fault, SecretFault::None);
  std::optional<std::vector<uint8_t>> bytes = SealedBytes(sealed);
  if (!bytes) {
    Set(note, "the value is not in the sealed form");
    Set(fault, SecretFault::NotSealed);
    return std::nullopt;
  }
  const std::string path = KeyPath(folder);
  if (path.empty()) {
    Set(note, "no folder for the key file");
    Set(fault, SecretFault::NoFolder);
    return std::nullopt;
  }
  Key key;
  const KeyRead r = ReadKey(path, &key);
  if (r.state != KeyState::Ok) {
    Set(note, Describe(path, r));
    Set(fault, FaultOf(r.state));
    return std::nullopt;
  }
  // Splits the bytes as SealSecret joined them: a 5-byte text was stored as 12 + 5 + 16 = 33
  // bytes, so cipherLen is 33 - 12 - 16 = 5.
  const uint8_t* nonce = bytes->data();
  const uint8_t* cipher = nonce + kNonceBytes;
  const size_t cipherLen = bytes->size() - kNonceBytes - kTagBytes;
  // Copied because EVP_CIPHER_CTX_ctrl takes a pointer to non-const data.
  std::vector<uint8_t> tag(cipher + cipherLen, cipher + cipherLen + kTagBytes);
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) {
    Set(note, "no cipher context to open the value with");
    Set(fault, SecretFault::Failed);
    return std::nullopt;
  }
  std::string plain(cipherLen, '\0');
  int n = 0, last = 0;
  // The steps run in order and stop at the first failure. The tag has to be set before
  // EVP_DecryptFinal_ex, which compares it; until that call succeeds, the bytes in plain are
  // unverified and must not leave this function.
  const bool ok =
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const uint8_t*>(context.data()),
                        static_cast<int>(context.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &n, cipher,
                        static_cast<int>(cipherLen)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + n, &last) == 1;
  // Changed bytes, another key and a different context all fail the same tag check and cannot be
  // told apart here. The unverified text is wiped before returning.
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    Set(note, "the sealed value was changed, or sealed under another installation's key (" + path + ")");
    Set(fault, SecretFault::Unopened);
    return std::nullopt;
  }
  plain.resize(static_cast<size_t>(n + last));
  return plain;
}

}  // namespace SE_Platform
