// The stream session against a double of its host (ISE_TBStreamHost, TBIL/Session/SessionHosts.h) that
// refuses one step of a start, answering every message at once: the start fails with the host's answer,
// the stream stops itself, and it stays registered with its host and holds it until that stop is done, then
// lets go of it (the host's count back where it was before the start), as it does with the device session.
// Against a host whose device enciphers and whose stream connections connect at once: the end of a key
// handshake counts only when it names the stream's decrypter of that moment. And without a host: the calls the
// stream queues to itself keep their place on the context, and are refused once its loop has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Base/InterfaceTable.h"
#include "SM/ExecContext.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "RCIL/RefusingDevice.h"
#include "TBIL/RequestTestSupport.h"
#include "TBIL/SelectorStub.h"
#include "TBIL/Stream/StreamSession.h"
#include "TBIL/TBILResults.h"
#include "TBIL/TBTestSupport.h"
#include "UAL/ByteReader.h"
#include "support/Gate.h"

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
class HostDouble : public SE_RemoteTest::RefusingDevice,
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

  // The replies it posted, offered to the device requests it keeps as the session offers them; and the
  // completions of those requests, which it then lets go.
  SE::SE_Result OnNotify(SParams& params) override {
    if (params.messageId == kReply) {
      std::vector<SE_Ref<CSE_SMRequest>> pending;
      {
        std::lock_guard<std::mutex> g(m_lock);
        pending = m_pending;
      }
      SE_Ref<ISE_SMData> reply = SE_QueryInterface<ISE_SMData>(params.data, SE_IID::SMData);
      for (auto& r : pending)
        if (auto* device = dynamic_cast<CSE_TBRequest*>(r.Get())) device->SE_OfferReceived(reply.Get());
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

// A stream connection that connects at once and never delivers: the stream's receives are only noted.
class SilentConn final : public ISE_TB_Conn {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_SendData(ISE_SMData*) override { return SE::SE_TB_OK; }
  void SE_RecvData(uint8_t*, int32_t length, int32_t) override {
    lastLength = length;
    ++receives;
  }
  void SE_RecvData(ISE_SMData*, int32_t) override { ++receives; }
  void SE_GetConnInfo(CSE_UAL_Desc8&, CSE_UAL_Desc8&) override {}
  void SE_SetConnInfo(const _tsConnInfoParams&) override {}
  ISE_SMError* SE_Connect(const CSE_UAL_Desc16&, uint32_t, const CSE_UAL_Desc16&) override { return nullptr; }
  int32_t SE_Close(ISE_SMError*) override { return 0; }
  void SE_Bind(ISE_TBConnListener*) override {}
  std::atomic<int> receives{0};
  std::atomic<int32_t> lastLength{0};
};

// A host whose device enciphers with TEA (feature 9; its device id all zeros) and answers every message.
// As the device session does, it takes a request in through the context's queue before running it. Each
// stream connection asked for connects at once: the path selector's notice of it is queued to the stream on
// the context. beforeIdentify runs on the context when the stream names a new connection: it has then made
// the connection's decrypter and submitted its key handshake's request, which has not been taken in yet.
class KeyedHost final : public HostDouble {
 public:
  explicit KeyedHost(ISE_SMExecContext* context) : HostDouble(context, -1, 0), m_context(context) {}

  // The device's configuration (its capabilities in the extended form: ASF encryption word 1, TEA).
  bool MakeConfig() {
    m_config = SE_Ref<CSE_TBConfig>::Adopt(CSE_TBConfig::SE_Create(this));
    if (!m_config) return false;
    uint8_t caps[_tsSMTL_MsgHeader::kSize + 40] = {};
    _tsSMTL_MsgHeader h;
    h.kind = _tsSMTL_MsgHeader::kKindShort;
    h.type = SC_BOX_CAPS_GET_EXT_TB;
    h.lengthWord = 40;
    SE_WriteMsgHeader(h, caps);
    SE_StoreLE32(caps + _tsSMTL_MsgHeader::kSize, 0x40);       // presence: the encryption words
    SE_StoreLE32(caps + _tsSMTL_MsgHeader::kSize + 32, 0x1);   // ASF encryption: TEA
    m_config->SE_CopyCaps(caps, sizeof caps, 1);
    return m_config->SE_HasSupport(9);
  }
  // The configuration holds its session: the cycle ends here.
  void Forget() { m_config.Reset(); }

  CSE_TBConfig* SE_GetConfig() override {
    if (m_config) m_config->AddRef();
    return m_config.Get();
  }
  ISE_TBCPS* SE_GetPathSelector() override {
    m_paths->AddRef();
    return m_paths.Get();
  }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) override {
    SE_Ref<CSE_SMRequest> held(request);
    return m_context->SE_PostCall(static_cast<ISE_TBDevice*>(this),
                                  [this, held] { HostDouble::SE_SubmitRequest(held.Get()); });
  }
  ISE_SMError* SE_OpenConnection(ISE_BaseEx* stream) override {
    SE_Ref<ISE_TBPathListener> listener = SE_QueryInterface<ISE_TBPathListener>(stream, SE_IID::TBPathListener);
    if (!listener) return CSE_SMError::SE_CreateError(SE::SE_TBOp::kReplyStatus, SE::SE_TB_FAIL);
    SE_Ref<SilentConn> connection(new SilentConn);
    if (onConnection) onConnection(connection.Get());
    SE_Ref<ISE_TBCPS> paths = m_paths;
    const SE::SE_Result r = m_context->SE_PostCall(stream, [listener, paths, connection] {
      listener->OnPathConnected(paths.Get(), connection.Get());
    });
    return SE::SE_Failed(r) ? CSE_SMError::SE_CreateError(SE::SE_TBOp::kPosting, r) : nullptr;
  }
  SE::SE_Result SE_SendConnectionIdentify(ISE_TB_Conn*) override {
    if (beforeIdentify) beforeIdentify();
    return SE::SE_TB_OK;
  }

  std::function<void()> beforeIdentify;
  std::function<void(SilentConn*)> onConnection;  // each stream connection as it is made

 private:
  SE_Ref<ISE_SMExecContext> m_context;
  SE_Ref<CSE_TBConfig> m_config;
  SE_Ref<ISE_TBCPS> m_paths{new SE_TBTest::SelectorStub};  // direct (TCP) stream connections
};

// The player's side: when the stream hands it a decrypter for the demultiplexer, whether that decrypter
// holds its key then (the demultiplexer deciphers with it from the next packet on).
class DemuxSide final : public ISE_TBStreamNotify {
 public:
  void OnStreamData(const uint8_t*, uint32_t) override {}
  void OnNewBuffer(SE_UAL::ISE_UAL_CircularBuffer*) override {}
  void SetDecrypterOnDemux() override {
    ++handedOver;
    SE_Ref<ISE_Decrypter> d = Decrypter(stream);
    ISE_CryptoProp* prop = nullptr;
    if (d && d->GetCryptoProp(&prop) == SE::SE_TB_OK && prop) {
      prop->ReleaseRef();
      ++keyed;
    }
  }
  static SE_Ref<ISE_Decrypter> Decrypter(ISE_TBStream* stream) {
    CSE_SMValue v;
    if (!stream || stream->SE_GetProperty(SE_TBStreamProp::Decrypter, v) != SE::SE_TB_OK) return {};
    return SE_QueryInterface<ISE_Decrypter>(v.GetBase(), SE_IID::Decrypter);
  }
  ISE_TBStream* stream = nullptr;
  std::atomic<int> handedOver{0};
  std::atomic<int> keyed{0};
};

// A restart hands the stream a new decrypter. Just before the new one's handshake starts, another end of a
// handshake comes into the context's queue: the earlier decrypter's own (its session started again), or a
// failure of the earlier one, neither of which may end the new handshake (the player would get a decrypter
// without its key); or a failure of the new one, which fails the restart with {118, 0x80030002}.
TEST_F(StreamHostTest, OnlyTheCurrentDecryptersHandshakeEndCounts) {
  enum class Ends { None, EarlierDone, EarlierFailed, CurrentFailed };
  struct Case {
    const char* name;
    Ends ends;
    int32_t operation;  // the restart's error, -1 for none
    SE::SE_Result code;
  };
  const Case cases[] = {
      {"nothing else", Ends::None, -1, 0},
      {"the earlier decrypter's handshake ends again", Ends::EarlierDone, -1, 0},
      {"the earlier decrypter's handshake fails", Ends::EarlierFailed, -1, 0},
      {"the new decrypter's handshake fails", Ends::CurrentFailed, SE::SE_TBOp::kKeyHandshake, SE::SE_Code(0x80030002)},
  };
  const uint8_t device[16] = {}, seed[16] = {7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<KeyedHost> host = SE_Make<KeyedHost>(m_context.Get());
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->MakeConfig());
    SE_Ref<CSE_TBStream> stream = SE_Ref<CSE_TBStream>::Adopt(CSE_TBStream::SE_Create(m_context.Get()));
    ASSERT_TRUE(stream);
    DemuxSide demux;
    demux.stream = stream.Get();

    SE_Ref<ISE_SMRequest> start;
    stream->SE_Start(0, host.Get(), nullptr, start.Out(), &demux);
    ASSERT_TRUE(start);
    ASSERT_TRUE(SE_TBILTest::WaitDone(SE_QueryInterface<CSE_SMRequest>(start.Get(), SE_IID::SMRequestImpl).Get()));
    ASSERT_EQ(SE_TBILTest::OutcomeOf(start.Get()).operation, -1);
    SE_Ref<ISE_Decrypter> earlier = DemuxSide::Decrypter(stream.Get());
    ASSERT_TRUE(earlier);

    std::atomic<int> hooked{0};
    host->beforeIdentify = [&] {
      ++hooked;
      SE_Ref<ISE_Decrypter> current = DemuxSide::Decrypter(stream.Get());
      ASSERT_TRUE(current);
      ASSERT_NE(current.Get(), earlier.Get());
      ISE_Decrypter* which = c.ends == Ends::CurrentFailed ? current.Get() : earlier.Get();
      switch (c.ends) {
        case Ends::None: break;
        case Ends::EarlierDone: {
          // Its listener is still the stream: a new session queues its end there.
          earlier->ResetSession();
          SE_Ref<ISE_HandShake> hs = SE_QueryInterface<ISE_HandShake>(earlier.Get(), SE_IID::HandShake);
          ASSERT_TRUE(hs);
          EXPECT_EQ(hs->StartSession(device, 1, seed), SE::SE_TB_OK);
          break;
        }
        case Ends::EarlierFailed:
        case Ends::CurrentFailed: {
          // As a decrypter queues its end: a call bound to the stream, holding the decrypter.
          SE_Ref<ISE_Decrypter> held(which);
          ISE_HandShakeListener* listener = stream.Get();
          EXPECT_EQ(m_context->SE_PostCall(static_cast<ISE_BaseEx*>(listener),
                                           [listener, held] { listener->OnHandShakeEnded(held.Get(), false); }),
                    SE::SE_SM_OK);
          break;
        }
      }
    };
    SE_Ref<ISE_SMRequest> restart;
    stream->SE_Restart(0, nullptr, restart.Out());
    ASSERT_TRUE(restart);
    ASSERT_TRUE(SE_TBILTest::WaitDone(SE_QueryInterface<CSE_SMRequest>(restart.Get(), SE_IID::SMRequestImpl).Get()));
    EXPECT_EQ(hooked.load(), 1);
    const SE_TBILTest::Outcome outcome = SE_TBILTest::OutcomeOf(restart.Get());
    EXPECT_EQ(outcome.operation, c.operation);
    if (c.operation != -1) {
      EXPECT_EQ(outcome.code, c.code);
      EXPECT_EQ(demux.handedOver.load(), 0);
    } else {
      // The new decrypter went to the demultiplexer with its key.
      EXPECT_EQ(demux.handedOver.load(), 1);
      EXPECT_EQ(demux.keyed.load(), 1);
    }
    host->beforeIdentify = nullptr;

    if (c.operation == -1) stream->SE_Stop(nullptr, nullptr);  // a failed restart stops the stream itself
    ASSERT_TRUE(host->WaitStopped());
    start.Reset();
    restart.Reset();
    host->Forget();
  }
}

// Holds a context in a delivery (bounded) so that what is posted meanwhile queues up behind it; a gate held
// and released at once is passed when everything queued before it has been delivered.
class ContextGate {
 public:
  // Posts the holding call bound to bound and waits until the context is in it.
  bool Hold(ISE_SMExecContext* context, ISE_BaseEx* bound) {
    const SE::SE_Result r = context->SE_PostCall(bound, [this] {
      std::unique_lock<std::mutex> g(m_lock);
      m_entered = true;
      m_cond.notify_all();
      m_cond.wait_for(g, std::chrono::seconds(10), [&] { return m_released; });
      m_left = true;
      m_cond.notify_all();
    });
    std::unique_lock<std::mutex> g(m_lock);
    return r == SE::SE_SM_OK && m_cond.wait_for(g, std::chrono::seconds(10), [&] { return m_entered; });
  }
  // Lets the delivery go on and waits until it has left the gate.
  void Release() {
    std::unique_lock<std::mutex> g(m_lock);
    m_released = true;
    m_cond.notify_all();
    if (m_entered) m_cond.wait_for(g, std::chrono::seconds(10), [&] { return m_left; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_entered = false;
  bool m_released = false;
  bool m_left = false;
};

// A full ring pauses the stream's reading; the reader's taking bytes out resumes it through a call the ring's
// callback queues to the stream, which runs on the context at its turn: behind the work queued before the
// read and ahead of the work queued after it.
TEST_F(StreamHostTest, AResumedReadKeepsItsPlaceOnTheContext) {
  SE_Ref<KeyedHost> host = SE_Make<KeyedHost>(m_context.Get());
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->MakeConfig());
  SE_Ref<CSE_TBStream> stream = SE_Ref<CSE_TBStream>::Adopt(CSE_TBStream::SE_Create(m_context.Get()));
  ASSERT_TRUE(stream);
  struct Player final : public ISE_TBStreamNotify {
    void OnStreamData(const uint8_t*, uint32_t) override {}
    void OnNewBuffer(SE_UAL::ISE_UAL_CircularBuffer* r) override { ring = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>(r); }
    void SetDecrypterOnDemux() override {}
    SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> ring;  // set on the context before the start completes
  } player;
  SE_Ref<SilentConn> connection;
  host->onConnection = [&](SilentConn* c) { connection = SE_Ref<SilentConn>(c); };
  SE_Ref<ISE_SMRequest> start;
  stream->SE_Start(0, host.Get(), nullptr, start.Out(), &player);
  ASSERT_TRUE(start);
  ASSERT_TRUE(SE_TBILTest::WaitDone(SE_QueryInterface<CSE_SMRequest>(start.Get(), SE_IID::SMRequestImpl).Get()));
  ASSERT_EQ(SE_TBILTest::OutcomeOf(start.Get()).operation, -1);
  ASSERT_TRUE(connection && player.ring);

  // The connection fills every receive the stream asks for until the ring is full (bounded).
  std::atomic<bool> filled{false};
  ASSERT_EQ(m_context->SE_PostCall(host.Get(), [&] {
    for (int n = 0; n < 16 && player.ring->SE_Count() < player.ring->SE_Size(); ++n)
      stream->OnConnBytes(connection.Get(), nullptr, static_cast<uint32_t>(connection->lastLength.load()));
    filled = true;
  }), SE::SE_SM_OK);
  ContextGate fill;
  ASSERT_TRUE(fill.Hold(m_context.Get(), host.Get()));
  fill.Release();
  ASSERT_TRUE(filled.load());
  ASSERT_EQ(player.ring->SE_Count(), player.ring->SE_Size());
  const int paused = connection->receives.load();

  ContextGate gate;
  ASSERT_TRUE(gate.Hold(m_context.Get(), host.Get()));
  std::atomic<int> before{-1}, after{-1};
  ASSERT_EQ(m_context->SE_PostCall(host.Get(), [&] { before = connection->receives.load(); }), SE::SE_SM_OK);
  std::vector<uint8_t> bytes(4096);
  ASSERT_EQ(player.ring->SE_Read(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
  ASSERT_EQ(m_context->SE_PostCall(host.Get(), [&] { after = connection->receives.load(); }), SE::SE_SM_OK);
  EXPECT_EQ(connection->receives.load(), paused);  // nothing ran off the context
  gate.Release();
  ContextGate done;
  ASSERT_TRUE(done.Hold(m_context.Get(), host.Get()));
  done.Release();
  EXPECT_EQ(before.load(), paused);
  EXPECT_EQ(after.load(), paused + 1);

  stream->SE_Stop(nullptr, nullptr);
  ASSERT_TRUE(host->WaitStopped());
  start.Reset();
  connection.Reset();
  host->onConnection = nullptr;
  host->Forget();
}

// A stream without a device session runs its requests, and applies the control mode, through calls it
// queues to itself on the context, each at its turn behind the work queued before it: the control mode is
// set between the two looks queued around it, and the stop starts only at its call's turn, so its own start
// comes behind the work queued after it and it completes last (with 0x8003010f: no device session). Once the
// context's loop has ended those calls are refused: a request completes at once with {6, 0x80030000} and the
// control mode answers 0x80030000; nothing holds the stream then.
TEST(StreamSelfCallsTest, TheStreamsOwnCallsKeepTheirPlaceAndAreRefusedOnceTheLoopEnds) {
  SE_Ref<CSMExecContext> context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
  ASSERT_TRUE(context);
  SE_Ref<CSE_TBStream> stream = SE_Ref<CSE_TBStream>::Adopt(CSE_TBStream::SE_Create(context.Get()));
  ASSERT_TRUE(stream);
  SE_Ref<SE_TBTest::MessageLog> bound(new SE_TBTest::MessageLog(nullptr));

  std::mutex lock;
  std::vector<std::string> seen;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> g(lock);
    seen.push_back(what + (context->SE_IsCurrent() == 1 ? "" : " off the context"));
  };
  auto controlMode = [&] {
    CSE_SMValue v;
    EXPECT_EQ(stream->SE_GetProperty(SE_TBStreamProp::ControlMode, v), SE::SE_TB_OK);
    return static_cast<uint32_t>(v);
  };
  // The stop's completion, told to its listener where it completes.
  SE_Ref<SE_TBTest::MessageLog> stopListener(new SE_TBTest::MessageLog(context.Get()));
  stopListener->onMessage = [&](ISE_SMNotify::SParams& p) {
    if (p.messageId == SE_SMMsg::kRequestCompleted) note("stop completed");
  };

  // Everything is queued while the context is held in a delivery, then runs in queue order.
  ContextGate gate;
  ASSERT_TRUE(gate.Hold(context.Get(), bound.Get()));
  ASSERT_EQ(context->SE_PostCall(bound.Get(), [&] { note("before, control mode " + std::to_string(controlMode())); }),
            SE::SE_SM_OK);
  SE_Ref<ISE_SMRequest> stop;
  stream->SE_Stop(stopListener.Get(), stop.Out());
  ASSERT_TRUE(stop);
  EXPECT_EQ(stream->SE_SetProperty(SE_TBStreamProp::ControlMode, CSE_SMValue(CSE_TBStream::kIndefinite)), SE::SE_TB_OK);
  std::atomic<bool> after{false};
  ASSERT_EQ(context->SE_PostCall(bound.Get(), [&] {
    note("after, control mode " + std::to_string(controlMode()));
    after = true;
  }), SE::SE_SM_OK);
  {
    std::lock_guard<std::mutex> g(lock);
    EXPECT_TRUE(seen.empty());
  }
  gate.Release();
  ASSERT_TRUE(SE_TBILTest::WaitDone(SE_QueryInterface<CSE_SMRequest>(stop.Get(), SE_IID::SMRequestImpl).Get()));
  ContextGate done;  // reached once everything queued before it has been delivered
  ASSERT_TRUE(done.Hold(context.Get(), bound.Get()));
  done.Release();
  EXPECT_TRUE(after.load());
  {
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(seen, (std::vector<std::string>{"before, control mode 0",
                                              "after, control mode " + std::to_string(CSE_TBStream::kIndefinite),
                                              "stop completed"}));
  }
  SE_TBILTest::Outcome outcome = SE_TBILTest::OutcomeOf(stop.Get());
  EXPECT_EQ(outcome.operation, SE::SE_TBOp::kSessionState);
  EXPECT_EQ(outcome.code, SE::SE_Code(0x8003010f));  // no device session
  stop.Reset();

  ASSERT_EQ(context->SE_Stop(0), SE::SE_SM_OK);
  EXPECT_EQ(stream->SE_SetProperty(SE_TBStreamProp::ControlMode, CSE_SMValue(0u)), SE::SE_SM_FAIL);
  stream->SE_Stop(nullptr, stop.Out());
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->SE_IsCompleted());
  outcome = SE_TBILTest::OutcomeOf(stop.Get());
  EXPECT_EQ(outcome.operation, SE::SE_TBOp::kPosting);
  EXPECT_EQ(outcome.code, SE::SE_SM_FAIL);
  stop.Reset();
  EXPECT_EQ(stream->SE_RefCount(), 1);
}

// A request the stream queues to itself behind the context's quit goes unrun when the loop ends: it completes
// then, with the posting error {6, 0x80030000}, so its listener is not left waiting, and nothing holds the
// stream or the request afterwards.
TEST(StreamSelfCallsTest, ARequestQueuedBehindTheQuitCompletesWithThePostingError) {
  SE_Ref<CSMExecContext> context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
  ASSERT_TRUE(context);
  SE_Ref<CSE_TBStream> stream = SE_Ref<CSE_TBStream>::Adopt(CSE_TBStream::SE_Create(context.Get()));
  ASSERT_TRUE(stream);
  SE_Ref<SE_TBTest::MessageLog> bound(new SE_TBTest::MessageLog(nullptr));
  // On the context: its stop from there queues the quit without waiting; the stream's stop request from this
  // thread is queued behind it before the context goes on.
  SE_Test::Gate quitQueued, queued;
  ASSERT_EQ(context->SE_PostCall(bound.Get(), [&] {
    context->SE_Stop(0);
    quitQueued.Open();
    queued.Wait();
  }), SE::SE_SM_OK);
  ASSERT_TRUE(quitQueued.Wait());
  SE_Ref<ISE_SMRequest> stop;
  stream->SE_Stop(nullptr, stop.Out());
  ASSERT_TRUE(stop);
  EXPECT_FALSE(stop->SE_IsCompleted());
  queued.Open();
  ASSERT_EQ(context->SE_Stop(0), SE::SE_SM_OK);  // waits for the loop's end
  EXPECT_TRUE(stop->SE_IsCompleted());
  const SE_TBILTest::Outcome outcome = SE_TBILTest::OutcomeOf(stop.Get());
  EXPECT_EQ(outcome.operation, SE::SE_TBOp::kPosting);
  EXPECT_EQ(outcome.code, SE::SE_SM_FAIL);
  EXPECT_EQ(stop->SE_RefCount(), 1);
  stop.Reset();
  EXPECT_EQ(stream->SE_RefCount(), 1);
}

}  // namespace
