// The remote bar over the video and the record it is made from. This declares what the view manager's
// switching uses (the tabs themselves come with the remote bar). Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui/Object.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

// What the remote bar offers for the connected device.
class NUIRemoteBarData : public PL::Object {
 public:
  bool mShowDPadTab = false;
  bool mShowDvrTab = false;
};

class NUIRemoteBarView : public PL::View {
 public:
  // The data is retained, the protocol object is not.
  NUIRemoteBarView(NUIRemoteBarData* data, NUIViewSwitching* protocolObject, int32_t tabToShow)
      : mData(data), mProtocolObject(protocolObject), mTab(tabToShow) {}
  std::string ClassName() const override { return "NUIRemoteBarView"; }

  PL::Ref<NUIRemoteBarData> mData;
  NUIViewSwitching* mProtocolObject;
  int32_t mTab;
};
