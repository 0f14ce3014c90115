// Contended AddRef/ReleaseRef on one object from several threads, beside a plain atomic counter with the
// same memory orders (the fair reference) and a mutex-guarded counter (what a global count lock would cost).
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>

#include "Base/Base.h"

namespace {

class Counted final : public ISE_Base {};

Counted* gShared = nullptr;

void BM_AddRefReleaseRef(benchmark::State& state) {
  if (state.thread_index() == 0) {
    gShared = new Counted();
    gShared->AddRef();
  }
  for (auto _ : state) {
    gShared->AddRef();
    gShared->ReleaseRef();
  }
  if (state.thread_index() == 0) gShared->ReleaseRef();
}
BENCHMARK(BM_AddRefReleaseRef)->Threads(1)->Threads(2)->Threads(4);

std::atomic<int32_t> gAtomic{1};

void BM_AtomicCounter(benchmark::State& state) {
  for (auto _ : state) {
    gAtomic.fetch_add(1, std::memory_order_relaxed);
    benchmark::DoNotOptimize(gAtomic.fetch_sub(1, std::memory_order_acq_rel));
  }
}
BENCHMARK(BM_AtomicCounter)->Threads(1)->Threads(2)->Threads(4);

std::mutex gMutex;
int32_t gCount = 1;

void BM_MutexCounter(benchmark::State& state) {
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> g(gMutex);
      ++gCount;
    }
    {
      std::lock_guard<std::mutex> g(gMutex);
      --gCount;
    }
  }
}
BENCHMARK(BM_MutexCounter)->Threads(1)->Threads(2)->Threads(4);

}  // namespace
