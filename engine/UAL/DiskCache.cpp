#include "UAL/DiskCache.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OSAL/File.h"
#include "OSAL/Lock.h"
#include "OSAL/OSALResults.h"
#include "OSAL/Lock.h"
#include "UAL/TimeText.h"
#include "UAL/UALResults.h"

namespace SE_UAL {

bool SE_IsValidCacheId(const CSE_UAL_Desc8& id) {
  const uint32_t n = id.Length();
  if (n == 0 || n > kMaxCacheIdLength || !id.Data()) return false;
  const char* t = id.Data();
  if (std::memchr(t, 0, n) || std::memchr(t, '/', n) || std::memchr(t, '\\', n)) return false;
  for (uint32_t i = 0; i + 1 < n; ++i)
    if (t[i] == '.' && t[i + 1] == '.') return false;
  return true;
}

namespace {

using SE_OSAL::ISE_OSAL_File;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBasicHeader = 23;  // "%010d %s %010d " without the key
constexpr uint32_t kIndexHeader = 33;  // "%010d %010d %010d " before the key
constexpr const char* kOffsetSuffix = ".idx";

std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

bool HasKey(const CSE_UAL_Desc8* key) { return key && key->Length() > 0 && key->Data(); }

SE_Ref<ISE_OSAL_File> NewFile() { return SE_Ref<ISE_OSAL_File>::Adopt(ISE_OSAL_File::SE_CreateFileObj()); }

// Fills out (already sized) from the file's current position; false when the file ends or fails first.
bool ReadInto(ISE_OSAL_File& f, Bytes& out) {
  size_t pos = 0;
  while (pos < out.size()) {
    int32_t got = f.SE_Read(out.data() + pos, static_cast<uint32_t>(out.size() - pos));
    if (got <= 0) break;
    pos += static_cast<size_t>(got);
  }
  return pos == out.size();
}

// The largest cache file read: a few service replies (each well under this).
constexpr size_t kMaxCacheFileBytes = 64u << 20;

// Reads the whole file at path into out. A file larger than kMaxCacheFileBytes, or one that cannot be read to
// its end, sets damaged (and fails); a missing file gives SE_OSAL_NOT_FOUND.
SE::SE_Result ReadWhole(const std::string& path, Bytes& out, bool& damaged) {
  damaged = false;
  out.clear();
  const SE::SE_Result r = ISE_OSAL_File::SE_ReadWholeFile(path.c_str(), kMaxCacheFileBytes, out);
  if (r == SE_OSAL::SE_OSAL_OK || r == SE_OSAL::SE_OSAL_NOT_FOUND) return r;
  damaged = r == SE_OSAL::SE_OSAL_TOO_LARGE;
  return damaged ? SE_UAL_FAIL : r;
}

// Replaces the file at path with bytes (crash-safe: the old file stays whole when this fails). False when
// anything failed.
bool ReplaceWith(const std::string& path, const void* bytes, size_t n) {
  if (n > 0xffffffffu) return false;
  return ISE_OSAL_File::SE_ReplaceFile(path.c_str(), bytes, static_cast<uint32_t>(n)) == SE_OSAL::SE_OSAL_OK;
}

// Appends bytes to the file at path (made when missing) whole or not at all. False when it failed.
bool AppendWhole(const std::string& path, const void* bytes, size_t n) {
  if (n > 0xffffffffu) return false;
  return ISE_OSAL_File::SE_AppendByReplace(path.c_str(), bytes, static_cast<uint32_t>(n)) == SE_OSAL::SE_OSAL_OK;
}

// A length field: exactly ten decimal digits; -1 otherwise.
int64_t Field10(const uint8_t* p) {
  int64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

void AppendField10(Bytes& out, int64_t v, char after) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%010lld%c", static_cast<long long>(v), after);
  out.insert(out.end(), buf, buf + n);
}

// The keys of a key text (split at "+"; empty pieces are no keys).
std::vector<std::string> SplitKeys(const char* p, size_t n) {
  std::vector<std::string> keys;
  size_t start = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || p[i] == '+') {
      if (i > start) keys.emplace_back(p + start, i - start);
      start = i + 1;
    }
  }
  return keys;
}

// The lookup keys that a record's keys lack, and whether it holds any lookup key.
bool Match(const std::vector<std::string>& lookup, const std::vector<std::string>& record,
           std::vector<std::string>& lacking) {
  lacking.clear();
  bool any = false;
  for (const std::string& k : lookup) {
    bool held = false;
    for (const std::string& r : record)
      if (r == k) held = true;
    if (held)
      any = true;
    else
      lacking.push_back(k);
  }
  return any;
}

std::string Join(const std::vector<std::string>& keys, bool plusAfterEach) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i && !plusAfterEach) out += '+';
    out += keys[i];
    if (plusAfterEach) out += '+';
  }
  return out;
}

SE::SE_Result MakeData(const uint8_t* p, size_t n, ISE_SMData** out) {
  SE_Ref<ISE_SMData> d;
  if (SE::SE_Failed(ISE_SMData::SE_SMNewData(d.Out())) || !d) return SE_UAL_NO_MEMORY;
  if (!d->SE_SetData(p, static_cast<uint32_t>(n))) return SE_UAL_NO_MEMORY;
  *out = d.Detach();
  return SE_UAL_OK;
}

// One record of a basic record file.
struct BasicRecord {
  size_t start, keyPos, keyLen, dataPos, dataLen, end;
};

// Parses the record at pos; false when fewer than 23 bytes remain or its framing or lengths are damaged
// (not ten digits, separators missing, running past the end of the file).
bool ParseBasicRecord(const Bytes& b, size_t pos, BasicRecord& r) {
  if (pos >= b.size() || b.size() - pos < kBasicHeader) return false;
  const size_t room = b.size() - pos - kBasicHeader;
  int64_t k = Field10(&b[pos]);
  if (k < 0 || static_cast<uint64_t>(k) > room || b[pos + 10] != ' ' || b[pos + 11 + k] != ' ') return false;
  int64_t d = Field10(&b[pos + 12 + k]);
  if (d < 0 || static_cast<uint64_t>(d) > room - k || b[pos + 22 + k] != ' ') return false;
  r = {pos, pos + 11, static_cast<size_t>(k), pos + 23 + k, static_cast<size_t>(d),
       pos + kBasicHeader + k + d};
  return true;
}

// One line of an index cache's offset file.
struct IndexLine {
  int64_t offset, length;
  size_t keyPos, keyLen, end;
};

bool ParseIndexLine(const Bytes& b, size_t pos, IndexLine& l) {
  if (pos >= b.size() || b.size() - pos < kIndexHeader) return false;
  int64_t off = Field10(&b[pos]);
  int64_t len = Field10(&b[pos + 11]);
  int64_t k = Field10(&b[pos + 22]);
  if (off < 0 || len <= 0 || k < 0 || b[pos + 10] != ' ' || b[pos + 21] != ' ' || b[pos + 32] != ' ') return false;
  if (off > INT32_MAX || len > INT32_MAX - off) return false;
  if (static_cast<uint64_t>(k) > b.size() - pos - kIndexHeader) return false;
  l = {off, len, pos + kIndexHeader, static_cast<size_t>(k), pos + kIndexHeader + k};
  return true;
}

// The date at the start of a cache id: day (2), month (2), year (4), hour (2), all digits, forming a real
// hour of a real month. False for ids that carry no such date.
bool DateOfId(const std::string& id, _SSE_Time& t) {
  if (id.size() < 10) return false;
  for (int i = 0; i < 10; ++i)
    if (id[i] < '0' || id[i] > '9') return false;
  auto num = [&id](int at, int n) { return std::stoi(id.substr(at, n)); };
  t = _SSE_Time();
  t.day = num(0, 2);
  t.month = num(2, 2);
  t.year = num(4, 4);
  t.hour = num(8, 2);
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23;
}

// What the two kinds share: the directory, the lock and the index-list file.
class CSE_UAL_DiskCacheBase : public virtual ISE_UAL_Cache {
 protected:
  // Makes the lock, settles the directory and opens or creates the index list (when name is given).
  bool SE_Init(const CSE_UAL_Desc8& directory, const CSE_UAL_Desc8* name) {
    m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
    if (!m_lock) return false;
    m_dir = Text(directory);
    if (m_dir.empty()) return false;
    if (m_dir.back() != '/' && m_dir.back() != '\\') m_dir += '/';
    if (!name) return true;
    m_listPath = m_dir + Text(*name);
    m_list = NewFile();
    if (!m_list) return false;
    const uint32_t rw = ISE_OSAL_File::SE_READWRITE | ISE_OSAL_File::SE_BINARY;
    SE::SE_Result r = ISE_OSAL_File::SE_IsFileExists(m_listPath.c_str()) ? m_list->SE_Open(m_listPath.c_str(), rw)
                                                                          : m_list->SE_Create(m_listPath.c_str(), rw);
    if (SE::SE_Failed(r)) {
      m_list.Reset();
      return false;
    }
    return true;
  }

  std::string PathOf(const CSE_UAL_Desc8& id) const { return m_dir + Text(id); }
  std::string PathOf(const std::string& id) const { return m_dir + id; }

  // The whole index list; false when it cannot be read.
  bool ReadList(Bytes& out) {
    out.clear();
    if (!m_list || SE::SE_Failed(m_list->SE_SeekToBegin())) return false;
    int32_t len = m_list->SE_GetLength();
    if (len < 0) return false;
    out.resize(static_cast<size_t>(len));
    return ReadInto(*m_list, out);
  }

  // The ids of the list in order, up to the first empty entry.
  static std::vector<std::string> Entries(const Bytes& list) {
    std::vector<std::string> ids;
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i) {
      if (i < list.size() && list[i] != ',') continue;
      if (i == start) break;  // an empty entry (or the end) ends the list
      ids.emplace_back(reinterpret_cast<const char*>(list.data()) + start, i - start);
      start = i + 1;
    }
    return ids;
  }

  // Adds "id," at the end of the list file, whole or not at all. False when the list could not be written
  // (it is then as it was).
  bool AppendToList(const CSE_UAL_Desc8& id) {
    if (!m_list) return true;
    std::string entry = Text(id) + ",";
    bool ok = AppendWhole(m_listPath, entry.data(), entry.size());
    ReopenList();
    return ok;
  }

  // Replaces the list file by one holding content (the old list stays whole when that fails).
  bool RewriteList(const std::string& content) {
    if (!m_list) return true;
    bool ok = ReplaceWith(m_listPath, content.data(), content.size());
    ReopenList();
    return ok;
  }

  // The list is read through an open stream; after a replacement that stream still names the old file.
  void ReopenList() {
    if (SE::SE_Failed(m_list->SE_Open(m_listPath.c_str(), ISE_OSAL_File::SE_READWRITE | ISE_OSAL_File::SE_BINARY)))
      m_list->SE_Close();
  }

  // Removes the entry of id (a whole entry "id,", never the tail of a longer id); the list stays as it
  // was when the id is not listed or the list cannot be read.
  void RemoveFromList(const CSE_UAL_Desc8& id) {
    Bytes list;
    if (!m_list || !ReadList(list)) return;
    const std::string text(list.begin(), list.end());
    const std::string entry = Text(id) + ",";
    for (size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1)) {
      if (at != 0 && text[at - 1] != ',') continue;
      RewriteList(text.substr(0, at) + text.substr(at + entry.size()));
      return;
    }
  }

  // Makes a cache holding its first reference and initialises it; null (and the cache gone) on failure.
  template <class Cache>
  static Cache* MakeNew(const CSE_UAL_Desc8& directory, const CSE_UAL_Desc8* name) {
    return SE_MakeInit<Cache>([&](Cache* made) { return made->SE_Init(directory, name); }).Detach();
  }

 public:
  SE::SE_Result SE_PurgeCacheData(const _SSE_Time& time) override {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_UAL_FAIL;
    return PurgeLocked(time);
  }

 protected:
  // Removes every listed id dated before the hour of time, deleting its files with DeleteFiles.
  SE::SE_Result PurgeLocked(const _SSE_Time& time) {
    if (!m_list) return SE_UAL_OK;
    if (time.month < 1 || time.month > 12) return SE_UAL_FAIL;
    Bytes list;
    if (!ReadList(list)) return SE_UAL_FAIL;
    _SSE_Time threshold = time;
    threshold.minute = 0;
    threshold.second = 0;
    threshold.millisecond = 0;
    std::string kept;
    for (const std::string& id : Entries(list)) {
      _SSE_Time dated;
      if (DateOfId(id, dated) && SE_IsValidCacheId(CSE_UAL_Desc8(id.data(), static_cast<uint32_t>(id.size()))) &&
          ISE_UAL_Time::SE_CompareTimes(dated, threshold) < 0) {
        DeleteFiles(id);
        continue;
      }
      kept += id;
      kept += ',';
    }
    return RewriteList(kept) ? SE_UAL_OK : SE_UAL_FAIL;
  }

  // Deletes the files of one cache id.
  virtual void DeleteFiles(const std::string& id) = 0;

  ~CSE_UAL_DiskCacheBase() override = default;

  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  std::string m_dir;
  SE_Ref<ISE_OSAL_File> m_list;
  std::string m_listPath;
};

class CSE_UAL_DiskBasicCache final : public CSE_UAL_DiskCacheBase {
 public:
  CSE_UAL_DiskBasicCache() = default;  // made through Create only (the destructor is private)
  static CSE_UAL_DiskBasicCache* Create(const CSE_UAL_Desc8& directory, const CSE_UAL_Desc8* name) {
    return MakeNew<CSE_UAL_DiskBasicCache>(directory, name);
  }

  SE::SE_Result SE_RefreshCacheData() override { return SE_UAL_OK; }

  SE::SE_Result SE_ReadCachedData(CSE_UAL_Desc8* key, const CSE_UAL_Desc8& id, ISE_SMData** out) override {
    if (!out) return SE_UAL_FAIL;
    *out = nullptr;
    if (!SE_IsValidCacheId(id)) return SE_UAL_FAIL;
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_UAL_FAIL;
    Bytes b;
    SE::SE_Result r = ReadFile(id, b);
    if (SE::SE_Failed(r) || b.empty()) return r;
    if (!HasKey(key)) return MakeData(b.data(), b.size(), out);
    BasicRecord rec;
    if (!Find(b, key, true, rec)) return SE_UAL_FAIL;
    return MakeData(b.data() + rec.dataPos, rec.dataLen, out);
  }

  SE::SE_Result SE_SaveCacheData(const CSE_UAL_Desc8* key, const CSE_UAL_Desc8& id, ISE_SMData* data,
                                 const _SSE_Time*) override {
    if (!data || !SE_IsValidCacheId(id)) return SE_UAL_FAIL;
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_UAL_FAIL;
    return SaveLocked(key, id, data->SE_Data(), data->SE_Data() ? data->SE_ActualLength() : 0);
  }

  SE::SE_Result SE_ClearCache(const CSE_UAL_Desc8& id) override {
    if (!SE_IsValidCacheId(id)) return SE_UAL_FAIL;
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_UAL_FAIL;
    return ClearLocked(id);
  }

  // The record is found, the file cleared and the rest saved back under one holding of the lock, so a
  // save from another thread cannot fall between the read and the rewrite.
  SE::SE_Result SE_DeleteKeyValue(const CSE_UAL_Desc8* key, const CSE_UAL_Desc8& id) override {
    if (!HasKey(key)) return SE_ClearCache(id);
    if (!SE_IsValidCacheId(id)) return SE_UAL_FAIL;
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_UAL_FAIL;
    Bytes b;
    SE::SE_Result r = ReadFile(id, b);
    if (SE::SE_Failed(r) || b.empty()) return r;
    CSE_UAL_Desc8 lookup(*key);
    BasicRecord rec;
    if (!Find(b, &lookup, false, rec)) return SE_UAL_OK;
    Bytes rest(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(rec.start));
    rest.insert(rest.end(), b.begin() + static_cast<std::ptrdiff_t>(rec.end), b.end());
    // The file is cleared and the rest saved back as one replacement, so a failure keeps every record.
    if (rest.empty()) return ClearLocked(id);
    if (!ReplaceWith(PathOf(id), rest.data(), rest.size())) return SE_UAL_FAIL;
    // Saved back, the file moves to the end of the list.
    RemoveFromList(id);
    return AppendToList(id) ? SE_UAL_OK : SE_UAL_FAIL;
  }

 private:
  ~CSE_UAL_DiskBasicCache() override = default;

  void DeleteFiles(const std::string& id) override { ISE_OSAL_File::SE_DeleteFile(PathOf(id).c_str()); }

  // Reads the record file whole; a file that cannot be read to its length is deleted.
  SE::SE_Result ReadFile(const CSE_UAL_Desc8& id, Bytes& b) {
    bool damaged = false;
    SE::SE_Result r = ReadWhole(PathOf(id), b, damaged);
    if (damaged) ISE_OSAL_File::SE_DeleteFile(PathOf(id).c_str());
    return r;
  }

  // The first record holding any key of the key text. With giveBack the key text is set, after each
  // record scanned, to the keys that record lacks, each followed by "+". The scan stops at a zero byte,
  // when fewer than 23 bytes remain, or at a damaged record.
  static bool Find(const Bytes& b, CSE_UAL_Desc8* key, bool giveBack, BasicRecord& found) {
    const std::vector<std::string> lookup = SplitKeys(key->Data(), key->Length());
    std::vector<std::string> lacking;
    size_t pos = 0;
    BasicRecord rec;
    while (pos < b.size() && b[pos] != 0 && ParseBasicRecord(b, pos, rec)) {
      bool hit = Match(lookup, SplitKeys(reinterpret_cast<const char*>(&b[rec.keyPos]), rec.keyLen), lacking);
      if (giveBack) *key = Join(lacking, true).c_str();
      if (hit) {
        found = rec;
        return true;
      }
      pos = rec.end;
    }
    return false;
  }

  SE::SE_Result SaveLocked(const CSE_UAL_Desc8* key, const CSE_UAL_Desc8& id, const uint8_t* p, uint32_t n) {
    if (n == 0 || !p) return SE_UAL_OK;  // nothing to write
    if (n > INT32_MAX) return SE_UAL_FAIL;
    Bytes record;
    try {
      if (HasKey(key)) {
        AppendField10(record, key->Length(), ' ');
        record.insert(record.end(), key->Bytes(), key->Bytes() + key->Length());
        record.push_back(' ');
        AppendField10(record, n, ' ');
      }
      record.insert(record.end(), p, p + n);
    } catch (...) {
      return SE_UAL_NO_MEMORY;
    }
    const std::string path = PathOf(id);
    const bool existed = ISE_OSAL_File::SE_IsFileExists(path.c_str()) != 0;
    // Appended whole or not at all: a failed write leaves the records already saved as they were.
    if (!AppendWhole(path, record.data(), record.size())) return SE_UAL_FAIL;
    if (!existed && !AppendToList(id)) return SE_UAL_FAIL;
    return SE_UAL_OK;
  }

  SE::SE_Result ClearLocked(const CSE_UAL_Desc8& id) {
    RemoveFromList(id);
    return ISE_OSAL_File::SE_DeleteFile(PathOf(id).c_str());
  }
};

class CSE_UAL_DiskIndexCache final : public CSE_UAL_DiskCacheBase {
 public:
  CSE_UAL_DiskIndexCache() = default;  // made through Create only (the destructor is private)
  static CSE_UAL_DiskIndexCache* Create(const CSE_UAL_Desc8& directory, const CSE_UAL_Desc8* name) {
    if (!name) return nullptr;
    return MakeNew<CSE_UAL_DiskIndexCache>(directory, name);
  }

  SE::SE_Result SE_RefreshCacheData() override {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_UAL_FAIL;
    Bytes list;
    if (!ReadList(list)) return SE_UAL_FAIL;
    std::string all(list.begin(), list.end());
    size_t start = 0;
    for (size_t i = 0; i <= all.size(); ++i) {
      if (i < all.size() && all[i] != ',') continue;
      std::string id = all.substr(start, i - start);
      if (SE_IsValidCacheId(CSE_UAL_Desc8(id.data(), static_cast<uint32_t>(id.size())))) DeleteFiles(id);
      start = i + 1;
    }
    RewriteList("");
    return SE_UAL_OK;
  }

  SE::SE_Result SE_ReadCachedData(CSE_UAL_Desc8* key, const CSE_UAL_Desc8& id, ISE_SMData** out) override {
    if (!HasKey(key) || !out) return SE_UAL_FAIL;
    *out = nullptr;
    if (!SE_IsValidCacheId(id)) return SE_UAL_FAIL;
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_UAL_FAIL;
    const std::string idx = OffsetPath(id);
    Bytes b;
    bool damaged = false;
    SE::SE_Result r = ReadWhole(idx, b, damaged);
    if (damaged || (SE::SE_Succeeded(r) && b.empty())) {
      DeleteFiles(Text(id));
      return SE_UAL_FAIL;
    }
    if (SE::SE_Failed(r)) return r;

    // Lines are scanned while more than 32 bytes remain; the first line holding a lookup key answers, so
    // a key saved again later is never reached. After each line the key text holds the keys it lacks.
    const std::vector<std::string> lookup = SplitKeys(key->Data(), key->Length());
    std::vector<std::string> lacking;
    IndexLine line;
    bool found = false;
    size_t pos = 0;
    while (b.size() > kIndexHeader && pos < b.size() && b[pos] != 0 && ParseIndexLine(b, pos, line)) {
      found = Match(lookup, SplitKeys(reinterpret_cast<const char*>(&b[line.keyPos]), line.keyLen), lacking);
      *key = Join(lacking, false).c_str();
      if (found) break;
      pos = line.end;
    }
    if (!found) return SE_UAL_FAIL;

    Bytes block;
    if (!ReadBlock(PathOf(id), line.offset, line.length, block)) {
      DeleteFiles(Text(id));
      return SE_UAL_FAIL;
    }
    return MakeData(block.data(), block.size(), out);
  }

  SE::SE_Result SE_SaveCacheData(const CSE_UAL_Desc8* key, const CSE_UAL_Desc8& id, ISE_SMData* data,
                                 const _SSE_Time*) override {
    if (!HasKey(key) || !data || !SE_IsValidCacheId(id)) return SE_UAL_FAIL;
    const uint8_t* p = data->SE_Data();
    const uint32_t n = p ? data->SE_ActualLength() : 0;
    if (n == 0 || n > INT32_MAX) return SE_UAL_FAIL;
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_UAL_FAIL;

    const std::string dataPath = PathOf(id);
    const std::string idx = OffsetPath(id);
    // Both files are replaced whole, data first: a failure leaves the offset file naming only blocks that
    // are in the data file, so every saved record stays readable.
    Bytes block;
    bool damaged = false;
    SE::SE_Result r = ReadWhole(dataPath, block, damaged);
    if (damaged || (SE::SE_Failed(r) && r != SE_OSAL::SE_OSAL_NOT_FOUND)) return SE_UAL_FAIL;
    if (block.size() > static_cast<size_t>(INT32_MAX) || n > static_cast<uint32_t>(INT32_MAX) - block.size())
      return SE_UAL_FAIL;
    const int32_t offset = static_cast<int32_t>(block.size());
    try {
      block.insert(block.end(), p, p + n);
    } catch (...) {
      return SE_UAL_NO_MEMORY;
    }
    if (!ReplaceWith(dataPath, block.data(), block.size())) return SE_UAL_FAIL;

    // The offset file is rewritten whole with the new line at its end.
    const bool existed = ISE_OSAL_File::SE_IsFileExists(idx.c_str()) != 0;
    Bytes lines;
    r = ReadWhole(idx, lines, damaged);
    if (damaged || (SE::SE_Failed(r) && r != SE_OSAL::SE_OSAL_NOT_FOUND)) return SE_UAL_FAIL;
    try {
      AppendField10(lines, offset, ' ');
      AppendField10(lines, n, ' ');
      AppendField10(lines, key->Length(), ' ');
      lines.insert(lines.end(), key->Bytes(), key->Bytes() + key->Length());
    } catch (...) {
      return SE_UAL_NO_MEMORY;
    }
    if (!ReplaceWith(idx, lines.data(), lines.size())) return SE_UAL_FAIL;
    if (!existed && !AppendToList(id)) return SE_UAL_FAIL;
    return SE_UAL_OK;
  }

  SE::SE_Result SE_ClearCache(const CSE_UAL_Desc8&) override { return SE_UAL_OK; }
  SE::SE_Result SE_DeleteKeyValue(const CSE_UAL_Desc8*, const CSE_UAL_Desc8&) override { return SE_UAL_FAIL; }

 private:
  ~CSE_UAL_DiskIndexCache() override = default;

  std::string OffsetPath(const CSE_UAL_Desc8& id) const { return PathOf(id) + kOffsetSuffix; }

  void DeleteFiles(const std::string& id) override {
    ISE_OSAL_File::SE_DeleteFile(PathOf(id).c_str());
    ISE_OSAL_File::SE_DeleteFile((PathOf(id) + kOffsetSuffix).c_str());
  }

  // Reads length bytes at offset of the data file; false when it cannot be opened, sought or read whole.
  static bool ReadBlock(const std::string& path, int64_t offset, int64_t length, Bytes& out) {
    SE_Ref<ISE_OSAL_File> f = NewFile();
    if (!f || SE::SE_Failed(f->SE_Open(path.c_str(), ISE_OSAL_File::SE_READ | ISE_OSAL_File::SE_BINARY))) return false;
    const int32_t fileLen = f->SE_GetLength();
    if (fileLen < 0 || offset + length > fileLen) return false;
    if (SE::SE_Failed(f->SE_Seek(static_cast<int32_t>(offset), ISE_OSAL_File::SE_FILE_BEGIN))) return false;
    try {
      out.resize(static_cast<size_t>(length));
    } catch (...) {
      return false;
    }
    return ReadInto(*f, out);
  }
};

}  // namespace

ISE_UAL_Cache* ISE_UAL_Cache::SE_CreateNewCache(_CACHETYPE_E_ kind, const CSE_UAL_Desc8& directory,
                                                const CSE_UAL_Desc8* indexListName) {
  switch (kind) {
    case SE_BASIC_CACHE: return CSE_UAL_DiskBasicCache::Create(directory, indexListName);
    case SE_INDEX_CACHE: return CSE_UAL_DiskIndexCache::Create(directory, indexListName);
  }
  return nullptr;
}

}  // namespace SE_UAL
