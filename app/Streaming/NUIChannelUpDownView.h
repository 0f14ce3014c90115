// NUIChannelUpDownView: the short-lived arrow over the video after a channel step. This declares what the view
// manager uses of it; its drawing comes with the streaming overlays. Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui/View.h"

class NUIChannelUpDownView : public PL::View {
 public:
  explicit NUIChannelUpDownView(int32_t type) : mType(type) {}
  std::string ClassName() const override { return "NUIChannelUpDownView"; }

  const int32_t mType;
};
