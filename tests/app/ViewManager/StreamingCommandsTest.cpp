// The streaming commands on a real view manager in main state 18: the overlay table (sub-state, touches,
// the operation each calls), the favourites swipe wrap, the favourite choice with real channel lists (a
// position outside the list, a missing list, an empty list), the quality change the device cannot give,
// the password answers by main state, text and byte data read as their rows' types, and data objects that
// are missing.
#include "Common/UIViewHelpers.h"
#include "Directory/NUITavraBoxItem.h"
#include "Guide/NUIEPGView.h"
#include "Player/BoxList.h"
#include "Remote/NUIRemoteBarView.h"
#include "Streaming/NUIChangeVideoQualityView.h"
#include "Streaming/NUIChannelLogoView.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIFavoriteSwipeErrorView.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACPropset.h"
#include "TAC/TACResults.h"
#include "TAC/TACTestSupport.h"
#include "app/ViewManager/FavoriteChannels.h"
#include "app/ViewManager/StreamingFixture.h"

namespace NUI_Test {
namespace {

class StreamingCommandsTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    Root()->AddSubview(m_streaming);
    m_vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 0);
    m_vm->mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
  }
  // The usage-analytics events logged under name.
  static size_t Logged(const std::string& name) {
    size_t n = 0;
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls()) n += c.method == "LogEvent" && c.name == name;
    return n;
  }
  // Touches: -1 not told, 0 off, 1 on (the last call).
  int Touch() const {
    for (auto it = m_streaming->mCalls.rbegin(); it != m_streaming->mCalls.rend(); ++it) {
      if (*it == "setMAllTouchDisabled:YES") return 0;
      if (*it == "setMAllTouchDisabled:NO") return 1;
    }
    return -1;
  }
};

// The favourites button and the audio-only overlay's kind, by the account device list (bit 2), favourites
// support of the input (bit 512) and the favourite list: supported without a list yet dims the button.
TEST_F(StreamingCommandsTest, FavoritesButtonAndAudioOnlyKind) {
  const struct {
    bool listLoaded, supported, haveList;
    bool loggedIn, buttonEnabled, dimAVMode;
    int32_t kind;  // the kind starts at 3
  } rows[] = {
      {true, true, false, true, false, true, 3},
      {true, true, true, true, true, true, 3},
      {false, true, true, false, true, false, 2},
      {true, false, true, false, true, false, 1},
      {false, false, false, false, true, false, 2},
  };
  SE_Ref<SE::ISE_TACChannelList> list = Favorites({"2"});
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.listLoaded << r.supported << r.haveList);
    m_vm->setBooleanState(EBooleanStateDeviceListLoaded, r.listLoaded);
    m_vm->setBooleanState(EBooleanStateFavoritesSupportedByInput, r.supported);
    m_vm->mHandles.mUserFavoriteList = r.haveList ? list : SE_Ref<SE::ISE_TACChannelList>();
    m_vm->mSession.mListenOnlyViewType = 3;
    m_vm->mOptions->mDimAVModeButtonInOptionsView = !r.dimAVMode;
    m_streaming->setFavoriteButtonDimmed(false);
    m_vm->mFavorites->createListenOnlyViewAndStartDownloadingFavList();
    EXPECT_EQ(m_streaming->mIsTACLoggedIn, r.loggedIn);
    EXPECT_EQ(m_streaming->mBarView->mFavButton->IsEnabled(), r.buttonEnabled);
    EXPECT_EQ(m_vm->mOptions->mDimAVModeButtonInOptionsView, r.dimAVMode);
    EXPECT_EQ(m_vm->mSession.mListenOnlyViewType, r.kind);
  }
  m_vm->mHandles.mUserFavoriteList.Reset();
}

// Each overlay command from its usual sub-state: the sub-state after it, what it tells the touches, and
// the operation of another group it calls.
TEST_F(StreamingCommandsTest, OverlayCommandTable) {
  struct Row {
    int32_t command;
    int32_t fromSub;
    int32_t toSub;
    int touch;         // -1 not told, 0 off, 1 on
    const char* call;  // an operation recorded by the command ("" none)
    bool showFSV = false;
  };
  const Row rows[] = {
      {EWhatsConnectedViewBackCmd, 2, 3, -1, "createOptionsView"},
      {EWhatsConnectedViewTouchOutsideCmd, 2, 1, -1, "", true},
      {EStreamingBarFavoritesCmd, 1, 4, 0, "createFavoriteView"},
      {EStreamingBarRemoteCmd, 1, 5, 0, ""},  // the remote bar on tab 3: checked below
      // The slots press their remote item; with no remote items (no device) a press does nothing
      // (StreamingBarTest presses them against the device simulator).
      {EStreamingBarSlot1Cmd, 1, 1, -1, ""},
      {EStreamingBarSlot2Cmd, 1, 1, -1, ""},
      {EStreamingBarOptionsCmd, 1, 3, 0, "createOptionsView"},
      {EStreamingBarVideoQualityCmd, 1, 11, -1, "checkIsHQSupported"},
      {EStreamingViewNaturalSizeCmd, 1, 1, -1, ""},
      {EOptionsBarBackCmd, 3, 1, -1, ""},
      {EOptionsBarTouchOutsideCmd, 3, 1, 0, "", true},
      // Without a player the mode change is refused, and without a device there is no input list
      // (StreamingRoadTest runs both over a connected device).
      {EOptionsBarAudioVideoModeCmd, 3, 6, -1, ""},
      {EOptionsBarWhatsConnectedCmd, 3, 2, -1, ""},
      {EOptionsBarLetterboxCmd, 3, 1, -1, "changeDisplayMode:1"},
      {EOptionsBarStandardCmd, 3, 1, -1, "changeDisplayMode:0"},
      {EOptionsBarZoomCmd, 3, 1, -1, "changeDisplayMode:2"},
      {EOptionsBarAutoCmd, 3, 1, -1, "changeDisplayMode:3"},
      {EOptionsBarGestureHelpCmd, 3, 7, -1, ""},
      {EFavoriteViewBackCmd, 4, 1, 1, ""},
      {EFavoriteViewTouchOutsideCmd, 4, 1, -1, "", true},
      {EEPGViewFavoritesDoneCmd, 9, 4, -1, "createFavoriteView"},
      {ERemoteBarCloseCmd, 5, 1, 1, "", true},
      {EDVRBarTouchOutsideCmd, 5, 1, 1, "", true},
      {ERemoteBarAllTabCloseCmd, 5, 1, 0, "", true},
      {ERemoteBarTouchOutsideCmd, 5, 1, 0, "", true},
      {ERemoteBarKeypadTabCancelCmd, 5, 1, 1, ""},
      {ERemoteBarBackCmd, 5, 1, 1, ""},
      {EChangeVideoQualityViewBackCmd, 11, 1, -1, "", true},
      {EChangeVideoQualityViewTouchOutsideCmd, 11, 1, -1, "", true},
      {EChangeVideoQualityViewHelpCmd, 11, 7, -1, ""},
      {EStreamingGuideCmd, 1, 8, -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    m_vm->mStage->mSubState = row.fromSub;
    m_vm->mSession.mShowFSV = false;
    m_streaming->mCalls.clear();
    m_vm->mSession.mRecordedCalls.clear();
    // The overlays made and the display mode applied show in the view manager's state.
    m_vm->mOptions->mOptionsView.Reset();
    m_vm->mFavoriteView.Reset();
    const uint32_t booleansBefore = m_vm->mStage->mBooleanState;
    const int32_t modeBefore = m_vm->mHandles.mDataArchiver->mMiscData->mStartVideoMode;
    m_vm->handleCommand(row.command, nullptr);
    EXPECT_EQ(m_vm->mStage->mSubState, row.toSub);
    EXPECT_EQ(Touch(), row.touch);
    const std::string call = row.call;
    if (call == "createOptionsView") {
      auto* bar = dynamic_cast<NUIOptionsBar*>(m_vm->mOptions->mOptionsView.Get());
      ASSERT_TRUE(bar);
      // No device, so no remote control: no format item.
      EXPECT_FALSE(bar->mCarouselView->btnWithTag(EOptionsBarFormatCmd));
    } else if (call == "createFavoriteView") {
      EXPECT_TRUE(dynamic_cast<NUIFavoriteView*>(m_vm->mFavoriteView.Get()));
    } else if (call.rfind("changeDisplayMode:", 0) == 0) {
      const int32_t mode = std::atoi(call.c_str() + 18);
      EXPECT_EQ(m_vm->mStage->mBooleanState ^ booleansBefore, static_cast<uint32_t>(EBooleanStateZoom));
      EXPECT_EQ(m_vm->mHandles.mDataArchiver->mMiscData->mStartVideoMode, mode == 2 ? modeBefore : mode);
      if (mode != 2) {
        EXPECT_EQ(m_streaming->mOptionsDisplayMode(), mode);
      }
    } else if (*row.call) {
      EXPECT_EQ(Recorded(row.call), 1u);
    }
    if (row.command == EStreamingBarRemoteCmd) {
      auto* bar = dynamic_cast<NUIRemoteBarView*>(m_vm->mBars->mRemoteBarView.Get());
      ASSERT_TRUE(bar);
      EXPECT_EQ(bar->mTab, 3);
    }
    EXPECT_EQ(m_vm->mSession.mShowFSV, row.showFSV);
    Settle();
  }
  // The gesture help's close: the first time it is written down and leaves only the video; later it returns
  // to the options bar, or to the change-quality view when it came from there.
  struct GestureRow {
    const char* name;
    bool shownBefore, fromQuality;
    int32_t toSub;
  };
  const GestureRow gestureRows[] = {
      {"first time", false, false, 1}, {"later", true, false, 3}, {"from change quality", true, true, 11}};
  for (const GestureRow& row : gestureRows) {
    SCOPED_TRACE(row.name);
    m_vm->mHandles.mDataArchiver->mMiscData->mGestureViewShown = row.shownBefore;
    m_vm->mOverlays->m_bFromChangeQualityView = row.fromQuality;
    m_vm->mStage->mSubState = 7;
    m_vm->handleCommand(EGestureViewCloseCmd, nullptr);
    EXPECT_EQ(m_vm->mStage->mSubState, row.toSub);
    EXPECT_TRUE(m_vm->mHandles.mDataArchiver->mMiscData->mGestureViewShown);
    EXPECT_FALSE(m_vm->mOverlays->m_bFromChangeQualityView);
    Settle();
  }
  EXPECT_TRUE(NUIDataArchiver().mMiscData->mGestureViewShown);

  // Disconnect from the options bar (last: it ends the stream): the session's timed event ends, the
  // stream stops and the home screen replaces the streaming view.
  m_vm->mStage->mSubState = EStreamingSubStateOptionsBar;
  m_vm->mSession.mStopCompleted = false;
  PL::AnalyticsClient::Clear();
  m_vm->handleCommand(EOptionsBarDisconnectCmd, nullptr);
  size_t ended = 0;
  for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
    ended += c.method == "EndTimedEvent" && c.name == "Streaming Session Timed Event";
  EXPECT_EQ(ended, 1u);
  EXPECT_TRUE(m_vm->mSession.mStopCompleted.load());  // no player: the stop completes at once
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHome);
  EXPECT_FALSE(m_vm->mStreamingView);
  ASSERT_TRUE(m_vm->mNonStreamingView);
  Settle();
  EXPECT_EQ(m_vm->mNonStreamingView->Superview(), Root());
  EXPECT_EQ(m_streaming->Superview(), nullptr);
}

// Leaving listen-only (68 in sub-state 6, and 76) needs the player to accept audio and video; a refusal
// (here: no player) changes nothing. The audio/video toggle (58) moves bit 4 only when the player accepts,
// and closes the options bar in any case. StreamingRoadTest has the player accept over a running stream.
TEST_F(StreamingCommandsTest, PlayerModeChangesRefused) {
  for (int32_t command : {EFavoriteViewBackCmd, EListenOnlyViewBackCmd}) {
    SCOPED_TRACE(command);
    m_vm->mStage->mSubState = EStreamingSubStateListenOnly;
    m_vm->setBooleanState(EBooleanStateAudioOnly, true);
    m_vm->mOptions->mDimAVModeButtonInOptionsView = false;
    m_streaming->mCalls.clear();
    m_vm->handleCommand(command, nullptr);
    EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateListenOnly);
    EXPECT_TRUE(m_vm->getBoolFlagValue(EBooleanStateAudioOnly));
    EXPECT_FALSE(m_vm->mOptions->mDimAVModeButtonInOptionsView);
    EXPECT_EQ(Touch(), -1);
    Settle();
  }
  for (bool audioOnly : {false, true}) {
    SCOPED_TRACE(audioOnly ? "audio only" : "audio and video");
    m_vm->setBooleanState(EBooleanStateAudioOnly, audioOnly);
    m_vm->mStage->mSubState = EStreamingSubStateOptionsBar;
    m_vm->handleCommand(EOptionsBarAudioVideoModeCmd, nullptr);
    EXPECT_EQ(m_vm->getBoolFlagValue(EBooleanStateAudioOnly), audioOnly);
    EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateListenOnly);
    Settle();
  }
}

// Swipes over the favourites: right moves back and wraps to the last, left moves on and wraps to the first;
// with no position yet right takes the last and left the first. The preconditions report their errors.
TEST_F(StreamingCommandsTest, SwipeWrapTable) {
  const uint32_t ready = EBooleanStateDeviceListLoaded | EBooleanStateFavoritesSupportedByInput |
                         EBooleanStateFavoritesAvailable;
  struct Row {
    const char* name;
    int32_t command;
    size_t count;
    int32_t from;
    int32_t to;
  };
  const Row rows[] = {
      {"right from 0", EStreamingViewSwipeRightCmd, 3, 0, 2},
      {"right from 2", EStreamingViewSwipeRightCmd, 3, 2, 1},
      {"right with none", EStreamingViewSwipeRightCmd, 3, -1, 2},
      {"left from the last", EStreamingViewSwipeLeftCmd, 3, 2, 0},
      {"left from 0", EStreamingViewSwipeLeftCmd, 3, 0, 1},
      {"left with none", EStreamingViewSwipeLeftCmd, 3, -1, 0},
      {"left beyond a shrunk list", EStreamingViewSwipeLeftCmd, 2, 5, 0},
      {"right beyond a shrunk list", EStreamingViewSwipeRightCmd, 2, 5, 4},
      {"right, one favourite", EStreamingViewSwipeRightCmd, 1, 0, 0},
      {"left, one favourite", EStreamingViewSwipeLeftCmd, 1, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> numbers;
    for (size_t i = 0; i < row.count; ++i) numbers.push_back(std::to_string(10 + i));
    m_vm->mHandles.mUserFavoriteList = Favorites(numbers);
    m_vm->setBooleanState(ready, true);
    m_vm->mStreaming->mSelectedFavIndex = row.from;
    m_vm->mSession.mRecordedCalls.clear();
    if (m_vm->analyticsRecorder()->mReporterCount) m_vm->analyticsRecorder()->mReporterCount->resetAll();
    removeSuperViewAndRelease(m_vm->mChannelOverlays->mChannelLogoView);
    m_vm->handleCommand(row.command, nullptr);
    EXPECT_EQ(m_vm->mStreaming->mSelectedFavIndex, row.to);
    // The chosen favourite's logo shows over the video, and the channel change takes that favourite
    // (with no device, nothing is sent; its call sign is counted as chosen by a swipe). A position still
    // beyond the shrunk list names no favourite: no logo, no change.
    const std::string sign = "C" + std::to_string(10 + row.to);
    const bool inList = static_cast<size_t>(row.to) < row.count;
    auto* logo = dynamic_cast<NUIChannelLogoView*>(m_vm->mChannelOverlays->mChannelLogoView.Get());
    size_t countedBySwipe = 0;
    if (m_vm->analyticsRecorder()->mReporterCount)
      for (const auto& c : m_vm->analyticsRecorder()->mReporterCount->mCallSignsArray)
        countedBySwipe += c->mString == sign && c->mMethod == 2;
    EXPECT_EQ(countedBySwipe, inList ? 1u : 0u);
    if (!inList) {
      EXPECT_FALSE(logo);
      EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
      continue;
    }
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->Superview(), m_vm->mStreamingView.Get());  // under what is laid over the picture
    EXPECT_NE(logo->mDisplayString.find(sign), std::string::npos) << logo->mDisplayString;
  }

  struct ErrorRow {
    const char* name;
    uint32_t flags;
    int32_t sub;
    bool gestureOn;
    bool list;
    int32_t errorType;  // the swipe-error box shown; -1 nothing at all
  };
  const ErrorRow errors[] = {
      {"no device list", ready & ~EBooleanStateDeviceListLoaded, 1, true, true, 1},
      {"input without favourites", ready & ~EBooleanStateFavoritesSupportedByInput, 1, true, true, 2},
      {"favourites not available", ready & ~EBooleanStateFavoritesAvailable, 1, true, true, -1},
      {"empty list", ready, 1, true, true, 0},
      {"missing list", ready, 1, true, false, -1},
      {"under the guide", ready, 8, true, true, -1},
      {"under the gesture help", ready, 7, true, true, -1},
      {"gesture switched off", ready, 1, false, true, -1},
  };
  for (const ErrorRow& row : errors) {
    for (int32_t command : {EStreamingViewSwipeRightCmd, EStreamingViewSwipeLeftCmd}) {
      SCOPED_TRACE(std::string(row.name) + " " + std::to_string(command));
      m_vm->mHandles.mUserFavoriteList = row.list ? Favorites({}) : SE_Ref<SE::ISE_TACChannelList>();
      m_vm->mStage->mBooleanState = row.flags;
      m_vm->mStage->mSubState = row.sub;
      m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsFavGestureSupported = row.gestureOn;
      m_vm->mStreaming->mSelectedFavIndex = 1;
      m_vm->mSession.mRecordedCalls.clear();
      removeSuperViewAndRelease(m_vm->mChannelOverlays->mChannelLogoView);
      removeSuperViewAndRelease(m_vm->mChannelOverlays->mFavoriteSwipeErrorView);
      m_vm->handleCommand(command, nullptr);
      EXPECT_EQ(m_vm->mStreaming->mSelectedFavIndex, 1);
      // No channel change: no logo, nothing counted.
      EXPECT_FALSE(m_vm->mChannelOverlays->mChannelLogoView);
      EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
      auto* error = dynamic_cast<NUIFavoriteSwipeErrorView*>(m_vm->mChannelOverlays->mFavoriteSwipeErrorView.Get());
      if (row.errorType >= 0) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->mErrorType, row.errorType);
        EXPECT_EQ(error->Superview(), m_vm->mStreamingView.Get());
      } else {
        EXPECT_FALSE(m_vm->mChannelOverlays->mFavoriteSwipeErrorView);
      }
    }
  }
  m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsFavGestureSupported = true;
  m_vm->mStage->mSubState = 1;
}

// The favourite choice with bad input: positions outside the list, a missing list and a missing data
// object are ignored (no channel change, nothing counted); a good position moves the selection and counts
// its call sign.
TEST_F(StreamingCommandsTest, FavoriteChoiceOutsideTheListIsIgnored) {
  StartPlayer();
  ASSERT_FALSE(HasFatalFailure());
  struct Row {
    const char* name;
    bool list;
    int32_t position;
    bool counted;
  };
  const Row rows[] = {
      {"first", true, 0, true},          {"last", true, 2, true},
      {"one past the end", true, 3, false}, {"negative", true, -1, false},
      {"far out", true, INT32_MAX, false},  {"no list", false, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_vm->mHandles.mUserFavoriteList = row.list ? Favorites({"4", "5", "6"}) : SE_Ref<SE::ISE_TACChannelList>();
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->analyticsRecorder()->mReporterCount->mFavoriteArray.clear();
    m_vm->analyticsRecorder()->mReporterCount->mCallSignsArray.clear();
    int32_t position = row.position;
    m_vm->handleCommand(EFavoriteViewSelectCmd, &position);
    EXPECT_EQ(m_vm->mStreaming->mSelectedFavIndex, row.position);
    const std::string sign = "C" + std::to_string(4LL + row.position);
    // Counted: the favourite once under its call sign, and the call sign as chosen from the favourites (1).
    const auto& favorites = m_vm->analyticsRecorder()->mReporterCount->mFavoriteArray;
    const auto& signs = m_vm->analyticsRecorder()->mReporterCount->mCallSignsArray;
    ASSERT_EQ(favorites.size(), row.counted ? 1u : 0u);
    ASSERT_EQ(signs.size(), row.counted ? 1u : 0u);
    if (row.counted) {
      EXPECT_EQ(favorites[0]->mString, sign);
      EXPECT_EQ(favorites[0]->mCount, 1);
      EXPECT_EQ(signs[0]->mString, sign);
      EXPECT_EQ(signs[0]->mMethod, 1);
    } else {
      EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
    }
  }
  // Counting off: the call sign is not counted, the channel still changes.
  m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = false;
  m_vm->mHandles.mUserFavoriteList = Favorites({"4"});
  m_vm->mSession.mRecordedCalls.clear();
  m_vm->analyticsRecorder()->mReporterCount->mFavoriteArray.clear();
  m_vm->analyticsRecorder()->mReporterCount->mCallSignsArray.clear();
  int32_t zero = 0;
  m_vm->handleCommand(EFavoriteViewSelectCmd, &zero);
  EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
  EXPECT_TRUE(m_vm->analyticsRecorder()->mReporterCount->mFavoriteArray.empty());
  EXPECT_TRUE(m_vm->analyticsRecorder()->mReporterCount->mCallSignsArray.empty());
  // No data object: nothing at all.
  m_vm->mStreaming->mSelectedFavIndex = 7;
  for (int32_t command : {EWhatsConnectedViewSelectInputCmd, EFavoriteViewSelectCmd, EDVRBarButtonCmd,
                          EOSDViewCursorUpCmd, ERemoteBarKeypadTabEnterCmd, ERemoteBarIrButtonCmd,
                          ERemoteBarTunerButtonCmd, EKickUserViewKickWithPasswordCmd, EAskPasswordViewAdminCmd,
                          EAskPasswordViewGuestCmd, EChangeVideoQualityViewSelectCmd}) {
    SCOPED_TRACE(command);
    const int32_t sub = m_vm->mStage->mSubState;
    m_vm->handleCommand(command, nullptr);
    EXPECT_EQ(m_vm->mStage->mSubState, sub);
  }
  EXPECT_EQ(m_vm->mStreaming->mSelectedFavIndex, 7);
  EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
}

// Index commands with positions outside their lists (DVR keys, IR keys) and counts of 0 do nothing.
TEST_F(StreamingCommandsTest, IndexesOutsideTheirListsAndCountsOfZero) {
  for (int32_t command : {EDVRBarButtonCmd, ERemoteBarIrButtonCmd}) {
    for (int32_t index : {-1, 0, 1, INT32_MIN}) {
      SCOPED_TRACE(std::to_string(command) + " at " + std::to_string(index));
      m_vm->mSession.mRecordedCalls.clear();
      m_vm->handleCommand(command, &index);
      EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
    }
  }
  // The D-pad keys (with their repeat counts, 0 included) need the device's remote control, which this
  // set-up has not got: they send nothing here. StreamingBarTest.SetTopBoxKeysReachTheDevice sends them
  // to the device simulator.
  // Tuner button 4 opens the keypad tab; other values do nothing.
  m_vm->mBars->createRemoteBarViewWithTab(0);
  for (int32_t value : {0, 5, -1}) {
    m_vm->handleCommand(ERemoteBarTunerButtonCmd, &value);
    EXPECT_EQ(m_vm->mStage->mSubState, 1);
  }
  int32_t keypad = 4;
  m_vm->handleCommand(ERemoteBarTunerButtonCmd, &keypad);
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateRemoteBar);
  EXPECT_EQ(static_cast<NUIRemoteBarView*>(m_vm->mBars->mRemoteBarView.Get())->mTab, 2);
  EXPECT_EQ(Touch(), 0);
}

// A quality the device cannot give: the notice and standard quality. Otherwise the stream stops to restart
// in the chosen quality.
TEST_F(StreamingCommandsTest, QualityChange) {
  struct Row {
    const char* name;
    int32_t possibleMode;  // 1: high quality offered
    int32_t current;       // mVideoQualityType before
    int32_t choice;
    bool notice;
    int32_t after;
    const char* logged;
  };
  const Row rows[] = {
      {"high not offered", 0, 0, 1, true, 0, ""},
      {"automatic not offered", 0, 1, 0, true, 1, ""},
      {"high offered", 1, 0, 1, false, 1, "VideoQualityChange: HQ"},
      {"standard offered", 1, 1, 2, false, 2, "VideoQualityChange: SQ"},
      {"automatic offered", 1, 2, 0, false, 0, "VideoQualityChange: AUTO"},
      {"from standard, device without high", 0, 2, 1, false, 1, "VideoQualityChange: HQ"},
      {"unknown choice", 1, 1, 7, false, 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    m_vm->mSession.mPossibleStreamMode = row.possibleMode;
    m_vm->mSession.mVideoQualityType = row.current;
    m_vm->mStage->mSubState = EStreamingSubStateChangeQuality;
    m_streaming->mCalls.clear();
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->mSession.mStopCompleted = false;
    PL::AnalyticsClient::Clear();
    int32_t choice = row.choice;
    m_vm->handleCommand(EChangeVideoQualityViewSelectCmd, &choice);
    EXPECT_EQ(m_vm->mSession.mVideoQualityType, row.after);
    if (row.notice) {
      ASSERT_EQ(Alerts().size(), 1u);
      EXPECT_EQ(MessageOf(Alerts()[0]), "HQNotSupportedText");
      EXPECT_EQ(m_streaming->mBarView->mVideoQuality, 2);
      EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateChangeQuality);
      EXPECT_FALSE(m_vm->mSession.mStopCompleted.load());  // no stop
    } else {
      EXPECT_TRUE(Alerts().empty());
      EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateQualitySwitch);
      EXPECT_TRUE(m_vm->mSession.mStopCompleted.load());  // stopped (no player: at once)
      EXPECT_EQ(Calls(m_streaming.Get(), "SetVideoRenderingState:0"), 1u);
      EXPECT_EQ(Calls(m_streaming.Get(), "showVideoQualitySwitchingText:" + std::to_string(row.after)), 1u);
      EXPECT_EQ(m_vm->analyticsRecorder()->eSEAnalyticsUserState, 4);
      EXPECT_EQ(Touch(), 0);
    }
    // The usage-analytics event of the change (none without a change to a known quality).
    size_t events = 0;
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
      events += c.name.rfind("VideoQualityChange", 0) == 0;
    EXPECT_EQ(events, *row.logged ? 1u : 0u);
    if (*row.logged) {
      EXPECT_EQ(Logged(row.logged), 1u);
    }
    Settle();
  }
  // The change-quality view's flags: firmware update for the listed models when high quality is not offered.
  struct ViewRow {
    int32_t possibleMode, product, firstMode;
    bool hls, autoMode, fwUpdate;
  };
  const ViewRow viewRows[] = {{1, 7, 0, true, false, false}, {1, 3, 2, true, true, false},
                              {0, 7, 2, false, false, true}, {0, 18, 0, false, false, true},
                              {0, 3, 0, false, false, false}};
  for (const ViewRow& row : viewRows) {
    SCOPED_TRACE(row.product);
    m_vm->mSession.mPossibleStreamMode = row.possibleMode;
    m_vm->mSession.mProductID = row.product;
    m_vm->mSession.mMariProfileFirstMode = row.firstMode;
    m_vm->handleCommand(EStreamingBarVideoQualityCmd, nullptr);
    auto* v = dynamic_cast<NUIChangeVideoQualityView*>(m_vm->mOverlays->mChangeVideoQualityView.Get());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->m_bHLSSupported, row.hls);
    EXPECT_EQ(v->m_bEnalbeAutoMode, row.autoMode);
    EXPECT_EQ(v->m_bFwUpdateNeeded, row.fwUpdate);
    Settle();
  }
}

// The password answers and the cancel by main state.
TEST_F(StreamingCommandsTest, PasswordAnswersByMainState) {
  enum Prompt { kKept, kGone };
  struct Row {
    const char* name;
    int32_t command;
    int32_t main, transition;
    bool accountEntry;  // the account has an entry (address and port) for the last connected device
    int32_t mainAfter;
    const char* call;   // a record of the account flow or the stream stop ("" none)
    const char* alert;  // the message shown ("" none)
    bool home;          // the home screen is made
    Prompt prompt;      // the password prompt over a stream
    bool stops = false; // the stream is stopped (with no player it completes at once)
  };
  const Row rows[] = {
      // A refused password while the guide's configuration loads: the load is asked again (without an
      // account entry nothing starts; the entry's new credentials and the started load: GuideLoadConfigTest
      // and the password prompt tests).
      {"admin, guide-only load", EAskPasswordViewAdminCmd, 16, 3, false, 16, "", "", false, kKept},
      // Not connecting: only the prompt goes.
      {"guest, streaming", EAskPasswordViewGuestCmd, 18, 0, false, 18, "", "", false, kGone},
      // A device of the account without a stored password: the connection starts with the typed one.
      {"admin, no account password, accepted", EAskPasswordViewAdminCmd, 8, 0, true, 5, "", "", false, kKept},
      {"guest, no account password, refused", EAskPasswordViewGuestCmd, 8, 0, false, 6, "",
       "TACParsingErrorInvalidIndex", true, kKept},
      {"cancel, guide-only load", EAskPasswordViewCancelCmd, 16, 3, false, 6, "", "", true, kGone},
      {"cancel, no account password", EAskPasswordViewCancelCmd, 8, 0, false, 6, "", "", true, kKept},
      {"cancel, connecting", EAskPasswordViewCancelCmd, 5, 2, false, 6, "", "", true, kGone, true},
  };
  // The last connected device is the account's first row.
  auto item = PL::Make<NUITavraBoxItem>();
  item->mBoxId = 41;
  m_vm->mDirectory->mTACTavraBoxItemsArray.push_back(item);
  m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 41;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!m_vm->mConnectView) m_vm->mConnectView = PL::Make<NUIConnectView>("ConnectingText", m_vm.Get(), PL::Value());
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    removeSuperViewAndRelease(m_vm->mNonStreamingView);
    m_vm->mHandles.mBoxProps.Reset();
    SE_Ref<CBoxList> entries = SE_Ref<CBoxList>::Adopt(CBoxList::SE_CreateInstance());
    if (row.accountEntry) {
      SE_Ref<SE::ISE_TB_BoxProps> e = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
      e->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16("127.0.0.1")));
      e->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(static_cast<uint32_t>(5001)));
      ASSERT_EQ(entries->InsertBox(0, e.Get()), static_cast<SE::SE_Result>(0x70000));
      m_vm->mHandles.mTACDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(entries.Get());
    } else {
      m_vm->mHandles.mTACDirectoryList.Reset();
    }
    m_vm->mAskPasswordView = PL::Make<PL::View>();
    Root()->AddSubview(m_vm->mAskPasswordView);
    m_vm->setMainState(row.main, 0, row.transition);
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->mSession.mStopCompleted = false;
    std::string password = "secret";
    m_vm->handleCommand(row.command, &password);
    EXPECT_EQ(m_vm->mStage->mMainState, row.mainAfter);
    EXPECT_EQ(m_vm->mSession.mStopCompleted.load(), row.stops);
    if (*row.call) {
      EXPECT_EQ(Recorded(row.call), 1u);
    }
    const auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), *row.alert ? 1u : 0u);
    if (*row.alert) {
      EXPECT_EQ(MessageOf(alerts[0]), row.alert);
    }
    EXPECT_EQ(bool(m_vm->mNonStreamingView), row.home);
    EXPECT_EQ(bool(m_vm->mAskPasswordView), row.prompt == kKept);
    // The accepted password goes into the new device record with the user name it was typed for.
    EXPECT_EQ(bool(m_vm->mHandles.mBoxProps), row.accountEntry);
    if (m_vm->mHandles.mBoxProps) {
      CSE_SMValue user;
      ASSERT_TRUE(SE::SE_Succeeded(m_vm->mHandles.mBoxProps->SE_GetProperty(SE::SE_BoxProp::Account, user)));
      const CSE_UAL_Desc16* text = user;
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, CSE_UAL_Desc16("admin"));
    }
    // The password is never written down.
    for (const std::string& c : m_vm->mSession.mRecordedCalls) EXPECT_EQ(c.find("secret"), std::string::npos) << c;
    Settle();
    if (row.home) {
      EXPECT_EQ(m_vm->mNonStreamingView->Superview(), Root());
    }
  }
  EXPECT_EQ(m_vm->mStage->mTransitionState, 0);
  m_vm->mHandles.mTACDirectoryList.Reset();
  m_vm->mDirectory->mTACTavraBoxItemsArray.clear();
}

// Take-over answers: the kick view goes, the take-over is asked with or without a password, the cancel
// records the analytics state.
TEST_F(StreamingCommandsTest, TakeOver) {
  // The dialog goes with each answer; without a connected device the take-over itself does nothing
  // (StreamingRoadTest answers a real conflict at the device simulator).
  for (int32_t command : {EKickUserViewKickCmd, EKickUserViewKickWithPasswordCmd, EKickUserViewCancelCmd}) {
    SCOPED_TRACE(command);
    m_vm->mStreamingErrors->mKickUserView = PL::Make<PL::View>();
    Root()->AddSubview(m_vm->mStreamingErrors->mKickUserView);
    m_vm->analyticsRecorder()->mReporterCount->m_TimeWhenTheUserStartsStreaming = 0;
    m_vm->analyticsRecorder()->m_bFirstFrameRendered = false;
    std::string password = "pw";
    m_vm->handleCommand(command, &password);
    EXPECT_FALSE(m_vm->mStreamingErrors->mKickUserView);
    EXPECT_EQ(m_vm->mStage->mMainState, EMainStateStreaming);
    EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->m_TimeWhenTheUserStartsStreaming != 0,
              command == EKickUserViewKickCmd);
    // The cancel takes the time till play (with no stream start time and no player nothing is logged).
    EXPECT_EQ(m_vm->analyticsRecorder()->m_bFirstFrameRendered, command == EKickUserViewCancelCmd);
  }
  EXPECT_EQ(m_vm->analyticsRecorder()->eSEAnalyticsUserState, 2);
}

// The keypad's channel (a text) and the what's-connected choice (a byte) reach their handlers as their
// rows' types: the channel is counted and asked for, and each overlay leaves the video alone.
TEST_F(StreamingCommandsTest, TextAndByteDataReachTheirHandlers) {
  m_vm->mBars->createRemoteBarViewWithTab(2);
  m_vm->mStage->mSubState = EStreamingSubStateRemoteBar;
  m_vm->mSession.mShowFSV = false;
  m_vm->analyticsRecorder()->mReporterCount->mChannelNumberArray.clear();
  const int32_t keypadCount = m_vm->analyticsRecorder()->mReporterCount->mIntPropArray[2];
  PL::AnalyticsClient::Clear();
  std::string number = "7.1";
  m_vm->handleCommand(ERemoteBarKeypadTabEnterCmd, &number);
  EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->mChannelNumberArray, std::vector<std::string>{"7.1"});
  EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->mIntPropArray[2], keypadCount + 1);
  EXPECT_EQ(Logged("Tapped: Keypad Enter Command (ERemoteBarKeypadTabEnterCmd)"), 1u);
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  EXPECT_EQ(Touch(), 1);
  EXPECT_TRUE(m_vm->mSession.mShowFSV);
  Settle();

  // The input list sends its row as a 32-bit number and the handler takes its first byte; there is no
  // device here, so no input change follows (RemoteBarOverStreamTest checks the byte at the device).
  m_vm->mStage->mSubState = EStreamingSubStateInputs;
  uint32_t input = 1;
  m_vm->handleCommand(EWhatsConnectedViewSelectInputCmd, &input);
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  Settle();
}

// A double tap opens the DVR tab when the remote bar has one, else shows the notice; taps are ignored under
// the guide favourites and the gesture help.
TEST_F(StreamingCommandsTest, Taps) {
  m_vm->mRemote->mRemoteBarData->mShowDvrTab = false;
  m_vm->handleCommand(EStreamingViewDoubleTapCmd, nullptr);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(MessageOf(Alerts()[0]), "NoDVRControlText");
  Alerts()[0]->RemoveFromSuperview();
  m_vm->mRemote->mRemoteBarData->mShowDvrTab = true;
  m_vm->handleCommand(EStreamingViewDoubleTapCmd, nullptr);
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateRemoteBar);
  EXPECT_EQ(static_cast<NUIRemoteBarView*>(m_vm->mBars->mRemoteBarView.Get())->mTab, 0);
  Settle();
  for (int32_t sub : {EStreamingSubStateGuideFavoritesEditing, EStreamingSubStateGestureHelp}) {
    m_vm->mStage->mSubState = sub;
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->handleCommand(EStreamingViewDoubleTapCmd, nullptr);
    m_vm->handleCommand(EStreamingViewTapCmd, nullptr);
    EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
    EXPECT_TRUE(Alerts().empty());
  }
  // The first action after the stream started is recorded once.
  m_vm->mStage->mSubState = 1;
  m_vm->mSession.mFirstActionAfterStreamingOn = false;
  m_vm->handleCommand(EStreamingViewTapCmd, nullptr);
  m_vm->handleCommand(EStreamingBarOptionsCmd, nullptr);
  EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->mFirstAction, std::optional<std::string>("Tap On video"));
}

// The guide over the video: with a line-up the guide (mode 0) gets the favourites when there are some;
// without one the no-line-up guide (mode 1). Editing the favourites opens mode 2 with the list.
TEST_F(StreamingCommandsTest, GuideOverTheVideo) {
  struct Row {
    const char* name;
    std::string lineUp;
    std::vector<std::string> favorites;
    int32_t mode;
    bool withList;
  };
  const Row rows[] = {
      {"line-up and favourites", "L1", {"4", "5"}, 0, true},
      {"line-up, no favourites", "L1", {}, 0, false},
      {"no line-up", "", {"4"}, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_vm->mHandles.mDataArchiver->mEPGData->mLineUpId = row.lineUp;
    m_vm->mHandles.mUserFavoriteList = Favorites(row.favorites);
    m_vm->mStage->mSubState = EStreamingSubStateVideoOnly;
    const auto counters = m_vm->analyticsRecorder()->mReporterCount->mIntPropArray;
    m_vm->handleCommand(EStreamingGuideCmd, nullptr);
    auto* guide = dynamic_cast<NUIEPGView*>(m_vm->mEPGView.Get());
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->mMode, row.mode);
    EXPECT_EQ(guide->mUserFavoriteList.Get() != nullptr, row.withList);
    EXPECT_EQ(guide->mEPGQueryParam->mIsValid, row.withList);  // the favourites query was started
    EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateGuide);
    EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->mIntPropArray[6], counters[6] + 1);
    EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->mIntPropArray[9], counters[9] + 1);
    Settle();
  }
  m_vm->mHandles.mUserFavoriteList = Favorites({"4"});
  m_vm->mStage->mSubState = EStreamingSubStateFavorites;
  m_vm->handleCommand(EFavoriteViewEditCmd, nullptr);
  auto* editing = dynamic_cast<NUIEPGView*>(m_vm->mEPGView.Get());
  ASSERT_TRUE(editing);
  EXPECT_EQ(editing->mMode, 2);
  EXPECT_EQ(editing->mUserFavListUIArray.size(), 1u);  // the refreshed favourites reached the editor
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateGuideFavoritesEditing);
  Settle();
}

}  // namespace
}  // namespace NUI_Test
