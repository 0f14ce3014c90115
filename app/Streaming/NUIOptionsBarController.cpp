// The options bar over the live video: its screen, the commands that bring it up and take it away, and its
// audio/video-mode and display-mode items. Main thread only.
#include "Streaming/NUIOptionsBarController.h"

#include <optional>
#include <string>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "RCIL/RemoteCommand.h"
#include "RCIL/RemoteControl.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIStreamingController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"

namespace {

// The usage counter of display-mode changes.
constexpr int32_t kDisplayModeChangeCounter = 14;

// The length is passed explicitly, so the text need not end in a zero byte; null data becomes an
// empty string.
std::string RemoteCommandText(const CSE_UAL_Desc8& d) {
  return d.Data() ? std::string(d.Data(), d.Length()) : std::string();
}

// The display mode the archive starts streams in (automatic without one).
int32_t ArchivedStartVideoMode(NUIDataArchiver* archive) {
  // createOptionsView uses this to choose which display-mode item starts disabled, so a missing
  // archive or missing misc data must still give a valid mode.
  return archive && archive->mMiscData ? archive->mMiscData->mStartVideoMode
                                       : static_cast<int32_t>(EVideoDisplayModeAuto);
}

// The bar's commands, a row each: the command and its handler (none carries data).
using OptionsBarTable = NUICommandTable<NUIOptionsBarController>;
// The four display-mode commands share one handler, which is why that handler takes the command
// number while the others take nothing.
constexpr OptionsBarTable::Row kOptionsBarCommands[] = {
    OptionsBarTable::Command<void, &NUIOptionsBarController::handleStreamingBarOptionsCmd>(EStreamingBarOptionsCmd),
    OptionsBarTable::Command<void, &NUIOptionsBarController::handleOptionsBarBackCmd>(EOptionsBarBackCmd),
    OptionsBarTable::Command<void, &NUIOptionsBarController::handleOptionsBarTouchOutsideCmd>(
        EOptionsBarTouchOutsideCmd),
    OptionsBarTable::Command<void, &NUIOptionsBarController::handleOptionsBarAudioVideoModeCmd>(
        EOptionsBarAudioVideoModeCmd),
    OptionsBarTable::Command<void, &NUIOptionsBarController::handleOptionsBarDisplayModeCmd>(EOptionsBarLetterboxCmd),
    OptionsBarTable::Command<void, &NUIOptionsBarController::handleOptionsBarDisplayModeCmd>(EOptionsBarStandardCmd),
    OptionsBarTable::Command<void, &NUIOptionsBarController::handleOptionsBarDisplayModeCmd>(EOptionsBarZoomCmd),
    OptionsBarTable::Command<void, &NUIOptionsBarController::handleOptionsBarDisplayModeCmd>(EOptionsBarAutoCmd),
};

// Rejects at compile time a command listed in two rows.
static_assert(OptionsBarTable::HasUniqueCommands(kOptionsBarCommands));
// Ties the table to IsOptionsBarCommand: a command added to one and not the other stops the build,
// so none can be claimed by this controller and then find no handler.
static_assert(UIHasOneRowPerCommandWhere(kOptionsBarCommands,
                                         [](int32_t c) {
                                           return UICommandGroupOf(c) == EUICommandGroup::Streaming &&
                                                  NUIOptionsBarController::IsOptionsBarCommand(c);
                                         }),
              "a row for each of 42, 56-58 and 61-64, and no other");

}  // namespace

NUIOptionsBarController::NUIOptionsBarController(NUIOptionsBarNavigator& navigator) : mNavigator(navigator) {}

bool NUIOptionsBarController::handleOptionsBarCommand(int32_t command, NUICommandData data) {
  return OptionsBarTable::Dispatch(kOptionsBarCommands, *this, command, data);
}

// ---- The bar

void NUIOptionsBarController::createOptionsView() {
  NUIStreamingView* view = mNavigator.streamingView();
  const bool hls = view && view->mStreamingProtocol == EStreamingProtocolHttp;
  // The base is 3 for HTTP and 1 otherwise, plus 1 through the relay: HTTP by relay gives 4,
  // native direct gives 1. Without a streaming view the stream counts as native. The bar shows
  // this many green lights.
  const int32_t streamType = (hls ? 3 : 1) + (mNavigator.streamingActions()->isConnectionModeRelay() ? 1 : 0);
  std::optional<std::string> formatLabel, formatImage;
  if (SE_RCIL::ISE_TB_RemoteControl* remote = mNavigator.handles().mSDK_RemoteControl.Get()) {
    // Adopt takes over the reference that the lookup returns, so it is released when format goes
    // out of scope.
    SE_Ref<SE_RCIL::ISE_RemoteCommand> format =
        SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(CSE_UAL_Desc8("F_FORMAT")));
    // Label and image are set together or not at all, matching the bar's rule that the format item
    // needs both.
    if (format) {
      formatLabel = RemoteCommandText(format->GetName());
      formatImage = UIGetImageNameFromRemoteIconKey(RemoteCommandText(format->GetIcon()));
    }
  }
  // An earlier bar is let go before mOptionsView is overwritten; otherwise it could stay in its
  // superview with its bit-rate timer running.
  removeSuperViewAndRelease(mOptionsView);
  const int32_t mode = ArchivedStartVideoMode(mNavigator.handles().mDataArchiver.Get());
  // The three true arguments declare letterbox, pillarbox and automatic detection available, so
  // among the display-mode items only the one for the archived mode starts disabled.
  auto bar = PL::Make<NUIOptionsBar>(
      &mNavigator.commandTarget(), streamType, mNavigator.session().mHLSMariProfile, formatLabel, formatImage,
      mNavigator.getBoolFlagValue(EBooleanStateEncodeParamsSet), true, true, true, mode,
      mNavigator.screenMaking()->getSizeDict("NUIOptionsBar"), view ? view->showAudioOnlyBtnInOptionsBar() : false,
      view ? view->showAutoModeBtnInOptionsBar() : true, view ? view->mZoomDisplay : false);
  mOptionsView = bar;
  mNavigator.setBooleanState(EBooleanStateZoom, mode == EVideoDisplayModeLetterbox);
  // The dimmed state is remembered here and not in the bar, because a new bar is built each time
  // and would otherwise lose it.
  if (mDimAVModeButtonInOptionsView) bar->dimAVModeButton(true);
}

void NUIOptionsBarController::changeDisplayMode(int32_t mode) {
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  // Zoom is left out of the archive, so a stream never starts in it through this path; any other
  // mode is written to file at once and becomes the next starting mode.
  if (mode != EVideoDisplayModeZoom && archive && archive->mMiscData) {
    archive->mMiscData->mStartVideoMode = mode;
    archive->commitAllDataToFile();
  }
  if (NUIStreamingView* view = mNavigator.streamingView()) view->setMOptionsDisplayMode(mode);
  mNavigator.setBooleanState(EBooleanStateZoom, !mNavigator.getBoolFlagValue(EBooleanStateZoom));
  // The cast yields null when no bar is up, and the mode change still goes ahead. The flags match
  // those given in createOptionsView, so the bar re-enables the same set of items before disabling
  // the current one.
  if (auto* bar = dynamic_cast<NUIOptionsBar*>(mOptionsView.Get())) bar->setVideoMode(mode, true, true, true);
  // Counted only while counting is allowed (the navigator's counter checks).
  mNavigator.usageRecording()->countUsage(kDisplayModeChangeCounter);
}

void NUIOptionsBarController::enableAVModeButton() {
  // Clearing the flag makes later bars start undimmed; the call below deals with the one already
  // built, if there is one.
  mDimAVModeButtonInOptionsView = false;
  if (auto* bar = dynamic_cast<NUIOptionsBar*>(mOptionsView.Get())) bar->dimAVModeButton(false);
}

// ---- The commands

void NUIOptionsBarController::handleStreamingBarOptionsCmd() {
  NUIStreamingView* streaming = mNavigator.streamingView();
  mNavigator.usageRecording()->recordFirstAction("Options");
  mNavigator.setSubState(EStreamingSubStateOptionsBar);
  if (streaming) streaming->setMAllTouchDisabled(true);
  // The bar is built anew on each opening, so it picks up the current archived mode, connection
  // type and remote format key.
  createOptionsView();
  mNavigator.switchtoStreamingSubView(mOptionsView.Get(), EViewTransitionStreamingSlideFromLeft);
}

void NUIOptionsBarController::handleOptionsBarBackCmd() {
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  // The address of the reference is passed so that the callee can clear it. Other methods here
  // allow for an empty mOptionsView.
  mNavigator.removeStreamingSubView(&mOptionsView, EViewTransitionStreamingSlideFromRight, false);
}

// Leaves the bar with the same transition as the back command, but first sets mShowFSV in the
// session and disables touches on the streaming view.
void NUIOptionsBarController::handleOptionsBarTouchOutsideCmd() {
  NUIStreamingView* streaming = mNavigator.streamingView();
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  mNavigator.session().mShowFSV = true;
  if (streaming) streaming->setMAllTouchDisabled(true);
  mNavigator.removeStreamingSubView(&mOptionsView, EViewTransitionStreamingSlideFromRight, false);
}

void NUIOptionsBarController::handleOptionsBarAudioVideoModeCmd() {
  // Switches to player mode 0 when audio-only is on and to mode 1 when it is off. The flag changes
  // only after changePlayerMode reports success, so a refused switch leaves it describing the mode
  // still in use.
  if (mNavigator.getBoolFlagValue(EBooleanStateAudioOnly)) {
    if (mNavigator.streamingActions()->changePlayerMode(0))
      mNavigator.setBooleanState(EBooleanStateAudioOnly, false);
  } else {
    if (mNavigator.streamingActions()->changePlayerMode(1)) mNavigator.setBooleanState(EBooleanStateAudioOnly, true);
  }
  mNavigator.setSubState(EStreamingSubStateListenOnly);
  mNavigator.switchToView(nullptr, &mOptionsView, EViewTransitionFadeIn, false);
}

void NUIOptionsBarController::handleOptionsBarDisplayModeCmd(int32_t command) {
  // The display modes of 61-64 in command order: letterbox, standard, zoom, automatic.
  static constexpr int32_t kModes[] = {1, 0, 2, 3};
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  // The index is the distance from the letterbox command: 61 gives kModes[0] = 1 and 62 gives
  // kModes[1] = 0. This relies on the four commands being consecutive and on the table sending no
  // others here, since the index is not checked.
  changeDisplayMode(kModes[command - EOptionsBarLetterboxCmd]);
}
