// NUIGestureView: the gesture tips shown over the video the first time a stream plays. This declares its
// initialiser; its pictures and close button come with the streaming overlays. Main thread only.
#pragma once

#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIGestureView : public PL::View {
 public:
  // The protocol object is not retained.
  explicit NUIGestureView(NUIViewSwitching* protocolObject) : mProtocolObject(protocolObject) {}
  std::string ClassName() const override { return "NUIGestureView"; }

  NUIViewSwitching* mProtocolObject;
};
