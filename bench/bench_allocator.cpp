// The block allocator's get/release against malloc/free: one thread taking and giving back buffers of a
// fixed size, and a window of 16 buffers of mixed sizes released oldest first (as a media port's samples
// are), over a 2 MiB region.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>

#include "UAL/MemAllocator.h"

namespace {

using Block = SE_UAL::ISE_UAL_MemAllocator::SE_MemoryBlock;
constexpr uint32_t kRegion = 2u << 20;

SE_Ref<SE_UAL::ISE_UAL_MemAllocator> NewAllocator() {
  uint32_t size = kRegion;
  return SE_Ref<SE_UAL::ISE_UAL_MemAllocator>::Adopt(SE_UAL::ISE_UAL_MemAllocator::SE_GetMemAllocator(size));
}

void BM_AllocatorGetRelease(benchmark::State& state) {
  auto alloc = NewAllocator();
  const uint32_t want = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    Block b;
    uint32_t n = want;
    alloc->SE_GetBuffer(b, n);
    benchmark::DoNotOptimize(b.data);
    alloc->SE_ReleaseBuffer(b);
  }
}
BENCHMARK(BM_AllocatorGetRelease)->Arg(512)->Arg(4096)->Arg(65536);

void BM_MallocFree(benchmark::State& state) {
  const size_t want = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(want);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_MallocFree)->Arg(512)->Arg(4096)->Arg(65536);

uint32_t MixedSize(uint64_t i) { return 200 + static_cast<uint32_t>((i * 7919) % 30000); }

void BM_AllocatorWindow(benchmark::State& state) {
  auto alloc = NewAllocator();
  std::deque<Block> window;
  uint64_t i = 0;
  for (auto _ : state) {
    if (window.size() == 16) {
      alloc->SE_ReleaseBuffer(window.front());
      window.pop_front();
    }
    Block b;
    uint32_t n = MixedSize(i++);
    alloc->SE_GetBuffer(b, n);
    window.push_back(b);
  }
  for (auto& b : window) alloc->SE_ReleaseBuffer(b);
}
BENCHMARK(BM_AllocatorWindow);

void BM_MallocWindow(benchmark::State& state) {
  std::deque<void*> window;
  uint64_t i = 0;
  for (auto _ : state) {
    if (window.size() == 16) {
      std::free(window.front());
      window.pop_front();
    }
    window.push_back(std::malloc(MixedSize(i++)));
  }
  for (void* p : window) std::free(p);
}
BENCHMARK(BM_MallocWindow);

}  // namespace
