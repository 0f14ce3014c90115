/*
 * Supplies a millisecond tick count, random identifiers and UTC calendar time. Only the tick count
 * keeps state: a start time set once under a lock.
 */
#include "OSAL/Sys.h"

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "OSAL/Clock.h"
#include "OSAL/Lock.h"
#include "platform/Random.h"

namespace SE_OSAL {
namespace {
SE_Mutex gTickCountLock;
// False until the first SE_GetTickCount call has stored gStartTime.
bool gFirstCall = false;
SE_Clock::TimePoint gStartTime{};
}  // namespace

uint32_t ISE_OSAL_SYS::SE_GetTickCount() {
  {
    SE_LockGuard g(gTickCountLock);
    if (!gFirstCall) {
      gStartTime = SE_Clock::Now();
      gFirstCall = true;
    }
  }
  // Read after the start time is set, so the first call yields a span near 0.
  const SE_Clock::TimePoint now = SE_Clock::Now();
  // Whole milliseconds of the whole span, truncated to 32 bits.
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - gStartTime).count();
  return static_cast<uint32_t>(ms);
}

int32_t ISE_OSAL_SYS::SE_CreateUID(uint8_t* buf, uint32_t count) {
  uint8_t id[16];
  // Identifiers feed the key exchange; never hand out predictable bytes.
  if (!SE_Platform::FillRandom(id, sizeof id)) std::abort();
  // A count above 16 copies 16 bytes and leaves the rest of buf unchanged.
  if (buf) std::memcpy(buf, id, count > 16 ? 16 : count);
  return 1;
}

int32_t ISE_OSAL_SYS::SE_GetSystemTime(_SSE_Time& t) {
  const time_t now = std::chrono::system_clock::to_time_t(SE_Clock::WallNow());
  tm u{};
  gmtime_r(&now, &u);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  t.year = u.tm_year + 1900;
  t.month = u.tm_mon + 1;
  t.day = u.tm_mday;
  t.hour = u.tm_hour;
  t.minute = u.tm_min;
  t.second = u.tm_sec;
  t.millisecond = 0;
  return 1;
}

}  // namespace SE_OSAL
