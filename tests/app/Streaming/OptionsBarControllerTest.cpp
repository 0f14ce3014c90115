// The options-bar controller on its own, with a navigator double in place of the view manager: which
// commands its table takes (and that it leaves every other number alone), what each of them asks of the
// navigator and of the streaming screen, in order, with and without a streaming screen; the audio/video
// item against a player that accepts or refuses; the display modes (archive, streaming screen, zoom flag,
// the bar's items, the count); the bar it makes for the stream as it is (dots, bit-rate line, items, the
// receiver of its commands and its bit-rate timer on the manual clock); and the audio/video item's dimming.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Archive/NUIDataArchiver.h"
#include "Common/UILayout.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIOptionsBarController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUITPMState.h"
#include "app/Common/InterfaceStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/Streaming/RecordingNavigator.h"
#include "app/Streaming/StreamingFixture.h"

namespace Streaming_Test {
namespace {

// Stands in for the view manager (RecordingNavigator) and answers the options bar's questions from its
// fields.
class OptionsBarNavigatorDouble final : public RecordingNavigator<NUIOptionsBarNavigator>,
                                        public UI_Test::QuietInterfaceState {
 public:
  explicit OptionsBarNavigatorDouble(NUIViewSwitching& commands) : RecordingNavigator(commands, "the bar's field") {}

  // Noted as every streaming navigator double notes it.
  void setSubState(int32_t state) override { RecordingNavigator::setSubState(state); }
  bool getBoolFlagValue(uint32_t mask) const override { return (flags & mask) != 0; }
  void setBooleanState(uint32_t mask, bool value) override {
    Note("flags " + std::to_string(mask) + (value ? " on" : " off"));
    flags = value ? flags | mask : flags & ~mask;
  }
  void countUsage(int32_t n) override { Note("count " + std::to_string(n)); }
  bool changePlayerMode(int32_t mode) {
    Note("player mode " + std::to_string(mode) + (playerAccepts ? " accepted" : " refused"));
    return playerAccepts;
  }
  bool isConnectionModeRelay() { return relay; }
  // The screen requests come here through screenMaking().
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{
      .screenMaking = &screenMakingDouble, .usageRecording = this, .streamingActions = &streamingActionsDouble};
  ScreenMakingOf<OptionsBarNavigatorDouble> screenMakingDouble{*this};
  const PL::Value* getSizeDict(const std::string& className) const {
    return className == "NUIOptionsBar" ? &layout : nullptr;
  }

  uint32_t flags = 0;
  bool playerAccepts = false;
  bool relay = false;
  PL::Value layout;
  // The stream's control: each request goes to this double's method of the same name.
  StreamingActionsOf<OptionsBarNavigatorDouble> streamingActionsDouble{*this};
};

// The flag bits the controller reads and writes.
constexpr uint32_t kZoom = EBooleanStateZoom;
constexpr uint32_t kAudioOnly = EBooleanStateAudioOnly;

class OptionsBarControllerTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    WriteLayout({{"UIOptionsBarView",
                  {{"FrameBounds", 0, 190, 480, 130},
                   {"BackButtonBounds", 5, 5, 40, 30},
                   {"BitrateFieldBounds", 400, 192, 75, 30},
                   {"GreenLightBounds", 415, 226, 6, 6},
                   {"OptionsViewBounds", 50, 0, 345, 130}}}});
    for (const char* name : {"green_light.png", "zoom_button.png", "zoom_out_button.png", "standard_button.png",
                             "favorites_remote_bkgrnd.png", "favorites_back_button.png", "controlBarDisconnect.png",
                             "change_device_button.png", "autodetect_button.png", "gesture_button.png",
                             "letterbox_button.png", "help_button.png", "end_marker_double-line.png",
                             "blank_favorite_remote.png"})
      WritePicture(name);
  }

  // A navigator with the bar's layout and an archive, and a controller on it whose bar field it knows.
  struct Rig {
    explicit Rig(NUIViewSwitching& commands) : navigator(commands), options(navigator) {
      navigator.layout = UIGetViewDict("UIOptionsBarView");
      // The archive reads the documents folder, where an earlier case may have left a start mode.
      navigator.archive = PL::Make<NUIDataArchiver>();
      navigator.archive->mMiscData->mStartVideoMode = EVideoDisplayModeAuto;
      navigator.barField = &options.mOptionsView;
    }
    ~Rig() {
      if (options.mOptionsView) options.mOptionsView->RemoveFromSuperview();
    }
    // Gives the navigator a streaming screen (or none), with its calls so far forgotten.
    void WithStreamingScreen(bool present) {
      navigator.streaming =
          present ? PL::Make<NUIStreamingView>(&navigator.commands, false) : PL::Ref<NUIStreamingView>();
      if (present) navigator.streaming->mCalls.clear();
    }
    // The bar up over the video, as the options button leaves it; the calls that made it forgotten.
    NUIOptionsBar& BarUp() {
      options.createOptionsView();
      navigator.stage->AddSubview(options.mOptionsView.Get());
      navigator.Forget();
      return *Bar();
    }
    NUIOptionsBar* Bar() const { return dynamic_cast<NUIOptionsBar*>(options.mOptionsView.Get()); }

    OptionsBarNavigatorDouble navigator;
    NUIOptionsBarController options;
  };
};

// ---- The command table

TEST_F(OptionsBarControllerTest, TakesItsEightCommandsAndLeavesEveryOtherNumberAlone) {
  const std::vector<int32_t> own = {EStreamingBarOptionsCmd,      EOptionsBarBackCmd,      EOptionsBarTouchOutsideCmd,
                                    EOptionsBarAudioVideoModeCmd, EOptionsBarLetterboxCmd, EOptionsBarStandardCmd,
                                    EOptionsBarZoomCmd,           EOptionsBarAutoCmd};
  Rig rig(m_commands);
  rig.WithStreamingScreen(true);
  for (int32_t command = -1; command <= kUILastCommand + 2; ++command) {
    SCOPED_TRACE(command);
    const bool mine = std::find(own.begin(), own.end(), command) != own.end();
    EXPECT_EQ(NUIOptionsBarController::IsOptionsBarCommand(command), mine);
    if (mine) {
      EXPECT_EQ(UICommandGroupOf(command), EUICommandGroup::Streaming);
      continue;
    }
    int32_t data = 0;
    EXPECT_FALSE(rig.options.handleOptionsBarCommand(command, &data));
    EXPECT_FALSE(rig.options.handleOptionsBarCommand(command, nullptr));
  }
  EXPECT_TRUE(rig.navigator.Calls().empty());
  EXPECT_FALSE(rig.options.mOptionsView);
  EXPECT_TRUE(m_commands.commands.empty());
}

TEST_F(OptionsBarControllerTest, EachCommandAsksTheNavigatorAndTheStreamingScreenInOrder) {
  // Every row starts with the bar up over the video, the zoom flag off and a player that refuses, except
  // the options button's, which starts without a bar. "screen" calls are missing without a streaming screen.
  struct Case {
    int32_t command;
    std::vector<std::string> calls;
    bool barAfter;  // whether a bar is still there
  };
  const std::string bar = "the bar's field";
  const std::vector<Case> cases = {
      {EStreamingBarOptionsCmd,
       {"first action Options", "sub-state 3", "screen setMAllTouchDisabled:YES", "flags 256 off",
        "overlay NUIOptionsBar transition 13"},
       true},
      {EOptionsBarBackCmd, {"sub-state 1", "remove " + bar + " transition 12"}, false},
      {EOptionsBarTouchOutsideCmd,
       {"sub-state 1", "screen setMAllTouchDisabled:YES", "bare video next", "remove " + bar + " transition 12"},
       false},
      {EOptionsBarAudioVideoModeCmd,
       {"player mode 1 refused", "sub-state 6", "switch to nothing from " + bar + " transition 4"},
       false},
      {EOptionsBarLetterboxCmd, {"sub-state 1", "flags 256 on", "count 14"}, true},
      {EOptionsBarStandardCmd, {"sub-state 1", "flags 256 on", "count 14"}, true},
      {EOptionsBarZoomCmd, {"sub-state 1", "flags 256 on", "count 14"}, true},
      {EOptionsBarAutoCmd, {"sub-state 1", "flags 256 on", "count 14"}, true},
  };
  for (const bool screen : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "command " << c.command << (screen ? " with" : " without")
                                      << " a streaming screen");
      Rig rig(m_commands);
      rig.WithStreamingScreen(screen);
      PL::Ref<PL::View> before;
      if (c.command != EStreamingBarOptionsCmd) {
        rig.BarUp();
        before = rig.options.mOptionsView;
        rig.navigator.flags = 0;
      }

      EXPECT_TRUE(rig.options.handleOptionsBarCommand(c.command, nullptr));

      std::vector<std::string> expected;
      for (const std::string& call : c.calls)
        if (screen || call.rfind("screen ", 0) != 0) expected.push_back(call);
      EXPECT_EQ(rig.navigator.Calls(), expected);
      EXPECT_EQ(static_cast<bool>(rig.options.mOptionsView), c.barAfter);
      if (before && !c.barAfter) EXPECT_EQ(before->Superview(), nullptr) << "the bar left the video";
      if (c.barAfter) {
        EXPECT_EQ(rig.options.mOptionsView->Superview(), rig.navigator.stage.Get());
        if (before) EXPECT_EQ(rig.options.mOptionsView.Get(), before.Get()) << "a mode keeps the bar it changes";
      }
      EXPECT_TRUE(m_commands.commands.empty()) << "the controller sends no view command itself";
    }
  }
}

// ---- The audio/video item

TEST_F(OptionsBarControllerTest, TheAudioVideoItemMovesTheFlagOnlyWhenThePlayerAccepts) {
  struct Case {
    bool audioOnly;  // before
    bool accepts;
    int32_t modeAsked;
    bool audioOnlyAfter;
  };
  const Case cases[] = {
      {false, true, 1, true},
      {false, false, 1, false},
      {true, true, 0, false},
      {true, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "audio only " << c.audioOnly << " player accepts " << c.accepts);
    Rig rig(m_commands);
    rig.WithStreamingScreen(true);
    rig.BarUp();
    PL::Ref<PL::View> before = rig.options.mOptionsView;
    rig.navigator.flags = (c.audioOnly ? kAudioOnly : 0) | kZoom;
    rig.navigator.playerAccepts = c.accepts;

    rig.options.handleOptionsBarCommand(EOptionsBarAudioVideoModeCmd, nullptr);

    std::vector<std::string> expected = {"player mode " + std::to_string(c.modeAsked) +
                                         (c.accepts ? " accepted" : " refused")};
    if (c.accepts) expected.push_back(std::string("flags 4 ") + (c.audioOnlyAfter ? "on" : "off"));
    expected.insert(expected.end(), {"sub-state 6", "switch to nothing from the bar's field transition 4"});
    EXPECT_EQ(rig.navigator.Calls(), expected);
    EXPECT_EQ(rig.navigator.getBoolFlagValue(kAudioOnly), c.audioOnlyAfter);
    EXPECT_TRUE(rig.navigator.getBoolFlagValue(kZoom)) << "no other flag moves";
    EXPECT_FALSE(rig.options.mOptionsView);
    EXPECT_EQ(before->Superview(), nullptr);
  }
}

TEST_F(OptionsBarControllerTest, TheAudioVideoItemIsDimmedUntilSomethingEnablesItAgain) {
  Rig rig(m_commands);
  // Without a bar only the flag moves.
  rig.options.mDimAVModeButtonInOptionsView = true;
  rig.options.enableAVModeButton();
  EXPECT_FALSE(rig.options.mDimAVModeButtonInOptionsView);
  // The flag outlives the bars: each bar made while it is set is made dimmed, and enabling it again reaches
  // the bar that is up.
  rig.options.mDimAVModeButtonInOptionsView = true;
  for (int made = 0; made < 3; ++made) {
    rig.BarUp();
    EXPECT_TRUE(rig.options.mDimAVModeButtonInOptionsView);
  }
  rig.options.enableAVModeButton();
  EXPECT_FALSE(rig.options.mDimAVModeButtonInOptionsView);
  EXPECT_TRUE(rig.options.mOptionsView);
  EXPECT_TRUE(rig.navigator.Calls().empty()) << "dimming asks nothing of the navigator";
}

// ---- The display modes

TEST_F(OptionsBarControllerTest, EachDisplayModeReachesTheArchiveTheScreenTheFlagAndTheBar) {
  struct Case {
    int32_t command;
    int32_t mode;
    bool archived;        // the archive's start mode becomes the mode (zoom is never archived)
    int32_t disabledItem; // the bar's item the mode disables (0: zoom changes the zoom item's picture only)
  };
  const Case cases[] = {
      {EOptionsBarLetterboxCmd, EVideoDisplayModeLetterbox, true, EOptionsBarLetterboxCmd},
      {EOptionsBarStandardCmd, 0, true, EOptionsBarStandardCmd},
      {EOptionsBarZoomCmd, EVideoDisplayModeZoom, false, 0},
      {EOptionsBarAutoCmd, EVideoDisplayModeAuto, true, EOptionsBarAutoCmd},
  };
  for (const bool archive : {true, false}) {
    for (const bool zoomBefore : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command << (archive ? " with" : " without")
                                        << " an archive, zoom " << zoomBefore);
        Rig rig(m_commands);
        rig.WithStreamingScreen(true);
        // The bar starts in standard mode unless the mode is standard (then letterbox), so the mode's item
        // starts enabled.
        rig.navigator.archive->mMiscData->mStartVideoMode = c.mode == 0 ? EVideoDisplayModeLetterbox : 0;
        const int32_t startMode = rig.navigator.archive->mMiscData->mStartVideoMode;
        NUIOptionsBar& bar = rig.BarUp();
        const bool zoomOnBar = bar.mZoomOn;
        if (!archive) rig.navigator.archive.Reset();
        rig.navigator.flags = zoomBefore ? kZoom : 0;
        const int32_t screenModeBefore = rig.navigator.streaming->mOptionsDisplayMode();
        const bool screenZoomBefore = rig.navigator.streaming->mZoomDisplay;

        rig.options.handleOptionsBarCommand(c.command, nullptr);

        EXPECT_EQ(rig.navigator.Calls(), (std::vector<std::string>{"sub-state 1", zoomBefore ? "flags 256 off"
                                                                                              : "flags 256 on",
                                                                   "count 14"}));
        EXPECT_EQ(rig.navigator.getBoolFlagValue(kZoom), !zoomBefore) << "the zoom flag toggles";
        if (archive) {
          EXPECT_EQ(rig.navigator.archive->mMiscData->mStartVideoMode, c.archived ? c.mode : startMode);
        }
        // Zoom toggles the screen's zoom; any other mode becomes the screen's display mode.
        const bool zoom = c.mode == EVideoDisplayModeZoom;
        EXPECT_EQ(rig.navigator.streaming->mOptionsDisplayMode(), zoom ? screenModeBefore : c.mode);
        EXPECT_EQ(rig.navigator.streaming->mZoomDisplay, zoom ? !screenZoomBefore : screenZoomBefore);
        if (c.disabledItem) {
          for (int32_t tag : {EOptionsBarStandardCmd, EOptionsBarLetterboxCmd, EOptionsBarAutoCmd, EOptionsBarZoomCmd})
            EXPECT_EQ(bar.mCarouselView->btnWithTag(tag)->IsEnabled(), tag != c.disabledItem) << tag;
        } else {
          EXPECT_NE(bar.mZoomOn, zoomOnBar) << "zoom switches the zoom item's picture";
        }
      }
    }
  }
  // Without a streaming screen or a bar a mode still reaches the archive, the flag and the count.
  Rig rig(m_commands);
  rig.options.handleOptionsBarCommand(EOptionsBarAutoCmd, nullptr);
  EXPECT_EQ(rig.navigator.Calls(), (std::vector<std::string>{"sub-state 1", "flags 256 on", "count 14"}));
  EXPECT_EQ(rig.navigator.archive->mMiscData->mStartVideoMode, EVideoDisplayModeAuto);
  EXPECT_FALSE(rig.options.mOptionsView);
}

// ---- The bar

TEST_F(OptionsBarControllerTest, TheBarIsMadeForTheStreamAsItIs) {
  struct Case {
    int32_t protocol;  // the streaming screen's (0: no screen)
    bool relay;
    int32_t profile;
    int32_t startMode;
    size_t dots;   // one per kind: 1 native, 2 native relayed, 3 HTTP live, 4 HTTP live relayed
    bool bitrate;  // the bit-rate line and its timer: native streams, HTTP live from profile 1
  };
  const Case cases[] = {
      {EStreamingProtocolNative, false, 0, 0, 1, true},
      {EStreamingProtocolNative, true, 0, EVideoDisplayModeLetterbox, 2, true},
      {EStreamingProtocolHttp, false, 0, EVideoDisplayModeAuto, 3, false},
      {EStreamingProtocolHttp, true, 0, 0, 4, false},
      {EStreamingProtocolHttp, false, 1, EVideoDisplayModeLetterbox, 3, true},
      {EStreamingProtocolHttp, true, 2, 0, 4, true},
      {0, false, 0, EVideoDisplayModeAuto, 1, true},
      {0, true, 0, 0, 2, true},
  };
  PL::View* root = ShowRootWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "protocol " << c.protocol << " relay " << c.relay << " profile " << c.profile
                                    << " start mode " << c.startMode);
    Rig rig(m_commands);
    rig.WithStreamingScreen(c.protocol != 0);
    if (c.protocol) rig.navigator.streaming->mStreamingProtocol = c.protocol;
    rig.navigator.relay = c.relay;
    rig.navigator.mSessionState.mHLSMariProfile = c.profile;
    rig.navigator.archive->mMiscData->mStartVideoMode = c.startMode;
    rig.navigator.flags = kZoom | kAudioOnly;

    rig.options.createOptionsView();

    NUIOptionsBar* bar = rig.Bar();
    ASSERT_TRUE(bar);
    const bool letterbox = c.startMode == EVideoDisplayModeLetterbox;
    EXPECT_EQ(rig.navigator.Calls(), (std::vector<std::string>{letterbox ? "flags 256 on" : "flags 256 off"}));
    EXPECT_EQ(rig.navigator.flags, (letterbox ? kZoom : 0) | kAudioOnly);
    EXPECT_EQ(bar->mGreenLights.size(), c.dots);
    EXPECT_EQ(static_cast<bool>(bar->mBitrateField), c.bitrate);
    EXPECT_EQ(bar->mProtocolObject, &m_commands) << "the bar's commands go to the dispatcher";
    EXPECT_FALSE(bar->mCarouselView->btnWithTag(EOptionsBarFormatCmd)) << "no remote control, no format item";
    // The start mode's own item is disabled.
    EXPECT_EQ(bar->mCarouselView->btnWithTag(EOptionsBarStandardCmd)->IsEnabled(), c.startMode != 0);
    EXPECT_EQ(bar->mCarouselView->btnWithTag(EOptionsBarLetterboxCmd)->IsEnabled(), !letterbox);
    EXPECT_EQ(bar->mCarouselView->btnWithTag(EOptionsBarAutoCmd)->IsEnabled(), c.startMode != EVideoDisplayModeAuto);

    // Up on the screen, its bit-rate timer asks the dispatcher for the rate each second of the manual clock.
    // A new bar replaces it: the old one leaves the screen and falls silent, the new one asks in its place.
    root->AddSubview(bar);
    m_commands.commands.clear();
    Advance(std::chrono::milliseconds(2100));
    EXPECT_EQ(m_commands.commands.size(), c.bitrate ? 2u : 0u);
    PL::Ref<PL::View> old = rig.options.mOptionsView;
    rig.options.createOptionsView();
    EXPECT_NE(rig.options.mOptionsView.Get(), old.Get());
    EXPECT_EQ(old->Superview(), nullptr);
    root->AddSubview(rig.options.mOptionsView.Get());
    Advance(std::chrono::milliseconds(1050));
    EXPECT_EQ(m_commands.commands.size(), c.bitrate ? 3u : 0u) << "one bar asks, not two";
    for (const Command& sent : m_commands.commands) EXPECT_EQ(sent.command, EOptionsBarBitrateRefreshCmd);
    m_commands.commands.clear();
  }
}

}  // namespace
}  // namespace Streaming_Test
