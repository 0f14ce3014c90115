/*
 * Draws a window's view tree, and the alert on top of it, into an SDL window, and reads the
 * picture back for screenshots and text checks. Draw runs DrawFrame once as a trace and again for
 * real when the digest has changed; DrawFrame fits the window into the output and DrawView walks
 * the tree, each view painting background, recorded drawing, content, then subviews. The current
 * point-to-pixel mapping is shared state that DrawView changes for a subtree and puts back. Text,
 * pictures, painted shapes and video frames become textures in caches stamped with the frame
 * number, which EndFrameCaches thins out.
 */
#include "platform/sdl/Presenter.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/RunLoop.h"
#include "platform/media/MovieView.h"
#include "platform/photos/MediaDecode.h"
#include "platform/sdl/Canvas.h"
#include "platform/sdl/WebPageDrawer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Picker.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace PL::Sdl {

namespace {

// Cached textures not used for this many frames are freed.
constexpr uint64_t kCacheFrames = 120;
// The largest font size opened (pixels); larger text is drawn from it scaled.
constexpr int kMaxPointSize = 512;

// Splits text into the lines drawn: at line breaks, then (when more than one line may be shown) at spaces
// so no line is wider than `columns` characters; at most maxLines lines (0: no limit). Each line is cut to
// `columns` characters.
std::vector<std::string> Lines(const std::string& text, size_t columns, int32_t maxLines) {
  std::vector<std::string> out;
  size_t start = 0;
  // The test is <= so that a text ending in a line break gets its last, empty line: "ab\n" gives
  // "ab" and "". An empty text gives one empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (maxLines != 1) {
      // With 8 columns "hello world foo" becomes "hello", "world", "foo": the search for a space
      // starts at the cut itself, so a word that just fits stays whole. A word longer than the
      // line is cut at the column. Zero columns must not enter, since the cut would then be 0 and
      // the line might not get shorter.
      while (CharacterCount(line) > columns && columns > 0) {
        size_t cut = ByteOffsetOfCharacter(line, columns);
        const size_t space = line.rfind(' ', cut);
        // A space at position 0 is no place to cut: it would give an empty line.
        if (space != std::string::npos && space > 0) cut = space;
        out.push_back(line.substr(0, cut));
        // The space at the cut is dropped, so the next line does not begin with it; other spaces
        // are kept.
        line = line.substr(cut < line.size() && line[cut] == ' ' ? cut + 1 : cut);
      }
    }
    // Reached with text still too long when a single line was asked for, or when columns is 0, as
    // no wrapping was done then.
    if (CharacterCount(line) > columns) line = line.substr(0, ByteOffsetOfCharacter(line, columns));
    out.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  if (maxLines > 0 && out.size() > static_cast<size_t>(maxLines)) out.resize(static_cast<size_t>(maxLines));
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The share of a transition that has passed, by the run loop's clock: half a second into two
// seconds is 0.25. A duration that is zero, negative, infinite or not a number counts as finished,
// which also keeps the division below defined.
double Progress(SE_Platform::RunLoop::Clock::time_point started, double duration) {
  if (!(duration > 0) || !std::isfinite(duration)) return 1;
  const double elapsed = std::chrono::duration<double>(SE_Platform::RunLoop::Main().Now() - started).count();
  return std::clamp(elapsed / duration, 0.0, 1.0);
}

// What the transitions running on a view do to its drawing now.
struct Motion {
  // The defaults leave a drawing as it is, so a view without transitions needs no case of its own.
  double alpha = 1;           // fade
  double dx = 0, dy = 0;      // push, move-in: fraction of the view's size still to come
  double squashX = 1;         // flip
  double uncover = 1;         // curl: the part shown
  bool fromBottom = false;
  double rotation = 0;        // radians, a picture's rotation animation
};

// Combines two sources: the animations on the view's layer (fade, push, move-in, rotation) and the
// view's own transition (flip, curl). They fill different fields, so both can act at once.
Motion MotionOf(View& view) {
  Motion m;
  if (Layer* layer = view.GetLayer()) {
    for (const Layer::Running& r : layer->Animations()) {
      if (r.finished || !r.animation) continue;
      if (auto* t = dynamic_cast<Transition*>(r.animation.Get())) {
        const double p = Progress(r.started, t->ActiveDuration());
        switch (t->GetType()) {
          // Of several fades the least advanced counts, while for the shifts below the last one in
          // the list wins.
          case Transition::Type::Fade: m.alpha = std::min(m.alpha, p); break;
          case Transition::Type::Push:
          case Transition::Type::MoveIn:
            switch (t->GetSubtype()) {
              case Transition::Subtype::FromLeft: m.dx = -(1 - p); break;
              // A quarter of the way in, 1 - p is 0.75: the view is drawn three quarters of its
              // width to the right of its place and slides left to 0.
              case Transition::Subtype::FromRight: m.dx = 1 - p; break;
              case Transition::Subtype::FromTop: m.dy = -(1 - p); break;
              case Transition::Subtype::FromBottom: m.dy = 1 - p; break;
              default: break;
            }
            break;
          default: break;
        }
      } else if (auto* b = dynamic_cast<BasicAnimation*>(r.animation.Get()); b && b->KeyPath() == "transform.rotation") {
        const double elapsed = std::chrono::duration<double>(SE_Platform::RunLoop::Main().Now() - r.started).count();
        m.rotation = b->ValueAt(elapsed);
      }
    }
  }
  switch (view.RunningTransition()) {
    case ViewTransition::FlipFromLeft:
    case ViewTransition::FlipFromRight:
      // The width follows the cosine of half a turn: full at the start, 0 halfway, full again at
      // the end; at a quarter it is about 0.71. The absolute value keeps the second half from
      // being mirrored.
      m.squashX = std::abs(std::cos(M_PI * Progress(view.RunningTransitionStart(), view.RunningTransitionDuration())));
      break;
    case ViewTransition::CurlUp:
    case ViewTransition::CurlDown:
      // The uncovered share grows from 0 to 1; an upward curl uncovers from the bottom edge, a
      // downward one from the top.
      m.uncover = Progress(view.RunningTransitionStart(), view.RunningTransitionDuration());
      m.fromBottom = view.RunningTransition() == ViewTransition::CurlUp;
      break;
    default: break;
  }
  return m;
}

}  // namespace

struct Presenter::Impl {
  // One cache entry. It may exist without a texture, which is how a making that failed is
  // remembered in several of the caches.
  struct CachedTexture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    // The frame number at which the entry was last asked for; Free counts from it.
    uint64_t used = 0;
    // For video only: the serial of the frame last uploaded.
    uint64_t presents = 0;
    // Without it a freed object's address could come back as another object's key and find the old
    // texture. In the picture and drawing caches it also marks that the making has been tried.
    Ref<Object> hold;  // keeps the image or layer the entry is keyed by alive
  };
  std::string fontDir;
  // By pixel size and bold. Fonts stay open until the presenter goes, as the frame-based freeing
  // does not touch them.
  std::map<std::pair<int, bool>, TTF_Font*> fonts;
  double advance100[2] = {60, 60};  // glyph advance at size 100, regular and bold
  // Keyed by pixel size, weight and the line itself; the glyphs are white, and the colour is put
  // on while copying.
  std::map<std::string, CachedTexture> text;
  std::map<const void*, CachedTexture> images;
  // Vector pictures by file path and pixel size, since each size is rendered afresh.
  std::map<std::pair<std::string, std::pair<int, int>>, CachedTexture> drawings;
  std::map<std::pair<std::string, std::pair<int, int>>, CachedTexture> shapes;  // painted controls
  std::map<std::string, Ref<Image>> pictures;  // by name, for replayed drawing
  std::map<const void*, CachedTexture> video;
  bool ttfStarted = false;
  bool videoStarted = false;

  TTF_Font* Font(int size, bool bold) {
    auto it = fonts.find({size, bold});
    if (it != fonts.end()) return it->second;
    const std::string path = fontDir + (bold ? "/DejaVuSansMono-Bold.ttf" : "/DejaVuSansMono.ttf");
    TTF_Font* f = TTF_OpenFont(path.c_str(), size);
    // A null from a failed open is stored too, so the file is not tried again at each line of
    // text.
    fonts[{size, bold}] = f;
    return f;
  }
  // Frees the textures not used for kCacheFrames frames (all of them when `all`).
  template <class Key>
  static void Free(std::map<Key, CachedTexture>& m, uint64_t frame, bool all) {
    for (auto it = m.begin(); it != m.end();) {
      // An entry last used in frame 10 survives frame 130 and goes in frame 131. It must be
      // strictly older, so nothing used in the present frame is freed.
      if (all || it->second.used + kCacheFrames < frame) {
        if (it->second.texture) SDL_DestroyTexture(it->second.texture);
        // erase hands back the next entry; stepping an iterator whose entry is gone would be
        // undefined.
        it = m.erase(it);
      } else {
        ++it;
      }
    }
  }
};

Presenter::Presenter() : m_impl(std::make_unique<Impl>()) {}

// Also runs for a presenter that Create gave up halfway: the started flags and null checks undo
// only what was reached. Textures go before their renderer, fonts before TTF_Quit, and the
// renderer before its window.
Presenter::~Presenter() {
  m_web.reset();  // its fonts and textures go before the font renderer and the renderer
  Impl::Free(m_impl->text, 0, true);
  Impl::Free(m_impl->images, 0, true);
  Impl::Free(m_impl->drawings, 0, true);
  Impl::Free(m_impl->shapes, 0, true);
  Impl::Free(m_impl->video, 0, true);
  for (auto& f : m_impl->fonts)
    if (f.second) TTF_CloseFont(f.second);
  if (m_impl->ttfStarted) TTF_Quit();
  if (m_renderer) SDL_DestroyRenderer(m_renderer);
  if (m_window) SDL_DestroyWindow(m_window);
  if (m_impl->videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The last SDL user also ends what SDL started on the side (its message-bus connection, loaded libraries).
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

// Each step relies on the ones before it: video, window, renderer, canvas, fonts, page drawer. On
// a failure the half-built presenter is destroyed on return, after the error text has been put
// together, and the caller gets null.
std::unique_ptr<Presenter> Presenter::Create(const PresenterOptions& options, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return std::unique_ptr<Presenter>();
  };
  std::unique_ptr<Presenter> p(new Presenter);
  p->m_impl->fontDir = options.fontDirectory;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    const char* driver = SDL_getenv("SDL_VIDEODRIVER");
    return fail(std::string("no display to show the window on (") + SDL_GetError() + (driver ? ", SDL_VIDEODRIVER=" + std::string(driver) : std::string()) +
                "); set SDL_VIDEODRIVER=offscreen to render without one");
  }
  p->m_impl->videoStarted = true;
  // Offscreen there is nothing to accelerate: software drawing, into the window's own framebuffer (SDL
  // would otherwise try a GL texture for it).
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool software = options.software || (driver && std::string(driver) == "offscreen");
  // Set before the window and its renderer are made, so that it holds by the time the software
  // renderer asks for the framebuffer.
  if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Hidden until every step has succeeded; a failed start shows no empty window.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  p->m_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                 std::max(1, options.width), std::max(1, options.height), flags);
  if (!p->m_window) return fail(std::string("cannot open a window: ") + SDL_GetError());
  p->m_renderer = SDL_CreateRenderer(p->m_window, -1, software ? SDL_RENDERER_SOFTWARE : 0);
  // A second try in software when the default renderer cannot be made; with software already asked
  // for, the same call would just be repeated.
  if (!p->m_renderer && !software) p->m_renderer = SDL_CreateRenderer(p->m_window, -1, SDL_RENDERER_SOFTWARE);
  if (!p->m_renderer) return fail(std::string("cannot draw into the window: ") + SDL_GetError());
  p->m_canvas = std::make_unique<Canvas>(p->m_renderer);
  SDL_SetRenderDrawBlendMode(p->m_renderer, SDL_BLENDMODE_BLEND);
  if (TTF_Init() != 0) return fail(std::string("cannot start the font renderer: ") + TTF_GetError());
  p->m_impl->ttfStarted = true;
  // Opening both weights here turns a missing font file into an error at the start instead of text
  // that silently fails to appear.
  for (int bold = 0; bold < 2; ++bold) {
    TTF_Font* f = p->m_impl->Font(100, bold != 0);
    if (!f) return fail("cannot open the font in " + options.fontDirectory + ": " + TTF_GetError());
    int advance = 0;
    // The font is monospaced, so the advance of one glyph serves for all. DrawLines uses it to
    // pick a pixel size; the value 60 stays when the metrics cannot be read.
    if (TTF_GlyphMetrics(f, 'M', nullptr, nullptr, nullptr, nullptr, &advance) == 0 && advance > 0)
      p->m_impl->advance100[bold] = advance;
  }
  p->m_web = std::make_unique<WebPageDrawer>(*p->m_canvas, options.fontDirectory);
  SDL_ShowWindow(p->m_window);
  return p;
}

void Presenter::Resize(int width, int height) {
  SDL_SetWindowSize(m_window, std::max(1, width), std::max(1, height));
  // The renderer follows the window's new size when its events are pumped.
  SDL_PumpEvents();
}

void Presenter::OutputSize(int& width, int& height) const {
  width = height = 0;
  // The renderer's output can have more pixels than the window has units, so the window's size is
  // just the fallback when the renderer gives none.
  if (SDL_GetRendererOutputSize(m_renderer, &width, &height) != 0) SDL_GetWindowSize(m_window, &width, &height);
}

// The largest uniform scale at which the whole window fits, centred, with bars on the two sides
// left over. A window of 320 by 480 in an output of 800 by 600 gets min(2.5, 1.25) = 1.25 and is
// drawn 400 by 600 at x = 200, y = 0. Sizes that are not positive give the default Fit.
Presenter::Fit Presenter::FitWindow(double w, double h, int outW, int outH) {
  Fit f;
  if (!(w > 0) || !(h > 0) || outW <= 0 || outH <= 0) return f;
  f.scale = std::min(outW / w, outH / h);
  // A tiny window size can make the quotient infinite, which would spoil each position worked out
  // from it.
  if (!(f.scale > 0) || !std::isfinite(f.scale)) f.scale = 1;
  f.x = (outW - w * f.scale) / 2;
  f.y = (outH - h * f.scale) / 2;
  return f;
}

// Undoes the fit: with scale 1.25 and x = 200, pixel (300, 60) is point (80, 48). The window size
// is the one last drawn but the output size is the present one. Points in the bars come out below
// 0 or beyond the window's size.
Point Presenter::PointAt(int px, int py) const {
  int outW = 0, outH = 0;
  OutputSize(outW, outH);
  // m_windowW is set by the first frame drawn with a window; until then the stored mapping stands
  // in.
  const Fit f = m_windowW > 0 ? FitWindow(m_windowW, m_windowH, outW, outH) : Fit{m_scale, m_baseX, m_baseY};
  return {(px - f.x) / f.scale, (py - f.y) / f.scale};
}

// The way back from PointAt, by the same fit; the result is not rounded to whole pixels.
Point Presenter::PixelAt(Point p) const {
  int outW = 0, outH = 0;
  OutputSize(outW, outH);
  const Fit f = m_windowW > 0 ? FitWindow(m_windowW, m_windowH, outW, outH) : Fit{m_scale, m_baseX, m_baseY};
  return {f.x + p.x * f.scale, f.y + p.y * f.scale};
}

PixelRect Presenter::ToPixels(double x, double y, double w, double h) const {
  const double x0 = std::floor(m_offsetX + x * m_scaleX + 0.5), y0 = std::floor(m_offsetY + y * m_scaleY + 0.5);
  const double x1 = std::floor(m_offsetX + (x + w) * m_scaleX + 0.5), y1 = std::floor(m_offsetY + (y + h) * m_scaleY + 0.5);
  // Clamped before the cast, because turning a double outside int's range into an int is
  // undefined.
  auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -1e6, 1e6)); };
  return {clampInt(x0), clampInt(y0), std::max(0, clampInt(x1 - x0)), std::max(0, clampInt(y1 - y0))};
}

void Presenter::SetClip(const PixelRect* clip) {
  if (!clip) {
    m_canvas->Clip(nullptr);
    return;
  }
  const SDL_Rect r{clip->x, clip->y, std::max(clip->w, 0), std::max(clip->h, 0)};
  m_canvas->Clip(&r);
}

void Presenter::FillRect(const PixelRect& r, Color c, double alpha) {
  const double a = c.alpha * alpha;
  // An alpha under 0.004, about one step of a byte (1/255), is not worth a call; nor is an empty
  // rectangle.
  if (a < 0.004 || r.w <= 0 || r.h <= 0) return;
  m_canvas->Fill({r.x, r.y, r.w, r.h}, ColourByte(c.red), ColourByte(c.green), ColourByte(c.blue), ColourByte(a));
}

void Presenter::StrokeRect(const PixelRect& r, Color c, double alpha) {
  const double a = c.alpha * alpha;
  if (a < 0.004 || r.w <= 0 || r.h <= 0) return;
  m_canvas->Stroke({r.x, r.y, r.w, r.h}, ColourByte(c.red), ColourByte(c.green), ColourByte(c.blue), ColourByte(a));
}

void Presenter::Draw(Window* window) {
  // The frame number is raised before anything is drawn, so the entries touched in either pass
  // below carry the present number.
  ++m_frame;
  if (!window) window = Window::KeyWindow();
  int outW = 0, outH = 0;
  OutputSize(outW, outH);
  // The frame is traced first (its caches filled, its calls folded into a digest) and drawn only when it
  // differs from the frame last drawn: the output still shows that one.
  m_canvas->Begin(true);
  DrawFrame(window, outW, outH);
  // The output's size is part of the digest: the same calls at another size still count as a new
  // picture. Width goes in the upper 32 bits and height in the lower, so that swapping the two
  // does not cancel out.
  const uint64_t digest = m_canvas->Digest() ^ (static_cast<uint64_t>(static_cast<uint32_t>(outW)) << 32 |
                                                 static_cast<uint32_t>(outH));
  // Without an earlier digest, as at the first frame, there is nothing on the output to keep, so
  // the frame is drawn.
  if (!m_drawnDigest || *m_drawnDigest != digest) {
    m_canvas->Begin(false);
    DrawFrame(window, outW, outH);
    SDL_RenderPresent(m_renderer);
    m_drawnDigest = digest;
    ++m_framesDrawn;
  }
  // Done for unchanged frames too. The trace pass stamps what it meets, so a screen that stands
  // still keeps its textures however long it does so.
  EndFrameCaches();
}

// One pass over the screen, used by both passes of Draw and by each layer of DrawTextLayers. It
// must therefore start from scratch: the alert's buttons are gathered anew, or a second pass would
// list them twice.
void Presenter::DrawFrame(Window* window, int outW, int outH) {
  m_canvas->Clear(0, 0, 0, 255);
  m_alertButtons.clear();
  m_topAlert = Ref<AlertView>();
  if (window && outW > 0 && outH > 0) {
    const Rect f = window->Frame();
    // A window with no size of its own takes the output's, one point to a pixel.
    const double w = f.Width() > 0 ? f.Width() : outW, h = f.Height() > 0 ? f.Height() : outH;
    // Kept for PointAt and PixelAt, which repeat this fit when a pointer position comes in.
    m_windowW = w;
    m_windowH = h;
    const Fit fit = FitWindow(w, h, outW, outH);
    m_scale = fit.scale;
    // The base and m_scale stay the window's own for the whole frame, while the offsets and the X
    // and Y scales are what DrawView alters for a subtree. The mapping must be complete before
    // ToPixels is used below.
    m_baseX = m_offsetX = fit.x;
    m_baseY = m_offsetY = fit.y;
    m_scaleX = m_scaleY = m_scale;
    const PixelRect screen = ToPixels(0, 0, w, h);
    m_screenRect = screen;
    // The window itself is drawn at the origin: its frame places it on the screen, not in itself.
    DrawView(*window, -window->Frame().X(), -window->Frame().Y(), 1, &screen);
    // The tree leaves behind the clip of whichever view came last; the alert must not be cut by
    // it.
    SetClip(nullptr);
    // The platform alert on screen: the first in the alert line (later ones wait their turn).
    if (auto* alert = dynamic_cast<AlertView*>(AlertQueue::Front()); alert && alert->IsVisible()) DrawAlert(*alert, outW, outH);
  }
  SetClip(nullptr);
}

// Called by Draw once both passes are over, never between them, so the real pass finds the
// textures that the trace made.
void Presenter::EndFrameCaches() {
  Impl::Free(m_impl->text, m_frame, false);
  Impl::Free(m_impl->images, m_frame, false);
  Impl::Free(m_impl->drawings, m_frame, false);
  Impl::Free(m_impl->shapes, m_frame, false);
  Impl::Free(m_impl->video, m_frame, false);
  if (m_web) m_web->EndFrame(m_frame);
}

// x, y: the window-point position of the superview's content origin (its bounds origin already taken off).
void Presenter::DrawView(View& view, double x, double y, double parentAlpha, const PixelRect* clip) {
  // A hidden or nearly transparent view takes its subviews with it, as their alpha is multiplied
  // by its own.
  if (view.IsHidden() || view.Alpha() < 0.01) return;
  const Motion motion = MotionOf(view);
  const double alpha = parentAlpha * view.Alpha() * motion.alpha;
  if (alpha < 0.004) return;
  const Rect frame = view.Frame();
  const double vx = x + frame.X(), vy = y + frame.Y();
  // The view's transform (without rotation) and its transitions change the mapping for its subtree: a
  // scale about the view's centre, then a shift.
  const double saved[5] = {m_scaleX, m_scaleY, m_offsetX, m_offsetY, m_squashX};
  struct Restore {
    Presenter& p;
    const double* v;
    ~Restore() { p.m_scaleX = v[0], p.m_scaleY = v[1], p.m_offsetX = v[2], p.m_offsetY = v[3], p.m_squashX = v[4]; }
  } restore{*this, saved};
  const AffineTransform t = view.Transform();
  double kx = motion.squashX, ky = 1, tx = motion.dx * frame.Width(), ty = motion.dy * frame.Height();
  // A transform that turns or skews is left out whole, its shift included, because the mapping
  // holds just a scale and an offset per axis.
  if (t.b == 0 && t.c == 0) {
    kx *= t.a;
    ky *= t.d;
    tx += t.tx;
    ty += t.ty;
  }
  // A point p must land at c + k(p - c) + t, with c the centre. With centre 100, k = 0.5 and a
  // plain mapping, the offset becomes 50 and the scale 0.5: 100 stays at 100 and 80 goes to 90.
  // The offsets are changed first because they need the scale from before.
  if (kx != 1 || ky != 1 || tx != 0 || ty != 0) {
    const double cx = vx + frame.Width() / 2, cy = vy + frame.Height() / 2;
    m_offsetX += m_scaleX * (cx * (1 - kx) + tx);
    m_offsetY += m_scaleY * (cy * (1 - ky) + ty);
    m_scaleX *= kx;
    m_scaleY *= ky;
  }
  // Gathered down the tree, so that a picture deep in a flipping view can tell what width it has
  // without the squash.
  if (motion.squashX < 1) m_squashX *= motion.squashX;
  // Worked out after the mapping has changed, so the transform and the transitions are already in
  // it.
  const PixelRect r = ToPixels(vx, vy, frame.Width(), frame.Height());
  PixelRect inner = clip ? *clip : r;
  // Cuts the subviews, not the view's own drawing, which keeps the clip it was handed. When
  // nothing is left to show, the view and its subtree are skipped.
  if (view.ClipsToBounds()) {
    PixelRect both;
    if (!inner.Intersect(r, both)) return;
    inner = both;
  }
  if (motion.uncover < 1) {
    // A curl shows the part of the view it has uncovered so far.
    const int shown = static_cast<int>(r.h * motion.uncover);
    // At a quarter of a view 400 pixels high, 100 are shown: an upward curl starts them 300 below
    // the top edge.
    const PixelRect part{r.x, motion.fromBottom ? r.y + r.h - shown : r.y, r.w, shown};
    PixelRect both;
    if (!inner.Intersect(part, both)) return;
    inner = both;
    // Unlike the clipping above, a curl also cuts the view's own background and content.
    clip = &inner;
  }
  // Turns this view's own picture only; it is set back to 0 before the subviews are drawn.
  m_rotation = motion.rotation;
  if (AlertQueue::Front() == &view) {
    // The alert or dialog on screen lies over a dimmed screen.
    SetClip(&m_screenRect);
    FillRect(m_screenRect, Color::White(0, 0.45), 1);
  }
  // Set afresh for each view: the dimming or an earlier sibling has left another clip.
  SetClip(clip);
  FillRect(r, view.BackgroundColor(), alpha);
  // The pixel width without the flip's squash: 100 points at scale 2 and squash 0.5 have m_scaleX
  // = 1, and 100 / 0.5 gives back 200. Close to the edge-on moment the division would blow up, so
  // the present width is used.
  m_viewWidthPx = m_squashX > 0.001 ? static_cast<int>(std::lround(frame.Width() * m_scaleX / m_squashX)) : r.w;
  DrawRecorded(view, vx, vy, alpha);
  DrawContent(view, r, alpha);
  m_rotation = 0;
  // The bounds' origin is the scroll position: with an origin of y = 40, a subview at y = 60 is
  // drawn 20 points below the view's top.
  const Point origin = view.Bounds().origin;
  for (const Ref<View>& sub : view.Subviews())
    if (sub) DrawView(*sub, vx - origin.x, vy - origin.y, alpha, &inner);
  // Decorations drawn over the subviews: a text field's caret.
  if (auto* field = dynamic_cast<TextField*>(&view); field && field->IsEditing()) {
    SetClip(&inner);
    const Font& font = field->GetFont();
    // A placeholder shown for an empty text has no width here, so the caret stands where typing
    // will begin and not behind the placeholder.
    const double textWidth = MeasureText(field->DisplayText() == field->Placeholder() && field->Text().empty() ? std::string() : field->DisplayText(), font).width;
    // The caret follows the text's end: 4 points in plus the text for left alignment; for centred
    // text 40 wide in a field of 100, (100 + 40) / 2 = 70. The 4 points match the inset
    // DrawContent gives the text.
    double cx = 4 + textWidth;
    if (field->Alignment() == TextAlignment::Center) cx = (frame.Width() + textWidth) / 2;
    if (field->Alignment() == TextAlignment::Right) cx = frame.Width() - 4;
    const double lh = font.LineHeight();
    // Held one point inside the right edge, so a text wider than the field does not push the caret
    // out of sight.
    const PixelRect caret = ToPixels(vx + std::min(cx, frame.Width() - 1), vy + (frame.Height() - lh) / 2, 0, lh);
    // Two points wide at the window's scale, rounded, and at least one pixel so that it shows on a
    // small window.
    FillRect({caret.x, caret.y, std::max(1, static_cast<int>(m_scale * 2 + 0.5)), caret.h}, Color::RGBA(0.2, 0.4, 1, 1), alpha);
  }
}

// Paints what a view of a known kind shows, over its background and under its subviews. The first
// kind that matches ends the method: movies, then video layers, then what DrawingOf names, then
// the casts below. A view that matches nothing adds nothing here.
void Presenter::DrawContent(View& view, const PixelRect& r, double alpha) {
  if (auto* movie = dynamic_cast<MovieView*>(&view)) {
    // The movie's picture now due, placed in the view by its scaling mode (clipped to the view).
    const Rect p = movie->PictureRect(), b = movie->Bounds();
    // Serial 0 means that the movie has no picture yet, and then nothing is drawn.
    SDL_Texture* t = movie->PictureSerial() ? FrameTexture(*movie, movie->PictureWidth(), movie->PictureHeight(),
                                                           movie->PictureBGRA(), movie->PictureSerial())
                                            : nullptr;
    if (!t || b.Width() <= 0 || b.Height() <= 0) return;
    // Pixels per unit of the view's bounds, taken from the rectangle already mapped, so transforms
    // and transitions carry over to the picture.
    const double sx = r.w / b.Width(), sy = r.h / b.Height();
    const SDL_Rect d{r.x + static_cast<int>(std::lround((p.X() - b.X()) * sx)), r.y + static_cast<int>(std::lround((p.Y() - b.Y()) * sy)),
                     static_cast<int>(std::lround(p.Width() * sx)), static_cast<int>(std::lround(p.Height() * sy))};
    SetClip(&r);
    m_canvas->AlphaMod(t, ColourByte(alpha));
    m_canvas->Copy(t, nullptr, d);
    return;
  }
  if (m_resolver) {
    // A view that has a video layer shows only that; with no frame to show yet it still returns,
    // leaving the background.
    if (EAGLLayer* layer = m_resolver(view)) {
      if (SDL_Texture* t = VideoTexture(*layer)) {
        const SDL_Rect d{r.x, r.y, r.w, r.h};
        m_canvas->AlphaMod(t, ColourByte(alpha));
        m_canvas->Copy(t, nullptr, d);
      }
      return;
    }
  }
  switch (DrawingOf(view)) {
    case Drawing::Plain: return;
    case Drawing::WebPage:
      // The page, laid out at the window's uniform scale and drawn at this view's.
      if (m_web) m_web->Draw(static_cast<WebView&>(view), r, m_scaleX, m_scaleY, m_scale, alpha, m_frame);
      return;
    case Drawing::Switch: return DrawSwitch(static_cast<Switch&>(view), r, alpha);
    case Drawing::Slider: return DrawSlider(static_cast<Slider&>(view), r, alpha);
    case Drawing::ProgressBar: return DrawProgress(static_cast<ProgressView&>(view), r, alpha);
    case Drawing::ActivityIndicator: return DrawActivity(static_cast<ActivityIndicatorView&>(view), r, alpha);
    case Drawing::Picker: return DrawPicker(static_cast<Picker&>(view), r, alpha);
    case Drawing::SegmentedControl: return DrawSegments(static_cast<SegmentedControl&>(view), r, alpha);
    case Drawing::Toolbar: return DrawToolbar(static_cast<Toolbar&>(view), r, alpha);
    case Drawing::EditControl: return DrawEditControl(static_cast<TableViewCellEditControl&>(view), r, alpha);
    case Drawing::ReorderControl: return DrawReorderControl(static_cast<TableViewCellReorderControl&>(view), r, alpha);
    default: break;
  }
  if (auto* label = dynamic_cast<Label*>(&view)) {
    if (label->Text().empty()) return;
    const bool highlighted = label->IsHighlighted();
    Color c = highlighted ? label->HighlightedTextColor() : label->TextColor();
    // Disabled text is half as opaque, on top of the view's own alpha.
    if (!label->IsEnabled()) c.alpha *= 0.5;
    // The lines that fit the label's frame, cut as its line-break mode says.
    m_textOwner = label;
    // The label has already broken its lines, so they go to DrawLines directly; DrawText would
    // wrap them once more. The owner set above goes into the text record and is taken away after
    // the call, lest later text be put down to this label.
    DrawLines(label->DrawnLines(), label->FittedFontSize(), label->GetFont().bold, c, r, static_cast<int>(label->Alignment()), alpha);
    m_textOwner = nullptr;
    return;
  }
  if (auto* iv = dynamic_cast<ImageView*>(&view)) {
    // A highlighted view without a highlighted picture keeps its usual one.
    Image* image = iv->IsHighlighted() && iv->HighlightedImage() ? iv->HighlightedImage() : iv->GetImage();
    if (!image) return;
    // The picture where the view's content mode places it; a view that clips cuts what overflows it.
    const Rect p = iv->ImageRect(), b = iv->Bounds();
    // The plain case, a picture filling the bounds, needs no placing; empty bounds cannot be
    // divided by and go the same way. Only on this path and the one below is the rotation handed
    // on.
    if (p == b || b.Width() <= 0 || b.Height() <= 0) return DrawPicture(*image, r, alpha, m_rotation);
    const double sx = r.w / b.Width(), sy = r.h / b.Height();
    const double x0 = r.x + (p.X() - b.X()) * sx, y0 = r.y + (p.Y() - b.Y()) * sy;
    const int x = static_cast<int>(std::lround(x0)), y = static_cast<int>(std::lround(y0));
    // The right and bottom edges are rounded and the left and top taken off, as in ToPixels, so
    // the size agrees with where the edges fall.
    const PixelRect d{x, y, static_cast<int>(std::lround(x0 + p.Width() * sx)) - x, static_cast<int>(std::lround(y0 + p.Height() * sy)) - y};
    // Kept as a copy, since SetClip below replaces the canvas's clip and it has to be put back
    // afterwards.
    const std::optional<SDL_Rect> saved = m_canvas->CurrentClip();
    if (view.ClipsToBounds()) {
      PixelRect within = r, both;
      // The new clip is the overlap of the old one and the view, so a view half out of a scrolled
      // area does not draw beyond that area. No overlap means nothing to draw.
      if (saved && !PixelRect{saved->x, saved->y, saved->w, saved->h}.Intersect(r, within)) return;
      if (!within.Intersect(d, both)) return;
      SetClip(&within);
    }
    DrawPicture(*image, d, alpha, m_rotation);
    if (view.ClipsToBounds()) m_canvas->Clip(saved ? &*saved : nullptr);
    return;
  }
  if (auto* button = dynamic_cast<Button*>(&view)) {
    // A background picture takes the place of the rounded button's painted box.
    Image* bg = button->CurrentBackgroundImage();
    if (bg) {
      DrawPicture(*bg, r, alpha);
    } else if (button->GetType() == Button::Type::RoundedRect) {
      FillRect(r, button->IsHighlighted() ? Color::RGBA(0.6, 0.7, 0.9, 1) : Color::WhiteColor(), alpha);
      StrokeRect(r, Color::Gray(), alpha);
    }
    if (Image* image = button->GetImage(button->State())) {
      // Centred at its own size, made smaller (keeping its proportions) when larger than the button (or than
      // the part above its caption).
      const Rect area = button->ImageArea();
      // The image area comes in points relative to the button and is brought to pixels from its
      // top left corner.
      const PixelRect ar{r.x + static_cast<int>(area.X() * m_scaleX), r.y + static_cast<int>(area.Y() * m_scaleY),
                         static_cast<int>(area.Width() * m_scaleX), static_cast<int>(area.Height() * m_scaleY)};
      const Size s = image->GetSize();
      double iw = s.width * m_scaleX, ih = s.height * m_scaleY;
      if (iw > 0 && ih > 0) {
        // The 1.0 in the minimum stops small pictures from growing. One of 60 by 40 pixels in an
        // area of 30 by 30 gets min(1, 0.5, 0.75) = 0.5, so 30 by 20, centred 5 pixels down.
        const double fit = std::min({1.0, ar.w / iw, ar.h / ih});
        iw *= fit, ih *= fit;
        const PixelRect ir{ar.x + static_cast<int>((ar.w - iw) / 2), ar.y + static_cast<int>((ar.h - ih) / 2),
                           static_cast<int>(std::lround(iw)), static_cast<int>(std::lround(ih))};
        DrawPicture(*image, ir, alpha);
      }
    }
    // A light veil shows the press on a custom button that has no background picture.
    if (button->IsHighlighted() && !bg && button->GetType() == Button::Type::Custom) FillRect(r, Color::White(1, 0.25), alpha);
    // Last, so that the dark veil of a disabled button covers its background and picture alike.
    if (!button->IsEnabled()) FillRect(r, Color::White(0, 0.3), alpha);
    return;
  }
  if (auto* field = dynamic_cast<TextField*>(&view)) {
    if (field->GetBorderStyle() != TextField::BorderStyle::None) {
      if (field->GetBorderStyle() == TextField::BorderStyle::RoundedRect || field->GetBorderStyle() == TextField::BorderStyle::Bezel)
        FillRect(r, Color::WhiteColor(), alpha);
      StrokeRect(r, Color::Gray(), alpha);
    }
    const bool placeholder = field->Text().empty();
    // A placeholder in grey that still reads on the field's white (4.5:1).
    Color c = placeholder ? Color::White(0.45, 1) : field->TextColor();
    const int inset = static_cast<int>(4 * m_scaleX);
    // The same 4 points on each side that the caret reckons with; a field narrower than both
    // insets gets an empty box, and DrawText then does nothing.
    const PixelRect box{r.x + inset, r.y, std::max(0, r.w - 2 * inset), r.h};
    m_textOwner = field;
    DrawText(field->DisplayText(), field->GetFont().size, field->GetFont().bold, c, box, static_cast<int>(field->Alignment()), 1, alpha);
    m_textOwner = nullptr;
    return;
  }
  if (auto* picker = dynamic_cast<DatePicker*>(&view)) {
    // Its wheels side by side on white, kVisibleRows rows each, the selected row in the middle under a
    // band; rows out of the picker's bounds in grey; the focused wheel's selected row outlined.
    FillRect(r, Color::WhiteColor(), alpha);
    const double rows = DatePicker::kVisibleRows;
    const int rowPx = static_cast<int>(r.h / rows);
    // The top of the middle row. Were there five rows, (2.5 - 0.5) / 5 puts it two fifths down,
    // where the third row begins.
    const int middle = r.y + static_cast<int>(r.h * (rows / 2 - 0.5) / rows);
    FillRect({r.x, middle, r.w, rowPx}, Color::RGBA(0.75, 0.82, 0.95, 1), alpha);
    const Rect bounds = picker->Bounds();
    // Half a row's height, but no more than 20 points.
    const double fontSize = std::min(20.0, picker->RowHeight() * 0.5);
    for (int32_t wheel = 0; wheel < picker->WheelCount(); ++wheel) {
      const Rect f = picker->WheelFrame(wheel);
      // From the picker's bounds to pixels by proportion, so the wheels keep their places under a
      // squash or a scale.
      const int x = r.x + static_cast<int>((f.X() - bounds.X()) / bounds.Width() * r.w);
      const int w = static_cast<int>(f.Width() / bounds.Width() * r.w);
      if (wheel > 0) FillRect({x, r.y, 1, r.h}, Color::White(0.7, 1), alpha);
      for (int32_t row = 0; row < DatePicker::kVisibleRows; ++row) {
        bool inRange = false;
        // Rows are counted from the selected one: the middle row asks for 0, the one above for -1,
        // the one below for 1.
        const std::string title = picker->Title(wheel, row - DatePicker::kVisibleRows / 2, &inRange);
        const PixelRect box{x, r.y + static_cast<int>(r.h * row / rows), w, rowPx};
        // The selected row is bold; the last argument centres the text in the row's height.
        DrawText(title, fontSize, row == DatePicker::kVisibleRows / 2, inRange ? Color::Black() : Color::White(0.65, 1), box,
                 static_cast<int>(TextAlignment::Center), 1, alpha, true);
      }
      if (wheel == picker->FocusedWheel() && picker->IsFirstResponder())
        StrokeRect({x + 1, middle, std::max(0, w - 2), rowPx}, Color::RGBA(0.2, 0.4, 1, 1), alpha);
    }
    StrokeRect(r, Color::Gray(), alpha);
    return;
  }
  if (auto* cell = dynamic_cast<TableViewCell*>(&view)) {
    // Painted here only when the cell has no selected background view of its own.
    if ((cell->IsSelected() || cell->IsHighlighted()) && cell->GetSelectionStyle() != TableViewCell::SelectionStyle::None &&
        !cell->SelectedBackgroundView()) {
      FillRect(r, cell->GetSelectionStyle() == TableViewCell::SelectionStyle::Blue ? Color::RGBA(0.1, 0.4, 0.9, 1) : Color::Gray(), alpha);
    }
    // A hairline between rows.
    FillRect({r.x, r.y + r.h - 1, r.w, 1}, Color::White(0.8, 1), alpha);
    DrawCellAccessory(*cell, r, alpha);
    return;
  }
}

// Wraps a text into its box by counting characters, which works because each glyph has the same
// advance, and leaves the drawing to DrawLines. A lines value of 0 means no limit.
void Presenter::DrawText(const std::string& text, double fontSize, bool bold, Color color, const PixelRect& box,
                         int alignment, int lines, double alpha, bool centreVertically) {
  if (text.empty() || !(fontSize > 0) || box.w <= 0 || box.h <= 0) return;
  const Font metric = bold ? Font::BoldSystem(fontSize) : Font::System(fontSize);
  const double advancePx = metric.Advance() * m_scaleX;
  // Glyphs narrower than half a pixel cannot be read, and the column count would grow huge.
  if (advancePx < 0.5) return;
  // A box of 200 pixels at 9.6 a glyph holds 20 columns. The small addition keeps a box of exactly
  // 20 columns from losing one to rounding, and at least one column is kept so that wrapping makes
  // headway.
  const size_t columns = static_cast<size_t>(std::max(1.0, std::floor(box.w / advancePx + 1e-6)));
  DrawLines(Lines(text, columns, lines), fontSize, bold, color, box, alignment, alpha, centreVertically);
}

// Draws lines that are already broken, one below the other from the top of the box or centred in
// it. Nothing here cuts them to the box; that is left to the caller's wrapping and the clip.
void Presenter::DrawLines(const std::vector<std::string>& shown, double fontSize, bool bold, Color color,
                          const PixelRect& box, int alignment, double alpha, bool centreVertically) {
  if (shown.empty() || !(fontSize > 0) || box.w <= 0 || box.h <= 0) return;
  const Font metric = bold ? Font::BoldSystem(fontSize) : Font::System(fontSize);
  const double advancePx = metric.Advance() * m_scaleX;
  const double linePx = metric.LineHeight() * m_scaleY;
  if (advancePx < 0.5 || linePx < 1) return;
  const double advance100 = m_impl->advance100[bold ? 1 : 0];
  // Picks the pixel size at which the font's advance matches the metric's: an advance of 9 points
  // at scale 2, with 60 at size 100, gives 18 * 100 / 60 = 30. The vertical scale is used so that
  // a flip, which narrows only the horizontal one, does not call for a new font size at every
  // frame.
  const int size = std::clamp(static_cast<int>(std::lround(metric.Advance() * m_scaleY * 100 / advance100)), 1, kMaxPointSize);
  TTF_Font* font = m_impl->Font(size, bold);
  if (!font) return;
  const double blockH = linePx * static_cast<double>(shown.size());
  double top = centreVertically ? box.y + (box.h - blockH) / 2 : box.y;
  for (const std::string& line : shown) {
    if (!line.empty()) {
      // The separator after the size and weight keeps the line's own characters apart from them.
      const std::string key = std::to_string(size) + (bold ? "b" : "r") + '\x1f' + line;
      Impl::CachedTexture& e = m_impl->text[key];
      if (!e.texture) {
        // Rendered in white because SDL's colour modulation multiplies: one texture then serves
        // the same line in whatever colour it is drawn.
        SDL_Surface* s = TTF_RenderUTF8_Blended(font, line.c_str(), SDL_Color{255, 255, 255, 255});
        if (s) {
          e.texture = SDL_CreateTextureFromSurface(m_renderer, s);
          m_canvas->TextureFilled();
          e.width = s->w;
          e.height = s->h;
          SDL_FreeSurface(s);
          if (e.texture) SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
        }
      }
      e.used = m_frame;
      if (e.texture) {
        // The line's width is the metric's, whatever the font's rounding made of it.
        const double width = advancePx * static_cast<double>(CharacterCount(line));
        double left = box.x;
        if (alignment == static_cast<int>(TextAlignment::Center)) left = box.x + (box.w - width) / 2;
        if (alignment == static_cast<int>(TextAlignment::Right)) left = box.x + box.w - width;
        // Centred in the line's height by the texture's real height. The width is forced to the
        // metric's, so what is drawn agrees with the column count that wrapped it.
        const SDL_Rect d{static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top + (linePx - e.height) / 2)),
                         static_cast<int>(std::lround(width)), e.height};
        // On only in the last pass of DrawTextLayers: notes where the line goes, whose it is and
        // what clip was in force, before any drawing.
        if (m_textRecord) {
          DrawnText drawn;
          drawn.owner = m_textOwner;
          drawn.box = {d.x, d.y, d.w, d.h};
          if (const std::optional<SDL_Rect>& c = m_canvas->CurrentClip()) drawn.clip = PixelRect{c->x, c->y, c->w, c->h};
          m_textRecord->push_back(drawn);
        }
        // With the text left out, its texture is still made and stamped; only the copy is skipped.
        if (m_textMode != TextMode::Left) {
          // The text's own colour and alpha, or (to find where its glyphs show) black or white, opaque.
          const Color c = m_textMode == TextMode::Black ? Color::Black() : m_textMode == TextMode::White ? Color::WhiteColor() : color;
          const double a = m_textMode == TextMode::AsIs ? color.alpha * alpha : 1;
          m_canvas->ColourMod(e.texture, ColourByte(c.red), ColourByte(c.green), ColourByte(c.blue));
          m_canvas->AlphaMod(e.texture, ColourByte(a));
          m_canvas->Copy(e.texture, nullptr, d);
        }
      }
    }
    // Empty lines advance as well, which keeps the gap of a blank line in the text.
    top += linePx;
  }
}

// The texture of a picture made of pixels, at its own size whatever size it is drawn at. Without
// usable pixels it answers null and sets both sizes to 0.
SDL_Texture* Presenter::ImageTexture(Image& image, int& w, int& h) {
  Impl::CachedTexture& e = m_impl->images[&image];
  e.used = m_frame;
  // The making is tried once per entry: a file that is missing or cannot be decoded is not read
  // again at every frame while the entry is in use.
  if (!e.hold) {
    e.hold = Ref<Object>(&image);
    DecodedImage decoded;
    if (!image.Pixels().empty()) {
      decoded.width = static_cast<uint32_t>(std::lround(image.GetSize().width * image.Scale()));
      decoded.height = static_cast<uint32_t>(std::lround(image.GetSize().height * image.Scale()));
      // Pixels held in memory count only when they match the size: 20 by 10 points at scale 2 must
      // be 40 * 20 * 4 = 3200 bytes. Otherwise SDL would read past the end or shear the rows.
      if (static_cast<uint64_t>(decoded.width) * decoded.height * 4 == image.Pixels().size()) decoded.rgba = image.Pixels();
    } else if (!image.FilePath().empty()) {
      const std::vector<uint8_t> bytes = ReadFile(image.FilePath());
      if (!bytes.empty()) DecodePhoto(bytes.data(), bytes.size(), &decoded);
    }
    if (!decoded.rgba.empty()) {
      // ABGR8888 names a word; on a little-endian machine its bytes lie in the order R, G, B, A.
      e.texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                    static_cast<int>(decoded.width), static_cast<int>(decoded.height));
      if (e.texture) {
        SDL_UpdateTexture(e.texture, nullptr, decoded.rgba.data(), static_cast<int>(decoded.width * 4));
        m_canvas->TextureFilled();
        SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
        e.width = static_cast<int>(decoded.width);
        e.height = static_cast<int>(decoded.height);
      }
    }
  }
  w = e.width;
  h = e.height;
  return e.texture;
}

// Renders a vector picture at exactly the pixels asked for, so it stays sharp at each scale. Each
// size is an entry of its own; the sizes a view no longer uses age out of the cache.
SDL_Texture* Presenter::DrawingTexture(Image& image, int w, int h) {
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return nullptr;
  Impl::CachedTexture& e = m_impl->drawings[{image.FilePath(), {w, h}}];
  e.used = m_frame;
  // Answers the earlier result even when that is null, so a file that does not load is tried once
  // per entry.
  if (e.hold) return e.texture;
  e.hold = Ref<Object>(&image);
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(image.FilePath().c_str(), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // The viewport is the whole surface: the document is laid out in it at this size and not scaled
  // up afterwards.
  const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  // Cairo must finish its pending drawing before the pixels are read directly.
  cairo_surface_flush(surface);
  if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    e.texture = SurfaceTexture(surface, w, h);
    if (e.texture) {
      e.width = w;
      e.height = h;
    }
  }
  // Reached whether or not the rendering worked; the texture has its own copy of the pixels by
  // then.
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return e.texture;
}

// Cairo's pixels are premultiplied 0xAARRGGBB words; SDL blends straight alpha. They are made straight in
// cairo's own buffer, which then goes to a new texture as it is (no copy: a full-window drawing is made
// again at each new size).
SDL_Texture* Presenter::SurfaceTexture(cairo_surface_t* surface, int w, int h) {
  // Cairo may pad its rows, so they are stepped by the stride and not by the width.
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < h; ++y) {
    uint32_t* v = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (uint32_t* end = v + w; v != end; ++v) {
      const uint32_t a = *v >> 24;
      // Opaque pixels are the same in both forms, and clear ones would mean a division by zero.
      if (a == 0 || a == 255) continue;
      // Divides the alpha back out, rounding to nearest: a stored 64 at alpha 128 is (64 * 255 +
      // 64) / 128 = 128. The limit of 255 keeps a channel from running into its neighbour.
      auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
      *v = (a << 24) | (un((*v >> 16) & 0xff) << 16) | (un((*v >> 8) & 0xff) << 8) | un(*v & 0xff);
    }
  }
  // The same word layout as cairo's, so the channels need no swapping. The surface stays the
  // caller's to destroy, and its pixels are no longer in cairo's form.
  SDL_Texture* t = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!t) return nullptr;
  SDL_UpdateTexture(t, nullptr, data, stride);
  m_canvas->TextureFilled();
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return t;
}

// Paints a control's shape once per key and size and keeps the texture. Whatever changes the look
// must therefore be part of the key, or the old painting is shown. The paint function gets the
// size in pixels and runs before the return, so it may refer to the caller's locals.
SDL_Texture* Presenter::ShapeTexture(const std::string& key, int w, int h, const std::function<void(cairo_t*, double, double)>& paint) {
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return nullptr;
  Impl::CachedTexture& e = m_impl->shapes[{key, {w, h}}];
  e.used = m_frame;
  if (e.width > 0) return e.texture;
  e.width = w;  // made once, even when the making fails
  e.height = h;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  paint(cr, w, h);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) e.texture = SurfaceTexture(surface, w, h);
  cairo_surface_destroy(surface);
  return e.texture;
}

void Presenter::DrawShape(const std::string& key, const PixelRect& d, double alpha, const std::function<void(cairo_t*, double, double)>& paint) {
  if (d.w <= 0 || d.h <= 0) return;
  SDL_Texture* t = ShapeTexture(key, d.w, d.h, paint);
  if (!t) return;
  // The alpha is put on at the copy and so needs no place in the key: a fading control uses one
  // texture.
  m_canvas->AlphaMod(t, ColourByte(alpha));
  m_canvas->Copy(t, nullptr, SDL_Rect{d.x, d.y, d.w, d.h});
}

// Three ways: a picture of pixels is stretched over the frame; a vector picture without caps is
// rendered at the frame's size; one with caps is cut into nine pieces.
void Presenter::DrawPicture(Image& image, const PixelRect& d, double alpha, double rotation) {
  if (d.w <= 0 || d.h <= 0) return;
  const Uint8 a = ColourByte(alpha);
  // A whole texture over the frame, turned by the rotation.
  auto copyWhole = [&](SDL_Texture* t) {
    if (!t) return;
    const SDL_Rect r{d.x, d.y, d.w, d.h};
    m_canvas->AlphaMod(t, a);
    if (rotation != 0)
      m_canvas->CopyTurned(t, r, rotation * 180 / M_PI);
    else
      m_canvas->Copy(t, nullptr, r);
  };
  if (!image.IsVector()) {
    int w = 0, h = 0;
    copyWhole(ImageTexture(image, w, h));
    return;
  }
  const Size size = image.GetSize();
  const double caps = image.CapInset();
  if (caps <= 0 || size.width <= 0 || size.height <= 0) {
    // A flip squashes the frame for a moment: the drawing is made at the width it has without the squash
    // (once, not at every frame's width) and narrowed as it is copied.
    const bool squashed = m_squashX < 1 && m_viewWidthPx > 0 && m_viewWidthPx <= 8192 &&
                          std::abs(d.w - m_viewWidthPx * m_squashX) <= 1;
    // The squashed width is used only when the frame is within a pixel of the view's whole width;
    // a smaller picture inside the view is rendered at its own width.
    copyWhole(DrawingTexture(image, squashed ? m_viewWidthPx : d.w, d.h));
    return;
  }
  // A stretching picture: rendered at the drawing's scale, its border pieces keep their size (at most half
  // the frame's) and its edges and middle stretch between them.
  const double scale = std::max(0.01, std::min(m_scaleX, m_scaleY));
  const int tw = std::max(1, static_cast<int>(std::lround(size.width * scale)));
  const int th = std::max(1, static_cast<int>(std::lround(size.height * scale)));
  SDL_Texture* t = DrawingTexture(image, tw, th);
  if (!t) return;
  m_canvas->AlphaMod(t, a);
  const int c = std::max(0, static_cast<int>(std::lround(caps * scale)));
  // Caps of 10 on a picture of 40 at scale 2 are 20 of 80 pixels; drawn 200 wide, the columns 0,
  // 20, 60, 80 go to 0, 20, 180, 200. In a frame 30 wide they shrink to 15 each, so the two
  // borders meet and do not overlap.
  const int cx = std::min({c, tw / 2, d.w / 2}), cy = std::min({c, th / 2, d.h / 2});
  const int sx[4] = {0, cx, tw - cx, tw}, sy[4] = {0, cy, th - cy, th};
  const int dx[4] = {d.x, d.x + cx, d.x + d.w - cx, d.x + d.w}, dy[4] = {d.y, d.y + cy, d.y + d.h - cy, d.y + d.h};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const SDL_Rect src{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
      const SDL_Rect dst{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
      // Pieces without area are passed over, as when the caps take up the whole frame and leave no
      // middle.
      if (src.w > 0 && src.h > 0 && dst.w > 0 && dst.h > 0) m_canvas->Copy(t, &src, dst);
    }
}

SDL_Texture* Presenter::VideoTexture(EAGLLayer& layer) {
  return FrameTexture(layer, static_cast<int>(layer.FrameWidth()), static_cast<int>(layer.FrameHeight()), layer.FrameBGRA(),
                      layer.PresentCount());
}

// Keeps one texture for each movie or video layer and refills it as frames come, instead of making
// a texture per frame. Null when the buffer is too short for the size given.
SDL_Texture* Presenter::FrameTexture(Object& owner, int w, int h, const std::vector<uint8_t>& bgra, uint64_t serial) {
  Impl::CachedTexture& e = m_impl->video[&owner];
  e.used = m_frame;
  if (!e.hold) e.hold = Ref<Object>(&owner);
  if (w <= 0 || h <= 0 || bgra.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4) return nullptr;
  // A texture's size is fixed, so a change of the video's size needs a new one.
  if (e.texture && (e.width != w || e.height != h)) {
    SDL_DestroyTexture(e.texture);
    e.texture = nullptr;
  }
  if (!e.texture) {
    // BGRA bytes are ARGB8888 words on a little-endian machine.
    e.texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!e.texture) return nullptr;
    e.width = w;
    e.height = h;
    // Back to 0, so that the frame in hand, under any other serial, is uploaded into the new
    // texture.
    e.presents = 0;
  }
  // The same frame is uploaded once, though Draw may ask for it in both passes and in many frames
  // running.
  if (e.presents != serial) {
    SDL_UpdateTexture(e.texture, nullptr, bgra.data(), w * 4);
    m_canvas->TextureFilled();
    e.presents = serial;
    ++m_videoUploads;
  }
  return e.texture;
}

// Lays out the box in window points from the heights of its wrapped texts, draws it, and leaves
// the alert and its buttons' pixel rectangles behind for the input side to test presses against.
void Presenter::DrawAlert(AlertView& alert, int outW, int outH) {
  m_topAlert = Ref<AlertView>(&alert);
  FillRect({0, 0, outW, outH}, Color::White(0, 0.45), 1);
  // The box in window points, centred on the drawn window.
  const double winW = (outW - 2 * m_baseX) / m_scale, winH = (outH - 2 * m_baseY) / m_scale;
  const double boxW = std::min(280.0, winW - 20);
  // On a window this narrow only the dimming is drawn, and no buttons are listed.
  if (boxW <= 40) return;
  const Font title = Font::BoldSystem(17), message = Font::System(14);
  const double inner = boxW - 20;
  const size_t titleCols = static_cast<size_t>(std::max(1.0, inner / title.Advance()));
  const size_t msgCols = static_cast<size_t>(std::max(1.0, inner / message.Advance()));
  // Wrapped here just to count the lines; DrawText wraps again when it draws.
  const double titleH = alert.Title().empty() ? 0 : title.LineHeight() * static_cast<double>(Lines(alert.Title(), titleCols, 0).size());
  const double msgH = alert.Message().empty() ? 0 : message.LineHeight() * static_cast<double>(Lines(alert.Message(), msgCols, 0).size());
  const double buttonsH = alert.NumberOfButtons() > 0 ? 50 : 0;
  // From the top: 14 points, the title, 6, the message, 12, then 50 for the buttons if there are
  // any; never taller than the window.
  const double boxH = std::min(winH, 14 + titleH + 6 + msgH + 12 + buttonsH);
  const double bx = (winW - boxW) / 2, by = std::max(0.0, (winH - boxH) / 2);
  const PixelRect box = ToPixels(bx, by, boxW, boxH);
  // The box: the bundle's alert picture, or a plain panel without it.
  if (Image* picture = PictureNamed("custom_alert_view_bkgrnd.png")) {
    DrawPicture(*picture, box, 1);
  } else {
    FillRect(box, Color::RGBA(0.08, 0.13, 0.23, 0.97), 1);
    StrokeRect(box, Color::White(1, 0.8), 1);
  }
  if (titleH > 0)
    DrawText(alert.Title(), 17, true, Color::WhiteColor(), ToPixels(bx + 10, by + 14, inner, titleH), static_cast<int>(TextAlignment::Center), 0, 1, false);
  if (msgH > 0)
    DrawText(alert.Message(), 14, false, Color::WhiteColor(), ToPixels(bx + 10, by + 20 + titleH, inner, msgH), static_cast<int>(TextAlignment::Center), 0, 1, false);
  const int n = alert.NumberOfButtons();
  if (n <= 0) return;
  // Two buttons in a box of 280 get (280 - 14) / 2 = 133 points each, of which 129 are drawn,
  // leaving 2 on either side.
  const double bw = (boxW - 14) / n;
  for (int i = 0; i < n; ++i) {
    const PixelRect b = ToPixels(bx + 7 + bw * i + 2, by + boxH - 50 + 2, bw - 4, 40);
    // The cancel button has its own face picture and a bold title.
    const bool cancel = i == alert.CancelButtonIndex();
    if (Image* face = PictureNamed(cancel ? "custom_alert_no_button.png" : "custom_alert_yes_button.png")) {
      DrawPicture(*face, b, 1);
    } else {
      FillRect(b, Color::White(1, 0.2), 1);
      StrokeRect(b, Color::White(1, 0.6), 1);
    }
    DrawText(alert.ButtonTitle(i), 16, cancel, Color::WhiteColor(), b, static_cast<int>(TextAlignment::Center), 1, 1);
    // One entry per button in the alert's order, so a position in this list is the alert's button
    // index.
    m_alertButtons.push_back(b);
  }
}

// Looks each name up once. A name without a picture is remembered as null, so the caller's plain
// drawing is chosen without another search. The cache owns what is returned and keeps it as long
// as the presenter lives.
Image* Presenter::PictureNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  auto it = m_impl->pictures.find(name);
  if (it == m_impl->pictures.end()) it = m_impl->pictures.emplace(name, Image::Named(name)).first;
  return it->second.Get();
}

// Lets the view draw into a recording context and replays the operations as rectangles and
// pictures. DrawRect runs in each pass, so up to twice for one Draw; what it records should depend
// on the view's state alone.
void Presenter::DrawRecorded(View& view, double x, double y, double alpha) {
  GraphicsContext context;
  view.DrawRect(context, view.Bounds());
  if (context.Operations().empty()) return;
  // The recorded numbers are in the view's own coordinates (its bounds' origin at its top left corner).
  const Point origin = view.Bounds().origin;
  // With a bounds origin of y = 40, a recorded y of 50 lands 10 points below the view's top.
  const double ox = x - origin.x, oy = y - origin.y;
  Color strokeColor = Color::Black(), fillColor = Color::Black();
  double left = 0, top = 0, right = 0, bottom = 0;
  bool havePath = false;
  for (const GraphicsContext::Operation& o : context.Operations()) {
    const std::vector<double>& v = o.numbers;
    switch (o.op) {
      case GraphicsContext::Op::SetStrokeColor: strokeColor = o.color; break;
      case GraphicsContext::Op::SetFillColor: fillColor = o.color; break;
      case GraphicsContext::Op::BeginPath: havePath = false; break;
      case GraphicsContext::Op::MoveTo:
      case GraphicsContext::Op::AddLineTo:
      case GraphicsContext::Op::AddArcToPoint:
        // A filled path is drawn as the rectangle round its points (the rounded boxes drawn this way).
        for (size_t i = 0; i + 1 < v.size() && i < 4; i += 2) {
          // The first point after BeginPath starts the box at that point; starting from zeros
          // would stretch it to the view's corner. At most two points are read from an operation,
          // so the numbers after the first four do not widen it.
          if (!havePath) left = right = v[i], top = bottom = v[i + 1];
          left = std::min(left, v[i]), right = std::max(right, v[i]);
          top = std::min(top, v[i + 1]), bottom = std::max(bottom, v[i + 1]);
          havePath = true;
        }
        break;
      case GraphicsContext::Op::FillPath:
        // Filling does not end the path: its box stays until the next BeginPath.
        if (havePath) FillRect(ToPixels(ox + left, oy + top, right - left, bottom - top), fillColor, alpha);
        break;
      case GraphicsContext::Op::FillRect:
        // An operation recorded with too few numbers is passed over.
        if (v.size() >= 4) FillRect(ToPixels(ox + v[0], oy + v[1], v[2], v[3]), fillColor, alpha);
        break;
      case GraphicsContext::Op::StrokeRect:
      case GraphicsContext::Op::StrokeRectWithWidth:
        if (v.size() >= 4) StrokeRect(ToPixels(ox + v[0], oy + v[1], v[2], v[3]), strokeColor, alpha);
        break;
      case GraphicsContext::Op::DrawImage:
        if (v.size() >= 4)
          if (Image* picture = PictureNamed(o.imageName)) DrawPicture(*picture, ToPixels(ox + v[0], oy + v[1], v[2], v[3]), alpha);
        break;
      default: break;
    }
  }
}

// Copies what the renderer's output holds, top row first and without padding, as bytes in the R,
// G, B, A order that WritePng takes. It draws nothing itself, so a frame must have been drawn
// before.
bool Presenter::ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) const {
  OutputSize(width, height);
  if (width <= 0 || height <= 0) return false;
  rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  return SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(), width * 4) == 0;
}

// Draws the same frame four times: without text, with all text black, all white, and as it is.
// Comparing the layers shows which pixels the glyphs touch; the list of texts says where each line
// was put. Neither the frame number nor the caches' ageing is moved on.
bool Presenter::DrawTextLayers(Window* window, TextLayers& layers) {
  if (!window) window = Window::KeyWindow();
  layers.texts.clear();
  int outW = 0, outH = 0;
  OutputSize(outW, outH);
  bool read = true;
  // The frame as it is comes last: the output is left holding it.
  for (auto [mode, pixels] : {std::pair{TextMode::Left, &layers.withoutText}, std::pair{TextMode::Black, &layers.textBlack},
                              std::pair{TextMode::White, &layers.textWhite}, std::pair{TextMode::AsIs, &layers.withText}}) {
    // Each pass draws for real, with no trace, since its pixels are read back.
    m_canvas->Begin(false);
    m_textMode = mode;
    // Recording in one pass only lists each line once.
    m_textRecord = mode == TextMode::AsIs ? &layers.texts : nullptr;
    DrawFrame(window, outW, outH);
    int w = 0, h = 0;
    // After a failed read the later ones are skipped but the drawing goes on, so the last pass
    // still leaves the true frame. A layer of another size than the first makes the result false,
    // as the layers could not be compared pixel by pixel.
    read = read && ReadPixels(*pixels, w, h) && (mode == TextMode::Left || (w == layers.width && h == layers.height));
    if (mode == TextMode::Left) layers.width = w, layers.height = h;
  }
  // Both are put back before anything else is drawn; otherwise later frames would go on recording
  // into the caller's layers.
  m_textMode = TextMode::AsIs;
  m_textRecord = nullptr;
  // What the output holds was not shown: the next Draw draws and shows it.
  Invalidate();
  return read;
}

// Saves the output as it stands, without drawing a new frame. The error text comes from SDL when
// reading fails and from WritePng when writing does.
bool Presenter::Screenshot(const std::string& path, std::string* error) const {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!ReadPixels(rgba, w, h)) {
    if (error) *error = std::string("cannot read the window's pixels: ") + SDL_GetError();
    return false;
  }
  return WritePng(path, rgba.data(), w, h, error);
}

}  // namespace PL::Sdl
