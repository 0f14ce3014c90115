// NUIRemoteBarView: the remote-control bar over the video (tabs of remote keys). Stand-in until the remote
// bar lands. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Remote/NUIRemoteBarData.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUIRemoteBarView final : public PL::View {
 public:
  // initWithData:AndProtocolObject:AndTabToShow: the bar's record is retained, the view manager is not.
  NUIRemoteBarView(PL::Ref<NUIRemoteBarData> data, NUIViewManager* protocolObject, int32_t tab)
      : mData(std::move(data)), mProtocolObject(protocolObject), mTab(tab) {}
  std::string ClassName() const override { return "NUIRemoteBarView"; }
  void switchToTab(int32_t tab) { mTab = tab; }

  PL::Ref<NUIRemoteBarData> mData;
  NUIViewManager* mProtocolObject;
  int32_t mTab;
};
