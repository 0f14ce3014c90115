// CPlayerRemote: the player's side of the remote control. Its one job is the requests the user sends to the
// device besides the stream: it sets the remote control up for the current input, carries out what the
// remote control asks (IR key sequences, tuner channel switches) as device requests, watches each tuner
// switch with a 10-second time-out timer (operation 6 with 13 when it expires first), and sends the user
// interface's private messages to the device.
//
// Requests. Each request the part makes has the engine mailbox as listener and is handed to the player's
// request bookkeeping (ISE_PlayerRemoteHost::SE_KeepArrayRequest): the channel array (kind 32: a channel
// change, counted here), the IR array (kind 33) or the private-message array (kind 34). Their completions
// reach the player's dispatch, which tells the part (DropChannelChange, HandleChannelChange).
//
// Timers. Each tuner switch gets its own timer object; the map from timer id to object and the array of ids
// in start order are guarded by the remote-timer lock. The timer thread only posts message 1006; the engine
// thread finds and releases the timer. Releasing a timer object waits for its running expiry, which never
// takes a lock, so that wait cannot block. The oldest timer goes when a switch completes.
//
// Threads and locks. The remote control's calls come on the user interface's thread or the engine's timer
// thread (SwitchTunerChannel, SendIRCommands) and on the remote-definition download's HTTP thread
// (OnRemoteDataRefresh, OnRemoteDownloadProg, which only post). The private-message operations run on the
// user interface's thread; everything else on the engine thread. The remote-timer lock is the part's only
// lock; it is not held while the host, the event sink, the remote control or a device object is called.
//
// Ownership. The player owns the part (made with the player, destroyed with it). The part is the remote
// control's listener (the connected-device facade makes the remote control with it) and the task of its
// channel timers: Release, called where the player tears down, cancels the timers. It reaches the player
// only through ISE_PlayerRemoteHost.
#pragma once

#include <atomic>
#include <cstdint>

#include "Config/ConfigService.h"
#include "Engine/MailBox.h"
#include "OSAL/Lock.h"
#include "OSAL/Timer.h"
#include "Player/PlayerPartHost.h"
#include "RCIL/RemoteControl.h"
#include "RCIL/RemoteEventListener.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "UAL/Array.h"
#include "UAL/Map.h"

// The remote part's messages to the engine thread.
namespace SE_PlayerMsg {
constexpr uint32_t RemoteTimer = 1006;     // a channel switch's timer expired (pointer: its id)
constexpr uint32_t RemoteRefresh = 1010;   // the remote-control data changed (value 1) or failed (0)
constexpr uint32_t RemoteProgress = 1012;  // the remote-definition download progressed
}  // namespace SE_PlayerMsg

// What the remote part needs of the player.
class ISE_PlayerRemoteHost : public virtual ISE_PlayerPartHost {
 public:
  // The connected device's remote control with a reference (empty when none).
  virtual SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> SE_GetRemoteControl() = 0;
  // The device session and the current input, each with a reference for the caller (null: none).
  virtual ISE_TBDevice* SE_GetDeviceSession() = 0;
  virtual ISE_TBInput* SE_GetCurrentInput() = 0;
  // The configuration service (null when there is none).
  virtual ISE_ConfigService* SE_GetConfigService() = 0;
  // The engine mailbox, the listener of every device request (empty after teardown).
  virtual SE_Ref<SE::ISE_MailBox> SE_RequestListener() = 0;
  // Flushes the media chain before a key or channel request (the player's Flush).
  virtual void SE_FlushMedia() = 0;
  // Subscribes the player for request and keeps it in array 0, 1 or 2 (channel, IR, private message);
  // countIt counts a channel change (the part's CountChannelChange, under the player's request lock, before
  // the completion can be handled). The subscription's result, or a failure when the request was not kept.
  virtual SE::SE_Result SE_KeepArrayRequest(int32_t arrayIndex, ISE_SMRequest* request, uint8_t countIt) = 0;
  // Whether a start's outcome is still to be reported (the remote-control data's refresh reports 20 then).
  virtual bool SE_StartReportWanted() = 0;

 protected:
  virtual ~ISE_PlayerRemoteHost() = default;
};

class CPlayerRemote final : public SE_RCIL::ISE_RemoteEventListener, public SE_OSAL::ISE_OSAL_TimerTask {
 public:
  explicit CPlayerRemote(ISE_PlayerRemoteHost& host);
  ~CPlayerRemote() override = default;
  CPlayerRemote(const CPlayerRemote&) = delete;
  CPlayerRemote& operator=(const CPlayerRemote&) = delete;

  // Makes the timer map and the array of capacity timer ids (a failure when memory is short); Release
  // cancels every timer and drops them.
  SE::SE_Result Init(uint32_t capacity);
  void Release();
  // Handles messages 1006, 1010 and 1012; false for any other.
  bool OnMessage(const SE::SMailBoxMessage& message);

  // Property 522 (the remote's skin is wanted): true when id is the part's, with the result in result.
  bool SetProperty(int32_t id, const CSE_SMValue& value, SE::SE_Result& result);

  // Tells the remote control which key map fits the current input; SE_PLAYER_OK when it already had it or
  // took it, a failure when there is no remote control, device or input, or the input lacks its details.
  SE::SE_Result InitializeRemoteCtrl();

  // Channel changes under way: one more (the host's bookkeeping kept a counted request), how many, and one
  // fewer (false when there was none).
  void CountChannelChange() { m_channelChangeCount++; }
  uint32_t ChannelChanges() const { return m_channelChangeCount.load(); }
  bool DropChannelChange();
  // Takes the timer at index (start order) out of the map and array and, with cancel, cancels it:
  // SE_PLAYER_OK when it was cancelled, else SE_PLAYER_FAIL (also when there is none at index).
  SE::SE_Result HandleChannelChange(uint32_t& index, uint8_t cancel);
  // Cancels and drops every channel timer.
  void CancelAllRemoteCmdTimers();
  // Channel timers running now.
  uint32_t ChannelTimerCount();

  // The private messages: a new empty message with a reference for the caller, and its sending as a device
  // request (SE_PLAYER_OK once the device has taken it).
  SE::SE_Result CreatePvtMsgReq(ISE_SMPropSet** out);
  SE::SE_Result SendPvtMsgReq(ISE_SMPropSet* message);
  // The message sent (kPvtSent) or the device's reply (kPvtReply) of a finished private-message request,
  // with a reference; empty when the request has none.
  static constexpr uint32_t kPvtSent = SE_IID::TBPvtRequestSet1;
  static constexpr uint32_t kPvtReply = SE_IID::TBPvtRequestSet2;
  static SE_Ref<ISE_SMPropSet> PvtMessageSet(ISE_SMRequest* request, uint32_t which);

  // ---- SE_RCIL::ISE_RemoteEventListener (user interface's, timer or HTTP threads) ----
  SE::SE_Result SwitchTunerChannel(ISE_TBInput* input, int32_t major, int32_t minor,
                                   ISE_TBInput::tagTunerControl control, uint8_t flush,
                                   uint8_t channelChange) override;
  SE::SE_Result SendIRCommands(ISE_TBInput* input, const ISE_TBInput::SKeyInfo* keys, uint32_t count, uint8_t flush,
                               uint8_t channelChange) override;
  void OnRemoteDataRefresh(uint8_t ok) override;
  void OnRemoteDownloadProg(int32_t percent) override;

  // ---- SE_OSAL::ISE_OSAL_TimerTask (timer thread): a channel timer expired ----
  void SE_OnTimerTask(SE_OSAL::SE_TimerId id) override;

 private:
  void StartChannelTimer();
  void OnRemoteTimerEvent(SE_OSAL::SE_TimerId id);

  ISE_PlayerRemoteHost& m_host;
  std::atomic<uint32_t> m_channelChangeCount{0};
  std::atomic<uint8_t> m_remoteSetting{0};     // property 522
  SE_OSAL::SE_Mutex m_remoteTimerLock;         // the timer map and array
  SE_Ref<SE_UAL::ISE_UAL_Map> m_timerMap;      // timer id -> ISE_OSAL_Timer (one reference)
  SE_Ref<SE_UAL::ISE_UAL_Array> m_timerArray;  // timer ids, oldest first
};
