// The generic logger against the HTTP fake: entries and common records, one request per entry, delivered
// entries marked in place, a failed entry kept for the restored walk (which steps over delivered ones),
// entries too long for their length field, and memory mode.

#include "LoggerTestSupport.h"

namespace SE_LoggerTest {
namespace {

using namespace SE_Logger;

class GenericLoggerTest : public LoggerFixture {
 protected:
  // A record holding text.
  static SE_Ref<ISE_LoggerRecord> Record(const SE_Ref<ISE_LoggerGeneric>& g, const std::string& text) {
    SE_Ref<ISE_LoggerRecord> r;
    EXPECT_EQ(g->SE_GetLoggerRecord(r.Out()), SE_LOGGER_OK);
    if (r && !text.empty()) {
      EXPECT_EQ(r->SE_LogData(Desc(text)), SE_LOGGER_OK);
    }
    return r;
  }
  std::string LastIndexed() {
    auto records = IndexRecords(Index());
    return records.empty() ? std::string() : Text(records.back().m_cacheFile);
  }
  bool WaitUploadsHandled(const SE_Ref<ISE_LoggerManager>& m) {
    return WaitUntil([&] { return Impl(m)->SenderCount() == 0; });
  }
};

TEST_F(GenericLoggerTest, EntriesAreUploadedOneRequestEachAndFlushedWhenAllDelivered) {
  Route("/gen", R"({"status":200})");
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Ref<ISE_LoggerGeneric> g = MakeGeneric(m, Config("gen"));
  ASSERT_TRUE(g);
  std::string file = LastIndexed();
  _CACHE_LOG_INFO_X record;
  ASSERT_TRUE(FindRecord(Index(), file, &record));
  EXPECT_EQ(record.m_kind, 1u);

  EXPECT_EQ(g->SE_AddRecord(Record(g, "table_name=x&").Get()), 0);
  EXPECT_EQ(FileContent(file), "00180table_name=x&");
  // A common record applies only to entries added after it.
  EXPECT_EQ(g->SE_AddCommonRecord(Record(g, "v=2&").Get()), SE_LOGGER_OK);
  EXPECT_EQ(g->SE_AddRecord(Record(g, "a=1&").Get()), 0);
  EXPECT_EQ(g->SE_AddRecord(Record(g, "b=2&").Get()), 0);
  EXPECT_EQ(FileContent(file), "00180table_name=x&00130v=2&a=1&00130v=2&b=2&");
  EXPECT_EQ(g->SE_AddRecord(nullptr), SE_LOGGER_FAIL);
  EXPECT_EQ(g->SE_AddRecord(Record(g, "").Get()), SE_LOGGER_FAIL);
  EXPECT_EQ(g->SE_AddCommonRecord(Record(g, "").Get()), SE_LOGGER_FAIL);

  EXPECT_EQ(g->SE_SendData(1, nullptr), SE_LOGGER_OK);
  EXPECT_EQ(Requests("/").size(), 0u);
  EXPECT_EQ(g->SE_SendData(0, nullptr), SE_HTTP::SE_HTTP_OK);
  std::vector<Request> got = WaitRequests(3, "/gen/");
  ASSERT_EQ(got.size(), 3u);
  // No "table_name" check for generic records.
  EXPECT_EQ(got[0].target, "/gen/table_name=x&");
  EXPECT_EQ(got[1].target, "/gen/v=2&a=1&");
  EXPECT_EQ(got[2].target, "/gen/v=2&b=2&");
  ASSERT_TRUE(WaitUploadsHandled(m));
  EXPECT_FALSE(Exists(file));
  EXPECT_FALSE(FindRecord(Index(), file));
}

TEST_F(GenericLoggerTest, FailedEntryStaysAndTheRestoredWalkStepsOverDeliveredOnes) {
  ASSERT_TRUE(Ok(m_fake.Control(
      R"({"cmd":"route","path":"/g2","match":"prefix","replies":[{"status":200},{"status":500},{"status":200}]})")));
  std::string file;
  {
    SE_Ref<ISE_LoggerManager> m = Manager();
    SE_Ref<ISE_LoggerGeneric> g = MakeGeneric(m, Config("g2"));
    file = LastIndexed();
    for (const char* text : {"e=a&", "e=b&", "e=c&"}) ASSERT_EQ(g->SE_AddRecord(Record(g, text).Get()), 0);
    g->SE_SendData(0, nullptr);
    ASSERT_EQ(WaitRequests(3, "/g2/").size(), 3u);
    ASSERT_TRUE(WaitUploadsHandled(m));
    // Delivered entries are marked; the failed one is not, and the logger keeps its file and index record.
    EXPECT_EQ(FileContent(file), "00091e=a&00090e=b&00091e=c&");
    EXPECT_TRUE(FindRecord(Index(), file));
  }
  ASSERT_TRUE(WaitNoManager());
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"clear_requests"})")));
  Route("/g2", R"({"status":200})");

  SE_Ref<ISE_LoggerManager> m = Manager();
  std::vector<Request> got = WaitRequests(1, "/g2/");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/g2/e=b&");
  ASSERT_TRUE(WaitUntil([&] { return !Exists(file) && Index().empty(); }));
  EXPECT_EQ(Requests("/g2/").size(), 1u);
}

// Generic loggers of one server share one sender: their walks interleave on it, one request at a time, and
// the first logger to finish does not take the sender away from the other.
TEST_F(GenericLoggerTest, LoggersOfOneServerShareTheirSender) {
  // The fake holds the first reply until b's entry has been handed over while a's first is in flight.
  ASSERT_TRUE(Ok(m_fake.Control(
      R"({"cmd":"route","path":"/share","match":"prefix","replies":[{"status":200,"hold":"share-first"},{"status":200}]})")));
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Ref<ISE_LoggerGeneric> a = MakeGeneric(m, Config("share"));
  std::string fileA = LastIndexed();
  SE_Ref<ISE_LoggerGeneric> b = MakeGeneric(m, Config("share"));
  std::string fileB = LastIndexed();
  ASSERT_TRUE(a && b);
  ASSERT_NE(fileA, fileB);
  for (const char* text : {"l=a&n=1&", "l=a&n=2&", "l=a&n=3&"}) ASSERT_EQ(a->SE_AddRecord(Record(a, text).Get()), 0);
  ASSERT_EQ(b->SE_AddRecord(Record(b, "l=b&n=1&").Get()), 0);

  EXPECT_EQ(a->SE_SendData(0, nullptr), SE_HTTP::SE_HTTP_OK);
  EXPECT_EQ(Impl(m)->SenderCount(), 1u);
  // Queued behind a's request in flight on the same sender.
  EXPECT_EQ(b->SE_SendData(0, nullptr), 0);
  EXPECT_EQ(Impl(m)->SenderCount(), 1u);
  ASSERT_EQ(WaitRequests(1, "/share/").size(), 1u);
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"release","name":"share-first"})")));

  std::vector<Request> got = WaitRequests(4, "/share/");
  ASSERT_EQ(got.size(), 4u);
  std::vector<std::string> ofA;
  for (const Request& r : got)
    if (r.target.rfind("/share/l=a&", 0) == 0) ofA.push_back(r.target);
  EXPECT_EQ(ofA, (std::vector<std::string>{"/share/l=a&n=1&", "/share/l=a&n=2&", "/share/l=a&n=3&"}));
  EXPECT_EQ(got[1].target, "/share/l=b&n=1&") << "b's entry went out right after a's first";
  ASSERT_TRUE(WaitUploadsHandled(m));
  // Every entry of both was delivered: both flushed themselves.
  EXPECT_FALSE(Exists(fileA));
  EXPECT_FALSE(Exists(fileB));
  EXPECT_TRUE(WaitUntil([&] { return Index().empty(); })) << Index();
}

TEST_F(GenericLoggerTest, EntriesOverTheLengthFieldAreRefused) {
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Ref<ISE_LoggerGeneric> g = MakeGeneric(m, Config("big"));
  std::string file = LastIndexed();
  EXPECT_EQ(g->SE_AddRecord(Record(g, std::string(9995, 'x')).Get()), SE_LOGGER_FAIL);
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(g->SE_AddRecord(Record(g, std::string(9994, 'x')).Get()), 0);
  std::string content = FileContent(file);
  ASSERT_EQ(content.size(), 9999u);
  EXPECT_EQ(content.substr(0, 5), "99990");
  // The common text counts too.
  EXPECT_EQ(g->SE_AddCommonRecord(Record(g, "c=1&").Get()), SE_LOGGER_OK);
  EXPECT_EQ(g->SE_AddRecord(Record(g, std::string(9991, 'y')).Get()), SE_LOGGER_FAIL);
  EXPECT_EQ(g->SE_AddRecord(Record(g, std::string(9990, 'y')).Get()), 0);
  EXPECT_EQ(FileContent(file).size(), 2u * 9999u);
  // Flushed without upload: file and index record gone.
  EXPECT_EQ(g->SE_FlushData(), SE_LOGGER_OK);
  EXPECT_FALSE(Exists(file));
  EXPECT_FALSE(FindRecord(Index(), file));
}

TEST_F(GenericLoggerTest, MemoryModeAndReset) {
  Route("/mem", R"({"status":200})");
  SE_Ref<ISE_LoggerManager> m = Manager();
  _LOGGER_CFG_X config = Config("mem");
  config.m_cacheToFile = 0;
  SE_Ref<ISE_LoggerGeneric> g = MakeGeneric(m, config);
  EXPECT_EQ(g->SE_AddRecord(Record(g, "k=1&").Get()), SE_LOGGER_OK);
  EXPECT_EQ(g->SE_SendData(1, nullptr), SE_LOGGER_FAIL);
  g->SE_SendData(0, nullptr);
  EXPECT_EQ(WaitRequests(1, "/mem/")[0].target, "/mem/k=1&");
  ASSERT_TRUE(WaitUploadsHandled(m));
  // All delivered: the logger flushed itself, a second walk finds nothing to send.
  EXPECT_EQ(g->SE_SendData(0, nullptr), SE_LOGGER_FAIL);
  EXPECT_EQ(g->SE_Reset(), SE_LOGGER_OK);
  EXPECT_TRUE(CacheFiles().empty());
  EXPECT_FALSE(Exists(IndexPath()));
}

}  // namespace
}  // namespace SE_LoggerTest
