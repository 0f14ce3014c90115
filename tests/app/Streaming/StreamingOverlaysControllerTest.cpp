// The streaming-overlays controller on its own, with a navigator double in place of the view manager (real
// options-bar, bars, channel-overlays and remote controllers beside it, on a peer double of their own, a
// player double and a real favourite list): which commands its table takes (and that it leaves every other
// number alone); what each row asks of the navigator and of the streaming screen, in order; that a missing
// data object leaves a command out; the states in which a handler does nothing or stops early; the swipes'
// walk round the favourite list; the quality screen's switch on the next turn, and after the controller has
// gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Archive/NUIDataArchiver.h"
#include "Common/NUICustomAlertView.h"
#include "Guide/NUIGuideController.h"
#include "Remote/NUIRemoteController.h"
#include "Streaming/NUIChannelOverlaysController.h"
#include "Streaming/NUIGestureView.h"
#include "Streaming/NUIOptionsBarController.h"
#include "Streaming/NUIStreamingBarsController.h"
#include "Streaming/NUIStreamingOverlaysController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUITPMState.h"
#include "app/AlertsOnScreen.h"
#include "app/Common/InterfaceStateStandIn.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/Streaming/RecordingNavigator.h"
#include "app/Streaming/StreamingFixture.h"
#include "app/ViewManager/FavoriteChannels.h"
#include "app/ViewManager/PropertyPlayerDouble.h"

namespace Streaming_Test {
namespace {

// The navigator of the real controllers beside the one under test (options bar, bars, channel boxes, remote
// data): it answers from its fields and notes nothing, so that the calls of the test are the controller's.
class OverlayPeersDouble final : public NUIOptionsBarNavigator,
                                 public NUIStreamingBarsNavigator,
                                 public NUIRemoteNavigator,
                                 public NUIChannelOverlaysNavigator,
                                 public UI_Test::QuietInterfaceState,
                                 public UI_Test::SessionStateStandIn,
                                 public QuietUsageRecording,
                                 public QuietFavoritesActions {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  // Takes the addresses of members declared further down, such as remote and screenMakingDouble.
  // They are not constructed yet at this point, so the table may only store the pointers. It comes
  // before remote because that controller receives *this while the double is still being built,
  // and features() must then already have a table to return.
  NUIFeatures mFeatures{.remote = &remote,
                         .screenMaking = &screenMakingDouble,
                         .usageRecording = this,
                         .favoritesActions = this,
                         .streamingActions = &streamingActionsDouble};
  // The boxes stay up for a minute of the manual clock, so that a case sees the box its swipe showed.
  explicit OverlayPeersDouble(NUIViewSwitching& commands) : commands(commands) {
    // A reference into the session state, so the delays land where the channel boxes look them up.
    // The value is first made a fresh dictionary, which drops any earlier entries and leaves just
    // the three delays below, each 60.0.
    PL::Value& layout = mSessionState.mControllerDict;
    layout = PL::Value(PL::Value::DictType{});
    for (const char* delay : {"ChannelUpDownViewTimerDelay", "SwipeErrorViewTimerDelay", "ChannelLogoViewTimerDelay"})
      layout.Set(delay, 60.0);
  }

  // The peers' commands go to the test's own recorder. A test can therefore assert that no view
  // command was sent by any of the controllers involved, not just by the one under test.
  NUIViewSwitching& commandTarget() override { return commands; }
  void setSubState(int32_t) override {}
  bool getBoolFlagValue(uint32_t) const override { return false; }
  // Drops the change, and getBoolFlagValue answers false for every mask. The peers therefore
  // cannot alter the flags a case has set, which live in the other double.
  void setBooleanState(uint32_t, bool) override {}
  NUIStreamingView* streamingView() override { return nullptr; }
  void switchToView(PL::View*, NUIViewFieldAddress, int32_t, bool) override {}
  void switchtoStreamingSubView(PL::View*, int32_t) override {}
  void removeStreamingSubView(NUIViewFieldAddress, int32_t, bool) override {}
  void recordFirstAction(const std::string&) override {}
  void countUsage(int32_t) override {}
  // Has no override because the forwarding templates held by this class call it by name on the
  // concrete type. Renaming it or changing its parameters breaks that match. The same goes for
  // isConnectionModeRelay and isCurrentDeviceUsesIrBlast.
  bool changePlayerMode(int32_t) { return false; }
  NUIEngineHandles& handles() override { return engine; }  // none: no archive, remote control or device
  bool isConnectionModeRelay() { return false; }
  // The screen requests come here through screenMaking().
  ScreenMakingOf<OverlayPeersDouble> screenMakingDouble{*this};
  bool isCurrentDeviceUsesIrBlast() { return false; }
  // Null until the Rig's constructor fills in root, so no box may be shown before then.
  PL::View* overlaysRootView() override { return root; }
  // No streaming view here: the boxes go onto the root.
  NUIScreens& screens() override { return noScreens.screens; }
  // Holds the slots that screens() hands out. Nothing in this class fills them, and they are
  // separate from the slots of the double under test, so a peer that looks up a screen cannot
  // touch the ones a case checks.
  UI_Test::ScreenSlots noScreens;
  SE_Ref<ISE_SMPropSet> selectedFavoriteChannel() override { return SE_Ref<ISE_SMPropSet>(); }
  // With counting off and no player, the peers have nothing of their own to count, and the usage
  // notes in a case come from the controller under test.
  bool isUsageCountingAllowed() const override { return false; }
  bool hasPlayer() const override { return false; }
  void setFavoriteName(const std::string&, int32_t) override {}
  void showAcitivityIndicator(bool) override {}
  int32_t mainState() const override { return EMainStateStreaming; }

  // Not owned: the recorder belongs to the test fixture, which destroys its rig first in TearDown.
  NUIViewSwitching& commands;
  NUIEngineHandles engine;
  PL::View* root = nullptr;
  // Built from *this after mFeatures, engine and root, and destroyed before them, so those members
  // are alive for as long as this controller can ask for them.
  NUIRemoteController remote{*this};
  // The stream's control: each request goes to this double's method of the same name.
  StreamingActionsOf<OverlayPeersDouble> streamingActionsDouble{*this};
};

// Stands in for the view manager (RecordingNavigator): notes every call that changes something, in order;
// queries are answered from its fields. The overlays' slots it keeps are named in the calls.
// The analytics recorder is the recording navigator's own (this double answers and notes it).
class StreamingOverlaysNavigatorDouble final : public RecordingNavigator<NUIStreamingOverlaysNavigator>,
                                               public UI_Test::QuietInterfaceState,
                                               public QuietStreamStatusActions,
                                               public QuietGuideActions,
                                               public QuietSettingsActions,
                                               public QuietFavoritesActions {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  // The same command target goes to the recording base and to the peers. The string is the name
  // under which the options bar's field appears in the notes, as in "switch to View from the
  // options bar transition 4".
  explicit StreamingOverlaysNavigatorDouble(NUIViewSwitching& commands)
      : RecordingNavigator(commands, "the options bar"), peers(commands) {
    // Set in the body, when every member exists. The address of the field is kept and not the view
    // in it, so the bar is still recognised after options.createOptionsView() puts a new view
    // there.
    barField = &options.mOptionsView;
    // The names are keyed by the address of each slot. A note such as "remove the favourites
    // transition 12" therefore tells which slot the controller passed, whatever view it holds or
    // even if it is empty. The two fields that are not slots here get their names in the Rig.
    fieldNames = {{&gesture, "the gesture help"},   {&inputs, "what's connected"}, {&favorites, "the favourites"},
                  {&listenOnly, "listen only"},      {&guide, "the guide"},         {&help, "the help page"},
                  {&streamingSlot, "the streaming screen"}};
  }

  // ---- The interface state, the screens and the view switch
  int32_t mainState() const override { return main; }
  int32_t subState() const override { return sub; }
  int32_t transitionState() const override { return transition; }
  // Notes the three numbers in the order main, sub, transition, then stores them. "state 18 4 0"
  // leaves subState() answering 4, so later steps of the same handler see the new state.
  void setMainState(int32_t m, int32_t s, int32_t t) override {
    Note("state " + std::to_string(m) + " " + std::to_string(s) + " " + std::to_string(t));
    main = m, sub = s, transition = t;
  }
  // The base makes the "sub-state N" note, and the assignment keeps the number so that subState()
  // answers it from now on. Without it a handler that changes the sub-state and then asks for it
  // would see the old one.
  void setSubState(int32_t s) override {
    RecordingNavigator::setSubState(s);
    sub = s;
  }
  // True as soon as one bit of the mask is set. For a mask of several bits this does not mean that
  // all of them are on.
  bool getBoolFlagValue(uint32_t mask) const override { return (flags & mask) != 0; }
  // Changes just the bits of the mask and keeps the rest: with flags 5, switching mask 4 off gives
  // 1. The note is made even when the bits already had that value.
  void setBooleanState(uint32_t mask, bool value) override {
    Note("flags " + std::to_string(mask) + (value ? " on" : " off"));
    flags = value ? flags | mask : flags & ~mask;
  }
  NUIScreens& screens() override { return slots.screens; }
  void showAcitivityIndicator(bool show) override { Note(show ? "indicator on" : "indicator off"); }
  // Fills the slot with a plain view, which is why the overlay call that follows reads "overlay
  // View". Each call replaces the strip that was there.
  void createFavoriteView() override {
    Note("favourites strip");
    favorites = PL::Make<PL::View>();
  }
  // Reached by name through a forwarding template, hence no override. As with the favourites
  // strip, the plain view shows up as "View" in the switch that follows.
  void createWhatsConnectedInputArrayAndView() {
    Note("inputs screen");
    inputs = PL::Make<PL::View>();
  }
  // Every request is noted, but an existing page is kept, unlike the favourites strip and the
  // inputs screen, which are made anew each time.
  void createHelpView() override {
    Note("help page");
    if (!help) help = PL::Make<PL::View>();
  }
  void showFirstTimeEPGLaunchTipMessage() override { Note("guide tip"); }
  bool isEPGSupported() const override { return epgSupported; }

  // ---- Other features

  // ---- The stream
  // The player is playerDouble; the favourite list is the handles' own field (no remote control).
  NUIEngineHandles& handles() override {
    // The player handle is set again on every call, so a case that resets playerDouble during its
    // set-up is seen at the controller's next request. A handle stored once would keep offering
    // the old player.
    engine.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(playerDouble.Get());
    return engine;
  }
  bool hasPlayer() const override { return static_cast<bool>(playerDouble); }
  int32_t httpStreamBitrate() const override { return httpBitrate; }
  bool checkIsHQSupported() { return hqSupported; }
  // Notes the attempt together with its outcome before returning it. In the refused cases "player
  // mode 0 refused" is the only call, which shows that the handler stops on a false answer.
  bool changePlayerMode(int32_t mode) {
    Note("player mode " + std::to_string(mode) + (playerAccepts ? " accepted" : " refused"));
    return playerAccepts;
  }
  bool isCurrentDeviceUsesIrBlast() { return irBlast; }
  // Returns a reference because the controller writes the new position through it. The tests then
  // read selected directly; -1 means that no favourite is chosen.
  int32_t& selectedFavIndex() { return selected; }
  void switchInputWithIndex(int32_t index) { Note("input " + std::to_string(index)); }
  void switchToChannelNumber(const std::string& number) { Note("channel " + number); }
  void changeChannel(int32_t command) { Note("channel step " + std::to_string(command)); }
  // Notes the position as it is at the moment of the call. "favourite channel 2" after a right
  // swipe from -1 therefore proves that the controller moved the position first and asked for the
  // channel afterwards.
  void changeChannelWhileLeftRightSwipe() { Note("favourite channel " + std::to_string(selected)); }
  void sendIrCommand(uint8_t code) { Note("key " + std::to_string(code)); }
  // Adds " keep" and " exit" for the arguments that are true, so a bare "stop" in an expected list
  // means that both were false.
  void stopStreaming(bool keepDevice, bool appExit) override {
    Note(std::string("stop") + (keepDevice ? " keep" : "") + (appExit ? " exit" : ""));
  }
  // Worded differently from stopStreaming so that the lists tell the two requests apart: choosing
  // a quality just stops the stream, while opening the help page also drops the streaming screens.
  void stopStreamingAndDeleteStreamingViews(bool keepDevice, bool appExit) override {
    Note(std::string("stop and drop the screens") + (keepDevice ? " keep" : "") + (appExit ? " exit" : ""));
  }
  // The screen requests come here through screenMaking().
  ScreenMakingOf<StreamingOverlaysNavigatorDouble> screenMakingDouble{*this};
  void stopStreamingSwitchToNonStreamingView(int32_t t) { Note("home " + std::to_string(t)); }

  // ---- Analytics
  bool isUsageCountingAllowed() const override { return countingAllowed; }
  void countUsage(int32_t n) override { Note("count " + std::to_string(n)); }
  void remoteControlPressed(const std::string& key, int32_t count) override {
    Note("key pressed " + key + " " + std::to_string(count));
  }
  void setFavoriteName(const std::string& name, int32_t count) override {
    Note("favourite name " + name + " " + std::to_string(count));
  }
  void setCallSignName(const std::string& callSign, int32_t method) override {
    Note("call sign " + callSign + " " + std::to_string(method));
  }
  void setAnalyticsUserState(int32_t state) override { Note("user state " + std::to_string(state)); }
  void logWrenEventWithFIDAndMsg(const std::string& event) override { Note("event " + event); }
  void endTimedWrenEvent(const std::string& event) override { Note("timed end " + event); }
  void logDisconnectMethod(int32_t method) override { Note("disconnect " + std::to_string(method)); }

  // The state every case starts from unless its set-up changes it: streaming, video only, no
  // transition. Handlers that look at the sub-state are steered by assigning sub directly, which
  // leaves no note.
  int32_t main = EMainStateStreaming, sub = EStreamingSubStateVideoOnly, transition = ETransitionStateNone;
  uint32_t flags = 0;
  UI_Test::ScreenSlots slots;
  // The references below give short names to fields of slots, so what a test puts into favorites
  // is what the controller finds through screens(), and the other way round. They must stay
  // declared after slots, which has to exist when they are bound.
  PL::Ref<PL::View>& gesture = slots.mGestureView;
  PL::Ref<PL::View>& inputs = slots.mWhatsConnectedView;
  PL::Ref<PL::View>& favorites = slots.mFavoriteView;
  PL::Ref<PL::View>& listenOnly = slots.mListenOnlyView;
  PL::Ref<PL::View>& guide = slots.mEPGView;
  PL::Ref<PL::View>& help = slots.mHelpView;
  PL::Ref<PL::View>& streamingSlot = slots.mStreamingView;
  SE_Ref<NUI_Test::PlayerDouble> playerDouble;
  // Another name for the list inside the engine handles. The engine is inherited and so already
  // built here. Assigning a new list in a test changes what handles() offers at once.
  SE_Ref<SE::ISE_TACChannelList>& favoriteList = engine.mUserFavoriteList;
  int32_t selected = -1;
  int32_t httpBitrate = 0;
  // The yes-or-no answers a case can turn round. The defaults let every handler run through: the
  // stream can switch quality, the player accepts a mode, usage is counted, and the input is not
  // controlled by infrared.
  bool hqSupported = true, playerAccepts = true, irBlast = false, countingAllowed = true,
       epgSupported = false;

  // Declared before the three controllers because each is built with it as its navigator, and
  // destroyed after them. Since they talk to peers and not to this object, their own requests
  // never mix with the calls a case compares.
  OverlayPeersDouble peers;
  NUIOptionsBarController options{peers};
  NUIStreamingBarsController bars{peers};
  NUIChannelOverlaysController boxes{peers};
  // The real controllers are offered beside the doubles. The remote is the one owned by peers, so
  // remote bar data set there is seen both by the controller under test and by the bars
  // controller. Passing this several times gives each entry the matching base interface.
  NUIFeatures mFeatures{.optionsBar = &options,
                         .bars = &bars,
                         .channelOverlays = &boxes,
                         .remote = &peers.remote,
                         .screenMaking = &screenMakingDouble,
                         .usageRecording = this,
                         .guideActions = this,
                         .favoritesActions = this,
                         .streamingActions = &streamingActionsDouble,
                         .streamStatusActions = this,
                         .settingsActions = this};
  // The stream's control: each request goes to this double's method of the same name.
  StreamingActionsOf<StreamingOverlaysNavigatorDouble> streamingActionsDouble{*this};
};

// The flags of a streaming session with favourites: the device list loaded, favourites supported by the input
// and available.
constexpr uint32_t kFavouritesReady = EBooleanStateDeviceListLoaded | EBooleanStateFavoritesSupportedByInput |
                                      EBooleanStateFavoritesAvailable;

// Every case works on a Rig made by NewRig(), which reuses the window and the player of the
// fixture. TearDown drops the rig first, while the recorder, the root view and the player it
// refers to still exist.
class StreamingOverlaysControllerTest : public StreamingTest {
 protected:
  // The base set-up comes first because it writes the layout and the pictures. The root view and
  // the player are made here once per test, before the first rig needs them.
  void SetUp() override {
    StreamingTest::SetUp();
    Instant();
    m_root = ShowRootWindow();
    m_player = SE_Ref<NUI_Test::PlayerDouble>(new NUI_Test::PlayerDouble());
  }
  // The order matters. The rig's destructor takes its own views off the window. Whatever is still
  // on the root, such as channel boxes or alerts, is removed next, and the base dismantles the
  // rest only after that.
  void TearDown() override {
    m_rig.reset();
    const auto shown = m_root->Subviews();  // a copy: each removal changes the list
    for (const auto& v : shown) v->RemoveFromSuperview();
    m_player.Reset();
    StreamingTest::TearDown();
  }

  // A navigator double and a controller on it: a streaming screen, video only, the archive's gestures on and
  // the gesture help seen, a player, the favourites "5", "7" and "9" ready, no favourite chosen yet.
  struct Rig {
    // Builds the navigator first, because the controller keeps working with it. The player comes
    // by value and is moved on, so a case may reset the navigator's player while m_player still
    // holds it for the next rig.
    Rig(NUIViewSwitching& commands, PL::View* root, SE_Ref<NUI_Test::PlayerDouble> player)
        : navigator(commands), overlays(navigator) {
      navigator.peers.root = root;
      navigator.archive = PL::Make<NUIDataArchiver>();
      // With the help marked as seen, closing it returns to the options bar ("sub-state 3"). When
      // it is false, the first close goes to the bare video ("sub-state 1") and sets it to true; a
      // case below checks this.
      navigator.archive->mMiscData->mGestureViewShown = true;
      navigator.archive->mSettingsViewData->mIsFavGestureSupported = true;
      navigator.archive->mSettingsViewData->mEnableUpDownGesture = true;
      navigator.archive->mEPGData->mLineUpId.clear();
      // The command recorder is also the target of the streaming view. Clearing mCalls drops
      // anything noted while it was being built, so a case starts with an empty record.
      navigator.streaming = PL::Make<NUIStreamingView>(&commands, false);
      navigator.streaming->mCalls.clear();
      // The view has to be in both places: the slot is what the controller finds through
      // screens(), while streaming is the recording navigator's own reference to it.
      navigator.streamingSlot = navigator.streaming;
      navigator.playerDouble = std::move(player);
      // Positions count from 0, so position 1 is "7". That is where "channel 7" and the name "C7"
      // in the expected calls come from, and why a first right swipe lands on position 2.
      navigator.favoriteList = NUI_Test::Favorites({"5", "7", "9"});
      navigator.flags = kFavouritesReady;
      // Named here and not in the navigator's constructor, because the quality screen's field
      // belongs to the controller, which is built after the navigator.
      navigator.fieldNames[&overlays.mChangeVideoQualityView] = "the quality screen";
      navigator.fieldNames[&navigator.bars.mRemoteBarView] = "the remote bar";
    }
    // Takes off the views that a case may have put on the window, so that they do not stay there
    // for the next rig. The body runs before the members are destroyed, so all these fields are
    // still valid; empty ones are skipped.
    ~Rig() {
      for (PL::Ref<PL::View>* v : {&navigator.gesture, &navigator.inputs, &navigator.favorites,
                                   &navigator.listenOnly, &navigator.guide, &navigator.help,
                                   &navigator.options.mOptionsView, &navigator.bars.mRemoteBarView,
                                   &overlays.mChangeVideoQualityView})
        if (*v) (*v)->RemoveFromSuperview();
    }

    // The order of these two members is needed: the controller is built on the navigator and, as
    // members are destroyed in reverse, is gone before it.
    StreamingOverlaysNavigatorDouble navigator;
    NUIStreamingOverlaysController overlays;
  };
  Rig& NewRig() {
    // Ends the old rig before the new one is built. The assignment alone would build the new rig
    // first, and for a moment two would share the same root view. References returned by an
    // earlier call are dead from here on.
    m_rig.reset();
    m_rig = std::make_unique<Rig>(m_commands, m_root, m_player);
    return *m_rig;
  }

  // Puts each call on a line of its own for the failure messages; an empty list gives an empty
  // string.
  static std::string Joined(const std::vector<std::string>& calls) {
    std::string out;
    for (const std::string& c : calls) out += "\n  " + c;
    return out;
  }

  PL::View* m_root = nullptr;
  SE_Ref<NUI_Test::PlayerDouble> m_player;
  std::unique_ptr<Rig> m_rig;
};

// The commands of the controller.
const std::vector<int32_t>& OwnCommands() {
  // The one list against which both the table test and the row test check. A command added to the
  // controller needs an entry here and a row in the cases below, or those tests fail.
  static const std::vector<int32_t> own = {
      EGestureViewCloseCmd,           EWhatsConnectedViewSelectInputCmd,
      EWhatsConnectedViewBackCmd,     EWhatsConnectedViewTouchOutsideCmd,
      EStreamingBarFavoritesCmd,      EStreamingGuideCmd,
      EStreamingBarVideoQualityCmd,   EOptionsBarBitrateRefreshCmd,
      EStreamingViewSwipeRightCmd,    EStreamingViewSwipeLeftCmd,
      EStreamingViewSwipeUpCmd,       EStreamingViewSwipeDownCmd,
      EStreamingViewTapCmd,           EStreamingViewDoubleTapCmd,
      EStreamingViewNaturalSizeCmd,   EOptionsBarWhatsConnectedCmd,
      EOptionsBarHelpCmd,             EOptionsBarGestureHelpCmd,
      EOptionsBarFormatCmd,           EOptionsBarDisconnectCmd,
      EFavoriteViewBackCmd,           EFavoriteViewTouchOutsideCmd,
      EFavoriteViewSelectCmd,         EFavoriteViewEditCmd,
      EEPGViewFavoritesDoneCmd,       EListenOnlyViewBackCmd,
      EChangeVideoQualityViewSelectCmd, EChangeVideoQualityViewBackCmd,
      EChangeVideoQualityViewTouchOutsideCmd, EChangeVideoQualityViewHelpCmd,
  };
  return own;
}

// ---- The command table

TEST_F(StreamingOverlaysControllerTest, TakesItsThirtyCommandsAndLeavesEveryOtherNumberAlone) {
  const std::vector<int32_t>& own = OwnCommands();
  Rig& rig = NewRig();
  // Runs one number past each end of the command range, so the edges are checked as well.
  for (int32_t command = kUIFirstCommand - 1; command <= kUILastCommand + 1; ++command) {
    SCOPED_TRACE(command);
    const bool mine = std::find(own.begin(), own.end(), command) != own.end();
    EXPECT_EQ(NUIStreamingOverlaysController::IsStreamingOverlaysCommand(command), mine);
    // The controller's own commands are only classified here, not run. Running them would leave
    // calls and views behind and spoil the checks after the loop that nothing happened.
    if (mine) {
      EXPECT_EQ(UICommandGroupOf(command), EUICommandGroup::Streaming);
      continue;
    }
    // Real data is handed over first and none afterwards, so a false answer cannot be put down to
    // the data object being empty.
    int32_t data = 0;
    EXPECT_FALSE(rig.overlays.handleStreamingOverlaysCommand(command, &data));
    EXPECT_FALSE(rig.overlays.handleStreamingOverlaysCommand(command, nullptr));
  }
  // Lets postponed work run before the checks, since the quality screen's switch would otherwise
  // show up too late to be noticed.
  Turn();
  EXPECT_TRUE(rig.navigator.Calls().empty()) << Joined(rig.navigator.Calls());
  EXPECT_FALSE(rig.overlays.mChangeVideoQualityView);
  EXPECT_TRUE(m_commands.commands.empty());
}

// Each row from the rig's starting state (video only, no overlay up), with the data it takes: the calls it
// makes, in order, with the streaming screen's own where they fall (the quality screen's switch comes on the
// next turn), then what it leaves behind.
TEST_F(StreamingOverlaysControllerTest, EachRowAsksTheNavigatorAndTheStreamingScreenInOrder) {
  struct Case {
    int32_t command;
    // Kept apart from number because the data object is built from a pointer to the type the
    // command expects: unsigned here, signed for the favourite position and the quality.
    std::optional<uint32_t> input;  // 34's data
    std::optional<int32_t> number;  // 70's and 118's data
    std::vector<std::string> calls;
    std::function<void(Rig&)> after;  // more checks (may be empty)
  };
  const std::string touchesOff = "screen setMAllTouchDisabled:YES", touchesOn = "screen setMAllTouchDisabled:NO";
  // The input row sends 0x0102 and expects "input 2": only the low byte is the index. The swipe
  // rows start with no favourite chosen, so right gives position 2, the last of three, and left
  // gives 0. Touching outside a screen asks for "bare video next", which the back commands of the
  // inputs and the favourites do not.
  const std::vector<Case> cases = {
      {EGestureViewCloseCmd, {}, {},
       {"sub-state 3", "switch to NUIOptionsBar from the gesture help transition 4"},
       [](Rig& r) { EXPECT_TRUE(r.navigator.options.mOptionsView); }},
      {EWhatsConnectedViewSelectInputCmd, 0x0102u, {},
       {"sub-state 1", "input 2", "switch to nothing from what's connected transition 0"}, {}},
      {EWhatsConnectedViewBackCmd, {}, {},
       {"sub-state 3", "switch to NUIOptionsBar from what's connected transition 4"}, {}},
      {EWhatsConnectedViewTouchOutsideCmd, {}, {},
       {"sub-state 1", "bare video next", "switch to nothing from what's connected transition 4"}, {}},
      {EStreamingBarFavoritesCmd, {}, {},
       {"first action Favorite", "sub-state 4", touchesOff, "favourites strip", "overlay View transition 13"}, {}},
      {EStreamingGuideCmd, {}, {},
       {"count 6", "indicator off", "sub-state 8", "overlay NUIEPGView transition 14", "count 9"},
       [](Rig& r) { EXPECT_EQ(r.navigator.guide->ClassName(), "NUIEPGView"); }},
      {EStreamingBarVideoQualityCmd, {}, {},
       {"sub-state 11", "switch to NUIChangeVideoQualityView from the gesture help transition 4"},
       [](Rig& r) { EXPECT_TRUE(r.overlays.mChangeVideoQualityView); }},
      {EOptionsBarBitrateRefreshCmd, {}, {}, {}, {}},
      {EStreamingViewNaturalSizeCmd, {}, {}, {}, {}},
      {EOptionsBarWhatsConnectedCmd, {}, {},
       {"sub-state 2", "inputs screen", "switch to View from the options bar transition 4"}, {}},
      {EOptionsBarHelpCmd, {}, {},
       {"state 14 0 0", "help page", "stop and drop the screens",
        "switch to View from the streaming screen transition 0"},
       {}},
      {EOptionsBarGestureHelpCmd, {}, {},
       {"sub-state 7", "switch to NUIGestureView from the options bar transition 4"},
       [](Rig& r) {
         // Gives null when another kind of view is in the slot. The ASSERT then leaves just this
         // lambda, before help is used, and the loop goes on with the next row.
         auto* help = dynamic_cast<NUIGestureView*>(r.navigator.gesture.Get());
         ASSERT_NE(help, nullptr);
         EXPECT_EQ(help->mProtocolObject, &r.navigator.commands) << "the help's commands go to the dispatcher";
         // The flag remembers where the help was opened from. False makes its close command return
         // to the options bar, true to the quality screen.
         EXPECT_FALSE(r.overlays.m_bFromChangeQualityView);
       }},
      {EOptionsBarFormatCmd, {}, {}, {}, {}},  // no remote control: no format key
      {EOptionsBarDisconnectCmd, {}, {},
       {"disconnect 3", "timed end Streaming Session Timed Event", "home 0"}, {}},
      {EFavoriteViewBackCmd, {}, {}, {"sub-state 1", touchesOn, "remove the favourites transition 12"}, {}},
      {EFavoriteViewTouchOutsideCmd, {}, {},
       {"sub-state 1", "bare video next", "remove the favourites transition 12"}, {}},
      {EFavoriteViewSelectCmd, {}, 1, {"favourite name C7 1", "call sign C7 1", "channel 7"},
       [](Rig& r) { EXPECT_EQ(r.navigator.selected, 1); }},
      {EFavoriteViewEditCmd, {}, {},
       {"sub-state 9", "state 18 9 0", "remove the favourites transition 12"},
       [](Rig& r) { EXPECT_EQ(r.navigator.guide->ClassName(), "NUIEPGView"); }},
      {EEPGViewFavoritesDoneCmd, {}, {},
       {"sub-state 4", "state 18 4 0", "favourites strip", "remove the guide transition 12"}, {}},
      {EListenOnlyViewBackCmd, {}, {},
       {"player mode 0 accepted", "sub-state 1", touchesOn, "remove listen only transition 12", "indicator on",
        "flags 4 off"},
       [](Rig& r) { EXPECT_TRUE(r.navigator.options.mDimAVModeButtonInOptionsView); }},
      {EChangeVideoQualityViewSelectCmd, {}, 1,
       {"first action Video Quality", "switch to nothing from the quality screen transition 4",
        "event VideoQualityChange: HQ", "sub-state 10", "screen SetVideoRenderingState:0", "disconnect 3",
        "user state 4", "stop", touchesOff, "indicator on", "screen showVideoQualitySwitchingText:1"},
       [](Rig& r) { EXPECT_EQ(r.navigator.mSessionState.mVideoQualityType, 1); }},
      {EChangeVideoQualityViewBackCmd, {}, {},
       {"sub-state 1", "bare video next", "switch to nothing from the quality screen transition 4"}, {}},
      {EChangeVideoQualityViewTouchOutsideCmd, {}, {},
       {"sub-state 1", "bare video next", "switch to nothing from the quality screen transition 4"}, {}},
      {EChangeVideoQualityViewHelpCmd, {}, {},
       {"sub-state 7", "switch to NUIGestureView from the quality screen transition 4"},
       [](Rig& r) { EXPECT_TRUE(r.overlays.m_bFromChangeQualityView); }},
      {EStreamingViewSwipeRightCmd, {}, {}, {"first action Right Swipe", "favourite channel 2"}, {}},
      {EStreamingViewSwipeLeftCmd, {}, {}, {"first action Left Swipe", "favourite channel 0"}, {}},
      {EStreamingViewSwipeUpCmd, {}, {}, {"first action Channel Up", "count 0", "channel step 0"},
       [](Rig& r) { EXPECT_TRUE(r.navigator.boxes.mChannelUpDownView); }},
      {EStreamingViewSwipeDownCmd, {}, {}, {"first action Channel Down", "count 0", "channel step 1"},
       [](Rig& r) { EXPECT_TRUE(r.navigator.boxes.mChannelUpDownView); }},
      {EStreamingViewTapCmd, {}, {}, {"first action Tap On video"}, {}},
      {EStreamingViewDoubleTapCmd, {}, {}, {"first action Tap On video", "count 3"}, {}},
  };
  // A command listed without a row, or a row too many, stops the test here before any row runs.
  ASSERT_EQ(cases.size(), OwnCommands().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command);
    // A fresh rig for each row, so no sub-state, view or chosen favourite carries over from the
    // row before.
    Rig& rig = NewRig();
    // Both commands leave the options bar, so it has to exist and be on the stage for the switch
    // to name it as the view it comes from.
    if (c.command == EOptionsBarWhatsConnectedCmd || c.command == EOptionsBarGestureHelpCmd) {
      rig.navigator.options.createOptionsView();
      rig.navigator.stage->AddSubview(rig.navigator.options.mOptionsView.Get());
    }
    // Drops what the preparation has noted, so the comparison covers the command alone.
    rig.navigator.Forget();
    // These two live until the end of the pass because the data object is made from their
    // addresses. They must outlast the call and the turn after it.
    const uint32_t input = c.input.value_or(0);
    const int32_t number = c.number.value_or(0);
    NUICommandData data;
    if (c.input) data = NUICommandData(&input);
    if (c.number) data = NUICommandData(&number);

    // True means that the command belongs to this controller, not that it did something: the
    // bit-rate and format rows return true with no calls at all.
    EXPECT_TRUE(rig.overlays.handleStreamingOverlaysCommand(c.command, data));
    Turn();

    // Compares the whole list, so an extra call, a lost one or a changed order each fail the row.
    EXPECT_EQ(rig.navigator.Calls(), c.calls) << Joined(rig.navigator.Calls());
    if (c.after) c.after(rig);
    EXPECT_TRUE(m_commands.commands.empty()) << "the controller sends no view command itself";
  }
}

// A command whose data is missing does nothing at all.
TEST_F(StreamingOverlaysControllerTest, AMissingDataObjectLeavesTheCommandOut) {
  for (const int32_t command : {EWhatsConnectedViewSelectInputCmd, EFavoriteViewSelectCmd,
                                EChangeVideoQualityViewSelectCmd}) {
    SCOPED_TRACE(command);
    Rig& rig = NewRig();
    // Differs from the starting -1 and from 0, so a handler that wrote either of them in place of
    // the absent position would be noticed.
    rig.navigator.selected = 2;
    // The command is still reported as taken, although without data the handler leaves everything
    // as it was.
    EXPECT_TRUE(rig.overlays.handleStreamingOverlaysCommand(command, nullptr));
    Turn();
    EXPECT_TRUE(rig.navigator.Calls().empty()) << Joined(rig.navigator.Calls());
    EXPECT_EQ(rig.navigator.selected, 2);
    EXPECT_EQ(rig.navigator.mSessionState.mVideoQualityType, 0);
  }
}

// The states in which a row does nothing, or stops early: what it still does, and nothing more.
TEST_F(StreamingOverlaysControllerTest, StatesThatStopAHandler) {
  struct Case {
    const char* name;
    int32_t command;
    std::optional<int32_t> number;
    std::function<void(Rig&)> setUp;
    std::vector<std::string> calls;
    std::function<void(Rig&)> after;
  };
  // Makes a set-up step that puts the navigator into the given sub-state. The number is captured
  // by value, since the step runs long after this call has returned.
  const auto sub = [](int32_t s) { return [s](Rig& r) { r.navigator.sub = s; }; };
  // The calls show how far a handler got. A swipe over the guide notes nothing, so it stops before
  // the first action is recorded. Before the device list is loaded, the swipe is recorded and then
  // ends in the error box. When favourites are supported but not yet available, it is recorded and
  // ends without a box.
  const std::vector<Case> cases = {
      {"right swipe over the guide", EStreamingViewSwipeRightCmd, {}, sub(EStreamingSubStateGuide), {}, {}},
      {"left swipe over the gesture help", EStreamingViewSwipeLeftCmd, {}, sub(EStreamingSubStateGestureHelp), {},
       {}},
      {"up swipe over the guide", EStreamingViewSwipeUpCmd, {}, sub(EStreamingSubStateGuide), {}, {}},
      {"down swipe over the gesture help", EStreamingViewSwipeDownCmd, {}, sub(EStreamingSubStateGestureHelp), {},
       {}},
      {"tap while editing favourites", EStreamingViewTapCmd, {}, sub(EStreamingSubStateGuideFavoritesEditing), {},
       {}},
      {"double tap over the gesture help", EStreamingViewDoubleTapCmd, {}, sub(EStreamingSubStateGestureHelp), {},
       {}},
      {"favourite swipe switched off", EStreamingViewSwipeRightCmd, {},
       [](Rig& r) { r.navigator.archive->mSettingsViewData->mIsFavGestureSupported = false; }, {}, {}},
      {"favourite swipe before the device list", EStreamingViewSwipeRightCmd, {},
       [](Rig& r) { r.navigator.flags = 0; }, {"first action Right Swipe"},
       [](Rig& r) { EXPECT_TRUE(r.navigator.boxes.mFavoriteSwipeErrorView); }},
      {"favourite swipe on an input without favourites", EStreamingViewSwipeLeftCmd, {},
       [](Rig& r) { r.navigator.flags = EBooleanStateDeviceListLoaded; }, {"first action Left Swipe"},
       [](Rig& r) { EXPECT_TRUE(r.navigator.boxes.mFavoriteSwipeErrorView); }},
      {"favourite swipe without favourites yet", EStreamingViewSwipeLeftCmd, {},
       [](Rig& r) { r.navigator.flags = kFavouritesReady & ~EBooleanStateFavoritesAvailable; },
       {"first action Left Swipe"}, [](Rig& r) { EXPECT_FALSE(r.navigator.boxes.mFavoriteSwipeErrorView); }},
      {"favourite swipe over an empty list", EStreamingViewSwipeLeftCmd, {},
       [](Rig& r) { r.navigator.favoriteList = NUI_Test::Favorites({}); }, {"first action Left Swipe"},
       [](Rig& r) {
         EXPECT_TRUE(r.navigator.boxes.mFavoriteSwipeErrorView);
         // An empty list must leave the position at -1, as there is no first or last entry to go
         // to.
         EXPECT_EQ(r.navigator.selected, -1);
       }},
      {"up swipe on an IR input without a channel key", EStreamingViewSwipeUpCmd, {},
       [](Rig& r) { r.navigator.irBlast = true; }, {},
       [](Rig& r) { EXPECT_TRUE(r.navigator.boxes.mFavoriteSwipeErrorView); }},
      {"down swipe with the gesture switched off", EStreamingViewSwipeDownCmd, {},
       [](Rig& r) { r.navigator.archive->mSettingsViewData->mEnableUpDownGesture = false; },
       {"first action Channel Down"}, {}},
      {"a favourite position past the list", EFavoriteViewSelectCmd, 3, {}, {},
       [](Rig& r) { EXPECT_EQ(r.navigator.selected, 3); }},
      {"a negative favourite position", EFavoriteViewSelectCmd, -1, {}, {}, {}},
      {"a favourite without a player is not counted", EFavoriteViewSelectCmd, 0,
       [](Rig& r) { r.navigator.playerDouble.Reset(); }, {"channel 5"}, {}},
      {"a favourite while counting is off", EFavoriteViewSelectCmd, 2,
       [](Rig& r) { r.navigator.countingAllowed = false; }, {"channel 9"}, {}},
      {"the favourites' back in listen only, refused", EFavoriteViewBackCmd, {},
       [](Rig& r) {
         // The command is the favourites' back, but in this sub-state it acts as listen only's
         // back: it asks for player mode 0 first and does the rest only if the player accepts.
         r.navigator.sub = EStreamingSubStateListenOnly;
         r.navigator.playerAccepts = false;
       },
       {"player mode 0 refused"}, {}},
      {"the favourites' back in listen only, accepted", EFavoriteViewBackCmd, {},
       [](Rig& r) {
         // A strip is put up by hand so that the check afterwards can show that it is removed
         // together with listen only.
         r.navigator.sub = EStreamingSubStateListenOnly;
         r.navigator.favorites = PL::Make<PL::View>();
         r.navigator.stage->AddSubview(r.navigator.favorites);
       },
       {"player mode 0 accepted", "sub-state 1", "screen setMAllTouchDisabled:NO", "remove listen only transition 12",
        "indicator on", "flags 4 off"},
       [](Rig& r) {
         EXPECT_FALSE(r.navigator.favorites) << "the favourites strip goes with listen only";
         EXPECT_TRUE(r.navigator.options.mDimAVModeButtonInOptionsView);
       }},
      {"listen only's back, refused", EListenOnlyViewBackCmd, {}, [](Rig& r) { r.navigator.playerAccepts = false; },
       {"player mode 0 refused"}, [](Rig& r) { EXPECT_FALSE(r.navigator.options.mDimAVModeButtonInOptionsView); }},
      {"a quality the stream cannot switch to", EChangeVideoQualityViewSelectCmd, 0,
       [](Rig& r) { r.navigator.hqSupported = false; }, {"first action Video Quality"},
       [](Rig& r) { EXPECT_EQ(r.navigator.mSessionState.mVideoQualityType, 0); }},
      {"the bit rate without a player", EOptionsBarBitrateRefreshCmd, {},
       [](Rig& r) { r.navigator.playerDouble.Reset(); }, {}, {}},
      {"the gesture help's close back to the quality screen", EGestureViewCloseCmd, {},
       [](Rig& r) { r.overlays.m_bFromChangeQualityView = true; },
       {"sub-state 11", "switch to NUIChangeVideoQualityView from the gesture help transition 4"},
       [](Rig& r) { EXPECT_FALSE(r.overlays.m_bFromChangeQualityView); }},
      {"the gesture help's first close", EGestureViewCloseCmd, {},
       [](Rig& r) { r.navigator.archive->mMiscData->mGestureViewShown = false; },
       {"sub-state 1", "switch to nothing from the gesture help transition 4"},
       [](Rig& r) { EXPECT_TRUE(r.navigator.archive->mMiscData->mGestureViewShown); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig& rig = NewRig();
    if (c.setUp) c.setUp(rig);
    // Comes after the set-up, so anything it noted does not count as the handler's work.
    rig.navigator.Forget();
    const int32_t number = c.number.value_or(0);
    // Asks whether a number was given, not whether it is non-zero: position 0 is valid and selects
    // "5", while no number means an empty data object.
    EXPECT_TRUE(rig.overlays.handleStreamingOverlaysCommand(c.command, c.number ? NUICommandData(&number)
                                                                                 : NUICommandData()));
    Turn();
    EXPECT_EQ(rig.navigator.Calls(), c.calls) << Joined(rig.navigator.Calls());
    if (c.after) c.after(rig);
  }
}

// The favourite swipes walk round the list: right from none is the last, left from none the first, and each
// wraps at its end, through a burst of swipes in both directions.
TEST_F(StreamingOverlaysControllerTest, FavouriteSwipesWrapRoundTheList) {
  // One rig for the whole walk, because each step starts from the position the previous one left.
  Rig& rig = NewRig();
  // From -1 the right swipes give 2, 1, 0 and wrap to 2. The left swipes then wrap to 0 and go on
  // to 1, 2 and 0 again, and the last right swipe returns from 0 to 2.
  const struct {
    int32_t command;
    int32_t selected;
  } steps[] = {
      {EStreamingViewSwipeRightCmd, 2}, {EStreamingViewSwipeRightCmd, 1}, {EStreamingViewSwipeRightCmd, 0},
      {EStreamingViewSwipeRightCmd, 2}, {EStreamingViewSwipeLeftCmd, 0},  {EStreamingViewSwipeLeftCmd, 1},
      {EStreamingViewSwipeLeftCmd, 2},  {EStreamingViewSwipeLeftCmd, 0},  {EStreamingViewSwipeRightCmd, 2},
  };
  for (const auto& step : steps) {
    rig.overlays.handleStreamingOverlaysCommand(step.command, nullptr);
    // Checked without a turn of the loop in between: the position has to change during the call
    // itself, or a quick second swipe would start from the old one.
    EXPECT_EQ(rig.navigator.selected, step.selected);
  }
  // From a position the list no longer has (a shorter list came), the left swipe starts over.
  rig.navigator.selected = 7;
  rig.overlays.handleStreamingOverlaysCommand(EStreamingViewSwipeLeftCmd, nullptr);
  EXPECT_EQ(rig.navigator.selected, 0);
  // Starts again from none with a list of one entry. First and last are then the same, so the two
  // left swipes and the right one all end at 0.
  rig.navigator.selected = -1;
  rig.navigator.favoriteList = NUI_Test::Favorites({"4"});
  rig.overlays.handleStreamingOverlaysCommand(EStreamingViewSwipeLeftCmd, nullptr);
  rig.overlays.handleStreamingOverlaysCommand(EStreamingViewSwipeLeftCmd, nullptr);
  rig.overlays.handleStreamingOverlaysCommand(EStreamingViewSwipeRightCmd, nullptr);
  EXPECT_EQ(rig.navigator.selected, 0);
}

// The double tap opens the remote bar on its DVR tab when the remote offers DVR keys, else says there are
// none.
TEST_F(StreamingOverlaysControllerTest, DoubleTapOpensTheDvrTabOrSaysThereIsNone) {
  for (const bool dvr : {true, false}) {
    SCOPED_TRACE(dvr ? "DVR keys" : "no DVR keys");
    Rig& rig = NewRig();
    // Set on the peers' remote because that is the one in the navigator's feature table, so the
    // controller's question about DVR keys and the remote bar both use this data.
    rig.navigator.peers.remote.mRemoteBarData = PL::Make<NUIRemoteBarData>();
    rig.navigator.peers.remote.mRemoteBarData->mShowDvrTab = dvr;
    rig.navigator.transition = ETransitionStateInputChange;
    // The check below counts from here, so alerts that are already on the root do not matter.
    const size_t alertsBefore = NUI_Test::AlertsIn(m_root).size();

    rig.overlays.handleStreamingOverlaysCommand(EStreamingViewDoubleTapCmd, nullptr);

    // Both passes record the tap and the count; only the pass with DVR keys goes on to change the
    // state and show the remote bar.
    std::vector<std::string> expected = {"first action Tap On video", "count 3"};
    if (dvr) {
      expected.push_back("state 18 5 2");
      expected.push_back("switch to NUIRemoteBarView from no field transition 4 retain");
    }
    EXPECT_EQ(rig.navigator.Calls(), expected) << Joined(rig.navigator.Calls());
    EXPECT_EQ(static_cast<bool>(rig.navigator.bars.mRemoteBarView), dvr);
    const auto alerts = NUI_Test::AlertsIn(m_root);
    // An ASSERT, because the text of the last alert is read next and that needs an alert to be
    // there.
    ASSERT_EQ(alerts.size(), alertsBefore + (dvr ? 0 : 1));
    if (!dvr) EXPECT_EQ(NUI_Test::LastAlertIn(m_root).second, NUI_Test::Localized("NoDVRControlText"));
    // Clears the alert away before the next pass. The list is a copy made above, so removing views
    // does not disturb the loop.
    for (NUICustomAlertView* a : alerts) a->RemoveFromSuperview();
  }
}

// The quality screen's switch waits for the next turn; a controller gone by then leaves the turn with
// nothing to do, and a second press before the turn replaces the screen, the one each waiting switch shows.
TEST_F(StreamingOverlaysControllerTest, TheQualityScreenSwitchesOnTheNextTurnOnlyWhileTheControllerLives) {
  {
    Rig& rig = NewRig();
    rig.navigator.mSessionState.mMariProfileFirstMode = 1;
    rig.overlays.switchToChangeQualityView();
    // Just the sub-state changes during the call; the switch itself is still waiting.
    EXPECT_EQ(rig.navigator.Calls(), std::vector<std::string>{"sub-state 11"});
    rig.overlays.switchToChangeQualityView();
    // Holds on to the screen made by the second press, so that the comparison after the turn is
    // with a view that is certainly still alive.
    PL::Ref<PL::View> second = rig.overlays.mChangeVideoQualityView;
    Turn();
    // Neither press cancels the other: both waiting switches run on the same turn, after both
    // changes of the sub-state.
    EXPECT_EQ(rig.navigator.Calls(),
              (std::vector<std::string>{"sub-state 11", "sub-state 11",
                                        "switch to NUIChangeVideoQualityView from the gesture help transition 4",
                                        "switch to NUIChangeVideoQualityView from the gesture help transition 4"}));
    // Running the waiting switches must not put the first screen back or make a third one.
    EXPECT_EQ(rig.overlays.mChangeVideoQualityView.Get(), second.Get());
  }
  Rig& rig = NewRig();
  rig.overlays.switchToChangeQualityView();
  // Destroys the controller while its switch is still waiting in the loop. The waiting work has to
  // notice this by itself; if it used the controller regardless, it would touch freed memory
  // during the turn below.
  m_rig.reset();  // the controller goes before the turn
  EXPECT_NO_FATAL_FAILURE(Turn());
}

}  // namespace
}  // namespace Streaming_Test
