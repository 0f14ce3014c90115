// NUINonStreamingView: the home screen (connect, guide, directory, settings, Vi Vavid).
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include "platform/ui/View.h"

class NUIViewManager;

class NUINonStreamingView final : public PL::View {
 public:
  // initGuideState:AndViVavidState:AndProtocolObject:
  NUINonStreamingView(bool guideState, bool viVavidState, NUIViewManager* protocolObject)
      : mGuideState(guideState), mViVavidState(viVavidState), mProtocolObject(protocolObject) {}
  std::string ClassName() const override { return "NUINonStreamingView"; }

  bool mGuideState;
  bool mViVavidState;
  NUIViewManager* mProtocolObject;
};
