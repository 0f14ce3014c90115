#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "OSAL/Clock.h"
#include "OSAL/WaitableObj.h"
#include "UAL/CircularBuffer.h"
#include "UAL/UALResults.h"
#include "support/Gate.h"
#include "support/ThreadState.h"

using namespace SE_UAL;
using namespace std::chrono_literals;

namespace {

SE_Ref<ISE_UAL_CircularBuffer> NewRing(uint32_t size) {
  return SE_Ref<ISE_UAL_CircularBuffer>::Adopt(ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(size));
}

std::vector<uint8_t> Bytes(uint32_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Records the write-ready callback's calls.
struct ReadyLog {
  std::vector<uint32_t> values;
  static void Callback(uint32_t const& freeBytes, void* user) {
    static_cast<ReadyLog*>(user)->values.push_back(freeBytes);
  }
};

// Runs fn on a thread and lets the test wait for its end with a bound.
class Async {
 public:
  template <class F>
  explicit Async(F fn) : m_thread([this, fn] {
      fn();
      std::lock_guard<std::mutex> g(m_lock);
      m_done = true;
      m_cond.notify_all();
    }) {}
  ~Async() { m_thread.join(); }
  bool Done() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_done;
  }
  bool WaitDone(std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [this] { return m_done; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_done = false;
  std::thread m_thread;
};

TEST(CircularBuffer, FactoryRefusesZeroSize) {
  EXPECT_FALSE(NewRing(0));
  EXPECT_TRUE(NewRing(1));
}

// The sequence of short write, refused write, read, write across the end and peek on a 16-byte ring.
TEST(CircularBuffer, ShortWriteWrapAndPeek) {
  auto ring = NewRing(16);
  auto in = Bytes(20, 0);
  EXPECT_EQ(ring->SE_Write(in.data(), 20), 16u);
  ReadyLog log;
  ring->SE_RegisterWriteReadyCB(&ReadyLog::Callback, &log);
  EXPECT_EQ(ring->SE_Write(in.data(), 1), 0u);  // full, callback registered: no wait

  uint8_t out[100] = {};
  ASSERT_EQ(ring->SE_Read(out, 10), 10u);
  EXPECT_EQ(0, std::memcmp(out, in.data(), 10));
  EXPECT_TRUE(log.values.empty());  // a refused SE_Write does not arm the callback

  auto more = Bytes(10, 100);
  EXPECT_EQ(ring->SE_Write(more.data(), 10), 10u);  // 6 at the end, 4 from offset 0
  EXPECT_EQ(ring->SE_Count(), 16u);

  EXPECT_EQ(ring->SE_Peek(out, 100), 16u);
  std::vector<uint8_t> expected(in.begin() + 10, in.begin() + 16);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), expected);
  EXPECT_EQ(ring->SE_Count(), 16u);  // peek consumes nothing
}

TEST(CircularBuffer, CopyCallsRefuseBadArguments) {
  auto ring = NewRing(16);
  uint8_t buf[32] = {1};
  EXPECT_EQ(ring->SE_Write(nullptr, 4), 0u);
  EXPECT_EQ(ring->SE_Write(buf, 0), 0u);
  ASSERT_EQ(ring->SE_Write(buf, 8), 8u);
  EXPECT_EQ(ring->SE_Read(nullptr, 4), 0u);
  EXPECT_EQ(ring->SE_Read(buf, 0), 0u);
  EXPECT_EQ(ring->SE_Peek(nullptr, 4), 0u);
  EXPECT_EQ(ring->SE_Peek(buf, 0), 0u);
  // More than the ring can ever hold: refused at once instead of waiting for ever.
  EXPECT_EQ(ring->SE_Read(buf, 17), 0u);
  EXPECT_EQ(ring->SE_GetReadPointer(17), nullptr);
  EXPECT_EQ(ring->SE_GetReadPointer(0), nullptr);
  EXPECT_EQ(ring->SE_Count(), 8u);
}

TEST(CircularBuffer, ReadPointerRefusedAcrossTheEnd) {
  auto ring = NewRing(16);
  auto a = Bytes(12, 0);
  uint8_t out[16];
  ASSERT_EQ(ring->SE_Write(a.data(), 12), 12u);
  ASSERT_EQ(ring->SE_Read(out, 12), 12u);  // read position 12
  auto b = Bytes(8, 50);
  ASSERT_EQ(ring->SE_Write(b.data(), 8), 8u);  // stored at 12..15 and 0..3

  EXPECT_EQ(ring->SE_GetReadPointer(8), nullptr);  // enough stored, but not in one piece
  uint8_t* p = ring->SE_GetReadPointer(4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(0, std::memcmp(p, b.data(), 4));
  EXPECT_EQ(ring->SE_OffsetReadPointer(4), SE_UAL_OK);
  p = ring->SE_GetReadPointer(4);  // now at offset 0
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(0, std::memcmp(p, b.data() + 4, 4));
  EXPECT_EQ(ring->SE_OffsetReadPointer(4), SE_UAL_OK);
  EXPECT_EQ(ring->SE_Count(), 0u);
}

TEST(CircularBuffer, CopyingReadTakesWhatThePointerRefuses) {
  auto ring = NewRing(16);
  auto a = Bytes(12, 0);
  uint8_t out[16];
  ring->SE_Write(a.data(), 12);
  ring->SE_Read(out, 12);
  auto b = Bytes(8, 50);
  ring->SE_Write(b.data(), 8);
  EXPECT_EQ(ring->SE_GetReadPointer(8), nullptr);
  ASSERT_EQ(ring->SE_Read(out, 8), 8u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), b);
}

TEST(CircularBuffer, OffsetReadPointerChecksLength) {
  struct Case {
    uint32_t stored, consumedFirst, offset;
    SE::SE_Result result;
    uint32_t countAfter;
  };
  // 16-byte ring; the read position is consumedFirst and stored bytes follow it.
  const Case cases[] = {
      {8, 0, 8, SE_UAL_OK, 0},
      {8, 0, 9, SE_UAL_BAD_ARG, 8},     // more than stored
      {4, 12, 5, SE_UAL_BAD_ARG, 4},    // passes the end of the storage (12 + 5 > 16)
      {10, 12, 6, SE_UAL_BAD_ARG, 10},  // stored across the end, offset past it
      {10, 12, 4, SE_UAL_OK, 6},
      {3, 0, 0, SE_UAL_OK, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << "/" << c.consumedFirst << "/" << c.offset);
    auto ring = NewRing(16);
    uint8_t buf[32] = {};
    if (c.consumedFirst) {
      ring->SE_Write(buf, c.consumedFirst);
      ring->SE_Read(buf, c.consumedFirst);
    }
    ring->SE_Write(buf, c.stored);
    EXPECT_EQ(ring->SE_OffsetReadPointer(c.offset), c.result);
    EXPECT_EQ(ring->SE_Count(), c.countAfter);
  }
}

TEST(CircularBuffer, WritePointerLowersLengthToOnePiece) {
  auto ring = NewRing(16);
  uint32_t len = 100;
  uint8_t* p = ring->SE_GetWritePointer(len);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(len, 16u);  // empty ring: up to the end
  len = 0;
  EXPECT_EQ(ring->SE_GetWritePointer(len), p);  // len 0: the pointer, len stays 0
  EXPECT_EQ(len, 0u);

  std::memset(p, 7, 10);
  EXPECT_EQ(ring->SE_OffsetWritePointer(10), SE_UAL_OK);
  uint8_t out[16];
  ASSERT_EQ(ring->SE_Read(out, 6), 6u);  // read 6, write 10
  len = 5;
  EXPECT_EQ(ring->SE_GetWritePointer(len), p + 10);
  EXPECT_EQ(len, 5u);  // never raised
  len = 100;
  ring->SE_GetWritePointer(len);
  EXPECT_EQ(len, 6u);  // up to the end of the storage
  ASSERT_EQ(ring->SE_OffsetWritePointer(6), SE_UAL_OK);
  len = 100;
  EXPECT_EQ(ring->SE_GetWritePointer(len), p);
  EXPECT_EQ(len, 6u);  // up to the read position that lies ahead

  EXPECT_EQ(ring->SE_OffsetWritePointer(7), SE_UAL_BAD_ARG);  // more than the free space
  EXPECT_EQ(ring->SE_Count(), 10u);
}

TEST(CircularBuffer, OffsetWritePointerPastTheEndIsRefused) {
  auto ring = NewRing(16);
  uint8_t buf[16] = {};
  ring->SE_Write(buf, 12);
  ring->SE_Read(buf, 12);  // both positions at 12, 16 bytes free
  EXPECT_EQ(ring->SE_OffsetWritePointer(5), SE_UAL_BAD_ARG);
  EXPECT_EQ(ring->SE_OffsetWritePointer(4), SE_UAL_OK);
}

TEST(CircularBuffer, WriteReadyCallbackArmedByFullWritePointer) {
  auto ring = NewRing(16);
  ReadyLog log;
  ring->SE_RegisterWriteReadyCB(&ReadyLog::Callback, &log);
  uint8_t buf[16] = {};
  ring->SE_Write(buf, 5);
  ring->SE_Read(buf, 5);
  ASSERT_EQ(ring->SE_Write(buf, 16), 16u);  // full; write position 5
  uint32_t len = 100;
  EXPECT_EQ(ring->SE_GetWritePointer(len), nullptr);
  EXPECT_TRUE(log.values.empty());
  ASSERT_EQ(ring->SE_Read(buf, 4), 4u);
  EXPECT_EQ(log.values, std::vector<uint32_t>{11});  // capacity - write position
  ASSERT_EQ(ring->SE_Read(buf, 4), 4u);
  EXPECT_EQ(log.values.size(), 1u);  // called once per arming
}

TEST(CircularBuffer, FlushDiscards) {
  auto ring = NewRing(16);
  uint8_t buf[16] = {};
  ring->SE_Write(buf, 10);
  EXPECT_EQ(ring->SE_Flush(4), 4u);
  EXPECT_EQ(ring->SE_Count(), 6u);
  EXPECT_EQ(ring->SE_Flush(100), 6u);
  ring->SE_Write(buf, 9);
  EXPECT_EQ(ring->SE_Flush(0), 9u);  // 0: everything
  EXPECT_EQ(ring->SE_Count(), 0u);
}

// A flush waits for the read pointer hold to end; a refused offset still ends it.
TEST(CircularBuffer, FlushWaitsForHeldReadPointer) {
  for (uint32_t offset : {4u, 99u}) {
    SCOPED_TRACE(offset);
    auto ring = NewRing(16);
    auto in = Bytes(8, 0);
    ring->SE_Write(in.data(), 8);
    ASSERT_NE(ring->SE_GetReadPointer(4), nullptr);
    uint32_t flushed = 0;
    Async flush([&] { flushed = ring->SE_Flush(0); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(flush.Done());
    ring->SE_OffsetReadPointer(offset);
    ASSERT_TRUE(flush.WaitDone());
    EXPECT_EQ(flushed, offset == 4 ? 4u : 8u);
    EXPECT_EQ(ring->SE_Count(), 0u);
  }
}

// Unblocks until the parked call has returned (it may not have parked yet at the first try).
bool UnBlockUntilDone(ISE_UAL_CircularBuffer* ring, Async& call) {
  for (int i = 0; i < 2000; ++i) {
    if (call.WaitDone(5ms)) return true;
    ring->SE_UnBlock();
  }
  return call.WaitDone();
}

TEST(CircularBuffer, UnBlockReleasesParkedCalls) {
  auto ring = NewRing(16);
  uint8_t buf[16] = {};
  ring->SE_Write(buf, 3);
  {
    uint32_t got = 99;
    Async reader([&] { got = ring->SE_Read(buf, 10); });
    ASSERT_TRUE(UnBlockUntilDone(ring.Get(), reader));
    EXPECT_EQ(got, 0u);
  }
  {
    uint8_t* p = buf;
    Async reader([&] { p = ring->SE_GetReadPointer(10); });
    ASSERT_TRUE(UnBlockUntilDone(ring.Get(), reader));
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(ring->SE_Count(), 3u);
  ring->SE_Write(buf, 13);  // full, no callback: writers wait
  {
    uint32_t wrote = 99;
    Async writer([&] { wrote = ring->SE_Write(buf, 1); });
    ASSERT_TRUE(UnBlockUntilDone(ring.Get(), writer));
    EXPECT_EQ(wrote, 0u);
  }
  {
    uint8_t* p = buf;
    Async writer([&] {
      uint32_t len = 4;
      p = ring->SE_GetWritePointer(len);
    });
    ASSERT_TRUE(UnBlockUntilDone(ring.Get(), writer));
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(ring->SE_Count(), 16u);
}

TEST(CircularBuffer, ParkedReaderWokenWhenEnoughArrives) {
  auto ring = NewRing(64);
  std::vector<uint8_t> got(40);
  uint32_t n = 0;
  Async reader([&] { n = ring->SE_Read(got.data(), 40); });
  auto in = Bytes(40, 3);
  for (uint32_t i = 0; i < 40; i += 8) ring->SE_Write(in.data() + i, 8);
  ASSERT_TRUE(reader.WaitDone());
  EXPECT_EQ(n, 40u);
  EXPECT_EQ(got, in);
}

TEST(CircularBuffer, ParkedWriterWokenByConsumption) {
  auto ring = NewRing(8);
  auto in = Bytes(8, 0);
  ring->SE_Write(in.data(), 8);
  uint32_t wrote = 0;
  Async writer([&] { wrote = ring->SE_Write(in.data(), 5); });
  uint8_t out[3];
  // The writer may not have parked yet; either way it ends with the 3 freed bytes.
  ASSERT_EQ(ring->SE_Read(out, 3), 3u);
  ASSERT_TRUE(writer.WaitDone());
  EXPECT_EQ(wrote, 3u);
}

TEST(CircularBuffer, ResetEmptiesAndKeepsCallback) {
  auto ring = NewRing(16);
  ReadyLog log;
  ring->SE_RegisterWriteReadyCB(&ReadyLog::Callback, &log);
  uint8_t buf[16] = {};
  ring->SE_Write(buf, 9);
  ring->SE_GetReadPointer(4);
  ring->SE_Reset();
  EXPECT_EQ(ring->SE_Count(), 0u);
  EXPECT_EQ(ring->SE_Flush(0), 0u);  // the hold ended with the reset: no wait
  uint32_t len = 100;
  EXPECT_NE(ring->SE_GetWritePointer(len), nullptr);
  EXPECT_EQ(len, 16u);
  ring->SE_OffsetWritePointer(16);
  len = 100;
  EXPECT_EQ(ring->SE_GetWritePointer(len), nullptr);
  ring->SE_Read(buf, 1);
  EXPECT_EQ(log.values, std::vector<uint32_t>{16});
}

// Each way of ending a parked call, made from another thread: the parked call (which may not have parked
// yet when the other thread acts: it then finds its condition met at once) ends with what its peer made
// possible, or fails when it was only unblocked.
TEST(CircularBuffer, ParkedCallsEndByEveryWayOfWakingThem) {
  enum class Parked { Read, ReadPointer, Write, WritePointer };
  const struct {
    const char* name;
    Parked parked;
    uint32_t stored;  // bytes in the 8-byte ring before the call parks
    std::function<void(ISE_UAL_CircularBuffer&)> wake;
    uint32_t expected;  // the parked call's byte count (pointer calls: 1 for a pointer, 0 for null)
  } cases[] = {
      {"reader, bytes copied in", Parked::Read, 2,
       [](ISE_UAL_CircularBuffer& r) { uint8_t b[4] = {}; r.SE_Write(b, 4); }, 5},
      {"reader, bytes written in place", Parked::Read, 2,
       [](ISE_UAL_CircularBuffer& r) {
         uint32_t len = 4;
         r.SE_GetWritePointer(len);
         r.SE_OffsetWritePointer(len);
       },
       5},
      {"read pointer, bytes copied in", Parked::ReadPointer, 2,
       [](ISE_UAL_CircularBuffer& r) { uint8_t b[4] = {}; r.SE_Write(b, 4); }, 1},
      {"writer, bytes read", Parked::Write, 8, [](ISE_UAL_CircularBuffer& r) { uint8_t b[3]; r.SE_Read(b, 3); }, 3},
      {"writer, bytes read in place", Parked::Write, 8,
       [](ISE_UAL_CircularBuffer& r) {
         if (r.SE_GetReadPointer(3)) r.SE_OffsetReadPointer(3);
       },
       3},
      {"writer, bytes flushed", Parked::Write, 8, [](ISE_UAL_CircularBuffer& r) { r.SE_Flush(0); }, 5},
      {"write pointer, bytes flushed", Parked::WritePointer, 8, [](ISE_UAL_CircularBuffer& r) { r.SE_Flush(2); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ring = NewRing(8);
    auto in = Bytes(8, 1);
    ring->SE_Write(in.data(), c.stored);
    std::atomic<uint32_t> result{99};
    Async call([&] {
      uint8_t out[8];
      uint32_t len = 5;
      switch (c.parked) {
        case Parked::Read: result = ring->SE_Read(out, 5); break;
        case Parked::ReadPointer: result = ring->SE_GetReadPointer(5) ? 1 : 0; break;
        case Parked::Write: result = ring->SE_Write(in.data(), 5); break;
        case Parked::WritePointer: result = ring->SE_GetWritePointer(len) ? 1 : 0; break;
      }
    });
    std::this_thread::sleep_for(20ms);  // a chance to park; the outcome is the same either way
    c.wake(*ring);
    const bool ended = call.WaitDone();
    if (!ended) UnBlockUntilDone(ring.Get(), call);  // the call missed its wake-up: free the thread
    ASSERT_TRUE(ended);
    EXPECT_EQ(result.load(), c.expected);
  }
}

// A flush is a consumption: it calls an armed write-ready callback with the room at the write position.
TEST(CircularBuffer, FlushCallsArmedWriteReadyCallback) {
  auto ring = NewRing(16);
  ReadyLog log;
  ring->SE_RegisterWriteReadyCB(&ReadyLog::Callback, &log);
  auto in = Bytes(16, 0);
  ring->SE_Write(in.data(), 16);
  uint32_t len = 4;
  EXPECT_EQ(ring->SE_GetWritePointer(len), nullptr);  // full: arms the callback
  EXPECT_EQ(ring->SE_Flush(6), 6u);
  EXPECT_EQ(log.values, std::vector<uint32_t>{16});  // write position 0 after 16 bytes: 16 to the end
  EXPECT_EQ(ring->SE_Flush(0), 10u);
  EXPECT_EQ(log.values.size(), 1u);  // called once per arming
}

// A stalled peer: a parked reader stays parked while nothing (or too little) arrives, and a wake-up given
// while nobody waited (an unblock, a consumption, a flush) is not taken by a later wait.
TEST(CircularBuffer, StalledPeerKeepsTheCallParked) {
  auto ring = NewRing(16);
  ring->SE_UnBlock();  // nobody waits yet: nothing is kept for later
  uint8_t buf[16] = {};
  ring->SE_Write(buf, 16);
  ring->SE_Read(buf, 4);
  ring->SE_Flush(0);
  std::vector<uint8_t> got(6);
  std::atomic<uint32_t> n{99};
  Async reader([&] { n = ring->SE_Read(got.data(), 6); });
  auto in = Bytes(6, 40);
  ring->SE_Write(in.data(), 2);  // too few: the reader stays parked
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(reader.Done());
  ring->SE_Write(in.data() + 2, 4);
  ASSERT_TRUE(reader.WaitDone());
  EXPECT_EQ(n.load(), 6u);
  EXPECT_EQ(got, in);
}

// Flush, unblock and the two copying sides all at once on a small ring, at the fastest pace: no call
// is left parked for ever and the count stays within the ring (every wake-up is signalled after the lock
// is given up, so each of them may come late).
TEST(CircularBuffer, FlushesAndUnblocksDuringATwoThreadRun) {
  auto ring = NewRing(64);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> written{0}, read{0};
  Async producer([&] {
    uint8_t b[48] = {};
    for (int i = 0; i < 20000 && !stop; ++i) written += ring->SE_Write(b, 1 + i % 48);
  });
  Async consumer([&] {
    uint8_t b[48];
    for (int i = 0; i < 20000 && !stop; ++i) read += ring->SE_Read(b, 1 + (i * 7) % 48);
  });
  for (int i = 0; i < 2000 && !(producer.Done() && consumer.Done()); ++i) {
    if (i % 3 == 0) ring->SE_Flush(i % 2 ? 0 : 5);
    if (i % 5 == 0) ring->SE_UnBlock();
    EXPECT_LE(ring->SE_Count(), 64u);
    std::this_thread::sleep_for(100us);
  }
  stop = true;
  for (int i = 0; i < 10000 && !(producer.Done() && consumer.Done()); ++i) {
    ring->SE_UnBlock();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(producer.WaitDone());
  ASSERT_TRUE(consumer.WaitDone());
  EXPECT_GT(written.load(), 0u);
  EXPECT_GT(read.load(), 0u);
}

// Read batching on the engine's manual clock: a reader parked for one record wakes at the batch, at the
// delay with its record there, at once for a record that comes after the delay, and by an unblock; with
// batching off, or reset, the first record wakes it. Each case is a script of steps from the test thread.
TEST(CircularBuffer, ReadBatchWakesAtTheBatchOrTheDelay) {
  enum class Do { Write, Advance, Parked, UnBlock, Off };
  struct Step {
    Do what;
    uint32_t value;  // bytes written, or milliseconds advanced
  };
  const struct {
    const char* name;
    uint32_t record;  // bytes the reader asks for
    uint32_t reads;
    uint32_t delayMs;
    bool resetFirst;
    std::vector<Step> steps;  // then the reader must end
    bool gotRecord;           // the reader's call answers its record (else null)
  } cases[] = {
      {"off: the first record wakes", 10, 0, 0, false, {{Do::Write, 10}}, true},
      {"one read per batch is off", 10, 1, 100, false, {{Do::Write, 10}}, true},
      {"no delay is off", 10, 4, 0, false, {{Do::Write, 10}}, true},
      {"reset turns it off", 10, 4, 100, true, {{Do::Write, 10}}, true},
      {"three records keep it parked, the fourth wakes", 10, 4, 100, false,
       {{Do::Write, 10}, {Do::Write, 10}, {Do::Write, 10}, {Do::Parked, 0}, {Do::Write, 10}}, true},
      {"a burst of the batch in one write wakes", 10, 4, 100, false, {{Do::Write, 40}}, true},
      {"the delay ends the wait with one record in", 10, 4, 100, false,
       {{Do::Write, 10}, {Do::Advance, 99}, {Do::Parked, 0}, {Do::Advance, 1}}, true},
      {"a delay that passes short of the record, then the record wakes at once", 10, 4, 100, false,
       {{Do::Write, 5}, {Do::Advance, 150}, {Do::Parked, 0}, {Do::Advance, 500}, {Do::Parked, 0}, {Do::Write, 5}},
       true},
      {"the batch is capped at the capacity", 20, 4, 100, false,
       {{Do::Write, 20}, {Do::Write, 20}, {Do::Write, 20}, {Do::Parked, 0}, {Do::Write, 4}}, true},
      {"an unblock during the delay ends the wait without a record", 10, 4, 100, false,
       {{Do::Write, 5}, {Do::Parked, 0}, {Do::UnBlock, 0}}, false},
      {"turned off during the delay with the record in: wakes at once", 10, 4, 100, false,
       {{Do::Write, 10}, {Do::Parked, 0}, {Do::Off, 0}}, true},
      {"turned off during the delay short of the record: the record wakes it", 10, 4, 100, false,
       {{Do::Write, 5}, {Do::Off, 0}, {Do::Parked, 0}, {Do::Write, 5}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SE_OSAL::SE_ManualClock clock;
    auto ring = NewRing(64);
    ring->SE_SetReadBatch(c.reads, c.delayMs);
    if (c.resetFirst) ring->SE_Reset();
    auto in = Bytes(64, 1);
    SE_Test::ThreadParkWatch park;
    std::atomic<int> got{-1};
    Async reader([&] {
      park.Publish();
      uint8_t* p = ring->SE_GetReadPointer(c.record);
      got = p ? 1 : 0;
      if (p) {
        got = std::memcmp(p, in.data(), c.record) == 0 ? 1 : 2;
        ring->SE_OffsetReadPointer(c.record);
      }
    });
    ASSERT_TRUE(park.WaitParked(10s));
    uint32_t written = 0;
    for (const Step& s : c.steps) {
      switch (s.what) {
        case Do::Write:
          ASSERT_EQ(ring->SE_Write(in.data() + written, s.value), s.value);
          written += s.value;
          break;
        case Do::Advance: clock.Advance(std::chrono::milliseconds(s.value)); break;
        case Do::UnBlock: ring->SE_UnBlock(); break;
        case Do::Off: ring->SE_SetReadBatch(0, 0); break;
        case Do::Parked:
          std::this_thread::sleep_for(30ms);  // a wrongly woken reader would be done by now
          EXPECT_FALSE(reader.Done());
          break;
      }
    }
    const bool ended = reader.WaitDone();
    if (!ended) UnBlockUntilDone(ring.Get(), reader);
    ASSERT_TRUE(ended);
    EXPECT_EQ(got.load(), c.gotRecord ? 1 : 0);
  }
}

// A burst while the taker is stalled, then the taker released: with batching on it takes every stored
// record without parking, then parks and is woken per batch, and a last record short of a batch comes
// out once the delay has passed on the manual clock. Nothing lost, nothing out of order, nothing stuck.
TEST(CircularBuffer, ReadBatchBurstWithTheTakerStalledThenReleased) {
  constexpr uint32_t kRecord = 100;
  constexpr uint32_t kBurst = 30;   // records written while the taker is stalled
  constexpr uint32_t kLater = 9;    // records written after it has caught up: two batches and one more
  SE_OSAL::SE_ManualClock clock;
  auto ring = NewRing(4096);
  ring->SE_SetReadBatch(4, 100);
  SE_Test::Gate released;
  std::atomic<uint32_t> taken{0};
  std::atomic<uint32_t> mismatches{0};
  Async taker([&] {
    released.Wait(10s);
    for (uint32_t i = 0; i < kBurst + kLater; ++i) {
      uint8_t* p = ring->SE_GetReadPointer(kRecord);
      if (!p) {
        uint8_t copy[kRecord];  // a record across the end of the storage
        if (ring->SE_Read(copy, kRecord) != kRecord) return;  // unblocked: the test failed
        p = copy;
        for (uint32_t k = 0; k < kRecord; ++k) mismatches += p[k] != static_cast<uint8_t>(i * 7 + k);
      } else {
        for (uint32_t k = 0; k < kRecord; ++k) mismatches += p[k] != static_cast<uint8_t>(i * 7 + k);
        ring->SE_OffsetReadPointer(kRecord);
      }
      ++taken;
    }
  });
  auto writeRecords = [&](uint32_t first, uint32_t n) {
    for (uint32_t i = first; i < first + n; ++i) {
      uint8_t rec[kRecord];
      for (uint32_t k = 0; k < kRecord; ++k) rec[k] = static_cast<uint8_t>(i * 7 + k);
      ASSERT_EQ(ring->SE_Write(rec, kRecord), kRecord);
    }
  };
  writeRecords(0, kBurst);
  released.Open();
  // The burst is taken at once: no time has to pass for it.
  for (int i = 0; i < 5000 && taken.load() < kBurst; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(taken.load(), kBurst);
  writeRecords(kBurst, kLater);
  for (int i = 0; i < 5000 && taken.load() < kBurst + 8; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_GE(taken.load(), kBurst + 8);  // two batches, without the clock
  EXPECT_TRUE(clock.AdvanceUntil([&] { return taker.Done(); }, 10ms, 1000ms));
  const bool ended = taker.WaitDone();
  if (!ended) UnBlockUntilDone(ring.Get(), taker);
  ASSERT_TRUE(ended);
  EXPECT_EQ(taken.load(), kBurst + kLater);
  EXPECT_EQ(mismatches.load(), 0u);
  EXPECT_EQ(ring->SE_Count(), 0u);
}

// Producer and consumer threads move 10 MB through a small ring; the consumer checks every byte.
enum class Mode { Copy, ZeroCopy, ZeroCopyCallback };

uint8_t PatternByte(uint64_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

void Stress(Mode mode) {
  constexpr uint64_t kTotal = 10u << 20;
  constexpr uint32_t kRing = 4093;  // odd size: wraps land everywhere
  auto ring = NewRing(kRing);
  auto ready = SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj>::Adopt(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  if (mode == Mode::ZeroCopyCallback) {
    ring->SE_RegisterWriteReadyCB(
        [](uint32_t const&, void* user) { static_cast<SE_OSAL::ISE_OSAL_WaitableObj*>(user)->SE_Signal(); },
        ready.Get());
  }
  std::atomic<bool> abort{false};
  const uint32_t chunks[] = {1, 188, 1460, 700, 4093, 33};

  Async producer([&] {
    uint64_t sent = 0;
    std::vector<uint8_t> tmp(4096);
    for (size_t k = 0; sent < kTotal && !abort; ++k) {
      uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunks[k % 6], kTotal - sent));
      if (mode == Mode::Copy) {
        for (uint32_t i = 0; i < want; ++i) tmp[i] = PatternByte(sent + i);
        sent += ring->SE_Write(tmp.data(), want);
      } else {
        uint32_t len = want;
        uint8_t* p = ring->SE_GetWritePointer(len);
        if (!p) {
          if (mode == Mode::ZeroCopyCallback) ready->SE_Wait(1000);
          continue;
        }
        for (uint32_t i = 0; i < len; ++i) p[i] = PatternByte(sent + i);
        ASSERT_EQ(ring->SE_OffsetWritePointer(len), SE_UAL_OK);
        sent += len;
      }
    }
  });
  uint64_t received = 0;
  uint64_t mismatches = 0;
  Async consumer([&] {
    std::vector<uint8_t> tmp(4096);
    for (size_t k = 0; received < kTotal && !abort; ++k) {
      uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunks[(k + 3) % 6], kTotal - received));
      const uint8_t* p = nullptr;
      bool held = false;
      if (mode != Mode::Copy) held = (p = ring->SE_GetReadPointer(want)) != nullptr;
      if (!held) {
        if (ring->SE_Read(tmp.data(), want) != want) continue;
        p = tmp.data();
      }
      for (uint32_t i = 0; i < want; ++i) mismatches += p[i] != PatternByte(received + i);
      if (held) {
        ASSERT_EQ(ring->SE_OffsetReadPointer(want), SE_UAL_OK);
      }
      received += want;
    }
  });
  bool done = producer.WaitDone(120s) && consumer.WaitDone(120s);
  if (!done) {
    abort = true;
    while (!(producer.Done() && consumer.Done())) {
      ring->SE_UnBlock();
      ready->SE_Signal();
      std::this_thread::sleep_for(1ms);
    }
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(ring->SE_Count(), 0u);
}

TEST(CircularBuffer, TwoThreadStressCopy) { Stress(Mode::Copy); }
TEST(CircularBuffer, TwoThreadStressZeroCopy) { Stress(Mode::ZeroCopy); }
TEST(CircularBuffer, TwoThreadStressZeroCopyWithWriteReadyCallback) { Stress(Mode::ZeroCopyCallback); }

}  // namespace
