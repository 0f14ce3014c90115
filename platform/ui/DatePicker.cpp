#include "platform/ui/DatePicker.h"

#include <cmath>
#include <ctime>

#include "platform/RunLoop.h"

namespace PL {

DatePicker::DatePicker(Rect frame) : Control(frame) {
  if (frame.Height() == 0) SetFrame(Rect(frame.X(), frame.Y(), frame.Width() == 0 ? 320 : frame.Width(), kDefaultHeight));
  m_date = Shown(std::floor(SE_Platform::RunLoop::Main().WallNow()));
}

void DatePicker::SetMinuteInterval(int32_t minutes) {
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
    const int drop = local.tm_sec + 60 * (local.tm_min % m_minuteInterval);
    out = static_cast<double>(t - drop);
  }
  if (m_minimum && out < *m_minimum) out = *m_minimum;
  if (m_maximum && out > *m_maximum) out = *m_maximum;
  return out;
}

void DatePicker::SetDate(double date, bool) { m_date = Shown(date); }

double DatePicker::Pick(double date) {
  const double shown = Shown(date);
  if (shown != m_date) {
    m_date = shown;
    Ref<DatePicker> hold(this);
    SendActions(ControlEvent::kValueChanged);
  }
  return m_date;
}

}  // namespace PL
