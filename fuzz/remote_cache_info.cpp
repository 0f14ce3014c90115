// Fuzz target: the reader of the remote cache's info list file. The records read must pack back to the
// bytes they came from, and a cache manager must load the same input as its info list file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RCIL/RemoteCacheManager.h"

namespace {

using SE_RCIL::CSE_RemoteCacheManager;

const std::string& Scratch() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "remote-cache-info-fuzz-XXXXXX").string();
    const char* made = mkdtemp(tmpl.data());
    return std::string(made ? made : "");
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<CSE_RemoteCacheManager::_CACHE_INFO_X> entries;
  const bool whole = CSE_RemoteCacheManager::ParseInfoList(data, size, entries);
  const std::vector<uint8_t> packed = CSE_RemoteCacheManager::PackInfoList(entries);
  // The whole records read are a prefix of the input, byte for byte.
  if (packed.size() > size || (!packed.empty() && std::memcmp(packed.data(), data, packed.size()) != 0)) abort();
  if (whole && packed.size() != size) abort();

  if (Scratch().empty() || size > (1u << 16)) return 0;
  const std::string info = Scratch() + "/" + CSE_RemoteCacheManager::kInfoListFileName;
  if (FILE* f = std::fopen(info.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CSE_RemoteCacheManager* m = CSE_RemoteCacheManager::GetInstance(CSE_UAL_Desc8(Scratch().c_str()));
  if (size == 0) {
    if (m) abort();  // a zero-byte info list is refused
  } else {
    if (!m || m->GetEntries().size() != entries.size()) abort();
    m->ReleaseRef();
  }
  std::error_code ec;
  std::filesystem::remove(info, ec);
  return 0;
}
