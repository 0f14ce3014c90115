// The player's analytics requests against the HTTP fake's collector: fields logged by the user interface
// and the player's own send fields reach the collector, and nothing of a session goes out while logging is
// off (property 5501 = 0).
#include "Player/GlueSupport.h"

namespace SE_PlayerTest {
namespace {

class AnalyticsFixture : public GlueFixture {
 protected:
  // The record texts the collector has received (the part of the target after "/analytics.gif/").
  std::vector<std::string> Records() {
    const std::string reply = m_fake.Control(R"({"cmd":"requests","path":"/analytics"})");
    std::vector<std::string> out;
    const std::string key = "\"path\":\"/analytics.gif/";
    for (size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at + 1)) {
      const size_t start = at + key.size();
      out.push_back(reply.substr(start, reply.find('"', start) - start));
    }
    return out;
  }
  // Waits (bounded) for a record holding part; the records seen then.
  std::vector<std::string> WaitRecordWith(const std::string& part) {
    std::vector<std::string> r;
    SE_Test::WaitUntil(
        [&] {
          r = Records();
          for (const auto& t : r)
            if (t.find(part) != std::string::npos) return true;
          return false;
        },
        30s);
    return r;
  }
  static size_t CountWith(const std::vector<std::string>& records, const std::string& part) {
    size_t n = 0;
    for (const auto& t : records) n += t.find(part) != std::string::npos;
    return n;
  }
  SE::SE_Result Log(const char* name, const char* value, int32_t mask, uint8_t dynamic = 0) {
    return m_player->SE_LogField(CSE_UAL_Desc8(name), CSE_UAL_Desc8(value), mask, dynamic);
  }
};

TEST_F(AnalyticsFixture, SessionRecordsGoOnlyWhileLoggingIsOn) {
  StartSim();
  ASSERT_EQ(StartGlueEngine(), 0);
  // A session of its own: the start switches the session loggers on.
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  SE_Ref<SE::ISE_Tavrabox> box = StartBoxPastTunerPause(record.Get(), SE::_SStartParams::kConnectOnly);
  ASSERT_TRUE(m_glue->WaitOp(1, 0));
  box.Reset();

  // Fields of the session's start record, logged while logging is on.
  ASSERT_EQ(Log("table_name", "t1", 1), SE::SE_PLAYER_OK);
  ASSERT_EQ(Log("session_field", "a", 1, 1), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_player->SE_SetProperty(5514, CSE_SMValue(CSE_UAL_Desc8("250"))), SE::SE_PLAYER_OK);

  // Logging off: the send leaves the session's record where it is; no field can be added to it. The
  // feedback logger still works: a feedback record sent afterwards is the end mark.
  ASSERT_EQ(m_player->SE_SetProperty(5501, CSE_SMValue(static_cast<uint32_t>(0))), SE::SE_PLAYER_OK);
  EXPECT_EQ(Log("late_field", "b", 1, 1), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(m_player->SE_SendAnalytics(0x5, 0, SE_ANALYTICS_USER_NONE, nullptr), SE::SE_PLAYER_OK);
  ASSERT_EQ(Log("table_name", "t8", 8), SE::SE_PLAYER_OK);
  ASSERT_EQ(Log("mark", "first", 8, 1), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_player->SE_SendAnalytics(0x8, 0, SE_ANALYTICS_USER_NONE, nullptr), SE::SE_PLAYER_OK);
  std::vector<std::string> records = WaitRecordWith("mark=first");
  ASSERT_EQ(CountWith(records, "mark=first"), 1u);
  EXPECT_EQ(CountWith(records, "session_field"), 0u);
  EXPECT_EQ(CountWith(records, "late_field"), 0u);

  // Logging on again: the same send takes the session's record out.
  ASSERT_EQ(m_player->SE_SetProperty(5501, CSE_SMValue(static_cast<uint32_t>(1))), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_player->SE_SendAnalytics(0x1, 0, SE_ANALYTICS_USER_NONE, nullptr), SE::SE_PLAYER_OK);
  records = WaitRecordWith("session_field=a");
  ASSERT_EQ(CountWith(records, "session_field=a"), 1u);
  EXPECT_EQ(CountWith(records, "outcome=250"), 1u);
  EXPECT_EQ(CountWith(records, "late_field"), 0u);
  StopAndWaitClosed();
}

TEST_F(AnalyticsFixture, RequestsWithoutTheirFieldsOrNames) {
  ASSERT_EQ(StartGlueEngine(), 0);
  // A field needs a name; a flush answers as the field set does.
  EXPECT_EQ(Log("", "x", 1), SE::SE_PLAYER_FAIL);
  EXPECT_FALSE(SE::SE_Failed(m_player->SE_FlushAnalytics(1)));
  const SE::SE_Result cached = m_player->SE_SendCachedAnalytics();
  EXPECT_TRUE(cached == SE::SE_PLAYER_OK || cached == SE::SE_PLAYER_BUSY) << std::hex << cached;
}

}  // namespace
}  // namespace SE_PlayerTest
