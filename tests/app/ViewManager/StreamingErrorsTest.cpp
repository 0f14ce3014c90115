// The streaming road's statuses, start results and errors on a whole view manager whose player and device
// are doubles answering exactly the properties a case gives (the start result in every main state with the
// screens, guide and directory it reaches, the conflict and the take-over's restart through the take-over
// dialog's commands, the device events, buffering progress above 100, the channel logo), and the firmware
// and model check against the configuration fake (the finder-id text table is the streaming controller's,
// tests/app/Streaming/StreamingControllerTest.cpp). Statuses and results are raised
// through the real event bridge from another thread (as the engine does) and drained by the main loop.
// StreamingRoadTest runs the same road against the device simulator; the streaming-errors controller's own
// steps (the could-not-connect reasons, credentials, stream disabled, the internet-viewing count) are tested
// on the controller alone (tests/app/Streaming/StreamingErrorsControllerTest.cpp).
#include <map>
#include <thread>

#include "Account/NUIConnectView.h"
#include "Common/NUICustomAlertView.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Dialogs/NUIKickUserView.h"
#include "Guide/NUIEPGView.h"
#include "Streaming/NUIStreamingView.h"
#include "UAL/Data.h"
#include "ViewManager/PendingOperations.h"
#include "ViewManager/SDKEventHandler.h"
#include "ViewManager/SMText.h"
#include "app/AlertsOnScreen.h"
#include "app/ViVavid/AutoCopyProbe.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "app/ViewManager/PropertyPlayerDouble.h"
#include "app/ViewManager/RefusingPlayerDevice.h"
#include "platform/ui/Bundle.h"

namespace NUI_Test {
namespace {

// A connected device answering the properties given; it has no inputs and no remote control.
class DeviceDouble final : public RefusingPlayerDevice {
 public:
  DeviceDouble() : RefusingPlayerDevice(SE::SE_PLAYER_FAIL) {}
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override { return KeepProperty(props, id, value); }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override { return ReadProperty(props, id, value); }

  Properties props;
};

class StreamingErrorsTest : public HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    HeadlessViewManagerTest::SetUp();
    MakeViewManager();
    m_player = SE_Ref<PlayerDouble>(new PlayerDouble());
    m_device = SE_Ref<DeviceDouble>(new DeviceDouble());
    m_device->props[200] = CSE_SMValue(static_cast<uint32_t>(7));
    m_device->props[206] = CSE_SMValue(CSE_UAL_Desc16("guest"));
    m_player->device = SE_Ref<SE::ISE_Tavrabox>(m_device.Get());
    m_handler = SE_Ref<CUISDKEventHandler>(new CUISDKEventHandler(m_vm.Get()));
    m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
    Reset();
    NUIPending::Clear();
  }
  void TearDown() override {
    if (m_handler) m_handler->Detach();
    m_handler.Reset();
    if (m_vm) {
      m_vm->mHandles.mSDK_RuvuvIvizud.Reset();
      m_vm->mHandles.mSDK_TavraBox.Reset();
      m_vm->mHandles.mBoxProps.Reset();
    }
    m_player.Reset();
    m_device.Reset();
    HeadlessViewManagerTest::TearDown();
    NUIPending::Clear();
  }

  // Back to a fresh connection in main state 5: connect screen, streaming view, the doubles, no alerts.
  void Reset(int32_t main = EMainStateConnecting, int32_t sub = 0, int32_t transition = 0) {
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    for (PL::Ref<PL::View>* v :
         {&m_vm->mStreamingErrors->mKickUserView, &m_vm->mAskPasswordView, &m_vm->mChannelOverlays->mChannelLogoView}) {
      if (*v) (*v)->RemoveFromSuperview();
      v->Reset();
    }
    if (m_vm->streamingErrorsController()->mBufferingTimer) m_vm->streamingErrorsController()->mBufferingTimer->Invalidate();
    m_vm->streamingErrorsController()->mBufferingTimer.Reset();
    if (m_vm->mConnectView) m_vm->mConnectView->RemoveFromSuperview();
    m_vm->mConnectView = PL::Make<NUIConnectView>("ConnectingText", m_vm.Get(), PL::Value());
    Root()->AddSubview(m_vm->mConnectView);
    m_streaming = PL::Make<NUIStreamingView>(m_vm.Get(), false);
    m_vm->mStreamingView = m_streaming;
    m_vm->mHandles.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(m_player.Get());
    m_vm->mHandles.mSDK_TavraBox = SE_Ref<SE::ISE_Tavrabox>(m_device.Get());
    m_vm->mHandles.mBoxProps.Reset();
    m_vm->mLifeCycle->m_bNetworkReachable = true;
    m_vm->mSession.mRecordedCalls.clear();
    m_player->starts.clear();
    m_player->stops.clear();
    m_player->fields.clear();
    m_player->set.clear();
    m_player->startResult = SE::SE_PLAYER_OK;
    m_vm->setMainState(main, sub, transition);
    PL::AnalyticsClient::Clear();
  }
  void Settle() {
    for (int i = 0; i < 4; ++i) Advance(std::chrono::seconds(1));
  }
  PL::View* Root() const { return m_vm->mViewController->GetView(); }
  std::vector<NUICustomAlertView*> Alerts() const { return NUI_Test::AlertsIn(Root()); }
  // {title, message} of the last alert; empty texts when there is none.
  std::pair<std::string, std::string> LastAlert() const { return NUI_Test::LastAlertIn(Root()); }
  static std::string L(const std::string& key) { return NUI_Test::Localized(key); }
  static std::string Fill(std::string text, const std::string& value) {
    return NUI_Test::FillFirstPlace(std::move(text), value);
  }
  // The names of the analytics records of a kind, in order; the local discovery that the home screen
  // starts logs its own events, which are not these handlers' records.
  static std::vector<std::string> Records(const std::string& method) {
    std::vector<std::string> out;
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
      if (c.method == method && c.name.rfind("Discovery:", 0) != 0) out.push_back(c.name);
    return out;
  }
  // Raises from an engine-side thread, then lets the main loop drain.
  template <class F>
  void Raise(F raise) {
    std::thread engine([&] { raise(*m_handler); });
    engine.join();
    Turn();
  }
  bool Recorded(const std::string& call) const {
    for (const std::string& c : m_vm->mSession.mRecordedCalls)
      if (c == call) return true;
    return false;
  }

  SE_Ref<PlayerDouble> m_player;
  SE_Ref<DeviceDouble> m_device;
  SE_Ref<CUISDKEventHandler> m_handler;
  PL::Ref<NUIStreamingView> m_streaming;
};

// ---- Start results

// Each start result in each kind of main state: where the road goes (main state afterwards, the alert,
// a dialog, the guide's own error road) and the one error record every result in 5, 16 or 18 ends with.
TEST_F(StreamingErrorsTest, StartResultTable) {
  enum Where { kConnecting, kStreaming, kGuideLoad, kGuideOther, kElsewhere };
  struct Row {
    int32_t result;
    Where where;
    int32_t mainAfter;    // -1: as before
    const char* title;    // alert title key ("" none)
    const char* message;  // alert message key, or the text the alert shows when it starts with "="
    const char* call;     // a recorded call or a dialog ("kick", "password") ("" none)
    const char* log;      // the final error record ("" an empty one; null no record at all)
  };
  const std::string noConnection = Fill(L("TBILErrorsNoConnectionMsg"), "8");
  const std::string streamDisabled =
      Fill(L("TBILErrorsStreamDisabledMsg"), m_vm->mHandles.mDataArchiver->mConfigData->mTavraBoxUrl);
  const std::string conModes = Fill(L("ConnectFailedNoInternetOnBox"), "5");
  const char* kCred = "TBIL:Could not connect. Invalid Credentials(3) (handleStartCompletedWithError)";
  const char* kConflict = "TBIL:Could not connect. Stream Conflict(5) (handleStartCompletedWithError)";
  const char* kDisabled = "TBIL:Could not connect. Stream Disabled(8) (handleStartCompletedWithError)";
  const char* kFw = "TBIL:Could not connect. Firmware upgrade in progress(11) (handleStartCompletedWithError)";
  const char* kIp = "TBIL:Could not connect. Invalid IP or Port(14) (handleStartCompletedWithError)";
  const char* kFid = "TBIL: VORNEX:Could not connect. Invalid Finder Id(19) (handleStartCompletedWithError)";
  const char* kResp = "TBIL: VORNEX:Could not connect. Invalid Respose(22) (handleStartCompletedWithError)";
  const char* kReg = "TBIL:Could not connect. VORNEX Not Registered(23) (handleStartCompletedWithError)";
  const char* kModes = "TBIL:Could not connect. VORNEX Connection List Empty(24) (handleStartCompletedWithError)";
  const Row rows[] = {
      {0, kConnecting, -1, "", "", "createStreamingStateViewsWhileConnectingToBox", ""},
      {0, kStreaming, -1, "", "", "createStreamingStateViewsWhileConnectingToBox", ""},
      {0, kGuideLoad, EMainStateGuide, "", "", "", ""},
      {0, kGuideOther, -1, "", "", "", ""},
      {3, kConnecting, -1, "", "", "password", kCred},
      {3, kGuideLoad, -1, "", "", "password", kCred},
      {3, kGuideOther, -1, "", "", "", kCred},
      {5, kConnecting, -1, "", "", "kick", kConflict},
      {5, kStreaming, -1, "", "", "kick", kConflict},
      {5, kGuideLoad, -1, "", "", "", kConflict},
      {8, kConnecting, EMainStateHome, "TBILErrorsStreamDisabledTitle", "=", "", kDisabled},
      {8, kGuideLoad, -1, "", "", "", kDisabled},
      {11, kConnecting, EMainStateHome, "TBILErrorsFwUpgradeTitle", "TBILErrorsFwUpgradeMsg", "", kFw},
      {11, kStreaming, EMainStateHome, "TBILErrorsFwUpgradeTitle", "TBILErrorsFwUpgradeMsg", "", kFw},
      {11, kGuideLoad, -1, "", "", "handleLoadConfigError", ""},
      {11, kGuideOther, -1, "", "", "", ""},
      {12, kConnecting, EMainStateHome, "TBILErrorsBoxUnconfiguredTitle", "ViVavidDirectoryBoxUnconfiguredErrorText", "", ""},
      {12, kGuideLoad, EMainStateHome, "TBILErrorsBoxUnconfiguredTitle", "ViVavidDirectoryBoxUnconfiguredErrorText", "", ""},
      {12, kGuideOther, EMainStateHome, "TBILErrorsBoxUnconfiguredTitle", "ViVavidDirectoryBoxUnconfiguredErrorText", "", ""},
      {14, kConnecting, EMainStateHome, "TBILErrorsInvalidIpAddressOrPortNumberTitle",
       "TBILErrorsInvalidIpAddressOrPortNumberMsg", "", kIp},
      {14, kGuideLoad, -1, "", "", "handleLoadConfigError", kIp},
      {19, kStreaming, EMainStateHome, "TBILErrorsInvalidFinderIdTitle", "TBILErrorsInvalidFinderIdMsg", "", kFid},
      {19, kGuideLoad, -1, "", "", "handleLoadConfigError", kFid},
      {22, kConnecting, EMainStateHome, "TBILErrorsVornexInvalidResponseTitle", "TBILErrorsVornexInvalidResponseMsg", "", kResp},
      {23, kConnecting, EMainStateHome, "TBILErrorsVornexNotRegisteredTitle", "TBILErrorsVornexNotRegisteredMsg", "", kReg},
      {23, kGuideOther, -1, "", "", "", kReg},
      {24, kConnecting, EMainStateHome, "TBILErrorsVornexConModeDisabledTitle", "=", "", kModes},
      {24, kGuideLoad, -1, "", "", "handleLoadConfigError", kModes},
      {7, kConnecting, EMainStateHome, "TBILErrorsNoConnectionTitle", "=", "", ""},
      {-3, kStreaming, EMainStateHome, "TBILErrorsNoConnectionTitle", "=", "", ""},
      {7, kGuideLoad, -1, "", "", "handleLoadConfigError", ""},
      {7, kGuideOther, -1, "", "", "", ""},
      // Results arriving after the user left: nothing at all, not even a record.
      {0, kElsewhere, -1, "", "", "", nullptr},
      {5, kElsewhere, -1, "", "", "", nullptr},
      {12, kElsewhere, -1, "", "", "", nullptr},
      {7, kElsewhere, -1, "", "", "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "result " << row.result << " where " << row.where);
    const int32_t main = row.where == kConnecting ? EMainStateConnecting
                         : row.where == kStreaming ? EMainStateStreaming
                         : row.where == kElsewhere ? EMainStateDirectory
                                                   : EMainStateGuideConfigLoad;
    const int32_t transition = row.where == kGuideLoad ? ETransitionStateGuideConfigLoad : ETransitionStateNone;
    Reset(main, 0, transition);
    // The load-only connection stores the device's guide data: a device in a guide country opens the guide.
    m_player->props[223] = CSE_SMValue(1);
    m_vm->mHandles.mDataArchiver->mEPGData->mDoesBoxCountrySupportEpg = false;
    m_vm->mRemote->mRemoteBarData.Reset();
    Raise([&](CUISDKEventHandler& h) { h.OnOperationComplete(1, row.result); });
    const std::string call = row.call;
    // A failed load-only connection goes home with the generic load failure, an alert without a title.
    const bool loadFailed = call == "handleLoadConfigError";
    EXPECT_EQ(m_vm->mStage->mMainState, loadFailed ? EMainStateHome : row.mainAfter < 0 ? main : row.mainAfter);
    if (row.where == kGuideLoad && row.result == 0) {
      EXPECT_TRUE(m_vm->mHandles.mDataArchiver->mEPGData->mDoesBoxCountrySupportEpg);
    }
    if (*row.title) {
      const std::string message =
          *row.message == '=' ? (row.result == 8 ? streamDisabled : row.result == 24 ? conModes : noConnection)
                              : L(row.message);
      EXPECT_EQ(LastAlert(), std::make_pair(L(row.title), message));
    } else if (loadFailed) {
      EXPECT_EQ(LastAlert(), std::make_pair(std::string(), L("LoadConfigFailureGenericText")));
    } else if (row.where == kGuideLoad && row.result == 0) {
      // The guide opens on its page for inputs without a guide, which says so once.
      EXPECT_EQ(LastAlert(), std::make_pair(std::string(), L("EPGBlankScreenMsgText")));
    } else {
      EXPECT_TRUE(Alerts().empty()) << LastAlert().first;
    }
    if (call == "kick") {
      ASSERT_TRUE(dynamic_cast<NUIKickUserView*>(m_vm->mStreamingErrors->mKickUserView.Get()));
      EXPECT_EQ(m_vm->mStreamingErrors->mKickUserView->Superview(), Root());
    } else if (call == "password") {
      ASSERT_TRUE(dynamic_cast<NUIAskPasswordView*>(m_vm->mAskPasswordView.Get()));
      EXPECT_EQ(m_vm->mAskPasswordView->Superview(), Root());
    } else {
      EXPECT_FALSE(m_vm->mStreamingErrors->mKickUserView);
      EXPECT_FALSE(m_vm->mAskPasswordView);
      // The streaming views made after a start show as a new remote-bar record.
      if (call == "createStreamingStateViewsWhileConnectingToBox") {
        EXPECT_TRUE(m_vm->mRemote->mRemoteBarData);
      } else if (!call.empty() && !loadFailed) {
        EXPECT_TRUE(Recorded(call));
      }
    }
    const std::vector<std::string> errors = Records("LogError");
    if (!row.log) {
      EXPECT_TRUE(PL::AnalyticsClient::Calls().empty());
      EXPECT_TRUE(m_player->set.empty());  // not even the relay property
    } else {
      ASSERT_FALSE(errors.empty());
      EXPECT_EQ(errors.back(), row.log);
      EXPECT_EQ(static_cast<uint32_t>(m_player->set.at(2024)), 1u);
    }
    // Every error path leaves no transition behind (the guide load of a success moves on by itself).
    if (*row.title) {
      EXPECT_EQ(m_vm->mStage->mTransitionState, ETransitionStateNone);
    }
    Settle();
  }
}

// A stream conflict records the time till play before anything else.
TEST_F(StreamingErrorsTest, ConflictTakesTheTimeTillPlay) {
  m_vm->analyticsRecorder()->mReporterCount->m_TimeWhenTheUserStartsStreaming =
      NUIAnalyticsRecorder::currentTimeMillis();
  Advance(std::chrono::milliseconds(2500));
  Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(1, 5); });
  EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->m_TimeTillPlay, 2500u);
}

// The successful start's text and stream-mode values: ASF (mode 0) and HLS (mode 1); a property that
// cannot be read leaves its field, the stream mode excepted.
TEST_F(StreamingErrorsTest, SuccessfulStartStreamModes) {
  struct Row {
    const char* name;
    std::map<int32_t, uint32_t> props;
    int32_t mode, possible, second, first, quality;
    bool hd;
    const char* protocolText;
  };
  const Row rows[] = {
      {"native", {{2007, 0}, {2022, 1}, {5517, 0}, {5516, 4}}, 0, 1, 0, 4, 2, false, ", Streaming Protocol: ASF"},
      {"hls, high profile", {{2007, 1}, {2022, 0}, {5517, 6}, {5518, 1}, {5516, 3}, {5512, 0}}, 1, 0, 6, 3, 1, true,
       ", Streaming Protocol: HLS"},
      {"hls, automatic", {{2007, 1}, {5512, 2}}, 1, 9, 9, 9, 0, false, ", Streaming Protocol: HLS"},
      {"nothing readable", {}, 0, 9, 9, 9, 2, false, ", Streaming Protocol: ASF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset(EMainStateStreaming, EStreamingSubStateVideoOnly);
    m_player->props.clear();
    for (const auto& [id, v] : row.props) m_player->props[id] = CSE_SMValue(v);
    m_player->props[2006] = CSE_SMValue(CSE_UAL_Desc8("http://127.0.0.1/list"));
    NUISessionState& session = m_vm->mSession;
    m_vm->streamingErrorsController()->mStreamMode = 9, session.mPossibleStreamMode = 9;
    session.mMariProfileSecondMode = 9, session.mMariProfileFirstMode = 9, session.mHDSupported = false;
    session.mVideoQualityType = 9;
    m_vm->mHandles.mDataArchiver->mConfigData->mPrechargePercentage = 77;
    Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(1, 0); });
    EXPECT_EQ(m_vm->streamingErrorsController()->mStreamMode, row.mode);
    EXPECT_EQ(m_vm->mSession.mPossibleStreamMode, row.possible);
    EXPECT_EQ(m_vm->mSession.mMariProfileSecondMode, row.second);
    EXPECT_EQ(m_vm->mSession.mMariProfileFirstMode, row.first);
    EXPECT_EQ(m_vm->mSession.mHDSupported, row.hd);
    EXPECT_EQ(m_vm->mSession.mProductID, 7);
    EXPECT_EQ(m_vm->mSession.mVideoQualityType, row.quality);
    EXPECT_EQ(m_streaming->mStreamingProtocol, row.mode == 1 ? EStreamingProtocolHttp : EStreamingProtocolNative);
    EXPECT_EQ(m_streaming->mHttpPlayer->mBaseUrlString, row.mode == 1 ? "http://127.0.0.1/list" : "");
    EXPECT_EQ(m_streaming->mHttpPlayer->mPrechargePercentage, 77);
    const std::vector<std::string> events = Records("LogEvent");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::string("Streaming started(0), Conn Type: WiFi WAN, Prod Id: -1") + row.protocolText);
    EXPECT_EQ(Records("LogEvent").front(), "Streaming Session Timed Event");
    EXPECT_EQ(m_player->Logged("connection_error_message"), std::vector<std::string>{"0"});
    Settle();
  }
}

// A stream start, like the load-only connection, stores the device's guide data (its country's guide from
// the player); without it the home screen would never offer the guide for the device just watched.
TEST_F(StreamingErrorsTest, SuccessfulStartStoresTheGuideData) {
  struct Row {
    int32_t main;
    uint32_t countryHasGuide;
  };
  const Row rows[] = {{EMainStateConnecting, 1}, {EMainStateStreaming, 1}, {EMainStateConnecting, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "main state " << row.main << ", country has a guide " << row.countryHasGuide);
    Reset(row.main, row.main == EMainStateStreaming ? EStreamingSubStateVideoOnly : 0);
    m_player->props[223] = CSE_SMValue(row.countryHasGuide);
    NUIEPGData& guide = *m_vm->mHandles.mDataArchiver->mEPGData;
    guide.mDoesBoxCountrySupportEpg = !row.countryHasGuide;
    m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime = true;
    Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(1, 0); });
    EXPECT_EQ(guide.mDoesBoxCountrySupportEpg, row.countryHasGuide != 0);
    EXPECT_FALSE(m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime);
    Settle();
  }
}

// An HTTP-live-streaming start gives the view's key protocol its secrets and the error road: a key text
// that cannot be decrypted, asked for on the movie player's loading thread, ends in the main thread's
// alert with the routine's code and the stop for the home screen.
TEST_F(StreamingErrorsTest, HlsStartKeyFailureAlertsAndStops) {
  Reset(EMainStateStreaming, EStreamingSubStateVideoOnly);
  m_player->props.clear();
  m_player->props[2007] = CSE_SMValue(static_cast<uint32_t>(1));
  m_player->props[2006] = CSE_SMValue(CSE_UAL_Desc8("http://127.0.0.1/list"));
  Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(1, 0); });
  ASSERT_EQ(m_streaming->mStreamingProtocol, EStreamingProtocolHttp);
  std::string password;
  int32_t session = 0;
  ASSERT_TRUE(m_streaming->mHttpPlayer->mStreamKeySnapshot->Read(password, session));
  Settle();
  const size_t alerts = Alerts().size();
  NUITavraUrlProtocol protocol(m_streaming->mHttpPlayer->mStreamKeySnapshot);
  struct Client final : PL::UrlProtocolClient {
    void didReceiveResponse(const std::string&, const std::string&, int64_t, bool) override { answered = true; }
    void didLoadData(const uint8_t*, size_t) override { answered = true; }
    void didFinishLoading() override { answered = true; }
    void didFail(int32_t) override {}
    bool answered = false;
  } client;
  std::thread loading([&] { protocol.startLoading({"tavra://0g"}, client); });
  loading.join();
  EXPECT_FALSE(client.answered);
  EXPECT_EQ(Alerts().size(), alerts);  // nothing happens on the loading thread
  Turn();
  ASSERT_EQ(Alerts().size(), alerts + 1);
  EXPECT_EQ(LastAlert().second, Fill(L("ESequoiaEncryptErrorMsg"), std::to_string(kEncifBadText)));
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHome);
  Settle();
}

// A quality switch's start: the switching text goes, touches come back, the sub-state clears, no notice.
TEST_F(StreamingErrorsTest, QualitySwitchStartEndsTheSwitch) {
  Reset(EMainStateStreaming, EStreamingSubStateQualitySwitch);
  m_player->props[502] = CSE_SMValue(static_cast<uint32_t>(4));  // over the relay: would be noticed
  m_streaming->mAllTouchDisabled = true;
  m_streaming->mLabels->showVideoQualitySwitchingText(1);
  Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(1, 0); });
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateNone);
  EXPECT_FALSE(m_streaming->mAllTouchDisabled);
  EXPECT_FALSE(m_streaming->mLabels->mVidSwitchTextLabel->Superview());
  EXPECT_TRUE(Alerts().empty());
}

// ---- Statuses

// Statuses 1, 2 and 4 label the connect screen only while connecting; 5 starts one 0.1 s progress timer
// (never two, none under the guide), whose text clamps the buffer fill at 100; 6 ends it and switches to
// the streaming view.
TEST_F(StreamingErrorsTest, StatusesLabelsProgressAndSwitch) {
  const struct {
    int32_t status;
    const char* key;
  } labels[] = {{1, "LocatingText"}, {2, "ConnectingText"}, {4, "StartingText"}, {3, ""}, {8, ""}};
  for (const auto& l : labels) {
    SCOPED_TRACE(l.status);
    Reset();
    m_vm->mConnectView->setLabelText("TACLoginText");
    Raise([&](CUISDKEventHandler& h) { h.OnStatusChange(l.status); });
    EXPECT_EQ(m_vm->mConnectView->TextKey(), *l.key ? l.key : "TACLoginText");
    // Not while streaming.
    Reset(EMainStateStreaming, EStreamingSubStateVideoOnly);
    m_vm->mConnectView->setLabelText("TACLoginText");
    Raise([&](CUISDKEventHandler& h) { h.OnStatusChange(l.status); });
    EXPECT_EQ(m_vm->mConnectView->TextKey(), "TACLoginText");
  }

  // Buffering while connecting: one timer for two statuses; the fill above 100 shows as 100.
  Reset();
  m_player->props[508] = CSE_SMValue(static_cast<uint32_t>(150));
  Raise([](CUISDKEventHandler& h) {
    h.OnStatusChange(5);
    h.OnStatusChange(5);
  });
  ASSERT_TRUE(m_vm->streamingErrorsController()->mBufferingTimer);
  PL::Ref<PL::Timer> first = m_vm->streamingErrorsController()->mBufferingTimer;
  EXPECT_EQ(Records("LogEvent"), (std::vector<std::string>{"TBILStatus: Buffering", "TBILStatus: Buffering"}));
  Raise([](CUISDKEventHandler& h) { h.OnStatusChange(5); });
  EXPECT_EQ(m_vm->streamingErrorsController()->mBufferingTimer.Get(), first.Get());
  Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(m_vm->mConnectView->mLabel->Text(), L("BufferingText") + "100%");
  m_player->props[508] = CSE_SMValue(static_cast<uint32_t>(42));
  Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(m_vm->mConnectView->mLabel->Text(), L("BufferingText") + "42%");
  m_player->props.erase(508);  // unreadable: 0
  Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(m_vm->mConnectView->mLabel->Text(), L("BufferingText") + "0%");

  // The buffer filled: the timer ends, the streaming view comes in with main state 18, sub-state 1.
  m_vm->mHandles.mDataArchiver->mMiscData->mGestureViewShown = true;
  PL::Ref<NUIConnectView> connect(m_vm->mConnectView.Get());
  Raise([](CUISDKEventHandler& h) { h.OnStatusChange(6); });
  EXPECT_FALSE(m_vm->streamingErrorsController()->mBufferingTimer);
  EXPECT_FALSE(first->IsValid());
  EXPECT_EQ(connect->TextKey(), "BufferingCompleteText");
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateStreaming);
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  EXPECT_EQ(m_streaming->mStreamingProtocol, EStreamingProtocolNative);
  Settle();
  EXPECT_EQ(m_streaming->Superview(), Root());
  EXPECT_FALSE(connect->Superview());
  EXPECT_FALSE(m_vm->mConnectView);
  // Model 7 counts toward the rating prompt; without a prompt the review field is logged as 0.
  EXPECT_EQ(m_player->Logged("review_prompt_code"), std::vector<std::string>{"0"});

  // While streaming, buffering shows the level over the video; under the guide nothing at all.
  m_player->props[508] = CSE_SMValue(static_cast<uint32_t>(30));
  Raise([](CUISDKEventHandler& h) { h.OnStatusChange(5); });
  ASSERT_TRUE(m_vm->streamingErrorsController()->mBufferingTimer);
  EXPECT_TRUE(m_streaming->mLabels->mBufferLavel->Superview());
  Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(m_streaming->mLabels->mBufferLavel->Text(), L("BufferingText") + "30%");
  Raise([](CUISDKEventHandler& h) { h.OnStatusChange(7); });
  EXPECT_FALSE(m_vm->streamingErrorsController()->mBufferingTimer);
  EXPECT_FALSE(m_streaming->mLabels->mBufferLavel->Superview());
  for (int32_t sub : {EStreamingSubStateGuide, EStreamingSubStateGuideFavoritesEditing}) {
    m_vm->mStage->mSubState = sub;
    Raise([](CUISDKEventHandler& h) { h.OnStatusChange(5); });
    EXPECT_FALSE(m_vm->streamingErrorsController()->mBufferingTimer);
    EXPECT_FALSE(m_streaming->mLabels->mBufferLavel->Superview());
  }
}

// ---- Error handlers

// The conflict: the administrator gets the plain take-over dialog, a guest the one that asks for the
// administrator's password; a guest whose password the account keeps is told and the attempt cancelled.
// The take-over restarts the start record as "admin" with the password and flags 1, and never logs it.
TEST_F(StreamingErrorsTest, ConflictDialogsAndTakeOver) {
  struct Row {
    const char* name;
    const char* user;
    std::optional<uint32_t> autoPassword;
    int dialog;  // 0 none (cancelled), 1 take-over, 2 take-over asking for the password
  };
  const Row rows[] = {{"admin", "admin", 1, 1},           {"guest", "guest", std::nullopt, 2},
                      {"guest, manual password", "guest", 0, 2}, {"guest, kept password", "guest", 1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    m_device->props[206] = CSE_SMValue(CSE_UAL_Desc16(row.user));
    m_vm->mHandles.mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
    if (row.autoPassword) m_vm->mHandles.mBoxProps->SE_SetProperty(238, CSE_SMValue(*row.autoPassword));
    m_vm->streamingErrorsController()->resolveConflict();
    auto* kick = dynamic_cast<NUIKickUserView*>(m_vm->mStreamingErrors->mKickUserView.Get());
    if (row.dialog == 0) {
      EXPECT_FALSE(kick);
      EXPECT_EQ(Records("LogEvent"), std::vector<std::string>{"TBIL: " + L("ConflictReadOnlyPasswordMessage")});
      ASSERT_FALSE(Alerts().empty());
      EXPECT_EQ(Alerts().front()->mTitle()->Text(), L("KickFirstViewTitle"));
      // The cancel (75): the player stops, the record goes, home.
      EXPECT_EQ(m_player->stops.front(), 0);
      EXPECT_FALSE(m_vm->mHandles.mBoxProps);
      EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHome);
    } else {
      ASSERT_TRUE(kick);
      EXPECT_EQ(kick->mAskForAdminPassword, row.dialog == 2);
      // A second conflict keeps the one dialog.
      m_vm->streamingErrorsController()->resolveConflict();
      EXPECT_EQ(m_vm->mStreamingErrors->mKickUserView.Get(), kick);
    }
    Settle();
  }

  // Take over with the typed password (74): the record is restarted as "admin" with flags 1 and the
  // relay property from the configuration; the table names are logged; the password reaches no record.
  const std::string secret = "s3cret-Take0ver";
  for (bool overRelay : {false, true}) {
    SCOPED_TRACE(overRelay);
    Reset();
    m_vm->mHandles.mDataArchiver->mConfigData->mStartHttpOverRelay = overRelay;
    SE_Ref<SE::ISE_TB_BoxProps> record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
    record->SE_SetProperty(206, CSE_SMValue(CSE_UAL_Desc16("guest")));
    m_vm->mHandles.mBoxProps = record;
    m_vm->mSession.bLoadOnlyMode = true;
    m_vm->streamingErrorsController()->resolveConflict();
    ASSERT_TRUE(m_vm->mStreamingErrors->mKickUserView);
    std::string typed = secret;
    m_vm->handleCommand(EKickUserViewKickWithPasswordCmd, &typed);
    EXPECT_FALSE(m_vm->mStreamingErrors->mKickUserView);
    ASSERT_EQ(m_player->starts.size(), 1u);
    EXPECT_EQ(m_player->starts[0].flags, 1u);
    EXPECT_EQ(m_player->starts[0].user, "admin");
    EXPECT_EQ(m_player->starts[0].password, secret);
    EXPECT_EQ(m_vm->mHandles.mBoxProps.Get(), record.Get());
    EXPECT_FALSE(m_vm->mSession.bLoadOnlyMode);
    EXPECT_EQ(m_vm->mHandles.mSDK_TavraBox.Get(), static_cast<SE::ISE_Tavrabox*>(m_device.Get()));
    EXPECT_EQ(static_cast<uint32_t>(m_player->set.at(2024)), overRelay ? 1u : 0u);
    EXPECT_EQ(m_player->Logged("table_name").size(), 3u);
    EXPECT_EQ(m_vm->mStage->mMainState, EMainStateConnecting);
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls()) {
      EXPECT_EQ((c.name + c.message + c.exception).find(secret), std::string::npos) << c.name;
      for (const auto& [k, v] : c.parameters) EXPECT_EQ(v.find(secret), std::string::npos) << k;
    }
    for (const auto& [k, v] : m_player->fields) EXPECT_EQ(v.find(secret), std::string::npos) << k;
    for (const std::string& c : m_vm->mSession.mRecordedCalls) EXPECT_EQ(c.find(secret), std::string::npos) << c;
    for (const std::string& n : NUIPending::Calls()) EXPECT_EQ(n.find(secret), std::string::npos) << n;
  }

  // A refused restart stops the player and goes home without an alert; take-over without a password (73)
  // keeps the record's user.
  Reset();
  m_vm->mHandles.mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  m_vm->mHandles.mBoxProps->SE_SetProperty(206, CSE_SMValue(CSE_UAL_Desc16("admin")));
  m_player->startResult = SE::SE_PLAYER_FAIL;
  m_vm->handleCommand(EKickUserViewKickCmd, nullptr);
  ASSERT_EQ(m_player->starts.size(), 1u);
  EXPECT_EQ(m_player->starts[0].user, "admin");
  EXPECT_EQ(m_player->starts[0].password, "");
  EXPECT_FALSE(m_vm->mHandles.mBoxProps);
  EXPECT_FALSE(m_player->stops.empty());
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHome);
  EXPECT_TRUE(Alerts().empty());
  Settle();

  // No connected device: the take-over does nothing.
  Reset();
  m_vm->mHandles.mSDK_TavraBox.Reset();
  m_vm->streamingErrorsController()->kickUser(true, std::string("pw"));
  m_vm->streamingErrorsController()->kickUser(false, std::nullopt);
  EXPECT_TRUE(m_player->starts.empty());
  EXPECT_TRUE(m_player->stops.empty());
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateConnecting);
}

// Connection lost, taken over and the device events: their disconnect codes, the ended session event, the
// stop's transition and their alerts; device events outside 49-53 give 255 and an empty alert.
TEST_F(StreamingErrorsTest, LostTakenOverAndDeviceEvents) {
  struct Row {
    int32_t error;
    int32_t main;
    const char* method;
    const char* title;
    const char* message;  // null: none
  };
  const Row rows[] = {
      {7, EMainStateStreaming, "2", "TBILErrorsConnectionLostTitle", "TBILErrorsConnectionLostMsg"},
      {7, EMainStateConnecting, "2", "TBILErrorsConnectionLostTitle", "TBILErrorsConnectionLostMsg"},
      {6, EMainStateStreaming, "1", "TBILErrorsGotKickedTitle", "TBILErrorsGotKickedMsg"},
      {49, EMainStateStreaming, "7", "", "TBMapleDeviceUnplugged"},
      {50, EMainStateStreaming, "8", "", "TBMapleDeviceRebooted"},
      {51, EMainStateStreaming, "14", "", "TBMapleDeviceFwUpgradeStarted"},
      {52, EMainStateStreaming, "9", "", "TBMapleTV2UserDisconnected"},
      {53, EMainStateStreaming, "10", "", "TBMapleUserSelctedFactoryDefaults"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.error << " in " << row.main);
    Reset(row.main, EStreamingSubStateVideoOnly, ETransitionStateInputChange);
    m_vm->mGestureView = PL::Make<PL::View>();
    Root()->AddSubview(m_vm->mGestureView);
    Raise([&](CUISDKEventHandler& h) { h.OnError(row.error); });
    EXPECT_EQ(m_player->Logged("disconnect_method"), std::vector<std::string>{row.method});
    EXPECT_EQ(Records("EndTimedEvent"), std::vector<std::string>{"Streaming Session Timed Event"});
    EXPECT_EQ(LastAlert(), std::make_pair(*row.title ? L(row.title) : std::string(), L(row.message)));
    EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHome);
    EXPECT_EQ(m_vm->mStage->mTransitionState, ETransitionStateNone);
    EXPECT_EQ(m_vm->mGestureView.Get() == nullptr, row.error == 6);
    Settle();
  }
  // Outside 49-53 (called directly: the error drain passes only 49-53 on).
  Reset(EMainStateStreaming, EStreamingSubStateVideoOnly);
  m_vm->streamingErrorsController()->handleMapleEvents(54);
  EXPECT_EQ(m_player->Logged("disconnect_method"), std::vector<std::string>{"255"});
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_FALSE(Alerts()[0]->mTitle());
  EXPECT_FALSE(Alerts()[0]->mMessage());
}

// Completions: the stop restarts a quality switch; a refused input change gives the buttons back and the
// remote button by the input; a refused channel change hides the activity indicator.
TEST_F(StreamingErrorsTest, StopInputAndChannelCompletions) {
  Reset(EMainStateStreaming, EStreamingSubStateVideoOnly, ETransitionStateInputChange);
  m_vm->mSession.mStopCompleted = false;
  AutoCopyProbe autoCopy(m_vm.Get());
  Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(2, 3); });
  EXPECT_TRUE(m_vm->mSession.mStopCompleted.load());
  EXPECT_TRUE(autoCopy.Asked());
  EXPECT_TRUE(m_player->starts.empty());

  // In a quality switch the stop's completion starts the stream again with the kept record.
  Reset(EMainStateStreaming, EStreamingSubStateQualitySwitch);
  SE_Ref<SE::ISE_TB_BoxProps> record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  m_vm->mHandles.mBoxProps = record;
  Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(2, 0); });
  EXPECT_EQ(m_player->starts.size(), 1u);

  Reset(EMainStateStreaming, EStreamingSubStateVideoOnly, ETransitionStateInputChange);
  m_streaming->disableButtonAndSwipeGesture(true);
  m_streaming->disableRemoteBtn(false);
  Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(7, 9); });
  EXPECT_EQ(m_vm->mStage->mTransitionState, ETransitionStateNone);
  EXPECT_FALSE(m_streaming->mBtnAndSwipeDisabled);
  // No current input counts as a tuner: the remote button stays enabled.
  for (const auto& b : m_streaming->mBarView->mButtons) {
    if (b->Tag() == EStreamingBarRemoteCmd) {
      EXPECT_TRUE(b->IsEnabled());
    }
  }
  // An accepted input change outside transition 2 changes nothing.
  m_vm->mStage->mTransitionState = ETransitionStateNone;
  // (The views rebuilt after an input change show as a new remote-bar record.)
  m_vm->mRemote->mRemoteBarData.Reset();
  Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(7, 0); });
  EXPECT_FALSE(m_vm->mRemote->mRemoteBarData);
  m_vm->mStage->mTransitionState = ETransitionStateInputChange;
  // The new input's guide data is stored: an input without a guide takes the guide launch preference back.
  m_vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = false;
  m_vm->mHandles.mDataArchiver->mSettingsViewData->mLaunchPref = 1;
  Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(7, 0); });
  EXPECT_EQ(m_vm->mHandles.mDataArchiver->mSettingsViewData->mLaunchPref, 0);
  ASSERT_TRUE(m_vm->mRemote->mRemoteBarData);
  EXPECT_TRUE(m_vm->mRemote->mRemoteBarData->mShowKeypadTab);
  EXPECT_FALSE(m_streaming->mBtnAndSwipeDisabled);
  EXPECT_EQ(m_vm->mStage->mTransitionState, ETransitionStateNone);

  m_vm->showAcitivityIndicator(true);
  ASSERT_TRUE(m_vm->mActivityIndicatorView);
  Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(5, 4); });
  EXPECT_FALSE(m_vm->mActivityIndicatorView);
  // Without a current input the channel logo step ends quietly.
  Raise([](CUISDKEventHandler& h) { h.OnOperationComplete(6, 0); });
  EXPECT_FALSE(m_vm->mChannelOverlays->mChannelLogoView);
}

// ---- Helpers

// The connection queries and the stop.
TEST_F(StreamingErrorsTest, ConnectionQueriesAndStop) {
  m_player->props[502] = CSE_SMValue(static_cast<uint32_t>(4));
  EXPECT_TRUE(m_vm->mStreaming->isConnectionModeRelay());
  m_player->props[502] = CSE_SMValue(static_cast<uint32_t>(2));
  EXPECT_FALSE(m_vm->mStreaming->isConnectionModeRelay());
  m_player->props.erase(502);
  EXPECT_FALSE(m_vm->mStreaming->isConnectionModeRelay());
  m_vm->mSession.mMariProfileSecondMode = 3, m_vm->mSession.mHDSupported = true;
  EXPECT_TRUE(m_vm->mStreaming->checkIsHlsHDSupported());
  m_vm->mSession.mMariProfileSecondMode = 0;
  EXPECT_FALSE(m_vm->mStreaming->checkIsHlsHDSupported());
  // No current input: favourites not supported; no device: supported.
  m_vm->mFavorites->checkFavoriteSupportForCurrentInput();
  EXPECT_FALSE(m_vm->getBoolFlagValue(EBooleanStateFavoritesSupportedByInput));
  m_vm->mHandles.mSDK_TavraBox.Reset();
  m_vm->mFavorites->checkFavoriteSupportForCurrentInput();
  EXPECT_TRUE(m_vm->getBoolFlagValue(EBooleanStateFavoritesSupportedByInput));
  EXPECT_TRUE(m_vm->mRemote->isMajorMinorSupported(nullptr));

  // The stop: timers gone, the player stopped (keeping the device on request), the record kept only in a
  // quality switch.
  for (int32_t sub : {EStreamingSubStateVideoOnly, EStreamingSubStateQualitySwitch}) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(testing::Message() << sub << (keep ? " keep" : ""));
      Reset(EMainStateStreaming, sub);
      SE_Ref<SE::ISE_TB_BoxProps> record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
      m_vm->mHandles.mBoxProps = record;
      m_vm->streamingErrorsController()->mBufferingTimer = PL::Timer::Scheduled(0.1, true, [](PL::Timer&) {});
      m_vm->analyticsRecorder()->m_bFirstFrameRendered = true;
      m_vm->mSession.mShowDPadDuringStreamStart = true;
      m_vm->stopStreaming(keep, false);
      EXPECT_FALSE(m_vm->streamingErrorsController()->mBufferingTimer);
      EXPECT_EQ(m_player->stops, std::vector<int32_t>{keep ? 1 : 0});
      EXPECT_FALSE(m_vm->mSession.mStopCompleted.load());  // the completion sets it
      EXPECT_EQ(m_vm->analyticsRecorder()->m_bFirstFrameRendered, keep);
      EXPECT_EQ(m_vm->mHandles.mBoxProps.Get() != nullptr, keep || sub == EStreamingSubStateQualitySwitch);
      EXPECT_FALSE(m_vm->mSession.mShowDPadDuringStreamStart);
      EXPECT_FALSE(PL::Application::Shared().IdleTimerDisabled());
    }
  }
}

// ---- The firmware and model check against the configuration fake

class FirmwareCheckTest : public StreamingErrorsTest {
 protected:
  void SetUp() override { HeadlessViewManagerTest::SetUp(); }
  void TearDown() override {
    if (VM() && m_realPlayer) VM()->mHandles.mSDK_RuvuvIvizud = m_realPlayer;
    if (VM()) VM()->mHandles.mSDK_TavraBox.Reset();
    m_realPlayer.Reset();
    m_player.Reset();
    m_device.Reset();
    HeadlessViewManagerTest::TearDown();
  }
  SE_Ref<SE::ISE_RuvuvIvizud> m_realPlayer;
};

TEST_F(FirmwareCheckTest, ModelAllowedAndMinimumTable) {
  StartConfigFake();
  ConfigResource("streaming-compatibility", "min-firmware-linden", "3.1.0", R"({"streaming-allowed":"1"})");
  ConfigResource("streaming-compatibility", "min-firmware-birch", "2.0.5", R"({"streaming-allowed":"1"})");
  ConfigResource("streaming-compatibility", "min-firmware-olive", "", R"({"streaming-allowed":"1"})");
  ConfigResource("streaming-compatibility", "min-firmware-sequoia", "1.0", R"({"streaming-allowed":"0"})");
  ConfigResource("streaming-compatibility", "min-firmware-cedar", "1.0", R"({"streaming-allowed":"256"})");
  ConfigResource("streaming-compatibility", "min-firmware-hazel", "4.0", R"({"streaming-allowed":""})");
  ConfigResource("support", "legacy-box-update-url", "legacy.invalid/up");
  ConfigResource("support", "tavrabox-url", "box.invalid");
  PL::UserDefaults::Standard().SetStringArray(PL::UserDefaults::kLanguagesKey, {"en"});
  LaunchWithFakeConfig();
  if (HasFatalFailure()) return;
  NUIViewManager* vm = VM();
  vm->lifeCycleController()->updateConfigData();
  ASSERT_EQ(vm->mHandles.mDataArchiver->mConfigData->mTavraBoxUrl, "box.invalid");
  m_realPlayer = vm->mHandles.mSDK_RuvuvIvizud;
  m_player = SE_Ref<PlayerDouble>(new PlayerDouble());
  m_device = SE_Ref<DeviceDouble>(new DeviceDouble());
  vm->mHandles.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(m_player.Get());
  vm->mHandles.mSDK_TavraBox = SE_Ref<SE::ISE_Tavrabox>(m_device.Get());
  PL::View* root = vm->mViewController->GetView();

  const std::string legacy = Fill(L("TBILErrorBoxNotSupportedMsg"), "legacy.invalid/up");
  std::string version = L("TBILErrorLessThanMinSupportedFWMsg");
  for (const char* v : {"3.1.0", "box.invalid"})
    if (const size_t at = version.find("%@"); at != std::string::npos) version.replace(at, 2, v);
  struct Row {
    const char* name;
    std::optional<uint32_t> model;
    const char* title;     // "" no alert
    std::string message;
    bool stops;
  };
  const Row rows[] = {
      {"linden, allowed, below the minimum", 7, "TBILErrorLessThanMinSupportedFWTitle", version, true},
      {"birch, allowed, below the minimum", 1, "TBILErrorLessThanMinSupportedFWTitle", "", false},
      {"olive, allowed, no minimum", 17, "", "", false},
      {"sequoia, not allowed", 9, "TBILErrorBoxNotSupportedTitle", L("TBILErrorSequoiaMapleBoxNotSupportedMsg"), true},
      {"maple, no resource", 14, "TBILErrorBoxNotSupportedTitle", L("TBILErrorSequoiaMapleBoxNotSupportedMsg"), true},
      {"cedar, allowed value without a low byte", 3, "TBILErrorBoxNotSupportedTitle", legacy, true},
      {"hazel, empty allowed value", 18, "TBILErrorBoxNotSupportedTitle", legacy, true},
      {"unknown model", 6, "TBILErrorBoxNotSupportedTitle", legacy, true},
      {"model above the table", 40, "TBILErrorBoxNotSupportedTitle", legacy, true},
      {"no model", std::nullopt, "TBILErrorBoxNotSupportedTitle", legacy, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& v : root->Subviews())
      if (dynamic_cast<NUICustomAlertView*>(v.Get())) v->RemoveFromSuperview();
    m_device->props.erase(200);
    if (row.model) m_device->props[200] = CSE_SMValue(*row.model);
    m_player->set.clear();
    vm->mHandles.mSDK_TavraBox = SE_Ref<SE::ISE_Tavrabox>(m_device.Get());
    vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 0);
    vm->mStreamingView = PL::Make<NUIStreamingView>(vm, false);
    vm->mStreaming->checkForMinFW();
    std::vector<NUICustomAlertView*> alerts;
    for (const auto& v : root->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(v.Get())) alerts.push_back(a);
    if (!*row.title) {
      EXPECT_TRUE(alerts.empty());
    } else {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0]->mTitle()->Text(), L(row.title));
      if (!row.message.empty()) {
        EXPECT_EQ(alerts[0]->mMessage()->Text(), row.message);
      }
    }
    EXPECT_EQ(vm->mStage->mMainState, row.stops ? EMainStateHome : EMainStateStreaming);
    if (row.stops) {
      ASSERT_TRUE(m_player->set.count(5514));
      EXPECT_EQ(ValueText(m_player->set.at(5514)), "300");
    } else {
      EXPECT_FALSE(m_player->set.count(5514));
    }
    for (int i = 0; i < 4; ++i) Advance(std::chrono::seconds(1));
  }
}

}  // namespace
}  // namespace NUI_Test
