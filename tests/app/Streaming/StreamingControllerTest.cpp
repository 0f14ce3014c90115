// The streaming controller on its own, with a navigator double in place of the view manager: the D-pad's
// key table and the finder id's bytes; that every request and query ends quietly without a connected
// device, a remote control, a favourite list or a player; the player mode against an encode control that
// refuses; the connection queries from the player's properties and the stream values (the quality check
// noted by name, as the view manager notes it); the streaming view made for a connection; and the
// what's-connected screen dropped without a device. The requests that reach a device, the slots and the
// views after a start are driven through the view manager against the device simulator
// (tests/app/ViewManager/StreamingBarTest.cpp, RemoteBarOverStreamTest.cpp, StreamingRoadTest.cpp).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Archive/NUIDataArchiver.h"
#include "Base/PlayerResults.h"
#include "Player/EncodeParamsCtrl.h"
#include "Streaming/NUIStreamingController.h"
#include "Streaming/NUIStreamingErrorsController.h"
#include "Streaming/NUIStreamingView.h"
#include "UAL/Data.h"
#include "ViewManager/NUITPMState.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/Streaming/StreamingFixture.h"
#include "app/ViewManager/PropertyPlayerDouble.h"
#include "app/ViewManager/RefusingPlayerDevice.h"

namespace Streaming_Test {
namespace {

using NUI_Test::PlayerDouble;

// An encode control that answers each write and the apply with the codes given, and notes them.
class RefusingEncodeControl final : public SE::ISE_TB_EncodeControl {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override {
    log.push_back(std::to_string(id) + "=" + std::to_string(static_cast<uint32_t>(value)));
    return setAnswer;
  }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result ApplyEncodeParams(uint8_t flush) override {
    log.push_back("apply " + std::to_string(flush));
    return applyAnswer;
  }
  SE::SE_Result SetControlMode(uint8_t) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SetClientCapabilities(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t) override {
    return SE::SE_PLAYER_FAIL;
  }
  SE::SE_Result SetClientCapabilities() override { return SE::SE_PLAYER_FAIL; }

  SE::SE_Result setAnswer = SE::SE_PLAYER_OK;
  SE::SE_Result applyAnswer = SE::SE_PLAYER_OK;
  std::vector<std::string> log;
};

// Stands in for the view manager: notes every call that changes something, answers from its fields, and
// hands out no other feature (a path that reaches one fails the test with a null dereference). It is its own
// analytics recorder for the first action and the usage counters, which it notes; a path that records
// anything else into the recorder fails the test.
class StreamingNavigatorDouble final : public NUIStreamingNavigator,
                                       public UI_Test::SessionStateStandIn,
                                       public QuietUsageRecording {
 public:
  explicit StreamingNavigatorDouble(NUIViewSwitching& commands) : commands(commands) {}

  NUIViewSwitching& commandTarget() override { return commands; }
  int32_t mainState() const override { return main; }
  int32_t subState() const override { return sub; }
  void setMainState(int32_t m, int32_t s, int32_t t) override {
    calls.push_back("state " + std::to_string(m) + " " + std::to_string(s) + " " + std::to_string(t));
  }
  void setSubState(int32_t state) override { calls.push_back("sub-state " + std::to_string(state)); }
  bool getBoolFlagValue(uint32_t mask) const override { return (flags & mask) != 0; }
  void setBooleanState(uint32_t mask, bool value) override {
    calls.push_back("flag " + std::to_string(mask) + (value ? " on" : " off"));
  }
  NUIScreens& screens() override { return slots.screens; }
  NUIStreamingView* streamingView() override { return dynamic_cast<NUIStreamingView*>(slots.mStreamingView.Get()); }
  // The screens' factories: quiet (the return home after a refused firmware goes nowhere here).
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.screenMaking = &screenMakingDouble, .usageRecording = this};
  QuietScreenMaking screenMakingDouble;
  void switchToView(PL::View*, NUIViewFieldAddress, int32_t, bool) override { calls.push_back("switch"); }
  void showAcitivityIndicator(bool show) override { calls.push_back(show ? "indicator" : "no indicator"); }
  NUIEngineHandles& handles() override { return engine; }
  bool isUsageCountingAllowed() const override { return true; }
  void recordFirstAction(const std::string& action) override { calls.push_back("first action " + action); }
  void countUsage(int32_t n) override { calls.push_back("count " + std::to_string(n)); }
  void remoteControlPressed(const std::string& key, int32_t) override { ADD_FAILURE() << "key recorded: " << key; }
  void setMultipleArrayCmd(const std::string& key) override { ADD_FAILURE() << "keys recorded: " << key; }
  void setCallSignName(const std::string& sign, int32_t) override { ADD_FAILURE() << "call sign recorded: " << sign; }

  NUIViewSwitching& commands;
  UI_Test::ScreenSlots slots;
  NUIEngineHandles engine;
  int32_t main = EMainStateStreaming, sub = EStreamingSubStateVideoOnly;
  uint32_t flags = 0;
  std::vector<std::string> calls;  // what changed, in order (the calls noted by name are the session's)
};

class StreamingControllerTest : public StreamingTest {
 protected:
  CommandRecorder m_commands;
  StreamingNavigatorDouble m_nav{m_commands};
  NUIStreamingController m_controller{m_nav};
  // A favourite position chosen before each test.
  void SetUp() override {
    StreamingTest::SetUp();
    m_controller.mSelectedFavIndex = 3;
  }
};

// The remote function of each D-pad key code; none outside 88-99.
TEST_F(StreamingControllerTest, DPadKeyTable) {
  const std::pair<int32_t, const char*> rows[] = {
      {88, "F_RECORD"}, {89, "F_LIVETV"},  {90, "F_EXIT"},        {91, "F_MENU"},         {92, "F_JUMP"},
      {93, "F_SELECT"}, {94, "F_CURSOR_UP"}, {95, "F_CURSOR_DOWN"}, {96, "F_CURSOR_LEFT"}, {97, "F_CURSOR_RIGHT"},
      {98, "F_PGUP"},   {99, "F_PGDOWN"},
  };
  for (const auto& [key, function] : rows) {
    ASSERT_NE(NUIStreamingController::DPadFunctionForKey(key), nullptr) << key;
    EXPECT_STREQ(NUIStreamingController::DPadFunctionForKey(key), function) << key;
  }
  for (int32_t key : {87, 100, 0, -93, 40}) EXPECT_EQ(NUIStreamingController::DPadFunctionForKey(key), nullptr) << key;
}

// Finder-id text to 16 bytes: the 32 digits, dashed or not, any case; 31 digits leave the output as it
// was; a character that is no hexadecimal digit counts as 0.
TEST_F(StreamingControllerTest, FinderIdText) {
  const std::vector<uint8_t> id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                   0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  struct Row {
    const char* text;
    std::vector<uint8_t> bytes;  // empty: the output keeps its old bytes
  };
  std::vector<uint8_t> nonHex = id;
  nonHex[15] = 0x00;  // "zz": each counts as 0
  const Row rows[] = {
      {"0123456789ABCDEFFEDCBA9876543210", id},
      {"01234567-89AB-CDEF-FEDC-BA9876543210", id},
      {"0123456789abcdeffedcba9876543210", id},
      {"01234567-89ab-cdef-FEDC-ba9876543210", id},
      {"0123456789ABCDEFFEDCBA98765432100000", id},  // only the first 32 digits count
      {"0123456789ABCDEFFEDCBA987654321", {}},
      {"01234567-89AB-CDEF-FEDC-BA987654321-", {}},
      {"", {}},
      {"0123456789ABCDEFFEDCBA98765432zz", nonHex},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ISE_SMData* raw = nullptr;
    ISE_SMData::SE_SMNewData(&raw);
    ASSERT_TRUE(raw);
    SE_Ref<ISE_SMData> out = SE_Ref<ISE_SMData>::Adopt(raw);
    const uint8_t old[3] = {9, 9, 9};
    out->SE_SetData(old, sizeof old);
    NUIStreamingController::convertFinderIdToByteArray(row.text, out.Get());
    const std::vector<uint8_t> got(out->SE_Data(), out->SE_Data() + out->SE_ActualLength());
    EXPECT_EQ(got, row.bytes.empty() ? std::vector<uint8_t>(old, old + 3) : row.bytes);
  }
  NUIStreamingController::convertFinderIdToByteArray("0123456789ABCDEFFEDCBA9876543210", nullptr);  // nothing
  for (char c : std::string("abcdefABCDEF")) EXPECT_EQ(NUIStreamingController::hexChar(c), std::tolower(c) - 'a' + 10);
  for (char c : std::string("09gG-z")) EXPECT_EQ(NUIStreamingController::hexChar(c), 0);
}

// Without a connected device (so without its remote control), a favourite list or a player, every request
// ends quietly: nothing is noted, no handle is filled, the chosen favourite stays, and each question gets no.
TEST_F(StreamingControllerTest, NothingConnectedEndsEveryRequestQuietly) {
  const std::pair<const char*, std::function<void()>> rows[] = {
      {"channel step", [&] { m_controller.changeChannel(0); }},
      {"channel number", [&] { m_controller.switchToChannelNumber("5"); }},
      {"key", [&] { m_controller.sendIrCommand(7); }},
      {"keys", [&] { m_controller.sendIrCommandArrayWithCount({7, 8}, 2); }},
      {"IR keys", [&] { m_controller.sendIrCommandArray({7, 8}); }},
      {"D-pad once", [&] { m_controller.handleDPadTabCmd(93, 1); }},
      {"D-pad thrice", [&] { m_controller.handleDPadTabCmd(93, 3); }},
      {"same key thrice", [&] { m_controller.handleOSDCommandsForIRCode(7, 3); }},
      {"favourite swipe", [&] { m_controller.changeChannelWhileLeftRightSwipe(); }},
      {"input", [&] { m_controller.switchInputWithIndex(1); }},
      {"player mode", [&] { EXPECT_FALSE(m_controller.changePlayerMode(1)); }},
      {"IR blast", [&] { EXPECT_FALSE(m_controller.isCurrentDeviceUsesIrBlast()); }},
      {"relay", [&] { EXPECT_FALSE(m_controller.isConnectionModeRelay()); }},
  };
  for (const auto& [name, run] : rows) {
    SCOPED_TRACE(name);
    run();
    EXPECT_TRUE(m_nav.calls.empty());
    EXPECT_FALSE(m_nav.engine.mSDK_RemoteControl);
    EXPECT_EQ(m_controller.mSelectedFavIndex, 3);
    EXPECT_TRUE(m_commands.commands.empty());
  }
  // Counts below one and no codes send nothing even before the device is looked for.
  m_controller.sendIrCommandArrayWithCount({}, 2);
  m_controller.sendIrCommandArrayWithCount({7}, 0);
  m_controller.handleOSDCommandsForIRCode(7, 0);
  m_controller.switchInputWithIndex(-1);
  EXPECT_TRUE(m_nav.calls.empty());
}

// The player mode against a player whose encode control refuses the mode or its apply, or that has none: no,
// and neither the buffering progress nor the activity indicator is touched.
TEST_F(StreamingControllerTest, RefusedPlayerModeChangesNothing) {
  struct Row {
    const char* name;
    bool control;
    SE::SE_Result setAnswer, applyAnswer;
    int32_t mode;
    std::vector<std::string> log;
  };
  const SE::SE_Result ok = SE::SE_PLAYER_OK, fail = SE::SE_PLAYER_FAIL;
  const Row rows[] = {
      {"no encode control", false, ok, ok, 1, {}},
      {"mode refused", true, fail, ok, 1, {"3013=1"}},
      {"apply refused", true, ok, fail, 0, {"3013=0", "apply 1"}},
      {"any mode but 1 is 0", true, fail, ok, 5, {"3013=0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SE_Ref<PlayerDouble> player(new PlayerDouble());
    SE_Ref<RefusingEncodeControl> control(new RefusingEncodeControl());
    control->setAnswer = row.setAnswer;
    control->applyAnswer = row.applyAnswer;
    if (row.control) player->encodeControl = SE_Ref<SE::ISE_TB_EncodeControl>(control.Get());
    m_nav.engine.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(player.Get());
    EXPECT_FALSE(m_controller.changePlayerMode(row.mode));
    EXPECT_EQ(control->log, row.log);
    EXPECT_TRUE(m_nav.calls.empty());
    m_nav.engine.mSDK_RuvuvIvizud.Reset();
    player->encodeControl.Reset();
  }
}

// Relay from the player's connection mode (4); high quality from the stream mode found (1), each question
// noted by name; HD live streaming from the second profile mode with an HD-capable device.
TEST_F(StreamingControllerTest, ConnectionQueries) {
  SE_Ref<PlayerDouble> player(new PlayerDouble());
  m_nav.engine.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(player.Get());
  const std::pair<int32_t, bool> relayRows[] = {{4, true}, {2, false}, {0, false}, {-1, false}};
  for (const auto& [mode, relay] : relayRows) {
    SCOPED_TRACE(mode);
    if (mode < 0)
      player->props.erase(502);
    else
      player->props[502] = CSE_SMValue(static_cast<uint32_t>(mode));
    EXPECT_EQ(m_controller.isConnectionModeRelay(), relay);
  }
  m_nav.engine.mSDK_RuvuvIvizud.Reset();

  const std::pair<int32_t, bool> hqRows[] = {{1, true}, {0, false}, {2, false}};
  for (const auto& [mode, hq] : hqRows) {
    SCOPED_TRACE(mode);
    m_nav.mSessionState.mPossibleStreamMode = mode;
    EXPECT_EQ(m_controller.checkIsHQSupported(), hq);
  }
  EXPECT_EQ(m_nav.mSessionState.mRecordedCalls, std::vector<std::string>(3, "checkIsHQSupported"));

  struct HdRow {
    int32_t secondMode;
    bool hd, answer;
  };
  const HdRow hdRows[] = {{3, true, true}, {0, true, false}, {3, false, false}, {0, false, false}};
  for (const HdRow& row : hdRows) {
    SCOPED_TRACE(std::to_string(row.secondMode) + (row.hd ? " HD" : ""));
    m_nav.mSessionState.mMariProfileSecondMode = row.secondMode;
    m_nav.mSessionState.mHDSupported = row.hd;
    EXPECT_EQ(m_controller.checkIsHlsHDSupported(), row.answer);
  }
  EXPECT_TRUE(m_nav.calls.empty());
}

// A streaming view for each connection: a new one in the slot (the old one released), sending its commands to
// the navigator's command target, native protocol, the login flag, no favourite chosen, and the archive's
// start display mode when there is an archive.
TEST_F(StreamingControllerTest, StreamingViewForEachConnection) {
  m_controller.createStreamingViewAndVideoRenderer();
  auto* first = dynamic_cast<NUIStreamingView*>(m_nav.slots.mStreamingView.Get());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->mProtocolObject, &m_commands);
  EXPECT_EQ(first->mStreamingProtocol, EStreamingProtocolNative);
  EXPECT_EQ(first->mOptionsDisplayMode(), EVideoDisplayModeAuto);
  EXPECT_FALSE(first->mIsTACLoggedIn);
  EXPECT_EQ(m_controller.mSelectedFavIndex, -1);
  PL::Ref<PL::View> kept = m_nav.slots.mStreamingView;

  m_nav.engine.mDataArchiver = PL::Make<NUIDataArchiver>();
  m_nav.engine.mDataArchiver->mMiscData->mStartVideoMode = EVideoDisplayModeLetterbox;
  m_controller.mSelectedFavIndex = 2;
  m_nav.flags = EBooleanStateLoginDone;
  m_controller.createStreamingViewAndVideoRenderer();
  auto* second = dynamic_cast<NUIStreamingView*>(m_nav.slots.mStreamingView.Get());
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->mOptionsDisplayMode(), EVideoDisplayModeLetterbox);
  EXPECT_TRUE(second->mIsTACLoggedIn);
  EXPECT_EQ(m_controller.mSelectedFavIndex, -1);
  EXPECT_TRUE(m_nav.calls.empty());
  m_nav.engine.mDataArchiver.Reset();
}

// Without a connected device the what's-connected screen goes (off its superview, its slot cleared) with the
// inputs it listed, and none is made.
TEST_F(StreamingControllerTest, WhatsConnectedWithoutDevice) {
  PL::Ref<PL::View> parent = PL::Make<PL::View>();
  m_nav.slots.mWhatsConnectedView = PL::Make<PL::View>();
  PL::Ref<PL::View> old = m_nav.slots.mWhatsConnectedView;
  parent->AddSubview(old.Get());
  m_controller.mWhatsConnectedInputArray = {PL::Make<PL::Object>(), PL::Make<PL::Object>()};
  m_controller.createWhatsConnectedInputArrayAndView();
  EXPECT_FALSE(m_nav.slots.mWhatsConnectedView);
  EXPECT_FALSE(old->Superview());
  EXPECT_TRUE(m_controller.mWhatsConnectedInputArray.empty());
  EXPECT_TRUE(m_nav.calls.empty());
}

// A connected device that answers the properties it was given and refuses the others.
class KeyFactsDevice final : public NUI_Test::RefusingPlayerDevice {
 public:
  KeyFactsDevice() : RefusingPlayerDevice(SE::SE_PLAYER_FAIL) {}
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override {
    return NUI_Test::ReadProperty(props, id, value);
  }
  NUI_Test::Properties props;
};

// The connected device's password and session id for the stream keys: only while streaming or connecting,
// and only what the device answers.
TEST_F(StreamingControllerTest, StreamKeyFactsOfTheConnectedDevice) {
  struct Case {
    const char* name;
    int32_t state;
    bool device;
    bool answers;
    std::optional<std::string> password;
    int32_t session;
  } cases[] = {
      {"streaming", EMainStateStreaming, true, true, std::string("device-secret"), 12},
      {"connecting", EMainStateConnecting, true, true, std::string("device-secret"), 12},
      {"home", EMainStateHome, true, true, std::nullopt, -1},
      {"streaming without a device", EMainStateStreaming, false, false, std::nullopt, -1},
      {"connecting, the device refuses", EMainStateConnecting, true, false, std::nullopt, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<KeyFactsDevice> device(new KeyFactsDevice());
    if (c.answers) {
      device->props[207] = CSE_SMValue(CSE_UAL_Desc8("device-secret"));
      device->props[5509] = CSE_SMValue(static_cast<uint32_t>(12));
    }
    m_nav.main = c.state;
    m_nav.engine.mSDK_TavraBox = c.device ? SE_Ref<SE::ISE_Tavrabox>(device.Get()) : SE_Ref<SE::ISE_Tavrabox>();
    EXPECT_EQ(m_controller.getCurrentTavraboxPwd(), c.password);
    EXPECT_EQ(m_controller.getCurrentSessionId(), c.session);
  }
  m_nav.engine.mSDK_TavraBox.Reset();
  EXPECT_TRUE(m_nav.calls.empty());
}

}  // namespace
}  // namespace Streaming_Test
