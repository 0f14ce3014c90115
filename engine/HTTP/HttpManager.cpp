#include "HTTP/HttpManager.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "HTTP/HttpConnection.h"
#include "OSAL/Lock.h"
#include "SM/SharedInstance.h"

namespace SE_HTTP {
namespace {

CSE_UAL_Desc8 Narrow(const CSE_UAL_Desc16& text) {
  CSE_UAL_Desc8 out("");
  SE_ConvertDesc16ToDescr8(text, out);
  return out;
}

}  // namespace

SE::SE_Result CSE_HttpManager::SE_HttpInitialize(const SE_InitHTTPData& data) {
  if (!m_curlStarted) {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return SE_HTTP_FAIL;
    m_curlStarted = true;
  }
  m_cache = SE_MakeUnique<CSE_CacheManager>(data.m_dataDir, data.m_cacheBound);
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
  password.SE_Wipe();
  m_userAgent = data.m_userAgent;
  m_caFile = data.m_caFile;
  if (m_userAgent.Length() != data.m_userAgent.Length() || m_caFile.Length() != data.m_caFile.Length())
    return SE_HTTP_FAIL;
  return SE_HTTP_OK;
}

CSE_HttpManager::CSE_HttpManager(SE_HttpManagerSlot& slot) : m_slot(&slot) {}

CSE_HttpManager::~CSE_HttpManager() {
  m_slot->Forget(this);
  m_closing.store(true);
  std::vector<SE_Ref<CSE_HttpConnection>> connections;
  {
    SE_OSAL::SE_LockGuard g(m_listLock);
    connections.swap(m_connections);
  }
  // Stop every worker first so they wind down together, then wait for each (not for the calling thread's
  // own, which carries on after its callback returns and no longer touches the manager).
  for (SE_Ref<CSE_HttpConnection>& c : connections) c->SE_StopThread();
  for (SE_Ref<CSE_HttpConnection>& c : connections) {
    c->WaitEnded();
    c->DetachManager();
    c.Reset();
  }
  JoinLeftWorkers();
  // Only the calling thread's own worker can be left here; it no longer touches the manager.
  for (SE_Ref<CSE_HttpConnection>& c : m_left) c.Reset();
  m_left.clear();
  m_cache.reset();
  m_proxy.reset();
  if (m_curlStarted) curl_global_cleanup();
}

void CSE_HttpManager::JoinLeftWorkers() {
  std::vector<SE_Ref<CSE_HttpConnection>> left;
  {
    SE_OSAL::SE_LockGuard g(m_listLock);
    left.swap(m_left);
  }
  // A worker that has left has no more than its own ending to do: these waits are short.
  std::vector<SE_Ref<CSE_HttpConnection>> own;
  for (SE_Ref<CSE_HttpConnection>& c : left) {
    if (c->IsWorker()) {
      own.push_back(std::move(c));
      continue;
    }
    c->WaitEnded();
    c.Reset();
  }
  if (own.empty()) return;
  SE_OSAL::SE_LockGuard g(m_listLock);
  m_left.insert(m_left.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
}

int32_t CSE_HttpManager::SE_ListedConnections(SE_HttpManagerSlot& slot) {
  SE_Ref<CSE_HttpManager> m = slot.Get();
  if (!m) return -1;
  SE_OSAL::SE_LockGuard g(m->m_listLock);
  return static_cast<int32_t>(m->m_connections.size());
}

bool CSE_HttpManager::AddConnection(CSE_HttpConnection* connection) {
  JoinLeftWorkers();
  SE_OSAL::SE_LockGuard g(m_listLock);
  try {
    m_connections.push_back(SE_Ref<CSE_HttpConnection>(connection));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CSE_HttpManager::RemoveConnection(CSE_HttpConnection* connection) {
  SE_OSAL::SE_LockGuard g(m_listLock);
  if (m_closing.load()) return;
  auto it = std::find_if(m_connections.begin(), m_connections.end(),
                         [connection](const SE_Ref<CSE_HttpConnection>& c) { return c.Get() == connection; });
  if (it == m_connections.end()) return;
  try {
    m_left.push_back(std::move(*it));  // the list's reference goes with it
  } catch (const std::bad_alloc&) {
    return;  // stays listed: the shutdown waits for it instead
  }
  m_connections.erase(it);
}

// ---- the static facade ------------------------------------------------------------------------------

SE::SE_Result ISE_HttpManager::SE_HttpInitialize(SE_HttpManagerSlot& slot, const SE_InitHTTPData& data) {
  // The first record wins; later initialisations only count a use.
  SE::SE_Result rc = SE_HTTP_FAIL;
  CSE_HttpManager* m = slot.Acquire([&] {
    return SE_MakeInit<CSE_HttpManager>(
               [&](CSE_HttpManager* made) {
                 rc = made->SE_HttpInitialize(data);
                 return SE::SE_Succeeded(rc);
               },
               slot)
        .Detach();
  });
  if (m) return SE_HTTP_OK;
  return SE::SE_Failed(rc) ? rc : SE_HTTP_FAIL;
}

// The last use takes the manager out of reach first, so no connection can be made while it shuts down.
void ISE_HttpManager::SE_HttpUninitialize(SE_HttpManagerSlot& slot) { slot.Release(); }

SE::SE_Result ISE_HttpManager::SE_SetHttpHostResolutionStatus(SE_HttpManagerSlot& slot, uint8_t status) {
  SE_Ref<CSE_HttpManager> m = slot.Get();
  if (!m) return SE_HTTP_FAIL;
  m->SetHostResolution(status);
  return SE_HTTP_OK;
}

SE::SE_Result ISE_HttpManager::SE_GetHttpHostResolutionStatus(SE_HttpManagerSlot& slot, uint8_t& status) {
  SE_Ref<CSE_HttpManager> m = slot.Get();
  if (!m) return SE_HTTP_FAIL;
  status = m->HostResolution();
  return SE_HTTP_OK;
}

ISE_HttpConnection* ISE_HttpManager::SE_HttpCreateConnection(SE_HttpManagerSlot& slot, uint8_t kind,
                                                             ISE_HttpListener* listener, void* context,
                                                             const CSE_UAL_Desc8& host, int16_t port,
                                                             SE_OSAL::ISE_OSAL_Thread::EThreadPriority priority,
                                                             const SE_AuthHTTPData& auth,
                                                             SE_WeakLink* listenerLife) {
  // Held until the connection is listed, so the manager cannot be destroyed in between (a shutdown that
  // starts later stops the listed connection with the others).
  SE_Ref<CSE_HttpManager> m = slot.Get();
  if (!m) return nullptr;
  SE_Ref<CSE_HttpConnection> c = SE_Ref<CSE_HttpConnection>::Adopt(
      CSE_HttpConnection::SE_Create(m.Get(), kind, listener, context, host, port, priority, auth, listenerLife));
  if (!c) return nullptr;
  if (!m->AddConnection(c.Get())) {
    c->SE_Close();
    return nullptr;
  }
  return c.Detach();
}

}  // namespace SE_HTTP
