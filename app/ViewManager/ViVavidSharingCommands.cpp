// The view commands of frame sharing and logging (127-132), one table row each. They share the group of Vi
// Vavid's commands (122-126), which are the Vi Vavid controller's (ViVavid/NUIViVavidController.cpp); the
// dispatcher offers a command of the group to the controller first.
//
// Each handler tests the states it depends on first and otherwise does nothing. Usage is logged only while
// the settings' privacy switch is on.
#include <string>

#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/UISocialSession.h"
#include "platform/ui/Analytics.h"

namespace {

using SharingTable = NUICommandTable<NUIViewManager>;
constexpr SharingTable::Row kSharingCommands[] = {
    SharingTable::Command<void, &NUIViewManager::handleShareComposeViewRefreshCmd>(EShareComposeViewRefreshCmd),
    SharingTable::Command<const std::string, &NUIViewManager::handleShareComposeViewCloseCmd>(
        EShareComposeViewCancelCmd),
    SharingTable::Command<const std::string, &NUIViewManager::handleShareComposeViewCloseCmd>(
        EShareComposeViewShareCmd),
    SharingTable::Command<const std::string, &NUIViewManager::handleShareComposeViewCloseCmd>(
        EShareComposeViewLogoutCmd),
    SharingTable::Command<void, &NUIViewManager::captureImageAndSwitchToShareView>(ECaptureAndShareCmd),
    SharingTable::Command<const std::string, &NUIViewManager::handleLogEventCmd>(ELogEventCmd),
};
static_assert(SharingTable::HasUniqueCommands(kSharingCommands));
static_assert(UIHasOneRowPerCommandIn(kSharingCommands, EUICommandGroup::ViVavidSharing, EShareComposeViewRefreshCmd,
                                      ELogEventCmd),
              "a row for each of 127-132, and no other");
// The two tables together serve the whole group: Vi Vavid's ends where sharing's begins.
static_assert(EStartAutoCopyToCmd + 1 == EShareComposeViewRefreshCmd && ELogEventCmd == kUILastCommand &&
              UICommandGroupOf(ECommitDataCmd - 1) != EUICommandGroup::ViVavidSharing);

}  // namespace

bool NUIViewManager::handleSharingCommand(int32_t command, NUICommandData data) {
  return SharingTable::Dispatch(kSharingCommands, *this, command, data);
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
