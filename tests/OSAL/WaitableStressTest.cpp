// A waitable object under load: signals from several threads to several waiters, untimed and timed waits
// mixed, with the waiters asleep most of the time. Every signal lets exactly one wait return (none lost,
// none taken twice), and the object may be released by a woken waiter while its signaller is still
// inside the signal call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "OSAL/OSALResults.h"
#include "OSAL/WaitableObj.h"

namespace {

using SE_OSAL::ISE_OSAL_WaitableObj;

SE_Ref<ISE_OSAL_WaitableObj> NewEvent() {
  return SE_Ref<ISE_OSAL_WaitableObj>::Adopt(ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
}

TEST(OsalWaitableLoad, EverySignalReleasesExactlyOneWait) {
  constexpr int kProducers = 3, kConsumers = 3, kPerProducer = 3000;
  constexpr int kTotal = kProducers * kPerProducer;
  auto e = NewEvent();
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; ++c)
    threads.emplace_back([&, c] {
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!stop && std::chrono::steady_clock::now() < bound) {
        // Half the waiters wait without a time-out; the others in short timed waits.
        const SE::SE_Result r = c % 2 ? e->SE_Wait(2) : e->SE_Wait();
        if (r == 0) taken++;
      }
    });
  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&] {
      for (int i = 0; i < kPerProducer; ++i) {
        e->SE_Signal();
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (taken.load() < kTotal && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(taken.load(), kTotal);
  stop = true;
  // Wakes the untimed waiters so that they see the stop (their extra waits are not counted as signals).
  for (int c = 0; c < kConsumers; ++c) e->SE_Signal();
  for (auto& t : threads) t.join();
  EXPECT_LE(taken.load(), kTotal + kConsumers);
}

TEST(OsalWaitableLoad, WaiterReleasesTheObjectRightAfterItsSignal) {
  // The signaller holds no reference of its own beyond the call: only the waiter owns the object, and
  // releases it as soon as its wait returns.
  for (int round = 0; round < 500; ++round) {
    ISE_OSAL_WaitableObj* e = ISE_OSAL_WaitableObj::SE_CreateWaitableObj();
    ASSERT_NE(e, nullptr);
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
      waiting = true;
      EXPECT_EQ(e->SE_Wait(), 0);
      e->ReleaseRef();
    });
    while (!waiting) std::this_thread::yield();
    e->SE_Signal();
    waiter.join();
  }
}

}  // namespace
