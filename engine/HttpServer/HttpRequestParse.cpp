#include "HttpServer/HttpRequestParse.h"

#include <string.h>

#include <string_view>

#include "HttpServer/HttpServer.h"
#include "SM/Value.h"
#include "UAL/Data.h"

namespace SE_HttpRequestParse {
namespace {

constexpr std::string_view kContentLength = "Content-Length";
constexpr std::string_view kTransferEncoding = "Transfer-Encoding";
constexpr std::string_view kChunked = "chunked";
constexpr std::string_view kRange = "Range";
constexpr std::string_view kConnection = "Connection";
constexpr std::string_view kKeepAlive = "keep-alive";
constexpr std::string_view kHttp10 = "HTTP/1.0";
constexpr std::string_view kHttp11 = "HTTP/1.1";

// True when the byte at i of [0, n) is a CR not followed by LF or an LF not preceded by CR. A CR that is
// the last byte stands alone only when the text is complete; otherwise its LF may still come.
bool BareLineEndAt(const uint8_t* bytes, uint32_t i, uint32_t n, bool complete) {
  if (bytes[i] == '\n') return i == 0 || bytes[i - 1] != '\r';
  if (bytes[i] != '\r') return false;
  return i + 1 < n ? bytes[i + 1] != '\n' : complete;
}

// Position of the first "\r\n\r\n" in bytes [0, n), or n when there is none. bareLineEnd is set when a
// bare CR or LF comes before it (the search stops there).
uint32_t FindBlockEnd(const uint8_t* bytes, uint32_t n, bool& bareLineEnd) {
  bareLineEnd = false;
  for (uint32_t i = 0; i < n; ++i) {
    if (BareLineEndAt(bytes, i, n, false)) {
      bareLineEnd = true;
      return n;
    }
    if (i + 4 <= n && memcmp(bytes + i, "\r\n\r\n", 4) == 0) return i;
  }
  return n;
}

// True when a CR or LF of a complete text is not part of a "\r\n" pair.
bool HasBareLineEnd(const uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (BareLineEndAt(bytes, i, n, true)) return true;
  return false;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Header names and tokens compare without regard to letter case.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Calls fn(line) for each header line after the request line; stops early when fn returns false.
template <class Fn>
bool ForEachHeaderLine(std::string_view block, Fn fn) {
  size_t eol = block.find("\r\n");
  if (eol == std::string_view::npos) return true;  // the request line alone
  size_t pos = eol + 2;
  while (pos <= block.size()) {
    size_t end = block.find("\r\n", pos);
    if (end == std::string_view::npos) end = block.size();
    if (!fn(block.substr(pos, end - pos))) return false;
    pos = end + 2;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view v) {
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  return v;
}

// The last coding of a "Transfer-Encoding" value (codings separated by commas, each with blanks around it
// and its parameters after a ";"); empty when the list ends without one.
std::string_view LastCoding(std::string_view v) {
  const size_t comma = v.rfind(',');
  if (comma != std::string_view::npos) v = v.substr(comma + 1);
  const size_t semicolon = v.find(';');
  if (semicolon != std::string_view::npos) v = v.substr(0, semicolon);
  return TrimBlanks(v);
}

// True when the request line of a header block names version 1.0 (its last word; a request line whose
// version is neither this nor 1.1 is refused when the request is built).
bool IsHttp10(std::string_view block) {
  const std::string_view line = block.substr(0, block.find("\r\n"));
  return line.size() > kHttp10.size() && line.substr(line.size() - kHttp10.size()) == kHttp10 &&
         line[line.size() - kHttp10.size() - 1] == ' ';
}

// The body length of a "Content-Length" value: digits only, blanks around them allowed. false when
// malformed or beyond 32 bits.
bool ParseLength(std::string_view v, uint64_t& out) {
  size_t i = 0;
  while (i < v.size() && IsBlank(v[i])) ++i;
  size_t start = i;
  uint64_t n = 0;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
    n = n * 10 + static_cast<uint64_t>(v[i] - '0');
    if (n > 0xFFFFFFFFull) return false;
    ++i;
  }
  if (i == start) return false;
  while (i < v.size() && IsBlank(v[i])) ++i;
  if (i != v.size()) return false;
  out = n;
  return true;
}

bool SetText(CSE_SMPropSet* set, int32_t id, std::string_view text) {
  CSE_UAL_Desc8 d(text.data(), static_cast<uint32_t>(text.size()));
  if (!text.empty() && !d.Data()) return false;
  return set->SE_SetProperty(id, CSE_SMValue(d)) >= 0;
}

// The request line: method, owner name, object path and version into set; false when it cannot be read.
// badVersion is set when the line was read but its version is neither "HTTP/1.0" nor "HTTP/1.1"; http10
// when it is "HTTP/1.0".
bool ExtractBasicHeader(std::string_view line, CSE_SMPropSet* set, bool& badVersion, bool& http10) {
  size_t slash = line.find('/');
  if (slash == std::string_view::npos) return false;
  // The method: the text before the first "/" up to its first space.
  std::string_view before = line.substr(0, slash);
  size_t space = before.find(' ');
  if (space == std::string_view::npos || space == 0) return false;
  std::string_view method = before.substr(0, space);
  std::string_view rest = line.substr(slash + 1);
  // An empty segment (two slashes in a row, an empty owner name) makes the line unusable.
  if (rest.find("//") != std::string_view::npos) return false;
  size_t ownerEnd = rest.find('/');
  if (ownerEnd == std::string_view::npos || ownerEnd == 0) return false;
  std::string_view owner = rest.substr(0, ownerEnd);
  if (owner.find(' ') != std::string_view::npos) return false;
  std::string_view tail = rest.substr(ownerEnd + 1);
  size_t pathEnd = tail.find(' ');
  if (pathEnd == std::string_view::npos) return false;
  std::string_view path = tail.substr(0, pathEnd);
  std::string_view version = tail.substr(pathEnd + 1);
  size_t versionEnd = version.find(' ');
  if (versionEnd != std::string_view::npos) version = version.substr(0, versionEnd);
  if (version.empty()) return false;
  if (version != kHttp10 && version != kHttp11) {
    badVersion = true;
    return false;
  }
  http10 = version == kHttp10;
  return SetText(set, SE_HTTP_REQ_METHOD, method) && SetText(set, SE_HTTP_REQ_OWNER, owner) &&
         SetText(set, SE_HTTP_REQ_OBJECT_PATH, path) && SetText(set, SE_HTTP_REQ_VERSION, version);
}

}  // namespace

SScan SE_ScanRequest(const uint8_t* bytes, uint32_t n, uint32_t capacity) {
  SScan s;
  bool bare = false;
  uint32_t end = FindBlockEnd(bytes, n, bare);
  if (bare) {
    s.result = EScan::SE_SCAN_BAD_LINE_END;
    return s;
  }
  if (end == n) {
    s.result = n >= capacity ? EScan::SE_SCAN_TOO_LARGE : EScan::SE_SCAN_NEED_MORE;
    return s;
  }
  s.headerLength = end;
  std::string_view block(reinterpret_cast<const char*>(bytes), end);
  // The body's length must follow from the header lines in exactly one way. A blank inside a name or
  // before its colon (a folded line as well) leaves open which line is which header; two lengths, or a
  // transfer coding beside or instead of a length, leave open where the body ends. A peer that reads the
  // same bytes another way would take a request hidden in the body for one of its own.
  uint64_t length = 0;
  uint32_t lengths = 0;
  bool bad = false, blankName = false, coded = false;
  std::string_view coding;
  ForEachHeaderLine(block, [&](std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;  // not a header line; ignored
    const std::string_view name = line.substr(0, colon);
    if (name.find_first_of(" \t") != std::string_view::npos) {
      blankName = true;
      return false;
    }
    if (SameNoCase(name, kContentLength)) {
      if (++lengths == 1) bad = !ParseLength(line.substr(colon + 1), length);
    } else if (SameNoCase(name, kTransferEncoding)) {
      coded = true;
      coding = LastCoding(line.substr(colon + 1));  // the last line's last coding is applied last
    }
    return true;
  });
  if (blankName) {
    s.result = EScan::SE_SCAN_BAD_FRAMING;
    return s;
  }
  if (coded) {
    // A transfer coding overrides any length. Only a list that ends in "chunked" frames a body at all, and
    // an HTTP/1.0 request may carry none; the server decodes no coding, so a chunked body is refused as a
    // coding it does not implement.
    const bool chunked = SameNoCase(coding, kChunked) && !IsHttp10(block);
    s.result = chunked ? EScan::SE_SCAN_UNSUPPORTED_CODING : EScan::SE_SCAN_BAD_FRAMING;
    return s;
  }
  if (lengths > 1) {
    s.result = EScan::SE_SCAN_BAD_FRAMING;
    return s;
  }
  if (bad) {
    s.result = EScan::SE_SCAN_BAD_LENGTH;
    return s;
  }
  const bool found = lengths == 1;
  uint64_t total = static_cast<uint64_t>(end) + 4 + (found ? length : 0);
  if (total > capacity) {
    s.result = EScan::SE_SCAN_TOO_LARGE;
    return s;
  }
  s.bodyLength = static_cast<uint32_t>(found ? length : 0);
  s.total = static_cast<uint32_t>(total);
  s.result = n >= s.total ? EScan::SE_SCAN_COMPLETE : EScan::SE_SCAN_NEED_MORE;
  return s;
}

CSE_SMPropSet* SE_BuildRequest(const uint8_t* header, uint32_t headerLength, const uint8_t* body, uint32_t bodyLength,
                               const char* peerAddress, bool* closeAfter) {
  bool close = false;
  if (!closeAfter) closeAfter = &close;
  *closeAfter = false;
  std::string_view block(reinterpret_cast<const char*>(header), headerLength);
  // Lines that do not end in "\r\n" cannot be framed: nothing after them on the connection can be either.
  if (HasBareLineEnd(header, headerLength)) {
    *closeAfter = true;
    return nullptr;
  }
  // A zero byte anywhere in the header block: no name or path of this request can be trusted.
  if (memchr(header, 0, headerLength)) return nullptr;
  SE_Ref<CSE_SMPropSet> set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  if (!set) return nullptr;
  size_t eol = block.find("\r\n");
  bool badVersion = false, http10 = false;
  if (!ExtractBasicHeader(block.substr(0, eol == std::string_view::npos ? block.size() : eol), set.Get(),
                          badVersion, http10)) {
    *closeAfter = badVersion;
    return nullptr;
  }
  bool keepAlive = false;
  bool ok = ForEachHeaderLine(block, [&](std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;  // not a header line; ignored
    if (colon == 0) return false;                       // no name before the colon
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    if (SameNoCase(name, kRange)) {
      size_t further = value.find(':');
      if (further != std::string_view::npos) value = value.substr(0, further);
      if (!SetText(set.Get(), SE_HTTP_REQ_RANGE, value)) return false;
    } else if (SameNoCase(name, kConnection)) {
      // A list of tokens separated by commas, blanks around each.
      while (!value.empty()) {
        size_t comma = value.find(',');
        std::string_view token = value.substr(0, comma);
        while (!token.empty() && IsBlank(token.front())) token.remove_prefix(1);
        while (!token.empty() && IsBlank(token.back())) token.remove_suffix(1);
        if (SameNoCase(token, kKeepAlive)) keepAlive = true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
      }
    }
    return true;
  });
  if (!ok) return nullptr;
  if (bodyLength > 0) {
    SE_Ref<ISE_SMData> data;
    if (ISE_SMData::SE_SMNewData(data.Out()) < 0 || !data->SE_SetData(body, bodyLength)) return nullptr;
    if (set->SE_SetProperty(SE_HTTP_REQ_BODY, CSE_SMValue(data.Get())) < 0) return nullptr;
  }
  if (peerAddress && !SetText(set.Get(), SE_HTTP_REQ_PEER_ADDRESS, peerAddress)) return nullptr;
  // An HTTP/1.0 client that did not ask to keep the connection waits for its end to see the reply's end.
  *closeAfter = http10 && !keepAlive;
  return set.Detach();
}

}  // namespace SE_HttpRequestParse
