// The base of the Vi Vavid screens: the copy-to/play-to controller each keeps, and the appearance calls it
// receives recorded in mCalls, in call order (the view manager's presentation is checked by them). Main
// thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/MediaAssetsModel.h"
#include "platform/ui/ViewController.h"

// One worker thread of a Vi Vavid screen; Cancel() marks it cancelled and joins it (its work never waits for
// the main thread).
class ViVavidWorker {
 public:
  using Token = std::shared_ptr<std::atomic<bool>>;  // true once cancelled
  ~ViVavidWorker() { Cancel(); }
  void Start(std::function<void(const Token& cancelled)> work);
  void Cancel();
  // Started and its work not yet finished.
  bool IsBusy() const { return m_done && !m_done->load(); }

 private:
  std::thread m_thread;
  Token m_cancelled;
  std::shared_ptr<std::atomic<bool>> m_done;
};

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
