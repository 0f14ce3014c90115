// Looking at a window the way a person does and acting on it the way a person does, without a test
// framework: the part of the window harness that the application's demo road (AppWindow) and the window
// tests (tests/window/WindowDriver.h) share.
//
// A control is found by the string-table key of the text it shows or by its tag, in the view tree as it is
// drawn (hidden views, views below alpha 0.01 and what clipping ancestors cut away are not shown); its pixel
// is the centre of its shown part through the presenter's one mapping of window points to output pixels.
// Input goes in only as window events pushed into SDL's event queue (mouse, wheel, key and text events);
// the program's own event loop takes them. The probe never calls a control or the program's commands.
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
//   - a shown label's or text field's text that contrasts with what is drawn behind it by less than
//     kMinimumTextContrast (4.5:1), measured on the rendered frame (see TextContrast below); text that is
//     inactive is not measured (a disabled label, one in a disabled control, one on the face of a control
//     that is disabled or takes no touches), nor text under the dimmed backdrop of the alert on screen or
//     wholly under a dark cover drawn over it (a view whose dark background, at the alpha it is drawn with,
//     takes away three quarters or more of what lies under it);
//   - a shown label's text that overlaps a shown control it is not inside (in the tree or in area).
// Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sdl/Presenter.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace PL::Sdl {

struct OutputPixel {
  int x = 0, y = 0;
};

// ---- Contrast of text (WCAG 2.x): relative luminance and contrast ratio
// The relative luminance of an sRGB colour (bytes): 0 black .. 1 white.
double RelativeLuminance(uint8_t r, uint8_t g, uint8_t b);
// The contrast ratio of two luminances: (lighter + 0.05) / (darker + 0.05), 1 .. 21.
double ContrastRatio(double luminanceA, double luminanceB);
// The least contrast a shown text must have with what is drawn behind it (WCAG AA, normal text).
constexpr double kMinimumTextContrast = 4.5;
// The share of a text's ink pixels that must reach the contrast measured for it: the contrast of a text
// is the one that 95% of its ink pixels reach (its 5th percentile).
constexpr double kContrastShare = 0.95;

// The contrast of one view's text, measured on the renderings of one frame (Presenter::DrawTextLayers),
// where its lines were drawn (their boxes, cut by their clips and by `within`). At each pixel there, how
// much of a text's glyphs shows is how far the frames with the texts white and black differ (full where a
// glyph covers the pixel and nothing is drawn over it; nothing where no glyph is, or where what is drawn
// later hides it). Its ink pixels are those where the most of it shows (full coverage, but for text so
// small or so covered that no pixel of it shows fully), so that each shows the text's own colour rather
// than a blend of a glyph's edge. For each, the colour the frame as it is has there is compared with the
// colour of the frame without texts, which is what lies behind the text: the text's colour and alpha and
// anything translucent drawn over it all show in that pixel. The text's contrast is the kContrastShare
// quantile of those per-pixel ratios, so a few stray pixels of a drawing behind it do not decide it while
// any real part of it on a poor background does. Also the box of its ink (output pixels: where at least a
// quarter as much shows). ink == 0 when no pixel of it shows.
struct TextContrast {
  double ratio = 0;
  size_t ink = 0;
  PixelRect inkBox;
};
TextContrast MeasureTextContrast(const Presenter::TextLayers& layers, const std::vector<const Presenter::DrawnText*>& lines,
                                 const PixelRect& within);

class WindowProbe {
 public:
  // The window is asked for each time (the application may make it after the probe). alertClasses: class
  // names of views that present as alerts, besides the views in the alert line.
  WindowProbe(Presenter& presenter, std::function<Window*()> window, std::vector<std::string> alertClasses);

  // ---- Finding what is shown (null when nothing shown matches; the topmost when several do)
  // The view showing the text of a string-table key: a label's text, a text field's text or placeholder.
  // Of several, the topmost of those on something a click at their centre presses (a control or a row).
  View* FindKey(const std::string& key) const;
  // The view showing exactly this text (chosen as FindKey's).
  View* FindText(const std::string& text) const;
  // The shown view with the tag.
  View* FindTag(int32_t tag) const;
  // The shown views of a class name (View::ClassName()), back to front.
  std::vector<View*> FindClass(const std::string& className) const;
  // Whether the view is drawn: in the window, not hidden, above alpha 0.01 with its ancestors, and not cut
  // away entirely by clipping ancestors.
  bool IsShown(const View& view) const;
  // The part of the view that is shown, in window points (empty when not shown).
  Rect ShownRect(const View& view) const;
  // The alerts on screen: the views in the alert line or of the alert classes, back to front.
  std::vector<View*> ShownAlerts() const;
  // The texts an alert shows (its labels' and text fields' texts; a platform alert's title, message and
  // buttons), for telling one alert from another.
  std::vector<std::string> TextsOf(const View& view) const;
  static std::vector<std::string> TextsOf(const AlertView& alert);

  // ---- Where things are
  OutputPixel PixelAt(Point windowPoint) const;
  OutputPixel CentreOf(const View& view) const;

  // ---- Input: pushed into SDL's queue (false when SDL refuses it: SDL_GetError() says why)
  bool PushPress(OutputPixel p, int clicks = 1);
  bool PushMove(OutputPixel p);
  bool PushRelease(OutputPixel p, int clicks = 1);
  // One turn of the wheel with the pointer at p: notches right and away from the user (SDL's sense).
  bool PushWheel(OutputPixel p, float right, float away);
  // A key pressed and released.
  bool PushKey(SDL_Keycode key);
  // Typed text (SDL text-input events of at most one character each).
  bool PushText(const std::string& text);
  // The window's close button clicked: the window event the window manager sends then.
  bool PushClose();

  // ---- Looking
  // The screen check; without `measureTexts` it leaves out the texts' contrast and overlap (which draw
  // the frame twice), for a caller that only waits for the tree to settle.
  std::vector<std::string> CheckScreen(bool measureTexts = true) const;
  // Forgets the picture names missing so far (a test that makes pictures on purpose).
  static void ClearMissingPictures();
  // A view's class name, its text and its tag, for messages.
  static std::string NameOf(const View& view);

  Presenter& GetPresenter() const { return m_presenter; }
  Window* GetWindow() const { return m_window(); }

 private:
  struct Shown;
  std::vector<Shown> Walk() const;
  // The contrast and overlap problems of the shown texts (the screen check's last part).
  void CheckTexts(const std::vector<Shown>& seen, const std::vector<std::pair<const View*, const View*>>& overlapping,
                  std::vector<std::string>& problems) const;
  bool Push(SDL_Event& e);
  bool PushButton(OutputPixel p, int clicks, bool down);  // the left button pressed or released
  bool IsAlert(const View& view) const;

  Presenter& m_presenter;
  std::function<Window*()> m_window;
  std::vector<std::string> m_alertClasses;
};

}  // namespace PL::Sdl
