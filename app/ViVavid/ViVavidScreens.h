// The Vi Vavid screens the view manager works with. Stand-ins until the Vi Vavid screens land: this
// declares what the view manager's presentation and its choice of target device use of them. The album list
// (ViVavidRootViewController) and the album contents keep their controller; the album-contents and
// photo-display screens answer handleHazelPresentState; the photo-display screen keeps its state and chosen
// picture, the device chooser its mode and device rows. Each records the calls it receives in mCalls, in
// call order. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/MediaAssetsModel.h"
#include "platform/ui/ViewController.h"

class ViVavidScreen : public PL::ViewController {
 public:
  using PL::ViewController::ViewController;
  void setMC2P2Controller(CopyToPlayToController* c) { m_controller = PL::Ref<CopyToPlayToController>(c); }
  void setMC2P2Controller(const PL::Ref<CopyToPlayToController>& c) { m_controller = c; }
  CopyToPlayToController* mC2P2Controller() const { return m_controller.Get(); }
  void ViewWillAppear(bool animated) override { mCalls.push_back(animated ? "viewWillAppear:YES" : "viewWillAppear:NO"); }
  void ViewDidAppear(bool animated) override { mCalls.push_back(animated ? "viewDidAppear:YES" : "viewDidAppear:NO"); }
  std::vector<std::string> mCalls;

 private:
  PL::Ref<CopyToPlayToController> m_controller;
};

class ViVavidRootViewController final : public ViVavidScreen {
 public:
  using ViVavidScreen::ViVavidScreen;
};

class AlbumContentsViewController : public ViVavidScreen {
 public:
  using ViVavidScreen::ViVavidScreen;
  void handleHazelPresentState() { mCalls.push_back("handleHazelPresentState"); }
};

#include "ViVavid/PhotoDisplayViewController.h"  // IWYU pragma: export

class DirectoryViewContoller : public ViVavidScreen {
 public:
  DirectoryViewContoller() : ViVavidScreen("DirectoryViewContoller") {}
  int32_t mDirectoryViewMode = 0;
  std::vector<PL::Ref<PL::Object>> mHazelsArray;
};
