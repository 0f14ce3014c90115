// SE::ISE_TB_VideoInput and SE::ISE_TB_VideoInputEnum: the connected device's audio/video inputs as the
// user interface sees them, and CVideoInput / CVideoInputEnum, which implement them over the device
// session's inputs (TBIL/Input/TBInput.h).
//
// The connected-device facade (Player/Tavrabox.h) makes the list on first need and refills it each time
// the player reaches the open state. The list's count always comes from the device (device property
// 253); its entries are refilled wholesale from device properties 256 + n, so an entry handed out before a
// refill stays valid for its holder but is no longer in the list, and a refill that stops early leaves a
// shorter list whose missing tail GetAt refuses.
//
// Operations that send something to the device do not wait: they make a request through the input with
// the player's mailbox as listener, subscribe the player for it and keep it in a fixed slot of the
// player's request table (7 make current, 12 configuration load, 20 flush), so the completion reaches the
// player's mailbox handler on the engine thread. A slot whose request has not completed refuses a second
// request with 0x80070006 and sends nothing (the load also waits for slot 11, the player's own load of
// the current input's configuration).
//
// Results are facility-7 codes: 0x70000, 0x80070000 failure, 0x80070003 bad argument, 0x80070006 a request
// of this kind is pending, 0x80070007 unknown property id. Property results map a device-layer code as
// 0x8003000f -> 0x80070007, 0x30000 -> 0x70000, anything else 0x80070000 ("common"), or by the failure
// bit alone where noted.
//
// Threads. The user interface calls these on its main thread; the player refills the list on the engine
// thread. The list's lock guards its entries; the input objects serialise their own state.
// Ownership. The list holds one reference on each entry; an entry holds one on its input and none on the
// player; the list holds none on the device or the player (the facade, which owns the list, holds the
// device, and the player owns the facade).
#pragma once

#include <cstdint>

#include "OSAL/Lock.h"
#include "SM/PropSet.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "UAL/Array.h"
#include "UAL/Desc.h"

class CRuvuvIvizudImpl;

namespace SE {

class ISE_TB_VideoInput : public virtual ISE_SMPropSet {
 public:
  // Loads the input's configuration groups of kind (the device's load, answered on the engine thread as
  // operation 11).
  virtual SE_Result SE_LoadInputCfg(const uint32_t& kind) = 0;
  // A channel of a tuner input (Part of the input's channel list), with a reference; failure bit mapping.
  virtual SE_Result SE_GetChannel(ISE_TBTunerChannel** out, uint32_t major, int32_t minor, uint8_t useCurrent) = 0;
  // "HDMI : Acme CABLEBOX" and the like.
  virtual SE_Result SE_GetInputDeviceName(CSE_UAL_Desc16& name) = 0;
  // The tuner's channel list, at most count entries; count becomes the number written.
  virtual SE_Result SE_GetTunerChannelMap(SE_STunerChannel* channels, int32_t& count) = 0;
  virtual uint8_t SE_IsTuner() = 0;
  virtual uint8_t SE_IsConfigured() = 0;

 protected:
  ~ISE_TB_VideoInput() override = default;
};

class ISE_TB_VideoInputEnum : public ISE_Base {
 public:
  // The device's number of inputs (property 253).
  virtual SE_Result GetCount(int32_t& count) = 0;
  // The entry at index with a reference for the caller.
  virtual SE_Result GetAt(uint32_t index, ISE_TB_VideoInput** out) = 0;

 protected:
  ~ISE_TB_VideoInputEnum() override = default;
};

}  // namespace SE

class CVideoInput final : public SE::ISE_TB_VideoInput {
 public:
  // A new entry over input (a reference is added) for player (not counted); one reference for the caller,
  // null when memory is short.
  static CVideoInput* SE_Create(CRuvuvIvizudImpl* player, ISE_TBInput* input);

  // Ids 0 and 1: the entry with a reference, 0x70000; others 0x80030000 and nothing handed out.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  // Property 4020 (whether the input offers favourites and channel lists) is also 1 when the input says 0
  // but the device's remote control has a channel-up key, and 0 when the device's country is in the
  // configuration's "favorite-disabled-country-list".
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;
  SE::SE_Result SE_LoadInputCfg(const uint32_t& kind) override;
  SE::SE_Result SE_GetChannel(SE::ISE_TBTunerChannel** out, uint32_t major, int32_t minor, uint8_t useCurrent) override;
  SE::SE_Result SE_GetInputDeviceName(CSE_UAL_Desc16& name) override;
  SE::SE_Result SE_GetTunerChannelMap(SE_STunerChannel* channels, int32_t& count) override;
  uint8_t SE_IsTuner() override;
  uint8_t SE_IsConfigured() override;

  // Makes this input the device's current one (slot 7); queued infrared and channel-change work is
  // cancelled first.
  SE::SE_Result SE_MakeCurrent();
  // Flushes the device's stream on this input (slot 20).
  SE::SE_Result SE_Flush();
  // The device-session input behind this entry (no reference added).
  ISE_TBInput* SE_GetInput() const { return m_input.Get(); }

 private:
  SE_MAKE_FRIENDS;
  CVideoInput(CRuvuvIvizudImpl* player, ISE_TBInput* input);
  ~CVideoInput() override = default;

  // Adjusts a read of property 4020 as SE_GetProperty says.
  void AdjustFavourites(CSE_SMValue& value);

  CRuvuvIvizudImpl* const m_player;  // not counted
  SE_Ref<ISE_TBInput> m_input;
};

class CVideoInputEnum final : public SE::ISE_TB_VideoInputEnum {
 public:
  static constexpr uint32_t kCapacity = 50;

  // A new, empty list over device and player (neither counted); one reference for the caller, null when
  // memory is short.
  static CVideoInputEnum* SE_Create(ISE_TBDevice* device, CRuvuvIvizudImpl* player);

  // Without a device 0x80070003; the device's answer to property 253, else 0x80070000.
  SE::SE_Result GetCount(int32_t& count) override;
  // 0x80070000 for an index at or beyond the device's count, or an entry the last refill did not get.
  SE::SE_Result GetAt(uint32_t index, SE::ISE_TB_VideoInput** out) override;

  // Empties the list and fills it from the device's inputs 0 .. count - 1: 1 when every input was
  // obtained, 0 when one was missing (the entries made before it stay).
  uint8_t GetVideoInputsFromDevice();

 private:
  SE_MAKE_FRIENDS;
  CVideoInputEnum(ISE_TBDevice* device, CRuvuvIvizudImpl* player);
  ~CVideoInputEnum() override;
  bool Init();
  void ReleaseEntries();

  ISE_TBDevice* const m_device;      // not counted
  CRuvuvIvizudImpl* const m_player;  // not counted
  SE_Ref<SE_UAL::ISE_UAL_Array> m_inputs;  // CVideoInput*, one reference each; under m_lock
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
};
