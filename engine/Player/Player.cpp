// The player's construction, configuration load, initialisation, teardown and small accessors, the
// forwarding to its media part and that part's host, the analytics requests, and the engine entry's
// SE_CreatePlayer.
#include "Player/Player.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Base/InterfaceTable.h"
#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "C2P2/C2P2Client.h"
#include "Engine/Engine.h"
#include "OSAL/Sys.h"
#include "OSAL/WaitableObj.h"
#include "Player/EncodeParamsCtrl.h"
#include "Player/PlayerValues.h"
#include "Player/Tavrabox.h"
#include "TBIL/Discovery/Discovery.h"
#include "TBIL/TBILLibrary.h"
#include "TBIL/TBILResults.h"
#include "UAL/Settings.h"

using SE::SE_Result;

namespace {

using SE_PlayerValues::BySign;

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;
constexpr SE_Result kConfigAlreadyInitialised = SE::SE_Code(0xf0001);
constexpr const char* kConfigPath = "configservices/rest/v2/configuration";
constexpr uint32_t kLibraryStopMs = 10000;
constexpr uint32_t kFailureConfig = 201;
constexpr int32_t kFieldOutcome = 5587;
constexpr int32_t kFieldInputChanges = 5592;
constexpr int32_t kFieldLoginStatus = 5593;
constexpr int32_t kFieldLoginName = 5609;
constexpr int32_t kFieldFeedbackTime = 5610;
constexpr int32_t kFieldErrorCode = 5616;
constexpr int32_t kAccountLoginName = 520;
constexpr int32_t kCountryProperty = 231;

// SE_GetOfflineModeOpStatus: the component status mapped to the caller's (-1: leave it).
int32_t MapOpStatus(int32_t kind, uint32_t status) {
  if (kind == 1) {
    switch (status) {
      case 4: return 1;
      case 5: return 0;
      case 6: return 2;
      default: return -1;
    }
  }
  switch (status) {
    case 1: return 1;
    case 2: return 0;
    case 3: return 2;
    default: return -1;
  }
}

SE_Result MakePlayer(SE::ISE_MailBox* mailbox, const _tsConfigData& record, SE::CSE_EngineContext& context,
                     SE::ISE_RuvuvIvizud** out) {
  CRuvuvIvizudImpl* player = CRuvuvIvizudImpl::SE_Create(mailbox, context);
  if (!player) return kFail;
  player->SetConfigData(record);
  *out = player;
  return kOk;
}

}  // namespace

// ---- the engine entry ----

SE_Result SE::SE_Engine::SE_CreatePlayer(ISE_RuvuvIvizud** out) {
  if (!out) return kFail;
  // The entry is the outermost caller: the player is the default context's, made by this layer.
  CSE_EngineContext& context = CSE_EngineContext::Default();
  CRuvuvIvizudImpl::SE_RegisterWith(context);
  return context.CreatePlayer(out);
}

// ---- construction ----

void CRuvuvIvizudImpl::SE_RegisterWith(SE::CSE_EngineContext& context) { context.SetPlayerFactory(&MakePlayer); }

CRuvuvIvizudImpl* CRuvuvIvizudImpl::SE_Create(SE::ISE_MailBox* mailbox, SE::CSE_EngineContext& context) {
  SE_Ref<CRuvuvIvizudImpl> player = SE_Make<CRuvuvIvizudImpl>(mailbox, context);
  if (player && (!player->m_lists || !player->m_connection || !player->m_remotePart || !player->m_accountPart ||
                 !player->m_media))
    return nullptr;  // a part could not be made
  return player.Detach();
}

CRuvuvIvizudImpl::CRuvuvIvizudImpl(SE::ISE_MailBox* mailbox, SE::CSE_EngineContext& context)
    : m_life(context),
      m_engineContext(&context),
      m_lists(SE_MakeUnique<CPlayerLists>(*this)),
      m_connection(SE_MakeUnique<CPlayerConnection>(*this)),
      m_remotePart(SE_MakeUnique<CPlayerRemote>(*this)),
      m_accountPart(SE_MakeUnique<CPlayerAccount>(*this)),
      m_media(SE_MakeUnique<CPlayerMedia>(*this)) {
  if (mailbox) {
    mailbox->SubscribeReader(this, static_cast<ISE_Base*>(static_cast<ISE_BaseEx*>(this)), 1);
    m_mailBox = SE_Ref<SE::ISE_MailBox>(mailbox);
  }
  ISE_ConfigServiceEx* service = nullptr;
  if (SE::SE_Succeeded(m_engineContext->GetConfigService(&service))) m_configService.Attach(service);
}

CRuvuvIvizudImpl::~CRuvuvIvizudImpl() { UnInitialize(); }

void CRuvuvIvizudImpl::SetConfigData(const _tsConfigData& record) {
  if (!m_startupRecord) m_startupRecord = SE_MakeUnique<_tsConfigData>();
  if (!m_startupRecord) return;
  *m_startupRecord = record;
  m_config.m_flags = record.m_flags;
  m_config.m_proxy = record.m_proxy;
  m_config.m_httpData = record.m_httpData;
}

SE_Result CRuvuvIvizudImpl::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CRuvuvIvizudImpl> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {kOk, kFail, kFail});
}

SE_Result CRuvuvIvizudImpl::SE_EnumProperties(int32_t, int32_t&) { return kFail; }

SE_Result CRuvuvIvizudImpl::PostSelf(uint32_t id, uint32_t value, uint32_t value2, void* pointer) {
  if (!m_mailBox) return kFail;
  // The message holds a reference on the player. Once the count has reached 0 the player is being
  // destroyed (a callback may still come in from a part it is closing): a message then would bring it back
  // and destroy it a second time on the engine thread, so nothing is posted. The reference taken here is
  // the message's own (the mailbox takes it over), so a post the mailbox takes never gives back a last
  // reference on this thread. A post it refuses (the engine thread has ended) frees the message here: if the
  // application has let the player go meanwhile, the player then ends here, on the collaborator's thread
  // inside its call (the configuration service is held across the calls it makes, so it outlives that end);
  // the engine's termination, which stopped the engine thread, waits for that end (m_life).
  if (!TryAddRef()) return kFail;
  ISE_SMNotify::SParams p;
  p.sender = static_cast<ISE_BaseEx*>(this);
  p.messageId = id;
  p.data = static_cast<ISE_BaseEx*>(this);
  p.value = value;
  p.value2 = value2;
  p.pointer = pointer;
  return m_mailBox->SE_PostHoldingOwner(p);
}

SE_Ref<SE::ISE_Events> CRuvuvIvizudImpl::Events() {
  SE_OSAL::SE_LockGuard g(m_eventsLock);
  return m_events;
}

// ---- configuration load ----

SE_Result CRuvuvIvizudImpl::InitializePlayer() {
  if (!m_startupRecord) return kFail;
  m_config.m_flags = m_startupRecord->m_flags;
  m_config.m_configService = m_configService.Get();
  m_config.m_proxy = m_startupRecord->m_proxy;
  m_config.m_httpData = m_startupRecord->m_httpData;
  if (!m_configService) return kFail;
  const _tsConfigServiceData& id = m_startupRecord->m_configServiceData;
  // The service registers its notifier on every call, and the user interface initialises the player again on
  // each return from the background: the player stays registered once, or it would hear each download as
  // often as it was initialised and stay registered past its end, which takes one registration back.
  m_configService->SE_UnregisterNotifier(this);
  const SE_Result r = m_configService->InitConfigs(
      m_config.m_httpData.m_dataDirectory, SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::ConfigServer), kConfigPath,
      id.m_clientId, id.m_appVersion, this, id.m_deviceId, 1);
  // An earlier player initialised the service: no completion follows, so initialise now.
  if (r == kConfigAlreadyInitialised) PostSelf(SE_PlayerMsg::ConfigInit, 3);
  return r;
}

void CRuvuvIvizudImpl::OnConfigReqComplete(const _CONFIGOPCODE_E_& op, const _CONFIGERRORCODE_E_& error) {
  if (m_state.SE_Closing()) return;
  PostSelf(static_cast<uint32_t>(op), static_cast<uint32_t>(error));
}

void CRuvuvIvizudImpl::OnConfigMessage(uint32_t op, uint32_t code) {
  SE_Ref<SE::ISE_Events> events = Events();
  switch (op) {
    case SE_PlayerMsg::ConfigInit: {
      const SE_Result r = Initialize();
      int32_t result = SE::SE_Failed(r) ? 1 : 0;
      if (code != 1 && code != 3) {
        m_lastFailureReason = kFailureConfig;
        result = 1;
      }
      if (events) events->OnOperationComplete(18, result);
      break;
    }
    case SE_PlayerMsg::ConfigInitRefresh:
    case SE_PlayerMsg::ConfigReInitRefresh: {
      const auto type = op == SE_PlayerMsg::ConfigInitRefresh ? SE_OFFLINE_OP_CONFIG_REFRESH
                                                               : SE_OFFLINE_OP_CONFIG_RELOAD_REFRESH;
      if (code == CONFIG_ERR_CHANGED || code == CONFIG_ERR_LOADED) {
        if (events) events->OnRefreshComplete(type, SE_OFFLINE_STATUS_DONE, code == CONFIG_ERR_CHANGED ? 1 : 0, nullptr);
      } else {
        m_lastFailureReason = kFailureConfig;
        if (events) events->OnRefreshComplete(type, SE_OFFLINE_STATUS_FAILED, 0, nullptr);
      }
      break;
    }
    case SE_PlayerMsg::ConfigReInit:
      if (code == CONFIG_ERR_LOADED || code == CONFIG_ERR_CHANGED) {
        if (events) events->OnOperationComplete(19, 0);
      } else {
        m_lastFailureReason = kFailureConfig;
        if (events) events->OnOperationComplete(19, 1);
      }
      break;
    default:
      break;
  }
}

// ---- initialisation ----

SE_Result CRuvuvIvizudImpl::CreateStreamSession() {
  ISE_TBStream* stream = nullptr;
  SE_Result r = SE::SE_SM_FAIL;
  // A maker set on the player's engine context (tests) stands in for the device library's.
  if (SE::SE_StreamFactory factory = m_engineContext->DeviceLibrarySlot().streamFactory.load())
    r = factory(m_library.Get(), &stream);
  else if (m_library)
    r = m_library->SE_CreateStream(&stream);
  if (SE::SE_Failed(r) || !stream) return kFail;
  SE_OSAL::SE_LockGuard g(m_requestLock);
  m_stream.Attach(stream);
  return kOk;
}

SE_Result CRuvuvIvizudImpl::MakeEncodeControl() {
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
  if (!stream) return kFail;
  SE_Ref<ISE_SMPropSet> params;
  if (SE::SE_Failed(stream->SE_GetEncodeParams(params.Out()))) params.Reset();
  SE_Ref<CEncodeParamsCtrl> old;  // a replaced control goes after the lock
  SE_OSAL::SE_LockGuard g(m_partsLock);
  if (params && !(m_encodeControl && m_encodeControl->Controls(params.Get()))) {
    old = std::move(m_encodeControl);
    m_encodeControl.Attach(CEncodeParamsCtrl::SE_Create(this, params.Get()));
  }
  return m_encodeControl ? kOk : kFail;
}

SE_Ref<SE::ISE_TACSessionEx> CRuvuvIvizudImpl::Account() const {
  SE_OSAL::SE_LockGuard g(m_partsLock);
  return m_account;
}

SE_Ref<SE::ISE_EPGQueryManagerEx> CRuvuvIvizudImpl::Guide() const {
  SE_OSAL::SE_LockGuard g(m_partsLock);
  return m_guide;
}

SE_Result CRuvuvIvizudImpl::Initialize() {
  m_state.SE_Fire(SE_PlayerEvent::InitialiseBegins);
  // The user interface initialises the same player again when it returns from the background: what the
  // first initialisation made stays (a second one would take the device library a second time, which the
  // player's end gives back only once, and replace the device and stream objects under a live session).
  if (m_state.SE_Initialised()) return kOk;
  // The device library is the engine context's: two engines in one process have one each.
  // The library is taken once per player: holding it (m_library) is what the player's end gives back, so an
  // initialisation that failed further on and is tried again keeps the one it took.
  if (!m_library) {
    SE::SE_DeviceLibrarySlot& slot = m_engineContext->DeviceLibrarySlot();
    if (SE::SE_Failed(ISE_TBIL_Library::SE_TBILInitialize(slot, m_config))) return kFail;
    ISE_TBIL* library = nullptr;
    if (SE::SE_Failed(ISE_TBIL_Library::SE_TBILGetInstance(slot, &library)) || !library) {
      ISE_TBIL_Library::SE_TBILUninitialize(slot, kLibraryStopMs);
      return kFail;
    }
    m_library.Attach(library);
  }

  if (SE::SE_Failed(CreateStreamSession())) return kFail;
  if (SE::SE_Failed(MakeEncodeControl())) return kFail;

  m_box.Reset();

  ISE_TBDevice* device = nullptr;
  if (SE::SE_Failed(m_library->SE_CreateDevice(&device)) || !device) return kFail;
  m_device.Attach(device);
  m_device->SE_SetNotify(m_mailBox.Get());
  if (!m_mailBox || SE::SE_Failed(m_mailBox->SubscribeReader(this, static_cast<ISE_BaseEx*>(m_device.Get()), 0)))
    return kFail;

  for (auto& array : m_arrays) {
    if (!array) array.Attach(SE_UAL::ISE_UAL_Array::SE_CreateArray(SE_PlayerReq::ArrayCapacity));
    if (!array) return kFail;
  }

  if (SE::SE_Failed(InitGlueState())) return kFail;

  if (!m_media || SE::SE_Failed(m_media->CreateController())) return kFail;

  {
    // A session a getter made before is kept as it is; one made here is initialised outside the lock.
    SE_Ref<SE::ISE_TACSessionEx> made;
    {
      SE_OSAL::SE_LockGuard g(m_partsLock);
      if (!m_account) {
        m_account.Attach(SE::ISE_TACManager::SE_CreateTACSession(m_accountPart.get(), *m_engineContext));
        if (!m_account) return kFail;
        made = m_account;
      }
    }
    if (made) made->SE_Initialize(m_config);
  }

  ISE_LogAnalytics* analytics = nullptr;
  const SE_Result made =
      ISE_LogAnalytics::SE_GetLogAnalyticsInterface(&analytics, m_engineContext->LoggerManagerSlot(),
                                                    m_engineContext->HttpManagerSlot());
  if (SE::SE_Failed(made) || !analytics) return kFail;
  m_logAnalytics.Attach(analytics);
  m_mailBox->SubscribeReader(this, static_cast<ISE_BaseEx*>(analytics), 1);
  m_logAnalytics->Initialize(m_configService.Get(), m_config.m_httpData.m_dataDirectory);
  m_device->SE_SetStatsInterface(m_logAnalytics.Get());

  m_analyticsHelper.Attach(CAnalyticsHelper::SE_Create(this, m_logAnalytics.Get()));
  if (!m_analyticsHelper) return kFail;

  {
    SE_OSAL::SE_LockGuard g(m_partsLock);
    if (!m_guide) {
      m_guide.Attach(SE::ISE_EPGQueryManagerEx::SE_CreateManager(m_config, m_mailBox.Get(), *m_engineContext));
      if (!m_guide) return kFail;
    }
  }
  m_state.SE_Fire(SE_PlayerEvent::Initialised);
  return kOk;
}

void CRuvuvIvizudImpl::UnInitialize() {
  m_state.SE_Fire(SE_PlayerEvent::UnInitialise);
  if (m_lists) m_lists->ReleaseVornexLookup();
  if (SE_Ref<SE::ISE_EPGQueryManagerEx> guide = Guide()) guide->SE_UpdateTACDetails(CSE_UAL_Desc16("0"), nullptr, nullptr);
  if (GetActualStreamMode() != 1 && !(m_startFlags.load() & (SE::_SStartParams::kConnectOnly |
                                                             SE::_SStartParams::kRawStreamData | 0x80))) {
    m_headerReceived = 0;
    if (m_media) m_media->Stop();
  }
  if (m_mailBox) m_mailBox->UnsubscribeReader(this, nullptr);
  if (m_device) m_device->SE_SetNotify(nullptr);
  CloseRequests();
  CleanupRequest(0, 1);
  for (auto& array : m_arrays) array.Reset();
  if (m_library) ISE_TBIL_Library::SE_TBILUninitialize(m_engineContext->DeviceLibrarySlot(), kLibraryStopMs);
  if (m_media) m_media->UnInitialize();
  TakePart(m_account).Reset();
  if (m_logAnalytics) m_logAnalytics->UnInitialize();
  m_logAnalytics.Reset();
  m_analyticsHelper.Reset();
  TakePart(m_encodeControl).Reset();
  ReleaseGlueState();
  m_peerIdentity.Reset();
  m_box.Reset();
  {
    SE_OSAL::SE_LockGuard g(m_requestLock);
    m_stream.Reset();
  }
  m_device.Reset();
  m_library.Reset();
  if (m_configService) m_configService->SE_UnregisterNotifier(this);
  m_configService.Reset();
  m_startupRecord.reset();
  TakePart(m_guide).Reset();
  {
    SE_OSAL::SE_LockGuard g(m_infoLock);
    m_lastDeviceInfo.Reset();
  }
  m_mailBox.Reset();
  SE_OSAL::SE_LockGuard g(m_eventsLock);
  m_events.Reset();
}

// ---- small operations ----

SE_Result CRuvuvIvizudImpl::SetCallback(SE::ISE_Events* events) {
  if (!events) return kFail;
  SE_Ref<SE::ISE_Events> old;
  SE_OSAL::SE_LockGuard g(m_eventsLock);
  old = std::move(m_events);
  m_events = SE_Ref<SE::ISE_Events>(events);
  return kOk;
}

SE_Result CRuvuvIvizudImpl::GetStatus(int32_t& status) {
  status = m_status.load();
  return kOk;
}

SE_Result CRuvuvIvizudImpl::GetSDKVersion(_SE_VersionInfo& out) {
  out = _SE_VersionInfo();
  out.m_major = 1;
  out.m_minor = 6;
  out.m_build = 13;
  std::strncpy(out.m_processor, "arm", sizeof out.m_processor - 1);
  std::strncpy(out.m_platform, "iPhone", sizeof out.m_platform - 1);
  return kOk;
}

SE_Result CRuvuvIvizudImpl::GetConfigServices(ISE_ConfigService** out) {
  if (!out) return kFail;
  SE_Result r = kOk;
  if (!m_configService) {
    ISE_ConfigServiceEx* service = nullptr;
    r = m_engineContext->GetConfigService(&service);
    if (SE::SE_Failed(r) || !service) return SE::SE_Failed(r) ? r : kFail;
    m_configService.Attach(service);
  }
  m_configService->AddRef();
  *out = m_configService.Get();
  return r == kOk ? kOk : r;
}

SE_Result CRuvuvIvizudImpl::SE_ReInitConfigServices(uint8_t download) {
  if (!m_configService) return kFail;
  return m_configService->ReInitConfigs(download);
}

SE_Result CRuvuvIvizudImpl::SE_PurgeCachedData(int32_t& mask) {
  SE_Result r = kOk;
  if ((mask & 1) && m_configService) r = m_configService->SE_PurgeCachedData(mask);
  if ((mask & 0xff) & 0x1e) {
    SE_Ref<SE::ISE_TACSessionEx> account = Account();
    return account ? account->SE_PurgeCachedData(mask) : kFail;
  }
  return r;
}

SE_Result CRuvuvIvizudImpl::SE_GetOfflineModeOpStatus(_teSEOfflineModeOpType type, _teSEOfflineModeOpStatus& status,
                                                      uint8_t& flag) {
  flag = 0;
  uint32_t component = 0;
  bool asked = false;
  switch (type) {
    case SE_OFFLINE_OP_CONFIG:
    case SE_OFFLINE_OP_CONFIG_REFRESH:
      if (m_configService) {
        const _CONFIGOPCODE_E_ op = type == SE_OFFLINE_OP_CONFIG ? CONFIG_OP_INIT : CONFIG_OP_INIT_REFRESH;
        asked = SE::SE_Succeeded(m_configService->SE_GetStatus(op, component, flag));
      }
      break;
    case SE_OFFLINE_OP_LOGIN:
    case SE_OFFLINE_OP_DEVICE_LIST:
    case SE_OFFLINE_OP_FAVOURITES:
    case SE_OFFLINE_OP_MASTER_LIST: {
      static const SE::ETACOperationType kOps[] = {SE::TAC_OP_LOGIN, SE::TAC_OP_BOX_LIST, SE::TAC_OP_FAV_LISTS,
                                                   SE::TAC_OP_MASTER_LIST};
      if (SE_Ref<SE::ISE_TACSessionEx> account = Account()) {
        const SE::ETACOperationType op = kOps[type - SE_OFFLINE_OP_LOGIN];
        asked = SE::SE_Succeeded(account->SE_GetStatus(op, component, flag));
      }
      break;
    }
    default:
      break;
  }
  if (asked) {
    const int32_t mapped = MapOpStatus(type == SE_OFFLINE_OP_CONFIG_REFRESH ? 1 : 0, component);
    if (mapped >= 0) status = static_cast<_teSEOfflineModeOpStatus>(mapped);
  }
  return kOk;
}

SE_Result CRuvuvIvizudImpl::GetEPGQueryManager(SE::ISE_EPGQueryManager** out) {
  if (!out) return kFail;
  SE_Ref<SE::ISE_EPGQueryManagerEx> guide;
  {
    SE_OSAL::SE_LockGuard g(m_partsLock);
    if (!m_guide)
      m_guide.Attach(SE::ISE_EPGQueryManagerEx::SE_CreateManager(m_config, m_mailBox.Get(), *m_engineContext));
    guide = m_guide;
  }
  if (!guide) return kFail;
  *out = guide.Detach();
  return kOk;
}

SE_Result CRuvuvIvizudImpl::GetEncodeParamControl(SE::ISE_TB_EncodeControl** out) {
  if (!out) return kFail;
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
  if (!stream) return kFail;
  if (SE::SE_Failed(MakeEncodeControl())) return kFail;
  SE_Ref<CEncodeParamsCtrl> control;
  {
    SE_OSAL::SE_LockGuard g(m_partsLock);
    control = m_encodeControl;
  }
  if (!control) return kFail;
  *out = control.Detach();
  return kOk;
}

ISE_TBStream* CRuvuvIvizudImpl::SE_GetStream() {
  SE_OSAL::SE_LockGuard g(m_requestLock);
  SE_Ref<ISE_TBStream> s = m_stream;
  return s.Detach();
}

// ---- the state of the lists, the remote control's timers and the account glue ----

SE_Result CRuvuvIvizudImpl::InitGlueState() {
  if (SE::SE_Failed(m_lists->Init())) return kFail;
  return m_remotePart->Init(SE_PlayerReq::ArrayCapacity);
}

void CRuvuvIvizudImpl::ReleaseGlueState() {
  if (m_lists) m_lists->Release();
  m_remotePart->CancelAllRemoteCmdTimers();
  CancelTunerPause();
  if (m_remotePart) m_remotePart->Release();
  if (m_accountPart) m_accountPart->Release();
}

// ---- the lists: the user interface's calls go to the part, and the part's host ----

SE_Result CRuvuvIvizudImpl::GetTavraboxDirectory(uint32_t flags, ISE_SMData* finderId, uint32_t ms, uint8_t resend) {
  return m_lists->GetTavraboxDirectory(flags, finderId, ms, resend);
}

SE_Result CRuvuvIvizudImpl::DiscoverLocal(ISE_SMData* finderId, uint32_t ms, uint8_t resend, uint8_t flag) {
  return m_lists->DiscoverLocal(finderId, ms, resend, flag);
}

SE_Result CRuvuvIvizudImpl::SE_DiscoverVornexBoxes() { return m_lists->SE_DiscoverVornexBoxes(); }


SE_Result CRuvuvIvizudImpl::SE_PostToEngine(uint32_t id, uint32_t value, void* pointer) {
  return PostSelf(id, value, 0, pointer);
}

SE_Result CRuvuvIvizudImpl::SE_StartLibraryDiscovery(ISE_SMData* finderId, uint32_t ms, uint8_t resend, uint8_t flag,
                                                     ISE_SMRequest** out) {
  if (!m_library || !m_mailBox) return SE::SE_PLAYER_BAD_ARG;
  // A starter set on the player's engine context (tests) stands in for the device library's.
  if (SE::SE_DiscoveryStarter starter = m_engineContext->DeviceLibrarySlot().discoveryStarter.load())
    return starter(m_library.Get(), finderId, ms, m_mailBox.Get(), out, resend, flag);
  return m_library->SE_DiscoverLocal(finderId, ms, m_mailBox.Get(), out, resend, flag);
}

SE_Result CRuvuvIvizudImpl::SE_KeepDiscoveryRequest(ISE_SMRequest* request) {
  const SE_Result r = SE_KeepRequest(SE_PlayerReq::Discovery, request);
  if (SE::SE_Failed(r) || request->SE_IsCompleted()) return r;
  // The library starts the discovery as it makes it, before the player has subscribed for it here, and the
  // mailbox drops the notice of an answer delivered in between: that answer would wait in the request until
  // its next notice, perhaps only its completion's. One notice like the discovery's own lists what it holds
  // now. Each queued answer is handed out once, so none is listed twice; delivered after the completion, the
  // notice is taken as the completion, and the completion's own then finds the request no longer kept.
  ISE_SMNotify::SParams p;
  p.sender = static_cast<ISE_BaseEx*>(request);
  p.messageId = CSE_TBDiscovery::kMsgReplyQueued;
  p.data = static_cast<ISE_BaseEx*>(request);
  p.value = static_cast<uint32_t>(CSE_TBDiscovery::kPropNextReply);
  m_mailBox->OnNotify(p);
  return r;
}

bool CRuvuvIvizudImpl::SE_DiscoveryPending() { return PendingRequest(SE_PlayerReq::Discovery); }

void CRuvuvIvizudImpl::SE_DropDiscoveryRequest() { CleanupRequest(SE_PlayerReq::Discovery, 0); }

SE_Result CRuvuvIvizudImpl::SE_RequestAccountDevices(uint32_t ms) {
  SE_Ref<SE::ISE_TACSessionEx> account = Account();
  return account ? account->GetTACBoxList(ms) : kFail;
}

// ---- the remote part: the private messages it sends, the request arrays it fills, its host ----

SE_Result CRuvuvIvizudImpl::SE_CreatePvtMsgReq(ISE_SMPropSet** out) { return m_remotePart->CreatePvtMsgReq(out); }

SE_Result CRuvuvIvizudImpl::SE_SendPvtMsgReq(ISE_SMPropSet* message) { return m_remotePart->SendPvtMsgReq(message); }

SE_Result CRuvuvIvizudImpl::KeepArrayRequest(int32_t arrayIndex, ISE_SMRequest* request, uint8_t countIt) {
  if (!m_mailBox || !request || arrayIndex < 0 || arrayIndex > 2) return kFail;
  SE_Result r = kFail;
  bool kept = false;
  {
    // Subscribing, storing and counting under the request lock: a completion that the engine thread
    // delivers at once waits for the lock and then finds the request in its array and the change counted.
    SE_OSAL::SE_LockGuard g(m_requestLock);
    r = m_mailBox->SubscribeReader(this, static_cast<ISE_BaseEx*>(request), 0);
    if (SE::SE_Failed(r)) return r;
    if (m_arrays[arrayIndex] && m_arrays[arrayIndex]->SE_Append(request) == 0) {
      request->AddRef();
      kept = true;
      if (countIt) m_remotePart->CountChannelChange();
    }
  }
  if (!kept) {
    m_mailBox->UnsubscribeReader(this, static_cast<ISE_BaseEx*>(request));
    return kFail;
  }
  // The caller's thread started the request: it may have completed, and its notice been dropped, before
  // the subscription above.
  RepostIfCompleted(request);
  return r;
}

// ---- the account glue: the session handed to the user interface, and the part's host ----

SE_Result CRuvuvIvizudImpl::GetRozerUrururer(SE::ISE_TACSession** out) {
  if (!out) return kFail;
  SE_Ref<SE::ISE_TACSessionEx> account;
  {
    SE_OSAL::SE_LockGuard g(m_partsLock);
    if (!m_account) m_account.Attach(SE::ISE_TACManager::SE_CreateTACSession(m_accountPart.get(), *m_engineContext));
    account = m_account;
  }
  if (!account) return kFail;
  if (!SE_QueryInterface<ISE_BaseEx>(account.Get(), SE_IID::BaseEx)) return kFail;
  *out = account.Detach();
  return kOk;
}

SE_Result CRuvuvIvizudImpl::SE_GetBoxCountry(CSE_SMValue& value) {
  return m_box ? m_box->SE_GetProperty(kCountryProperty, value) : kFail;
}

// ---- the analytics host ----

void CRuvuvIvizudImpl::SE_GetDataDirectory(CSE_UAL_Desc8& out) { out = m_config.m_httpData.m_dataDirectory; }

ISE_TBDevice* CRuvuvIvizudImpl::SE_GetDeviceSession() {
  SE_Ref<ISE_TBDevice> d = m_device;
  return d.Detach();
}

ISE_TBInput* CRuvuvIvizudImpl::SE_GetCurrentInput() {
  ISE_TBInput* input = nullptr;
  return GetInputByIndex(-1, &input) ? input : nullptr;
}

SE_Result CRuvuvIvizudImpl::SE_GetHostProperty(int32_t id, CSE_SMValue& value) { return SE_GetProperty(id, value); }

SE_Result CRuvuvIvizudImpl::SE_SetHostProperty(int32_t id, const CSE_SMValue& value) {
  // The session id the analytics make (295) goes to the device session.
  if (!m_device) return kFail;
  return SE::SE_Failed(m_device->SE_SetProperty(id, value)) ? kFail : kOk;
}

uint32_t CRuvuvIvizudImpl::SE_GetStreamKilobytes() {
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
  CSE_SMValue v;
  if (!stream || SE::SE_Failed(stream->SE_GetProperty(2108, v))) return 0;
  return static_cast<uint32_t>(v);
}

// ---- the media part: the player's operations and properties that it carries out ----

SE_Ref<SE::ISE_MediaCtrl> CRuvuvIvizudImpl::SE_GetMediaCtrl() {
  return m_media ? m_media->MediaCtrl() : SE_Ref<SE::ISE_MediaCtrl>();
}

void CRuvuvIvizudImpl::ClearMediaInfo() {
  if (m_media) m_media->ClearStreamRecords();
  m_sinkMode = -1;
  m_pendingSinkEvent = -1;
}

void CRuvuvIvizudImpl::OnMediaMessage(const SE::SMailBoxMessage& m) {
  switch (m.messageId) {
    case SE_PlayerMsg::StartMedia: {
      if (m_media) m_media->OnMessage(m);
      CSE_SMValue level;
      if (m_logAnalytics && SE::SE_Succeeded(SE_GetProperty(505, level))) m_logAnalytics->SE_SetProperty(5605, level);
      break;
    }
    case SE_PlayerMsg::ChainParams:
      if (m_media) m_media->OnMessage(m);
      break;
    case SE_PlayerMsg::ChainRestart:
      if (m_restartCount.load() > 0) {
        Stop(0);
      } else {
        Flush();
        SE_RestartStream(0);
        m_restartCount++;
      }
      break;
    default:
      break;
  }
}

SE_Result CRuvuvIvizudImpl::Flush() { return m_media ? m_media->Flush() : kFail; }

SE_Result CRuvuvIvizudImpl::GetVideoControls(SE::ISE_VideoControls** out) {
  return m_media ? m_media->GetVideoControls(out) : kFail;
}

SE_Result CRuvuvIvizudImpl::GetAudioControls(SE::ISE_AudioControls** out) {
  return m_media ? m_media->GetAudioControls(out) : kFail;
}

SE_Result CRuvuvIvizudImpl::GetParameter(int32_t id, void* data) {
  return m_media ? m_media->GetParameter(id, data) : kFail;
}

SE_Result CRuvuvIvizudImpl::SetParameter(int32_t id, void* data) {
  return m_media ? m_media->SetParameter(id, data) : kFail;
}

SE_Result CRuvuvIvizudImpl::SE_GetDemuxKilobytes(uint32_t& value) {
  return m_media ? m_media->GetDemuxKilobytes(value) : kFail;
}

SE_Result CRuvuvIvizudImpl::Pause(uint8_t) { return SE::SE_PLAYER_NOT_SUPPORTED; }
SE_Result CRuvuvIvizudImpl::GetPosition(uint32_t&, uint32_t&, uint32_t&) { return SE::SE_PLAYER_NOT_SUPPORTED; }
SE_Result CRuvuvIvizudImpl::SetPosition(uint32_t) { return SE::SE_PLAYER_NOT_SUPPORTED; }

// ---- the media part's host ----

void CRuvuvIvizudImpl::SE_PostStop() { PostSelf(SE_PlayerMsg::StopPlayer, 0); }

bool CRuvuvIvizudImpl::SE_IsStreamLive() {
  return !PendingRequest(SE_PlayerReq::StreamStop) && !PendingRequest(SE_PlayerReq::Close) && m_status.load() != 0;
}

void CRuvuvIvizudImpl::SE_LogOutcome(const char* code) {
  if (m_logAnalytics) m_logAnalytics->SE_SetProperty(kFieldOutcome, CSE_SMValue(CSE_UAL_Desc8(code)));
}

void CRuvuvIvizudImpl::SE_MarkPlaybackTick() {
  m_counters.lastTick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  NoteStartStep(StartStep::FirstDrawn);
}

void CRuvuvIvizudImpl::SE_UpdateResolution(const SE_DemuxVideoRecord& video) {
  if (m_analyticsHelper) m_analyticsHelper->UpdateResolution(reinterpret_cast<const uint8_t*>(&video));
}

// The chain's sink mode is known: a sink event the device raised before it is delivered now when the
// chain renders itself (mode 0).
void CRuvuvIvizudImpl::SE_SetSinkMode(int32_t mode) {
  const int32_t pending = m_pendingSinkEvent.load();
  if (m_sinkMode.exchange(mode) == -1 && mode == 0 && pending >= 0) {
    m_pendingSinkEvent = -1;
    if (SE_Ref<SE::ISE_Events> events = Events()) events->OnAsyncEvent(pending);
  }
}

// ---- the copy-to/play-to client ----

SE_Result CRuvuvIvizudImpl::SE_GetC2P2Client(SE_C2P2::ISE_C2P2Client** out) {
  if (!out) return kFail;
  *out = SE_C2P2::CSE_C2P2Client::SE_GetInstance(m_engineContext->HttpServerManagerSlot(),
                                                 m_engineContext->HttpManagerSlot());
  return *out ? kOk : kFail;
}

// ---- analytics requests ----

SE_Result CRuvuvIvizudImpl::SE_LogField(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value, int32_t mask,
                                        uint8_t dynamic) {
  if (!m_logAnalytics) return kFail;
  const uint32_t m = static_cast<uint32_t>(mask);
  const ISE_LogAnalytics::_LOGGER_FIELD_TYPE_E_ type =
      dynamic == 1 ? ISE_LogAnalytics::SE_FIELD_DYNAMIC : ISE_LogAnalytics::SE_FIELD_STATIC;
  return BySign(m_logAnalytics->LogStats(name, CSE_SMValue(value), m, type));
}

SE_Result CRuvuvIvizudImpl::SE_SendAnalytics(int32_t flags, uint8_t noSend, _teSEAnalyticsUserState state,
                                             CSE_UAL_Desc8* copyFile) {
  // Whatever happens, the next input load logs the input details and the line-up again.
  m_state.SE_SetMarkers(SE_PlayerFlag::InputLogged | SE_PlayerFlag::LineupLogged, false);
  SE_Ref<ISE_LogAnalytics> analytics = m_logAnalytics;
  if (!analytics) return kOk;
  const uint32_t f = static_cast<uint32_t>(flags);
  if (f & 0x4) {
    analytics->SE_SetProperty(kFieldInputChanges, CSE_SMValue(m_sessionCounter.load()));
    analytics->SE_SetProperty(kFieldLoginStatus, CSE_SMValue(static_cast<uint32_t>(m_loggedIn.load())));
  }
  if (f & 0x1) {
    auto outcome = [&](const char* text) { analytics->SE_SetProperty(kFieldOutcome, CSE_SMValue(CSE_UAL_Desc8(text))); };
    auto logged = [&](const char* text) {
      analytics->LogStats(CSE_UAL_Desc8("outcome"), CSE_SMValue(CSE_UAL_Desc8(text)), 1,
                          ISE_LogAnalytics::SE_FIELD_DYNAMIC);
    };
    switch (state) {
      case SE_ANALYTICS_USER_STATE_1: outcome("600"); break;
      case SE_ANALYTICS_USER_STATE_2: outcome("303"); break;
      case SE_ANALYTICS_USER_STATE_3: logged("100"); break;
      case SE_ANALYTICS_USER_STATE_4: outcome("551"); break;
      case SE_ANALYTICS_USER_STATE_5: logged("113"); break;
      default: break;
    }
  }
  if (f & 0x8) {
    if (m_analyticsHelper) m_analyticsHelper->LogUUID(8);
    CSE_SMValue name;
    SE_Ref<SE::ISE_TACSessionEx> account = Account();
    if (account && SE::SE_Succeeded(account->SE_GetProperty(kAccountLoginName, name)))
      analytics->SE_SetProperty(kFieldLoginName, name);
    if (m_analyticsHelper) m_analyticsHelper->LogTime(kFieldFeedbackTime);
  }
  if (f & 0x2) analytics->SE_EnableLogging(2, 0);
  if (f & 0x1) analytics->SE_EnableLogging(1, 0);
  return analytics->SE_SendData(f, noSend, copyFile);
}

SE_Result CRuvuvIvizudImpl::SE_FlushAnalytics(int32_t mask) {
  if (!m_logAnalytics) return 0;
  return m_logAnalytics->SE_FlushAnalyticsData(static_cast<uint32_t>(mask));
}

SE_Result CRuvuvIvizudImpl::SE_SendCachedAnalytics() {
  if (!m_logAnalytics) return kFail;
  const SE_Result r = m_logAnalytics->SE_SendCachedData();
  return r == SE::SE_PLAYER_BUSY ? r : BySign(r);
}

void CRuvuvIvizudImpl::LogErrorContextAndCode(ISE_SMError* error) {
  if (!error || !m_logAnalytics) return;
  uint8_t context = static_cast<uint8_t>(error->SE_GetErrorScopeID());
  if (context == 3) {
    const int32_t op = error->SE_GetOperation();
    context = op == 0 ? 21 : (op == 107 ? 20 : 3);
  }
  if (m_analyticsHelper) m_analyticsHelper->LogErrorContext(context, error->SE_GetExOpCode());
  const int32_t code = error->SE_GetExCode() != 0 ? error->SE_GetExCode() : error->SE_GetCode();
  char text[21];
  std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(code));
  m_logAnalytics->SE_SetProperty(kFieldErrorCode, CSE_SMValue(CSE_UAL_Desc8(text)));
}
