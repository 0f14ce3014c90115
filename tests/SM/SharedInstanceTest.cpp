// The process-wide shared object slot: one object however many first users race, destroyed with the last
// reference, never handed out again while it is being destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "SM/SharedInstance.h"

namespace {

class Shared;
SE_SharedInstance<Shared>& Slot() {
  static SE_SharedInstance<Shared> slot;
  return slot;
}

std::atomic<int> gMade{0};
std::atomic<int> gDestroyed{0};

// A destructor that can be held part-way, to look at the slot while an object is dying.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool hold = false;
  bool inside = false;
  void Enter() {
    std::unique_lock<std::mutex> g(m);
    inside = true;
    cv.notify_all();
    cv.wait_for(g, std::chrono::seconds(30), [&] { return !hold; });
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(30), [&] { return inside; });
  }
  void Open() {
    std::lock_guard<std::mutex> g(m);
    hold = false;
    cv.notify_all();
  }
} gGate;

class Shared final : public ISE_Base {
 public:
  static Shared* Make(bool initOk = true) {
    return SE_InitNewObject(new Shared(), [initOk](Shared*) { return initOk; });
  }

 private:
  Shared() { ++gMade; }
  ~Shared() override {
    gGate.Enter();
    Slot().Forget(this);
    ++gDestroyed;
  }
};

class SharedInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gMade = 0;
    gDestroyed = 0;
    gGate.hold = false;
    gGate.inside = false;
  }
};

TEST_F(SharedInstanceTest, FirstUsersRacingMakeOneObject) {
  std::vector<std::thread> users;
  std::vector<Shared*> got(8, nullptr);
  for (size_t i = 0; i < got.size(); ++i)
    users.emplace_back([&, i] { got[i] = Slot().Acquire([] { return Shared::Make(); }); });
  for (auto& t : users) t.join();
  EXPECT_EQ(gMade.load(), 1);
  for (Shared* s : got) EXPECT_EQ(s, got[0]);
  EXPECT_EQ(got[0]->SE_RefCount(), 8);
  for (Shared* s : got) s->ReleaseRef();
  EXPECT_EQ(gDestroyed.load(), 1);
  EXPECT_FALSE(Slot().Exists());
}

TEST_F(SharedInstanceTest, FailedSetUpLeavesTheSlotEmpty) {
  EXPECT_EQ(Slot().Acquire([] { return Shared::Make(false); }), nullptr);
  EXPECT_EQ(gDestroyed.load(), 1);  // made, failed, destroyed without touching the slot's held mutex
  EXPECT_FALSE(Slot().Exists());
}

TEST_F(SharedInstanceTest, ADyingObjectIsNeverHandedOutAgain) {
  Shared* first = Slot().Acquire([] { return Shared::Make(); });
  ASSERT_NE(first, nullptr);
  gGate.hold = true;
  std::thread last([&] { first->ReleaseRef(); });  // its destructor is held part-way
  ASSERT_TRUE(gGate.WaitInside());
  EXPECT_TRUE(Slot().Exists());      // still findable while it tears down
  EXPECT_FALSE(Slot().Get());        // but never referenced again
  Shared* second = Slot().Acquire([] { return Shared::Make(); });
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(gMade.load(), 2);
  gGate.Open();
  last.join();
  // The old object's end does not take the new one out of reach.
  SE_Ref<Shared> again = Slot().Get();
  EXPECT_EQ(again.Get(), second);
  again.Reset();
  second->ReleaseRef();
  EXPECT_EQ(gDestroyed.load(), 2);
  EXPECT_FALSE(Slot().Exists());
}

TEST_F(SharedInstanceTest, ReleaseTakesTheLastUseOutOfReachFirst) {
  ASSERT_NE(Slot().Acquire([] { return Shared::Make(); }), nullptr);
  ASSERT_NE(Slot().Acquire([] { return Shared::Make(); }), nullptr);
  Slot().Release();
  EXPECT_TRUE(Slot().Exists());
  EXPECT_EQ(gDestroyed.load(), 0);
  gGate.hold = true;
  std::thread last([] { Slot().Release(); });
  ASSERT_TRUE(gGate.WaitInside());
  EXPECT_FALSE(Slot().Exists());  // out of reach before the teardown began
  gGate.Open();
  last.join();
  EXPECT_EQ(gDestroyed.load(), 1);
  Slot().Release();  // one more than there were: nothing happens
}

}  // namespace
