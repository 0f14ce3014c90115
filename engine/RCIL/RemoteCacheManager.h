// The cache of downloaded remote-control files in the remote-data directory: key maps (".json") and
// packages (".tpr") of set-top boxes and the defaults, with an info list that records each cached file's
// type, key, version and match count, so that only missing or outdated files are downloaded again.
//
// The info list is kept in memory, least recently used first, and mirrored in the file
// "{B773676A-B140-4fb3-8FA2-7CE755D6B9A6}" of the directory: the entries back to back, each
//   u8 cache data type, u32 key length K, K key bytes, u32 version length V, V version bytes, i32 match count
// (numbers little-endian, 13 + K + V bytes an entry, no header). It holds at most 16 entries: adding a 17th
// drops the least recently used key map and package of one set-top box together (default entries stay).
// Reading an entry's details makes it the most recently used. An empty list has no file.
//
// The manager also keeps the "TPRInfo" file of an expansion directory, naming the package last expanded
// there ("Default" or T.M.C), so a directory is filled again only when another package belongs in it.
//
// Threads: used from the data source's message-loop and HTTP threads and from the data container's
// callers. The list lock guards the entries; files are read and written outside it. Writes of the info
// list file are serialised by a second lock taken before the list lock, so the file always ends up with
// the latest list.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "RCIL/RemoteTypes.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

namespace SE_RCIL {

class CSE_RemoteCacheManager final : public ISE_Base {
 public:
  static constexpr const char* kInfoListFileName = "{B773676A-B140-4fb3-8FA2-7CE755D6B9A6}";
  static constexpr const char* kTprInfoFileName = "TPRInfo";
  static constexpr const char* kDefaultKey = "Default";
  static constexpr uint32_t kMaxEntries = 16;
  // Largest info list file read; a longer one is taken as unreadable (the list starts empty).
  static constexpr uint32_t kMaxInfoListBytes = 1024u * 1024u;

  // One entry of the info list.
  struct _CACHE_INFO_X {
    uint32_t m_type = 0;
    CSE_UAL_Desc8 m_key;
    CSE_UAL_Desc8 m_version;
    int32_t m_matchCount = 0;
  };

  // The manager of directory with one reference for the caller, its list loaded from the info list file
  // (missing or unreadable: empty). Null for an empty directory, when a lock cannot be made, or when the
  // info list file holds zero bytes.
  static CSE_RemoteCacheManager* GetInstance(const CSE_UAL_Desc8& directory);

  // Reads the cached file of that type into a new buffer (see ISE_RemoteControlHelper::ReadDataFromFile):
  // the name's failure (SE_RCIL_FAIL) or the read's result.
  SE::SE_Result GetRemoteCacheData(uint32_t type, const CSE_UAL_Desc8& deviceType, const CSE_UAL_Desc8& manufacturer,
                                   const CSE_UAL_Desc8& code, ISE_SMData** out);
  // Writes the cached file of that type and, when that succeeded, records it with version and match count
  // (an existing entry keeps its place). The name's failure or the write's result.
  SE::SE_Result SaveRemoteCacheData(uint32_t type, const CSE_UAL_Desc8& deviceType, const CSE_UAL_Desc8& manufacturer,
                                    const CSE_UAL_Desc8& code, const CSE_UAL_Desc8& version, int32_t matchCount,
                                    const ISE_SMData* data);
  // Version and match count of the entry, which becomes the most recently used: SE_RCIL_OK, or
  // SE_RCIL_FAIL when there is no such entry.
  SE::SE_Result GetRemoteCacheDetails(uint32_t type, const CSE_UAL_Desc8& deviceType, const CSE_UAL_Desc8& manufacturer,
                                      const CSE_UAL_Desc8& code, CSE_UAL_Desc8& version, int32_t& matchCount);
  // 1 when the expansion directory must be filled again: its "TPRInfo" is missing or unreadable, or names
  // another package than T.M.C; 0 when it names T.M.C or "Default".
  uint8_t IsTPRUpdateRequired(const CSE_UAL_Desc8& expansionDir, const CSE_UAL_Desc8& deviceType,
                              const CSE_UAL_Desc8& manufacturer, const CSE_UAL_Desc8& code);
  // Records the outcome of an expansion (ok 1: "TPRInfo" names the package of type 2 or 3) or of a bad
  // file (ok 0: for types 2 and 3 "TPRInfo" goes; then the entry and its file, or the file alone).
  SE::SE_Result SetDataExtractState(uint32_t type, const CSE_UAL_Desc8& expansionDir, const CSE_UAL_Desc8& deviceType,
                                    const CSE_UAL_Desc8& manufacturer, const CSE_UAL_Desc8& code, uint8_t ok);
  // Removes the first entry with that type and key, and its file: SE_RCIL_OK, or SE_RCIL_FAIL when there
  // is none. The info list file is saved in either case.
  SE::SE_Result DeleteCacheInfoEntry(uint32_t type, const CSE_UAL_Desc8& key);

  // The cache key / the file path of a type (table in RCIL/RemoteTypes.h). SE_RCIL_FAIL for another type,
  // or when a text that goes into the name is not a safe name part.
  static SE::SE_Result GenerateCacheKey(uint32_t type, const CSE_UAL_Desc8& deviceType,
                                        const CSE_UAL_Desc8& manufacturer, const CSE_UAL_Desc8& code,
                                        CSE_UAL_Desc8& out);
  SE::SE_Result GenerateCacheFileName(uint32_t type, const CSE_UAL_Desc8& deviceType, const CSE_UAL_Desc8& manufacturer,
                                      const CSE_UAL_Desc8& code, CSE_UAL_Desc8& out) const;

  // A copy of the list, least recently used first.
  std::vector<_CACHE_INFO_X> GetEntries();

  // Reads info list records from bytes into out (appended), stopping at the first record that runs past
  // the end, has a type other than 1-4, or has a key that is empty or not a safe name part. Returns true
  // when every byte belonged to a whole, good record.
  static bool ParseInfoList(const uint8_t* bytes, size_t n, std::vector<_CACHE_INFO_X>& out);
  // The info list file's bytes for entries.
  static std::vector<uint8_t> PackInfoList(const std::vector<_CACHE_INFO_X>& entries);

 private:
  SE_MAKE_FRIENDS;
  CSE_RemoteCacheManager() = default;
  ~CSE_RemoteCacheManager() override = default;

  bool Init(const CSE_UAL_Desc8& directory);
  CSE_UAL_Desc8 PathOf(const char* name) const;
  CSE_UAL_Desc8 PathOf(const CSE_UAL_Desc8& name) const;
  // The path of the cached file of an entry of that type and key; empty for a type without file.
  CSE_UAL_Desc8 FilePathOf(uint32_t type, const CSE_UAL_Desc8& key) const;
  // Under the list lock: the position of the first entry with that type and key, or -1.
  int32_t IndexOf(uint32_t type, const CSE_UAL_Desc8& key) const;
  // Under the list lock: takes entry i out and adds its file to doomed.
  void RemoveAt(size_t i, std::vector<CSE_UAL_Desc8>& doomed);
  // Under the list lock: drops the least recently used key map and package of one set-top box.
  void RemoveLeastRecentlyUsed(std::vector<CSE_UAL_Desc8>& doomed);
  // Writes the info list file from the list (deletes it when the list is empty).
  SE::SE_Result SaveInfoList();

  CSE_UAL_Desc8 m_directory;
  std::vector<_CACHE_INFO_X> m_entries;  // under m_lock
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_saveLock;
};

}  // namespace SE_RCIL
