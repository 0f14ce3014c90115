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

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string SchemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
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
  if (path.empty() || path[0] != '/') return {};
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::weakly_canonical(Bundle::Main().ResourcePath(), ec);
  if (ec || root.empty()) return {};
  const std::filesystem::path file = std::filesystem::weakly_canonical(path, ec);
  if (ec) return {};
  const std::string r = root.string(), f = file.string();
  if (f.size() <= r.size() || f.compare(0, r.size(), r) != 0 || f[r.size()] != '/') return {};
  return f;
}

}  // namespace

WebView::WebView(Rect frame) : View(frame) {}

WebView::~WebView() {
  *m_alive = false;
  if (m_loading && m_fetcher && m_fetchId) m_fetcher->Cancel(m_fetchId);
}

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
  const size_t pathStart = base.find('/', schemeEnd + 3);
  const std::string origin = base.substr(0, pathStart);
  if (href.compare(0, 2, "//") == 0) return base.substr(0, schemeEnd + 1) + href;
  if (href[0] == '/') return origin + href;
  std::string dir = pathStart == std::string::npos ? std::string("/") : base.substr(pathStart);
  if (const size_t cut = dir.find_first_of("?#"); cut != std::string::npos) dir.resize(cut);
  dir.resize(dir.rfind('/') + 1);
  return origin + dir + href;
}

bool WebView::LoadRequest(const std::string& url) { return Start(url, NavigationType::Other, -1); }

bool WebView::FollowLink(const std::string& href) { return Start(Resolve(m_url, href), NavigationType::LinkClicked, -1); }

void WebView::GoBack() {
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
  ++m_load;
  if (m_delegate) m_delegate->DidFailLoad(*this, kErrorCancelled, "cancelled");
}

bool WebView::Start(const std::string& url, NavigationType type, int64_t historyIndex) {
  if (!IsAllowedAddress(url)) {
    ++m_refused;
    return false;
  }
  if (m_delegate && !m_delegate->ShouldStartLoad(*this, url, type)) return false;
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
  m_url = m_pendingUrl;
  m_page = std::move(result.body);
  m_status = result.status;
  if (m_pendingIndex >= 0 && m_pendingIndex < static_cast<int64_t>(m_history.size())) {
    m_index = m_pendingIndex;
  } else {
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
    if (quote != '"' && quote != '\'') continue;
    const size_t end = page.find(quote, start + 1);
    if (end == std::string::npos) break;
    out.push_back(page.substr(start + 1, end - start - 1));
  }
  return out;
}

}  // namespace PL
