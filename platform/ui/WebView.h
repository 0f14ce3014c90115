// A headless web view: it loads pages, keeps their bytes and a back/forward list, and tells its delegate
// what a page load does. It runs no script and draws nothing of the page.
//
// Only http and https addresses (fetched through the page fetcher the owner gives) and file addresses
// inside the main bundle's folder load; any other address is refused before the delegate is asked, and a
// link to it is neither loaded nor handed on (Refused() counts them). A new load while one runs ends the
// running one with DidFailLoad(-999). The delegate is asked first (ShouldStartLoad), then DidStartLoad, then
// DidFinishLoad or DidFailLoad on the main loop; an HTTP error status still finishes (the server's page is
// shown). Back and forward load the neighbouring entries of the list. Main thread only; the fetcher may
// answer on any thread (the answer is posted to the main loop).
//
// The page is shown in the web view's scroll view (GetScrollView(), filling the web view), which scrolls it
// by drag. Whoever lays the page out (the presenter: layout needs its fonts) tells the web view the page's
// size and where its links are (SetPageLayout); a tap that begins and ends on one link follows it
// (FollowLink). A new page clears both and shows its top, or, on its first layout, the place its address's
// fragment names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace PL {

class WebView;

// The one fetch operation a web view needs: GET url, answer once through done (any thread).
class WebPageFetcher {
 public:
  struct Result {
    bool ok = false;            // a response arrived
    int32_t status = 0;         // its HTTP status
    std::string body;
    int32_t errorCode = 0;      // when not ok: a web error code (-1004 cannot connect, -1001 timed out, ...)
    std::string description;    // when not ok: what went wrong, for the user
  };
  using Done = std::function<void(Result)>;
  virtual ~WebPageFetcher() = default;
  // Starts the fetch; answers an id for Cancel (0: not started, done is not called).
  virtual uint64_t Fetch(const std::string& url, Done done) = 0;
  // After Cancel the fetch's done is not called.
  virtual void Cancel(uint64_t id) = 0;
};

class WebViewDelegate {
 public:
  enum class NavigationType { LinkClicked = 0, FormSubmitted = 1, BackForward = 2, Reload = 3, FormResubmitted = 4, Other = 5 };
  virtual ~WebViewDelegate() = default;
  virtual bool ShouldStartLoad(WebView& view, const std::string& url, NavigationType type) {
    (void)view, (void)url, (void)type;
    return true;
  }
  virtual void DidStartLoad(WebView& view) { (void)view; }
  virtual void DidFinishLoad(WebView& view) { (void)view; }
  virtual void DidFailLoad(WebView& view, int32_t code, const std::string& description) {
    (void)view, (void)code, (void)description;
  }
};

class WebView : public View {
 public:
  static constexpr int32_t kErrorCancelled = -999;
  static constexpr int32_t kErrorCannotConnect = -1004;
  static constexpr int32_t kErrorFileDoesNotExist = -1100;
  static constexpr uint32_t kDataDetectorAll = 0xffffffffu;
  using NavigationType = WebViewDelegate::NavigationType;

  // A link of the laid-out page: a box it takes (page coordinates, the scroll view's content) and its href.
  struct LinkArea {
    Rect frame;
    std::string href;
    bool operator==(const LinkArea&) const = default;
  };

  explicit WebView(Rect frame = {});
  ~WebView() override;
  std::string ClassName() const override { return "WebView"; }
  void LayoutSubviews() override;

  WebViewDelegate* Delegate() const { return m_delegate; }
  void SetDelegate(WebViewDelegate* d) { m_delegate = d; }
  void SetFetcher(std::shared_ptr<WebPageFetcher> f) { m_fetcher = std::move(f); }
  bool ScalesPageToFit() const { return m_scalesPageToFit; }
  void SetScalesPageToFit(bool s) { m_scalesPageToFit = s; }
  uint32_t DataDetectorTypes() const { return m_dataDetectors; }
  void SetDataDetectorTypes(uint32_t t) { m_dataDetectors = t; }

  // Loads url (navigation type "other"); false when the address is refused or the delegate declined.
  bool LoadRequest(const std::string& url);
  // The user follows a link of the page (navigation type "link clicked"); a relative link is resolved
  // against the page's address.
  bool FollowLink(const std::string& href);
  bool CanGoBack() const { return m_index > 0; }
  bool CanGoForward() const { return m_index + 1 < static_cast<int64_t>(m_history.size()); }
  void GoBack();
  void GoForward();
  void StopLoading();

  bool IsLoading() const { return m_loading; }
  // The address and bytes of the page shown (empty before the first page).
  const std::string& URL() const { return m_url; }
  const std::string& PageBytes() const { return m_page; }
  int32_t PageStatus() const { return m_status; }
  // The href values of the page shown, in order.
  std::vector<std::string> Links() const { return LinksIn(m_page); }
  // The quoted href values of a page's bytes, in order.
  static std::vector<std::string> LinksIn(const std::string& page);
  // Addresses refused because of their scheme or place.
  size_t Refused() const { return m_refused; }
  // The number of the page shown, unique among the pages every web view has shown (0 before the first):
  // whoever lays the page out does it again when this changes.
  uint64_t PageSerial() const { return m_pageSerial; }

  // The scroll view the page is shown in (its content offset is the page's scroll position).
  ScrollView* GetScrollView() const { return m_scrollView.Get(); }
  // The layout of the page shown: its size (the scroll view's content size) and its links' boxes.
  // fragmentTop: where the place named by the address's fragment begins (negative: none); the first layout
  // of a page scrolls there.
  void SetPageLayout(Size size, std::vector<LinkArea> links, double fragmentTop = -1);
  const std::vector<LinkArea>& LinkAreas() const { return m_linkAreas; }
  // A tap on the page that began at `from` and ended at `to` (page coordinates): follows the link both lie
  // on, if any. True when a link was followed.
  bool TapPage(Point from, Point to);

  // An absolute address for href on the page at base.
  static std::string Resolve(const std::string& base, const std::string& href);
  // Whether a web view may load the address at all (http, https, or a file in the main bundle's folder).
  static bool IsAllowedAddress(const std::string& url);
  // The file a file address names when it lies inside the main bundle's folder (after resolving "..",
  // links and the like); empty otherwise.
  static std::string BundleFileFor(const std::string& url);

 private:
  bool Start(const std::string& url, NavigationType type, int64_t historyIndex);
  void Finished(uint64_t load, WebPageFetcher::Result result);

  WebViewDelegate* m_delegate = nullptr;
  std::shared_ptr<WebPageFetcher> m_fetcher;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  bool m_scalesPageToFit = false;
  uint32_t m_dataDetectors = 0;
  std::vector<std::string> m_history;
  int64_t m_index = -1;
  std::string m_url, m_page;
  int32_t m_status = 0;
  bool m_loading = false;
  uint64_t m_load = 0;          // number of the load that runs
  uint64_t m_fetchId = 0;       // the fetcher's id of it
  std::string m_pendingUrl;
  int64_t m_pendingIndex = -1;  // the list entry a back/forward load goes to; -1: a new entry
  size_t m_refused = 0;
  uint64_t m_pageSerial = 0;
  Ref<ScrollView> m_scrollView;
  std::vector<LinkArea> m_linkAreas;
  bool m_laidOut = false;  // the page shown had its first layout
};

}  // namespace PL
