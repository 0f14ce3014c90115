// The account session: properties, status word, connections, the public operations and the request
// transport (request records, headers, sending, holding requests back during a re-login).

#include <utility>

#include "Base/InterfaceTable.h"
#include "Engine/EngineContext.h"
#include "OSAL/Lock.h"
#include "TAC/TACBoxOps.h"
#include "TAC/TACCache.h"
#include "TAC/TACChListsOps.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACHttpResponse.h"
#include "TAC/TACLogin.h"
#include "TAC/TACRequest.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"
#include "UAL/Settings.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;

namespace {

// The byte of the status word that holds an operation's status, or -1.
int StatusByte(SE::ETACOperationType operation) {
  switch (operation) {
    case SE::TAC_OP_LOGIN:
      return 0;
    case SE::TAC_OP_BOX_LIST:
      return 1;
    case SE::TAC_OP_MASTER_LIST:
      return 2;
    case SE::TAC_OP_FAV_LISTS:
      return 3;
    default:
      // Other operations, such as logout or a device edit, have no byte: SE_SetStatus then changes
      // nothing, and SE_GetStatus splits the value the caller passed in.
      return -1;
  }
}

// A number outside the table does not fail the property set. Type 8 is stored as HDMI, while 5 has
// no row and is stored as UNKNOWN.
const char* InputTypeText(uint32_t type) {
  switch (type) {
    case 1:
      return "COAXIAL";
    case 2:
      return "COMPOSITE";
    case 3:
      return "SVIDEO";
    case 4:
      return "COMPONENT";
    case 8:
      return "HDMI";
    default:
      return "UNKNOWN";
  }
}

// A text property: an 8-bit text, or a UTF-16 text narrowed to its low bytes. False for other values.
bool TextOf(const CSE_SMValue& value, CSE_UAL_Desc8& out) {
  if (const CSE_UAL_Desc8* t8 = value) {
    out = *t8;
    return true;
  }
  if (const CSE_UAL_Desc16* t16 = value) {
    // A UTF-16 value without data becomes an empty text, so the narrowing constructor is not given
    // a null pointer.
    out = t16->Data() ? CSE_UAL_Desc8(t16->Data()) : CSE_UAL_Desc8();
    return true;
  }
  return false;
}

// Scheme and host of a configured URL: "https://host:port" of "https://host:port/path...".
CSE_UAL_Desc8 BaseOf(const CSE_UAL_Desc8& host) { return host; }

// The list holds plain pointers that each stand for one reference. Each pass takes the first
// pointer out and adopts it into a temporary, which releases that reference at the end of the
// statement. A null entry is only taken out.
void ReleaseRecords(SE_UAL::ISE_UAL_List* list) {
  if (!list) return;
  while (list->SE_Count() > 0) SE_Ref<STACRequest>::Adopt(static_cast<STACRequest*>(list->SE_Remove(0u)));
}

}  // namespace

// ---- creation and destruction --------------------------------------------------------------------------

SE::ISE_TACSessionEx* SE::ISE_TACManager::SE_CreateTACSession(SE::ISE_TACListener* listener) {
  return SE_CreateTACSession(listener, SE::CSE_EngineContext::Default());
}

SE::ISE_TACSessionEx* SE::ISE_TACManager::SE_CreateTACSession(SE::ISE_TACListener* listener,
                                                              SE::CSE_EngineContext& context) {
  auto session = SE_MakeInit<CSE_TACSessionEx>([](CSE_TACSessionEx* s) { return s->Init(); }, listener,
                                               context.HttpManagerSlot());
  // Null when the session could not be made or its Init returned false; no handle is made then.
  if (!session) return nullptr;
  // The owners hold the handle; without one the session goes here again.
  return SE_Make<CSE_TACSessionHandle>(std::move(session)).Detach();
}

// The session and its helpers talk to the gate inside the session, not to the caller's listener,
// so Close can cut them all off in one place. Without a listener m_pListener stays null, which
// keeps the null tests before each call meaningful; SE_Logout even picks its path by that test.
CSE_TACSessionEx::CSE_TACSessionEx(SE::ISE_TACListener* listener, SE_HTTP::SE_HttpManagerSlot& http)
    : m_listenerGate(listener), m_pListener(listener ? &m_listenerGate : nullptr), m_http(&http) {
  // Until SE_Initialize reads the configuration, the bases are the fallback hosts with their old paths.
  m_accountsBase = "https://";
  m_accountsBase += SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::AccountsTestHost);
  m_accountsBase += "/rozerurururer/rest";
  m_servicesBase = "http://";
  m_servicesBase += SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::ServicesTestHost);
  m_servicesBase += "/raravavivuvod/rest";
}

// Makes the parts that can fail, which a constructor could not report. The helpers get a plain
// pointer to the session and to its gate, so they must not outlive it; the destructor deletes them
// itself before the lists and the connections go.
bool CSE_TACSessionEx::Init() {
  // Made before any connection, which takes it at its making.
  m_life.Attach(SE_WeakLink::SE_Create(static_cast<ISE_Base*>(this)));
  m_pRequestList.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_pBoxList.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_pFavListArray.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_pRequestLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_pFailedRequests.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_pBoxOps = SE_MakeUnique<CSE_TACBoxOps>(this, m_pListener);
  m_pResponse = SE_MakeUnique<CSE_TACHttpResponse>(this, m_pListener);
  m_pLogin = SE_MakeUnique<CSE_TACLogin>(this, m_pListener);
  m_pChListsOps = SE_MakeUnique<CSE_TACChListsOps>(this, m_pListener);
  m_pReloginLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_pFailedQueueLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_pStateLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_pCollectionLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  // Whatever was made is released by the destructor when the factory drops the session.
  return m_life && m_pRequestList && m_pBoxList && m_pFavListArray && m_pRequestLock && m_pFailedRequests && m_pBoxOps &&
         m_pResponse && m_pLogin && m_pLogin->IsValid() && m_pChListsOps && m_pReloginLock && m_pFailedQueueLock &&
         m_pStateLock && m_pCollectionLock;
}

void CSE_TACSessionEx::Close() {
  // The listener hears nothing more and no callback starts from here on; one in progress holds a reference
  // on the session and finishes on a whole one.
  m_listenerGate.Close();
  if (m_life) m_life->SE_Forget();
  SE_Ref<SE_HTTP::ISE_HttpConnection> accounts, services;
  {
    SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
    // A second call, such as the destructor's after the handle's, ends here, so the cancelling and
    // closing below run once.
    if (m_closed) return;
    m_closed = true;  // no connection is made from now on
    // Counted copies, so that both connections can be closed after the state lock is let go.
    // Closing may wait for a callback, and a callback that reads or writes a session text needs
    // this same lock; closing with it held could leave the two waiting for each other.
    accounts = m_pAccountsConn;
    services = m_pServicesConn;
  }
  // Cancel what is in flight (so a held-open reply does not keep a worker busy), then close both
  // connections. Closing waits for a callback in progress on a connection unless this is that connection's
  // own thread; such a callback may need the request lock, which is held only to take the requests' list.
  if (m_pRequestList && m_pRequestLock) {
    InFlightList inFlight;
    {
      SE_OSAL::SE_LockGuard held(m_pRequestLock.Get());
      TakeInFlight(held ? m_pRequestList.Get() : nullptr, inFlight);
    }
    CancelInFlight(inFlight);
  }
  if (services) services->SE_InitiateClose();
  if (accounts) accounts->SE_InitiateClose();
}

bool CSE_TACSessionEx::Closed() const {
  SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
  return m_closed;
}

CSE_TACSessionEx::~CSE_TACSessionEx() {
  // Closed already when it had a handle. No callback runs now: each holds a reference while it runs. This
  // may be a connection's thread, just after such a callback returned.
  Close();
  m_pFailedQueueLock.Reset();
  m_pReloginLock.Reset();
  m_pResponse.reset();
  m_pChListsOps.reset();
  m_pBoxOps.reset();
  m_pCache.Reset();
  m_pLogin.reset();
  m_status.store(0);
  m_pConfigService.Reset();
  m_pPendingChannelList.Reset();
  if (m_pFailedRequests) {
    ReleaseRecords(m_pFailedRequests.Get());
    m_pFailedRequests.Reset();
  }
  m_pMasterList.Reset();
  if (m_pFavListArray) {
    while (m_pFavListArray->SE_Count() > 0) {
      auto l = SE_Ref<CSE_TACChannelList>::Adopt(static_cast<CSE_TACChannelList*>(m_pFavListArray->SE_Remove(0u)));
      if (l) l->Cleanup();
    }
    m_pFavListArray.Reset();
  }
  if (m_pBoxList) {
    while (m_pBoxList->SE_Count() > 0)
      SE_Ref<SE::ISE_TB_BoxProps>::Adopt(static_cast<SE::ISE_TB_BoxProps*>(m_pBoxList->SE_Remove(0u)));
    m_pBoxList.Reset();
  }
  if (m_pRequestList) {
    ReleaseRecords(m_pRequestList.Get());
    m_pRequestList.Reset();
  }
  m_pRequestLock.Reset();
  m_pServicesConn.Reset();
  m_pAccountsConn.Reset();
  // One uninitialise for each SE_HttpInitialize that succeeded, and only after both connections
  // have been released. Two successful SE_Initialize calls leave a count of 2 and make two passes
  // here.
  for (; m_httpInitCount > 0; --m_httpInitCount) SE_HTTP::ISE_HttpManager::SE_HttpUninitialize(*m_http);
  m_pStateLock.Reset();
  m_pCollectionLock.Reset();
}

SE_Result CSE_TACSessionEx::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TACSessionEx> kInterfaces[] = {SE_As<ISE_BaseEx>(SE_IID::BaseEx)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_TAC_OK, SE_TAC_FAIL, SE_TAC_FAIL});
}

// ---- texts ---------------------------------------------------------------------------------------------

CSE_UAL_Desc8 CSE_TACSessionEx::Read(const CSE_UAL_Desc8& field) const {
  // The copy to return is made before the guard lets go. Handing out a reference instead would let
  // a caller read the text while Write replaces it on another thread.
  SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
  return field;
}

void CSE_TACSessionEx::Write(CSE_UAL_Desc8& field, const CSE_UAL_Desc8& value) {
  SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
  field = value;
}

CSE_UAL_Desc8 CSE_TACSessionEx::Ticket() const { return Read(m_ticket); }
CSE_UAL_Desc8 CSE_TACSessionEx::Authorization() const { return Read(m_authorization); }
CSE_UAL_Desc8 CSE_TACSessionEx::MemberId() const { return Read(m_memberId); }
CSE_UAL_Desc8 CSE_TACSessionEx::Email() const { return Read(m_email); }
CSE_UAL_Desc8 CSE_TACSessionEx::Password() const { return Read(m_password); }
CSE_UAL_Desc8 CSE_TACSessionEx::Context() const { return Read(m_context); }
CSE_UAL_Desc8 CSE_TACSessionEx::PolicyCode() const { return Read(m_policyCode); }
CSE_UAL_Desc8 CSE_TACSessionEx::FinderId() const { return Read(m_finderId); }
CSE_UAL_Desc8 CSE_TACSessionEx::LineupId() const { return Read(m_lineupId); }
CSE_UAL_Desc8 CSE_TACSessionEx::InputTypeName() const { return Read(m_inputTypeName); }
CSE_UAL_Desc8 CSE_TACSessionEx::CountryCode() const { return Read(m_countryCode); }
CSE_UAL_Desc8 CSE_TACSessionEx::AccountsBase() const { return Read(m_accountsBase); }
CSE_UAL_Desc8 CSE_TACSessionEx::ServicesBase() const { return Read(m_servicesBase); }
void CSE_TACSessionEx::SetTicket(const CSE_UAL_Desc8& ticket) { Write(m_ticket, ticket); }
void CSE_TACSessionEx::SetMemberId(const CSE_UAL_Desc8& memberId) { Write(m_memberId, memberId); }

// Three operations keep an ETag of their own. For another operation this call changes nothing and
// ETag answers with an empty text, for which AddHeader adds no header.
void CSE_TACSessionEx::SetETag(SE::ETACOperationType operation, const CSE_UAL_Desc8& etag) {
  if (operation == SE::TAC_OP_BOX_LIST) Write(m_boxListETag, etag);
  else if (operation == SE::TAC_OP_FAV_LISTS) Write(m_favoritesETag, etag);
  else if (operation == SE::TAC_OP_MASTER_LIST) Write(m_masterListETag, etag);
}

CSE_UAL_Desc8 CSE_TACSessionEx::ETag(SE::ETACOperationType operation) const {
  if (operation == SE::TAC_OP_BOX_LIST) return Read(m_boxListETag);
  if (operation == SE::TAC_OP_FAV_LISTS) return Read(m_favoritesETag);
  if (operation == SE::TAC_OP_MASTER_LIST) return Read(m_masterListETag);
  return CSE_UAL_Desc8();
}

// Builds an HTTP Basic credential with the ticket as user name and an empty password: ticket "abc"
// becomes "abc:", then "YWJjOg==", then "Basic YWJjOg==". SetTicket does not do this by itself, so
// this has to be called after a new ticket is stored; until then requests carry the old header. A
// failed encoding leaves the old header value in place.
void CSE_TACSessionEx::SetBase64TicketID() {
  CSE_UAL_Desc8 ticket = Ticket();
  ticket += ":";
  CSE_UAL_Desc8 encoded;
  if (SE::SE_Failed(SE_HTTP::ISE_HttpManager::SE_HttpBase64Encoding(ticket, encoded))) return;
  CSE_UAL_Desc8 value("Basic ");
  value += encoded;
  Write(m_authorization, value);
}

// ---- properties and status -------------------------------------------------------------------------------

SE_Result CSE_TACSessionEx::SE_EnumProperties(int32_t, int32_t&) { return SE_TAC_FAIL; }

// One settable property: the kind of value it takes (a text of either width, or a number) and where the
// value goes: a text field written as given, or a handler for a value that needs converting first.
struct CSE_TACSessionEx::SPropRow {
  int32_t id;
  bool text;
  // Null in a row that converts its value. SE_SetProperty tests this first and calls apply when it
  // is null, so each row needs exactly one of the two: with neither, a null function would be
  // called.
  CSE_UAL_Desc8 CSE_TACSessionEx::*field;
  void (*apply)(CSE_TACSessionEx& self, const CSE_UAL_Desc8& text, const CSE_SMValue& value);
};

// A new settable property needs a row here and nothing else; an id without a row is refused. The
// rows with a handler are those whose value is not stored as given: a directory turns into a
// cache, and the two numbers turn into texts.
const CSE_TACSessionEx::SPropRow CSE_TACSessionEx::kPropRows[] = {
    {SE::SE_TACProp::FinderId, true, &CSE_TACSessionEx::m_finderId, nullptr},
    {SE::SE_TACProp::Email, true, &CSE_TACSessionEx::m_email, nullptr},
    {SE::SE_TACProp::Password, true, &CSE_TACSessionEx::m_password, nullptr},
    {SE::SE_TACProp::Context, true, &CSE_TACSessionEx::m_context, nullptr},
    {SE::SE_TACProp::PolicyCode, true, &CSE_TACSessionEx::m_policyCode, nullptr},
    {SE::SE_TACProp::LineupId, true, &CSE_TACSessionEx::m_lineupId, nullptr},
    {SE::SE_TACProp::DataDirectory, true, nullptr,
     [](CSE_TACSessionEx& self, const CSE_UAL_Desc8& text, const CSE_SMValue&) { self.ReplaceCache(text); }},
    {SE::SE_TACProp::InputType, false, nullptr,
     [](CSE_TACSessionEx& self, const CSE_UAL_Desc8&, const CSE_SMValue& value) {
       // Stored as the name rather than the number: 3 becomes SVIDEO. A later reader of
       // InputTypeName cannot get the number back for types that ended as UNKNOWN.
       self.Write(self.m_inputTypeName, InputTypeText(static_cast<uint32_t>(value)));
     }},
    {SE::SE_TACProp::CountryCode, false, nullptr,
     [](CSE_TACSessionEx& self, const CSE_UAL_Desc8&, const CSE_SMValue& value) {
       // The number is kept as its decimal text, so 840 is stored as "840".
       CSE_UAL_Desc8 n;
       n.SE_Itoa(static_cast<int32_t>(value), 10);
       self.Write(self.m_countryCode, n);
     }},
};

SE_Result CSE_TACSessionEx::SE_SetProperty(int32_t id, CSE_SMValue value) {
  const SPropRow* row = nullptr;
  // The loop does not stop at a match, so if two rows had the same id the later one would count;
  // ids have to stay unique in the table.
  for (const SPropRow& r : kPropRows)
    if (r.id == id) row = &r;
  if (!row) return SE_TAC_FAIL;
  // A value of the wrong kind changes nothing.
  CSE_UAL_Desc8 text;
  // Checks the kind and fetches the text in one step. A text row fails when TextOf finds neither
  // an 8-bit nor a UTF-16 text; a number row insists on SE_TYPE_INT and leaves text empty, which
  // its handler ignores. The test comes before the write, so a refused value leaves the session as
  // it was.
  if (row->text ? !TextOf(value, text) : value.Type() != CSE_SMValue::SE_TYPE_INT) return SE_TAC_FAIL;
  if (row->field)
    Write(this->*row->field, text);
  else
    row->apply(*this, text, value);
  return SE_TAC_OK;
}

SE_Result CSE_TACSessionEx::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  // Only the e-mail is read back; the password never is.
  if (id != SE::SE_TACProp::Email) return SE_TAC_FAIL;
  value = Email();
  return SE_TAC_OK;
}

void CSE_TACSessionEx::SE_SetStatus(SE::ETACOperationType operation, uint32_t status, uint8_t flag) {
  const int b = StatusByte(operation);
  if (b < 0) return;
  // The low seven bits of an operation's byte hold the status and the top bit holds the flag.
  // Master list, status 2, flag 1: 0x02 with 0x80 gives 0x82, shifted by 16 gives 0x00820000, with
  // mask 0x00ff0000. A status above 127 loses its higher bits instead of spilling into the flag or
  // the next byte.
  const uint32_t byte = ((status & 0x7f) | (static_cast<uint32_t>(flag & 1) << 7)) << (8 * b);
  const uint32_t mask = 0xffu << (8 * b);
  uint32_t old = m_status.load();
  // A failed exchange reloads old with the current word, and the new word is built from that. So a
  // byte that another thread changed in the meantime is kept; a plain store would undo it.
  while (!m_status.compare_exchange_weak(old, (old & ~mask) | byte)) {
  }
}

SE_Result CSE_TACSessionEx::SE_GetStatus(const SE::ETACOperationType& operation, uint32_t& status,
                                         uint8_t& flag) const {
  const int b = StatusByte(operation);
  // Without a byte of its own the operation gets its input back, split the same way: a status of
  // 0x81 passed in comes out as status 1 with flag 1. This is why the caller has to set status
  // before the call, as SendTracked does.
  const uint32_t byte = b >= 0 ? (m_status.load() >> (8 * b)) & 0xff : status;
  status = byte & 0x7f;
  flag = static_cast<uint8_t>((byte >> 7) & 1);
  return SE_TAC_OK;
}

// ---- set-up ----------------------------------------------------------------------------------------------

void CSE_TACSessionEx::ReplaceCache(const CSE_UAL_Desc8& directory) {
  // The new cache is made and initialised before the lock is taken, so readers of session texts do
  // not wait for it. If it cannot be made or its Init fails, the swap puts null in place: the old
  // cache is gone too, and SE_Login then goes to the service.
  auto fresh = SE_Ref<CSE_TACCache>::Adopt(CSE_TACCache::SE_Create(this, directory));
  if (fresh && !fresh->Init()) fresh.Reset();
  {
    SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
    std::swap(fresh, m_pCache);
  }
  fresh.Reset();  // the old cache
}

CSE_TACCache* CSE_TACSessionEx::GetTACCache() const {
  // The reference is added while the lock is held, so a ReplaceCache on another thread cannot
  // release the cache between reading the pointer and counting it. The caller owns that reference
  // and has to release it, as the callers here do by adopting it; null means there is no cache.
  SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
  return SE_Ref<CSE_TACCache>(m_pCache).Detach();
}

SE_Result CSE_TACSessionEx::SE_Initialize(const _SE_ConfigData& config) {
  ReplaceCache(config.m_httpData.m_dataDirectory);

  SE_HTTP::SE_InitHTTPData http;
  SE_FillHttpInitData(config.m_flags, config.m_httpData, http);
  if (SE::SE_Succeeded(SE_HTTP::ISE_HttpManager::SE_HttpInitialize(*m_http, http))) ++m_httpInitCount;

  ISE_ConfigService* service = config.m_configService;
  m_pConfigService = SE_Ref<ISE_ConfigService>(service);

  CSE_UAL_Desc8 accounts, services, path, type;
  bool found = false;
  if (service && SE::SE_Succeeded(ISE_ConfigService::GetURLInfo(service, "member", "login", accounts, path, type)))
    found = SE::SE_Succeeded(ISE_ConfigService::GetURLInfo(service, "analytics", "source-guid", services, path, type));
  // Both addresses have to be found. If only the login address is configured, it is overwritten
  // here as well, so the session does not mix a configured accounts host with a fallback services
  // host.
  if (!found) {
    accounts = "https://";
    accounts += SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::AccountsTestHost);
    services = "http://";
    services += SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::ServicesTestHost);
  }
  // EnsureConnection reads the two bases only when it fills an empty connection slot.
  // SE_Initialize therefore has to run before the first operation for that connection to start
  // from the configured base.
  Write(m_accountsBase, BaseOf(accounts));
  Write(m_servicesBase, BaseOf(services));
  return SE_TAC_OK;
}

// ---- connections and headers ---------------------------------------------------------------------------

SE_HTTP::ISE_HttpConnection* CSE_TACSessionEx::ConnectionFor(SE::ETACOperationType operation) const {
  // Only looks the connection up and does not make one, so the answer is null until
  // EnsureConnection has filled the slot. The re-login and cancel code tests for that. The pointer
  // is not counted.
  return operation == SE::TAC_OP_MASTER_LIST ? m_pServicesConn.Get() : m_pAccountsConn.Get();
}

SE_HTTP::ISE_HttpConnection* CSE_TACSessionEx::EnsureConnection(SE::ETACOperationType operation) {
  const bool services = operation == SE::TAC_OP_MASTER_LIST;
  SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
  // Close sets m_closed under this same lock and copies the two connections in the same step. A
  // connection is therefore either part of that copy and gets closed, or it is not made at all.
  if (!held || m_closed) return nullptr;
  SE_Ref<SE_HTTP::ISE_HttpConnection>& slot = services ? m_pServicesConn : m_pAccountsConn;
  // Each of the two connections is made on first use and kept for later operations. When the
  // manager returns none, the slot stays empty and the next operation tries again.
  if (!slot) {
    SE_HTTP::SE_AuthHTTPData noAuth;
    slot.Attach(SE_HTTP::ISE_HttpManager::SE_HttpCreateConnection(
        *m_http, services ? 0 : 1, m_pResponse.get(), nullptr, services ? m_servicesBase : m_accountsBase, -1,
        static_cast<SE_OSAL::ISE_OSAL_Thread::EThreadPriority>(2), noAuth, m_life.Get()));
  }
  return slot.Get();
}

void CSE_TACSessionEx::AddHeader(SE_HTTP::ISE_HttpRequest* request, const char* name, const CSE_UAL_Desc8& value) {
  // An empty value adds nothing: without a ticket there is no Authorization header at all.
  if (!request || value.Length() == 0) return;
  CSE_UAL_Desc8 spaced(" ");
  spaced += value;
  request->SE_HttpReqAddHeader(CSE_UAL_Desc8(name), spaced);
}

void CSE_TACSessionEx::AddAuthorization(SE_HTTP::ISE_HttpRequest* request) const {
  AddHeader(request, "Authorization", Authorization());
}

// The stored ETag is cleared first, so without a cache, or without a cached reply for this
// operation, the header value is empty and no If-None-Match goes out. Sending an old ETag with no
// copy behind it could bring a 304, an answer without a body, and there would be no list to show.
void CSE_TACSessionEx::AddIfNoneMatch(SE::ETACOperationType operation, SE_HTTP::ISE_HttpRequest* request) {
  SetETag(operation, CSE_UAL_Desc8());
  auto cache = SE_Ref<CSE_TACCache>::Adopt(GetTACCache());
  if (!cache) return;
  CSE_UAL_Desc8 etag;
  if (SE::SE_Succeeded(cache->GetCachedData(operation, &etag, nullptr, 0))) SetETag(operation, etag);
  cache.Reset();
  AddHeader(request, "If-None-Match", ETag(operation));
}

// ---- transport -----------------------------------------------------------------------------------------

SE_Result CSE_TACSessionEx::SendHTTPRequest(SE_HTTP::ISE_HttpConnection* connection,
                                            SE_Ref<SE_HTTP::ISE_HttpRequest> request,
                                            const SE::ETACOperationType& operation, const uint8_t& cached,
                                            std::unique_ptr<CSE_UAL_Desc8> extraText, ISE_SMPropSet* set,
                                            std::unique_ptr<CSE_UAL_Desc8> listId, ISE_SMData* replyBytes,
                                            const uint8_t& notify) {
  if (!connection || !request) return SE_TAC_FAIL;
  SE_HTTP::ISE_HttpRequest* http = request.Get();  // held by the record from here on
  auto record = SE_Ref<STACRequest>::Adopt(STACRequest::SE_Create(std::move(request), std::move(extraText), operation,
                                                                  set, listId.release(), replyBytes, notify, cached));
  if (!record) return SE_TAC_FAIL;
  if (!m_pRequestLock || !m_pRequestList) return SE_TAC_FAIL;
  // Held from the re-login test to the end of the send. The reply lookup in GetTACRequest needs
  // this lock too, so even a reply that arrives at once finds its record in the list, and
  // FinishRelogin cannot clear the flag between the test and the append to the failed queue.
  SE_Result result = m_pRequestLock->SE_Lock();
  if (SE::SE_Failed(result)) return result;
  // During a re-login every request but the login and the profile waits in the failed-request queue.
  if (IsReloginPending() && operation != SE::TAC_OP_LOGIN && operation != SE::TAC_OP_MEMBER_INFO) {
    SE_Result queued = SE_TAC_FAIL;
    {
      SE_OSAL::SE_LockGuard held(m_pFailedQueueLock.Get());
      if (held && m_pFailedRequests) queued = m_pFailedRequests->SE_Append(record.Get());
    }
    m_pRequestLock->SE_ReleaseLock();
    if (SE::SE_Failed(queued)) return SE_TAC_FAIL;  // record is released here, after the lock
    record.Detach();                                // the queue's reference
    // The same answer as for a request that was sent. For a tracked operation the status therefore
    // stays at 1 while the request waits, until the end of the re-login re-sends it or hands it
    // back to be reported.
    return 0;
  }
  // The record is listed before the send because the reply is matched to it through the list. If
  // the send is refused, the entry is taken out again below; the local reference still owns the
  // record then, and frees it on return, after the lock has been released.
  result = m_pRequestList->SE_Append(record.Get());
  if (SE::SE_Failed(result)) {
    m_pRequestLock->SE_ReleaseLock();
    return result;
  }
  if (SE::SE_Failed(connection->SE_HttpSendRequest(http, kTotalTimeoutMs, kConnectTimeoutMs))) {
    m_pRequestList->SE_Remove(static_cast<const void*>(record.Get()));
    m_pRequestLock->SE_ReleaseLock();
    return SE::SE_TAC_SEND_REFUSED;
  }
  record.Detach();  // the request list's reference
  m_pRequestLock->SE_ReleaseLock();
  return 0;
}

// Finds the record of an HTTP request and returns it with a reference of its own, so it stays
// valid if the list drops it. The index is -1 when nothing is found, and is good only until the
// list next changes: removing entry 0 moves entry 1 to 0.
STACRequest* CSE_TACSessionEx::GetTACRequest(SE_HTTP::ISE_HttpRequest* request, int32_t& index,
                                             uint8_t completing) {
  index = -1;
  if (!request || !m_pRequestList) return nullptr;
  SE_OSAL::SE_LockGuard held(m_pRequestLock.Get());
  if (!held) return nullptr;
  for (uint32_t i = 0; i < m_pRequestList->SE_Count(); ++i) {
    auto* r = static_cast<STACRequest*>((*m_pRequestList)[i]);
    if (r && r->m_pHttpRequest.Get() == request) {
      // Set under the request lock, which the re-login sweep holds as well. The sweep therefore
      // either sees the mark and leaves the record alone, or has moved the record already and this
      // search does not find it.
      if (completing) r->m_completing.store(1);
      index = static_cast<int32_t>(i);
      return SE_Ref<STACRequest>(r).Detach();
    }
  }
  return nullptr;
}

void CSE_TACSessionEx::RemoveTACRequest(int32_t index) {
  if (!m_pRequestList) return;
  SE_OSAL::SE_LockGuard held(m_pRequestLock.Get());
  if (!held) return;
  const uint32_t count = m_pRequestList->SE_Count();
  // Without this test a negative index on an empty list would give count - 1, which wraps to
  // 4294967295. With three records, -1 removes the entry at 2.
  if (count == 0) return;
  m_pRequestList->SE_Remove(index < 0 ? count - 1 : static_cast<uint32_t>(index));
}

SE_Ref<STACRequest> CSE_TACSessionEx::RemoveTACRequest(STACRequest* record) {
  if (!m_pRequestList || !record) return SE_Ref<STACRequest>();
  SE_OSAL::SE_LockGuard held(m_pRequestLock.Get());
  // The list answers 0 when it found and removed the pointer. An empty result tells the caller
  // that the record was no longer listed, for example because a re-login moved it to the failed
  // queue. The list's reference is adopted only on success, so it cannot be released twice.
  if (!held || m_pRequestList->SE_Remove(static_cast<const void*>(record)) != 0) return SE_Ref<STACRequest>();
  return SE_Ref<STACRequest>::Adopt(record);
}

uint32_t CSE_TACSessionEx::RequestCount() const {
  SE_OSAL::SE_LockGuard held(m_pRequestLock.Get());
  return m_pRequestList ? m_pRequestList->SE_Count() : 0;
}

uint32_t CSE_TACSessionEx::FailedRequestCount() const {
  SE_OSAL::SE_LockGuard held(m_pFailedQueueLock.Get());
  return m_pFailedRequests ? m_pFailedRequests->SE_Count() : 0;
}

// ---- re-login queue ------------------------------------------------------------------------------------

uint8_t CSE_TACSessionEx::IsReloginPending() const {
  // SendHTTPRequest and FinishRelogin take this lock while they hold the request lock. Code that
  // holds it must not go on to take the request lock, or two threads could wait for each other.
  SE_OSAL::SE_LockGuard held(m_pReloginLock.Get());
  return m_reloginPending.load();
}

void CSE_TACSessionEx::SetReloginPending(uint8_t pending) {
  SE_OSAL::SE_LockGuard held(m_pReloginLock.Get());
  m_reloginPending.store(pending);
}

void CSE_TACSessionEx::PopulateFailedRequestQueue() {
  // The flag goes up before the sweep. A request that took the request lock first and saw 0 is in
  // the list by the time the sweep gets that lock, and is moved; a later one sees 1 and queues
  // itself. Sweeping first would leave a gap in which a request could still go out with the old
  // ticket.
  SetReloginPending(1);
  CancelPendingReqAndAddtoFailedReqQ();
}

void CSE_TACSessionEx::CancelPendingReqAndAddtoFailedReqQ() {
  if (!m_pRequestList) return;
  InFlightList inFlight;
  {
    SE_OSAL::SE_LockGuard held(m_pRequestLock.Get());
    if (!held) return;
    // Held back under the request lock, so that a re-login that ends meanwhile (FinishRelogin) finds them
    // all in the failed queue. The login and profile requests of the re-login itself stay in flight:
    // cancelling them would leave the held-back requests waiting for a login that never answers.
    uint32_t i = 0;
    while (i < m_pRequestList->SE_Count()) {
      auto* r = static_cast<STACRequest*>((*m_pRequestList)[i]);
      // A record whose reply is being handled on the other connection is finished there: holding it back
      // would re-send it (and free its reply bytes) while it is still read.
      if (r && (r->m_operation == SE::TAC_OP_LOGIN || r->m_operation == SE::TAC_OP_MEMBER_INFO ||
                r->m_completing.load() == 1)) {
        ++i;
        continue;
      }
      // The index is not advanced after a removal, because the next record moves into the freed
      // place: with A at 0 and B at 1, removing A puts B at 0, and the next pass looks at 0 again.
      m_pRequestList->SE_Remove(i);
      if (!r) continue;
      auto record = SE_Ref<STACRequest>::Adopt(r);  // the request list's reference
      SE_HTTP::ISE_HttpConnection* c = ConnectionFor(r->m_operation);
      // A re-send may replace the record's request before it is cancelled: the list holds its own reference.
      if (c && r->m_pHttpRequest) inFlight.emplace_back(c, r->m_pHttpRequest);
      SE_OSAL::SE_LockGuard queue(m_pFailedQueueLock.Get());
      if (queue && m_pFailedRequests && SE::SE_Succeeded(m_pFailedRequests->SE_Append(r))) record.Detach();
    }
  }
  // Cancelled with the request lock released: a cancel waits for a reply callback of that request that
  // is running on the other connection's thread, and that callback takes the request lock.
  CancelInFlight(inFlight);
}

// Collects a connection and a counted request for each record that has both, and leaves the
// records in their list. The caller holds the request lock during this call; the result no longer
// depends on the records, so CancelInFlight can run after the lock is released.
void CSE_TACSessionEx::TakeInFlight(SE_UAL::ISE_UAL_List* records, InFlightList& out) const {
  if (!records) return;
  for (uint32_t i = 0; i < records->SE_Count(); ++i) {
    auto* r = static_cast<STACRequest*>((*records)[i]);
    SE_HTTP::ISE_HttpConnection* c = r ? ConnectionFor(r->m_operation) : nullptr;
    if (!c || !r->m_pHttpRequest) continue;
    out.emplace_back(c, r->m_pHttpRequest);
  }
}

void CSE_TACSessionEx::CancelInFlight(InFlightList& requests) {
  for (auto& [connection, request] : requests) {
    connection->SE_HttpCancelRequest(request.Get());
    request.Reset();
  }
  requests.clear();
}

// The pointer carries no reference of its own, so it may be used only while the record stays in
// the failed queue.
STACRequest* CSE_TACSessionEx::GetFailedRequest(uint32_t index) const {
  SE_OSAL::SE_LockGuard held(m_pFailedQueueLock.Get());
  return held && m_pFailedRequests ? static_cast<STACRequest*>((*m_pFailedRequests)[index]) : nullptr;
}

// Moves records from the failed queue back to the request list and sends each with a fresh HTTP
// request. The caller holds the request lock and the failed-queue lock. Records that cannot be
// sent go to left when it is given, otherwise back to the end of the queue.
SE_Result CSE_TACSessionEx::ResendLocked(std::vector<SE_Ref<STACRequest>>* left) {
  if (!m_pFailedRequests || m_pFailedRequests->SE_Count() == 0) return SE_TAC_FAIL;
  SE_Result result = SE_TAC_FAIL;
  // Fixed before the loop, because without left a record that fails is appended to the same queue.
  // With three records of which the second fails, three passes leave just that one queued; looping
  // until the queue is empty would retry it without end.
  const uint32_t count = m_pFailedRequests->SE_Count();
  for (uint32_t n = 0; n < count; ++n) {
    auto r = SE_Ref<STACRequest>::Adopt(static_cast<STACRequest*>(m_pFailedRequests->SE_Remove(0u)));
    if (!r) continue;
    SE_HTTP::ISE_HttpConnection* c = ConnectionFor(r->m_operation);
    // Headers are not copied: the old Authorization and If-None-Match stay behind.
    auto clone = SE_Ref<SE_HTTP::ISE_HttpRequest>::Adopt(
        c && r->m_pHttpRequest ? c->SE_HttpCloneRequest(r->m_pHttpRequest.Get(), 0, 1) : nullptr);
    if (clone) {
      // Reads the session's present Authorization, so the clone carries the ticket of the new
      // login. SetBase64TicketID must have run before the re-send for that to hold.
      AddAuthorization(clone.Get());
      // The record is used again for the new attempt. Bytes and status left from the first reply
      // would otherwise be mixed with, or taken for, those of the second.
      r->m_pReplyBytes.Reset();
      SE_HTTP::ISE_HttpRequest* sent = clone.Get();
      r->m_pHttpRequest = std::move(clone);
      r->m_httpStatus.store(0);
      // Same order as in SendHTTPRequest: into the list first, then sent, and out again when the
      // send fails. The local reference becomes the list's only after the send has been accepted.
      result = m_pRequestList->SE_Append(r.Get());
      if (SE::SE_Succeeded(result)) {
        result = c->SE_HttpSendRequest(sent, kTotalTimeoutMs, kConnectTimeoutMs);
        if (SE::SE_Succeeded(result)) {
          r.Detach();  // the request list's reference
          continue;
        }
        m_pRequestList->SE_Remove(static_cast<const void*>(r.Get()));
      }
    }
    result = SE_TAC_FAIL;
    if (left) left->push_back(std::move(r));
    else if (SE::SE_Succeeded(m_pFailedRequests->SE_Append(r.Get()))) r.Detach();  // kept for a later re-login
  }
  // Reflects the last record handled, not the whole queue: if the first cannot be sent and the
  // second can, this is a success. What failed is found in left or in the queue.
  return SE::SE_TACFold(result);
}

SE_Result CSE_TACSessionEx::ResendFailedRequests() {
  // Lock order: the request lock before the failed-queue lock, as in SendHTTPRequest.
  SE_OSAL::SE_LockGuard requests(m_pRequestLock.Get());
  SE_OSAL::SE_LockGuard held(m_pFailedQueueLock.Get());
  if (!requests || !held) return SE_TAC_FAIL;
  return ResendLocked(nullptr);
}

void CSE_TACSessionEx::FinishRelogin(uint8_t resend, std::vector<SE_Ref<STACRequest>>& left) {
  // SendHTTPRequest reads the flag under the request lock: once it is clear here, nothing more is held.
  SE_OSAL::SE_LockGuard requests(m_pRequestLock.Get());
  SetReloginPending(0);
  SE_OSAL::SE_LockGuard held(m_pFailedQueueLock.Get());
  if (!requests || !held || !m_pFailedRequests) return;
  // With 1, left receives only the records that could not be sent again. With another value
  // nothing is sent and every held-back record goes to left with its reference. Either way the
  // caller reports them after this returns, when both locks are free, so a listener can start new
  // requests.
  if (resend == 1) {
    ResendLocked(&left);
    return;
  }
  while (m_pFailedRequests->SE_Count() > 0)
    if (auto r = SE_Ref<STACRequest>::Adopt(static_cast<STACRequest*>(m_pFailedRequests->SE_Remove(0u))))
      left.push_back(std::move(r));
}

// Sets the login status to 1 and clears its flag, unless the status is 1 already. A word of 0x0203
// (login 3, box list 2) becomes 0x0201 and the answer is true; asked again, the answer is false.
// The test and the change are one atomic step, so when two threads ask at the same time only one
// is told to go on.
bool CSE_TACSessionEx::MarkLoginSent() {
  const uint32_t mask = 0xffu << (8 * StatusByte(SE::TAC_OP_LOGIN));
  uint32_t old = m_status.load();
  do {
    // Tested again on each pass, since a failed exchange loads the word another thread has just
    // written, and that may already say the login was sent. The flag bit is masked out of the
    // comparison.
    if (((old & mask) >> (8 * StatusByte(SE::TAC_OP_LOGIN)) & 0x7f) == 1) return false;
  } while (!m_status.compare_exchange_weak(old, (old & ~mask) | (1u << (8 * StatusByte(SE::TAC_OP_LOGIN)))));
  return true;
}

// ---- operations ----------------------------------------------------------------------------------------

SE_Result CSE_TACSessionEx::SendTracked(SE::ETACOperationType operation, const std::function<SE_Result()>& send) {
  // "Sent" is recorded before the request goes: a reply may be handled (and record "done") before the
  // send returns. A request that did not go gets its old status back.
  uint32_t status = 0;
  uint8_t flag = 0;
  SE_GetStatus(operation, status, flag);
  SE_SetStatus(operation, 1, 0);
  // Runs before this function returns and only once, which is what lets the callers' lambdas
  // capture their locals by reference and move the request out of them.
  const SE_Result r = send();
  if (SE::SE_Failed(r)) {
    SE_SetStatus(operation, status, flag);
    return r;
  }
  return 0;
}

SE_Result CSE_TACSessionEx::SE_Login(const CSE_UAL_Desc8& context, const CSE_UAL_Desc8& policy,
                                     const CSE_UAL_Desc8& email, const CSE_UAL_Desc8& password,
                                     const CSE_UAL_Desc8* ticket, const CSE_UAL_Desc8* memberId) {
  Write(m_context, context);
  Write(m_policyCode, policy);
  Write(m_email, email);
  Write(m_password, password);

  // During a re-login the cached login is not asked, as the service has just turned the old ticket
  // down; a new login has to go out.
  bool needed = IsReloginPending() != 0;
  if (!needed) {
    auto cache = SE_Ref<CSE_TACCache>::Adopt(GetTACCache());
    // Without a cache there is nothing to restore: log in.
    needed = !cache || cache->SE_IsLoginRequired(email, password) != 0;
  }
  if (!needed) {
    // The cached login still stands for this e-mail and password, so no connection is made and
    // nothing is sent. The listener gets the success before this call returns, on the caller's own
    // thread.
    SE_SetStatus(SE::TAC_OP_LOGIN, 2, 0);
    if (m_pListener) m_pListener->OnTACRequestComplete(SE::TAC_OP_LOGIN, SE_TAC_OK, 1, nullptr);
    return 0;
  }
  SE_HTTP::ISE_HttpConnection* connection = EnsureConnection(SE::TAC_OP_LOGIN);
  if (!connection) return SE::SE_TAC_NO_CONNECTION;
  // A caller that brings both a ticket and a member id is taken as logged in, without a request.
  // With only one of the two, the ordinary login below runs. The ticket has to be stored before
  // SetBase64TicketID, which builds the header from the stored one.
  if (ticket && memberId) {
    SetTicket(*ticket);
    SetMemberId(*memberId);
    if (m_pListener) m_pListener->OnUpdateLogInStatus(1);
    SetBase64TicketID();
    SE_SetStatus(SE::TAC_OP_LOGIN, 2, 0);
    return 0;
  }
  if (!m_pLogin) return SE_TAC_FAIL;
  SE_Ref<SE_HTTP::ISE_HttpRequest> request;
  SE_Result r =
      m_pLogin->LoginToBackEnd(connection, m_pConfigService.Get(), email, password, context, policy, request.Out());
  if (SE::SE_Failed(r)) return r;
  // Nothing is recorded as sent when LoginToBackEnd fails, because that returns above. From here a
  // refused send puts the earlier login status back.
  return SendTracked(SE::TAC_OP_LOGIN, [&] {
    return SendHTTPRequest(connection, std::move(request), SE::TAC_OP_LOGIN, 0, nullptr, nullptr, nullptr, nullptr, 1);
  });
}

SE_Result CSE_TACSessionEx::SE_Login(const CSE_UAL_Desc16&, const CSE_UAL_Desc16&, const CSE_UAL_Desc16&,
                                     const CSE_UAL_Desc16&, const CSE_UAL_Desc16*, const CSE_UAL_Desc16*) {
  return SE_TAC_FAIL;
}

SE_Result CSE_TACSessionEx::SE_GetMemberInfo() {
  SE_HTTP::ISE_HttpConnection* connection = EnsureConnection(SE::TAC_OP_MEMBER_INFO);
  if (!connection || !m_pLogin) return SE::SE_TAC_NO_CONNECTION;
  SE_Ref<SE_HTTP::ISE_HttpRequest> request;
  // Read once and used twice, so that the helper and the header work with the same value even if
  // another thread stores a new ticket in between. The profile request has no status byte, so it
  // is sent without SendTracked.
  const CSE_UAL_Desc8 authorization = Authorization();
  SE_Result r = m_pLogin->GetMemberInfo(connection, m_pConfigService.Get(), authorization, MemberId(), request.Out());
  if (SE::SE_Failed(r)) return r;
  AddHeader(request.Get(), "Authorization", authorization);
  r = SendHTTPRequest(connection, std::move(request), SE::TAC_OP_MEMBER_INFO, 0, nullptr, nullptr, nullptr, nullptr, 1);
  return SE::SE_Failed(r) ? r : 0;
}

SE_Result CSE_TACSessionEx::SE_GetMemberInfo(ISE_SMPropSet** out) const {
  if (!out || !m_pLogin) return SE_TAC_FAIL;
  ISE_SMPropSet* set = m_pLogin->TakeMemberInfo();
  if (!set) return SE_TAC_FAIL;
  *out = set;
  return SE_TAC_OK;
}

ISE_SMPropSet* CSE_TACSessionEx::GetMemberInfo() const { return m_pLogin ? m_pLogin->GetMemberInfo() : nullptr; }

SE_Result CSE_TACSessionEx::SE_Logout() {
  m_status.store(0);
  // With a listener the logout is complete here: the status word is cleared, the listener is told
  // on the caller's thread and no request goes out. The service is contacted only by a session
  // that was made without a listener.
  if (m_pListener) {
    m_pListener->OnTACRequestComplete(SE::TAC_OP_LOGOUT, SE_TAC_OK, 1, nullptr);
    return 0;
  }
  SE_HTTP::ISE_HttpConnection* connection = EnsureConnection(SE::TAC_OP_LOGOUT);
  if (!connection || !m_pLogin) return SE::SE_TAC_NO_CONNECTION;
  SE_Ref<SE_HTTP::ISE_HttpRequest> request;
  SE_Result r = m_pLogin->Logout(connection, m_pConfigService.Get(), Ticket(), request.Out());
  if (SE::SE_Failed(r)) return r;
  r = SendHTTPRequest(connection, std::move(request), SE::TAC_OP_LOGOUT, 0, nullptr, nullptr, nullptr, nullptr, 1);
  return SE::SE_Failed(r) ? r : 0;
}

SE_Result CSE_TACSessionEx::GetTACBoxList(const uint32_t&) {
  SE_HTTP::ISE_HttpConnection* connection = EnsureConnection(SE::TAC_OP_BOX_LIST);
  if (!m_pBoxOps) return SE_TAC_FAIL;
  // Filled in by the helper and carried into the record as m_cached, which tells the later
  // handling of the reply that a cached list has gone to the listener already.
  uint8_t cached = 0;
  SE_Ref<SE_HTTP::ISE_HttpRequest> request;
  SE_Result r = m_pBoxOps->GetTACBoxList(connection, m_pConfigService.Get(), Authorization(), cached, request.Out());
  // A helper that reports success without a request still ends in a failure here, since there
  // would be nothing to add headers to or to send.
  if (SE::SE_Failed(r) || !request) return SE::SE_Failed(r) ? r : SE_TAC_FAIL;
  AddAuthorization(request.Get());
  AddIfNoneMatch(SE::TAC_OP_BOX_LIST, request.Get());
  return SendTracked(SE::TAC_OP_BOX_LIST, [&] {
    return SendHTTPRequest(connection, std::move(request), SE::TAC_OP_BOX_LIST, cached, nullptr, nullptr, nullptr,
                           nullptr, 1);
  });
}

SE_Result CSE_TACSessionEx::SE_UpdateTACBox(const SE::ISE_TB_BoxProps& box, const SE::ETACUpdateType& type,
                                            uint8_t notify) {
  // The operation only selects the connection here. Remove, add and edit all use the accounts
  // connection, so one lookup serves the three.
  SE_HTTP::ISE_HttpConnection* connection = EnsureConnection(SE::TAC_OP_REMOVE_BOX);
  if (!m_pBoxOps) return SE_TAC_FAIL;
  // The record travels with the request; reading it is not const in its interface.
  auto* set = const_cast<SE::ISE_TB_BoxProps*>(&box);
  SE_Ref<SE_HTTP::ISE_HttpRequest> request;
  // Remains the answer for a type other than remove, add or edit; nothing is sent then.
  SE_Result r = SE_TAC_FAIL;
  if (type == TAC_UPDATE_REMOVE) {
    r = m_pBoxOps->RemoveTACBox(connection, m_pConfigService.Get(), Authorization(), box, request.Out());
    if (SE::SE_Failed(r)) return r;
    AddAuthorization(request.Get());
    r = SendHTTPRequest(connection, std::move(request), SE::TAC_OP_REMOVE_BOX, 0, nullptr, set, nullptr, nullptr, 1);
  } else if (type == TAC_UPDATE_ADD || type == TAC_UPDATE_EDIT) {
    // The helper fills in the request body as well, and a copy travels in the record so that it is
    // still there when the reply is handled, long after this local is gone.
    CSE_UAL_Desc8 body;
    r = m_pBoxOps->AddEditTACBox(connection, m_pConfigService.Get(), Authorization(), box, type, request.Out(), body);
    if (SE::SE_Failed(r)) return r;
    AddAuthorization(request.Get());
    r = SendHTTPRequest(connection, std::move(request),
                        type == TAC_UPDATE_ADD ? SE::TAC_OP_ADD_BOX : SE::TAC_OP_EDIT_BOX, 0,
                        SE_MakeUnique<CSE_UAL_Desc8>(body), set, nullptr, nullptr, notify);
  }
  return SE::SE_Failed(r) ? r : 0;
}

// Goes through SE_SetProperty so that the values get the same conversion as when a caller sets
// them, for example an input type of 8 becoming HDMI. Without a context the values set earlier
// stay in force.
void CSE_TACSessionEx::ApplyFavContext(const SE::_tsFavConfigInfo* context) {
  if (!context) return;
  SE_SetProperty(SE::SE_TACProp::InputType, CSE_SMValue(context->m_inputType));
  SE_SetProperty(SE::SE_TACProp::FinderId, CSE_SMValue(context->m_finderId));
  SE_SetProperty(SE::SE_TACProp::LineupId, CSE_SMValue(context->m_lineupId));
}

SE_Result CSE_TACSessionEx::SE_GetChannels(const SE::ETACChannelListType& kind, const SE::_tsFavConfigInfo* context) {
  ApplyFavContext(context);
  // Only kind 0 means the favourite lists; each other value asks for the master list and so uses
  // the services connection and the third status byte.
  const SE::ETACOperationType operation = kind != 0 ? SE::TAC_OP_MASTER_LIST : SE::TAC_OP_FAV_LISTS;
  SE_HTTP::ISE_HttpConnection* connection = EnsureConnection(operation);
  if (!connection) return SE::SE_TAC_NO_CONNECTION;
  if (!m_pChListsOps) return SE::SE_TAC_NO_CONNECTION;
  uint8_t cached = 0;
  SE_Ref<SE_HTTP::ISE_HttpRequest> request;
  SE_Result r = m_pChListsOps->GetChannelList(connection, m_pConfigService.Get(), Authorization(), kind,
                                              request.Out(), cached);
  // What decides is whether a request was made. Without one, the helper's own failure code is
  // passed on, or the general failure when it reported none.
  if (!request) return SE::SE_Failed(r) ? r : SE_TAC_FAIL;
  // The master list goes to the services host and never carries the ticket.
  if (operation == SE::TAC_OP_FAV_LISTS) AddAuthorization(request.Get());
  AddIfNoneMatch(operation, request.Get());
  return SendTracked(operation, [&] {
    return SendHTTPRequest(connection, std::move(request), operation, cached, nullptr, nullptr, nullptr, nullptr, 1);
  });
}

SE_Result CSE_TACSessionEx::SE_GetNextFavoriteList(const CSE_UAL_Desc8&, SE::ISE_TACChannelList**) const {
  return SE_TAC_FAIL;
}

SE_Result CSE_TACSessionEx::SE_UpdateFavoriteInt(const CSE_UAL_Desc8& listId, const SE::ETACUpdateType& type,
                                                 const ISE_SMPropSet* channel, const ISE_SMPropSet** channels,
                                                 const int32_t& count, const SE::_tsFavConfigInfo* context) {
  ApplyFavContext(context);
  SE_HTTP::ISE_HttpConnection* connection = EnsureConnection(SE::TAC_OP_ADD_FAV);
  if (!connection || !m_pChListsOps) return SE::SE_TAC_NO_CONNECTION;
  // Set by the helper from the update type. The record is filed under this value, so the reply to
  // an add is told apart from that to a delete, a reorder or a replaced list.
  SE::ETACOperationType operation = SE::TAC_OP_NONE;
  SE_Ref<SE_HTTP::ISE_HttpRequest> request;
  CSE_UAL_Desc8 body;
  SE_Result r = m_pChListsOps->UpdateFavList(connection, m_pConfigService.Get(), listId, Authorization(), type, channel,
                                             channels, count, operation, request.Out(), body);
  if (SE::SE_Failed(r)) return r;
  AddAuthorization(request.Get());
  // The record gets heap copies of the body and the list id, which it deletes itself, because the
  // caller's texts may be gone before the reply comes. The const cast is there because the record
  // keeps a counted reference on the channel, which a const pointer would not allow.
  r = SendHTTPRequest(connection, std::move(request), operation, 0, SE_MakeUnique<CSE_UAL_Desc8>(body),
                      const_cast<ISE_SMPropSet*>(channel), SE_MakeUnique<CSE_UAL_Desc8>(listId), nullptr, 1);
  return SE::SE_Failed(r) ? r : 0;
}

SE_Result CSE_TACSessionEx::SE_UpdateFavorite(const CSE_UAL_Desc8& listId, const CSE_UAL_Desc8&,
                                              const ISE_SMPropSet* channel, const SE::ETACUpdateType& type,
                                              const SE::_tsFavConfigInfo* context) {
  return SE_UpdateFavoriteInt(listId, type, channel, nullptr, 0, context);
}

SE_Result CSE_TACSessionEx::SE_UpdateFavoriteList(const CSE_UAL_Desc8& listId, const ISE_SMPropSet** channels,
                                                  const int32_t& count, const SE::_tsFavConfigInfo* context) {
  const SE::ETACUpdateType replace = TAC_UPDATE_REPLACE_LIST;
  return SE_UpdateFavoriteInt(listId, replace, nullptr, channels, count, context);
}

SE_Result CSE_TACSessionEx::SE_PurgeCachedData(const int32_t& mask) {
  // The counted reference keeps this cache alive through the purge, even if another thread sets a
  // new data directory and replaces it meanwhile.
  auto cache = SE_Ref<CSE_TACCache>::Adopt(GetTACCache());
  if (!cache) return SE_TAC_FAIL;
  return cache->SE_PurgeCachedData(mask);
}

// ---- collections ---------------------------------------------------------------------------------------

CSE_TACChannelList* CSE_TACSessionEx::TakeMasterList() const {
  SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
  if (!held || !m_pMasterList) return nullptr;
  // The session keeps its own reference; the caller gets an additional one and has to release it.
  // It is added under the lock, so SetMasterList cannot let the list go in between.
  return SE_Ref<CSE_TACChannelList>(m_pMasterList).Detach();
}

bool CSE_TACSessionEx::HasMasterList() const {
  SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
  return held && m_pMasterList;
}

void CSE_TACSessionEx::SetMasterList(CSE_TACChannelList* list) {
  // From here the caller's reference belongs to the session, so the caller must not release it.
  // Null is allowed and just drops the present list. After the swap this variable holds the
  // previous list, which is cleaned up and released outside the state lock.
  auto old = SE_Ref<CSE_TACChannelList>::Adopt(list);  // the caller's reference
  {
    SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
    std::swap(old, m_pMasterList);
  }
  if (old) {
    old->Cleanup();
    old.Reset();
  }
}

void CSE_TACSessionEx::SetChannelList(CSE_TACChannelList* list) {
  auto old = SE_Ref<CSE_TACChannelList>::Adopt(list);  // the caller's reference
  {
    SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
    // The same hand-over as for the master list, but the previous list is only released, without a
    // Cleanup call. Null clears the pending list.
    std::swap(old, m_pPendingChannelList);
  }
  old.Reset();
}
