// The audio queue's sound through SDL2 audio.
//
// The headless audio queue (platform/AudioQueue.h) keeps the play-out timeline that the media clock reads:
// it consumes buffers at their format's rate on the steady clock. This output listens to the queue's
// start tap, which hands over each buffer (gain applied) at the moment it begins to play on that timeline,
// and queues those bytes on an SDL audio device opened at the buffer's format (reopened when the format
// changes). There is no second clock: what is heard is what the timeline counts, later only by SDL's device
// buffer (1024 frames). The system volume (platform/ui SystemVolume, which the volume slider sets) scales the
// samples queued, on top of the queue's own gain; the amount waiting in SDL is kept under kMaxQueuedSeconds (the excess is dropped)
// so a device that drifts from the steady clock cannot build up a delay.
//
// A device that cannot be opened, or that goes away (DeviceLost, or SDL's removal event), leaves the
// program running without sound: later buffers are counted as dropped. SDL_AUDIODRIVER=dummy plays into
// nothing at the real rate (tests).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace PL::Sdl {

class Sound {
 public:
  static constexpr double kMaxQueuedSeconds = 0.5;

  // Starts SDL's audio and listens to the audio queue's tap. Null with *error set when SDL's audio cannot
  // start (the program then runs without sound).
  static std::unique_ptr<Sound> Open(std::string* error);
  // Stops listening and closes the device.
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // The device went away: it is closed and not opened again; sound is dropped from now on.
  void DeviceLost();
  bool DeviceOpen() const;
  // Bytes given to SDL, bytes dropped (no device, or over the bound), and the device's rate and channels.
  uint64_t BytesPlayed() const { return m_played; }
  uint64_t BytesDropped() const { return m_dropped; }
  int Rate() const;
  int Channels() const;
  // Scales signed samples of 8 or 16 bits (native order) by a level of 0..1, in place.
  static void ScaleSamples(uint8_t* data, uint32_t bytes, uint32_t bits, double level);

 private:
  Sound() = default;
  void Take(double rate, uint32_t channels, uint32_t bits, const uint8_t* data, uint32_t bytes);

  mutable std::mutex m_lock;
  uint32_t m_device = 0;
  int m_rate = 0, m_channels = 0, m_bits = 0;
  bool m_lost = false;
  std::vector<uint8_t> m_scaled;  // the buffer at the system volume
  std::atomic<uint64_t> m_played{0}, m_dropped{0};
};

}  // namespace PL::Sdl
