// CSE_TACCache: the account client's files in the engine's data directory.
//
// Reply files hold the last full reply of the device list, member profile, favourite lists and master
// list, each as {u32 little-endian ETag length, ETag, body}, named by the session's member id, finder id,
// input type name, line-up id or country code. The device list holds the devices' passwords ("E1:" values,
// under a key every copy of the program shares) and the profile its "encryptedPassword": those two files are
// stored sealed under the key of this installation (platform/SealedSecret.h, the file's name as the context),
// the whole file "S1:" and hexadecimal digits. A file of the older, unsealed form is read and at once written
// back sealed. The credentials file "{BB71801E-5076-4883-BDC5-664B156FE687}.dat"
// keeps e-mail, password, member id and ticket of the last good login, so that a later login with the same
// e-mail and password needs no request. Its content is the four "E1:" values joined by "-", sealed the same
// way: the "E1:" encoding alone is under a key every copy of the program shares, so anyone with the
// program could read the password from it. A file of the older, unsealed form is read once (a matching login
// restores from it) and at once written back sealed, or deleted when it cannot be sealed. A sealed file that
// does not open (changed, or sealed under another installation's key) counts as damaged. Files that hold state are
// replaced, never rewritten in place (written beside with mode 0600, flushed to the disk, then renamed),
// so a reader never sees half a file.
//
// Every read is capped (kMaxReplyFileBytes, kMaxCredentialsFileBytes): a larger file is damaged. A reply file
// that cannot be used is a file that is missing (the reply is asked for again, without If-None-Match): a
// damaged one (too large, not a reply file, a sealed one that does not open) is kept aside
// (platform/KeptFiles.h) and said; one that cannot be read (permission, I/O), or is sealed under a key file
// that cannot be read now, is kept as it is and said once. A damaged credentials file is deleted (a login
// request is sent); one that cannot be read, or whose key cannot be read, is kept as it is and never written
// over until it can be read. The notices go to the standard error and the engine log (OSAL/LogWrite.h).
//
// One lock serialises every file operation; callers are the session's caller threads and the HTTP
// connection threads. Secrets (credentials) are never logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "TAC/TACSession.h"
#include "UAL/Desc.h"

class CSE_TACSessionEx;

class CSE_TACCache : public virtual ISE_Base {
 public:
  static constexpr const char* kCredentialsFile = "{BB71801E-5076-4883-BDC5-664B156FE687}.dat";
  // The largest files read: reply files (a master list of a large line-up is well under a megabyte; sealed
  // files take twice their size) and the credentials file (four short values).
  static constexpr size_t kMaxReplyFileBytes = 16u << 20;
  static constexpr size_t kMaxCredentialsFileBytes = 64u << 10;
  // Purge mask bits.
  static constexpr int32_t kPurgeCredentials = 0x2;
  static constexpr int32_t kPurgeBoxList = 0x4;
  static constexpr int32_t kPurgeMasterList = 0x8;
  static constexpr int32_t kPurgeFavorites = 0x10;

  // A new cache for directory with one reference for the caller, or null.
  static CSE_TACCache* SE_Create(CSE_TACSessionEx* session, const CSE_UAL_Desc8& directory);

  // Makes the cache lock (replacing an old one): true when it exists.
  bool Init();
  // Appends "/" and the operation's file name to path (nothing for operations without a file).
  void GetStoreFilePath(SE::ETACOperationType operation, CSE_UAL_Desc8& path) const;
  // path = the data directory, then as GetStoreFilePath.
  void GetStoreCacheFilePath(SE::ETACOperationType operation, CSE_UAL_Desc8& path) const;
  // Reads the operation's file: its ETag and body (either may be null). flag 1 reads the whole file as
  // the body. 0xa0000, 0x800a0001 (no lock, no file name), or the open failure.
  SE::SE_Result GetCachedData(SE::ETACOperationType operation, CSE_UAL_Desc8* etag, CSE_UAL_Desc8* body,
                              uint8_t flag) const;
  // Replaces the operation's file. 0xa0000 or a failure.
  SE::SE_Result SetCachedData(SE::ETACOperationType operation, const CSE_UAL_Desc8& etag, const CSE_UAL_Desc8& body);
  // Deletes the files named by mask; the result of the last file handled.
  SE::SE_Result SE_PurgeCachedData(int32_t mask);
  // Writes the credentials file from the session's e-mail, password, member id and ticket.
  SE::SE_Result CacheLoginCredentials();
  // 0 when the stored credentials match e-mail and password (the session's ticket, member id and cached
  // profile are restored); non-zero when a login request is needed.
  int32_t SE_IsLoginRequired(const CSE_UAL_Desc8& email, const CSE_UAL_Desc8& password);
  int32_t CheckForCacheFile(const CSE_UAL_Desc8& email, const CSE_UAL_Desc8& password);
  // Feeds the operation's cached reply to the reply parser as if it had just arrived (no listener is
  // told). The read failure, 0x800a0001 when the body is not JSON, or the result of applying it.
  SE::SE_Result InitWithCachedResponse(SE::ETACOperationType operation);

  // The ETag and body of a reply file's bytes; false for a damaged file (shorter than its header, or an
  // ETag length beyond the end).
  static bool SplitReplyFile(const CSE_UAL_Desc8& bytes, CSE_UAL_Desc8* etag, CSE_UAL_Desc8* body);
  // The four decoded values of a credentials file's content (e-mail, password, member id, ticket); false
  // unless there are exactly four "E1:" values and the e-mail, member id and ticket are not empty.
  static bool SplitCredentials(const CSE_UAL_Desc8& content, CSE_UAL_Desc8 fields[4]);
  // The four values of a credentials file's bytes as stored in directory: the sealed form opened with the
  // directory's key, or the older unsealed form (*unsealed set then). False for a damaged file, one that does
  // not open, or one that does not split; *note (when given) then says why in words (no secret in it).
  // *keyUnreadable (when given) is set when the file is sealed and its key file cannot be read now.
  static bool ReadCredentials(const CSE_UAL_Desc8& directory, const CSE_UAL_Desc8& bytes, CSE_UAL_Desc8 fields[4],
                              bool* unsealed, std::string* note, bool* keyUnreadable = nullptr);

  // True for the reply files stored sealed (they hold secrets).
  static bool HoldsSecrets(SE::ETACOperationType operation);
  enum class ReplyRead { Read, Damaged, KeyUnreadable };
  // The content {u32 ETag length, ETag, body} of a reply file's bytes as stored in directory under fileName
  // (sealed: the form of the files that hold secrets, opened with the directory's key and fileName as the
  // context; an older unsealed file sets *unsealed). Damaged for a file that is empty, does not open or does
  // not split; KeyUnreadable when its key file cannot be read now. *note says why in words (no secret).
  static ReplyRead ReadReplyFile(const CSE_UAL_Desc8& directory, const std::string& fileName, bool sealed,
                                 const CSE_UAL_Desc8& bytes, CSE_UAL_Desc8* content, bool* unsealed,
                                 std::string* note);

 protected:
  SE_MAKE_FRIENDS;
  CSE_TACCache(CSE_TACSessionEx* session, const CSE_UAL_Desc8& directory);
  ~CSE_TACCache() override;

 private:
  // Replaces the file at path by bytes (see TACCache.cpp): the one place account files are written.
  SE::SE_Result WriteFileReplacing(const CSE_UAL_Desc8& path, const CSE_UAL_Desc8& bytes) const;
  // Replaces the credentials file by the sealed form of the four values (e-mail, password, member id,
  // ticket); with any value empty, or when they cannot be sealed, the file is deleted instead. The cache lock
  // is held by the caller.
  SE::SE_Result WriteCredentialsLocked(const CSE_UAL_Desc8 fields[4]) const;
  CSE_UAL_Desc8 CredentialsPath() const;
  // Replaces the reply file at path by bytes, sealed for the kinds that hold secrets (never written unsealed;
  // a file there stays when they cannot be sealed). The cache lock is held by the caller.
  SE::SE_Result WriteReplyLocked(SE::ETACOperationType operation, const std::string& path,
                                 const CSE_UAL_Desc8& bytes) const;
  // True when the file at path holds a value in the sealed form.
  bool HoldsSealedFileLocked(const std::string& path) const;
  // Keeps a damaged file aside and says so; SE_TAC_FAIL.
  SE::SE_Result DropDamagedLocked(const std::string& path, const std::string& why) const;
  // Says text about the file at path, each text once for the cache's life.
  void SayOnceLocked(const std::string& path, const std::string& text) const;

  CSE_TACSessionEx* m_pSession;  // not counted
  CSE_UAL_Desc8 m_dataDir;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pLock;
  mutable std::vector<std::string> m_said;  // files said once (under the lock)
};
