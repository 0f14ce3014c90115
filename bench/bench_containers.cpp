// The engine's AVL map beside std::map (insert, find, remove of integer and string keys), and the
// queue's put/get beside a mutex-guarded std::deque, on one thread and between two threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "UAL/Map.h"
#include "UAL/Queue.h"

using namespace SE_UAL;

namespace {

// Carries a number in a pointer-sized slot, the form the map and queue take. The result is never
// dereferenced here.
void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Gives 1 to n, each once, in an order fixed by the seed, so both maps see the same sequence.
// Starting at 1 keeps P(key) from being null.
std::vector<uintptr_t> ShuffledKeys(size_t n) {
  std::vector<uintptr_t> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = i + 1;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  return keys;
}

// The multiplier scatters the leading hex digits so that neighbours in i do not sort together, and
// the trailing index keeps keys distinct. For i=1 the key is "9e3779b1-cache-key-1". The digits
// can exceed eight, yet for 100000 keys the longest text takes 29 bytes with its terminator,
// within the 40 of buf.
std::vector<std::string> TextKeys(size_t n) {
  std::vector<std::string> keys;
  keys.reserve(n);
  char buf[40];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%08zx-cache-key-%zu", i * 2654435761u, i);
    keys.emplace_back(buf);
  }
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;
}

// ---- Map: fill, look every key up, empty again ------------------------------------------------------

void BM_MapIntInsertFindRemove(benchmark::State& state) {
  const auto keys = ShuffledKeys(static_cast<size_t>(state.range(0)));
  auto* m = ISE_UAL_Map::SE_CreateMap(nullptr, ISE_UAL_Map::SE_MAP_INT_KEYS);
  for (auto _ : state) {
    for (uintptr_t k : keys) m->SE_Insert(P(k), P(k));
    void* v = nullptr;
    for (uintptr_t k : keys) benchmark::DoNotOptimize(m->SE_Fetch(P(k), &v));
    // Empties the map again, so each iteration starts from the same state.
    for (uintptr_t k : keys) benchmark::DoNotOptimize(m->SE_Remove(P(k)));
  }
  m->ReleaseRef();
  // One item is a key taken through insert, find and remove: 100 keys count as 100 items, not 300.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapIntInsertFindRemove)->Arg(100)->Arg(10000)->Arg(100000);

void BM_StdMapIntInsertFindRemove(benchmark::State& state) {
  const auto keys = ShuffledKeys(static_cast<size_t>(state.range(0)));
  std::mutex lock;  // the engine map locks every operation; so does this one, for a fair comparison
  std::map<int32_t, void*> m;
  for (auto _ : state) {
    for (uintptr_t k : keys) {
      // Taken inside the loop, once per operation; a single lock around the loop would hide the
      // cost being compared.
      std::lock_guard<std::mutex> g(lock);
      m[static_cast<int32_t>(k)] = P(k);
    }
    for (uintptr_t k : keys) {
      std::lock_guard<std::mutex> g(lock);
      benchmark::DoNotOptimize(m.find(static_cast<int32_t>(k)));
    }
    for (uintptr_t k : keys) {
      std::lock_guard<std::mutex> g(lock);
      m.erase(static_cast<int32_t>(k));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapIntInsertFindRemove)->Arg(100)->Arg(10000)->Arg(100000);

void BM_MapStringFind(benchmark::State& state) {
  const auto keys = TextKeys(static_cast<size_t>(state.range(0)));
  auto* m = ISE_UAL_Map::SE_CreateMap(nullptr, ISE_UAL_Map::SE_MAP_STRING_KEYS);
  // Filled before timing starts, so just the lookups count. The map gets pointers into keys, which
  // outlives it.
  for (const auto& k : keys) m->SE_Insert(k.c_str(), k.c_str());
  for (auto _ : state) {
    void* v = nullptr;
    for (const auto& k : keys) benchmark::DoNotOptimize(m->SE_Fetch(k.c_str(), &v));
  }
  m->ReleaseRef();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapStringFind)->Arg(1000)->Arg(100000);

void BM_StdMapStringFind(benchmark::State& state) {
  const auto keys = TextKeys(static_cast<size_t>(state.range(0)));
  std::mutex lock;
  std::map<std::string, const char*> m;
  for (const auto& k : keys) m[k] = k.c_str();
  for (auto _ : state) {
    for (const auto& k : keys) {
      std::lock_guard<std::mutex> g(lock);
      benchmark::DoNotOptimize(m.find(k));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapStringFind)->Arg(1000)->Arg(100000);

// ---- Queue: put/get on one thread ------------------------------------------------------------------

void BM_QueuePutGet(benchmark::State& state) {
  // The size is above the largest batch of 1024, since a whole batch is pushed before the first
  // get.
  auto* q = ISE_UAL_Queue::SE_CreateFixedQueue(2048, 0);
  const int64_t batch = state.range(0);
  for (auto _ : state) {
    for (int64_t i = 0; i < batch; ++i) q->SE_PushElement(P(static_cast<uintptr_t>(i + 1)));
    for (int64_t i = 0; i < batch; ++i) benchmark::DoNotOptimize(q->SE_GetElement());
  }
  q->ReleaseRef();
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_QueuePutGet)->Arg(1)->Arg(64)->Arg(1024);

void BM_StdDequePutGet(benchmark::State& state) {
  std::mutex lock;
  std::deque<void*> q;
  const int64_t batch = state.range(0);
  for (auto _ : state) {
    for (int64_t i = 0; i < batch; ++i) {
      std::lock_guard<std::mutex> g(lock);
      q.push_back(P(static_cast<uintptr_t>(i + 1)));
    }
    for (int64_t i = 0; i < batch; ++i) {
      std::lock_guard<std::mutex> g(lock);
      // Reading the front and popping it happen under one lock, to match the single call that does
      // both on the engine's queue.
      benchmark::DoNotOptimize(q.front());
      q.pop_front();
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_StdDequePutGet)->Arg(1)->Arg(64)->Arg(1024);

// ---- Queue: blocking put on one thread, blocking get on another ------------------------------------

constexpr uintptr_t kHandOffItems = 100000;

// Each iteration makes its own queue and thread, so that setup is timed too, spread over 100000
// items.
void BM_QueueHandOff(benchmark::State& state) {
  for (auto _ : state) {
    auto* q = ISE_UAL_Queue::SE_CreateFixedQueue(static_cast<uint32_t>(state.range(0)), 0);
    std::thread producer([q] {
      // Counts from 1 because the consumer takes a null result as no item received.
      for (uintptr_t i = 1; i <= kHandOffItems; ++i)
        if (q->SE_PushElementBlocking(P(i)) != 0) return;
    });
    uintptr_t got = 0;
    // Only a non-null result advances the count; after an empty wait the loop tries again.
    while (got < kHandOffItems)
      if (q->SE_GetElementBlocking(1000)) ++got;
    // The producer may still be inside its last push when the last item arrives, so it must end
    // before the queue is released.
    producer.join();
    q->ReleaseRef();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kHandOffItems));
}
// Wall time is used because the work is split over two threads, and the calling thread's CPU time
// would miss the producer's share.
BENCHMARK(BM_QueueHandOff)->Arg(16)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdHandOff(benchmark::State& state) {
  const size_t cap = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::mutex lock;
    std::condition_variable notEmpty, notFull;
    std::deque<void*> q;
    std::thread producer([&] {
      for (uintptr_t i = 1; i <= kHandOffItems; ++i) {
        std::unique_lock<std::mutex> g(lock);
        // The predicate is checked again after every wake-up, so a spurious one cannot push past
        // cap.
        notFull.wait(g, [&] { return q.size() < cap; });
        q.push_back(P(i));
        notEmpty.notify_one();
      }
    });
    for (uintptr_t got = 0; got < kHandOffItems; ++got) {
      std::unique_lock<std::mutex> g(lock);
      notEmpty.wait(g, [&] { return !q.empty(); });
      q.pop_front();
      // One producer and one consumer exist, so waking a single waiter is enough.
      notFull.notify_one();
    }
    // Must finish before the lock, conditions and deque it refers to go out of scope.
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kHandOffItems));
}
BENCHMARK(BM_StdHandOff)->Arg(16)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
