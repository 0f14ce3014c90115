// Stands in for the view manager as the controller's UserBoxInteractionDelegate where a test follows only
// what the controller asks for: every call is kept in order, as text.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ViVavid/UserBoxInteractionDelegate.h"

namespace NUI_Test {

struct UserBoxRecorder final : public UserBoxInteractionDelegate {
  // "<action> <session type> <address>:<port>"
  std::vector<std::string> actions;
  // The devices of the auto copy-to openings (session type 2).
  std::vector<std::pair<std::optional<std::string>, int32_t>> autoCopyOpens;
  // The other calls: "remove <id> <type>", "rotate <id> <orientation>", "update <id> <state> <time> <type>",
  // "expand <id>", "state".
  std::vector<std::string> calls;

  void triggerUserActionOfType(int32_t action, const std::optional<std::string>& address, int32_t port,
                               int32_t sessionType) override {
    actions.push_back(std::to_string(action) + " " + std::to_string(sessionType) + " " + address.value_or("") + ":" +
                      std::to_string(port));
    if (action == 0 && sessionType == 2) autoCopyOpens.emplace_back(address, port);
  }
  void removeMediaAssetFromPlayList(int32_t fileId, int32_t sessionType) override {
    calls.push_back("remove " + std::to_string(fileId) + " " + std::to_string(sessionType));
  }
  void rotateMediaAssetWithAssetId(int32_t fileId, int32_t orientation) override {
    calls.push_back("rotate " + std::to_string(fileId) + " " + std::to_string(orientation));
  }
  void updateMediaAssetWithAssetId(int32_t fileId, int32_t state, std::optional<double> time,
                                   int32_t sessionType) override {
    calls.push_back("update " + std::to_string(fileId) + " " + std::to_string(state) + " " +
                    (time ? std::to_string(static_cast<int>(*time)) : std::string("none")) + " " +
                    std::to_string(sessionType));
  }
  void handleMediaAssetsPlaylistWindowExpansion(int32_t fileId) override {
    calls.push_back("expand " + std::to_string(fileId));
  }
  void getCurrentPlayerState() override { calls.push_back("state"); }
  void Clear() {
    actions.clear();
    autoCopyOpens.clear();
    calls.clear();
  }
};

}  // namespace NUI_Test
