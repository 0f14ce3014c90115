// Web views' pages through the real presenter on the offscreen driver, driven by window events (the window
// harness): the bundle's terms page shows its heading where its layout puts it; a page longer than its view
// scrolls by drags (slow, one giant move, a burst of moves) and by the wheel, to its last line; a click on a
// link follows it, at any window size, while a drag that starts on a link scrolls; a link to a place in the
// page shows that place; a wide page is shrunk to its view when the view scales pages to fit; a page's
// parts (backgrounds, borders, bullets, bundle pictures, styled text) are drawn where its layout puts them.
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <tuple>

#include "fakes/PeerProcess.h"
#include "platform/sdl/Input.h"
#include "platform/sdl/WebPageDrawer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "sdl/SdlFixture.h"
#include "window/WindowDriver.h"

namespace PL_Test {
namespace {

using PL::Make;
using PL::Rect;
using PL::Ref;
using Window_Test::OutputPixel;
using Window_Test::WindowDriver;

struct LandscapeRoot : PL::ViewController {
  bool ShouldAutorotate(PL::Orientation o) override { return PL::IsLandscape(o); }
};

// Records what the web view asks, and lets every load start.
struct Loads : PL::WebViewDelegate {
  bool ShouldStartLoad(PL::WebView&, const std::string& url, NavigationType type) override {
    asked.push_back(url);
    types.push_back(type);
    return true;
  }
  void DidFailLoad(PL::WebView&, int32_t code, const std::string&) override { failures.push_back(code); }
  std::vector<std::string> asked;
  std::vector<NavigationType> types;
  std::vector<int32_t> failures;
};

class WebPageTest : public SdlTest {
 protected:
  void SetUp() override {
    SdlTest::SetUp();
    // The application's landscape interface in the window of the portrait screen.
    PL::Application::Shared().ChangeStatusBarOrientation(PL::Orientation::LandscapeRight);
    m_window = Make<PL::Window>(PL::Screen::Main().Bounds());
    m_window->SetBackgroundColor(PL::Color::Black());
    m_root = Make<LandscapeRoot>();
    m_window->SetRootViewController(m_root);
    m_window->MakeKeyAndVisible();
    // Where the terms screen puts its page.
    m_web = Make<PL::WebView>(Rect(0, 0, 480, 270));
    m_web->SetDelegate(&m_loads);
    m_root->GetView()->AddSubview(m_web);
  }
  void TearDown() override {
    m_driver.reset();
    m_web->SetDelegate(nullptr);
    m_web.Reset();
    m_window->SetRootViewController(nullptr);
    m_window.Reset();
    SdlTest::TearDown();
  }
  WindowDriver& Drive(int w, int h) {
    m_driver = OpenDriven(w, h, m_mapper, [this] { return m_window.Get(); });
    return *m_driver;
  }
  std::string BundleUrl(const std::string& name) const { return "file://" + PL::Bundle::Main().ResourcePath() + "/" + name; }
  // Loads the bundle page and pumps until it is laid out (at most a second of frames).
  PL::Html::HtmlPage* Show(const std::string& name) {
    EXPECT_TRUE(m_web->LoadRequest(BundleUrl(name)));
    return Settle();
  }
  PL::Html::HtmlPage* Settle() {
    PL::Html::HtmlPage* page = nullptr;
    for (int i = 0; i < 60 && (m_web->IsLoading() || !(page = m_driver->GetPresenter().WebPages()->PageOf(*m_web))); ++i)
      m_driver->Pump();
    for (int i = 0; i < 200 && m_web->GetScrollView()->IsDecelerating(); ++i) m_driver->Pump();
    return page;
  }
  double Offset() const { return m_web->GetScrollView()->ContentOffset().y; }
  // The window point of a page point as the page is scrolled now.
  PL::Point WindowPointOf(double x, double y) const {
    const PL::Point o = m_web->GetScrollView()->ContentOffset();
    const double zoom = m_driver->GetPresenter().WebPages()->ZoomOf(*m_web);
    return {m_web->Frame().X() + x * zoom - o.x, m_web->Frame().Y() + y * zoom - o.y};
  }
  // The run of text with these words (its first), as laid out.
  PL::Html::HtmlPage::TextRun Run(PL::Html::HtmlPage& page, const std::string& text) const {
    for (const auto& r : page.TextRuns())
      if (r.text == text) return r;
    ADD_FAILURE() << "no run " << text;
    return {};
  }
  // Pixels inside the output rectangle of a run (as scrolled now) that are ink (far from white in some
  // colour), that are the white canvas, and all it covers.
  std::tuple<int, int, int> Ink(const PL::Html::HtmlPage::TextRun& run) const {
    const PL::Point a = WindowPointOf(run.frame.MinX(), run.frame.MinY()), b = WindowPointOf(run.frame.MaxX(), run.frame.MaxY());
    const OutputPixel p0 = m_driver->PixelAt(a), p1 = m_driver->PixelAt(b);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(m_driver->GetPresenter().ReadPixels(rgba, w, h));
    int dark = 0, white = 0, all = 0;
    for (int y = std::max(0, p0.y); y < std::min(h, p1.y); ++y)
      for (int x = std::max(0, p0.x); x < std::min(w, p1.x); ++x) {
        const uint8_t* px = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        dark += std::min({px[0], px[1], px[2]}) < 160;
        white += std::min({px[0], px[1], px[2]}) > 240;
        ++all;
      }
    return {dark, white, all};
  }
  // Text on the page's canvas: ink covers some of its box, the white canvas much of the rest.
  bool Drawn(const PL::Html::HtmlPage::TextRun& run) const {
    const auto [dark, white, all] = Ink(run);
    return all > 0 && dark * 20 > all && white * 3 > all;
  }
  void WritePage(const std::string& name, const std::string& html) const { WriteResource(name, html); }

  Ref<PL::Window> m_window;
  Ref<LandscapeRoot> m_root;
  Ref<PL::WebView> m_web;
  Loads m_loads;
  PL::Sdl::InputMapper m_mapper;
  std::unique_ptr<WindowDriver> m_driver;
};

// A page of a heading, `top`, n numbered lines and `bottom`.
std::string Lines(int n, const std::string& top = "<h1>Long page</h1>", const std::string& bottom = "") {
  std::string html = "<html><body>" + top;
  for (int i = 0; i < n; ++i) html += "<p>Line" + std::to_string(i) + " of the page, with a few more words to fill it.</p>";
  return html + bottom + "</body></html>";
}

TEST_F(WebPageTest, TheTermsPageShowsItsHeadingLegibly) {
  // The bundle's own terms page.
  std::ifstream in(SE_Test::PeerProcess::SourceDir() + "/resources/eula.htm", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  ASSERT_FALSE(bytes.str().empty());
  WritePage("eula.htm", bytes.str());
  WindowDriver& d = Drive(960, 640);
  PL::Html::HtmlPage* page = Show("eula.htm");
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->LoadedAsText());
  EXPECT_EQ(page->Title(), "Terms of use");
  // The heading is the topmost text, bold and larger than the body, and drawn dark on the white page.
  auto runs = page->TextRuns();
  ASSERT_FALSE(runs.empty());
  std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.frame.Y() < b.frame.Y(); });
  std::string heading;
  for (const auto& r : runs)
    if (r.frame.Y() == runs.front().frame.Y() && r.text != " ") heading += (heading.empty() ? "" : " ") + r.text;
  EXPECT_EQ(heading, "Terms of use");
  EXPECT_TRUE(runs.front().font.bold);
  EXPECT_GT(runs.front().font.size, Run(*page, "By").font.size);
  for (const auto& r : runs) {
    SCOPED_TRACE(r.text);
    if (!std::any_of(r.text.begin(), r.text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) continue;
    EXPECT_TRUE(Drawn(r));
    // Every line fits the view's width.
    EXPECT_LE(r.frame.MaxX(), m_web->Frame().Width());
  }
  // The page's canvas is white around the text, and the link is drawn in its own colour.
  const OutputPixel corner = d.PixelAt({m_web->Frame().MaxX() - 3, m_web->Frame().MaxY() - 3});
  EXPECT_EQ(Pixel(corner.x, corner.y), 0xffffffu);
  ASSERT_EQ(m_web->LinkAreas().size(), 1u);
  EXPECT_EQ(m_web->LinkAreas()[0].href, "http://www.tavrabox.invalid/terms");
  Window_Test::ExpectScreenPasses(d, "terms");
}

TEST_F(WebPageTest, ALongPageScrollsByDragAndWheelToItsLastLine) {
  WritePage("long.htm", Lines(40));
  WindowDriver& d = Drive(960, 640);
  PL::Html::HtmlPage* page = Show("long.htm");
  ASSERT_TRUE(page);
  const double max = m_web->GetScrollView()->ContentSize().height - m_web->Frame().Height();
  ASSERT_GT(max, 1000);
  const auto first = Run(*page, "Line0"), last = Run(*page, "Line39");
  EXPECT_TRUE(Drawn(first));
  EXPECT_EQ(std::get<2>(Ink(last)), 0);  // below the view
  Window_Test::ExpectScreenPasses(d, "long-top");

  // A slow drag moves the page with the pointer, and the text is drawn where it moved to.
  const OutputPixel middle = d.PixelAt({240, 200}), higher = d.PixelAt({240, 50});
  d.Drag(middle, higher, 10);
  EXPECT_NEAR(Offset(), 150, 2);
  const auto line3 = Run(*page, "Line3");
  EXPECT_TRUE(Drawn(line3));
  // The wheel: three notches towards the user move the page on by three steps.
  const double before = Offset();
  d.Wheel(middle, 0, -3);
  EXPECT_NEAR(Offset(), before + 3 * PL::Sdl::kWheelStep, 0.5);
  // A pointer at its fastest: one giant move, held and let go, pulls past the end and settles on it.
  d.Drag(middle, d.PixelAt({240, -3000}), 1);
  Settle();
  EXPECT_EQ(Offset(), max);
  EXPECT_TRUE(Drawn(last));
  Window_Test::ExpectScreenPasses(d, "long-end");
  // A burst: many moves queued between two frames, then a release at once (a throw back to the top).
  d.Press(d.PixelAt({240, 20}));
  SDL_Event e{};
  for (int i = 1; i <= 40; ++i) {
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(d.GetPresenter().NativeWindow());
    e.motion.state = SDL_BUTTON_LMASK;
    const OutputPixel p = d.PixelAt({240, 20 + 6.0 * i});
    e.motion.x = p.x;
    e.motion.y = p.y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  d.Pump();
  EXPECT_NEAR(Offset(), max - 240, 2);
  d.Release(d.PixelAt({240, 260}));
  Settle();
  EXPECT_GE(Offset(), 0);
  EXPECT_LE(Offset(), max - 240);
  // Wheel notches away from the user bring the first line back, and stop at the top.
  for (int i = 0; i < 100 && Offset() > 0; ++i) d.Wheel(middle, 0, 2);
  EXPECT_EQ(Offset(), 0);
  EXPECT_TRUE(Drawn(first));
}

TEST_F(WebPageTest, AClickOnALinkFollowsItAtAnySizeWhileADragFromALinkScrolls) {
  WritePage("one.htm", Lines(30, "<h1>One</h1><p>Read <a href=\"two.htm\">the second page</a> or jump to <a href=\"#end\">the end</a>.</p>",
                             "<p id=\"end\">The end.</p>"));
  WritePage("two.htm", "<html><body><h1>Two</h1><p>The second page.</p></body></html>");
  WindowDriver& d = Drive(960, 640);
  struct Size {
    int w, h;
  };
  for (const Size s : {Size{960, 640}, Size{1440, 700}, Size{500, 900}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    d.Resize(s.w, s.h);
    PL::Html::HtmlPage* page = Show("one.htm");
    ASSERT_TRUE(page);
    ASSERT_EQ(m_web->LinkAreas().size(), 2u);
    const PL::WebView::LinkArea link = m_web->LinkAreas()[0];
    ASSERT_EQ(link.href, "two.htm");
    const PL::Point centre = WindowPointOf(link.frame.MidX(), link.frame.MidY());

    // A drag that begins on the link scrolls the page and follows nothing.
    const size_t asked = m_loads.asked.size();
    d.Drag(d.PixelAt(centre), d.PixelAt({centre.x, centre.y - 60}), 4);
    EXPECT_GT(Offset(), 40);
    EXPECT_EQ(m_loads.asked.size(), asked);
    m_web->GetScrollView()->SetContentOffset({0, 0});
    d.Pump();

    // A click beside the link does nothing; a click on it follows it, as a clicked link.
    d.ClickAt(d.PixelAt({WindowPointOf(link.frame.MaxX(), 0).x + 12, centre.y}));
    EXPECT_EQ(m_loads.asked.size(), asked);
    d.ClickAt(d.PixelAt(centre));
    ASSERT_EQ(m_loads.asked.size(), asked + 1);
    EXPECT_EQ(m_loads.asked.back(), BundleUrl("two.htm"));
    EXPECT_EQ(m_loads.types.back(), PL::WebViewDelegate::NavigationType::LinkClicked);
    page = Settle();
    ASSERT_TRUE(page);
    EXPECT_EQ(m_web->URL(), BundleUrl("two.htm"));
    EXPECT_TRUE(Drawn(Run(*page, "Two")));
    Window_Test::ExpectScreenPasses(d, "followed");

    // Back on the first page, the link to its end shows the end.
    m_web->GoBack();
    page = Settle();
    ASSERT_TRUE(page);
    ASSERT_EQ(m_web->LinkAreas().size(), 2u);
    const PL::WebView::LinkArea toEnd = m_web->LinkAreas()[1];
    ASSERT_EQ(toEnd.href, "#end");
    d.ClickAt(d.PixelAt(WindowPointOf(toEnd.frame.MidX(), toEnd.frame.MidY())));
    page = Settle();
    ASSERT_TRUE(page);
    EXPECT_EQ(m_web->URL(), BundleUrl("one.htm#end"));
    EXPECT_EQ(Offset(), m_web->GetScrollView()->ContentSize().height - m_web->Frame().Height());
    EXPECT_TRUE(Drawn(Run(*page, "Line29")));
  }
  EXPECT_TRUE(m_loads.failures.empty());
}

TEST_F(WebPageTest, AWidePageIsShrunkToItsViewWhenTheViewScalesPagesToFit) {
  WritePage("wide.htm", "<html><body><table style=\"width: 1200px\"><tr><td>Wide</td><td>table</td></tr></table></body></html>");
  WindowDriver& d = Drive(960, 640);
  for (const bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "scales to fit" : "as laid out");
    m_web->SetScalesPageToFit(fit);
    PL::Html::HtmlPage* page = Show("wide.htm");
    ASSERT_TRUE(page);
    const PL::Size content = m_web->GetScrollView()->ContentSize();
    if (fit) {
      EXPECT_EQ(content.width, m_web->Frame().Width());
      EXPECT_LT(d.GetPresenter().WebPages()->ZoomOf(*m_web), 0.5);
    } else {
      EXPECT_GT(content.width, 1200);
      EXPECT_EQ(d.GetPresenter().WebPages()->ZoomOf(*m_web), 1);
    }
    EXPECT_TRUE(Drawn(Run(*page, "Wide")));
  }
}

TEST_F(WebPageTest, APagesBackgroundsBordersBulletsPicturesAndStyledTextAreDrawn) {
  // A 20 x 30 picture, pure blue.
  std::vector<uint8_t> blue;
  for (int i = 0; i < 20 * 30; ++i) blue.insert(blue.end(), {0, 0, 255, 255});
  std::string error;
  ASSERT_TRUE(PL::Sdl::WritePng(Resource("blue.png"), blue.data(), 20, 30, &error)) << error;
  WritePage("rich.htm",
            "<html><body><h2>Parts <i>of</i> a <b>page</b></h2>"
            "<div id=\"box\" style=\"background-color: #00ff00; height: 30px; width: 100px\"></div>"
            "<table id=\"grid\" style=\"border: 4px solid #ff0000; border-collapse: separate\"><tr><td>cell</td></tr></table>"
            "<ul><li>bullet</li></ul><p><img id=\"pic\" src=\"blue.png\"> <code>mono</code> <u>under</u></p></body></html>");
  WindowDriver& d = Drive(960, 640);
  PL::Html::HtmlPage* page = Show("rich.htm");
  ASSERT_TRUE(page);
  // Where each part is, from the layout's text and from the page's own order.
  const auto cell = Run(*page, "cell"), bullet = Run(*page, "bullet"), mono = Run(*page, "mono"), under = Run(*page, "under");
  EXPECT_TRUE(Run(*page, "of").font.italic);
  EXPECT_TRUE(Run(*page, "page").font.bold);
  EXPECT_EQ(mono.font.family, PL::Html::FontSpec::Family::Mono);
  EXPECT_TRUE(under.font.underline);
  for (const auto* r : {&cell, &bullet, &mono, &under}) EXPECT_TRUE(Drawn(*r)) << r->text;
  // The colour (0xRRGGBB) drawn at a page point.
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(d.GetPresenter().ReadPixels(rgba, w, h));
  auto colourAt = [&](double x, double y) {
    const OutputPixel p = d.PixelAt(WindowPointOf(x, y));
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) return 0xdeadbeefu;
    const uint8_t* c = &rgba[(static_cast<size_t>(p.y) * static_cast<size_t>(w) + static_cast<size_t>(p.x)) * 4];
    return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
  };
  // The box's background: below the heading, at the body's margin.
  const double boxTop = Run(*page, "Parts").frame.MaxY() + 12;
  bool green = false;
  for (double y = boxTop; y < cell.frame.MinY() && !green; y += 2) green = colourAt(20, y) == 0x00ff00u;
  EXPECT_TRUE(green) << "no green box between the heading and the table";
  // The table's red border just left of its cell.
  bool red = false;
  for (double x = cell.frame.MinX() - 1; x > 0 && !red; x -= 1) red = colourAt(x, cell.frame.MidY()) == 0xff0000u;
  EXPECT_TRUE(red) << "no red border left of the cell";
  // A bullet left of its item's text, in the text's colour.
  bool dot = false;
  for (double x = bullet.frame.MinX() - 2; x > bullet.frame.MinX() - 30 && !dot; x -= 0.5)
    for (double y = bullet.frame.MinY(); y < bullet.frame.MaxY() && !dot; y += 0.5) dot = colourAt(x, y) == 0x000000u;
  EXPECT_TRUE(dot) << "no bullet";
  // The bundle's picture on the line of the monospaced word, before it.
  bool picture = false;
  for (double x = 0; x < mono.frame.MinX() && !picture; x += 1)
    for (double y = mono.frame.MaxY() - 30; y < mono.frame.MaxY() && !picture; y += 1) picture = colourAt(x, y) == 0x0000ffu;
  EXPECT_TRUE(picture) << "no picture";
  // The underline runs under the underlined word.
  bool line = false;
  for (double y = under.frame.MidY(); y < under.frame.MaxY() + 4 && !line; y += 0.5) {
    int dark = 0;
    for (double x = under.frame.MinX(); x < under.frame.MaxX(); x += 0.5) dark += colourAt(x, y) == 0x000000u;
    line = dark >= static_cast<int>(under.frame.Width() * 2 * 0.9);
  }
  EXPECT_TRUE(line) << "no underline";
  Window_Test::ExpectScreenPasses(d, "rich");
}

}  // namespace
}  // namespace PL_Test
