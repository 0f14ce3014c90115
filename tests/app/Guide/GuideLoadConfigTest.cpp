// The guide controller's account and device roads with the real engine: the favourite and master list
// requests through the launched account session against the account fake on loopback (the lists arrive
// through the account callbacks), the guide opened from home and from the directory with the favourites
// request sent; the load-only connection (connect without a stream) against the device simulator, which
// reads the device's configuration, and its repetition with a typed password; its failure leading home;
// the account-change reset; whether the home screen and the streaming bar offer the guide.
#include <random>
#include <string>

#include "Account/NUIConnectView.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Directory/NUITavraBoxItem.h"
#include "Guide/NUIEPGRecords.h"
#include "NAL/IpHelper.h"
#include "TBIL/Discovery/Discovery.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILLibrary.h"
#include "Guide/NUIEPGView.h"
#include "Home/NUINonStreamingView.h"
#include "Player/BoxList.h"
#include "Player/VideoInput.h"
#include "TBIL/Input/TBInput.h"
#include "app/Guide/GuideAccountFake.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "platform/ui/Analytics.h"
#include "support/LoopbackNetwork.h"

namespace NUI_Test {
namespace {

constexpr const char* kFinderId = "00112233445566778899AABBCCDDEEFF";

using SE_Test::LoopbackNetwork;

class GuideLoadConfigTest : public HeadlessViewManagerTest {
 protected:
  void TearDown() override {
    if (NUIViewManager* vm = VM()) {
      ReleaseFavoriteLists(vm);
    }
    HeadlessViewManagerTest::TearDown();
    m_account.Stop();
    CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), nullptr);
    m_responder.Stop();
  }
  // The simulator and a discovery responder that announces it, both at a loopback address of this test's
  // own; the device library probes only that address. The load-only connection looks the device up by its
  // finder id, on the local network first.
  void StartSimOnTheLocalNetwork() {
    static std::mt19937 rng(static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr)));
    std::string host;
    for (int attempt = 0; attempt < 8 && !m_responder.Running(); ++attempt) {
      const uint32_t r = rng();
      host = "127." + std::to_string(16 + (r % 200)) + "." + std::to_string((r >> 8) % 250) + ".11";
      m_sim.Stop();
      StartSim({"--host", host});
      if (HasFatalFailure()) return;
      const std::string device = R"("finder_id":"00112233445566778899aabbccddeeff","name":"Sim","product_id":1,)"
                                 R"("flags":524304,"port":)" + std::to_string(m_sim.Port());
      const std::string replies = R"([{"probe":5004,"form":"old",)" + device + R"(},{"probe":5005,"form":"new",)" +
                                  device + "}]";
      m_responder.Start("discovery.py", {"--host", host, "--quiet", "--replies-json", replies});
    }
    ASSERT_TRUE(m_responder.Running()) << m_responder.Error();
    m_network = SE_Ref<LoopbackNetwork>(new LoopbackNetwork(host));
    CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), m_network.Get());
  }
  // Launches with the configuration fake naming the account fake; the session holds the fake's ticket.
  NUIViewManager* LaunchWithAccount() {
    StartConfigFake();
    EXPECT_TRUE(m_account.Start(m_fake));
    LaunchWithFakeConfig();
    NUIViewManager* vm = VM();
    if (!vm || !Poll([vm] { return static_cast<bool>(vm->mHandles.mSDK_TACSession); })) return nullptr;
    EXPECT_TRUE(GuideAccountFake::LogIn(vm));
    return vm;
  }
  // The guide data of the device whose lists are asked for.
  static void StoreGuideData(NUIViewManager* vm, const std::string& lineUp) {
    NUIEPGData& d = *vm->mHandles.mDataArchiver->mEPGData;
    d.mInputType = 0;
    d.mFinderId = kFinderId;
    d.mLineUpId = lineUp;
  }
  SE::ISE_TACChannelList* Favourites(NUIViewManager* vm) {
    PL::MonitorGuard g(vm->mMonitor);
    return vm->mHandles.mUserFavoriteList.Get();
  }
  SE::ISE_TACChannelList* Master(NUIViewManager* vm) {
    PL::MonitorGuard g(vm->mMonitor);
    return vm->mHandles.mMasterFavList.Get();
  }
  // An account directory holding one entry for the simulator as the account lists it: device id 42, its
  // finder id, address and port, user and password, not found on the local network yet.
  SE_Ref<CBoxList> SimDirectory() {
    SE_Ref<CBoxList> list = SE_Ref<CBoxList>::Adopt(CBoxList::SE_CreateInstance());
    // The device id is the engine's to write (its privileged setter).
    CTBProps* made = CTBProps::SE_CreateInstance();
    SE_Ref<SE::ISE_TB_BoxProps> entry = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(made);
    SE_Ref<SE::ISE_TB_BoxProps> sim = SimRecord();
    for (int32_t id : {SE::SE_BoxProp::FinderId, SE::SE_BoxProp::Address, SE::SE_BoxProp::Port,
                       SE::SE_BoxProp::ByFinderId, SE::SE_BoxProp::Account, SE::SE_BoxProp::Password}) {
      CSE_SMValue v;
      if (SE::SE_Succeeded(sim->SE_GetProperty(id, v))) entry->SE_SetProperty(id, v);
    }
    made->SE_SetProperty(SE::SE_BoxProp::AccountDeviceId, CSE_SMValue(static_cast<uint32_t>(42)), 1);
    entry->SE_SetProperty(SE::SE_BoxProp::FoundOnLan, CSE_SMValue(static_cast<uint32_t>(0)));
    EXPECT_EQ(list->InsertBox(0, entry.Get()), static_cast<SE::SE_Result>(0x70000));
    return list;
  }
  // The line-up the connected device's current input names, once the engine has read the configuration.
  static std::string LoadedLineUp(NUIViewManager* vm) {
    if (!vm->mHandles.mSDK_TavraBox) return "";
    SE_Ref<SE::ISE_TB_VideoInput> input;
    if (SE::SE_Failed(vm->mHandles.mSDK_TavraBox->GetCurrentVideoInput(input.Out())) || !input) return "";
    return UIPropText(input.Get(), SE_TBInputProp::Lineup).value_or("");
  }

  static std::string Text16(SE::ISE_TB_BoxProps* r, int32_t id) {
    CSE_SMValue v;
    if (SE::SE_Failed(r->SE_GetProperty(id, v))) return "<none>";
    const CSE_UAL_Desc16* t = v;
    return t ? Utf8(*t) : "<none>";
  }
  // The player neither starts nor stops a connection.
  static bool Idle(NUIViewManager* vm) {
    auto* p = static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get());
    return p->SE_GetFlags(SE_PlayerFlag::Stopping | SE_PlayerFlag::StopRequested | SE_PlayerFlag::StartInProgress) == 0;
  }

  GuideAccountFake m_account;
  SE_Test::PeerProcess m_responder;
  SE_Ref<LoopbackNetwork> m_network;
};

// The favourite list (YES) and the master list (NO) of the stored device and input: the requests name the
// finder id, input and line-up, the lists arrive from the fake through the account callbacks; without guide
// data or without an account session nothing is sent.
TEST_F(GuideLoadConfigTest, FavouriteAndMasterListsFromTheAccount) {
  NUIViewManager* vm = LaunchWithAccount();
  ASSERT_TRUE(vm);
  StoreGuideData(vm, "L-1");

  ASSERT_TRUE(vm->favoritesController()->downloadFavList(true));
  ASSERT_TRUE(Poll([&] { return UIChannelListCount(Favourites(vm)) == 2; }));
  const std::string requests = m_account.Requests();
  EXPECT_NE(requests.find(std::string("/device/tavrabox/") + kFinderId + "/input/"), std::string::npos) << requests;
  EXPECT_NE(requests.find("/lineup/L-1/mobile/favorites.json"), std::string::npos) << requests;

  // The guide's master-list command sends the request (no failure for the guide) and the list arrives.
  vm->mEPGView = PL::Make<NUIEPGView>();
  PL::AlertView::ClearVisible();
  vm->handleCommand(EEPGViewDownloadMasterListCmd, nullptr);
  EXPECT_TRUE(PL::AlertView::Visible().empty());
  ASSERT_TRUE(Poll([&] { return UIChannelListCount(Master(vm)) == 3; }));
  EXPECT_NE(m_account.Requests().find("/lineup/L-1/stations.json"), std::string::npos);
  vm->mEPGView.Reset();

  // Nothing to ask with: no guide data, then no account session.
  PL::Ref<NUIEPGData> kept = vm->mHandles.mDataArchiver->mEPGData;
  vm->mHandles.mDataArchiver->mEPGData.Reset();
  EXPECT_FALSE(vm->favoritesController()->downloadFavList(true));
  EXPECT_FALSE(vm->favoritesController()->downloadFavList(false));
  vm->mHandles.mDataArchiver->mEPGData = kept;
  SE_Ref<SE::ISE_TACSession> session = std::move(vm->mHandles.mSDK_TACSession);
  EXPECT_FALSE(vm->favoritesController()->downloadFavList(true));
  vm->mHandles.mSDK_TACSession = std::move(session);
}

// The session without a ticket refuses to send: the request is reported as not sent.
TEST_F(GuideLoadConfigTest, ListRequestWithoutTicketIsNotSent) {
  StartConfigFake();
  ASSERT_TRUE(m_account.Start(m_fake));
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  ASSERT_TRUE(Poll([vm] { return static_cast<bool>(vm->mHandles.mSDK_TACSession); }));
  StoreGuideData(vm, "L-1");
  EXPECT_FALSE(vm->favoritesController()->downloadFavList(true));
}

// The guide opened from home and from the directory: the favourites request is sent, the guide stays on
// screen waiting for it (main state 15, transition 4), and the list arrives through the account callbacks.
TEST_F(GuideLoadConfigTest, GuideFromHomeAndDirectorySendsTheFavouritesRequest) {
  NUIViewManager* vm = LaunchWithAccount();
  ASSERT_TRUE(vm);
  StoreGuideData(vm, "L-1");
  auto row = PL::Make<NUITavraBoxItem>();
  row->mBoxId = 41;
  vm->mDirectory->mTACTavraBoxItemsArray.assign(1, row);
  struct Case {
    const char* name;
    int32_t startMain;
    int32_t command;
  } cases[] = {{"home", EMainStateHome, ENonStreamingViewGuideCmd},
               {"directory", EMainStateDirectory, EDirectoryViewLaunchGuideCmd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      PL::MonitorGuard g(vm->mMonitor);
      vm->mHandles.mUserFavoriteList.Reset();
    }
    PL::AlertView::ClearVisible();
    vm->setMainState(c.startMain, EStreamingSubStateNone, ETransitionStateNone);
    int32_t index = 0;
    vm->handleCommand(c.command, &index);
    EXPECT_EQ(vm->mStage->mMainState, EMainStateGuide);
    EXPECT_EQ(vm->mStage->mTransitionState, ETransitionStateGuideFavoritesDownload);
    EXPECT_TRUE(dynamic_cast<NUIEPGView*>(vm->mEPGView.Get()));
    ASSERT_TRUE(Poll([&] { return UIChannelListCount(Favourites(vm)) == 2; }));
    Advance(std::chrono::seconds(2));
  }
}

// The load-only connection to the simulator: connect-only (no stream), the engine reads the device's
// configuration (the current input's line-up), and the connection stops; the entry's finder id asks for the
// look-up by finder id; a directory without the entry or a missing player answers NO.
TEST_F(GuideLoadConfigTest, LoadOnlyConnectionReadsTheConfiguration) {
  StartSimOnTheLocalNetwork();
  ASSERT_FALSE(HasFatalFailure());
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"config","set":{"current_input":0}})")));
  SE_Ref<CBoxList> directory = SimDirectory();
  vm->mHandles.mTACDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(directory.Get());

  EXPECT_FALSE(vm->mDirectory->startloadConfig(1));
  EXPECT_FALSE(vm->mDirectory->startloadConfig(-1));
  EXPECT_FALSE(vm->mSession.bLoadOnlyMode);

  ASSERT_TRUE(vm->mDirectory->startloadConfig(0));
  EXPECT_TRUE(vm->mSession.bLoadOnlyMode);
  ASSERT_TRUE(vm->mHandles.mSDK_TavraBox);
  SE_Ref<SE::ISE_TB_BoxProps> entry;
  ASSERT_EQ(directory->GetAt(0, entry.Out()), static_cast<SE::SE_Result>(0x70000));
  EXPECT_EQ(vm->mHandles.mBoxProps.Get(), entry.Get());
  EXPECT_EQ(UIPropNumber(entry.Get(), SE::SE_BoxProp::ByFinderId).value_or(0), 1);  // look-up by finder id
  EXPECT_EQ(UIPropNumber(vm->mHandles.mSDK_RuvuvIvizud.Get(), 506).value_or(-1), 0);
  ASSERT_TRUE(Poll([&] { return LoadedLineUp(vm) == "LINEUP1"; })) << LoadedLineUp(vm);
  // The device's guide data can be stored from it, as the completed load does.
  vm->guideController()->storeBoxSpecificEPGData();
  EXPECT_EQ(vm->mHandles.mDataArchiver->mEPGData->mLineUpId, "LINEUP1");
  Turn();
  ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Stop(0), SE::SE_PLAYER_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));
  // A stream starts with a 126 on the control connection, ahead of the close (104) the stop sends on it: with
  // the close in, the device has seen any start the connect-only load made, and no stream connection came.
  const std::string starts = m_sim.Control(R"({"cmd":"log","match":{"what":"message","dir":"in","type":126}})");
  EXPECT_EQ(starts.find("\"what\""), std::string::npos) << "a connect-only start streamed: " << starts;
  const std::string streams = m_sim.Control(R"({"cmd":"log","match":{"what":"stream_start"}})");
  EXPECT_EQ(streams.find("\"what\""), std::string::npos) << "a connect-only start streamed: " << streams;
  vm->mHandles.mSDK_TavraBox.Reset();

  // Without a player nothing starts.
  SE_Ref<SE::ISE_RuvuvIvizud> player = std::move(vm->mHandles.mSDK_RuvuvIvizud);
  vm->mSession.bLoadOnlyMode = false;
  EXPECT_FALSE(vm->mDirectory->startloadConfig(0));
  EXPECT_FALSE(vm->mSession.bLoadOnlyMode);
  vm->mHandles.mSDK_RuvuvIvizud = std::move(player);
}

// A device chosen in the directory with the guide as the launch preference: the connect screen with the
// configuration text (main state 16, transition 3), the device stored as the last one, and the load-only
// connection reads the simulator's configuration.
TEST_F(GuideLoadConfigTest, DirectoryChoiceWithTheGuideLaunchPreferenceLoadsTheConfiguration) {
  StartSimOnTheLocalNetwork();
  ASSERT_FALSE(HasFatalFailure());
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"config","set":{"current_input":0}})")));
  SE_Ref<CBoxList> directory = SimDirectory();
  vm->mHandles.mTACDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(directory.Get());
  vm->mDirectory->populateDitrectoryViewArray();
  vm->mHandles.mDataArchiver->mSettingsViewData->mLaunchPref = 1;
  vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = -1;
  vm->setMainState(EMainStateDirectory, EStreamingSubStateNone, ETransitionStateNone);
  PL::AlertView::ClearVisible();
  int32_t row = 0;
  vm->handleCommand(EDirectoryViewSelectBoxCmd, &row);
  EXPECT_EQ(vm->mStage->mMainState, EMainStateGuideConfigLoad);
  EXPECT_EQ(vm->mStage->mTransitionState, ETransitionStateGuideConfigLoad);
  EXPECT_EQ(vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId, 42);
  EXPECT_TRUE(vm->mSession.bLoadOnlyMode);
  ASSERT_TRUE(vm->mConnectView);
  Advance(std::chrono::seconds(2));
  EXPECT_EQ(vm->mConnectView->Superview(), vm->mViewController->GetView());
  ASSERT_TRUE(Poll([&] { return LoadedLineUp(vm) == "LINEUP1"; })) << LoadedLineUp(vm);
  EXPECT_TRUE(PL::AlertView::Visible().empty());
  Turn();
  ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Stop(0), SE::SE_PLAYER_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));
  vm->mHandles.mSDK_TavraBox.Reset();
}

// The load asked again after a refused password: the typed password and user go into the account's entry
// and the connection starts with them; the simulator refuses a wrong one and accepts the right one.
TEST_F(GuideLoadConfigTest, ReloadWithTheTypedPassword) {
  StartSim();
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  SE_Ref<CBoxList> directory = SimDirectory();
  vm->mHandles.mTACDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(directory.Get());
  SE_Ref<SE::ISE_TB_BoxProps> entry;
  ASSERT_EQ(directory->GetAt(0, entry.Out()), static_cast<SE::SE_Result>(0x70000));

  vm->mDirectory->reloadConfifForBoxIndex(0, "wrong", false);
  EXPECT_TRUE(vm->mSession.bLoadOnlyMode);
  EXPECT_EQ(Text16(entry.Get(), SE::SE_BoxProp::Password), "wrong");
  EXPECT_EQ(Text16(entry.Get(), SE::SE_BoxProp::Account), "guest");
  ASSERT_TRUE(vm->mHandles.mSDK_TavraBox);
  // The device never hands its configuration over to the wrong password: it drops the connection. The
  // session's end may reach the player after the refusal was reported, around the next Start; that Start
  // is taken all the same, without waiting.
  EXPECT_TRUE(SimSaw(R"({"what":"disconnect"})"));
  EXPECT_NE(LoadedLineUp(vm), "LINEUP1");
  Turn();
  vm->mHandles.mSDK_RuvuvIvizud->Stop(0);
  vm->mHandles.mSDK_TavraBox.Reset();
  ASSERT_TRUE(Poll([&] { return Idle(vm); }));

  vm->mDirectory->reloadConfifForBoxIndex(0, kPassword, true);
  EXPECT_EQ(Text16(entry.Get(), SE::SE_BoxProp::Password), kPassword);
  EXPECT_EQ(Text16(entry.Get(), SE::SE_BoxProp::Account), "admin");
  ASSERT_TRUE(Poll([&] { return LoadedLineUp(vm) == "LINEUP1"; }))
      << LoadedLineUp(vm) << " flags " << std::hex
      << static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get())->SE_GetFlags(~0u);
  Turn();
  ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Stop(0), SE::SE_PLAYER_OK);
  vm->mHandles.mSDK_TavraBox.Reset();

  // A directory without the row: nothing is written, nothing starts.
  vm->mSession.bLoadOnlyMode = false;
  vm->mDirectory->reloadConfifForBoxIndex(3, "other", true);
  EXPECT_FALSE(vm->mSession.bLoadOnlyMode);
  EXPECT_EQ(Text16(entry.Get(), SE::SE_BoxProp::Password), kPassword);
}

// A failed load-only connection: the generic text in an alert without a title, the error logged, main
// state 6, sub-state 0, the home screen instead of the connect screen.
TEST_F(GuideLoadConfigTest, LoadConfigErrorGoesHome) {
  MakeViewManager();
  PL::View* root = m_vm->mViewController->GetView();
  m_vm->setMainState(EMainStateGuideConfigLoad, EStreamingSubStateVideoOnly, ETransitionStateGuideConfigLoad);
  m_vm->mConnectView = PL::Make<NUIConnectView>("ConnectViewLoadConfigText", m_vm.Get(), PL::Value());
  root->AddSubview(m_vm->mConnectView);
  PL::AnalyticsClient::Clear();
  m_vm->directoryController()->handleLoadConfigError();
  for (int i = 0; i < 4; ++i) {
    Turn();
    Advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHome);
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateNone);
  ASSERT_TRUE(m_vm->mNonStreamingView);
  EXPECT_EQ(m_vm->mNonStreamingView->Superview(), root);
  EXPECT_FALSE(m_vm->mConnectView && m_vm->mConnectView->Superview());
  std::vector<NUICustomAlertView*> alerts;
  for (const auto& v : root->Subviews())
    if (auto* a = dynamic_cast<NUICustomAlertView*>(v.Get())) alerts.push_back(a);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_FALSE(alerts[0]->mTitle() && !alerts[0]->mTitle()->Text().empty());
  ASSERT_TRUE(alerts[0]->mMessage());
  EXPECT_EQ(KeyOfText(alerts[0]->mMessage()->Text()), "LoadConfigFailureGenericText");
  bool logged = false;
  for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
    logged |= c.method == "LogError" && c.name == "Load Config: " + UILocalizedString("LoadConfigFailureGenericText");
  EXPECT_TRUE(logged);
}

// A new account forgets the guide data of the old one (the first-launch tip stays as it was), the last
// streamed device, and asks for the guide's first-time state again.
TEST_F(GuideLoadConfigTest, AccountChangeResetsTheGuideData) {
  MakeViewManager();
  for (bool tipShown : {false, true}) {
    SCOPED_TRACE(tipShown);
    NUIEPGData& d = *m_vm->mHandles.mDataArchiver->mEPGData;
    d.mLastConnectedBoxId = 41;
    d.mInputType = 3;
    d.mFinderId = kFinderId;
    d.mLineUpId = "L-1";
    d.mDoesBoxCountrySupportEpg = false;
    d.mDoesInputSupportEPG = false;
    d.mIsDVR = true;
    d.mIsFavoriteEPG = true;
    d.mFirstTimeLaunchTipDisplayed = tipShown;
    m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 41;
    m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime = false;
    m_vm->directoryController()->resetDataOnEmailIdChange();
    EXPECT_EQ(d.mLastConnectedBoxId, -1);
    EXPECT_EQ(d.mInputType, 0);
    EXPECT_EQ(d.mFinderId, "");
    EXPECT_EQ(d.mLineUpId, "");
    EXPECT_TRUE(d.mDoesBoxCountrySupportEpg);
    EXPECT_TRUE(d.mDoesInputSupportEPG);
    EXPECT_FALSE(d.mIsDVR);
    EXPECT_FALSE(d.mIsFavoriteEPG);
    EXPECT_EQ(d.mFirstTimeLaunchTipDisplayed, tipShown);
    EXPECT_EQ(m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId, -1);
    EXPECT_TRUE(m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime);
  }
  // Without guide data only the rest is reset.
  m_vm->mHandles.mDataArchiver->mEPGData.Reset();
  m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 41;
  m_vm->directoryController()->resetDataOnEmailIdChange();
  EXPECT_EQ(m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId, -1);
}

// The home screen offers the guide for the device the guide data belong to, when its country and input
// have guide data; the streaming bar asks only the two flags. The home screen is built with the answer.
TEST_F(GuideLoadConfigTest, WhereTheGuideIsOffered) {
  MakeViewManager();
  struct Row {
    const char* name;
    bool guideData;
    int64_t guideBox, streamedBox;
    bool country, input;
    bool home, streaming;
  } rows[] = {
      {"same device, both flags", true, 41, 41, true, true, true, true},
      {"fresh archive", true, -1, -1, true, true, true, true},
      {"another device streamed", true, 41, 42, true, true, false, true},
      {"country without guide", true, 41, 41, false, true, false, false},
      {"input without guide", true, 41, 41, true, false, false, false},
      {"no guide data", false, 41, 41, true, true, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    m_vm->mHandles.mDataArchiver->mEPGData = r.guideData ? PL::Make<NUIEPGData>() : PL::Ref<NUIEPGData>();
    if (r.guideData) {
      m_vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId = r.guideBox;
      m_vm->mHandles.mDataArchiver->mEPGData->mDoesBoxCountrySupportEpg = r.country;
      m_vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = r.input;
    }
    m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = r.streamedBox;
    EXPECT_EQ(m_vm->guideController()->showGuideInNonStreamingView(), r.home);
    EXPECT_EQ(m_vm->mBars->showGuideInStreamingView(), r.streaming);
  }
  // The home screen's guide button, past the first-time clearing of the flags, for the account's one
  // device (id 41) whose guide data are stored.
  SE_Ref<CBoxList> directory = SE_Ref<CBoxList>::Adopt(CBoxList::SE_CreateInstance());
  // The device id is the engine's to write (its privileged setter).
  CTBProps* made = CTBProps::SE_CreateInstance();
  SE_Ref<SE::ISE_TB_BoxProps> entry = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(made);
  made->SE_SetProperty(SE::SE_BoxProp::AccountDeviceId, CSE_SMValue(static_cast<uint32_t>(41)), 1);
  ASSERT_EQ(directory->InsertBox(0, entry.Get()), static_cast<SE::SE_Result>(0x70000));
  m_vm->mHandles.mTACDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(directory.Get());
  for (bool input : {true, false}) {
    SCOPED_TRACE(input);
    m_vm->mHandles.mDataArchiver->mEPGData = PL::Make<NUIEPGData>();
    m_vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId = 41;
    m_vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = input;
    m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 41;
    m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime = false;
    m_vm->screenMaking()->createNonStreamingView();
    auto* home = dynamic_cast<NUINonStreamingView*>(m_vm->mNonStreamingView.Get());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->mShowGuideButton, input);
  }
  m_vm->mHandles.mTACDirectoryList.Reset();
}

}  // namespace
}  // namespace NUI_Test
