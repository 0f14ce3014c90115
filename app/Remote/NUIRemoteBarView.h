// NUIRemoteBarView: the remote-control bar over the video (tabs of remote keys), made from its record
// (NUIRemoteBarData.h). Stand-in until the remote bar lands: it keeps what the view manager's switching and
// screen creation use of it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Remote/NUIRemoteBarData.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIRemoteBarView final : public PL::View {
 public:
  // initWithData:AndProtocolObject:AndTabToShow: the record is retained, the protocol object is not.
  NUIRemoteBarView(PL::Ref<NUIRemoteBarData> data, NUIViewSwitching* protocolObject, int32_t tabToShow)
      : mData(std::move(data)), mProtocolObject(protocolObject), mTab(tabToShow) {}
  std::string ClassName() const override { return "NUIRemoteBarView"; }
  void switchToTab(int32_t tab) { mTab = tab; }

  PL::Ref<NUIRemoteBarData> mData;
  NUIViewSwitching* mProtocolObject;
  int32_t mTab;
};
