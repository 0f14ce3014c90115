/*
 * Keeps the cached remote-control files current by running download cycles: the list first when it
 * is due, then the pending kinds whose cached copy does not match the list, one request at a time.
 * GetRemoteControlData answers from the cache and marks its kind in m_pending; OnNotify sends a
 * request for a step posted to the execution context, and the HTTP callbacks collect the body,
 * save it, tell the listener and post the next step. m_lock guards the parameters, the list
 * records and the transfer; m_cycleLock guards the cycle's number, flag and context, and is taken
 * second where both are held.
 */
#include "RCIL/RemoteDataSource.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "Config/ConfigURL.h"
#include "Engine/EngineContext.h"
#include "Json/JsonValue.h"
#include "OSAL/Lock.h"
#include "OSAL/Sys.h"
#include "RCIL/RCILResults.h"
#include "UAL/Settings.h"

namespace SE_RCIL {
namespace {

using Helper = ISE_RemoteControlHelper;

// The length test comes before memcmp, so two empty texts are equal without their data pointers
// being used.
bool SameText(const CSE_UAL_Desc8& a, const CSE_UAL_Desc8& b) {
  return a.Length() == b.Length() && (a.Length() == 0 || std::memcmp(a.Data(), b.Data(), a.Length()) == 0);
}

// The content kind of a cache data type, or 0.
uint8_t KindOf(uint32_t type) {
  // The kinds serve as masks in m_pending: InitiateDownload sets one with fetch_or, and a finished
  // or needless one is cleared with fetch_and.
  switch (type) {
    case RCIL_CACHE_KEYMAP: return RCIL_CONTENT_KEYMAP;
    case RCIL_CACHE_DEFAULT_TPR: return RCIL_CONTENT_DEFAULT_TPR;
    case RCIL_CACHE_TPR: return RCIL_CONTENT_TPR;
    case RCIL_CACHE_DEFAULT_KEYMAP: return RCIL_CONTENT_DEFAULT_KEYMAP;
    default: return RCIL_CONTENT_NONE;
  }
}

// The cache data type of a file kind, or 0.
_RCIL_CACHE_DATA_TYPE_E TypeOf(uint8_t kind) {
  switch (kind) {
    case RCIL_CONTENT_KEYMAP: return RCIL_CACHE_KEYMAP;
    case RCIL_CONTENT_DEFAULT_KEYMAP: return RCIL_CACHE_DEFAULT_KEYMAP;
    case RCIL_CONTENT_DEFAULT_TPR: return RCIL_CACHE_DEFAULT_TPR;
    case RCIL_CONTENT_TPR: return RCIL_CACHE_TPR;
    // The list kind ends here too: the list is not kept as a cache file, and OnHttpComplete
    // handles it before it asks for a type.
    default: return RCIL_CACHE_NONE;
  }
}

// The leading decimal number of a header value (spaces around it allowed); false when the value is
// anything else or does not fit 32 bits.
bool ParseDecimal(const CSE_UAL_Desc8& text, uint64_t& out) {
  const char* p = text.Data();
  const char* end = p ? p + text.Length() : p;
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  if (p == end || *p < '0' || *p > '9') return false;
  uint64_t v = 0;
  while (p != end && *p >= '0' && *p <= '9') {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    // Testing after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the text is. "4294967295" is accepted and
    // "4294967296" refused.
    if (v > 0xffffffffull) return false;
    ++p;
  }
  while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  if (p != end) return false;
  out = v;
  return true;
}

// A member of a JSON object as a new value the caller deletes (null when absent).
std::unique_ptr<SE_Json::SE_Value> Member(const SE_Json::SE_Value* object, const char* name) {
  // A null or non-object parent gives null, so ParseListLocked can chain look-ups through levels
  // that may be absent.
  if (!object || !object->isObject()) return nullptr;
  return std::unique_ptr<SE_Json::SE_Value>(object->get(name, nullptr));
}

CSE_UAL_Desc8 TextOr(const SE_Json::SE_Value* object, const char* name) {
  CSE_UAL_Desc8 out("");
  // A member that cannot be read as text becomes empty. For a URL, RefreshDataLocked takes that as
  // nothing to fetch.
  if (SE::SE_Failed(Helper::ExtractKeyAsString(object, reinterpret_cast<const uint8_t*>(name), out))) out = "";
  return out;
}

}  // namespace

// ---- making and ending -------------------------------------------------------------------------------------

CSE_RemoteDataSource* CSE_RemoteDataSource::GetInstance(ISE_RemoteSourceListener* listener,
                                                        const CSE_UAL_Desc8& directory) {
  return GetInstance(SE::CSE_EngineContext::Default().HttpManagerSlot(), listener, directory);
}

CSE_RemoteDataSource* CSE_RemoteDataSource::GetInstance(SE_HTTP::SE_HttpManagerSlot& http,
                                                        ISE_RemoteSourceListener* listener,
                                                        const CSE_UAL_Desc8& directory) {
  if (!listener || directory.Length() == 0) return nullptr;
  return SE_MakeInit<CSE_RemoteDataSource>([&](CSE_RemoteDataSource* s) { return s->Init(directory); }, http,
                                           listener)
      .Detach();
}

bool CSE_RemoteDataSource::Init(const CSE_UAL_Desc8& directory) {
  m_cache.Attach(CSE_RemoteCacheManager::GetInstance(directory));
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_cycleLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  // With a lock missing this returns false, and the destructor tests both locks before it does
  // anything that needs them.
  return m_cache && m_lock && m_cycleLock;
}

CSE_RemoteDataSource::~CSE_RemoteDataSource() {
  if (!m_lock || !m_cycleLock) return;  // never initialised: nothing was started
  CleanUp();
  SE_Ref<SE_UAL::ISE_UALExecContext> context;
  {
    SE_OSAL::SE_LockGuard c(m_cycleLock.Get());
    // The context is taken out under the lock but stopped after it is released, because a step
    // running there takes the same lock. CleanUp leaves the context in place, so it has to be
    // stopped here.
    context = std::move(m_context);
  }
  if (context) context->SE_StopExectionContext(0, static_cast<uint32_t>(-1));
}

SE::SE_Result CSE_RemoteDataSource::SE_GetOtherInterface(uint32_t, void**) { return SE_RCIL_FAIL; }

void CSE_RemoteDataSource::CleanUp() {
  // The transfer stops outside the member lock: the connection's callbacks take that lock.
  SE_Ref<SE_HTTP::ISE_HttpConnection> conn;
  SE_Ref<SE_HTTP::ISE_HttpRequest> request;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    conn = m_conn;
    request = m_request;
  }
  if (conn) {
    if (request) conn->SE_HttpCancelRequest(request.Get());
    conn->SE_InitiateClose();
  }
  SE_Ref<SE_HTTP::ISE_HttpConnection> late;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    SE_OSAL::SE_LockGuard c(m_cycleLock.Get());
    ResetTransferLocked();
    // A connection made meanwhile by a step on the context is closed as well.
    late = std::move(m_conn);
    m_currentKind = RCIL_CONTENT_NONE;
    m_best = _REMOTE_X();
    m_default = _REMOTE_X();
    m_defaultPackageSeen = 0;
    m_lastProgress = 0;
    m_listTime.store(0);
    m_pending.store(0);
    // Steps still queued for the cycle that ends here are passed over.
    m_cycleRunning = false;
    ++m_cycle;
  }
  // The connection already closed above is usually the one moved out here, so the comparison keeps
  // it from being closed twice.
  if (late && late.Get() != conn.Get()) late->SE_InitiateClose();
}

bool CSE_RemoteDataSource::IsCycleRunning() {
  SE_OSAL::SE_LockGuard c(m_cycleLock.Get());
  return m_cycleRunning;
}

// ---- what the data container asks ---------------------------------------------------------------------

SE::SE_Result CSE_RemoteDataSource::GetRemoteControlData(uint32_t type, const _REMOTE_REQUEST_PARAMS_X& params,
                                                         ISE_SMData** out) {
  if (!out) return SE_RCIL_FAIL;
  _REMOTE_REQUEST_PARAMS_X copy(params);
  // The replacement is made before the name check and the copy into m_params, so the cache
  // look-up, the later save and the list path all use the same manufacturer text.
  if (copy.m_manufacturer.Length() == 0) copy.m_manufacturer = " ";
  // These texts become parts of file names and segments of the service path.
  if (!Helper::IsSafeNamePart(copy.m_deviceType) || !Helper::IsSafeNamePart(copy.m_manufacturer) ||
      !Helper::IsSafeNamePart(copy.m_setupCode))
    return SE_RCIL_FAIL;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_RCIL_FAIL;
    m_params = copy;
  }
  // The cache is read before the download is asked for, and its result is returned whatever
  // becomes of the download. The caller gets the present copy at once and hears of a newer one
  // through OnUpdateComplete.
  const SE::SE_Result r =
      m_cache->GetRemoteCacheData(type, copy.m_deviceType, copy.m_manufacturer, copy.m_setupCode, out);
  InitiateDownload(type);
  return r;
}

SE::SE_Result CSE_RemoteDataSource::InitiateDownload(uint32_t type) {
  const uint8_t kind = KindOf(type);
  if (kind == RCIL_CONTENT_NONE) return SE_RCIL_FAIL;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_RCIL_FAIL;
    // Without a list URL there is nowhere to download from. This counts as success, and the caller
    // works from the cache alone.
    if (m_params.m_listUrl.Length() == 0) return SE_RCIL_OK;
  }
  // The kind is marked before m_cycleLock is taken. EndCycle reads m_pending under that lock, so a
  // cycle about to end normally either sees the new kind and goes on, or has already ended and a
  // new cycle starts below.
  m_pending.fetch_or(kind);
  SE_OSAL::SE_LockGuard c(m_cycleLock.Get());
  if (!c) return SE_RCIL_FAIL;
  if (m_cycleRunning) return SE_RCIL_OK;  // the running cycle looks at the new kind
  m_cycleRunning = true;
  ++m_cycle;
  // While the list is recent enough, the cycle skips it and compares the cache with the records
  // kept from the last one.
  const uint32_t step = IsListRefreshDue(SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount(), m_listTime.load())
                            ? RCIL_REFRESH_LIST
                            : RCIL_REFRESH_DATA;
  const SE::SE_Result r = PostStepLocked(step);
  if (SE::SE_Failed(r)) {
    m_cycleRunning = false;
    m_pending.store(0);
    return SE_RCIL_FAIL;
  }
  return SE_RCIL_OK;
}

// The parameters are copied under the lock and the cache is asked after its release. If the lock
// cannot be taken the answer is 1, so the package counts as needing expansion.
uint8_t CSE_RemoteDataSource::IsTPRUpdateRequired(const CSE_UAL_Desc8& expansionDir) {
  _REMOTE_REQUEST_PARAMS_X p;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return 1;
    p = m_params;
  }
  return m_cache->IsTPRUpdateRequired(expansionDir, p.m_deviceType, p.m_manufacturer, p.m_setupCode);
}

SE::SE_Result CSE_RemoteDataSource::SetDataExtractState(uint32_t type, const CSE_UAL_Desc8& expansionDir, uint8_t ok) {
  _REMOTE_REQUEST_PARAMS_X p;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_RCIL_FAIL;
    p = m_params;
  }
  return m_cache->SetDataExtractState(type, expansionDir, p.m_deviceType, p.m_manufacturer, p.m_setupCode, ok);
}

// ---- the cycle ------------------------------------------------------------------------------------------

bool CSE_RemoteDataSource::IsListRefreshDue(uint32_t now, uint32_t listTime) {
  // The first test covers a tick counter that has only just started or wrapped: with listTime 0
  // for "no list yet" and now at 5, the difference of 5 would otherwise look like a fresh list.
  // The unsigned subtraction then gives the age of the list.
  return now < kListMaxAgeMs || now - listTime > kListMaxAgeMs;
}

// Call with m_cycleLock held. The context is made on first use, and again after EndCycle has taken
// it away. The message carries the cycle number, by which OnNotify recognises steps left over from
// an ended cycle.
SE::SE_Result CSE_RemoteDataSource::PostStepLocked(uint32_t step) {
  if (!m_context) {
    m_context.Attach(SE_UAL::ISE_UALExecContext::SE_GetNewExecutionContext());
    if (!m_context) return SE_RCIL_FAIL;
  }
  SParams msg;
  msg.sender = this;
  msg.messageId = step;
  msg.value = m_cycle;
  return SE::SE_Failed(m_context->SE_PostMessage(this, msg)) ? SE_RCIL_FAIL : SE_RCIL_OK;
}

void CSE_RemoteDataSource::PostNextStep(uint32_t cycle) {
  bool ended = false;
  {
    SE_OSAL::SE_LockGuard c(m_cycleLock.Get());
    if (!c || !m_cycleRunning || m_cycle != cycle) return;
    ended = SE::SE_Failed(PostStepLocked(RCIL_REFRESH_DATA));
  }
  // EndCycle takes m_lock and then m_cycleLock, so it is called only after the guard above is
  // gone; calling it inside would reverse the lock order and could deadlock.
  if (ended) EndCycle(cycle, true);
}

bool CSE_RemoteDataSource::IsCurrentCycleLocked(uint32_t cycle) {
  SE_OSAL::SE_LockGuard c(m_cycleLock.Get());
  return c && m_cycleRunning && m_cycle == cycle;
}

// Does nothing unless the given cycle is still the running one, so a late end cannot stop its
// successor. If cycle 4 is cleaned up the number becomes 5 and the next start makes it 6; an end
// for 4 then returns at once. A failed end drops all pending kinds, while a normal end with kinds
// still pending posts another step instead.
void CSE_RemoteDataSource::EndCycle(uint32_t cycle, bool failed) {
  SE_Ref<SE_HTTP::ISE_HttpConnection> conn;
  SE_Ref<SE_UAL::ISE_UALExecContext> context;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    SE_OSAL::SE_LockGuard c(m_cycleLock.Get());
    if (!g || !c || !m_cycleRunning || m_cycle != cycle) return;
    if (failed) {
      m_pending.store(0);
    } else if (m_pending.load() != 0) {
      // Kinds asked for while the last step looked: the cycle goes on.
      if (SE::SE_Succeeded(PostStepLocked(RCIL_REFRESH_DATA))) return;
      m_pending.store(0);
    }
    m_cycleRunning = false;
    ResetTransferLocked();
    m_currentKind = RCIL_CONTENT_NONE;
    conn = std::move(m_conn);
    context = std::move(m_context);
  }
  // The connection is closed after both locks are released, since its callbacks take m_lock.
  if (conn) conn->SE_InitiateClose();
  if (context) context->SE_StopExectionContext(0, static_cast<uint32_t>(-1));
}

void CSE_RemoteDataSource::ReportFailure() { m_listener->OnUpdateComplete(RCIL_CACHE_NONE, nullptr); }

SE::SE_Result CSE_RemoteDataSource::OnNotify(SParams& params) {
  if (params.sender != static_cast<ISE_BaseEx*>(this) ||
      (params.messageId != RCIL_REFRESH_LIST && params.messageId != RCIL_REFRESH_DATA)) {
    ReportFailure();
    return SE_RCIL_FAIL;
  }
  const uint32_t cycle = params.value;
  SE_Ref<SE_HTTP::ISE_HttpConnection> toClose;
  Step step;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) {
      EndCycle(cycle, true);
      ReportFailure();
      return SE_RCIL_FAIL;
    }
    // The cycle is checked while m_lock is held, and CleanUp needs m_lock to end a cycle, so the
    // cycle cannot be cleaned up between this test and the sending of the request.
    if (!IsCurrentCycleLocked(cycle)) return SE_RCIL_OK;  // a step of a cycle that has ended
    step = params.messageId == RCIL_REFRESH_LIST ? RefreshListLocked(toClose) : RefreshDataLocked(toClose);
  }
  if (toClose) toClose->SE_InitiateClose();
  if (step == Step::Done) EndCycle(cycle, false);
  if (step == Step::Failed) EndCycle(cycle, true);
  return SE_RCIL_OK;
}

CSE_RemoteDataSource::Step CSE_RemoteDataSource::RefreshListLocked(SE_Ref<SE_HTTP::ISE_HttpConnection>& toClose) {
  CSE_UAL_Desc8 host;
  CSE_UAL_Desc8 pathTemplate;
  CSE_UAL_Desc8 path;
  if (SE::SE_Failed(SplitUrl(m_params.m_listUrl, host, pathTemplate)) ||
      SE::SE_Failed(
          FormatListPath(pathTemplate, m_params.m_deviceType, m_params.m_manufacturer, m_params.m_setupCode, path)) ||
      SE::SE_Failed(SendRequestLocked(host, path, toClose)))
    return Step::Failed;
  // Set after the send, yet in time for the reply: the HTTP callbacks wait for m_lock, which the
  // caller still holds.
  m_currentKind = RCIL_CONTENT_LIST;
  return Step::Sent;
}

CSE_RemoteDataSource::Step CSE_RemoteDataSource::RefreshDataLocked(SE_Ref<SE_HTTP::ISE_HttpConnection>& toClose) {
  // One request is sent per step, and its completion posts the step for the next kind. The default
  // package must stay ahead of the other one, because OnHttpData gives the second package the
  // upper half of the progress range once the default has been seen.
  static constexpr uint8_t kOrder[] = {RCIL_CONTENT_KEYMAP, RCIL_CONTENT_DEFAULT_KEYMAP, RCIL_CONTENT_DEFAULT_TPR,
                                       RCIL_CONTENT_TPR};
  for (uint8_t kind : kOrder) {
    if (!RequiresUpdateLocked(kind)) continue;
    const _REMOTE_X& record = (kind == RCIL_CONTENT_KEYMAP || kind == RCIL_CONTENT_TPR) ? m_best : m_default;
    const CSE_UAL_Desc8& url =
        (kind == RCIL_CONTENT_KEYMAP || kind == RCIL_CONTENT_DEFAULT_KEYMAP) ? record.m_keymapUrl : record.m_tprUrl;
    // The bit has to be cleared when there is no URL. If it stayed set, EndCycle would find work
    // pending and post step after step without end.
    if (url.Length() == 0) {
      // The list names nothing for this kind (no remote matched): nothing to fetch.
      m_pending.fetch_and(static_cast<uint8_t>(~kind));
      continue;
    }
    CSE_UAL_Desc8 host;
    CSE_UAL_Desc8 path;
    if (SE::SE_Failed(SplitUrl(url, host, path)) || SE::SE_Failed(SendRequestLocked(host, path, toClose)))
      return Step::Failed;
    m_currentKind = kind;
    return Step::Sent;
  }
  return Step::Done;
}

bool CSE_RemoteDataSource::RequiresUpdateLocked(uint8_t kind) {
  if ((m_pending.load() & kind) == 0) return false;
  const _REMOTE_X& record = (kind == RCIL_CONTENT_KEYMAP || kind == RCIL_CONTENT_TPR) ? m_best : m_default;
  CSE_UAL_Desc8 version("");
  int32_t matchCount = 0;
  const bool cached = SE::SE_Succeeded(m_cache->GetRemoteCacheDetails(
      TypeOf(kind), m_params.m_deviceType, m_params.m_manufacturer, m_params.m_setupCode, version, matchCount));
  // A file is fetched when it is not cached, was saved for a weaker match, or has a different
  // version; versions are compared for equality only, not for order. With equal versions, a cached
  // match count of 2 against 3 in the list needs a download, and 3 against 2 does not. A current
  // file is taken off the pending set here.
  const bool required = !cached || matchCount < record.m_matchCount || !SameText(version, record.m_version);
  if (!required) m_pending.fetch_and(static_cast<uint8_t>(~kind));
  return required;
}

void CSE_RemoteDataSource::ResetTransferLocked() {
  // Without a current request, late callbacks for the previous one fail the pointer comparison in
  // the handlers and are ignored.
  m_request.Reset();
  m_body.Reset();
  m_bodyRefused = false;
  m_status = 0;
  m_contentLength = 0;
}

SE::SE_Result CSE_RemoteDataSource::SendRequestLocked(const CSE_UAL_Desc8& host, const CSE_UAL_Desc8& path,
                                                      SE_Ref<SE_HTTP::ISE_HttpConnection>& toClose) {
  ResetTransferLocked();
  if (m_conn) {
    CSE_UAL_Desc8 current;
    m_conn->SE_GetHostName(current);
    // The connection is reused while the host stays the same. One to another host is handed to the
    // caller, which closes it after releasing m_lock.
    if (!SameText(current, host)) toClose = std::move(m_conn);
  }
  if (!m_conn) {
    m_conn.Attach(SE_HTTP::ISE_HttpManager::SE_HttpCreateConnection(
        *m_http, 0, this, nullptr, host, -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2, SE_HTTP::SE_AuthHTTPData()));
    if (!m_conn) return SE_RCIL_FAIL;
  }
  CSE_UAL_Desc8 encoded;
  if (SE::SE_Failed(SE_HTTP::ISE_HttpManager::SE_HttpURLEncoding(path, encoded))) return SE_RCIL_FAIL;
  SE_Ref<SE_HTTP::ISE_HttpRequest> request =
      SE_Ref<SE_HTTP::ISE_HttpRequest>::Adopt(m_conn->SE_HttpCreateRequest(&encoded, SE_HTTP::SE_HTTP_GET, 0, nullptr));
  if (!request) return SE_RCIL_FAIL;
  int32_t total = SE_UAL::SE_Settings::GetInt(SE_UAL::SE_SettingKey::RemoteDownloadTimeoutMs, -1);
  // A zero or negative setting is passed on as -1, the same value used when the setting is absent.
  if (total <= 0) total = -1;
  SE::SE_Result r = m_conn->SE_HttpSendRequest(request.Get(), total, kConnectTimeoutMs);
  if (SE::SE_Failed(r)) return r;
  // Recorded only once the send has succeeded. The caller's hold on m_lock keeps replies waiting
  // until both the request and its cycle number are stored.
  m_request = std::move(request);
  SE_OSAL::SE_LockGuard c(m_cycleLock.Get());
  m_requestCycle = m_cycle;
  return SE_RCIL_OK;
}

// ---- replies (on the connection's thread) ---------------------------------------------------------------

void CSE_RemoteDataSource::OnHttpResponse(void*, SE_HTTP::ISE_HttpRequest* request,
                                          SE_HTTP::ISE_HttpResponse* response) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g || !request || request != m_request.Get() || !response) return;
  CSE_UAL_Desc8 text;
  m_status = 0;
  if (SE::SE_Succeeded(response->SE_HttpGetKeyValue(CSE_UAL_Desc8(""), text, 1)))
    m_status = static_cast<uint32_t>(text.SE_Atoi());
  uint64_t length = 0;
  m_contentLength = 0;
  if (SE::SE_Succeeded(response->SE_HttpGetKeyValue(CSE_UAL_Desc8("Content-Length"), text, 0)) &&
      ParseDecimal(text, length))
    m_contentLength = static_cast<uint32_t>(length);
  // Without a usable Content-Length no body buffer is made, so OnHttpData drops the data and
  // OnHttpComplete treats the transfer as failed. The same holds for a length of zero.
  if (m_contentLength == 0) return;
  m_body.Reset();
  if (m_contentLength > kMaxBodyBytes) {
    m_bodyRefused = true;
    return;
  }
  SE_Ref<ISE_SMData> body;
  if (SE::SE_Succeeded(ISE_SMData::SE_SMNewData(body.Out())) && body->SE_Alloc(m_contentLength))
    m_body = std::move(body);
  else
    m_bodyRefused = true;
}

void CSE_RemoteDataSource::OnHttpData(void*, SE_HTTP::ISE_HttpRequest* request, const uint8_t* data, uint32_t len) {
  int32_t progress = -1;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g || !request || request != m_request.Get() || !m_body || m_bodyRefused) return;
    // The room left is compared with len instead of adding the two, so a large len cannot wrap the
    // sum. The buffer never grows past kMaxBodyBytes, which keeps the subtraction from going below
    // zero.
    if (len > kMaxBodyBytes - m_body->SE_ActualLength() || !m_body->SE_Append(data, len)) {
      m_bodyRefused = true;
      return;
    }
    if (m_params.m_reportProgress != 1 || m_contentLength == 0) return;
    int64_t base = 0;
    int64_t span = 0;
    if (m_currentKind == RCIL_CONTENT_DEFAULT_TPR) {
      m_defaultPackageSeen = 1;
      span = (m_pending.load() & RCIL_CONTENT_DEFAULT_TPR) ? 50 : 100;
    } else if (m_currentKind == RCIL_CONTENT_TPR) {
      // After a default package this one fills the upper half: 500 of 1000 bytes give 50 + 50 *
      // 500 / 1000 = 75. On its own it would give 50.
      base = m_defaultPackageSeen ? 50 : 0;
      span = m_defaultPackageSeen ? 50 : 100;
    } else {
      return;
    }
    int64_t value = base + span * static_cast<int64_t>(m_body->SE_ActualLength()) / m_contentLength;
    if (value > base + span) value = base + span;
    // Only a changed value is reported, so many small blocks within one percent cause a single
    // call. The call itself is made after the lock is released.
    if (value != m_lastProgress) {
      m_lastProgress = static_cast<int32_t>(value);
      progress = m_lastProgress;
    }
  }
  if (progress >= 0) m_listener->OnDownloadProgress(progress);
}

// The outcome is decided under m_lock, with everything needed later copied out, and acted on after
// the release. The cache, the listener and EndCycle are therefore called without it.
void CSE_RemoteDataSource::OnHttpComplete(void*, SE_HTTP::ISE_HttpRequest* request, SE::SE_Result result) {
  enum class Then { Nothing, NextStep, Save, Fail } then = Then::Nothing;
  SE_Ref<ISE_SMData> body;
  uint32_t cycle = 0;
  uint8_t kind = RCIL_CONTENT_NONE;
  _REMOTE_REQUEST_PARAMS_X params;
  CSE_UAL_Desc8 version;
  int32_t matchCount = 0;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g || !request || request != m_request.Get()) return;
    cycle = m_requestCycle;
    kind = m_currentKind;
    // The body must have exactly the announced length: 999 bytes of an announced 1000 fail even
    // with status 200.
    const bool good = m_body && !m_bodyRefused && SE::SE_Succeeded(result) && m_status == 200 &&
                      m_body->SE_ActualLength() == m_contentLength;
    body = m_body;
    // Clearing the request makes a second completion for it return at the test above.
    m_request.Reset();
    if (!good) {
      then = Then::Fail;
    } else if (kind == RCIL_CONTENT_LIST) {
      ParseListLocked(*body);
      m_listTime.store(SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount());
      then = Then::NextStep;
    } else if (TypeOf(kind) != RCIL_CACHE_NONE) {
      const _REMOTE_X& record = (kind == RCIL_CONTENT_KEYMAP || kind == RCIL_CONTENT_TPR) ? m_best : m_default;
      version = record.m_version;
      matchCount = record.m_matchCount;
      params = m_params;
      then = Then::Save;
    }
  }
  switch (then) {
    case Then::Nothing: return;
    case Then::Fail:
      // The cycle ends before the report, so that a download asked for from the report starts a new one.
      EndCycle(cycle, true);
      ReportFailure();
      return;
    case Then::NextStep: PostNextStep(cycle); return;
    case Then::Save: {
      const _RCIL_CACHE_DATA_TYPE_E type = TypeOf(kind);
      const SE::SE_Result saved = m_cache->SaveRemoteCacheData(type, params.m_deviceType, params.m_manufacturer,
                                                               params.m_setupCode, version, matchCount, body.Get());
      // Off the pending set first, so that a listener asking for the same kind again is heard.
      m_pending.fetch_and(static_cast<uint8_t>(~kind));
      if (SE::SE_Succeeded(saved)) m_listener->OnUpdateComplete(type, body.Get());
      // If the listener cleaned up during its call, the cycle number no longer matches and nothing
      // is posted.
      PostNextStep(cycle);
      return;
    }
  }
}

void CSE_RemoteDataSource::ParseListLocked(const ISE_SMData& body) {
  const CSE_UAL_Desc8 text(body.SE_Data(), body.SE_ActualLength());
  SE_Json::SE_JSON_Parser parser;
  SE_Json::SE_Value* rootValue = nullptr;
  // A body that does not parse leaves the records as they were.
  if (SE::SE_Failed(parser.SE_Parse(text, &rootValue)) || !rootValue) return;
  std::unique_ptr<SE_Json::SE_Value> root(rootValue);
  std::unique_ptr<SE_Json::SE_Value> remotes = Member(root.get(), "remotes");
  std::unique_ptr<SE_Json::SE_Value> list = Member(remotes.get(), "remote");
  if (list && list->isArray()) {
    for (uint32_t i = 0, n = list->size(); i < n; ++i) {
      std::unique_ptr<SE_Json::SE_Value> remote(list->get(i, nullptr));
      if (!remote || !remote->isObject()) continue;
      int32_t matchCount = 0;
      if (SE::SE_Failed(
              Helper::ExtractKeyAsInt(remote.get(), reinterpret_cast<const uint8_t*>("matchCount"), matchCount)))
        matchCount = 0;
      // Only a strictly higher count replaces the best so far. For counts 2, 3 and 3, starting
      // from a lower best, the second entry is kept and the third passed over.
      if (matchCount <= m_best.m_matchCount) continue;
      m_best.m_matchCount = matchCount;
      m_best.m_version = TextOr(remote.get(), "version");
      m_best.m_keymapUrl = TextOr(remote.get(), "tptvKeymapUrl");
      m_best.m_tprUrl = TextOr(remote.get(), "tprUrl");
    }
  }
  std::unique_ptr<SE_Json::SE_Value> def = Member(root.get(), "defaultRemote");
  if (!def || !def->isObject()) return;
  CSE_UAL_Desc8 value;
  // The members of the default record are replaced one by one, and one that cannot be read keeps
  // its earlier value.
  if (SE::SE_Succeeded(Helper::ExtractKeyAsString(def.get(), reinterpret_cast<const uint8_t*>("version"), value)))
    m_default.m_version = value;
  if (SE::SE_Succeeded(Helper::ExtractKeyAsString(def.get(), reinterpret_cast<const uint8_t*>("tptvKeymapUrl"), value)))
    m_default.m_keymapUrl =
        InsertDeviceType(value, m_params.m_isTuner == 1 ? CSE_UAL_Desc8("TUNER") : m_params.m_deviceType);
  if (SE::SE_Succeeded(Helper::ExtractKeyAsString(def.get(), reinterpret_cast<const uint8_t*>("tprUrl"), value)))
    m_default.m_tprUrl = value;
}

// ---- URL rules ------------------------------------------------------------------------------------------

SE::SE_Result CSE_RemoteDataSource::SplitUrl(const CSE_UAL_Desc8& url, CSE_UAL_Desc8& host, CSE_UAL_Desc8& path) {
  CSE_UAL_Desc8 h("");
  CSE_UAL_Desc8 p("");
  const uint8_t convert = 0;
  if (SE::SE_Failed(CSE_ConfigURL::SplitURL(url, h, p, convert)) || h.Length() == 0 || p.Length() == 0)
    return SE_RCIL_FAIL;
  // The host must hold more than a scheme.
  const int32_t scheme = h.Find("://", 3);
  if (scheme >= 0 && static_cast<uint32_t>(scheme) + 3 >= h.Length()) return SE_RCIL_FAIL;
  const int32_t xml = p.Find(".xml", 4);
  // The path is cut at the first ".xml" and whatever followed is dropped: "/a/remote.xml?x=1"
  // becomes "/a/remote.json".
  if (xml >= 0) {
    CSE_UAL_Desc8 cut(p.Data(), static_cast<uint32_t>(xml));
    cut += ".json";
    p = cut;
  }
  host = h;
  path = p;
  return SE_RCIL_OK;
}

// Fills each "%s" in turn with the device type, the manufacturer and the code: "/%s/%s/%s.json"
// with A, B and 12 gives "/A/B/12.json". Fewer places are allowed, a fourth is refused, and any
// other "%" is copied as it stands. Inserted text is not scanned again, so a "%s" inside an
// argument stays text. out is written only on success.
SE::SE_Result CSE_RemoteDataSource::FormatListPath(const CSE_UAL_Desc8& pathTemplate, const CSE_UAL_Desc8& deviceType,
                                                   const CSE_UAL_Desc8& manufacturer, const CSE_UAL_Desc8& code,
                                                   CSE_UAL_Desc8& out) {
  const CSE_UAL_Desc8* args[] = {&deviceType, &manufacturer, &code};
  CSE_UAL_Desc8 result("");
  uint32_t used = 0;
  const char* t = pathTemplate.Data();
  const uint32_t n = pathTemplate.Length();
  for (uint32_t i = 0; i < n; ++i) {
    if (t[i] == '%' && i + 1 < n && t[i + 1] == 's') {
      if (used == 3) return SE_RCIL_FAIL;
      result.Append(*args[used++]);
      ++i;
    } else {
      result += t[i];
    }
    if (result.Length() >= kMaxPathBytes) return SE_RCIL_FAIL;
  }
  out = result;
  return SE_RCIL_OK;
}

CSE_UAL_Desc8 CSE_RemoteDataSource::InsertDeviceType(const CSE_UAL_Desc8& url, const CSE_UAL_Desc8& word) {
  uint32_t start = 0;
  if (url.Find("Global", 6, start) < 0) return CSE_UAL_Desc8("");
  // Find has moved start just past the match, so the word begins six characters earlier.
  const int32_t global = static_cast<int32_t>(start) - 6;
  uint32_t dot = start;
  while (dot < url.Length() && url.Data()[dot] != '.') ++dot;
  if (dot >= url.Length()) return CSE_UAL_Desc8("");
  // Everything from "Global" up to the next dot is replaced, not just the word itself:
  // "/maps/Global_1.json" with TUNER gives "/maps/TUNER.json". Without "Global", or without a dot
  // after it, the result is empty and RefreshDataLocked skips the file.
  CSE_UAL_Desc8 out(url.Data(), static_cast<uint32_t>(global));
  out += word;
  out.Append(url.Data() + dot, url.Length() - dot);
  return out;
}

}  // namespace SE_RCIL
