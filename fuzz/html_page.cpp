// A web view's page as the help page gets it from the network (and the terms page from the bundle): laid
// out with our document container, at two widths, its links, places and text read, and painted. The first
// byte picks the view's width and whether the page is a bundle file (which may use the bundle's style
// sheet and picture) or a network page; the rest is the page. Nothing may crash or hang; the layout's
// answers stay sane: a page at least as wide as its view, links with boxes, clips that balance.
#include <cmath>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/html/HtmlPage.h"
#include "platform/ui/Settings.h"

namespace {

// A 20 x 30 PNG picture of one colour.
const unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x14,
    0x00, 0x00, 0x00, 0x1e, 0x08, 0x06, 0x00, 0x00, 0x00, 0x2c, 0x12, 0x3e, 0x6b, 0x00, 0x00, 0x00, 0x24, 0x49, 0x44, 0x41,
    0x54, 0x78, 0xda, 0xed, 0xcc, 0xa1, 0x01, 0x00, 0x00, 0x08, 0xc0, 0xa0, 0xfd, 0xff, 0xb4, 0x5e, 0x60, 0x33, 0x12, 0xa8,
    0x34, 0x35, 0x9f, 0x12, 0x0a, 0x85, 0x42, 0xa1, 0x50, 0x28, 0x14, 0xde, 0x16, 0x66, 0xa4, 0xab, 0x8d, 0xbc, 0x13, 0xc7,
    0x91, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

bool Finite(const PL::Rect& r) {
  return std::isfinite(r.X()) && std::isfinite(r.Y()) && std::isfinite(r.Width()) && std::isfinite(r.Height());
}

// Checks what it is asked to paint.
class CheckingPainter final : public PL::Html::Painter {
 public:
  void FillRect(const PL::Rect& r, PL::Color) override { FUZZ_CHECK(Finite(r)); }
  void DrawText(const PL::Html::FontSpec& font, const std::string& text, double x, double baseline, double width, PL::Color) override {
    FUZZ_CHECK(!text.empty() && font.size >= 1 && font.size <= 256);
    FUZZ_CHECK(std::isfinite(x) && std::isfinite(baseline) && std::isfinite(width) && width >= 0);
  }
  void DrawImage(const PL::Html::PageImage& image, const PL::Rect& r) override {
    FUZZ_CHECK(Finite(r));
    FUZZ_CHECK(image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4);
  }
  void DrawBullet(const PL::Rect& r, PL::Color, Bullet) override { FUZZ_CHECK(Finite(r)); }
  void PushClip(const PL::Rect& r) override {
    FUZZ_CHECK(Finite(r));
    ++depth;
  }
  void PopClip() override {
    --depth;
    FUZZ_CHECK(depth >= 0);
  }
  int depth = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static const std::string bundle = [] {
    const std::string dir = SE_Fuzz::WorkDir();
    PL::Settings::Update([&](PL::Settings& s) { s.resourceDirectory = dir; });
    const std::string css = "p { color: #336699; border: 1px solid red } img { width: 10px }";
    FUZZ_CHECK(SE_Fuzz::WriteFile(dir + "/p.png", kPicture, sizeof kPicture));
    FUZZ_CHECK(SE_Fuzz::WriteFile(dir + "/s.css", css.data(), css.size()));
    return dir;
  }();
  const int width = 1 + (data[0] & 0x7f) * 8;
  const std::string url = (data[0] & 0x80) ? "http://127.0.0.1:9/help/en#top" : "file://" + bundle + "/page.htm#top";
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  PL::Html::FixedFontSource fonts;
  PL::Html::HtmlPage page(fonts);
  page.Load(bytes, url);
  for (const int w : {width, width / 2 + 1}) {
    const PL::Size s = page.Layout(w);
    FUZZ_CHECK(std::isfinite(s.width) && std::isfinite(s.height));
    FUZZ_CHECK(s.width >= w && s.height >= 0);
    for (const PL::Html::HtmlPage::Link& l : page.Links()) FUZZ_CHECK(Finite(l.frame) && !l.frame.IsEmpty());
    (void)page.AnchorTop("top");
    CheckingPainter painter;
    page.Paint(painter, PL::Rect(0, s.height / 3, w, s.height / 3 + 1));
    FUZZ_CHECK(painter.depth == 0);
  }
  for (const PL::Html::HtmlPage::TextRun& r : page.TextRuns()) FUZZ_CHECK(!r.text.empty() && Finite(r.frame));
  return 0;
}
