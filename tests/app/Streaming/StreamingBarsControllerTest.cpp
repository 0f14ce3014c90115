// The bars controller on its own, with a navigator double in place of the view manager: which commands its
// table takes (and that it leaves every other number alone), what each of them asks of the navigator and of
// the streaming screen, in order, with and without a streaming screen; the remote bar's screen it makes
// (tab, record, command receiver) and lets go through its field; the guide question the streaming bar asks
// of the archive; and the streaming bar's two slots from the remote controller's key list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Archive/NUIDataArchiver.h"
#include "Archive/NUIEPGData.h"
#include "Remote/NUIRemoteBarView.h"
#include "Remote/NUIRemoteController.h"
#include "Remote/NUIRemoteItems.h"
#include "Streaming/NUIStreamingBarsController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUITPMState.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/Streaming/RecordingNavigator.h"
#include "app/Streaming/StreamingFixture.h"

namespace Streaming_Test {
namespace {

// The remote controller's navigator: no device remote, a tuner input.
class RemoteNavigatorDouble final : public NUIRemoteNavigator, public UI_Test::SessionStateStandIn {
 public:
  // The layout's "UIController" entry is an empty dictionary.
  RemoteNavigatorDouble() { mSessionState.mControllerDict = PL::Value(PL::Value::DictType{}); }
  NUIEngineHandles& handles() override { return engine; }
  bool isCurrentDeviceUsesIrBlast() { return false; }
  NUIStreamingView* streamingView() override { return nullptr; }

  NUIEngineHandles engine;
  // The stream's control: each request goes to this double's method of the same name.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.screenMaking = &quietScreens, .streamingActions = &streamingActionsDouble};
  QuietScreenMaking quietScreens;
  StreamingActionsOf<RemoteNavigatorDouble> streamingActionsDouble{*this};
};

// Stands in for the view manager (RecordingNavigator), with a remote controller of its own.
class StreamingBarsNavigatorDouble final : public RecordingNavigator<NUIStreamingBarsNavigator> {
 public:
  explicit StreamingBarsNavigatorDouble(NUIViewSwitching& commands) : RecordingNavigator(commands, "the remote bar's field") {}

  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.remote = &remote, .usageRecording = this};

  RemoteNavigatorDouble remoteNavigator;
  NUIRemoteController remote{remoteNavigator};

 protected:
  std::string Name(PL::View* view) const override {
    if (auto* bar = dynamic_cast<NUIRemoteBarView*>(view)) return "remote bar tab " + std::to_string(bar->mTab);
    return RecordingNavigator::Name(view);
  }
};

class StreamingBarsControllerTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    // The pictures of the streaming bar and the remote bar's tab row.
    for (const char* name : {"controlBarFavorites.png", "controlBarRemote.png", "controlBarOptions.png",
                             "video_quality_high_button.png", "ruvuvivizud_logo.png", "DVRBarVolumeBG.png",
                             "RMTGUIDE.png", "segmentBG.png", "blackbutton.png"})
      WritePicture(name);
    m_navigator.barField = &m_bars.mRemoteBarView;
    m_navigator.remote.mRemoteBarData = PL::Make<NUIRemoteBarData>();
  }
  void TearDown() override {
    if (m_bars.mRemoteBarView) m_bars.mRemoteBarView->RemoveFromSuperview();
    m_bars.mRemoteBarView.Reset();
    m_navigator.streaming.Reset();
    m_navigator.remote.cleanRemoteUIArray();
    m_navigator.remote.mRemoteBarData.Reset();
    StreamingTest::TearDown();
  }

  // Gives the navigator a streaming screen (or none), with its calls so far forgotten.
  void WithStreamingScreen(bool present) {
    m_navigator.streaming = present ? PL::Make<NUIStreamingView>(&m_commands, false) : PL::Ref<NUIStreamingView>();
    if (present) m_navigator.streaming->mCalls.clear();
  }

  StreamingBarsNavigatorDouble m_navigator{m_commands};
  NUIStreamingBarsController m_bars{m_navigator};
};

// ---- The command table

TEST_F(StreamingBarsControllerTest, TakesItsSevenCommandsAndLeavesEveryOtherNumberAlone) {
  const std::vector<int32_t> own = {EStreamingBarRemoteCmd,       ERemoteBarCloseCmd, ERemoteBarAllTabCloseCmd,
                                    EDVRBarTouchOutsideCmd,       ERemoteBarBackCmd,  ERemoteBarTouchOutsideCmd,
                                    ERemoteBarKeypadTabCancelCmd};
  WithStreamingScreen(true);
  for (int32_t command = -1; command <= kUILastCommand + 2; ++command) {
    SCOPED_TRACE(command);
    const bool mine = std::find(own.begin(), own.end(), command) != own.end();
    EXPECT_EQ(NUIStreamingBarsController::IsStreamingBarsCommand(command), mine);
    if (mine) {
      EXPECT_EQ(UICommandGroupOf(command), EUICommandGroup::Streaming);
      continue;
    }
    int32_t data = 0;
    EXPECT_FALSE(m_bars.handleStreamingBarsCommand(command, &data));
    EXPECT_FALSE(m_bars.handleStreamingBarsCommand(command, nullptr));
  }
  EXPECT_TRUE(m_navigator.Calls().empty());
  EXPECT_FALSE(m_bars.mRemoteBarView);
  EXPECT_TRUE(m_commands.commands.empty());
}

TEST_F(StreamingBarsControllerTest, EachCommandAsksTheNavigatorAndTheStreamingScreenInOrder) {
  // Every row starts with the remote bar up on its D-pad tab over the video (as the streaming bar's slot or
  // the start from a guide row leave it), except the remote button's, which starts without one.
  struct Case {
    int32_t command;
    std::vector<std::string> calls;  // with a streaming screen; without one the "screen" calls are missing
    bool barAfter;                    // whether a remote bar is still there
  };
  const std::string bar = "the remote bar's field";
  const std::vector<Case> cases = {
      {EStreamingBarRemoteCmd,
       {"first action Remote", "sub-state 5", "screen setMAllTouchDisabled:YES",
        "overlay remote bar tab 3 transition 13"},
       true},
      {ERemoteBarCloseCmd,
       {"sub-state 1", "screen setMAllTouchDisabled:NO", "bare video next", "remove " + bar + " transition 14"},
       false},
      {EDVRBarTouchOutsideCmd,
       {"sub-state 1", "screen setMAllTouchDisabled:NO", "bare video next", "remove " + bar + " transition 14"},
       false},
      {ERemoteBarAllTabCloseCmd,
       {"sub-state 1", "screen setMAllTouchDisabled:YES", "bare video next", "remove " + bar + " transition 12"},
       false},
      {ERemoteBarTouchOutsideCmd,
       {"sub-state 1", "screen setMAllTouchDisabled:YES", "bare video next", "remove " + bar + " transition 12"},
       false},
      {ERemoteBarKeypadTabCancelCmd,
       {"sub-state 1", "screen setMAllTouchDisabled:NO", "switch to nothing from " + bar + " transition 4"},
       false},
      {ERemoteBarBackCmd, {"sub-state 1", "screen setMAllTouchDisabled:NO", "remove " + bar + " transition 12"}, false},
  };
  for (const bool screen : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "command " << c.command << (screen ? " with" : " without")
                                      << " a streaming screen");
      StreamingBarsNavigatorDouble navigator(m_commands);
      navigator.remote.mRemoteBarData = PL::Make<NUIRemoteBarData>();
      NUIStreamingBarsController bars(navigator);
      navigator.barField = &bars.mRemoteBarView;
      navigator.streaming = screen ? PL::Make<NUIStreamingView>(&m_commands, false) : PL::Ref<NUIStreamingView>();
      PL::Ref<PL::View> before;
      if (c.command != EStreamingBarRemoteCmd) {
        bars.createRemoteBarViewWithTab(ERemoteBarTabDPad);
        navigator.stage->AddSubview(bars.mRemoteBarView.Get());
        before = bars.mRemoteBarView;
      }
      if (screen) navigator.streaming->mCalls.clear();

      EXPECT_TRUE(bars.handleStreamingBarsCommand(c.command, nullptr));

      std::vector<std::string> expected;
      for (const std::string& call : c.calls)
        if (screen || call.rfind("screen ", 0) != 0) expected.push_back(call);
      EXPECT_EQ(navigator.Calls(), expected);
      EXPECT_EQ(static_cast<bool>(bars.mRemoteBarView), c.barAfter);
      if (before) EXPECT_EQ(before->Superview(), nullptr) << "the remote bar left the video";
      if (c.barAfter) EXPECT_EQ(bars.mRemoteBarView->Superview(), navigator.stage.Get());
      EXPECT_TRUE(m_commands.commands.empty()) << "the controller sends no view command itself";
      if (bars.mRemoteBarView) bars.mRemoteBarView->RemoveFromSuperview();
    }
  }
}

TEST_F(StreamingBarsControllerTest, TheRemoteBarIsMadeAnewOnTheRecordForTheCommandReceiver) {
  WithStreamingScreen(true);
  PL::Ref<NUIRemoteBarData> record = m_navigator.remote.mRemoteBarData;
  // The remote button pressed again and again, as fast as the user can: each press makes a new bar on the
  // full-remote tab and the one before leaves the video.
  std::vector<PL::Ref<PL::View>> bars;
  for (int press = 0; press < 5; ++press) {
    SCOPED_TRACE(press);
    ASSERT_TRUE(m_bars.handleStreamingBarsCommand(EStreamingBarRemoteCmd, nullptr));
    auto* bar = dynamic_cast<NUIRemoteBarView*>(m_bars.mRemoteBarView.Get());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->mTab, 3);
    EXPECT_EQ(bar->mData.Get(), record.Get());
    EXPECT_EQ(bar->mProtocolObject(), &m_commands);
    EXPECT_EQ(bar->Superview(), m_navigator.stage.Get());
    for (const PL::Ref<PL::View>& old : bars) EXPECT_EQ(old->Superview(), nullptr);
    bars.push_back(m_bars.mRemoteBarView);
  }
  // A new record (a new device or input) reaches the next bar made, on the tab asked for.
  m_navigator.remote.mRemoteBarData = PL::Make<NUIRemoteBarData>();
  for (const int32_t tab : {ERemoteBarTabDVR, ERemoteBarTabDPad, ERemoteBarTabKeypad, ERemoteBarTabAll}) {
    SCOPED_TRACE(tab);
    m_bars.createRemoteBarViewWithTab(tab);
    auto* bar = dynamic_cast<NUIRemoteBarView*>(m_bars.mRemoteBarView.Get());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->mTab, tab);
    EXPECT_EQ(bar->mData.Get(), m_navigator.remote.mRemoteBarData.Get());
    EXPECT_EQ(bars.back()->Superview(), nullptr);
  }
  // Closing it with nothing up is harmless: the switch is asked with the field empty.
  m_bars.mRemoteBarView.Reset();
  EXPECT_TRUE(m_bars.handleStreamingBarsCommand(ERemoteBarBackCmd, nullptr));
  EXPECT_FALSE(m_bars.mRemoteBarView);
}

// ---- The streaming bar

TEST_F(StreamingBarsControllerTest, TheGuideIsOfferedOnlyWhenCountryAndInputOfferIt) {
  struct Case {
    bool archive;
    bool guideData;
    bool country;
    bool input;
    bool offered;
  };
  const Case cases[] = {
      {false, false, true, true, false}, {true, false, true, true, false},  {true, true, true, true, true},
      {true, true, false, true, false},  {true, true, true, false, false},  {true, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "archive " << c.archive << " guide data " << c.guideData << " country "
                                    << c.country << " input " << c.input);
    m_navigator.archive = c.archive ? PL::Make<NUIDataArchiver>() : PL::Ref<NUIDataArchiver>();
    if (c.archive) {
      m_navigator.archive->mEPGData = c.guideData ? PL::Make<NUIEPGData>() : PL::Ref<NUIEPGData>();
      if (c.guideData) {
        m_navigator.archive->mEPGData->mDoesBoxCountrySupportEpg = c.country;
        m_navigator.archive->mEPGData->mDoesInputSupportEPG = c.input;
      }
    }
    EXPECT_EQ(m_bars.showGuideInStreamingView(), c.offered);
  }
  EXPECT_TRUE(m_navigator.Calls().empty());
}

TEST_F(StreamingBarsControllerTest, TheSlotsComeFromTheKeyListWithTheGuideFirstWhenOffered) {
  // Keys: "ir" an IR key without a command, "tuner" a tuner key. A slot reads "guide", "key N" (the list's
  // N-th item), or "empty"; "untouched" when the slots were not set at all.
  struct Case {
    bool guide;
    bool tuner;
    size_t keys;
    uint32_t sorted;
    std::string slot1, slot2;
  };
  const Case cases[] = {
      // Without the guide: the first keys the priority order placed.
      {false, false, 0, 0, "empty", "empty"},
      {false, false, 3, 0, "empty", "empty"},
      {false, false, 3, 1, "key 0", "empty"},
      {false, false, 0, 1, "untouched", "untouched"},
      {false, false, 3, 2, "key 0", "key 1"},
      {false, false, 1, 2, "untouched", "untouched"},
      {false, true, 4, 4, "key 0", "key 1"},
      // With the guide: the guide, then the first key.
      {true, false, 0, 0, "guide", "empty"},
      {true, false, 0, 2, "untouched", "untouched"},
      {true, false, 3, 2, "guide", "key 0"},
      {true, true, 4, 4, "guide", "key 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "guide " << c.guide << " tuner " << c.tuner << " keys " << c.keys
                                    << " sorted " << c.sorted);
    m_navigator.archive = PL::Make<NUIDataArchiver>();
    m_navigator.archive->mEPGData = PL::Make<NUIEPGData>();
    m_navigator.archive->mEPGData->mDoesInputSupportEPG = c.guide;
    m_navigator.remote.cleanRemoteUIArray();
    for (size_t i = 0; i < c.keys; ++i) {
      if (c.tuner)
        m_navigator.remote.mRemoteUIArray.push_back(PL::Make<NUITunerRemoteItem>());
      else
        m_navigator.remote.mRemoteUIArray.push_back(PL::Make<NUIIrRemoteItem>());
    }
    m_navigator.remote.mRemoteTypeTuner = c.tuner;
    m_navigator.remote.mNoOfRemotesSorted = c.sorted;
    WithStreamingScreen(true);
    // A marker in both slots tells "not set" from "set to nothing".
    PL::Ref<PL::Object> marker = PL::Make<PL::Object>();
    m_navigator.streaming->setSlot1AndSlot2AndIsTuner(marker.Get(), marker.Get(), !c.tuner);

    m_bars.setStreamingBarItems();

    auto name = [&](const PL::Ref<PL::Object>& slot) -> std::string {
      if (!slot) return "empty";
      if (slot.Get() == marker.Get()) return "untouched";
      if (dynamic_cast<NUIGuideRemoteItem*>(slot.Get())) return "guide";
      for (size_t i = 0; i < m_navigator.remote.mRemoteUIArray.size(); ++i)
        if (m_navigator.remote.mRemoteUIArray[i].Get() == slot.Get()) return "key " + std::to_string(i);
      return "a stranger";
    };
    EXPECT_EQ(name(m_navigator.streaming->mSlot1), c.slot1);
    EXPECT_EQ(name(m_navigator.streaming->mSlot2), c.slot2);
    if (c.slot1 != "untouched") EXPECT_EQ(m_navigator.streaming->mSlotsAreTuner, c.tuner);
  }
  // Without a streaming screen there is nothing to fill and nothing is asked.
  WithStreamingScreen(false);
  m_bars.setStreamingBarItems();
  EXPECT_TRUE(m_navigator.Calls().empty());
}

}  // namespace
}  // namespace Streaming_Test
