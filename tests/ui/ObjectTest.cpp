// Reference counts and the strong holder, the recursive monitor, and the notification centre.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ui/Monitor.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Object.h"

namespace {

using PL::Make;
using PL::Ref;

// The destructor writes through the pointer, so the int must outlive every holder; the tests
// declare it before their Refs.
struct Counted : PL::Object {
  explicit Counted(int* gone) : gone(gone) {}
  ~Counted() override { ++*gone; }
  int* gone;
};
struct Derived : Counted {
  using Counted::Counted;
};

TEST(Object, RefCountsFollowTheHolders) {
  int gone = 0;
  {
    Ref<Counted> a = Make<Counted>(&gone);
    EXPECT_EQ(a->RetainCount(), 1);
    {
      Ref<Counted> b = a;
      EXPECT_EQ(a->RetainCount(), 2);
      // The move hands b's reference to c without touching the count: a and c make 2, and b is
      // left empty.
      Ref<Counted> c = std::move(b);
      EXPECT_FALSE(b);
      EXPECT_EQ(a->RetainCount(), 2);
    }
    EXPECT_EQ(a->RetainCount(), 1);
    Ref<Counted> raw(a.Get());  // a new reference from a plain pointer
    EXPECT_EQ(a->RetainCount(), 2);
    // Detach gives up the pointer without releasing it, so one of the 2 references now has no
    // holder. Adopt takes it over without adding another; building a Ref from the plain pointer
    // instead would make 3, and the object would never be deleted.
    Counted* detached = raw.Detach();
    EXPECT_EQ(a->RetainCount(), 2);
    Ref<Counted> adopted = Ref<Counted>::Adopt(detached);
    EXPECT_EQ(a->RetainCount(), 2);
    EXPECT_EQ(gone, 0);
  }
  EXPECT_EQ(gone, 1);
}

TEST(Object, ConversionsAndCasts) {
  int gone = 0;
  Ref<Derived> d = Make<Derived>(&gone);
  Ref<PL::Object> base = d;
  EXPECT_EQ(d->RetainCount(), 2);
  EXPECT_EQ(PL::RefCast<Derived>(base), d);
  Ref<PL::Object> other = Make<Counted>(&gone);
  EXPECT_FALSE(PL::RefCast<Derived>(other));
  other.Reset();
  EXPECT_EQ(gone, 1);
  // d and base share one object, so gone reaches 2 only after both are reset.
  base.Reset();
  d.Reset();
  EXPECT_EQ(gone, 2);
}

TEST(Object, TryRetainRefusesAnObjectBeingDeleted) {
  bool result = true;
  struct Spy : PL::Object {
    explicit Spy(bool* r) : r(r) {}
    // Runs once the last reference has gone, when a retain must fail. The result starts as true,
    // so a destructor that never ran would also fail the test.
    ~Spy() override { *r = TryRetain(); }
    bool* r;
  };
  { Ref<Spy> s = Make<Spy>(&result); }
  EXPECT_FALSE(result);
  Ref<Spy> alive = Make<Spy>(&result);
  // A successful TryRetain adds a reference that no Ref knows about, so the Release below has to
  // balance it.
  EXPECT_TRUE(alive->TryRetain());
  alive->Release();
}

TEST(Monitor, TheOwnerMayEnterAgainOthersWait) {
  PL::Monitor m;
  PL::MonitorGuard outer(m);
  {
    PL::MonitorGuard inner(m);  // re-entered on the same thread
    std::atomic<bool> got{true};
    // The attempt needs a second thread, since the owner itself would be let in again. Joining
    // here makes it finish while both guards are still held.
    std::thread other([&] { got = m.TryEnter(); });
    other.join();
    EXPECT_FALSE(got.load());
  }
}

TEST(NotificationCenter, ObserversByOwnerAndName) {
  PL::NotificationCenter center;
  int a = 0, b = 0, all = 0;
  // Only the addresses serve, as owner keys, so the ints are never set.
  int ownerA, ownerB;
  center.AddObserver(&ownerA, "x", [&](const PL::Notification& n) {
    EXPECT_EQ(n.name, "x");
    ++a;
  });
  center.AddObserver(&ownerA, "y", [&](const PL::Notification&) { ++a; });
  center.AddObserver(&ownerB, "x", [&](const PL::Notification&) { ++b; });
  center.AddObserver(&ownerB, "", [&](const PL::Notification&) { ++all; });
  center.Post("x");
  center.Post("y");
  center.Post("z");
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(all, 3);
  center.RemoveObserver(&ownerA);  // every name of the owner
  center.Post("x");
  center.Post("y");
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
  center.RemoveObserver(&ownerB, "x");
  center.Post("x");
  EXPECT_EQ(b, 2);
  EXPECT_EQ(all, 6);
  EXPECT_EQ(center.ObserverCount(), 1u);
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalled) {
  PL::NotificationCenter center;
  int first, second;
  int calls = 0;
  center.AddObserver(&first, "n", [&](const PL::Notification&) {
    ++calls;
    // This relies on observers being called in the order they were added: the first removes the
    // second before its turn.
    center.RemoveObserver(&second);
    center.RemoveObserver(&first);  // also itself
  });
  center.AddObserver(&second, "n", [&](const PL::Notification&) { ADD_FAILURE() << "removed before its turn"; });
  center.Post("n");
  center.Post("n");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(center.ObserverCount(), 0u);
}

TEST(NotificationCenter, CarriesTheSenderAndUserInfo) {
  PL::NotificationCenter center;
  int gone = 0;
  Ref<Counted> sender = Make<Counted>(&gone);
  int owner;
  center.AddObserver(&owner, "n", [&](const PL::Notification& n) {
    EXPECT_EQ(n.object.Get(), sender.Get());
    // ASSERT leaves the lambda on failure, so the next line never dereferences null.
    ASSERT_NE(n.userInfo.Find("k"), nullptr);
    EXPECT_EQ(n.userInfo.Find("k")->AsInt64(), 7);
  });
  PL::Value info;
  info.Set("k", PL::Value(int64_t{7}));
  center.Post("n", Ref<PL::Object>(sender.Get()), info);
  // Back to 1: neither the centre nor the notification still holds the sender after Post.
  EXPECT_EQ(sender->RetainCount(), 1);
}

}  // namespace
