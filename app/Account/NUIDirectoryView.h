// NUIDirectoryView: the directory of devices (watch, guide, add, refresh).
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include <cstdint>
#include <utility>
#include <vector>
#include "platform/ui/View.h"

class NUIViewManager;

class NUIDirectoryView final : public PL::View {
 public:
  // initWithBoxArray:ProtocolObject:AndEPGData:andMode: (mode 0, 2, 3 choose a copy-to/play-to target, 1
  // watch).
  NUIDirectoryView(std::vector<PL::Ref<PL::Object>> rows, NUIViewManager* protocolObject, PL::Object* epgData,
                   int32_t mode)
      : mRows(std::move(rows)), mProtocolObject(protocolObject), mEPGData(epgData), mMode(mode) {}
  std::string ClassName() const override { return "NUIDirectoryView"; }

  // refreshTable: shows the device rows given.
  void refreshTable(std::vector<PL::Ref<PL::Object>> rows) { mRows = std::move(rows); }

  std::vector<PL::Ref<PL::Object>> mRows;
  NUIViewManager* mProtocolObject;
  PL::Ref<PL::Object> mEPGData;
  int32_t mMode;
};
