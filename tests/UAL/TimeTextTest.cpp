/*
 * Checks the parsing of HTTP-style date texts into _SSE_Time and the comparison of two such times
 * in whole minutes. The parser takes the comma form, the dashed form with a full weekday name, and
 * the asctime form, and returns 0 or kFail. The comparison returns the first time minus the
 * second, and the last test feeds parsed times into it.
 */
#include <gtest/gtest.h>

#include "UAL/TimeText.h"

using SE_UAL::ISE_UAL_Time;

namespace {

const SE::SE_Result kFail = SE::SE_Code(0x80020000);

_SSE_Time T(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s = 0) {
  _SSE_Time t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

TEST(TimeText, ThreeFormsOfOneInstant) {
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "  Sun, 06 Nov 1994 08:49:37"}) {
    _SSE_Time t;
    // Set beforehand because none of the texts carries milliseconds; the check after parsing shows
    // that the field is not cleared.
    t.millisecond = 123;
    ASSERT_EQ(ISE_UAL_Time::SE_ConvertStrToTime(text, t), 0) << text;
    EXPECT_EQ(t.year, 1994) << text;
    EXPECT_EQ(t.month, 11);
    EXPECT_EQ(t.day, 6);
    EXPECT_EQ(t.hour, 8);
    EXPECT_EQ(t.minute, 49);
    EXPECT_EQ(t.second, 37);
    EXPECT_EQ(t.millisecond, 123);  // left as it was
  }
}

// In the two comma forms, a two-digit year up to 69 falls in the 2000s and one from 70 on in the
// 1900s, so 69 gives 2069 and 70 gives 1970. The weekday is not checked against the date: 1
// January 1999 was a Friday, yet the text saying Thu is accepted.
TEST(TimeText, TwoDigitYears) {
  struct Case {
    const char* text;
    int32_t year;
  };
  const Case cases[] = {{"Thursday, 01-Jan-69 00:00:00 GMT", 2069},
                        {"Thursday, 01-Jan-70 00:00:00 GMT", 1970},
                        {"Thu, 01 Jan 00 00:00:00 GMT", 2000},
                        {"Thu, 01 Jan 99 00:00:00 GMT", 1999},
                        {"Thu Jan  1 00:00:00 70", 70}};  // asctime years are taken as written
  for (const auto& c : cases) {
    _SSE_Time t;
    ASSERT_EQ(ISE_UAL_Time::SE_ConvertStrToTime(c.text, t), 0) << c.text;
    EXPECT_EQ(t.year, c.year) << c.text;
  }
}

TEST(TimeText, TruncatedOrGarbledTextsFail) {
  for (const char* text : {
           "",
           "Sun,",
           "Sun, 06 Nov 1994 08:49",         // ends after the minutes
           "Sun, 06 Nov 1994 08",
           "Sun Nov  6 08:49:37",            // asctime without a year
           "Sun Nov  6 08:49:37   ",
           "Sun, 06 Foo 1994 08:49:37 GMT",  // unknown month
           "Sun, 06 nov 1994 08:49:37 GMT",  // month names are case-sensitive
           "Sun Fob  6 08:49:37 1994",
           "Sun, 06 Nov 1994 08-49-37 GMT",
           "Sun, xx Nov 1994 08:49:37 GMT",
           "Sun, 06 Nov year 08:49:37 GMT",
       }) {
    _SSE_Time t;
    EXPECT_EQ(ISE_UAL_Time::SE_ConvertStrToTime(text, t), kFail) << '"' << text << '"';
  }
  _SSE_Time t;
  EXPECT_EQ(ISE_UAL_Time::SE_ConvertStrToTime(nullptr, t), kFail);
}

TEST(TimeText, GetMonth) {
  EXPECT_EQ(ISE_UAL_Time::GetMonth("Jan"), 1);
  // Only the first three letters count, so a longer word starting with Dec is December, while two
  // letters are too few to match.
  EXPECT_EQ(ISE_UAL_Time::GetMonth("Decimal"), 12);
  EXPECT_EQ(ISE_UAL_Time::GetMonth("Invalid"), -1);
  EXPECT_EQ(ISE_UAL_Time::GetMonth("Ja"), -1);
  EXPECT_EQ(ISE_UAL_Time::GetMonth(nullptr), -1);
}

TEST(TimeText, CompareTimesInMinutes) {
  struct Case {
    _SSE_Time a, b;
    int32_t minutes;
  };
  // Both operands are turned into a count of days and minutes, so differences run across month,
  // year and leap-day borders: 28 February to 1 March is two days in 2012 but one in 2013. A
  // refused month yields 0, the same answer as for equal times, so a caller cannot tell the two
  // apart by the result. The row with month -1 shows this, since its hours differ as well.
  const Case cases[] = {
      {T(2013, 1, 1, 0, 0), T(2012, 12, 31, 23, 0), 60},
      {T(2013, 1, 1, 0, 0, 10), T(2013, 1, 1, 0, 0, 50), 0},  // seconds do not count
      {T(2012, 12, 31, 23, 0), T(2013, 1, 1, 0, 0), -60},
      {T(2012, 3, 1, 0, 0), T(2012, 2, 28, 0, 0), 2 * 1440},  // leap day from March on
      {T(2013, 3, 1, 0, 0), T(2013, 2, 28, 0, 0), 1440},
      {T(2000, 3, 1, 0, 0), T(2000, 2, 28, 0, 0), 2 * 1440},  // divisible by 400
      {T(1900, 3, 1, 0, 0), T(1900, 2, 28, 0, 0), 1440},      // divisible by 100 only
      {T(1971, 1, 1, 0, 0), T(1970, 1, 1, 0, 0), 365 * 1440},
      {T(1969, 1, 1, 0, 0), T(1970, 1, 1, 0, 0), -365 * 1440},
      {T(2013, 0, 1, 0, 0), T(2013, 1, 1, 0, 0), 0},           // month outside 1-12 refused
      {T(2013, 1, 1, 0, 0), T(2013, 13, 1, 0, 0), 0},
      {T(2013, -1, 1, 0, 0), T(2013, 1, 1, 5, 0), 0},
      {T(99999999, 1, 1, 0, 0), T(1970, 1, 1, 0, 0), INT32_MAX},  // clamped
  };
  for (const auto& c : cases)
    EXPECT_EQ(ISE_UAL_Time::SE_CompareTimes(c.a, c.b), c.minutes)
        << c.a.year << "-" << c.a.month << "-" << c.a.day << " vs " << c.b.year << "-" << c.b.month;
}

TEST(TimeText, ParsedTimesCompare) {
  _SSE_Time a, b;
  ASSERT_EQ(ISE_UAL_Time::SE_ConvertStrToTime("Tue, 01 Jan 2013 00:00:00 GMT", a), 0);
  ASSERT_EQ(ISE_UAL_Time::SE_ConvertStrToTime("Mon Dec 31 23:00:59 2012", b), 0);
  // The real gap is 59 minutes and 1 second, but the 59 seconds of the earlier time are ignored,
  // which leaves 00:00 minus 23:00 of the day before.
  EXPECT_EQ(ISE_UAL_Time::SE_CompareTimes(a, b), 60);
}

}  // namespace
