// The configuration service object (see Config/ConfigService.h for what it offers).
//
// Data flow. InitConfigs / ReInitConfigs run the fetch on the caller's thread: the connection of an
// earlier download is closed, the cache file (the bytes of the last good reply) is loaded and notified at
// once when it is usable, and, when asked, a GET for server + "/" + path is queued on a fresh HTTP
// connection. The reply comes back through the listener operations on that connection's thread: the body
// is collected, and at completion the status decides: 200 parses the body (written to the cache file only
// when it is a configuration document), 302 posts the redirect to the service's own message-loop context,
// which closes the connection and sends the GET to the "Location" (at most kMaxRedirects per download,
// http and https only), anything else (or a failed transfer, an unusable redirect, an unparseable or
// oversized body) is offline handling: the cache file is used without its version check, or the refresh of
// a cached document is reported failed. Every notification stops the context made for the download.
//
// Locks (all plain mutexes, never held while waiting for another thread except where noted):
//   cache lock      around every cache-file access and the cache directory and version texts;
//   set lock        around the set list;
//   connection lock around the connection, the current request, the server and path texts and the
//                   download start; closing a connection (which waits for its worker to leave a running
//                   OnHttpComplete) happens under it, so the listener operations never take it;
//   body lock       around the current request's identity, the collected body, the status and the
//                   redirect location (taken inside OnHttpResponse / OnHttpData, under the request lock);
//   notifier lock   around the notifier list and the threads notifying; notifiers are called without it;
//   context lock    around the message-loop context pointer.
// Orders: cache -> set; connection -> body; connection -> context. No lock is held while notifying.
// Status bytes are atomics, read and written without a lock.
//
// Lifetime: the process-wide slot (SE_SharedInstance) holds no reference. A listener call holds the service
// through its life link (the connection's worker takes a reference for each call), so a notifier that gives
// back the last reference in the round does not end the service inside it: it ends on the worker after the
// call. The destructor first cuts the link, then closes the connection (so no listener call is running or can
// follow), then leaves and stops its context; queued context messages hold a reference to the service, so
// none is pending then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "Config/ConfigService.h"
#include "Config/ConfigSet.h"
#include "Config/ConfigURL.h"
#include "HTTP/Http.h"
#include "OSAL/Lock.h"
#include "SM/SharedInstance.h"
#include "UAL/UALExecContext.h"

class CSE_ConfigService;

// Where one engine's service lives: made by its first user, destroyed with its last reference. The slot
// outlives every service made in it.
using SE_ConfigServiceSlot = SE_SharedInstance<CSE_ConfigService>;

class CSE_ConfigService final : public ISE_ConfigServiceEx,
                                public SE_HTTP::ISE_HttpListener,
                                public ISE_SMNotify,
                                public CSE_ConfigURL {
 public:
  // Name of the cache file in the cache directory.
  static constexpr const char* kCacheFileName = "{19CDAA26-2CA8-4b77-AEA2-029AC94D0E88}.dat";
  // Redirects followed within one download before it counts as failed.
  static constexpr uint32_t kMaxRedirects = 5;
  // Largest reply body taken as a configuration document; a longer one counts as a failed download.
  static constexpr size_t kMaxDocumentBytes = 4u * 1024u * 1024u;
  // Time-outs of the download, in milliseconds.
  static constexpr int32_t kTotalTimeoutMs = 30000;
  static constexpr int32_t kConnectTimeoutMs = 10000;

  // The service of slot with one reference added for the caller; null when it cannot be made. A service
  // made here downloads over the HTTP layer of http (the same engine context's as slot), which it starts.
  static CSE_ConfigService* GetInstance(SE_ConfigServiceSlot& slot, SE_HTTP::SE_HttpManagerSlot& http);
  // The service of slot with one reference for the caller (made on first use, as GetInstance): 0xf0000;
  // null out or no service: 0x800f0000. This layer keeps no slot of its own: callers pass their engine
  // context's (the outermost ones the default context's, SE::CSE_EngineContext::Default()).
  static SE::SE_Result SE_GetConfigInstance(SE_ConfigServiceSlot& slot, SE_HTTP::SE_HttpManagerSlot& http,
                                            ISE_ConfigServiceEx** out);

  // ISE_BaseEx
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // ISE_ConfigService
  ISE_ConfigSet* operator[](const uint32_t& index) override;
  uint32_t SE_GetConfigSetCount() override;
  ISE_ConfigSet* SE_GetconfigSet(const CSE_UAL_Desc8& name) override;
  SE::SE_Result SE_GetResource(const CSE_UAL_Desc8& set, const CSE_UAL_Desc8& resource,
                               const CSE_UAL_Desc8& attribute, CSE_UAL_Desc8& out) override;

  // ISE_ConfigServiceEx
  SE::SE_Result InitConfigs(const CSE_UAL_Desc8& cacheDirectory, const CSE_UAL_Desc8& server,
                            const CSE_UAL_Desc8& basePath, const CSE_UAL_Desc8& product,
                            const CSE_UAL_Desc8& version, const ISE_ConfigDownloadNotifier* notifier,
                            const CSE_UAL_Desc8& device, const uint8_t& download) override;
  SE::SE_Result ReInitConfigs(const uint8_t& download) override;
  bool IsInitialized() override;
  SE::SE_Result SE_GetStatus(const _CONFIGOPCODE_E_& op, uint32_t& code, uint8_t& flag) override;
  SE::SE_Result InitiateReDirectReq() override;
  SE::SE_Result SE_PurgeCachedData(const int32_t& mask) override;
  SE::SE_Result SE_UnregisterNotifier(const ISE_ConfigDownloadNotifier* notifier) override;

  // ISE_HttpListener (on the connection's thread)
  void OnHttpResponse(void* context, SE_HTTP::ISE_HttpRequest* request, SE_HTTP::ISE_HttpResponse* response) override;
  void OnHttpData(void* context, SE_HTTP::ISE_HttpRequest* request, const uint8_t* data, uint32_t len) override;
  void OnHttpComplete(void* context, SE_HTTP::ISE_HttpRequest* request, SE::SE_Result result) override;

  // ISE_SMNotify (on the service's context thread): message 0 from the service itself follows a redirect.
  SE::SE_Result OnNotify(SParams& params) override;

 private:
  using SetList = std::vector<SE_Ref<CSE_ConfigSet>>;

  SE_MAKE_FRIENDS;
  CSE_ConfigService(SE_ConfigServiceSlot& slot, SE_HTTP::SE_HttpManagerSlot& http);
  ~CSE_ConfigService() override;

  SE_ConfigServiceSlot* m_slot;        // the slot this service was made in
  SE_HTTP::SE_HttpManagerSlot* m_http;  // where the HTTP layer it started lives
  SE_Ref<SE_WeakLink> m_life;           // the connections' way to hold this service across a listener call

  SE::SE_Result FetchConfigService(uint8_t download);
  void DoConnCleanup();
  SE::SE_Result InitwithCachedResponse(bool checkVersion);
  SE::SE_Result GetConfigFromBackEnd();
  // Under the connection lock: makes the redirect context and sends the first request.
  SE::SE_Result StartDownload();
  SE::SE_Result DoSendRequest(const CSE_UAL_Desc8& server, const CSE_UAL_Desc8& path);  // under the connection lock
  void HandleHTTPSuccess(uint32_t code);
  void InitOffline(uint32_t code);
  void UpdateNotifiers(_CONFIGOPCODE_E_ op, _CONFIGERRORCODE_E_ error);
  // Leaves and stops the redirect context without waiting, if there is one.
  void StopRedirectContext();
  bool IsModified(const std::string& body);
  // Replaces the cache file by body (crash-safe); false when it could not be written, the old file then
  // being left as it was.
  bool CacheConfigData(const std::string& body);
  std::string CachePath();  // under the cache lock; empty without a cache directory
  void ReplaceSets(SetList&& sets);
  void SetStatus(int32_t op, uint8_t code, bool flag = false);
  uint8_t StatusCode(int32_t op) const;
  // The status code of a refresh that follows a cache load (4), else 0.
  uint32_t RefreshCode() const;

  // Parses a configuration document into sets; false when it is not one. version receives
  // "config"."version" when present.
  static bool ParseResponse(const CSE_UAL_Desc8& text, CSE_UAL_Desc8& version, SetList& sets);

  SetList m_sets;
  std::string m_body;
  bool m_bodyTooLarge = false;
  SE_Ref<SE_HTTP::ISE_HttpConnection> m_conn;
  SE_Ref<SE_HTTP::ISE_HttpRequest> m_request;
  SE_HTTP::ISE_HttpRequest* m_current = nullptr;  // identity of the request whose replies are taken
  int32_t m_lastStatus = 200;
  CSE_UAL_Desc8 m_location;
  CSE_UAL_Desc8 m_cacheDir;
  std::atomic<uint8_t> m_status[4];
  CSE_UAL_Desc8 m_server;
  CSE_UAL_Desc8 m_path;
  std::atomic<int32_t> m_currentOp{CONFIG_OP_NONE};
  std::atomic<int32_t> m_refreshOp{CONFIG_OP_NONE};
  // True while a download runs behind a cached document loaded by the same fetch.
  std::atomic<bool> m_cacheInUse{false};
  std::atomic<uint32_t> m_redirects{0};
  CSE_UAL_Desc8 m_version;
  std::vector<ISE_ConfigDownloadNotifier*> m_notifiers;
  // Threads telling the notifiers right now (a notifier is called with no lock held; unregistering waits
  // for the rounds of other threads so the notifier can go once it has returned).
  std::vector<std::thread::id> m_notifying;
  std::condition_variable_any m_notifyDone;
  SE_Ref<SE_UAL::ISE_UALExecContext> m_context;
  bool m_httpStarted = false;

  SE_OSAL::SE_Mutex m_cacheLock;
  SE_OSAL::SE_Mutex m_setLock;
  SE_OSAL::SE_Mutex m_connLock;
  SE_OSAL::SE_Mutex m_bodyLock;
  SE_OSAL::SE_Mutex m_notifierLock;
  SE_OSAL::SE_Mutex m_contextLock;
};
