// The Vi Vavid device chooser: pushed by the Vi Vavid controller when more than one media-capable device could
// take a copy-to, play-to or auto copy-to request. It shows the devices in a directory view of one of its
// Vi Vavid modes; the chosen device is recorded as the last connected one and gets the request (an
// unconfigured one is refused with an alert, or for auto copy-to simply left). The back button gives the
// request up (auto copy-to goes off). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Directory/NUIDirectoryView.h"
#include "ViVavid/ViVavidScreen.h"
#include "platform/ui/Control.h"

class DirectoryViewContoller : public ViVavidScreen, public NUIDirectoryChooserProtocol {
 public:
  static constexpr int32_t kDeviceChosen = 1;

  DirectoryViewContoller() : ViVavidScreen("DirectoryViewContoller") {}

  void ViewDidLoad() override;
  void ViewWillAppear(bool animated) override;
  void ViewWillDisappear(bool animated) override;
  bool ShouldAutorotate(PL::Orientation o) override { return PL::IsLandscape(o); }

  // Command 1 with a pointer to the chosen row's index in mHazelsArray; anything else is ignored.
  void handleDirectoryCommand(int32_t command, NUICommandData data) override;
  void displayAssetsOnHazelSelected();
  void handleBackButton();

  int32_t mDirectoryViewMode = 0;
  std::vector<PL::Ref<PL::Object>> mHazelsArray;
  PL::Ref<NUIDirectoryView> mDirectoryView;
  PL::Ref<PL::Button> mBackButton;
};
