// Helpers shared by the logger tests: the HTTP fake on 127.0.0.1, a per-test analytics directory, reading
// back what the fake received, and bounded waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HTTP/Http.h"
#include "Logger/CacheLogIndex.h"
#include "Logger/LoggerManager.h"
#include "fakes/PeerProcess.h"
#include "support/HttpLayer.h"
#include "support/LoopbackPort.h"
#include "support/ProgramHttpSlot.h"
#include "support/TempDir.h"
#include "support/Wait.h"

// Success of any facility (file writes answer with the platform layer's 0, the rest with 0x120000).
#define SE_EXPECT_OK(expr) EXPECT_PRED1(SE::SE_Succeeded, (expr))
#define SE_ASSERT_OK(expr) ASSERT_PRED1(SE::SE_Succeeded, (expr))

namespace SE_LoggerTest {

inline std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }
inline CSE_UAL_Desc8 Desc(const std::string& s) { return CSE_UAL_Desc8(s.data(), static_cast<uint32_t>(s.size())); }

inline std::string FileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

using SE_Test::WaitUntil;

using SE_Test::ClosedPort;

// One request as the fake recorded it.
struct Request {
  std::string method;
  std::string target;
  std::string body;
};

// The requests of a "requests" or "wait_requests" reply, in arrival order.
inline std::vector<Request> ParseRequests(const std::string& reply) {
  std::vector<Request> out;
  const std::string mark = "{\"conn\":";
  for (size_t at = reply.find(mark); at != std::string::npos;) {
    size_t next = reply.find(mark, at + mark.size());
    std::string one = reply.substr(at, next == std::string::npos ? std::string::npos : next - at);
    out.push_back(
        {SE_Test::JsonMember(one, "method"), SE_Test::JsonMember(one, "target"), SE_Test::JsonMember(one, "body")});
    at = next;
  }
  return out;
}

// The HTTP fake, the analytics directory, a use of the HTTP layer for the whole test and a logger manager
// slot of the test's own (the manager uploads over the HTTP layer the test started).
class LoggerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_fake.Start("httpfake.py")) << m_fake.Error();
    ASSERT_FALSE(m_dir.Path().empty());
    ASSERT_TRUE(SE::SE_Succeeded(m_httpLayer.Start(m_dir.Path())));
  }

  void TearDown() override {
    // A manager lives on while its upload pass runs; the next test needs a new one.
    EXPECT_TRUE(WaitNoManager());
    m_httpLayer.Stop();
  }

  bool WaitNoManager() {
    return WaitUntil([this] { return !m_loggers.Exists(); });
  }

  std::string Server() const { return "http://127.0.0.1:" + std::to_string(m_fake.Port()); }
  std::string Dir() const { return m_dir.Path(); }
  std::string IndexPath() const { return m_dir.File(SE_Logger::CSE_CacheLogIndex::kIndexFileName); }
  std::string Index() const { return FileContent(IndexPath()); }

  SE_Logger::_LOGGER_CFG_X Config(const std::string& path, uint8_t suffixFlag = 0,
                                  const std::string& suffix = "") const {
    SE_Logger::_LOGGER_CFG_X c;
    c.m_directory = m_dir.Path().c_str();
    c.m_server = Server().c_str();
    c.m_path = path.c_str();
    c.m_suffixFlag = suffixFlag;
    c.m_suffixText = suffix.c_str();
    return c;
  }

  SE_Ref<SE_Logger::ISE_LoggerManager> Manager() {
    SE_Logger::_LOGGER_MGR_CFG_X config;
    config.m_directory = m_dir.Path().c_str();
    SE_Ref<SE_Logger::ISE_LoggerManager> m;
    EXPECT_EQ(GetManager(m.Out(), config), SE_Logger::SE_LOGGER_OK);
    return m;
  }

  // The manager of the test's slot, as the logger layer hands it out.
  SE::SE_Result GetManager(SE_Logger::ISE_LoggerManager** out, const SE_Logger::_LOGGER_MGR_CFG_X& config) {
    return SE_Logger::ISE_LoggerManager::SE_GetLoggerManager(m_loggers, SE_Test::ProgramHttpSlot(), out,
                                                             config);
  }

  static SE_Logger::CSE_LoggerManager* Impl(const SE_Ref<SE_Logger::ISE_LoggerManager>& m) {
    return static_cast<SE_Logger::CSE_LoggerManager*>(m.Get());
  }

  bool Ok(const std::string& reply) { return reply.find("\"ok\":true") != std::string::npos; }

  void Route(const std::string& path, const std::string& reply, const std::string& match = "prefix") {
    ASSERT_TRUE(Ok(m_fake.Control("{\"cmd\":\"route\",\"path\":\"" + path + "\",\"match\":\"" + match +
                                  "\",\"reply\":" + reply + "}")));
  }

  std::vector<Request> Requests(const std::string& prefix = "/") {
    return ParseRequests(m_fake.Control("{\"cmd\":\"requests\",\"path\":\"" + prefix + "\"}"));
  }

  // Waits (bounded) until at least n requests under prefix arrived and returns them all.
  std::vector<Request> WaitRequests(size_t n, const std::string& prefix = "/") {
    std::string reply = m_fake.Control("{\"cmd\":\"wait_requests\",\"count\":" + std::to_string(n) + ",\"path\":\"" +
                                           prefix + "\",\"timeout_ms\":30000}",
                                       std::chrono::seconds(40));
    return ParseRequests(reply);
  }

  // The cache files (and their "_Dynamic" companions) in the directory.
  std::vector<std::string> CacheFiles() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.Path())) {
      std::string name = e.path().filename().string();
      if (name != SE_Logger::CSE_CacheLogIndex::kIndexFileName) out.push_back(name);
    }
    return out;
  }

  SE_Test::PeerProcess m_fake;
  SE_Test::TempDir m_dir;
  SE_Test::HttpLayer m_httpLayer{SE_Test::ProgramHttpSlot()};
  // The test's own; the tear-down waits until its manager has gone.
  SE_Logger::SE_LoggerManagerSlot m_loggers;
};

}  // namespace SE_LoggerTest

namespace SE_LoggerTest {

inline SE_Ref<SE_Logger::ISE_Logger> MakeLogger(const SE_Ref<SE_Logger::ISE_LoggerManager>& m,
                                                const SE_Logger::_LOGGER_CFG_X& config) {
  SE_Logger::ISE_Logger* logger = nullptr;
  EXPECT_EQ(m->SE_GetLogger(&logger, config), SE_Logger::SE_LOGGER_OK);
  return SE_Ref<SE_Logger::ISE_Logger>::Adopt(logger);
}

inline SE_Ref<SE_Logger::ISE_LoggerGeneric> MakeGeneric(const SE_Ref<SE_Logger::ISE_LoggerManager>& m,
                                                        const SE_Logger::_LOGGER_CFG_X& config) {
  SE_Logger::ISE_LoggerGeneric* logger = nullptr;
  EXPECT_EQ(m->SE_GetGenericLogger(&logger, config), SE_Logger::SE_LOGGER_OK);
  return SE_Ref<SE_Logger::ISE_LoggerGeneric>::Adopt(logger);
}

// The index records of an index text.
inline std::vector<SE_Logger::_CACHE_LOG_INFO_X> IndexRecords(const std::string& text) {
  return SE_Logger::CSE_CacheLogIndex::ParseIndex(Desc(text));
}

// The one index record naming file, or none.
inline bool FindRecord(const std::string& text, const std::string& file, SE_Logger::_CACHE_LOG_INFO_X* out = nullptr) {
  for (auto& r : IndexRecords(text)) {
    if (Text(r.m_cacheFile) == file) {
      if (out) *out = r;
      return true;
    }
  }
  return false;
}

}  // namespace SE_LoggerTest
