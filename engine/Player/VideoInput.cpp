/*
 * Wraps the device's inputs in objects for the user interface and keeps them in an array in the
 * device's own order. Plain calls pass straight to the device input and have their codes folded.
 * Switching, flushing and loading a configuration first refuse while such a request is pending,
 * then pass the player's mailbox along and keep the new request in the player's table. The list
 * asks the device for its count each time, but its entries date from the last refill, so a refill
 * must come before entries are fetched.
 */
#include "Player/VideoInput.h"

#include <strings.h>

#include <new>
#include <string>

#include "Base/InterfaceTable.h"
#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Config/ConfigService.h"
#include "Player/Player.h"
#include "Player/PlayerValues.h"
#include "Player/Tavrabox.h"
#include "RCIL/RemoteCommand.h"
#include "RCIL/RemoteControl.h"

using SE::SE_Result;

namespace {

using SE_PlayerValues::BySign;

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;

constexpr int32_t kDevInputCount = 253;
constexpr int32_t kDevFirstInput = 256;
constexpr int32_t kDevCountry = 231;
constexpr int32_t kFavourites = SE_TBInputProp::RemoteCapable;  // 4020

// A device-layer code as the player's: unknown id 0x80070007, success 0x70000, anything else 0x80070000.
SE_Result Common(SE_Result r) {
  if (r == SE::SE_SM_UNKNOWN_PROPERTY) return SE::SE_PLAYER_NO_SUCH_PROPERTY;
  return r == SE::SE_SM_OK ? kOk : kFail;
}
// Whether name is one of the comma-separated items of list, compared without regard to case.
bool Listed(const char* list, const char* name) {
  // Items are compared as they stand, blanks included: "aa, bb" does not match "bb". For "aa,bb"
  // the first item ends at 2, from becomes 3, the second ends at 5, and from = 6 ends the loop. A
  // trailing comma leaves an empty item that an empty name would match, so the caller rules out
  // empty names.
  const std::string items(list);
  size_t from = 0;
  while (from <= items.size()) {
    size_t comma = items.find(',', from);
    if (comma == std::string::npos) comma = items.size();
    if (strcasecmp(items.substr(from, comma - from).c_str(), name) == 0) return true;
    from = comma + 1;
  }
  return false;
}

// A request an input made for the player: subscribed and kept in slot kind. 0x80070000 without a request
// or when the subscription fails.
SE_Result Keep(CRuvuvIvizudImpl* player, int32_t kind, ISE_SMRequest* raw) {
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  return SE::SE_Failed(player->SE_KeepRequest(kind, request.Get())) ? kFail : kOk;
}

}  // namespace

// ---- CVideoInput ----

CVideoInput* CVideoInput::SE_Create(CRuvuvIvizudImpl* player, ISE_TBInput* input) {
  return SE_Make<CVideoInput>(player, input).Detach();
}

CVideoInput::CVideoInput(CRuvuvIvizudImpl* player, ISE_TBInput* input) : m_player(player), m_input(input) {}

SE_Result CVideoInput::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CVideoInput> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {kOk, SE::SE_SM_FAIL, SE::SE_SM_FAIL});
}

SE_Result CVideoInput::SE_EnumProperties(int32_t position, int32_t& id) {
  if (!m_input) return kFail;
  return BySign(m_input->SE_EnumProperties(position, id));
}

SE_Result CVideoInput::SE_SetProperty(int32_t id, CSE_SMValue value) {
  if (!m_input) return kFail;
  return Common(m_input->SE_SetProperty(id, value));
}

SE_Result CVideoInput::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  if (!m_input) return kFail;
  const SE_Result r = m_input->SE_GetProperty(id, value);
  // The value is corrected only after a successful read, since otherwise it holds nothing to
  // correct.
  if (id == kFavourites && r == SE::SE_SM_OK) AdjustFavourites(value);
  return Common(r);
}

// Applies two corrections whose order matters: the remote control may raise 0 to 1, then the
// country list may force 0. A listed country therefore wins over a remote control that has the
// key.
void CVideoInput::AdjustFavourites(CSE_SMValue& value) {
  if (!m_player) return;
  // A remote control with a channel-up key can step through channels even where the input does not say
  // it offers them.
  if (static_cast<uint32_t>(value) == 0 && m_player->m_box) {
    // Null until the remote control has been requested through the facade, so the answer can
    // change from 0 to 1 after that.
    SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote =
        SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx>::Adopt(m_player->m_box->SE_GetRemoteControlEx());
    if (remote) {
      auto command = SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(CSE_UAL_Desc8("F_CHUP")));
      if (command) value = static_cast<uint32_t>(1);
    }
  }
  // The device's country: its location first, else what the input holds.
  CSE_SMValue index;
  bool known = false;
  {
    SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_player->SE_GetDeviceSession());
    known = device && SE::SE_Succeeded(device->SE_GetProperty(kDevCountry, index));
  }
  // The input is asked only when there is no session or the session cannot answer.
  if (!known) known = SE::SE_Succeeded(m_input->SE_GetProperty(SE_TBInputProp::Country, index));
  CSE_UAL_Desc8 name("");
  // Without a known country the name stays empty, and the test at the end then leaves the value
  // alone.
  if (known) ISE_TBInput::SE_MapCountry(static_cast<int32_t>(static_cast<uint32_t>(index)), name);
  CSE_UAL_Desc8 list("");
  // A failed lookup or an empty list disables nothing.
  const SE_Result r = ISE_ConfigService::GetResourceInfo(m_player->SE_GetConfigService(), "channel",
                                                         "favorite-disabled-country-list", "content", list);
  if (SE::SE_Succeeded(r) && list.Length() != 0 && name.Length() != 0 && Listed(list.Data(), name.Data()))
    value = static_cast<uint32_t>(0);
}

SE_Result CVideoInput::SE_LoadInputCfg(const uint32_t& kind) {
  if (!m_input || !m_player || !m_player->SE_GetMailBox()) return kFail;
  // Both configuration slots are checked, so a load for the current input also holds this one
  // back.
  if (m_player->PendingRequest(SE_PlayerReq::CurrentInputConfig) || m_player->PendingRequest(SE_PlayerReq::InputConfig))
    return SE::SE_PLAYER_BUSY;
  ISE_SMRequest* raw = nullptr;
  m_input->SE_LoadConfig(kind, m_player->SE_GetMailBox(), &raw);
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  return m_player->SE_KeepRequest(SE_PlayerReq::InputConfig, request.Get());
}

SE_Result CVideoInput::SE_GetChannel(SE::ISE_TBTunerChannel** out, uint32_t major, int32_t minor, uint8_t useCurrent) {
  if (!m_input) return kFail;
  // Folded by sign, so any code that is not a failure counts as success; Common accepts SE_SM_OK
  // alone.
  return BySign(m_input->SE_GetChannel(out, major, minor, useCurrent));
}

SE_Result CVideoInput::SE_GetInputDeviceName(CSE_UAL_Desc16& name) {
  if (!m_input) return kFail;
  return Common(m_input->SE_GetInputDeviceName(name));
}

SE_Result CVideoInput::SE_GetTunerChannelMap(SE_STunerChannel* channels, int32_t& count) {
  if (!m_input) return kFail;
  return BySign(m_input->SE_GetTunerChannelMap(channels, count));
}

uint8_t CVideoInput::SE_IsTuner() { return m_input && m_input->IsTuner() ? 1 : 0; }

uint8_t CVideoInput::SE_IsConfigured() { return m_input && m_input->IsConfigured() ? 1 : 0; }

SE_Result CVideoInput::SE_MakeCurrent() {
  if (!m_input || !m_player) return kFail;
  // The busy test comes before the cancelling, so a refused switch leaves the player's other
  // requests running.
  if (m_player->PendingRequest(SE_PlayerReq::MakeCurrent)) return SE::SE_PLAYER_BUSY;
  m_player->SE_CancelIRandChannelChangeReqs();
  ISE_SMRequest* raw = nullptr;
  // The call's own result is not looked at; a null request is what Keep reports as failure.
  m_input->SE_MakeCurrent(m_player->SE_GetMailBox(), &raw);
  return Keep(m_player, SE_PlayerReq::MakeCurrent, raw);
}

SE_Result CVideoInput::SE_Flush() {
  if (!m_player) return kFail;
  // The slot belongs to the player, not to the input: while one input's flush is pending, a flush
  // of another input is refused too.
  if (m_player->PendingRequest(SE_PlayerReq::InputFlush)) return SE::SE_PLAYER_BUSY;
  if (!m_input) return kFail;
  ISE_SMRequest* raw = nullptr;
  m_input->SE_Flush(m_player->SE_GetMailBox(), &raw);
  return Keep(m_player, SE_PlayerReq::InputFlush, raw);
}

// ---- CVideoInputEnum ----

CVideoInputEnum* CVideoInputEnum::SE_Create(ISE_TBDevice* device, CRuvuvIvizudImpl* player) {
  return SE_MakeInit<CVideoInputEnum>([](CVideoInputEnum* e) { return e->Init(); }, device, player).Detach();
}

CVideoInputEnum::CVideoInputEnum(ISE_TBDevice* device, CRuvuvIvizudImpl* player) : m_device(device), m_player(player) {}

// Both parts must exist before the list is used, because GetAt and the refill use them without a
// test.
bool CVideoInputEnum::Init() {
  m_inputs.Attach(SE_UAL::ISE_UAL_Array::SE_CreateArray(kCapacity));
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return m_inputs && m_lock;
}

CVideoInputEnum::~CVideoInputEnum() {
  // The lock is missing when Init could not get one; no entries can have been added then.
  if (m_lock) {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    ReleaseEntries();
  }
  m_inputs.Reset();
}

// Under m_lock.
void CVideoInputEnum::ReleaseEntries() {
  if (!m_inputs) return;
  // Each entry's reference is the list's: adopted here and given back.
  for (uint32_t i = 0; i < m_inputs->SE_Count(); ++i)
    SE_Ref<CVideoInput>::Adopt(static_cast<CVideoInput*>(m_inputs->SE_GetAt(i)));
  // Without emptying, the array would keep pointers whose references are already given back, and
  // the next refill would append behind them.
  m_inputs->SE_Empty();
}

// The count is the device's and not the array's, so it can exceed the entries held after a refill
// that stopped early. It takes no lock, and the refill calls it with m_lock already held.
SE_Result CVideoInputEnum::GetCount(int32_t& count) {
  if (!m_device) return SE::SE_PLAYER_BAD_ARG;
  CSE_SMValue v;
  if (m_device->SE_GetProperty(kDevInputCount, v) != SE::SE_SM_OK) return kFail;
  count = static_cast<int32_t>(static_cast<uint32_t>(v));
  return kOk;
}

SE_Result CVideoInputEnum::GetAt(uint32_t index, SE::ISE_TB_VideoInput** out) {
  int32_t count = 0;
  if (!out || GetCount(count) != kOk || count < 1 || index >= static_cast<uint32_t>(count)) return kFail;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  auto* entry = static_cast<CVideoInput*>(m_inputs->SE_GetAt(index));
  if (!entry) return kFail;
  // The reference is added while the lock is held; otherwise a refill on another thread could free
  // the entry between the lookup and the handing out.
  entry->AddRef();
  *out = entry;
  return kOk;
}

uint8_t CVideoInputEnum::GetVideoInputsFromDevice() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  // Old entries go first, so a refill that fails leaves a shorter or empty list. Wrappers a caller
  // still holds live on through their own references, but the list now holds new objects.
  ReleaseEntries();
  int32_t count = 0;
  if (GetCount(count) != kOk) return 0;
  for (int32_t n = 0; n < count; ++n) {
    CSE_SMValue v;
    // Input n is property 256 + n, so the third input is 258. Stopping at the first failure keeps
    // array position equal to device index; skipping one would shift all later inputs and make the
    // current index pick the wrong one.
    if (m_device->SE_GetProperty(kDevFirstInput + n, v) != SE::SE_SM_OK) return 0;
    SE_Ref<ISE_TBInput> input = SE_QueryInterface<ISE_TBInput>(v.GetBase(), SE_IID::TBInput);
    if (!input) return 0;
    SE_Ref<CVideoInput> entry = SE_Ref<CVideoInput>::Adopt(CVideoInput::SE_Create(m_player, input.Get()));
    // SE_Append answers 0 on success. Until then entry still owns the wrapper, so a failed append
    // frees it.
    if (!entry || m_inputs->SE_Append(entry.Get()) != 0) return 0;
    entry.Detach();  // the list's reference
  }
  return 1;
}
