// Capturing a frame of the stream and the sharing view.
//
// Sharing needs a social-network session, which the application never makes: authenticateShareUser then
// answers NO, the sharing view never opens and nothing is sent anywhere. With a session given (tests), the
// view manager asks it only whether it is valid, to authorise the user, to log out, and for the user's
// name or a photo upload.
#include <fstream>
#include <iterator>
#include <string>
#include <strings.h>

#include "Streaming/NUIShareComposeView.h"
#include "Streaming/NUIStreamingView.h"
#include "Streaming/UITavraH264ToImage.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/UISocialSession.h"
#include "platform/ui/Bundle.h"

namespace {
constexpr int32_t kStreamingProtocolHLS = 2;
constexpr int32_t kCallUserDetails = 14;
}  // namespace

void NUIViewManager::captureImageAndSwitchToShareView() {
  auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get());
  if (!streaming) return;
  if (streaming->mStreamingProtocol == kStreamingProtocolHLS) {
    auto decoder = PL::Make<UITavraH264ToImage>(this);
    h264ToImage = decoder;
    const std::string path = PL::Bundle::Main().Path("Segment0", "h264");
    std::vector<uint8_t> bytes;
    if (!path.empty()) {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    decoder->startDecode(&bytes);
    return;
  }
  if (streaming->mVideoSignalPresent) streaming->setScreenshotDelegate(this);
}

void NUIViewManager::screenshotTaken(const PL::Ref<PL::Image>& image) {
  shareThumbImage = image;
  if (authenticateShareUser()) switchToShareView();
}

void NUIViewManager::decodeComleted(PL::Image* image) {
  shareThumbImage = PL::Ref<PL::Image>(image);
  h264ToImage.Reset();
  if (authenticateShareUser()) switchToShareView();
}

bool NUIViewManager::authenticateShareUser() {
  auto* session = dynamic_cast<UISocialSession*>(mShareSession.Get());
  if (!session) return false;
  if (session->isSessionValid()) return true;
  session->authorize({"user_about_me", "publish_stream", "user_photos"});
  return false;
}

void NUIViewManager::switchToShareView() {
  if (mRefreshShareCommand) {
    mRefreshShareCommand = false;
    if (auto* view = dynamic_cast<NUIShareComposeView*>(mShareComposeView.Get())) {
      view->mThumbnailView()->SetImage(shareThumbImage);
      view->mThumbnailView()->SetNeedsDisplay();
    }
    return;
  }
  if (mShareUserName.empty()) getShareUserDetails();
  mStage->mSubState = EStreamingSubStateSharingFrame;
  if (mShareComposeView) mShareComposeView->RemoveFromSuperview();
  mShareComposeView.Reset();
  mShareComposeView = PL::Make<NUIShareComposeView>(this, shareThumbImage.Get(), mShareUserName);
  switchToView(mShareComposeView.Get(), &mGestureView, 4, false);
}

void NUIViewManager::getShareUserDetails() {
  auto* session = dynamic_cast<UISocialSession*>(mShareSession.Get());
  if (!session) return;
  currentAPICall = kCallUserDetails;
  session->requestWithPath("me", {{"fields", "name"}}, nullptr, "GET", this);
}

void NUIViewManager::requestDidLoad(const PL::Value& result) {
  const PL::Value* r = &result;
  if (r->IsArray() && !r->Items().empty()) r = &r->Items().front();
  if (currentAPICall == kCallUserDetails) {
    if (const PL::Value* name = r->Find("name")) mShareUserName = name->AsString();
  }
}
