// CSE_EPGCache: the guide's disk cache of search replies, per headend and 4-hour slot.
//
// Files, all in the engine's data directory:
//  - "EPG_Index", the global index (ASCII, no line breaks): a 14-byte header "_DDMMYYYYHHMM," with the
//    UTC time of the last save (all 0 before anything was saved), then one entry per slot whose index
//    file was made: headend id, "_", slot key, ",", in order of creation. The slot key is the slot start
//    as "DDMMYYYYHH".
//  - the slot data file, named headend id + "_" + slot key: the raw reply bodies of that slot, one after
//    another without separators;
//  - the slot index file, the data file's name + ".idx": one record per stored reply, 33 + 10 * n bytes:
//    "%010d %010d %010d " (byte offset in the data file, length, n = number of channel ids), then n id
//    fields of 10 bytes, each the id in ASCII padded with zero bytes.
// A channel id is a channel's major number (the whole number when it has none); a stored record covers a
// wanted id when one of its fields holds exactly that id.
//
// Reading a slot for a list of wanted ids answers one stored reply at a time: the first record in file
// order that covers any wanted id; the ids it covers leave the list (5: none remain, 8: some remain; -1:
// nothing came back and the list is as it was). A save appends the reply to the data file and a record to
// the index file, and stamps the last-save time. Purging deletes the files of every slot that starts no
// later than a given time.
//
// Safety. File names are made only from safe headend ids (1-32 letters, digits or "-"); a cache object of
// any other headend stores and finds nothing. Slot keys come from valid calendar times only. A purge
// deletes only files named by entries of the expected shape (safe headend id, "_", ten-digit key), so a
// damaged or planted index cannot name a file elsewhere. Index records are read with every length and
// count checked against the bytes at hand, and a stored reply is read only when its whole extent lies
// within its data file; a data file that cannot deliver a record makes the slot's two files deleted. Every
// file is written by crash-safe replacement (a new file renamed over the old), so a reader never sees half
// a record.
//
// State and threads. The shared state (the data directory, the last-save time, whether the global index
// is in use, one lock) is one per engine context: it lives in the context's slot (SE_EPGCacheSlot), which
// the query manager is given. It is set up by SE_Init, which the query manager calls when it is made, and
// ended by SE_Exit (which writes the header) when it goes; the uses are counted. The state is a shared
// instance (SM/SharedInstance.h): every use and every object holds a reference, so first users that race
// make one, and it goes with the last of them. The operations without a slot are the default context's.
// Each object (one per headend, made by the manager) keeps the slot indexes it has loaded. The one lock
// makes every read, save, purge and reset mutually exclusive; reads and saves run on the engine thread
// (or the main thread when a query resumes), purges on the main thread. A purge makes every object drop
// its loaded slot indexes, so none keeps records of deleted files.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "Engine/ConfigData.h"
#include "OSAL/Lock.h"
#include "OSAL/Sys.h"
#include "SM/SharedInstance.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"
#include "UAL/List.h"

class CSE_EPGCacheState;

// Where one engine context's cache state lives; the slot outlives every state, use and object made in it.
using SE_EPGCacheSlot = SE_SharedInstance<CSE_EPGCacheState>;

class CSE_EPGCache final : public virtual ISE_Base {
 public:
  static constexpr const char* kIndexName = "EPG_Index";
  static constexpr uint32_t kHeaderLength = 14;
  static constexpr uint32_t kRecordHeadLength = 33;
  static constexpr uint32_t kIdFieldLength = 10;
  static constexpr uint32_t kMaxHeadendLength = 32;

  // Opens or creates the global index in config's data directory and reads the last-save time from its
  // header. Later calls only count a use. 0, or -1 when the global index can be neither read nor made
  // (entries and headers are then not written and purges find nothing).
  static int32_t SE_Init(SE_EPGCacheSlot& slot, const _SE_ConfigData& config);
  // Gives back one use; the last writes the header with the last-save time and ends the global index.
  static void SE_Exit(SE_EPGCacheSlot& slot);
  // The last-save time: true and out filled, or false (out untouched) when nothing has been saved since
  // the global index was made.
  static bool SE_GetLastCachedTime(SE_EPGCacheSlot& slot, _SSE_Time& out);

  // A cache of headend whose files live in directory (which ends with "/"), sharing the state of slot;
  // one reference for the caller, or null when memory is short. An unsafe headend id gives an object that
  // stores and finds nothing.
  static CSE_EPGCache* SE_Create(SE_EPGCacheSlot& slot, const CSE_UAL_Desc8& headend, const CSE_UAL_Desc8& directory);

  // The same operations on the default engine context's state (kept for the outermost callers).
  static int32_t SE_Init(const _SE_ConfigData& config);
  static void SE_Exit();
  static bool SE_GetLastCachedTime(_SSE_Time& out);
  static CSE_EPGCache* SE_Create(const CSE_UAL_Desc8& headend, const CSE_UAL_Desc8& directory);
  // The default engine context's slot.
  static SE_EPGCacheSlot& DefaultSlot();

  // One stored reply of the slot starting at slotStart for the wanted ids (zero-terminated texts): *out
  // gets a new buffer with one reference and the result is 5 (every wanted id covered) or 8 (some remain
  // in the list), the covered ids having left the list; -1 when nothing comes back (the list unchanged).
  int32_t SE_ReadCachedData(SE_UAL::ISE_UAL_List* ids, const _SSE_Time& slotStart, ISE_SMData** out);
  // Stores the used bytes of reply as covering ids for the slot: 0, or -1 when not stored (no reply or
  // no bytes, no ids, an id empty or longer than 10 characters, an unsafe headend, an invalid slot time,
  // a failed write).
  int32_t SE_SaveCacheData(SE_UAL::ISE_UAL_List* ids, const _SSE_Time& slotStart, ISE_SMData* reply);
  // Deletes the files of every slot of the global index whose start is not after time, and removes their
  // entries. 0, or -1 when the global index is not in use or cannot be read.
  int32_t SE_PurgeData(const _SSE_Time& time);
  // Drops every loaded slot index of this object.
  void SE_Reset();

  // ---- the file formats, for the cache itself and its tests ----
  // True for 1 to kMaxHeadendLength letters, digits or "-".
  static bool SE_IsSafeHeadend(const CSE_UAL_Desc8& headend);
  // The slot key "DDMMYYYYHH" of t: false when a field is outside its calendar range.
  static bool SE_SlotKey(const _SSE_Time& t, CSE_UAL_Desc8& key);
  // The 14-byte header for t (each field clamped to its width).
  static void SE_FormatHeader(const _SSE_Time& t, CSE_UAL_Desc8& out);
  // The last-save time of a header's first 13 bytes (zero time when fewer bytes are given).
  static void SE_ParseHeader(const uint8_t* bytes, uint32_t len, _SSE_Time& out);
  // Finds the first record of text (len bytes) that covers any id of ids: true with its offset and length,
  // and the covered ids (pointers from ids, in list order) appended to covered; false when no record
  // covers one or the text ends (or turns malformed) first. ids is not changed.
  static bool SE_SearchIndex(SE_UAL::ISE_UAL_List* ids, const uint8_t* text, uint32_t len, int64_t& offset,
                             int64_t& length, SE_UAL::ISE_UAL_List* covered);
  // A global-index entry "headend_DDMMYYYYHH": true with the headend id and the slot start (minute 0)
  // when it has exactly that shape with a safe headend id and a valid date.
  static bool SE_ParseEntry(const char* piece, uint32_t len, CSE_UAL_Desc8& headend, _SSE_Time& slot);

 private:
  struct SSlotIndex;

  SE_MAKE_FRIENDS;
  CSE_EPGCache(const CSE_UAL_Desc8& headend, const CSE_UAL_Desc8& directory);
  ~CSE_EPGCache() override;
  bool Init(SE_EPGCacheSlot& slot);
  // The 0-to-1 use: reads or makes the global index in config's data directory (the lock held).
  static int32_t OpenIndex(CSE_EPGCacheState& state, const _SE_ConfigData& config);

  // All of these run with the cache lock held.
  void SyncGeneration();
  void ResetLocked();
  SSlotIndex* FindSlot(const CSE_UAL_Desc8& key) const;
  SSlotIndex* LoadSlot(const CSE_UAL_Desc8& key);
  void DropSlot(const CSE_UAL_Desc8& key);
  // Deletes the slot's data and index files and drops its loaded index.
  void RemoveSlotFiles(const CSE_UAL_Desc8& key);
  void DataPath(const CSE_UAL_Desc8& key, CSE_UAL_Desc8& out) const;
  void IndexPath(const CSE_UAL_Desc8& key, CSE_UAL_Desc8& out) const;
  void UpdateIndexRec(const CSE_UAL_Desc8& key, const CSE_UAL_Desc8& record);

  SE_Ref<CSE_EPGCacheState> m_pState;
  SE_Ref<SE_UAL::ISE_UAL_List> m_pSlots;  // SSlotIndex*, owned
  CSE_UAL_Desc8 m_prefix;                 // data directory + headend id
  CSE_UAL_Desc8 m_headend;
  bool m_safe = false;
  uint32_t m_generation = 0;
};
