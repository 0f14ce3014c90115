#include "UAL/MovingAverage.h"

#include "Base/Base.h"
#include "OSAL/Sys.h"

CMovingAverage::CMovingAverage(int32_t n, uint32_t w, TickFn tick) : m_n(n), m_w(w), m_tick(tick) {
  m_start = Now();
  if (n > 0) m_buckets = SE_MakeUniqueArray<uint32_t>(static_cast<uint32_t>(n));
}

CMovingAverage::~CMovingAverage() = default;

uint32_t CMovingAverage::Now() const {
  return m_tick ? m_tick() : SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
}

void CMovingAverage::DropOldest(uint32_t r) {
  for (uint32_t i = 0; i < r && m_count > 0; ++i) {
    m_total -= m_buckets[m_first];
    m_first = (m_first + 1) % static_cast<uint32_t>(m_n);
    --m_count;
  }
}

void CMovingAverage::AppendEmpty() {
  m_buckets[(m_first + m_count) % static_cast<uint32_t>(m_n)] = 0;
  ++m_count;
}

uint8_t CMovingAverage::AddData(uint32_t amount) {
  if (!m_buckets || m_w == 0) return 1;
  const uint32_t now = Now();
  uint32_t elapsed;
  if (now >= m_start) {
    // The moment of the window start itself counts as inside the window.
    elapsed = now - m_start;
  } else if (m_count == 0) {
    return 1;  // the window starts in the future (Reset with a delay)
  } else {
    elapsed = now - m_start - 1;  // the tick counter wrapped
  }

  const uint64_t n = static_cast<uint32_t>(m_n);
  if (elapsed >= 2 * uint64_t{m_w}) {
    m_first = m_count = 0;
    m_start = now;
    m_total = 0;
    AppendEmpty();
  } else {
    const uint64_t q = uint64_t{elapsed} * n / m_w;  // index of the bucket that covers now
    if (q + 1 > m_count) {
      const uint64_t need = q + 1 - m_count;
      const uint64_t room = n - m_count;
      if (room < need) {
        // Slide the window by r buckets. After a gap there may be fewer than r buckets to drop.
        const uint64_t r = need - room;
        m_start += static_cast<uint32_t>(uint64_t{m_w} * r / n);
        DropOldest(static_cast<uint32_t>(r < m_count ? r : m_count));
      }
      for (uint64_t i = 0; i < need && m_count < n; ++i) AppendEmpty();
    }
  }
  m_buckets[(m_first + m_count - 1) % static_cast<uint32_t>(m_n)] += amount;
  m_total += amount;
  return 1;
}

uint32_t CMovingAverage::GetAverage(uint32_t period) const {
  if (m_count == 0 || m_w == 0) return 0;
  const uint64_t scaled = uint64_t{period} * static_cast<uint32_t>(m_n) / m_count;
  return static_cast<uint32_t>(scaled * (m_total / m_w));
}

void CMovingAverage::Reset(uint32_t delay) {
  m_first = m_count = 0;
  m_total = 0;
  m_start = Now() + delay;
}
