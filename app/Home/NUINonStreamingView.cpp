/*
 * Builds the row of picture buttons on the home screen and turns each tap into a view command. The
 * constructor sets the frame first and then creates the controls, because the row is spread over
 * the width of the bounds. LayoutRow does the arithmetic for both the first build and the later
 * rearrangement, and place puts each button and its caption where the running x says. Taps reach
 * buttonClicked, which hands the button's tag to the protocol object.
 */
#include "Home/NUINonStreamingView.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "ViewManager/ViewCommands.h"

namespace {

// The screen's frame: the layout entry "ViewRect" (scaled to the screen), else the whole landscape screen.
PL::Rect ScreenFrame(const PL::Value& dict) {
  PL::Rect r = UIGetRectFromDictionary(dict.Find("ViewRect"), EControlAlignmentScale);
  // A missing or empty rectangle shows up as a width or height of zero or less; one bad side is
  // enough to take the whole default.
  if (r.size.width <= 0 || r.size.height <= 0) r = getAdjustedRectForControl(PL::Rect(0, 0, 480, 320), EControlAlignmentScale);
  return r;
}

}  // namespace

// The gap is half of an even share of the width, and what remains is split between the two
// margins. For width 480 and 5 buttons the gap is 480 / 10 = 48 and firstX is (480 - 192 - 250) /
// 2 = 19. The count must not be 0, since it divides; buttonCount gives at least 3.
NUINonStreamingView::RowLayout NUINonStreamingView::LayoutRow(double width, int32_t buttons) {
  const double n = buttons;
  const double gap = width / (2 * n);
  return {(width - gap * (n - 1) - kButtonWidth * n) / 2, gap};
}

NUINonStreamingView::NUINonStreamingView(bool guideState, bool viVavidState, NUIViewSwitching* protocolObject)
    : mViewDict(UIGetViewDict("NUINonStreamingView")),
      mShowGuideButton(guideState),
      mShowViVavidButton(viVavidState),
      mProtocolObject(protocolObject) {
  SetFrame(ScreenFrame(mViewDict));
  createAndAddControls();
}

void NUINonStreamingView::place(PL::Button* button, PL::Label* caption, double x) {
  if (button) button->SetFrame(PL::Rect(x, kButtonY, kButtonWidth, kButtonHeight));
  // The caption is 6 points wider than the button, so starting 3 points to the left centres it.
  if (caption) caption->SetFrame(PL::Rect(x - 3, kCaptionY, kCaptionWidth, kCaptionHeight));
}

void NUINonStreamingView::makeButton(double x, const char* picture, const char* captionKey, int32_t tag,
                                     PL::Ref<PL::Button>& button, PL::Ref<PL::Label>& caption) {
  button = PL::Make<PL::Button>(PL::Button::Type::Custom);
  button->SetImage(PL::Image::Named(picture));
  button->SetBackgroundColor(PL::Color::Clear());
  button->SetExclusiveTouch(true);
  button->SetTag(tag);
  // The handler holds a plain pointer to this view, not a reference.
  button->AddTarget(this, [this](PL::Control& c) { buttonClicked(static_cast<PL::Button&>(c)); },
                    PL::ControlEvent::kTouchUpInside);
  caption = PL::Make<PL::Label>();
  caption->SetText(UILocalizedString(captionKey));
  caption->SetTextColor(PL::Color::WhiteColor());
  caption->SetHighlightedTextColor(PL::Color::Black());
  caption->SetFont(PL::Font::BoldSystem(12));
  caption->SetAlignment(PL::TextAlignment::Center);
  caption->SetBackgroundColor(PL::Color::Clear());
  caption->SetOpaque(false);
  // A tap on the caption taps the button.
  button->SetCaption(caption.Get());
  place(button.Get(), caption.Get(), x);
  AddSubview(button);
  AddSubview(caption);
}

// The background goes in first so that the buttons added later lie above it. The left-to-right
// order here must match refreshControlsAndShowViVavid, which walks the same row again.
void NUINonStreamingView::createAndAddControls() {
  mBackgroundImage = PL::Make<PL::ImageView>(Bounds());
  mBackgroundImage->SetImage(PL::Image::Named("branding_bkgrnd.png"));
  AddSubview(mBackgroundImage);
  const RowLayout row = LayoutRow(Bounds().size.width, buttonCount());
  const double step = kButtonWidth + row.gap;
  double x = row.firstX;
  makeButton(x, "connect_button.png", "ConnectText", ENonStreamingViewConnectCmd, mConnectButton, mConnectLabel);
  if (mShowGuideButton) {
    x += step;
    makeButton(x, "guide_button.png", "GuideText", ENonStreamingViewGuideCmd, mGuideButton, mGuideLabel);
  }
  x += step;
  makeButton(x, "directory_button.png", "DirectoryText", ENonStreamingViewDirectoryCmd, mDirectoryButton,
             mDirectoryLabel);
  if (mShowViVavidButton) {
    x += step;
    makeButton(x, "my_media_button.png", "ViVavidText", ENonStreamingViewViVavidCmd, mViVavidButton, mViVavidLabel);
  }
  x += step;
  makeButton(x, "settings_button.png", "SettingsText", ENonStreamingViewSettingsCmd, mSettingsButton, mSettingsLabel);
}

void NUINonStreamingView::refreshControlsAndShowViVavid(bool show) {
  // The flag must change before the row is laid out, because buttonCount reads it. With the guide
  // shown and a width of 480, going from 4 to 5 buttons moves connect from 50 to 19 and settings
  // from 380 to 411.
  mShowViVavidButton = show;
  PL::View::Animate(kRowAnimationSeconds, [this] {
    const RowLayout row = LayoutRow(Bounds().size.width, buttonCount());
    const double step = kButtonWidth + row.gap;
    double x = row.firstX;
    place(mConnectButton.Get(), mConnectLabel.Get(), x);
    if (mShowGuideButton) {
      x += step;
      place(mGuideButton.Get(), mGuideLabel.Get(), x);
    }
    x += step;
    place(mDirectoryButton.Get(), mDirectoryLabel.Get(), x);
    // The old pair is taken out in either case, so calling this twice with true leaves one button,
    // not two.
    if (mViVavidButton) mViVavidButton->RemoveFromSuperview();
    if (mViVavidLabel) mViVavidLabel->RemoveFromSuperview();
    mViVavidButton.Reset();
    mViVavidLabel.Reset();
    if (mShowViVavidButton) {
      x += step;
      makeButton(x, "my_media_button.png", "ViVavidText", ENonStreamingViewViVavidCmd, mViVavidButton, mViVavidLabel);
    }
    x += step;
    place(mSettingsButton.Get(), mSettingsLabel.Get(), x);
  });
}

void NUINonStreamingView::buttonClicked(PL::Button& button) {
  // Without a protocol object the tap is dropped.
  if (mProtocolObject) mProtocolObject->handleCommand(button.Tag(), nullptr);
}
