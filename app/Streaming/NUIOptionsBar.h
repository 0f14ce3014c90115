// NUIOptionsBar: the options bar over the video (display modes, audio only, inputs, help, disconnect).
// Stand-in until the streaming overlays land: it keeps what the view manager tells it and notes the
// button-dimming call (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIOptionsBar : public PL::View {
 public:
  using PL::View::View;
  std::string ClassName() const override { return "NUIOptionsBar"; }

  // The bit rate shown in the bar's statistics line.
  void updateStreamingBitrate(int32_t bitrate) { mShownBitrate = bitrate; }
  void dimAVModeButton(bool dim) {
    mAVModeButtonDimmed = dim;
    NUIPending::Note(std::string("NUIOptionsBar.dimAVModeButton ") + (dim ? "1" : "0"));
  }

  int32_t mShownBitrate = -1;  // -1: nothing shown yet
  bool mAVModeButtonDimmed = false;
};
