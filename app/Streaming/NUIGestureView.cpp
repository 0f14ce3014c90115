/*
 * Builds a static picture with four captions and a close button, and blocks touches to whatever
 * lies beneath. The constructor does all the layout; afterwards only the close button leads to an
 * action, a command to the receiver. HitTest claims touches beyond the bounds and the empty touch
 * handlers discard them.
 */
#include "Streaming/NUIGestureView.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "ViewManager/ViewCommands.h"

NUIGestureView::NUIGestureView(NUIViewSwitching* protocolObject) : mProtocolObject(protocolObject) {
  const PL::Value dict = UIGetViewDict("NUIGestureView");
  SetFrame(UIGetRectFromDictionary(dict.Find("ViewRect"), EControlAlignmentCenter));
  SetBackgroundColor(PL::Color::Clear());
  mBgImageView = PL::Make<PL::ImageView>(PL::Rect(0, 20, 270, 148));
  mBgImageView->SetImage(PL::Image::Named("gesture_view_image.png"));
  mBgImageView->SetAlpha(0.9);
  AddSubview(mBgImageView.Get());

  // 40 x 40, centred on the picture's top-right corner (270, 20).
  mCloseButton = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(250, 0, 40, 40));
  mCloseButton->SetImage(PL::Image::Named("gestureViewCloseBtn.png"));
  mCloseButton->AddTarget(this, [this](PL::Control&) { closeButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
  AddSubview(mCloseButton.Get());

  struct LabelSpec {
    PL::Rect frame;
    const char* key;
    double size;
    PL::TextAlignment alignment;
    int32_t lines;
    bool shrink;
  };
  // Frames are in the overlay's own coordinates. The heading is centred over the full 290 points;
  // the other rows start at x = 90 and end at 255, inside the 270-point picture. One-line rows
  // shrink their font to fit, while the two-line rows wrap instead.
  const LabelSpec specs[] = {
      {PL::Rect(0, 25, 290, 30), "TipsViewVideoQuality", 16, PL::TextAlignment::Center, 1, true},
      {PL::Rect(90, 53, 165, 20), "TipsViewRecommended", 12, PL::TextAlignment::Left, 1, true},
      {PL::Rect(90, 75, 165, 50), "TipsViewHQ", 12, PL::TextAlignment::Left, 2, false},
      {PL::Rect(90, 112, 165, 50), "TipsViewSQ", 12, PL::TextAlignment::Left, 2, false},
  };
  // Runs after the picture was added so that the captions lie in front of it; mLabels keeps the
  // table's order.
  for (const LabelSpec& s : specs) {
    auto label = PL::Make<PL::Label>(s.frame);
    label->SetFont(PL::Font::BoldSystem(s.size));
    label->SetTextColor(PL::Color::WhiteColor());
    label->SetHighlightedTextColor(PL::Color::White(0.5, 1));
    label->SetBackgroundColor(PL::Color::Clear());
    label->SetAlignment(s.alignment);
    label->SetNumberOfLines(s.lines);
    label->SetAdjustsFontSizeToFitWidth(s.shrink);
    label->SetText(UILocalizedString(s.key));
    AddSubview(label.Get());
    mLabels.push_back(label);
  }
}

// Only sends the command; the overlay does not remove itself.
void NUIGestureView::closeButtonClicked() {
  if (mProtocolObject) mProtocolObject->handleCommand(EGestureViewCloseCmd, nullptr);
}

PL::View* NUIGestureView::HitTest(PL::Point p) {
  // Returning null while hidden lets touches through to the views below.
  if (!PointInside(p)) return IsHidden() ? nullptr : this;
  return PL::View::HitTest(p);
}
