/*
 * Finds pictures by name in the main bundle, reads their size from the start of the file without
 * decoding pixels, and works out where a view draws them. A name goes through the name hook and
 * the bundle's name check, then is tried as a bitmap (the @2x file first on a dense screen) and
 * last as an SVG drawing. The sizes read from PNG headers and root svg tags are what
 * ContentModeRect later fits into a view's bounds. The hook and the list of missing names are
 * shared by the whole process under one lock, which is released before a hook runs.
 */
#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/ui/Bundle.h"
#include "platform/ui/Settings.h"

namespace PL {

namespace {
std::mutex gHookLock;
// Built on first use, so it is ready even during static initialization. Hold gHookLock while using
// the reference.
Image::NameHook& Hook() {
  static Image::NameHook hook;
  return hook;
}
// Names not found, guarded by gHookLock.
std::vector<std::string>& Missing() {
  static std::vector<std::string> names;
  return names;
}

// The bundle folder's subfolder of drawings.
constexpr const char* kDrawingFolder = "images";
// The start of a drawing read for its size: the root element lies well within it.
constexpr size_t kSvgHead = 4096;
constexpr double kMaxSvgSide = 100000;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A number that fills the text, with an optional "px" after it.
bool ParseLength(std::string_view text, double* out) {
  std::string t(text);
  while (!t.empty() && IsSpace(t.back())) t.pop_back();
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, "px") == 0) t.resize(t.size() - 2);
  if (t.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // Text left after the number fails the parse: "120px" gives 120, but "100%" fails, and the
  // caller can then fall back on the viewBox.
  if (end != t.c_str() + t.size()) return false;
  *out = v;
  return true;
}

// The value of attribute `name` inside one tag's text (quotes ' or "), or nothing.
bool Attribute(std::string_view tag, std::string_view name, std::string_view* value) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    // The name must follow white space, or "width" would match inside "stroke-width".
    if (at == 0 || !IsSpace(tag[at - 1])) continue;
    size_t i = at + name.size();
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const char quote = tag[i++];
    const size_t end = tag.find(quote, i);
    if (end == std::string_view::npos) return false;
    *value = tag.substr(i, end - i);
    return true;
  }
  return false;
}

// The isfinite test matters because strtod also accepts "inf" and "nan" as numbers.
bool Usable(double v) { return std::isfinite(v) && v > 0 && v <= kMaxSvgSide; }

// Whether a file exists and can be read.
bool Readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The casts come before the shifts because a high first byte shifted as an int would overflow.
// Bytes 00 00 01 2C give 300.
uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Width and height of a picture file, from its first bytes.
bool FileSize(const std::string& path, uint32_t* w, uint32_t* h) {
  uint8_t head[32];
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return ReadPngSize(head, n, w, h);
}

// Width and height of a drawing file, from its start.
bool DrawingSize(const std::string& path, double* w, double* h, double* caps) {
  // A root tag that does not close within these bytes gives no size. In a shorter file only the n
  // bytes read are searched.
  std::vector<char> head(kSvgHead);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const size_t n = std::fread(head.data(), 1, head.size(), f);
  std::fclose(f);
  return ReadSvgSize(head.data(), n, w, h, caps);
}
}  // namespace

bool ReadSvgSize(const char* text, size_t n, double* width, double* height, double* caps) {
  if (!text) return false;
  const std::string_view all(text, n);
  // The first <svg element outside comments.
  size_t start = std::string_view::npos;
  for (size_t at = 0; at < all.size();) {
    const size_t element = all.find("<svg", at), comment = all.find("<!--", at);
    if (element == std::string_view::npos) break;
    // Without a further comment, find gives npos, the largest value, and this test fails. A
    // comment that opens first is skipped whole, with any <svg inside it.
    if (comment < element) {
      const size_t close = all.find("-->", comment + 4);
      if (close == std::string_view::npos) break;
      at = close + 3;
      continue;
    }
    if (element + 4 < all.size() && (IsSpace(all[element + 4]) || all[element + 4] == '>')) {
      start = element + 4;
      break;
    }
    at = element + 1;
  }
  if (start == std::string_view::npos) return false;
  const size_t end = all.find('>', start);
  if (end == std::string_view::npos) return false;
  const std::string_view tag = all.substr(start - 1, end - start + 1);  // from the space before the attributes
  double w = 0, h = 0;
  std::string_view value;
  const bool haveW = Attribute(tag, "width", &value) && ParseLength(value, &w);
  const bool haveH = Attribute(tag, "height", &value) && ParseLength(value, &h);
  // Also runs when just one side is missing or unreadable. With width="100%" height="40"
  // viewBox="0 0 200 80" the height stays 40 and the width becomes 200.
  if (!(haveW && haveH) && Attribute(tag, "viewBox", &value)) {
    // "min-x min-y width height", separated by spaces or commas.
    std::string box(value);
    std::replace(box.begin(), box.end(), ',', ' ');
    double v[4] = {0, 0, 0, 0};
    const char* p = box.c_str();
    int got = 0;
    for (; got < 4; ++got) {
      char* next = nullptr;
      v[got] = std::strtod(p, &next);
      // strtod leaves next at p when it finds no number, so a short or broken list ends with got
      // below 4.
      if (next == p) break;
      p = next;
    }
    if (got == 4) {
      if (!haveW) w = v[2];
      if (!haveH) h = v[3];
    } else if (!(haveW && haveH)) {
      return false;
    }
  } else if (!(haveW && haveH)) {
    return false;
  }
  if (!Usable(w) || !Usable(h)) return false;
  if (width) *width = w;
  if (height) *height = h;
  // A bad border does not fail the read, it counts as 0. For a 40 x 20 drawing the limit is 10:
  // "10" is kept, "11" gives 0.
  if (caps) {
    double c = 0;
    *caps = Attribute(tag, "data-caps", &value) && ParseLength(value, &c) && c >= 0 && c <= std::min(w, h) / 2 ? c : 0;
  }
  return true;
}

bool ReadPngSize(const uint8_t* bytes, size_t n, uint32_t* width, uint32_t* height) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Signature (8), chunk length (4) = 13, type "IHDR" (4), width (4), height (4).
  if (!bytes || n < 24 || std::memcmp(bytes, kSignature, 8) != 0) return false;
  // The first chunk must be a 13-byte IHDR; only then do offsets 16 and 20 hold the two sides.
  if (BigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
  const uint32_t w = BigEndian32(bytes + 16), h = BigEndian32(bytes + 20);
  // The format allows 1 .. 2^31 - 1.
  if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

void Image::SetNameHook(NameHook hook) {
  std::lock_guard<std::mutex> g(gHookLock);
  Hook() = std::move(hook);
}

std::vector<std::string> Image::MissingNames() {
  std::lock_guard<std::mutex> g(gHookLock);
  return Missing();
}

void Image::ClearMissingNames() {
  std::lock_guard<std::mutex> g(gHookLock);
  Missing().clear();
}

// The test is case-sensitive. Pictures from Create() have no path, so they count as bitmaps;
// ScaledTo() keeps the path and with it the answer.
bool Image::IsVector() const { return EndsWith(m_path, ".svg"); }

// Find() does not hand back the rewritten name, so on a miss the hook runs a second time to get it
// for the report. A hook should give the same result for the same name.
Ref<Image> Image::Named(const std::string& asked) {
  if (Ref<Image> found = Find(asked)) return found;
  NameHook hook;
  {
    std::lock_guard<std::mutex> g(gHookLock);
    // Copied so that the hook runs unlocked: a hook that called MissingNames() would otherwise
    // deadlock on this non-recursive mutex.
    hook = Hook();
  }
  const std::string name = hook ? hook(asked) : asked;
  bool first = false;
  {
    std::lock_guard<std::mutex> g(gHookLock);
    auto& missing = Missing();
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) {
      missing.push_back(name);
      // Decided under the lock, so when two threads miss the same name at once, just one prints
      // it.
      first = true;
    }
  }
  if (first) std::fprintf(stderr, "picture missing from the bundle: \"%s\"\n", name.c_str());
  return {};
}

Ref<Image> Image::Find(const std::string& asked) {
  NameHook hook;
  {
    std::lock_guard<std::mutex> g(gHookLock);
    hook = Hook();
  }
  const std::string name = hook ? hook(asked) : asked;
  // Checked after the hook, since the rewritten name is the one that becomes part of a path.
  if (!Bundle::IsSafeName(name)) return {};
  std::string base = name, ext = "png";
  const size_t dot = name.rfind('.');
  // Splits at the last dot: "a.b.jpg" gives "a.b" and "jpg". A dot in first place does not start
  // an extension.
  if (dot != std::string::npos && dot > 0) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  Bundle& bundle = Bundle::Main();
  const double screenScale = Settings::Current().screenScale;
  std::string path;
  double scale = 1;
  if (screenScale >= 2 && base.find("@2x") == std::string::npos) {
    path = bundle.Path(base + "@2x", ext);
    if (!path.empty()) scale = 2;
  }
  if (path.empty()) {
    path = bundle.Path(base, ext);
    if (base.size() > 3 && base.compare(base.size() - 3, 3, "@2x") == 0) scale = 2;
  }
  if (path.empty()) {
    // Our own drawing of the picture.
    const std::string drawing = bundle.PathForFile(kDrawingFolder);
    // The extension asked for plays no part here: "button.png" and "button.jpg" both fall back on
    // images/button.svg.
    const std::string file = drawing.empty() ? std::string() : drawing + "/" + base + ".svg";
    double dw = 0, dh = 0, caps = 0;
    if (!file.empty() && Readable(file)) {
      // A drawing whose size cannot be read is still returned, at 0 x 0, and ContentModeRect then
      // lets it fill the bounds.
      if (!DrawingSize(file, &dw, &dh, &caps)) dw = dh = caps = 0;
      Ref<Image> drawing = Make<Image>(name, file, Size{dw, dh}, 1.0, std::vector<uint8_t>{});
      drawing->m_caps = caps;
      return drawing;
    }
  }
  if (path.empty()) return {};
  uint32_t w = 0, h = 0;
  Size size;
  if (FileSize(path, &w, &h)) size = {w / scale, h / scale};
  return Make<Image>(name, path, size, scale, std::vector<uint8_t>{});
}

Ref<Image> Image::Create(Size size, double scale, std::vector<uint8_t> rgba, std::string name) {
  // The negated comparisons refuse NaN as well as values out of range.
  if (!(scale > 0) || !(size.width >= 0) || !(size.height >= 0)) return {};
  const double pw = std::round(size.width * scale), ph = std::round(size.height * scale);
  // Sides are rounded to whole pixels first: 10.5 x 4 points at scale 2 is 21 x 8 pixels, so 672
  // bytes are expected.
  if (!rgba.empty() && (pw * ph * 4 != static_cast<double>(rgba.size()))) return {};
  return Make<Image>(std::move(name), std::string{}, size, scale, std::move(rgba));
}

Ref<Image> Image::ScaledTo(Size size) const {
  if (!(size.width >= 0) || !(size.height >= 0)) return {};
  std::vector<uint8_t> out;
  if (!m_rgba.empty()) {
    const size_t sw = static_cast<size_t>(std::round(m_size.width * m_scale));
    const size_t sh = static_cast<size_t>(std::round(m_size.height * m_scale));
    const size_t dw = static_cast<size_t>(std::round(size.width * m_scale));
    const size_t dh = static_cast<size_t>(std::round(size.height * m_scale));
    if (sw > 0 && sh > 0 && dw > 0 && dh > 0) {
      out.resize(dw * dh * 4);
      for (size_t y = 0; y < dh; ++y)
        for (size_t x = 0; x < dw; ++x) {
          // Whole-number division picks the source pixel. Going from 4 columns to 2 reads columns
          // 0 and 2; going from 2 to 4 reads 0, 0, 1, 1.
          const size_t sx = std::min(sw - 1, x * sw / dw), sy = std::min(sh - 1, y * sh / dh);
          std::memcpy(&out[(y * dw + x) * 4], &m_rgba[(sy * sw + sx) * 4], 4);
        }
    }
    if (out.size() != static_cast<size_t>(std::round(size.width * m_scale) * std::round(size.height * m_scale) * 4)) out.clear();
  }
  Ref<Image> scaled = Make<Image>(m_name, m_path, size, m_scale, std::move(out));
  // The constructor takes no border, so it is copied here. It keeps its width in points at the new
  // size.
  scaled->m_caps = m_caps;
  return scaled;
}

// ---- ImageView

ImageView::ImageView(Rect frame) : View(frame) { SetUserInteractionEnabled(false); }

// A delegating constructor cannot also initialize members, so the image is set in the body. A null
// image gives a zero-size frame.
ImageView::ImageView(const Ref<Image>& image) : ImageView(Rect(Point{}, image ? image->GetSize() : Size{})) {
  m_image = image;
}

void ImageView::SetImage(const Ref<Image>& image) {
  m_image = image;
  SetNeedsDisplay();
}

std::string ImageView::ImageName() const {
  // While highlighted without a highlighted picture, the normal one is shown. ImageRect() chooses
  // the same way, and the two must stay in step.
  const Image* shown = m_highlighted && m_highlightedImage ? m_highlightedImage.Get() : m_image.Get();
  return shown ? shown->Name() : std::string();
}

void ImageView::SetContentMode(ContentMode mode) {
  if (mode == m_contentMode) return;
  m_contentMode = mode;
  SetNeedsDisplay();
}

Rect ImageView::ImageRect() const {
  const Image* shown = m_highlighted && m_highlightedImage ? m_highlightedImage.Get() : m_image.Get();
  if (!shown) return Rect();
  return ContentModeRect(m_contentMode, shown->GetSize(), Bounds());
}

Rect ContentModeRect(ContentMode mode, Size picture, Rect bounds) {
  const double pw = picture.width, ph = picture.height, bw = bounds.Width(), bh = bounds.Height();
  const bool sized = std::isfinite(pw) && std::isfinite(ph) && pw > 0 && ph > 0;
  if (mode == ContentMode::ScaleToFill || !sized || !(bw > 0) || !(bh > 0)) return bounds;
  double w = pw, h = ph;
  if (mode == ContentMode::ScaleAspectFit || mode == ContentMode::ScaleAspectFill) {
    // A 100 x 50 picture in 200 x 200 bounds has sx = 2 and sy = 4. Fit takes 2: 200 x 100, moved
    // down by 50. Fill takes 4: 400 x 200, moved left by 100.
    const double sx = bw / pw, sy = bh / ph;
    const double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
    // The side that meets the bounds takes their exact size (no rounding gap along it).
    w = s == sx ? bw : pw * s;
    h = s == sy ? bh : ph * s;
  }
  return Rect(bounds.X() + (bw - w) / 2, bounds.Y() + (bh - h) / 2, w, h);
}

// ---- ActivityIndicatorView

ActivityIndicatorView::ActivityIndicatorView(Style style) : m_style(style) {
  const double side = style == Style::WhiteLarge ? 37 : 20;
  SetFrame(Rect(0, 0, side, side));
  // The indicator starts stopped and hides when stopped by default, so it has to start hidden.
  SetHidden(true);
}

void ActivityIndicatorView::StartAnimating() {
  m_animating = true;
  SetHidden(false);
}

void ActivityIndicatorView::StopAnimating() {
  m_animating = false;
  if (m_hidesWhenStopped) SetHidden(true);
}

// Takes effect at once: a stopped indicator appears or disappears with h, while a running one is
// shown either way.
void ActivityIndicatorView::SetHidesWhenStopped(bool h) {
  m_hidesWhenStopped = h;
  SetHidden(h && !m_animating);
}

}  // namespace PL
