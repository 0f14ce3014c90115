// Ends the test process when a test runs far past any sane length, so a deadlock shows at once as a
// failure naming the test instead of a run that waits for the runner's time-out. The bound is generous
// (tests run in parallel under the sanitizers on loaded machines); it catches hangs, not slowness.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace SE_Test {

class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds bound = std::chrono::seconds(150)) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_name = info ? std::string(info->test_suite_name()) + "." + info->name() : "(outside a test)";
    m_thread = std::thread([this, bound] {
      std::unique_lock<std::mutex> g(m_lock);
      if (m_cv.wait_for(g, bound, [this] { return m_done; })) return;
      std::fprintf(stderr, "%s still running after %lld s: a wait that never ends; stopping the process\n",
                   m_name.c_str(), static_cast<long long>(bound.count()));
      std::fflush(stderr);
      std::abort();
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string m_name;
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace SE_Test
