// The web view: which addresses load at all (http, https, files inside the bundle folder), link
// resolution, the back/forward list, a newer load cancelling the running one (-999), answers arriving on
// another thread, and a web view gone before its answer.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "UiFixture.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/WebView.h"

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

}  // namespace
}  // namespace PL_Test
