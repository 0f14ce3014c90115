#include "OSAL/Sys.h"

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Random.h"

namespace SE_OSAL {
namespace {
std::mutex gTickCountLock;
bool gFirstCall = false;
timespec gStartTime{};
}  // namespace

uint32_t ISE_OSAL_SYS::SE_GetTickCount() {
  {
    std::lock_guard<std::mutex> g(gTickCountLock);
    if (!gFirstCall) {
      clock_gettime(CLOCK_MONOTONIC, &gStartTime);
      gFirstCall = true;
    }
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole milliseconds of the whole span: dividing the nanosecond part on its own would round a negative
  // part up and a positive one down, and a span between two ticks could then read a millisecond short.
  const int64_t ns = (static_cast<int64_t>(now.tv_sec) - gStartTime.tv_sec) * 1000000000 +
                     (static_cast<int64_t>(now.tv_nsec) - gStartTime.tv_nsec);
  const int64_t ms = ns / 1000000;
  return static_cast<uint32_t>(ms);
}

int32_t ISE_OSAL_SYS::SE_CreateUID(uint8_t* buf, uint32_t count) {
  uint8_t id[16];
  // Identifiers feed the key exchange; never hand out predictable bytes.
  if (!SE_Platform::FillRandom(id, sizeof id)) std::abort();
  if (buf) std::memcpy(buf, id, count > 16 ? 16 : count);
  return 1;
}

int32_t ISE_OSAL_SYS::SE_GetSystemTime(_SSE_Time& t) {
  time_t now = time(nullptr);
  tm u{};
  gmtime_r(&now, &u);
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
