#include "ViewManager/NetworkWakeUp.h"

namespace {

// Splits "scheme://host[:port]/path" into the base ("scheme://host[:port]") and the path without its first
// "/". False when the text has no scheme or no host.
bool SplitUrl(const std::string& url, std::string& base, std::string& path) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  const size_t slash = url.find('/', scheme + 3);
  base = url.substr(0, slash);
  path = slash == std::string::npos ? std::string() : url.substr(slash + 1);
  return base.size() > scheme + 3;
}

}  // namespace

NUINetworkWakeUp::~NUINetworkWakeUp() { Close(); }

void NUINetworkWakeUp::Close() {
  if (!m_connection) return;
  m_connection->SE_Close();
  m_connection.Reset();
}

bool NUINetworkWakeUp::Start(const std::string& url) {
  if (m_running) return false;
  std::string base, path;
  if (!SplitUrl(url, base, path)) return false;
  Close();
  m_connection.Attach(SE_HTTP::ISE_HttpManager::SE_HttpCreateConnection(
      0, this, nullptr, CSE_UAL_Desc8(base.c_str()), -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2,
      SE_HTTP::SE_AuthHTTPData()));
  if (!m_connection) return false;
  const CSE_UAL_Desc8 object(path.c_str());
  SE_Ref<SE_HTTP::ISE_HttpRequest> request = SE_Ref<SE_HTTP::ISE_HttpRequest>::Adopt(
      m_connection->SE_HttpCreateRequest(&object, SE_HTTP::SE_HTTP_GET, 0, nullptr));
  if (!request) return false;
  m_running = true;
  if (SE::SE_Failed(m_connection->SE_HttpSendRequest(request.Get(), kTotalTimeoutMs, kConnectTimeoutMs))) {
    m_running = false;
    return false;
  }
  return true;
}
