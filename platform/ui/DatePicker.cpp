/*
 * Holds a date in seconds since 1970 and lets wheels of rows change it by drag, tap, scroll or
 * key. Each of these inputs ends in TurnWheel(), where Turned() works out the new date in local
 * time and Pick() stores it and sends the value-changed action. Shown() brings a date to the
 * minute interval and the limits before it is stored, so the setters run it again when a rule
 * changes. Title() uses the same Turned() for the row texts, so a row shows the date that turning
 * to it starts from.
 */
#include "platform/ui/DatePicker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/RunLoop.h"

namespace PL {

DatePicker::DatePicker(Rect frame) : Control(frame) {
  if (frame.Height() == 0) SetFrame(Rect(frame.X(), frame.Y(), frame.Width() == 0 ? 320 : frame.Width(), kDefaultHeight));
  m_date = Shown(std::floor(SE_Platform::RunLoop::Main().WallNow()));
}

void DatePicker::SetMinuteInterval(int32_t minutes) {
  // Only divisors of 60 up to 30 are taken, so the rows divide an hour evenly; 7 or 60 leaves the
  // interval as it was.
  if (minutes < 1 || minutes > 30 || 60 % minutes != 0) return;
  m_minuteInterval = minutes;
  m_date = Shown(m_date);
}

void DatePicker::SetMinimumDate(std::optional<double> d) {
  m_minimum = d;
  m_date = Shown(m_date);
}

void DatePicker::SetMaximumDate(std::optional<double> d) {
  m_maximum = d;
  m_date = Shown(m_date);
}

double DatePicker::Shown(double date) const {
  if (!std::isfinite(date)) date = 0;
  const time_t t = static_cast<time_t>(std::floor(date));
  std::tm local{};
  double out = date;
  if (localtime_r(&t, &local)) {
    // Rounds down in local time: with an interval of 15, 10:37:42 drops 42 + 60 * 7 = 462 seconds
    // and becomes 10:30:00.
    const int drop = local.tm_sec + 60 * (local.tm_min % m_minuteInterval);
    out = static_cast<double>(t - drop);
  }
  // The limits come after the rounding, so a minimum of 10:33 is shown as 10:33 even off the
  // interval. If the limits cross, the maximum wins.
  if (m_minimum && out < *m_minimum) out = *m_minimum;
  if (m_maximum && out > *m_maximum) out = *m_maximum;
  return out;
}

// Sends no action, unlike Pick(); the second argument has no effect.
void DatePicker::SetDate(double date, bool) { m_date = Shown(date); }

double DatePicker::Pick(double date) {
  const double shown = Shown(date);
  // Compares rounded dates, so picking 10:37:42 while 10:30 is shown at an interval of 15 sends
  // nothing.
  if (shown != m_date) {
    m_date = shown;
    Ref<DatePicker> hold(this);
    SendActions(ControlEvent::kValueChanged);
  }
  return m_date;
}

namespace {

bool LocalTime(double date, std::tm* out) {
  const time_t t = static_cast<time_t>(std::floor(std::isfinite(date) ? date : 0));
  return localtime_r(&t, out) != nullptr;
}

// The remainder of a negative value is negative in C++, hence the added count: Wrap(-1, 12) gives
// 11.
int32_t Wrap(int32_t value, int32_t count) { return ((value % count) + count) % count; }

}  // namespace

int32_t DatePicker::WheelCount() const {
  switch (m_mode) {
    case Mode::DateAndTime: return 4;
    case Mode::Date: return 1;
    default: return 3;
  }
}

DatePicker::Field DatePicker::FieldOf(int32_t wheel) const {
  static constexpr std::array<Field, 4> kDateAndTime{Field::Day, Field::Hour, Field::Minute, Field::Half};
  if (m_mode == Mode::Date) return Field::Day;
  if (m_mode == Mode::DateAndTime) return kDateAndTime[static_cast<size_t>(std::clamp(wheel, 0, 3))];
  // The modes without a day wheel start at the hour, so the wheel index moves up by one. The clamp
  // keeps the index inside the array.
  return kDateAndTime[static_cast<size_t>(std::clamp(wheel + 1, 1, 3))];
}

Rect DatePicker::WheelFrame(int32_t wheel) const {
  const Rect b = Bounds();
  const int32_t n = WheelCount();
  if (wheel < 0 || wheel >= n) return {};
  // The day takes two shares of the width (its title is the longest), every other wheel one.
  const bool day = m_mode == Mode::DateAndTime;
  // At width 320 with four wheels a share is 64: the day covers 0 to 128, and the others start at
  // 128, 192 and 256.
  const double share = b.Width() / (day ? n + 1 : n);
  const double x = wheel == 0 ? 0 : share * (wheel + (day ? 1 : 0));
  const double w = wheel == 0 && day ? 2 * share : share;
  return Rect(b.X() + x, b.Y(), w, b.Height());
}

int32_t DatePicker::WheelAt(Point p) const {
  for (int32_t i = 0; i < WheelCount(); ++i)
    if (WheelFrame(i).Contains(p)) return i;
  return -1;
}

double DatePicker::Turned(int32_t wheel, int32_t steps) const {
  std::tm local{};
  if (!LocalTime(m_date, &local)) return m_date;
  switch (FieldOf(wheel)) {
    case Field::Day:
      // May leave the month; mktime() carries it over, so 32 January becomes 1 February.
      local.tm_mday += steps;
      break;
    case Field::Hour:
      // The hour wraps within its half of the day: 23 plus one step gives 12 + Wrap(12, 12) = 12,
      // noon of the same day.
      local.tm_hour = local.tm_hour / 12 * 12 + Wrap(local.tm_hour % 12 + steps, 12);
      break;
    case Field::Minute: {
      const int32_t rows = 60 / m_minuteInterval;
      // Wraps without touching the hour: at an interval of 5, one step from 55 gives 0.
      local.tm_min = Wrap(local.tm_min / m_minuteInterval + steps, rows) * m_minuteInterval;
      break;
    }
    case Field::Half: {
      const int32_t half = local.tm_hour / 12;
      const int32_t to = half + steps;
      // This wheel has two rows and does not wrap. Not-a-number marks a row that does not exist:
      // Title() leaves it blank and TurnWheel() ignores it.
      if (to < 0 || to > 1) return std::nan("");
      local.tm_hour += 12 * (to - half);
      break;
    }
  }
  // Lets mktime() decide on daylight saving for the new date; the old flag could shift the hour
  // when a turn crosses a change.
  local.tm_isdst = -1;
  const time_t t = std::mktime(&local);
  return t == static_cast<time_t>(-1) ? m_date : static_cast<double>(t);
}

std::string DatePicker::Title(int32_t wheel, int32_t offset, bool* inRange) const {
  if (inRange) *inRange = false;
  if (wheel < 0 || wheel >= WheelCount()) return {};
  const double date = Turned(wheel, offset);
  std::tm local{};
  if (!std::isfinite(date) || !LocalTime(date, &local)) return {};
  // A row outside the limits still gets its text; only the flag tells it apart.
  if (inRange) *inRange = !(m_minimum && date < *m_minimum) && !(m_maximum && date > *m_maximum);
  char text[32];
  switch (FieldOf(wheel)) {
    case Field::Day: {
      std::tm today{};
      if (LocalTime(SE_Platform::RunLoop::Main().WallNow(), &today) && today.tm_year == local.tm_year &&
          today.tm_yday == local.tm_yday)
        return "Today";
      char names[16];
      std::strftime(names, sizeof names, "%a %b", &local);
      std::snprintf(text, sizeof text, "%s %d", names, local.tm_mday);
      return text;
    }
    case Field::Hour:
      // Hours 0 and 12 both read 12, and 13 reads 1.
      std::snprintf(text, sizeof text, "%d", local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12);
      return text;
    case Field::Minute:
      std::snprintf(text, sizeof text, "%02d", local.tm_min);
      return text;
    case Field::Half:
      return local.tm_hour < 12 ? "AM" : "PM";
  }
  return {};
}

double DatePicker::TurnWheel(int32_t wheel, int32_t steps) {
  if (wheel < 0 || wheel >= WheelCount() || steps == 0) return m_date;
  const double to = Turned(wheel, steps);
  return std::isfinite(to) ? Pick(to) : m_date;
}

bool DatePicker::PressKey(Key k) {
  // Keys work once a touch has put the focus on a wheel. A handled key answers true even when the
  // date could not move.
  if (m_focus < 0 || !IsEnabled()) return false;
  switch (k) {
    case Key::Up: TurnWheel(m_focus, -1); break;
    case Key::Down: TurnWheel(m_focus, 1); break;
    case Key::Left: m_focus = std::max(0, m_focus - 1); break;
    case Key::Right: m_focus = std::min(WheelCount() - 1, m_focus + 1); break;
  }
  return true;
}

bool DatePicker::ScrollWheel(Point p, Point delta) {
  const int32_t wheel = WheelAt(p);
  if (wheel < 0 || !IsEnabled() || !(std::isfinite(delta.y)) || delta.y == 0) return false;
  const double before = m_date;
  // One step per event, whatever the size of delta. False when a limit or a missing row kept the
  // date as it was.
  return TurnWheel(wheel, delta.y > 0 ? 1 : -1) != before;
}

void DatePicker::TouchesBegan(const Touch& t) {
  m_touchStart = t.LocationIn(this);
  Control::TouchesBegan(t);
}

void DatePicker::TouchesEnded(const Touch& t) {
  const Point at = t.LocationIn(this);
  // The wheel is the one where the touch began, so a drag that slips sideways still turns it.
  const int32_t wheel = WheelAt(m_touchStart);
  if (IsEnabled() && wheel >= 0) {
    m_focus = wheel;
    BecomeFirstResponder();
    const double row = RowHeight();
    const double dragged = at.y - m_touchStart.y;
    // Half a row is also where lround() leaves 0, so a drag that gets here turns at least one
    // step. With rows of 44, a drag of -100 rounds to -2 and turns 2 steps on.
    if (row > 0 && std::fabs(dragged) >= row / 2) {
      // Dragged: the rows follow the finger, so a drag upwards brings later rows to the middle.
      TurnWheel(wheel, -static_cast<int32_t>(std::lround(dragged / row)));
    } else if (row > 0 && Bounds().Contains(at)) {
      // Counts rows from the middle one: with five visible rows, a tap on the top row gives 0 - 2
      // = -2, and one on the middle row gives 0, which turns nothing.
      const int32_t offset = static_cast<int32_t>(std::floor((at.y - Bounds().Y()) / row)) - kVisibleRows / 2;
      TurnWheel(wheel, offset);
    }
  }
  Control::TouchesEnded(t);
}

}  // namespace PL
