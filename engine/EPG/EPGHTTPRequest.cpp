/*
 * Runs guide searches over HTTP, one current transfer at a time, and posts each outcome to the
 * client as a message. SE_Process builds the query, sends it and makes the request m_pCurrent;
 * callbacks on the connection thread then gather status and body, and OnHttpComplete queues a
 * completion and posts a message to this same object. OnNotify takes that completion on the engine
 * thread, turns it into a client code and hands over the reply. m_pLock guards the client, the
 * current request, the reply and the completion list. Whatever arrives for a request that is not
 * m_pCurrent is dropped, so a newer search silently replaces an older one.
 */
#include "EPG/EPGHTTPRequest.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "Base/InterfaceTable.h"
#include "EPG/EPGResults.h"
#include "EPG/EPGUtils.h"
#include "Engine/EngineContext.h"
#include "OSAL/Sys.h"
#include "UAL/Settings.h"

namespace {

// The query text of one search. Arguments: path, headend id, channel clause, '%' (so that "%c2B" becomes
// the percent-encoded "+"), year, month, day, hour, minute and second of the slot start, the slot length
// in minutes, the field list and the limit list.
constexpr const char* kQueryFormat =
    "%s?q=headend_device_ids:%s&rows=1000&fq=(%s)+AND+(start_date_time:[$sdate-720MINUTES+TO+$sdate%c2B$"
    "durationMINUTES])+AND+(end_date_time:[$sdate+TO+*])&sdate=%04d-%02d-%02dT%02d:%02d:%02dZ&duration=%d&fl=%s"
    "&sort=start_date_time+asc&cl=%s&wt=json";

constexpr const char* kDefaultPath = "solr/live/select";

// A descriptor's Data() can be null, and a null argument for "%s" is undefined in snprintf.
const char* Text(const CSE_UAL_Desc8& d) { return d.Data() ? d.Data() : ""; }

// The explicit ASCII ranges do not depend on the locale, and bytes above 127 fail them, so
// EscapeHeadend encodes those too.
bool IsAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The headend id as one term of the search syntax inside a URL: letters and digits as they are, every
// other byte escaped with a backslash for the search syntax, both percent-encoded for the URL.
void EscapeHeadend(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out) {
  static const char kHex[] = "0123456789ABCDEF";
  out = "";
  for (uint32_t i = 0; i < in.Length(); ++i) {
    // Without the unsigned cast a byte above 127 could be negative, and the shift below would
    // index outside kHex.
    const auto c = static_cast<unsigned char>(in.Data()[i]);
    if (IsAlnum(c)) {
      out += static_cast<char>(c);
      continue;
    }
    // "%5C" is the encoded backslash and the two hex digits are the byte itself: "-" (0x2D)
    // becomes "%5C%2D", so "A-1" is sent as "A%5C%2D1".
    out += "%5C%";
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  }
}

// The client's code for a transfer that the HTTP layer reported with result.
int32_t CodeFor(SE::SE_Result result, int32_t httpStatus, bool tooLarge) {
  // Status and size count only when the transfer itself succeeded; a transport failure keeps its
  // own code whatever status was seen before it.
  switch (result) {
    case SE_HTTP::SE_HTTP_OK:
      // A transfer that ended without a response still has status -1 and so counts as an HTTP
      // error.
      if (httpStatus != 200) return SE::SE_EPG_STATUS_HTTP_ERROR;
      return tooLarge ? SE::SE_EPG_STATUS_FAILED : SE::SE_EPG_STATUS_COMPLETE;
    case SE_HTTP::SE_HTTP_HOST_NOT_RESOLVED:
      return SE::SE_EPG_STATUS_HOST_NOT_RESOLVED;
    case SE_HTTP::SE_HTTP_TIMED_OUT:
      return SE::SE_EPG_STATUS_TIMED_OUT;
    case SE_HTTP::SE_HTTP_CONNECT_FAILED:
      return SE::SE_EPG_STATUS_CONNECT_FAILED;
    case SE_HTTP::SE_HTTP_CANCELLED:
      return SE::SE_EPG_STATUS_CANCELLED;
    default:
      return SE::SE_EPG_STATUS_FAILED;
  }
}

}  // namespace

// ---- query text ---------------------------------------------------------------------------------------

void CSE_EPGHTTPRequest::SE_SetEPGReqFlds(const SE::_SE_EPGInitParams* params, CSE_UAL_Desc8& fields,
                                          CSE_UAL_Desc8& limits) {
  // Null params leave both outputs as they were; otherwise both are rewritten from the start.
  if (!params) return;
  fields = "tms_channel_no,tms_minor_channel_no,station_id,id,start_date_time,end_date_time";
  limits = "";
  for (uint32_t i = 0; params->fields && i < params->count; ++i) {
    const SE::_SE_EPGFieldLimit& pair = params->fields[i];
    // Kinds other than 0 and 1 are skipped without an error. Title with limit 60 and description
    // with limit 200 add ",title,description" to fields and make limits
    // "title:60+description:200".
    const char* name = pair.kind == 0 ? "title" : pair.kind == 1 ? "description" : nullptr;
    if (!name) continue;
    fields += ",";
    fields += name;
    if (limits.Length() != 0) limits += "+";
    char text[32];
    std::snprintf(text, sizeof text, "%s:%u", name, pair.limit);
    limits += text;
  }
}

// SE_ChannelClause puts ids into the URL unescaped, so this check is what keeps search syntax and
// URL characters out of the query.
bool CSE_EPGHTTPRequest::SE_IsValidChannelId(const char* id) {
  if (!id) return false;
  uint32_t n = 0;
  // The length test runs only while another character follows, so ten digits pass and an eleventh
  // character fails.
  for (; id[n]; ++n)
    if (n >= 10 || id[n] < '0' || id[n] > '9') return false;
  return n > 0;
}

// Invalid and repeated ids are left out rather than failing the search: "7", "x", "12", "7" give
// "tms_channel_no:7+OR+tms_channel_no:12". The clause is empty when no id is usable, which makes
// SE_BuildQueryText fail.
void CSE_EPGHTTPRequest::SE_ChannelClause(SE_UAL::ISE_UAL_List* ids, CSE_UAL_Desc8& out) {
  out = "";
  if (!ids) return;
  // Each id is kept between commas, as in ",7,12,", so that looking for ",1," does not match
  // inside "12".
  CSE_UAL_Desc8 seen(",");
  const uint32_t count = ids->SE_Count();
  for (uint32_t i = 0; i < count; ++i) {
    const char* id = static_cast<const char*>((*ids)[i]);
    if (!SE_IsValidChannelId(id)) continue;
    CSE_UAL_Desc8 mark(",");
    mark += id;
    mark += ",";
    if (seen.Find(mark) >= 0) continue;
    seen.Append(id);
    seen += ",";
    if (out.Length() != 0) out += "+OR+";
    out += "tms_channel_no:";
    out += id;
  }
}

bool CSE_EPGHTTPRequest::SE_BuildQueryText(const SEPGSearchConfig& config, const CSE_UAL_Desc8& headend,
                                           SE_UAL::ISE_UAL_List* ids, const _SSE_Time& slotStart, CSE_UAL_Desc8& out) {
  // An empty headend, no usable channel id or a text longer than kMaxQueryText gives false, and
  // out is then left unchanged.
  if (headend.Length() == 0) return false;
  CSE_UAL_Desc8 clause, escaped;
  SE_ChannelClause(ids, clause);
  if (clause.Length() == 0) return false;
  EscapeHeadend(headend, escaped);
  char buf[kMaxQueryText + 1];
  const int n = std::snprintf(buf, sizeof buf, kQueryFormat, Text(config.path), Text(escaped), Text(clause), '%',
                              slotStart.year, slotStart.month, slotStart.day, slotStart.hour, slotStart.minute,
                              slotStart.second, CSE_EPGUtils::SlotDuration(), Text(config.fields), Text(config.limits));
  // snprintf returns the length the full text would have had, so a cut-off query is caught here
  // instead of being sent.
  if (n < 0 || static_cast<uint32_t>(n) > kMaxQueryText) return false;
  out = buf;
  return true;
}

// ---- life ---------------------------------------------------------------------------------------------

CSE_EPGHTTPRequest* CSE_EPGHTTPRequest::SE_Create(CSE_EPGNotifier* notifier, const SEPGSearchConfig& config) {
  return SE_Create(SE::CSE_EngineContext::Default().HttpManagerSlot(), notifier, config);
}

CSE_EPGHTTPRequest* CSE_EPGHTTPRequest::SE_Create(SE_HTTP::SE_HttpManagerSlot& http, CSE_EPGNotifier* notifier,
                                                  const SEPGSearchConfig& config) {
  if (!notifier) return nullptr;
  return SE_MakeInit<CSE_EPGHTTPRequest>([&http](CSE_EPGHTTPRequest* r) { return r->Init(http); }, notifier, config)
      .Detach();
}

CSE_EPGHTTPRequest::CSE_EPGHTTPRequest(CSE_EPGNotifier* notifier, const SEPGSearchConfig& config)
    : m_pNotifier(notifier), m_config(config) {}

bool CSE_EPGHTTPRequest::Init(SE_HTTP::SE_HttpManagerSlot& http) {
  if (m_config.host.Length() == 0) {
    m_config.host = "http://";
    m_config.host += SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::GuideSearchHost);
  } else if (m_config.host.Find("://", 3) < 0) {
    CSE_UAL_Desc8 host("http://");
    host += m_config.host;
    m_config.host = host;
  }
  if (m_config.path.Length() == 0) m_config.path = kDefaultPath;
  // The lock, the signal and the list have to exist before the connection is made, because the
  // connection is given this object for its callbacks and they use all three.
  m_pLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_pCompleted.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  m_pCompletions.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  if (!m_pLock || !m_pCompleted || !m_pCompletions) return false;
  SE_HTTP::SE_AuthHTTPData noAuth;
  m_pConnection.Attach(SE_HTTP::ISE_HttpManager::SE_HttpCreateConnection(
      http, 0, this, nullptr, m_config.host, m_config.port, static_cast<SE_OSAL::ISE_OSAL_Thread::EThreadPriority>(2),
      noAuth));
  if (!m_pConnection) return false;
  // The result is remembered so that the destructor unregisters only what was registered.
  m_registered = m_pNotifier->SE_RegisterNotify(this, 1) == SE::SE_EPG_OK;
  return m_registered;
}

CSE_EPGHTTPRequest::~CSE_EPGHTTPRequest() {
  // Without SE_Exit the connection is closed here, so no callback can reach a half-destroyed object.
  if (m_pConnection) {
    m_pConnection->SE_InitiateClose();
    m_pConnection.Reset();
  }
  if (m_registered) m_pNotifier->SE_RegisterNotify(this, 0);
  m_pClient.Reset();
  m_pReply.Reset();
  m_pHandedReply.Reset();
  m_pCurrent.Reset();
  // The list holds raw pointers, so each completion still queued is taken into a unique_ptr and
  // deleted; the loop ends at the first null. The list itself is missing when Init failed early.
  if (m_pCompletions) {
    while (auto c = std::unique_ptr<SCompletion>(static_cast<SCompletion*>(m_pCompletions->SE_Remove(0u)))) {
    }
    m_pCompletions.Reset();
  }
  m_pLock.Reset();
  m_pCompleted.Reset();
  m_pNotifier.Reset();
}

SE::SE_Result CSE_EPGHTTPRequest::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_EPGHTTPRequest> kInterfaces[] = {SE_As<ISE_SMNotify>(SE_IID::SMNotify)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_EPG_OK, SE::SE_EPG_FAIL, SE::SE_EPG_FAIL});
}

// Replaces the client that receives results; null means later results are not posted. The old
// client is swapped out under the lock but released after it, since its last release may run code
// that comes back here.
void CSE_EPGHTTPRequest::SE_Init(ISE_SMNotify* client) {
  SE_Ref<ISE_SMNotify> old(client);
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    std::swap(old, m_pClient);
  }
  old.Reset();
}

void CSE_EPGHTTPRequest::SE_Exit() {
  // The connection object is kept, so m_pConnection stays valid for other calls until the
  // destructor closes and releases it.
  if (m_pConnection) m_pConnection->SE_InitiateClose();
}

// ---- searches -----------------------------------------------------------------------------------------

void CSE_EPGHTTPRequest::ReportLocked(int32_t code, uint32_t number) {
  // The caller holds m_pLock, so SE_Init cannot swap the client during the post.
  if (m_pClient)
    m_pNotifier->SE_PostEPGMsg(m_pClient.Get(), SE::SE_EPGMsg::kSearchResult, nullptr, static_cast<uint32_t>(code),
                               number);
}

SE_HTTP::ISE_HttpRequest* CSE_EPGHTTPRequest::SE_Process(const CSE_UAL_Desc8& headend, SE_UAL::ISE_UAL_List* ids,
                                                         const _SSE_Time& slotStart, const _SSE_Time&,
                                                         uint32_t* number) {
  // The lock is held across the send, so a callback for the new request waits until m_pCurrent
  // names it and is not mistaken for a stale one.
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return nullptr;
  // Failed searches use up a number too, so the client can match a failure message to its call.
  const uint32_t searchNumber = ++m_searches;
  if (number) *number = searchNumber;
  CSE_UAL_Desc8 text;
  SE_Ref<SE_HTTP::ISE_HttpRequest> request;
  if (SE_BuildQueryText(m_config, headend, ids, slotStart, text) && m_pConnection)
    request.Attach(m_pConnection->SE_HttpCreateRequest(&text, SE_HTTP::SE_HTTP_GET, 0, nullptr));
  if (request && SE::SE_Failed(m_pConnection->SE_HttpSendRequest(request.Get(), kTotalTimeoutMs, kConnectTimeoutMs)))
    request.Reset();
  // A failed start is both posted to the client and returned as null. An earlier transfer stays
  // current and can still deliver its result under its own number.
  if (!request) {
    ReportLocked(SE::SE_EPG_STATUS_FAILED, searchNumber);
    return nullptr;
  }
  // An earlier transfer still running loses its place here: its later callbacks no longer match
  // and no result is posted for it.
  m_pCurrent = std::move(request);  // the reference of the factory
  m_currentNumber = searchNumber;
  m_currentReported = false;
  m_httpStatus = -1;
  // The pointer is borrowed; m_pCurrent holds the reference, and OnNotify or the next successful
  // search drops it.
  return m_pCurrent.Get();
}

// Returns SE_EPG_STATUS_CANCELLED when there is nothing to cancel, that is, when request is not
// current or has already been reported. Otherwise the result is SE_EPG_OK, even if the wait runs
// out. The client's message still comes through OnHttpComplete and OnNotify.
int32_t CSE_EPGHTTPRequest::SE_Cancel(SE_HTTP::ISE_HttpRequest* request) {
  SE_Ref<SE_HTTP::ISE_HttpRequest> cancelled;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    if (!held || !request || request != m_pCurrent.Get() || !m_pConnection || m_currentReported)
      return SE::SE_EPG_STATUS_CANCELLED;
    // This extra reference keeps the request alive while the lock is free, when OnNotify or a new
    // search may drop m_pCurrent.
    cancelled = m_pCurrent;
  }
  // Outside the lock: the HTTP layer takes the transfer's lock, which it holds while it calls us.
  m_pConnection->SE_HttpCancelRequest(cancelled.Get());
  // Wait until the layer has reported the transfer (bounded, so that a layer that never reports cannot
  // hold the caller for ever). Slices keep two waiters from depending on one signal.
  const uint32_t start = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  for (;;) {
    {
      SE_OSAL::SE_LockGuard held(m_pLock.Get());
      // Either the completion was reported, or the engine thread has already finished with the
      // request or a new search has replaced it.
      if (m_pCurrent.Get() != cancelled.Get() || m_currentReported) break;
    }
    // Unsigned subtraction stays right when the tick counter wraps past zero.
    const uint32_t spent = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() - start;
    if (spent >= kCancelWaitMs) break;
    const uint32_t slice = kCancelWaitMs - spent < 100 ? kCancelWaitMs - spent : 100;
    // A signal only prompts another look at the state; the loop ends on the state or the time
    // limit, so a stray or lost signal does no harm.
    m_pCompleted->SE_Wait(slice);
  }
  return SE::SE_EPG_OK;
}

// ---- the HTTP layer's callbacks (connection thread) ---------------------------------------------------

void CSE_EPGHTTPRequest::OnHttpResponse(void*, SE_HTTP::ISE_HttpRequest* request, SE_HTTP::ISE_HttpResponse* response) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held || !response || request != m_pCurrent.Get()) return;
  CSE_UAL_Desc8 status;
  m_httpStatus = SE::SE_Succeeded(response->SE_HttpGetKeyValue(CSE_UAL_Desc8(""), status, 1)) ? status.SE_Atoi() : -1;
  m_pReply.Reset();
  m_replyTooLarge = false;
  // Only a 200 response gets a buffer; without one, OnHttpData discards the body.
  if (m_httpStatus == 200 && ISE_SMData::SE_SMNewData(m_pReply.Out()) != 0) m_pReply.Reset();
}

void CSE_EPGHTTPRequest::OnHttpData(void*, SE_HTTP::ISE_HttpRequest* request, const uint8_t* data, uint32_t len) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held || request != m_pCurrent.Get() || !m_pReply || !data || len == 0) return;
  // The remaining room is computed by subtraction because adding len to the current length could
  // overflow. It cannot go below zero, since data is appended only after passing this test.
  if (len > kMaxReplyBytes - m_pReply->SE_ActualLength() || !m_pReply->SE_Append(data, len)) {
    // Too large (or no memory): nothing of it is handed on.
    m_pReply.Reset();
    // With the buffer gone, later data of this transfer is ignored, and CodeFor turns the flag
    // into a failed search.
    m_replyTooLarge = true;
  }
}

void CSE_EPGHTTPRequest::OnHttpComplete(void*, SE_HTTP::ISE_HttpRequest* request, SE::SE_Result result) {
  if (!request) return;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    if (!held) return;
    // Set here rather than in OnNotify so that SE_Cancel can stop waiting before the engine thread
    // has handled the message.
    if (request == m_pCurrent.Get()) m_currentReported = true;
    // The completion holds a reference to request; the list owns the completion once both the append
    // and the message have gone through.
    std::unique_ptr<SCompletion> c = SE_MakeUnique<SCompletion>(request, result);
    // A stale request is queued as well and is sorted out in OnNotify. If the append or the post
    // fails, c still owns the completion and frees it.
    if (c && m_pCompletions->SE_Append(c.get()) == 0) {
      // The completion and its message are queued under the lock, so they stay in the same order.
      if (m_pNotifier->SE_PostEPGMsg(this, SE::SE_EPGMsg::kHttpComplete, nullptr, 0) == SE::SE_EPG_OK)
        c.release();
      else
        m_pCompletions->SE_Remove(c.get());
    }
  }
  // Signalled after the lock is released, so a woken SE_Cancel can take it at once.
  m_pCompleted->SE_Signal();
}

// ---- message 9 (engine thread) ------------------------------------------------------------------------

SE::SE_Result CSE_EPGHTTPRequest::OnNotify(SParams& params) {
  if (params.messageId != SE::SE_EPGMsg::kHttpComplete) return SE::SE_EPG_OK;
  // done and previous are declared outside the locked block so that their references are released
  // only after the lock.
  SE_Ref<SE_HTTP::ISE_HttpRequest> done;
  SE::SE_Result result = 0;
  SE_Ref<ISE_SMData> previous;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    if (!held) return SE::SE_EPG_FAIL;
    // Each message takes one completion from the front, which matches the order in which
    // OnHttpComplete queued them.
    std::unique_ptr<SCompletion> c(static_cast<SCompletion*>(m_pCompletions->SE_Remove(0u)));
    if (!c) return SE::SE_EPG_OK;
    done = std::move(c->request);
    result = c->result;
    c.reset();
    if (done.Get() != m_pCurrent.Get()) return SE::SE_EPG_OK;  // a transfer that is no longer current
    const int32_t code = CodeFor(result, m_httpStatus, m_replyTooLarge);
    ISE_SMData* reply = nullptr;
    if (code == SE::SE_EPG_STATUS_COMPLETE && m_pReply) {
      // m_pHandedReply keeps the last delivered reply alive until the next delivered one takes its
      // place.
      previous = std::move(m_pHandedReply);
      m_pHandedReply = std::move(m_pReply);
      reply = m_pHandedReply.Get();
    } else {
      m_pReply.Reset();
    }
    // Cleared before the post, so the object is ready for the next search and a late SE_Cancel of
    // this request finds nothing to cancel.
    m_pCurrent.Reset();
    m_currentReported = false;
    if (m_pClient)
      m_pNotifier->SE_PostEPGMsg(m_pClient.Get(), SE::SE_EPGMsg::kSearchResult, reply, static_cast<uint32_t>(code),
                                 m_currentNumber);
  }
  previous.Reset();
  return SE::SE_EPG_OK;
}
