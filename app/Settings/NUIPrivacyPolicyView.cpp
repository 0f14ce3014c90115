/*
 * Lays out the page from the entries of its layout dictionary, shows the statement passed in, and
 * edits a single flag of the settings record. The switch starts from that flag and holds the
 * user's choice by itself until syncData copies it back. The return button runs syncData and then
 * sends the return command, whose handler saves the record and applies the flag to analytics.
 * DrawRect paints the backdrop that the subviews lie on.
 */
#include "Settings/NUIPrivacyPolicyView.h"

#include "Common/UIDrawing.h"
#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Settings/SettingsScreenParts.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/GraphicsContext.h"

using namespace NUISettingsParts;

NUIPrivacyPolicyView::NUIPrivacyPolicyView(NUIViewSwitching* protocolObject, const std::string& text,
                                           NUISettingsViewData* data)
    : mProtocolObject(protocolObject), mData(data), mViewDict(UIGetViewDict("NUIPrivacyPolicyView")) {
  SetFrame(EntryRect(mViewDict, "ViewRect", EControlAlignmentScale));
  mBackgroundImage = PL::Image::Named("Striped_Screen_Background.png");
  mTitleBarImage = PL::Image::Named("Black_Title_Bar.png");
  mReturnButton = MakeButton(EntryRect(mViewDict, "ReturnBtnRect", EControlAlignmentNone), "80x40_return_button.png",
                             "PrivacyViewReturnButtonText", [this] { returnButtonClicked(); });
  mReturnButton->SetExclusiveTouch(true);
  AddSubview(mReturnButton);
  mTitleLabel = MakeTitle(EntryRect(mViewDict, "TitleLabelRect", EControlAlignmentCenter), "PrivacyViewTitleText");
  AddSubview(mTitleLabel);
  mPrivacyTextView = PL::Make<PL::Label>(EntryRect(mViewDict, "TextViewRect", EControlAlignmentScale));
  mPrivacyTextView->SetText(text);
  mPrivacyTextView->SetNumberOfLines(0);
  mPrivacyTextView->SetTextColor(PL::Color::Black());
  mPrivacyTextView->SetAlignment(PL::TextAlignment::Left);
  mPrivacyTextView->SetFont(PL::Font::System(14));
  AddSubview(mPrivacyTextView);
  mPrivacySwitch = PL::Make<PL::Switch>(EntryRect(mViewDict, "SwitchRect", EControlAlignmentRight));
  mPrivacySwitch->SetBackgroundColor(PL::Color::Clear());
  // Without a record the switch starts off, and syncData later has nothing to write to.
  mPrivacySwitch->SetOn(mData && mData->mIsPrivacyPolicyEnabled);
  // switchAction has an empty body, so flipping the switch changes nothing beyond the switch
  // itself.
  mPrivacySwitch->AddTarget(this, [this](PL::Control&) { switchAction(); }, PL::ControlEvent::kValueChanged);
  AddSubview(mPrivacySwitch);
  mPrivacyButtonLabel = PL::Make<PL::Label>(EntryRect(mViewDict, "SwitchLabelRect", EControlAlignmentNone));
  mPrivacyButtonLabel->SetText(UILocalizedString("PrivacyButtonLabelText"));
  mPrivacyButtonLabel->SetFont(PL::Font::BoldSystem(18));
  // White, as every other text that lies straight on the dark striped background.
  mPrivacyButtonLabel->SetTextColor(PL::Color::WhiteColor());
  mPrivacyButtonLabel->SetAlignment(PL::TextAlignment::Left);
  mPrivacyButtonLabel->SetBackgroundColor(PL::Color::Clear());
  AddSubview(mPrivacyButtonLabel);
}

void NUIPrivacyPolicyView::syncData() {
  if (mData) mData->mIsPrivacyPolicyEnabled = mPrivacySwitch->IsOn();
}

void NUIPrivacyPolicyView::returnButtonClicked() {
  // The order matters: the command's handler writes the archive and reads mIsPrivacyPolicyEnabled,
  // so a copy made after it would come too late.
  syncData();
  if (mProtocolObject) mProtocolObject->handleCommand(EPrivacyPolicyViewReturnCmd, nullptr);
}

void NUIPrivacyPolicyView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  // Later calls paint over earlier ones: stripes, then title bar, then the white panel.
  context.DrawImage(rect, mBackgroundImage.Get());
  context.DrawImage(EntryRect(mViewDict, "TitleBarRect", EControlAlignmentScale), mTitleBarImage.Get());
  const PL::Rect white = EntryRect(mViewDict, "WhiteRect", EControlAlignmentScale);
  context.SetFillColor(PL::Color::WhiteColor());
  context.SetStrokeColor(PL::Color::Gray());
  context.SetLineWidth(2);
  UICGContextAddRoundedRect(context, white, 10);
  context.FillPath();
  // Filling uses up the current path, so the same outline is added again for the gray stroke.
  UICGContextAddRoundedRect(context, white, 10);
  context.StrokePath();
}
