// The help page and the terms screen with real page loads (H2): the web view fetches from the loopback
// HTTP fake through the engine's HTTP layer, and the terms page from the bundle. The help address with the
// phone's language; back and forward across linked pages; a failing page shows its description, a load
// cancelled by a newer one shows nothing; links with other schemes are refused and never handed on; the
// terms buttons held until the page has loaded or failed.
#include <filesystem>
#include <string>
#include <vector>

#include "Common/NUICustomAlertView.h"
#include "Settings/NUIEulaView.h"
#include "Settings/NUIHelpView.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "fakes/PeerProcess.h"
#include "platform/ui/Application.h"
#include "platform/ui/UserDefaults.h"

namespace NUI_Test {
namespace {

class WebPagesTest : public HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    HeadlessViewManagerTest::SetUp();
    ASSERT_TRUE(m_pages.Start("httpfake.py")) << m_pages.Error();
    m_base = "http://127.0.0.1:" + std::to_string(m_pages.Port());
    Route("/help/fr", R"({"body":"<html><a href=\"page2\">next</a></html>","content_type":"text/html"})");
    Route("/help/en", R"({"body":"<html>english</html>","content_type":"text/html"})");
    Route("/help/page2",
          R"({"body":"<html><a href=\"tavra://00ff\">k</a><a href=\"/help/fr\">home</a></html>","content_type":"text/html"})");
    Route("/help/gone", R"({"action":"close"})");
    Route("/help/slow", R"({"delay_ms":3000,"body":"late"})");
    Route("/terms", R"({"body":"<html>full terms</html>","content_type":"text/html"})");
    MakeViewManager();
  }
  void TearDown() override {
    HeadlessViewManagerTest::TearDown();
    m_pages.Stop();
  }
  void Route(const std::string& path, const std::string& reply) {
    const std::string r = m_pages.Control(R"({"cmd":"route","path":")" + path + R"(","reply":)" + reply + "}");
    ASSERT_TRUE(SE_Test::ReplyOk(r)) << r;
  }
  std::vector<std::string> Requested() {
    const std::string reply = m_pages.Control(R"({"cmd":"requests","path":"/"})");
    std::vector<std::string> out;
    const std::string key = "\"path\":\"";
    for (size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at + 1)) {
      const size_t start = at + key.size();
      out.push_back(reply.substr(start, reply.find('"', start) - start));
    }
    return out;
  }
  std::vector<std::string> AlertMessages() const {
    std::vector<std::string> out;
    for (const auto& s : m_vm->mViewController->GetView()->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get()); a && a->mMessage()) out.push_back(a->mMessage()->Text());
    return out;
  }
  // Waits until the web view has ended its load.
  static bool Loaded(PL::WebView& w) {
    return Poll([&w] { return !w.IsLoading(); }, std::chrono::seconds(30));
  }
  NUIHelpView* OpenHelp(const std::string& helpUrl) {
    m_vm->mHandles.mDataArchiver->mConfigData->mHelpUrl = helpUrl;
    m_vm->setMainState(EMainStateSettings, 0, 0);
    m_vm->screenMaking()->createSettingsView();
    m_vm->handleCommand(ESettingsViewHelpCmd, nullptr);
    return dynamic_cast<NUIHelpView*>(m_vm->mHelpView.Get());
  }
  SE_Test::PeerProcess m_pages;
  std::string m_base;
};

TEST_F(WebPagesTest, HelpAddressWithTheLanguageAndBackForwardAcrossLinks) {
  PL::UserDefaults::Standard().SetStringArray(PL::UserDefaults::kLanguagesKey, {"fr", "en"});
  NUIHelpView* help = OpenHelp(m_base + "/help/");
  ASSERT_TRUE(help);
  PL::WebView& web = *help->mHelpWebView;
  EXPECT_TRUE(web.IsLoading());
  EXPECT_TRUE(help->mActivityIndicatorView && help->mActivityIndicatorView->IsAnimating());
  ASSERT_TRUE(Loaded(web));
  EXPECT_EQ(web.URL(), m_base + "/help/fr");
  EXPECT_EQ(Requested(), std::vector<std::string>{"/help/fr"});
  EXPECT_FALSE(help->mActivityIndicatorView);
  EXPECT_FALSE(help->mBackwardButton->IsUserInteractionEnabled());
  EXPECT_FALSE(help->mForwardButton->IsUserInteractionEnabled());

  // Following the page's link enables back; back enables forward; forward comes again.
  ASSERT_EQ(web.Links(), std::vector<std::string>{"page2"});
  ASSERT_TRUE(web.FollowLink(web.Links()[0]));
  ASSERT_TRUE(Loaded(web));
  EXPECT_EQ(web.URL(), m_base + "/help/page2");
  EXPECT_TRUE(help->mBackwardButton->IsUserInteractionEnabled());
  EXPECT_FALSE(help->mForwardButton->IsUserInteractionEnabled());
  help->mBackwardButton->SendActions(PL::ControlEvent::kTouchUpInside);
  ASSERT_TRUE(Loaded(web));
  EXPECT_EQ(web.URL(), m_base + "/help/fr");
  EXPECT_FALSE(help->mBackwardButton->IsUserInteractionEnabled());
  EXPECT_TRUE(help->mForwardButton->IsUserInteractionEnabled());
  help->mForwardButton->SendActions(PL::ControlEvent::kTouchUpInside);
  ASSERT_TRUE(Loaded(web));
  EXPECT_EQ(web.URL(), m_base + "/help/page2");

  // A link with another scheme is refused: nothing loads, nothing is handed on, no alert.
  ASSERT_EQ(web.Links().size(), 2u);
  EXPECT_FALSE(web.FollowLink(web.Links()[0]));
  EXPECT_FALSE(web.IsLoading());
  EXPECT_EQ(web.Refused(), 1u);
  EXPECT_EQ(web.URL(), m_base + "/help/page2");
  EXPECT_TRUE(PL::Application::Shared().OpenedURLs().empty());
  for (const char* other : {"javascript:alert(1)", "ftp://127.0.0.1/x", "file:///etc/passwd", "data:text/html,x"})
    EXPECT_FALSE(web.LoadRequest(other)) << other;
  EXPECT_TRUE(AlertMessages().empty());

  // Close returns to the settings.
  help->mCloseButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateSettings);
}

TEST_F(WebPagesTest, HelpAddressForEachLanguageSetting) {
  const std::string url = m_base + "/help/";
  PL::UserDefaults::Standard().SetStringArray(PL::UserDefaults::kLanguagesKey, {"fr"});
  EXPECT_EQ(NUIHelpView::HelpAddress(url), url + "fr");
  PL::UserDefaults::Standard().SetStringArray(PL::UserDefaults::kLanguagesKey, {});
  EXPECT_EQ(NUIHelpView::HelpAddress(url), url);
  EXPECT_EQ(NUIHelpView::HelpAddress(""), "");
  // No help address: the page loads nothing.
  NUIHelpView* help = OpenHelp("");
  ASSERT_TRUE(help);
  EXPECT_FALSE(help->mHelpWebView->IsLoading());
  EXPECT_TRUE(help->mHelpWebView->URL().empty());
  Turn();
  EXPECT_TRUE(Requested().empty());
}

TEST_F(WebPagesTest, FailuresShowTheirDescriptionButACancelledLoadNothing) {
  PL::UserDefaults::Standard().SetStringArray(PL::UserDefaults::kLanguagesKey, {"en"});
  NUIHelpView* help = OpenHelp(m_base + "/help/");
  ASSERT_TRUE(help);
  PL::WebView& web = *help->mHelpWebView;
  ASSERT_TRUE(Loaded(web));
  // A slow page replaced by a newer load: the first ends as cancelled (-999), silently.
  ASSERT_TRUE(web.LoadRequest(m_base + "/help/slow"));
  ASSERT_TRUE(web.LoadRequest(m_base + "/help/fr"));
  ASSERT_TRUE(Loaded(web));
  EXPECT_EQ(web.URL(), m_base + "/help/fr");
  EXPECT_EQ(web.PageBytes().find("late"), std::string::npos);
  EXPECT_TRUE(AlertMessages().empty());
  // A page whose server closes the connection: the web view's description in an alert.
  ASSERT_TRUE(web.LoadRequest(m_base + "/help/gone"));
  ASSERT_TRUE(Loaded(web));
  const std::vector<std::string> alerts = AlertMessages();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_FALSE(alerts[0].empty());
  EXPECT_EQ(web.URL(), m_base + "/help/fr");  // the page shown stays
  EXPECT_FALSE(help->mActivityIndicatorView);
  // A server that is not there at all.
  m_pages.Stop();
  for (const auto& s : std::vector<PL::Ref<PL::View>>(m_vm->mViewController->GetView()->Subviews()))
    if (dynamic_cast<NUICustomAlertView*>(s.Get())) s->RemoveFromSuperview();
  ASSERT_TRUE(web.LoadRequest(m_base + "/help/en"));
  ASSERT_TRUE(Loaded(web));
  EXPECT_EQ(AlertMessages().size(), 1u);
}

TEST_F(WebPagesTest, TermsButtonsWaitForTheirPage) {
  struct Row {
    const char* name;
    bool pagePresent;
  } rows[] = {{"page in the bundle", true}, {"page missing", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (!r.pagePresent) std::filesystem::remove(Resource("eula.htm"));
    auto terms = PL::Make<NUIEulaView>(m_vm.Get());
    m_vm->mViewController->GetView()->AddSubview(terms);
    if (r.pagePresent) {
      EXPECT_FALSE(terms->mAcceptButton->mButton()->IsEnabled());
      EXPECT_FALSE(terms->mRejectButton->IsUserInteractionEnabled());
      EXPECT_TRUE(terms->mActivityIndicatorView);
    }
    ASSERT_TRUE(Loaded(*terms->mWebView));
    EXPECT_TRUE(terms->mAcceptButton->mButton()->IsEnabled());
    EXPECT_TRUE(terms->mRejectButton->IsUserInteractionEnabled());
    EXPECT_FALSE(terms->mActivityIndicatorView);
    if (r.pagePresent) {
      EXPECT_NE(terms->mWebView->PageBytes().find("Terms of use"), std::string::npos);
      // A link the user taps opens outside and loads in the page as well.
      ASSERT_TRUE(terms->mWebView->FollowLink(m_base + "/terms"));
      EXPECT_EQ(PL::Application::Shared().OpenedURLs(), std::vector<std::string>{m_base + "/terms"});
      ASSERT_TRUE(Loaded(*terms->mWebView));
      EXPECT_EQ(terms->mWebView->PageBytes(), "<html>full terms</html>");
      // Another scheme is neither loaded nor handed on.
      EXPECT_FALSE(terms->mWebView->FollowLink("tavra://00ff"));
      EXPECT_EQ(PL::Application::Shared().OpenedURLs().size(), 1u);
    }
    terms->RemoveFromSuperview();
  }
}

}  // namespace
}  // namespace NUI_Test
