// NUIOptionsBar: the options overlay over the live video. A carousel of items (disconnect, the display
// modes, changing the input, the gesture help, the help page and, when the remote has one, the set-top
// box's format key), a back button, the stream's bit rate refreshed every second (native streams and
// HTTP live streams of a profile of 1 or more) and one to four green dots for the kind of connection.
//
// Every choice goes back to the command receiver (not retained) as a view command whose number is the
// item's tag; a disabled item sends nothing. While the bar is shown it takes every touch on the screen: a
// touch outside its bounds sends 57. The bit-rate timer runs from creation until the bar leaves its
// superview (it then stops for good). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Remote/NUICarouselView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIOptionsBar : public PL::View, public NUICarouselViewDelegate {
 public:
  static constexpr double kBitrateInterval = 1.0;
  static constexpr double kGreenLightStep = 8;

  // streamType: 1 native direct, 2 native through the relay, 3 HTTP live streaming direct, 4 through the
  // relay. formatBtnLabel / formatBtnImage: the remote's format command (both or the item is left out).
  // currentMode: EVideoDisplayMode. sizeDict: the bar's layout entry (copied; null reads as empty).
  NUIOptionsBar(NUIViewSwitching* protocolObject, int32_t streamType, int32_t mariProfile,
                const std::optional<std::string>& formatBtnLabel, const std::optional<std::string>& formatBtnImage,
                bool highQualityMode, bool isLetterbox, bool isPillarbox, bool isAutoDetect, int32_t currentMode,
                const PL::Value* sizeDict, bool showAudioOnlyBtn, bool showAutoModeBtn, bool zoomOn);
  ~NUIOptionsBar() override;
  std::string ClassName() const override { return "NUIOptionsBar"; }

  // Adds one carousel item: title key (localised), picture file name, tag (the command), enabled state.
  void setButtonDetails(const std::string& title, const std::string& image, int32_t index, bool enabled);
  void onCarouselButtonAction(PL::Button* button) override;
  void onOptionButtonClick(PL::Button* button);
  void bitRateTimerFireMethod();
  // The label shows "<kbps> kbps".
  void updateStreamingBitrate(int32_t bitrate);
  // Mode 2 toggles zoom only; any other mode re-enables the items and disables the current mode's one.
  void setVideoMode(int32_t mode, bool isLetterbox, bool isPillarbox, bool isAutoDetect);
  // Disables (or enables) the audio/video-mode item when the carousel has one.
  void dimAVModeButton(bool dim);
  void setAudioVideoMode(bool audioOnly);
  void setLetterboxHidden(bool hidden) { mLetterBoxMode = hidden; }
  // "XOffset", "YOffset", "Width", "Height" of an entry, without alignment (zero for null).
  static PL::Rect getRectFromDictionary(const PL::Value* entry);

  PL::View* HitTest(PL::Point p) override;
  void TouchesBegan(const PL::Touch& t) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  NUIViewSwitching* mProtocolObject;
  bool mLetterBoxMode;
  bool mShowAudOnlyBtn;
  bool mZoomOn;
  PL::Value mCoordinatesDict;
  PL::Ref<PL::Image> mBgImage;
  PL::Ref<PL::Button> mBackButton;
  PL::Ref<NUICarouselView> mCarouselView;
  PL::Ref<PL::Label> mBitrateField;  // null when not shown
  PL::Ref<PL::Timer> mBitrateTimer;  // null when not shown or stopped
  std::vector<PL::Ref<PL::ImageView>> mGreenLights;
  // Never created by this bar; they stay null.
  PL::Ref<PL::Button> mAudioVideButton;
  PL::Ref<PL::Label> mAudioVideLabel;

 protected:
  void DidMoveToSuperview() override;

 private:
  void StopBitrateTimer();
  void SetItemEnabled(int32_t tag, bool enabled);
};
