#include "Engine/EngineContext.h"

#include "Base/PlayerResults.h"
#include "Config/ConfigServiceImpl.h"
#include "Engine/EngineController.h"
#include "HTTP/Http.h"
#include "HTTP/InitHTTPData.h"
#include "HttpServer/HttpServerImpl.h"
#include "Logger/LoggerManager.h"
#include "OSAL/Clock.h"
#include "OSAL/Log.h"

namespace SE {

namespace {

// The HTTP layer's start-up record from the user interface's: its data directory and size value, the
// engine flags, the HTTP record's proxy and the user agent "<client id>/<version>".
void FillHttpRecord(const _tsConfigData& record, SE_HTTP::SE_InitHTTPData& http) {
  SE_FillHttpInitData(record.m_flags, record.m_httpData, http);
  const _tsConfigServiceData& id = record.m_configServiceData;
  if (id.m_clientId.Length() > 0) {
    CSE_UAL_Desc8 agent(id.m_clientId);
    agent += "/";
    agent += id.m_appVersion;
    http.m_userAgent = agent;
  } else {
    http.m_userAgent = "tpm-iphone";
  }
}

}  // namespace

// The slots of a context, the default context's included, whose types the context's header only declares:
// the engine controller's, and those of the layers below this one, which cannot see a context.
struct CSE_EngineContext::OwnSlots {
  SE_EngineControllerSlot controller;
  SE_HTTP::SE_HttpManagerSlot http;
  SE_HttpServerManagerSlot serverManager;
  SE_ConfigServiceSlot config;
};

// No slot's construction reaches Default(): the default context is made by its first user, after which its
// slots are there for the services made in them.
CSE_EngineContext::CSE_EngineContext() : m_own(std::make_unique<OwnSlots>()) {
  m_controllerSlot = &m_own->controller;
  m_httpSlot = &m_own->http;
  m_serverManagerSlot = &m_own->serverManager;
  m_configSlot = &m_own->config;
  m_deviceLibrary.http = m_httpSlot;
  m_deviceLibrary.net = &m_netMgr;
  m_serverManagerSlot->net.store(&m_netMgr);
}

CSE_EngineContext::~CSE_EngineContext() = default;

CSE_EngineContext& CSE_EngineContext::Default() {
  static CSE_EngineContext* context = new CSE_EngineContext();  // never destroyed before exit
  return *context;
}

// ---- the entry's pair ----

SE_Result CSE_EngineContext::Initialize(const _tsConfigData& given) {
  _tsConfigData record = given;
  if (record.m_httpData.m_dataDirectory.Length() == 0) record.m_httpData.m_dataDirectory = ".";

  SE_OSAL::SE_LockGuard g(m_entryLock);
  ++m_entries;
  if (!m_controller) {
    m_controller = CEngineController::CreateEngineController(*m_controllerSlot, *this);
    if (m_controller) m_controller->Initialize(record);  // a failure shows later in CreatePlayer
  }

  SE_HTTP::SE_InitHTTPData http;
  FillHttpRecord(record, http);
  SE_HTTP::ISE_HttpManager::SE_HttpInitialize(*m_httpSlot, http);
  SE_OSAL::ISE_Log::SE_Initialize();
  if (!m_serverManager) m_serverManager = CSE_HttpServerManager::GetInstance(*m_serverManagerSlot);
  return SE_PLAYER_OK;
}

void CSE_EngineContext::Uninitialize() {
  if (CEngineController::SE_OnEngineThread(*m_controllerSlot)) return;
  SE_Ref<ISE_EngineController> controller;
  SE_Ref<CSE_HttpServerManager> manager;
  {
    SE_OSAL::SE_LockGuard g(m_entryLock);
    // An Uninitialize without an Initialize to match has no use of the HTTP layer to give back: it would
    // take another user's.
    if (m_entries == 0) return;
    SE_HTTP::ISE_HttpManager::SE_HttpUninitialize(*m_httpSlot);
    // The last release stops and joins the engine thread: the pointers are cleared first and released
    // with no lock held, so a handler still running on the engine thread may use the entry meanwhile.
    if (--m_entries > 0) return;
    controller = SE_Ref<ISE_EngineController>::Adopt(m_controller);
    m_controller = nullptr;
    manager = SE_Ref<CSE_HttpServerManager>::Adopt(m_serverManager);
    m_serverManager = nullptr;
  }
  controller.Reset();
  manager.Reset();
  // The engine thread has stopped, and with it every player whose last reference a queued message held. A
  // player still alive is held on another thread (a call in flight into it) and ends there; its end needs
  // that thread and maybe the configuration service's, the device library's and the network thread, never
  // this one, which holds no lock of the engine here.
  std::unique_lock<SE_OSAL::SE_Mutex> g(m_playersLock);
  m_awaitingPlayers = true;
  const bool ended = SE_OSAL::SE_Clock::WaitFor(m_playersGone, g, std::chrono::milliseconds(kPlayerEndWaitMs),
                                                [this] { return m_livePlayers == 0; });
  m_awaitingPlayers = false;
  const uint32_t left = m_livePlayers;
  g.unlock();
  if (!ended)
    SE_OSAL::ISE_Log::SE_Write("engine context: termination goes on with %u player(s) still ending after %u ms",
                               left, kPlayerEndWaitMs);
}

bool CSE_EngineContext::IsRunning() {
  SE_OSAL::SE_LockGuard g(m_entryLock);
  return m_controller != nullptr;
}

SE_Result CSE_EngineContext::CreatePlayer(ISE_RuvuvIvizud** out) {
  if (!out) return SE_PLAYER_FAIL;
  if (!IsRunning()) {
    *out = nullptr;
    return SE_PLAYER_OK;
  }
  // The controller exists (it is handed back without a reference added).
  ISE_EngineController* controller = CEngineController::CreateEngineController(*m_controllerSlot, *this);
  ISE_RuvuvIvizud* player = nullptr;
  if (!controller || controller->CreatePlayer(&player) != SE_PLAYER_OK || !player) {
    *out = nullptr;
    return SE_PLAYER_FAIL;
  }
  *out = player;
  return SE_PLAYER_OK;
}

// ---- the players' lives ----

CSE_EngineContext::PlayerLife::PlayerLife(CSE_EngineContext& context) : m_context(context) {
  SE_OSAL::SE_LockGuard g(m_context.m_playersLock);
  ++m_context.m_livePlayers;
}

CSE_EngineContext::PlayerLife::~PlayerLife() {
  SE_OSAL::SE_LockGuard g(m_context.m_playersLock);
  --m_context.m_livePlayers;
  // Told under the lock: the waiter sees the count only after this mark has let the lock go, and the mark
  // touches the context no more after that (a context of its own may be destroyed once its Uninitialize has
  // returned).
  m_context.m_playersGone.notify_all();
}

uint32_t CSE_EngineContext::LivePlayers() {
  SE_OSAL::SE_LockGuard g(m_playersLock);
  return m_livePlayers;
}

bool CSE_EngineContext::AwaitingPlayers() {
  SE_OSAL::SE_LockGuard g(m_playersLock);
  return m_awaitingPlayers;
}

// ---- the services ----

CSE_HttpServerManager* CSE_EngineContext::GetHttpServerManager() {
  return CSE_HttpServerManager::GetInstance(*m_serverManagerSlot);
}

bool CSE_EngineContext::HasHttpServerManager() { return m_serverManagerSlot->Exists(); }

SE_Result CSE_EngineContext::GetConfigService(ISE_ConfigServiceEx** out) {
  return CSE_ConfigService::SE_GetConfigInstance(*m_configSlot, *m_httpSlot, out);
}

bool CSE_EngineContext::HasConfigService() { return m_configSlot->Exists(); }

}  // namespace SE
