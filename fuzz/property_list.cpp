// Property lists of the bundle (the layout lists "Size" and "Size_iPad", "Info"): our JSON reader. A list
// that reads is written and read again: the second tree must equal the first.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/ui/Results.h"
#include "platform/ui/Value.h"

using namespace PL;

namespace {
// Reads every value the way the layout code does.
void Walk(const Value& v, size_t depth) {
  FUZZ_CHECK(depth <= kMaxDepth + 1);
  (void)v.AsReal();
  (void)v.AsInt32();
  (void)v.AsBool();
  (void)v.AsString();
  for (const Value& item : v.Items()) Walk(item, depth + 1);
  for (const auto& [key, member] : v.Members()) {
    FUZZ_CHECK(v.Find(key) == &member);
    Walk(member, depth + 1);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Value v;
  const int32_t r = ReadPropertyList(text, &v);
  FUZZ_CHECK(r == kOK || r == kErrMalformed || r == kErrTooDeep);
  if (r != kOK) {
    FUZZ_CHECK(v.IsNull());
    return 0;
  }
  FUZZ_CHECK(v.IsArray() || v.IsDict());
  Walk(v, 0);
  const std::string written = WritePropertyList(v);
  Value back;
  FUZZ_CHECK(ReadPropertyList(written, &back) == kOK);
  FUZZ_CHECK(back == v);
  return 0;
}
