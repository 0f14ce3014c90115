// Contended AddRef/ReleaseRef on one object from several threads, beside a mutex-guarded counter.
#include <benchmark/benchmark.h>

#include <mutex>

#include "SM/Base.h"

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
