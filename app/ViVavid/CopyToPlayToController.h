// CopyToPlayToController: Vi Vavid's controller of copy-to/play-to sessions and of the media model.
// Stand-in until the Vi Vavid screens land: it keeps the fields the view manager reads and notes each
// request (ViewManager/PendingOperations.h). Without a photo library it has no media model. Main thread
// only.
#pragma once

#include <cstdint>

#include "Archive/NUIDataArchiver.h"
#include "ViVavid/MediaAssetsModel.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/Object.h"

class NUIViewManager;

class CopyToPlayToController final : public PL::Object {
 public:
  // initWithProtocolObject:andDataArchiverObj: the view manager is not retained, the archive is.
  CopyToPlayToController(NUIViewManager* protocolObject, PL::Ref<NUIDataArchiver> archiver)
      : mProtocolObject(protocolObject), mDataArchiver(std::move(archiver)) {}

  void setMAlbumAssetType(int32_t t) { mAlbumAssetType = t; }
  void setMSelectedAssetGroup(PL::Ref<PL::Object> group) { mSelectedAssetGroup = std::move(group); }
  void handleCurrentSessionForMediaRefreshEvent() {
    NUIPending::Note("CopyToPlayToController.handleCurrentSessionForMediaRefreshEvent");
  }

  NUIViewManager* mProtocolObject;
  PL::Ref<NUIDataArchiver> mDataArchiver;
  PL::Ref<MediaAssetsModel> mMediaAssetsModel;
  int32_t mAlbumAssetType = 0;
  PL::Ref<PL::Object> mSelectedAssetGroup;
};
