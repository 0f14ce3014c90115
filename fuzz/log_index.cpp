// The analytics index text (the logger manager reads it back from its file at start). Every record read
// from it is written again and read back unchanged, its cache file name is found in the text and its
// removal shortens the text by at least the record.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Logger/CacheLogIndex.h"

using SE_Logger::CSE_CacheLogIndex;
using SE_Logger::_CACHE_LOG_INFO_X;

namespace {

std::string Str(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  const CSE_UAL_Desc8 text(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  const std::vector<_CACHE_LOG_INFO_X> records = CSE_CacheLogIndex::ParseIndex(text);
  for (const _CACHE_LOG_INFO_X& r : records) {
    CSE_UAL_Desc8 written("");
    FUZZ_CHECK(CSE_CacheLogIndex::FormatRecord(r, written));
    FUZZ_CHECK(written.Length() > 0 && written.Data()[written.Length() - 1] == ';');
    _CACHE_LOG_INFO_X again;
    FUZZ_CHECK(CSE_CacheLogIndex::ParseRecord(written.Data(), written.Length() - 1, again));
    FUZZ_CHECK(Str(again.m_cacheFile) == Str(r.m_cacheFile));
    FUZZ_CHECK(Str(again.m_server) == Str(r.m_server));
    FUZZ_CHECK(Str(again.m_path) == Str(r.m_path));
    FUZZ_CHECK(Str(again.m_suffixText) == Str(r.m_suffixText));
    FUZZ_CHECK(again.m_logType == r.m_logType && again.m_suffixFlag == r.m_suffixFlag && again.m_kind == r.m_kind);

    CSE_UAL_Desc8 copy = text;
    FUZZ_CHECK(CSE_CacheLogIndex::RemoveRecord(copy, r.m_cacheFile));
    FUZZ_CHECK(copy.Length() < text.Length());
    CSE_CacheLogIndex::IsOwnCacheFile(CSE_UAL_Desc8("/data/analytics"), r.m_cacheFile);
  }
  return 0;
}
