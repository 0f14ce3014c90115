// Sound: the audio queue's buffers reach SDL's (dummy) device as they play out on the queue's own
// timeline; a lost device leaves playback and its timeline running without sound; a format change opens
// the device again at the new rate.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/AudioQueue.h"
#include "platform/sdl/Sound.h"
#include "sdl/SdlFixture.h"

namespace PL_Test {
namespace {

using namespace std::chrono_literals;
using SE_Platform::AudioQueue;

// Waits (bounded, generous for a loaded machine) until done() holds.
template <class F>
bool WaitFor(F done, std::chrono::seconds bound = 30s) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A queue that refills each buffer handed back with a tone (so it plays on without end).
struct Tone {
  static void Refill(void*, AudioQueue* q, SE_Platform::AudioOutputBuffer* b) {
    b->byteSize = b->capacity;
    q->EnqueueBuffer(b);
  }
  AudioQueue* queue = nullptr;

  Tone(double rate, uint32_t channels) {
    SE_Platform::AudioStreamFormat f;
    f.sampleRate = rate;
    f.formatId = SE_Platform::kPcmFormatId;
    f.formatFlags = SE_Platform::kPcmFlagsSignedPacked;
    f.bytesPerPacket = f.bytesPerFrame = 2 * channels;
    f.framesPerPacket = 1;
    f.channels = channels;
    f.bits = 16;
    EXPECT_EQ(AudioQueue::Create(f, &Refill, this, &queue), SE_Platform::kAudioOK);
    for (int i = 0; i < 3 && queue; ++i) {
      SE_Platform::AudioOutputBuffer* b = nullptr;
      const uint32_t bytes = static_cast<uint32_t>(rate / 50) * 2 * channels;  // 20 ms
      if (queue->AllocateBuffer(bytes, &b) != SE_Platform::kAudioOK) {
        ADD_FAILURE() << "no buffer";
        return;
      }
      auto* s = static_cast<int16_t*>(b->audioData);
      for (uint32_t k = 0; k < bytes / 2; ++k) s[k] = static_cast<int16_t>((k % 100) * 300 - 15000);
      b->byteSize = bytes;
      EXPECT_EQ(queue->EnqueueBuffer(b), SE_Platform::kAudioOK);
    }
  }
  ~Tone() { AudioQueue::Dispose(queue); }
  double Played() {
    double t = 0;
    bool d = false;
    return queue->ReadTimeline(t, d) == SE_Platform::kAudioOK ? t : -1;
  }
};

class SoundTest : public SdlTest {};

TEST_F(SoundTest, QueueBuffersPlayThroughTheDeviceAndALostDeviceLeavesTheTimelineRunning) {
  std::string error;
  auto sound = PL::Sdl::Sound::Open(&error);
  ASSERT_TRUE(sound) << error;
  {
    Tone tone(48000, 2);
    ASSERT_TRUE(tone.queue);
    ASSERT_EQ(tone.queue->Start(), SE_Platform::kAudioOK);
    ASSERT_TRUE(WaitFor([&] { return sound->BytesPlayed() >= 3 * 48000 / 50 * 4; }));
    EXPECT_TRUE(sound->DeviceOpen());
    EXPECT_EQ(sound->Rate(), 48000);
    EXPECT_EQ(sound->Channels(), 2);
    // The sound output keeps no clock of its own: the timeline is the queue's, and goes on after the
    // device is lost; what plays then is dropped.
    sound->DeviceLost();
    EXPECT_FALSE(sound->DeviceOpen());
    const uint64_t played = sound->BytesPlayed();
    const double before = tone.Played();
    ASSERT_TRUE(WaitFor([&] { return sound->BytesDropped() >= 2 * 48000 / 50 * 4; }));
    EXPECT_EQ(sound->BytesPlayed(), played);
    EXPECT_GT(tone.Played(), before);
    tone.queue->Stop();
  }
  sound.reset();
}

TEST_F(SoundTest, AFormatChangeOpensTheDeviceAtTheNewRate) {
  std::string error;
  auto sound = PL::Sdl::Sound::Open(&error);
  ASSERT_TRUE(sound) << error;
  {
    Tone first(44100, 2);
    ASSERT_EQ(first.queue->Start(), SE_Platform::kAudioOK);
    ASSERT_TRUE(WaitFor([&] { return sound->Rate() == 44100; }));
    first.queue->Stop();
  }
  {
    Tone second(22050, 1);
    ASSERT_EQ(second.queue->Start(), SE_Platform::kAudioOK);
    ASSERT_TRUE(WaitFor([&] { return sound->Rate() == 22050 && sound->Channels() == 1; }));
    EXPECT_TRUE(sound->DeviceOpen());
    second.queue->Stop();
  }
}

}  // namespace
}  // namespace PL_Test
