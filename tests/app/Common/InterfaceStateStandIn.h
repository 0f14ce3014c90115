// Quiet answers to the interface-state part of a navigator (ViewManager/NUIInterfaceStateNavigator.h): every
// state reads as 0, no flag is set, and a set does nothing. A navigator double derives from it beside the
// navigator and overrides the state calls it notes or answers; the rest stay quiet.
#pragma once

#include <cstdint>

#include "ViewManager/NUIInterfaceStateNavigator.h"

namespace UI_Test {

class QuietInterfaceState : public virtual NUIInterfaceStateNavigator {
 public:
  int32_t mainState() const override { return 0; }
  int32_t subState() const override { return 0; }
  int32_t transitionState() const override { return 0; }
  void setMainState(int32_t) override {}
  void setMainState(int32_t, int32_t, int32_t) override {}
  void setSubState(int32_t) override {}
  void setBooleanState(uint32_t, bool) override {}
  bool getBoolFlagValue(uint32_t) const override { return false; }
};

}  // namespace UI_Test
