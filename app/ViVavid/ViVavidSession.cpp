// The Vi Vavid controller's session control: it gets the copy-to/play-to client from the player, registers
// the phone's media with the local HTTP server, opens, drives and closes the one media session with a
// media-capable device, uploads the playlist of chosen items in windows of at most 100, and turns the
// client's reports (queued by CUISDKC2P2EventHandler) into calls on the copy-to/play-to controller. The
// closing chain and the locks are described in NUIViVavidController.h.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "C2P2/C2P2KeyValueSet.h"
#include "C2P2/C2P2Results.h"
#include "Common/UINetwork.h"
#include "Common/UIText.h"
#include "ViVavid/C2P2FileReader.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/NUIViVavidController.h"
#include "ViewManager/SDKC2P2EventHandler.h"
#include "ViewManager/ViewCommands.h"
#include "platform/photos/AVAsset.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceInfo.h"

using namespace SE_C2P2;

namespace {

constexpr SE::SE_Result kFail = SE_C2P2_FAIL;
constexpr const char* kMediaObjectName = "vivavid";
constexpr int32_t kDefaultDevicePort = 5200;
// Window indexes are inclusive, so a start of 0 and an end of 99 make 100 items. An extension uses
// the same span and adds at most 99.
constexpr int32_t kWindowSpan = 99;  // a window is at most 100 places
constexpr int32_t kWindowEdge = 20;  // a place this close to an edge of the window extends it

// The controller is held as a plain object. The cast gives null for an empty reference or another
// type, so callers test the result before use.
CopyToPlayToController* Controller(const PL::Ref<PL::Object>& o) {
  return dynamic_cast<CopyToPlayToController*>(o.Get());
}

SE_Ref<ISE_C2P2KeyValueSet> NewSet() {
  return SE_Ref<ISE_C2P2KeyValueSet>::Adopt(ISE_C2P2KeyValueSet::SE_GetInstance());
}

SE_Ref<ISE_KeyValueSet> NewList() {
  ISE_KeyValueSet* list = nullptr;
  ISE_KeyValueSet::GetInstance(&list, 0);
  return SE_Ref<ISE_KeyValueSet>::Adopt(list);
}

CSE_UAL_Desc8 Text(const std::string& s) { return CSE_UAL_Desc8(s.c_str()); }

// The decimal texts of the list under key in a reply; empty without one.
std::vector<std::string> TextsOf(ISE_KeyValueSet* reply, uint32_t key) {
  std::vector<std::string> out;
  ISE_KeyValueSet* raw = nullptr;
  if (!reply || SE::SE_Failed(reply->GetKeyValue(key, raw)) || !raw) return out;
  SE_Ref<ISE_KeyValueSet> list = SE_Ref<ISE_KeyValueSet>::Adopt(raw);
  for (uint32_t i = 0; i < list->Size(); ++i) {
    SE_Ref<ISE_KeyValueSet> element = SE_Ref<ISE_KeyValueSet>::Adopt(list->Get(i));
    CSE_UAL_Desc8 text;
    // An element that is null or yields no text is passed over, so the result can be shorter than
    // the list in the reply.
    if (element && SE::SE_Succeeded(element->GetText(text)) && text.Data())
      out.emplace_back(text.Data(), text.Length());
  }
  return out;
}

// The format must hold exactly one %d, which receives sid; text beyond 95 characters is cut off.
std::string WithSid(const char* format, uint32_t sid) {
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<int>(sid));
  return text;
}

}  // namespace

// ---- Client and reader

bool NUIViVavidController::initC2P2Client() {
  // Without the SDK object this returns before anything of the old client is touched. A failure
  // further down leaves no client, and createSession and getServerCaps then refuse.
  if (!mNavigator.handles().mSDK_RuvuvIvizud) return false;
  // The media object of the old client stays with the local server until it is unregistered, and would
  // keep the new client's reader from registering the same name.
  unRegisterFileHandler();
  mC2P2Client.Reset();
  SE_Ref<SE_C2P2::ISE_C2P2Client> client;
  const SE::SE_Result r = mNavigator.handles().mSDK_RuvuvIvizud->SE_GetC2P2Client(client.Out());
  if (SE::SE_Failed(r) || !client) return false;
  mC2P2Client = std::move(client);
  // The flags, the pending session type and the chosen items all describe work done through the
  // old client, so they start over with the new one.
  mIsChangeInPlaylist = false;
  mIsFirstStartEvent = false;
  mNewMediaSessionType = 0;
  mSelectedAssetsList = PL::Value(PL::Value::DictType{});
  CUISDKC2P2EventHandler::Retire(std::move(mC2P2EventHandler));
  mC2P2EventHandler = PL::Make<CUISDKC2P2EventHandler>(this, &mNavigator.lifetimeOwner());
  return registerFileHandler();
}

bool NUIViVavidController::registerFileHandler() {
  if (!mC2P2Client) return false;
  CopyToPlayToController* c = Controller(mC2P2Controller);
  // The reader is built anew around the present controller. The controller learns of this object
  // only after the registration succeeds, so it cannot ask for sessions whose media the local
  // server would not serve.
  mC2P2FileReader.Reset();
  mC2P2FileReader = CUIC2P2FileReader::Make(c);
  const SE::SE_Result r =
      mC2P2Client->SE_RegMediaObject(mC2P2MediaServerPort, CSE_UAL_Desc8(kMediaObjectName), mC2P2FileReader.Get());
  if (SE::SE_Failed(r)) return false;
  if (c) c->setMUserBoxInteractionDelegate(this);
  return true;
}

// False means only that there is no client; the engine's own result is not passed on.
bool NUIViVavidController::unRegisterFileHandler() {
  if (!mC2P2Client) return false;
  mC2P2Client->SE_UnRegMediaObject(CSE_UAL_Desc8(kMediaObjectName));
  return true;
}

// ---- The view manager's start and teardown

void NUIViVavidController::clearReportQueuesLocked() {
  // The caller must hold the event monitor, as tearDownSessions does, because the drains take
  // records from these same queues under it.
  mC2P2RequestCompleteQueue.clear();
  mC2P2EventQueue.clear();
  mC2P2ErrorQueue.clear();
}

// Drops references without unregistering the media object. unRegisterFileHandler needs the client,
// so it has to be called before this.
void NUIViVavidController::releaseEngineObjects() {
  mC2P2Client.Reset();
  mMediaSession.Reset();
  mC2P2FileReader.Reset();
}

void NUIViVavidController::detachFromNavigator() {
  CUISDKC2P2EventHandler::Retire(std::move(mC2P2EventHandler));
  if (CopyToPlayToController* c = Controller(mC2P2Controller); c && c->mMediaAssetsModel())
    c->mMediaAssetsModel()->setMMediaUpdateDelegate(nullptr);
}

void NUIViVavidController::releaseFileReader() { mC2P2FileReader.Reset(); }

void NUIViVavidController::tearDownSessions() {
  // Unregistering comes first because it needs the client released below. The handler is retired
  // before the queues are emptied, as it is what fills them.
  unRegisterFileHandler();
  CUISDKC2P2EventHandler::Retire(std::move(mC2P2EventHandler));
  {
    // The monitor covers the queues alone. Client and session are released after it is given back,
    // since engine threads take it to queue their reports.
    PL::MonitorGuard g(mNavigator.eventMonitor());
    clearReportQueuesLocked();
  }
  mC2P2Controller.Reset();
  mSelectedAssetsList = PL::Value();
  mC2P2Client.Reset();
  mMediaSession.Reset();
}

// ---- Session

uint32_t NUIViVavidController::currentEngineSessionType() const {
  // Zero stands for no session; addPlaylistToTavrabox refuses to work with it.
  return mMediaSession ? mMediaSession->SE_GetMediaSessionType() : 0;
}

// Opens a session in two steps: the client creates the object, then openSessionWithTakeOver posts
// the creation request. The playlist is not sent here but when handleRequestComplete sees that
// request succeed. The address is host and port in one text.
SE::SE_Result NUIViVavidController::createSession(const std::string& address, uint32_t sessionType) {
  if (address.empty()) return kFail;
  SE_Ref<ISE_C2P2KeyValueSet> details = NewSet();
  if (!details) return kFail;
  details->AppendKeyValue(C2P2_KEY_HOST_NAME, Text(address));
  const SE::SE_Result typed = details->AppendKeyValue(C2P2_KEY_SESSION_TYPE, sessionType);
  CopyToPlayToController* c = Controller(mC2P2Controller);
  if (!c) return kFail;
  // With the controller's type at none no session is opened and the result of filling in the
  // details is returned, so success here does not mean that a session exists. The caller's side
  // has to set the type beforehand.
  if (c->mCurrentMediaSessionType() == EMediaSessionNone) return typed;
  // The new session replaces the current one; the drains drop what the old one still reports.
  mMediaSession.Reset();
  if (!mC2P2Client || !mC2P2EventHandler) return kFail;
  SE_C2P2::ISE_C2P2MediaSession* session = nullptr;
  const SE::SE_Result r = mC2P2Client->SE_CreateSession(details.Get(), mC2P2EventHandler.Get(), &session);
  if (!session) return r;
  mMediaSession = SE_Ref<SE_C2P2::ISE_C2P2MediaSession>::Adopt(session);
  // Cleared together with the new session, so that reportSession counts its reports as current;
  // left set, all but a close's completion would be dropped.
  mIsMediaSessionClosed = false;
  return openSessionWithTakeOver(false);
}

// Posts the creation request on the session already held. createSession calls it without
// take-over; the take-over action repeats it on the same object with the flag at 1.
SE::SE_Result NUIViVavidController::openSessionWithTakeOver(bool takeOver) {
  if (!mMediaSession) return kFail;
  SE_Ref<ISE_C2P2KeyValueSet> body = NewSet();
  if (!body) return kFail;
  body->AppendKeyValue(C2P2_KEY_DEVICE_ID, Text(PL::DeviceInfo::UniqueIdentifier()));
  body->AppendKeyValue(C2P2_KEY_DEVICE_NAME, Text(PL::DeviceInfo::Name()));
  body->AppendKeyValue(C2P2_KEY_TAKEOVER, takeOver ? 1u : 0u);
  return mMediaSession->SE_PostRequest(C2P2_REQ_CREATE_SESSION, body.Get());
}

// Needs no media session: the client sends the query itself and the answer goes to the event
// handler.
SE::SE_Result NUIViVavidController::getServerCaps(const std::string& address, uint32_t sessionType) {
  SE_Ref<ISE_C2P2KeyValueSet> details = NewSet();
  if (!details || !mC2P2Client) return kFail;
  details->AppendKeyValue(C2P2_KEY_HOST_NAME, Text(address));
  details->AppendKeyValue(C2P2_KEY_SESSION_TYPE, sessionType);
  if (!mC2P2EventHandler) return kFail;
  return mC2P2Client->SE_GetServerCaps(details.Get(), mC2P2EventHandler.Get());
}

// ---- Requests on the current session

SE::SE_Result NUIViVavidController::start(int32_t fileId, int32_t playbackTime, bool autoMode) {
  if (!mMediaSession) return kFail;
  SE_Ref<ISE_C2P2KeyValueSet> body = NewSet();
  if (!body) return kFail;
  body->AppendKeyValue(C2P2_KEY_FILE_ID, static_cast<uint32_t>(fileId));
  SE::SE_Result r = body->AppendKeyValue(C2P2_KEY_AUTO_ADVANCE, autoMode ? 1u : 0u);
  // Only play-to carries a position. A negative one is raised to 0, because the unsigned cast
  // would turn -1 into 4294967295.
  if (currentEngineSessionType() == C2P2_SESSION_PLAY_TO)
    r = body->AppendKeyValue(C2P2_KEY_PLAYBACK_TIME, static_cast<uint32_t>(std::max(playbackTime, 0)));
  if (SE::SE_Failed(r)) return r;
  return mMediaSession->SE_PostRequest(C2P2_REQ_START, body.Get());
}

// A rotation travels as a start request with an orientation in place of the auto-advance flag and
// position. Its completion therefore passes through the start branch of handleRequestComplete. The
// orientation must already be an EXIF value, as rotateMediaAssetWithAssetId supplies it.
SE::SE_Result NUIViVavidController::rotate(int32_t fileId, int32_t exifOrientation) {
  if (!mMediaSession) return kFail;
  SE_Ref<ISE_C2P2KeyValueSet> body = NewSet();
  if (!body) return kFail;
  body->AppendKeyValue(C2P2_KEY_FILE_ID, static_cast<uint32_t>(fileId));
  const SE::SE_Result r = body->AppendKeyValue(C2P2_KEY_ORIENTATION, static_cast<uint32_t>(exifOrientation));
  if (SE::SE_Failed(r)) return r;
  return mMediaSession->SE_PostRequest(C2P2_REQ_START, body.Get());
}

SE::SE_Result NUIViVavidController::remove(const std::vector<std::string>& fileIds) {
  if (!mMediaSession || fileIds.empty()) return kFail;
  SE_Ref<ISE_C2P2KeyValueSet> body = NewSet();
  SE_Ref<ISE_KeyValueSet> list = NewList();
  if (!body || !list) return kFail;
  // Each id becomes a list element of its own. If one cannot be made nothing is posted, so a
  // removal is never sent in part.
  for (const std::string& id : fileIds) {
    SE_Ref<ISE_KeyValueSet> item = NewList();
    if (!item) return kFail;
    item->SetText(Text(id));
    list->Append(item.Get());
  }
  const SE::SE_Result r = body->AppendKeyValue(C2P2_KEY_FILE_IDS, list.Get());
  if (SE::SE_Failed(r)) return r;
  return mMediaSession->SE_PostRequest(C2P2_REQ_REMOVE, body.Get());
}

// This and the requests below carry no body. Their result tells only whether the request was
// posted; the outcome comes to handleRequestComplete, where a successful stop leads to a clear and
// a successful clear to the close.
SE::SE_Result NUIViVavidController::stop() {
  return mMediaSession ? mMediaSession->SE_PostRequest(C2P2_REQ_STOP, nullptr) : kFail;
}
SE::SE_Result NUIViVavidController::pause() {
  return mMediaSession ? mMediaSession->SE_PostRequest(C2P2_REQ_PAUSE, nullptr) : kFail;
}
SE::SE_Result NUIViVavidController::resume() {
  return mMediaSession ? mMediaSession->SE_PostRequest(C2P2_REQ_RESUME, nullptr) : kFail;
}
SE::SE_Result NUIViVavidController::clearPlaylist() {
  return mMediaSession ? mMediaSession->SE_PostRequest(C2P2_REQ_CLEAR, nullptr) : kFail;
}
SE::SE_Result NUIViVavidController::getState() {
  return mMediaSession ? mMediaSession->SE_PostRequest(C2P2_REQ_GET_STATE, nullptr) : kFail;
}

SE::SE_Result NUIViVavidController::closeSession() {
  const SE::SE_Result r = mMediaSession ? mMediaSession->SE_CloseSession() : kFail;
  // Set even when the close fails or there is no session. The session object itself is kept, so
  // that the close's completion can still be matched to it and handled.
  mIsMediaSessionClosed = true;
  // The local server serves only the items of an open session's playlist.
  if (CopyToPlayToController* c = Controller(mC2P2Controller)) {
    // Both containers are emptied under one hold of the controller's lock, so no other holder
    // finds one emptied and the other still filled.
    PL::MonitorGuard cg(c->Lock());
    c->mSelectedAssetPlaylist.clear();
    c->mAssetBufferDic.clear();
  }
  // Undoes what a successful start set, letting the screen sleep again.
  PL::Application::Shared().SetIdleTimerDisabled(false);
  return r;
}

// Turns a platform image orientation into the EXIF value the requests carry: 3 becomes 6, and
// anything outside 0 to 7 becomes 1, which is upright.
int32_t NUIViVavidController::getOrientationFrom(int32_t orientation) {
  static constexpr int32_t kExif[8] = {1, 3, 8, 6, 2, 4, 5, 7};
  return orientation >= 0 && orientation < 8 ? kExif[orientation] : 1;
}

// ---- Playlist

SE::SE_Result NUIViVavidController::addPlaylistToTavrabox() {
  // Rebuilds the playlist from the album items and chooses the first window under the controller's
  // lock, then has uploadAssetsInBoxPlaylist send it. The session type decides which items count
  // as candidates and which of them are taken.
  CopyToPlayToController* c = Controller(mC2P2Controller);
  const uint32_t type = currentEngineSessionType();
  if (!mMediaSession || !c || type == 0) return kFail;
  {
    PL::MonitorGuard cg(c->Lock());
    c->mSelectedAssetPlaylist.clear();
    MediaAssetList candidates;
    if (MediaAssetsModel* model = c->mMediaAssetsModel()) {
      // Auto copy-to draws on photos and then videos of its own group; the other types use the one
      // group and media type the user has selected.
      if (type == C2P2_SESSION_AUTO_COPY_TO) {
        for (int32_t set : {MediaAssetsModel::kPhotoSet, MediaAssetsModel::kVideoSet}) {
          if (auto items = model->GetMediaAssetsForAssetGroup(c->mAutoCopyAssetGroup(), set))
            candidates.insert(candidates.end(), items->begin(), items->end());
        }
      } else if (auto items = model->GetMediaAssetsForAssetGroup(c->mSelectedAssetGroup(), c->mAlbumAssetType())) {
        candidates = *items;
      }
    }
    // Reset before the loop, which may move the start when it meets the opened item.
    c->mAssetsWindowStartIndex = 0;
    c->mAssetsWindowEndIndex = 0;
    const std::string lastBox =
        c->mLastAutoCopyToData() ? c->mLastAutoCopyToData()->mLastConnectedBoxId : std::string();
    for (const PL::Ref<MediaAssetMetaData>& item : candidates) {
      if (!item) continue;
      // The start is counted in playlist places, not album places, so unselected items do not
      // shift it. With 120 items already listed when the opened one comes up the window starts at
      // 71; with 30 it starts at 0.
      if (type == C2P2_SESSION_PLAY_TO) {
        if (!item->mIsAssetSelected) continue;
        // The item the user opened sits 49 places into its window.
        if (item->mMediaAssetIndex == c->mSelectedMediaAssetId)
          c->mAssetsWindowStartIndex = std::max(static_cast<int32_t>(c->mSelectedAssetPlaylist.size()) - 49, 0);
        c->mSelectedAssetPlaylist.push_back(item);
        continue;
      }
      // Auto copy-to also takes items nobody selected: those whose manual copy state is not 4, and
      // every item when the connected box differs from the last one. Case is ignored when the box
      // ids are compared.
      const bool autoCopyWants =
          type == C2P2_SESSION_AUTO_COPY_TO &&
          (item->mMediaAssetManualCopyState != 4 || !UISameIgnoringCase(lastBox, c->mLastConnectedBoxId()));
      if (item->mIsAssetSelected || autoCopyWants) c->mSelectedAssetPlaylist.push_back(item);
    }
    // From start 71 the end is 170 if the playlist reaches past it, otherwise the last place. An
    // empty playlist gives an end of -1, so the upload below finds nothing to send and fails.
    const int32_t n = static_cast<int32_t>(c->mSelectedAssetPlaylist.size());
    const int32_t s = c->mAssetsWindowStartIndex;
    c->mAssetsWindowEndIndex = s + kWindowSpan < n ? s + kWindowSpan : n - 1;
    // Position 2 asks for the window itself; 1 extends it at the end and 0 at the start.
    c->mMediaAssetUploadPos = 2;
  }
  return uploadAssetsInBoxPlaylist();
}

// Sends one stretch of the playlist according to the upload position and returns whether it was
// posted. The controller's lock is held from reading the window until the indexes are moved, so
// they cannot change in between.
SE::SE_Result NUIViVavidController::uploadAssetsInBoxPlaylist() {
  CopyToPlayToController* c = Controller(mC2P2Controller);
  if (!mMediaSession || !c) return kFail;
  const uint32_t type = currentEngineSessionType();
  PL::MonitorGuard cg(c->Lock());
  const MediaAssetList& list = c->mSelectedAssetPlaylist;
  const int32_t n = static_cast<int32_t>(list.size());
  const int32_t s = c->mAssetsWindowStartIndex, e = c->mAssetsWindowEndIndex;
  const int32_t position = c->mMediaAssetUploadPos;
  int32_t first = 0, last = -1, anchor = -1;
  _C2P2_REQ_TYPE_E kind = C2P2_REQ_APPEND;
  // An extension starts right after (or ends right before) the window, so a window already at an end of
  // the playlist has nothing to send: no item goes to the device twice.
  if (position == 2) {
    // The first window goes out as it stands and needs no anchor, since it is appended.
    first = s;
    last = e;
  } else if (position == 1) {
    // With 250 items and a window ending at 99 this sends 100 to 198, to be inserted after the
    // item at 99. With the end at 249 first is 250 and last 249, so nothing is sent.
    kind = C2P2_REQ_INSERT_AFTER;
    first = e + 1;
    last = e + kWindowSpan < n ? e + kWindowSpan : n - 1;
    anchor = first - 1;
  } else {
    // A window starting at 71 sends 0 to 70, to be inserted before the item at 71. A start of 0
    // gives last -1 and sends nothing.
    kind = C2P2_REQ_INSERT_BEFORE;
    first = std::max(s - kWindowSpan, 0);
    last = s - 1;
    anchor = last + 1;
  }

  SE::SE_Result result = kFail;
  if (last >= first && first >= 0) {
    SE_Ref<ISE_C2P2KeyValueSet> body = NewSet();
    SE_Ref<ISE_KeyValueSet> items = NewList();
    if (body && items) {
      // The base address is this phone's own, with the port and name registered in
      // registerFileHandler. When the phone has no address the key is left out and the items are
      // still sent.
      if (const std::optional<std::string> ip = getIPAddress()) {
        const std::string base =
            "http://" + *ip + ":" + std::to_string(mC2P2MediaServerPort) + "/" + kMediaObjectName + "/";
        body->AppendKeyValue(C2P2_KEY_BASE_URL, Text(base));
      }
      // The anchor's file id tells the device where the new items belong; an anchor with an index
      // below 1 is not sent.
      if (kind != C2P2_REQ_APPEND && anchor >= 0 && anchor < n && list[anchor] && list[anchor]->mMediaAssetIndex >= 1)
        body->AppendKeyValue(C2P2_KEY_FILE_ID, static_cast<uint32_t>(list[anchor]->mMediaAssetIndex));
      uint32_t made = 0;
      for (int32_t i = first; i <= last && i < n; ++i) {
        MediaAssetMetaData* item = list[i].Get();
        // Items without a media asset are skipped, so fewer entries than places can go out; made
        // counts the real ones.
        if (!item || !item->mMediaAsset) continue;
        SE_Ref<ISE_C2P2KeyValueSet> entry = NewSet();
        if (!entry) continue;
        entry->AppendKeyValue(C2P2_KEY_FILE_ID, static_cast<uint32_t>(item->mMediaAssetIndex));
        if (!item->mMediaAssetURL.empty()) entry->AppendKeyValue(C2P2_KEY_LINK, Text(item->mMediaAssetURL));
        // Only play-to sends an orientation. A video's is read from its track; other items keep 0,
        // which is sent as EXIF 1.
        if (type == C2P2_SESSION_PLAY_TO) {
          int32_t orientation = 0;
          if (item->mMediaAssetType == 1) {
            const PL::Ref<PL::AssetRepresentation> rep = item->mMediaAsset->DefaultRepresentation();
            const auto asset = PL::Make<PL::URLAsset>(rep ? rep->Url() : std::string());
            orientation = CopyToPlayToController::orientationForTrack(asset.Get());
          }
          entry->AppendKeyValue(C2P2_KEY_ORIENTATION, static_cast<uint32_t>(getOrientationFrom(orientation)));
        }
        if (SE::SE_Succeeded(items->Append(entry.Get()))) ++made;
      }
      // With no usable entry nothing is posted and the result stays a failure.
      if (made > 0 && SE::SE_Succeeded(body->AppendKeyValue(C2P2_KEY_ITEMS, items.Get()))) {
        result = mMediaSession->SE_PostRequest(kind, body.Get());
        // The window grows only once the request was posted. After a failed extension the indexes
        // stay, so a later visit near the edge tries the same stretch again.
        if (SE::SE_Succeeded(result)) {
          if (position == 1) c->mAssetsWindowEndIndex = last;
          if (position == 0) c->mAssetsWindowStartIndex = first;
        }
      }
    }
  }

  // Only a failed first window ends the session, as the device then has no item to work on; a
  // failed extension leaves the running playlist alone.
  if (position == 2 && SE::SE_Failed(result)) {
    // closeSession takes the controller's lock again while this method holds it, so the lock has
    // to admit the same thread twice. It also empties the playlist that list refers to, which must
    // not be read after this.
    closeSession();
    if (type == C2P2_SESSION_AUTO_COPY_TO) {
      // Waiting, not off: auto copy-to can then be resumed once another session closes or the user
      // asks for it.
      c->setMAutoCopyState(EAutoCopyWaiting);
      c->commitLastAutoCopyToState();
      if (c->mCopyToProgressDelegate) c->mCopyToProgressDelegate->updateAutoCopyState(c->mAutoCopyState());
    }
  }
  return result;
}

void NUIViVavidController::handleAssetsPlaylistUpload(int32_t fileId) {
  // The event monitor is taken before the controller's lock, the same order as in
  // handleRequestComplete. Reversing it in one place could leave two threads waiting for each
  // other.
  PL::MonitorGuard g(mNavigator.eventMonitor());
  CopyToPlayToController* c = Controller(mC2P2Controller);
  if (!c) return;
  {
    PL::MonitorGuard cg(c->Lock());
    const MediaAssetList& list = c->mSelectedAssetPlaylist;
    const int32_t n = static_cast<int32_t>(list.size());
    const int32_t s = c->mAssetsWindowStartIndex, e = c->mAssetsWindowEndIndex;
    int32_t place = -1;
    // Only the window is searched; an item outside it, or an unknown id, extends nothing.
    for (int32_t i = std::max(s, 0); i <= e && i < n; ++i) {
      if (list[i] && list[i]->mMediaAssetIndex == fileId) {
        place = i;
        break;
      }
    }
    if (place < 0) return;
    // With 250 items and a window from 71 to 170, places up to 91 extend the start and places from
    // 150 on the end, while 92 to 149 do nothing. A window already at an end of the playlist is
    // not extended there.
    if (s >= 1 && place <= s + kWindowEdge)
      c->mMediaAssetUploadPos = 0;
    else if (e < n - 1 && place >= e - kWindowEdge)
      c->mMediaAssetUploadPos = 1;
    else
      return;
  }
  uploadAssetsInBoxPlaylist();
}

// Compares what the user chose with what the device accepted. Refused items lose their selection
// mark, and the flag raised for them goes along with the later session reports to the screens.
void NUIViVavidController::updateAssetsSelectionStateForAddedPlaylist(const std::vector<std::string>& acceptedFileIds) {
  CopyToPlayToController* c = Controller(mC2P2Controller);
  if (!mMediaSession || !c) return;
  mIsChangeInPlaylist = false;
  const std::optional<MediaAssetList> items = c->ShownAssets();
  for (const auto& [position, fileId] : mSelectedAssetsList.Members()) {
    const std::string id = std::to_string(fileId.AsInt32());
    if (std::find(acceptedFileIds.begin(), acceptedFileIds.end(), id) != acceptedFileIds.end()) continue;
    const std::optional<int32_t> place = UIStrictInt32(position);
    // A negative place becomes a huge unsigned number and fails the size test, so one comparison
    // covers both ends.
    if (items && place && static_cast<size_t>(*place) < items->size() && (*items)[*place])
      (*items)[*place]->mIsAssetSelected = false;
    mIsChangeInPlaylist = true;
  }
}

bool NUIViVavidController::downsizeMediaAssetIfRequired() {
  CopyToPlayToController* c = Controller(mC2P2Controller);
  if (!c) return false;
  c->mIsDownsizeAvailable = false;
  const auto& members = mSelectedAssetsList.Members();
  if (members.empty()) return false;
  const std::optional<MediaAssetList> items = c->ShownAssets();
  const std::optional<int32_t> place = UIStrictInt32(members.begin()->first);
  if (!items || !place || static_cast<size_t>(*place) >= items->size()) return false;
  MediaAssetMetaData* item = (*items)[*place].Get();
  if (!item || item->mMediaAssetType != 1) return false;
  // A video of a low enough rate is played as it is. Re-encoding a faster one is not available here, so it
  // is not started either.
  if (c->estAverageBitRate(item) < 5.0) start(0, 0, true);
  return false;
}

// ---- What the controller asks for

void NUIViVavidController::triggerUserActionOfType(int32_t action, const std::optional<std::string>& address,
                                                   int32_t port, int32_t sessionType) {
  CopyToPlayToController* c = Controller(mC2P2Controller);
  switch (action) {
    case EUserBoxActionOpen: {
      // A port below 1 falls back to 5200. A missing or empty address gives an empty text, which
      // createSession refuses.
      const int32_t devicePort = port < 1 ? kDefaultDevicePort : port;
      const std::string text =
          address && !address->empty() ? *address + ":" + std::to_string(devicePort) : std::string();
      // A new request to open replaces one still waiting for an earlier session to close.
      mNewMediaSessionType = 0;
      const uint32_t current = currentEngineSessionType();
      if (sessionType == EMediaSessionAutoCopyTo) {
        createSession(text, C2P2_SESSION_AUTO_COPY_TO);
        return;
      }
      if (c && c->mAutoCopyState() == EAutoCopyRunning && current == C2P2_SESSION_AUTO_COPY_TO) {
        // Auto copy-to gives way: its session is stopped, cleared and closed first, then this one opens.
        mNewMediaSessionType = sessionType;
        c->setMAutoCopyState(EAutoCopyWaiting);
        c->commitLastAutoCopyToState();
        if (c->mCopyToProgressDelegate) c->mCopyToProgressDelegate->updateAutoCopyState(c->mAutoCopyState());
        stop();
        return;
      }
      // A slide show is a play-to session for the engine; the two differ in auto-advance, which
      // updateMediaAssetWithAssetId chooses.
      uint32_t engineType = 0;
      if (sessionType == EMediaSessionPlayTo || sessionType == EMediaSessionSlideShow)
        engineType = C2P2_SESSION_PLAY_TO;
      if (sessionType == EMediaSessionCopyTo) engineType = C2P2_SESSION_COPY_TO;
      createSession(text, engineType);
      return;
    }
    case EUserBoxActionStop:
      stop();
      return;
    case EUserBoxActionPause:
      pause();
      return;
    case EUserBoxActionResume:
      resume();
      return;
    case EUserBoxActionClearPlaylist:
      clearPlaylist();
      return;
    case EUserBoxActionCloseAndClear:
      // closeSession has already emptied the playlist; what this action adds is forgetting the
      // chosen items.
      closeSession();
      mSelectedAssetsList = PL::Value(PL::Value::DictType{});
      if (c) {
        PL::MonitorGuard cg(c->Lock());
        c->mSelectedAssetPlaylist.clear();
      }
      return;
    case EUserBoxActionClose:
      closeSession();
      return;
    case EUserBoxActionOpenWithTakeOver:
      openSessionWithTakeOver(true);
      return;
    default:
      return;
  }
}

void NUIViVavidController::removeMediaAssetFromPlayList(int32_t fileId, int32_t) {
  remove({std::to_string(fileId)});
}

void NUIViVavidController::rotateMediaAssetWithAssetId(int32_t fileId, int32_t orientation) {
  if (fileId >= 0) rotate(fileId, getOrientationFrom(orientation));
}

void NUIViVavidController::updateMediaAssetWithAssetId(int32_t fileId, int32_t state, std::optional<double> time,
                                                       int32_t sessionType) {
  // Copy sessions have no playback to steer, so only play-to and slide show pass.
  if (fileId < 0 || (sessionType != EMediaSessionPlayTo && sessionType != EMediaSessionSlideShow)) return;
  // The fraction is cut off: 12.9 seconds becomes 12, and no time means the beginning.
  const int32_t seconds = time ? static_cast<int32_t>(*time) : 0;
  CopyToPlayToController* c = Controller(mC2P2Controller);
  switch (state) {
    // States 0 and 2 both start the item. 0 never advances by itself, while 2 always does in a
    // slide show and otherwise follows the controller's setting.
    case 0:
      start(fileId, seconds, false);
      break;
    case 1:
      stop();
      break;
    case 2:
      start(fileId, seconds, sessionType == EMediaSessionSlideShow ? true : (c && c->mIsAutoAdvanceRequired));
      break;
    case 3:
      pause();
      break;
    case 4:
      resume();
      break;
    default:
      break;
  }
}

void NUIViVavidController::handleMediaAssetsPlaylistWindowExpansion(int32_t fileId) {
  if (fileId == -1)
    uploadAssetsInBoxPlaylist();
  else
    handleAssetsPlaylistUpload(fileId);
}

void NUIViVavidController::getCurrentPlayerState() { getState(); }

// ---- The drains

NUIViVavidController::EReportSession NUIViVavidController::reportSession(
    const SE_C2P2::ISE_C2P2MediaSession* session) const {
  // The record holds its session, so a session replaced meanwhile is never mistaken for the current one.
  if (!session || session != mMediaSession.Get()) return EReportSession::Other;
  // The closed flag can be read as belonging to this session because createSession clears it
  // whenever it stores a new one.
  return mIsMediaSessionClosed ? EReportSession::CurrentClosed : EReportSession::Current;
}

void NUIViVavidController::handleRequestComplete() {
  // Each round takes and handles one record until the queue is empty. Unlike the event and error
  // drains, this one keeps the monitor while it handles the record, so the request state it
  // changes stays consistent with the queue.
  for (;;) {
    // View commands of one record are sent once its handling is over and the lock is given back: they
    // reach the engine, whose threads take the lock to queue their reports.
    std::vector<int32_t> commands;
    CopyToPlayToController* commandTarget = nullptr;
    {
      PL::MonitorGuard g(mNavigator.eventMonitor());
      if (mC2P2RequestCompleteQueue.empty()) return;
      // Held by its own reference, as the queue's reference goes with the erase on the next line.
      PL::Ref<PL::Object> taken = mC2P2RequestCompleteQueue.front();
      mC2P2RequestCompleteQueue.erase(mC2P2RequestCompleteQueue.begin());
      auto* record = dynamic_cast<NUIC2P2OperationCompleteEvent*>(taken.Get());
      const EReportSession of = record ? reportSession(record->mMediaSession.Get()) : EReportSession::Other;
      if (of == EReportSession::Other) {
        if (mNavigator.usageRecording()->isUsageCountingAllowed())
          PL::AnalyticsClient::LogError("Vi Vavid: media session is not valid.", "", "");
        continue;
      }
      // Once the application has closed the session only its close's completion is handled (it opens the
      // session asked for next, or lets auto copy-to resume). A reply the device sent just before the close
      // belongs to no screen the user still follows: a creation's or start's would tell the viewer the user
      // went back to that the play-to failed (or started), with its alert, reset the session type the next
      // choice of device opens, stop the device discovery and keep the screen awake.
      if (of == EReportSession::CurrentClosed && record->mRequestType != C2P2_REQ_CLOSE_SESSION) continue;
      // The session cannot be null here: reportSession has just matched it to the record's
      // non-null one.
      const uint32_t sid = mMediaSession->SE_GetMediaSessionType();
      const SE::SE_Result status = record->mStatus;
      const bool failed = SE::SE_Failed(status);
      ISE_KeyValueSet* set = record->mKeyValueSet.Get();
      CopyToPlayToController* c = Controller(mC2P2Controller);
      auto logError = [this](const std::string& text) {
        if (mNavigator.usageRecording()->isUsageCountingAllowed()) PL::AnalyticsClient::LogError(text, "", "");
      };
      auto logEvent = [this](const std::string& text) {
        if (mNavigator.usageRecording()->isUsageCountingAllowed()) PL::AnalyticsClient::LogEvent(text);
      };
      commandTarget = c;
      auto command = [&commands](int32_t cmd) { commands.push_back(cmd); };
      // Reads the playlist-change flag at the moment of the report, so a start reported after an
      // upload includes what the device refused.
      auto report = [&](SE::SE_Result r) {
        if (c)
          c->mReports.handleSessionCreationEventForSessionType(static_cast<int32_t>(sid), r, mIsChangeInPlaylist, set);
      };
      switch (record->mRequestType) {
        case C2P2_REQ_CREATE_SESSION:
          if (failed) {
            logError(WithSid("ViVavid: Session creation failed. sid: %d", sid));
            // Only bits 16 to 23 and the lowest byte count: 0x80180003 gives 0x18 and 3 and asks
            // for a new device directory, while 0x80180004 does not. The failure is reported
            // either way.
            const uint32_t u = static_cast<uint32_t>(status);
            if (((u >> 16) & 0xff) == 0x18 && (u & 0xff) == 3) command(ERefreshLANDirectoryCmd);
            report(status);
          } else {
            // Marks the next start as the session's first, so that one start per session is logged
            // although each item change and rotation posts another.
            mIsFirstStartEvent = true;
            logEvent(WithSid("ViVavid: Session creation success. sid: %d", sid));
            // Success is not reported at this point, as nothing plays or copies yet; the report
            // comes with the start that follows the upload. Only a playlist that could not be sent
            // is reported at once.
            const SE::SE_Result r = addPlaylistToTavrabox();
            if (SE::SE_Failed(r)) report(r);
          }
          break;
        // Only the first window is appended. Extensions are inserts, whose completions fall to the
        // default branch, so they do not restart playback.
        case C2P2_REQ_APPEND:
          if (failed) {
            logError(WithSid("ViVavid: Add playlist failed. sid: %d", sid));
            report(status);
          } else {
            logEvent(WithSid("ViVavid: Add playlist success. sid: %d", sid));
            const std::vector<std::string> ids = TextsOf(set, C2P2_KEY_FILE_IDS);
            if (ids.empty() || !c) break;
            // Auto copy-to uploads items the user never selected, so the selection marks are left
            // as they are.
            if (sid != C2P2_SESSION_AUTO_COPY_TO) updateAssetsSelectionStateForAddedPlaylist(ids);
            // Normally the first accepted item starts. In play-to without auto-advance the opened
            // one does if it was accepted: with 5, 6 and 7 accepted, opening 6 starts 6, but
            // opening 9 starts 5.
            std::optional<int32_t> first = UIStrictInt32(ids.front());
            if (sid == C2P2_SESSION_PLAY_TO && !c->mIsAutoAdvanceRequired) {
              const std::string opened = std::to_string(c->mSelectedMediaAssetId);
              if (std::find(ids.begin(), ids.end(), opened) != ids.end()) first = c->mSelectedMediaAssetId;
            }
            if (first) start(*first, 0, c->mIsAutoAdvanceRequired);
          }
          break;
        case C2P2_REQ_START:
          if (failed) {
            if (mIsFirstStartEvent) {
              logError(WithSid("ViVavid: Start session failed. sid: %d", sid));
              mIsFirstStartEvent = false;
            }
          } else {
            if (mIsFirstStartEvent) {
              logEvent(WithSid("ViVavid: Start session success. sid: %d", sid));
              mIsFirstStartEvent = false;
            }
            command(EStopLANDiscoveryCmd);
            // Keeps the screen awake while the session runs; closeSession reverses it.
            PL::Application::Shared().SetIdleTimerDisabled(true);
          }
          report(status);
          break;
        case C2P2_REQ_STOP:
          if (failed)
            logError("UIViVavidCategory:handleRequestComplete:Failed to stop:" + std::to_string(status));
          else
            clearPlaylist();
          break;
        case C2P2_REQ_REMOVE:
          if (failed) {
            logError("Vi Vavid: Failed to remove files.");
          } else if (c) {
            for (const std::string& id : TextsOf(set, C2P2_KEY_FILE_IDS))
              if (const std::optional<int32_t> f = UIStrictInt32(id))
                c->mReports.handleMediaAssetRemoveStatusEvent(*f, status);
          }
          break;
        case C2P2_REQ_CLEAR:
          if (failed) {
            logError("Vi Vavid: Failed to clear playlist.");
          } else {
            // Marks the session closed before the completion of the close arrives, which is why
            // that request type alone passes the check for closed sessions above.
            closeSession();
            if (c) c->mIsDownsizeAvailable = false;
          }
          break;
        case C2P2_REQ_CLOSE_SESSION:
          if (failed) {
            logError("Vi Vavid: Failed to close session.");
          } else if (mNewMediaSessionType != 0) {
            // Taken out and zeroed before the call, so the waiting session is opened once and a
            // later close finds nothing pending.
            const int32_t next = mNewMediaSessionType;
            mNewMediaSessionType = 0;
            if (c) triggerUserActionOfType(EUserBoxActionOpen, c->mCurrentBoxAddress(), c->mCurrentBoxPort(), next);
          } else if (sid != C2P2_SESSION_AUTO_COPY_TO && c && c->mAutoCopyState() == EAutoCopyWaiting) {
            // Auto copy-to resumes through a fresh local discovery.
            c->setMCurrentMediaSessionType(EMediaSessionAutoCopyTo);
            // Sent in this order after the monitor is given back. The session type is already set
            // by then, since createSession opens nothing while it is none.
            command(EStartAutoCopyToCmd);
            command(ERefreshLANDirectoryCmd);
          }
          break;
        default:
          break;
      }
    }
    // Keeps the controller alive through the loop, in case handling a command drops the reference
    // held elsewhere.
    PL::Ref<CopyToPlayToController> target(commandTarget);
    for (int32_t cmd : commands)
      if (target && target->mProtocolObject()) target->mProtocolObject()->handleCommand(cmd, nullptr);
  }
}

void NUIViVavidController::handleC2P2Event() {
  for (;;) {
    PL::Ref<PL::Object> taken;
    {
      // The monitor is held only to take the record out, so engine threads can go on queueing
      // while the controller handles this one.
      PL::MonitorGuard g(mNavigator.eventMonitor());
      if (mC2P2EventQueue.empty()) return;
      taken = mC2P2EventQueue.front();
      mC2P2EventQueue.erase(mC2P2EventQueue.begin());
    }
    CopyToPlayToController* c = Controller(mC2P2Controller);
    auto* record = dynamic_cast<NUIC2P2Event*>(taken.Get());
    // An event of a session replaced or closed meanwhile is dropped: its end with a reason would tell the
    // viewer of the current session, or the viewer the user has left, that it ended and show the taken-over
    // alert; its player and list reports belong to no session the screens follow.
    if (!c || !record || record->mEventType == 0 ||
        reportSession(record->mMediaSession.Get()) != EReportSession::Current)
      continue;
    // A session type of zero gives the controller nothing to attribute the event to, so the event
    // ends here.
    const uint32_t type = record->mMediaSession->SE_GetMediaSessionType();
    if (type != 0)
      c->mReports.handleEventWithEventType(record->mEventType, static_cast<int32_t>(type),
                                           record->mKeyValueSet.Get());
  }
}

void NUIViVavidController::handleC2P2Error() {
  for (;;) {
    PL::Ref<PL::Object> taken;
    {
      PL::MonitorGuard g(mNavigator.eventMonitor());
      if (mC2P2ErrorQueue.empty()) return;
      taken = mC2P2ErrorQueue.front();
      mC2P2ErrorQueue.erase(mC2P2ErrorQueue.begin());
    }
    CopyToPlayToController* c = Controller(mC2P2Controller);
    auto* record = dynamic_cast<NUIC2P2ErrorEvent*>(taken.Get());
    // An error of a session replaced or closed meanwhile is dropped: it would end the session the user
    // asks for next (its type goes back to none, so the device chosen opens nothing) and show its alert.
    if (!c || !record || reportSession(record->mMediaSession.Get()) != EReportSession::Current) continue;
    // The current session can stand in for the record's, as the test above proved them the same
    // and not null.
    const uint32_t type = mMediaSession->SE_GetMediaSessionType();
    if (type != 0)
      c->mReports.handleErrorWithErrorType(record->mErrorType, static_cast<int32_t>(type),
                                           record->mKeyValueSet.Get());
  }
}

void NUIViVavidController::changeAutoCopyToState() {
  CopyToPlayToController* c = Controller(mC2P2Controller);
  // A session still waiting to open is given up, or the close that follows would open it.
  mNewMediaSessionType = 0;
  if (mMediaSession && c && currentEngineSessionType() == C2P2_SESSION_AUTO_COPY_TO &&
      c->mAutoCopyState() == EAutoCopyRunning) {
    c->setMAutoCopyState(EAutoCopyWaiting);
    c->commitLastAutoCopyToState();
    if (c->mCopyToProgressDelegate) c->mCopyToProgressDelegate->updateAutoCopyState(c->mAutoCopyState());
    // Starts the stop, clear and close chain. The close's completion resumes waiting auto copy-to
    // only after sessions of another type, so this pause lasts until something asks for it again.
    stop();
    return;
  }
  if (c && c->mAutoCopyState() == EAutoCopyWaiting) {
    // The type goes in before the command, because a session opened as a result is refused while
    // it is none.
    c->setMCurrentMediaSessionType(EMediaSessionAutoCopyTo);
    if (c->mProtocolObject()) c->mProtocolObject()->handleCommand(EViVavidUserActionCmd, nullptr);
  }
}
