// The health check against the HTTP fake's health route, configured through the configuration service:
// reply forms and statuses, the request it sends, and a query that is never started.
#include <gtest/gtest.h>

#include "Base/SMResults.h"
#include "Engine/EngineContext.h"
#include "RequestTestSupport.h"
#include "TBIL/Health/HealthCheck.h"
#include "support/ServiceFixture.h"

namespace SE_TBILTest {
namespace {

constexpr const char* kFid = "00112233445566778899aabbccddeeff";

class HealthCheckTest : public SE_Test::ServiceFixture {
 protected:
  // A check over the HTTP layer the fixture started (the default engine context's), as the device session
  // names its library's.
  SE_Ref<CSE_TBHealthCheck> Make() {
    SE_Ref<CSE_TBHealthCheck> check = SE_Ref<CSE_TBHealthCheck>::Adopt(
        CSE_TBHealthCheck::GetInstance(Config(), m_ctx.ctx.Get(), m_listener.Get()));
    if (check) check->SE_SetHttpLayer(SE::CSE_EngineContext::Default().HttpManagerSlot());
    return check;
  }
  // Serves reply (a reply description of the fake) for kFid and runs one check.
  Outcome Check(const std::string& reply) {
    Control(R"({"cmd":"health_set","finder_id":")" + std::string(kFid) + R"(","reply":)" + reply + "}");
    SE_Ref<CSE_TBHealthCheck> q = Make();
    EXPECT_TRUE(q);
    if (!q) return {};
    q->GetHealthCheckInfo(kFid);
    EXPECT_TRUE(WaitDone(q.Get()));
    return OutcomeOf(q.Get());
  }

  ContextHolder m_ctx;
  SE_Ref<RecordingListener> m_listener{new RecordingListener()};
};

TEST_F(HealthCheckTest, ReplyFormsGiveTheEntryOrNoResult) {
  const int kNoEntry = -1;
  const struct {
    const char* name;
    std::string reply;
    int32_t operation;  // -1: no error
    SE::SE_Result code;
    int status;         // property 1 of the entry, or kNoEntry
  } cases[] = {
      {"9000", R"({"json":{"healthData":[{"id":"00112233445566778899aabbccddeeff","statusCode":"0x9000"}]}})", -1, 0, 1},
      {"9001", R"({"json":{"healthData":[{"id":"x","statusCode":"0x9001"}]}})", -1, 0, 2},
      {"9002", R"({"json":{"healthData":[{"id":"x","statusCode":"0x9002"}]}})", -1, 0, 0},
      {"upper-case X", R"({"json":{"healthData":[{"id":"x","statusCode":"0X9000"}]}})", -1, 0, 0},
      {"single object", R"({"json":{"healthData":{"id":"x","statusCode":"0x9000"}}})", -1, 0, 1},
      {"two entries", R"({"json":{"healthData":[{"id":"00112233445566778899aabbccddeeff","statusCode":"0x9000"},)"
                      R"({"id":"y","statusCode":"0x9000"}]}})", -1, 0, kNoEntry},
      {"no entries", R"({"json":{"healthData":[]}})", -1, 0, kNoEntry},
      {"no healthData", R"({"json":{"other":1}})", -1, 0, kNoEntry},
      {"empty id", R"({"json":{"healthData":[{"id":"","statusCode":"0x9000"}]}})", 4, SE::SE_SM_OK, kNoEntry},
      {"no statusCode", R"({"json":{"healthData":[{"id":"x"}]}})", 4, SE::SE_SM_OK, kNoEntry},
      {"numeric id", R"({"json":{"healthData":[{"id":12,"statusCode":"0x9001"}]}})", -1, 0, 2},
      {"not JSON", R"({"body":"<html>oops</html>"})", 4, SE::SE_SM_OK, kNoEntry},
      {"404 page", R"({"status":404,"body":"<html>not found</html>"})", 4, SE::SE_SM_OK, kNoEntry},
      {"empty 200", R"({"status":200,"body":""})", 4, 200, kNoEntry},
      {"empty 502", R"({"status":502,"body":""})", 4, 502, kNoEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Check(c.reply);
    EXPECT_EQ(o.operation, c.operation);
    if (c.operation >= 0) {
      EXPECT_EQ(o.code, c.code);
    }
    SE_Ref<CSE_TBHealthCheckInfo> entry = SE_QueryInterface<CSE_TBHealthCheckInfo>(o.data.Get(), SE_IID::TBHealthCheckInfo);
    if (c.status == kNoEntry) {
      EXPECT_FALSE(o.data) << "no result data";
    } else {
      ASSERT_TRUE(entry);
      EXPECT_EQ(PropInt(entry.Get(), CSE_TBHealthCheckInfo::kPropStatus), c.status);
      EXPECT_NE(PropText(entry.Get(), CSE_TBHealthCheckInfo::kPropId), "<none>");
    }
  }
}

TEST_F(HealthCheckTest, AsksTheConfiguredPathWithTheFinderId) {
  Outcome o = Check(R"({"json":{"healthData":[{"id":"00112233445566778899aabbccddeeff","statusCode":"0x9000"}]}})");
  SE_Ref<CSE_TBHealthCheckInfo> entry = SE_QueryInterface<CSE_TBHealthCheckInfo>(o.data.Get(), SE_IID::TBHealthCheckInfo);
  ASSERT_TRUE(entry);
  EXPECT_EQ(PropText(entry.Get(), CSE_TBHealthCheckInfo::kPropId), kFid);
  std::string log = Requests("/rest/v1/tavraboxhealth/");
  EXPECT_NE(log.find(R"("path":"/rest/v1/tavraboxhealth/00112233445566778899aabbccddeeff")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(["Connection","close"])"), std::string::npos) << log;
  EXPECT_TRUE(m_listener->WaitCount(SE_SMMsg::kRequestCompleted, 1));

  // The entry answers only its own interface.
  void* out = nullptr;
  EXPECT_EQ(entry->SE_GetOtherInterface(1, &out), SE::SE_SM_FAIL);
  EXPECT_EQ(entry->SE_GetOtherInterface(SE_IID::TBHealthCheckInfo, nullptr), SE::SE_SM_FAIL);
}

TEST_F(HealthCheckTest, WithoutServiceOrFinderIdNothingStarts) {
  EXPECT_EQ(CSE_TBHealthCheck::GetInstance(nullptr, m_ctx.ctx.Get(), m_listener.Get()), nullptr);

  SE_Ref<CSE_TBHealthCheck> q = Make();
  ASSERT_TRUE(q);
  q->GetHealthCheckInfo(CSE_UAL_Desc8(""));
  EXPECT_EQ(q->SE_IsCompleted(), 0);
  // A check that does run afterwards is the only request the service sees.
  SE_Ref<CSE_TBHealthCheck> other = Make();
  other->GetHealthCheckInfo(kFid);
  ASSERT_TRUE(WaitDone(other.Get()));
  std::string log = Requests("/rest/v1/tavraboxhealth");
  EXPECT_EQ(log.find("tavraboxhealth\"", 0), std::string::npos) << log;  // no request without the finder id
  EXPECT_EQ(q->SE_IsCompleted(), 0);
  // The listener hears of the check that ran (its notice may trail the completed state) and of no other.
  EXPECT_TRUE(m_listener->WaitCount(SE_SMMsg::kRequestCompleted, 1));
  EXPECT_EQ(m_listener->Count(SE_SMMsg::kRequestCompleted), 1);
  q->SE_Cancel(SE::SE_SM_CANCELLED);
}

}  // namespace
}  // namespace SE_TBILTest
