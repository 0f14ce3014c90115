/*
 * Holds the state of copy-to and play-to work and passes each request on to one of two outside
 * objects: the interaction delegate, which opens and closes sessions, or the protocol object,
 * which receives view commands. A session starts by storing the device's address and port and then
 * asking the delegate to open it. Changes to be archived are written into the shared records
 * first, and the commit command follows. Item states live in objects reached through the model's
 * lists, so a change made through one look-up is expected to show in the next. The playlist and
 * its window are read under the lock, which is given up before the delegate is called.
 */
#include "ViVavid/CopyToPlayToController.h"

#include <cmath>

#include "Archive/NUIConfigServiceData.h"
#include "Archive/NUIDataArchiver.h"
#include "platform/RunLoop.h"
#include "platform/photos/AVAsset.h"
#include "platform/ui/Screen.h"

CopyToPlayToController::CopyToPlayToController(NUIViewSwitching* protocolObject, UIAutoCopyToData* autoCopyData,
                                               UIPrevAutoCopyToData* prevAutoCopyData)
    : m_protocol(protocolObject),
      m_autoCopyData(autoCopyData ? PL::Ref<UIAutoCopyToData>(autoCopyData) : PL::Make<UIAutoCopyToData>()),
      m_prevData(prevAutoCopyData ? PL::Ref<UIPrevAutoCopyToData>(prevAutoCopyData)
                                  : PL::Make<UIPrevAutoCopyToData>()) {
  // Auto copy-to stays off unless the last run left it on (0, or a positive state other than 2); a record
  // never decided (-1) or off is written as off at once.
  const int64_t last = m_prevData->mLastAutoCopyToState;
  // A stored 1 is kept as it is. For 2 or -1 the else branch writes m_autoCopyState's initial
  // value, EAutoCopyOff, since nothing has set it yet.
  if (last == EAutoCopyWaiting || (last > 0 && last != EAutoCopyOff))
    m_autoCopyState = static_cast<int32_t>(last);
  else
    commitLastAutoCopyToState();

  const PL::Rect bounds = PL::Screen::Main().Bounds();
  const double w = bounds.size.width, h = bounds.size.height;
  // The longer side becomes the width whatever way the device is held: 768 by 1024 gives width
  // 1024 and height 768. The row count is an integer division, so 1024 / 80 gives 12 and the
  // remainder is dropped.
  mCurrentDeviceWidth = static_cast<int32_t>(std::max(w, h));
  mCurrentDeviceHeight = static_cast<int32_t>(std::min(w, h));
  mThumbnailsPerRow = mCurrentDeviceWidth / 80;

  // The model works on the same two record objects this controller keeps. The delegate is set
  // last, once the records and state its callbacks read are in place.
  m_model = MediaAssetsModel::initWithLastCopiedData(m_autoCopyData.Get(), m_prevData.Get());
  m_model->setMAutoCopyToDelegate(this);
}

CopyToPlayToController::~CopyToPlayToController() {
  // Commands already posted by SendCommand check this flag when they run, so clearing it first
  // makes them do nothing. Each posted command holds its own reference to the flag and can still
  // read it after the controller is gone.
  m_alive->store(false);
  // The model may outlive this controller for a moment (a post to the main loop holds it): its reading
  // thread is stopped first, and it must not call back into a controller that is gone.
  m_model->cancelReading();
  m_model->setMAutoCopyToDelegate(nullptr);
  // An alert still on screen stops calling back when mErrorAlert goes.
  PL::MonitorGuard g(m_lock);
  // Playlist look-ups on other threads take the same lock, so the list is not emptied in the
  // middle of one.
  mSelectedAssetPlaylist.clear();
}

// Without an archiver the controller gets fresh records, both switches stay false, and mReports
// has no settings data and therefore logs nothing.
PL::Ref<CopyToPlayToController> CopyToPlayToController::initWithProtocolObject(NUIViewSwitching* protocolObject,
                                                                               NUIDataArchiver* archiver) {
  auto c = PL::Make<CopyToPlayToController>(protocolObject, archiver ? archiver->mAutoCopyData.Get() : nullptr,
                                            archiver ? archiver->mPrevAutoCopyToData.Get() : nullptr);
  if (archiver && archiver->mConfigData) {
    c->mIsCopyToEnabled = archiver->mConfigData->mIsCopyToEnabled;
    c->mIsVideoPlayToEnabled = archiver->mConfigData->mIsVideoPlayToEnabled;
  }
  if (archiver) c->mReports.setMSettingsViewData(archiver->mSettingsViewData);
  return c;
}

// ---- The model's delegate

void CopyToPlayToController::handleAutoCopyStateForLastConnectedBox() {
  // Set before the early return, so the model counts as complete even when auto copy-to is off.
  m_modelCreationComplete.store(true);
  if (m_prevData->mLastAutoCopyToState == EAutoCopyOff) return;
  // The session type is stored before the command goes out, because the command carries no
  // argument and its handler can learn the type only from this controller.
  m_sessionType.store(EMediaSessionAutoCopyTo);
  SendCommand(EViVavidUserActionCmd);
}

void CopyToPlayToController::commitRefreshedArchieve() { SendCommand(ECommitDataCmd); }

void CopyToPlayToController::SendCommand(int32_t command) {
  NUIViewSwitching* protocol = m_protocol;
  if (!protocol) return;
  if (SE_Platform::RunLoop::IsMainThread()) {
    protocol->handleCommand(command, nullptr);
    return;
  }
  // The posted block captures the flag and the protocol pointer but not this, so running it late
  // never touches the controller itself. On the main thread, by contrast, the command has been
  // handled by the time SendCommand returns.
  auto alive = m_alive;
  SE_Platform::RunLoop::Main().Perform([alive, protocol, command] {
    if (alive->load()) protocol->handleCommand(command, nullptr);
  });
}

// ---- Starting work

void CopyToPlayToController::StartWork(const std::optional<std::string>& address, int32_t port, int32_t sessionType) {
  // The device must be stored first: updateMediaSessionStateWith takes no address and reads these
  // two fields.
  m_boxAddress = address;
  m_boxPort = port;
  updateMediaSessionStateWith(EUserBoxActionOpen, sessionType);
}

void CopyToPlayToController::uploadAllMediaAssetsForBoxAddress(const std::optional<std::string>& address,
                                                               int32_t port) {
  // The first saved-photos group wins and null entries are skipped. The session is requested even
  // when no such group is found.
  for (const PL::Ref<PL::AssetsGroup>& g : m_model->mAssetGroups()) {
    if (g && g->Type() == PL::kAssetsGroupSavedPhotos) {
      m_autoCopyGroup = g;
      break;
    }
  }
  StartWork(address, port, EMediaSessionAutoCopyTo);
}

// Photos and videos share one session type for copying, and the request carries nothing that tells
// them apart. Showing them on the device does use two types, slide show and play-to.
void CopyToPlayToController::uploadSelectedPhotosForBoxAddress(const std::optional<std::string>& a, int32_t port) {
  StartWork(a, port, EMediaSessionCopyTo);
}

void CopyToPlayToController::uploadSelectedVideosForBoxAddress(const std::optional<std::string>& a, int32_t port) {
  StartWork(a, port, EMediaSessionCopyTo);
}

void CopyToPlayToController::sendSelectedPhotosForSlideShowForBoxAddress(const std::optional<std::string>& a,
                                                                         int32_t port) {
  StartWork(a, port, EMediaSessionSlideShow);
}

void CopyToPlayToController::sendSelectedVideosForPlaybackForBoxAddress(const std::optional<std::string>& a,
                                                                        int32_t port) {
  StartWork(a, port, EMediaSessionPlayTo);
}

// ---- Forwarding

void CopyToPlayToController::updateMediaSessionStateWith(int32_t action, int32_t sessionType) {
  // The delegate is read once into a local, so the null check and the call use the same pointer
  // even if another thread changes the field in between. A close request goes out with the device
  // stored last.
  if (UserBoxInteractionDelegate* d = mUserBoxInteractionDelegate())
    d->triggerUserActionOfType(action, m_boxAddress, m_boxPort, sessionType);
}

void CopyToPlayToController::removeSelectedMediaAssetFromPlaylist(int32_t fileId, int32_t sessionType) {
  if (UserBoxInteractionDelegate* d = mUserBoxInteractionDelegate())
    d->removeMediaAssetFromPlayList(fileId, sessionType);
}

void CopyToPlayToController::rotateMediaAssetAtIndex(int32_t fileId, int32_t orientation) {
  if (UserBoxInteractionDelegate* d = mUserBoxInteractionDelegate())
    d->rotateMediaAssetWithAssetId(fileId, orientation);
}

// handleAssetsPlaylistWindowUpload passes -1 instead of a file id and leaves the direction to
// extend in mMediaAssetUploadPos.
void CopyToPlayToController::handleAssetsPlaylistWindowExpansion(int32_t fileId) {
  if (UserBoxInteractionDelegate* d = mUserBoxInteractionDelegate())
    d->handleMediaAssetsPlaylistWindowExpansion(fileId);
}

void CopyToPlayToController::fetchCurrentPlayerState() {
  if (UserBoxInteractionDelegate* d = mUserBoxInteractionDelegate()) d->getCurrentPlayerState();
}

void CopyToPlayToController::updateAssetStateAtIndex(int32_t index) {
  UserBoxInteractionDelegate* d = mUserBoxInteractionDelegate();
  const std::optional<MediaAssetList> items = ShownAssets();
  if (!d || !items || index < 0 || static_cast<size_t>(index) >= items->size() || !(*items)[index]) return;
  MediaAssetMetaData& item = *(*items)[index];
  // The time goes out in whole seconds: a video at 12.7 is reported as 12.
  d->updateMediaAssetWithAssetId(item.mMediaAssetIndex, item.mMediaAssetPlayBackState,
                                 quantizedPlaybackTime(item.mVideoPlayBackProgress, &item),
                                 m_albumAssetType == 1 ? EMediaSessionPlayTo : EMediaSessionSlideShow);
}

// ---- Archive

void CopyToPlayToController::commitLastConnBoxId() {
  // The record is changed before the commit, because on the main thread the command is handled at
  // once. From here on the two box ids match, which is what lets finished manual copies be
  // recorded.
  m_prevData->mLastConnectedBoxId = m_lastConnectedBoxId;
  commitRefreshedArchieve();
}

void CopyToPlayToController::commitLastAutoCopyToState() {
  // Callers set m_autoCopyState first; this only carries it into the record.
  m_prevData->mLastAutoCopyToState = m_autoCopyState;
  commitRefreshedArchieve();
}

void CopyToPlayToController::appendCopiedAssetMetaDataInArchiver(int32_t index, PL::AssetsGroup* group, int32_t set) {
  if (!m_model || !group) return;
  const std::optional<MediaAssetList> items = m_model->GetMediaAssetsForAssetGroup(group, set);
  if (!items || index < 0 || static_cast<size_t>(index) >= items->size()) return;
  MediaAssetMetaData* item = (*items)[index].Get();
  // An item already recorded is skipped, so a second report of the same finished copy adds no
  // duplicate and sends no commit.
  if (!item || !item->mMediaAsset || m_model->isAssetAlreadyCopied(item) || !m_autoCopyData) return;
  const PL::Ref<PL::AssetRepresentation> rep = item->mMediaAsset->DefaultRepresentation();
  // A copied item is recorded by file name, size and date, not by its index.
  auto record = PL::Make<UIAssetCopiedMetaData>();
  record->mMediaAssetFileName = rep->Filename();
  record->mMediaAssetSize = rep->Size();
  record->mMediaAssetDate = item->mMediaAssetDate;
  m_model->AppendCopiedRecord(record);
  commitRefreshedArchieve();
}

void CopyToPlayToController::eraseArchievedAssetMetaData() {
  // The archive is written only when the model reports that it cleared something; the item states
  // below are reset either way.
  if (m_model && m_model->ClearCopiedRecords()) commitRefreshedArchieve();
  if (!m_model || !m_autoCopyGroup) return;
  // Auto copy-to covers photos and videos alike, so both sets of its album are reset. Zero undoes
  // the 4 that a finished copy puts in these two fields.
  for (int32_t set : {MediaAssetsModel::kPhotoSet, MediaAssetsModel::kVideoSet}) {
    const std::optional<MediaAssetList> items = m_model->GetMediaAssetsForAssetGroup(m_autoCopyGroup.Get(), set);
    if (!items) continue;
    for (const auto& item : *items) {
      if (!item) continue;
      item->mMediaAssetUIState = 0;
      item->mMediaAssetManualCopyState = 0;
    }
  }
  CopyToProgressUpdateDelegate* grid = mCopyToProgressDelegate;
  // The grid is told by index, and the indexes mean something to it only if it shows this very
  // album.
  if (grid && grid->shownAssetGroup() == m_autoCopyGroup.Get()) {
    if (const std::optional<MediaAssetList> shown = ShownAssets()) TellGridItemsChanged(*shown);
  }
}

// ---- Selection

std::optional<MediaAssetList> CopyToPlayToController::ShownAssets() {
  if (!m_model || !m_selectedGroup) return std::nullopt;
  return m_model->GetMediaAssetsForAssetGroup(m_selectedGroup.Get(), m_albumAssetType);
}

void CopyToPlayToController::TellGridItemsChanged(const MediaAssetList& items) {
  if (!mCopyToProgressDelegate) return;
  // Null entries are counted too, so that the index stays equal to the place in the list.
  for (size_t i = 0; i < items.size(); ++i) mCopyToProgressDelegate->updateAssetAtIndex(static_cast<int32_t>(i));
}

void CopyToPlayToController::updateAllAssetsSelectionState(bool selected) {
  const std::optional<MediaAssetList> items = ShownAssets();
  if (!items) return;
  for (const auto& item : *items) {
    if (!item) continue;
    // State 2 marks a selected item, one of the two states a later removal report accepts.
    // Progress is reset on selecting only, and unlike the two methods below this one does not tell
    // the grid.
    item->mIsAssetSelected = selected;
    item->mMediaAssetUIState = selected ? 2 : 0;
    if (selected) item->mCopyProgressVal = 0;
  }
}

void CopyToPlayToController::updateAssetsUIStateToNotSelected() {
  const std::optional<MediaAssetList> items = ShownAssets();
  if (!items) return;
  for (const auto& item : *items) {
    if (!item) continue;
    item->mIsAssetSelected = false;
    item->mMediaAssetUIState = 1;
    item->mCopyProgressVal = 0;
  }
  TellGridItemsChanged(*items);
}

void CopyToPlayToController::updateAssetsStateToDefaultWithCopyToCancelled(bool cancelled) {
  // No progress timer or copy thread is ever started, so a cancelled copy only forgets its item.
  if (cancelled) mUploadingAssetIndex = -1;
  const std::optional<MediaAssetList> items = ShownAssets();
  if (!items) return;
  for (const auto& item : *items) {
    if (!item) continue;
    // The selection flag is left alone here; state and progress go back to zero whether or not a
    // copy was cancelled.
    item->mMediaAssetUIState = 0;
    item->mCopyProgressVal = 0;
  }
  TellGridItemsChanged(*items);
}

bool CopyToPlayToController::isCopyToSupportedForCurrentAlbum() {
  return m_selectedGroup && m_selectedGroup->Type() == PL::kAssetsGroupSavedPhotos;
}

// ---- Computations

double CopyToPlayToController::estAverageBitRate(MediaAssetMetaData* item) {
  if (!item || !item->mMediaAsset) return 0;
  // A zero (unknown) duration gives 0 rather than a division by zero.
  if (!(item->mVideoPlayBackDuration > 0)) return 0;
  // The size is taken in millions of bytes: 30,000,000 bytes over 60 seconds give 30 * 8 / 60 = 4.
  // The test above is written as "not greater than zero", so a negative or NaN duration gives 0 as
  // well.
  const double megabytes = static_cast<double>(item->mMediaAsset->DefaultRepresentation()->Size()) / 1000000.0;
  return megabytes * 8.0 / static_cast<float>(item->mVideoPlayBackDuration);
}

float CopyToPlayToController::quantizedPlaybackTime(float seconds, MediaAssetMetaData*) { return std::trunc(seconds); }

int32_t CopyToPlayToController::orientationForTrack(const PL::URLAsset* asset) {
  if (!asset) return 0;
  const std::vector<PL::Ref<PL::AssetTrack>> tracks = asset->TracksWithMediaType(PL::URLAsset::kMediaTypeVideo);
  if (tracks.empty() || !tracks.front()) return 0;
  const PL::Size size = tracks.front()->NaturalSize();
  const PL::AffineTransform t = tracks.front()->PreferredTransform();
  // For a track of 1920 by 1080, a translation of (1920, 1080) gives 1, (1080, 0) gives 3, (0,
  // 1920) gives 2 and (0, 0) gives 0. This test has to come first, since the next one would also
  // catch a half turn and answer 3.
  if (t.tx == size.width && t.ty == size.height) return 1;
  if (t.tx != 0) return 3;
  if (t.ty == 0) return 0;
  return t.ty == size.width ? 2 : 3;
}

void CopyToPlayToController::handleAssetsPlaylistWindowUpload(int32_t fileId) {
  {
    PL::MonitorGuard g(m_lock);
    const int32_t n = static_cast<int32_t>(mSelectedAssetPlaylist.size());
    const int32_t s = mAssetsWindowStartIndex, e = mAssetsWindowEndIndex;
    int32_t place = -1;
    // The loop is bounded by the playlist as well as by the window, so an end index beyond the
    // list is harmless.
    for (int32_t i = std::max(s, 0); i <= e && i < n; ++i) {
      if (mSelectedAssetPlaylist[i] && mSelectedAssetPlaylist[i]->mMediaAssetIndex == fileId) {
        place = i;
        break;
      }
    }
    if (place < 0) return;
    // With a window of 40 to 100 in a list of 200, place 50 extends backward, place 85 forward,
    // and place 70 does nothing. In a short window a place can be near both ends; backward is
    // tested first and wins.
    if (s >= 1 && place >= s && place <= s + 20)
      mMediaAssetUploadPos = 0;
    else if (e < n - 1 && place >= e - 20 && place <= e)
      mMediaAssetUploadPos = 1;
    else
      return;
  }
  // The window is sent without the controller's lock held (the view manager takes its own first).
  handleAssetsPlaylistWindowExpansion(-1);
}

void CopyToPlayToController::handleCurrentSessionForMediaRefreshEvent() {
  int32_t closeType = 0;
  switch (m_sessionType.load()) {
    case EMediaSessionPlayTo:
    case EMediaSessionSlideShow:
      // A slide show is closed under the play-to type.
      closeType = EMediaSessionPlayTo;
      break;
    case EMediaSessionAutoCopyTo:
      // Waiting rather than off is archived, so handleAutoCopyStateForLastConnectedBox can start
      // auto copy-to again when the model next reports.
      m_autoCopyState = EAutoCopyWaiting;
      commitLastAutoCopyToState();
      closeType = EMediaSessionAutoCopyTo;
      break;
    case EMediaSessionCopyTo:
      closeType = EMediaSessionCopyTo;
      break;
    default:
      return;
  }
  // The wanted type is cleared before the close request, so session errors that arrive while
  // closing find no session wanted and stay silent. closeType keeps the type for the request.
  m_sessionType.store(EMediaSessionNone);
  updateMediaSessionStateWith(EUserBoxActionCloseAndClear, closeType);
}
