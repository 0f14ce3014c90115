// The process-wide shared object slot: one object however many first users race, destroyed with the last
// reference, never handed out again while it is being destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "SM/SharedInstance.h"
#include "support/Gate.h"

namespace {

class Shared;
SE_SharedInstance<Shared>& Slot() {
  static SE_SharedInstance<Shared> slot;
  return slot;
}

std::atomic<int> gMade{0};
std::atomic<int> gDestroyed{0};

// A destructor that can be held part-way, to look at the slot while an object is dying: while a test has
// set a gate here, every destructor enters it.
std::atomic<SE_Test::HoldingGate*> gGate{nullptr};

class Shared final : public ISE_Base {
 public:
  static Shared* Make(bool initOk = true) {
    return SE_InitNewObject(new Shared(), [initOk](Shared*) { return initOk; });
  }

 private:
  Shared() { ++gMade; }
  ~Shared() override {
    if (SE_Test::HoldingGate* gate = gGate.load()) gate->Enter();
    Slot().Forget(this);
    ++gDestroyed;
  }
};

class SharedInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gMade = 0;
    gDestroyed = 0;
    gGate = nullptr;
  }
  void TearDown() override { gGate = nullptr; }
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
  SE_Test::HoldingGate gate;
  gGate = &gate;
  std::thread last([&] { first->ReleaseRef(); });  // its destructor is held part-way
  ASSERT_TRUE(gate.WaitEntered());
  EXPECT_TRUE(Slot().Exists());      // still findable while it tears down
  EXPECT_FALSE(Slot().Get());        // but never referenced again
  Shared* second = Slot().Acquire([] { return Shared::Make(); });
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(gMade.load(), 2);
  gate.Release();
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
  SE_Test::HoldingGate gate;
  gGate = &gate;
  std::thread last([] { Slot().Release(); });
  ASSERT_TRUE(gate.WaitEntered());
  EXPECT_FALSE(Slot().Exists());  // out of reach before the teardown began
  gate.Release();
  last.join();
  EXPECT_EQ(gDestroyed.load(), 1);
  Slot().Release();  // one more than there were: nothing happens
}

}  // namespace
