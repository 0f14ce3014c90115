/*
 * Turns an operation plus the session's current identity into a file path, and moves account
 * replies and login credentials between memory and that file. A read goes from path to capped
 * bytes, then through unsealing and a format check, and the verdict decides whether the file is
 * used, moved aside or left alone. A write goes the other way: frame the bytes, seal them if they
 * hold secrets, then replace the file in one step. Init must have made the lock before these
 * operations can work, and helpers whose names end in Locked expect the caller to hold it. File
 * names come from session state, so a changed member or line-up selects different files.
 */
#include "TAC/TACCache.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "OSAL/File.h"
#include "OSAL/Lock.h"
#include "OSAL/Log.h"
#include "OSAL/LogWrite.h"
#include "OSAL/OSALResults.h"
#include "TAC/TACHelper.h"
#include "TAC/TACLogin.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"
#include "UAL/Settings.h"
#include "platform/KeptFiles.h"
#include "platform/SealedSecret.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;
using SE_OSAL::ISE_OSAL_File;

namespace {

// What reading a stored file found.
enum class Stored { Read, Missing, CannotRead, TooLarge };

// The whole file at path, at most cap bytes (SE_OSAL::ISE_OSAL_File::SE_ReadWholeFile); *error is the errno of
// a file that cannot be read.
Stored ReadStored(const char* path, size_t cap, CSE_UAL_Desc8& out, int* error) {
  // errno is cleared first so that the value handed back belongs to this read. A failure that sets
  // no errno is reported as 0, which Why then words as an I/O error.
  std::vector<uint8_t> bytes;
  errno = 0;
  const SE_Result r = ISE_OSAL_File::SE_ReadWholeFile(path, cap, bytes);
  if (error) *error = errno;
  if (r == SE_OSAL::SE_OSAL_NOT_FOUND) return Stored::Missing;
  if (r == SE_OSAL::SE_OSAL_TOO_LARGE) return Stored::TooLarge;
  if (SE::SE_Failed(r)) return Stored::CannotRead;
  // An empty vector may return a null data pointer, so an empty file becomes an explicit empty
  // string instead.
  out = bytes.empty() ? CSE_UAL_Desc8("") : CSE_UAL_Desc8(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The buffer may hold credentials or device passwords. A plain memset before the vector is freed
  // could be optimised away, while OPENSSL_cleanse is not. The copy in out belongs to the caller
  // and is not wiped here.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return Stored::Read;
}

std::string Why(int error) { return std::strerror(error ? error : EIO); }

// The name of the file at path (its last segment).
std::string BaseName(const std::string& path) {
  // For "/data/42_Tavraboxes.dat" the slash is at 5 and the result is "42_Tavraboxes.dat". This
  // name is also the context reply files are sealed with, so reading and writing must both derive
  // it here.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text widened to UTF-16, as the credentials file encodes it.
CSE_UAL_Desc16 Widen(const CSE_UAL_Desc8& text) { return CSE_UAL_Desc16(text.Data() ? text.Data() : ""); }

// Copies by length, so a zero byte inside a reply file does not cut the text short; a null
// descriptor gives an empty string.
std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

}  // namespace

// The cache returned has no lock yet. Until Init succeeds, reading, writing and purging return
// SE_TAC_FAIL.
CSE_TACCache* CSE_TACCache::SE_Create(CSE_TACSessionEx* session, const CSE_UAL_Desc8& directory) {
  return SE_Make<CSE_TACCache>(session, directory).Detach();
}

CSE_TACCache::CSE_TACCache(CSE_TACSessionEx* session, const CSE_UAL_Desc8& directory)
    : m_pSession(session), m_dataDir(directory) {}

CSE_TACCache::~CSE_TACCache() { m_pLock.Reset(); }

// The lock pointer is swapped with nothing guarding it, so this has to run before other threads
// use the cache.
bool CSE_TACCache::Init() {
  m_pLock.Reset();
  m_pLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return static_cast<bool>(m_pLock);
}

// With no session, or an operation that has no file, path is left exactly as it came. Callers
// detect this by comparing its length with that of the data directory, so nothing may be appended
// before the name is known. Example: member id "42" and path "/data" give
// "/data/42_Tavraboxes.dat" for the device list.
void CSE_TACCache::GetStoreFilePath(SE::ETACOperationType operation, CSE_UAL_Desc8& path) const {
  if (!m_pSession) return;
  CSE_UAL_Desc8 name;
  switch (operation) {
    case SE::TAC_OP_BOX_LIST:
      name = m_pSession->MemberId();
      name += "_Tavraboxes.dat";
      break;
    case SE::TAC_OP_MEMBER_INFO:
      name = m_pSession->MemberId();
      name += "_MemberInfo.dat";
      break;
    // Favourites are kept apart per member and, when a line-up is set, per finder, input type and
    // line-up. Member "42", finder "7", type "T" and line-up "L1" give
    // "42_7_T_L1_EPGFavorites.dat"; without a line-up the name is "42_NonEPGFavorites.dat".
    case SE::TAC_OP_FAV_LISTS: {
      const CSE_UAL_Desc8 lineup = m_pSession->LineupId();
      name = m_pSession->MemberId();
      if (lineup.Length() > 0) {
        name += "_";
        name += m_pSession->FinderId();
        name += "_";
        name += m_pSession->InputTypeName();
        name += "_";
        name += lineup;
        name += "_EPGFavorites.dat";
      } else {
        name += "_NonEPGFavorites.dat";
      }
      break;
    }
    // No member id goes into this name, so members with the same line-up, or with no line-up and
    // the same country code, share one master list file.
    case SE::TAC_OP_MASTER_LIST: {
      const CSE_UAL_Desc8 lineup = m_pSession->LineupId();
      if (lineup.Length() > 0) {
        name = lineup;
        name += "_EPGMasterList.dat";
      } else {
        name = m_pSession->CountryCode();
        name += "_NonEPGMasterList.dat";
      }
      break;
    }
    default:
      return;
  }
  // The name pieces come from replies and callers: a separator in them would leave the directory.
  for (uint32_t i = 0; i < name.Length(); ++i)
    if (name.Data()[i] == '/') name.Data()[i] = '_';
  // Only name had its slashes replaced. Those already in path are real directory separators and
  // must stay.
  path += "/";
  path += name;
}

// Unlike GetStoreFilePath, this discards whatever path held before.
void CSE_TACCache::GetStoreCacheFilePath(SE::ETACOperationType operation, CSE_UAL_Desc8& path) const {
  path = m_dataDir;
  GetStoreFilePath(operation, path);
}

// Example: the bytes 03 00 00 00 "abc" "{}" give n = 3, the ETag "abc" and the body "{}". Four
// zero bytes alone are a valid file with both parts empty. The outputs are written only once the
// length has been checked.
bool CSE_TACCache::SplitReplyFile(const CSE_UAL_Desc8& bytes, CSE_UAL_Desc8* etag, CSE_UAL_Desc8* body) {
  // Besides rejecting a short header, this keeps Length() - 4 from wrapping below. The later test
  // subtracts rather than computing n + 4, which would wrap for an n near the 32-bit limit.
  if (bytes.Length() < 4) return false;
  const uint8_t* b = bytes.Bytes();
  // Assembled byte by byte, so the result does not depend on the machine's byte order. The top
  // byte is made unsigned first because shifting it as an int could reach the sign bit.
  const uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  // A length beyond the file is a damaged file, not a reason to read past the end.
  if (n > bytes.Length() - 4) return false;
  if (etag) *etag = n > 0 ? CSE_UAL_Desc8(b + 4, n) : CSE_UAL_Desc8();
  if (body) {
    *body = CSE_UAL_Desc8();
    if (bytes.Length() - 4 - n > 0) *body = CSE_UAL_Desc8(b + 4 + n, bytes.Length() - 4 - n);
  }
  return true;
}

// Reading and writing both ask here, so the two sides agree on the form. An operation added here
// has its existing unsealed files read and converted. One taken out would have its sealed files
// read as plain: "S1:" and a hexadecimal digit, taken as an ETag length, come to at least
// 0x303a3153, far beyond the size cap, so the file would count as damaged.
bool CSE_TACCache::HoldsSecrets(SE::ETACOperationType operation) {
  return operation == SE::TAC_OP_BOX_LIST || operation == SE::TAC_OP_MEMBER_INFO;
}

// Works only on the bytes given and changes no file; the caller acts on the verdict. content is
// set only when the result is Read.
CSE_TACCache::ReplyRead CSE_TACCache::ReadReplyFile(const CSE_UAL_Desc8& directory, const std::string& fileName,
                                                    bool sealed, const CSE_UAL_Desc8& bytes, CSE_UAL_Desc8* content,
                                                    bool* unsealed, std::string* note) {
  if (unsealed) *unsealed = false;
  if (note) note->clear();
  CSE_UAL_Desc8 plainBytes = bytes;
  bool opened = false;  // the content came out of a seal
  if (sealed) {
    const std::string stored = Text(bytes);
    switch (SE_Platform::ClassifySealed(stored)) {
      case SE_Platform::SealedForm::Empty:
        if (note) *note = "the file is empty";
        return ReplyRead::Damaged;
      case SE_Platform::SealedForm::Sealed: {
        SE_Platform::SecretFault fault = SE_Platform::SecretFault::None;
        std::optional<std::string> plain = SE_Platform::OpenSecret(Text(directory), stored, fileName, note, &fault);
        // The two failures must stay apart: the caller moves a damaged file aside, but a file
        // whose key cannot be read now may open later and has to remain in place.
        if (!plain) return fault == SE_Platform::SecretFault::KeyUnreadable ? ReplyRead::KeyUnreadable : ReplyRead::Damaged;
        plainBytes = plain->empty() ? CSE_UAL_Desc8("") : CSE_UAL_Desc8(plain->data(), static_cast<uint32_t>(plain->size()));
        OPENSSL_cleanse(plain->data(), plain->size());
        opened = true;
        break;
      }
      case SE_Platform::SealedForm::Plain:
        // Written before these files were sealed: read as it is, and written back sealed by the caller.
        if (unsealed) *unsealed = true;
        break;
    }
  }
  // With both outputs null this only validates. It covers sealed and unsealed content alike, so
  // arbitrary bytes classified as Plain are still rejected here.
  if (!SplitReplyFile(plainBytes, nullptr, nullptr)) {
    if (note) *note = opened ? "the sealed content is not a reply file" : "not a reply file";
    return ReplyRead::Damaged;
  }
  if (content) *content = plainBytes;
  return ReplyRead::Read;
}

// The text is part of what is compared, so the same file is reported again when the reason
// changes, for example another errno. m_said is mutable because const readers record notices too.
void CSE_TACCache::SayOnceLocked(const std::string& path, const std::string& text) const {
  const std::string line = path + ": " + text;
  for (const std::string& said : m_said)
    if (said == line) return;
  m_said.push_back(line);
  SE_OSAL::SE_LogNotice("account cache file %s: %s", path.c_str(), text.c_str());
}

// Looks at the form only and does not open the seal, so true does not mean that the content can be
// recovered.
bool CSE_TACCache::HoldsSealedFileLocked(const std::string& path) const {
  CSE_UAL_Desc8 bytes;
  return ReadStored(path.c_str(), kMaxReplyFileBytes, bytes, nullptr) == Stored::Read &&
         SE_Platform::ClassifySealed(Text(bytes)) == SE_Platform::SealedForm::Sealed;
}

// The result is always a failure, so a caller can return it directly. An empty kept after success
// means the file was removed rather than renamed, and the notice says which happened.
SE_Result CSE_TACCache::DropDamagedLocked(const std::string& path, const std::string& why) const {
  std::string kept;
  std::string fate;
  if (SE_Platform::KeepAside(path, &kept)) {
    fate = kept.empty() ? "removed (earlier damaged copies are kept)" : "kept as " + kept;
  } else {
    fate = std::string("cannot be moved aside (") + std::strerror(errno) + ")";
  }
  SE_OSAL::SE_LogNotice("account cache file %s: damaged (%s); %s; it is fetched again as if missing", path.c_str(),
                        why.c_str(), fate.c_str());
  return SE_TAC_FAIL;
}

// The lock is held from the read to any write-back, so no other cache operation can replace the
// file in between. The result of the write-back is ignored, because the content is already in
// memory and the read succeeds either way.
SE_Result CSE_TACCache::GetCachedData(SE::ETACOperationType operation, CSE_UAL_Desc8* etag, CSE_UAL_Desc8* body,
                                      uint8_t flag) const {
  CSE_UAL_Desc8 path;
  GetStoreCacheFilePath(operation, path);
  // An unchanged length means that no file name was appended. Going on would treat the data
  // directory itself as the file.
  if (path.Length() == m_dataDir.Length() || !m_pLock) return SE_TAC_FAIL;
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE_TAC_FAIL;
  // A file that cannot be used is a file that is missing: the reply is asked for again.
  const std::string where = Text(path);
  CSE_UAL_Desc8 bytes;
  int error = 0;
  switch (ReadStored(path.Data(), kMaxReplyFileBytes, bytes, &error)) {
    // Missing has its own code, so a caller can tell a file that was not there from one that could
    // not be used.
    case Stored::Missing:
      return SE::SE_Code(0x80000008);
    case Stored::CannotRead:
      // Nothing says it is damaged: it stays as it is.
      SayOnceLocked(where, "cannot be read (" + Why(error) + "); it stays as it is, and is fetched again as if missing");
      return SE_TAC_FAIL;
    case Stored::TooLarge:
      // The shift turns bytes into MiB: 16 << 20 shifted right by 20 prints as 16.
      return DropDamagedLocked(where, "larger than " + std::to_string(kMaxReplyFileBytes >> 20) + " MiB");
    case Stored::Read:
      break;
  }
  const bool sealed = HoldsSecrets(operation);
  CSE_UAL_Desc8 content;
  bool unsealed = false;
  std::string note;
  switch (ReadReplyFile(m_dataDir, BaseName(where), sealed, bytes, &content, &unsealed, &note)) {
    case ReplyRead::Damaged:
      return DropDamagedLocked(where, note);
    case ReplyRead::KeyUnreadable:
      SayOnceLocked(where, note + "; the cached file stays as it is, and is fetched again as if missing");
      return SE_TAC_FAIL;
    case ReplyRead::Read:
      break;
  }
  // The older form held the devices' passwords under the key every copy shares: written back sealed now.
  if (unsealed) WriteReplyLocked(operation, where, content);
  // The body then starts with the four length bytes and the ETag, and etag is left untouched.
  if (flag == 1) {
    if (body) *body = content;
    return SE_TAC_OK;
  }
  // ReadReplyFile has already checked this content; the second split is what fills the caller's
  // outputs.
  return SplitReplyFile(content, etag, body) ? SE_TAC_OK : SE_TAC_FAIL;
}

SE_Result CSE_TACCache::WriteReplyLocked(SE::ETACOperationType operation, const std::string& path,
                                         const CSE_UAL_Desc8& bytes) const {
  const CSE_UAL_Desc8 target(path.c_str());
  if (!HoldsSecrets(operation)) return WriteFileReplacing(target, bytes);
  std::string plain = Text(bytes);
  std::string note;
  SE_Platform::SecretFault fault = SE_Platform::SecretFault::None;
  // The context must be the same base name that GetCachedData passes when it opens the file, or
  // the seal will not open.
  const std::optional<std::string> sealed = SE_Platform::SealSecret(Text(m_dataDir), plain, BaseName(path), &note, &fault);
  // Wiped before the result is looked at, so the success and failure paths are both covered.
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!sealed) {
    // Never stored unsealed. A sealed file already there stays as it is (while the key cannot be read, it may
    // be one that opens again); one of the older unsealed form goes.
    const bool keep = HoldsSealedFileLocked(path);
    if (!keep) ISE_OSAL_File::SE_DeleteFile(path.c_str());
    SayOnceLocked(path, "not written: " + (note.empty() ? std::string("it cannot be sealed") : note) +
                            (keep ? "; the sealed file there stays as it is" : ""));
    return SE_TAC_FAIL;
  }
  // A note can accompany a successful seal, so it is logged although the write goes ahead.
  if (!note.empty()) SE_OSAL::SE_LogNotice("account cache file %s: %s", path.c_str(), note.c_str());
  return WriteFileReplacing(target, CSE_UAL_Desc8(sealed->data(), static_cast<uint32_t>(sealed->size())));
}

SE_Result CSE_TACCache::WriteFileReplacing(const CSE_UAL_Desc8& path, const CSE_UAL_Desc8& bytes) const {
  // The one place that replaces an account file: written whole beside the old one and renamed over it, so a
  // reader sees the old file or the new one and never a part; a new file is made with mode 0600 (these files
  // hold account data). A failure leaves the old file in place.
  if (!path.Data() || path.Length() == 0) return SE_TAC_FAIL;
  return SE_OSAL::ISE_OSAL_File::SE_ReplaceFile(path.Data(), bytes.Data(), bytes.Length()) == 0 ? SE_TAC_OK
                                                                                                 : SE_TAC_FAIL;
}

// The header is the ETag length with its lowest byte first: 300 is 0x012c and is stored as 2c 01
// 00 00. An empty ETag gives four zero bytes with the body right after them. SplitReplyFile
// reverses this layout, so the two must change together.
SE_Result CSE_TACCache::SetCachedData(SE::ETACOperationType operation, const CSE_UAL_Desc8& etag,
                                      const CSE_UAL_Desc8& body) {
  CSE_UAL_Desc8 path;
  GetStoreCacheFilePath(operation, path);
  if (path.Length() == m_dataDir.Length() || !m_pLock) return SE_TAC_FAIL;
  const uint32_t n = etag.Length();
  const char head[4] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                        static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  CSE_UAL_Desc8 bytes(head, 4);
  bytes += etag;
  bytes += body;
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE_TAC_FAIL;
  return WriteReplyLocked(operation, Text(path), bytes);
}

// Names are built from the session's current member, line-up and country, so only the files of
// that state are deleted. Mask 0x6, for example, removes the credentials and the device list. No
// bit covers the member profile file.
SE_Result CSE_TACCache::SE_PurgeCachedData(int32_t mask) {
  if (!m_pLock) return SE_TAC_FAIL;
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE_TAC_FAIL;
  SE_Result result = SE_TAC_OK;
  struct Bit {
    int32_t bit;
    SE::ETACOperationType operation;
  };
  // TAC_OP_NONE marks the credentials entry, whose path does not come from GetStoreFilePath.
  for (const Bit& b : {Bit{kPurgeCredentials, SE::TAC_OP_NONE}, Bit{kPurgeBoxList, SE::TAC_OP_BOX_LIST},
                       Bit{kPurgeMasterList, SE::TAC_OP_MASTER_LIST}, Bit{kPurgeFavorites, SE::TAC_OP_FAV_LISTS}}) {
    if (!(mask & b.bit)) continue;
    CSE_UAL_Desc8 path(m_dataDir);
    if (b.operation == SE::TAC_OP_NONE) {
      path = CredentialsPath();
    } else {
      GetStoreFilePath(b.operation, path);
    }
    if (path.Length() == m_dataDir.Length()) {
      result = SE_TAC_FAIL;
      continue;
    }
    // A file that is not there counts as purged; only a failed delete is an error.
    result = SE_TAC_OK;
    if (ISE_OSAL_File::SE_IsFileExists(path.Data()) && SE::SE_Failed(ISE_OSAL_File::SE_DeleteFile(path.Data())))
      result = SE_TAC_FAIL;
  }
  return result;
}

// The name carries no member id, so a data directory keeps one login at a time and a new one
// replaces it.
CSE_UAL_Desc8 CSE_TACCache::CredentialsPath() const {
  CSE_UAL_Desc8 path(m_dataDir);
  path += "/";
  path += kCredentialsFile;
  return path;
}

// The order of the fields is part of the file format: SplitCredentials returns them by position,
// and CheckForCacheFile reads 0 as e-mail, 1 as password, 2 as member id and 3 as ticket.
SE_Result CSE_TACCache::WriteCredentialsLocked(const CSE_UAL_Desc8 fields[4]) const {
  uint8_t key[16];
  SE_UAL::SE_Settings::GetClientKey(key);
  CSE_UAL_Desc8 content;
  bool ok = true;
  // The first empty or unencodable value ends the loop with ok false. A separator follows the
  // first three values only, because a trailing "-" would make SplitCredentials see an empty fifth
  // value.
  for (int i = 0; i < 4 && ok; ++i) {
    ok = fields[i].Length() > 0;
    const CSE_UAL_Desc16 wide = Widen(fields[i]);
    ok = ok && ISE_TAC_Helper::SMEncodeString(key, wide.Data(), wide.Length(), content) == 1;
    if (ok && i < 3) content += "-";
  }
  const CSE_UAL_Desc8 path = CredentialsPath();
  if (ok) {
    std::string plain = Text(content);
    std::string note;
    SE_Platform::SecretFault fault = SE_Platform::SecretFault::None;
    const std::optional<std::string> sealed =
        SE_Platform::SealSecret(Text(m_dataDir), plain, kCredentialsFile, &note, &fault);
    OPENSSL_cleanse(plain.data(), plain.size());
    // Without a key to seal them with, the credentials are not kept at all (the next login asks the service);
    // while the key cannot be read, the file there stays as it is: it opens again once the key can be read.
    if (!sealed && fault == SE_Platform::SecretFault::KeyUnreadable && HoldsSealedFileLocked(Text(path))) {
      SE_OSAL::SE_LogNotice("account credentials file %s: not written: %s; the file there stays as it is",
                            kCredentialsFile, note.c_str());
      return SE_TAC_FAIL;
    }
    if (!note.empty()) SE_OSAL::SE_LogNotice("account credentials file %s: %s", kCredentialsFile, note.c_str());
    if (sealed) return WriteFileReplacing(path, CSE_UAL_Desc8(sealed->data(), static_cast<uint32_t>(sealed->size())));
  }
  // Reached when a value was missing or could not be encoded, or when sealing failed with no
  // sealed file worth keeping. Deleting stops an outdated login from being restored later.
  ISE_OSAL_File::SE_DeleteFile(path.Data());
  return SE_TAC_FAIL;
}

// The values are copied from the session before the lock is taken, so the session is not called
// while the cache lock is held.
SE_Result CSE_TACCache::CacheLoginCredentials() {
  if (!m_pSession || !m_pLock) return SE_TAC_FAIL;
  const CSE_UAL_Desc8 fields[4] = {m_pSession->Email(), m_pSession->Password(), m_pSession->MemberId(),
                                   m_pSession->Ticket()};
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE_TAC_FAIL;
  return WriteCredentialsLocked(fields);
}

// fields may be partly filled when this returns false, so callers must not use it then.
bool CSE_TACCache::SplitCredentials(const CSE_UAL_Desc8& content, CSE_UAL_Desc8 fields[4]) {
  uint8_t key[16];
  if (!SE_UAL::SE_Settings::GetClientKey(key)) return false;
  uint32_t n = 0, start = 0;
  const char* c = content.Data();
  // The loop runs one step past the last character so that the end of the text closes the fourth
  // value. "A-B-C-D" has length 7 and is cut at 1, 3, 5 and finally 7. "A--B" fails at the second
  // dash, where i equals start.
  for (uint32_t i = 0; i <= content.Length(); ++i) {
    if (i < content.Length() && c[i] != '-') continue;
    // Exactly four values, none of them empty.
    if (n == 4 || i == start) return false;
    const CSE_UAL_Desc16 wide(CSE_UAL_Desc8(c + start, i - start).Data());
    CSE_UAL_Desc16 plain;
    if (!wide.Data() || ISE_TAC_Helper::SMDecodeString(key, wide.Data(), plain) != 1 || !plain.Data()) return false;
    fields[n++] = CSE_UAL_Desc8(plain.Data());
    start = i + 1;
  }
  return n == 4 && fields[0].Length() > 0 && fields[2].Length() > 0 && fields[3].Length() > 0;
}

bool CSE_TACCache::ReadCredentials(const CSE_UAL_Desc8& directory, const CSE_UAL_Desc8& bytes, CSE_UAL_Desc8 fields[4],
                                   bool* unsealed, std::string* note, bool* keyUnreadable) {
  if (unsealed) *unsealed = false;
  if (note) note->clear();
  if (keyUnreadable) *keyUnreadable = false;
  const std::string stored = Text(bytes);
  switch (SE_Platform::ClassifySealed(stored)) {
    case SE_Platform::SealedForm::Empty:
      if (note) *note = "the file is empty";
      return false;
    case SE_Platform::SealedForm::Sealed: {
      SE_Platform::SecretFault fault = SE_Platform::SecretFault::None;
      std::optional<std::string> plain = SE_Platform::OpenSecret(Text(directory), stored, kCredentialsFile, note, &fault);
      if (!plain) {
        // Lets the caller keep a file that may open later, instead of deleting it as damaged.
        if (keyUnreadable) *keyUnreadable = fault == SE_Platform::SecretFault::KeyUnreadable;
        return false;
      }
      const bool ok = SplitCredentials(CSE_UAL_Desc8(plain->data(), static_cast<uint32_t>(plain->size())), fields);
      OPENSSL_cleanse(plain->data(), plain->size());
      if (!ok && note) *note = "the sealed content does not hold the four values";
      return ok;
    }
    case SE_Platform::SealedForm::Plain:
      break;
  }
  // Set before the split, so it reports the form only and can be true although the function
  // returns false.
  if (unsealed) *unsealed = true;
  if (SplitCredentials(bytes, fields)) return true;
  if (note) *note = "the file does not hold the four values";
  return false;
}

// Reads and judges the file under the lock, then updates the session after the lock is released.
// Returns 0 only when the file was whole and both e-mail and password matched.
int32_t CSE_TACCache::CheckForCacheFile(const CSE_UAL_Desc8& email, const CSE_UAL_Desc8& password) {
  const CSE_UAL_Desc8 path = CredentialsPath();
  CSE_UAL_Desc8 fields[4];
  // match decides what happens to the session, and keep only whether a file that did not match
  // survives.
  bool match = false;
  {
    // Written under the same lock, and only ever replaced whole: the file read is one whole version.
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    CSE_UAL_Desc8 content;
    bool unsealed = false;
    bool keyUnreadable = false;
    std::string note;
    int error = 0;
    const Stored read = held && m_pSession ? ReadStored(path.Data(), kMaxCredentialsFileBytes, content, &error)
                                           : Stored::Missing;
    bool keep = false;
    bool whole = false;
    if (read == Stored::CannotRead) {
      // Nothing says it is damaged: it stays as it is.
      keep = true;
      SE_OSAL::SE_LogNotice("account credentials file %s: cannot be read (%s); it stays as it is and a login request is sent",
                            kCredentialsFile, Why(error).c_str());
    } else if (read == Stored::TooLarge) {
      SE_OSAL::SE_LogNotice("account credentials file %s: damaged (larger than %zu KiB); it is deleted and a login "
                            "request is sent", kCredentialsFile, kMaxCredentialsFileBytes >> 10);
    } else if (read == Stored::Read) {
      whole = ReadCredentials(m_dataDir, content, fields, &unsealed, &note, &keyUnreadable);
      if (keyUnreadable) {
        keep = true;
        SE_OSAL::SE_LogNotice("account credentials file %s: %s; the file stays as it is and a login request is sent",
                              kCredentialsFile, note.c_str());
      } else if (!whole) {
        SE_OSAL::SE_LogNotice("account credentials file %s: %s; it is deleted and a login request is sent",
                              kCredentialsFile, note.c_str());
      }
    }
    // whole is tested first because a failed split can leave some of the fields filled.
    match = whole && fields[0] == email && fields[1] == password;
    // Another account, or a damaged file: it goes, and a login request is sent. One that cannot be read now
    // stays for a later start.
    if (!match && !keep) {
      // This also runs for a mistyped password, so the next login with the right one has to ask
      // the service again.
      ISE_OSAL_File::SE_DeleteFile(path.Data());
    } else if (match && unsealed) {
      // The older unsealed form is read this once: it is written back sealed (deleted when it cannot be).
      WriteCredentialsLocked(fields);
    }
  }
  if (!m_pSession) return 1;
  if (!match) {
    // Ticket and member id are cleared together, so the session does not carry an earlier login's
    // identity into the new request.
    m_pSession->SetTicket(CSE_UAL_Desc8());
    m_pSession->SetMemberId(CSE_UAL_Desc8());
    return 1;
  }
  m_pSession->SetMemberId(fields[2]);
  m_pSession->SetTicket(fields[3]);
  m_pSession->SetBase64TicketID();
  return 0;
}

// The profile is optional: whatever InitWithCachedResponse returns, matching credentials still
// give 0. The member id must be restored first, since it is part of the profile's file name. A
// null session has already returned 1 from CheckForCacheFile, so m_pSession can be used below.
int32_t CSE_TACCache::SE_IsLoginRequired(const CSE_UAL_Desc8& email, const CSE_UAL_Desc8& password) {
  if (int32_t r = CheckForCacheFile(email, password)) return r;
  // The cached profile becomes the member's profile set, with the restored ticket and member id.
  InitWithCachedResponse(SE::TAC_OP_MEMBER_INFO);
  SE_Ref<ISE_SMPropSet> profile;
  if (SE::SE_Succeeded(m_pSession->SE_GetMemberInfo(profile.Out())) && profile) {
    // The ticket and member id from the credentials file replace any values that the cached
    // profile brought with it.
    profile->SE_SetProperty(SE::SE_TACProp::Ticket, CSE_SMValue(m_pSession->Ticket()));
    profile->SE_SetProperty(SE::SE_TACProp::MemberId, CSE_SMValue(m_pSession->MemberId()));
  }
  return 0;
}
