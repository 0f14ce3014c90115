// NUIEulaView: the terms-of-use screen shown at start while the terms are pending. Its text, buttons and
// the acceptance command come with the settings and terms screens; this is the screen the start-up shows.
// Its frame comes from the "ViewRect" entry of its class in the layout list. Main thread only.
#pragma once

#include <string>

#include "platform/ui/View.h"

class NUIViewManager;

class NUIEulaView final : public PL::View {
 public:
  // initWithProtocolObject: the view manager (not retained).
  explicit NUIEulaView(NUIViewManager* protocolObject);
  std::string ClassName() const override { return "NUIEulaView"; }

  NUIViewManager* mProtocolObject;
};
