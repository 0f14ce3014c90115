// The launch after the first directory of a login, with the real engine: the launch preference, a start
// from a reminder and the archived guide record decide between the last device's connection (the device
// simulator is reached), the guide-only configuration load (the simulator is reached without a stream), the
// guide with the favourites request (the account fake receives it), a blank guide, and the home screen.
#include <string>
#include <vector>

#include "Account/NUIConnectView.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGView.h"
#include "Home/NUINonStreamingView.h"
#include "OSAL/Clock.h"
#include "Player/BoxList.h"
#include "SM/BoxProps.h"
#include "app/Guide/GuideAccountFake.h"
#include "app/ViewManager/HeadlessViewManager.h"

namespace NUI_Test {
namespace {

constexpr const char* kFinderId = "00112233445566778899AABBCCDDEEFF";
constexpr int64_t kSimId = 42;

class LaunchDecisionTest : public HeadlessViewManagerTest {
 protected:
  void TearDown() override {
    if (NUIViewManager* vm = VM()) {
      StopConnection(vm);
      ReleaseFavoriteLists(vm);
    }
    HeadlessViewManagerTest::TearDown();
    m_account.Stop();
  }

  // The application launched against the configuration fake, logged in to the account fake, with the
  // simulator running (its input 0 current).
  NUIViewManager* Launched() {
    StartConfigFake();
    EXPECT_TRUE(m_account.Start(m_fake));
    StartSim();
    EXPECT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"config","set":{"current_input":0}})")));
    LaunchWithFakeConfig();
    NUIViewManager* vm = VM();
    if (!vm) return nullptr;
    vm->mLifeCycle->m_bFirstTime = false;
    EXPECT_TRUE(GuideAccountFake::LogIn(vm));
    return vm;
  }

  // An account directory of the simulator under each id given, reached by address as its administrator.
  SE_Ref<SE::ISE_TB_BoxListEnum> Directory(const std::vector<int64_t>& ids) {
    SE_Ref<CBoxList> list = SE_Ref<CBoxList>::Adopt(CBoxList::SE_CreateInstance());
    uint32_t n = 0;
    for (int64_t id : ids) {
      CTBProps* made = CTBProps::SE_CreateInstance();
      SE_Ref<SE::ISE_TB_BoxProps> entry = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(made);
      made->SE_SetProperty(SE::SE_BoxProp::AccountDeviceId, CSE_SMValue(static_cast<uint32_t>(id)), 1);
      made->SE_SetProperty(SE::SE_BoxProp::ProductCode, CSE_SMValue(static_cast<uint32_t>(1)), 1);
      entry->SE_SetProperty(SE::SE_BoxProp::Name, CSE_SMValue(CSE_UAL_Desc16("Sim")));
      entry->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16("127.0.0.1")));
      entry->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(static_cast<uint32_t>(m_sim.Port())));
      entry->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0)));
      entry->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16("admin")));
      entry->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(kPassword)));
      EXPECT_EQ(list->InsertBox(n++, entry.Get()), static_cast<SE::SE_Result>(0x70000));
    }
    return SE_Ref<SE::ISE_TB_BoxListEnum>(list.Get());
  }

  // Main state 3 with the login's connect screen showing, as the first directory finds it.
  void LoggingIn(NUIViewManager* vm) {
    PL::View* root = vm->mViewController->GetView();
    for (const auto& v : std::vector<PL::Ref<PL::View>>(root->Subviews())) v->RemoveFromSuperview();
    PL::AlertView::ClearVisible();
    removeSuperViewAndRelease(vm->mEPGView);
    removeSuperViewAndRelease(vm->mNonStreamingView);
    vm->setMainState(EMainStateLoggingIn, EStreamingSubStateNone, ETransitionStateNone);
    vm->mSession.mConnectType = 0;
    vm->mSession.bLoadOnlyMode = false;
    vm->mConnectView = PL::Make<NUIConnectView>("TACLoginText", vm, PL::Value());
    root->AddSubview(vm->mConnectView);
  }

  static bool PlayerIdle(NUIViewManager* vm) {
    auto* player = static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get());
    for (int32_t kind : {SE_PlayerReq::Open, SE_PlayerReq::Close, SE_PlayerReq::StreamStart, SE_PlayerReq::StreamStop,
                         SE_PlayerReq::Credentials, SE_PlayerReq::EncodeParams, SE_PlayerReq::ClientCaps})
      if (player->PendingRequest(kind)) return false;
    return player->SE_GetFlags(SE_PlayerFlag::Stopping | SE_PlayerFlag::StopRequested | SE_PlayerFlag::StartInProgress) == 0;
  }
  // Ends a connection the launch started and lets its reports drain; they arrive on the home screen, where
  // they start nothing more.
  void StopConnection(NUIViewManager* vm) {
    if (!vm->mHandles.mSDK_RuvuvIvizud || !vm->mHandles.mSDK_TavraBox) return;
    vm->setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
    {
      // A connection to a device known by its finder id first looks for it on the local network for a
      // second of engine time; a manual clock, moved ten times as fast as the real one while the main loop
      // runs, lets that window pass without the test waiting it out. The engine's time goes on from there
      // once the clock is gone.
      SE_OSAL::SE_ManualClock clock;
      clock.AdvanceUntil(
          [vm] {
            Loop().RunPending();
            return PlayerIdle(vm);
          },
          20ms, 30s);
    }
    vm->mHandles.mSDK_RuvuvIvizud->Stop(0);
    Poll([vm] { return PlayerIdle(vm); }, 30s);
    for (int i = 0; i < 5; ++i) {
      Turn();
      Loop().Advance(std::chrono::milliseconds(500));
    }
    vm->mHandles.mSDK_TavraBox.Reset();
    vm->mHandles.mBoxProps.Reset();
    vm->mHandles.mSDK_RemoteControl.Reset();
  }

  std::vector<std::string> Alerts(NUIViewManager* vm) const {
    std::vector<std::string> out;
    for (const auto& s : vm->mViewController->GetView()->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get()); a && a->mMessage()) out.push_back(KeyOfText(a->mMessage()->Text()));
    return out;
  }
  static bool OnScreen(NUIViewManager* vm, PL::View* v) {
    return v && v->Superview() == vm->mViewController->GetView();
  }
  size_t FavouriteRequests() {
    const std::string r = m_account.Requests();
    size_t n = 0;
    for (size_t at = r.find("/mobile/favorites.json"); at != std::string::npos; at = r.find("/mobile/favorites.json", at + 1))
      ++n;
    return n;
  }

  GuideAccountFake m_account;
};

// One row per decision. The guide record names the simulator (42) unless the row says otherwise.
TEST_F(LaunchDecisionTest, DecisionTable) {
  NUIViewManager* vm = Launched();
  ASSERT_TRUE(vm);
  enum End { kConnect, kLoadOnly, kGuide, kBlankGuide, kHome, kHomeNoLastDevice };
  struct Row {
    const char* name;
    std::vector<int64_t> devices;
    int64_t lastStreamed;
    int32_t launchPref;
    bool fromReminder;
    int64_t guideBox;       // the guide record's device (-1 none)
    const char* finderId;   // the guide record's finder id
    bool countryGuide, inputGuide;
    const char* lineUp;
    End end;
    const char* alert;  // null: none
  } rows[] = {
      {"preference 0, one device: it counts as the last one", {kSimId}, 7, 0, false, kSimId, kFinderId, true, true, "L-1", kConnect, nullptr},
      {"preference 2: home", {kSimId}, kSimId, 2, false, kSimId, kFinderId, true, true, "L-1", kHome, nullptr},
      {"preference 2 from a reminder: the last device", {kSimId, 43}, kSimId, 2, true, kSimId, kFinderId, true, true, "L-1", kConnect, nullptr},
      {"preference outside 0-2: home", {kSimId}, kSimId, 7, false, kSimId, kFinderId, true, true, "L-1", kHome, nullptr},
      {"preference -1: home", {kSimId}, kSimId, -1, false, kSimId, kFinderId, true, true, "L-1", kHome, nullptr},
      {"preference 1 from a reminder: the last device", {kSimId, 43}, kSimId, 1, true, kSimId, kFinderId, true, true, "L-1", kConnect, nullptr},
      {"preference 1, guide record of another device", {kSimId}, kSimId, 1, false, 41, kFinderId, true, true, "L-1", kLoadOnly, nullptr},
      {"preference 1, no guide record", {kSimId}, kSimId, 1, false, -1, kFinderId, true, true, "L-1", kLoadOnly, nullptr},
      {"preference 1, guide record without finder id", {kSimId}, kSimId, 1, false, kSimId, "", true, true, "L-1", kLoadOnly, nullptr},
      {"preference 1, input without guide: connect", {kSimId}, kSimId, 1, false, kSimId, kFinderId, true, false, "L-1", kConnect, nullptr},
      {"preference 1, country without guide: connect", {kSimId}, kSimId, 1, false, kSimId, kFinderId, false, true, "L-1", kConnect, nullptr},
      {"preference 1 with a line-up: the guide", {kSimId}, kSimId, 1, false, kSimId, kFinderId, true, true, "L-1", kGuide, "FirstTimeEPGLaunchTipMesssage"},
      {"preference 1 without a line-up: the blank guide", {kSimId}, kSimId, 1, false, kSimId, kFinderId, true, true, "", kBlankGuide, nullptr},
      {"no last device among two: home, state kept", {kSimId, 43}, -1, 0, false, kSimId, kFinderId, true, true, "L-1", kHomeNoLastDevice, nullptr},
      {"no devices: home with the notice", {}, kSimId, 0, false, kSimId, kFinderId, true, true, "L-1", kHome, "TACNoTavraboxesMsg"},
  };
  int connects = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LoggingIn(vm);
    NUIEPGData& guide = *vm->mHandles.mDataArchiver->mEPGData;
    guide.mLastConnectedBoxId = r.guideBox;
    guide.mFinderId = r.finderId;
    guide.mLineUpId = r.lineUp;
    guide.mDoesBoxCountrySupportEpg = r.countryGuide;
    guide.mDoesInputSupportEPG = r.inputGuide;
    vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime = false;
    vm->mHandles.mDataArchiver->mSettingsViewData->mLaunchPref = r.launchPref;
    vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = r.lastStreamed;
    vm->mGuide->mLaunchedFromNotif = r.fromReminder;
    vm->mHandles.mTACDirectoryList = Directory(r.devices);
    const size_t favouritesBefore = FavouriteRequests();

    vm->mDirectory->handlePopulatingOfTavraBoxes();

    EXPECT_TRUE(vm->getBoolFlagValue(EBooleanStateDeviceListLoaded));
    switch (r.end) {
      case kConnect:
        EXPECT_EQ(vm->mStage->mMainState, EMainStateConnecting);
        EXPECT_EQ(vm->mSession.mConnectType, 2);
        EXPECT_FALSE(vm->mSession.bLoadOnlyMode);
        EXPECT_TRUE(OnScreen(vm, vm->mConnectView.Get()));
        EXPECT_EQ(vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId, kSimId);
        EXPECT_TRUE(SimSaw(R"({"what":"connect"})", ++connects)) << "the simulator was not reached";
        break;
      case kLoadOnly:
        EXPECT_EQ(vm->mStage->mMainState, EMainStateGuideConfigLoad);
        EXPECT_EQ(vm->mStage->mTransitionState, ETransitionStateGuideConfigLoad);
        EXPECT_TRUE(vm->mSession.bLoadOnlyMode);
        ASSERT_TRUE(vm->mConnectView);
        EXPECT_EQ(vm->mConnectView->TextKey(), "ConnectViewLoadConfigText");
        EXPECT_TRUE(SimSaw(R"({"what":"connect"})", ++connects)) << "the simulator was not reached";
        break;
      case kGuide:
      case kBlankGuide: {
        EXPECT_EQ(vm->mStage->mMainState, EMainStateGuide);
        EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateNone);
        auto* epg = dynamic_cast<NUIEPGView*>(vm->mEPGView.Get());
        ASSERT_TRUE(epg);
        EXPECT_EQ(epg->mMode, r.end == kGuide ? 0 : 1);
        EXPECT_EQ(vm->mStage->mTransitionState,
                  r.end == kGuide ? ETransitionStateGuideFavoritesDownload : ETransitionStateNone);
        if (r.end == kGuide) {
          EXPECT_TRUE(Poll([&] { return FavouriteRequests() > favouritesBefore; }, 30s)) << m_account.Requests();
          // The list's answer must be in before the row ends: arriving after the list is dropped below, it
          // would be taken for a failed download on the next row's screen.
          EXPECT_TRUE(Poll([&] {
            PL::MonitorGuard g(vm->mMonitor);
            return static_cast<bool>(vm->mHandles.mUserFavoriteList);
          }, 30s));
        } else {
          EXPECT_EQ(FavouriteRequests(), favouritesBefore);
        }
        break;
      }
      case kHome:
      case kHomeNoLastDevice:
        EXPECT_EQ(vm->mStage->mMainState, r.end == kHome ? EMainStateHome : EMainStateLoggingIn);
        EXPECT_TRUE(dynamic_cast<NUINonStreamingView*>(vm->mNonStreamingView.Get()));
        EXPECT_FALSE(vm->mHandles.mSDK_TavraBox);
        break;
    }
    // Every switch ends; the screen the decision chose is the one shown.
    for (int i = 0; i < 4; ++i) {
      Turn();
      Advance(std::chrono::seconds(1));
    }
    if (r.end == kHome || r.end == kHomeNoLastDevice) {
      EXPECT_TRUE(OnScreen(vm, vm->mNonStreamingView.Get()));
    }
    if (r.end == kGuide || r.end == kBlankGuide) {
      EXPECT_TRUE(OnScreen(vm, vm->mEPGView.Get()));
    }
    // (A connection's own notices, e.g. on the device model, are the streaming road's.)
    if (r.end != kConnect) {
      std::vector<std::string> alerts = r.alert ? std::vector<std::string>{r.alert} : std::vector<std::string>{};
      // The blank guide says once that the input has no guide.
      if (r.end == kBlankGuide) alerts.insert(alerts.begin(), "EPGBlankScreenMsgText");
      EXPECT_EQ(Alerts(vm), alerts);
    }
    StopConnection(vm);
    {
      PL::MonitorGuard g(vm->mMonitor);
      vm->mHandles.mUserFavoriteList.Reset();
    }
  }
}

// A guide launch whose favourites request cannot be sent (no account session) goes home with its notice.
TEST_F(LaunchDecisionTest, GuideLaunchWithoutAccountSessionGoesHome) {
  NUIViewManager* vm = Launched();
  ASSERT_TRUE(vm);
  LoggingIn(vm);
  NUIEPGData& guide = *vm->mHandles.mDataArchiver->mEPGData;
  guide.mLastConnectedBoxId = kSimId;
  guide.mFinderId = kFinderId;
  guide.mLineUpId = "L-1";
  guide.mDoesBoxCountrySupportEpg = guide.mDoesInputSupportEPG = true;
  vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime = false;
  vm->mHandles.mDataArchiver->mSettingsViewData->mLaunchPref = 1;
  vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = kSimId;
  vm->mHandles.mTACDirectoryList = Directory({kSimId});
  SE_Ref<SE::ISE_TACSession> session = std::move(vm->mHandles.mSDK_TACSession);
  vm->mDirectory->handlePopulatingOfTavraBoxes();
  vm->mHandles.mSDK_TACSession = std::move(session);
  EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
  EXPECT_EQ(vm->mStage->mTransitionState, ETransitionStateNone);
  for (int i = 0; i < 4; ++i) {
    Turn();
    Advance(std::chrono::seconds(1));
  }
  EXPECT_TRUE(OnScreen(vm, vm->mNonStreamingView.Get()));
  EXPECT_FALSE(vm->mEPGView);
  EXPECT_EQ(Alerts(vm), std::vector<std::string>{"UserFavDownloadErrorForEPG"});
}

}  // namespace
}  // namespace NUI_Test
