// Sound: the audio queue announces each buffer as it begins to play on its own timeline (never earlier,
// always before the buffer is handed back), and the sound output queues it on SDL's (dummy) device then;
// a lost device leaves playback and its timeline running without sound; a format change opens
// the device again at the new rate; the samples heard are scaled by the system volume.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <mutex>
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

TEST_F(SoundTest, TheQueueAnnouncesEachBufferAsItStartsAndBeforeItsHandBack) {
  struct Seen {
    std::mutex mu;
    std::vector<std::string> events;  // "start V @frames", "back V"
    AudioQueue* queue = nullptr;
  } seen;
  SE_Platform::AudioOutputDevice::SetStartTap([&seen](const SE_Platform::AudioStreamFormat&, const uint8_t* data, uint32_t bytes, uint32_t) {
    double t = 0;
    bool d = false;
    seen.queue->ReadTimeline(t, d);
    const int16_t v = bytes >= 2 ? static_cast<int16_t>(data[0] | (data[1] << 8)) : 0;
    std::lock_guard<std::mutex> g(seen.mu);
    seen.events.push_back("start " + std::to_string(v) + " @" + std::to_string(static_cast<int64_t>(t)));
  });
  SE_Platform::AudioStreamFormat f;
  f.sampleRate = 1000;
  f.formatId = SE_Platform::kPcmFormatId;
  f.formatFlags = SE_Platform::kPcmFlagsSignedPacked;
  f.bytesPerPacket = f.bytesPerFrame = 2;
  f.framesPerPacket = 1;
  f.channels = 1;
  f.bits = 16;
  auto back = [](void* user, AudioQueue*, SE_Platform::AudioOutputBuffer* b) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> g(s->mu);
    s->events.push_back("back " + std::to_string(static_cast<int16_t*>(b->audioData)[0]));
  };
  ASSERT_EQ(AudioQueue::Create(f, back, &seen, &seen.queue), SE_Platform::kAudioOK);
  ASSERT_EQ(seen.queue->SetVolume(0.5f), SE_Platform::kAudioOK);
  for (int16_t k = 1; k <= 3; ++k) {
    SE_Platform::AudioOutputBuffer* b = nullptr;
    ASSERT_EQ(seen.queue->AllocateBuffer(200, &b), SE_Platform::kAudioOK);  // 100 frames: 0.1 s
    auto* s = static_cast<int16_t*>(b->audioData);
    for (int i = 0; i < 100; ++i) s[i] = static_cast<int16_t>(k * 1000);
    b->byteSize = 200;
    ASSERT_EQ(seen.queue->EnqueueBuffer(b), SE_Platform::kAudioOK);
  }
  ASSERT_EQ(seen.queue->Start(), SE_Platform::kAudioOK);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(seen.mu);
    return seen.events.size() >= 6;
  }));
  SE_Platform::AudioOutputDevice::SetStartTap({});
  AudioQueue::Dispose(seen.queue);
  // Each start carries the gain-applied sound and comes when the timeline has reached the buffer (a late
  // queue thread can only make it later), before that buffer's hand-back.
  std::lock_guard<std::mutex> g(seen.mu);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const std::string prefix = "start " + std::to_string(k * 500) + " @";
    auto start = std::find_if(seen.events.begin(), seen.events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    auto handBack = std::find(seen.events.begin(), seen.events.end(), "back " + std::to_string(k * 1000));
    ASSERT_NE(start, seen.events.end()) << testing::PrintToString(seen.events);
    ASSERT_NE(handBack, seen.events.end()) << testing::PrintToString(seen.events);
    EXPECT_LT(start, handBack);
    EXPECT_GE(std::stoll(start->substr(prefix.size())), (k - 1) * 100);
  }
}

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

// The system volume's level scales signed samples of either width, rounding to the nearest, and a level
// outside 0..1 (or not a number) is kept within it.
TEST(SoundLevel, SamplesAreScaledByTheSystemVolume) {
  struct Case {
    double level;
    std::vector<int16_t> in, out;
  } cases16[] = {
      {1, {32767, -32768, 1, -1}, {32767, -32768, 1, -1}},
      {0.5, {32767, -32768, 3, -3}, {16384, -16384, 2, -2}},
      {0.25, {1000, -1000, 0, 2}, {250, -250, 0, 1}},
      {0, {32767, -32768}, {0, 0}},
      {1.5, {1200}, {1200}},
      {-1, {1200}, {0}},
      {std::nan(""), {1200}, {0}},
  };
  for (const Case& c : cases16) {
    SCOPED_TRACE(c.level);
    std::vector<uint8_t> bytes(c.in.size() * 2);
    std::memcpy(bytes.data(), c.in.data(), bytes.size());
    PL::Sdl::Sound::ScaleSamples(bytes.data(), static_cast<uint32_t>(bytes.size()), 16, c.level);
    std::vector<int16_t> got(c.in.size());
    std::memcpy(got.data(), bytes.data(), bytes.size());
    EXPECT_EQ(got, c.out);
  }
  std::vector<uint8_t> eight{static_cast<uint8_t>(int8_t{100}), static_cast<uint8_t>(int8_t{-128}), 7};
  PL::Sdl::Sound::ScaleSamples(eight.data(), 3, 8, 0.5);
  EXPECT_EQ(static_cast<int8_t>(eight[0]), 50);
  EXPECT_EQ(static_cast<int8_t>(eight[1]), -64);
  EXPECT_EQ(static_cast<int8_t>(eight[2]), 4);
}

}  // namespace
}  // namespace PL_Test
