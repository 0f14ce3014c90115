// The view commands sent while a device is connected or being connected: the overlays over the live video
// (what's connected, favourites, gesture help, change quality, listen only, and the options bar's items that
// lead elsewhere; the remote bar comes and goes by the bars controller's table,
// Streaming/NUIStreamingBarsController.h, the options bar by the options-bar controller's,
// Streaming/NUIOptionsBarController.h), the gestures on the video, the remote-control keys, the take-over
// and device-password answers, the favourite choice and the quality change. Each handler tests the states it
// depends on first and otherwise does nothing; usage is counted only while the settings' privacy switch is
// on.
//
// The commands are a table, a row each: the command, its data's type and its handler. Data objects: a
// pointer to one byte (34), a pointer to a signed 32-bit index, count or choice (70, 86, 94-99, 103, 104,
// 118), a std::string (74, 77, 78, 100). A missing data object leaves the command out.
//
// Main thread only.
#include <algorithm>
#include <cctype>
#include <string>
#include <sys/time.h>

#include "Account/NUIConnectView.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGView.h"
#include "RCIL/RemoteCommand.h"
#include "Remote/NUIRemoteBarView.h"
#include "SM/Value.h"
#include "Streaming/NUIChangeVideoQualityView.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIGestureView.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/RunLoop.h"

namespace {

using SE_RCIL::ISE_RemoteCommand;

// Usage counters raised here.
constexpr int32_t kCountChannelUpDown = 0;
constexpr int32_t kCountKeypadChannel = 2;
constexpr int32_t kCountDoubleTap = 3;
constexpr int32_t kCountProgramGuideKey = 5;
constexpr int32_t kCountGuideOpened = 6;
constexpr int32_t kCountGuideShown = 9;

// Channel properties of a favourite list entry.
constexpr int32_t kChannelCallSign = 510;
constexpr int32_t kChannelNumber = 505;

// Player properties of the bit-rate refresh.
constexpr int32_t kPlayerHttpMode = 2007;
constexpr int32_t kPlayerBitRate = 2002;

// Device models that a firmware update gives high quality.
bool ModelNeedsFirmwareForHQ(int32_t product) {
  return product == 7 || product == 8 || product == 13 || product == 17 || product == 18;
}

// Gives null both for an empty reference and for a view of another class, so callers test the
// result before using it.
NUIStreamingView* StreamingView(const PL::Ref<PL::View>& v) { return dynamic_cast<NUIStreamingView*>(v.Get()); }

std::string Text(const CSE_UAL_Desc8& d) { return std::string(d.Data() ? d.Data() : "", d.Length()); }

// The property as text: 8-bit and 16-bit texts (the latter taken byte-wise, which keeps digits) and numbers.
bool ReadText(ISE_SMPropSet* set, int32_t id, std::string& out) {
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v))) return false;
  if (const CSE_UAL_Desc16* t = v) {
    // The characters are appended one at a time, so whatever the caller left in out has to go
    // first.
    out.clear();
    for (uint32_t i = 0; i < t->Length(); ++i) out.push_back(static_cast<char>(t->Data()[i]));
    return true;
  }
  if (const CSE_UAL_Desc8* t = v) {
    out = Text(*t);
    return true;
  }
  return false;
}

int64_t NowMilliseconds() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  // The seconds are widened to 64 bits before the multiplication so that it cannot overflow a
  // 32-bit time type. The microseconds are cut, not rounded: 5 s and 999999 µs give 5999.
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

}  // namespace

// ---- The device operations the commands use

void NUIViewManager::switchToChangeQualityView() {
  mStage->mSubState = EStreamingSubStateChangeQuality;
  const bool hls = checkIsHQSupported();
  // The two flags exclude each other. Automatic mode is offered only where high quality is
  // supported, and the firmware hint only where it is not and the model is one of those listed
  // above, such as product 8.
  const bool autoMode = hls && mMariProfileFirstMode != 0;
  const bool fwUpdate = !hls && ModelNeedsFirmwareForHQ(mProductID);
  // The field is about to be overwritten, so a quality view still on screen is taken down first;
  // otherwise nothing here could remove it later.
  removeSuperViewAndRelease(mChangeVideoQualityView);
  mChangeVideoQualityView = PL::Make<NUIChangeVideoQualityView>(mVideoQualityType, hls, autoMode, fwUpdate, this);
  if (!mChangeVideoQualityView) return;
  // The switch waits for the next turn, after the handler that asked for the view has returned.
  std::weak_ptr<NUIViewManager*> alive = mSwitchLiveness.owner;
  SE_Platform::RunLoop::Main().Perform([alive] {
    // The weak token shows whether the view manager still exists when the task runs. Capturing
    // this directly would leave the task with a dangling pointer if the manager went away first.
    std::shared_ptr<NUIViewManager*> owner = alive.lock();
    NUIViewManager* vm = owner ? *owner : nullptr;
    // The field is read again in the new turn, because the quality view may have been removed
    // between the request and the switch.
    if (vm && vm->mChangeVideoQualityView)
      vm->switchToView(vm->mChangeVideoQualityView.Get(), &vm->mGestureView, EViewTransitionFadeIn, false);
  });
}

// ---- The commands

namespace {

// What several handlers share: the streaming view as it was when the command arrived, and small steps on
// the view manager's fields.
struct StreamingCommandHelpers {
  // The streaming view is looked up once, when the helper is built, and kept as a plain pointer.
  // It does not keep the view alive, so a handler that takes streaming down should read
  // mStreamingView again afterwards.
  explicit StreamingCommandHelpers(NUIViewManager& owner) : vm(owner), streaming(StreamingView(owner.mStreamingView)) {}

  NUIViewManager& vm;
  NUIStreamingView* streaming;

  // Touches on the video on or off (nothing without a streaming view).
  void Touch(bool on) const {
    // The view's setter takes "disabled", so the flag is inverted: Touch(true) passes false and
    // lets touches through.
    if (streaming) streaming->setMAllTouchDisabled(!on);
  }

  // A remote-control key counted under its name, while there is a player.
  void CountKey(const std::string& name) const {
    if (vm.mSDK_RuvuvIvizud) vm.mAnalytics->remoteControlPressed(name, 1);
  }

  // The listen-only view goes and the favourites strip with it, once the player is back to audio and video.
  void LeaveListenOnly() const {
    // Callers come here only after changePlayerMode(0) has returned true. If the change fails, the
    // sub-state, the listen-only view and the favourites strip all stay as they are.
    vm.mStage->mSubState = EStreamingSubStateVideoOnly;
    Touch(true);
    vm.removeStreamingSubView(&vm.mListenOnlyView, EViewTransitionStreamingSlideFromRight, false);
    vm.mOptions->mDimAVModeButtonInOptionsView = true;
    removeSuperViewAndRelease(vm.mFavoriteView);
    vm.showAcitivityIndicator(true);
    // The audio-only flag has to follow the player back to audio and video, or code that reads it
    // would still take the session for listen only.
    vm.setBooleanState(EBooleanStateAudioOnly, false);
  }

  // A new guide screen in the given mode over the stored guide data, with the user's favourite list when
  // withList.
  PL::Ref<NUIEPGView> GuideView(int32_t mode, bool withList) const {
    // Without a data archiver the reference is empty and the guide view is built with a null data
    // pointer. The local reference holds the data while the view is being made.
    PL::Ref<NUIEPGData> guide = vm.mDataArchiver ? vm.mDataArchiver->mEPGData : PL::Ref<NUIEPGData>();
    // The handlers below use mode 0 for the guide with a stored line-up, 1 for the guide without
    // one and 2 for editing favourites.
    return PL::Make<NUIEPGView>(vm.mGuide.get(), mode, guide.Get(), withList ? vm.mUserFavoriteList.Get() : nullptr);
  }
};

// The streaming group's commands, a row each: the command, its data's type and its handler. The
// what's-connected choice carries one byte, the favourite, DVR, remote and quality choices and the repeat
// counts a 32-bit number, the password and keypad commands a text.
using StreamingCommandTable = NUICommandTable<NUIViewManager>;
// Several commands may share a handler, which then receives the command number and tells them
// apart by it, as the two bar slots and the swipes do. A row's type must match what the sender
// passes, since the handler reads the data through a pointer of that type.
constexpr StreamingCommandTable::Row kStreamingCommands[] = {
    // ---- Overlays
    StreamingCommandTable::Command<void, &NUIViewManager::handleGestureViewCloseCmd>(EGestureViewCloseCmd),
    StreamingCommandTable::Command<const uint32_t, &NUIViewManager::handleWhatsConnectedViewSelectInputCmd>(
        EWhatsConnectedViewSelectInputCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleWhatsConnectedViewBackCmd>(EWhatsConnectedViewBackCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleWhatsConnectedViewTouchOutsideCmd>(
        EWhatsConnectedViewTouchOutsideCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleStreamingBarFavoritesCmd>(EStreamingBarFavoritesCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleStreamingGuideCmd>(EStreamingGuideCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleStreamingBarSlotCmd>(EStreamingBarSlot1Cmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleStreamingBarSlotCmd>(EStreamingBarSlot2Cmd),
    StreamingCommandTable::Command<void, &NUIViewManager::switchToChangeQualityView>(EStreamingBarVideoQualityCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOptionsBarBitrateRefreshCmd>(
        EOptionsBarBitrateRefreshCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleStreamingViewNaturalSizeCmd>(
        EStreamingViewNaturalSizeCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOptionsBarWhatsConnectedCmd>(
        EOptionsBarWhatsConnectedCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOptionsBarHelpCmd>(EOptionsBarHelpCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOptionsBarGestureHelpCmd>(EOptionsBarGestureHelpCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOptionsBarFormatCmd>(EOptionsBarFormatCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOptionsBarDisconnectCmd>(EOptionsBarDisconnectCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleFavoriteViewBackCmd>(EFavoriteViewBackCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleFavoriteViewTouchOutsideCmd>(
        EFavoriteViewTouchOutsideCmd),
    StreamingCommandTable::Command<const int32_t, &NUIViewManager::handleFavoriteViewSelectCmd>(EFavoriteViewSelectCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleFavoriteViewEditCmd>(EFavoriteViewEditCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleEPGViewFavoritesDoneCmd>(EEPGViewFavoritesDoneCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleListenOnlyViewBackCmd>(EListenOnlyViewBackCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleChangeVideoQualityViewCloseCmd>(
        EChangeVideoQualityViewBackCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleChangeVideoQualityViewCloseCmd>(
        EChangeVideoQualityViewTouchOutsideCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleChangeVideoQualityViewHelpCmd>(
        EChangeVideoQualityViewHelpCmd),
    // ---- Gestures on the video
    StreamingCommandTable::Command<void, &NUIViewManager::handleStreamingViewFavoriteSwipeCmd>(
        EStreamingViewSwipeRightCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleStreamingViewFavoriteSwipeCmd>(
        EStreamingViewSwipeLeftCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleStreamingViewChannelSwipeCmd>(EStreamingViewSwipeUpCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleStreamingViewChannelSwipeCmd>(
        EStreamingViewSwipeDownCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleStreamingViewTapCmd>(EStreamingViewTapCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleStreamingViewDoubleTapCmd>(EStreamingViewDoubleTapCmd),
    // ---- Remote-control keys
    StreamingCommandTable::Command<const int32_t, &NUIViewManager::handleDVRBarButtonCmd>(EDVRBarButtonCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOSDViewKeyCmd>(EOSDViewRecordCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOSDViewKeyCmd>(EOSDViewLiveTVCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOSDViewKeyCmd>(EOSDViewExitCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOSDViewKeyCmd>(EOSDViewMenuCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOSDViewKeyCmd>(EOSDViewJumpCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleOSDViewKeyCmd>(EOSDViewSelectCmd),
    StreamingCommandTable::Command<const int32_t, &NUIViewManager::handleOSDViewRepeatedKeyCmd>(EOSDViewCursorUpCmd),
    StreamingCommandTable::Command<const int32_t, &NUIViewManager::handleOSDViewRepeatedKeyCmd>(EOSDViewCursorDownCmd),
    StreamingCommandTable::Command<const int32_t, &NUIViewManager::handleOSDViewRepeatedKeyCmd>(EOSDViewCursorLeftCmd),
    StreamingCommandTable::Command<const int32_t, &NUIViewManager::handleOSDViewRepeatedKeyCmd>(
        EOSDViewCursorRightCmd),
    StreamingCommandTable::Command<const int32_t, &NUIViewManager::handleOSDViewRepeatedKeyCmd>(EOSDViewPageUpCmd),
    StreamingCommandTable::Command<const int32_t, &NUIViewManager::handleOSDViewRepeatedKeyCmd>(EOSDViewPageDownCmd),
    StreamingCommandTable::Command<const std::string, &NUIViewManager::handleRemoteBarKeypadTabEnterCmd>(
        ERemoteBarKeypadTabEnterCmd),
    StreamingCommandTable::Command<const int32_t, &NUIViewManager::handleRemoteBarIrButtonCmd>(ERemoteBarIrButtonCmd),
    StreamingCommandTable::Command<const int32_t, &NUIViewManager::handleRemoteBarTunerButtonCmd>(
        ERemoteBarTunerButtonCmd),
    // ---- Device access and stream control
    StreamingCommandTable::Command<void, &NUIViewManager::handleKickUserViewKickCmd>(EKickUserViewKickCmd),
    StreamingCommandTable::Command<const std::string, &NUIViewManager::handleKickUserViewKickWithPasswordCmd>(
        EKickUserViewKickWithPasswordCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleKickUserViewCancelCmd>(EKickUserViewCancelCmd),
    StreamingCommandTable::Command<const std::string, &NUIViewManager::handleAskPasswordViewAnswerCmd>(
        EAskPasswordViewAdminCmd),
    StreamingCommandTable::Command<const std::string, &NUIViewManager::handleAskPasswordViewAnswerCmd>(
        EAskPasswordViewGuestCmd),
    StreamingCommandTable::Command<void, &NUIViewManager::handleAskPasswordViewCancelCmd>(EAskPasswordViewCancelCmd),
    StreamingCommandTable::Command<const int32_t, &NUIViewManager::handleChangeVideoQualityViewSelectCmd>(
        EChangeVideoQualityViewSelectCmd),
};

// Two rows for the same command stop the build, so no row can hide another.
static_assert(StreamingCommandTable::HasUniqueCommands(kStreamingCommands));
// A command added to the streaming group must get a row here or be claimed by one of the three
// controllers named in the condition; otherwise the build stops. A row for a command outside that
// set stops it as well.
static_assert(UIHasOneRowPerCommandWhere(kStreamingCommands,
                                         [](int32_t c) {
                                           return UICommandGroupOf(c) == EUICommandGroup::Streaming &&
                                                  !NUIStreamingBarsController::IsStreamingBarsCommand(c) &&
                                                  !NUIOptionsBarController::IsOptionsBarCommand(c) &&
                                                  !NUIStreamingErrorsController::IsStreamingErrorsCommand(c);
                                         }),
              "a row for each of 33-37, 39-41, 45-53, 59-60, 65-79, 86, 88-100, 103-104 and 118-121, and no other");

}  // namespace

// The result is the table's own, so the caller learns from it what Dispatch reported for the
// command.
bool NUIViewManager::handleStreamingCommand(int32_t command, NUICommandData data) {
  return StreamingCommandTable::Dispatch(kStreamingCommands, *this, command, data);
}

// ---- Overlays

void NUIViewManager::handleGestureViewCloseCmd() {
  // There are three ways out of the gesture help. The first showing ever leads to the plain video,
  // help opened from the quality view leads back there, and anything else leads to the options
  // bar. The first-showing test comes first and so wins over the other two.
  if (mDataArchiver && mDataArchiver->mMiscData && !mDataArchiver->mMiscData->mGestureViewShown) {
    // The flag is set before the commit so that the saved data already contains it; in the other
    // order the help would count as unseen after a restart.
    mDataArchiver->mMiscData->mGestureViewShown = true;
    mDataArchiver->commitAllDataToFile();
    mStage->mSubState = EStreamingSubStateVideoOnly;
    switchToView(nullptr, &mGestureView, EViewTransitionFadeIn, false);
  } else if (m_bFromChangeQualityView) {
    // Cleared before the quality view is reopened, so that the next close of the gesture help does
    // not return there by mistake.
    m_bFromChangeQualityView = false;
    switchToChangeQualityView();
  } else {
    mStage->mSubState = EStreamingSubStateOptionsBar;
    // createOptionsView fills mOptions->mOptionsView, which the switch reads on the next line, so
    // the order matters.
    mOptions->createOptionsView();
    switchToView(mOptions->mOptionsView.Get(), &mGestureView, EViewTransitionFadeIn, false);
  }
}

void NUIViewManager::handleWhatsConnectedViewSelectInputCmd(const uint32_t* input) {
  if (!input) return;
  mStage->mSubState = EStreamingSubStateVideoOnly;
  switchInputWithIndex(static_cast<uint8_t>(*input));  // the row's low byte, as the input list has always sent it
  switchToView(nullptr, &mWhatsConnectedView, EViewTransitionFlipFromLeft, false);
}

void NUIViewManager::handleWhatsConnectedViewBackCmd() {
  // Back goes up one level to the options bar, which is built anew here; choosing an input or
  // touching outside goes straight to the video.
  mStage->mSubState = EStreamingSubStateOptionsBar;
  mOptions->createOptionsView();
  switchToView(mOptions->mOptionsView.Get(), &mWhatsConnectedView, EViewTransitionFadeIn, false);
}

void NUIViewManager::handleWhatsConnectedViewTouchOutsideCmd() {
  // Leaving by a touch outside sets mShowFSV, as closing the quality view and entering a keypad
  // channel also do; the back command does not.
  mShowFSV = true;
  mStage->mSubState = EStreamingSubStateVideoOnly;
  switchToView(nullptr, &mWhatsConnectedView, EViewTransitionFadeIn, false);
}

void NUIViewManager::handleStreamingBarFavoritesCmd() {
  const StreamingCommandHelpers h(*this);
  recordFirstAction("Favorite");
  mStage->mSubState = EStreamingSubStateFavorites;
  // Touches on the video are turned off while the strip is open. handleFavoriteViewBackCmd turns
  // them on again.
  h.Touch(false);
  createFavoriteView();
  switchtoStreamingSubView(mFavoriteView.Get(), EViewTransitionStreamingSlideFromLeft);
}

void NUIViewManager::handleStreamingGuideCmd() {
  const StreamingCommandHelpers h(*this);
  countUsage(kCountGuideOpened);
  if (h.streaming) h.streaming->showBufferingLevelText(false);
  showAcitivityIndicator(false);
  // An earlier guide is taken down first, because both branches below store a new one in the same
  // field.
  removeSuperViewAndRelease(mEPGView);
  // Only a stored line-up ID makes the full guide possible. Missing archiver, missing guide data
  // and an empty ID are all treated alike and lead to mode 1, which fades in instead of sliding.
  const bool lineUp = mDataArchiver && mDataArchiver->mEPGData && !mDataArchiver->mEPGData->mLineUpId.empty();
  if (lineUp) {
    uint32_t favorites = 0;
    // The list is used only if it exists, can be counted and has at least one entry. A failed
    // count is treated as an empty list, and the guide view then gets null instead of a list.
    const bool withList = mUserFavoriteList && SE::SE_Succeeded(mUserFavoriteList->GetCount(favorites)) &&
                          favorites > 0;
    PL::Ref<NUIEPGView> guide = h.GuideView(0, withList);
    // The favourites query is started before the guide goes on screen, and only with a list that
    // has entries.
    if (withList) guide->startFavQueryWithFavList(mUserFavoriteList.Get());
    mEPGView = guide;
    mStage->mSubState = EStreamingSubStateGuide;
    switchtoStreamingSubView(mEPGView.Get(), EViewTransitionStreamingSlideFromLeft);
    countUsage(kCountGuideShown);
    if (isEPGSupported()) showFirstTimeEPGLaunchTipMessage();
  } else {
    mEPGView = h.GuideView(1, false);
    mStage->mSubState = EStreamingSubStateGuide;
    switchtoStreamingSubView(mEPGView.Get(), EViewTransitionStreamingFade);
    countUsage(kCountGuideShown);
  }
}

void NUIViewManager::handleStreamingBarSlotCmd(int32_t command) {
  // Turns the command into the slot index, 0 for slot 1 and 1 for the other. The table sends only
  // the two slot commands here, so no third case is needed.
  handleDynamicStreamingBarButtonCmd(command == EStreamingBarSlot1Cmd ? 0 : 1);
}

void NUIViewManager::handleOptionsBarBitrateRefreshCmd() {
  if (!mSDK_RuvuvIvizud) return;
  CSE_SMValue mode;
  // Stays 0 if the player cannot give a rate, and the options bar is then told 0.
  int32_t bitrate = 0;
  // In HTTP mode 1 the rate comes from the view manager's own field; in any other mode, or when
  // the mode cannot be read, the player is asked.
  if (SE::SE_Succeeded(mSDK_RuvuvIvizud->SE_GetProperty(kPlayerHttpMode, mode)) && static_cast<uint32_t>(mode) == 1) {
    bitrate = mHTTPStreamBitrate;
  } else {
    CSE_SMValue rate;
    if (SE::SE_Succeeded(mSDK_RuvuvIvizud->SE_GetProperty(kPlayerBitRate, rate)))
      bitrate = static_cast<int32_t>(static_cast<uint32_t>(rate));
  }
  // The refresh can arrive when the options bar is not there. The cast then gives null and the
  // rate is dropped.
  if (auto* bar = dynamic_cast<NUIOptionsBar*>(mOptions->mOptionsView.Get())) bar->updateStreamingBitrate(bitrate);
}

// The video's natural size needs nothing here: the streaming view fits the picture itself.
void NUIViewManager::handleStreamingViewNaturalSizeCmd() {}

void NUIViewManager::handleOptionsBarWhatsConnectedCmd() {
  mStage->mSubState = EStreamingSubStateInputs;
  // Builds the input list and the view that the next line passes on, so it has to run before the
  // switch.
  createWhatsConnectedInputArrayAndView();
  switchToView(mWhatsConnectedView.Get(), &mOptions->mOptionsView, EViewTransitionFadeIn, false);
}

void NUIViewManager::handleOptionsBarHelpCmd() {
  setMainState(EMainStateHelp, EStreamingSubStateNone, ETransitionStateNone);
  // The help view is made before the streaming views are taken down, so there is a screen to
  // switch to once they are gone.
  createHelpView();
  stopStreamingAndDeleteStreamingViews(false, false);
  switchToView(mHelpView.Get(), &mStreamingView, EViewTransitionFlipFromLeft, false);
}

void NUIViewManager::handleOptionsBarGestureHelpCmd() {
  // Records that the help was opened from the options bar, so handleGestureViewCloseCmd returns
  // there and not to the quality view.
  m_bFromChangeQualityView = false;
  mStage->mSubState = EStreamingSubStateGestureHelp;
  removeSuperViewAndRelease(mGestureView);
  mGestureView = PL::Make<NUIGestureView>(this);
  switchToView(mGestureView.Get(), &mOptions->mOptionsView, EViewTransitionFadeIn, false);
}

void NUIViewManager::handleOptionsBarFormatCmd() {
  const StreamingCommandHelpers h(*this);
  if (!mSDK_RemoteControl) return;
  // The lookup gives null when the remote has no F_FORMAT key, and the command then does nothing.
  // Adopt takes over the returned reference, so the key is released when the handler ends.
  SE_Ref<ISE_RemoteCommand> format =
      SE_Ref<ISE_RemoteCommand>::Adopt(mSDK_RemoteControl->GetCommandByFunction(CSE_UAL_Desc8("F_FORMAT")));
  if (!format) return;
  h.CountKey(Text(format->GetName()));
  sendIrCommand(format->GetCode());
}

void NUIViewManager::handleOptionsBarDisconnectCmd() {
  logDisconnectMethod(3);
  // The timed event is ended before the stop, so the time it measures does not include the
  // teardown.
  endTimedWrenEvent("Streaming Session Timed Event");
  stopStreamingSwitchToNonStreamingView(0);
}

void NUIViewManager::handleFavoriteViewBackCmd() {
  const StreamingCommandHelpers h(*this);
  // The same strip is also shown beside the listen-only view, where Back means leaving that mode.
  // The player must change back first; if it refuses, nothing on screen changes.
  if (mStage->mSubState != EStreamingSubStateListenOnly) {
    mStage->mSubState = EStreamingSubStateVideoOnly;
    h.Touch(true);
    removeStreamingSubView(&mFavoriteView, EViewTransitionStreamingSlideFromRight, false);
  } else if (changePlayerMode(0)) {
    h.LeaveListenOnly();
  }
}

void NUIViewManager::handleFavoriteViewTouchOutsideCmd() {
  mShowFSV = true;
  mStage->mSubState = EStreamingSubStateVideoOnly;
  removeStreamingSubView(&mFavoriteView, EViewTransitionStreamingSlideFromRight, false);
}

void NUIViewManager::handleFavoriteViewSelectCmd(const int32_t* choice) {
  if (!choice) return;
  const int32_t position = *choice;
  // The choice also becomes the position from which the next favourite swipe steps: after choosing
  // 3 in a longer list, a left swipe goes to 4.
  mSelectedFavIndex = position;
  uint32_t count = 0;
  if (!mUserFavoriteList || SE::SE_Failed(mUserFavoriteList->GetCount(count))) return;
  // A position the list does not have comes from a stale view: the choice is ignored.
  if (position < 0 || static_cast<uint32_t>(position) >= count) return;
  ISE_SMPropSet* raw = nullptr;
  if (SE::SE_Failed(mUserFavoriteList->GetAt(static_cast<uint32_t>(position), &raw)) || !raw) return;
  // GetAt handed over a reference. Adopting it here releases the channel entry on every way out
  // below.
  SE_Ref<ISE_SMPropSet> channel = SE_Ref<ISE_SMPropSet>::Adopt(raw);
  std::string callSign;
  // A missing call sign, counting turned off or no player only skips the usage record; the channel
  // change below does not depend on any of them.
  if (ReadText(channel.Get(), kChannelCallSign, callSign) && isUsageCountingAllowed() && mSDK_RuvuvIvizud) {
    mAnalytics->setFavoriteName(callSign, 1);
    mAnalytics->setCallSignName(callSign, 1);
  }
  std::string number;
  if (ReadText(channel.Get(), kChannelNumber, number)) switchToChannelNumber(number);
}

void NUIViewManager::handleFavoriteViewEditCmd() {
  const StreamingCommandHelpers h(*this);
  mStage->mSubState = EStreamingSubStateGuideFavoritesEditing;
  mStage->mTransitionState = ETransitionStateNone;
  if (h.streaming) h.streaming->showBufferingLevelText(false);
  // Any guide still open is removed before the editing guide takes its place in the field.
  removeSuperViewAndRelease(mEPGView);
  PL::Ref<NUIEPGView> guide = h.GuideView(2, true);
  mEPGView = guide;
  removeStreamingSubView(&mFavoriteView, EViewTransitionStreamingSlideFromRight, false);
  _teSEOfflineModeOpStatus status{};
  uint8_t flag = 0;
  // Without a player, or when the status query fails, this is false and the list is handed over
  // below.
  const bool refreshing =
      mSDK_RuvuvIvizud &&
      SE::SE_Succeeded(
          mSDK_RuvuvIvizud->SE_GetOfflineModeOpStatus(static_cast<_teSEOfflineModeOpType>(4), status, flag)) &&
      static_cast<int32_t>(status) == 1;
  // While the operation reports status 1 the list is held back; otherwise the guide gets the
  // current favourites at once.
  if (!refreshing) guide->updateRefreshedUserFavList(mUserFavoriteList.Get());
}

void NUIViewManager::handleEPGViewFavoritesDoneCmd() {
  mStage->mSubState = EStreamingSubStateFavorites;
  mStage->mTransitionState = ETransitionStateNone;
  // handleFavoriteViewEditCmd removed the strip when editing began, so it has to be created again.
  // That happens before the guide slides away.
  createFavoriteView();
  removeStreamingSubView(&mEPGView, EViewTransitionStreamingSlideFromRight, false);
}

void NUIViewManager::handleListenOnlyViewBackCmd() {
  const StreamingCommandHelpers h(*this);
  // The views are taken down only after the player has really changed mode, so a refusal leaves
  // the user in listen only with a working screen.
  if (changePlayerMode(0)) h.LeaveListenOnly();
}

void NUIViewManager::handleChangeVideoQualityViewCloseCmd() {
  mShowFSV = true;
  mStage->mSubState = EStreamingSubStateVideoOnly;
  switchToView(nullptr, &mChangeVideoQualityView, EViewTransitionFadeIn, false);
}

void NUIViewManager::handleChangeVideoQualityViewHelpCmd() {
  // Remembered so that closing the gesture help reopens the quality view instead of the options
  // bar.
  m_bFromChangeQualityView = true;
  mStage->mSubState = EStreamingSubStateGestureHelp;
  // An earlier gesture view is detached before the field receives the new one.
  removeSuperViewAndRelease(mGestureView);
  mGestureView = PL::Make<NUIGestureView>(this);
  switchToView(mGestureView.Get(), &mChangeVideoQualityView, EViewTransitionFadeIn, false);
}

// ---- Gestures on the video

void NUIViewManager::handleStreamingViewFavoriteSwipeCmd(int32_t command) {
  const int32_t sub = mStage->mSubState;
  // While the guide or the gesture help is showing, a swipe must not change the channel behind it.
  if (sub == EStreamingSubStateGuide || sub == EStreamingSubStateGestureHelp) return;
  // Missing settings count as the gesture being turned off, and the swipe is then ignored without
  // a message.
  if (!mDataArchiver || !mDataArchiver->mSettingsViewData || !mDataArchiver->mSettingsViewData->mIsFavGestureSupported)
    return;
  const bool right = command == EStreamingViewSwipeRightCmd;
  // Recorded before the checks that follow, so a swipe that ends in an error message is reported
  // as well.
  recordFirstAction(right ? "Right Swipe" : "Left Swipe");
  // The checks go from general to specific, and each has its own message: 1 when the device list
  // is not loaded, 2 when the input has no favourites support, 0 when the list is empty.
  // Favourites that are merely not available yet end the swipe silently.
  if (!getBoolFlagValue(EBooleanStateDeviceListLoaded)) {
    mChannelOverlays->showErrorMessageWhileLeftRightSwipe(1);
    return;
  }
  if (!getBoolFlagValue(EBooleanStateFavoritesSupportedByInput)) {
    mChannelOverlays->showErrorMessageWhileLeftRightSwipe(2);
    return;
  }
  if (!getBoolFlagValue(EBooleanStateFavoritesAvailable)) return;
  uint32_t count = 0;
  if (!mUserFavoriteList || SE::SE_Failed(mUserFavoriteList->GetCount(count))) return;
  // An empty list has to leave here: count is unsigned, so the subtraction below would wrap to
  // 4294967295.
  if (count == 0) {
    mChannelOverlays->showErrorMessageWhileLeftRightSwipe(0);
    return;
  }
  const int32_t last = static_cast<int32_t>(count - 1);
  if (right) {
    // An index of -1 means no favourite has been chosen yet. Right steps back and wraps to the
    // end: with five favourites, -1 gives 4, 3 gives 2 and 0 gives 4.
    if (mSelectedFavIndex == -1)
      mSelectedFavIndex = last;
    else if (--mSelectedFavIndex < 0)
      mSelectedFavIndex = last;
  } else {
    // Left steps forward and wraps to the start: with five favourites, -1 gives 0, 2 gives 3 and 4
    // gives 0.
    if (mSelectedFavIndex == -1) {
      mSelectedFavIndex = 0;
    } else {
      ++mSelectedFavIndex;
      if (SE::SE_Failed(mUserFavoriteList->GetCount(count))) return;
      if (mSelectedFavIndex >= static_cast<int32_t>(count)) mSelectedFavIndex = 0;
    }
  }
  mChannelOverlays->showChannelLogosView();
  // This reads mSelectedFavIndex to find the channel, so the index must have been moved and
  // wrapped before the call.
  changeChannelWhileLeftRightSwipe();
}

void NUIViewManager::handleStreamingViewChannelSwipeCmd(int32_t command) {
  const int32_t sub = mStage->mSubState;
  if (sub == EStreamingSubStateGuide || sub == EStreamingSubStateGestureHelp) return;
  const bool up = command == EStreamingViewSwipeUpCmd;
  // Only a device driven by infrared needs a matching key on its remote. For other devices the key
  // is not looked up and the swipe goes straight on.
  if (isCurrentDeviceUsesIrBlast()) {
    SE_Ref<ISE_RemoteCommand> key;
    if (mSDK_RemoteControl)
      key = SE_Ref<ISE_RemoteCommand>::Adopt(
          mSDK_RemoteControl->GetCommandByFunction(CSE_UAL_Desc8(up ? "F_CHUP" : "F_CHDOWN")));
    if (!key) {
      // Here 3 stands for a missing channel-up key and 4 for a missing channel-down key. Leaving
      // now keeps the channel overlay from showing a step that cannot be sent.
      mChannelOverlays->showErrorMessageWhileLeftRightSwipe(up ? 3 : 4);
      return;
    }
  }
  recordFirstAction(up ? "Channel Up" : "Channel Down");
  // The setting controls only the count, the overlay and the channel step; the swipe has already
  // been recorded as an action.
  if (mDataArchiver && mDataArchiver->mSettingsViewData && mDataArchiver->mSettingsViewData->mEnableUpDownGesture) {
    countUsage(kCountChannelUpDown);
    mChannelOverlays->showChannelUpDownView(up ? 0 : 1);
    // Direction 0 is up and 1 is down, the same values the tuner buttons of the remote bar use.
    changeChannel(up ? 0 : 1);
  }
}

void NUIViewManager::handleStreamingViewTapCmd() {
  // A single tap does nothing here beyond being recorded, and not even that while favourites are
  // being edited or the gesture help is open.
  if (mStage->mSubState == EStreamingSubStateGuideFavoritesEditing ||
      mStage->mSubState == EStreamingSubStateGestureHelp)
    return;
  recordFirstAction("Tap On video");
}

void NUIViewManager::handleStreamingViewDoubleTapCmd() {
  if (mStage->mSubState == EStreamingSubStateGuideFavoritesEditing ||
      mStage->mSubState == EStreamingSubStateGestureHelp)
    return;
  recordFirstAction("Tap On video");
  countUsage(kCountDoubleTap);
  // The double tap opens the DVR tab, so it needs remote data that offers one; without it the user
  // gets an alert instead of an empty bar.
  if (mRemote->mRemoteBarData && mRemote->mRemoteBarData->mShowDvrTab) {
    mBars->createRemoteBarViewWithTab(0);
    // The current transition state is passed back in, so that only the main state and the
    // sub-state change.
    setMainState(EMainStateStreaming, EStreamingSubStateRemoteBar, mStage->mTransitionState);
    switchToView(mBars->mRemoteBarView.Get(), nullptr, EViewTransitionFadeIn, true);
  } else {
    auto alert = PL::Make<NUICustomAlertView>(std::nullopt, UILocalizedString("NoDVRControlText"), nullptr,
                                              UILocalizedString("OKText"), std::nullopt);
    alert->show();
  }
}

// ---- Remote-control keys

void NUIViewManager::handleDVRBarButtonCmd(const int32_t* slot) {
  const StreamingCommandHelpers h(*this);
  if (!slot || !mRemote->mRemoteBarData) return;
  const int32_t index = *slot;
  // An index outside the DVR keys is ignored: with three keys, only 0 to 2 pass. The sign is
  // tested first because the cast to size_t would hide it.
  if (index < 0 || static_cast<size_t>(index) >= mRemote->mRemoteBarData->mDVRTabArray.size()) return;
  const PL::Ref<NUIDVRBarBtnItem>& item = mRemote->mRemoteBarData->mDVRTabArray[static_cast<size_t>(index)];
  // An entry can be empty or have no command; both give null and the press is dropped.
  ISE_RemoteCommand* key = item ? item->mRemoteCmd() : nullptr;
  if (!key) return;
  const std::string name = Text(key->GetName());
  logWrenEventWithFIDAndMsg("Tapped: DVR Button :" + name);
  h.CountKey(name);
  sendIrCommand(key->GetCode());
}

// The view command itself serves as the key code; handleDPadTabCmd finds the remote function for
// it. The count of 1 makes it send a single code.
void NUIViewManager::handleOSDViewKeyCmd(int32_t command) { handleDPadTabCmd(command, 1); }

void NUIViewManager::handleOSDViewRepeatedKeyCmd(int32_t command, const int32_t* count) {
  if (!count) return;
  // The count says how often the key is repeated: 1 goes out as a single code, while 4 goes out as
  // one array holding the code four times.
  handleDPadTabCmd(command, *count);
}

void NUIViewManager::handleRemoteBarKeypadTabEnterCmd(const std::string* number) {
  const StreamingCommandHelpers h(*this);
  if (!number) return;
  // The event says only that Enter was pressed. The number itself is reported further down, and
  // only while counting is allowed.
  logWrenEventWithFIDAndMsg("Tapped: Keypad Enter Command (ERemoteBarKeypadTabEnterCmd)");
  mStage->mSubState = EStreamingSubStateVideoOnly;
  h.Touch(true);
  // The test is there for setChannelNumber; countUsage checks the privacy switch by itself.
  if (isUsageCountingAllowed()) {
    countUsage(kCountKeypadChannel);
    mAnalytics->setChannelNumber(*number);
  }
  // The number is used before the remote bar is taken down below, so text belonging to that bar
  // would still be alive here.
  switchToChannelNumber(*number);
  mShowFSV = true;
  switchToView(nullptr, &mBars->mRemoteBarView, EViewTransitionFadeIn, false);
}

void NUIViewManager::handleRemoteBarIrButtonCmd(const int32_t* item) {
  const StreamingCommandHelpers h(*this);
  if (!item) return;
  const int32_t index = *item;
  if (index < 0 || static_cast<size_t>(index) >= mRemote->mRemoteUIArray.size()) return;
  // The array also serves tuner remotes, whose items are of another class. The cast gives null for
  // those, and no infrared code is sent.
  auto* remoteItem = dynamic_cast<NUIIrRemoteItem*>(mRemote->mRemoteUIArray[static_cast<size_t>(index)].Get());
  ISE_RemoteCommand* key = remoteItem ? remoteItem->mRemoteCommand() : nullptr;
  if (!key) return;
  h.CountKey(Text(key->GetName()));
  sendIrCommand(key->GetCode());
  if (isUsageCountingAllowed() && NUIRemoteController::HasFunction(key, "F_PROGUIDE", true)) countUsage(kCountProgramGuideKey);
  if (mRemote->showOSDView(key)) {
    h.Touch(false);
    // Tab 1 is the D-pad, which the user needs to move around in what the key has just opened on
    // the screen.
    if (auto* bar = dynamic_cast<NUIRemoteBarView*>(mBars->mRemoteBarView.Get())) bar->switchToTab(1);
  }
}

void NUIViewManager::handleRemoteBarTunerButtonCmd(const int32_t* key) {
  const StreamingCommandHelpers h(*this);
  if (!key) return;
  // Keys 1 to 3 map to channel steps 0 (up), 1 (down) and 2 (last channel). Other numbers than the
  // four listed are ignored.
  switch (*key) {
    case 1:
      changeChannel(0);
      h.CountKey("Channel Up");
      break;
    case 2:
      changeChannel(1);
      h.CountKey("Channel Down");
      break;
    case 3:
      changeChannel(2);
      h.CountKey("Last Channel");
      break;
    case 4:
      mStage->mSubState = EStreamingSubStateRemoteBar;
      h.Touch(false);
      // Tab 2 is the keypad. Nothing is sent to the device and no key is counted, because the
      // button only changes the tab.
      if (auto* bar = dynamic_cast<NUIRemoteBarView*>(mBars->mRemoteBarView.Get())) bar->switchToTab(2);
      break;
    default:
      break;
  }
}

// ---- Device access and stream control

void NUIViewManager::handleKickUserViewKickCmd() {
  removeSuperViewAndRelease(mKickUserView);
  mStreamingErrors->kickUser(true, std::nullopt);
  // The start of streaming is stamped again at the moment the user decides to take over, in
  // milliseconds of wall-clock time.
  if (NUIReporterCount* counts = mAnalytics->mReporterCount.Get())
    counts->m_TimeWhenTheUserStartsStreaming = static_cast<uint64_t>(NowMilliseconds());
}

void NUIViewManager::handleKickUserViewKickWithPasswordCmd(const std::string* password) {
  if (!password) return;
  // The password is passed on before the view is removed, because the text may belong to that
  // view.
  mStreamingErrors->kickUser(true, *password);
  removeSuperViewAndRelease(mKickUserView);
}

void NUIViewManager::handleKickUserViewCancelCmd() {
  removeSuperViewAndRelease(mKickUserView);
  // False tells the streaming-errors controller that the user declined the take-over, so no
  // password goes with it.
  mStreamingErrors->kickUser(false, std::nullopt);
  mAnalytics->eSEAnalyticsUserState = 2;
  mAnalytics->logTimeTillPlay(1);
}

void NUIViewManager::handleAskPasswordViewAnswerCmd(int32_t command, const std::string* answer) {
  if (!answer) return;
  const std::string& password = *answer;
  const bool admin = command == EAskPasswordViewAdminCmd;
  // The same answer is handled in three situations: while the guide configuration loads, while the
  // device password is asked for before connecting, and otherwise during a normal connection. The
  // first needs both the main state and the transition state to match, and the last argument of
  // handleIncorrectPassword tells it from the third.
  if (mStage->mMainState == EMainStateGuideConfigLoad && mStage->mTransitionState == ETransitionStateGuideConfigLoad) {
    handleIncorrectPassword(password, admin, true);
  } else if (mStage->mMainState == EMainStateDevicePassword) {
    // The result is kept because the password view is removed in both cases, and only after the
    // password has been used.
    const bool accepted = handlePwdForTACNoPwd(password, admin);
    removeSuperViewAndRelease(mAskPwdViewForTACParseError);
    if (accepted) {
      setMainState(EMainStateConnecting);
    } else {
      // A refused password ends the attempt: the home screen is built and replaces the connect
      // view.
      setMainState(EMainStateHome);
      createNonStreamingView();
      switchToView(mNonStreamingView.Get(), &mConnectView, EViewTransitionFadeIn, false);
    }
  } else {
    handleIncorrectPassword(password, admin, false);
  }
}

void NUIViewManager::handleAskPasswordViewCancelCmd() {
  // The states are tested in the same order as for an answer, so a cancel undoes the same
  // situation that the answer would have continued.
  if (mStage->mMainState == EMainStateGuideConfigLoad && mStage->mTransitionState == ETransitionStateGuideConfigLoad) {
    // The transition state is carried through this call unchanged and cleared only after the
    // password view has been removed.
    setMainState(EMainStateHome, EStreamingSubStateNone, mStage->mTransitionState);
    removeSuperViewAndRelease(mAskPasswordView);
    mStage->mTransitionState = ETransitionStateNone;
    createNonStreamingView();
    switchToView(mNonStreamingView.Get(), &mConnectView, EViewTransitionFadeIn, false);
  } else if (mStage->mMainState == EMainStateDevicePassword) {
    // In this state the question is shown in a field of its own, mAskPwdViewForTACParseError, so
    // that is the one to release; the other two branches use mAskPasswordView.
    removeSuperViewAndRelease(mAskPwdViewForTACParseError);
    setMainState(EMainStateHome);
    createNonStreamingView();
    switchToView(mNonStreamingView.Get(), &mConnectView, EViewTransitionFadeIn, false);
  } else {
    removeSuperViewAndRelease(mAskPasswordView);
    mStage->mTransitionState = ETransitionStateNone;
    // Cleared before the stop below, so that code run by the stop finds it already false.
    m_bSendAnalytics = false;
    stopStreamingSwitchToNonStreamingView(4);
  }
}

void NUIViewManager::handleChangeVideoQualityViewSelectCmd(const int32_t* quality) {
  const StreamingCommandHelpers h(*this);
  if (!quality) return;
  const int32_t choice = *quality;
  recordFirstAction("Video Quality");
  // A current type of 2 passes without the support check, while 0 and 1 need it. The unsigned cast
  // makes a negative type pass too, since -1 becomes a very large number.
  if (static_cast<uint32_t>(mVideoQualityType) > 1 || checkIsHQSupported()) {
    switchToView(nullptr, &mChangeVideoQualityView, EViewTransitionFadeIn, false);
    // A choice outside 0 to 2 keeps the current type, but the stream is still stopped for a
    // restart below.
    if (choice == 2) {
      mVideoQualityType = 2;
      logWrenEventWithFIDAndMsg("VideoQualityChange: SQ");
    } else if (choice == 1) {
      mVideoQualityType = 1;
      logWrenEventWithFIDAndMsg("VideoQualityChange: HQ");
    } else if (choice == 0) {
      mVideoQualityType = 0;
      logWrenEventWithFIDAndMsg("VideoQualityChange: AUTO");
    }
    // The sub-state is set before the stop, so code that runs during it can tell a quality switch
    // from a real disconnect.
    mStage->mSubState = EStreamingSubStateQualitySwitch;
    if (h.streaming) {
      h.streaming->SetVideoRenderingState(0);
      h.streaming->showBufferingLevelText(false);
    }
    logDisconnectMethod(3);
    mAnalytics->eSEAnalyticsUserState = 4;
    stopStreaming(false, false);
    h.Touch(false);
    showAcitivityIndicator(true);
    // The field is read again here because streaming was stopped above; the text appears only if
    // there is still a streaming view to show it.
    if (NUIStreamingView* v = StreamingView(mStreamingView)) v->showVideoQualitySwitchingText(mVideoQualityType);
  } else {
    showCustomAlert(std::nullopt, std::string("HQNotSupportedText"));
    // The switch was refused, so the view is set back to 2, standard quality, to match what is
    // actually playing.
    if (h.streaming) h.streaming->setVideoQuality(2);
  }
}
