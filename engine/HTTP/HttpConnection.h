// One HTTP connection (CSE_HttpConnection): a worker thread with one libcurl easy handle and a queue of
// requests, performed strictly one after another in sending order. The easy handle is reset and reused
// for every request, so libcurl keeps the TCP (and TLS) connection to the host between requests.
//
// Threads and locks: any thread may create, send and cancel requests; the worker alone uses the libcurl
// handle and calls the listener. Locks, outermost first: the queue lock, then a request's lock
// (cancelling); the current-request lock, then a request's lock (SE_InitiateClose). The listener's
// OnHttpResponse and OnHttpData run under the request's lock.
//
// References: the user, the manager's list and the worker each hold one while they use the connection;
// the queue holds one reference per queued request and the worker one on the request it performs.
//
// Stopping (SE_StopThread, SE_Close, SE_InitiateClose, the manager's shutdown): sending and creating
// requests fail from then on, the transfer in progress runs to its end, requests still queued complete
// with SE_HTTP_CANCELLED while the listener is registered, and the worker destroys its handle, leaves the
// manager's list and ends.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

#include "HTTP/Http.h"
#include "HTTP/HttpManager.h"
#include "OSAL/Lock.h"
#include "OSAL/WaitableObj.h"

namespace SE_HTTP {

class CSE_HttpRequest;

class CSE_HttpConnection final : public ISE_HttpConnection, public SE_OSAL::ISE_OSAL_ThreadFun {
 public:
  // Makes the connection and starts its worker; the caller owns the returned reference; null when the
  // worker or its libcurl handle cannot be made. Called by the manager's facade, which then lists it.
  static CSE_HttpConnection* SE_Create(CSE_HttpManager* manager, uint8_t kind, ISE_HttpListener* listener,
                                       void* context, const CSE_UAL_Desc8& host, int16_t port,
                                       SE_OSAL::ISE_OSAL_Thread::EThreadPriority priority,
                                       const SE_AuthHTTPData& auth, SE_WeakLink* listenerLife = nullptr);

  ISE_HttpRequest* SE_HttpCreateRequest(const CSE_UAL_Desc8* objectName, EHttpRequestType type, uint8_t cacheable,
                                        const _SSE_Time* expiry) override;
  ISE_HttpRequest* SE_HttpCloneRequest(ISE_HttpRequest* source, uint8_t copyHeaders, uint8_t copyBody) override;
  SE::SE_Result SE_HttpSendRequest(ISE_HttpRequest* request, int32_t totalTimeoutMs,
                                   int32_t connectTimeoutMs) override;
  void SE_HttpCancelRequest(ISE_HttpRequest* request) override;
  void SE_Close() override;
  void SE_InitiateClose() override;
  void SE_GetHostName(CSE_UAL_Desc8& out) override;

  void SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread* thread) override;
  // Sets the stop flag (once) and wakes an idle worker.
  void SE_StopThread() override;

  // Waits until the worker has ended; does not wait on the worker itself. Used by the manager's shutdown.
  void WaitEnded();
  // True on the connection's own worker.
  bool IsWorker() const { return m_thread && m_thread->SE_IsCurrent() == 1; }
  // The manager is going: the worker must not touch it any more.
  void DetachManager() { m_manager.store(nullptr); }

  // For the requests' handlers on the worker thread.
  ISE_HttpListener* Listener() const { return m_listener.load(); }
  // Before a listener call, on the worker: false when the listener's object is going (nothing may be
  // called then); otherwise held keeps that object (when it has a life link) until the caller lets go,
  // after the call and after the request's lock.
  bool HoldListener(SE_Ref<ISE_Base>& held) const {
    if (!m_listenerLife) return true;
    held = m_listenerLife->SE_Hold();
    return static_cast<bool>(held);
  }
  void* Context() const { return m_context; }
  CSE_HttpManager* Manager() const { return m_manager.load(); }

  // True when the host text names a literal IPv4 address: the text after the first "//" (all of it when
  // there is none), cut at the first ":" and at the first "/", split at "." into parts of one to three
  // decimal digits each.
  static bool HasHostResolved(const CSE_UAL_Desc8& host);

 private:
  SE_MAKE_FRIENDS;
  CSE_HttpConnection(CSE_HttpManager* manager, uint8_t kind, ISE_HttpListener* listener, void* context);
  ~CSE_HttpConnection() override;

  // The next queued request (its queue reference passes to the caller), or null once stopping.
  SE_Ref<CSE_HttpRequest> TakeNext();
  // Completes every request left in the queue with SE_HTTP_CANCELLED and drops it.
  void DrainQueue();
  // The whole handling of one request on the worker.
  void PerformRequest(CSE_HttpRequest* request);
  // Sets the handle up for the request, under the request's lock and only in the ready state.
  bool SE_SetRequestForCURLSession(CSE_HttpRequest* request);
  // Request of this connection behind an interface pointer, or null.
  CSE_HttpRequest* Own(ISE_HttpRequest* request) const;

  std::atomic<ISE_HttpListener*> m_listener;
  SE_Ref<SE_WeakLink> m_listenerLife;  // set before the worker starts
  void* m_context;
  CURL* m_curl = nullptr;
  uint8_t m_kind;
  CSE_UAL_Desc8 m_host{""};
  int16_t m_port = -1;
  std::optional<CSE_Http_ProxyInfo> m_proxy;
  CSE_UAL_Desc8 m_userAgent{""};
  CSE_UAL_Desc8 m_caFile{""};
  uint32_t m_authScheme = 0;
  CSE_UAL_Desc8 m_authUser{""};
  CSE_UAL_Desc8 m_authPassword{""};
  std::atomic<CSE_HttpManager*> m_manager;

  SE_Ref<SE_OSAL::ISE_OSAL_Thread> m_thread;
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_startedEvent;
  bool m_startOk = false;

  SE_OSAL::SE_Mutex m_queueLock;
  // The idle worker sleeps on this event; it is signalled, after m_queueLock is given up, only while the
  // worker is idle (m_workerIdle, under m_queueLock), so a busy worker costs its senders nothing and a woken
  // worker does not wake into a held lock.
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_queueEvent;
  bool m_workerIdle = false;
  std::deque<SE_Ref<CSE_HttpRequest>> m_queue;
  bool m_stop = false;  // under m_queueLock
  std::atomic<bool> m_stopping{false};

  SE_OSAL::SE_Mutex m_currentLock;
  CSE_HttpRequest* m_current = nullptr;  // not referenced: the worker holds it while it runs
};

}  // namespace SE_HTTP
