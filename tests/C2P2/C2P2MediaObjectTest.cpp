// The media object on the real local HTTP server (loopback), and its body loop through a recording handler.
#include <gtest/gtest.h>

#include <thread>

#include "C2P2/C2P2MediaObject.h"
#include "C2P2/C2P2Results.h"
#include "C2P2TestSupport.h"
#include "Engine/EngineContext.h"
#include "SM/PropSet.h"

using namespace SE_C2P2;
using namespace SE_C2P2_Test;

namespace {

// The media object of one test, registered on a free port with a filter that admits loopback.
class MediaObjectServer : public ::testing::Test {
 protected:
  // The media object is built last because it takes the reader, the peer filter and the port. A
  // failed ASSERT here skips the test body, but GoogleTest still runs TearDown, which therefore
  // has to cope with a null object.
  void SetUp() override {
    // The engine holds the local server's manager for its whole life; so does the test.
    m_manager = SE_Ref<ISE_HttpObjectManager>::Adopt(
        ISE_HttpObjectManager::GetHandle(SE::CSE_EngineContext::Default().HttpServerManagerSlot()));
    ASSERT_TRUE(m_manager);
    m_reader = TestReader::Make();
    // The second and third arguments are the seed and the size, so a test can rebuild the expected
    // content, here with MediaBytes(1, 1000).
    m_reader->Add("0/0/1/0/small.jpg", 1, 1000);
    m_reader->Add("1/0/2/0/clip.mp4", 2, 300000);
    m_peers = SE_Ref<CSE_C2P2PeerFilter>::Adopt(CSE_C2P2PeerFilter::SE_GetInstance());
    m_peers->Admit(CSE_UAL_Desc8("127.0.0.1:80"));
    m_port = FreePort();
    ASSERT_NE(m_port, 0);
    m_object = SE_Ref<CSE_C2P2MediaObject>::Adopt(
        CSE_C2P2MediaObject::SE_GetInstance(m_port, CSE_UAL_Desc8("vivavid"), m_reader.Get(), m_peers.Get(),
                                            SE::CSE_EngineContext::Default().HttpServerManagerSlot()));
    ASSERT_TRUE(m_object);
  }
  // The object is unregistered while the test still holds it, and the manager is let go last so
  // that it outlives the registration.
  void TearDown() override {
    if (m_object) m_object->UnRegister();
    m_object.Reset();
    m_manager.Reset();
  }
  // The blank line that ends the head is added after extra, so each header line in extra must
  // bring its own line break. The last argument is true for HEAD only, whose answer states a
  // length but has no body to wait for.
  HttpAnswer Get(const std::string& path, const std::string& extra = "", const std::string& method = "GET") {
    return Exchange(m_port, method + " /vivavid/" + path + " HTTP/1.1\r\nHost: phone\r\n" + extra + "\r\n",
                    method == "HEAD");
  }

  SE_Ref<ISE_HttpObjectManager> m_manager;
  SE_Ref<TestReader> m_reader;
  SE_Ref<CSE_C2P2PeerFilter> m_peers;
  SE_Ref<CSE_C2P2MediaObject> m_object;
  uint16_t m_port = 0;
};

}  // namespace

TEST_F(MediaObjectServer, RangeTable) {
  const std::string file = MediaBytes(1, 1000);
  struct Case {
    const char* range;  // null: no Range header
    const char* method;
    const char* status;
    const char* contentRange;  // null: no Content-Range line
    uint64_t first, count;
  };
  // An end past the file is cut to its last byte: 0-4000 of 1000 bytes gives 0-999, still as 206.
  // Suffix and multiple ranges are not served as ranges: they get the whole file with status 200,
  // yet with a Content-Range line, which a request without a Range header does not get. HEAD
  // reports the length GET would have, so 10-20 gives 20 - 10 + 1 = 11.
  const Case cases[] = {
      {"bytes=0-1", "GET", "HTTP/1.1 206 Partial Content", "bytes 0-1/1000", 0, 2},
      {"bytes=100-", "GET", "HTTP/1.1 206 Partial Content", "bytes 100-999/1000", 100, 900},
      {"bytes=0-4000", "GET", "HTTP/1.1 206 Partial Content", "bytes 0-999/1000", 0, 1000},
      {"bytes=999-999", "GET", "HTTP/1.1 206 Partial Content", "bytes 999-999/1000", 999, 1},
      {nullptr, "GET", "HTTP/1.1 200 OK", nullptr, 0, 1000},
      {"bytes=-300", "GET", "HTTP/1.1 200 OK", "bytes 0-999/1000", 0, 1000},
      {"bytes=0-1,5-6", "GET", "HTTP/1.1 200 OK", "bytes 0-999/1000", 0, 1000},
      {"bytes=10-20", "HEAD", "HTTP/1.1 206 Partial Content", "bytes 10-20/1000", 10, 11},
      {nullptr, "HEAD", "HTTP/1.1 200 OK", nullptr, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + (c.range ? c.range : "(no range)"));
    const HttpAnswer a = Get("0/0/1/0/small.jpg", c.range ? std::string("Range: ") + c.range + "\r\n" : "", c.method);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.statusLine, c.status);
    EXPECT_EQ(a.headers.at("Content-Length"), std::to_string(c.count));
    EXPECT_EQ(a.headers.at("Accept-Ranges"), "bytes");
    EXPECT_EQ(a.headers.at("Content-Type"), "video/mp4");
    EXPECT_EQ(a.headers.count("Content-Range") ? a.headers.at("Content-Range") : "<none>",
              c.contentRange ? c.contentRange : "<none>");
    if (std::string(c.method) == "GET") {
      EXPECT_EQ(a.body, file.substr(c.first, c.count));
    }
  }
}

// Ranges that cannot be served are refused before anything is read; unknown files, odd paths and peers
// that are no session's device get 404. Each answer is complete (Content-Length: 0).
TEST_F(MediaObjectServer, RefusedRequests) {
  struct Case {
    const char* path;
    const char* range;
    const char* status;
  };
  // The file ends at byte 999, so a range starting at 1000 is already outside it, and 5-4 ends
  // before it starts. The path rows carry no range, so their 404 comes from the path alone.
  const Case cases[] = {
      {"0/0/1/0/small.jpg", "bytes=1000-", "HTTP/1.1 400 Bad Request"},
      {"0/0/1/0/small.jpg", "bytes=5000-6000", "HTTP/1.1 400 Bad Request"},
      {"0/0/1/0/small.jpg", "bytes=5-4", "HTTP/1.1 400 Bad Request"},
      {"0/0/1/0/other.jpg", nullptr, "HTTP/1.1 404 Not Found"},
      {"../0/0/1/0/small.jpg", nullptr, "HTTP/1.1 404 Not Found"},
      {"0/0/1/0/..", nullptr, "HTTP/1.1 404 Not Found"},
  };
  const int readsBefore = m_reader->Reads();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + (c.range ? c.range : ""));
    const HttpAnswer a = Get(c.path, c.range ? std::string("Range: ") + c.range + "\r\n" : "");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.statusLine, c.status);
    EXPECT_EQ(a.headers.at("Content-Length"), "0");
  }
  // The count covers every row above, so a refusal sent only after the reader had been asked would
  // fail here.
  EXPECT_EQ(m_reader->Reads(), readsBefore);
  // Once the loopback device is no longer admitted, its requests are refused too.
  m_peers->Revoke(CSE_UAL_Desc8("127.0.0.1:80"));
  // RangeTable gets 200 for this same path, so the revoked address is what turns it into 404.
  const HttpAnswer a = Get("0/0/1/0/small.jpg");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.statusLine, "HTTP/1.1 404 Not Found");
}

TEST_F(MediaObjectServer, FourClientsAtOnce) {
  const std::string file = MediaBytes(2, 300000);
  // Sized before the threads start, so each client writes its own element and the vector never
  // reallocates under them. The answers are read only after every join.
  std::vector<HttpAnswer> answers(4);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < answers.size(); ++i) {
    clients.emplace_back([this, &answers, i] {
      // Odd clients start at byte 1000 and expect 299000 bytes, even ones expect all 300000. A
      // read position shared between requests would mix their bodies up.
      answers[i] = Get("1/0/2/0/clip.mp4", i % 2 ? "Range: bytes=1000-\r\n" : "");
    });
  }
  for (auto& t : clients) t.join();
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(answers[i].ok);
    EXPECT_EQ(answers[i].body, i % 2 ? file.substr(1000) : file);
  }
}

// ---- the body loop, through a handler that records each send -------------------------------------------

namespace {

// Takes the server's place as receiver of an answer. Bytes are copied during each call, so nothing
// here depends on the caller's buffer afterwards, and both calls return a non-negative result,
// which lets the sending go on.
class RecordingHandler final : public ISE_HttpObjectHandler {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_Code(0x80170000); }
  SE::SE_Result OnHttpHeader(const uint8_t*, const uint8_t* bytes, uint32_t length) override {
    head.append(reinterpret_cast<const char*>(bytes), length);
    return 0x10000;
  }
  SE::SE_Result OnHttpData(const uint8_t*, const uint8_t* bytes, uint32_t length) override {
    chunks.push_back(length);
    body.append(reinterpret_cast<const char*>(bytes), length);
    return 0x10000;
  }
  std::string head, body;
  // One length for each OnHttpData call; the joined body alone could not show how it was split.
  std::vector<uint32_t> chunks;
};

// Builds the properties GetObject reads, without a socket. The peer address must be one the
// fixture's filter admits. With a null range the property is left out altogether, which stands for
// a request without that header.
SE_Ref<CSE_SMPropSet> Request(const char* method, const char* path, const char* range) {
  SE_Ref<CSE_SMPropSet> r = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  r->SE_SetProperty(SE_HTTP_REQ_VERSION, CSE_SMValue(CSE_UAL_Desc8("HTTP/1.1")));
  r->SE_SetProperty(SE_HTTP_REQ_METHOD, CSE_SMValue(CSE_UAL_Desc8(method)));
  r->SE_SetProperty(SE_HTTP_REQ_OBJECT_PATH, CSE_SMValue(CSE_UAL_Desc8(path)));
  r->SE_SetProperty(SE_HTTP_REQ_PEER_ADDRESS, CSE_SMValue(CSE_UAL_Desc8("127.0.0.1")));
  if (range) r->SE_SetProperty(SE_HTTP_REQ_RANGE, CSE_SMValue(CSE_UAL_Desc8(range)));
  return r;
}

}  // namespace

TEST_F(MediaObjectServer, BodyGoesInChunksOf67072) {
  m_reader->Add("big", 3, 200000);
  auto* handler = new RecordingHandler();
  // Holds the handler across the calls and frees it at the end of the test; the raw pointer is
  // only for passing it on and reading its records.
  SE_Ref<RecordingHandler> h(handler);
  EXPECT_GE(m_object->GetObject(handler, Request("GET", "big", nullptr).Get(), nullptr), 0);
  // 200000 bytes make two full chunks, 2 * 67072 = 134144, and a last one of 65856.
  EXPECT_EQ(handler->chunks, (std::vector<uint32_t>{67072, 67072, 65856}));
  EXPECT_EQ(handler->body, MediaBytes(3, 200000));
  EXPECT_NE(handler->head.find("Content-Length: 200000\r\n"), std::string::npos);
}

// A reader that fails in the middle stops the body there: the result says so and nothing else is sent.
// Through the server, the client gets the head and the bytes read, then the connection ends: it does not
// wait for the rest of the promised length.
TEST_F(MediaObjectServer, ReaderFailingMidBody) {
  m_reader->Add("big", 3, 200000);
  // The limit falls exactly on the first chunk's end, so one chunk is delivered and the next read
  // fails.
  m_reader->FailAt(67072);
  auto* handler = new RecordingHandler();
  SE_Ref<RecordingHandler> h(handler);
  EXPECT_EQ(m_object->GetObject(handler, Request("GET", "big", " bytes=0-").Get(), nullptr), SE_C2P2_READ_FAILED);
  EXPECT_EQ(handler->chunks, (std::vector<uint32_t>{67072}));
  EXPECT_EQ(handler->body, MediaBytes(3, 67072));

  // The same failing reader, now behind the real server and without a range, hence status 200.
  const HttpAnswer a = Get("big");
  // The head promised 200000 bytes and only 67072 came, so the answer is not complete; closed then
  // shows that the client saw the connection end.
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.closed);
  EXPECT_EQ(a.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(a.headers.count("Content-Length") ? a.headers.at("Content-Length") : "<none>", "200000");
  EXPECT_EQ(a.body, MediaBytes(3, 67072));
  // The reader is still set to fail, so getting SE_C2P2_BAD_ARG and not SE_C2P2_READ_FAILED shows
  // that null arguments are refused before any reading.
  EXPECT_EQ(m_object->GetObject(nullptr, Request("GET", "big", nullptr).Get(), nullptr), SE_C2P2_BAD_ARG);
  EXPECT_EQ(m_object->GetObject(handler, nullptr, nullptr), SE_C2P2_BAD_ARG);
}

TEST(C2P2MediaObject, ParseRangeEdges) {
  struct Case {
    const char* value;
    uint64_t length;
    _C2P2_RANGE_X::_KIND_E kind;
    uint64_t first, last;
  };
  // Blanks are accepted around the value but not inside it, so " bytes=0-1" is a range and "bytes=
  // 7 - 9 " is not. Malformed values fall back to the whole file. Numbers too big for 64 bits
  // follow the rule for large ones: as a start they lie past the file and are unsatisfiable, as an
  // end they are cut to 999. With a length of 1, byte 0 is the only one that can be asked for.
  const Case cases[] = {
      {" bytes=0-1", 1000, _C2P2_RANGE_X::PARTIAL, 0, 1},
      {"bytes= 7 - 9 ", 1000, _C2P2_RANGE_X::WHOLE, 0, 999},
      {"bytes=7-9 ", 1000, _C2P2_RANGE_X::PARTIAL, 7, 9},
      {"=0-1", 1000, _C2P2_RANGE_X::WHOLE, 0, 999},
      {"bytes", 1000, _C2P2_RANGE_X::WHOLE, 0, 999},
      {"bytes=", 1000, _C2P2_RANGE_X::WHOLE, 0, 999},
      {"bytes=x-1", 1000, _C2P2_RANGE_X::WHOLE, 0, 999},
      {"bytes=1-+2", 1000, _C2P2_RANGE_X::WHOLE, 0, 999},
      {"bytes=99999999999999999999999-", 1000, _C2P2_RANGE_X::UNSATISFIABLE, 0, 0},
      {"bytes=5-99999999999999999999999", 1000, _C2P2_RANGE_X::PARTIAL, 5, 999},
      {"bytes=0-0", 1, _C2P2_RANGE_X::PARTIAL, 0, 0},
      {"bytes=1-", 1, _C2P2_RANGE_X::UNSATISFIABLE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const CSE_UAL_Desc8 v(c.value);
    const _C2P2_RANGE_X r = CSE_C2P2MediaObject::ParseRange(&v, c.length);
    EXPECT_EQ(r.kind, c.kind);
    // For an unsatisfiable range only the kind is checked; the zeros in those rows are not
    // compared. In the other two kinds last is inclusive, so the whole of 1000 bytes is 0 to 999.
    if (c.kind != _C2P2_RANGE_X::UNSATISFIABLE) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}
