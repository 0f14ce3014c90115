#include "Common/UIWebPageFetcher.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#include "Base/Base.h"
#include "Engine/Engine.h"
#include "Engine/WebRequest.h"

namespace {

// Splits "scheme://host[:port]/path?query" into the base ("scheme://host[:port]") and the rest without its
// first "/". False when the text has no scheme or no host.
bool SplitUrl(const std::string& url, std::string& base, std::string& object) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  size_t slash = url.find_first_of("/?#", scheme + 3);
  base = url.substr(0, slash);
  object = slash == std::string::npos ? std::string() : url.substr(slash);
  if (const size_t hash = object.find('#'); hash != std::string::npos) object.resize(hash);
  if (!object.empty() && object[0] == '/') object.erase(0, 1);
  return base.size() > scheme + 3;
}

// The status of the last status line in the header text ("HTTP/1.1 200 OK"); 0 when there is none.
int32_t LastStatus(const std::string& head) {
  int32_t status = 0;
  for (size_t at = head.find("HTTP/"); at != std::string::npos; at = head.find("HTTP/", at + 5)) {
    if (at != 0 && head[at - 1] != '\n') continue;
    const size_t space = head.find(' ', at);
    if (space == std::string::npos) break;
    status = static_cast<int32_t>(std::strtol(head.c_str() + space + 1, nullptr, 10));
  }
  return status;
}

// The web error code and text of a transfer that brought no response.
void DescribeFailure(SE::_WEB_REQUEST_END_E end, PL::WebPageFetcher::Result& r) {
  if (end == SE::SE_WEB_CANCELLED) {
    r.errorCode = PL::WebView::kErrorCancelled;
    r.description = "cancelled";
  } else if (end == SE::SE_WEB_TIMED_OUT) {
    r.errorCode = -1001;
    r.description = "The request timed out.";
  } else if (end == SE::SE_WEB_HOST_NOT_RESOLVED) {
    r.errorCode = -1003;
    r.description = "A server with the specified hostname could not be found.";
  } else if (end == SE::SE_WEB_CONNECT_FAILED) {
    r.errorCode = -1004;
    r.description = "Could not connect to the server.";
  } else {
    r.errorCode = -1005;
    r.description = "The network connection was lost.";
  }
}

}  // namespace

class UIWebPageFetcher::Transfer final : public SE::ISE_WebRequestListener {
 public:
  explicit Transfer(Done done) : m_done(std::move(done)) {}
  ~Transfer() override { Close(); }

  bool Start(const std::string& url) {
    std::string base, object;
    if (!SplitUrl(url, base, object)) return false;
    m_request.Attach(SE::SE_Engine::SE_CreateWebRequest(base.c_str(), object.c_str(), this));
    if (!m_request) return false;
    return SE::SE_Succeeded(m_request->SE_Send(kTotalTimeoutMs, kConnectTimeoutMs));
  }
  // No answer after this; the transfer is aborted.
  void Cancel() {
    m_cancelled = true;
    if (m_request) m_request->SE_Cancel();
  }
  bool Completed() const { return m_completed.load(); }
  void Close() {
    if (!m_request) return;
    m_request->SE_Close();
    m_request.Reset();
  }

  void OnWebResponse(const char* head, uint32_t length) override {
    if (head && length) m_result.status = LastStatus(std::string(head, length));
    m_result.ok = true;
  }
  void OnWebData(const uint8_t* data, uint32_t len) override {
    if (data && len) m_result.body.append(reinterpret_cast<const char*>(data), len);
  }
  void OnWebEnd(SE::_WEB_REQUEST_END_E end) override {
    if (end != SE::SE_WEB_DONE) {
      m_result.ok = false;
      m_result.body.clear();
      DescribeFailure(end, m_result);
    } else {
      m_result.ok = true;
    }
    if (!m_cancelled && m_done) m_done(std::move(m_result));
    m_completed = true;
  }

 private:
  Done m_done;
  Result m_result;
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_completed{false};
  SE_Ref<SE::ISE_WebRequest> m_request;
};

UIWebPageFetcher::UIWebPageFetcher() = default;

UIWebPageFetcher::~UIWebPageFetcher() {
  for (auto& [id, t] : m_transfers) t->Cancel();
  m_transfers.clear();  // each closes its connection, waiting for its worker
  if (m_httpUsed) SE::SE_Engine::SE_ReleaseHttpUse();
}

uint64_t UIWebPageFetcher::Fetch(const std::string& url, Done done) {
  // Connections of finished transfers are closed here, on the caller's thread.
  for (auto it = m_transfers.begin(); it != m_transfers.end();)
    it = it->second->Completed() ? m_transfers.erase(it) : std::next(it);
  // One use of the HTTP layer, taken at the first fetch: the engine has normally made the layer with its
  // own settings by then, and this only adds a use.
  if (!m_httpUsed) m_httpUsed = SE::SE_Succeeded(SE::SE_Engine::SE_AddHttpUse());
  if (!m_httpUsed) return 0;
  auto t = std::make_unique<Transfer>(std::move(done));
  if (!t->Start(url)) return 0;
  const uint64_t id = m_nextId++;
  m_transfers.emplace(id, std::move(t));
  return id;
}

void UIWebPageFetcher::Cancel(uint64_t id) {
  auto it = m_transfers.find(id);
  if (it != m_transfers.end()) it->second->Cancel();
}
