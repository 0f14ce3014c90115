// The overlays over the live video and the gestures on it: what's connected, the favourites strip, the guide
// from the streaming bar, the gesture help, listen only, the quality screen, the options bar's items that
// lead elsewhere, and the swipes and taps. Each handler tests the states it depends on first and otherwise
// does nothing; usage is counted only while the settings' privacy switch is on.
//
// The commands are a table, a row each: the command, its data's type and its handler. Data objects: a
// pointer to one byte (34), a pointer to a signed 32-bit position or choice (70, 118). A missing data object
// leaves the command out.
//
// Main thread only.
#include "Streaming/NUIStreamingOverlaysController.h"

#include <optional>
#include <string>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIProperties.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGView.h"
#include "Guide/NUIFavoritesController.h"
#include "Guide/NUIGuideController.h"
#include "Player/RuvuvIvizud.h"
#include "RCIL/RemoteCommand.h"
#include "RCIL/RemoteControl.h"
#include "Remote/NUIRemoteController.h"
#include "SM/Value.h"
#include "Settings/NUISettingsController.h"
#include "Streaming/NUIChangeVideoQualityView.h"
#include "Streaming/NUIChannelOverlaysController.h"
#include "Streaming/NUIGestureView.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIOptionsBarController.h"
#include "Streaming/NUIStreamStatusController.h"
#include "Streaming/NUIStreamingBarsController.h"
#include "Streaming/NUIStreamingController.h"
#include "Streaming/NUIStreamingView.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "platform/RunLoop.h"

namespace {

using SE_RCIL::ISE_RemoteCommand;

// Usage counters raised here.
constexpr int32_t kCountChannelUpDown = 0;
constexpr int32_t kCountDoubleTap = 3;
constexpr int32_t kCountGuideOpened = 6;
constexpr int32_t kCountGuideShown = 9;

// Channel properties of a favourite list entry.
constexpr int32_t kFavoriteCallSign = 510;
constexpr int32_t kFavoriteNumber = 505;

// Player properties of the bit-rate refresh.
constexpr int32_t kPlayerHttpMode = 2007;
constexpr int32_t kPlayerBitRate = 2002;

// The analytics' user state of a quality switch.
constexpr int32_t kUserStateQualitySwitch = 4;

// Copies exactly Length() bytes, so the text needs no terminating zero.
std::string OverlayKeyText(const CSE_UAL_Desc8& d) { return std::string(d.Data() ? d.Data() : "", d.Length()); }

// The property as text: 8-bit and 16-bit texts (the latter taken byte-wise, which keeps digits) and numbers.
bool ReadFavoriteText(ISE_SMPropSet* set, int32_t id, std::string& out) {
  CSE_SMValue v;
  // A null set or a failed read gives false and leaves out as it was.
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v))) return false;
  if (const CSE_UAL_Desc16* t = v) {
    out.clear();
    // The low byte of each 16-bit unit is kept: 0x0037 becomes '7', while a character above 0xFF
    // loses its upper half.
    for (uint32_t i = 0; i < t->Length(); ++i) out.push_back(static_cast<char>(t->Data()[i]));
    return true;
  }
  if (const CSE_UAL_Desc8* t = v) {
    out = OverlayKeyText(*t);
    return true;
  }
  // A value that yields neither text pointer counts as not read, and out keeps what it held.
  return false;
}

// What several handlers share: the streaming view as it was when the command arrived, and small steps on
// the navigator.
struct OverlaySteps {
  // The view pointer is read once and not refreshed. A handler that needs the view as it is after
  // a later step must ask the navigator again, as the quality choice does after stopStreaming.
  explicit OverlaySteps(NUIStreamingOverlaysNavigator& owner) : nav(owner), streaming(owner.streamingView()) {}

  NUIStreamingOverlaysNavigator& nav;
  NUIStreamingView* streaming;

  // Touches on the video on or off (nothing without a streaming view).
  void Touch(bool on) const {
    // The view's setter takes "disabled", hence the inversion: Touch(true) passes false.
    if (streaming) streaming->setMAllTouchDisabled(!on);
  }

  // The listen-only view goes and the favourites strip with it, once the player is back to audio and video.
  void LeaveListenOnly() const {
    // Runs once changePlayerMode(0) has succeeded, for the back commands of both the favourites
    // strip and the listen-only view. The listen-only view slides out, while the strip is simply
    // removed. The audio-only flag is cleared last, after the views are gone and the activity
    // indicator is on.
    nav.setSubState(EStreamingSubStateVideoOnly);
    Touch(true);
    nav.removeStreamingSubView(&nav.screens().mListenOnlyView, EViewTransitionStreamingSlideFromRight, false);
    if (NUIOptionsBarController* options = nav.optionsBarController()) options->mDimAVModeButtonInOptionsView = true;
    removeSuperViewAndRelease(nav.screens().mFavoriteView);
    nav.showAcitivityIndicator(true);
    nav.setBooleanState(EBooleanStateAudioOnly, false);
  }

  // The transition state set, the main and sub-states kept.
  void SetTransition(int32_t transition) const {
    // The states are read at the time of the call, so a sub-state set just before, as both callers
    // do, is carried through.
    nav.setMainState(nav.mainState(), nav.subState(), transition);
  }

  // A new guide screen in the given mode over the stored guide data, with the user's favourite list when
  // withList.
  PL::Ref<NUIEPGView> GuideView(int32_t mode, bool withList) const {
    // Without an archive the view is still made, with null guide data. The modes passed in this
    // code are 0 for the guide with a line-up, 1 for the guide without one and 2 for editing the
    // favourites.
    NUIDataArchiver* archive = nav.handles().mDataArchiver.Get();
    PL::Ref<NUIEPGData> guide = archive ? archive->mEPGData : PL::Ref<NUIEPGData>();
    return PL::Make<NUIEPGView>(nav.guideController(), mode, guide.Get(),
                                withList ? nav.handles().mUserFavoriteList.Get() : nullptr);
  }

  // The options bar's screen slot (null without the options-bar controller).
  PL::Ref<PL::View>* OptionsView() const {
    // The slot's address is returned, not the view in it: switchToView takes the outgoing screen
    // as a slot, and the bit-rate refresh looks at whatever the slot holds at that moment.
    NUIOptionsBarController* options = nav.optionsBarController();
    return options ? &options->mOptionsView : nullptr;
  }
};

// The controller's commands, a row each: the command, its data's type and its handler. The what's-connected
// choice carries one byte, the favourite and quality choices a 32-bit number.
using OverlaysTable = NUICommandTable<NUIStreamingOverlaysController>;
// Rows typed void carry no data. The swipe handlers receive the command itself, because left and
// right share one handler and up and down another. The quality view's back and touch-outside
// commands also share a handler, which treats them alike.
constexpr OverlaysTable::Row kOverlaysCommands[] = {
    // ---- Overlays
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleGestureViewCloseCmd>(EGestureViewCloseCmd),
    OverlaysTable::Command<const uint32_t, &NUIStreamingOverlaysController::handleWhatsConnectedViewSelectInputCmd>(
        EWhatsConnectedViewSelectInputCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleWhatsConnectedViewBackCmd>(
        EWhatsConnectedViewBackCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleWhatsConnectedViewTouchOutsideCmd>(
        EWhatsConnectedViewTouchOutsideCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleStreamingBarFavoritesCmd>(
        EStreamingBarFavoritesCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleStreamingGuideCmd>(EStreamingGuideCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::switchToChangeQualityView>(
        EStreamingBarVideoQualityCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleOptionsBarBitrateRefreshCmd>(
        EOptionsBarBitrateRefreshCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleStreamingViewNaturalSizeCmd>(
        EStreamingViewNaturalSizeCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleOptionsBarWhatsConnectedCmd>(
        EOptionsBarWhatsConnectedCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleOptionsBarHelpCmd>(EOptionsBarHelpCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleOptionsBarGestureHelpCmd>(
        EOptionsBarGestureHelpCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleOptionsBarFormatCmd>(EOptionsBarFormatCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleOptionsBarDisconnectCmd>(
        EOptionsBarDisconnectCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleFavoriteViewBackCmd>(EFavoriteViewBackCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleFavoriteViewTouchOutsideCmd>(
        EFavoriteViewTouchOutsideCmd),
    OverlaysTable::Command<const int32_t, &NUIStreamingOverlaysController::handleFavoriteViewSelectCmd>(
        EFavoriteViewSelectCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleFavoriteViewEditCmd>(EFavoriteViewEditCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleEPGViewFavoritesDoneCmd>(
        EEPGViewFavoritesDoneCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleListenOnlyViewBackCmd>(EListenOnlyViewBackCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleChangeVideoQualityViewCloseCmd>(
        EChangeVideoQualityViewBackCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleChangeVideoQualityViewCloseCmd>(
        EChangeVideoQualityViewTouchOutsideCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleChangeVideoQualityViewHelpCmd>(
        EChangeVideoQualityViewHelpCmd),
    OverlaysTable::Command<const int32_t, &NUIStreamingOverlaysController::handleChangeVideoQualityViewSelectCmd>(
        EChangeVideoQualityViewSelectCmd),
    // ---- Gestures on the video
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleStreamingViewFavoriteSwipeCmd>(
        EStreamingViewSwipeRightCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleStreamingViewFavoriteSwipeCmd>(
        EStreamingViewSwipeLeftCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleStreamingViewChannelSwipeCmd>(
        EStreamingViewSwipeUpCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleStreamingViewChannelSwipeCmd>(
        EStreamingViewSwipeDownCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleStreamingViewTapCmd>(EStreamingViewTapCmd),
    OverlaysTable::Command<void, &NUIStreamingOverlaysController::handleStreamingViewDoubleTapCmd>(
        EStreamingViewDoubleTapCmd),
};

// A command entered in two rows stops the build here, so a handler cannot be hidden behind another
// row for the same command.
static_assert(OverlaysTable::HasUniqueCommands(kOverlaysCommands));
// Ties the table to IsStreamingOverlaysCommand: a command that this function accepts in the
// Streaming group needs a row, and a row needs its command accepted. Change both together, and the
// message with them.
static_assert(UIHasOneRowPerCommandWhere(kOverlaysCommands,
                                         [](int32_t c) {
                                           return UICommandGroupOf(c) == EUICommandGroup::Streaming &&
                                                  NUIStreamingOverlaysController::IsStreamingOverlaysCommand(c);
                                         }),
              "a row for each of 33-37, 39, 45-53, 59-60, 65-72, 76 and 118-121, and no other");

}  // namespace

NUIStreamingOverlaysController::NUIStreamingOverlaysController(NUIStreamingOverlaysNavigator& navigator)
    : mNavigator(navigator) {}

// A main-loop step may still be waiting with a weak reference to mLiveness. Clearing the pointer
// makes a step that manages to lock it find null; once the last owner is gone, the lock itself
// fails.
NUIStreamingOverlaysController::~NUIStreamingOverlaysController() { *mLiveness = nullptr; }

bool NUIStreamingOverlaysController::handleStreamingOverlaysCommand(int32_t command, NUICommandData data) {
  return OverlaysTable::Dispatch(kOverlaysCommands, *this, command, data);
}

// Reached from the streaming bar's quality command and from closing the gesture help that was
// opened on the quality view. The view is built at once from the session's current values but put
// on screen in a later turn of the main loop.
void NUIStreamingOverlaysController::switchToChangeQualityView() {
  mNavigator.setSubState(EStreamingSubStateChangeQuality);
  const bool hls = mNavigator.streamingActions()->checkIsHQSupported();
  const NUIStreamValues values = mNavigator.session().streamValues();
  // The two flags exclude each other, since one needs hls and the other its absence. With hls and
  // a first mode of 3, autoMode is true and fwUpdate false; without hls, autoMode is false and the
  // product decides fwUpdate.
  const bool autoMode = hls && values.mMariProfileFirstMode != 0;
  const bool fwUpdate = !hls && UIIsFirstFamilyModel(values.mProductID);
  // A quality view left from an earlier visit is taken down before the slot gets the new one.
  removeSuperViewAndRelease(mChangeVideoQualityView);
  mChangeVideoQualityView = PL::Make<NUIChangeVideoQualityView>(values.mVideoQualityType, hls, autoMode, fwUpdate,
                                                                &mNavigator.commandTarget());
  if (!mChangeVideoQualityView) return;
  // The switch waits for the next turn, after the handler that asked for the view has returned.
  std::weak_ptr<NUIStreamingOverlaysController*> alive = mLiveness;
  SE_Platform::RunLoop::Main().Perform([alive] {
    std::shared_ptr<NUIStreamingOverlaysController*> owner = alive.lock();
    NUIStreamingOverlaysController* c = owner ? *owner : nullptr;
    // Both tests are needed: the controller may have been destroyed since the step was queued, and
    // the slot may have been emptied. The gesture help's slot is given as the outgoing one because
    // the way back from the help comes through here.
    if (c && c->mChangeVideoQualityView)
      c->mNavigator.switchToView(c->mChangeVideoQualityView.Get(), &c->mNavigator.screens().mGestureView,
                                 EViewTransitionFadeIn, false);
  });
}

// ---- Overlays

void NUIStreamingOverlaysController::handleGestureViewCloseCmd() {
  // Closing the gesture help leads to one of three places. The first close ever, as recorded in
  // the archive, goes to the plain video; a help opened from the quality view goes back to that
  // view; otherwise the options bar returns.
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  if (archive && archive->mMiscData && !archive->mMiscData->mGestureViewShown) {
    // The flag is set before the data is written, so the file already holds it and later closes
    // take one of the other two branches.
    archive->mMiscData->mGestureViewShown = true;
    archive->commitAllDataToFile();
    mNavigator.setSubState(EStreamingSubStateVideoOnly);
    mNavigator.switchToView(nullptr, &mNavigator.screens().mGestureView, EViewTransitionFadeIn, false);
  } else if (m_bFromChangeQualityView) {
    // Cleared before going back, so that the next close does not return to the quality view unless
    // its help command sets the flag again.
    m_bFromChangeQualityView = false;
    switchToChangeQualityView();
  } else {
    mNavigator.setSubState(EStreamingSubStateOptionsBar);
    NUIOptionsBarController* options = mNavigator.optionsBarController();
    if (!options) return;
    // The options view is made before the switch, which takes it from mOptionsView.
    options->createOptionsView();
    mNavigator.switchToView(options->mOptionsView.Get(), &mNavigator.screens().mGestureView, EViewTransitionFadeIn,
                            false);
  }
}

void NUIStreamingOverlaysController::handleWhatsConnectedViewSelectInputCmd(const uint32_t* input) {
  if (!input) return;
  // Choosing an input ends the overlay: the sub-state returns to the plain video, the input is
  // switched, and the list flips away with nothing put in its place.
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  // The row's low byte, as the input list has always sent it.
  mNavigator.streamingActions()->switchInputWithIndex(static_cast<uint8_t>(*input));
  mNavigator.switchToView(nullptr, &mNavigator.screens().mWhatsConnectedView, EViewTransitionFlipFromLeft, false);
}

void NUIStreamingOverlaysController::handleWhatsConnectedViewBackCmd() {
  // Back goes one level up, to the options bar, whereas a choice or a touch outside goes straight
  // to the video. Without an options-bar controller the sub-state still changes, but no view is
  // switched.
  mNavigator.setSubState(EStreamingSubStateOptionsBar);
  NUIOptionsBarController* options = mNavigator.optionsBarController();
  if (!options) return;
  options->createOptionsView();
  mNavigator.switchToView(options->mOptionsView.Get(), &mNavigator.screens().mWhatsConnectedView, EViewTransitionFadeIn,
                          false);
}

void NUIStreamingOverlaysController::handleWhatsConnectedViewTouchOutsideCmd() {
  // mShowFSV is set here as in the touch-outside handlers of the favourites strip and the quality
  // view; the back command of this list leaves it alone.
  mNavigator.session().mShowFSV = true;
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  mNavigator.switchToView(nullptr, &mNavigator.screens().mWhatsConnectedView, EViewTransitionFadeIn, false);
}

void NUIStreamingOverlaysController::handleStreamingBarFavoritesCmd() {
  const OverlaySteps h(mNavigator);
  mNavigator.usageRecording()->recordFirstAction("Favorite");
  mNavigator.setSubState(EStreamingSubStateFavorites);
  // Keeps touches from the video while the strip is up; handleFavoriteViewBackCmd turns them on
  // again.
  h.Touch(false);
  // Has to come before the switch, which shows whatever mFavoriteView holds.
  mNavigator.favoritesActions()->createFavoriteView();
  mNavigator.switchtoStreamingSubView(mNavigator.screens().mFavoriteView.Get(), EViewTransitionStreamingSlideFromLeft);
}

void NUIStreamingOverlaysController::handleStreamingGuideCmd() {
  const OverlaySteps h(mNavigator);
  mNavigator.usageRecording()->countUsage(kCountGuideOpened);
  // The buffering level and the activity indicator are taken off first, so neither stays up with
  // the guide.
  if (h.streaming) h.streaming->showBufferingLevelText(false);
  mNavigator.showAcitivityIndicator(false);
  // A reference to the screen's slot, not a copy: assigning to it below stores the new guide with
  // the navigator's screens.
  PL::Ref<PL::View>& screen = mNavigator.screens().mEPGView;
  removeSuperViewAndRelease(screen);
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  // Without stored guide data that has a line-up id there are no listings to open on, so the guide
  // starts in mode 1, with no favourites, and fades in instead of sliding.
  const bool lineUp = archive && archive->mEPGData && !archive->mEPGData->mLineUpId.empty();
  if (lineUp) {
    SE::ISE_TACChannelList* favoriteList = mNavigator.handles().mUserFavoriteList.Get();
    uint32_t favorites = 0;
    // A missing list, a failed count and an empty list are all treated as no favourites: the guide
    // is then made without a list and no favourites query is started.
    const bool withList = favoriteList && SE::SE_Succeeded(favoriteList->GetCount(favorites)) && favorites > 0;
    PL::Ref<NUIEPGView> guide = h.GuideView(0, withList);
    if (withList) guide->startFavQueryWithFavList(favoriteList);
    screen = guide;
    mNavigator.setSubState(EStreamingSubStateGuide);
    mNavigator.switchtoStreamingSubView(screen.Get(), EViewTransitionStreamingSlideFromLeft);
    mNavigator.usageRecording()->countUsage(kCountGuideShown);
    // The first-launch tip belongs to the guide with a line-up and is asked for after the guide
    // has been shown.
    if (mNavigator.guideActions()->isEPGSupported()) mNavigator.showFirstTimeEPGLaunchTipMessage();
  } else {
    screen = h.GuideView(1, false);
    mNavigator.setSubState(EStreamingSubStateGuide);
    mNavigator.switchtoStreamingSubView(screen.Get(), EViewTransitionStreamingFade);
    mNavigator.usageRecording()->countUsage(kCountGuideShown);
  }
}

void NUIStreamingOverlaysController::handleOptionsBarBitrateRefreshCmd() {
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (!player) return;
  CSE_SMValue mode;
  // Stays 0 when the player property cannot be read, and the bar is then given 0.
  int32_t bitrate = 0;
  // In HTTP mode the rate comes from the stream status part; in any other mode, or when the mode
  // cannot be read, the player's own property is used.
  if (SE::SE_Succeeded(player->SE_GetProperty(kPlayerHttpMode, mode)) && static_cast<uint32_t>(mode) == 1) {
    bitrate = mNavigator.streamStatusActions()->httpStreamBitrate();
  } else {
    CSE_SMValue rate;
    if (SE::SE_Succeeded(player->SE_GetProperty(kPlayerBitRate, rate)))
      bitrate = static_cast<int32_t>(static_cast<uint32_t>(rate));
  }
  const OverlaySteps h(mNavigator);
  // The slot is typed as a plain view, so the cast finds out whether an options bar is in it. An
  // empty slot gives null too, and a refresh that arrives after the bar has closed does nothing.
  if (PL::Ref<PL::View>* options = h.OptionsView())
    if (auto* bar = dynamic_cast<NUIOptionsBar*>(options->Get())) bar->updateStreamingBitrate(bitrate);
}

// The video's natural size needs nothing here: the streaming view fits the picture itself.
void NUIStreamingOverlaysController::handleStreamingViewNaturalSizeCmd() {}

void NUIStreamingOverlaysController::handleOptionsBarWhatsConnectedCmd() {
  const OverlaySteps h(mNavigator);
  mNavigator.setSubState(EStreamingSubStateInputs);
  // Fills mWhatsConnectedView, which the switch below reads, so the two cannot change places.
  mNavigator.streamingActions()->createWhatsConnectedInputArrayAndView();
  mNavigator.switchToView(mNavigator.screens().mWhatsConnectedView.Get(), h.OptionsView(), EViewTransitionFadeIn,
                          false);
}

void NUIStreamingOverlaysController::handleOptionsBarHelpCmd() {
  // This leaves streaming altogether, unlike the other help command: the main state changes, and
  // the help view is made before the stream is stopped and its views are deleted. The streaming
  // slot is then named as the outgoing one.
  mNavigator.setMainState(EMainStateHelp, EStreamingSubStateNone, ETransitionStateNone);
  mNavigator.settingsActions()->createHelpView();
  mNavigator.stopStreamingAndDeleteStreamingViews(false, false);
  mNavigator.switchToView(mNavigator.screens().mHelpView.Get(), &mNavigator.screens().mStreamingView,
                          EViewTransitionFlipFromLeft, false);
}

void NUIStreamingOverlaysController::handleOptionsBarGestureHelpCmd() {
  const OverlaySteps h(mNavigator);
  // Marks the help as opened from the options bar, so handleGestureViewCloseCmd does not go to the
  // quality view because of an earlier visit.
  m_bFromChangeQualityView = false;
  mNavigator.setSubState(EStreamingSubStateGestureHelp);
  PL::Ref<PL::View>& gesture = mNavigator.screens().mGestureView;
  removeSuperViewAndRelease(gesture);
  gesture = PL::Make<NUIGestureView>(&mNavigator.commandTarget());
  mNavigator.switchToView(gesture.Get(), h.OptionsView(), EViewTransitionFadeIn, false);
}

void NUIStreamingOverlaysController::handleOptionsBarFormatCmd() {
  SE_RCIL::ISE_TB_RemoteControl* remote = mNavigator.handles().mSDK_RemoteControl.Get();
  if (!remote) return;
  // The key is looked up by its function name. A remote that has no such function ends the handler
  // here, with nothing counted and nothing sent.
  SE_Ref<ISE_RemoteCommand> format =
      SE_Ref<ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(CSE_UAL_Desc8("F_FORMAT")));
  if (!format) return;
  // Without a player the press goes unrecorded, but the code is still sent.
  if (mNavigator.hasPlayer())
    mNavigator.usageRecording()->remoteControlPressed(OverlayKeyText(format->GetName()), 1);
  mNavigator.streamingActions()->sendIrCommand(format->GetCode());
}

void NUIStreamingOverlaysController::handleOptionsBarDisconnectCmd() {
  // The disconnect method and the end of the timed event are logged while the session is still
  // there; the last call stops streaming and leaves its screen.
  mNavigator.usageRecording()->logDisconnectMethod(3);
  mNavigator.usageRecording()->deviceUsageLog()->endTimedWrenEvent("Streaming Session Timed Event");
  mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(0);
}

void NUIStreamingOverlaysController::handleFavoriteViewBackCmd() {
  const OverlaySteps h(mNavigator);
  // The strip can be open over listen-only mode as well. There, back also means leaving that mode,
  // so the player has to return to audio and video first; if it refuses, both the strip and the
  // sub-state stay as they are.
  if (mNavigator.subState() != EStreamingSubStateListenOnly) {
    mNavigator.setSubState(EStreamingSubStateVideoOnly);
    h.Touch(true);
    mNavigator.removeStreamingSubView(&mNavigator.screens().mFavoriteView, EViewTransitionStreamingSlideFromRight,
                                      false);
  } else if (mNavigator.streamingActions()->changePlayerMode(0)) {
    h.LeaveListenOnly();
  }
}

void NUIStreamingOverlaysController::handleFavoriteViewTouchOutsideCmd() {
  // Goes to the plain video whatever the sub-state was, without asking the player to change its
  // mode.
  mNavigator.session().mShowFSV = true;
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  mNavigator.removeStreamingSubView(&mNavigator.screens().mFavoriteView, EViewTransitionStreamingSlideFromRight, false);
}

void NUIStreamingOverlaysController::handleFavoriteViewSelectCmd(const int32_t* choice) {
  if (!choice) return;
  const int32_t position = *choice;
  mNavigator.streamingActions()->selectedFavIndex() = position;
  SE::ISE_TACChannelList* list = mNavigator.handles().mUserFavoriteList.Get();
  uint32_t count = 0;
  if (!list || SE::SE_Failed(list->GetCount(count))) return;
  // A position the list does not have comes from a stale view: the choice is ignored.
  if (position < 0 || static_cast<uint32_t>(position) >= count) return;
  ISE_SMPropSet* raw = nullptr;
  if (SE::SE_Failed(list->GetAt(static_cast<uint32_t>(position), &raw)) || !raw) return;
  // Nothing below releases raw by hand; channel takes it over here, before the handler can go on
  // to use it.
  SE_Ref<ISE_SMPropSet> channel = SE_Ref<ISE_SMPropSet>::Adopt(raw);
  std::string callSign;
  // The call sign serves the usage records alone, and they need both the privacy switch and a
  // player. The channel change below depends on neither.
  if (ReadFavoriteText(channel.Get(), kFavoriteCallSign, callSign) &&
      mNavigator.usageRecording()->isUsageCountingAllowed() && mNavigator.hasPlayer()) {
    mNavigator.usageRecording()->setFavoriteName(callSign, 1);
    mNavigator.usageRecording()->setCallSignName(callSign, 1);
  }
  std::string number;
  // The switch goes by channel number, so an entry whose number cannot be read changes nothing.
  // The strip stays open, because no view or sub-state is touched here.
  if (ReadFavoriteText(channel.Get(), kFavoriteNumber, number))
    mNavigator.streamingActions()->switchToChannelNumber(number);
}

void NUIStreamingOverlaysController::handleFavoriteViewEditCmd() {
  const OverlaySteps h(mNavigator);
  mNavigator.setSubState(EStreamingSubStateGuideFavoritesEditing);
  // Comes after setSubState because it passes on the sub-state it reads.
  h.SetTransition(ETransitionStateNone);
  if (h.streaming) h.streaming->showBufferingLevelText(false);
  PL::Ref<PL::View>& screen = mNavigator.screens().mEPGView;
  removeSuperViewAndRelease(screen);
  // The list is passed without the count test of handleStreamingGuideCmd, so an empty list can be
  // edited too. The typed reference is kept beside the slot, which knows just a plain view, for
  // the update at the end.
  PL::Ref<NUIEPGView> guide = h.GuideView(2, true);
  screen = guide;
  mNavigator.removeStreamingSubView(&mNavigator.screens().mFavoriteView, EViewTransitionStreamingSlideFromRight, false);
  _teSEOfflineModeOpStatus status{};
  uint8_t flag = 0;
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  // Counts as refreshing only when there is a player, the query succeeds and the status is 1.
  // Without a player, or when the query fails, the editor is given the current list at once.
  const bool refreshing =
      player &&
      SE::SE_Succeeded(player->SE_GetOfflineModeOpStatus(static_cast<_teSEOfflineModeOpType>(4), status, flag)) &&
      static_cast<int32_t>(status) == 1;
  if (!refreshing) guide->updateRefreshedUserFavList(mNavigator.handles().mUserFavoriteList.Get());
}

void NUIStreamingOverlaysController::handleEPGViewFavoritesDoneCmd() {
  const OverlaySteps h(mNavigator);
  mNavigator.setSubState(EStreamingSubStateFavorites);
  h.SetTransition(ETransitionStateNone);
  // The strip is made anew before the guide slides away, so it is ready when the guide has gone.
  mNavigator.favoritesActions()->createFavoriteView();
  mNavigator.removeStreamingSubView(&mNavigator.screens().mEPGView, EViewTransitionStreamingSlideFromRight, false);
}

void NUIStreamingOverlaysController::handleListenOnlyViewBackCmd() {
  const OverlaySteps h(mNavigator);
  // The views are left alone until the player accepts the mode; if it refuses, listen only goes on
  // unchanged.
  if (mNavigator.streamingActions()->changePlayerMode(0)) h.LeaveListenOnly();
}

void NUIStreamingOverlaysController::handleChangeVideoQualityViewCloseCmd() {
  mNavigator.session().mShowFSV = true;
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  // The slot is passed as the outgoing screen and nothing comes in, which leaves the video.
  mNavigator.switchToView(nullptr, &mChangeVideoQualityView, EViewTransitionFadeIn, false);
}

void NUIStreamingOverlaysController::handleChangeVideoQualityViewHelpCmd() {
  // Read by handleGestureViewCloseCmd, which then builds the quality view again instead of opening
  // the options bar. The view itself is given up here as the outgoing screen.
  m_bFromChangeQualityView = true;
  mNavigator.setSubState(EStreamingSubStateGestureHelp);
  PL::Ref<PL::View>& gesture = mNavigator.screens().mGestureView;
  removeSuperViewAndRelease(gesture);
  gesture = PL::Make<NUIGestureView>(&mNavigator.commandTarget());
  mNavigator.switchToView(gesture.Get(), &mChangeVideoQualityView, EViewTransitionFadeIn, false);
}

void NUIStreamingOverlaysController::handleChangeVideoQualityViewSelectCmd(const int32_t* quality) {
  const OverlaySteps h(mNavigator);
  if (!quality) return;
  const int32_t choice = *quality;
  // Counted before the support test, so a choice that is then refused is recorded as well.
  mNavigator.usageRecording()->recordFirstAction("Video Quality");
  // A reference into the session: the assignments below change the stored quality, and the text at
  // the end reads the new value from it.
  int32_t& current = mNavigator.session().mVideoQualityType;
  // Refused only when the stored quality is 0 or 1 and high quality is not supported. The unsigned
  // comparison lets negative values pass as well as 2 and up: -1 becomes 4294967295.
  if (static_cast<uint32_t>(current) > 1 || mNavigator.streamingActions()->checkIsHQSupported()) {
    mNavigator.switchToView(nullptr, &mChangeVideoQualityView, EViewTransitionFadeIn, false);
    // A number other than 0, 1 or 2 keeps the stored quality and logs no change, but the stream is
    // still stopped below as for a real choice.
    if (choice == 2) {
      current = 2;
      mNavigator.usageRecording()->deviceUsageLog()->logWrenEventWithFIDAndMsg("VideoQualityChange: SQ");
    } else if (choice == 1) {
      current = 1;
      mNavigator.usageRecording()->deviceUsageLog()->logWrenEventWithFIDAndMsg("VideoQualityChange: HQ");
    } else if (choice == 0) {
      current = 0;
      mNavigator.usageRecording()->deviceUsageLog()->logWrenEventWithFIDAndMsg("VideoQualityChange: AUTO");
    }
    mNavigator.setSubState(EStreamingSubStateQualitySwitch);
    if (h.streaming) {
      // Rendering stops and the buffering level goes before the stream is stopped, which leaves
      // the picture free for the quality-switching text.
      h.streaming->SetVideoRenderingState(0);
      h.streaming->showBufferingLevelText(false);
    }
    mNavigator.usageRecording()->logDisconnectMethod(3);
    mNavigator.usageRecording()->setAnalyticsUserState(kUserStateQualitySwitch);
    mNavigator.stopStreaming(false, false);
    h.Touch(false);
    mNavigator.showAcitivityIndicator(true);
    // The view is asked for again and tested, because stopStreaming has run since h was made. The
    // text follows the stored quality: 1 high, 0 automatic, otherwise standard.
    if (NUIStreamingView* v = mNavigator.streamingView()) v->mLabels->showVideoQualitySwitchingText(current);
  } else {
    showCustomAlert(std::nullopt, std::string("HQNotSupportedText"));
    // The session's quality is not changed on a refusal; the streaming view alone is set to 2.
    if (h.streaming) h.streaming->setVideoQuality(2);
  }
}

// ---- Gestures on the video

void NUIStreamingOverlaysController::handleStreamingViewFavoriteSwipeCmd(int32_t command) {
  const int32_t sub = mNavigator.subState();
  // Swipes over the guide or the gesture help are not meant for the video. The setting is tested
  // next, so with the gesture off nothing is recorded or shown.
  if (sub == EStreamingSubStateGuide || sub == EStreamingSubStateGestureHelp) return;
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  if (!archive || !archive->mSettingsViewData || !archive->mSettingsViewData->mIsFavGestureSupported) return;
  const bool right = command == EStreamingViewSwipeRightCmd;
  // Recorded before the remaining tests, so a swipe that ends in an error message is counted too.
  mNavigator.usageRecording()->recordFirstAction(right ? "Right Swipe" : "Left Swipe");
  NUIChannelOverlaysController* boxes = mNavigator.channelOverlaysController();
  // The tests run from the general to the particular, and the first that fails decides the
  // message: 1 while the device list is not loaded, 2 when the input has no favourites, 0 for an
  // empty list. Favourites that are not available, or a count that fails, end the swipe with no
  // message.
  if (!mNavigator.getBoolFlagValue(EBooleanStateDeviceListLoaded)) {
    if (boxes) boxes->showErrorMessageWhileLeftRightSwipe(1);
    return;
  }
  if (!mNavigator.getBoolFlagValue(EBooleanStateFavoritesSupportedByInput)) {
    if (boxes) boxes->showErrorMessageWhileLeftRightSwipe(2);
    return;
  }
  if (!mNavigator.getBoolFlagValue(EBooleanStateFavoritesAvailable)) return;
  SE::ISE_TACChannelList* list = mNavigator.handles().mUserFavoriteList.Get();
  uint32_t count = 0;
  if (!list || SE::SE_Failed(list->GetCount(count))) return;
  if (count == 0) {
    if (boxes) boxes->showErrorMessageWhileLeftRightSwipe(0);
    return;
  }
  const int32_t last = static_cast<int32_t>(count - 1);
  // A reference to the index kept by the streaming part, so the step made here is where the next
  // swipe starts. -1 means that nothing has been selected yet.
  int32_t& selected = mNavigator.streamingActions()->selectedFavIndex();
  // Right goes back and left goes forward, both wrapping round. With 4 entries, right from -1
  // gives 3, from 2 gives 1 and from 0 gives 3; left from -1 gives 0 and from 3 gives 0.
  if (right) {
    if (selected == -1)
      selected = last;
    else if (--selected < 0)
      selected = last;
  } else {
    if (selected == -1) {
      selected = 0;
    } else {
      ++selected;
      if (SE::SE_Failed(list->GetCount(count))) return;
      if (selected >= static_cast<int32_t>(count)) selected = 0;
    }
  }
  if (boxes) boxes->showChannelLogosView();
  // Acts on the index set above, so it has to come after the step.
  mNavigator.streamingActions()->changeChannelWhileLeftRightSwipe();
}

void NUIStreamingOverlaysController::handleStreamingViewChannelSwipeCmd(int32_t command) {
  const int32_t sub = mNavigator.subState();
  if (sub == EStreamingSubStateGuide || sub == EStreamingSubStateGestureHelp) return;
  const bool up = command == EStreamingViewSwipeUpCmd;
  NUIChannelOverlaysController* boxes = mNavigator.channelOverlaysController();
  // A device driven by infrared needs the key in its remote, so a missing one is reported before
  // anything is counted: 3 for up, 4 for down. A missing remote leaves key null and gives the same
  // message. Other devices skip this test.
  if (mNavigator.streamingActions()->isCurrentDeviceUsesIrBlast()) {
    SE_Ref<ISE_RemoteCommand> key;
    if (SE_RCIL::ISE_TB_RemoteControl* remote = mNavigator.handles().mSDK_RemoteControl.Get())
      key = SE_Ref<ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(CSE_UAL_Desc8(up ? "F_CHUP" : "F_CHDOWN")));
    if (!key) {
      if (boxes) boxes->showErrorMessageWhileLeftRightSwipe(up ? 3 : 4);
      return;
    }
  }
  mNavigator.usageRecording()->recordFirstAction(up ? "Channel Up" : "Channel Down");
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  // The gesture's setting is tested after the action is recorded: with it off, the swipe is
  // recorded, but the usage counter, the channel box and the channel stay as they are.
  if (archive && archive->mSettingsViewData && archive->mSettingsViewData->mEnableUpDownGesture) {
    mNavigator.usageRecording()->countUsage(kCountChannelUpDown);
    // 0 is up and 1 is down, for the box and for the channel change alike.
    if (boxes) boxes->showChannelUpDownView(up ? 0 : 1);
    mNavigator.streamingActions()->changeChannel(up ? 0 : 1);
  }
}

void NUIStreamingOverlaysController::handleStreamingViewTapCmd() {
  const int32_t sub = mNavigator.subState();
  // A single tap is just recorded. The plain guide does not block it, unlike the swipes; editing
  // favourites and the gesture help do.
  if (sub == EStreamingSubStateGuideFavoritesEditing || sub == EStreamingSubStateGestureHelp) return;
  mNavigator.usageRecording()->recordFirstAction("Tap On video");
}

void NUIStreamingOverlaysController::handleStreamingViewDoubleTapCmd() {
  const int32_t sub = mNavigator.subState();
  if (sub == EStreamingSubStateGuideFavoritesEditing || sub == EStreamingSubStateGestureHelp) return;
  mNavigator.usageRecording()->recordFirstAction("Tap On video");
  // The action text is the same as for a single tap, so this counter is what tells double taps
  // apart.
  mNavigator.usageRecording()->countUsage(kCountDoubleTap);
  NUIRemoteController* remote = mNavigator.remoteController();
  NUIStreamingBarsController* bars = mNavigator.streamingBarsController();
  // The remote bar needs its data, the DVR tab switched on and a bars controller; if one is
  // missing, the user gets the alert instead.
  if (remote && remote->mRemoteBarData && remote->mRemoteBarData->mShowDvrTab && bars) {
    bars->createRemoteBarViewWithTab(0);
    // Unlike setSubState, this call also sets the main state, so the current transition state has
    // to be passed on to be kept.
    mNavigator.setMainState(EMainStateStreaming, EStreamingSubStateRemoteBar, mNavigator.transitionState());
    // No outgoing slot is given: the remote bar comes in over the video and replaces no screen.
    mNavigator.switchToView(bars->mRemoteBarView.Get(), nullptr, EViewTransitionFadeIn, true);
  } else {
    auto alert = PL::Make<NUICustomAlertView>(std::nullopt, UILocalizedString("NoDVRControlText"), nullptr,
                                              UILocalizedString("OKText"), std::nullopt);
    alert->show();
  }
}
