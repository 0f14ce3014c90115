// Stands in for the view manager where a screen under test only talks to it through its view-switching
// protocol: every command and main state is kept in order, and so are the devices of the automatic
// copy-to requests; the answers are members a test may set. A test that needs a command's data overrides
// handleCommand and calls this one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Directory/NUITavraBoxItem.h"
#include "ViewManager/ViewCommands.h"

namespace UI_Test {

class ViewSwitchingStandIn : public NUIViewSwitching {
 public:
  void handleCommand(int32_t command, NUICommandData) override { commands.push_back(command); }
  void showAcitivityIndicator(bool) override {}
  void setMainState(int32_t state) override { states.push_back(state); }
  std::vector<PL::Ref<NUITavraBoxItem>> getHazelsArray() override { return hazels; }
  void startAutoCopyToForBox(NUITavraBoxItem* box) override {
    autoCopyBoxes.push_back(box ? box->mBoxFinderId : "null");
  }
  int64_t getCurrentTavraBoxId() override { return currentBoxId; }
  bool isDirectoryListPresent() override { return directoryPresent; }
  bool isCurrentC2P2ConnectionTypeWiFi() override { return wifi; }

  std::vector<int32_t> commands, states;
  std::vector<std::string> autoCopyBoxes;  // finder ids, "null" for a null row
  std::vector<PL::Ref<NUITavraBoxItem>> hazels;
  int64_t currentBoxId = 0;
  bool directoryPresent = false;
  bool wifi = true;
};

}  // namespace UI_Test
