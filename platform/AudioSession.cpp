/*
 * Keeps the session's state in one mutex-guarded object and passes interruptions on to the output
 * device. Setters that need Initialize check for it under the lock before changing a field.
 * Beginning or ending an interruption flips the flag and copies the listener under the lock, then
 * switches the device and calls the listener after releasing it.
 */
#include "platform/AudioSession.h"

#include <mutex>

#include "platform/AudioQueue.h"

namespace SE_Platform {

namespace {

struct Session {
  std::mutex mu;
  AudioSession::InterruptionListener listener = nullptr;
  void* user = nullptr;
  bool initialized = false;
  bool active = false;
  bool interrupted = false;
  uint32_t category = 0;
};

// Never destroyed, so calls made while static objects are torn down still find a valid mutex.
Session& S() {
  static Session* s = new Session();
  return *s;
}

}  // namespace

int32_t AudioSession::Initialize(InterruptionListener listener, void* user) {
  if (!listener) return kAudioErrInvalidParameter;
  std::lock_guard<std::mutex> g(S().mu);
  if (S().initialized) return kAudioErrSessionInitialized;
  S().listener = listener;
  S().user = user;
  S().initialized = true;
  return kAudioOK;
}

bool AudioSession::IsInitialized() {
  std::lock_guard<std::mutex> g(S().mu);
  return S().initialized;
}

int32_t AudioSession::SetCategory(uint32_t category) {
  std::lock_guard<std::mutex> g(S().mu);
  if (!S().initialized) return kAudioErrNotInitialized;
  S().category = category;
  return kAudioOK;
}

uint32_t AudioSession::Category() {
  std::lock_guard<std::mutex> g(S().mu);
  return S().category;
}

int32_t AudioSession::SetActive(bool active) {
  std::lock_guard<std::mutex> g(S().mu);
  if (!S().initialized) return kAudioErrNotInitialized;
  // Only activation is refused; SetActive(false) still succeeds during an interruption.
  if (active && S().interrupted) return kAudioErrInterrupted;
  S().active = active;
  return kAudioOK;
}

bool AudioSession::IsActive() {
  std::lock_guard<std::mutex> g(S().mu);
  return S().active;
}

void AudioSession::BeginInterruption() {
  InterruptionListener listener;
  void* user;
  {
    std::lock_guard<std::mutex> g(S().mu);
    if (S().interrupted) return;
    S().interrupted = true;
    // EndInterruption does not restore this, so the application must call SetActive(true) again.
    S().active = false;
    listener = S().listener;
    user = S().user;
  }
  // The mutex is not recursive: a listener calling SetActive or IsInterrupted would deadlock if it
  // were still held.
  AudioOutputDevice::SetInterrupted(true);
  if (listener) listener(user, kInterruptionBegin);
}

void AudioSession::EndInterruption() {
  InterruptionListener listener;
  void* user;
  {
    std::lock_guard<std::mutex> g(S().mu);
    if (!S().interrupted) return;
    S().interrupted = false;
    listener = S().listener;
    user = S().user;
  }
  // Cleared before the listener runs, so AudioQueue::Start called from it is not refused as
  // interrupted.
  AudioOutputDevice::SetInterrupted(false);
  if (listener) listener(user, kInterruptionEnd);
}

bool AudioSession::IsInterrupted() {
  std::lock_guard<std::mutex> g(S().mu);
  return S().interrupted;
}

}  // namespace SE_Platform
