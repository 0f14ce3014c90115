// SE::ISE_Tavrabox and CTavraBoxImpl: the connected device as the user interface sees it.
//
// The player makes one facade when Start is first called for its device session, keeps one reference and
// hands one to the user interface. The facade owns no session state: its properties are the device
// session's (with the inputs' country and postal code as fallback for 231 and 232), its remote control is
// made on first request over the device and the player's remote-event listener, and its registrations
// (busy events, internal infrared status) are device requests kept in the player's request table so that
// their completions reach the player's mailbox handler.
//
// The video-input list (Player/VideoInput.h) is made on first need and refilled by UpdateVideoInputs each
// time the player reaches the open state; the operations that read it (GetCurrentVideoInput,
// ChangeVideoInput, Flush) answer 0x80070000 until it exists. The HDMI settings are a CSE_HDMI made anew
// for each GetHDMIInterface over the device-side HDMI object (device property 294).
//
// Results are facility-7 codes. Threads: the user interface calls the facade on its main thread, the
// player on the engine thread; the facade holds no lock. Ownership: the facade holds one reference on the
// device, the remote control and the input list; the player is not counted (it owns the facade). A
// CSE_HDMI holds one reference on the player and one on the device's HDMI property set.
#pragma once

#include <cstdint>

#include "Engine/EventTypes.h"
#include "OSAL/Lock.h"
#include "SM/PropSet.h"
#include "TBIL/Session/TBDeviceInterface.h"

namespace SE_RCIL {
class ISE_TB_RemoteControl;
class ISE_TB_RemoteControlEx;
}  // namespace SE_RCIL

class CRuvuvIvizudImpl;
class CVideoInputEnum;

namespace SE {

class ISE_TB_VideoInput;
class ISE_TB_VideoInputEnum;

// The device's HDMI settings: a property set over the device-side HDMI object (TBIL/Session/TBHDMI.h says
// what its properties mean). SE_EnumProperties is not offered.
class ISE_HDMI : public virtual ISE_SMPropSet {
 protected:
  ~ISE_HDMI() override = default;
};

class ISE_Tavrabox : public virtual ISE_SMPropSet {
 public:
  virtual SE_Result GetVideoInputEnum(ISE_TB_VideoInputEnum** out) = 0;
  virtual SE_Result GetCurrentVideoInput(ISE_TB_VideoInput** out) = 0;
  // The device's remote control; 0x70000 also when none can be made (out is then left as it was).
  virtual SE_Result GetRemoteControl(SE_RCIL::ISE_TB_RemoteControl** out) = 0;
  virtual SE_Result ChangeVideoInput(uint32_t index) = 0;
  virtual SE_Result GetCurrentVideoInputIndex(uint32_t& index) = 0;
  virtual uint8_t IsMarigold30Supported() = 0;
  virtual SE_Result Flush() = 0;
  virtual SE_Result GetHDMIInterface(ISE_HDMI** out) = 0;
  virtual SE_Result SE_RegisterForBoxBusyAsyncEvents(const _teSEBoxBusyAsyncEventTypes& types) = 0;
  virtual SE_Result SE_SetInternalIrStatus(uint8_t status) = 0;

 protected:
  ~ISE_Tavrabox() override = default;
};

}  // namespace SE

class CTavraBoxImpl final : public SE::ISE_Tavrabox {
 public:
  // A new facade over player and device (a reference is added to the device), one reference for the
  // caller; null when memory is short.
  static CTavraBoxImpl* SE_Create(CRuvuvIvizudImpl* player, ISE_TBDevice* device);

  // Ids 0 and 1: the facade with a reference, 0x70000; others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  SE::SE_Result GetVideoInputEnum(SE::ISE_TB_VideoInputEnum** out) override;
  SE::SE_Result GetCurrentVideoInput(SE::ISE_TB_VideoInput** out) override;
  SE::SE_Result GetRemoteControl(SE_RCIL::ISE_TB_RemoteControl** out) override;
  SE::SE_Result ChangeVideoInput(uint32_t index) override;
  SE::SE_Result GetCurrentVideoInputIndex(uint32_t& index) override;
  uint8_t IsMarigold30Supported() override;
  SE::SE_Result Flush() override;
  SE::SE_Result GetHDMIInterface(SE::ISE_HDMI** out) override;
  SE::SE_Result SE_RegisterForBoxBusyAsyncEvents(const _teSEBoxBusyAsyncEventTypes& types) override;
  SE::SE_Result SE_SetInternalIrStatus(uint8_t status) override;

  // Refills the video-input list from the device: 1 when every input was obtained, else 0.
  uint8_t UpdateVideoInputs();
  // The remote control as its extended interface, with a reference for the caller, or null.
  SE_RCIL::ISE_TB_RemoteControlEx* SE_GetRemoteControlEx();

 private:
  SE_MAKE_FRIENDS;
  CTavraBoxImpl(CRuvuvIvizudImpl* player, ISE_TBDevice* device);
  ~CTavraBoxImpl() override;

  SE::SE_Result SetInputProperty(int32_t id, const CSE_SMValue& value);
  SE::SE_Result GetInputProperty(int32_t id, CSE_SMValue& value);

  // The list with a reference, or null; with make it is made when missing (made then says so; null when
  // memory is short). The engine thread fills it on device reports while the interface reads it.
  SE_Ref<CVideoInputEnum> InputList(bool make, bool* made = nullptr);

  SE_Ref<ISE_TBDevice> m_device;
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> m_remote;
  SE_OSAL::SE_Mutex m_inputsLock;
  SE_Ref<CVideoInputEnum> m_inputs;  // under m_inputsLock
  CRuvuvIvizudImpl* const m_player;  // not counted
};

class CSE_HDMI final : public SE::ISE_HDMI {
 public:
  // A new object over player, not yet bound (SE_Init binds it); one reference for the caller, null when
  // memory is short.
  static CSE_HDMI* SE_Create(CRuvuvIvizudImpl* player);

  // Takes a reference on the player and the device's HDMI property set (interface 118 of device property
  // 294): true when it holds the set; false (and the player let go) without a device session or set.
  bool SE_Init();

  // Id 1: the object with a reference, 0x70000; any other id (0 too) or a null out 0x80070000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_HDMI(CRuvuvIvizudImpl* player);
  ~CSE_HDMI() override;

  CRuvuvIvizudImpl* m_player;  // counted by m_playerHold once SE_Init succeeded
  SE_Ref<CRuvuvIvizudImpl> m_playerHold;
  SE_Ref<ISE_SMPropSet> m_hdmi;
};
