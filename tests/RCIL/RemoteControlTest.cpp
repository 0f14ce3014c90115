// The remote control: key and channel requests of a set-top-box input and of a tuner input, with the
// definition loaded through the real data container from key maps in the cache folder, the engine's real
// timer thread for the channel entry, a small device object holding the current input, and a recording
// listener in the player's place.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/PlayerResults.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "OSAL/Clock.h"
#include "OSAL/Timer.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RemoteControl.h"
#include "RefusingDevice.h"
#include "RemoteFixtures.h"
#include "RemoteTestSupport.h"
#include "support/HttpLayer.h"
#include "support/TempDir.h"

namespace {

using namespace SE_RemoteTest;
using namespace SE_RCIL;

// These two player codes are what most request tests expect. Setup and look-up calls answer with
// SE_RCIL codes instead, so a failed input look-up in SetChannel is told apart from kNotSent.
constexpr SE::SE_Result kSent = SE::SE_PLAYER_OK;
constexpr SE::SE_Result kNotSent = SE::SE_PLAYER_FAIL;

// The channel a tuner shows.
class TestChannel final : public SE::ISE_TBTunerChannel {
 public:
  explicit TestChannel(const char* text) : m_text(text) {}
  uint32_t SE_GetType() override { return 8; }
  // The comma operator first stores 0 in out and then returns 0x30000; the property getters below
  // use the same form.
  SE::SE_Result SE_GetFrequency(int32_t& out) override { return out = 0, 0x30000; }
  SE::SE_Result SE_GetSignalStrength(int32_t&) override { return SE::SE_Code(0x80030000); }
  SE::SE_Result SE_GetChannelNumberAsString(CSE_UAL_Desc16& out) override {
    out = m_text;
    return 0x30000;
  }
  SE::SE_Result SE_GetDigitalProgramInfo(_SE_DigitalProgramInfo&) override { return SE::SE_Code(0x80030000); }
  // The numeric answer is fixed at 0 and -1 whatever the text says, so the "already on 7" and
  // "already on 12.3" cases can only succeed by comparing the channel text.
  int32_t SE_GetChannelNumber(uint32_t& major, int32_t& minor) override {
    major = 0;
    minor = -1;
    return 1;
  }

 private:
  CSE_UAL_Desc16 m_text;
};

// One input: a tuner or a set-top box, with the digit count and Enter flag of its channel numbers.
class TestInput final : public ISE_TBInput {
 public:
  // A negative digits or enter makes the matching property fail, while 0 is a real answer. A null
  // current means that the input has no current channel.
  TestInput(bool tuner, bool split, int32_t digits, int32_t enter, const char* current)
      : m_tuner(tuner), m_split(split), m_digits(digits), m_enter(enter), m_current(current) {}

  // A successful query hands the caller a reference that it must release. On an unknown id the
  // call fails and leaves out untouched.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    if (!out) return SE::SE_Code(0x80030000);
    // The cast to the requested interface comes before the pointer turns into void, so a caller
    // can cast it straight back to that interface.
    if (id == SE_IID::TBInput) {
      *out = static_cast<ISE_TBInput*>(this);
    } else if (id == SE_IID::BaseEx) {
      *out = static_cast<ISE_BaseEx*>(this);
    } else {
      return SE::SE_Code(0x80030000);
    }
    AddRef();
    return 0x30000;
  }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_Code(0x80030000); }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return SE::SE_Code(0x80030000); }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override {
    // Properties 4010 and 4011 are the digit count and the Enter flag. With -1 for either, the
    // read is refused and SetChannel has to cope, as the "unreadable" case shows.
    if (id == 4010 && m_digits >= 0) return value = m_digits, 0x30000;
    if (id == 4011 && m_enter >= 0) return value = m_enter, 0x30000;
    return SE::SE_Code(0x80030000);
  }
  SE::SE_Result SE_LoadConfig(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override { return SE::SE_Code(0x80030000); }
  SE::SE_Result SE_SaveConfig(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override { return SE::SE_Code(0x80030000); }
  SE::SE_Result SE_MakeCurrent(ISE_SMNotify*, ISE_SMRequest**) override { return SE::SE_Code(0x80030000); }
  // Key and channel requests have to reach the listener. A call that lands here or in
  // SE_SwitchToChannel fails the running test, even if the caller ignores the returned error.
  SE::SE_Result SE_SendKeys(const SKeyInfo*, int32_t, uint8_t, ISE_SMNotify*, ISE_SMRequest**) override {
    ADD_FAILURE() << "the remote control must not talk to the device";
    return SE::SE_Code(0x80030000);
  }
  SE::SE_Result SE_Flush(ISE_SMNotify*, ISE_SMRequest**) override { return SE::SE_Code(0x80030000); }
  SE::SE_Result SE_SwitchToChannel(uint8_t, ISE_SMRequest**, ISE_SMNotify*, uint32_t, int32_t, tagTunerControl) override {
    ADD_FAILURE() << "the remote control must not talk to the device";
    return SE::SE_Code(0x80030000);
  }
  // Only a request for the current channel is answered. The caller receives a new channel object
  // and owns its reference.
  SE::SE_Result SE_GetChannel(SE::ISE_TBTunerChannel** out, uint32_t, int32_t, uint8_t useCurrent) override {
    if (!out || !useCurrent || !m_current) return SE::SE_Code(0x80030000);
    *out = SE_InitNewObject(new TestChannel(m_current));
    return 0x30000;
  }
  uint32_t SE_GetChannelCount() override { return 0; }
  void SE_GetTotalChannels(uint32_t& a, uint32_t& d) override { a = d = 0; }
  SE::SE_Result SE_GetTunerChannelMap(SE_STunerChannel*, int32_t&) override { return SE::SE_Code(0x80030000); }
  // One flag answers both this question and the split-channel one, so a test input has both
  // abilities or neither.
  bool SE_IsATSCAvailable(int32_t) override { return m_split; }
  bool SE_SupportsSplitDigitalChannels() override { return m_split; }
  SE::SE_Result SE_GetInputDeviceName(CSE_UAL_Desc16& name) override {
    name = CSE_UAL_Desc16("test");
    return 0x30000;
  }
  // This answer decides the route of a request: a tuner's ends up in the listener's Switches, a
  // set-top box's in its KeySends.
  bool IsTuner() override { return m_tuner; }
  bool IsConfigured() override { return true; }

 private:
  bool m_tuner, m_split;
  int32_t m_digits, m_enter;
  // The pointer is kept as it is, without copying the text, so the string must outlive the input.
  // The tests pass literals.
  const char* m_current;
};

// A device that answers property 254 with its current input (or not at all).
class TestDevice final : public RefusingDevice {
 public:
  // The device holds its own reference, so the input lives on after Use lets go of its one. Null
  // leaves the device without an input, and SE_GetProperty then refuses.
  void SetInput(ISE_TBInput* input) {
    std::lock_guard<std::mutex> g(m_lock);
    m_input = SE_Ref<ISE_TBInput>(input);
  }
  // The lock is shared with SetInput, because a request may ask for the input on another thread
  // than the one replacing it.
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (id != 254 || !m_input) return kRefused;
    value = static_cast<ISE_BaseEx*>(m_input.Get());
    return 0x30000;
  }

 private:
  std::mutex m_lock;
  SE_Ref<ISE_TBInput> m_input;
};

// The tuner's key map (the default key map of the device type): the tuner's codes 4, 5 channel up and
// down, 9-18 the digits 0-9, 19 Enter, 21 Dot, 51 Clear; each at its place (code - 1).
std::string TunerKeyMap() {
  // The 51 places reach exactly up to Clear, the highest code. Places that are not filled below
  // keep code 0 and empty texts.
  std::vector<KmEntry> km(51, KmEntry{0, "", "", "", "", "", ""});
  // The place comes from the code alone: code 4 goes to km[3], code 51 to km[50]. A code of 0 or
  // above 51 would index outside the vector, so a higher code needs a longer one.
  auto at = [&](int code, const KmEntry& e) { km[static_cast<size_t>(code - 1)] = e; };
  at(4, {4, "Channel Up", "General", "", "", "F_CHUP", ""});
  at(5, {5, "Channel Down", "General", "", "", "F_CHDOWN", ""});
  // Digit 0 gets code 9 at km[8] and digit 9 gets code 18 at km[17]. The fourth field holds the
  // character the key types, as it does for Dot, while keys with a function carry its F_ name in
  // the sixth.
  for (int d = 0; d <= 9; ++d)
    at(9 + d, {9 + d, "Digit " + std::to_string(d), "Numeric Keypad", std::to_string(d), "", "", ""});
  at(19, {19, "Enter", "Numeric Keypad", "", "", "F_ENTER", ""});
  at(21, {21, "Dot", "Numeric Keypad", ".", "", "", ""});
  at(51, {51, "Clear", "General", "", "", "", ""});
  return KeyMapJson(km);
}
constexpr uint8_t kDigit0 = 9, kEnter = 19, kDot = 21, kClear = 51, kTunerUp = 4, kTunerDown = 5;
// Valid for the tuner's map only: Digit(4) is 13. The set-top box has codes of its own, where 4 is
// code 6.
uint8_t Digit(int d) { return static_cast<uint8_t>(kDigit0 + d); }

class RemoteControlTest : public ::testing::Test {
 protected:
  // The HTTP layer and both key maps have to be in place before a test loads a definition. The
  // first file name is built from the device type, manufacturer and setup code that Use passes;
  // the second is the default for the device type.
  void SetUp() override {
    UseTestKey();
    ASSERT_EQ(m_httpLayer.Start(m_http.Path()), SE_HTTP::SE_HTTP_OK);
    WriteFile(m_dir.File("CABLE.MAKER.123.json"), KeyMapJson(SetTopBoxKeys()));
    WriteFile(m_dir.File("Default.CABLE.json"), TunerKeyMap());
    // Attach takes over the reference that creation hands out instead of adding one; the same
    // holds for the remote control below.
    m_device.Attach(SE_InitNewObject(new TestDevice()));
    m_rc.Attach(static_cast<CSE_RemoteControl*>(ISE_TB_RemoteControlEx::GetInstance(&m_listener, m_device.Get(),
                                                                                   D8(m_dir.Path()))));
    ASSERT_TRUE(m_rc);
  }
  // The remote control goes first, while the listener, the device and the HTTP layer it works with
  // still exist. The settings are cleared so that nothing carries over into the next test.
  void TearDown() override {
    m_rc.Reset();
    m_httpLayer.Stop();
    SE_UAL::SE_Settings::ClearAll();
  }

  // Makes input the current one and loads its definition (a set-top box: codes 1-19 of its own key map;
  // a tuner: the default key map).
  void Use(TestInput* input, std::vector<uint8_t> keys = {}) {
    // Use takes ownership of the raw pointer from SetTopBox or Tuner, so each such object may be
    // passed in only once. A failed ASSERT in here leaves just this function; the calling test
    // carries on.
    SE_Ref<TestInput> held = SE_Ref<TestInput>::Adopt(SE_InitNewObject(input));
    m_device->SetInput(held.Get());
    // An explicit list narrows the remote: with {1, 7} code 4 is absent, and with it the F_CHUP
    // key.
    if (keys.empty())
      for (uint8_t k = 1; k <= 19; ++k) keys.push_back(k);
    SE_Ref<ISE_SMData> list;
    ASSERT_GE(ISE_SMData::SE_SMNewData(list.Out()), 0);
    ASSERT_EQ(list->SE_SetData(keys.data(), static_cast<uint32_t>(keys.size())), 1);
    _REMOTE_REQUEST_PARAMS_X p;
    p.m_isTuner = input->IsTuner() ? 1 : 0;
    p.m_deviceType = D8("CABLE");
    p.m_manufacturer = D8("MAKER");
    p.m_setupCode = D8("123");
    // Use runs repeatedly on one remote control, so the previous definition and any digits still
    // waiting are dropped before the new parameters go in.
    m_rc->CleanUp();
    ASSERT_EQ(m_rc->SetRemoteControlParms(p, list.Get()), SE_RCIL_OK);
    ASSERT_EQ(m_rc->LoadRemoteControlData(RCIL_LOAD_KEYMAP), SE_RCIL_OK);
    // Guards against a load that reports success yet yields no commands, which would make the
    // "sends nothing" cases pass for the wrong reason.
    ASSERT_GT(m_rc->GetCommandCount(), 0);
    // Cleared last, so that a test sees only what its own requests cause.
    m_listener.Clear();
  }
  static TestInput* SetTopBox(int32_t digits = 0, int32_t enter = 0) {
    return new TestInput(false, false, digits, enter, nullptr);
  }
  // Both -1 values make the digit count and Enter flag unreadable, since tuner requests carry a
  // channel number and not keys.
  static TestInput* Tuner(bool split = false, const char* current = "7") {
    return new TestInput(true, split, -1, -1, current);
  }
  // The whole vector goes out in one SendCommand call, so there is one result per sequence. An
  // empty vector becomes a length of 0.
  SE::SE_Result Press(std::vector<uint8_t> codes, uint8_t flush = 0) {
    return m_rc->SendCommand(codes.data(), static_cast<uint32_t>(codes.size()), flush);
  }
  // Turns the recorded switches into one comparable string: a switch to 42 without a minor number,
  // with control 4, flush and the channel-change flag set, reads "[42,-1 c4 f1 x1]". No switches
  // give an empty string.
  static std::string Describe(const std::vector<RecordingListener::Switch>& switches) {
    std::string out;
    for (const auto& s : switches)
      out += "[" + std::to_string(s.major) + "," + std::to_string(s.minor) + " c" + std::to_string(s.control) + " f" +
             std::to_string(s.flush) + " x" + std::to_string(s.channelChange) + "]";
    return out;
  }
  // Writes each send as its codes followed by the flush and channel-change flags, such as "[9 9 8
  // 10 f1 x1]". One bracket is one call to the listener, so a sequence split over several calls
  // would show.
  static std::string Describe(const std::vector<RecordingListener::Keys>& sends) {
    std::string out;
    for (const auto& k : sends) {
      out += "[";
      for (size_t i = 0; i < k.codes.size(); ++i) {
        out += (i ? " " : "") + std::to_string(k.codes[i]);
        EXPECT_EQ(k.holds[i], 0u);  // the device layer's own minimum
      }
      out += " f" + std::to_string(k.flush) + " x" + std::to_string(k.channelChange) + "]";
    }
    return out;
  }

  SE_Test::TempDir m_http;
  SE_Test::HttpLayer m_httpLayer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
  SE_Test::TempDir m_dir;
  // Members are destroyed in reverse order, so the listener and the device outlast the remote
  // control declared after them.
  RecordingListener m_listener;
  SE_Ref<TestDevice> m_device;
  SE_Ref<CSE_RemoteControl> m_rc;
};

TEST_F(RemoteControlTest, CreationInterfacesAndParameters) {
  EXPECT_EQ(ISE_TB_RemoteControlEx::GetInstance(nullptr, m_device.Get(), D8(m_dir.Path())), nullptr);
  EXPECT_EQ(ISE_TB_RemoteControlEx::GetInstance(&m_listener, nullptr, D8(m_dir.Path())), nullptr);
  EXPECT_EQ(ISE_TB_RemoteControlEx::GetInstance(&m_listener, m_device.Get(), D8("")), nullptr);
  for (uint32_t id : {0u, 1u, 2u, 110u}) {
    SCOPED_TRACE(id);
    void* out = nullptr;
    const bool answers = id <= 1;
    EXPECT_EQ(m_rc->SE_GetOtherInterface(id, &out), answers ? SE_RCIL_OK : SE_RCIL_FAIL);
    // A successful query added a reference. Without this release the object would survive the
    // Reset in TearDown.
    if (out) m_rc->ReleaseRef();
  }
  CSE_SMValue v;
  EXPECT_EQ(m_rc->SE_GetProperty(0, v), SE_RCIL_FAIL);  // no skin read yet
  EXPECT_EQ(m_rc->SE_GetProperty(1, v), SE_RCIL_FAIL);
  EXPECT_EQ(m_rc->SE_SetProperty(0, CSE_SMValue(int32_t(1))), SE_RCIL_FAIL);
  int32_t id = 0;
  EXPECT_EQ(m_rc->SE_EnumProperties(0, id), SE_RCIL_FAIL);

  // Parameters are copied in and out, the fields this subsystem does not read included.
  _REMOTE_REQUEST_PARAMS_X p;
  p.m_isTuner = 1;
  p.m_splitsChannels = 1;
  p.m_playerValue = 335;
  p.m_deviceType = D8("CABLE");
  p.m_reportProgress = 1;
  // The missing key list makes the call fail, but the parameters are stored all the same, as the
  // values read back below prove.
  EXPECT_EQ(m_rc->SetRemoteControlParms(p, nullptr), SE_RCIL_FAIL);
  _REMOTE_REQUEST_PARAMS_X out;
  m_rc->GetRemoteRequestParams(out);
  EXPECT_EQ(out.m_playerValue, 335u);
  EXPECT_EQ(out.m_splitsChannels, 1);
  EXPECT_EQ(S(out.m_deviceType), "CABLE");
  // A request before any definition is loaded sends nothing that needs one.
  Use(SetTopBox(), {1});  // loads a remote with one command
  // The input set by Use stays current, so the answers that follow come from the missing
  // definition and not from a missing input.
  m_rc->CleanUp();
  EXPECT_EQ(m_rc->GetCommandCount(), 0);
  EXPECT_EQ(m_rc->ChangeChannel(RCIL_CHANNEL_UP, 0), kSent);  // no F_CHUP: nothing to send, still done
  EXPECT_TRUE(m_listener.KeySends().empty());
  EXPECT_EQ(m_rc->SetChannel(CSE_UAL_Desc16("5"), 0, 0), kNotSent);  // no digit keys
  EXPECT_EQ(m_rc->GetMenuFunctions(D8("D-PAD")), nullptr);
}

TEST_F(RemoteControlTest, ChangeChannel) {
  struct Case {
    const char* what;
    bool tuner;
    std::vector<uint8_t> keyList;  // empty: codes 1-19
    // Kept as a plain number so that the table can also hold 3, which is refused for both kinds of
    // input.
    uint32_t command;
    uint8_t flush;
    SE::SE_Result result;
    const char* switches;
    const char* keys;
  } cases[] = {
      {"tuner up", true, {}, RCIL_CHANNEL_UP, 1, kSent, "[0,-1 c1 f1 x1]", ""},
      {"tuner down", true, {}, RCIL_CHANNEL_DOWN, 0, kSent, "[0,-1 c2 f0 x1]", ""},
      {"tuner last", true, {}, RCIL_CHANNEL_LAST, 0, kSent, "[0,-1 c8 f0 x1]", ""},
      {"command 3", true, {}, 3, 0, kNotSent, "", ""},
      {"set-top box up: the F_CHUP key", false, {}, RCIL_CHANNEL_UP, 1, kSent, "", "[4 f1 x1]"},
      {"set-top box down", false, {}, RCIL_CHANNEL_DOWN, 0, kSent, "", "[5 f0 x1]"},
      {"set-top box last", false, {}, RCIL_CHANNEL_LAST, 0, kSent, "", "[12 f0 x1]"},
      {"set-top box command 3", false, {}, 3, 0, kNotSent, "", ""},
      {"a remote without F_CHUP sends nothing", false, {1, 7}, RCIL_CHANNEL_UP, 0, kSent, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use(c.tuner ? Tuner() : SetTopBox(), c.keyList);
    EXPECT_EQ(m_rc->ChangeChannel(static_cast<_teChannelChangeCmds>(c.command), c.flush), c.result);
    // Both recordings are compared in every case; the empty string on one side proves that the
    // request did not take the other route as well.
    EXPECT_EQ(Describe(m_listener.Switches()), c.switches);
    EXPECT_EQ(Describe(m_listener.KeySends()), c.keys);
  }
  // The player's refusal, and a device without a current input.
  Use(Tuner());
  m_listener.SetAnswer(SE::SE_PLAYER_FAIL);
  EXPECT_EQ(m_rc->ChangeChannel(RCIL_CHANNEL_UP, 0), kNotSent);
  // The player accepts again before the input is taken away, so the next failure can only come
  // from the missing input.
  m_listener.SetAnswer(kSent);
  m_device->SetInput(nullptr);
  // Drops what the refused request may have recorded, since the checks below expect empty lists.
  m_listener.Clear();
  EXPECT_EQ(m_rc->ChangeChannel(RCIL_CHANNEL_UP, 0), kNotSent);
  EXPECT_EQ(m_rc->SendCommand(1, 0), kNotSent);
  EXPECT_EQ(m_rc->SetChannel(CSE_UAL_Desc16("5"), 0, 0), SE_RCIL_FAIL);  // the look-up's result
  EXPECT_TRUE(m_listener.Switches().empty());
  EXPECT_TRUE(m_listener.KeySends().empty());
}

TEST_F(RemoteControlTest, SetChannel) {
  struct Case {
    const char* what;
    // All inputs are created together with the table, and each is handed over to Use in its own
    // pass of the loop.
    TestInput* input;
    const char* number;
    uint8_t flush, pad;
    SE::SE_Result result;
    const char* switches;
    const char* keys;
  } cases[] = {
      {"tuner already on 7", Tuner(false, "7"), "7", 1, 0, SE::SE_PLAYER_SAME_CHANNEL, "", ""},
      {"tuner to 8", Tuner(false, "7"), "8", 1, 0, kSent, "[8,-1 c4 f1 x1]", ""},
      {"tuner without a current channel", Tuner(false, nullptr), "7", 0, 0, kSent, "[7,-1 c4 f0 x1]", ""},
      {"12.3 on a tuner that splits", Tuner(true, "7"), "12.3", 0, 0, kSent, "[12,3 c4 f0 x1]", ""},
      {"12.3 on a tuner that does not", Tuner(false, "7"), "12.3", 0, 0, kSent, "[12,-1 c4 f0 x1]", ""},
      {"tuner already on 12.3", Tuner(true, "12.3"), "12.3", 0, 0, SE::SE_PLAYER_SAME_CHANNEL, "", ""},
      {"5, pad, three digits and Enter", SetTopBox(3, 1), "5", 1, 1, kSent, "", "[9 9 8 10 f1 x1]"},
      {"5 without pad", SetTopBox(3, 1), "5", 0, 0, kSent, "", "[8 10 f0 x1]"},
      {"45 padded to three, no Enter", SetTopBox(3, 0), "45", 0, 1, kSent, "", "[9 6 8 f0 x1]"},
      {"longer than the digit count", SetTopBox(1, 0), "45", 0, 1, kSent, "", "[6 8 f0 x1]"},
      {"a dot is a key too", SetTopBox(0, 0), "12.3", 0, 0, kSent, "", "[2 3 11 14 f0 x1]"},
      {"unreadable digit count and Enter flag", SetTopBox(-1, -1), "5", 0, 1, kSent, "", "[8 f0 x1]"},
      {"empty", Tuner(), "", 0, 0, kNotSent, "", ""},
      {"three parts on a tuner", Tuner(true), "12.3.4", 0, 0, kNotSent, "", ""},
      {"three parts on a set-top box", SetTopBox(), "12.3.4", 0, 0, kNotSent, "", ""},
      {"letters", SetTopBox(0, 1), "abc", 0, 0, kNotSent, "", ""},
      {"letters on a tuner", Tuner(), "4a", 0, 0, kNotSent, "", ""},
      {"only dots", Tuner(true), "..", 0, 0, kNotSent, "", ""},
      {"a trailing dot", Tuner(true), "12.", 0, 0, kNotSent, "", ""},
      {"a leading dot", SetTopBox(), ".5", 0, 0, kNotSent, "", ""},
      {"too many digits", Tuner(), "1234567890", 0, 0, kNotSent, "", ""},
  };
  // For the set-top box, 5 padded to three digits is 005, sent as 9 9 8 and then 10 for Enter; 45
  // becomes 045, sent as 9 6 8. Padding never shortens: 45 with a digit count of 1 still sends 6
  // 8. In 12.3 the dot is code 11, giving 2 3 11 14. A tuner that does not split drops the part
  // after the dot and reports -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use(c.input);
    EXPECT_EQ(m_rc->SetChannel(CSE_UAL_Desc16(c.number), c.flush, c.pad), c.result);
    EXPECT_EQ(Describe(m_listener.Switches()), c.switches);
    EXPECT_EQ(Describe(m_listener.KeySends()), c.keys);
  }
  // The player's answer is passed on.
  Use(Tuner());
  // A code that is neither kSent nor kNotSent shows that the answer comes back unchanged rather
  // than mapped to a general failure.
  m_listener.SetAnswer(SE::SE_Code(0x80070006));
  EXPECT_EQ(m_rc->SetChannel(CSE_UAL_Desc16("9"), 0, 0), SE::SE_Code(0x80070006));
}

// Directly sent codes carry channel-change flag 0, unlike the keys sent by ChangeChannel and
// SetChannel, which carry 1.
TEST_F(RemoteControlTest, SendCommandOnASetTopBox) {
  Use(SetTopBox());
  struct Case {
    const char* what;
    std::vector<uint8_t> codes;
    uint8_t flush;
    SE::SE_Result result;
    const char* keys;
  } cases[] = {
      {"one code", {7}, 1, kSent, "[7 f1 x0]"},
      {"a sequence in order", {1, 4, 7}, 0, kSent, "[1 4 7 f0 x0]"},
      {"codes the remote does not know go as they are", {200}, 0, kSent, "[200 f0 x0]"},
      {"an empty sequence", {}, 0, kNotSent, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_listener.Clear();
    // Single codes take the one-code overload and the other cases the array overload, so the table
    // covers both. The empty case reaches the array overload with length 0.
    const SE::SE_Result r = c.codes.size() == 1 ? m_rc->SendCommand(c.codes[0], c.flush) : Press(c.codes, c.flush);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(Describe(m_listener.KeySends()), c.keys);
  }
  // A null pointer is refused even though the length claims three codes.
  EXPECT_EQ(m_rc->SendCommand(nullptr, 3, 0), kNotSent);
  m_listener.SetAnswer(SE::SE_PLAYER_FAIL);
  EXPECT_EQ(m_rc->SendCommand(7, 0), kNotSent);
}

TEST_F(RemoteControlTest, TunerKeypadSendsAtEnterOrAfterThePause) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> presses;  // one SendCommand each
    // One result per press, matched by index. A digit that is merely stored answers kNotSent, and
    // so does Clear or Enter on an empty entry, while a Clear that removes a digit answers kSent.
    // A sequence stopped by an unknown code still answers kSent if an earlier key was carried out.
    std::vector<SE::SE_Result> results;
    bool split;
    const char* entryAfter;
    bool timerPending;
    const char* switchesAtOnce;
  } cases[] = {
      {"4, 2, Enter", {{Digit(4)}, {Digit(2)}, {kEnter}}, {kNotSent, kNotSent, kSent}, false, "", false,
       "[42,-1 c4 f1 x1]"},
      {"4, 2, Enter in one sequence", {{Digit(4), Digit(2), kEnter}}, {kSent}, false, "", false, "[42,-1 c4 f1 x1]"},
      {"4, Dot, 1, Enter on a splitting tuner", {{Digit(4), kDot, Digit(1), kEnter}}, {kSent}, true, "", false,
       "[4,1 c4 f1 x1]"},
      {"Clear after 4 and 2 leaves 4", {{Digit(4)}, {Digit(2)}, {kClear}}, {kNotSent, kNotSent, kSent}, false, "4",
       true, ""},
      {"a second Clear empties the entry and its timer", {{Digit(4), Digit(2)}, {kClear}, {kClear}},
       {kNotSent, kSent, kSent}, false, "", false, ""},
      {"Clear on an empty entry", {{kClear}}, {kNotSent}, false, "", false, ""},
      {"Enter on an empty entry", {{kEnter}}, {kNotSent}, false, "", false, ""},
      {"channel keys go at once", {{kTunerUp, kTunerDown}}, {kSent}, false, "", false,
       "[0,-1 c1 f1 x1][0,-1 c2 f1 x1]"},
      {"an unknown code stops the sequence", {{kTunerUp, 60, kTunerDown}}, {kSent}, false, "", false,
       "[0,-1 c1 f1 x1]"},
      {"an unknown code first", {{60, kTunerUp}}, {kNotSent}, false, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use(Tuner(c.split));
    for (size_t i = 0; i < c.presses.size(); ++i) EXPECT_EQ(Press(c.presses[i], 1), c.results[i]) << i;
    // Read directly after the presses, because a remaining entry is still being timed: in the
    // first Clear case the 4 would go out as a channel once the pause ended.
    EXPECT_EQ(S(m_rc->GetEntryText()), c.entryAfter);
    EXPECT_EQ(m_rc->IsEntryTimerPending(), c.timerPending);
    EXPECT_EQ(Describe(m_listener.Switches()), c.switchesAtOnce);
    // Holds for every case: a tuner's keypad never leads to key sends.
    EXPECT_TRUE(m_listener.KeySends().empty());
    m_rc->CleanUp();  // drops what is left
  }

  // 4 and 2, then the pause (on the manual clock): one switch to 42 from the timer thread, not a moment
  // before the pause has passed, and nothing pending afterwards.
  SE_OSAL::SE_ManualClock clock;
  Use(Tuner());
  EXPECT_EQ(Press({Digit(4)}, 0), kNotSent);
  EXPECT_EQ(Press({Digit(2)}, 1), kNotSent);  // the flush flag of the last press is the one sent
  // The manual clock stands still between the two presses, so the pause ends exactly kEntryPauseMs
  // after both. Stopping one millisecond short checks the lower limit.
  clock.Advance(std::chrono::milliseconds(CSE_RemoteControl::kEntryPauseMs - 1));
  EXPECT_TRUE(m_listener.Switches().empty());
  EXPECT_TRUE(m_rc->IsEntryTimerPending());
  clock.Advance(std::chrono::milliseconds(1));
  // Advancing the clock only makes the timer due; the switch itself arrives from another thread,
  // hence the wait. The 30 seconds merely bound a failing run.
  ASSERT_TRUE(WaitUntil([&] { return !m_listener.Switches().empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(Describe(m_listener.Switches()), "[42,-1 c4 f1 x1]");
  EXPECT_FALSE(m_rc->IsEntryTimerPending());
  EXPECT_EQ(S(m_rc->GetEntryText()), "");
}

TEST_F(RemoteControlTest, CleanUpAndDestructionWithAnEntryPending) {
  SE_OSAL::SE_ManualClock clock;
  // Clean-up cancels the timer and empties the entry: the digits typed before never reach a number.
  Use(Tuner());
  EXPECT_EQ(Press({Digit(4), Digit(2)}), kNotSent);
  ASSERT_TRUE(m_rc->IsEntryTimerPending());
  m_rc->CleanUp();
  EXPECT_FALSE(m_rc->IsEntryTimerPending());
  EXPECT_EQ(S(m_rc->GetEntryText()), "");
  Use(Tuner());
  // If 4 and 2 had survived the clean-up, this switch would go to 425 instead of 5.
  EXPECT_EQ(Press({Digit(5), kEnter}), kSent);
  EXPECT_EQ(Describe(m_listener.Switches()), "[5,-1 c4 f0 x1]");
  // Neither the cancelled timer nor the entry already sent by Enter may cause a second switch once
  // the pause is over.
  WaitPastThePause(clock);
  EXPECT_EQ(m_listener.Switches().size(), 1u);

  // Destruction with a timer pending: nothing is sent afterwards.
  m_listener.Clear();
  EXPECT_EQ(Press({Digit(7)}), kNotSent);
  // The pending 7 has its timer running at this point. The listener outlives the remote control,
  // so a late send would still be recorded and found below.
  m_rc.Reset();
  WaitPastThePause(clock);
  EXPECT_TRUE(m_listener.Switches().empty());
}

TEST_F(RemoteControlTest, LayoutsAndSkinDirectoryComeFromTheContainer) {
  // Packs the remote and skin definitions into Default.tpr in the cache folder. This has to happen
  // before the load that reads them.
  Control("{\"cmd\":\"pack\",\"entries\":[{\"name\":\"Remote.json\",\"text\":" + JsonText(RemoteJson()) +
          "},{\"name\":\"Skin.json\",\"text\":" + JsonText(SkinJson()) + "}],\"out\":" +
          JsonText(m_dir.File("Default.tpr")) + "}");
  // Use is not called here because it neither asks for a skin nor loads one; the input is owned
  // and handed to the device in the same way as there.
  SE_Ref<TestInput> input = SE_Ref<TestInput>::Adopt(SE_InitNewObject(Tuner()));
  m_device->SetInput(input.Get());
  SE_Ref<ISE_SMData> list;
  // The list stays empty, yet the load succeeds and code 4 is found below: the tuner's commands
  // come from the default key map.
  ASSERT_GE(ISE_SMData::SE_SMNewData(list.Out()), 0);
  _REMOTE_REQUEST_PARAMS_X p;
  p.m_isTuner = 1;
  p.m_skinWanted = 1;
  p.m_deviceType = D8("CABLE");
  p.m_manufacturer = D8("MAKER");
  p.m_setupCode = D8("123");
  ASSERT_EQ(m_rc->SetRemoteControlParms(p, list.Get()), SE_RCIL_OK);
  ASSERT_EQ(m_rc->LoadRemoteControlData(RCIL_LOAD_KEYMAP_AND_SKIN), SE_RCIL_OK);
  EXPECT_EQ(m_rc->GetLayoutCount(), 2);
  // The returned layout carries a reference, which Adopt takes over. With two layouts, index 1 is
  // the last valid one and index 2 gives null.
  SE_Ref<ISE_RemoteLayout> layout = SE_Ref<ISE_RemoteLayout>::Adopt(m_rc->GetLayoutByIndex(1));
  EXPECT_TRUE(layout);
  EXPECT_EQ(m_rc->GetLayoutByIndex(2), nullptr);
  CSE_SMValue v;
  // The same property fails in the creation test, where no skin has been read; after this load it
  // holds the skin directory.
  ASSERT_EQ(m_rc->SE_GetProperty(0, v), SE_RCIL_OK);
  const CSE_UAL_Desc8* dir = v;
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(S(*dir), m_dir.File("default"));
  // The tuner's channel-up key (code 4) is tied to the CHUP button of the global key map.
  SE_Ref<ISE_RemoteCommand> up = SE_Ref<ISE_RemoteCommand>::Adopt(m_rc->GetCommandByCode(4));
  ASSERT_TRUE(up);
  // The tuner's key map calls this key "Channel Up", so the name "Ch+" shows that the tie to the
  // button took effect.
  EXPECT_EQ(S(up->GetName()), "Ch+");
}

// Keypad digits from one thread while entry timers expire and clean-up runs on another; bounded in count
// and time. The entry pause runs on the manual clock; each round waits until the cleaner has made another
// pass, so every round overlaps clean-ups.
TEST_F(RemoteControlTest, KeypadTimerAndCleanUpConcurrently) {
  SE_OSAL::SE_ManualClock clock;
  Use(Tuner());
  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread cleaner([&] {
    // With at least 1 ms of sleep per pass, 20000 passes last at least 20 seconds, longer than the
    // 8 seconds in which rounds may start. The stop flag normally ends the loop much sooner.
    for (int i = 0; i < 20000 && !stop.load(); ++i) {
      m_rc->CleanUp();
      // Loading again after each clean-up gives the keypad commands to work with; otherwise nearly
      // all presses would meet an empty remote. The result is not checked.
      m_rc->LoadRemoteControlData(RCIL_LOAD_KEYMAP);
      // Counted only after clean-up and load, so a higher number means that a pass has finished
      // since the last reading.
      ++passes;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  for (int round = 0; round < 8 && std::chrono::steady_clock::now() < end; ++round) {
    const int before = passes.load();
    // The digits run from 1 to 9 and skip 0: round 7 types 8, 9, 1. Whatever part of an entry
    // survives a clean-up is therefore above 0, which the check on major below relies on.
    for (int i = 0; i < 3; ++i) Press({Digit(1 + ((round + i) % 9))});
    // Let an entry timer expire now and then while the clean-up goes on.
    if (round % 3 == 0) WaitPastThePause(clock);
    // The result is left unchecked, since a clean-up or the timer may already have emptied the
    // entry.
    Press({kEnter});
    EXPECT_TRUE(WaitUntil([&] { return passes.load() > before; }, std::chrono::seconds(30)));
  }
  stop.store(true);
  // The cleaner uses the remote control, so it must have ended before the final clean-up, which
  // drops an entry that is still pending.
  cleaner.join();
  m_rc->CleanUp();
  // How many switches arrive depends on timing, so only their form is checked: each sets a channel
  // above 0 with no minor number.
  for (const auto& s : m_listener.Switches()) {
    EXPECT_EQ(s.control, ISE_TBInput::SE_CHANNEL_SET);
    EXPECT_GT(s.major, 0);
    EXPECT_EQ(s.minor, -1);
  }
  EXPECT_FALSE(m_rc->IsEntryTimerPending());
}

}  // namespace
