/*
 * Builds the whole waiting screen in the constructor, from the background up to the cancel button,
 * with the controls placed by rectangles from the layout dictionary. The turning is a repeating
 * layer animation, so no timer here drives it. Text goes through setLabelText, which keeps the key
 * and shows its translation, and a tap travels through buttonClicked to the view manager as a
 * command without payload.
 */
#include "Account/NUIConnectView.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Layer.h"

namespace {

// Turns of the spinner: a full turn in 3 s at speed 2 (one turn every 1.5 s).
constexpr double kFullTurn = 6.2831855;
constexpr double kSpinSeconds = 3.0;
constexpr double kSpinSpeed = 2.0;

PL::Rect RectOf(const PL::Value& dict, const char* entry, int32_t alignment) {
  return UIGetRectFromDictionary(dict.Find(entry), alignment);
}

}  // namespace

NUIConnectView::NUIConnectView(const std::string& textKey, NUIViewSwitching* protocolObject, const PL::Value& sizeDict)
    : PL::View(getAdjustedRectForControl(PL::Rect(0, 0, 480, 320), EControlAlignmentScale)),
      mProtocolObject(protocolObject),
      mSizeDict(sizeDict) {
  mBackground = PL::Make<PL::ImageView>(Bounds());
  mBackground->SetImage(PL::Image::Named("branding_bkgrnd.png"));
  AddSubview(mBackground);

  mImg1 = PL::Image::Named("spinner.png");
  mAnimImageView = PL::Make<PL::ImageView>(RectOf(sizeDict, "AnimationImageRect", EControlAlignmentCenter));
  mAnimImageView->SetImage(mImg1);
  PL::Ref<PL::BasicAnimation> spin = PL::Make<PL::BasicAnimation>("transform.rotation");
  spin->SetFrom(0);
  spin->SetTo(kFullTurn);
  spin->SetDuration(kSpinSeconds);
  spin->SetSpeed(kSpinSpeed);
  spin->SetRepeatCount(PL::Animation::kForever);
  mAnimImageView->GetLayer()->AddAnimation(spin, kSpinAnimationKey);
  AddSubview(mAnimImageView);

  mLabel = PL::Make<PL::Label>(RectOf(sizeDict, "LabelRect", EControlAlignmentCenter));
  mLabel->SetTextColor(PL::Color::WhiteColor());
  mLabel->SetBackgroundColor(PL::Color::Clear());
  mLabel->SetNumberOfLines(0);
  mLabel->SetFont(PL::Font::Named("HelveticaNeue", 16));
  AddSubview(mLabel);

  mCancelButton = PL::Make<NUICustomButtonView>(RectOf(sizeDict, "ButtonRect", EControlAlignmentCenter));
  mCancelButton->mButton()->SetBackgroundImage(PL::Image::Named("splash_cancel_button.png"));
  mCancelButton->mButton()->SetBackgroundImage(PL::Image::Named("splash_cancel_button_selected.png"),
                                               PL::ControlState::kHighlighted);
  mCancelButton->mLabel()->SetText(UILocalizedString("CancelText"));
  mCancelButton->mLabel()->SetTextColor(PL::Color::WhiteColor());
  mCancelButton->mLabel()->SetFont(PL::Font::Named("HelveticaNeue", 14));
  mCancelButton->mLabel()->SetAdjustsFontSizeToFitWidth(true);
  mCancelButton->mButton()->AddTarget(this, [this](PL::Control&) { buttonClicked(); }, PL::ControlEvent::kTouchUpInside);
  AddSubview(mCancelButton);
  // Comes last because setLabelText writes to mLabel, which has to exist by then.
  setLabelText(textKey);
}

void NUIConnectView::setLabelText(const std::string& textKey) {
  mTextKey = textKey;
  mLabel->SetText(UILocalizedString(textKey));
}

void NUIConnectView::hideCancelBtn(bool hide) { mCancelButton->SetHidden(hide); }

void NUIConnectView::buttonClicked() {
  // A null manager turns the tap into nothing. A non-null one must still be alive, since the view
  // does not retain it.
  if (mProtocolObject) mProtocolObject->handleCommand(EConnectViewCancelCmd, nullptr);
}

void NUIConnectView::stopAnimation() {
  // Both members are null afterwards, so code that reaches for the spinner through them must check
  // first. A second call changes nothing.
  mImg1.Reset();
  mAnimImageView.Reset();
}
