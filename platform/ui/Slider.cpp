/*
 * Keeps a value within a range and converts between it and the thumb's place on the track.
 * Touches, wheel turns and Drag() store the new value before sending value-changed, so handlers
 * read the new one. ThumbCentreX() and ValueAtX() are inverses built on the same thumb diameter
 * and run, so a change to one needs the same change in the other.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

namespace PL {

float Slider::Clamp(float v) const {
  // Infinities go to the minimum as well as NaN, so even plus infinity does not give the maximum.
  if (!std::isfinite(v)) v = m_min;
  return std::min(std::max(v, m_min), m_max);
}

void Slider::SetValue(float value, bool animated) {
  m_value = Clamp(value);
  m_animated = animated;
}

void Slider::SetMinimumValue(float v) {
  m_min = std::isfinite(v) ? v : 0;
  // The other limit is pushed along before the value is clamped: with 0 .. 1, a minimum of 5 gives
  // 5 .. 5 and the value 5.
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

bool Slider::ScrollWheel(Point delta) {
  if (!IsEnabled() || !(m_max > m_min)) return false;
  const double notches = (delta.x - delta.y) / kWheelNotchPoints;
  if (!std::isfinite(notches) || notches == 0) return false;
  const float before = m_value;
  // A delta of (0, -40) is one notch, which on a range of 0 .. 1 adds 0.05.
  m_value = Clamp(static_cast<float>(m_value + notches * (m_max - m_min) / kWheelNotches));
  m_animated = false;
  if (m_value == before) return false;
  SendActions(ControlEvent::kValueChanged);
  return true;
}

double Slider::ThumbDiameter() const {
  const Size s = Frame().size;
  return std::max(0.0, std::min({kThumbSize, s.height, s.width}));
}

double Slider::ThumbCentreX() const {
  const double d = ThumbDiameter();
  const double run = std::max(0.0, Frame().Width() - d);
  // An empty range would divide by zero, so the thumb rests at the left end. Otherwise, with a
  // width of 200 and a thumb of 24, the value halfway gives 12 + 176 / 2 = 100.
  const double f = m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0;
  return Bounds().X() + d / 2 + run * std::clamp(f, 0.0, 1.0);
}

Rect Slider::ThumbRect() const {
  const double d = ThumbDiameter();
  return Rect(ThumbCentreX() - d / 2, Bounds().Y() + (Frame().Height() - d) / 2, d, d);
}

Rect Slider::TrackRect() const {
  const double d = ThumbDiameter();
  const double h = std::min(kTrackHeight, Frame().Height());
  return Rect(Bounds().X() + d / 2, Bounds().Y() + (Frame().Height() - h) / 2, std::max(0.0, Frame().Width() - d), h);
}

float Slider::ValueAtX(double x) const {
  const double d = ThumbDiameter();
  const double run = Frame().Width() - d;
  if (!(run > 0) || !std::isfinite(x)) return m_min;
  const double f = std::clamp((x - Bounds().X() - d / 2) / run, 0.0, 1.0);
  return Clamp(static_cast<float>(m_min + f * (m_max - m_min)));
}

void Slider::Follow(const Touch& t) {
  const float v = ValueAtX(t.LocationIn(this).x);
  m_animated = false;
  if (v == m_value) return;
  m_value = v;
  SendActions(ControlEvent::kValueChanged);
}

void Slider::TouchesBegan(const Touch& t) {
  if (!IsEnabled()) return;
  // An action's handler may drop the last other reference to the slider, and Follow() still runs
  // after the base class's call.
  Ref<Slider> hold(this);
  Control::TouchesBegan(t);
  Follow(t);
}

void Slider::TouchesMoved(const Touch& t) {
  if (!IsEnabled()) return;
  Ref<Slider> hold(this);
  Follow(t);
}

void Slider::TouchesEnded(const Touch& t) {
  if (!IsEnabled()) return;
  Ref<Slider> hold(this);
  Follow(t);
  Control::TouchesEnded(t);
}

}  // namespace PL
