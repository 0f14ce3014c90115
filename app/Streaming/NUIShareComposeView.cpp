/*
 * Builds the sharing panel and turns its touches into view commands. The constructor keeps the
 * receiver and the user's name and makes the thumbnail's view, then has the controls laid out once
 * at fixed positions. Each button's tap runs a small handler that hands one command to the
 * receiver through a shared sender, and the message text travels only with the share command.
 * Showing, closing and sending are left to the receiver.
 */
#include "Streaming/NUIShareComposeView.h"

#include "Common/UIText.h"
#include "ViewManager/ViewCommands.h"

namespace {

// The title sits in the button's own label, over the background picture, so an empty title gives a
// picture-only button, as for refresh.
PL::Ref<NUICustomButtonView> MakeButton(PL::Rect frame, const char* picture, const std::string& title) {
  auto b = PL::Make<NUICustomButtonView>(frame);
  b->mButton()->SetBackgroundImage(PL::Image::Named(picture));
  b->mLabel()->SetText(title);
  b->mLabel()->SetTextColor(PL::Color::WhiteColor());
  return b;
}

}  // namespace

NUIShareComposeView::NUIShareComposeView(NUIViewSwitching* protocol, PL::Image* thumbnail, const std::string& userName)
    : PL::View(PL::Rect(20, 10, 440, 300)), mProtocolObject(protocol), m_userName(userName) {
  SetBackgroundColor(PL::Color::WhiteColor());
  SetAlpha(0.9);
  // Made before createControls(), which places the thumbnail only if its view exists by then.
  m_thumbnailView = PL::Make<PL::ImageView>(PL::Ref<PL::Image>(thumbnail));
  createControls();
}

// Later subviews lie over earlier ones, so the title bar goes in first: the header and the cancel
// and share buttons share its 50-point strip. A second call would add a second set of controls
// over the first.
void NUIShareComposeView::createControls() {
  mTitleBar = PL::Make<PL::ImageView>(PL::Rect(0, 0, 440, 50));
  mTitleBar->SetImage(PL::Image::Named("Black_Title_Bar.png"));
  AddSubview(mTitleBar.Get());
  if (m_thumbnailView) {
    m_thumbnailView->SetFrame(PL::Rect(140, 145, 160, 120));
    AddSubview(m_thumbnailView.Get());
  }
  if (!m_userName.empty()) {
    std::string line = UILocalizedString("ShareComposeSignedInAs");
    // The name takes the place of the two characters of the placeholder: "Hi %@" with the name Ann
    // becomes "Hi Ann". A text without the placeholder is shown unchanged.
    if (const size_t at = line.find("%@"); at != std::string::npos) line.replace(at, 2, m_userName);
    mLabelUserName = PL::Make<PL::Label>(PL::Rect(20, 260, 300, 50));
    mLabelUserName->SetBackgroundColor(PL::Color::Clear());
    mLabelUserName->SetFont(PL::Font::BoldSystem(12));
    mLabelUserName->SetTextColor(PL::Color::RGBA(0, 0, 1, 1));
    mLabelUserName->SetAlignment(PL::TextAlignment::Left);
    mLabelUserName->SetText(line);
    AddSubview(mLabelUserName.Get());
  }
  // Centred on the 440-point width (130 + 180 / 2 = 220), between cancel, which ends at 100, and
  // share, which starts at 340.
  mHeader = PL::Make<PL::Label>(PL::Rect(130, 0, 180, 50));
  mHeader->SetBackgroundColor(PL::Color::Clear());
  mHeader->SetFont(PL::Font::BoldSystem(18));
  mHeader->SetTextColor(PL::Color::WhiteColor());
  mHeader->SetAlignment(PL::TextAlignment::Center);
  mHeader->SetText(UILocalizedString("ShareComposeHeader"));
  AddSubview(mHeader.Get());

  mRefreshButton = MakeButton(PL::Rect(280, 125, 45, 45), "Refresh_Button.png", std::string());
  mCancelButton = MakeButton(PL::Rect(0, 0, 100, 50), "80x40_gray_button.png", UILocalizedString("ShareComposeCancel"));
  mShareButton = MakeButton(PL::Rect(340, 0, 100, 50), "80x40_gray_button.png", UILocalizedString("ShareComposeShare"));
  mLogoutButton =
      MakeButton(PL::Rect(340, 250, 100, 50), "80x40_gray_button.png", UILocalizedString("ShareComposeLogout"));
  const struct {
    NUICustomButtonView* button;
    void (NUIShareComposeView::*action)();
  } actions[] = {{mRefreshButton.Get(), &NUIShareComposeView::refreshBtnClicked},
                 {mCancelButton.Get(), &NUIShareComposeView::cancelBtnClicked},
                 {mShareButton.Get(), &NUIShareComposeView::shareClicked},
                 {mLogoutButton.Get(), &NUIShareComposeView::logoutClicked}};
  for (const auto& a : actions) {
    // Copied so that the lambda can hold it by value: the table is a local and is gone when a tap
    // comes.
    const auto action = a.action;
    a.button->mButton()->AddTarget(this, [this, action](PL::Control&) { (this->*action)(); },
                                   PL::ControlEvent::kTouchUpInside);
    AddSubview(a.button);
  }

  mShareMessage = PL::Make<PL::TextField>(PL::Rect(20, 60, 400, 70));
  mShareMessage->SetTextColor(PL::Color::Black());
  mShareMessage->SetBackgroundColor(PL::Color::WhiteColor());
  mShareMessage->SetFont(PL::Font::System(15));
  mShareMessage->SetDelegate(this);
  mShareMessage->SetText(UILocalizedString("ShareComposeDefaultMessage"));
  AddSubview(mShareMessage.Get());
}

// Does nothing unless the message field has the keyboard, so the button handlers and the field's
// own end-of-editing call can all use it freely.
void NUIShareComposeView::EndEditing() {
  if (mShareMessage->IsFirstResponder()) mShareMessage->ResignFirstResponder();
}

// Without a receiver the command is dropped.
void NUIShareComposeView::Send(int32_t command, NUICommandData data) {
  if (mProtocolObject) mProtocolObject->handleCommand(command, data);
}

void NUIShareComposeView::viewTapped() { EndEditing(); }
void NUIShareComposeView::DidEndEditing(PL::TextField&) { EndEditing(); }

void NUIShareComposeView::refreshBtnClicked() {
  EndEditing();
  Send(EShareComposeViewRefreshCmd);
}

void NUIShareComposeView::cancelBtnClicked() {
  EndEditing();
  Send(EShareComposeViewCancelCmd);
}

void NUIShareComposeView::shareClicked() {
  EndEditing();
  std::string message = mShareMessage->Text();
  // The receiver gets a pointer to a local string, so it must copy the text before handleCommand
  // returns.
  Send(EShareComposeViewShareCmd, &message);
}

void NUIShareComposeView::logoutClicked() { Send(EShareComposeViewLogoutCmd); }

// A visible view answers for points outside its frame too, which keeps those touches from the
// views beneath; inside, the usual search finds the button or field.
PL::View* NUIShareComposeView::HitTest(PL::Point p) {
  if (!PointInside(p)) return IsHidden() ? nullptr : this;
  return PL::View::HitTest(p);
}

// Touches from outside also arrive here because of HitTest, so the place is tested again before
// the keyboard is put away.
void NUIShareComposeView::TouchesEnded(const PL::Touch& t) {
  if (PointInside(t.LocationIn(this))) viewTapped();
}
