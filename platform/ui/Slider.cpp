#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

namespace PL {

float Slider::Clamp(float v) const {
  if (!std::isfinite(v)) v = m_min;
  return std::min(std::max(v, m_min), m_max);
}

void Slider::SetValue(float value, bool animated) {
  m_value = Clamp(value);
  m_animated = animated;
}

void Slider::SetMinimumValue(float v) {
  m_min = std::isfinite(v) ? v : 0;
  if (m_max < m_min) m_max = m_min;
  m_value = Clamp(m_value);
}

void Slider::SetMaximumValue(float v) {
  m_max = std::isfinite(v) ? v : 0;
  if (m_min > m_max) m_min = m_max;
  m_value = Clamp(m_value);
}

void Slider::Drag(float value) {
  if (!IsEnabled()) return;
  SendActions(ControlEvent::kTouchDown);
  m_value = Clamp(value);
  m_animated = false;
  SendActions(ControlEvent::kValueChanged);
  SendActions(ControlEvent::kTouchUpInside);
}

}  // namespace PL
