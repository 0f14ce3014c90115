/*
 * Fetches pages, keeps the current page's text and history, and turns taps into link loads.
 * Requests, followed links and history moves all meet in Start(), which checks the address, asks
 * the delegate and numbers the load; the result comes to Finished() through the main run loop.
 * Stopping or replacing a load changes the number, so a late result is recognised and dropped, and
 * closures check m_alive before touching the view. Whoever lays out the page then calls
 * SetPageLayout() with its size and link boxes, against which TapPage() tests the taps coming from
 * the scroll view.
 */
#include "platform/ui/WebView.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/RunLoop.h"
#include "platform/ui/Bundle.h"

namespace PL {

namespace {

constexpr const char* kFileScheme = "file://";

// Changes ASCII letters only and keeps the length, so a position found in the result is valid in
// the original text too; LinksIn() relies on this.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string SchemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  // A character not allowed in a scheme before the colon means there is no scheme: "a/b:c" is a
  // relative address because of its slash.
  for (size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return Lower(url.substr(0, colon));
}

// The file a file address names, when it lies inside the main bundle's folder (after resolving "..",
// links and the like); empty otherwise.
std::string BundleFileOf(const std::string& url) {
  if (Lower(url.substr(0, 7)) != kFileScheme) return {};
  std::string path = url.substr(7);
  if (const size_t cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
  // A host name after the two slashes leaves a path without a leading slash, so such an address is
  // refused.
  if (path.empty() || path[0] != '/') return {};
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::weakly_canonical(Bundle::Main().ResourcePath(), ec);
  if (ec || root.empty()) return {};
  // The weak form also accepts a path that does not exist. A missing file in the bundle thus
  // passes here and fails in Start() with its own error.
  const std::filesystem::path file = std::filesystem::weakly_canonical(path, ec);
  if (ec) return {};
  const std::string r = root.string(), f = file.string();
  // The character after the shared prefix must be a separator: with the root /app/res, the path
  // /app/res2/a has the same prefix but continues with "2". The root folder itself is refused by
  // its length.
  if (f.size() <= r.size() || f.compare(0, r.size(), r) != 0 || f[r.size()] != '/') return {};
  return f;
}

// The scroll view of a web view: it scrolls the page like any scroll view, and hands a touch that did not
// drag to the web view as a tap on the page.
class WebScrollView final : public ScrollView {
 public:
  WebScrollView(WebView& owner, Rect frame) : ScrollView(frame), m_owner(&owner) {}
  void Forget() { m_owner = nullptr; }

  void TouchesBegan(const Touch& t) override {
    m_start = t.LocationIn(this);
    m_dragged = false;
    ScrollView::TouchesBegan(t);
  }
  void TouchesMoved(const Touch& t) override {
    ScrollView::TouchesMoved(t);
    // Once set, this stays set until the next touch begins, so a drag that ends where it began is
    // no tap.
    m_dragged = m_dragged || IsDragging();
  }
  void TouchesEnded(const Touch& t) override {
    // Read before the base class handles the end of the touch, which may reset the dragging state.
    const bool tap = !m_dragged && !IsDragging();
    const Point end = t.LocationIn(this);
    // Handling the touch can release the web view and this view with it; the reference lets
    // m_owner be read afterwards.
    Ref<WebScrollView> hold(this);
    ScrollView::TouchesEnded(t);
    if (tap && m_owner) m_owner->TapPage(m_start, end);
  }
  void TouchesCancelled(const Touch& t) override {
    m_dragged = true;
    ScrollView::TouchesCancelled(t);
  }

 private:
  WebView* m_owner;  // cleared when the web view goes
  Point m_start;
  bool m_dragged = false;
};

}  // namespace

WebView::WebView(Rect frame) : View(frame) {
  m_scrollView = Make<WebScrollView>(*this, Rect(0, 0, frame.Width(), frame.Height()));
  m_scrollView->SetAutoresizingMask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
  AddSubview(m_scrollView);
}

WebView::~WebView() {
  *m_alive = false;
  // A fetch still running is of no use to anyone once the view is gone.
  if (m_loading && m_fetcher && m_fetchId) m_fetcher->Cancel(m_fetchId);
  static_cast<WebScrollView*>(m_scrollView.Get())->Forget();
}

void WebView::LayoutSubviews() {
  const Rect b = Bounds();
  if (m_scrollView->Frame().size == b.size && m_scrollView->Frame().origin == b.origin) return;
  m_scrollView->SetFrame(Rect(b.origin, b.size));
  // A page that now fits better keeps an offset inside it.
  if (!m_scrollView->IsTracking() && !m_scrollView->IsDecelerating()) m_scrollView->SetContentOffset(m_scrollView->ContentOffset());
}

void WebView::SetPageLayout(Size size, std::vector<LinkArea> links, double fragmentTop) {
  m_linkAreas = std::move(links);
  m_scrollView->SetContentSize(size);
  const bool first = !m_laidOut;
  m_laidOut = true;
  // A scroll in progress is not disturbed. The page already counts as laid out, so its fragment
  // position is not applied later either.
  if (m_scrollView->IsTracking() || m_scrollView->IsDecelerating()) return;
  // A negative fragmentTop means there is no position to jump to. Finished() resets m_laidOut, so
  // the jump can happen once for each page.
  if (first && fragmentTop >= 0)
    m_scrollView->SetContentOffset({0, fragmentTop});
  else
    m_scrollView->SetContentOffset(m_scrollView->ContentOffset());  // kept within the new size
}

bool WebView::TapPage(Point from, Point to) {
  // Following the link calls the delegate, which may drop the last outside reference to this view.
  Ref<WebView> hold(this);
  for (const LinkArea& a : m_linkAreas) {
    // The first area containing the release point decides. A link broken over two lines has two
    // boxes with one href, so pressing on one and releasing on the other still follows it.
    if (!a.frame.Contains(to)) continue;
    // The tap began on the same link (any of its boxes).
    for (const LinkArea& b : m_linkAreas)
      if (b.href == a.href && b.frame.Contains(from)) {
        const std::string href = a.href;  // the list changes when the link loads
        return FollowLink(href);
      }
    return false;
  }
  return false;
}

std::string WebView::BundleFileFor(const std::string& url) { return BundleFileOf(url); }

bool WebView::IsAllowedAddress(const std::string& url) {
  const std::string scheme = SchemeOf(url);
  if (scheme == "http" || scheme == "https") return url.size() > scheme.size() + 3 && url.compare(scheme.size(), 3, "://") == 0;
  if (scheme == "file") return !BundleFileOf(url).empty();
  return false;
}

std::string WebView::Resolve(const std::string& base, const std::string& href) {
  if (!SchemeOf(href).empty()) return href;
  if (href.empty()) return base;
  const size_t schemeEnd = base.find("://");
  if (schemeEnd == std::string::npos) return href;
  // A fragment or a query alone stays on the page's own address.
  if (href[0] == '#') return base.substr(0, base.find('#')) + href;
  if (href[0] == '?') return base.substr(0, base.find_first_of("?#")) + href;
  const size_t pathStart = base.find('/', schemeEnd + 3);
  const std::string origin = base.substr(0, pathStart);
  // Tested before the single slash, which would match as well. Only the base's scheme and its
  // colon are kept.
  if (href.compare(0, 2, "//") == 0) return base.substr(0, schemeEnd + 1) + href;
  if (href[0] == '/') return origin + href;
  std::string dir = pathStart == std::string::npos ? std::string("/") : base.substr(pathStart);
  if (const size_t cut = dir.find_first_of("?#"); cut != std::string::npos) dir.resize(cut);
  // Cuts after the last slash: for the base path /a/b.html?x=1 the query goes first, leaving
  // /a/b.html, then /a/, so c.html becomes /a/c.html. Dot segments stay as written.
  dir.resize(dir.rfind('/') + 1);
  return origin + dir + href;
}

// The index -1 marks a load that adds a history entry instead of moving to an existing one.
bool WebView::LoadRequest(const std::string& url) { return Start(url, NavigationType::Other, -1); }

bool WebView::FollowLink(const std::string& href) { return Start(Resolve(m_url, href), NavigationType::LinkClicked, -1); }

void WebView::GoBack() {
  // m_index itself moves only in Finished(), so a refused or failed step back leaves the position
  // as it was.
  if (CanGoBack()) Start(m_history[static_cast<size_t>(m_index - 1)], NavigationType::BackForward, m_index - 1);
}

void WebView::GoForward() {
  if (CanGoForward()) Start(m_history[static_cast<size_t>(m_index + 1)], NavigationType::BackForward, m_index + 1);
}

void WebView::StopLoading() {
  if (!m_loading) return;
  if (m_fetcher && m_fetchId) m_fetcher->Cancel(m_fetchId);
  m_loading = false;
  m_fetchId = 0;
  // A result already queued on the run loop can't be cancelled any more; the new number makes
  // Finished() ignore it. All this state is settled before the delegate is told, as it may start
  // another load.
  ++m_load;
  if (m_delegate) m_delegate->DidFailLoad(*this, kErrorCancelled, "cancelled");
}

bool WebView::Start(const std::string& url, NavigationType type, int64_t historyIndex) {
  if (!IsAllowedAddress(url)) {
    ++m_refused;
    return false;
  }
  if (m_delegate && !m_delegate->ShouldStartLoad(*this, url, type)) return false;
  // Comes after the checks, so a refused address leaves the current load running.
  StopLoading();
  const uint64_t load = ++m_load;
  m_loading = true;
  m_pendingUrl = url;
  m_pendingIndex = historyIndex;
  m_fetchId = 0;
  if (m_delegate) m_delegate->DidStartLoad(*this);
  if (load != m_load) return true;  // the delegate started another load
  if (SchemeOf(url) == "file") {
    WebPageFetcher::Result r;
    // The file is read at once, but its result still goes through the run loop, so the delegate
    // hears of the end only after Start() has returned, as with a fetch.
    std::ifstream in(BundleFileOf(url), std::ios::binary);
    if (in) {
      r.ok = true;
      r.status = 200;
      r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      r.errorCode = kErrorFileDoesNotExist;
      r.description = "The requested file does not exist.";
    }
    std::weak_ptr<bool> alive = m_alive;
    SE_Platform::RunLoop::Main().Perform([this, alive, load, r = std::move(r)]() mutable {
      if (auto a = alive.lock(); a && *a) Finished(load, std::move(r));
    });
    return true;
  }
  std::weak_ptr<bool> alive = m_alive;
  if (m_fetcher)
    m_fetchId = m_fetcher->Fetch(url, [this, alive, load](WebPageFetcher::Result r) {
      // Passing the result on to the main loop brings Finished() there whatever thread the fetcher
      // calls back on.
      SE_Platform::RunLoop::Main().Perform([this, alive, load, r = std::move(r)]() mutable {
        if (auto a = alive.lock(); a && *a) Finished(load, std::move(r));
      });
    });
  if (m_fetchId == 0) {
    // No fetcher, or the fetch could not start: the load fails on the main loop.
    WebPageFetcher::Result r;
    r.errorCode = kErrorCannotConnect;
    r.description = "Could not connect to the server.";
    SE_Platform::RunLoop::Main().Perform([this, alive, load, r = std::move(r)]() mutable {
      if (auto a = alive.lock(); a && *a) Finished(load, std::move(r));
    });
  }
  return true;
}

void WebView::Finished(uint64_t load, WebPageFetcher::Result result) {
  if (load != m_load || !m_loading) return;  // cancelled or replaced
  m_loading = false;
  m_fetchId = 0;
  Ref<WebView> hold(this);
  if (!result.ok) {
    if (m_delegate) m_delegate->DidFailLoad(*this, result.errorCode, result.description);
    return;
  }
  // The address, page and history change only on success; after a failure the previous page stays
  // in place.
  m_url = m_pendingUrl;
  m_page = std::move(result.body);
  m_status = result.status;
  // The new page is laid out afresh and shown from its top.
  static uint64_t s_pages = 0;
  // Counted across all web views, so two pages never share a serial, even in different views.
  m_pageSerial = ++s_pages;
  m_laidOut = false;
  m_linkAreas.clear();
  m_scrollView->SetContentSize({});
  m_scrollView->SetContentOffset({});
  if (m_pendingIndex >= 0 && m_pendingIndex < static_cast<int64_t>(m_history.size())) {
    m_index = m_pendingIndex;
  } else {
    // Entries ahead of the current one are dropped: with A, B, C and the index at B, loading D
    // leaves A, B, D and the index at 2.
    m_history.resize(static_cast<size_t>(m_index + 1));
    m_history.push_back(m_url);
    m_index = static_cast<int64_t>(m_history.size()) - 1;
  }
  if (m_delegate) m_delegate->DidFinishLoad(*this);
}

std::vector<std::string> WebView::LinksIn(const std::string& page) {
  std::vector<std::string> out;
  const std::string lower = Lower(page);
  for (size_t at = lower.find("href="); at != std::string::npos; at = lower.find("href=", at + 5)) {
    const size_t start = at + 5;
    if (start >= page.size()) break;
    const char quote = page[start];
    // Values without quotes are skipped and the search goes on; a quote that is never closed ends
    // it, keeping the links found so far.
    if (quote != '"' && quote != '\'') continue;
    const size_t end = page.find(quote, start + 1);
    if (end == std::string::npos) break;
    out.push_back(page.substr(start + 1, end - start - 1));
  }
  return out;
}

}  // namespace PL
