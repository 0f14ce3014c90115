// The field logger and the logger manager against the HTTP fake, with the analytics directory in a
// temporary folder: record texts, files and index records through a record's life, the outcome of an
// upload by reply, restored uploads when the manager is made again, and broken or unsafe index records.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Logger/FieldLogger.h"
#include "LoggerTestSupport.h"
#include "OSAL/Clock.h"
#include "OSAL/OSALResults.h"
#include "support/FileLimit.h"
#include "support/Gate.h"

namespace SE_LoggerTest {
namespace {

using namespace SE_Logger;

constexpr const char* kSuffix = "disconnect_method=4&";

CSE_UAL_Desc8 N(const char* s) { return CSE_UAL_Desc8(s); }
CSE_SMValue S(const char* s) { return CSE_SMValue(CSE_UAL_Desc8(s)); }
CSE_SMValue I(int32_t v) { return CSE_SMValue(v); }

class FieldLoggerTest : public LoggerFixture {
 protected:
  // The cache file of the last index record (a live logger lists its file when it is made).
  std::string LastIndexed() {
    auto records = IndexRecords(Index());
    return records.empty() ? std::string() : Text(records.back().m_cacheFile);
  }
  // Waits until every sender has been handed back: the completions of all uploads have been handled.
  bool WaitUploadsHandled(const SE_Ref<ISE_LoggerManager>& m) {
    return WaitUntil([&] { return Impl(m)->SenderCount() == 0; });
  }
  // A cache file name of the loggers' own form in the test directory.
  std::string OwnFile(int n) {
    char name[64];
    std::snprintf(name, sizeof name, "00000000-0000-00000000-0000-%08x", n);
    return Dir() + "/" + name;
  }
  std::string Rec(const std::string& file, const std::string& path, const std::string& suffix = "", int flag = 0,
                  int kind = 0) {
    return file + "," + Server() + "," + path + ",1," + suffix + "," + std::to_string(flag) + "," +
           std::to_string(kind) + ";";
  }
};

TEST_F(FieldLoggerTest, RecordTextFilesAndIndexThroughOneUpload) {
  Route("/an", R"({"status":200})");
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Ref<ISE_Logger> logger = MakeLogger(m, Config("an"));
  ASSERT_TRUE(logger);
  std::string file = LastIndexed();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.rfind(Dir() + "/", 0), 0u);
  EXPECT_EQ(file.size(), Dir().size() + 1 + 36);
  // 16 random bytes as lower-case hexadecimal in groups of 8-4-8-4-8, the form a restored logger accepts.
  EXPECT_TRUE(CSE_CacheLogIndex::IsOwnCacheFile(Desc(Dir()), Desc(file))) << file;
  EXPECT_FALSE(Exists(file)) << "the file is made by the first field";

  SE_EXPECT_OK(logger->SE_LogField(N("rate"), I(5), 1));
  SE_EXPECT_OK(logger->SE_LogField(N("table_name"), S("x"), 0));
  SE_EXPECT_OK(logger->SE_LogField(N("rate"), I(7), 1));
  SE_EXPECT_OK(logger->SE_LogField(N("n"), S("a b&c"), 0));
  SE_EXPECT_OK(logger->SE_LogField(N("i"), I(-12), 0));
  SE_EXPECT_OK(logger->SE_LogData(N("raw=1&")));
  EXPECT_EQ(FileContent(file), "table_name=x&n=a%20b%26c&i=-12&raw=1&");

  EXPECT_EQ(logger->SE_SendData(0, nullptr), SE_HTTP::SE_HTTP_OK);
  std::vector<Request> got = WaitRequests(1, "/an/");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  // Dynamic fields follow the static ones, once each with the latest value.
  EXPECT_EQ(got[0].target, "/an/table_name=x&n=a%20b%26c&i=-12&raw=1&rate=7&");

  // Delivered: the files and the index record are gone.
  ASSERT_TRUE(WaitUploadsHandled(m));
  EXPECT_FALSE(Exists(file));
  EXPECT_FALSE(Exists(file + "_Dynamic"));
  EXPECT_FALSE(FindRecord(Index(), file));
}

// Writes that fail half-way (a file-size limit in a child process) leave the index and a record's file as
// they were (a field that cannot be stored is reported; a logger whose file cannot be listed works on
// unlisted); the same writes go through without the limit.
TEST_F(FieldLoggerTest, FailedWritesKeepTheIndexAndRecordFiles) {
  Route("/an", R"({"status":200})");
  // An index that a new record would push past the limit (its one foreign record is never touched).
  const std::string padded = Rec(Dir() + "/elsewhere", "p" + std::string(4050, 'q'));
  const std::string big(6000, 'b');
  enum What { kIndex, kRecordFile };
  const struct {
    const char* name;
    What what;
  } cases[] = {{"the index, when a logger lists its file", kIndex},
               {"a record's file, when a field is added", kRecordFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(IndexPath(), c.what == kIndex ? padded : "");
    int code = SE_Test::RunWithFileSizeLimit(4096, [&] {
      SE_Ref<ISE_LoggerManager> m = Manager();
      ISE_Logger* raw = nullptr;
      const SE::SE_Result made = m->SE_GetLogger(&raw, Config("an"));
      SE_Ref<ISE_Logger> logger = SE_Ref<ISE_Logger>::Adopt(raw);
      // A file that could not be listed leaves the logger working, unlisted (it then sends live only).
      if (c.what == kIndex) return SE::SE_Succeeded(made) && logger ? 0 : 1;
      if (!logger || SE::SE_Failed(logger->SE_LogField(N("table_name"), S("x"), 0))) return 2;
      return SE::SE_Failed(logger->SE_LogField(N("big"), S(big.c_str()), 0)) ? 0 : 1;
    });
    if (code == 120) GTEST_SKIP() << "the file-size limit cannot be set here";
    EXPECT_EQ(code, 0);
    if (c.what == kIndex) {
      EXPECT_EQ(Index(), padded);
    } else {
      std::string file = LastIndexed();
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(FileContent(file), "table_name=x&");
      std::filesystem::remove(file);
    }
  }
  // Without the limit both writes go through.
  WriteFile(IndexPath(), padded);
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Ref<ISE_Logger> logger = MakeLogger(m, Config("an"));
  ASSERT_TRUE(logger);
  EXPECT_EQ(Index().rfind(padded, 0), 0u);
  EXPECT_GT(Index().size(), padded.size());
  SE_EXPECT_OK(logger->SE_LogField(N("table_name"), S("x"), 0));
  SE_EXPECT_OK(logger->SE_LogField(N("big"), S(big.c_str()), 0));
  EXPECT_EQ(FileContent(LastIndexed()), "table_name=x&big=" + big + "&");
}

TEST_F(FieldLoggerTest, RefusedInputChangesNothing) {
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Ref<ISE_Logger> logger = MakeLogger(m, Config("an"));
  std::string file = LastIndexed();
  SE_Ref<ISE_SMData> data;
  ASSERT_EQ(ISE_SMData::SE_SMNewData(data.Out()), 0);
  struct Case {
    const char* name;
    CSE_SMValue value;
    uint8_t dynamic;
    SE::SE_Result result;
  } cases[] = {
      {"", I(1), 0, SE_LOGGER_FAIL},
      {"", I(1), 1, SE_LOGGER_FAIL},
      {"e", S(""), 0, SE_HTTP::SE_HTTP_FAIL},  // an empty value fails in the encoding
      {"e", S(""), 1, SE_HTTP::SE_HTTP_FAIL},
      {"d", CSE_SMValue(data.Get()), 0, SE_LOGGER_FAIL},
      {"o", CSE_SMValue(static_cast<ISE_BaseEx*>(data.Get())), 1, SE_LOGGER_FAIL},
      {"z", CSE_SMValue(), 0, SE_LOGGER_FAIL},
  };
  for (const Case& c : cases) EXPECT_EQ(logger->SE_LogField(N(c.name), c.value, c.dynamic), c.result) << c.name;
  EXPECT_EQ(logger->SE_LogCommonField(N("e"), S("")), SE_HTTP::SE_HTTP_FAIL);
  EXPECT_EQ(logger->SE_LogData(N("")), SE_LOGGER_FAIL);
  EXPECT_FALSE(Exists(file));

  // Without encoding an empty value text is refused by the logger itself.
  _LOGGER_CFG_X plain = Config("an");
  plain.m_urlEncode = 0;
  SE_Ref<ISE_Logger> raw = MakeLogger(m, plain);
  std::string rawFile = LastIndexed();
  EXPECT_EQ(raw->SE_LogField(N("e"), S(""), 0), SE_LOGGER_FAIL);
  SE_EXPECT_OK(raw->SE_LogField(N("a b"), S("c&d"), 0));
  EXPECT_EQ(FileContent(rawFile), "a b=c&d&");

  ISE_Logger** none = nullptr;
  EXPECT_EQ(m->SE_GetLogger(none, Config("an")), SE_LOGGER_FAIL);
  _LOGGER_MGR_CFG_X config;
  EXPECT_EQ(GetManager(nullptr, config), SE_LOGGER_FAIL);
}

// The slow collector holds its reply until released: the first send ends by its own 500 ms time-out, and the
// next manager's send, with the restored time-out, gets the reply after 2.5 s. Both run on the manual clock,
// moved once the collector has the request (the transfer itself runs in real time).
TEST_F(FieldLoggerTest, UploadOutcomeDecidesWhatStays) {
  struct Case {
    const char* path;
    const char* reply;  // null: the connection is refused
    uint32_t timeoutMs;
    bool delivered;
  } cases[] = {
      {"ok200", R"({"status":200})", 4000, true},
      {"no204", R"({"status":204})", 4000, false},
      {"err500", R"({"status":500})", 4000, false},
      {"refused", nullptr, 4000, false},
      {"slow", R"({"status":200,"hold":"slow"})", 500, false},
  };
  const std::string refusedServer = "http://127.0.0.1:" + std::to_string(ClosedPort());
  std::vector<std::string> kept;
  {
    SE_Ref<ISE_LoggerManager> m = Manager();
    for (const Case& c : cases) {
      if (c.reply) Route(std::string("/") + c.path, c.reply);
      _LOGGER_CFG_X config = Config(c.path, 1, kSuffix);
      if (!c.reply) config.m_server = refusedServer.c_str();
      config.m_requestTimeout = c.timeoutMs;
      SE_Ref<ISE_Logger> logger = MakeLogger(m, config);
      std::string file = LastIndexed();
      SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S(c.path), 0));
      const bool held = std::string(c.path) == "slow";
      std::optional<SE_OSAL::SE_ManualClock> clock;
      if (held) clock.emplace();
      logger->SE_SendData(0, nullptr);
      if (held) {
        // Short of its time-out the upload still waits for the reply; at the time-out it ends.
        ASSERT_EQ(WaitRequests(1, "/slow/").size(), 1u);
        clock->Advance(std::chrono::milliseconds(c.timeoutMs - 1));
        EXPECT_EQ(Impl(m)->SenderCount(), 1u) << "ended before its time-out";
        clock->Advance(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(WaitUploadsHandled(m)) << c.path;
      clock.reset();
      EXPECT_EQ(Exists(file), !c.delivered) << c.path;
      _CACHE_LOG_INFO_X record;
      EXPECT_EQ(FindRecord(Index(), file, &record), !c.delivered) << c.path;
      if (!c.delivered) {
        // Listed without the suffix from the first send on.
        EXPECT_EQ(record.m_suffixFlag, 0u) << c.path;
        kept.push_back(c.path);
      }
    }
    // A live send never carries the suffix.
    for (const Request& r : Requests("/")) EXPECT_EQ(r.target.find(kSuffix), std::string::npos) << r.target;
  }
  ASSERT_TRUE(WaitNoManager());
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"clear_requests"})")));

  // The next manager uploads what stayed, without the suffix, with the restored time-out of 5000 ms (the
  // slow reply, let go 2.5 s later, now arrives in time); only the refused one stays. The clock goes before
  // the manager, which is released on the system clock.
  Route("/no204", R"({"status":200})");
  Route("/err500", R"({"status":200})");
  SE_Ref<ISE_LoggerManager> m;
  std::optional<SE_OSAL::SE_ManualClock> clock;
  clock.emplace();
  m = Manager();
  EXPECT_EQ(Impl(m)->SendState(), CSE_LoggerManager::kSendStateReady);
  for (const char* path : {"no204", "err500", "slow"}) {
    std::vector<Request> got = WaitRequests(1, std::string("/") + path + "/");
    ASSERT_EQ(got.size(), 1u) << path;
    EXPECT_EQ(got[0].target, std::string("/") + path + "/table_name=" + path + "&");
  }
  clock->Advance(std::chrono::milliseconds(2500));
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"release","name":"slow"})")));
  ASSERT_TRUE(WaitUntil([&] { return IndexRecords(Index()).size() == 1; }));
  EXPECT_EQ(Text(IndexRecords(Index())[0].m_path), "refused");
  EXPECT_TRUE(WaitUntil([&] { return CacheFiles().size() == 1; }));
  clock.reset();
}

TEST_F(FieldLoggerTest, OnStopRecordNeverSentIsRestoredWithItsSuffix) {
  std::string file;
  {
    // First start: no index file, so no cached upload for this manager's life.
    SE_Ref<ISE_LoggerManager> m = Manager();
    EXPECT_EQ(Impl(m)->SendState(), CSE_LoggerManager::kSendStateRefused);
    EXPECT_EQ(m->SE_SendCachedData(), SE_LOGGER_CACHED_REFUSED);
    SE_Ref<ISE_Logger> logger = MakeLogger(m, Config("stop", 1, kSuffix));
    file = LastIndexed();
    EXPECT_EQ(Index(), file + "," + Server() + ",stop,1," + kSuffix + ",1,0;");
    SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("stop"), 0));
    SE_ASSERT_OK(logger->SE_LogField(N("dur"), I(42), 0));
    EXPECT_EQ(m->SE_SendCachedData(), SE_LOGGER_CACHED_REFUSED);
  }
  ASSERT_TRUE(WaitNoManager());
  EXPECT_TRUE(Exists(file));

  Route("/stop", R"({"status":200})");
  SE_Ref<ISE_LoggerManager> m = Manager();
  std::vector<Request> got = WaitRequests(1, "/stop/");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, std::string("/stop/table_name=stop&dur=42&") + kSuffix);
  ASSERT_TRUE(WaitUntil([&] { return !Exists(file) && Index().empty(); }));
  EXPECT_TRUE(Exists(IndexPath()));
  EXPECT_EQ(m->SE_SendCachedData(), SE_LOGGER_OK);
}

TEST_F(FieldLoggerTest, CachedRecordsAreUploadedOneAtATimeInIndexOrder) {
  std::string f1 = OwnFile(1), f2 = OwnFile(2);
  WriteFile(f1, "table_name=one&");
  WriteFile(f2, "table_name=two&");
  WriteFile(f2 + "_Dynamic", "d=1&");
  WriteFile(IndexPath(), Rec(f1, "slow") + Rec(f2, "fast", kSuffix, 1));
  Route("/slow", R"({"status":200,"hold":"slow"})");
  Route("/fast", R"({"status":200})");

  SE_Ref<ISE_LoggerManager> m = Manager();
  ASSERT_EQ(WaitRequests(1, "/slow/").size(), 1u);
  // The second record waits until the first upload has ended (the fake holds its reply until let go).
  EXPECT_EQ(Requests("/fast/").size(), 0u);
  // Let go of the manager: the pass keeps it until the pass has ended, and it then goes on its own
  // context thread.
  m.Reset();
  EXPECT_TRUE(m_loggers.Exists());
  EXPECT_EQ(Requests("/fast/").size(), 0u);
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"release","name":"slow"})")));
  std::vector<Request> got = WaitRequests(1, "/fast/");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, std::string("/fast/table_name=two&d=1&") + kSuffix);
  std::vector<Request> all = Requests("/");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].target, "/slow/table_name=one&");
  ASSERT_TRUE(WaitUntil([&] { return Index().empty() && CacheFiles().empty(); }));
  EXPECT_TRUE(WaitNoManager());
}

TEST_F(FieldLoggerTest, BrokenAndForeignIndexRecordsAreNotTouched) {
  SE_Test::TempDir outside;
  std::string foreign = outside.File("secret");
  WriteFile(foreign, "table_name=evil&");
  std::string notes = Dir() + "/notes.txt";
  WriteFile(notes, "table_name=notes&");
  std::string missing = OwnFile(3);
  std::string noTable = OwnFile(4);
  WriteFile(noTable, "a=1&");
  WriteFile(noTable + "_Dynamic", "b=2&");
  std::string unknownKind = OwnFile(5);
  WriteFile(unknownKind, "table_name=kind7&");
  std::string good = OwnFile(6);
  WriteFile(good, "table_name=good&");

  std::string untouched = Rec(foreign, "ok") + Rec(notes, "ok") + "garbage;" + Rec(Dir() + "/../x", "ok") +
                          Rec(unknownKind, "ok", "", 0, 7);
  WriteFile(IndexPath(), untouched + Rec(missing, "ok") + Rec(noTable, "ok") + Rec(good, "ok"));
  Route("/ok", R"({"status":200})");

  SE_Ref<ISE_LoggerManager> m = Manager();
  std::vector<Request> got = WaitRequests(1, "/ok/");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/ok/table_name=good&");
  // A missing file and a record without "table_name" go with their index records; skipped records stay
  // byte for byte; files outside the directory or not named like ours are neither read nor deleted.
  ASSERT_TRUE(WaitUntil([&] { return Index() == untouched; })) << Index();
  EXPECT_FALSE(Exists(noTable));
  EXPECT_FALSE(Exists(noTable + "_Dynamic"));
  EXPECT_FALSE(Exists(good));
  EXPECT_TRUE(Exists(foreign));
  EXPECT_TRUE(Exists(notes));
  EXPECT_TRUE(Exists(unknownKind));
  EXPECT_EQ(Requests("/ok/").size(), 1u);
}

TEST_F(FieldLoggerTest, SeparatorsInServerOrPathKeepTheRecordOutOfTheIndex) {
  Route("/a,b", R"({"status":200})");
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"route","path":"/c;d","match":"prefix","reply":{"status":200}})")));
  SE_Ref<ISE_LoggerManager> m = Manager();
  for (const char* path : {"a,b", "c;d"}) {
    SE_Ref<ISE_Logger> logger = MakeLogger(m, Config(path));
    ASSERT_TRUE(logger) << path;
    EXPECT_TRUE(IndexRecords(Index()).empty()) << Index();
    SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("x"), 0));
    logger->SE_SendData(0, nullptr);
    std::vector<Request> got = WaitRequests(1, std::string("/") + path + "/");
    ASSERT_EQ(got.size(), 1u) << path;
    EXPECT_EQ(got[0].target, std::string("/") + path + "/table_name=x&");
    ASSERT_TRUE(WaitUploadsHandled(m));
  }
  EXPECT_TRUE(CacheFiles().empty());
  EXPECT_EQ(Index(), "");
}

TEST_F(FieldLoggerTest, NoUploadFlagCopyFileAndMissingTableName) {
  Route("/c", R"({"status":200})");
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Ref<ISE_Logger> logger = MakeLogger(m, Config("c", 1, kSuffix));
  std::string file = LastIndexed();
  SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("c"), 0));

  // Built and checked, the index record loses its suffix flag, nothing is sent or copied.
  EXPECT_EQ(logger->SE_SendData(1, nullptr), SE_LOGGER_OK);
  _CACHE_LOG_INFO_X record;
  ASSERT_TRUE(FindRecord(Index(), file, &record));
  EXPECT_EQ(record.m_suffixFlag, 0u);
  EXPECT_EQ(Requests("/").size(), 0u);

  std::string copy = m_dir.File("copy.txt");
  CSE_UAL_Desc8 copyName = Desc(copy);
  EXPECT_EQ(logger->SE_SendData(1, &copyName), 0);
  EXPECT_EQ(FileContent(copy), "table_name=c&\r\n");
  EXPECT_EQ(Requests("/").size(), 0u);
  // Uploaded and copied.
  EXPECT_EQ(logger->SE_SendData(0, &copyName), 0);
  EXPECT_EQ(WaitRequests(1, "/c/")[0].target, "/c/table_name=c&");
  EXPECT_EQ(FileContent(copy), "table_name=c&\r\ntable_name=c&\r\n");
  ASSERT_TRUE(WaitUploadsHandled(m));
  // Delivered: the record's file is gone, so sending it again fails.
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(logger->SE_SendData(1, &copyName), SE_OSAL::SE_OSAL_NOT_FOUND);

  // A record without "table_name" is never sent: it goes with its files and index record.
  ASSERT_EQ(logger->SE_Reset(), SE_LOGGER_FAIL);  // no common fields
  std::string second = LastIndexed();
  ASSERT_NE(second, file);
  SE_ASSERT_OK(logger->SE_LogField(N("a"), I(1), 0));
  SE_ASSERT_OK(logger->SE_LogField(N("b"), I(2), 1));
  EXPECT_EQ(logger->SE_SendData(0, nullptr), SE_LOGGER_FAIL);
  EXPECT_FALSE(Exists(second));
  EXPECT_FALSE(Exists(second + "_Dynamic"));
  EXPECT_FALSE(FindRecord(Index(), second));
  EXPECT_EQ(Requests("/").size(), 1u);
}

TEST_F(FieldLoggerTest, CommonFieldsStartEveryLaterRecord) {
  Route("/r", R"({"status":200})");
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Ref<ISE_Logger> logger = MakeLogger(m, Config("r"));
  std::string first = LastIndexed();
  SE_ASSERT_OK(logger->SE_LogCommonField(N("app"), S("tpm")));
  SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("a"), 0));
  logger->SE_SendData(0, nullptr);
  ASSERT_TRUE(WaitUploadsHandled(m));

  EXPECT_EQ(logger->SE_Reset(), 0);
  std::string second = LastIndexed();
  EXPECT_NE(second, first);
  EXPECT_EQ(FileContent(second), "app=tpm&");
  SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("b"), 0));
  logger->SE_SendData(0, nullptr);
  ASSERT_TRUE(WaitUploadsHandled(m));

  EXPECT_EQ(logger->SE_FlushCommonFields(), SE_LOGGER_OK);
  EXPECT_EQ(logger->SE_Reset(), SE_LOGGER_FAIL);  // no common fields, but the new record is started
  std::string third = LastIndexed();
  EXPECT_NE(third, second);
  SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("c"), 0));
  logger->SE_SendData(0, nullptr);
  ASSERT_TRUE(WaitUploadsHandled(m));

  std::vector<Request> got = Requests("/r/");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].target, "/r/app=tpm&table_name=a&");
  EXPECT_EQ(got[1].target, "/r/app=tpm&table_name=b&");
  EXPECT_EQ(got[2].target, "/r/table_name=c&");
  EXPECT_TRUE(CacheFiles().empty());
  EXPECT_EQ(Index(), "");
}

TEST_F(FieldLoggerTest, MemoryModeKeepsNoFiles) {
  Route("/fb", R"({"status":200})");
  SE_Ref<ISE_LoggerManager> m = Manager();
  _LOGGER_CFG_X config = Config("fb");
  config.m_cacheToFile = 0;
  SE_Ref<ISE_Logger> logger = MakeLogger(m, config);
  EXPECT_FALSE(Exists(IndexPath()));
  SE_ASSERT_OK(logger->SE_LogField(N("text"), I(3), 1));
  SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("fb"), 0));
  logger->SE_SendData(0, nullptr);
  EXPECT_EQ(WaitRequests(1, "/fb/")[0].target, "/fb/table_name=fb&text=3&");
  ASSERT_TRUE(WaitUploadsHandled(m));

  // Flushing forgets the record; a new one starts empty.
  EXPECT_EQ(logger->SE_FlushData(), SE_LOGGER_OK);
  SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("fb2"), 0));
  logger->SE_SendData(0, nullptr);
  EXPECT_EQ(WaitRequests(2, "/fb/")[1].target, "/fb/table_name=fb2&");
  ASSERT_TRUE(WaitUploadsHandled(m));
  EXPECT_TRUE(CacheFiles().empty());
  EXPECT_FALSE(Exists(IndexPath()));
}

// Sends follow one another without waiting: the completion of an upload hands the logger's sender back on
// the context thread while the next send takes one. Every send gets a sender and answers success.
TEST_F(FieldLoggerTest, SendsRacingTheCompletionsOfEarlierUploads) {
  Route("/rc", R"({"status":200})");
  SE_Ref<ISE_LoggerManager> m = Manager();
  _LOGGER_CFG_X config = Config("rc");
  config.m_cacheToFile = 0;
  SE_Ref<ISE_Logger> logger = MakeLogger(m, config);
  ASSERT_TRUE(logger);
  constexpr int kSends = 300;
  int failed = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < kSends && std::chrono::steady_clock::now() < end; ++i) {
    SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("rc"), 0));
    if (SE::SE_Failed(logger->SE_SendData(0, nullptr))) ++failed;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_FALSE(WaitRequests(1, "/rc/").empty());
  EXPECT_TRUE(WaitUploadsHandled(m));
}

// A record its user goes on writing to (no reset) while its upload is in flight: the upload's delivery takes
// away only what it sent. The fake holds the reply until the writes are done, so the delivery comes after
// them; what was written meanwhile (static fields, and a dynamic file saved again) is there for the next
// upload, which sends it, and whose delivery then leaves nothing.
TEST_F(FieldLoggerTest, WritesWhileAnUploadIsInFlightOutliveItsDelivery) {
  struct Case {
    const char* name;
    bool saveAgain;  // the dynamic fields are saved again (a send without upload) before the delivery
    std::string kept, keptDynamic, second;
  } cases[] = {
      {"static fields", false, "table_name=b&c=3&", "", "table_name=b&c=3&rate=2&"},
      {"dynamic file saved again", true, "table_name=b&c=3&", "rate=2&", "table_name=b&c=3&rate=2&"},
  };
  SE_Ref<ISE_LoggerManager> m = Manager();
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A hold of this round's own: once released, the fake answers at once.
    const std::string hold = "wo-" + std::to_string(++round);
    Route("/wo", R"({"status":200,"hold":")" + hold + R"("})");
    ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"clear_requests"})")));
    _LOGGER_CFG_X config = Config("wo");
    config.m_requestTimeout = 30000;
    SE_Ref<ISE_Logger> logger = MakeLogger(m, config);
    ASSERT_TRUE(logger);
    const std::string file = LastIndexed();
    SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("a"), 0));
    SE_ASSERT_OK(logger->SE_LogField(N("rate"), I(1), 1));
    SE_ASSERT_OK(logger->SE_SendData(0, nullptr));
    ASSERT_EQ(WaitRequests(1, "/wo/").size(), 1u);
    // The reply is still held back: these writes come before the delivery.
    SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("b"), 0));
    SE_ASSERT_OK(logger->SE_LogField(N("c"), I(3), 0));
    SE_ASSERT_OK(logger->SE_LogField(N("rate"), I(2), 1));
    if (c.saveAgain) {
      SE_ASSERT_OK(logger->SE_SendData(1, nullptr));
    }
    EXPECT_NE(Impl(m)->SenderCount(), 0u) << "delivered before the reply";
    ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"release","name":")" + hold + R"("})")));
    ASSERT_TRUE(WaitUploadsHandled(m));
    EXPECT_EQ(FileContent(file), c.kept);
    EXPECT_EQ(Exists(file + "_Dynamic"), !c.keptDynamic.empty());
    if (!c.keptDynamic.empty()) {
      EXPECT_EQ(FileContent(file + "_Dynamic"), c.keptDynamic);
    }
    EXPECT_TRUE(FindRecord(Index(), file)) << "a record with something left stays listed";

    SE_ASSERT_OK(logger->SE_SendData(0, nullptr));
    std::vector<Request> got = WaitRequests(2, "/wo/");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].target, "/wo/table_name=a&rate=1&");
    EXPECT_EQ(got[1].target, "/wo/" + c.second);
    ASSERT_TRUE(WaitUploadsHandled(m));
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(file + "_Dynamic"));
    EXPECT_FALSE(FindRecord(Index(), file));
  }
}

// Records sent back to back without waiting for any upload, the user writing on between the sends, in
// file and memory mode and with replies at once or a little late: every field written reaches the
// collector in some record, every send answers success, and once all is delivered nothing is left.
TEST_F(FieldLoggerTest, BackToBackRecordsAllArrive) {
  struct Case {
    const char* path;
    uint8_t toFile;
    int replyDelayMs;
  } cases[] = {{"bbfile", 1, 0}, {"bbslow", 1, 30}, {"bbmem", 0, 0}};
  constexpr int kRecords = 40;
  SE_Ref<ISE_LoggerManager> m = Manager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Route(std::string("/") + c.path, R"({"status":200,"delay_ms":)" + std::to_string(c.replyDelayMs) + "}");
    _LOGGER_CFG_X config = Config(c.path);
    config.m_cacheToFile = c.toFile;
    config.m_requestTimeout = 30000;
    SE_Ref<ISE_Logger> logger = MakeLogger(m, config);
    ASSERT_TRUE(logger);
    int sent = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (; sent < kRecords && std::chrono::steady_clock::now() < end; ++sent) {
      SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S(c.path), 0));
      SE_ASSERT_OK(logger->SE_LogField(N("n"), I(sent), 0));
      SE_ASSERT_OK(logger->SE_LogField(N("last"), I(sent), 1));
      SE_EXPECT_OK(logger->SE_SendData(0, nullptr));
    }
    ASSERT_TRUE(WaitUntil([&] { return Impl(m)->SenderCount() == 0; }, std::chrono::seconds(60)));
    std::string all;
    for (const Request& r : Requests(std::string("/") + c.path + "/")) all += "&" + r.target.substr(r.target.find('/', 1) + 1);
    for (int i = 0; i < sent; ++i) EXPECT_NE(all.find("&n=" + std::to_string(i) + "&"), std::string::npos) << "n=" << i;
    EXPECT_NE(all.find("last=" + std::to_string(sent - 1) + "&"), std::string::npos);
    if (c.toFile == 1) {
      EXPECT_TRUE(WaitUntil([&] { return CacheFiles().empty(); }));
      EXPECT_TRUE(WaitUntil([&] { return IndexRecords(Index()).empty(); })) << Index();
    }
  }
}

// The save timer runs on the manual clock: short of its period nothing is saved, at it the dynamic file
// holds the last values. The clock goes before the logger and the manager, which are released on the
// system clock.
TEST_F(FieldLoggerTest, SaveTimerWritesTheDynamicFile) {
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Ref<ISE_Logger> logger = MakeLogger(m, Config("d"));
  std::string file = LastIndexed();
  const std::string dynamicFile = file + "_Dynamic";
  const std::chrono::milliseconds period(5000);  // the loggers' save period
  {
    SE_OSAL::SE_ManualClock clock;
    SE_ASSERT_OK(logger->SE_LogField(N("rate"), I(5), 1));
    SE_ASSERT_OK(logger->SE_LogField(N("q"), S("hi there"), 1));
    SE_ASSERT_OK(logger->SE_LogField(N("rate"), I(6), 1));
    // A save short of the period would have been posted by the time Advance returns; the context is given a
    // bounded real time to write it.
    clock.Advance(period - std::chrono::milliseconds(1));
    EXPECT_FALSE(WaitUntil([&] { return Exists(dynamicFile); }, std::chrono::milliseconds(200)))
        << "saved before the period: " << FileContent(dynamicFile);
    ASSERT_TRUE(clock.AdvanceUntil([&] { return FileContent(dynamicFile) == "rate=6&q=hi%20there&"; },
                                   std::chrono::milliseconds(100), 4 * period))
        << FileContent(dynamicFile);
    EXPECT_GE(clock.Elapsed(), period);
    // The logger can be released while its timer runs.
    logger.Reset();
  }
}

// Holds the first dynamic-field save between taking the values and writing them until released; later saves
// pass. Notes every save's text.
class HoldFirstSave final : public ISE_DynamicSaveStep {
 public:
  void OnDynamicValuesTaken(const CSE_UAL_Desc8& text) override {
    bool first;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_taken.push_back(Text(text));
      first = m_taken.size() == 1;
    }
    if (first) m_gate.Enter();
  }
  // Waits (bounded) until the first save is held.
  bool WaitHeld() { return m_gate.WaitEntered(); }
  void Release() { m_gate.Release(); }
  std::vector<std::string> Taken() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_taken;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_taken;
  SE_Test::HoldingGate m_gate;
};

// The save timer's expiry (on the manager's context) and a send (on the user's thread) both save the dynamic
// fields: a save that took the values before the user's last change must not write them over the newer ones
// once both are done. The first save is held after taking the values; a second save of a newer value completes
// meanwhile; the first, released, leaves the newer value in the file.
TEST_F(FieldLoggerTest, ConcurrentSavesLeaveTheLatestDynamicValues) {
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Ref<ISE_Logger> logger = MakeLogger(m, Config("cs"));
  auto* impl = dynamic_cast<CSE_Logger*>(logger.Get());
  ASSERT_NE(impl, nullptr);
  const std::string dynamicFile = LastIndexed() + "_Dynamic";
  HoldFirstSave step;
  impl->SetSaveStep(&step);
  SE_ASSERT_OK(logger->SE_LogField(N("v"), I(1), 1));
  std::atomic<SE::SE_Result> first{SE_LOGGER_FAIL};
  std::thread older([&] { first = impl->SaveDynamicFields(); });
  const bool held = step.WaitHeld();
  if (held) {
    SE_EXPECT_OK(logger->SE_LogField(N("v"), I(2), 1));
    SE_EXPECT_OK(impl->SaveDynamicFields());
    EXPECT_EQ(FileContent(dynamicFile), "v=2&");
  }
  step.Release();
  older.join();
  ASSERT_TRUE(held);
  SE_EXPECT_OK(first.load());
  EXPECT_EQ(step.Taken(), (std::vector<std::string>{"v=1&", "v=2&"}));
  EXPECT_EQ(FileContent(dynamicFile), "v=2&");
  impl->SetSaveStep(nullptr);
}

// A send while the timer's save has taken the values but not written them yet: the send's own save finds
// nothing changed, but must not read the file before those values are in it. The upload carries them.
TEST_F(FieldLoggerTest, ASendWhileAnotherSaveIsHeldUploadsTheValuesThatSaveTook) {
  Route("/hs", R"({"status":200})");
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Ref<ISE_Logger> logger = MakeLogger(m, Config("hs"));
  auto* impl = dynamic_cast<CSE_Logger*>(logger.Get());
  ASSERT_NE(impl, nullptr);
  const std::string dynamicFile = LastIndexed() + "_Dynamic";
  HoldFirstSave step;
  impl->SetSaveStep(&step);
  SE_ASSERT_OK(logger->SE_LogField(N("table_name"), S("x"), 0));
  SE_ASSERT_OK(logger->SE_LogField(N("v"), I(1), 1));
  std::atomic<SE::SE_Result> first{SE_LOGGER_FAIL};
  std::thread timerSave([&] { first = impl->SaveDynamicFields(); });
  const bool held = step.WaitHeld();
  if (held) {
    EXPECT_FALSE(Exists(dynamicFile));
    EXPECT_EQ(logger->SE_SendData(0, nullptr), SE_HTTP::SE_HTTP_OK);
  }
  step.Release();
  timerSave.join();
  ASSERT_TRUE(held);
  SE_EXPECT_OK(first.load());
  std::vector<Request> got = WaitRequests(1, "/hs/");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/hs/table_name=x&v=1&");
  ASSERT_TRUE(WaitUploadsHandled(m));
  impl->SetSaveStep(nullptr);
}

TEST_F(FieldLoggerTest, OneManagerForTheSlot) {
  SE_Ref<ISE_LoggerManager> m = Manager();
  SE_Test::TempDir other;
  _LOGGER_MGR_CFG_X config;
  config.m_directory = other.Path().c_str();
  SE_Ref<ISE_LoggerManager> again;
  ASSERT_EQ(GetManager(again.Out(), config), SE_LOGGER_OK);
  EXPECT_EQ(again.Get(), m.Get());
  SE_Ref<ISE_Logger> a = MakeLogger(m, Config("a", 1, kSuffix));
  SE_Ref<ISE_Logger> b = MakeLogger(again, Config("b"));
  auto records = IndexRecords(Index());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Text(records[0].m_path), "a");
  EXPECT_EQ(Text(records[1].m_path), "b");
  EXPECT_NE(Text(records[0].m_cacheFile), Text(records[1].m_cacheFile));
  EXPECT_FALSE(Exists(other.File(CSE_CacheLogIndex::kIndexFileName)));
}

// A sender leaves the pool when its last user hands it back, even while a passing reference to it (the
// one a logger sends through) is still held: its completion may hand it back before the send call returns.
TEST_F(FieldLoggerTest, SenderLeavesThePoolWithItsLastUserWhateverReferencesRemain) {
  SE_Ref<ISE_LoggerManager> m = Manager();
  CSE_LoggerManager* impl = Impl(m);
  const CSE_UAL_Desc8 server = Desc(Server());

  CSE_LogSender* own = nullptr;
  ASSERT_EQ(impl->GetLogSender(SE_LOG_SENDER_OWN, server, &own), SE_LOGGER_OK);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(impl->SenderCount(), 1u);
  SE_Ref<CSE_LogSender> passing(own);
  EXPECT_EQ(impl->ReleaseLogSender(own), SE_LOGGER_OK);
  EXPECT_EQ(impl->SenderCount(), 0u);
  passing.Reset();

  // A shared sender stays while any of its users still has it.
  CSE_LogSender* first = nullptr;
  CSE_LogSender* second = nullptr;
  ASSERT_EQ(impl->GetLogSender(SE_LOG_SENDER_SHARED, server, &first), SE_LOGGER_OK);
  ASSERT_EQ(impl->GetLogSender(SE_LOG_SENDER_SHARED, server, &second), SE_LOGGER_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(impl->SenderCount(), 1u);
  passing = SE_Ref<CSE_LogSender>(first);
  EXPECT_EQ(impl->ReleaseLogSender(first), SE_LOGGER_OK);
  EXPECT_EQ(impl->SenderCount(), 1u);
  EXPECT_EQ(impl->ReleaseLogSender(second), SE_LOGGER_OK);
  EXPECT_EQ(impl->SenderCount(), 0u);
}

TEST_F(FieldLoggerTest, ManagerGotAndDroppedFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        _LOGGER_MGR_CFG_X config;
        config.m_directory = Dir().c_str();
        ISE_LoggerManager* m = nullptr;
        if (GetManager(&m, config) != SE_LOGGER_OK || !m) {
          ++failures;
          continue;
        }
        // A manager handed out is a live one: it makes loggers.
        ISE_Logger* logger = nullptr;
        _LOGGER_CFG_X lc = Config("x");
        lc.m_cacheToFile = 0;
        if (m->SE_GetLogger(&logger, lc) != SE_LOGGER_OK) ++failures;
        if (logger) logger->ReleaseRef();
        m->ReleaseRef();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(WaitNoManager());
}

TEST_F(FieldLoggerTest, LoggersOnSeveralThreads) {
  Route("/mt", R"({"status":200})");
  WriteFile(IndexPath(), "");
  SE_Ref<ISE_LoggerManager> m = Manager();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        SE_Ref<ISE_Logger> logger = MakeLogger(m, Config("mt"));
        if (!logger) return;
        logger->SE_LogField(N("table_name"), S("mt"), 0);
        logger->SE_LogField(N("t"), I(t), 0);
        logger->SE_LogField(N("i"), I(i), 1);
        logger->SE_SendData(0, nullptr);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<Request> got = WaitRequests(kThreads * kPerThread, "/mt/");
  EXPECT_EQ(got.size(), static_cast<size_t>(kThreads * kPerThread));
  // Every record was delivered and removed; no index record was lost or left behind.
  EXPECT_TRUE(WaitUntil([&] { return CacheFiles().empty() && Index().empty(); })) << Index();
  EXPECT_TRUE(WaitUploadsHandled(m));
}

}  // namespace
}  // namespace SE_LoggerTest
