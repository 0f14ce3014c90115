/*
 * Drives requests through running, completing, cancelling, timing out and nesting on a live
 * execution context, and checks what each path leaves behind. Requests and listeners append
 * strings to one mutex-guarded trace, so work done on several threads becomes a single ordered
 * list that the test thread can wait on or compare. Each test gets its own context, which is
 * stopped afterwards. Before counting references or asserting that something did not happen, tests
 * push a further request through the context as a barrier. Where an exact time-out matters the
 * clock is moved by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/SMResults.h"
#include "OSAL/Clock.h"
#include "OSAL/Sys.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/Request.h"

using namespace std::chrono_literals;
using SParams = ISE_SMNotify::SParams;

namespace {

// An ordered record of what happened, shared by the requests and listeners of a test.
class Trace {
 public:
  // Wakes all waiters, since each may be looking for a different string.
  void Add(std::string s) {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.push_back(std::move(s));
    m_cond.notify_all();
  }
  // Hands out a copy, so a test can compare it while other threads go on adding.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
  }
  // The whole history is searched at each wake-up, so an event recorded before the call counts
  // too. An event that can occur twice is satisfied by its first occurrence; use Count or a
  // distinct name for those. False means the bound ran out.
  bool WaitFor(const std::string& s, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] {
      for (auto& e : m_events)
        if (e == s) return true;
      return false;
    });
  }
  // Only a snapshot: a count of 0 or 1 proves something only once the work that could add another
  // entry has been handled.
  size_t Count(const std::string& s) {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    for (auto& e : m_events) n += e == s;
    return n;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  std::vector<std::string> m_events;
};

// Turns the request's hooks into trace entries of the form name.hook. Set onStart before SE_Run,
// because the context's thread reads it without a lock.
class TestRequest final : public CSE_SMRequest {
 public:
  TestRequest(std::string name, Trace& trace, ISE_SMExecContext* ctx, ISE_SMNotify* listener = nullptr)
      : CSE_SMRequest(ctx, listener), m_name(std::move(name)), m_trace(trace) {}
  std::function<void(TestRequest&)> onStart;
  // Written before the start entry is added, so a test that has seen that entry or a later one
  // through the trace's lock may read it.
  std::thread::id startThread;

  void OnStart() override {
    startThread = std::this_thread::get_id();
    // Recorded ahead of the callback, so the start entry precedes whatever the callback sets off.
    // Seeing it does not mean that the callback has returned.
    m_trace.Add(m_name + ".start");
    if (onStart) onStart(*this);
  }
  void OnExecQuit() override { m_trace.Add(m_name + ".quit"); }
  void OnCleanup() override {
    // Recorded before the base class cleans up, so a test that has seen this entry still needs a
    // Drain before it can rely on the listeners having been let go.
    m_trace.Add(m_name + ".cleanup");
    CSE_SMRequest::OnCleanup();
  }
  void OnSubRequestComplete(ISE_SMRequest* sub) override {
    CSE_SMValue v;
    sub->SE_GetProperty(kPropError, v);
    // The suffix appears only when the context reports the calling thread as its own, so comparing
    // against "P.sub@ctx" checks the thread as well as the order.
    m_trace.Add(m_name + ".sub" + (SE_Context()->SE_IsCurrent() ? "@ctx" : ""));
    CSE_SMRequest::OnSubRequestComplete(sub);
  }

 private:
  std::string m_name;
  Trace& m_trace;
};

// Stores what it was told before adding its trace entry; a test that has seen the entry can then
// read the fields without a lock of their own.
class Listener final : public ISE_SMNotify {
 public:
  Listener(std::string name, Trace& trace) : m_name(std::move(name)), m_trace(trace) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    lastSender = p.sender;
    lastData = p.data;
    thread = std::this_thread::get_id();
    // The message id becomes part of the event name, so id 0 for a listener "L" reads "L.notify0".
    m_trace.Add(m_name + ".notify" + std::to_string(p.messageId));
    return SE::SE_SM_OK;
  }
  // Plain pointers without a reference, good for comparing identity only.
  ISE_BaseEx* lastSender = nullptr;
  ISE_BaseEx* lastData = nullptr;
  std::thread::id thread;

 private:
  std::string m_name;
  Trace& m_trace;
};

// The error of a completed request, as {operation, code}; {-1, 0} when there is none.
std::pair<int32_t, SE::SE_Result> ErrorOf(ISE_SMRequest* r) {
  // SE_GetResult hands over a reference with the error object, so it is given back once operation
  // and code have been copied out. A completed request without an error leaves the pointer null,
  // which is why it starts that way.
  ISE_SMError* e = nullptr;
  EXPECT_EQ(r->SE_GetResult(&e), SE::SE_SM_OK);
  if (!e) return {-1, 0};
  auto out = std::make_pair(e->SE_GetOperation(), e->SE_GetCode());
  e->ReleaseRef();
  return out;
}

class SMRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    // Adopt takes over the reference that comes with the new object instead of adding a second
    // one.
    ctx = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
    ASSERT_TRUE(ctx);
  }
  void TearDown() override {
    // The check covers a failed SetUp, after which gtest still calls TearDown. The result is
    // ignored because some tests have stopped the context themselves.
    if (ctx) ctx->SE_Stop(0);
  }
  // A null context argument means the fixture's own, so a request with no context at all has to be
  // constructed directly.
  SE_Ref<TestRequest> NewRequest(const std::string& name, ISE_SMNotify* listener = nullptr,
                                 ISE_SMExecContext* c = nullptr) {
    return SE_Ref<TestRequest>(new TestRequest(name, trace, c ? c : ctx.Get(), listener));
  }
  SE_Ref<Listener> NewListener(const std::string& name) { return SE_Ref<Listener>(new Listener(name, trace)); }
  // Returns once every message queued so far has been handled and destroyed.
  void Drain() {
    // The barrier relies on the context taking messages in the order they were posted. Work that
    // an earlier message posts in turn lands behind this request, so a chain of two steps needs
    // two calls. It also adds "drain" entries to the trace, so take a full event list before
    // calling it.
    auto m = NewRequest("drain");
    m->onStart = [](TestRequest& self) { self.SE_Complete(nullptr); };
    m->SE_Run();
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(WaitCompleted(m.Get()));
  }
  static bool WaitCompleted(CSE_SMRequest* r) {
    // The completion event is signalled once; SE_IsCompleted stays true whoever took the signal.
    return r->SE_CompletionEvent()->SE_Wait(10000) == 0 && r->SE_IsCompleted() == 1;
  }
  // Declared before the context so that it is destroyed after it: requests and listeners hold
  // plain references to the trace.
  Trace trace;
  SE_Ref<CSMExecContext> ctx;
};

// The time-out runs on the manual clock: short of it the request still runs; at it the request completes
// once, timed out; moved on three times as far, the clock brings no second notice and the elapsed time stays.
TEST_F(SMRequestTest, TimeoutCompletesOnceWithTimedOutError) {
  // In place before the request runs, so that its start time and its timer both come from this
  // clock and the elapsed time can be compared exactly.
  SE_OSAL::SE_ManualClock clock;
  auto l = NewListener("L");
  auto r = NewRequest("R", l.Get());
  r->SE_SetTimeout(100);
  ASSERT_EQ(r->SE_Run(), SE::SE_SM_OK);
  ASSERT_TRUE(trace.WaitFor("R.start"));
  clock.Advance(99ms);
  Drain();  // two turns: an early expiry and the completion it sets off
  Drain();
  EXPECT_EQ(r->SE_IsCompleted(), 0) << "timed out before its time";
  clock.Advance(1ms);
  ASSERT_TRUE(trace.WaitFor("L.notify0"));
  ASSERT_TRUE(WaitCompleted(r.Get()));
  EXPECT_EQ(ErrorOf(r.Get()), std::make_pair(1, SE::SE_SM_TIMED_OUT));
  ASSERT_TRUE(trace.WaitFor("R.cleanup"));
  // The request reports itself both as the sender and as the data.
  EXPECT_EQ(l->lastSender, static_cast<ISE_BaseEx*>(r.Get()));
  EXPECT_EQ(l->lastData, static_cast<ISE_BaseEx*>(r.Get()));
  EXPECT_EQ(ctx->SE_KillTimer(r.Get(), CSE_SMRequest::kTimeoutTimerId), SE::SE_SM_FAIL);  // killed
  CSE_SMValue elapsed;
  ASSERT_EQ(r->SE_GetProperty(ISE_SMRequest::kPropElapsed, elapsed), SE::SE_SM_OK);
  EXPECT_GE(static_cast<uint32_t>(elapsed), 90u);
  EXPECT_EQ(static_cast<uint32_t>(elapsed), 100u);
  // The clock now stands at 99 + 1 + 300 = 400, yet the elapsed time must still read 100.
  clock.Advance(300ms);
  Drain();
  EXPECT_EQ(trace.Count("L.notify0"), 1u);
  CSE_SMValue again;
  r->SE_GetProperty(ISE_SMRequest::kPropElapsed, again);
  EXPECT_EQ(static_cast<uint32_t>(again), static_cast<uint32_t>(elapsed));  // fixed once completed
  // The clean-up entry was recorded before the listeners were released, so the queue is emptied
  // before the count is read.
  Drain();
  EXPECT_EQ(l->SE_RefCount(), 1);  // released by the clean-up
}

// Cancelling is a request to the context: the first call is accepted and its code becomes the
// error under operation 1. A second call is refused even if the first has not been handled yet, so
// it cannot replace the code.
TEST_F(SMRequestTest, CancelRecordsCodeAndIsRefusedAfterwards) {
  auto r = NewRequest("R");
  ASSERT_EQ(r->SE_Run(), SE::SE_SM_OK);
  ASSERT_TRUE(trace.WaitFor("R.start"));
  EXPECT_EQ(r->SE_Cancel(SE::SE_Code(0x80070006)), SE::SE_SM_OK);
  EXPECT_EQ(r->SE_Cancel(SE::SE_Code(0x80070007)), SE::SE_SM_FAIL);  // already requested
  ASSERT_TRUE(WaitCompleted(r.Get()));
  EXPECT_EQ(ErrorOf(r.Get()), std::make_pair(1, SE::SE_Code(0x80070006)));
  EXPECT_EQ(r->SE_Cancel(SE::SE_Code(0x80070006)), SE::SE_SM_FAIL);  // completed
  // 1 differs from both SE_SM_OK and SE_SM_FAIL and is what running an already completed request
  // returns.
  EXPECT_EQ(r->SE_Run(), 1);
}

TEST_F(SMRequestTest, CancelBeforeRunCompletesAndRunPostsNothing) {
  auto r = NewRequest("R");
  ASSERT_EQ(r->SE_Cancel(SE::SE_SM_CANCELLED), SE::SE_SM_OK);
  ASSERT_TRUE(WaitCompleted(r.Get()));
  EXPECT_EQ(ErrorOf(r.Get()), std::make_pair(1, SE::SE_SM_CANCELLED));
  EXPECT_EQ(r->SE_Run(), 1);
  ASSERT_TRUE(trace.WaitFor("R.cleanup"));
  // Had SE_Run posted a start for the cancelled request, it would lie ahead of the marker's, so
  // once the marker has started a count of 0 is conclusive.
  auto marker = NewRequest("M");
  marker->SE_Run();
  ASSERT_TRUE(trace.WaitFor("M.start"));
  EXPECT_EQ(trace.Count("R.start"), 0u);
}

// The request is never run: SE_Complete works directly on the calling thread, so the results can
// be checked without waiting.
TEST_F(SMRequestTest, FirstErrorWinsAndListenersHearOnce) {
  auto l = NewListener("L");
  auto r = NewRequest("R", l.Get());
  auto a = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(3, SE::SE_Code(0x80030064)));
  auto b = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(4, SE::SE_Code(0x80030065)));
  EXPECT_EQ(r->SE_Complete(a.Get()), SE::SE_SM_OK);
  // The later call still reports success, but its error is dropped.
  EXPECT_EQ(r->SE_Complete(b.Get()), SE::SE_SM_OK);
  EXPECT_EQ(ErrorOf(r.Get()), std::make_pair(3, SE::SE_Code(0x80030064)));
  EXPECT_EQ(trace.Count("L.notify0"), 1u);
  EXPECT_EQ(l->thread, std::this_thread::get_id());  // synchronously, on the completing thread
}

// Several threads complete one request at once: one completion wins and listeners hear it once.
TEST_F(SMRequestTest, ConcurrentCompletionNotifiesOnce) {
  constexpr int kRounds = 100, kThreads = 4;
  for (int round = 0; round < kRounds; ++round) {
    // A listener name per round keeps earlier rounds out of the count, as the trace is shared by
    // all rounds.
    auto l = NewListener("L" + std::to_string(round));
    auto r = NewRequest("R", l.Get());
    r->SE_Run();
    std::vector<SE_Ref<CSE_SMError>> errors;
    for (int t = 0; t < kThreads; ++t)
      errors.push_back(SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(10 + t, SE::SE_SM_FAIL)));
    // Holds the threads until all have been created, which makes their calls more likely to
    // overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        // The last thread cancels while the others complete with operations 10, 11 and 12.
        if (t == kThreads - 1)
          r->SE_Cancel(SE::SE_SM_CANCELLED);
        else
          r->SE_Complete(errors[t].Get());
      });
    go = true;
    // The losing calls must be over as well before a count of one means anything.
    for (auto& th : threads) th.join();
    ASSERT_TRUE(WaitCompleted(r.Get()));
    auto err = ErrorOf(r.Get());
    // The winner is either a direct completion, 10 to 12, or the cancellation, which reports
    // operation 1.
    EXPECT_TRUE((err.first >= 10 && err.first < 10 + kThreads - 1) || err.first == 1) << err.first;
    EXPECT_EQ(trace.Count("L" + std::to_string(round) + ".notify0"), 1u);
  }
}

TEST_F(SMRequestTest, ResultPropertiesBeforeAndAfterCompletion) {
  auto data = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(0, 0));  // any object will do
  auto r = NewRequest("R");
  // Keeps OnStart from completing the request until the checks on the running state are done.
  std::atomic<bool> release{false};
  r->onStart = [&](TestRequest& self) {
    while (!release) std::this_thread::sleep_for(1ms);
    self.SE_SetData(data.Get());
    self.SE_Complete(nullptr);
  };
  CSE_SMValue v;
  // Error, data and result are refused until completion, whereas the elapsed time can be read as
  // soon as the request runs.
  EXPECT_EQ(r->SE_GetProperty(ISE_SMRequest::kPropError, v), SE::SE_SM_FAIL);
  EXPECT_EQ(r->SE_GetProperty(ISE_SMRequest::kPropData, v), SE::SE_SM_FAIL);
  ISE_SMError* e = nullptr;
  EXPECT_EQ(r->SE_GetResult(&e), SE::SE_SM_FAIL);
  r->SE_Run();
  // Elapsed time grows while the request runs.
  CSE_SMValue t0, t1;
  ASSERT_EQ(r->SE_GetProperty(ISE_SMRequest::kPropElapsed, t0), SE::SE_SM_OK);
  // Real time has to pass here. The unsigned difference stays right even if the tick counter wraps
  // between the two readings.
  uint32_t tick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  while (SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() - tick < 5) std::this_thread::sleep_for(1ms);
  r->SE_GetProperty(ISE_SMRequest::kPropElapsed, t1);
  EXPECT_GT(static_cast<uint32_t>(t1), static_cast<uint32_t>(t0));
  release = true;
  ASSERT_TRUE(WaitCompleted(r.Get()));

  ASSERT_EQ(r->SE_GetProperty(ISE_SMRequest::kPropError, v), SE::SE_SM_OK);
  // Success with an empty value tells "completed without an error" apart from "not completed yet",
  // which fails.
  EXPECT_EQ(v.Type(), CSE_SMValue::SE_TYPE_EMPTY);  // no error object
  ASSERT_EQ(r->SE_GetProperty(ISE_SMRequest::kPropData, v), SE::SE_SM_OK);
  EXPECT_EQ(v.GetBase(), static_cast<ISE_BaseEx*>(data.Get()));
  EXPECT_EQ(r->SE_GetResult(&e), SE::SE_SM_OK);
  EXPECT_EQ(e, nullptr);  // untouched
  // The data went in through SE_SetData; setting it as a property is refused.
  EXPECT_EQ(r->SE_SetProperty(ISE_SMRequest::kPropData, CSE_SMValue(7u)), SE::SE_SM_FAIL);
  EXPECT_EQ(r->SE_GetProperty(99, v), SE::SE_SM_FAIL);

  struct Case {
    int32_t position;
    SE::SE_Result result;
    int32_t id;
  };
  for (auto c : {Case{0, SE::SE_SM_OK, 2}, Case{1, SE::SE_SM_OK, 3}, Case{2, SE::SE_SM_FAIL, -1},
                 Case{-1, SE::SE_SM_FAIL, -1}}) {
    // Starts at -1 so that the refused positions, 2 and -1, show that the output was left alone.
    int32_t id = -1;
    EXPECT_EQ(r->SE_EnumProperties(c.position, id), c.result);
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(SMRequestTest, CompletedInTheStartMillisecondReportsZero) {
  // Retry until start and completion fall in the same tick (almost always the first time).
  for (int i = 0; i < 50; ++i) {
    auto q = NewRequest("Q" + std::to_string(i));
    q->onStart = [](TestRequest& self) { self.SE_Complete(nullptr); };
    // Taken before the run and compared after the elapsed time was read: if the tick is still the
    // same, start and completion both fell within it and the difference must be 0.
    uint32_t before = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
    q->SE_Run();
    ASSERT_TRUE(WaitCompleted(q.Get()));
    CSE_SMValue v;
    q->SE_GetProperty(ISE_SMRequest::kPropElapsed, v);
    if (SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() == before) {
      EXPECT_EQ(static_cast<uint32_t>(v), 0u);
      return;
    }
  }
}

TEST_F(SMRequestTest, ListenersInOrderAdded) {
  auto l1 = NewListener("L1");
  auto l2 = NewListener("L2");
  auto r = NewRequest("R", l1.Get());
  // The listener given to the constructor is already first in line, so this one is told second.
  EXPECT_EQ(r->SE_AddNotify(l2.Get()), SE::SE_SM_OK);
  // Refusing duplicates keeps a listener from hearing one completion twice.
  EXPECT_EQ(r->SE_AddNotify(l1.Get()), SE::SE_SM_FAIL);  // already listening
  EXPECT_EQ(r->SE_AddNotify(nullptr), SE::SE_SM_FAIL);
  r->onStart = [](TestRequest& self) { self.SE_Complete(nullptr); };
  r->SE_Run();
  ASSERT_TRUE(trace.WaitFor("R.cleanup"));
  // The clean-up is the last entry expected, so the full list can be compared here, which also
  // rules out extra entries.
  auto e = trace.Events();
  ASSERT_EQ(e, (std::vector<std::string>{"R.start", "L1.notify0", "L2.notify0", "R.cleanup"}));
  EXPECT_EQ(l1->thread, r->startThread);  // completed on the framework thread, told there
  EXPECT_EQ(r->SE_RemoveNotify(l1.Get()), SE::SE_SM_OK);  // not listed any more: still 0x30000
}

TEST_F(SMRequestTest, SubRequestCompletionHandledBeforeChildCleanup) {
  auto parent = NewRequest("P");
  auto child = NewRequest("C");
  child->onStart = [](TestRequest& self) { self.SE_Complete(nullptr); };
  parent->onStart = [&](TestRequest& self) {
    // Linked before the child runs, so its completion cannot slip past the parent.
    ASSERT_EQ(self.SE_AddSubRequest(child.Get()), SE::SE_SM_OK);
    child->SE_Run();
  };
  parent->SE_Run();
  ASSERT_TRUE(trace.WaitFor("C.cleanup"));
  auto e = trace.Events();
  // The parent hears of the completion while the child has not yet been cleaned up, so it can
  // still read the child's results.
  ASSERT_EQ(e, (std::vector<std::string>{"P.start", "C.start", "P.sub@ctx", "C.cleanup"}));
  EXPECT_EQ(parent->SE_IsCompleted(), 0);  // the base never completes the parent
  Drain();
  // The child keeps no link to the parent: neither as listener nor as parent.
  EXPECT_EQ(parent->SE_RefCount(), 1);
  EXPECT_EQ(child->SE_RefCount(), 1);
  // The parent is still running, so it is brought to an end before the context stops.
  parent->SE_Cancel(SE::SE_SM_CANCELLED);
  ASSERT_TRUE(WaitCompleted(parent.Get()));
}

TEST_F(SMRequestTest, TimerOwningRequestHearsTheQuit) {
  auto r = NewRequest("R");
  // Far enough off that the timer is still pending when the context stops.
  r->SE_SetTimeout(100000);
  r->SE_Run();
  ASSERT_TRUE(trace.WaitFor("R.start"));
  EXPECT_EQ(ctx->SE_Stop(3), SE::SE_SM_OK);
  // Checked without waiting: the quit must have been delivered by the time SE_Stop returns. It
  // does not complete the request.
  EXPECT_EQ(trace.Count("R.quit"), 1u);
  EXPECT_EQ(r->SE_IsCompleted(), 0);
}

// A time-out set on a running request replaces the one it ran with and counts from that moment. The
// time-outs run on the manual clock.
TEST_F(SMRequestTest, SetTimeoutOnRunningRequestRestartsTimer) {
  SE_OSAL::SE_ManualClock clock;
  auto r = NewRequest("R");
  r->SE_SetTimeout(100);
  r->SE_Run();
  ASSERT_TRUE(trace.WaitFor("R.start"));
  clock.Advance(90ms);
  // Set at 90, the new time-out is due at 90 + 30 = 120. At 119 the first one, due at 100, would
  // have fired had it survived; one more millisecond reaches the new one.
  r->SE_SetTimeout(30);
  clock.Advance(29ms);  // past the first time-out, short of the new one
  // A time-out's expiry reaches the request in one turn of the context and its completion in the next.
  Drain();
  Drain();
  EXPECT_EQ(r->SE_IsCompleted(), 0) << "timed out before the new time-out";
  clock.Advance(1ms);
  ASSERT_TRUE(WaitCompleted(r.Get()));
  EXPECT_EQ(ErrorOf(r.Get()), std::make_pair(1, SE::SE_SM_TIMED_OUT));
}

// A request on a context whose loop has ended completes with {6, 0x80030000} instead of hanging, and
// still lets go of its listeners.
TEST_F(SMRequestTest, PostToEndedContextCompletesWithError) {
  ASSERT_EQ(ctx->SE_Stop(0), SE::SE_SM_OK);
  auto l = NewListener("L");
  auto r = NewRequest("R", l.Get());
  // The refused post completes the request and cleans it up within this call, so nothing below has
  // to wait.
  EXPECT_EQ(r->SE_Run(), SE::SE_SM_FAIL);
  EXPECT_EQ(r->SE_IsCompleted(), 1);
  EXPECT_EQ(ErrorOf(r.Get()), std::make_pair(6, SE::SE_SM_FAIL));
  EXPECT_EQ(trace.Count("L.notify0"), 1u);
  EXPECT_EQ(trace.Count("R.cleanup"), 1u);
  EXPECT_EQ(l->SE_RefCount(), 1);
  // The failed post must not keep a reference to the request.
  EXPECT_EQ(r->SE_RefCount(), 1);
}

// With no context to post to, both calls are refused, and by the end of them the request is
// completed with operation 6, as on an ended context.
TEST_F(SMRequestTest, RequestWithoutContext) {
  auto l = NewListener("L");
  auto r = SE_Ref<TestRequest>(new TestRequest("R", trace, nullptr, l.Get()));
  EXPECT_EQ(r->SE_Cancel(SE::SE_SM_CANCELLED), SE::SE_SM_FAIL);
  EXPECT_EQ(r->SE_PostMessage(5000, nullptr, 0, 0, nullptr), SE::SE_SM_FAIL);
  EXPECT_EQ(r->SE_IsCompleted(), 1);
  EXPECT_EQ(ErrorOf(r.Get()), std::make_pair(6, SE::SE_SM_FAIL));
  EXPECT_EQ(trace.Count("L.notify0"), 1u);
  EXPECT_EQ(trace.Count("R.cleanup"), 1u);  // run directly without a context
  EXPECT_EQ(r->SE_Run(), 1);
}

TEST_F(SMRequestTest, RequestInterfaces) {
  auto r = NewRequest("R");
  for (uint32_t id : {SE_IID::BaseEx, SE_IID::SMPropSet, SE_IID::SMRequest, SE_IID::SMRequestImpl, SE_IID::SMNotify}) {
    void* out = nullptr;
    ASSERT_EQ(r->SE_GetOtherInterface(id, &out), SE::SE_SM_OK) << id;
    ASSERT_NE(out, nullptr);
    // Each successful query adds a reference, whichever interface was asked for; all views share
    // the one count, so it can be given back through the request.
    EXPECT_EQ(r->SE_RefCount(), 2);
    r->ReleaseRef();
  }
  auto viaNotify = SE_QueryInterface<ISE_SMNotify>(r.Get(), SE_IID::SMNotify);
  // The cast matters: in a class with several bases, the notify view may have a different address
  // from the object.
  EXPECT_EQ(viaNotify.Get(), static_cast<ISE_SMNotify*>(r.Get()));
  void* out = nullptr;
  EXPECT_EQ(r->SE_GetOtherInterface(SE_IID::SMError, &out), SE::SE_SM_FAIL);
  EXPECT_EQ(r->SE_GetOtherInterface(SE_IID::SMRequest, nullptr), SE::SE_SM_FAIL);
}

// Text and extended operation code are set on the object directly, as the creating call here takes
// only operation, code and extended code.
TEST(SMError, Accessors) {
  auto e = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(109, SE::SE_Code(0x80030156), 0x1234));
  e->m_text = "relay refused";
  e->m_exOpCode = 7;
  EXPECT_EQ(e->SE_GetOperation(), 109);
  EXPECT_EQ(e->SE_GetCode(), SE::SE_Code(0x80030156));
  EXPECT_EQ(e->SE_GetExCode(), 0x1234);
  EXPECT_EQ(e->SE_GetExOpCode(), 7);
  CSE_UAL_Desc8 text;
  EXPECT_EQ(e->SE_GetErrorCode(text), 0);
  EXPECT_TRUE(text == "relay refused");
  struct Case {
    SE::SE_Result code;
    uint32_t scope;
  };
  // The scope is bits 16 to 23 of the code: 0x80070006 gives 7, and 0x92340011 gives 0x34 rather
  // than 0x1234, so the upper bits are masked off.
  for (auto c : {Case{SE::SE_Code(0x80070006), 7}, Case{SE::SE_Code(0x30000), 3}, Case{SE::SE_Code(0x8008000c), 8},
                 Case{SE::SE_Code(0x92340011), 0x34}, Case{0, 0}}) {
    e->m_code = c.code;
    EXPECT_EQ(e->SE_GetErrorScopeID(), c.scope);
  }
  for (uint32_t id : {SE_IID::BaseEx, SE_IID::SMError}) {
    void* out = nullptr;
    ASSERT_EQ(e->SE_GetOtherInterface(id, &out), 0);
    EXPECT_EQ(e->SE_RefCount(), 2);
    e->ReleaseRef();
  }
  void* out = nullptr;
  // An unsupported interface gives an error code and a null output.
  EXPECT_EQ(e->SE_GetOtherInterface(SE_IID::SMRequest, &out), SE::SE_Code(0x80020000));
  EXPECT_EQ(out, nullptr);
}

}  // namespace
