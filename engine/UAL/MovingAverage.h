// A windowed moving sum, used for data-rate statistics.
//
// The window of W milliseconds is cut into N buckets of W/N milliseconds each; bucket i covers the time
// from window start + i*W/N. AddData adds an amount to the bucket that covers now, sliding the window
// forward (dropping the oldest buckets) as time passes; GetAverage answers the total per W, scaled. The
// stream session uses N = 100 and W = 10000 and reads GetAverage(8) as kilobits per second.
// One owner, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

class CMovingAverage {
 public:
  using TickFn = uint32_t (*)();

  // N buckets over W milliseconds; the window starts now. tick is the millisecond clock (the platform's
  // monotonic tick when null; tests give their own).
  CMovingAverage(int32_t n, uint32_t w, TickFn tick = nullptr);
  ~CMovingAverage();
  CMovingAverage(const CMovingAverage&) = delete;
  CMovingAverage& operator=(const CMovingAverage&) = delete;

  // Adds amount at the present moment. Amounts before the window start (after Reset with a delay) are
  // ignored. Always 1.
  uint8_t AddData(uint32_t amount);
  // 0 without buckets; else ((period * N) / buckets) * (total / W), each division truncating.
  uint32_t GetAverage(uint32_t period) const;
  // Clears buckets and total; the window starts at now + delay.
  void Reset(uint32_t delay);

  // Buckets held and their total; for tests and diagnostics.
  uint32_t BucketCount() const { return m_count; }
  uint32_t Total() const { return m_total; }

 private:
  uint32_t Now() const;
  void DropOldest(uint32_t r);
  void AppendEmpty();

  const int32_t m_n;
  const uint32_t m_w;
  const TickFn m_tick;
  uint32_t m_start;
  uint32_t m_total = 0;
  std::unique_ptr<uint32_t[]> m_buckets;  // ring of N bucket sums, oldest at m_first
  uint32_t m_first = 0;
  uint32_t m_count = 0;
};
