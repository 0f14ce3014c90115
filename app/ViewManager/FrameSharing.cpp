// Capturing a frame of the stream and the sharing view.
//
// Sharing needs a social-network session, which the application never makes: authenticateFBUser then
// answers NO, the sharing view never opens and nothing is sent anywhere. With a session given (tests), the
// view manager asks it only whether it is valid, to authorise the user, to log out, and for the user's
// name or a photo upload.
#include <fstream>
#include <iterator>
#include <string>
#include <strings.h>

#include "Streaming/NUIFBConnectView.h"
#include "Streaming/NUIStreamingView.h"
#include "Streaming/UITavraH264ToImage.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/UISocialSession.h"
#include "platform/ui/Bundle.h"

namespace {
constexpr int32_t kStreamingProtocolHLS = 2;
constexpr int32_t kCallUserDetails = 14;
}  // namespace

void NUIViewManager::captureImageAndSwitchToFBView() {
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
    decoder->startDecode(std::move(bytes));
    return;
  }
  if (streaming->mVideoSignalPresent) streaming->setScreenshotDelegate(this);
}

void NUIViewManager::screenshotTaken(const PL::Ref<PL::Image>& image) {
  fbThumbImage = image;
  if (authenticateFBUser()) switchToFacebookView();
}

void NUIViewManager::decodeComleted(PL::Image* image) {
  fbThumbImage = PL::Ref<PL::Image>(image);
  h264ToImage.Reset();
  if (authenticateFBUser()) switchToFacebookView();
}

bool NUIViewManager::authenticateFBUser() {
  auto* session = dynamic_cast<UISocialSession*>(mFacebookSession.Get());
  if (!session) return false;
  if (session->isSessionValid()) return true;
  session->authorize({"user_about_me", "publish_stream", "user_photos"});
  return false;
}

void NUIViewManager::switchToFacebookView() {
  if (mRefreshFBcommand) {
    mRefreshFBcommand = false;
    if (auto* view = dynamic_cast<NUIFBConnectView*>(mFBConnectView.Get())) {
      view->mThumbnailView->SetImage(fbThumbImage);
      view->mThumbnailView->SetNeedsDisplay();
    }
    return;
  }
  if (mFBUserName.empty()) getFacebookUserDetails();
  mStage->mSubState = EStreamingSubStateSharingFrame;
  if (mFBConnectView) mFBConnectView->RemoveFromSuperview();
  mFBConnectView.Reset();
  mFBConnectView = PL::Make<NUIFBConnectView>(this, fbThumbImage.Get(), mFBUserName);
  switchToView(mFBConnectView.Get(), &mGestureView, 4, false);
}

void NUIViewManager::getFacebookUserDetails() {
  auto* session = dynamic_cast<UISocialSession*>(mFacebookSession.Get());
  if (!session) return;
  currentAPICall = kCallUserDetails;
  session->requestWithGraphPath("me", {{"fields", "name"}}, nullptr, "GET", this);
}

void NUIViewManager::requestDidLoad(const PL::Value& result) {
  const PL::Value* r = &result;
  if (r->IsArray() && !r->Items().empty()) r = &r->Items().front();
  if (currentAPICall == kCallUserDetails) {
    if (const PL::Value* name = r->Find("name")) mFBUserName = name->AsString();
  }
}
