#include "Engine/Engine.h"

#include <mutex>

#include "Base/PlayerResults.h"
#include "Engine/EngineController.h"
#include "HTTP/Http.h"
#include "HTTP/InitHTTPData.h"
#include "HttpServer/HttpServerImpl.h"
#include "OSAL/Lock.h"
#include "OSAL/Log.h"

namespace SE {
namespace {

SE_OSAL::SE_Mutex gEntryLock;
// The entry holds one reference to each of the two objects while any initialisation is unmatched. Their
// own counts cannot tell how many initialisations are left: other users (a media object's or a server
// connection's handle on the HTTP object manager) hold references of their own and may give them back
// after the last uninitialisation.
int gEntries = 0;                                     // under gEntryLock
ISE_EngineController* gController = nullptr;          // under gEntryLock
CSE_HttpServerManager* gServerManager = nullptr;      // under gEntryLock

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

SE_Result SE_Engine::SE_Initialize(const _tsConfigData& given) {
  _tsConfigData record = given;
  if (record.m_httpData.m_dataDirectory.Length() == 0) record.m_httpData.m_dataDirectory = ".";

  SE_OSAL::SE_LockGuard g(gEntryLock);
  ++gEntries;
  if (!gController) {
    gController = ISE_EngineController::CreateEngineController();
    if (gController) gController->Initialize(record);  // a failure shows later in SE_CreatePlayer
  }

  SE_HTTP::SE_InitHTTPData http;
  FillHttpRecord(record, http);
  SE_HTTP::ISE_HttpManager::SE_HttpInitialize(http);
  SE_OSAL::ISE_Log::SE_Initialize();
  if (!gServerManager) gServerManager = CSE_HttpServerManager::GetInstance();
  return SE_PLAYER_OK;
}

void SE_Engine::SE_Uninitialize() {
  if (CEngineController::SE_OnEngineThread()) return;
  SE_Ref<ISE_EngineController> controller;
  SE_Ref<CSE_HttpServerManager> manager;
  {
    SE_OSAL::SE_LockGuard g(gEntryLock);
    SE_HTTP::ISE_HttpManager::SE_HttpUninitialize();
    // The last release stops and joins the engine thread: the pointers are cleared first and released
    // with no lock held, so a handler still running on the engine thread may use the entry meanwhile.
    if (gEntries == 0 || --gEntries > 0) return;
    controller = SE_Ref<ISE_EngineController>::Adopt(gController);
    gController = nullptr;
    manager = SE_Ref<CSE_HttpServerManager>::Adopt(gServerManager);
    gServerManager = nullptr;
  }
  controller.Reset();
  manager.Reset();
}

SE_Result SE_Engine::SE_SetHttpHostResolutionStatus(uint8_t status) {
  return SE_Failed(SE_HTTP::ISE_HttpManager::SE_SetHttpHostResolutionStatus(status)) ? SE_PLAYER_FAIL
                                                                                      : SE_PLAYER_OK;
}

bool SE_Engine::SE_IsRunning() {
  SE_OSAL::SE_LockGuard g(gEntryLock);
  return gController != nullptr;
}

}  // namespace SE
