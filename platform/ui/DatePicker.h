// The date picker: wheels of date and time, bounded by a minimum and a maximum date and stepping its minutes
// by an interval.
//
// Dates are seconds since 1970. The picker only ever holds a date it could show on its wheels: the minutes
// rounded down to a multiple of the minute interval (local time, seconds dropped), then kept within the
// minimum and the maximum. SetDate() is the program's change (no event); Pick() is the user's turn of the
// wheels, which sends the value-changed actions when the date changes. Main thread only.
//
// The wheels of the date-and-time mode, left to right: the day, the hour (1 to 12), the minutes (in steps of
// the interval) and the half of the day (AM, PM); the time mode has the last three, the date mode the day
// alone. Each wheel shows kVisibleRows rows, the selected one in the middle. Turning a wheel changes its own
// field only (hours and minutes go round without changing the day, as a wheel does); the date that results
// is then shown as Shown() says. Window input turns them: a tap on a row above or below the middle turns
// its wheel to that row, a drag turns it by the rows dragged, the mouse wheel over a wheel turns it one row
// a notch; a touch makes the picker the first responder with the touched wheel focused, and then the up
// and down keys turn that wheel and left and right focus another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/Control.h"

namespace PL {

class DatePicker : public Control {
 public:
  enum class Mode { Time, Date, DateAndTime, CountDownTimer };
  static constexpr double kDefaultHeight = 216;

  explicit DatePicker(Rect frame = {});
  std::string ClassName() const override { return "DatePicker"; }

  Mode GetMode() const { return m_mode; }
  void SetMode(Mode m) { m_mode = m; }
  // 1 to 30 minutes and a divisor of 60; any other value leaves the interval unchanged.
  int32_t MinuteInterval() const { return m_minuteInterval; }
  void SetMinuteInterval(int32_t minutes);
  std::optional<double> MinimumDate() const { return m_minimum; }
  void SetMinimumDate(std::optional<double> d);
  std::optional<double> MaximumDate() const { return m_maximum; }
  void SetMaximumDate(std::optional<double> d);

  double Date() const { return m_date; }
  void SetDate(double date, bool animated = false);
  // The user turns the wheels towards date; answers the date the picker shows afterwards.
  double Pick(double date);
  // The date the wheels would show for date (rounded to the interval, within the bounds).
  double Shown(double date) const;

  // The wheels (see the header comment).
  static constexpr int32_t kVisibleRows = 5;
  int32_t WheelCount() const;
  // The wheel's part of the bounds, and the wheel under a point of the bounds (-1: none).
  Rect WheelFrame(int32_t wheel) const;
  int32_t WheelAt(Point p) const;
  double RowHeight() const { return Bounds().Height() / kVisibleRows; }
  // The title of the row `offset` rows below the selected one (above when negative), empty where the wheel
  // has no row; *inRange (when given): whether the date of that row lies within the bounds.
  std::string Title(int32_t wheel, int32_t offset, bool* inRange = nullptr) const;
  // The user turns the wheel by steps rows (towards later rows when positive): Pick() with the date whose
  // field of that wheel is turned.
  double TurnWheel(int32_t wheel, int32_t steps);
  // The focused wheel (the one last touched); -1 before a touch.
  int32_t FocusedWheel() const { return m_focus; }

  enum class Key { Up, Down, Left, Right };
  // A key for the focused wheel; false when the picker does not take it (no wheel focused).
  bool PressKey(Key k);
  // The mouse wheel at p (the picker's points) turned by delta (points: positive y shows later rows): the
  // wheel under p turns one row; false when nothing turned.
  bool ScrollWheel(Point p, Point delta);

  bool CanBecomeFirstResponder() const override { return true; }
  void TouchesBegan(const Touch& t) override;
  void TouchesEnded(const Touch& t) override;

 private:
  Mode m_mode = Mode::DateAndTime;
  int32_t m_minuteInterval = 1;
  std::optional<double> m_minimum, m_maximum;
  double m_date = 0;
  int32_t m_focus = -1;
  Point m_touchStart;

  // The field a wheel turns (day, hour, minute, half of the day).
  enum class Field { Day, Hour, Minute, Half };
  Field FieldOf(int32_t wheel) const;
  // The date with the wheel's field turned by steps, not yet kept within the bounds.
  double Turned(int32_t wheel, int32_t steps) const;
};

}  // namespace PL
