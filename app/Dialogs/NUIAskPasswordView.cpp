/*
 * Builds the device-password prompt and turns its two buttons into commands for the protocol
 * object. The constructor lays out the parts with the base class's make functions, and
 * setTitleAndMsg can then reword them. Each button first ends editing, then copies the field's
 * text and sends it; for yes, the switch picks the command.
 */
#include "Dialogs/NUIAskPasswordView.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"

NUIAskPasswordView::NUIAskPasswordView(NUIViewSwitching* protocolObject) : NUIPasswordDialog(protocolObject, kMoveUp) {
  SetFrame(getAdjustedRectForControl(PL::Rect(90, 30, 300, 240), EControlAlignmentCenter));
  MakeTitle("AskPasswordViewHeaderText");
  MakeMessage(PL::Rect(10, 30, 285, 70), "AskPasswordViewMsg");
  MakePasswordField(PL::Rect(50, 100, 200, 30));
  // MakePasswordField leaves the field out of the view tree, so it is added here to be visible
  // from the start.
  AddSubview(mPasswordtextField.Get());
  mPasswordTypeLabel = PL::Make<PL::Label>(PL::Rect(10, 140, 150, 30));
  mPasswordTypeLabel->SetTextColor(PL::Color::WhiteColor());
  mPasswordTypeLabel->SetFont(PL::Font::BoldSystem(16));
  mPasswordTypeLabel->SetAlignment(PL::TextAlignment::Left);
  mPasswordTypeLabel->SetBackgroundColor(PL::Color::Clear());
  mPasswordTypeLabel->SetText(UILocalizedString("AskPasswordViewPasswordTypeText"));
  AddSubview(mPasswordTypeLabel.Get());
  mPasswordTypeSwitch = PL::Make<PL::Switch>(PL::Rect(180, 140, 100, 30));
  // Set before the target is added, so this first value cannot reach switchAction. Yes reads the
  // switch directly.
  mPasswordTypeSwitch->SetOn(true, false);
  mPasswordTypeSwitch->AddTarget(this, [this](PL::Control&) { switchAction(); }, PL::ControlEvent::kValueChanged);
  AddSubview(mPasswordTypeSwitch.Get());
  mButton1 = MakeButton(PL::Rect(25, 180, 100, 40), "custom_alert_yes_button.png", "AskPasswordViewYesBtnText");
  mButton1->mButton()->AddTarget(this, [this](PL::Control&) { yesButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
  mButton2 = MakeButton(PL::Rect(170, 180, 100, 40), "custom_alert_no_button.png", "AskPasswordViewNoBtnText");
  mButton2->mButton()->AddTarget(this, [this](PL::Control&) { noButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
}

void NUIAskPasswordView::setTitleAndMsg(const std::optional<std::string>& title,
                                        const std::optional<std::string>& message) {
  if (title) mTitle->SetText(*title);
  if (message) mTextView->SetText(*message);
}

void NUIAskPasswordView::yesButtonClicked() {
  EndPasswordEditing();
  std::string password = mPasswordtextField->Text();
  // An empty field sends nothing, so the dialog stays up for another try.
  if (password.empty()) return;
  Send(mPasswordTypeSwitch->IsOn() ? EAskPasswordViewAdminCmd : EAskPasswordViewGuestCmd, &password);
}

void NUIAskPasswordView::noButtonClicked() {
  EndPasswordEditing();
  std::string password = mPasswordtextField->Text();
  // The pointer is to a local string, so the text must be used or copied during the call.
  Send(EAskPasswordViewCancelCmd, &password);
}
