// HTTP connections and requests against the HTTP fake on 127.0.0.1: callback order and results per kind
// of reply, methods and bodies as the peer received them, cancellation, closing, host resolution, schemes,
// proxies from the environment, HTTPS verification and concurrent connections.

#include <cstdlib>
#include <ctime>
#include <future>
#include <thread>

#include "HTTP/HttpConnection.h"
#include "HTTP/HttpManager.h"
#include "HttpTestSupport.h"
#include "Json/JsonBaseParser.h"
#include "support/ProgramHttpSlot.h"

namespace SE_HttpTest {
namespace {

using HttpConnectionTest = HttpFixture;

// The current UTC time an hour on: a fresh expiry for a cache entry.
_SSE_Time InAnHour() { return NowPlus(60); }

// One scripted reply and what the listener must have seen of it. When no response callback is
// made, the expected status is 0 and the body is empty.
struct ReplyCase {
  const char* name;
  const char* reply;  // the fake's scripted reply
  EHttpRequestType type;
  // Limit for the whole request in milliseconds. The row that times out sets 100 against a reply
  // delayed by 4000.
  int32_t totalMs;
  const char* order;  // R response, D data, C complete
  SE::SE_Result result;
  int status;
  const char* body;
};

TEST_F(HttpConnectionTest, CallbackOrderAndResultPerKindOfReply) {
  // The result speaks of the transfer and not of the HTTP status, so a 404 or an unfollowed
  // redirect completes with SE_HTTP_OK. A declared length ends the body: of "abcdef" with length 3
  // the listener gets "abc". When fewer bytes arrive than were declared, those received are still
  // delivered before the completion reports the failure, as with "0123" of a body cut after 4
  // bytes.
  const ReplyCase cases[] = {
      {"body", R"({"status":200,"body":"hello"})", SE_HTTP_GET, 20000, "RDC", SE_HTTP_OK, 200, "hello"},
      {"no body", R"({"status":204})", SE_HTTP_GET, 20000, "RC", SE_HTTP_OK, 204, ""},
      {"empty 200", R"({"status":200,"body":""})", SE_HTTP_GET, 20000, "RC", SE_HTTP_OK, 200, ""},
      {"not found", R"({"status":404,"body":"missing"})", SE_HTTP_GET, 20000, "RDC", SE_HTTP_OK, 404, "missing"},
      {"head", R"({"status":200,"body":"unseen"})", SE_HTTP_HEAD, 20000, "RC", SE_HTTP_OK, 200, ""},
      {"redirect not followed", R"({"location":"/elsewhere"})", SE_HTTP_GET, 20000, "RC", SE_HTTP_OK, 302, ""},
      {"interim 100 block", R"({"interim":[{"status":100}],"body":"after"})", SE_HTTP_GET, 20000, "RDC", SE_HTTP_OK,
       200, "after"},
      {"chunked", R"({"body":"abcdefgh","chunks":[3,3]})", SE_HTTP_GET, 20000, "RDC", SE_HTTP_OK, 200, "abcdefgh"},
      {"declared length shorter", R"({"body":"abcdef","content_length":3,"close":true})", SE_HTTP_GET, 20000, "RDC",
       SE_HTTP_OK, 200, "abc"},
      {"body cut short", R"({"body":"0123456789","cut":4})", SE_HTTP_GET, 20000, "RDC", SE_HTTP_RECEIVE_FAILED, 200,
       "0123"},
      {"huge declared length", R"({"body":"xy","content_length":99999999999})", SE_HTTP_GET, 20000, "RDC",
       SE_HTTP_RECEIVE_FAILED, 200, "xy"},
      {"closed without reply", R"({"action":"close"})", SE_HTTP_GET, 20000, "C", SE_HTTP_FAIL, 0, ""},
      {"timed out", R"({"delay_ms":4000,"body":"late"})", SE_HTTP_GET, 100, "C", SE_HTTP_TIMED_OUT, 0, ""},
      // libcurl refuses the head; the lines before the bad one still reach OnHttpResponse.
      {"header line without colon", R"({"raw_headers":["no colon here"],"body":"ok"})", SE_HTTP_GET, 20000, "RC",
       SE_HTTP_FAIL, 200, ""},
      {"malformed status line", R"({"raw_head":"HTTX/1.1 200 OK\r\nContent-Length: 2\r\n\r\n","body":"ok"})",
       SE_HTTP_GET, 20000, "C", SE_HTTP_FAIL, 0, ""},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance from the start of the table is the row's index, so each row has a path of its
    // own, such as "/case/0". This needs c to be a reference into the table and not a copy.
    std::string path = std::string("/case/") + std::to_string(&c - cases);
    Route(path, c.reply);
    // Each row gets a new connection, so a reply that closes or breaks the transfer cannot affect
    // the next row.
    ConnHolder conn(Connect(Base()));
    ASSERT_NE(conn.conn, nullptr);
    int before = m_listener.Total();
    // Routes are written with a leading slash, while request names are relative to the base
    // address, so the slash is dropped.
    ReqRef r = ReqRef::Adopt(Send(conn.conn, path.substr(1), c.type, c.totalMs));
    ASSERT_TRUE(m_listener.WaitCompletions(before + 1));
    Seen s = m_listener.Get(r.Get());
    EXPECT_EQ(s.order, c.order);
    EXPECT_EQ(s.result, c.result);
    EXPECT_EQ(s.completions, 1);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.body, c.body);
    EXPECT_TRUE(r->SE_HttpIsRequestComplete());
  }
}

TEST_F(HttpConnectionTest, RefusedConnectionGetsOnlyTheCompletion) {
  RefusingPort refusing;
  ConnHolder conn(Connect(Base(refusing.Port())));
  ASSERT_NE(conn.conn, nullptr);
  ReqRef r = ReqRef::Adopt(Send(conn.conn, "x"));
  ASSERT_TRUE(m_listener.WaitCompletions(1));
  Seen s = m_listener.Get(r.Get());
  EXPECT_EQ(s.order, "C");
  EXPECT_EQ(s.result, SE_HTTP_CONNECT_FAILED);
  // The context pointer is handed over with the response, so without one the listener has not
  // learned it.
  EXPECT_EQ(m_listener.Context(), nullptr);  // no response callback carried it
}

TEST_F(HttpConnectionTest, MethodsBodiesHeadersAndUserAgentReachThePeer) {
  Route("/m", R"({"status":200,"body":"ok"})");
  ConnHolder conn(Connect(Base()));
  ASSERT_NE(conn.conn, nullptr);
  CSE_UAL_Desc8 name("m");

  ReqRef post = ReqRef::Adopt(conn->SE_HttpCreateRequest(&name, SE_HTTP_POST, 0, nullptr));
  // Each body text is different, because the checks below search the log of all five requests and
  // could not otherwise tell them apart.
  ASSERT_EQ(post->SE_HttpSetBody("a=1&b=2", 7), SE_HTTP_OK);
  ASSERT_EQ(post->SE_HttpReqAddHeader(CSE_UAL_Desc8("Connection"), CSE_UAL_Desc8("close")), SE_HTTP_OK);
  ASSERT_EQ(post->SE_HttpReqAddHeader(CSE_UAL_Desc8("X-Test"), CSE_UAL_Desc8(" spaced")), SE_HTTP_OK);
  // A POST without a body has to announce a length of zero, which the check for Content-Length
  // below looks for.
  ReqRef emptyPost = ReqRef::Adopt(conn->SE_HttpCreateRequest(&name, SE_HTTP_POST, 0, nullptr));
  ReqRef put = ReqRef::Adopt(conn->SE_HttpCreateRequest(&name, SE_HTTP_PUT, 0, nullptr));
  ASSERT_EQ(put->SE_HttpSetBody("put-body", 8), SE_HTTP_OK);
  ReqRef del = ReqRef::Adopt(conn->SE_HttpCreateRequest(&name, SE_HTTP_DELETE, 0, nullptr));
  ASSERT_EQ(del->SE_HttpSetBody("gone", 4), SE_HTTP_OK);
  ReqRef get = ReqRef::Adopt(conn->SE_HttpCreateRequest(&name, SE_HTTP_GET, 0, nullptr));
  // A GET refuses a body with a code of its own, and the request can still be sent afterwards.
  EXPECT_EQ(get->SE_HttpSetBody("x", 1), SE_HTTP_BODY_NOT_ALLOWED);
  EXPECT_EQ(put->SE_HttpSetBody(nullptr, 0), SE_HTTP_FAIL);  // removes the body
  ASSERT_EQ(put->SE_HttpSetBody("put-body", 8), SE_HTTP_OK);

  // SE_HTTP_OK from the send means that the request was accepted for the worker. How it went is
  // known only from its completion.
  for (ISE_HttpRequest* r : {post.Get(), emptyPost.Get(), put.Get(), del.Get(), get.Get()})
    ASSERT_EQ(conn->SE_HttpSendRequest(r, 20000, 10000), SE_HTTP_OK);
  ASSERT_TRUE(m_listener.WaitCompletions(5));
  for (ISE_HttpRequest* r : {post.Get(), emptyPost.Get(), put.Get(), del.Get(), get.Get()})
    EXPECT_EQ(m_listener.Get(r).result, SE_HTTP_OK);

  std::string log = Requests("/m");
  EXPECT_NE(log.find(R"("method":"POST","target":"/m")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("body":"a=1&b=2")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(["Connection","close"])"), std::string::npos) << log;
  // The value was added as " spaced" and arrives without the blank at its front.
  EXPECT_NE(log.find(R"(["X-Test","spaced"])"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(["User-Agent","test-client/1.2"])"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(["Content-Length","0"])"), std::string::npos) << log;  // the empty POST
  EXPECT_NE(log.find(R"("method":"PUT")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("body":"put-body")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("method":"DELETE")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("body":"gone")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("method":"GET")"), std::string::npos) << log;
}

TEST_F(HttpConnectionTest, HeaderTextsWithLineBreaksAreRefused) {
  ConnHolder conn(Connect(Base()));
  CSE_UAL_Desc8 name("h");
  ReqRef r = ReqRef::Adopt(conn->SE_HttpCreateRequest(&name, SE_HTTP_GET, 0, nullptr));
  // A line break inside a name or value would end the header line and start another one of the
  // caller's making. CR with LF, LF alone and CR alone are each refused, in the value and in the
  // name.
  EXPECT_EQ(r->SE_HttpReqAddHeader(CSE_UAL_Desc8("Cookie"), CSE_UAL_Desc8("a=1\r\nX-Evil: 1")), SE_HTTP_FAIL);
  EXPECT_EQ(r->SE_HttpReqAddHeader(CSE_UAL_Desc8("Cookie"), CSE_UAL_Desc8("a=1\nX-Evil: 1")), SE_HTTP_FAIL);
  EXPECT_EQ(r->SE_HttpReqAddHeader(CSE_UAL_Desc8("X\rEvil"), CSE_UAL_Desc8("1")), SE_HTTP_FAIL);
  // A refused line leaves the request as it was, so a proper one can still be added and sent.
  EXPECT_EQ(r->SE_HttpReqAddHeader(CSE_UAL_Desc8("Cookie"), CSE_UAL_Desc8("a=1")), SE_HTTP_OK);
  ASSERT_EQ(conn->SE_HttpSendRequest(r.Get(), 20000, 10000), SE_HTTP_OK);
  ASSERT_TRUE(m_listener.WaitCompletions(1));
  // No reply is scripted for this path and the result is not looked at; what counts is which
  // header lines the peer received.
  std::string log = Requests("/h");
  EXPECT_EQ(log.find("X-Evil"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(["Cookie","a=1"])"), std::string::npos) << log;
}

TEST_F(HttpConnectionTest, ARequestIsPerformedOnceAndClonesCopyWhatTheyAreAskedTo) {
  Route("/once", R"({"status":200,"body":"1"})");
  ConnHolder conn(Connect(Base()));
  CSE_UAL_Desc8 name("once");
  ReqRef r = ReqRef::Adopt(conn->SE_HttpCreateRequest(&name, SE_HTTP_POST, 0, nullptr));
  ASSERT_EQ(r->SE_HttpReqAddHeader(CSE_UAL_Desc8("X-Copy"), CSE_UAL_Desc8("yes")), SE_HTTP_OK);
  ASSERT_EQ(r->SE_HttpSetBody("body", 4), SE_HTTP_OK);
  // The clone is taken before the original is sent and carries its own copy of the header line and
  // the body, as the log shows at the end.
  ReqRef clone = ReqRef::Adopt(conn->SE_HttpCloneRequest(r.Get(), 1, 1));
  ASSERT_NE(clone.Get(), nullptr);
  // With both flags at zero the call gives no clone.
  EXPECT_EQ(conn->SE_HttpCloneRequest(r.Get(), 0, 0), nullptr);

  ASSERT_EQ(conn->SE_HttpSendRequest(r.Get(), 20000, 10000), SE_HTTP_OK);
  ASSERT_TRUE(m_listener.WaitCompletions(1));
  EXPECT_EQ(m_listener.Get(r.Get()).result, SE_HTTP_OK);
  // Sending it again completes it with a failure and sends nothing.
  ASSERT_EQ(conn->SE_HttpSendRequest(r.Get(), 20000, 10000), SE_HTTP_OK);
  ASSERT_TRUE(m_listener.WaitCompletions(2));
  // The listener's record of a request shows its latest result, so the failure of the second send
  // replaces the earlier success.
  EXPECT_EQ(m_listener.Get(r.Get()).result, SE_HTTP_FAIL);
  EXPECT_EQ(RequestCount("/once"), 1);
  // After it has been performed it takes no more header lines or bodies.
  EXPECT_EQ(r->SE_HttpReqAddHeader(CSE_UAL_Desc8("X-Late"), CSE_UAL_Desc8("1")), SE_HTTP_FAIL);
  EXPECT_EQ(r->SE_HttpSetBody("late", 4), SE_HTTP_FAIL);

  ASSERT_EQ(conn->SE_HttpSendRequest(clone.Get(), 20000, 10000), SE_HTTP_OK);
  ASSERT_TRUE(m_listener.WaitCompletions(3));
  EXPECT_EQ(m_listener.Get(clone.Get()).result, SE_HTTP_OK);
  std::string log = Requests("/once");
  EXPECT_EQ(RequestCount("/once"), 2);
  // The inner search finds the first POST and the outer one starts a character later, so this is
  // the start of the clone's entry. The searches below begin there, or they would match the
  // original's header and body.
  size_t second = log.find(R"("method":"POST")", log.find(R"("method":"POST")") + 1);
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_NE(log.find(R"(["X-Copy","yes"])", second), std::string::npos) << log;
  EXPECT_NE(log.find(R"("body":"body")", second), std::string::npos) << log;
}

TEST_F(HttpConnectionTest, RequestsRunInSendingOrderAndHandBackTheContext) {
  Route("/ord", R"({"status":200,"body":"x"})");
  ConnHolder conn(Connect(Base()));
  std::vector<ReqRef> sent;
  // The requests differ only in their query. They share one route, and the number still shows in
  // the logged target.
  for (int i = 0; i < 6; ++i) sent.push_back(ReqRef::Adopt(Send(conn.conn, "ord?i=" + std::to_string(i))));
  ASSERT_TRUE(m_listener.WaitCompletions(6));
  std::vector<ISE_HttpRequest*> order = m_listener.CompletionOrder();
  ASSERT_EQ(order.size(), 6u);
  // One worker serves the connection and takes the requests in turn, so completions come in the
  // order of sending.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(order[i], sent[i].Get());
  EXPECT_EQ(m_listener.Context(), &m_listener);
  std::string log = Requests("/ord");
  // Each search starts where the last one matched, so a request logged ahead of its predecessor
  // would not be found.
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    size_t at = log.find("/ord?i=" + std::to_string(i), pos);
    ASSERT_NE(at, std::string::npos) << log;
    pos = at;
  }
}

TEST_F(HttpConnectionTest, CancelWhileQueuedSendsNothingAndWhileRunningAbortsTheTransfer) {
  // The fake holds the first reply until the request queued behind it has been cancelled.
  Route("/slow", R"({"hold":"slow","body":"slow"})");
  Route("/hang", R"({"action":"hang","hang_ms":30000})");
  ConnHolder conn(Connect(Base()));
  // This request occupies the connection's worker while the fake holds the reply, which keeps the
  // next one in the queue.
  ReqRef slow = ReqRef::Adopt(Send(conn.conn, "slow"));
  ReqRef queued = ReqRef::Adopt(Send(conn.conn, "queued"));
  // The cancel has to come before the release below. After it the worker could already have taken
  // the queued request and sent it.
  conn->SE_HttpCancelRequest(queued.Get());
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"release","name":"slow"})")));
  ASSERT_TRUE(m_listener.WaitCompletions(2));
  EXPECT_EQ(m_listener.Get(slow.Get()).result, SE_HTTP_OK);
  // A request cancelled in the queue still gets its completion, without a response or data before
  // it.
  EXPECT_EQ(m_listener.Get(queued.Get()).order, "C");
  EXPECT_EQ(m_listener.Get(queued.Get()).result, SE_HTTP_CANCELLED);
  EXPECT_EQ(RequestCount("/queued"), 0);

  // The limit of 60 seconds is longer than the 30 the fake hangs, so a timeout cannot be what ends
  // this transfer.
  ReqRef hang = ReqRef::Adopt(Send(conn.conn, "hang", SE_HTTP_GET, 60000));
  // Waits until the peer has the request. A cancel before that could find it still in the queue
  // and would repeat the case above.
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"wait_requests","count":1,"path":"/hang","timeout_ms":20000})")));
  conn->SE_HttpCancelRequest(hang.Get());
  ASSERT_TRUE(m_listener.WaitCompletions(3));
  Seen s = m_listener.Get(hang.Get());
  EXPECT_EQ(s.result, SE_HTTP_CANCELLED);
  EXPECT_EQ(s.completions, 1);

  // The connection stays usable after a cancelled transfer.
  Route("/after", R"({"body":"fine"})");
  ReqRef after = ReqRef::Adopt(Send(conn.conn, "after"));
  ASSERT_TRUE(m_listener.WaitCompletions(4));
  EXPECT_EQ(m_listener.Get(after.Get()).body, "fine");
}

TEST_F(HttpConnectionTest, InitiateCloseFromTheCompletionCallbackStopsFurtherCallbacks) {
  // The first reply is held back until the second request is queued behind it.
  Route("/first", R"({"body":"1","hold":"first"})");
  ConnHolder conn(Connect(Base()));
  ISE_HttpRequest* first = nullptr;
  std::atomic<bool> returned{false};
  // The callback is in place before anything is sent, since the worker may call it as soon as a
  // request completes.
  m_listener.onComplete = [&](ISE_HttpRequest* r, SE::SE_Result) {
    if (r == first) {
      conn->SE_InitiateClose();  // on the worker itself: returns at once
      // Set after the close has come back, so it shows that the call did not wait for the very
      // worker it runs on.
      returned = true;
    }
  };
  CSE_UAL_Desc8 n1("first"), n2("second");
  ReqRef r1 = ReqRef::Adopt(conn->SE_HttpCreateRequest(&n1, SE_HTTP_GET, 0, nullptr));
  ReqRef r2 = ReqRef::Adopt(conn->SE_HttpCreateRequest(&n2, SE_HTTP_GET, 0, nullptr));
  // Assigned before the send, so the callback finds the pointer it compares with.
  first = r1.Get();
  ASSERT_EQ(conn->SE_HttpSendRequest(r1.Get(), 20000, 10000), SE_HTTP_OK);
  ASSERT_EQ(conn->SE_HttpSendRequest(r2.Get(), 20000, 10000), SE_HTTP_OK);
  // The peer has the first request and the second is already queued, so the release below cannot
  // let the first one finish too early.
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"wait_requests","count":1,"path":"/first","timeout_ms":20000})")));
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"release","name":"first"})")));
  ASSERT_TRUE(m_listener.WaitCompletions(1));
  // The second request gets no callback, so waiting for a completion would not end. Its state is
  // polled instead.
  ASSERT_TRUE(Eventually([&] { return returned.load() && r2->SE_HttpIsRequestComplete(); }));
  EXPECT_EQ(m_listener.Total(), 1);
  // After SE_InitiateClose a queued request ends without even a completion. SE_Close is different
  // and reports such requests as cancelled.
  EXPECT_EQ(m_listener.Get(r2.Get()).order, "");
  EXPECT_EQ(RequestCount("/second"), 0);
  // A stopping connection makes and sends no more requests.
  EXPECT_EQ(conn->SE_HttpCreateRequest(&n1, SE_HTTP_GET, 0, nullptr), nullptr);
  EXPECT_EQ(conn->SE_HttpSendRequest(r2.Get(), 20000, 10000), SE_HTTP_FAIL);
}

// Calls back into the request or its connection from inside OnHttpResponse take effect (cancelling and
// closing) or are refused (the rest); none waits for the worker. The fake holds the rest of the body after
// its first chunk until the callback has returned, so every call is made mid-transfer.
TEST_F(HttpConnectionTest, CallsFromInsideTheResponseCallback) {
  enum What { kCancel, kAddHeader, kClone, kSendAgain, kClose };
  const struct {
    const char* name;
    What what;
    SE::SE_Result result;  // of the transfer
    SE::SE_Result inside;  // what the call made from the callback answered (0: nothing to answer)
  } cases[] = {
      {"cancel", kCancel, SE_HTTP_CANCELLED, 0},
      {"add a header", kAddHeader, SE_HTTP_OK, SE_HTTP_FAIL},
      {"clone", kClone, SE_HTTP_OK, SE_HTTP_FAIL},
      {"send again", kSendAgain, SE_HTTP_OK, SE_HTTP_FAIL},
      {"close the connection", kClose, SE_HTTP_OK, 0},
  };
  // Counts the completions expected so far. The row that closes the connection brings none and
  // leaves it unchanged.
  int done = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own hold name, so a release cannot let go of another row's reply.
    const std::string hold = "rest-" + std::to_string(&c - cases);
    // "ab" is sent at once, which is enough for the response callback, and "cdef" waits for the
    // release.
    Route("/r", R"({"chunked":true,"split_at":[2],"rest_hold":")" + hold + R"(","body":"abcdef"})");
    ConnHolder conn(Connect(Base()));
    std::atomic<SE::SE_Result> inside{0};
    std::atomic<bool> returned{false};
    m_listener.onResponse = [&](ISE_HttpRequest* r, ISE_HttpResponse*) {
      switch (c.what) {
        case kCancel: conn->SE_HttpCancelRequest(r); break;
        case kAddHeader: inside = r->SE_HttpReqAddHeader(CSE_UAL_Desc8("X-A"), CSE_UAL_Desc8("1")); break;
        case kClone: {
          // A clone comes with a reference owned by the caller, so if one is handed out against
          // expectation it is released here.
          ISE_HttpRequest* copy = conn->SE_HttpCloneRequest(r, 1, 0);
          inside = copy ? SE_HTTP_OK : SE_HTTP_FAIL;
          if (copy) copy->ReleaseRef();
          break;
        }
        case kSendAgain: inside = conn->SE_HttpSendRequest(r, 20000, 10000); break;
        case kClose: conn->SE_InitiateClose(); break;
      }
      // Set once the call has returned. The test waits for it before releasing the rest of the
      // body, which keeps every call inside the transfer.
      returned = true;
    };
    ReqRef r = ReqRef::Adopt(Send(conn.conn, "r"));
    ASSERT_TRUE(Eventually([&] { return returned.load(); }));
    ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"release","name":")" + hold + R"("})")));
    if (c.what == kClose) {
      // Closed from the callback: the call returns, the transfer ends, and the listener hears nothing more.
      ASSERT_TRUE(Eventually([&] { return returned.load() && r->SE_HttpIsRequestComplete(); }));
      m_listener.onResponse = nullptr;
      // The response had been heard before the close; neither the data nor the completion follows
      // it.
      EXPECT_EQ(m_listener.Get(r.Get()).order, "R");
      continue;
    }
    ASSERT_TRUE(m_listener.WaitCompletions(++done));
    // The callback refers to variables of this round, so it is removed before they go. That
    // happens after the completion, when the worker has no more calls to make for this request.
    m_listener.onResponse = nullptr;
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(inside.load(), c.inside);
    Seen seen = m_listener.Get(r.Get());
    EXPECT_EQ(seen.completions, 1);
    EXPECT_EQ(seen.result, c.result);
    // A refused call must leave the transfer untouched, so the whole body arrives. How much of it
    // a cancelled request got depends on timing and is not checked.
    if (c.result == SE_HTTP_OK) {
      EXPECT_EQ(seen.body, "abcdef");
    }
  }
}

// The listener is called with no lock of the request held: while a callback waits for a lock of the
// application that another thread holds, that thread can still cancel and clone the request (a call made
// under the request's lock would wait for ever; the bound turns that into a failure), and a close from it
// returns only once the callback has ended.
TEST_F(HttpConnectionTest, CallbacksWaitingForTheApplicationDoNotHoldTheRequest) {
  Route("/kept", R"({"body":"kept"})");
  {
    // Fills the cache for the row answered from it.
    ConnHolder conn(Connect(Base()));
    // The connection used here goes at the end of the block. The entry stays, because the cache
    // belongs to the layer and not to a connection.
    const _SSE_Time expiry = InAnHour();
    const int before = m_listener.Total();
    ReqRef r = ReqRef::Adopt(Send(conn.conn, "kept", SE_HTTP_GET, 20000, 1, &expiry));
    ASSERT_TRUE(m_listener.WaitCompletions(before + 1));
    ASSERT_EQ(m_listener.Get(r.Get()).result, SE_HTTP_FROM_CACHE);
  }
  enum Where { kResponse, kData };
  const struct {
    const char* name;
    // The request name, which also selects the reply scripted for the row.
    const char* path;
    uint8_t cacheable;
    Where where;
    // What the transfer ends with after the cancel. An answer from the cache keeps its result, as
    // there is no transfer to abort.
    SE::SE_Result result;
  } cases[] = {
      {"response", "plain", 0, kResponse, SE_HTTP_CANCELLED},
      {"data", "plain", 0, kData, SE_HTTP_CANCELLED},
      {"inflated data", "zipped", 0, kData, SE_HTTP_CANCELLED},
      {"response from the cache", "kept", 1, kResponse, SE_HTTP_FROM_CACHE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake holds the end of the body (the plain one's last chunk, the zipped one's trailer) until the
    // calls are done, so the callback is made mid-transfer.
    const std::string hold = "end-" + std::to_string(&c - cases);
    // The zipped body is held at its last 8 bytes, the length of a gzip trailer. All the
    // compressed data has arrived by then, so the inflated text can reach the listener while the
    // transfer is still open. The "kept" row needs no route here, as it is answered from the
    // cache.
    if (std::string(c.path) == "plain")
      Route("/plain", R"({"chunked":true,"split_at":[2],"rest_hold":")" + hold + R"(","body":"abcdef"})");
    else if (std::string(c.path) == "zipped")
      Route("/zipped", R"({"gzip":true,"chunked":true,"split_at":[1,-8],"rest_hold":")" + hold +
                           R"(","rest_hold_at":2,"body":")" + std::string(200, 'z') + R"("})");
    ConnHolder conn(Connect(Base()));
    // Plays the part of a lock of the application: this thread holds it while the callback waits
    // for it.
    std::mutex appLock;
    std::promise<ISE_HttpRequest*> entered;
    std::atomic<int> calls{0};
    std::atomic<bool> callbackEnded{false};
    auto wait = [&](ISE_HttpRequest* r) {
      // Data may be delivered in several pieces, but a promise can be set only once and a second
      // set_value would throw. Later calls return at once.
      if (calls++ != 0) return;
      entered.set_value(r);
      // Blocks the worker inside the callback until the test lets go of the lock.
      std::lock_guard<std::mutex> g(appLock);
      callbackEnded = true;
    };
    if (c.where == kResponse)
      m_listener.onResponse = [&](ISE_HttpRequest* r, ISE_HttpResponse*) { wait(r); };
    else
      m_listener.onData = wait;
    // Taken before the request is sent. Otherwise the callback could run through before the other
    // thread makes its calls.
    std::unique_lock<std::mutex> held(appLock);
    const _SSE_Time expiry = InAnHour();
    const int before = m_listener.Total();
    ReqRef r = ReqRef::Adopt(Send(conn.conn, c.path, SE_HTTP_GET, 20000, c.cacheable, &expiry));
    std::future<ISE_HttpRequest*> inside = entered.get_future();
    // From here on the worker is inside the callback, and it stays there until the lock is
    // released.
    ASSERT_EQ(inside.wait_for(kWait), std::future_status::ready);
    ASSERT_EQ(inside.get(), r.Get());

    auto calling = std::async(std::launch::async, [&] {
      conn->SE_HttpCancelRequest(r.Get());
      ReqRef copy = ReqRef::Adopt(conn->SE_HttpCloneRequest(r.Get(), 1, 0));
      // Another thread gets its clone even in the middle of the transfer, while the same call from
      // inside the callback is refused.
      EXPECT_TRUE(copy);
    });
    // The outcome is noted here and checked further down. If the calls are stuck behind the
    // callback, the lock must first be released so that everything can end.
    const bool inTime = calling.wait_for(kWait) == std::future_status::ready;
    // This has to come before the unlimited wait below: calls that wait for the callback could not
    // return while the callback waits for this lock.
    held.unlock();
    calling.wait();
    ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"release","name":")" + hold + R"("})")));
    EXPECT_TRUE(inTime) << "a call from another thread waited for the callback";
    ASSERT_TRUE(m_listener.WaitCompletions(before + 1));
    // Both callbacks refer to variables of this round and must be gone before the next one starts.
    m_listener.onResponse = nullptr;
    m_listener.onData = nullptr;
    Seen seen = m_listener.Get(r.Get());
    EXPECT_EQ(seen.completions, 1);
    EXPECT_EQ(seen.result, c.result);
  }

  // A close from another thread while the listener is being called returns after that call.
  Route("/plain", R"({"chunked":true,"split_at":[2],"rest_hold":"end-close","body":"abcdef"})");
  ConnHolder conn(Connect(Base()));
  std::mutex appLock;
  std::promise<void> entered;
  std::atomic<bool> callbackEnded{false};
  m_listener.onResponse = [&](ISE_HttpRequest*, ISE_HttpResponse*) {
    entered.set_value();
    std::lock_guard<std::mutex> g(appLock);
    callbackEnded = true;
  };
  // As above, the lock is held before the send so that the callback is sure to be caught waiting.
  std::unique_lock<std::mutex> held(appLock);
  ReqRef r = ReqRef::Adopt(Send(conn.conn, "plain"));
  ASSERT_EQ(entered.get_future().wait_for(kWait), std::future_status::ready);
  // Both values are read right after the close returns, on the same thread, so they show the state
  // at that moment and not a later one.
  auto closing = std::async(std::launch::async, [&] {
    conn->SE_InitiateClose();
    return std::make_pair(callbackEnded.load(), m_listener.Get(r.Get()).order);
  });
  // The close may start before or after this point. In either case it must not return before the
  // callback has ended.
  held.unlock();
  const auto [ended, heardBeforeClose] = closing.get();
  // The rest of the body is let go only after the close has returned, so any callback it caused
  // would show up in the comparison at the end.
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"release","name":"end-close"})")));
  EXPECT_TRUE(ended) << "the close returned while the listener was still being called";
  // No completion is to be expected on a closed connection, so the request's own state tells when
  // the transfer is over.
  ASSERT_TRUE(Eventually([&] { return r->SE_HttpIsRequestComplete(); }));
  m_listener.onResponse = nullptr;
  // Nothing reached the listener after the close returned.
  EXPECT_EQ(m_listener.Get(r.Get()).order, heardBeforeClose);
}

TEST_F(HttpConnectionTest, InitiateCloseOfAnIdleConnectionWaitsForItsWorker) {
  ConnHolder conn(Connect(Base()));
  conn->SE_InitiateClose();
  CSE_UAL_Desc8 name("x");
  EXPECT_EQ(conn->SE_HttpCreateRequest(&name, SE_HTTP_GET, 0, nullptr), nullptr);
  // Closing a connection that was given no request calls nothing on the listener.
  EXPECT_EQ(m_listener.Total(), 0);
}

TEST_F(HttpConnectionTest, CloseLetsTheTransferFinishAndCompletesQueuedRequestsAsCancelled) {
  // The fake holds the busy reply until the close has begun: the stopping connection makes no request.
  Route("/busy", R"({"hold":"busy","body":"done"})");
  ConnHolder conn(Connect(Base()));
  ReqRef busy = ReqRef::Adopt(Send(conn.conn, "busy"));
  ReqRef q1 = ReqRef::Adopt(Send(conn.conn, "waiting"));
  ReqRef q2 = ReqRef::Adopt(Send(conn.conn, "waiting"));
  // Makes sure that the busy request is running when the close begins, as one still in the queue
  // would be cancelled with the others.
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"wait_requests","count":1,"path":"/busy","timeout_ms":20000})")));
  // A plain bool is enough: the other thread writes it, and it is read here only after the join.
  bool closing = false;
  std::thread releaser([&] {
    CSE_UAL_Desc8 probe("probe");
    // Creating a request gives null once the connection is stopping, so repeated attempts show
    // from outside that the close has begun. Requests still made before that are released at once
    // by their temporary holder.
    closing = Eventually(
        [&] { return ReqRef::Adopt(conn->SE_HttpCreateRequest(&probe, SE_HTTP_GET, 0, nullptr)).Get() == nullptr; });
    m_fake.Control(R"({"cmd":"release","name":"busy"})");
  });
  // Blocks until the running transfer has ended, which is why the reply is released from another
  // thread.
  conn->SE_Close();
  releaser.join();
  EXPECT_TRUE(closing) << "the close never stopped the connection";
  // Everything has been reported by the time SE_Close returns.
  EXPECT_EQ(m_listener.Total(), 3);
  EXPECT_EQ(m_listener.Get(busy.Get()).body, "done");
  EXPECT_EQ(m_listener.Get(busy.Get()).result, SE_HTTP_OK);
  EXPECT_EQ(m_listener.Get(q1.Get()).result, SE_HTTP_CANCELLED);
  EXPECT_EQ(m_listener.Get(q2.Get()).result, SE_HTTP_CANCELLED);
  EXPECT_EQ(RequestCount("/waiting"), 0);
  EXPECT_EQ(conn->SE_HttpSendRequest(q1.Get(), 1000, 1000), SE_HTTP_FAIL);
}

TEST(HttpHostText, LiteralIPv4Hosts) {
  // The scheme, port and path are left aside, and the rest must be four numbers separated by dots.
  // A bracketed IPv6 address does not count, nor does a part that is empty, has four digits or
  // holds letters.
  const struct {
    const char* host;
    bool literal;
  } cases[] = {
      {"http://127.0.0.1:8080", true}, {"127.0.0.1", true},          {"https://10.1.2.3", true},
      {"http://10.1.2.3/base", true},  {"http://localhost:80", false}, {"http://[::1]:80", false},
      {"http://1.2.3.4567", false},   {"http://a.b.c.d", false},     {"http://1..2.3", false},
      {"", false},                     {"http://", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CSE_HttpConnection::HasHostResolved(CSE_UAL_Desc8(c.host)), c.literal) << c.host;
}

TEST_F(HttpConnectionTest, WithResolutionOffOnlyLiteralHostsAreContacted) {
  Route("/r", R"({"body":"literal"})");
  ASSERT_EQ(ISE_HttpManager::SE_SetHttpHostResolutionStatus(SE_Test::ProgramHttpSlot(), 0), SE_HTTP_OK);
  // Starts at a value that is neither on nor off, so the 0 below must have been written by the
  // call.
  uint8_t status = 9;
  ASSERT_EQ(ISE_HttpManager::SE_GetHttpHostResolutionStatus(SE_Test::ProgramHttpSlot(), status), SE_HTTP_OK);
  EXPECT_EQ(status, 0);
  ConnHolder literal(Connect(Base()));
  // The name stands for the same fake on the same port, so a look-up would have let the request
  // through. The count of 0 at the end shows that nothing was sent.
  ConnHolder named(Connect("http://localhost:" + std::to_string(m_fake.Port())));
  ReqRef a = ReqRef::Adopt(Send(literal.conn, "r"));
  ReqRef b = ReqRef::Adopt(Send(named.conn, "named"));
  ASSERT_TRUE(m_listener.WaitCompletions(2));
  EXPECT_EQ(m_listener.Get(a.Get()).body, "literal");
  EXPECT_EQ(m_listener.Get(b.Get()).order, "C");
  EXPECT_EQ(m_listener.Get(b.Get()).result, SE_HTTP_HOST_NOT_RESOLVED);
  EXPECT_EQ(RequestCount("/named"), 0);
  // The switch belongs to the layer and not to one connection, so it is turned on again when the
  // test is done.
  ASSERT_EQ(ISE_HttpManager::SE_SetHttpHostResolutionStatus(SE_Test::ProgramHttpSlot(), 1), SE_HTTP_OK);
}

// A host under the reserved "invalid" domain fails as not resolved without a resolver being asked; the
// built-in service hosts use it until a configuration names real ones.
TEST_F(HttpConnectionTest, ReservedInvalidNamesAreNeverLookedUp) {
  int sent = 0;
  // The domain is recognised whatever its case, with a trailing dot, with a port or path after it,
  // and as a bare name.
  for (const char* host : {"http://accounts.tavrabox.invalid", "https://X.INVALID.:443", "http://invalid/base"}) {
    SCOPED_TRACE(host);
    ConnHolder named(Connect(host));
    ReqRef r = ReqRef::Adopt(Send(named.conn, "x"));
    ASSERT_TRUE(m_listener.WaitCompletions(++sent));
    EXPECT_EQ(m_listener.Get(r.Get()).result, SE_HTTP_HOST_NOT_RESOLVED);
  }
}

TEST_F(HttpConnectionTest, OnlyHttpAndHttpsAreSpoken) {
  // The two network addresses lead to the fake's port, where something is listening, so the
  // failure does not come from a dead address.
  for (std::string host : {"ftp://127.0.0.1:" + std::to_string(m_fake.Port()), std::string("file://"),
                           "gopher://127.0.0.1:" + std::to_string(m_fake.Port())}) {
    SCOPED_TRACE(host);
    ConnHolder conn(Connect(host));
    // The scheme is not refused when the connection is made; it is the request that completes with
    // a failure.
    ASSERT_NE(conn.conn, nullptr);
    int before = m_listener.Total();
    ReqRef r = ReqRef::Adopt(Send(conn.conn, "etc/hostname"));
    ASSERT_TRUE(m_listener.WaitCompletions(before + 1));
    EXPECT_EQ(m_listener.Get(r.Get()).result, SE_HTTP_FAIL);
  }
  EXPECT_EQ(RequestCount("/"), 0);
}

TEST_F(HttpConnectionTest, ProxiesFromTheEnvironmentAreNotUsed) {
  Route("/direct", R"({"body":"direct"})");
  // Nothing accepts connections on this port, so a request sent through it would fail. The reply's
  // body can arrive only by the direct way.
  RefusingPort proxy;
  std::string bogus = "http://127.0.0.1:" + std::to_string(proxy.Port());
  for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
    setenv(var, bogus.c_str(), 1);
  ConnHolder conn(Connect(Base()));
  ReqRef r = ReqRef::Adopt(Send(conn.conn, "direct"));
  // The result is kept until the variables are gone, since a failing ASSERT leaves the function at
  // once and later tests would inherit the proxy settings.
  bool done = m_listener.WaitCompletions(1);
  for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) unsetenv(var);
  ASSERT_TRUE(done);
  EXPECT_EQ(m_listener.Get(r.Get()).body, "direct");
}

TEST_F(HttpConnectionTest, AuthenticationSchemes) {
  Route("/auth", R"({"body":"in"})");
  SE_AuthHTTPData basic;
  basic.m_scheme = 1;
  basic.m_user = CSE_UAL_Desc16("user");
  basic.m_password = CSE_UAL_Desc16("pass");
  // A copy with the same credentials, so the scheme number is the only difference between the two
  // connections.
  SE_AuthHTTPData unknown = basic;
  unknown.m_scheme = 7;
  CSE_UAL_Desc8 host(Base().c_str());
  // The port argument of -1 leaves the port to the host text.
  ConnHolder a(ISE_HttpManager::SE_HttpCreateConnection(SE_Test::ProgramHttpSlot(), 0, &m_listener, nullptr, host, -1,
                                                        SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2, basic));
  ConnHolder b(ISE_HttpManager::SE_HttpCreateConnection(SE_Test::ProgramHttpSlot(), 0, &m_listener, nullptr, host, -1,
                                                        SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2, unknown));
  ReqRef ra = ReqRef::Adopt(Send(a.conn, "auth"));
  ASSERT_TRUE(m_listener.WaitCompletions(1));
  ReqRef rb = ReqRef::Adopt(Send(b.conn, "auth"));
  ASSERT_TRUE(m_listener.WaitCompletions(2));
  EXPECT_EQ(m_listener.Get(ra.Get()).result, SE_HTTP_OK);
  // A scheme that is not known fails the request before anything is sent, so the peer counts only
  // the first one.
  EXPECT_EQ(m_listener.Get(rb.Get()).result, SE_HTTP_FAIL);
  EXPECT_EQ(RequestCount("/auth"), 1);
  // Basic authentication sends the user and password joined by a colon, in base64.
  EXPECT_NE(Requests("/auth").find(R"(["Authorization","Basic dXNlcjpwYXNz"])"), std::string::npos);
}

TEST_F(HttpConnectionTest, PortArgumentOverridesTheHostTextsPort) {
  Route("/port", R"({"body":"p"})");
  RefusingPort refusing;
  // The host text names a port that refuses connections and the argument names the fake's, so a
  // reply shows that the argument wins. The argument is a signed 16-bit value: a port above 32767
  // arrives negative, 40000 as -25536, and must still be taken as a port.
  ConnHolder conn(ISE_HttpManager::SE_HttpCreateConnection(SE_Test::ProgramHttpSlot(),
      0, &m_listener, nullptr, CSE_UAL_Desc8(Base(refusing.Port()).c_str()), static_cast<int16_t>(m_fake.Port()),
      SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2, SE_AuthHTTPData()));
  ReqRef r = ReqRef::Adopt(Send(conn.conn, "port"));
  ASSERT_TRUE(m_listener.WaitCompletions(1));
  EXPECT_EQ(m_listener.Get(r.Get()).body, "p");
}

TEST_F(HttpConnectionTest, ConnectionsNeedAListenerAHostAndALiveLayer) {
  CSE_UAL_Desc8 host(Base().c_str());
  EXPECT_EQ(ISE_HttpManager::SE_HttpCreateConnection(SE_Test::ProgramHttpSlot(), 0, nullptr, nullptr, host, -1,
                                                     SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2, SE_AuthHTTPData()),
            nullptr);
  // An empty host text gives no connection either.
  EXPECT_EQ(Connect(""), nullptr);
  ConnHolder conn(Connect(Base()));
  EXPECT_EQ(conn->SE_HttpCreateRequest(nullptr, SE_HTTP_GET, 0, nullptr), nullptr);
  CSE_UAL_Desc8 got;
  conn->SE_GetHostName(got);
  // The host comes back as the whole text it was given, with scheme and port.
  EXPECT_TRUE(got == host);
}

TEST(HttpInitData, DefaultsOfTheStartUpRecord) {
  SE_InitHTTPData d;
  EXPECT_TRUE(d.m_dataDir == ".");
  // 0x200000 is 2,097,152 bytes, or 2 MiB.
  EXPECT_EQ(d.m_cacheBound, 0x200000u);
  EXPECT_EQ(d.m_flags, 0u);
  EXPECT_EQ(d.m_proxyPort, 0u);
  EXPECT_EQ(d.m_proxyHost.Length() + d.m_proxyUser.Length() + d.m_proxyPassword.Length(), 0u);
  EXPECT_TRUE(d.m_userAgent == "tpm-iphone");
  EXPECT_EQ(d.m_caFile.Length(), 0u);
}

TEST(HttpManagerLife, FirstRecordWinsAndTheLastUninitializeEndsTheLayer) {
  uint8_t status = 0;
  // No fixture has started the layer here, so the switch can be neither read nor set.
  EXPECT_EQ(ISE_HttpManager::SE_GetHttpHostResolutionStatus(SE_Test::ProgramHttpSlot(), status), SE_HTTP_FAIL);
  EXPECT_EQ(ISE_HttpManager::SE_SetHttpHostResolutionStatus(SE_Test::ProgramHttpSlot(), 1), SE_HTTP_FAIL);
  // A listener and a host are supplied, so the missing layer is the reason for the null.
  RecordingListener listener;
  EXPECT_EQ(ISE_HttpManager::SE_HttpCreateConnection(SE_Test::ProgramHttpSlot(), 0, &listener, nullptr, CSE_UAL_Desc8("http://127.0.0.1:1"), -1,
                                                     SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2, SE_AuthHTTPData()),
            nullptr);
  SE_InitHTTPData first;
  ASSERT_EQ(ISE_HttpManager::SE_HttpInitialize(SE_Test::ProgramHttpSlot(), first), SE_HTTP_OK);
  ASSERT_EQ(ISE_HttpManager::SE_SetHttpHostResolutionStatus(SE_Test::ProgramHttpSlot(), 0), SE_HTTP_OK);
  SE_InitHTTPData second;
  // A start while the layer is running succeeds and is counted, but its record is not used. Two
  // starts need two ends, and the one below leaves the layer running.
  ASSERT_EQ(ISE_HttpManager::SE_HttpInitialize(SE_Test::ProgramHttpSlot(), second), SE_HTTP_OK);
  ISE_HttpManager::SE_HttpUninitialize(SE_Test::ProgramHttpSlot());
  // Still the first manager: the switch set on it holds.
  ASSERT_EQ(ISE_HttpManager::SE_GetHttpHostResolutionStatus(SE_Test::ProgramHttpSlot(), status), SE_HTTP_OK);
  EXPECT_EQ(status, 0);
  // A connection left open is stopped by the shutdown.
  ISE_HttpConnection* open = ISE_HttpManager::SE_HttpCreateConnection(SE_Test::ProgramHttpSlot(),
      0, &listener, nullptr, CSE_UAL_Desc8("http://127.0.0.1:1"), -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2,
      SE_AuthHTTPData());
  ASSERT_NE(open, nullptr);
  ISE_HttpManager::SE_HttpUninitialize(SE_Test::ProgramHttpSlot());
  EXPECT_EQ(ISE_HttpManager::SE_GetHttpHostResolutionStatus(SE_Test::ProgramHttpSlot(), status), SE_HTTP_FAIL);
  CSE_UAL_Desc8 name("x");
  // The object outlives the layer because the test still holds a reference, but it makes no more
  // requests.
  EXPECT_EQ(open->SE_HttpCreateRequest(&name, SE_HTTP_GET, 0, nullptr), nullptr);
  open->ReleaseRef();
  ISE_HttpManager::SE_HttpUninitialize(SE_Test::ProgramHttpSlot());  // nothing left: does nothing
}

TEST_F(HttpConnectionTest, ConnectionsRunConcurrently) {
  Route("/par", R"({"body":"parallel-body","delay_ms":20})");
  constexpr int kThreads = 4;
  constexpr int kPerThread = 10;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied, as the loop goes on changing it while the threads run. The
    // other variables are shared by reference and last until the joins.
    threads.emplace_back([&, t] {
      // A listener for each thread keeps the completion counts apart, so waiting for ten means
      // this connection's ten.
      RecordingListener mine;
      ISE_HttpConnection* c = ISE_HttpManager::SE_HttpCreateConnection(SE_Test::ProgramHttpSlot(),
          0, &mine, nullptr, CSE_UAL_Desc8(Base().c_str()), -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2,
          SE_AuthHTTPData());
      if (!c) return;
      std::vector<ReqRef> reqs;
      for (int i = 0; i < kPerThread; ++i) {
        CSE_UAL_Desc8 name(("par?t=" + std::to_string(t) + "&i=" + std::to_string(i)).c_str());
        reqs.push_back(ReqRef::Adopt(c->SE_HttpCreateRequest(&name, SE_HTTP_GET, 0, nullptr)));
        c->SE_HttpSendRequest(reqs.back().Get(), 20000, 10000);
      }
      // Cancel one from this thread while the worker runs the others.
      c->SE_HttpCancelRequest(reqs.back().Get());
      if (mine.WaitCompletions(kPerThread))
        for (int i = 0; i + 1 < kPerThread; ++i)
          if (mine.Get(reqs[i].Get()).body == "parallel-body") ++good;
      // Closing reports what is left and ends the callbacks before the listener, a local of this
      // thread, is destroyed.
      c->SE_Close();
      c->ReleaseRef();
    });
  }
  for (auto& th : threads) th.join();
  // Four threads with nine uncancelled requests each make 36.
  EXPECT_EQ(good.load(), kThreads * (kPerThread - 1));
}

// ---- HTTPS --------------------------------------------------------------------------------------------

class HttpsTest : public HttpFixture {
 protected:
  // Replaces the fixture's own set-up, so it has to start both the layer and the fake, here with
  // the TLS ports as well.
  void SetUp() override {
    StartLayer();
    StartFake(true);
  }
  std::string Https(const char* portKey) { return "https://127.0.0.1:" + m_fake.Value(portKey); }
  // Makes one request over a connection of its own and gives its result. 0 means that there was no
  // connection or no completion in time.
  SE::SE_Result Fetch(const std::string& host, uint8_t kind) {
    ConnHolder conn(Connect(host, kind));
    if (!conn.conn) return 0;
    int before = m_listener.Total();
    ReqRef r = ReqRef::Adopt(Send(conn.conn, "tls"));
    if (!m_listener.WaitCompletions(before + 1)) return 0;
    return m_listener.Get(r.Get()).result;
  }
};

// A program whose connection was closed from its own completion callback (the worker then ends on its own,
// after leaving the manager's list) and which then ends the HTTP layer and returns: the layer's end has
// joined that worker, so nothing of it runs while the program's static objects go (the worker parsed JSON,
// whose per-thread block cache hands its block back to a process-wide pool when the thread ends). Run in a
// child process of its own, which must exit cleanly; a ThreadSanitizer build reports a worker still
// running there as a race and exits with its own code.
TEST_F(HttpConnectionTest, ProgramEndsAfterEveryWorkerThatLeftOnItsOwn) {
  // In this style the child runs the test binary again from the start instead of going on from a
  // fork. It has its own layer, fake and worker threads, which a fork would not have carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Route("/doc", R"({"body":"{\"a\":[1,2,3],\"b\":\"text\"}"})");
  // The codes 2, 3 and 4 tell at which step the child gave up. Those exits skip the destructors of
  // static objects, while the normal end goes through std::exit and runs them, which is the part
  // under test.
  EXPECT_EXIT(
      {
        ISE_HttpConnection* conn = Connect(Base());
        if (!conn) std::_Exit(2);
        std::atomic<bool> parsed{false};
        m_listener.onComplete = [&](ISE_HttpRequest*, SE::SE_Result) {
          SE_Json::_JSON_Node* root = nullptr;
          if (SE_Json::SE_Parse_JSON_Complete(&root, "{\"a\":[1,2,3],\"b\":\"text\"}") >= 0 && root) {
            // The tree is given back on the worker itself, so its block ends up in that thread's
            // cache and goes to the pool when the thread ends.
            SE_Json::SE_DeleteJSONTree(root);
            parsed = true;
          }
          conn->SE_InitiateClose();  // from inside the callback: the worker is not waited for
        };
        ISE_HttpRequest* r = Send(conn, "doc");
        if (!r || !m_listener.WaitCompletions(1) || !parsed) std::_Exit(3);
        // The worker has left the list: only the layer's end can wait for it now.
        if (!Eventually([] { return SE_HTTP::CSE_HttpManager::SE_ListedConnections(SE_Test::ProgramHttpSlot()) == 0; })) std::_Exit(4);
        r->ReleaseRef();
        conn->ReleaseRef();
        ISE_HttpManager::SE_HttpUninitialize(SE_Test::ProgramHttpSlot());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpsTest, PeerAndHostAreVerifiedOnBothConnectionKinds) {
  Route("/tls", R"({"body":"secret"})");
  // Without the test CA the successful fetches below could not work, so the test stops here with a
  // clear reason.
  ASSERT_FALSE(m_fake.Value("ca_file").empty());
  for (uint8_t kind : {0, 1}) {
    SCOPED_TRACE(kind);
    // Without the test CA the fake's certificate is not trusted.
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpCaFile);
    // The setting is cleared at the start of each round because the round before has left it set.
    EXPECT_EQ(Fetch(Https("tls_port"), kind), SE_HTTP_FAIL);
    // The layer is already running, so the new CA file takes effect without a restart.
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpCaFile, m_fake.Value("ca_file").c_str());
    EXPECT_EQ(Fetch(Https("tls_port"), kind), SE_HTTP_OK);
    // These two peers must fail with the test CA in place: one has a certificate that it does not
    // vouch for, the other a certificate for a different host.
    EXPECT_EQ(Fetch(Https("tls_untrusted_port"), kind), SE_HTTP_FAIL);
    EXPECT_EQ(Fetch(Https("tls_wronghost_port"), kind), SE_HTTP_FAIL);
  }
  // One success for each kind of connection. The refused handshakes brought no request to the
  // peer.
  EXPECT_EQ(RequestCount("/tls"), 2);
}

TEST_F(HttpsTest, ProxyOfTheStartUpRecordTunnelsWithItsCredentials) {
  Route("/tls", R"({"body":"via proxy"})");
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpCaFile, m_fake.Value("ca_file").c_str());
  SE_Test::PeerProcess proxy;
  ASSERT_TRUE(proxy.Start("connectproxy.py")) << proxy.Error();
  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete);
    // The running layer would keep its first record, so it has to end before a start with proxy
    // data can count.
    ISE_HttpManager::SE_HttpUninitialize(SE_Test::ProgramHttpSlot());
    SE_InitHTTPData data;
    data.m_dataDir = CSE_UAL_Desc8(m_dir.Path().c_str());
    data.m_proxyHost = CSE_UAL_Desc16("127.0.0.1");
    data.m_proxyPort = static_cast<uint32_t>(proxy.Port());
    data.m_proxyUser = CSE_UAL_Desc16("puser");
    // Without a password the proxy is not used at all.
    data.m_proxyPassword = CSE_UAL_Desc16(complete ? "ppass" : "");
    ASSERT_EQ(ISE_HttpManager::SE_HttpInitialize(SE_Test::ProgramHttpSlot(), data), SE_HTTP_OK);
    // Both rounds succeed, because the fake can also be reached directly. Only the proxy's log
    // shows which way was taken.
    EXPECT_EQ(Fetch(Https("tls_port"), 1), SE_HTTP_OK);
  }
  std::string log = proxy.Control(R"({"cmd":"requests"})");
  EXPECT_NE(log.find(R"("user":"puser","password":"ppass")"), std::string::npos) << log;
  EXPECT_EQ(log.find(R"("seq":2)"), std::string::npos) << log;  // the second run went direct
  EXPECT_EQ(RequestCount("/tls"), 2);
}

}  // namespace
}  // namespace SE_HttpTest
