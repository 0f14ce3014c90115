// Disk caches: byte blocks (service replies) kept in files under one directory, so that they can be used
// again when the service cannot be reached.
//
// Blocks are filed under a cache id, which names the file (directory + id), and within it under a key.
// A key text may hold several keys joined by "+"; a single key holds no "+". Two kinds share the
// interface:
//  - basic (1): one record file per cache id, a sequence of records "%010d %s %010d " (key length K, key,
//    data length D) followed by the D data bytes, 23+K+D bytes each. A block saved without a key is
//    appended raw (such a file is only read whole).
//  - index (2): one data file per cache id (the blocks concatenated) and an offset file id + ".idx" of
//    lines "%010d %010d %010d %s" (offset, length, key length K, key), 33+K bytes each.
// Both can keep the list of their cache ids in an index-list file ("id," per id, in the order the ids were
// first saved); the index kind requires one. Ids that are to be removed by date start with ten digits:
// day (2), month (2), year (4), hour (2).
//
// Cache ids become file names, so ids that are empty, longer than 30 characters, or contain "/", "\",
// ".." or a zero byte are refused with 0x80020000, also when read back from an index list. Lengths read
// back from files are checked (ten decimal digits, within the file) before they are used. Damaged files
// are deleted rather than repaired: a record file that cannot be read whole; an offset file that is
// empty or cannot be read whole (with its data file); a block that cannot be read at its offset (with its
// offset file). A failed save never leaves a partial record behind.
//
// Each cache object has one lock, held for the whole of every operation. Two cache objects over the same
// directory do not coordinate. Files outlive the object and are found again by the next cache made over
// the same directory.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "OSAL/Sys.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

namespace SE_UAL {

class ISE_UAL_Cache : public virtual ISE_Base {
 public:
  enum _CACHETYPE_E_ : int32_t { SE_BASIC_CACHE = 1, SE_INDEX_CACHE = 2 };

  // A new cache of that kind over a copy of directory, with the index-list file indexListName (null:
  // none; the index kind requires one) opened or created in it. The caller owns the returned reference.
  // Null for an unknown kind, an index kind without a name, an empty directory, or when the lock or the
  // index-list file cannot be made.
  static ISE_UAL_Cache* SE_CreateNewCache(_CACHETYPE_E_ kind, const CSE_UAL_Desc8& directory,
                                          const CSE_UAL_Desc8* indexListName);

  // Removes every listed cache id dated before the hour of time (minutes and seconds ignored); ids whose
  // first ten characters are not a date are kept. Without an index list nothing happens. 0 on success.
  virtual SE::SE_Result SE_PurgeCacheData(const _SSE_Time& time) = 0;
  // Index kind: removes every listed cache id and empties the list. Basic kind: nothing. 0.
  virtual SE::SE_Result SE_RefreshCacheData() = 0;
  // The block filed under key in cacheId as a new buffer in *out (the caller owns the reference), or
  // *out null with result 0 when the file is empty. The basic kind without a key (null or empty) gives the
  // whole file; the index kind requires a key. The first record holding any of the keys of the key text
  // answers; the key text is given back holding the keys that record lacked (basic: each followed by "+";
  // index: joined by "+"). Not found: 0x80020000; missing file: 0x80000008.
  virtual SE::SE_Result SE_ReadCachedData(CSE_UAL_Desc8* key, const CSE_UAL_Desc8& cacheId, ISE_SMData** out) = 0;
  // Files the used bytes of data under key in cacheId (the basic kind appends raw bytes when there is no
  // key; the index kind requires a key and refuses empty data). time is accepted and not used. 0 on
  // success; 0x80020000 for missing arguments, a bad id or a failed write.
  virtual SE::SE_Result SE_SaveCacheData(const CSE_UAL_Desc8* key, const CSE_UAL_Desc8& cacheId, ISE_SMData* data,
                                         const _SSE_Time* time) = 0;
  // Basic kind: removes the file of cacheId and its index-list entry. Index kind: nothing (0).
  virtual SE::SE_Result SE_ClearCache(const CSE_UAL_Desc8& cacheId) = 0;
  // Basic kind: removes the first record holding key (no key: as SE_ClearCache); 0 also when no record
  // holds it or the last record went (the file and its entry are then gone). Index kind: 0x80020000.
  virtual SE::SE_Result SE_DeleteKeyValue(const CSE_UAL_Desc8* key, const CSE_UAL_Desc8& cacheId) = 0;

 protected:
  ~ISE_UAL_Cache() override = default;
};

// Longest cache id an index-list entry holds.
constexpr uint32_t kMaxCacheIdLength = 30;
// 1 when id may name a cache file: 1 to 30 characters, no "/", "\", ".." or zero byte.
bool SE_IsValidCacheId(const CSE_UAL_Desc8& id);

}  // namespace SE_UAL
