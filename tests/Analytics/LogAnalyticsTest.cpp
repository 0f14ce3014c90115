// The analytics field set against the HTTP fake's analytics collector, with the logger URLs taken from
// the configuration the fake serves: the field table, once fields, the privacy switch, the loggers' own
// switches, sending and the records cached for the next start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Analytics/LogAnalytics.h"
#include "Base/PlayerResults.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "Logger/LoggerManager.h"
#include "support/ServiceFixture.h"
#include "support/Wait.h"

namespace {

constexpr SE::SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE::SE_Result kFail = SE::SE_PLAYER_STEP_FAILED;
using A = ISE_LogAnalytics;

CSE_SMValue S(const char* s) { return CSE_SMValue(CSE_UAL_Desc8(s)); }

using SE_Test::WaitUntil;

class LogAnalyticsTest : public SE_Test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    m_analyticsDir = m_dir.File("analytics");
    std::filesystem::create_directories(m_analyticsDir);
  }
  void TearDown() override {
    for (auto& a : m_objects) {
      a->UnInitialize();
      a.Reset();
    }
    EXPECT_TRUE(WaitNoManager());
    ServiceFixture::TearDown();
  }

  // A new field set whose loggers come from the test's own logger manager slot, over the HTTP layer the
  // fixture started.
  SE::SE_Result NewAnalytics(ISE_LogAnalytics** out) {
    return ISE_LogAnalytics::SE_GetLogAnalyticsInterface(out, m_loggers, SE::CSE_EngineContext::Default().HttpManagerSlot());
  }
  // A manager lives on while its upload pass runs; the next step or test needs a new one.
  bool WaitNoManager() {
    return WaitUntil([this] { return !m_loggers.Exists(); });
  }

  // A new field set initialised on the analytics directory (or dir) with the fake's configuration.
  CSE_LogAnalytics* Make(bool initialise = true, const std::string& dir = "", ISE_ConfigService* service = nullptr) {
    ISE_LogAnalytics* a = nullptr;
    EXPECT_EQ(NewAnalytics(&a), kOk);
    m_objects.push_back(SE_Ref<ISE_LogAnalytics>::Adopt(a));
    if (initialise) {
      EXPECT_EQ(a->Initialize(service ? service : Config(), CSE_UAL_Desc8((dir.empty() ? m_analyticsDir : dir).c_str())),
                kOk);
    }
    return static_cast<CSE_LogAnalytics*>(a);
  }
  // Every logger needs a table name before its record can go.
  static void Tables(CSE_LogAnalytics* a, uint32_t mask) {
    for (uint32_t bit : {1u, 2u, 4u, 8u}) {
      if (mask & bit) {
        EXPECT_EQ(a->LogStats("table_name", S(("t" + std::to_string(bit)).c_str()), bit, A::SE_FIELD_STATIC), kOk);
      }
    }
  }
  // The record texts the collector received so far (the part of the target after "/analytics.gif/").
  std::vector<std::string> Records() {
    std::string reply = Requests("/analytics");
    std::vector<std::string> out;
    const std::string key = "\"path\":\"/analytics.gif/";
    for (size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at + 1)) {
      size_t start = at + key.size();
      out.push_back(reply.substr(start, reply.find('"', start) - start));
    }
    return out;
  }
  std::vector<std::string> WaitRecords(size_t n) {
    std::vector<std::string> r;
    EXPECT_TRUE(WaitUntil([&] { return (r = Records()).size() >= n; })) << "records: " << r.size();
    return r;
  }
  // Waits until the completion of every upload started so far has been handled (each hands its sender
  // back to the manager). A logger sends one record at a time dependably: the completion of a record
  // deletes the files it was read from and cancels whatever was queued behind it on the same sender, so
  // the next record of a logger is written and sent only after that.
  bool WaitUploadsHandled() {
    SE_Logger::_LOGGER_MGR_CFG_X config;
    config.m_directory = m_analyticsDir.c_str();
    SE_Ref<SE_Logger::ISE_LoggerManager> m;
    const SE::SE_Result got = SE_Logger::ISE_LoggerManager::SE_GetLoggerManager(
        m_loggers, SE::CSE_EngineContext::Default().HttpManagerSlot(), m.Out(), config);
    if (SE::SE_Failed(got) || !m) return false;
    auto* impl = static_cast<SE_Logger::CSE_LoggerManager*>(m.Get());
    return WaitUntil([impl] { return impl->SenderCount() == 0; });
  }
  static std::string With(const std::vector<std::string>& records, const std::string& part) {
    for (const auto& r : records)
      if (r.find(part) != std::string::npos) return r;
    return "";
  }

  SE_Logger::SE_LoggerManagerSlot m_loggers;  // the test's own; the tear-down waits until its manager has gone
  std::string m_analyticsDir;
  std::vector<SE_Ref<ISE_LogAnalytics>> m_objects;
};

TEST(LogAnalyticsTableTest, RowsEmptiesAndOnceBits) {
  const CSE_LogAnalytics::SFieldRow* t = CSE_LogAnalytics::FieldTable();
  uint32_t onceBits = 0;
  int empties = 0;
  for (int32_t i = 0; i < 75; ++i) {
    const int32_t id = 5551 + i;
    SCOPED_TRACE(id);
    if (id == 5552 || id == 5600 || id == 5614) {
      EXPECT_EQ(t[i].id, 0);
      EXPECT_EQ(t[i].mask, 0u);
      EXPECT_STREQ(t[i].name, "");
      EXPECT_EQ(t[i].immediate, 0);
      ++empties;
      continue;
    }
    EXPECT_EQ(t[i].id, id);
    EXPECT_EQ(t[i].immediate, 1);
    EXPECT_NE(t[i].mask, 0u);
    EXPECT_GT(std::string(t[i].name).size(), 0u);
    if (t[i].onceBit >= 0) {
      EXPECT_EQ(onceBits & (1u << t[i].onceBit), 0u) << "each once bit belongs to one field";
      onceBits |= 1u << t[i].onceBit;
    }
  }
  EXPECT_EQ(empties, 3);
  EXPECT_EQ(onceBits, 0x3FFu);
  const struct {
    int32_t id;
    const char* name;
    uint32_t mask;
    int32_t type;
    int8_t once;
  } spot[] = {
      {5551, "finder_id", 3, 0, -1},  {5587, "outcome", 1, 2, 0},   {5604, "resolution_at_start", 6, 1, 1},
      {5571, "tb_product_signature", 7, 0, 6}, {5609, "tac_login_name", 8, 1, -1}, {5623, "player_intance_id", 3, 1, -1},
      {5613, "zip_code", 4, 0, 9},    {5625, "user_app", 1, 1, -1},
  };
  for (const auto& s : spot) {
    const auto& row = t[s.id - 5551];
    EXPECT_STREQ(row.name, s.name);
    EXPECT_EQ(row.mask, s.mask) << s.name;
    EXPECT_EQ(row.type, s.type) << s.name;
    EXPECT_EQ(row.onceBit, s.once) << s.name;
  }
}

TEST_F(LogAnalyticsTest, OnceFieldsAreWrittenOnceUntilSent) {
  CSE_LogAnalytics* a = Make();
  Tables(a, A::SE_LOGGER_START);
  EXPECT_EQ(a->SE_SetProperty(5587, S("first")), kOk);
  EXPECT_EQ(a->SE_SetProperty(5587, S("second")), kOk);  // skipped, still success
  CSE_SMValue v;
  ASSERT_EQ(a->SE_GetProperty(5614, v), kOk);
  EXPECT_EQ(static_cast<uint32_t>(v), 1u);
  EXPECT_EQ(a->SE_SendData(A::SE_LOGGER_START, 0, nullptr), kOk);
  auto records = WaitRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("outcome=first"), std::string::npos) << records[0];
  EXPECT_EQ(records[0].find("second"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("table_name=t1"), std::string::npos) << records[0];
  ASSERT_TRUE(WaitUploadsHandled());

  // Sending cleared the mask: the next session may write it again.
  ASSERT_EQ(a->SE_GetProperty(5614, v), kOk);
  EXPECT_EQ(static_cast<uint32_t>(v), 0u);
  EXPECT_EQ(a->SE_SetProperty(5587, S("third")), kOk);
  EXPECT_EQ(a->OnceMask(), 1u);
  Tables(a, A::SE_LOGGER_START);
  EXPECT_EQ(a->SE_SendData(A::SE_LOGGER_START, 0, nullptr), kOk);
  records = WaitRecords(2);
  EXPECT_NE(With(records, "outcome=third"), "");

  // A flush clears the mask as well.
  EXPECT_EQ(a->SE_SetProperty(5604, S("720p")), kOk);
  EXPECT_EQ(a->OnceMask(), 2u);
  EXPECT_EQ(a->SE_FlushAnalyticsData(A::SE_LOGGER_STOP), 0);
  EXPECT_EQ(a->OnceMask(), 0u);
}

TEST_F(LogAnalyticsTest, IdsOutsideTheTableAndEmptyRows) {
  CSE_LogAnalytics* a = Make();
  const struct {
    int32_t id;
    SE::SE_Result result;
  } cases[] = {{5550, kFail}, {5626, kFail}, {5500, kFail}, {5504, kFail}, {5600, kOk}, {5552, kOk}, {5614, kOk},
               {5551, kOk}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(a->SE_SetProperty(c.id, S("v")), c.result);
  }
  CSE_SMValue v;
  EXPECT_EQ(a->SE_GetProperty(5551, v), kFail);
  EXPECT_EQ(a->SE_GetProperty(5502, v), kFail);
  int32_t id = 0;
  EXPECT_EQ(a->SE_EnumProperties(0, id), kFail);
  // The empty rows went through the object's own context and wrote nothing.
  Tables(a, A::SE_LOGGER_START);
  EXPECT_EQ(a->SE_SendData(A::SE_LOGGER_START, 0, nullptr), kOk);
  auto records = WaitRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("finder_id=v"), std::string::npos) << records[0];
  size_t values = 0;
  for (size_t at = records[0].find("=v&"); at != std::string::npos; at = records[0].find("=v&", at + 1)) ++values;
  EXPECT_EQ(values, 1u) << records[0];
}

TEST_F(LogAnalyticsTest, PrivacySwitchStopsEverythingButFeedback) {
  CSE_LogAnalytics* a = Make();
  Tables(a, 15);
  ASSERT_EQ(a->SE_SetProperty(5501, CSE_SMValue(0)), kOk);
  EXPECT_EQ(a->SE_IsLoggingEnabled(), 0);
  const struct {
    uint32_t mask;
    SE::SE_Result result;
  } cases[] = {{7, kFail}, {1, kFail}, {4, kFail}, {8, kOk}, {9, kFail}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(a->LogStats("private", S("x"), c.mask, A::SE_FIELD_STATIC), c.result);
  }
  EXPECT_EQ(a->SE_SetProperty(5609, S("someone")), kOk);  // a feedback field
  EXPECT_EQ(a->SE_SetProperty(5551, S("fid")), kFail);    // start and stop
  EXPECT_EQ(a->SE_SendData(15, 0, nullptr), kOk);
  auto records = WaitRecords(1);
  ASSERT_TRUE(WaitUploadsHandled());
  // Give any other record time to arrive: a second send of feedback makes a sure end mark.
  Tables(a, 8);
  a->LogStats("mark", S("end"), 8, A::SE_FIELD_STATIC);
  EXPECT_EQ(a->SE_SendData(8, 0, nullptr), kOk);
  records = WaitRecords(2);
  ASSERT_EQ(records.size(), 2u) << "only the feedback records went out";
  EXPECT_NE(records[0].find("tac_login_name=someone"), std::string::npos) << records[0];
  EXPECT_EQ(With(records, "private"), With(records, "tac_login_name"));
  EXPECT_EQ(With(records, "fid"), "");

  // Switched on again, the session loggers write.
  ASSERT_EQ(a->SE_SetProperty(5501, CSE_SMValue(1)), kOk);
  CSE_SMValue v;
  ASSERT_EQ(a->SE_GetProperty(5501, v), kOk);
  EXPECT_EQ(static_cast<uint32_t>(v), 1u);
  EXPECT_EQ(a->LogStats("public", S("y"), 7, A::SE_FIELD_STATIC), kOk);
}

TEST_F(LogAnalyticsTest, LoggerSwitchesAndTheSessionId) {
  CSE_LogAnalytics* a = Make();
  // Business logging off: the business logger is flushed and refuses fields; the rest still write.
  ASSERT_EQ(a->SE_SetProperty(5502, CSE_SMValue(0)), kOk);
  EXPECT_EQ(a->LogStats("x", S("1"), 4, A::SE_FIELD_STATIC), kFail);
  EXPECT_EQ(a->LogStats("x", S("1"), 3, A::SE_FIELD_STATIC), kOk);
  EXPECT_EQ(a->SE_SetProperty(5503, S("s-1")), kFail) << "session_id goes to the business logger too";
  ASSERT_EQ(a->SE_SetProperty(5502, CSE_SMValue(1)), kOk);
  EXPECT_EQ(a->SE_SetProperty(5503, S("s-1")), kOk);

  // Start logging off and on.
  a->SE_EnableLogging(A::SE_LOGGER_START, 0);
  EXPECT_EQ(a->LogStats("x", S("1"), 1, A::SE_FIELD_STATIC), kFail);
  EXPECT_EQ(a->LogStats("x", S("1"), 2, A::SE_FIELD_STATIC), kOk);
  a->SE_EnableLogging(A::SE_LOGGER_START, 1);
  Tables(a, 1);
  EXPECT_EQ(a->SE_SetProperty(5503, S("s-2")), kOk);
  EXPECT_EQ(a->SE_SendData(1, 0, nullptr), kOk);
  auto records = WaitRecords(1);
  EXPECT_NE(records[0].find("session_id=s-2"), std::string::npos) << records[0];
  EXPECT_EQ(records[0].find("x=1"), std::string::npos) << "switching on started a new record: " << records[0];

  // Empty names are refused.
  EXPECT_EQ(a->LogStats("", S("1"), 1, A::SE_FIELD_STATIC), kFail);
}

TEST_F(LogAnalyticsTest, UnsentRecordsGoAtTheNextStartWithTheDisconnectSuffix) {
  CSE_LogAnalytics* a = Make();
  Tables(a, 7);
  EXPECT_EQ(a->SE_SetProperty(5551, S("fid-1")), kOk);       // start and stop
  EXPECT_EQ(a->SE_SetProperty(5594, CSE_SMValue(42)), kOk);  // stop and business
  a->UnInitialize();
  m_objects.clear();
  ASSERT_TRUE(WaitNoManager());
  EXPECT_TRUE(Records().empty());

  // The next start finds them in the index and uploads them, the stop and business records marked.
  Make();
  auto records = WaitRecords(3);
  std::string start = With(records, "table_name=t1"), stop = With(records, "table_name=t2"),
              business = With(records, "table_name=t4");
  ASSERT_FALSE(start.empty());
  ASSERT_FALSE(stop.empty());
  ASSERT_FALSE(business.empty());
  EXPECT_NE(start.find("finder_id=fid-1"), std::string::npos) << start;
  EXPECT_EQ(start.find("disconnect_method"), std::string::npos) << start;
  EXPECT_NE(stop.find("disconnect_method=4&"), std::string::npos) << stop;
  EXPECT_NE(stop.find("conn_type=42"), std::string::npos) << stop;
  EXPECT_NE(business.find("disconnect_method=4&"), std::string::npos) << business;
}

TEST_F(LogAnalyticsTest, InertWithoutInitializeAndCachedSends) {
  CSE_LogAnalytics* a = Make(false);
  EXPECT_EQ(a->LogStats("x", S("1"), 1, A::SE_FIELD_STATIC), kFail);
  EXPECT_EQ(a->SE_SetProperty(5551, S("v")), kFail);
  EXPECT_EQ(a->SE_SendData(15, 0, nullptr), kFail);
  EXPECT_EQ(a->SE_SendCachedData(), kFail);
  EXPECT_EQ(a->SE_IsLoggingEnabled(), 1);
  void* out = nullptr;
  EXPECT_EQ(a->SE_GetOtherInterface(1, &out), kOk);
  static_cast<ISE_SMPropSet*>(out)->ReleaseRef();
  EXPECT_EQ(a->SE_GetOtherInterface(2, &out), kFail);
  EXPECT_EQ(a->SE_GetOtherInterface(0, nullptr), kFail);

  // A fresh analytics directory has no index yet: the manager cannot upload cached records now.
  CSE_LogAnalytics* b = Make();
  EXPECT_EQ(b->SE_SendCachedData(), SE::SE_PLAYER_BUSY);
}

TEST_F(LogAnalyticsTest, WithoutAFeedbackUrlFeedbackFieldsFail) {
  // The built-in table has no feedback URL (its hosts are never contacted here: nothing is sent).
  ISE_LogAnalytics* raw = nullptr;
  ASSERT_EQ(NewAnalytics(&raw), kOk);
  m_objects.push_back(SE_Ref<ISE_LogAnalytics>::Adopt(raw));
  ASSERT_EQ(raw->Initialize(nullptr, CSE_UAL_Desc8(m_analyticsDir.c_str())), kOk);
  EXPECT_EQ(raw->LogStats("x", S("1"), 8, A::SE_FIELD_STATIC), kFail);
  EXPECT_EQ(raw->LogStats("x", S("1"), 7, A::SE_FIELD_STATIC), kOk);
  SE_Logger::_LOGGER_CFG_X config;
  auto* impl = static_cast<CSE_LogAnalytics*>(raw);
  EXPECT_EQ(impl->GetLoggerCfg(3, config), kFail);
  EXPECT_EQ(impl->GetLoggerCfg(4, config), kFail);
  ASSERT_EQ(impl->GetLoggerCfg(1, config), kOk);
  EXPECT_EQ(config.m_path, "analytics.gif");
  EXPECT_EQ(config.m_suffixText, "disconnect_method=4&");
  EXPECT_EQ(config.m_directory, m_analyticsDir.c_str());
}

TEST_F(LogAnalyticsTest, EmptyDataDirectoryCachesUnderTheWorkingDirectory) {
  SE_Test::TempDir cwd(true);
  CSE_LogAnalytics* a = Make(false);
  ASSERT_EQ(a->Initialize(Config(), CSE_UAL_Desc8("")), kOk);
  Tables(a, 1);
  EXPECT_EQ(a->SE_SetProperty(5551, S("here")), kOk);
  bool found = false;
  for (const auto& e : std::filesystem::directory_iterator(cwd.Path())) found = found || e.is_regular_file();
  EXPECT_TRUE(found) << "the loggers' files lie in the working directory";
  a->UnInitialize();
  m_objects.clear();
  ASSERT_TRUE(WaitNoManager());
}

TEST_F(LogAnalyticsTest, FieldsFromSeveralThreadsAtOnce) {
  CSE_LogAnalytics* a = Make();
  Tables(a, 7);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (a->SE_SetProperty(5554 + (i % 10), CSE_SMValue(t * 100 + i)) != kOk) ++failures;
        if (a->SE_SetProperty(5587, S("once")) != kOk) ++failures;
        if (i % 25 == 0) a->SE_EnableLogging(A::SE_LOGGER_STOP, 1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(a->SE_SendData(1, 0, nullptr), kOk);
  auto records = WaitRecords(1);
  size_t first = records[0].find("outcome=once");
  EXPECT_NE(first, std::string::npos);
}

// A disconnect empties the common fields on the player's thread while the device session writes one from
// its own (a relay address as the connection opens).
TEST_F(LogAnalyticsTest, CommonFieldsEmptiedWhileAnotherThreadWritesOne) {
  CSE_LogAnalytics* a = Make();
  Tables(a, 7);
  std::atomic<int> failures{0};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i)
      if (a->SE_SetProperty(5619, S(("127.0.0." + std::to_string(i % 250)).c_str())) != kOk) ++failures;
  });
  for (int i = 0; i < 200; ++i) a->SE_FlushCommonFields();
  writer.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
