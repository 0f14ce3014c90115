#include "HTTP/HttpManager.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "HTTP/HttpConnection.h"

namespace SE_HTTP {
namespace {

// The live manager. Set, read and cleared under gManagerLock; every initialisation and uninitialisation
// changes its reference count under the same lock, so a count read there is exact.
std::mutex gManagerLock;
CSE_HttpManager* gManager = nullptr;

CSE_UAL_Desc8 Narrow(const CSE_UAL_Desc16& text) {
  CSE_UAL_Desc8 out("");
  SE_ConvertDesc16ToDescr8(text, out);
  return out;
}

}  // namespace

CSE_HttpManager* CSE_HttpManager::SE_Create() {
  auto* m = new (std::nothrow) CSE_HttpManager();
  if (m) m->AddRef();
  return m;
}

SE::SE_Result CSE_HttpManager::SE_HttpInitialize(const SE_InitHTTPData& data) {
  if (!m_curlStarted) {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return SE_HTTP_FAIL;
    m_curlStarted = true;
  }
  m_cache.reset(new (std::nothrow) CSE_CacheManager(data.m_dataDir, data.m_cacheBound));
  if (!m_cache || m_cache->Init() != SE_HTTP_OK) return SE_HTTP_FAIL;
  m_bound = data.m_cacheBound;
  m_proxy.reset();
  CSE_UAL_Desc8 host = Narrow(data.m_proxyHost);
  CSE_UAL_Desc8 user = Narrow(data.m_proxyUser);
  CSE_UAL_Desc8 password = Narrow(data.m_proxyPassword);
  // A proxy is used only when host, user and password are all given.
  if (host.Length() > 0 && user.Length() > 0 && password.Length() > 0) {
    CSE_Http_ProxyInfo proxy;
    proxy.m_type = SE_HTTP_PROXY_HTTP;
    char port[16];
    std::snprintf(port, sizeof port, ":%u", data.m_proxyPort);
    proxy.m_proxy = host;
    proxy.m_proxy += port;
    proxy.m_user = user;
    proxy.m_password = password;
    m_proxy = std::move(proxy);
  }
  m_userAgent = data.m_userAgent;
  m_caFile = data.m_caFile;
  if (m_userAgent.Length() != data.m_userAgent.Length() || m_caFile.Length() != data.m_caFile.Length())
    return SE_HTTP_FAIL;
  return SE_HTTP_OK;
}

CSE_HttpManager::~CSE_HttpManager() {
  m_closing.store(true);
  std::vector<CSE_HttpConnection*> connections;
  {
    std::lock_guard<std::mutex> g(m_listLock);
    connections.swap(m_connections);
  }
  // Stop every worker first so they wind down together, then wait for each (not for the calling thread's
  // own, which carries on after its callback returns and no longer touches the manager).
  for (CSE_HttpConnection* c : connections) c->SE_StopThread();
  for (CSE_HttpConnection* c : connections) {
    c->WaitEnded();
    c->DetachManager();
    c->ReleaseRef();
  }
  m_cache.reset();
  m_proxy.reset();
  if (m_curlStarted) curl_global_cleanup();
}

bool CSE_HttpManager::AddConnection(CSE_HttpConnection* connection) {
  std::lock_guard<std::mutex> g(m_listLock);
  try {
    m_connections.push_back(connection);
  } catch (const std::bad_alloc&) {
    return false;
  }
  connection->AddRef();
  return true;
}

void CSE_HttpManager::RemoveConnection(CSE_HttpConnection* connection) {
  std::lock_guard<std::mutex> g(m_listLock);
  if (m_closing.load()) return;
  auto it = std::find(m_connections.begin(), m_connections.end(), connection);
  if (it == m_connections.end()) return;
  m_connections.erase(it);
  connection->ReleaseRef();  // never the last: the worker calling this still holds its own
}

// ---- the static facade ------------------------------------------------------------------------------

SE::SE_Result ISE_HttpManager::SE_HttpInitialize(const SE_InitHTTPData& data) {
  std::lock_guard<std::mutex> g(gManagerLock);
  if (gManager) {
    gManager->AddRef();
    return SE_HTTP_OK;
  }
  CSE_HttpManager* m = CSE_HttpManager::SE_Create();
  if (!m) return SE_HTTP_FAIL;
  SE::SE_Result rc = m->SE_HttpInitialize(data);
  if (SE::SE_Failed(rc)) {
    m->ReleaseRef();
    return rc;
  }
  gManager = m;
  return SE_HTTP_OK;
}

void ISE_HttpManager::SE_HttpUninitialize() {
  CSE_HttpManager* last = nullptr;
  {
    std::lock_guard<std::mutex> g(gManagerLock);
    if (!gManager) return;
    if (gManager->SE_RefCount() > 1) {
      gManager->ReleaseRef();
      return;
    }
    // The last use: out of reach first, so no connection can be made while it shuts down.
    last = gManager;
    gManager = nullptr;
  }
  last->ReleaseRef();
}

SE::SE_Result ISE_HttpManager::SE_SetHttpHostResolutionStatus(uint8_t status) {
  std::lock_guard<std::mutex> g(gManagerLock);
  if (!gManager) return SE_HTTP_FAIL;
  gManager->SetHostResolution(status);
  return SE_HTTP_OK;
}

SE::SE_Result ISE_HttpManager::SE_GetHttpHostResolutionStatus(uint8_t& status) {
  std::lock_guard<std::mutex> g(gManagerLock);
  if (!gManager) return SE_HTTP_FAIL;
  status = gManager->HostResolution();
  return SE_HTTP_OK;
}

ISE_HttpConnection* ISE_HttpManager::SE_HttpCreateConnection(uint8_t kind, ISE_HttpListener* listener, void* context,
                                                             const CSE_UAL_Desc8& host, int16_t port,
                                                             SE_OSAL::ISE_OSAL_Thread::EThreadPriority priority,
                                                             const SE_AuthHTTPData& auth) {
  // Held throughout, so the manager cannot begin its shutdown between making the connection and listing
  // it (the worker never takes this lock).
  std::lock_guard<std::mutex> g(gManagerLock);
  if (!gManager) return nullptr;
  CSE_HttpConnection* c =
      CSE_HttpConnection::SE_Create(gManager, kind, listener, context, host, port, priority, auth);
  if (!c) return nullptr;
  if (!gManager->AddConnection(c)) {
    c->SE_Close();
    c->ReleaseRef();
    return nullptr;
  }
  return c;
}

}  // namespace SE_HTTP
