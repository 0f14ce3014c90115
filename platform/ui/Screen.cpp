/*
 * Reports the main screen's size and scale from the current settings and keeps the state of one
 * optional second screen. That state sits behind a single mutex shared by the Screens functions;
 * attaching, detaching and changing modes update it first and then post a notification.
 */
#include "platform/ui/Screen.h"

#include <mutex>

#include "platform/ui/NotificationCenter.h"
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


namespace {
struct SecondScreen {
  std::mutex lock;
  bool attached = false;
  std::vector<Size> modes;
  // Index into modes. It stays in range because a new mode list resets it to 0 and
  // SetSecondScreenCurrentMode refuses an index past the end.
  size_t current = 0;
};
SecondScreen& Second() {
  static SecondScreen s;
  return s;
}
}  // namespace

size_t Screens::Count() {
  std::lock_guard<std::mutex> hold(Second().lock);
  return Second().attached ? 2 : 1;
}

std::vector<Size> Screens::SecondScreenModes() {
  std::lock_guard<std::mutex> hold(Second().lock);
  return Second().attached ? Second().modes : std::vector<Size>();
}

bool Screens::SetSecondScreenCurrentMode(size_t index) {
  std::lock_guard<std::mutex> hold(Second().lock);
  if (!Second().attached || index >= Second().modes.size()) return false;
  Second().current = index;
  return true;
}

std::optional<Rect> Screens::SecondScreenBounds() {
  std::lock_guard<std::mutex> hold(Second().lock);
  // A screen attached with no modes is counted by Count() but has no bounds.
  if (!Second().attached || Second().modes.empty()) return std::nullopt;
  const Size size = Second().modes[Second().current];
  return Rect(0, 0, size.width, size.height);
}

void Screens::AttachSecondScreen(std::vector<Size> modes) {
  {
    std::lock_guard<std::mutex> hold(Second().lock);
    Second().attached = true;
    Second().modes = std::move(modes);
    Second().current = 0;
  }
  // Posted after the lock is released, so an observer may call back into Screens; the mutex is not
  // recursive.
  NotificationCenter::Default().Post(kScreenDidConnectNotification);
}

void Screens::DetachSecondScreen() {
  {
    std::lock_guard<std::mutex> hold(Second().lock);
    // Detaching with nothing attached posts nothing.
    if (!Second().attached) return;
    Second().attached = false;
    Second().modes.clear();
    Second().current = 0;
  }
  NotificationCenter::Default().Post(kScreenDidDisconnectNotification);
}

void Screens::ChangeSecondScreenModes(std::vector<Size> modes) {
  {
    std::lock_guard<std::mutex> hold(Second().lock);
    if (!Second().attached) return;
    Second().modes = std::move(modes);
    Second().current = 0;
  }
  NotificationCenter::Default().Post(kScreenModeDidChangeNotification);
}

}  // namespace PL
