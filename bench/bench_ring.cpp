// Single-producer single-consumer throughput of the circular byte buffer (128 KiB, the stream session's
// size), producer and consumer on two threads, in copy mode (SE_Write / SE_Read) and zero-copy mode
// (SE_GetWritePointer + SE_OffsetWritePointer / SE_GetReadPointer + SE_OffsetReadPointer, falling back to
// SE_Read where a record wraps, as the stream's reader does), for several chunk sizes. Beside it: a plain
// mutex-and-condition-variable ring (the floor) and, when its header is installed (scripts/bench installs
// it), boost::lockfree::spsc_queue with bulk push and pop.
//
// Every run moves a fixed 32 MiB per iteration for a fixed number of iterations, so runs are bounded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "UAL/CircularBuffer.h"

#if __has_include(<boost/lockfree/spsc_queue.hpp>)
#include <boost/lockfree/spsc_queue.hpp>
#define SE_BENCH_HAVE_BOOST 1
#endif

namespace {

constexpr uint32_t kRing = 0x20000;
constexpr uint64_t kBytesPerIteration = 32u << 20;
constexpr int kIterations = 5;

// Runs producer and consumer for one iteration's worth of bytes, each moving `chunk`-byte records.
template <class Produce, class Consume>
void RunPair(benchmark::State& state, Produce produce, Consume consume) {
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  const uint64_t records = kBytesPerIteration / chunk;
  uint64_t checksum = 0;
  for (auto _ : state) {
    std::thread producer([&] {
      std::vector<uint8_t> src(chunk, 0x5a);
      for (uint64_t i = 0; i < records; ++i) {
        src[0] = static_cast<uint8_t>(i);
        produce(src.data(), chunk);
      }
    });
    std::vector<uint8_t> dst(chunk);
    for (uint64_t i = 0; i < records; ++i) checksum += consume(dst.data(), chunk);
    producer.join();
  }
  benchmark::DoNotOptimize(checksum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * records * chunk));
}

void BM_RingCopy(benchmark::State& state) {
  auto ring = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>::Adopt(SE_UAL::ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(kRing));
  RunPair(
      state,
      [&](const uint8_t* src, uint32_t n) {
        for (uint32_t done = 0; done < n;) done += ring->SE_Write(src + done, n - done);
      },
      [&](uint8_t* dst, uint32_t n) -> uint64_t {
        ring->SE_Read(dst, n);
        return dst[0];
      });
}

void BM_RingZeroCopy(benchmark::State& state) {
  auto ring = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>::Adopt(SE_UAL::ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(kRing));
  RunPair(
      state,
      [&](const uint8_t* src, uint32_t n) {
        // Receives straight into the ring, as the stream session does with socket data.
        for (uint32_t done = 0; done < n;) {
          uint32_t len = n - done;
          uint8_t* p = ring->SE_GetWritePointer(len);
          if (!p || len == 0) continue;
          std::memcpy(p, src + done, len);
          ring->SE_OffsetWritePointer(len);
          done += len;
        }
      },
      [&](uint8_t* dst, uint32_t n) -> uint64_t {
        if (const uint8_t* p = ring->SE_GetReadPointer(n)) {
          uint64_t v = p[0];  // inspected in place
          ring->SE_OffsetReadPointer(n);
          return v;
        }
        ring->SE_Read(dst, n);  // the record wraps around the end
        return dst[0];
      });
}

// The floor: a byte ring under one mutex with two condition variables, blocking on full and empty.
class MutexRing {
 public:
  explicit MutexRing(uint32_t size) : m_buf(size) {}
  void Write(const uint8_t* src, uint32_t n) {
    while (n > 0) {
      std::unique_lock<std::mutex> g(m_lock);
      m_notFull.wait(g, [&] { return m_count < m_buf.size(); });
      uint32_t k = std::min<uint32_t>(n, static_cast<uint32_t>(m_buf.size()) - m_count);
      size_t first = std::min<size_t>(k, m_buf.size() - m_write);
      std::memcpy(m_buf.data() + m_write, src, first);
      std::memcpy(m_buf.data(), src + first, k - first);
      m_write = (m_write + k) % m_buf.size();
      m_count += k;
      src += k;
      n -= k;
      m_notEmpty.notify_one();
    }
  }
  void Read(uint8_t* dst, uint32_t n) {
    std::unique_lock<std::mutex> g(m_lock);
    m_notEmpty.wait(g, [&] { return m_count >= n; });
    size_t first = std::min<size_t>(n, m_buf.size() - m_read);
    std::memcpy(dst, m_buf.data() + m_read, first);
    std::memcpy(dst + first, m_buf.data(), n - first);
    m_read = (m_read + n) % m_buf.size();
    m_count -= n;
    m_notFull.notify_one();
  }

 private:
  std::vector<uint8_t> m_buf;
  std::mutex m_lock;
  std::condition_variable m_notFull, m_notEmpty;
  size_t m_read = 0, m_write = 0;
  uint32_t m_count = 0;
};

void BM_MutexCondRing(benchmark::State& state) {
  MutexRing ring(kRing);
  RunPair(
      state, [&](const uint8_t* src, uint32_t n) { ring.Write(src, n); },
      [&](uint8_t* dst, uint32_t n) -> uint64_t {
        ring.Read(dst, n);
        return dst[0];
      });
}

#ifdef SE_BENCH_HAVE_BOOST
void BM_BoostSpscQueue(benchmark::State& state) {
  boost::lockfree::spsc_queue<uint8_t> queue(kRing);
  RunPair(
      state,
      [&](const uint8_t* src, uint32_t n) {
        for (uint32_t done = 0; done < n;) {
          size_t k = queue.push(src + done, n - done);
          if (k == 0) std::this_thread::yield();
          done += static_cast<uint32_t>(k);
        }
      },
      [&](uint8_t* dst, uint32_t n) -> uint64_t {
        for (uint32_t done = 0; done < n;) {
          size_t k = queue.pop(dst + done, n - done);
          if (k == 0) std::this_thread::yield();
          done += static_cast<uint32_t>(k);
        }
        return dst[0];
      });
}
#endif

void Chunks(benchmark::internal::Benchmark* b) {
  for (int64_t chunk : {188, 1460, 16384, 65536}) b->Arg(chunk);
  b->Iterations(kIterations)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RingCopy)->Apply(Chunks);
BENCHMARK(BM_RingZeroCopy)->Apply(Chunks);
BENCHMARK(BM_MutexCondRing)->Apply(Chunks);
#ifdef SE_BENCH_HAVE_BOOST
BENCHMARK(BM_BoostSpscQueue)->Apply(Chunks);
#endif

}  // namespace
