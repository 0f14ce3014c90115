/*
 * Collects one response's header lines in arrival order and answers queries by scanning them, or
 * answers from separately set fields. SE_Initialize must run before SE_AddHeaderFields, which
 * refuses lines until then. The single-header getters compare one line at a time through
 * LineValue, whereas GetHttpResponseCode joins all lines and works on whole blocks.
 */
#include "HTTP/HttpResponse.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace SE_HTTP {
namespace {

// Length of a line without its line end (CR LF, or a lone LF).
uint32_t ContentLength(const CSE_UAL_Desc8& line) {
  uint32_t n = line.Length();
  const uint8_t* b = line.Bytes();
  // LF is tested before CR because it comes last: "ab\r\n" goes from 4 to 3 to 2.
  if (n > 0 && b[n - 1] == '\n') --n;
  if (n > 0 && b[n - 1] == '\r') --n;
  return n;
}

bool StartsWith(const uint8_t* text, uint32_t len, const char* prefix, uint32_t plen) {
  // The length test comes first so that memcmp never reads past a line shorter than the prefix.
  return len >= plen && std::memcmp(text, prefix, plen) == 0;
}

}  // namespace

CSE_HttpResponse* CSE_HttpResponse::SE_Create(bool storedFieldsMode) {
  return SE_Make<CSE_HttpResponse>(storedFieldsMode).Detach();
}

SE::SE_Result CSE_HttpResponse::SE_Initialize() {
  // Set before the reservation, so lines are accepted even when reserving fails.
  m_hasList = true;
  // Room for the lines of a usual header block at once, instead of the list growing line by line; short
  // of memory, it grows as the lines come.
  try {
    m_lines.reserve(16);
  } catch (const std::bad_alloc&) {
  }
  return SE_HTTP_OK;
}

SE::SE_Result CSE_HttpResponse::SE_AddHeaderFields(const void* bytes, uint32_t len) {
  if (!m_hasList || !bytes) return SE_HTTP_FAIL;
  CSE_UAL_Desc8 line(bytes, len);
  if (len > 0 && line.Length() != len) return SE_HTTP_FAIL;  // copy failed
  try {
    m_lines.push_back(std::move(line));
  } catch (const std::bad_alloc&) {
    return SE_HTTP_FAIL;
  }
  return SE_HTTP_OK;
}

SE::SE_Result CSE_HttpResponse::SE_HttpGetExpiry(_SSE_Time& out) const {
  if (!m_expiry) return SE_HTTP_FAIL;
  out = *m_expiry;
  return SE_HTTP_OK;
}

SE::SE_Result CSE_HttpResponse::SE_HttpGetHeader(CSE_UAL_Desc8& out) {
  if (!m_hasList) return SE_HTTP_FAIL;
  // Lines are added after whatever out already holds; it is not cleared here.
  for (const auto& line : m_lines) out.Append(line.Bytes(), line.Length());
  return SE_HTTP_OK;
}

SE::SE_Result CSE_HttpResponse::SE_HttpGetContentType(CSE_UAL_Desc8& out) {
  if (m_storedFields) {
    out = m_contentType;
    return SE_HTTP_OK;
  }
  return SE_HttpGetKeyValue(CSE_UAL_Desc8("Content-Type"), out, 0);
}

uint32_t CSE_HttpResponse::SE_HttpGetContentLength() {
  if (m_storedFields) return m_contentLength;
  CSE_UAL_Desc8 v;
  // The first matching line decides, even when its value is empty, which gives 0.
  for (const auto& line : m_lines)
    if (LineValue(line.Bytes(), line.Length(), "Content-Length", v)) return ParseLength(v.Bytes(), v.Length());
  return 0;
}

SE::SE_Result CSE_HttpResponse::SE_HttpGetContentEncoding(CSE_UAL_Desc8& out) {
  if (m_storedFields) {
    out = m_contentEncoding;
    return SE_HTTP_OK;
  }
  return SE_HttpGetKeyValue(CSE_UAL_Desc8("Content-Encoding"), out, 0);
}

SE::SE_Result CSE_HttpResponse::SE_HttpGetCachePath(CSE_UAL_Desc8& out) {
  if (!m_storedFields) return SE_HTTP_CACHE_FAILED;
  out = m_cachePath;
  return SE_HTTP_FROM_CACHE;
}

bool CSE_HttpResponse::LineValue(const uint8_t* line, uint32_t len, const char* name, CSE_UAL_Desc8& value) {
  uint32_t nlen = static_cast<uint32_t>(std::strlen(name));
  // Names match byte for byte, so case counts. The len == nlen test keeps line[nlen] inside the
  // line. For "Content-Length: 42\r\n", nlen is 14, start 15 and end 18, giving " 42".
  if (!line || !StartsWith(line, len, name, nlen) || len == nlen || line[nlen] != ':') return false;
  uint32_t end = len;
  if (end > 0 && line[end - 1] == '\n') --end;
  if (end > 0 && line[end - 1] == '\r') --end;
  uint32_t start = nlen + 1;
  if (end < start) end = start;
  value = CSE_UAL_Desc8("");
  value.Append(line + start, end - start);
  return true;
}

uint32_t CSE_HttpResponse::ParseLength(const uint8_t* text, uint32_t len) {
  uint32_t i = 0;
  while (i < len && text[i] == ' ') ++i;
  uint64_t v = 0;
  for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Checked after each digit, so v is below 2^32 before the next multiplication and cannot
    // overflow 64 bits.
    if (v > 0xffffffffull) return 0xffffffffu;
  }
  return static_cast<uint32_t>(v);
}

SE::SE_Result CSE_HttpResponse::SE_HttpGetKeyValue(const CSE_UAL_Desc8& key, CSE_UAL_Desc8& out, uint8_t fromLast) {
  // Cleared first, so a failed lookup leaves out empty.
  out = CSE_UAL_Desc8("");
  if (!m_hasList) return SE_HTTP_FAIL;
  const size_t n = m_lines.size();
  // An empty key asks for the status text: "HTTP/1.1 200 OK\r\n" yields "200 OK". Searching from
  // the end needs the "HTTP/" prefix to find a status line among other headers; otherwise the
  // first line is taken as it is.
  if (key.Length() == 0) {
    const CSE_UAL_Desc8* line = nullptr;
    if (fromLast == 1) {
      for (size_t i = n; i-- > 0;)
        if (StartsWith(m_lines[i].Bytes(), m_lines[i].Length(), "HTTP/", 5)) {
          line = &m_lines[i];
          break;
        }
    } else if (n > 0) {
      line = &m_lines[0];
    }
    if (!line) return SE_HTTP_FAIL;
    uint32_t end = ContentLength(*line);
    const uint8_t* b = line->Bytes();
    const void* sp = end ? std::memchr(b, ' ', end) : nullptr;
    if (!sp) return SE_HTTP_FAIL;
    uint32_t start = static_cast<uint32_t>(static_cast<const uint8_t*>(sp) - b) + 1;
    out.Append(b + start, end - start);
    return SE_HTTP_OK;
  }
  // LineValue measures the name with strlen, so the key is copied into a zero-terminated string.
  std::string name(key.Data(), key.Length());
  for (size_t k = 0; k < n; ++k) {
    const CSE_UAL_Desc8& line = m_lines[fromLast == 1 ? n - 1 - k : k];
    CSE_UAL_Desc8 v;
    // A line with an empty value is passed over and the search goes on.
    if (LineValue(line.Bytes(), line.Length(), name.c_str(), v) && v.Length() > 0) {
      out = v;
      return SE_HTTP_OK;
    }
  }
  return SE_HTTP_FAIL;
}

int32_t CSE_HttpResponse::GetHttpResponseCode() const {
  size_t total = 0;
  for (const auto& line : m_lines) total += line.Length();
  std::string text;
  text.reserve(total);  // one allocation for the whole text
  for (const auto& line : m_lines) text.append(line.Data() ? line.Data() : "", line.Length());
  // A zero byte ends the text as it ends a block.
  size_t z = text.find('\0');
  if (z != std::string::npos) text.resize(z);
  std::string_view last;  // within text
  size_t pos = 0;
  while (pos < text.size()) {
    size_t e = text.find("\r\n\r\n", pos);
    size_t stop = e == std::string::npos ? text.size() : e;
    // Empty blocks do not replace the last one found. With a "100 Continue" block followed by a
    // "200 OK" block, last ends on the second.
    if (stop > pos) last = std::string_view(text).substr(pos, stop - pos);
    pos = e == std::string::npos ? text.size() : e + 4;
  }
  size_t sp = last.find(' ');
  if (sp == std::string_view::npos) return 0;
  int64_t v = 0;
  // The bound stops after at most six significant digits, so the result, 999999 at most, fits
  // int32_t.
  for (size_t i = sp + 1; i < last.size() && last[i] >= '0' && last[i] <= '9' && v < 100000; ++i)
    v = v * 10 + (last[i] - '0');
  return static_cast<int32_t>(v);
}

}  // namespace SE_HTTP
