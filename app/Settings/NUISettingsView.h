// NUISettingsView: the settings screen. Stand-in until the settings screen lands: it keeps what it was made
// with. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Archive/SettingsRecords.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUISettingsView final : public PL::View {
 public:
  // initWithData:TACLoginName:Is3gEnabled:AndProtocolObject:CellularVidBitrate:WifiVidBitRate: the record
  // is retained, the view manager is not.
  NUISettingsView(PL::Ref<NUISettingsViewData> data, std::string loginName, bool is3gEnabled,
                  NUIViewManager* protocolObject, int32_t cellularBitRate, int32_t wifiBitRate)
      : mData(std::move(data)), mLoginName(std::move(loginName)), mIs3gEnabled(is3gEnabled),
        mProtocolObject(protocolObject), mCellularBitRate(cellularBitRate), mWifiBitRate(wifiBitRate) {}
  std::string ClassName() const override { return "NUISettingsView"; }

  // Takes what the screen shows into its settings record without checking it.
  void syncDataWithoutErrorCheck() {}

  PL::Ref<NUISettingsViewData> mData;
  std::string mLoginName;
  bool mIs3gEnabled;
  NUIViewManager* mProtocolObject;
  int32_t mCellularBitRate;
  int32_t mWifiBitRate;
};
