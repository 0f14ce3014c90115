// NUINonStreamingView: the home screen (watch, guide, directory, settings and, for media-capable devices,
// Vi Vavid). Stand-in until the home screen lands: it keeps what it was made with. Main thread only.
#pragma once

#include <string>

#include "platform/ui/View.h"

class NUIViewManager;

class NUINonStreamingView final : public PL::View {
 public:
  // initGuideState:AndViVavidState:AndProtocolObject: the view manager is not retained.
  NUINonStreamingView(bool guideState, bool viVavidState, NUIViewManager* protocolObject)
      : mGuideState(guideState), mViVavidState(viVavidState), mProtocolObject(protocolObject) {}
  std::string ClassName() const override { return "NUINonStreamingView"; }
  // Shows or hides the Vi Vavid button.
  void refreshControlsAndShowViVavid(bool show) { mViVavidState = show; }

  bool mGuideState;
  bool mViVavidState;
  NUIViewManager* mProtocolObject;
};
