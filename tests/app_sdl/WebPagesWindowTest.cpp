// The application's web pages in the real window (the SDL presenter on the offscreen driver), driven by
// window events through the window harness: the terms screen draws the bundle's terms page, heading first,
// and a click on its link hands the address to the system and loads it in the page (from the loopback
// fake); the help page comes from the loopback HTTP fake, is drawn, scrolls by drag, and its links and its
// back button are followed by clicks. Every screen reached is checked and photographed.
#include <SDL.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "Settings/NUIEulaView.h"
#include "Settings/NUIHelpView.h"
#include "ViewManager/ViewCommands.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "fakes/PeerProcess.h"
#include "platform/sdl/Input.h"
#include "platform/sdl/WebPageDrawer.h"
#include "platform/ui/Application.h"
#include "platform/ui/UserDefaults.h"
#include "window/WindowDriver.h"

namespace AppSdl_Test {
namespace {

using namespace std::chrono_literals;
using Window_Test::ExpectScreenPasses;
using Window_Test::OutputPixel;
using Window_Test::WindowDriver;

class WebPagesWindow : public NUI_Test::HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    HeadlessViewManagerTest::SetUp();
    ASSERT_TRUE(m_pages.Start("httpfake.py")) << m_pages.Error();
    m_base = "http://127.0.0.1:" + std::to_string(m_pages.Port());
    // The application's interface is landscape, in the window of the portrait screen.
    PL::Application::Shared().ChangeStatusBarOrientation(PL::Orientation::LandscapeRight);
    MakeViewManager();
    PL::Sdl::PresenterOptions o;
    o.width = 960;
    o.height = 640;
    o.software = true;
    std::string error;
    m_presenter = PL::Sdl::Presenter::Create(o, &error);
    ASSERT_TRUE(m_presenter) << error;
    WindowDriver::Options d;
    d.pump = [this] {
      PL::Sdl::DispatchEvents(*m_presenter, m_mapper, m_window.Get(), {});
      Loop().Advance(std::chrono::microseconds(16667));
      Loop().RunPending();
      m_presenter->Draw(m_window.Get());
    };
    d.alertClasses = {"NUICustomAlertView"};
    m_driver = std::make_unique<WindowDriver>(*m_presenter, [this] { return m_window.Get(); }, d);
  }
  void TearDown() override {
    m_driver.reset();
    m_presenter.reset();
    HeadlessViewManagerTest::TearDown();
    m_pages.Stop();
  }
  void Route(const std::string& path, const std::string& html) {
    std::string body;
    for (char c : html) body += c == '"' ? std::string("\\\"") : std::string(1, c);
    const std::string r = m_pages.Control(R"({"cmd":"route","path":")" + path + R"(","reply":{"content_type":"text/html","body":")" + body + "\"}}");
    ASSERT_TRUE(SE_Test::ReplyOk(r)) << r;
  }
  // Pumps frames until the web view has its page at url laid out and drawn (the page's server answers on
  // its own time; bounded).
  PL::Html::HtmlPage* Until(PL::WebView& web, const std::string& url) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      m_driver->Pump();
      PL::Html::HtmlPage* page = m_presenter->WebPages()->PageOf(web);
      if (!web.IsLoading() && web.URL() == url && page) {
        m_driver->Pump();
        return page;
      }
      std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "no page " << url << " (showing " << web.URL() << ")";
    return nullptr;
  }
  // Pumps until the screen switch has ended (the root takes touches, its transition is over); bounded.
  bool SwitchEnded() {
    PL::View* root = m_vm->mViewController->GetView();
    for (int i = 0; i < 600 && (!root->IsUserInteractionEnabled() || root->IsAnimating()); ++i) m_driver->Pump();
    return root->IsUserInteractionEnabled() && !root->IsAnimating();
  }
  // The topmost line of the page's text.
  static std::string FirstLine(PL::Html::HtmlPage& page) {
    auto runs = page.TextRuns();
    std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.frame.Y() < b.frame.Y(); });
    std::string line;
    for (const auto& r : runs)
      if (!runs.empty() && r.frame.Y() == runs.front().frame.Y() && r.text != " ") line += (line.empty() ? "" : " ") + r.text;
    return line;
  }
  // The window point of a page point of the web view, as it is scrolled now.
  static PL::Point WindowPointOf(const PL::WebView& web, double x, double y) {
    const PL::Point o = web.GetScrollView()->ContentOffset();
    return web.ConvertToWindow({x - o.x + web.Bounds().X(), y - o.y + web.Bounds().Y()});
  }
  // Whether the output shows text inside the page rectangle r of the web view: ink (far from white) on the
  // page's white canvas.
  bool Inked(const PL::WebView& web, const PL::Rect& r) const {
    const OutputPixel a = m_driver->PixelAt(WindowPointOf(web, r.MinX(), r.MinY()));
    const OutputPixel b = m_driver->PixelAt(WindowPointOf(web, r.MaxX(), r.MaxY()));
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(m_presenter->ReadPixels(rgba, w, h));
    int ink = 0, white = 0, all = 0;
    for (int y = std::max(0, a.y); y < std::min(h, b.y); ++y)
      for (int x = std::max(0, a.x); x < std::min(w, b.x); ++x, ++all) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        ink += std::min({p[0], p[1], p[2]}) < 160;
        white += std::min({p[0], p[1], p[2]}) > 240;
      }
    return all > 0 && ink * 20 > all && white * 3 > all;
  }
  bool HeadingDrawn(const PL::WebView& web, PL::Html::HtmlPage& page) const {
    auto runs = page.TextRuns();
    if (runs.empty()) return false;
    const auto top = *std::min_element(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.frame.Y() < b.frame.Y(); });
    return Inked(web, top.frame);
  }

  SE_Test::PeerProcess m_pages;
  std::string m_base;
  std::unique_ptr<PL::Sdl::Presenter> m_presenter;
  PL::Sdl::InputMapper m_mapper;
  std::unique_ptr<WindowDriver> m_driver;
};

TEST_F(WebPagesWindow, TheTermsScreenDrawsItsPageAndAClickedLinkGoesToTheSystemAndThePage) {
  Route("/terms", "<html><body><h1>Full terms</h1><p>All of them.</p></body></html>");
  // The bundle's terms page, its link pointed at the loopback fake.
  std::string eula = ReadFile(Resource("eula.htm"));
  const size_t href = eula.find("http://www.tavrabox.invalid/terms");
  ASSERT_NE(href, std::string::npos);
  eula.replace(href, std::string("http://www.tavrabox.invalid/terms").size(), m_base + "/terms");
  std::ofstream(Resource("eula.htm"), std::ios::binary | std::ios::trunc) << eula;

  // The first start's terms screen, shown the way the start-up sequence shows it.
  m_vm->mSession.mViewToLaunchAtStartUp = 2;
  m_vm->doNextStepAfterLoadView();
  PL::Ref<NUIEulaView> terms = m_vm->mEulaView;
  ASSERT_TRUE(terms);
  PL::WebView& web = *terms->mWebView;
  PL::Html::HtmlPage* page = Until(web, "file://" + Resource("eula.htm"));
  ASSERT_TRUE(page);
  ASSERT_TRUE(SwitchEnded());
  EXPECT_EQ(FirstLine(*page), "Terms of use");
  EXPECT_TRUE(HeadingDrawn(web, *page));
  EXPECT_TRUE(terms->mAcceptButton->mButton()->IsEnabled());
  ExpectScreenPasses(*m_driver, "terms");

  // A click on the link: the system's URL handler gets it, and the page loads it too.
  ASSERT_EQ(web.LinkAreas().size(), 1u);
  const PL::WebView::LinkArea link = web.LinkAreas()[0];
  m_driver->ClickAt(m_driver->PixelAt(WindowPointOf(web, link.frame.MidX(), link.frame.MidY())));
  EXPECT_EQ(PL::Application::Shared().OpenedURLs(), std::vector<std::string>{m_base + "/terms"});
  page = Until(web, m_base + "/terms");
  ASSERT_TRUE(page);
  EXPECT_EQ(FirstLine(*page), "Full terms");
  EXPECT_TRUE(HeadingDrawn(web, *page));
  EXPECT_TRUE(terms->mAcceptButton->mButton()->IsEnabled());
  ExpectScreenPasses(*m_driver, "full-terms");
}

TEST_F(WebPagesWindow, TheHelpPageFromTheNetworkIsDrawnScrollsAndFollowsClickedLinksAndBack) {
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "<p>Topic " + std::to_string(i) + " explained in a sentence or two.</p>";
  Route("/help/en", "<html><head><title>Help</title></head><body><h1>Help topics</h1><p>Read <a href=\"page2\">the second page</a>.</p>" +
                        lines + "<ul><li>One</li><li>Two</li></ul><table border=\"1\"><tr><td>Key</td><td>Value</td></tr></table></body></html>");
  Route("/help/page2", "<html><body><h2>Second page</h2><p>Back to <a href=\"/help/en\">the topics</a>.</p></body></html>");
  PL::UserDefaults::Standard().SetStringArray(PL::UserDefaults::kLanguagesKey, {"en"});
  m_vm->mHandles.mDataArchiver->mConfigData->mHelpUrl = m_base + "/help/";
  m_vm->setMainState(EMainStateSettings, 0, 0);
  m_vm->screenMaking()->createSettingsView();
  m_vm->handleCommand(ESettingsViewHelpCmd, nullptr);
  auto* help = dynamic_cast<NUIHelpView*>(m_vm->mHelpView.Get());
  ASSERT_TRUE(help);
  PL::WebView& web = *help->mHelpWebView;
  PL::Html::HtmlPage* page = Until(web, m_base + "/help/en");
  ASSERT_TRUE(page);
  ASSERT_TRUE(SwitchEnded());
  EXPECT_FALSE(page->LoadedAsText());
  EXPECT_EQ(FirstLine(*page), "Help topics");
  EXPECT_TRUE(HeadingDrawn(web, *page));
  ExpectScreenPasses(*m_driver, "help");

  // The page is longer than its view: a drag brings its end up.
  const double max = web.GetScrollView()->ContentSize().height - web.Bounds().Height();
  ASSERT_GT(max, 300);
  const PL::Rect shown = m_driver->ShownRect(web);
  for (int i = 0; i < 20 && web.GetScrollView()->ContentOffset().y < max; ++i) {
    m_driver->Drag(m_driver->PixelAt({shown.MidX(), shown.MaxY() - 10}), m_driver->PixelAt({shown.MidX(), shown.MinY() + 10}), 8);
    for (int k = 0; k < 300 && web.GetScrollView()->IsDecelerating(); ++k) m_driver->Pump();
  }
  EXPECT_EQ(web.GetScrollView()->ContentOffset().y, max);
  ExpectScreenPasses(*m_driver, "help-end");
  web.GetScrollView()->SetContentOffset({0, 0});
  m_driver->Pump();

  // A click on the link loads the next page from the server; the back button (a picture) returns.
  ASSERT_FALSE(web.LinkAreas().empty());
  const PL::WebView::LinkArea link = web.LinkAreas()[0];
  ASSERT_EQ(link.href, "page2");
  m_driver->ClickAt(m_driver->PixelAt(WindowPointOf(web, link.frame.MidX(), link.frame.MidY())));
  page = Until(web, m_base + "/help/page2");
  ASSERT_TRUE(page);
  EXPECT_EQ(FirstLine(*page), "Second page");
  EXPECT_TRUE(HeadingDrawn(web, *page));
  EXPECT_TRUE(help->mBackwardButton->IsUserInteractionEnabled());
  ExpectScreenPasses(*m_driver, "help-second");
  m_driver->Click(*help->mBackwardButton);
  page = Until(web, m_base + "/help/en");
  ASSERT_TRUE(page);
  EXPECT_EQ(FirstLine(*page), "Help topics");
  EXPECT_TRUE(help->mForwardButton->IsUserInteractionEnabled());
  EXPECT_TRUE(PL::Application::Shared().OpenedURLs().empty());
}

}  // namespace
}  // namespace AppSdl_Test
