#include "platform/ui/Screen.h"

#include "platform/ui/Settings.h"

namespace PL {

Screen& Screen::Main() {
  static Screen screen;
  return screen;
}

Rect Screen::Bounds() const {
  const Settings s = Settings::Current();
  return Rect(0, 0, s.screenWidth, s.screenHeight);
}

double Screen::Scale() const { return Settings::Current().screenScale; }

}  // namespace PL
