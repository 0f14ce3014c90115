// CSE_EPGHTTPRequest: the programme guide's client of the guide search service.
//
// One object serves the query manager's whole life and owns one HTTP connection to the search service
// (plain HTTP; host, port and path from the configuration set "epg"). A channel batch fetcher that needs
// a 4-hour slot from the service makes itself the client (SE_Init) and starts one search (SE_Process):
// an HTTP GET in the select syntax of the search index for up to ten channel ids of one headend, at most
// 1000 documents starting between 720 minutes before the slot start and the slot's end and ending after
// its start, sorted by start time, with the field list and length limits of the manager, as JSON.
//
// Data flow and threads. SE_Process and SE_Cancel run on the engine thread (or on the main thread when the
// manager resumes or cancels a query). The HTTP layer calls OnHttpResponse, OnHttpData and OnHttpComplete
// on the connection's thread: the body of a 200 reply is collected there; the completion is queued and
// handed to the engine thread as guide message 9 to this object, which maps the result and posts guide
// message 0 to the client: value = result code (0 reply at hand, -1 failure not told apart, -2 timed out,
// -3 host not resolved, -4 connection failed, -5 HTTP status other than 200, 2 transfer cancelled),
// object = the reply buffer for code 0, else none. The client therefore always learns the outcome on the
// engine thread. A search that cannot be started (no valid channel id, a query text that would not fit,
// the HTTP layer refusing the request) is reported the same way with -1. Every search has a number
// (counting from 1), which SE_Process hands out and message 0 carries as its value2, so a client can tell
// the result of the search it is waiting for from that of one it has given up.
//
// At most one transfer is current; a completion for a transfer that is no longer current changes nothing.
// The reply handed to the client is kept by this object until the next reply is handed over: the guide
// message carries no reference, and the mailbox delivers the client's message before this object can hand
// over a newer reply.
//
// Query text. Channel ids must be 1 to 10 decimal digits (others are left out of the search); the headend
// id is escaped for the search syntax (a backslash before every character other than a letter or digit)
// and percent-encoded. A query text of 1024 characters or more is refused rather than cut.
//
// Locks. The object's lock guards the client, the current transfer, the reply buffers and the queued
// completions. The HTTP layer calls OnHttpResponse and OnHttpData holding the transfer's own lock, so this
// object never calls into the HTTP layer's transfer operations (cancel) while holding its lock.
//
// Ownership. One reference on the client (until the next SE_Init), the notifier, the connection, the
// current transfer and the replies. The manager calls SE_Exit (closing the connection, after which no
// callback arrives) before releasing its reference.
#pragma once

#include <cstdint>

#include "EPG/EPG.h"
#include "EPG/EPGNotifier.h"
#include "HTTP/Http.h"
#include "OSAL/Lock.h"
#include "OSAL/WaitableObj.h"
#include "SM/ExecContext.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"
#include "UAL/List.h"

// Where the search service is and what every search asks for.
struct SEPGSearchConfig {
  CSE_UAL_Desc8 host;    // scheme and host (a bare host name gets "http://"); empty: the settings' default
  int16_t port = -1;     // -1: the URL's own port
  CSE_UAL_Desc8 path;    // path of the search resource; empty: "solr/live/select"
  CSE_UAL_Desc8 fields;  // the fl value (SE_SetEPGReqFlds)
  CSE_UAL_Desc8 limits;  // the cl value (SE_SetEPGReqFlds)
};

class CSE_EPGHTTPRequest final : public SE_HTTP::ISE_HttpListener, public ISE_SMNotify {
 public:
  // The longest query text sent: 1023 characters.
  static constexpr uint32_t kMaxQueryText = 1023;
  // A reply body larger than this is not collected; its search ends with -1.
  static constexpr uint32_t kMaxReplyBytes = 16u * 1024u * 1024u;
  // How long SE_Cancel waits for the HTTP layer to report a cancelled transfer, at most.
  static constexpr uint32_t kCancelWaitMs = 10000;
  // Time-outs of every search.
  static constexpr int32_t kTotalTimeoutMs = 30000;
  static constexpr int32_t kConnectTimeoutMs = 10000;

  // A new request object with its connection, registered with the mailbox through notifier; one reference
  // for the caller. Null when the notifier is null or a part (connection, lock, event) cannot be made
  // (for instance without an initialised HTTP layer). The connection is made by the HTTP layer of http
  // (the query manager's engine context's), or of the default engine context's.
  static CSE_EPGHTTPRequest* SE_Create(CSE_EPGNotifier* notifier, const SEPGSearchConfig& config);
  static CSE_EPGHTTPRequest* SE_Create(SE_HTTP::SE_HttpManagerSlot& http, CSE_EPGNotifier* notifier,
                                       const SEPGSearchConfig& config);

  // Builds the field list and the limit list from the record's pairs: fields starts as
  // "tms_channel_no,tms_minor_channel_no,station_id,id,start_date_time,end_date_time" and gains ",title"
  // (kind 0) or ",description" (kind 1) per pair; limits gains ("+" when not empty) "title:" or
  // "description:" and the pair's limit in decimal. Pairs of other kinds add nothing. A null record leaves
  // both unchanged.
  static void SE_SetEPGReqFlds(const SE::_SE_EPGInitParams* params, CSE_UAL_Desc8& fields, CSE_UAL_Desc8& limits);

  // The channel clause of a search: "tms_channel_no:" + id for each distinct valid id of ids (zero-
  // terminated texts) in list order, joined by "+OR+"; empty when no id is valid.
  static void SE_ChannelClause(SE_UAL::ISE_UAL_List* ids, CSE_UAL_Desc8& out);
  // True for 1 to 10 decimal digits.
  static bool SE_IsValidChannelId(const char* id);
  // The query text of one search (path and query of the GET), or false when it would be longer than
  // kMaxQueryText, the headend id is empty or no channel id is valid.
  static bool SE_BuildQueryText(const SEPGSearchConfig& config, const CSE_UAL_Desc8& headend, SE_UAL::ISE_UAL_List* ids,
                                const _SSE_Time& slotStart, CSE_UAL_Desc8& out);

  // Makes client (a reference is added) the receiver of the next results, releasing the previous one.
  void SE_Init(ISE_SMNotify* client);
  // Starts one search; slotEnd is not used (the text always asks for 240 minutes). Returns the new
  // transfer (no reference for the caller: it only names the transfer for SE_Cancel), or null when none
  // was started, in which case the client is sent -1. *number (when given) receives the search's number.
  SE_HTTP::ISE_HttpRequest* SE_Process(const CSE_UAL_Desc8& headend, SE_UAL::ISE_UAL_List* ids,
                                       const _SSE_Time& slotStart, const _SSE_Time& slotEnd,
                                       uint32_t* number = nullptr);
  // Stops request when it is the current transfer and the HTTP layer has not reported it yet, then waits
  // (at most kCancelWaitMs) until the layer has reported its end: 0. Otherwise 2 at once.
  int32_t SE_Cancel(SE_HTTP::ISE_HttpRequest* request);
  // Closes the connection; no HTTP callback arrives afterwards.
  void SE_Exit();

  void OnHttpResponse(void* context, SE_HTTP::ISE_HttpRequest* request, SE_HTTP::ISE_HttpResponse* response) override;
  void OnHttpData(void* context, SE_HTTP::ISE_HttpRequest* request, const uint8_t* data, uint32_t len) override;
  void OnHttpComplete(void* context, SE_HTTP::ISE_HttpRequest* request, SE::SE_Result result) override;

  // Message 9 (a queued completion) on the engine thread.
  SE::SE_Result OnNotify(SParams& params) override;
  // Id 101 gives the ISE_SMNotify view (reference added); other ids -1.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // The search path in use (after defaults).
  const CSE_UAL_Desc8& SearchPath() const { return m_config.path; }

 private:
  struct SCompletion {
    SCompletion(SE_HTTP::ISE_HttpRequest* r, SE::SE_Result res) : request(r), result(res) {}
    SE_Ref<SE_HTTP::ISE_HttpRequest> request;
    SE::SE_Result result;
  };

  SE_MAKE_FRIENDS;
  CSE_EPGHTTPRequest(CSE_EPGNotifier* notifier, const SEPGSearchConfig& config);
  ~CSE_EPGHTTPRequest() override;
  bool Init(SE_HTTP::SE_HttpManagerSlot& http);
  // Posts message 0 with code and no object to the client for search number; under the lock.
  void ReportLocked(int32_t code, uint32_t number);

  SE_Ref<CSE_EPGNotifier> m_pNotifier;
  SEPGSearchConfig m_config;
  SE_Ref<ISE_SMNotify> m_pClient;
  SE_Ref<ISE_SMData> m_pReply;        // the body being collected
  SE_Ref<ISE_SMData> m_pHandedReply;  // the last reply handed to a client
  bool m_replyTooLarge = false;
  SE_Ref<SE_HTTP::ISE_HttpConnection> m_pConnection;
  SE_Ref<SE_HTTP::ISE_HttpRequest> m_pCurrent;
  bool m_currentReported = false;                        // the HTTP layer has reported the current transfer
  uint32_t m_searches = 0;                               // searches started or refused so far
  uint32_t m_currentNumber = 0;                          // the current transfer's search number
  int32_t m_httpStatus = -1;
  SE_Ref<SE_UAL::ISE_UAL_List> m_pCompletions;  // SCompletion* (owned), in the order reported
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pLock;
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_pCompleted;  // signalled at every reported completion
  bool m_registered = false;
};
