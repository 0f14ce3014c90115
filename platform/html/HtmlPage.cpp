#include "platform/html/HtmlPage.h"

#include <gumbo.h>
#include <litehtml/litehtml.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string_view>
#include <utility>

#include "platform/photos/MediaDecode.h"
#include "platform/ui/WebView.h"

namespace PL::Html {

namespace {

// The style every page starts from: block and inline roles of the elements, list markers, headings,
// tables, links, preformatted text. Sizes in CSS pixels (page units).
constexpr const char* kUserAgentStyle = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, article, aside, footer, header, hgroup, main, nav,
section, figure, figcaption, details, summary { display: block; }
head, script, style, title, meta, link, base, template, [hidden] { display: none; }
html { color: black; background-color: white; }
body { margin: 8px; line-height: 1.25; }
li { display: list-item; }
table { display: table; border-spacing: 2px; border-collapse: separate; }
tr { display: table-row; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
col { display: table-column; }
colgroup { display: table-column-group; }
td, th { display: table-cell; padding: 2px; vertical-align: top; text-align: left; }
th { font-weight: bold; text-align: center; }
table[border] { border-style: outset; border-color: gray; }
table[border] td, table[border] th { border: 1px inset gray; }
table[border="0"], table[border="0"] td, table[border="0"] th { border-style: none; }
caption { display: table-caption; text-align: center; }
h1 { font-size: 2em; margin: 0.67em 0; }
h2 { font-size: 1.5em; margin: 0.75em 0; }
h3 { font-size: 1.17em; margin: 0.83em 0; }
h4, p, blockquote, ul, ol, dl, dir, menu, fieldset, form, figure { margin: 1em 0; }
h5 { font-size: 0.83em; margin: 1.5em 0; }
h6 { font-size: 0.75em; margin: 1.67em 0; }
h1, h2, h3, h4, h5, h6, b, strong { font-weight: bold; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
i, cite, em, var, address, dfn { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
big { font-size: 1.17em; }
small, sub, sup { font-size: 0.83em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
s, strike, del { text-decoration: line-through; }
u, ins { text-decoration: underline; }
hr { border: 1px inset gray; margin: 0.5em 0; }
ol, ul, dir, menu, dd { padding-left: 40px; }
ol { list-style-type: decimal; }
ul { list-style-type: disc; }
ul ul, ol ul { list-style-type: circle; }
ol ul ul, ul ol ul, ul ul ul, ol ol ul { list-style-type: square; }
ol ol, ul ol { list-style-type: lower-alpha; }
ol ul, ul ol, ul ul, ol ol { margin-top: 0; margin-bottom: 0; }
dd { margin-left: 0; }
center { text-align: center; }
a:link, a[href] { color: #1a4fd6; text-decoration: underline; }
img { display: inline-block; }
br { display: block; }
)css";

Color ColorOf(const litehtml::web_color& c) { return Color::RGBA(c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0); }

Rect RectOf(const litehtml::position& p) { return Rect(p.x, p.y, p.width, p.height); }

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

FontSpec::Family FamilyOf(const std::string& faceNames) {
  const std::string f = Lower(faceNames);
  if (f.find("mono") != std::string::npos || f.find("courier") != std::string::npos || f.find("consol") != std::string::npos)
    return FontSpec::Family::Mono;
  if (f.find("sans") != std::string::npos || f.find("arial") != std::string::npos || f.find("helvetica") != std::string::npos ||
      f.find("verdana") != std::string::npos)
    return FontSpec::Family::Sans;
  if (f.find("serif") != std::string::npos || f.find("times") != std::string::npos || f.find("georgia") != std::string::npos)
    return FontSpec::Family::Serif;
  return FontSpec::Family::Sans;
}

// Reads at most limit bytes of the file; empty when it is missing or larger.
std::string ReadSmallFile(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string out;
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    out.append(buf, static_cast<size_t>(in.gcount()));
    if (out.size() > limit) return {};
  }
  return out;
}

// ---- Measuring a page before it is parsed for showing

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameChar(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

bool InList(std::string_view name, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}
// Elements whose content is text to the parser (their tags inside are not tags).
bool IsRawText(std::string_view n) {
  return InList(n, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"});
}
// Elements that never hold others, or that the next one of their kind (or their container's end) closes.
bool NeverNests(std::string_view n) {
  return InList(n, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr",
                    "keygen", "basefont", "bgsound", "frame", "p", "li", "dt", "dd", "tr", "td", "th", "option", "optgroup",
                    "rb", "rt", "rp", "rtc", "thead", "tbody", "tfoot", "colgroup", "caption"});
}

// One tag of the page's bytes, read from a '<' at `at`.
struct Tag {
  bool valid = false;   // a start or end tag (not a comment, declaration or stray '<')
  bool end = false;
  bool selfClosing = false;
  std::string name;     // lower case, at most 16 characters kept
  size_t next = 0;      // the first byte after the tag (after a comment or declaration too)
  bool complete = true; // false: the bytes end inside it
};

Tag ReadTag(const std::string& s, size_t at) {
  Tag t;
  t.next = at + 1;
  if (at + 1 >= s.size()) return t;
  if (s[at + 1] == '!') {
    const bool comment = s.compare(at, 4, "<!--") == 0;
    const size_t e = comment ? s.find("-->", at + 4) : s.find('>', at);
    t.complete = e != std::string::npos;
    t.next = t.complete ? e + (comment ? 3 : 1) : s.size();
    return t;
  }
  size_t j = at + 1;
  t.end = s[j] == '/';
  if (t.end) ++j;
  if (j >= s.size() || !IsAsciiLetter(s[j])) return t;
  for (; j < s.size() && IsNameChar(s[j]); ++j)
    if (t.name.size() < 16) t.name += static_cast<char>(s[j] >= 'A' && s[j] <= 'Z' ? s[j] - 'A' + 'a' : s[j]);
  // To the closing '>', outside quoted attribute values.
  char quote = 0;
  for (; j < s.size() && (quote || s[j] != '>'); ++j) {
    if (quote) {
      if (s[j] == quote) quote = 0;
    } else if (s[j] == '"' || s[j] == '\'') {
      quote = s[j];
    }
  }
  if (j >= s.size()) {
    t.complete = false;
    t.next = s.size();
    return t;
  }
  t.valid = true;
  t.selfClosing = s[j - 1] == '/';
  t.next = j + 1;
  return t;
}

// Where the raw text of element `name` opened before `from` ends ("</name"), searched in lower; npos when
// it runs to the end.
size_t RawTextEnd(const std::string& lower, size_t from, const std::string& name) { return lower.find("</" + name, from); }

// An estimate of how deep the page's elements nest, from its tags alone: start tags open an element (those
// that never nest excepted), an end tag closes the innermost open element of its name and everything
// inside it, an end tag with no open element of its name is ignored. Stops counting above limit.
int TagDepth(const std::string& s, const std::string& lower, int limit) {
  std::vector<std::string> open;
  for (size_t i = s.find('<'); i != std::string::npos; i = s.find('<', i)) {
    const Tag t = ReadTag(s, i);
    i = t.next;
    if (!t.valid) continue;
    if (t.end) {
      for (size_t d = open.size(); d-- > 0;)
        if (open[d] == t.name) {
          open.resize(d);
          break;
        }
      continue;
    }
    if (IsRawText(t.name)) {
      i = RawTextEnd(lower, i, t.name);
      continue;
    }
    if (t.selfClosing || NeverNests(t.name)) continue;
    open.push_back(t.name);
    if (static_cast<int>(open.size()) > limit) break;
  }
  return static_cast<int>(open.size());
}

// The parser's allocations in the measuring parse, counted against a budget. Past it the parse is
// abandoned: a jump back out of the parser (C code, which keeps nothing of its own elsewhere), after which
// everything it had allocated is freed.
struct ParseBudget {
  struct alignas(16) Block {
    Block* prev;
    Block* next;
    size_t size;
  };
  size_t used = 0;
  size_t limit = 0;
  Block head{&head, &head, 0};
  std::jmp_buf out;

  static void* Allocate(void* userdata, size_t size) {
    auto* b = static_cast<ParseBudget*>(userdata);
    if (size > b->limit - b->used) std::longjmp(b->out, 1);
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (!block) std::longjmp(b->out, 1);
    block->size = size;
    block->prev = &b->head;
    block->next = b->head.next;
    b->head.next->prev = block;
    b->head.next = block;
    b->used += size;
    return block + 1;
  }
  static void Free(void* userdata, void* p) {
    if (!p) return;
    auto* b = static_cast<ParseBudget*>(userdata);
    Block* block = static_cast<Block*>(p) - 1;
    block->prev->next = block->next;
    block->next->prev = block->prev;
    b->used -= block->size;
    std::free(block);
  }
  void FreeAll() {
    while (head.next != &head) Free(this, head.next + 1);
  }
};

// The words (and the spaces between them) a text node is laid out as.
size_t WordsOf(const GumboNode& node) {
  const char* t = node.v.text.text;
  size_t pieces = 0;
  bool inWord = false;
  for (; t && *t; ++t) {
    const bool space = *t == ' ' || *t == '\t' || *t == '\n' || *t == '\r' || *t == '\f';
    if (!space && !inWord) pieces += 2;
    inWord = !space;
  }
  return pieces;
}

// Parses text the way the page will be parsed for showing, within the budget; true when the parse stayed
// within it and made elements nested at most maxDepth deep whose layout costs at most maxCost (see the
// header).
bool ParsesWithin(const std::string& text, size_t budget, int maxDepth, size_t maxCost) {
  // On the heap: the parser changes it between the jump's set-up and the jump.
  const std::unique_ptr<ParseBudget> owner = std::make_unique<ParseBudget>();
  ParseBudget& b = *owner;
  b.limit = budget;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &ParseBudget::Allocate;
  options.deallocator = &ParseBudget::Free;
  options.userdata = &b;
  if (setjmp(b.out) != 0) {
    b.FreeAll();
    return false;
  }
  GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
  bool within = output != nullptr;
  if (within) {
    // Depth first, without recursion.
    std::vector<std::pair<const GumboNode*, int>> todo{{output->root, 1}};
    size_t cost = 0;
    while (!todo.empty() && within) {
      const auto [node, depth] = todo.back();
      todo.pop_back();
      if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
        cost += WordsOf(*node) * static_cast<size_t>(depth);
        within = cost <= maxCost;
      }
      if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
      cost += HtmlPage::kElementCost * static_cast<size_t>(depth);
      within = cost <= maxCost && depth <= maxDepth;
      const GumboVector& children = node->v.element.children;
      for (unsigned i = 0; i < children.length && within; ++i) todo.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
    gumbo_destroy_output(&options, output);
  }
  b.FreeAll();
  return within;
}

// The page's text without its tags (and without what script and style elements hold), at most limit
// bytes, as a page of one paragraph.
std::string TextAlone(const std::string& s, const std::string& lower, size_t limit) {
  std::string text;
  size_t i = 0;
  while (i < s.size() && text.size() < limit) {
    const size_t lt = s.find('<', i);
    text.append(s, i, std::min(lt == std::string::npos ? s.size() : lt, i + limit - text.size()) - i);
    if (lt == std::string::npos) break;
    const Tag t = ReadTag(s, lt);
    if (!t.valid && t.complete && t.next == lt + 1) {
      text += "&lt;";  // a '<' that begins no tag
      i = lt + 1;
      continue;
    }
    i = t.next;
    if (t.valid && !t.end && IsRawText(t.name)) {
      i = RawTextEnd(lower, i, t.name);
      if (i == std::string::npos) break;
    }
    text += ' ';
  }
  if (text.size() > limit) text.resize(limit);
  // A cut inside a character reference or a character is harmless: the parser takes what is left.
  return "<html><body><p>" + text + "</p></body></html>";
}

// The boxes an element takes in page coordinates: one per line for an inline element, else its own.
litehtml::position::vector BoxesOf(const litehtml::element::ptr& el) {
  litehtml::position::vector boxes;
  if (el->get_display() == litehtml::display_inline) {
    el->get_inline_boxes(boxes);
    // An inline element's boxes are in the coordinates of the block its lines belong to.
    litehtml::position origin;
    for (litehtml::element::ptr p = el->parent(); p; p = p->parent())
      if (p->get_display() != litehtml::display_inline) {
        origin = p->get_placement();
        break;
      }
    for (litehtml::position& b : boxes) {
      b.x += origin.x;
      b.y += origin.y;
    }
  }
  if (boxes.empty()) boxes.push_back(el->get_placement());
  return boxes;
}

}  // namespace

struct HtmlPage::Container final : public litehtml::document_container {
  explicit Container(HtmlPage& p) : page(p) { context.load_master_stylesheet(kUserAgentStyle); }

  HtmlPage& page;
  litehtml::context context;
  litehtml::document::ptr doc;
  std::vector<FontSpec> fonts;            // handle = index + 1
  std::vector<FontMetrics> fontMetrics;
  std::map<std::string, std::shared_ptr<PageImage>> images;  // by bundle file; null: not shown
  int clientWidth = 0, clientHeight = 0;
  Painter* painter = nullptr;  // during Paint()
  Rect visible;
  int clips = 0;

  // The bundle file an address of the page names (resolved against base, else the page's address); empty
  // when it is not a file of the bundle, or when the page itself is not one (a page from the network gets
  // no files).
  std::string BundleFile(const std::string& src, const std::string& base) const {
    if (WebView::BundleFileFor(page.m_url).empty()) return {};
    return WebView::BundleFileFor(WebView::Resolve(base.empty() ? page.m_url : base, src));
  }

  std::shared_ptr<PageImage> Image(const std::string& src, const std::string& base) {
    const std::string file = BundleFile(src, base);
    if (file.empty()) return nullptr;
    auto it = images.find(file);
    if (it != images.end()) return it->second;
    std::shared_ptr<PageImage>& slot = images[file];
    const std::string bytes = ReadSmallFile(file, kMaxFileBytes);
    DecodedImage decoded;
    if (bytes.empty() || !DecodePhoto(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &decoded) || decoded.Empty() ||
        decoded.width > kMaxImageSide || decoded.height > kMaxImageSide)
      return nullptr;
    slot = std::make_shared<PageImage>();
    slot->file = file;
    slot->width = decoded.width;
    slot->height = decoded.height;
    slot->rgba = std::move(decoded.rgba);
    return slot;
  }

  const FontSpec* Font(litehtml::uint_ptr h) const { return h >= 1 && h <= fonts.size() ? &fonts[h - 1] : nullptr; }
  static Painter* PainterOf(litehtml::uint_ptr hdc) { return reinterpret_cast<Painter*>(hdc); }

  // ---- litehtml::document_container
  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override {
    FontSpec f;
    f.family = FamilyOf(faceName ? faceName : "");
    f.size = std::clamp(size, 1, 256);
    f.bold = weight >= 600;
    f.italic = italic == litehtml::fontStyleItalic;
    f.underline = (decoration & litehtml::font_decoration_underline) != 0;
    f.lineThrough = (decoration & litehtml::font_decoration_linethrough) != 0;
    f.overline = (decoration & litehtml::font_decoration_overline) != 0;
    FontMetrics m = page.m_fonts.Metrics(f);
    m.height = std::max(m.height, m.ascent + m.descent);
    fonts.push_back(f);
    fontMetrics.push_back(m);
    if (fm) {
      fm->ascent = m.ascent;
      fm->descent = m.descent;
      fm->height = m.height;
      fm->x_height = m.xHeight;
      fm->draw_spaces = f.underline || f.lineThrough || f.overline;
    }
    return fonts.size();
  }
  void delete_font(litehtml::uint_ptr) override {}
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override {
    const FontSpec* f = Font(hFont);
    return f && text ? page.m_fonts.TextWidth(*f, text) : 0;
  }
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont, litehtml::web_color color,
                 const litehtml::position& pos) override {
    const FontSpec* f = Font(hFont);
    if (!f || !text || !*text) return;
    const FontMetrics& m = fontMetrics[hFont - 1];
    PainterOf(hdc)->DrawText(*f, text, pos.x, pos.bottom() - m.descent, pos.width, ColorOf(color));
  }
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return "sans-serif"; }
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
    Painter* p = PainterOf(hdc);
    if (!marker.image.empty()) {
      if (auto image = Image(marker.image, marker.baseurl ? marker.baseurl : "")) {
        p->DrawImage(*image, RectOf(marker.pos));
        return;
      }
    }
    Painter::Bullet shape = Painter::Bullet::Disc;
    if (marker.marker_type == litehtml::list_style_type_none) return;
    if (marker.marker_type == litehtml::list_style_type_circle) shape = Painter::Bullet::Circle;
    if (marker.marker_type == litehtml::list_style_type_square) shape = Painter::Bullet::Square;
    p->DrawBullet(RectOf(marker.pos), ColorOf(marker.color), shape);
  }
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) override {
    if (src) Image(src, baseurl ? baseurl : "");
  }
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override {
    sz.width = sz.height = 0;
    if (!src) return;
    if (auto image = Image(src, baseurl ? baseurl : "")) {
      sz.width = static_cast<int>(image->width);
      sz.height = static_cast<int>(image->height);
    }
  }
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
    Painter* p = PainterOf(hdc);
    if (bg.color.alpha > 0) p->FillRect(bg.is_root ? visible : RectOf(bg.clip_box), ColorOf(bg.color));
    if (bg.image.empty()) return;
    auto image = Image(bg.image, bg.baseurl);
    const int w = bg.image_size.width, h = bg.image_size.height;
    if (!image || w <= 0 || h <= 0) return;
    const Rect clip = RectOf(bg.clip_box);
    p->PushClip(clip);
    const bool repeatX = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
    const bool repeatY = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
    // Tiles start at the picture's position, stepped back to the clip's edge; at most kMaxTiles of them.
    constexpr int kMaxTiles = 4096;
    double x0 = bg.position_x, y0 = bg.position_y;
    if (repeatX) x0 -= std::ceil((x0 - clip.MinX()) / w) * w;
    if (repeatY) y0 -= std::ceil((y0 - clip.MinY()) / h) * h;
    int tiles = 0;
    for (double y = y0; tiles < kMaxTiles && (y == y0 || (repeatY && y < clip.MaxY())); y += h)
      for (double x = x0; tiles < kMaxTiles && (x == x0 || (repeatX && x < clip.MaxX())); x += w, ++tiles)
        p->DrawImage(*image, Rect(x, y, w, h));
    p->PopClip();
  }
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& pos, bool) override {
    Painter* p = PainterOf(hdc);
    const auto shown = [](const litehtml::border& e) {
      return e.width > 0 && e.style != litehtml::border_style_none && e.style != litehtml::border_style_hidden && e.color.alpha > 0;
    };
    if (shown(b.top)) p->FillRect(Rect(pos.x, pos.y, pos.width, b.top.width), ColorOf(b.top.color));
    if (shown(b.bottom)) p->FillRect(Rect(pos.x, pos.bottom() - b.bottom.width, pos.width, b.bottom.width), ColorOf(b.bottom.color));
    if (shown(b.left)) p->FillRect(Rect(pos.x, pos.y, b.left.width, pos.height), ColorOf(b.left.color));
    if (shown(b.right)) p->FillRect(Rect(pos.right() - b.right.width, pos.y, b.right.width, pos.height), ColorOf(b.right.color));
  }
  void set_caption(const litehtml::tchar_t* caption) override { page.m_title = caption ? caption : ""; }
  // The page's own base address is not taken: its links, style sheets and pictures resolve against the
  // address it was loaded from.
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
    // ASCII letters only; other characters are left as they are.
    bool wordStart = true;
    for (char& c : text) {
      const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
      if (tt == litehtml::text_transform_uppercase && lower) c = static_cast<char>(c - 'a' + 'A');
      if (tt == litehtml::text_transform_lowercase && upper) c = static_cast<char>(c - 'A' + 'a');
      if (tt == litehtml::text_transform_capitalize && wordStart && lower) c = static_cast<char>(c - 'a' + 'A');
      wordStart = c == ' ' || c == '\t' || c == '\n';
    }
  }
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
    text.clear();
    const std::string resolved = WebView::Resolve(baseurl.empty() ? page.m_url : baseurl, url);
    const std::string file = BundleFile(resolved, {});
    if (file.empty()) return;
    text = ReadSmallFile(file, kMaxFileBytes);
    baseurl = resolved;
  }
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override {
    if (!painter) return;
    painter->PushClip(RectOf(pos));
    ++clips;
  }
  void del_clip() override {
    if (!painter || clips == 0) return;
    painter->PopClip();
    --clips;
  }
  void get_client_rect(litehtml::position& client) const override { client = litehtml::position(0, 0, clientWidth, clientHeight); }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    return nullptr;
  }
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = clientWidth;
    media.height = media.device_height = clientHeight;
    media.color = 8;
    media.color_index = 0;
    media.monochrome = 0;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture.clear();
  }
};

HtmlPage::HtmlPage(FontSource& fonts) : m_fonts(fonts), m_container(std::make_unique<Container>(*this)) {}

HtmlPage::~HtmlPage() {
  // The document calls back into the container while it goes.
  if (m_container) m_container->doc.reset();
}

void HtmlPage::Load(const std::string& bytes, const std::string& url) {
  m_container->doc.reset();
  m_container->fonts.clear();
  m_container->fontMetrics.clear();
  m_container->images.clear();
  m_url = url;
  m_title.clear();
  m_asText = false;
  m_width = 0;
  m_size = {};
  m_links.clear();
  std::string text = bytes.size() > kMaxPageBytes ? bytes.substr(0, kMaxPageBytes) : bytes;
  // The parser reads a C string: the page ends at its first NUL byte.
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (TagDepth(text, lower, kMaxTagDepth) > kMaxTagDepth || !ParsesWithin(text, kParseBudget, kMaxDepth, kMaxLayoutCost)) {
    text = TextAlone(text, lower, kMaxTextBytes);
    m_asText = true;
  }
  m_container->doc = litehtml::document::createFromUTF8(text.c_str(), m_container.get(), &m_container->context);
}

bool HtmlPage::IsLoaded() const { return m_container->doc != nullptr; }

Size HtmlPage::Layout(int width) {
  auto& doc = m_container->doc;
  if (!doc) return {};
  width = std::max(1, width);
  m_container->clientWidth = width;
  m_container->clientHeight = width;
  doc->media_changed();
  doc->render(width);
  m_width = width;
  m_size = {static_cast<double>(std::max(width, doc->width())), static_cast<double>(std::max(0, doc->height()))};
  CollectLinks();
  return m_size;
}

void HtmlPage::CollectLinks() {
  m_links.clear();
  if (!m_container->doc || !m_container->doc->root()) return;
  // Depth first, in page order, without recursion.
  std::vector<std::pair<litehtml::element::ptr, size_t>> stack;
  stack.emplace_back(m_container->doc->root(), 0);
  auto visit = [this](const litehtml::element::ptr& el) {
    const char* tag = el->get_tagName();
    const char* href = el->get_attr("href");
    if (!tag || !href || std::string(tag) != "a" || !el->is_visible()) return;
    Link link;
    link.href = href;
    for (const litehtml::position& b : BoxesOf(el)) {
      if (b.width <= 0 || b.height <= 0) continue;
      Link part = link;
      part.frame = RectOf(b);
      m_links.push_back(std::move(part));
    }
  };
  visit(m_container->doc->root());
  while (!stack.empty()) {
    auto& [el, next] = stack.back();
    if (next >= el->get_children_count()) {
      stack.pop_back();
      continue;
    }
    litehtml::element::ptr child = el->get_child(static_cast<int>(next++));
    if (!child) continue;
    visit(child);
    stack.emplace_back(std::move(child), 0);
  }
}

double HtmlPage::AnchorTop(const std::string& fragment) const {
  if (fragment.empty() || !m_container->doc || !m_container->doc->root()) return -1;
  std::vector<litehtml::element::ptr> todo{m_container->doc->root()};
  while (!todo.empty()) {
    litehtml::element::ptr el = std::move(todo.back());
    todo.pop_back();
    const char* id = el->get_attr("id");
    const char* name = el->get_attr("name");
    const char* tag = el->get_tagName();
    if ((id && fragment == id) || (name && tag && std::string(tag) == "a" && fragment == name)) {
      const litehtml::position::vector boxes = BoxesOf(el);
      return boxes.empty() ? 0 : boxes.front().y;
    }
    for (size_t i = el->get_children_count(); i-- > 0;)
      if (litehtml::element::ptr c = el->get_child(static_cast<int>(i))) todo.push_back(std::move(c));
  }
  return -1;
}

void HtmlPage::Paint(Painter& painter, const Rect& visible) {
  auto& doc = m_container->doc;
  if (!doc || m_width <= 0) return;
  m_container->painter = &painter;
  m_container->visible = visible;
  m_container->clips = 0;
  const litehtml::position clip(static_cast<int>(std::floor(visible.X())), static_cast<int>(std::floor(visible.Y())),
                                static_cast<int>(std::ceil(visible.Width())) + 1, static_cast<int>(std::ceil(visible.Height())) + 1);
  doc->draw(reinterpret_cast<litehtml::uint_ptr>(&painter), 0, 0, &clip);
  while (m_container->clips > 0) m_container->del_clip();
  m_container->painter = nullptr;
}

namespace {
// Keeps what would be drawn as text.
class RunRecorder final : public Painter {
 public:
  explicit RunRecorder(FontSource& fonts) : m_fonts(fonts) {}
  void FillRect(const Rect&, Color) override {}
  void DrawText(const FontSpec& font, const std::string& text, double x, double baseline, double width, Color c) override {
    const FontMetrics m = m_fonts.Metrics(font);
    runs.push_back({Rect(x, baseline - m.ascent, width, std::max(m.height, m.ascent + m.descent)), text, font, c});
  }
  void DrawImage(const PageImage&, const Rect&) override {}
  void DrawBullet(const Rect&, Color, Bullet) override {}
  void PushClip(const Rect&) override {}
  void PopClip() override {}
  std::vector<HtmlPage::TextRun> runs;

 private:
  FontSource& m_fonts;
};
}  // namespace

std::vector<HtmlPage::TextRun> HtmlPage::TextRuns() {
  RunRecorder recorder(m_fonts);
  Paint(recorder, Rect(0, 0, std::max(1.0, m_size.width), std::max(1.0, m_size.height)));
  return std::move(recorder.runs);
}

FontMetrics FixedFontSource::Metrics(const FontSpec& font) {
  FontMetrics m;
  m.ascent = static_cast<int>(std::lround(font.size * 0.8));
  m.descent = std::max(1, static_cast<int>(std::lround(font.size * 0.2)));
  m.height = m.ascent + m.descent;
  m.xHeight = static_cast<int>(std::lround(font.size * 0.5));
  return m;
}

int FixedFontSource::TextWidth(const FontSpec& font, const std::string& text) {
  size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  return static_cast<int>(std::lround(static_cast<double>(characters) * font.size * (font.bold ? 0.6 : 0.55)));
}

}  // namespace PL::Html
