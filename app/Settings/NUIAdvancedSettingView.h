// The advanced streaming settings: their record (NUIAdvancedSettingsData) and the page that edits it
// (NUIAdvancedSettingView). Nothing in the application makes the page or archives the record. The page's
// texts are fixed English texts.
//
// The page shows one of four groups, chosen with a segmented control: the resolution picker, the buffering
// and audio-stretch fields, the display-size picker, or the frame-rate field. Picking a row stores it at
// once; the typed numbers are checked when the page is left (returnBtnClicked): buffering 250-10000 ms,
// audio stretch 0-25 %, frame rate 5-30 per second, the first value out of range named in an alert and
// nothing stored; otherwise all three are stored. The fields take digits only, at most 5 (buffering) or 2
// characters. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/NUICustomButtonView.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeyedArchive.h"
#include "platform/ui/Label.h"
#include "platform/ui/Picker.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIAdvancedSettingsData final : public PL::Coding {
 public:
  static constexpr const char* kClassName = "NUIAdvancedSettingsData";
  static PL::Ref<PL::Coding> Decode(PL::KeyedUnarchiver& coder);
  std::string ClassName() const override { return kClassName; }
  void Encode(PL::KeyedArchiver& coder) const override;

  int32_t mVideoResolution = 0;  // row of "320 x 240", "256 x 192", "224 x 176", "160 x 120", "128 x 96"
  int32_t mDisplaySize = 2;      // row of "Actual Size", "320 x 240", "FullScreen"
  int32_t mBufferTimeInMiliSec = 1000;
  int32_t mPercentageAudioStrech = 10;
  int32_t mFrameRate = 20;
};

class NUIAdvancedSettingView final : public PL::View, public PL::PickerDataSource, public PL::TextFieldDelegate {
 public:
  static constexpr int32_t kMinBufferTime = 250, kMaxBufferTime = 10000;
  static constexpr int32_t kMinAudioStretch = 0, kMaxAudioStretch = 25;
  static constexpr int32_t kMinFrameRate = 5, kMaxFrameRate = 30;

  // initWithProtocolObject:AndData: (neither owned).
  NUIAdvancedSettingView(NUIViewSwitching* protocolObject, NUIAdvancedSettingsData* data);
  ~NUIAdvancedSettingView() override;
  std::string ClassName() const override { return "NUIAdvancedSettingView"; }

  // Checks and stores the typed values; sends no command.
  void returnBtnClicked();
  // Shows the group of the segmented control's segment.
  void togglePickers();

  int32_t NumberOfRows(PL::Picker& picker, int32_t component) override;
  std::string TitleForRow(PL::Picker& picker, int32_t row, int32_t component) override;
  void DidSelectRow(PL::Picker& picker, int32_t row, int32_t component) override;
  bool ShouldReturn(PL::TextField& field) override;
  bool ShouldChangeCharacters(PL::TextField& field, PL::TextRange range, const std::string& replacement) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  NUIViewSwitching* mProtocolObject;
  NUIAdvancedSettingsData* mData;
  PL::Ref<PL::Image> mBackGroundImage, mButtonBar;
  PL::Ref<PL::Label> mTitleLabel;
  PL::Ref<NUICustomButtonView> mReturnButton;
  PL::Ref<PL::Picker> mVidResPicker, mDisplaySizePicker;
  PL::Ref<PL::Label> mBuffTimeLabel, mAuioStrechLabel, mFrameRateLabel;
  PL::Ref<PL::TextField> mBuffTimeTextField, mAudioStrechTextField, mFrameRateTextField;
  std::vector<std::string> mVidResArray, mDisplaySizeArray;
  PL::Ref<PL::SegmentedControl> mSegControl;
  PL::Ref<PL::View> mButtonBarControl;

 private:
  void createControls();
};
