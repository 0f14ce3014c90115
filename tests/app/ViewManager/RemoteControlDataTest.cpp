// The remote-control data of the view manager: the IR list, the digit test, the priority order and count,
// the streaming-bar labels, the tuner remote, the tab switches, the DVR keys and the D-pad decision, over
// the engine's real remote control. Its description comes from the remote-definition fake (key map and a
// package made by the fake's package writer) or from key maps in its cache folder; the connected device
// is a small stand-in that only says which input is current.
#include <filesystem>

#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "Player/Tavrabox.h"
#include "Player/VideoInput.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RemoteControl.h"
#include "RCIL/RefusingDevice.h"
#include "RCIL/RemoteFixtures.h"
#include "Streaming/NUIStreamingView.h"
#include "app/AppFixture.h"
#include "app/Remote/RemoteCommandDoubles.h"
#include "app/ViewManager/RefusingPlayerDevice.h"
#include "support/HttpLayer.h"
#include "support/Wait.h"

namespace NUI_Test {
namespace {

using SE_RemoteTest::D8;
using SE_RemoteTest::JsonText;
using SE_RemoteTest::KeyMapJson;
using SE_RemoteTest::KmEntry;
using SE_RemoteTest::S;
using SE_RCIL::SE_RCIL_OK;

// The doubles here return this one failure for whatever they do not model, so code under test that
// strays into such a call sees an error rather than made-up data.
constexpr SE::SE_Result kRefused = SE::SE_Code(0x80030000);
// Both sides must hold the same key: SetUp stores it in the settings and LoadFromFake starts the
// fake with it.
constexpr const char* kClientKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// The device under the remote control: no property answers (no key is sent in these tests).
using SilentDevice = SE_RemoteTest::RefusingDevice;

// The connected device as the view manager sees it: only its current input (a tuner or not, or none).
class InputOnly final : public SE::ISE_TB_VideoInput {
 public:
  // The flag passed here is the only thing that differs between two inputs. SE_IsConfigured
  // answers 1 either way, so a test result can depend on the input being a tuner but not on its
  // configuration.
  explicit InputOnly(bool tuner) : m_tuner(tuner) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return kRefused; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return kRefused; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return kRefused; }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return kRefused; }
  SE::SE_Result SE_LoadInputCfg(const uint32_t&) override { return kRefused; }
  SE::SE_Result SE_GetChannel(SE::ISE_TBTunerChannel**, uint32_t, int32_t, uint8_t) override { return kRefused; }
  SE::SE_Result SE_GetInputDeviceName(CSE_UAL_Desc16&) override { return kRefused; }
  SE::SE_Result SE_GetTunerChannelMap(SE_STunerChannel*, int32_t&) override { return kRefused; }
  uint8_t SE_IsTuner() override { return m_tuner ? 1 : 0; }
  uint8_t SE_IsConfigured() override { return 1; }

 private:
  bool m_tuner;
};

// Lets a test choose among three situations: a tuner, another input, or a connected device that
// has no current input. The last differs from having no device, which tests express by leaving the
// view manager's box handle empty.
class BoxWithInput final : public RefusingPlayerDevice {
 public:
  enum Input { kNone, kTuner, kSetTopBox };
  explicit BoxWithInput(Input input) : RefusingPlayerDevice(kRefused), m_input(input) {}
  SE::SE_Result GetCurrentVideoInput(SE::ISE_TB_VideoInput** out) override {
    // On failure the out pointer is left untouched, so a caller has to look at the result and not
    // at the pointer.
    if (m_input == kNone || !out) return SE::SE_Code(0x80070000);
    *out = SE_InitNewObject(new InputOnly(m_input == kTuner));
    // Each successful call hands out a newly made input and keeps no pointer to it; the receiver
    // is left to release it.
    return 0x70000;
  }

 private:
  Input m_input;
};

// A command whose function list has names that cannot be read (null at the given positions).
using RemoteTest_Doubles::KeyCommandDouble;

// Keys of a description: one per entry, codes 1, 2, ... in order (so each sits at its place code - 1).
struct Key {
  // One string holds all function names of the key, separated by commas, as in "F_CHUP,F_DVR". An
  // empty string makes a key without functions.
  const char* functions;
  const char* nextMenu = "";
};
// Numbers the keys from 1 in the order given, so the second key gets code 2 and the name "Key 2".
// KeyList produces the same run of codes, and the two must stay in step for the remote control to
// be asked for exactly the keys described.
std::vector<KmEntry> Entries(const std::vector<Key>& keys) {
  std::vector<KmEntry> out;
  for (size_t i = 0; i < keys.size(); ++i) {
    const int code = static_cast<int>(i) + 1;
    out.push_back({code, "Key " + std::to_string(code), "General", "", "", keys[i].functions, keys[i].nextMenu});
  }
  return out;
}

// Sets up a real remote control and a view manager that do not know each other yet. LoadCached and
// LoadFromFake join them by filling mSDK_RemoteControl, and Connect adds the device, so a test
// that calls none of these runs the controller with empty handles.
class RemoteControlDataTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ClientKey, kClientKey);
    ASSERT_EQ(m_httpLayer.Start(m_http.Path()), SE_HTTP::SE_HTTP_OK);
    m_device.Attach(SE_InitNewObject(new SilentDevice()));
    // The remote control gets the address of m_listener, the silent device and the cache folder.
    // LoadCached writes into that same folder, which is how a key map reaches the remote control
    // without a download.
    m_remote.Attach(SE_RCIL::ISE_TB_RemoteControlEx::GetInstance(&m_listener, m_device.Get(), D8(m_cache.Path())));
    ASSERT_TRUE(m_remote);
    m_vm = PL::Make<NUIViewManager>(PL::Ref<PL::Window>());
  }
  void TearDown() override {
    // TearDown also runs after SetUp stopped at a failed assertion, so the view manager and the
    // remote control may both still be null here.
    if (m_vm) {
      m_vm->mHandles.mSDK_RemoteControl.Reset();
      m_vm->mHandles.mSDK_TavraBox.Reset();
      // The IR items and the DVR keys hold references to commands. They are dropped while the
      // remote control still exists, and only then is it cleaned up and released.
      m_vm->mRemote->cleanRemoteUIArray();
      m_vm->mRemote->mRemoteBarData.Reset();
    }
    if (m_remote) m_remote->CleanUp();
    m_remote.Reset();
    m_httpLayer.Stop();
    m_remoteFake.Stop();
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::ClientKey);
    AppTest::TearDown();
  }

  // Loads a description of keys from a key map in the remote control's cache folder.
  void LoadCached(const std::vector<Key>& keys) {
    // Emptying the folder keeps a table row from loading the key map of the row before it.
    std::filesystem::remove_all(m_cache.Path());
    std::filesystem::create_directories(m_cache.Path());
    // The view manager lets go of the remote control before CleanUp discards the old description;
    // it gets the handle back only after the new one has loaded.
    m_vm->mHandles.mSDK_RemoteControl.Reset();
    m_remote->CleanUp();
    // The file name is made of the same device type, manufacturer and setup code that Params
    // gives, and all three must agree for the key map to be found. The stream is a temporary, so
    // the file is flushed and closed at the end of this statement, before the load begins.
    std::ofstream(m_cache.File("CABLE.MAKER.123.json")) << KeyMapJson(Entries(keys));
    ASSERT_EQ(m_remote->SetRemoteControlParms(Params(""), KeyList(keys.size()).Get()), SE_RCIL_OK);
    ASSERT_EQ(m_remote->LoadRemoteControlData(SE_RCIL::RCIL_LOAD_KEYMAP), SE_RCIL_OK);
    // The count is checked at once, without waiting, because a cached key map is expected to be in
    // place when the load call returns. A failed assertion leaves only this helper, which is why
    // the table tests look at HasFatalFailure afterwards.
    ASSERT_EQ(m_remote->GetCommandCount(), keys.size());
    m_vm->mHandles.mSDK_RemoteControl = SE_Ref<SE_RCIL::ISE_TB_RemoteControl>(m_remote.Get());
  }

  // Serves a description of keys from the remote-definition fake (its key map and a package of our
  // writer) and lets the remote control download it.
  void LoadFromFake(const std::vector<Key>& keys) {
    // The fake is started here and not in SetUp, so tests that use only cached key maps do not
    // need the process.
    ASSERT_TRUE(m_remoteFake.Start("remotefake.py", {"--client-key", kClientKey})) << m_remoteFake.Error();
    const std::string package =
        R"([{"name":"Remote.json","text":)" + JsonText(SE_RemoteTest::RemoteJson()) +
        R"(},{"name":"Skin.json","text":)" + JsonText(SE_RemoteTest::SkinJson()) + "}]";
    // The fake receives two descriptions: the wanted keys, and a default with F_POWER alone. With
    // the four keys of the download test, ending up with the default would give a count of 1, and
    // the wait below would fail instead of passing on the wrong data.
    const std::string reply = m_remoteFake.Control(
        R"({"cmd":"remote_set","device_type":"CABLE","manufacturer":"MAKER","code":"123","remotes":[{"matchCount":1,"version":"v1","keymap":)" +
        KeyMapJson(Entries(keys)) + R"(,"package":)" + package + R"(}],"default":{"version":"d1","keymap":)" +
        KeyMapJson(Entries({{"F_POWER"}})) + R"(,"package":)" + package + "}}");
    ASSERT_TRUE(SE_Test::ReplyOk(reply)) << reply;
    // The fake's reply supplies the address of the list. Being non-empty, it also makes Params ask
    // for the skin, which matches the load mode used next.
    ASSERT_EQ(m_remote->SetRemoteControlParms(Params(SE_Test::JsonMember(reply, "list_url")),
                                              KeyList(keys.size()).Get()),
              SE_RCIL_OK);
    ASSERT_EQ(m_remote->LoadRemoteControlData(SE_RCIL::RCIL_LOAD_KEYMAP_AND_SKIN), SE_RCIL_OK);
    // The download goes on after the load call has returned, so the command count is polled until
    // it equals the number of keys described.
    ASSERT_TRUE(SE_Test::WaitUntil([&] { return m_remote->GetCommandCount() == keys.size(); }, 60s,
                                   std::chrono::milliseconds(5)));
    m_vm->mHandles.mSDK_RemoteControl = SE_Ref<SE_RCIL::ISE_TB_RemoteControl>(m_remote.Get());
  }

  static SE_RCIL::_REMOTE_REQUEST_PARAMS_X Params(const std::string& listUrl) {
    SE_RCIL::_REMOTE_REQUEST_PARAMS_X p;
    p.m_deviceType = D8("CABLE");
    p.m_manufacturer = D8("MAKER");
    p.m_setupCode = D8("123");
    p.m_listUrl = D8(listUrl);
    // An empty list address marks the cache-only case, in which no skin is requested.
    p.m_skinWanted = listUrl.empty() ? 0 : 1;
    return p;
  }
  static SE_Ref<ISE_SMData> KeyList(size_t n) {
    std::vector<uint8_t> codes;
    // Codes run from 1 to n, one byte each, so n must not exceed 255; a code of 256 would be
    // stored as 0.
    for (size_t c = 1; c <= n; ++c) codes.push_back(static_cast<uint8_t>(c));
    SE_Ref<ISE_SMData> list;
    ISE_SMData::SE_SMNewData(list.Out());
    // For n of 0 the list object is still returned, but no data is set on it.
    if (list && !codes.empty()) list->SE_SetData(codes.data(), static_cast<uint32_t>(codes.size()));
    return list;
  }
  void Connect(BoxWithInput::Input input) {
    // Replaces the box the view manager held, so tests can call this again to change the input.
    m_vm->mHandles.mSDK_TavraBox.Attach(SE_InitNewObject(new BoxWithInput(input)));
  }

  // The first function name of each item of the IR list.
  std::vector<std::string> FirstFunctions() const {
    std::vector<std::string> out;
    for (const PL::Ref<PL::Object>& o : m_vm->mRemote->mRemoteUIArray) {
      auto* item = dynamic_cast<NUIIrRemoteItem*>(o.Get());
      if (!item) {
        // An item of another type is recorded as text instead of being skipped, so a wrong kind of
        // item shows up in the comparison at its own position.
        out.push_back("<not an IR item>");
        continue;
      }
      SE_Ref<SE_RCIL::ISE_TB_RemoteFunctions> f =
          SE_Ref<SE_RCIL::ISE_TB_RemoteFunctions>::Adopt(item->mRemoteCommand()->GetRemoteFunctions());
      CSE_UAL_Desc8 name;
      out.push_back(f && f->GetFunctionNameByIndex(0, name) ? S(name) : "<none>");
    }
    return out;
  }
  std::vector<std::string> Labels() const {
    std::vector<std::string> out;
    for (const PL::Ref<PL::Object>& o : m_vm->mRemote->mRemoteUIArray) {
      auto* item = dynamic_cast<NUIIrRemoteItem*>(o.Get());
      // A labelled item gives "text|picture" and an unlabelled one a plain "-". A label without a
      // picture would read "text|-", so the two cases stay distinct.
      out.push_back(item && item->mCommandName() ? *item->mCommandName() + "|" + item->mImageName().value_or("-")
                                                 : "-");
    }
    return out;
  }
  // Rows "key|picture" with the key's text in place of the key (several keys share a wording).
  static std::vector<std::string> Texts(std::vector<std::string> rows) {
    // "MenuRemoteText|RMTMENU.png" becomes the shown wording of MenuRemoteText followed by
    // "|RMTMENU.png". A row without a bar, such as "-", passes through unchanged.
    for (std::string& r : rows)
      if (const size_t bar = r.find('|'); bar != std::string::npos)
        r = PL::Bundle::Main().LocalizedString(r.substr(0, bar)) + r.substr(bar);
    return rows;
  }

  SE_Test::TempDir m_http;
  SE_Test::TempDir m_cache;
  SE_Test::HttpLayer m_httpLayer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
  SE_Test::PeerProcess m_remoteFake;
  // Declared before m_remote and so destroyed after it, since the remote control was given this
  // object's address.
  SE_RemoteTest::RecordingListener m_listener;
  SE_Ref<SilentDevice> m_device;
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> m_remote;
};

// The description's own example, downloaded from the fake: the digit key is left out, the priority list
// puts the guide key first, and the first two keys get the streaming bar's labels.
TEST_F(RemoteControlDataTest, DownloadedDescriptionGivesTheListInPriorityOrder) {
  // The four keys get codes 1 to 4. F_DIGIT_0 is dropped, the other three are all in the priority
  // list, and so the sorted count equals the list's size of 3. F_POWER comes third and gets no
  // label.
  LoadFromFake({{"F_MENU"}, {"F_DIGIT_0"}, {"F_POWER"}, {"F_PROGUIDE"}});
  if (HasFatalFailure()) return;
  m_vm->mRemote->createRemoteUIArray();
  EXPECT_EQ(FirstFunctions(), (std::vector<std::string>{"F_PROGUIDE", "F_MENU", "F_POWER"}));
  EXPECT_EQ(m_vm->mRemote->mNoOfRemotesSorted, 3u);
  EXPECT_EQ(Labels(), Texts({"GuideRemoteText|RMTGUIDE.png", "MenuRemoteText|RMTMENU.png", "-"}));

  // Connected to a set-top box: the IR list stays and the full-remote tab is offered.
  Connect(BoxWithInput::kSetTopBox);
  m_vm->mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
  m_vm->mRemote->createRemoteDBArray();
  EXPECT_FALSE(m_vm->mRemote->mRemoteTypeTuner);
  EXPECT_FALSE(m_vm->mRemote->mRemoteBarData->mIsTunerRemote);
  EXPECT_TRUE(m_vm->mRemote->mRemoteBarData->mShowAllTab);
  // Three items show that the IR list was not exchanged for the tuner remote, which has four.
  EXPECT_EQ(m_vm->mRemote->mRemoteUIArray.size(), 3u);
}

TEST_F(RemoteControlDataTest, PriorityOrderTable) {
  // Each row gives keys in description order and the order expected after sorting. Every priority
  // name pulls the first key that has it to the front; keys not pulled follow in their old order.
  // In the first row F_MENU moves ahead of F_POWER, while the second F_MENU stays behind with
  // F_MUTE_X.
  struct Row {
    const char* name;
    std::vector<Key> keys;
    std::vector<std::string> order;  // first function of each item
    // Counts the keys moved by the priority list, not the items: the first row has four items but
    // only 2 moved. The "case counts" row expects 0, as names must match in case too.
    uint32_t sorted;
    // A "-" does not mean that a key was unsorted: F_POWER and F_DIG_12 are both moved, yet have
    // no label. The label may also come from a later name of the key, as with "F_CHUP,F_DVR",
    // which shows the DVR label.
    std::vector<std::string> labels;
  } rows[] = {
      {"two menu keys: only the first moves",
       {{"F_POWER"}, {"F_MENU"}, {"F_MENU"}, {"F_MUTE_X"}},
       {"F_MENU", "F_POWER", "F_MENU", "F_MUTE_X"},
       2,
       {"MenuRemoteText|RMTMENU.png", "-", "-", "-"}},
      {"a key with two listed names moves once, at its first",
       {{"F_CHUP,F_DVR"}, {"F_LASTCH"}},
       {"F_CHUP", "F_LASTCH"},
       2,
       {"DVRRemoteText|RMTDVR.png", "LastChannelRemoteText|RMTLASTCH.png"}},
      {"names not in the list keep their order after the listed ones",
       {{"F_ZOOM"}, {"F_WIDE"}, {"F_DIG_12"}, {"F_POWER"}},
       {"F_POWER", "F_DIG_12", "F_ZOOM", "F_WIDE"},
       2,
       {"-", "-", "-", "-"}},
      {"case counts", {{"f_menu"}, {"F_Menu"}}, {"f_menu", "F_Menu"}, 0, {"-", "-"}},
      {"one key alone gets its label", {{"F_PROGUIDE"}}, {"F_PROGUIDE"}, 1, {"GuideRemoteText|RMTGUIDE.png"}},
      {"only the first two are labelled",
       {{"F_LASTCH"}, {"F_MENU"}, {"F_DVR"}},
       {"F_DVR", "F_MENU", "F_LASTCH"},
       3,
       {"DVRRemoteText|RMTDVR.png", "MenuRemoteText|RMTMENU.png", "-"}},
      {"a key without functions stays among the rest", {{""}, {"F_EXIT"}}, {"F_EXIT", "<none>"}, 1, {"-", "-"}},
      {"only digits: an empty list", {{"F_DIGIT_1"}, {"F_DIGIT_2"}}, {}, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LoadCached(r.keys);
    if (HasFatalFailure()) return;
    // Called again for each row with no cleaning in between, so it has to replace the old list and
    // restart the count; the last row expects both to be empty after fuller ones.
    m_vm->mRemote->createRemoteUIArray();
    EXPECT_EQ(FirstFunctions(), r.order);
    EXPECT_EQ(m_vm->mRemote->mNoOfRemotesSorted, r.sorted);
    EXPECT_EQ(Labels(), Texts(r.labels));
  }
  // Adding or removing a priority name means changing this number as well.
  EXPECT_EQ(NUIRemoteController::RemotePriorityFunctions().size(), 56u);
}

TEST_F(RemoteControlDataTest, DigitTest) {
  // The rows fix how a list of names is read in order. A digit name makes the answer true, but a
  // later short or unreadable name makes it false again, so F_DIGIT_0 then F_ENTER is not numeric.
  // A long name that is no digit ends the reading: F_CURSOR_UP hides the digit after it, while
  // F_OK does not. The prefix F_DIGIT_ is eight characters long and is enough by itself.
  struct Row {
    const char* name;
    std::vector<const char*> functions;  // null: a name that cannot be read
    bool numeric;
  } rows[] = {
      {"a digit alone", {"F_DIGIT_0"}, true},
      {"a digit then a short name", {"F_DIGIT_0", "F_ENTER"}, false},
      {"a long other name ends the reading", {"F_CURSOR_UP", "F_DIGIT_0"}, false},
      {"a short name then a digit", {"F_OK", "F_DIGIT_3"}, true},
      {"two digits", {"F_DIGIT_1", "F_DIGIT_2"}, true},
      {"exactly the prefix", {"F_DIGIT_"}, true},
      {"seven characters", {"F_DIGIT"}, false},
      {"lower case", {"f_digit_0"}, false},
      {"no function names", {}, false},
      {"an unreadable name then a digit", {nullptr, "F_DIGIT_4"}, true},
      {"a digit then an unreadable name", {"F_DIGIT_4", nullptr}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SE_Ref<SE_RCIL::ISE_RemoteCommand> c =
        SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(SE_InitNewObject(new KeyCommandDouble("x", 1, r.functions)));
    EXPECT_EQ(m_vm->mRemote->checkIfNumericCommand(c.Get()), r.numeric);
  }
  // The engine's own command: an empty list is no list at all.
  SE_Ref<SE_RCIL::ISE_RemoteCommand> none = SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(
      SE_RCIL::CSE_RemoteCommand::GetInstance(D8("Key"), D8(""), D8(""), D8(""), D8(""), 3));
  ASSERT_TRUE(none);
  EXPECT_FALSE(m_vm->mRemote->checkIfNumericCommand(none.Get()));
  // A null command is accepted and counts as not numeric.
  EXPECT_FALSE(m_vm->mRemote->checkIfNumericCommand(nullptr));
}

TEST_F(RemoteControlDataTest, DvrSlots) {
  const std::string disabled = "off";
  // There are always six slots, in the order rewind, replay, play, pause, skip and forward. Replay
  // and skip accept a second function name, used only if no key has the first. A slot with no key
  // stays in the array, disabled, with the picture and label of its first name.
  struct Row {
    const char* name;
    std::vector<Key> keys;
    std::vector<std::string> slots;  // "picture label" and " off" when disabled
    // True when at least one slot found a key, given that the flag was true beforehand. The last
    // row also shows that F_rewind does not match F_REWIND.
    bool dvrTab;
  } rows[] = {
      {"every first name",
       {{"F_REWIND"}, {"F_INSTREPLAY"}, {"F_PLAY"}, {"F_PAUSE"}, {"F_QUICKSKIP"}, {"F_FFWD"}},
       {"RMTREWIND.png DVRTabRewindText", "RMTINSTREPLAY.png DVRTabReplayText", "RMTPLAY.png DVRTabPlayText",
        "RMTPAUSE.png DVRTabPauseText", "RMTQUICKSKIP.png DVRTabQckSkpText", "RMTFFWD.png DVRTabForwardText"},
       true},
      {"skip forward alone: the second name",
       {{"F_POWER"}, {"F_SKIPFWD"}},
       {"RMTREWIND.png DVRTabRewindText off", "RMTINSTREPLAY.png DVRTabReplayText off",
        "RMTPLAY.png DVRTabPlayText off", "RMTPAUSE.png DVRTabPauseText off",
        "RMTSKIPFWD.png DVRTabSkipForwardText", "RMTFFWD.png DVRTabForwardText off"},
       true},
      {"skip back alone: the second name",
       {{"F_SKIPBACK"}},
       {"RMTREWIND.png DVRTabRewindText off", "RMTSKIPBACK.png DVRTabSkipBackText", "RMTPLAY.png DVRTabPlayText off",
        "RMTPAUSE.png DVRTabPauseText off", "RMTQUICKSKIP.png DVRTabQckSkpText off", "RMTFFWD.png DVRTabForwardText off"},
       true},
      {"both names: the first wins",
       {{"F_SKIPBACK"}, {"F_INSTREPLAY"}, {"F_SKIPFWD"}, {"F_QUICKSKIP"}},
       {"RMTREWIND.png DVRTabRewindText off", "RMTINSTREPLAY.png DVRTabReplayText", "RMTPLAY.png DVRTabPlayText off",
        "RMTPAUSE.png DVRTabPauseText off", "RMTQUICKSKIP.png DVRTabQckSkpText", "RMTFFWD.png DVRTabForwardText off"},
       true},
      {"none of the eight names",
       {{"F_POWER"}, {"F_MENU"}, {"F_rewind"}},
       {"RMTREWIND.png DVRTabRewindText off", "RMTINSTREPLAY.png DVRTabReplayText off",
        "RMTPLAY.png DVRTabPlayText off", "RMTPAUSE.png DVRTabPauseText off", "RMTQUICKSKIP.png DVRTabQckSkpText off",
        "RMTFFWD.png DVRTabForwardText off"},
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LoadCached(r.keys);
    if (HasFatalFailure()) return;
    m_vm->mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
    // createDVRBarData can clear this flag but does not set it, so the rows need it true at the
    // start to tell the two outcomes apart.
    m_vm->mRemote->mRemoteBarData->mShowDvrTab = true;  // as decided before
    m_vm->mRemote->createDVRBarData();
    std::vector<std::string> slots;
    for (const PL::Ref<NUIDVRBarBtnItem>& b : m_vm->mRemote->mRemoteBarData->mDVRTabArray) {
      // KeyOfText turns the shown label back into its string key, so the rows can be written with
      // keys and do not depend on the wording.
      slots.push_back(b->mImageName() + " " + KeyOfText(b->mDisplayName()) + (b->mEnabled() ? "" : " " + disabled));
      // A slot is enabled exactly when it holds a command.
      EXPECT_EQ(b->mEnabled(), b->mRemoteCmd() != nullptr);
    }
    EXPECT_EQ(slots, r.slots);
    EXPECT_EQ(m_vm->mRemote->mRemoteBarData->mShowDvrTab, r.dvrTab);
  }
  // A tab already hidden stays hidden.
  LoadCached({{"F_PLAY"}});
  m_vm->mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
  m_vm->mRemote->createDVRBarData();
  EXPECT_EQ(m_vm->mRemote->mRemoteBarData->mDVRTabArray.size(), 6u);
  EXPECT_FALSE(m_vm->mRemote->mRemoteBarData->mShowDvrTab);
}

TEST_F(RemoteControlDataTest, AKeyHoldsItsCommandOnce) {
  LoadCached({{"F_PLAY"}, {"F_MENU"}});
  SE_Ref<SE_RCIL::ISE_RemoteCommand> play =
      SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(m_remote->GetCommandByFunction(D8("F_PLAY")));
  ASSERT_TRUE(play);
  // Read while the test already holds its own reference, so the baseline includes that one and
  // whatever the remote control holds.
  const int32_t before = play->SE_RefCount();
  m_vm->mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
  m_vm->mRemote->createDVRBarData();
  m_vm->mRemote->createRemoteUIArray();
  EXPECT_EQ(play->SE_RefCount(), before + 2);  // the DVR key's and the IR item's
  // Dropping the list and the bar data must give back exactly the two references taken. A higher
  // count at the end would mean a command that is never freed.
  m_vm->mRemote->cleanRemoteUIArray();
  m_vm->mRemote->mRemoteBarData.Reset();
  EXPECT_EQ(play->SE_RefCount(), before);
}

// Anything that is not known to be another input counts as a tuner: no device, and a device
// without a current input, lead to the same four fixed keys as a real tuner. Only the set-top box
// rows keep the IR list.
TEST_F(RemoteControlDataTest, TunerRemoteAndTabsByInput) {
  struct Row {
    const char* name;
    BoxWithInput::Input input;  // kNone with connected false: no device at all
    bool connected;
    bool remote;  // a description is loaded
    bool tuner;
    // Three keys are loaded, but F_DIGIT_7 is left out of the IR list, so the set-top box has 2
    // items. The tuner's 4 do not depend on the description.
    size_t items;
    bool allTab;
  } rows[] = {
      {"tuner input", BoxWithInput::kTuner, true, true, true, 4, true},
      {"no device", BoxWithInput::kNone, false, true, true, 4, true},
      {"device without a current input", BoxWithInput::kNone, true, true, true, 4, true},
      {"set-top box with a description", BoxWithInput::kSetTopBox, true, true, false, 2, true},
      {"set-top box without a remote control", BoxWithInput::kSetTopBox, true, false, false, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LoadCached({{"F_MENU"}, {"F_CHUP"}, {"F_DIGIT_7"}});
    if (!r.remote) m_vm->mHandles.mSDK_RemoteControl.Reset();
    // Removes the box of the previous row; otherwise the "no device" row would still see the tuner
    // connected before it.
    m_vm->mHandles.mSDK_TavraBox.Reset();
    if (r.connected) Connect(r.input);
    m_vm->mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
    // The streaming view's remote button starts the other way round from what the row leads to.
    auto streaming = PL::Make<NUIStreamingView>(nullptr, false);
    PL::Button* remoteButton = streaming->mBarView->ButtonWithTag(EStreamingBarRemoteCmd);
    ASSERT_TRUE(remoteButton);
    remoteButton->SetEnabled(!r.allTab);
    // The view manager must hold the streaming view before the arrays are built, as that is how
    // the change reaches the remote button.
    m_vm->mStreamingView = streaming;
    // The IR list is built first and createRemoteDBArray then decides whether it stays or gives
    // way to the tuner keys.
    m_vm->mRemote->createRemoteUIArray();
    m_vm->mRemote->createRemoteDBArray();
    EXPECT_EQ(remoteButton->IsEnabled(), r.allTab);  // offered exactly when there are keys to show
    m_vm->mStreamingView.Reset();
    EXPECT_EQ(m_vm->mRemote->mRemoteTypeTuner, r.tuner);
    EXPECT_EQ(m_vm->mRemote->mRemoteBarData->mIsTunerRemote, r.tuner);
    EXPECT_EQ(m_vm->mRemote->mRemoteBarData->mShowAllTab, r.allTab);
    EXPECT_EQ(m_vm->mRemote->mRemoteUIArray.size(), r.items);
    if (r.tuner) {
      EXPECT_EQ(m_vm->mRemote->mNoOfRemotesSorted, 4u);
      std::vector<std::string> keys;
      for (const PL::Ref<PL::Object>& o : m_vm->mRemote->mRemoteUIArray) {
        auto* t = dynamic_cast<NUITunerRemoteItem*>(o.Get());
        // The next line uses the pointer, so a wrong item type has to stop the test here.
        ASSERT_NE(t, nullptr);
        keys.push_back(t->mCommandName() + "|" + t->mImageName() + " " + std::to_string(t->mCommandType()));
      }
      // Each key holds its label as shown: the string table's text, never the key itself.
      const std::vector<std::string> byKey = {"TunerRemoteKeypadText|RMTKEYPAD.png 4",
                                              "TunerRemoteLastChannelText|RMTLASTCH.png 3",
                                              "TunerRemoteChannelUpText|RMTCHUP.png 1",
                                              "TunerRemoteChannelDownText|RMTCHDOWN.png 2"};
      EXPECT_EQ(keys, Texts(byKey));
      // If a missing string came back as its own key, both sides of the comparison above would
      // hold that key and still agree; this check catches that. The second bound is needed because
      // a size mismatch above does not stop the test.
      for (size_t i = 0; i < keys.size() && i < byKey.size(); ++i) EXPECT_NE(keys[i], byKey[i]);
    }
  }
}

TEST_F(RemoteControlDataTest, NoRemoteControl) {
  // A set-top box is connected because without a device the tuner keys would fill the list, and
  // the empty case could not be seen.
  Connect(BoxWithInput::kSetTopBox);
  m_vm->mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
  // Both tab flags start true, so finding them false below proves that they were cleared and not
  // merely left at their defaults.
  m_vm->mRemote->mRemoteBarData->mShowDvrTab = true;
  m_vm->mRemote->mRemoteBarData->mShowAllTab = true;
  m_vm->mRemote->createRemoteUIArray();
  m_vm->mRemote->createRemoteDBArray();
  m_vm->mRemote->createDVRBarData();
  EXPECT_TRUE(m_vm->mRemote->mRemoteUIArray.empty());
  EXPECT_EQ(m_vm->mRemote->mNoOfRemotesSorted, 0u);
  EXPECT_FALSE(m_vm->mRemote->mRemoteBarData->mShowAllTab);
  // Without a remote control there are no slots at all, unlike a remote control that lacks the DVR
  // keys, which gives six disabled ones.
  EXPECT_TRUE(m_vm->mRemote->mRemoteBarData->mDVRTabArray.empty());
  EXPECT_FALSE(m_vm->mRemote->mRemoteBarData->mShowDvrTab);
}

TEST_F(RemoteControlDataTest, DPadDecision) {
  // The next menu must equal "D-PAD" exactly: another case, an empty text, one character more and
  // one character fewer are all refused. The function names play no part, as F_OK is refused too.
  LoadCached({{"F_MENU", "D-PAD"}, {"F_GUIDE", "d-pad"}, {"F_EXIT", ""}, {"F_INFO", "D-PAD2"}, {"F_OK", "D-PA"}});
  const std::vector<bool> expected = {true, false, false, false, false};
  for (uint16_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // Index i gives the key with code i + 1, so expected follows the order of the loaded keys.
    SE_Ref<SE_RCIL::ISE_RemoteCommand> c = SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(m_remote->GetCommandByIndex(i));
    ASSERT_TRUE(c);
    EXPECT_EQ(m_vm->mRemote->showOSDView(c.Get()), expected[i]);
  }
  EXPECT_FALSE(m_vm->mRemote->showOSDView(nullptr));
}

// ---- Default remote files

TEST_F(RemoteControlDataTest, DefaultFilesCopiedOnceAndNeverOverwritten) {
  const std::vector<std::string>& files = NUILifeCycleController::DefaultRemoteFiles();
  // The bundle's package is "Default.spr"; it becomes "Default.tpr" in the documents folder.
  EXPECT_EQ(NUILifeCycleController::DefaultRemoteFileSource("Default.tpr"), "Default.spr");
  EXPECT_EQ(NUILifeCycleController::DefaultRemoteFileSource("Default.PVR.json"), "Default.PVR.json");
  // Starts from a documents folder without the default files, so that the first call has all of
  // them to copy.
  for (const std::string& f : files) std::filesystem::remove(Doc(f));

  EXPECT_TRUE(m_vm->mLifeCycle->initializeRemoteControlResources());
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    EXPECT_EQ(ReadFile(Doc(f)), ReadFile(Resource(NUILifeCycleController::DefaultRemoteFileSource(f))));
    // Guards the comparison above, which would also hold if both files were missing or empty.
    EXPECT_FALSE(ReadFile(Doc(f)).empty());
  }
  // A second start copies nothing, and a newer file in the documents folder stays.
  WriteFile(Doc("Default.tpr"), "newer download");
  // The result is false although nothing went wrong: it says whether the last attempted copy
  // succeeded, and here no copy was attempted.
  EXPECT_FALSE(m_vm->mLifeCycle->initializeRemoteControlResources());
  EXPECT_EQ(ReadFile(Doc("Default.tpr")), "newer download");
}

TEST_F(RemoteControlDataTest, DefaultFilesTable) {
  // The result is that of the last copy attempted, not of all of them. In the first row six files
  // are copied, but the last fails, so it is false; in the second an early failure is covered by
  // later successes. In the third, the antenna file is present and the VCR file is not bundled, so
  // the satellite file's copy decides.
  struct Row {
    const char* name;
    std::vector<std::string> present;     // already in the documents folder
    // Names here and in broken are those of the bundle, while present and copied use those of the
    // documents folder. The package is therefore "Default.spr" in these two and "Default.tpr" in
    // the others.
    std::vector<std::string> notBundled;  // taken out of the bundle
    std::vector<std::string> broken;      // a folder in the bundle in the file's place: its copy fails
    bool result;
    std::vector<std::string> copied;
  } rows[] = {
      {"the last one fails", {}, {}, {"Default.ANTENNA.json"}, false,
       {"Default.tpr", "Default.CABLEBOX.json", "Default.DVDP.json", "Default.PVR.json", "Default.SATELLITE.json",
        "Default.VCR.json"}},
      {"an early failure, later copies succeed", {}, {}, {"Default.spr"}, true,
       {"Default.CABLEBOX.json", "Default.DVDP.json", "Default.PVR.json", "Default.SATELLITE.json",
        "Default.VCR.json", "Default.ANTENNA.json"}},
      {"the last one present: the result is the copy before",
       {"Default.ANTENNA.json"}, {"Default.VCR.json"}, {}, true,
       {"Default.tpr", "Default.CABLEBOX.json", "Default.DVDP.json", "Default.PVR.json", "Default.SATELLITE.json"}},
      {"nothing in the bundle", {}, {"Default.spr", "Default.CABLEBOX.json", "Default.DVDP.json", "Default.PVR.json",
                                     "Default.SATELLITE.json", "Default.VCR.json", "Default.ANTENNA.json"},
       {}, false, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The rows remove and replace bundle files, so the whole resource folder is copied afresh for
    // each one.
    std::filesystem::remove_all(m_resources.Path());
    std::filesystem::copy(SE_Test::PeerProcess::SourceDir() + "/resources", m_resources.Path(),
                          std::filesystem::copy_options::recursive);
    for (const std::string& f : NUILifeCycleController::DefaultRemoteFiles()) std::filesystem::remove(Doc(f));
    for (const std::string& f : r.present) WriteFile(Doc(f), "mine");
    for (const std::string& f : r.notBundled) std::filesystem::remove(Resource(f));
    for (const std::string& f : r.broken) {
      // The file has to go first, because a folder cannot be created under a name that a file
      // still holds.
      std::filesystem::remove(Resource(f));
      std::filesystem::create_directories(Resource(f) + "/inside");
    }
    EXPECT_EQ(m_vm->mLifeCycle->initializeRemoteControlResources(), r.result);
    for (const std::string& f : NUILifeCycleController::DefaultRemoteFiles()) {
      SCOPED_TRACE(f);
      const std::string source = NUILifeCycleController::DefaultRemoteFileSource(f);
      // Every default file is checked in each row, not just those listed: a present file must keep
      // its text, a copied one must equal its source, and any other must not exist.
      const bool present = std::find(r.present.begin(), r.present.end(), f) != r.present.end();
      const bool copied = std::find(r.copied.begin(), r.copied.end(), f) != r.copied.end();
      if (present) {
        EXPECT_EQ(ReadFile(Doc(f)), "mine");
      } else if (copied) {
        EXPECT_EQ(ReadFile(Doc(f)), ReadFile(Resource(source)));
      } else {
        // A failed copy must leave nothing behind, since a leftover would count as present at the
        // next start and block the real file.
        EXPECT_FALSE(std::filesystem::exists(Doc(f)));
      }
    }
  }
}

}  // namespace
}  // namespace NUI_Test
