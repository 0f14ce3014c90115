// The disk caches' readers over files whose bytes are the fuzzer's: the record file of the basic kind,
// the offset and data files of the index kind, and the index list (cache ids, purged by date). Files can
// be damaged by a crash or written by another build, so every length in them is outside input. A block
// that is handed out must be bytes of the file it came from; nothing may read outside a file.
//
// Input: byte 0 picks the kind (bit 0), the key text (bits 1-2) and the operation (bits 3-4); then two
// fields, each after a 16-bit little-endian length, and the rest:
//   basic: the record file, the index list; the rest unused;
//   index: the offset file, the index list; the rest is the data file.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "UAL/Data.h"
#include "UAL/DiskCache.h"

using SE_UAL::ISE_UAL_Cache;

namespace {

constexpr const char* kId = "c1";
constexpr const char* kList = "ids.lst";

bool Contains(const std::string& file, const uint8_t* p, size_t n) {
  if (n == 0) return true;
  return std::string_view(file).find(std::string_view(reinterpret_cast<const char*>(p), n)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > (1 << 18)) return 0;
  const uint8_t mode = data[0];
  size_t at = 1;
  auto field = [&](std::string& out) {
    if (size - at < 2) return;
    size_t n = data[at] | (data[at + 1] << 8);
    at += 2;
    if (n > size - at) n = size - at;
    out.assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
  };
  std::string first, list;
  field(first);
  field(list);
  const std::string rest(reinterpret_cast<const char*>(data + at), size - at);

  const bool index = mode & 1;
  const std::string dir = SE_Fuzz::WorkDir() + "/cache";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directory(dir, ec);
  const std::string path = dir + "/" + kId;
  FUZZ_CHECK(SE_Fuzz::WriteFile(dir + "/" + kList, list.data(), list.size()));
  if (index) {
    FUZZ_CHECK(SE_Fuzz::WriteFile(path + ".idx", first.data(), first.size()));
    FUZZ_CHECK(SE_Fuzz::WriteFile(path, rest.data(), rest.size()));
  } else {
    FUZZ_CHECK(SE_Fuzz::WriteFile(path, first.data(), first.size()));
  }
  const std::string& file = index ? rest : first;

  const CSE_UAL_Desc8 listName(kList);
  ISE_UAL_Cache* cache = ISE_UAL_Cache::SE_CreateNewCache(
      index ? ISE_UAL_Cache::SE_INDEX_CACHE : ISE_UAL_Cache::SE_BASIC_CACHE, CSE_UAL_Desc8(dir.c_str()), &listName);
  FUZZ_CHECK(cache);
  static const char* const kKeys[] = {"a", "b+c", "key", nullptr};
  const char* keyText = kKeys[(mode >> 1) & 3];
  CSE_UAL_Desc8 key(keyText ? keyText : "");
  const CSE_UAL_Desc8 id(kId);

  switch ((mode >> 3) & 3) {
    case 0: {
      ISE_SMData* out = nullptr;
      if (SE::SE_Succeeded(cache->SE_ReadCachedData(keyText ? &key : nullptr, id, &out)) && out) {
        FUZZ_CHECK(Contains(file, out->SE_Data(), out->SE_ActualLength()));
        out->ReleaseRef();
      }
      break;
    }
    case 1:
      cache->SE_DeleteKeyValue(keyText ? &key : nullptr, id);
      break;
    case 2: {
      _SSE_Time now;
      now.year = 2020;
      now.month = 6;
      now.day = 15;
      now.hour = 12;
      cache->SE_PurgeCacheData(now);
      cache->SE_RefreshCacheData();
      break;
    }
    default: {
      // A block saved after whatever the files held, then read back by its own key.
      ISE_SMData* block = nullptr;
      if (SE::SE_Succeeded(ISE_SMData::SE_SMNewData(&block)) && block) {
        block->SE_SetData(reinterpret_cast<const uint8_t*>("fresh block"), 11);
        const CSE_UAL_Desc8 own("own");
        if (SE::SE_Succeeded(cache->SE_SaveCacheData(&own, id, block, nullptr))) {
          CSE_UAL_Desc8 lookup("own");
          ISE_SMData* out = nullptr;
          if (SE::SE_Succeeded(cache->SE_ReadCachedData(&lookup, id, &out)) && out) out->ReleaseRef();
        }
        block->ReleaseRef();
      }
      break;
    }
  }
  cache->ReleaseRef();
  return 0;
}
