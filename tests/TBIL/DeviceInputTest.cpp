// Inputs against the device simulator: the input list, configuration loads and saves by mask and header
// kind, key sequences and flushes, channel changes and the events that follow them, the input change,
// audio-track selection, HDMI status events, and channel searches while a tuner load rebuilds the list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSessionSupport.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Input/TBTunerChannel.h"
#include "TBIL/Session/TBHDMI.h"

using namespace SE_TBTest;
namespace P = SE_TBInputProp;
namespace G = SE_TBInputGroup;

namespace {

// The wide text is converted through a temporary whose buffer lives until the end of the return
// expression, so the std::string has to be built here; returning the bare pointer would leave it
// dangling. A descriptor without data gives an empty string.
std::string Narrow(const CSE_UAL_Desc16& t) { return t.Data() ? CSE_UAL_Desc8(t.Data()).Data() : ""; }

// Runs one device session against the simulator. Requests go out through the helpers, Wait blocks
// on their completion, and tests then compare the simulator's message log and the events collected
// in m_sink. Sent and LogOf show what was logged since the last clear_log, so tests clear it just
// before the step they examine.
class DeviceInputTest : public DeviceSimFixture {
 protected:
  // Brings the session to the state after its opening load. The log is cleared last, so the
  // opening messages do not show up in a test's Sent(). A failed ASSERT here returns from Start
  // only, not from the calling test.
  void Start(const char* profile = "extended") {
    StartSim(profile);
    MakeDevice();
    Open(false);
    ISE_SMRequest* out = nullptr;
    ASSERT_EQ(m_device->SE_LoadConfig(SE_TBConfigGroup::OpenLoad, nullptr, &out), SE::SE_TB_OK);
    ASSERT_TRUE(Wait(out));
    m_sim.Control(R"({"cmd":"clear_log"})");
  }
  // Waits for a request handed out (and releases it); false when it did not complete in time.
  bool Wait(ISE_SMRequest* out, SE::SE_Result* result = nullptr, uint32_t ms = 20000) {
    if (!out) return false;
    // Adopt takes over the reference the session handed out, and it is released on return. A
    // caller that still needs the request afterwards must take its own reference before calling
    // Wait.
    SE_Ref<ISE_SMRequest> r = SE_Ref<ISE_SMRequest>::Adopt(out);
    if (auto* impl = dynamic_cast<CSE_SMRequest*>(out)) impl->SE_CompletionEvent()->SE_Wait(ms);
    // The result is written even when the wait timed out, so callers must also check the returned
    // flag.
    if (result) *result = Result(r.Get());
    return r->SE_IsCompleted() == 1;
  }
  SE_Ref<CSE_TBInput> Input(uint32_t index) { return InputAt(index); }
  std::vector<uint32_t> Sent() { return ReceivedTypes(m_sim.Control(R"({"cmd":"log"})")); }
  std::string LogOf(uint32_t type) {
    return m_sim.Control(R"({"cmd":"log","match":{"dir":"in","type":)" + std::to_string(type) + "}}");
  }
  // Loads the groups in mask and gives the request's own result. If no request is handed out, Wait
  // returns false and leaves r at SE_TB_FAIL, so the caller's comparison fails as well.
  SE::SE_Result Load(CSE_TBInput* in, uint32_t mask) {
    ISE_SMRequest* out = nullptr;
    EXPECT_EQ(in->SE_LoadConfig(mask, nullptr, &out), SE::SE_TB_OK);
    SE::SE_Result r = SE::SE_TB_FAIL;
    EXPECT_TRUE(Wait(out, &r));
    return r;
  }
  SE::SE_Result Save(CSE_TBInput* in, uint32_t mask) {
    ISE_SMRequest* out = nullptr;
    EXPECT_EQ(in->SE_SaveConfig(mask, nullptr, &out), SE::SE_TB_OK);
    SE::SE_Result r = SE::SE_TB_FAIL;
    EXPECT_TRUE(Wait(out, &r));
    return r;
  }
  // The call itself must succeed; whether the device accepted the channel shows only in the
  // completed request's result, which is returned. Callers that expect a refusal therefore compare
  // this value.
  SE::SE_Result Switch(CSE_TBInput* in, uint32_t major, int32_t minor, ISE_TBInput::tagTunerControl control,
                       uint8_t flush = 0) {
    ISE_SMRequest* out = nullptr;
    EXPECT_EQ(in->SE_SwitchToChannel(flush, &out, nullptr, major, minor, control), SE::SE_TB_OK);
    SE::SE_Result r = SE::SE_TB_FAIL;
    EXPECT_TRUE(Wait(out, &r));
    return r;
  }
  // Reads a property held as either narrow or wide text. The two bracketed markers cannot be
  // mistaken for an expected text, so a failed read and a value of another type stay
  // distinguishable from an empty one.
  std::string Text(ISE_SMPropSet* set, int32_t id) {
    CSE_SMValue v;
    if (SE::SE_Failed(set->SE_GetProperty(id, v))) return "<fail>";
    if (const CSE_UAL_Desc8* t = v) return t->Data() ? t->Data() : "";
    if (const CSE_UAL_Desc16* t = v) return Narrow(*t);
    return "<not text>";
  }
  uint32_t Number(ISE_SMPropSet* set, int32_t id) {
    CSE_SMValue v;
    EXPECT_EQ(set->SE_GetProperty(id, v), SE::SE_TB_OK) << id;
    return static_cast<uint32_t>(v);
  }
  // Pushes device event 8 and expects its event (111) to be the next one drained after from.
  void ExpectNothingBefore111(size_t& from) {
    // WaitEvent leaves from one past the marker, so the loop covers the slots from start up to the
    // one before it. With start 4 and the marker in slot 4, from becomes 5 and nothing is
    // reported; with the marker in slot 5, from is 6 and slot 4 is a failure. This proves absence
    // without waiting for a timeout.
    const size_t start = from;
    ASSERT_NE(Push(8).find("\"ok\":true"), std::string::npos);
    DrainedEvent e;
    ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Device8, e, &from));
    for (size_t i = start; i + 1 < from; ++i) ADD_FAILURE() << "event " << m_sink->drained[i].id;
  }
};

// Checks the device's input properties: 253 is the count, and 256 plus the index gives an input,
// so with four inputs 259 is the last one and 260 must fail.
TEST_F(DeviceInputTest, InputsFromTheDeviceList) {
  Start();
  EXPECT_EQ(InputCount(), 4u);
  CSE_SMValue v;
  ASSERT_EQ(m_device->SE_GetProperty(253, v), SE::SE_TB_OK);
  EXPECT_EQ(static_cast<uint32_t>(v), 4u);
  ASSERT_EQ(m_device->SE_GetProperty(255, v), SE::SE_TB_OK);
  EXPECT_EQ(static_cast<uint32_t>(v), 0u);
  struct Case {
    int32_t property;
    uint32_t index;
    uint32_t kind;  // 4002
  };
  // Properties 254 and 256 both lead to input 0 here, which agrees with the index 0 read from 255
  // above.
  const Case cases[] = {{254, 0, 1}, {256, 0, 1}, {257, 1, 4}, {258, 2, 8}, {259, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    CSE_SMValue in;
    ASSERT_EQ(m_device->SE_GetProperty(c.property, in), SE::SE_TB_OK);
    auto* input = dynamic_cast<ISE_SMPropSet*>(in.GetBase());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(Number(input, P::Index), c.index);
    EXPECT_EQ(Number(input, P::InputKind), c.kind);
  }
  EXPECT_EQ(m_device->SE_GetProperty(260, v), SE::SE_TB_FAIL);
  EXPECT_EQ(Number(Input(0).Get(), P::IsCurrent), 1u);
  EXPECT_EQ(Number(Input(1).Get(), P::IsCurrent), 0u);
  // The device's capability word B bit 5: the tuner inputs have demodulator presence 1.
  ASSERT_EQ(Input(3)->SE_SetProperty(P::ProgramType, CSE_SMValue(22)), SE::SE_TB_OK);
  EXPECT_TRUE(Input(3)->SE_IsATSCAvailable(-1));
}

// Each profile gets a complete session of its own. The message lists are compared whole, so both
// the set of messages and their order are fixed.
TEST_F(DeviceInputTest, LoadsByMaskAndProfile) {
  struct Case {
    const char* profile;
    std::vector<uint32_t> sentForOpenMask;
    std::vector<uint32_t> sentForAll;
    const char* lineup;  // after the open mask
  };
  // The profiles differ in the first message, 1005 against 131. With basic, input 0 still has no
  // line-up after the open mask, while input 3 shows LINEUP2 under both profiles once all groups
  // are loaded.
  const Case cases[] = {
      {"extended", {1005, 134}, {1005, 146, 162, 134, 138, 188}, "LINEUP1"},
      {"basic", {131, 134}, {131, 146, 162, 134, 138, 188}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    Start(c.profile);
    SE_Ref<CSE_TBInput> in = Input(0);
    // Drops the events of the session's opening, so that the search from slot 0 can only find the
    // InputLoaded event of the load below.
    m_sink->drained.clear();
    size_t from = 0;
    EXPECT_EQ(Load(in.Get(), G::OpenLoad), SE::SE_TB_OK);
    EXPECT_EQ(Sent(), c.sentForOpenMask);
    DrainedEvent e;
    ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::InputLoaded, e, &from));
    EXPECT_EQ(e.Number(SE_TBEventProp::InputIndex), 0u);
    EXPECT_EQ(Number(in.Get(), P::KeyCount), 5u);
    EXPECT_EQ(Number(in.Get(), P::ProgramType), 21u);  // "ANTENNA" with code type 32
    EXPECT_EQ(Text(in.Get(), P::IrCode), "#0007");
    EXPECT_EQ(Text(in.Get(), P::Manufacturer), "Tuner");
    EXPECT_EQ(Number(in.Get(), P::KeyDelay), 300u);
    EXPECT_EQ(Text(in.Get(), P::TypeName), "ANTENNA");
    EXPECT_EQ(Text(in.Get(), P::Lineup), c.lineup);
    EXPECT_TRUE(in->IsTuner());
    CSE_UAL_Desc16 name;
    in->SE_GetInputDeviceName(name);
    EXPECT_EQ(Narrow(name), "Coaxial : Tuner ANTENNA");
    // A mask of no group completes at once and raises no event.
    m_sim.Control(R"({"cmd":"clear_log"})");
    // The log is not cleared again before the full load below, so a message sent for this mask
    // would also break the comparison with sentForAll.
    EXPECT_EQ(Load(in.Get(), 0xf0000000), SE::SE_TB_OK);
    ExpectNothingBefore111(from);
    // Every group of the digital tuner: its channel list arrives as events 15 during the load.
    SE_Ref<CSE_TBInput> tuner = Input(3);
    EXPECT_EQ(Load(tuner.Get(), G::All), SE::SE_TB_OK);
    EXPECT_EQ(Sent(), c.sentForAll);
    EXPECT_EQ(tuner->SE_GetChannelCount(), 3u);
    EXPECT_EQ(Number(tuner.Get(), P::ChannelCount), 3u);
    EXPECT_EQ(Text(tuner.Get(), P::Lineup), "LINEUP2");
    EXPECT_EQ(Text(tuner.Get(), P::Model), "T-200");
    EXPECT_EQ(Number(tuner.Get(), P::GuideCapable), 1u);
    EXPECT_TRUE(tuner->SE_SupportsSplitDigitalChannels());
    SE_STunerChannel map[4];
    // On entry count is the room in map, on return the number of entries written: 4 goes in and 3
    // comes back.
    int32_t count = 4;
    ASSERT_EQ(tuner->SE_GetTunerChannelMap(map, count), SE::SE_TB_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(map[2].major, 9u);
    EXPECT_EQ(map[2].minor, 1);
    EXPECT_EQ(m_sink->CountDrained(1015), 0u);  // consumed by the load
    EXPECT_TRUE(NoErrors()) << Errors();
    // The session ends first, then the input references and the notify link are dropped before the
    // device, and the simulator stops last. The next pass reuses the same fixture members, so
    // nothing of this session may remain.
    End();
    in.Reset();
    tuner.Reset();
    m_device->SE_SetNotify(nullptr);
    m_device.Reset();
    m_sim.Stop();
  }
}

// Saves an edited input and checks which messages carry it. The input is loaded before the edit,
// because a load afterwards would put the device's own manufacturer back.
TEST_F(DeviceInputTest, SavesByMaskAndHeaderKind) {
  struct Case {
    const char* profile;
    uint32_t mask;
    std::vector<uint32_t> sent;
  };
  // With the extended profile, 1006 takes the place of 130 and no 187 follows. The last row is a
  // group for which the basic profile has nothing to send; its save must still complete with
  // success.
  const Case cases[] = {
      {"extended", G::All, {1006, 145, 161, 138}},
      {"extended", G::OpenLoad, {1006}},
      {"basic", G::All, {130, 145, 161, 138, 187}},
      {"basic", G::KeyMap, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.profile << " mask " << c.mask);
    Start(c.profile);
    SE_Ref<CSE_TBInput> in = Input(1);
    ASSERT_EQ(Load(in.Get(), G::All), SE::SE_TB_OK);
    ASSERT_EQ(in->SE_SetProperty(P::Manufacturer, CSE_SMValue(CSE_UAL_Desc8("Zenith"))), SE::SE_TB_OK);
    m_sim.Control(R"({"cmd":"clear_log"})");
    EXPECT_EQ(Save(in.Get(), c.mask), SE::SE_TB_OK);
    // The ping marks the end of the log. For the row that sends nothing, the expected list is the
    // ping alone, which shows that the save really stayed silent rather than that the log was read
    // too early.
    Exchange(TAVRA_MSG_PING, {});
    std::vector<uint32_t> expected = c.sent;
    expected.push_back(TAVRA_MSG_PING);
    EXPECT_EQ(Sent(), expected);
    if (!c.sent.empty()) {
      const std::string config = m_sim.Control(R"({"cmd":"config"})");
      EXPECT_NE(config.find(R"("manufacturer":"Zenith")"), std::string::npos) << config;
    }
    EXPECT_TRUE(NoErrors()) << Errors();
    End();
    in.Reset();
    m_device->SE_SetNotify(nullptr);
    m_device.Reset();
    m_sim.Stop();
  }
}

// Checks how key holds and codes are adjusted before message 135 goes out, the limit on the number
// of keys, and which inputs accept keys or a flush.
TEST_F(DeviceInputTest, KeySequencesAndFlushes) {
  Start();
  SE_Ref<CSE_TBInput> in = Input(0);
  ASSERT_EQ(Load(in.Get(), G::OpenLoad), SE::SE_TB_OK);  // key delay 300
  SE_Ref<StreamStandIn> stream(new StreamStandIn);
  // The player is registered through ContextRunner on the session's context, as is its removal at
  // the end of the test.
  ASSERT_TRUE(ContextRunner::Run(m_context.Get(), [&] { m_device->SE_RegisterPlayer(stream.Get(), 1); }));
  struct Case {
    const char* name;
    uint32_t keyDelay;
    std::vector<ISE_TBInput::SKeyInfo> keys;
    uint8_t flush;
    std::string sentKeys;  // as the device read them
    const char* flushByte;
  };
  // A hold counts by its low 16 bits: 0x10064 becomes 100, which is below 250, so the key delay of
  // 300 replaces it, while exactly 250 is kept. With a key delay of 0 the replacement is itself
  // raised to 250. Code 0x141 goes out as 0x41, which is 65. The flush byte is the inverse of the
  // argument: 1 is sent as 0, and 0 as 1.
  const Case cases[] = {
      {"hold below 250 takes the key delay", 300, {{5, 100}, {6, 300}, {7, 250}, {8, 0x10064}}, 1,
       "[[5,300],[6,300],[7,250],[8,300]]", "0"},
      {"a key delay below 250 is raised", 0, {{9, 100}, {10, 249}}, 0, "[[9,250],[10,250]]", "1"},
      {"only the low byte of the code", 400, {{0x141, 100}}, 0, "[[65,400]]", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(in->SE_SetProperty(P::KeyDelay, CSE_SMValue(c.keyDelay)), SE::SE_TB_OK);
    m_sim.Control(R"({"cmd":"clear_log"})");
    // Reset for each row, so that the -2 checked below must come from this row's key sequence and
    // not from an earlier one.
    stream->controlMode = 0;
    ISE_SMRequest* out = nullptr;
    ASSERT_EQ(in->SE_SendKeys(c.keys.data(), static_cast<int32_t>(c.keys.size()), c.flush, nullptr, &out), SE::SE_TB_OK);
    SE::SE_Result r = SE::SE_TB_FAIL;
    ASSERT_TRUE(Wait(out, &r));
    EXPECT_EQ(r, SE::SE_TB_OK);
    const std::string log = LogOf(135);
    EXPECT_NE(log.find("\"keys\":" + c.sentKeys), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("\"flush\":") + c.flushByte), std::string::npos) << log;
    EXPECT_NE(log.find("\"index\":0,\"byte473\":2"), std::string::npos) << log;
    EXPECT_EQ(stream->controlMode.load(), -2);
  }
  // At most 118 keys go out.
  std::vector<ISE_TBInput::SKeyInfo> many;
  // Each code equals its position and fits in one byte, so the log shows directly where the list
  // was cut. The double bracket in the check below means that key 118 closes the array.
  for (uint32_t i = 1; i <= 200; ++i) many.push_back({i, 300});
  m_sim.Control(R"({"cmd":"clear_log"})");
  ISE_SMRequest* out = nullptr;
  ASSERT_EQ(in->SE_SendKeys(many.data(), 200, 0, nullptr, &out), SE::SE_TB_OK);
  ASSERT_TRUE(Wait(out));
  const std::string log = LogOf(135);
  EXPECT_NE(log.find("[118,300]]"), std::string::npos) << log;
  EXPECT_EQ(log.find("[119,300]"), std::string::npos) << log;
  // Not the current input, or no keys: nothing is made.
  SE_Ref<CSE_TBInput> box = Input(1);
  // The earlier request was already released by Wait, so the stale pointer is cleared. It must
  // still be null after both refused calls.
  out = nullptr;
  EXPECT_EQ(box->SE_SendKeys(many.data(), 3, 0, nullptr, &out), SE::SE_TB_FAIL);
  EXPECT_EQ(in->SE_SendKeys(many.data(), 0, 0, nullptr, &out), SE::SE_TB_FAIL);
  EXPECT_EQ(out, nullptr);
  // A flush: the tuner sends nothing, another input sends the flush-only message.
  EXPECT_EQ(in->SE_Flush(nullptr, &out), SE::SE_TB_FAIL);
  m_sim.Control(R"({"cmd":"clear_log"})");
  ASSERT_EQ(box->SE_Flush(nullptr, &out), SE::SE_TB_OK);
  ASSERT_TRUE(Wait(out));
  const std::string flush = LogOf(135);
  // Flush value 2 occurs only in this message without keys; the key sequences above send 0 or 1.
  // Input 1 is still not the current one, so a flush is accepted where SE_SendKeys was refused.
  EXPECT_NE(flush.find("\"keys\":[],\"index\":1,\"byte473\":2,\"flush\":2"), std::string::npos) << flush;
  ContextRunner::Run(m_context.Get(), [&] { m_device->SE_RegisterPlayer(nullptr, 0); });
  EXPECT_TRUE(NoErrors()) << Errors();
}

// Follows one session through analog switches, an input change, a two-number switch and track
// selection. The cursor from moves forward with each wait, so the events must arrive in the order
// of the steps, and steps cannot be reordered freely.
TEST_F(DeviceInputTest, ChannelChangesInputChangeAndTracks) {
  Start();
  SE_Ref<CSE_TBInput> analog = Input(0);
  SE_Ref<CSE_TBInput> digital = Input(3);
  ASSERT_EQ(Load(analog.Get(), G::OpenLoad | G::Tuner), SE::SE_TB_OK);
  ASSERT_EQ(Load(digital.Get(), G::All), SE::SE_TB_OK);
  m_sink->drained.clear();
  size_t from = 0;
  DrainedEvent e;

  // The analog tuner: single numbers, switched by major.
  struct Case {
    const char* name;
    uint32_t major;
    int32_t minor;
    ISE_TBInput::tagTunerControl control;
    uint32_t result;
    const char* sentOpValue;  // as the device read the 137
    const char* text;         // the channel shown afterwards (event 110's 1007)
  };
  // The rows build on each other: after 7, up lands on 2, and last returns to 7. Up and last send
  // the value 0 whatever major was passed, as the 99 shows. The final row has no text because a
  // refused number is not followed by a channel event.
  const Case cases[] = {
      {"set 7", 7, -1, ISE_TBInput::SE_CHANNEL_SET, 0x30000, "\"op\":2,\"value\":7,", "7"},
      {"up", 99, -1, ISE_TBInput::SE_CHANNEL_UP, 0x30000, "\"op\":0,\"value\":0,", "2"},
      {"last", 0, -1, ISE_TBInput::SE_CHANNEL_LAST, 0x30000, "\"op\":3,\"value\":0,", "7"},
      {"a number the device does not know", 5, -1, ISE_TBInput::SE_CHANNEL_SET, 0x80050028, "\"op\":2,\"value\":5,", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_sim.Control(R"({"cmd":"clear_log"})");
    EXPECT_EQ(static_cast<uint32_t>(Switch(analog.Get(), c.major, c.minor, c.control)), c.result);
    const std::string log = LogOf(137);
    EXPECT_NE(log.find(c.sentOpValue), std::string::npos) << log;
    EXPECT_NE(log.find("\"index\":0,\"byte12\":1,\"flush\":1"), std::string::npos) << log;
    if (!c.text) continue;
    ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Channel, e, &from));
    CSE_SMValue name;
    ASSERT_TRUE(SE::SE_Succeeded(e.props->SE_GetProperty(SE_TBEventProp::ChannelName, name)));
    EXPECT_EQ(Narrow(*static_cast<const CSE_UAL_Desc16*>(name)), c.text);
    EXPECT_TRUE(e.Has(SE_TBEventProp::ChannelValue));
    EXPECT_EQ(Text(analog.Get(), P::ChannelText), c.text);
  }

  // A switch on an input that is not current fails before anything is sent.
  m_sim.Control(R"({"cmd":"clear_log"})");
  ISE_SMRequest* out = nullptr;
  // The refusal is not in the return value: the call succeeds and hands out a request, which then
  // completes with an error object.
  ASSERT_EQ(digital->SE_SwitchToChannel(0, &out, nullptr, 7, 1, ISE_TBInput::SE_CHANNEL_SET), SE::SE_TB_OK);
  // This takes a second reference. Wait adopts and releases the one in out, and without this one
  // the request could be gone before SE_GetResult is called on it.
  SE_Ref<ISE_SMRequest> refused = SE_Ref<ISE_SMRequest>(out);
  ASSERT_TRUE(Wait(out));
  ISE_SMError* error = nullptr;
  ASSERT_EQ(refused->SE_GetResult(&error), SE::SE_TB_OK);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->SE_GetOperation(), 2);
  EXPECT_EQ(error->SE_GetCode(), SE::SE_TB_FAIL);
  // The error object was handed out with a reference that belongs to the caller.
  error->ReleaseRef();
  Exchange(TAVRA_MSG_PING, {});
  EXPECT_EQ(Sent(), (std::vector<uint32_t>{TAVRA_MSG_PING}));

  // The input change makes the digital tuner current (event 107).
  out = nullptr;
  ASSERT_EQ(digital->SE_MakeCurrent(nullptr, &out), SE::SE_TB_OK);
  ASSERT_TRUE(Wait(out));
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::InputChanged, e, &from));
  EXPECT_EQ(e.Number(SE_TBEventProp::InputIndex), 3u);
  EXPECT_EQ(Number(digital.Get(), P::IsCurrent), 1u);
  EXPECT_EQ(Number(analog.Get(), P::IsCurrent), 0u);

  // Two numbers on the ATSC tuner.
  m_sim.Control(R"({"cmd":"clear_log"})");
  // Major goes into the low 16 bits and minor into the high 16 bits: 1 * 65536 + 7 is 65543. The
  // flush argument of 1 is sent as 0, the same inversion as for key sequences.
  EXPECT_EQ(Switch(digital.Get(), 7, 1, ISE_TBInput::SE_CHANNEL_SET, 1), SE::SE_TB_OK);
  const std::string log = LogOf(137);
  EXPECT_NE(log.find("\"op\":2,\"value\":65543,"), std::string::npos) << log;
  EXPECT_NE(log.find("\"index\":3,\"byte12\":1,\"flush\":0"), std::string::npos) << log;
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Channel, e, &from));
  EXPECT_EQ(Text(digital.Get(), P::ChannelText), "7.1");

  // Audio tracks: the device reports them (event 20), a selection within them goes out as 201.
  ASSERT_NE(Push(20, R"({"major":7,"minor":1,"tracks":["eng","spa"],"track":0})").find("\"ok\":true"),
            std::string::npos);
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::AudioTracks, e, &from));
  m_sim.Control(R"({"cmd":"clear_log"})");
  // Tracks count from 0, so with two reported tracks 1 is the last valid choice. Index 2 is
  // refused when the property is set, before a selection is made.
  EXPECT_EQ(digital->SE_SetProperty(P::AudioTrack, CSE_SMValue(2u)), SE::SE_TB_FAIL);
  ASSERT_EQ(digital->SE_SetProperty(P::AudioTrack, CSE_SMValue(1u)), SE::SE_TB_OK);
  // One event for the completed selection, one for the tracks the device reports after it.
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::AudioTracks, e, &from));
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::AudioTracks, e, &from));
  EXPECT_NE(LogOf(201).find("\"track\":1"), std::string::npos);
  SE::ISE_TBTunerChannel* raw = nullptr;
  // Both numbers are 0 here and the last argument is 1; the checks below expect the channel whose
  // tracks were just reported. The search by number in a later test passes 7, 1 and 0 instead.
  ASSERT_EQ(digital->SE_GetChannel(&raw, 0, 0, 1), SE::SE_TB_OK);
  SE_Ref<SE::ISE_TBTunerChannel> current = SE_Ref<SE::ISE_TBTunerChannel>::Adopt(raw);
  _SE_DigitalProgramInfo info;
  ASSERT_EQ(current->SE_GetDigitalProgramInfo(info), SE::SE_TB_OK);
  EXPECT_EQ(info.m_trackCount, 2u);
  EXPECT_EQ(info.m_currentTrack, 1u);
  EXPECT_EQ(Narrow(CSE_UAL_Desc16(info.m_trackNames[1])), "spa");
  // Events the input refuses are not queued: eight tracks, a channel event under 110 bytes.
  from = m_sink->drained.size();
  ASSERT_NE(Push(20, R"({"major":7,"minor":1,"tracks":["a","b","c","d","e","f","g","h"]})").find("\"ok\":true"),
            std::string::npos);
  ExpectNothingBefore111(from);
  ASSERT_NE(Push(10, R"({"major":9,"minor":1,"kind":2,"index":3})", R"(,"truncate":104)").find("\"ok\":true"),
            std::string::npos);
  ExpectNothingBefore111(from);
  // The truncated event named channel 9.1; the text still being 7.1 shows that it changed no state
  // either.
  EXPECT_EQ(Text(digital.Get(), P::ChannelText), "7.1");
  EXPECT_TRUE(NoErrors()) << Errors();
}

// Checks when a switch sends one number and when it sends two, depending on the program type, the
// country and whether a minor is given. Input 3 is made current first, because a switch on another
// input fails before it is sent.
TEST_F(DeviceInputTest, SwitchValuesByWhatIsAttached) {
  Start();
  SE_Ref<CSE_TBInput> in = Input(3);
  ASSERT_EQ(Load(in.Get(), G::OpenLoad), SE::SE_TB_OK);
  ISE_SMRequest* out = nullptr;
  ASSERT_EQ(in->SE_MakeCurrent(nullptr, &out), SE::SE_TB_OK);
  ASSERT_TRUE(Wait(out));
  struct Case {
    const char* name;
    int32_t programType;  // 22 -> code type 34, 23 -> 35, 24 -> 36, 25 -> 37
    int32_t country;
    uint32_t major;
    int32_t minor;
    uint32_t value;       // as the device read it
  };
  // Two numbers are packed as minor * 65536 + major, so 7 and 2 give 0x00020007. For the antenna
  // types 22 and 24 the minor is dropped outside country 1, leaving 7 or 9. A minor of -1 leaves
  // the major alone. The cable rows all use country 1, so they do not show an effect of the
  // country.
  const Case cases[] = {
      {"digital antenna, ATSC country", 22, 1, 7, 1, 0x00010007},
      {"digital antenna elsewhere: one number", 22, 2, 7, 1, 7},
      {"digital cable", 23, 1, 7, 2, 0x00020007},
      {"digital cable without a minor", 23, 1, 7, -1, 7},
      {"analog/digital antenna, ATSC country", 24, 1, 9, 1, 0x00010009},
      {"analog/digital antenna elsewhere", 24, 3, 9, 1, 9},
      {"analog/digital antenna, analog channel", 24, 1, 9, -1, 9},
      {"analog/digital cable, digital channel", 25, 1, 7, 1, 0x00010007},
      {"analog/digital cable without a minor", 25, 1, 7, -1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both properties persist on the input between rows, so each row sets both.
    ASSERT_EQ(in->SE_SetProperty(P::ProgramType, CSE_SMValue(c.programType)), SE::SE_TB_OK);
    ASSERT_EQ(in->SE_SetProperty(P::Country, CSE_SMValue(c.country)), SE::SE_TB_OK);
    m_sim.Control(R"({"cmd":"clear_log"})");
    Switch(in.Get(), c.major, c.minor, ISE_TBInput::SE_CHANNEL_SET);  // the device may not know the channel
    const std::string log = LogOf(137);
    // The comma is part of the pattern: without it, an expected 7 would also match a longer number
    // that begins with 7.
    EXPECT_NE(log.find("\"op\":2,\"value\":" + std::to_string(c.value) + ","), std::string::npos) << log;
  }
}

TEST_F(DeviceInputTest, HdmiStatusEvents) {
  Start();
  m_sink->drained.clear();
  size_t from = 0;
  // Before the HDMI object exists its events are dropped.
  ASSERT_NE(Push(33, R"({"valid":1,"mask":3,"status":3})").find("\"ok\":true"), std::string::npos);
  ExpectNothingBefore111(from);
  CSE_SMValue v;
  // Reading property 294 for the first time creates the HDMI object, and from then on status
  // events reach it.
  ASSERT_EQ(m_device->SE_GetProperty(294, v), SE::SE_TB_OK);
  // Takes a reference of the test's own, which keeps the object usable after the device is
  // released at the end.
  SE_Ref<ISE_SMPropSet> hdmi(dynamic_cast<ISE_SMPropSet*>(v.GetBase()));
  ASSERT_TRUE(hdmi);
  CSE_SMValue again;
  ASSERT_EQ(m_device->SE_GetProperty(294, again), SE::SE_TB_OK);
  EXPECT_EQ(again.GetBase(), v.GetBase());  // made once
  // No status has been taken yet. That this read fails also shows that the event pushed before the
  // object existed was dropped and not kept for later.
  EXPECT_EQ(hdmi->SE_GetProperty(SE_TBHDMIProp::Connected, v), CSE_TBHDMI::kFail);
  // Status 11 is binary 1011 under a mask of four bits, so one masked bit is clear and the other
  // three are set.
  ASSERT_NE(Push(33, R"({"valid":1,"mask":15,"status":11})").find("\"ok\":true"), std::string::npos);
  DrainedEvent e;
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Hdmi, e, &from));
  EXPECT_EQ(e.Number(SE_TBEventProp::Reason), 1u);
  ASSERT_EQ(hdmi->SE_GetProperty(SE_TBHDMIProp::Connected, v), CSE_TBHDMI::kOk);
  EXPECT_EQ(static_cast<uint32_t>(v), 1u);
  ASSERT_EQ(hdmi->SE_GetProperty(SE_TBHDMIProp::CodeA, v), CSE_TBHDMI::kOk);
  EXPECT_EQ(static_cast<uint32_t>(v), 1u);
  // The object outlives its session.
  End();
  m_device->SE_SetNotify(nullptr);
  m_device.Reset();
  ASSERT_EQ(hdmi->SE_GetProperty(SE_TBHDMIProp::VideoPresent, v), CSE_TBHDMI::kOk);
  EXPECT_EQ(static_cast<uint32_t>(v), 1u);
}

// Readers search and walk the channel list from another thread while tuner loads empty and refill it.
TEST_F(DeviceInputTest, ChannelSearchesWhileLoadsClearTheList) {
  Start();
  SE_Ref<CSE_TBInput> tuner = Input(3);
  ASSERT_EQ(Load(tuner.Get(), G::OpenLoad), SE::SE_TB_OK);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> reads{0};
  std::thread reader([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Three limits end the loop: the pass count, the stop flag and the 60 second deadline, so the
    // reader finishes even if the flag comes late.
    for (int i = 0; i < 2000000 && !stop.load() && std::chrono::steady_clock::now() < end; ++i) {
      SE::ISE_TBTunerChannel* c = nullptr;
      // A miss is not a failure, because a load may have emptied the list at this moment. A
      // channel that is found comes with a reference, which must be released after use.
      if (tuner->SE_GetChannel(&c, 7, 1, 0) == SE::SE_TB_OK) {
        CSE_UAL_Desc16 text;
        c->SE_GetChannelNumberAsString(text);
        c->ReleaseRef();
      }
      const uint32_t n = tuner->SE_GetChannelCount();
      // Goes one index past the count on purpose, so the out-of-range case is exercised too. The
      // count may also be outdated by now, which is why each result is checked before c is used.
      for (uint32_t k = 0; k < n + 1; ++k) {
        if (tuner->SE_GetTunerChannel(static_cast<int32_t>(k), &c) == SE::SE_TB_OK) {
          _SE_DigitalProgramInfo info;
          c->SE_GetDigitalProgramInfo(info);
          c->ReleaseRef();
        }
      }
      SE_STunerChannel map[4];
      int32_t count = 4;
      tuner->SE_GetTunerChannelMap(map, count);
      uint32_t a = 0, d = 0;
      tuner->SE_GetTotalChannels(a, d);
      tuner->SE_SupportsSplitDigitalChannels();
      reads.fetch_add(1);
    }
  });
  int loads = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (; loads < 40 && std::chrono::steady_clock::now() < end; ++loads) {
    ASSERT_EQ(Load(tuner.Get(), G::Tuner), SE::SE_TB_OK);
    // The load must replace the list and not add to it; appending would give 6 after the second
    // load.
    EXPECT_EQ(tuner->SE_GetChannelCount(), 3u);
  }
  stop.store(true);
  reader.join();
  EXPECT_GT(loads, 0);
  // At least one pass on each side is required, since otherwise the test would say nothing about
  // reads and loads together.
  EXPECT_GT(reads.load(), 0u);
  EXPECT_TRUE(NoErrors()) << Errors();
}

// The player reads an input's properties (the analytics read its line-up, the user interface its names and
// keys) on its own threads while the session folds configuration replies into the same fields: every read
// sees a whole value (ThreadSanitizer and AddressSanitizer see no race on the texts, the attribute block or
// the key list).
TEST_F(DeviceInputTest, PropertiesReadWhileLoadsFoldReplies) {
  Start();
  SE_Ref<CSE_TBInput> tuner = Input(3);
  // The first load settles the values before the reader starts. Later loads bring the same texts
  // again, so a different line-up or model seen by the reader is a half-written or missing value.
  ASSERT_EQ(Load(tuner.Get(), G::All), SE::SE_TB_OK);
  ASSERT_EQ(Text(tuner.Get(), P::Lineup), "LINEUP2");
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> reads{0};
  // The reader only counts mismatches; the total is checked on the test's thread after the join.
  std::atomic<uint64_t> wrong{0};
  std::thread reader([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 2000000 && !stop.load() && std::chrono::steady_clock::now() < end; ++i) {
      if (Text(tuner.Get(), P::Lineup) != "LINEUP2") wrong.fetch_add(1);
      if (Text(tuner.Get(), P::Model) != "T-200") wrong.fetch_add(1);
      // These values are read without being compared. The reads matter because they touch the
      // shared fields while replies are being folded in.
      for (int32_t id : {P::TypeName, P::IrCode, P::Manufacturer, P::Postal}) Text(tuner.Get(), id);
      CSE_SMValue v;
      for (int32_t id : {P::ProgramType, P::KeyCount, P::KeyList, P::GuideCapable, P::RemoteCapable, P::KeyDelay,
                         P::Digits, P::Country})
        tuner->SE_GetProperty(id, v);
      CSE_UAL_Desc16 name;
      tuner->SE_GetInputDeviceName(name);
      tuner->SE_SupportsSplitDigitalChannels();
      reads.fetch_add(1);
    }
  });
  int loads = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (; loads < 20 && std::chrono::steady_clock::now() < end; ++loads) {
    // Leaves out the tuner group, the one that the channel search test above reloads, and so
    // concentrates on the property fields.
    ASSERT_EQ(Load(tuner.Get(), G::All & ~G::Tuner), SE::SE_TB_OK);
  }
  stop.store(true);
  // The reader captures the locals by reference, so it must have finished before they go out of
  // scope and before its counters are judged.
  reader.join();
  EXPECT_GT(loads, 0);
  EXPECT_GT(reads.load(), 0u);
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_TRUE(NoErrors()) << Errors();
}

}  // namespace
