// The main screen: its bounds in portrait (the screen settings) and scale; and interface orientations.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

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


// Notifications of the second screen (posted on the thread that attaches, detaches or changes it).
constexpr const char* kScreenDidConnectNotification = "ScreenDidConnectNotification";
constexpr const char* kScreenDidDisconnectNotification = "ScreenDidDisconnectNotification";
constexpr const char* kScreenModeDidChangeNotification = "ScreenModeDidChangeNotification";

// The screens beside the main one: at most one second screen (an external display), attached, changed
// and detached by a presenter or a test. Its bounds are its current mode's size at the origin.
class Screens {
 public:
  // 1, or 2 with a second screen.
  static size_t Count();
  // The second screen's available mode sizes (empty without one).
  static std::vector<Size> SecondScreenModes();
  // Makes mode `index` (of the available ones) current; false without a screen or for an unknown index.
  static bool SetSecondScreenCurrentMode(size_t index);
  static std::optional<Rect> SecondScreenBounds();
  static void AttachSecondScreen(std::vector<Size> modes);
  static void DetachSecondScreen();
  // A mode change made by the display itself (its available modes replaced).
  static void ChangeSecondScreenModes(std::vector<Size> modes);
};

}  // namespace PL
