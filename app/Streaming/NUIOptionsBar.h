// NUIOptionsBar: the options bar over the video (display modes, audio only, inputs, help, disconnect). This
// declares what the view manager tells it; its buttons come with the streaming overlays. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/View.h"

class NUIOptionsBar : public PL::View {
 public:
  using PL::View::View;
  std::string ClassName() const override { return "NUIOptionsBar"; }

  // The bit rate shown in the bar's statistics line.
  void updateStreamingBitrate(int32_t bitrate) { mShownBitrate = bitrate; }
  void dimAVModeButton(bool dim) { mAVModeButtonDimmed = dim; }

  int32_t mShownBitrate = -1;  // -1: nothing shown yet
  bool mAVModeButtonDimmed = false;
};
