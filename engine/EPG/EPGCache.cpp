#include "EPG/EPGCache.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/EngineContext.h"
#include "EPG/EPGResults.h"
#include "EPG/EPGUtils.h"
#include "OSAL/File.h"
#include "OSAL/OSALResults.h"
using SE_OSAL::ISE_OSAL_File;

// ---- shared state -----------------------------------------------------------------------------------------

// The state the managers' uses and the cache objects share: made by the first of them (however many race),
// it lives while any use or object holds a reference. The uses are counted apart from the references, so
// the last use's end writes the header under the lock even while objects still hold the state.
class CSE_EPGCacheState final : public ISE_Base {
 public:
  // A new state of slot with its first reference, or null when memory is short.
  static CSE_EPGCacheState* Make(SE_EPGCacheSlot& slot) {
    return SE_MakeInit<CSE_EPGCacheState>(
               [](CSE_EPGCacheState* s) {
                 s->m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
                 return static_cast<bool>(s->m_lock);
               },
               slot)
        .Detach();
  }
  // The live state of slot with one reference for the caller, made when there is none.
  static CSE_EPGCacheState* Acquire(SE_EPGCacheSlot& slot) {
    return slot.Acquire([&slot] { return Make(slot); });
  }

  // The one lock of every read, save, purge and reset; it guards the fields below.
  SE_OSAL::ISE_OSAL_Lock* Lock() const { return m_lock.Get(); }

  // The global index's path.
  void IndexFilePath(CSE_UAL_Desc8& out) const;
  // Appends bytes to the global index when it is in use.
  void AppendIndexEntry(const CSE_UAL_Desc8& entry) const;
  // Writes the header from cacheTime over the first bytes of the global index.
  void WriteIndexHeader() const;

  CSE_UAL_Desc8 path;         // the data directory with "/"
  _SSE_Time cacheTime;        // the last save (UTC)
  bool indexInUse = false;    // the global index could be read or made
  uint32_t uses = 0;          // uses by managers
  uint32_t generation = 1;    // raised by every purge; objects drop their slot indexes when it moved

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_EPGCacheState(SE_EPGCacheSlot& slot) : m_slot(&slot) {}
  ~CSE_EPGCacheState() override { m_slot->Forget(this); }

  SE_EPGCacheSlot* m_slot;  // the slot this state was made in
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
};

namespace {

const char* Text(const CSE_UAL_Desc8& d) { return d.Data() ? d.Data() : ""; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of n digits; false when a byte is not a digit.
bool Digits(const uint8_t* p, uint32_t n, int64_t& out) {
  out = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!IsDigit(static_cast<char>(p[i]))) return false;
    out = out * 10 + (p[i] - '0');
  }
  return true;
}

// The largest index file read: its records are a few dozen bytes each.
constexpr size_t kMaxIndexFileBytes = 16u << 20;

// A whole index file: true when it exists, is no larger than kMaxIndexFileBytes and was read completely.
bool ReadWholeFile(const CSE_UAL_Desc8& path, CSE_UAL_Desc8& out) {
  out = "";
  std::vector<uint8_t> bytes;
  if (ISE_OSAL_File::SE_ReadWholeFile(Text(path), kMaxIndexFileBytes, bytes) != SE_OSAL::SE_OSAL_OK) return false;
  return bytes.empty() || out.Append(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size())) ==
                              static_cast<uint32_t>(bytes.size());
}

enum class ERead { Ok, Missing, Short };

// length bytes at offset of the file into data; Short when the file does not hold them all.
ERead ReadRange(const CSE_UAL_Desc8& path, int64_t offset, int64_t length, ISE_SMData* data) {
  SE_Ref<ISE_OSAL_File> f = SE_Ref<ISE_OSAL_File>::Adopt(ISE_OSAL_File::SE_CreateFileObj());
  if (!f || f->SE_Open(Text(path), ISE_OSAL_File::SE_READ | ISE_OSAL_File::SE_BINARY) != SE_OSAL::SE_OSAL_OK)
    return ERead::Missing;
  const int32_t fileLength = f->SE_GetLength();
  // The extent is checked against the file before anything is allocated.
  if (fileLength < 0 || offset < 0 || length < 0 || offset + length > fileLength) return ERead::Short;
  if (length == 0) return ERead::Ok;
  if (f->SE_Seek(static_cast<int32_t>(offset), ISE_OSAL_File::SE_FILE_BEGIN) != SE_OSAL::SE_OSAL_OK)
    return ERead::Short;
  uint8_t* buf = data->SE_Alloc(static_cast<uint32_t>(length));
  if (!buf) return ERead::Short;
  uint32_t total = 0;
  while (total < static_cast<uint32_t>(length)) {
    const int32_t got = f->SE_Read(buf + total, static_cast<uint32_t>(length) - total);
    if (got <= 0) return ERead::Short;
    total += static_cast<uint32_t>(got);
  }
  data->SE_SetPosition(total);
  return ERead::Ok;
}

// A wanted id matches a 10-byte field holding exactly it, padded with zero bytes.
bool FieldHolds(const uint8_t* field, const char* id) {
  if (!id) return false;
  uint32_t n = 0;
  while (id[n]) {
    if (n >= CSE_EPGCache::kIdFieldLength || field[n] != static_cast<uint8_t>(id[n])) return false;
    ++n;
  }
  if (n == 0) return false;
  for (uint32_t i = n; i < CSE_EPGCache::kIdFieldLength; ++i)
    if (field[i] != 0) return false;
  return true;
}

bool Listed(SE_UAL::ISE_UAL_List* list, const void* item) {
  const uint32_t count = list->SE_Count();
  for (uint32_t i = 0; i < count; ++i)
    if ((*list)[i] == item) return true;
  return false;
}

}  // namespace

void CSE_EPGCacheState::IndexFilePath(CSE_UAL_Desc8& out) const {
  out = path;
  out += CSE_EPGCache::kIndexName;
}

void CSE_EPGCacheState::AppendIndexEntry(const CSE_UAL_Desc8& entry) const {
  if (!indexInUse) return;
  CSE_UAL_Desc8 file;
  IndexFilePath(file);
  ISE_OSAL_File::SE_AppendByReplace(Text(file), entry.Data(), entry.Length());
}

void CSE_EPGCacheState::WriteIndexHeader() const {
  if (!indexInUse) return;
  CSE_UAL_Desc8 file, header;
  IndexFilePath(file);
  CSE_EPGCache::SE_FormatHeader(cacheTime, header);
  ISE_OSAL_File::SE_OverwriteByReplace(Text(file), 0, header.Data(), header.Length());
}

// A loaded slot: its key, the index file's text as read when the slot was first used, and the records
// added since.
struct CSE_EPGCache::SSlotIndex {
  CSE_UAL_Desc8 key;
  CSE_UAL_Desc8 text;
  CSE_UAL_Desc8 records;
};

// ---- formats ------------------------------------------------------------------------------------------

bool CSE_EPGCache::SE_IsSafeHeadend(const CSE_UAL_Desc8& headend) {
  const uint32_t n = headend.Length();
  if (n == 0 || n > kMaxHeadendLength) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const char c = headend.Data()[i];
    if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  }
  return true;
}

bool CSE_EPGCache::SE_SlotKey(const _SSE_Time& t, CSE_UAL_Desc8& key) {
  if (t.year < 0 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > CSE_EPGUtils::DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23)
    return false;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%04d%02d", t.day, t.month, t.year, t.hour);
  key = buf;
  return true;
}

void CSE_EPGCache::SE_FormatHeader(const _SSE_Time& t, CSE_UAL_Desc8& out) {
  auto clamp = [](int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  char buf[32];
  std::snprintf(buf, sizeof buf, "_%02d%02d%04d%02d%02d,", clamp(t.day, 99), clamp(t.month, 99), clamp(t.year, 9999),
                clamp(t.hour, 99), clamp(t.minute, 99));
  out = buf;
}

void CSE_EPGCache::SE_ParseHeader(const uint8_t* bytes, uint32_t len, _SSE_Time& out) {
  out = _SSE_Time();
  if (!bytes || len < kHeaderLength - 1) return;
  // Each field as a decimal number of its own bytes; a field that is not digits reads as 0.
  auto field = [bytes](uint32_t at, uint32_t n) {
    int64_t v = 0;
    return Digits(bytes + at, n, v) ? static_cast<int32_t>(v) : 0;
  };
  out.day = field(1, 2);
  out.month = field(3, 2);
  out.year = field(5, 4);
  out.hour = field(9, 2);
  out.minute = field(11, 2);
}

bool CSE_EPGCache::SE_SearchIndex(SE_UAL::ISE_UAL_List* ids, const uint8_t* text, uint32_t len, int64_t& offset,
                                  int64_t& length, SE_UAL::ISE_UAL_List* covered) {
  offset = -1;
  length = 0;
  if (!ids || !text || !covered) return false;
  uint32_t at = 0;
  while (len - at >= kRecordHeadLength && text[at] != 0) {
    const uint8_t* head = text + at;
    int64_t recOffset = 0, recLength = 0, n = 0;
    // "%010d %010d %010d ": three ten-digit numbers, each followed by a space.
    if (!Digits(head, 10, recOffset) || head[10] != ' ' || !Digits(head + 11, 10, recLength) || head[21] != ' ' ||
        !Digits(head + 22, 10, n) || head[32] != ' ')
      return false;
    if (n > (len - at - kRecordHeadLength) / kIdFieldLength) return false;  // claims more fields than there are
    const uint8_t* fields = head + kRecordHeadLength;
    bool matched = false;
    const uint32_t wanted = ids->SE_Count();
    for (int64_t f = 0; f < n; ++f) {
      const uint8_t* field = fields + f * kIdFieldLength;
      for (uint32_t w = 0; w < wanted; ++w) {
        const char* id = static_cast<const char*>((*ids)[w]);
        if (!FieldHolds(field, id) || Listed(covered, id)) continue;
        covered->SE_Append(id);
        matched = true;
      }
    }
    if (matched) {
      offset = recOffset;
      length = recLength;
      return true;
    }
    at += kRecordHeadLength + static_cast<uint32_t>(n) * kIdFieldLength;
  }
  return false;
}

bool CSE_EPGCache::SE_ParseEntry(const char* piece, uint32_t len, CSE_UAL_Desc8& headend, _SSE_Time& slot) {
  // headend id, "_", ten digits.
  if (!piece || len < 12 || piece[len - 11] != '_') return false;
  headend = CSE_UAL_Desc8(piece, len - 11);
  if (!SE_IsSafeHeadend(headend)) return false;
  const auto* key = reinterpret_cast<const uint8_t*>(piece + len - 10);
  int64_t day, month, year, hour;
  if (!Digits(key, 2, day) || !Digits(key + 2, 2, month) || !Digits(key + 4, 4, year) || !Digits(key + 8, 2, hour))
    return false;
  slot = _SSE_Time();
  slot.day = static_cast<int32_t>(day);
  slot.month = static_cast<int32_t>(month);
  slot.year = static_cast<int32_t>(year);
  slot.hour = static_cast<int32_t>(hour);
  CSE_UAL_Desc8 check;
  return SE_SlotKey(slot, check);
}

// ---- shared state -----------------------------------------------------------------------------------------

// The operations without a slot stay callable for the outermost callers: they reach the default engine
// context's state.
SE_EPGCacheSlot& CSE_EPGCache::DefaultSlot() { return SE::CSE_EngineContext::Default().GuideCacheSlot(); }
int32_t CSE_EPGCache::SE_Init(const _SE_ConfigData& config) { return SE_Init(DefaultSlot(), config); }
void CSE_EPGCache::SE_Exit() { SE_Exit(DefaultSlot()); }
bool CSE_EPGCache::SE_GetLastCachedTime(_SSE_Time& out) { return SE_GetLastCachedTime(DefaultSlot(), out); }
CSE_EPGCache* CSE_EPGCache::SE_Create(const CSE_UAL_Desc8& headend, const CSE_UAL_Desc8& directory) {
  return SE_Create(DefaultSlot(), headend, directory);
}

int32_t CSE_EPGCache::SE_Init(SE_EPGCacheSlot& slot, const _SE_ConfigData& config) {
  SE_Ref<CSE_EPGCacheState> state = SE_Ref<CSE_EPGCacheState>::Adopt(CSE_EPGCacheState::Acquire(slot));
  if (!state) return SE::SE_EPG_FAIL;
  int32_t r = SE::SE_EPG_FAIL;
  {
    SE_OSAL::SE_LockGuard held(state->Lock());
    if (!held) return SE::SE_EPG_FAIL;
    r = state->uses++ > 0 ? (state->indexInUse ? SE::SE_EPG_OK : SE::SE_EPG_FAIL) : OpenIndex(*state, config);
  }
  state.Detach();  // the use's reference, given back by its SE_Exit
  return r;
}

int32_t CSE_EPGCache::OpenIndex(CSE_EPGCacheState& state, const _SE_ConfigData& config) {
  const CSE_UAL_Desc8& dir = config.m_httpData.m_dataDirectory;
  state.path = dir;
  if (dir.Length() != 0 && dir.Data()[dir.Length() - 1] != '/') state.path += "/";
  state.cacheTime = _SSE_Time();
  state.indexInUse = false;
  CSE_UAL_Desc8 path, content;
  state.IndexFilePath(path);
  if (ISE_OSAL_File::SE_IsFileExists(Text(path)) == 1) {
    // An index that exists but cannot be read is left alone (and not used).
    if (ReadWholeFile(path, content)) {
      state.indexInUse = true;
      if (content.Length() != 0) SE_ParseHeader(content.Bytes(), content.Length(), state.cacheTime);
    }
  }
  if (state.indexInUse && content.Length() != 0) return SE::SE_EPG_OK;
  if (state.indexInUse || ISE_OSAL_File::SE_IsFileExists(Text(path)) == 0) {
    // Missing or empty: an index holding only the header.
    CSE_UAL_Desc8 header;
    SE_FormatHeader(state.cacheTime, header);
    state.indexInUse =
        ISE_OSAL_File::SE_ReplaceFile(Text(path), header.Data(), header.Length()) == SE_OSAL::SE_OSAL_OK;
  }
  return state.indexInUse ? SE::SE_EPG_OK : SE::SE_EPG_FAIL;
}

void CSE_EPGCache::SE_Exit(SE_EPGCacheSlot& slot) {
  SE_Ref<CSE_EPGCacheState> state = slot.Get();
  if (!state) return;
  {
    SE_OSAL::SE_LockGuard held(state->Lock());
    if (!held || state->uses == 0) return;
    if (--state->uses == 0) {
      state->WriteIndexHeader();
      state->indexInUse = false;
    }
  }
  // The use's reference, taken over from its SE_Init (state holds one more).
  SE_Ref<CSE_EPGCacheState>::Adopt(state.Get()).Reset();
}

bool CSE_EPGCache::SE_GetLastCachedTime(SE_EPGCacheSlot& slot, _SSE_Time& out) {
  SE_Ref<CSE_EPGCacheState> state = slot.Get();
  if (!state) return false;
  SE_OSAL::SE_LockGuard held(state->Lock());
  if (!held || state->cacheTime.day == 0) return false;
  out = state->cacheTime;
  return true;
}

// ---- objects ------------------------------------------------------------------------------------------

CSE_EPGCache* CSE_EPGCache::SE_Create(SE_EPGCacheSlot& slot, const CSE_UAL_Desc8& headend,
                                     const CSE_UAL_Desc8& directory) {
  return SE_MakeInit<CSE_EPGCache>([&slot](CSE_EPGCache* c) { return c->Init(slot); }, headend, directory).Detach();
}

CSE_EPGCache::CSE_EPGCache(const CSE_UAL_Desc8& headend, const CSE_UAL_Desc8& directory)
    : m_prefix(directory), m_headend(headend), m_safe(SE_IsSafeHeadend(headend)) {
  m_prefix += headend;
}

bool CSE_EPGCache::Init(SE_EPGCacheSlot& slot) {
  m_pSlots.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_pState.Attach(CSE_EPGCacheState::Acquire(slot));
  if (!m_pSlots || !m_pState) return false;
  SE_OSAL::SE_LockGuard held(m_pState->Lock());
  m_generation = m_pState->generation;
  return static_cast<bool>(held);
}

CSE_EPGCache::~CSE_EPGCache() {
  if (m_pSlots) {
    if (m_pState) {
      SE_OSAL::SE_LockGuard held(m_pState->Lock());
      ResetLocked();
    }
    m_pSlots.Reset();
  }
  m_pState.Reset();
}

void CSE_EPGCache::SE_Reset() {
  SE_OSAL::SE_LockGuard held(m_pState->Lock());
  ResetLocked();
}

void CSE_EPGCache::ResetLocked() {
  while (auto s = std::unique_ptr<SSlotIndex>(static_cast<SSlotIndex*>(m_pSlots->SE_Remove(0u)))) {
  }
}

void CSE_EPGCache::SyncGeneration() {
  if (m_generation == m_pState->generation) return;
  ResetLocked();
  m_generation = m_pState->generation;
}

void CSE_EPGCache::DataPath(const CSE_UAL_Desc8& key, CSE_UAL_Desc8& out) const {
  out = m_prefix;
  out += "_";
  out += key;
}

void CSE_EPGCache::IndexPath(const CSE_UAL_Desc8& key, CSE_UAL_Desc8& out) const {
  DataPath(key, out);
  out += ".idx";
}

CSE_EPGCache::SSlotIndex* CSE_EPGCache::FindSlot(const CSE_UAL_Desc8& key) const {
  const uint32_t count = m_pSlots->SE_Count();
  for (uint32_t i = 0; i < count; ++i) {
    auto* s = static_cast<SSlotIndex*>((*m_pSlots)[i]);
    if (s && s->key == key) return s;
  }
  return nullptr;
}

CSE_EPGCache::SSlotIndex* CSE_EPGCache::LoadSlot(const CSE_UAL_Desc8& key) {
  if (SSlotIndex* s = FindSlot(key)) return s;
  std::unique_ptr<SSlotIndex> s = SE_MakeUnique<SSlotIndex>();
  if (!s) return nullptr;
  s->key = key;
  CSE_UAL_Desc8 path;
  IndexPath(key, path);
  // A partial read leaves the text empty.
  if (!ReadWholeFile(path, s->text)) s->text = "";
  if (m_pSlots->SE_Append(s.get()) != 0) return nullptr;
  return s.release();  // the list owns it now
}

void CSE_EPGCache::DropSlot(const CSE_UAL_Desc8& key) {
  if (SSlotIndex* s = FindSlot(key)) {
    m_pSlots->SE_Remove(static_cast<const void*>(s));
    std::unique_ptr<SSlotIndex> dropped(s);
  }
}

void CSE_EPGCache::RemoveSlotFiles(const CSE_UAL_Desc8& key) {
  CSE_UAL_Desc8 path;
  IndexPath(key, path);
  ISE_OSAL_File::SE_DeleteFile(Text(path));
  DataPath(key, path);
  ISE_OSAL_File::SE_DeleteFile(Text(path));
  DropSlot(key);
}

int32_t CSE_EPGCache::SE_ReadCachedData(SE_UAL::ISE_UAL_List* ids, const _SSE_Time& slotStart, ISE_SMData** out) {
  if (!ids || !out) return SE::SE_EPG_FAIL;
  SE_OSAL::SE_LockGuard held(m_pState->Lock());
  CSE_UAL_Desc8 key;
  if (!held || !m_safe || !SE_SlotKey(slotStart, key)) return SE::SE_EPG_FAIL;
  SyncGeneration();
  SSlotIndex* slot = LoadSlot(key);
  if (!slot) return SE::SE_EPG_FAIL;
  SE_Ref<SE_UAL::ISE_UAL_List> covered = SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList());
  if (!covered) return SE::SE_EPG_FAIL;
  int64_t offset = -1, length = 0;
  bool found = SE_SearchIndex(ids, slot->text.Bytes(), slot->text.Length(), offset, length, covered.Get());
  if (!found) found = SE_SearchIndex(ids, slot->records.Bytes(), slot->records.Length(), offset, length, covered.Get());
  if (!found) return SE::SE_EPG_FAIL;
  SE_Ref<ISE_SMData> data;
  if (ISE_SMData::SE_SMNewData(data.Out()) != 0 || !data) return SE::SE_EPG_FAIL;
  CSE_UAL_Desc8 path;
  DataPath(key, path);
  if (ReadRange(path, offset, length, data.Get()) != ERead::Ok) {
    // The record cannot be served: the slot's files go, so the service is asked instead.
    data.Reset();
    RemoveSlotFiles(key);
    return SE::SE_EPG_FAIL;
  }
  const uint32_t n = covered->SE_Count();
  for (uint32_t i = 0; i < n; ++i) {
    const void* id = (*covered)[i];
    while (ids->SE_Remove(id) == 0) {
    }
  }
  *out = data.Detach();
  return ids->SE_Count()
 == 0 ? SE::SE_EPG_CACHE_ALL_COVERED : SE::SE_EPG_CACHE_SOME_LEFT;
}

int32_t CSE_EPGCache::SE_SaveCacheData(SE_UAL::ISE_UAL_List* ids, const _SSE_Time& slotStart, ISE_SMData* reply) {
  if (!reply || !reply->SE_Data() || reply->SE_ActualLength() == 0 || !ids || ids->SE_Count() == 0)
    return SE::SE_EPG_FAIL;
  const uint32_t n = ids->SE_Count();
  // The record: head and one zero-padded field per id.
  CSE_UAL_Desc8 fields;
  for (uint32_t i = 0; i < n; ++i) {
    const char* id = static_cast<const char*>((*ids)[i]);
    const uint32_t len = id ? CSE_UAL_Desc8::SE_Strlen(id) : 0;
    if (len == 0 || len > kIdFieldLength) return SE::SE_EPG_FAIL;
    char field[kIdFieldLength] = {};
    for (uint32_t k = 0; k < len; ++k) field[k] = id[k];
    fields.Append(field, kIdFieldLength);
  }
  SE_OSAL::SE_LockGuard held(m_pState->Lock());
  CSE_UAL_Desc8 key;
  if (!held || !m_safe || !SE_SlotKey(slotStart, key)) return SE::SE_EPG_FAIL;
  SyncGeneration();
  // The slot index is loaded first, so that the record written below is also known to later reads.
  SSlotIndex* slot = LoadSlot(key);
  if (!slot) return SE::SE_EPG_FAIL;
  CSE_UAL_Desc8 path;
  DataPath(key, path);
  int64_t offset = 0;
  {
    SE_Ref<ISE_OSAL_File> f = SE_Ref<ISE_OSAL_File>::Adopt(ISE_OSAL_File::SE_CreateFileObj());
    if (f && f->SE_Open(Text(path), ISE_OSAL_File::SE_READ | ISE_OSAL_File::SE_BINARY) == SE_OSAL::SE_OSAL_OK)
      offset = f->SE_GetLength();
  }
  const uint32_t size = reply->SE_ActualLength();
  if (offset < 0 || offset + size > 0x7fffffff) return SE::SE_EPG_FAIL;
  if (ISE_OSAL_File::SE_AppendByReplace(Text(path), reply->SE_Data(), size) != SE_OSAL::SE_OSAL_OK) {
    RemoveSlotFiles(key);
    return SE::SE_EPG_FAIL;
  }
  char head[kRecordHeadLength + 1];
  std::snprintf(head, sizeof head, "%010d %010d %010d ", static_cast<int32_t>(offset), static_cast<int32_t>(size),
                static_cast<int32_t>(n));
  CSE_UAL_Desc8 record(head, kRecordHeadLength);
  record += fields;
  slot->records += record;
  SE_OSAL::ISE_OSAL_SYS::SE_GetSystemTime(m_pState->cacheTime);
  UpdateIndexRec(key, record);
  return SE::SE_EPG_OK;
}

void CSE_EPGCache::UpdateIndexRec(const CSE_UAL_Desc8& key, const CSE_UAL_Desc8& record) {
  CSE_UAL_Desc8 path;
  IndexPath(key, path);
  const bool existed = ISE_OSAL_File::SE_IsFileExists(Text(path)) == 1;
  if (ISE_OSAL_File::SE_AppendByReplace(Text(path), record.Data(), record.Length()) != SE_OSAL::SE_OSAL_OK)
    RemoveSlotFiles(key);
  if (!existed) {
    CSE_UAL_Desc8 entry(m_headend);
    entry += "_";
    entry += key;
    entry += ",";
    m_pState->AppendIndexEntry(entry);
  }
}

int32_t CSE_EPGCache::SE_PurgeData(const _SSE_Time& time) {
  SE_OSAL::SE_LockGuard held(m_pState->Lock());
  if (!held) return SE::SE_EPG_FAIL;
  // Every object drops its loaded slot indexes, so none keeps records of files deleted here.
  ++m_pState->generation;
  SyncGeneration();
  if (!m_pState->indexInUse) return SE::SE_EPG_FAIL;
  CSE_UAL_Desc8 path, content;
  m_pState->IndexFilePath(path);
  if (!ReadWholeFile(path, content)) return SE::SE_EPG_FAIL;
  CSE_UAL_Desc8 kept;
  SE_FormatHeader(m_pState->cacheTime, kept);
  const char* p = Text(content);
  const uint32_t len = content.Length();
  uint32_t start = 0;
  while (start < len) {
    uint32_t end = start;
    while (end < len && p[end] != ',') ++end;
    const uint32_t n = end - start;
    const char* piece = p + start;
    start = end + 1;
    // Headers (they start with "_") are written anew above; empty pieces are dropped.
    if (n == 0 || piece[0] == '_') continue;
    CSE_UAL_Desc8 headend;
    _SSE_Time slot;
    // Only entries of the expected shape name files; the headend id must read as a number other than 0.
    if (SE_ParseEntry(piece, n, headend, slot) && headend.SE_Atoi() != 0 &&
        CSE_EPGUtils::TimeCompare(time, slot) >= 0) {
      CSE_UAL_Desc8 file(m_pState->path);
      file.Append(piece, n);
      CSE_UAL_Desc8 idx(file);
      idx += ".idx";
      ISE_OSAL_File::SE_DeleteFile(Text(idx));
      ISE_OSAL_File::SE_DeleteFile(Text(file));
      continue;
    }
    kept.Append(piece, n);
    kept += ",";
  }
  return ISE_OSAL_File::SE_ReplaceFile(Text(path), kept.Data(), kept.Length()) == SE_OSAL::SE_OSAL_OK ? SE::SE_EPG_OK
                                                                                                      : SE::SE_EPG_FAIL;
}
