/*
 * Presents one connected device to the user interface: property and control calls go to the device
 * session, and its results are folded into the player's codes. The video inputs sit in a list made
 * on first need; reading the current input joins the index the device reports with the entry at
 * that position. Work the device completes later is given the player's mailbox, and the request
 * that comes back is kept in the player's table. The HDMI settings are a separate object that
 * counts its player, while the facade holds the player as a plain pointer.
 */
#include "Player/Tavrabox.h"

#include <new>

#include "Base/InterfaceTable.h"
#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Player/Player.h"
#include "Player/VideoInput.h"
#include "RCIL/RemoteControl.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;
constexpr int32_t kDevInputCount = 253;
constexpr int32_t kDevCurrentIndex = 255;
// The device's ids 231 and 232 stand for 4022 and 4025 on an input: setting 231 on a device that
// does not know it writes 4022 on the inputs.
constexpr int32_t kCountry = 231;
constexpr int32_t kZip = 232;
constexpr int32_t kInputCountry = 4022;
constexpr int32_t kInputZip = 4025;
constexpr int32_t kInputKind = SE_TBInputProp::InputKind;
constexpr uint32_t kHdmiInput = 8;

// A device-layer code as the facade's: unknown id 0x80070007, success 0x70000, anything else 0x80070000.
SE_Result Common(SE_Result r) {
  if (r == SE::SE_SM_UNKNOWN_PROPERTY) return SE::SE_PLAYER_NO_SUCH_PROPERTY;
  return r == SE::SE_SM_OK ? kOk : kFail;
}

}  // namespace

CTavraBoxImpl* CTavraBoxImpl::SE_Create(CRuvuvIvizudImpl* player, ISE_TBDevice* device) {
  return SE_Make<CTavraBoxImpl>(player, device).Detach();
}

CTavraBoxImpl::CTavraBoxImpl(CRuvuvIvizudImpl* player, ISE_TBDevice* device) : m_device(device), m_player(player) {}

// The explicit resets let go of the device first, then the remote control, then the input list.
// Left to the members' own destruction the order would be the reverse.
CTavraBoxImpl::~CTavraBoxImpl() {
  m_device.Reset();
  m_remote.Reset();
  m_inputs.Reset();
}

SE_Result CTavraBoxImpl::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CTavraBoxImpl> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {kOk, SE::SE_SM_FAIL, SE::SE_SM_FAIL});
}

SE_Result CTavraBoxImpl::SE_EnumProperties(int32_t position, int32_t& id) {
  if (!m_device) return kFail;
  return SE::SE_Failed(m_device->SE_EnumProperties(position, id)) ? kFail : kOk;
}

SE_Result CTavraBoxImpl::SE_SetProperty(int32_t id, CSE_SMValue value) {
  if (!m_device) return kFail;
  SE_Result r = m_device->SE_SetProperty(id, value);
  // Only an unknown id falls through to the inputs; any other device failure is final. The inputs
  // answer in device-layer codes too, so one call to Common folds either result.
  if (r == SE::SE_SM_UNKNOWN_PROPERTY) r = SetInputProperty(id, value);
  return Common(r);
}

SE_Result CTavraBoxImpl::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  if (!m_device) return kFail;
  SE_Result r = m_device->SE_GetProperty(id, value);
  if (r == SE::SE_SM_UNKNOWN_PROPERTY) r = GetInputProperty(id, value);
  return Common(r);
}

SE_Result CTavraBoxImpl::SetInputProperty(int32_t id, const CSE_SMValue& value) {
  if (id != kCountry && id != kZip) return SE::SE_SM_UNKNOWN_PROPERTY;
  CSE_SMValue count;
  if (!m_device || SE::SE_Failed(m_device->SE_GetProperty(kDevInputCount, count))) return SE::SE_SM_UNKNOWN_PROPERTY;
  // This is also the answer when the device reports no inputs, and SE_SetProperty then turns it
  // into 0x80070007.
  SE_Result r = SE::SE_SM_UNKNOWN_PROPERTY;
  for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
    ISE_TBInput* raw = nullptr;
    // An input that cannot be had is skipped so that the others still receive the value. The
    // answer is that of the last input reached.
    if (!m_player || !m_player->GetInputByIndex(static_cast<int32_t>(i), &raw)) continue;
    SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(raw);
    r = input->SE_SetProperty(id == kCountry ? kInputCountry : kInputZip, value);
  }
  return r;
}

SE_Result CTavraBoxImpl::GetInputProperty(int32_t id, CSE_SMValue& value) {
  if (id != kCountry && id != kZip) return SE::SE_SM_UNKNOWN_PROPERTY;
  ISE_TBInput* raw = nullptr;
  // Reading asks a single input, the one the player gives for index -1, whereas setting goes
  // through them all.
  if (!m_player || !m_player->GetInputByIndex(-1, &raw)) return SE::SE_SM_UNKNOWN_PROPERTY;
  SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(raw);
  return input->SE_GetProperty(id == kCountry ? kInputCountry : kInputZip, value);
}

// ---- the video inputs ----

SE_Ref<CVideoInputEnum> CTavraBoxImpl::InputList(bool make, bool* made) {
  // The lock covers both the test and the making, so two threads asking at once cannot make two
  // lists. The returned copy carries its own reference and stays valid after the lock is let go.
  SE_OSAL::SE_LockGuard g(m_inputsLock);
  if (!m_inputs && make) {
    m_inputs.Attach(CVideoInputEnum::SE_Create(m_device.Get(), m_player));
    // Written only when this call tried to make the list; a caller must set its flag to false
    // beforehand.
    if (made) *made = static_cast<bool>(m_inputs);
  }
  return m_inputs;
}

SE_Result CTavraBoxImpl::GetVideoInputEnum(SE::ISE_TB_VideoInputEnum** out) {
  if (!out) return kFail;
  bool made = false;
  SE_Ref<CVideoInputEnum> list = InputList(true, &made);
  if (!list) return kFail;
  // Only the call that made the list fills it here, after m_inputsLock is released; the list
  // guards its entries with its own lock. The list is handed out even when the filling stops
  // early.
  if (made) list->GetVideoInputsFromDevice();
  *out = list.Detach();
  return kOk;
}

uint8_t CTavraBoxImpl::UpdateVideoInputs() {
  // Makes the list when it is missing, so the operations that only look for it work from here on.
  SE_Ref<CVideoInputEnum> list = InputList(true);
  return list ? list->GetVideoInputsFromDevice() : 0;
}

SE_Result CTavraBoxImpl::GetCurrentVideoInput(SE::ISE_TB_VideoInput** out) {
  SE_Ref<CVideoInputEnum> list = InputList(false);
  if (!list || !m_device || !out) return kFail;
  CSE_SMValue index;
  // The index is read from the device on each call and not remembered, so a switch made by the
  // device itself is seen.
  if (SE::SE_Failed(m_device->SE_GetProperty(kDevCurrentIndex, index))) return kFail;
  SE::ISE_TB_VideoInput* input = nullptr;
  // GetAt adds the reference that passes to the caller through out.
  if (list->GetAt(static_cast<uint32_t>(index), &input) != kOk || !input) return kFail;
  *out = input;
  return kOk;
}

SE_Result CTavraBoxImpl::ChangeVideoInput(uint32_t index) {
  SE_Ref<CVideoInputEnum> list = InputList(false);
  if (!list) return kFail;
  int32_t count = 0;
  // The test for a count below 1 must come before the cast: -1 would become 4294967295 and let
  // almost any index through. With a count of 3, indexes 0 to 2 pass.
  if (list->GetCount(count) != kOk || count < 1 || index >= static_cast<uint32_t>(count)) return kFail;
  SE::ISE_TB_VideoInput* rawTarget = nullptr;
  if (list->GetAt(index, &rawTarget) != kOk || !rawTarget) return kFail;
  SE_Ref<SE::ISE_TB_VideoInput> target = SE_Ref<SE::ISE_TB_VideoInput>::Adopt(rawTarget);
  SE::ISE_TB_VideoInput* rawCurrent = nullptr;
  // A failure is ignored on purpose of the comparison below: rawCurrent stays null, differs from
  // the target, and the switch goes ahead.
  GetCurrentVideoInput(&rawCurrent);
  SE_Ref<SE::ISE_TB_VideoInput> current = SE_Ref<SE::ISE_TB_VideoInput>::Adopt(rawCurrent);
  // Comparing pointers is enough because both come from the same list, which holds one object for
  // each input. A refill between the two lookups would make new objects, and the same input would
  // then count as different.
  if (current.Get() == target.Get()) return SE::SE_PLAYER_ALREADY_CURRENT;
  // The flush comes before the switch is requested, and its result does not hold the switch back.
  if (m_player) m_player->Flush();
  // The list holds CVideoInput objects only, which makes the downcast valid. The answer is busy
  // while an earlier switch is still pending.
  return static_cast<CVideoInput*>(target.Get())->SE_MakeCurrent();
}

SE_Result CTavraBoxImpl::Flush() {
  SE::ISE_TB_VideoInput* raw = nullptr;
  const SE_Result r = GetCurrentVideoInput(&raw);
  if (r != kOk) return r;
  if (!raw) return kOk;
  SE_Ref<SE::ISE_TB_VideoInput> input = SE_Ref<SE::ISE_TB_VideoInput>::Adopt(raw);
  return static_cast<CVideoInput*>(input.Get())->SE_Flush();
}

// Hands out HDMI settings only when at least one input reports kind 8. It goes through
// GetVideoInputEnum, so it also works before the list exists; the search ends at the first match.
SE_Result CTavraBoxImpl::GetHDMIInterface(SE::ISE_HDMI** out) {
  SE::ISE_TB_VideoInputEnum* rawList = nullptr;
  if (GetVideoInputEnum(&rawList) != kOk) return kFail;
  SE_Ref<SE::ISE_TB_VideoInputEnum> list = SE_Ref<SE::ISE_TB_VideoInputEnum>::Adopt(rawList);
  bool found = false;
  int32_t count = 0;
  if (list->GetCount(count) == kOk) {
    for (int32_t i = 0; i < count && !found; ++i) {
      SE::ISE_TB_VideoInput* raw = nullptr;
      if (list->GetAt(static_cast<uint32_t>(i), &raw) != kOk || !raw) continue;
      SE_Ref<SE::ISE_TB_VideoInput> input = SE_Ref<SE::ISE_TB_VideoInput>::Adopt(raw);
      CSE_SMValue kind;
      found = input->SE_GetProperty(kInputKind, kind) == kOk && static_cast<uint32_t>(kind) == kHdmiInput;
    }
  }
  if (!found || !out) return kFail;
  SE_Ref<CSE_HDMI> hdmi = SE_Ref<CSE_HDMI>::Adopt(CSE_HDMI::SE_Create(m_player));
  // The object is bound before it is handed out; if that fails, hdmi gives back its only reference
  // and out stays untouched.
  if (!hdmi || !hdmi->SE_Init()) return kFail;
  *out = hdmi.Detach();
  return kOk;
}

SE_Result CTavraBoxImpl::GetRemoteControl(SE_RCIL::ISE_TB_RemoteControl** out) {
  if (!m_device) return kFail;
  // Made once and then shared by later calls. When property 501 cannot be read nothing is made,
  // and the next call tries again.
  if (!m_remote && m_player) {
    CSE_SMValue directory;
    if (SE::SE_Succeeded(m_player->SE_GetProperty(501, directory))) {
      const CSE_UAL_Desc8* text = directory;
      m_remote.Attach(SE_RCIL::ISE_TB_RemoteControlEx::GetInstance(m_player->SE_HttpLayer(),
                                                                   m_player->SE_RemoteListener(), m_device.Get(),
                                                                   text ? *text : CSE_UAL_Desc8(".")));
    }
  }
  // Success does not prove that out was written, so a caller should set its pointer to null first
  // and test it afterwards.
  if (m_remote && out) {
    m_remote->AddRef();
    *out = m_remote.Get();
  }
  return kOk;
}

SE_RCIL::ISE_TB_RemoteControlEx* CTavraBoxImpl::SE_GetRemoteControlEx() {
  // The copy adds a reference and Detach passes it to the caller, while m_remote keeps its own.
  // Nothing is made here: the result is null until GetRemoteControl has made the remote control.
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> r = m_remote;
  return r.Detach();
}

SE_Result CTavraBoxImpl::GetCurrentVideoInputIndex(uint32_t& index) {
  // Needs only the device, so it answers even before the input list exists. On failure index is
  // left as it was.
  if (!m_device) return kFail;
  CSE_SMValue v;
  if (SE::SE_Failed(m_device->SE_GetProperty(kDevCurrentIndex, v))) return kFail;
  index = static_cast<uint32_t>(v);
  return kOk;
}

uint8_t CTavraBoxImpl::IsMarigold30Supported() { return m_device ? m_device->SE_IsMarigold30Supported() : 0; }

SE_Result CTavraBoxImpl::SE_RegisterForBoxBusyAsyncEvents(const _teSEBoxBusyAsyncEventTypes& types) {
  if (!m_device || !m_player) return kFail;
  ISE_SMRequest* raw = nullptr;
  m_device->SE_RegisterForBoxBusyAsyncEvents(types, m_player->SE_GetMailBox(), &raw);
  // The request, not the call's own result, decides: without one there is nothing whose completion
  // could be awaited.
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  return SE::SE_Failed(m_player->SE_KeepRequest(SE_PlayerReq::BusyEvents, request.Get())) ? kFail : kOk;
}

SE_Result CTavraBoxImpl::SE_SetInternalIrStatus(uint8_t status) {
  if (!m_device || !m_player) return kFail;
  ISE_SMRequest* raw = nullptr;
  m_device->SE_SetInternalIrStatus(status, m_player->SE_GetMailBox(), &raw);
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  return SE::SE_Failed(m_player->SE_KeepRequest(SE_PlayerReq::InternalIr, request.Get())) ? kFail : kOk;
}

// ---- CSE_HDMI ----

CSE_HDMI* CSE_HDMI::SE_Create(CRuvuvIvizudImpl* player) { return SE_Make<CSE_HDMI>(player).Detach(); }

CSE_HDMI::CSE_HDMI(CRuvuvIvizudImpl* player) : m_player(player) {}

CSE_HDMI::~CSE_HDMI() {
  // The property set goes before the player, because the reference dropped next may be the last
  // one and tear the player down.
  m_hdmi.Reset();
  m_playerHold.Reset();
}

bool CSE_HDMI::SE_Init() {
  if (!m_player) return false;
  // The player is counted before its session is used, so it stays alive as long as this object is
  // bound.
  if (!m_playerHold) m_playerHold = SE_Ref<CRuvuvIvizudImpl>(m_player);
  m_hdmi.Reset();
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_player->SE_GetDeviceSession());
  if (device) {
    CSE_SMValue v;
    if (SE::SE_Succeeded(device->SE_GetProperty(294, v)) && v.GetBase())
      m_hdmi = SE_QueryInterface<ISE_SMPropSet>(v.GetBase(), SE_IID::TBHDMI);
  }
  if (m_hdmi) return true;
  m_playerHold.Reset();
  // With the pointer cleared, a failed object stays unusable: a further SE_Init returns false at
  // once.
  m_player = nullptr;
  return false;
}

SE_Result CSE_HDMI::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_HDMI> kInterfaces[] = {SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {kOk, kFail, kFail});
}

SE_Result CSE_HDMI::SE_EnumProperties(int32_t, int32_t&) { return kFail; }

SE_Result CSE_HDMI::SE_SetProperty(int32_t id, CSE_SMValue value) {
  if (!m_hdmi) return kFail;
  // Folded by success or failure alone, so an unknown id gives 0x80070000 here and not the
  // 0x80070007 of the facade.
  return SE::SE_Failed(m_hdmi->SE_SetProperty(id, value)) ? kFail : kOk;
}

SE_Result CSE_HDMI::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  if (!m_hdmi) return kFail;
  return SE::SE_Failed(m_hdmi->SE_GetProperty(id, value)) ? kFail : kOk;
}
