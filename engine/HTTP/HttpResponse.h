// One HTTP response (CSE_HttpResponse): either live, made by a request when its first header line arrives
// and filled line by line by the worker thread, or made from a cache item with stored fields and no header
// lines.
//
// Live responses keep every header line exactly as libcurl delivered it (line end included, blank lines
// ending each header block included), so an interim "100 Continue" block precedes the final one in the
// same list. In stored-fields mode the typed getters answer from the fields set by SE_SetStoredFields (a
// cacheable request fills them from its header lines as they arrive).
//
// The fields are written only by the worker thread before OnHttpResponse; the getters take no lock.
#pragma once

#include <optional>
#include <vector>

#include "HTTP/Http.h"

namespace SE_HTTP {

class CSE_HttpResponse final : public ISE_HttpResponse {
 public:
  // A new response with one reference for the caller; null when memory is short.
  static CSE_HttpResponse* SE_Create(bool storedFieldsMode);

  SE::SE_Result SE_HttpGetHeader(CSE_UAL_Desc8& out) override;
  SE::SE_Result SE_HttpGetContentType(CSE_UAL_Desc8& out) override;
  uint32_t SE_HttpGetContentLength() override;
  SE::SE_Result SE_HttpGetContentEncoding(CSE_UAL_Desc8& out) override;
  SE::SE_Result SE_HttpGetCachePath(CSE_UAL_Desc8& out) override;
  SE::SE_Result SE_HttpGetKeyValue(const CSE_UAL_Desc8& key, CSE_UAL_Desc8& out, uint8_t fromLast) override;

  // Makes the (empty) header list.
  SE::SE_Result SE_Initialize();
  // Appends one header line of len bytes as it is. SE_HTTP_FAIL without a header list.
  SE::SE_Result SE_AddHeaderFields(const void* bytes, uint32_t len);
  void SE_SetContentExpiry(const _SSE_Time& t) { m_expiry = t; }
  // SE_HTTP_OK with the expiry, or SE_HTTP_FAIL when there is none.
  SE::SE_Result SE_HttpGetExpiry(_SSE_Time& out) const;

  // Stored fields (used in stored-fields mode).
  void SE_SetContentType(const CSE_UAL_Desc8& v) { m_contentType = v; }
  void SE_SetContentEncoding(const CSE_UAL_Desc8& v) { m_contentEncoding = v; }
  void SE_SetContentLength(uint32_t v) { m_contentLength = v; }
  void SE_SetCachePath(const CSE_UAL_Desc8& v) { m_cachePath = v; }
  const CSE_UAL_Desc8& CachePath() const { return m_cachePath; }
  const CSE_UAL_Desc8& ContentType() const { return m_contentType; }
  const CSE_UAL_Desc8& ContentEncoding() const { return m_contentEncoding; }
  uint32_t StoredContentLength() const { return m_contentLength; }
  bool StoredFieldsMode() const { return m_storedFields; }
  bool HasExpiry() const { return m_expiry.has_value(); }

  // The status code of the last header block: the header text is cut into blocks at each CR LF CR LF, the
  // last non-empty block is taken and its number after the first space read; 0 when there is none.
  int32_t GetHttpResponseCode() const;

  // The value of a line that starts with name + ":" (without CR LF, leading space kept), or false when the
  // line is not such a line. Used on single lines as they arrive.
  static bool LineValue(const uint8_t* line, uint32_t len, const char* name, CSE_UAL_Desc8& value);
  // Decimal digits after optional leading spaces, saturating at 2^32-1; 0 when there are none.
  static uint32_t ParseLength(const uint8_t* text, uint32_t len);

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_HttpResponse(bool storedFieldsMode) : m_storedFields(storedFieldsMode) {}
  ~CSE_HttpResponse() override = default;

  std::vector<CSE_UAL_Desc8> m_lines;
  bool m_hasList = false;
  CSE_UAL_Desc8 m_cachePath;
  CSE_UAL_Desc8 m_contentType;
  CSE_UAL_Desc8 m_contentEncoding;
  uint32_t m_contentLength = 0;
  bool m_storedFields;
  std::optional<_SSE_Time> m_expiry;
};

}  // namespace SE_HTTP
