// The window harness: a program's real window (the SDL presenter on the offscreen video driver) driven the
// way a person drives it, and checked the way a person looks at it.
//
// The finding, the pushing of events and the screen check are platform/sdl's WindowProbe (shared with the
// application's demo road); the driver adds the pumping and reports what goes wrong as test failures.
//
// Input goes in only as window events: SDL mouse, wheel, key and text events, pushed into SDL's event queue
// at the output pixel of what they aim at, then taken by the program's own event loop (the pump the test
// hands over: the application's main-loop tick, or for a presenter alone DispatchEvents and a drawing).
// A control is found by the string-table key of the text it shows or by its tag, in the view tree as it is
// drawn (hidden views, views below alpha 0.01 and what clipping ancestors cut away are not shown); its pixel
// is the centre of its shown part through the presenter's one mapping of window points to output pixels.
// The harness never calls a control or the program's commands.
//
// The screen check (CheckScreen) reads the drawn tree and answers its problems, each a line of text:
//   - a shown control or text whose shown part (cut by clipping ancestors) reaches outside the window;
//   - two controls that take touches (enabled, reached by a touch somewhere on them) overlapping, unless
//     one holds the other (in the tree or in area);
//   - a shown text that is a key of the string table (a text nobody looked up), or a key the code looked
//     up and the table lacks (shown as itself), or a shown label without text;
//   - a picture name the bundle does not have (asked for since the last ClearMissingPictures());
//   - more than one alert on screen (views in the alert line or of the alert classes given, and the
//     platform alert the presenter draws);
//   - a shown text that contrasts less than 4.5:1 with what is drawn behind it, measured on the rendered
//     frame, and a label's text over a shown control it is not inside (WindowProbe.h says how).
// Screenshot() writes the output as a PNG file into the test's output folder (under the build folder:
// $SE_BUILD_DIR/window-shots/<suite>/<test>/, else the test's temporary folder). Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sdl/Presenter.h"
#include "platform/sdl/WindowProbe.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace Window_Test {

using OutputPixel = PL::Sdl::OutputPixel;

class WindowDriver {
 public:
  struct Options {
    // Runs the program's event loop once: takes the queued events and draws the window (and lets the
    // program's clock move on by a frame when it has one).
    std::function<void()> pump;
    // Class names of views that present as alerts, besides the views in the alert line.
    std::vector<std::string> alertClasses;
    // Where screenshots go; empty: the test's output folder (see the header comment).
    std::string outputDirectory;
  };

  // The window is asked for each time (the application may make it after the driver).
  WindowDriver(PL::Sdl::Presenter& presenter, std::function<PL::Window*()> window, Options options);

  // ---- Finding what is shown (null when nothing shown matches; the topmost when several do)
  // The view showing the text of a string-table key: a label's text, a text field's text or placeholder.
  // Of several, the topmost of those on something a click at their centre presses (a control or a row).
  PL::View* FindKey(const std::string& key) const;
  // The view showing exactly this text (chosen as FindKey's).
  PL::View* FindText(const std::string& text) const;
  // The shown view with the tag.
  PL::View* FindTag(int32_t tag) const;
  // The shown views of a class name (View::ClassName()), back to front.
  std::vector<PL::View*> FindClass(const std::string& className) const;
  // Whether the view is drawn: in the window, not hidden, above alpha 0.01 with its ancestors, and not cut
  // away entirely by clipping ancestors.
  bool IsShown(const PL::View& view) const;
  // The part of the view that is shown, in window points (empty when not shown).
  PL::Rect ShownRect(const PL::View& view) const;

  // ---- Where things are
  // The output pixel of a window point, and of the centre of a view's shown part.
  OutputPixel PixelAt(PL::Point windowPoint) const;
  OutputPixel CentreOf(const PL::View& view) const;

  // ---- Input (pushed into SDL's queue, then one pump each unless said otherwise)
  void Press(OutputPixel p, int clicks = 1);
  void MoveTo(OutputPixel p);
  void Release(OutputPixel p, int clicks = 1);
  // A press and a release at the centre of the view (clicks 2: a double click's second click).
  void Click(const PL::View& view, int clicks = 1);
  void ClickAt(OutputPixel p, int clicks = 1);
  // Presses at from, moves to `to` in `steps` equal moves (one pump after each), holds still for
  // `holdPumps` pumps and releases.
  void Drag(OutputPixel from, OutputPixel to, int steps, int holdPumps = 12);
  // One turn of the wheel with the pointer at p: notches right and away from the user (SDL's sense).
  void Wheel(OutputPixel p, float right, float away);
  // A key pressed and released.
  void Key(SDL_Keycode key);
  // Typed text (SDL text-input events of at most one character each).
  void Type(const std::string& text);
  // The window resized by the window system to w x h pixels.
  void Resize(int w, int h);
  // Runs the pump n times.
  void Pump(int n = 1);
  // Pumps until no shown view runs a view transition (a screen fading or flipping in), at most maxPumps
  // times; true when none runs then.
  bool SettleTransitions(int maxPumps = 600);

  // ---- Looking
  std::vector<std::string> CheckScreen() const;
  // Forgets the picture names missing so far (a test that makes pictures on purpose).
  static void ClearMissingPictures();
  // Writes the output as <output folder>/NN-name.png (NN counting the driver's screenshots); the path.
  std::string Screenshot(const std::string& name);
  std::string OutputDirectory() const { return m_dir; }
  PL::Sdl::Presenter& GetPresenter() const { return m_probe.GetPresenter(); }
  PL::Window* GetWindow() const { return m_probe.GetWindow(); }
  const PL::Sdl::WindowProbe& Probe() const { return m_probe; }

 private:
  // A test failure when SDL refused an event.
  static void Pushed(bool ok);

  PL::Sdl::WindowProbe m_probe;
  Options m_options;
  std::string m_dir;
  int m_shots = 0;
};

// Runs the screen check and writes a screenshot: a test failure for each problem, named after the screen.
void ExpectScreenPasses(WindowDriver& driver, const std::string& screen);

}  // namespace Window_Test
