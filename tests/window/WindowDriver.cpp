/*
 * Turns a test's gestures into window events and reports what goes wrong as test failures. Lookups
 * and pixel mapping pass straight to the probe, while each input call pushes its event through the
 * probe and then pumps, so the program has had a turn of its loop before the next step. Failures
 * are added without stopping the test, so the calls after a failed one still run. Screenshots
 * share one folder, chosen at construction, and one running number.
 */
#include "window/WindowDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace Window_Test {

namespace {

// An unset or empty SE_BUILD_DIR falls back to the temporary folder. Outside a running test there
// is no test info, so the base folder itself is used.
std::string TestFolder() {
  std::string base;
  if (const char* b = std::getenv("SE_BUILD_DIR"); b && *b)
    base = std::string(b) + "/window-shots";
  else
    base = ::testing::TempDir() + "window-shots";
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info) base += std::string("/") + info->test_suite_name() + "/" + info->name();
  // A parameterised test's name holds '/'.
  return base;
}

}  // namespace

// m_probe is declared before m_options, so it copies alertClasses before the options are moved
// from. Keep that member order.
WindowDriver::WindowDriver(PL::Sdl::Presenter& presenter, std::function<PL::Window*()> window, Options options)
    : m_probe(presenter, std::move(window), options.alertClasses), m_options(std::move(options)) {
  m_dir = m_options.outputDirectory.empty() ? TestFolder() : m_options.outputDirectory;
  // The error_code overload keeps a folder that can't be made from throwing out of the
  // constructor.
  std::error_code ec;
  std::filesystem::create_directories(m_dir, ec);
}

void WindowDriver::ClearMissingPictures() { PL::Sdl::WindowProbe::ClearMissingPictures(); }

PL::View* WindowDriver::FindKey(const std::string& key) const { return m_probe.FindKey(key); }
PL::View* WindowDriver::FindText(const std::string& text) const { return m_probe.FindText(text); }
PL::View* WindowDriver::FindTag(int32_t tag) const { return m_probe.FindTag(tag); }
std::vector<PL::View*> WindowDriver::FindClass(const std::string& className) const { return m_probe.FindClass(className); }
bool WindowDriver::IsShown(const PL::View& view) const { return m_probe.IsShown(view); }
PL::Rect WindowDriver::ShownRect(const PL::View& view) const { return m_probe.ShownRect(view); }
OutputPixel WindowDriver::PixelAt(PL::Point p) const { return m_probe.PixelAt(p); }
OutputPixel WindowDriver::CentreOf(const PL::View& view) const { return m_probe.CentreOf(view); }

// ---- Input

void WindowDriver::Pushed(bool ok) {
  if (!ok) ADD_FAILURE() << "SDL refused an event: " << SDL_GetError();
}

void WindowDriver::Pump(int n) {
  // An empty pump is skipped, since calling an empty std::function throws.
  for (int i = 0; i < n; ++i)
    if (m_options.pump) m_options.pump();
}

bool WindowDriver::SettleTransitions(int maxPumps) {
  // Walks the tree from the window with an explicit stack. A hidden view is skipped with its whole
  // subtree, so an animation inside it doesn't hold up settling.
  auto transitionRuns = [this] {
    std::vector<const PL::View*> views;
    if (const PL::Window* w = GetWindow()) views.push_back(w);
    while (!views.empty()) {
      const PL::View* v = views.back();
      views.pop_back();
      if (v->IsHidden()) continue;
      if (v->IsAnimating()) return true;
      for (const PL::Ref<PL::View>& sub : v->Subviews()) views.push_back(sub.Get());
    }
    return false;
  };
  // Tests before each pump, so a screen already at rest costs none; the check after the loop
  // covers the last pump.
  for (int i = 0; i < maxPumps && transitionRuns(); ++i) Pump();
  return !transitionRuns();
}

void WindowDriver::Press(OutputPixel p, int clicks) {
  Pushed(m_probe.PushPress(p, clicks));
  Pump();
}

void WindowDriver::MoveTo(OutputPixel p) {
  Pushed(m_probe.PushMove(p));
  Pump();
}

void WindowDriver::Release(OutputPixel p, int clicks) {
  Pushed(m_probe.PushRelease(p, clicks));
  Pump();
}

void WindowDriver::ClickAt(OutputPixel p, int clicks) {
  Press(p, clicks);
  Release(p, clicks);
}

void WindowDriver::Click(const PL::View& view, int clicks) {
  if (!IsShown(view)) ADD_FAILURE() << "clicking " << PL::Sdl::WindowProbe::NameOf(view) << ", which is not shown";
  ClickAt(CentreOf(view), clicks);
}

void WindowDriver::Drag(OutputPixel from, OutputPixel to, int steps, int holdPumps) {
  // At least one step, which avoids dividing by zero and makes sure the pointer reaches the end
  // before the release.
  steps = std::max(1, steps);
  Press(from);
  // Each point is computed from the start, so errors don't add up: x from 100 to 200 in 4 steps
  // gives 125, 150, 175, 200.
  for (int i = 1; i <= steps; ++i)
    MoveTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
  Pump(holdPumps);
  Release(to);
}

void WindowDriver::Wheel(OutputPixel p, float right, float away) {
  Pushed(m_probe.PushWheel(p, right, away));
  Pump();
}

void WindowDriver::Key(SDL_Keycode key) {
  Pushed(m_probe.PushKey(key));
  Pump();
}

void WindowDriver::Type(const std::string& text) {
  Pushed(m_probe.PushText(text));
  Pump();
}

void WindowDriver::Resize(int w, int h) {
  GetPresenter().Resize(w, h);
  Pump();
}

// ---- Looking

std::vector<std::string> WindowDriver::CheckScreen() const { return m_probe.CheckScreen(); }

std::string WindowDriver::Screenshot(const std::string& name) {
  // The cut to 100 bytes keeps the whole name within file[160]. "a/b c" becomes "a-b-c", and as
  // the first shot "/01-a-b-c.png".
  std::string safe = name.substr(0, 100);
  for (char& c : safe)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '-';
  char file[160];
  std::snprintf(file, sizeof file, "/%02d-%s.png", ++m_shots, safe.c_str());
  const std::string path = m_dir + file;
  std::string error;
  if (!GetPresenter().Screenshot(path, &error)) ADD_FAILURE() << "screenshot " << path << ": " << error;
  return path;
}

void ExpectScreenPasses(WindowDriver& driver, const std::string& screen) {
  // A screen is judged as it stands, not halfway through the transition that brings it in.
  if (!driver.SettleTransitions()) ADD_FAILURE() << screen << ": a view transition still runs";
  // Taken before the check so that each problem can name its picture; no pump runs in between.
  const std::string shot = driver.Screenshot(screen);
  for (const std::string& problem : driver.CheckScreen()) ADD_FAILURE() << screen << " (" << shot << "): " << problem;
}

}  // namespace Window_Test
