#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "UAL/UALExecContext.h"
#include "UAL/UALResults.h"
#include "support/Gate.h"

using namespace SE_UAL;
using namespace std::chrono_literals;
using Params = ISE_SMNotify::SParams;

namespace {

struct Entry {
  int who;
  uint32_t id;
  uint32_t value;
  uint32_t value2;
  bool onContext;
};

// What the receivers saw, in delivery order.
class Journal {
 public:
  void Add(const Entry& e) {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.push_back(e);
    m_cond.notify_all();
  }
  bool WaitFor(size_t n, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] { return m_entries.size() >= n; });
  }
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  std::vector<Entry> m_entries;
};

using SE_Test::Gate;

constexpr uint32_t kBlockMessage = 77;  // the handler waits on the receiver's gate

class Receiver final : public ISE_SMNotify {
 public:
  Receiver(int who, Journal& journal, ISE_UALExecContext* ctx) : m_who(who), m_journal(journal), m_ctx(ctx) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE_UAL_FAIL; }
  SE::SE_Result OnNotify(Params& p) override {
    m_journal.Add({m_who, p.messageId, p.value, p.value2, m_ctx->SE_IsCurrent() == 1});
    if (p.messageId == kBlockMessage) gate.Wait();
    if (p.messageId == ISE_UALExecContext::kQuitMessage && removeOnQuit) m_ctx->SE_RemoveNotify(this);
    if (p.messageId == ISE_UALExecContext::kQuitMessage && onQuit) onQuit();
    if (scribble) p = Params{};  // a receiver may change the record it is handed
    return SE_UAL_OK;
  }
  Gate gate;
  bool removeOnQuit = false;
  bool scribble = false;         // clear the record after journaling it
  std::function<void()> onQuit;  // run at the end of the quit handler

 private:
  int m_who;
  Journal& m_journal;
  ISE_UALExecContext* m_ctx;
};

// A reference-counted object to travel as data; its count shows whether queued messages let go of it.
class Payload final : public ISE_BaseEx {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE_UAL_FAIL; }
};

template <class T, class... A>
SE_Ref<T> Make(A&&... a) {
  return SE_Ref<T>(new T(std::forward<A>(a)...));
}

Params Msg(uint32_t id, uint32_t value = 0, uint32_t value2 = 0, ISE_BaseEx* data = nullptr) {
  Params p;
  p.messageId = id;
  p.value = value;
  p.value2 = value2;
  p.data = data;
  return p;
}

std::vector<Params> gCleaned;
std::mutex gCleanedLock;
void RecordCleanup(Params& p) {
  std::lock_guard<std::mutex> g(gCleanedLock);
  gCleaned.push_back(p);
}

class UALExecContextTest : public testing::Test {
 protected:
  void SetUp() override {
    ctx = SE_Ref<ISE_UALExecContext>::Adopt(ISE_UALExecContext::SE_GetNewExecutionContext());
    ASSERT_TRUE(ctx);
    std::lock_guard<std::mutex> g(gCleanedLock);
    gCleaned.clear();
  }
  void TearDown() override {
    if (ctx) ctx->SE_StopExectionContext(1, static_cast<uint32_t>(-1));
  }
  SE_Ref<Receiver> NewReceiver(int who) {
    auto r = Make<Receiver>(who, journal, ctx.Get());
    EXPECT_EQ(ctx->SE_AddNotify(r.Get()), SE_UAL_OK);
    return r;
  }
  Journal journal;
  SE_Ref<ISE_UALExecContext> ctx;
};

TEST_F(UALExecContextTest, MessagesFromSeveralThreadsInQueueOrder) {
  auto r = NewReceiver(1);
  constexpr int kThreads = 4, kEach = 200;
  std::mutex postLock;  // makes the order of entering the queue observable
  uint32_t sequence = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::lock_guard<std::mutex> g(postLock);
        ASSERT_EQ(ctx->SE_PostMessage(r.Get(), Msg(1, t, sequence++)), SE_UAL_OK);
      }
    });
  }
  for (auto& p : posters) p.join();
  ASSERT_TRUE(journal.WaitFor(kThreads * kEach));
  auto e = journal.Entries();
  ASSERT_EQ(e.size(), size_t(kThreads * kEach));
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i].value2, i);
    EXPECT_TRUE(e[i].onContext);
  }
  EXPECT_EQ(ctx->SE_IsCurrent(), 0);
  ctx->SE_StopExectionContext(1, 0);
}

TEST_F(UALExecContextTest, DropsMessagesWithoutReceiverAndForeignContextIds) {
  auto r = NewReceiver(1);
  auto data = Make<Payload>();
  ASSERT_EQ(ctx->SE_PostMessage(nullptr, Msg(2, 0, 0, data.Get())), SE_UAL_OK);
  Params fromCtx = Msg(3);
  fromCtx.sender = ctx.Get();
  ASSERT_EQ(ctx->SE_PostMessage(r.Get(), fromCtx), SE_UAL_OK);
  ASSERT_EQ(ctx->SE_PostMessage(r.Get(), Msg(4)), SE_UAL_OK);
  ASSERT_TRUE(journal.WaitFor(1));
  ctx->SE_StopExectionContext(1, 1);
  auto e = journal.Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].id, 4u);
  EXPECT_EQ(e[1].id, ISE_UALExecContext::kQuitMessage);
  EXPECT_EQ(data->SE_RefCount(), 1);  // the dropped message let go of its data
}

TEST_F(UALExecContextTest, WaitingStopDeliversQueueThenQuit) {
  auto r1 = NewReceiver(1);
  auto r2 = NewReceiver(2);
  ASSERT_EQ(ctx->SE_PostMessage(r1.Get(), Msg(kBlockMessage)), SE_UAL_OK);
  ASSERT_TRUE(journal.WaitFor(1));  // the loop is inside the blocking handler
  for (uint32_t i = 1; i <= 3; ++i) ctx->SE_PostMessage(i == 2 ? r2.Get() : r1.Get(), Msg(10, i));
  std::atomic<bool> returned{false};
  std::thread stopper([&] {
    ctx->SE_StopExectionContext(1, 9);
    returned = true;
  });
  r1->gate.Open();
  stopper.join();
  EXPECT_TRUE(returned);
  auto e = journal.Entries();  // complete: the thread has ended
  ASSERT_EQ(e.size(), 6u);
  for (uint32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(e[i].id, 10u);
    EXPECT_EQ(e[i].value, i);
  }
  EXPECT_EQ(e[4].who, 1);
  EXPECT_EQ(e[5].who, 2);
  for (int i = 4; i < 6; ++i) {
    EXPECT_EQ(e[i].id, ISE_UALExecContext::kQuitMessage);
    EXPECT_EQ(e[i].value, 9u);
    EXPECT_TRUE(e[i].onContext);
  }
  // After the end, posting succeeds and delivers nothing.
  EXPECT_EQ(ctx->SE_PostMessage(r1.Get(), Msg(11)), SE_UAL_OK);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(journal.Entries().size(), 6u);
  EXPECT_EQ(r1->SE_RefCount(), 1);  // the discarded message holds nothing
}

TEST_F(UALExecContextTest, StopWithoutWaitOnIdleLoop) {
  auto r1 = NewReceiver(1);
  auto r2 = NewReceiver(2);
  std::this_thread::sleep_for(10ms);  // the loop is likely parked on the empty queue
  EXPECT_EQ(ctx->SE_StopExectionContext(0, static_cast<uint32_t>(-1)), SE_UAL_OK);
  ASSERT_TRUE(journal.WaitFor(2));
  auto e = journal.Entries();
  ASSERT_EQ(e.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(e[i].who, i + 1);
    EXPECT_EQ(e[i].id, ISE_UALExecContext::kQuitMessage);
    EXPECT_EQ(e[i].value, 0u);  // a stop without waiting broadcasts 0
    EXPECT_TRUE(e[i].onContext);
  }
  ctx->SE_StopExectionContext(1, 0);  // joins the ended thread before the receivers go
}

TEST_F(UALExecContextTest, StopWithoutWaitHandsQueueToCleanup) {
  for (bool withCallback : {true, false}) {
    SCOPED_TRACE(withCallback);
    if (!ctx) SetUp();
    Journal local;
    auto r = Make<Receiver>(1, local, ctx.Get());
    ctx->SE_AddNotify(r.Get());
    if (withCallback) ctx->SE_RegisterCleanupCallBack(&RecordCleanup);
    auto data = Make<Payload>();
    ctx->SE_PostMessage(r.Get(), Msg(kBlockMessage));
    ASSERT_TRUE(local.WaitFor(1));
    for (uint32_t i = 1; i <= 3; ++i) ctx->SE_PostMessage(r.Get(), Msg(20, i, 0, data.Get()));
    ctx->SE_StopExectionContext(0, 5);
    r->gate.Open();
    ASSERT_TRUE(local.WaitFor(2));  // the quit (value 0) follows the blocking message
    // The loop has ended once the queued messages let go of the data.
    for (int i = 0; i < 1000 && data->SE_RefCount() != 1; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(data->SE_RefCount(), 1);
    auto e = local.Entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].id, ISE_UALExecContext::kQuitMessage);
    EXPECT_EQ(e[1].value, 0u);
    std::lock_guard<std::mutex> g(gCleanedLock);
    if (withCallback) {
      ASSERT_EQ(gCleaned.size(), 3u);
      for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(gCleaned[i].value, i + 1);
    } else {
      EXPECT_TRUE(gCleaned.empty());
    }
    EXPECT_EQ(ctx->SE_PostMessage(r.Get(), Msg(21)), SE_UAL_OK);
    ctx->SE_StopExectionContext(1, 0);  // joins an ended thread
    ctx.Reset();
  }
}

// An owner that must not outlive its thread stops it without waiting (what is queued is not handled) and
// then waits: the waiting stop adds no second quit, neither delivered nor handed to the clean-up callback.
TEST_F(UALExecContextTest, WaitingStopAfterAStopWithoutWaitingOnlyWaits) {
  auto r = NewReceiver(1);
  ctx->SE_RegisterCleanupCallBack(&RecordCleanup);
  ASSERT_EQ(ctx->SE_PostMessage(r.Get(), Msg(kBlockMessage)), SE_UAL_OK);
  ASSERT_TRUE(journal.WaitFor(1));  // the loop is inside the blocking handler
  for (uint32_t i = 1; i <= 2; ++i) ctx->SE_PostMessage(r.Get(), Msg(30, i));
  EXPECT_EQ(ctx->SE_StopExectionContext(0, 5), SE_UAL_OK);
  // The handler is let go a moment later, most likely while the waiting stop below already waits.
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    r->gate.Open();
  });
  EXPECT_EQ(ctx->SE_StopExectionContext(1, 9), SE_UAL_OK);
  opener.join();
  // The thread has ended: everything below is final.
  auto e = journal.Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].id, kBlockMessage);
  EXPECT_EQ(e[1].id, ISE_UALExecContext::kQuitMessage);
  EXPECT_EQ(e[1].value, 0u);  // the broadcast of the stop without waiting
  std::lock_guard<std::mutex> g(gCleanedLock);
  ASSERT_EQ(gCleaned.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(gCleaned[i].messageId, 30u);
    EXPECT_EQ(gCleaned[i].value, i + 1);
  }
}

TEST_F(UALExecContextTest, ReceiverRegistration) {
  auto r = Make<Receiver>(1, journal, ctx.Get());
  EXPECT_EQ(ctx->SE_AddNotify(nullptr), SE_UAL_BAD_ARG);
  EXPECT_EQ(ctx->SE_RemoveNotify(nullptr), SE_UAL_BAD_ARG);
  EXPECT_EQ(ctx->SE_RemoveNotify(r.Get()), SE_UAL_OK);  // not registered
  EXPECT_EQ(ctx->SE_AddNotify(r.Get()), SE_UAL_OK);
  EXPECT_EQ(ctx->SE_AddNotify(r.Get()), SE_UAL_OK);  // registered once
  std::vector<SE_Ref<Receiver>> more;
  for (int i = 0; i < 255; ++i) {
    more.push_back(Make<Receiver>(100 + i, journal, ctx.Get()));
    ASSERT_EQ(ctx->SE_AddNotify(more.back().Get()), SE_UAL_OK);
  }
  auto extra = Make<Receiver>(999, journal, ctx.Get());
  EXPECT_EQ(ctx->SE_AddNotify(extra.Get()), SE_UAL_FULL);
  for (auto& m : more) ctx->SE_RemoveNotify(m.Get());
  ctx->SE_StopExectionContext(1, 3);
  auto e = journal.Entries();
  ASSERT_EQ(e.size(), 1u);  // one quit for the one registration
  EXPECT_EQ(e[0].who, 1);
}

// Each receiver is handed the quit as the context sent it, whatever an earlier receiver did to its record.
TEST_F(UALExecContextTest, EveryReceiverGetsTheQuitAsSent) {
  auto r1 = NewReceiver(1);
  auto r2 = NewReceiver(2);
  r1->scribble = true;
  ctx->SE_StopExectionContext(1, 4);
  auto e = journal.Entries();
  ASSERT_EQ(e.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i].who, i + 1);
    EXPECT_EQ(e[i].id, ISE_UALExecContext::kQuitMessage);
    EXPECT_EQ(e[i].value, 4u);
  }
}

TEST_F(UALExecContextTest, ReceiverMayRemoveItselfOnQuit) {
  auto r1 = NewReceiver(1);
  auto r2 = NewReceiver(2);
  r1->removeOnQuit = true;
  r2->removeOnQuit = true;
  ctx->SE_StopExectionContext(1, 4);
  auto e = journal.Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].who, 1);
  EXPECT_EQ(e[1].who, 2);
}

// The quit is broadcast with no lock of the context held: while a receiver's quit handler waits for a
// lock that another thread holds, that thread can still add and remove receivers (a call made under the
// context's lock would wait for ever; the bound turns that into a failure). A receiver removed before its
// turn is not called; the removal of the receiver being called waits for its call to end.
TEST_F(UALExecContextTest, QuitHandlerMayWaitForAThreadThatRegisters) {
  auto r1 = NewReceiver(1);
  auto r2 = NewReceiver(2);
  auto r3 = Make<Receiver>(3, journal, ctx.Get());
  std::mutex appLock;
  std::promise<void> entered;
  std::atomic<bool> handlerDone{false};
  r1->onQuit = [&] {
    entered.set_value();
    std::lock_guard<std::mutex> g(appLock);
    handlerDone = true;
  };
  std::unique_lock<std::mutex> held(appLock);
  ctx->SE_StopExectionContext(0, 0);
  ASSERT_EQ(entered.get_future().wait_for(30s), std::future_status::ready);

  auto registering = std::async(std::launch::async, [&] {
    EXPECT_EQ(ctx->SE_AddNotify(r3.Get()), SE_UAL_OK);
    EXPECT_EQ(ctx->SE_RemoveNotify(r2.Get()), SE_UAL_OK);
  });
  const bool inTime = registering.wait_for(30s) == std::future_status::ready;
  // The removal of the receiver whose call is under way returns only after that call.
  auto removing = std::async(std::launch::async, [&] {
    ctx->SE_RemoveNotify(r1.Get());
    return handlerDone.load();
  });
  held.unlock();
  registering.wait();
  EXPECT_TRUE(inTime) << "registering waited for the quit handler";
  EXPECT_TRUE(removing.get()) << "the removal returned while its receiver was still being called";

  ctx->SE_StopExectionContext(1, 0);
  auto e = journal.Entries();
  ASSERT_EQ(e.size(), 1u);  // r2 was removed before its turn, r3 added after the broadcast began
  EXPECT_EQ(e[0].who, 1);
}

TEST_F(UALExecContextTest, OtherInterface) {
  void* out = nullptr;
  EXPECT_EQ(ctx->SE_GetOtherInterface(0, nullptr), SE_UAL_BAD_ARG);
  EXPECT_EQ(ctx->SE_GetOtherInterface(1, &out), SE_UAL_FAIL);
  ASSERT_EQ(ctx->SE_GetOtherInterface(0, &out), SE_UAL_OK);
  ASSERT_NE(out, nullptr);
  static_cast<ISE_BaseEx*>(out)->ReleaseRef();
}

}  // namespace
