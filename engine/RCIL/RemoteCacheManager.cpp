/*
 * Keeps cached key maps and packages as files in one directory, together with a list that records
 * each file's type, key, version and match count. The list order is the order of use, oldest
 * first: looking up an entry's details moves it to the end, and when the list grows too long the
 * entry nearest the front that may go is dropped. After each change the list is packed and written
 * to its own file, which Init reads back. m_lock guards the list in memory and m_saveLock the
 * writing; where both are needed, m_saveLock is taken first. A small marker file in an expansion
 * directory records which package was expanded there.
 */
#include "RCIL/RemoteCacheManager.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "OSAL/Lock.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RemoteControlHelper.h"
#include "UAL/ByteReader.h"

namespace SE_RCIL {
namespace {

using Helper = ISE_RemoteControlHelper;

// The length test comes first because memcmp must not be given a null pointer, even for zero
// bytes.
bool SameText(const CSE_UAL_Desc8& a, const CSE_UAL_Desc8& b) {
  return a.Length() == b.Length() && (a.Length() == 0 || std::memcmp(a.Data(), b.Data(), a.Length()) == 0);
}

bool SameText(const CSE_UAL_Desc8& a, const uint8_t* bytes, uint32_t n) {
  return a.Length() == n && (n == 0 || std::memcmp(a.Data(), bytes, n) == 0);
}

// Lowest byte first, the order U32LE reads: 258 becomes 2, 1, 0, 0.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An empty text is just its length, four zero bytes.
void PutText(std::vector<uint8_t>& out, const CSE_UAL_Desc8& t) {
  PutU32(out, t.Length());
  if (t.Length()) out.insert(out.end(), t.Bytes(), t.Bytes() + t.Length());
}

// A range test, so it depends on the four cache types being numbered without gaps between these
// two.
bool IsCacheType(uint32_t type) { return type >= RCIL_CACHE_KEYMAP && type <= RCIL_CACHE_DEFAULT_KEYMAP; }

}  // namespace

// Returns null for an empty directory or when Init refuses; otherwise the caller owns the one
// reference.
CSE_RemoteCacheManager* CSE_RemoteCacheManager::GetInstance(const CSE_UAL_Desc8& directory) {
  if (directory.Length() == 0) return nullptr;
  return SE_MakeInit<CSE_RemoteCacheManager>([&](CSE_RemoteCacheManager* m) { return m->Init(directory); }).Detach();
}

bool CSE_RemoteCacheManager::Init(const CSE_UAL_Desc8& directory) {
  m_directory = directory;
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_saveLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_lock || !m_saveLock) return false;
  const CSE_UAL_Desc8 path = PathOf(kInfoListFileName);
  SE_Ref<ISE_SMData> data;
  if (SE::SE_Failed(Helper::ReadDataFromFile(path, data.Out()))) return true;  // unreadable: an empty list
  if (!data) return false;  // a file of zero bytes is never written: it is refused
  std::vector<_CACHE_INFO_X> entries;
  const uint32_t n = data->SE_ActualLength();
  // A list file above the limit is ignored and the cache starts out empty. The parse result is not
  // looked at, so the entries before a damaged one are kept.
  if (n <= kMaxInfoListBytes) ParseInfoList(data->SE_Data(), n, entries);
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return false;
  m_entries = std::move(entries);
  return true;
}

// Appends to out and stops at the first bad entry; what was read before it stays in out even
// though the result is false.
bool CSE_RemoteCacheManager::ParseInfoList(const uint8_t* bytes, size_t n, std::vector<_CACHE_INFO_X>& out) {
  if (!bytes) return n == 0;
  if (n > UINT32_MAX) return false;
  // An entry: type (1 byte), key length and key, version length and version, match count (32 bits each).
  CSE_UAL_ByteReader r(bytes, static_cast<uint32_t>(n));
  while (r.Remaining() > 0) {
    // For key "TV.M1.7" and version "2" an entry takes 1 + 4 + 7 + 4 + 1 + 4 = 21 bytes.
    const uint32_t type = r.U8();
    const uint32_t keyLen = r.U32LE();
    // An empty key is refused here, since a key is also the file name without its extension.
    if (!r.Ok() || !IsCacheType(type) || keyLen == 0) return false;
    const CSE_UAL_ByteReader key = r.Sub(keyLen);
    const uint32_t verLen = r.U32LE();
    const CSE_UAL_ByteReader version = r.Sub(verLen);
    const uint32_t matchCount = r.U32LE();
    // One check covers the key, the version and the match count together, so it must come before
    // their data is used.
    if (!r.Ok()) return false;
    _CACHE_INFO_X e;
    e.m_type = type;
    e.m_key = CSE_UAL_Desc8(key.Data(), keyLen);
    e.m_version = CSE_UAL_Desc8(version.Data(), verLen);
    e.m_matchCount = static_cast<int32_t>(matchCount);
    // The key is turned into a path later on, so a key from the file has to meet the same rule as
    // the parts of a generated one. The length comparisons refuse texts that were not copied
    // whole.
    if (e.m_key.Length() != keyLen || e.m_version.Length() != verLen || !Helper::IsSafeNamePart(e.m_key)) return false;
    try {
      out.push_back(std::move(e));
    } catch (...) {
      return false;
    }
  }
  return true;
}

// The counterpart of ParseInfoList: field order and widths must be changed in both. An empty list
// gives no bytes, which SaveInfoList treats as a case of its own.
std::vector<uint8_t> CSE_RemoteCacheManager::PackInfoList(const std::vector<_CACHE_INFO_X>& entries) {
  std::vector<uint8_t> out;
  for (const _CACHE_INFO_X& e : entries) {
    out.push_back(static_cast<uint8_t>(e.m_type));
    PutText(out, e.m_key);
    PutText(out, e.m_version);
    // The unsigned cast is undone when reading, so a match count of -1 survives as four bytes of
    // 255.
    PutU32(out, static_cast<uint32_t>(e.m_matchCount));
  }
  return out;
}

// ---- names -------------------------------------------------------------------------------------------------

CSE_UAL_Desc8 CSE_RemoteCacheManager::PathOf(const char* name) const { return PathOf(CSE_UAL_Desc8(name)); }

CSE_UAL_Desc8 CSE_RemoteCacheManager::PathOf(const CSE_UAL_Desc8& name) const {
  CSE_UAL_Desc8 path(m_directory);
  path += "/";
  path += name;
  return path;
}

SE::SE_Result CSE_RemoteCacheManager::GenerateCacheKey(uint32_t type, const CSE_UAL_Desc8& deviceType,
                                                       const CSE_UAL_Desc8& manufacturer, const CSE_UAL_Desc8& code,
                                                       CSE_UAL_Desc8& out) {
  // Built in a local text so that out is unchanged on failure.
  CSE_UAL_Desc8 key;
  switch (type) {
    case RCIL_CACHE_KEYMAP:
    case RCIL_CACHE_TPR:
      // Each part is tested by itself before joining. Device type "TV", manufacturer "M1" and code
      // "7" give "TV.M1.7", and the key map and the package of one remote share that key.
      if (!Helper::IsSafeNamePart(deviceType) || !Helper::IsSafeNamePart(manufacturer) || !Helper::IsSafeNamePart(code))
        return SE_RCIL_FAIL;
      key += deviceType;
      key += ".";
      key += manufacturer;
      key += ".";
      key += code;
      break;
    case RCIL_CACHE_DEFAULT_TPR: key = kDefaultKey; break;
    case RCIL_CACHE_DEFAULT_KEYMAP:
      // Only the device type goes into this key, so manufacturer and code are neither checked nor
      // used.
      if (!Helper::IsSafeNamePart(deviceType)) return SE_RCIL_FAIL;
      key = kDefaultKey;
      key += ".";
      key += deviceType;
      break;
    default: return SE_RCIL_FAIL;
  }
  out = key;
  return SE_RCIL_OK;
}

// The extension is what keeps a key map and a package with the same key apart on disk. An unknown
// type gives an empty path, which RemoveAt checks for.
CSE_UAL_Desc8 CSE_RemoteCacheManager::FilePathOf(uint32_t type, const CSE_UAL_Desc8& key) const {
  CSE_UAL_Desc8 name(key);
  if (type == RCIL_CACHE_KEYMAP || type == RCIL_CACHE_DEFAULT_KEYMAP)
    name += ".json";
  else if (type == RCIL_CACHE_TPR || type == RCIL_CACHE_DEFAULT_TPR)
    name += ".tpr";
  else
    return CSE_UAL_Desc8("");
  return PathOf(name);
}

SE::SE_Result CSE_RemoteCacheManager::GenerateCacheFileName(uint32_t type, const CSE_UAL_Desc8& deviceType,
                                                            const CSE_UAL_Desc8& manufacturer,
                                                            const CSE_UAL_Desc8& code, CSE_UAL_Desc8& out) const {
  CSE_UAL_Desc8 key;
  SE::SE_Result r = GenerateCacheKey(type, deviceType, manufacturer, code, key);
  if (SE::SE_Failed(r)) return r;
  out = FilePathOf(type, key);
  return SE_RCIL_OK;
}

// ---- cached files --------------------------------------------------------------------------------------

SE::SE_Result CSE_RemoteCacheManager::GetRemoteCacheData(uint32_t type, const CSE_UAL_Desc8& deviceType,
                                                         const CSE_UAL_Desc8& manufacturer, const CSE_UAL_Desc8& code,
                                                         ISE_SMData** out) {
  // Reading the file does not count as a use; the list order changes only through
  // GetRemoteCacheDetails and the adding or removing of entries.
  if (!out) return SE_RCIL_FAIL;
  CSE_UAL_Desc8 path;
  SE::SE_Result r = GenerateCacheFileName(type, deviceType, manufacturer, code, path);
  if (SE::SE_Failed(r)) return r;
  return Helper::ReadDataFromFile(path, out);
}

SE::SE_Result CSE_RemoteCacheManager::SaveRemoteCacheData(uint32_t type, const CSE_UAL_Desc8& deviceType,
                                                          const CSE_UAL_Desc8& manufacturer, const CSE_UAL_Desc8& code,
                                                          const CSE_UAL_Desc8& version, int32_t matchCount,
                                                          const ISE_SMData* data) {
  CSE_UAL_Desc8 key;
  SE::SE_Result r = GenerateCacheKey(type, deviceType, manufacturer, code, key);
  if (SE::SE_Failed(r)) return r;
  // The file comes first, so a failed write leaves the list as it was and no new entry appears
  // without its file.
  r = Helper::WriteDataToFile(FilePathOf(type, key), data);
  if (SE::SE_Failed(r)) return r;
  // Paths are collected under the lock and the files deleted after it is released, so other
  // threads do not wait for the disk.
  std::vector<CSE_UAL_Desc8> doomed;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (g) {
      const int32_t i = IndexOf(type, key);
      // Running out of memory here is not reported: the file is already written, and the call
      // still succeeds without the list being updated.
      try {
        if (i >= 0) {
          // A known entry is updated where it stands, so saving it again does not make it the most
          // recently used.
          m_entries[static_cast<size_t>(i)].m_version = version;
          m_entries[static_cast<size_t>(i)].m_matchCount = matchCount;
        } else {
          _CACHE_INFO_X e;
          e.m_type = type;
          e.m_key = key;
          e.m_version = version;
          e.m_matchCount = matchCount;
          m_entries.push_back(std::move(e));
        }
      } catch (...) {
      }
      // Each save adds at most one entry, so one removal per call is enough.
      if (m_entries.size() > kMaxEntries) RemoveLeastRecentlyUsed(doomed);
    }
  }
  for (const CSE_UAL_Desc8& p : doomed) Helper::DeleteFile(p);
  // Must be called with m_lock released, because SaveInfoList takes m_lock itself after the save
  // lock. Its result is dropped: r tells only about the data file.
  SaveInfoList();
  return r;
}

SE::SE_Result CSE_RemoteCacheManager::GetRemoteCacheDetails(uint32_t type, const CSE_UAL_Desc8& deviceType,
                                                            const CSE_UAL_Desc8& manufacturer,
                                                            const CSE_UAL_Desc8& code, CSE_UAL_Desc8& version,
                                                            int32_t& matchCount) {
  CSE_UAL_Desc8 key;
  if (SE::SE_Failed(GenerateCacheKey(type, deviceType, manufacturer, code, key))) return SE_RCIL_FAIL;
  bool moved = false;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_RCIL_FAIL;
    const int32_t i = IndexOf(type, key);
    if (i < 0) return SE_RCIL_FAIL;
    version = m_entries[static_cast<size_t>(i)].m_version;
    matchCount = m_entries[static_cast<size_t>(i)].m_matchCount;
    // Moves the entry to the end to mark it as used. With A, B, C, D and a look-up of B the list
    // becomes A, C, D, B; the last entry is already in place.
    if (static_cast<size_t>(i) + 1 < m_entries.size()) {
      // Taken out before the erase, which destroys the element and shifts the later ones down.
      _CACHE_INFO_X e = std::move(m_entries[static_cast<size_t>(i)]);
      m_entries.erase(m_entries.begin() + i);
      m_entries.push_back(std::move(e));
      moved = true;
    }
  }
  // Already the most recently used: the file holds this order already.
  if (moved) SaveInfoList();
  return SE_RCIL_OK;
}

// Removes the list entry and its file. When the key is not listed it fails and leaves the file
// alone, and SetDataExtractState relies on that result.
SE::SE_Result CSE_RemoteCacheManager::DeleteCacheInfoEntry(uint32_t type, const CSE_UAL_Desc8& key) {
  SE::SE_Result r = SE_RCIL_FAIL;
  std::vector<CSE_UAL_Desc8> doomed;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (g) {
      const int32_t i = IndexOf(type, key);
      if (i >= 0) {
        RemoveAt(static_cast<size_t>(i), doomed);
        r = SE_RCIL_OK;
      }
    }
  }
  for (const CSE_UAL_Desc8& p : doomed) Helper::DeleteFile(p);
  SaveInfoList();
  return r;
}

// Hands out a copy, so the caller can go through it without the lock; it does not follow later
// changes.
std::vector<CSE_RemoteCacheManager::_CACHE_INFO_X> CSE_RemoteCacheManager::GetEntries() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return {};
  return m_entries;
}

// ---- list (under the list lock) ------------------------------------------------------------------------

int32_t CSE_RemoteCacheManager::IndexOf(uint32_t type, const CSE_UAL_Desc8& key) const {
  // Type and key must both match, since the key alone can stand for a key map and a package.
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].m_type == type && SameText(m_entries[i].m_key, key)) return static_cast<int32_t>(i);
  return -1;
}

void CSE_RemoteCacheManager::RemoveAt(size_t i, std::vector<CSE_UAL_Desc8>& doomed) {
  // Worked out before the erase, while the entry still exists.
  const CSE_UAL_Desc8 path = FilePathOf(m_entries[i].m_type, m_entries[i].m_key);
  // If the path cannot be stored, the entry still goes and only its file stays behind.
  try {
    if (path.Length()) doomed.push_back(path);
  } catch (...) {
  }
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
}

// Removes the oldest remote as a pair, key map and package, so that neither half is left without
// the other. Default entries are skipped and never dropped here, so a list holding nothing else
// keeps its length.
void CSE_RemoteCacheManager::RemoveLeastRecentlyUsed(std::vector<CSE_UAL_Desc8>& doomed) {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const uint32_t type = m_entries[i].m_type;
    if (type != RCIL_CACHE_KEYMAP && type != RCIL_CACHE_TPR) continue;
    // A copy and not a reference, because RemoveAt erases the element it comes from.
    const CSE_UAL_Desc8 key = m_entries[i].m_key;
    const uint32_t partner = type == RCIL_CACHE_KEYMAP ? RCIL_CACHE_TPR : RCIL_CACHE_KEYMAP;
    RemoveAt(i, doomed);
    // Searched after the first removal, as that shifts positions. With a default package, key map
    // X, package Y and package X, index 1 goes first and package X is then found at index 2, not
    // 3.
    const int32_t j = IndexOf(partner, key);
    if (j >= 0) RemoveAt(static_cast<size_t>(j), doomed);
    return;
  }
}

SE::SE_Result CSE_RemoteCacheManager::SaveInfoList() {
  // The save lock keeps the packing order and the writing order the same.
  SE_OSAL::SE_LockGuard save(m_saveLock.Get());
  if (!save) return SE_RCIL_FAIL;
  std::vector<uint8_t> bytes;
  {
    // Held only while packing; the file is written after its release, so look-ups can go on
    // meanwhile.
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_RCIL_FAIL;
    try {
      bytes = PackInfoList(m_entries);
    } catch (...) {
      return SE_RCIL_FAIL;
    }
  }
  const CSE_UAL_Desc8 path = PathOf(kInfoListFileName);
  // An empty list is stored as no file at all, because Init refuses a list file of zero bytes and
  // the manager could not be created again.
  if (bytes.empty()) {
    Helper::DeleteFile(path);
    return SE_RCIL_OK;
  }
  return Helper::WriteBytesToFile(path, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// ---- expansion directories -----------------------------------------------------------------------------

uint8_t CSE_RemoteCacheManager::IsTPRUpdateRequired(const CSE_UAL_Desc8& expansionDir, const CSE_UAL_Desc8& deviceType,
                                                    const CSE_UAL_Desc8& manufacturer, const CSE_UAL_Desc8& code) {
  // Without a directory there is no marker to compare, so the answer is 1, expansion needed. A
  // missing or unreadable marker gives the same answer.
  if (expansionDir.Length() == 0) return 1;
  CSE_UAL_Desc8 path(expansionDir);
  path += "/";
  path += kTprInfoFileName;
  SE_Ref<ISE_SMData> data;
  if (SE::SE_Failed(Helper::ReadDataFromFile(path, data.Out())) || !data) return 1;
  const uint8_t* bytes = data->SE_Data();
  const uint32_t n = data->SE_ActualLength();
  // A directory that holds the default package counts as up to date for every device.
  if (SameText(CSE_UAL_Desc8(kDefaultKey), bytes, n)) return 0;
  CSE_UAL_Desc8 key;
  if (SE::SE_Failed(GenerateCacheKey(RCIL_CACHE_TPR, deviceType, manufacturer, code, key))) return 1;
  // The marker holds the bare key that SetDataExtractState wrote, so the comparison is exact,
  // length included.
  return SameText(key, bytes, n) ? 0 : 1;
}

SE::SE_Result CSE_RemoteCacheManager::SetDataExtractState(uint32_t type, const CSE_UAL_Desc8& expansionDir,
                                                          const CSE_UAL_Desc8& deviceType,
                                                          const CSE_UAL_Desc8& manufacturer, const CSE_UAL_Desc8& code,
                                                          uint8_t ok) {
  const bool package = type == RCIL_CACHE_DEFAULT_TPR || type == RCIL_CACHE_TPR;
  CSE_UAL_Desc8 infoPath(expansionDir);
  infoPath += "/";
  infoPath += kTprInfoFileName;
  CSE_UAL_Desc8 key;
  // Not tested at once, because the failure path has to delete the marker even when no key can be
  // made.
  const SE::SE_Result keyResult = GenerateCacheKey(type, deviceType, manufacturer, code, key);
  if (ok == 1) {
    if (!package) return SE_RCIL_OK;
    if (SE::SE_Failed(keyResult) || expansionDir.Length() == 0) return SE_RCIL_FAIL;
    // Written only after a successful expansion, so the marker's presence tells
    // IsTPRUpdateRequired that the directory is complete.
    return Helper::WriteBytesToFile(infoPath, key.Data(), key.Length());
  }
  // With the marker gone, the next IsTPRUpdateRequired asks for a new expansion.
  if (package && expansionDir.Length() > 0) Helper::DeleteFile(infoPath);
  if (SE::SE_Failed(keyResult)) return keyResult;
  // Data that could not be used is dropped from the cache. When the list has no entry for it, its
  // file is deleted directly.
  if (SE::SE_Failed(DeleteCacheInfoEntry(type, key))) Helper::DeleteFile(FilePathOf(type, key));
  return SE_RCIL_OK;
}

}  // namespace SE_RCIL
