// The headless program tavra-app run as its own process: started against the loopback configuration fake
// with an archive that accepted the terms, it reaches the initialising screen with the engine running,
// and ends cleanly on SIGTERM, writing its archive. Without accepted terms it waits and asks the
// configuration server for nothing. Once the engine reports it is ready, the login screen follows. A damaged
// or unreadable archive is said (on the standard error and in the engine log of the data folder) and leads to
// no first-launch road; temporary files of killed writes go at the next start; a second program on the same
// data folder ends at once.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "OSAL/File.h"
#include "OSAL/OSALResults.h"
#include "app/AppProgramFixture.h"
#include "platform/LogPath.h"
#include "platform/TemporaryFiles.h"
#include "platform/ui/FileManager.h"
#include "platform/ui/Results.h"
#include "support/KilledWriters.h"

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
  EXPECT_TRUE(std::filesystem::exists(Doc(NUILifeCycleController::kConfigCacheFileName)));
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
  EXPECT_FALSE(std::filesystem::exists(Doc(NUILifeCycleController::kConfigCacheFileName)));
}

// The terms of use are the road of a first launch (no archive) or of an archive that says they were not
// accepted. An archive that is damaged, or that cannot be read, was made after the terms were answered: the
// program says on its standard error which file and why, and goes on to the initialising screen. A damaged
// one is kept aside and replaced at the next write; one that cannot be read is kept where it is.
TEST_F(AppMainTest, ADamagedOrUnreadableArchiveIsSaidAndNoFirstLaunch) {
  struct Row {
    const char* name;
    std::function<void()> make;
    const char* said;
    bool keptAside;
  };
  const std::string damaged = "this is not an archive";
  const Row rows[] = {
      {"damaged", [&] { WriteFile(Doc(NUIDataArchiver::kFileName), damaged); },
       ": damaged (not a readable archive); kept as ", true},
      {"cannot be read", [&] { std::filesystem::create_directory(Doc(NUIDataArchiver::kFileName)); },
       ": cannot be read (", false},
  };
  StartConfigFake();
  WriteFile(m_work.File("TPEK.ini"),
            "[Engine.Settings]\nservice.config_server = http://127.0.0.1:" + std::to_string(m_fake.Port()) + "\n");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(Doc(NUIDataArchiver::kFileName));
    std::filesystem::remove(Doc(NUIDataArchiver::kBadFileName));
    r.make();
    m_text.clear();
    m_lines.clear();
    Run({"--data-dir", m_docs.Path(), "--resources", m_resources.Path()}, {}, true);
    const std::string said = "settings archive " + Doc(NUIDataArchiver::kFileName) + r.said;
    EXPECT_TRUE(WaitText(said)) << m_text << testing::PrintToString(m_lines);
    ASSERT_TRUE(WaitLine("main-state 1")) << testing::PrintToString(m_lines);
    for (const std::string& line : m_lines) EXPECT_NE(line, "main-state 0");
    EXPECT_EQ(Terminate(), 0);
    ClosePipe();
    // The same notice is in the engine log, a file of the data folder.
    EXPECT_NE(ReadFile(Doc(kLogFileName)).find(said), std::string::npos) << ReadFile(Doc(kLogFileName));
    if (r.keptAside) {
      EXPECT_EQ(ReadFile(Doc(NUIDataArchiver::kBadFileName)), damaged);
      // The termination wrote a new archive, which says the terms were accepted.
      auto a = PL::Make<NUIDataArchiver>();
      EXPECT_EQ(a->mLoadResult, NUIDataArchiver::LoadResult::Read);
      EXPECT_TRUE(a->mMiscData->mEulaAccepted);
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(Doc(NUIDataArchiver::kFileName)));
      EXPECT_FALSE(std::filesystem::exists(Doc(NUIDataArchiver::kBadFileName)));
    }
  }
}

// Writes killed half-way (the view layer's and the engine's writers, each in a child process killed in the
// middle of a write) leave their temporary files in the documents folder; the next start of the program
// removes them, and only them.
TEST_F(AppMainTest, TemporaryFilesOfKilledWritesGoAtTheNextStart) {
  const std::string payload(2u << 20, 'p');
  auto ours = [](const std::string& name) { return SE_Platform::IsTemporaryName(name); };
  constexpr int kEach = 12;
  WriteFile(Doc("bulk.dat"), payload);
  WriteFile(Doc("m1001_Tavraboxes.dat"), payload);
  const int view = SE_Test::KillWritersMidWrite(
      m_docs.Path(), kEach,
      [&] {
        return PL::FileManager::WriteAtomically(Doc("bulk.dat"), payload.data(), payload.size(), 0600) == PL::kOK;
      },
      ours);
  const int engine = SE_Test::KillWritersMidWrite(
      m_docs.Path(), kEach,
      [&] {
        return SE_OSAL::ISE_OSAL_File::SE_ReplaceFile(Doc("m1001_Tavraboxes.dat").c_str(), payload.data(),
                                                      static_cast<uint32_t>(payload.size())) == SE_OSAL::SE_OSAL_OK;
      },
      ours);
  EXPECT_EQ(view, kEach);
  EXPECT_EQ(engine, kEach);
  size_t hidden = 0, suffixed = 0;
  for (const std::string& n : SE_Test::NamesIn(m_docs.Path(), ours)) {
    hidden += n.rfind(".bulk.dat.", 0) == 0;
    suffixed += n.rfind("m1001_Tavraboxes.dat.tmp-", 0) == 0;
  }
  EXPECT_EQ(hidden, static_cast<size_t>(view));
  EXPECT_EQ(suffixed, static_cast<size_t>(engine));
  // Names near ours that no writer of ours makes.
  const std::vector<std::string> others = {".bulk.dat.abc", "bulk.dat.tmp-ab", "bulk.dat.XXXXXX", ".hidden"};
  for (const std::string& n : others) WriteFile(Doc(n), "not ours");

  // The removal runs as the view manager is made, before its first screen: the program is ended once that
  // screen shows.
  Run({"--data-dir", m_docs.Path(), "--resources", m_resources.Path()});
  EXPECT_TRUE(WaitLine("main-state 0"));
  EXPECT_EQ(Terminate(), 0);
  EXPECT_TRUE(SE_Test::NamesIn(m_docs.Path(), ours).empty());
  for (const std::string& n : others) EXPECT_EQ(ReadFile(Doc(n)), "not ours") << n;
  // The files the killed writers were replacing hold one whole write each.
  EXPECT_EQ(ReadFile(Doc("bulk.dat")), payload);
  EXPECT_EQ(ReadFile(Doc("m1001_Tavraboxes.dat")), payload);
}

// One program at a time on a data folder: a second start while the first runs says the folder is in use and
// exits with status 4, writing nothing there; the first goes on. Once the first has ended (the system lets its
// lock go), the folder can be used again.
TEST_F(AppMainTest, ASecondProgramOnTheSameDataFolderEnds) {
  StartConfigFake();
  WriteFile(m_work.File("TPEK.ini"),
            "[Engine.Settings]\nservice.config_server = http://127.0.0.1:" + std::to_string(m_fake.Port()) + "\n");
  WriteAcceptedArchive();
  const std::vector<std::string> args = {"--data-dir", m_docs.Path(), "--resources", m_resources.Path()};
  const Child first = Start(args);
  Take(first);
  ASSERT_TRUE(WaitLine("main-state 1")) << testing::PrintToString(m_lines);
  const std::string archive = ReadFile(Doc(NUIDataArchiver::kFileName));

  const Child second = Start(args, {}, true);
  Take(second);
  EXPECT_EQ(Status(), 4);
  EXPECT_NE(m_text.find("tavra-app: the data folder " + m_docs.Path() +
                        " is in use by another running program; this one ends"),
            std::string::npos)
      << m_text;
  EXPECT_EQ(m_text.find("main-state"), std::string::npos) << m_text;
  ClosePipe();
  EXPECT_EQ(ReadFile(Doc(NUIDataArchiver::kFileName)), archive);

  Take(first);
  m_text.clear();
  m_lines.clear();
  EXPECT_EQ(Terminate(), 0);
  ClosePipe();
  m_text.clear();
  m_lines.clear();
  Run(args);
  EXPECT_TRUE(WaitLine("main-state 1")) << testing::PrintToString(m_lines);
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(AppMainTest, RefusesUnknownArguments) {
  Run({"--bogus"});
  EXPECT_EQ(Status(), 2);
}

}  // namespace
}  // namespace NUI_Test
