/*
 * Draws the page of a web view into a pixel rectangle of an SDL canvas. Draw keeps one laid-out
 * page per view, loads it again when the view's page serial or the layout scale changes, lays it
 * out again when the width changes, and then reports size, links and fragment position back to the
 * view. The painter turns page units into output pixels and takes text and image textures from the
 * drawer's caches. Layout and painting share one set of fonts and cut text at the same places.
 * Pages, fonts and textures carry the frame number of their last use, and EndFrame frees those
 * left unused too long.
 */
#include "platform/sdl/WebPageDrawer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace PL::Sdl {

namespace {

// Cached pages, fonts and textures not used for this many frames are freed.
constexpr uint64_t kPageCacheFrames = 120;
// The largest pixel size a page's font is opened at; larger text is drawn from it scaled.
constexpr int kMaxPagePixelSize = 512;
// Text is rendered in pieces of at most this many bytes, and only the pieces that show are rendered.
constexpr size_t kPieceBytes = 256;

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2. The clamp keeps huge
// coordinates within what the cast to int can hold.
int RoundToPixel(double v) { return static_cast<int>(std::clamp(std::floor(v + 0.5), -1e6, 1e6)); }

// The byte length of the longest prefix of text[at..] of at most n bytes that ends on a character boundary.
size_t PieceLength(const std::string& text, size_t at, size_t n) {
  // Needs at <= text.size(), as the subtraction is unsigned.
  if (text.size() - at <= n) return text.size() - at;
  // text[end] is the first byte after the piece. If it is a UTF-8 continuation byte the cut would
  // split a character, so the cut moves back: with n = 256 and a three-byte character at bytes 255
  // to 257, the piece ends after 255 bytes. It stops at one byte, so the callers' loops always
  // advance.
  size_t end = at + n;
  while (end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end - at;
}

}  // namespace

// ---- Fonts

class WebPageDrawer::Fonts final : public Html::FontSource {
 public:
  explicit Fonts(std::string directory) : m_dir(std::move(directory)) {}
  ~Fonts() override { Close(0, true); }

  // Page units -> pixels for measuring.
  void SetScale(double scale) { m_scale = scale > 0 && std::isfinite(scale) ? scale : 1; }
  // Static because the painter calls it with its own scale. Size 16 at scale 1.5 gives 24; size
  // 400 at scale 2 gives 800, capped to 512. Callers must correct for the rounding and the cap
  // with size / px.
  static int PixelSize(double size, double scale) {
    return std::clamp(static_cast<int>(std::lround(std::min(size * scale, 1e6))), 1, kMaxPagePixelSize);
  }

  // The face of font at a pixel size, opened once (null when no face opens).
  TTF_Font* At(const Html::FontSpec& font, int px, uint64_t frame) {
    const auto key = std::make_tuple(static_cast<int>(font.family), font.bold, font.italic, px);
    auto it = m_open.find(key);
    if (it == m_open.end()) {
      TTF_Font* f = TTF_OpenFont((m_dir + "/" + File(font.family, font.bold)).c_str(), px);
      // A missing face falls back to the monospaced one of the same weight. Italic has no file of
      // its own; SDL_ttf slants the upright face.
      if (!f) f = TTF_OpenFont((m_dir + "/" + File(Html::FontSpec::Family::Mono, font.bold)).c_str(), px);
      if (f && font.italic) TTF_SetFontStyle(f, TTF_STYLE_ITALIC);
      // A null font is stored as well, so a face that does not open is not looked for on disk at
      // each use.
      it = m_open.emplace(key, Open{f, frame}).first;
    }
    it->second.used = std::max(it->second.used, frame);
    return it->second.font;
  }

  Html::FontMetrics Metrics(const Html::FontSpec& font) override {
    Html::FontMetrics m;
    const int px = PixelSize(font.size, m_scale);
    // Size 16 at scale 1.5 is opened at 24 pixels, so k is 0.667 and an ascent of 22 pixels
    // becomes 14.67 page units, rounded up to 15.
    const double k = static_cast<double>(font.size) / px;  // pixels -> page units
    TTF_Font* f = At(font, px, m_frame);
    if (!f) {
      // Without a font the lines still get a height, split 80/20 around the baseline.
      m.ascent = static_cast<int>(std::lround(font.size * 0.8));
      m.descent = static_cast<int>(std::lround(font.size * 0.2));
      m.height = m.ascent + m.descent;
      m.xHeight = font.size / 2;
      return m;
    }
    // The 0.01 keeps a value a hair above a whole number, such as 15.004, from being rounded up to
    // 16.
    m.ascent = static_cast<int>(std::ceil(TTF_FontAscent(f) * k - 0.01));
    // SDL_ttf gives the descent as a negative number, hence the sign change.
    m.descent = static_cast<int>(std::ceil(-TTF_FontDescent(f) * k - 0.01));
    m.height = std::max(static_cast<int>(std::ceil(TTF_FontLineSkip(f) * k - 0.01)), m.ascent + m.descent);
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    m.xHeight = TTF_GlyphMetrics32(f, 'x', &minx, &maxx, &miny, &maxy, &advance) == 0 ? static_cast<int>(std::lround(maxy * k))
                                                                                          : font.size / 2;
    return m;
  }

  // Returns page units, rounded up so that the text fits its box: 301 pixels at size 16 opened at
  // 24 give 200.67, so 201. A piece that cannot be measured adds nothing, just as DrawText skips
  // it.
  int TextWidth(const Html::FontSpec& font, const std::string& text) override {
    const int px = PixelSize(font.size, m_scale);
    TTF_Font* f = At(font, px, m_frame);
    if (!f || text.empty()) return 0;
    // Measured in pieces, as it is drawn.
    double total = 0;
    for (size_t at = 0; at < text.size();) {
      const size_t n = PieceLength(text, at, kPieceBytes);
      int w = 0, h = 0;
      if (TTF_SizeUTF8(f, text.substr(at, n).c_str(), &w, &h) == 0) total += w;
      at += n;
    }
    return static_cast<int>(std::ceil(total * font.size / px - 0.01));
  }

  void SetFrame(uint64_t frame) { m_frame = frame; }
  void Close(uint64_t frame, bool all) {
    for (auto it = m_open.begin(); it != m_open.end();) {
      // Written as a sum because frame - used would wrap when used is the larger. A font last used
      // in frame 10 stays through frame 130 and is closed in 131.
      if (all || it->second.used + kPageCacheFrames < frame) {
        if (it->second.font) TTF_CloseFont(it->second.font);
        it = m_open.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  static const char* File(Html::FontSpec::Family family, bool bold) {
    switch (family) {
      case Html::FontSpec::Family::Serif: return bold ? "DejaVuSerif-Bold.ttf" : "DejaVuSerif.ttf";
      case Html::FontSpec::Family::Mono: return bold ? "DejaVuSansMono-Bold.ttf" : "DejaVuSansMono.ttf";
      case Html::FontSpec::Family::Sans: break;
    }
    return bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
  }
  struct Open {
    TTF_Font* font = nullptr;
    uint64_t used = 0;
  };
  std::string m_dir;
  // Shared by the pages of all views, so it has to be set before a page is loaded or laid out.
  double m_scale = 1;
  uint64_t m_frame = 0;
  std::map<std::tuple<int, bool, bool, int>, Open> m_open;
};

// ---- Painting

// Page units -> output pixels: x' = ox + x * kx (y likewise), clipped to a stack of pixel rectangles whose
// bottom is the view's visible part.
class WebPageDrawer::SdlPainter final : public Html::Painter {
 public:
  // Takes over the canvas's clip at once and does not put the old one back; Draw does that after
  // painting.
  SdlPainter(WebPageDrawer& d, double ox, double oy, double kx, double ky, double alpha, const PixelRect& clip)
      : m_d(d), m_ox(ox), m_oy(oy), m_kx(kx), m_ky(ky), m_alpha(alpha) {
    m_clips.push_back(clip);
    Apply();
  }

  // Rounds the edges, not the width, so touching rectangles stay touching: at scale 1.5 the spans
  // 0..1 and 1..2 become 0..2 and 2..3, without a gap or overlap.
  PixelRect ToPixels(const Rect& r) const {
    const int x0 = RoundToPixel(m_ox + r.X() * m_kx), y0 = RoundToPixel(m_oy + r.Y() * m_ky);
    const int x1 = RoundToPixel(m_ox + r.MaxX() * m_kx), y1 = RoundToPixel(m_oy + r.MaxY() * m_ky);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  }

  void FillRect(const Rect& r, Color c) override { Fill(ToPixels(r), c); }

  void DrawText(const Html::FontSpec& font, const std::string& text, double x, double baseline, double width, Color c) override {
    if (Empty() || text.empty() || c.alpha * m_alpha < 0.004) return;
    // The vertical scale picks the font size. Size 300 at m_ky = 2 wants 600 pixels but opens at
    // 512, so fy is 600 / 512 = 1.17 and the texture is stretched by that much.
    const int px = Fonts::PixelSize(font.size, m_ky);
    TTF_Font* f = m_d.m_fonts->At(font, px, m_d.m_frame);
    if (!f) return;
    // Pixels of the font as opened -> output pixels (1 unless the size was capped), and the horizontal
    // squash of a transform or transition.
    const double fy = font.size * m_ky / px, fx = fy * (m_kx / m_ky);
    const double left = m_ox + x * m_kx, base = m_oy + baseline * m_ky;
    const int top = RoundToPixel(base - TTF_FontAscent(f) * fy);
    const PixelRect& clip = m_clips.back();
    double at = left;
    for (size_t i = 0; i < text.size();) {
      const size_t n = PieceLength(text, i, kPieceBytes);
      const std::string piece = text.substr(i, n);
      // Advanced before measuring, so the continue below moves on to the next piece.
      i += n;
      int pw = 0, ph = 0;
      if (TTF_SizeUTF8(f, piece.c_str(), &pw, &ph) != 0) continue;
      const double w = pw * fx;
      // A piece left of the clip is not rendered, but its width still counts towards the position
      // of the next.
      if (at + w >= clip.x && at <= clip.x + clip.w) {
        int tw = 0, th = 0;
        if (SDL_Texture* t = m_d.TextTexture(font, px, piece, tw, th)) {
          const SDL_Rect d{RoundToPixel(at), top, std::max(1, RoundToPixel(at + tw * fx) - RoundToPixel(at)), std::max(1, RoundToPixel(th * fy))};
          // The cached texture is shared by every use of the same text and font, so colour and
          // opacity are set before each copy.
          m_d.m_canvas.ColourMod(t, ColourByte(c.red), ColourByte(c.green), ColourByte(c.blue));
          m_d.m_canvas.AlphaMod(t, ColourByte(c.alpha * m_alpha));
          m_d.m_canvas.Copy(t, nullptr, d);
        }
      }
      at += w;
      if (at > clip.x + clip.w) break;
    }
    if (font.underline || font.lineThrough || font.overline) {
      const int thick = std::max(1, RoundToPixel(px * fy / 14.0));
      const int x0 = RoundToPixel(left), w = std::max(1, RoundToPixel(left + width * m_kx) - x0);
      if (font.underline) Fill({x0, RoundToPixel(base) + thick, w, thick}, c);
      if (font.lineThrough) Fill({x0, RoundToPixel(base - font.size * 0.3 * m_ky), w, thick}, c);
      if (font.overline) Fill({x0, top, w, thick}, c);
    }
  }

  void DrawImage(const Html::PageImage& image, const Rect& r) override {
    if (Empty()) return;
    const PixelRect p = ToPixels(r);
    PixelRect shown;
    // The intersection only decides whether anything shows; the whole image is copied and the
    // canvas's clip trims it.
    if (!p.Intersect(m_clips.back(), shown)) return;
    if (SDL_Texture* t = m_d.ImageTexture(image)) {
      const SDL_Rect d{p.x, p.y, p.w, p.h};
      m_d.m_canvas.AlphaMod(t, ColourByte(m_alpha));
      m_d.m_canvas.Copy(t, nullptr, d);
    }
  }

  void DrawBullet(const Rect& r, Color c, Bullet shape) override {
    const PixelRect p = ToPixels(r);
    // Below 3 pixels a round shape cannot be told from a square.
    if (shape == Bullet::Square || p.w < 3 || p.h < 3) {
      Fill(p, c);
      return;
    }
    // A disc (or a ring) drawn row by row.
    const double radius = std::min(p.w, p.h) / 2.0, cx = p.x + p.w / 2.0, cy = p.y + p.h / 2.0;
    // The ring is a third of the radius thick, at least one pixel: radius 6 leaves a hole of
    // radius 4. A disc has no hole.
    const double inner = shape == Bullet::Circle ? std::max(0.0, radius - std::max(1.0, radius / 3)) : 0;
    for (int y = static_cast<int>(cy - radius); y < cy + radius; ++y) {
      const double dy = y + 0.5 - cy;
      if (std::abs(dy) > radius) continue;
      // Half the width of the circle at this row's centre, by Pythagoras: radius 5 at distance 3
      // gives 4. Rows that cross the hole are filled as two runs, the others as one.
      const double outer = std::sqrt(radius * radius - dy * dy);
      const double hole = std::abs(dy) < inner ? std::sqrt(inner * inner - dy * dy) : 0;
      if (hole <= 0) {
        Fill({RoundToPixel(cx - outer), y, std::max(1, RoundToPixel(cx + outer) - RoundToPixel(cx - outer)), 1}, c);
      } else {
        Fill({RoundToPixel(cx - outer), y, std::max(1, RoundToPixel(cx - hole) - RoundToPixel(cx - outer)), 1}, c);
        Fill({RoundToPixel(cx + hole), y, std::max(1, RoundToPixel(cx + outer) - RoundToPixel(cx + hole)), 1}, c);
      }
    }
  }

  void PushClip(const Rect& r) override {
    PixelRect both;
    m_clips.back().Intersect(ToPixels(r), both);
    m_clips.push_back(both);
    Apply();
  }
  void PopClip() override {
    // The bottom rectangle stays, so m_clips.back() is valid even after an extra PopClip.
    if (m_clips.size() > 1) m_clips.pop_back();
    Apply();
  }

 private:
  bool Empty() const { return m_clips.back().w <= 0 || m_clips.back().h <= 0; }
  void Apply() {
    const PixelRect& c = m_clips.back();
    // The canvas gets at least one pixel even for an empty clip, so the drawing methods must test
    // Empty() themselves.
    const SDL_Rect r{c.x, c.y, std::max(1, c.w), std::max(1, c.h)};
    m_d.m_canvas.Clip(&r);
  }
  void Fill(const PixelRect& p, Color c) {
    const double a = c.alpha * m_alpha;
    if (Empty() || a < 0.004 || p.w <= 0 || p.h <= 0) return;
    m_d.m_canvas.Fill({p.x, p.y, p.w, p.h}, ColourByte(c.red), ColourByte(c.green), ColourByte(c.blue), ColourByte(a));
  }

  WebPageDrawer& m_d;
  double m_ox, m_oy, m_kx, m_ky, m_alpha;
  std::vector<PixelRect> m_clips;
};

// ---- The drawer

struct WebPageDrawer::Entry {
  explicit Entry(Html::FontSource& fonts) : page(fonts) {}
  Html::HtmlPage page;
  uint64_t serial = 0;  // the web view's page it holds
  double scale = 0;     // the scale its text was measured at
  // Draw's width is at least 1, so -1 matches none and forces a layout.
  int width = -1;       // the width it was laid out for
  double zoom = 1;
  uint64_t used = 0;
};

WebPageDrawer::WebPageDrawer(Canvas& canvas, std::string fontDirectory)
    : m_canvas(canvas), m_renderer(canvas.Renderer()), m_fonts(std::make_unique<Fonts>(std::move(fontDirectory))) {}

// Frees textures and fonts, so the renderer and SDL_ttf must still be running.
WebPageDrawer::~WebPageDrawer() {
  m_pages.clear();  // before the fonts they measure with
  EndFrame(0, true);
}

void WebPageDrawer::Draw(WebView& view, const PixelRect& r, double scaleX, double scaleY, double layoutScale, double alpha,
                         uint64_t frame) {
  m_frame = frame;
  m_fonts->SetFrame(frame);
  // Written as !(scale > 0) so that NaN is turned away too.
  if (view.PageSerial() == 0 || r.w <= 0 || r.h <= 0 || !(scaleX > 0) || !(scaleY > 0)) return;
  std::unique_ptr<Entry>& slot = m_pages[&view];
  if (!slot) slot = std::make_unique<Entry>(*m_fonts);
  Entry& e = *slot;
  e.used = frame;
  const int width = std::max(1, static_cast<int>(std::floor(view.Bounds().Width())));
  bool laidOut = false;
  m_fonts->SetScale(layoutScale);
  // Text widths depend on the scale they were measured at, so a new scale reloads the page even if
  // its content is the same.
  if (e.serial != view.PageSerial() || e.scale != layoutScale) {
    e.page.Load(view.PageBytes(), view.URL());
    e.serial = view.PageSerial();
    e.scale = layoutScale;
    e.width = -1;
  }
  if (e.width != width) {
    const Size size = e.page.Layout(width);
    e.width = width;
    // Content 640 wide in a view 320 wide gets zoom 0.5. Pages that fit are never enlarged.
    e.zoom = view.ScalesPageToFit() && size.width > width ? width / size.width : 1;
    laidOut = true;
  }
  if (laidOut) {
    std::vector<WebView::LinkArea> links;
    for (const Html::HtmlPage::Link& l : e.page.Links())
      links.push_back({Rect(l.frame.X() * e.zoom, l.frame.Y() * e.zoom, l.frame.Width() * e.zoom, l.frame.Height() * e.zoom), l.href});
    // -1 tells the view that there is no fragment, or that the page has no such anchor.
    double fragmentTop = -1;
    if (const size_t hash = view.URL().find('#'); hash != std::string::npos) {
      const double top = e.page.AnchorTop(view.URL().substr(hash + 1));
      if (top >= 0) fragmentTop = top * e.zoom;
    }
    const Size size = e.page.ContentSize();
    // A shrunk page is exactly as wide as its view.
    view.SetPageLayout({e.zoom < 1 ? width : size.width, size.height * e.zoom}, std::move(links), fragmentTop);
  }

  // The part of the view that shows: its rectangle within the clip the presenter set.
  PixelRect shown = r;
  const std::optional<SDL_Rect> saved = m_canvas.CurrentClip();
  // The clip has not been changed yet, so this return has nothing to restore. Layout is already
  // done, so a view outside the clip still learns its page size.
  if (saved && !r.Intersect({saved->x, saved->y, saved->w, saved->h}, shown)) return;
  const Point offset = view.GetScrollView() ? view.GetScrollView()->ContentOffset() : Point{};
  const double kx = scaleX * e.zoom, ky = scaleY * e.zoom;
  {
    // The scroll offset is in view units, after the zoom, so it is multiplied by scaleX and not by
    // kx.
    SdlPainter painter(*this, r.x - offset.x * scaleX, r.y - offset.y * scaleY, kx, ky, alpha, shown);
    // The page's canvas.
    m_canvas.Fill({shown.x, shown.y, shown.w, shown.h}, 255, 255, 255, ColourByte(alpha));
    // The painter's mapping reversed, giving page units. With the view at 0, scale 2, zoom 0.5 and
    // a scroll offset of 100, ky is 1 and the top is (0 + 200) / 1 = 200.
    const Rect visible((shown.x - (r.x - offset.x * scaleX)) / kx, (shown.y - (r.y - offset.y * scaleY)) / ky, shown.w / kx, shown.h / ky);
    e.page.Paint(painter, visible);
  }
  m_canvas.Clip(saved ? &*saved : nullptr);
}

// Null until the view's current page has been drawn, so a caller never gets the page that was
// there before. The cache owns the page; the pointer ends when EndFrame drops the entry.
Html::HtmlPage* WebPageDrawer::PageOf(const WebView& view) {
  auto it = m_pages.find(&view);
  return it != m_pages.end() && it->second->serial == view.PageSerial() ? &it->second->page : nullptr;
}

double WebPageDrawer::ZoomOf(const WebView& view) const {
  auto it = m_pages.find(&view);
  return it != m_pages.end() && it->second->serial == view.PageSerial() ? it->second->zoom : 1;
}

SDL_Texture* WebPageDrawer::TextTexture(const Html::FontSpec& font, int px, const std::string& text, int& w, int& h) {
  // The separator keeps the pixel size apart from text that starts with digits. Family 1, bold,
  // upright at 24 pixels begins with "1bn24".
  std::string key = std::to_string(static_cast<int>(font.family)) + (font.bold ? "b" : "r") + (font.italic ? "i" : "n") +
                    std::to_string(px) + '\x1f' + text;
  Cached& c = m_text[key];
  c.used = m_frame;
  // A failed attempt leaves the texture null, so the next use tries again.
  if (!c.texture) {
    TTF_Font* f = m_fonts->At(font, px, m_frame);
    if (!f) return nullptr;
    // Rendered in white so that the colour set at drawing time tints it, and one texture serves
    // all colours.
    SDL_Surface* s = TTF_RenderUTF8_Blended(f, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!s) return nullptr;
    c.texture = SDL_CreateTextureFromSurface(m_renderer, s);
    m_canvas.TextureFilled();
    c.width = s->w;
    c.height = s->h;
    SDL_FreeSurface(s);
    if (c.texture) SDL_SetTextureBlendMode(c.texture, SDL_BLENDMODE_BLEND);
  }
  w = c.width;
  h = c.height;
  return c.texture;
}

SDL_Texture* WebPageDrawer::ImageTexture(const Html::PageImage& image) {
  Cached& c = m_images[image.file];
  c.used = m_frame;
  // The pixels must be exactly four bytes each, 20000 for an image of 100 by 50; otherwise
  // SDL_UpdateTexture would read past them. The size_t cast keeps the product from overflowing 32
  // bits.
  if (!c.texture && image.width > 0 && image.height > 0 &&
      image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4) {
    c.texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, static_cast<int>(image.width),
                                  static_cast<int>(image.height));
    if (c.texture) {
      SDL_UpdateTexture(c.texture, nullptr, image.rgba.data(), static_cast<int>(image.width * 4));
      m_canvas.TextureFilled();
      SDL_SetTextureBlendMode(c.texture, SDL_BLENDMODE_BLEND);
      c.width = static_cast<int>(image.width);
      c.height = static_cast<int>(image.height);
    }
  }
  return c.texture;
}

// Meant for after the frame's drawing, with the same rising frame number Draw was given; all
// ignores age and empties every cache.
void WebPageDrawer::EndFrame(uint64_t frame, bool all) {
  for (auto it = m_pages.begin(); it != m_pages.end();)
    it = all || it->second->used + kPageCacheFrames < frame ? m_pages.erase(it) : std::next(it);
  for (auto* cache : {&m_text, &m_images})
    for (auto it = cache->begin(); it != cache->end();) {
      if (all || it->second.used + kPageCacheFrames < frame) {
        if (it->second.texture) SDL_DestroyTexture(it->second.texture);
        it = cache->erase(it);
      } else {
        ++it;
      }
    }
  m_fonts->Close(frame, all);
}

}  // namespace PL::Sdl
