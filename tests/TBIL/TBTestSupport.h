// Shared pieces of the device-layer tests: a receiver that records the numbered messages posted to it on
// the request-framework context, a connection listener that hands a connection's outcomes to such a
// receiver as numbered records, a base for path selector doubles over a real selector, the part of a device
// session that requests and the configuration use, a runner of calls on the context's thread, a control
// connection to a peer on loopback, and a fixture that runs the device library for the test.
// The view of a real session for the parts it hosts is SessionView.h.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Config/ConfigService.h"
#include "Engine/EngineContext.h"
#include "NAL/NalTestUtil.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SessionView.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/TBConn.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILLibrary.h"
#include "TBIL/NoticeLabels.h"
#include "TBIL/TBILResults.h"

namespace SE_TBTest {

using namespace std::chrono_literals;

struct Message {
  uint32_t id = 0;
  ISE_BaseEx* sender = nullptr;
  uint32_t value = 0;
  bool hasData = false;
  int32_t operation = -1;  // of an error record carried as data
  SE::SE_Result code = 0;
  SE::SE_Result exCode = 0;
  bool onContext = false;
};

// Records every message posted to it; leaves the context when it quits.
class MessageLog final : public ISE_SMNotify {
 public:
  explicit MessageLog(ISE_SMExecContext* context) : m_context(context) {}

  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    Message m;
    m.id = p.messageId;
    m.sender = p.sender;
    m.value = p.value;
    m.hasData = p.data != nullptr;
    m.onContext = m_context && m_context->SE_IsCurrent() == 1;
    if (auto* e = dynamic_cast<ISE_SMError*>(p.data)) {
      m.operation = e->SE_GetOperation();
      m.code = e->SE_GetCode();
      m.exCode = e->SE_GetExCode();
    }
    if (p.messageId == SE_SMMsg::kQuit && m_context) m_context->SE_RemoveNotify(this);
    if (onMessage) onMessage(p);
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_messages.push_back(m);
    }
    m_cv.notify_all();
    return SE::SE_TB_OK;
  }

  // Waits for the first message with id at or after position *from (updated past it); false on time-out.
  bool WaitFor(uint32_t id, Message& out, size_t* from = nullptr, std::chrono::milliseconds bound = 30s) {
    std::unique_lock<std::mutex> g(m_lock);
    size_t start = from ? *from : 0;
    size_t found = SIZE_MAX;
    bool ok = m_cv.wait_for(g, bound, [&] {
      for (size_t i = start; i < m_messages.size(); ++i)
        if (m_messages[i].id == id) {
          found = i;
          return true;
        }
      return false;
    });
    if (!ok) return false;
    out = m_messages[found];
    if (from) *from = found + 1;
    return true;
  }
  std::vector<Message> All() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_messages;
  }
  size_t Count(uint32_t id) {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    for (auto& m : m_messages) n += m.id == id;
    return n;
  }

  std::function<void(SParams&)> onMessage;  // runs on the context thread

 private:
  ISE_SMExecContext* m_context;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Message> m_messages;
};

// Listens to connections for a receiver of numbered records: each outcome reaches target as the record
// {sender = the connection, its label (SE_TBTestNotice), data, value} that tests read.
class ConnNotices final : public ISE_TBConnListener {
 public:
  explicit ConnNotices(ISE_SMNotify* target) : m_target(target) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  void OnConnFailed(ISE_TB_Conn* c, ISE_SMError* e) override { Pass(c, SE_TBTestNotice::kConnFailed, e, 0); }
  void OnConnected(ISE_TB_Conn* c) override { Pass(c, SE_TBTestNotice::kConnected, nullptr, 0); }
  void OnConnClosed(ISE_TB_Conn* c, ISE_SMError* e) override { Pass(c, SE_TBTestNotice::kConnClosed, e, 0); }
  void OnConnBytes(ISE_TB_Conn* c, ISE_SMData* d, uint32_t n) override {
    Pass(c, SE_TBTestNotice::kBytesReceived, d, n);
  }
  void OnConnPeerClosed(ISE_TB_Conn* c, ISE_SMError* e) override { Pass(c, SE_TBTestNotice::kPeerClosed, e, 0); }
  void OnConnRecvTimedOut(ISE_TB_Conn* c, ISE_SMError* e) override { Pass(c, SE_TBTestNotice::kStreamTimeout, e, 0); }

 private:
  void Pass(ISE_TB_Conn* connection, uint32_t id, ISE_BaseEx* data, uint32_t value) {
    ISE_SMNotify::SParams p;
    p.sender = static_cast<ISE_BaseEx*>(connection);
    p.messageId = id;
    p.data = data;
    p.value = value;
    if (m_target) m_target->OnNotify(p);
  }
  SE_Ref<ISE_SMNotify> m_target;
};

// A path selector double in front of a real selector (made with it): the outcomes of the connections the
// real selector owns, and the path type it knows them by, pass to it unchanged. A double overrides the
// selector calls it scripts or records and hands the others to m_inner.
class ForwardingSelector : public ISE_TBCPS {
 public:
  int32_t SE_GetConnPathType(ISE_TB_Conn* c) override { return m_inner->SE_GetConnPathType(c); }
  void OnConnFailed(ISE_TB_Conn* c, ISE_SMError* e) override { m_inner->OnConnFailed(c, e); }
  void OnConnected(ISE_TB_Conn* c) override { m_inner->OnConnected(c); }
  void OnConnClosed(ISE_TB_Conn* c, ISE_SMError* e) override { m_inner->OnConnClosed(c, e); }
  void OnConnBytes(ISE_TB_Conn* c, ISE_SMData* d, uint32_t n) override { m_inner->OnConnBytes(c, d, n); }
  void OnConnPeerClosed(ISE_TB_Conn* c, ISE_SMError* e) override { m_inner->OnConnPeerClosed(c, e); }
  void OnConnRecvTimedOut(ISE_TB_Conn* c, ISE_SMError* e) override { m_inner->OnConnRecvTimedOut(c, e); }

 protected:
  ForwardingSelector() : m_inner(SE_Ref<ISE_TBCPS>::Adopt(ISE_TBCPS::GetCPSObject())) {}

  const SE_Ref<ISE_TBCPS> m_inner;  // the real selector
};

// The part of a device session that requests and the configuration use: numbers what it sends, keeps the
// pending requests and offers every received message to each device request among them as the session does;
// its header kind is the test's (longKind).
class TestSession final : public ISE_TBRequestSession {
 public:
  explicit TestSession(ISE_SMExecContext* context) : m_context(context) {}

  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  ISE_SMExecContext* SE_GetExecContext() override { return m_context.Get(); }
  ISE_SMError* SE_SendTBMessage(ISE_SMData* message) override {
    if (failSends) return CSE_SMError::SE_CreateError(SE::SE_TBOp::kSend, SE::SE_TB_NO_CONNECTION);
    SE_StampMsgHeader(message->SE_Data(), message->SE_ActualLength(), m_sequence.Next(), 0x1234);
    std::lock_guard<std::mutex> g(m_lock);
    m_sent.emplace_back(message->SE_Data(), message->SE_Data() + message->SE_ActualLength());
    m_sentCond.notify_all();
    return nullptr;
  }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_pending.push_back(SE_Ref<CSE_SMRequest>(request));
    }
    return request->SE_Run();
  }
  uint8_t SE_IsLongKind() override { return longKind; }
  uint8_t DoesBoxSupportMessage(uint32_t) override { return 0; }

  // Offers a received message to every pending request on the context thread; counts the consumers.
  void Receive(const std::vector<uint8_t>& bytes) {
    SE_Ref<ISE_SMData> data;
    ASSERT_EQ(ISE_SMData::SE_SMNewData(data.Out()), 0);
    ASSERT_TRUE(data->SE_SetData(bytes.data(), static_cast<uint32_t>(bytes.size())));
    std::vector<SE_Ref<CSE_SMRequest>> pending;
    {
      std::lock_guard<std::mutex> g(m_lock);
      pending = m_pending;
    }
    for (auto& r : pending)
      if (auto* device = dynamic_cast<CSE_TBRequest*>(r.Get())) consumed += device->SE_OfferReceived(data.Get());
  }
  void SetSequence(uint32_t v) { m_sequence.Set(v); }
  // Lets go of the pending requests (each holds the session).
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_pending.clear();
  }

  // Messages sent so far (the session's context thread sends them).
  size_t SentCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sent.size();
  }
  // Waits until n messages have been sent; what the sender stamped on them is then visible here.
  bool WaitSent(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_sentCond.wait_for(g, bound, [&] { return m_sent.size() >= n; });
  }

  std::atomic<uint8_t> longKind{0};
  std::atomic<bool> failSends{false};
  std::atomic<int> consumed{0};

 private:
  std::vector<std::vector<uint8_t>> m_sent;
  std::condition_variable m_sentCond;
  SE_Ref<ISE_SMExecContext> m_context;
  CSE_TBSequence m_sequence;
  std::mutex m_lock;
  std::vector<SE_Ref<CSE_SMRequest>> m_pending;
};

// Runs fn on the context's thread and waits until it has run (false when it did not within bound).
class ContextRunner final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams&) override {
    if (m_fn) m_fn();
    std::lock_guard<std::mutex> g(m_lock);
    m_done = true;
    m_cv.notify_all();
    return SE::SE_TB_OK;
  }
  static bool Run(ISE_SMExecContext* context, std::function<void()> fn,
                  std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    SE_Ref<ContextRunner> runner(new ContextRunner);
    runner->m_fn = std::move(fn);
    SParams p;
    p.messageId = 9999;
    if (context->SE_PostMessage(runner.Get(), p) != SE::SE_TB_OK) return false;
    std::unique_lock<std::mutex> g(runner->m_lock);
    return runner->m_cv.wait_for(g, bound, [&] { return runner->m_done; });
  }

 private:
  std::function<void()> m_fn;
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_done = false;
};

// A control connection of the device library to a peer on loopback, as a test that takes a real peer's bytes
// sets it up: the library's TCP connection, whose outcomes reach the receiver given to Open as ConnNotices'
// records, connected from the context's thread to a listener on 127.0.0.1, and the peer's end of it, which
// the test writes to and which is closed with this object.
class LoopbackControl {
 public:
  LoopbackControl() = default;
  LoopbackControl(const LoopbackControl&) = delete;
  LoopbackControl& operator=(const LoopbackControl&) = delete;
  ~LoopbackControl() {
    if (m_peer >= 0) close(m_peer);
  }

  // Makes the connection, runs wire (given the connection) and then the connect on context's thread, and
  // accepts the peer's end (use under ASSERT_NO_FATAL_FAILURE).
  void Open(ISE_SMExecContext* context, ISE_TBIL* tbil, ISE_SMNotify* receiver,
            const std::function<void(CSE_TBConn_TCP*)>& wire) {
    m_notices = SE_Ref<ISE_TBConnListener>(new ConnNotices(receiver));
    m_conn = SE_Ref<CSE_TBConn_TCP>::Adopt(
        CSE_TBConn_TCP::SE_Create(context, m_notices.Get(), tbil, CSE_TBConn_Base::SE_CONN_CONTROL));
    ASSERT_TRUE(m_conn);
    ASSERT_TRUE(ContextRunner::Run(context, [&] {
      wire(m_conn.Get());
      EXPECT_EQ(m_conn->SE_Connect(CSE_UAL_Desc16("127.0.0.1"), m_listener.Port(), CSE_UAL_Desc16("")), nullptr);
    }));
    m_peer = m_listener.Accept();
    ASSERT_GE(m_peer, 0);
  }
  CSE_TBConn_TCP* Conn() const { return m_conn.Get(); }
  // The peer sends n bytes: false when its end could not take them all.
  bool Send(const uint8_t* bytes, size_t n) { return SE_NalTest::SendAll(m_peer, bytes, n); }
  // The peer ends its side of the connection.
  void ShutDown() { shutdown(m_peer, SHUT_RDWR); }

 private:
  SE_NalTest::PlainListener m_listener;
  SE_Ref<ISE_TBConnListener> m_notices;
  SE_Ref<CSE_TBConn_TCP> m_conn;
  int m_peer = -1;
};

// Runs the device library for one test and hands out its context and a device-interface object.
class LibraryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_config), SE::SE_TB_OK);
    m_context = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext());
    ASSERT_TRUE(m_context);
    ISE_TBIL* tbil = nullptr;
    ASSERT_EQ(ISE_TBIL_Library::SE_TBILGetInstance(&tbil), SE::SE_TB_OK);
    m_tbil.Attach(tbil);
    m_log = SE_Ref<MessageLog>(new MessageLog(m_context.Get()));
    ASSERT_EQ(m_context->SE_AddNotify(m_log.Get()), SE::SE_TB_OK);
  }
  void TearDown() override {
    m_tbil.Reset();
    m_context.Reset();
    ISE_TBIL_Library::SE_TBILUninitialize(10000);
  }

  // Makes a device of the library into out (use under ASSERT_NO_FATAL_FAILURE).
  void NewDevice(SE_Ref<CSE_TBDevice>& out) {
    ISE_TBDevice* device = nullptr;
    ASSERT_EQ(m_tbil->SE_CreateDevice(&device), SE::SE_TB_OK);
    out = SE_Ref<CSE_TBDevice>(dynamic_cast<CSE_TBDevice*>(device));
    device->ReleaseRef();
  }

  _SE_ConfigData m_config;
  SE_Ref<ISE_SMExecContext> m_context;
  SE_Ref<ISE_TBIL> m_tbil;
  SE_Ref<MessageLog> m_log;
};

// Writes document as the configuration service's cached configuration in dir and starts the service on it
// (its server address answers nothing, so the cached document is what it serves); the service goes to out
// (use under ASSERT_NO_FATAL_FAILURE).
inline void LoadCachedConfig(const std::string& dir, const std::string& document, SE_Ref<ISE_ConfigServiceEx>& out) {
  std::ofstream(dir + "/{19CDAA26-2CA8-4b77-AEA2-029AC94D0E88}.dat") << document;
  ISE_ConfigServiceEx* raw = nullptr;
  ASSERT_TRUE(SE::SE_Succeeded(SE::CSE_EngineContext::Default().GetConfigService(&raw)));
  out = SE_Ref<ISE_ConfigServiceEx>::Adopt(raw);
  ASSERT_TRUE(SE::SE_Succeeded(
      out->InitConfigs(CSE_UAL_Desc8(dir.c_str()), "http://127.0.0.1:9", "config", "tpm-iphone", "1.0", nullptr, "", 0)));
}

}  // namespace SE_TBTest
