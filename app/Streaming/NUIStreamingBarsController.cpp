// The bars over the live video: the streaming bar's slots, the remote bar's screen and the commands that
// bring the remote bar up or take it away. Main thread only.
#include "Streaming/NUIStreamingBarsController.h"

#include <string>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Common/UIViewHelpers.h"
#include "RCIL/RemoteCommand.h"
#include "Remote/NUIRemoteBarView.h"
#include "Remote/NUIRemoteController.h"
#include "Remote/NUIRemoteItems.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUITPMState.h"

namespace {

using SE_RCIL::ISE_RemoteCommand;

// The function that marks an IR key as a guide key; setStreamingBarItems uses it to avoid offering
// the guide twice.
constexpr const char* kGuideFunction = "F_PROGUIDE";
// The remote bar's tab that the streaming bar's remote button opens: the full remote.
constexpr int32_t kRemoteBarTabFullRemote = 3;

// Gives null for an empty item as well as for one that is not an IR item, because dynamic_cast
// passes null through.
ISE_RemoteCommand* CommandOfItem(PL::Object* item) {
  auto* ir = dynamic_cast<NUIIrRemoteItem*>(item);
  return ir ? ir->mRemoteCommand() : nullptr;
}

// The bars' commands, a row each: the command and its handler (none carries data).
using StreamingBarsTable = NUICommandTable<NUIStreamingBarsController>;
// Closing the remote bar and touching outside the DVR bar share the fade handler; closing all tabs
// and touching outside the remote bar share the slide handler. A new command needs a row here and
// must also be accepted by IsStreamingBarsCommand, or the check below stops the build.
constexpr StreamingBarsTable::Row kStreamingBarsCommands[] = {
    StreamingBarsTable::Command<void, &NUIStreamingBarsController::handleStreamingBarRemoteCmd>(EStreamingBarRemoteCmd),
    StreamingBarsTable::Command<void, &NUIStreamingBarsController::handleRemoteBarFadeOutCmd>(ERemoteBarCloseCmd),
    StreamingBarsTable::Command<void, &NUIStreamingBarsController::handleRemoteBarFadeOutCmd>(EDVRBarTouchOutsideCmd),
    StreamingBarsTable::Command<void, &NUIStreamingBarsController::handleRemoteBarSlideOutCmd>(
        ERemoteBarAllTabCloseCmd),
    StreamingBarsTable::Command<void, &NUIStreamingBarsController::handleRemoteBarSlideOutCmd>(
        ERemoteBarTouchOutsideCmd),
    StreamingBarsTable::Command<void, &NUIStreamingBarsController::handleRemoteBarKeypadTabCancelCmd>(
        ERemoteBarKeypadTabCancelCmd),
    StreamingBarsTable::Command<void, &NUIStreamingBarsController::handleRemoteBarBackCmd>(ERemoteBarBackCmd),
};

// Two rows for one command would leave it unclear which handler runs, so a duplicate fails at
// compile time.
static_assert(StreamingBarsTable::HasUniqueCommands(kStreamingBarsCommands));
static_assert(UIHasOneRowPerCommandWhere(kStreamingBarsCommands,
                                         [](int32_t c) {
                                           return UICommandGroupOf(c) == EUICommandGroup::Streaming &&
                                                  NUIStreamingBarsController::IsStreamingBarsCommand(c);
                                         }),
              "a row for each of 38, 84-85, 87, 101-102 and 105, and no other");

}  // namespace

NUIStreamingBarsController::NUIStreamingBarsController(NUIStreamingBarsNavigator& navigator) : mNavigator(navigator) {}

bool NUIStreamingBarsController::handleStreamingBarsCommand(int32_t command, NUICommandData data) {
  return StreamingBarsTable::Dispatch(kStreamingBarsCommands, *this, command, data);
}

// ---- The streaming bar

bool NUIStreamingBarsController::showGuideInStreamingView() {
  // The guide is offered only when the archive and its guide data exist and both the box's country
  // and the input support it. Anything missing counts as no.
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  return archive && archive->mEPGData && archive->mEPGData->mDoesBoxCountrySupportEpg &&
         archive->mEPGData->mDoesInputSupportEPG;
}

// Chooses the two slot items from the first remote keys, with the guide taking slot 1 when it is
// available. The sorted count n picks the case, while the array size c guards the access, since
// the two are read separately and may differ. Where n promises keys the array does not have, the
// call returns without touching the bar, so the previous slots stay.
void NUIStreamingBarsController::setStreamingBarItems() {
  NUIStreamingView* view = mNavigator.streamingView();
  if (!view) return;
  NUIRemoteController& remote = *mNavigator.remoteController();
  const uint32_t n = remote.mNoOfRemotesSorted;
  const size_t c = remote.mRemoteUIArray.size();
  // An index past the end gives null, which the bar shows as an empty slot.
  auto item = [&](size_t i) -> PL::Object* { return i < c ? remote.mRemoteUIArray[i].Get() : nullptr; };
  if (!showGuideInStreamingView()) {
    if (n == 0) {
      view->setSlot1AndSlot2AndIsTuner(nullptr, nullptr, remote.mRemoteTypeTuner);
    } else if (n == 1) {
      if (c > 0) view->setSlot1AndSlot2AndIsTuner(item(0), nullptr, remote.mRemoteTypeTuner);
    } else if (c >= 2) {
      // Needs two real entries: n = 3 with c = 2 shows items 0 and 1, while n = 2 with c = 1
      // changes nothing.
      view->setSlot1AndSlot2AndIsTuner(item(0), item(1), remote.mRemoteTypeTuner);
    }
    return;
  }
  // This local reference keeps the new item alive while its plain pointer is handed over below.
  PL::Ref<NUIGuideRemoteItem> guide = PL::Make<NUIGuideRemoteItem>();
  if (n == 0) {
    view->setSlot1AndSlot2AndIsTuner(guide.Get(), nullptr, remote.mRemoteTypeTuner);
  } else if (c == 0) {
    return;
  } else if (remote.mRemoteTypeTuner) {
    // In tuner mode the first key goes straight to slot 2, with no test for a guide key.
    view->setSlot1AndSlot2AndIsTuner(guide.Get(), item(0), remote.mRemoteTypeTuner);
  } else if (NUIRemoteController::HasFunction(CommandOfItem(item(0)), kGuideFunction)) {
    // The first key is itself a guide key, so slot 2 takes the next one instead of showing the
    // guide again. With a single key item(1) is null, and the guide stands alone.
    view->setSlot1AndSlot2AndIsTuner(guide.Get(), item(1), remote.mRemoteTypeTuner);
  } else {
    view->setSlot1AndSlot2AndIsTuner(guide.Get(), item(0), remote.mRemoteTypeTuner);
  }
}

// ---- The remote bar

void NUIStreamingBarsController::createRemoteBarViewWithTab(int32_t tab) {
  // The old bar goes before the new one is made, so mRemoteBarView never refers to one bar while
  // another is still on screen.
  removeSuperViewAndRelease(mRemoteBarView);
  mRemoteBarView =
      PL::Make<NUIRemoteBarView>(mNavigator.remoteController()->mRemoteBarData, &mNavigator.commandTarget(), tab);
}

void NUIStreamingBarsController::handleStreamingBarRemoteCmd() {
  NUIStreamingView* streaming = mNavigator.streamingView();
  mNavigator.usageRecording()->recordFirstAction("Remote");
  // The bar has to exist before the switch at the end, which is given its plain pointer.
  createRemoteBarViewWithTab(kRemoteBarTabFullRemote);
  mNavigator.setSubState(EStreamingSubStateRemoteBar);
  // Touches on the streaming view are off from here on. The fade-out, keypad cancel and back
  // handlers turn them on again, so a new way of closing the bar must take care of this too.
  if (streaming) streaming->setMAllTouchDisabled(true);
  mNavigator.switchtoStreamingSubView(mRemoteBarView.Get(), EViewTransitionStreamingSlideFromLeft);
}

void NUIStreamingBarsController::handleRemoteBarFadeOutCmd() {
  NUIStreamingView* streaming = mNavigator.streamingView();
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  if (streaming) streaming->setMAllTouchDisabled(false);
  // Set when the bar is closed by fade or slide-out; the keypad cancel and back handlers leave
  // this session flag as it is.
  mNavigator.session().mShowFSV = true;
  mNavigator.removeStreamingSubView(&mRemoteBarView, EViewTransitionStreamingFade, false);
}

void NUIStreamingBarsController::handleRemoteBarSlideOutCmd() {
  NUIStreamingView* streaming = mNavigator.streamingView();
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  if (streaming) streaming->setMAllTouchDisabled(true);
  mNavigator.session().mShowFSV = true;
  mNavigator.removeStreamingSubView(&mRemoteBarView, EViewTransitionStreamingSlideFromRight, false);
}

// Unlike the other closing handlers, this one goes through switchToView, with no new view and the
// remote bar as the one to leave.
void NUIStreamingBarsController::handleRemoteBarKeypadTabCancelCmd() {
  NUIStreamingView* streaming = mNavigator.streamingView();
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  if (streaming) streaming->setMAllTouchDisabled(false);
  mNavigator.switchToView(nullptr, &mRemoteBarView, EViewTransitionFadeIn, false);
}

// Uses the same slide as handleRemoteBarSlideOutCmd, but turns the streaming view's touches on at
// once and does not change mShowFSV.
void NUIStreamingBarsController::handleRemoteBarBackCmd() {
  NUIStreamingView* streaming = mNavigator.streamingView();
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  if (streaming) streaming->setMAllTouchDisabled(false);
  mNavigator.removeStreamingSubView(&mRemoteBarView, EViewTransitionStreamingSlideFromRight, false);
}
