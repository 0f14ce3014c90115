// The headless audio session: the process-wide state of the application's sound (its category, whether it
// is active) and the interruption listener, with the controls tests use to start and end an interruption.
//
// Initialize registers the one interruption listener of the process (a second call is refused). An
// interruption stands for another application taking the sound: BeginInterruption deactivates the
// session, halts every output queue (AudioQueue.h) and calls the listener with kInterruptionBegin;
// EndInterruption lets queues start again and calls it with kInterruptionEnd. The listener is called on the
// thread that begins or ends the interruption (in tests, the test's thread), with no lock of the session
// held. While interrupted, SetActive(true) is refused.
#pragma once

#include <cstdint>

namespace SE_Platform {

class AudioSession {
 public:
  static constexpr uint32_t kCategoryMediaPlayback = 0x6d656469;  // 'medi'
  static constexpr uint32_t kInterruptionEnd = 0;
  static constexpr uint32_t kInterruptionBegin = 1;

  using InterruptionListener = void (*)(void* user, uint32_t state);

  // kAudioOK; kAudioErrSessionInitialized on a second call; kAudioErrInvalidParameter without a listener.
  static int32_t Initialize(InterruptionListener listener, void* user);
  static bool IsInitialized();
  // kAudioOK, or kAudioErrNotInitialized before Initialize.
  static int32_t SetCategory(uint32_t category);
  static uint32_t Category();
  // kAudioOK; kAudioErrNotInitialized before Initialize; kAudioErrInterrupted for true while interrupted.
  static int32_t SetActive(bool active);
  static bool IsActive();

  // Test controls. Each calls the listener (when there is one) after changing the state; a begin while
  // interrupted, or an end while not, does nothing.
  static void BeginInterruption();
  static void EndInterruption();
  static bool IsInterrupted();
};

}  // namespace SE_Platform
