// The account's favourite and master lists in the view manager with the real engine against the account
// fake on loopback: the user's list arriving in each main state and transition (failures raised through the
// real event bridge from a worker thread), with what it enables, dims, opens or closes; the master list handed to the guide; an edited list sent back, which the
// fake receives numbered 1..n over the channels sent, without empty places.
#include <string>
#include <thread>
#include <vector>

#include "Account/NUIConnectView.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UILayout.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGRecords.h"
#include "Player/VideoInput.h"
#include "Engine/StartParams.h"
#include "Guide/NUIEPGSubViews.h"
#include "Guide/NUIEPGView.h"
#include "Home/NUINonStreamingView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIStreamingBarView.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/SDKEventHandler.h"
#include "app/Guide/GuideAccountFake.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"

namespace NUI_Test {
namespace {

constexpr const char* kFinderId = "00112233445566778899AABBCCDDEEFF";
// A failed list request's result.
constexpr int32_t kFailure = static_cast<int32_t>(0x800a0001);
// The fake's favourite list of two channels (list id 7).
constexpr const char* kDefaultFavs =
    R"({"cmd":"favs_set","list":{"favouriteListId":7,"favouriteListName":"Mine","channels":[)"
    R"({"favouriteStationId":501,"stationId":4401,"stationNumber":"9.1","callSign":"KQED"},)"
    R"({"favouriteStationId":502,"stationId":4402,"stationNumber":"4","callSign":"KRON"}]}})";

class FavoriteListsTest : public HeadlessViewManagerTest {
 protected:
  void TearDown() override {
    if (NUIViewManager* vm = VM()) {
      ReleaseFavoriteLists(vm);
    }
    HeadlessViewManagerTest::TearDown();
    m_account.Stop();
  }
  NUIViewManager* LaunchWithAccount() {
    StartConfigFake();
    EXPECT_TRUE(m_account.Start(m_fake));
    LaunchWithFakeConfig();
    NUIViewManager* vm = VM();
    if (!vm || !Poll([vm] { return static_cast<bool>(vm->mHandles.mSDK_TACSession); })) return nullptr;
    EXPECT_TRUE(GuideAccountFake::LogIn(vm));
    vm->mLifeCycle->m_bFirstTime = false;
    NUIEPGData& d = *vm->mHandles.mDataArchiver->mEPGData;
    d.mInputType = 0;
    d.mFinderId = kFinderId;
    d.mLineUpId = "L-1";
    vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
    vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime = false;
    return vm;
  }
  static SE::ISE_TACChannelList* Favourites(NUIViewManager* vm) {
    PL::MonitorGuard g(vm->mMonitor);
    return vm->mHandles.mUserFavoriteList.Get();
  }
  static SE::ISE_TACChannelList* Master(NUIViewManager* vm) {
    PL::MonitorGuard g(vm->mMonitor);
    return vm->mHandles.mMasterFavList.Get();
  }
  // Asks the account fake for the user's list and waits until its completion has run on the main loop.
  void DownloadFavourites(NUIViewManager* vm) {
    {
      PL::MonitorGuard g(vm->mMonitor);
      vm->mHandles.mUserFavoriteList.Reset();
      vm->mSession.mTacError = 0;
    }
    ASSERT_TRUE(vm->favoritesController()->downloadFavList(true));
    // The list is stored on the main loop by the very post that runs its completion; the turn after runs
    // what that completion posted in its turn.
    ASSERT_TRUE(Poll([&] { return UIChannelListCount(Favourites(vm)) == 2; }, 30s));
    Turn();
  }
  // A failed list request as the account service reports it, raised through the real event bridge from a
  // worker thread; waits until its completion has run on the main loop.
  void FailList(NUIViewManager* vm, ETACChannelListType kind) {
    // The bridge has queued the completion on the main loop by the time the thread is joined.
    std::thread([vm, kind] { vm->mSDK_EventHandler->OnGetChannelsComplete(nullptr, kind, kFailure); }).join();
    Turn();
  }
  void Settle() {
    for (int i = 0; i < 4; ++i) {
      Turn();
      Advance(std::chrono::seconds(1));
    }
  }
  std::vector<std::string> Alerts(NUIViewManager* vm) const {
    std::vector<std::string> out;
    for (const auto& s : vm->mViewController->GetView()->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get()); a && a->mMessage()) out.push_back(KeyOfText(a->mMessage()->Text()));
    return out;
  }
  void ClearScreen(NUIViewManager* vm) {
    PL::View* root = vm->mViewController->GetView();
    for (const auto& v : std::vector<PL::Ref<PL::View>>(root->Subviews())) v->RemoveFromSuperview();
    PL::AlertView::ClearVisible();
  }
  static size_t LoggedErrors(const std::string& text) {
    size_t n = 0;
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls()) n += c.name.find(text) != std::string::npos;
    return n;
  }

  // The list replacements the fake received.
  size_t Puts() {
    const std::string r = m_account.Requests();
    size_t n = 0;
    for (size_t at = r.find("\"method\":\"PUT\""); at != std::string::npos; at = r.find("\"method\":\"PUT\"", at + 1)) ++n;
    return n;
  }
  // The station ids of the fake's favourite list, in order.
  std::vector<int64_t> FakeStations() {
    const std::string state = m_account.Control(R"({"cmd":"account_state"})");
    const size_t from = state.find("\"favs\"");
    const size_t to = state.find("\"etags\"", from == std::string::npos ? 0 : from);
    std::vector<int64_t> out;
    if (from == std::string::npos) return out;
    const std::string favs = state.substr(from, to == std::string::npos ? std::string::npos : to - from);
    const std::string key = "\"stationId\":";
    for (size_t at = favs.find(key); at != std::string::npos; at = favs.find(key, at + 1))
      out.push_back(std::stoll(favs.substr(at + key.size())));
    return out;
  }

  GuideAccountFake m_account;
};

// The user's list arriving or failing, by main state, sub-state and transition.
TEST_F(FavoriteListsTest, UserListArrivalByStateAndTransition) {
  NUIViewManager* vm = LaunchWithAccount();
  ASSERT_TRUE(vm);
  enum End {
    kNothing,          // no change at all
    kEnabled,          // favourites available, controls enabled
    kGuideGetsList,    // the guide on screen gets the list, nothing else
    kGuideOpened,      // the guide made with the favourites (main state 15)
    kDimmed,           // failure: alert, controls dimmed, listen-only view of type 3
    kHomeFromGuide,    // failure during a guide launch: home with its alert
    kHomeFromLoad,     // failure during a guide-only load: home with the load alert
  };
  struct Row {
    const char* name;
    bool listServed;
    int32_t main, sub, transition;
    bool guideShown;
    End end;
    const char* alert;
  } rows[] = {
      {"failure while streaming", false, EMainStateStreaming, EStreamingSubStateVideoOnly, 0, false, kDimmed, "FavoriteDownloadFailureMsg"},
      {"failure with the guide over the video", false, EMainStateStreaming, EStreamingSubStateGuide, 0, true, kDimmed, "FavoriteDownloadFailureMsg"},
      {"failure while connecting", false, EMainStateConnecting, 0, 0, false, kDimmed, "FavoriteDownloadFailureMsg"},
      {"failure during a guide launch", false, EMainStateGuide, 0, ETransitionStateGuideFavoritesDownload, true, kHomeFromGuide, "UserFavDownloadErrorForEPG"},
      {"failure during a guide-only load", false, EMainStateGuideConfigLoad, 0, ETransitionStateGuideFavoritesDownload, false, kHomeFromLoad, "LoadConfigFailureGenericText"},
      {"failure at home", false, EMainStateHome, 0, 0, false, kNothing, nullptr},
      {"streaming", true, EMainStateStreaming, EStreamingSubStateVideoOnly, 0, false, kEnabled, nullptr},
      {"guide over the video", true, EMainStateStreaming, EStreamingSubStateGuide, 0, true, kEnabled, nullptr},
      {"connecting", true, EMainStateConnecting, 0, 0, false, kEnabled, nullptr},
      {"guide-only load, other transition", true, EMainStateGuideConfigLoad, 0, ETransitionStateGuideConfigLoad, false, kEnabled, nullptr},
      {"guide-only load awaiting favourites", true, EMainStateGuideConfigLoad, 0, ETransitionStateGuideFavoritesDownload, false, kGuideOpened, "FirstTimeEPGLaunchTipMesssage"},
      {"guide launch awaiting favourites", true, EMainStateGuide, 0, ETransitionStateGuideFavoritesDownload, true, kGuideGetsList, nullptr},
      {"guide, other transition", true, EMainStateGuide, 0, 0, true, kEnabled, nullptr},
      {"home", true, EMainStateHome, 0, 0, false, kNothing, nullptr},
      {"directory", true, EMainStateDirectory, 0, 0, false, kNothing, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ClearScreen(vm);
    PL::AnalyticsClient::Clear();

    PL::View* root = vm->mViewController->GetView();
    vm->setMainState(r.main, r.sub, r.transition);
    vm->mStage->mBooleanState = EBooleanStateLoginDone | EBooleanStateGuideSupported;
    vm->analyticsRecorder()->mReporterCount->resetAll();
    vm->analyticsRecorder()->mReporterCount->mUserFavoriteStatus = !r.listServed;
    auto streaming = PL::Make<NUIStreamingView>(nullptr, false);
    streaming->setFavoriteButtonDimmed(!r.listServed);
    vm->mStreamingView = streaming;
    // The options bar over the video, its audio/video-mode item dimmed until favourites arrive.
    const PL::Value dict = UIGetViewDict("UIOptionsBarView");
    auto options = PL::Make<NUIOptionsBar>(vm, 1, 0, std::nullopt, std::nullopt, false, true, true, true, 0, &dict,
                                           true, true, false);
    vm->mOptions->mDimAVModeButtonInOptionsView = true;
    auto avDimmed = [vm] { return vm->mOptions->mDimAVModeButtonInOptionsView; };
    vm->mOptions->mOptionsView = options;
    vm->mSession.mListenOnlyViewType = 2;
    vm->mListenOnlyView.Reset();
    vm->mFavoriteView = PL::Make<PL::View>();
    removeSuperViewAndRelease(vm->mNonStreamingView);
    vm->mConnectView = PL::Make<NUIConnectView>("LocatingText", vm, PL::Value());
    root->AddSubview(vm->mConnectView);
    PL::Ref<NUIEPGView> guide;
    if (r.guideShown) {
      guide = PL::Make<NUIEPGView>(vm->guideController(), 0, vm->mHandles.mDataArchiver->mEPGData.Get(), nullptr);
      vm->mEPGView = guide;
      root->AddSubview(guide);
    } else {
      removeSuperViewAndRelease(vm->mEPGView);
    }

    // A line-up of the row's own: no answer cached for an earlier row stands in for the failing one.
    vm->mHandles.mDataArchiver->mEPGData->mLineUpId = "L-" + std::to_string(&r - rows);
    if (r.listServed)
      DownloadFavourites(vm);
    else
      FailList(vm, TAC_CHANNELS_FAVOURITES);
    SE::ISE_TACChannelList* list = Favourites(vm);
    const bool available = vm->getBoolFlagValue(EBooleanStateFavoritesAvailable);
    const bool barEnabled = streaming->mBarView->mFavButton->IsEnabled();
    switch (r.end) {
      case kNothing:
        EXPECT_EQ(vm->mStage->mMainState, r.main);
        EXPECT_FALSE(available);
        EXPECT_EQ(barEnabled, r.listServed);
        EXPECT_EQ(vm->mSession.mListenOnlyViewType, 2);
        EXPECT_TRUE(vm->mFavoriteView);
        break;
      case kEnabled:
        EXPECT_EQ(vm->mStage->mMainState, r.main);
        EXPECT_TRUE(available);
        // Without a connected device the guide counts as not supported.
        EXPECT_FALSE(vm->getBoolFlagValue(EBooleanStateGuideSupported));
        EXPECT_TRUE(barEnabled);
        EXPECT_FALSE(avDimmed());
        EXPECT_EQ(vm->mSession.mListenOnlyViewType, 0);
        EXPECT_TRUE(vm->analyticsRecorder()->mReporterCount->mUserFavoriteStatus);
        if (guide && r.main == EMainStateStreaming) {
          // Over the video the guide starts its favourites query with the list.
          EXPECT_EQ(guide->mUserFavoriteList.Get(), list);
        }
        break;
      case kGuideGetsList:
        EXPECT_EQ(vm->mStage->mMainState, EMainStateGuide);
        EXPECT_FALSE(available);
        EXPECT_EQ(guide->mUserFavoriteList.Get(), list);
        EXPECT_FALSE(guide->mShowWheelViewInEditFav);
        break;
      case kGuideOpened: {
        EXPECT_EQ(vm->mStage->mMainState, EMainStateGuide);
        EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateNone);
        auto* opened = dynamic_cast<NUIEPGView*>(vm->mEPGView.Get());
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->mMode, 0);
        EXPECT_EQ(opened->mUserFavoriteList.Get(), list);
        EXPECT_EQ(vm->analyticsRecorder()->mReporterCount->getIntPropCount(9), 1);
        Settle();
        EXPECT_EQ(opened->Superview(), root);
        EXPECT_FALSE(vm->mConnectView);
        break;
      }
      case kDimmed:
        EXPECT_EQ(vm->mStage->mMainState, r.main);
        EXPECT_FALSE(list);
        EXPECT_FALSE(barEnabled);
        EXPECT_FALSE(avDimmed());
        EXPECT_FALSE(vm->mFavoriteView);
        ASSERT_TRUE(dynamic_cast<NUIListenOnlyView*>(vm->mListenOnlyView.Get()));
        EXPECT_EQ(static_cast<NUIListenOnlyView*>(vm->mListenOnlyView.Get())->mType, 3);
        EXPECT_FALSE(vm->mListenOnlyView->Superview());
        EXPECT_FALSE(vm->analyticsRecorder()->mReporterCount->mUserFavoriteStatus);
        EXPECT_EQ(LoggedErrors("(TACCategory:handleFavoriteListError)"), 1u);
        if (r.guideShown) {
          // The guide over the video closes.
          EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateVideoOnly);
          Settle();
          EXPECT_FALSE(vm->mEPGView);
          EXPECT_FALSE(guide->Superview());
        }
        break;
      case kHomeFromGuide:
      case kHomeFromLoad:
        EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
        EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateNone);
        if (r.end == kHomeFromGuide) {
          EXPECT_EQ(vm->mStage->mTransitionState, ETransitionStateNone);
          EXPECT_EQ(LoggedErrors("(TACCategory:handleFavDownloadErrForEPG)"), 1u);
        }
        EXPECT_FALSE(vm->mListenOnlyView);
        Settle();
        EXPECT_TRUE(vm->mNonStreamingView && vm->mNonStreamingView->Superview() == root);
        if (guide) {
          EXPECT_FALSE(guide->Superview());
        }
        break;
    }
    Settle();
    EXPECT_EQ(Alerts(vm), r.alert ? std::vector<std::string>{r.alert} : std::vector<std::string>{});
  }
}

// Connected to the simulator on an input without favourites (its third: no remote code set, no line-up): a
// list that arrives, even a failed one, changes nothing.
TEST_F(FavoriteListsTest, ListsAreIgnoredOnAnInputWithoutFavourites) {
  StartSim();
  ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"config","set":{"current_input":2}})")));
  NUIViewManager* vm = LaunchWithAccount();
  ASSERT_TRUE(vm);
  vm->setMainState(EMainStateConnecting, EStreamingSubStateNone, ETransitionStateNone);
  SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
  vm->mHandles.mBoxProps = record;
  vm->mHandles.mSDK_TavraBox.Reset();
  SE::ISE_Tavrabox* connected = nullptr;
  SE::_SStartParams params;
  params.m_boxProps = record.Get();
  params.m_flags = SE::_SStartParams::kConnectOnly;
  ASSERT_TRUE(SE::SE_Succeeded(vm->mHandles.mSDK_RuvuvIvizud->Start(params, &connected)));
  vm->mHandles.mSDK_TavraBox.Attach(connected);
  auto inputKnown = [vm] {
    SE_Ref<SE::ISE_TB_VideoInput> input;
    return SE::SE_Succeeded(vm->mHandles.mSDK_TavraBox->GetCurrentVideoInput(input.Out())) && input &&
           UIPropNumber(input.Get(), 4020).has_value();
  };
  ASSERT_TRUE(Poll(inputKnown, 30s));
  EXPECT_FALSE(vm->mFavorites->isFavoriteSupported());
  EXPECT_FALSE(vm->guideController()->isEPGSupported());
  vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, ETransitionStateNone);
  vm->mStage->mBooleanState = EBooleanStateLoginDone;
  FailList(vm, TAC_CHANNELS_FAVOURITES);
  EXPECT_FALSE(vm->mListenOnlyView);
  EXPECT_TRUE(Alerts(vm).empty());
  std::thread([vm] {
    vm->mSDK_EventHandler->OnGetChannelsComplete(nullptr, TAC_CHANNELS_FAVOURITES, 0);
  }).join();
  Turn();
  EXPECT_FALSE(vm->getBoolFlagValue(EBooleanStateFavoritesAvailable));
  vm->mHandles.mSDK_RuvuvIvizud->Stop(0);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));
  vm->mHandles.mSDK_TavraBox.Reset();
  vm->mHandles.mBoxProps.Reset();
}

// The master list goes to the guide view (when there is one): the list with success, nothing with failure.
TEST_F(FavoriteListsTest, MasterListIsHandedToTheGuide) {
  NUIViewManager* vm = LaunchWithAccount();
  ASSERT_TRUE(vm);
  auto guide = PL::Make<NUIEPGView>();
  vm->mEPGView = guide;
  ASSERT_TRUE(vm->favoritesController()->downloadFavList(false));
  // Stored by the post that runs the completion (see DownloadFavourites).
  ASSERT_TRUE(Poll([&] { return UIChannelListCount(Master(vm)) == 3; }));
  Turn();
  EXPECT_EQ(guide->mMasterFavList.Get(), Master(vm));
  // A failed request: the guide is told without a list (and drops the one it had).
  FailList(vm, TAC_CHANNELS_MASTER);
  EXPECT_FALSE(guide->mMasterFavList);
  // Without a guide view nothing is told (and nothing fails).
  vm->mEPGView.Reset();
  vm->guideController()->getMasterFavouriteListCompletedForList();
}

// Sending an edited list: only items with a channel go out, numbered 1..n; the fake then holds exactly
// those channels in that order. The completion tells the guide.
TEST_F(FavoriteListsTest, EditedListArrivesNumberedWithoutEmptyPlaces) {
  NUIViewManager* vm = LaunchWithAccount();
  ASSERT_TRUE(vm);
  DownloadFavourites(vm);
  ASSERT_TRUE(vm->favoritesController()->downloadFavList(false));
  ASSERT_TRUE(Poll([&] { return UIChannelListCount(Master(vm)) == 3; }));
  SE::ISE_TACChannelList* master = Master(vm);
  auto item = [&](int index) {
    auto it = PL::Make<NUIEPGChannelItem>();
    if (index >= 0) {
      ISE_SMPropSet* channel = nullptr;
      EXPECT_EQ(master->GetAt(static_cast<uint32_t>(index), &channel), static_cast<SE::SE_Result>(0xa0000));
      it->mChannelPtr = SE_Ref<ISE_SMPropSet>::Adopt(channel);
    }
    return PL::Ref<PL::Object>(it.Get());
  };
  auto guide = PL::Make<NUIEPGView>();
  vm->mEPGView = guide;
  struct Case {
    const char* name;
    std::vector<int> items;  // master positions; -1: an item without a channel
    std::vector<int64_t> stations;
  } cases[] = {
      {"three channels, reversed", {2, 1, 0}, {4403, 4402, 4401}},
      {"an item without a channel is left out", {2, -1, 0}, {4403, 4401}},
      {"only items without a channel", {-1, -1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PL::Ref<PL::Object>> edited;
    for (int i : c.items) edited.push_back(item(i));
    vm->analyticsRecorder()->mReporterCount->resetAll();
    const uint32_t oldCount = UIChannelListCount(Favourites(vm));
    guide->removeProgressView();
    const size_t putsBefore = Puts();
    // Held so that the main view a completion makes cannot take the old one's address.
    const PL::Ref<NUIEPGMainView> mainViewBefore = guide->mEPGMainView;
    vm->handleCommand(EEPGViewUpdateFavoritesCmd, &edited);
    EXPECT_FALSE(guide->mProgressView) << "the update was not sent";
    // Positions written on the channels sent: 1..n in order.
    int32_t expected = 0;
    for (const auto& o : edited) {
      auto* it = static_cast<NUIEPGChannelItem*>(o.Get());
      if (it->mChannelPtr) {
        EXPECT_EQ(UIPropNumber(it->mChannelPtr.Get(), 506).value_or(-1), ++expected);
      }
    }
    EXPECT_EQ(vm->analyticsRecorder()->mReporterCount->getIntPropCount(4), 1);
    EXPECT_EQ(vm->analyticsRecorder()->mReporterCount->getIntPropCount(13),
              std::abs(static_cast<int32_t>(oldCount) - static_cast<int32_t>(c.stations.size())));
    // The body the fake received: one line per channel sent, numbered from 1.
    std::string body;
    int32_t position = 0;
    for (size_t i = 0; i < c.stations.size(); ++i) {
      const char* number = c.stations[i] == 4401 ? "9.1" : c.stations[i] == 4402 ? "4" : "2";
      body += std::to_string(++position) + "," + std::to_string(c.stations[i]) + "," + number + "\\n";
    }
    ASSERT_TRUE(Poll([&] { return Puts() > putsBefore; }, 30s));
    const std::string requests = m_account.Requests();
    const size_t put = requests.rfind("\"method\":\"PUT\"");
    const size_t at = requests.find("\"body\":\"", put);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(requests.substr(at + 8, body.size() + 1), body + "\"");
    // The fake replaced its list with the channels sent, in order.
    std::vector<int64_t> held;
    ASSERT_TRUE(Poll([&] {
      held = FakeStations();
      return held == c.stations;
    }, 30s)) << m_account.Requests();
    // The completion reached the guide: success takes it back to its list (a new main view) without a
    // failure message; a failure would show its message instead.
    EXPECT_TRUE(Poll([&] { return guide->mEPGMainView.Get() != mainViewBefore.Get() || guide->mProgressView; }, 30s));
    EXPECT_FALSE(guide->mProgressView);
    // The fake's list back as it was, read again for the next case.
    ASSERT_TRUE(SE_Test::ReplyOk(m_account.Control(kDefaultFavs)));
    DownloadFavourites(vm);
  }
}

// The edited list is not sent without an account session, without a current list or without a guide
// record; the guide is then told of the failure.
TEST_F(FavoriteListsTest, EditedListRefusals) {
  NUIViewManager* vm = LaunchWithAccount();
  ASSERT_TRUE(vm);
  DownloadFavourites(vm);
  auto guide = PL::Make<NUIEPGView>();
  vm->mEPGView = guide;
  std::vector<PL::Ref<PL::Object>> edited;
  auto check = [&](const char* name) {
    SCOPED_TRACE(name);
    guide->removeProgressView();
    vm->handleCommand(EEPGViewUpdateFavoritesCmd, &edited);
    EXPECT_TRUE(guide->mProgressView);
  };
  SE_Ref<SE::ISE_TACSession> session = std::move(vm->mHandles.mSDK_TACSession);
  check("no account session");
  vm->mHandles.mSDK_TACSession = std::move(session);
  PL::Ref<NUIEPGData> record = vm->mHandles.mDataArchiver->mEPGData;
  vm->mHandles.mDataArchiver->mEPGData.Reset();
  check("no guide record");
  vm->mHandles.mDataArchiver->mEPGData = record;
  {
    PL::MonitorGuard g(vm->mMonitor);
    vm->mHandles.mUserFavoriteList.Reset();
  }
  check("no current list");
}

}  // namespace
}  // namespace NUI_Test
