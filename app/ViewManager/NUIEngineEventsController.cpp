// The engine-event drains, run on the main thread where the event handler (SDKEventHandler.h) posts them, and
// the steps they lead to: the player-initialised step and the end of a stop. The offline-mode refreshes of
// the favourite and master lists are the favourites controller's, the device list's the directory
// controller's.
//
// Every drain runs one loop: while its queue holds records, take the first under the event monitor, let the
// lock go, and handle the record. An engine thread may append while a record is handled; the loop takes the
// new record before it returns.
#include "ViewManager/NUIEngineEventsController.h"

#include <string>

#include "Account/NUIAccountController.h"
#include "Account/NUIConnectView.h"
#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Common/UIViewHelpers.h"
#include "Config/ConfigService.h"
#include "Directory/NUIDirectoryController.h"
#include "Engine/Events.h"
#include "Guide/NUIFavoritesController.h"
#include "Guide/NUIGuideController.h"
#include "Player/RuvuvIvizud.h"
#include "SM/Value.h"
#include "Streaming/NUIChannelOverlaysController.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Streaming/NUIOptionsBarController.h"
#include "Streaming/NUIStreamStatusController.h"
#include "Streaming/NUIStreamingController.h"
#include "Streaming/NUIStreamingErrorsController.h"
#include "Streaming/NUIStreamingView.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUILifeCycleController.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/SDKEvents.h"

namespace {

// Player properties read on an HDMI status change (signed bytes): source connected, video present,
// copy protection on.
constexpr int32_t kHdmiConnectedProperty = 10001;
// These ids have a second role: HdmiSignalState returns the id of the property that failed as its
// event, so changing one also changes what the streaming view receives.
constexpr int32_t kHdmiVideoProperty = 10002;
constexpr int32_t kHdcpProperty = 10003;
// Player property: the measured round-trip time.
constexpr int32_t kRoundTripTimeProperty = 227;
// Information code of the stream details.
constexpr int32_t kStreamInfoCode = 16;
// Refresh status: the account service refused the stored credentials.
constexpr int32_t kRefreshCredentialsRejected = 3;

// Takes the first record of queue under the monitor (null when empty).
template <class R>
PL::Ref<R> TakeFirst(PL::Monitor& monitor, std::vector<PL::Ref<PL::Object>>& queue) {
  // The guard spans the whole body, so the empty test and the removal are one step as seen by an
  // appending engine thread. It lets go on return, before the caller handles the record.
  PL::MonitorGuard g(monitor);
  if (queue.empty()) return PL::Ref<R>();
  // The reference is moved out before the slot is erased, so the record outlives its place in the
  // queue. Taking from the front and appending at the back keeps arrival order.
  PL::Ref<PL::Object> first = std::move(queue.front());
  queue.erase(queue.begin());
  // The cast is unchecked: the queues store plain objects, so each must be filled only with the
  // record type its drain names here.
  return PL::Ref<R>(static_cast<R*>(first.Get()));
}

// Gives null both for an empty slot and for a view of another kind, so callers need a single test.
// The pointer is borrowed from the slot.
template <class T>
T* As(const PL::Ref<PL::View>& v) {
  return dynamic_cast<T*>(v.Get());
}

}  // namespace

NUIEngineEventsController::NUIEngineEventsController(NUIEngineEventsNavigator& navigator) : mNavigator(navigator) {}

// The member pointer picks the queue, for example &NUIEngineEventsController::mErrorQueue, so one
// locked append serves all six queues.
void NUIEngineEventsController::enqueue(Queue NUIEngineEventsController::*queue, PL::Ref<PL::Object> record) {
  PL::MonitorGuard g(mNavigator.eventMonitor());
  (this->*queue).push_back(std::move(record));
}

void NUIEngineEventsController::clearQueuesLocked() {
  // The list is written out by hand: a queue added to the class must be added here too, or its
  // records survive the clearing.
  for (Queue* q : {&mOnOperationCompleteEventQueue, &mAsyncEventQueue, &mAsyncInfoQueue, &mStatusQueue, &mErrorQueue,
                   &mRefreshEventQueue})
    q->clear();
}

// The tests run in order and the first failure names the event: (0, 1, 0) gives {false, 10001},
// (1, 0, 1) gives {false, 10002} and (1, 1, 1) gives {false, 10003}. (1, 1, 0) passes them all and
// gives {true, -1}.
std::pair<bool, int32_t> NUIEngineEventsController::HdmiSignalState(int8_t connected, int8_t video, int8_t hdcp) {
  if (connected == 0) return {false, kHdmiConnectedProperty};
  if (connected == 1 && video == 0) return {false, kHdmiVideoProperty};
  if (connected == 1 && video == 1 && hdcp == 1) return {false, kHdcpProperty};
  return {true, -1};
}

// ---- Drains

bool NUIEngineEventsController::takeStatusChange(int32_t& status) {
  // Takes one record per call, unlike the drains, so the caller decides when to ask for the next.
  // When the queue is empty, status is left as it was.
  PL::Ref<NUISDKStatusChangeEvent> record = TakeFirst<NUISDKStatusChangeEvent>(mNavigator.eventMonitor(), mStatusQueue);
  if (!record) return false;
  status = record->mEvent;
  return true;
}

void NUIEngineEventsController::handleOnErrorEvent() {
  // The reference lives for one pass of the loop, so each record is let go before the next is
  // taken; an empty reference ends the loop.
  while (PL::Ref<NUISDKAsyncEvent> r = TakeFirst<NUISDKAsyncEvent>(mNavigator.eventMonitor(), mErrorQueue)) {
    const int32_t code = r->mEvent;
    // A code outside these cases, such as 48 or 8, is still taken from the queue and then dropped.
    if (code >= 49 && code <= 53)
      mNavigator.streamingErrorsController()->handleMapleEvents(code);
    else if (code == 7)
      mNavigator.streamingErrorsController()->handleConnectionLost();
    else if (code == 6)
      mNavigator.streamingErrorsController()->handleGotKicked();
  }
}

void NUIEngineEventsController::handleOnAsyncEvent() {
  for (;;) {
    // Without a streaming view the records wait for a later drain.
    if (!mNavigator.screens().mStreamingView.Get()) return;
    // Taken only after the view test above, which is repeated on every pass because handling a
    // record can stop streaming. Testing after the take would lose the record in hand.
    PL::Ref<NUISDKAsyncEvent> r = TakeFirst<NUISDKAsyncEvent>(mNavigator.eventMonitor(), mAsyncEventQueue);
    if (!r) return;
    // This can be null although the slot is filled, when the view there is of another kind; hence
    // the tests in the cases below.
    NUIStreamingView* streaming = mNavigator.streamingView();
    switch (r->mEvent) {
      case 1:
        if (streaming) streaming->SetVideoSignalState(true, -1);
        break;
      // The event code itself, 2 or 3, is passed on as the reason, in the same argument that
      // carries 10001 to 10003 for an HDMI change.
      case 2:
      case 3:
        if (streaming) streaming->SetVideoSignalState(false, r->mEvent);
        break;
      case 4:
        if (streaming) streaming->ClearScreen();
        mNavigator.optionsBarController()->enableAVModeButton();
        mNavigator.streamStatusController()->checkIfAudioOnlyChannel(4);
        break;
      case 5:
        if (streaming) streaming->ClearScreen();
        if (auto* listen = As<NUIListenOnlyView>(mNavigator.screens().mListenOnlyView))
          listen->setBackButtonDimmed(false);
        mNavigator.streamStatusController()->checkIfAudioOnlyChannel(5);
        break;
      case 9:
        mNavigator.streamingActions()->checkForMinFW();
        break;
      case 10:
        mNavigator.streamStatusController()->handleUnsupportedTBModel();
        break;
      case 11:
        mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
        showCustomAlert(std::string("TBILErrorsBoxUnconfiguredTitle"),
                        std::string("ViVavidDirectoryBoxUnconfiguredErrorText"));
        break;
      case 12:
        mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(0);
        showCustomAlert(std::string("MediaPlayerErrorTitle"), std::string("MediaPlayerErrorMsg"));
        break;
      case 14:
      case 15:
        if (streaming) streaming->restartPlayer();
        break;
      case 17: {
        // Each condition guards the next: the property is read only with a player, and v is
        // converted only after a successful read. If anything is absent the report is skipped and
        // the displayed time stays.
        CSE_SMValue v;
        SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
        if (player && SE::SE_Succeeded(player->SE_GetProperty(kRoundTripTimeProperty, v)) && streaming &&
            streaming->mStreamInfo)
          streaming->mStreamInfo->setMRoundTripTime(static_cast<int32_t>(v));
        break;
      }
      case 20: {
        // Reads one property as a signed byte, or gives the fallback when there is no player or
        // the read fails.
        auto read = [this](int32_t id, int8_t fallback) {
          CSE_SMValue v;
          SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
          if (!player || SE::SE_Failed(player->SE_GetProperty(id, v))) return fallback;
          return static_cast<int8_t>(static_cast<int32_t>(v));
        };
        // With nothing readable the fallbacks make (1, 1, 0), which gives {true, -1}: a failed
        // read is not shown as a lost signal.
        const auto [present, event] =
            HdmiSignalState(read(kHdmiConnectedProperty, 1), read(kHdmiVideoProperty, 1), read(kHdcpProperty, 0));
        if (streaming) streaming->SetVideoSignalState(present, event);
        break;
      }
      default:
        break;
    }
  }
}

void NUIEngineEventsController::handleOnAsyncInfo() {
  while (PL::Ref<NUISDKAsyncInfo> r = TakeFirst<NUISDKAsyncInfo>(mNavigator.eventMonitor(), mAsyncInfoQueue)) {
    // A report with another code, or with code 16 but no set, skips this call and only has its set
    // released. The set is passed as a plain pointer, and the record's own reference ends just
    // below.
    if (r->mEvent == kStreamInfoCode && r->mEventInfo)
      mNavigator.streamStatusController()->setStreamInfo(r->mEventInfo.Get());
    r->mEventInfo.Reset();  // every set taken is released here
  }
}

void NUIEngineEventsController::handleOnOperationComplete() {
  while (PL::Ref<NUISDKEvent> r = TakeFirst<NUISDKEvent>(mNavigator.eventMonitor(), mOnOperationCompleteEventQueue)) {
    const int32_t result = r->mErrorCode;
    switch (r->mOpCode) {
      case 1:
        mNavigator.streamingErrorsController()->handleStartCompletedWithError(result);
        break;
      case 2:
        operationStopped(result);
        break;
      // Both codes share one path. The seek comes first and does not depend on the result, so it
      // also happens when the change failed.
      case 5:
      case 6:
        checkForStreamingViewAndSeekPlayer();
        mNavigator.channelOverlaysController()->handleChannelChangeCompletedWithError(result);
        break;
      case 7:
        checkForStreamingViewAndSeekPlayer();
        mNavigator.streamingErrorsController()->handleInputChangeCompletedWithError(result);
        break;
      case 9: {
        // The answer matters only in these two states. The break leaves the switch, not the loop,
        // so later records are still handled.
        const int32_t main = mNavigator.mainState();
        if (main != EMainStateLoggingIn && main != EMainStateDirectory) break;
        // Must precede the directory controller's call, so that it finds the new account error and
        // no old lists. The call takes the event monitor itself; the drain no longer holds it
        // here.
        mNavigator.dropDirectoryListsWithError(result);
        mNavigator.directoryController()->tacDiretoryDownloadComplete();
        break;
      }
      case 12:
        mNavigator.accountActions()->loginCompletedWithError(result);
        break;
      case 15:
        mNavigator.directoryController()->addTavraboxCompletedWithError(result);
        break;
      case 18:
        playerInitialized(result);
        break;
      case 20:
        mNavigator.streamingActions()->loadRemoteControlArray();
        break;
      default:
        break;
    }
  }
}

void NUIEngineEventsController::handleOnRefreshEvent() {
  while (PL::Ref<NUISDKRefreshEvent> r = TakeFirst<NUISDKRefreshEvent>(mNavigator.eventMonitor(), mRefreshEventQueue)) {
    const int32_t type = r->mRefreshType;
    // A finished refresh that changed something is adopted here. A favourites record that is
    // finished but unchanged falls through to the last branch and refreshes the list, while one
    // that is changed but has no list does nothing.
    if (r->mRefreshStatus == SE_OFFLINE_STATUS_DONE && r->mChangeStatus == 1) {
      auto* list = static_cast<SE::ISE_TACChannelList*>(r->mNewData);
      // The pointer was cast before the type was known, so it may be used only in the two
      // channel-list branches. The device list is detached instead, which passes the record's
      // reference to the directory controller.
      if (type == SE_OFFLINE_OP_MASTER_LIST && list)
        mNavigator.favoritesController()->offlineModeMasterListRefresh(list);
      else if (type == SE_OFFLINE_OP_FAVOURITES && list)
        mNavigator.favoritesController()->offlineModeFavListRefresh(list);
      else if (type == SE_OFFLINE_OP_DEVICE_LIST && r->mNewBoxList)
        mNavigator.directoryController()->offlineModeBoxListRefresh(r->mNewBoxList.Detach());
    } else if (r->mRefreshStatus == kRefreshCredentialsRejected) {
      // Several refusals may be queued together. The first one sets the login state, so the
      // following ones do not log out or show the alert again.
      if (mNavigator.mainState() != EMainStateLoginScreen) {
        // Must be asked before the state changes, because the answer depends on the current main
        // state; afterwards it would no longer name the screen being left.
        PL::Ref<PL::View>* current = mNavigator.getViewToRemove();
        mNavigator.setMainState(EMainStateLoginScreen);
        mNavigator.accountActions()->doTACLogout();
        // An earlier login screen is removed first, so the slot tested below holds only what the
        // creation put there. If it is empty there is no switch, but the alert still appears.
        removeSuperViewAndRelease(mNavigator.screens().mTACLoginView);
        mNavigator.accountActions()->createTACLoginView();
        if (PL::Ref<PL::View>& login = mNavigator.screens().mTACLoginView)
          mNavigator.switchToView(login.Get(), current, 0, false);
        showCustomAlert(std::string("TACLoginInvalidUserNameTitle"), std::string("TACLoginInvalidUserNameMsg"));
      }
    } else if (type == SE_OFFLINE_OP_FAVOURITES) {
      mNavigator.favoritesController()->refreshFavList();
    }
    // A device list not adopted above goes with the record.
  }
}

void NUIEngineEventsController::handleFavoriteUpdateComplete(NUISDKEvent* record) {
  if (!record) return;
  if (record->mOpCode == TAC_UPDATE_REPLACE_LIST)
    mNavigator.guideController()->updateFavoriteListCompleted(record->mErrorCode);
}

// ---- Steps

void NUIEngineEventsController::playerInitialized(int32_t) {
  if (SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get()) {
    SE_Ref<SE::ISE_TACSession>& sessionHeld = mNavigator.handles().mSDK_TACSession;
    // Dropped before the player is asked, so a failed request leaves no session rather than one
    // from before. The configuration service below follows the same pattern.
    sessionHeld.Reset();
    {
      SE_Ref<SE::ISE_TACSession> session;  // one refused comes back here and goes at once
      if (SE::SE_Succeeded(player->GetRozerUrururer(session.Out()))) sessionHeld = std::move(session);
    }

    SE_Ref<ISE_ConfigService>& configHeld = mNavigator.handles().mConfigService;
    configHeld.Reset();
    {
      SE_Ref<ISE_ConfigService> config;
      if (SE::SE_Succeeded(player->GetConfigServices(config.Out()))) configHeld = std::move(config);
    }

    // Has to follow the storing of the service above, since it copies that service's values into
    // the archive.
    mNavigator.lifeCycleActions()->updateConfigData();

    mNavigator.guideController()->attachQueryManager(mNavigator.handles().mSDK_RuvuvIvizud.Get());
  }
  // This choice is made even without a player. With the root view loaded, the connect screen goes
  // before the next view is decided and the step after loading is run here; otherwise the root
  // controller is made first.
  if (mNavigator.overlaysRootView()) {
    removeSuperViewAndRelease(mNavigator.screens().mConnectView);
    mNavigator.screenMaking()->decideViewToLaunch();
    mNavigator.doNextStepAfterLoadView();
  } else {
    mNavigator.createViewController();
    mNavigator.screenMaking()->decideViewToLaunch();
  }
}

void NUIEngineEventsController::operationStopped(int32_t result) {
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  // Analytics go out only if every condition holds: a player, settings with the privacy policy
  // enabled, a substate other than the guide, logs not already sent on exit, and no load-only run.
  // The archive and its settings are tested before they are read.
  if (mNavigator.handles().mSDK_RuvuvIvizud && archive && archive->mSettingsViewData &&
      archive->mSettingsViewData->mIsPrivacyPolicyEnabled && mNavigator.subState() != EStreamingSubStateGuide &&
      !mNavigator.session().m_bLogsSentOnAppExit && !mNavigator.session().bLoadOnlyMode)
    mNavigator.analyticsRecorder()->sendAnalyticsData(false);
  // Runs whatever was decided about analytics, so the end of the stop is always passed on with its
  // result.
  mNavigator.streamingErrorsController()->handleStopCompletedWithError(result);
}

void NUIEngineEventsController::checkForStreamingViewAndSeekPlayer() {
  // Does nothing without a streaming view, so the drains can call it before handling any channel
  // or input change.
  if (NUIStreamingView* streaming = mNavigator.streamingView()) streaming->seekPlayer();
}
