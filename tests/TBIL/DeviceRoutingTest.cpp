// The routing part of a device session on its own (CSE_TBDeviceRouting): the control connection's bytes, the
// relay's reply that stands in for framing until it is settled, and every whole message routed to the pending
// requests and the event decoder. Its side of the session is a double that answers the path check, holds the
// relay's reply buffer and records the events queued and the endings; the control channel, the pending
// requests, the event decoder, the inputs and the requests are real. A connection double hands each read the
// channel asks for its bytes, in pieces of a case's size; a real TCP connection on loopback takes a peer's
// burst, a stalled trickle and a drop in the middle of a header.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSessionSupport.h"
#include "ReadKeepingConn.h"
#include "ReceivingHostStub.h"

#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBControlChannel.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceEventDecoder.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBDeviceInputs.h"
#include "TBIL/Session/TBDeviceRouting.h"
#include "TBIL/Session/TBHDMI.h"
#include "TBIL/Session/TBPendingRequests.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/NoticeLabels.h"
#include "TBIL/TBConn.h"
#include "TBIL/TBILResults.h"
#include "UAL/Data.h"

namespace device_routing_test {

using Bytes = std::vector<uint8_t>;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// A header-only message as the device sends it (no payload, no mode bit: the channel takes it as it is).
Bytes Message(uint32_t type, uint32_t status, uint32_t sequence = 0) {
  Bytes m(_tsSMTL_MsgHeader::kSize, 0);
  _tsSMTL_MsgHeader h;
  h.kind = _tsSMTL_MsgHeader::kKindShort;
  h.type = type;
  h.status = status;
  h.sequence = sequence;
  SE_WriteMsgHeader(h, m.data());
  return m;
}

// A header that announces a payload longer than the channel takes.
Bytes Oversized() {
  Bytes m(_tsSMTL_MsgHeader::kSize, 0);
  _tsSMTL_MsgHeader h;
  h.kind = _tsSMTL_MsgHeader::kKindShort;
  h.type = 130;
  h.lengthWord = 70000 | _tsSMTL_MsgHeader::kFixedKeyBit;
  SE_WriteMsgHeader(h, m.data());
  return m;
}

// The session's side of the routing and of the real parts it hands messages to: it records every device
// event queued ("event id"), every ending ("end {operation, code, exCode}") and every relay reply taken, and
// counts the path refreshes; status changes are not recorded. Requests are registered by the test, none is
// run here; everything else is the stub's.
class RoutingHostDouble final : public SE_TBTest::ReceivingHostStub {
 public:
  ISE_SMError* PostSubmit(CSE_SMRequest*) override {
    calls.push_back("post submit");
    return nullptr;
  }
  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet*) override {
    if (mask & SE_TBEventMask::Event) calls.push_back("event " + std::to_string(id));
  }
  SE::SE_Result IsCurrentInput(CSE_TBInput* input) override { return inputs.IsCurrentInput(input); }
  CSE_TBDeviceAnalytics& SE_Analytics() override { return analytics; }
  // The ending, every part's.
  void SignalCloseWith(ISE_SMError* error) override {
    calls.push_back(error ? "end {" + std::to_string(error->SE_GetOperation()) + ", " + Hex(error->SE_GetCode()) +
                                ", " + Hex(static_cast<uint32_t>(error->SE_GetExCode())) + "}"
                          : "end");
  }
  // The routing's own.
  bool RouteOnPath(ISE_TB_Conn*) override {
    if (onPath) ++refreshes;
    return onPath;
  }
  bool RouteRelayReply(ISE_SMData* data) override {
    if (!relayReply || data != relayReply.Get()) return false;
    calls.push_back("relay reply " + std::to_string(data->SE_ActualLength()) + " bytes");
    return true;
  }

  std::vector<std::string> calls;
  bool onPath = true;
  int refreshes = 0;  // the path checks passed (each refreshes what the session knows of its path)
  SE_Ref<ISE_SMData> relayReply;  // the open's buffer for the relay's reply, while it waits for one
  CSE_TBDeviceInputs inputs{*this};
  CSE_TBDeviceAnalytics analytics{*this};
  CSE_TBDeviceEventDecoder decoder{*this, inputs};
  CSE_TBPendingRequests pending{*this};
  CSE_TBDeviceRouting routing{*this, {channel, pending, decoder}};
  CSE_TBControlChannel channel{routing.ChannelHost()};
};

// A request that consumes the device events offered to it, and records every offer.
class EventTaker final : public CSE_TBRequest {
 public:
  EventTaker(ISE_TBRequestSession* session, std::vector<std::string>& calls)
      : CSE_TBRequest(session, nullptr), m_calls(calls) {}

 protected:
  SE::SE_Result OnReceivedData(ISE_SMData* message) override {
    _tsSMTL_MsgHeader h;
    SE_ReadMsgHeader(message->SE_Data(), message->SE_ActualLength(), h);
    m_calls.push_back("taker offered " + std::to_string(h.type));
    return h.type == TAVRA_MSG_EVENT ? SE::SE_TB_OK : SE::SE_TB_FAIL;
  }

 private:
  std::vector<std::string>& m_calls;
};

// One case's session side: the host double with its parts, the requests registered and the connection.
struct Routing {
  Routing() : host(new RoutingHostDouble) {}
  ~Routing() {
    host->pending.Clear();
    for (const SE_Ref<CSE_SMRequest>& r : requests)
      if (!r->SE_IsCompleted()) r->SE_Complete(nullptr);
    requests.clear();
    host->routing.Attach(nullptr);
    // Nothing the parts made holds the host any more.
    EXPECT_EQ(host->SE_RefCount(), 1);
  }

  // A new control connection, attached, with the channel's first read asked of it.
  void Connect() {
    conn = SE_Ref<SE_TBTest::ReadKeepingConn>(new SE_TBTest::ReadKeepingConn);
    host->routing.Attach(conn.Get());
    host->channel.SE_StartReading();
  }
  // The device sends bytes on the connection: each read the channel asks for is filled with at most piece
  // bytes (0: as much as it asks for) and handed to the routing, until the bytes or the reads run out.
  void Send(const Bytes& bytes) {
    size_t at = 0;
    for (int reads = 0; reads < 10000; ++reads)
      if (!conn->FeedOne(host->routing, bytes.data(), bytes.size(), at, piece)) break;
  }
  // A request registered as pending, as the session registers what it runs.
  void Register(CSE_SMRequest* request) {
    ASSERT_NE(request, nullptr);
    host->pending.Register(request, 1);
    requests.push_back(SE_Ref<CSE_SMRequest>(request));
  }
  // A message request of type, pending, its message numbered and sent by the channel as the session sends it.
  void Pending(uint32_t type) {
    SE_Ref<CSE_TBMsgRequest> request =
        SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(Session(), nullptr, type));
    ASSERT_TRUE(request);
    Register(request.Get());
    ISE_SMData* message = request->SE_GetMessage();
    SE_Ref<ISE_SMError> sent = SE_Ref<ISE_SMError>::Adopt(host->channel.SE_SendTBMessage(message));
    EXPECT_FALSE(sent);
    _tsSMTL_MsgHeader h;
    ASSERT_TRUE(SE_ReadMsgHeader(message->SE_Data(), message->SE_ActualLength(), h));
    sequences[type] = h.sequence;
  }
  // The device's answer to the pending request of type.
  Bytes Answer(uint32_t type) { return Message(type, 0, sequences[type]); }
  ISE_TBRequestSession* Session() { return static_cast<ISE_TBInputHost*>(host.Get()); }
  // The path refreshes so far and the state of each request: "running", "answered" or "failed <code>".
  void RecordStates() {
    host->calls.push_back("refreshes " + std::to_string(host->refreshes));
    for (const SE_Ref<CSE_SMRequest>& r : requests) {
      if (!r->SE_IsCompleted()) {
        host->calls.push_back("running");
        continue;
      }
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(r.Get()));
      host->calls.push_back(e ? "failed " + Hex(e->SE_GetCode()) : "answered");
    }
  }

  SE_Ref<RoutingHostDouble> host;
  std::vector<SE_Ref<CSE_SMRequest>> requests;
  SE_Ref<SE_TBTest::ReadKeepingConn> conn;
  uint32_t piece = 0;
  std::map<uint32_t, uint32_t> sequences;  // the sequence number of each pending message request, by type
};

TEST(DeviceRoutingTest, RoutesWhatTheControlConnectionReceives) {
  // Steps: q a message request (type 130) is pending, k a close message (104) is pending, t a request that
  // consumes device events is pending, a the device answers 130, c it answers 104, B it sends both answers at
// once, e it sends device event 4,
  // z it sends the device's end of the session (event 0), b it sends a header it cannot frame, r the relay's
  // reply arrives in the open's buffer (before it is settled), p the path selector does not know the
  // connection, d the session lets the connection go (it began closing), n a new connection is attached,
  // 1 the next steps' bytes come one byte a read, S records the path refreshes and each request's state.
  struct Case {
    const char* name;
    const char* steps;
    std::vector<std::string> expected;
  };
  const std::string framing = "end {" + std::to_string(SE::SE_TBOp::kReceive) + ", " + Hex(SE::SE_TB_MSG_TOO_LONG) +
                              ", " + Hex(SE::SE_TB_EX_MSG_TOO_LONG) + "}";
  const std::string ended = "end {" + std::to_string(SE::SE_TBOp::kDeviceEnded) + ", " +
                            Hex(SE::SE_TB_DEVICE_ENDED) + ", 00000000}";
  const Case cases[] = {
      {"a message answers its pending request", "qaS", {"refreshes 1", "answered"}},
      {"one byte a read: the same, each read on the path", "q1aS", {"refreshes 32", "answered"}},
      {"a burst: two requests answered back to back", "qkBS", {"refreshes 2", "answered", "answered"}},
      {"an answer to one request leaves the other running", "qkcS", {"refreshes 1", "running", "answered"}},
      {"an unconsumed device event goes to the event decoder", "qeS", {"event 1004", "refreshes 1", "running"}},
      {"a device event a request consumed does not", "teS", {"taker offered 101", "refreshes 1", "running"}},
      {"the device's end of the session is an ending", "zS", {ended, "refreshes 1"}},
      {"the relay's reply before settling is the open's, not the channel's", "rqaS",
       {"relay reply 5 bytes", "refreshes 2", "answered"}},
      {"a message after the session began closing: the close's 104 still gets its answer", "kcS",
       {"refreshes 1", "answered"}},
      {"bytes of a connection let go reach nobody", "qdaS", {"refreshes 0", "running"}},
      {"bytes on a connection the path selector does not know reach nobody", "qpaS", {"refreshes 0", "running"}},
      {"a new connection after a let-go one takes its messages", "qdnaS", {"refreshes 1", "answered"}},
      {"bytes that cannot be framed end the session", "qbS", {framing, "refreshes 1", "running"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Routing r;
    r.Connect();
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'q': r.Pending(130); break;
        case 'k': r.Pending(104); break;
        case 't': r.Register(SE_Ref<EventTaker>(new EventTaker(r.Session(), r.host->calls)).Get()); break;
        case 'a': r.Send(r.Answer(130)); break;
        case 'c': r.Send(r.Answer(104)); break;
        case 'B': {
          Bytes burst = r.Answer(130);
          const Bytes close = r.Answer(104);
          burst.insert(burst.end(), close.begin(), close.end());
          r.Send(burst);
          break;
        }
        case 'e': r.Send(Message(TAVRA_MSG_EVENT, 4, 77)); break;
        case 'z': r.Send(Message(TAVRA_MSG_EVENT, SE_TBDeviceEvent::SessionEnded, 78)); break;
        case 'b': r.Send(Oversized()); break;
        case 'r': {
          // The open waits for the relay's answer in a buffer of its own; the channel's read stays as it was.
          ASSERT_TRUE(SE::SE_Succeeded(ISE_SMData::SE_SMNewData(r.host->relayReply.Out())));
          ASSERT_TRUE(r.host->relayReply->SE_SetData(reinterpret_cast<const uint8_t*>("HTTP/"), 5));
          r.host->routing.OnControlBytes(r.conn.Get(), r.host->relayReply.Get());
          EXPECT_TRUE(r.conn->pending);
          break;
        }
        case 'p': r.host->onPath = false; break;
        case 'd': {
          SE_Ref<ISE_TB_Conn> gone = r.host->routing.Detach();
          EXPECT_EQ(gone.Get(), static_cast<ISE_TB_Conn*>(r.conn.Get()));
          EXPECT_FALSE(r.host->routing.HasConnection());
          break;
        }
        case 'n': r.Connect(); break;
        case '1': r.piece = 1; break;
        case 'S': r.RecordStates(); break;
        default: FAIL() << "no step " << *step;
      }
    }
    EXPECT_EQ(r.host->calls, c.expected);
  }
}

// ---- a real connection on loopback ----

// Hands the connection's outcomes to the routing on the context, as the session's link does.
class RoutingLink final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    if (p.messageId == SE_TBTestNotice::kConnected) connected = true;
    if (p.messageId == SE_TBTestNotice::kPeerClosed) peerClosed = true;
    if (p.messageId == SE_TBTestNotice::kBytesReceived && routing && conn) {
      SE_Ref<ISE_SMData> data = SE_QueryInterface<ISE_SMData>(p.data, SE_IID::SMData);
      routing->OnControlBytes(conn, data.Get());
    }
    return SE::SE_TB_OK;
  }
  // Context thread only.
  CSE_TBDeviceRouting* routing = nullptr;
  ISE_TB_Conn* conn = nullptr;
  bool connected = false;
  bool peerClosed = false;
};

// Waits until done() holds, read on the context (at most about ten seconds).
bool WaitOnContext(ISE_SMExecContext* context, const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    bool now = false;
    if (!SE_TBTest::ContextRunner::Run(context, [&] { now = done(); })) return false;
    if (now) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class DeviceRoutingTcpTest : public SE_TBTest::LibraryFixture {};

// A peer on loopback answers sixteen requests and sends eight device events in one write, then trickles one
// more answer a byte at a time with pauses, then drops the connection in the middle of a header: every
// request is answered, every event reaches the decoder, and the half header ends nothing.
TEST_F(DeviceRoutingTcpTest, ABurstATrickleAndADropFromALoopbackPeer) {
  Routing r;
  SE_Ref<RoutingLink> link(new RoutingLink);
  SE_TBTest::LoopbackControl loopback;
  ASSERT_NO_FATAL_FAILURE(loopback.Open(m_context.Get(), m_tbil.Get(), link.Get(), [&](CSE_TBConn_TCP* conn) {
    link->conn = conn;
    link->routing = &r.host->routing;
  }));
  CSE_TBConn_TCP* const conn = loopback.Conn();
  ASSERT_TRUE(WaitOnContext(m_context.Get(), [&] { return link->connected; }));
  constexpr uint32_t kRequests = 16;
  ASSERT_TRUE(SE_TBTest::ContextRunner::Run(m_context.Get(), [&] {
    r.host->routing.Attach(conn);
    r.host->channel.SE_StartReading();
    for (uint32_t i = 0; i < kRequests; ++i) r.Pending(130 + i);
  }));
  auto answered = [&](size_t count) {
    return WaitOnContext(m_context.Get(), [&] {
      size_t done = 0;
      for (const SE_Ref<CSE_SMRequest>& request : r.requests) done += request->SE_IsCompleted() ? 1 : 0;
      return done == count;
    });
  };

  // The fastest pace: every answer, an event after every second one, in one write.
  Bytes burst;
  for (uint32_t i = 0; i < kRequests; ++i) {
    const Bytes answer = r.Answer(130 + i);
    burst.insert(burst.end(), answer.begin(), answer.end());
    if (i % 2 == 1) {
      const Bytes event = Message(TAVRA_MSG_EVENT, 4, 1000 + i);
      burst.insert(burst.end(), event.begin(), event.end());
    }
  }
  ASSERT_TRUE(loopback.Send(burst.data(), burst.size()));
  ASSERT_TRUE(answered(kRequests));
  // A stalling peer: one more answer a byte at a time, pausing mid-header.
  ASSERT_TRUE(SE_TBTest::ContextRunner::Run(m_context.Get(), [&] { r.Pending(150); }));
  const Bytes slow = r.Answer(150);
  for (size_t i = 0; i < slow.size(); ++i) {
    ASSERT_TRUE(loopback.Send(&slow[i], 1));
    if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(answered(kRequests + 1));
  // The drop: half a header, then the peer closes.
  const Bytes cut = Message(TAVRA_MSG_EVENT, 4, 2000);
  ASSERT_TRUE(loopback.Send(cut.data(), cut.size() / 2));
  loopback.ShutDown();
  ASSERT_TRUE(WaitOnContext(m_context.Get(), [&] { return link->peerClosed; }));

  ASSERT_TRUE(SE_TBTest::ContextRunner::Run(m_context.Get(), [&] {
    std::vector<std::string> calls = r.host->calls;
    EXPECT_EQ(calls, std::vector<std::string>(kRequests / 2, "event 1004"));
    for (const SE_Ref<CSE_SMRequest>& request : r.requests) {
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request.Get()));
      EXPECT_FALSE(e);
    }
    EXPECT_GT(r.host->refreshes, 0);
    // The session lets the connection go; it closes.
    SE_Ref<ISE_TB_Conn> gone = r.host->routing.Detach();
    link->routing = nullptr;
    link->conn = nullptr;
    conn->SE_Close(nullptr);
    r.host->pending.Clear();
    r.requests.clear();
  }));
}

}  // namespace device_routing_test
