// The HTTP response cache: bodies of cacheable GET responses kept in files of one directory and served
// again until they expire.
//
// An entry (CSE_CacheItem) is identified by two 32-bit hashes of its URL text; its file is named by the
// two hashes as ten decimal digits each, a ".", and the URL's extension when that is 1-8 letters or
// digits (else "cache"), so no text from outside ever becomes a path. The file holds the body exactly as
// received; the metadata (content type, encoding, expiry, size) lives only in memory, so every run starts
// with an empty cache.
//
// The manager (CSE_CacheManager) keeps a map from hash pair to entry and a use-ordered list (least
// recently used first) under one lock, shared by all connections. Admission evicts least recently used
// entries until the new total fits the bound. Look-ups hand out a copy of the entry's metadata taken under
// the lock, so another connection may evict the entry meanwhile without harm.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "OSAL/Lock.h"
#include "OSAL/Sys.h"
#include "UAL/Desc.h"

namespace SE_HTTP {

class CSE_CacheItem {
 public:
  // The two hashes of key: both start at 5381 and run over the key's bytes up to its end or first zero
  // byte, modulo 2^32: h1 = h1 * 33 + byte, h2 = h2 * 65599 + byte.
  static void Hashes(const CSE_UAL_Desc8& key, uint32_t& h1, uint32_t& h2);
  // The file extension of key: the text after its last "." (dots from the second character on) when that
  // is 1-8 ASCII letters or digits; "cache" otherwise.
  static CSE_UAL_Desc8 Extension(const CSE_UAL_Desc8& key);

  // Hashes and extension of key; SE_HTTP_FAIL for an empty key.
  SE::SE_Result Init(const CSE_UAL_Desc8& key);
  // Stores the fields and drops any body bytes held.
  void SetContentFields(const CSE_UAL_Desc8& contentType, const CSE_UAL_Desc8& contentEncoding,
                        const _SSE_Time& expiry, uint32_t size);
  // Appends body bytes; the size follows the bytes held when more arrive than were declared. The first
  // append reserves the declared size. False when memory is short.
  bool AppendData(const uint8_t* data, uint32_t len);
  // The file name "%010u%010u.<extension>"; false without an extension.
  bool GetCachedFilePath(CSE_UAL_Desc8& name) const;
  // Keeps path, replaces any file there with the bytes held and frees them. SE_HTTP_FAIL when an existing
  // file cannot be deleted or the new one cannot be written (the entry stays usable either way).
  SE::SE_Result SaveAs(const CSE_UAL_Desc8& path);
  // Order by first hash, then second hash.
  static int CompareIdentifiers(const CSE_CacheItem& a, const CSE_CacheItem& b);

  uint32_t Hash1() const { return m_hash1; }
  uint32_t Hash2() const { return m_hash2; }
  const CSE_UAL_Desc8& ContentType() const { return m_contentType; }
  const CSE_UAL_Desc8& ContentEncoding() const { return m_contentEncoding; }
  const _SSE_Time& Expiry() const { return m_expiry; }
  uint32_t Size() const { return m_size; }
  uint32_t HeldBytes() const { return static_cast<uint32_t>(m_body.size()); }
  const CSE_UAL_Desc8& FilePath() const { return m_filePath; }
  const CSE_UAL_Desc8& FileExtension() const { return m_extension; }

 private:
  uint32_t m_hash1 = 0;
  uint32_t m_hash2 = 0;
  CSE_UAL_Desc8 m_contentType{""};
  CSE_UAL_Desc8 m_contentEncoding{""};
  _SSE_Time m_expiry{};
  std::vector<uint8_t> m_body;
  bool m_reserved = false;
  uint32_t m_size = 0;
  CSE_UAL_Desc8 m_filePath{""};
  CSE_UAL_Desc8 m_extension{""};
};

class CSE_CacheManager {
 public:
  CSE_CacheManager(const CSE_UAL_Desc8& directory, uint32_t bound);
  ~CSE_CacheManager();
  CSE_CacheManager(const CSE_CacheManager&) = delete;
  CSE_CacheManager& operator=(const CSE_CacheManager&) = delete;

  SE::SE_Result Init();

  // On a hit copies the entry's metadata (no body) into copy, moves the entry to the most recently used
  // end and returns true. False for an empty key or a miss.
  bool GetCachedItem(const CSE_UAL_Desc8& key, CSE_CacheItem& copy);
  // Admission: evicts least recently used entries while the total would pass the bound, names the file,
  // enters the item and writes its file. SE_HTTP_OK with the item taken over (item is then empty);
  // SE_HTTP_FAIL with the item left to the caller when an eviction fails. path (may be null) receives the
  // file path of the admitted item.
  SE::SE_Result AddCacheItem(std::unique_ptr<CSE_CacheItem>& item, CSE_UAL_Desc8* path = nullptr);
  // Removes the entry with these hashes and deletes its file. SE_HTTP_OK when it was removed (also when
  // it was no longer there); SE_HTTP_FAIL when its file could not be deleted (the entry is dropped anyway).
  SE::SE_Result RemoveCacheItem(uint32_t hash1, uint32_t hash2);

  // For tests and diagnostics.
  uint32_t TotalSize();
  size_t Count();
  const CSE_UAL_Desc8& Directory() const { return m_directory; }

 private:
  using Key = std::pair<uint32_t, uint32_t>;
  using UseList = std::list<std::unique_ptr<CSE_CacheItem>>;
  SE::SE_Result DoRemoveCacheItem(UseList::iterator it);

  std::map<Key, UseList::iterator> m_index;
  UseList m_useOrder;  // least recently used first
  CSE_UAL_Desc8 m_directory;
  uint32_t m_total = 0;
  uint32_t m_bound;
  SE_OSAL::SE_Mutex m_lock;
};

}  // namespace SE_HTTP
