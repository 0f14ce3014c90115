// The device session's messaging against the device simulator on loopback: numbering and key modes of
// what leaves, framing and deciphering of what arrives (the 65536-byte limit, empty payloads, messages in
// pieces, undecipherable ones), device events as queued events with one notice per drain, and the endings
// the device causes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DeviceSessionSupport.h"
#include "TBIL/Session/TBConfigRequest.h"
#include "TBIL/Stream/TBStream.h"

using namespace SE_TBTest;
namespace EP = SE_TBEventProp;

namespace {

// The in-log entries of type as text, one per match.
std::vector<std::string> InEntries(const std::string& log, uint32_t type) {
  std::vector<std::string> out;
  const std::regex entry("\\{\"dir\":\"in\",\"what\":\"message\",\"conn\":\\d+,\"type\":" + std::to_string(type) +
                         ",[^{}]*(\\{[^{}]*\\})?[^{}]*\\}");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), entry); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

std::string Field(const std::string& entry, const std::string& key) {
  std::smatch m;
  const std::regex re("\"" + key + "\":(\"[^\"]*\"|-?\\d+|true|false|null)");
  return std::regex_search(entry, m, re) ? m[1].str() : "";
}

class DeviceSessionTest : public DeviceSimFixture {
 protected:
  // Opens a session on a fresh simulator.
  void Start(bool sessionKey, const char* profile = "extended") {
    StartSim(profile);
    MakeDevice();
    Open(sessionKey);
  }
  std::string Log() { return m_sim.Control(R"({"cmd":"log"})"); }
  // Pushes device event 8 and expects its event (111) to be the next one drained: nothing else came first.
  void ExpectNothingBeforeMarker(size_t& from) {
    ASSERT_NE(Push(8).find("\"ok\":true"), std::string::npos);
    DrainedEvent e;
    ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Device8, e, &from));
    for (size_t i = m_markerBase; i + 1 < from; ++i) ADD_FAILURE() << "event " << m_sink->drained[i].id;
    m_markerBase = from;
  }
  size_t m_markerBase = 0;
};

TEST_F(DeviceSessionTest, SendsWithoutAConnectionOrWithPartialBlocksFail) {
  StartSim();
  MakeDevice();
  // No control connection yet.
  SE_Ref<CSE_TBMsgRequest> r = Exchange(TAVRA_MSG_PING, {});
  ISE_SMError* e = nullptr;
  ASSERT_EQ(r->SE_GetResult(&e), SE::SE_TB_OK);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->SE_GetOperation(), SE::SE_TBOp::kSend);
  EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_NO_CONNECTION);
  e->ReleaseRef();
  // A payload that is not whole 8-byte blocks cannot be enciphered: nothing is sent.
  Open(false);
  r = Exchange(SW_GET_ROUTER_INFO_TB, std::vector<uint8_t>(12, 1));
  ASSERT_EQ(r->SE_GetResult(&e), SE::SE_TB_OK);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->SE_GetOperation(), SE::SE_TBOp::kEncipher);
  EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_FAIL);
  e->ReleaseRef();
  Exchange(TAVRA_MSG_PING, {});
  EXPECT_TRUE(InEntries(Log(), SW_GET_ROUTER_INFO_TB).empty());
  EXPECT_TRUE(NoErrors()) << Errors();
}

TEST_F(DeviceSessionTest, NumberingAndSessionIdInFixedKeyMode) {
  Start(false);
  const uint16_t sid = m_device->SE_GetSessionId();
  ASSERT_NE(sid, 0);
  // The open's messages were numbered from 1; the next one follows them.
  const size_t sent = ReceivedTypes(Log()).size();
  Exchange(TAVRA_MSG_PING, {});
  std::vector<std::string> pings = InEntries(Log(), TAVRA_MSG_PING);
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(Field(pings[0], "seq"), std::to_string(sent + 1));
  EXPECT_EQ(Field(pings[0], "session"), std::to_string(sid));
  EXPECT_EQ(Field(pings[0], "mode"), "\"fixed\"");
  EXPECT_EQ(Field(pings[0], "kind"), std::to_string(0x0201));
  EXPECT_TRUE(NoErrors()) << Errors();
}

TEST_F(DeviceSessionTest, SessionKeyModeExceptForTheOpen) {
  // Empty and non-empty payloads go under the session key, with the check byte; the open (103) still goes
  // under the fixed key.
  Start(true);
  const size_t sent = ReceivedTypes(Log()).size();
  Exchange(TAVRA_MSG_PING, {});
  std::vector<uint8_t> name(32, 0);
  SE_WirePutText16(name.data(), 32, CSE_UAL_Desc16("guest"));
  SE_Ref<CSE_TBMsgRequest> r = Exchange(SW_GET_USER_ACCOUNT_TB, name);
  EXPECT_EQ(Result(r.Get()), SE::SE_TB_OK);
  std::vector<uint8_t> open(200, 0);
  SE_WirePutText16(open.data() + 4, 32, CSE_UAL_Desc16("nobody"));
  r = Exchange(TAVRA_MSG_SESSION_OPEN_TB, open);
  EXPECT_EQ(Result(r.Get()), SE::SE_TBReplyResult(2));
  const std::string log = Log();
  std::vector<std::string> pings = InEntries(log, TAVRA_MSG_PING);
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(Field(pings[0], "seq"), std::to_string(sent + 1));
  EXPECT_EQ(Field(pings[0], "mode"), "\"session\"");
  std::vector<std::string> accounts = InEntries(log, SW_GET_USER_ACCOUNT_TB);
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(Field(accounts[0], "mode"), "\"session\"");
  EXPECT_EQ(Field(accounts[0], "check_ok"), "true");
  EXPECT_EQ(Field(accounts[0], "name"), "\"guest\"");
  std::vector<std::string> opens = InEntries(log, TAVRA_MSG_SESSION_OPEN_TB);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(Field(opens[1], "mode"), "\"fixed\"");
  EXPECT_EQ(Field(opens[1], "seq"), std::to_string(sent + 3));
  EXPECT_TRUE(NoErrors()) << Errors();
}

TEST_F(DeviceSessionTest, DeviceEventsBecomeQueuedEvents) {
  Start(true);
  struct Prop {
    int32_t id;
    uint32_t value;
  };
  struct Case {
    const char* name;
    uint32_t event;
    std::string fields;
    std::string extra;
    uint32_t queued;  // 0: the event is dropped
    std::vector<Prop> props;
    std::vector<int32_t> absent;
  };
  const std::vector<Case> cases = {
      {"4", 4, "{}", "", 1004, {}, {}},
      {"7", 7, "{}", "", 1007, {}, {}},
      {"11", 11, "{}", "", 1011, {}, {}},
      {"12", 12, "{}", "", 1012, {}, {}},
      {"14", 14, "{}", "", 1014, {}, {}},
      {"15 outside a load", 15, "{}", "", 1015, {}, {}},
      {"16", 16, "{}", "", 1016, {}, {}},
      {"17", 17, "{}", "", 1017, {}, {}},
      {"18", 18, "{}", "", 1018, {}, {}},
      {"5 with value 1", 5, R"({"value":1})", "", 1005, {{EP::Event5Value, 1}}, {}},
      {"5 of 168 bytes", 5, R"({"value":2})", R"(,"truncate":168)", 1005, {}, {EP::Event5Value}},
      {"6 reason 128 without a stream", 6, R"({"reason":128})", "", 1006, {}, {}},
      {"6 too short", 6, R"({"reason":16})", R"(,"truncate":168)", 0, {}, {}},
      {"8", 8, "{}", "", 111, {}, {}},
      {"9 flag value 2", 9, R"({"flags":2})", "", 106, {}, {}},
      {"9 flag values 3", 9, R"({"flags":3})", "", 106, {}, {}},
      {"9 flag value 1", 9, R"({"flags":1})", "", 113, {}, {}},
      {"9 no flag", 9, R"({"flags":0})", "", 112, {}, {}},
      {"9 empty", 9, R"({"flags":2})", R"(,"truncate":0)", 0, {}, {}},
      {"29 with the extra words",
       29,
       R"({"resolution":5,"bitrate":1200,"flags":1024,"value8":7,"value10":11,"value12":13})",
       "",
       138,
       {{EP::HttpResolution, 5}, {EP::HttpBitRate, 1200}, {EP::HttpFlags, 1024}, {EP::HttpValue, 7},
        {EP::HttpExtra1, 11}, {EP::HttpExtra2, 13}},
       {}},
      {"29 without them", 29, R"({"resolution":12,"bitrate":900,"flags":1,"value10":11})", "", 138,
       {{EP::HttpResolution, 12}, {EP::HttpFlags, 1}}, {EP::HttpExtra1, EP::HttpExtra2}},
      {"29 too short", 29, R"({"resolution":12})", R"(,"truncate":8)", 0, {}, {}},
      {"31 private reply", 31, R"({"a":5,"b":9,"data_hex":"0102030405060708"})", "", 140, {{1, 5}, {2, 9}}, {}},
      {"31 without value A", 31, R"({"b":9})", "", 140, {{2, 9}}, {1, 3}},
      {"31 too short", 31, R"({"a":5,"b":9})", R"(,"truncate":16)", 0, {}, {}},
      {"32 kind 1", 32, R"({"flags":6,"word12":1,"kind":1,"v1":77})", "", 141,
       {{EP::BusyFlag, 1}, {EP::BusyKind, 1}, {EP::BusyValue1, 77}}, {EP::BusyValue2}},
      {"32 kind 2", 32, R"({"flags":6,"word12":1,"kind":2,"v1":5,"v2":6})", "", 141,
       {{EP::BusyKind, 2}, {EP::BusyValue2, 5}, {EP::BusyValue2b, 6}}, {EP::BusyValue1}},
      {"32 kind 3", 32, R"({"flags":6,"word12":1,"kind":3,"v1":8})", "", 141, {{EP::BusyValue3, 8}}, {}},
      {"32 without flag value 4", 32, R"({"flags":2,"word12":1,"kind":1})", "", 0, {}, {}},
      {"32 with word 12 not 1", 32, R"({"flags":6,"word12":0,"kind":1})", "", 0, {}, {}},
      {"32 kind 4", 32, R"({"flags":6,"word12":1,"kind":4})", "", 0, {}, {}},
      {"32 too short", 32, R"({"flags":6,"word12":1,"kind":1})", R"(,"truncate":16)", 0, {}, {}},
      {"an unknown event", 99, "{}", "", 0, {}, {}},
  };
  size_t from = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Push(c.event, c.fields, c.extra).find("\"ok\":true"), std::string::npos);
    if (c.queued == 0) {
      ExpectNothingBeforeMarker(from);
      continue;
    }
    DrainedEvent e;
    ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), c.queued, e, &from));
    m_markerBase = from;
    for (const Prop& p : c.props) {
      bool present = false;
      EXPECT_EQ(e.Number(p.id, &present), p.value) << "property " << p.id;
      EXPECT_TRUE(present) << "property " << p.id;
    }
    for (int32_t id : c.absent) EXPECT_FALSE(e.Has(id)) << "property " << id;
  }
  // The private reply's data and the session, still open after all of it.
  EXPECT_EQ(m_device->SE_GetFlags(SE_TBFlag::Open), SE_TBFlag::Open);
  EXPECT_EQ(m_sink->CountDrained(SE_TBEvent::Ended), 0u);
  EXPECT_TRUE(NoErrors()) << Errors();
}

TEST_F(DeviceSessionTest, EndingsTheDeviceCauses) {
  struct Case {
    const char* name;
    uint32_t event;
    std::string fields;
    int stream;          // 0 none, 1 registered without error handling, 2 with it
    int restarting;      // property 2109: -1 unreadable
    uint32_t queued;     // the event queued first (0: none)
    bool ends;
    int32_t operation;
    uint32_t code;
    uint32_t exCode;
  };
  const std::vector<Case> cases = {
      {"0 ends the session", 0, "{}", 0, 0, 0, true, 0, 0x80030108, 0},
      {"5 with a value other than 1", 5, R"({"value":2})", 0, 0, 1005, true, 114, 0x80030107, 0x92340107},
      {"6 unknown reason with a stream in error handling", 6, R"({"reason":128})", 2, 0, 1006, true, 0, 0x80030117, 128},
      {"6 unknown reason with a stream not in error handling", 6, R"({"reason":128})", 1, 0, 1006, false, 0, 0, 0},
      {"6 unknown reason without a stream", 6, R"({"reason":128})", 0, 0, 1006, false, 0, 0, 0},
      {"6 reason 0 not restarting", 6, R"({"reason":0})", 2, 0, 1006, true, 0, 0x80030117, 0},
      {"6 reason 0 restarting", 6, R"({"reason":0})", 2, 1, 1006, false, 0, 0, 0},
      {"6 reason 0 restarting unreadable", 6, R"({"reason":0})", 2, -1, 1006, true, 0, 0x80030117, 0},
      {"6 reason 4", 6, R"({"reason":4})", 2, 0, 1006, true, 0, 0x80030118, 4},
      {"6 reason 4 without a stream", 6, R"({"reason":4})", 0, 0, 1006, false, 0, 0, 0},
      {"6 reason 16 without a stream", 6,
       R"({"reason":16,"identity":{"address":"127.0.0.9","first":"viewer","second":"phone","client_type":3}})", 0,
       0, 1006, true, 0, 0x80030110, 16},
      {"6 reason 32", 6, R"({"reason":32})", 1, 0, 1006, true, 0, 0x80030110, 32},
      {"6 reason 64", 6, R"({"reason":64})", 2, 0, 1006, true, 0, 0x80030119, 64},
      {"6 reason 256", 6, R"({"reason":256})", 2, 0, 1006, true, 0, 0x80030112, 256},
      {"6 reason 512", 6, R"({"reason":512})", 2, 0, 1006, true, 0, 0x80030113, 512},
      {"6 reason 1024", 6, R"({"reason":1024})", 2, 0, 1006, true, 0, 0x80030114, 1024},
      {"6 reason 2048", 6, R"({"reason":2048})", 2, 0, 1006, true, 0, 0x80030115, 2048},
      {"6 reason 4096", 6, R"({"reason":4096})", 2, 0, 1006, true, 0, 0x80030116, 4096},
  };
  StartSim();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeDevice();
    Open(false);
    SE_Ref<StreamStandIn> stream;
    if (c.stream) {
      stream = SE_Ref<StreamStandIn>(new StreamStandIn);
      stream->handling = c.stream == 2;
      stream->restartingReadable = c.restarting >= 0;
      stream->restarting = c.restarting > 0 ? 1u : 0u;
      ASSERT_TRUE(ContextRunner::Run(m_context.Get(),
                                     [&] { EXPECT_EQ(m_device->SE_RegisterPlayer(stream.Get(), 1), SE::SE_TB_OK); }));
    }
    m_sink->drained.clear();
    size_t from = 0;
    ASSERT_NE(Push(c.event, c.fields).find("\"ok\":true"), std::string::npos);
    DrainedEvent e;
    if (c.queued) {
      ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), c.queued, e, &from));
    }
    if (c.ends) {
      ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Ended, e, &from));
      ISE_SMError* error = e.Error();
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->SE_GetOperation(), c.operation);
      EXPECT_EQ(static_cast<uint32_t>(error->SE_GetCode()), c.code);
      EXPECT_EQ(static_cast<uint32_t>(error->SE_GetExCode()), c.exCode);
      EXPECT_EQ(m_device->SE_GetFlags(0xFFFFFFFF), 0u);
      CSE_SMValue peer;
      const bool hasPeer = SE::SE_Succeeded(e.props->SE_GetProperty(EP::PeerIdentity, peer));
      EXPECT_EQ(hasPeer, c.event == 6 && (c.exCode == 16 || c.exCode == 32));
      if (hasPeer && c.exCode == 16) {
        auto* set = dynamic_cast<ISE_SMPropSet*>(peer.GetBase());
        ASSERT_NE(set, nullptr);
        CSE_SMValue name;
        ASSERT_TRUE(SE::SE_Succeeded(set->SE_GetProperty(5001, name)));
        EXPECT_EQ(CSE_UAL_Desc8(static_cast<const CSE_UAL_Desc16*>(name)->Data()), "viewer");
      }
    } else {
      m_markerBase = from;
      ExpectNothingBeforeMarker(from);
      EXPECT_EQ(m_device->SE_GetFlags(SE_TBFlag::Open), SE_TBFlag::Open);
      End();
    }
    if (stream) ContextRunner::Run(m_context.Get(), [&] { m_device->SE_RegisterPlayer(nullptr, 0); });
    m_device->SE_SetNotify(nullptr);
    m_device.Reset();
  }
  EXPECT_TRUE(NoErrors()) << Errors();
}

TEST_F(DeviceSessionTest, OneNoticePerDrain) {
  Start(false);
  m_sink->Drain(m_device.Get());
  const int before = m_sink->Notices();
  // Three events and a reply behind them on the same connection: once the reply is in, so are the events.
  for (uint32_t event : {4u, 7u, 8u}) ASSERT_NE(Push(event).find("\"ok\":true"), std::string::npos);
  Exchange(TAVRA_MSG_PING, {});
  EXPECT_EQ(m_sink->Notices(), before + 1);
  m_sink->drained.clear();
  m_sink->Drain(m_device.Get());
  ASSERT_EQ(m_sink->drained.size(), 3u);
  EXPECT_EQ(m_sink->drained[0].id, 1004u);
  EXPECT_EQ(m_sink->drained[1].id, 1007u);
  EXPECT_EQ(m_sink->drained[2].id, 111u);
  ISE_SMPropSet* none = nullptr;
  EXPECT_EQ(m_device->SE_GetEvent(&none), SE::SE_TB_FAIL);
  // After the drain read the mask, the next event raises exactly one more notice.
  ASSERT_NE(Push(11).find("\"ok\":true"), std::string::npos);
  Exchange(TAVRA_MSG_PING, {});
  EXPECT_EQ(m_sink->Notices(), before + 2);

  // Without a listener nothing is queued and the mask stays clear.
  m_device->SE_SetNotify(nullptr);
  ASSERT_NE(Push(12).find("\"ok\":true"), std::string::npos);
  Exchange(TAVRA_MSG_PING, {});
  EXPECT_EQ(m_device->SE_GetEventMask(), 0u);
  EXPECT_EQ(m_device->SE_GetEvent(&none), SE::SE_TB_FAIL);
  m_device->SE_SetNotify(m_sink.Get());
}

TEST_F(DeviceSessionTest, FramingLimitsEmptyPayloadsAndPieces) {
  Start(true);
  size_t from = 0;
  DrainedEvent e;
  // The largest payload a header may announce is read whole.
  ASSERT_NE(PushHex(4, std::string(2 * 65536, '0')).find("\"ok\":true"), std::string::npos);
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), 1004, e, &from));
  // Empty payloads complete a message at once, in either key mode and without a mode bit.
  for (const char* extra : {"", R"(,"mode":"fixed")", R"(,"fault":"no_mode")"}) {
    SCOPED_TRACE(extra);
    ASSERT_NE(Push(7, "{}", extra).find("\"ok\":true"), std::string::npos);
    ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), 1007, e, &from));
  }
  // A message written in pieces: the header split, then its payload.
  _tsSMTL_MsgHeader h;
  h.kind = 0x0201;
  h.type = TAVRA_MSG_EVENT;
  h.sequence = 0x80001234;
  h.status = 12;
  h.lengthWord = 0x20000000;
  uint8_t bytes[32];
  SE_WriteMsgHeader(h, bytes);
  const std::string hex = Hex(bytes, sizeof bytes);
  ASSERT_NE(m_sim.Control(R"({"cmd":"fault","kind":"raw","hex":")" + hex.substr(0, 20) + "\"}").find("\"ok\":true"),
            std::string::npos);
  ASSERT_NE(m_sim.Control(R"({"cmd":"fault","kind":"raw","hex":")" + hex.substr(20) + "\"}").find("\"ok\":true"),
            std::string::npos);
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), 1012, e, &from));
  m_markerBase = from;
  // Messages that do not decipher are dropped and the stream stays in step: a wrong check byte, a payload
  // with no mode bit, and an enciphered payload that is not whole blocks.
  ASSERT_NE(PushHex(4, "0011223344556677", R"(,"fault":"bad_check")").find("\"ok\":true"), std::string::npos);
  ExpectNothingBeforeMarker(from);
  ASSERT_NE(PushHex(4, "0011223344556677", R"(,"fault":"no_mode")").find("\"ok\":true"), std::string::npos);
  ExpectNothingBeforeMarker(from);
  h.lengthWord = 0x2000000C;
  SE_WriteMsgHeader(h, bytes);
  ASSERT_NE(m_sim.Control(R"({"cmd":"fault","kind":"raw","hex":")" + Hex(bytes, 32) + std::string(24, 'a') + "\"}")
                .find("\"ok\":true"),
            std::string::npos);
  ExpectNothingBeforeMarker(from);
  EXPECT_EQ(m_sink->CountDrained(1004), 1u);

  // A header announcing 65537 bytes ends the session.
  ASSERT_NE(Push(4, "{}", R"(,"fault":"oversize")").find("\"ok\":true"), std::string::npos);
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Ended, e, &from));
  ISE_SMError* error = e.Error();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->SE_GetOperation(), 114);
  EXPECT_EQ(static_cast<uint32_t>(error->SE_GetCode()), 0x800300DEu);
  EXPECT_EQ(static_cast<uint32_t>(error->SE_GetExCode()), 0x923400DFu);
  ASSERT_TRUE(ContextRunner::Run(m_context.Get(), [] {}));  // the clean-up has finished
  EXPECT_EQ(m_device->SE_GetSessionId(), 0);
  // The clean-up forgot the session key: opened again with the key exchange refused, the session sends
  // under the fixed key (the key of the ended session would otherwise still be in use).
  Open(false);
  ASSERT_NE(m_sim.Control(R"({"cmd":"clear_log"})").find("\"ok\":true"), std::string::npos);
  Exchange(TAVRA_MSG_PING, {});
  const std::vector<std::string> pings = InEntries(Log(), TAVRA_MSG_PING);
  ASSERT_FALSE(pings.empty());
  EXPECT_EQ(Field(pings.back(), "mode"), "\"fixed\"");
}

TEST_F(DeviceSessionTest, APeerCloseEndsTheSession) {
  // The reconnect step a second later finds no path: the session ends with the path selector's refusal.
  Start(false);
  ASSERT_NE(m_sim.Control(SE_Test::SimScript("disconnect")).find("\"ok\":true"), std::string::npos);
  DrainedEvent e;
  size_t from = 0;
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Ended, e, &from));
  ISE_SMError* error = e.Error();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->SE_GetOperation(), SE::SE_TBOp::kConnect);
  EXPECT_EQ(error->SE_GetCode(), SE::SE_TB_CPS_ARGS);
  EXPECT_EQ(m_device->SE_GetFlags(0xFFFFFFFF), 0u);
  // A request after the ending has no connection to go on.
  SE_Ref<CSE_TBMsgRequest> r = Exchange(TAVRA_MSG_PING, {});
  EXPECT_EQ(Result(r.Get()), SE::SE_TB_NO_CONNECTION);
}

TEST_F(DeviceSessionTest, PendingRequestsEndWithTheSession) {
  Start(false);
  ASSERT_NE(m_sim.Control(SE_Test::SimScript("avinfo-129-silent")).find("\"ok\":true"),
            std::string::npos);
  std::vector<uint8_t> m = Message(SW_GET_AV_INFO_TB, {});
  SE_Ref<CSE_TBMsgRequest> r = SE_Ref<CSE_TBMsgRequest>::Adopt(
      CSE_TBMsgRequest::SE_Create(m_device.Get(), nullptr, m.data(), static_cast<uint32_t>(m.size())));
  ASSERT_EQ(m_device->SE_SubmitRequest(r.Get()), SE::SE_TB_OK);
  ASSERT_NE(m_sim.Control(R"({"cmd":"wait","match":{"dir":"in","type":129},"timeout_ms":20000})").find("\"ok\":true"),
            std::string::npos);
  ASSERT_NE(Push(0).find("\"ok\":true"), std::string::npos);
  r->SE_CompletionEvent()->SE_Wait(30000);
  ASSERT_EQ(r->SE_IsCompleted(), 1);
  ISE_SMError* e = nullptr;
  ASSERT_EQ(r->SE_GetResult(&e), SE::SE_TB_OK);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->SE_GetOperation(), SE::SE_TBOp::kClose);
  EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_CANCELLED);
  e->ReleaseRef();
}

// Numbered steps run on the context, in the order their messages were queued: each runs the test's function
// with its number.
class SessionQueueSteps final : public ISE_SMNotify {
 public:
  explicit SessionQueueSteps(std::function<void(uint32_t)> step) : m_step(std::move(step)) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    m_step(p.value);
    return SE::SE_TB_OK;
  }
  bool Post(ISE_SMExecContext* context, uint32_t step) {
    SParams p;
    p.messageId = 9998;
    p.value = step;
    return context->SE_PostMessage(this, p) == SE::SE_TB_OK;
  }

 private:
  std::function<void(uint32_t)> m_step;
};

TEST_F(DeviceSessionTest, TheCleanUpRunsOnceInItsPlaceInTheQueue) {
  // The context is held by a first step while the test thread queues a step, a submission and the ending
  // behind it; the ending queues a last step itself. The clean-up takes its place behind what was queued
  // before the ending ran and ahead of what came after: the submission queued before it runs on the open
  // session and is cancelled by it, the step queued before it still sees the session in use, the one
  // queued after it sees it idle. A second ending right after the first adds nothing.
  Start(false);
  ASSERT_NE(m_sim.Control(R"({"cmd":"script","type":102,"action":"silence"})").find("\"ok\":true"),
            std::string::npos);
  std::mutex lock;
  std::condition_variable changed;
  bool released = false, done = false;
  std::vector<std::string> seen;
  SE_Ref<ISE_SMError> secondEnding;
  SE_Ref<SessionQueueSteps> steps;
  steps = SE_Ref<SessionQueueSteps>(new SessionQueueSteps([&](uint32_t step) {
    const bool inUse = m_device->SE_GetFlags(SE_TBFlag::InUse) != 0;
    std::unique_lock<std::mutex> g(lock);
    switch (step) {
      case 0:
        changed.wait_for(g, std::chrono::seconds(20), [&] { return released; });
        return;
      case 1:
        seen.push_back(std::string("before the ending: ") + (inUse ? "in use" : "idle"));
        return;
      case 2: {
        g.unlock();
        const SE_Ref<ISE_SMError> firstEnding = SE_Ref<ISE_SMError>::Adopt(m_device->SE_SignalClose(nullptr));
        EXPECT_EQ(firstEnding.Get(), nullptr);
        secondEnding = SE_Ref<ISE_SMError>::Adopt(m_device->SE_SignalClose(nullptr));
        const bool stillInUse = m_device->SE_GetFlags(SE_TBFlag::InUse) != 0;
        EXPECT_TRUE(steps->Post(m_context.Get(), 4));
        g.lock();
        seen.push_back(std::string("the ending: ") + (stillInUse ? "in use" : "idle"));
        return;
      }
      case 3:
        seen.push_back(std::string("queued before the ending ran: ") + (inUse ? "in use" : "idle"));
        return;
      default:
        seen.push_back(std::string("queued after the ending ran: ") + (inUse ? "in use" : "idle"));
        done = true;
        changed.notify_all();
        return;
    }
  }));
  std::vector<uint8_t> m = Message(TAVRA_MSG_PING, {});
  SE_Ref<CSE_TBMsgRequest> ping = SE_Ref<CSE_TBMsgRequest>::Adopt(
      CSE_TBMsgRequest::SE_Create(m_device.Get(), nullptr, m.data(), static_cast<uint32_t>(m.size())));
  ASSERT_TRUE(ping);
  // From here on the context runs the steps: nothing returns before they have run (or their bound ran out).
  EXPECT_TRUE(steps->Post(m_context.Get(), 0));
  EXPECT_TRUE(steps->Post(m_context.Get(), 1));
  // A submission from this thread is queued on the context behind step 1.
  EXPECT_EQ(m_device->SE_SubmitRequest(ping.Get()), SE::SE_TB_OK);
  EXPECT_TRUE(steps->Post(m_context.Get(), 2));
  EXPECT_TRUE(steps->Post(m_context.Get(), 3));
  {
    std::unique_lock<std::mutex> g(lock);
    released = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(20), [&] { return done; }));
  }
  EXPECT_EQ(secondEnding.Get(), nullptr);
  const std::vector<std::string> expected = {"before the ending: in use", "the ending: in use",
                                             "queued before the ending ran: in use",
                                             "queued after the ending ran: idle"};
  EXPECT_EQ(seen, expected);
  // The submission ran on the open session (its ping went out) and the clean-up cancelled it.
  ping->SE_CompletionEvent()->SE_Wait(20000);
  ASSERT_EQ(ping->SE_IsCompleted(), 1);
  ISE_SMError* e = nullptr;
  ASSERT_EQ(ping->SE_GetResult(&e), SE::SE_TB_OK);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->SE_GetOperation(), SE::SE_TBOp::kClose);
  EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_CANCELLED);
  e->ReleaseRef();
  // One ending, one event 104.
  DrainedEvent ended;
  size_t from = 0;
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Ended, ended, &from));
  EXPECT_EQ(m_sink->CountDrained(SE_TBEvent::Ended), 1u);
  steps.Reset();
}

}  // namespace
