// The network wake-up over the HTTP fake: one GET of the configured address's path and query, read and
// dropped; running until the answer (or the failure) came; a second start while one runs does nothing;
// addresses without a scheme or a host are refused without traffic.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Base/PlayerResults.h"
#include "Engine/Engine.h"
#include "ViewManager/NetworkWakeUp.h"
#include "fakes/PeerProcess.h"

namespace {

bool WakeControlOk(const std::string& reply) { return reply.find("\"ok\":true") != std::string::npos; }

// Waits (bounded) until the wake-up is no longer running.
bool WakeUpEnded(const NUINetworkWakeUp& w) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (w.IsRunning()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class NetworkWakeUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SE::SE_Engine::SE_AddHttpUse(), SE::SE_PLAYER_OK);
    m_used = true;
    ASSERT_TRUE(m_fake.Start("httpfake.py")) << m_fake.Error();
    m_base = "http://127.0.0.1:" + std::to_string(m_fake.Port());
  }
  void TearDown() override {
    m_fake.Stop();
    if (m_used) SE::SE_Engine::SE_ReleaseHttpUse();
  }
  void Route(const std::string& path, const std::string& reply) {
    ASSERT_TRUE(WakeControlOk(m_fake.Control(R"({"cmd":"route","path":")" + path + R"(","reply":)" + reply + "}")));
  }
  std::string Requests(const std::string& path) {
    return m_fake.Control(R"({"cmd":"requests","path":")" + path + R"("})");
  }
  static size_t Count(const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find("\"seq\":"); at != std::string::npos; at = log.find("\"seq\":", at + 1)) ++n;
    return n;
  }
  SE_Test::PeerProcess m_fake;
  std::string m_base;
  bool m_used = false;
};

TEST_F(NetworkWakeUpTest, OneGetOfThePathAndQuery) {
  struct Case {
    const char* name;
    const char* reply;
  } cases[] = {
      {"answered", R"({"status":200,"body":"awake"})"},
      {"error status", R"({"status":503,"body":"later"})"},
      {"closed without reply", R"({"action":"close"})"},
      {"trickled", R"({"status":200,"body":"a slow answer","trickle":{"bytes":3,"delay_ms":5}})"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/wake" + std::to_string(round++);
    Route(path, c.reply);
    NUINetworkWakeUp wake;
    ASSERT_TRUE(wake.Start(m_base + path + "?from=cell"));
    ASSERT_TRUE(WakeUpEnded(wake));
    const std::string log = Requests(path);
    EXPECT_EQ(Count(log), 1u) << log;
    EXPECT_NE(log.find("\"target\":\"" + path + "?from=cell\""), std::string::npos) << log;
    EXPECT_NE(log.find(R"("method":"GET")"), std::string::npos) << log;
    // Once ended, it starts again.
    ASSERT_TRUE(wake.Start(m_base + path));
    ASSERT_TRUE(WakeUpEnded(wake));
    EXPECT_EQ(Count(Requests(path)), 2u);
  }
}

// A start while the fetch runs is refused and sends nothing; the object going waits for the fetch.
TEST_F(NetworkWakeUpTest, ASecondStartWhileOneRunsDoesNothing) {
  Route("/held", R"({"status":200,"body":"late","hold":"wake-held"})");
  {
    NUINetworkWakeUp wake;
    ASSERT_TRUE(wake.Start(m_base + "/held"));
    ASSERT_TRUE(
        WakeControlOk(m_fake.Control(R"({"cmd":"wait_requests","count":1,"path":"/held","timeout_ms":20000})")));
    EXPECT_TRUE(wake.IsRunning());
    EXPECT_FALSE(wake.Start(m_base + "/held"));
    EXPECT_TRUE(wake.IsRunning());
    ASSERT_TRUE(WakeControlOk(m_fake.Control(R"({"cmd":"release","name":"wake-held"})")));
    ASSERT_TRUE(WakeUpEnded(wake));
  }
  EXPECT_EQ(Count(Requests("/held")), 1u);
}

TEST_F(NetworkWakeUpTest, AddressesWithoutSchemeOrHostAreRefused) {
  for (const char* url : {"", "127.0.0.1/wake", "://127.0.0.1/wake", "http://", "http:///wake"}) {
    SCOPED_TRACE(url);
    NUINetworkWakeUp wake;
    EXPECT_FALSE(wake.Start(url));
    EXPECT_FALSE(wake.IsRunning());
  }
  EXPECT_EQ(Count(Requests("/")), 0u);
}

}  // namespace
