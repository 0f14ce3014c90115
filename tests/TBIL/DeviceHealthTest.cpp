// The device session's health part with a host double, against the HTTP fake's health route: the status an
// answer gives the last-box record, the checks that never start, and the notices that are not the query's.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "Engine/EngineContext.h"
#include "RequestTestSupport.h"
#include "TBIL/Session/TBDeviceHealth.h"
#include "TBIL/Session/TBPropertyCache.h"
#include "TBIL/TBILResults.h"
#include "UAL/Data.h"
#include "support/ServiceFixture.h"

namespace SE_TBILTest {
namespace {

constexpr const char* kFid = "00112233445566778899aabbccddeeff";
constexpr int32_t kPropFinderId = 201;

// A reply of the fake with one entry {id, statusCode}.
std::string Entry(const std::string& id, const std::string& status) {
  return R"({"json":{"healthData":[{"id":")" + id + R"(","statusCode":")" + status + R"("}]}})";
}

// The session's side: its context, its library's configuration service, and the query's listener, which
// hands every notice to the part and counts those the part took.
class HealthHostDouble final : public ISE_TBDeviceHealthHost, public ISE_TBPropertyCacheHost {
 public:
  HealthHostDouble(ISE_SMExecContext* context, ISE_ConfigService* service) : m_context(context), m_service(service) {}

  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  ISE_SMExecContext* SE_GetExecContext() override { return m_context; }
  ISE_SMError* SE_SendTBMessage(ISE_SMData*) override { return nullptr; }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest*) override { return SE::SE_TB_FAIL; }
  uint8_t SE_IsLongKind() override { return 0; }
  uint8_t DoesBoxSupportMessage(uint32_t) override { return 0; }
  ISE_ConfigService* LibraryConfigService(bool* library) override {
    if (library) *library = initialised;
    return initialised ? m_service : nullptr;
  }
  SE_HTTP::SE_HttpManagerSlot& LibraryHttpLayer() override { return SE::CSE_EngineContext::Default().HttpManagerSlot(); }
  SE_Ref<ISE_SMPropSet> PropsLookupRecord() override { return {}; }
  uint8_t PropsConnectionConfigByte(const char*) override { return 0; }

  SE::SE_Result OnNotify(SParams& params) override {
    const bool taken = health.OnNotify(params);
    if (taken && params.messageId == SE_SMMsg::kRequestCompleted) {
      std::lock_guard<std::mutex> g(m_lock);
      ++m_completions;
      m_cv.notify_all();
    }
    return taken ? SE::SE_TB_OK : SE::SE_TB_FAIL;
  }
  // Waits (bounded) until the part has taken n completions of its query.
  bool WaitCompletions(int n) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::seconds(30), [&] { return m_completions >= n; });
  }
  void SetFinderId(const std::string& text) {
    uint8_t bytes[16] = {};
    for (size_t i = 0; i < sizeof bytes && 2 * i + 1 < text.size(); ++i)
      bytes[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    SE_Ref<ISE_SMData> data;
    ASSERT_TRUE(SE::SE_Succeeded(ISE_SMData::SE_SMNewData(data.Out())));
    ASSERT_TRUE(data->SE_SetData(bytes, sizeof bytes));
    SE::SE_Result result = SE::SE_TB_FAIL;
    ASSERT_TRUE(props.TrySet(kPropFinderId, CSE_SMValue(data.Get()), result));
    ASSERT_EQ(result, SE::SE_TB_OK);
  }

  bool initialised = true;
  CSE_TBPropertyCache props{*this};
  CSE_TBDeviceHealth health{*this, props};

 private:
  ISE_SMExecContext* m_context;
  ISE_ConfigService* m_service;
  std::mutex m_lock;
  std::condition_variable m_cv;
  int m_completions = 0;
};

class DeviceHealthTest : public SE_Test::ServiceFixture {
 protected:
  SE_Ref<HealthHostDouble> MakeHost() {
    return SE_Ref<HealthHostDouble>(new HealthHostDouble(m_ctx.ctx.Get(), Config()));
  }
  void Serve(const std::string& reply) {
    Control(R"({"cmd":"health_set","finder_id":")" + std::string(kFid) + R"(","reply":)" + reply + "}");
  }

  ContextHolder m_ctx;
};

TEST_F(DeviceHealthTest, TheAnswerForTheDeviceSetsTheLastBoxStatus) {
  const struct {
    const char* name;
    std::string reply;
    uint32_t status;  // the last-box record's status afterwards
  } cases[] = {
      {"9000 for the device", Entry(kFid, "0x9000"), 1},
      {"9001 for the device", Entry(kFid, "0x9001"), 2},
      {"its id in upper case", Entry("00112233445566778899AABBCCDDEEFF", "0x9000"), 1},
      {"another device", Entry("ffeeddccbbaa99887766554433221100", "0x9000"), 0},
      {"an unknown status", Entry(kFid, "0x9002"), 0},
      {"no entries", R"({"json":{"healthData":[]}})", 0},
      {"an error page", R"({"status":502,"body":""})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.reply);
    SE_Ref<HealthHostDouble> host = MakeHost();
    host->SetFinderId(kFid);
    host->props.SetLastBoxStatus(7);
    ASSERT_EQ(host->health.Start(), SE::SE_TB_OK);
    ASSERT_TRUE(host->WaitCompletions(1));
    EXPECT_EQ(host->props.LastBox().m_status, c.status);
    host->health.Cancel();
  }
}

TEST_F(DeviceHealthTest, WithoutALibraryOrAFinderIdNothingStarts) {
  const struct {
    const char* name;
    bool initialised;
    bool finderId;
  } cases[] = {
      {"library not initialised", false, true},
      {"no finder id", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<HealthHostDouble> host = MakeHost();
    host->initialised = c.initialised;
    if (c.finderId) host->SetFinderId(kFid);
    host->props.SetLastBoxStatus(7);
    EXPECT_EQ(host->health.Start(), SE::SE_TB_FAIL);
    // The status is cleared all the same.
    EXPECT_EQ(host->props.LastBox().m_status, 0u);
    host->health.Cancel();
  }
  // No query reached the service.
  std::string log = Requests("/rest/v1/tavraboxhealth");
  EXPECT_EQ(log.find("tavraboxhealth/"), std::string::npos) << log;
}

TEST_F(DeviceHealthTest, OnlyTheRunningQuerysNoticesAreTaken) {
  Serve(Entry(kFid, "0x9001"));
  SE_Ref<HealthHostDouble> host = MakeHost();
  host->SetFinderId(kFid);
  // Before any check, a completion from anyone is not the part's.
  SE_Ref<RecordingListener> other(new RecordingListener());
  ISE_SMNotify::SParams p;
  p.sender = other.Get();
  p.messageId = SE_SMMsg::kRequestCompleted;
  EXPECT_FALSE(host->health.OnNotify(p));
  p.sender = nullptr;
  EXPECT_FALSE(host->health.OnNotify(p));

  ASSERT_EQ(host->health.Start(), SE::SE_TB_OK);
  ASSERT_TRUE(host->WaitCompletions(1));
  EXPECT_EQ(host->props.LastBox().m_status, 2u);
  p.sender = other.Get();
  EXPECT_FALSE(host->health.OnNotify(p));
  EXPECT_EQ(host->props.LastBox().m_status, 2u);
  // A second check replaces the first: its answer is the one that counts.
  Serve(Entry(kFid, "0x9000"));
  ASSERT_EQ(host->health.Start(), SE::SE_TB_OK);
  ASSERT_TRUE(host->WaitCompletions(2));
  EXPECT_EQ(host->props.LastBox().m_status, 1u);
  host->health.Cancel();
}

}  // namespace
}  // namespace SE_TBILTest
