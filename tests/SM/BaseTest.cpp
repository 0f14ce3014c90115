/*
 * Checks intrusive reference counting and interface lookup by id on a small object whose
 * destructor bumps a counter and records the thread it ran on. Create hands out an object that
 * already holds one reference, and the tests compare the counts returned by AddRef and ReleaseRef
 * with that counter. Both globals are shared, so a test that checks destruction zeroes the counter
 * before it creates its object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SM/Base.h"

namespace {

// A two-interface object built the way engine objects are: interfaces derive virtually from ISE_BaseEx.
class IFirst : public virtual ISE_BaseEx {
 public:
  virtual int First() = 0;
};
class ISecond : public virtual ISE_BaseEx {
 public:
  virtual int Second() = 0;
};

std::atomic<int> gDestroyed{0};
std::atomic<std::thread::id> gDestroyedOn;

class Both final : public IFirst, public ISecond {
 public:
  static Both* Create() {
    auto* b = new Both();
    b->AddRef();
    return b;
  }
  int First() override { return 1; }
  int Second() override { return 2; }
  // Each cast runs before the pointer becomes void*, because the interface sub-objects can sit at
  // different addresses; the caller must cast back to exactly the type that belongs to the id. An
  // unknown id returns before AddRef, so a failed query owes no release and leaves *out as it was.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    if (!out) return SE::SE_Code(0x80020000);
    switch (id) {
      case SE_IID::BaseEx: *out = static_cast<ISE_BaseEx*>(this); break;
      case 10: *out = static_cast<IFirst*>(this); break;
      case 11: *out = static_cast<ISecond*>(this); break;
      default: return SE::SE_Code(0x80020001);
    }
    AddRef();
    return 0;
  }

 private:
  ~Both() override {
    ++gDestroyed;
    gDestroyedOn = std::this_thread::get_id();
  }
};

TEST(ObjectModel, CountsFollowFactoryAddRefAndRelease) {
  gDestroyed = 0;
  Both* b = Both::Create();
  EXPECT_EQ(b->SE_RefCount(), 1);
  EXPECT_EQ(b->AddRef(), 2);
  EXPECT_EQ(b->ReleaseRef(), 1);
  EXPECT_EQ(gDestroyed.load(), 0);
  EXPECT_EQ(b->ReleaseRef(), 0);
  EXPECT_EQ(gDestroyed.load(), 1);
}

TEST(ObjectModel, QueriesByIdAddOneReferenceAndReachOneCount) {
  struct Case {
    uint32_t id;
    bool offered;
  };
  const Case cases[] = {{SE_IID::BaseEx, true}, {10, true}, {11, true}, {SE_IID::SMPropSet, false}, {2000, false}};
  Both* b = Both::Create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    void* out = nullptr;
    SE::SE_Result r = b->SE_GetOtherInterface(c.id, &out);
    if (c.offered) {
      EXPECT_GE(r, 0);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(b->SE_RefCount(), 2);
      static_cast<ISE_BaseEx*>(b)->ReleaseRef();  // give the reference back through another view
    } else {
      EXPECT_LT(r, 0);
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(b->SE_RefCount(), 1);
  }
  // The sub-object handed out is the adjusted interface pointer, not merely the object's address.
  void* second = nullptr;
  ASSERT_GE(b->SE_GetOtherInterface(11, &second), 0);
  EXPECT_EQ(static_cast<ISecond*>(second)->Second(), 2);
  EXPECT_EQ(static_cast<ISecond*>(second)->ReleaseRef(), 1);
  b->ReleaseRef();
}

TEST(ObjectModel, LastReleaseOnAnotherThreadDestroysThere) {
  gDestroyed = 0;
  Both* b = Both::Create();
  std::thread::id releaser;
  std::thread t([&] {
    releaser = std::this_thread::get_id();
    b->ReleaseRef();
  });
  // The join must come before releaser is read, since that variable is not atomic.
  t.join();
  EXPECT_EQ(gDestroyed.load(), 1);
  EXPECT_EQ(gDestroyedOn.load(), releaser);
}

TEST(ObjectModel, ConcurrentReferencesDestroyExactlyOnce) {
  gDestroyed = 0;
  Both* b = Both::Create();
  constexpr int kThreads = 4, kRounds = 20000;
  // One reference per thread is taken before the threads start, which brings the count to 5. The
  // rounds cancel out and each thread gives one back at its end, so 1 is left after the joins.
  for (int i = 0; i < kThreads; ++i) b->AddRef();
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; ++i)
    ts.emplace_back([b] {
      for (int k = 0; k < kRounds; ++k) {
        b->AddRef();
        b->ReleaseRef();
      }
      b->ReleaseRef();
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(gDestroyed.load(), 0);
  EXPECT_EQ(b->ReleaseRef(), 0);
  EXPECT_EQ(gDestroyed.load(), 1);
}

TEST(ObjectModel, RefHolderReleasesOnceAndQueryHelperHoldsReference) {
  gDestroyed = 0;
  {
    // Adopt takes over the reference from Create without adding one, so held and copy make 2 and
    // first makes 3.
    auto held = SE_Ref<Both>::Adopt(Both::Create());
    SE_Ref<Both> copy = held;
    EXPECT_EQ(held->SE_RefCount(), 2);
    auto first = SE_QueryInterface<IFirst>(held.Get(), 10);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->First(), 1);
    EXPECT_EQ(held->SE_RefCount(), 3);
    auto none = SE_QueryInterface<IFirst>(held.Get(), 99);
    EXPECT_FALSE(none);
  }
  EXPECT_EQ(gDestroyed.load(), 1);
}

}  // namespace
