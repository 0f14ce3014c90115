// The one object that holds Vi Vavid's work with a media-capable device: which session is wanted or runs
// (EMediaSessionType), the target device, the album and its items, the auto copy-to state (EAutoCopyState),
// the playlist sent to the device and the window of it already sent, and the two archived copy-to records.
// It owns the photo-library model and is the model's AutoCopyToDelegate. Screens read and set its fields and
// call its operations; it turns their requests into UserBoxInteractionDelegate calls on the Vi Vavid
// controller (ViVavid/NUIViVavidController.h) and sends view commands 122 (write the archive) and 123 (a Vi Vavid action) to its protocol object.
//
// Two parts it owns hold their own state: mReports handles the device's reports about a running session
// (ViVavid/CopyToPlayToReports.h) and mErrorAlert is the one error alert (ViVavid/CopyToPlayToErrorAlert.h).
//
// Threads: main thread, except the model's delegate calls (on the model's reading thread; the commands they
// send are handed to the main thread) and the playlist look-ups, which take the controller's lock (Lock(),
// recursive): handleAssetsPlaylistWindowUpload, the file reader and the album grid.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Archive/AutoCopyToData.h"
#include "Archive/SettingsRecords.h"
#include "Json/KeyValueSet.h"
#include "ViVavid/CopyToPlayToErrorAlert.h"
#include "ViVavid/CopyToPlayToReports.h"
#include "ViVavid/MediaAssetsModel.h"
#include "ViVavid/UserBoxInteractionDelegate.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/Object.h"

class NUIDataArchiver;
namespace PL {
class URLAsset;
}

// EMediaSessionType: 0 none, 1 play-to (video playback), 2 auto copy-to, 3 manual copy-to, 4 photo slide show.
enum EMediaSessionType : int32_t {
  EMediaSessionNone = 0,
  EMediaSessionPlayTo = 1,
  EMediaSessionAutoCopyTo = 2,
  EMediaSessionCopyTo = 3,
  EMediaSessionSlideShow = 4,
};

// EAutoCopyState: 0 on and waiting, 1 on with a session, 2 off.
enum EAutoCopyState : int32_t {
  EAutoCopyWaiting = 0,
  EAutoCopyRunning = 1,
  EAutoCopyOff = 2,
};

// The album grid while shown: told of auto copy-to state changes and of items whose state changed.
class CopyToProgressUpdateDelegate {
 public:
  virtual ~CopyToProgressUpdateDelegate() = default;
  virtual void updateAutoCopyState(int32_t state) = 0;
  virtual void updateAssetAtIndex(int32_t index) { (void)index; }
  virtual void copyToProgressedToVal(float value, int32_t index) { (void)value, (void)index; }
  // A manual copy-to session's creation or start result (status), and whether the playlist changed.
  virtual void handleCopyToSessionCreationEvent(int32_t status, int32_t sessionType, bool playlistChanged) {
    (void)status, (void)sessionType, (void)playlistChanged;
  }
  virtual void handleManualCopyToErrorEvent() {}
  // The device copied the whole list of a session of the type.
  virtual void handleCopyToOperationCompletedForSessionType(int32_t sessionType) { (void)sessionType; }
  // The album the grid shows (none by default).
  virtual PL::AssetsGroup* shownAssetGroup() const { return nullptr; }
};

// The photo viewer while shown.
class PlayToProgressUpdateDelegate {
 public:
  virtual ~PlayToProgressUpdateDelegate() = default;
  virtual void playToStateUpdatedForAssetAtIndex(int32_t index) { (void)index; }
  // A play-to session's creation or start result (status), the auto-advance state and whether the playlist
  // changed.
  virtual void handlePlayToSessionCreationEvent(int32_t status, bool autoAdvance, bool playlistChanged) {
    (void)status, (void)autoAdvance, (void)playlistChanged;
  }
  virtual void handlePlayToErrorEvent() {}
  // Another phone holds the device (the start was refused with 203).
  virtual void handlePlayToConflict() {}
  virtual void handleEndOfPlaylistEvent() {}
};

class CopyToPlayToController : public PL::Object, public AutoCopyToDelegate {
 public:
  using ProgressDelegate = CopyToProgressUpdateDelegate;

  // protocolObject: the view manager (not kept). The records are kept (null ones are made new). Decides the
  // auto copy-to state from the archived one (a record never decided, or off, commits 2 at once), measures
  // the screen and makes the model over the two records.
  CopyToPlayToController(NUIViewSwitching* protocolObject, UIAutoCopyToData* autoCopyData,
                         UIPrevAutoCopyToData* prevAutoCopyData);
  ~CopyToPlayToController() override;
  // The same over the settings archive's records, taking the copy-to and video play-to switches from its
  // configuration record.
  static PL::Ref<CopyToPlayToController> initWithProtocolObject(NUIViewSwitching* protocolObject,
                                                                NUIDataArchiver* archiver);

  // ---- AutoCopyToDelegate (the model's reading thread)
  // Sets mModelCreationComplete; unless the last auto copy-to state archived is 2 (off), the session type
  // becomes 2 (auto copy-to) and view command 123 follows.
  void handleAutoCopyStateForLastConnectedBox() override;
  // View command 122: the settings archive is written.
  void commitRefreshedArchieve() override;

  // ---- Starting work: each records the device, then asks the Vi Vavid controller to open a session of its
  // type.
  // address: the device's address on the local network, or none; port 0 without one.
  // Auto copy-to of the saved-photos album (found among the model's albums; the previous one kept otherwise).
  void uploadAllMediaAssetsForBoxAddress(const std::optional<std::string>& address, int32_t port);
  void uploadSelectedPhotosForBoxAddress(const std::optional<std::string>& address, int32_t port);
  void uploadSelectedVideosForBoxAddress(const std::optional<std::string>& address, int32_t port);
  void sendSelectedPhotosForSlideShowForBoxAddress(const std::optional<std::string>& address, int32_t port);
  void sendSelectedVideosForPlaybackForBoxAddress(const std::optional<std::string>& address, int32_t port);

  // ---- Forwarding to the Vi Vavid controller (nothing without mUserBoxInteractionDelegate)
  void updateMediaSessionStateWith(int32_t action, int32_t sessionType);
  void removeSelectedMediaAssetFromPlaylist(int32_t fileId, int32_t sessionType);
  void rotateMediaAssetAtIndex(int32_t fileId, int32_t orientation);
  void handleAssetsPlaylistWindowExpansion(int32_t fileId);
  // The item at index of the shown album: its playback state and time go to the device (type 1 for a video
  // album, 4 for photos). Nothing for an index outside the album.
  void updateAssetStateAtIndex(int32_t index);
  void fetchCurrentPlayerState();

  // ---- Archive (each ends with view command 122)
  void commitLastConnBoxId();
  void commitLastAutoCopyToState();
  // Records the item at index of the group's set (0 photos, 1 videos) as copied, unless it is already.
  void appendCopiedAssetMetaDataInArchiver(int32_t index, PL::AssetsGroup* group, int32_t set);
  // Forgets every copied item; the saved-photos album's items become uncopied.
  void eraseArchievedAssetMetaData();

  // ---- Selection over the items of the shown album
  void updateAllAssetsSelectionState(bool selected);
  void updateAssetsUIStateToNotSelected();
  void updateAssetsStateToDefaultWithCopyToCancelled(bool cancelled);
  bool isCopyToSupportedForCurrentAlbum();
  // The shown album's items (none without model or album).
  std::optional<MediaAssetList> ShownAssets();

  // ---- Computations
  // Megabits per second of the item's default representation over its duration; 0 for no item or a zero
  // duration.
  double estAverageBitRate(MediaAssetMetaData* item);
  static float quantizedPlaybackTime(float seconds, MediaAssetMetaData* item);
  // The platform image orientation (0 up, 1 down, 2 left, 3 right) of the asset's first video track; 0
  // without asset or video track.
  static int32_t orientationForTrack(const PL::URLAsset* asset);
  // Under the lock: when the file id sits in the first 21 places of the window (and the window does not
  // start at 0) the window is extended backward, in its last 21 places (and the playlist goes on) forward.
  void handleAssetsPlaylistWindowUpload(int32_t fileId);
  // The photo library changed: the running session is closed and cleared (auto copy-to goes to 0).
  void handleCurrentSessionForMediaRefreshEvent();
  void invalidateOngoingTimers() {}

  // ---- Fields
  PL::Monitor& Lock() { return m_lock; }

  NUIViewSwitching* mProtocolObject() const { return m_protocol; }
  void setMProtocolObject(NUIViewSwitching* p) { m_protocol = p; }
  UserBoxInteractionDelegate* mUserBoxInteractionDelegate() const { return m_userBox.load(); }
  void setMUserBoxInteractionDelegate(UserBoxInteractionDelegate* d) { m_userBox.store(d); }
  CopyToProgressUpdateDelegate* mCopyToProgressDelegate = nullptr;  // not kept
  PlayToProgressUpdateDelegate* mPlayToProgressDelegate = nullptr;  // not kept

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
  PL::AssetsGroup* mAutoCopyAssetGroup() const { return m_autoCopyGroup.Get(); }
  void setMAutoCopyAssetGroup(PL::Ref<PL::AssetsGroup> g) { m_autoCopyGroup = std::move(g); }
  int32_t mAutoCopyState() const { return m_autoCopyState; }
  void setMAutoCopyState(int32_t s) { m_autoCopyState = s; }
  const std::optional<std::string>& mCurrentBoxAddress() const { return m_boxAddress; }
  void setMCurrentBoxAddress(std::optional<std::string> a) { m_boxAddress = std::move(a); }
  int32_t mCurrentBoxPort() const { return m_boxPort; }
  void setMCurrentBoxPort(int32_t p) { m_boxPort = p; }
  const std::string& mLastConnectedBoxId() const { return m_lastConnectedBoxId; }
  void setMLastConnectedBoxId(const std::string& fid) { m_lastConnectedBoxId = fid; }

  bool mIsAutoAdvanceRequired = false;
  int32_t mSelectedMediaAssetId = -1;
  std::atomic<bool> mIsDownsizeAvailable{false};
  bool mIsCopyToEnabled = false;
  bool mIsVideoPlayToEnabled = false;
  int32_t mCurrentDeviceWidth = 0;
  int32_t mCurrentDeviceHeight = 0;
  int32_t mThumbnailsPerRow = 0;
  // Re-encoded pictures (JPEG) by file id, at most four, and the place of the last item the file reader
  // fetched (under the lock).
  std::map<int32_t, std::vector<uint8_t>> mAssetBufferDic;
  int32_t mLastFetchedAssetIndex = -1;
  // The items sent to the device in playlist order, the window of places already sent and the position of
  // the next upload (2 first, 1 forward, 0 backward). Under the lock.
  MediaAssetList mSelectedAssetPlaylist;
  int32_t mAssetsWindowStartIndex = 0;
  int32_t mAssetsWindowEndIndex = 0;
  int32_t mMediaAssetUploadPos = 2;
  int32_t mUploadingAssetIndex = -1;
  int32_t mAutoCopyUploadAssetIndex = -1;

  // ---- Parts
  // The handling of the device's answers (main thread).
  CopyToPlayToReports mReports{*this};
  // The error alert shown (one at a time).
  CopyToPlayToErrorAlert mErrorAlert;

 private:
  friend class CopyToPlayToReports;

  void StartWork(const std::optional<std::string>& address, int32_t port, int32_t sessionType);
  // Sends a view command to the protocol object: at once on the main thread, else posted to it.
  void SendCommand(int32_t command);
  // Tells the grid (when it shows group) that every item of the list changed.
  void TellGridItemsChanged(const MediaAssetList& items);

  PL::Monitor m_lock;
  NUIViewSwitching* m_protocol;
  std::atomic<UserBoxInteractionDelegate*> m_userBox{nullptr};
  PL::Ref<UIAutoCopyToData> m_autoCopyData;
  PL::Ref<UIPrevAutoCopyToData> m_prevData;
  PL::Ref<MediaAssetsModel> m_model;
  std::atomic<bool> m_modelCreationComplete{false};
  std::atomic<int32_t> m_sessionType{0};
  int32_t m_albumAssetType = 0;
  PL::Ref<PL::AssetsGroup> m_selectedGroup;
  PL::Ref<PL::AssetsGroup> m_autoCopyGroup;
  int32_t m_autoCopyState = EAutoCopyOff;
  std::optional<std::string> m_boxAddress;
  int32_t m_boxPort = 0;
  std::string m_lastConnectedBoxId;
  std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
