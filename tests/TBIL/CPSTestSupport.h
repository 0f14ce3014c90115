// Shared ground of the path-selector and connection-attempt tests: the device library on a configuration
// served by the HTTP fake (lookup, relay and address-echo routes), the device simulator as the device, the
// relay forwarder in front of it, a real analytics field set, and helpers that run code on the execution
// context and record the notices the selector and its attempts send.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Analytics/LogAnalytics.h"
#include "Base/SMResults.h"
#include "Engine/EngineContext.h"
#include "Logger/LoggerManager.h"
#include "OSAL/Clock.h"
#include "RequestTestSupport.h"
#include "TBIL/CPS/CPSConn.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILLibrary.h"
#include "TBIL/NoticeLabels.h"
#include "TBIL/TBILResults.h"
#include "UAL/Settings.h"
#include "UAL/Utils.h"
#include "support/LoopbackPort.h"
#include "support/ServiceFixture.h"

namespace SE_CPSTest {

using namespace std::chrono_literals;
using SE_TBILTest::PropInt;
using SE_TBILTest::PropText;

// Runs functions on an execution context, one at a time, and waits for each.
class ContextCall final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    (*static_cast<std::function<void()>*>(p.pointer))();
    return SE::SE_TB_OK;
  }
};

inline void OnContext(ISE_SMExecContext* context, const std::function<void()>& fn) {
  std::promise<void> done;
  std::function<void()> call = [&] {
    fn();
    done.set_value();
  };
  SE_Ref<ContextCall> caller(new ContextCall());
  ISE_SMNotify::SParams p;
  p.sender = static_cast<ISE_BaseEx*>(caller.Get());
  p.messageId = 7;
  p.pointer = &call;
  ASSERT_EQ(context->SE_PostMessage(caller.Get(), p), SE::SE_TB_OK);
  ASSERT_EQ(done.get_future().wait_for(40s), std::future_status::ready);
}

// One notice as a listener saw it.
struct Notice {
  uint32_t id = 0;
  uint32_t role = 0;
  ISE_BaseEx* sender = nullptr;
  int32_t operation = -1;  // of an error carried as data
  SE::SE_Result code = 0;
  int32_t exCode = 0;
  std::string text;
  SE_Ref<ISE_TB_Conn> connection;  // of a connected notice
  SE_OSAL::SE_Clock::TimePoint at;  // engine time (the manual clock's, when one is in place)
};

// Records the notices it gets (on the execution context); an optional action runs inside each. As the
// selector's listener and an attempt's it records each typed call under its label (SE_TBTestNotice) with the
// reporting selector or attempt as sender and the role of the connection concerned: the role the attempt
// names; for the selector's notices the kind of the connection they carry, else the role of the listener the
// log was given to the selector as (role); records passed to OnNotify are taken as they come.
class NoticeLog final : public ISE_SMNotify, public ISE_TBPathListener, public ISE_TBAttemptListener {
 public:
  explicit NoticeLog(uint32_t role = SE_CPSRoleWord::Control) : m_role(role) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    Record(p.messageId, 0, p.sender, SE_QueryInterface<ISE_SMError>(p.data, SE_IID::SMError).Get(),
           p.messageId == SE_TBTestNotice::kConnected ? SE_QueryInterface<ISE_TB_Conn>(p.data, SE_IID::TBConnTCP).Get()
                                                      : nullptr);
    return SE::SE_TB_OK;
  }
  void OnPathFailed(ISE_TBCPS* s, ISE_SMError* e) override {
    Record(SE_TBTestNotice::kConnFailed, m_role, s, e, nullptr);
  }
  void OnPathConnected(ISE_TBCPS* s, ISE_TB_Conn* c) override {
    auto* conn = dynamic_cast<CSE_TBConn_Base*>(c);
    const uint32_t role = !conn ? 0
                          : conn->SE_GetKind() == CSE_TBConn_Base::SE_CONN_STREAM ? SE_CPSRoleWord::Stream
                                                                                  : SE_CPSRoleWord::Control;
    Record(SE_TBTestNotice::kConnected, role, s, nullptr, c);
  }
  void OnPathClosed(ISE_TBCPS* s, ISE_SMError* e) override {
    Record(SE_TBTestNotice::kConnClosed, m_role, s, e, nullptr);
  }
  void OnPathSelecting(ISE_TBCPS* s) override { Record(SE_TBTestNotice::kPathSelector, m_role, s, nullptr, nullptr); }
  void OnAttemptFailed(CSE_TB_CPSConn* a, uint32_t role, ISE_SMError* e) override {
    Record(SE_TBTestNotice::kConnFailed, role, static_cast<ISE_SMNotify*>(a), e, nullptr);
  }
  void OnAttemptConnected(CSE_TB_CPSConn* a, uint32_t role, ISE_TB_Conn* c) override {
    Record(SE_TBTestNotice::kConnected, role, static_cast<ISE_SMNotify*>(a), nullptr, c);
  }
  void OnAttemptClosed(CSE_TB_CPSConn* a, uint32_t role, ISE_SMError* e) override {
    Record(SE_TBTestNotice::kConnClosed, role, static_cast<ISE_SMNotify*>(a), e, nullptr);
  }

  // Waits for the first notice with one of ids; false on time-out.
  bool WaitAny(std::initializer_list<uint32_t> ids, Notice& out, std::chrono::milliseconds bound = 60s) {
    return WaitWhere(
        [&](const Notice& n) {
          for (uint32_t id : ids)
            if (n.id == id) return true;
          return false;
        },
        out, bound);
  }
  // Waits for the first notice that match accepts; false on time-out.
  bool WaitWhere(const std::function<bool(const Notice&)>& match, Notice& out,
                 std::chrono::milliseconds bound = 60s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, bound, [&] {
      for (const Notice& n : m_notices)
        if (match(n)) {
          out = n;
          return true;
        }
      return false;
    });
  }
  bool Wait(uint32_t id, Notice& out, std::chrono::milliseconds bound = 60s) { return WaitAny({id}, out, bound); }
  size_t Count(uint32_t id) {
    std::lock_guard<std::mutex> g(m_lock);
    size_t c = 0;
    for (const Notice& n : m_notices) c += n.id == id;
    return c;
  }
  std::vector<Notice> All() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_notices;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_notices.clear();
  }
  void SetAction(std::function<void(const Notice&)> action) {
    std::lock_guard<std::mutex> g(m_lock);
    onNotice = std::move(action);
  }

 private:
  void Record(uint32_t id, uint32_t role, ISE_BaseEx* sender, ISE_SMError* e, ISE_TB_Conn* connection) {
    Notice n;
    n.id = id;
    n.role = role;
    n.sender = sender;
    n.at = SE_OSAL::SE_Clock::Now();
    if (e) {
      n.operation = e->SE_GetOperation();
      n.code = e->SE_GetCode();
      n.exCode = e->SE_GetExCode();
      CSE_UAL_Desc8 t("");
      e->SE_GetErrorCode(t);
      n.text = t.Data() ? std::string(t.Data(), t.Length()) : "";
    }
    n.connection = SE_Ref<ISE_TB_Conn>(connection);
    std::function<void(const Notice&)> action;
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_notices.push_back(n);
      action = onNotice;
    }
    m_cv.notify_all();
    if (action) action(n);
  }

  const uint32_t m_role;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Notice> m_notices;
  std::function<void(const Notice&)> onNotice;
};

using SE_Test::ClosedPort;

// A loopback port that never answers a connect: a listener with a full accept queue drops further SYNs.
class SilentPort {
 public:
  SilentPort() {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_listener, 0);
    socklen_t n = sizeof a;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &n);
    m_port = ntohs(a.sin_port);
    m_filler = SE_Test::ConnectTcp("127.0.0.1", m_port);
  }
  ~SilentPort() {
    if (m_filler >= 0) close(m_filler);
    close(m_listener);
  }
  int Port() const { return m_port; }

 private:
  int m_listener = -1;
  int m_filler = -1;
  int m_port = 0;
};

// A connection mode of a lookup record.
inline std::string Mode(int id, int capability, int priority, const char* bitrate = "500") {
  return R"({"id":)" + std::to_string(id) + R"(,"name":"m)" + std::to_string(id) + R"(","capability":)" +
         std::to_string(capability) + R"(,"priority":)" + std::to_string(priority) +
         R"(,"properties":[{"propertyName":"bitrate","propertyValue":")" + bitrate + R"("}]})";
}

// One mode of the selector's active list after a connect.
struct ModeRow {
  int32_t type;
  uint32_t order;
  std::string status;
  bool operator==(const ModeRow& o) const { return type == o.type && order == o.order && status == o.status; }
};
inline std::ostream& operator<<(std::ostream& os, const ModeRow& m) {
  return os << "{" << m.type << ", " << m.order << ", \"" << m.status << "\"}";
}

class CPSFixture : public SE_Test::ServiceFixture {
 protected:
  // Configuration resources of the set "connection" that a fixture adds: {name, content}.
  std::vector<std::pair<std::string, std::string>> m_resources;

  void PrepareFake() override {
    for (const auto& r : m_resources)
      Control(R"({"cmd":"config_resource","set":"connection","name":")" + r.first + R"(","content":")" + r.second +
              R"(","type":"string"})");
    Control(R"({"cmd":"config_resource","set":"product-signature","name":"prodkey000019","content":"",)"
            R"("attributes":{"analytics-prod-name":"tavrabox_test_25"}})");
  }

  void SetUp() override {
    // Each peer's start is an interpreter's start: the simulator starts while the HTTP fake starts and the
    // configuration loads, and the relay forwarder (which needs the simulator's port) while the device
    // library starts.
    CSE_UAL_Desc8 rotation = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::KeyRotation);
    CSE_UAL_Desc8 key = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::ClientKey);
    ASSERT_TRUE(m_sim.Spawn("devsim.py", {"--quiet", "--rotation", rotation.Data(), "--client-key", key.Data()}))
        << m_sim.Error();
    ServiceFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_sim.WaitReady()) << m_sim.Error();
    ASSERT_TRUE(m_relay.Spawn("relayfwd.py", {"--quiet", "--target", "127.0.0.1:" + std::to_string(m_sim.Port())}))
        << m_relay.Error();
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::WanEchoHost, ("127.0.0.1:" + std::to_string(m_fake.Port())).c_str());
    Control(R"({"cmd":"wan_set","ip":"203.0.113.5","status":200,"header":true,"body":"ok"})");

    m_libConfig.m_configService = Config();
    m_libConfig.m_httpData.m_dataDirectory = m_dir.Path().c_str();
    ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_libConfig), SE::SE_TB_OK);
    m_libUp = true;
    m_context = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext());
    ASSERT_TRUE(m_context);
    ISE_TBIL* tbil = nullptr;
    ASSERT_EQ(ISE_TBIL_Library::SE_TBILGetInstance(&tbil), SE::SE_TB_OK);
    m_tbil.Attach(tbil);

    std::string analyticsDir = m_dir.File("analytics");
    std::filesystem::create_directories(analyticsDir);
    ISE_LogAnalytics* a = nullptr;
    ASSERT_TRUE(SE::SE_Succeeded(ISE_LogAnalytics::SE_GetLogAnalyticsInterface(&a)));
    m_analytics.Attach(a);
    ASSERT_TRUE(SE::SE_Succeeded(m_analytics->Initialize(Config(), CSE_UAL_Desc8(analyticsDir.c_str()))));

    m_fid = FinderId(kFid);
    m_control = SE_Ref<NoticeLog>(new NoticeLog());
    m_stream = SE_Ref<NoticeLog>(new NoticeLog(SE_CPSRoleWord::Stream));
    ASSERT_TRUE(m_relay.WaitReady()) << m_relay.Error();
  }

  void TearDown() override {
    if (m_cps) OnContext(m_context.Get(), [&] { m_cps->UnInitialize(); });
    m_cps.Reset();
    // Connections the logs kept hold their listeners.
    if (m_control) m_control->Clear();
    if (m_stream) m_stream->Clear();
    if (m_analytics) {
      m_analytics->UnInitialize();
      m_analytics.Reset();
      const auto end = std::chrono::steady_clock::now() + 30s;
      SE_Logger::SE_LoggerManagerSlot& loggers = SE::CSE_EngineContext::Default().LoggerManagerSlot();
      while (loggers.Exists() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    }
    m_tbil.Reset();
    m_context.Reset();
    if (m_libUp) ISE_TBIL_Library::SE_TBILUninitialize(10000);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::WanEchoHost);
    ServiceFixture::TearDown();
  }

  static constexpr const char* kFid = "00112233445566778899aabbccddeeff";

  static SE_Ref<ISE_SMData> FinderId(const std::string& hex) {
    SE_Ref<ISE_SMData> d;
    ISE_SMData::SE_SMNewData(d.Out());
    SE_UAL::ISE_UAL_Utils::SE_ConvertStrtoByteArray(CSE_UAL_Desc8(hex.c_str()), d.Get());
    return d;
  }

  _tsCPSInitParams InitParams() {
    _tsCPSInitParams init;
    init.m_name = CSE_UAL_Desc16("test");
    init.m_device = m_tbil.Get();
    init.m_context = m_context.Get();
    init.m_config = m_libConfig;
    return init;
  }

  // Connect arguments for flags to 127.0.0.1:port, with the finder id unless noFinderId.
  _tsCPSConnParams Params(uint32_t flags, int port, bool withFinderId = true, const std::string& fid = kFid) {
    _tsCPSConnParams p;
    p.m_flags = flags;
    if (withFinderId) {
      SE_Ref<ISE_SMData> d = FinderId(fid);
      memcpy(p.m_finderId, d->SE_Data(), 16);
      p.m_finderIdLength = 16;
    }
    p.m_deviceAddress = CSE_UAL_Desc16("127.0.0.1");
    p.m_devicePort = static_cast<uint16_t>(port);
    return p;
  }

  // A fresh selector (the previous one uninitialised), with the field set attached.
  void NewSelector() {
    if (m_cps) OnContext(m_context.Get(), [&] { m_cps->UnInitialize(); });
    m_cps.Attach(static_cast<CSE_TBCPS*>(ISE_TBCPS::GetCPSObject()));
    ASSERT_TRUE(m_cps);
    ASSERT_EQ(m_cps->Initialize(InitParams()), SE::SE_TB_OK);
    m_cps->SE_SetLogInterface(m_analytics.Get());
    m_control->Clear();
    m_stream->Clear();
  }

  // Control connect on the context; the selector's immediate answer is expected to be none.
  void Connect(const _tsCPSConnParams& p) {
    OnContext(m_context.Get(), [&] {
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(m_cps->SE_Connect(0, &p, m_control.Get()));
      EXPECT_FALSE(e) << "immediate answer " << (e ? e->SE_GetCode() : 0);
    });
  }
  void Lookup(const std::string& fid = kFid) {
    SE_Ref<ISE_SMData> d = FinderId(fid);
    OnContext(m_context.Get(), [&] { EXPECT_EQ(m_cps->InitiateVornexRequest(d.Get()), SE::SE_TB_OK); });
  }
  // The lookup record the fake serves for fid; with a hold name the reply waits for Release(hold).
  void ServeLookup(const std::string& modes, int port, const std::string& mode = "ok", const std::string& fid = kFid,
                   const std::string& extra = "", const std::string& hold = "") {
    std::string cmd = R"({"cmd":"lookup_set","finder_id":")" + fid + R"(","address":"127.0.0.1","port":)" +
                      std::to_string(port) + R"(,"mode":")" + mode + R"(","modes":)" + modes;
    if (!extra.empty()) cmd += R"(,"extra":)" + extra;
    if (!hold.empty()) cmd += R"(,"hold":")" + hold + R"(")";
    Control(cmd + "}");
  }
  // Lets the fake's replies held under that name go.
  void Release(const std::string& hold) { Control(R"({"cmd":"release","name":")" + hold + R"("})"); }
  // The relay service's start reply: the relay forwarder in front of the simulator.
  void RelayToForwarder(int port = 0) {
    Control(R"({"cmd":"relay_set","sp_port":)" + std::to_string(port ? port : m_relay.Port()) +
            R"(,"server_ip":"127.0.0.1","client_id":"c1","server_name":"relay-a"})");
  }
  void RelayReply(const std::string& reply) { Control(R"({"cmd":"relay_set","reply":)" + reply + "}"); }

  // The final outcome of a connect: its first failed or connected notice.
  Notice Outcome(std::chrono::milliseconds bound = 60s) {
    Notice n;
    EXPECT_TRUE(m_control->WaitAny({SE_TBTestNotice::kConnFailed, SE_TBTestNotice::kConnected}, n, bound))
        << "no outcome";
    return n;
  }

  std::vector<ModeRow> Modes() {
    std::vector<ModeRow> out;
    OnContext(m_context.Get(), [&] {
      const CSE_TBConnModeList& list = m_cps->ActiveModes();
      for (uint32_t i = 0; i < list.GetConnCount(); ++i) {
        CSE_TBConnectionMode* m = nullptr;
        list.GetAt(i, &m);
        out.push_back({m->Type(), static_cast<uint32_t>(PropInt(m, SE_ConnModeProp::AttemptOrder)),
                       PropText(m, SE_ConnModeProp::Status)});
        m->ReleaseRef();
      }
    });
    return out;
  }

  // Sends text on a connection (on the context).
  SE::SE_Result Send(ISE_TB_Conn* connection, const std::string& text) {
    SE::SE_Result r = SE::SE_TB_FAIL;
    OnContext(m_context.Get(), [&] {
      SE_Ref<ISE_SMData> d;
      ISE_SMData::SE_SMNewData(d.Out());
      d->SE_SetData(text.data(), static_cast<uint32_t>(text.size()));
      r = connection->SE_SendData(d.Get());
    });
    return r;
  }
  static std::string Ident(const char* role) {
    return std::string("GET /stream.asf HTTP/1.1\r\nAccept: */*\r\nPragma: Tavra-Connection-Type=") + role +
           ", Session-Id=0\r\n\r\n";
  }
  // Waits (at most timeoutMs) until the simulator has logged count entries matching match (a JSON object).
  bool SimSaw(const std::string& match, int count = 1, int timeoutMs = 30000) {
    return SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"wait","match":)" + match + R"(,"count":)" +
                                          std::to_string(count) + R"(,"timeout_ms":)" + std::to_string(timeoutMs) +
                                          "}",
                                          40s));
  }
  // The number of entries the simulator has logged that match match (a JSON object).
  int SimLogCount(const std::string& match) {
    const std::string log = m_sim.Control(R"({"cmd":"log","match":)" + match + "}");
    int n = 0;
    for (size_t at = log.find("\"what\""); at != std::string::npos; at = log.find("\"what\"", at + 1)) ++n;
    return n;
  }
  // The number of requests the fake logged under a path prefix.
  int RequestCount(const std::string& prefix) {
    std::string reply = Requests(prefix);
    int n = 0;
    for (size_t at = reply.find("\"seq\""); at != std::string::npos; at = reply.find("\"seq\"", at + 1)) ++n;
    return n;
  }
  // Lets what is queued on the context run (twice round), so a notice that would follow has come.
  void Settle() {
    OnContext(m_context.Get(), [] {});
    OnContext(m_context.Get(), [] {});
  }

  _SE_ConfigData m_libConfig;
  bool m_libUp = false;
  SE_Test::PeerProcess m_sim;
  SE_Test::PeerProcess m_relay;
  SE_Ref<ISE_SMExecContext> m_context;
  SE_Ref<ISE_TBIL> m_tbil;
  SE_Ref<ISE_LogAnalytics> m_analytics;
  SE_Ref<ISE_SMData> m_fid;
  SE_Ref<NoticeLog> m_control;
  SE_Ref<NoticeLog> m_stream;
  SE_Ref<CSE_TBCPS> m_cps;
};

}  // namespace SE_CPSTest
