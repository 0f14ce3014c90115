// The engine mailbox on its own (the test thread delivers) and under the engine controller's thread:
// posting order, which reader gets a message, subscription counting, re-entrant subscriptions, large
// backlogs, the lifetime guarantee of UnsubscribeReader, discarding at shutdown, and a post refused after
// the engine thread has ended whose owner lets the mailbox go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Engine/EngineController.h"
#include "Engine/MailBox.h"
#include "OSAL/Clock.h"
#include "support/Gate.h"

using namespace std::chrono_literals;
using SE::CMailBox;
using SE::SMailBoxMessage;

namespace {

// A producer object whose references the test can watch.
class Owner final : public ISE_BaseEx {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_PLAYER_FAIL; }
};

struct Got {
  int reader;
  ISE_Base* owner;
  uint32_t id;
  uint32_t value;
  uint32_t value2;
  uint32_t reserved;
  void* pointer;
  ISE_BaseEx* sender;
};

class Journal {
 public:
  void Add(const Got& g) {
    std::lock_guard<std::mutex> l(m_lock);
    m_got.push_back(g);
    m_cv.notify_all();
  }
  bool WaitCount(size_t n, std::chrono::milliseconds bound = 30s) {
    std::unique_lock<std::mutex> l(m_lock);
    return m_cv.wait_for(l, bound, [&] { return m_got.size() >= n; });
  }
  std::vector<Got> All() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_got;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Got> m_got;
};

class Reader final : public SE::ISE_MailBoxReader {
 public:
  Reader(int who, Journal& j) : m_who(who), m_journal(j) {}
  void OnMailBoxMessage(void* message) override {
    auto* m = static_cast<SMailBoxMessage*>(message);
    if (before) before(*m);
    m_journal.Add({m_who, m->owner, m->messageId, m->value, m->value2, m->reserved, m->pointer, m->sender});
  }
  void OnTimerExpired() override { ++timerCalls; }
  std::function<void(SMailBoxMessage&)> before;
  std::atomic<int> timerCalls{0};

 private:
  int m_who;
  Journal& m_journal;
};

SE::SE_Result Post(SE::ISE_MailBox* box, ISE_BaseEx* owner, uint32_t id, uint32_t value = 0) {
  ISE_SMNotify::SParams p;
  p.data = owner;
  p.messageId = id;
  p.value = value;
  return box->OnNotify(p);
}

using SE_Test::Gate;

class MailBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_box.Attach(CMailBox::SE_Create());
    ASSERT_TRUE(m_box);
    ASSERT_EQ(m_box->Initialize(), SE::SE_PLAYER_OK);
  }
  SE_Ref<CMailBox> m_box;
  Journal m_journal;
};

TEST_F(MailBoxTest, RecordsAreCopiedAndOwnersHeldWhileQueued) {
  SE_Ref<Owner> owner(new Owner);
  Owner sender;
  sender.AddRef();  // lives on the stack; never released to zero
  Reader reader(1, m_journal);
  ASSERT_EQ(m_box->SubscribeReader(&reader, owner.Get(), 1), SE::SE_PLAYER_OK);
  const int32_t base = owner->SE_RefCount();
  ISE_SMNotify::SParams p;
  p.sender = &sender;
  p.messageId = 1005;
  p.data = owner.Get();
  p.value = 7;
  p.value2 = 8;
  p.reserved = 0x101;
  p.pointer = &p;
  ASSERT_EQ(m_box->OnNotify(p), SE::SE_PLAYER_OK);
  EXPECT_EQ(owner->SE_RefCount(), base + 1);
  EXPECT_EQ(sender.SE_RefCount(), 1);  // the sender is not held
  p.data = nullptr;
  EXPECT_EQ(m_box->OnNotify(p), SE::SE_PLAYER_FAIL);
  m_box->ProcessQueue(0);
  EXPECT_EQ(owner->SE_RefCount(), base);
  auto got = m_journal.All();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].owner, static_cast<ISE_Base*>(owner.Get()));
  EXPECT_EQ(got[0].id, 1005u);
  EXPECT_EQ(got[0].value, 7u);
  EXPECT_EQ(got[0].value2, 8u);
  EXPECT_EQ(got[0].reserved, 0x101u);
  EXPECT_EQ(got[0].pointer, static_cast<void*>(&p));
  EXPECT_EQ(got[0].sender, static_cast<ISE_BaseEx*>(&sender));
  m_box->UnsubscribeReader(&reader, nullptr);

  void* out = nullptr;
  EXPECT_EQ(m_box->SE_GetOtherInterface(101, &out), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(out, static_cast<void*>(static_cast<ISE_SMNotify*>(m_box.Get())));
}

// A mailbox made ready again after an UnInitialize (an engine started again) while a reader subscribes and
// unsubscribes on another thread: the reader list is replaced under its lock, and every reference a
// subscription took comes back. Bounded counts; ThreadSanitizer checks the interleavings.
TEST_F(MailBoxTest, ReaderListMadeAgainWhileAnotherThreadSubscribes) {
  SE_Ref<Owner> a(new Owner);
  Reader reader(1, m_journal);
  const int32_t base = a->SE_RefCount();
  std::atomic<bool> go{false};
  std::thread restarts([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
      m_box->UnInitialize();
      EXPECT_EQ(m_box->Initialize(), SE::SE_PLAYER_OK);
    }
  });
  std::thread subscriber([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 200; ++i)
      if (m_box->SubscribeReader(&reader, a.Get(), 0) == SE::SE_PLAYER_OK) m_box->UnsubscribeReader(&reader, a.Get());
  });
  go.store(true);
  restarts.join();
  subscriber.join();
  m_box->UnInitialize();
  EXPECT_EQ(a->SE_RefCount(), base);
}

TEST_F(MailBoxTest, SubscriptionsCountAndOnlyTheEarliestReaderGetsAMessage) {
  SE_Ref<Owner> a(new Owner);
  SE_Ref<Owner> b(new Owner);
  Reader first(1, m_journal);
  Reader second(2, m_journal);
  EXPECT_EQ(m_box->SubscribeReader(&first, nullptr, 0), SE::SE_PLAYER_BAD_ARG);
  EXPECT_EQ(m_box->SubscribeReader(nullptr, a.Get(), 0), SE::SE_PLAYER_BAD_ARG);
  EXPECT_EQ(m_box->UnsubscribeReader(nullptr, nullptr), SE::SE_PLAYER_FAIL);  // empty list

  const int32_t base = a->SE_RefCount();
  ASSERT_EQ(m_box->SubscribeReader(&first, a.Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_box->SubscribeReader(&first, a.Get(), 0), SE::SE_PLAYER_OK);  // counted, one reference
  ASSERT_EQ(m_box->SubscribeReader(&second, a.Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_box->SubscribeReader(&second, b.Get(), 1), SE::SE_PLAYER_OK);
  EXPECT_EQ(a->SE_RefCount(), base + 2);

  struct Step {
    const char* name;
    std::function<void()> change;
    int readerOfA;  // 0: dropped
    int readerOfB;
  };
  const Step steps[] = {
      {"both subscribed", [] {}, 1, 2},
      {"first unsubscribed once", [&] { EXPECT_EQ(m_box->UnsubscribeReader(&first, a.Get()), SE::SE_PLAYER_OK); }, 1,
       2},
      {"first unsubscribed twice", [&] { EXPECT_EQ(m_box->UnsubscribeReader(&first, a.Get()), SE::SE_PLAYER_OK); }, 2,
       2},
      {"nothing matches", [&] { EXPECT_EQ(m_box->UnsubscribeReader(&first, a.Get()), SE::SE_PLAYER_FAIL); }, 2, 2},
      {"second's subscriptions all go", [&] { EXPECT_EQ(m_box->UnsubscribeReader(&second, nullptr), SE::SE_PLAYER_OK); },
       0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    const size_t before = m_journal.All().size();
    Post(m_box.Get(), a.Get(), 1);
    Post(m_box.Get(), b.Get(), 2);
    m_box->ProcessQueue(0);
    auto got = m_journal.All();
    std::vector<int> readers;
    for (size_t i = before; i < got.size(); ++i) readers.push_back(got[i].reader);
    std::vector<int> expected;
    if (s.readerOfA) expected.push_back(s.readerOfA);
    if (s.readerOfB) expected.push_back(s.readerOfB);
    EXPECT_EQ(readers, expected);
  }
  EXPECT_EQ(a->SE_RefCount(), base);
  EXPECT_EQ(m_box->UnsubscribeReader(nullptr, nullptr), SE::SE_PLAYER_FAIL);
}

TEST_F(MailBoxTest, MoreThanAHundredQueuedMessagesAreAllDeliveredInOrder) {
  SE_Ref<Owner> owner(new Owner);
  Reader reader(1, m_journal);
  ASSERT_EQ(m_box->SubscribeReader(&reader, owner.Get(), 0), SE::SE_PLAYER_OK);
  constexpr uint32_t kCount = 350;
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(Post(m_box.Get(), owner.Get(), 1, i), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_box->SE_QueuedCount(), kCount);
  m_box->ProcessQueue(0);
  auto got = m_journal.All();
  ASSERT_EQ(got.size(), kCount);
  for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(got[i].value, i);
  m_box->UnsubscribeReader(&reader, nullptr);
}

TEST_F(MailBoxTest, DrainingAndUnInitialisingGiveEveryReferenceBack) {
  SE_Ref<Owner> owner(new Owner);
  Reader reader(1, m_journal);
  const int32_t base = owner->SE_RefCount();
  ASSERT_EQ(m_box->SubscribeReader(&reader, owner.Get(), 0), SE::SE_PLAYER_OK);
  for (uint32_t i = 0; i < 5; ++i) Post(m_box.Get(), owner.Get(), 1, i);
  m_box->ProcessQueue(1);
  EXPECT_TRUE(m_journal.All().empty());
  EXPECT_EQ(owner->SE_RefCount(), base + 1);  // the subscription's
  for (uint32_t i = 0; i < 5; ++i) Post(m_box.Get(), owner.Get(), 1, i);
  m_box->UnInitialize();  // a subscription and queued messages left behind
  EXPECT_EQ(owner->SE_RefCount(), base);
  EXPECT_EQ(Post(m_box.Get(), owner.Get(), 1), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(owner->SE_RefCount(), base);
}

// An object that notes when it ends.
class EndingOwner final : public ISE_BaseEx {
 public:
  explicit EndingOwner(std::atomic<bool>& ended) : m_ended(ended) {}
  ~EndingOwner() override { m_ended = true; }
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_PLAYER_FAIL; }

 private:
  std::atomic<bool>& m_ended;
};

// A post that takes over the poster's reference: the poster keeps none across the call, so when its owner
// lets go meanwhile the object ends where the message is freed (the engine thread), never on the posting
// thread; a refused post gives the reference back.
TEST_F(MailBoxTest, APostHoldingTheOwnerTakesOverTheCallersReference) {
  std::atomic<bool> ended{false};
  auto* object = new EndingOwner(ended);
  object->AddRef();  // the owner's reference
  Reader reader(1, m_journal);
  ASSERT_EQ(m_box->SubscribeReader(&reader, object, 1), SE::SE_PLAYER_OK);
  object->AddRef();  // the poster's, handed to the message
  ISE_SMNotify::SParams p;
  p.data = object;
  p.messageId = 1006;
  ASSERT_EQ(m_box->SE_PostHoldingOwner(p), SE::SE_PLAYER_OK);
  EXPECT_EQ(object->SE_RefCount(), 2);  // no reference added by the post
  object->ReleaseRef();                 // the owner lets go while the message waits
  EXPECT_FALSE(ended.load());
  m_box->ProcessQueue(0);  // delivered, then the message's reference was the last one
  EXPECT_TRUE(ended.load());
  ASSERT_EQ(m_journal.All().size(), 1u);
  EXPECT_EQ(m_journal.All()[0].id, 1006u);
  m_box->UnsubscribeReader(&reader, nullptr);

  SE_Ref<Owner> owner(new Owner);
  const int32_t base = owner->SE_RefCount();
  m_box->UnInitialize();
  owner->AddRef();
  p.data = owner.Get();
  EXPECT_EQ(m_box->SE_PostHoldingOwner(p), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(owner->SE_RefCount(), base);  // the refused post gave it back
  p.data = nullptr;
  EXPECT_EQ(m_box->SE_PostHoldingOwner(p), SE::SE_PLAYER_FAIL);
}

TEST_F(MailBoxTest, AnUnsubscriptionWaitsForACallInProgressOnAnotherThread) {
  SE_Ref<Owner> owner(new Owner);
  Reader reader(1, m_journal);
  Gate entered;
  Gate release;
  std::atomic<bool> handlerDone{false};
  reader.before = [&](SMailBoxMessage&) {
    entered.Open();
    release.Wait();
    handlerDone = true;
  };
  ASSERT_EQ(m_box->SubscribeReader(&reader, owner.Get(), 0), SE::SE_PLAYER_OK);
  Post(m_box.Get(), owner.Get(), 1);
  std::thread deliverer([&] { m_box->ProcessQueue(0); });
  ASSERT_TRUE(entered.Wait());
  std::atomic<bool> unsubscribed{false};
  bool handlerDoneWhenReturned = false;
  std::thread unsubscriber([&] {
    m_box->UnsubscribeReader(&reader, owner.Get());
    handlerDoneWhenReturned = handlerDone;
    unsubscribed = true;
  });
  // Other subscriptions meanwhile do not wait (no lock is held across the call), nor does letting go of a
  // reader that is not being called.
  SE_Ref<Owner> other(new Owner);
  Reader idle(2, m_journal);
  EXPECT_EQ(m_box->SubscribeReader(&reader, other.Get(), 0), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_box->SubscribeReader(&idle, other.Get(), 0), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_box->UnsubscribeReader(&idle, other.Get()), SE::SE_PLAYER_OK);
  EXPECT_FALSE(unsubscribed);  // still waiting for the handler
  release.Open();
  deliverer.join();
  unsubscriber.join();
  EXPECT_TRUE(unsubscribed);
  EXPECT_TRUE(handlerDoneWhenReturned);
  EXPECT_EQ(m_box->UnsubscribeReader(&reader, nullptr), SE::SE_PLAYER_OK);
}

TEST_F(MailBoxTest, TimerCallsItsReaderUntilKilled) {
  Reader reader(1, m_journal);
  // Engine time moves only as the test moves it; each expiry runs (on the timer thread) as it passes.
  SE_OSAL::SE_ManualClock clock;
  m_box->SetTimer(0, &reader);    // ignored
  m_box->SetTimer(20, nullptr);   // ignored
  m_box->SetTimer(20, &reader);
  clock.Advance(60ms);
  EXPECT_GE(reader.timerCalls.load(), 3);
  EXPECT_EQ(reader.timerCalls.load(), 3);  // one every 20 ms, the first after 20 ms
  m_box->KillTimer();
  m_box->UnInitialize();  // waits for an expiry in progress; none follows
  const int after = reader.timerCalls;
  clock.Advance(200ms);
  EXPECT_EQ(reader.timerCalls.load(), after);
}

// Under the engine controller's thread.
class EngineThreadMailBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SE::ISE_EngineController* c = SE::ISE_EngineController::CreateEngineController();
    ASSERT_NE(c, nullptr);
    m_controller = dynamic_cast<SE::CEngineController*>(c);
    ASSERT_NE(m_controller, nullptr);
    ASSERT_EQ(m_controller->Initialize(_tsConfigData()), SE::SE_PLAYER_OK);
    m_box = m_controller->SE_GetMailBox();
    ASSERT_NE(m_box, nullptr);
  }
  void TearDown() override {
    if (m_controller) m_controller->ReleaseRef();
  }
  SE::CEngineController* m_controller = nullptr;
  CMailBox* m_box = nullptr;
  Journal m_journal;
};

TEST_F(EngineThreadMailBoxTest, FourProducersKeepTheirOrder) {
  constexpr int kProducers = 4;
  constexpr uint32_t kEach = 250;
  std::vector<SE_Ref<Owner>> owners;
  Reader reader(1, m_journal);
  for (int i = 0; i < kProducers; ++i) {
    owners.emplace_back(new Owner);
    ASSERT_EQ(m_box->SubscribeReader(&reader, owners.back().Get(), 0), SE::SE_PLAYER_OK);
  }
  std::atomic<bool> offEngineThread{false};
  reader.before = [&](SMailBoxMessage&) {
    if (!SE::CEngineController::SE_OnEngineThread()) offEngineThread = true;
  };
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (uint32_t i = 0; i < kEach; ++i) EXPECT_EQ(Post(m_box, owners[p].Get(), 1, i), SE::SE_PLAYER_OK);
    });
  for (auto& t : producers) t.join();
  ASSERT_TRUE(m_journal.WaitCount(kProducers * kEach));
  std::map<ISE_Base*, uint32_t> next;
  for (const Got& g : m_journal.All()) {
    EXPECT_EQ(g.value, next[g.owner]) << "out of order";
    next[g.owner] = g.value + 1;
  }
  EXPECT_EQ(next.size(), static_cast<size_t>(kProducers));
  EXPECT_FALSE(offEngineThread);
  EXPECT_EQ(m_box->UnsubscribeReader(&reader, nullptr), SE::SE_PLAYER_OK);
}

TEST_F(EngineThreadMailBoxTest, AReaderSubscribesAndPostsFromInsideItsHandler) {
  SE_Ref<Owner> self(new Owner);
  SE_Ref<Owner> request(new Owner);
  Reader reader(1, m_journal);
  reader.before = [&](SMailBoxMessage& m) {
    if (m.owner == static_cast<ISE_Base*>(self.Get()) && m.messageId == 1) {
      EXPECT_EQ(m_box->SubscribeReader(&reader, request.Get(), 0), SE::SE_PLAYER_OK);
      EXPECT_EQ(Post(m_box, request.Get(), 2), SE::SE_PLAYER_OK);
    } else if (m.owner == static_cast<ISE_Base*>(request.Get())) {
      EXPECT_EQ(m_box->UnsubscribeReader(&reader, request.Get()), SE::SE_PLAYER_OK);
    }
  };
  ASSERT_EQ(m_box->SubscribeReader(&reader, self.Get(), 1), SE::SE_PLAYER_OK);
  ASSERT_EQ(Post(m_box, self.Get(), 1), SE::SE_PLAYER_OK);
  ASSERT_TRUE(m_journal.WaitCount(2));
  auto got = m_journal.All();
  EXPECT_EQ(got[1].owner, static_cast<ISE_Base*>(request.Get()));
  EXPECT_EQ(got[1].id, 2u);
  m_box->UnsubscribeReader(&reader, nullptr);
}

TEST_F(EngineThreadMailBoxTest, ShutdownDiscardsWhatIsQueuedAndReleasesIt) {
  SE_Ref<Owner> owner(new Owner);
  Reader reader(1, m_journal);
  Gate entered;
  Gate release;
  reader.before = [&](SMailBoxMessage& m) {
    if (m.value == 0) {
      entered.Open();
      release.Wait();
    }
  };
  const int32_t base = owner->SE_RefCount();
  ASSERT_EQ(m_box->SubscribeReader(&reader, owner.Get(), 1), SE::SE_PLAYER_OK);
  ASSERT_EQ(Post(m_box, owner.Get(), 1, 0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(entered.Wait());
  for (uint32_t i = 1; i <= 150; ++i) Post(m_box, owner.Get(), 1, i);
  EXPECT_EQ(owner->SE_RefCount(), base + 151);
  std::thread stopper([&] { m_controller->UnInitialize(); });
  for (int i = 0; i < 3000 && m_controller->SE_IsInitialized(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(m_controller->SE_IsInitialized());  // the stop flag is set
  release.Open();
  stopper.join();
  EXPECT_EQ(m_journal.All().size(), 1u);  // only the message being handled
  EXPECT_EQ(owner->SE_RefCount(), base);
  EXPECT_EQ(m_controller->SE_GetMailBox(), nullptr);
}

// Posts from other threads reach the readers on the engine thread, one thread for all, each producer's in
// the order it posted: one producer flat out, four in bursts with pauses between, eight piling up behind a
// stalled delivery. Every owner reference comes back once the messages have been delivered.
TEST_F(EngineThreadMailBoxTest, PostsFromOtherThreadsKeepTheirOrderAndTheEngineThread) {
  struct Case {
    const char* name;
    int producers;
    uint32_t each;
    uint32_t burst;  // posts between pauses (0: no pause)
    bool stalled;    // a delivery holds the engine thread while they post
  };
  const Case cases[] = {
      {"one producer flat out", 1, 600, 0, false},
      {"four producers in bursts", 4, 250, 25, false},
      {"eight producers behind a stalled delivery", 8, 100, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    Reader reader(1, journal);
    std::vector<SE_Ref<Owner>> owners;
    std::vector<int32_t> bases;
    for (int i = 0; i < c.producers; ++i) {
      owners.emplace_back(new Owner);
      bases.push_back(owners.back()->SE_RefCount());
      ASSERT_EQ(m_box->SubscribeReader(&reader, owners.back().Get(), 1), SE::SE_PLAYER_OK);
    }
    SE_Ref<Owner> staller(new Owner);
    ASSERT_EQ(m_box->SubscribeReader(&reader, staller.Get(), 1), SE::SE_PLAYER_OK);
    Gate entered;
    Gate release;
    std::mutex threadsLock;
    std::set<std::thread::id> threads;
    std::atomic<bool> offEngineThread{false};
    reader.before = [&](SMailBoxMessage& m) {
      if (!SE::CEngineController::SE_OnEngineThread()) offEngineThread = true;
      {
        std::lock_guard<std::mutex> l(threadsLock);
        threads.insert(std::this_thread::get_id());
      }
      if (m.owner == static_cast<ISE_Base*>(staller.Get())) {
        entered.Open();
        release.Wait();
      }
    };
    if (c.stalled) {
      ASSERT_EQ(Post(m_box, staller.Get(), 1), SE::SE_PLAYER_OK);
      ASSERT_TRUE(entered.Wait());
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < c.producers; ++p)
      producers.emplace_back([&, p] {
        for (uint32_t i = 0; i < c.each; ++i) {
          EXPECT_EQ(Post(m_box, owners[p].Get(), 1, i), SE::SE_PLAYER_OK);
          if (c.burst && (i + 1) % c.burst == 0) std::this_thread::sleep_for(1ms);
        }
      });
    for (auto& t : producers) t.join();
    if (c.stalled) {
      EXPECT_GE(m_box->SE_QueuedCount(), static_cast<uint32_t>(c.producers) * c.each);
      for (int p = 0; p < c.producers; ++p)
        EXPECT_EQ(owners[p]->SE_RefCount(), bases[p] + static_cast<int32_t>(c.each));  // one per queued message
      release.Open();
    }
    const size_t total = static_cast<size_t>(c.producers) * c.each + (c.stalled ? 1 : 0);
    ASSERT_TRUE(journal.WaitCount(total));
    std::map<ISE_Base*, uint32_t> next;
    for (const Got& g : journal.All()) {
      if (g.owner == static_cast<ISE_Base*>(staller.Get())) continue;
      EXPECT_EQ(g.value, next[g.owner]) << "out of order";
      next[g.owner] = g.value + 1;
    }
    EXPECT_EQ(next.size(), static_cast<size_t>(c.producers));
    for (auto& [owner, n] : next) EXPECT_EQ(n, c.each);
    EXPECT_FALSE(offEngineThread);
    EXPECT_EQ(threads.size(), 1u);
    // The count and the references come back once each message's call has gone.
    for (int i = 0; i < 3000 && m_box->SE_QueuedCount() > 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(m_box->SE_QueuedCount(), 0u);
    for (int p = 0; p < c.producers; ++p) EXPECT_EQ(owners[p]->SE_RefCount(), bases[p]);
    EXPECT_EQ(m_box->UnsubscribeReader(&reader, nullptr), SE::SE_PLAYER_OK);
  }
}

// Around the engine's stop: a message posted before it is delivered; those posted while it runs (the stop
// flag set, a delivery still under way) are taken and dropped undelivered, their references given back; once
// the controller has let the mailbox go, a post is refused and keeps no reference.
TEST_F(EngineThreadMailBoxTest, PostsAroundTheStopAreDeliveredDroppedOrRefused) {
  SE_Ref<CMailBox> box(m_box);  // a player's reference keeps the mailbox past the controller's
  SE_Ref<Owner> owner(new Owner);
  Reader reader(1, m_journal);
  Gate entered;
  Gate release;
  reader.before = [&](SMailBoxMessage& m) {
    if (m.value == 1) {
      entered.Open();
      release.Wait();
    }
  };
  const int32_t base = owner->SE_RefCount();
  ASSERT_EQ(box->SubscribeReader(&reader, owner.Get(), 1), SE::SE_PLAYER_OK);
  struct Step {
    const char* name;
    uint32_t value;            // the posts' value (1 holds the engine thread)
    uint32_t posts;
    SE::SE_Result expected;
  };
  const Step before[] = {{"before the stop", 0, 3, SE::SE_PLAYER_OK}, {"the held delivery", 1, 1, SE::SE_PLAYER_OK}};
  for (const Step& s : before) {
    SCOPED_TRACE(s.name);
    for (uint32_t i = 0; i < s.posts; ++i) EXPECT_EQ(Post(box.Get(), owner.Get(), 1, s.value), s.expected);
  }
  ASSERT_TRUE(entered.Wait());
  std::thread stopper([&] { m_controller->UnInitialize(); });
  for (int i = 0; i < 3000 && m_controller->SE_IsInitialized(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(m_controller->SE_IsInitialized());  // the stop flag is set
  {
    SCOPED_TRACE("while the stop runs, from four threads");
    std::vector<std::thread> late;
    for (int t = 0; t < 4; ++t)
      late.emplace_back([&] {
        for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(Post(box.Get(), owner.Get(), 1, 2), SE::SE_PLAYER_OK);
      });
    for (auto& t : late) t.join();
  }
  release.Open();
  stopper.join();
  auto got = m_journal.All();
  ASSERT_EQ(got.size(), 4u);  // the three before the stop and the held one
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].value, i < 3 ? 0u : 1u);
  EXPECT_EQ(owner->SE_RefCount(), base);
  {
    SCOPED_TRACE("after the stop");
    EXPECT_EQ(Post(box.Get(), owner.Get(), 1, 3), SE::SE_PLAYER_FAIL);
    EXPECT_EQ(owner->SE_RefCount(), base);
  }
  EXPECT_EQ(m_journal.All().size(), 4u);
}

// An owner that holds the mailbox, as the player does, and lets it go when it ends.
class BoxHoldingOwner final : public ISE_BaseEx {
 public:
  BoxHoldingOwner(CMailBox* box, std::atomic<bool>& ended) : m_box(box), m_ended(ended) {}
  ~BoxHoldingOwner() override {
    m_box.Reset();
    m_ended = true;
  }
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_PLAYER_FAIL; }

 private:
  SE_Ref<CMailBox> m_box;
  std::atomic<bool>& m_ended;
};

// A post refused after the engine thread has ended frees its message on the posting thread. When the message
// held the owner's last reference and the owner held the last reference on the mailbox (a player whose user
// interface let it go while a configuration download's completion was being posted, the engine stopping
// meanwhile), the owner ends there and the mailbox with it: the post must not touch the mailbox afterwards.
// Each row stops the engine thread at a different point of the controller's stop.
TEST(MailBoxStopTest, ARefusedPostWhoseOwnerLetsTheMailBoxGoEndsCleanly) {
  struct Row {
    const char* name;
    bool stopDelivering;  // the stop flag was set before the engine thread ended
    bool unInitialised;   // the mailbox was closed as well
    SE::SE_Result expected;
  };
  const Row rows[] = {
      {"engine thread ended, delivery stopped, mailbox open", true, false, SE::SE_PLAYER_OK},
      {"engine thread ended, delivery not stopped, mailbox open", false, false, SE::SE_PLAYER_FAIL},
      {"engine thread ended, mailbox closed", true, true, SE::SE_PLAYER_FAIL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SE_Ref<CSMExecContext> engine;
    engine.Attach(CSMExecContext::SE_CreateExecContext());
    ASSERT_TRUE(engine);
    SE_Ref<CMailBox> box;
    box.Attach(CMailBox::SE_Create());
    ASSERT_TRUE(box);
    ASSERT_EQ(box->Initialize(engine.Get()), SE::SE_PLAYER_OK);
    std::atomic<bool> ended{false};
    auto* owner = new BoxHoldingOwner(box.Get(), ended);
    Journal journal;
    Reader reader(1, journal);
    ASSERT_EQ(box->SubscribeReader(&reader, owner, 1), SE::SE_PLAYER_OK);
    if (row.stopDelivering) box->SE_StopDelivering();
    ASSERT_EQ(engine->SE_Stop(static_cast<uint32_t>(-1)), SE::SE_SM_OK);
    if (row.unInitialised) box->UnInitialize();
    CMailBox* raw = box.Get();
    box.Reset();      // the owner's reference on the mailbox is its last one now
    owner->AddRef();  // the poster's, handed to the message: the owner's only one
    ISE_SMNotify::SParams p;
    p.data = owner;
    p.messageId = 1;
    EXPECT_EQ(raw->SE_PostHoldingOwner(p), row.expected);
    EXPECT_TRUE(ended.load());  // the refused message let the owner go, and the mailbox went with it
    EXPECT_TRUE(journal.All().empty());
  }
}

}  // namespace
