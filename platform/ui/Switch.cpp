/*
 * Turns the state over before sending value-changed, so handlers read the new state.
 */
#include "platform/ui/Switch.h"

namespace PL {

void Switch::TouchesEnded(const Touch& t) {
  const bool inside = IsEnabled() && Bounds().Contains(t.LocationIn(this));
  if (inside) {
    m_on = !m_on;
    SendActions(ControlEvent::kValueChanged);
  }
  Control::TouchesEnded(t);
}

}  // namespace PL
