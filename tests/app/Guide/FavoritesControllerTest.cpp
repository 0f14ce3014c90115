// The favourites controller over the recording navigator (no view manager): the user's favourite list as the
// account service answered it, by the main, sub- and transition state, the result and the list (what it asks
// of the navigator, the screens' slots it fills and empties, and the favourite status it records while usage
// is counted and the input did not change); the guide screen made for the launch that waited on the list;
// the launch's failure back home; the favourites controls enabled; the listen-only overlay made anew; the
// lists the engine refreshed offline, stored and handed to the strip or the guide on show by state; and the
// list requests refused without an account session or guide data. The requests and answers against the
// account fake through the view manager are FavoriteListsTest.cpp's.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Analytics/NUIReporterCount.h"
#include "Archive/NUIDataArchiver.h"
#include "Guide/NUIEPGView.h"
#include "Guide/NUIFavoritesController.h"
#include "Guide/NUIGuideController.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewSwitching.h"
#include "app/AppFixture.h"
#include "app/Guide/RecordingFavoritesNavigator.h"
#include "app/Guide/RecordingGuideNavigator.h"
#include "app/ViewManager/FavoriteChannels.h"

namespace NUI_Test {
namespace {

using Call = RecordingFavoritesNavigator::Call;

constexpr int32_t kListFailure = static_cast<int32_t>(0x800a0001);
constexpr const char* kListFailureLog = "logWrenErrorWithFIDAndErr:EPG: ";
// Usage counter: guide launches.
constexpr int32_t kCounterGuideLaunch = 9;

std::string Flag(bool on, uint32_t mask) {
  return std::string(on ? "setBooleanState on:" : "setBooleanState off:") + std::to_string(mask);
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The listen-only overlay in the slot is the one made for a device without favourites (type 3), sending its
// commands to the navigator's target.
void ExpectListenOnlyWithoutFavourites(RecordingFavoritesNavigator& navigator) {
  auto* overlay = dynamic_cast<NUIListenOnlyView*>(navigator.listenOnlySlot.Get());
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->mType, 3);
  EXPECT_EQ(overlay->mProtocolObject, &navigator.commands);
  EXPECT_FALSE(overlay->mFavoriteView);
}

class FavoritesControllerTest : public AppTest {
 protected:
  // A guide controller for the guide screens made here (over its own recording navigator), and the archive.
  void Wire(RecordingFavoritesNavigator& navigator) {
    navigator.mFeatures.guide = &m_guide;
    navigator.archiver = Archiver();
  }
  // The archive of the test's documents folder, made on first use (after the fixture's set-up).
  NUIDataArchiver* Archiver() {
    if (!m_archiver) m_archiver = PL::Make<NUIDataArchiver>();
    return m_archiver.Get();
  }
  RecordingGuideNavigator m_guideNavigator;
  NUIGuideController m_guide{m_guideNavigator};
  PL::Ref<NUIDataArchiver> m_archiver;
};

// The list's answer (getUserFavouriteListCompletedForList) in each state. The names are the navigator's calls
// in order; a failure's log line is matched by its start. A failure also empties the favourites strip's slot
// and makes the listen-only overlay; any other answer leaves both.
TEST_F(FavoritesControllerTest, AnswerByStateResultAndList) {
  // enableFavoriteButton: the flag (then the session's listen-only kind for a device with favourites, 0).
  const std::vector<std::string> enable = {Flag(true, EBooleanStateFavoritesAvailable)};
  // handleFavoriteListError: the user's list dropped (seen by the log line, which notes the list then held),
  // then logged.
  const std::vector<std::string> failure = {kListFailureLog};
  const std::vector<std::string> arrived = Join({Flag(true, EBooleanStateGuideSupported)}, enable);
  const std::vector<std::string> arrivedNoGuide = Join({Flag(false, EBooleanStateGuideSupported)}, enable);
  // createAndLoadEPGView: main state guide, no sub-state, the switch from the connect screen, the tip, counted.
  const std::vector<std::string> openGuide = {"setMainState:" + std::to_string(EMainStateGuide), "setSubState",
                                              "switchToView", "showFirstTimeEPGLaunchTipMessage", "countUsage"};
  // handleFavDownloadErrForEPG: logged, home state, the home screen made and switched to from the guide.
  const std::vector<std::string> launchFailed = {
      "logWrenErrorWithFIDAndErr:EPG: ",
      "setMainState:" + std::to_string(EMainStateHome) + ",0,0", "createNonStreamingView", "switchToView"};
  struct Case {
    const char* name;
    int32_t main, sub, transition;
    bool withList;
    int32_t error;
    bool epgSupported, inputChanged, counting;
    std::vector<std::string> calls;
    int statusAfter;  // the recorded favourite status: 1, 0, or -1 left as it was (set to true before)
  } cases[] = {
      {"home: not for this state", EMainStateHome, 0, 0, true, 0, true, false, true, {}, -1},
      {"settings: not for this state", EMainStateSettings, 0, 0, false, kListFailure, true, false, true, {}, -1},
      {"streaming, arrived", EMainStateStreaming, EStreamingSubStateVideoOnly, 0, true, 0, true, false, true, arrived,
       1},
      {"streaming, arrived, no guide", EMainStateStreaming, EStreamingSubStateVideoOnly, 0, true, 0, false, false, true,
       arrivedNoGuide, 1},
      {"connecting, arrived, input changed", EMainStateConnecting, 0, 0, true, 0, true, true, true, arrived, -1},
      {"streaming, arrived, not counted", EMainStateStreaming, 0, 0, true, 0, true, false, false, arrived, -1},
      {"configuration load for the guide, arrived", EMainStateGuideConfigLoad, 0,
       ETransitionStateGuideFavoritesDownload, true, 0, true, false, true, openGuide, -1},
      {"configuration load without the launch, arrived", EMainStateGuideConfigLoad, 0, 0, true, 0, true, false, true,
       arrived, 1},
      {"guide launch, arrived (no guide on screen)", EMainStateGuide, 0, ETransitionStateGuideFavoritesDownload, true,
       0, true, false, true, {}, -1},
      {"configuration load for the guide, failed", EMainStateGuideConfigLoad, 0, ETransitionStateGuideFavoritesDownload,
       true, kListFailure, true, false, true, {"handleLoadConfigError"}, -1},
      {"guide launch, no list", EMainStateGuide, 0, ETransitionStateGuideFavoritesDownload, false, 0, true, false, true,
       launchFailed, -1},
      {"streaming, failed", EMainStateStreaming, EStreamingSubStateVideoOnly, 0, true, kListFailure, true, false, true,
       failure, 0},
      {"streaming with the guide slot, failed (guide not on screen)", EMainStateStreaming, EStreamingSubStateGuide, 0,
       false, 0, true, false, true, failure, 0},
      {"connecting, failed, input changed", EMainStateConnecting, 0, 0, true, kListFailure, true, true, true, failure,
       -1},
      {"guide, failed without the launch", EMainStateGuide, 0, 0, true, kListFailure, true, false, false, failure, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFavoritesNavigator navigator;
    Wire(navigator);
    navigator.main = c.main;
    navigator.sub = c.sub;
    navigator.transition = c.transition;
    if (c.withList) navigator.lists.favourites = Favorites({"4", "9.1"});
    navigator.lists.error = c.error;
    navigator.epgSupported = c.epgSupported;
    navigator.mSessionState.mIsInputChanged = c.inputChanged;
    navigator.countingAllowed = c.counting;
    navigator.counter->mUserFavoriteStatus = true;
    navigator.favoriteSlot = PL::Make<PL::View>();
    NUIFavoritesController controller(navigator);
    controller.getUserFavouriteListCompletedForList();

    EXPECT_EQ(navigator.Names(kListFailureLog), c.calls);
    const bool enabled = c.calls == arrived || c.calls == arrivedNoGuide;
    EXPECT_EQ(navigator.mSessionState.mListenOnlyViewType, enabled ? 0 : -1);
    EXPECT_EQ(navigator.counter->mUserFavoriteStatus, c.statusAfter != 0);
    // A failure lets the list go, takes the strip away and makes the listen-only overlay; an answer that is
    // not one leaves all three.
    const bool failed = c.calls == failure;
    EXPECT_EQ(static_cast<bool>(navigator.lists.favourites), c.withList && !failed);
    // The list was let go before the failure was logged.
    if (failed) {
      ASSERT_FALSE(navigator.calls.empty());
      EXPECT_EQ(navigator.calls.front().data, nullptr);
    }
    EXPECT_EQ(static_cast<bool>(navigator.favoriteSlot), !failed);
    if (failed)
      ExpectListenOnlyWithoutFavourites(navigator);
    else
      EXPECT_FALSE(navigator.listenOnlySlot);
  }
}

// A failure with the guide on screen over the video: the guide leaves it with a fade before the failure is
// told, and the rest of the failure follows.
TEST_F(FavoritesControllerTest, FailureTakesTheGuideOffTheVideo) {
  RecordingFavoritesNavigator navigator;
  navigator.main = EMainStateStreaming;
  navigator.sub = EStreamingSubStateGuide;
  navigator.lists.error = kListFailure;
  navigator.lists.favourites = Favorites({"4"});
  navigator.guideOnScreen = true;
  navigator.favoriteSlot = PL::Make<PL::View>();
  NUIFavoritesController controller(navigator);
  controller.handleFavoriteListError();
  // The user's list goes first (the log line notes none held).
  EXPECT_FALSE(navigator.lists.favourites);
  ASSERT_EQ(navigator.calls.size(), 3u);
  const std::vector<Call> head(navigator.calls.begin(), navigator.calls.begin() + 2);
  const std::vector<Call> expected = {{"setSubState", EStreamingSubStateVideoOnly},
                                      {"removeStreamingSubView", EViewTransitionStreamingFade, &navigator.guideSlot}};
  EXPECT_EQ(head, expected);
  EXPECT_EQ(navigator.calls[2].name.rfind(kListFailureLog, 0), 0u);
  EXPECT_EQ(navigator.calls[2].data, nullptr);
  EXPECT_NE(navigator.calls[2].name.find("(TACCategory:handleFavoriteListError)"), std::string::npos);
  EXPECT_FALSE(navigator.favoriteSlot);
  ExpectListenOnlyWithoutFavourites(navigator);
}

// The selected favourite's channel record: only while favourites are available, with the user's list there
// and a position inside it.
TEST_F(FavoritesControllerTest, SelectedFavouriteByFlagListAndPosition) {
  struct Case {
    const char* name;
    bool available, withList;
    int32_t position;
    int32_t entry;  // the list entry handed out (-1: none)
  } cases[] = {
      {"first", true, true, 0, 0},
      {"last", true, true, 2, 2},
      {"past the end", true, true, 3, -1},
      {"none chosen yet", true, true, -1, -1},
      {"favourites not available", false, true, 1, -1},
      {"no list", true, false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFavoritesNavigator navigator;
    navigator.flags = c.available ? EBooleanStateFavoritesAvailable : 0;
    if (c.withList) navigator.lists.favourites = Favorites({"4", "9.1", "12"});
    navigator.selectedFavourite = c.position;
    NUIFavoritesController controller(navigator);
    const SE_Ref<ISE_SMPropSet> entry = controller.selectedFavoriteChannel();
    if (c.entry < 0) {
      EXPECT_FALSE(entry);
      continue;
    }
    ISE_SMPropSet* raw = nullptr;
    ASSERT_TRUE(SE::SE_Succeeded(navigator.lists.favourites->GetAt(static_cast<uint32_t>(c.entry), &raw)));
    const SE_Ref<ISE_SMPropSet> expected = SE_Ref<ISE_SMPropSet>::Adopt(raw);
    EXPECT_EQ(entry.Get(), expected.Get());
    EXPECT_TRUE(navigator.calls.empty());
  }
}

// The favourites strip is made anew each time, with the user's list then held and its edit button shown; the
// old strip leaves the screen.
TEST_F(FavoritesControllerTest, FavouritesStripMadeAnewWithTheUsersList) {
  RecordingFavoritesNavigator navigator;
  NUIFavoritesController controller(navigator);
  auto stage = PL::Make<PL::View>();
  for (const bool withList : {true, false, true}) {
    SCOPED_TRACE(withList);
    navigator.lists.favourites = withList ? Favorites({"4", "9.1"}) : SE_Ref<SE::ISE_TACChannelList>();
    const PL::Ref<PL::View> old = navigator.favoriteSlot;
    controller.createFavoriteView();
    auto* strip = dynamic_cast<NUIFavoriteView*>(navigator.favoriteSlot.Get());
    ASSERT_NE(strip, nullptr);
    EXPECT_NE(navigator.favoriteSlot, old);
    if (old) EXPECT_EQ(old->Superview(), nullptr);
    EXPECT_EQ(strip->mFavoriteList, navigator.lists.favourites.Get());
    EXPECT_EQ(strip->mProtocolObject, &navigator.commands);
    EXPECT_FALSE(strip->isEditButtonHidden());
    stage->AddSubview(navigator.favoriteSlot);
  }
  EXPECT_TRUE(navigator.calls.empty());
}

// The lists and the last request's result are read together under the navigator's lock while the event
// handler's thread writes the result (and here the user's list with it) under that lock: every read sees a
// pair written together. Bounded by count; the writer runs as fast as it can.
TEST_F(FavoritesControllerTest, ListsAndResultReadTogetherWhileAnotherThreadWrites) {
  RecordingFavoritesNavigator navigator;
  NUIFavoritesController controller(navigator);
  const SE_Ref<SE::ISE_TACChannelList> even = Favorites({"2"}), odd = Favorites({"3"});
  constexpr int kWrites = 4000, kReads = 4000;
  std::thread writer([&] {
    for (int i = 1; i <= kWrites; ++i) {
      PL::MonitorGuard g(navigator.monitor);
      navigator.lists.error = i;
      navigator.lists.favourites = i % 2 ? odd : even;
    }
  });
  int mismatched = 0;
  for (int i = 0; i < kReads; ++i) {
    const NUIGuideChannelLists lists = controller.channelLists();
    if (lists.error != 0 && lists.favourites.Get() != (lists.error % 2 ? odd : even).Get()) ++mismatched;
  }
  writer.join();
  EXPECT_EQ(mismatched, 0);
  EXPECT_EQ(controller.channelLists().error, kWrites);
}

// Without a device (or a current input) favourites count as offered, so the answer is looked at.
TEST_F(FavoritesControllerTest, FavouritesOfferedWithoutADevice) {
  RecordingFavoritesNavigator navigator;
  NUIFavoritesController controller(navigator);
  EXPECT_TRUE(controller.isFavoriteSupported());
}

// The guide launch that waited on the list: a guide screen with the user's list and the guide controller as
// its delegate takes the place of the one in the slot, comes in from the connect screen with a flip from the
// left, and the tip and the launch's count follow.
TEST_F(FavoritesControllerTest, GuideOpenedWithTheUsersList) {
  RecordingFavoritesNavigator navigator;
  Wire(navigator);
  navigator.lists.favourites = Favorites({"4", "9.1", "12"});
  auto old = PL::Make<NUIEPGView>(&m_guide, 0, nullptr, nullptr);
  navigator.guideSlot = old;
  navigator.connectSlot = PL::Make<PL::View>();
  NUIFavoritesController controller(navigator);
  controller.createAndLoadEPGView();

  auto* guide = dynamic_cast<NUIEPGView*>(navigator.guideSlot.Get());
  ASSERT_TRUE(guide);
  EXPECT_NE(guide, old.Get());
  EXPECT_EQ(guide->mProtocolObject, static_cast<NUIEPGViewDelegate*>(&m_guide));
  EXPECT_EQ(guide->mMode, 0);
  EXPECT_EQ(guide->mUserFavoriteList.Get(), navigator.lists.favourites.Get());
  const std::vector<Call> expected = {{"setMainState:" + std::to_string(EMainStateGuide)},
                                      {"setSubState", EStreamingSubStateNone},
                                      {"switchToView", EViewTransitionFlipFromLeft, guide},
                                      {"showFirstTimeEPGLaunchTipMessage"},
                                      {"countUsage", kCounterGuideLaunch}};
  EXPECT_EQ(navigator.calls, expected);
  EXPECT_EQ(navigator.from, std::vector<const void*>{&navigator.connectSlot});
  EXPECT_FALSE(navigator.connectSlot);
}

// The guide launch's download failed: logged under its own name, home state, and the home screen made anew
// replaces the guide with a flip from the right.
TEST_F(FavoritesControllerTest, GuideLaunchFailureGoesHome) {
  RecordingFavoritesNavigator navigator;
  navigator.guideSlot = PL::Make<PL::View>();
  NUIFavoritesController controller(navigator);
  controller.handleFavDownloadErrForEPG();
  ASSERT_EQ(navigator.calls.size(), 4u);
  EXPECT_EQ(navigator.calls[0].name.rfind(kListFailureLog, 0), 0u);
  EXPECT_NE(navigator.calls[0].name.find("(TACCategory:handleFavDownloadErrForEPG)"), std::string::npos);
  const std::vector<Call> rest(navigator.calls.begin() + 1, navigator.calls.end());
  const std::vector<Call> expected = {
      {"setMainState:" + std::to_string(EMainStateHome) + "," + std::to_string(EStreamingSubStateNone) + "," +
       std::to_string(ETransitionStateNone)},
      {"createNonStreamingView"},
      {"switchToView", EViewTransitionFlipFromRight, navigator.homeSlot.Get()}};
  EXPECT_EQ(rest, expected);
  EXPECT_EQ(navigator.from, std::vector<const void*>{&navigator.guideSlot});
  EXPECT_FALSE(navigator.guideSlot);
}

// The favourites controls: the flag set and the listen-only kind back to "favourites there"; a listen-only
// overlay already made is replaced by a new one for a device without favourites.
TEST_F(FavoritesControllerTest, ControlsEnabledAndListenOnlyMadeAnew) {
  RecordingFavoritesNavigator navigator;
  NUIFavoritesController controller(navigator);
  controller.enableFavoriteButton();
  const std::vector<Call> expected = {{Flag(true, EBooleanStateFavoritesAvailable)}};
  EXPECT_EQ(navigator.calls, expected);
  EXPECT_EQ(navigator.mSessionState.mListenOnlyViewType, 0);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    PL::Ref<PL::View> before = navigator.listenOnlySlot;
    controller.createListenView();
    EXPECT_NE(navigator.listenOnlySlot.Get(), before.Get());
    ExpectListenOnlyWithoutFavourites(navigator);
  }
  navigator.favoriteSlot = PL::Make<PL::View>();
  controller.removeFavoriteView();
  EXPECT_FALSE(navigator.favoriteSlot);
  EXPECT_EQ(navigator.calls, expected);
}

// When a stream starts: favourites count as supported without a connected device; the listen-only overlay's
// kind is 2 without the account's device list, 1 for an input without favourites, and left as it is
// otherwise, whether the user's list is there or not.
TEST_F(FavoritesControllerTest, FavouriteControlsWhenAStreamStarts) {
  {
    RecordingFavoritesNavigator navigator;
    NUIFavoritesController controller(navigator);
    controller.checkFavoriteSupportForCurrentInput();
    EXPECT_EQ(navigator.Names(), std::vector<std::string>{Flag(true, EBooleanStateFavoritesSupportedByInput)});
  }
  struct Case {
    bool listLoaded, supported, haveList;
    int32_t listenOnlyType;  // the session's listen-only kind after it (-1: left as it was)
  } cases[] = {
      {true, true, true, -1},
      {true, true, false, -1},
      {false, true, true, 2},
      {true, false, false, 1},
      {false, false, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.listLoaded << c.supported << c.haveList);
    RecordingFavoritesNavigator navigator;
    navigator.flags = (c.listLoaded ? EBooleanStateDeviceListLoaded : 0u) |
                      (c.supported ? EBooleanStateFavoritesSupportedByInput : 0u);
    if (c.haveList) navigator.lists.favourites = Favorites({"2"});
    NUIFavoritesController controller(navigator);
    controller.createListenOnlyViewAndStartDownloadingFavList();
    EXPECT_TRUE(navigator.calls.empty());
    EXPECT_EQ(navigator.mSessionState.mListenOnlyViewType, c.listenOnlyType);
  }
}

// Neither list is asked for without an account session or without archived guide data.
TEST_F(FavoritesControllerTest, ListsNotAskedForWithoutSessionOrGuideData) {
  RecordingFavoritesNavigator navigator;
  NUIFavoritesController controller(navigator);
  for (bool user : {true, false}) {
    SCOPED_TRACE(user);
    navigator.archiver = nullptr;
    EXPECT_FALSE(controller.downloadFavList(user));
    navigator.archiver = Archiver();
    ASSERT_TRUE(navigator.archiver->mEPGData);
    EXPECT_FALSE(controller.downloadFavList(user));  // no account session
  }
  EXPECT_TRUE(navigator.calls.empty());
}

// An offline refresh by list and state: the list is stored; a user list goes to the favourites strip while it
// is on show over the video, else to the guide screen (as a refresh in the guide or the guide over the video,
// as the awaited list in the favourites editing over the video); a master list goes to the guide screen in
// the guide, the guide over the video or its favourites editing. A null list does nothing.
TEST_F(FavoritesControllerTest, OfflineRefreshesByListAndState) {
  enum Given { kNothing, kStrip, kGuideRefresh, kGuideAwaited, kGuideMaster };
  struct Case {
    const char* name;
    bool user;
    int32_t main, sub;
    bool withStrip, withGuide;
    Given given;
  } cases[] = {
      {"user, strip on show", true, EMainStateStreaming, EStreamingSubStateFavorites, true, true, kStrip},
      {"user, strip's state without the strip", true, EMainStateStreaming, EStreamingSubStateFavorites, false, true,
       kNothing},
      {"user, strip made but not on show", true, EMainStateStreaming, EStreamingSubStateVideoOnly, true, true,
       kNothing},
      {"user, guide", true, EMainStateGuide, EStreamingSubStateNone, true, true, kGuideRefresh},
      {"user, guide over the video", true, EMainStateStreaming, EStreamingSubStateGuide, false, true, kGuideRefresh},
      {"user, favourites editing over the video", true, EMainStateStreaming, EStreamingSubStateGuideFavoritesEditing,
       false, true, kGuideAwaited},
      {"user, guide state without a guide screen", true, EMainStateGuide, EStreamingSubStateNone, false, false,
       kNothing},
      {"user, home", true, EMainStateHome, EStreamingSubStateNone, true, true, kNothing},
      {"master, guide", false, EMainStateGuide, EStreamingSubStateNone, true, true, kGuideMaster},
      {"master, guide over the video", false, EMainStateStreaming, EStreamingSubStateGuide, false, true, kGuideMaster},
      {"master, favourites editing over the video", false, EMainStateStreaming,
       EStreamingSubStateGuideFavoritesEditing, false, true, kGuideMaster},
      {"master, strip on show", false, EMainStateStreaming, EStreamingSubStateFavorites, true, true, kNothing},
      {"master, home", false, EMainStateHome, EStreamingSubStateNone, false, true, kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFavoritesNavigator navigator;
    navigator.main = c.main;
    navigator.sub = c.sub;
    PL::Ref<NUIFavoriteView> strip;
    if (c.withStrip) {
      strip = PL::Make<NUIFavoriteView>(&navigator.commands, nullptr, true, nullptr);
      navigator.favoriteSlot = strip;
    }
    PL::Ref<NUIEPGView> guide;
    if (c.withGuide) {
      guide = PL::Make<NUIEPGView>();
      guide->mShowWheelViewInEditFav = true;
      navigator.guideSlot = guide;
    }
    NUIFavoritesController controller(navigator);
    SE_Ref<SE::ISE_TACChannelList> list = Favorites({"4", "9.1"});
    if (c.user)
      controller.offlineModeFavListRefresh(list.Get());
    else
      controller.offlineModeMasterListRefresh(list.Get());

    // Stored in the handles, where the view manager's other features read it; nothing else asked.
    EXPECT_TRUE(navigator.calls.empty());
    EXPECT_EQ((c.user ? navigator.lists.favourites : navigator.lists.master).Get(), list.Get());
    EXPECT_EQ((c.user ? navigator.lists.master : navigator.lists.favourites).Get(), nullptr);
    if (strip) EXPECT_EQ(strip->mFavoriteList, c.given == kStrip ? list.Get() : nullptr);
    if (guide) {
      const bool userGiven = c.given == kGuideRefresh || c.given == kGuideAwaited;
      EXPECT_EQ(guide->mUserFavoriteList.Get(), userGiven ? list.Get() : nullptr);
      EXPECT_EQ(guide->mMasterFavList.Get(), c.given == kGuideMaster ? list.Get() : nullptr);
      // Handing the favourites to the editor ends its wait for them.
      EXPECT_EQ(guide->mShowWheelViewInEditFav, c.given != kGuideAwaited);
    }
  }

  RecordingFavoritesNavigator navigator;
  navigator.main = EMainStateGuide;
  navigator.guideSlot = PL::Make<NUIEPGView>();
  NUIFavoritesController controller(navigator);
  controller.offlineModeFavListRefresh(nullptr);
  controller.offlineModeMasterListRefresh(nullptr);
  EXPECT_TRUE(navigator.calls.empty());
}

}  // namespace
}  // namespace NUI_Test
