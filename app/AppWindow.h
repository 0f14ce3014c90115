// The application in an SDL window (tavra-app --window), and the demo road (tavra-app --demo DIR).
//
// Window: a 60 Hz main-loop timer pumps SDL's events and draws the window's view tree (platform/sdl
// Presenter); the video surface of the streaming screen (its drawable layer) is drawn from its last
// presented frame. The audio queue plays through SDL audio (platform/sdl Sound). Input: pointer gestures
// are touches, typing goes to the editing text field, the close button terminates the application. While
// streaming, arrow keys are the D-pad's cursor commands, Enter is select (or, after digits, the keypad's
// enter with the typed channel number), Escape/Backspace drop typed digits, digits (at most 4) build a
// channel number.
//
// Demo: the steps of DemoSteps() run in order. Each waits (bounded) until the interface reaches one of its
// main states (and, for the streaming steps, until a new picture was presented), prints the screen with the
// time since start, stays its dwell time, writes DIR/NN-screen.png, then sends its view commands. A
// step not reached ends the demo with status 1 and the state the interface was in; an optional step (the
// terms, accepted on an earlier run; the device's password, when it is not asked) is skipped when the next
// step's screen shows first or its time runs out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppDelegate/NUIAppDelegate.h"
#include "platform/sdl/Input.h"
#include "platform/sdl/Presenter.h"
#include "platform/sdl/Sound.h"
#include "platform/ui/Timer.h"

// One step of the demo road.
struct DemoStep {
  const char* screen;            // the name printed and given to the screenshot
  std::vector<int32_t> reached;  // main states that show the screen
  double timeoutSeconds = 60;    // to reach it
  double dwellSeconds = 1;       // on the screen before its screenshot and its commands
  bool needsPicture = false;     // also wait for a video frame presented after the previous step's commands
  bool optional = false;         // skipped when the next step's screen shows first, or when not reached
  // The view commands that leave the screen (none for the last step).
  std::function<void(NUIViewManager& vm)> leave;
};

const std::vector<DemoStep>& DemoSteps();

class AppWindow {
 public:
  static std::unique_ptr<AppWindow> Open(NUIAppDelegate& delegate, int width, int height, bool demo, const std::string& demoDir,
                                         std::string* error);
  ~AppWindow();

  // 0, or 1 for a demo that did not reach every screen (also when it was ended before).
  int ExitStatus() const { return m_demo && !m_done ? 1 : m_status; }
  double Seconds() const;

 private:
  AppWindow(NUIAppDelegate& delegate) : m_delegate(delegate) {}
  void Tick();
  void OnKey(PL::Sdl::KeyCommand c, int32_t digit);
  void DemoTick();
  NUIViewManager* Manager() const;
  int32_t MainState() const;

  NUIAppDelegate& m_delegate;
  std::unique_ptr<PL::Sdl::Presenter> m_presenter;
  std::unique_ptr<PL::Sdl::Sound> m_sound;
  PL::Sdl::InputMapper m_mapper;
  PL::Ref<PL::Timer> m_timer;
  std::string m_digits;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  // Demo state.
  bool m_demo = false;
  std::string m_demoDir;
  size_t m_step = 0;
  std::chrono::steady_clock::time_point m_stepStart, m_reachedAt;
  bool m_reached = false;
  std::chrono::steady_clock::time_point m_watchChosen;
  bool m_watching = false;
  uint64_t m_uploadsAtLeave = 0;  // video uploads when the last step's commands were sent
  int m_status = 0;
  bool m_done = false;
  // TAVRA_DEMO_QUIT_CONNECTING=SECONDS: the demo quits once the connection to the chosen device has run that
  // long (quitting during a connection); negative when not asked for.
  double m_quitConnecting = -1;
  std::chrono::steady_clock::time_point m_connectingSince;
  bool m_connecting = false;
};
