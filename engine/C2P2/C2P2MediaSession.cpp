#include "C2P2/C2P2MediaSession.h"

#include <algorithm>
#include <utility>

#include "C2P2/C2P2Results.h"
#include "OSAL/Lock.h"

using SE::SE_Result;
using SE_HTTP_CLIENT::ISE_HttpClientReq;
using SE_HTTP_CLIENT::ISE_HttpClientReqEx;

namespace SE_C2P2 {

namespace {

struct _KIND_TEXT_X {
  const char* method;
  const char* modify;  // "modifymethod" added by the session, or null
  const char* state;   // "state" added by the session (stop, pause, resume), or null
};

// Per request kind 0-15.
constexpr _KIND_TEXT_X kKinds[16] = {
    {"POST", nullptr, nullptr},           // 0 create session
    {nullptr, nullptr, nullptr},          // 1 capabilities: the client's own
    {"POST", "append", nullptr},          // 2
    {"PUT", nullptr, nullptr},            // 3 start: the session kind adds its state
    {"GET", nullptr, nullptr},            // 4 configuration
    {"PUT", nullptr, "stopped"},          // 5
    {"PUT", nullptr, "paused"},           // 6
    {"PUT", nullptr, "resume"},           // 7
    {"POST", "remove", nullptr},          // 8
    {"POST", "clear", nullptr},           // 9
    {"GET", nullptr, nullptr},            // 10 list
    {"GET", nullptr, nullptr},            // 11 state
    {"DELETE", nullptr, nullptr},         // 12 close
    {"GET", nullptr, nullptr},            // 13 events
    {"POST", "insertbefore", nullptr},    // 14
    {"POST", "insertafter", nullptr},     // 15
};

bool IsKnownKind(int32_t kind) { return kind >= 0 && kind < 16; }

bool IsListKind(int32_t kind) { return IsKnownKind(kind) && kKinds[kind].modify != nullptr; }

// The details as a copy-to/play-to set (held), or the failure of the query.
SE_Result AsC2P2Set(ISE_KeyValueSet* details, SE_Ref<ISE_C2P2KeyValueSet>& out) {
  void* p = nullptr;
  SE_Result r = details->SE_GetOtherInterface(SE_IID::C2P2KeyValueSet, &p);
  if (SE::SE_Failed(r)) return r;
  if (!p) return SE_C2P2_FAIL;
  out = SE_Ref<ISE_C2P2KeyValueSet>::Adopt(static_cast<ISE_C2P2KeyValueSet*>(p));
  return SE_C2P2_OK;
}

SE_Result GiveTable(ISE_KeyValueSet* set, const _KEY_VALUE_KEY_TABLE_X* table, uint32_t end) {
  CSE_KeyValueSet* s = set ? CSE_KeyValueSet::FromInterface(set) : nullptr;
  return s ? s->SetLocalKeyDetails(table, end) : SE_C2P2_FAIL;
}

}  // namespace

_C2P2_ERROR_TYPE_E SE_C2P2ErrorClass(int32_t errorId) {
  if (errorId < 1 || errorId > 598) return C2P2_ERROR_0XX;
  const int32_t rest = errorId % 100;
  if (rest == 0 || rest == 99) return C2P2_ERROR_0XX;
  return static_cast<_C2P2_ERROR_TYPE_E>(errorId / 100);
}

const char* CSE_C2P2MediaSession::MethodOf(int32_t kind) { return IsKnownKind(kind) ? kKinds[kind].method : nullptr; }

// ---- life ------------------------------------------------------------------------------------------------

SE_Result CSE_C2P2MediaSession::Init(SE_UAL::ISE_UALExecContext* context, SE_HTTP_CLIENT::ISE_HttpClientMgr* manager,
                                     ISE_KeyValueSet* details, ISE_C2P2Notify* listener, CSE_C2P2PeerFilter* peers) {
  if (!context || !manager || !listener || !peers || !details) return SE_C2P2_FAIL;
  m_context = SE_Ref<SE_UAL::ISE_UALExecContext>(context);
  m_manager = SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientMgr>(manager);
  m_peers = SE_Ref<CSE_C2P2PeerFilter>(peers);
  m_listener = listener;
  // Replies hold the session across their call through this link (see the header).
  m_life.Attach(SE_WeakLink::SE_Create(static_cast<ISE_Base*>(static_cast<ISE_C2P2MediaSession*>(this))));
  if (!m_life) return SE_C2P2_FAIL;
  m_pending.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_reqLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_replyLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_pending || !m_reqLock || !m_replyLock || !m_handling.Init() || !m_posting.Init()) return SE_C2P2_FAIL;
  // The session details: the device's host text and the session type.
  SE_Result r = details->GetKeyValue(C2P2_KEY_HOST_NAME, m_host);
  if (SE::SE_Failed(r)) return r;
  if (m_host.Length() == 0) return SE_C2P2_FAIL;
  return details->GetKeyValue(C2P2_KEY_SESSION_TYPE, m_type);
}

CSE_C2P2MediaSession::~CSE_C2P2MediaSession() {
  // No reply reaches the session from here on: one being delivered holds a reference, so none is now.
  if (m_life) m_life->SE_Forget();
  CancelAllRequests(false);
  // A reply still being handled on a connection thread finishes its work on this object first.
  m_handling.WaitIdle(m_reqLock.Get());
  if (m_admitted) m_peers->Revoke(m_host);
  m_reply.Reset();
  m_pending.Reset();
  m_reqLock.Reset();
  m_replyLock.Reset();
  m_peers.Reset();
  m_manager.Reset();
  m_context.Reset();
}

SE_Result CSE_C2P2MediaSession::SE_GetOtherInterface(uint32_t, void**) { return SE_C2P2_FAIL; }

uint32_t CSE_C2P2MediaSession::SE_PendingRequestCount() const {
  SE_OSAL::SE_LockGuard g(m_reqLock.Get());
  return g ? m_pending->SE_Count() : 0;
}

// ---- sending ---------------------------------------------------------------------------------------------

SE_Result CSE_C2P2MediaSession::SE_PostRequest(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details) {
  CSE_UAL_Desc8 object, body(""), method;
  SE_Result r = GetRequestDetails(kind, details, object, body, method);
  if (SE::SE_Failed(r)) return r;
  const bool events = kind == C2P2_REQ_GET_EVENTS;
  ISE_HttpClientReqEx* request =
      ISE_HttpClientReqEx::GetInstance(m_manager.Get(), static_cast<int8_t>(kind), m_host, object, method, this, body,
                                       events ? kEventsTimeoutMs : 0xFFFFFFFFu, kConnectTimeoutMs, 0, m_life.Get());
  if (!request) return SE_C2P2_FAIL;
  // This call keeps the creation's reference until it returns; the pending list holds one of its own.
  // Closing the session on another thread may take the request from the list and release it while it is
  // still being posted here.
  const SE_Ref<ISE_HttpClientReqEx> keep = SE_Ref<ISE_HttpClientReqEx>::Adopt(request);
  SE_Ref<ISE_HttpClientReqEx> listed = keep;  // the pending list's reference
  {
    // In the list before it is posted, so that its reply always finds it there. Once closing has begun
    // nothing but its DELETE is listed or sent (a kind 0 creates the session again): a request made from
    // the links before the close took the list is refused here, reporting nothing.
    SE_OSAL::SE_LockGuard g(m_reqLock.Get());
    if (!g) {
      r = SE_C2P2_FAIL;
    } else {
      if (kind == C2P2_REQ_CREATE_SESSION) m_closing = false;
      r = m_closing && kind != C2P2_REQ_CLOSE_SESSION ? SE_C2P2_FAIL : m_pending->SE_Append(request);
      if (SE::SE_Succeeded(r)) m_posting.Begin();
    }
  }
  if (SE::SE_Failed(r)) return r;  // the list's reference, not taken, goes with listed
  listed.Detach();                 // now the list's
  if (events) {
    // Every events request goes on the one dedicated connection the first of them made.
    SE_OSAL::SE_LockGuard g(m_eventsConnectionLock);
    r = m_manager->PostRequest(request, m_eventsConnection);
  } else {
    r = m_manager->PostRequest(request);
  }
  // A close that took the request from the list cancels it once it has been handed over.
  m_posting.End(m_reqLock.Get());
  if (SE::SE_Failed(r)) {
    bool mine = false;
    {
      SE_OSAL::SE_LockGuard g(m_reqLock.Get());
      mine = g && m_pending->SE_Remove(static_cast<const void*>(request)) == 0;
      if (mine) ForgetClosedCreation(request);
    }
    // The list's reference; else closing took it and gives it back.
    if (mine) SE_Ref<ISE_HttpClientReqEx>::Adopt(request).Reset();
    return r;
  }
  return SE_C2P2_OK;
}

SE_Result CSE_C2P2MediaSession::GetRequestDetails(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details,
                                                  CSE_UAL_Desc8& object, CSE_UAL_Desc8& body, CSE_UAL_Desc8& method) {
  SE_Ref<ISE_KeyValueSet> held;
  if (details) {
    held = SE_Ref<ISE_KeyValueSet>(details);
  } else {
    ISE_C2P2KeyValueSet* fresh = ISE_C2P2KeyValueSet::SE_GetInstance();
    if (!fresh) return SE_C2P2_FAIL;
    held = SE_Ref<ISE_KeyValueSet>::Adopt(fresh);
  }
  SE_Result r = GetRequestObject(kind, object);
  if (SE::SE_Failed(r)) return r;
  const char* m = MethodOf(kind);
  if (!m) return SE_C2P2_BAD_ARG;
  method = m;
  r = GetRequestQuery(kind, held.Get(), body);
  return SE::SE_Failed(r) ? r : SE_C2P2_OK;
}

SE_Result CSE_C2P2MediaSession::BuildObjectName(_C2P2_REQ_TYPE_E kind, const char* word, CSE_UAL_Desc8& object) {
  object = word;
  if (kind == C2P2_REQ_CREATE_SESSION) return SE_C2P2_OK;
  CSE_UAL_Desc8 link;
  {
    SE_OSAL::SE_LockGuard g(m_replyLock.Get());
    if (!g || !m_reply) return SE_C2P2_FAIL;
    SE_Result r = m_reply->GetKeyValue(static_cast<uint32_t>(kind), link);
    if (SE::SE_Failed(r)) return r;
  }
  object.Append(link);
  return SE_C2P2_OK;
}

SE_Result CSE_C2P2MediaSession::AddAdditionalInfo(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details) {
  SE_Ref<ISE_C2P2KeyValueSet> set;
  SE_Result r = AsC2P2Set(details, set);
  if (SE::SE_Failed(r)) return r;
  if (!IsKnownKind(kind)) return SE_C2P2_OK;
  if (const char* modify = kKinds[kind].modify) {
    r = set->AppendKeyValue(C2P2_KEY_MODIFY_METHOD, CSE_UAL_Desc8(modify));
  } else if (const char* state = kKinds[kind].state) {
    r = set->AppendKeyValue(C2P2_KEY_STATE, CSE_UAL_Desc8(state));
  }
  return SE::SE_Failed(r) ? r : SE_C2P2_OK;
}

SE_Result CSE_C2P2MediaSession::BuildQuery(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details, const char* wrapper,
                                           CSE_UAL_Desc8& body) {
  if (!details) return SE_C2P2_FAIL;
  SE_Result r = AddAdditionalInfo(kind, details);
  if (SE::SE_Failed(r)) return r;
  SE_Ref<ISE_C2P2KeyValueSet> set;
  if (SE::SE_Failed(r = AsC2P2Set(details, set))) return r;
  CSE_KeyValueSet* kv = CSE_KeyValueSet::FromInterface(set.Get());
  if (!kv) return SE_C2P2_FAIL;
  CSE_UAL_Desc8 text("");
  if (SE::SE_Failed(r = kv->GetJSONQuery(text))) return r;
  if (!IsListKind(kind)) {
    body = text;
    return SE_C2P2_OK;
  }
  body = "{\"";
  body.Append(wrapper);
  body.Append("\":");
  body.Append(text.Length() > 0 ? text : CSE_UAL_Desc8("{}"));
  body.Append("}");
  return body.Length() > 0 ? SE_C2P2_OK : SE_C2P2_FAIL;
}

uint32_t CSE_C2P2MediaSession::MapSessionStatus(const CSE_UAL_Desc8& state) const {
  if (state.Compare("paused") == 0) return 2;
  if (state.Compare("stopped") == 0) return 3;
  return 0;
}

void CSE_C2P2MediaSession::MapStatusKey(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* set, uint32_t key) const {
  if (!set || (kind != C2P2_REQ_GET_STATE && kind != C2P2_REQ_GET_EVENTS)) return;
  _KEY_VALUE_DATA_TYPE_E type = KEY_VALUE_NONE;
  if (SE::SE_Failed(set->GetKeyType(key, type)) || type != KEY_VALUE_TEXT) return;
  CSE_UAL_Desc8 state;
  if (SE::SE_Failed(set->GetKeyValue(key, state))) return;
  set->SetKeyValue(key, MapSessionStatus(state));
}

// ---- closing ---------------------------------------------------------------------------------------------

void CSE_C2P2MediaSession::CancelAllRequests(bool keepCreations) {
  std::vector<SE_Ref<ISE_HttpClientReqEx>> taken;
  {
    SE_OSAL::SE_LockGuard g(m_reqLock.Get());
    if (!g || !m_pending) return;
    m_closing = true;
    std::vector<void*> kept;
    while (void* item = m_pending->SE_Remove(0u)) {
      auto* request = static_cast<ISE_HttpClientReqEx*>(item);
      if (keepCreations && request->GetOpcode() == C2P2_REQ_CREATE_SESSION)
        kept.push_back(item);
      else
        taken.push_back(SE_Ref<ISE_HttpClientReqEx>::Adopt(request));
    }
    // A creation sent and not yet answered stays listed: the device may have made the session already, and
    // only its reply names it, so its reply deletes it (DeleteClosedCreation).
    for (void* item : kept) {
      if (SE::SE_Failed(m_pending->SE_Append(item))) {
        ForgetClosedCreation(item);
        taken.push_back(SE_Ref<ISE_HttpClientReqEx>::Adopt(static_cast<ISE_HttpClientReqEx*>(item)));
      } else if (std::find(m_closedCreations.begin(), m_closedCreations.end(), item) == m_closedCreations.end()) {
        m_closedCreations.push_back(item);
      }
    }
    if (!keepCreations) m_closedCreations.clear();
  }
  // A request taken while it is still being handed to the manager would not be found there yet.
  m_posting.WaitIdle(m_reqLock.Get());
  // Cancelled outside the lock: a reply being delivered holds its request's lock and may be waiting for
  // ours. Once a cancel returns, that request's reply has been handled or never will be.
  for (SE_Ref<ISE_HttpClientReqEx>& r : taken) {
    r->CancelRequest();
    r.Reset();
  }
}

bool CSE_C2P2MediaSession::ForgetClosedCreation(const void* request) {
  const auto at = std::find(m_closedCreations.begin(), m_closedCreations.end(), request);
  if (at == m_closedCreations.end()) return false;
  m_closedCreations.erase(at);
  return true;
}

void CSE_C2P2MediaSession::DeleteClosedCreation(SE_Result result, ISE_KeyValueSet* reply) {
  if (SE::SE_Failed(result) || !reply) return;
  const _KEY_VALUE_KEY_TABLE_X* table = nullptr;
  uint32_t end = 0;
  GetReqObjKeyTable(&table, &end);
  GiveTable(reply, table, end);
  // The DELETE is built from the stored links, which are the reply's for as long as it is being made. A
  // session created again on this object meanwhile keeps its own links, and this one is not deleted.
  {
    SE_OSAL::SE_LockGuard g(m_replyLock.Get());
    if (!g || m_reply) return;
    m_reply = SE_Ref<ISE_KeyValueSet>(reply);
  }
  SE_PostRequest(C2P2_REQ_CLOSE_SESSION, nullptr);
  SE_Ref<ISE_KeyValueSet> old;
  {
    SE_OSAL::SE_LockGuard g(m_replyLock.Get());
    if (g && m_reply.Get() == reply) old = std::move(m_reply);
  }
}

SE_Result CSE_C2P2MediaSession::SE_CloseSession() {
  CancelAllRequests(true);
  // A reply taken up before the close took the pending list is handled to its end first, so that what it
  // stores is what the close drops below: a create-session reply's links are there for the DELETE, and the
  // device it admitted is revoked, instead of being stored and admitted once the close is over.
  m_handling.WaitIdle(m_reqLock.Get());
  const SE_Result r = SE_PostRequest(C2P2_REQ_CLOSE_SESSION, nullptr);
  SE_Ref<ISE_KeyValueSet> old;
  bool admitted = false;
  {
    SE_OSAL::SE_LockGuard g(m_replyLock.Get());
    if (g) {
      old = std::move(m_reply);
      admitted = std::exchange(m_admitted, false);
    }
  }
  old.Reset();
  if (admitted) m_peers->Revoke(m_host);
  return r;
}

// ---- replies ---------------------------------------------------------------------------------------------

void CSE_C2P2MediaSession::OnNotify(ISE_HttpClientReq* request, ISE_KeyValueSet*) { (void)request; }

void CSE_C2P2MediaSession::EndHandling() { m_handling.End(m_reqLock.Get()); }

void CSE_C2P2MediaSession::OnNotify(ISE_HttpClientReq* finished) {
  auto* request = static_cast<ISE_HttpClientReqEx*>(finished);
  bool closedCreation = false;
  {
    SE_OSAL::SE_LockGuard g(m_reqLock.Get());
    // A request that is no longer pending was taken by closing, which gives its reference back.
    if (!g || m_pending->SE_Remove(static_cast<const void*>(request)) != 0) return;
    closedCreation = ForgetClosedCreation(request);
    m_handling.Begin();
  }
  SE_Ref<ISE_HttpClientReqEx> listed = SE_Ref<ISE_HttpClientReqEx>::Adopt(request);  // the pending list's
  const SE_Result result = request->GetResult();
  SE_Ref<ISE_KeyValueSet> reply = SE_Ref<ISE_KeyValueSet>::Adopt(request->GetResponse());
  const int32_t opcode = static_cast<uint8_t>(request->GetOpcode());
  std::vector<_REPORT_X> reports;
  if (closedCreation) {
    DeleteClosedCreation(result, reply.Get());  // reports nothing: the session was closed before it was made
  } else if (opcode == C2P2_REQ_GET_EVENTS) {
    HandleAsyncEventResp(result, reply.Get(), reports);
  } else {
    HandleClientResp(static_cast<_C2P2_REQ_TYPE_E>(opcode), result, reply.Get(), reports);
  }
  reply.Reset();
  ISE_C2P2Notify* listener = m_listener;
  const ISE_C2P2MediaSession* self = this;
  // From here on this object is not touched: its owner may release it once the handling count drops.
  EndHandling();
  for (const _REPORT_X& report : reports) {
    switch (report.what) {
      case _REPORT_X::REPORT_COMPLETE:
        listener->OnRequestComplete(self, static_cast<_C2P2_REQ_TYPE_E>(report.kind), report.result, report.info);
        break;
      case _REPORT_X::REPORT_EVENT:
        listener->OnEvent(self, static_cast<_C2P2_EVENT_TYPE_E>(report.kind), report.info);
        break;
      case _REPORT_X::REPORT_ERROR:
        listener->OnError(self, static_cast<_C2P2_ERROR_TYPE_E>(report.kind), report.info);
        break;
    }
  }
  listed.Reset();
}

void CSE_C2P2MediaSession::AddReqKeyTable(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* reply) {
  if (kind == C2P2_REQ_GET_CONFIG) {
    GiveTable(reply, C2P2ConfigKeyTable, kC2P2ConfigKeyEnd);
  } else {
    GiveTable(reply, C2P2MainKeyTable, kC2P2MainKeyEnd);
  }
}

void CSE_C2P2MediaSession::HandleClientResp(_C2P2_REQ_TYPE_E kind, SE_Result result, ISE_KeyValueSet* reply,
                                            std::vector<_REPORT_X>& reports) {
  if (SE::SE_Failed(result)) {
    // The device's "error" object, if its reply carried one, goes to the listener.
    ISE_KeyValueSet* error = nullptr;
    if (reply && SE::SE_Succeeded(GiveTable(reply, C2P2EventsKeyTable, kC2P2EventsKeyEnd))) {
      if (SE::SE_Succeeded(reply->GetKeyValue(C2P2_KEY_EVENT_ERROR, error)) && error) {
        GiveTable(error, C2P2ErrorKeyTable, kC2P2ErrorKeyEnd);
      } else {
        error = nullptr;
      }
    }
    reports.push_back({_REPORT_X::REPORT_COMPLETE, kind, result, error});
    return;
  }
  if (kind == C2P2_REQ_CREATE_SESSION && reply) {
    const _KEY_VALUE_KEY_TABLE_X* table = nullptr;
    uint32_t end = 0;
    GetReqObjKeyTable(&table, &end);
    GiveTable(reply, table, end);
    SE_Ref<ISE_KeyValueSet> old;
    bool admit = false;
    {
      SE_OSAL::SE_LockGuard g(m_replyLock.Get());
      if (g) {
        old = std::move(m_reply);
        m_reply = SE_Ref<ISE_KeyValueSet>(reply);
        admit = !m_admitted;
        m_admitted = true;
      }
    }
    old.Reset();
    if (admit) m_peers->Admit(m_host);
    PostMessage(INT_OP_SEND_EVENTS_REQUEST, 0);
  } else if (reply) {
    AddReqKeyTable(kind, reply);
  }
  if (reply) {
    AddMappedKeys(kind, reply);
    reply->AddRef();
  }
  reports.push_back({_REPORT_X::REPORT_COMPLETE, kind, result, reply});
}

SE_Result CSE_C2P2MediaSession::AddEventKeyTable(_C2P2_EVENT_TYPE_E kind, ISE_KeyValueSet* set) {
  switch (kind) {
    case C2P2_EVENT_SESSION_CLOSED: return GiveTable(set, C2P2SessionClosedKeyTable, kC2P2SessionClosedKeyEnd);
    case C2P2_EVENT_PLAYER_STATUS: return GiveTable(set, C2P2PlayerStatusKeyTable, kC2P2PlayerStatusKeyEnd);
    case C2P2_EVENT_PLAYLIST_STATUS: return GiveTable(set, C2P2PlaylistEndKeyTable, kC2P2PlaylistEndKeyEnd);
    case C2P2_EVENT_COPIER_STATUS: return GiveTable(set, C2P2CopierStatusKeyTable, kC2P2CopierStatusKeyEnd);
    case C2P2_EVENT_COPYLIST_STATUS: return GiveTable(set, C2P2CopylistEndKeyTable, kC2P2CopylistEndKeyEnd);
  }
  return SE_C2P2_FAIL;
}

void CSE_C2P2MediaSession::HandleAsyncEventResp(SE_Result result, ISE_KeyValueSet* reply,
                                                std::vector<_REPORT_X>& reports) {
  if (SE::SE_Failed(result)) {
    // The long poll ends with its first failure, reported once as errorid 204.
    SE_Ref<CSE_KeyValueSet> error = SE_Ref<CSE_KeyValueSet>::Adopt(CSE_KeyValueSet::GetInstance(nullptr, 0, 0));
    if (!error) return;
    if (SE::SE_Failed(error->SetLocalKeyDetails(C2P2ErrorKeyTable, kC2P2ErrorKeyEnd)) ||
        SE::SE_Failed(error->AppendKeyValue(C2P2_KEY_ERROR_ID, 204u)))
      return;
    reports.push_back({_REPORT_X::REPORT_ERROR, C2P2_ERROR_2XX, result, error.Detach()});
    return;
  }
  // The next events request is on its way before this reply's items are reported.
  PostMessage(INT_OP_SEND_EVENTS_REQUEST, 0);
  if (!reply || SE::SE_Failed(GiveTable(reply, C2P2EventsKeyTable, kC2P2EventsKeyEnd))) return;
  ISE_KeyValueSet* listRaw = nullptr;
  if (SE::SE_Failed(reply->GetKeyValue(C2P2_KEY_EVENTS, listRaw)) || !listRaw) return;
  SE_Ref<ISE_KeyValueSet> list = SE_Ref<ISE_KeyValueSet>::Adopt(listRaw);
  SE_Ref<ISE_KeyValueIterator> it = SE_Ref<ISE_KeyValueIterator>::Adopt(list->GetIterator());
  if (!it) return;
  while (ISE_KeyValueSet* raw = it->GetNextValue()) {
    SE_Ref<ISE_KeyValueSet> item = SE_Ref<ISE_KeyValueSet>::Adopt(raw);
    if (SE::SE_Failed(GiveTable(item.Get(), C2P2EventsKeyTable, kC2P2EventsKeyEnd))) continue;
    ISE_KeyValueSet* child = nullptr;
    int32_t eventKind = 0;
    for (uint32_t id = C2P2_KEY_EVENT_SESSION_CLOSED; id <= C2P2_KEY_EVENT_COPYLIST_STATUS; ++id) {
      if (SE::SE_Succeeded(item->GetKeyValue(id, child)) && child) {
        eventKind = static_cast<int32_t>(id - C2P2_KEY_EVENTS);
        break;
      }
      child = nullptr;
    }
    if (child) {
      SE_Ref<ISE_KeyValueSet> event = SE_Ref<ISE_KeyValueSet>::Adopt(child);
      if (SE::SE_Failed(AddEventKeyTable(static_cast<_C2P2_EVENT_TYPE_E>(eventKind), child))) continue;
      AddMappedKeys(C2P2_REQ_GET_EVENTS, child);
      reports.push_back({_REPORT_X::REPORT_EVENT, eventKind, result, event.Detach()});
      continue;
    }
    if (SE::SE_Failed(item->GetKeyValue(C2P2_KEY_EVENT_ERROR, child)) || !child) continue;
    SE_Ref<ISE_KeyValueSet> error = SE_Ref<ISE_KeyValueSet>::Adopt(child);
    if (SE::SE_Failed(GiveTable(child, C2P2ErrorKeyTable, kC2P2ErrorKeyEnd))) continue;
    int32_t errorId = 0;
    const _C2P2_ERROR_TYPE_E errorClass =
        SE::SE_Succeeded(child->GetKeyValue(C2P2_KEY_ERROR_ID, errorId)) ? SE_C2P2ErrorClass(errorId) : C2P2_ERROR_0XX;
    reports.push_back({_REPORT_X::REPORT_ERROR, errorClass, result, error.Detach()});
  }
}

// ---- internal operations ---------------------------------------------------------------------------------

SE_Result CSE_C2P2MediaSession::PostMessage(uint32_t operation, uint32_t value) {
  ISE_SMNotify::SParams params;
  params.sender = static_cast<ISE_SMNotify*>(this);
  params.messageId = operation;
  params.value = value;
  return m_context->SE_PostMessage(this, params);
}

SE_Result CSE_C2P2MediaSession::OnNotify(ISE_SMNotify::SParams& params) {
  if (params.sender == static_cast<ISE_BaseEx*>(static_cast<ISE_SMNotify*>(this)) &&
      params.messageId == INT_OP_SEND_EVENTS_REQUEST) {
    SE_PostRequest(C2P2_REQ_GET_EVENTS, nullptr);
  }
  return SE_C2P2_FAIL;
}

// ---- play-to and copy-to ---------------------------------------------------------------------------------

const C2P2SessionKind kC2P2PlayTo = {"playto", "playing", "playlist", C2P2PlayToLinkKeyTable, C2P2_KEY_PLAYER_STATE};
const C2P2SessionKind kC2P2CopyTo = {"copyto", "copying", "copylist", C2P2CopyToLinkKeyTable, C2P2_KEY_COPIER_STATE};

CSE_C2P2KindSession* CSE_C2P2KindSession::SE_GetInstance(const C2P2SessionKind& kind,
                                                         SE_UAL::ISE_UALExecContext* context,
                                                         SE_HTTP_CLIENT::ISE_HttpClientMgr* manager,
                                                         ISE_KeyValueSet* details, ISE_C2P2Notify* listener,
                                                         CSE_C2P2PeerFilter* peers) {
  return SE_MakeInit<CSE_C2P2KindSession>(
             [&](CSE_C2P2KindSession* s) {
               return SE::SE_Succeeded(s->Init(context, manager, details, listener, peers));
             },
             kind)
      .Detach();
}

SE_Result CSE_C2P2KindSession::GetRequestObject(_C2P2_REQ_TYPE_E kind, CSE_UAL_Desc8& object) {
  return BuildObjectName(kind, m_kind.object, object);
}

SE_Result CSE_C2P2KindSession::AddAdditionalInfo(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details) {
  if (kind != C2P2_REQ_START) return CSE_C2P2MediaSession::AddAdditionalInfo(kind, details);
  SE_Ref<ISE_C2P2KeyValueSet> set;
  SE_Result r = AsC2P2Set(details, set);
  if (SE::SE_Failed(r)) return r;
  r = set->AppendKeyValue(C2P2_KEY_STATE, CSE_UAL_Desc8(m_kind.activeState));
  return SE::SE_Failed(r) ? r : SE_C2P2_OK;
}

SE_Result CSE_C2P2KindSession::GetReqObjKeyTable(const _KEY_VALUE_KEY_TABLE_X** table, uint32_t* end) const {
  if (!table || !end) return SE_C2P2_FAIL;
  *table = m_kind.linkTable;
  *end = kC2P2LinkKeyEnd;
  return SE_C2P2_OK;
}

uint32_t CSE_C2P2KindSession::MapSessionStatus(const CSE_UAL_Desc8& state) const {
  return state.Compare(m_kind.activeState) == 0 ? 1 : CSE_C2P2MediaSession::MapSessionStatus(state);
}

SE_Result CSE_C2P2KindSession::GetRequestQuery(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details, CSE_UAL_Desc8& body) {
  return BuildQuery(kind, details, m_kind.list, body);
}

void CSE_C2P2KindSession::AddMappedKeys(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* set) {
  MapStatusKey(kind, set, m_kind.statusKey);
}

}  // namespace SE_C2P2
