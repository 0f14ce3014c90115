// Vi Vavid's picture of the photo library: the albums in reading order and, per album, a list of photos and
// a list of videos, each item wrapped in a MediaAssetMetaData record that also carries its selection, copy
// and playback state, its file id for the device and its media path on the local server.
//
// Reading. fetchMediaAssetsForAssetType() (main thread) makes a new library object, chooses the change
// notification by the system version, counts the albums (a refusal sets mLocationServiceDenied) and starts
// the reading thread. That thread reads the saved-photos albums, then the photo-stream albums, then the
// other albums, numbering the items 0, 1, ... over the whole read (file ids) and by place in their album's
// photo or video list; it calls the update delegate's mediaAssetGroupsUpdated / mediaAssetsUpdatedForAssetGroup
// on the reading thread, marks items found in the copied-items archive, prunes the archive, tells the
// controller (handleAutoCopyStateForLastConnectedBox) and ends on the main thread (the first read clears
// mIsInitialAssetFetch; later ones tell the update delegate updateUIToStopRefreshingAssetsLibrary). A
// refused enumeration ends the read the same way, with no albums.
//
// Changes. On the library's change notification the albums are counted again (on the posting thread);
// when the saved-photos or photo-stream items became fewer or the other albums' items changed in number, the
// update delegate gets updateUIToStartRefreshingAssetsLibrary on the main thread and the library is read
// again. Added saved-photos or photo-stream items alone cause no read.
//
// Media path: "<file id>/<place>/<asset type>/<album index>/<file name>", the file name percent-encoded as
// one path segment (spaces, "#", "?", "/" and non-ASCII bytes become %xx) so the device's request line stays
// whole; the local server's reader never uses that part to find a file.
//
// Locks and threads: the model's own recursive lock guards the album and list containers, the counters and
// the copied-items list; no delegate is called with it held. Delegates are plain pointers (not kept). The
// records are shared objects whose state fields the screens and the controller change on the main thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Archive/AutoCopyToData.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Object.h"

// One library item.
class MediaAssetMetaData : public PL::Object {
 public:
  MediaAssetMetaData();

  PL::Ref<PL::Asset> mMediaAsset;
  bool mIsAssetSelected = false;
  int32_t mMediaAssetType = 0;  // 0 photo, 1 video, 2 other
  // 0 normal, 1 selectable and not selected, 2 selected, 3 being copied, 4 copied, 5 removed or failed
  int32_t mMediaAssetUIState = 0;
  // 4 copied to the last device. Atomic: the worker that reads the photo library marks the items already
  // copied while the main thread draws them.
  std::atomic<int32_t> mMediaAssetManualCopyState{0};
  int32_t mMediaAssetAutoCopyState = 0;
  int32_t mMediaAssetPlayBackState = 0;
  int32_t mMediaAssetIndex = -1;          // file id
  int32_t mMediaAssetRelativeIndex = -1;  // place in the album's photo or video list
  float mCopyProgressVal = 0;
  float mVideoPlayBackProgress = 0;
  bool mIsSeekSupported = false;
  double mVideoPlayBackDuration = 0;
  std::string mVideoPlayBackDurationDisplay;
  double mMediaAssetDate;  // seconds since 1970
  std::string mMediaAssetURL;
};

using MediaAssetList = std::vector<PL::Ref<MediaAssetMetaData>>;

class MediaAssetsModelUpdateDelegate {
 public:
  virtual ~MediaAssetsModelUpdateDelegate() = default;
  virtual void mediaAssetGroupsUpdated() {}
  virtual void mediaAssetsUpdatedForAssetGroup(PL::AssetsGroup* group) { (void)group; }
  virtual void mediaAssetUpdatedAtIndex(int32_t index, PL::AssetsGroup* group) { (void)index, (void)group; }
  virtual void updateUIToStartRefreshingAssetsLibrary() {}
  virtual void updateUIToStopRefreshingAssetsLibrary() {}
};

class AutoCopyToDelegate {
 public:
  virtual ~AutoCopyToDelegate() = default;
  virtual void handleAutoCopyStateForLastConnectedBox() = 0;
  virtual void commitRefreshedArchieve() = 0;
};

class MediaAssetsModel : public PL::Object {
 public:
  static constexpr int32_t kPhotoSet = 0;
  static constexpr int32_t kVideoSet = 1;

  // The archive's two records (kept by their owner, the controller; either may be null).
  MediaAssetsModel(UIAutoCopyToData* lastCopiedData, UIPrevAutoCopyToData* lastAutoCopyToData);
  ~MediaAssetsModel() override;
  static PL::Ref<MediaAssetsModel> initWithLastCopiedData(UIAutoCopyToData* lastCopiedData,
                                                         UIPrevAutoCopyToData* lastAutoCopyToData);

  // Main thread: starts a read of every album; filter 0 photos, 1 videos, anything else all items.
  void fetchMediaAssetsForAssetType(int32_t filter);
  // The album's photo list (set 0) or video list (set 1); none for an unknown album or another set.
  std::optional<MediaAssetList> GetMediaAssetsForAssetGroup(PL::AssetsGroup* group, int32_t set);
  bool isAssetAlreadyCopied(MediaAssetMetaData* item);
  // Changes to the copied-items record, made under the model's lock (the reading thread prunes it). Append
  // adds the record; Clear empties the list and answers whether it held any.
  void AppendCopiedRecord(PL::Ref<UIAssetCopiedMetaData> record);
  bool ClearCopiedRecords();
  // The media path of the item in the album; empty without item, asset or a known album.
  std::string createURLForMediaAssetMetaData(MediaAssetMetaData* item, PL::AssetsGroup* group);
  static std::string timeFormatForPlaybackDuration(double seconds);

  // Accessors.
  MediaAssetsModelUpdateDelegate* mMediaUpdateDelegate() const { return m_updateDelegate.load(); }
  void setMMediaUpdateDelegate(MediaAssetsModelUpdateDelegate* d) { m_updateDelegate.store(d); }
  AutoCopyToDelegate* mAutoCopyToDelegate() const { return m_autoCopyDelegate.load(); }
  void setMAutoCopyToDelegate(AutoCopyToDelegate* d) { m_autoCopyDelegate.store(d); }
  std::vector<PL::Ref<PL::AssetsGroup>> mAssetGroups();
  std::map<int32_t, std::array<MediaAssetList, 2>> mMediaAssetGroupsDic();
  int32_t mCurrentSelectedAlbumType() const { return m_selectedAlbumType.load(); }
  void setMCurrentSelectedAlbumType(int32_t t) { m_selectedAlbumType.store(t); }
  bool mLocationServiceDenied() const { return m_denied.load(); }
  void setMLocationServiceDenied(bool d) { m_denied.store(d); }
  int32_t mMediaAssetsAlbumCount() const { return m_albumCount.load(); }
  void setMMediaAssetsAlbumCount(int32_t n) { m_albumCount.store(n); }
  bool mIsInitialAssetFetch() const { return m_initialFetch.load(); }
  bool mIsCurrentValidationComplete() const { return m_validationComplete.load(); }
  PL::Ref<PL::AssetsLibrary> mAssetLibrary();
  // Item counts of the last read: saved photos, photo stream, other albums.
  int32_t mCurrentCameraRollAssetCount();
  int32_t mCurrentPhotoStreamAssetCount();
  int32_t mRestAlbumsAssetCount();
  // Stops a running read and waits for its thread (its owner calls this before it goes away).
  void cancelReading() { cancelReadingThread(); }
  // Whether a reading thread is running (for tests and the screens' progress).
  bool IsReading() const { return m_reading.load(); }

  // The change handler (the library's notification calls it).
  void assetsLibraryDidChange(const PL::Notification& n);

  // Marks the album's items already copied (state 4, from the copied-items archive); the screen showing the
  // album in its current set hears of each on the main thread. Any thread; cancelled only stops the news.
  void updateMediaAssetsCopyToStateForAssetsGroup(PL::AssetsGroup* group, const std::atomic<bool>& cancelled);

 private:
  struct Counts {
    int32_t albums = 0;
    int32_t savedItems = 0;
    int32_t streamItems = 0;
    int32_t restItems = 0;
  };
  enum class Watch { None, Objects, Library };

  void registerMediaAssetUpdateNotification();
  void unregisterNotification();
  void checkMediaAssetsAlbumCount();
  void startReadingThread();
  void cancelReadingThread();
  void refetchMediaAssetGroupsAndAssociatedAssets(std::shared_ptr<std::atomic<bool>> cancelled);
  void mediaAssetsForAssetGroup(const PL::Ref<PL::AssetsGroup>& group, int32_t albumIndex, const std::atomic<bool>& cancelled);
  void refreshCopiedAssetsArchieveForGroup(PL::AssetsGroup* group);
  void validateRefreshEventForModelUpdate();
  void updateUIToRefreshLib();
  void handleMediaAssetUpdateComplete();
  // Counts albums and items per kind; false when the library refused.
  bool CountLibrary(PL::AssetsLibrary& library, Counts* counts);
  std::string MediaPath(MediaAssetMetaData* item, int32_t albumIndex);
  int32_t AlbumIndexLocked(PL::AssetsGroup* group);
  // Runs fn on the main thread with a reference to this model, unless the model is already being destroyed.
  void PostToMain(std::function<void(MediaAssetsModel&)> fn);

  PL::Monitor m_lock;
  PL::Ref<UIAutoCopyToData> m_copiedData;
  UIPrevAutoCopyToData* m_lastAutoCopyToData;
  std::atomic<MediaAssetsModelUpdateDelegate*> m_updateDelegate{nullptr};
  std::atomic<AutoCopyToDelegate*> m_autoCopyDelegate{nullptr};
  PL::Ref<PL::AssetsLibrary> m_library;
  std::vector<PL::Ref<PL::AssetsGroup>> m_groups;
  std::map<int32_t, std::array<MediaAssetList, 2>> m_lists;
  std::thread m_thread;
  std::shared_ptr<std::atomic<bool>> m_cancelled;
  std::atomic<bool> m_reading{false};
  std::atomic<int32_t> m_albumAssetType{2};
  std::atomic<int32_t> m_selectedAlbumType{0};
  int32_t m_assetIndexer = 0;            // reading thread only
  int32_t m_videoRelativeIndexer = 0;    // reading thread only
  Counts m_counts;                       // under m_lock
  std::atomic<int32_t> m_albumCount{0};
  std::atomic<bool> m_denied{false};
  std::atomic<bool> m_initialFetch{true};
  std::atomic<bool> m_validationComplete{true};
  Watch m_watch = Watch::None;
};
