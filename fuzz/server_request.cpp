// The local HTTP server's request scanner and request builder over the bytes a client sends, walked the
// way a server connection walks its receive ring. Every complete request lies within the bytes at hand and
// within the ring; a shorter piece of the same bytes never gives another verdict (a request is read once,
// when its end has arrived); a request read as whole has one way only to find its end (no blank in or
// before a header name, at most one "Content-Length", no "Transfer-Encoding"); a built request carries
// only a version the server accepts and no text that could end a line of an owner's reply.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "HttpServer/HttpRequestParse.h"
#include "HttpServer/HttpServer.h"
#include "SM/Value.h"
#include "UAL/Data.h"

using namespace SE_HttpRequestParse;

namespace {

constexpr uint32_t kRing = 4096;

std::string Text(CSE_SMPropSet* set, int32_t id, bool& present) {
  CSE_SMValue v;
  present = false;
  if (set->SE_GetProperty(id, v) < 0) return std::string();
  const CSE_UAL_Desc8* d = v;
  if (!d) return std::string();
  present = true;
  return std::string(d->Data() ? d->Data() : "", d->Length());
}

void CheckRequest(CSE_SMPropSet* set, uint32_t bodyLength, bool closeAfter) {
  bool present = false;
  const std::string version = Text(set, SE_HTTP_REQ_VERSION, present);
  FUZZ_CHECK(present && (version == "HTTP/1.0" || version == "HTTP/1.1"));
  if (version == "HTTP/1.1") FUZZ_CHECK(!closeAfter);
  for (int32_t id : {SE_HTTP_REQ_METHOD, SE_HTTP_REQ_OWNER, SE_HTTP_REQ_OBJECT_PATH}) {
    const std::string t = Text(set, id, present);
    FUZZ_CHECK(present);
    FUZZ_CHECK(t.find_first_of(std::string("\r\n \0", 4)) == std::string::npos);
  }
  FUZZ_CHECK(!Text(set, SE_HTTP_REQ_OWNER, present).empty());
  FUZZ_CHECK(Text(set, SE_HTTP_REQ_OWNER, present).find('/') == std::string::npos);
  const std::string range = Text(set, SE_HTTP_REQ_RANGE, present);
  if (present) FUZZ_CHECK(range.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
  CSE_SMValue body;
  if (bodyLength == 0) {
    FUZZ_CHECK(set->SE_GetProperty(SE_HTTP_REQ_BODY, body) < 0);
  } else {
    FUZZ_CHECK(set->SE_GetProperty(SE_HTTP_REQ_BODY, body) >= 0);
    ISE_SMData* data = body.GetData();
    FUZZ_CHECK(data && data->SE_ActualLength() == bodyLength);
  }
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The header lines of a block read as whole frame its body one way only.
void CheckFraming(std::string_view header) {
  size_t lengths = 0;
  size_t pos = header.find("\r\n");
  while (pos != std::string_view::npos) {
    pos += 2;
    const size_t end = header.find("\r\n", pos);
    const std::string_view line =
        header.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = line.substr(0, colon);
      FUZZ_CHECK(name.find_first_of(" \t") == std::string_view::npos);
      FUZZ_CHECK(!SameNoCase(name, "Transfer-Encoding"));
      lengths += SameNoCase(name, "Content-Length");
    }
    pos = end;
  }
  FUZZ_CHECK(lengths <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4 * kRing) return 0;
  const uint32_t n = static_cast<uint32_t>(size);
  uint32_t pos = 0;
  while (pos < n) {
    const uint8_t* at = data + pos;
    const uint32_t left = n - pos;
    const SScan scan = SE_ScanRequest(at, left, kRing);
    // A piece of the same bytes either needs more or says the same.
    const SScan half = SE_ScanRequest(at, left / 2, kRing);
    if (half.result != EScan::SE_SCAN_NEED_MORE) {
      FUZZ_CHECK(half.result == scan.result);
      if (scan.result == EScan::SE_SCAN_COMPLETE) FUZZ_CHECK(half.total == scan.total);
    }
    if (scan.result != EScan::SE_SCAN_COMPLETE) break;
    FUZZ_CHECK(scan.total <= left && scan.total <= kRing);
    FUZZ_CHECK(static_cast<uint64_t>(scan.headerLength) + 4 + scan.bodyLength == scan.total);
    FUZZ_CHECK(memcmp(at + scan.headerLength, "\r\n\r\n", 4) == 0);
    if (scan.total > 1) FUZZ_CHECK(SE_ScanRequest(at, scan.total - 1, kRing).result == EScan::SE_SCAN_NEED_MORE);
    const std::string_view header(reinterpret_cast<const char*>(at), scan.headerLength);
    FUZZ_CHECK(header.find("\r\n\r\n") == std::string_view::npos);
    CheckFraming(header);

    bool closeAfter = false;
    CSE_SMPropSet* request =
        SE_BuildRequest(at, scan.headerLength, at + scan.headerLength + 4, scan.bodyLength, "127.0.0.1", &closeAfter);
    if (request) {
      CheckRequest(request, scan.bodyLength, closeAfter);
      request->ReleaseRef();
    }
    pos += scan.total;
    if (closeAfter) break;
  }
  return 0;
}
