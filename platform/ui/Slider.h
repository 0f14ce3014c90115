// The slider: a control holding a value between a minimum and a maximum, shown as a track with a round
// thumb. Setting the value in code sends no action.
//
// Touches: a touch that goes down on the slider puts the thumb's centre under the finger (touch-down, then
// value-changed when the value moved), each move follows the finger along the track (value-changed at each
// change), and the release sends touch-up-inside (or -outside when the finger left the slider). Drag()
// does the same for a value directly, as a test or a person who drags straight to it. ScrollWheel() is a
// mouse's wheel over the slider: each notch moves the value by a twentieth of its range (away from the user
// or to the right raises it) and sends value-changed. A disabled slider takes none of these.
//
// Geometry (shared by the drawing and the touches): the thumb is a circle as tall as the slider, at most
// kThumbSize; its centre runs along the track from half a thumb in from the left end (minimum) to half a
// thumb in from the right end (maximum). Main thread only.
#pragma once

#include "platform/ui/Control.h"

namespace PL {

class Slider : public Control {
 public:
  static constexpr double kThumbSize = 24;
  static constexpr double kTrackHeight = 4;
  // Notches of a mouse's wheel from one end to the other, and the points of wheel movement in one notch.
  static constexpr double kWheelNotches = 20;
  static constexpr double kWheelNotchPoints = 40;

  explicit Slider(Rect frame = {}) : Control(frame) {}
  std::string ClassName() const override { return "Slider"; }

  float Value() const { return m_value; }
  // Kept within minimum .. maximum; animated is stored only (the stand-in moves at once).
  void SetValue(float value, bool animated = false);
  float MinimumValue() const { return m_min; }
  void SetMinimumValue(float v);
  float MaximumValue() const { return m_max; }
  void SetMaximumValue(float v);
  bool LastSetAnimated() const { return m_animated; }

  // A user's drag of the thumb to value: touch-down, the value with value-changed, touch-up-inside.
  void Drag(float value);
  // One turn of a mouse's wheel over the slider (delta in points of scrolling: negative y is away from the
  // user); false when nothing moved.
  bool ScrollWheel(Point delta);

  // In the slider's own coordinates (its bounds).
  double ThumbDiameter() const;
  Rect ThumbRect() const;
  Rect TrackRect() const;
  // The x of the thumb's centre for the current value, and the value whose thumb centre lies at x.
  double ThumbCentreX() const;
  float ValueAtX(double x) const;

  void TouchesBegan(const Touch& t) override;
  void TouchesMoved(const Touch& t) override;
  void TouchesEnded(const Touch& t) override;

 private:
  float Clamp(float v) const;
  // Moves the thumb to the touch's point; value-changed when the value changed.
  void Follow(const Touch& t);
  float m_value = 0, m_min = 0, m_max = 1;
  bool m_animated = false;
};

}  // namespace PL
