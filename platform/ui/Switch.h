// An on/off switch: a control whose state a tap (touch-up inside) turns over, sending value-changed.
// SetOn() from code sends nothing. Main thread only.
#pragma once

#include <string>

#include "platform/ui/Control.h"

namespace PL {

class Switch : public Control {
 public:
  explicit Switch(Rect frame = {}) : Control(frame) {}
  std::string ClassName() const override { return "Switch"; }
  bool IsOn() const { return m_on; }
  void SetOn(bool on, bool animated = false) {
    (void)animated;
    m_on = on;
  }
  void TouchesEnded(const Touch& t) override;

 private:
  bool m_on = false;
};

}  // namespace PL
