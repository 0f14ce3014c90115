// The slider: a control holding a value between a minimum and a maximum. Setting the value in code sends
// no action; tests (and a presenter) move it as a user would with Drag(), which sends touch-down, value
// changed and touch-up-inside in that order. Main thread only.
#pragma once

#include "platform/ui/Control.h"

namespace PL {

class Slider : public Control {
 public:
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

 private:
  float Clamp(float v) const;
  float m_value = 0, m_min = 0, m_max = 1;
  bool m_animated = false;
};

}  // namespace PL
