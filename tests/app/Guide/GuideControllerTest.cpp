// The guide controller (owned by the view manager) with the real engine: the guide query manager of a
// launched player against the guide search fake (which also serves the configuration) and a real disk cache
// in the documents folder; the listener called from worker threads (the engine's own thread, or a test
// thread for exact timing on the manual clock); a chosen programme over the video tuning the device
// simulator, and from the home screen's guide preparing the connection.
#include <filesystem>
#include <thread>

#include "support/ScopedTimeZone.h"
#include "EPG/EPGQuery.h"
#include "EPG/EPGQueryFixture.h"
#include "Archive/SettingsRecords.h"
#include "Guide/CUIEPGListener.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIEPGMainView.h"
#include "Guide/NUIEPGView.h"
#include "Common/UIText.h"
#include "Common/UITime.h"
#include "app/Guide/GuideAccountFake.h"
#include "app/Guide/GuideFakeFixture.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "Player/VideoInput.h"
#include "TBIL/Input/TBInput.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

namespace NUI_Test {
namespace {

using SE_EPGTest::Entry;

// A guide screen that notes what the controller hands it.
class RecordingGuide final : public NUIEPGView {
 public:
  void updateResponse(SE::ISE_EPGResponse* r) override {
    ++mUpdates;
    mLastResponse = r;
  }
  void handleOnDataCompleteWithError(int32_t status, SE::ISE_EPGResponse*) override { mStatuses.push_back(status); }
  int mUpdates = 0;
  SE::ISE_EPGResponse* mLastResponse = nullptr;
  std::vector<int32_t> mStatuses;
};

class GuideControllerTest : public GuideFakeTest {
 protected:
  void ReleaseMore(NUIViewManager* vm) override { vm->mHandles.mSDK_RemoteControl.Reset(); }
  // As LaunchWithGuide, with the channels as both the user's and the master favourite list.
  NUIViewManager* LaunchWithFavourites(const std::vector<Entry>& channels) {
    NUIViewManager* vm = LaunchWithGuide(channels);
    if (!vm) return nullptr;
    vm->mHandles.mUserFavoriteList = SE_EPGTest::ChannelList(channels);
    vm->mHandles.mMasterFavList = SE_EPGTest::ChannelList(channels);
    return vm;
  }
  // Puts a recording guide on screen in the guide state.
  PL::Ref<RecordingGuide> GuideOnScreen(NUIViewManager* vm, int32_t main = EMainStateGuide,
                                        int32_t sub = EStreamingSubStateNone) {
    auto guide = PL::Make<RecordingGuide>();
    vm->mEPGView = guide;
    vm->setMainState(main, sub, ETransitionStateNone);
    return guide;
  }
  // Parameters of a query of the current slot.
  static PL::Ref<NUIEPGQueryParams> Params(int32_t source, int32_t minChannels) {
    auto p = PL::Make<NUIEPGQueryParams>();
    p->mFilterType = 2;
    p->mChannelsType = source;
    p->mMinChannelsNo = minChannels;
    p->mLocalTime = static_cast<int32_t>(UIGetCurrentTimeSlot());
    p->mUTCTime = UIGetUTCTime(p->mLocalTime);
    return p;
  }
  // The names of the guide cache's slot data files in the documents folder.
  std::vector<std::string> CacheSlots() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(m_docs.Path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(std::string(kHeadend) + "_", 0) == 0 && name.find('.') == std::string::npos) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The searches the guide fake has received.
  size_t Searches() {
    const std::string reply = m_fake.Control(R"({"cmd":"guide_queries","since":0})");
    size_t n = 0;
    for (size_t at = reply.find("\"seq\""); at != std::string::npos; at = reply.find("\"seq\"", at + 1)) ++n;
    return n;
  }
};

// The listener from a worker thread, on the manual clock: data of the visible query at 0, 0.1 and 0.6 s
// posts two refreshes; the prefetch query's data replaces the held response and posts nothing; the
// completions post only for the visible query, and the prefetch query's completion forgets it.
TEST_F(GuideControllerTest, ListenerThrottlesRefreshesOfTheVisibleQuery) {
  NUIViewManager* vm = LaunchWithGuide(SE_EPGTest::Entries(3));
  ASSERT_TRUE(vm);
  auto guide = GuideOnScreen(vm);
  auto* listener = dynamic_cast<CUIEPGListener*>(vm->guideController()->mEpgListener.get());
  ASSERT_TRUE(listener);
  SE_Ref<SE::ISE_EPGQuery> visible = SE_Ref<SE::ISE_EPGQuery>::Adopt(vm->guideController()->mEpgQueryManager->SE_CreateQuery());
  SE_Ref<SE::ISE_EPGQuery> prefetch = SE_Ref<SE::ISE_EPGQuery>::Adopt(vm->guideController()->mEpgQueryManager->SE_CreateQuery());
  ASSERT_TRUE(visible && prefetch);
  {
    PL::MonitorGuard g(vm->guideController()->mMonitor);
    vm->guideController()->mUIEPGQuery = visible;
    vm->guideController()->mDefaultEPGQuery = prefetch;
    vm->guideController()->mEPGResponseTime.reset();
  }
  auto fromWorker = [&](SE::ISE_EPGQuery* q, std::optional<int32_t> status = std::nullopt) {
    std::thread t([&] {
      if (status)
        listener->OnDataComplete(q, *status);
      else
        listener->OnDataAvailable(q, dynamic_cast<SE::ISE_EPGResponse*>(q));
    });
    t.join();
  };
  fromWorker(visible.Get());
  Advance(std::chrono::milliseconds(100));
  fromWorker(visible.Get());
  Advance(std::chrono::milliseconds(500));
  fromWorker(visible.Get());
  Turn();
  EXPECT_EQ(guide->mUpdates, 2);
  EXPECT_EQ(guide->mLastResponse, dynamic_cast<SE::ISE_EPGResponse*>(visible.Get()));

  fromWorker(prefetch.Get());
  Advance(std::chrono::seconds(1));
  EXPECT_EQ(guide->mUpdates, 2);
  EXPECT_EQ(vm->guideController()->mEPGResponse.Get(), dynamic_cast<SE::ISE_EPGResponse*>(prefetch.Get()));

  fromWorker(prefetch.Get(), 0);
  Turn();
  EXPECT_TRUE(guide->mStatuses.empty());
  EXPECT_FALSE(vm->guideController()->mDefaultEPGQuery);

  PL::Application::Shared().SetNetworkActivityIndicatorVisible(true);
  fromWorker(visible.Get(), -3);
  Turn();
  EXPECT_EQ(guide->mStatuses, std::vector<int32_t>{-3});
  EXPECT_FALSE(PL::Application::Shared().IsNetworkActivityIndicatorVisible());

  // After a cancel the old visible query's callbacks post nothing.
  vm->guideController()->cancelEPGQuery();
  {
    PL::MonitorGuard g(vm->guideController()->mMonitor);
    EXPECT_FALSE(vm->guideController()->mUIEPGQuery);
    EXPECT_FALSE(vm->guideController()->mDefaultEPGQuery);
  }
  fromWorker(visible.Get());
  fromWorker(visible.Get(), 2);
  Advance(std::chrono::seconds(1));
  EXPECT_EQ(guide->mUpdates, 2);
  EXPECT_EQ(guide->mStatuses.size(), 1u);
  {
    PL::MonitorGuard g(vm->guideController()->mMonitor);
    vm->guideController()->mUIEPGQuery = visible;
  }

  // Not on screen (home screen): nothing reaches the guide, and the indicator still goes.
  vm->setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  {
    PL::MonitorGuard g(vm->guideController()->mMonitor);
    vm->guideController()->mEPGResponseTime.reset();
  }
  fromWorker(visible.Get());
  fromWorker(visible.Get(), 0);
  Turn();
  EXPECT_EQ(guide->mUpdates, 2);
  EXPECT_EQ(guide->mStatuses.size(), 1u);
}

// A visible query against the guide fake: the headend and the favourite channels reach the search service,
// the guide gets data and one completion with status 0, and the network-activity indicator is on meanwhile.
TEST_F(GuideControllerTest, VisibleQueryReachesTheSearchServiceAndTheGuide) {
  const std::vector<Entry> channels = SE_EPGTest::Entries(3);
  NUIViewManager* vm = LaunchWithGuide(channels);
  ASSERT_TRUE(vm);
  vm->mHandles.mUserFavoriteList = SE_EPGTest::ChannelList(channels);
  auto guide = GuideOnScreen(vm);
  auto params = Params(1, 3);
  vm->handleCommand(EEPGViewQueryCmd, params.Get());
  EXPECT_TRUE(PL::Application::Shared().IsNetworkActivityIndicatorVisible());
  ASSERT_TRUE(Poll([&] { return !guide->mStatuses.empty(); }));
  EXPECT_EQ(guide->mStatuses, std::vector<int32_t>{0});
  EXPECT_GE(guide->mUpdates, 1);
  EXPECT_FALSE(PL::Application::Shared().IsNetworkActivityIndicatorVisible());
  const std::string queries = m_fake.Control(R"({"cmd":"guide_queries","since":0})");
  EXPECT_NE(queries.find(R"("headend":"4711")"), std::string::npos) << queries;
  EXPECT_NE(queries.find("101"), std::string::npos) << queries;
  EXPECT_NE(queries.find("103"), std::string::npos) << queries;
  EXPECT_EQ(m_fake.Control(R"({"cmd":"guide_errors"})").find("error\": \"") , std::string::npos);
}

// Command 108 while the prefetch query runs cancels it before the new query starts; command 109 cancels and
// forgets both queries.
TEST_F(GuideControllerTest, NewQueryCancelsThePrefetchQueryFirst) {
  const std::vector<Entry> channels = SE_EPGTest::Entries(3);
  NUIViewManager* vm = LaunchWithFavourites(channels);
  ASSERT_TRUE(vm);
  GuideOnScreen(vm);
  auto master = Params(0, 3);
  vm->guideController()->mEPGQueryParam = master.Get();
  // The query manager knows the headend and favourites before the prefetch starts (as after any earlier guide
  // query), and the prefetch query's search is answered late: it is still running when the new query comes.
  vm->guideController()->setEPGTacDetails();
  ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd":"guide_faults","faults":[{"kind":"slow","slow_ms":3000}]})")));
  vm->guideController()->startDefaultEPGQuery();
  SE_Ref<SE::ISE_EPGQuery> prefetch;
  {
    PL::MonitorGuard g(vm->guideController()->mMonitor);
    prefetch = vm->guideController()->mDefaultEPGQuery;
  }
  ASSERT_TRUE(prefetch);
  vm->handleCommand(EEPGViewQueryCmd, master.Get());
  {
    PL::MonitorGuard g(vm->guideController()->mMonitor);
    EXPECT_FALSE(vm->guideController()->mDefaultEPGQuery);
    ASSERT_TRUE(vm->guideController()->mUIEPGQuery);
    EXPECT_NE(vm->guideController()->mUIEPGQuery.Get(), prefetch.Get());
  }
  EXPECT_TRUE(Poll([&] {
    const int32_t s = static_cast<CSE_EPGQuery*>(prefetch.Get())->SE_GetState();
    return s == SE::EPG_STATE_CANCELLED || s == SE::EPG_STATE_IDLE;
  }, 20s));

  // No prefetch after a favourites query: the cache is already being filled by it.
  auto favourites = Params(1, 3);
  vm->guideController()->mEPGQueryParam = favourites.Get();
  vm->handleCommand(EEPGViewCancelQueryCmd, nullptr);
  vm->guideController()->startDefaultEPGQuery();
  PL::MonitorGuard g(vm->guideController()->mMonitor);
  EXPECT_FALSE(vm->guideController()->mDefaultEPGQuery);
  EXPECT_FALSE(vm->guideController()->mUIEPGQuery);
}

// The parameters of the last query outlive the guide container that made them: the prefetch query started
// when leaving reads them after the container (their only other owner) has gone.
TEST_F(GuideControllerTest, PrefetchAfterTheGuideWent) {
  const std::vector<Entry> channels = SE_EPGTest::Entries(2);
  NUIViewManager* vm = LaunchWithFavourites(channels);
  ASSERT_TRUE(vm);
  auto guide = GuideOnScreen(vm);
  {
    auto params = Params(0, 2);
    vm->handleCommand(EEPGViewQueryCmd, params.Get());
  }
  vm->mEPGView.Reset();
  guide.Reset();
  const size_t searches = Searches();
  vm->guideController()->startDefaultEPGQuery();
  EXPECT_TRUE(Poll([&] { return Searches() > searches; }));
}

// Closing the guide from the home screen drops the cached slots that start four hours or more before the
// current slot and keeps the later ones; the home screen comes back and the prefetch query starts.
TEST_F(GuideControllerTest, ClosingPurgesSlotsFourHoursOld) {
  const std::vector<Entry> channels = SE_EPGTest::Entries(2);
  NUIViewManager* vm = LaunchWithFavourites(channels);
  ASSERT_TRUE(vm);
  auto guide = GuideOnScreen(vm);
  auto first = Params(0, 2);  // 2023-11-14 22:00 UTC, the 20:00 slot
  vm->handleCommand(EEPGViewQueryCmd, first.Get());
  ASSERT_TRUE(Poll([&] { return !guide->mStatuses.empty(); }));
  ASSERT_EQ(CacheSlots(), std::vector<std::string>{"4711_1411202320"});

  // Eight hours later (the 04:00 slot) a second query; then the guide closes.
  Loop().UseManualClock(std::chrono::system_clock::from_time_t(1700000000 + 8 * 3600));
  auto second = Params(0, 2);
  vm->handleCommand(EEPGViewQueryCmd, second.Get());
  ASSERT_TRUE(Poll([&] { return guide->mStatuses.size() == 2; }));
  ASSERT_EQ(CacheSlots().front(), "4711_1411202320");
  const size_t searches = Searches();
  vm->handleCommand(EEPGViewCloseCmd, nullptr);
  const std::vector<std::string> left = CacheSlots();
  EXPECT_TRUE(std::find(left.begin(), left.end(), "4711_1411202320") == left.end());
  EXPECT_TRUE(std::find(left.begin(), left.end(), "4711_1511202304") != left.end());
  EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
  // The prefetch query searches on.
  EXPECT_TRUE(Poll([&] { return Searches() > searches; }));
}

// A programme chosen in the guide opened from home: main state 5 with connect type 3 and the connect
// screen; the connection that follows (with the custom start options kept) tunes the simulator to the row's
// channel once the stream runs.
TEST_F(GuideControllerTest, ProgrammeFromHomeConnectsAndTunes) {
  StartSim();
  ASSERT_TRUE(SimStreams());
  NUIViewManager* vm = LaunchWithGuide(SE_EPGTest::Entries(1));
  ASSERT_TRUE(vm);
  GuideOnScreen(vm);
  vm->mSession.mConnectType = 0;
  vm->mHandles.mDataArchiver->mSettingsViewData->mIsBypassScreenSaverOn = false;
  auto item = PL::Make<NUIEPGCellItem>();
  item->mChannelNumber = "7";
  vm->handleCommand(EEPGViewCellClickedCmd, item.Get());
  EXPECT_EQ(vm->mStage->mMainState, EMainStateConnecting);
  EXPECT_EQ(vm->mSession.mConnectType, 3);
  EXPECT_TRUE(vm->mDirectory->mCustomIR);
  EXPECT_FALSE(vm->mSession.mShowDPadDuringStreamStart);
  EXPECT_TRUE(vm->mConnectView);
  Advance(std::chrono::seconds(2));
  EXPECT_FALSE(vm->mEPGView);

  SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
  vm->mHandles.mBoxProps = record;
  vm->streamingStartController()->connectToSpecifiedboxWithCustomIr(record.Get(), true);
  ASSERT_TRUE(vm->mHandles.mSDK_TavraBox);
  ASSERT_TRUE(SimSaw(R"({"what":"stream_start"})"));
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":137,"fields":{"op":2,"value":7}})"));
  Turn();
  ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Stop(0), SE::SE_PLAYER_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));
  vm->mHandles.mSDK_TavraBox.Reset();
}

// A programme chosen in the guide over the video tunes the simulator's tuner and returns to the video.
TEST_F(GuideControllerTest, ProgrammeOverTheVideoTunesTheDevice) {
  StartSim();
  ASSERT_TRUE(SimStreams());
  NUIViewManager* vm = LaunchWithGuide(SE_EPGTest::Entries(1));
  ASSERT_TRUE(vm);
  vm->mHandles.mDataArchiver->mSettingsViewData->mHomeChannelNumber = "";
  SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
  vm->mHandles.mBoxProps = record;
  vm->streamingStartController()->connectToSpecifiedbox(record.Get());
  ASSERT_TRUE(vm->mHandles.mSDK_TavraBox);
  ASSERT_TRUE(SimSaw(R"({"what":"stream_start"})"));
  SE_RCIL::ISE_TB_RemoteControl* remote = nullptr;
  vm->mHandles.mSDK_TavraBox->GetRemoteControl(&remote);
  vm->mHandles.mSDK_RemoteControl.Attach(remote);
  GuideOnScreen(vm, EMainStateStreaming, EStreamingSubStateGuide);
  auto item = PL::Make<NUIEPGCellItem>();
  item->mChannelNumber = "7";
  vm->handleCommand(EEPGViewCellClickedCmd, item.Get());
  EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  EXPECT_FALSE(vm->mSession.mShowDPadDuringStreamStart);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":137,"fields":{"op":2,"value":7}})"));
  Advance(std::chrono::seconds(2));
  EXPECT_FALSE(vm->mEPGView);
  Turn();
  vm->mHandles.mSDK_RemoteControl.Reset();
  ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Stop(0), SE::SE_PLAYER_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));
  vm->mHandles.mSDK_TavraBox.Reset();
}

// The guide opened from home: the favourites query's data from the fake fill the list's rows, the right
// arrow pages to the next slot with its own data, and a tapped row leads to the connection.
TEST_F(GuideControllerTest, GuideFromHomePagesAndConnects) {
  const std::vector<Entry> channels = SE_EPGTest::Entries(3);
  NUIViewManager* vm = LaunchWithGuide(channels, true);
  ASSERT_TRUE(vm);
  vm->mHandles.mUserFavoriteList = SE_EPGTest::ChannelList(channels);
  vm->setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  vm->handleCommand(ENonStreamingViewGuideCmd, nullptr);
  auto* guide = dynamic_cast<NUIEPGView*>(vm->mEPGView.Get());
  ASSERT_TRUE(guide);
  ASSERT_EQ(vm->mStage->mMainState, EMainStateGuide);
  ASSERT_TRUE(Poll([&] { return m_account.Requests().find("/lineup/4711/mobile/favorites.json") != std::string::npos; }))
      << "the favourites request did not reach the account service";
  guide->startFavQueryWithFavList(vm->mHandles.mUserFavoriteList.Get());
  NUIEPGMainView* list = guide->mEPGMainView.Get();
  ASSERT_TRUE(list);
  auto title = [&](int row) -> std::string {
    PL::TableView* t = list->getCurrentTableView();
    auto* cell = t ? dynamic_cast<NUIEPGMainViewCell*>(t->CellForRow({0, row})) : nullptr;
    return cell ? cell->mTitle()->Text() : std::string();
  };
  Advance(std::chrono::milliseconds(20));
  ASSERT_TRUE(Poll([&] { return title(2).rfind("Show 103", 0) == 0; })) << title(2);
  const std::string first = title(0);
  EXPECT_EQ(first.rfind("Show 101", 0), 0u) << first;

  list->rightbuttonClicked();
  Advance(std::chrono::seconds(1));
  EXPECT_TRUE(list->mCanGoBack);
  Advance(std::chrono::milliseconds(200));
  ASSERT_TRUE(Poll([&] { return title(0).rfind("Show 101", 0) == 0 && title(0) != first; })) << title(0);

  list->DidSelectRow(*list->getCurrentTableView(), {0, 1});
  Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(vm->mStage->mMainState, EMainStateConnecting);
  EXPECT_EQ(vm->mSession.mConnectType, 3);
  Advance(std::chrono::seconds(2));
}

// Channels the search service has nothing for: a row without programmes shows the no-information text; a
// completion where no channel has a programme shows the no-data alert once.
TEST_F(GuideControllerTest, ChannelsWithoutProgrammes) {
  NUIViewManager* vm = LaunchWithGuide(SE_EPGTest::Entries(2), true);  // the fake knows 101 and 102
  ASSERT_TRUE(vm);
  struct Case {
    std::vector<Entry> favourites;
    std::vector<std::string> titlePrefixes;
    size_t noDataAlerts;
  } cases[] = {
      {{SE_EPGTest::Entries(1)[0], SE_EPGTest::Entries(1, 900)[0]}, {"Show 101", "EPGMainViewChannelNoInfo"}, 0},
      {SE_EPGTest::Entries(2, 900), {"EPGMainViewChannelNoInfo", "EPGMainViewChannelNoInfo"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noDataAlerts);
    PL::AlertView::ClearVisible();
    vm->mHandles.mUserFavoriteList = SE_EPGTest::ChannelList(c.favourites);
    vm->setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
    // A directory rebuild in the background (the local discovery chain) forgets the guide data of a last
    // device the directory does not hold, as after a deleted device; each case stores the lineup again.
    vm->mHandles.mDataArchiver->mEPGData->mLineUpId = kHeadend;
    vm->handleCommand(ENonStreamingViewGuideCmd, nullptr);
    auto* guide = dynamic_cast<NUIEPGView*>(vm->mEPGView.Get());
    ASSERT_TRUE(guide);
    guide->startFavQueryWithFavList(vm->mHandles.mUserFavoriteList.Get());
    NUIEPGMainView* list = guide->mEPGMainView.Get();
    auto title = [&](int row) -> std::string {
      PL::TableView* t = list->getCurrentTableView();
      auto* cell = t ? dynamic_cast<NUIEPGMainViewCell*>(t->CellForRow({0, row})) : nullptr;
      return cell ? cell->mTitle()->Text() : std::string();
    };
    Advance(std::chrono::milliseconds(20));
    ASSERT_TRUE(Poll([&] { return !PL::Application::Shared().IsNetworkActivityIndicatorVisible(); }));
    for (size_t row = 0; row < c.titlePrefixes.size(); ++row)
      EXPECT_EQ(title(static_cast<int>(row)).rfind(UILocalizedString(c.titlePrefixes[row]), 0), 0u) << title(static_cast<int>(row));
    size_t alerts = 0;
    for (const auto& alert : PL::AlertView::Visible()) alerts += alert->Message() == UILocalizedString("EPGViewDataErrorNoData");
    EXPECT_EQ(alerts, c.noDataAlerts);
    vm->handleCommand(EEPGViewCloseCmd, nullptr);
    Advance(std::chrono::seconds(2));
  }
}

// After a stream starts, the device's and its input's guide data go into the archive (and its file): the
// finder id, the country's guide flag, the input type and line-up, the guide flags of the input, no
// recorder for a tuner; a launch preference of the guide falls back to the player without a guide.
TEST_F(GuideControllerTest, StoresTheDevicesAndInputsGuideData) {
  StartSim();
  ASSERT_TRUE(SimStreams());
  NUIViewManager* vm = LaunchWithGuide(SE_EPGTest::Entries(1));
  ASSERT_TRUE(vm);
  struct Case {
    int input;
    const char* lineUp;
  } cases[] = {{0, "LINEUP1"}, {1, ""}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ++round;
    ASSERT_TRUE(SE_Test::ReplyOk(
        m_sim.Control(R"({"cmd":"config","set":{"current_input":)" + std::to_string(c.input) + "}}")));
    vm->mHandles.mDataArchiver->mSettingsViewData->mHomeChannelNumber = "";
    vm->mHandles.mDataArchiver->mSettingsViewData->mLaunchPref = 1;
    vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime = true;
    vm->mHandles.mDataArchiver->mEPGData = PL::Make<NUIEPGData>();
    SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
    vm->mHandles.mBoxProps = record;
    vm->streamingStartController()->connectToSpecifiedbox(record.Get());
    ASSERT_TRUE(vm->mHandles.mSDK_TavraBox);
    ASSERT_TRUE(SimSaw(R"({"what":"stream_start"})", round));
    vm->guideController()->storeBoxSpecificEPGData();

    // What the engine says of the device and its input.
    CSE_SMValue country;
    vm->mHandles.mSDK_RuvuvIvizud->SE_GetProperty(223, country);
    SE_Ref<SE::ISE_TB_VideoInput> input;
    ASSERT_TRUE(SE::SE_Succeeded(vm->mHandles.mSDK_TavraBox->GetCurrentVideoInput(input.Out())));
    CSE_SMValue guide, kind;
    input->SE_GetProperty(SE_TBInputProp::GuideCapable, guide);
    input->SE_GetProperty(SE_TBInputProp::InputKind, kind);
    const bool hasGuide = static_cast<uint32_t>(country) != 0 && static_cast<uint32_t>(guide) != 0;

    const NUIEPGData& d = *vm->mHandles.mDataArchiver->mEPGData;
    EXPECT_EQ(d.mFinderId, "00112233445566778899aabbccddeeff");
    EXPECT_EQ(d.mInputType, static_cast<int32_t>(static_cast<uint32_t>(kind)));
    EXPECT_EQ(d.mLineUpId, c.lineUp);
    EXPECT_EQ(d.mDoesBoxCountrySupportEpg, static_cast<uint32_t>(country) != 0);
    EXPECT_EQ(d.mDoesInputSupportEPG, static_cast<uint32_t>(guide) != 0);
    EXPECT_EQ(d.mIsFavoriteEPG, d.mDoesInputSupportEPG);
    EXPECT_FALSE(d.mIsDVR);
    EXPECT_FALSE(vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime);
    EXPECT_EQ(vm->mHandles.mDataArchiver->mSettingsViewData->mLaunchPref, hasGuide ? 1 : 0);
    if (c.input == 1) {
      EXPECT_FALSE(hasGuide);  // a cable box without a line-up has no guide
    }
    // The archive's file holds it.
    auto stored = PL::Make<NUIDataArchiver>();
    ASSERT_TRUE(stored->mEPGData);
    EXPECT_EQ(stored->mEPGData->mLineUpId, c.lineUp);
    EXPECT_EQ(stored->mEPGData->mInputType, d.mInputType);

    Turn();
    ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Stop(0), SE::SE_PLAYER_OK);
    EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})", round));
    vm->mHandles.mSDK_TavraBox.Reset();
  }
}

// The load-only connection refused the password: without automatic passwords the password dialog comes;
// with them and no answer from the device (no player) the read-only alert and command 79.
TEST_F(GuideControllerTest, InvalidCredentialsOfTheLoadOnlyConnection) {
  MakeViewManager();
  m_vm->mDirectory->handleInvalidCredentialsForLoadConfig();
  EXPECT_TRUE(m_vm->mAskPasswordView);
  EXPECT_TRUE(m_vm->mAskPasswordView && m_vm->mAskPasswordView->Superview());

  m_vm->mHandles.mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  m_vm->mHandles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::AutoPassword, CSE_SMValue(static_cast<uint32_t>(1)));
  PL::View* root = m_vm->mViewController->GetView();
  m_vm->mDirectory->handleInvalidCredentialsForLoadConfig();
  EXPECT_FALSE(m_vm->mAskPasswordView);
  bool alert = false;
  for (const auto& v : root->Subviews()) alert |= v->ClassName() == "NUICustomAlertView";
  EXPECT_TRUE(alert);
}

}  // namespace
}  // namespace NUI_Test
