// The engine-events controller on its own, with a navigator double in place of the view manager (its own
// event monitor, screens and channel lists, and a note of every call that changes something) and a player
// double answering the HDMI properties a case gives: the HDMI rules, read from the player and as a table;
// asynchronous events waiting for a streaming view and keeping their order; the operation codes that lead
// to the navigator's own steps; the offline-mode refreshes of the channel lists by type, status, change and
// interface state, handed to a favourites controller over its own navigator double; the rejected
// credentials' way to the login screen; the connection statuses taken in order; the queues emptied with what
// their records hold; and a burst of records posted from another thread (with a stall half-way) while the
// main thread drains, each handled once and in order. What the favourites controller does with a list in
// every state is FavoritesControllerTest.cpp's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Account/NUIConnectView.h"
#include "Archive/NUIDataArchiver.h"
#include "Config/ConfigService.h"
#include "Guide/NUIEPGView.h"
#include "Guide/NUIFavoritesController.h"
#include "SM/PropSet.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIStreamingView.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUIEngineEventsController.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/SDKEvents.h"
#include "app/AlertsOnScreen.h"
#include "app/Common/InterfaceStateStandIn.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/Guide/RecordingFavoritesNavigator.h"
#include "app/Streaming/StreamingFixture.h"
#include "app/ViewManager/PropertyPlayerDouble.h"

namespace NUI_Test {
namespace {

using Streaming_Test::StreamingTest;
using Calls = std::vector<std::string>;

SE_Ref<SE::ISE_TACChannelList> NewChannelList() {
  return SE_Ref<SE::ISE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, nullptr, SE::kFavListPropIdRows));
}

// Stands in for the view manager: answers from its fields and notes every call that changes something, in
// order. The favourites controller is a real one over its own navigator double (which holds the channel
// lists, the favourites strip and the guide screen, and is given the same interface state in the refresh
// cases); the other features' controllers are never reached by the cases here (null), except the account
// controller's logout, which this double notes.
class EngineEventsNavigatorDouble final : public NUIEngineEventsNavigator,
                                          public UI_Test::QuietInterfaceState,
                                          public UI_Test::SessionStateStandIn,
                                          public QuietAccountActions,
                                          public QuietLifeCycleActions {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.favorites = &favouritesController,
                         .screenMaking = &screenMakingDouble,
                         .streamingActions = &streamingActionsDouble,
                         .accountActions = this,
                         .lifeCycleActions = this};
  PL::Monitor& eventMonitor() override { return monitor; }
  int32_t mainState() const override { return main; }
  int32_t subState() const override { return sub; }
  void setMainState(int32_t m) override {
    main = m;
    Note("state " + std::to_string(m));
  }
  void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t t, bool retain) override {
    const std::string name = !newView ? "nothing" : newView == login.Get() ? "login" : newView->ClassName();
    Note("switch to " + name + " from " + (fromView.Address() == &current ? "current" : "another field") +
         " transition " + std::to_string(t) + (retain ? " retain" : ""));
  }
  PL::Ref<PL::View>* getViewToRemove() override {
    Note("view to remove");
    return &current;
  }
  PL::View* overlaysRootView() override { return rootLoaded ? root : nullptr; }
  void createViewController() override { Note("root controller"); }
  // The screen requests come here through screenMaking().
  ScreenMakingOf<EngineEventsNavigatorDouble> screenMakingDouble{*this};
  void decideViewToLaunch() { Note("decide"); }
  void doNextStepAfterLoadView() override { Note("next step"); }
  NUIScreens& screens() override { return slots.screens; }
  NUIStreamingView* streamingView() override { return dynamic_cast<NUIStreamingView*>(streaming.Get()); }
  void createTACLoginView() override {
    Note("login screen");
    login = PL::Make<PL::View>();
  }
  void stopStreamingSwitchToNonStreamingView(int32_t t) { Note("home " + std::to_string(t)); }
  // The session, the configuration service and the archive are the handles' own fields; the player is
  // playerDouble.
  NUIEngineHandles& handles() override {
    engine.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(playerDouble.Get());
    return engine;
  }
  void dropDirectoryListsWithError(int32_t error) override { Note("directory lists dropped " + std::to_string(error)); }
  void updateConfigData() override { Note("configuration values"); }
  // The stream's control: the firmware check and the remote list's reload come here, noted.
  StreamingActionsOf<EngineEventsNavigatorDouble> streamingActionsDouble{*this};
  void checkForMinFW() { Note("firmware check"); }
  void loadRemoteControlArray() { Note("remote list"); }
  void doTACLogout() override { Note("logout"); }

  void Note(std::string call) { calls.push_back(std::move(call)); }

  PL::Monitor monitor;
  int32_t main = EMainStateStreaming, sub = EStreamingSubStateVideoOnly;
  PL::View* root = nullptr;
  bool rootLoaded = true;
  UI_Test::ScreenSlots slots;
  PL::Ref<PL::View> current;
  PL::Ref<PL::View>& streaming = slots.mStreamingView;
  PL::Ref<PL::View>& listenOnly = slots.mListenOnlyView;
  PL::Ref<PL::View>& login = slots.mTACLoginView;
  PL::Ref<NUIConnectView>& connect = slots.mConnectView;
  NUIEngineHandles engine;
  SE_Ref<PlayerDouble> playerDouble;
  SE_Ref<SE::ISE_TACSession>& session = engine.mSDK_TACSession;
  SE_Ref<ISE_ConfigService>& config = engine.mConfigService;
  PL::Ref<NUIDataArchiver>& archive = engine.mDataArchiver;
  Calls calls;
  RecordingFavoritesNavigator favourites;
  NUIFavoritesController favouritesController{favourites};
};

class EngineEventsControllerTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    m_nav.root = ShowRootWindow();
    m_nav.archive = PL::Make<NUIDataArchiver>();
    m_events = std::make_unique<NUIEngineEventsController>(m_nav);
  }
  void TearDown() override {
    for (NUICustomAlertView* a : NUI_Test::AlertsIn(m_nav.root)) a->RemoveFromSuperview();
    m_events.reset();
    m_nav.current.Reset();
    m_nav.streaming.Reset();
    m_nav.listenOnly.Reset();
    m_nav.favourites.favoriteSlot.Reset();
    m_nav.login.Reset();
    m_nav.connect.Reset();
    m_nav.favourites.guideSlot.Reset();
    m_nav.playerDouble.Reset();
    m_nav.favourites.lists = NUIGuideChannelLists();
    m_nav.archive.Reset();
    StreamingTest::TearDown();
  }

  template <class R>
  void Post(NUIEngineEventsController::Queue NUIEngineEventsController::*queue, PL::Ref<R> record) {
    m_events->enqueue(queue, PL::Ref<PL::Object>(record.Get()));
  }
  void PostAsync(int32_t code) {
    auto r = PL::Make<NUISDKAsyncEvent>();
    r->mEvent = code;
    Post(&NUIEngineEventsController::mAsyncEventQueue, r);
  }
  void PostOperation(int32_t op, int32_t result) {
    auto r = PL::Make<NUISDKEvent>();
    r->mOpCode = op;
    r->mErrorCode = result;
    Post(&NUIEngineEventsController::mOnOperationCompleteEventQueue, r);
  }
  void PostRefresh(int32_t type, int32_t status, uint8_t changed, void* data) {
    auto r = PL::Make<NUISDKRefreshEvent>();
    r->mRefreshType = type;
    r->mRefreshStatus = status;
    r->mChangeStatus = changed;
    r->mNewData = data;
    Post(&NUIEngineEventsController::mRefreshEventQueue, r);
  }
  size_t QueueSize(NUIEngineEventsController::Queue& q) {
    PL::MonitorGuard g(m_nav.monitor);
    return q.size();
  }
  NUIStreamingView* NewStreamingView() {
    m_nav.streaming = PL::Make<NUIStreamingView>(nullptr, false);
    return static_cast<NUIStreamingView*>(m_nav.streaming.Get());
  }

  EngineEventsNavigatorDouble m_nav;
  std::unique_ptr<NUIEngineEventsController> m_events;
};

TEST_F(EngineEventsControllerTest, HdmiRules) {
  // {connected, video, protection} -> {present, event}; unreadable values are read as 1, 1 and 0.
  const struct {
    int8_t connected, video, hdcp;
    bool present;
    int32_t event;
  } cases[] = {
      {0, 1, 0, false, 10001}, {0, 0, 1, false, 10001}, {1, 0, 0, false, 10002}, {1, 0, 1, false, 10002},
      {1, 1, 1, false, 10003}, {1, 1, 0, true, -1},     {2, 0, 1, true, -1},     {2, 1, 1, true, -1},
      {1, 2, 1, true, -1},     {-1, 0, 0, true, -1},    {1, 1, -1, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.connected) << " " << int(c.video) << " " << int(c.hdcp));
    EXPECT_EQ(NUIEngineEventsController::HdmiSignalState(c.connected, c.video, c.hdcp),
              std::make_pair(c.present, c.event));
  }
}

// Asynchronous event 20 reads the three HDMI bytes from the player; a byte the player refuses counts as
// unreadable (1, 1 and 0).
TEST_F(EngineEventsControllerTest, TheHdmiEventReadsThePlayersBytes) {
  const struct {
    std::optional<int32_t> connected, video, hdcp;
    bool present;
  } cases[] = {
      {0, 1, 0, false},  {1, 0, 0, false},  {1, 1, 1, false},  {1, 1, 0, true},
      {{}, {}, {}, true}, {{}, 0, {}, false}, {{}, {}, 1, false}, {0, {}, {}, false},
  };
  for (const bool withPlayer : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << withPlayer << " " << c.connected.value_or(-9) << " " << c.video.value_or(-9)
                                      << " " << c.hdcp.value_or(-9));
      m_nav.playerDouble = withPlayer ? SE_Make<PlayerDouble>() : SE_Ref<PlayerDouble>();
      if (withPlayer) {
        if (c.connected) m_nav.playerDouble->props[10001] = CSE_SMValue(*c.connected);
        if (c.video) m_nav.playerDouble->props[10002] = CSE_SMValue(*c.video);
        if (c.hdcp) m_nav.playerDouble->props[10003] = CSE_SMValue(*c.hdcp);
      }
      NUIStreamingView* streaming = NewStreamingView();
      streaming->mVideoSignalPresent = !c.present;
      PostAsync(20);
      m_events->handleOnAsyncEvent();
      // Without a player every byte is unreadable: the signal counts as present.
      EXPECT_EQ(streaming->mVideoSignalPresent, withPlayer ? c.present : true);
      EXPECT_EQ(QueueSize(m_events->mAsyncEventQueue), 0u);
    }
  }
}

TEST_F(EngineEventsControllerTest, AsynchronousEventsOfTheNavigatorsOwnSteps) {
  const struct {
    int32_t code;
    Calls calls;
    std::optional<bool> signal;  // the streaming view's signal state afterwards (none: left as it was)
    const char* alert;           // the message of the alert shown (null: none)
  } cases[] = {
      {1, {}, true, nullptr},
      {2, {}, false, nullptr},
      {3, {}, false, nullptr},
      {9, {"firmware check"}, {}, nullptr},
      {11, {"home 4"}, {}, "ViVavidDirectoryBoxUnconfiguredErrorText"},
      {12, {"home 0"}, {}, "MediaPlayerErrorMsg"},
      {0, {}, {}, nullptr}, {6, {}, {}, nullptr}, {7, {}, {}, nullptr}, {8, {}, {}, nullptr},
      {13, {}, {}, nullptr}, {16, {}, {}, nullptr}, {18, {}, {}, nullptr}, {19, {}, {}, nullptr},
      {21, {}, {}, nullptr}, {-5, {}, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    m_nav.calls.clear();
    NUIStreamingView* streaming = NewStreamingView();
    streaming->mVideoSignalPresent = !c.signal.value_or(false);
    const bool before = streaming->mVideoSignalPresent;
    PostAsync(c.code);
    m_events->handleOnAsyncEvent();
    EXPECT_EQ(m_nav.calls, c.calls);
    EXPECT_EQ(streaming->mVideoSignalPresent, c.signal.value_or(before));
    const std::vector<std::string> alerts = NUI_Test::TakeAlertMessagesFrom(m_nav.root);
    EXPECT_EQ(alerts, c.alert ? std::vector<std::string>{NUI_Test::Localized(c.alert)} : std::vector<std::string>{});
    EXPECT_EQ(QueueSize(m_events->mAsyncEventQueue), 0u);
  }
}

TEST_F(EngineEventsControllerTest, AsynchronousEventsWaitForAStreamingViewAndKeepTheirOrder) {
  PostAsync(2);
  PostAsync(9);
  PostAsync(1);
  PostAsync(9);
  m_events->handleOnAsyncEvent();
  EXPECT_TRUE(m_nav.calls.empty());
  EXPECT_EQ(QueueSize(m_events->mAsyncEventQueue), 4u);
  // A screen of another kind in the streaming view's field is a streaming view for the wait.
  m_nav.streaming = PL::Make<PL::View>();
  PostAsync(2);
  m_events->handleOnAsyncEvent();
  EXPECT_EQ(m_nav.calls, (Calls{"firmware check", "firmware check"}));
  EXPECT_EQ(QueueSize(m_events->mAsyncEventQueue), 0u);
  // With a streaming view: the signal went (2) before the check, and came back (1) after it.
  m_nav.calls.clear();
  NUIStreamingView* streaming = NewStreamingView();
  PostAsync(2);
  PostAsync(9);
  PostAsync(1);
  m_events->handleOnAsyncEvent();
  EXPECT_EQ(m_nav.calls, Calls{"firmware check"});
  EXPECT_TRUE(streaming->mVideoSignalPresent);
}

TEST_F(EngineEventsControllerTest, OperationCodesOfTheNavigatorsOwnSteps) {
  const struct {
    const char* name;
    int32_t op;
    int32_t mainState;
    bool rootLoaded;
    Calls calls;
  } cases[] = {
      // The player initialised, without a player: the first screen, with or without the root view.
      {"initialised, root view loaded", 18, EMainStateNone, true, {"decide", "next step"}},
      {"initialised, no root view", 18, EMainStateNone, false, {"root controller", "decide"}},
      {"remote description", 20, EMainStateStreaming, true, {"remote list"}},
      // The account directory's failure counts only while logging in or in the directory.
      {"directory failed at home", 9, EMainStateHome, true, {}},
      {"directory failed while streaming", 9, EMainStateStreaming, true, {}},
      {"unknown 4", 4, EMainStateStreaming, true, {}},
      {"unknown 8", 8, EMainStateStreaming, true, {}},
      {"unknown 10", 10, EMainStateStreaming, true, {}},
      {"unknown 21", 21, EMainStateStreaming, true, {}},
      {"unknown -1", -1, EMainStateStreaming, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    m_nav.main = c.mainState;
    m_nav.rootLoaded = c.rootLoaded;
    PL::Ref<NUIConnectView> connect = PL::Make<NUIConnectView>("TACLoginText", &m_commands, PL::Value());
    m_nav.connect = connect;
    m_nav.root->AddSubview(connect);
    PostOperation(c.op, 7);
    m_events->handleOnOperationComplete();
    EXPECT_EQ(m_nav.calls, c.calls);
    // With the root view loaded the first screen takes the connect screen away.
    const bool connectGone = c.op == 18 && c.rootLoaded;
    EXPECT_EQ(m_nav.connect.Get(), connectGone ? nullptr : connect.Get());
    EXPECT_EQ(connect->Superview() == nullptr, connectGone);
    connect->RemoveFromSuperview();
    EXPECT_EQ(QueueSize(m_events->mOnOperationCompleteEventQueue), 0u);
  }
}

TEST_F(EngineEventsControllerTest, OfflineRefreshesOfTheChannelLists) {
  enum Route { kNothing, kMaster, kFavouritesToGuide, kFavouritesToEditor, kFavouritesToStrip };
  struct Case {
    const char* name;
    _teSEOfflineModeOpType type;
    int32_t status;
    uint8_t changed;
    bool withData;
    int32_t mainState, subState;
    Route route;
  };
  const auto T = [](int t) { return static_cast<_teSEOfflineModeOpType>(t); };
  const Case cases[] = {
      {"master list in the guide", T(5), 0, 1, true, EMainStateGuide, 0, kMaster},
      {"master list over the video guide", T(5), 0, 1, true, EMainStateStreaming, EStreamingSubStateGuide, kMaster},
      {"master list while editing", T(5), 0, 1, true, EMainStateStreaming, EStreamingSubStateGuideFavoritesEditing,
       kMaster},
      {"master list elsewhere", T(5), 0, 1, true, EMainStateHome, 0, kNothing},
      {"master list without data", T(5), 0, 1, false, EMainStateGuide, 0, kNothing},
      {"master list unchanged", T(5), 0, 0, true, EMainStateGuide, 0, kNothing},
      {"favourites over the video", T(4), 0, 1, true, EMainStateStreaming, EStreamingSubStateFavorites,
       kFavouritesToStrip},
      {"favourites in the guide", T(4), 0, 1, true, EMainStateGuide, 0, kFavouritesToGuide},
      {"favourites while editing", T(4), 0, 1, true, EMainStateStreaming, EStreamingSubStateGuideFavoritesEditing,
       kFavouritesToEditor},
      {"favourites unchanged", T(4), 0, 0, true, EMainStateGuide, 0, kFavouritesToGuide},
      {"favourites failed while editing", T(4), 2, 0, false, EMainStateStreaming,
       EStreamingSubStateGuideFavoritesEditing, kFavouritesToEditor},
      {"favourites in progress at home", T(4), 1, 1, true, EMainStateHome, 0, kNothing},
      {"favourites without data", T(4), 0, 1, false, EMainStateGuide, 0, kNothing},
      {"configuration refreshed", T(1), 0, 1, false, EMainStateHome, 0, kNothing},
      {"unknown type", T(9), 0, 1, false, EMainStateHome, 0, kNothing},
  };
  RecordingFavoritesNavigator& favourites = m_nav.favourites;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    favourites.calls.clear();
    m_nav.main = favourites.main = c.mainState;
    m_nav.sub = favourites.sub = c.subState;
    favourites.lists = NUIGuideChannelLists();
    PL::Ref<NUIEPGView> guide = PL::Make<NUIEPGView>();
    guide->mShowWheelViewInEditFav = true;
    favourites.guideSlot = guide;
    auto strip = PL::Make<NUIFavoriteView>(&m_commands, nullptr, false, nullptr);
    favourites.favoriteSlot = strip;
    SE_Ref<SE::ISE_TACChannelList> list = NewChannelList();
    PostRefresh(c.type, c.status, c.changed, c.withData ? list.Get() : nullptr);
    m_events->handleOnRefreshEvent();
    EXPECT_TRUE(m_nav.calls.empty());
    // A list that came with its refresh is handed to the favourites controller, which keeps it in the
    // navigator's handles (a reference added) without asking the navigator anything; nothing else is stored.
    const bool kept = c.withData && c.status == 0 && c.changed == 1 && (c.type == 4 || c.type == 5);
    EXPECT_TRUE(favourites.calls.empty());
    SE::ISE_TACChannelList* held = c.type == 4 ? favourites.lists.favourites.Get() : favourites.lists.master.Get();
    EXPECT_EQ(held, kept ? list.Get() : nullptr);
    SE::ISE_TACChannelList* other = c.type == 4 ? favourites.lists.master.Get() : favourites.lists.favourites.Get();
    EXPECT_EQ(other, nullptr);
    SE::ISE_TACChannelList* handed = kept ? list.Get() : nullptr;
    EXPECT_EQ(guide->mMasterFavList.Get(), c.route == kMaster ? handed : nullptr);
    EXPECT_EQ(guide->mUserFavoriteList.Get(),
              c.route == kFavouritesToGuide || c.route == kFavouritesToEditor ? handed : nullptr);
    // Handing the favourites to the editor ends its wait for them.
    EXPECT_EQ(guide->mShowWheelViewInEditFav, c.route != kFavouritesToEditor);
    EXPECT_EQ(strip->mFavoriteList, c.route == kFavouritesToStrip ? handed : nullptr);
    // Once the guide (which holds what it was handed) is gone, the navigator's is the only other reference.
    guide.Reset();
    favourites.guideSlot.Reset();
    EXPECT_EQ(list->SE_RefCount(), kept ? 2 : 1);
  }
}

TEST_F(EngineEventsControllerTest, RejectedCredentialsLeadToTheLoginScreenOnce) {
  for (const int32_t main : {EMainStateHome, EMainStateStreaming, EMainStateLoggingIn, EMainStateLoginScreen}) {
    SCOPED_TRACE(main);
    m_nav.calls.clear();
    m_nav.main = main;
    PL::Ref<PL::View> oldLogin = PL::Make<PL::View>();
    m_nav.root->AddSubview(oldLogin);
    m_nav.login = oldLogin;
    PostRefresh(SE_OFFLINE_OP_FAVOURITES, 3, 1, nullptr);
    m_events->handleOnRefreshEvent();
    const std::vector<std::string> alerts = NUI_Test::TakeAlertMessagesFrom(m_nav.root);
    if (main == EMainStateLoginScreen) {
      EXPECT_TRUE(m_nav.calls.empty());
      EXPECT_TRUE(alerts.empty());
      EXPECT_EQ(m_nav.login.Get(), oldLogin.Get());
      oldLogin->RemoveFromSuperview();
      continue;
    }
    EXPECT_EQ(m_nav.calls, (Calls{"view to remove", "state 4", "logout", "login screen",
                                  "switch to login from current transition 0"}));
    // The old login screen went; a new one was made.
    EXPECT_FALSE(oldLogin->Superview());
    EXPECT_TRUE(m_nav.login);
    EXPECT_NE(m_nav.login.Get(), oldLogin.Get());
    EXPECT_EQ(alerts, std::vector<std::string>{NUI_Test::Localized("TACLoginInvalidUserNameMsg")});
  }
}

TEST_F(EngineEventsControllerTest, StatusesAreTakenInOrderAndTheQueuesEmptiedWithWhatTheirRecordsHold) {
  int32_t status = -1;
  EXPECT_FALSE(m_events->takeStatusChange(status));
  EXPECT_EQ(status, -1);
  for (int32_t s : {4, 1, 7}) {
    auto r = PL::Make<NUISDKStatusChangeEvent>();
    r->mEvent = s;
    Post(&NUIEngineEventsController::mStatusQueue, r);
  }
  std::vector<int32_t> taken;
  while (m_events->takeStatusChange(status) && taken.size() < 10) taken.push_back(status);
  EXPECT_EQ(taken, (std::vector<int32_t>{4, 1, 7}));

  // Records of every queue, an information set among them: clearing lets every record and the set go.
  SE_Ref<ISE_SMPropSet> set = SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  auto info = PL::Make<NUISDKAsyncInfo>();
  info->mEvent = 16;
  info->mEventInfo = set;
  Post(&NUIEngineEventsController::mAsyncInfoQueue, info);
  PostAsync(1);
  PostOperation(2, 0);
  PostRefresh(SE_OFFLINE_OP_FAVOURITES, 0, 1, nullptr);
  Post(&NUIEngineEventsController::mErrorQueue, PL::Make<NUISDKAsyncEvent>());
  Post(&NUIEngineEventsController::mStatusQueue, PL::Make<NUISDKStatusChangeEvent>());
  info.Reset();
  EXPECT_EQ(set->SE_RefCount(), 2);
  {
    PL::MonitorGuard g(m_nav.monitor);
    m_events->clearQueuesLocked();
  }
  EXPECT_EQ(set->SE_RefCount(), 1);
  for (auto* q : {&m_events->mOnOperationCompleteEventQueue, &m_events->mAsyncEventQueue, &m_events->mAsyncInfoQueue,
                  &m_events->mStatusQueue, &m_events->mErrorQueue, &m_events->mRefreshEventQueue})
    EXPECT_EQ(QueueSize(*q), 0u);
  EXPECT_TRUE(m_nav.calls.empty());
}

// A few hundred favourite refreshes, each with its own list, and information reports with a set each, posted
// from another thread in one burst with a stall half-way (the poster waits until the main thread has drained
// everything), while the main thread drains: each refresh reaches the guide once and in order, and every set
// is released.
TEST_F(EngineEventsControllerTest, ABurstFromAnotherThreadIsDrainedOnceInOrder) {
  constexpr int kRecords = 300;
  m_nav.main = m_nav.favourites.main = EMainStateGuide;
  m_nav.favourites.guideSlot = PL::Make<NUIEPGView>();
  std::vector<SE_Ref<SE::ISE_TACChannelList>> lists;
  for (int i = 0; i < kRecords; ++i) lists.push_back(NewChannelList());
  SE_Ref<ISE_SMPropSet> set = SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  std::atomic<int> posted{0};
  std::atomic<bool> stalled{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::thread engine([&] {
    for (int i = 0; i < kRecords; ++i) {
      if (i == kRecords / 2) {
        // The stall: nothing more until the main thread has emptied both queues (bounded).
        stalled = true;
        while (std::chrono::steady_clock::now() < deadline) {
          {
            PL::MonitorGuard g(m_nav.monitor);
            if (m_events->mRefreshEventQueue.empty() && m_events->mAsyncInfoQueue.empty()) break;
          }
          std::this_thread::yield();
        }
      }
      PostRefresh(SE_OFFLINE_OP_FAVOURITES, 0, 1, lists[i].Get());
      auto info = PL::Make<NUISDKAsyncInfo>();
      info->mEvent = i % 2 ? 0 : 19;  // codes the stream status does not take
      info->mEventInfo = set;
      Post(&NUIEngineEventsController::mAsyncInfoQueue, info);
      ++posted;
    }
  });
  // The main thread drains until everything posted was handled (bounded in time and turns).
  for (int turns = 0; turns < 10000000 && std::chrono::steady_clock::now() < deadline; ++turns) {
    m_events->handleOnRefreshEvent();
    m_events->handleOnAsyncInfo();
    if (posted == kRecords && m_nav.favourites.guideAsked.size() >= static_cast<size_t>(kRecords)) break;
  }
  engine.join();
  m_events->handleOnRefreshEvent();
  m_events->handleOnAsyncInfo();
  EXPECT_TRUE(stalled);
  ASSERT_EQ(m_nav.favourites.guideAsked.size(), static_cast<size_t>(kRecords));
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(m_nav.favourites.guideAsked[i], lists[i].Get()) << i;
  EXPECT_EQ(m_nav.favourites.lists.favourites.Get(), lists.back().Get());
  EXPECT_EQ(QueueSize(m_events->mRefreshEventQueue), 0u);
  EXPECT_EQ(QueueSize(m_events->mAsyncInfoQueue), 0u);
  EXPECT_EQ(set->SE_RefCount(), 1);
  for (int i = 0; i + 1 < kRecords; ++i) ASSERT_EQ(lists[i]->SE_RefCount(), 1) << i;
  EXPECT_TRUE(m_nav.calls.empty());
}

}  // namespace
}  // namespace NUI_Test
