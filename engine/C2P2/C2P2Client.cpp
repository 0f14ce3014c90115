#include "C2P2/C2P2Client.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "C2P2/C2P2Results.h"
#include "OSAL/Lock.h"

using SE::SE_Result;
using SE_HTTP_CLIENT::ISE_HttpClientReq;
using SE_HTTP_CLIENT::ISE_HttpClientReqEx;

namespace SE_C2P2 {

namespace {
constexpr int8_t kCapsOpcode = C2P2_REQ_SERVER_CAPS;
}  // namespace

CSE_C2P2Client* CSE_C2P2Client::SE_GetInstance(SE_HttpServerManagerSlot& servers, SE_HTTP::SE_HttpManagerSlot& http) {
  return SE_MakeInit<CSE_C2P2Client>([](CSE_C2P2Client* c) { return SE::SE_Succeeded(c->Init()); }, servers, http)
      .Detach();
}

SE_Result CSE_C2P2Client::Init() {
  // The capabilities reply holds the client across its call through this link.
  m_life.Attach(SE_WeakLink::SE_Create(static_cast<ISE_Base*>(static_cast<ISE_C2P2Client*>(this))));
  if (!m_life) return SE_C2P2_FAIL;
  m_context.Attach(SE_UAL::ISE_UALExecContext::SE_GetNewExecutionContext());
  if (!m_context) return SE_C2P2_FAIL;
  m_objects.Attach(SE_UAL::ISE_UAL_Map::SE_CreateMap(&CompareDesc, SE_UAL::ISE_UAL_Map::SE_MAP_STRING_KEYS));
  if (!m_objects) return SE_C2P2_FAIL;
  m_objects->SE_RegisterCleanupCallBack(&CleanupObjectNode);
  m_mapLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_mapLock) return SE_C2P2_FAIL;
  m_manager.Attach(SE_HTTP_CLIENT::ISE_HttpClientMgr::GetInstance(*m_http));
  if (!m_manager) return SE_C2P2_FAIL;
  m_capsLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_capsLock) return SE_C2P2_FAIL;
  if (!m_capsHandling.Init()) return SE_C2P2_FAIL;
  m_peers.Attach(CSE_C2P2PeerFilter::SE_GetInstance());
  if (!m_peers) return SE_C2P2_FAIL;
  return SE_C2P2_OK;
}

CSE_C2P2Client::~CSE_C2P2Client() {
  // No reply reaches the client from here on: one being delivered holds a reference, so none is now.
  if (m_life) m_life->SE_Forget();
  if (m_context) {
    const uint32_t value = static_cast<uint32_t>(-1);
    // Stopped without handling what is still queued, then waited for: the thread runs the sessions' code
    // (their events requests), which must not go on after the client is gone, nor past the end of the
    // program. The client is never released on its own context's thread (sessions hold no reference to
    // it); there the wait would be skipped.
    m_context->SE_StopExectionContext(0, value);
    m_context->SE_StopExectionContext(1, value);
  }
  // A pending capabilities request is taken back, so no reply can reach this object any more; a reply
  // already being handled is waited for.
  if (m_capsLock) {
    if (SE_Ref<ISE_HttpClientReqEx> pending = TakePendingCaps()) pending->CancelRequest();
    m_capsHandling.WaitIdle(m_capsLock.Get());
    m_capsLock.Reset();
  }
  m_manager.Reset();
  m_mapLock.Reset();
  m_objects.Reset();  // every entry left goes through CleanupObjectNode
  m_context.Reset();
  m_peers.Reset();
}

int32_t CSE_C2P2Client::CompareDesc(const void* stored, const void* searched) {
  if (!stored || !searched) return -1;
  const auto* a = static_cast<const CSE_UAL_Desc8*>(stored);
  const auto* b = static_cast<const CSE_UAL_Desc8*>(searched);
  const uint32_t n = std::min(a->Length(), b->Length());
  const int c = n > 0 ? std::memcmp(a->Data(), b->Data(), n) : 0;
  if (c != 0) return c > 0 ? 1 : -1;
  if (a->Length() == b->Length()) return 0;
  return a->Length() > b->Length() ? 1 : -1;
}

void CSE_C2P2Client::CleanupObjectNode(const void* key, const void* value) {
  std::unique_ptr<const CSE_UAL_Desc8>(static_cast<const CSE_UAL_Desc8*>(key)).reset();
  SE_Ref<CSE_C2P2MediaObject>::Adopt(const_cast<CSE_C2P2MediaObject*>(static_cast<const CSE_C2P2MediaObject*>(value)))
      .Reset();
}

// ---- sessions --------------------------------------------------------------------------------------------

SE_Result CSE_C2P2Client::SE_CreateSession(ISE_KeyValueSet* details, ISE_C2P2Notify* listener,
                                           ISE_C2P2MediaSession** session) {
  if (!session || !details) return SE_C2P2_BAD_ARG;
  void* c2p2 = nullptr;
  if (SE::SE_Failed(details->SE_GetOtherInterface(SE_IID::C2P2KeyValueSet, &c2p2)) || !c2p2) return SE_C2P2_BAD_ARG;
  SE_Ref<ISE_C2P2KeyValueSet>::Adopt(static_cast<ISE_C2P2KeyValueSet*>(c2p2)).Reset();  // only its kind was asked
  uint32_t type = 0;
  if (SE::SE_Failed(details->GetKeyValue(C2P2_KEY_SESSION_TYPE, type))) type = 0;
  const C2P2SessionKind* kind = nullptr;
  if (type == C2P2_SESSION_PLAY_TO)
    kind = &kC2P2PlayTo;
  else if (type == C2P2_SESSION_AUTO_COPY_TO || type == C2P2_SESSION_COPY_TO)
    kind = &kC2P2CopyTo;
  else
    return SE_C2P2_BAD_ARG;
  ISE_C2P2MediaSession* made =
      CSE_C2P2KindSession::SE_GetInstance(*kind, m_context.Get(), m_manager.Get(), details, listener, m_peers.Get());
  if (!made) return SE_C2P2_FAIL;
  *session = made;
  return SE_C2P2_OK;
}

// ---- media objects ---------------------------------------------------------------------------------------

SE_Result CSE_C2P2Client::SE_RegMediaObject(uint16_t port, const CSE_UAL_Desc8& name, ISE_C2P2FileReader* reader) {
  if (!name.Data() || name.Length() == 0) return SE_C2P2_BAD_ARG;
  SE_OSAL::SE_LockGuard g(m_mapLock.Get());
  if (!g) return SE_C2P2_FAIL;
  void* existing = nullptr;
  if (m_objects->SE_Fetch(&name, &existing)) return SE_C2P2_ALREADY_REGISTERED;
  SE_Ref<CSE_C2P2MediaObject> object = SE_Ref<CSE_C2P2MediaObject>::Adopt(
      CSE_C2P2MediaObject::SE_GetInstance(port, name, reader, m_peers.Get(), *m_servers));
  if (!object) return SE_C2P2_FAIL;
  std::unique_ptr<CSE_UAL_Desc8> key = SE_MakeUnique<CSE_UAL_Desc8>(name);
  if (!key || key->Length() != name.Length() || SE::SE_Failed(m_objects->SE_Insert(key.get(), object.Get()))) {
    // Not kept by the client, so not served either.
    object->UnRegister();
    object.Reset();
    key.reset();
    return SE_C2P2_FAIL;
  }
  object.Detach();  // both are the map's now, given back by CleanupObjectNode
  m_names.push_back(key.release());
  return SE_C2P2_OK;
}

SE_Result CSE_C2P2Client::SE_UnRegMediaObject(const CSE_UAL_Desc8& name) {
  if (!name.Data() || name.Length() == 0) return SE_C2P2_BAD_ARG;
  SE_OSAL::SE_LockGuard g(m_mapLock.Get());
  if (!g) return SE_C2P2_FAIL;
  void* value = nullptr;
  if (!m_objects->SE_Fetch(&name, &value) || !value) return SE_C2P2_FAIL;
  static_cast<CSE_C2P2MediaObject*>(value)->UnRegister();
  m_names.erase(std::remove_if(m_names.begin(), m_names.end(),
                               [&name](const CSE_UAL_Desc8* k) { return CompareDesc(k, &name) == 0; }),
                m_names.end());
  m_objects->SE_Remove(&name);  // the clean-up frees the key copy and releases the object
  return SE_C2P2_OK;
}

SE_Result CSE_C2P2Client::SE_UnRegMediaObjects() {
  SE_OSAL::SE_LockGuard g(m_mapLock.Get());
  if (!g) return SE_C2P2_FAIL;
  // Forgetting a name also stops serving it: the server would otherwise go on serving objects nobody
  // can unregister any more.
  for (const CSE_UAL_Desc8* key : m_names) {
    void* value = nullptr;
    if (m_objects->SE_Fetch(key, &value) && value) static_cast<CSE_C2P2MediaObject*>(value)->UnRegister();
  }
  m_names.clear();
  m_objects->SE_Reset();
  return SE_C2P2_OK;
}

// ---- capabilities ----------------------------------------------------------------------------------------

SE_Result CSE_C2P2Client::SE_GetServerCaps(ISE_KeyValueSet* details, ISE_C2P2Notify* listener) {
  if (!details || !listener) return SE_C2P2_BAD_ARG;
  SE_OSAL::SE_LockGuard g(m_capsLock.Get());
  if (!g) return SE_C2P2_FAIL;
  if (m_capsRequest) return SE_C2P2_CAPS_PENDING;
  CSE_UAL_Desc8 host;
  SE_Result r = details->GetKeyValue(C2P2_KEY_HOST_NAME, host);
  if (SE::SE_Failed(r)) return r;
  ISE_HttpClientReqEx* request = ISE_HttpClientReqEx::GetInstance(
      m_manager.Get(), kCapsOpcode, host, CSE_UAL_Desc8("capabilities"), CSE_UAL_Desc8("GET"), this, CSE_UAL_Desc8(""),
      0xFFFFFFFFu, 0xFFFFFFFFu, 0, m_life.Get());
  if (!request) return SE_C2P2_FAIL;
  m_capsRequest.Attach(request);
  r = m_manager->PostRequest(request);
  if (SE::SE_Failed(r)) {
    m_capsRequest.Reset();
    return r;
  }
  m_capsListener = listener;
  return r;
}

SE_Ref<ISE_HttpClientReqEx> CSE_C2P2Client::TakePendingCaps() {
  SE_OSAL::SE_LockGuard g(m_capsLock.Get());
  if (!g) return SE_Ref<ISE_HttpClientReqEx>();
  m_capsListener = nullptr;
  return std::move(m_capsRequest);
}

SE_Result CSE_C2P2Client::SE_Close() {
  SE_Ref<ISE_HttpClientReqEx> pending = TakePendingCaps();
  if (!pending) return SE_C2P2_OK;
  // Cancelled outside the lock: a reply being delivered holds the request's lock and waits for ours.
  const SE_Result r = pending->CancelRequest();
  pending.Reset();
  return r;
}

void CSE_C2P2Client::OnNotify(ISE_HttpClientReq*, ISE_KeyValueSet*) {}

void CSE_C2P2Client::OnNotify(ISE_HttpClientReq* finished) {
  auto* request = static_cast<ISE_HttpClientReqEx*>(finished);
  if (static_cast<uint8_t>(request->GetOpcode()) != static_cast<uint8_t>(kCapsOpcode)) return;
  ISE_C2P2Notify* listener = nullptr;
  SE_Ref<ISE_HttpClientReqEx> made;  // the reference held since the request was made
  {
    SE_OSAL::SE_LockGuard g(m_capsLock.Get());
    // A request no longer pending was taken back by closing, which gives its reference back.
    if (!g || m_capsRequest.Get() != request) return;
    made = std::move(m_capsRequest);
    listener = std::exchange(m_capsListener, nullptr);
    m_capsHandling.Begin();
  }
  const SE_Result result = request->GetResult();
  SE_Ref<ISE_KeyValueSet> info;
  if (SE_Ref<ISE_KeyValueSet> reply = SE_Ref<ISE_KeyValueSet>::Adopt(request->GetResponse())) {
    SE_Ref<ISE_KeyValueSet> set = SE_QueryInterface<ISE_KeyValueSet>(reply.Get(), SE_IID::KeyValueSet);
    CSE_KeyValueSet* kv = set ? CSE_KeyValueSet::FromInterface(set.Get()) : nullptr;
    if (kv && SE::SE_Succeeded(kv->SetLocalKeyDetails(C2P2CapsKeyTable, kC2P2CapsKeyEnd))) info = std::move(set);
  }
  m_capsHandling.End(m_capsLock.Get());
  // Called with no lock of ours held, so the listener may ask again at once. A failure without a reply
  // is reported too, with no info.
  if (listener) {
    listener->OnRequestComplete(nullptr, C2P2_REQ_SERVER_CAPS, result, info.Detach());
  } else {
    info.Reset();
  }
  made.Reset();
}

}  // namespace SE_C2P2
