// NUIStreamingView: the full-screen view of a running stream (video surface, streaming bar, no-signal
// text), with its statistics record NUIStreamInfo. Stand-in until the streaming screens land: it keeps the
// operations the view manager calls and notes each call (ViewManager/PendingOperations.h). Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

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
  std::string ClassName() const override { return "NUIStreamingView"; }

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

  bool mVideoSignalPresent = false;
  PL::Ref<NUIStreamInfo> mStreamInfo;
};
