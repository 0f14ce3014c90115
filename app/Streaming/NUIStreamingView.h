// NUIStreamingView: the full-screen view of a running stream (video surface, streaming bar, no-signal
// text), with its statistics record NUIStreamInfo. Stand-in until the streaming screens land: it keeps the
// operations the view manager's switching and drains call; the switching ones record their names in mCalls
// in call order, the others are noted (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIStreamInfo final : public PL::Object {
 public:
  void setMRoundTripTime(int32_t ms) {
    mRoundTripTime = ms;
    NUIPending::Note("NUIStreamInfo.setMRoundTripTime " + std::to_string(ms));
  }
  int32_t mRoundTripTime = 0;
};

class NUIStreamingView final : public PL::View {
 public:
  NUIStreamingView() : mStreamInfo(PL::Make<NUIStreamInfo>()) {}
  explicit NUIStreamingView(const PL::Rect& frame) : PL::View(frame), mStreamInfo(PL::Make<NUIStreamInfo>()) {}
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

  // present: whether a picture comes; event: -1, 2, 3, 10001, 10002 or 10003 chooses the no-signal text.
  void SetVideoSignalState(bool present, int32_t event) {
    mVideoSignalPresent = present;
    NUIPending::Note("NUIStreamingView.SetVideoSignalState " + std::to_string(present ? 1 : 0) + " " +
                     std::to_string(event));
  }
  void ClearScreen() { NUIPending::Note("NUIStreamingView.ClearScreen"); }
  void restartPlayer() { NUIPending::Note("NUIStreamingView.restartPlayer"); }
  void seekPlayer() { NUIPending::Note("NUIStreamingView.seekPlayer"); }
  void stopTimer() { NUIPending::Note("NUIStreamingView.stopTimer"); }

  std::vector<std::string> mCalls;
  bool mVideoSignalPresent = false;
  PL::Ref<NUIStreamInfo> mStreamInfo;

 private:
  bool m_dontShowControlBarAtStart = false;
  bool m_allTouchDisabled = false;
  bool m_barHidden = false;
};
