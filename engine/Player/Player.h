// CRuvuvIvizudImpl: the player, the one object through which the user interface drives the engine
// (SE::ISE_RuvuvIvizud, Player/RuvuvIvizud.h).
//
// Data flow. The user interface calls the player's operations on its main thread. Every reaction runs on
// the engine thread: the player posts messages to itself through the engine mailbox (Engine/MailBox.h),
// and every request it starts (device open and close, stream start and stop, credentials, input
// configuration, discovery, channel changes, IR keys, private messages) has the mailbox as listener and
// a subscription of the player for its completion. OnMailBoxMessage routes what arrives: the player's own
// messages by id, the device session's event notices, and request completions by the kind of request
// (one outstanding request per kind 0-30 in the request table, up to 50 each of kinds 32-34 in the three
// request arrays). Outcomes reach the user interface through the event sink (SE::ISE_Events).
//
// Life. Construction subscribes the player for its own messages; InitializePlayer starts the
// configuration load; its completion (message 0) runs Initialize, which makes the device library, the
// stream session with its encode-parameter control, the device session, the media chain's controller,
// the account session, the analytics and the guide manager, and reports operation 18. Start connects
// (by finder id, on the local network or by address), the open's completion checks the firmware
// minimums, sends pending IR keys or a channel, starts the stream and loads the current input's
// configuration; the start's outcome is reported exactly once as operation 1. Stop hands the stop to the
// engine thread (message 1001). Releasing the last reference runs UnInitialize.
//
// Where the work lives (one class, split by theme):
//   Player.cpp           construction, configuration load and its completions, Initialize, UnInitialize,
//                        the small accessors, SE_CreatePlayer, the analytics host and requests, the
//                        copy-to/play-to client, the media part's host
//   PlayerStart.cpp      the start and stop: Start, StartStream, input updates, Stop, StopPlayer, Disconnect,
//                        the state checks, and the connection part's host
//   PlayerStateMachine.h/.cpp  CSE_PlayerStateMachine (m_state): the player's flags as a state changed only
//                        by named events through one table (SE_Fire), the state queries and the start's
//                        outcome (owed, then settled once)
//   PlayerConnection.h/.cpp  CPlayerConnection, a part the player owns (m_connection): the connect roads
//                        to the device session's open (message 1005), the auto-connect record, the
//                        credentials change, the firmware check and the IR keys and channel sent before
//                        the stream (properties 511-513); it reaches the player through
//                        ISE_PlayerConnectionHost and takes the connect lock only through it
//   PlayerDispatch.cpp   OnMailBoxMessage, request bookkeeping, success and failure handlers,
//                        MapErrorCodes, UpdateStatus, the connect-failure hint
//   PlayerMedia.h/.cpp   CPlayerMedia, the media part the player owns (m_media): the media controller, the
//                        live chain's start and stop, the chain's events and the stream's notices (it is
//                        their listener), the stream records, properties 518 and 520, the playback
//                        operations (flush, controls, platform-sink parameters). It reaches back through
//                        ISE_PlayerMediaHost; the player forwards to it (Player.cpp) and keeps the sink
//                        state the device's events share with it and the chain-restart policy.
//   PlayerDeviceEvents.cpp  the device session's and stream session's events
//   PlayerProps.cpp      the player's properties: its own values and the forwarding to each owner
//   PlayerRemote.h/.cpp  CPlayerRemote, a part the player owns (m_remotePart): the remote control's set-up,
//                        its listener (IR keys and tuner switches become device requests), the channel-change
//                        timers (their task, message 1006), messages 1010 and 1012, property 522 and the
//                        private messages; it reaches the player through ISE_PlayerRemoteHost. The player
//                        keeps the request arrays those requests go to (KeepArrayRequest) and the tuner's
//                        pause before the remote-control set-up (its own timer task, PlayerDispatch.cpp).
//   PlayerLists.h/.cpp   CPlayerLists, a part the player owns (m_lists): the device lists, local discovery,
//                        the deferred discoveries and the device-list lookup (its HTTP listener), messages
//                        1002, 1003, 1007 and 1013; it reaches the player through ISE_PlayerListsHost
//   PlayerAccount.h/.cpp CPlayerAccount, a part the player owns (m_accountPart): the account session's
//                        listener, its completions (message 1008), favourites (506), access-time updates
//                        (221) and the device-in-use updates; it reaches the player through
//                        ISE_PlayerAccountHost. The player keeps the session itself and the logged-in flag.
//
// Threads and locks. The request lock guards the request table and arrays (the user interface's thread
// reads them in Start and adds to them). The connect lock is held while it is decided whether a start's
// outcome is reported (the decision and Stop are exclusive, so the outcome is reported once or not at
// all), and by Stop; the report itself is made after the lock. The connection part takes the same lock
// through SE_UnderConnectLock for its auto-connect record (kept with the start of a discovery for a start,
// taken back at its end), so a stop and the record's use exclude each other. The information lock guards
// the last stream-details set. The parts lock guards the slots of the account session, the guide manager and
// the encode-parameter control, which a getter of the user interface's thread and Initialize on the engine
// thread may each be the first to make. No lock of the player is held while the event sink, the mailbox or a device
// object is called, so the sink may call the player back (Stop included) from inside a report.
//
// Ownership. SE_CreatePlayer hands out one reference. The player holds one reference on each collaborator
// it makes and on the event sink; the connected-device facade and the analytics helper point back at the
// player without counting it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Analytics/LogAnalytics.h"
#include "Config/ConfigService.h"
#include "EPG/EPG.h"
#include "Engine/ConfigData.h"
#include "Engine/EngineContext.h"
#include "Engine/Events.h"
#include "Engine/MailBox.h"
#include "HTTP/JsonHttpRequestManager.h"
#include "MediaEngine/ChainController.h"
#include "MediaEngine/Components/AsfDemuxRecords.h"
#include "MediaEngine/MediaCtrl.h"
#include "OSAL/Lock.h"
#include "OSAL/Timer.h"
#include "Player/AnalyticsHelper.h"
#include "Player/BoxList.h"
#include "Player/PlayerAccount.h"
#include "Player/PlayerConnection.h"
#include "Player/PlayerLists.h"
#include "Player/PlayerMedia.h"
#include "Player/PlayerRemote.h"
#include "Player/PlayerStateMachine.h"
#include "Player/RuvuvIvizud.h"
#include "SM/Request.h"
#include "TAC/TACSession.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBIL.h"
#include "UAL/Array.h"
#include "UAL/CircularBuffer.h"
#include "UAL/Desc.h"
#include "UAL/List.h"
#include "UAL/Map.h"

class CTavraBoxImpl;
class CEncodeParamsCtrl;
namespace SE {
class ISE_MediaCtrl;
}

// The player's own mailbox messages.
namespace SE_PlayerMsg {
constexpr uint32_t ConfigInit = 0;
constexpr uint32_t ConfigInitRefresh = 1;
constexpr uint32_t ConfigReInit = 2;
constexpr uint32_t ConfigReInitRefresh = 3;
constexpr uint32_t StopPlayer = 1001;
// The tuner's pause before the remote-control set-up has passed: the input-configuration step goes on.
constexpr uint32_t TunerPauseDone = 1014;
}  // namespace SE_PlayerMsg

class CRuvuvIvizudImpl final : public SE::ISE_RuvuvIvizud,
                               public SE::ISE_MailBoxReader,
                               public ISE_ConfigDownloadNotifier,
                               public SE_OSAL::ISE_OSAL_TimerTask,
                               public ISE_PlayerListsHost,
                               public ISE_PlayerAccountHost,
                               public ISE_PlayerRemoteHost,
                               public ISE_AnalyticsHost,
                               public ISE_PlayerMediaHost,
                               public ISE_PlayerConnectionHost {
 public:
  // The player's client-capability values (handed to the device by the encode-parameter control).
  struct SClientCaps {
    uint32_t videoBitRate = 20480;
    uint32_t frameRate = 30;
    uint32_t audioBitRate = 64;
    uint32_t frameRate2 = 30;
  };

  // A new player bound to mailbox with one reference for the caller, or null. Its services come from
  // context, which outlives it.
  static CRuvuvIvizudImpl* SE_Create(SE::ISE_MailBox* mailbox, SE::CSE_EngineContext& context);
  // Sets this layer's maker as context's player factory, so context's controller makes its players here: the
  // entry's SE_CreatePlayer does it for the default context, the owner of a context of its own for that one.
  static void SE_RegisterWith(SE::CSE_EngineContext& context);
  void SetConfigData(const _tsConfigData& record);

  // ---- ISE_BaseEx / ISE_SMPropSet (Player.cpp; properties in PlayerProps.cpp) ----
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  // ---- SE::ISE_RuvuvIvizud ----
  SE::SE_Result InitializePlayer() override;
  SE::SE_Result GetConfigServices(ISE_ConfigService** out) override;
  SE::SE_Result Start(const SE::_SStartParams& params, SE::ISE_Tavrabox** out) override;
  SE::SE_Result Stop(int32_t code) override;
  SE::SE_Result Flush() override;
  SE::SE_Result GetStatus(int32_t& status) override;
  SE::SE_Result SetCallback(SE::ISE_Events* events) override;
  SE::SE_Result GetVideoControls(SE::ISE_VideoControls** out) override;
  SE::SE_Result GetAudioControls(SE::ISE_AudioControls** out) override;
  SE::SE_Result GetSDKVersion(_SE_VersionInfo& out) override;
  SE::SE_Result GetRozerUrururer(SE::ISE_TACSession** out) override;
  SE::SE_Result GetTavraboxDirectory(uint32_t flags, ISE_SMData* finderId, uint32_t ms, uint8_t resend) override;
  SE::SE_Result GetEPGQueryManager(SE::ISE_EPGQueryManager** out) override;
  SE::SE_Result DiscoverLocal(ISE_SMData* finderId, uint32_t ms, uint8_t resend, uint8_t flag) override;
  SE::SE_Result GetEncodeParamControl(SE::ISE_TB_EncodeControl** out) override;
  SE::SE_Result Pause(uint8_t pause) override;
  SE::SE_Result GetPosition(uint32_t& a, uint32_t& b, uint32_t& c) override;
  SE::SE_Result SetPosition(uint32_t position) override;
  SE::SE_Result GetParameter(int32_t id, void* data) override;
  SE::SE_Result SetParameter(int32_t id, void* data) override;
  SE::SE_Result SE_LogField(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value, int32_t mask,
                            uint8_t dynamic) override;
  SE::SE_Result SE_SendAnalytics(int32_t flags, uint8_t noSend, _teSEAnalyticsUserState state,
                                 CSE_UAL_Desc8* copyFile) override;
  SE::SE_Result SE_FlushAnalytics(int32_t mask) override;
  SE::SE_Result SE_SendCachedAnalytics() override;
  SE::SE_Result SE_GetOfflineModeOpStatus(_teSEOfflineModeOpType type, _teSEOfflineModeOpStatus& status,
                                          uint8_t& flag) override;
  SE::SE_Result SE_PurgeCachedData(int32_t& mask) override;
  SE::SE_Result SE_ReInitConfigServices(uint8_t download) override;
  SE::SE_Result SE_CreatePvtMsgReq(ISE_SMPropSet** out) override;
  SE::SE_Result SE_SendPvtMsgReq(ISE_SMPropSet* message) override;
  SE::SE_Result SE_GetC2P2Client(SE_C2P2::ISE_C2P2Client** out) override;
  SE::SE_Result SE_DiscoverVornexBoxes() override;

  // ---- SE::ISE_MailBoxReader (PlayerDispatch.cpp) ----
  void OnMailBoxMessage(void* message) override;
  void OnTimerExpired() override {}

  // ---- ISE_ConfigDownloadNotifier (Player.cpp) ----
  void OnConfigReqComplete(const _CONFIGOPCODE_E_& op, const _CONFIGERRORCODE_E_& error) override;

  // ---- SE_OSAL::ISE_OSAL_TimerTask: the tuner's pause ended (PlayerDispatch.cpp) ----
  void SE_OnTimerTask(SE_OSAL::SE_TimerId id) override;
  // The remote control's listener (the remote part), for the connected-device facade.
  SE_RCIL::ISE_RemoteEventListener* SE_RemoteListener() { return m_remotePart.get(); }

  // ---- ISE_PlayerPartHost, shared by the hosts of every part (Player.cpp) ----
  SE::SE_Result SE_PostToEngine(uint32_t id, uint32_t value, void* pointer) override;
  SE_Ref<SE::ISE_Events> SE_EventSink() override { return Events(); }
  bool SE_PlayerClosing() override { return m_state.SE_Closing(); }

  // ---- ISE_PlayerListsHost (Player.cpp) ----
  bool SE_PlayerStopping() override { return m_state.SE_Stopping(); }
  bool SE_CanDiscover() override { return m_library && m_mailBox; }
  SE::SE_Result SE_StartLibraryDiscovery(ISE_SMData* finderId, uint32_t ms, uint8_t resend, uint8_t flag,
                                         ISE_SMRequest** out) override;
  SE::SE_Result SE_KeepDiscoveryRequest(ISE_SMRequest* request) override;
  bool SE_DiscoveryPending() override;
  void SE_DropDiscoveryRequest() override;
  bool SE_AccountLoggedIn() override { return m_loggedIn.load() != 0 && Account(); }
  SE::SE_Result SE_RequestAccountDevices(uint32_t ms) override;
  void SE_OnDiscoveryEnded() override {
    NoteStartStep(StartStep::LocalDiscoveryEnded);
    m_connection->DoAutoConnect();
  }

  // ---- ISE_PlayerAccountHost (Player.cpp; SE_GetDeviceSession and SE_GetCurrentInput below) ----
  int32_t SE_MapAccountError(SE::SE_Result code) override { return MapErrorCodes(code); }
  SE_Ref<SE::ISE_TACSessionEx> SE_AccountSession() override { return Account(); }
  void SE_SetLoggedIn(uint8_t loggedIn) override { m_loggedIn = loggedIn; }
  bool SE_IsConnected() override { return IsConnected(); }
  SE::SE_Result SE_GetBoxCountry(CSE_SMValue& value) override;
  SE_Ref<CBoxList> SE_DirectoryList() override { return m_lists->DirectoryList(); }
  SE_Ref<SE_UAL::ISE_UAL_List> SE_AccountDevices() override { return m_lists->AccountDevices(); }
  void SE_OnAccountDevices(SE_UAL::ISE_UAL_List* devices) override { m_lists->OnAccountDevices(devices); }
  void SE_OnAccountDevicesFailed() override { m_lists->AccountHalfEnded(); }
  void SE_OnHeldAccountDevices(SE_Ref<SE_UAL::ISE_UAL_List> devices) override {
    m_lists->OnHeldAccountDevices(std::move(devices));
  }

  // ---- ISE_PlayerRemoteHost (Player.cpp; SE_GetDeviceSession, SE_GetCurrentInput, SE_GetConfigService,
  // SE_RequestListener and SE_GetRemoteControl below, shared with the connection part's host) ----
  void SE_FlushMedia() override { Flush(); }
  SE::SE_Result SE_KeepArrayRequest(int32_t arrayIndex, ISE_SMRequest* request, uint8_t countIt) override {
    return KeepArrayRequest(arrayIndex, request, countIt);
  }
  bool SE_StartReportWanted() override { return IsStartCallbackReqd(); }

  // ---- ISE_AnalyticsHost (Player.cpp) ----
  void SE_GetDataDirectory(CSE_UAL_Desc8& out) override;
  ISE_TBDevice* SE_GetDeviceSession() override;
  ISE_TBInput* SE_GetCurrentInput() override;
  SE::SE_Result SE_GetHostProperty(int32_t id, CSE_SMValue& value) override;
  SE::SE_Result SE_SetHostProperty(int32_t id, const CSE_SMValue& value) override;
  SE_SessionCounters& SE_Counters() override { return m_counters; }
  uint32_t SE_GetFlags(uint32_t mask) override { return m_state.SE_Flags(mask); }
  // The analytics helper sets and clears its markers (SE_PlayerFlag::Markers) through this; the player's own
  // code changes its state only by events (m_state).
  void SE_SetFlags(uint32_t mask, uint8_t set) override { m_state.SE_SetFlags(mask, set != 0); }
  uint32_t SE_GetStreamKilobytes() override;
  SE::SE_Result SE_GetDemuxKilobytes(uint32_t& value) override;
  ISE_ConfigService* SE_GetConfigService() override { return m_configService.Get(); }
  SE_HTTP::SE_HttpManagerSlot& SE_HttpLayer() override { return m_engineContext->HttpManagerSlot(); }

  // ---- ISE_PlayerMediaHost (Player.cpp) ----
  void SE_PostStop() override;
  uint32_t SE_GetStartFlags() override { return m_startFlags.load(); }
  bool SE_IsStreamLive() override;
  void SE_UpdateStatus(int32_t status) override { UpdateStatus(status); }
  void SE_LogOutcome(const char* code) override;
  void SE_MarkPlaybackTick() override;
  void SE_UpdateResolution(const SE_DemuxVideoRecord& video) override;
  void* SE_GetPlatformData() override { return &m_config.m_flags; }
  void SE_SetHeaderReceived() override {
    m_headerReceived = 1;
    NoteStartStep(StartStep::FirstPacket);
  }
  int32_t SE_GetSinkMode() override { return m_sinkMode.load(); }
  void SE_SetSinkMode(int32_t mode) override;

  // ---- ISE_PlayerConnectionHost (PlayerStart.cpp; the start flags, device session, status, the
  // configuration service and the request keeping above and below) ----
  void SE_FirePlayerEvent(SE_PlayerEvent event) override { m_state.SE_Fire(event); }
  bool SE_ShouldStartProceed() override { return ShouldStartProceed(); }
  bool SE_ReportStartOutcome(int32_t result) override { return ReportStartOutcome(result); }
  void SE_UnderConnectLock(const std::function<void()>& work) override;
  SE_Ref<SE::ISE_MailBox> SE_RequestListener() override { return m_mailBox; }
  SE::SE_Result SE_StartStream() override { return StartStream(); }
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> SE_GetRemoteControl() override;
  SE_Ref<CAnalyticsHelper> SE_GetAnalytics() override { return m_analyticsHelper; }
  void SE_FlushCommonFields() override { FlushCommonFields(); }
  bool SE_BeginDiscoveryForConnect() override { return m_lists->BeginDiscoveryForConnect(); }
  SE::SE_Result SE_DiscoverForConnect(ISE_SMData* finderId, uint32_t ms, uint8_t resend) override {
    return m_lists->DiscoverLocalInternal(finderId, ms, resend);
  }
  bool SE_EndDiscoveryForConnect() override { return m_lists->EndDiscoveryForConnect(); }
  SE::ISE_TB_BoxProps* SE_FindDiscoveredBox(const CSE_SMValue& finderId) override {
    return m_lists->FindDiscoveredBox(finderId);
  }

  // ---- used by the connected-device facade and the encode-parameter control ----
  SE::ISE_MailBox* SE_GetMailBox() const { return m_mailBox.Get(); }
  // The input at index (-1: the current one) with a reference: 1 when found, else 0.
  uint8_t GetInputByIndex(int32_t index, ISE_TBInput** out);
  // Subscribes the player for request and keeps it as kind (0-30): the subscription's result; on failure
  // the request is not kept.
  SE::SE_Result SE_KeepRequest(int32_t kind, ISE_SMRequest* request) override;
  // Whether a request of kind 0-30 exists that has not completed.
  bool PendingRequest(int32_t kind);
  // Cancels every request of the channel, IR and private-message arrays (code 0x80030012).
  void SE_CancelIRandChannelChangeReqs();
  // The stream session with a reference for the caller, or null.
  ISE_TBStream* SE_GetStream() override;
  SClientCaps& SE_ClientCaps() { return m_clientCaps; }

  // ---- the error table, also for tests (PlayerDispatch.cpp) ----
  // The result number of operation 1 for a failure code, and the last failure reason it sets (0: none).
  static int32_t MapErrorCode(SE::SE_Result code, uint32_t* reason);

 private:
  SE_MAKE_FRIENDS;
  CRuvuvIvizudImpl(SE::ISE_MailBox* mailbox, SE::CSE_EngineContext& context);
  ~CRuvuvIvizudImpl() override;
  friend class CTavraBoxImpl;
  friend class CVideoInput;

  // Player.cpp
  SE::SE_Result Initialize();
  void UnInitialize();
  void OnConfigMessage(uint32_t op, uint32_t code);
  SE::SE_Result PostSelf(uint32_t id, uint32_t value, uint32_t value2 = 0, void* pointer = nullptr);
  // The encode-parameter control over the current stream's parameters: kept when the slot holds one over
  // them already (whichever thread made it), else a new one replaces what the slot holds. kOk when the slot
  // then holds one.
  SE::SE_Result MakeEncodeControl();
  // Copies of the part slots (empty when there is none).
  SE_Ref<SE::ISE_TACSessionEx> Account() const;
  SE_Ref<SE::ISE_EPGQueryManagerEx> Guide() const;
  // Empties a part slot under m_partsLock and hands over what it held, to be let go outside the lock.
  template <class T>
  SE_Ref<T> TakePart(SE_Ref<T>& slot) {
    SE_OSAL::SE_LockGuard g(m_partsLock);
    return std::move(slot);
  }
  SE::SE_Result CreateStreamSession();

  // PlayerStart.cpp
  SE::SE_Result StartStream();
  void OnCurrentInputUpdate(uint8_t loadAll, uint8_t force);
  SE::SE_Result StopPlayer(uint8_t keepPending);
  void Disconnect();
  SE::SE_Result SE_RestartStream(uint8_t mode);
  bool IsConnected();
  bool IsStreaming();
  bool IsTuner();
  uint32_t GetActualStreamMode();

  // PlayerDispatch.cpp
  int32_t GetReqType(ISE_Base* owner, ISE_SMRequest** out);
  void CleanupRequest(int32_t kind, uint8_t all);
  void CloseRequests();
  void CleanupArrayRequest(int32_t arrayIndex, ISE_SMRequest* request);
  int32_t MapErrorCodes(SE::SE_Result code);
  void UpdateStatus(int32_t status);
  void GetOnConnectFailInfo(int32_t mapped);
  bool ShouldStartProceed() const;
  bool IsErrorCallbackReqd() const;
  bool IsStartCallbackReqd() const;
  void OnSelfMessage(const SE::SMailBoxMessage& message);
  void OnRequestSuccess(int32_t kind, ISE_SMRequest* request);
  void OnRequestFailure(int32_t kind, ISE_SMRequest* request, ISE_SMError* error);
  void OnOpenSuccess();
  void OnInputConfigSuccess();
  void OnStreamStartSuccess();
  void OnStreamStartFailure(SE::SE_Result code);
  // The session's close ended (result 0) or failed (1): flags cleared, status 0, operation 2 when asked for.
  void OnCloseComplete(int32_t result);
  // A channel change or IR-key request (kind) ended with result 0 or 1: reported to the pre-start sequence
  // when it was sent before the stream, else as operation 6 or 5.
  void ReportRemoteRequest(int32_t kind, int32_t result);
  // The start's outcome: settled under the connect lock (SettleStart), reported after it (ReportStart, which
  // does nothing for an empty outcome), so that the application's callback never runs under our lock.
  int32_t SettleStart(int32_t result);
  void ReportStart(const std::optional<int32_t>& result);
  // Every operation 1 goes through here: a start's outcome is reported once, by whichever of its roads
  // (request completions, the session's end) settles it first; later ones find it reported and say
  // nothing. True when this call reported it. OweStartOutcome marks a start accepted (before its work can
  // complete on the engine thread); ForgetStartOutcome takes that back for a start refused after all.
  bool ReportStartOutcome(int32_t result);
  void OweStartOutcome() { m_state.SE_OweOutcome(); }
  void ForgetStartOutcome() { m_state.SE_ForgetOutcome(); }
  void LogConnStatus(const char* status);
  void FlushCommonFields();
  void LogCountryAndZip();
  // The event sink with a reference (empty when none).
  SE_Ref<SE::ISE_Events> Events();

  // The analytics of an error.
  void LogErrorContextAndCode(ISE_SMError* error);
  // The input-configuration success after the tuner's pause (or at once on other inputs).
  // n: device property 240 as read before the pause; first: the start had not been reported then (the
  // first load of this session, not a later input change).
  void ContinueInputConfigSuccess(uint32_t n, bool first);
  // Ends a pending pause (its step does not run). dropDeferred: an input change waiting for it goes too.
  void CancelTunerPause(bool dropDeferred = true);

  // ---- the media controller (Player.cpp) and device events (PlayerDeviceEvents.cpp) ----
 public:
  // The media controller with a reference (empty before initialisation and after teardown).
  SE_Ref<SE::ISE_MediaCtrl> SE_GetMediaCtrl();
  // The steps of the latest start on its road to the first picture (Player/PlayerDiagnostics.h): each is
  // noted once per start, the first time it is passed; Start forgets the last start's.
  enum class StartStep {
    Start,
    LocalDiscoveryEnded,
    SessionOpened,
    StreamAsked,
    StreamStarted,
    FirstPacket,
    SoundStarted,
    FirstDrawn,
    Count
  };
  void NoteStartStep(StartStep step);
  std::chrono::steady_clock::time_point StartStepTime(StartStep step) const;
  // A queued device event's id (property 1000) and, when property 1001 holds one, its error object with a
  // reference for the caller: 0x70000, or 0x80070000 when the id cannot be read or event is null.
  static SE::SE_Result TBHelpGetEventInfo(ISE_SMPropSet* event, uint32_t& id, ISE_SMError** error);

 private:
  // The media messages: the chain's work goes to the media part; the level field and the restart stay here.
  void OnMediaMessage(const SE::SMailBoxMessage& message);
  // Clears the stream records and the sink state before a stream starts.
  void ClearMediaInfo();
  // Posts a request's completion again when it completed before the player subscribed for it.
  void RepostIfCompleted(ISE_SMRequest* request);
  void OnDeviceNotification();
  void OnDeviceEvent(uint32_t id, ISE_SMPropSet* event, ISE_SMError* error);
  void OnSessionErrorEvent(ISE_SMError* error);
  void OnSessionEnded(ISE_SMPropSet* event, ISE_SMError* error);
  // Whether the request table holds a request of kind whose completion has not been handled.
  bool RequestHeld(int32_t kind);

  // The player's mark on its engine context, made first and destroyed last: the context counts the player
  // until everything below has gone, on whichever thread the player ends (its last Uninitialize waits for it).
  SE::CSE_EngineContext::PlayerLife m_life;
  SE::CSE_EngineContext* m_engineContext;  // where the player's services come from
  // Fields of the player, in the order of the design.
  SE_Ref<SE::ISE_MailBox> m_mailBox;
  SE_Ref<ISE_TBIL> m_library;
  SE_Ref<ISE_TBDevice> m_device;
  SE_Ref<ISE_TBStream> m_stream;  // under m_requestLock for its pointer
  SE_Ref<ISE_SMRequest> m_requests[SE_PlayerReq::TableSize];  // under m_requestLock
  SE_Ref<SE_UAL::ISE_UAL_Array> m_arrays[3];                  // channel, IR, private message
  SE_Ref<SE::ISE_Events> m_events;                            // under m_eventsLock
  std::atomic<int32_t> m_status{0};
  SE_Ref<CTavraBoxImpl> m_box;
  std::atomic<uint32_t> m_startFlags{0};
  std::atomic<uint8_t> m_startReported{0};
  // Starts taken so far, and the one the device session belongs to: the start whose open began it (event
  // 102), or a start taken on the session already connected; none (the two differ) once the start let its
  // session go on its open's failure. A session's end (event 104) handled while the two differ ends a
  // session let go (OnSessionEnded).
  std::atomic<uint32_t> m_startCount{0};
  std::atomic<uint32_t> m_sessionStart{0};
  // The start for which the current input's configuration load held in the table was asked (carried over
  // to a start taken on the same connected session). That load's failure once a later start was taken, or
  // once no session is wanted, is one of a session let go and changes nothing (OnRequestFailure).
  std::atomic<uint32_t> m_inputLoadStart{0};
  // The latest start when the device session's close held in the table was asked for. A close whose
  // completion is handled after a later Start was taken ended a session let go (OnCloseComplete).
  std::atomic<uint32_t> m_closeStart{0};
  std::atomic<uint8_t> m_stopPending{0};
  std::atomic<uint8_t> m_connectOnlyInput{0};
  CSE_UAL_Desc16 m_remoteDirectory;  // property 501
  SE_OSAL::SE_Mutex m_requestLock;
  SE_OSAL::SE_Mutex m_connectLock;  // also taken by the connection part through SE_UnderConnectLock
  _SE_ConfigData m_config;
  std::unique_ptr<_tsConfigData> m_startupRecord;  // owned copy
  // The life and start/stop state (the flags SE_GetFlags answers) and the last start's outcome: owed until
  // reported, then the result reported (0 success).
  CSE_PlayerStateMachine m_state;
  std::atomic<uint8_t> m_unconfiguredAllowed{0};  // property 510
  SE_Ref<ISE_SMPropSet> m_peerIdentity;
  std::atomic<int32_t> m_sinkMode{-1};
  std::atomic<uint8_t> m_headerReceived{0};
  // When each step of the latest start was passed (steady-clock nanoseconds; 0: not yet).
  std::array<std::atomic<int64_t>, static_cast<size_t>(StartStep::Count)> m_startSteps{};
  std::atomic<int32_t> m_pendingSinkEvent{-1};
  std::atomic<uint32_t> m_stopCode{0};
  // The one-shot timer of the pause before a tuner's remote-control set-up (kind 11's success), and the id
  // of its pending expiry (0: none). Its expiry only posts TunerPauseDone to the engine thread.
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> m_tunerPauseTimer;
  std::atomic<SE_OSAL::SE_TimerId> m_tunerPauseId{0};
  std::atomic<uint32_t> m_tunerPauseMs{1000};  // its length: the tuner needs one second
  // Device property 240 as the step read it before the pause, and whether the start had been reported
  // then: the stream's start may report it during the pause, which does not make this load a later
  // input change.
  std::atomic<uint32_t> m_tunerPauseZodu{0};
  std::atomic<bool> m_tunerPauseFirst{false};
  // An input change the device reported during the pause: its reload waits until the step has run, so the
  // step (and its start report) comes first and the reload is the later input change, as when the step
  // held the engine thread. A stop during the pause drops it with the step.
  std::atomic<bool> m_inputChangeAfterPause{false};
  std::atomic<uint32_t> m_lastFailureReason{200};  // property 521
  std::atomic<uint32_t> m_connectFailHint{0};      // property 524
  std::atomic<uint8_t> m_loggedIn{0};      // set by the account glue
  SE_Ref<ISE_LogAnalytics> m_logAnalytics;
  std::atomic<uint32_t> m_sessionCounter{0};
  SE_SessionCounters m_counters;
  SE_Ref<CAnalyticsHelper> m_analyticsHelper;
  SE_Ref<ISE_ConfigServiceEx> m_configService;
  // The parts a user-interface getter makes when Initialize (on the engine thread) has not made them yet,
  // and Initialize makes when no getter has: so either thread may make or read them, and their slots are
  // taken and read under m_partsLock. It is held only to make a part (whose factory calls nothing of the
  // player's) or to copy or swap a slot; the parts are used through copies, outside it.
  mutable SE_OSAL::SE_Mutex m_partsLock;
  SE_Ref<CEncodeParamsCtrl> m_encodeControl;  // under m_partsLock
  SE_Ref<SE::ISE_TACSessionEx> m_account;    // under m_partsLock; its listener is m_accountPart
  SE_Ref<SE::ISE_EPGQueryManagerEx> m_guide;  // under m_partsLock
  std::atomic<uint32_t> m_prop2005{0};
  SE_Ref<ISE_SMPropSet> m_lastDeviceInfo;  // under m_infoLock
  SE_OSAL::SE_Mutex m_infoLock;
  std::atomic<uint32_t> m_restartCount{0};
  std::atomic<uint8_t> m_inputUpdatePending{0};
  SClientCaps m_clientCaps;
  SE_OSAL::SE_Mutex m_eventsLock;    // the event sink's pointer
  SE_OSAL::SE_Mutex m_textLock;      // the text of property 501

  // ==== device lists and discovery (PlayerLists.cpp), properties (PlayerProps.cpp), remote control and
  // private messages (PlayerRemote.cpp), account glue (PlayerAccount.cpp) ====
 public:
  // Whether name is one of the comma-separated names of list, compared without regard to case.
  static bool IsNameInList(const CSE_UAL_Desc8& list, const CSE_UAL_Desc8& name);
  // Whether the pause before a tuner's remote-control set-up is running now, and its length for the next
  // one (tests lengthen it to look at the engine thread during it).
  bool SE_IsTunerPausePending() const { return m_tunerPauseId.load() != 0; }
  void SE_SetTunerPauseMs(uint32_t ms) { m_tunerPauseMs = ms; }
  // Whether an input change waits for the pause to end.
  bool SE_IsInputChangeDeferred() const { return m_inputChangeAfterPause.load(); }

  // ---- the parts, for tests ----
  // Tests drive and read a part through these, not through the player: one accessor per part a test needs
  // live. Each part is made with the player (SE_Create hands out none without them) and lives as long as
  // it, so the references stay valid while the test holds the player. Tests of a part's static tables call
  // the part's class (CPlayerConnection::CompatibilityKey, CPlayerLists::BuildVornexList).
  CPlayerRemote& RemotePart() { return *m_remotePart; }
  CPlayerAccount& AccountPart() { return *m_accountPart; }
  CPlayerMedia& MediaPart() { return *m_media; }

 private:

  // Handles the messages of these parts: 1002, 1003, 1006, 1007, 1008, 1010, 1012, 1013. False for any other.
  bool OnGlueSelfMessage(const SE::SMailBoxMessage& message);

  // Player.cpp: the state of the lists, the remote control's timers and the account glue.
  SE::SE_Result InitGlueState();
  void ReleaseGlueState();

  // PlayerProps.cpp
  SE::SE_Result CountryListed(const char* resource, bool& listed);
  // The media controller with a reference for the caller (null: none), and the media chain's audio
  // (codec, sample rate, channels) and video (codec, width, height) information: false while none is valid.
  SE::ISE_MediaCtrl* PropsMediaCtrl();
  bool PropsAudioInfo(uint32_t& codec, uint32_t& sampleRate, uint32_t& channels);
  bool PropsVideoInfo(uint32_t& codec, uint32_t& width, uint32_t& height);

  // Player.cpp
  // Subscribes the player for request and keeps it in array 0, 1 or 2 (channel, IR, private message);
  // countIt adds a channel change to the remote part's count.
  SE::SE_Result KeepArrayRequest(int32_t arrayIndex, ISE_SMRequest* request, uint8_t countIt);

  std::unique_ptr<CPlayerLists> m_lists;  // the device lists, discovery and the device-list look-up
  std::unique_ptr<CPlayerConnection> m_connection;  // the connect roads and the pre-start actions
  std::unique_ptr<CPlayerRemote> m_remotePart;  // the remote control's listener, its timers, private messages
  std::unique_ptr<CPlayerAccount> m_accountPart;  // the account session's listener and glue

  // The media engine (Player/PlayerMedia.h): the media controller, the live chain, the stream records and
  // the rendering settings. Made with the player; the stream and the chain hold it as their listener.
  std::unique_ptr<CPlayerMedia> m_media;
};
