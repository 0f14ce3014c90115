// The remote-control keys pressed over the live video: the streaming bar's slots, the DVR bar, the
// on-screen-display keys, the keypad's channel number, the full remote and the tuner's keys. Each handler
// tests the data it depends on first and otherwise does nothing; usage is counted only while the settings'
// privacy switch is on.
//
// The commands are a table, a row each: the command, its data's type and its handler. Data objects: a
// pointer to a signed 32-bit slot, item, key or repeat count (86, 94-99, 103, 104), a std::string (100). A
// missing data object leaves the command out.
//
// Main thread only.
#include "Remote/NUIRemoteKeysController.h"

#include <cstddef>
#include <string>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "RCIL/RemoteCommand.h"
#include "Remote/NUIRemoteBarData.h"
#include "Remote/NUIRemoteBarView.h"
#include "Remote/NUIRemoteController.h"
#include "Remote/NUIRemoteItems.h"
#include "Streaming/NUIStreamingBarsController.h"
#include "Streaming/NUIStreamingController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUITPMState.h"

namespace {

using SE_RCIL::ISE_RemoteCommand;

// Usage counters raised here.
constexpr int32_t kCountKeypadChannel = 2;
constexpr int32_t kCountProgramGuideKey = 5;

std::string RemoteKeyName(const CSE_UAL_Desc8& d) { return std::string(d.Data() ? d.Data() : "", d.Length()); }

// What several handlers share: the streaming view as it was when the command arrived, and small steps on
// the navigator.
struct KeySteps {
  explicit KeySteps(NUIRemoteKeysNavigator& owner) : nav(owner), streaming(owner.streamingView()) {}

  NUIRemoteKeysNavigator& nav;
  NUIStreamingView* streaming;

  // Touches on the video on or off (nothing without a streaming view).
  void Touch(bool on) const {
    if (streaming) streaming->setMAllTouchDisabled(!on);
  }

  // A remote-control key counted under its name, while there is a player.
  void CountKey(const std::string& name) const {
    if (nav.hasPlayer()) nav.usageRecording()->remoteControlPressed(name, 1);
  }

  // The remote bar on screen switched to tab (nothing without one).
  void SwitchRemoteBarTab(int32_t tab) const {
    NUIStreamingBarsController* bars = nav.streamingBarsController();
    if (auto* bar = bars ? dynamic_cast<NUIRemoteBarView*>(bars->mRemoteBarView.Get()) : nullptr)
      bar->switchToTab(tab);
  }
};

// The controller's commands, a row each: the command, its data's type and its handler. The DVR, remote and
// tuner choices and the repeat counts carry a 32-bit number, the keypad a text.
using RemoteKeysTable = NUICommandTable<NUIRemoteKeysController>;
constexpr RemoteKeysTable::Row kRemoteKeysCommands[] = {
    RemoteKeysTable::Command<void, &NUIRemoteKeysController::handleStreamingBarSlotCmd>(EStreamingBarSlot1Cmd),
    RemoteKeysTable::Command<void, &NUIRemoteKeysController::handleStreamingBarSlotCmd>(EStreamingBarSlot2Cmd),
    RemoteKeysTable::Command<const int32_t, &NUIRemoteKeysController::handleDVRBarButtonCmd>(EDVRBarButtonCmd),
    RemoteKeysTable::Command<void, &NUIRemoteKeysController::handleOSDViewKeyCmd>(EOSDViewRecordCmd),
    RemoteKeysTable::Command<void, &NUIRemoteKeysController::handleOSDViewKeyCmd>(EOSDViewLiveTVCmd),
    RemoteKeysTable::Command<void, &NUIRemoteKeysController::handleOSDViewKeyCmd>(EOSDViewExitCmd),
    RemoteKeysTable::Command<void, &NUIRemoteKeysController::handleOSDViewKeyCmd>(EOSDViewMenuCmd),
    RemoteKeysTable::Command<void, &NUIRemoteKeysController::handleOSDViewKeyCmd>(EOSDViewJumpCmd),
    RemoteKeysTable::Command<void, &NUIRemoteKeysController::handleOSDViewKeyCmd>(EOSDViewSelectCmd),
    RemoteKeysTable::Command<const int32_t, &NUIRemoteKeysController::handleOSDViewRepeatedKeyCmd>(
        EOSDViewCursorUpCmd),
    RemoteKeysTable::Command<const int32_t, &NUIRemoteKeysController::handleOSDViewRepeatedKeyCmd>(
        EOSDViewCursorDownCmd),
    RemoteKeysTable::Command<const int32_t, &NUIRemoteKeysController::handleOSDViewRepeatedKeyCmd>(
        EOSDViewCursorLeftCmd),
    RemoteKeysTable::Command<const int32_t, &NUIRemoteKeysController::handleOSDViewRepeatedKeyCmd>(
        EOSDViewCursorRightCmd),
    RemoteKeysTable::Command<const int32_t, &NUIRemoteKeysController::handleOSDViewRepeatedKeyCmd>(
        EOSDViewPageUpCmd),
    RemoteKeysTable::Command<const int32_t, &NUIRemoteKeysController::handleOSDViewRepeatedKeyCmd>(
        EOSDViewPageDownCmd),
    RemoteKeysTable::Command<const std::string, &NUIRemoteKeysController::handleRemoteBarKeypadTabEnterCmd>(
        ERemoteBarKeypadTabEnterCmd),
    RemoteKeysTable::Command<const int32_t, &NUIRemoteKeysController::handleRemoteBarIrButtonCmd>(
        ERemoteBarIrButtonCmd),
    RemoteKeysTable::Command<const int32_t, &NUIRemoteKeysController::handleRemoteBarTunerButtonCmd>(
        ERemoteBarTunerButtonCmd),
};

static_assert(RemoteKeysTable::HasUniqueCommands(kRemoteKeysCommands));
static_assert(UIHasOneRowPerCommandWhere(kRemoteKeysCommands,
                                         [](int32_t c) {
                                           return UICommandGroupOf(c) == EUICommandGroup::Streaming &&
                                                  NUIRemoteKeysController::IsRemoteKeysCommand(c);
                                         }),
              "a row for each of 40-41, 86, 88-100 and 103-104, and no other");

}  // namespace

NUIRemoteKeysController::NUIRemoteKeysController(NUIRemoteKeysNavigator& navigator) : mNavigator(navigator) {}

bool NUIRemoteKeysController::handleRemoteKeysCommand(int32_t command, NUICommandData data) {
  return RemoteKeysTable::Dispatch(kRemoteKeysCommands, *this, command, data);
}

void NUIRemoteKeysController::handleStreamingBarSlotCmd(int32_t command) {
  mNavigator.streamingActions()->handleDynamicStreamingBarButtonCmd(command == EStreamingBarSlot1Cmd ? 0 : 1);
}

void NUIRemoteKeysController::handleDVRBarButtonCmd(const int32_t* slot) {
  const KeySteps h(mNavigator);
  NUIRemoteController* remote = mNavigator.remoteController();
  if (!slot || !remote || !remote->mRemoteBarData) return;
  const int32_t index = *slot;
  if (index < 0 || static_cast<size_t>(index) >= remote->mRemoteBarData->mDVRTabArray.size()) return;
  const PL::Ref<NUIDVRBarBtnItem>& item = remote->mRemoteBarData->mDVRTabArray[static_cast<size_t>(index)];
  ISE_RemoteCommand* key = item ? item->mRemoteCmd() : nullptr;
  if (!key) return;
  const std::string name = RemoteKeyName(key->GetName());
  mNavigator.usageRecording()->deviceUsageLog()->logWrenEventWithFIDAndMsg("Tapped: DVR Button :" + name);
  h.CountKey(name);
  mNavigator.streamingActions()->sendIrCommand(key->GetCode());
}

void NUIRemoteKeysController::handleOSDViewKeyCmd(int32_t command) {
  mNavigator.streamingActions()->handleDPadTabCmd(command, 1);
}

void NUIRemoteKeysController::handleOSDViewRepeatedKeyCmd(int32_t command, const int32_t* count) {
  if (!count) return;
  mNavigator.streamingActions()->handleDPadTabCmd(command, *count);
}

void NUIRemoteKeysController::handleRemoteBarKeypadTabEnterCmd(const std::string* number) {
  const KeySteps h(mNavigator);
  if (!number) return;
  mNavigator.usageRecording()->deviceUsageLog()->logWrenEventWithFIDAndMsg(
      "Tapped: Keypad Enter Command (ERemoteBarKeypadTabEnterCmd)");
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  h.Touch(true);
  if (mNavigator.usageRecording()->isUsageCountingAllowed()) {
    mNavigator.usageRecording()->countUsage(kCountKeypadChannel);
    mNavigator.usageRecording()->setChannelNumber(*number);
  }
  mNavigator.streamingActions()->switchToChannelNumber(*number);
  mNavigator.session().mShowFSV = true;
  NUIStreamingBarsController* bars = mNavigator.streamingBarsController();
  mNavigator.switchToView(nullptr, bars ? &bars->mRemoteBarView : nullptr, EViewTransitionFadeIn, false);
}

void NUIRemoteKeysController::handleRemoteBarIrButtonCmd(const int32_t* item) {
  const KeySteps h(mNavigator);
  NUIRemoteController* remote = mNavigator.remoteController();
  if (!item || !remote) return;
  const int32_t index = *item;
  if (index < 0 || static_cast<size_t>(index) >= remote->mRemoteUIArray.size()) return;
  auto* remoteItem = dynamic_cast<NUIIrRemoteItem*>(remote->mRemoteUIArray[static_cast<size_t>(index)].Get());
  ISE_RemoteCommand* key = remoteItem ? remoteItem->mRemoteCommand() : nullptr;
  if (!key) return;
  h.CountKey(RemoteKeyName(key->GetName()));
  mNavigator.streamingActions()->sendIrCommand(key->GetCode());
  if (mNavigator.usageRecording()->isUsageCountingAllowed() &&
      NUIRemoteController::HasFunction(key, "F_PROGUIDE", true))
    mNavigator.usageRecording()->countUsage(kCountProgramGuideKey);
  if (remote->showOSDView(key)) {
    h.Touch(false);
    h.SwitchRemoteBarTab(1);
  }
}

void NUIRemoteKeysController::handleRemoteBarTunerButtonCmd(const int32_t* key) {
  const KeySteps h(mNavigator);
  if (!key) return;
  switch (*key) {
    case 1:
      mNavigator.streamingActions()->changeChannel(0);
      h.CountKey("Channel Up");
      break;
    case 2:
      mNavigator.streamingActions()->changeChannel(1);
      h.CountKey("Channel Down");
      break;
    case 3:
      mNavigator.streamingActions()->changeChannel(2);
      h.CountKey("Last Channel");
      break;
    case 4:
      mNavigator.setSubState(EStreamingSubStateRemoteBar);
      h.Touch(false);
      h.SwitchRemoteBarTab(2);
      break;
    default:
      break;
  }
}
