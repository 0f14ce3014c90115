// The guide controller: the guide's command table and its handlers, the guide queries and their results,
// and the favourites edited on the guide screen (see NUIGuideController.h).
//
// Each handler tests the states it depends on first and otherwise does nothing. Usage is counted only
// while the settings' privacy switch is on (the analytics recorder's allowedUsageCounter()).
#include "Guide/NUIGuideController.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "Account/NUIConnectView.h"
#include "Analytics/NUIAnalyticsRecorder.h"
#include "Analytics/NUIReporterCount.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/NUIEPGData.h"
#include "Common/UIText.h"
#include "Common/UITime.h"
#include "Common/UIViewHelpers.h"
#include "Directory/NUIDirectoryController.h"
#include "Directory/NUITavraBoxItem.h"
#include "Guide/CUIEPGListener.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIEPGSubViews.h"
#include "Guide/NUIEPGView.h"
#include "Guide/NUIFavoritesController.h"
#include "Streaming/NUIStreamingController.h"
#include "Player/Tavrabox.h"
#include "Player/VideoInput.h"
#include "RCIL/RemoteControl.h"
#include "SM/Value.h"
#include "TBIL/Input/TBInput.h"
#include "UAL/Data.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Application.h"

namespace {

// Usage counters: guide refreshes; programmes chosen with the on-air or the starting filter; edited
// favourite lists and the channels an edit added or removed.
constexpr int32_t kGuideCounterEpgRefresh = 12;
constexpr int32_t kGuideCounterFilterOnAir = 10;
constexpr int32_t kGuideCounterFilterStarting = 11;
constexpr int32_t kGuideCounterFavoriteListEdited = 4;
constexpr int32_t kGuideCounterFavoriteChannelsChanged = 13;
// Favourite-list property: the list's numeric id; channel property: its place in the list, from 1.
constexpr int32_t kGuideListPropId = 501;
constexpr int32_t kGuideChannelPropPosition = 506;
// Seconds before the current slot from which cached guide slots are dropped on leaving the guide.
constexpr double kGuidePurgeAgeSeconds = 14400;
// Minutes of guide data the prefetch query fills the cache with (seven days).
constexpr int32_t kGuidePrefetchMinutes = 10080;
// Player properties: the connected device's finder id and whether its country has a guide; the channel and
// the remote functions a connection started from a guide row tunes to and sends once the stream runs.
constexpr int32_t kGuidePlayerPropFinderId = 201;
constexpr int32_t kGuidePlayerPropCountryHasGuide = 223;
constexpr int32_t kGuidePlayerPropStartChannel = 511;
constexpr int32_t kGuidePlayerPropStartKeyFunctions = 512;
// Right-cursor codes sent in one request at most.
constexpr int32_t kGuideMaxCodesPerArray = 48;
// The connect type of a connection started from a guide row.
constexpr int32_t kGuideConnectType = 3;
// The view switch used where no animation is asked for: the switch layer's default (its shortest) push.
constexpr int32_t kGuideSwitchPlain = -1;

// The callers pass plain integers; the wrapper turns each into the value type the query's property
// setter takes.
SE::SE_Result SetGuideQueryNumber(ISE_SMPropSet* set, int32_t id, int32_t value) {
  return set->SE_SetProperty(id, CSE_SMValue(value));
}

// "EE MM/dd, hh:mm a" of a time in seconds since 1970, in local time.
std::string GuideUpdateTimeText(time_t seconds) {
  std::tm t{};
  localtime_r(&seconds, &t);
  char text[64];
  // In the C locale, 19:30 on Tuesday 5 March becomes "Tue 03/05, 07:30 PM".
  std::strftime(text, sizeof text, "%a %m/%d, %I:%M %p", &t);
  return text;
}

// The guide's view commands, a row each: the command, its data's type and its handler.
using GuideCommandTable = NUICommandTable<NUIGuideController>;
// The refresh and the purge command share one handler, which takes the command number as well and
// uses it to tell them apart.
constexpr GuideCommandTable::Row kGuideCommands[] = {
    GuideCommandTable::Command<void, &NUIGuideController::handleEPGViewCloseCmd>(EEPGViewCloseCmd),
    GuideCommandTable::Command<const std::vector<PL::Ref<PL::Object>>,
                               &NUIGuideController::handleEPGViewUpdateFavoritesCmd>(EEPGViewUpdateFavoritesCmd),
    GuideCommandTable::Command<PL::Object, &NUIGuideController::handleEPGViewQueryCmd>(EEPGViewQueryCmd),
    GuideCommandTable::Command<void, &NUIGuideController::cancelEPGQuery>(EEPGViewCancelQueryCmd),
    GuideCommandTable::Command<void, &NUIGuideController::handleEPGViewLastUpdateTimeCmd>(EEPGViewLastUpdateTimeCmd),
    GuideCommandTable::Command<void, &NUIGuideController::handleEPGViewDownloadMasterListCmd>(
        EEPGViewDownloadMasterListCmd),
    GuideCommandTable::Command<const _SSE_Time, &NUIGuideController::handleEPGViewRefreshCmd>(EEPGViewRefreshCmd),
    GuideCommandTable::Command<const _SSE_Time, &NUIGuideController::handleEPGViewRefreshCmd>(EEPGPurgeCmd),
    GuideCommandTable::Command<NUIEPGCellItem, &NUIGuideController::handleEPGCellClicked>(EEPGViewCellClickedCmd),
    GuideCommandTable::Command<void, &NUIGuideController::handleEPGViewRefreshFavoritesCmd>(
        EEPGViewRefreshFavoritesCmd),
    GuideCommandTable::Command<void, &NUIGuideController::handleLaunchEPGCmd>(ELaunchEPGCmd),
};
// Both checks run at compile time, so a command listed twice, or one of the guide group left
// without a row, stops the build.
static_assert(GuideCommandTable::HasUniqueCommands(kGuideCommands));
static_assert(UIHasOneRowPerCommand(kGuideCommands, EUICommandGroup::Guide), "a row for each of 106-116, and no other");

}  // namespace

NUIGuideController::NUIGuideController(NUIGuideNavigator& navigator) : mNavigator(navigator) {}

// Writes null through mLiveness before the members go, so whoever still reads that cell finds null
// instead of a pointer to a destroyed controller.
NUIGuideController::~NUIGuideController() { *mLiveness = nullptr; }

// ---- The guide screen's delegate

void NUIGuideController::handleCommand(int32_t command, NUICommandData data) {
  // The guide's own table gets the first try; a command it has no row for goes on to the
  // navigator, so the guide screen can send either kind to this one delegate.
  if (!handleGuideCommand(command, data)) mNavigator.handleCommand(command, data);
}

// The id comes from the archived guide data, not from a live device, so it is there without a
// connection. 0 stands for no archive or no guide data.
int64_t NUIGuideController::getCurrentTavraBoxId() {
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  return archive && archive->mEPGData ? archive->mEPGData->mLastConnectedBoxId : 0;
}

// ---- Reminders

void NUIGuideController::setHomeChannelNumTo(const std::string& channel, int64_t boxId) {
  // Set ahead of the archive test, so the launch counts as coming from a reminder even when there
  // is nowhere to store the channel.
  mLaunchedFromNotif = true;
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  if (!archive) return;
  archive->mSettingsViewData->mReminderChannelNumber = channel;
  // showGuideInNonStreamingView() compares this id with the last connected box, so a reminder for
  // a different box makes it answer false until the two agree again.
  archive->mMiscData->mLastStreamedBoxId = boxId;
  archive->commitAllDataToFile();
}

void NUIGuideController::checkStateAndSwitchToChannelNum(const std::string&) {
  // On the idle home screen the connection starts through the command dispatcher (command 13), and while
  // streaming the channel is tuned through the remote control; both join here with those groups. Other
  // states do nothing.
}

// Asks the connected device's current input live, unlike showGuideInNonStreamingView(), which
// answers from the archive. A missing device, a missing input or an unreadable property each count
// as no guide.
bool NUIGuideController::isEPGSupported() const {
  NUIEngineHandles& handles = mNavigator.handles();
  if (!handles.mSDK_TavraBox) return false;
  SE_Ref<SE::ISE_TB_VideoInput> input;
  if (SE::SE_Failed(handles.mSDK_TavraBox->GetCurrentVideoInput(input.Out())) || !input) return false;
  CSE_SMValue v;
  if (SE::SE_Failed(input->SE_GetProperty(SE_TBInputProp::GuideCapable, v))) return false;
  return static_cast<uint32_t>(v) != 0;
}

// ---- Commands

bool NUIGuideController::IsGuideCommand(int32_t command) {
  return GuideCommandTable::Handles(kGuideCommands, command);
}

bool NUIGuideController::handleGuideCommand(int32_t command, NUICommandData data) {
  return GuideCommandTable::Dispatch(kGuideCommands, *this, command, data);
}

// Closing swaps the visible query for the background prefetch where startDefaultEPGQuery() finds
// its conditions met, then leaves the screen according to the main state, and last drops old slots
// from the cache.
void NUIGuideController::handleEPGViewCloseCmd() {
  PL::Application::Shared().SetNetworkActivityIndicatorVisible(false);
  startDefaultEPGQuery();
  leaveGuideScreen();
  purgeOldGuideSlots();
}

// A request that could not be sent is reported to the guide at once as failed. One that was sent
// is answered later through updateFavoriteListCompleted(), so nothing is told here. A null change
// is ignored.
void NUIGuideController::handleEPGViewUpdateFavoritesCmd(const std::vector<PL::Ref<PL::Object>>* change) {
  NUIEPGView* guide = mNavigator.guideView();
  if (change && !updateFavoriteList(change) && guide) guide->favoriteUpdated(false);
}

void NUIGuideController::handleEPGViewQueryCmd(PL::Object* params) {
  mEPGQueryParam = params;
  // The raw pointer is what the queries read; this reference keeps the object alive behind it,
  // because startDefaultEPGQuery() and handleEPGCellClicked() read the parameters long after this
  // command returned. Both must be replaced together.
  mEPGQueryParamHeld = PL::Ref<PL::Object>(mEPGQueryParam);
  doEPGQuery();
}

// Takes both queries out of their slots under the lock and cancels them after releasing it, so the
// manager is not called with mMonitor held. The slots are emptied even without a manager, and
// calling this with no query running does nothing.
void NUIGuideController::cancelEPGQuery() {
  SE_Ref<SE::ISE_EPGQuery> oldDefault, oldVisible;
  {
    PL::MonitorGuard g(mMonitor);
    oldDefault = std::move(mDefaultEPGQuery);
    oldVisible = std::move(mUIEPGQuery);
  }
  if (!mEpgQueryManager) return;
  if (oldDefault) mEpgQueryManager->SE_CancelQuery(oldDefault.Get());
  if (oldVisible) mEpgQueryManager->SE_CancelQuery(oldVisible.Get());
}

void NUIGuideController::handleEPGViewLastUpdateTimeCmd() {
  NUIEPGView* guide = mNavigator.guideView();
  // Without a manager the guide's time text is left as it was.
  if (!mEpgQueryManager) return;
  _SSE_Time cached{};
  const int32_t r = mEpgQueryManager->SE_GetLastCachedTime(cached);
  std::string text = UILocalizedString("EPGDateTimeViewUpdateText");
  // The label comes first, then either the time or, for a non-zero result, the error text; the
  // cached time is not used in that case.
  text += r != 0 ? UILocalizedString("EPGDateTimeViewUpdateTextError")
                 : GuideUpdateTimeText(static_cast<time_t>(UIGetLocalTime(cached)));
  if (guide) guide->setTimeViewRefreshTimeText(text);
}

void NUIGuideController::handleEPGViewDownloadMasterListCmd() {
  NUIEPGView* guide = mNavigator.guideView();
  // The request runs whether or not there is a guide screen. Only a refusal is reported here, as a
  // null list with false; an accepted request is answered through
  // getMasterFavouriteListCompletedForList().
  if (!mNavigator.favoritesActions()->downloadFavList(false) && guide) guide->masterListDownloaded(nullptr, false);
}

// Serves two commands: both purge the cache with the given time, but only the user's refresh is
// counted. The purge made on leaving the guide arrives as EEPGPurgeCmd and so does not raise the
// refresh counter.
void NUIGuideController::handleEPGViewRefreshCmd(int32_t command, const _SSE_Time* time) {
  if (!time) return;
  const _SSE_Time copy = *time;
  if (mEpgQueryManager) mEpgQueryManager->SE_Purge(copy);
  if (command == EEPGViewRefreshCmd)
    if (NUIReporterCount* counter = mNavigator.usageRecording()->allowedUsageCounter())
      counter->setIntProp(kGuideCounterEpgRefresh, 1);
}

// Ends the guide's work before tuning: the response is dropped, the prefetch may replace the
// visible query, and the choice is counted. A null item skips the counting but still reaches
// tuneToGuideProgramme(), which tests for it.
void NUIGuideController::handleEPGCellClicked(NUIEPGCellItem* item) {
  PL::Application::Shared().SetNetworkActivityIndicatorVisible(false);
  {
    PL::MonitorGuard g(mMonitor);
    mEPGResponse.Reset();
  }
  startDefaultEPGQuery();
  NUIReporterCount* counter = mNavigator.usageRecording()->allowedUsageCounter();
  if (item && counter) {
    mNavigator.usageRecording()->setCallSignName(item->mCallSign, 0);
    mNavigator.usageRecording()->setEpgShowName(item->mShowTitle);
    // The filter comes from the parameters of the last visible query. Values other than 0 and 1,
    // such as the 2 the prefetch uses, raise neither counter.
    if (auto* params = dynamic_cast<NUIEPGQueryParams*>(mEPGQueryParam)) {
      if (params->mFilterType == 0) counter->setIntProp(kGuideCounterFilterOnAir, 1);
      if (params->mFilterType == 1) counter->setIntProp(kGuideCounterFilterStarting, 1);
    }
  }
  tuneToGuideProgramme(item);
  // Comes after the tuning, which may already have changed the main state; the purge does not
  // depend on that state.
  purgeOldGuideSlots();
}

void NUIGuideController::handleEPGViewRefreshFavoritesCmd() {
  NUIEPGView* guide = mNavigator.guideView();
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  _teSEOfflineModeOpStatus status = SE_OFFLINE_STATUS_DONE;
  uint8_t flag = 0;
  // While the engine is still refreshing the favourites offline, the guide is not handed the
  // present list, since a refreshed one is on its way. With no player, or when the status can't be
  // read, the refresh counts as not running and the present list is handed over.
  const bool inProgress = player &&
                          SE::SE_Succeeded(player->SE_GetOfflineModeOpStatus(SE_OFFLINE_OP_FAVOURITES, status, flag)) &&
                          status == SE_OFFLINE_STATUS_IN_PROGRESS;
  if (!inProgress && guide)
    guide->updateRefreshedUserFavList(mNavigator.favoritesActions()->channelLists().favourites.Get());
}

void NUIGuideController::handleLaunchEPGCmd() { mNavigator.showFirstTimeEPGLaunchTipMessage(); }

// ---- Queries

void NUIGuideController::setEPGTacDetails() {
  // Callers must have checked mEpgQueryManager, which is used here without a test. Without
  // archived guide data the line-up id goes out empty.
  std::string headend;
  NUIDataArchiver* archiver = mNavigator.handles().mDataArchiver.Get();
  if (archiver && archiver->mEPGData) headend = archiver->mEPGData->mLineUpId;
  // The local copy holds a reference to both lists, so they outlive the call below even if the
  // navigator's handles get new ones meanwhile.
  const NUIGuideChannelLists lists = mNavigator.favoritesActions()->channelLists();
  mEpgQueryManager->SE_UpdateTACDetails(CSE_UAL_Desc16(headend.c_str()), lists.favourites.Get(), lists.master.Get());
}

// Starts the guide's visible query from the stored parameters. The manager first gets the current
// line-up and channel lists, then the earlier queries are cancelled, and only then is a new one
// made, so at most one query of this controller is left running.
void NUIGuideController::doEPGQuery() {
  if (!mEpgQueryManager) return;
  setEPGTacDetails();
  SE_Ref<SE::ISE_EPGQuery> oldDefault, oldVisible;
  {
    PL::MonitorGuard g(mMonitor);
    // Cleared in the same locked step that empties the query slots, so handleOnDataAvailable()
    // can't show the previous query's rows as the new query's.
    mEPGResponse.Reset();
    oldDefault = std::move(mDefaultEPGQuery);
    oldVisible = std::move(mUIEPGQuery);
  }
  if (oldDefault) mEpgQueryManager->SE_CancelQuery(oldDefault.Get());
  if (oldVisible) mEpgQueryManager->SE_CancelQuery(oldVisible.Get());
  // Adopt takes over the reference that SE_CreateQuery() returns instead of adding another. If no
  // query could be made, both slots stay empty and the activity indicator is not switched on.
  SE_Ref<SE::ISE_EPGQuery> query = SE_Ref<SE::ISE_EPGQuery>::Adopt(mEpgQueryManager->SE_CreateQuery());
  if (!query) return;
  {
    PL::MonitorGuard g(mMonitor);
    // Stored before it is processed, so cancelEPGQuery() can find the query from the moment it
    // starts.
    mUIEPGQuery = query;
    mEPGResponseTime.reset();  // the new query's first data passes the throttle
  }
  if (auto* params = dynamic_cast<NUIEPGQueryParams*>(mEPGQueryParam)) {
    query->SE_SetEPGStartTime(params->mUTCTime);
    SetGuideQueryNumber(query.Get(), SE::SE_EPGQueryProp::Filter, params->mFilterType);
    SetGuideQueryNumber(query.Get(), SE::SE_EPGQueryProp::ChannelSource, params->mChannelsType);
    SetGuideQueryNumber(query.Get(), SE::SE_EPGQueryProp::Duration, params->mMinDurationInMins);
    // Channel source 1 is the one the prefetch also uses. A visible query with it carries its own
    // prefetch horizon, which is why startDefaultEPGQuery() does nothing for it.
    if (params->mChannelsType == 1)
      SetGuideQueryNumber(query.Get(), SE::SE_EPGQueryProp::PrefetchHorizon, params->mCacheDurationInMins);
    SetGuideQueryNumber(query.Get(), SE::SE_EPGQueryProp::HDOnly, params->mHDListOnly ? 1 : 0);
    SetGuideQueryNumber(query.Get(), SE::SE_EPGQueryProp::MinChannels, params->mMinChannelsNo);
  }
  mEpgQueryManager->SE_ProcessQuery(query.Get());
  // Switched off again by handleOnDataComplete(), or earlier when the guide is closed or a
  // programme is chosen.
  PL::Application::Shared().SetNetworkActivityIndicatorVisible(true);
}

// Fills the cache with the user's favourites in the background once the guide is left.
void NUIGuideController::startDefaultEPGQuery() {
  auto* params = dynamic_cast<NUIEPGQueryParams*>(mEPGQueryParam);
  SE_Ref<SE::ISE_TACChannelList> favourites = mNavigator.favoritesActions()->channelLists().favourites;
  // These tests come before the cancelling on purpose: when no prefetch is to be made, the running
  // query is left alone. Channel source 1 means the visible query already covers the favourites
  // with its own horizon.
  if (!mEpgQueryManager || !favourites || !params || params->mChannelsType == 1) return;
  cancelEPGQuery();
  SE_Ref<SE::ISE_EPGQuery> query = SE_Ref<SE::ISE_EPGQuery>::Adopt(mEpgQueryManager->SE_CreateQuery());
  if (!query) return;
  {
    PL::MonitorGuard g(mMonitor);
    mDefaultEPGQuery = query;
  }
  // The prefetch starts at the current time slot, not at the time the guide was showing, which may
  // be hours away from now.
  query->SE_SetEPGStartTime(UIGetUTCTime(UIGetCurrentTimeSlot()));
  SetGuideQueryNumber(query.Get(), SE::SE_EPGQueryProp::Filter, 2);
  SetGuideQueryNumber(query.Get(), SE::SE_EPGQueryProp::ChannelSource, 1);
  SetGuideQueryNumber(query.Get(), SE::SE_EPGQueryProp::Duration, 25);
  SetGuideQueryNumber(query.Get(), SE::SE_EPGQueryProp::PrefetchHorizon, kGuidePrefetchMinutes);
  // The list's length is the least number of channels asked for, so a list of 30 favourites asks
  // for at least 30.
  SetGuideQueryNumber(query.Get(), SE::SE_EPGQueryProp::MinChannels,
                      static_cast<int32_t>(UIChannelListCount(favourites.Get())));
  mEpgQueryManager->SE_ProcessQuery(query.Get());
}

void NUIGuideController::purgeOldGuideSlots() {
  if (!mEpgQueryManager) return;
  // 14400 seconds are four hours: with a current slot of 20:00 the purge time is 16:00.
  _SSE_Time t = UIGetUTCTime(UIGetCurrentTimeSlot() - kGuidePurgeAgeSeconds);
  // Sent through the command table as EEPGPurgeCmd so that it shares the refresh handler without
  // being counted as a refresh. The handler copies the time, so a local variable is enough.
  handleGuideCommand(EEPGPurgeCmd, &t);
}

// Takes its own reference under the lock and updates the guide after releasing it. The response
// can be null by then, if a newer query or a chosen programme has cleared it.
void NUIGuideController::handleOnDataAvailable() {
  if (!mNavigator.isGuideOnScreen()) return;
  SE_Ref<SE::ISE_EPGResponse> response;
  {
    PL::MonitorGuard g(mMonitor);
    response = mEPGResponse;
  }
  if (NUIEPGView* guide = mNavigator.guideView()) guide->updateResponse(response.Get());
}

void NUIGuideController::handleOnDataComplete() {
  if (mNavigator.isGuideOnScreen()) {
    SE_Ref<SE::ISE_EPGResponse> response;
    int32_t status = 0;
    {
      // Status and response are read in one locked step so that they belong together; read
      // separately, a new result could come between them.
      PL::MonitorGuard g(mMonitor);
      response = mEPGResponse;
      status = mEPGStatus;
    }
    if (NUIEPGView* guide = mNavigator.guideView()) guide->handleOnDataCompleteWithError(status, response.Get());
  }
  // Outside the test above, so the indicator also stops when the guide left the screen before its
  // data was complete.
  PL::Application::Shared().SetNetworkActivityIndicatorVisible(false);
}

// Lets go of the old manager first, so a null player, or one that gives no manager, leaves the
// controller detached. The query methods then return early.
void NUIGuideController::attachQueryManager(SE::ISE_RuvuvIvizud* player) {
  mEpgQueryManager.Reset();
  SE_Ref<SE::ISE_EPGQueryManager> manager;
  if (player && SE::SE_Succeeded(player->GetEPGQueryManager(manager.Out())) && manager) {
    mEpgQueryManager = std::move(manager);
    // One listener for the controller's life: the manager keeps the listener it was first given and
    // refuses a second, so the one it may already hold stays alive and registered.
    if (!mEpgListener) {
      mEpgListener = SE_MakeUnique<CUIEPGListener>(this);
    }
    const std::vector<SE::_SE_EPGFieldLimit>& fields = GuideFieldLimits();
    SE::_SE_EPGInitParams params;
    // The manager gets a plain pointer, so mEpgListener must stay alive for as long as the manager
    // may call it.
    params.listener = mEpgListener.get();
    params.fields = fields.data();
    params.count = static_cast<uint32_t>(fields.size());
    mEpgQueryManager->SE_Init(&params);
  }
  manager.Reset();  // one refused goes here
}

void NUIGuideController::pauseGuideQueries() {
  if (mEpgQueryManager) mEpgQueryManager->SE_Pause();
}

void NUIGuideController::resumeGuideQueries() {
  if (mEpgQueryManager) mEpgQueryManager->SE_Resume();
}

// The reference is moved out under the lock and released after it, so a last release does not run
// the response's cleanup with mMonitor held.
void NUIGuideController::releaseGuideResponse() {
  SE_Ref<SE::ISE_EPGResponse> response;
  {
    PL::MonitorGuard g(mMonitor);
    response = std::move(mEPGResponse);
  }
  response.Reset();
}

// Lets go of the queries without cancelling them; cancelEPGQuery() is the one that cancels. The
// slots are emptied under the lock, the references are released outside it, and the manager goes
// after the queries it created.
void NUIGuideController::releaseGuideQueries() {
  SE_Ref<SE::ISE_EPGQuery> visible, prefetch;
  {
    PL::MonitorGuard g(mMonitor);
    visible = std::move(mUIEPGQuery);
    prefetch = std::move(mDefaultEPGQuery);
  }
  visible.Reset();
  prefetch.Reset();
  mEpgQueryManager.Reset();
}

// To be called only once the manager is done with the listener, because the manager holds it by
// plain pointer.
void NUIGuideController::releaseGuideListener() { mEpgListener.reset(); }

// Static, because attachQueryManager() passes the address of these entries to the manager; they
// stay in place after that call returns.
const std::vector<SE::_SE_EPGFieldLimit>& NUIGuideController::GuideFieldLimits() {
  static const std::vector<SE::_SE_EPGFieldLimit> limits = {{0, 60}, {1, 100}};
  return limits;
}

// ---- Favourites and the guide screen

// An edited list is sent without empty places: only the items that carry a channel go out, numbered 1..n
// in their order, with n as the count, so the service never receives a list with holes.
bool NUIGuideController::updateFavoriteList(const std::vector<PL::Ref<PL::Object>>* items) {
  // Held in a local reference, so the list being edited can't go away if a refreshed one is stored
  // during this method.
  SE_Ref<SE::ISE_TACChannelList> current = mNavigator.favoritesActions()->channelLists().favourites;
  SE::ISE_TACSession* session = mNavigator.handles().mSDK_TACSession.Get();
  if (!items || !session || !current) return false;
  const std::optional<int64_t> listId = UIPropNumber(current.Get(), kGuideListPropId);
  if (!listId) return false;
  // Only items with a channel go out, numbered from 1 in their order.
  std::vector<SE_Ref<ISE_SMPropSet>> sent;
  for (const PL::Ref<PL::Object>& o : *items) {
    auto* item = dynamic_cast<NUIEPGChannelItem*>(o.Get());
    if (!item || !item->mChannelPtr) continue;
    sent.push_back(item->mChannelPtr);
    // The size after the push is the position: for a channel, an item without one and another
    // channel, the two channels get 1 and 2. The number is written into the guide's own channel
    // record, not into a copy.
    item->mChannelPtr->SE_SetProperty(kGuideChannelPropPosition, CSE_SMValue(static_cast<int32_t>(sent.size())));
  }
  uint32_t oldCount = 0;
  NUIReporterCount* counter = mNavigator.usageRecording()->allowedUsageCounter();
  if (counter && SE::SE_Succeeded(current->GetCount(oldCount))) {
    // This is the difference in length, not the number of edits: going from 10 channels to 8 gives
    // 2, and exchanging one channel for another gives 0.
    counter->setIntProp(kGuideCounterFavoriteChannelsChanged,
                        std::abs(static_cast<int32_t>(oldCount) - static_cast<int32_t>(sent.size())));
    counter->setIntProp(kGuideCounterFavoriteListEdited, 1);
  }
  const std::string idText = std::to_string(*listId);
  NUIDataArchiver* archiver = mNavigator.handles().mDataArchiver.Get();
  const NUIEPGData* guide = archiver ? archiver->mEPGData.Get() : nullptr;
  if (!guide) return false;
  SE::_tsFavConfigInfo context;
  context.m_inputType = static_cast<uint32_t>(guide->mInputType);
  // A finder id or line-up id that is not valid stays unset in the context rather than being sent
  // as empty text.
  if (UIIsStringValid(guide->mFinderId)) context.m_finderId = CSE_UAL_Desc8(guide->mFinderId.c_str());
  if (UIIsStringValid(guide->mLineUpId)) context.m_lineupId = CSE_UAL_Desc8(guide->mLineUpId.c_str());
  // Plain pointers for the call; the references in sent keep the channels alive until it returns.
  std::vector<const ISE_SMPropSet*> channels;
  for (const SE_Ref<ISE_SMPropSet>& c : sent) channels.push_back(c.Get());
  const int32_t count = static_cast<int32_t>(channels.size());
  // An emptied list is still sent, as a null array with a count of 0, so the user can remove the
  // last favourite. The result says only whether the request was accepted.
  return session->SE_UpdateFavoriteList(CSE_UAL_Desc8(idText.c_str()), channels.empty() ? nullptr : channels.data(),
                                        count, &context) >= 0;
}

// The service's answer to a list that updateFavoriteList() sent; only code 0 counts as success.
// The answer is dropped if the guide has gone meanwhile.
void NUIGuideController::updateFavoriteListCompleted(int32_t code) {
  NUIEPGView* guide = mNavigator.guideView();
  if (!guide) return;
  guide->favoriteUpdated(code == 0);
}

void NUIGuideController::getMasterFavouriteListCompletedForList() {
  NUIEPGView* guide = mNavigator.guideView();
  if (!guide) return;
  const NUIGuideChannelLists lists = mNavigator.favoritesActions()->channelLists();
  // The error is that of the last list request, taken together with the lists, and it decides
  // before the master list is looked at: an older list still stored is not shown as the answer to
  // a failed download.
  if (lists.error != 0)
    guide->masterListDownloaded(nullptr, false);
  else
    guide->masterListDownloaded(lists.master.Get(), true);
}

void NUIGuideController::reloadEPGTable() {
  if (NUIEPGView* guide = mNavigator.guideView()) guide->epgSubViewEvent(7, nullptr);
}

// ---- The device's and the input's guide data

void NUIGuideController::storeBoxSpecificEPGData() {
  NUIDataArchiver* archiver = mNavigator.handles().mDataArchiver.Get();
  NUIEPGData* data = archiver ? archiver->mEPGData.Get() : nullptr;
  const int32_t index = mNavigator.directoryActions()->getLastConnectedBoxIndex();
  const std::vector<PL::Ref<PL::Object>>& rows = mNavigator.directoryActions()->accountDeviceItems();
  // The index is tested against both ends, since there may be no last connected row. If it is out
  // of range, or the row is of another type, the stored box id stays as it was.
  if (data && index >= 0 && static_cast<size_t>(index) < rows.size())
    if (auto* row = dynamic_cast<NUITavraBoxItem*>(rows[static_cast<size_t>(index)].Get()))
      data->mLastConnectedBoxId = row->mBoxId;
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (data && player) {
    CSE_SMValue fid;
    // A finder id that can't be read as text leaves the archived one in place.
    if (SE::SE_Succeeded(player->SE_GetProperty(kGuidePlayerPropFinderId, fid)))
      if (std::optional<std::string> text = UIFinderIdText(fid.GetData())) data->mFinderId = *text;
    CSE_SMValue country;
    player->SE_GetProperty(kGuidePlayerPropCountryHasGuide, country);
    data->mDoesBoxCountrySupportEpg = static_cast<uint32_t>(country) != 0;
    if (archiver->mSettingsViewData) archiver->mSettingsViewData->mIsEPGFirstTime = false;
  }
  // Also writes the archive to its file, so the box fields set above are saved by this call and
  // need no commit of their own.
  storeInputSpecificEPGDataToFile();
}

// Copies what the guide needs to know about the current input into the archive. Without a device
// or an input the stored values stay, but the launch preference is still checked and the archive
// written.
void NUIGuideController::storeInputSpecificEPGDataToFile() {
  NUIDataArchiver* archiver = mNavigator.handles().mDataArchiver.Get();
  if (!archiver) return;
  NUIEPGData* data = archiver->mEPGData.Get();
  SE::ISE_Tavrabox* device = mNavigator.handles().mSDK_TavraBox.Get();
  if (data && device) {
    SE_Ref<SE::ISE_TB_VideoInput> input;
    if (SE::SE_Succeeded(device->GetCurrentVideoInput(input.Out())) && input) {
      if (std::optional<int64_t> kind = UIPropNumber(input.Get(), SE_TBInputProp::InputKind))
        data->mInputType = static_cast<int32_t>(*kind);
      // Unlike the input kind, which keeps its old value when unreadable, the line-up id is
      // emptied, so a previous input's line-up is not used for this one.
      data->mLineUpId = UIPropText(input.Get(), SE_TBInputProp::Lineup).value_or(std::string());
      if (mNavigator.streamingActions()->isCurrentDeviceUsesIrBlast()) {
        if (SE_RCIL::ISE_TB_RemoteControl* remote = mNavigator.handles().mSDK_RemoteControl.Get()) {
          SE_Ref<SE_RCIL::ISE_RemoteCommand> dvr =
              SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(CSE_UAL_Desc8("F_DVR")));
          // For a device controlled by IR blaster, the input counts as a DVR when its remote has
          // an F_DVR command. Without a remote control object the earlier answer stays.
          data->mIsDVR = static_cast<bool>(dvr);
        }
      } else {
        data->mIsDVR = false;
      }
      const bool guide = UIPropNumber(input.Get(), SE_TBInputProp::GuideCapable).value_or(0) != 0;
      data->mIsFavoriteEPG = guide;
      data->mDoesInputSupportEPG = guide;
    }
  }
  // A launch preference of 1 is kept only while both the box's country and the input support the
  // guide; if either does not, it goes back to 0 before the archive is written.
  if (data && (!data->mDoesBoxCountrySupportEpg || !data->mDoesInputSupportEPG) && archiver->mSettingsViewData &&
      archiver->mSettingsViewData->mLaunchPref == 1)
    archiver->mSettingsViewData->mLaunchPref = 0;
  archiver->commitAllDataToFile();
}

bool NUIGuideController::showGuideInNonStreamingView() {
  NUIDataArchiver* archiver = mNavigator.handles().mDataArchiver.Get();
  if (!archiver || !archiver->mEPGData || !archiver->mMiscData) return false;
  const NUIEPGData& data = *archiver->mEPGData;
  // True only when the archived guide data belongs to the box streamed last and both support flags
  // are set. With data for box 7 and box 9 streamed last, the answer is false whatever the flags
  // say.
  return data.mLastConnectedBoxId == archiver->mMiscData->mLastStreamedBoxId && data.mDoesBoxCountrySupportEpg &&
         data.mDoesInputSupportEPG;
}

// ---- Leaving the guide screen and a chosen programme

void NUIGuideController::leaveGuideScreen() {
  // The guide is either a screen of its own or an overlay on the video. The first goes back to the
  // home screen, the second only takes the overlay away and the stream goes on. Other main states
  // change nothing.
  const int32_t main = mNavigator.mainState();
  if (main == EMainStateGuide) {
    mNavigator.setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
    // Must run before the switch, which reads the home screen from the slot this call fills.
    mNavigator.screenMaking()->createNonStreamingView();
    mNavigator.switchToView(mNavigator.screens().mNonStreamingView.Get(), &mNavigator.screens().mEPGView,
                            EViewTransitionFlipFromRight, false);
  } else if (main == EMainStateStreaming) {
    PL::Application::Shared().SetStatusBarHidden(true, false);
    mNavigator.showAcitivityIndicator(true);
    mNavigator.setSubState(EStreamingSubStateVideoOnly);
    mNavigator.removeStreamingSubView(&mNavigator.screens().mEPGView, EViewTransitionStreamingSlideFromRight,
                                      false);
  }
}

// While streaming, the channel is changed on the running stream. From the guide as a screen of its
// own, the choice is first left on the player and then a connection is started. With a null item
// the streaming case does nothing, while the guide case still connects, without a new start
// channel.
void NUIGuideController::tuneToGuideProgramme(NUIEPGCellItem* item) {
  mNavigator.directoryActions()->markCustomIr();
  mNavigator.usageRecording()->deviceUsageLog()->logWrenEventWithFIDAndMsg("EPG: Program Selected");
  const int32_t main = mNavigator.mainState();
  if (main == EMainStateStreaming) {
    if (item) handleEPGCellCliCkedWhileStreaming(*item);
  } else if (main == EMainStateGuide) {
    // Comes before the change to the connecting state, so the channel and keys are on the player
    // when the connection begins.
    if (item) sendRightClicksForItem(*item);
    mNavigator.session().mConnectType = kGuideConnectType;
    mNavigator.setMainState(EMainStateConnecting, EStreamingSubStateNone, ETransitionStateNone);
    PL::Ref<NUIConnectView>& connect = mNavigator.screens().mConnectView;
    // The slot may still hold an earlier connect screen, which has to leave its parent view before
    // the slot is given a new one.
    removeSuperViewAndRelease(connect);
    const PL::Value* dict = mNavigator.screenMaking()->getSizeDict("NUIConnectView");
    connect = PL::Make<NUIConnectView>("LocatingText", &mNavigator.commandTarget(), dict ? *dict : PL::Value());
    mNavigator.setLabelForConnectingView();
    mNavigator.switchToView(connect.Get(), &mNavigator.screens().mEPGView, kGuideSwitchPlain, false);
  }
}

// Reaches a programme further along the row by remote keys: tune to the channel, open the box's
// own guide, then move right once per click. The order matters, as the cursor moves only make
// sense inside that guide. With no clicks, tuning is enough.
void NUIGuideController::handleEPGCellCliCkedWhileStreaming(const NUIEPGCellItem& item) {
  mNavigator.session().mShowDPadDuringStreamStart = item.mNoOfRightClicks > 0;
  mNavigator.streamingActions()->switchToChannelNumber(item.mChannelNumber);
  SE_RCIL::ISE_TB_RemoteControl* remote = mNavigator.handles().mSDK_RemoteControl.Get();
  if (item.mNoOfRightClicks > 0 && remote) {
    SE_Ref<SE_RCIL::ISE_RemoteCommand> guide =
        SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(CSE_UAL_Desc8("F_PROGUIDE")));
    if (guide) {
      mNavigator.streamingActions()->sendIrCommand(guide->GetCode());
      if (mNavigator.usageRecording()->isPrivacyPolicyEnabled())
        mNavigator.usageRecording()->remoteControlPressed("F_PROGUIDE", 1);
    }
    SE_Ref<SE_RCIL::ISE_RemoteCommand> right =
        SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(CSE_UAL_Desc8("F_CURSOR_RIGHT")));
    if (right) {
      // Sent in portions of at most 48: 100 clicks go out as 48, 48 and 4. The last portion takes
      // left below zero, which ends the loop.
      for (int32_t left = item.mNoOfRightClicks; left > 0; left -= kGuideMaxCodesPerArray) {
        const int32_t n = std::min(left, kGuideMaxCodesPerArray);
        mNavigator.streamingActions()->sendIrCommandArrayWithCount(
            std::vector<uint8_t>(static_cast<size_t>(n), right->GetCode()), n);
        if (mNavigator.usageRecording()->isPrivacyPolicyEnabled())
          mNavigator.usageRecording()->remoteControlPressed("F_CURSOR_RIGHT", n);
      }
    }
  }
  mNavigator.setSubState(EStreamingSubStateVideoOnly);
  mNavigator.removeStreamingSubView(&mNavigator.screens().mEPGView, EViewTransitionStreamingFade, false);
}

// Builds the comma-separated keys for the start of a stream. Two clicks with the screen saver
// bypass give "F_SELECT,F_PROGUIDE,F_CURSOR_RIGHT,F_CURSOR_RIGHT"; no clicks with the bypass give
// "F_LIVETV,F_SELECT"; neither gives an empty text.
std::string NUIGuideController::guideStartKeyFunctions(bool bypassScreenSaver, int32_t rightClicks) {
  std::string keys;
  if (rightClicks > 0) {
    keys = bypassScreenSaver ? "F_SELECT,F_PROGUIDE" : "F_PROGUIDE";
    for (int32_t i = 0; i < rightClicks; ++i) keys += ",F_CURSOR_RIGHT";
  } else if (bypassScreenSaver) {
    keys = "F_LIVETV,F_SELECT";
  }
  return keys;
}

// Sends nothing itself, as there is no stream yet: it leaves the channel and the keys as player
// properties for the connection that follows. Without a player nothing is stored, and the D-pad
// flag is not touched either.
void NUIGuideController::sendRightClicksForItem(const NUIEPGCellItem& item) {
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (!player) return;
  NUIDataArchiver* archiver = mNavigator.handles().mDataArchiver.Get();
  const bool bypass = archiver && archiver->mSettingsViewData && archiver->mSettingsViewData->mIsBypassScreenSaverOn;
  const std::string keys = guideStartKeyFunctions(bypass, item.mNoOfRightClicks);
  player->SE_SetProperty(kGuidePlayerPropStartChannel, CSE_SMValue(CSE_UAL_Desc16(item.mChannelNumber.c_str())));
  // Written even when empty, so keys left by an earlier choice are not sent for this one.
  player->SE_SetProperty(kGuidePlayerPropStartKeyFunctions, CSE_SMValue(CSE_UAL_Desc16(keys.c_str())));
  mNavigator.session().mShowDPadDuringStreamStart = item.mNoOfRightClicks > 0;
}
