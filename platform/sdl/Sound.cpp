#include "platform/sdl/Sound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/AudioQueue.h"
#include "platform/ui/VolumeView.h"

namespace PL::Sdl {

std::unique_ptr<Sound> Sound::Open(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = std::string("no sound output (") + SDL_GetError() + ")";
    return nullptr;
  }
  std::unique_ptr<Sound> s(new Sound);
  Sound* self = s.get();
  SE_Platform::AudioOutputDevice::SetStartTap([self](const SE_Platform::AudioStreamFormat& f, const uint8_t* data, uint32_t bytes, uint32_t) {
    self->Take(f.sampleRate, f.channels, f.bits, data, bytes);
  });
  return s;
}

Sound::~Sound() {
  // The tap is removed first so no queue thread is inside Take() once the device closes.
  SE_Platform::AudioOutputDevice::SetStartTap({});
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_device) SDL_CloseAudioDevice(m_device);
    m_device = 0;
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // The last SDL user also ends what SDL started on the side (its message-bus connection, loaded libraries).
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void Sound::DeviceLost() {
  std::lock_guard<std::mutex> g(m_lock);
  m_lost = true;
  if (m_device) SDL_CloseAudioDevice(m_device);
  m_device = 0;
}

bool Sound::DeviceOpen() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_device != 0;
}

int Sound::Rate() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_rate;
}

int Sound::Channels() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_channels;
}

void Sound::ScaleSamples(uint8_t* data, uint32_t bytes, uint32_t bits, double level) {
  level = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
  if (bits == 8) {
    for (uint32_t i = 0; i < bytes; ++i)
      data[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(static_cast<int8_t>(data[i]) * level)));
    return;
  }
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    int16_t s;
    std::memcpy(&s, data + i, 2);
    s = static_cast<int16_t>(std::lround(s * level));
    std::memcpy(data + i, &s, 2);
  }
}

void Sound::Take(double rate, uint32_t channels, uint32_t bits, const uint8_t* data, uint32_t bytes) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!data || bytes == 0) return;
  const int r = static_cast<int>(rate + 0.5);
  if (m_lost || r <= 0 || channels == 0 || channels > 8 || (bits != 8 && bits != 16)) {
    m_dropped += bytes;
    return;
  }
  if (m_device && (r != m_rate || static_cast<int>(channels) != m_channels || static_cast<int>(bits) != m_bits)) {
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
  }
  if (!m_device) {
    SDL_AudioSpec want{};
    want.freq = r;
    want.format = bits == 8 ? AUDIO_S8 : AUDIO_S16SYS;  // the queue's samples are signed
    want.channels = static_cast<Uint8>(channels);
    want.samples = 1024;
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    m_rate = r;
    m_channels = static_cast<int>(channels);
    m_bits = static_cast<int>(bits);
    if (!m_device) {
      // No device now: this format is not tried again until it changes.
      m_lost = true;
      m_dropped += bytes;
      return;
    }
    SDL_PauseAudioDevice(m_device, 0);
  }
  const double bytesPerSecond = static_cast<double>(r) * channels * (bits / 8);
  if (SDL_GetQueuedAudioSize(m_device) + bytes > bytesPerSecond * kMaxQueuedSeconds) {
    m_dropped += SDL_GetQueuedAudioSize(m_device);
    SDL_ClearQueuedAudio(m_device);
  }
  // The system volume (the volume slider's level) scales what is heard, on top of the queue's own gain.
  const double level = SystemVolume::Get();
  if (level < 1) {
    m_scaled.assign(data, data + bytes);
    ScaleSamples(m_scaled.data(), bytes, bits, level);
    data = m_scaled.data();
  }
  if (SDL_QueueAudio(m_device, data, bytes) == 0)
    m_played += bytes;
  else
    m_dropped += bytes;
}

}  // namespace PL::Sdl
