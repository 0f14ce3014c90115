// Reading requests out of received bytes, and the formatting helpers for owners.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "HttpServer/HttpRequestParse.h"
#include "HttpServer/HttpServer.h"
#include "HttpServer/HttpServerResults.h"
#include "SM/Value.h"

using namespace SE_HttpRequestParse;

namespace {

// Checks request parsing and reply-header formatting on byte strings in memory, with no socket or
// server running. SE_ScanRequest is asked where a request ends, SE_BuildRequest gets a header
// block without its closing blank line and must give a property set, and ISE_HttpServerHelper
// builds header text step by step. Tables drive the first two tests, one row per input. Text reads
// a property back from a set: a failed lookup or a value that holds no text gives nullopt, while
// an empty text gives "", so an absent property and an empty one compare differently.
std::optional<std::string> Text(CSE_SMPropSet* set, int32_t id) {
  CSE_SMValue v;
  if (set->SE_GetProperty(id, v) < 0) return std::nullopt;
  const CSE_UAL_Desc8* d = v;
  if (!d) return std::nullopt;
  // The explicit length keeps zero bytes inside the text, and the empty literal keeps a null
  // Data() away from std::string.
  return std::string(d->Data() ? d->Data() : "", d->Length());
}

TEST(HttpRequestParseTest, ScanFindsTheEndOfARequest) {
  struct Case {
    std::string bytes;
    // The most bytes a request may take, header block, blank line and body together. A block that
    // fills it without an end can never complete: 100 letters at capacity 100 are too large, while
    // 99 may still go on.
    uint32_t capacity;
    EScan result;
    // Length of the whole request, known as soon as the header block is complete, even while the
    // body is still arriving: with "hel" of a 5-byte body at hand it is already 45. A 0 here means
    // that neither total nor body is checked for the row.
    uint32_t total;
    uint32_t body;
  };
  // 19 bytes with its line end, which the totals below build on: a bare "\r\n" after it makes 21,
  // and "Content-Length: 5" (17) with the end of the block (4) and the body (5) makes 45.
  const std::string head = "GET /o/p HTTP/1.1\r\n";
  // Where two verdicts could apply, the rows fix which one wins. A second length line is a framing
  // error even when its value is not a number, but "5, 5" on one line is a bad length. Among
  // transfer codings the last one decides: "gzip, chunked" is an unsupported coding, "chunked,
  // gzip" bad framing, also when they are spread over two lines. A bare LF is reported even if no
  // blank line has come yet.
  const Case cases[] = {
      {head + "\r\n", 4096, EScan::SE_SCAN_COMPLETE, 21, 0},
      {head + "Host: x\r\n", 4096, EScan::SE_SCAN_NEED_MORE, 0, 0},
      {head + "Content-Length: 5\r\n\r\nhel", 4096, EScan::SE_SCAN_NEED_MORE, 45, 5},
      {head + "Content-Length: 5\r\n\r\nhello+more", 4096, EScan::SE_SCAN_COMPLETE, 45, 5},
      {head + "Content-Length:   3  \r\n\r\nabc", 4096, EScan::SE_SCAN_COMPLETE, 47, 3},
      {head + "Content-Length: 0\r\n\r\n", 4096, EScan::SE_SCAN_COMPLETE, 40, 0},
      // Only a line that starts with the name counts, whatever its letter case.
      {head + "X-Content-Length: 5\r\n\r\n", 4096, EScan::SE_SCAN_COMPLETE, 42, 0},
      {head + "content-length: 5\r\n\r\nhello", 4096, EScan::SE_SCAN_COMPLETE, 45, 5},
      {head + "CONTENT-LENGTH: 2\r\n\r\nh", 4096, EScan::SE_SCAN_NEED_MORE, 42, 2},
      {head + "content-length: -1\r\n\r\n", 4096, EScan::SE_SCAN_BAD_LENGTH, 0, 0},
      {head + "Content-Length: -5\r\n\r\n", 4096, EScan::SE_SCAN_BAD_LENGTH, 0, 0},
      {head + "Content-Length: abc\r\n\r\n", 4096, EScan::SE_SCAN_BAD_LENGTH, 0, 0},
      {head + "Content-Length: 5x\r\n\r\n", 4096, EScan::SE_SCAN_BAD_LENGTH, 0, 0},
      {head + "Content-Length:\r\n\r\n", 4096, EScan::SE_SCAN_BAD_LENGTH, 0, 0},
      {head + "Content-Length: 99999999999\r\n\r\n", 4096, EScan::SE_SCAN_BAD_LENGTH, 0, 0},
      // A header block of 39 bytes, its end (4) and the body must fit into 4096.
      {head + "Content-Length: 4054\r\n\r\n", 4096, EScan::SE_SCAN_TOO_LARGE, 0, 0},
      {head + "Content-Length: 4053\r\n\r\n", 4096, EScan::SE_SCAN_NEED_MORE, 4096, 4053},
      {std::string(100, 'a'), 100, EScan::SE_SCAN_TOO_LARGE, 0, 0},
      {std::string(99, 'a'), 100, EScan::SE_SCAN_NEED_MORE, 0, 0},
      // Lines end with "\r\n" only; a CR at the end of the bytes at hand may still get its LF.
      {"GET /o/p HTTP/1.1\n\n", 4096, EScan::SE_SCAN_BAD_LINE_END, 0, 0},
      {"GET /o/p HTTP/1.1\nHost: x\r\n\r\n", 4096, EScan::SE_SCAN_BAD_LINE_END, 0, 0},
      {"GET /o/p\rX HTTP/1.1\r\n\r\n", 4096, EScan::SE_SCAN_BAD_LINE_END, 0, 0},
      {head + "Host: a\n\r\n", 4096, EScan::SE_SCAN_BAD_LINE_END, 0, 0},
      {"\nGET /o/p HTTP/1.1\r\n\r\n", 4096, EScan::SE_SCAN_BAD_LINE_END, 0, 0},
      {head + "Host: a\r", 4096, EScan::SE_SCAN_NEED_MORE, 0, 0},
      // Bytes of the body are not lines.
      {head + "Content-Length: 3\r\n\r\n\n\r\n", 4096, EScan::SE_SCAN_COMPLETE, 43, 3},
      // An end that could be read in more than one way is none: blanks in or before a name, a second
      // length (even the same one), a transfer coding with or without a length.
      {head + "Content-Length : 5\r\n\r\nhello", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "Content-Length\t: 5\r\n\r\nhello", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "Host : x\r\n\r\n", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "Content Length: 5\r\n\r\nhello", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "Host: x\r\n Content-Length: 5\r\n\r\nhello", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "X-A: 1\r\n\tContent-Length: 5\r\n\r\nhello", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "Content-Length: 5\r\ncontent-length: 5\r\n\r\nhello", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "Content-Length: 5\r\nContent-Length: x\r\n\r\nhello", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "Content-Length: 5, 5\r\n\r\nhello", 4096, EScan::SE_SCAN_BAD_LENGTH, 0, 0},
      {head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 4096,
       EScan::SE_SCAN_UNSUPPORTED_CODING, 0, 0},
      {head + "transfer-encoding:  Chunked \r\n\r\n", 4096, EScan::SE_SCAN_UNSUPPORTED_CODING, 0, 0},
      {head + "Transfer-Encoding: gzip, chunked\r\n\r\n", 4096, EScan::SE_SCAN_UNSUPPORTED_CODING, 0, 0},
      {head + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", 4096,
       EScan::SE_SCAN_UNSUPPORTED_CODING, 0, 0},
      {head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\nhello", 4096,
       EScan::SE_SCAN_UNSUPPORTED_CODING, 0, 0},
      {head + "Transfer-Encoding: chunked, gzip\r\n\r\n", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "Transfer-Encoding: identity\r\n\r\n", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "Transfer-Encoding:\r\n\r\n", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      {head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", 4096, EScan::SE_SCAN_BAD_FRAMING, 0,
       0},
      {"GET /o/p HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 4096, EScan::SE_SCAN_BAD_FRAMING, 0, 0},
      // Names that only contain the words, and blanks in values, are no concern.
      {head + "X-Transfer-Encoding: chunked\r\n\r\n", 4096, EScan::SE_SCAN_COMPLETE, 51, 0},
      {head + "X-Note: a : b\r\n\r\n", 4096, EScan::SE_SCAN_COMPLETE, 36, 0},
      // The verdict waits for the whole header block.
      {head + "Content-Length : 5\r\n", 4096, EScan::SE_SCAN_NEED_MORE, 0, 0},
      {head + "Transfer-Encoding: chunked\r\n", 4096, EScan::SE_SCAN_NEED_MORE, 0, 0},
  };
  for (const Case& k : cases) {
    // Names the row in a failure message, cut to 60 bytes so that the long rows stay readable.
    SCOPED_TRACE(k.bytes.substr(0, 60));
    SScan s = SE_ScanRequest(reinterpret_cast<const uint8_t*>(k.bytes.data()), static_cast<uint32_t>(k.bytes.size()),
                             k.capacity);
    EXPECT_EQ(s.result, k.result);
    // Rows with a body of 0 but a total, such as the plain GET of 21 bytes, still have their body
    // length checked.
    if (k.total) {
      EXPECT_EQ(s.total, k.total);
      EXPECT_EQ(s.bodyLength, k.body);
    }
  }
}

// SE_BuildRequest splits the target at its second slash: the first segment is the owner, the rest
// is the path without a leading slash. Escapes and queries stay as sent, as "a%20b.mp4" and
// "x?q=1" show.
TEST(HttpRequestParseTest, RequestLinesAndHeaderLines) {
  struct Case {
    std::string block;  // without the final "\r\n\r\n"
    // Whether a property set comes back at all; the text fields of a refused row are not looked
    // at.
    bool ok;
    const char* method;
    const char* owner;
    const char* path;
    const char* version;
    // The text after the colon with its leading blank kept, and cut at a further colon: "Range:
    // a:b" gives " a". With nullopt the property must be absent.
    std::optional<std::string> range;
    bool close = false;  // the connection ends after this request (or after its 400)
  };
  // A refused request does not by itself end the connection: a missing space or an empty segment
  // leaves close false, and a wrong version or a stray CR or LF sets it. The row with a zero byte
  // passes its length of 24, since a plain literal would end at that byte.
  const Case cases[] = {
      {"GET /vivavid/x/y HTTP/1.1", true, "GET", "vivavid", "x/y", "HTTP/1.1", std::nullopt},
      {"HEAD /vivavid/0/1/2/3/a%20b.mp4 HTTP/1.0", true, "HEAD", "vivavid", "0/1/2/3/a%20b.mp4", "HTTP/1.0",
       std::nullopt, true},
      {"GET /vivavid/x HTTP/1.1\r\nRange: bytes=100-", true, "GET", "vivavid", "x", "HTTP/1.1", " bytes=100-"},
      {"GET /vivavid/x HTTP/1.1\r\nRange: a:b", true, "GET", "vivavid", "x", "HTTP/1.1", " a"},
      {"GET /vivavid/x HTTP/1.1\r\nrange: bytes=1-", true, "GET", "vivavid", "x", "HTTP/1.1", " bytes=1-"},
      {"GET /vivavid/x HTTP/1.1\r\nRANGE:bytes=2-", true, "GET", "vivavid", "x", "HTTP/1.1", "bytes=2-"},
      // HTTP/1.0 keeps the connection only when asked to; HTTP/1.1 always keeps it.
      {"GET /vivavid/x HTTP/1.0", true, "GET", "vivavid", "x", "HTTP/1.0", std::nullopt, true},
      {"GET /vivavid/x HTTP/1.0\r\nConnection: Keep-Alive", true, "GET", "vivavid", "x", "HTTP/1.0", std::nullopt},
      {"GET /vivavid/x HTTP/1.0\r\nconnection: TE, keep-alive ", true, "GET", "vivavid", "x", "HTTP/1.0",
       std::nullopt},
      {"GET /vivavid/x HTTP/1.0\r\nConnection: keep-alives", true, "GET", "vivavid", "x", "HTTP/1.0", std::nullopt,
       true},
      {"GET /vivavid/x HTTP/1.1\r\nConnection: close", true, "GET", "vivavid", "x", "HTTP/1.1", std::nullopt},
      {"GET /vivavid/x?q=1 HTTP/1.1\r\nHost: h\r\nno colon here", true, "GET", "vivavid", "x?q=1", "HTTP/1.1",
       std::nullopt},
      {"GET /vivavid/ HTTP/1.1", true, "GET", "vivavid", "", "HTTP/1.1", std::nullopt},
      {"GET/vivavid/x HTTP/1.1", false, "", "", "", "", std::nullopt},                  // no space after the method
      {"GET /vivavid//x HTTP/1.1", false, "", "", "", "", std::nullopt},                // empty segment
      {"GET //x HTTP/1.1", false, "", "", "", "", std::nullopt},                        // empty owner name
      {"GET /vivavid HTTP/1.1", false, "", "", "", "", std::nullopt},                   // no object path
      {"GET /vivavid/x", false, "", "", "", "", std::nullopt},                          // no version
      {"GET /vivavid/x ", false, "", "", "", "", std::nullopt},                         // empty version
      {"GET /vivavid/x HTTP/1.1\r\n: value", false, "", "", "", "", std::nullopt},      // header line starting with ":"
      {std::string("GET /viva\0vid/x HTTP/1.1", 24), false, "", "", "", "", std::nullopt},  // zero byte
      {"", false, "", "", "", "", std::nullopt},
      // A version other than these two, or a bare line end, leaves nothing on the connection trustworthy.
      {"GET /vivavid/x HTTP/1.2", false, "", "", "", "", std::nullopt, true},
      {"GET /vivavid/x http/1.1", false, "", "", "", "", std::nullopt, true},
      {"GET /vivavid/x HTTP/1.1\r\nX-Injected: 1", true, "GET", "vivavid", "x", "HTTP/1.1", std::nullopt},
      {"GET /vivavid/x HTTP/1.1\nX-Injected: 1", false, "", "", "", "", std::nullopt, true},
      {"GET /vivavid/x\rHTTP/1.1", false, "", "", "", "", std::nullopt, true},
      {"GET /vivavid/x HTTP/1.1\r", false, "", "", "", "", std::nullopt, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.block);
    // Starts as the opposite of what is expected, so the check below passes only if
    // SE_BuildRequest writes the flag itself, for refused requests as well as accepted ones.
    bool close = !k.close;
    SE_Ref<CSE_SMPropSet> set = SE_Ref<CSE_SMPropSet>::Adopt(
        SE_BuildRequest(reinterpret_cast<const uint8_t*>(k.block.data()), static_cast<uint32_t>(k.block.size()),
                        nullptr, 0, "127.0.0.1", &close));
    // Fatal, because the reads below go through the set; a mismatch here also ends the rows that
    // follow.
    ASSERT_EQ(static_cast<bool>(set), k.ok);
    EXPECT_EQ(close, k.close);
    if (!k.ok) continue;
    // An empty optional equals no string, so a missing property fails here instead of passing as
    // "". For "/vivavid/" the path property must therefore exist and be empty.
    EXPECT_EQ(Text(set.Get(), SE_HTTP_REQ_METHOD), k.method);
    EXPECT_EQ(Text(set.Get(), SE_HTTP_REQ_OWNER), k.owner);
    EXPECT_EQ(Text(set.Get(), SE_HTTP_REQ_OBJECT_PATH), k.path);
    EXPECT_EQ(Text(set.Get(), SE_HTTP_REQ_VERSION), k.version);
    // Both sides are optionals, and two empty ones are equal: a row without a Range line demands
    // that the set has none.
    EXPECT_EQ(Text(set.Get(), SE_HTTP_REQ_RANGE), k.range);
    EXPECT_EQ(Text(set.Get(), SE_HTTP_REQ_PEER_ADDRESS), "127.0.0.1");
    CSE_SMValue body;
    // The body was passed as null with length 0, so looking it up must fail rather than give an
    // empty data object.
    EXPECT_LT(set->SE_GetProperty(SE_HTTP_REQ_BODY, body), 0);
  }
}

TEST(HttpRequestParseTest, BodyBecomesAData) {
  const std::string block = "POST /o/p HTTP/1.1\r\nContent-Length: 5";
  // The length is given because the body has a zero byte in its middle; taken as a plain literal
  // it would be just "he".
  const std::string body("he\0lo", 5);
  // The close flag is left out here, as this test looks at the body alone.
  SE_Ref<CSE_SMPropSet> set = SE_Ref<CSE_SMPropSet>::Adopt(
      SE_BuildRequest(reinterpret_cast<const uint8_t*>(block.data()), static_cast<uint32_t>(block.size()),
                      reinterpret_cast<const uint8_t*>(body.data()), 5, "10.0.0.9"));
  ASSERT_TRUE(set);
  CSE_SMValue v;
  ASSERT_GE(set->SE_GetProperty(SE_HTTP_REQ_BODY, v), 0);
  ISE_SMData* data = v.GetData();
  ASSERT_NE(data, nullptr);
  // Compares by length, so the bytes after the zero byte count too.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->SE_Data()), data->SE_ActualLength()), body);
}

// The calls build on one another in a fixed order: the status line first, then a line for each
// header added to the same text, and CommitHeader last for the blank line that ends the block.
TEST(HttpServerHelperTest, FormatsStatusAndHeaderLines) {
  CSE_UAL_Desc8 out;
  EXPECT_EQ(ISE_HttpServerHelper::GetBasicHeader("HTTP/1.1", SE_HTTP_STATUS_PARTIAL_CONTENT, out), SE_HTTPSERVER_OK);
  EXPECT_EQ(ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_CONTENT_RANGE, "bytes 0-1/2", out), SE_HTTPSERVER_OK);
  EXPECT_EQ(ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_ACCEPT_RANGES, "bytes", out), SE_HTTPSERVER_OK);
  EXPECT_EQ(ISE_HttpServerHelper::CommitHeader(out), SE_HTTPSERVER_OK);
  // Reads up to a terminating zero, so the built text must carry one after its last line end.
  EXPECT_STREQ(out.Data(), "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1/2\r\nAccept-Ranges: bytes\r\n\r\n");
  CSE_UAL_Desc8 none;
  // Neither 5 as a status nor 7 as a header key is known to the helper, and the casts are the only
  // way to pass them.
  EXPECT_EQ(ISE_HttpServerHelper::GetBasicHeader("HTTP/1.1", static_cast<_HTTP_STATUS_CODE_E>(5), none),
            SE_HTTPSERVER_FAIL);
  EXPECT_EQ(ISE_HttpServerHelper::AppendHeader(static_cast<_HTTP_HEADER_KEY_E>(7), "x", none), SE_HTTPSERVER_FAIL);
  // Both refusals must leave the text untouched, with no half-written line in it.
  EXPECT_EQ(none.Length(), 0u);
}

}  // namespace
