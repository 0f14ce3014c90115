// The order of a start: strictly sequential, or everything at once with "bolt-enabled"; and a stream
// connection refused during a start (event 1 with {4, 0x80030004}, the device session told of a stall).

#include <fstream>

#include "Config/ConfigService.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "Stream/StreamSessionSupport.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/NoticeLabels.h"
#include "TBIL/TBILResults.h"
#include "support/HttpLayer.h"
#include "support/LoopbackPort.h"

namespace {

using namespace SE_StreamTest;
using SE_TBTest::DrainedEvent;

// Position in the log of the first received (in) or sent (out) message of type.
size_t MessageAt(const std::string& log, const char* dir, uint32_t type) {
  const std::regex entry(std::string(R"re("dir":")re") + dir + R"re(","what":"message","conn":\d+,"type":)re" +
                         std::to_string(type) + ",");
  std::smatch m;
  return std::regex_search(log, m, entry) ? static_cast<size_t>(m.position(0)) : std::string::npos;
}

class StreamStartOrderTest : public StreamFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_httpLayer.Start(m_configDir.Path()), SE_HTTP::SE_HTTP_OK);
    std::ofstream(m_configDir.Path() + "/{19CDAA26-2CA8-4b77-AEA2-029AC94D0E88}.dat")
        << R"({"config":{"version":"1.0","set":[{"name":"connection","r":[{"name":"bolt-enabled","content":"1"}]}]}})";
    ISE_ConfigServiceEx* raw = nullptr;
    ASSERT_TRUE(SE::SE_Succeeded(SE::CSE_EngineContext::Default().GetConfigService(&raw)));
    m_service = SE_Ref<ISE_ConfigServiceEx>::Adopt(raw);
    ASSERT_TRUE(SE::SE_Succeeded(m_service->InitConfigs(CSE_UAL_Desc8(m_configDir.Path().c_str()), "http://127.0.0.1:9",
                                                        "config", "tpm-iphone", "1.0", nullptr, "", 0)));
    m_config.m_configService = m_service.Get();
    StreamFixture::SetUp();
  }
  void TearDown() override {
    StreamFixture::TearDown();
    m_service.Reset();
    m_httpLayer.Stop();
  }
  SE_Test::TempDir m_configDir;
  SE_Test::HttpLayer m_httpLayer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
  SE_Ref<ISE_ConfigServiceEx> m_service;
};

TEST_F(StreamStartOrderTest, SequentialAndAllAtOnce) {
  struct Case {
    const char* name;
    uint32_t pipelined;  // device property 240
  };
  const Case cases[] = {{"sequential", 0}, {"bolt-enabled", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSim();
    // The device closes at the end, so the ring can be compared with the whole stream (the last bytes of a
    // stream held open would wait for a read's minimum).
    SetStreamScript("h264_aac", R"(,"at_end":"close")");
    MakeDevice();
    ASSERT_EQ(m_device->SE_SetProperty(240, CSE_SMValue(c.pipelined)), SE::SE_TB_OK);
    Open(true);
    MakeStream();
    // The device answers the start late; it keeps reading meanwhile. All at once, the reply is held until
    // the stream connection has named itself and 181 has come; sequentially, it comes after a delay in
    // which a client that did not wait for it would send on.
    ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(c.pipelined ? R"({"cmd":"script","type":126,"hold":true})"
                                                           : R"({"cmd":"script","type":126,"delay_ms":1500})")));
    SE_Ref<ISE_SMRequest> start;
    m_stream->SE_Start(0, m_device.Get(), nullptr, start.Out(), &m_listener);
    ASSERT_TRUE(start);
    ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(
        R"({"cmd":"wait","match":{"what":"ident","role":"stream"},"count":1,"timeout_ms":20000})")));
    if (c.pipelined) {
      ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(
          R"({"cmd":"wait","match":{"dir":"in","what":"message","type":181},"count":1,"timeout_ms":20000})")));
      ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"release"})")));
    }
    ASSERT_TRUE(Wait(start.Get()));
    ASSERT_EQ(Result(start.Get()), SE::SE_TB_OK);
    const std::string log = SimLog();
    const size_t reply126 = MessageAt(log, "out", 126);
    const size_t in166 = MessageAt(log, "in", 166);
    const size_t in181 = MessageAt(log, "in", 181);
    const size_t stream = log.find(R"("role":"stream")");
    ASSERT_NE(reply126, std::string::npos);
    ASSERT_NE(in166, std::string::npos);
    ASSERT_NE(in181, std::string::npos);
    ASSERT_NE(stream, std::string::npos);
    if (c.pipelined) {
      EXPECT_LT(in166, reply126);
      EXPECT_LT(in181, reply126);
      EXPECT_LT(stream, reply126);
    } else {
      EXPECT_GT(in166, reply126);
      EXPECT_GT(in181, reply126);
      EXPECT_GT(stream, MessageAt(log, "out", 181));
    }
    Written expected;
    ASSERT_TRUE(WriteStream(m_dir.Path(), R"({"file":"h264_aac"})", 1, SimStreamKey(), expected));
    EXPECT_TRUE(ReadRing(expected.wire.size()) == expected.wire);
    EXPECT_TRUE(NoErrors()) << Errors();
    TearDown();
    SetUp();
  }
}

// A path selector whose control connections go through the session's own selector to the simulator and
// whose stream connections go to a loopback port where nothing listens. It owns no connection: the inner
// selector hands the control connection to the session (interface 122 is the session's), a stream
// connection of its own would go to the stream on connecting, and what an owner hands back goes to the
// selector that made the connection.
class RefusingStreamPaths final : public ISE_TBCPS, public ISE_SMNotify, public ISE_TBPathListener {
 public:
  RefusingStreamPaths(ISE_SMExecContext* context, ISE_TBIL* device, uint16_t closedPort)
      : m_context(context), m_device(device), m_port(closedPort),
        m_inner(SE_Ref<ISE_TBCPS>::Adopt(ISE_TBCPS::GetCPSObject())) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    ISE_TBPathListener* control = m_control;
    if (id == SE_IID::TBConnListener && control) return control->SE_GetOtherInterface(id, out);
    return SE::SE_TB_CPS_FAIL;
  }
  // The inner selector's notices of the control connection pass on with this selector as theirs.
  void OnPathFailed(ISE_TBCPS*, ISE_SMError* e) override {
    if (SE_Ref<ISE_TBPathListener> control = Control()) control->OnPathFailed(this, e);
  }
  void OnPathConnected(ISE_TBCPS*, ISE_TB_Conn* c) override {
    if (SE_Ref<ISE_TBPathListener> control = Control()) control->OnPathConnected(this, c);
  }
  void OnPathClosed(ISE_TBCPS*, ISE_SMError* e) override {
    if (SE_Ref<ISE_TBPathListener> control = Control()) control->OnPathClosed(this, e);
  }
  void OnPathSelecting(ISE_TBCPS*) override {
    if (SE_Ref<ISE_TBPathListener> control = Control()) control->OnPathSelecting(this);
  }
  // The outcomes of its own stream connection (as it reports them, or as the stream hands them back) become
  // this selector's notices to the stream listener.
  SE::SE_Result OnNotify(SParams& p) override {
    const bool ours = m_stream && p.sender == static_cast<ISE_BaseEx*>(m_stream.Get());
    SE_Ref<ISE_TBPathListener> listener = m_streamListener;
    if (!ours || !listener) return SE::SE_TB_OK;
    SE_Ref<ISE_SMError> error = SE_QueryInterface<ISE_SMError>(p.data, SE_IID::SMError);
    if (p.messageId == SE_TBTestNotice::kConnFailed) {
      ++streamFailures;
      listener->OnPathFailed(this, error.Get());
    } else if (p.messageId == SE_TBTestNotice::kConnected) {
      // The stream owns a connection that has connected.
      SE_Ref<ISE_TBConnListener> owner =
          SE_QueryInterface<ISE_TBConnListener>(static_cast<ISE_BaseEx*>(listener.Get()), SE_IID::TBConnListener);
      if (owner) m_stream->SE_Bind(owner.Get());
      listener->OnPathConnected(this, m_stream.Get());
    } else if (p.messageId == SE_TBTestNotice::kConnClosed) {
      listener->OnPathClosed(this, error.Get());
    }
    return SE::SE_TB_OK;
  }
  int32_t SE_GetConnPathType(ISE_TB_Conn* c) override { return Ours(c) ? SE_CONN_TCP : m_inner->SE_GetConnPathType(c); }
  void OnConnFailed(ISE_TB_Conn* c, ISE_SMError* e) override {
    Ours(c) ? Own(c, SE_TBTestNotice::kConnFailed, e) : m_inner->OnConnFailed(c, e);
  }
  void OnConnected(ISE_TB_Conn* c) override {
    Ours(c) ? Own(c, SE_TBTestNotice::kConnected, nullptr) : m_inner->OnConnected(c);
  }
  void OnConnClosed(ISE_TB_Conn* c, ISE_SMError* e) override {
    Ours(c) ? Own(c, SE_TBTestNotice::kConnClosed, e) : m_inner->OnConnClosed(c, e);
  }
  void OnConnBytes(ISE_TB_Conn* c, ISE_SMData* d, uint32_t n) override {
    if (!Ours(c)) m_inner->OnConnBytes(c, d, n);
  }
  void OnConnPeerClosed(ISE_TB_Conn* c, ISE_SMError* e) override {
    if (!Ours(c)) m_inner->OnConnPeerClosed(c, e);
  }
  void OnConnRecvTimedOut(ISE_TB_Conn* c, ISE_SMError* e) override {
    if (!Ours(c)) m_inner->OnConnRecvTimedOut(c, e);
  }
  SE::SE_Result Initialize(const _tsCPSInitParams& params) override { return m_inner->Initialize(params); }
  ISE_SMError* SE_Connect(uint8_t stream, const _tsCPSConnParams* params, ISE_TBPathListener* listener) override {
    if (!stream) {
      m_control = listener;
      return m_inner->SE_Connect(0, params, this);
    }
    m_streamListener = SE_Ref<ISE_TBPathListener>(listener);
    m_stream = SE_Ref<CSE_TBConn_TCP>::Adopt(
        CSE_TBConn_TCP::SE_Create(m_context.Get(), SE_Ref<ISE_TBConnListener>(new SE_TBTest::ConnNotices(this)).Get(),
                                  m_device.Get(), CSE_TBConn_Base::SE_CONN_STREAM));
    return m_stream->SE_Connect(CSE_UAL_Desc16("127.0.0.1"), m_port, CSE_UAL_Desc16(""));
  }
  ISE_SMError* SE_NextConnect() override { return m_inner->SE_NextConnect(); }
  ISE_SMError* SE_Reconnect(uint8_t flag) override { return m_inner->SE_Reconnect(flag); }
  SE::SE_Result SE_Close(uint8_t role, ISE_SMError* reason) override {
    if (role) return m_inner->SE_Close(role, reason);
    if (m_stream) m_stream->SE_Close(reason);
    return SE::SE_TB_OK;
  }
  void SE_Stop() override { m_inner->SE_Stop(); }
  void UnInitialize() override {
    m_control = nullptr;
    m_streamListener.Reset();
    if (m_stream) m_stream->SE_Close(nullptr);
    m_stream.Reset();
    m_inner->UnInitialize();
  }
  uint32_t SE_GetMaxBitRate() override { return 500; }
  SE::SE_Result SE_GetCurrConnType(int32_t& type) override { return m_inner->SE_GetCurrConnType(type); }
  void SE_GetNwTypeUsed(CSE_UAL_Desc8& type) override { m_inner->SE_GetNwTypeUsed(type); }
  bool IsRISharedPortUsed() override { return false; }
  SE::SE_Result SE_GetRelayClientid(CSE_UAL_Desc8& id) override { return m_inner->SE_GetRelayClientid(id); }
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& a) override { return m_inner->SE_GetRelayIp(a); }
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& a, uint32_t& p) override { return m_inner->SE_GetRelayIp(a, p); }
  void SE_SetLogInterface(ISE_LogAnalytics* analytics) override { m_inner->SE_SetLogInterface(analytics); }
  void LogCPSStats(SE::SE_Result result) override { m_inner->LogCPSStats(result); }
  SE::SE_Result InitiateVornexRequest(ISE_SMData* finderId) override { return m_inner->InitiateVornexRequest(finderId); }
  ISE_SMPropSet* SE_GetLookupRecord() override { return m_inner->SE_GetLookupRecord(); }

  std::atomic<int> streamFailures{0};

 private:
  bool Ours(ISE_TB_Conn* c) const { return m_stream && c == static_cast<ISE_TB_Conn*>(m_stream.Get()); }
  // An outcome of its own stream connection handed back by the stream: as the connection reports it.
  void Own(ISE_TB_Conn* c, uint32_t id, ISE_BaseEx* data) {
    SParams p;
    p.sender = static_cast<ISE_BaseEx*>(c);
    p.messageId = id;
    p.data = data;
    OnNotify(p);
  }

  SE_Ref<ISE_SMExecContext> m_context;
  SE_Ref<ISE_TBIL> m_device;
  uint16_t m_port;
  SE_Ref<ISE_TBCPS> m_inner;
  SE_Ref<ISE_TBPathListener> Control() const { return SE_Ref<ISE_TBPathListener>(m_control); }

  ISE_TBPathListener* m_control = nullptr;
  SE_Ref<ISE_TBPathListener> m_streamListener;
  SE_Ref<CSE_TBConn_TCP> m_stream;
};

TEST_F(StreamStartOrderTest, RefusedStreamConnectionDuringAStart) {
  StartSim();
  SetStreamScript("h264_aac");
  SE_Ref<RefusingStreamPaths> paths(new RefusingStreamPaths(m_context.Get(), m_tbil.Get(), static_cast<uint16_t>(SE_Test::ClosedPort())));
  MakeDevice(paths.Get());
  Open(true);
  MakeStream();
  SE_Ref<ISE_SMRequest> start;
  m_stream->SE_Start(0, m_device.Get(), nullptr, start.Out(), &m_listener);
  DrainedEvent e;
  size_t from = 0;
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::ConnectionError, e, &from));
  ISE_SMError* error = e.Error();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->SE_GetOperation(), 4);
  EXPECT_EQ(error->SE_GetCode(), SE::SE_Code(0x80030004));
  EXPECT_EQ(paths->streamFailures.load(), 1);
  EXPECT_EQ(m_listener.newBuffers.load(), 0);
  // The start fails (never as a success) and the stream stops again.
  ASSERT_TRUE(Wait(start.Get()));
  EXPECT_EQ(Result(start.Get()), SE::SE_Code(0x80030004));
  EXPECT_TRUE(m_sink->WaitEvent(m_device.Get(), 204, e, &from));
  EXPECT_EQ(m_sink->CountDrained(201), 0u);
  EXPECT_EQ(StreamNumber(SE_TBStreamProp::State), SE_TBStreamState::Idle);
}

}  // namespace
