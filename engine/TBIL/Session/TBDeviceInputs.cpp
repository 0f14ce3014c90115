// The device session's configuration, inputs and HDMI object (TBIL/Session/TBDeviceInputs.h).
#include "TBIL/Session/TBDeviceInputs.h"

#include "SM/PropSet.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBHDMI.h"
#include "TBIL/TBILResults.h"
#include "UAL/ByteReader.h"

using SE::SE_Result;

// Holds the session's configuration, input list, current index and HDMI object for callers on
// several threads. SE_MakeConfig must come before SE_SetInputInfo, which builds the list from the
// configuration's audio/video information; TakeAway empties both again. Getters take their
// reference under m_lock, so an object handed out outlives a rebuild or clean-up on another
// thread.
CSE_TBDeviceInputs::CSE_TBDeviceInputs(ISE_TBInputHost& host) : m_host(host) {}

// Defined here, where the held classes are complete; the header only declares them forward.
CSE_TBDeviceInputs::~CSE_TBDeviceInputs() = default;

// ---- the configuration ----

bool CSE_TBDeviceInputs::SE_MakeConfig() {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(CSE_TBConfig::SE_Create(&m_host));
  if (!config) return false;
  // Declared outside the locked block, so the old configuration is released after the lock is let
  // go.
  SE_Ref<CSE_TBConfig> old;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    old = m_config;
    m_config = config;
  }
  return true;
}

CSE_TBConfig* CSE_TBDeviceInputs::SE_GetConfig() {
  SE_OSAL::SE_LockGuard g(m_lock);
  CSE_TBConfig* config = m_config.Get();
  if (config) config->AddRef();
  return config;
}

// ---- the inputs ----

void CSE_TBDeviceInputs::SE_SetInputInfo(CSE_TBInput* current) {
  // The list stays empty until the swap at the end, so lookups meanwhile find no input; without a
  // configuration it remains empty.
  std::vector<SE_Ref<CSE_TBInput>> old;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    old.swap(m_inputs);
  }
  while (!old.empty()) old.pop_back();  // the last first
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
  if (!config) return;
  // The input list of the audio/video information: u32 count, u32 current index, one u32 type per input.
  const CSE_UAL_ByteReader r(config->SE_GetAvInfo() + _tsSMTL_MsgHeader::kSize, CSE_TBConfig::kAvInfoPayload);
  uint32_t count = r.U32Or(0);
  // Bounds the reads below: with 8 inputs the last type is at offset 8 + 4 * 7 = 36.
  if (count > kMaxListed) count = kMaxListed;
  uint32_t currentIndex = r.U32Or(4);
  const auto flavour = config->SE_HasSupport(SE_SUPPORT_INPUT_FLAVOUR_1)   ? CSE_TBInput::SE_DEMOD_1
                       : config->SE_HasSupport(SE_SUPPORT_INPUT_FLAVOUR_2) ? CSE_TBInput::SE_DEMOD_2
                                                                           : CSE_TBInput::SE_DEMOD_NONE;
  std::vector<SE_Ref<CSE_TBInput>> inputs;
  for (uint32_t i = 0; i < count && inputs.size() < kMaxInputs; ++i) {
    const auto type = static_cast<_teAvInputType>(r.U32Or(8 + 4 * i));
    SE_Ref<CSE_TBInput> input;
    // The given object is reused only when the current index lies within the listed count;
    // otherwise every input is made new.
    if (current && i == currentIndex) {
      current->SetInputParams(i, type, flavour);
      input = SE_Ref<CSE_TBInput>(current);
    } else {
      input = SE_Ref<CSE_TBInput>::Adopt(CSE_TBInput::SE_Create(&m_host, i, type, flavour));
    }
    // Inputs that could not be made are left out, since SE_GetInput and OnRequestComplete use
    // entries without a null check.
    if (input) inputs.push_back(input);
  }
  // With 3 inputs and a reported index of 5, the current index becomes 2.
  if (!inputs.empty() && currentIndex >= inputs.size()) currentIndex = static_cast<uint32_t>(inputs.size() - 1);
  // Declared after inputs and so destroyed first: whatever the swap hands back is released with
  // the lock free.
  SE_OSAL::SE_LockGuard g(m_lock);
  m_inputs.swap(inputs);
  m_currentInput.store(currentIndex);
}

uint32_t CSE_TBDeviceInputs::SE_GetInputCount() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return static_cast<uint32_t>(m_inputs.size());
}

CSE_TBInput* CSE_TBDeviceInputs::SE_GetInput(uint32_t index) {
  SE_OSAL::SE_LockGuard g(m_lock);
  if (index >= m_inputs.size()) return nullptr;
  m_inputs[index]->AddRef();
  return m_inputs[index].Get();
}

SE_Ref<CSE_TBInput> CSE_TBDeviceInputs::CurrentInput() {
  // The list may change after the index is read; the range check in SE_GetInput then gives none.
  return SE_Ref<CSE_TBInput>::Adopt(SE_GetInput(m_currentInput.load()));
}

SE_Result CSE_TBDeviceInputs::IsCurrentInput(CSE_TBInput* input) {
  if (!input) return SE::SE_TB_FAIL;
  const uint32_t current = m_currentInput.load();
  // Compares indices, not objects; the count test makes this fail once the list is empty.
  return current < SE_GetInputCount() && current == input->SE_GetIndex() ? SE::SE_TB_OK : SE::SE_TB_FAIL;
}

void CSE_TBDeviceInputs::OnInputChanged(uint32_t index) {
  if (index == m_currentInput.load()) return;
  // Stored before the event is queued, so a listener that reacts to it reads the new index. A
  // change from 0 to 2 queues event 107 with property 1006 = 2; a repeated 2 queues nothing.
  m_currentInput.store(index);
  SE_Ref<CSE_SMPropSet> props = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  if (props) props->SE_SetProperty(SE_TBEventProp::InputIndex, CSE_SMValue(index));
  m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::InputChanged, props.Get());
}

void CSE_TBDeviceInputs::OnRequestComplete(CSE_TBMsgRequest* request) {
  std::vector<SE_Ref<CSE_TBInput>> inputs;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    // The copy holds a reference on each input, so they can be called without the lock and survive
    // a clean-up meanwhile.
    inputs = m_inputs;
  }
  for (const SE_Ref<CSE_TBInput>& input : inputs) input->OnRequestComplete(request);
}

// ---- the HDMI object ----

SE_Ref<CSE_TBHDMI> CSE_TBDeviceInputs::Hdmi() {
  SE_OSAL::SE_LockGuard g(m_lock);
  // Made under the lock so that simultaneous first callers share one object; after a failure the
  // next call tries again.
  if (!m_hdmi) m_hdmi = SE_Ref<CSE_TBHDMI>::Adopt(CSE_TBHDMI::SE_Create(&m_host));
  return m_hdmi;
}

SE_Ref<CSE_TBHDMI> CSE_TBDeviceInputs::HdmiIfMade() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_hdmi;
}

// ---- the clean-up ----

void CSE_TBDeviceInputs::TakeAway(SE_Ref<CSE_TBConfig>& config, std::vector<SE_Ref<CSE_TBInput>>& inputs) {
  // The swap puts the caller's vector into m_inputs, so it should come in empty. The current index
  // and the HDMI object stay.
  SE_OSAL::SE_LockGuard g(m_lock);
  config = std::move(m_config);
  inputs.swap(m_inputs);
}
