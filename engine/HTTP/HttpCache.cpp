/*
 * Keeps HTTP response bodies as files in one directory, bounded by total size, with an in-memory
 * index that starts empty. An item takes its identity from two hashes of its key, collects the
 * body in memory piece by piece, then writes it to disk when the manager admits it. The manager
 * holds items in a list ordered from least to most recently used, and its index maps each hash
 * pair to a list position. List, index and running total change together under one lock, and
 * admission evicts from the front of the list.
 */
#include "HTTP/HttpCache.h"

#include <cstdio>
#include <new>

#include "HTTP/HTTPResults.h"
#include "OSAL/File.h"
#include "OSAL/Lock.h"
#include "OSAL/OSALResults.h"

namespace SE_HTTP {
namespace {

bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Deletes path; a file that is not there counts as deleted.
bool DeleteFile(const CSE_UAL_Desc8& path) {
  if (path.Length() == 0) return true;
  SE::SE_Result rc = SE_OSAL::ISE_OSAL_File::SE_DeleteFile(path.Data());
  return rc == SE_OSAL::SE_OSAL_OK || rc == SE_OSAL::SE_OSAL_NOT_FOUND;
}

}  // namespace

// ---- CSE_CacheItem ----------------------------------------------------------------------------------

void CSE_CacheItem::Hashes(const CSE_UAL_Desc8& key, uint32_t& h1, uint32_t& h2) {
  // Arithmetic wraps modulo 2^32 and stops at a zero byte. For the key "a" (97): h1 = 5381 * 33 +
  // 97 = 177670 and h2 = 5381 * 65599 + 97 = 352988316. The pair is the entry's whole identity, so
  // keys that agree in both hashes share one entry.
  h1 = 5381;
  h2 = 5381;
  const uint8_t* b = key.Bytes();
  for (uint32_t i = 0; b && i < key.Length() && b[i] != 0; ++i) {
    h1 = h1 * 33u + b[i];
    h2 = h2 * 65599u + b[i];
  }
}

CSE_UAL_Desc8 CSE_CacheItem::Extension(const CSE_UAL_Desc8& key) {
  const uint8_t* b = key.Bytes();
  uint32_t n = key.Length();
  uint32_t dot = 0;
  // Starts at 1 so that 0 can mean "no dot"; the last dot wins.
  for (uint32_t i = 1; b && i < n; ++i)
    if (b[i] == '.') dot = i;
  if (dot != 0) {
    uint32_t len = n - dot - 1;
    // The text goes into a file name, so only 1 to 8 letters or digits pass: "logo.png" gives
    // "png", while "a.png?x=1" falls back to "cache" because of the "?".
    bool ok = len >= 1 && len <= 8;
    for (uint32_t i = dot + 1; ok && i < n; ++i) ok = IsAlnum(b[i]);
    if (ok) {
      CSE_UAL_Desc8 ext("");
      ext.Append(b + dot + 1, len);
      return ext;
    }
  }
  return CSE_UAL_Desc8("cache");
}

SE::SE_Result CSE_CacheItem::Init(const CSE_UAL_Desc8& key) {
  if (key.Length() == 0) return SE_HTTP_FAIL;
  Hashes(key, m_hash1, m_hash2);
  m_extension = Extension(key);
  return SE_HTTP_OK;
}

void CSE_CacheItem::SetContentFields(const CSE_UAL_Desc8& contentType, const CSE_UAL_Desc8& contentEncoding,
                                     const _SSE_Time& expiry, uint32_t size) {
  m_contentType = contentType;
  m_contentEncoding = contentEncoding;
  m_expiry = expiry;
  // The expected size; AppendData reserves this much and raises it if the body turns out longer.
  m_size = size;
  m_body.clear();
  m_body.shrink_to_fit();
  m_reserved = false;
}

bool CSE_CacheItem::AppendData(const uint8_t* data, uint32_t len) {
  if (!data || len == 0) return true;
  try {
    if (!m_reserved) {
      // Reserved once, inside the try, because a large expected size can itself exhaust memory.
      m_body.reserve(m_size);
      m_reserved = true;
    }
    m_body.insert(m_body.end(), data, data + len);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Never lowered: with 100 expected, pieces of 60 and 70 bytes give 130, but a 60-byte body still
  // counts as 100.
  if (m_body.size() > m_size) m_size = static_cast<uint32_t>(m_body.size());
  return true;
}

bool CSE_CacheItem::GetCachedFilePath(CSE_UAL_Desc8& name) const {
  if (m_extension.Length() == 0) return false;
  char digits[32];
  // Zero-padding to ten digits, the longest a 32-bit value needs, keeps the two hashes apart: key
  // "a" gives "00001776700352988316.cache".
  std::snprintf(digits, sizeof digits, "%010u%010u.", m_hash1, m_hash2);
  name = CSE_UAL_Desc8(digits);
  name += m_extension;
  return true;
}

SE::SE_Result CSE_CacheItem::SaveAs(const CSE_UAL_Desc8& path) {
  m_filePath = path;
  SE::SE_Result result = SE_HTTP_FAIL;
  // Replaced whole: a failed write keeps the entry saved before, if any.
  if (path.Length() > 0 && m_body.size() <= 0xffffffffu &&
      SE_OSAL::ISE_OSAL_File::SE_ReplaceFile(path.Data(), m_body.data(), static_cast<uint32_t>(m_body.size())) ==
          SE_OSAL::SE_OSAL_OK)
    result = SE_HTTP_OK;
  // The memory is released whether or not the write succeeded; m_size stays, since the total is
  // kept from it.
  m_body.clear();
  m_body.shrink_to_fit();
  return result;
}

int CSE_CacheItem::CompareIdentifiers(const CSE_CacheItem& a, const CSE_CacheItem& b) {
  if (a.m_hash1 != b.m_hash1) return a.m_hash1 < b.m_hash1 ? -1 : 1;
  if (a.m_hash2 != b.m_hash2) return a.m_hash2 < b.m_hash2 ? -1 : 1;
  return 0;
}

// ---- CSE_CacheManager -------------------------------------------------------------------------------

CSE_CacheManager::CSE_CacheManager(const CSE_UAL_Desc8& directory, uint32_t bound)
    : m_directory(directory), m_bound(bound) {}

// The files stay: the next run starts empty but does not clean up after this one.
CSE_CacheManager::~CSE_CacheManager() = default;

SE::SE_Result CSE_CacheManager::Init() { return SE_HTTP_OK; }

bool CSE_CacheManager::GetCachedItem(const CSE_UAL_Desc8& key, CSE_CacheItem& copy) {
  if (key.Length() == 0) return false;
  uint32_t h1, h2;
  CSE_CacheItem::Hashes(key, h1, h2);
  SE_OSAL::SE_LockGuard g(m_lock);
  auto it = m_index.find(Key(h1, h2));
  if (it == m_index.end()) return false;
  // Moves the entry to the most recently used end; splice keeps the iterator stored in the index
  // valid.
  m_useOrder.splice(m_useOrder.end(), m_useOrder, it->second);
  copy = **it->second;
  return true;
}

// The caller holds m_lock. The item is moved out first because its hashes, size and path are still
// needed while its index and list entries go.
SE::SE_Result CSE_CacheManager::DoRemoveCacheItem(UseList::iterator it) {
  std::unique_ptr<CSE_CacheItem> item = std::move(*it);
  m_index.erase(Key(item->Hash1(), item->Hash2()));
  m_useOrder.erase(it);
  m_total -= item->Size() <= m_total ? item->Size() : m_total;
  // An entry whose file cannot be deleted is dropped all the same: keeping it would shrink the cache for
  // good. The file is left behind.
  return DeleteFile(item->FilePath()) ? SE_HTTP_OK : SE_HTTP_FAIL;
}

SE::SE_Result CSE_CacheManager::AddCacheItem(std::unique_ptr<CSE_CacheItem>& item, CSE_UAL_Desc8* pathOut) {
  if (!item) return SE_HTTP_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock);
  // A second response for the same URL replaces the first.
  auto same = m_index.find(Key(item->Hash1(), item->Hash2()));
  if (same != m_index.end() && DoRemoveCacheItem(same->second) != SE_HTTP_OK) return SE_HTTP_FAIL;
  // Summed in 64 bits so it cannot wrap. With bound 1000, total 900 and a new item of 300,
  // evicting an oldest entry of 250 leaves 650 + 300 = 950, which fits.
  while (static_cast<uint64_t>(m_total) + item->Size() > m_bound && !m_useOrder.empty())
    if (DoRemoveCacheItem(m_useOrder.begin()) != SE_HTTP_OK) return SE_HTTP_FAIL;
  CSE_UAL_Desc8 name;
  if (!item->GetCachedFilePath(name)) return SE_HTTP_FAIL;
  CSE_UAL_Desc8 path(m_directory);
  path += "/";
  path += name;
  try {
    m_useOrder.push_back(std::move(item));  // on failure item is left as it was
  } catch (const std::bad_alloc&) {
    return SE_HTTP_FAIL;
  }
  auto last = std::prev(m_useOrder.end());
  try {
    m_index[Key((*last)->Hash1(), (*last)->Hash2())] = last;
  } catch (const std::bad_alloc&) {
    // Undoes the list insertion and hands the item back, so list and index never disagree.
    item = std::move(*last);
    m_useOrder.erase(last);
    return SE_HTTP_FAIL;
  }
  CSE_CacheItem& admitted = *m_useOrder.back();
  // A file that cannot be written leaves the entry admitted and counted; a later hit names a missing or
  // short file, which the listener finds when it reads it.
  admitted.SaveAs(path);
  // Added only now, once the entry is in both list and index; DoRemoveCacheItem later subtracts
  // the same size.
  m_total += admitted.Size();
  if (pathOut) *pathOut = path;
  return SE_HTTP_OK;
}

SE::SE_Result CSE_CacheManager::RemoveCacheItem(uint32_t hash1, uint32_t hash2) {
  SE_OSAL::SE_LockGuard g(m_lock);
  auto it = m_index.find(Key(hash1, hash2));
  // An unknown pair counts as already removed.
  if (it == m_index.end()) return SE_HTTP_OK;
  return DoRemoveCacheItem(it->second);
}

uint32_t CSE_CacheManager::TotalSize() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_total;
}

size_t CSE_CacheManager::Count() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_useOrder.size();
}

}  // namespace SE_HTTP
