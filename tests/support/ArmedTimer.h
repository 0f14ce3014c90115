// Passing an engine timer on a manual clock once the code under test has armed it: tests that are not about
// a delay (the tuner's pause, a session's delay before it connects again) move it on a manual clock instead
// of waiting it out, while the work before it runs on real engine time as in any run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "OSAL/Clock.h"
#include "support/Wait.h"

namespace SE_Test {

// Waits (polling every step, at most bound) until armed() holds (the timer is set and its expiry not yet
// handled) or settled() does (the work ended without arming it); what names the timer in the failure. Once
// it is armed, a manual clock takes the engine clock's place, moves length, which ends the delay, and goes
// (engine time then runs up to that much ahead of the system's). Work that settles without arming the timer
// is left alone, as is a timer that a loaded machine let expire before it was seen armed.
template <class Armed, class Settled>
void PassArmedTimer(Armed armed, Settled settled, std::chrono::milliseconds length, const char* what,
                    std::chrono::milliseconds bound = std::chrono::seconds(60),
                    std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  EXPECT_TRUE(WaitUntil([&] { return armed() || settled(); }, bound, step))
      << "neither was " << what << " armed nor did the work settle";
  if (armed()) {
    SE_OSAL::SE_ManualClock clock;
    clock.Advance(length);
  }
}

}  // namespace SE_Test
