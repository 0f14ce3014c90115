/*
 * Builds the head of an HTTP response piece by piece at the end of the caller's text:
 * GetBasicHeader first, then AppendHeader once per field, then CommitHeader before the body.
 */
#include "HttpServer/HttpServer.h"
#include "HttpServer/HttpServerResults.h"

namespace {
// Indexed by the status value itself, so the order must follow _HTTP_STATUS_CODE_E.
const char* const kStatusText[] = {"200 OK", "404 Not Found", "400 Bad Request", "206 Partial Content",
                                   "500 Internal Server Error"};
const char* const kHeaderText[] = {"Server: ",     "Content-Type: ",  "Content-Length: ", "Connection: ",
                                   "Date: ",       "Accept-Ranges: ", "Content-Range: "};
}  // namespace

SE::SE_Result ISE_HttpServerHelper::GetBasicHeader(const CSE_UAL_Desc8& version, _HTTP_STATUS_CODE_E status,
                                                   CSE_UAL_Desc8& out) {
  // Checked before the first append, so a refused status, such as the connection's 0x100, leaves
  // out unchanged.
  if (status > SE_HTTP_STATUS_INTERNAL_ERROR) return SE_HTTPSERVER_FAIL;
  out.Append(version);
  out.Append(" ");
  out.Append(kStatusText[status]);
  out.Append("\r\n");
  return SE_HTTPSERVER_OK;
}

SE::SE_Result ISE_HttpServerHelper::AppendHeader(_HTTP_HEADER_KEY_E key, const CSE_UAL_Desc8& value,
                                                 CSE_UAL_Desc8& out) {
  if (key > SE_HTTP_HEADER_CONTENT_RANGE) return SE_HTTPSERVER_FAIL;
  // The table text already carries the colon and blank.
  out.Append(kHeaderText[key]);
  out.Append(value);
  out.Append("\r\n");
  return SE_HTTPSERVER_OK;
}

SE::SE_Result ISE_HttpServerHelper::CommitHeader(CSE_UAL_Desc8& out) {
  // After a field's own line end this makes the empty line that ends the header block.
  out.Append("\r\n");
  return SE_HTTPSERVER_OK;
}
