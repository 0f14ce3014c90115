// The first screens of Vi Vavid: the album list (ViVavidRootViewController) and one album's contents
// (AlbumContentsViewController). Stand-ins until the Vi Vavid screens land: they keep their controller.
// Main thread only.
#pragma once

#include <string>

#include "ViVavid/CopyToPlayToController.h"
#include "platform/ui/ViewController.h"

class ViVavidRootViewController final : public PL::ViewController {
 public:
  explicit ViVavidRootViewController(std::string nibName) : PL::ViewController(std::move(nibName)) {}
  void setMC2P2Controller(PL::Ref<CopyToPlayToController> c) { mC2P2Controller = std::move(c); }
  PL::Ref<CopyToPlayToController> mC2P2Controller;
};

class AlbumContentsViewController final : public PL::ViewController {
 public:
  explicit AlbumContentsViewController(std::string nibName) : PL::ViewController(std::move(nibName)) {}
  void setMC2P2Controller(PL::Ref<CopyToPlayToController> c) { mC2P2Controller = std::move(c); }
  PL::Ref<CopyToPlayToController> mC2P2Controller;
};
