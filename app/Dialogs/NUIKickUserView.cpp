/*
 * Runs the take-over dialog as two steps on one view. mIsFirstView and mAskForAdminPassword decide
 * whether the first button sends a command or rewrites the dialog into its password step.
 */
#include "Dialogs/NUIKickUserView.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"

NUIKickUserView::NUIKickUserView(NUIViewSwitching* protocolObject, bool askForPassword)
    : NUIPasswordDialog(protocolObject, kMoveUp), mAskForAdminPassword(askForPassword) {
  const PL::Value dict = UIGetViewDict("NUIKickUserView");
  SetFrame(UIGetRectFromDictionary(dict.Find("ViewRect"), EControlAlignmentCenter));
  MakeTitle("KickFirstViewTitle");
  MakeMessage(PL::Rect(10, 40, 285, 70), "KickFirstViewMsg");
  MakePasswordField(PL::Rect(50, 110, 200, 30));  // added in the second step
  mButton1 = MakeButton(PL::Rect(25, 150, 100, 40), "custom_alert_yes_button.png", "KickYesText");
  mButton1->mButton()->AddTarget(this, [this](PL::Control&) { button1Clicked(); }, PL::ControlEvent::kTouchUpInside);
  mButton2 = MakeButton(PL::Rect(170, 150, 100, 40), "custom_alert_no_button.png", "KickNoText");
  mButton2->mButton()->AddTarget(this, [this](PL::Control&) { button2Clicked(); }, PL::ControlEvent::kTouchUpInside);
  mIsFirstView = true;
}

void NUIKickUserView::button1Clicked() {
  if (mIsFirstView && !mAskForAdminPassword) {
    Send(EKickUserViewKickCmd, nullptr);
  } else if (mIsFirstView) {
    // The same labels and buttons are reused, so the second step changes their texts and keeps
    // their targets.
    mTextView->SetText(UILocalizedString("KickSecondViewMsg"));
    mButton1->mLabel()->SetText(UILocalizedString("KickDisconnectText"));
    mButton2->mLabel()->SetText(UILocalizedString("KickCancelText"));
    mTitle->SetText(UILocalizedString("KickSecondViewTitle"));
    // The field fits a gap left for it: the message ends at 40 + 70 = 110, the field covers 110 to
    // 140, and the buttons start at 150.
    AddSubview(mPasswordtextField.Get());
    // From here the first button takes the last branch; otherwise a second press would repeat this
    // step.
    mIsFirstView = false;
  } else {
    EndPasswordEditing();
    std::string password = mPasswordtextField->Text();
    Send(EKickUserViewKickWithPasswordCmd, &password);
  }
}

void NUIKickUserView::button2Clicked() {
  // Does nothing in the first step, where the field is not being edited.
  EndPasswordEditing();
  Send(EKickUserViewCancelCmd, nullptr);
}
