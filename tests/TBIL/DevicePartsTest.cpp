// Five parts of a device session on their own: the configuration and inputs (CSE_TBDeviceInputs), the
// decoding of the device's own events (CSE_TBDeviceEventDecoder), the small commands (CSE_TBDeviceRequests),
// the pending requests (CSE_TBPendingRequests) and the stay on the context (CSE_TBContextStay). Their side
// of the session is a small double that records the events queued on it, the endings asked of it, the
// requests submitted through it and its posts to itself; the configuration is a real one, filled with the
// audio/video information a device sends, the inputs are real input objects and the commands' user and
// password come from a real property cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBContextStay.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceEventDecoder.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBDeviceFlags.h"
#include "TBIL/Session/TBDeviceInputs.h"
#include "TBIL/Session/TBDeviceRequests.h"
#include "TBIL/Session/TBHDMI.h"
#include "TBIL/Session/TBPendingRequests.h"
#include "TBIL/Session/TBPropertyCache.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"
#include "UAL/Data.h"

namespace device_parts_test {

using Bytes = std::vector<uint8_t>;

// A message of type type with status status and payload.
Bytes Message(uint32_t type, uint32_t status, const Bytes& payload) {
  // The buffer starts as zeros with room for header and payload, so whatever the header writer
  // leaves alone stays zero. lengthWord counts the payload only: a message with an 8-byte payload
  // carries 8 there, although the buffer is kSize + 8 bytes long.
  Bytes m(_tsSMTL_MsgHeader::kSize + payload.size(), 0);
  _tsSMTL_MsgHeader h;
  h.type = type;
  h.status = status;
  h.lengthWord = static_cast<uint32_t>(payload.size());
  SE_WriteMsgHeader(h, m.data());
  std::copy(payload.begin(), payload.end(), m.begin() + _tsSMTL_MsgHeader::kSize);
  return m;
}

// The result is empty when the data object can't be created, which is why callers assert on it
// before they hand it to a decoder.
SE_Ref<ISE_SMData> Data(const Bytes& bytes) {
  SE_Ref<ISE_SMData> data;
  ISE_SMData::SE_SMNewData(data.Out());
  if (data) data->SE_SetData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return data;
}

// A payload of length bytes with the u32 words at the given offsets; a word that runs past length is cut
// there, as a short message cuts it.
Bytes Payload(uint32_t length, std::vector<std::pair<uint32_t, uint32_t>> words = {}) {
  // Words are stored whole and the excess is cut off last. Payload(171, {{168, 16}}) first grows
  // to 172 bytes to store the word, then shrinks to 171, leaving 10 00 00 of it. Such a payload
  // has a real value in the cut field, so only its length can make the decoder drop it.
  Bytes p(length, 0);
  for (const auto& [at, value] : words) {
    // Growing before the store keeps the four-byte write inside the vector, even for a word that
    // starts at or past the wanted length.
    if (p.size() < at + 4u) p.resize(at + 4u, 0);
    SE_StoreLE32(p.data() + at, value);
  }
  p.resize(length);
  return p;
}

// The session's side of both parts: it queues nothing anywhere but records every event ("id" or "id {prop=
// value ...}" for the properties asked for) and every ending ("close {operation, code, exCode}").
class PartsHostDouble final : public ISE_TBInputHost,
                              public ISE_TBDeviceEventDecoderHost,
                              public ISE_TBDeviceAnalyticsHost {
 public:
  // ISE_BaseEx and the property set: nothing is answered.
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return SE::SE_TB_FAIL; }
  // Requests: none runs here.
  ISE_SMExecContext* SE_GetExecContext() override { return nullptr; }
  ISE_SMError* SE_SendTBMessage(ISE_SMData*) override { return nullptr; }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest*) override {
    // Recorded although it fails, so a part that submitted a request unexpectedly would show up in
    // the call list a test compares.
    calls.push_back("submit");
    return SE::SE_TB_FAIL;
  }
  uint8_t SE_IsLongKind() override { return 0; }
  uint8_t DoesBoxSupportMessage(uint32_t) override { return 0; }
  // The inputs' other calls.
  SE::SE_Result IsCurrentInput(CSE_TBInput* input) override { return inputs.IsCurrentInput(input); }
  SE::SE_Result SE_ChangeInput(CSE_TBInput*, ISE_SMNotify*, ISE_SMRequest**) override { return SE::SE_TB_FAIL; }
  ISE_TBStream* SE_GetRegisteredStream() override { return nullptr; }
  // The event decoder's.
  void SignalCloseWith(ISE_SMError* error) override {
    // An ending without an error gets a bare "close", which can't be confused with one whose error
    // happens to carry zeros.
    if (!error) {
      calls.push_back("close");
      return;
    }
    // The longest possible text is 43 characters: an 11-character operation and two 10-character
    // codes plus the fixed parts. It fits the 64 bytes without being cut.
    char text[64];
    std::snprintf(text, sizeof text, "close {%d, 0x%08x, 0x%08x}", error->SE_GetOperation(),
                  static_cast<unsigned>(error->SE_GetCode()), static_cast<unsigned>(error->SE_GetExCode()));
    calls.push_back(text);
  }
  CSE_TBDeviceAnalytics& SE_Analytics() override { return analytics; }
  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet* properties) override {
    // The mask is tested by bit, so an event that goes out together with other mask bits still
    // shows its id; "status" is left for calls without the Event bit.
    std::string text = (mask & SE_TBEventMask::Event) ? std::to_string(id) : "status";
    std::string fields;
    // Fields come out in the order of shown, not in the order the part set them. A property that
    // is absent or not an integer is skipped, so with shown = {1002} an event 1005 without that
    // property reads "1005" and one with it reads "1005 {1002=1}".
    for (int32_t prop : shown) {
      CSE_SMValue v;
      if (properties && SE::SE_Succeeded(properties->SE_GetProperty(prop, v)) && v.Type() == CSE_SMValue::SE_TYPE_INT)
        fields += (fields.empty() ? "" : " ") + std::to_string(prop) + "=" + std::to_string(static_cast<uint32_t>(v));
    }
    calls.push_back(fields.empty() ? text : text + " {" + fields + "}");
  }
  // The analytics object's: no pings here.
  void PingForRoundTrip() override {}
  void OnRoundTripMeasured() override {}

  // Declared before the parts, so the list exists if a part calls back while it is being
  // constructed or destroyed.
  std::vector<std::string> calls;
  std::vector<int32_t> shown;  // the properties of queued events that go into calls
  // The three parts are built in the order of declaration. The decoder is handed inputs, so inputs
  // has to come before it.
  CSE_TBDeviceInputs inputs{*this};
  CSE_TBDeviceAnalytics analytics{*this};
  CSE_TBDeviceEventDecoder decoder{*this, inputs};
};

// The audio/video information (message 1007's payload): count, current index, one type per input.
Bytes AvInfo(uint32_t count, uint32_t current, const std::vector<uint32_t>& types) {
  // The payload always has its full size, whatever the count says. Count and types are
  // independent, so a test can announce 12 inputs or a current index of 7 for a list of three.
  Bytes p(CSE_TBConfig::kAvInfoPayload, 0);
  SE_StoreLE32(p.data(), count);
  SE_StoreLE32(p.data() + 4, current);
  // Type i goes to offset 8 + 4 * i, so three types land at 8, 12 and 16. The second condition
  // drops types that would run past the fixed payload.
  for (size_t i = 0; i < types.size() && 8 + 4 * i + 4 <= p.size(); ++i)
    SE_StoreLE32(p.data() + 8 + 4 * i, types[i]);
  return Message(1007, 0, p);
}

class DevicePartsTest : public ::testing::Test {
 protected:
  // Each test gets a new host with new parts. This reference is the one that TearDown expects to
  // be the last.
  void SetUp() override { host = SE_Ref<PartsHostDouble>(new PartsHostDouble); }
  void TearDown() override {
    // The inputs and the HDMI object hold the host: taking them away lets it go.
    SE_Ref<CSE_TBConfig> config;
    std::vector<SE_Ref<CSE_TBInput>> inputs;
    // The references move into the two locals, so they can be dropped here, before the count is
    // checked, rather than at the end of the function.
    host->inputs.TakeAway(config, inputs);
    inputs.clear();
    config.Reset();
    // HdmiIfMade is used because Hdmi would create the object in tests that never read it. The
    // reference in the condition ends with the if statement, before the count is taken.
    if (const SE_Ref<CSE_TBHDMI> hdmi = host->inputs.HdmiIfMade()) hdmi->SE_DetachSession();
    // Nothing the parts made holds the host any more.
    EXPECT_EQ(host->SE_RefCount(), 1);
  }
  // A new configuration with the audio/video information av, and the inputs built from it.
  void Build(const Bytes& av, CSE_TBInput* current = nullptr) {
    // A failed ASSERT in this helper returns from Build only, not from the test that called it;
    // the test carries on and fails at its own checks.
    ASSERT_TRUE(host->inputs.SE_MakeConfig());
    // SE_GetConfig hands its caller a reference, so it is adopted. Wrapping it in a plain SE_Ref
    // would add a second one that nothing releases, and the count in TearDown would stay too high
    // through the objects left alive.
    SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(host->inputs.SE_GetConfig());
    ASSERT_TRUE(config);
    // The whole message goes in, header included, as AvInfo returns it. The configuration has to
    // be filled before the next call, which builds the inputs from it.
    config->SE_CopyAvInfo(av.data(), static_cast<uint32_t>(av.size()));
    host->inputs.SE_SetInputInfo(current);
  }
  std::vector<uint32_t> Types() {
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < host->inputs.SE_GetInputCount(); ++i) {
      SE_Ref<CSE_TBInput> input = SE_Ref<CSE_TBInput>::Adopt(host->inputs.SE_GetInput(i));
      // 999 stands for a null input. It is none of the types the tables use, so a hole in the list
      // shows as a mismatch instead of a crash.
      types.push_back(input ? static_cast<uint32_t>(input->SE_GetAvInputType()) : 999);
    }
    return types;
  }

  SE_Ref<PartsHostDouble> host;
};

// ---- the inputs ----

TEST_F(DevicePartsTest, InputsAreBuiltFromTheAudioVideoInformation) {
  struct Case {
    const char* name;
    uint32_t count;
    uint32_t current;
    std::vector<uint32_t> types;
    std::vector<uint32_t> expectedTypes;
    uint32_t expectedCurrent;
  };
  // Only the third and fourth rows are corrected on the way in: index 7 with three inputs becomes
  // 2, the last valid one, and a count of 12 yields the first eight types, ending with the second
  // 1.
  const Case cases[] = {
      {"none", 0, 0, {}, {}, 0},
      {"two, the second current", 2, 1, {1, 2}, {1, 2}, 1},
      {"a current index past the list becomes the last", 3, 7, {3, 1, 2}, {3, 1, 2}, 2},
      {"at most eight are read", 12, 0, {1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6, 7, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one host, so from the second row on each build also replaces the
    // configuration and the inputs of the row before. A leftover input would show in the count or
    // the types.
    Build(AvInfo(c.count, c.current, c.types));
    EXPECT_EQ(Types(), c.expectedTypes);
    EXPECT_EQ(host->inputs.CurrentIndex(), c.expectedCurrent);
    SE_Ref<CSE_TBInput> current = host->inputs.CurrentInput();
    EXPECT_EQ(static_cast<bool>(current), !c.expectedTypes.empty());
    if (current) EXPECT_EQ(host->inputs.IsCurrentInput(current.Get()), SE::SE_TB_OK);
    // The index equal to the count is the first one outside the list: 3 for three inputs. The null
    // result carries no reference, so nothing has to be adopted here.
    EXPECT_EQ(host->inputs.SE_GetInput(static_cast<uint32_t>(c.expectedTypes.size())), nullptr);
  }
  // Building the list, even with a corrected current index, queues no event and submits nothing.
  // Only OnInputChanged reports a change.
  EXPECT_TRUE(host->calls.empty());
}

TEST_F(DevicePartsTest, APipelinedCurrentInputTakesItsPlace) {
  // This input is made before any list exists, so it starts with the placeholder index and no real
  // type. Build must then fill in both.
  SE_Ref<CSE_TBInput> pipelined = SE_Ref<CSE_TBInput>::Adopt(CSE_TBInput::SE_Create(
      host.Get(), CSE_TBInput::kCurrentInputIndex, AV_INPUT_NOT_APPLICABLE, CSE_TBInput::SE_DEMOD_NONE));
  ASSERT_TRUE(pipelined);
  // The information names index 1 as current, so the object passed in takes slot 1 and receives
  // that slot's values: index 1 and type 2, the second of {1, 2, 3}.
  Build(AvInfo(3, 1, {1, 2, 3}), pipelined.Get());
  SE_Ref<CSE_TBInput> second = SE_Ref<CSE_TBInput>::Adopt(host->inputs.SE_GetInput(1));
  EXPECT_EQ(second.Get(), pipelined.Get());
  EXPECT_EQ(pipelined->SE_GetIndex(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(pipelined->SE_GetAvInputType()), 2u);
  // A rebuild without it makes a new object in its place.
  Build(AvInfo(3, 1, {1, 2, 3}));
  // The test still holds the old object through pipelined, so its memory can't be reused and a
  // differing address really proves a new object.
  second = SE_Ref<CSE_TBInput>::Adopt(host->inputs.SE_GetInput(1));
  EXPECT_NE(second.Get(), pipelined.Get());
}

TEST_F(DevicePartsTest, AnInputChangeIsAnEventOnlyWhenTheIndexChanges) {
  Build(AvInfo(3, 0, {1, 2, 3}));
  // Only the index property is shown, so the strings compared below stay independent of anything
  // else the event carries.
  host->shown = {SE_TBEventProp::InputIndex};
  host->inputs.OnInputChanged(0);
  host->inputs.OnInputChanged(2);
  host->inputs.OnInputChanged(2);
  host->inputs.OnInputChanged(1);
  // From current index 0, the calls 0, 2, 2, 1 give nothing, an event with 2, nothing, and an
  // event with 1. Repeating the current index is silent both at the start and after a change.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"107 {1006=2}", "107 {1006=1}"}));
  EXPECT_EQ(host->inputs.CurrentIndex(), 1u);
}

TEST_F(DevicePartsTest, TheCleanUpTakesTheConfigurationAndTheInputsAway) {
  Build(AvInfo(2, 0, {1, 2}));
  // WithConfig passes the configuration to the function and returns the function's result. After
  // TakeAway it still calls the function, or answers false, but never presents a configuration.
  EXPECT_TRUE(host->inputs.WithConfig([](CSE_TBConfig* config) { return config != nullptr; }));
  SE_Ref<CSE_TBConfig> config;
  std::vector<SE_Ref<CSE_TBInput>> inputs;
  // Both locals are released when the test body returns, which is before TearDown runs, so the
  // inputs no longer hold the host when the references are counted. TearDown's own TakeAway then
  // finds nothing to take.
  host->inputs.TakeAway(config, inputs);
  EXPECT_TRUE(config);
  EXPECT_EQ(inputs.size(), 2u);
  EXPECT_EQ(host->inputs.SE_GetInputCount(), 0u);
  EXPECT_EQ(host->inputs.SE_GetConfig(), nullptr);
  EXPECT_FALSE(host->inputs.WithConfig([](CSE_TBConfig* c) { return c != nullptr; }));
}

TEST_F(DevicePartsTest, TheHdmiObjectIsMadeOnceOnItsFirstRead) {
  // HdmiIfMade only looks; if it created the object, this first check would fail.
  EXPECT_FALSE(host->inputs.HdmiIfMade());
  // Holding the first object for the whole test makes the address comparisons below meaningful, as
  // a second object could not be given the same address.
  const SE_Ref<CSE_TBHDMI> first = host->inputs.Hdmi();
  ASSERT_TRUE(first);
  EXPECT_EQ(host->inputs.Hdmi().Get(), first.Get());
  EXPECT_EQ(host->inputs.HdmiIfMade().Get(), first.Get());
}

// ---- the device's events ----

TEST_F(DevicePartsTest, DeviceEventsBecomeQueuedEventsOrEndings) {
  namespace E = SE_TBDeviceEvent;
  namespace P = SE_TBEventProp;
  // These texts use the same format as SignalCloseWith of the host, so the two have to be changed
  // together. They are built at run time because they contain the values of named constants.
  char ended[64], check5[64], takenOver[64];
  std::snprintf(ended, sizeof ended, "close {%d, 0x%08x, 0x%08x}", SE::SE_TBOp::kDeviceEnded,
                static_cast<unsigned>(SE::SE_TB_DEVICE_ENDED), 0u);
  std::snprintf(check5, sizeof check5, "close {%d, 0x%08x, 0x%08x}", SE::SE_TBOp::kReceive,
                static_cast<unsigned>(SE::SE_TB_EVENT5_CLOSE), static_cast<unsigned>(SE::SE_TB_EX_EVENT5_CLOSE));
  // The 16 is the reason word that the take-over row puts at offset 168: it comes back as the
  // extended code of the error.
  std::snprintf(takenOver, sizeof takenOver, "close {%d, 0x%08x, 0x%08x}", SE::SE_TBOp::kDeviceEnded,
                static_cast<unsigned>(SE::SE_TB_TAKEN_OVER), 16u);
  struct Case {
    const char* name;
    uint32_t id;
    Bytes payload;
    std::vector<std::string> expected;
  };
  // Plain events map to 1000 plus their id: 4 gives 1004 and 17 gives 1017. Where a row has an
  // ending and an event, the ending comes first. Event5 and Stream6 rows keep their value at
  // offset 168, so 172 bytes are the least that hold it; Busy9 reads the word at 4, where 2, 1 and
  // 0 give 106, 113 and 112. In the live-streaming row the word 0x00050000 at 4 puts the byte 5 at
  // offset 6, which comes out as 6012=5.
  const Case cases[] = {
      {"the device ends the session", E::SessionEnded, {}, {ended}},
      {"a plain event", 4, {}, {"1004"}},
      {"another plain event", 17, Payload(8), {"1017"}},
      {"event 8", E::Event8, {}, {"111"}},
      {"an id of no event", 99, Payload(16), {}},
      {"a check with value 1", E::Check5, Payload(172, {{168, 1}}), {"1005 {1002=1}"}},
      {"a check with another value ends the session", E::Check5, Payload(172, {{168, 3}}), {check5, "1005 {1002=3}"}},
      {"a check without its value", E::Check5, Payload(100), {"1005"}},
      {"a stream event too short", E::Stream6, Payload(171, {{168, 16}}), {}},
      {"a take-over ends the session without a stream", E::Stream6, Payload(172, {{168, 16}}), {takenOver, "1006"}},
      {"another stream reason without a stream", E::Stream6, Payload(172, {{168, 4}}), {"1006"}},
      {"busy 2", E::Busy9, Payload(8, {{4, 2}}), {"106"}},
      {"busy 1", E::Busy9, Payload(8, {{4, 1}}), {"113"}},
      {"idle", E::Busy9, Payload(8), {"112"}},
      {"busy too short", E::Busy9, Payload(7), {}},
      {"a channel change without inputs", E::ChannelChanged, Payload(200), {}},
      {"audio tracks without inputs", E::AudioTracks, Payload(8), {"109"}},
      {"live-streaming details", E::HttpStream, Payload(10, {{0, 7}, {4, 0x00050000}}), {"138 {6010=7 6012=5}"}},
      {"live-streaming details too short", E::HttpStream, Payload(9), {}},
      {"a busy event of kind 1", E::BusyEvent, Payload(24, {{0, 6}, {12, 1}, {16, 1}, {20, 9}}),
       {"141 {6004=1 6005=1 6006=9}"}},
      {"a busy event of kind 2 too short", E::BusyEvent, Payload(24, {{0, 6}, {12, 1}, {16, 2}, {20, 9}}), {}},
      {"a busy event without its flags", E::BusyEvent, Payload(24, {{0, 2}, {12, 1}, {16, 1}}), {}},
      {"a busy event of an unknown kind", E::BusyEvent, Payload(28, {{0, 6}, {12, 1}, {16, 4}}), {}},
      {"an HDMI status before the HDMI object", E::HdmiStatus, Payload(16), {}},
  };
  // One list serves all rows, and an event shows only those properties it carries. That is how
  // "1005" without braces proves that the short check sets no value. Build is not called in this
  // test: the rows named "without inputs" and the HDMI row depend on that.
  host->shown = {P::Event5Value, P::HttpResolution, P::HttpFlags, P::BusyFlag, P::BusyKind, P::BusyValue1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the call list is cleared between rows. The host and its decoder stay the same, so a row
    // must not depend on the decoder being new.
    host->calls.clear();
    SE_Ref<ISE_SMData> message = Data(Message(TAVRA_MSG_EVENT, c.id, c.payload));
    ASSERT_TRUE(message);
    host->decoder.OnDeviceEvent(message.Get());
    EXPECT_EQ(host->calls, c.expected);
  }
}

TEST_F(DevicePartsTest, TheLiveStreamingResolutionIsKept) {
  // Zero is the answer before any live-streaming event has come in.
  EXPECT_EQ(host->decoder.HttpVideoResolution(), 0u);
  SE_Ref<ISE_SMData> message =
      Data(Message(TAVRA_MSG_EVENT, SE_TBDeviceEvent::HttpStream, Payload(10, {{0, 5}})));
  host->decoder.OnDeviceEvent(message.Get());
  EXPECT_EQ(host->decoder.HttpVideoResolution(), 5u);
  // Too short: dropped, the last resolution stays.
  message = Data(Message(TAVRA_MSG_EVENT, SE_TBDeviceEvent::HttpStream, Payload(9, {{0, 6}})));
  // This payload carries 6 where the first carried 5, but it is 9 bytes long instead of 10.
  // Reading 5 afterwards shows that the length is checked before the value is stored.
  host->decoder.OnDeviceEvent(message.Get());
  EXPECT_EQ(host->decoder.HttpVideoResolution(), 5u);
}

TEST_F(DevicePartsTest, AChannelChangeGoesToTheInputItNames) {
  Build(AvInfo(2, 0, {1, 2}));
  // Cleared so that the check at the end speaks only about the decoding, not about the build.
  host->calls.clear();
  // An input index past the list: nothing.
  Bytes payload = Payload(200);
  // The byte at offset 52 names the input. With two inputs the valid values are 0 and 1, so 5 must
  // be refused before it is used as an index.
  payload[52] = 5;
  SE_Ref<ISE_SMData> message = Data(Message(TAVRA_MSG_EVENT, SE_TBDeviceEvent::ChannelChanged, payload));
  host->decoder.OnDeviceEvent(message.Get());
  EXPECT_TRUE(host->calls.empty());
}

TEST_F(DevicePartsTest, ATakeOverIdentityIsTakenOnce) {
  SE_Ref<ISE_SMData> message =
      Data(Message(TAVRA_MSG_EVENT, SE_TBDeviceEvent::Stream6, Payload(400, {{168, 32}})));
  host->decoder.OnDeviceEvent(message.Get());
  // Makes sure the event was really decoded; otherwise the empty result at the end would prove
  // nothing.
  ASSERT_FALSE(host->calls.empty());
  (void)host->decoder.TakePeerIdentity();
  // The first call hands over whatever was kept and empties it, so a second take yields nothing
  // until another event supplies an identity.
  EXPECT_FALSE(host->decoder.TakePeerIdentity());
}

// ---- the small commands ----

// The session's side of the commands: the requests submitted are kept, and nothing runs them.
class RequestsHostDouble final : public ISE_TBDeviceRequestsHost, public ISE_TBPropertyCacheHost {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  ISE_SMExecContext* SE_GetExecContext() override { return nullptr; }
  ISE_SMError* SE_SendTBMessage(ISE_SMData*) override { return nullptr; }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) override {
    // The request is kept even when submitResult is a failure, so a test can tell a command that
    // submitted and failed from one that refused before submitting.
    submitted.push_back(SE_Ref<CSE_SMRequest>(request));
    return submitResult;
  }
  uint8_t SE_IsLongKind() override { return 0; }
  uint8_t DoesBoxSupportMessage(uint32_t type) override {
    // The list plays the device's capabilities. It is empty by default, so a command that asks
    // first is refused unless its row names the message type.
    for (uint32_t t : supported)
      if (t == type) return 1;
    return 0;
  }
  uint32_t SE_GetFlags(uint32_t mask) const override { return flags & mask; }
  ISE_TBStream* SE_GetRegisteredStream() override { return nullptr; }
  CSE_TBConfig* SE_GetConfig() override { return nullptr; }
  SE_Ref<ISE_SMPropSet> PropsLookupRecord() override { return {}; }
  uint8_t PropsConnectionConfigByte(const char*) override { return 0; }

  // These references form a cycle: the host holds the request and the request holds its session,
  // which is the host. A test has to clear the list, or neither is ever freed.
  std::vector<SE_Ref<CSE_SMRequest>> submitted;
  std::vector<uint32_t> supported;
  uint32_t flags = 0;
  SE::SE_Result submitResult = SE::SE_TB_OK;
  // The cache is handed to requests, so it has to be declared, and thereby constructed, before it.
  CSE_TBPropertyCache props{*this};
  CSE_TBDeviceRequests requests{*this, props};
};

// "type: payload bytes in hexadecimal" of a message request; "not a message" for another request.
std::string MessageText(CSE_SMRequest* request) {
  // The table compares text, so a request of another class has to give a text too; it then fails
  // the comparison with a readable value.
  SE_Ref<CSE_TBMsgRequest> msg = SE_QueryInterface<CSE_TBMsgRequest>(request, SE_IID::TBMsgRequest);
  if (!msg || !msg->SE_GetMessage()) return "not a message";
  ISE_SMData* m = msg->SE_GetMessage();
  std::string text = std::to_string(msg->SE_GetMsgType()) + ":";
  // Trailing zero bytes are left out, so the table shows what is set.
  uint32_t end = m->SE_ActualLength();
  while (end > _tsSMTL_MsgHeader::kSize && m->SE_Data()[end - 1] == 0) --end;
  // Exactly enough for a space, two hexadecimal digits and the terminator.
  char hex[4];
  for (uint32_t i = _tsSMTL_MsgHeader::kSize; i < end; ++i) {
    std::snprintf(hex, sizeof hex, " %02x", m->SE_Data()[i]);
    text += hex;
  }
  // The number in parentheses is the full payload length, including the zeros left out. "1009: 02
  // (16)" therefore means one byte 02 followed by fifteen zeros, and a wrong length can't hide
  // behind the trimming.
  return text + " (" + std::to_string(m->SE_ActualLength() - _tsSMTL_MsgHeader::kSize) + ")";
}

TEST(DeviceRequestsTest, EachCommandSendsItsMessage) {
  struct Case {
    const char* name;
    std::vector<uint32_t> supported;
    uint32_t flags;
    std::function<SE::SE_Result(CSE_TBDeviceRequests&, ISE_SMRequest**)> command;
    SE::SE_Result expectedResult;
    std::string expected;  // the message submitted, "" for none
  };
  // The returned function captures type by value, so it stays valid in the table after this call
  // has ended. It also fits each command to the one signature the table uses.
  auto busy = [](_teSEBoxBusyAsyncEventTypes type) {
    return [type](CSE_TBDeviceRequests& r, ISE_SMRequest** out) {
      return r.SE_RegisterForBoxBusyAsyncEvents(type, nullptr, out);
    };
  };
  auto ir = [](uint8_t status) {
    return [status](CSE_TBDeviceRequests& r, ISE_SMRequest** out) {
      return r.SE_SetInternalIrStatus(status, nullptr, out);
    };
  };
  // There is no argument to vary, so this is the command itself, used in the table without a call.
  auto credentials = [](CSE_TBDeviceRequests& r, ISE_SMRequest** out) {
    return r.SE_ChangeSessionCredentials(nullptr, out);
  };
  // Credentials are UTF-16: "u" is 75 00, and "pw" at offset 32 is 70 00 77 00, whose last zero is
  // trimmed. That command needs no entry in supported. For 1009 and 1015 the first byte is 2 and
  // the setting sits at offset 12. Busy events use 1 and 0 there, so "off" looks shorter, while
  // infrared uses 1 and 2. In the private message row the type is supported, which leaves the
  // closed session as the reason for the refusal.
  const Case cases[] = {
      {"credentials: the user at 0, the password at 32", {}, 0, credentials, SE::SE_TB_OK,
       "147: 75 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
       " 70 00 77 (72)"},
      {"busy events on", {1009}, 0, busy(SE_BOX_BUSY_EVENTS_ON), SE::SE_TB_OK,
       "1009: 02 00 00 00 00 00 00 00 00 00 00 00 01 (16)"},
      {"busy events off", {1009}, 0, busy(SE_BOX_BUSY_EVENTS_OFF), SE::SE_TB_OK, "1009: 02 (16)"},
      {"busy events on a device without them", {}, 0, busy(SE_BOX_BUSY_EVENTS_ON), SE::SE_TB_FAIL, ""},
      {"infrared on", {1015}, 0, ir(1), SE::SE_TB_OK, "1015: 02 00 00 00 00 00 00 00 00 00 00 00 01 (16)"},
      {"infrared off", {1015}, 0, ir(0), SE::SE_TB_OK, "1015: 02 00 00 00 00 00 00 00 00 00 00 00 02 (16)"},
      {"infrared on a device without it", {1009}, 0, ir(1), SE::SE_TB_FAIL, ""},
      {"a private message on a closed session", {1002}, 0,
       [](CSE_TBDeviceRequests& r, ISE_SMRequest** out) { return r.SE_SendPvtMessage(nullptr, nullptr, out); },
       SE::SE_TB_FAIL, ""},
      {"an input change without an input", {}, SE_TBFlag::Open,
       [](CSE_TBDeviceRequests& r, ISE_SMRequest** out) { return r.SE_ChangeInput(nullptr, nullptr, out); },
       SE::SE_TB_FAIL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each row keeps the capabilities, the flags and the submitted requests of one
    // row out of the next.
    SE_Ref<RequestsHostDouble> host(new RequestsHostDouble);
    host->supported = c.supported;
    host->flags = c.flags;
    // The cache must hold the user and password before the command runs, since the credentials
    // message is filled from it. The other commands ignore them.
    host->props.StoreRecordAddress(CSE_UAL_Desc16("127.0.0.1"), 1, nullptr, CSE_UAL_Desc16("u"), CSE_UAL_Desc16("pw"));
    SE_Ref<ISE_SMRequest> out;
    EXPECT_EQ(c.command(host->requests, out.Out()), c.expectedResult);
    // A refused command must leave no trace: nothing submitted and no request handed to the
    // caller.
    if (c.expected.empty()) {
      EXPECT_TRUE(host->submitted.empty());
      EXPECT_FALSE(out);
      continue;
    }
    // A fatal check, because the lines below read element 0.
    ASSERT_EQ(host->submitted.size(), 1u);
    EXPECT_EQ(MessageText(host->submitted[0].Get()), c.expected);
    // The caller gets the request that was submitted.
    EXPECT_EQ(out.Get(), static_cast<ISE_SMRequest*>(host->submitted[0].Get()));
    // A request holds its session: letting it go lets the host go.
    out.Reset();
    host->submitted.clear();
    EXPECT_EQ(host->SE_RefCount(), 1);
  }
}

TEST(DeviceRequestsTest, AFailedSubmissionIsTheCommandsResult) {
  SE_Ref<RequestsHostDouble> host(new RequestsHostDouble);
  host->supported = {1009};
  host->submitResult = SE::SE_Code(0x80030042);
  // The caller passes no place for the request, which the command accepts. The failure code is an
  // arbitrary one, so getting exactly it back shows that the result is passed on and not replaced
  // by a general failure.
  EXPECT_EQ(host->requests.SE_RegisterForBoxBusyAsyncEvents(SE_BOX_BUSY_EVENTS_ON, nullptr, nullptr),
            SE::SE_Code(0x80030042));
  EXPECT_EQ(host->submitted.size(), 1u);
  // Breaks the cycle between the host and the request it recorded, so both are freed.
  host->submitted.clear();
}

// ---- the pending requests ----

// The session's side of the pending requests: status changes and queued submissions are recorded (the
// request is held, as the queued call holds it); no context, so every submission is queued.
class PendingHostDouble final : public ISE_TBPendingRequestsHost {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams&) override { return SE::SE_TB_OK; }
  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet*) override {
    // The whole mask is compared here, not one bit of it: a call that mixed Status with anything
    // else would be logged as an event and fail the registration test.
    calls.push_back(mask == SE_TBEventMask::Status ? "status" : "event " + std::to_string(id));
  }
  ISE_SMExecContext* SE_GetExecContext() override { return nullptr; }
  ISE_SMError* PostSubmit(CSE_SMRequest* request) override {
    calls.push_back(std::string("post submit") + (request ? " with the request" : ""));
    // A refused post returns before the request is stored, as a call that was never queued holds
    // nothing. The call itself is already in the list by then.
    if (postError) return CSE_SMError::SE_CreateError(6, postError);
    posted = SE_Ref<CSE_SMRequest>(request);
    return nullptr;
  }

  std::vector<std::string> calls;
  // Zero lets the post succeed; any other value becomes the code of the error PostSubmit returns.
  SE::SE_Result postError = 0;
  SE_Ref<CSE_SMRequest> posted;
  CSE_TBPendingRequests pending{*this};
};

// A request of the session that consumes the messages offered to it when told to, and records the offers
// (and whether the message offered is the one received, expected) and its completion into a shared log under
// its name.
class PendingRequestDouble final : public CSE_TBRequest {
 public:
  // The log is kept by reference and expected as a plain pointer, so both must outlive the
  // request. The tests declare them before the requests for that reason.
  PendingRequestDouble(std::string name, std::vector<std::string>& log, bool consumes = false,
                       ISE_SMData* expected = nullptr)
      : CSE_TBRequest(nullptr, nullptr), m_name(std::move(name)), m_log(log), m_consumes(consumes),
        m_expected(expected) {}

 protected:
  SE::SE_Result OnReceivedData(ISE_SMData* message) override {
    // A null message counts as wrong even when expected is null too, so a request made without an
    // expected message can never log a proper offer by accident.
    m_log.push_back(m_name + (message && message == m_expected ? " offered" : " offered wrongly"));
    return m_consumes ? SE::SE_TB_OK : SE::SE_TB_FAIL;
  }
  // The line is logged before the base class finishes the completion, so it stands ahead of
  // anything that completion sets off.
  void OnComplete() override {
    m_log.push_back(m_name + " completed");
    CSE_TBRequest::OnComplete();
  }

 private:
  std::string m_name;
  std::vector<std::string>& m_log;
  bool m_consumes;
  ISE_SMData* m_expected;
};

// A request the session keeps that is not a device request (as the stream's own requests are): it records any
// notice it is sent into the shared log.
class PlainRequestDouble final : public CSE_SMRequest {
 public:
  explicit PlainRequestDouble(std::vector<std::string>& log) : CSE_SMRequest(nullptr, nullptr), m_log(log) {}

  SE::SE_Result OnNotify(SParams& params) override {
    // No expected log contains this text. If the list sent an offer to a request that isn't a
    // device request, the comparison would fail and show the message id.
    m_log.push_back("plain notified " + std::to_string(params.messageId));
    return SE::SE_TB_OK;
  }

 private:
  std::vector<std::string>& m_log;
};

TEST(PendingRequestsTest, ARequestIsRegisteredOnceWhileItRuns) {
  SE_Ref<PendingHostDouble> host(new PendingHostDouble);
  std::vector<std::string> log;
  SE_Ref<PendingRequestDouble> a(new PendingRequestDouble("a", log));
  SE_Ref<PendingRequestDouble> b(new PendingRequestDouble("b", log));
  SE_Ref<PendingRequestDouble> done(new PendingRequestDouble("done", log));
  // Completed before it is ever registered, so the list has to notice its state when it is
  // offered.
  done->SE_Complete(nullptr);
  struct Step {
    const char* name;
    CSE_SMRequest* request;
    uint8_t add;
    size_t expectedCount;
  };
  // The steps build on each other on one host. The count goes 1, 1, 1, 2, 2, 1, 1: it rises only
  // for a new running request and falls only when a registered one is taken off.
  const Step steps[] = {
      {"a is registered", a.Get(), 1, 1},
      {"a again is not registered twice", a.Get(), 1, 1},
      {"a completed request is not kept", done.Get(), 1, 1},
      {"b is registered", b.Get(), 1, 2},
      {"an unregistered request goes unnoticed", done.Get(), 0, 2},
      {"a is unregistered", a.Get(), 0, 1},
      {"a null request changes nothing", nullptr, 1, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    host->calls.clear();
    // The result is success even where nothing changes, as for a duplicate, a completed or a null
    // request. Callers can't learn from it whether the request was kept.
    EXPECT_EQ(host->pending.Register(step.request, step.add), SE::SE_TB_OK);
    EXPECT_EQ(host->pending.Count(), step.expectedCount);
    // Every call is a status change.
    EXPECT_EQ(host->calls, std::vector<std::string>{"status"});
  }
  // At this point b is still registered, so the list goes from one entry to none.
  host->pending.Clear();
  EXPECT_TRUE(host->pending.Empty());
}

TEST(PendingRequestsTest, TheListHoldsAtMostItsLimit) {
  SE_Ref<PendingHostDouble> host(new PendingHostDouble);
  std::vector<std::string> log;
  std::vector<SE_Ref<PendingRequestDouble>> requests;
  // Two more than the limit, so the test sees that the list stays full after the first refusal and
  // not just at it.
  for (uint32_t i = 0; i < CSE_TBPendingRequests::kMaxPending + 2; ++i) {
    requests.push_back(SE_Ref<PendingRequestDouble>(new PendingRequestDouble(std::to_string(i), log)));
    host->pending.Register(requests.back().Get(), 1);
  }
  // The excess requests are not kept and push no earlier one out of the count. The vector still
  // owns them all.
  EXPECT_EQ(host->pending.Count(), CSE_TBPendingRequests::kMaxPending);
  // Emptied while the log still exists. Locals are destroyed in reverse order, so the host goes
  // last, after the log its requests write to.
  host->pending.Clear();
}

TEST(PendingRequestsTest, EveryRequestIsOfferedEveryMessage) {
  // The requests registered, in order: 'c' a device request that consumes, 'l' one that leaves the message,
  // 'p' a request that is not a device request.
  struct Case {
    const char* name;
    const char* requests;
    bool expectedConsumed;
  };
  const Case cases[] = {
      {"none pending", "", false},
      {"none consumes", "lll", false},
      {"the second consumes: the third is offered it too", "lcl", true},
      {"all consume", "cc", true},
      {"one that is not a device request is offered nothing; the ones after it are", "plpc", true},
      {"only one that is not a device request", "p", false},
  };
  // One message serves every row. The requests compare its address with the one offered, so it has
  // to live as long as the loop.
  SE_Ref<ISE_SMData> message = Data(Message(TAVRA_MSG_EVENT, 4, {}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<PendingHostDouble> host(new PendingHostDouble);
    std::vector<std::string> log, expectedLog;
    std::vector<SE_Ref<CSE_SMRequest>> requests;
    for (size_t i = 0; c.requests[i]; ++i) {
      // The letter follows the position, counting plain requests too. For "plpc" the names are a
      // to d, and the expected log holds only "b offered" and "d offered".
      const std::string name(1, static_cast<char>('a' + i));
      if (c.requests[i] == 'p') {
        requests.push_back(SE_Ref<CSE_SMRequest>(new PlainRequestDouble(log)));
      } else {
        requests.push_back(
            SE_Ref<CSE_SMRequest>(new PendingRequestDouble(name, log, c.requests[i] == 'c', message.Get())));
        expectedLog.push_back(name + " offered");
      }
      host->pending.Register(requests.back().Get(), 1);
    }
    // Requests of both kinds take a place in the list; the difference shows only when a message is
    // offered.
    EXPECT_EQ(host->pending.Count(), requests.size());
    // The answer is true as soon as one request consumes, yet the rest are still asked. For "lcl"
    // the result is true and the log has three lines; stopping at the consumer would leave two.
    EXPECT_EQ(host->pending.Offer(message.Get()), c.expectedConsumed);
    EXPECT_EQ(log, expectedLog);
    host->pending.Clear();
  }
}

TEST(PendingRequestsTest, TheCancellationCompletesTheLastRegisteredFirst) {
  SE_Ref<PendingHostDouble> host(new PendingHostDouble);
  std::vector<std::string> log;
  std::vector<SE_Ref<PendingRequestDouble>> requests;
  for (const char* name : {"a", "b", "c"}) {
    requests.push_back(SE_Ref<PendingRequestDouble>(new PendingRequestDouble(name, log)));
    host->pending.Register(requests.back().Get(), 1);
  }
  // SE_CreateError hands over a reference, which is adopted here. The same error is given to all
  // three requests, so it is held until the cancellation is over.
  SE_Ref<ISE_SMError> cancelled = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(105, SE::SE_TB_CANCELLED));
  host->pending.CancelAll(cancelled.Get());
  // Registered as a, b, c and completed from the back. The order matters to a request that relies
  // on an earlier one still running while it ends itself.
  EXPECT_EQ(log, (std::vector<std::string>{"c completed", "b completed", "a completed"}));
  for (const auto& r : requests) EXPECT_TRUE(r->SE_IsCompleted());
  host->pending.Clear();
}

TEST(PendingRequestsTest, ASubmissionFromAnotherThreadIsPosted) {
  struct Case {
    const char* name;
    SE::SE_Result postError;
    SE::SE_Result expectedResult;
    bool expectedCompleted;
  };
  const Case cases[] = {
      {"posted", 0, SE::SE_TB_OK, false},
      {"the posting fails: the request completes with its error", SE::SE_Code(0x80030099), SE::SE_Code(0x80030099),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<PendingHostDouble> host(new PendingHostDouble);
    host->postError = c.postError;
    std::vector<std::string> log;
    SE_Ref<PendingRequestDouble> request(new PendingRequestDouble("a", log));
    // With no context on the host, the submission can't run at once and has to go through
    // PostSubmit. If that fails, the request would never run, so Submit completes it with the
    // posting error and returns the same code.
    EXPECT_EQ(host->pending.Submit(request.Get()), c.expectedResult);
    EXPECT_EQ(host->calls, std::vector<std::string>{"post submit with the request"});
    EXPECT_EQ(request->SE_IsCompleted() != 0, c.expectedCompleted);
    // Posting alone doesn't register the request; the list stays empty in both rows.
    EXPECT_TRUE(host->pending.Empty());
    // A queued submission holds the request until it runs; a refused one holds nothing.
    EXPECT_EQ(host->posted.Get(), c.expectedCompleted ? nullptr : static_cast<CSE_SMRequest*>(request.Get()));
    // Released here because the host outlives the log, and the request it holds writes to that
    // log.
    host->posted.Reset();
  }
  SE_Ref<PendingHostDouble> host(new PendingHostDouble);
  EXPECT_EQ(host->pending.Submit(nullptr), SE::SE_TB_FAIL);
}

// ---- the stay on the context ----

// A context that only records the receivers that leave it, into the host's call list.
class StayContextDouble final : public ISE_SMExecContext {
 public:
  explicit StayContextDouble(std::vector<std::string>& calls) : m_calls(calls) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_PostMessage(ISE_SMNotify*, const ISE_SMNotify::SParams&) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_PostCall(ISE_BaseEx*, SE_SMCall) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_AddNotify(ISE_SMNotify*) override { return SE::SE_SM_FAIL; }
  // Leaving the context goes into the same list as the host's posts, so the tests can check its
  // place among them.
  SE::SE_Result SE_RemoveNotify(ISE_SMNotify*) override {
    m_calls.push_back("leave");
    return SE::SE_SM_OK;
  }
  SE::SE_Result SE_SetTimer(ISE_SMNotify*, uint32_t, uint32_t) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_KillTimer(ISE_SMNotify*, uint32_t) override { return SE::SE_SM_FAIL; }
  // The caller is never on the context's own thread, so nothing may be run directly on the
  // strength of it.
  int32_t SE_IsCurrent() override { return 0; }

 private:
  std::vector<std::string>& m_calls;
};

// The session's side of its stay and of its pending requests: its posts to itself, its close and the close
// timer's rearming go into calls; its flags are set by the test.
class StayHostDouble final : public ISE_TBContextStayHost, public ISE_TBPendingRequestsHost {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams&) override { return SE::SE_TB_OK; }
  // Registering a request reports a status change through this call. It is dropped so that the
  // lists show only the steps of the stay.
  void SE_QueueEvent(uint32_t, uint32_t, ISE_SMPropSet*) override {}
  ISE_SMExecContext* SE_GetExecContext() override { return &context; }
  ISE_SMError* PostLeave() override { return Posted("post leave"); }
  ISE_SMError* PostAfterQuit() override { return Posted("post after quit"); }
  ISE_SMError* PostSubmit(CSE_SMRequest*) override { return Posted("post submit"); }
  ISE_SMError* Posted(const char* step) {
    // The step is noted before the outcome is decided. A failed post is therefore visible, as in
    // "xL", where "post leave" is followed at once by "leave".
    calls.push_back(step);
    return postFails ? CSE_SMError::SE_CreateError(6, SE::SE_TB_FAIL) : nullptr;
  }
  uint32_t SE_GetFlags(uint32_t mask) const override { return flags & mask; }
  SE::SE_Result SE_Close(uint32_t ms, ISE_SMNotify*, ISE_SMRequest**) override {
    calls.push_back("close " + std::to_string(ms));
    return SE::SE_TB_OK;
  }
  void RearmCloseTimer() override { calls.push_back("rearm"); }

  std::vector<std::string> calls;
  uint32_t flags = 0;
  bool postFails = false;
  // The context writes to calls and the stay is handed pending, so calls, pending and stay have to
  // be declared in this order.
  StayContextDouble context{calls};
  CSE_TBPendingRequests pending{*this};
  CSE_TBContextStay stay{*this, pending};
};

TEST(ContextStayTest, TheIdleSessionLeavesOnceNothingIsPending) {
  // Steps: L the last flag is cleared, f a flag is set, m the leave call, r a request is registered, u it
  // is unregistered and done, q the quit (value 7), a the call after the quit, o a new open, x posting
  // fails from now on.
  struct Case {
    const char* name;
    const char* steps;
    std::vector<std::string> expected;
  };
  // The quit posts and closes, and L posts the leave. The first leave call cancels the request,
  // but nothing unregisters it, so it still counts as pending and the leave is posted again. That
  // repeats for kLeaveRounds calls; the next one leaves although the list is not empty. Without
  // the limit a request that stays registered would keep the session on the context for good.
  std::vector<std::string> eightRounds = {"post after quit", "close 7", "post leave", "r completed"};
  for (uint32_t i = 0; i < CSE_TBContextStay::kLeaveRounds; ++i) eightRounds.push_back("post leave");
  eightRounds.push_back("leave");
  // In "rLmum" the first m finds r pending and does nothing; u posts the leave again and the
  // second m leaves. In "qqoq" each quit posts its follow-up, but the second doesn't close; o
  // forgets the quit, so the third closes again. In "rLaum" the call after the quit rearms the
  // timer and repeats the waiting leave, then u posts it once more and m leaves.
  const Case cases[] = {
      {"nothing pending: the session leaves from its message", "Lm", {"post leave", "leave"}},
      {"a second leave message does nothing", "Lmm", {"post leave", "leave"}},
      {"a request pending: it waits for the request", "rLmum", {"post leave", "post leave", "leave"}},
      {"a flag set again: it stays", "Lfm", {"post leave"}},
      {"after the quit, what is pending is cancelled, at most eight rounds", "rqLmmmmmmmmm", eightRounds},
      {"posting fails: it leaves at once", "xL", {"post leave", "leave"}},
      {"a quit closes once per open",
       "qqoq",
       {"post after quit", "close 7", "post after quit", "post after quit", "close 7"}},
      {"after the quit: the close timer again, and a waiting leave again", "rLaum",
       {"post leave", "rearm", "post leave", "post leave", "leave"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<StayHostDouble> host(new StayHostDouble);
    // The request logs into the host's own list, which puts "r completed" in its true place
    // between the posts. Being declared after the host, it gives up its reference first.
    SE_Ref<PendingRequestDouble> request(new PendingRequestDouble("r", host->calls));
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        // The flags are changed before the stay is told, as the session would do it, so the stay
        // sees the new state if it asks for them during the call.
        case 'L': host->flags = 0; host->stay.Leave(); break;
        case 'f': host->flags = SE_TBFlag::InUse; host->stay.Stay(); break;
        case 'm': host->stay.OnLeaveCall(); break;
        case 'r': host->pending.Register(request.Get(), 1); break;
        // The request is taken off the list before the stay hears of it. In the other order the
        // stay would still find it pending and go on waiting.
        case 'u': host->pending.Register(request.Get(), 0); host->stay.OnRequestDone(); break;
        case 'q': host->stay.OnQuit(7); break;
        case 'a': host->stay.OnAfterQuit(); break;
        case 'o': host->stay.ForgetQuit(); break;
        case 'x': host->postFails = true; break;
        // Catches a mistyped letter in a steps string; FAIL returns from the whole test, so later
        // rows don't run.
        default: FAIL() << "no step " << *step;
      }
    }
    EXPECT_EQ(host->calls, c.expected);
    // The row with the rounds ends with its request still registered, so the list is emptied
    // before the host and the request are released.
    host->pending.Clear();
  }
}

}  // namespace device_parts_test
