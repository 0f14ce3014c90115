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

  // ---- What the streaming start, the video callbacks and the streaming bar use (main thread)
  // Draws one decoded picture (the bytes are valid only during the call); counted, with its size kept.
  void DrawOpenGLFrame(uint32_t width1, uint32_t width2, uint32_t height, const uint8_t* buf1, const uint8_t* buf2) {
    ++mFramesDrawn;
    mLastFrameWidth1 = width1;
    mLastFrameWidth2 = width2;
    mLastFrameHeight = height;
    mLastFrameHadTwoPlanes = buf1 && buf2;
  }
  // Prepares the surface for a pixel format: kColorRGBA8 or kColorRGB565.
  static constexpr int32_t kColorRGB565 = 0;
  static constexpr int32_t kColorRGBA8 = 1;
  void initOpengl(int32_t colorFormat) { mCalls.push_back("initOpengl:" + std::to_string(colorFormat)); }
  void SetVideoPresent() { mCalls.push_back("SetVideoPresent"); }
  void SetVideoAbsent() { mCalls.push_back("SetVideoAbsent"); }
  void setMContent_Is_4_3(bool v) {
    m_content43 = v;
    mCalls.push_back(std::string("setMContent_Is_4_3:") + (v ? "YES" : "NO"));
  }
  bool mContent_Is_4_3() const { return m_content43; }
  void setVideoQuality(int32_t type) { mCalls.push_back("setVideoQuality:" + std::to_string(type)); }
  void hideVideoQualitySwitchingText() { mCalls.push_back("hideVideoQualitySwitchingText"); }
  void setMOptionsDisplayMode(int32_t mode) { mCalls.push_back("setMOptionsDisplayMode:" + std::to_string(mode)); }
  // The streaming bar's two remote slots (each a remote item or null) and whether the remote is the tuner's.
  void setSlot1AndSlot2AndIsTuner(PL::Object* slot1, PL::Object* slot2, bool isTuner) {
    mSlot1 = PL::Ref<PL::Object>(slot1);
    mSlot2 = PL::Ref<PL::Object>(slot2);
    mSlotsAreTuner = isTuner;
    mCalls.push_back("setSlot1:AndSlot2:AndIsTuner:");
  }

  std::vector<std::string> mCalls;
  uint64_t mFramesDrawn = 0;
  uint32_t mLastFrameWidth1 = 0;
  uint32_t mLastFrameWidth2 = 0;
  uint32_t mLastFrameHeight = 0;
  bool mLastFrameHadTwoPlanes = false;
  PL::Ref<PL::Object> mSlot1;
  PL::Ref<PL::Object> mSlot2;
  bool mSlotsAreTuner = false;

 private:
  bool m_content43 = false;
  bool m_dontShowControlBarAtStart = false;
  bool m_allTouchDisabled = false;
  bool m_barHidden = false;
};
