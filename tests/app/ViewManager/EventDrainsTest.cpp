// The main-thread drains with the whole application as tables: error codes, asynchronous codes, information
// codes, operation codes, refresh type x status x changed, favourite updates. Events are raised through the
// real bridge from an engine-side thread and drained by the main loop. (The HDMI rules and the drains' own
// order and burst are the engine-events controller's, EngineEventsControllerTest.cpp.)
#include <thread>

#include "Account/NUIAddTavraboxView.h"
#include "Common/NUIProgressView.h"
#include "Account/NUIConnectView.h"
#include "Account/NUITACLoginView.h"
#include "Common/NUICustomAlertView.h"
#include "Directory/NUIDirectoryView.h"
#include "Guide/NUIEPGView.h"
#include "Home/NUINonStreamingView.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIStreamingView.h"
#include "app/ViVavid/AutoCopyProbe.h"
#include "app/ViewManager/EventFixture.h"
#include "platform/ui/Bundle.h"

namespace NUI_Test {
namespace {

class EventDrainsTest : public EventTest {
 protected:
  // Raises on another thread, as the engine does, then lets the main loop drain.
  template <class F>
  void RaiseAndDrain(F raise) {
    std::thread engine([&] { raise(*m_handler); });
    engine.join();
    Turn();
  }
  void WithStreamingOverlays() {
    vm->mStreamingView = PL::Make<NUIStreamingView>(nullptr, false);
    vm->mOptions->createOptionsView();
    auto listen = PL::Make<NUIListenOnlyView>(vm, 1, PL::Ref<NUIFavoriteView>());
    listen->setBackButtonDimmed(true);
    vm->mListenOnlyView = listen;
  }
  // The custom alerts on the root view: {title, message} texts.
  std::vector<std::pair<std::string, std::string>> Alerts() {
    std::vector<std::pair<std::string, std::string>> out;
    if (!vm->mViewController) return out;
    for (const auto& v : vm->mViewController->GetView()->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(v.Get()))
        out.emplace_back(a->mTitle() ? a->mTitle()->Text() : "", a->mMessage() ? a->mMessage()->Text() : "");
    return out;
  }
  static std::string L(const char* key) { return PL::Bundle::Main().LocalizedString(key); }
};

// Each error code reaches its handler: the device events, the lost connection and the take-over end the
// stream for the home screen with their alert; other codes change nothing.
TEST_F(EventDrainsTest, ErrorCodes) {
  const struct {
    int32_t code;
    const char* title;    // "" none
    const char* message;  // null: no alert
  } cases[] = {
      {49, "", "TBMapleDeviceUnplugged"},
      {50, "", "TBMapleDeviceRebooted"},
      {51, "", "TBMapleDeviceFwUpgradeStarted"},
      {52, "", "TBMapleTV2UserDisconnected"},
      {53, "", "TBMapleUserSelctedFactoryDefaults"},
      {7, "TBILErrorsConnectionLostTitle", "TBILErrorsConnectionLostMsg"},
      {6, "TBILErrorsGotKickedTitle", "TBILErrorsGotKickedMsg"},
      {48, "", nullptr}, {54, "", nullptr}, {0, "", nullptr}, {-1, "", nullptr}, {8, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    NUIPending::Clear();
    WithStreamingOverlays();
    vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, ETransitionStateInputChange);
    const size_t alertsBefore = Alerts().size();
    RaiseAndDrain([code = c.code](CUISDKEventHandler& h) { h.OnError(code); });
    const auto alerts = Alerts();
    if (!c.message) {
      EXPECT_EQ(alerts.size(), alertsBefore);
      EXPECT_EQ(vm->mStage->mMainState, EMainStateStreaming);
      EXPECT_EQ(vm->mStage->mTransitionState, ETransitionStateInputChange);
      continue;
    }
    ASSERT_EQ(alerts.size(), alertsBefore + 1);
    EXPECT_EQ(alerts.back(), std::make_pair(*c.title ? L(c.title) : std::string(), L(c.message)));
    EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
    EXPECT_EQ(vm->mStage->mTransitionState, ETransitionStateNone);
    EXPECT_FALSE(vm->mStreamingView);
    Turn();
  }
}

TEST_F(EventDrainsTest, AsynchronousCodes) {
  AutoCopyProbe autoCopy(vm);
  const std::vector<std::pair<int32_t, std::vector<std::string>>> cases = {
      {1, {"NUIStreamingView.SetVideoSignalState 1 -1"}},
      {2, {"NUIStreamingView.SetVideoSignalState 0 2"}},
      {3, {"NUIStreamingView.SetVideoSignalState 0 3"}},
      // The audio-only check that follows 4 and 5 reads the player's mode: without a player it changes
      // nothing here (StreamingDeviceTest runs it against the real player).
      // 4 lets the options bar's audio/video item be chosen again (mDimAVModeButtonInOptionsView, below);
      // 5 the audio-only overlay's back button.
      {4, {"NUIStreamingView.ClearScreen"}},
      {5, {"NUIStreamingView.ClearScreen"}},
      // The firmware check: without a device or configuration the model counts as not supported (its
      // alert below) and the stream ends for the home screen (made with its device rows; without a connect
      // screen the way home tells auto copy-to). The unsupported-model notice: checked below by its alert
      // and count.
      {9, {"auto copy-to asked"}},
      {10, {}},
      {14, {"NUIStreamingView.restartPlayer"}},
      {15, {"NUIStreamingView.restartPlayer"}},
      // Without a player the properties cannot be read: connected and video count as 1, protection as 0.
      {20, {"NUIStreamingView.SetVideoSignalState 1 -1"}},
      // Without a player the round-trip time cannot be read.
      {17, {}},
      {6, {}}, {7, {}}, {8, {}}, {13, {}}, {16, {}}, {18, {}}, {19, {}}, {0, {}}, {-5, {}},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(code);
    NUIPending::Clear();
    WithStreamingOverlays();
    vm->mOptions->mDimAVModeButtonInOptionsView = true;
    auto* streaming = static_cast<NUIStreamingView*>(vm->mStreamingView.Get());
    PL::Ref<NUIListenOnlyView> listen(static_cast<NUIListenOnlyView*>(vm->mListenOnlyView.Get()));
    streaming->mVideoSignalPresent = code == 2 || code == 3;  // the opposite of what the event sets
    vm->mHandles.mDataArchiver->mMiscData->mUnSupportedBoxConnectionCount = 0;  // the next report shows the notice
    const size_t alertsBefore = Alerts().size();
    RaiseAndDrain([code = code](CUISDKEventHandler& h) { h.OnAsyncEvent(code); });
    // Only 10 shows the unsupported-model notice (an alert without title) and counts the report.
    EXPECT_EQ(vm->mHandles.mDataArchiver->mMiscData->mUnSupportedBoxConnectionCount, code == 10 ? 1u : 0u);
    const auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), alertsBefore + (code == 10 || code == 9 ? 1 : 0));
    if (code == 9) {
      EXPECT_EQ(alerts.back().first, L("TBILErrorBoxNotSupportedTitle"));
      EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
    }
    if (code == 10) {
      std::string notice = L("TavraBoxModelDeprecatedText");
      if (const size_t at = notice.find("%@"); at != std::string::npos)
        notice.replace(at, 2, vm->mHandles.mDataArchiver->mConfigData->mLegacyBoxUpdateUrl);
      EXPECT_EQ(alerts.back(), std::make_pair(std::string(), notice));
    }
    // Calls on the streaming view show in its state: the signal state it was given.
    std::vector<std::string> others;
    for (const std::string& n : expected) {
      if (n.rfind("NUIStreamingView.SetVideoSignalState ", 0) == 0)
        EXPECT_EQ(streaming->mVideoSignalPresent, n[37] == '1');
      else if (n.rfind("NUIStreamingView.", 0) != 0)
        others.push_back(n);
    }
    EXPECT_EQ(autoCopy.With(Notes()), others);
    EXPECT_EQ(listen->isBackButtonDimmed(), code != 5);
    if (code != 9) {  // the stop of 9 takes the overlays away with their state
      EXPECT_EQ(vm->mOptions->mDimAVModeButtonInOptionsView, code != 4);
    }
    EXPECT_EQ(QueueSize(vm->mEngineEvents->mAsyncEventQueue), 0u);
  }
}

TEST_F(EventDrainsTest, UnconfiguredDeviceAndPlayerFailureReturnHomeWithTheirAlert) {
  const struct {
    int32_t code;
    const char* title;
    const char* message;
    const char* transition;
  } cases[] = {
      {11, "TBILErrorsBoxUnconfiguredTitle", "ViVavidDirectoryBoxUnconfiguredErrorText", "4"},
      {12, "MediaPlayerErrorTitle", "MediaPlayerErrorMsg", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    NUIPending::Clear();
    WithStreamingOverlays();
    vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 0);
    RaiseAndDrain([&](CUISDKEventHandler& h) { h.OnAsyncEvent(c.code); });
    EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
    EXPECT_FALSE(vm->mStreamingView);
    EXPECT_FALSE(vm->mOptions->mOptionsView);
    ASSERT_TRUE(vm->mNonStreamingView);
    EXPECT_EQ(vm->mNonStreamingView->Superview(), vm->mViewController->GetView());
    // The home screen came with a view switch, whose animation keeps touches off until it ends.
    EXPECT_FALSE(vm->mViewController->GetView()->IsUserInteractionEnabled());
    const auto alerts = Alerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back(), std::make_pair(L(c.title), L(c.message)));
    const std::vector<PL::Ref<PL::View>> shown = vm->mViewController->GetView()->Subviews();
    for (const auto& v : shown)
      if (dynamic_cast<NUICustomAlertView*>(v.Get())) v->RemoveFromSuperview();
  }
}

TEST_F(EventDrainsTest, AsynchronousEventsWaitForAStreamingViewAndKeepTheirOrder) {
  vm->mHandles.mDataArchiver->mMiscData->mUnSupportedBoxConnectionCount = 0;
  RaiseAndDrain([](CUISDKEventHandler& h) {
    h.OnAsyncEvent(2);
    h.OnAsyncEvent(10);
  });
  EXPECT_EQ(vm->mHandles.mDataArchiver->mMiscData->mUnSupportedBoxConnectionCount, 0u);
  EXPECT_EQ(QueueSize(vm->mEngineEvents->mAsyncEventQueue), 2u);
  auto streaming = PL::Make<NUIStreamingView>(nullptr, false);
  vm->mStreamingView = streaming;
  RaiseAndDrain([](CUISDKEventHandler& h) { h.OnAsyncEvent(1); });
  // The signal went (2), then the unsupported-model notice (10), then the signal came back (1).
  EXPECT_EQ(vm->mHandles.mDataArchiver->mMiscData->mUnSupportedBoxConnectionCount, 1u);
  EXPECT_TRUE(streaming->mVideoSignalPresent);
  EXPECT_EQ(QueueSize(vm->mEngineEvents->mAsyncEventQueue), 0u);
}

TEST_F(EventDrainsTest, InformationSetsAreReleasedWhateverTheirCode) {
  vm->mStreamingView = PL::Make<NUIStreamingView>(nullptr, false);
  const struct {
    int32_t code;
    bool withSet;
    std::vector<std::string> expected;
  } cases[] = {
      // A stream information set goes to the stream status, which without a player reads nothing from it
      // (StreamStatusTest runs it against the real player); what shows here is that it is released.
      {16, true, {}}, {16, false, {}}, {18, true, {}}, {19, true, {}}, {0, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    NUIPending::Clear();
    SE_Ref<ISE_SMPropSet> set = NewSet();
    RaiseAndDrain([&](CUISDKEventHandler& h) { h.OnAsyncInfo(c.code, c.withSet ? Give(set) : nullptr); });
    EXPECT_EQ(Notes(), c.expected);
    EXPECT_EQ(set->SE_RefCount(), 1);
  }
}

TEST_F(EventDrainsTest, OperationCodes) {
  AutoCopyProbe autoCopy(vm);
  const struct {
    int32_t op;
    int32_t mainState;
    std::vector<std::string> expected;
  } cases[] = {
      // A start refused with 7 while connecting: could not connect (home, its alert; checked below); the
      // home screen is made with its device rows, and without a connect screen the way home tells auto
      // copy-to.
      {1, 5, {"auto copy-to asked"}},
      // The stop completion: auto copy-to's state (no player: no usage record).
      {2, 18, {"auto copy-to asked"}},
      // Refused channel and input changes: the player is told to seek (below), nothing else here.
      {5, 18, {}},
      {6, 18, {}},
      {7, 18, {}},
      {9, 3, {"tacDiretoryDownloadComplete"}},
      {9, 10, {"tacDiretoryDownloadComplete"}},
      {9, 6, {}},
      {9, 4, {}},
      {12, 3, {"loginCompletedWithError 7"}},
      {15, 11, {"addTavraboxCompletedWithError 7"}},
      {20, 18, {}},  // a new remote-bar record: checked below
      {4, 18, {}}, {8, 18, {}}, {10, 18, {}}, {11, 18, {}}, {14, 18, {}}, {16, 18, {}}, {17, 18, {}},
      {19, 18, {}}, {21, 18, {}}, {-1, 18, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " in main state " << c.mainState);
    NUIPending::Clear();
    vm->mStreamingView = PL::Make<NUIStreamingView>(nullptr, false);
    // Paused for the change: the completion's seek resumes it. The player was stopped once, so it never
    // starts fetching (no traffic, nothing that could end it while the test looks).
    auto* paused = static_cast<NUIStreamingView*>(vm->mStreamingView.Get());
    paused->mStreamingProtocol = EStreamingProtocolHttp;
    paused->mHttpPlayer->mMoviePlayer = PL::MoviePlayerController::initWithContentURL("http://127.0.0.1:9/idle-0.m3u8");
    paused->mHttpPlayer->mMoviePlayer->stop();
    paused->mHttpPlayer->mMoviePlayerState = 2;
    vm->setMainState(c.mainState);
    vm->mSession.mTacError = 0;
    SE_Ref<CBoxList> account = NewBoxList(), local = NewBoxList();
    vm->mHandles.mTACDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(account.Get());
    vm->mHandles.mLANBoxDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(local.Get());
    const size_t alertsBefore = Alerts().size();
    vm->mRemote->mRemoteBarData.Reset();
    RaiseAndDrain([&](CUISDKEventHandler& h) { h.OnOperationComplete(c.op, 7); });
    EXPECT_EQ(autoCopy.With(Notes()), c.expected);
    // The refreshed remote description rebuilds the remote-bar record (no device: the tuner's tabs).
    EXPECT_EQ(static_cast<bool>(vm->mRemote->mRemoteBarData), c.op == 20);
    if (c.op == 20) {
      EXPECT_TRUE(vm->mRemote->mRemoteBarData->mShowKeypadTab);
      EXPECT_FALSE(vm->mRemote->mRemoteBarData->mShowDvrTab);
    }
    if (c.op >= 5 && c.op <= 7) {
      auto* streaming = dynamic_cast<NUIStreamingView*>(vm->mStreamingView.Get());
      ASSERT_TRUE(streaming);
      EXPECT_EQ(streaming->mHttpPlayer->mMoviePlayerState, 1);
    }
    if (c.op == 1) {
      ASSERT_EQ(Alerts().size(), alertsBefore + 1);
      EXPECT_EQ(Alerts().back().first, L("TBILErrorsNoConnectionTitle"));
      EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
    }
    const bool directoryFailed = c.op == 9 && !c.expected.empty();
    // A failed login logs out, which drops both lists.
    const bool loggedOut = c.op == 12 && c.mainState == 3;
    EXPECT_EQ(vm->mSession.mTacError, directoryFailed ? 7 : 0);
    EXPECT_EQ(vm->mHandles.mTACDirectoryList.Get(), directoryFailed || loggedOut ? nullptr : account.Get());
    EXPECT_EQ(vm->mHandles.mLANBoxDirectoryList.Get(), directoryFailed || loggedOut ? nullptr : local.Get());
    vm->mHandles.mTACDirectoryList.Reset();
    vm->mHandles.mLANBoxDirectoryList.Reset();
    EXPECT_EQ(account->SE_RefCount(), 1);
  }
}

TEST_F(EventDrainsTest, RefreshTypeStatusAndChanged) {
  enum Data { kNone, kDevices, kChannels };
  struct Case {
    const char* name;
    _teSEOfflineModeOpType type;
    int32_t status;
    uint8_t changed;
    Data data;
    int32_t mainState, subState;
    std::vector<std::string> expected;
    int32_t mainAfter;
  };
  const auto T = [](int t) { return static_cast<_teSEOfflineModeOpType>(t); };
  const std::vector<Case> cases = {
      {"master list in the guide", T(5), 0, 1, kChannels, 15, 0, {"NUIEPGView.handleMasterListRefreshEvent list"}, 15},
      {"master list over the video guide", T(5), 0, 1, kChannels, 18, 8, {"NUIEPGView.handleMasterListRefreshEvent list"}, 18},
      {"master list elsewhere", T(5), 0, 1, kChannels, 6, 0, {}, 6},
      {"master list without data", T(5), 0, 1, kNone, 15, 0, {}, 15},
      // The strip over the video takes the new list: checked below.
      {"favourites over the video", T(4), 0, 1, kChannels, 18, 4, {}, 18},
      {"favourites in the guide", T(4), 0, 1, kChannels, 15, 0, {"NUIEPGView.handleUserFavListRefreshEvent list"}, 15},
      {"favourites unchanged", T(4), 0, 0, kChannels, 15, 0, {"NUIEPGView.handleUserFavListRefreshEvent null"}, 15},
      {"favourites failed while editing", T(4), 2, 0, kNone, 18, 9, {"NUIEPGView.updateRefreshedUserFavList null"}, 18},
      {"favourites in progress at home", T(4), 1, 1, kChannels, 6, 0, {}, 6},
      {"devices in the directory", T(3), 0, 1, kDevices, 10, 0,
       {}, 10},
      {"devices at home", T(3), 0, 1, kDevices, 6, 0, {}, 6},
      {"devices unchanged", T(3), 0, 0, kDevices, 10, 0, {}, 10},
      {"devices while adding one", T(3), 0, 1, kDevices, 11, 0,
       {"NUIAddTavraboxView.handleAddTavraboxResponse 1",
        "switchToView NUIDirectoryView 0 0"}, 10},
      {"credentials rejected at home", T(3), 3, 0, kDevices, 6, 0, {"switchToView NUITACLoginView 0 0"}, 4},
      {"credentials rejected while streaming", T(2), 3, 1, kNone, 18, 1,
       {"switchToView NUITACLoginView 0 0"}, 4},
      {"credentials rejected on the login screen", T(2), 3, 1, kNone, 4, 0, {}, 4},
      {"credentials rejected while logging in", T(2), 3, 1, kNone, 3, 0, {"switchToView NUITACLoginView 0 0"}, 4},
      {"credentials rejected while connecting", T(2), 3, 1, kNone, 5, 0,
       {"switchToView NUITACLoginView 0 0"}, 4},
      {"configuration refreshed", T(1), 0, 1, kNone, 6, 0, {}, 6},
      {"unknown type", T(9), 0, 1, kNone, 6, 0, {}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NUIPending::Clear();
    vm->setMainState(c.mainState, c.subState, 0);
    PL::Ref<NUIEPGView> guide = PL::Make<NUIEPGView>();
    guide->mShowWheelViewInEditFav = true;
    vm->mEPGView = guide;
    vm->mHandles.mUserFavoriteList.Reset();
    vm->mFavorites->createFavoriteView();
    auto* strip = static_cast<NUIFavoriteView*>(vm->mFavoriteView.Get());
    vm->mDirectoryView =
        PL::Make<NUIDirectoryView>(NUIDirectoryView::Rows(), vm, vm->mHandles.mDataArchiver->mEPGData, 0);
    PL::Ref<NUIAddTavraboxView> addForm = PL::Make<NUIAddTavraboxView>(vm);
    vm->mAddTavraBoxView = addForm;
    vm->mHandles.mTACDirectoryList.Reset();
    vm->mHandles.mUserFavoriteList.Reset();
    vm->mHandles.mMasterFavList.Reset();
    vm->mTACLoginView.Reset();
    PL::Ref<NUIConnectView> connect = PL::Make<NUIConnectView>("TACLoginText", vm, PL::Value());
    vm->mConnectView = connect;
    vm->mViewController->GetView()->AddSubview(connect);
    SE_Ref<CBoxList> devices = NewBoxList();
    SE_Ref<SE::ISE_TACChannelList> channels = NewChannelList();
    void* data = c.data == kDevices ? static_cast<void*>(Give(devices))
                 : c.data == kChannels ? static_cast<void*>(channels.Get())
                                       : nullptr;
    RaiseAndDrain([&](CUISDKEventHandler& h) {
      h.OnRefreshComplete(c.type, static_cast<_teSEOfflineModeOpStatus>(c.status), c.changed, data);
    });
    // The rows name the screen a view switch brings in as "switchToView <class> ..."; the switch shows as
    // that screen on the root view with touches off while its animation runs.
    std::vector<std::string> expectedNotes;
    std::string switchedTo;
    // The rows name what the guide was handed as "NUIEPGView.<call> list|null"; the guide then holds it.
    std::string guideCall;
    // "NUIAddTavraboxView.handleAddTavraboxResponse 1": the add form shows the added device's success.
    bool addSucceeded = false;
    for (const std::string& n : c.expected) {
      if (n == "NUIAddTavraboxView.handleAddTavraboxResponse 1")
        addSucceeded = true;
      else if (n.rfind("switchToView ", 0) == 0)
        switchedTo = n.substr(13, n.find(' ', 13) - 13);
      else if (n.rfind("NUIEPGView.", 0) == 0)
        guideCall = n.substr(11);
      else
        expectedNotes.push_back(n);
    }
    EXPECT_EQ(Notes(), expectedNotes);
    EXPECT_EQ(addForm->mProgressView ? KeyOfText(addForm->mProgressView->mMsgLabel()->Text()) : std::string(),
              addSucceeded ? "DirectoryViewAddTavraboxSuccessText" : "");
    EXPECT_EQ(strip->mFavoriteList != nullptr, std::string(c.name) == "favourites over the video");
    EXPECT_EQ(static_cast<bool>(guide->mMasterFavList), guideCall == "handleMasterListRefreshEvent list");
    EXPECT_EQ(static_cast<bool>(guide->mUserFavoriteList), guideCall == "handleUserFavListRefreshEvent list");
    // Handing the favourites to the editor ends its wait for them.
    EXPECT_EQ(guide->mShowWheelViewInEditFav, guideCall != "updateRefreshedUserFavList null");
    if (!switchedTo.empty()) {
      bool shown = false;
      for (const auto& v : vm->mViewController->GetView()->Subviews()) shown |= v->ClassName() == switchedTo;
      EXPECT_TRUE(shown) << switchedTo;
      EXPECT_FALSE(vm->mViewController->GetView()->IsUserInteractionEnabled());
      // The switch lets go of the screen it replaced when its animation ends. The rows set main states
      // directly, past the terms of use: the reachability tick must not start the engine meanwhile.
      vm->mLifeCycle->m_bFirstTime = false;
      Advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(vm->mStage->mMainState, c.mainAfter);
    // An adopted device list is the account's directory; one not adopted was released.
    const bool adopted = c.data == kDevices && c.status == 0 && c.changed == 1;
    EXPECT_EQ(vm->mHandles.mTACDirectoryList.Get(), adopted ? devices.Get() : nullptr);
    EXPECT_EQ(devices->SE_RefCount(), adopted ? 2 : 1);
    const bool channelsKept = c.data == kChannels && c.status == 0 && c.changed == 1;
    SE::ISE_TACChannelList* kept =
        c.type == 4 ? vm->mHandles.mUserFavoriteList.Get() : vm->mHandles.mMasterFavList.Get();
    EXPECT_EQ(kept, channelsKept ? channels.Get() : nullptr);
    // Leaving a connecting state for the login screen takes the connect screen away.
    const bool connectLeft = c.mainAfter == 4 && (c.mainState == 3 || c.mainState == 5);
    EXPECT_EQ(connect->Superview() == nullptr, connectLeft);
    EXPECT_EQ(vm->mConnectView.Get(), connectLeft ? nullptr : connect.Get());
    EXPECT_EQ(connect->RetainCount(), connectLeft ? 1 : 3);  // ours, or ours, the field's and the root view's
    if (c.mainAfter == 4 && c.mainState != 4) {
      ASSERT_TRUE(vm->mTACLoginView);
      EXPECT_EQ(vm->mTACLoginView->Superview(), vm->mViewController->GetView());
      const auto alerts = Alerts();
      ASSERT_FALSE(alerts.empty());
      EXPECT_EQ(alerts.back(), std::make_pair(L("TACLoginInvalidUserNameTitle"), L("TACLoginInvalidUserNameMsg")));
      const std::vector<PL::Ref<PL::View>> shown = vm->mViewController->GetView()->Subviews();
      for (const auto& v : shown) v->RemoveFromSuperview();
    }
    vm->mHandles.mTACDirectoryList.Reset();
  }
}

TEST_F(EventDrainsTest, OnlyAWholeListReplacementCompletesAFavouriteUpdate) {
  // The guide is told of a failed update (it shows the failure in its progress message); a success takes
  // it back to its programme list without one.
  auto guide = PL::Make<NUIEPGView>();
  vm->mEPGView = guide;
  CSE_UAL_Desc8 listId("3");
  for (int32_t code : {11, 0}) {
    for (ETACUpdateType type : {TAC_UPDATE_ADD, TAC_UPDATE_EDIT, TAC_UPDATE_REMOVE, TAC_UPDATE_REORDER, TAC_UPDATE_REPLACE_LIST}) {
      SCOPED_TRACE(std::to_string(type) + " code " + std::to_string(code));
      guide->removeProgressView();
      RaiseAndDrain([&](CUISDKEventHandler& h) { h.OnTACFavUpdateComplete(listId, nullptr, type, code); });
      EXPECT_EQ(static_cast<bool>(guide->mProgressView), type == TAC_UPDATE_REPLACE_LIST && code != 0);
    }
  }
  guide->removeProgressView();
  vm->engineEventsController()->handleFavoriteUpdateComplete(nullptr);  // ignored
  EXPECT_FALSE(guide->mProgressView);
  // Without a guide view nothing is told.
  vm->mEPGView.Reset();
  RaiseAndDrain([&](CUISDKEventHandler& h) { h.OnTACFavUpdateComplete(listId, nullptr, TAC_UPDATE_REPLACE_LIST, 11); });
  EXPECT_FALSE(guide->mProgressView);
}

TEST_F(EventDrainsTest, TheLoginScreenCarriesTheAccountCreationAddress) {
  vm->mHandles.mDataArchiver->mConfigData->mTacCreateUrl = "https://accounts.example.invalid/new";
  vm->mHandles.mDataArchiver->mTACLoginViewData->mTACLoginName = "someone@example.invalid";
  vm->mAccount->createTACLoginView();
  auto* login = dynamic_cast<NUITACLoginView*>(vm->mTACLoginView.Get());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->mData.Get(), vm->mHandles.mDataArchiver->mTACLoginViewData.Get());
  EXPECT_EQ(login->mProtocolObject, vm);
  std::string expected = L("TACLoginViewStaticText");
  if (const size_t at = expected.find("%@"); at != std::string::npos) expected.replace(at, 2, "https://accounts.example.invalid/new");
  EXPECT_EQ(login->mStaticText, expected);
  const PL::Value* layout = vm->mSession.mSizeDict.Find("UITACLoginView");
  EXPECT_EQ(login->mSizeDict.IsNull(), layout == nullptr);
}

}  // namespace
}  // namespace NUI_Test
