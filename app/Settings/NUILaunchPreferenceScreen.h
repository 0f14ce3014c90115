// NUILaunchPreferenceScreen: what the application opens after login.
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include "platform/ui/View.h"

class NUIViewManager;

class NUILaunchPreferenceScreen final : public PL::View {
 public:
  // initWithProtocolObject:AndData:ShowGuide:
  NUILaunchPreferenceScreen(NUIViewManager* protocolObject, PL::Object* data, bool showGuide)
      : mProtocolObject(protocolObject), mData(data), mShowGuide(showGuide) {}
  std::string ClassName() const override { return "NUILaunchPreferenceScreen"; }

  NUIViewManager* mProtocolObject;
  PL::Ref<PL::Object> mData;
  bool mShowGuide;
};
