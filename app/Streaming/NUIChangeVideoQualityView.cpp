/*
 * Puts up an overlay whose buttons report to the protocol object through handleCommand; the
 * overlay does not change the quality or remove itself. The constructor stores the current quality
 * and the support flags, then createControls turns them into pictures and enabled states, which
 * are not refreshed afterwards. Quality taps go through Choose. HitTest claims touches beyond the
 * frame so that TouchesBegan can report them.
 */
#include "Streaming/NUIChangeVideoQualityView.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Settings/SettingsScreenParts.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/GraphicsContext.h"

NUIChangeVideoQualityView::NUIChangeVideoQualityView(int32_t quality, bool hlsMode, bool autoMode, bool fwUpdateNeeded,
                                                     NUIViewSwitching* protocolObject)
    : mProtocolObject(protocolObject), mVideoQuality(quality), m_bHLSSupported(hlsMode), m_bEnalbeAutoMode(autoMode),
      m_bFwUpdateNeeded(fwUpdateNeeded) {
  // A virtual call in a constructor resolves to this class's own ClassName, so a subclass would
  // still get this layout entry.
  const PL::Value dict = UIGetViewDict(ClassName());
  SetFrame(NUISettingsParts::EntryRect(dict, "ViewRect", EControlAlignmentCenter));
  SetBackgroundColor(PL::Color::Clear());
  SetUserInteractionEnabled(true);
  mBackgroundImage = PL::Image::Named("whats_connected_bkgrnd.png");
  createControls();
}

void NUIChangeVideoQualityView::createControls() {
  using NUISettingsParts::MakeButton;
  mBackButton = MakeButton(PL::Rect(5, 10, 100, 50), "80x40_gray_button.png", "WhatsConnectedBack",
                           [this] { backBtnClicked(); });
  AddSubview(mBackButton);
  mHelpButton = MakeButton(PL::Rect(5, 135, 100, 50), "80x40_gray_button.png", "NonStreamingHelpText",
                           [this] { helpBtnClicked(); });
  AddSubview(mHelpButton);
  static constexpr const char* kTexts[3] = {"SettingsViewVideoQualityAutoText", "ChangeVideoQualityViewHQText",
                                            "SettingsViewVideoQualitySQText"};
  for (int32_t i = 0; i < 3; ++i) {
    // The tops are 18, 78 and 138; with a height of 50 that leaves 10 points between buttons.
    auto b = PL::Make<NUICustomButtonView>(PL::Rect(120, 18 + 60 * i, 245, 50));
    PL::Button* button = b->mButton();
    // A quality outside 0 to 2 matches no button, so none is shown as active.
    button->SetImage(PL::Image::Named(i == mVideoQuality ? "whats_connected_active_device.png" : "whats_connected_button.png"));
    button->SetImage(PL::Image::Named("whats_connected_button_highlight.png"), PL::ControlState::kHighlighted);
    // i is captured by value because the handler runs long after the loop has ended.
    button->AddTarget(this, [this, i](PL::Control&) { Choose(static_cast<uint32_t>(i)); }, PL::ControlEvent::kTouchUpInside);
    PL::Label* label = b->mLabel();
    const PL::Rect f = label->Frame();
    // Makes room for the picture on the left: the text starts 45 further right and ends 10 before
    // the old right edge. A label at x 0 with width 245 would become x 45, width 190.
    label->SetFrame(PL::Rect(f.X() + 45, f.Y(), f.Width() - 55, f.Height()));
    label->SetText(UILocalizedString(kTexts[i]));
    label->SetTextColor(PL::Color::WhiteColor());
    label->SetNumberOfLines(1);
    label->SetAlignment(PL::TextAlignment::Left);
    label->SetAdjustsFontSizeToFitWidth(true);
    AddSubview(b);
    mQualityButtons[static_cast<size_t>(i)] = b;
  }
  // Each label is switched together with its button so that the two agree. Only the buttons are
  // guarded here: the inputBtn methods call Choose directly, which does not test these flags.
  const bool autoEnabled = m_bHLSSupported && m_bEnalbeAutoMode;
  mQualityButtons[0]->mButton()->SetEnabled(autoEnabled);
  mQualityButtons[0]->mLabel()->SetEnabled(autoEnabled);
  mQualityButtons[1]->mButton()->SetEnabled(m_bHLSSupported);
  mQualityButtons[1]->mLabel()->SetEnabled(m_bHLSSupported);
}

// mSelectIndex records every tap, even one that sends nothing. mVideoQuality stays as constructed:
// if it is 1, tapping 1 sends nothing, while tapping 2 twice sends the command twice.
void NUIChangeVideoQualityView::Choose(uint32_t quality) {
  mSelectIndex = quality;
  int32_t choice = static_cast<int32_t>(quality);  // the command's data is an int32_t
  // The command gets a pointer to a local variable, so the receiver must read the value during the
  // call and not keep the pointer.
  if (choice != mVideoQuality && mProtocolObject)
    mProtocolObject->handleCommand(EChangeVideoQualityViewSelectCmd, &choice);
}

void NUIChangeVideoQualityView::backBtnClicked() {
  if (mProtocolObject) mProtocolObject->handleCommand(EChangeVideoQualityViewBackCmd, nullptr);
}

void NUIChangeVideoQualityView::helpBtnClicked() {
  if (mProtocolObject) mProtocolObject->handleCommand(EChangeVideoQualityViewHelpCmd, nullptr);
}

// Points inside get the normal search, which finds the buttons. For points outside, the view
// returns itself, unless it is hidden, disabled or nearly transparent, in which case the touch is
// left to other views.
PL::View* NUIChangeVideoQualityView::HitTest(PL::Point p) {
  if (PointInside(p)) return PL::View::HitTest(p);
  if (IsHidden() || !IsUserInteractionEnabled() || Alpha() < 0.01) return nullptr;
  return this;
}

// Touches that land on the overlay's own background, between the buttons, are swallowed without a
// command.
void NUIChangeVideoQualityView::TouchesBegan(const PL::Touch& t) {
  if (PointInside(t.LocationIn(this))) return;
  if (mProtocolObject) mProtocolObject->handleCommand(EChangeVideoQualityViewTouchOutsideCmd, nullptr);
}

void NUIChangeVideoQualityView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  (void)rect;
  // Drawn to the full bounds rather than to rect, so a partial redraw does not squeeze the picture
  // into the smaller area.
  context.DrawImage(Bounds(), mBackgroundImage.Get());
}
