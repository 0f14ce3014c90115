// Polling waits for tests whose condition has no event of its own to wait on. The wait is bounded and is
// never what a test asserts: a test asserts the condition (or that the wait saw it).
#pragma once

#include <chrono>
#include <thread>

namespace SE_Test {

// Calls done() every step until it answers true or bound has passed; answers whether it held. done() is
// asked once more at the end, so a condition that came true during the last step is not missed.
template <class F>
bool WaitUntil(F&& done, std::chrono::milliseconds bound = std::chrono::seconds(30),
               std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return done();
}

}  // namespace SE_Test
