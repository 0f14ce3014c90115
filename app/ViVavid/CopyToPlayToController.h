// CopyToPlayToController: the controller of copying and showing the phone's media on a device. This
// declares what the view manager's dispatcher uses of it: starting the copy of every chosen media item to
// a device (the sessions themselves come with the Vi Vavid screens). Each request is kept in
// mUploadRequests in call order. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Object.h"

class CopyToPlayToController : public PL::Object {
 public:
  // address: the device's address on the local network, or none; port 0 without one.
  void uploadAllMediaAssetsForBoxAddress(const std::optional<std::string>& address, int32_t port) {
    mUploadRequests.emplace_back(address, port);
  }

  std::vector<std::pair<std::optional<std::string>, int32_t>> mUploadRequests;
};
