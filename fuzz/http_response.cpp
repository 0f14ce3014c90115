// HTTP reply header lines as the HTTP client library hands them over (one call per line, line end kept,
// interim blocks included): the status code of the last block, the typed getters and look-ups by name.
// A value read by name never holds the line end; a content length saturates instead of wrapping.
//
// Input: the header text; it is cut into lines after each LF, as they arrive.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "HTTP/HttpResponse.h"

using SE_HTTP::CSE_HttpResponse;

namespace {

void CheckValue(const CSE_UAL_Desc8& v) {
  const std::string_view s(v.Data() ? v.Data() : "", v.Length());
  if (!s.empty()) FUZZ_CHECK(s.back() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  CSE_HttpResponse* response = CSE_HttpResponse::SE_Create(false);
  FUZZ_CHECK(response);
  FUZZ_CHECK(SE::SE_Succeeded(response->SE_Initialize()));
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n' && i + 1 != size) continue;
    response->SE_AddHeaderFields(data + start, static_cast<uint32_t>(i + 1 - start));
    const CSE_UAL_Desc8 line(reinterpret_cast<const char*>(data + start), static_cast<uint32_t>(i + 1 - start));
    CSE_UAL_Desc8 value;
    if (CSE_HttpResponse::LineValue(line.Bytes(), line.Length(), "Content-Length", value)) {
      CheckValue(value);
      CSE_HttpResponse::ParseLength(value.Bytes(), value.Length());
    }
    start = i + 1;
  }
  const int32_t code = response->GetHttpResponseCode();
  FUZZ_CHECK(code >= 0 && code < 1000000);
  CSE_UAL_Desc8 out;
  response->SE_HttpGetHeader(out);
  response->SE_HttpGetContentType(out);
  CheckValue(out);
  response->SE_HttpGetContentEncoding(out);
  CheckValue(out);
  response->SE_HttpGetContentLength();
  for (const char* key : {"", "Expires", "Location", "Set-Cookie", "X"}) {
    for (uint8_t fromLast : {0, 1}) {
      if (SE::SE_Succeeded(response->SE_HttpGetKeyValue(CSE_UAL_Desc8(key), out, fromLast))) CheckValue(out);
    }
  }
  response->ReleaseRef();
  return 0;
}
