// The date picker: wheels of date and time, bounded by a minimum and a maximum date and stepping its minutes
// by an interval.
//
// Dates are seconds since 1970. The picker only ever holds a date it could show on its wheels: the minutes
// rounded down to a multiple of the minute interval (local time, seconds dropped), then kept within the
// minimum and the maximum. SetDate() is the program's change (no event); Pick() is the user's turn of the
// wheels, which sends the value-changed actions when the date changes. Main thread only.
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

 private:
  Mode m_mode = Mode::DateAndTime;
  int32_t m_minuteInterval = 1;
  std::optional<double> m_minimum, m_maximum;
  double m_date = 0;
};

}  // namespace PL
