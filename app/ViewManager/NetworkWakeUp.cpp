#include "ViewManager/NetworkWakeUp.h"

#include "Engine/Engine.h"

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
  if (!m_request) return;
  m_request->SE_Close();
  m_request.Reset();
}

bool NUINetworkWakeUp::Start(const std::string& url) {
  if (m_running) return false;
  std::string base, path;
  if (!SplitUrl(url, base, path)) return false;
  Close();
  m_request.Attach(SE::SE_Engine::SE_CreateWebRequest(base.c_str(), path.c_str(), this));
  if (!m_request) return false;
  m_running = true;
  if (SE::SE_Failed(m_request->SE_Send(kTotalTimeoutMs, kConnectTimeoutMs))) {
    m_running = false;
    return false;
  }
  return true;
}
