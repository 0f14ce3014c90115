/*
 * Tests the reference counting, interface look-up, holders and make functions of the object model
 * on a small two-interface object. Its destructor records each destruction in globals, which the
 * tests read because the object itself can no longer be asked. Those globals are shared by the
 * tests, so a test that checks the number of destructions sets it to zero first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>
#include <thread>

#include "Base/Base.h"
#include "Base/InterfaceTable.h"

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

// Atomic because the last release, and with it the destructor, may run on a thread other than the
// test's.
std::atomic<int> gDestroyed{0};
std::atomic<std::thread::id> gDestroyedOn;

// Both interfaces share one virtual ISE_BaseEx and therefore one count, whichever view a reference
// is taken or released through. The private destructor keeps tests from putting the object on the
// stack or deleting it directly, so it ends through ReleaseRef.
class Both final : public IFirst, public ISecond {
 public:
  // Returns the object with one reference that the caller owns and must release or hand to
  // SE_Ref::Adopt; a second holder needs its own AddRef.
  static Both* Create() {
    auto* b = new Both();
    b->AddRef();
    return b;
  }
  // First and Second answer different numbers, so a call that lands on the wrong interface shows
  // up in the result.
  int First() override { return 1; }
  int Second() override { return 2; }
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    static constexpr SE_InterfaceRow<Both> kInterfaces[] = {
        SE_InterfaceRow<Both>::Of<ISE_BaseEx>(SE_IID::BaseEx),
        SE_InterfaceRow<Both>::Of<IFirst>(10),
        SE_InterfaceRow<Both>::Of<ISecond>(11),
    };
    // The codes stand in the order success, unknown id, null out, the same order the table test
    // below uses.
    return SE_AnswerInterface(this, kInterfaces, id, out, {0, SE::SE_Code(0x80020001), SE::SE_Code(0x80020000)});
  }

 private:
  ~Both() override {
    ++gDestroyed;
    gDestroyedOn = std::this_thread::get_id();
  }
};

// AddRef and ReleaseRef answer the count after the change: 1, 2, 1, 0. After the 0 the object is
// gone, so only the global counter is read.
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
  // The last two ids are not in the object's table and must be refused without taking a reference.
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
      // The pointer in out is adjusted to the interface asked for, so casting it to ISE_BaseEx
      // would be wrong for ids 10 and 11; the release goes through b instead.
      static_cast<ISE_BaseEx*>(b)->ReleaseRef();  // give the reference back through another view
    } else {
      EXPECT_LT(r, 0);
      EXPECT_EQ(out, nullptr);
    }
    // Holds for both branches: an offered id went from 1 to 2 and back, a refused one never left
    // 1.
    EXPECT_EQ(b->SE_RefCount(), 1);
  }
  // The sub-object handed out is the adjusted interface pointer, not merely the object's address.
  void* second = nullptr;
  // The void pointer may only be cast back to ISecond, the type registered for id 11. Its release
  // answers 1 because the factory's reference is still held by b.
  ASSERT_GE(b->SE_GetOtherInterface(11, &second), 0);
  EXPECT_EQ(static_cast<ISecond*>(second)->Second(), 2);
  EXPECT_EQ(static_cast<ISecond*>(second)->ReleaseRef(), 1);
  b->ReleaseRef();
}

// The destructor must run on the thread that drops the last reference, not be passed back to the
// creating one. The join comes before the checks, so reading the plain variable releaser is no
// data race.
TEST(ObjectModel, LastReleaseOnAnotherThreadDestroysThere) {
  gDestroyed = 0;
  Both* b = Both::Create();
  std::thread::id releaser;
  std::thread t([&] {
    releaser = std::this_thread::get_id();
    b->ReleaseRef();
  });
  t.join();
  EXPECT_EQ(gDestroyed.load(), 1);
  EXPECT_EQ(gDestroyedOn.load(), releaser);
}

TEST(ObjectModel, ConcurrentReferencesDestroyExactlyOnce) {
  gDestroyed = 0;
  Both* b = Both::Create();
  constexpr int kThreads = 4, kRounds = 20000;
  // Each thread's reference is taken before any thread starts, making 1 + 4 = 5. A thread thus
  // owns a reference throughout its rounds, and the count cannot reach zero early.
  for (int i = 0; i < kThreads; ++i) b->AddRef();
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; ++i)
    ts.emplace_back([b] {
      for (int k = 0; k < kRounds; ++k) {
        b->AddRef();
        b->ReleaseRef();
      }
      // Gives back the reference taken for this thread; the 20000 pairs before it cancel out.
      b->ReleaseRef();
    });
  for (auto& t : ts) t.join();
  // Four of the five references are gone and the test's own remains, so a lost or doubled update
  // would show here or in the next release.
  EXPECT_EQ(gDestroyed.load(), 0);
  EXPECT_EQ(b->ReleaseRef(), 0);
  EXPECT_EQ(gDestroyed.load(), 1);
}

TEST(ObjectModel, RefHolderReleasesOnceAndQueryHelperHoldsReference) {
  gDestroyed = 0;
  {
    // Adopt takes over the factory's reference without adding one, which is why the copy brings
    // the count to 2 and not 3.
    auto held = SE_Ref<Both>::Adopt(Both::Create());
    SE_Ref<Both> copy = held;
    EXPECT_EQ(held->SE_RefCount(), 2);
    auto first = SE_QueryInterface<IFirst>(held.Get(), 10);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->First(), 1);
    EXPECT_EQ(held->SE_RefCount(), 3);
    // A refused query gives an empty holder and takes no reference, so leaving the block releases
    // exactly the three held by held, copy and first.
    auto none = SE_QueryInterface<IFirst>(held.Get(), 99);
    EXPECT_FALSE(none);
  }
  EXPECT_EQ(gDestroyed.load(), 1);
}

// The make functions: a made object starts with the holder's one reference; a failed initialisation
// destroys it at once and leaves the holder empty; arguments reach the constructor.
TEST(ObjectModel, MakeHoldsOneReferenceAndAFailedInitDestroys) {
  struct Case {
    bool useInit, initSucceeds;
  };
  // The first case runs no initialisation; its initSucceeds is true only so that it takes the
  // success path below.
  for (const Case c : {Case{false, true}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message() << "init " << c.useInit << " succeeds " << c.initSucceeds);
    gDestroyed = 0;
    int initRuns = 0;
    {
      SE_Ref<Both> made = c.useInit ? SE_MakeInit<Both>([&](Both* b) {
        ++initRuns;
        // The reference already exists while the initialiser runs, so an AddRef and ReleaseRef
        // pair inside it would not destroy the object.
        EXPECT_EQ(b->SE_RefCount(), 1);
        return c.initSucceeds;
      })
                                    : SE_Make<Both>();
      EXPECT_EQ(initRuns, c.useInit ? 1 : 0);
      if (!c.initSucceeds) {
        EXPECT_FALSE(made);
        // Checked while made is still in scope: the failed object is destroyed by the make
        // function itself, not when the holder ends.
        EXPECT_EQ(gDestroyed.load(), 1);
        continue;
      }
      ASSERT_TRUE(made);
      EXPECT_EQ(made->SE_RefCount(), 1);
      EXPECT_EQ(gDestroyed.load(), 0);
    }
    EXPECT_EQ(gDestroyed.load(), 1);
  }

  // The arguments reach the vector's count-and-value constructor, giving three sevens; brace
  // initialisation would have given the two elements 3 and 7.
  auto text = SE_MakeUnique<std::vector<int>>(3u, 7);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, (std::vector<int>{7, 7, 7}));
  // The elements must come zeroed, not merely allocated.
  auto zeros = SE_MakeUniqueArray<uint8_t>(16);
  ASSERT_TRUE(zeros);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(zeros[i], 0);
}

// The generic look-up over a table: every row answers its view with one reference; an id outside the
// table and a null out answer their own codes, store nothing (or null where the class asks for it) and
// take no reference.
TEST(ObjectModel, InterfaceTableAnswersRowsAndRefusesTheRest) {
  // These codes differ from the ones Both passes in its own look-up, and success is not 0, so a
  // result can only match if it comes from the codes given in the call.
  constexpr SE::SE_Result kOk = SE::SE_Code(0x70000), kUnknown = SE::SE_Code(0x80070001),
                          kNoOut = SE::SE_Code(0x80070002);
  Both* b = Both::Create();
  using Row = SE_InterfaceRow<Both>;
  // Ids 3 and 4 share one view, and id 6 reaches ISE_BaseEx by way of ISecond. Because that base
  // is virtual, id 6 must give the same address as the direct base row.
  static constexpr Row kRows[] = {
      Row::Of<ISE_BaseEx>(SE_IID::BaseEx), Row::Of<ISecond>(3), Row::Of<ISecond>(4),
      Row::Of<Both>(5), SE_As<ISE_BaseEx, ISecond>(6),
  };
  int marker = 0;
  // A non-null address that belongs to no view, so an untouched out can be told from one that was
  // cleared.
  void* const sentinel = &marker;  // what out holds before each call
  struct Case {
    const char* name;
    uint32_t id;
    bool withOut;
    bool clearUnknown;
    SE::SE_Result result;
    void* stored;  // what *out holds afterwards
  };
  // The last row combines a null out with an unknown id and expects kNoOut, so the null check
  // takes precedence.
  const Case cases[] = {
      {"base view", SE_IID::BaseEx, true, false, kOk, static_cast<ISE_BaseEx*>(b)},
      {"interface", 3, true, false, kOk, static_cast<ISecond*>(b)},
      {"second id of the same view", 4, true, false, kOk, static_cast<ISecond*>(b)},
      {"the object itself", 5, true, false, kOk, b},
      {"view through another interface", 6, true, false, kOk, static_cast<ISE_BaseEx*>(b)},
      {"unknown id leaves out alone", 7, true, false, kUnknown, sentinel},
      {"unknown id clears out on request", 2000, true, true, kUnknown, nullptr},
      {"id just past the table", 0xffffffffu, true, false, kUnknown, sentinel},
      {"null out with a known id", 3, false, false, kNoOut, nullptr},
      {"null out with an unknown id", 7, false, true, kNoOut, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = sentinel;
    const SE::SE_Result r =
        SE_AnswerInterface(b, kRows, c.id, c.withOut ? &out : nullptr, {kOk, kUnknown, kNoOut, c.clearUnknown});
    EXPECT_EQ(r, c.result);
    if (c.withOut) {
      EXPECT_EQ(out, c.stored);
    }
    // Only a successful look-up may add a reference; it is released at once so that each case
    // starts from 1.
    EXPECT_EQ(b->SE_RefCount(), r == kOk ? 2 : 1);
    if (r == kOk) b->ReleaseRef();
  }
  // A handed-out view works as its interface and gives its reference back to the one count.
  void* second = nullptr;
  ASSERT_EQ(SE_AnswerInterface(b, kRows, 4, &second, {kOk, kUnknown, kNoOut}), kOk);
  EXPECT_EQ(static_cast<ISecond*>(second)->Second(), 2);
  EXPECT_EQ(static_cast<ISecond*>(second)->ReleaseRef(), 1);
  b->ReleaseRef();
}

}  // namespace
