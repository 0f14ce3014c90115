// The web view's page layout over litehtml with our document container, measured with fixed proportions:
// text flows in headings, paragraphs, lists and tables; each link's boxes cover its words wherever it
// sits; style sheets and pictures come only from the bundle and only for a bundle page; nothing of a script
// shows; pages past the parser's and the layout's limits (deep, misnested, unclosed, long) are shown as
// their text alone instead of crashing or eating the machine; places are found by id and name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/html/HtmlPage.h"
#include "ui/UiFixture.h"

namespace Html_Test {
namespace {

using PL::Rect;
using PL::Html::HtmlPage;

// A 20 x 30 picture of one colour (PNG).
const std::string kPicture(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x14\x00\x00\x00\x1e\x08\x06\x00\x00\x00\x2c"
    "\x12\x3e\x6b\x00\x00\x00\x24\x49\x44\x41\x54\x78\xda\xed\xcc\xa1\x01\x00\x00\x08\xc0\xa0\xfd\xff\xb4\x5e\x60\x33\x12\xa8"
    "\x34\x35\x9f\x12\x0a\x85\x42\xa1\x50\x28\x14\xde\x16\x66\xa4\xab\x8d\xbc\x13\xc7\x91\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
    "\x42\x60\x82",
    93);

// Everything a page paints.
class Recorder final : public PL::Html::Painter {
 public:
  struct Fill {
    Rect r;
    PL::Color c;
  };
  void FillRect(const Rect& r, PL::Color c) override { fills.push_back({r, c}); }
  void DrawText(const PL::Html::FontSpec&, const std::string& text, double x, double, double width, PL::Color c) override {
    texts.push_back({Rect(x, 0, width, 0), c});
    words.push_back(text);
  }
  void DrawImage(const PL::Html::PageImage& image, const Rect& r) override {
    images.push_back(r);
    imageFiles.push_back(image.file);
  }
  void DrawBullet(const Rect& r, PL::Color, Bullet shape) override { bullets.push_back({r, shape}); }
  void PushClip(const Rect&) override { ++depth; }
  void PopClip() override { --depth; }
  std::vector<Fill> fills, texts;
  std::vector<std::string> words, imageFiles;
  std::vector<Rect> images;
  std::vector<std::pair<Rect, Bullet>> bullets;
  int depth = 0;
};

class HtmlPageTest : public PL_Test::UiTest {
 protected:
  // The page of bytes at url, laid out width units wide.
  HtmlPage& Show(const std::string& bytes, const std::string& url, int width = 300) {
    m_page = std::make_unique<HtmlPage>(m_fonts);
    m_page->Load(bytes, url);
    m_page->Layout(width);
    return *m_page;
  }
  std::string BundleUrl(const std::string& name) const { return "file://" + Resource(name); }
  // The runs that are not white space.
  std::vector<HtmlPage::TextRun> Words() {
    std::vector<HtmlPage::TextRun> out;
    for (HtmlPage::TextRun& r : m_page->TextRuns())
      if (r.text.find_first_not_of(" \t\n") != std::string::npos) out.push_back(std::move(r));
    return out;
  }
  std::string Text() {
    std::string s;
    for (const HtmlPage::TextRun& r : Words()) s += (s.empty() ? "" : " ") + r.text;
    return s;
  }
  Recorder PaintAll() {
    Recorder r;
    m_page->Paint(r, Rect(0, 0, m_page->ContentSize().width, m_page->ContentSize().height));
    EXPECT_EQ(r.depth, 0) << "clips left open";
    return r;
  }

  PL::Html::FixedFontSource m_fonts;
  std::unique_ptr<HtmlPage> m_page;
};

TEST_F(HtmlPageTest, TextFlowsInHeadingsParagraphsListsAndTables) {
  HtmlPage& page = Show(
      "<!DOCTYPE html><html><head><title>Help</title></head><body><h1>Terms of use</h1>"
      "<p>One two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen.</p>"
      "<ol><li>first</li><li>second</li></ol><ul><li>dot</li><li>dash<ul><li>inner</li></ul></li></ul>"
      "<table><tr><td>left</td><td>right</td></tr><tr><td>below</td></tr></table></body></html>",
      BundleUrl("p.htm"), 200);
  EXPECT_FALSE(page.LoadedAsText());
  EXPECT_EQ(page.Title(), "Help");
  auto words = Words();
  ASSERT_GE(words.size(), 3u);
  // In reading order (list markers are painted before the text), the heading comes first, bold and twice
  // the body's size.
  std::stable_sort(words.begin(), words.end(), [](const HtmlPage::TextRun& a, const HtmlPage::TextRun& b) {
    return a.frame.Y() != b.frame.Y() ? a.frame.Y() < b.frame.Y() : a.frame.X() < b.frame.X();
  });
  EXPECT_EQ(words[0].text, "Terms");
  EXPECT_TRUE(words[0].font.bold);
  EXPECT_EQ(words[0].font.size, 32);
  // Everything stays inside the body's margins, and the paragraph wraps into lines that follow each other.
  double lastParagraphLine = -1;
  int paragraphLines = 0;
  for (const auto& w : words) {
    SCOPED_TRACE(w.text);
    EXPECT_GE(w.frame.MinX(), 8);
    EXPECT_LE(w.frame.MaxX(), 200 - 8 + 1);
    if (w.font.size == 16 && w.frame.Y() != lastParagraphLine && w.frame.Y() < words[0].frame.MaxY() + 200 &&
        std::string("One two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen.").find(w.text) != std::string::npos) {
      EXPECT_GT(w.frame.Y(), lastParagraphLine);
      lastParagraphLine = w.frame.Y();
      ++paragraphLines;
    }
  }
  EXPECT_GE(paragraphLines, 3);
  auto find = [&](const std::string& text) {
    auto it = std::find_if(words.begin(), words.end(), [&](const HtmlPage::TextRun& r) { return r.text == text; });
    EXPECT_NE(it, words.end()) << text;
    return it == words.end() ? HtmlPage::TextRun{} : *it;
  };
  // Ordered items are numbered left of their text; unordered ones get bullets, a disc and inside a circle.
  EXPECT_LT(find("1.").frame.MaxX(), find("first").frame.MinX());
  EXPECT_NEAR(find("1.").frame.Y(), find("first").frame.Y(), 4);
  EXPECT_GT(find("2.").frame.Y(), find("1.").frame.Y());
  Recorder r = PaintAll();
  ASSERT_EQ(r.bullets.size(), 3u);
  EXPECT_EQ(r.bullets[0].second, PL::Html::Painter::Bullet::Disc);
  EXPECT_EQ(r.bullets[2].second, PL::Html::Painter::Bullet::Circle);
  EXPECT_LT(r.bullets[0].first.MaxX(), find("dot").frame.MinX());
  EXPECT_GT(find("inner").frame.MinX(), find("dash").frame.MinX());
  // Cells of a row sit side by side; the next row below.
  EXPECT_EQ(find("left").frame.Y(), find("right").frame.Y());
  EXPECT_GT(find("right").frame.MinX(), find("left").frame.MaxX());
  EXPECT_GT(find("below").frame.Y(), find("left").frame.Y());
  EXPECT_EQ(find("below").frame.X(), find("left").frame.X());
  // The page is as tall as its content and as wide as the view.
  EXPECT_EQ(page.ContentSize().width, 200);
  EXPECT_GE(page.ContentSize().height, find("below").frame.MaxY());
}

TEST_F(HtmlPageTest, ATablesBorderAttributeDrawsItsGrid) {
  struct Row {
    const char* table;
    size_t borderFills;  // the table's four sides and each of its two cells' four
  } rows[] = {{"<table border=\"1\">", 12}, {"<table border=\"0\">", 0}, {"<table>", 0},
              {"<table style=\"border: 2px solid blue\">", 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.table);
    Show(std::string(row.table) + "<tr><td>a</td><td>b</td></tr></table>", BundleUrl("p.htm"));
    const Recorder r = PaintAll();
    size_t borders = 0;
    for (const auto& f : r.fills) borders += f.r.Width() <= 2 || f.r.Height() <= 2;
    EXPECT_EQ(borders, row.borderFills);
  }
}

TEST_F(HtmlPageTest, EachLinksBoxesCoverItsWordsWhereverItSits) {
  struct Row {
    const char* name;
    std::string html;  // the link's words are "alpha beta gamma delta"
  } rows[] = {
      {"in a paragraph, wrapping", "<p>Some words before <a href=\"x.htm\">alpha beta gamma delta</a> after.</p>"},
      {"in a span in a list item", "<div style=\"margin-left:30px\"><ul><li>item <span>with <a href=\"x.htm\">alpha beta gamma delta</a></span></li></ul></div>"},
      {"in a table cell", "<table><tr><td>cell</td><td><a href=\"x.htm\">alpha beta gamma delta</a></td></tr></table>"},
      {"in a quote", "<blockquote><p>quoted <a href=\"x.htm\">alpha beta gamma delta</a></p></blockquote>"},
      {"a block", "<a href=\"x.htm\" style=\"display:block\">alpha beta gamma delta</a>"},
      {"around bold text", "<p>x <a href=\"x.htm\">alpha <b>beta gamma</b> delta</a></p>"},
      {"after a heading", "<h2>Title words here</h2><p><a href=\"x.htm\">alpha beta gamma delta</a></p>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HtmlPage& page = Show("<html><body>" + row.html + "</body></html>", BundleUrl("p.htm"), 160);
    ASSERT_FALSE(page.Links().empty());
    for (const HtmlPage::Link& l : page.Links()) {
      EXPECT_EQ(l.href, "x.htm");
      EXPECT_FALSE(l.frame.IsEmpty());
    }
    int covered = 0;
    for (const HtmlPage::TextRun& w : Words()) {
      if (std::string("alpha beta gamma delta").find(w.text) == std::string::npos) continue;
      const PL::Point centre{w.frame.MidX(), w.frame.MidY()};
      const bool inside = std::any_of(page.Links().begin(), page.Links().end(), [&](const HtmlPage::Link& l) { return l.frame.Contains(centre); });
      EXPECT_TRUE(inside) << w.text << " at " << w.frame.X() << "," << w.frame.Y();
      covered += inside;
    }
    EXPECT_EQ(covered, 4);
  }
  // A link that is not shown has no boxes; a named place without href is no link.
  HtmlPage& page = Show("<div style=\"display:none\"><a href=\"y\">hidden</a></div><a name=\"n\">place</a>", BundleUrl("p.htm"));
  EXPECT_TRUE(page.Links().empty());
}

TEST_F(HtmlPageTest, StyleSheetsAndPicturesComeOnlyFromTheBundleForABundlePage) {
  WriteResource("p.png", kPicture);
  WriteResource("red.css", "p { color: #ff0000 }");
  std::ofstream(Doc("outside.png"), std::ios::binary) << kPicture;
  std::ofstream(Doc("outside.css"), std::ios::binary) << "p { color: #00ff00 }";
  const std::string docsFolder = std::filesystem::path(Doc("x")).parent_path().filename().string();
  struct Row {
    std::string page, src, css;
    bool shown;
  } rows[] = {
      {BundleUrl("p.htm"), "p.png", "red.css", true},
      {BundleUrl("p.htm"), "file://" + Resource("p.png"), "file://" + Resource("red.css"), true},
      {BundleUrl("p.htm"), "file://" + Doc("outside.png"), "file://" + Doc("outside.css"), false},
      {BundleUrl("p.htm"), "../" + docsFolder + "/outside.png", "../" + docsFolder + "/outside.css", false},
      {BundleUrl("p.htm"), "http://127.0.0.1:9/p.png", "http://127.0.0.1:9/red.css", false},
      {BundleUrl("p.htm"), "missing.png", "missing.css", false},
      // A page from the network gets no files, not even the bundle's.
      {"http://127.0.0.1:9/p.htm", "p.png", "red.css", false},
      {"http://127.0.0.1:9/p.htm", "file://" + Resource("p.png"), "file://" + Resource("red.css"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page + " " + row.src);
    Show("<html><head><link rel=\"stylesheet\" href=\"" + row.css + "\"></head><body><p>text <img src=\"" + row.src +
             "\"></p><ul style=\"list-style-image: url(" + row.src + ")\"><li>item</li></ul></body></html>",
         row.page);
    Recorder r = PaintAll();
    if (row.shown) {
      ASSERT_EQ(r.images.size(), 2u);
      EXPECT_EQ(r.images[0].Width(), 20);
      EXPECT_EQ(r.images[0].Height(), 30);
      EXPECT_EQ(r.imageFiles[0], std::filesystem::weakly_canonical(Resource("p.png")).string());
    } else {
      EXPECT_TRUE(r.images.empty());
    }
    ASSERT_FALSE(r.texts.empty());
    const PL::Color textColour = r.texts[0].c;
    EXPECT_EQ(textColour == PL::Color::RGBA(1, 0, 0, 1), row.shown) << textColour.red << " " << textColour.green;
    EXPECT_NE(textColour, PL::Color::RGBA(0, 1, 0, 1));
  }
}

TEST_F(HtmlPageTest, NothingOfAScriptShows) {
  Show("<html><head><script>document.write('<p>written</p>')</script></head><body><p onclick=\"x()\">plain</p>"
       "<script type=\"text/javascript\">var hidden = 'scripted';</script><style>p { }</style></body></html>",
       BundleUrl("p.htm"));
  EXPECT_EQ(Text(), "plain");
}

TEST_F(HtmlPageTest, PagesPastTheLimitsAreShownAsTheirTextAlone) {
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  auto numbered = [](const std::string& before, const std::string& after, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += before + std::to_string(i) + after;
    return out;
  };
  struct Row {
    const char* name;
    std::string html;
    bool asText;
  } rows[] = {
      // Each of these overflowed the stack or made the parser take hundreds of megabytes.
      {"20000 nested blocks", repeat("<div>", 20000) + "marker", true},
      {"20000 closed nested blocks", repeat("<div>", 20000) + "marker" + repeat("</div>", 20000), true},
      {"unclosed formatting before blocks", numbered("<font id=", "><p>", 1500) + "marker", true},
      {"misnested formatting in blocks", numbered("<div><b id=", "></div>x", 10000) + " marker", true},
      {"formatting pairs", repeat("<b><i>", 5000) + "marker", true},
      {"nested tables", repeat("<table><tr><td>", 2000) + "marker", true},
      {"300 nested spans", repeat("<span>", 300) + "marker", true},
      // These laid out for seconds: every element or word looks up its style through each level above.
      {"unclosed formatting before blocks, shallow", numbered("<font id=", "><p>", 120) + " marker", true},
      {"many words deep down", repeat("<span>", 200) + repeat("word ", 10000) + " marker", true},
      // Ordinary pages, long or nested a little, are laid out.
      {"100 nested blocks", repeat("<div>", 100) + "marker" + repeat("</div>", 100), false},
      {"1000 paragraphs", repeat("<p>para <b>bold</b> <a href=x>link</a></p>", 1000) + "<p>marker</p>", false},
      {"a long table", "<table>" + repeat("<tr><td>a</td><td>b</td></tr>", 800) + "<tr><td>marker</td></tr></table>", false},
      {"unclosed paragraphs and items", repeat("<p>text<li>item", 1000) + " marker", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HtmlPage& page = Show(row.html, "http://127.0.0.1:9/help", 300);
    EXPECT_EQ(page.LoadedAsText(), row.asText);
    EXPECT_GT(page.ContentSize().height, 0);
    const auto words = Words();
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](const HtmlPage::TextRun& r) { return r.text == "marker"; }));
  }
  // A page is shown up to its limit, and up to a NUL byte.
  Show("<p>start " + repeat("word ", HtmlPage::kMaxPageBytes / 5) + " past</p>", "http://127.0.0.1:9/help");
  const auto words = Words();
  EXPECT_EQ(words.front().text, "start");
  EXPECT_NE(words.back().text, "past");
  Show(std::string("<p>before\0after</p>", 19), BundleUrl("p.htm"));
  EXPECT_EQ(Text(), "before");
  // Text alone keeps a '<' that starts no tag, and leaves out what scripts hold.
  Show(repeat("<span>", 300) + "a < b<script>hidden()</script> c", BundleUrl("p.htm"));
  EXPECT_EQ(Text(), "a < b c");
}

TEST_F(HtmlPageTest, PlacesAreFoundByIdAndByAnAnchorsName) {
  HtmlPage& page = Show("<p>top</p>" + std::string(40, ' ') + "<h2 id=\"second\">Second</h2><p>x</p><p>y</p><a name=\"third\">Third</a>",
                        BundleUrl("p.htm"), 200);
  const double second = page.AnchorTop("second"), third = page.AnchorTop("third");
  EXPECT_GT(second, 0);
  EXPECT_GT(third, second);
  EXPECT_LT(page.AnchorTop("none"), 0);
  EXPECT_LT(page.AnchorTop(""), 0);
}

}  // namespace
}  // namespace Html_Test
