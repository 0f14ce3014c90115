/*
 * Shows a bundled page in a web view and passes the user's answer on as a command. Frames come
 * from the view dictionary looked up under the class name. The web view's load callbacks drive the
 * screen: a start locks the buttons and shows the spinner, and a finish or a failure undoes both.
 * The screen neither records the answer nor closes itself; that is left to the receiver of the
 * command.
 */
#include "Settings/NUIEulaView.h"

#include "Common/UILayout.h"
#include "Common/UIWebPageFetcher.h"
#include "Settings/SettingsScreenParts.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/GraphicsContext.h"

using namespace NUISettingsParts;

namespace {
// In this view's own coordinates and fixed, unlike the frames read from mViewDict.
const PL::Point kIndicatorCentre{240, 125};
}

NUIEulaView::NUIEulaView(NUIViewSwitching* protocolObject)
    : mProtocolObject(protocolObject), mViewDict(UIGetViewDict(ClassName())) {
  SetFrame(EntryRect(mViewDict, "ViewRect", EControlAlignmentScale));
  SetBackgroundColor(PL::Color::Black());
  mBottomBar = PL::Image::Named("eulabuttonbar.png");
  mWebView = PL::Make<PL::WebView>(EntryRect(mViewDict, "WebViewRect", EControlAlignmentScale));
  mWebView->SetScalesPageToFit(true);
  mWebView->SetAutoresizingMask(PL::Autoresizing::kFlexibleWidth | PL::Autoresizing::kFlexibleHeight);
  mWebView->SetDataDetectorTypes(PL::WebView::kDataDetectorAll);
  mWebView->SetFetcher(std::make_shared<UIWebPageFetcher>());
  // The delegate is set before LoadRequest so that the callbacks of the first load are received.
  mWebView->SetDelegate(this);
  AddSubview(mWebView);
  mRejectButton = MakeButton(EntryRect(mViewDict, "RejectButtonFrame", EControlAlignmentNone), "eularedbutton.png",
                             "EulaViewRejectText", [this] { rejectButtonClicked(); });
  mAcceptButton = MakeButton(EntryRect(mViewDict, "AcceptButtonFrame", EControlAlignmentRight), "eulagreenbutton.png",
                             "EulaViewAcceptText", [this] { acceptButtonClicked(); });
  for (NUICustomButtonView* b : {mRejectButton.Get(), mAcceptButton.Get()}) {
    b->mLabel()->SetFont(PL::Font::BoldSystem(16));
    AddSubview(b);
  }
  // Both buttons must exist by now, because enableButtons dereferences them and the load callbacks
  // call it. Locking before LoadRequest also means a load that ends at once is not locked again
  // afterwards.
  enableButtons(false);
  const std::string page = PL::Bundle::Main().Path("eula", "htm");
  if (!page.empty()) mWebView->LoadRequest("file://" + page);
  else enableButtons(true);  // nothing to load: the terms can still be answered
}

NUIEulaView::~NUIEulaView() { mWebView->SetDelegate(nullptr); }

void NUIEulaView::acceptButtonClicked() {
  if (mProtocolObject) mProtocolObject->handleCommand(EEulaViewAcceptCmd, nullptr);
}

void NUIEulaView::rejectButtonClicked() {
  if (mProtocolObject) mProtocolObject->handleCommand(EEulaViewRejectCmd, nullptr);
}

// Switches the inner button and its wrapper together, so the two cannot disagree about taking
// touches.
void NUIEulaView::enableButtons(bool enable) {
  for (NUICustomButtonView* b : {mRejectButton.Get(), mAcceptButton.Get()}) {
    b->mButton()->SetEnabled(enable);
    b->SetUserInteractionEnabled(enable);
    b->mLabel()->SetTextColor(enable ? PL::Color::WhiteColor() : PL::Color::Gray());
  }
}

void NUIEulaView::showAcitivityIndicator(bool show) {
  if (show) {
    // A second start while the spinner runs must not create another: the field would be
    // overwritten and the first spinner would stay on screen with nothing left to remove it.
    if (mActivityIndicatorView && mActivityIndicatorView->IsAnimating()) return;
    mActivityIndicatorView = PL::Make<PL::ActivityIndicatorView>(PL::ActivityIndicatorView::Style::WhiteLarge);
    mActivityIndicatorView->SetCenter(kIndicatorCentre);
    AddSubview(mActivityIndicatorView);
    mActivityIndicatorView->StartAnimating();
    return;
  }
  // Hiding without a spinner does nothing, so a finish or failure with no earlier start is
  // harmless.
  if (!mActivityIndicatorView) return;
  mActivityIndicatorView->StopAnimating();
  mActivityIndicatorView->RemoveFromSuperview();
  mActivityIndicatorView.Reset();
}

bool NUIEulaView::ShouldStartLoad(PL::WebView&, const std::string& url, NavigationType type) {
  if (type == NavigationType::LinkClicked) PL::Application::Shared().OpenURL(url);
  // Returning true for links as well lets the web view go on with the load, besides the hand-over
  // to the system.
  return true;
}

void NUIEulaView::DidStartLoad(PL::WebView&) {
  enableButtons(false);
  showAcitivityIndicator(true);
}

void NUIEulaView::DidFinishLoad(PL::WebView&) {
  enableButtons(true);
  showAcitivityIndicator(false);
}

// The code and description are ignored: a failure unlocks the buttons just as a finished load
// does, with no message to the user.
void NUIEulaView::DidFailLoad(PL::WebView&, int32_t, const std::string&) {
  enableButtons(true);
  showAcitivityIndicator(false);
}

void NUIEulaView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  (void)rect;
  // The bar is drawn whole at its dictionary frame, whatever part of the view is being redrawn.
  context.DrawImage(EntryRect(mViewDict, "BottomBarRect", EControlAlignmentScale), mBottomBar.Get());
}
