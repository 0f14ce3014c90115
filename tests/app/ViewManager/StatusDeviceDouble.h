// The connected device of the stream-status tests: its model code (property 200), its current input with
// the given properties (a missing one cannot be read) or none, and its input list of a given length or none;
// everything else is refused.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "Player/Tavrabox.h"
#include "Player/VideoInput.h"
#include "SM/PropSet.h"
#include "app/ViewManager/RefusingPlayerDevice.h"

namespace NUI_Test {

// Lets a test decide what a stream-status reader finds on the device. The test fills in the public
// fields of StatusDeviceDouble, whose getters read them at each call and make a new InputDouble or
// InputListDouble from them. Those objects keep copies, so a later change to the fields shows only
// in objects fetched afterwards. StreamInfoSet is independent of the device and builds the other
// kind of data such a reader takes.
constexpr SE::SE_Result kStatusRefused = SE::SE_Code(0x80070000);
constexpr SE::SE_Result kStatusOk = 0x70000;

class InputDouble final : public SE::ISE_TB_VideoInput {
 public:
  explicit InputDouble(std::map<int32_t, int32_t> props) : m_props(std::move(props)) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return kStatusRefused; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return kStatusRefused; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return kStatusRefused; }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& v) override {
    const auto it = m_props.find(id);
    // An id the test did not list is refused and v is left untouched, so the caller keeps what it
    // had there.
    if (it == m_props.end()) return kStatusRefused;
    // The value is handed over unsigned, so a listed -1 is stored as 4294967295.
    v = CSE_SMValue(static_cast<uint32_t>(it->second));
    return kStatusOk;
  }
  SE::SE_Result SE_LoadInputCfg(const uint32_t&) override { return kStatusRefused; }
  SE::SE_Result SE_GetChannel(SE::ISE_TBTunerChannel**, uint32_t, int32_t, uint8_t) override { return kStatusRefused; }
  SE::SE_Result SE_GetInputDeviceName(CSE_UAL_Desc16&) override { return kStatusRefused; }
  SE::SE_Result SE_GetTunerChannelMap(SE_STunerChannel*, int32_t&) override { return kStatusRefused; }
  uint8_t SE_IsTuner() override { return 0; }
  uint8_t SE_IsConfigured() override { return 1; }

 private:
  std::map<int32_t, int32_t> m_props;
};

class InputListDouble final : public SE::ISE_TB_VideoInputEnum {
 public:
  explicit InputListDouble(int32_t count) : m_count(count) {}
  SE::SE_Result GetCount(int32_t& count) override {
    count = m_count;
    return kStatusOk;
  }
  // Only the length of the list can be learned. A count of 3 does not mean that an entry can be
  // fetched.
  SE::SE_Result GetAt(uint32_t, SE::ISE_TB_VideoInput**) override { return kStatusRefused; }

 private:
  int32_t m_count;
};

class StatusDeviceDouble final : public RefusingPlayerDevice {
 public:
  StatusDeviceDouble() : RefusingPlayerDevice(kStatusRefused) {}
  // Unset and empty differ. Unset means there is no current input and the request is refused,
  // while an empty map gives an input whose properties cannot be read.
  std::optional<std::map<int32_t, int32_t>> input;
  // Set to 0, this gives a list of length zero; unset, the list itself is refused.
  std::optional<int32_t> inputCount;
  int32_t model = 1;

  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& v) override {
    if (id != 200) return kStatusRefused;
    v = CSE_SMValue(static_cast<uint32_t>(model));
    return kStatusOk;
  }
  SE::SE_Result GetVideoInputEnum(SE::ISE_TB_VideoInputEnum** out) override {
    if (!inputCount || !out) return kStatusRefused;
    *out = SE_InitNewObject(new InputListDouble(*inputCount));
    return kStatusOk;
  }
  SE::SE_Result GetCurrentVideoInput(SE::ISE_TB_VideoInput** out) override {
    if (!input || !out) return kStatusRefused;
    *out = SE_InitNewObject(new InputDouble(*input));
    return kStatusOk;
  }
};

// A stream information set: picture flags (6012), state flags (6013), and bit rate (6011) and resolution
// (6010) when given.
inline SE_Ref<ISE_SMPropSet> StreamInfoSet(uint32_t picture, uint32_t state,
                                           std::optional<uint32_t> bitrate = std::nullopt,
                                           std::optional<uint32_t> resolution = std::nullopt) {
  SE_Ref<ISE_SMPropSet> set = SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  set->SE_SetProperty(6012, CSE_SMValue(picture));
  set->SE_SetProperty(6013, CSE_SMValue(state));
  // The test is for presence and not for a nonzero value, so a bit rate of 0 is stored, while one
  // left out leaves 6011 absent from the set.
  if (bitrate) set->SE_SetProperty(6011, CSE_SMValue(*bitrate));
  if (resolution) set->SE_SetProperty(6010, CSE_SMValue(*resolution));
  return set;
}

}  // namespace NUI_Test
