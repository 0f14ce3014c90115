// The main screen: its bounds in portrait (the screen settings) and scale; and interface orientations.
#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"

namespace PL {

enum class Orientation : int32_t {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4,
};

inline bool IsLandscape(Orientation o) { return o == Orientation::LandscapeLeft || o == Orientation::LandscapeRight; }

class Screen {
 public:
  static Screen& Main();
  // Portrait bounds at the origin, from the settings.
  Rect Bounds() const;
  double Scale() const;
};

}  // namespace PL
