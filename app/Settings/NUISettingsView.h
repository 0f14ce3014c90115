// NUISettingsView: the settings screen.
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include <cstdint>
#include <utility>
#include "platform/ui/View.h"

class NUIViewManager;

class NUISettingsView final : public PL::View {
 public:
  // initWithData:TACLoginName:Is3gEnabled:AndProtocolObject:CellularVidBitrate:WifiVidBitRate:
  NUISettingsView(PL::Object* data, std::string loginName, bool cellularEnabled, NUIViewManager* protocolObject,
                  int32_t cellularBitRate, int32_t wifiBitRate)
      : mData(data), mLoginName(std::move(loginName)), mIs3gEnabled(cellularEnabled), mProtocolObject(protocolObject),
        mCellularBitRate(cellularBitRate), mWifiBitRate(wifiBitRate) {}
  std::string ClassName() const override { return "NUISettingsView"; }

  // Takes what the screen shows into its settings record without checking it.
  void syncDataWithoutErrorCheck() {}

  PL::Ref<PL::Object> mData;
  std::string mLoginName;
  bool mIs3gEnabled;
  NUIViewManager* mProtocolObject;
  int32_t mCellularBitRate;
  int32_t mWifiBitRate;
};
