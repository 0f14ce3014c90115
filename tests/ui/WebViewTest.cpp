// The web view: which addresses load at all (http, https, files inside the bundle folder), link
// resolution, the back/forward list, a newer load cancelling the running one (-999), answers arriving on
// another thread, and a web view gone before its answer; its scroll view, and touches through the window:
// a tap on a laid-out link follows it, a drag scrolls instead, a new page starts at its top (or at the place
// its address names).
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "UiFixture.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace PL_Test {
namespace {

// Answers fetches when the test says so, from a thread of its own.
class ScriptedFetcher final : public PL::WebPageFetcher {
 public:
  uint64_t Fetch(const std::string& url, Done done) override {
    pending.push_back({++last, url, std::move(done)});
    return last;
  }
  void Cancel(uint64_t id) override { cancelled.push_back(id); }
  // Answers the oldest fetch (status 200 with body, or a failure) from another thread.
  void Answer(const std::string& body, int32_t errorCode = 0) {
    Pending p = std::move(pending.front());
    pending.erase(pending.begin());
    Result r;
    r.ok = errorCode == 0;
    r.status = 200;
    r.body = body;
    r.errorCode = errorCode;
    r.description = errorCode ? "failed" : "";
    std::thread([p = std::move(p), r]() mutable { p.done(r); }).join();
  }
  struct Pending {
    uint64_t id;
    std::string url;
    Done done;
  };
  std::vector<Pending> pending;
  std::vector<uint64_t> cancelled;
  uint64_t last = 0;
};

class RecordingDelegate final : public PL::WebViewDelegate {
 public:
  bool ShouldStartLoad(PL::WebView&, const std::string& url, NavigationType type) override {
    asked.push_back(url);
    types.push_back(type);
    return allow;
  }
  void DidStartLoad(PL::WebView&) override { events.push_back("start"); }
  void DidFinishLoad(PL::WebView& v) override { events.push_back("finish " + v.URL()); }
  void DidFailLoad(PL::WebView&, int32_t code, const std::string&) override { events.push_back("fail " + std::to_string(code)); }
  std::vector<std::string> asked, events;
  std::vector<NavigationType> types;
  bool allow = true;
};

class WebViewTest : public UiTest {
 protected:
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  void SetUp() override {
    UiTest::SetUp();
    m_view = PL::Make<PL::WebView>(PL::Rect(0, 0, 100, 100));
    m_fetcher = std::make_shared<ScriptedFetcher>();
    m_view->SetFetcher(m_fetcher);
    m_view->SetDelegate(&m_delegate);
  }
  void TearDown() override {
    m_view.Reset();
    UiTest::TearDown();
  }
  PL::Ref<PL::WebView> m_view;
  std::shared_ptr<ScriptedFetcher> m_fetcher;
  RecordingDelegate m_delegate;
};

TEST_F(WebViewTest, OnlyHttpHttpsAndBundleFilesLoad) {
  const std::string bundle = PL::Bundle::Main().ResourcePath();
  std::filesystem::create_directories(bundle + "/sub");
  WriteFile(bundle + "/page.htm", "<p>in</p>");
  const std::string outside = m_docs.File("secret.htm");
  WriteFile(outside, "secret");
  struct Row {
    std::string url;
    bool allowed;
  } rows[] = {
      {"http://127.0.0.1/x", true},
      {"HTTPS://127.0.0.1/x", true},
      {"file://" + bundle + "/page.htm", true},
      {"file://" + bundle + "/sub/../page.htm", true},
      {"file://" + bundle + "/../" + std::filesystem::path(bundle).filename().string() + "x/page.htm", false},
      {"file://" + bundle + "/sub/../../secret.htm", false},
      {"file://" + outside, false},
      {"file:///etc/passwd", false},
      {"tavra://00ff", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ftp://127.0.0.1/x", false},
      {"http:/127.0.0.1", false},
      {"page2", false},
      {"", false},
  };
  for (const Row& r : rows) EXPECT_EQ(PL::WebView::IsAllowedAddress(r.url), r.allowed) << r.url;
  // A refused address reaches neither the delegate nor the fetcher.
  EXPECT_FALSE(m_view->LoadRequest("tavra://00ff"));
  EXPECT_TRUE(m_delegate.asked.empty());
  EXPECT_TRUE(m_fetcher->pending.empty());
  EXPECT_EQ(m_view->Refused(), 1u);
  // A bundle file loads without the fetcher.
  ASSERT_TRUE(m_view->LoadRequest("file://" + bundle + "/page.htm"));
  Turn();
  EXPECT_EQ(m_view->PageBytes(), "<p>in</p>");
  EXPECT_TRUE(m_fetcher->pending.empty());
}

TEST_F(WebViewTest, LinksResolveAgainstThePage) {
  struct Row {
    const char* base;
    const char* href;
    const char* resolved;
  } rows[] = {
      {"http://h:81/a/b/c", "d", "http://h:81/a/b/d"},
      {"http://h:81/a/b/c", "/d", "http://h:81/d"},
      {"http://h:81/a/b/c?x=/y", "d", "http://h:81/a/b/d"},
      {"http://h", "d", "http://h/d"},
      {"https://h/a", "//g/p", "https://g/p"},
      {"http://h/a", "https://o/p", "https://o/p"},
      {"http://h/a", "tavra://00", "tavra://00"},
      // A fragment or a query alone stays on the page.
      {"file:///b/p.htm", "#x", "file:///b/p.htm#x"},
      {"file:///b/p.htm#x", "#y", "file:///b/p.htm#y"},
      {"http://h/a/b?q=1#f", "#top", "http://h/a/b?q=1#top"},
      {"http://h/a/b?q=1#f", "?r=2", "http://h/a/b?r=2"},
  };
  for (const Row& r : rows) EXPECT_EQ(PL::WebView::Resolve(r.base, r.href), r.resolved) << r.base << " + " << r.href;
  EXPECT_EQ(PL::WebView::LinksIn("<a href=\"x\">1</a><A HREF='/y'>2</A><a href=z>3</a><a href=\"open"),
            (std::vector<std::string>{"x", "/y"}));
}

TEST_F(WebViewTest, HistoryCancellationAndAnswersFromOtherThreads) {
  ASSERT_TRUE(m_view->LoadRequest("http://h/1"));
  EXPECT_EQ(m_delegate.events, std::vector<std::string>{"start"});
  EXPECT_TRUE(m_view->IsLoading());
  // A newer load cancels the running one: -999 first, then the new start.
  ASSERT_TRUE(m_view->LoadRequest("http://h/2"));
  EXPECT_EQ(m_delegate.events, (std::vector<std::string>{"start", "fail -999", "start"}));
  EXPECT_EQ(m_fetcher->cancelled, std::vector<uint64_t>{1});
  // The cancelled fetch's late answer is dropped; the newer one's finishes.
  m_fetcher->Answer("one");
  Turn();
  EXPECT_TRUE(m_view->IsLoading());
  m_fetcher->Answer("<a href=\"3\">");
  Turn();
  EXPECT_EQ(m_delegate.events.back(), "finish http://h/2");
  EXPECT_FALSE(m_view->CanGoBack());
  ASSERT_TRUE(m_view->FollowLink(m_view->Links()[0]));
  EXPECT_EQ(m_delegate.types.back(), PL::WebViewDelegate::NavigationType::LinkClicked);
  m_fetcher->Answer("three");
  Turn();
  EXPECT_EQ(m_view->URL(), "http://h/3");
  EXPECT_TRUE(m_view->CanGoBack());
  EXPECT_FALSE(m_view->CanGoForward());
  m_view->GoBack();
  EXPECT_EQ(m_delegate.types.back(), PL::WebViewDelegate::NavigationType::BackForward);
  m_fetcher->Answer("two again");
  Turn();
  EXPECT_EQ(m_view->URL(), "http://h/2");
  EXPECT_TRUE(m_view->CanGoForward());
  // A failed load keeps the page and the list.
  m_view->GoForward();
  m_fetcher->Answer("", -1004);
  Turn();
  EXPECT_EQ(m_delegate.events.back(), "fail -1004");
  EXPECT_EQ(m_view->URL(), "http://h/2");
  EXPECT_TRUE(m_view->CanGoForward());
  // A load the delegate declines does not start.
  m_delegate.allow = false;
  EXPECT_FALSE(m_view->LoadRequest("http://h/4"));
  EXPECT_TRUE(m_fetcher->pending.empty());
  // A web view gone before its answer: the answer is dropped.
  m_delegate.allow = true;
  ASSERT_TRUE(m_view->LoadRequest("http://h/5"));
  const size_t before = m_delegate.events.size();
  m_view.Reset();
  EXPECT_EQ(m_fetcher->cancelled.back(), m_fetcher->last);
  m_fetcher->Answer("late");
  Turn();
  EXPECT_EQ(m_delegate.events.size(), before);
}

// A web view in a window showing a bundle page whose layout the test gives (as the presenter would).
class WebViewTouchTest : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    m_window = PL::Make<PL::Window>(PL::Rect(0, 0, 320, 480));
    m_window->MakeKeyAndVisible();
    m_view->SetFrame(PL::Rect(10, 20, 300, 400));
    m_window->AddSubview(m_view.Get());
    const std::string bundle = PL::Bundle::Main().ResourcePath();
    for (const char* name : {"one.htm", "two.htm", "three.htm"}) WriteFile(bundle + "/" + name, std::string("<p>") + name + "</p>");
    m_one = "file://" + bundle + "/one.htm";
    ASSERT_TRUE(m_view->LoadRequest(m_one));
    Turn();
    ASSERT_EQ(m_view->URL(), m_one);
    Layout(-1);
  }
  void TearDown() override {
    m_view->RemoveFromSuperview();
    m_window.Reset();
    WebViewTest::TearDown();
  }
  // Two links, one under the other (the second over two lines), on a page 2000 points tall.
  void Layout(double fragmentTop) {
    m_view->SetPageLayout({300, 2000}, {{PL::Rect(10, 10, 100, 20), "two.htm"}, {PL::Rect(10, 30, 100, 20), "three.htm"},
                                        {PL::Rect(10, 50, 40, 20), "three.htm"}}, fragmentTop);
  }
  // Window point of a page point while the page is scrolled by the scroll view's offset.
  PL::Point At(double x, double y) const {
    const PL::Point o = m_view->GetScrollView()->ContentOffset();
    return {10 + x - o.x, 20 + y - o.y};
  }
  PL::Ref<PL::Window> m_window;
  std::string m_one;
};

TEST_F(WebViewTouchTest, ATapOnALinkFollowsItAndAnythingElseDoesNot) {
  // The scroll view fills the web view and follows its size.
  EXPECT_EQ(m_view->GetScrollView()->Frame(), PL::Rect(0, 0, 300, 400));
  EXPECT_EQ(m_view->GetScrollView()->ContentSize(), (PL::Size{300, 2000}));
  struct Gesture {
    const char* name;
    std::vector<PL::Point> path;  // page points: press, moves, release
    std::string followed;         // the link's file, or empty
  } rows[] = {
      {"tap on the first link", {{20, 15}, {20, 15}}, "two.htm"},
      {"tap on the second box of a link", {{45, 65}, {45, 65}}, "three.htm"},
      {"press on one box and release on another of the same link", {{20, 47}, {25, 53}}, "three.htm"},
      {"a small wobble is still a tap", {{20, 15}, {23, 17}, {20, 16}}, "two.htm"},
      {"press on one link, release on the next", {{20, 27}, {20, 33}}, ""},
      {"press on a link, release beside it", {{105, 15}, {112, 15}}, ""},
      {"tap beside the links", {{200, 300}, {200, 300}}, ""},
      {"a drag that starts on a link scrolls", {{20, 45}, {20, 30}, {20, 10}, {20, -100}}, ""},
      {"a drag back onto the link it began on still scrolls", {{20, 15}, {20, 200}, {20, 15}}, ""},
  };
  for (const Gesture& g : rows) {
    SCOPED_TRACE(g.name);
    m_view->GetScrollView()->SetContentOffset({0, 0});
    const size_t asked = m_delegate.asked.size();
    // Window points are fixed when the touch begins: the page moves under the finger while dragging.
    std::vector<PL::Point> window;
    for (const PL::Point& p : g.path) window.push_back(At(p.x, p.y));
    m_window->TouchDown(window.front());
    for (size_t i = 1; i + 1 < window.size(); ++i) m_window->TouchMove(window[i]);
    m_window->TouchUp(window.back());
    Turn();
    if (g.followed.empty()) {
      EXPECT_EQ(m_delegate.asked.size(), asked);
      EXPECT_EQ(m_view->URL(), m_one);
    } else {
      ASSERT_EQ(m_delegate.asked.size(), asked + 1);
      EXPECT_EQ(m_delegate.types.back(), PL::WebViewDelegate::NavigationType::LinkClicked);
      EXPECT_EQ(m_view->URL(), "file://" + PL::Bundle::Main().ResourcePath() + "/" + g.followed);
      // The new page shows from its top, with no links until it is laid out.
      EXPECT_TRUE(m_view->LinkAreas().empty());
      EXPECT_EQ(m_view->GetScrollView()->ContentOffset(), (PL::Point{0, 0}));
      EXPECT_EQ(m_view->GetScrollView()->ContentSize(), (PL::Size{0, 0}));
      // A tap where the old page's link was does nothing now.
      const size_t now = m_delegate.asked.size();
      m_window->Tap(At(20, 15));
      EXPECT_EQ(m_delegate.asked.size(), now);
      ASSERT_TRUE(m_view->LoadRequest(m_one));
      Turn();
      Layout(-1);
    }
  }
  // Scrolled, a tap follows the link under the finger in page terms.
  m_view->GetScrollView()->SetContentOffset({0, 30});
  m_window->Tap(At(20, 45));
  Turn();
  EXPECT_EQ(m_view->URL(), "file://" + PL::Bundle::Main().ResourcePath() + "/three.htm");
}

TEST_F(WebViewTouchTest, AFragmentsPlaceIsShownOnTheFirstLayoutOnly) {
  ASSERT_TRUE(m_view->LoadRequest(m_one + "#later"));
  Turn();
  Layout(700);
  EXPECT_EQ(m_view->GetScrollView()->ContentOffset(), (PL::Point{0, 700}));
  // Laid out again (a new width): the user's place stays.
  m_view->GetScrollView()->SetContentOffset({0, 100});
  Layout(700);
  EXPECT_EQ(m_view->GetScrollView()->ContentOffset(), (PL::Point{0, 100}));
  // A place past the end shows the end; a shorter page keeps the offset inside it.
  ASSERT_TRUE(m_view->LoadRequest(m_one + "#end"));
  Turn();
  Layout(1990);
  EXPECT_EQ(m_view->GetScrollView()->ContentOffset(), (PL::Point{0, 1600}));
  m_view->SetPageLayout({300, 500}, {}, -1);
  EXPECT_EQ(m_view->GetScrollView()->ContentOffset(), (PL::Point{0, 100}));
  // A taller web view: the scroll view follows its size once laid out.
  m_view->SetFrame(PL::Rect(10, 20, 300, 450));
  m_view->LayoutIfNeeded();
  EXPECT_EQ(m_view->GetScrollView()->Frame(), PL::Rect(0, 0, 300, 450));
  EXPECT_EQ(m_view->GetScrollView()->ContentOffset(), (PL::Point{0, 50}));
}

}  // namespace
}  // namespace PL_Test
