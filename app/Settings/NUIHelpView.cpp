/*
 * Shows help pages in a web view with a title bar, a close button, two arrows for moving through
 * the visited pages and a spinner while a page loads. The constructor builds all the views, then
 * starts the first load. From there the web view's delegate calls drive the page: each one
 * refreshes the arrows, a start shows the spinner, and a finish or failure removes it.
 */
#include "Settings/NUIHelpView.h"

#include <vector>

#include "Common/NUICustomAlertView.h"
#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Common/UIWebPageFetcher.h"
#include "Settings/SettingsScreenParts.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/UserDefaults.h"

using namespace NUISettingsParts;

// Joins the two parts without a separator: "help/" with the first language "en" gives "help/en".
// The configured address must therefore already end with whatever belongs before the language.
std::string NUIHelpView::HelpAddress(const std::string& helpUrl) {
  if (!UIIsStringValid(helpUrl)) return {};
  const std::vector<std::string> languages = PL::UserDefaults::Standard().StringArray(PL::UserDefaults::kLanguagesKey);
  return languages.empty() ? helpUrl : helpUrl + languages.front();
}

NUIHelpView::NUIHelpView(NUIViewSwitching* protocolObject, const std::string& url, const PL::Value& sizeDict)
    : mProtocolObject(protocolObject) {
  SetFrame(EntryRect(sizeDict, "HelpMainView", EControlAlignmentScale));
  const double width = Frame().Width();
  mTitleBar = PL::Make<PL::ImageView>(EntryRect(sizeDict, "HelpHeaderView", EControlAlignmentScale));
  mTitleBar->SetImage(PL::Image::Named("Black_Title_Bar.png"));
  AddSubview(mTitleBar);
  mTitle = MakeTitle(PL::Rect(0, 4, width, 40), "HelpViewTitle");
  AddSubview(mTitle);
  mCloseButton = MakeButton(PL::Rect(5, 4, 80, 40), "80x40_return_button.png", "HelpViewCloseBtnTitle",
                            [this] { closeHelpView(); });
  mCloseButton->SetExclusiveTouch(true);
  AddSubview(mCloseButton);
  mHelpWebView = PL::Make<PL::WebView>(EntryRect(sizeDict, "HelpWebView", EControlAlignmentScale));
  mHelpWebView->SetAutoresizingMask(PL::Autoresizing::kFlexibleWidth | PL::Autoresizing::kFlexibleHeight);
  mHelpWebView->SetDataDetectorTypes(PL::WebView::kDataDetectorAll);
  mHelpWebView->SetFetcher(std::make_shared<UIWebPageFetcher>());
  mHelpWebView->SetDelegate(this);
  AddSubview(mHelpWebView);
  // Builds one arrow button at the given x, shifted for right alignment. The action is copied into
  // the tap handler because the parameter is gone by the time a tap comes.
  auto arrow = [this](double x, auto action) {
    auto b = PL::Make<PL::Button>(PL::Button::Type::Custom, getAdjustedRectForControl(PL::Rect(x, 4, 40, 40), EControlAlignmentRight));
    b->SetBackgroundColor(PL::Color::Clear());
    b->SetExclusiveTouch(true);
    b->AddTarget(this, [action](PL::Control&) { action(); }, PL::ControlEvent::kTouchUpInside);
    AddSubview(b);
    return b;
  };
  mBackwardButton = arrow(395, [this] { mHelpWebView->GoBack(); });
  mForwardButton = arrow(435, [this] { mHelpWebView->GoForward(); });
  // Needs the web view and both arrows to exist, and gives the arrows their first images.
  determineButtonStatus();
  const std::string address = HelpAddress(url);
  // The load starts last, because the delegate calls it causes use the arrow buttons.
  if (!address.empty()) mHelpWebView->LoadRequest(address);
}

// Stops the web view from calling this page if something else still holds it.
NUIHelpView::~NUIHelpView() { mHelpWebView->SetDelegate(nullptr); }

void NUIHelpView::closeHelpView() {
  // Takes the spinner down before the command, whose handling may remove the page.
  showAcitivityIndicator(false);
  if (mProtocolObject) mProtocolObject->handleCommand(EHelpViewCloseCmd, nullptr);
}

void NUIHelpView::determineButtonStatus() {
  const bool back = mHelpWebView->CanGoBack(), forward = mHelpWebView->CanGoForward();
  // Touch state and image change together, so an arrow that looks disabled also ignores taps.
  mBackwardButton->SetUserInteractionEnabled(back);
  mBackwardButton->SetImage(PL::Image::Named(back ? "HelpBackwardNormal.png" : "HelpBackwardDisabled.png"));
  mForwardButton->SetUserInteractionEnabled(forward);
  mForwardButton->SetImage(PL::Image::Named(forward ? "HelpForwardNormal.png" : "HelpForwardDisabled.png"));
}

void NUIHelpView::showAcitivityIndicator(bool show) {
  if (show) {
    // A second load can start while the first still runs. Keeping the spinning view avoids adding
    // another one and losing the reference needed to remove the first.
    if (mActivityIndicatorView && mActivityIndicatorView->IsAnimating()) return;
    mActivityIndicatorView = PL::Make<PL::ActivityIndicatorView>(PL::ActivityIndicatorView::Style::WhiteLarge);
    mActivityIndicatorView->SetCenter(PL::Point{Bounds().MidX(), Bounds().MidY()});
    AddSubview(mActivityIndicatorView);
    mActivityIndicatorView->StartAnimating();
    return;
  }
  // Hiding twice, or closing before any load began, ends here without effect.
  if (!mActivityIndicatorView) return;
  mActivityIndicatorView->StopAnimating();
  mActivityIndicatorView->RemoveFromSuperview();
  mActivityIndicatorView.Reset();
}

// Refuses no address; the call is used just to refresh the arrows.
bool NUIHelpView::ShouldStartLoad(PL::WebView&, const std::string&, NavigationType) {
  determineButtonStatus();
  return true;
}

void NUIHelpView::DidStartLoad(PL::WebView&) {
  determineButtonStatus();
  showAcitivityIndicator(true);
}

void NUIHelpView::DidFinishLoad(PL::WebView&) {
  determineButtonStatus();
  showAcitivityIndicator(false);
}

void NUIHelpView::DidFailLoad(PL::WebView&, int32_t code, const std::string& description) {
  determineButtonStatus();
  showAcitivityIndicator(false);
  // A cancelled load, for example one replaced by a newer load, is no error for the user. The
  // spinner is already gone at this point.
  if (code == PL::WebView::kErrorCancelled) return;
  auto alert = PL::Make<NUICustomAlertView>(std::nullopt, description, nullptr, UILocalizedString("OKText"), std::nullopt);
  alert->show();
}
