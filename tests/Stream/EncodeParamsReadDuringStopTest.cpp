// Reading a live-streaming tolerance mode of a stream (5516 or 5517) from the player's thread rebuilds
// message 213 for the device session the stream's encoding parameters remember. When the stream stops while
// such a read is under way (the rebuild looks up the configuration service and reads the session's
// properties, which may take a while on a loaded machine), the stop makes the parameters forget the session
// first and the read ends after it. The read must not remember the session again: the parameters belong to
// the stream, the stream to the session's path selector and the selector to the session, so a session
// remembered after the stop held itself, its path selector, the stream with its receive ring, the
// device-interface object and the device library's context for ever once the library had stopped.
#include <thread>

#include "Config/ConfigResults.h"
#include "Config/ConfigService.h"
#include "Stream/StreamSessionSupport.h"
#include "TBIL/Session/TBEncodeParams.h"
#include "TBIL/TBILResults.h"
#include "support/Gate.h"

namespace {

using namespace SE_StreamTest;

// A loaded configuration service that knows no resource; once armed, a look-up made off the device
// library's context (the player's read) is held at the gate until the test releases it.
class HoldingConfigService final : public ISE_ConfigServiceEx {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    if (id != SE_IID::ConfigService || !out) return SE_CONFIG_FAIL;
    AddRef();
    *out = static_cast<ISE_ConfigService*>(this);
    return SE_CONFIG_OK;
  }
  ISE_ConfigSet* operator[](const uint32_t&) override { return nullptr; }
  uint32_t SE_GetConfigSetCount() override { return 0; }
  ISE_ConfigSet* SE_GetconfigSet(const CSE_UAL_Desc8&) override { return nullptr; }
  SE::SE_Result SE_GetResource(const CSE_UAL_Desc8&, const CSE_UAL_Desc8&, const CSE_UAL_Desc8&,
                               CSE_UAL_Desc8&) override {
    ISE_SMExecContext* context = m_context.load();
    if (m_armed.load() && context && context->SE_IsCurrent() == 0) gate.Enter();
    return SE_CONFIG_FAIL;
  }
  SE::SE_Result InitConfigs(const CSE_UAL_Desc8&, const CSE_UAL_Desc8&, const CSE_UAL_Desc8&, const CSE_UAL_Desc8&,
                            const CSE_UAL_Desc8&, const ISE_ConfigDownloadNotifier*, const CSE_UAL_Desc8&,
                            const uint8_t&) override {
    return SE_CONFIG_FAIL;
  }
  SE::SE_Result ReInitConfigs(const uint8_t&) override { return SE_CONFIG_FAIL; }
  bool IsInitialized() override { return true; }
  SE::SE_Result SE_GetStatus(const _CONFIGOPCODE_E_&, uint32_t& code, uint8_t& flag) override {
    code = 2;
    flag = 0;
    return 0;
  }
  SE::SE_Result InitiateReDirectReq() override { return SE_CONFIG_FAIL; }
  SE::SE_Result SE_PurgeCachedData(const int32_t&) override { return SE_CONFIG_FAIL; }
  SE::SE_Result SE_UnregisterNotifier(const ISE_ConfigDownloadNotifier*) override { return 0; }

  void Arm(ISE_SMExecContext* context) {
    m_context.store(context);
    m_armed.store(true);
  }
  SE_Test::HoldingGate gate;

 private:
  std::atomic<ISE_SMExecContext*> m_context{nullptr};
  std::atomic<bool> m_armed{false};
};

class EncodeParamsReadDuringStopTest : public StreamFixture {
 protected:
  void SetUp() override {
    m_service = SE_Ref<HoldingConfigService>(new HoldingConfigService);
    m_config.m_configService = m_service.Get();
    StreamFixture::SetUp();
  }
  void TearDown() override {
    m_service->gate.Release();
    StreamFixture::TearDown();
  }
  SE_Ref<HoldingConfigService> m_service;
};

struct ModeRow {
  const char* name;
  int32_t property;
};
void PrintTo(const ModeRow& row, std::ostream* os) { *os << row.name; }

class EncodeParamsReadDuringStop : public EncodeParamsReadDuringStopTest,
                                   public ::testing::WithParamInterface<ModeRow> {};

TEST_P(EncodeParamsReadDuringStop, ARebuildThatEndsAfterTheStopDoesNotKeepTheSession) {
  const ModeRow& row = GetParam();
  OpenWithStream();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Start(), SE::SE_TB_OK);

  // The player's thread reads the mode; its rebuild is held at its first configuration look-up.
  m_service->Arm(m_context.Get());
  std::thread reader([this, &row] {
    CSE_SMValue v;
    m_stream->SE_GetProperty(row.property, v);
  });
  // Whatever fails below, the read is let go and joined before the row ends.
  struct Joiner {
    SE_Test::HoldingGate& gate;
    std::thread& thread;
    ~Joiner() {
      gate.Release();
      if (thread.joinable()) thread.join();
    }
  } joiner{m_service->gate, reader};
  ASSERT_TRUE(m_service->gate.WaitEntered());
  EXPECT_EQ(Stop(), SE::SE_TB_OK);
  // The stop is done (the stream has let go of the session) before the read goes on.
  SE_TBTest::DrainedEvent stopped;
  size_t from = 0;
  EXPECT_TRUE(m_sink->WaitEvent(m_device.Get(), 204, stopped, &from));
  EXPECT_EQ(StreamNumber(SE_TBStreamProp::State), SE_TBStreamState::Idle);
  m_service->gate.Release();
  reader.join();

  // The player's tear-down: the library stops, then the stream and the session are let go.
  StopLibraryThenExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(ToleranceModes, EncodeParamsReadDuringStop,
                         ::testing::Values(ModeRow{"First", SE_TBEncodeProp::MarigoldMax},
                                           ModeRow{"Second", SE_TBEncodeProp::MarigoldPlain}),
                         [](const ::testing::TestParamInfo<ModeRow>& i) { return std::string(i.param.name); });

}  // namespace
