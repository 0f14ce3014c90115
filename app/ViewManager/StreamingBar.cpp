// The view manager's side of the streaming bar and its overlays: what a press on one of the bar's two remote
// slots does (a key, a channel step, or the remote bar; what the slots show is the bars controller's), how a
// D-pad key becomes key codes, and the short-lived channel logo, channel step and swipe-error boxes over the
// video.
//
// The presses are counted in the usage counters (only while the settings' privacy switch allows counting).
// Main thread only.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Remote/NUIRemoteBarView.h"
#include "Streaming/NUIChannelLogoView.h"
#include "Streaming/NUIChannelUpDownView.h"
#include "Streaming/NUIFavoriteSwipeErrorView.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"

namespace {

using SE_RCIL::ISE_RemoteCommand;

constexpr const char* kGuideFunction = "F_PROGUIDE";
constexpr const char* kDvrFunction = "F_DVR";
constexpr int32_t kRemoteBarTransition = 4;
constexpr int32_t kRemoteBarTabDPad = 1;
constexpr int32_t kRemoteBarTabKeypad = 2;
// Usage counters counted here.
constexpr int32_t kCounterGuideKey = 5;
constexpr int32_t kCounterDvrKey = 7;
constexpr int32_t kCounterFavoriteLogo = 1;
constexpr int32_t kCallSignBySwipe = 2;
// Channel properties.
constexpr int32_t kChannelStationNumber = 505;
constexpr int32_t kChannelAffiliateId = 509;
constexpr int32_t kChannelCallSign = 510;

std::string NameOf(ISE_RemoteCommand* command) {
  const CSE_UAL_Desc8 name = command->GetName();
  return name.Data() ? std::string(name.Data(), name.Length()) : std::string();
}

ISE_RemoteCommand* CommandOfItem(PL::Object* item) {
  auto* ir = dynamic_cast<NUIIrRemoteItem*>(item);
  return ir ? ir->mRemoteCommand() : nullptr;
}

// A channel property as text: an 8-bit or UTF-16 text (each unit narrowed), or a number in decimal; none
// when it cannot be read.
std::optional<std::string> ChannelText(ISE_SMPropSet* channel, int32_t id) {
  CSE_SMValue v;
  if (!channel || SE::SE_Failed(channel->SE_GetProperty(id, v))) return std::nullopt;
  if (const CSE_UAL_Desc8* t = v; t) return t->Data() ? std::string(t->Data(), t->Length()) : std::string();
  if (const CSE_UAL_Desc16* t = v; t) {
    std::string s;
    for (uint32_t i = 0; i < t->Length(); ++i) s.push_back(static_cast<char>(t->Data()[i] & 0xff));
    return s;
  }
  if (v.Type() == CSE_SMValue::SE_TYPE_INT) return std::to_string(static_cast<int32_t>(v));
  return std::nullopt;
}

double DelayOf(const PL::Value& controllerDict, const char* key) {
  const PL::Value* v = controllerDict.Find(key);
  return v && v->IsNumber() ? v->AsReal() : 0;
}

PL::View* RootOf(NUIViewManager& vm) {
  return vm.mViewController && vm.mViewController->IsViewLoaded() ? vm.mViewController->GetView() : nullptr;
}

void StopTimer(PL::Ref<PL::Timer>& timer) {
  if (timer) timer->Invalidate();
  timer.Reset();
}

// Shows an overlay in its field on the root view with a one-shot timer of delay seconds that takes it away.
template <class V>
void ShowTimedOverlay(NUIViewManager& vm, PL::Ref<PL::View>& field, PL::Ref<PL::Timer>& timer,
                      const PL::Ref<V>& overlay, double delay, void (NUIViewManager::*expired)(PL::Timer&)) {
  field = overlay;
  if (PL::View* root = RootOf(vm)) root->AddSubview(overlay.Get());
  std::shared_ptr<NUIViewManager*> owner = vm.mStreamingLiveness.owner;
  timer = PL::Timer::Scheduled(delay, false, [owner, expired](PL::Timer& t) {
    if (NUIViewManager* m = *owner) (m->*expired)(t);
  });
}

}  // namespace

// ---- Slots (what the slots show is the bars controller's)

void NUIViewManager::handleDynamicStreamingBarButtonCmd(int32_t slot) {
  const bool guide = mBars->showGuideInStreamingView();
  int32_t index = slot;
  if (guide && slot == 1) index = 0;
  const int32_t count = static_cast<int32_t>(mRemote->mRemoteUIArray.size());
  auto* view = dynamic_cast<NUIStreamingView*>(mStreamingView.Get());
  auto openRemoteBar = [&](int32_t tab) {
    mStage->mSubState = EStreamingSubStateRemoteBar;
    if (view) view->setMAllTouchDisabled(true);
    if (tab == kRemoteBarTabKeypad) recordFirstAction("Keypad");
    mBars->createRemoteBarViewWithTab(tab);
    switchToView(mBars->mRemoteBarView.Get(), NUIViewFieldAddress(), kRemoteBarTransition, true);
  };

  if (mRemote->mRemoteTypeTuner) {
    if (index < 0 || index >= count) return;
    auto* tuner = dynamic_cast<NUITunerRemoteItem*>(mRemote->mRemoteUIArray[index].Get());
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
        openRemoteBar(kRemoteBarTabKeypad);
        return;
      default:
        return;
    }
    if (isUsageCountingAllowed()) {
      recordFirstAction(name);
      if (mSDK_RuvuvIvizud) remoteControlPressed(name, 1);
    }
    return;
  }

  if (index == 0 && guide) {
    ISE_RemoteCommand* first = CommandOfItem(count > 0 ? mRemote->mRemoteUIArray[0].Get() : nullptr);
    index = NUIRemoteController::HasFunction(first, kGuideFunction) && count > 1 ? 1 : 0;
  }
  if (index < 0 || index >= count) return;
  ISE_RemoteCommand* command = CommandOfItem(mRemote->mRemoteUIArray[index].Get());
  if (!command) return;
  // The item keeps the command; hold it across the calls below, which may rebuild the list.
  SE_Ref<ISE_RemoteCommand> held(command);
  sendIrCommand(held->GetCode());
  if (isUsageCountingAllowed()) {
    const std::string name = NameOf(held.Get());
    remoteControlPressed(name, 1);
    if (NUIRemoteController::HasFunction(held.Get(), kGuideFunction, true)) countUsage(kCounterGuideKey);
    if (NUIRemoteController::HasFunction(held.Get(), kDvrFunction, true)) countUsage(kCounterDvrKey);
    recordFirstAction(name);
  }
  if (mRemote->showOSDView(held.Get())) openRemoteBar(kRemoteBarTabDPad);
}

// ---- On-screen-display keys

namespace {

constexpr const char* kDPadFunctions[] = {"F_RECORD",    "F_LIVETV",      "F_EXIT",        "F_MENU",
                                          "F_JUMP",      "F_SELECT",      "F_CURSOR_UP",   "F_CURSOR_DOWN",
                                          "F_CURSOR_LEFT", "F_CURSOR_RIGHT", "F_PGUP",        "F_PGDOWN"};
constexpr int32_t kFirstDPadKey = 88;

}  // namespace

const char* NUIViewManager::DPadFunctionForKey(int32_t keyCode) {
  const int32_t i = keyCode - kFirstDPadKey;
  if (i < 0 || i >= static_cast<int32_t>(std::size(kDPadFunctions))) return nullptr;
  return kDPadFunctions[i];
}

void NUIViewManager::handleDPadTabCmd(int32_t keyCode, int32_t count) {
  if (!mSDK_RemoteControl) return;
  const char* function = DPadFunctionForKey(keyCode);
  SE_Ref<ISE_RemoteCommand> command;
  if (function) command.Attach(mSDK_RemoteControl->GetCommandByFunction(CSE_UAL_Desc8(function)));
  if (!command) return;
  const uint8_t code = command->GetCode();
  if (isUsageCountingAllowed()) {
    const std::string name = NameOf(command.Get());
    if (count > 1) setMultipleArrayCmd(name);
    remoteControlPressed(name, count);
  }
  command.Reset();
  if (count < 2)
    sendIrCommand(code);
  else
    handleOSDCommandsForIRCode(code, count);
}

void NUIViewManager::handleOSDCommandsForIRCode(uint8_t code, int32_t count) {
  if (count <= 0) return;
  const std::vector<uint8_t> codes(static_cast<size_t>(count), code);
  sendIrCommandArrayWithCount(codes, count);
}

// ---- Channel overlays

void NUIViewManager::showChannelLogosView() {
  if (!getBoolFlagValue(EBooleanStateFavoritesAvailable) || !mUserFavoriteList || mSelectedFavIndex < 0) return;
  ISE_SMPropSet* raw = nullptr;
  const uint32_t index = static_cast<uint32_t>(mSelectedFavIndex);
  if (SE::SE_Failed(mUserFavoriteList->GetAt(index, &raw)) || !raw) return;
  SE_Ref<ISE_SMPropSet> entry = SE_Ref<ISE_SMPropSet>::Adopt(raw);
  // The affiliate id as a decimal integer (a text id is read as one), or nothing when it is missing.
  std::string image = ".png";
  if (std::optional<std::string> affiliate = ChannelText(entry.Get(), kChannelAffiliateId); affiliate && !affiliate->empty())
    image = std::to_string(std::atoi(affiliate->c_str())) + ".png";
  const std::optional<std::string> number = ChannelText(entry.Get(), kChannelStationNumber);
  std::string display;
  if (number)
    display = UIDisplayStringFromChannelNameAndNumber(ChannelText(entry.Get(), kChannelCallSign), number).value_or("");
  if (isUsageCountingAllowed() && mSDK_RuvuvIvizud) {
    if (!display.empty()) setFavoriteName(display, 1);
    countUsage(kCounterFavoriteLogo);
  }
  StopTimer(mChannelLogoViewTimer);
  removeSuperViewAndRelease(mChannelLogoView);
  ShowTimedOverlay(*this, mChannelLogoView, mChannelLogoViewTimer, PL::Make<NUIChannelLogoView>(image, display),
                   DelayOf(mControllerDict, "ChannelLogoViewTimerDelay"), &NUIViewManager::channelLogoViewTimerTriggered);
}

void NUIViewManager::channelLogoViewTimerTriggered(PL::Timer&) {
  mChannelLogoViewTimer.Reset();
  removeSuperViewAndRelease(mChannelLogoView);
}

void NUIViewManager::showChannelUpDownView(int32_t type) {
  StopTimer(mChannelUpDownTimer);
  removeSuperViewAndRelease(mChannelUpDownView);
  ShowTimedOverlay(*this, mChannelUpDownView, mChannelUpDownTimer, PL::Make<NUIChannelUpDownView>(type),
                   DelayOf(mControllerDict, "ChannelUpDownViewTimerDelay"),
                   &NUIViewManager::channelUpDownViewTimerTriggered);
}

void NUIViewManager::channelUpDownViewTimerTriggered(PL::Timer&) {
  mChannelUpDownTimer.Reset();
  removeSuperViewAndRelease(mChannelUpDownView);
}

void NUIViewManager::showErrorMessageWhileLeftRightSwipe(int32_t errorType) {
  if (mFavoriteSwipeErrorView) return;
  ShowTimedOverlay(*this, mFavoriteSwipeErrorView, mSwipeErrorViewTimer, PL::Make<NUIFavoriteSwipeErrorView>(errorType),
                   DelayOf(mControllerDict, "SwipeErrorViewTimerDelay"), &NUIViewManager::swipeErrorViewTimerTriggered);
}

void NUIViewManager::swipeErrorViewTimerTriggered(PL::Timer&) {
  mSwipeErrorViewTimer.Reset();
  removeSuperViewAndRelease(mFavoriteSwipeErrorView);
}

void NUIViewManager::changeChannelWhileLeftRightSwipe() {
  if (!mUserFavoriteList) return;
  uint32_t count = 0;
  if (SE::SE_Failed(mUserFavoriteList->GetCount(count))) return;
  if (mSelectedFavIndex < 0 || static_cast<uint32_t>(mSelectedFavIndex) >= count) return;
  ISE_SMPropSet* raw = nullptr;
  const uint32_t index = static_cast<uint32_t>(mSelectedFavIndex);
  if (SE::SE_Failed(mUserFavoriteList->GetAt(index, &raw)) || !raw) return;
  SE_Ref<ISE_SMPropSet> entry = SE_Ref<ISE_SMPropSet>::Adopt(raw);
  if (std::optional<std::string> number = ChannelText(entry.Get(), kChannelStationNumber))
    switchToChannelNumber(*number);
  if (isUsageCountingAllowed())
    setCallSignName(ChannelText(entry.Get(), kChannelCallSign).value_or(""), kCallSignBySwipe);
}
