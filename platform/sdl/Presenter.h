// The SDL2 presenter: draws the headless view tree into a window after each turn of the main loop.
//
// What is drawn, back to front, for the key window's tree: each view's background colour, with its alpha
// times its ancestors' (hidden views and views below alpha 0.01 are skipped with everything inside them),
// clipped to the bounds of every ancestor that clips; labels (SDL2_ttf, see below); pictures of image views
// and buttons (bundle PNG/JPEG files decoded once, the bundle's SVG drawings rendered with librsvg at the
// size drawn, or the image's own RGBA pixels; a button's picture is centred at its size, made smaller
// to fit when it is larger than the button); text fields with their
// border, display text and, while editing, a caret; selected or highlighted table cells with their
// accessory's mark (a checkmark, a disclosure chevron); the controls of the view layer as shapes drawn with
// cairo at the output's scale (ControlDrawing.cpp): switches (a track and a round knob at the side of the
// state), sliders (track filled up to a round thumb), progress bars, activity indicators, wheel pickers,
// segmented controls, toolbars, and an editing table's delete, insert and reorder controls, each with a
// light or dark outline so that it shows over whatever lies behind it (DrawingOf() names the drawing each
// kind of view gets); web views' pages, laid out and scrolled (WebPageDrawer.h);
// what a view records in its drawRect (pictures, filled
// and stroked rectangles) over its background. One alert at a time (platform/ui AlertQueue): a view of the
// tree that is the alert on screen is drawn over a dimmed screen; a platform alert on screen is drawn last,
// as a box (the bundle's alert picture) over a dimmed screen with its title, message and buttons in a row
// (a press on one of them presses the alert's button). Action sheets are views of the tree and draw as
// such.
//
// Motion: transforms without rotation (scale, translation) apply around the view's centre, and a picture
// view's running rotation animation turns its picture. Transitions are drawn from their progress: a fade
// ramps the view's alpha in, a push or move-in slides it in from its side, a flip squashes the view across
// its vertical axis and opens it again, a curl uncovers it from the top or the bottom.
//
// Text: the view layer measures text with a fixed metric (every character advances 0.5 x the size, bold
// 0.5625 x; a line is 1.25 x the size). Drawn text uses the packaged monospaced DejaVu faces (Debian's
// fonts-dejavu-core), opened at the size whose advance matches that metric, and each drawn line is placed
// at exactly the width the metric gives, so what a layout computed from text widths is what is shown
// (glyphs are sized by the vertical scale and the line stretched to that width).
//
// Video: a view for which the video-layer resolver answers a drawable layer shows that layer's last
// presented frame (BGRA), uploaded once per new present into a streaming texture and scaled into the
// view's rectangle. A movie player's view (platform/media MovieView) shows its picture the same way, at the
// place its scaling mode gives.
//
// Geometry: the window's tree (in points; a window turned to a landscape interface is landscape, Window.h)
// is scaled uniformly to fit the output and centred, with black bars on the sides the window's shape leaves
// free. That one mapping (FitWindow) places the drawing and turns output pixels back into window points
// for input (PointAt) and window points into pixels (PixelAt); both use the output's current size, so a
// pointer event that follows a resize maps onto the picture the next drawing shows.
//
// Without a display, SDL_VIDEODRIVER=offscreen renders into memory; Screenshot() writes the output's
// pixels as a PNG file (RGBA). Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/GLES.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct _cairo;  // cairo_t
struct _cairo_surface;  // cairo_surface_t

namespace PL {

class ActivityIndicatorView;
class AlertView;
class Image;
class Picker;
class ProgressView;
class SegmentedControl;
class Slider;
class Switch;
class TableViewCell;
class TableViewCellEditControl;
class TableViewCellReorderControl;
class Toolbar;
class Window;

namespace Sdl {

class Canvas;
class WebPageDrawer;

struct PresenterOptions {
  int width = 1280;
  int height = 720;
  std::string title = "Tavra";
  // Software rendering: the same pixels on every machine (tests and screenshots); otherwise SDL picks an
  // accelerated renderer when there is one. The offscreen driver always draws in software.
  bool software = false;
  bool resizable = true;
  // The folder of DejaVuSansMono.ttf and DejaVuSansMono-Bold.ttf.
  std::string fontDirectory = "/usr/share/fonts/truetype/dejavu";
};

// A rectangle in output pixels.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  // The part both rectangles cover, in out; false when they do not overlap.
  bool Intersect(const PixelRect& b, PixelRect& out) const {
    const int x0 = std::max(x, b.x), y0 = std::max(y, b.y);
    const int x1 = std::min(x + w, b.x + b.w), y1 = std::min(y + h, b.y + b.h);
    out = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    return out.w > 0 && out.h > 0;
  }
};

// A colour component or alpha of 0..1 as a byte (clamped, rounded).
inline uint8_t ColourByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

class Presenter {
 public:
  using VideoLayerResolver = std::function<EAGLLayer*(View& view)>;

  // Starts SDL's video (the driver SDL_VIDEODRIVER names, else the default), opens the window, the renderer
  // and the fonts. Null with *error set when any of that fails (no display, no such driver, no font).
  static std::unique_ptr<Presenter> Create(const PresenterOptions& options, std::string* error);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  void SetVideoLayerResolver(VideoLayerResolver resolver) { m_resolver = std::move(resolver); }

  // The drawing a view gets over its background, by the most derived kind of the view layer the view is:
  // Plain is a container's (its background and subviews alone).
  enum class Drawing {
    Plain, WebPage, Text, Picture, ActivityIndicator, Button, TextField, Switch, Slider, DatePicker, Picker,
    SegmentedControl, ProgressBar, Toolbar, TableCell, EditControl, ReorderControl,
  };
  static Drawing DrawingOf(View& view);
  static const char* DrawingName(Drawing drawing);

  // Draws the window's tree (the key window when null) and shows it. A frame that would be drawn exactly as
  // the one shown now (the same drawing calls with the same pictures, at the same output size) is not drawn
  // again: the output keeps it.
  void Draw(Window* window = nullptr);
  // The next Draw draws even an unchanged frame (the output's pixels were lost: the window was uncovered or
  // its renderer reset).
  void Invalidate() { m_drawnDigest.reset(); }
  // Frames drawn so far (the unchanged ones that were not drawn again are not counted).
  uint64_t FramesDrawn() const { return m_framesDrawn; }
  // Writes the output's pixels as PNG: what was last drawn (exact with software rendering, which the
  // offscreen driver always uses; an accelerated renderer may have let them go once shown). False with
  // *error set on failure.
  bool Screenshot(const std::string& path, std::string* error) const;
  // The output's pixels as RGBA, rows top-down.
  bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) const;

  // A line of text as drawn: the view it belongs to (a label or a text field; null for the presenter's
  // own texts, such as a platform alert's), where the line went in output pixels and the clip it was drawn
  // under.
  struct DrawnText {
    const View* owner = nullptr;
    PixelRect box;
    std::optional<PixelRect> clip;
  };
  // One frame drawn four ways, each read back as RGBA (rows top-down, width x height): without any text;
  // with every text black and opaque; with every text white and opaque; as it is. What lies behind a text
  // is what the first shows there, where its glyphs show (and how much of them: what is drawn over a text
  // hides it) is where the second and third differ, and what the text looks like is what the last shows.
  struct TextLayers {
    int width = 0, height = 0;
    std::vector<uint8_t> withoutText, textBlack, textWhite, withText;
    std::vector<DrawnText> texts;  // the lines of text of the frame as it is
  };
  // Draws the window's frame (the key window when null) into the output the four ways without showing it;
  // the next Draw draws anew. False when the output cannot be read.
  bool DrawTextLayers(Window* window, TextLayers& layers);

  // Resizes the window (at least 1 x 1).
  void Resize(int width, int height);
  void OutputSize(int& width, int& height) const;
  // Output pixel -> window point, for the window last drawn, at the output's current size.
  Point PointAt(int px, int py) const;
  // Window point -> output pixel (fractional), the inverse of PointAt().
  Point PixelAt(Point p) const;
  // The uniform fit of a window of w x h points into an output of outW x outH pixels, centred.
  struct Fit {
    double scale = 1, x = 0, y = 0;  // pixel = x + point * scale (y likewise)
  };
  static Fit FitWindow(double w, double h, int outW, int outH);
  // The buttons of the alert drawn on top, in output pixels (empty when no alert is shown).
  const std::vector<PixelRect>& AlertButtons() const { return m_alertButtons; }
  AlertView* TopAlert() const { return m_topAlert.Get(); }

  // Video frames uploaded so far (one per new present of a layer).
  uint64_t VideoUploads() const { return m_videoUploads; }
  SDL_Window* NativeWindow() const { return m_window; }
  SDL_Renderer* NativeRenderer() const { return m_renderer; }
  // The drawing of web views' pages (their layouts, for tests).
  WebPageDrawer* WebPages() const { return m_web.get(); }

 private:
  struct Impl;
  Presenter();

  // One pass over the frame (Canvas.h: tracing or drawing), without showing it.
  void DrawFrame(Window* window, int outW, int outH);
  void DrawView(View& view, double x, double y, double alpha, const PixelRect* clip);
  void DrawContent(View& view, const PixelRect& r, double alpha);
  void DrawAlert(AlertView& alert, int outW, int outH);
  // Replays what the view draws in its drawRect (recorded), at the view's place.
  void DrawRecorded(View& view, double x, double y, double alpha);
  // A bundle picture by name for replayed drawing (null when missing), cached.
  Image* PictureNamed(const std::string& name);
  void DrawText(const std::string& text, double fontSize, bool bold, Color color, const PixelRect& box,
                int alignment, int lines, double alpha, bool centreVertically = true);
  // Draws lines already fitted to the box, one under the other.
  void DrawLines(const std::vector<std::string>& shown, double fontSize, bool bold, Color color, const PixelRect& box,
                 int alignment, double alpha, bool centreVertically = true);
  void FillRect(const PixelRect& r, Color c, double alpha);
  void StrokeRect(const PixelRect& r, Color c, double alpha);
  PixelRect ToPixels(double x, double y, double w, double h) const;
  SDL_Texture* ImageTexture(Image& image, int& w, int& h);
  // A drawing (SVG) rendered at w x h pixels, cached by file and size.
  SDL_Texture* DrawingTexture(Image& image, int w, int h);
  // Draws a picture into d: a bitmap scaled to it; a drawing rendered at d's size, or, when it has a fixed
  // border, rendered at the current scale and stretched between its border pieces.
  void DrawPicture(Image& image, const PixelRect& d, double alpha, double rotation = 0);
  SDL_Texture* VideoTexture(EAGLLayer& layer);
  // A shape painted by cairo into w x h pixels (paint gets the context and the size), cached by key and
  // size; the key names everything the painting depends on.
  // A texture of a cairo surface's pixels (made straight-alpha in place).
  SDL_Texture* SurfaceTexture(::_cairo_surface* surface, int w, int h);
  SDL_Texture* ShapeTexture(const std::string& key, int w, int h, const std::function<void(::_cairo* cr, double w, double h)>& paint);
  void DrawShape(const std::string& key, const PixelRect& d, double alpha,
                 const std::function<void(::_cairo* cr, double w, double h)>& paint);
  // The controls' drawings (ControlDrawing.cpp).
  void DrawSwitch(Switch& control, const PixelRect& r, double alpha);
  void DrawSlider(Slider& control, const PixelRect& r, double alpha);
  void DrawProgress(ProgressView& bar, const PixelRect& r, double alpha);
  void DrawActivity(ActivityIndicatorView& spinner, const PixelRect& r, double alpha);
  void DrawCellAccessory(TableViewCell& cell, const PixelRect& r, double alpha);
  void DrawEditControl(TableViewCellEditControl& control, const PixelRect& r, double alpha);
  void DrawReorderControl(TableViewCellReorderControl& control, const PixelRect& r, double alpha);
  void DrawPicker(Picker& picker, const PixelRect& r, double alpha);
  void DrawSegments(SegmentedControl& control, const PixelRect& r, double alpha);
  void DrawToolbar(Toolbar& bar, const PixelRect& r, double alpha);
  // A streaming texture of BGRA frames kept for owner, filled again when serial changes.
  SDL_Texture* FrameTexture(Object& owner, int w, int h, const std::vector<uint8_t>& bgra, uint64_t serial);
  void SetClip(const PixelRect* clip);
  void EndFrameCaches();

  SDL_Window* m_window = nullptr;
  SDL_Renderer* m_renderer = nullptr;
  std::unique_ptr<Canvas> m_canvas;
  std::unique_ptr<Impl> m_impl;
  VideoLayerResolver m_resolver;
  // Window points -> output pixels: x' = offsetX + x * scaleX (y likewise). The fit to the output is uniform
  // (m_scale and the base offsets, which input uses); view transforms and transitions change the current
  // values for a subtree.
  double m_scale = 1, m_baseX = 0, m_baseY = 0;
  double m_windowW = 0, m_windowH = 0;  // the size in points of the window last drawn
  double m_scaleX = 1, m_scaleY = 1, m_offsetX = 0, m_offsetY = 0;
  double m_rotation = 0;  // radians: the picture of the view being drawn turns by this
  double m_squashX = 1;   // the horizontal squash of the flips running around the view being drawn
  int m_viewWidthPx = 0;  // the width of the view being drawn without that squash, in pixels
  std::vector<PixelRect> m_alertButtons;
  PixelRect m_screenRect;  // the window's area in output pixels, last drawn
  Ref<AlertView> m_topAlert;
  uint64_t m_videoUploads = 0;
  uint64_t m_frame = 0;
  std::optional<uint64_t> m_drawnDigest;  // the digest of the frame the output shows
  uint64_t m_framesDrawn = 0;
  std::unique_ptr<WebPageDrawer> m_web;
  // DrawTextLayers: how texts are drawn in the pass, the lines drawn recorded, and the view drawing its text.
  enum class TextMode { AsIs, Left, Black, White };
  TextMode m_textMode = TextMode::AsIs;
  std::vector<DrawnText>* m_textRecord = nullptr;
  const View* m_textOwner = nullptr;
};

// Writes RGBA pixels (rows top-down) as a PNG file. False with *error set on failure.
bool WritePng(const std::string& path, const uint8_t* rgba, int width, int height, std::string* error);
// Reads a PNG file into RGBA pixels. False when it cannot.
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height);

}  // namespace Sdl
}  // namespace PL
