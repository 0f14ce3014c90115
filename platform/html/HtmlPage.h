// An HTML page laid out for a web view: the page's bytes are parsed and laid out by litehtml, over a
// document container of our own that measures text with the fonts the drawing side gives (FontSource)
// and paints through whatever painter the caller hands to Paint() (Painter).
//
// Data flow: Load() parses the bytes (nothing is laid out yet); Layout(width) lays the page out for a view
// of that width (page units: CSS pixels, which are the view's points) and answers the page's size; then
// Links() are the places of the page's links, AnchorTop() the top of a named place, and Paint() draws the
// part of the page that a rectangle shows. TextRuns() is what Paint() would draw as text, for tests and
// tools.
//
// What a page may reach: nothing runs (script elements are parsed and never run), nothing is fetched.
// Style sheets and pictures come only from files inside the main bundle's folder, and only for a page that
// is itself such a file (a page from the network gets neither); everything else is left out.
//
// Pages from the network are outside input, and the parser and the layout are not made for every input:
// the layout recurses once per level of nesting (a deep page overflows the stack), each element and word
// looks up its inherited style through every level above it, and the parser's time and memory grow with
// the square of the nesting for some misnested or unclosed pages. So a page is shown only up to
// kMaxPageBytes, and it is first measured: an estimate of its nesting from its tags alone, then a parse of
// our own under a memory budget (kParseBudget), then the depth of the elements that parse made (kMaxDepth)
// and the layout's work (kMaxLayoutCost: kElementCost per element and one per word, each times its depth).
// A page past any of these is shown as its text alone (LoadedAsText(): tags left out, at most
// kMaxTextBytes of it).
//
// Threads: one thread at a time (the main thread). The FontSource must outlive the page; the painter is
// used only during Paint().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace PL::Html {

// A font as the page asks for it; sizes in page units.
struct FontSpec {
  enum class Family { Sans, Serif, Mono };
  Family family = Family::Sans;
  int size = 16;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool lineThrough = false;
  bool overline = false;
  bool operator==(const FontSpec&) const = default;
};

// A font's vertical measures in page units (height = ascent + descent, at least).
struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int height = 0;
  int xHeight = 0;
};

// Measures text for the layout. The answers must be those the painter will draw with.
class FontSource {
 public:
  virtual ~FontSource() = default;
  virtual FontMetrics Metrics(const FontSpec& font) = 0;
  // The advance of the UTF-8 text in page units.
  virtual int TextWidth(const FontSpec& font, const std::string& text) = 0;
};

// A picture of the page (from the bundle), decoded once.
struct PageImage {
  std::string file;  // the bundle file it came from (a key for caches)
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4, rows top-down
};

// Where Paint() draws. Coordinates are page units in the page's own space; the painter maps them to its
// output (offset, scale) and clips to what it shows.
class Painter {
 public:
  enum class Bullet { Disc, Circle, Square };
  virtual ~Painter() = default;
  virtual void FillRect(const Rect& r, Color c) = 0;
  // Text whose baseline is at y = baseline, starting at x, width units wide (as the FontSource measured it),
  // with the font's decorations.
  virtual void DrawText(const FontSpec& font, const std::string& text, double x, double baseline, double width, Color c) = 0;
  virtual void DrawImage(const PageImage& image, const Rect& r) = 0;
  virtual void DrawBullet(const Rect& r, Color c, Bullet shape) = 0;
  // Drawing from now on is also clipped to r (page units), until PopClip().
  virtual void PushClip(const Rect& r) = 0;
  virtual void PopClip() = 0;
};

class HtmlPage {
 public:
  static constexpr size_t kMaxPageBytes = 256u << 10;
  static constexpr int kMaxTagDepth = 512;
  static constexpr size_t kParseBudget = 32u << 20;
  static constexpr int kMaxDepth = 256;
  static constexpr size_t kMaxLayoutCost = 500000;
  static constexpr size_t kElementCost = 4;
  static constexpr size_t kMaxTextBytes = 64u << 10;
  static constexpr size_t kMaxFileBytes = 8u << 20;   // a style sheet or picture file
  static constexpr uint32_t kMaxImageSide = 4096;

  struct Link {
    Rect frame;        // page units
    std::string href;  // as written in the page
  };
  struct TextRun {
    Rect frame;  // x, top, width, line height in page units
    std::string text;
    FontSpec font;
    Color color;
  };

  // fonts: measures text (kept, not owned). The user style sheet is ours (see HtmlPage.cpp).
  explicit HtmlPage(FontSource& fonts);
  ~HtmlPage();
  HtmlPage(const HtmlPage&) = delete;
  HtmlPage& operator=(const HtmlPage&) = delete;

  // Parses bytes as the page at address url (its links, style sheets and pictures resolve against it).
  void Load(const std::string& bytes, const std::string& url);
  bool IsLoaded() const;
  bool LoadedAsText() const { return m_asText; }
  const std::string& Title() const { return m_title; }

  // Lays the page out for a view width units wide (at least 1); answers the page's size, at least width
  // wide. Nothing (0 x 0) before a page is loaded.
  Size Layout(int width);
  Size ContentSize() const { return m_size; }
  // The page's links, each with the boxes its content takes (one per line it covers), in page order.
  const std::vector<Link>& Links() const { return m_links; }
  // The top of the element whose id (or, for an anchor, name) is fragment; negative when there is none.
  double AnchorTop(const std::string& fragment) const;

  // Draws the part of the page inside visible (page units).
  void Paint(Painter& painter, const Rect& visible);
  // The text Paint() draws over the whole page, in drawing order.
  std::vector<TextRun> TextRuns();

  // For the container (HtmlPage.cpp).
  struct Container;

 private:
  void CollectLinks();

  FontSource& m_fonts;
  std::unique_ptr<Container> m_container;
  std::string m_url, m_title;
  bool m_asText = false;
  int m_width = 0;
  Size m_size;
  std::vector<Link> m_links;
};

// A FontSource with fixed proportions (every character advances 0.55 x the size, bold 0.6 x; ascent 0.8,
// descent 0.2 x the size): layout without a font renderer (tests, fuzzing).
class FixedFontSource final : public FontSource {
 public:
  FontMetrics Metrics(const FontSpec& font) override;
  int TextWidth(const FontSpec& font, const std::string& text) override;
};

}  // namespace PL::Html
