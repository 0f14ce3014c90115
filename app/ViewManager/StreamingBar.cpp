// The view manager's side of the streaming bar: what a press on one of the bar's two remote slots does (a
// key, a channel step, or the remote bar; what the slots show is the bars controller's), how a D-pad key
// becomes key codes, and the channel change a favourite swipe asks for (the short-lived channel logo,
// channel step and swipe-error boxes over the video are the channel-overlays controller's,
// Streaming/NUIChannelOverlaysController.h).
//
// The presses are counted in the usage counters (only while the settings' privacy switch allows counting).
// Main thread only.
#include <cctype>
#include <cstring>

#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Remote/NUIRemoteBarView.h"
#include "Remote/NUIRemoteKeys.h"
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
constexpr int32_t kCallSignBySwipe = 2;
// Channel properties.
constexpr int32_t kChannelStationNumber = 505;
constexpr int32_t kChannelCallSign = 510;

std::string NameOf(ISE_RemoteCommand* command) {
  const CSE_UAL_Desc8 name = command->GetName();
  return name.Data() ? std::string(name.Data(), name.Length()) : std::string();
}

ISE_RemoteCommand* CommandOfItem(PL::Object* item) {
  auto* ir = dynamic_cast<NUIIrRemoteItem*>(item);
  return ir ? ir->mRemoteCommand() : nullptr;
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
      if (mHandles.mSDK_RuvuvIvizud) mAnalytics->remoteControlPressed(name, 1);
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
    mAnalytics->remoteControlPressed(name, 1);
    if (NUIRemoteController::HasFunction(held.Get(), kGuideFunction, true)) countUsage(kCounterGuideKey);
    if (NUIRemoteController::HasFunction(held.Get(), kDvrFunction, true)) countUsage(kCounterDvrKey);
    recordFirstAction(name);
  }
  if (mRemote->showOSDView(held.Get())) openRemoteBar(kRemoteBarTabDPad);
}

// ---- On-screen-display keys

const char* NUIViewManager::DPadFunctionForKey(int32_t keyCode) {
  const NUIRemoteKey* key = NUIRemoteKeys::ForCommand(keyCode);
  return key ? key->function : nullptr;
}

void NUIViewManager::handleDPadTabCmd(int32_t keyCode, int32_t count) {
  if (!mHandles.mSDK_RemoteControl) return;
  const char* function = DPadFunctionForKey(keyCode);
  SE_Ref<ISE_RemoteCommand> command;
  if (function) command.Attach(mHandles.mSDK_RemoteControl->GetCommandByFunction(CSE_UAL_Desc8(function)));
  if (!command) return;
  const uint8_t code = command->GetCode();
  if (isUsageCountingAllowed()) {
    const std::string name = NameOf(command.Get());
    if (count > 1) mAnalytics->setMultipleArrayCmd(name);
    mAnalytics->remoteControlPressed(name, count);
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

// ---- The favourite swipe's channel change

void NUIViewManager::changeChannelWhileLeftRightSwipe() {
  if (!mHandles.mUserFavoriteList) return;
  uint32_t count = 0;
  if (SE::SE_Failed(mHandles.mUserFavoriteList->GetCount(count))) return;
  if (mSelectedFavIndex < 0 || static_cast<uint32_t>(mSelectedFavIndex) >= count) return;
  ISE_SMPropSet* raw = nullptr;
  const uint32_t index = static_cast<uint32_t>(mSelectedFavIndex);
  if (SE::SE_Failed(mHandles.mUserFavoriteList->GetAt(index, &raw)) || !raw) return;
  SE_Ref<ISE_SMPropSet> entry = SE_Ref<ISE_SMPropSet>::Adopt(raw);
  if (std::optional<std::string> number = NUIChannelOverlaysController::ChannelText(entry.Get(), kChannelStationNumber))
    switchToChannelNumber(*number);
  if (isUsageCountingAllowed())
    mAnalytics->setCallSignName(NUIChannelOverlaysController::ChannelText(entry.Get(), kChannelCallSign).value_or(""),
                                kCallSignBySwipe);
}
