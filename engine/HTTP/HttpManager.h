// The manager of one HTTP layer (CSE_HttpManager), reached through the static facade ISE_HttpManager
// (Http.h) and the slot it lives in: an engine context's, or the process's default one.
//
// Life: made in its slot by the first SE_HttpInitialize of that slot, one use counted per further call;
// the slot's last SE_HttpUninitialize takes it out of reach (so no new connection can be made) and then
// destroys it: every live connection's worker is stopped and awaited (except the calling thread's own),
// the connections are released, the response cache and proxy are freed and its use of libcurl's global
// state is ended (libcurl counts its users, so another slot's manager keeps it).
//
// Connections hold a plain pointer to the manager; it stays valid while their worker runs because the
// manager's shutdown waits for every worker in its list, and a worker leaves the list as its last use of
// the manager. The connection list holds one reference per connection.
//
// A worker that leaves the list (its connection closed while it was busy ends on its own) leaves its
// connection, with the list's reference, to be joined: the manager waits for that worker's end at the next
// connection it makes and at its shutdown, and only then gives the reference back. When the last
// SE_HttpUninitialize returns, no worker of the layer is still running, not even one finishing its
// thread's own clean-up, so none outlives the program's static objects.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "HTTP/Http.h"
#include "HTTP/HttpCache.h"
#include "OSAL/Lock.h"

namespace SE_HTTP {

enum _ENUM_HTTP_PROXY_TYPE : int32_t { SE_HTTP_PROXY_HTTP = 1, SE_HTTP_PROXY_SOCKS5 = 2 };

// A proxy: type, "host:port", user and password (secrets: never logged).
struct CSE_Http_ProxyInfo {
  int32_t m_type = SE_HTTP_PROXY_HTTP;
  CSE_UAL_Desc8 m_proxy{""};
  CSE_UAL_Desc8 m_user{""};
  CSE_UAL_Desc8 m_password{""};

  CSE_Http_ProxyInfo() = default;
  CSE_Http_ProxyInfo(const CSE_Http_ProxyInfo&) = default;
  CSE_Http_ProxyInfo& operator=(const CSE_Http_ProxyInfo&) = default;
  // The password is wiped when the record goes.
  ~CSE_Http_ProxyInfo() { m_password.SE_Wipe(); }
};

class CSE_HttpConnection;

class CSE_HttpManager final : public ISE_Base {
 public:
  // Initialisation from the start-up record: the cache manager on the record's directory and bound, the
  // proxy when host, user and password are all given, the user agent and the extra CA file.
  SE::SE_Result SE_HttpInitialize(const SE_InitHTTPData& data);

  // Read by the connections' workers, which the manager outlives.
  CSE_CacheManager* Cache() const { return m_cache.get(); }
  uint32_t CacheBound() const { return m_bound; }
  uint8_t HostResolution() const { return m_hostResolution.load(); }
  void SetHostResolution(uint8_t status) { m_hostResolution.store(status); }
  const std::optional<CSE_Http_ProxyInfo>& Proxy() const { return m_proxy; }
  const CSE_UAL_Desc8& UserAgent() const { return m_userAgent; }
  const CSE_UAL_Desc8& CaFile() const { return m_caFile; }

  // Adds the connection to the list with a reference of the list's own. False when memory is short.
  bool AddConnection(CSE_HttpConnection* connection);
  // Called by a worker as it ends: the connection leaves the list and waits, with the list's reference,
  // to have its worker joined (unless the manager is shutting down, whose shutdown then does that).
  void RemoveConnection(CSE_HttpConnection* connection);
  // Connections listed now by the manager of slot (for tests and diagnostics); -1 without a manager.
  static int32_t SE_ListedConnections(SE_HttpManagerSlot& slot);

 private:
  friend class ISE_HttpManager;  // makes the managers
  SE_MAKE_FRIENDS;
  explicit CSE_HttpManager(SE_HttpManagerSlot& slot);
  ~CSE_HttpManager() override;

  SE_HttpManagerSlot* m_slot;  // the slot this manager was made in

  // Joins the workers of the connections that have left the list (not the calling thread's own) and
  // gives back their references.
  void JoinLeftWorkers();

  std::vector<SE_Ref<CSE_HttpConnection>> m_connections;
  std::vector<SE_Ref<CSE_HttpConnection>> m_left;  // left the list, worker not joined yet; under m_listLock
  std::atomic<bool> m_closing{false};
  SE_OSAL::SE_Mutex m_listLock;
  std::unique_ptr<CSE_CacheManager> m_cache;
  std::optional<CSE_Http_ProxyInfo> m_proxy;
  CSE_UAL_Desc8 m_userAgent{""};
  uint32_t m_bound = 0;
  std::atomic<uint8_t> m_hostResolution{1};
  CSE_UAL_Desc8 m_caFile{""};
  bool m_curlStarted = false;
};

}  // namespace SE_HTTP
