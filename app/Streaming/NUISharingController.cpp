// Capturing a frame of the stream, the sharing view and the logging command (127-132), one table row each.
// They share the group of Vi Vavid's commands (122-126), which are the Vi Vavid controller's
// (ViVavid/NUIViVavidController.cpp); the dispatcher offers a command of the group to that controller first.
//
// Each handler tests the states it depends on first and otherwise does nothing. Usage is logged only while
// the settings' privacy switch is on. Everything here runs on the main thread.
#include "Streaming/NUISharingController.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Streaming/NUIShareComposeView.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/UISocialSession.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Bundle.h"

namespace {

// The value of the streaming screen's mStreamingProtocol for which the capture decodes the
// bundle's segment.
constexpr int32_t kStreamingProtocolHLS = 2;
// The session requests, as currentAPICall names them.
constexpr int32_t kCallUserDetails = 14;
// Marks an upload as the last request, so that requestDidLoad does not take its answer for the
// user's name.
constexpr int32_t kCallPhotoUpload = 21;

using SharingTable = NUICommandTable<NUISharingController>;
// Cancel, share and log-out share one handler, which gets the command number and tells them apart
// by it. The capture and refresh rows take no data.
constexpr SharingTable::Row kSharingCommands[] = {
    SharingTable::Command<void, &NUISharingController::handleShareComposeViewRefreshCmd>(EShareComposeViewRefreshCmd),
    SharingTable::Command<const std::string, &NUISharingController::handleShareComposeViewCloseCmd>(
        EShareComposeViewCancelCmd),
    SharingTable::Command<const std::string, &NUISharingController::handleShareComposeViewCloseCmd>(
        EShareComposeViewShareCmd),
    SharingTable::Command<const std::string, &NUISharingController::handleShareComposeViewCloseCmd>(
        EShareComposeViewLogoutCmd),
    SharingTable::Command<void, &NUISharingController::captureImageAndSwitchToShareView>(ECaptureAndShareCmd),
    SharingTable::Command<const std::string, &NUISharingController::handleLogEventCmd>(ELogEventCmd),
};
static_assert(SharingTable::HasUniqueCommands(kSharingCommands));
static_assert(UIHasOneRowPerCommandIn(kSharingCommands, EUICommandGroup::ViVavidSharing, EShareComposeViewRefreshCmd,
                                      ELogEventCmd),
              "a row for each of 127-132, and no other");
// The two tables together serve the whole group: Vi Vavid's ends where sharing's begins.
static_assert(EStartAutoCopyToCmd + 1 == EShareComposeViewRefreshCmd && ELogEventCmd == kUILastCommand &&
              UICommandGroupOf(ECommitDataCmd - 1) != EUICommandGroup::ViVavidSharing);

}  // namespace

NUISharingController::NUISharingController(NUISharingNavigator& navigator) : mNavigator(navigator) {}

// Asks the same table that handleSharingCommand dispatches from, so the two cannot disagree about
// which commands belong here.
bool NUISharingController::IsSharingCommand(int32_t command) {
  return SharingTable::Handles(kSharingCommands, command);
}

bool NUISharingController::handleSharingCommand(int32_t command, NUICommandData data) {
  return SharingTable::Dispatch(kSharingCommands, *this, command, data);
}

// ---- The table's handlers

void NUISharingController::handleShareComposeViewRefreshCmd() {
  // Set before the frame is asked for: the picture comes in through screenshotTaken, and
  // switchToShareView reads the flag then and clears it.
  mRefreshShareCommand = true;
  if (NUIStreamingView* streaming = mNavigator.streamingView()) streaming->setScreenshotDelegate(this);
}

void NUISharingController::handleShareComposeViewCloseCmd(int32_t command, const std::string* message) {
  NUIStreamingView* streaming = mNavigator.streamingView();
  // Null when there is no session or the object is of another class; share and log-out then only
  // close the view.
  auto* session = dynamic_cast<UISocialSession*>(mShareSession.Get());
  if (command == EShareComposeViewShareCmd && session) {
    const std::string text = message ? *message : std::string();
    // The answer does not say which request it belongs to, so the request is noted before it is
    // sent, in case the answer comes during the call.
    currentAPICall = kCallPhotoUpload;
    session->requestWithPath("me/photos", {{"message", text}}, shareThumbImage.Get(), "POST", this);
  }
  if (command == EShareComposeViewLogoutCmd && session) session->logout();
  // From here on all three commands do the same, whether or not a session was there to act on: the
  // video-only state returns and the streaming screen takes touches again.
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  if (streaming) streaming->setMAllTouchDisabled(false);
  // Set before the overlay is taken off, because the view switch reads it to decide whether the
  // video comes back bare.
  mNavigator.session().mShowFSV = true;
  mNavigator.removeStreamingSubView(&mShareComposeView, 14, false);
  // Comes after the upload request, which needs the picture. Log-out keeps the picture; cancel and
  // share drop it.
  if (command != EShareComposeViewLogoutCmd) shareThumbImage.Reset();
}

void NUISharingController::captureImageAndSwitchToShareView() {
  NUIStreamingView* streaming = mNavigator.streamingView();
  if (!streaming) return;
  if (streaming->mStreamingProtocol == kStreamingProtocolHLS) {
    auto decoder = PL::Make<UITavraH264ToImage>(this);
    // Stored before the decoding starts, since decodeComleted clears this field and may be called
    // from within startDecode. The local reference keeps the decoder alive until startDecode has
    // returned, even then.
    h264ToImage = decoder;
    const std::string path = PL::Bundle::Main().Path("Segment0", "h264");
    std::vector<uint8_t> bytes;
    // When the bundle has no such segment, or it cannot be read, the buffer stays empty and the
    // decoder is still started with it.
    if (!path.empty()) {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    decoder->startDecode(&bytes);
    return;
  }
  // Without a video signal no frame is asked for and the command has no effect.
  if (streaming->mVideoSignalPresent) streaming->setScreenshotDelegate(this);
}

void NUISharingController::handleLogEventCmd(const std::string* event) {
  if (event && mNavigator.usageRecording()->isUsageCountingAllowed()) {
    NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
    // The finder id is empty without an archive or guide data; the event is logged all the same.
    const std::string fid = archive && archive->mEPGData ? archive->mEPGData->mFinderId : "";
    PL::AnalyticsClient::LogEvent(*event, {{"FID", fid}});
  }
}

// ---- The capture and the sharing view

void NUISharingController::screenshotTaken(const PL::Ref<PL::Image>& image) {
  // The picture is kept even when the user is not authorised; it then stays until a later capture
  // replaces it or it is dropped.
  shareThumbImage = image;
  if (authenticateShareUser()) switchToShareView();
}

void NUISharingController::decodeComleted(PL::Image* image) {
  // A reference to the picture is taken before the decoder is released, as the decoder may be what
  // keeps the picture alive.
  shareThumbImage = PL::Ref<PL::Image>(image);
  h264ToImage.Reset();
  if (authenticateShareUser()) switchToShareView();
}

bool NUISharingController::authenticateShareUser() {
  auto* session = dynamic_cast<UISocialSession*>(mShareSession.Get());
  if (!session) return false;
  if (session->isSessionValid()) return true;
  // The caller gets false at once and does not open the view; the next capture tests the session
  // again.
  session->authorize({"user_about_me", "publish_stream", "user_photos"});
  return false;
}

void NUISharingController::switchToShareView() {
  if (mRefreshShareCommand) {
    // Cleared whether or not a sharing view is open, so one refresh affects one picture and the
    // capture after it opens the view in the usual way.
    mRefreshShareCommand = false;
    if (auto* view = dynamic_cast<NUIShareComposeView*>(mShareComposeView.Get())) {
      view->mThumbnailView()->SetImage(shareThumbImage);
      view->mThumbnailView()->SetNeedsDisplay();
    }
    return;
  }
  // The new view copies the name when it is made, a few lines below. An answer that comes later is
  // kept in mShareUserName and shows only in the next view made.
  if (mShareUserName.empty()) getShareUserDetails();
  mNavigator.setSubState(EStreamingSubStateSharingFrame);
  // Taken off its parent first, because the parent holds its own reference: dropping only the
  // field would leave the old view on the screen.
  if (mShareComposeView) mShareComposeView->RemoveFromSuperview();
  mShareComposeView.Reset();
  mShareComposeView = PL::Make<NUIShareComposeView>(&mNavigator.commandTarget(), shareThumbImage.Get(), mShareUserName);
  mNavigator.switchToView(mShareComposeView.Get(), &mNavigator.screens().mGestureView, 4, false);
}

void NUISharingController::getShareUserDetails() {
  auto* session = dynamic_cast<UISocialSession*>(mShareSession.Get());
  if (!session) return;
  currentAPICall = kCallUserDetails;
  session->requestWithPath("me", {{"fields", "name"}}, nullptr, "GET", this);
}

void NUISharingController::requestDidLoad(const PL::Value& result) {
  const PL::Value* r = &result;
  // The answer may be the object itself or a list whose first item is used: [{"name": "Ann"}] and
  // {"name": "Ann"} both give Ann. An empty list is left as it is, having no first item.
  if (r->IsArray() && !r->Items().empty()) r = &r->Items().front();
  if (currentAPICall == kCallUserDetails) {
    // An answer without a name leaves mShareUserName as it was; while that is empty, the next
    // opening of the view asks again.
    if (const PL::Value* name = r->Find("name")) mShareUserName = name->AsString();
  }
}

// Touches only the capture: an open sharing view, the session and the refresh flag stay as they
// are.
void NUISharingController::releaseCapture() {
  shareThumbImage.Reset();
  h264ToImage.Reset();
}
