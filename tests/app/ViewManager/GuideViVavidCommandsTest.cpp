// The guide, Vi Vavid, frame-sharing and logging commands on a real view manager: the guide command table,
// the guide's last-update text with the real guide query manager (with a cached time and without one), the
// choice of target device for play-to, copy-to and auto copy-to with the copy-to/play-to controller and
// the Vi Vavid screens, local discovery by state, frame capture, the dormant sharing view and the logging
// command under the privacy switch.
#include <cstring>

#include "support/ScopedTimeZone.h"
#include "Directory/NUITavraBoxItem.h"
#include "EPG/EPGCache.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIEPGView.h"
#include "Streaming/NUIShareComposeView.h"
#include "Streaming/NUIStreamingView.h"
#include "Streaming/UITavraH264ToImage.h"
#include "app/Streaming/H264Segment.h"
#include "ViVavid/CopyToPlayToController.h"
#include "app/ViVavid/UserBoxRecorder.h"
#include "ViVavid/ViVavidScreens.h"
#include "ViewManager/UISocialSession.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Bundle.h"

namespace NUI_Test {
namespace {

// Each test gets its own headless view manager in m_vm, made once the base fixture is set up. The
// tests send commands through handleCommand and then read the result back from the controllers,
// the archive and the screens.
class GuideViVavidCommandsTest : public HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    HeadlessViewManagerTest::SetUp();
    MakeViewManager();
  }
  // Every row is marked mIsHazel, so the tables vary only the id, the address, the port and the
  // unconfigured flag. An empty address with port 0 makes a device that cannot be reached through
  // that row alone.
  static PL::Ref<NUITavraBoxItem> Row(const std::string& fid, const std::string& address, int32_t port,
                                      bool unconfigured = false) {
    auto r = PL::Make<NUITavraBoxItem>();
    r->mBoxFinderId = fid;
    r->mBoxLANAdd = address;
    r->mBoxC2P2Port = port;
    r->mIsBoxUnconfigured = unconfigured;
    r->mIsHazel = true;
    return r;
  }
};

// All rows run against the same guide view, and the check after the loop depends on their order:
// the query row stores its parameters and the cancel row comes later.
TEST_F(GuideViVavidCommandsTest, GuideCommandTable) {
  auto guide = PL::Make<NUIEPGView>();
  m_vm->mEPGView = guide;
  // An edited list without items: without an account session it is not sent.
  std::vector<PL::Ref<PL::Object>> change;
  // The table holds bare pointers to change and params, so both are declared outside the loop and
  // outlive every command that receives them.
  auto params = PL::Make<NUIEPGQueryParams>();
  auto alerts = [] {
    std::vector<std::string> out;
    for (const auto& a : PL::AlertView::Visible()) out.push_back(a->Message());
    return out;
  };
  struct Case {
    int32_t command;
    NUICommandData data;
    std::vector<std::string> calls;
    std::vector<std::string> alerts;  // the guide's alerts (message keys)
    bool favoritesFailed;             // the guide shows the favourites-saving failure
    bool favoritesHandedOver;         // the guide got the favourites (it stops waiting for them)
  } cases[] = {
      {EEPGViewCloseCmd, nullptr, {}, {}, false, false},
      {EEPGViewUpdateFavoritesCmd, nullptr, {}, {}, false, false},
      {EEPGViewUpdateFavoritesCmd, &change, {}, {}, true, false},
      {EEPGViewQueryCmd, params.Get(), {}, {}, false, false},
      {EEPGViewCancelQueryCmd, nullptr, {}, {}, false, false},
      // Without an account session the master list request is not sent: the guide is told at once.
      {EEPGViewDownloadMasterListCmd, nullptr, {}, {"EditFavGettingMasterListFailed"}, false, false},
      {EEPGViewCellClickedCmd, nullptr, {}, {}, false, false},
      // Without a player the favourites refresh is not known to run: the list is handed over.
      {EEPGViewRefreshFavoritesCmd, nullptr, {}, {}, false, true},
      // Without a guide query manager the last-update time is not asked for.
      {EEPGViewLastUpdateTimeCmd, nullptr, {}, {}, false, false},
      {EEPGViewRefreshCmd, nullptr, {}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Every row starts from the same state. The row that sends &change leaves a progress view with
    // the saving failure on the guide, and without the removal the rows after it, which expect
    // none, would fail.
    m_vm->mSession.mRecordedCalls.clear();
    PL::AlertView::ClearVisible();
    guide->removeProgressView();
    // The flag is raised before each command because handing over the favourites lowers it. A row
    // therefore expects a hand-over exactly when the flag reads false afterwards.
    guide->mShowWheelViewInEditFav = true;
    m_vm->handleCommand(c.command, c.data);
    EXPECT_EQ(m_vm->mSession.mRecordedCalls, c.calls);
    EXPECT_EQ(alerts(), c.alerts);
    EXPECT_EQ(static_cast<bool>(guide->mProgressView), c.favoritesFailed);
    EXPECT_EQ(!guide->mShowWheelViewInEditFav, c.favoritesHandedOver);
  }
  // Cancelling the query does not forget its parameters: the guide controller still holds the
  // object given by the query row after all later commands have run.
  EXPECT_EQ(m_vm->guideController()->mEPGQueryParam, params.Get());
}

// The three rows separate the two conditions: a refresh counts 1 with the privacy setting on and 0
// with it off, and a purge counts 0 even with the setting on.
TEST_F(GuideViVavidCommandsTest, RefreshCountsOnlyWhileAllowedAndPurgeNever) {
  _SSE_Time t{2024, 5, 6, 7, 8, 9, 0};
  struct Case {
    bool allowed;
    int32_t command;
    int32_t counted;
  } cases[] = {{true, EEPGViewRefreshCmd, 1}, {false, EEPGViewRefreshCmd, 0}, {true, EEPGPurgeCmd, 0}};
  for (const Case& c : cases) {
    // The counters add up across commands, so they are reset for each row. Otherwise the 1 counted
    // by the first row would still be there when the second row expects 0.
    m_vm->analyticsRecorder()->mReporterCount->resetAll();
    m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = c.allowed;
    m_vm->handleCommand(c.command, &t);
    EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->getIntPropCount(12), c.counted);
  }
}

// The tips are counted as alert views on the root view and nothing here dismisses them, so the
// total only grows: 1 after the first launch, still 1 after the second, 2 once the guide data is
// replaced. The flag that holds the tip back lives in that guide data object, which is why a new
// object brings the tip back.
TEST_F(GuideViVavidCommandsTest, FirstTimeGuideTipOncePerArchivedGuideData) {
  auto tips = [] {
    size_t n = 0;
    for (const auto& v : PL::Window::KeyWindow()->RootViewController()->GetView()->Subviews())
      n += v->ClassName() == "NUICustomAlertView";
    return n;
  };
  m_vm->handleCommand(ELaunchEPGCmd, nullptr);
  EXPECT_EQ(tips(), 1u);
  EXPECT_TRUE(m_vm->mHandles.mDataArchiver->mEPGData->mFirstTimeLaunchTipDisplayed);
  m_vm->handleCommand(ELaunchEPGCmd, nullptr);
  EXPECT_EQ(tips(), 1u);
  m_vm->mHandles.mDataArchiver->mEPGData = PL::Make<NUIEPGData>();  // new guide data: shown again
  m_vm->handleCommand(ELaunchEPGCmd, nullptr);
  EXPECT_EQ(tips(), 2u);
}

// Unlike the fixture above, this one makes no view manager in SetUp. LastUpdateText launches the
// application itself, because the cache index has to be on disk before the player starts.
class GuideLastUpdateTest : public HeadlessViewManagerTest {
 protected:
  // The text command 110 gives the guide view, with the real guide query manager of a launched player
  // whose guide cache index was saved at cachedAt (none: no index).
  std::string LastUpdateText(const std::optional<_SSE_Time>& cachedAt) {
    // The order matters: the configuration fake is started first, then the index is written, and
    // only then is the application launched against both.
    StartConfigFake();
    if (cachedAt) {
      // The header is formatted by the cache's own function, so the file follows the format the
      // cache uses, and the index consists of that header alone. The length is passed explicitly
      // so that a zero byte in the header could not cut the string short.
      CSE_UAL_Desc8 header;
      CSE_EPGCache::SE_FormatHeader(*cachedAt, header);
      WriteFile(Doc(CSE_EPGCache::kIndexName), std::string(reinterpret_cast<const char*>(header.Data()), header.Length()));
    }
    LaunchWithFakeConfig();
    NUIViewManager* vm = VM();
    if (!vm) return "";
    // The query manager is written straight into the guide controller's field through Out(). The
    // command reads it from there, and with the field empty the last-update time would not be
    // asked for.
    EXPECT_TRUE(SE::SE_Succeeded(
        vm->mHandles.mSDK_RuvuvIvizud->GetEPGQueryManager(vm->guideController()->mEpgQueryManager.Out())));
    auto guide = PL::Make<NUIEPGView>();
    vm->mEPGView = guide;
    vm->handleCommand(EEPGViewLastUpdateTimeCmd, nullptr);
    // The text is read without running the main loop, so the command has to set it on the guide
    // before handleCommand returns.
    return guide->mRefreshTimeText;
  }
  void SetUp() override {
    HeadlessViewManagerTest::SetUp();
  }
  void TearDown() override {
    HeadlessViewManagerTest::TearDown();
  }
  static std::string Text(const char* key) { return PL::Bundle::Main().LocalizedString(key); }
  // The time zone is fixed so that the formatted time does not depend on the machine. As a member
  // it is in force before SetUp runs and until after TearDown.
  SE_Test::ScopedTimeZone m_tz{"UTC"};
};

TEST_F(GuideLastUpdateTest, WithoutCachedTimeShowsTheErrorText) {
  EXPECT_EQ(LastUpdateText(std::nullopt), Text("EPGDateTimeViewUpdateText") + Text("EPGDateTimeViewUpdateTextError"));
}

// Hour 15 is shown on the twelve-hour clock as 15 - 12 = 3, giving "03:04 PM", and 9 March 2024
// was a Saturday. The year is not part of the text.
TEST_F(GuideLastUpdateTest, WithCachedTimeShowsIt) {
  EXPECT_EQ(LastUpdateText(_SSE_Time{2024, 3, 9, 15, 4, 0, 0}), Text("EPGDateTimeViewUpdateText") + "Sat 03/09, 03:04 PM");
}

// The choice of target device: session type x number of devices x unconfigured x sending screen.
TEST_F(GuideViVavidCommandsTest, ViVavidTargetTable) {
  // Device b is the one auto copy-to used last, in every row. Device a is the one offered when a
  // row has a single device.
  const std::string a = "00112233445566778899aabbccddeeff", b = "ffeeddccbbaa99887766554433221100";
  enum Screen { None, Album, Photo };
  struct Case {
    const char* name;
    int32_t type;
    int32_t albumType;
    std::vector<PL::Ref<NUITavraBoxItem>> devices;  // the list of the type
    Screen screen;
    int64_t lastState;  // archived auto copy-to state
    std::vector<std::string> requests;
    std::vector<std::pair<std::optional<std::string>, int32_t>> uploads;
    int32_t typeAfter;
    int32_t autoStateAfter;  // -1: not checked
    size_t alerts;
    std::vector<std::string> screenCalls;
    std::string pushed;  // class name of the controller pushed, or ""
  } cases[] = {
      {"play-to, none, from album", 1, 0, {}, Album, -1, {}, {}, 0, -1, 1, {}, ""},
      {"play-to, none, no screen", 1, 0, {}, None, -1, {}, {}, 0, -1, 0, {}, ""},
      {"auto, none, no screen", 2, 0, {}, None, -1, {}, {}, 2, 0, 0, {}, ""},
      {"auto, none, from album", 2, 0, {}, Album, -1, {}, {}, 2, 2, 1, {}, ""},
      {"play-to photos, one", 1, 0, {Row(a, "127.0.0.2", 8002)}, Album, -1,
       {"0 4 127.0.0.2:8002"}, {}, 1, -1, 0, {"handleHazelPresentState"},
       "PhotoDisplayViewController"},
      {"play-to videos, one, from photo", 1, 1, {Row(a, "127.0.0.2", 8002)}, Photo, -1,
       {"0 1 127.0.0.2:8002"}, {}, 1, -1, 0,
       {"handleHazelPresentState", "viewWillAppear:YES", "viewDidAppear:YES"}, ""},
      {"play-to other album type, one", 1, 5, {Row(a, "127.0.0.2", 8002)}, Album, -1, {}, {}, 1, -1, 0,
       {"handleHazelPresentState"}, "PhotoDisplayViewController"},
      {"copy-to photos, one, from album", 3, 0, {Row(a, "127.0.0.3", 8003)}, Album, -1,
       {"0 3 127.0.0.3:8003"}, {}, 3, -1, 0, {"handleHazelPresentState", "viewDidAppear:YES"}, ""},
      {"copy-to videos, one, from photo", 3, 1, {Row(a, "127.0.0.3", 8003)}, Photo, -1,
       {"0 3 127.0.0.3:8003"}, {}, 3, -1, 0, {"handleHazelPresentState"}, ""},
      {"play-to unconfigured", 1, 0, {Row(a, "127.0.0.2", 8002, true)}, Album, -1, {}, {}, 0, -1, 1, {}, ""},
      {"auto unconfigured, no screen", 2, 0, {Row(a, "127.0.0.2", 8002, true)}, None, -1, {}, {}, 0, 0, 0, {}, ""},
      {"auto, one, from album", 2, 0, {Row(a, "127.0.0.4", 8004)}, Album, -1, {}, {{"127.0.0.4", 8004}}, 2, -1, 0,
       {"handleHazelPresentState", "viewDidAppear:YES"}, ""},
      {"auto, one, no screen, never decided", 2, 0, {Row(a, "127.0.0.4", 8004)}, None, -1, {},
       {{"127.0.0.4", 8004}}, 2, -1, 0, {}, ""},
      {"auto, one, no screen, last state on: previous device", 2, 0, {Row(a, "127.0.0.4", 8004)}, None, 1, {},
       {{"127.0.0.5", 8005}}, 2, -1, 0, {}, ""},
      {"auto, two, no screen, last state on: previous device", 2, 0,
       {Row(a, "127.0.0.4", 8004), Row(b, "127.0.0.5", 8005)}, None, 0, {}, {{"127.0.0.5", 8005}}, 2, -1, 0, {}, ""},
      {"auto, two, no screen, never decided", 2, 0, {Row(a, "127.0.0.4", 8004), Row(b, "127.0.0.5", 8005)}, None, -1,
       {}, {}, 2, -1, 0, {}, ""},
      {"copy-to, two, from album: chooser", 3, 0, {Row(a, "127.0.0.4", 8004), Row(b, "127.0.0.5", 8005)}, Album, -1,
       {}, {}, 3, -1, 0, {"handleHazelPresentState"}, "DirectoryViewContoller"},
      {"play-to, two, no screen", 1, 0, {Row(a, "127.0.0.4", 8004), Row(b, "127.0.0.5", 8005)}, None, -1, {}, {}, 1,
       -1, 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PL::AlertView::ClearVisible();
    m_vm->mHandles.mDataArchiver->mPrevAutoCopyToData->mLastAutoCopyToState = c.lastState;
    m_vm->mHandles.mDataArchiver->mPrevAutoCopyToData->mLastConnectedBoxId = b;  // the device auto copy-to used last
    auto controller = PL::Make<CopyToPlayToController>(nullptr, m_vm->mHandles.mDataArchiver->mAutoCopyData.Get(),
                                                       m_vm->mHandles.mDataArchiver->mPrevAutoCopyToData.Get());
    controller->setMCurrentMediaSessionType(c.type);
    controller->setMAlbumAssetType(c.albumType);
    // The state starts at 1, a value no row expects afterwards, so the rows that check for 0 or 2
    // prove that the command changed it.
    controller->setMAutoCopyState(1);
    // A new recorder for each row keeps the requests and uploads of earlier rows out of the
    // comparison.
    UserBoxRecorder box;
    controller->setMUserBoxInteractionDelegate(&box);
    m_vm->viVavidController()->mC2P2Controller = controller;
    std::vector<PL::Ref<PL::Object>> list(c.devices.begin(), c.devices.end());
    // All three lists are emptied first because the lines below fill only those belonging to the
    // type. A play-to row, for example, sets the local list and would otherwise inherit the
    // account rows of an earlier case.
    m_vm->mDirectory->mLan.mLANOnlyHazelsArray.clear();
    m_vm->mDirectory->mTACOnlyHazelsArray.clear();
    m_vm->mDirectory->mTACTavraBoxItemsArray.clear();
    if (c.type == 1) m_vm->mDirectory->mLan.mLANOnlyHazelsArray = list;
    // For auto copy-to this list holds just the devices of the row. The previous device b is added
    // further down to the other two lists only, so a row with one device still counts as one here.
    if (c.type == 2) m_vm->mDirectory->mTACOnlyHazelsArray = list;
    if (c.type == 3 || c.type == 2) {
      // Account rows and their local-network rows (the previous device b is on the local network).
      m_vm->mDirectory->mTACTavraBoxItemsArray = list;
      m_vm->mDirectory->mLan.mLANOnlyHazelsArray = list;
      if (c.type == 2) {
        m_vm->mDirectory->mTACTavraBoxItemsArray.push_back(Row(b, "", 0));
        m_vm->mDirectory->mLan.mLANOnlyHazelsArray.push_back(Row(b, "127.0.0.5", 8005));
      }
    }
    PL::Ref<ViVavidScreen> screen;
    PL::Ref<PL::NavigationController> nav;
    if (c.screen == Album) screen = PL::Make<AlbumContentsViewController>("AlbumContentsViewController");
    if (c.screen == Photo) {
      // The photo screen needs a selected picture, so it gets one asset at index 0. After a
      // play-to from this screen that asset must be marked as selected.
      auto photo = PL::Make<PhotoDisplayViewController>();
      photo->mSelectedImgIndex = 0;
      photo->mAssetsArray.push_back(PL::Make<MediaAssetMetaData>());
      screen = photo;
    }
    if (screen) {
      auto root = PL::Make<PL::ViewController>("Root");
      nav = PL::Make<PL::NavigationController>(root);
      nav->Push(screen, false);
      // Touches are switched off so that the later check proves the command switches them on
      // again. The recorded calls are cleared because pushing the screen may already have left
      // some, and the rows list only those the command causes.
      screen->GetView()->SetUserInteractionEnabled(false);
      screen->mCalls.clear();
    }
    // This is set again for each row because the chooser row leaves the main state at the
    // directory, and outside Vi Vavid the same command follows other rules.
    m_vm->mStage->mMainState = EMainStateViVavid;
    // Command data carries no type, so the screen is passed as a pointer to its view controller
    // base. A pointer to the derived class need not have the same address.
    m_vm->handleCommand(EViVavidUserActionCmd, screen ? static_cast<PL::ViewController*>(screen.Get()) : nullptr);
    Turn();
    // A screen's play-to or copy-to with no local device waits for a local discovery, and is answered when it
    // ends (here with nothing found).
    if (m_vm->viVavidController()->mAwaitingLanDiscovery) {
      EXPECT_TRUE(c.devices.empty());
      EXPECT_TRUE(PL::AlertView::Visible().empty());
      m_vm->mDirectory->mLan.lanDirectoryDownloadComplete();
      Turn();
      EXPECT_FALSE(m_vm->viVavidController()->mAwaitingLanDiscovery);
    }
    std::vector<std::string> others;
    for (const std::string& a : box.actions)
      if (a.compare(0, 4, "0 2 ") != 0) others.push_back(a);
    EXPECT_EQ(others, c.requests);
    EXPECT_EQ(box.autoCopyOpens, c.uploads);
    // A play-to that finds no usable device falls back to type 0, and so does auto copy-to when
    // its only device is unconfigured. Auto copy-to with no device at all stays at 2.
    EXPECT_EQ(controller->mCurrentMediaSessionType(), c.typeAfter);
    if (c.autoStateAfter >= 0) {
      EXPECT_EQ(controller->mAutoCopyState(), c.autoStateAfter);
    }
    EXPECT_EQ(PL::AlertView::Visible().size(), c.alerts);
    if (screen) {
      EXPECT_EQ(screen->mCalls, c.screenCalls);
      EXPECT_TRUE(screen->GetView()->IsUserInteractionEnabled());
      // If nothing was pushed, the sending screen itself is still on top and the name compared is
      // empty. Any other Vi Vavid screen on top counts as the pushed one.
      ViVavidScreen* top = dynamic_cast<ViVavidScreen*>(nav->TopViewController());
      const bool pushed = top && top != screen.Get();
      EXPECT_EQ(pushed ? std::string(top->NibName()) : std::string(), c.pushed);
      // With two devices and nothing to decide between them, copy-to opens a chooser. It must list
      // every device of the row and work on the same controller, so that the choice made there
      // continues this session.
      if (auto* chooser = dynamic_cast<DirectoryViewContoller*>(top)) {
        EXPECT_EQ(chooser->mDirectoryViewMode, 3);
        EXPECT_EQ(chooser->mHazelsArray.size(), c.devices.size());
        EXPECT_EQ(chooser->mC2P2Controller(), controller.Get());
        EXPECT_EQ(m_vm->mStage->mMainState, EMainStateDirectory);
      }
      if (c.screen == Photo && c.type == 1) {
        EXPECT_TRUE(static_cast<PhotoDisplayViewController*>(screen.Get())->mAssetsArray[0]->mIsAssetSelected);
      }
    }
    // This is a plain pointer that keeps nothing alive. It is cleared before the row's screen is
    // released, so the next row does not start with data from this one.
    m_vm->viVavidController()->mViVavidC2P2DiscoveryData = nullptr;
  }
}

TEST_F(GuideViVavidCommandsTest, UserActionOutsideViVavidAndLocalDiscoveryByState) {
  // Outside Vi Vavid: only auto copy-to with state 0 or 1, a finished model and no discovery running.
  struct Case {
    int32_t type;
    int64_t lastState;
    bool modelReady;
    bool discovering;
    bool refreshes;
  } cases[] = {{2, 0, true, false, true}, {2, 1, true, false, true},  {2, 2, true, false, false},
               {2, 0, true, true, false}, {3, 0, true, false, false}, {2, 0, false, false, false}};
  for (const Case& c : cases) {
    auto controller = PL::Make<CopyToPlayToController>(nullptr, m_vm->mHandles.mDataArchiver->mAutoCopyData.Get(),
                                                       m_vm->mHandles.mDataArchiver->mPrevAutoCopyToData.Get());
    m_vm->viVavidController()->mC2P2Controller = controller;
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->mHandles.mDataArchiver->mPrevAutoCopyToData->mLastAutoCopyToState = c.lastState;
    // This call is what finishes the model, and it runs after the archived state of the row is
    // set. The type is set after it, so the command sees the type of the row whatever the call
    // does.
    if (c.modelReady) controller->handleAutoCopyStateForLastConnectedBox();
    controller->setMCurrentMediaSessionType(c.type);
    m_vm->mDirectory->mLan.mDiscoveringLanBoxes = c.discovering;
    m_vm->mStage->mMainState = EMainStateHome;
    m_vm->handleCommand(EViVavidUserActionCmd, nullptr);
    // On Wi-Fi a discovery that starts marks itself running.
    EXPECT_EQ(m_vm->mDirectory->mLan.mDiscoveringLanBoxes && !c.discovering, c.refreshes)
        << c.type << " " << c.lastState << " " << c.modelReady << " " << c.discovering;
    Turn();
  }
  // Command 124 by state.
  struct State {
    int32_t main, sub;
    bool discovering;
    bool refreshes;
    bool flag;
  } states[] = {{EMainStateViVavid, 3, false, true, true},    {EMainStateLoggingIn, 0, false, true, true},
                {EMainStateHome, 0, false, true, true},        {EMainStateHome, 2, false, false, false},
                {EMainStateStreaming, 0, false, false, false}, {EMainStateViVavid, 0, true, false, true}};
  // The flag and the discovery are separate results. In Vi Vavid with a discovery already running
  // the flag is raised but no second discovery starts, while at home in sub state 2 and when
  // streaming neither happens.
  for (const State& s : states) {
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->mDirectory->mLan.mDoLANDiscovery = false;
    m_vm->mDirectory->mLan.mDiscoveringLanBoxes = s.discovering;
    m_vm->mStage->mMainState = s.main;
    m_vm->mStage->mSubState = s.sub;
    m_vm->handleCommand(ERefreshLANDirectoryCmd, nullptr);
    EXPECT_EQ(m_vm->mDirectory->mLan.mDiscoveringLanBoxes && !s.discovering, s.refreshes) << s.main << "/" << s.sub;
    EXPECT_EQ(m_vm->mDirectory->mLan.mDoLANDiscovery, s.flag) << s.main << "/" << s.sub;
  }
  // The last state row left the flag raised, so finding it lowered here is the work of the stop
  // command.
  m_vm->handleCommand(EStopLANDiscoveryCmd, nullptr);
  EXPECT_FALSE(m_vm->mDirectory->mLan.mDoLANDiscovery);
  // Only the address of marker matters: it makes the discovery data non-null, so the check below
  // shows that starting auto copy-to clears it.
  int marker = 0;
  m_vm->viVavidController()->mViVavidC2P2DiscoveryData = &marker;
  m_vm->handleCommand(EStartAutoCopyToCmd, nullptr);
  EXPECT_TRUE(m_vm->viVavidController()->mStartAutoCopyTo);
  EXPECT_EQ(m_vm->viVavidController()->mViVavidC2P2DiscoveryData, nullptr);
}

TEST_F(GuideViVavidCommandsTest, CommitCommandWritesTheArchive) {
  m_vm->mHandles.mDataArchiver->mSettingsViewData->mHomeChannelNumber = "42";
  m_vm->handleCommand(ECommitDataCmd, nullptr);
  // A second archiver is made for the check. It shares no memory with the first, so the "42" can
  // only have come from what the command wrote.
  EXPECT_EQ(PL::Make<NUIDataArchiver>()->mSettingsViewData->mHomeChannelNumber, "42");
}

// A session with the social network is an outside component the application never makes; this one, given
// by the test, records what it is asked.
class RecordingSession final : public UISocialSession {
 public:
  bool valid = false;
  std::vector<std::string> calls;
  bool isSessionValid() override { return valid; }
  // The first three permissions are read by index, so a caller has to pass at least three.
  void authorize(const std::vector<std::string>& p) override { calls.push_back("authorize:" + p[0] + "," + p[1] + "," + p[2]); }
  void logout() override { calls.push_back("logout"); }
  // Each request becomes one line: method, path, the parameters in key order, and a mark if there
  // is a picture, as in "POST me/photos message=look & see +picture". The picture's content and
  // the controller that would receive the answer are not recorded.
  void requestWithPath(const std::string& path, const std::map<std::string, std::string>& parameters,
                            PL::Image* picture, const std::string& method, NUISharingController*) override {
    std::string c = method + " " + path;
    for (const auto& [k, v] : parameters) c += " " + k + "=" + v;
    if (picture) c += " +picture";
    calls.push_back(c);
  }
};

// The steps build on each other and share one sharing controller: capture from the native stream,
// capture from HTTP live streaming, a frame without a session, then authorising, composing,
// refreshing and sharing with one. Moving a step changes what the later ones start from.
TEST_F(GuideViVavidCommandsTest, FrameCaptureAndDormantSharing) {
  NUISharingController* sharing = m_vm->sharingController();
  auto streaming = PL::Make<NUIStreamingView>(m_vm.Get(), false);
  streaming->setStreamingProtocol(EStreamingProtocolNative);  // the native stream's surface
  ASSERT_TRUE(streaming->mOpenglView);
  m_vm->mStreamingView = streaming;
  // No video signal in the native stream: nothing.
  streaming->mVideoSignalPresent = false;
  m_vm->handleCommand(ECaptureAndShareCmd, nullptr);
  EXPECT_EQ(streaming->mOpenglView->mScreenshotDelegate, nullptr);
  EXPECT_FALSE(sharing->h264ToImage);
  // A picture: the next drawn frame comes back.
  streaming->mVideoSignalPresent = true;
  m_vm->handleCommand(ECaptureAndShareCmd, nullptr);
  EXPECT_EQ(streaming->mOpenglView->mScreenshotDelegate, static_cast<screenshotDelegate*>(sharing));
  // HTTP live streaming: the bundle's segment is decoded at once into the sharing picture; a segment that
  // holds no picture gives none.
  streaming->mStreamingProtocol = 2;
  // The length is given because the data starts with zero bytes; without it the string would end
  // at the first one and the file would be empty.
  WriteFile(Resource("Segment0.h264"), std::string("\0\0\0\1\x67", 5));
  m_vm->handleCommand(ECaptureAndShareCmd, nullptr);
  EXPECT_FALSE(sharing->h264ToImage);
  EXPECT_FALSE(sharing->shareThumbImage);
  const std::vector<uint8_t> segment = Streaming_Test::H264Segment();
  ASSERT_FALSE(segment.empty());
  WriteFile(Resource("Segment0.h264"), std::string(segment.begin(), segment.end()));
  m_vm->handleCommand(ECaptureAndShareCmd, nullptr);
  // The decoder is let go after a success just as after the failed segment above, so only the
  // picture remains.
  EXPECT_FALSE(sharing->h264ToImage);
  ASSERT_TRUE(sharing->shareThumbImage);
  EXPECT_EQ(sharing->shareThumbImage->GetSize(), PL::Size(320, 240));

  // Without a session the frame is kept and nothing opens.
  auto frame = PL::Image::Create(PL::Size(2, 2));
  sharing->decodeComleted(frame.Get());
  EXPECT_FALSE(sharing->h264ToImage);
  EXPECT_EQ(sharing->shareThumbImage.Get(), frame.Get());
  EXPECT_FALSE(sharing->mShareComposeView);

  // A session that is not valid is asked to authorise; a valid one opens the view and asks the name.
  auto session = PL::Make<RecordingSession>();
  sharing->mShareSession = session;
  sharing->screenshotTaken(frame);
  EXPECT_EQ(session->calls, std::vector<std::string>{"authorize:user_about_me,publish_stream,user_photos"});
  EXPECT_FALSE(sharing->mShareComposeView);
  session->calls.clear();
  session->valid = true;
  // The compose view opens as a sub state of streaming, so the main state is set before the frame
  // arrives.
  m_vm->mStage->mMainState = EMainStateStreaming;
  sharing->screenshotTaken(frame);
  EXPECT_EQ(session->calls, std::vector<std::string>{"GET me fields=name"});
  EXPECT_EQ(sharing->currentAPICall, 14);
  EXPECT_TRUE(dynamic_cast<NUIShareComposeView*>(sharing->mShareComposeView.Get()));
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateSharingFrame);
  // The answer is a list with one record inside, and the name is taken from that record.
  PL::Value answer;
  PL::Value user;
  user.Set("name", PL::Value(std::string("Pat")));
  answer.Append(user);
  sharing->requestDidLoad(answer);
  EXPECT_EQ(sharing->mShareUserName, "Pat");

  // Refresh: the next frame only replaces the thumbnail.
  m_vm->handleCommand(EShareComposeViewRefreshCmd, nullptr);
  EXPECT_TRUE(sharing->mRefreshShareCommand);
  // The reference lets the test compare the view before and after the refresh. A new frame must go
  // into the open view and not open a second one, and the refresh flag is used up by that one
  // frame.
  PL::Ref<PL::View> open = sharing->mShareComposeView;
  auto second = PL::Image::Create(PL::Size(2, 2));
  // The surface hands over its next frame once; the test hands it over itself, as the surface would.
  streaming->setScreenshotDelegate(nullptr);
  sharing->screenshotTaken(second);
  EXPECT_FALSE(sharing->mRefreshShareCommand);
  EXPECT_EQ(sharing->mShareComposeView.Get(), open.Get());
  EXPECT_EQ(static_cast<NUIShareComposeView*>(open.Get())->mThumbnailView()->GetImage(), second.Get());

  // Share: the photo with the message, then the view closes.
  session->calls.clear();
  std::string message = "look & see";
  // The message reaches the session as typed, with the "&" unescaped. Sharing also releases the
  // thumbnail, returns to plain video and gives touches back to the streaming view.
  m_vm->handleCommand(EShareComposeViewShareCmd, &message);
  EXPECT_EQ(session->calls, std::vector<std::string>{"POST me/photos message=look & see +picture"});
  EXPECT_EQ(sharing->currentAPICall, 21);
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  EXPECT_TRUE(m_vm->mSession.mShowFSV);
  EXPECT_FALSE(sharing->shareThumbImage);
  EXPECT_FALSE(streaming->mAllTouchDisabled);
  session->calls.clear();
  m_vm->handleCommand(EShareComposeViewLogoutCmd, nullptr);
  EXPECT_EQ(session->calls, std::vector<std::string>{"logout"});
  // Closing takes time on the test's clock, so the field is checked after four steps of a second.
  // The test still holds the view in open, so this shows that the controller let go of it, not
  // that it was destroyed.
  for (int i = 0; i < 4; ++i) Advance(std::chrono::seconds(1));
  EXPECT_FALSE(sharing->mShareComposeView);
}

TEST_F(GuideViVavidCommandsTest, SharingCommandsWithoutSessionSendNothing) {
  NUISharingController* sharing = m_vm->sharingController();
  auto streaming = PL::Make<NUIStreamingView>(m_vm.Get(), false);
  m_vm->mStreamingView = streaming;
  sharing->shareThumbImage = PL::Image::Create(PL::Size(2, 2));
  std::string message = "hello";
  // The sub state is put back before each command, because each of the three leaves it at plain
  // video and would otherwise hide whether the next one did anything.
  for (int32_t command : {EShareComposeViewShareCmd, EShareComposeViewLogoutCmd, EShareComposeViewCancelCmd}) {
    m_vm->mStage->mSubState = EStreamingSubStateSharingFrame;
    m_vm->handleCommand(command, &message);
    EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  }
  EXPECT_FALSE(sharing->shareThumbImage);
  // Still 0 means that no request was begun: without a session, sharing closes the view and drops
  // the picture but sends nothing.
  EXPECT_EQ(sharing->currentAPICall, 0);
  EXPECT_FALSE(sharing->authenticateShareUser());
  for (int i = 0; i < 4; ++i) Advance(std::chrono::seconds(1));
}

// The event is sent once with a name and once with null in both passes. With the setting on
// exactly one call is recorded, so the null event adds none; with it off there are no calls at
// all. The FID parameter comes from the archived guide data.
TEST_F(GuideViVavidCommandsTest, LogEventOnlyWhileAllowed) {
  std::string event = "Tapped: Something";
  m_vm->mHandles.mDataArchiver->mEPGData->mFinderId = "00112233445566778899aabbccddeeff";
  for (bool allowed : {false, true}) {
    PL::AnalyticsClient::Clear();
    m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = allowed;
    m_vm->handleCommand(ELogEventCmd, &event);
    m_vm->handleCommand(ELogEventCmd, nullptr);
    const auto calls = PL::AnalyticsClient::Calls();
    // This is an assertion, not an expectation, because the lines below read calls[0] and need it
    // to exist.
    ASSERT_EQ(calls.size(), allowed ? 1u : 0u);
    if (allowed) {
      EXPECT_EQ(calls[0].name, event);
      EXPECT_EQ(calls[0].parameters.at("FID"), "00112233445566778899aabbccddeeff");
    }
  }
}

}  // namespace
}  // namespace NUI_Test
