/*
 * Builds the overlay's controls from a layout dictionary and turns presses, timer ticks and
 * outside touches into numbered commands for mProtocolObject. The constructor decides once which
 * items exist; setVideoMode and SetItemEnabled afterwards only change the state of items they find
 * by tag. HitTest and TouchesBegan work as a pair, the first claiming touches beyond the bar and
 * the second reporting them.
 */
#include "Streaming/NUIOptionsBar.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/GraphicsContext.h"

namespace {

constexpr const char* kZoomOnPicture = "zoom_out_button.png";
constexpr const char* kZoomOffPicture = "zoom_button.png";

// A rectangle of the entry given in screen coordinates, moved into the bar (its y less the bar's).
PL::Rect InBar(const PL::Value& dict, const char* key, double barY) {
  PL::Rect r = UIGetRectFromDictionary(dict.Find(key), EControlAlignmentNone);
  // An entry at y 700 in a bar whose own y is 640 ends up at 60; x is used as given.
  r.origin.y -= barY;
  return r;
}

}  // namespace

NUIOptionsBar::NUIOptionsBar(NUIViewSwitching* protocolObject, int32_t streamType, int32_t mariProfile,
                             const std::optional<std::string>& formatBtnLabel,
                             const std::optional<std::string>& formatBtnImage, bool /*highQualityMode*/,
                             bool isLetterbox, bool isPillarbox, bool isAutoDetect, int32_t currentMode,
                             const PL::Value* sizeDict, bool showAudioOnlyBtn, bool showAutoModeBtn, bool zoomOn)
    : mProtocolObject(protocolObject),
      mLetterBoxMode(isLetterbox),
      mShowAudOnlyBtn(showAudioOnlyBtn),
      mZoomOn(zoomOn),
      mCoordinatesDict(sizeDict ? *sizeDict : PL::Value(PL::Value::DictType{})) {
  const PL::Rect frame = UIGetRectFromDictionary(mCoordinatesDict.Find("FrameBounds"), EControlAlignmentScale);
  SetFrame(frame);
  SetAlpha(0.75);
  SetBackgroundColor(PL::Color::Clear());
  mBgImage = PL::Image::Named("favorites_remote_bkgrnd.png");

  mBackButton = PL::Make<PL::Button>(PL::Button::Type::Custom,
                                     UIGetRectFromDictionary(mCoordinatesDict.Find("BackButtonBounds"), EControlAlignmentNone));
  mBackButton->SetBackgroundImage(PL::Image::Named("favorites_back_button.png"));
  mBackButton->SetBackgroundColor(PL::Color::Clear());
  // The tag is the command number itself, so onOptionButtonClick can forward it without knowing
  // which button was pressed.
  mBackButton->SetTag(EOptionsBarBackCmd);
  mBackButton->SetExclusiveTouch(true);
  mBackButton->AddTarget(this, [this](PL::Control& c) { onOptionButtonClick(static_cast<PL::Button*>(&c)); },
                         PL::ControlEvent::kTouchUpInside);
  AddSubview(mBackButton.Get());

  if (streamType == 1 || streamType == 2 || mariProfile >= 1) {
    mBitrateField = PL::Make<PL::Label>(InBar(mCoordinatesDict, "BitrateFieldBounds", frame.Y()));
    mBitrateField->SetBackgroundColor(PL::Color::Clear());
    mBitrateField->SetTextColor(PL::Color::WhiteColor());
    mBitrateField->SetFont(PL::Font::System(12));
    mBitrateField->SetNumberOfLines(2);
    mBitrateField->SetAlignment(PL::TextAlignment::Center);
    AddSubview(mBitrateField.Get());
    // The callback holds a bare pointer to the bar, so the timer must be invalidated before the
    // bar is gone.
    mBitrateTimer = PL::Timer::Scheduled(kBitrateInterval, true, [this](PL::Timer&) { bitRateTimerFireMethod(); });
  }

  if (PL::Ref<PL::Image> light = PL::Image::Named("green_light.png")) {
    PL::Rect r = InBar(mCoordinatesDict, "GreenLightBounds", frame.Y());
    // One dot per unit of streamType: type 3 gives three dots, at offsets 0, 8 and 16 from the
    // first.
    for (int32_t i = 0; i < streamType; ++i) {
      auto dot = PL::Make<PL::ImageView>(r);
      dot->SetImage(light);
      AddSubview(dot.Get());
      mGreenLights.push_back(dot);
      r.origin.x += kGreenLightStep;
    }
  }

  mCarouselView = PL::Make<NUICarouselView>(
      UIGetRectFromDictionary(mCoordinatesDict.Find("OptionsViewBounds"), EControlAlignmentScale), this, true, false);
  setButtonDetails("DisconnectText", "controlBarDisconnect.png", EOptionsBarDisconnectCmd, true);
  // The item of the mode already in use starts disabled, here mode 0, so choosing it again sends
  // nothing. The automatic and letterbox items follow the same rule with modes 3 and 1.
  setButtonDetails("OptionsBarStandardText", "standard_button.png", EOptionsBarStandardCmd, currentMode != 0);
  setButtonDetails("OptionsBarChangeDeviceText", "change_device_button.png", EOptionsBarWhatsConnectedCmd, true);
  if (showAutoModeBtn)
    setButtonDetails("OptionsBarAutoText", "autodetect_button.png", EOptionsBarAutoCmd, isAutoDetect && currentMode != 3);
  setButtonDetails("OptionsBarGestureText", "gesture_button.png", EOptionsBarGestureHelpCmd, true);
  setButtonDetails("OptionsBarLetterboxText", "letterbox_button.png", EOptionsBarLetterboxCmd,
                   isLetterbox && currentMode != 1);
  setButtonDetails("OptionsBarHelpText", "help_button.png", EOptionsBarHelpCmd, true);
  // With a pillarbox the zoom item is disabled only in mode 2; without one it is disabled only in
  // mode 0. The picture depends on zoomOn alone.
  setButtonDetails("OptionsBarZoomText", zoomOn ? kZoomOnPicture : kZoomOffPicture, EOptionsBarZoomCmd,
                   isPillarbox ? currentMode != 2 : currentMode != 0);
  if (formatBtnLabel && formatBtnImage)
    setButtonDetails(*formatBtnLabel, *formatBtnImage, EOptionsBarFormatCmd, true);
  // Called once the item list is complete, after the optional format item has had its chance to be
  // added.
  mCarouselView->initializeCarousel();
  AddSubview(mCarouselView.Get());
}

// Stopping the timer here covers a bar that is destroyed without ever having been added to a
// superview.
NUIOptionsBar::~NUIOptionsBar() {
  StopBitrateTimer();
  if (mBitrateField) mBitrateField->RemoveFromSuperview();
}

// Clearing the reference makes a second call do nothing, which matters because both leaving the
// superview and destruction end up here.
void NUIOptionsBar::StopBitrateTimer() {
  if (mBitrateTimer) mBitrateTimer->Invalidate();
  mBitrateTimer.Reset();
}

// This also runs when the bar is added, so the timer is stopped only if there is no superview
// left.
void NUIOptionsBar::DidMoveToSuperview() {
  if (!Superview()) StopBitrateTimer();
}

void NUIOptionsBar::setButtonDetails(const std::string& title, const std::string& image, int32_t index, bool enabled) {
  NCarouselItem item;
  item.itemTitle = UILocalizedString(title);
  item.itemImage = PL::Image::Named(image);
  // The tag serves twice: it is the command sent on a press and the key by which SetItemEnabled
  // and setVideoMode find the item again.
  item.itemTag = index;
  item.enabled = enabled;
  mCarouselView->addItem(item);
}

void NUIOptionsBar::onCarouselButtonAction(PL::Button* button) {
  // Checking the enabled state here keeps a disabled item silent even if the carousel reports a
  // press on it.
  if (!button || !button->IsEnabled() || !mProtocolObject) return;
  mProtocolObject->handleCommand(button->Tag(), nullptr);
}

void NUIOptionsBar::onOptionButtonClick(PL::Button* button) {
  if (button && mProtocolObject) mProtocolObject->handleCommand(button->Tag(), nullptr);
}

// A tick only asks for a refresh and carries no figure; the number reaches the label through
// updateStreamingBitrate.
void NUIOptionsBar::bitRateTimerFireMethod() {
  if (mProtocolObject) mProtocolObject->handleCommand(EOptionsBarBitrateRefreshCmd, nullptr);
}

void NUIOptionsBar::updateStreamingBitrate(int32_t bitrate) {
  if (mBitrateField) mBitrateField->SetText(std::to_string(bitrate) + " kbps");
}

// The button and its label are looked up separately, and a tag without an item yields null and is
// skipped. That lets setVideoMode address the automatic item even when the constructor left it
// out.
void NUIOptionsBar::SetItemEnabled(int32_t tag, bool enabled) {
  if (PL::Button* b = mCarouselView->btnWithTag(tag)) b->SetEnabled(enabled);
  if (PL::Label* l = mCarouselView->lblWithTag(tag)) l->SetEnabled(enabled);
}

void NUIOptionsBar::setVideoMode(int32_t mode, bool isLetterbox, bool isPillarbox, bool isAutoDetect) {
  // Zoom is a toggle laid over the other modes, so their items keep their state. The flag flips
  // only when the zoom button exists, which keeps it in step with the picture shown.
  if (mode == 2) {
    if (PL::Button* zoom = mCarouselView->btnWithTag(EOptionsBarZoomCmd)) {
      mZoomOn = !mZoomOn;
      zoom->SetBackgroundImage(PL::Image::Named(mZoomOn ? kZoomOnPicture : kZoomOffPicture));
    }
    return;
  }
  // Everything available is enabled first and the active mode's item is switched off afterwards,
  // so the order matters: mode 1 with isLetterbox true enables the letterbox item here and
  // disables it below.
  SetItemEnabled(EOptionsBarStandardCmd, true);
  SetItemEnabled(EOptionsBarAutoCmd, isAutoDetect);
  SetItemEnabled(EOptionsBarLetterboxCmd, isLetterbox);
  SetItemEnabled(EOptionsBarZoomCmd, isPillarbox);
  switch (mode) {
    case 0:
      SetItemEnabled(EOptionsBarStandardCmd, false);
      break;
    case 1:
      SetItemEnabled(EOptionsBarLetterboxCmd, false);
      break;
    case 3:
      SetItemEnabled(EOptionsBarAutoCmd, false);
      break;
    default:
      break;
  }
}

void NUIOptionsBar::dimAVModeButton(bool dim) { SetItemEnabled(EOptionsBarAudioVideoModeCmd, !dim); }

void NUIOptionsBar::setAudioVideoMode(bool audioOnly) {
  if (!mShowAudOnlyBtn) return;
  if (mAudioVideButton)
    mAudioVideButton->SetBackgroundImage(PL::Image::Named(audioOnly ? "audio_only_mode_button.png" : "normal_video_mode.png"));
  if (mAudioVideLabel)
    mAudioVideLabel->SetText(UILocalizedString(audioOnly ? "OptionsBarAudioOnlyText" : "OptionsBarAudioVideoText"));
}

PL::Rect NUIOptionsBar::getRectFromDictionary(const PL::Value* entry) { return UIGetRectFromDictionary(entry); }

PL::View* NUIOptionsBar::HitTest(PL::Point p) {
  if (IsHidden()) return nullptr;
  // Claiming points outside the bar keeps those touches from reaching the video underneath;
  // TouchesBegan then reports them. Inside, the normal search finds the button.
  if (!PointInside(p)) return this;
  return PL::View::HitTest(p);
}

void NUIOptionsBar::TouchesBegan(const PL::Touch& t) {
  // A touch inside the bounds that still arrives here is left without a command.
  if (!PointInside(t.LocationIn(this)) && mProtocolObject)
    mProtocolObject->handleCommand(EOptionsBarTouchOutsideCmd, nullptr);
}

void NUIOptionsBar::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  if (mBgImage) context.DrawImage(rect, mBgImage.Get());
}
