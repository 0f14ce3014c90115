// A player double for the view manager's and its controllers' tests: it answers the properties a test gives,
// keeps (and counts) what is set, and records starts, stops, logged fields, analytics sends, cache purges,
// directory requests and local discoveries (these three answered as a test sets, refused by default); it
// hands out the encode control and the video controls a test gives (refused without); every other call is
// refused. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/PlayerResults.h"
#include "MediaEngine/VideoControls.h"
#include "Player/EncodeParamsCtrl.h"
#include "Player/RuvuvIvizud.h"
#include "Player/Tavrabox.h"
#include "SM/BoxProps.h"
#include "SM/Value.h"
#include "ViewManager/SMText.h"

namespace NUI_Test {

inline std::string ValueText(const CSE_SMValue& v) { return UISMValueText(v).value_or(std::string()); }

using Properties = std::map<int32_t, CSE_SMValue>;
// A double's property read: the value given for id, or refused when none was.
inline SE::SE_Result ReadProperty(const Properties& props, int32_t id, CSE_SMValue& value) {
  auto it = props.find(id);
  if (it == props.end()) return SE::SE_PLAYER_FAIL;
  value = it->second;
  return SE::SE_PLAYER_OK;
}
// A double's property write: kept in to.
inline SE::SE_Result KeepProperty(Properties& to, int32_t id, const CSE_SMValue& value) {
  to[id] = value;
  return SE::SE_PLAYER_OK;
}

// A player that answers the properties given, keeps (and counts) what is set, hands out the video controls
// given, and records starts, stops, logged fields, analytics sends, cache purges, directory requests and
// local discoveries. Every other call is refused.
class PlayerDouble final : public SE::ISE_RuvuvIvizud {
 public:
  struct SendCall {
    int32_t mask;
    uint8_t noSend;
    int32_t userState;
  };
  struct StartCall {
    uint32_t flags;
    std::string user;
    std::string password;
    const SE::ISE_TB_BoxProps* boxProps = nullptr;  // the entry started with
  };
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override {
    ++setCounts[id];
    return KeepProperty(set, id, value);
  }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override { return ReadProperty(props, id, value); }
  SE::SE_Result InitializePlayer() override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetConfigServices(ISE_ConfigService**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result Start(const SE::_SStartParams& params, SE::ISE_Tavrabox** out) override {
    StartCall c{params.m_flags, "", "", params.m_boxProps};
    CSE_SMValue v;
    if (params.m_boxProps && SE::SE_Succeeded(params.m_boxProps->SE_GetProperty(206, v))) c.user = ValueText(v);
    if (params.m_boxProps && SE::SE_Succeeded(params.m_boxProps->SE_GetProperty(207, v))) c.password = ValueText(v);
    starts.push_back(c);
    if (onStart) onStart(c);
    if (out && device && SE::SE_Succeeded(startResult)) {
      device->AddRef();
      *out = device.Get();
    }
    return startResult;
  }
  SE::SE_Result Stop(int32_t code) override {
    stops.push_back(code);
    return SE::SE_PLAYER_OK;
  }
  SE::SE_Result Flush() override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetStatus(int32_t&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SetCallback(SE::ISE_Events*) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetVideoControls(SE::ISE_VideoControls** out) override { return HandOut(videoControls, out); }
  SE::SE_Result GetAudioControls(SE::ISE_AudioControls**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetSDKVersion(_SE_VersionInfo&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetRozerUrururer(SE::ISE_TACSession**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetTavraboxDirectory(uint32_t kind, ISE_SMData*, uint32_t, uint8_t) override {
    directoryRequests.push_back(kind);
    return directoryResult;
  }
  SE::SE_Result GetEPGQueryManager(SE::ISE_EPGQueryManager**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result DiscoverLocal(ISE_SMData*, uint32_t listenMs, uint8_t, uint8_t) override {
    discoveries.push_back(listenMs);
    return discoveryResult;
  }
  SE::SE_Result GetEncodeParamControl(SE::ISE_TB_EncodeControl** out) override { return HandOut(encodeControl, out); }
  SE::SE_Result Pause(uint8_t) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetPosition(uint32_t&, uint32_t&, uint32_t&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SetPosition(uint32_t) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetParameter(int32_t, void*) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SetParameter(int32_t, void*) override { return SE::SE_PLAYER_OK; }
  SE::SE_Result SE_LogField(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value, int32_t mask, uint8_t) override {
    fields.emplace_back(std::string(name.Data(), name.Length()), std::string(value.Data(), value.Length()));
    fieldMasks.push_back(mask);
    return SE::SE_PLAYER_OK;
  }
  SE::SE_Result SE_SendAnalytics(int32_t mask, uint8_t noSend, _teSEAnalyticsUserState state, CSE_UAL_Desc8*) override {
    sends.push_back({mask, noSend, static_cast<int32_t>(state)});
    return SE::SE_PLAYER_OK;
  }
  SE::SE_Result SE_FlushAnalytics(int32_t) override { return SE::SE_PLAYER_OK; }
  SE::SE_Result SE_SendCachedAnalytics() override { return SE::SE_PLAYER_OK; }
  SE::SE_Result SE_GetOfflineModeOpStatus(_teSEOfflineModeOpType, _teSEOfflineModeOpStatus&, uint8_t&) override {
    return SE::SE_PLAYER_OK;
  }
  SE::SE_Result SE_PurgeCachedData(int32_t& mask) override {
    purges.push_back(mask);
    return purgeResult;
  }
  SE::SE_Result SE_ReInitConfigServices(uint8_t) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_CreatePvtMsgReq(ISE_SMPropSet**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_SendPvtMsgReq(ISE_SMPropSet*) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_GetC2P2Client(SE_C2P2::ISE_C2P2Client**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_DiscoverVornexBoxes() override { return SE::SE_PLAYER_FAIL; }

  // The values of the logged fields named key, in order.
  std::vector<std::string> Logged(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : fields)
      if (k == key) out.push_back(v);
    return out;
  }

  Properties props;
  Properties set;
  std::map<int32_t, int> setCounts;  // how many times each property was set
  std::vector<StartCall> starts;
  std::vector<int32_t> stops;
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<int32_t> fieldMasks;  // the records each logged field went into, in the order of fields
  std::vector<SendCall> sends;
  SE::SE_Result startResult = SE::SE_PLAYER_OK;
  // Told of each start as it is recorded (a test notes it among its other calls).
  std::function<void(const StartCall&)> onStart;
  // The masks of the cache purges and the kinds of the directory requests, in order, and their answers.
  std::vector<int32_t> purges;
  std::vector<uint32_t> directoryRequests;
  SE::SE_Result purgeResult = SE::SE_PLAYER_FAIL;
  SE::SE_Result directoryResult = SE::SE_PLAYER_FAIL;
  // The listening times of the local discoveries asked for, in order, and their answer.
  std::vector<uint32_t> discoveries;
  SE::SE_Result discoveryResult = SE::SE_PLAYER_FAIL;
  SE_Ref<SE::ISE_Tavrabox> device;  // the device a successful start hands out
  // The controls handed out (a reference each time) while set.
  SE_Ref<SE::ISE_TB_EncodeControl> encodeControl;
  SE_Ref<SE::ISE_VideoControls> videoControls;

 private:
  template <class T>
  static SE::SE_Result HandOut(const SE_Ref<T>& held, T** out) {
    if (!out || !held) return SE::SE_PLAYER_FAIL;
    held->AddRef();
    *out = held.Get();
    return SE::SE_PLAYER_OK;
  }
};

}  // namespace NUI_Test
