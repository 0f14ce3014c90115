// NUINonStreamingView: the home screen shown while no device is watched (main state 6): a centred row of
// picture buttons over the branded background, each with its caption below: connect, guide (optional),
// directory, Vi Vavid (optional) and settings. A button sends its own tag as the view command, without
// data. The Vi Vavid button can come and go while the screen is shown; the row is then laid out again.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUINonStreamingView final : public PL::View {
 public:
  // Button size, row top, caption offset and size, in points.
  static constexpr double kButtonWidth = 50;
  static constexpr double kButtonHeight = 40;
  static constexpr double kButtonY = 208;
  static constexpr double kCaptionY = 242;
  static constexpr double kCaptionWidth = 56;
  static constexpr double kCaptionHeight = 30;
  static constexpr double kRowAnimationSeconds = 0.5;

  // The x of the first button and the gap between buttons of a row of n buttons across width.
  struct RowLayout {
    double firstX;
    double gap;
  };
  static RowLayout LayoutRow(double width, int32_t buttons);

  // initGuideState:AndViVavidState:AndProtocolObject: the protocol object (the view manager) is not retained.
  NUINonStreamingView(bool guideState, bool viVavidState, NUIViewSwitching* protocolObject);
  std::string ClassName() const override { return "NUINonStreamingView"; }

  // Shows or hides the Vi Vavid button and lays the row out again (a 0.5 s animation).
  void refreshControlsAndShowViVavid(bool show);
  // Sends the button's tag as the view command, without data.
  void buttonClicked(PL::Button& button);

  PL::Value mViewDict;
  bool mShowGuideButton;
  bool mShowViVavidButton;
  NUIViewSwitching* mProtocolObject;
  PL::Ref<PL::ImageView> mBackgroundImage;
  PL::Ref<PL::Button> mConnectButton, mGuideButton, mDirectoryButton, mViVavidButton, mSettingsButton;
  PL::Ref<PL::Label> mConnectLabel, mGuideLabel, mDirectoryLabel, mViVavidLabel, mSettingsLabel;

 private:
  void createAndAddControls();
  // A button with its picture and tag and its caption, added to the view at x.
  void makeButton(double x, const char* picture, const char* captionKey, int32_t tag, PL::Ref<PL::Button>& button,
                  PL::Ref<PL::Label>& caption);
  int32_t buttonCount() const { return 3 + (mShowGuideButton ? 1 : 0) + (mShowViVavidButton ? 1 : 0); }
  static void place(PL::Button* button, PL::Label* caption, double x);
};
