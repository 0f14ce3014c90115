// Media paths the device asks the local server for, as the media reader takes them: any bytes give either
// an item or nothing, a length of 0 for nothing, and a read that copies nothing past the caller's buffer.
// The controller has no library here, so every path ends as unknown after parsing.
#include <cstdint>
#include <string_view>

#include "C2P2/C2P2Results.h"
#include "FuzzSupport.h"
#include "ViVavid/C2P2FileReader.h"
#include "ViVavid/CopyToPlayToController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CopyToPlayToController* controller = PL::Make<CopyToPlayToController>(nullptr, nullptr, nullptr).Detach();
  static SE_Ref<SE_C2P2::ISE_C2P2FileReader> reader = CUIC2P2FileReader::Make(controller);
  auto* r = dynamic_cast<CUIC2P2FileReader*>(reader.Get());
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  bool thumbnail = true;
  FUZZ_CHECK(!r->mediaAssetForURL(path, &thumbnail));
  FUZZ_CHECK(!thumbnail);
  const CSE_UAL_Desc8 name(data, static_cast<uint32_t>(size));
  FUZZ_CHECK(r->SE_GetFileLength(name) == 0);
  uint8_t buffer[16];
  uint64_t length = sizeof buffer;
  FUZZ_CHECK(r->SE_ReadFileData(name, 0, length, buffer) == SE_C2P2::SE_C2P2_BAD_ARG);
  FUZZ_CHECK(length == 0);
  return 0;
}
