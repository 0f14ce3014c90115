#include "EPG/EPGUtils.h"

void CSE_EPGUtils::AdjustTimeToPriorSlot(_SSE_Time& t) {
  t.hour = t.hour > 23 ? 20 : (t.hour / 4) * 4;
  t.minute = 0;
  t.second = 0;
}

int32_t CSE_EPGUtils::DaysInMonth(int32_t year, int32_t month) {
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

void CSE_EPGUtils::IncrTime(_SSE_Time& t, int32_t minutes) {
  if (minutes < 0) return;  // the fields would go negative without a borrow
  int64_t minute = static_cast<int64_t>(t.minute) + minutes;
  if (minute > 59) {
    t.hour += static_cast<int32_t>(minute / 60);
    minute %= 60;
  }
  t.minute = static_cast<int32_t>(minute);
  if (t.hour > 23) {
    t.day += t.hour / 24;
    t.hour %= 24;
  }
  // Carry whole months for as long as the day lies past the end of its month, so that a long addition
  // still gives a calendar date. A month outside 1-12 has no length and carries nothing.
  for (int32_t length = DaysInMonth(t.year, t.month); length > 0 && t.day > length;
       length = DaysInMonth(t.year, t.month)) {
    t.day -= length;
    if (t.month == 12) {
      t.month = 1;
      t.year += 1;
    } else {
      t.month += 1;
    }
  }
}

void CSE_EPGUtils::IncrTimeToNextSlot(_SSE_Time& t) { IncrTime(t, SlotDuration()); }

_SSE_Time CSE_EPGUtils::IncrTimeForDuration(const _SSE_Time& start, int32_t minutes) {
  _SSE_Time t = start;
  IncrTime(t, minutes);
  return t;
}

int32_t CSE_EPGUtils::TimeCompare(const _SSE_Time& a, const _SSE_Time& b) {
  const int32_t fa[5] = {a.year, a.month, a.day, a.hour, a.minute};
  const int32_t fb[5] = {b.year, b.month, b.day, b.hour, b.minute};
  for (int i = 0; i < 5; ++i) {
    if (fa[i] > fb[i]) return 1;
    if (fa[i] < fb[i]) return -1;
  }
  return 0;
}
