// Guide time slots and calendar conversions, on the main loop's manual calendar clock and in several time
// zones.
#include "support/ScopedTimeZone.h"
#include "Common/UITime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "app/Common/CommonFixture.h"

namespace UI_Test {
namespace {

using TimeZone = SE_Test::ScopedTimeZone;

// Both sides of each comparison go through Local in the zone then in force, so a test sets its
// zone before it builds a time, and SetNow puts the loop's clock there before the slot is read.
class UITimeTest : public CommonTest {
 protected:
  // Seconds since 1970 of a local calendar time.
  static time_t Local(int year, int month, int day, int hour, int minute, int second) {
    // tm counts years from 1900 and months from 0, so March 2024 goes in as 124 and 2.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime find out whether summer time applies. The 0 left by the
    // initialiser would claim standard time and put 15 March 2024 in New York an hour off.
    t.tm_isdst = -1;
    return mktime(&t);
  }
  // Puts the main loop's calendar clock at a time.
  static void SetNow(time_t now, int milliseconds = 0) {
    Loop().UseManualClock(std::chrono::system_clock::from_time_t(now) + std::chrono::milliseconds(milliseconds));
  }
};

// Slots last half an hour but change four minutes early: minutes 0 to 25 give the full hour, 26 to
// 55 the half hour, and 56 to 59 the next full hour. So 10:25:59 is still in the 10:00 slot and
// 10:26:00 is already in the 10:30 one.
TEST_F(UITimeTest, CurrentTimeSlotTable) {
  struct Case {
    int year, month, day, hour, minute, second;
    int slotYear, slotMonth, slotDay, slotHour, slotMinute;
  };
  const Case cases[] = {
      {2024, 3, 15, 10, 0, 0, 2024, 3, 15, 10, 0},
      {2024, 3, 15, 10, 25, 0, 2024, 3, 15, 10, 0},
      {2024, 3, 15, 10, 25, 59, 2024, 3, 15, 10, 0},
      {2024, 3, 15, 10, 26, 0, 2024, 3, 15, 10, 30},
      {2024, 3, 15, 10, 30, 0, 2024, 3, 15, 10, 30},
      {2024, 3, 15, 10, 55, 59, 2024, 3, 15, 10, 30},
      {2024, 3, 15, 10, 56, 0, 2024, 3, 15, 11, 0},
      {2024, 3, 15, 10, 59, 59, 2024, 3, 15, 11, 0},
      {2024, 3, 15, 23, 56, 0, 2024, 3, 16, 0, 0},    // into the next day
      {2024, 2, 29, 23, 58, 0, 2024, 3, 1, 0, 0},     // out of a leap day
      {2023, 12, 31, 23, 56, 30, 2024, 1, 1, 0, 0},   // into the next year
      {2024, 1, 1, 0, 0, 0, 2024, 1, 1, 0, 0},
  };
  // Kathmandu is 5:45 ahead of UTC, so its local half hours are no half hours in UTC, and New York
  // and Adelaide have summer time on the March dates.
  for (const char* zone : {"UTC", "America/New_York", "Asia/Kathmandu", "Australia/Adelaide"}) {
    TimeZone tz(zone);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zone) + " " + std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                   std::to_string(c.day) + " " + std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                   std::to_string(c.second));
      // The extra 750 ms must not change the slot or show up in it: 10:25:59.750 still gives
      // exactly 10:00:00.
      SetNow(Local(c.year, c.month, c.day, c.hour, c.minute, c.second), 750);
      EXPECT_EQ(UIGetCurrentTimeSlot(),
                static_cast<double>(Local(c.slotYear, c.slotMonth, c.slotDay, c.slotHour, c.slotMinute, 0)));
    }
  }
}

TEST_F(UITimeTest, SlotIsInLocalTime) {
  // In a zone 5:45 ahead of UTC, local 10:25 is 04:40 UTC: the slot is local 10:00 (04:15 UTC), not 04:30 UTC.
  TimeZone tz("Asia/Kathmandu");
  SetNow(Local(2024, 3, 15, 10, 25, 0));
  const double slot = UIGetCurrentTimeSlot();
  const _SSE_Time utc = UIGetUTCTime(slot);
  EXPECT_EQ(utc.hour, 4);
  EXPECT_EQ(utc.minute, 15);
}

TEST_F(UITimeTest, CurrentTimeIsTheLoopsCalendarTime) {
  // The fraction is dropped, not rounded: 999 ms past the second still reads as that second, and
  // 90 seconds later as 1700000213.
  SetNow(1700000123, 999);
  EXPECT_EQ(UIGetCurrentTime(), 1700000123.0);
  Advance(std::chrono::seconds(90));
  EXPECT_EQ(UIGetCurrentTime(), 1700000213.0);
}

TEST(UITime, UtcRoundTripTable) {
  struct Case {
    double seconds;
    _SSE_Time utc;
  };
  // The negative rows need rounding down to whole days: -1 is day -1 plus 86399 seconds, the last
  // second of 1969. The year 2000 is a leap year because it divides by 400. The last two rows are
  // the ends of the int32 range that UIGetLocalTime returns.
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59, 0}},
      {86399, {1970, 1, 1, 23, 59, 59, 0}},
      {86400, {1970, 1, 2, 0, 0, 0, 0}},
      {946684799, {1999, 12, 31, 23, 59, 59, 0}},
      {946684800, {2000, 1, 1, 0, 0, 0, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0, 0}},
      {1709251199, {2024, 2, 29, 23, 59, 59, 0}},
      {1710498600, {2024, 3, 15, 10, 30, 0, 0}},
      {2147483647, {2038, 1, 19, 3, 14, 7, 0}},
      {-2147483648.0, {1901, 12, 13, 20, 45, 52, 0}},
  };
  for (const char* zone : {"UTC", "Asia/Kathmandu", "America/Los_Angeles"}) {
    TimeZone tz(zone);  // the conversions never depend on the zone
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zone) + " " + std::to_string(static_cast<int64_t>(c.seconds)));
      const _SSE_Time t = UIGetUTCTime(c.seconds);
      EXPECT_EQ(t.year, c.utc.year);
      EXPECT_EQ(t.month, c.utc.month);
      EXPECT_EQ(t.day, c.utc.day);
      EXPECT_EQ(t.hour, c.utc.hour);
      EXPECT_EQ(t.minute, c.utc.minute);
      EXPECT_EQ(t.second, c.utc.second);
      EXPECT_EQ(t.millisecond, 0);
      // Despite its name, UIGetLocalTime reads the record as UTC: it gives back the seconds that
      // UIGetUTCTime started from, in every zone of the list.
      EXPECT_EQ(UIGetLocalTime(t), static_cast<int32_t>(c.seconds));
      _SSE_Time withMs = c.utc;
      withMs.millisecond = 999;  // ignored
      EXPECT_EQ(UIGetLocalTime(withMs), static_cast<int32_t>(c.seconds));
    }
  }
}

// Rounding is down, not towards zero: -0.5 belongs to second -1, which is 23:59:59 on 31 December
// 1969, where cutting the fraction off would give 1970.
TEST(UITime, FractionsGoToTheEarlierSecond) {
  EXPECT_EQ(UIGetUTCTime(59.999).second, 59);
  const _SSE_Time before = UIGetUTCTime(-0.5);
  EXPECT_EQ(before.year, 1969);
  EXPECT_EQ(before.second, 59);
}

TEST(UITime, OddRecordsAndSeconds) {
  // Fields past their ranges carry over.
  EXPECT_EQ(UIGetLocalTime(_SSE_Time{1970, 1, 1, 0, 60, 0, 0}), 3600);
  // Month 13 is January 1971, 365 days of 86400 seconds after the start; day 0 below is the day
  // before the first.
  EXPECT_EQ(UIGetLocalTime(_SSE_Time{1970, 13, 1, 0, 0, 0, 0}), 31536000);
  EXPECT_EQ(UIGetLocalTime(_SSE_Time{1970, 1, 0, 0, 0, 0, 0}), -86400);
  // A record past 2038 is cut to 32 bits.
  EXPECT_EQ(UIGetLocalTime(_SSE_Time{2038, 1, 19, 3, 14, 8, 0}), INT32_MIN);
  // Absurd fields and seconds neither crash nor overflow.
  (void)UIGetLocalTime(_SSE_Time{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN});
  (void)UIGetLocalTime(_SSE_Time{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX});
  // Seconds that fit no calendar year, and NaN, give year 0 and month 0. No real date has month 0,
  // so such a record can be told from a converted one.
  for (double s : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(s);
    const _SSE_Time t = UIGetUTCTime(s);
    EXPECT_EQ(t.year, 0);
    EXPECT_EQ(t.month, 0);
  }
}

}  // namespace
}  // namespace UI_Test
