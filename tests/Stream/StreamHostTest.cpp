// The stream session against a double of its host (ISE_TBStreamHost, TBIL/Session/SessionHosts.h) that
// refuses one step of a start, answering every message at once: the start fails with the host's answer,
// the stream stops itself, and it stays registered with its host and holds it until that stop is done, then
// lets go of it (the host's count back where it was before the start), as it does with the device session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Base/InterfaceTable.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "RCIL/RefusingDevice.h"
#include "TBIL/RequestTestSupport.h"
#include "TBIL/Stream/StreamSession.h"
#include "TBIL/TBILResults.h"
#include "TBIL/TBTestSupport.h"
#include "UAL/ByteReader.h"

namespace {

constexpr uint32_t kReply = 0x7001;  // the double's own message: data = a reply to offer to its requests
constexpr uint16_t kSessionId = 0x1234;
constexpr SE::SE_Result kConnectRefused = SE::SE_TB_NO_CONNECTION;  // the host's answer to a stream connection

// A message the stream sent: its type and, for 126, its control type.
struct Sent {
  uint32_t type;
  uint32_t control;
  bool operator==(const Sent& o) const { return type == o.type && control == o.control; }
};

// A device session as the stream sees it. It numbers what is sent, answers each message at once on the
// context (status 0, or refusedStatus for the message at position refusedAt), runs and keeps the requests
// submitted to it until they complete, and refuses every stream connection. It keeps the registered stream
// as the session does (one reference) and records the registrations and the queued events.
class HostDouble final : public SE_RemoteTest::RefusingDevice,
                         public ISE_TBStreamHost,
                         public ISE_SMNotify,
                         private ISE_TBDeviceAnalyticsHost {
 public:
  HostDouble(ISE_SMExecContext* context, int refusedAt, uint32_t refusedStatus)
      : m_context(context), m_refusedAt(refusedAt), m_refusedStatus(refusedStatus) {}

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    static constexpr SE_InterfaceRow<HostDouble> kRows[] = {SE_As<ISE_TBDevice>(SE_IID::TBDevice)};
    return SE_AnswerInterface(this, kRows, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
  }
  uint8_t IsLocal() override { return 1; }
  using SE_RemoteTest::RefusingDevice::SE_UpdateClientCaps;

  // ISE_TBRequestSession.
  ISE_SMExecContext* SE_GetExecContext() override { return m_context.Get(); }
  ISE_SMError* SE_SendTBMessage(ISE_SMData* message) override {
    uint8_t* bytes = message->SE_Data();
    const uint32_t length = message->SE_ActualLength();
    _tsSMTL_MsgHeader h;
    if (!SE_StampMsgHeader(bytes, length, m_sequence.Next(), kSessionId) || !SE_ReadMsgHeader(bytes, length, h))
      return CSE_SMError::SE_CreateError(SE::SE_TBOp::kSend, SE::SE_TB_FAIL);
    int position = 0;
    {
      std::lock_guard<std::mutex> g(m_lock);
      position = static_cast<int>(m_sent.size());
      m_sent.push_back({h.type, h.type == 126 && length >= 36 ? SE_LoadLE32(bytes + 32) : 0});
    }
    _tsSMTL_MsgHeader r = h;
    r.status = position == m_refusedAt ? m_refusedStatus : 0;
    r.lengthWord = 0;
    uint8_t header[_tsSMTL_MsgHeader::kSize];
    SE_WriteMsgHeader(r, header);
    SE_Ref<ISE_SMData> reply;
    if (ISE_SMData::SE_SMNewData(reply.Out()) != 0 || !reply->SE_SetData(header, sizeof header))
      return CSE_SMError::SE_CreateError(SE::SE_TBOp::kSend, SE::SE_TB_FAIL);
    SParams p;
    p.sender = static_cast<ISE_BaseEx*>(this);
    p.messageId = kReply;
    p.data = static_cast<ISE_BaseEx*>(reply.Get());
    m_context->SE_PostMessage(this, p);
    return nullptr;
  }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) override {
    Keep(request);
    return request->SE_Run();
  }
  uint8_t SE_IsLongKind() override { return 0; }
  uint8_t DoesBoxSupportMessage(uint32_t) override { return 0; }

  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet*) override {
    if (!(mask & SE_TBEventMask::Event)) return;
    std::lock_guard<std::mutex> g(m_lock);
    m_events.push_back(id);
    m_changed.notify_all();
  }

  // The replies it posted, offered to the requests it keeps (as notice 1353 from the session); and the
  // completions of those requests, which it then lets go.
  SE::SE_Result OnNotify(SParams& params) override {
    if (params.messageId == kReply) {
      std::vector<SE_Ref<CSE_SMRequest>> pending;
      {
        std::lock_guard<std::mutex> g(m_lock);
        pending = m_pending;
      }
      for (auto& r : pending) {
        SParams p;
        p.sender = static_cast<ISE_BaseEx*>(this);
        p.messageId = SE::SE_TBMsg::kReceived;
        p.data = params.data;
        static_cast<ISE_SMNotify*>(r.Get())->OnNotify(p);
      }
      return SE::SE_TB_OK;
    }
    if (params.messageId == SE_SMMsg::kRequestCompleted) {
      SE_Ref<CSE_SMRequest> done = SE_QueryInterface<CSE_SMRequest>(params.sender, SE_IID::SMRequestImpl);
      if (done) Forget(done.Get());
      return SE::SE_TB_OK;
    }
    return SE::SE_TB_FAIL;
  }

  // ISE_TBStreamHost. The stream's troubles are not this double's concern: its stream has no connection.
  void OnStreamStalled(ISE_TBStream*) override {}
  void OnStreamRecvTimedOut(ISE_TBStream*) override {}
  SE::SE_Result SE_RegisterPlayer(ISE_TBStream* stream, uint8_t reg) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_registrations.push_back(reg);
    m_stream = reg ? SE_Ref<ISE_TBStream>(stream) : SE_Ref<ISE_TBStream>();
    m_changed.notify_all();
    return SE::SE_TB_OK;
  }
  SE::SE_Result SE_RegisterPendingRequest(CSE_SMRequest* request, uint8_t add) override {
    if (add)
      Keep(request);
    else
      Forget(request);
    return SE::SE_TB_OK;
  }
  CSE_TBConfig* SE_GetConfig() override { return nullptr; }
  uint16_t SE_GetSessionId() const override { return kSessionId; }
  CSE_TBDeviceAnalytics& SE_Analytics() override { return m_analytics; }
  void GetTBBoxCountry(CSE_UAL_Desc8&) override {}
  ISE_ConfigService* SE_LibraryConfigService() override { return nullptr; }  // the library runs without one
  void SetActualStreamMode() override {}
  SE::SE_Result SE_UpdateClientCaps(ISE_SMNotify*, CSE_TBMsgRequest*&) override { return SE::SE_TB_OK; }
  ISE_TBCPS* SE_GetPathSelector() override { return nullptr; }
  ISE_SMError* SE_OpenConnection(ISE_BaseEx*) override {
    return CSE_SMError::SE_CreateError(SE::SE_TBOp::kReplyStatus, kConnectRefused);
  }
  SE::SE_Result SE_SendConnectionIdentify(ISE_TB_Conn*) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_SendConnInitiationMsg(ISE_TB_Conn*) override { return SE::SE_TB_FAIL; }
  SE::SE_Result HandleRelaySharedRIRespData(ISE_TB_Conn*, ISE_SMData*, CSE_UAL_Desc8&) override {
    return SE::SE_TB_FAIL;
  }
  void SE_SetDeviceSpecificTimeOut(ISE_TB_Conn*, uint8_t) override {}

  // Waits (bounded) until the stream has unregistered and event 204 is queued.
  bool WaitStopped(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, bound, [&] {
      return !m_registrations.empty() && m_registrations.back() == 0 &&
             std::find(m_events.begin(), m_events.end(), 204u) != m_events.end();
    });
  }
  std::vector<Sent> SentMessages() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sent;
  }
  std::vector<uint32_t> Events() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
  }
  std::vector<uint8_t> Registrations() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_registrations;
  }
  size_t Pending() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pending.size();
  }

 private:
  void PingForRoundTrip() override {}
  void OnRoundTripMeasured() override {}

  void Keep(CSE_SMRequest* request) {
    if (request->SE_IsCompleted()) return;
    {
      std::lock_guard<std::mutex> g(m_lock);
      for (auto& r : m_pending)
        if (r.Get() == request) return;
      m_pending.push_back(SE_Ref<CSE_SMRequest>(request));
    }
    request->SE_AddNotify(this);
  }
  void Forget(CSE_SMRequest* request) {
    SE_Ref<CSE_SMRequest> gone;
    {
      std::lock_guard<std::mutex> g(m_lock);
      for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->Get() != request) continue;
        gone = std::move(*it);
        m_pending.erase(it);
        break;
      }
    }
    if (gone) gone->SE_RemoveNotify(this);
  }

  SE_Ref<ISE_SMExecContext> m_context;
  const int m_refusedAt;
  const uint32_t m_refusedStatus;
  CSE_TBSequence m_sequence;
  CSE_TBDeviceAnalytics m_analytics{*this};
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<SE_Ref<CSE_SMRequest>> m_pending;
  std::vector<Sent> m_sent;
  std::vector<uint32_t> m_events;
  std::vector<uint8_t> m_registrations;
  SE_Ref<ISE_TBStream> m_stream;
};

class StreamHostTest : public SE_TBTest::LibraryFixture {};

// The start's control (126 type 1) and its encode parameters (181) refused by the device, and the stream
// connection refused by the path (the host answers every message). Each start fails with that refusal.
TEST_F(StreamHostTest, RefusedStartStopsTheStreamAndLetsGoOfTheHostOnceStopped) {
  constexpr uint32_t kStatus = 7;
  struct Case {
    const char* name;
    int refusedAt;  // the position of the refused message, -1: none
    SE::SE_Result code;
    int32_t exCode;  // -1: not looked at
    std::vector<Sent> sent;
  };
  const Case cases[] = {
      {"start control refused", 0, SE::SE_TBReplyResult(kStatus), -1, {{126, 1}, {126, 3}}},
      {"encode parameters refused", 1, SE::SE_TBReplyResult(kStatus), static_cast<int32_t>(SE::SE_Code(0x80030005)),
       {{126, 1}, {181, 0}, {126, 3}}},
      {"stream connection refused", -1, kConnectRefused, -1, {{126, 1}, {181, 0}, {126, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<HostDouble> host = SE_Make<HostDouble>(m_context.Get(), c.refusedAt, kStatus);
    ASSERT_TRUE(host);
    SE_Ref<CSE_TBStream> stream = SE_Ref<CSE_TBStream>::Adopt(CSE_TBStream::SE_Create(m_context.Get()));
    ASSERT_TRUE(stream);
    const int32_t before = host->SE_RefCount();

    SE_Ref<ISE_SMRequest> start;
    stream->SE_Start(0, host.Get(), nullptr, start.Out(), nullptr);
    ASSERT_TRUE(start);
    SE_Ref<CSE_SMRequest> running = SE_QueryInterface<CSE_SMRequest>(start.Get(), SE_IID::SMRequestImpl);
    ASSERT_TRUE(running);
    ASSERT_TRUE(SE_TBILTest::WaitDone(running.Get()));
    running.Reset();
    const SE_TBILTest::Outcome outcome = SE_TBILTest::OutcomeOf(start.Get());
    EXPECT_EQ(outcome.code, c.code);
    if (c.exCode != -1) EXPECT_EQ(outcome.exCode, c.exCode);
    start.Reset();

    // The stream stops itself; it stays registered with its host until that stop is done.
    ASSERT_TRUE(host->WaitStopped());
    EXPECT_EQ(host->Registrations(), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(host->SentMessages(), c.sent);
    const std::vector<uint32_t> events = host->Events();
    const std::vector<uint32_t> lifecycle = {202, 203, 204};
    std::vector<uint32_t> seen;
    for (uint32_t id : events)
      if (id == 202 || id == 203 || id == 204) seen.push_back(id);
    EXPECT_EQ(seen, lifecycle);
    CSE_SMValue state;
    ASSERT_EQ(stream->SE_GetProperty(SE_TBStreamProp::State, state), SE::SE_TB_OK);
    EXPECT_EQ(static_cast<uint32_t>(state), SE_TBStreamState::Idle);
    EXPECT_EQ(stream->SE_IsErrorHandlingRequired(), 0);

    // Then nothing of the stream holds the host: its requests are done and it has let go. The last of
    // them are released on the context just after the stop, so the count is waited for (bounded).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((host->SE_RefCount() != before || host->Pending() != 0) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(host->Pending(), 0u);
    EXPECT_EQ(host->SE_RefCount(), before);
  }
}

}  // namespace
