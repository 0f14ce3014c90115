#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "UAL/MemAllocator.h"
#include "UAL/UALResults.h"

using namespace SE_UAL;
using namespace std::chrono_literals;
using Block = ISE_UAL_MemAllocator::SE_MemoryBlock;

namespace {

SE_Ref<ISE_UAL_MemAllocator> NewAllocator(uint32_t& size) {
  return SE_Ref<ISE_UAL_MemAllocator>::Adopt(ISE_UAL_MemAllocator::SE_GetMemAllocator(size));
}

uint32_t MaxFree(ISE_UAL_MemAllocator* a) {
  uint32_t size = 12345;
  if (a->SE_GetMaxFreeSize(size) == SE_UAL_OK) return size;
  EXPECT_EQ(size, 0u);
  return 0;
}

// Four 512-byte buffers that fill a 2048-byte region, in address order.
struct Filled {
  SE_Ref<ISE_UAL_MemAllocator> alloc;
  std::array<Block, 4> b;
  Filled() {
    uint32_t size = 2000;
    alloc = NewAllocator(size);
    EXPECT_EQ(size, 2048u);
    for (auto& blk : b) {
      uint32_t n = 1;
      EXPECT_EQ(alloc->SE_GetBuffer(blk, n), SE_UAL_OK);
      EXPECT_EQ(n, 512u);
    }
  }
};

TEST(MemAllocator, FactoryRoundsUpToUnits) {
  struct Case {
    uint32_t asked, got;
  };
  for (auto c : {Case{1, 512}, Case{512, 512}, Case{513, 1024}, Case{2000, 2048}}) {
    uint32_t size = c.asked;
    auto a = NewAllocator(size);
    ASSERT_TRUE(a);
    EXPECT_EQ(size, c.got);
    EXPECT_EQ(MaxFree(a.Get()), c.got);
  }
  uint32_t zero = 0;
  EXPECT_FALSE(NewAllocator(zero));
  uint32_t huge = 0xFFFFFFFF;
  EXPECT_FALSE(NewAllocator(huge));
}

TEST(MemAllocator, BuffersAreCutFromTheLowEnd) {
  Filled f;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.b[i].data, f.b[0].data + 512 * i);
    EXPECT_EQ(f.b[i].start, f.b[i].data);
    EXPECT_EQ(f.b[i].end, f.b[i].start + 511);
    EXPECT_EQ(f.b[i].size, 512u);
  }
  EXPECT_EQ(MaxFree(f.alloc.Get()), 0u);  // nothing free: failure with size 0
  std::memset(f.b[0].data, 0xAB, 2048);  // the whole region is usable
}

// Every order of releasing the four buffers merges back to one free block of the whole region.
TEST(MemAllocator, ReleasesMergeWithNeighbours) {
  std::array<int, 4> order{0, 1, 2, 3};
  do {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3]);
    Filled f;
    for (int i : order) ASSERT_EQ(f.alloc->SE_ReleaseBuffer(f.b[i]), SE_UAL_OK);
    EXPECT_EQ(MaxFree(f.alloc.Get()), 2048u);
    Block all;
    uint32_t n = 2048;
    ASSERT_EQ(f.alloc->SE_GetBuffer(all, n), SE_UAL_OK);
    EXPECT_EQ(all.data, f.b[0].data);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MemAllocator, MiddleReleasesFormOneBlock) {
  Filled f;
  ASSERT_EQ(f.alloc->SE_ReleaseBuffer(f.b[1]), SE_UAL_OK);
  EXPECT_EQ(MaxFree(f.alloc.Get()), 512u);
  ASSERT_EQ(f.alloc->SE_ReleaseBuffer(f.b[2]), SE_UAL_OK);
  EXPECT_EQ(MaxFree(f.alloc.Get()), 1024u);
  Block big;
  uint32_t n = 1000;
  ASSERT_EQ(f.alloc->SE_GetBuffer(big, n), SE_UAL_OK);
  EXPECT_EQ(n, 1024u);
  EXPECT_EQ(big.data, f.b[1].data);
}

TEST(MemAllocator, FirstFitSkipsSmallBlocks) {
  Filled f;
  f.alloc->SE_ReleaseBuffer(f.b[0]);
  f.alloc->SE_ReleaseBuffer(f.b[2]);
  f.alloc->SE_ReleaseBuffer(f.b[3]);  // free: 512 at 0, 1024 at 1024
  Block x;
  uint32_t n = 600;
  ASSERT_EQ(f.alloc->SE_GetBuffer(x, n), SE_UAL_OK);
  EXPECT_EQ(x.data, f.b[2].data);
  EXPECT_EQ(MaxFree(f.alloc.Get()), 512u);
}

// The first fit is the lowest-addressed free block, whatever order the blocks were freed in.
TEST(MemAllocator, FirstFitTakesTheLowestBlock) {
  struct Case {
    std::array<int, 2> released;  // freed in this order; neither touches another free block
    uint32_t want;
    int expected;
  };
  const Case cases[] = {{{3, 1}, 512, 1}, {{1, 3}, 512, 1}, {{2, 0}, 100, 0}, {{0, 2}, 512, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "released " << c.released[0] << c.released[1]);
    Filled f;
    for (int i : c.released) ASSERT_EQ(f.alloc->SE_ReleaseBuffer(f.b[i]), SE_UAL_OK);
    Block x;
    uint32_t n = c.want;
    ASSERT_EQ(f.alloc->SE_GetBuffer(x, n), SE_UAL_OK);
    EXPECT_EQ(x.data, f.b[c.expected].data);
  }
}

// A steady flow of buffers (a few in flight, released oldest first, sizes varying as frames do) keeps
// reusing the low end of a large region instead of walking through all of it, so the pages it touches stay
// those of the buffers in flight.
TEST(MemAllocator, SteadyFlowStaysAtTheLowEnd) {
  struct Case {
    const char* name;
    uint32_t inFlight;
    std::vector<uint32_t> sizes;  // cycled through
  };
  const Case cases[] = {
      {"one size", 4, {4096}},
      {"growing and shrinking", 3, {512, 1536, 1024, 3000, 700}},
      {"a large one among small ones", 6, {9000, 600, 800, 700, 650, 900, 1200, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t size = 1024 * 1024;
    auto alloc = NewAllocator(size);
    ASSERT_TRUE(alloc);
    uint8_t* low = nullptr;
    uint8_t* highest = nullptr;
    uint32_t largest = 0;
    for (uint32_t s : c.sizes) largest = std::max(largest, s);
    std::deque<Block> flight;
    for (int i = 0; i < 2000; ++i) {
      if (flight.size() == c.inFlight) {
        ASSERT_EQ(alloc->SE_ReleaseBuffer(flight.front()), SE_UAL_OK);
        flight.pop_front();
      }
      Block b;
      uint32_t n = c.sizes[static_cast<size_t>(i) % c.sizes.size()];
      ASSERT_EQ(alloc->SE_GetBuffer(b, n), SE_UAL_OK);
      if (!low) low = b.start;
      highest = std::max(highest, b.end);
      flight.push_back(b);
    }
    // 2000 buffers would have walked the whole region several times over; in flight there are at most
    // inFlight of the largest size (plus the units they are rounded up to), and fragments between them.
    const size_t spread = static_cast<size_t>(highest - low) + 1;
    EXPECT_LE(spread, static_cast<size_t>(4) * c.inFlight * (largest + ISE_UAL_MemAllocator::kUnit));
    for (const Block& b : flight) ASSERT_EQ(alloc->SE_ReleaseBuffer(b), SE_UAL_OK);
    EXPECT_EQ(MaxFree(alloc.Get()), size);
  }
}

// The most free blocks a region can have at once (every other unit), merged back and made again round
// after round: the free list's records go round with them (kept when a merge ends a block, used again for
// the next release that starts one) and every round ends with the whole region free.
TEST(MemAllocator, RecordsOfTheMostFragmentedRegionAreUsedAgain) {
  constexpr uint32_t kUnits = 64;
  uint32_t size = kUnits * ISE_UAL_MemAllocator::kUnit;
  auto alloc = NewAllocator(size);
  ASSERT_TRUE(alloc);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::array<Block, kUnits> b;
    for (Block& blk : b) {
      uint32_t n = 1;
      ASSERT_EQ(alloc->SE_GetBuffer(blk, n), SE_UAL_OK);
    }
    for (uint32_t i = 0; i < kUnits; i += 2) ASSERT_EQ(alloc->SE_ReleaseBuffer(b[i]), SE_UAL_OK);
    EXPECT_EQ(MaxFree(alloc.Get()), ISE_UAL_MemAllocator::kUnit);  // kUnits / 2 blocks, none touching
    for (uint32_t i = 1; i < kUnits; i += 2) ASSERT_EQ(alloc->SE_ReleaseBuffer(b[i]), SE_UAL_OK);
    EXPECT_EQ(MaxFree(alloc.Get()), size);
  }
}

// The region's pages are in memory as soon as the allocator is made (the demultiplexer's video link is
// this size), so the stream's buffers never fault one in while it plays.
TEST(MemAllocator, TheRegionIsInMemoryFromTheStart) {
  uint32_t size = 150 * 40960;
  auto alloc = NewAllocator(size);
  ASSERT_TRUE(alloc);
  Block b;
  uint32_t n = 1;
  ASSERT_EQ(alloc->SE_GetBuffer(b, n), SE_UAL_OK);  // the lowest unit: the region's start
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(b.start) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(b.start) + size) / page * page;
  ASSERT_LT(first, end);
  std::vector<unsigned char> resident((end - first) / page);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
  size_t out = 0;
  for (unsigned char r : resident) out += (r & 1) == 0;
  EXPECT_EQ(out, 0u) << "of " << resident.size() << " pages";
  EXPECT_EQ(alloc->SE_ReleaseBuffer(b), SE_UAL_OK);
}

TEST(MemAllocator, RefusesBadRequestsAndReleases) {
  Filled f;
  Block b;
  uint32_t n = 0;
  EXPECT_EQ(f.alloc->SE_GetBuffer(b, n), SE_UAL_FAIL);
  n = 4096;  // more than the whole region: never satisfiable, refused at once
  EXPECT_EQ(f.alloc->SE_GetBuffer(b, n), SE_UAL_FAIL);

  Block empty;
  EXPECT_EQ(f.alloc->SE_ReleaseBuffer(empty), SE_UAL_FAIL);
  uint8_t foreign[1024];
  Block stray{foreign, foreign, foreign + 511, 512};
  EXPECT_EQ(f.alloc->SE_ReleaseBuffer(stray), SE_UAL_FAIL);
  Block skewed = f.b[1];
  skewed.end += 1;
  EXPECT_EQ(f.alloc->SE_ReleaseBuffer(skewed), SE_UAL_FAIL);

  ASSERT_EQ(f.alloc->SE_ReleaseBuffer(f.b[1]), SE_UAL_OK);
  EXPECT_EQ(f.alloc->SE_ReleaseBuffer(f.b[1]), SE_UAL_FAIL);  // released twice
  Block covering{f.b[0].data, f.b[0].data, f.b[0].data + 1023, 1024};
  EXPECT_EQ(f.alloc->SE_ReleaseBuffer(covering), SE_UAL_FAIL);  // overlaps free space
  EXPECT_EQ(MaxFree(f.alloc.Get()), 512u);

  EXPECT_EQ(f.alloc->SE_UnBlock(), 0);  // nobody waits
  EXPECT_EQ(f.alloc->SE_ReleaseMemory(), SE_UAL_OK);
  EXPECT_EQ(f.alloc->SE_ReleaseMemory(), SE_UAL_FAIL);
  n = 512;
  EXPECT_EQ(f.alloc->SE_GetBuffer(b, n), SE_UAL_FAIL);
  EXPECT_EQ(f.alloc->SE_ReleaseBuffer(f.b[0]), SE_UAL_FAIL);
  uint32_t size = 7;
  EXPECT_EQ(f.alloc->SE_GetMaxFreeSize(size), SE_UAL_FAIL);
  EXPECT_EQ(size, 0u);
}

// Runs a SE_GetBuffer on its own thread.
class ParkedGet {
 public:
  ParkedGet(ISE_UAL_MemAllocator* a, uint32_t size) : m_size(size), m_thread([this, a] {
      SE::SE_Result r = a->SE_GetBuffer(m_block, m_size);
      std::lock_guard<std::mutex> g(m_lock);
      m_result = r;
      m_done = true;
      m_cond.notify_all();
    }) {}
  ~ParkedGet() { m_thread.join(); }
  bool Done() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_done;
  }
  bool WaitDone() {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, 10s, [this] { return m_done; });
  }
  SE::SE_Result m_result = 1;
  Block m_block;

 private:
  uint32_t m_size;
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_done = false;
  std::thread m_thread;
};

TEST(MemAllocator, ParkedRequestWokenOnlyByBigEnoughRelease) {
  Filled f;
  ParkedGet get(f.alloc.Get(), 1024);
  std::this_thread::sleep_for(30ms);
  f.alloc->SE_ReleaseBuffer(f.b[0]);  // 512 free at the base
  f.alloc->SE_ReleaseBuffer(f.b[2]);  // another 512, not touching it
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(get.Done());
  f.alloc->SE_ReleaseBuffer(f.b[1]);  // merges to 1536 at the base
  ASSERT_TRUE(get.WaitDone());
  EXPECT_EQ(get.m_result, SE_UAL_OK);
  EXPECT_EQ(get.m_block.data, f.b[0].data);
  EXPECT_EQ(get.m_block.size, 1024u);
  EXPECT_EQ(MaxFree(f.alloc.Get()), 512u);
}

TEST(MemAllocator, UnBlockFailsTheParkedRequest) {
  Filled f;
  ParkedGet get(f.alloc.Get(), 512);
  bool unblocked = false;
  for (int i = 0; i < 2000 && !unblocked; ++i) {
    unblocked = f.alloc->SE_UnBlock() == 1;
    if (!unblocked) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(unblocked);
  ASSERT_TRUE(get.WaitDone());
  EXPECT_EQ(get.m_result, SE_UAL_FAIL);
}

// Only one request may wait: of two requests on a full region one fails at once, the other gets the
// next release.
TEST(MemAllocator, SecondWaiterFailsAtOnce) {
  Filled f;
  ParkedGet a(f.alloc.Get(), 512);
  ParkedGet b(f.alloc.Get(), 512);
  for (int i = 0; i < 2000 && !a.Done() && !b.Done(); ++i) std::this_thread::sleep_for(5ms);
  ParkedGet& failed = a.Done() ? a : b;
  ParkedGet& waiting = a.Done() ? b : a;
  ASSERT_TRUE(failed.WaitDone());
  EXPECT_EQ(failed.m_result, SE_UAL_FAIL);
  EXPECT_FALSE(waiting.Done());
  ASSERT_EQ(f.alloc->SE_ReleaseBuffer(f.b[3]), SE_UAL_OK);
  ASSERT_TRUE(waiting.WaitDone());
  EXPECT_EQ(waiting.m_result, SE_UAL_OK);
  EXPECT_EQ(waiting.m_block.data, f.b[3].data);
}

// One thread takes buffers of mixed sizes and fills them; another checks and releases them.
TEST(MemAllocator, ProducerConsumerThreads) {
  uint32_t size = 64 * 1024;
  auto alloc = NewAllocator(size);
  std::mutex lock;
  std::condition_variable cond;
  std::deque<Block> handed;
  constexpr int kBuffers = 3000;
  std::atomic<int> bad{0};
  std::atomic<bool> abort{false};

  std::thread producer([&] {
    for (int i = 0; i < kBuffers && !abort; ++i) {
      Block b;
      uint32_t n = 1 + (i * 7919u) % 9000;
      if (alloc->SE_GetBuffer(b, n) != SE_UAL_OK) {
        ++bad;
        return;
      }
      std::memset(b.data, i & 0xFF, b.size);
      std::lock_guard<std::mutex> g(lock);
      handed.push_back(b);
      cond.notify_one();
    }
  });
  std::thread consumer([&] {
    for (int i = 0; i < kBuffers && !abort; ++i) {
      Block b;
      {
        std::unique_lock<std::mutex> g(lock);
        if (!cond.wait_for(g, 30s, [&] { return !handed.empty(); })) {
          abort = true;
          alloc->SE_UnBlock();
          return;
        }
        b = handed.front();
        handed.pop_front();
      }
      int wrong = 0;
      for (uint32_t k = 0; k < b.size; ++k) wrong += b.data[k] != (i & 0xFF);
      bad += wrong;
      if (alloc->SE_ReleaseBuffer(b) != SE_UAL_OK) ++bad;
    }
  });
  producer.join();
  consumer.join();
  EXPECT_FALSE(abort);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(MaxFree(alloc.Get()), size);
}

}  // namespace
