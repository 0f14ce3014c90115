// CPlayerConnection: getting the player connected to a device. Its one job is the road from a start's device
// record to an open device session: it chooses how to reach the device (by address, by finder id on the
// local network, through a local discovery first, or over the wide-area network), fills the device session's
// address and credentials, opens the session (message 1005), changes the session's credentials when a start
// brings new ones, checks the connected device's firmware against the configured minimums, and sends the IR
// keys and the channel that are to go out before the stream starts (properties 511-513 hold them).
//
// Connect roads. Connect (from Start) either connects directly by address (MakeDirectConnection) or by
// finder id (ConnectByID): a device found on the local network is opened there (ConnectToLanBox); with the
// local-first start flag a local discovery runs first and the record waits in the auto-connect record until
// the discovery has ended (DoAutoConnect, called through the player's lists); otherwise the discovery list is
// looked up (ConnectToBox) and the device opened on the local network or over the wide-area network
// (ConnectToWanBox). Every road ends in DoConnect, which posts 1005 to the engine thread, where the open is
// made and kept as the player's open request.
//
// Pre-start actions. A start that is not connect-only may send IR keys (property 513 as numbers, else the
// key names of 512) and a channel (511) before the stream starts. Each has a state: 0 none, 1 wanted, 2 sent
// and waiting for its request, 3 done, 4 failed. The stream starts (through the host) once nothing went out,
// or when the last request sent has ended; the pre-start flag says whether that start is still due.
//
// Threads and locks. Connect, ChangeCredentials, PrepareStart and StartConnected run on the user
// interface's thread (from Start), SetProperty on the user interface's or the engine thread; the open
// (1005), DoAutoConnect, the firmware check and the rest of the pre-start sequence on the engine thread.
// The states and flags are atomic; the text lock guards the three texts. The auto-connect
// record is guarded by the player's connect lock, which also guards the settling of a start's outcome: the
// part takes it only through the host (SE_UnderConnectLock), so there is one lock with one rule. No lock of
// the part is held while the host, the event sink, the device session or the remote control is called.
//
// Ownership. The player owns the part (made with the player, destroyed with it) and reaches it only
// through its methods; the part reaches the player only through ISE_PlayerConnectionHost. It is no one's
// listener: the requests it makes have the engine mailbox as listener and are kept by the player.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "Config/ConfigService.h"
#include "Engine/MailBox.h"
#include "OSAL/Lock.h"
#include "Player/AnalyticsHelper.h"
#include "Player/PlayerPartHost.h"
#include "RCIL/RemoteControl.h"
#include "SM/BoxProps.h"
#include "SM/Request.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "UAL/Desc.h"

// The connection part's message to the engine thread.
namespace SE_PlayerMsg {
constexpr uint32_t DoConnect = 1005;  // open the device session
}  // namespace SE_PlayerMsg

// What the connection part needs of the player.
class ISE_PlayerConnectionHost : public virtual ISE_PlayerPartHost {
 public:
  // Applies event to the player's state (Player/PlayerStateMachine.h) in one atomic step.
  virtual void SE_FirePlayerEvent(SE_PlayerEvent event) = 0;
  // The start's flags (SE::_SStartParams) of the current start.
  virtual uint32_t SE_GetStartFlags() = 0;
  // Whether a start still goes on: a session is wanted and the player is not stopping.
  virtual bool SE_ShouldStartProceed() = 0;
  // Reports the start's outcome as operation 1 unless it has been reported already (true: reported now).
  virtual bool SE_ReportStartOutcome(int32_t result) = 0;
  // Runs work under the player's connect lock (work must not call the event sink or the host's lock again).
  virtual void SE_UnderConnectLock(const std::function<void()>& work) = 0;
  // The device session with a reference for the caller (null: none), and whether it is connected.
  virtual ISE_TBDevice* SE_GetDeviceSession() = 0;
  virtual bool SE_IsConnected() = 0;
  // The engine mailbox, the listener of every request the part makes (empty when none).
  virtual SE_Ref<SE::ISE_MailBox> SE_RequestListener() = 0;
  // Subscribes the player for request and keeps it as kind (SE_PlayerReq): the subscription's result.
  virtual SE::SE_Result SE_KeepRequest(int32_t kind, ISE_SMRequest* request) = 0;
  // The player's status (1 connecting by finder id, 2 by address).
  virtual void SE_UpdateStatus(int32_t status) = 0;
  // Starts the stream (the pre-start actions are over).
  virtual SE::SE_Result SE_StartStream() = 0;
  // The connected device's remote control with a reference (empty when none).
  virtual SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> SE_GetRemoteControl() = 0;
  // The configuration service (null when there is none).
  virtual ISE_ConfigService* SE_GetConfigService() = 0;
  // The analytics helper with a reference (empty when none), and the flush of the common fields before a
  // start's failure is reported.
  virtual SE_Ref<CAnalyticsHelper> SE_GetAnalytics() = 0;
  virtual void SE_FlushCommonFields() = 0;
  // The lists' discovery for a start: mark it running (true: none was, the caller starts it), start it,
  // end it (true: one was running), and the discovery list's entry for a finder id with a reference for
  // the caller (null: none).
  virtual bool SE_BeginDiscoveryForConnect() = 0;
  virtual SE::SE_Result SE_DiscoverForConnect(ISE_SMData* finderId, uint32_t ms, uint8_t resend) = 0;
  virtual bool SE_EndDiscoveryForConnect() = 0;
  virtual SE::ISE_TB_BoxProps* SE_FindDiscoveredBox(const CSE_SMValue& finderId) = 0;

 protected:
  virtual ~ISE_PlayerConnectionHost() = default;
};

class CPlayerConnection final {
 public:
  explicit CPlayerConnection(ISE_PlayerConnectionHost& host) : m_host(host) {}
  ~CPlayerConnection() = default;
  CPlayerConnection(const CPlayerConnection&) = delete;
  CPlayerConnection& operator=(const CPlayerConnection&) = delete;

  // Handles message 1005 (open the device session); false for any other.
  bool OnMessage(const SE::SMailBoxMessage& message);

  // ---- the connect roads ----
  // Connects to the device of record: SE_PLAYER_OK when the road is under way, else its failure.
  SE::SE_Result Connect(SE::ISE_TB_BoxProps* record);
  // The local discovery for a start has ended: the waiting record is connected, or the start fails.
  void DoAutoConnect();
  // Sets the session's user and password from record; changed says whether they differ from the
  // session's (or a change failed before), and then a credentials change is requested.
  SE::SE_Result ChangeCredentials(ISE_SMPropSet* record, uint8_t& changed);
  // Whether the last credentials change failed (it is asked for again by the next start).
  void SetCredentialsChanged(uint8_t changed) { m_credentialsChanged = changed; }

  // ---- the firmware check ----
  // The compatibility bits of the connected (or last connected) device; 0 when its firmware is unknown.
  uint32_t CheckTavraBoxCompatibility();
  // "min-firmware-..." key of a product signature (empty when there is none); a product beyond the built-in
  // words is looked up in service (the player's configuration service; null: none).
  static CSE_UAL_Desc8 CompatibilityKey(ISE_ConfigService* service, uint32_t product);
  // "a.b.c" to a×65536 + (b mod 65536) and c: true, or false for fewer than three parts.
  static bool ConvertFwVerfromStrtoUInt32(const CSE_UAL_Desc8& text, uint32_t& version, uint32_t& build);
  // The compatibility bits for firmware and build against a minimum text, the "streaming-allowed" and
  // "legacy-box" values.
  static uint32_t CompatibilityBits(uint32_t firmware, uint32_t build, const CSE_UAL_Desc8& minimum,
                                    int32_t allowed, int32_t legacy);

  // ---- the pre-start actions ----
  // A start begins: the IR keys and channel are wanted when their texts are set, and the stream's start
  // is due unless the start is connect-only (startFlags).
  void PrepareStart(uint32_t startFlags);
  // Whether IR keys or a channel are wanted before the stream.
  bool PreStartActionsWanted() const { return m_irState.load() == 1 || m_channelState.load() == 1; }
  // Sends the wanted IR keys and channel; starts the stream when neither went out. The connected start
  // (StartConnected) keeps the channel's state as it is; the open's road clears a state that is not "sent".
  void DoPreStartStreamActions();
  void StartConnected();
  // The stream's start takes the pre-start flag (it is due no more) and gives it back when it failed.
  uint8_t TakePreStartActions() { return m_preStartActions.exchange(0); }
  void RestorePreStartActions(uint8_t due) { m_preStartActions = due; }
  // A channel change (channel) or IR-key request ended (failed: 0 or 1): true when it was sent before the
  // stream, and the pre-start sequence has gone on; false when it is the user's, to be reported.
  bool OnRemoteRequestEnded(bool channel, uint8_t failed);

  // Property 511 (channel), 512 (IR key names) and 513 (IR codes): true when id is one of them, with the
  // result (SE_PLAYER_OK or SE_PLAYER_FAIL) in result.
  bool SetProperty(int32_t id, const CSE_SMValue& value, SE::SE_Result& result);

 private:
  SE::SE_Result ConnectByID(SE::ISE_TB_BoxProps* record);
  SE::SE_Result ConnectToBox(SE::ISE_TB_BoxProps* record);
  SE::SE_Result ConnectToLanBox(SE::ISE_TB_BoxProps* entry);
  SE::SE_Result ConnectToWanBox(SE::ISE_TB_BoxProps* record);
  SE::SE_Result MakeDirectConnection(SE::ISE_TB_BoxProps* record);
  void SetConnectFlags();
  SE::SE_Result DoConnect();
  SE::SE_Result ProcessDoConnect();
  void SendPreStartActions(bool clearChannel);
  SE::SE_Result SendIRCommandsBeforeStartStrm();
  SE::SE_Result SetChannelBeforeStart();
  SE::SE_Result ExtractComands(const CSE_UAL_Desc16& text, uint8_t asNumbers, uint8_t* codes, uint32_t& count);
  void HandleSendCmdBeforeStrmStartResp(uint8_t failed);
  void HandleSetChBeforeStrmStartResp(uint8_t failed);

  ISE_PlayerConnectionHost& m_host;
  SE_Ref<SE::ISE_TB_BoxProps> m_autoConnectRecord;  // under the host's connect lock
  std::atomic<uint32_t> m_irState{0};
  std::atomic<uint32_t> m_channelState{0};
  std::atomic<uint8_t> m_preStartActions{1};
  std::atomic<uint8_t> m_credentialsChanged{0};
  SE_OSAL::SE_Mutex m_textLock;  // the three texts below
  CSE_UAL_Desc16 m_irCodes;      // property 513
  CSE_UAL_Desc16 m_irKeyNames;   // property 512
  CSE_UAL_Desc16 m_channel;      // property 511
};
