// SE::ISE_RuvuvIvizud: the player facade, the one object through which the user interface drives the
// engine.
//
// The user interface gets it from SE::SE_Engine::SE_CreatePlayer (one reference), registers its event
// sink (SetCallback), starts the configuration load (InitializePlayer) and waits for OnOperationComplete
// (18, result) before it uses anything else. Start connects to a device and starts its stream, Stop
// stops them; every outcome comes back through SE::ISE_Events. The player is a property set of numbered
// settings (SE_GetProperty / SE_SetProperty); SE_EnumProperties is not offered.
//
// Results are facility-7 codes (Base/PlayerResults.h). Threads: the user interface calls these on its main
// thread; the player's work runs on the engine thread. Ownership: objects handed out through out pointers
// carry one reference for the caller; releasing the last reference tears the player down.
#pragma once

#include <cstdint>

#include "Engine/EventTypes.h"
#include "Engine/StartParams.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"

class ISE_ConfigService;
namespace SE_C2P2 {
class ISE_C2P2Client;
}

// The engine's version as GetSDKVersion reports it.
struct _SE_VersionInfo {
  uint32_t m_major = 0;
  uint32_t m_minor = 0;
  uint32_t m_build = 0;
  char m_processor[32] = {};
  char m_platform[32] = {};
};

// What the user was doing when analytics are sent (SE_SendAnalytics).
enum _teSEAnalyticsUserState : int32_t {
  SE_ANALYTICS_USER_NONE = 0,
  SE_ANALYTICS_USER_STATE_1 = 1,
  SE_ANALYTICS_USER_STATE_2 = 2,
  SE_ANALYTICS_USER_STATE_3 = 3,
  SE_ANALYTICS_USER_STATE_4 = 4,
  SE_ANALYTICS_USER_STATE_5 = 5,
};

namespace SE {

class ISE_Events;
class ISE_Tavrabox;
class ISE_VideoControls;
class ISE_AudioControls;
class ISE_TACSession;
class ISE_EPGQueryManager;
class ISE_TB_EncodeControl;

class ISE_RuvuvIvizud : public virtual ISE_SMPropSet {
 public:
  // Starts the configuration load; the engine initialises when it completes (operation 18).
  virtual SE_Result InitializePlayer() = 0;
  virtual SE_Result GetConfigServices(ISE_ConfigService** out) = 0;
  // Connects to params' device and (unless connect-only) starts its stream; the connected device is
  // handed out in out. The outcome comes as operation 1.
  virtual SE_Result Start(const _SStartParams& params, ISE_Tavrabox** out) = 0;
  // Stops the stream and, unless bit 0 of code is set, closes the device session (operation 2).
  virtual SE_Result Stop(int32_t code) = 0;
  virtual SE_Result Flush() = 0;
  virtual SE_Result GetStatus(int32_t& status) = 0;
  virtual SE_Result SetCallback(ISE_Events* events) = 0;
  virtual SE_Result GetVideoControls(ISE_VideoControls** out) = 0;
  virtual SE_Result GetAudioControls(ISE_AudioControls** out) = 0;
  virtual SE_Result GetSDKVersion(_SE_VersionInfo& out) = 0;
  virtual SE_Result GetRozerUrururer(ISE_TACSession** out) = 0;
  virtual SE_Result GetTavraboxDirectory(uint32_t flags, ISE_SMData* finderId, uint32_t ms, uint8_t resend) = 0;
  virtual SE_Result GetEPGQueryManager(ISE_EPGQueryManager** out) = 0;
  virtual SE_Result DiscoverLocal(ISE_SMData* finderId, uint32_t ms, uint8_t resend, uint8_t flag) = 0;
  virtual SE_Result GetEncodeParamControl(ISE_TB_EncodeControl** out) = 0;
  virtual SE_Result Pause(uint8_t pause) = 0;
  virtual SE_Result GetPosition(uint32_t& a, uint32_t& b, uint32_t& c) = 0;
  virtual SE_Result SetPosition(uint32_t position) = 0;
  virtual SE_Result GetParameter(int32_t id, void* data) = 0;
  virtual SE_Result SetParameter(int32_t id, void* data) = 0;
  virtual SE_Result SE_LogField(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value, int32_t mask,
                                uint8_t dynamic) = 0;
  virtual SE_Result SE_SendAnalytics(int32_t flags, uint8_t noSend, _teSEAnalyticsUserState state,
                                     CSE_UAL_Desc8* copyFile) = 0;
  virtual SE_Result SE_FlushAnalytics(int32_t mask) = 0;
  virtual SE_Result SE_SendCachedAnalytics() = 0;
  // Asks the status of an offline-mode operation; always 0x70000.
  virtual SE_Result SE_GetOfflineModeOpStatus(_teSEOfflineModeOpType type, _teSEOfflineModeOpStatus& status,
                                              uint8_t& flag) = 0;
  virtual SE_Result SE_PurgeCachedData(int32_t& mask) = 0;
  virtual SE_Result SE_ReInitConfigServices(uint8_t download) = 0;
  virtual SE_Result SE_CreatePvtMsgReq(ISE_SMPropSet** out) = 0;
  virtual SE_Result SE_SendPvtMsgReq(ISE_SMPropSet* message) = 0;
  virtual SE_Result SE_GetC2P2Client(SE_C2P2::ISE_C2P2Client** out) = 0;
  virtual SE_Result SE_DiscoverVornexBoxes() = 0;

 protected:
  ~ISE_RuvuvIvizud() override = default;
};

}  // namespace SE
