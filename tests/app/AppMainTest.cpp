// The headless program tavra-app run as its own process: started against the loopback configuration fake
// with an archive that accepted the terms, it reaches the initialising screen with the engine running,
// and ends cleanly on SIGTERM, writing its archive. Without accepted terms it waits and asks the
// configuration server for nothing. Once the engine reports it is ready, the login screen follows.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/AppProgramFixture.h"

namespace NUI_Test {
namespace {

using AppMainTest = AppProgramTest;

TEST_F(AppMainTest, ProgramIsBuilt) { EXPECT_TRUE(std::filesystem::exists(Program())) << Program(); }

TEST_F(AppMainTest, ReachesTheInitialisingScreenWithTheEngineRunningAndEndsCleanly) {
  StartConfigFake();
  WriteFile(m_work.File("TPEK.ini"),
            "[Engine.Settings]\nservice.config_server = http://127.0.0.1:" + std::to_string(m_fake.Port()) + "\n");
  WriteAcceptedArchive();
  Run({"--data-dir", m_docs.Path(), "--resources", m_resources.Path()});
  ASSERT_TRUE(WaitLine("main-state 1")) << testing::PrintToString(m_lines);
  // The engine runs: it asked the fake for the configuration with the program's identity.
  const std::string seen = m_fake.Control(
      R"({"cmd":"wait_requests","count":1,"path":"/configservices/rest/v2/configuration","timeout_ms":30000})");
  EXPECT_TRUE(SE_Test::ReplyOk(seen)) << seen;
  const std::string requests = m_fake.Control(R"({"cmd":"requests","path":"/configservices/rest/v2/configuration"})");
  EXPECT_NE(requests.find("/product/tpm-iphone/version/1.0/device/"), std::string::npos) << requests;
  EXPECT_TRUE(std::filesystem::exists(Doc(NUIViewManager::kConfigCacheFileName)));
  EXPECT_TRUE(std::filesystem::exists(Doc("Default.tpr")));

  std::filesystem::remove(Doc(NUIDataArchiver::kFileName));
  EXPECT_EQ(Terminate(), 0);
  // The termination wrote the archive.
  struct stat st {};
  ASSERT_EQ(::stat(Doc(NUIDataArchiver::kFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(PL::Make<NUIDataArchiver>()->mMiscData->mEulaAccepted);
}

TEST_F(AppMainTest, ReachesTheLoginScreenOnceTheEngineIsReady) {
  StartConfigFake();
  WriteFile(m_work.File("TPEK.ini"),
            "[Engine.Settings]\nservice.config_server = http://127.0.0.1:" + std::to_string(m_fake.Port()) + "\n");
  WriteAcceptedArchive();
  Run({"--data-dir", m_docs.Path(), "--resources", m_resources.Path()});
  // Initialising, then (no stored login) the login screen once the engine reported it was ready.
  ASSERT_TRUE(WaitLine("main-state 1")) << testing::PrintToString(m_lines);
  ASSERT_TRUE(WaitLine("main-state 4")) << testing::PrintToString(m_lines);
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(AppMainTest, WaitsForTheTermsWithoutTouchingTheNetwork) {
  StartConfigFake();
  WriteFile(m_work.File("TPEK.ini"),
            "[Engine.Settings]\nservice.config_server = http://127.0.0.1:" + std::to_string(m_fake.Port()) + "\n");
  Run({"--data-dir", m_docs.Path(), "--resources", m_resources.Path(), "--seconds", "1"});
  // It ends by itself after the time given, having shown the terms only.
  EXPECT_TRUE(WaitLine("main-state 0"));
  EXPECT_EQ(Status(60s), 0);
  EXPECT_EQ(m_fake.Control(R"({"cmd":"requests","path":"/configservices"})").find("\"path\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Doc(NUIViewManager::kConfigCacheFileName)));
}

TEST_F(AppMainTest, RefusesUnknownArguments) {
  Run({"--bogus"});
  EXPECT_EQ(Status(), 2);
}

}  // namespace
}  // namespace NUI_Test
