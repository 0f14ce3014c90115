// CSE_TBDeviceInputs: what a device session knows of the device's configuration and inputs: the
// configuration object (TBIL/Session/TBConfig.h), the input objects (TBIL/Input/TBInput.h), the index of
// the device's current input and the HDMI object (TBIL/Session/TBHDMI.h).
//
// The configuration is made new for every open (MakeConfig) and loaded by the open; once its audio/video
// information is in, SE_SetInputInfo rebuilds the inputs from it (u32 count, u32 current index, one u32 input
// type per input, at most 8) and takes the current index from it. Afterwards the current index follows the
// input changes the device accepts (message 133, OnInputChanged, which queues event 107); the other
// completions of the session's message requests are offered to every input (OnRequestComplete). The HDMI
// object is made on its first read (property 294) and kept for the session's life. The clean-up takes the
// configuration and the inputs away (TakeAway) and releases them outside the lock.
//
// What it needs of the session is the session as the inputs see it (ISE_TBInputHost,
// TBIL/Session/SessionHosts.h): the configuration runs its requests through it, the inputs and the HDMI
// object hold it, and the events of a changed input are queued on it. The part adds nothing to that view.
//
// Threads. Every call may be made from any thread. The configuration, the inputs and the HDMI object are
// under the part's own lock, the current index is an atomic. Under the lock only the calls WithConfig hands
// its function and the HDMI object's creation are made; objects are released and events queued after it is
// let go. So the lock comes after none of the session's and before the configuration's own.
//
// Ownership. The session owns the part (a member) and outlives it. The part holds one reference on the
// configuration, on every input and on the HDMI object. The configuration and the inputs hold the session
// until the clean-up or a rebuild lets them go; the HDMI object keeps a plain pointer to the session's event
// queue, which the session clears (SE_DetachSession) as it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/Request.h"

class CSE_TBConfig;
class CSE_TBHDMI;
class CSE_TBInput;
class CSE_TBMsgRequest;
class ISE_TBInputHost;

class CSE_TBDeviceInputs {
 public:
  static constexpr uint32_t kMaxInputs = 16;
  // Inputs the audio/video information may list.
  static constexpr uint32_t kMaxListed = 8;

  explicit CSE_TBDeviceInputs(ISE_TBInputHost& host);
  ~CSE_TBDeviceInputs();
  CSE_TBDeviceInputs(const CSE_TBDeviceInputs&) = delete;
  CSE_TBDeviceInputs& operator=(const CSE_TBDeviceInputs&) = delete;

  // ---- the configuration ----
  // Replaces the configuration by a new one for the session (the old one is released); false when it cannot
  // be made.
  bool SE_MakeConfig();
  // The configuration with a reference for the caller, or null.
  CSE_TBConfig* SE_GetConfig();
  // Calls f with the configuration (null when there is none) under the part's lock, so the clean-up cannot
  // take it away meanwhile; answers what f answers.
  template <typename F>
  auto WithConfig(F&& f) {
    SE_OSAL::SE_LockGuard g(m_lock);
    return f(m_config.Get());
  }

  // ---- the inputs ----
  // Rebuilds the inputs from the configuration's audio/video information: the old ones are released (the
  // last first); current, when given (the object a pipelined open made for the current input), takes the
  // place of the current index.
  void SE_SetInputInfo(CSE_TBInput* current);
  uint32_t SE_GetInputCount();
  // The input at index with a reference for the caller, or null.
  CSE_TBInput* SE_GetInput(uint32_t index);
  uint32_t CurrentIndex() const { return m_currentInput.load(); }
  // The current input with a reference, or none.
  SE_Ref<CSE_TBInput> CurrentInput();
  // 0x30000 when input is the device's current one, else 0x80030000.
  SE::SE_Result IsCurrentInput(CSE_TBInput* input);
  // The device accepted input index as its current one (message 133 answered): when it changes, event 107
  // {1022 = index} is queued on the host.
  void OnInputChanged(uint32_t index);
  // A completed message request of the session, offered to every input.
  void OnRequestComplete(CSE_TBMsgRequest* request);

  // ---- the HDMI object ----
  // The HDMI object, made on the first call; null when it cannot be made.
  SE_Ref<CSE_TBHDMI> Hdmi();
  // The HDMI object when it has been made, else none.
  SE_Ref<CSE_TBHDMI> HdmiIfMade();

  // ---- the clean-up ----
  // Moves the configuration and the inputs out into config and inputs; the caller releases them.
  void TakeAway(SE_Ref<CSE_TBConfig>& config, std::vector<SE_Ref<CSE_TBInput>>& inputs);

 private:
  ISE_TBInputHost& m_host;
  std::atomic<uint32_t> m_currentInput{0};
  // The configuration, the inputs (at most kMaxInputs) and the HDMI object, guarded by m_lock.
  SE_OSAL::SE_Mutex m_lock;
  SE_Ref<CSE_TBConfig> m_config;
  std::vector<SE_Ref<CSE_TBInput>> m_inputs;
  SE_Ref<CSE_TBHDMI> m_hdmi;
};
