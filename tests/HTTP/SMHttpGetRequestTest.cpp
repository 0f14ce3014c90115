// The request framework's HTTP GET against the HTTP fake: results per reply, failures with the HTTP
// layer's codes, cancellation, the framework's time-out and the context quitting.

#include <atomic>
#include <chrono>
#include <thread>

#include "Base/SMResults.h"
#include "HTTP/HttpManager.h"
#include "HTTP/SMHttpGetRequest.h"
#include "HttpTestSupport.h"
#include "OSAL/Clock.h"
#include "SM/ExecContext.h"
#include "support/ProgramHttpSlot.h"

namespace SE_HttpTest {
namespace {

using SParams = ISE_SMNotify::SParams;

// Counts the completion notices of the requests it listens to.
class CountingListener final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    if (p.messageId == SE_SMMsg::kRequestCompleted) ++completions;
    return SE::SE_SM_OK;
  }
  std::atomic<int> completions{0};
};

// A receiver that keeps the context's loop alive until the test removes it.
class Holder final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }
  SE::SE_Result OnNotify(SParams&) override { return SE::SE_SM_OK; }
};

// Records what reaches OnResponse, as a query subclass would see it.
class RecordingGet final : public CSE_SMHttpGetRequest {
 public:
  // Talks over the program's HTTP layer slot, or over none when http is null.
  RecordingGet(ISE_SMExecContext* ctx, const std::string& host, const std::string& path, ISE_SMNotify* notify,
               SE_HttpManagerSlot* http = &SE_Test::ProgramHttpSlot())
      : CSE_SMHttpGetRequest(ctx, CSE_UAL_Desc16(host.c_str()), CSE_UAL_Desc16(path.c_str()), notify, nullptr) {
    if (http) SE_SetHttpLayer(*http);
  }
  std::atomic<int> responses{0};
  std::atomic<int> statusSeen{-1};
  std::atomic<bool> hadData{false};
  std::atomic<bool>* destroyed = nullptr;  // set when the request is destroyed (set before it runs)
  std::atomic<int>* answered = nullptr;    // counts whole replies, kept past the request's end

 protected:
  ~RecordingGet() override {
    if (destroyed) destroyed->store(true);
  }
  ISE_SMError* OnResponse(ISE_BaseEx* data) override {
    ++responses;
    if (answered) ++*answered;
    statusSeen = SE_GetStatus();
    hadData = data != nullptr;
    return CSE_SMHttpGetRequest::OnResponse(data);
  }
};

struct Outcome {
  int32_t operation = -1;  // -1: no error
  SE::SE_Result code = 0;
  std::string data;
  bool hasData = false;
};

class SMHttpGetRequestTest : public HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    m_ctx = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
    ASSERT_TRUE(m_ctx);
  }
  void TearDown() override {
    m_ctx->SE_Stop(0);
    m_ctx.Reset();
    HttpFixture::TearDown();
  }

  SE_Ref<RecordingGet> Make(const std::string& path, const std::string& host = "") {
    return SE_Ref<RecordingGet>(new RecordingGet(m_ctx.Get(), host.empty() ? Base() : host, path, m_notify.Get()));
  }
  bool WaitDone(RecordingGet* r) { return r->SE_CompletionEvent()->SE_Wait(30000) == 0; }
  Outcome Result(RecordingGet* r) {
    Outcome o;
    ISE_SMError* e = nullptr;
    EXPECT_EQ(r->SE_GetResult(&e), SE::SE_SM_OK);
    if (e) {
      o.operation = e->SE_GetOperation();
      o.code = e->SE_GetCode();
      e->ReleaseRef();
    }
    CSE_SMValue v;
    if (r->SE_GetProperty(ISE_SMRequest::kPropData, v) == SE::SE_SM_OK && v.GetBase()) {
      SE_Ref<ISE_SMData> d = SE_QueryInterface<ISE_SMData>(v.GetBase(), SE_IID::SMData);
      if (d) {
        o.hasData = true;
        o.data.assign(reinterpret_cast<const char*>(d->SE_Data()), d->SE_ActualLength());
      }
    }
    return o;
  }
  // Runs a request for path and waits for it.
  Outcome RunFor(SE_Ref<RecordingGet>& r) {
    EXPECT_EQ(r->SE_Run(), SE::SE_SM_OK);
    EXPECT_TRUE(WaitDone(r.Get()));
    return Result(r.Get());
  }

  SE_Ref<CSMExecContext> m_ctx;
  SE_Ref<CountingListener> m_notify{new CountingListener()};
};

TEST_F(SMHttpGetRequestTest, TransfersReachOnResponseWhateverTheStatus) {
  Route("/ok", R"({"body":"{\"a\":1}"})");
  Route("/empty", R"({"status":200,"body":""})");
  Route("/nf", R"({"status":404,"body":"not here"})");
  auto ok = Make("ok");
  Outcome o = RunFor(ok);
  EXPECT_EQ(o.operation, -1);
  EXPECT_TRUE(o.hasData);
  EXPECT_EQ(o.data, R"({"a":1})");
  EXPECT_EQ(ok->statusSeen.load(), 200);

  auto empty = Make("empty");
  o = RunFor(empty);
  EXPECT_EQ(o.operation, -1);
  EXPECT_EQ(empty->responses.load(), 1);
  EXPECT_FALSE(empty->hadData.load());
  EXPECT_FALSE(o.hasData);

  auto nf = Make("nf");
  o = RunFor(nf);
  EXPECT_EQ(o.operation, -1);
  EXPECT_EQ(nf->statusSeen.load(), 404);
  EXPECT_EQ(o.data, "not here");

  // Every query asks the server to close and uses a connection of its own.
  std::string log = Requests("/");
  EXPECT_NE(log.find(R"(["Connection","close"])"), std::string::npos) << log;
  std::string info = m_fake.Control(R"({"cmd":"info"})");
  EXPECT_NE(info.find(R"("connections":3)"), std::string::npos) << info;
  EXPECT_TRUE(Eventually([&] { return m_notify->completions.load() == 3; }));
}

TEST_F(SMHttpGetRequestTest, FailedTransfersCompleteWithTheHttpLayersCode) {
  Route("/drop", R"({"action":"close"})");
  RefusingPort refusing;
  auto refused = Make("x", "http://127.0.0.1:" + std::to_string(refusing.Port()));
  Outcome o = RunFor(refused);
  EXPECT_EQ(o.operation, 0);
  EXPECT_EQ(o.code, SE_HTTP_CONNECT_FAILED);
  EXPECT_EQ(refused->responses.load(), 0);

  auto dropped = Make("drop");
  o = RunFor(dropped);
  EXPECT_EQ(o.operation, 0);
  EXPECT_EQ(o.code, SE_HTTP_FAIL);  // not 0: no status had arrived

  // A 200 head followed by a body cut short: the layer's code, not the status.
  Route("/cut", R"({"body":"0123456789","cut":4})");
  auto cut = Make("cut");
  o = RunFor(cut);
  EXPECT_EQ(o.operation, 0);
  EXPECT_EQ(o.code, SE_HTTP_RECEIVE_FAILED);
  EXPECT_EQ(cut->responses.load(), 0);
  EXPECT_EQ(cut->SE_GetStatus(), SE_HTTP_RECEIVE_FAILED);
  // ... while the status line it saw is kept apart; none was seen on a dropped connection.
  EXPECT_EQ(cut->SE_GetHttpStatus(), 200);
  EXPECT_EQ(dropped->SE_GetHttpStatus(), 0);
  Route("/cut404", R"({"status":404,"body":"0123456789","cut":4})");
  auto cut404 = Make("cut404");
  o = RunFor(cut404);
  EXPECT_EQ(o.code, SE_HTTP_RECEIVE_FAILED);
  EXPECT_EQ(cut404->SE_GetHttpStatus(), 404);

  ASSERT_EQ(ISE_HttpManager::SE_SetHttpHostResolutionStatus(SE_Test::ProgramHttpSlot(), 0), SE_HTTP_OK);
  auto named = Make("named", "http://localhost:" + std::to_string(m_fake.Port()));
  o = RunFor(named);
  EXPECT_EQ(o.operation, 0);
  EXPECT_EQ(o.code, SE_HTTP_HOST_NOT_RESOLVED);
  EXPECT_EQ(RequestCount("/named"), 0);
}

TEST_F(SMHttpGetRequestTest, CancelDuringTheTransferCompletesOnceWithTheCancelCode) {
  Route("/hang", R"({"action":"hang","hang_ms":30000})");
  auto r = Make("hang");
  ASSERT_EQ(r->SE_Run(), SE::SE_SM_OK);
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"wait_requests","count":1,"path":"/hang","timeout_ms":20000})")));
  EXPECT_EQ(r->SE_Cancel(SE::SE_SM_CANCELLED), SE::SE_SM_OK);
  ASSERT_TRUE(WaitDone(r.Get()));
  Outcome o = Result(r.Get());
  EXPECT_EQ(o.operation, 1);
  EXPECT_EQ(o.code, SE::SE_SM_CANCELLED);
  EXPECT_EQ(r->responses.load(), 0);
  EXPECT_EQ(r->SE_Cancel(SE::SE_SM_CANCELLED), SE::SE_SM_FAIL);
  EXPECT_TRUE(Eventually([&] { return m_notify->completions.load() == 1; }));
}

// The framework's time-out runs on the manual clock, which moves on in small steps until the request has
// completed; it completes timed out, and not before its time.
TEST_F(SMHttpGetRequestTest, TheFrameworksTimeOutCancelsTheTransfer) {
  Route("/slow", R"({"action":"hang","hang_ms":30000})");
  auto r = Make("slow");
  r->SE_SetTimeout(300);
  {
    SE_OSAL::SE_ManualClock clock;
    ASSERT_EQ(r->SE_Run(), SE::SE_SM_OK);
    ASSERT_TRUE(clock.AdvanceUntil([&] { return r->SE_IsCompleted() != 0; }, std::chrono::milliseconds(20),
                                   std::chrono::milliseconds(60000)));
  }
  ASSERT_TRUE(WaitDone(r.Get()));
  CSE_SMValue elapsed;
  ASSERT_EQ(r->SE_GetProperty(ISE_SMRequest::kPropElapsed, elapsed), SE::SE_SM_OK);
  EXPECT_GE(static_cast<uint32_t>(elapsed), 300u);
  Outcome o = Result(r.Get());
  EXPECT_EQ(o.operation, 1);
  EXPECT_EQ(o.code, SE::SE_SM_TIMED_OUT);
  EXPECT_EQ(r->responses.load(), 0);
}

TEST_F(SMHttpGetRequestTest, QuittingContextCancelsWithItsCode) {
  Route("/long", R"({"action":"hang","hang_ms":30000})");
  SE_Ref<Holder> holder(new Holder());
  ASSERT_EQ(m_ctx->SE_AddNotify(holder.Get()), SE::SE_SM_OK);
  auto r = Make("long");
  r->SE_SetTimeout(60000);  // a timer owner hears the quit
  ASSERT_EQ(r->SE_Run(), SE::SE_SM_OK);
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"wait_requests","count":1,"path":"/long","timeout_ms":20000})")));
  std::thread stopper([&] { m_ctx->SE_Stop(0); });
  bool done = WaitDone(r.Get());
  m_ctx->SE_RemoveNotify(holder.Get());
  stopper.join();
  ASSERT_TRUE(done);
  Outcome o = Result(r.Get());
  EXPECT_EQ(o.operation, 1);
  EXPECT_EQ(o.code, SE::SE_SM_CONTEXT_QUIT);
}

TEST_F(SMHttpGetRequestTest, SeveralQueriesRunAtOnce) {
  Route("/each", R"({"body":"same","delay_ms":50})");
  std::vector<SE_Ref<RecordingGet>> reqs;
  for (int i = 0; i < 8; ++i) reqs.push_back(Make("each?i=" + std::to_string(i)));
  std::vector<std::thread> runners;
  for (auto& r : reqs) runners.emplace_back([&r] { r->SE_Run(); });
  for (auto& t : runners) t.join();
  for (auto& r : reqs) {
    ASSERT_TRUE(WaitDone(r.Get()));
    EXPECT_EQ(Result(r.Get()).data, "same");
  }
}

// The owner lets go of a query while its reply is arriving (a relay closed while its stop query is
// answered): the HTTP worker, which holds the query across each of its callbacks, never calls into a
// query being destroyed; the query is destroyed once, after the callback in progress, and its transfer
// ends. Replies whose body comes in many small pieces, fast or paced, with the release at once after the
// head or after some of the body. A reply that was whole before the release (a loaded machine can let the
// fast one through) may complete its query; a query released before its reply was whole never completes.
TEST_F(SMHttpGetRequestTest, QueryReleasedWhileItsReplyArrives) {
  struct Case {
    const char* name;
    int chunks;
    int chunkDelayMs;
    int releaseAfterMs;
  };
  const Case cases[] = {
      {"fast pieces, release at the head", 400, 0, 0},
      {"paced pieces, release at the head", 200, 1, 0},
      {"paced pieces, release within the body", 200, 1, 40},
      {"slow pieces, release within the body", 40, 5, 60},
  };
  int wholeBeforeRelease = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/trickle/" + std::to_string(&c - cases);
    std::string sizes;
    for (int i = 0; i < c.chunks; ++i) sizes += (i ? ",64" : "64");
    Route(path, R"({"body":")" + std::string(64 * c.chunks, 'x') + R"(","chunks":[)" + sizes +
                    R"(],"chunk_delay_ms":)" + std::to_string(c.chunkDelayMs) + "}");
    std::atomic<bool> destroyed{false};
    std::atomic<int> answered{0};
    SE_Ref<RecordingGet> r = Make(path.substr(1));
    r->destroyed = &destroyed;
    r->answered = &answered;
    ASSERT_EQ(r->SE_Run(), SE::SE_SM_OK);
    // The head has come with the first piece of the body; the pieces after it are arriving now.
    ASSERT_TRUE(Eventually([&] { return r->SE_GetHttpStatus() == 200; }));
    if (c.releaseAfterMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.releaseAfterMs));
    r.Reset();
    EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
    EXPECT_LE(answered.load(), 1);
    wholeBeforeRelease += answered.load();
  }
  EXPECT_TRUE(
      Eventually([] { return SE_HTTP::CSE_HttpManager::SE_ListedConnections(SE_Test::ProgramHttpSlot()) == 0; }));
  EXPECT_LE(m_notify->completions.load(), wholeBeforeRelease);
}

// A query whose HTTP layer is not started, and one that names no layer at all, fail at their start with the
// set-up error instead of sending anything.
TEST(SMHttpGetRequestSetup, WithoutTheHttpLayerTheQueryFailsAtItsStart) {
  const struct {
    const char* name;
    bool namesLayer;
  } cases[] = {{"layer not started", true}, {"no layer named", false}};
  SE_Ref<CSMExecContext> ctx = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
  ASSERT_TRUE(ctx);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<RecordingGet> r(new RecordingGet(ctx.Get(), "http://127.0.0.1:1", "x", nullptr,
                                            c.namesLayer ? &SE_Test::ProgramHttpSlot() : nullptr));
    ASSERT_EQ(r->SE_Run(), SE::SE_SM_OK);
    ASSERT_EQ(r->SE_CompletionEvent()->SE_Wait(30000), 0);
    ISE_SMError* e = nullptr;
    ASSERT_EQ(r->SE_GetResult(&e), SE::SE_SM_OK);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->SE_GetOperation(), 110);
    EXPECT_EQ(e->SE_GetCode(), SE::SE_Code(0x800300e0));
    e->ReleaseRef();
  }
  ctx->SE_Stop(0);
}

}  // namespace
}  // namespace SE_HttpTest
