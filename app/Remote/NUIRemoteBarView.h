// The remote bar over the video, made from its record (NUIRemoteBarData.h). This declares what the view manager's
// switching uses (the tabs themselves come with the remote bar). Main thread only.
#pragma once

#include <cstdint>

#include "Remote/NUIRemoteBarData.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIRemoteBarView : public PL::View {
 public:
  // The data is retained, the protocol object is not.
  NUIRemoteBarView(NUIRemoteBarData* data, NUIViewSwitching* protocolObject, int32_t tabToShow)
      : mData(data), mProtocolObject(protocolObject), mTab(tabToShow) {}
  std::string ClassName() const override { return "NUIRemoteBarView"; }
  // Shows one of the bar's tabs (0 DVR, 1 D-pad, 2 keypad, 3 full remote).
  void switchToTab(int32_t tab) { mTab = tab; }

  PL::Ref<NUIRemoteBarData> mData;
  NUIViewSwitching* mProtocolObject;
  int32_t mTab;
};
