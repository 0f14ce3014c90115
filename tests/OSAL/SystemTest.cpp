#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "OSAL/Lock.h"
#include "OSAL/Log.h"
#include "OSAL/Memory.h"
#include "OSAL/OSALResults.h"
#include "OSAL/Sys.h"
#include "OSAL/Thread.h"
#include "OSAL/LogWrite.h"
#include "platform/LogPath.h"
#include "support/TempDir.h"

using namespace SE_OSAL;

namespace {

TEST(OsalMemory, NullAndZeroLengthRules) {
  EXPECT_EQ(ISE_OSAL_Memory::SE_Alloc(0), nullptr);
  char a[4] = {'a', 'b', 'c', 'd'}, b[4] = {'a', 'b', 'c', 'e'};
  EXPECT_EQ(ISE_OSAL_Memory::SE_Memcmp(a, b, 0), -1);
  EXPECT_EQ(ISE_OSAL_Memory::SE_Memcmp(nullptr, b, 4), -1);
  EXPECT_LT(ISE_OSAL_Memory::SE_Memcmp(a, b, 4), 0);
  EXPECT_EQ(ISE_OSAL_Memory::SE_Memcmp(a, b, 3), 0);
  EXPECT_EQ(ISE_OSAL_Memory::SE_Memcpy(a, nullptr, 4), a);
  EXPECT_EQ(a[0], 'a');
  void* p = ISE_OSAL_Memory::SE_Alloc(16);
  ASSERT_NE(p, nullptr);
  ISE_OSAL_Memory::SE_Memset(p, 0x5a, 16);
  EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0x5a);
  ISE_OSAL_Memory::SE_Free(p);
  ISE_OSAL_Memory::SE_Free(nullptr);
}

TEST(OsalSys, TickCountGrowsWithTime) {
  uint32_t t0 = ISE_OSAL_SYS::SE_GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  uint32_t t1 = ISE_OSAL_SYS::SE_GetTickCount();
  EXPECT_GE(t1 - t0, 45u);
}

// Every span between two ticks counts at least the whole milliseconds that passed between the two calls, at
// every point of a second: a span never reads a millisecond short (round-trip times and deadlines are
// differences of ticks).
TEST(OsalSys, TickSpansNeverFallShortOfTheTimeThatPassed) {
  using Clock = std::chrono::steady_clock;
  struct Sample {
    Clock::time_point before, after;
    uint32_t tick;
  };
  std::vector<Sample> samples;
  samples.reserve(1500);
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(1300);
  // Bounded in count and time; over a second and a bit, so the samples fall at every point of a second.
  while (samples.size() < 1500 && Clock::now() < end) {
    Sample s;
    s.before = Clock::now();
    s.tick = ISE_OSAL_SYS::SE_GetTickCount();
    s.after = Clock::now();
    samples.push_back(s);
    std::this_thread::sleep_for(std::chrono::microseconds(700));
  }
  ASSERT_GT(samples.size(), 100u);
  size_t shortSpans = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    for (size_t j = i + 1; j < samples.size(); ++j) {
      const auto passed =
          std::chrono::duration_cast<std::chrono::milliseconds>(samples[j].before - samples[i].after).count();
      if (static_cast<int64_t>(samples[j].tick - samples[i].tick) < passed) ++shortSpans;
    }
  }
  EXPECT_EQ(shortSpans, 0u);
}

TEST(OsalSys, IdentifiersAreFreshAndBounded) {
  uint8_t a[20], b[20];
  std::memset(a, 0xee, sizeof a);
  std::memset(b, 0xee, sizeof b);
  EXPECT_EQ(ISE_OSAL_SYS::SE_CreateUID(a, 8), 1);
  EXPECT_EQ(a[8], 0xee);  // exactly 8 bytes written
  EXPECT_EQ(ISE_OSAL_SYS::SE_CreateUID(b, 20), 1);
  EXPECT_EQ(b[16], 0xee);  // never more than 16
  uint8_t c[16];
  ISE_OSAL_SYS::SE_CreateUID(c, 16);
  EXPECT_NE(std::memcmp(b, c, 16), 0);
}

TEST(OsalSys, SystemTimeIsUtc) {
  _SSE_Time t;
  t.millisecond = 77;
  EXPECT_EQ(ISE_OSAL_SYS::SE_GetSystemTime(t), 1);
  time_t now = time(nullptr);
  tm u{};
  gmtime_r(&now, &u);
  EXPECT_EQ(t.year, u.tm_year + 1900);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_EQ(t.millisecond, 0);
}

TEST(OsalLock, CreateLockAndRelease) {
  auto l = SE_Ref<ISE_OSAL_Lock>::Adopt(ISE_OSAL_Lock::SE_CreateLock());
  ASSERT_TRUE(l);
  int counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) {
        SE_LockGuard g(l.Get());
        ++counter;
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 40000);
}

// The one lock type: the same guard holds it for many threads at once, and a condition variable waits on
// it (a waiter sees every hand-over).
TEST(OsalLock, MutexUnderTheGuardAndAConditionVariable) {
  SE_Mutex m;
  std::condition_variable_any cv;
  int counter = 0;
  int handed = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) {
        SE_LockGuard g(m);
        EXPECT_TRUE(static_cast<bool>(g));
        ++counter;
      }
      {
        SE_LockGuard g(m);
        ++handed;
      }
      cv.notify_all();
    });
  {
    std::unique_lock<SE_Mutex> g(m);
    EXPECT_TRUE(cv.wait_for(g, std::chrono::seconds(60), [&] { return handed == 4; }));
    EXPECT_EQ(counter, 40000);
  }
  for (auto& t : ts) t.join();
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

class MaskProbe final : public ISE_OSAL_ThreadFun {
 public:
  void SE_ThreadFunction(ISE_OSAL_Thread* t) override {
    sigset_t cur;
    pthread_sigmask(SIG_BLOCK, nullptr, &cur);
    sigintBlocked = sigismember(&cur, SIGINT) == 1;
    sigtermBlocked = sigismember(&cur, SIGTERM) == 1;
    sigpipeBlocked = sigismember(&cur, SIGPIPE) == 1;
    isCurrent = t->SE_IsCurrent();
    priority = t->SE_GetThreadPriority();
  }
  void SE_StopThread() override { ++stops; }
  bool sigintBlocked = false, sigtermBlocked = false, sigpipeBlocked = true;
  int32_t isCurrent = -1, priority = -1;
  std::atomic<int> stops{0};
};

TEST(OsalThread, NewThreadBlocksSignalsButSigpipeAndCallerMaskIsRestored) {
  sigset_t unblock, before, after;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGINT);
  sigaddset(&unblock, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &unblock, &before);
  MaskProbe body;
  {
    auto t = SE_Ref<ISE_OSAL_Thread>::Adopt(ISE_OSAL_Thread::SE_CreateThread(body, 65536));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->SE_WaitTillThreadCloses(), SE_OSAL_OK);
    EXPECT_EQ(t->SE_IsCurrent(), 0);
    EXPECT_EQ(t->SE_SetThreadPriority(ISE_OSAL_Thread::SE_PRIORITY_4), SE_OSAL_OK);
  }
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  EXPECT_TRUE(body.sigintBlocked);
  EXPECT_TRUE(body.sigtermBlocked);
  EXPECT_FALSE(body.sigpipeBlocked);  // as in the creating thread
  EXPECT_EQ(sigismember(&after, SIGINT), 0);
  EXPECT_EQ(body.isCurrent, 1);
  EXPECT_EQ(body.priority, 0);       // default scheduling priority 0 is level 0
  EXPECT_EQ(body.stops.load(), 1);   // releasing the object asks the body to stop
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(OsalThread, FunctionThreadRunsAndJoins) {
  std::atomic<int> ran{0};
  SE_FunctionThread t([&] { ++ran; });
  ASSERT_TRUE(t.Start());
  EXPECT_FALSE(t.Start());
  EXPECT_TRUE(t.Join());
  EXPECT_EQ(ran.load(), 1);
}

TEST(OsalLog, NoPathMeansNoFile) {
  EXPECT_EQ(getLogFilePath(), nullptr);
  EXPECT_FALSE(ISE_Log::SE_Initialize());
  EXPECT_FALSE(ISE_Log::SE_IsOpen());
}

// The application names the engine log's file in its data folder: it is opened owner-only, holds what the
// engine and the notices write, keeps the previous run's file beside it, and never grows past its bound
// (the file moves to the older name and a new one begins), so the two files together stay under twice it.
TEST(OsalLog, TheNamedFileIsBoundedAndKeepsThePreviousRun) {
  SE_Test::TempDir dir;
  const std::string path = dir.File(kLogFileName);
  const std::string older = path + kLogFileOlderSuffix;
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  { std::ofstream(path) << "the previous run\n"; }
  SetLogFilePath(path);
  struct Reset {
    ~Reset() {
      ISE_Log::SE_Close();
      SetLogFilePath("");
    }
  } reset;
  ASSERT_TRUE(ISE_Log::SE_Initialize());
  EXPECT_TRUE(ISE_Log::SE_IsOpen());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read(older), "the previous run\n");
  ISE_Log::SE_Write("line %d", 1);
  SE_LogNotice("account cache file %s: damaged (%s)", "x.dat", "not a reply file");
  EXPECT_EQ(read(path), "line 1\naccount cache file x.dat: damaged (not a reply file)\n");

  // Past the bound: the lines go on in a new file, the full one is the older file, neither passes the bound.
  const std::string line(1000, 'w');
  const size_t lines = kLogFileMaxBytes / line.size() * 3;
  for (size_t i = 0; i < lines; ++i) ISE_Log::SE_Write("%s", line.c_str());
  ISE_Log::SE_Write("last");
  const std::string now = read(path), before = read(older);
  EXPECT_LE(now.size(), kLogFileMaxBytes);
  EXPECT_LE(before.size(), kLogFileMaxBytes);
  EXPECT_GT(before.size(), kLogFileMaxBytes - line.size() - 2);
  EXPECT_EQ(now.substr(now.size() - 5), "last\n");
  EXPECT_EQ(before.find("the previous run"), std::string::npos);
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(path + ".2", ec));
}

}  // namespace
