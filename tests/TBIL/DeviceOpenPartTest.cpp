// The open part of a device session on its own (CSE_TBDeviceOpen): its side of the session is a double that
// records the flags changed, the events queued, the posts to itself, the endings and the requests submitted;
// the session's other parts (control channel, property cache, path, inputs, keep-alive, analytics, context
// stay, and the routing part that holds the control connection the open attaches) are real ones, and the
// steps run on a real execution context. The test plays the device: it answers or refuses the open's
// messages, lets the open run out of time and loses the connection at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBContextStay.h"
#include "TBIL/Session/TBControlChannel.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceEventDecoder.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBDeviceFlags.h"
#include "TBIL/Session/TBDeviceInputs.h"
#include "TBIL/Session/TBDeviceOpen.h"
#include "TBIL/Session/TBDeviceRouting.h"
#include "TBIL/Session/TBKeepAlive.h"
#include "TBIL/Session/TBPath.h"
#include "TBIL/Session/TBPendingRequests.h"
#include "TBIL/Session/TBPropertyCache.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"
#include "TBIL/CPSTestSupport.h"
#include "TBIL/RequestTestSupport.h"
#include "TBIL/SessionParts.h"
#include "UAL/Data.h"

namespace device_open_part_test {

using Bytes = std::vector<uint8_t>;

std::string Hex(SE::SE_Result code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<uint32_t>(code));
  return text;
}

// A reply of type type with status status, session id sessionId and payload (sequence 0, as the open's
// messages here are never sent).
SE_Ref<ISE_SMData> Reply(uint32_t type, uint32_t status, uint16_t sessionId, const Bytes& payload) {
  Bytes m(_tsSMTL_MsgHeader::kSize + payload.size(), 0);
  _tsSMTL_MsgHeader h;
  h.kind = 0x0101;
  h.type = type;
  h.status = status;
  h.sessionId = sessionId;
  h.lengthWord = static_cast<uint32_t>(payload.size());
  SE_WriteMsgHeader(h, m.data());
  std::copy(payload.begin(), payload.end(), m.begin() + _tsSMTL_MsgHeader::kSize);
  SE_Ref<ISE_SMData> data;
  ISE_SMData::SE_SMNewData(data.Out());
  if (data) data->SE_SetData(m.data(), static_cast<uint32_t>(m.size()));
  return data;
}

// The control connection: it records what is sent on it and the reads asked of it.
class OpenConnDouble final : public ISE_TB_Conn {
 public:
  explicit OpenConnDouble(std::vector<std::string>& calls) : m_calls(calls) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_SendData(ISE_SMData* data) override {
    const std::string text(reinterpret_cast<const char*>(data->SE_Data()), data->SE_ActualLength());
    // The identification text names the connection's role.
    m_calls.push_back(text.find("Control") != std::string::npos ? "send control identification" : "send other");
    return SE::SE_TB_OK;
  }
  void SE_RecvData(uint8_t*, int32_t, int32_t) override {}
  void SE_RecvData(ISE_SMData*, int32_t) override { m_calls.push_back("read"); }
  void SE_GetConnInfo(CSE_UAL_Desc8&, CSE_UAL_Desc8&) override {}
  void SE_SetConnInfo(const _tsConnInfoParams&) override {}
  ISE_SMError* SE_Connect(const CSE_UAL_Desc16&, uint32_t, const CSE_UAL_Desc16&) override { return nullptr; }
  int32_t SE_Close(ISE_SMError*) override { return 1; }
  void SE_Bind(ISE_TBConnListener*) override {}

 private:
  std::vector<std::string>& m_calls;
};

// The session's side of the open and of the real parts it drives.
class OpenHostDouble final : public ISE_TBDeviceOpenHost,
                             public ISE_TBInputHost,
                             public ISE_TBPropertyCacheHost,
                             public ISE_TBPathHost,
                             public ISE_TBKeepAliveHost,
                             public ISE_TBDeviceAnalyticsHost,
                             public ISE_TBContextStayHost,
                             public ISE_TBPendingRequestsHost,
                             public ISE_TBDeviceEventDecoderHost,
                             public ISE_TBDeviceRoutingHost {
 public:
  explicit OpenHostDouble(ISE_SMExecContext* context) : m_context(context) {}

  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams&) override { return SE::SE_TB_OK; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue) override {
    calls.push_back("set property " + std::to_string(id));
    return SE::SE_TB_OK;
  }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return SE::SE_TB_FAIL; }
  // Requests: recorded, none runs here.
  ISE_SMExecContext* SE_GetExecContext() override { return m_context.Get(); }
  ISE_SMError* SE_SendTBMessage(ISE_SMData*) override { return nullptr; }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) override {
    SE_Ref<CSE_TBMsgRequest> msg = SE_QueryInterface<CSE_TBMsgRequest>(request, SE_IID::TBMsgRequest);
    calls.push_back(msg ? "submit " + std::to_string(msg->SE_GetMsgType())
                        : (submitted.empty() ? "submit open" : "submit load"));
    submitted.push_back(SE_Ref<CSE_SMRequest>(request));
    return SE::SE_TB_OK;
  }
  uint8_t SE_IsLongKind() override { return 0; }
  uint8_t DoesBoxSupportMessage(uint32_t) override { return 1; }
  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet*) override {
    if (mask & SE_TBEventMask::Event) calls.push_back("event " + std::to_string(id));
  }
  // The open's own.
  bool OpenOnContext() override { return m_context->SE_IsCurrent() == 1; }
  ISE_TBInputHost* OpenInputHost() override { return this; }
  uint32_t SE_GetFlags(uint32_t mask) const override { return flags & mask; }
  void SE_SetFlags(uint32_t mask, uint8_t set) override {
    const uint32_t now = set ? (flags | mask) : (flags & ~mask);
    if (now != flags) calls.push_back((set ? "set flags " : "clear flags ") + std::to_string(mask));
    flags = now;
  }
  // The steps the parts queue on the session's context: recorded, none runs here.
  ISE_SMError* PostConnect() override { return Posted("post connect"); }
  ISE_SMError* PostLeave() override { return Posted("post leave"); }
  ISE_SMError* PostAfterQuit() override { return Posted("post after quit"); }
  ISE_SMError* PostSubmit(CSE_SMRequest*) override { return Posted("post submit"); }
  ISE_SMError* Posted(const char* step) {
    calls.push_back(step);
    return nullptr;
  }
  void SignalCloseWith(ISE_SMError* error) override {
    calls.push_back(error ? "end with " + Hex(error->SE_GetCode()) : "end");
  }
  void OnConnectionError(ISE_SMError*) override { calls.push_back("connection error"); }
  uint8_t PropsConnectionConfigByte(const char*) override { return 0; }
  ISE_TBIL* PathDeviceInterface() override { return nullptr; }
  CSE_TBConfig* SE_GetConfig() override { return parts.inputs.SE_GetConfig(); }
  // The inputs'.
  SE::SE_Result IsCurrentInput(CSE_TBInput* input) override { return parts.inputs.IsCurrentInput(input); }
  SE::SE_Result SE_ChangeInput(CSE_TBInput*, ISE_SMNotify*, ISE_SMRequest**) override { return SE::SE_TB_FAIL; }
  ISE_TBStream* SE_GetRegisteredStream() override { return nullptr; }
  // The routing's: every connection is on the path; the relay's reply is the open's, as in the session.
  bool RouteOnPath(ISE_TB_Conn*) override { return true; }
  bool RouteRelayReply(ISE_SMData* data) override {
    if (!parts.open.IsRelayReply(data)) return false;
    parts.open.OnRelayReply(data);
    return true;
  }
  // The property cache's, the path's, the analytics object's.
  SE_Ref<ISE_SMPropSet> PropsLookupRecord() override { return {}; }
  CSE_TBDeviceAnalytics& SE_Analytics() override { return parts.analytics; }
  void PingForRoundTrip() override {}
  void OnRoundTripMeasured() override {}
  // The keep-alive object's.
  uint16_t SE_GetSessionId() const override { return parts.channel.SE_GetSessionId(); }
  bool KeepAliveConnected() override { return parts.routing.Connection() != nullptr; }
  CSE_TBRequest* KeepAliveNewPing() override { return CSE_TBMsgRequest::SE_Create(this, nullptr, TAVRA_MSG_PING); }
  bool KeepAliveClosing() override { return false; }
  void KeepAliveReconnect() override {}
  void OnConnectionClosed(ISE_SMError*) override {}
  // The context stay's.
  SE::SE_Result SE_Close(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override { return SE::SE_TB_OK; }
  void RearmCloseTimer() override {}

  // The open request, the last submitted message of type type and the configuration load, or null.
  CSE_TBRequest* OpenRequest() { return submitted.empty() ? nullptr : static_cast<CSE_TBRequest*>(submitted[0].Get()); }
  CSE_TBMsgRequest* Message(uint32_t type) {
    for (auto it = submitted.rbegin(); it != submitted.rend(); ++it) {
      SE_Ref<CSE_TBMsgRequest> msg = SE_QueryInterface<CSE_TBMsgRequest>(it->Get(), SE_IID::TBMsgRequest);
      if (msg && msg->SE_GetMsgType() == type) return msg.Get();
    }
    return nullptr;
  }
  CSE_SMRequest* Load() {
    for (size_t i = 1; i < submitted.size(); ++i)
      if (!SE_QueryInterface<CSE_TBMsgRequest>(submitted[i].Get(), SE_IID::TBMsgRequest)) return submitted[i].Get();
    return nullptr;
  }
  // The device's reply reaches the message request, as the session offers it; its completion reaches the
  // open, as the session's completion handling hands it on.
  void Answer(uint32_t type, uint32_t status, const Bytes& payload) {
    CSE_TBMsgRequest* msg = Message(type);
    ASSERT_NE(msg, nullptr);
    SE_Ref<ISE_SMData> reply = Reply(type, status, 0x1234, payload);
    msg->SE_OfferReceived(reply.Get());
    EXPECT_TRUE(parts.open.OnRequestComplete(msg));
  }
  // Completes request with code (0: success) and hands the completion to the open.
  void Complete(CSE_SMRequest* request, SE::SE_Result code) {
    ASSERT_NE(request, nullptr);
    SE_Ref<ISE_SMError> e;
    if (code) e = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(1, code));
    request->SE_Complete(e.Get());
    EXPECT_TRUE(parts.open.OnRequestComplete(request));
  }
  // What still runs completes, the open lets go of everything and the requests go: they hold the host.
  void Finish() {
    parts.keepAlive.StopTimers();
    for (auto it = submitted.rbegin(); it != submitted.rend(); ++it) (*it)->SE_Complete(nullptr);
    parts.open.Reset();
    submitted.clear();
    parts.routing.Attach(nullptr);
    SE_Ref<CSE_TBConfig> config;
    std::vector<SE_Ref<CSE_TBInput>> gone;
    parts.inputs.TakeAway(config, gone);
  }

  std::vector<std::string> calls;
  std::vector<SE_Ref<CSE_SMRequest>> submitted;
  uint32_t flags = 0;

 private:
  SE_Ref<ISE_SMExecContext> m_context;

 public:
  SE_TBTest::SessionParts<OpenHostDouble> parts{*this};
};

TEST(DeviceOpenPartTest, TheOpenRunsItsStepsToReadyOrToItsEnd) {
  // Steps: o an open (its request handed out), s its start, c the path connects, A 103 answered (session id
  // 0x1234), U 103 refused for the credentials, E 103 refused otherwise, F 198 answered "unknown type" (the
  // fixed key stays), K 198 refused otherwise, L the configuration load succeeds, D the open request's
  // completion, T the open runs out of time, X the control connection is lost, N whether the next path is
  // to be tried, P whether an open is pending, R the open request's result.
  struct Case {
    const char* name;
    const char* steps;
    std::vector<std::string> expected;
  };
  const std::string lost = "result " + Hex(SE::SE_TB_CONN_LOST);
  const std::vector<std::string> started = {"submit open", "set flags 7", "event 102", "post connect"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = started;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::vector<std::string> connected = {"send control identification", "read", "submit 103", "attached"};
  auto connectedWith = [&](std::vector<std::string> more) {
    std::vector<std::string> all = with(connected);
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Case cases[] = {
      {"answered: the session is ready", "oscAFPLDPR",
       connectedWith({"submit 198", "submit load", "pending 1", "set flags 16", "pending 0", "result ok"})},
      {"the credentials refused: the open fails with the device's answer", "oscUDR",
       connectedWith({"end with " + Hex(SE::SE_TBReplyResult(TAVRA_RSP_AUTH_FAIL)),
                      "result " + Hex(SE::SE_TBReplyResult(TAVRA_RSP_AUTH_FAIL))})},
      {"103 refused otherwise: the session's ending takes the next path", "oscNE",
       connectedWith({"next 1", "end with " + Hex(SE::SE_TBReplyResult(TAVRA_RSP_MSG_TYPE_UNKNOWN))})},
      {"198 refused: the open fails", "oscAKR",
       connectedWith({"submit 198", "result " + Hex(SE::SE_TBReplyResult(TAVRA_RSP_AUTH_FAIL))})},
      {"the open runs out of time", "oscPTP", connectedWith({"pending 1", "end with " + Hex(SE::SE_TB_TIMED_OUT),
                                                            "pending 0"})},
      {"lost before the connection: the open fails", "osXR", with({"lost: the open's", lost})},
      {"lost while 103 is outstanding: the next path, the open goes on", "oscNXNR",
       connectedWith({"next 1", "lost: the open's", "next 0", "result running"})},
      {"lost while 198 is outstanding: the open fails", "oscANXR",
       connectedWith({"submit 198", "next 0", "lost: the open's", lost})},
      {"lost while the configuration loads: the open fails", "oscAFXR",
       connectedWith({"submit 198", "submit load", "lost: the open's", lost})},
      {"lost without an open: not the open's", "X", {"lost: not the open's"}},
  };
  SE_TBILTest::ContextHolder holder;
  ASSERT_TRUE(holder.ctx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<OpenHostDouble> host(new OpenHostDouble(holder.ctx.Get()));
    ISE_SMRequest* out = nullptr;
    for (const char* step = c.steps; *step; ++step) {
      SE_CPSTest::OnContext(holder.ctx.Get(), [&] {
        switch (*step) {
          case 'o': EXPECT_EQ(host->parts.open.Open(nullptr, &out), SE::SE_TB_OK); break;
          case 's': host->parts.open.OnStart(host->OpenRequest()); break;
          case 'c': {
            SE_Ref<OpenConnDouble> connection(new OpenConnDouble(host->calls));
            host->parts.open.OnConnected(connection.Get());
            // The connection became the control connection.
            if (host->parts.routing.Connection() == connection.Get()) host->calls.push_back("attached");
            break;
          }
          case 'A': host->Answer(TAVRA_MSG_SESSION_OPEN_TB, 0, Bytes(16, 0)); break;
          case 'U': host->Answer(TAVRA_MSG_SESSION_OPEN_TB, TAVRA_RSP_AUTH_FAIL, {}); break;
          case 'E': host->Answer(TAVRA_MSG_SESSION_OPEN_TB, TAVRA_RSP_MSG_TYPE_UNKNOWN, {}); break;
          case 'F': host->Answer(TAVRA_MSG_SESSION_ENCR_PARAM_TB, TAVRA_RSP_MSG_TYPE_UNKNOWN, {}); break;
          case 'K': host->Answer(TAVRA_MSG_SESSION_ENCR_PARAM_TB, TAVRA_RSP_AUTH_FAIL, {}); break;
          case 'L': host->Complete(host->Load(), 0); break;
          case 'D': EXPECT_TRUE(host->parts.open.OnRequestComplete(host->OpenRequest())); break;
          case 'T': host->Complete(host->OpenRequest(), SE::SE_TB_TIMED_OUT); break;
          case 'X': {
            SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(1, SE::SE_TB_CONN_LOST));
            const bool theOpen = host->parts.open.OnConnectionClosed(e.Get());
            host->calls.push_back(theOpen ? "lost: the open's" : "lost: not the open's");
            break;
          }
          case 'N': host->calls.push_back("next " + std::to_string(host->parts.open.NextConnectRequired())); break;
          case 'P': host->calls.push_back("pending " + std::to_string(host->parts.open.Pending())); break;
          case 'R': {
            CSE_TBRequest* r = host->OpenRequest();
            SE_Ref<ISE_SMError> e;
            if (r && r->SE_IsCompleted()) e = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(r));
            host->calls.push_back(!r || !r->SE_IsCompleted() ? "result running"
                                  : e                         ? "result " + Hex(e->SE_GetCode())
                                                              : "result ok");
            break;
          }
          default: FAIL() << "no step " << *step;
        }
      });
    }
    EXPECT_EQ(host->calls, c.expected);
    SE_CPSTest::OnContext(holder.ctx.Get(), [&] {
      if (out) out->ReleaseRef();
      host->Finish();
    });
  }
}

}  // namespace device_open_part_test
