// The controller's handling of what the device reports about a running copy-to or play-to session: start
// and creation results, removals, the events of the device's long poll and errors. Each turns into item
// states, archive records, calls on the album grid (mCopyToProgressDelegate) or the viewer
// (mPlayToProgressDelegate) and error alerts. Main thread; item look-ups and changes hold the controller's
// lock, and the screens are called after it is given up.
#include "ViVavid/CopyToPlayToReports.h"

#include <cctype>
#include <optional>
#include <string>

#include "C2P2/C2P2KeyValueSet.h"
#include "C2P2/C2P2Notify.h"
#include "Common/UIText.h"
#include "ViVavid/CopyToPlayToController.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/Analytics.h"

using namespace SE_C2P2;

namespace {

// Engine session types.
constexpr int32_t kPlayTo = 1;
// These equal the EMediaSessionType values of the same meaning. The slide show's 4 has no constant
// here and matches none of the engine type cases below.
constexpr int32_t kAutoCopyTo = 2;
constexpr int32_t kCopyTo = 3;

// The number under key, however the device wrote it (number, flag or decimal text); none when absent.
std::optional<int64_t> NumberOf(ISE_KeyValueSet* set, uint32_t key) {
  if (!set) return std::nullopt;
  _KEY_VALUE_DATA_TYPE_E type = KEY_VALUE_NONE;
  if (SE::SE_Failed(set->GetKeyType(key, type))) return std::nullopt;
  if (type == KEY_VALUE_TEXT) {
    CSE_UAL_Desc8 text;
    // At most ten characters are accepted, so the largest value, 9999999999, fits easily in 64
    // bits. Empty text counts as no number.
    if (SE::SE_Failed(set->GetKeyValue(key, text)) || !text.Data() || text.Length() == 0 || text.Length() > 10)
      return std::nullopt;
    int64_t v = 0;
    for (uint32_t i = 0; i < text.Length(); ++i) {
      const char ch = text.Data()[i];
      // One character other than a digit rejects the whole text, so "-1" and "1.5" give none
      // rather than a partial number.
      if (ch < '0' || ch > '9') return std::nullopt;
      v = v * 10 + (ch - '0');
    }
    return v;
  }
  // For other types the reads are tried as unsigned, signed and byte in turn, and the first one
  // the set accepts decides.
  uint32_t u = 0;
  if (SE::SE_Succeeded(set->GetKeyValue(key, u))) return u;
  int32_t i = 0;
  if (SE::SE_Succeeded(set->GetKeyValue(key, i))) return i;
  uint8_t b = 0;
  if (SE::SE_Succeeded(set->GetKeyValue(key, b))) return b;
  return std::nullopt;
}

// Tells only whether the key is there; a value NumberOf could not read still counts.
bool Has(ISE_KeyValueSet* set, uint32_t key) {
  _KEY_VALUE_DATA_TYPE_E type = KEY_VALUE_NONE;
  return set && SE::SE_Succeeded(set->GetKeyType(key, type)) && type != KEY_VALUE_NONE;
}

// Both members are keys for UILocalizedString, not the texts shown. They point to string literals,
// so the pair can be returned and copied freely.
struct AlertKeys {
  const char* title;
  const char* message;
};

// The alert of an error class and id; none for a combination that shows nothing.
std::optional<AlertKeys> AlertFor(int32_t errorClass, int64_t id) {
  constexpr const char* kGeneric = "ViVavidC2P2GenericErrorTitle";
  constexpr const char* kSession = "ViVavidC2P2SessionErrorTitle";
  // The id must belong to the class: id 201 has an alert in class 2 and none in class 1.
  switch (errorClass) {
    case 0:
      if (id == 11) return AlertKeys{kGeneric, "ViVavidC2P2GenericErrorText"};
      if (id == 50) return AlertKeys{kGeneric, "ViVavidC2P2GenericLowMemoryErrorText"};
      if (id == 97) return AlertKeys{kGeneric, "ViVavidC2P2GenericUnknownPlayerErrorText"};
      if (id == 98) return AlertKeys{kGeneric, "ViVavidC2P2GenericUnexpectedErrorText"};
      return std::nullopt;
    case 1:
      if (id >= 100 && id <= 199) return AlertKeys{"ViVavidC2P2JSONDataErrorTitle", "ViVavidC2P2JSONDataErrorText"};
      return std::nullopt;
    case 2:
      if (id == 201) return AlertKeys{kSession, "ViVavidC2P2SessionNotFoundError"};
      if (id == 202) return AlertKeys{kSession, "ViVavidC2P2SessionCreationFailedError"};
      // 203 must be caught before the range test below, or it would show the general session
      // alert. When it comes with a play-to creation result, the viewer is told through
      // handlePlayToConflict instead.
      if (id == 203) return std::nullopt;
      if (id == 204) return AlertKeys{kSession, "ViVavidC2P2SessionTimedOut"};
      if (id == 205) return AlertKeys{"ViVavidC2P2ConflictTitle", "ViVavidC2P2SessionTakenOverError"};
      if (id == 206) return AlertKeys{kSession, "ViVavidC2P2SessionCBFUInProgressError"};
      // The range takes the ids not named above, so 207 gets the general text. It has to stay
      // after the single ids.
      if (id >= 200 && id <= 299) return AlertKeys{kSession, "ViVavidC2P2SessionErrorText"};
      return std::nullopt;
    case 3:
      if (id == 350) return AlertKeys{"ViVavidC2P2PlayerErrorTitle", "ViVavidC2P2PlayerErrorText"};
      return std::nullopt;
    case 4:
      if (id == 450) return AlertKeys{"ViVavidC2P2CopierErrorTitle", "ViVavidC2P2CopierErrorText"};
      return std::nullopt;
    case 5:
      if (id == 501) return AlertKeys{kSession, "ViVavidC2P2USBNotDetectedError"};
      if (id == 502) return AlertKeys{kSession, "ViVavidC2P2USBFormatNotSupportedError"};
      if (id == 503) return AlertKeys{kSession, "ViVavidC2P2USBNoSpaceError"};
      // As in class 2, this catches the remaining ids, such as 504, and must follow the three
      // named ones.
      if (id >= 500 && id <= 599) return AlertKeys{"ViVavidC2P2USBErrorTitle", "ViVavidC2P2USBErrorText"};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// An item without a media asset counts as a photo.
bool IsVideo(const MediaAssetMetaData& item) {
  return item.mMediaAsset && item.mMediaAsset->Type() == PL::kAssetTypeVideo;
}

}  // namespace

void CopyToPlayToReports::setMSettingsViewData(PL::Ref<NUISettingsViewData> d) { m_settingsData = std::move(d); }

void CopyToPlayToReports::LogEvent(const std::string& event) {
  // Without settings data, or with the flag off, the event is dropped.
  if (m_settingsData && m_settingsData->mIsPrivacyPolicyEnabled) PL::AnalyticsClient::LogEvent(event);
}

// ---- Creation and start results

void CopyToPlayToReports::handleSessionCreationEventForSessionType(int32_t engineType, int32_t status,
                                                                      bool playlistChanged, ISE_KeyValueSet* set) {
  const bool ok = SE::SE_Succeeded(status);
  switch (engineType) {
    case kCopyTo:
      // A manual copy fills in the last box id only while none is archived. It does not replace
      // another box's id, because the copied records belong to that box.
      if (ok && m_c.m_prevData->mLastConnectedBoxId.empty()) m_c.commitLastConnBoxId();
      if (CopyToProgressUpdateDelegate* grid = m_c.mCopyToProgressDelegate)
        grid->handleCopyToSessionCreationEvent(status, kCopyTo, playlistChanged);
      return;
    case kAutoCopyTo:
      // A failed start leaves auto copy-to on and waiting; it is not turned off.
      m_c.m_autoCopyState = ok ? EAutoCopyRunning : EAutoCopyWaiting;
      m_c.commitLastAutoCopyToState();
      LogEvent(ok ? "Auto CopyTo: Session Creation Success" : "Auto CopyTo: Session Creation Failed");
      if (ok) {
        // The copied records describe one box, so they are dropped when a different one connects.
        // The comparison has to come before commitLastConnBoxId, which makes the two ids equal and
        // would hide the change.
        if (!UISameIgnoringCase(m_c.m_prevData->mLastConnectedBoxId, m_c.m_lastConnectedBoxId))
          m_c.eraseArchievedAssetMetaData();
        m_c.commitLastConnBoxId();
      }
      // The grid is told last, when the state, the box id and the items are already settled.
      if (m_c.mCopyToProgressDelegate) m_c.mCopyToProgressDelegate->updateAutoCopyState(m_c.m_autoCopyState);
      return;
    case kPlayTo: {
      PlayToProgressUpdateDelegate* viewer = m_c.mPlayToProgressDelegate;
      if (!viewer) return;
      // Without an answer set the controller's own auto-advance flag is passed on. With one the
      // device's flag is used, and a missing flag reads as false.
      if (!set) {
        viewer->handlePlayToSessionCreationEvent(status, m_c.mIsAutoAdvanceRequired, playlistChanged);
        return;
      }
      const bool autoAdvance = NumberOf(set, C2P2_KEY_AUTO_ADVANCE).value_or(0) != 0;
      // An answer without an error id becomes -1 and takes the default case, which hands the
      // status to the viewer whether it is a success or a failure.
      switch (NumberOf(set, C2P2_KEY_ERROR_ID).value_or(-1)) {
        case 205:
          viewer->handlePlayToErrorEvent();
          m_c.mErrorAlert.showAlertWithTitle(UILocalizedString("ViVavidC2P2ConflictTitle"),
                             UILocalizedString("ViVavidC2P2SessionTakenOverError"));
          return;
        case 203:
          viewer->handlePlayToConflict();
          return;
        case 206:
          viewer->handlePlayToErrorEvent();
          m_c.mErrorAlert.showAlertWithTitle(UILocalizedString("ViVavidC2P2SessionErrorTitle"),
                             UILocalizedString("ViVavidC2P2SessionCBFUInProgressError"));
          return;
        default:
          viewer->handlePlayToSessionCreationEvent(status, autoAdvance, playlistChanged);
          return;
      }
    }
    default:
      return;
  }
}

// ---- Removal results

void CopyToPlayToReports::handleMediaAssetRemoveStatusEvent(int32_t fileId, int32_t status) {
  // A failed removal leaves the item as it was.
  if (status < 0) return;
  int32_t place = -1;
  {
    PL::MonitorGuard g(m_c.m_lock);
    if (!m_c.m_model || !m_c.m_selectedGroup) return;
    const std::optional<MediaAssetList> items =
        m_c.m_model->GetMediaAssetsForAssetGroup(m_c.m_selectedGroup.Get(), m_c.m_model->mCurrentSelectedAlbumType());
    if (!items) return;
    for (const auto& item : *items) {
      if (item && item->mMediaAssetIndex == fileId) {
        // The place comes from the item's own relative index, not from the loop position, so it is
        // checked against the list again below.
        place = item->mMediaAssetRelativeIndex;
        break;
      }
    }
    if (place < 0 || static_cast<size_t>(place) >= items->size() || !(*items)[place]) return;
    MediaAssetMetaData& item = *(*items)[place];
    // Only items that are selected (2) or being copied (3) move to 5. One whose copy has finished
    // is in state 4 and keeps it.
    if (item.mMediaAssetUIState != 2 && item.mMediaAssetUIState != 3) return;
    item.mIsAssetSelected = false;
    item.mMediaAssetUIState = 5;
    item.mCopyProgressVal = 0;
  }
  if (m_c.mCopyToProgressDelegate) m_c.mCopyToProgressDelegate->updateAssetAtIndex(place);
}

// ---- Events

void CopyToPlayToReports::handleEventWithEventType(int32_t eventType, int32_t engineType, ISE_KeyValueSet* set) {
  switch (eventType) {
    case C2P2_EVENT_SESSION_CLOSED:
      handleSessionStatusChangeForEventInfo(set, engineType);
      return;
    // Player and copier events share one handler, which uses the engine type to choose the key
    // holding the current file.
    case C2P2_EVENT_PLAYER_STATUS:
    case C2P2_EVENT_COPIER_STATUS:
      handlePlayerStatusChangeForEventInfo(set, engineType);
      return;
    case C2P2_EVENT_PLAYLIST_STATUS:
    case C2P2_EVENT_COPYLIST_STATUS:
      handlePlayListStatusChangeForEventInfo(set, engineType);
      return;
    default:
      return;
  }
}

void CopyToPlayToReports::handleSessionStatusChangeForEventInfo(ISE_KeyValueSet* set, int32_t) {
  // A close without a reason is ignored.
  if (!Has(set, C2P2_KEY_CLOSE_REASON)) return;
  // An older alert goes even when no viewer is shown, but the take-over alert appears only with a
  // viewer.
  m_c.mErrorAlert.Dismiss();
  if (!m_c.mPlayToProgressDelegate) return;
  m_c.mPlayToProgressDelegate->handlePlayToErrorEvent();
  m_c.mErrorAlert.showAlertWithTitle(UILocalizedString("ViVavidSessionTakenOverAlertTitle"),
                     UILocalizedString("ViVavidSessionTakenOverAlertText"));
}

void CopyToPlayToReports::handlePlayerStatusChangeForEventInfo(ISE_KeyValueSet* set, int32_t engineType) {
  std::optional<int64_t> fileId;
  // The device names the current file under a different key for playing and for copying. With
  // another engine type, or without the key, the report ends here.
  if (engineType == kPlayTo)
    fileId = NumberOf(set, C2P2_KEY_PLAYER_CURRENT_FILE);
  else if (engineType == kAutoCopyTo || engineType == kCopyTo)
    fileId = NumberOf(set, C2P2_KEY_COPIER_CURRENT_FILE);
  if (!fileId) return;
  int32_t place = -1, kind = 0;
  {
    PL::MonitorGuard g(m_c.m_lock);
    if (!m_c.m_model) return;
    // Inside this lambda, set is the number of the album's photo or video set and hides the
    // key-value set of the same name outside.
    auto find = [&](PL::AssetsGroup* group, int32_t set) {
      const std::optional<MediaAssetList> items =
          group ? m_c.m_model->GetMediaAssetsForAssetGroup(group, set) : std::nullopt;
      if (!items) return false;
      for (const auto& item : *items) {
        if (item && item->mMediaAssetIndex == *fileId) {
          place = item->mMediaAssetRelativeIndex;
          kind = IsVideo(*item) ? 1 : 0;
          return true;
        }
      }
      return false;
    };
    if (engineType == kAutoCopyTo) {
      // Auto copy-to works on both sets of its album, so videos are searched only when no photo
      // has the file id.
      if (!find(m_c.m_autoCopyGroup.Get(), MediaAssetsModel::kPhotoSet))
        find(m_c.m_autoCopyGroup.Get(), MediaAssetsModel::kVideoSet);
    } else {
      find(m_c.m_selectedGroup.Get(), m_c.m_model->mCurrentSelectedAlbumType());
    }
  }
  if (place < 0) return;
  // The lock has been given up since the search, so the called method looks the item up again and
  // checks the place. kind matters to it for auto copy-to only; otherwise it takes the model's
  // selected album type.
  changeMediaAssetMetaDataForAssetAtIndex(place, kind, set, engineType);
  m_c.handleAssetsPlaylistWindowUpload(static_cast<int32_t>(*fileId));
}

void CopyToPlayToReports::changeMediaAssetMetaDataForAssetAtIndex(int32_t index, int32_t assetType,
                                                                     ISE_KeyValueSet* set, int32_t engineType) {
  // The reference keeps the item alive after the lock is given up, for the calls on the screens
  // below.
  PL::Ref<MediaAssetMetaData> item;
  {
    PL::MonitorGuard g(m_c.m_lock);
    MediaAssetsModel* model = m_c.m_model.Get();
    if (!model || index < 0) return;
    PL::AssetsGroup* autoCopy = m_c.m_autoCopyGroup.Get();
    PL::AssetsGroup* shown = m_c.m_selectedGroup.Get();
    // The list must be the one the index was found in: the auto copy-to album with the given kind,
    // or the selected album with the model's current type.
    const std::optional<MediaAssetList> items =
        engineType == kAutoCopyTo
            ? (autoCopy ? model->GetMediaAssetsForAssetGroup(autoCopy, assetType) : std::nullopt)
            : (shown ? model->GetMediaAssetsForAssetGroup(shown, model->mCurrentSelectedAlbumType()) : std::nullopt);
    if (!items || static_cast<size_t>(index) >= items->size() || !(*items)[index]) return;
    item = (*items)[index];
    if (engineType == kPlayTo) {
      if (const std::optional<int64_t> state = NumberOf(set, C2P2_KEY_PLAYER_STATE)) {
        // Translates the device's player state to the item's own numbering: 0 stays 0, 1 becomes
        // 2, 2 becomes 3 and 3 becomes 1. A value outside 0 to 3 leaves the old state.
        static constexpr int32_t kPlayback[4] = {0, 2, 3, 1};
        if (*state >= 0 && *state <= 3) item->mMediaAssetPlayBackState = kPlayback[*state];
      }
      if (IsVideo(*item)) {
        const std::optional<int64_t> time = NumberOf(set, C2P2_KEY_PLAYER_TIME);
        // A time outside the video is ignored and the last progress stays: with a duration of 90,
        // a reported 95 changes nothing.
        if (time && *time >= 0 && static_cast<double>(*time) <= item->mVideoPlayBackDuration)
          item->mVideoPlayBackProgress = static_cast<float>(*time);
      }
      if (const std::optional<int64_t> seek = NumberOf(set, C2P2_KEY_PLAYER_SEEK_SUPPORTED))
        item->mIsSeekSupported = *seek != 0;
    } else if (engineType == kAutoCopyTo || engineType == kCopyTo) {
      // Copier states change the item only for a manual copy. An automatically copied item keeps
      // its UI state until it is complete.
      if (engineType == kCopyTo) {
        if (const std::optional<int64_t> state = NumberOf(set, C2P2_KEY_COPIER_STATE)) {
          if (*state >= 0 && *state <= 2)
            item->mMediaAssetUIState = 3;
          else if (*state == 3)
            item->mMediaAssetUIState = 5;
        }
      }
      const std::optional<int64_t> percent = NumberOf(set, C2P2_KEY_COPIER_PERCENTAGE);
      // 45 is stored as 0.45, and 100 gives exactly 1.0, which the completion tests below rely on
      // when they compare with ==. A missing or out-of-range percentage keeps the earlier
      // progress.
      if (percent && *percent >= 0 && *percent <= 100) item->mCopyProgressVal = static_cast<float>(*percent) / 100.0f;
    }
  }
  const int32_t place = item->mMediaAssetRelativeIndex;
  CopyToProgressUpdateDelegate* grid = m_c.mCopyToProgressDelegate;
  switch (engineType) {
    case kCopyTo:
      if (grid) grid->copyToProgressedToVal(item->mCopyProgressVal, place);
      // Completion overrides the copier state set above: a report with state 3 and 100 percent
      // sets 5 first and ends with 4. A repeated report runs this again, but
      // appendCopiedAssetMetaDataInArchiver skips an item already recorded.
      if (item->mCopyProgressVal == 1.0f) {
        item->mMediaAssetUIState = 4;
        item->mMediaAssetManualCopyState = 4;
        // The archive holds copies for the last archived box only, so a manual copy to a different
        // box marks the item but adds no record.
        if (m_c.m_selectedGroup && UISameIgnoringCase(m_c.m_prevData->mLastConnectedBoxId, m_c.m_lastConnectedBoxId))
          m_c.appendCopiedAssetMetaDataInArchiver(place, m_c.m_selectedGroup.Get(), m_c.m_albumAssetType);
      }
      return;
    case kPlayTo:
      if (m_c.mPlayToProgressDelegate) m_c.mPlayToProgressDelegate->playToStateUpdatedForAssetAtIndex(place);
      return;
    case kAutoCopyTo:
      // Partial progress of an automatic copy is stored in the item without telling the grid; the
      // rest runs at completion.
      if (item->mCopyProgressVal != 1.0f) return;
      item->mMediaAssetUIState = 4;
      item->mMediaAssetManualCopyState = 4;
      // The place is an index into one kind of item in the auto copy-to album. The grid must show
      // that album and that kind, or the call would hit an unrelated item.
      if (grid && m_c.m_autoCopyGroup && grid->shownAssetGroup() == m_c.m_autoCopyGroup.Get() &&
          (IsVideo(*item) ? 1 : 0) == m_c.m_albumAssetType)
        grid->updateAssetAtIndex(place);
      if (m_c.m_autoCopyGroup)
        m_c.appendCopiedAssetMetaDataInArchiver(place, m_c.m_autoCopyGroup.Get(), IsVideo(*item) ? 1 : 0);
      return;
    default:
      return;
  }
}

void CopyToPlayToReports::handlePlayListStatusChangeForEventInfo(ISE_KeyValueSet* set, int32_t engineType) {
  if (engineType == kPlayTo) {
    // The end flag must be exactly 1; an absent flag reads as 0 and the event is ignored.
    if (NumberOf(set, C2P2_KEY_END_OF_PLAYLIST).value_or(0) != 1) return;
    if (m_c.mPlayToProgressDelegate) m_c.mPlayToProgressDelegate->handleEndOfPlaylistEvent();
    return;
  }
  if (engineType != kAutoCopyTo && engineType != kCopyTo) return;
  if (NumberOf(set, C2P2_KEY_END_OF_COPYLIST).value_or(0) != 1) return;
  if (engineType == kAutoCopyTo) {
    // Reaching the end of the list does not switch auto copy-to off. It goes back to waiting, and
    // the archived state lets it start again later.
    m_c.m_autoCopyState = EAutoCopyWaiting;
    m_c.commitLastAutoCopyToState();
    if (m_c.mCopyToProgressDelegate) m_c.mCopyToProgressDelegate->updateAutoCopyState(m_c.m_autoCopyState);
  } else if (m_c.mCopyToProgressDelegate) {
    m_c.mCopyToProgressDelegate->handleCopyToOperationCompletedForSessionType(kCopyTo);
  }
}

// ---- Errors

void CopyToPlayToReports::handleErrorWithErrorType(int32_t errorType, int32_t engineType, ISE_KeyValueSet* set) {
  // Both are stored before the id is checked, so an error without an id still updates them.
  // handleErrorForCurrentSession takes no arguments and reads them from here.
  mCurrentErrorType = errorType;
  mCurrentSessionType = engineType;
  const std::optional<int64_t> id = NumberOf(set, C2P2_KEY_ERROR_ID);
  if (!id) return;
  const std::optional<AlertKeys> alert = AlertFor(errorType, *id);
  if (!alert) return;
  // Auto copy-to (and no session wanted) fails silently on session errors.
  const int32_t wanted = m_c.mCurrentMediaSessionType();
  // This returns before anything is changed. With auto copy-to wanted, class 2 with id 204 shows
  // nothing and keeps the state, while class 5 with id 503 for an auto copy-to session turns it
  // off and shows the alert.
  if (errorType == 2 && (wanted == EMediaSessionNone || wanted == EMediaSessionAutoCopyTo)) return;
  // The screens are told before the wanted session type is cleared and before the alert appears.
  handleErrorForCurrentSession();
  m_c.setMCurrentMediaSessionType(EMediaSessionNone);
  m_c.mErrorAlert.showAlertWithTitle(UILocalizedString(alert->title), UILocalizedString(alert->message));
}

void CopyToPlayToReports::handleErrorForCurrentSession() {
  // The engine type of the failed session decides who is told, not the session type wanted by the
  // controller, which may differ.
  switch (mCurrentSessionType) {
    case kCopyTo:
      if (m_c.mCopyToProgressDelegate) m_c.mCopyToProgressDelegate->handleManualCopyToErrorEvent();
      return;
    case kPlayTo:
      if (m_c.mPlayToProgressDelegate) m_c.mPlayToProgressDelegate->handlePlayToErrorEvent();
      return;
    case kAutoCopyTo:
      // Classes 0 and 4 leave auto copy-to waiting. Other classes archive it as off, and
      // handleAutoCopyStateForLastConnectedBox then no longer starts it by itself.
      m_c.m_autoCopyState = (mCurrentErrorType == 0 || mCurrentErrorType == 4) ? EAutoCopyWaiting : EAutoCopyOff;
      m_c.commitLastAutoCopyToState();
      if (m_c.mCopyToProgressDelegate) m_c.mCopyToProgressDelegate->updateAutoCopyState(m_c.m_autoCopyState);
      return;
    default:
      return;
  }
}
