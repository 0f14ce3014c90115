// The application in an SDL window (tavra-app --window), and the demo road (tavra-app --demo DIR).
//
// Window: a 60 Hz main-loop timer pumps SDL's events and draws the window's view tree (platform/sdl
// Presenter); the video surface of the streaming screen (its drawable layer) is drawn from its last
// presented frame. The audio queue plays through SDL audio (platform/sdl Sound). Input (one step of
// platform/sdl DispatchEvents per tick): pointer gestures are touches, the wheel scrolls the list under the
// pointer, typing goes to the editing text field, the close button terminates the application. While
// streaming, arrow keys are the D-pad's cursor commands, Enter is select (the window's key's row of the
// remote's key table, Remote/NUIRemoteKeys.h; or, after digits, the keypad's enter with the typed channel
// number), Escape/Backspace drop typed digits, digits (at most 4) build a channel number.
//
// Demo: at its start the demo removes the screenshots an earlier run left in DIR (only the names it gives
// its own: NN-screen.png and NN-screen-failed.png of its steps' screens). The steps of DemoSteps() walk the
// user's road by window input alone (platform/sdl WindowProbe):
// mouse clicks pushed into SDL's queue at the pixel of the centre of a control found by its text key, its
// text or its tag, typed text and keys; the window's own event loop (Tick) takes them. The demo never calls
// the view manager or a control. Each step waits (bounded) until its screen shows: one of its main states,
// the control it names shown, the screen settled (no transition running) and, where asked, a new video
// picture, the album's thumbnails or the alert it expects; before its check, until no view waits for its
// layout and, where the video is watched, until it has played on for some frames. It then runs the screen
// check, fails on an alert it does not expect,
// writes DIR/NN-screen.png, prints the screen with the time since start (and, on the first picture, the
// time since the device's row was clicked), and pushes its input, one action a frame (a click once its control
// takes touches: not in a transition, nor under a view that takes none). A step not reached,
// a failed check or a control not found ends the demo with status 1, naming the step. An optional step
// (the terms, accepted on an earlier run; the device's password, when it is not asked) is skipped when the
// next step's screen shows first or its time runs out.
//
// Relaunch: the first launch's road ends with a click on the window's close; the demo then waits (bounded)
// for the application to end, prints "demo: quit by the window's close" and exits 0, and scripts/run starts
// it again on the same data folder with TAVRA_DEMO_RELAUNCH=1. That launch walks DemoRelaunchSteps(), its
// screenshots numbered on from the first launch's (it removes none), and ends the road.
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
#include "platform/sdl/WindowProbe.h"
#include "platform/ui/Timer.h"

// One input of a demo step, pushed as window events.
class NUIChannelEntryView;

struct DemoInput {
  enum class Kind {
    Click,      // a click at the centre of the control found by `key`, else by `text`, else by `tag`; without a
                // tag and no such control, at the centre of the button with that text of the platform's alert
                // on screen (drawn outside the view tree)
    ClickField, // a click at the centre of the text field shown last (topmost)
    ClickClass, // a click at the centre of the view of the class named `text` shown last (topmost)
    ClickAt,    // a click at the point (fx, fy) of the window, as fractions of its size
    Type,       // typed text: the environment variable `env`'s value, then `text`
    Key,        // the key `keycode`, `repeat` times
    Wheel,      // the wheel turned `repeat` notches towards the user at the point (fx, fy) of the window
    Drag,       // a press at the centre of the first shown view (the backmost) of the class named `text`, moves
                // by (dx, dy) window points in steps, a release there
    Close,      // the window's close button: the application ends
  };
  Kind kind = Kind::Click;
  std::string key, text, env;
  int32_t tag = 0;
  int32_t keycode = 0;
  int repeat = 1;
  double fx = 0.5, fy = 0.5;
  double dx = 0, dy = 0;
};

// One step of the demo road.
struct DemoStep {
  const char* screen;            // the name printed and given to the screenshot
  std::vector<int32_t> reached;  // main states that show the screen
  // What shows the screen has come: the text of this string-table key, else this text (an environment
  // variable's value when `showsEnv`), else a view with this tag, and a view of the class `showsClass`;
  // nothing: the main state alone.
  std::string shows, showsText, showsEnv, showsClass;
  int32_t showsTag = 0;
  // And the text of this key not shown (a screen still loading its content); empty: none.
  std::string loading;
  // Also a web view that has finished loading a page (status 200) whose bytes hold this text; empty: none.
  std::string showsPage;
  // The key of the message of the alert the step expects on screen (and waits for); empty: no alert.
  std::string alert;
  double timeoutSeconds = 60;    // to reach it
  // Also the stored sign-in has succeeded: the account's login is done and its device list loaded (the
  // relaunch's home, which must not turn to the sign-in: after that success nothing of the sign-in runs).
  bool signedIn = false;
  bool needsPicture = false;     // also wait for a video frame presented after the previous step's input
  // The video watched playing: the check waits until this many more video frames have been presented since
  // the screen came (a video that stops before fails the step at its time-out).
  int pictures = 0;
  // Also the system volume (the streaming bar's slider) is at least this; negative: not looked at.
  double volumeAtLeast = -1;
  // A movie playing in a movie view on screen (the viewer's local video): the check waits until the time of
  // the picture it shows has advanced by this many seconds since the screen came.
  double movieSeconds = 0;
  // The album grid's thumbnails arrived: at least this many tiles shown with their picture.
  int thumbnails = 0;
  // The play-to session left last has been closed: its stop and its playlist's clear have completed and
  // its close has gone out (the next play-to is asked for only then).
  bool playToClosed = false;
  // A shown label without text is one still to be filled (the options bar's bit-rate field, until its
  // one-second timer's first refresh): the check waits for its text (bounded by the step's time-out).
  bool textsComing = false;
  bool optional = false;         // skipped when the next step's screen shows first, or when not reached
  bool dialog = false;           // a dialog over a screen that takes no touches meanwhile
  bool choosesDevice = false;    // its input chooses the device to watch (the connection's clock starts)
  // Text keys the screen must not come to while the step waits: one shown fails the step at once.
  std::vector<std::string> never;
  std::vector<DemoInput> input;   // a Close ends this launch of the road (the application must end)
  // For a screen on the streaming view's bar, which hides itself a few seconds after it shows: the inputs
  // that show this screen again should the bar have gone before the screen was seen or its input taken (a
  // loaded machine); up to three times a step. Empty: a step that waits for its screen as it is.
  std::vector<DemoInput> again;
};

// The road of the first launch, ending with the window's close; and the road of the launch that follows
// it on the same data folder (scripts/run starts the application again with TAVRA_DEMO_RELAUNCH=1).
const std::vector<DemoStep>& DemoSteps();
const std::vector<DemoStep>& DemoRelaunchSteps();

class AppWindow {
 public:
  static std::unique_ptr<AppWindow> Open(NUIAppDelegate& delegate, int width, int height, bool demo, const std::string& demoDir,
                                         std::string* error);
  ~AppWindow();

  // 0, or 1 for a demo that did not reach every screen (also when it was ended before).
  int ExitStatus() const { return m_demo && !m_done ? 1 : m_status; }
  double Seconds() const;
  // The presenter that draws the window (for the window tests' screenshots and pointer positions).
  PL::Sdl::Presenter& GetPresenter() const { return *m_presenter; }

 private:
  AppWindow(NUIAppDelegate& delegate) : m_delegate(delegate) {}
  void Tick();
  void OnKey(PL::Sdl::KeyCommand c, int32_t digit);
  // The channel keypad on screen (the topmost shown), or null.
  NUIChannelEntryView* ShownKeypad() const;
  void DemoTick();
  NUIViewManager* Manager() const;
  int32_t MainState() const;
  // Whether the step's screen shows (see the header comment), and whether the alerts on screen are what it
  // expects (the problem otherwise).
  bool Shows(const DemoStep& step) const;
  bool ExpectedAlerts(const DemoStep& step, std::string* problem) const;
  // Pushes the input's window events; false with *problem when its control is not shown (yet).
  bool Push(const DemoInput& input, std::string* problem);
  // Whether the streaming view shows no bar and has settled (no fade running) well after the last input.
  bool BarGone(std::chrono::steady_clock::time_point now) const;
  // The movie's time of the picture a movie view on screen shows; -1 when none shows one.
  double ShownMovieTime() const;
  // Whether the streaming view is shown and takes touches (no bar fading in or out).
  bool StreamingSettled() const;
  // Whether a transition runs on a view of the window that is not hidden (drawn part way).
  bool InTransition() const;
  // Whether a view of the window that is not hidden waits for its layout.
  bool LayoutPending() const;
  // Whether test holds for a view of the window that is not hidden (a hidden view's subviews are not shown).
  bool AnyShownView(bool (*test)(const PL::View&)) const;
  // Whether the screen check finds a shown label without text.
  bool LabelWithoutText() const;
  // The album grid's tiles shown with their picture.
  size_t ThumbnailsShown() const;
  // Whether the last screen switch has ended: the root view takes touches again.
  bool RootSettled() const;
  void Fail(const DemoStep& step, const std::string& why);
  // Removes the screenshots an earlier demo wrote to the folder (only the names the demo gives them).
  void RemoveOwnScreenshots() const;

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
  std::unique_ptr<PL::Sdl::WindowProbe> m_probe;
  const std::vector<DemoStep>* m_steps = nullptr;  // this launch's road
  size_t m_firstNumber = 1;                        // the screenshot number of its first step
  size_t m_step = 0;
  std::chrono::steady_clock::time_point m_stepStart, m_reachedAt, m_inputSince;
  bool m_reached = false;
  bool m_checked = false;  // the reached screen was checked and photographed
  size_t m_input = 0;      // the next input of the step to push
  size_t m_again = SIZE_MAX;  // the next of the step's `again` inputs to push (SIZE_MAX: none to push)
  int m_agains = 0;        // how often the step's screen was shown again
  std::chrono::steady_clock::time_point m_watchChosen;
  bool m_watching = false;
  bool m_firstPicture = true;
  uint64_t m_uploadsAtLeave = 0;  // video uploads when the last step's input was pushed
  uint64_t m_uploadsAtReach = 0;  // video uploads when the step's screen came
  double m_movieAtReach = -1;     // the time of the movie picture shown when the step's screen came
  int m_status = 0;
  bool m_done = false;
  // The window's close was pushed (a Close input): the application is to end within a bounded time.
  bool m_closePushed = false;
  std::chrono::steady_clock::time_point m_closeSince;
  // TAVRA_DEMO_QUIT_CONNECTING=SECONDS: the demo quits once the connection to the chosen device has run that
  // long (quitting during a connection); negative when not asked for.
  double m_quitConnecting = -1;
  std::chrono::steady_clock::time_point m_connectingSince;
  bool m_connecting = false;
};
