// The guide's calendar arithmetic: slot starts, adding minutes across days, months, years and leap days,
// and comparing to the minute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EPG/EPGUtils.h"
#include "EPGTestSupport.h"

using SE_EPGTest::Show;
using SE_EPGTest::T;

// Slots start every four hours from midnight, and a time inside one goes back to its start: 23:10
// gives 20:00, as 23 / 4 is 5 and 5 * 4 is 20. A time already on a start stays put. Hour 25 must
// give the day's last slot, 20:00, not 24:00.
TEST(EPGUtils, PriorSlot) {
  struct Case {
    _SSE_Time in;
    _SSE_Time want;
  };
  const std::vector<Case> cases = {
      {T(2012, 11, 5, 3, 59, 59), T(2012, 11, 5, 0, 0, 0)},
      {T(2012, 11, 5, 4, 0, 0), T(2012, 11, 5, 4, 0, 0)},
      {T(2012, 11, 5, 23, 10, 0), T(2012, 11, 5, 20, 0, 0)},
      {T(2012, 11, 5, 10, 30, 0), T(2012, 11, 5, 8, 0, 0)},
      {T(2012, 11, 5, 12, 30, 0), T(2012, 11, 5, 12, 0, 0)},
      {T(2012, 11, 5, 25, 5, 0), T(2012, 11, 5, 20, 0, 0)},  // an hour above 23
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.in));
    _SSE_Time t = c.in;
    // Show leaves milliseconds out, so they get a nonzero value here and a check of their own
    // below: the adjustment must not touch them.
    t.millisecond = 7;
    CSE_EPGUtils::AdjustTimeToPriorSlot(t);
    EXPECT_EQ(Show(t), Show(c.want));
    EXPECT_EQ(t.millisecond, 7);
  }
  EXPECT_EQ(CSE_EPGUtils::SlotDuration(), 240);
}

TEST(EPGUtils, AddingMinutesCarries) {
  struct Case {
    const char* name;
    _SSE_Time start;
    int minutes;
    _SSE_Time want;
  };
  // The 70-day case crosses two month ends in one call: from January 30, one day reaches January
  // 31, 29 more February 29, 31 more March 31, and the last nine April 9.
  const std::vector<Case> cases = {
      {"next slot over the year end", T(2012, 12, 31, 22), 240, T(2013, 1, 1, 2)},
      {"leap year 2012", T(2012, 2, 28, 23), 120, T(2012, 2, 29, 1)},
      {"common year 2013", T(2013, 2, 28, 23), 120, T(2013, 3, 1, 1)},
      {"1900 is not a leap year", T(1900, 2, 28, 23), 120, T(1900, 3, 1, 1)},
      {"2000 is a leap year", T(2000, 2, 28, 23), 120, T(2000, 2, 29, 1)},
      {"within the hour", T(2012, 11, 5, 10, 30), 29, T(2012, 11, 5, 10, 59)},
      {"duration 120 from 10:30", T(2012, 11, 5, 10, 30), 120, T(2012, 11, 5, 12, 30)},
      {"30-day month", T(2012, 4, 30, 20), 240, T(2012, 5, 1, 0)},
      {"several days", T(2012, 11, 5, 12), 3 * 24 * 60 + 15, T(2012, 11, 8, 12, 15)},
      {"past more than one month", T(2012, 1, 30, 0), 70 * 24 * 60, T(2012, 4, 9, 0)},
      {"nothing", T(2012, 11, 5, 12, 7), 0, T(2012, 11, 5, 12, 7)},
      {"negative adds nothing", T(2012, 11, 5, 12, 7), -30, T(2012, 11, 5, 12, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _SSE_Time t = c.start;
    CSE_EPGUtils::IncrTime(t, c.minutes);
    EXPECT_EQ(Show(t), Show(c.want));
    // The returning form must agree with the in-place one.
    EXPECT_EQ(Show(CSE_EPGUtils::IncrTimeForDuration(c.start, c.minutes)), Show(c.want));
  }
  // 22:00 is no slot start: the step adds a full 240 minutes and doesn't round to the next start,
  // which would be 00:00.
  _SSE_Time t = T(2012, 12, 31, 22);
  CSE_EPGUtils::IncrTimeToNextSlot(t);
  EXPECT_EQ(Show(t), Show(T(2013, 1, 1, 2)));
}

TEST(EPGUtils, CompareToTheMinute) {
  struct Case {
    _SSE_Time a, b;
    int want;
  };
  // Larger units decide first: January 1, 2013 is later than December 31, 2012, though its month,
  // day, hour and minute are all smaller.
  const std::vector<Case> cases = {
      {T(2012, 11, 5, 10, 0, 59), T(2012, 11, 5, 10, 0, 1), 0},
      {T(2012, 11, 5, 10, 1), T(2012, 11, 5, 10, 0, 59), 1},
      {T(2012, 11, 5, 9, 59), T(2012, 11, 5, 10, 0), -1},
      {T(2013, 1, 1, 0), T(2012, 12, 31, 23, 59), 1},
      {T(2012, 10, 31, 0), T(2012, 11, 1, 0), -1},
      {T(2012, 11, 6, 0), T(2012, 11, 5, 23), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.a) + " vs " + Show(c.b));
    _SSE_Time a = c.a, b = c.b;
    // Only one side gets milliseconds, so the equal pair also shows that they don't count.
    a.millisecond = 999;
    EXPECT_EQ(CSE_EPGUtils::TimeCompare(a, b), c.want);
    // Swapping the arguments must flip the sign, and equal times stay 0.
    EXPECT_EQ(CSE_EPGUtils::TimeCompare(b, a), -c.want);
  }
}
