// The configuration service is one per process: a test that stops the engine waits here until the next
// look-up makes a fresh one, so the next test does not find the previous one's configuration.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Config/ConfigService.h"
#include "Engine/EngineContext.h"

namespace SE_Test {

inline void WaitConfigReleased() {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    ISE_ConfigServiceEx* s = nullptr;
    if (SE::CSE_EngineContext::Default().GetConfigService(&s) != static_cast<SE::SE_Result>(0xf0000) || !s) return;
    const bool fresh = s->SE_GetConfigSetCount() == 0;
    s->ReleaseRef();
    if (fresh) return;
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "the configuration service was not released";
}

}  // namespace SE_Test
