// The connection part of a device session on its own (CSE_TBDeviceConnection): the path selector is a double
// whose path type the test sets and that records what the part asks of it; the session's side is a double
// that records the events, the flags, the endings and the posts to itself; the parts the outcomes go to (the
// routing part holding the control connection, the open, the close, the keep-alive object, the path and the
// property cache) are real ones and the steps run on a real execution context. The test hands the part notices
// of the session's own selector and of another one, and the control connection's outcomes and those of
// another connection, in the states that decide where each goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ConnStub.h"
#include "SelectorStub.h"
#include "SessionParts.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/DeviceLink.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBContextStay.h"
#include "TBIL/Session/TBControlChannel.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceClose.h"
#include "TBIL/Session/TBDeviceConnection.h"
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

namespace device_connection_part_test {

std::string Hex(SE::SE_Result code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<uint32_t>(code));
  return text;
}

// The path selector: every connection has the path type the test sets; its closes and the outcomes handed
// back to it are recorded.
class SelectorDouble final : public SE_TBTest::SelectorStub {
 public:
  explicit SelectorDouble(std::vector<std::string>& calls) : m_calls(calls) {}
  void OnConnFailed(ISE_TB_Conn*, ISE_SMError*) override { m_calls.push_back("selector: failed"); }
  void OnConnected(ISE_TB_Conn*) override { m_calls.push_back("selector: connected"); }
  void OnConnClosed(ISE_TB_Conn*, ISE_SMError*) override { m_calls.push_back("selector: closed"); }
  void OnConnPeerClosed(ISE_TB_Conn*, ISE_SMError*) override { m_calls.push_back("selector: peer closed"); }
  void OnConnRecvTimedOut(ISE_TB_Conn*, ISE_SMError*) override { m_calls.push_back("selector: timed out"); }
  SE::SE_Result SE_Close(uint8_t, ISE_SMError* error) override {
    m_calls.push_back(error ? "selector: close with " + Hex(error->SE_GetCode()) : "selector: close");
    return SE::SE_TB_OK;
  }

 private:
  std::vector<std::string>& m_calls;
};

// The session's side of the connection part and of the real parts its outcomes go to.
class ConnHostDouble final : public ISE_TBDeviceConnectionHost,
                             public ISE_TBDeviceOpenHost,
                             public ISE_TBDeviceCloseHost,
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
  explicit ConnHostDouble(ISE_SMExecContext* context) : m_context(context) {}

  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams&) override { return SE::SE_TB_OK; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return SE::SE_TB_OK; }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return SE::SE_TB_FAIL; }
  // Requests: none runs here.
  ISE_SMExecContext* SE_GetExecContext() override { return m_context.Get(); }
  ISE_SMError* SE_SendTBMessage(ISE_SMData*) override { return nullptr; }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest*) override { return SE::SE_TB_OK; }
  uint8_t SE_IsLongKind() override { return 0; }
  uint8_t DoesBoxSupportMessage(uint32_t) override { return 1; }
  // The events, with the error they carry.
  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet* properties) override {
    if (!(mask & SE_TBEventMask::Event)) return;
    CSE_SMValue v;
    ISE_SMError* error = nullptr;
    if (properties && SE::SE_Succeeded(properties->SE_GetProperty(SE_TBEventProp::Error, v)) && v.GetBase())
      error = dynamic_cast<ISE_SMError*>(v.GetBase());
    calls.push_back("event " + std::to_string(id) + (error ? " with " + Hex(error->SE_GetCode()) : ""));
  }
  uint32_t SE_GetFlags(uint32_t mask) const override { return flags & mask; }
  void SE_SetFlags(uint32_t mask, uint8_t set) override {
    const uint32_t now = set ? (flags | mask) : (flags & ~mask);
    if (now != flags) calls.push_back((set ? "set flags " : "clear flags ") + std::to_string(mask));
    flags = now;
  }
  void SignalCloseWith(ISE_SMError* error) override {
    calls.push_back(error ? "end with " + Hex(error->SE_GetCode()) : "end");
  }
  // The giving up and the loss the keep-alive object and the open ask for are the connection part's, as in the
  // session.
  void OnConnectionError(ISE_SMError* error) override { connection.GiveUp(error); }
  void OnConnectionClosed(ISE_SMError* error) override { connection.OnConnectionClosed(error); }
  // The steps the parts queue on the session's context: recorded, none runs here.
  ISE_SMError* PostConnect() override { return Posted("post connect"); }
  ISE_SMError* PostLeave() override { return Posted("post leave"); }
  ISE_SMError* PostAfterQuit() override { return Posted("post after quit"); }
  ISE_SMError* PostSubmit(CSE_SMRequest*) override { return Posted("post submit"); }
  ISE_SMError* Posted(const char* step) {
    calls.push_back(step);
    return nullptr;
  }
  // The open's.
  bool OpenOnContext() override { return m_context->SE_IsCurrent() == 1; }
  ISE_TBInputHost* OpenInputHost() override { return this; }
  uint8_t PropsConnectionConfigByte(const char*) override { return 0; }
  ISE_TBIL* PathDeviceInterface() override { return nullptr; }
  CSE_TBConfig* SE_GetConfig() override { return parts.inputs.SE_GetConfig(); }
  // The close's.
  void CloseStopTraffic() override {}
  uint16_t SE_GetSessionId() const override { return parts.channel.SE_GetSessionId(); }
  void CloseForgetSessionId() override {}
  // The inputs'.
  SE::SE_Result IsCurrentInput(CSE_TBInput* input) override { return parts.inputs.IsCurrentInput(input); }
  SE::SE_Result SE_ChangeInput(CSE_TBInput*, ISE_SMNotify*, ISE_SMRequest**) override { return SE::SE_TB_FAIL; }
  ISE_TBStream* SE_GetRegisteredStream() override { return nullptr; }
  // The routing's.
  bool RouteOnPath(ISE_TB_Conn* c) override { return connection.OnPath(c); }
  bool RouteRelayReply(ISE_SMData*) override { return false; }
  // The property cache's, the path's, the analytics object's.
  SE_Ref<ISE_SMPropSet> PropsLookupRecord() override { return {}; }
  CSE_TBDeviceAnalytics& SE_Analytics() override { return parts.analytics; }
  void PingForRoundTrip() override {}
  void OnRoundTripMeasured() override {}
  // The keep-alive object's.
  bool KeepAliveConnected() override { return parts.routing.Connection() != nullptr; }
  CSE_TBRequest* KeepAliveNewPing() override { return CSE_TBMsgRequest::SE_Create(this, nullptr, TAVRA_MSG_PING); }
  bool KeepAliveClosing() override { return close.Closing(); }
  void KeepAliveReconnect() override { connection.Reconnect(); }
  // The context stay's.
  SE::SE_Result SE_Close(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override { return SE::SE_TB_OK; }
  void RearmCloseTimer() override {}

  std::vector<std::string> calls;
  uint32_t flags = 0;

 private:
  SE_Ref<ISE_SMExecContext> m_context;

 public:
  SE_TBTest::SessionParts<ConnHostDouble> parts{*this};
  CSE_TBDeviceClose close{*this};
  CSE_TBDeviceConnection connection{*this,
                                    {parts.path, parts.routing, parts.open, close, parts.keepAlive, parts.props}};
};

TEST(DeviceConnectionPartTest, EachOutcomeGoesWhereTheSessionsStateSendsIt) {
  // State: a the control connection is attached, r the session reconnects, i it has a session id (a peer
  // close then opens the reconnection window), R the path is a relay's, N the selector knows no path for
  // the connection. Notices of the session's own selector: F failed, C connected (a new connection), X closed,
  // S modes tried; f, c, x, s the same from another selector. Outcomes of the control connection: P a peer
  // close with its error, p one without, D a timed receive; of another connection: o a peer close with its
  // error, d a timed receive. K the keep-alive object's reconnection. O the session is open (in use, its
  // clean-up to come, open), Z its close began, E its end is signalled (its clean-up queued). After the
  // steps: whether a connection is attached, the reconnect timer armed and the stall timer armed.
  struct Case {
    const char* name;
    const char* steps;
    std::vector<std::string> expected;
  };
  const std::string lost = Hex(SE::SE_TB_CONN_LOST);
  const std::string idChanged = Hex(SE::SE_TB_SESSION_ID_CHANGED);
  const Case cases[] = {
      // The selector's notices.
      {"another selector's notices reach nobody", "afcxs", {"attached"}},
      {"failed with a connection: given up, the session goes on", "aF",
       {"selector: close with " + lost, "event 1 with " + lost, "attached"}},
      {"failed without a connection: lost, the session ends", "F", {"selector: close", "end with " + lost}},
      {"failed while reconnecting: the keep-alive object ends a session without an id", "arF",
       {"set flags 32", "end with " + lost, "attached"}},
      {"failed while reconnecting with a session id: the next reconnection is armed", "ariF",
       {"set flags 32", "attached", "reconnect armed"}},
      {"connected: the open attaches it (no open runs: the session is cleaned up)", "C",
       {"set flags 2", "end", "attached"}},
      {"closed with a connection: released, the session ends", "aX", {"selector: close", "end with " + lost}},
      {"closed after the release: nothing", "X", {}},
      {"closed while reconnecting: released, the session goes on", "arX", {"set flags 32", "selector: close"}},
      {"modes tried: the path-selector event", "S", {"event " + std::to_string(SE_TBEvent::PathSelector)}},
      // The control connection's outcomes.
      {"a peer close on a TCP path without a session id ends the session", "aP",
       {"end with " + lost, "attached"}},
      {"a peer close on a TCP path with a session id arms the reconnection", "aiP", {"attached", "reconnect armed"}},
      {"a peer close without its error: nothing", "aip", {"attached"}},
      {"a peer close of another connection: nothing", "aio", {"attached"}},
      {"a peer close on a relay path goes back to the selector", "aiRP", {"selector: peer closed", "attached"}},
      {"a peer close of a connection the selector does not know: nothing", "aiNP", {"attached"}},
      {"a timed receive on a TCP path arms the stall timer", "aD", {"attached", "stall armed"}},
      {"a timed receive of another connection: nothing", "ad", {"attached"}},
      {"a timed receive on a relay path goes back to the selector", "aRD", {"selector: timed out", "attached"}},
      // The reconnection.
      {"the reconnection releases the connection and queues the connect", "aOK",
       {"set flags 7", "set flags 32", "selector: close", "post connect"}},
      // The reconnect timer's expiry handled while a close runs goes on (the release ends the close); handled
      // after the close completed and queued the clean-up, or after the clean-up, it does nothing: no connect
      // is queued to outlive the session.
      {"a reconnection while the close runs goes on", "aOZK",
       {"set flags 7", "clear flags 4", "set flags 32", "selector: close", "post connect"}},
      {"a reconnection after the end was signalled: nothing", "aOZEK",
       {"set flags 7", "clear flags 4", "clear flags 2", "attached"}},
      {"a reconnection after the clean-up: nothing", "aK", {"attached"}},
  };
  SE_TBILTest::ContextHolder holder;
  ASSERT_TRUE(holder.ctx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<ConnHostDouble> host(new ConnHostDouble(holder.ctx.Get()));
    SE_Ref<SelectorDouble> selector(new SelectorDouble(host->calls));
    SE_Ref<SelectorDouble> other(new SelectorDouble(host->calls));
    SE_Ref<CSE_TBDeviceLink> link = SE_Ref<CSE_TBDeviceLink>::Adopt(CSE_TBDeviceLink::SE_Create(nullptr));
    ASSERT_TRUE(host->parts.path.SE_Make(link.Get(), selector.Get()));
    SE_Ref<SE_TBTest::ConnStub> control(new SE_TBTest::ConnStub());
    SE_Ref<SE_TBTest::ConnStub> another(new SE_TBTest::ConnStub());
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(1, SE::SE_TB_CONN_LOST));
    SE_CPSTest::OnContext(holder.ctx.Get(), [&] {
      CSE_TBDeviceConnection& part = host->connection;
      for (const char* step = c.steps; *step; ++step) {
        switch (*step) {
          case 'a': host->parts.routing.Attach(control.Get()); break;
          case 'r': host->SE_SetFlags(SE_TBFlag::Reconnecting, 1); break;
          case 'i': host->parts.channel.SE_SetSessionId(0x1234); break;
          case 'R': selector->type = SE_CONN_RELAY; break;
          case 'N': selector->type = SE_CONN_NONE; break;
          case 'F': part.OnPathFailed(selector.Get(), error.Get()); break;
          case 'f': part.OnPathFailed(other.Get(), error.Get()); break;
          case 'C': part.OnPathConnected(selector.Get(), another.Get()); break;
          case 'c': part.OnPathConnected(other.Get(), another.Get()); break;
          case 'X': part.OnPathClosed(selector.Get(), error.Get()); break;
          case 'x': part.OnPathClosed(other.Get(), error.Get()); break;
          case 'S': part.OnPathSelecting(selector.Get()); break;
          case 's': part.OnPathSelecting(other.Get()); break;
          case 'P': part.OnPeerClosed(control.Get(), error.Get()); break;
          case 'p': part.OnPeerClosed(control.Get(), nullptr); break;
          case 'o': part.OnPeerClosed(another.Get(), error.Get()); break;
          case 'D': part.OnRecvTimedOut(control.Get(), error.Get()); break;
          case 'd': part.OnRecvTimedOut(another.Get(), error.Get()); break;
          case 'K': part.Reconnect(); break;
          case 'O':
            host->SE_SetFlags(SE_TBFlag::InUse | SE_TBFlag::CleanupPending | SE_TBFlag::Open, 1);
            break;
          case 'Z': host->SE_SetFlags(SE_TBFlag::Open, 0); break;
          case 'E': host->SE_SetFlags(SE_TBFlag::CleanupPending, 0); break;
          default: FAIL() << "no step " << *step;
        }
      }
      if (host->parts.routing.Connection()) host->calls.push_back("attached");
      if (host->parts.keepAlive.ReconnectPending()) host->calls.push_back("reconnect armed");
      if (host->parts.keepAlive.StallArmed()) host->calls.push_back("stall armed");
    });
    EXPECT_EQ(host->calls, c.expected);
    SE_CPSTest::OnContext(holder.ctx.Get(), [&] {
      host->parts.keepAlive.StopTimers();
      host->parts.open.Reset();
      host->parts.routing.Attach(nullptr);
      host->parts.path.SE_UnInitialize();
    });
  }
}

}  // namespace device_connection_part_test
