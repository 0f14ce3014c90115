// URL templates and URL splitting of the configuration service: templates come from the downloaded
// configuration document and URLs from it and from redirect replies. A formatted template holds no brace;
// a split URL gives back its text around the "/" it was split at.
//
// Input: byte 0 bit 0 asks the split to format first; the rest is the URL or template.
#include <cstdint>
#include <string>
#include <string_view>

#include "Config/ConfigURL.h"
#include "FuzzSupport.h"

namespace {

std::string Str(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const uint8_t convert = data[0] & 1;
  const CSE_UAL_Desc8 in(reinterpret_cast<const char*>(data + 1), static_cast<uint32_t>(size - 1));

  CSE_UAL_Desc8 formatted("unset");
  if (SE::SE_Succeeded(CSE_ConfigURL::FormatURL(in, formatted))) {
    const std::string f = Str(formatted);
    FUZZ_CHECK(f.find_first_of("{}") == std::string::npos);
    FUZZ_CHECK(f.size() <= in.Length() * 2 + 2);
  } else {
    FUZZ_CHECK(Str(formatted) == "unset");
  }

  CSE_UAL_Desc8 host("unset-host"), path("unset-path");
  if (SE::SE_Succeeded(CSE_ConfigURL::SplitURL(in, host, path, convert))) {
    const std::string source = convert ? Str(formatted) : Str(in);
    const std::string h = Str(host), p = Str(path);
    if (p != "unset-path" && (!p.empty() || source.size() > h.size())) {
      // Split at a "/": the two halves are the text around it.
      FUZZ_CHECK(h + "/" + p == source || h + p == source);
    } else {
      // No "/" to split at: the host is the text, less one trailing "/".
      FUZZ_CHECK(source.compare(0, h.size(), h) == 0);
    }
  }
  return 0;
}
