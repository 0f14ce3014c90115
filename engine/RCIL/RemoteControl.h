// The remote control: how the user interface presses the keys of the set-top box behind the connected
// device.
//
// The player makes one per connected device and hands it out as ISE_TB_RemoteControl. It exposes the
// remote-control definition that its data container (RCIL/RemoteDataContainer.h) loaded for the device's
// current input (commands, categories, skin layouts), and turns a command, a list of key codes, a channel
// step or a channel number into an action on that input: infrared keys sent through the player, or a
// tuner channel switch when the current input is the device's own tuner. On a tuner input it collects the
// digits of a channel number typed on the keypad and sends the number when "Enter" is pressed or 1500 ms
// after the last digit.
//
// It never talks to the device: every action goes to the player through ISE_RemoteEventListener
// (RCIL/RemoteEventListener.h), which queues the device request. The current input is the device's
// property 254, asked afresh for every action.
//
// Results: inside this subsystem 0x1b0000 / 0x801b0000; the public channel and key operations answer in
// the player's codes: 0x70000 when a request was handed to the player, 0x80070000 otherwise (a digit that
// is only collected counts as not sent), and 0x7000b when the tuner already shows the requested channel.
// A channel number is sent only when it is digits, optionally followed by "." and more digits.
//
// Threads: the user interface calls the look-ups and the key and channel operations on its main thread;
// the player calls the parameter, load and clean-up operations on the engine thread; the entry timer
// expires on the engine's timer thread. The channel entry (its text, flush flag and pending timer) and the
// parameters are guarded by one lock; the timer is never cancelled and the listener never called while
// that lock is held. An expiry that races clean-up or destruction sends nothing; clean-up also empties the
// entry, so digits typed before it never prefix the next number.
//
// Ownership: made with one reference; holds one reference on the device and on its data container; the
// listener (the player, which holds the device object that holds this) is not owned.
#pragma once

#include <cstdint>

#include "OSAL/Lock.h"
#include "OSAL/Timer.h"
#include "RCIL/RemoteCommand.h"
#include "RCIL/RemoteDataContainer.h"
#include "RCIL/RemoteEventListener.h"
#include "RCIL/RemoteSkin.h"
#include "RCIL/RemoteTypes.h"
#include "SM/PropSet.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "UAL/Desc.h"

namespace SE_RCIL {

// Channel steps of ChangeChannel.
enum _teChannelChangeCmds : uint32_t {
  RCIL_CHANNEL_UP = 0,
  RCIL_CHANNEL_DOWN = 1,
  RCIL_CHANNEL_LAST = 2,
};

class ISE_TB_RemoteControl : public virtual ISE_SMPropSet {
 public:
  // Look-ups of the loaded definition; each object with a reference for the caller, or null.
  virtual ISE_RemoteCommand* GetCommandByIndex(uint16_t index) = 0;
  virtual uint16_t GetCommandCount() = 0;
  virtual ISE_RemoteCategory* GetCategoryByIndex(uint16_t index) = 0;
  virtual uint16_t GetCategoryCount() = 0;
  virtual ISE_RemoteCommand* GetCommandByShortCut(const uint8_t* text, uint16_t length) = 0;
  virtual ISE_RemoteCommand* GetCommandByCode(uint8_t code) = 0;
  virtual ISE_RemoteCommand* GetCommandByName(const CSE_UAL_Desc8& name) = 0;
  virtual ISE_RemoteCommand* GetCommandByFunction(const CSE_UAL_Desc8& function) = 0;
  // Always null.
  virtual ISE_RemoteCommand* GetMenuFunctions(const CSE_UAL_Desc8& menu) = 0;
  // Channel up, down or last: 0x70000 or 0x80070000.
  virtual SE::SE_Result ChangeChannel(_teChannelChangeCmds command, uint8_t flush) = 0;
  // Goes to a channel number; pad asks for leading zero keys on a set-top box. 0x80070000 for an empty or
  // malformed number, 0x7000b when the tuner is already there, else the player's or the look-up's result.
  virtual SE::SE_Result SetChannel(const CSE_UAL_Desc16& number, uint8_t flush, uint8_t pad) = 0;
  // Sends one key code, or a sequence: 0x70000 or 0x80070000.
  virtual SE::SE_Result SendCommand(uint8_t code, uint8_t flush) = 0;
  virtual SE::SE_Result SendCommand(const uint8_t* codes, uint32_t count, uint8_t flush) = 0;
  // The skin's layouts (0 / null without a skin).
  virtual uint16_t GetLayoutCount() = 0;
  virtual ISE_RemoteLayout* GetLayoutByIndex(uint16_t index) = 0;

 protected:
  ~ISE_TB_RemoteControl() override = default;
};

class ISE_TB_RemoteControlEx : public virtual ISE_TB_RemoteControl {
 public:
  // The remote control of device for the listener, caching its data in directory, with one reference for
  // the caller; null for a null listener or device, or when it cannot be made. Its data is downloaded over
  // the HTTP layer of the default engine context, or of http (its player's engine context's, which
  // outlives it).
  static ISE_TB_RemoteControlEx* GetInstance(ISE_RemoteEventListener* listener, ISE_TBDevice* device,
                                             const CSE_UAL_Desc8& directory);
  static ISE_TB_RemoteControlEx* GetInstance(SE_HTTP::SE_HttpManagerSlot& http, ISE_RemoteEventListener* listener,
                                             ISE_TBDevice* device, const CSE_UAL_Desc8& directory);

  // Copies the parameters, then hands them and the key list to the data container; the container's result
  // (0x801b0000 for a null key list).
  virtual SE::SE_Result SetRemoteControlParms(const _REMOTE_REQUEST_PARAMS_X& params, ISE_SMData* keyList) = 0;
  // 1 key map, 2 skin, 3 key map then skin.
  virtual SE::SE_Result LoadRemoteControlData(_REMOTE_LOAD_DATA_FLAG_E what) = 0;
  virtual void GetRemoteRequestParams(_REMOTE_REQUEST_PARAMS_X& out) = 0;
  // Cancels a channel entry in progress and empties the data container.
  virtual void CleanUp() = 0;

 protected:
  ~ISE_TB_RemoteControlEx() override = default;
};

class CSE_RemoteControl final : public ISE_TB_RemoteControlEx, public SE_OSAL::ISE_OSAL_TimerTask {
 public:
  static constexpr uint32_t kEntryPauseMs = 1500;
  // Input properties read for channel numbers.
  static constexpr int32_t kDigitsProperty = 4010;
  static constexpr int32_t kEnterProperty = 4011;
  // The device property holding the current input.
  static constexpr int32_t kCurrentInputProperty = 254;

  static CSE_RemoteControl* Create(SE_HTTP::SE_HttpManagerSlot& http, ISE_RemoteEventListener* listener,
                                   ISE_TBDevice* device, const CSE_UAL_Desc8& directory);

  // ISE_BaseEx / ISE_SMPropSet: ids 0 and 1 give the object; property 0 is the directory of the skin
  // package read last; everything else 0x801b0000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  ISE_RemoteCommand* GetCommandByIndex(uint16_t index) override;
  uint16_t GetCommandCount() override;
  ISE_RemoteCategory* GetCategoryByIndex(uint16_t index) override;
  uint16_t GetCategoryCount() override;
  ISE_RemoteCommand* GetCommandByShortCut(const uint8_t* text, uint16_t length) override;
  ISE_RemoteCommand* GetCommandByCode(uint8_t code) override;
  ISE_RemoteCommand* GetCommandByName(const CSE_UAL_Desc8& name) override;
  ISE_RemoteCommand* GetCommandByFunction(const CSE_UAL_Desc8& function) override;
  ISE_RemoteCommand* GetMenuFunctions(const CSE_UAL_Desc8& menu) override;
  SE::SE_Result ChangeChannel(_teChannelChangeCmds command, uint8_t flush) override;
  SE::SE_Result SetChannel(const CSE_UAL_Desc16& number, uint8_t flush, uint8_t pad) override;
  SE::SE_Result SendCommand(uint8_t code, uint8_t flush) override;
  SE::SE_Result SendCommand(const uint8_t* codes, uint32_t count, uint8_t flush) override;
  uint16_t GetLayoutCount() override;
  ISE_RemoteLayout* GetLayoutByIndex(uint16_t index) override;

  SE::SE_Result SetRemoteControlParms(const _REMOTE_REQUEST_PARAMS_X& params, ISE_SMData* keyList) override;
  SE::SE_Result LoadRemoteControlData(_REMOTE_LOAD_DATA_FLAG_E what) override;
  void GetRemoteRequestParams(_REMOTE_REQUEST_PARAMS_X& out) override;
  void CleanUp() override;

  // The one sending routine behind both public SendCommand forms (internal codes).
  SE::SE_Result SendCommand(const uint8_t* codes, uint32_t count, uint8_t channelChange, uint8_t flush);
  // The entry timer's expiry, on the timer thread.
  void SE_OnTimerTask(SE_OSAL::SE_TimerId id) override;

  // Splits a well-formed channel number (digits, optionally "." and digits) into major and minor: a split
  // only on an input that splits digital channels, else minor -1. False for any other text.
  static bool SplitChannelNumber(const CSE_UAL_Desc8& number, bool split, int32_t& major, int32_t& minor);

  // The channel entry collected so far, for tests.
  CSE_UAL_Desc8 GetEntryText();
  bool IsEntryTimerPending();
  CSE_RemoteDataContainer* Container() const { return m_container.Get(); }

 private:
  SE_MAKE_FRIENDS;
  CSE_RemoteControl(ISE_RemoteEventListener* listener, ISE_TBDevice* device) : m_listener(listener), m_device(device) {}
  ~CSE_RemoteControl() override;
  bool Init(SE_HTTP::SE_HttpManagerSlot& http, const CSE_UAL_Desc8& directory);

  // The device's current input: SE_RCIL_OK and out held, else SE_RCIL_FAIL.
  SE::SE_Result CurrentInput(SE_Ref<ISE_TBInput>& out);
  SE::SE_Result ChannelStep(ISE_TBInput* input, ISE_TBInput::tagTunerControl control, int32_t major, int32_t minor,
                            uint8_t flush);
  SE::SE_Result SendKeys(ISE_TBInput* input, const uint8_t* codes, uint32_t count, uint8_t channelChange,
                         uint8_t flush);
  SE::SE_Result TunerKeyInput(ISE_TBInput* input, const uint8_t* codes, uint32_t count, uint8_t flush);
  // Sends the collected number on the current input (its timer id, when the timer sends it).
  SE::SE_Result SendCollected(SE_OSAL::SE_TimerId fromTimer);
  // Cancels a pending entry timer, outside the lock.
  void CancelTimer(SE_OSAL::SE_TimerId id);
  // The first command of the category named category with code, or null; with names, only one of those.
  SE_Ref<ISE_RemoteCommand> FindInCategory(const char* category, uint8_t code);

  ISE_RemoteEventListener* const m_listener;
  SE_Ref<ISE_TBDevice> m_device;
  SE_Ref<CSE_RemoteDataContainer> m_container;
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> m_timer;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;

  // Under m_lock.
  _REMOTE_REQUEST_PARAMS_X m_params;
  SE_OSAL::SE_TimerId m_pendingTimer = 0;
  CSE_UAL_Desc8 m_entry;
  uint8_t m_entryFlush = 0;
};

}  // namespace SE_RCIL
