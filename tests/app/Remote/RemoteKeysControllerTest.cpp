// The remote-keys controller on its own, with a navigator double in place of the view manager (a real remote
// controller and bars controller beside it, on a peer double of their own, and remote commands of the
// test's own): which commands its table takes (and that it leaves every other number alone); what each row
// asks of the navigator and of the streaming screen, in order, and which tab of the remote bar it leaves
// shown; that a missing data object leaves a command out; and the slots, items and keys that name nothing,
// with the counts left out while counting is off or there is no player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RCIL/RemoteCommand.h"
#include "Remote/NUIRemoteBarData.h"
#include "Remote/NUIRemoteBarView.h"
#include "Remote/NUIRemoteController.h"
#include "Remote/NUIRemoteItems.h"
#include "Remote/NUIRemoteKeysController.h"
#include "Streaming/NUIStreamingBarsController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUITPMState.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/Remote/RemoteCommandDoubles.h"
#include "app/Streaming/StreamingFixture.h"

namespace RemoteKeys_Test {
namespace {

using Streaming_Test::CommandRecorder;

using RemoteTest_Doubles::KeyCommandDouble;

// A new command with one reference for the caller (the items take it over).
SE_RCIL::ISE_RemoteCommand* NewKey(const std::string& name, uint8_t code, std::vector<std::string> functions = {},
                                   const std::string& nextMenu = "") {
  return SE_InitNewObject(new KeyCommandDouble(name, code, std::move(functions), nextMenu, false));
}

// The navigator of the real remote and bars controllers beside the one under test; it notes nothing.
class KeyPeersDouble final : public NUIStreamingBarsNavigator,
                             public NUIRemoteNavigator,
                             public UI_Test::SessionStateStandIn,
                             public QuietUsageRecording {
 public:
  // The layout's "UIController" entry is an empty dictionary.
  explicit KeyPeersDouble(NUIViewSwitching& commands) : commands(commands) {
    mSessionState.mControllerDict = PL::Value(PL::Value::DictType{});
  }
  NUIViewSwitching& commandTarget() override { return commands; }
  void setSubState(int32_t) override {}
  NUIStreamingView* streamingView() override { return nullptr; }
  void switchToView(PL::View*, NUIViewFieldAddress, int32_t, bool) override {}
  void switchtoStreamingSubView(PL::View*, int32_t) override {}
  void removeStreamingSubView(NUIViewFieldAddress, int32_t, bool) override {}
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.remote = &remote,
                        .screenMaking = &quietScreens,
                        .usageRecording = this,
                        .streamingActions = &streamingActionsDouble};
  QuietScreenMaking quietScreens;
  NUIEngineHandles& handles() override { return engine; }  // none: no archive, no remote control
  bool isCurrentDeviceUsesIrBlast() { return true; }

  NUIViewSwitching& commands;
  NUIEngineHandles engine;
  NUIRemoteController remote{*this};
  // The stream's control: each request goes to this double's method of the same name.
  StreamingActionsOf<KeyPeersDouble> streamingActionsDouble{*this};
};

// Stands in for the view manager: notes every call that changes something, in order, with the streaming
// screen's own calls where they fall; queries are answered from its fields. A view switch that finds the
// session's bare-video flag set notes "bare video next" before itself and clears the flag, as the view
// manager's switch reads and clears it at its end.
class RemoteKeysNavigatorDouble final : public NUIRemoteKeysNavigator,
                                        public UI_Test::SessionStateStandIn,
                                        public QuietUsageRecording {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  explicit RemoteKeysNavigatorDouble(NUIViewSwitching& commands) : peers(commands) {}

  void setSubState(int32_t state) override { Note("sub-state " + std::to_string(state)); }
  NUIStreamingView* streamingView() override { return streaming.Get(); }
  void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) override {
    if (mSessionState.mShowFSV) {
      mSessionState.mShowFSV = false;
      Note("bare video next");
    }
    const std::string from = !fromView.IsSet()                              ? "no field"
                             : fromView.Address() == &bars.mRemoteBarView ? "the remote bar"
                                                                          : "another field";
    Note("switch to " + std::string(newView ? newView->ClassName() : "nothing") + " from " + from + " transition " +
         std::to_string(transition) + (retain ? " retain" : ""));
  }
  void sendIrCommand(uint8_t code) { Note("key " + std::to_string(code)); }
  void switchToChannelNumber(const std::string& number) { Note("channel " + number); }
  void changeChannel(int32_t command) { Note("channel step " + std::to_string(command)); }
  void handleDPadTabCmd(int32_t keyCode, int32_t count) {
    Note("D-pad " + std::to_string(keyCode) + " x" + std::to_string(count));
  }
  void handleDynamicStreamingBarButtonCmd(int32_t slot) { Note("slot " + std::to_string(slot)); }
  bool hasPlayer() const override { return player; }
  bool isUsageCountingAllowed() const override { return countingAllowed; }
  void countUsage(int32_t n) override { Note("count " + std::to_string(n)); }
  void remoteControlPressed(const std::string& key, int32_t count) override {
    Note("key pressed " + key + " " + std::to_string(count));
  }
  void setChannelNumber(const std::string& number) override { Note("channel number " + number); }
  void logWrenEventWithFIDAndMsg(const std::string& event) override { Note("event " + event); }

  // The calls noted so far, the streaming screen's last ones included.
  std::vector<std::string> Calls() {
    Drain();
    return calls;
  }

  PL::Ref<NUIStreamingView> streaming;
  bool player = true, countingAllowed = true;
  KeyPeersDouble peers;
  NUIStreamingBarsController bars{peers};
  NUIFeatures mFeatures{.bars = &bars,
                         .remote = &peers.remote,
                         .usageRecording = this,
                         .streamingActions = &streamingActionsDouble};
  // The stream's control: each request goes to this double's method of the same name.
  StreamingActionsOf<RemoteKeysNavigatorDouble> streamingActionsDouble{*this};

 private:
  void Note(const std::string& call) {
    Drain();
    calls.push_back(call);
  }
  void Drain() {
    if (!streaming) return;
    for (; m_seen < streaming->mCalls.size(); ++m_seen) calls.push_back("screen " + streaming->mCalls[m_seen]);
  }
  std::vector<std::string> calls;
  size_t m_seen = 0;
};

class RemoteKeysControllerTest : public Streaming_Test::StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    Instant();
  }
  void TearDown() override {
    m_rig.reset();
    StreamingTest::TearDown();
  }

  // A navigator double and a controller on it: a streaming screen; a remote-bar record whose DVR keys are
  // none, "Play" (33) and an item without a key; a full remote of "Guide" (7, the programme guide, opens the
  // D-pad), "Info" (9) and a tuner item; the remote bar up on its full-remote tab.
  struct Rig {
    explicit Rig(CommandRecorder& commands) : navigator(commands), keys(navigator) {
      navigator.streaming = PL::Make<NUIStreamingView>(&commands, false);
      navigator.streaming->mCalls.clear();
      NUIRemoteController& remote = navigator.peers.remote;
      remote.mRemoteBarData = PL::Make<NUIRemoteBarData>();
      auto play = PL::Make<NUIDVRBarBtnItem>();
      play->setMRemoteCmd(NewKey("Play", 33));
      remote.mRemoteBarData->mDVRTabArray = {PL::Ref<NUIDVRBarBtnItem>(), play, PL::Make<NUIDVRBarBtnItem>()};
      remote.mRemoteUIArray = {PL::Make<NUIIrRemoteItem>(NewKey("Guide", 7, {"F_GUIDE", "f_proguide"}, "D-PAD")),
                               PL::Make<NUIIrRemoteItem>(NewKey("Info", 9, {"F_INFO"})),
                               PL::Make<NUITunerRemoteItem>("Up", "up.png", 1)};
      navigator.bars.createRemoteBarViewWithTab(ERemoteBarTabAll);
    }
    ~Rig() {
      navigator.peers.remote.cleanRemoteUIArray();
      if (navigator.bars.mRemoteBarView) navigator.bars.mRemoteBarView->RemoveFromSuperview();
    }
    // The tab the remote bar was last asked to show (none without the bar).
    int32_t Tab() const {
      auto* bar = dynamic_cast<NUIRemoteBarView*>(navigator.bars.mRemoteBarView.Get());
      return bar ? bar->mTab : -1;
    }

    RemoteKeysNavigatorDouble navigator;
    NUIRemoteKeysController keys;
  };
  Rig& NewRig() {
    m_rig.reset();
    m_rig = std::make_unique<Rig>(m_commands);
    return *m_rig;
  }

  static std::string Joined(const std::vector<std::string>& calls) {
    std::string out;
    for (const std::string& c : calls) out += "\n  " + c;
    return out;
  }

  std::unique_ptr<Rig> m_rig;
};

// The data a row is given: a number, a text, or none.
struct KeyData {
  std::optional<int32_t> number;
  std::optional<std::string> text;
};

// ---- The command table

TEST_F(RemoteKeysControllerTest, TakesItsTwentyCommandsAndLeavesEveryOtherNumberAlone) {
  std::vector<int32_t> own = {EStreamingBarSlot1Cmd, EStreamingBarSlot2Cmd, EDVRBarButtonCmd, ERemoteBarIrButtonCmd,
                              ERemoteBarTunerButtonCmd};
  for (int32_t c = EOSDViewRecordCmd; c <= ERemoteBarKeypadTabEnterCmd; ++c) own.push_back(c);
  ASSERT_EQ(own.size(), 18u);
  Rig& rig = NewRig();
  for (int32_t command = kUIFirstCommand - 1; command <= kUILastCommand + 1; ++command) {
    SCOPED_TRACE(command);
    const bool mine = std::find(own.begin(), own.end(), command) != own.end();
    EXPECT_EQ(NUIRemoteKeysController::IsRemoteKeysCommand(command), mine);
    if (mine) {
      EXPECT_EQ(UICommandGroupOf(command), EUICommandGroup::Streaming);
      continue;
    }
    int32_t data = 0;
    EXPECT_FALSE(rig.keys.handleRemoteKeysCommand(command, &data));
    EXPECT_FALSE(rig.keys.handleRemoteKeysCommand(command, nullptr));
  }
  EXPECT_TRUE(rig.navigator.Calls().empty()) << Joined(rig.navigator.Calls());
  EXPECT_TRUE(m_commands.commands.empty());
}

// Each row with the data it takes: the calls it makes, in order, and the remote bar's tab after it.
TEST_F(RemoteKeysControllerTest, EachRowSendsItsKeyInOrder) {
  struct Case {
    int32_t command;
    KeyData data;
    std::vector<std::string> calls;
    int32_t tab;  // the remote bar's tab after
  };
  const std::string keypad = "event Tapped: Keypad Enter Command (ERemoteBarKeypadTabEnterCmd)";
  std::vector<Case> cases = {
      {EStreamingBarSlot1Cmd, {}, {"slot 0"}, ERemoteBarTabAll},
      {EStreamingBarSlot2Cmd, {}, {"slot 1"}, ERemoteBarTabAll},
      {EDVRBarButtonCmd, {1, {}}, {"event Tapped: DVR Button :Play", "key pressed Play 1", "key 33"}, ERemoteBarTabAll},
      {ERemoteBarKeypadTabEnterCmd, {{}, "702"},
       {keypad, "sub-state 1", "screen setMAllTouchDisabled:NO", "count 2", "channel number 702", "channel 702",
        "bare video next", "switch to nothing from the remote bar transition 4"},
       ERemoteBarTabAll},  // the switch's end takes the bar away (the double leaves it)
      {ERemoteBarIrButtonCmd, {0, {}},
       {"key pressed Guide 1", "key 7", "count 5", "screen setMAllTouchDisabled:YES"}, ERemoteBarTabDPad},
      {ERemoteBarIrButtonCmd, {1, {}}, {"key pressed Info 1", "key 9"}, ERemoteBarTabAll},
      {ERemoteBarTunerButtonCmd, {1, {}}, {"channel step 0", "key pressed Channel Up 1"}, ERemoteBarTabAll},
      {ERemoteBarTunerButtonCmd, {2, {}}, {"channel step 1", "key pressed Channel Down 1"}, ERemoteBarTabAll},
      {ERemoteBarTunerButtonCmd, {3, {}}, {"channel step 2", "key pressed Last Channel 1"}, ERemoteBarTabAll},
      {ERemoteBarTunerButtonCmd, {4, {}}, {"sub-state 5", "screen setMAllTouchDisabled:YES"}, ERemoteBarTabKeypad},
  };
  // The on-screen-display keys: once each, the cursor and page keys as many times as the data says.
  for (int32_t c = EOSDViewRecordCmd; c <= EOSDViewSelectCmd; ++c)
    cases.push_back({c, {}, {"D-pad " + std::to_string(c) + " x1"}, ERemoteBarTabAll});
  for (int32_t c = EOSDViewCursorUpCmd; c <= EOSDViewPageDownCmd; ++c)
    cases.push_back({c, {c - 90, {}}, {"D-pad " + std::to_string(c) + " x" + std::to_string(c - 90)},
                     ERemoteBarTabAll});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command);
    Rig& rig = NewRig();
    const int32_t number = c.data.number.value_or(0);
    const std::string text = c.data.text.value_or("");
    NUICommandData data;
    if (c.data.number) data = NUICommandData(&number);
    if (c.data.text) data = NUICommandData(&text);

    EXPECT_TRUE(rig.keys.handleRemoteKeysCommand(c.command, data));

    EXPECT_EQ(rig.navigator.Calls(), c.calls) << Joined(rig.navigator.Calls());
    EXPECT_EQ(rig.Tab(), c.tab);
    EXPECT_TRUE(m_commands.commands.empty()) << "the controller sends no view command itself";
  }
}

// A command whose data is missing does nothing at all.
TEST_F(RemoteKeysControllerTest, AMissingDataObjectLeavesTheCommandOut) {
  std::vector<int32_t> commands = {EDVRBarButtonCmd, ERemoteBarKeypadTabEnterCmd, ERemoteBarIrButtonCmd,
                                   ERemoteBarTunerButtonCmd};
  for (int32_t c = EOSDViewCursorUpCmd; c <= EOSDViewPageDownCmd; ++c) commands.push_back(c);
  for (const int32_t command : commands) {
    SCOPED_TRACE(command);
    Rig& rig = NewRig();
    EXPECT_TRUE(rig.keys.handleRemoteKeysCommand(command, nullptr));
    EXPECT_TRUE(rig.navigator.Calls().empty()) << Joined(rig.navigator.Calls());
    EXPECT_EQ(rig.Tab(), ERemoteBarTabAll);
  }
}

// Slots, items and keys that name nothing do nothing; without a player a key is sent but not counted, and
// while counting is off neither the keypad's number nor the guide key is counted.
TEST_F(RemoteKeysControllerTest, WhatNamesNothingOrMayNotBeCounted) {
  struct Case {
    const char* name;
    int32_t command;
    KeyData data;
    std::function<void(Rig&)> setUp;
    std::vector<std::string> calls;
  };
  const auto noPlayer = [](Rig& r) { r.navigator.player = false; };
  const auto noCounting = [](Rig& r) { r.navigator.countingAllowed = false; };
  const std::vector<Case> cases = {
      {"a negative DVR slot", EDVRBarButtonCmd, {-1, {}}, {}, {}},
      {"a DVR slot past the keys", EDVRBarButtonCmd, {3, {}}, {}, {}},
      {"an empty DVR slot", EDVRBarButtonCmd, {0, {}}, {}, {}},
      {"a DVR item without a key", EDVRBarButtonCmd, {2, {}}, {}, {}},
      {"a DVR slot without a remote-bar record", EDVRBarButtonCmd, {1, {}},
       [](Rig& r) { r.navigator.peers.remote.mRemoteBarData.Reset(); }, {}},
      {"a DVR key without a player", EDVRBarButtonCmd, {1, {}}, noPlayer,
       {"event Tapped: DVR Button :Play", "key 33"}},
      {"a negative remote item", ERemoteBarIrButtonCmd, {-1, {}}, {}, {}},
      {"a remote item past the list", ERemoteBarIrButtonCmd, {3, {}}, {}, {}},
      {"a tuner item in the list", ERemoteBarIrButtonCmd, {2, {}}, {}, {}},
      {"the guide key without a player", ERemoteBarIrButtonCmd, {0, {}}, noPlayer,
       {"key 7", "count 5", "screen setMAllTouchDisabled:YES"}},
      {"the guide key while counting is off", ERemoteBarIrButtonCmd, {0, {}}, noCounting,
       {"key pressed Guide 1", "key 7", "screen setMAllTouchDisabled:YES"}},
      {"the keypad while counting is off", ERemoteBarKeypadTabEnterCmd, {{}, "12"}, noCounting,
       {"event Tapped: Keypad Enter Command (ERemoteBarKeypadTabEnterCmd)", "sub-state 1",
        "screen setMAllTouchDisabled:NO", "channel 12", "bare video next",
        "switch to nothing from the remote bar transition 4"}},
      {"tuner key 0", ERemoteBarTunerButtonCmd, {0, {}}, {}, {}},
      {"tuner key 5", ERemoteBarTunerButtonCmd, {5, {}}, {}, {}},
      {"a tuner key without a player", ERemoteBarTunerButtonCmd, {2, {}}, noPlayer, {"channel step 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig& rig = NewRig();
    if (c.setUp) c.setUp(rig);
    const int32_t number = c.data.number.value_or(0);
    const std::string text = c.data.text.value_or("");
    NUICommandData data;
    if (c.data.number) data = NUICommandData(&number);
    if (c.data.text) data = NUICommandData(&text);

    EXPECT_TRUE(rig.keys.handleRemoteKeysCommand(c.command, data));

    EXPECT_EQ(rig.navigator.Calls(), c.calls) << Joined(rig.navigator.Calls());
  }
}

}  // namespace
}  // namespace RemoteKeys_Test
