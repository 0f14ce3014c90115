// The device session's property tables, client capabilities (166), live-streaming base address, small
// commands (147, 1009, 1015, 1002), round-trip measurement and stream analytics records, against the
// device simulator where the device is involved.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <variant>

#include "Analytics/LogAnalytics.h"
#include "DeviceSessionSupport.h"
#include "SM/BoxProps.h"

using namespace SE_TBTest;

namespace {

// A registered stream session whose properties a test sets (2100 state, 2111 H.264 requested, ...).
class PropStream final : public StreamDouble {
 public:
  // Stores the value as an unsigned 32-bit number whatever its id, so a test can read back from
  // props what the session set on the stream.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue v) override {
    std::lock_guard<std::mutex> g(m_lock);
    props[id] = static_cast<uint32_t>(v);
    return SE::SE_TB_OK;
  }
  // An id that was never set fails and leaves v as it was, so a test must put an entry in props
  // for each property the session should find.
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& v) override {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = props.find(id);
    if (it == props.end()) return SE::SE_TB_FAIL;
    v = it->second;
    return SE::SE_TB_OK;
  }
  std::map<int32_t, uint32_t> props;

 private:
  // Guards props inside the two methods. A test that writes props directly does so before it
  // registers the stream, while the session does not know it yet.
  std::mutex m_lock;
};

// Returns the raw JSON token after the key: a string keeps its quotes, a number or literal comes
// as it stands, and a missing key gives an empty string. The key goes into the pattern unescaped,
// so it must hold no regex characters.
std::string Field(const std::string& entry, const std::string& key) {
  std::smatch m;
  const std::regex re("\"" + key + "\":(\"[^\"]*\"|-?\\d+|true|false|null)");
  return std::regex_search(entry, m, re) ? m[1].str() : "";
}

// The payload bytes (hex) of every in-log message of type.
std::vector<std::string> Payloads(const std::string& log, uint32_t type) {
  std::vector<std::string> out;
  // Relies on the log writing dir, what, conn and type in this order. The comma after the type
  // keeps 100 from matching 1002, and the optional group lets an entry hold one nested object.
  const std::regex entry("\\{\"dir\":\"in\",\"what\":\"message\",\"conn\":\\d+,\"type\":" + std::to_string(type) +
                         ",[^{}]*(\\{[^{}]*\\})?[^{}]*\\}");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), entry); it != std::sregex_iterator(); ++it) {
    // An entry without a payload still adds an empty string, so the size of the result counts the
    // messages.
    std::string p = Field(it->str(), "payload");
    if (p.size() >= 2) p = p.substr(1, p.size() - 2);
    out.push_back(p);
  }
  return out;
}

// Reads a little-endian number; offset counts bytes, each two hex digits. It starts at the highest
// byte: "cf010000" at 0 takes 00, 00, 01, cf and gives 0x1CF. An offset beyond the text throws
// instead of reading as zero.
uint32_t U32At(const std::string& hex, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint32_t>(std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16));
  return v;
}
uint32_t U16At(const std::string& hex, size_t offset) {
  // Puts the second byte's digits before the first's, as the payload is little-endian: "4000"
  // becomes "0040", which is 64.
  return static_cast<uint32_t>(std::stoul(hex.substr(2 * offset + 2, 2) + hex.substr(2 * offset, 2), nullptr, 16));
}

class DevicePropsTest : public DeviceSimFixture {
 protected:
  std::string Log() { return m_sim.Control(R"({"cmd":"log"})"); }
  void ClearLog() { ASSERT_NE(m_sim.Control(R"({"cmd":"clear_log"})").find("\"ok\":true"), std::string::npos); }
  // Takes bare JSON members without braces, as they are spliced in after the command:
  // "type":102,"delay_ms":40 becomes {"cmd":"script","type":102,"delay_ms":40}.
  void Script(const std::string& json) {
    ASSERT_NE(m_sim.Control(R"({"cmd":"script",)" + json + "}").find("\"ok\":true"), std::string::npos) << json;
  }
  // Blocks until the request completes or the wait runs out. The wait's own result is not looked
  // at; a timeout shows in the completion check that follows. The event belongs to the
  // implementation class, hence the query first.
  static void Wait(ISE_SMRequest* r) {
    SE_Ref<CSE_SMRequest> impl = SE_QueryInterface<CSE_SMRequest>(r, SE_IID::SMRequestImpl);
    ASSERT_TRUE(impl);
    impl->SE_CompletionEvent()->SE_Wait(30000);
    ASSERT_EQ(r->SE_IsCompleted(), 1);
  }
  CSE_TBIL* Library() { return dynamic_cast<CSE_TBIL*>(m_tbil.Get()); }
};

// Goes through four stages whose order matters: the sets, the reads before the open, a device
// record put in and taken out, then the open and the reads after it. Later tables depend on what
// the earlier stages stored.
TEST_F(DevicePropsTest, SetAndGetBeforeAndAfterTheOpen) {
  StartSim();
  MakeDevice();
  using V = CSE_SMValue;
  struct Set {
    int32_t id;
    V value;
    SE::SE_Result result;
  };
  // Rows run in order and may repeat an id, so the last accepted value stays. For 250 the limits
  // 5000 and 60000 are both accepted, their outer neighbours 4999 and 60001 are refused, and 60000
  // is read back below.
  const std::vector<Set> sets = {
      {250, V(4999u), SE::SE_TB_FAIL},      {250, V(60001u), SE::SE_TB_FAIL},
      {250, V(5000u), SE::SE_TB_OK},        {250, V(60000u), SE::SE_TB_OK},
      {240, V(1u), SE::SE_TB_OK},  // no "bolt-enabled": stored as 0
      {229, V(0x101u), SE::SE_TB_OK},       {213, V(0u), SE::SE_TB_OK},
      {243, V(77u), SE::SE_TB_OK},          {2005, V(1u), SE::SE_TB_OK},
      {2024, V(0u), SE::SE_TB_OK},          {2025, V(12u), SE::SE_TB_OK},
      {5515, V(-3), SE::SE_TB_OK},          {5510, V(CSE_UAL_Desc8("wifi")), SE::SE_TB_OK},
      {5510, V(CSE_UAL_Desc16("wifi")), SE::SE_TB_FAIL},  // the wrong text kind
      {202, V(7u), SE::SE_TB_FAIL},         {204, V(CSE_UAL_Desc16("Den")), SE::SE_TB_OK},
      {5513, V(CSE_UAL_Desc16("phone")), SE::SE_TB_OK},  {5519, V(9u), SE::SE_TB_OK},
      {201, V(3u), SE::SE_TB_FAIL},         {226, V(96u), SE::SE_TB_OK},
      {234, V(900u), SE::SE_TB_OK},         {200, V(99u), SE::SE_TB_OK},
      {9999, V(1u), SE::SE_TB_FAIL},  // not in use: the configuration is not asked
  };
  for (const Set& s : sets) {
    SCOPED_TRACE(s.id);
    EXPECT_EQ(m_device->SE_SetProperty(s.id, s.value), s.result);
  }
  struct Get {
    int32_t id;
    SE::SE_Result result;
    uint32_t number;  // compared when the value is a number
  };
  // The ids 200, 256, 265 and 5509 fail here and answer in the table after the open. 229 was set
  // to 0x101 and reads back as 1. In a failing row the number is a filler.
  const std::vector<Get> before = {
      {250, SE::SE_TB_OK, 60000}, {240, SE::SE_TB_OK, 0}, {229, SE::SE_TB_OK, 1}, {213, SE::SE_TB_OK, 0},
      {243, SE::SE_TB_OK, 77},    {2005, SE::SE_TB_OK, 1}, {5519, SE::SE_TB_OK, 9}, {252, SE::SE_TB_OK, 0},
      {5509, SE::SE_TB_FAIL, 0},  {265, SE::SE_TB_FAIL, 0}, {253, SE::SE_TB_OK, 0}, {256, SE::SE_TB_FAIL, 0},
      {200, SE::SE_TB_FAIL, 0},   {2022, SE::SE_TB_OK, 0}, {2006, SE::SE_TB_FAIL, 0},
  };
  for (const Get& g : before) {
    SCOPED_TRACE(g.id);
    CSE_SMValue v;
    EXPECT_EQ(m_device->SE_GetProperty(g.id, v), g.result);
    if (g.result == SE::SE_TB_OK) { EXPECT_EQ(static_cast<uint32_t>(v), g.number); }
  }
  // The values 96 and 900 were set on the device as 226 and 234, yet they show up in the library's
  // capabilities.
  EXPECT_EQ(Library()->SE_GetClientCaps().m_videoMin, 96u);
  EXPECT_EQ(Library()->SE_GetClientCaps().m_videoMaxOverride, 900u);

  // A device record is kept, read back, and removed by an empty value.
  SE_Ref<CTBProps> record = SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance());
  // The record is an empty property set: its presence alone makes IsLocal answer 1, and taking it
  // out brings the answer back to 0.
  ASSERT_EQ(m_device->SE_SetProperty(251, CSE_SMValue(static_cast<ISE_BaseEx*>(record.Get()))), SE::SE_TB_OK);
  CSE_SMValue v;
  ASSERT_EQ(m_device->SE_GetProperty(251, v), SE::SE_TB_OK);
  EXPECT_NE(v.GetBase(), nullptr);
  EXPECT_EQ(m_device->IsLocal(), 1);
  ASSERT_EQ(m_device->SE_SetProperty(251, CSE_SMValue()), SE::SE_TB_OK);
  CSE_SMValue none;
  // Reading after the removal still succeeds; the null object in the value is what tells that no
  // record is held.
  ASSERT_EQ(m_device->SE_GetProperty(251, none), SE::SE_TB_OK);
  EXPECT_EQ(none.GetBase(), nullptr);
  EXPECT_EQ(m_device->IsLocal(), 0);  // 127.0.0.1 is no private address

  Open(true);
  // Compared with the table before the open, 253 goes from 0 to 4 and 252 from 0 to 2.
  const std::vector<Get> after = {
      {253, SE::SE_TB_OK, 4},  {256, SE::SE_TB_OK, 0},   {259, SE::SE_TB_OK, 0}, {260, SE::SE_TB_FAIL, 0},
      {254, SE::SE_TB_OK, 0},  {255, SE::SE_TB_OK, 0},   {265, SE::SE_TB_OK, 0}, {252, SE::SE_TB_OK, 2},
      {230, SE::SE_TB_OK, 1},  {296, SE::SE_TB_OK, 1},   {502, SE::SE_TB_OK, 1},
      // The configuration's product (the simulator's signature 00 00 10), not the one stored by a set.
      {200, SE::SE_TB_OK, 16}, {5509, SE::SE_TB_OK, m_device->SE_GetSessionId()},
  };
  for (const Get& g : after) {
    SCOPED_TRACE(g.id);
    CSE_SMValue got;
    EXPECT_EQ(m_device->SE_GetProperty(g.id, got), g.result);
    // A value that is not an integer is checked for its result alone.
    if (g.result == SE::SE_TB_OK && got.Type() == CSE_SMValue::SE_TYPE_INT) { EXPECT_EQ(static_cast<uint32_t>(got), g.number); }
  }
  // The live-streaming base address of a direct session: address, port, session id.
  CSE_SMValue base;
  ASSERT_EQ(m_device->SE_GetProperty(2006, base), SE::SE_TB_OK);
  const CSE_UAL_Desc8* text = base;
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text->Data(), text->Length()),
            "http://127.0.0.1:" + std::to_string(m_sim.Port()) + "/" + std::to_string(m_device->SE_GetSessionId()) + "-");
  // Starts with a text of its own to show that a success replaces it. The failing codes 0 and 19
  // then have to leave "720x416" in place.
  CSE_UAL_Desc8 name("stale");
  EXPECT_EQ(CSE_TBDeviceAnalytics::MapHTTPVideoResolution(18, name), SE::SE_TB_OK);
  EXPECT_EQ(name, "720x416");
  EXPECT_EQ(CSE_TBDeviceAnalytics::MapHTTPVideoResolution(0, name), SE::SE_TB_FAIL);
  EXPECT_EQ(CSE_TBDeviceAnalytics::MapHTTPVideoResolution(19, name), SE::SE_TB_FAIL);
  EXPECT_EQ(name, "720x416");
  EXPECT_TRUE(NoErrors()) << Errors();
}

TEST_F(DevicePropsTest, ClientCapabilitiesOnARelayPath) {
  StartSim();
  SE_Ref<TestPaths> paths(new TestPaths());
  // Both values have to be in the paths double before the device is made and opened, as they
  // decide the address form and the bit rate limit checked below.
  paths->connType = 4;
  paths->maxBitRate = 500;
  MakeDevice(paths.Get());
  Open(true);
  CSE_SMValue base;
  ASSERT_EQ(m_device->SE_GetProperty(2006, base), SE::SE_TB_OK);
  const CSE_UAL_Desc8* text = base;
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text->Data(), text->Length()),
            "http://127.0.0.1/hls/v1/clientid/client-7/tavrabox/" + std::to_string(m_device->SE_GetSessionId()) + "-");
  Library()->SE_ChangeClientCaps([](_tsTBClientCaps& c) { c.m_audioMax = 64; });
  ClearLog();
  // The first message carries every field; the relay leaves 0.85 x 500 = 425 for audio and video.
  CSE_TBMsgRequest* sent = nullptr;
  ASSERT_EQ(m_device->SE_UpdateClientCaps(nullptr, sent), SE::SE_TB_OK);
  ASSERT_NE(sent, nullptr);
  // Adopt takes over the reference handed out through sent, so the request is released with first.
  SE_Ref<ISE_SMRequest> first = SE_Ref<ISE_SMRequest>::Adopt(static_cast<ISE_SMRequest*>(sent));
  Wait(first.Get());
  std::vector<std::string> caps = Payloads(Log(), SC_CLIENT_CAPS_SET_TB);
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(U32At(caps[0], 0), 0x1CFu);
  EXPECT_EQ(U16At(caps[0], 4), 64u);
  EXPECT_EQ(U16At(caps[0], 6), 8u);
  // Video gets what audio leaves of the relay's 425: 425 - 32 = 393. The audio share is the 32 two
  // bytes further on.
  EXPECT_EQ(U16At(caps[0], 8), 393u);
  EXPECT_EQ(U16At(caps[0], 10), 32u);
  EXPECT_EQ(U32At(caps[0], 16), 0x00BD0000u);
  // Nothing changed: nothing is sent and the out pointer stays.
  CSE_TBMsgRequest* const sentinel = reinterpret_cast<CSE_TBMsgRequest*>(0x10);
  CSE_TBMsgRequest* again = sentinel;
  ASSERT_EQ(m_device->SE_UpdateClientCaps(nullptr, again), SE::SE_TB_OK);
  EXPECT_EQ(again, sentinel);
  // The player's form: (0, 0, 0, 25) changes only the remote frame rate and sends nothing while no stream
  // runs; while one runs, a message with an empty mask goes out.
  SE_Ref<ISE_SMRequest> out;
  ASSERT_EQ(m_device->SE_UpdateClientCaps(0, 0, 0, 25, nullptr, out.Out()), SE::SE_TB_OK);
  EXPECT_FALSE(out);
  // The new rate is kept in the library although no message carried it.
  EXPECT_EQ(Library()->SE_GetClientCaps().m_frameRateRemote, 25u);
  SE_Ref<PropStream> stream(new PropStream);
  // State 2 makes the stream count as running. It is the one thing that differs between this call
  // with (0, 0, 0, 25) and the one before, which sent nothing.
  stream->props[2100] = 2;
  ASSERT_EQ(m_device->SE_RegisterPlayer(stream.Get(), 1), SE::SE_TB_OK);
  ASSERT_EQ(m_device->SE_UpdateClientCaps(0, 0, 0, 25, nullptr, out.Out()), SE::SE_TB_OK);
  ASSERT_TRUE(out);
  Wait(out.Get());
  // Audio 64 on the relay: 32 for audio, video stays 393 (425 - 32 is not below it).
  out.Reset();
  ASSERT_EQ(m_device->SE_UpdateClientCaps(0, 0, 64, 0, nullptr, out.Out()), SE::SE_TB_OK);
  ASSERT_TRUE(out);
  Wait(out.Get());
  // The log was cleared before the first message, so three entries also prove that the unchanged
  // call and the call without a running stream sent nothing.
  caps = Payloads(Log(), SC_CLIENT_CAPS_SET_TB);
  ASSERT_EQ(caps.size(), 3u);
  EXPECT_EQ(U32At(caps[1], 0), 0u);
  // Bits 0 and 2 alone are set, against 0x1CF in the first message, where every field was new.
  EXPECT_EQ(U32At(caps[2], 0), 0x5u);
  EXPECT_EQ(U16At(caps[2], 10), 32u);
  EXPECT_EQ(U16At(caps[2], 8), 393u);
  // The second argument 0 takes back the registration made with 1, while the stream is still
  // alive.
  m_device->SE_RegisterPlayer(stream.Get(), 0);
  EXPECT_TRUE(NoErrors()) << Errors();
}

TEST_F(DevicePropsTest, SmallCommands) {
  StartSim();
  MakeDevice();
  // Before the open the supported list is empty.
  const _teSEBoxBusyAsyncEventTypes on = SE_BOX_BUSY_EVENTS_ON;
  // Both commands are refused at once here, and both are accepted after the open with the same
  // arguments.
  EXPECT_EQ(m_device->SE_RegisterForBoxBusyAsyncEvents(on, nullptr, nullptr), SE::SE_TB_FAIL);
  EXPECT_EQ(m_device->SE_SetInternalIrStatus(1, nullptr, nullptr), SE::SE_TB_FAIL);
  Open(true);
  ClearLog();
  SE_Ref<ISE_SMRequest> r;
  // Credentials: a user name of 20 units is cut to 16; an empty password leaves its field zero. The
  // simulator refuses an unknown account with 2.
  ASSERT_EQ(m_device->SE_SetProperty(206, CSE_SMValue(CSE_UAL_Desc16("abcdefghijklmnopqrst"))), SE::SE_TB_OK);
  ASSERT_EQ(m_device->SE_SetProperty(207, CSE_SMValue(CSE_UAL_Desc16(""))), SE::SE_TB_OK);
  ASSERT_EQ(m_device->SE_ChangeSessionCredentials(nullptr, r.Out()), SE::SE_TB_OK);
  Wait(r.Get());
  EXPECT_EQ(Result(r.Get()), SE::SE_TBReplyResult(2));
  // The order matters: the payload checks at the end expect status 0 in the first message and
  // status 1 in the second.
  for (uint32_t status : {0u, 1u}) {
    r.Reset();
    ASSERT_EQ(m_device->SE_SetInternalIrStatus(static_cast<uint8_t>(status), nullptr, r.Out()), SE::SE_TB_OK);
    Wait(r.Get());
  }
  r.Reset();
  ASSERT_EQ(m_device->SE_RegisterForBoxBusyAsyncEvents(on, nullptr, r.Out()), SE::SE_TB_OK);
  Wait(r.Get());
  EXPECT_EQ(Result(r.Get()), SE::SE_TB_OK);
  DrainedEvent e;
  size_t from = 0;
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::BusyEvent, e, &from));
  // A private message is sent also when the caller keeps no request.
  SE_Ref<CSE_SMPropSet> pvt = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  pvt->SE_SetProperty(1, CSE_SMValue(5u));
  // Without a request there is no completion to wait for, so the test asks the simulator to wait
  // until type 1002 has come in.
  ASSERT_EQ(m_device->SE_SendPvtMessage(pvt.Get(), nullptr, nullptr), SE::SE_TB_OK);
  ASSERT_NE(m_sim.Control(R"({"cmd":"wait","match":{"dir":"in","type":1002},"timeout_ms":20000})").find("\"ok\":true"),
            std::string::npos);

  const std::string log = Log();
  const std::vector<std::string> cred = Payloads(log, SC_CHANGE_SESS_CRED_TB);
  ASSERT_EQ(cred.size(), 1u);
  // 144 hex digits are 72 bytes.
  ASSERT_EQ(cred[0].size(), 144u);
  // Byte 30 is the 16th two-byte unit, and "p" is the 16th letter of the name: the last one kept
  // of the twenty.
  EXPECT_EQ(U16At(cred[0], 30), static_cast<uint32_t>('p'));
  // Digits 64 to 127 are bytes 32 to 63, the password's field, which follows the 32 bytes of the
  // name.
  EXPECT_EQ(cred[0].substr(64, 64), std::string(64, '0'));
  const std::vector<std::string> ir = Payloads(log, 1015);
  ASSERT_EQ(ir.size(), 2u);
  EXPECT_EQ(U32At(ir[0], 0), 2u);
  // Status 0 goes out as 2 and status 1 as 1, so the value in the message is not the argument
  // itself.
  EXPECT_EQ(U32At(ir[0], 12), 2u);
  EXPECT_EQ(U32At(ir[1], 12), 1u);
  const std::vector<std::string> busy = Payloads(log, SC_REGISTER_EVT_VAR_TB);
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(U32At(busy[0], 0), 2u);
  EXPECT_EQ(U32At(busy[0], 12), 1u);
  EXPECT_TRUE(NoErrors()) << Errors();
}

TEST_F(DevicePropsTest, RoundTripMeasurement) {
  // Three pings answered after 40, 60 and 80 ms: one event 139 and an average of at least 60.
  StartSim();
  MakeDevice();
  Open(true);
  // The delays are scripted before the measurement starts, so that the first ping already meets
  // one. Their mean is (40 + 60 + 80) / 3 = 60, the lower bound below; transport time can only add
  // to it.
  for (int delay : {40, 60, 80}) Script(R"("type":102,"delay_ms":)" + std::to_string(delay));
  ClearLog();
  // Setting 228 starts the measurement, even with the value 0.
  ASSERT_EQ(m_device->SE_SetProperty(228, CSE_SMValue(0u)), SE::SE_TB_OK);
  DrainedEvent e;
  size_t from = 0;
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::RoundTrip, e, &from));
  CSE_SMValue average;
  ASSERT_EQ(m_device->SE_GetProperty(227, average), SE::SE_TB_OK);
  EXPECT_GE(static_cast<uint32_t>(average), 60u);
  EXPECT_LT(static_cast<uint32_t>(average), 5000u);
  EXPECT_EQ(m_sink->CountDrained(SE_TBEvent::RoundTrip), 1u);
  // The measurement stopped after three pings.
  ASSERT_TRUE(ContextRunner::Run(m_context.Get(), [] {}));
  EXPECT_FALSE(m_device->SE_Analytics().IsMeasuringRoundTrip());
  const std::vector<uint32_t> types = ReceivedTypes(Log());
  // Counts pings since the log was cleared; a fourth would mean that the measurement went on after
  // its event.
  EXPECT_EQ(std::count(types.begin(), types.end(), TAVRA_MSG_PING), 3);
}

TEST_F(DevicePropsTest, StreamAnalyticsRecords) {
  StartSim();
  MakeDevice();
  SE_Ref<RecordingFields> fields(new RecordingFields);
  // Has to come before the open, which already writes a field that the test reads.
  m_device->SE_SetStatsInterface(fields.Get());
  Open(true);
  using F = std::map<int32_t, RecordingFields::Value>;
  // The open wrote the session id.
  EXPECT_EQ(std::get<uint32_t>(fields->Fields().at(5608)), m_device->SE_GetSessionId());
  fields->Clear();

  struct Case {
    const char* name;
    _tsSE_AnalyticsEncParams params;
    const char* resolution;
    const char* video;
    const char* audio;
    const char* profile;
  };
  // The fourth number is the resolution code: 12 gives 1280x720 and 0 gives video_disable. Code 18
  // is unknown here, although MapHTTPVideoResolution has a text for it.
  const Case cases[] = {
      {"181", {1, 32, 34, 12, 7}, "1280x720", "h264_high", "aac_lc", "3.0"},
      {"181 unknowns", {1, 2, 36, 18, 255}, "unknown", "unknown", "unknown", "none"},
      {"213", {0, 16, 16, 0, 2}, "video_disable", "wmv_main", "wma_default", "2.0"},
      {"213 other profile", {0, 1, 48, 17, 9}, "360x270", "mpeg2_main", "raw_pcm", "none"},
  };
  // The fields are not cleared between cases, but neighbouring cases differ in all four texts, so
  // a write that did not happen would show the previous case's text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_device->SE_Analytics().LogEncodeParams(c.params);
    F f = fields->Fields();
    EXPECT_EQ(std::get<std::string>(f.at(5582)), c.resolution);
    EXPECT_EQ(std::get<std::string>(f.at(5584)), c.video);
    EXPECT_EQ(std::get<std::string>(f.at(5583)), c.audio);
    EXPECT_EQ(std::get<std::string>(f.at(5585)), c.profile);
  }
  // Stays 0 for the rest of the test. It holds back the encoding record, while the stream records
  // of event 29 below are still expected.
  fields->enabled = 0;
  fields->Clear();
  m_device->SE_Analytics().LogEncodeParams(cases[0].params);
  EXPECT_EQ(fields->writes, 0);

  // No event 29 since the last reset: no closing record.
  ASSERT_TRUE(ContextRunner::Run(m_context.Get(), [&] { m_device->SE_Analytics().ResetHTTPStreamData(); }));
  EXPECT_EQ(fields->writes, 0);
  // The first event 29: its own bit rate as the average, nothing in yet, the resolution at start and quit
  // (code 18 has a text here).
  ASSERT_NE(m_sim.Control(R"({"cmd":"push","event":29,"fields":{"resolution":18,"bitrate":1200}})").find("\"ok\":true"),
            std::string::npos);
  DrainedEvent e;
  size_t from = 0;
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::HttpStream, e, &from));
  F f = fields->Fields();
  EXPECT_EQ(std::get<uint32_t>(f.at(5606)), 1200u);
  EXPECT_EQ(std::get<uint32_t>(f.at(5601)), 1200u);
  EXPECT_EQ(std::get<uint32_t>(f.at(5596)), 0u);
  EXPECT_EQ(std::get<std::string>(f.at(5604)), "720x416");
  EXPECT_EQ(std::get<std::string>(f.at(5607)), "720x416");
  // A second sample keeps the resolution at start; the stop writes the closing record.
  fields->Clear();
  ASSERT_NE(m_sim.Control(R"({"cmd":"push","event":29,"fields":{"resolution":12,"bitrate":800}})").find("\"ok\":true"),
            std::string::npos);
  // The search position is carried over from the first wait rather than reset, so that the event
  // already seen is not taken for the second one.
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::HttpStream, e, &from));
  f = fields->Fields();
  // The clear before this sample makes the absence meaningful: 5604 was written by the first
  // sample and not again, while 5607 and 5606 follow the latest one.
  EXPECT_EQ(f.count(5604), 0u);
  EXPECT_EQ(std::get<std::string>(f.at(5607)), "1280x720");
  EXPECT_EQ(std::get<uint32_t>(f.at(5606)), 800u);
  fields->Clear();
  // The reset runs on the context, like the session's own work, and closes the stream that the two
  // samples opened.
  ASSERT_TRUE(ContextRunner::Run(m_context.Get(), [&] { m_device->SE_Analytics().ResetHTTPStreamData(); }));
  f = fields->Fields();
  EXPECT_EQ(f.count(5595), 1u);
  EXPECT_EQ(f.count(5601), 1u);
  EXPECT_EQ(f.count(5596), 1u);
  // Reset again: nothing more to close.
  fields->Clear();
  ASSERT_TRUE(ContextRunner::Run(m_context.Get(), [&] { m_device->SE_Analytics().ResetHTTPStreamData(); }));
  // Closing also forgets the samples, so a repeated reset is harmless and writes no second record.
  EXPECT_EQ(fields->writes, 0);
}

}  // namespace
