/*
 * Reads the photo library on a worker thread into m_groups and m_lists, which share the album
 * index as their key, and reads it afresh when a change notification shows that the counts no
 * longer fit. Starting a read means cancelling the old one, resetting m_assetIndexer and launching
 * the new thread, in that order, because the counter has no lock. The worker stores an album's
 * lists before the album itself, then marks and prunes the copied-items records. What must happen
 * on the main thread goes through PostToMain, which holds a reference to the model until the call
 * has run.
 */
#include "ViVavid/MediaAssetsModel.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "UAL/PathSegmentEncoding.h"
#include "platform/RunLoop.h"
#include "platform/ui/DeviceInfo.h"

using SE_Platform::RunLoop;

namespace {

// Compares dotted version texts number by number ("4.10" is above "4.9"); missing numbers count as 0.
int CompareVersions(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  for (;;) {
    std::string pa, pb;
    const bool ha = static_cast<bool>(std::getline(sa, pa, '.'));
    const bool hb = static_cast<bool>(std::getline(sb, pb, '.'));
    // Both texts must run out in the same round, so "6" and "6.0" are equal: the second round
    // compares 0 with 0 and the third returns 0.
    if (!ha && !hb) return 0;
    const long na = ha ? std::strtol(pa.c_str(), nullptr, 10) : 0;
    const long nb = hb ? std::strtol(pb.c_str(), nullptr, 10) : 0;
    if (na != nb) return na < nb ? -1 : 1;
  }
}

// Separates refusals, which set m_denied, from other enumeration errors, which leave that flag
// alone.
bool IsAccessRefusal(int32_t code) {
  return code == PL::kErrorAccessUserDenied || code == PL::kErrorAccessGloballyDenied;
}

}  // namespace

// ---- MediaAssetMetaData

MediaAssetMetaData::MediaAssetMetaData() : mMediaAssetDate(RunLoop::Main().WallNow()) {}

// ---- MediaAssetsModel

MediaAssetsModel::MediaAssetsModel(UIAutoCopyToData* lastCopiedData, UIPrevAutoCopyToData* lastAutoCopyToData)
    : m_copiedData(lastCopiedData), m_lastAutoCopyToData(lastAutoCopyToData) {}

PL::Ref<MediaAssetsModel> MediaAssetsModel::initWithLastCopiedData(UIAutoCopyToData* lastCopiedData,
                                                                  UIPrevAutoCopyToData* lastAutoCopyToData) {
  return PL::Make<MediaAssetsModel>(lastCopiedData, lastAutoCopyToData);
}

MediaAssetsModel::~MediaAssetsModel() {
  // The observer goes first, so that no further change notification is delivered to the model
  // while its thread is being stopped.
  unregisterNotification();
  // Destroying a std::thread that is still joinable terminates the program, so this must run
  // before the members go.
  cancelReadingThread();
}

void MediaAssetsModel::fetchMediaAssetsForAssetType(int32_t filter) {
  m_albumAssetType.store(filter);
  m_selectedAlbumType.store(0);
  registerMediaAssetUpdateNotification();
  checkMediaAssetsAlbumCount();
  // The old thread has to be gone before the next two lines: it increments m_assetIndexer without
  // a lock, and assigning a new thread over a joinable one terminates the program.
  cancelReadingThread();
  m_assetIndexer = 0;
  startReadingThread();
}

void MediaAssetsModel::registerMediaAssetUpdateNotification() {
  // Repeated fetches would otherwise leave several observers, and one change would then be handled
  // several times.
  unregisterNotification();
  {
    PL::MonitorGuard g(m_lock);
    // Replaced under the lock because mAssetLibrary() and the reading thread copy this reference.
    // A read still running keeps the old library alive through its own copy.
    m_library = PL::Make<PL::AssetsLibrary>();
  }
  const std::string version = PL::DeviceInfo::SystemVersion();
  // Three ranges: below 4.1 nothing is watched, from 4.1 up to but not including 6.0 the objects
  // notification is used, from 6.0 the library one. "5.1.1" is above "4.1" and below "6.0", so it
  // gets Watch::Objects.
  if (CompareVersions(version, "4.1") < 0) {
    m_watch = Watch::None;
  } else if (CompareVersions(version, "6.0") < 0) {
    // Set before the observer is added, since assetsLibraryDidChange() picks its test by m_watch.
    m_watch = Watch::Objects;
    PL::NotificationCenter::Default().AddObserver(this, PL::AssetsLibrary::kObjectsDidChangeNotification,
                                                  [this](const PL::Notification& n) { assetsLibraryDidChange(n); });
  } else {
    m_watch = Watch::Library;
    PL::NotificationCenter::Default().AddObserver(this, PL::AssetsLibrary::kChangedNotification,
                                                  [this](const PL::Notification& n) { assetsLibraryDidChange(n); });
  }
}

void MediaAssetsModel::unregisterNotification() {
  if (m_watch != Watch::None) PL::NotificationCenter::Default().RemoveObserver(this);
  m_watch = Watch::None;
}

// Adds to *counts without clearing it, so callers pass a fresh Counts. After an error the numbers
// gathered so far stay in it.
bool MediaAssetsModel::CountLibrary(PL::AssetsLibrary& library, Counts* counts) {
  bool ok = true;
  // The callbacks write to locals and to *counts by reference, and the result is used as soon as
  // the call returns, so the enumeration has to be finished by then.
  library.EnumerateGroups(
      PL::kAssetsGroupAll,
      [&](const PL::Ref<PL::AssetsGroup>& group, bool*) {
        if (!group) return;
        ++counts->albums;
        const int32_t n = group->NumberOfAssets();
        if (group->Type() == PL::kAssetsGroupSavedPhotos) counts->savedItems += n;
        else if (group->Type() == PL::kAssetsGroupPhotoStream) counts->streamItems += n;
        else counts->restItems += n;
      },
      [&](int32_t code) {
        ok = false;
        if (IsAccessRefusal(code)) m_denied.store(true);
      });
  return ok;
}

void MediaAssetsModel::checkMediaAssetsAlbumCount() {
  PL::Ref<PL::AssetsLibrary> library = mAssetLibrary();
  Counts c;
  // Only the album number is used from this pass; the reading thread counts the items itself. A
  // refusal here sets m_denied before the thread starts.
  CountLibrary(*library, &c);
  m_albumCount.fetch_add(c.albums);
}

void MediaAssetsModel::startReadingThread() {
  // Each run gets its own flag, shared with its thread. The thread can still read it after
  // m_cancelled is reset, and a new run cannot revive a cancelled one.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  m_cancelled = cancelled;
  // Set before the thread exists, so IsReading() is already true when this method returns.
  m_reading.store(true);
  m_thread = std::thread([this, cancelled] {
    refetchMediaAssetGroupsAndAssociatedAssets(cancelled);
    m_reading.store(false);
  });
}

// Must not be called with m_lock held: the join waits for the worker, which takes that lock for
// each album. The worker looks at the flag between items and between albums, so the wait lasts
// until its current step is done.
void MediaAssetsModel::cancelReadingThread() {
  if (m_cancelled) m_cancelled->store(true);
  if (m_thread.joinable()) {
    // The last reference may be dropped on the reading thread itself (a post the closed main loop refused).
    if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
    else m_thread.join();
  }
  m_cancelled.reset();
}

void MediaAssetsModel::PostToMain(std::function<void(MediaAssetsModel&)> fn) {
  // Fails once the last reference is gone, and then fn is dropped instead of running on a dying
  // model.
  if (!TryRetain()) return;
  // Takes over the reference TryRetain() just made, so it is released once, together with the
  // queued closure.
  auto self = PL::Ref<MediaAssetsModel>::Adopt(this);
  RunLoop::Main().Perform([self, fn = std::move(fn)] { fn(*self); });
}

void MediaAssetsModel::refetchMediaAssetGroupsAndAssociatedAssets(std::shared_ptr<std::atomic<bool>> cancelledPtr) {
  const std::atomic<bool>& cancelled = *cancelledPtr;
  PL::Ref<PL::AssetsLibrary> library;
  {
    // Albums, lists and counts are emptied under one lock, so no reader sees old albums beside new
    // counts. The local library reference stays valid if a later fetch replaces m_library.
    PL::MonitorGuard g(m_lock);
    m_groups.clear();
    m_lists.clear();
    m_counts.savedItems = m_counts.streamItems = m_counts.restItems = 0;
    library = m_library;
  }
  if (!library) return;
  // Saved photos, then the photo stream, then the other albums; a refused kind goes on to the next, so the
  // end of the read is always reached.
  for (uint32_t kind : {PL::kAssetsGroupSavedPhotos, PL::kAssetsGroupPhotoStream, PL::kAssetsGroupAlbum}) {
    library->EnumerateGroups(
        kind,
        [&](const PL::Ref<PL::AssetsGroup>& group, bool* stop) {
          if (cancelled.load()) {
            *stop = true;
            return;
          }
          if (!group) return;
          // Taken before mediaAssetsForAssetGroup() sets a filter on the group, because the later
          // change check compares it with counts made by CountLibrary(), which sets none.
          const int32_t n = group->NumberOfAssets();
          int32_t albumIndex;
          {
            PL::MonitorGuard g(m_lock);
            if (kind == PL::kAssetsGroupSavedPhotos) m_counts.savedItems += n;
            else if (kind == PL::kAssetsGroupPhotoStream) m_counts.streamItems += n;
            else m_counts.restItems += n;
            // The place the album will have once it is appended below. This holds because only the
            // reading thread changes m_groups: with two albums stored, the next gets index 2, its
            // lists go under key 2 and it lands at position 2.
            albumIndex = int32_t(m_groups.size());
          }
          // The lists are stored before the album is appended, so an album found in m_groups
          // already has its entry in m_lists.
          mediaAssetsForAssetGroup(group, albumIndex, cancelled);
          if (cancelled.load()) {
            *stop = true;
            return;
          }
          {
            PL::MonitorGuard g(m_lock);
            m_groups.push_back(group);
          }
          if (auto* d = mMediaUpdateDelegate()) {
            d->mediaAssetGroupsUpdated();
            d->mediaAssetsUpdatedForAssetGroup(group.Get());
          }
        },
        [&](int32_t code) {
          if (IsAccessRefusal(code)) m_denied.store(true);
        });
    // Setting *stop ends only the enumeration of the current kind; this check ends the loop over
    // the kinds.
    if (cancelled.load()) return;
  }
  // Also reached when no album was found, so the delegate hears of an empty library too.
  if (auto* d = mMediaUpdateDelegate()) d->mediaAssetGroupsUpdated();
  for (const PL::Ref<PL::AssetsGroup>& group : mAssetGroups()) {
    if (group->Type() != PL::kAssetsGroupSavedPhotos) continue;
    // Marking has to come before the pruning in the next line, which keeps records only for items
    // in state 4.
    updateMediaAssetsCopyToStateForAssetsGroup(group.Get(), cancelled);
    refreshCopiedAssetsArchieveForGroup(group.Get());
  }
  // A cancelled read reports no completion; that is left to a read that runs to its end.
  if (cancelled.load()) return;
  if (auto* c = mAutoCopyToDelegate()) c->handleAutoCopyStateForLastConnectedBox();
  PostToMain([](MediaAssetsModel& m) { m.handleMediaAssetUpdateComplete(); });
}

void MediaAssetsModel::mediaAssetsForAssetGroup(const PL::Ref<PL::AssetsGroup>& group, int32_t albumIndex,
                                                const std::atomic<bool>& cancelled) {
  // Restarts for each album, while m_assetIndexer runs on through the whole read: if the first
  // album holds three items, the second starts at file id 3 with place 0.
  m_videoRelativeIndexer = 0;
  const int32_t filter = m_albumAssetType.load();
  group->SetAssetsFilter(filter == 0   ? PL::AssetsFilter::AllPhotos
                         : filter == 1 ? PL::AssetsFilter::AllVideos
                                       : PL::AssetsFilter::AllAssets);
  // Filled without the lock and moved into m_lists in one step at the end, so readers do not see a
  // half-filled album.
  MediaAssetList photos, videos;
  group->EnumerateAssets([&](const PL::Ref<PL::Asset>& asset, int32_t, bool* stop) {
    if (cancelled.load()) {
      *stop = true;
      return;
    }
    auto item = PL::Make<MediaAssetMetaData>();
    item->mMediaAsset = asset;
    item->mMediaAssetDate = asset->Date();
    if (asset->Type() == PL::kAssetTypePhoto) {
      // The place in the photo list: items of other types in between do not count.
      item->mMediaAssetType = 0;
      item->mMediaAssetRelativeIndex = int32_t(photos.size());
    } else if (asset->Type() == PL::kAssetTypeVideo) {
      item->mMediaAssetType = 1;
      item->mMediaAssetRelativeIndex = m_videoRelativeIndexer++;
    } else {
      // Such an item uses up a file id but enters neither list and keeps place -1. File ids within
      // a list can therefore have gaps.
      item->mMediaAssetType = 2;
    }
    item->mMediaAssetIndex = m_assetIndexer++;
    // Needs the asset, the file id and the place set above, as all of them become part of the
    // path.
    item->mMediaAssetURL = MediaPath(item.Get(), albumIndex);
    item->mVideoPlayBackDuration = asset->Duration();
    item->mVideoPlayBackDurationDisplay = timeFormatForPlaybackDuration(item->mVideoPlayBackDuration);
    if (item->mMediaAssetType == 0) photos.push_back(item);
    else if (item->mMediaAssetType == 1) videos.push_back(item);
  });
  PL::MonitorGuard g(m_lock);
  m_lists[albumIndex] = {std::move(photos), std::move(videos)};
}

std::string MediaAssetsModel::timeFormatForPlaybackDuration(double seconds) {
  // NaN, infinite and negative durations become 0 and show as "0:00"; converting NaN or infinity
  // to an integer is undefined in C++. Fractions are cut off, so 59.9 gives "0:59".
  const int64_t s = std::isfinite(seconds) && seconds > 0 ? int64_t(seconds) : 0;
  const int64_t m = (s / 60) % 60;
  std::string out;
  // Minutes get a leading zero only after an hour part: 3725 seconds give "1:" plus "0" plus
  // "2:05", that is "1:02:05", while 125 seconds give "2:05".
  if (s >= 3600) {
    out = std::to_string(s / 3600) + ":";
    if (m < 10) out += "0";
  }
  char tail[32];
  std::snprintf(tail, sizeof tail, "%lld:%02lld", static_cast<long long>(m), static_cast<long long>(s % 60));
  return out + tail;
}

std::string MediaAssetsModel::MediaPath(MediaAssetMetaData* item, int32_t albumIndex) {
  if (!item || !item->mMediaAsset || albumIndex < 0) return {};
  const PL::Ref<PL::AssetRepresentation> rep = item->mMediaAsset->DefaultRepresentation();
  std::string name;
  // Without a representation, a file name or a successful encoding the last segment stays empty
  // and the path ends in a slash. With file id 7, place 2, album 0 and "my cat.jpg" the path
  // starts "7/2/" and ends "/0/my%20cat.jpg".
  if (rep && !rep->Filename().empty()) {
    CSE_UAL_Desc8 in(rep->Filename().c_str());
    CSE_UAL_Desc8 out;
    if (SE_UAL::SE_URLEncodePathSegment(in, out)) name.assign(out.Data(), out.Length());
  }
  return std::to_string(item->mMediaAssetIndex) + "/" + std::to_string(item->mMediaAssetRelativeIndex) + "/" +
         item->mMediaAsset->Type() + "/" + std::to_string(albumIndex) + "/" + name;
}

// The caller holds m_lock. Albums are compared by object identity, not by name, so a group object
// that is not in the current m_groups gives -1.
int32_t MediaAssetsModel::AlbumIndexLocked(PL::AssetsGroup* group) {
  for (size_t i = 0; i < m_groups.size(); ++i)
    if (m_groups[i].Get() == group) return int32_t(i);
  return -1;
}

std::string MediaAssetsModel::createURLForMediaAssetMetaData(MediaAssetMetaData* item, PL::AssetsGroup* group) {
  if (!item || !item->mMediaAsset || !group) return {};
  int32_t index;
  {
    PL::MonitorGuard g(m_lock);
    index = AlbumIndexLocked(group);
  }
  // Built after the lock is released; an unknown album arrives as -1, for which MediaPath()
  // returns an empty text.
  return MediaPath(item, index);
}

std::optional<MediaAssetList> MediaAssetsModel::GetMediaAssetsForAssetGroup(PL::AssetsGroup* group, int32_t set) {
  // The set number indexes a two-element array below, so other values are turned away here.
  if (!group || (set != kPhotoSet && set != kVideoSet)) return std::nullopt;
  PL::MonitorGuard g(m_lock);
  const int32_t index = AlbumIndexLocked(group);
  const auto it = m_lists.find(index);
  if (index < 0 || it == m_lists.end()) return std::nullopt;
  // The vector is copied but its records are shared: a state set through the returned list shows
  // in the model's own list as well.
  return it->second[size_t(set)];
}

bool MediaAssetsModel::isAssetAlreadyCopied(MediaAssetMetaData* item) {
  if (!item || !item->mMediaAsset) return false;
  const PL::Ref<PL::AssetRepresentation> rep = item->mMediaAsset->DefaultRepresentation();
  PL::MonitorGuard g(m_lock);
  if (!m_copiedData) return false;
  for (const auto& record : m_copiedData->mAlreadyCopiedAssets) {
    // Name, date and size must all agree, so two files with the same name but different sizes
    // count as different items. The date is compared exactly, which works for rebuilt records
    // because they take mMediaAssetDate over unchanged.
    if (record && record->mMediaAssetFileName == rep->Filename() && record->mMediaAssetDate == item->mMediaAssetDate &&
        record->mMediaAssetSize == rep->Size())
      return true;
  }
  return false;
}

void MediaAssetsModel::AppendCopiedRecord(PL::Ref<UIAssetCopiedMetaData> record) {
  PL::MonitorGuard g(m_lock);
  // Nothing is looked up first, so appending the same item twice leaves two records.
  if (m_copiedData && record) m_copiedData->mAlreadyCopiedAssets.push_back(std::move(record));
}

bool MediaAssetsModel::ClearCopiedRecords() {
  PL::MonitorGuard g(m_lock);
  if (!m_copiedData || m_copiedData->mAlreadyCopiedAssets.empty()) return false;
  m_copiedData->mAlreadyCopiedAssets.clear();
  return true;
}

void MediaAssetsModel::updateMediaAssetsCopyToStateForAssetsGroup(PL::AssetsGroup* group,
                                                                  const std::atomic<bool>& cancelled) {
  // The posted closures copy this reference, which keeps the album alive until the main thread has
  // run them, even if the model has dropped it by then.
  PL::Ref<PL::AssetsGroup> held(group);
  for (int32_t set : {kPhotoSet, kVideoSet}) {
    const std::optional<MediaAssetList> list = GetMediaAssetsForAssetGroup(group, set);
    if (!list) continue;
    for (size_t place = 0; place < list->size(); ++place) {
      MediaAssetMetaData* item = (*list)[place].Get();
      if (!isAssetAlreadyCopied(item)) continue;
      item->mMediaAssetManualCopyState = 4;
      // Cancelling skips the news but not the marking. Leaving the loop early would leave copied
      // items unmarked, and the pruning that follows would then drop their records.
      if (cancelled.load() || mCurrentSelectedAlbumType() != set) continue;
      PostToMain([held, place = int32_t(place)](MediaAssetsModel& m) {
        if (auto* d = m.mMediaUpdateDelegate()) d->mediaAssetUpdatedAtIndex(place, held.Get());
      });
    }
  }
}

void MediaAssetsModel::refreshCopiedAssetsArchieveForGroup(PL::AssetsGroup* group) {
  const MediaAssetList photos = GetMediaAssetsForAssetGroup(group, kPhotoSet).value_or(MediaAssetList());
  const MediaAssetList videos = GetMediaAssetsForAssetGroup(group, kVideoSet).value_or(MediaAssetList());
  {
    PL::MonitorGuard g(m_lock);
    // Rebuilds only when there are more records than items in the album: with 10 items, 12 records
    // are pruned, while 10 or fewer stay as they are.
    if (!m_copiedData || photos.size() + videos.size() >= m_copiedData->mAlreadyCopiedAssets.size()) return;
    std::vector<PL::Ref<UIAssetCopiedMetaData>> rebuilt;
    for (const MediaAssetList* list : {&photos, &videos}) {
      for (const auto& item : *list) {
        // State 4 was set by the marking pass, so a record survives only if its item is still in
        // the album.
        if (item->mMediaAssetManualCopyState != 4 || !item->mMediaAsset) continue;
        const PL::Ref<PL::AssetRepresentation> rep = item->mMediaAsset->DefaultRepresentation();
        auto record = PL::Make<UIAssetCopiedMetaData>();
        record->mMediaAssetFileName = rep->Filename();
        record->mMediaAssetSize = rep->Size();
        record->mMediaAssetDate = item->mMediaAssetDate;
        rebuilt.push_back(record);
      }
    }
    m_copiedData->mAlreadyCopiedAssets = std::move(rebuilt);
  }
  // Called after the lock is released, and only when the list was replaced.
  if (auto* c = mAutoCopyToDelegate()) c->commitRefreshedArchieve();
}

void MediaAssetsModel::assetsLibraryDidChange(const PL::Notification& n) {
  // Changes that arrive while a check is still counting are ignored.
  if (!m_validationComplete.load()) return;
  if (m_watch == Watch::Library) {
    PL::Ref<PL::AssetsLibrary> library = mAssetLibrary();
    // Notifications from another library object, such as one replaced by a later fetch, are not
    // for this model.
    if (n.object.Get() != library.Get()) return;
  } else if (m_watch == Watch::Objects) {
    const PL::Value* inserted = n.userInfo.Find("inserted");
    const PL::Value* deleted = n.userInfo.Find("deleted");
    // A change that neither inserted nor deleted anything cannot alter the counts, so no recount
    // is made.
    if ((!inserted || inserted->AsInt64() <= 0) && (!deleted || deleted->AsInt64() <= 0)) return;
  } else {
    return;
  }
  m_albumCount.store(0);
  validateRefreshEventForModelUpdate();
}

void MediaAssetsModel::validateRefreshEventForModelUpdate() {
  m_validationComplete.store(false);
  PL::Ref<PL::AssetsLibrary> library = mAssetLibrary();
  Counts now;
  if (library) CountLibrary(*library, &now);
  m_albumCount.store(now.albums);
  bool unchanged;
  {
    PL::MonitorGuard g(m_lock);
    // The baseline is the last read, not the last check. After a read with 100 saved items, 103
    // causes no new read, nor does a later drop to 101; 99 does. For the other albums both 19 and
    // 21 differ from 20 and cause one.
    unchanged = now.savedItems >= m_counts.savedItems && now.streamItems >= m_counts.streamItems &&
                now.restItems == m_counts.restItems;
  }
  // Posted because the restart handles m_thread and m_cancelled, which no lock guards, while this
  // check may run on another thread.
  if (!unchanged) PostToMain([](MediaAssetsModel& m) { m.updateUIToRefreshLib(); });
  m_validationComplete.store(true);
}

void MediaAssetsModel::updateUIToRefreshLib() {
  // The delegate hears first, as the next call may block until the old read has stopped. The
  // filter, library object and observer stay those of the last fetch.
  if (auto* d = mMediaUpdateDelegate()) d->updateUIToStartRefreshingAssetsLibrary();
  cancelReadingThread();
  m_assetIndexer = 0;
  startReadingThread();
}

void MediaAssetsModel::handleMediaAssetUpdateComplete() {
  // exchange() returns the old value, so only the first completed read leaves here without telling
  // the delegate.
  if (m_initialFetch.exchange(false)) return;
  if (auto* d = mMediaUpdateDelegate()) d->updateUIToStopRefreshingAssetsLibrary();
}

std::vector<PL::Ref<PL::AssetsGroup>> MediaAssetsModel::mAssetGroups() {
  PL::MonitorGuard g(m_lock);
  // Returns a copy, so callers can walk through the albums while the reading thread appends more.
  return m_groups;
}

std::map<int32_t, std::array<MediaAssetList, 2>> MediaAssetsModel::mMediaAssetGroupsDic() {
  PL::MonitorGuard g(m_lock);
  // Copies the map and its lists, but the item records in them are shared with the model.
  return m_lists;
}

PL::Ref<PL::AssetsLibrary> MediaAssetsModel::mAssetLibrary() {
  PL::MonitorGuard g(m_lock);
  return m_library;
}

int32_t MediaAssetsModel::mCurrentCameraRollAssetCount() {
  PL::MonitorGuard g(m_lock);
  // Grows album by album during a read, so a caller that asks meanwhile gets a partial sum. The
  // same goes for the two counts below.
  return m_counts.savedItems;
}

int32_t MediaAssetsModel::mCurrentPhotoStreamAssetCount() {
  PL::MonitorGuard g(m_lock);
  return m_counts.streamItems;
}

int32_t MediaAssetsModel::mRestAlbumsAssetCount() {
  PL::MonitorGuard g(m_lock);
  // A sum over albums, so an item that belongs to two of them is counted twice.
  return m_counts.restItems;
}
