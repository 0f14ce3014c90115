// The view commands of Vi Vavid, frame sharing and logging (122-132), one table row each. They share the
// number range of the guide's commands, which are the guide controller's (Guide/NUIGuideController.cpp).
//
// Each handler tests the states it depends on first and otherwise does nothing. Usage is logged only while
// the settings' privacy switch is on.
#include <string>

#include "Streaming/NUIStreamingView.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/UISocialSession.h"
#include "platform/ui/Analytics.h"

namespace {

using ViVavidSharingTable = NUICommandTable<NUIViewManager>;
constexpr ViVavidSharingTable::Row kViVavidSharingCommands[] = {
    // ---- Vi Vavid
    ViVavidSharingTable::Command<void, &NUIViewManager::handleCommitDataCmd>(ECommitDataCmd),
    ViVavidSharingTable::Command<PL::ViewController, &NUIViewManager::handleViVavidUserActionCmd>(EViVavidUserActionCmd),
    ViVavidSharingTable::Command<void, &NUIViewManager::handleRefreshLANDirectoryCmd>(ERefreshLANDirectoryCmd),
    ViVavidSharingTable::Command<void, &NUIViewManager::handleStopLANDiscoveryCmd>(EStopLANDiscoveryCmd),
    ViVavidSharingTable::Command<void, &NUIViewManager::handleStartAutoCopyToCmd>(EStartAutoCopyToCmd),
    // ---- Frame sharing and logging
    ViVavidSharingTable::Command<void, &NUIViewManager::handleShareComposeViewRefreshCmd>(EShareComposeViewRefreshCmd),
    ViVavidSharingTable::Command<const std::string, &NUIViewManager::handleShareComposeViewCloseCmd>(
        EShareComposeViewCancelCmd),
    ViVavidSharingTable::Command<const std::string, &NUIViewManager::handleShareComposeViewCloseCmd>(
        EShareComposeViewShareCmd),
    ViVavidSharingTable::Command<const std::string, &NUIViewManager::handleShareComposeViewCloseCmd>(
        EShareComposeViewLogoutCmd),
    ViVavidSharingTable::Command<void, &NUIViewManager::captureImageAndSwitchToShareView>(ECaptureAndShareCmd),
    ViVavidSharingTable::Command<const std::string, &NUIViewManager::handleLogEventCmd>(ELogEventCmd),
};
static_assert(ViVavidSharingTable::HasUniqueCommands(kViVavidSharingCommands));
static_assert(UIHasOneRowPerCommand(kViVavidSharingCommands, EUICommandGroup::ViVavidSharing),
              "a row for each of 122-132, and no other");

}  // namespace

bool NUIViewManager::handleViVavidSharingCommand(int32_t command, void* data) {
  return ViVavidSharingTable::Dispatch(kViVavidSharingCommands, *this, command, data);
}

// ---- Vi Vavid

void NUIViewManager::handleCommitDataCmd() {
  if (mDataArchiver) mDataArchiver->commitAllDataToFile();
}

void NUIViewManager::handleViVavidUserActionCmd(PL::ViewController* sender) {
  mViVavidC2P2DiscoveryData = sender;
  auto* c = dynamic_cast<CopyToPlayToController*>(mC2P2Controller.Get());
  if (mStage->mMainState == EMainStateViVavid || !c || !mDataArchiver || !mDataArchiver->mPrevAutoCopyToData) {
    handleViVavidDiscoveryWithNewList();
    return;
  }
  const int64_t last = mDataArchiver->mPrevAutoCopyToData->mLastAutoCopyToState;
  if (c->mCurrentMediaSessionType() == 2 && (last == 0 || last == 1) && c->mModelCreationComplete() &&
      !mDiscoveringLanBoxes)
    refreshLANDirectory();
}

void NUIViewManager::handleRefreshLANDirectoryCmd() {
  const int32_t main = mStage->mMainState;
  if (main == EMainStateViVavid || main == EMainStateLoggingIn || (main == EMainStateHome && mStage->mSubState == 0)) {
    mDoLANDiscovery = true;
    if (!mDiscoveringLanBoxes) refreshLANDirectory();
  }
}

void NUIViewManager::handleStopLANDiscoveryCmd() { mDoLANDiscovery = false; }

void NUIViewManager::handleStartAutoCopyToCmd() {
  mStartAutoCopyTo = true;
  mViVavidC2P2DiscoveryData = nullptr;
}

// ---- Frame sharing and logging

void NUIViewManager::handleShareComposeViewRefreshCmd() {
  mRefreshShareCommand = true;
  if (auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get())) streaming->setScreenshotDelegate(this);
}

void NUIViewManager::handleShareComposeViewCloseCmd(int32_t command, const std::string* message) {
  auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get());
  auto* session = dynamic_cast<UISocialSession*>(mShareSession.Get());
  if (command == EShareComposeViewShareCmd && session) {
    const std::string text = message ? *message : std::string();
    currentAPICall = 21;
    session->requestWithPath("me/photos", {{"message", text}}, shareThumbImage.Get(), "POST", this);
  }
  if (command == EShareComposeViewLogoutCmd && session) session->logout();
  mStage->mSubState = EStreamingSubStateVideoOnly;
  if (streaming) streaming->setMAllTouchDisabled(false);
  mShowFSV = true;
  removeStreamingSubView(&mShareComposeView, 14, false);
  if (command != EShareComposeViewLogoutCmd) shareThumbImage.Reset();
}

void NUIViewManager::handleLogEventCmd(const std::string* event) {
  // A usage event with the current device's finder id, only while usage analytics are allowed.
  if (event && isUsageCountingAllowed()) {
    const std::string fid = mDataArchiver && mDataArchiver->mEPGData ? mDataArchiver->mEPGData->mFinderId : "";
    PL::AnalyticsClient::LogEvent(*event, {{"FID", fid}});
  }
}
