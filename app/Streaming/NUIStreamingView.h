// NUIStreamingView: the live-video screen. This declares the operations the view switch's completion step
// uses (the video surface, the streaming bar and the platform player come with the streaming screens).
// Each operation keeps its effect on the view's own fields and records its name in mCalls in call order.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/View.h"

class NUIViewManager;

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

  std::vector<std::string> mCalls;

  // Frame capture: 2 is HTTP live streaming; whether the native stream shows a picture; the object told of
  // the next drawn frame (not retained).
  int32_t mStreamingProtocol = 0;
  bool mVideoSignalPresent = false;
  void setScreenshotDelegate(NUIViewManager* delegate) {
    mScreenshotDelegate = delegate;
    mCalls.push_back("setScreenshotDelegate:");
  }
  NUIViewManager* mScreenshotDelegate = nullptr;

 private:
  bool m_dontShowControlBarAtStart = false;
  bool m_allTouchDisabled = false;
  bool m_barHidden = false;
};
