// The streaming bar, the D-pad and the channel overlays of the view manager. The slot filling is a table
// over remote items; everything that sends is checked where it lands: the real player connected to the
// device simulator, whose remote control is loaded with a key-map fixture for the simulator's own input
// (device type, maker and set-up code as the player read them from the device), so that the keys and
// channel switches are read back from the simulator's log. (The D-pad's key table is the streaming
// controller's own, tests/app/Streaming/StreamingControllerTest.cpp.)
#include <optional>

#include "Base/PlayerResults.h"
#include "OSAL/Clock.h"
#include "RCIL/RemoteControl.h"
#include "RCIL/RemoteFixtures.h"
#include "Remote/NUIOSDViewVisibility.h"
#include "Remote/NUIRemoteBarView.h"
#include "Streaming/NUIChannelLogoView.h"
#include "Streaming/NUIChannelUpDownView.h"
#include "Streaming/NUIFavoriteSwipeErrorView.h"
#include "Player/VideoInput.h"
#include "TBIL/Input/TBInput.h"
#include "Streaming/NUIStreamingView.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACResults.h"
#include "TAC/TACTestSupport.h"
#include "app/Remote/RemoteCommandDoubles.h"
#include "app/ViewManager/SimStreamFixture.h"

namespace NUI_Test {
namespace {

using SE_RemoteTest::KeyMapJson;
using SE_RemoteTest::KmEntry;
using SE_RemoteTest::S;
using SE_RemoteTest::WaitPastThePause;

// A command with a name and a function list (for the slot table, where nothing is sent).
using RemoteTest_Doubles::KeyCommandDouble;

// The key map loaded for the simulator's input: the set-top box keys of the remote-control fixtures
// (digits, channel keys, Enter, Dot, Clear, and a guide key that opens the D-pad) and five D-pad keys.
std::vector<KmEntry> Keys() {
  std::vector<KmEntry> keys = SE_RemoteTest::SetTopBoxKeys();
  keys.push_back({20, "Select", "Navigation", "", "", "F_SELECT", ""});
  keys.push_back({21, "Up", "Navigation", "", "", "F_CURSOR_UP", ""});
  keys.push_back({22, "Exit", "Navigation", "", "", "F_EXIT", ""});
  keys.push_back({23, "Menu", "Menus", "", "", "F_MENU", ""});
  keys.push_back({24, "Record", "DVR", "", "", "F_RECORD", ""});
  return keys;
}
constexpr uint8_t kGuideCode = 7, kMenuCode = 23, kSelectCode = 20, kUpCode = 21;
// A tuner's remote is made of a fixed list of codes only: the digits 4 and 2 get two of those.
constexpr uint8_t kTunerDigit4 = 14, kTunerDigit2 = 15, kEnter = 10, kClear = 13;
std::vector<KmEntry> TunerKeys() {
  std::vector<KmEntry> keys = Keys();
  keys[kTunerDigit4 - 1] = {kTunerDigit4, "Digit 4", "Numeric Keypad", "4", "", "F_DIGIT_4", ""};
  keys[kTunerDigit2 - 1] = {kTunerDigit2, "Digit 2", "Numeric Keypad", "2", "", "F_DIGIT_2", ""};
  return keys;
}

class StreamingBarTest : public SimStreamTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    PL::Settings::Update([](PL::Settings& s) { s.instantAnimations = true; });
  }
  void TearDown() override {
    if (NUIViewManager* vm = VM()) {
      vm->mHandles.mSDK_RemoteControl.Reset();
      vm->mRemote->cleanRemoteUIArray();
    }
    AppTest::TearDown();
  }

  // Connects a launched application to the simulator (its current input given) and loads the key map into
  // the connected device's remote control.
  NUIViewManager* Connected(int input) {
    NUIViewManager* vm = LaunchWithSimStream(input);
    if (!vm) return nullptr;
    vm->mHandles.mDataArchiver->mSettingsViewData->mHomeChannelNumber = "";
    SE_RCIL::ISE_TB_RemoteControlEx* remote = ConnectToSim(vm);
    if (!remote) return nullptr;
    // A tuner's remote comes from the default key map of its device type.
    const std::vector<KmEntry> tunerKeys = TunerKeys();
    const std::string name = LoadSimKeyMap(vm, remote, Keys(), &tunerKeys);
    if (name.empty()) return nullptr;
    if (!Poll([&] { return remote->GetCommandCount() > 0; }, 10s)) {
      ADD_FAILURE() << "the key map did not load: " << remote->GetCommandCount() << " commands from " << name;
      return nullptr;
    }
    vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, ETransitionStateNone);
    return vm;
  }

  // The simulator's log of one message type, as text.
  std::string Log(int type) {
    return m_sim.Control(R"({"cmd":"log","match":{"what":"message","dir":"in","type":)" + std::to_string(type) + "}}");
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // Waits until the simulator has count messages of the type in its log (false when the bound passes).
  bool SimHas(int type, int count, int ms = 30000) {
    return SimSaw(R"({"what":"message","dir":"in","type":)" + std::to_string(type) + "}", count, ms);
  }
  // The channel the connected device's tuner says it is on, as text.
  static std::string CurrentChannel(NUIViewManager* vm) {
    SE_Ref<SE::ISE_TB_VideoInput> input;
    if (!vm->mHandles.mSDK_TavraBox || SE::SE_Failed(vm->mHandles.mSDK_TavraBox->GetCurrentVideoInput(input.Out())) ||
        !input)
      return "";
    SE_Ref<SE::ISE_TBTunerChannel> channel;
    if (SE::SE_Failed(input->SE_GetChannel(channel.Out(), 0, -1, 1)) || !channel) return "";
    CSE_UAL_Desc16 text;
    if (SE::SE_Failed(channel->SE_GetChannelNumberAsString(text))) return "";
    std::string out;
    for (uint32_t i = 0; i < text.Length(); ++i) out.push_back(static_cast<char>(text.Data()[i]));
    return out;
  }
  void StopStream(NUIViewManager* vm) {
    Turn();
    StopSimStream(vm);
  }
};

// ---- Slots

TEST_F(StreamingBarTest, SlotFillingTable) {
  m_vm = PL::Make<NUIViewManager>(PL::Ref<PL::Window>());
  m_vm->mStreaming->createStreamingViewAndVideoRenderer();
  auto* view = dynamic_cast<NUIStreamingView*>(m_vm->mStreamingView.Get());
  auto ir = [](const char* name, std::vector<std::string> functions) -> PL::Ref<PL::Object> {
    return PL::Make<NUIIrRemoteItem>(SE_InitNewObject(new KeyCommandDouble(name, 1, std::move(functions))));
  };
  auto tunerItem = [](int32_t kind) -> PL::Ref<PL::Object> { return PL::Make<NUITunerRemoteItem>("k", "k.png", kind); };
  // What a slot shows: "-" empty, "guide", or the item's command name (tuner items "tuner<kind>").
  auto describe = [](PL::Object* o) -> std::string {
    if (!o) return "-";
    if (dynamic_cast<NUIGuideRemoteItem*>(o)) return "guide";
    if (auto* t = dynamic_cast<NUITunerRemoteItem*>(o)) return "tuner" + std::to_string(t->mCommandType());
    if (auto* i = dynamic_cast<NUIIrRemoteItem*>(o)) return S(i->mRemoteCommand()->GetName());
    return "?";
  };
  struct Row {
    const char* name;
    bool guide, tuner;
    uint32_t sorted;
    std::vector<PL::Ref<PL::Object>> items;
    std::optional<std::pair<std::string, std::string>> slots;  // none: the bar is not touched
  };
  const std::vector<Row> rows = {
      {"no guide, none sorted", false, false, 0, {ir("A", {"F_MENU"})}, std::pair{"-", "-"}},
      {"no guide, one sorted", false, false, 1, {ir("A", {"F_MENU"}), ir("B", {"F_POWER"})}, std::pair{"A", "-"}},
      {"no guide, one sorted, no items", false, false, 1, {}, std::nullopt},
      {"no guide, two sorted", false, false, 2, {ir("A", {"F_MENU"}), ir("B", {"F_DVR"})}, std::pair{"A", "B"}},
      {"no guide, two sorted, one item", false, false, 2, {ir("A", {"F_MENU"})}, std::nullopt},
      {"guide, none sorted", true, false, 0, {ir("A", {"F_MENU"})}, std::pair{"guide", "-"}},
      {"guide, no items", true, false, 2, {}, std::nullopt},
      {"guide, tuner", true, true, 4, {tunerItem(4), tunerItem(3)}, std::pair{"guide", "tuner4"}},
      {"guide, first is the guide key", true, false, 2, {ir("G", {"F_PROGUIDE"}), ir("M", {"F_MENU"})},
       std::pair{"guide", "M"}},
      {"guide, first is the guide key among others", true, false, 2, {ir("G", {"F_EXIT", "F_PROGUIDE"}), ir("M", {"F_MENU"})},
       std::pair{"guide", "M"}},
      {"guide, only the guide key", true, false, 1, {ir("G", {"F_PROGUIDE"})}, std::pair{"guide", "-"}},
      {"guide, guide key in other case is not skipped", true, false, 2, {ir("G", {"f_proguide"}), ir("M", {"F_MENU"})},
       std::pair{"guide", "G"}},
      {"guide, other first key", true, false, 2, {ir("D", {"F_DVR"}), ir("M", {"F_MENU"})}, std::pair{"guide", "D"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    m_vm->mHandles.mDataArchiver->mEPGData->mDoesBoxCountrySupportEpg = r.guide;
    m_vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = true;
    m_vm->mRemote->mRemoteTypeTuner = r.tuner;
    m_vm->mRemote->mNoOfRemotesSorted = r.sorted;
    m_vm->mRemote->mRemoteUIArray = r.items;
    auto untouched = PL::Make<PL::Object>();  // stays in both slots unless the slots are set
    view->mSlot1 = untouched;
    view->mSlot2 = untouched;
    view->mSlotsAreTuner = !r.tuner;
    m_vm->mBars->setStreamingBarItems();
    if (!r.slots) {
      EXPECT_EQ(view->mSlot1.Get(), untouched.Get());
      EXPECT_EQ(view->mSlot2.Get(), untouched.Get());
      continue;
    }
    EXPECT_EQ(view->mSlotsAreTuner, r.tuner);
    EXPECT_EQ(describe(view->mSlot1.Get()), r.slots->first);
    EXPECT_EQ(describe(view->mSlot2.Get()), r.slots->second);
    EXPECT_EQ(view->mSlotsAreTuner, r.tuner);
  }
  // The guide slot needs both the country and the input to offer the guide.
  m_vm->mHandles.mDataArchiver->mEPGData->mDoesBoxCountrySupportEpg = true;
  m_vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = false;
  EXPECT_FALSE(m_vm->mBars->showGuideInStreamingView());
  // Without a streaming view nothing is filled (and nothing breaks).
  m_vm->mStreamingView.Reset();
  m_vm->mBars->setStreamingBarItems();
}

// ---- Against the simulator: an infrared set-top box input

TEST_F(StreamingBarTest, SetTopBoxKeysReachTheDevice) {
  NUIViewManager* vm = Connected(1);
  ASSERT_TRUE(vm);
  vm->mRemote->createRemoteUIArray();
  vm->mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
  vm->mRemote->mRemoteBarData->mShowDPadTab = true;
  vm->mRemote->createRemoteDBArray();
  ASSERT_FALSE(vm->mRemote->mRemoteTypeTuner);
  ASSERT_GE(vm->mRemote->mRemoteUIArray.size(), 2u);

  // The on-screen-display keys the remote offers: menu only shows when there is no exit key.
  auto osd = PL::Make<NUIOSDViewVisibility>();
  osd->mPageUpVisible = true;
  vm->mRemote->populateOSDViewVisibilityData(osd.Get());
  EXPECT_TRUE(osd->mRecordButtonVisible);
  EXPECT_TRUE(osd->mCursorUpVisible);
  EXPECT_TRUE(osd->mExitButtonVisible);
  EXPECT_FALSE(osd->mShowMenuIfNoExit);
  EXPECT_FALSE(osd->mCursorDownVisible);
  EXPECT_FALSE(osd->mPageUpVisible);
  EXPECT_FALSE(osd->mShowJumpButton);
  EXPECT_TRUE(vm->mRemote->mRemoteBarData->mShowDPadTab);

  // D-pad keys: a count of 2 or more goes out as one array, a smaller count as one key; keys outside the
  // table, or whose function the remote lacks, send nothing.
  struct Row {
    const char* name;
    int32_t key, count;
    std::vector<int> codes;  // the new key message, or none
  } rows[] = {
      {"select three times", 93, 3, {kSelectCode, kSelectCode, kSelectCode}},
      {"up once", 94, 1, {kUpCode}},
      {"up with count 0", 94, 0, {kUpCode}},
      {"select twice", 93, 2, {kSelectCode, kSelectCode}},
      {"page up: no command", 98, 4, {}},
      {"unknown key code", 100, 1, {}},
      {"key code below the table", 87, 2, {}},
  };
  size_t messages = KeyMessages().size();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    vm->mStreaming->handleDPadTabCmd(r.key, r.count);
    if (r.codes.empty()) continue;
    ASSERT_TRUE(SimHas(135, static_cast<int>(messages + 1)));
    const std::vector<std::vector<int>> all = KeyMessages();
    ASSERT_EQ(all.size(), messages + 1);
    EXPECT_EQ(all.back(), r.codes);
    messages = all.size();
  }

  // Slot presses. With the guide slot the guide key (first of the list) is skipped: both slots send the
  // second item, the menu key. Without it, slot 0 sends the guide key, which opens the D-pad tab.
  vm->mHandles.mDataArchiver->mEPGData->mDoesBoxCountrySupportEpg = true;
  vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = true;
  vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
  vm->mSession.mFirstActionAfterStreamingOn = false;
  for (int32_t slot : {1, 0}) {
    vm->mStreaming->handleDynamicStreamingBarButtonCmd(slot);
    ASSERT_TRUE(SimHas(135, static_cast<int>(++messages)));
    EXPECT_EQ(KeyMessages().back(), std::vector<int>{kMenuCode}) << slot;
  }
  EXPECT_EQ(vm->analyticsRecorder()->mReporterCount->mFirstAction, std::optional<std::string>("Menu"));
  EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = false;
  vm->mSession.mRecordedCalls.clear();
  vm->mStreaming->handleDynamicStreamingBarButtonCmd(0);
  ASSERT_TRUE(SimHas(135, static_cast<int>(++messages)));
  EXPECT_EQ(KeyMessages().back(), std::vector<int>{kGuideCode});
  EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateRemoteBar);
  ASSERT_TRUE(vm->mBars->mRemoteBarView);
  EXPECT_EQ(dynamic_cast<NUIRemoteBarView*>(vm->mBars->mRemoteBarView.Get())->mTab, 1);
  // Counted: the key by name, and the guide key's counter (5).
  ASSERT_TRUE(vm->analyticsRecorder()->mReporterCount);
  bool guideCounted = false;
  for (const auto& k : vm->analyticsRecorder()->mReporterCount->mRemoteControlArray)
    guideCounted |= k->mString == "Guide" && k->mCount >= 1;
  EXPECT_TRUE(guideCounted);
  EXPECT_GE(vm->analyticsRecorder()->mReporterCount->mIntPropArray[5], 1);
  // Slots beyond the list send nothing.
  vm->mStreaming->handleDynamicStreamingBarButtonCmd(static_cast<int32_t>(vm->mRemote->mRemoteUIArray.size()));
  vm->mStreaming->handleDynamicStreamingBarButtonCmd(-1);

  // A typed channel number is padded with zero keys to the input's three digits.
  vm->mStreaming->switchToChannelNumber("5");
  ASSERT_TRUE(SimHas(135, static_cast<int>(++messages)));
  EXPECT_EQ(KeyMessages().back(), (std::vector<int>{9, 9, 8})) << Log(135);
  // Empty and malformed numbers send nothing; the key messages stay as they are.
  messages = KeyMessages().size();
  for (const char* bad : {"", "ab", "12.3.4", "5x", ".5"}) vm->mStreaming->switchToChannelNumber(bad);
  // The device has the messages in the order they went: the next number's keys are the next key message.
  vm->mStreaming->switchToChannelNumber("5");
  ASSERT_TRUE(SimHas(135, static_cast<int>(messages + 1))) << Log(135);
  EXPECT_EQ(KeyMessages().back(), (std::vector<int>{9, 9, 8})) << Log(135);
  EXPECT_FALSE(SimHas(135, static_cast<int>(messages + 2), 0)) << Log(135);
  StopStream(vm);
}

// A remote without any on-screen-display function hides the D-pad tab; so does no remote at all.
TEST_F(StreamingBarTest, RemoteWithoutOnScreenDisplayKeysHidesTheDPadTab) {
  m_vm = PL::Make<NUIViewManager>(PL::Ref<PL::Window>());
  m_vm->mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
  m_vm->mRemote->mRemoteBarData->mShowDPadTab = true;
  auto osd = PL::Make<NUIOSDViewVisibility>();
  osd->mExitButtonVisible = true;
  m_vm->mRemote->populateOSDViewVisibilityData(osd.Get());
  EXPECT_FALSE(osd->mExitButtonVisible);
  EXPECT_FALSE(m_vm->mRemote->mRemoteBarData->mShowDPadTab);
  m_vm->mRemote->populateOSDViewVisibilityData(nullptr);
  // No remote control: a D-pad key does nothing.
  m_vm->mStreaming->handleDPadTabCmd(93, 3);
  EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
}

// ---- Against the simulator: the tuner input

// The channel entry's pause runs on the manual clock, moved past it once the digits are in; the device's
// messages come in real time, in the order they were sent, so a switch that must not happen is looked for
// once the device has the next one.
TEST_F(StreamingBarTest, TunerChannelEntry) {
  NUIViewManager* vm = Connected(0);
  ASSERT_TRUE(vm);
  auto* rc = dynamic_cast<SE_RCIL::CSE_RemoteControl*>(vm->mHandles.mSDK_RemoteControl.Get());
  ASSERT_TRUE(rc);
  const std::string set = R"({"what":"message","dir":"in","type":137,"fields":{"op":2,"value":)";
  const std::string anySwitch = R"({"what":"message","dir":"in","type":137})";
  int switches = 0;
  std::optional<SE_OSAL::SE_ManualClock> clock;
  clock.emplace();

  // Malformed numbers send nothing and are no sent request.
  for (const char* bad : {"", "12.3.4", "abc", "4a", ".", "3."}) vm->mStreaming->switchToChannelNumber(bad);
  EXPECT_FALSE(vm->mActivityIndicatorView);

  // 4, 2, then waiting: one switch to 42 after the entry time, the first switch the device sees.
  vm->mStreaming->sendIrCommand(kTunerDigit4);
  vm->mStreaming->sendIrCommand(kTunerDigit2);
  EXPECT_FALSE(vm->mActivityIndicatorView);  // a buffered digit is not a sent request
  clock->Advance(std::chrono::milliseconds(SE_RCIL::CSE_RemoteControl::kEntryPauseMs - 1));
  EXPECT_TRUE(rc->IsEntryTimerPending()) << "sent before the entry time";
  EXPECT_EQ(S(rc->GetEntryText()), "42");
  WaitPastThePause(*clock);
  ASSERT_TRUE(SimSaw(set + "42}}", 1));
  ++switches;
  EXPECT_FALSE(SimSaw(anySwitch, switches + 1, 0)) << "a malformed number was sent";

  // 4, 2, Enter: at once, and no later switch follows.
  vm->mStreaming->sendIrCommand(kTunerDigit4);
  vm->mStreaming->sendIrCommand(kTunerDigit2);
  vm->mStreaming->sendIrCommand(kEnter);
  ASSERT_TRUE(SimSaw(set + "42}}", 2));
  ++switches;
  WaitPastThePause(*clock);

  // 4, 2, Clear: 4 is left and goes out after the entry time; 4, 2, Clear, Clear: nothing goes out.
  vm->mStreaming->sendIrCommand(kTunerDigit4);
  vm->mStreaming->sendIrCommand(kTunerDigit2);
  vm->mStreaming->sendIrCommand(kClear);
  WaitPastThePause(*clock);
  ASSERT_TRUE(SimSaw(set + "4}}", 1));
  ++switches;
  EXPECT_FALSE(SimSaw(set + "42}}", 3, 0)) << "a switch followed the Enter";
  vm->mStreaming->sendIrCommand(kTunerDigit4);
  vm->mStreaming->sendIrCommand(kTunerDigit2);
  vm->mStreaming->sendIrCommand(kClear);
  vm->mStreaming->sendIrCommand(kClear);
  WaitPastThePause(*clock);
  // The clock goes before the tuner's report is awaited and the stream is stopped, on the system clock.
  clock.reset();

  // A typed number switches at once and counts as a sent request; once the tuner reports that channel, the
  // same number sends nothing.
  vm->mStreaming->switchToChannelNumber("7");
  ASSERT_TRUE(SimSaw(set + "7}}", 1));
  ++switches;
  EXPECT_FALSE(SimSaw(anySwitch, switches + 1, 0)) << "the emptied entry went out";
  EXPECT_TRUE(vm->mActivityIndicatorView);
  ASSERT_TRUE(Poll([&] { return CurrentChannel(vm) == "7"; }, 30s)) << CurrentChannel(vm);
  // The indicator also follows the stream's buffering (each switch flushes the stream, and a stream still
  // starting buffers): the status changes that show it reach the view manager whenever the main loop runs,
  // as in the wait above. It is hidden right before the repeated number, so that an indicator after it can
  // only come from that call.
  vm->showAcitivityIndicator(false);
  vm->mStreaming->switchToChannelNumber("7");
  EXPECT_FALSE(vm->mActivityIndicatorView) << "the same number counts as a sent request";

  // The tuner's streaming-bar slots: the keypad opens the remote bar on its keypad tab, last channel steps.
  vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = false;
  vm->mRemote->createRemoteDBArray();
  ASSERT_TRUE(vm->mRemote->mRemoteTypeTuner);
  vm->mStreaming->handleDynamicStreamingBarButtonCmd(0);
  EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateRemoteBar);
  ASSERT_TRUE(vm->mBars->mRemoteBarView);
  EXPECT_EQ(dynamic_cast<NUIRemoteBarView*>(vm->mBars->mRemoteBarView.Get())->mTab, 2);
  vm->mStreaming->handleDynamicStreamingBarButtonCmd(1);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":137})", switches + 1));
  // The repeated 7 sent nothing: the one switch since then is the last-channel step.
  EXPECT_FALSE(SimSaw(set + "7}}", 2, 0)) << "the same number was sent again";
  EXPECT_FALSE(SimSaw(anySwitch, switches + 2, 0));
  StopStream(vm);
}

// A tuner that splits digital channels takes "major.minor" as one switch with both numbers.
TEST_F(StreamingBarTest, SplitDigitalChannels) {
  NUIViewManager* vm = Connected(3);
  ASSERT_TRUE(vm);
  const std::string set = R"({"what":"message","dir":"in","type":137,"fields":{"op":2,)";
  vm->mStreaming->switchToChannelNumber("9.1");
  EXPECT_TRUE(SimSaw(set + R"("major":9,"minor":1}})"));
  vm->mStreaming->switchToChannelNumber("7.2");
  EXPECT_TRUE(SimSaw(set + R"("major":7,"minor":2}})"));
  StopStream(vm);
}

// ---- Channel overlays

// A favourite list of channels given as JSON objects (favourite entries of the account service).
SE_Ref<CSE_TACChannelList> Favourites(const std::vector<std::string>& channels) {
  SE_Ref<ISE_KeyValueSet> header = SE_TACTest::Json("{}");
  SE_Ref<CSE_TACChannelList> list = SE_Ref<CSE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, header.Get(), SE::kFavListPropIdRows));
  for (const std::string& c : channels) {
    SE_Ref<ISE_KeyValueSet> kv = SE_TACTest::Json(c);
    ISE_SMPropSet* channel = TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), SE::kStationPropIdRows);
    EXPECT_EQ(list->AddChannel(*channel, 0), SE::SE_TAC_OK);
  }
  return list;
}

TEST_F(StreamingBarTest, ChannelLogoOfTheSelectedFavourite) {
  m_vm = PL::Make<NUIViewManager>(PL::Ref<PL::Window>());
  m_vm->mSession.mControllerDict = PL::Value(PL::Value::DictType{});
  m_vm->mSession.mControllerDict.Set("ChannelLogoViewTimerDelay", 3.0);
  SE_Ref<CSE_TACChannelList> list = Favourites({
      R"({"favouriteStationId":1,"callSign":"KTVA","stationNumber":"702","networkAffiliateId":1234})",
      R"({"favouriteStationId":2,"callSign":"KTVB"})",
      R"({"favouriteStationId":3,"stationNumber":"5.1","networkAffiliateId":"77"})",
  });
  m_vm->mHandles.mUserFavoriteList = SE_Ref<SE::ISE_TACChannelList>(list.Get());
  m_vm->setBooleanState(EBooleanStateFavoritesAvailable, true);
  struct Row {
    int32_t index;
    std::string image, text;
  } rows[] = {{0, "1234.png", "KTVA(702)"}, {1, ".png", ""}, {2, "77.png", ""}};
  PL::Ref<PL::View> previous;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    m_vm->mStreaming->mSelectedFavIndex = r.index;
    m_vm->mChannelOverlays->showChannelLogosView();
    auto* logo = dynamic_cast<NUIChannelLogoView*>(m_vm->mChannelOverlays->mChannelLogoView.Get());
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->mImageName, r.image);
    EXPECT_EQ(logo->mDisplayString, r.text);
    EXPECT_NE(logo, previous.Get());  // a new box replaces the shown one
    ASSERT_TRUE(m_vm->mChannelOverlays->mChannelLogoViewTimer);
    EXPECT_DOUBLE_EQ(m_vm->mChannelOverlays->mChannelLogoViewTimer->Interval(), 3.0);
    previous = m_vm->mChannelOverlays->mChannelLogoView;
  }
  Advance(std::chrono::milliseconds(3100));
  EXPECT_FALSE(m_vm->mChannelOverlays->mChannelLogoView);
  // An index outside the list shows nothing; the swipe change needs an index inside the list and records
  // the call sign while counting is allowed.
  for (int32_t index : {3, -1}) {
    m_vm->mStreaming->mSelectedFavIndex = index;
    m_vm->mChannelOverlays->showChannelLogosView();
    EXPECT_FALSE(m_vm->mChannelOverlays->mChannelLogoView) << index;
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->mStreaming->changeChannelWhileLeftRightSwipe();
    EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty()) << index;
  }
  m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
  m_vm->mStreaming->mSelectedFavIndex = 0;
  m_vm->mStreaming->changeChannelWhileLeftRightSwipe();
  // The favourite chosen by a swipe (method 2) is counted by its call sign.
  ASSERT_TRUE(m_vm->analyticsRecorder()->mReporterCount);
  ASSERT_FALSE(m_vm->analyticsRecorder()->mReporterCount->mCallSignsArray.empty());
  EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->mCallSignsArray.back()->mString, "KTVA");
  EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->mCallSignsArray.back()->mMethod, 2);
}

TEST_F(StreamingBarTest, TimedOverlaysReplaceAndExpire) {
  WriteAcceptedArchive();
  Launch();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm && vm->mViewController);
  PL::View* root = vm->mViewController->GetView();
  const double upDown = vm->mSession.mControllerDict.Find("ChannelUpDownViewTimerDelay")->AsReal();
  const double swipe = vm->mSession.mControllerDict.Find("SwipeErrorViewTimerDelay")->AsReal();
  ASSERT_GT(upDown, 1.0);

  vm->mChannelOverlays->showChannelUpDownView(1);
  PL::Ref<PL::View> first = vm->mChannelOverlays->mChannelUpDownView;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Superview(), root);
  Advance(std::chrono::milliseconds(static_cast<int>(upDown * 1000) - 500));
  // A second one replaces the first and restarts the delay.
  vm->mChannelOverlays->showChannelUpDownView(2);
  EXPECT_EQ(first->Superview(), nullptr);
  ASSERT_TRUE(vm->mChannelOverlays->mChannelUpDownView);
  EXPECT_EQ(dynamic_cast<NUIChannelUpDownView*>(vm->mChannelOverlays->mChannelUpDownView.Get())->mType, 2);
  Advance(std::chrono::milliseconds(800));
  EXPECT_TRUE(vm->mChannelOverlays->mChannelUpDownView);
  Advance(std::chrono::milliseconds(static_cast<int>(upDown * 1000)));
  EXPECT_FALSE(vm->mChannelOverlays->mChannelUpDownView);
  EXPECT_FALSE(vm->mChannelOverlays->mChannelUpDownTimer);

  // A swipe error is shown only when none is.
  vm->mChannelOverlays->showErrorMessageWhileLeftRightSwipe(1);
  PL::Ref<PL::View> error = vm->mChannelOverlays->mFavoriteSwipeErrorView;
  ASSERT_TRUE(error);
  vm->mChannelOverlays->showErrorMessageWhileLeftRightSwipe(2);
  EXPECT_EQ(vm->mChannelOverlays->mFavoriteSwipeErrorView.Get(), error.Get());
  Advance(std::chrono::milliseconds(static_cast<int>(swipe * 1000) + 100));
  EXPECT_FALSE(vm->mChannelOverlays->mFavoriteSwipeErrorView);
  EXPECT_EQ(error->Superview(), nullptr);

  // Without favourites available, or without a list, no logo.
  vm->mChannelOverlays->showChannelLogosView();
  EXPECT_FALSE(vm->mChannelOverlays->mChannelLogoView);
  vm->setBooleanState(EBooleanStateFavoritesAvailable, true);
  vm->mChannelOverlays->showChannelLogosView();
  EXPECT_FALSE(vm->mChannelOverlays->mChannelLogoView);
  vm->mStreaming->changeChannelWhileLeftRightSwipe();

  // A timer that fires after its view manager is gone does nothing (below).
  vm->mStreaming->mSelectedFavIndex = -1;
  vm->mChannelOverlays->showChannelUpDownView(1);
  PL::Application::Shared().SetDelegate(nullptr);
  m_delegate.reset();
  Advance(std::chrono::milliseconds(static_cast<int>(upDown * 1000) + 100));
}

}  // namespace
}  // namespace NUI_Test
