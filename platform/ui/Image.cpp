#include "platform/ui/Image.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/ui/Bundle.h"
#include "platform/ui/Settings.h"

namespace PL {

namespace {
std::mutex gHookLock;
Image::NameHook& Hook() {
  static Image::NameHook hook;
  return hook;
}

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
}  // namespace

bool ReadPngSize(const uint8_t* bytes, size_t n, uint32_t* width, uint32_t* height) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Signature (8), chunk length (4) = 13, type "IHDR" (4), width (4), height (4).
  if (!bytes || n < 24 || std::memcmp(bytes, kSignature, 8) != 0) return false;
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

Ref<Image> Image::Named(const std::string& asked) {
  NameHook hook;
  {
    std::lock_guard<std::mutex> g(gHookLock);
    hook = Hook();
  }
  const std::string name = hook ? hook(asked) : asked;
  if (!Bundle::IsSafeName(name)) return {};
  std::string base = name, ext = "png";
  const size_t dot = name.rfind('.');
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
  if (path.empty()) return {};
  uint32_t w = 0, h = 0;
  Size size;
  if (FileSize(path, &w, &h)) size = {w / scale, h / scale};
  return Make<Image>(name, path, size, scale, std::vector<uint8_t>{});
}

Ref<Image> Image::Create(Size size, double scale, std::vector<uint8_t> rgba, std::string name) {
  if (!(scale > 0) || !(size.width >= 0) || !(size.height >= 0)) return {};
  const double pw = std::round(size.width * scale), ph = std::round(size.height * scale);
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
          const size_t sx = std::min(sw - 1, x * sw / dw), sy = std::min(sh - 1, y * sh / dh);
          std::memcpy(&out[(y * dw + x) * 4], &m_rgba[(sy * sw + sx) * 4], 4);
        }
    }
    if (out.size() != static_cast<size_t>(std::round(size.width * m_scale) * std::round(size.height * m_scale) * 4)) out.clear();
  }
  return Make<Image>(m_name, m_path, size, m_scale, std::move(out));
}

// ---- ImageView

ImageView::ImageView(Rect frame) : View(frame) { SetUserInteractionEnabled(false); }

ImageView::ImageView(const Ref<Image>& image) : ImageView(Rect(Point{}, image ? image->GetSize() : Size{})) {
  m_image = image;
}

void ImageView::SetImage(const Ref<Image>& image) {
  m_image = image;
  SetNeedsDisplay();
}

std::string ImageView::ImageName() const {
  const Image* shown = m_highlighted && m_highlightedImage ? m_highlightedImage.Get() : m_image.Get();
  return shown ? shown->Name() : std::string();
}

// ---- ActivityIndicatorView

ActivityIndicatorView::ActivityIndicatorView(Style style) : m_style(style) {
  const double side = style == Style::WhiteLarge ? 37 : 20;
  SetFrame(Rect(0, 0, side, side));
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

void ActivityIndicatorView::SetHidesWhenStopped(bool h) {
  m_hidesWhenStopped = h;
  SetHidden(h && !m_animating);
}

}  // namespace PL
