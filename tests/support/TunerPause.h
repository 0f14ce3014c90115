// Passing the tuner's pause on a manual clock: a start on a tuner input waits a second after the input's
// configuration load before it goes on; tests that are not about that pause move it on a manual clock
// instead of waiting it out. Shared by the player's and the application's tests, which both start the
// player on the simulator's tuner.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "OSAL/Clock.h"
#include "Player/Player.h"
#include "support/ArmedTimer.h"
#include "support/Wait.h"

namespace SE_Test {

// The pause a tuner input takes after its configuration load (the player's default).
inline constexpr std::chrono::milliseconds kTunerPause{1000};

// For a start that player answered with success: engine time is real while the start opens the session,
// so the open's own waits and time-outs run as in any start. Once the player has armed the pause (its timer
// due the pause's length on) and waits on it, a manual clock moves the pause's length (PassArmedTimer). A
// start that ends without arming the pause (it failed, or its input is no tuner) is left alone, as is a
// pause that a loaded machine let end before it was seen.
inline void PassArmedTunerPause(SE::ISE_RuvuvIvizud* player) {
  auto* impl = static_cast<CRuvuvIvizudImpl*>(player);
  PassArmedTimer([&] { return impl->SE_IsTunerPausePending(); },
                 [&] { return impl->SE_GetFlags(SE_PlayerFlag::StartInProgress) == 0; }, kTunerPause,
                 "the tuner's pause", std::chrono::seconds(30), std::chrono::milliseconds(20));
}

// For a test that holds a manual clock through its start: waits until the player has armed the tuner's
// pause, then moves the clock the pause's length.
inline void PassTunerPause(SE::ISE_RuvuvIvizud* player, SE_OSAL::SE_ManualClock& clock) {
  auto* impl = static_cast<CRuvuvIvizudImpl*>(player);
  EXPECT_TRUE(WaitUntil([&] { return impl->SE_IsTunerPausePending(); }, std::chrono::seconds(30),
                        std::chrono::milliseconds(20)))
      << "the start did not reach the tuner's pause";
  clock.Advance(kTunerPause);
}

}  // namespace SE_Test
