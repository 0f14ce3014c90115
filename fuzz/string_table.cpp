// The string table "Localizable.strings": a table that reads has keys without blanks or control
// characters and texts that hold no control character but a line break or a tab.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/ui/Results.h"
#include "platform/ui/StringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> entries{{"untouched", "yes"}};
  const int32_t r = PL::ReadStringTable(text, &entries);
  FUZZ_CHECK(r == PL::kOK || r == PL::kErrMalformed);
  if (r != PL::kOK) {
    FUZZ_CHECK(entries.size() == 1 && entries.count("untouched") == 1);
    return 0;
  }
  for (const auto& [key, value] : entries) {
    FUZZ_CHECK(!key.empty());
    for (unsigned char c : key) FUZZ_CHECK(c > 0x20 && c != 0x7f);
    FUZZ_CHECK(text.find(key) != std::string_view::npos);
    for (unsigned char c : value) FUZZ_CHECK(c >= 0x20 || c == '\n' || c == '\t');
  }
  return 0;
}
