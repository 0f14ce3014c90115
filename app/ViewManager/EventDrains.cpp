// The view manager's drains of the engine-event queues, run on the main thread where the event handler
// (SDKEventHandler.h) posts them, and the steps they lead to: the player-initialised step, the end of a
// stop and the offline-mode refreshes of the favourite and master lists (the device list's is the directory
// controller's).
//
// Every drain runs one loop: while its queue holds records, take the first under mMonitor, let the lock
// go, and handle the record. An engine thread may append while a record is handled; the loop takes the
// new record before it returns.
#include <cstdint>

#include "Account/NUIConnectView.h"
#include "Account/NUITACLoginView.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGView.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/SDKEvents.h"
#include "platform/ui/Bundle.h"

namespace {

// Player properties read on an HDMI status change (signed bytes): source connected, video present,
// copy protection on.
constexpr int32_t kHdmiConnectedProperty = 10001;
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
  // The guard covers only the removal and is released on return, so the caller handles the record
  // with mMonitor free and may take it again, as the directory step of handleOnOperationComplete
  // does.
  PL::MonitorGuard g(monitor);
  if (queue.empty()) return PL::Ref<R>();
  PL::Ref<PL::Object> first = std::move(queue.front());
  queue.erase(queue.begin());
  // The cast is unchecked: each drain must name the record type that its queue really holds.
  return PL::Ref<R>(static_cast<R*>(first.Get()));
}

// Gives null both for an empty reference and for a view of another class, so callers test the
// result before use.
template <class T>
T* As(const PL::Ref<PL::View>& v) {
  return dynamic_cast<T*>(v.Get());
}

}  // namespace

// The tests run from cable to picture to copy protection, and the first that fails names its
// property as the reason. Connected 1 with video 0 gives {false, 10002}; 1, 1 with protection 1
// gives {false, 10003}; 1, 1, 0 gives {true, -1}. Values other than 0 and 1 match no test and also
// count as a signal.
std::pair<bool, int32_t> NUIViewManager::HdmiSignalState(int8_t connected, int8_t video, int8_t hdcp) {
  if (connected == 0) return {false, kHdmiConnectedProperty};
  if (connected == 1 && video == 0) return {false, kHdmiVideoProperty};
  if (connected == 1 && video == 1 && hdcp == 1) return {false, kHdcpProperty};
  return {true, -1};
}

// ---- Drains

void NUIViewManager::handleOnErrorEvent() {
  // TakeFirst's null reference ends the loop. A record whose code matches no branch is still taken
  // and dropped.
  while (PL::Ref<NUISDKAsyncEvent> r = TakeFirst<NUISDKAsyncEvent>(mMonitor, mErrorQueue)) {
    const int32_t code = r->mEvent;
    if (code >= 49 && code <= 53)
      mStreamingErrors->handleMapleEvents(code);
    else if (code == 7)
      mStreamingErrors->handleConnectionLost();
    else if (code == 6)
      mStreamingErrors->handleGotKicked();
  }
}

void NUIViewManager::handleOnAsyncEvent() {
  // The view is tested again on each turn because handling a record can end streaming, as cases 11
  // and 12 do. Records behind such a one then stay queued.
  for (;;) {
    // Without a streaming view the records wait for a later drain.
    if (!mStreamingView) return;
    PL::Ref<NUISDKAsyncEvent> r = TakeFirst<NUISDKAsyncEvent>(mMonitor, mAsyncEventQueue);
    if (!r) return;
    // Null when mStreamingView holds another class. The record is still consumed; only the steps
    // on the streaming view are skipped.
    auto* streaming = As<NUIStreamingView>(mStreamingView);
    switch (r->mEvent) {
      case 1:
        if (streaming) streaming->SetVideoSignalState(true, -1);
        break;
      // The event code itself, 2 or 3, is passed on as the reason for the lost signal; case 1
      // passes -1 for none.
      case 2:
      case 3:
        if (streaming) streaming->SetVideoSignalState(false, r->mEvent);
        break;
      case 4:
        if (streaming) streaming->ClearScreen();
        mOptions->enableAVModeButton();
        mStreamStatus->checkIfAudioOnlyChannel(4);
        break;
      case 5:
        if (streaming) streaming->ClearScreen();
        if (auto* listen = As<NUIListenOnlyView>(mListenOnlyView)) listen->setBackButtonDimmed(false);
        mStreamStatus->checkIfAudioOnlyChannel(5);
        break;
      case 9:
        checkForMinFW();
        break;
      case 10:
        mStreamStatus->handleUnsupportedTBModel();
        break;
      case 11:
        stopStreamingSwitchToNonStreamingView(4);
        showCustomAlert(std::string("TBILErrorsBoxUnconfiguredTitle"),
                        std::string("ViVavidDirectoryBoxUnconfiguredErrorText"));
        break;
      case 12:
        stopStreamingSwitchToNonStreamingView(0);
        showCustomAlert(std::string("MediaPlayerErrorTitle"), std::string("MediaPlayerErrorMsg"));
        break;
      case 14:
      case 15:
        if (streaming) streaming->restartPlayer();
        break;
      // The value is stored only when the player answers and the view already has a stream-info
      // object; otherwise the measurement is dropped.
      case 17: {
        CSE_SMValue v;
        if (mSDK_RuvuvIvizud && SE::SE_Succeeded(mSDK_RuvuvIvizud->SE_GetProperty(kRoundTripTimeProperty, v)) &&
            streaming && streaming->mStreamInfo)
          streaming->mStreamInfo->setMRoundTripTime(static_cast<int32_t>(v));
        break;
      }
      case 20: {
        // The fallback stands in when there is no player or the property can't be read. With the
        // fallbacks 1, 1 and 0 used below, HdmiSignalState answers {true, -1}, so a failed read
        // alone never reports a lost signal.
        auto read = [this](int32_t id, int8_t fallback) {
          CSE_SMValue v;
          if (!mSDK_RuvuvIvizud || SE::SE_Failed(mSDK_RuvuvIvizud->SE_GetProperty(id, v))) return fallback;
          return static_cast<int8_t>(static_cast<int32_t>(v));
        };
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

void NUIViewManager::handleOnAsyncInfo() {
  while (PL::Ref<NUISDKAsyncInfo> r = TakeFirst<NUISDKAsyncInfo>(mMonitor, mAsyncInfoQueue)) {
    // Information under other codes is dropped, but its set is released by the next line all the
    // same.
    if (r->mEvent == kStreamInfoCode && r->mEventInfo) mStreamStatus->setStreamInfo(r->mEventInfo.Get());
    r->mEventInfo.Reset();  // every set taken is released here
  }
}

void NUIViewManager::handleOnOperationComplete() {
  while (PL::Ref<NUISDKEvent> r = TakeFirst<NUISDKEvent>(mMonitor, mOnOperationCompleteEventQueue)) {
    const int32_t result = r->mErrorCode;
    switch (r->mOpCode) {
      case 1:
        mStreamingErrors->handleStartCompletedWithError(result);
        break;
      case 2:
        operationStopped(result);
        break;
      case 5:
      // Both codes end a channel change. The player seeks before the result is passed on, whether
      // the change succeeded or failed; case 7 keeps the same order for an input change.
      case 6:
        checkForStreamingViewAndSeekPlayer();
        mChannelOverlays->handleChannelChangeCompletedWithError(result);
        break;
      case 7:
        checkForStreamingViewAndSeekPlayer();
        mStreamingErrors->handleInputChangeCompletedWithError(result);
        break;
      case 9: {
        // A directory result counts only while logging in or on the directory screen. In any other
        // state the break leaves the error and both lists as they were.
        const int32_t main = mStage->mMainState;
        if (main != EMainStateLoggingIn && main != EMainStateDirectory) break;
        {
          // The error and the two lists change under one lock, so a thread that also takes
          // mMonitor can't see the new error beside the old lists. The block ends before the
          // directory controller is called, which keeps the lock out of its work.
          PL::MonitorGuard g(mMonitor);
          mTacError = result;
          mTACDirectoryList.Reset();
          mLANBoxDirectoryList.Reset();
        }
        mDirectory->tacDiretoryDownloadComplete();
        break;
      }
      case 12:
        mAccount->loginCompletedWithError(result);
        break;
      case 15:
        mDirectory->addTavraboxCompletedWithError(result);
        break;
      case 18:
        playerInitialized(result);
        break;
      case 20:
        loadRemoteControlArray();
        break;
      default:
        break;
    }
  }
}

void NUIViewManager::handleOnRefreshEvent() {
  while (PL::Ref<NUISDKRefreshEvent> r = TakeFirst<NUISDKRefreshEvent>(mMonitor, mRefreshEventQueue)) {
    const int32_t type = r->mRefreshType;
    // Only a finished refresh that reports a change brings a new list. A favourites refresh that
    // finished with another change status falls through to the last branch and shows the list
    // already held; one that reports a change without data does nothing.
    if (r->mRefreshStatus == SE_OFFLINE_STATUS_DONE && r->mChangeStatus == 1) {
      if (type == SE_OFFLINE_OP_MASTER_LIST && r->mNewData)
        offlineModeMasterListRefresh(static_cast<SE::ISE_TACChannelList*>(r->mNewData));
      else if (type == SE_OFFLINE_OP_FAVOURITES && r->mNewData)
        offlineModeFavListRefresh(static_cast<SE::ISE_TACChannelList*>(r->mNewData));
      else if (type == SE_OFFLINE_OP_DEVICE_LIST && r->mNewBoxList)
        mDirectory->offlineModeBoxListRefresh(r->mNewBoxList.Detach());
    } else if (r->mRefreshStatus == kRefreshCredentialsRejected) {
      // When the login screen is already up, a further refusal neither rebuilds it nor repeats the
      // alert.
      if (mStage->mMainState != EMainStateLoginScreen) {
        // Must come before setMainState: getViewToRemove picks the outgoing screen from the
        // current main state, and also stops streaming where that state calls for it.
        PL::Ref<PL::View>* current = getViewToRemove();
        setMainState(EMainStateLoginScreen);
        mAccount->doTACLogout();
        removeSuperViewAndRelease(mTACLoginView);
        createTACLoginView();
        // createTACLoginView returns without a view when archived data is missing. The switch is
        // then skipped, but the alert still appears.
        if (mTACLoginView) switchToView(mTACLoginView.Get(), current, 0, false);
        showCustomAlert(std::string("TACLoginInvalidUserNameTitle"), std::string("TACLoginInvalidUserNameMsg"));
      }
    } else if (type == SE_OFFLINE_OP_FAVOURITES) {
      refreshFavList();
    }
    // A device list not adopted above goes with the record.
  }
}

void NUIViewManager::handleFavoriteUpdateComplete(NUISDKEvent* record) {
  if (!record) return;
  // Only a completed list replacement concerns the guide; other operation codes are ignored.
  if (record->mOpCode == TAC_UPDATE_REPLACE_LIST) mGuide->updateFavoriteListCompleted(record->mErrorCode);
}

// ---- Steps

void NUIViewManager::playerInitialized(int32_t) {
  // Without a player the services are skipped, but the choice of screen below still takes place.
  if (mSDK_RuvuvIvizud) {
    // The old session is let go before the new one is requested, so a failed request leaves the
    // member empty and not pointing at an earlier session. The configuration service below follows
    // the same pattern.
    mSDK_TACSession.Reset();
    {
      SE_Ref<SE::ISE_TACSession> session;  // one refused comes back here and goes at once
      if (SE::SE_Succeeded(mSDK_RuvuvIvizud->GetRozerUrururer(session.Out()))) mSDK_TACSession = std::move(session);
    }

    mConfigService.Reset();
    {
      SE_Ref<ISE_ConfigService> config;
      if (SE::SE_Succeeded(mSDK_RuvuvIvizud->GetConfigServices(config.Out()))) mConfigService = std::move(config);
    }

    // Comes after mConfigService is renewed, since the values are that service's, and before the
    // launch view is chosen, since screens such as the login view read the archived configuration.
    updateConfigData();

    mGuide->attachQueryManager(mSDK_RuvuvIvizud.Get());
  }
  // With the root view loaded, the connect screen is removed, the launch view is chosen and the
  // step after loading is run from here. Otherwise the view controller has to be created before
  // the choice, and this branch doesn't run that step itself.
  if (mViewController && mViewController->IsViewLoaded()) {
    removeSuperViewAndRelease(mConnectView);
    decideViewToLaunch();
    doNextStepAfterLoadView();
  } else {
    createViewController();
    decideViewToLaunch();
  }
}

void NUIViewManager::operationStopped(int32_t result) {
  // A usage record goes out only with the privacy setting on, outside the guide sub-state, when
  // none was sent at app exit and the connection wasn't load-only. The stop's result is passed on
  // in every case, after the record.
  if (mSDK_RuvuvIvizud && mDataArchiver && mDataArchiver->mSettingsViewData &&
      mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled && mStage->mSubState != EStreamingSubStateGuide &&
      !m_bLogsSentOnAppExit && !bLoadOnlyMode)
    mAnalytics->sendAnalyticsData(false);
  mStreamingErrors->handleStopCompletedWithError(result);
}

void NUIViewManager::checkForStreamingViewAndSeekPlayer() {
  if (auto* streaming = As<NUIStreamingView>(mStreamingView)) streaming->seekPlayer();
}

PL::Ref<PL::View>* NUIViewManager::connectViewToRemove() {
  // The connect screen moves into a holder of the kind the view switch takes, which releases it there.
  mConnectViewToRemove = mConnectView;
  // Emptying the member means the next connect screen is made anew. The holder is a member too, so
  // the returned address outlives this call, but a second call overwrites it, with null if no
  // connect screen was made in between.
  mConnectView.Reset();
  return &mConnectViewToRemove;
}

PL::Ref<PL::View>* NUIViewManager::getViewToRemove() {
  // The result is the address of the owning reference, not the view, so that the view switch can
  // release it. Call this once per switch and before the state changes, since some states also
  // stop streaming here.
  switch (mStage->mMainState) {
    case 1:
    case 2:
    case 3:
      return connectViewToRemove();
    case 5:
    case 16:
      stopStreaming(false, false);
      return connectViewToRemove();
    case 6:
      return &mNonStreamingView;
    case 7:
      return &mSettingsView;
    // This state has the password view on screen besides the connect screen, so that view is
    // removed here and only the connect screen is left to the switch.
    case 8:
      stopStreaming(false, false);
      removeSuperViewAndRelease(mAskPasswordView);
      return connectViewToRemove();
    case 9:
      return &mSettings->mLaunchPreferenceScreen;
    case 10:
      return &mDirectoryView;
    case 11:
      return &mAddTavraBoxView;
    case 12:
      return &mSettings->mHomeChannelView;
    case 13:
      return &mSettings->mPrivacyPolicyView;
    case 14:
      return &mHelpView;
    case 15:
      return &mEPGView;
    case 18:
      stopStreaming(false, false);
      return &mStreamingView;
    case 19:
      return &mAccount->mFeedbackSubjectsView;
    // States without a case, such as 4 and 17, have no outgoing view to name.
    default:
      return nullptr;
  }
}

void NUIViewManager::createTACLoginView() {
  // An early return leaves mTACLoginView as it was, so callers must check it before switching to
  // it.
  if (!mDataArchiver || !mDataArchiver->mConfigData || !mDataArchiver->mTACLoginViewData) return;
  const std::string format = PL::Bundle::Main().LocalizedString("TACLoginViewStaticText");
  // Only the first place is filled, and a text without one is used unchanged. For "Go to %@." the
  // search gives 6, and the two characters there are replaced by the address.
  std::string text = format;
  // The format holds one text place ("%@"), filled with the account-creation address.
  if (const size_t at = text.find("%@"); at != std::string::npos)
    text.replace(at, 2, mDataArchiver->mConfigData->mTacCreateUrl);
  const PL::Value* layout = getSizeDict("NUITACLoginView");
  mTACLoginView = PL::Make<NUITACLoginView>(mDataArchiver->mTACLoginViewData, this, text,
                                            layout ? *layout : PL::Value());
}

// ---- Offline refreshes

void NUIViewManager::offlineModeFavListRefresh(SE::ISE_TACChannelList* list) {
  // A null list keeps the one already held.
  if (!list) return;
  {
    // The lock covers just the exchange of the list; the views are refreshed after it is released.
    PL::MonitorGuard g(mMonitor);
    mUserFavoriteList = SE_Ref<SE::ISE_TACChannelList>(list);
  }
  auto* favourites = As<NUIFavoriteView>(mFavoriteView);
  // With the favourites view open, its carousel takes the new list directly. Otherwise
  // refreshFavList decides whether a guide is there to show it.
  if (mStage->mSubState == EStreamingSubStateFavorites && favourites)
    favourites->refreshCarousel(mUserFavoriteList.Get());
  else
    refreshFavList();
}

void NUIViewManager::offlineModeMasterListRefresh(SE::ISE_TACChannelList* list) {
  if (!list) return;
  {
    PL::MonitorGuard g(mMonitor);
    mMasterFavList = SE_Ref<SE::ISE_TACChannelList>(list);
  }
  const int32_t main = mStage->mMainState, sub = mStage->mSubState;
  // The guide can be the main screen or lie over the stream, where editing favourites counts as
  // well. In other states the new list is only stored.
  if (main == EMainStateGuide ||
      (main == EMainStateStreaming && (sub == EStreamingSubStateGuide || sub == EStreamingSubStateGuideFavoritesEditing)))
    if (auto* guide = As<NUIEPGView>(mEPGView)) guide->handleMasterListRefreshEvent(mMasterFavList.Get());
}

void NUIViewManager::refreshFavList() {
  const int32_t main = mStage->mMainState, sub = mStage->mSubState;
  auto* guide = As<NUIEPGView>(mEPGView);
  if (!guide) return;
  // Unlike the master list, the favourites reach the guide by a separate method while they are
  // being edited over the stream. For example, streaming with the favourites sub-state matches
  // neither branch, so nothing is refreshed.
  if (main == EMainStateGuide || (main == EMainStateStreaming && sub == EStreamingSubStateGuide))
    guide->handleUserFavListRefreshEvent(mUserFavoriteList.Get());
  else if (main == EMainStateStreaming && sub == EStreamingSubStateGuideFavoritesEditing)
    guide->updateRefreshedUserFavList(mUserFavoriteList.Get());
}
