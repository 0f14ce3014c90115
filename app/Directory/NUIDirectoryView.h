// NUIDirectoryView: the list of devices to watch (mode 1) or to choose as a copy-to/play-to target (modes
// 0, 2, 3). Stand-in until the directory screen lands: it keeps the rows it was given and notes each
// refresh (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Archive/NUIEPGData.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUIDirectoryView final : public PL::View {
 public:
  using Rows = std::vector<PL::Ref<PL::Object>>;
  // initWithBoxArray:ProtocolObject:AndEPGData:andMode: the rows and the guide data are retained, the view
  // manager is not.
  NUIDirectoryView(Rows boxArray, NUIViewManager* protocolObject, PL::Ref<NUIEPGData> epgData, int32_t mode)
      : mBoxArray(std::move(boxArray)), mProtocolObject(protocolObject), mEPGData(std::move(epgData)), mMode(mode) {}
  std::string ClassName() const override { return "NUIDirectoryView"; }
  void refreshTable(const Rows& rows) {
    mBoxArray = rows;
    NUIPending::Note("NUIDirectoryView.refreshTable " + std::to_string(rows.size()));
  }

  Rows mBoxArray;
  NUIViewManager* mProtocolObject;
  PL::Ref<NUIEPGData> mEPGData;
  int32_t mMode;
};
