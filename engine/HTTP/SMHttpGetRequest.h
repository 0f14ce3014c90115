// One HTTP GET as a request of the request framework (CSE_SMHttpGetRequest): the base of the device
// layer's service queries (relay, lookup service, health check).
//
// Run on the framework's execution context, the request opens an HTTP connection of its own (a worker
// thread for its one query), sends GET with "Connection: close" and time-outs of 30000 ms (total) and
// 10000 ms (connect), gathers the body into an ISE_SMData, and completes:
//  - transfer succeeded (whatever the HTTP status): OnResponse (framework thread) gets the body, or null
//    when none arrived, and what it returns (an error, or null) completes the request; the base stores the
//    body as the result data (property 4). The HTTP status is in SE_GetStatus();
//  - transfer failed: error {operation 0, code = the HTTP layer's failure code}; the status field then
//    holds that code too;
//  - cancelled (SE_Cancel, the framework's time-out, the context quitting with 0x80030159): the
//    cancellation's error; the HTTP request is cancelled with it;
//  - connection or HTTP request not makeable: error {110, 0x800300e0}.
//
// Threads: the HTTP callbacks run on the connection's worker and touch only the status and the body; the
// results travel to the framework thread in messages 1600 (failed) and 1604 (succeeded, the body as data).
// Completion closes the connection without waiting for a transfer still running (SE_InitiateClose), after
// which no HTTP callback reaches the request. The worker holds a reference on the request across each
// callback (through the request's life link), so a request whose last other reference goes while a reply
// arrives is destroyed after that callback, on the worker, and never called while it is destroyed.
//
// Ownership: made with new and held with references like every request (the creator adds the first one);
// the HTTP layer must be initialised while it runs.
#pragma once

#include <atomic>
#include <mutex>

#include "Base/SMResults.h"
#include "HTTP/Http.h"
#include "OSAL/Lock.h"
#include "SM/Request.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

class ISE_TBIL;

class CSE_SMHttpGetRequest : public CSE_SMRequest, public SE_HTTP::ISE_HttpListener {
 public:
  // Messages the request posts to itself.
  static constexpr uint32_t kMsgTransferFailed = 1600;
  static constexpr uint32_t kMsgTransferDone = 1604;
  // The error of a request whose connection or HTTP request cannot be made.
  static constexpr int32_t kOpSetupFailed = 110;
  static constexpr SE::SE_Result kSetupFailed = SE::SE_SM_SETUP_FAILED;
  static constexpr int32_t kTotalTimeoutMs = 30000;
  static constexpr int32_t kConnectTimeoutMs = 10000;

  // For a query whose host (scheme, host, optional port) and path are known at construction.
  CSE_SMHttpGetRequest(ISE_SMExecContext* context, const CSE_UAL_Desc16& host, const CSE_UAL_Desc16& path,
                       ISE_SMNotify* notify, ISE_TBIL* tbil);
  // For a query that sets host and path itself (SE_SetHost, SE_SetPath) before running.
  CSE_SMHttpGetRequest(ISE_SMExecContext* context, ISE_SMNotify* notify);

  // The HTTP layer the request's connection is made by (a query of the device layer sets its library's
  // engine context's). Set it before the request runs; http outlives the request. A request run without
  // one fails at its start, as one whose connection cannot be made.
  void SE_SetHttpLayer(SE_HTTP::SE_HttpManagerSlot& http) { m_http = &http; }
  // Cancels the HTTP request, then the request itself with code.
  SE::SE_Result SE_Cancel(SE::SE_Result code) override;
  // The framework's messages, then 1600 and 1604.
  SE::SE_Result OnNotify(SParams& params) override;

  // Listener of the connection (worker thread); calls for any other HTTP request are ignored.
  void OnHttpResponse(void* context, SE_HTTP::ISE_HttpRequest* request, SE_HTTP::ISE_HttpResponse* response) override;
  void OnHttpData(void* context, SE_HTTP::ISE_HttpRequest* request, const uint8_t* data, uint32_t len) override;
  void OnHttpComplete(void* context, SE_HTTP::ISE_HttpRequest* request, SE::SE_Result result) override;

  // The HTTP status once the response head has arrived (0 before), or the HTTP layer's failure code.
  int32_t SE_GetStatus() const { return m_status.load(); }
  // The number of the last status line that arrived (0 before any), kept when the transfer fails
  // afterwards: a transfer that failed after a 404 head tells its users so, while SE_GetStatus and the
  // error carry the HTTP layer's failure code.
  int32_t SE_GetHttpStatus() const { return m_httpStatus.load(); }

 protected:
  ~CSE_SMHttpGetRequest() override;

  // Called on the framework thread when the transfer succeeded, with the body (or null); the returned
  // error (the caller takes its reference), or null, completes the request. The base keeps the data as the
  // result data and returns null.
  virtual ISE_SMError* OnResponse(ISE_BaseEx* data);

  void OnStart() override;
  void OnExecQuit() override;
  void OnComplete() override;
  void OnCleanup() override;

  void SE_SetHost(const CSE_UAL_Desc16& host) { m_host = host; }
  void SE_SetPath(const CSE_UAL_Desc16& path) { m_path = path; }
  const CSE_UAL_Desc16& SE_Host() const { return m_host; }
  const CSE_UAL_Desc16& SE_Path() const { return m_path; }
  ISE_TBIL* SE_TBIL() const { return m_tbil; }

 private:
  // Completes with a new error {operation, code}.
  void CompleteWithError(int32_t operation, SE::SE_Result code);
  bool IsOurs(SE_HTTP::ISE_HttpRequest* request) const { return request && request == m_active.load(); }

  SE_Ref<SE_WeakLink> m_life;  // the connection's way to hold this request across a callback
  SE_OSAL::SE_Mutex m_httpLock;  // guards the connection and request holders across threads
  SE_Ref<SE_HTTP::ISE_HttpConnection> m_connection;
  SE_Ref<SE_HTTP::ISE_HttpRequest> m_request;
  std::atomic<SE_HTTP::ISE_HttpRequest*> m_active{nullptr};  // the HTTP request whose callbacks count
  CSE_UAL_Desc16 m_host;
  CSE_UAL_Desc16 m_path;
  SE_Ref<ISE_SMData> m_body;  // written by the worker, handed over in message 1604
  std::atomic<int32_t> m_status{0};
  std::atomic<int32_t> m_httpStatus{0};
  ISE_TBIL* m_tbil = nullptr;
  SE_HTTP::SE_HttpManagerSlot* m_http = nullptr;
};
