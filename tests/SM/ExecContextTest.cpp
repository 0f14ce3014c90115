#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/SMResults.h"
#include "OSAL/Clock.h"
#include "SM/ExecContext.h"
#include "support/Gate.h"

using namespace std::chrono_literals;
using SParams = ISE_SMNotify::SParams;

namespace {

struct Seen {
  int who;
  uint32_t id;
  uint32_t value;
  bool onContext;
};

// Every message any receiver of a test got, in delivery order.
class Journal {
 public:
  void Add(const Seen& s) {
    std::lock_guard<std::mutex> g(m_lock);
    m_seen.push_back(s);
    m_cond.notify_all();
  }
  // Waits until pred holds over the journal.
  bool WaitUntil(const std::function<bool(const std::vector<Seen>&)>& pred, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] { return pred(m_seen); });
  }
  size_t Count(int who, uint32_t id) {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    for (auto& s : m_seen) n += s.who == who && s.id == id;
    return n;
  }
  std::vector<Seen> All() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_seen;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  std::vector<Seen> m_seen;
};

class Receiver final : public ISE_SMNotify {
 public:
  Receiver(int who, Journal& j, ISE_SMExecContext* ctx) : m_who(who), m_journal(j), m_ctx(ctx) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    m_journal.Add({m_who, p.messageId, p.value, m_ctx->SE_IsCurrent() == 1});
    if (onNotify) onNotify(p);
    return SE::SE_SM_OK;
  }
  std::function<void(SParams&)> onNotify;

 private:
  int m_who;
  Journal& m_journal;
  ISE_SMExecContext* m_ctx;
};

SParams Msg(uint32_t id, uint32_t value = 0) {
  SParams p;
  p.messageId = id;
  p.value = value;
  return p;
}

auto CountOf(int who, uint32_t id, size_t n) {
  return [=](const std::vector<Seen>& v) {
    size_t c = 0;
    for (auto& s : v) c += s.who == who && s.id == id;
    return c >= n;
  };
}

class SMExecContextTest : public testing::Test {
 protected:
  void SetUp() override {
    ctx = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
    ASSERT_TRUE(ctx);
  }
  void TearDown() override {
    // Receivers still registered are removed once the quit has reached them.
    for (auto& r : receivers) ctx->SE_RemoveNotify(r.Get());
    if (ctx) ctx->SE_Stop(0);
  }
  SE_Ref<Receiver> New(int who, bool registered = true) {
    SE_Ref<Receiver> r(new Receiver(who, journal, ctx.Get()));
    if (registered) {
      EXPECT_EQ(ctx->SE_AddNotify(r.Get()), SE::SE_SM_OK);
      receivers.push_back(r);
    }
    return r;
  }
  Journal journal;
  SE_Ref<CSMExecContext> ctx;
  std::vector<SE_Ref<Receiver>> receivers;
};

TEST_F(SMExecContextTest, StopWaitsForEveryReceiverToLeave) {
  auto r1 = New(1);
  auto r2 = New(2);
  auto r3 = New(3);
  r1->onNotify = [&](SParams& p) {  // leaves straight from its quit handler
    if (p.messageId == SE_SMMsg::kQuit) ctx->SE_RemoveNotify(r1.Get());
  };
  r2->onNotify = [&](SParams& p) {  // winds down through a message to itself
    if (p.messageId == SE_SMMsg::kQuit) ctx->SE_PostMessage(r2.Get(), Msg(1000));
    if (p.messageId == 1000) ctx->SE_RemoveNotify(r2.Get());
  };
  std::atomic<bool> stopped{false};
  SE::SE_Result stopResult = 0;
  std::thread stopper([&] {
    stopResult = ctx->SE_Stop(7);
    stopped = true;
  });
  ASSERT_TRUE(journal.WaitUntil(CountOf(2, 1000, 1)));
  for (int who = 1; who <= 3; ++who) EXPECT_EQ(journal.Count(who, SE_SMMsg::kQuit), 1u);
  for (auto& s : journal.All())
    if (s.id == SE_SMMsg::kQuit) {
      EXPECT_EQ(s.value, 7u);
      EXPECT_TRUE(s.onContext);
    }
  auto late = New(4, false);
  EXPECT_EQ(ctx->SE_AddNotify(late.Get()), SE::SE_SM_FAIL);  // refused once stopping
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(stopped);  // r3 is still registered
  EXPECT_EQ(ctx->SE_RemoveNotify(r3.Get()), SE::SE_SM_OK);
  stopper.join();
  EXPECT_EQ(stopResult, SE::SE_SM_OK);
  EXPECT_EQ(ctx->SE_RemoveNotify(r3.Get()), SE::SE_SM_FAIL);

  // The loop has ended: posting fails and delivers nothing; timers cannot be set.
  EXPECT_EQ(ctx->SE_PostMessage(r1.Get(), Msg(5)), SE::SE_SM_FAIL);
  EXPECT_EQ(ctx->SE_SetTimer(r1.Get(), 1, 10), SE::SE_SM_FAIL);
  EXPECT_EQ(journal.Count(1, 5), 0u);
  EXPECT_EQ(ctx->SE_Stop(1), SE::SE_SM_OK);  // a second stop returns at once
  for (auto* r : {r1.Get(), r2.Get(), r3.Get()}) EXPECT_EQ(r->SE_RefCount(), 2);  // ours + the fixture's
  receivers.clear();
}

TEST_F(SMExecContextTest, StopWithoutReceiversEndsAtOnce) {
  auto r = New(1, false);
  ASSERT_EQ(ctx->SE_PostMessage(r.Get(), Msg(3)), SE::SE_SM_OK);
  EXPECT_EQ(ctx->SE_Stop(static_cast<uint32_t>(-1)), SE::SE_SM_OK);
  EXPECT_EQ(journal.Count(1, 3), 1u);  // queued before the quit: delivered
  EXPECT_EQ(r->SE_RefCount(), 1);
}

TEST_F(SMExecContextTest, MessagesFromSeveralThreadsRunOnTheContext) {
  auto r = New(1);
  constexpr int kThreads = 4, kEach = 250;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ASSERT_EQ(ctx->SE_PostMessage(r.Get(), Msg(10 + t, i)), SE::SE_SM_OK);
    });
  for (auto& p : posters) p.join();
  ASSERT_TRUE(journal.WaitUntil([&](const std::vector<Seen>& v) { return v.size() >= kThreads * kEach; }));
  std::vector<uint32_t> next(kThreads, 0);
  for (auto& s : journal.All()) {
    EXPECT_TRUE(s.onContext);
    EXPECT_EQ(s.value, next[s.id - 10]++);  // each thread's messages in its own order
  }
  EXPECT_EQ(ctx->SE_IsCurrent(), 0);
}

TEST_F(SMExecContextTest, ReceiverRegistrationLimits) {
  auto r = New(1);
  EXPECT_EQ(ctx->SE_AddNotify(r.Get()), SE::SE_SM_FAIL);  // already registered
  EXPECT_EQ(ctx->SE_AddNotify(nullptr), SE::SE_SM_FAIL);
  for (int i = 0; i < 255; ++i) New(100 + i);
  auto extra = New(999, false);
  EXPECT_EQ(ctx->SE_AddNotify(extra.Get()), SE::SE_SM_FAIL);  // the 257th
  EXPECT_EQ(ctx->SE_RemoveNotify(extra.Get()), SE::SE_SM_FAIL);
  EXPECT_EQ(r->SE_RefCount(), 3);  // ours, the fixture's and the context's
}

TEST_F(SMExecContextTest, TimerRestartedWithNewPeriodRepeatsUntilKilled) {
  auto r = New(1);
  auto control = New(2);
  // Engine time moves only as the test moves it, and the timer thread hands out each expiry at its own due
  // time, so the order of expiries holds however slowly a loaded machine runs.
  SE_OSAL::SE_ManualClock clock;
  ASSERT_EQ(ctx->SE_SetTimer(r.Get(), 5, 600000), SE::SE_SM_OK);
  ASSERT_EQ(ctx->SE_SetTimer(control.Get(), 6, 600000), SE::SE_SM_OK);
  ASSERT_EQ(ctx->SE_SetTimer(r.Get(), 5, 50), SE::SE_SM_OK);  // the same timer, new period
  clock.Advance(150ms);
  ASSERT_TRUE(journal.WaitUntil(CountOf(1, SE_SMMsg::kTimer, 3), 60s));
  // Three expiries of the new period; the old one would have given none yet.
  EXPECT_EQ(journal.Count(1, SE_SMMsg::kTimer), 3u);
  EXPECT_EQ(journal.Count(2, SE_SMMsg::kTimer), 0u);
  for (auto& s : journal.All()) {
    EXPECT_EQ(s.value, 5u);
    EXPECT_TRUE(s.onContext);
  }
  EXPECT_EQ(ctx->SE_KillTimer(control.Get(), 6), SE::SE_SM_OK);
  EXPECT_EQ(ctx->SE_KillTimer(r.Get(), 5), SE::SE_SM_OK);
  EXPECT_EQ(ctx->SE_KillTimer(r.Get(), 5), SE::SE_SM_FAIL);  // one timer only, gone now
  ASSERT_EQ(ctx->SE_PostMessage(r.Get(), Msg(77)), SE::SE_SM_OK);
  ASSERT_TRUE(journal.WaitUntil(CountOf(1, 77, 1)));
  // A witness timer of four periods: a killed 50 ms timer still running would expire before its
  // first two expiries, whatever the load.
  ASSERT_EQ(ctx->SE_SetTimer(control.Get(), 7, 200), SE::SE_SM_OK);
  clock.Advance(400ms);
  ASSERT_TRUE(journal.WaitUntil(CountOf(2, SE_SMMsg::kTimer, 2), 60s));
  EXPECT_EQ(ctx->SE_KillTimer(control.Get(), 7), SE::SE_SM_OK);
  bool afterMarker = false;
  for (auto& s : journal.All()) {
    if (s.who == 1 && s.id == 77) afterMarker = true;
    if (afterMarker && s.who == 1) {
      EXPECT_NE(s.id, SE_SMMsg::kTimer);
    }
  }
}

TEST_F(SMExecContextTest, KillTimerRefusesUnknownTimers) {
  auto r = New(1);
  EXPECT_EQ(ctx->SE_KillTimer(r.Get(), 1), SE::SE_SM_FAIL);
  ASSERT_EQ(ctx->SE_SetTimer(r.Get(), 1, 100000), SE::SE_SM_OK);
  EXPECT_EQ(ctx->SE_KillTimer(r.Get(), 2), SE::SE_SM_FAIL);
  EXPECT_EQ(ctx->SE_KillTimer(nullptr, 1), SE::SE_SM_FAIL);
  EXPECT_EQ(ctx->SE_SetTimer(nullptr, 1, 10), SE::SE_SM_FAIL);
  EXPECT_EQ(r->SE_RefCount(), 4);  // ours, the fixture's, the registration and the timer
  EXPECT_EQ(ctx->SE_KillTimer(r.Get(), 1), SE::SE_SM_OK);
  EXPECT_EQ(r->SE_RefCount(), 3);
}

TEST_F(SMExecContextTest, AtMost256Timers) {
  auto r = New(1);
  for (uint32_t id = 0; id < CSMExecContext::kMaxTimers; ++id)
    ASSERT_EQ(ctx->SE_SetTimer(r.Get(), id, 100000), SE::SE_SM_OK);
  EXPECT_EQ(ctx->SE_SetTimer(r.Get(), 9999, 100000), SE::SE_SM_FAIL);
  EXPECT_EQ(ctx->SE_SetTimer(r.Get(), 7, 50000), SE::SE_SM_OK);  // an existing one restarts
  EXPECT_EQ(ctx->SE_KillTimer(r.Get(), 0), SE::SE_SM_OK);
  EXPECT_EQ(ctx->SE_SetTimer(r.Get(), 9999, 100000), SE::SE_SM_OK);
}

// A timer owner that is not a registered receiver is told of the quit, and its timer record goes.
TEST_F(SMExecContextTest, TimerOwnersGetTheQuit) {
  auto owner = New(1, false);
  ASSERT_EQ(ctx->SE_SetTimer(owner.Get(), 3, 100000), SE::SE_SM_OK);
  EXPECT_EQ(owner->SE_RefCount(), 2);
  EXPECT_EQ(ctx->SE_Stop(11), SE::SE_SM_OK);
  auto all = journal.All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, SE_SMMsg::kQuit);
  EXPECT_EQ(all[0].value, 11u);
  EXPECT_EQ(owner->SE_RefCount(), 1);
  EXPECT_EQ(ctx->SE_KillTimer(owner.Get(), 3), SE::SE_SM_FAIL);
}

// A receiver may still set a timer while it winds down after the quit (here through a message to itself).
// Once the loop has ended that timer can never run: the context must not keep the receiver, which may hold
// the context in turn (the two would keep each other alive).
TEST_F(SMExecContextTest, TimersSetWhileStoppingAreDroppedWhenTheLoopEnds) {
  auto r = New(1);
  r->onNotify = [&](SParams& p) {
    if (p.messageId == SE_SMMsg::kQuit) ctx->SE_PostMessage(r.Get(), Msg(1000));
    if (p.messageId == 1000) {
      EXPECT_EQ(ctx->SE_SetTimer(r.Get(), 9, 100000), SE::SE_SM_OK);
      ctx->SE_RemoveNotify(r.Get());
    }
  };
  EXPECT_EQ(ctx->SE_Stop(0), SE::SE_SM_OK);
  EXPECT_EQ(journal.Count(1, 1000), 1u);
  receivers.clear();
  EXPECT_EQ(r->SE_RefCount(), 1);  // ours only
  EXPECT_EQ(ctx->SE_KillTimer(r.Get(), 9), SE::SE_SM_FAIL);
  EXPECT_EQ(ctx->SE_SetTimer(r.Get(), 9, 10), SE::SE_SM_FAIL);  // the loop has ended
}

// The timer thread can post an expiry just before the owner kills or restarts the timer; the loop, held in a
// delivery meanwhile, gets to that expiry only afterwards. The order is forced: the loop is held, the manual
// clock moves the timer past its due time (the expiry is queued once Advance returns), then the owner acts
// and the loop goes on. An expiry of a schedule that no longer runs never reaches the owner; a timer left
// running, or set again, still gets its own.
TEST_F(SMExecContextTest, AnExpiryQueuedBeforeItsTimerIsKilledIsNotDelivered) {
  enum class Act { None, Kill, KillOnTheContext, KillAndSetAgain, Restart };
  struct Case {
    const char* name;
    Act act;
    size_t delivered;  // expiries the owner gets before a message posted after the act
  };
  const Case cases[] = {
      {"left running", Act::None, 1},
      {"killed", Act::Kill, 0},
      {"killed on the context, in a message queued ahead of the expiry", Act::KillOnTheContext, 0},
      {"killed and set again: only the new schedule's expiry", Act::KillAndSetAgain, 1},
      {"restarted with a new period", Act::Restart, 0},
  };
  constexpr uint32_t kTimerId = 5, kKill = 78, kMarker = 77;
  SE_OSAL::SE_ManualClock clock;
  int who = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++who;
    auto owner = New(who);
    owner->onNotify = [&](SParams& p) {
      if (p.messageId == kKill) EXPECT_EQ(ctx->SE_KillTimer(owner.Get(), kTimerId), SE::SE_SM_OK);
    };
    SE_Test::HoldingGate gate;
    auto stall = New(100 + who);
    stall->onNotify = [&](SParams& p) {
      if (p.messageId == 1) gate.Enter();  // not the quit, which comes after this case's gate has gone
    };
    ASSERT_EQ(ctx->SE_PostMessage(stall.Get(), Msg(1)), SE::SE_SM_OK);
    ASSERT_TRUE(gate.WaitEntered());
    if (c.act == Act::KillOnTheContext) ASSERT_EQ(ctx->SE_PostMessage(owner.Get(), Msg(kKill)), SE::SE_SM_OK);
    ASSERT_EQ(ctx->SE_SetTimer(owner.Get(), kTimerId, 100), SE::SE_SM_OK);
    clock.Advance(100ms);  // the expiry is queued behind the held delivery
    switch (c.act) {
      case Act::None:
      case Act::KillOnTheContext:
        break;
      case Act::Kill:
        EXPECT_EQ(ctx->SE_KillTimer(owner.Get(), kTimerId), SE::SE_SM_OK);
        break;
      case Act::KillAndSetAgain:
        EXPECT_EQ(ctx->SE_KillTimer(owner.Get(), kTimerId), SE::SE_SM_OK);
        ASSERT_EQ(ctx->SE_SetTimer(owner.Get(), kTimerId, 100), SE::SE_SM_OK);
        clock.Advance(100ms);
        break;
      case Act::Restart:
        ASSERT_EQ(ctx->SE_SetTimer(owner.Get(), kTimerId, 100000), SE::SE_SM_OK);
        break;
    }
    ASSERT_EQ(ctx->SE_PostMessage(owner.Get(), Msg(kMarker)), SE::SE_SM_OK);
    gate.Release();
    ASSERT_TRUE(journal.WaitUntil(CountOf(who, kMarker, 1)));
    size_t delivered = 0;
    for (const Seen& s : journal.All()) {
      if (s.who != who) continue;
      if (s.id == kMarker) break;
      delivered += s.id == SE_SMMsg::kTimer;
    }
    EXPECT_EQ(delivered, c.delivered);
    ctx->SE_KillTimer(owner.Get(), kTimerId);  // still set in some cases
  }
}

TEST_F(SMExecContextTest, OtherInterfaces) {
  for (uint32_t id : {SE_IID::BaseEx, SE_IID::SMExecContext}) {
    void* out = nullptr;
    ASSERT_EQ(ctx->SE_GetOtherInterface(id, &out), SE::SE_SM_OK);
    ASSERT_NE(out, nullptr);
    if (id == SE_IID::BaseEx)
      static_cast<ISE_BaseEx*>(out)->ReleaseRef();
    else
      static_cast<ISE_SMExecContext*>(out)->ReleaseRef();
  }
  void* out = nullptr;
  EXPECT_EQ(ctx->SE_GetOtherInterface(SE_IID::SMPropSet, &out), SE::SE_SM_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ctx->SE_RefCount(), 2);  // ours and the loop's
}

// Threads set, restart and kill short timers while they fire; every record must stay valid for the
// expiries that read it, and every reference must come back.
TEST_F(SMExecContextTest, ConcurrentTimerChurn) {
  constexpr int kThreads = 4, kRounds = 300;
  std::vector<SE_Ref<Receiver>> owners;
  for (int t = 0; t < kThreads; ++t) owners.push_back(New(t));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        uint32_t id = i % 3;
        ctx->SE_SetTimer(owners[t].Get(), id, 1 + i % 2);
        if (i % 4 == 0) std::this_thread::sleep_for(1ms);
        if (i % 2) ctx->SE_KillTimer(owners[t].Get(), id);
      }
      for (uint32_t id = 0; id < 3; ++id) ctx->SE_KillTimer(owners[t].Get(), id);
    });
  for (auto& th : threads) th.join();
  // Flush expiries already queued, then every timer reference has been given back.
  auto marker = New(99);
  ASSERT_EQ(ctx->SE_PostMessage(marker.Get(), Msg(1)), SE::SE_SM_OK);
  ASSERT_TRUE(journal.WaitUntil(CountOf(99, 1, 1)));
  for (auto& o : owners) EXPECT_EQ(o->SE_RefCount(), 3);  // ours, the fixture's, the registration
}

// ---- calls among messages ----

// An object calls are bound to, whose references the test watches.
class Bound final : public ISE_BaseEx {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }
};

using SE_Test::Gate;

// An object that holds a context, as a mailbox holds its engine's.
class ContextHolder final : public ISE_BaseEx {
 public:
  explicit ContextHolder(ISE_SMExecContext* context) : m_context(context) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }

 private:
  SE_Ref<ISE_SMExecContext> m_context;
};

// A call refused after the loop's end whose references are the last ones on its bound object, which holds the
// last reference on the context: the context goes when the refused call has been freed, not while it is.
TEST(SMExecContextEndTest, ARefusedCallHoldingTheLastReferenceOnItsContextsHolder) {
  SE_Ref<CSMExecContext> context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
  ASSERT_TRUE(context);
  ASSERT_EQ(context->SE_Stop(0), SE::SE_SM_OK);
  ContextHolder* holder = new ContextHolder(context.Get());  // no reference yet: the call below takes it
  ISE_SMExecContext* raw = context.Get();
  context.Reset();  // the holder's is the context's last reference
  bool ran = false;
  EXPECT_EQ(raw->SE_PostCall(holder, [&ran, last = SE_Ref<ContextHolder>(holder)] { ran = true; }),
            SE::SE_SM_FAIL);
  EXPECT_FALSE(ran);
}

// A call takes its place among the messages: each poster sends a message (a receive, even value), a call
// (a stall, odd value) and the next message, and every poster's calls are seen between the messages they
// were posted between, on the context, from one thread, in bursts from four, behind a stalled delivery and
// from a delivery on the context itself. The queue holds the bound object until its calls have run.
TEST_F(SMExecContextTest, ACallKeepsItsPlaceAmongMessages) {
  struct Case {
    const char* name;
    int posters;
    uint32_t each;      // message-and-call pairs per poster
    bool stalled;       // the loop is held in a delivery while they post
    bool fromContext;   // one poster, posting from a delivery on the context
  };
  const Case cases[] = {
      {"one thread", 1, 300, false, false},
      {"bursts from four threads", 4, 400, false, false},
      {"four threads behind a stalled delivery", 4, 250, true, false},
      {"from a delivery on the context", 1, 200, false, true},
  };
  constexpr int kCallWho = 2;
  uint32_t firstId = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    firstId += 10;  // each case's posters have ids of their own
    const auto ours = [&](const Seen& s) {
      return (s.who == 1 || s.who == kCallWho) && s.id >= firstId && s.id < firstId + 10;
    };
    auto r = New(1);
    SE_Ref<Bound> bound(new Bound);
    const int32_t base = bound->SE_RefCount();
    Gate entered, release;
    auto stall = New(3);
    stall->onNotify = [&](SParams&) {
      entered.Open();
      release.Wait();
    };
    // One poster's run: a message, then a call, per pair; the last message closes the run.
    auto post = [&](int p) {
      const uint32_t id = firstId + static_cast<uint32_t>(p);
      for (uint32_t i = 0; i < c.each; ++i) {
        EXPECT_EQ(ctx->SE_PostMessage(r.Get(), Msg(id, 2 * i)), SE::SE_SM_OK);
        EXPECT_EQ(ctx->SE_PostCall(bound.Get(), [&, id, i] {
          journal.Add({kCallWho, id, 2 * i + 1, ctx->SE_IsCurrent() == 1});
        }), SE::SE_SM_OK);
      }
      EXPECT_EQ(ctx->SE_PostMessage(r.Get(), Msg(id, 2 * c.each)), SE::SE_SM_OK);
    };
    if (c.stalled) {
      ASSERT_EQ(ctx->SE_PostMessage(stall.Get(), Msg(1)), SE::SE_SM_OK);
      ASSERT_TRUE(entered.Wait());
    }
    if (c.fromContext) {
      r->onNotify = [&](SParams& p) {
        if (p.messageId == 1) post(0);
      };
      ASSERT_EQ(ctx->SE_PostMessage(r.Get(), Msg(1)), SE::SE_SM_OK);
    } else {
      std::vector<std::thread> posters;
      for (int p = 0; p < c.posters; ++p) posters.emplace_back(post, p);
      for (auto& t : posters) t.join();
    }
    if (c.stalled) {
      EXPECT_EQ(bound->SE_RefCount(), base + static_cast<int32_t>(c.posters * c.each));  // one per queued call
      release.Open();
    }
    const size_t expected = static_cast<size_t>(c.posters) * (2 * c.each + 1);
    ASSERT_TRUE(journal.WaitUntil([&](const std::vector<Seen>& v) {
      size_t n = 0;
      for (auto& s : v) n += ours(s);
      return n >= expected;
    }));
    std::vector<uint32_t> next(static_cast<size_t>(c.posters), 0);
    for (const Seen& s : journal.All()) {
      if (!ours(s)) continue;
      EXPECT_TRUE(s.onContext);
      uint32_t& n = next[s.id - firstId];
      EXPECT_EQ(s.value, n) << "poster " << s.id - firstId << " out of order";
      EXPECT_EQ(s.who, s.value % 2 ? kCallWho : 1) << "value " << s.value;
      n = s.value + 1;
    }
    for (uint32_t n : next) EXPECT_EQ(n, 2 * c.each + 1);
    EXPECT_EQ(bound->SE_RefCount(), base);  // every call has run and let go of it
  }
}

// A call without an object or a function is refused; one still queued when the loop ends is dropped unrun
// and one posted after the end is refused, each giving its reference back.
TEST_F(SMExecContextTest, ACallIsRefusedOrDroppedOnceTheLoopEnds) {
  SE_Ref<Bound> bound(new Bound);
  const int32_t base = bound->SE_RefCount();
  std::atomic<int> ran{0};
  EXPECT_EQ(ctx->SE_PostCall(nullptr, [&] { ++ran; }), SE::SE_SM_FAIL);
  EXPECT_EQ(ctx->SE_PostCall(bound.Get(), SE_SMCall()), SE::SE_SM_FAIL);
  EXPECT_EQ(bound->SE_RefCount(), base);

  // The last receiver posts a call from its quit handler and leaves: the loop ends before the call's turn.
  auto r = New(1);
  r->onNotify = [&](SParams& p) {
    if (p.messageId != SE_SMMsg::kQuit) return;
    EXPECT_EQ(ctx->SE_PostCall(bound.Get(), [&] { ++ran; }), SE::SE_SM_OK);
    ctx->SE_RemoveNotify(r.Get());
  };
  ASSERT_EQ(ctx->SE_PostCall(bound.Get(), [&] { ++ran; }), SE::SE_SM_OK);  // before the quit: it runs
  EXPECT_EQ(ctx->SE_Stop(3), SE::SE_SM_OK);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(bound->SE_RefCount(), base);
  EXPECT_EQ(ctx->SE_PostCall(bound.Get(), [&] { ++ran; }), SE::SE_SM_FAIL);
  EXPECT_EQ(bound->SE_RefCount(), base);
  EXPECT_EQ(ran.load(), 1);
  receivers.clear();
}

}  // namespace
