// NUIStreamingLabels: the streaming screen's texts over the picture. The buffering level (with its
// background), which the low-memory notice takes over for 3 s, dropping buffering calls meanwhile; the
// quality-switching text (with its background); and the statistics line above the bar.
//
// Owned by its NUIStreamingView (mLabels), into which it adds and from which it removes its labels (the
// statistics line goes just above the bar). The low-memory timer calls back with this part as a plain
// pointer; the destructor ends it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Streaming/NUIStreamInfo.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"

class NUIStreamingView;

class NUIStreamingLabels {
 public:
  static constexpr double kLowMemoryTextSeconds = 3.0;

  // Makes the labels from the screen's layout entries (BufferingLabelRect, VideoSwitchLabelRect and
  // VideoSwitchLabelBackgroundRect of viewDict); none is shown yet.
  NUIStreamingLabels(NUIStreamingView& view, const PL::Value& viewDict);
  ~NUIStreamingLabels();
  NUIStreamingLabels(const NUIStreamingLabels&) = delete;
  NUIStreamingLabels& operator=(const NUIStreamingLabels&) = delete;

  void showBufferingLevelText(bool show);
  void setBufferingLevelText(const std::string& text);
  void showLowMemoryText();
  void lowMemTimerTriggered();
  void showVideoQualitySwitchingText(int32_t quality);
  void hideVideoQualitySwitchingText();
  // The statistics overlay (part of the stream statistics): keeps the record on the screen (mStreamInfo,
  // whose round-trip time the new record takes over) and shows its text.
  void updateStreamInfo(NUIStreamInfo* info);
  // The overlay's text for a record (the play rate is used for protocol 2).
  static std::string StreamInfoText(const NUIStreamInfo& info, int32_t protocol, float playRate);

  PL::Ref<PL::Label> mBufferLavel;
  PL::Ref<PL::ImageView> mBufferBgImageView;
  PL::Ref<PL::Timer> mLowMemTimer;
  PL::Ref<PL::Label> mVidSwitchTextLabel;
  PL::Ref<PL::ImageView> mVidSwitchTextBg;
  PL::Ref<PL::Label> mStreamInfoLabel;

 private:
  static PL::Ref<PL::Label> MakeOverlayLabel(PL::Rect frame);

  NUIStreamingView& mView;
};
