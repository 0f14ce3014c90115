// The one object that holds Vi Vavid's work with a media-capable device. For now it carries only what the
// photo-library model needs of it: it makes and owns the model over the archive's two copy-to records and
// is the model's AutoCopyToDelegate. Both delegate calls come on the model's reading thread; the view
// commands they send are handed to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Archive/AutoCopyToData.h"
#include "ViVavid/MediaAssetsModel.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Object.h"

class CopyToPlayToController : public PL::Object, public AutoCopyToDelegate {
 public:
  // protocolObject: the view manager (receives view commands 122 and 123; not kept). The records are kept
  // (null ones are made new).
  CopyToPlayToController(NUIViewSwitching* protocolObject, UIAutoCopyToData* autoCopyData,
                         UIPrevAutoCopyToData* prevAutoCopyData);
  ~CopyToPlayToController() override;

  // Sets mModelCreationComplete; unless the last auto copy-to state archived is 2 (off), the session type
  // becomes 2 (auto copy-to) and view command 123 follows.
  void handleAutoCopyStateForLastConnectedBox() override;
  // View command 122: the settings archive is written.
  void commitRefreshedArchieve() override;

  MediaAssetsModel* mMediaAssetsModel() const { return m_model.Get(); }
  UIAutoCopyToData* mAutoCopyToData() const { return m_autoCopyData.Get(); }
  UIPrevAutoCopyToData* mLastAutoCopyToData() const { return m_prevData.Get(); }
  bool mModelCreationComplete() const { return m_modelCreationComplete.load(); }
  int32_t mCurrentMediaSessionType() const { return m_sessionType.load(); }
  void setMCurrentMediaSessionType(int32_t t) { m_sessionType.store(t); }
  // The kind of items the album screens show (0 photos, 1 videos) and the album chosen. Main thread only.
  int32_t mAlbumAssetType() const { return m_albumAssetType; }
  void setMAlbumAssetType(int32_t t) { m_albumAssetType = t; }
  PL::AssetsGroup* mSelectedAssetGroup() const { return m_selectedGroup.Get(); }
  void setMSelectedAssetGroup(PL::Ref<PL::AssetsGroup> g) { m_selectedGroup = std::move(g); }
  // The photo library is being read again: the session in progress is told (with the copy-to sessions).
  void handleCurrentSessionForMediaRefreshEvent() {}

  // Starts copying every chosen media item to a device. address: the device's address on the local
  // network, or none; port 0 without one. Until the copy sessions are built each request is only kept in
  // mUploadRequests, in call order. Main thread only.
  void uploadAllMediaAssetsForBoxAddress(const std::optional<std::string>& address, int32_t port) {
    mUploadRequests.emplace_back(address, port);
  }
  std::vector<std::pair<std::optional<std::string>, int32_t>> mUploadRequests;

  // ---- What the view manager's choice of target device uses
  // EAutoCopyState: 0 on and waiting, 1 on with a session, 2 off.
  int32_t mAutoCopyState() const { return m_autoCopyState; }
  void setMAutoCopyState(int32_t s) { m_autoCopyState = s; }
  // The auto copy-to state and the last device into the previous-run record, then the archive is written.
  void commitLastAutoCopyToState() {
    m_prevData->mLastAutoCopyToState = m_autoCopyState;
    commitRefreshedArchieve();
  }
  const std::string& mLastConnectedBoxId() const { return m_lastConnectedBoxId; }
  void setMLastConnectedBoxId(const std::string& fid) { m_lastConnectedBoxId = fid; }
  void commitLastConnBoxId() {
    m_prevData->mLastConnectedBoxId = m_lastConnectedBoxId;
    commitRefreshedArchieve();
  }
  // The object told of auto copy-to state changes (not retained).
  class ProgressDelegate {
   public:
    virtual ~ProgressDelegate() = default;
    virtual void updateAutoCopyState(int32_t state) = 0;
  };
  ProgressDelegate* mCopyToProgressDelegate = nullptr;
  // A platform alert with the title and message keys and "OK".
  void showAlertWithTitle(const std::string& titleKey, const std::string& messageKey);
  // The copy and play requests to one device; until the sessions are built each is kept in mRequests as
  // "name address:port", in call order.
  void uploadSelectedPhotosForBoxAddress(const std::optional<std::string>& a, int32_t port) { Keep("uploadSelectedPhotos", a, port); }
  void uploadSelectedVideosForBoxAddress(const std::optional<std::string>& a, int32_t port) { Keep("uploadSelectedVideos", a, port); }
  void sendSelectedPhotosForSlideShowForBoxAddress(const std::optional<std::string>& a, int32_t port) {
    Keep("sendSelectedPhotosForSlideShow", a, port);
  }
  void sendSelectedVideosForPlaybackForBoxAddress(const std::optional<std::string>& a, int32_t port) {
    Keep("sendSelectedVideosForPlayback", a, port);
  }
  std::vector<std::string> mRequests;

 private:
  void SendCommand(int32_t command);

  NUIViewSwitching* m_protocol;
  PL::Ref<UIAutoCopyToData> m_autoCopyData;
  PL::Ref<UIPrevAutoCopyToData> m_prevData;
  PL::Ref<MediaAssetsModel> m_model;
  std::atomic<bool> m_modelCreationComplete{false};
  std::atomic<int32_t> m_sessionType{0};
  int32_t m_albumAssetType = 0;
  PL::Ref<PL::AssetsGroup> m_selectedGroup;
  int32_t m_autoCopyState = 2;
  std::string m_lastConnectedBoxId;
  void Keep(const char* name, const std::optional<std::string>& address, int32_t port) {
    mRequests.push_back(std::string(name) + " " + address.value_or("") + ":" + std::to_string(port));
  }
  std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
