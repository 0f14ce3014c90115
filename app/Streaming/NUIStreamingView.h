// NUIStreamingView: the live-video screen. This declares the operations the view switch's completion step
// uses (the video surface, the streaming bar and the platform player come with the streaming screens).
// Each operation keeps its effect on the view's own fields and records its name in mCalls in call order.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/View.h"

class NUIStreamingView : public PL::View {
 public:
  using PL::View::View;
  std::string ClassName() const override { return "NUIStreamingView"; }

  // A view switch that showed the streaming view has ended.
  void AnimationStopped() { mCalls.push_back("AnimationStopped"); }
  bool mDontShowControlBarAtStart() const { return m_dontShowControlBarAtStart; }
  void setMDontShowControlBarAtStart(bool v) {
    m_dontShowControlBarAtStart = v;
    mCalls.push_back(std::string("setMDontShowControlBarAtStart:") + (v ? "YES" : "NO"));
  }
  void hideBarViewAndSliderControlWithAnimation(bool animated) {
    m_barHidden = true;
    mCalls.push_back(std::string("hideBarViewAndSliderControlWithAnimation:") + (animated ? "YES" : "NO"));
  }
  // Whether every touch on the video (gestures, bar) is ignored.
  void setMAllTouchDisabled(bool disabled) {
    m_allTouchDisabled = disabled;
    mCalls.push_back(std::string("setMAllTouchDisabled:") + (disabled ? "YES" : "NO"));
  }
  bool mAllTouchDisabled() const { return m_allTouchDisabled; }
  bool mBarHidden() const { return m_barHidden; }

  // What the stream status and the streaming commands tell the view (the drawing and the platform player
  // come with the streaming screens; here each keeps its value and records its call).
  void setMContent_Is_4_3(bool v) {
    m_content43 = v;
    mCalls.push_back(std::string("setMContent_Is_4_3:") + (v ? "YES" : "NO"));
  }
  bool mContent_Is_4_3() const { return m_content43; }
  void SetVideoSignalState(bool present, int32_t event) {
    mVideoSignalPresent = present;
    mCalls.push_back(std::string("SetVideoSignalState:") + (present ? "YES" : "NO") + " WithEvent:" +
                     std::to_string(event));
  }
  void setAudioOnlyChannel(bool v) {
    m_audioOnly = v;
    mCalls.push_back(std::string("setAudioOnlyChannel:") + (v ? "YES" : "NO"));
  }
  bool mAudioOnlyChannel() const { return m_audioOnly; }
  void startPlayer() { mCalls.push_back("startPlayer"); }
  void restartPlayer() { mCalls.push_back("restartPlayer"); }
  void FlushForHttpStreaming(int32_t reason) { mCalls.push_back("FlushForHttpStreaming:" + std::to_string(reason)); }
  void SetVideoRenderingState(int32_t state) { mCalls.push_back("SetVideoRenderingState:" + std::to_string(state)); }
  void showBufferingLevelText(bool show) {
    mCalls.push_back(std::string("showBufferingLevelText:") + (show ? "YES" : "NO"));
  }
  void setVideoQuality(int32_t quality) {
    m_videoQuality = quality;
    mCalls.push_back("setVideoQuality:" + std::to_string(quality));
  }
  int32_t mVideoQuality() const { return m_videoQuality; }
  void showVideoQualitySwitchingText(int32_t quality) {
    mCalls.push_back("showVideoQualitySwitchingText:" + std::to_string(quality));
  }
  int32_t mHttpBitrate = 0;  // the stream's last reported bit rate
  bool mVideoSignalPresent = false;

  std::vector<std::string> mCalls;

 private:
  bool m_dontShowControlBarAtStart = false;
  bool m_allTouchDisabled = false;
  bool m_barHidden = false;
  bool m_content43 = false;
  bool m_audioOnly = false;
  int32_t m_videoQuality = 0;
};
