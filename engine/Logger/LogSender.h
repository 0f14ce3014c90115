// The log sender (CSE_LogSender): uploads analytics records over one HTTP connection to one server.
//
// Records handed to SendData are queued in arrival order; exactly one HTTP request is in flight at a time
// (the oldest queued record). Each request ends in one send status reported to the record's listener:
// 3 delivered (transfer succeeded and the final reply status, after any interim 100 block, is 200), 2
// cancelled or not performed, 4 anything else. A record of log type 1 goes out as a GET of
// server + "/" + url + "/" + record; log type 2 as a POST to server + "/" + url with the record as body.
//
// Senders are made, pooled and dropped only by the logger manager (GetLogSender / ReleaseLogSender). The
// manager counts the loggers using a sender apart from its references: a logger may hold a passing
// reference of its own (while it sends) when its completion hands the sender back on the context thread.
//
// Threads and locks: SendData runs on the sending logger's thread; the HTTP callbacks on the connection's
// worker. Lock order: processing lock, then queue lock. Listeners are called with neither held: from a
// report they may send, cancel, or give back their last reference to the sender. A listener's reference
// held by a queued record is given back after the report.
//
// Contexts: the context of a record comes back to its listener through exactly one OnSendDataComplete;
// when a record is dropped without that report (refused by SendData, or dropped by CancelAllRequests),
// the sender hands its context to the record's deleter instead, so a context the caller allocated is
// never lost.
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/Base.h"
#include "HTTP/Http.h"
#include "Logger/Logger.h"
#include "OSAL/Lock.h"
#include "UAL/List.h"

namespace SE_Logger {

class CSE_LogSender final : public ISE_Base, public SE_HTTP::ISE_HttpListener {
 public:
  using ContextDeleter = void (*)(const void* context);

  // One queued record.
  struct _SEND_DATA_INFO_X {
    SE_Ref<ISE_LogDataListener> listener;  // held until the record is freed
    uint32_t logType = SE_LOG_TYPE_GET;
    CSE_UAL_Desc8 url;
    CSE_UAL_Desc8 data;
    int32_t timeout = 0;
    const void* context = nullptr;
    ContextDeleter deleter = nullptr;
  };

  // Connect time-out of every upload request, in milliseconds.
  static constexpr int32_t kConnectTimeoutMs = 10000;

  // A new sender of that type for server with one reference for the caller, or null (empty server, the
  // HTTP layer not started, no memory). Its connection is made by the HTTP layer of http (its manager's
  // engine context's).
  static CSE_LogSender* GetInstance(SE_HTTP::SE_HttpManagerSlot& http, _LOG_SENDER_TYPE_E type,
                                    const CSE_UAL_Desc8& server);

  _LOG_SENDER_TYPE_E GetType() const { return m_type; }
  // Loggers the manager has handed this sender to and that have not handed it back yet; read and written
  // only by the manager under its sender-list lock.
  uint32_t m_users = 0;
  // Copies the server; SE_LOGGER_FAIL when it is empty.
  SE::SE_Result GetServerName(CSE_UAL_Desc8& out) const;

  // Queues the record and starts the oldest queued record when nothing is in flight. Returns
  // SE_LOGGER_FAIL for a null listener (nothing queued), the list's failure when it cannot be queued,
  // else the result of starting the oldest record (SE_HTTP_OK when a request was started, 0 when one is
  // already in flight or the queue waits, a failure when the oldest could not be sent: that record has
  // then been reported with status 4). *queued (when given) tells whether this record was queued, that
  // is whether it will reach its listener (unless CancelAllRequests drops it).
  SE::SE_Result SendData(ISE_LogDataListener* listener, _LOG_TYPE_E logType, const CSE_UAL_Desc8& url,
                         const CSE_UAL_Desc8& data, int32_t timeout, const void* context,
                         ContextDeleter deleter = nullptr, bool* queued = nullptr);

  // Cancels the request in flight, closes the connection and drops every queued record. No listener is
  // told; the dropped records' contexts go to their deleters.
  void CancelAllRequests();

  // SE_HTTP::ISE_HttpListener, on the connection's worker.
  void OnHttpResponse(void* context, SE_HTTP::ISE_HttpRequest* request, SE_HTTP::ISE_HttpResponse* response) override;
  void OnHttpData(void* context, SE_HTTP::ISE_HttpRequest* request, const uint8_t* data, uint32_t len) override;
  void OnHttpComplete(void* context, SE_HTTP::ISE_HttpRequest* request, SE::SE_Result result) override;

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_LogSender(_LOG_SENDER_TYPE_E type) : m_type(type) {}
  ~CSE_LogSender() override;

  SE::SE_Result Init(SE_HTTP::SE_HttpManagerSlot& http, const CSE_UAL_Desc8& server);
  // Starts the oldest queued record when nothing is in flight (see SendData for the result).
  SE::SE_Result ProcessNextRequest();
  // Frees a record; without a report its context goes to its deleter.
  static void FreeInfo(_SEND_DATA_INFO_X* info, bool reported);

  _LOG_SENDER_TYPE_E m_type;
  CSE_UAL_Desc8 m_server;
  SE_Ref<SE_HTTP::ISE_HttpConnection> m_connection;
  std::atomic<SE_HTTP::ISE_HttpRequest*> m_current{nullptr};  // one reference; written under the processing lock
  SE_Ref<SE_UAL::ISE_UAL_List> m_queue;                        // _SEND_DATA_INFO_X*, oldest first
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_queueLock;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_processingLock;
  std::atomic<int32_t> m_lastStatus{SE_LOGGER_FAIL};  // final HTTP status of the request in flight
  std::atomic<bool> m_closed{false};
};

}  // namespace SE_Logger
