// MediaAssetsModel: Vi Vavid's picture of the photo library (albums and their items). Stand-in until the
// Vi Vavid screens land: it keeps the fields the view manager reads and notes each request
// (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ViewManager/PendingOperations.h"
#include "platform/ui/Object.h"

class NUIViewManager;

class MediaAssetsModel final : public PL::Object {
 public:
  // The object told of library updates (not retained).
  void setMMediaUpdateDelegate(NUIViewManager* d) { mMediaUpdateDelegate = d; }
  void fetchMediaAssetsForAssetType(int32_t type) {
    NUIPending::Note("MediaAssetsModel.fetchMediaAssetsForAssetType " + std::to_string(type));
  }
  void setMCurrentSelectedAlbumType(int32_t type) { mCurrentSelectedAlbumType = type; }

  NUIViewManager* mMediaUpdateDelegate = nullptr;
  int32_t mMediaAssetsAlbumCount = 0;
  std::vector<PL::Ref<PL::Object>> mAssetGroups;  // albums
  bool mLocationServiceDenied = false;
  int32_t mCurrentSelectedAlbumType = 0;
};
