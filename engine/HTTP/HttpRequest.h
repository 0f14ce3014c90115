// One HTTP request (CSE_HttpRequest) and the decoding of what libcurl delivers for it.
//
// A request is made by its connection in the ready state, queued by SE_HttpSendRequest, set up and
// performed by the connection's worker (state "being performed") and completed once; cancellation sets
// the cancelled state at any time. It is performed at most once: a request sent again completes with
// SE_HTTP_FAIL.
//
// libcurl's header, body and progress callbacks land here, on the worker thread:
//  - each header line is kept in the live response (made at the first line);
//  - at the first body chunk the status and the gzip test are read, OnHttpResponse is called, and a gzip
//    body gets its decoder;
//  - body chunks go to OnHttpData as they are, inflated, or (cacheable request) into the cache item;
//  - the progress callback aborts a cancelled transfer.
// Every listener call is made with no lock of ours held: under the request's lock the worker checks that
// the listener is still registered and marks the call as under way, then calls, then clears the mark. A
// close from another thread (SE_InitiateClose) clears the registration and, when a call is under way,
// waits for it to end, so no callback reaches the listener after the close has returned (one inside
// OnHttpComplete is waited for by waiting for the worker). When the connection has a life link to its
// listener's object, each step first takes a reference on that object (a listener that is going is not
// called and the transfer ends) and lets it go at the end of the step. From inside OnHttpResponse or
// OnHttpData (on the worker) cancelling and closing the connection work; what cannot be done there (adding
// a header, setting the body, cloning or sending this request again) is refused with SE_HTTP_FAIL and a
// log line.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "HTTP/Http.h"
#include "HTTP/HttpCache.h"
#include "HTTP/HttpGzip.h"
#include "HTTP/HttpResponse.h"
#include "OSAL/Clock.h"
#include "OSAL/Lock.h"

namespace SE_HTTP {

class CSE_HttpConnection;
class CSE_HttpManager;

class CSE_HttpRequest final : public ISE_HttpRequest {
 public:
  enum EState : int32_t { SE_STATE_CANCELLED = 0, SE_STATE_READY = 1, SE_STATE_PERFORMING = 2 };

  // A new ready request with one reference for the caller; null when memory is short.
  static CSE_HttpRequest* SE_Create(CSE_HttpConnection* connection, const CSE_UAL_Desc8& objectName,
                                    EHttpRequestType type, bool cacheable, const _SSE_Time* expiry);

  SE::SE_Result SE_HttpReqAddHeader(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value) override;
  SE::SE_Result SE_HttpSetBody(const void* bytes, uint32_t len) override;
  bool SE_HttpIsRequestComplete() override { return m_completed.load(); }

  // libcurl callbacks; userdata is the request.
  static size_t SE_cURLHeaderCallback(char* data, size_t size, size_t count, void* userdata);
  static size_t SE_cURLBodyCallback(char* data, size_t size, size_t count, void* userdata);
  static int SE_cURLProgressCallback(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

 private:
  friend class CSE_HttpConnection;

  SE_MAKE_FRIENDS;
  CSE_HttpRequest(CSE_HttpConnection* connection, EHttpRequestType type, bool cacheable);
  ~CSE_HttpRequest() override;

  // Handlers of the callbacks, on the worker: the header handler with the lock held by the caller, the
  // body handler without it (it calls the listener).
  bool SE_HandleRespHdr(const uint8_t* data, uint32_t len);
  bool SE_HandleRespData(const uint8_t* data, uint32_t len);
  bool CacheHttpData(const uint8_t* data, uint32_t len);
  static void DeliverInflated(void* self, const uint8_t* data, uint32_t len);

  // Completion with libcurl's code (SE_UpdateStatus of the worker).
  void SE_UpdateStatus(CURLcode code);
  // Completion of a request answered from a cache item (copy of the entry's metadata).
  void HandlePresentCacheItem(const CSE_CacheItem& item);
  // Completion of a request that the worker will never perform (connection stopping).
  void CompleteNotPerformed();
  // The result at completion of a cacheable request whose transfer succeeded.
  SE::SE_Result FinishCaching(CSE_HttpManager* manager);
  // Marks the request cancelled.
  void Cancel();
  // Under m_lock: false once the connection was closed (possibly from inside the listener call that just
  // returned), after which no callback may reach listener.
  bool StillListening(ISE_HttpListener* listener) const;
  // StillListening with the lock taken here.
  bool Listening(ISE_HttpListener* listener);
  // On the worker: calls call() (a call of listener) with no lock held, marked as under way, when the
  // listener is still registered; false when it is not (nothing called).
  template <class F>
  bool CallListener(ISE_HttpListener* listener, F call);
  // Waits until no listener call (other than the completion) is under way; not on the worker.
  void WaitCalloutEnded();
  // Before and after OnHttpComplete: false (nothing to call) when the listener is no longer registered.
  bool BeginCompletion(ISE_HttpListener* listener);
  void EndCompletion();
  // True (with a log line naming operation) on the worker while it calls OnHttpResponse or OnHttpData.
  bool RefusedInCallback(const char* operation) const;

  CSE_HttpConnection* m_connection;  // plain pointer: a request is not used after its connection is gone
  EHttpRequestType m_type;
  CSE_UAL_Desc8 m_objectName{""};
  CSE_UAL_Desc8 m_key{""};  // host + "/" + object name, set by the worker
  curl_slist* m_headers = nullptr;
  std::vector<uint8_t> m_body;
  int32_t m_totalTimeout = -1;
  int32_t m_connectTimeout = -1;
  // The worker's alone: when the transfer began on the engine clock, and whether the whole-transfer
  // time-out ran out on a manual engine clock (the transfer's own time-out counts on the system clock).
  SE_OSAL::SE_Clock::TimePoint m_performStart{};
  std::atomic<bool> m_clockTimedOut{false};
  std::atomic<int32_t> m_state{SE_STATE_READY};
  // Guards the headers, the body, the time-outs, the registration and the two call marks below; the
  // response, decoder and cache item are the worker's alone.
  SE_OSAL::SE_Mutex m_lock;
  SE_OSAL::SE_CalloutMark m_callout;  // the worker while it calls OnHttpResponse or OnHttpData
  bool m_callingOut = false;          // under m_lock: OnHttpResponse or OnHttpData under way
  std::condition_variable_any m_calloutEnded;
  SE_Ref<CSE_HttpResponse> m_response;
  bool m_inCompletion = false;        // under m_lock: OnHttpComplete under way
  bool m_cacheable;
  std::unique_ptr<CSE_CacheItem> m_cacheItem;
  std::optional<_SSE_Time> m_expiry;
  bool m_responseDelivered = false;
  bool m_status200 = false;
  bool m_listenerRegistered = true;
  bool m_gzip = false;
  std::unique_ptr<CSE_HttpGzipDecoder> m_decoder;
  std::atomic<bool> m_completed{false};
  ISE_HttpListener* m_deliveringTo = nullptr;  // listener of the inflate rounds in progress
};

}  // namespace SE_HTTP
