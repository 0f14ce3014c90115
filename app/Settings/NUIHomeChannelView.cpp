/*
 * Puts a title bar and a return button around a number keypad for entering the home channel. The
 * keypad gets the command receiver directly, so what is typed goes to the receiver without passing
 * through this view. The view itself handles only the return button and paints the two background
 * images.
 */
#include "Settings/NUIHomeChannelView.h"

#include "Common/UILayout.h"
#include "Settings/SettingsScreenParts.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/GraphicsContext.h"

using namespace NUISettingsParts;

namespace {
constexpr int32_t kReturnTag = 54;
constexpr uint16_t kMajorDigits = 5, kMinorDigits = 5;
}  // namespace

NUIHomeChannelView::NUIHomeChannelView(NUIViewSwitching* protocolObject, NUISettingsViewData* data,
                                       const PL::Value& sizeDict)
    : mProtocolObject(protocolObject) {
  SetFrame(EntryRect(sizeDict, "FrameBounds", EControlAlignmentScale));
  mBgImage = PL::Image::Named("Striped_Screen_Background.png");
  mHeaderBgImage = PL::Image::Named("Black_Title_Bar.png");
  mReturnButton = MakeButton(PL::Rect(10, 1, 80, 40), "80x40_return_button.png", "HomeChannelEntryReturnButtonText",
                             [this] { onSettingsReturnAction(); });
  // The tag goes on both the wrapper and its inner button, so either one can be recognised by it.
  mReturnButton->SetTag(kReturnTag);
  mReturnButton->mButton()->SetTag(kReturnTag);
  AddSubview(mReturnButton);
  mTitleLabel = MakeTitle(getAdjustedRectForControl(PL::Rect(90, 5, 300, 40), EControlAlignmentCenter),
                          "HomeChannelEntryHeaderText");
  mTitleLabel->SetAdjustsFontSizeToFitWidth(true);
  AddSubview(mTitleLabel);
  // A missing layout entry gives the keypad an empty value instead of a null pointer.
  const PL::Value* keypad = sizeDict.Find("ChannelEntryView");
  // The stored number is read here once and the record is not kept. Without a record the keypad
  // gets no number at all, which differs from passing it an empty one.
  mChannelEntryView = PL::Make<NUIChannelEntryView>(protocolObject, EChannelEntryHomeChannel, true, kMajorDigits,
                                                    kMinorDigits, data ? std::optional(data->mHomeChannelNumber) : std::nullopt,
                                                    keypad ? *keypad : PL::Value());
  AddSubview(mChannelEntryView);
}

void NUIHomeChannelView::onSettingsReturnAction() {
  if (mProtocolObject) mProtocolObject->handleCommand(EHomeChannelViewReturnCmd, nullptr);
}

void NUIHomeChannelView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  context.DrawImage(rect, mBgImage.Get());
  // Painted after the full background, so the 44 point header strip lies on top of it.
  context.DrawImage(PL::Rect(0, 0, Bounds().Width(), 44), mHeaderBgImage.Get());
}
