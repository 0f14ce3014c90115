// What the copy-to/play-to controller asks of the one object that talks to the media-capable device (the Vi
// Vavid controller, once its file reader is registered). Main thread, except
// handleMediaAssetsPlaylistWindowExpansion, which the photo viewer may reach from a background thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// EUserBoxActionType: what triggerUserActionOfType asks for.
enum EUserBoxActionType : int32_t {
  EUserBoxActionOpen = 0,
  EUserBoxActionNone = 1,
  EUserBoxActionStop = 2,
  EUserBoxActionPause = 3,
  EUserBoxActionResume = 4,
  EUserBoxActionClearPlaylist = 5,
  EUserBoxActionCloseAndClear = 6,
  EUserBoxActionClose = 7,
  EUserBoxActionOpenWithTakeOver = 8,
};

class UserBoxInteractionDelegate {
 public:
  virtual ~UserBoxInteractionDelegate() = default;
  // action: EUserBoxActionType; address and port of the device (action 0); sessionType: EMediaSessionType.
  virtual void triggerUserActionOfType(int32_t action, const std::optional<std::string>& address, int32_t port,
                                       int32_t sessionType) = 0;
  virtual void removeMediaAssetFromPlayList(int32_t fileId, int32_t sessionType) = 0;
  // orientation: the platform image orientation 0-7.
  virtual void rotateMediaAssetWithAssetId(int32_t fileId, int32_t orientation) = 0;
  // state: the item's playback state; time: seconds, or none.
  virtual void updateMediaAssetWithAssetId(int32_t fileId, int32_t state, std::optional<double> time,
                                           int32_t sessionType) = 0;
  // fileId -1: the next window at once, at the upload position set on the controller.
  virtual void handleMediaAssetsPlaylistWindowExpansion(int32_t fileId) = 0;
  virtual void getCurrentPlayerState() = 0;
};
