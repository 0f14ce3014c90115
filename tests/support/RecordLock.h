// The lock and condition of a recorder of callbacks: Add records under the lock and wakes the waiters,
// who wait on m_cv under m_lock.
#pragma once

#include <condition_variable>
#include <mutex>

namespace SE_Test {

class RecordLock {
 protected:
  template <class F>
  void Add(F f) {
    std::lock_guard<std::mutex> g(m_lock);
    f();
    m_cv.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_cv;
};

}  // namespace SE_Test
