// The streaming controller's operations: the streaming bar's slots, the D-pad and the favourite swipe's channel
// change; the requests through the connected device's remote control; the input switch and the player mode;
// the compatibility and connection queries; and the views over the video it makes. Main thread only.
#include "Streaming/NUIStreamingController.h"

#include <algorithm>
#include <optional>
#include <string>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Base/PlayerResults.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIProperties.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIFavoritesController.h"
#include "Player/EncodeParamsCtrl.h"
#include "Player/VideoInput.h"
#include "RCIL/RemoteControl.h"
#include "Remote/NUIChannelEntryView.h"
#include "Remote/NUIRemoteBarView.h"
#include "Remote/NUIRemoteController.h"
#include "Remote/NUIRemoteItems.h"
#include "Remote/NUIRemoteKeys.h"
#include "Streaming/NUIChannelOverlaysController.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIInputDetails.h"
#include "Streaming/NUIStreamingBarsController.h"
#include "Streaming/NUIStreamingErrorsController.h"
#include "Streaming/NUIStreamingView.h"
#include "Streaming/NUIWhatsConnectedView.h"
#include "UAL/Data.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/SMText.h"

namespace {

using SE_RCIL::ISE_RemoteCommand;

constexpr const char* kSlotGuideFunction = "F_PROGUIDE";
constexpr const char* kDvrFunction = "F_DVR";
// Both places here that open the remote bar pass this transition to switchToView, so the bar comes
// in the same way from a slot and from typing.
constexpr int32_t kRemoteBarTransition = 4;
constexpr int32_t kRemoteBarTabDPad = 1;
// Tab numbers as createRemoteBarViewWithTab() and switchToTab() take them; the two calls must
// agree on them.
constexpr int32_t kRemoteBarTabKeypad = 2;
// Usage counters counted here.
constexpr int32_t kCounterGuideKey = 5;
constexpr int32_t kCounterDvrKey = 7;
// Passed with the call sign to tell the recorder that the channel was reached by a swipe.
constexpr int32_t kCallSignBySwipe = 2;
// The connected device's password and session id.
constexpr int32_t kBoxPropPassword = 207;
constexpr int32_t kBoxPropSessionId = 5509;
// Channel properties.
constexpr int32_t kChannelStationNumber = 505;
constexpr int32_t kChannelCallSign = 510;
// A channel number's pad of a request.
constexpr uint8_t kPadChannelNumber = 1;
// Player and encode-control properties.
constexpr int32_t kPropConnectionMode = 502;
constexpr int32_t kConnectionModeRelay = 4;
constexpr int32_t kPlayerModeProperty = 3013;
// changePlayerMode() compares results with this value for equality, so a different result counts
// as a refusal, even one that is not a failure code.
constexpr SE::SE_Result kAccepted = 0x70000;

// Copies the name by pointer and length into a string of its own, so the text outlives the
// command. A name without data gives an empty string. The command itself must not be null.
std::string NameOf(ISE_RemoteCommand* command) {
  const CSE_UAL_Desc8 name = command->GetName();
  return name.Data() ? std::string(name.Data(), name.Length()) : std::string();
}

// A null item, or one that is not an infrared item, gives null. The pointer is borrowed from the
// item, so a caller that goes on to calls which may rebuild the list must take its own reference.
ISE_RemoteCommand* SlotCommandOfItem(PL::Object* item) {
  auto* ir = dynamic_cast<NUIIrRemoteItem*>(item);
  return ir ? ir->mRemoteCommand() : nullptr;
}

// The remote control a request goes out through: the navigator's one handle (mSDK_RemoteControl), first
// brought up to the connected device's remote control. The handle is fetched again when a stream's start or
// an input change has been handled; a request made before that (a new connection's device has a remote
// control of its own) still goes to the connected device, and the handle holds that device's remote control
// from then on. Null, and the handle untouched, without a connected device or its remote control. The
// caller holds the answer across its request (what the request sets off may let the handle go).
SE_Ref<SE_RCIL::ISE_TB_RemoteControl> RequestRemote(NUIEngineHandles& handles) {
  if (!handles.mSDK_TavraBox) return {};
  SE_RCIL::ISE_TB_RemoteControl* raw = nullptr;
  if (SE::SE_Failed(handles.mSDK_TavraBox->GetRemoteControl(&raw))) return {};
  // Adopt takes over the reference that GetRemoteControl handed out, so it is released once, when
  // the last holder lets go.
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> current = SE_Ref<SE_RCIL::ISE_TB_RemoteControl>::Adopt(raw);
  // The shared handle is replaced only when the device answers with a different object; a null
  // answer leaves the old one in place.
  if (current && handles.mSDK_RemoteControl.Get() != current.Get()) handles.mSDK_RemoteControl = current;
  return current;
}

// The firmware and model check: the device's model property, the analytics property of the outcome and the
// outcome of a stream stopped for its firmware or model, and the configuration's set of minimums.
constexpr int32_t kFirmwareBoxModel = 200;
constexpr int32_t kFirmwarePropAnalyticsOutcome = 5514;
constexpr const char* kFirmwareOutcomeUnsupported = "300";
constexpr const char* kFirmwareCompatibilitySet = "streaming-compatibility";
// The firmware-minimum resource of a model code; empty for codes without one.
const char* FirmwareResourceOf(int32_t model) {
  // Codes 6, 12, 15 and 16 have no entry and fall to the default, as does the -1 that
  // checkForMinFW() uses for a model it could not read.
  switch (model) {
    case 0: return "min-firmware-alder";
    case 1: return "min-firmware-birch";
    case 2: return "vuv-odurudor-1-5";
    case 3: return "min-firmware-cedar";
    case 4: return "min-firmware-dogwood";
    case 5: return "rir-uderedav-1-6";
    case 7: return "min-firmware-linden";
    case 8: return "min-firmware-birch-hd";
    case 9: return "min-firmware-sequoia";
    case 10: return "min-firmware-linden-hd";
    case 11: return "min-firmware-larch";
    case 13: return "min-firmware-juniper";
    case 14: return "min-firmware-maple";
    case 17: return "min-firmware-olive";
    case 18: return "min-firmware-hazel";
    default: return "";
  }
}

}  // namespace

// ---- Slots (what the slots show is the bars controller's)

NUIChannelEntryView* NUIStreamingController::keypadForTyping() {
  // Brings the remote bar's keypad tab up and returns its entry view. An attached bar just changes
  // tab; over bare video a new bar is opened; in other sub-states the answer is null and nothing
  // changes.
  NUIStreamingBarsController& bars = *mNavigator.streamingBarsController();
  const auto* data = dynamic_cast<const NUIRemoteBarData*>(mNavigator.remoteController()->mRemoteBarData.Get());
  // Tested before any state is touched, so a device whose bar has no keypad tab leaves the screen
  // as it was.
  if (!data || !data->mShowKeypadTab) return nullptr;
  auto* bar = dynamic_cast<NUIRemoteBarView*>(bars.mRemoteBarView.Get());
  // The sub-state alone is not enough: the bar must also still sit in a superview, otherwise there
  // is no visible keypad to type into.
  if (mNavigator.subState() == EStreamingSubStateRemoteBar && bar && bar->Superview()) {
    bar->switchToTab(kRemoteBarTabKeypad);
  } else if (mNavigator.subState() == EStreamingSubStateVideoOnly) {
    auto* view = dynamic_cast<NUIStreamingView*>(mNavigator.screens().mStreamingView.Get());
    mNavigator.setSubState(EStreamingSubStateRemoteBar);
    // Touches on the streaming view go off while the bar is over it; the bar's own closing
    // commands deal with them again.
    if (view) view->setMAllTouchDisabled(true);
    mNavigator.usageRecording()->recordFirstAction("Keypad");
    bars.createRemoteBarViewWithTab(kRemoteBarTabKeypad);
    // The empty field address names no outgoing screen, so the switch has no field to clear and
    // the streaming view stays where it is.
    mNavigator.switchToView(bars.mRemoteBarView.Get(), NUIViewFieldAddress(), kRemoteBarTransition, true);
    // Read again because createRemoteBarViewWithTab() has just replaced the screen; the pointer
    // taken at the top belongs to the earlier bar, if there was one.
    bar = dynamic_cast<NUIRemoteBarView*>(bars.mRemoteBarView.Get());
  } else {
    return nullptr;
  }
  // Still null when the bar could not be made or has no keypad view, so callers must check the
  // answer.
  return bar ? dynamic_cast<NUIChannelEntryView*>(bar->mKeypadView()) : nullptr;
}

// Turns a slot press into a key, a channel step or the remote bar. The slot is first mapped to a
// place in the remote controller's list, and this mapping has to match what setStreamingBarItems()
// shows, or a press would send a different key from the one displayed.
void NUIStreamingController::handleDynamicStreamingBarButtonCmd(int32_t slot) {
  NUIStreamingBarsController& bars = *mNavigator.streamingBarsController();
  NUIRemoteController& remote = *mNavigator.remoteController();
  const bool guide = bars.showGuideInStreamingView();
  int32_t index = slot;
  // With the guide offered, the guide takes the first slot and the remote keys move along by one,
  // so slot 1 stands for the first list entry. Without it, slot 1 is index 1.
  if (guide && slot == 1) index = 0;
  const int32_t count = static_cast<int32_t>(remote.mRemoteUIArray.size());
  auto* view = dynamic_cast<NUIStreamingView*>(mNavigator.screens().mStreamingView.Get());
  // Shared by the tuner's keypad key and the infrared keys that need the D-pad. The keypad is
  // recorded as a first action here because it sends no key; a D-pad opening follows a key that
  // was already recorded by name.
  auto openRemoteBar = [&](int32_t tab) {
    mNavigator.setSubState(EStreamingSubStateRemoteBar);
    if (view) view->setMAllTouchDisabled(true);
    if (tab == kRemoteBarTabKeypad) mNavigator.usageRecording()->recordFirstAction("Keypad");
    bars.createRemoteBarViewWithTab(tab);
    mNavigator.switchToView(bars.mRemoteBarView.Get(), NUIViewFieldAddress(), kRemoteBarTransition, true);
  };

  // For a tuner the list holds tuner items, which carry a command type instead of an infrared
  // code. They go out through changeChannel(), and this branch returns before the infrared
  // handling below.
  if (remote.mRemoteTypeTuner) {
    if (index < 0 || index >= count) return;
    auto* tuner = dynamic_cast<NUITunerRemoteItem*>(remote.mRemoteUIArray[index].Get());
    if (!tuner) return;
    const char* name = nullptr;
    switch (tuner->mCommandType()) {
      case ETunerRemoteChannelUp:
        changeChannel(SE_RCIL::RCIL_CHANNEL_UP);
        name = "Channel Up";
        break;
      case ETunerRemoteChannelDown:
        changeChannel(SE_RCIL::RCIL_CHANNEL_DOWN);
        name = "Channel Down";
        break;
      case ETunerRemoteLastChannel:
        changeChannel(SE_RCIL::RCIL_CHANNEL_LAST);
        name = "Last Channel";
        break;
      case ETunerRemoteKeypad:
        // Opening the keypad sends nothing to the device, so it returns before the key count.
        openRemoteBar(kRemoteBarTabKeypad);
        return;
      default:
        return;
    }
    if (mNavigator.usageRecording()->isUsageCountingAllowed()) {
      mNavigator.usageRecording()->recordFirstAction(name);
      // The press is counted only while this handle is held; the first action above is recorded
      // either way.
      if (mNavigator.handles().mSDK_RuvuvIvizud) mNavigator.usageRecording()->remoteControlPressed(name, 1);
    }
    return;
  }

  if (index == 0 && guide) {
    ISE_RemoteCommand* first = SlotCommandOfItem(count > 0 ? remote.mRemoteUIArray[0].Get() : nullptr);
    // Skips the guide key, since the guide has a slot of its own. Example: guide offered, list
    // F_PROGUIDE then F_DVR, slot 1: index becomes 0, the first key is the guide and count is 2,
    // so index becomes 1 and F_DVR is sent. With the guide key alone in the list, index stays 0.
    index = NUIRemoteController::HasFunction(first, kSlotGuideFunction) && count > 1 ? 1 : 0;
  }
  // Checked after the mapping, so it also covers an empty list and a slot beyond the last key.
  if (index < 0 || index >= count) return;
  ISE_RemoteCommand* command = SlotCommandOfItem(remote.mRemoteUIArray[index].Get());
  if (!command) return;
  // The item keeps the command; hold it across the calls below, which may rebuild the list.
  SE_Ref<ISE_RemoteCommand> held(command);
  // sendIrCommand() reports no result, so the counting below records the press whether or not the
  // device accepted it.
  sendIrCommand(held->GetCode());
  if (mNavigator.usageRecording()->isUsageCountingAllowed()) {
    const std::string name = NameOf(held.Get());
    mNavigator.usageRecording()->remoteControlPressed(name, 1);
    if (NUIRemoteController::HasFunction(held.Get(), kSlotGuideFunction, true))
      mNavigator.usageRecording()->countUsage(kCounterGuideKey);
    if (NUIRemoteController::HasFunction(held.Get(), kDvrFunction, true))
      mNavigator.usageRecording()->countUsage(kCounterDvrKey);
    mNavigator.usageRecording()->recordFirstAction(name);
  }
  // Some keys bring up a menu on the device's own picture; for those the D-pad follows the key, so
  // the user can move in it.
  if (remote.showOSDView(held.Get())) openRemoteBar(kRemoteBarTabDPad);
}

// ---- On-screen-display keys

const char* NUIStreamingController::DPadFunctionForKey(int32_t keyCode) {
  const NUIRemoteKey* key = NUIRemoteKeys::ForCommand(keyCode);
  return key ? key->function : nullptr;
}

// Goes from the key code to a function name, from that to the remote's command, and from that to
// its infrared code. If a step finds nothing, no key is sent and nothing is counted.
void NUIStreamingController::handleDPadTabCmd(int32_t keyCode, int32_t count) {
  NUIEngineHandles& handles = mNavigator.handles();
  if (!handles.mSDK_RemoteControl) return;
  const char* function = DPadFunctionForKey(keyCode);
  SE_Ref<ISE_RemoteCommand> command;
  if (function) command.Attach(handles.mSDK_RemoteControl->GetCommandByFunction(CSE_UAL_Desc8(function)));
  if (!command) return;
  const uint8_t code = command->GetCode();
  if (mNavigator.usageRecording()->isUsageCountingAllowed()) {
    const std::string name = NameOf(command.Get());
    // Told to the recorder before the press itself is counted, and only for a repeated key.
    if (count > 1) mNavigator.usageRecording()->setMultipleArrayCmd(name);
    mNavigator.usageRecording()->remoteControlPressed(name, count);
  }
  // The code is already copied out, so the command can be let go before the send, which may
  // replace the remote control handle it came from.
  command.Reset();
  // Counts below 2 go out as one single key. A larger count becomes one request: code 0x1A with
  // count 3 is sent as the three bytes 1A 1A 1A, not as three requests.
  if (count < 2)
    sendIrCommand(code);
  else
    handleOSDCommandsForIRCode(code, count);
}

void NUIStreamingController::handleOSDCommandsForIRCode(uint8_t code, int32_t count) {
  // Needed before the cast below: a negative count turned into size_t would ask for an enormous
  // vector.
  if (count <= 0) return;
  const std::vector<uint8_t> codes(static_cast<size_t>(count), code);
  sendIrCommandArrayWithCount(codes, count);
}

// ---- The favourite swipe's channel change

void NUIStreamingController::changeChannelWhileLeftRightSwipe() {
  NUIEngineHandles& handles = mNavigator.handles();
  if (!handles.mUserFavoriteList) return;
  uint32_t count = 0;
  if (SE::SE_Failed(handles.mUserFavoriteList->GetCount(count))) return;
  const int32_t selected = mSelectedFavIndex;
  // The index is -1 from the making of a streaming view until a favourite is selected, and the
  // list may have become shorter since then. The sign is tested first so that the cast compares a
  // true index.
  if (selected < 0 || static_cast<uint32_t>(selected) >= count) return;
  ISE_SMPropSet* raw = nullptr;
  const uint32_t index = static_cast<uint32_t>(selected);
  if (SE::SE_Failed(handles.mUserFavoriteList->GetAt(index, &raw)) || !raw) return;
  // Holds the entry through the channel change, so the call sign can still be read from it
  // afterwards.
  SE_Ref<ISE_SMPropSet> entry = SE_Ref<ISE_SMPropSet>::Adopt(raw);
  if (std::optional<std::string> number = NUIChannelOverlaysController::ChannelText(entry.Get(), kChannelStationNumber))
    switchToChannelNumber(*number);
  // Recorded even when the entry has no station number and no change was requested; a missing call
  // sign is passed as empty text.
  if (mNavigator.usageRecording()->isUsageCountingAllowed())
    mNavigator.usageRecording()->setCallSignName(
        NUIChannelOverlaysController::ChannelText(entry.Get(), kChannelCallSign).value_or(""), kCallSignBySwipe);
}

// ---- Requests through the connected device's remote control

void NUIStreamingController::changeChannel(int32_t command) {
  // The four request methods share one shape: hold the remote control, send with the flush answer,
  // and change the display only if the request was accepted. A refused request leaves the
  // buffering timer and the indicator alone.
  const SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = RequestRemote(mNavigator.handles());
  if (!remote || command < 0) return;
  if (remote->ChangeChannel(static_cast<SE_RCIL::_teChannelChangeCmds>(command), isFlushRequired() ? 1 : 0) ==
      SE::SE_PLAYER_OK) {
    irOrChannelChangeRequestSent();
    mNavigator.showAcitivityIndicator(true);
  }
}

void NUIStreamingController::switchToChannelNumber(const std::string& number) {
  const SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = RequestRemote(mNavigator.handles());
  if (!remote) return;
  // The channel goes out as text, exactly as the caller gave it; it is not checked for digits
  // here.
  if (remote->SetChannel(CSE_UAL_Desc16(number.c_str()), isFlushRequired() ? 1 : 0, kPadChannelNumber) ==
      SE::SE_PLAYER_OK) {
    irOrChannelChangeRequestSent();
    mNavigator.showAcitivityIndicator(true);
  }
}

void NUIStreamingController::sendIrCommand(uint8_t code) {
  const SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = RequestRemote(mNavigator.handles());
  if (!remote) return;
  if (remote->SendCommand(code, isFlushRequired() ? 1 : 0) == SE::SE_PLAYER_OK) {
    irOrChannelChangeRequestSent();
    mNavigator.showAcitivityIndicator(true);
  }
}

void NUIStreamingController::sendIrCommandArrayWithCount(const std::vector<uint8_t>& codes, int32_t count) {
  if (count <= 0 || codes.empty()) return;
  const SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = RequestRemote(mNavigator.handles());
  if (!remote) return;
  // Takes the smaller of the two so the send cannot read past the codes: count 5 with 3 codes
  // sends 3. Both are above zero by the check at the top.
  const uint32_t n = std::min(static_cast<uint32_t>(count), static_cast<uint32_t>(codes.size()));
  // Accepts any success code here, while the single-key send asks for SE_PLAYER_OK exactly.
  if (SE::SE_Succeeded(remote->SendCommand(codes.data(), n, isFlushRequired() ? 1 : 0))) {
    irOrChannelChangeRequestSent();
    mNavigator.showAcitivityIndicator(true);
  }
}

void NUIStreamingController::sendIrCommandArray(const std::vector<int32_t>& codes) {
  // Does nothing on a tuner input, or when the current input cannot be read, because infrared
  // codes have no use there.
  if (codes.empty() || !isCurrentDeviceUsesIrBlast()) return;
  std::vector<uint8_t> bytes;
  bytes.reserve(codes.size());
  // Keeps the low byte of each code: 0x1F4 is sent as F4.
  for (int32_t c : codes) bytes.push_back(static_cast<uint8_t>(c & 0xff));
  sendIrCommandArrayWithCount(bytes, static_cast<int32_t>(bytes.size()));
}

void NUIStreamingController::switchInputWithIndex(int32_t index) {
  NUIEngineHandles& handles = mNavigator.handles();
  if (!handles.mSDK_TavraBox || index < 0) return;
  NUIStreamingView* view = mNavigator.streamingView();
  // An HTTP stream is flushed before the input changes, so this has already happened if the device
  // then refuses the change.
  if (view && view->mStreamingProtocol == EStreamingProtocolHttp) view->FlushForHttpStreaming(2);
  if (handles.mSDK_TavraBox->ChangeVideoInput(static_cast<uint32_t>(index)) != SE::SE_PLAYER_OK) return;
  // From here the change is accepted. The keys and favourites belong to the old input, so they are
  // dropped now; recreateViewsAfterInputChange() builds them again.
  mNavigator.remoteController()->cleanRemoteUIArray();
  mNavigator.setBooleanState(EBooleanStateFavoritesAvailable, false);
  // Main state and sub-state are passed back unchanged; only the transition state moves, to the
  // input change.
  mNavigator.setMainState(mNavigator.mainState(), mNavigator.subState(), ETransitionStateInputChange);
  mNavigator.session().mIsInputChanged = true;
  // The strip keeps a plain pointer to the list: it lets go of it before the list goes.
  if (auto* strip = dynamic_cast<NUIFavoriteView*>(mNavigator.screens().mFavoriteView.Get()))
    strip->refreshCarousel(nullptr);
  handles.mUserFavoriteList.Reset();
  irOrChannelChangeRequestSent();
  if (view) {
    // Buttons and swipes stay off while there is no key list or favourite list to act on;
    // recreateViewsAfterInputChange() turns them on again.
    view->disableButtonAndSwipeGesture(true);
    view->disableRemoteBtn(true);
  }
  mNavigator.showAcitivityIndicator(true);
}

bool NUIStreamingController::changePlayerMode(int32_t mode) {
  NUIEngineHandles& handles = mNavigator.handles();
  if (!handles.mSDK_RuvuvIvizud) return false;
  SE_Ref<SE::ISE_TB_EncodeControl> control;
  if (SE::SE_Failed(handles.mSDK_RuvuvIvizud->GetEncodeParamControl(control.Out())) || !control) return false;
  // Mode 1 sets the property to 1 and every other mode sets it to 0, so mode 2 gives 0. Setting
  // comes before ApplyEncodeParams, which puts the value into effect; true is returned only when
  // both were accepted.
  if (control->SE_SetProperty(kPlayerModeProperty, CSE_SMValue(static_cast<uint32_t>(mode == 1 ? 1 : 0))) != kAccepted)
    return false;
  if (control->ApplyEncodeParams(1) != kAccepted) return false;
  irOrChannelChangeRequestSent();
  mNavigator.showAcitivityIndicator(true);
  return true;
}

// Not a plain query: for an HTTP stream the answer comes from the view's flush method. Call it
// once per request, at the point of sending, as the request methods do. Without a view, or with
// another protocol, the answer is true.
bool NUIStreamingController::isFlushRequired() {
  NUIStreamingView* view = mNavigator.streamingView();
  if (!view || view->mStreamingProtocol != EStreamingProtocolHttp) return true;
  return view->FlushForHttpStreaming(0);
}

// Run after each accepted request. The picture is about to be interrupted on purpose, so the
// buffering timer, the buffering text and the render timer must not report that as a streaming
// problem.
void NUIStreamingController::irOrChannelChangeRequestSent() {
  NUIStreamingErrorsController& errors = *mNavigator.streamingErrorsController();
  // Invalidated before the reference is dropped, since afterwards there is no pointer left to stop
  // the timer through.
  if (errors.mBufferingTimer) errors.mBufferingTimer->Invalidate();
  errors.mBufferingTimer.Reset();
  if (NUIStreamingView* view = mNavigator.streamingView()) {
    view->showBufferingLevelText(false);
    view->stopVideoRenderTimer();
  }
}

// ---- Compatibility and connection queries

int32_t NUIStreamingController::hexChar(char c) {
  // Handles letters only; a decimal digit falls through to 0, so the caller has to convert digits
  // itself.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

void NUIStreamingController::convertFinderIdToByteArray(const std::string& text, ISE_SMData* out) {
  if (!out) return;
  std::string digits;
  for (char c : text)
    if (c != '-') digits += c;
  // The usual 36-character form loses its 4 dashes and leaves 32 digits. Shorter text leaves out
  // untouched; digits past the 32nd are ignored.
  if (digits.size() < 32) return;
  auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : hexChar(c); };
  uint8_t bytes[16];
  // Each pair of digits makes one byte, high half first: "3f" gives 3 shifted left by 4, plus 15,
  // which is 63. Bytes keep the order of the text, with no swapping of the first fields. A
  // character that is not a hex digit counts as 0.
  for (size_t i = 0; i < 16; ++i)
    bytes[i] = static_cast<uint8_t>(value(digits[2 * i]) << 4 | value(digits[2 * i + 1]));
  out->SE_SetData(bytes, sizeof bytes);
}

bool NUIStreamingController::isCurrentDeviceUsesIrBlast() {
  NUIEngineHandles& handles = mNavigator.handles();
  if (!handles.mSDK_TavraBox) return false;
  SE_Ref<SE::ISE_TB_VideoInput> input;
  // False therefore has two meanings: the input is a tuner, or there is no input to ask about.
  if (SE::SE_Failed(handles.mSDK_TavraBox->GetCurrentVideoInput(input.Out())) || !input) return false;
  return input->SE_IsTuner() == 0;
}

bool NUIStreamingController::isConnectionModeRelay() {
  int32_t mode = 0;
  // A property that cannot be read counts as not relayed.
  return UIReadNumber(mNavigator.handles().mSDK_RuvuvIvizud.Get(), kPropConnectionMode, mode) &&
         mode == kConnectionModeRelay;
}

// ---- The connected device's password and session id (reads only)

std::optional<std::string> NUIStreamingController::getCurrentTavraboxPwd() {
  const int32_t state = mNavigator.mainState();
  SE::ISE_Tavrabox* device = mNavigator.handles().mSDK_TavraBox.Get();
  // Answers only while streaming or connecting; in other states there is no value even if a device
  // is still held.
  if ((state != EMainStateStreaming && state != EMainStateConnecting) || !device) return std::nullopt;
  CSE_SMValue v;
  if (SE::SE_Failed(device->SE_GetProperty(kBoxPropPassword, v))) return std::nullopt;
  return UISMValueText(v);
}

int32_t NUIStreamingController::getCurrentSessionId() {
  const int32_t state = mNavigator.mainState();
  SE::ISE_Tavrabox* device = mNavigator.handles().mSDK_TavraBox.Get();
  // -1 stands for every failure: wrong state, no device, or an unreadable property.
  if ((state != EMainStateStreaming && state != EMainStateConnecting) || !device) return -1;
  CSE_SMValue v;
  if (SE::SE_Failed(device->SE_GetProperty(kBoxPropSessionId, v))) return -1;
  return static_cast<int32_t>(v);
}

bool NUIStreamingController::checkIsHQSupported() {
  // Each call adds an entry to the session's list, so asking has a side effect.
  mNavigator.session().mRecordedCalls.push_back("checkIsHQSupported");
  return mNavigator.session().streamValues().mPossibleStreamMode == 1;
}

bool NUIStreamingController::checkIsHlsHDSupported() {
  // One copy is taken so that both fields come from the same reading.
  const NUIStreamValues values = mNavigator.session().streamValues();
  return values.mMariProfileSecondMode != 0 && values.mHDSupported;
}

// ---- Views over the video

void NUIStreamingController::createStreamingViewAndVideoRenderer() {
  NUIScreens& screens = mNavigator.screens();
  NUIEngineHandles& handles = mNavigator.handles();
  // The field lets go of the old view before the new one is constructed.
  screens.mStreamingView.Reset();
  auto view =
      PL::Make<NUIStreamingView>(&mNavigator.commandTarget(), mNavigator.getBoolFlagValue(EBooleanStateLoginDone));
  view->setStreamingProtocol(EStreamingProtocolNative);
  // A selection from the previous stream must not steer a swipe in the new one; -1 makes
  // changeChannelWhileLeftRightSwipe() do nothing.
  mSelectedFavIndex = -1;
  if (handles.mDataArchiver && handles.mDataArchiver->mMiscData)
    view->setMOptionsDisplayMode(handles.mDataArchiver->mMiscData->mStartVideoMode);
  // Stored last, so the field does not show a view whose protocol and options mode are still
  // unset.
  screens.mStreamingView = view;
}

void NUIStreamingController::createStreamingStateViewsWhileConnectingToBox() {
  NUIRemoteController& remote = *mNavigator.remoteController();
  // The key list comes first because the remote bar's record and the slots are filled from the
  // remote controller's data after it.
  remote.createRemoteUIArray();
  if (NUIStreamingView* view = mNavigator.streamingView()) view->setDefaultBtnsDisabled(false);
  remote.populateRemoteBarData();
  mNavigator.streamingBarsController()->setStreamingBarItems();
  // Support is settled for the current input before the favourites download is started.
  mNavigator.favoritesController()->checkFavoriteSupportForCurrentInput();
  mNavigator.favoritesController()->createListenOnlyViewAndStartDownloadingFavList();
}

void NUIStreamingController::recreateViewsAfterInputChange() {
  NUIRemoteController& remote = *mNavigator.remoteController();
  remote.createRemoteUIArray();
  remote.populateRemoteBarData();
  mNavigator.streamingBarsController()->setStreamingBarItems();
  // Undoes the lock that switchInputWithIndex() put on the view, once the new input's keys and
  // slots are in place.
  if (NUIStreamingView* view = mNavigator.streamingView()) view->disableButtonAndSwipeGesture(false);
  mNavigator.favoritesController()->checkFavoriteSupportForCurrentInput();
  mNavigator.favoritesController()->createListenOnlyViewAndStartDownloadingFavList();
}

void NUIStreamingController::createWhatsConnectedInputArrayAndView() {
  NUIScreens& screens = mNavigator.screens();
  std::vector<PL::Ref<PL::Object>>& inputArray = mWhatsConnectedInputArray;
  // The old view and list go before the device is looked at, so without a device there is neither
  // a view nor a stale list.
  removeSuperViewAndRelease(screens.mWhatsConnectedView);
  inputArray.clear();
  NUIEngineHandles& handles = mNavigator.handles();
  if (!handles.mSDK_TavraBox) return;
  const std::vector<PL::Ref<NUIInputDetails>> inputs = NUIInputDetails::ArrayFromDevice(handles.mSDK_TavraBox.Get());
  // The array and the view refer to the same input objects, in the same order, so an index in one
  // fits the other.
  for (const PL::Ref<NUIInputDetails>& i : inputs) inputArray.push_back(i);
  screens.mWhatsConnectedView = PL::Make<NUIWhatsConnectedView>(inputs, &mNavigator.commandTarget());
}

// ---- Firmware and model check

void NUIStreamingController::checkForMinFW() {
  // Looks up the model's two configuration entries and acts on them. Allowed without a minimum:
  // nothing. Allowed with one: an alert, and a stop for four models. Not allowed: an alert and a
  // stop. No firmware version is compared here, so the method itself does not decide whether the
  // device is up to date.
  NUIEngineHandles& handles = mNavigator.handles();
  int32_t model = -1;
  if (!handles.mSDK_TavraBox || !UIReadNumber(handles.mSDK_TavraBox.Get(), kFirmwareBoxModel, model)) model = -1;
  const CSE_UAL_Desc8 set(kFirmwareCompatibilitySet), resource(FirmwareResourceOf(model));
  std::optional<std::string> minimum;
  // Starts as false, so a missing service or an unreadable entry is treated as a model that may
  // not stream.
  bool allowed = false;
  if (handles.mConfigService) {
    CSE_UAL_Desc8 content, permitted;
    if (SE::SE_Succeeded(handles.mConfigService->SE_GetResource(set, resource, CSE_UAL_Desc8("content"), content)) &&
        content.Length() > 0)
      minimum = std::string(content.Data(), content.Length());
    // The entry must be readable, not empty, and have a number whose low byte is not zero: "1"
    // allows, "0" does not, and neither does "256", since 256 & 0xff is 0.
    allowed = SE::SE_Succeeded(handles.mConfigService->SE_GetResource(
                  set, resource, CSE_UAL_Desc8("streaming-allowed"), permitted)) &&
              permitted.Length() > 0 && (permitted.SE_Atoi() & 0xff) != 0;
  }
  // May be null; the messages below then get empty text where the address would stand.
  const NUIConfigServiceData* config = handles.mDataArchiver ? handles.mDataArchiver->mConfigData.Get() : nullptr;
  auto markAndStop = [this, &handles] {
    // The outcome is set before the stop, while the handle is still there to take it.
    if (handles.mSDK_RuvuvIvizud)
      handles.mSDK_RuvuvIvizud->SE_SetProperty(kFirmwarePropAnalyticsOutcome,
                                               CSE_SMValue(CSE_UAL_Desc8(kFirmwareOutcomeUnsupported)));
    mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
  };
  if (allowed) {
    if (!minimum) return;
    const std::string message = UIFillPlaces(UILocalizedString("TBILErrorLessThanMinSupportedFWMsg"),
                                           {*minimum, config ? config->mTavraBoxUrl : std::string()});
    PL::Make<NUICustomAlertView>(UILocalizedString("TBILErrorLessThanMinSupportedFWTitle"), message, nullptr,
                                 UILocalizedString("OKText"), std::nullopt)
        ->show();
    // For these models the alert also ends the stream; for other allowed models it is a notice and
    // streaming goes on.
    if (model == 7 || model == 8 || model == 17 || model == 18) markAndStop();
    return;
  }
  // These two models have a message of their own, with no update address to fill in.
  if (model == 9 || model == 14) {
    showCustomAlert(std::string("TBILErrorBoxNotSupportedTitle"),
                    std::string("TBILErrorSequoiaMapleBoxNotSupportedMsg"));
  } else {
    const std::string message = UIFillPlaces(UILocalizedString("TBILErrorBoxNotSupportedMsg"),
                                           {config ? config->mLegacyBoxUpdateUrl : std::string()});
    PL::Make<NUICustomAlertView>(UILocalizedString("TBILErrorBoxNotSupportedTitle"), message, nullptr,
                                 UILocalizedString("OKText"), std::nullopt)
        ->show();
  }
  markAndStop();
}

// ---- The remote list

void NUIStreamingController::loadRemoteControlArray() {
  // The same order as when connecting, list then record then slots, but without the favourites
  // steps.
  mNavigator.remoteController()->createRemoteUIArray();
  if (NUIStreamingView* view = mNavigator.streamingView()) view->setDefaultBtnsDisabled(false);
  mNavigator.remoteController()->populateRemoteBarData();
  mNavigator.streamingBarsController()->setStreamingBarItems();
}
