// Response objects built from header lines as libcurl delivers them: look-ups, status, lengths, stored
// fields.

#include <cstring>

#include "HTTP/HttpResponse.h"
#include "HttpTestSupport.h"

namespace SE_HttpTest {
namespace {

// Builds a response that has a header list and feeds it the lines in order, each with its own line
// ending. A failed step is reported against the running test, but the object is still returned.
SE_Ref<CSE_HttpResponse> Live(const std::vector<std::string>& lines) {
  SE_Ref<CSE_HttpResponse> r = SE_Ref<CSE_HttpResponse>::Adopt(CSE_HttpResponse::SE_Create(false));
  EXPECT_EQ(r->SE_Initialize(), SE_HTTP_OK);
  for (const std::string& l : lines)
    EXPECT_EQ(r->SE_AddHeaderFields(l.data(), static_cast<uint32_t>(l.size())), SE_HTTP_OK);
  return r;
}

// A descriptor without data reads as an empty string, so comparisons through this helper do not
// tell null from empty.
std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

TEST(HttpResponse, KeyLookUps) {
  // Two header blocks, an interim 100 and the final 404, so that look-ups have to choose between
  // the first and the last match.
  auto r = Live({"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n", "Content-Type: text/plain\r\n",
                 "X-Content-Type: other\r\n", "X-Empty:\r\n", "X-Twice: first\r\n", "X-Twice: second\r\n",
                 "Content-Length:  17\r\n", "\r\n"});
  // With fromLast 0 the first match wins, with 1 the last. An empty key selects a status line and
  // yields what follows its first space, so "HTTP/1.1 404 Not Found" gives "404 Not Found".
  const struct {
    const char* key;
    uint8_t fromLast;
    SE::SE_Result result;
    const char* value;
  } cases[] = {
      {"Content-Type", 0, SE_HTTP_OK, " text/plain"},  // leading space kept
      {"content-type", 0, SE_HTTP_FAIL, ""},           // byte-exact names
      {"Type", 0, SE_HTTP_FAIL, ""},                   // only at a line's start
      {"X-Empty", 0, SE_HTTP_FAIL, ""},                // empty values are passed over
      {"X-Twice", 0, SE_HTTP_OK, " first"},
      {"X-Twice", 1, SE_HTTP_OK, " second"},
      {"Missing", 0, SE_HTTP_FAIL, ""},
      {"", 0, SE_HTTP_OK, "100 Continue"},  // the first line
      {"", 1, SE_HTTP_OK, "404 Not Found"},  // the last status line
  };
  for (const auto& c : cases) {
    // The output starts with old text because a failed look-up has to clear it; the failing cases
    // expect an empty value.
    CSE_UAL_Desc8 out("stale");
    EXPECT_EQ(r->SE_HttpGetKeyValue(CSE_UAL_Desc8(c.key), out, c.fromLast), c.result) << c.key;
    EXPECT_EQ(Text(out), c.value) << c.key;
  }
  EXPECT_EQ(r->GetHttpResponseCode(), 404);  // the final block's status
  // The two spaces before 17 do not disturb the number, though look-ups by key would keep them.
  EXPECT_EQ(r->SE_HttpGetContentLength(), 17u);
  CSE_UAL_Desc8 type;
  EXPECT_EQ(r->SE_HttpGetContentType(type), SE_HTTP_OK);
  EXPECT_EQ(Text(type), " text/plain");
  CSE_UAL_Desc8 path;
  // A response built from header lines has no cache path, and that has a result code of its own.
  EXPECT_EQ(r->SE_HttpGetCachePath(path), SE_HTTP_CACHE_FAILED);
  CSE_UAL_Desc8 all("prefix|");
  EXPECT_EQ(r->SE_HttpGetHeader(all), SE_HTTP_OK);
  // rfind from position 0 compares the beginning only. It shows that the headers are appended to
  // what the descriptor held and that both blocks are included.
  EXPECT_EQ(Text(all).rfind("prefix|HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404", 0), 0u);
}

TEST(HttpResponse, StatusAndLengthEdges) {
  EXPECT_EQ(Live({})->GetHttpResponseCode(), 0);
  EXPECT_EQ(Live({"HTTP/1.1 200 OK\r\n", "\r\n"})->GetHttpResponseCode(), 200);
  EXPECT_EQ(Live({"garbage\r\n"})->GetHttpResponseCode(), 0);
  EXPECT_EQ(Live({"HTTP/1.1 200 OK\r\n"})->SE_HttpGetContentLength(), 0u);
  // The value does not fit in 32 bits, whose largest number is 4294967295, so it is held at that
  // maximum instead of wrapping. A missing or non-numeric length gives 0.
  EXPECT_EQ(Live({"HTTP/1.1 200 OK\r\n", "Content-Length: 99999999999\r\n"})->SE_HttpGetContentLength(), 0xffffffffu);
  EXPECT_EQ(Live({"HTTP/1.1 200 OK\r\n", "Content-Length: abc\r\n"})->SE_HttpGetContentLength(), 0u);
  CSE_UAL_Desc8 v;
  // The empty key needs a space in the line to find where the status text begins; without one the
  // look-up fails.
  EXPECT_EQ(Live({"NoSpaceAtAll\r\n"})->SE_HttpGetKeyValue(CSE_UAL_Desc8(""), v, 0), SE_HTTP_FAIL);
}

TEST(HttpResponse, StoredFieldsAndNoHeaderList) {
  // Created with true and never initialized, this response has no header list, so the getters
  // answer from the fields set below.
  SE_Ref<CSE_HttpResponse> r = SE_Ref<CSE_HttpResponse>::Adopt(CSE_HttpResponse::SE_Create(true));
  r->SE_SetContentType(CSE_UAL_Desc8(" image/png"));
  r->SE_SetContentEncoding(CSE_UAL_Desc8(""));
  r->SE_SetContentLength(1234);
  r->SE_SetCachePath(CSE_UAL_Desc8("/tmp/x.png"));
  CSE_UAL_Desc8 out;
  EXPECT_EQ(r->SE_HttpGetContentType(out), SE_HTTP_OK);
  EXPECT_EQ(Text(out), " image/png");
  EXPECT_EQ(r->SE_HttpGetContentLength(), 1234u);
  // Success has its own code here, which tells the caller that a stored path was found; SE_HTTP_OK
  // would not match.
  EXPECT_EQ(r->SE_HttpGetCachePath(out), SE_HTTP_FROM_CACHE);
  EXPECT_EQ(Text(out), "/tmp/x.png");
  EXPECT_EQ(r->SE_HttpGetHeader(out), SE_HTTP_FAIL);
  // Fails although a content type was stored above, because look-ups by key search only the header
  // list.
  EXPECT_EQ(r->SE_HttpGetKeyValue(CSE_UAL_Desc8("Content-Type"), out, 0), SE_HTTP_FAIL);
  EXPECT_EQ(r->SE_AddHeaderFields("x", 1), SE_HTTP_FAIL);
  _SSE_Time t;
  EXPECT_EQ(r->SE_HttpGetExpiry(t), SE_HTTP_FAIL);
}

TEST(HttpEncoders, UrlBase64AndSha256) {
  CSE_UAL_Desc8 out("untouched");
  // Space and & are escaped while / : ! and ~ pass through. The two bytes c3 a9 of one accented
  // letter are escaped one by one, with lower-case hex digits.
  EXPECT_EQ(ISE_HttpManager::SE_HttpURLEncoding(CSE_UAL_Desc8("a b&c/d:e\xc3\xa9!~"), out), SE_HTTP_OK);
  EXPECT_EQ(Text(out), "a%20b%26c/d:e%c3%a9!~");
  CSE_UAL_Desc8 keep("kept");
  // Empty input is refused and the output keeps its old text, unlike a failed header look-up,
  // which clears it.
  EXPECT_EQ(ISE_HttpManager::SE_HttpURLEncoding(CSE_UAL_Desc8(""), keep), SE_HTTP_FAIL);
  EXPECT_EQ(Text(keep), "kept");

  // out still holds the URL text, so the match also shows that the result replaces it. Nine input
  // bytes fill three groups of three and need no padding, while the two bytes of "Ma" need one =
  // sign.
  EXPECT_EQ(ISE_HttpManager::SE_HttpBase64Encoding(CSE_UAL_Desc8("user:pass"), out), SE_HTTP_OK);
  EXPECT_EQ(Text(out), "dXNlcjpwYXNz");
  EXPECT_EQ(ISE_HttpManager::SE_HttpBase64Encoding(CSE_UAL_Desc8("Ma"), out), SE_HTTP_OK);
  EXPECT_EQ(Text(out), "TWE=");
  EXPECT_EQ(ISE_HttpManager::SE_HttpBase64Encoding(CSE_UAL_Desc8(""), out), SE_HTTP_FAIL);

  // Empty input is valid for the hash, whereas the two encoders above refuse it.
  const struct {
    const char* in;
    const char* hex;
  } sha[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : sha) {
    // Starts empty because the digest is added to the end of whatever the descriptor already
    // holds.
    CSE_UAL_Desc8 h("");
    EXPECT_EQ(ISE_HttpManager::SE_Sha256Encoding(CSE_UAL_Desc8(c.in), h), SE_HTTP_OK);
    EXPECT_EQ(Text(h), c.hex);
  }
  CSE_UAL_Desc8 appended("id=");  // appended, not replaced
  EXPECT_EQ(ISE_HttpManager::SE_Sha256Encoding(CSE_UAL_Desc8("abc"), appended), SE_HTTP_OK);
  // Three characters of prefix plus 64 hex digits, two for each of the 32 digest bytes.
  EXPECT_EQ(appended.Length(), 3u + 64u);
  EXPECT_EQ(Text(appended).substr(0, 5), "id=ba");
}

}  // namespace
}  // namespace SE_HttpTest
