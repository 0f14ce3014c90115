// NUIInterfaceStateNavigator: the interface state (ViewManager/NUITPMState.h) as the controllers reach it
// through their navigators: the main state, the sub-state (the overlay over the live video), the transition
// state and the boolean flags. Every navigator that reads or sets the state derives from this one interface
// (virtually, so that the view manager, which is all of those navigators, holds one copy of it and answers
// each call once).
//
// Setting a state is an assignment and nothing else: no view changes, no callback; the flow that follows a
// state is the caller's. Main thread only.
#pragma once

#include <cstdint>

class NUIInterfaceStateNavigator {
 public:
  virtual ~NUIInterfaceStateNavigator() = default;

  virtual int32_t mainState() const = 0;
  virtual int32_t subState() const = 0;
  virtual int32_t transitionState() const = 0;
  // Sets the main state alone; the sub- and transition states stay.
  virtual void setMainState(int32_t main) = 0;
  // Sets the main, sub- and transition states together.
  virtual void setMainState(int32_t main, int32_t sub, int32_t transition) = 0;
  virtual void setSubState(int32_t state) = 0;
  // Sets (value true) or clears the bits of mask in the boolean state.
  virtual void setBooleanState(uint32_t mask, bool value) = 0;
  // True when any bit of mask is set in the boolean state.
  virtual bool getBoolFlagValue(uint32_t mask) const = 0;
};
