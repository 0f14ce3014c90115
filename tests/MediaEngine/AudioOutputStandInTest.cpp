// The headless sound output that the audio renderer plays through: queue, timeline, volume and the
// device's controls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/AudioQueue.h"
#include "platform/AudioSession.h"
#include "support/Gate.h"

using namespace SE_Platform;
using namespace std::chrono_literals;

namespace {

AudioStreamFormat Pcm16(double rate, uint32_t channels) {
  AudioStreamFormat f;
  f.sampleRate = rate;
  f.formatId = kPcmFormatId;
  f.formatFlags = kPcmFlagsSignedPacked;
  f.framesPerPacket = 1;
  f.channels = channels;
  f.bits = 16;
  f.bytesPerFrame = f.bytesPerPacket = channels * 2;
  return f;
}

// Records what a queue hands back and what the device played.
class Recorder {
 public:
  static void Callback(void* user, AudioQueue* q, AudioOutputBuffer* b) {
    auto* r = static_cast<Recorder*>(user);
    r->HoldIfAsked();
    int32_t enqueue = 1, dispose = 1;
    if (r->m_tryEnqueue) enqueue = q->EnqueueBuffer(b);
    if (r->m_tryDispose) dispose = AudioQueue::Dispose(q);
    std::lock_guard<std::mutex> g(r->m_mu);
    r->m_returned.push_back(b);
    r->m_enqueueResults.push_back(enqueue);
    r->m_disposeResults.push_back(dispose);
    r->m_cv.notify_all();
  }
  bool WaitReturned(size_t n, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(m_mu);
    return m_cv.wait_for(g, bound, [&] { return m_returned.size() >= n; });
  }
  std::vector<AudioOutputBuffer*> Returned() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_returned;
  }
  std::vector<int32_t> EnqueueResults() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_enqueueResults;
  }
  std::vector<int32_t> DisposeResults() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_disposeResults;
  }
  // The next hand-back keeps the queue's thread until Release (10 s at most), as a loaded machine would.
  void HoldNext() { m_holdNext = true; }
  bool WaitHeld() { return m_hold.WaitEntered(10s); }
  void Release() { m_hold.Release(); }
  bool m_tryEnqueue = false;
  bool m_tryDispose = false;

 private:
  void HoldIfAsked() {
    if (m_holdNext.exchange(false)) m_hold.Enter(10s);
  }
  std::atomic<bool> m_holdNext{false};
  SE_Test::HoldingGate m_hold;
  std::mutex m_mu;
  std::condition_variable m_cv;
  std::vector<AudioOutputBuffer*> m_returned;
  std::vector<int32_t> m_enqueueResults;
  std::vector<int32_t> m_disposeResults;
};

class StandInFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    AudioQueue::Dispose(m_queue);
    m_queue = nullptr;
    AudioOutputDevice::SetTap({});
    AudioOutputDevice::PauseConsumption(false);
    AudioSession::EndInterruption();
  }
  void Make(const AudioStreamFormat& f) {
    ASSERT_EQ(AudioQueue::Create(f, &Recorder::Callback, &m_rec, &m_queue), kAudioOK);
  }
  // A buffer of frames frames whose samples all hold value.
  AudioOutputBuffer* Buffer(uint32_t frames, int16_t value) {
    const uint32_t fb = m_queue->Format().bytesPerFrame;
    AudioOutputBuffer* b = nullptr;
    EXPECT_EQ(m_queue->AllocateBuffer(frames * fb, &b), kAudioOK);
    auto* p = static_cast<int16_t*>(b->audioData);
    for (uint32_t i = 0; i < frames * fb / 2; ++i) p[i] = value;
    b->byteSize = frames * fb;
    return b;
  }
  double Now() {
    double t = -1;
    bool d = false;
    EXPECT_EQ(m_queue->ReadTimeline(t, d), kAudioOK);
    return t;
  }
  bool WaitTimePast(double frames, std::chrono::milliseconds bound = 10s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      if (Now() > frames) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  Recorder m_rec;
  AudioQueue* m_queue = nullptr;
};

TEST_F(StandInFixture, PlaysBuffersInOrderAtTheRealTimeRate) {
  Make(Pcm16(44100, 2));
  std::vector<AudioOutputBuffer*> order;
  for (int i = 0; i < 10; ++i) order.push_back(Buffer(2822, static_cast<int16_t>(i)));  // 64 ms each
  for (auto* b : order) ASSERT_EQ(m_queue->EnqueueBuffer(b), kAudioOK);
  EXPECT_FALSE(m_queue->IsRunning());
  double t;
  bool d;
  EXPECT_EQ(m_queue->ReadTimeline(t, d), kAudioErrNotRunning);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(m_queue->Start(), kAudioOK);
  double last = 0;
  for (int i = 0; i < 5; ++i) {
    const double now = Now();
    EXPECT_GE(now, last);  // the timeline never goes back
    last = now;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(m_rec.WaitReturned(10));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(m_rec.Returned(), order);
  // 28220 frames at 44100 Hz take 640 ms: playing can never be faster than that.
  EXPECT_GE(elapsed, 635ms);
  EXPECT_LT(elapsed, 8s);
  EXPECT_DOUBLE_EQ(Now(), 28220.0);  // ran dry: the timeline stands at what was played
}

TEST_F(StandInFixture, TimelineFollowsTheClockWhileTheQueueThreadIsLate) {
  // The first hand-back keeps the queue's thread busy; the buffers behind it play on schedule all the same,
  // so the timeline moves on into the third one instead of standing at the end of the first.
  Make(Pcm16(44100, 2));
  std::vector<AudioOutputBuffer*> order = {Buffer(2205, 1), Buffer(4410, 2), Buffer(4410, 3)};  // 50, 100, 100 ms
  m_rec.HoldNext();
  for (auto* b : order) ASSERT_EQ(m_queue->EnqueueBuffer(b), kAudioOK);
  ASSERT_EQ(m_queue->Start(), kAudioOK);
  ASSERT_TRUE(m_rec.WaitHeld());
  EXPECT_TRUE(WaitTimePast(2205 + 4410 + 441));
  EXPECT_LE(Now(), 11025.0);
  m_rec.Release();
  ASSERT_TRUE(m_rec.WaitReturned(3));
  EXPECT_EQ(m_rec.Returned(), order);
  EXPECT_DOUBLE_EQ(Now(), 11025.0);
}

// Holds the queue's thread in its first hand-back until released, then enqueues the buffer again.
struct LateCaller {
  static void Callback(void* user, AudioQueue* q, AudioOutputBuffer* b) {
    auto* c = static_cast<LateCaller*>(user);
    std::unique_lock<std::mutex> g(c->mu);
    if (++c->calls == 1) {
      c->held = true;
      c->cv.notify_all();
      c->cv.wait_for(g, 10s, [&] { return c->released; });
      g.unlock();
      const int32_t r = q->EnqueueBuffer(b);
      g.lock();
      c->enqueued = r == kAudioOK;
    }
    c->cv.notify_all();
  }
  template <class Pred>
  bool Wait(Pred pred) {
    std::unique_lock<std::mutex> g(mu);
    return cv.wait_for(g, 10s, pred);
  }
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  bool held = false;
  bool released = false;
  bool enqueued = false;
};

TEST_F(StandInFixture, BufferEnqueuedFromALateCallbackFollowsTheOneHandedBack) {
  // A callback that comes late (a loaded machine) and enqueues the next buffer does not make the sound run
  // dry: that buffer plays from the end of the one handed back, as if the callback had come at once.
  LateCaller late;
  // Whatever happens below, the queue (and its thread, which may be waiting in the callback) goes first.
  struct Cleanup {
    AudioQueue*& queue;
    LateCaller& late;
    ~Cleanup() {
      {
        std::lock_guard<std::mutex> g(late.mu);
        late.released = true;
        late.cv.notify_all();
      }
      AudioQueue::Dispose(queue);
      queue = nullptr;
    }
  } cleanup{m_queue, late};
  ASSERT_EQ(AudioQueue::Create(Pcm16(44100, 2), &LateCaller::Callback, &late, &m_queue), kAudioOK);
  AudioOutputBuffer* b = Buffer(2205, 1);  // 50 ms
  ASSERT_EQ(m_queue->EnqueueBuffer(b), kAudioOK);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(m_queue->Start(), kAudioOK);
  ASSERT_TRUE(late.Wait([&] { return late.held; }));
  std::this_thread::sleep_until(started + 200ms);  // the callback stays away past two buffers' time
  EXPECT_DOUBLE_EQ(Now(), 2205.0);  // nothing more was enqueued yet
  {
    std::lock_guard<std::mutex> g(late.mu);
    late.released = true;
    late.cv.notify_all();
  }
  ASSERT_TRUE(late.Wait([&] { return late.enqueued; }));
  EXPECT_DOUBLE_EQ(Now(), 4410.0);  // played from 50 ms to 100 ms, long past
  ASSERT_TRUE(late.Wait([&] { return late.calls == 2; }));
}

TEST_F(StandInFixture, TapGetsTheSoundTimesTheVolume) {
  Make(Pcm16(8000, 1));
  std::mutex mu;
  std::vector<int16_t> played;
  uint32_t capacity = 0;
  AudioOutputDevice::SetTap([&](const AudioStreamFormat& f, const uint8_t* data, uint32_t bytes, uint32_t cap) {
    EXPECT_EQ(f.sampleRate, 8000.0);
    std::lock_guard<std::mutex> g(mu);
    capacity = cap;
    for (uint32_t i = 0; i + 1 < bytes; i += 2) played.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));
  });
  struct Case {
    float gain;
    int32_t result;
  };
  const Case cases[] = {{1.5f, kAudioErrInvalidParameter}, {-0.1f, kAudioErrInvalidParameter},
                        {std::nanf(""), kAudioErrInvalidParameter}, {0.5f, kAudioOK}};
  for (const Case& c : cases) EXPECT_EQ(m_queue->SetVolume(c.gain), c.result);
  EXPECT_FLOAT_EQ(m_queue->Volume(), 0.5f);
  ASSERT_EQ(m_queue->EnqueueBuffer(Buffer(80, 1000)), kAudioOK);
  ASSERT_EQ(m_queue->EnqueueBuffer(Buffer(80, -3001)), kAudioOK);
  ASSERT_EQ(m_queue->Start(), kAudioOK);
  ASSERT_TRUE(m_rec.WaitReturned(2));
  std::lock_guard<std::mutex> g(mu);
  ASSERT_EQ(played.size(), 160u);
  EXPECT_EQ(played.front(), 500);
  EXPECT_EQ(played.back(), -1501);  // rounded half away from zero
  EXPECT_EQ(capacity, 160u);
}

TEST_F(StandInFixture, StopHandsBackEveryUnplayedBufferAndRefusesEnqueueMeanwhile) {
  Make(Pcm16(44100, 2));
  std::vector<AudioOutputBuffer*> bufs;
  for (int i = 0; i < 5; ++i) bufs.push_back(Buffer(44100, static_cast<int16_t>(i)));  // a second each
  for (auto* b : bufs) ASSERT_EQ(m_queue->EnqueueBuffer(b), kAudioOK);
  ASSERT_EQ(m_queue->Start(), kAudioOK);
  ASSERT_TRUE(WaitTimePast(100));
  m_rec.m_tryEnqueue = true;
  m_rec.m_tryDispose = true;
  ASSERT_EQ(m_queue->Stop(), kAudioOK);
  // All five are back by the time Stop returns, in play-out order, none of them played to the end.
  EXPECT_EQ(m_rec.Returned(), bufs);
  for (int32_t r : m_rec.EnqueueResults()) EXPECT_EQ(r, kAudioErrStopping);
  for (int32_t r : m_rec.DisposeResults()) EXPECT_EQ(r, kAudioErrInvalidParameter);
  EXPECT_FALSE(m_queue->IsRunning());
  m_rec.m_tryEnqueue = false;
  m_rec.m_tryDispose = false;

  // A stopped queue takes buffers again, and a new start begins a new timeline.
  ASSERT_EQ(m_queue->EnqueueBuffer(bufs[0]), kAudioOK);
  ASSERT_EQ(m_queue->Start(), kAudioOK);
  EXPECT_LT(Now(), 44100.0);
  ASSERT_TRUE(WaitTimePast(10));
}

TEST_F(StandInFixture, EnqueueRefusesWhatCannotPlay) {
  Make(Pcm16(44100, 2));
  AudioQueue* other = nullptr;
  ASSERT_EQ(AudioQueue::Create(Pcm16(44100, 2), &Recorder::Callback, &m_rec, &other), kAudioOK);
  AudioOutputBuffer* foreign = nullptr;
  ASSERT_EQ(other->AllocateBuffer(64, &foreign), kAudioOK);
  foreign->byteSize = 64;
  AudioOutputBuffer* b = Buffer(16, 1);
  struct Case {
    const char* name;
    AudioOutputBuffer* buffer;
    uint32_t byteSize;
    int32_t result;
  };
  const Case cases[] = {
      {"null", nullptr, 0, kAudioErrInvalidBuffer},
      {"another queue's buffer", foreign, 64, kAudioErrInvalidBuffer},
      {"empty", b, 0, kAudioErrBufferEmpty},
      {"less than a frame", b, 3, kAudioErrBufferEmpty},
      {"more than its capacity", b, 65, kAudioErrBufferEmpty},
      {"good", b, 64, kAudioOK},
      {"already enqueued", b, 64, kAudioErrInvalidBuffer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.buffer) c.buffer->byteSize = c.byteSize;
    EXPECT_EQ(m_queue->EnqueueBuffer(c.buffer), c.result);
  }
  EXPECT_EQ(AudioQueue::Dispose(other), kAudioOK);
}

TEST(AudioQueueStandIn, NewOutputRefusesFormatsItCannotPlay) {
  struct Case {
    const char* name;
    AudioStreamFormat format;
  };
  AudioStreamFormat notPcm = Pcm16(44100, 2);
  notPcm.formatId = 0x61616320;
  AudioStreamFormat bits24 = Pcm16(44100, 2);
  bits24.bits = 24;
  AudioStreamFormat noRate = Pcm16(0, 2);
  AudioStreamFormat badFrame = Pcm16(44100, 2);
  badFrame.bytesPerFrame = 3;
  const Case cases[] = {{"not linear PCM", notPcm},
                        {"24 bits", bits24},
                        {"no channel", Pcm16(44100, 0)},
                        {"nine channels", Pcm16(44100, 9)},
                        {"rate 0", noRate},
                        {"frame size that does not match", badFrame}};
  const uint32_t before = AudioOutputDevice::LiveQueues();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioQueue* q = nullptr;
    EXPECT_EQ(AudioQueue::Create(c.format, nullptr, nullptr, &q), kAudioErrInvalidFormat);
    EXPECT_EQ(q, nullptr);
  }
  EXPECT_EQ(AudioOutputDevice::LiveQueues(), before);
}

TEST_F(StandInFixture, PausedConsumptionHoldsTheTimeline) {
  Make(Pcm16(44100, 1));
  ASSERT_EQ(m_queue->EnqueueBuffer(Buffer(44100 * 3, 5)), kAudioOK);
  ASSERT_EQ(m_queue->Start(), kAudioOK);
  ASSERT_TRUE(WaitTimePast(441));
  AudioOutputDevice::PauseConsumption(true);
  const double held = Now();
  std::this_thread::sleep_for(150ms);  // time passes; the timeline must not
  EXPECT_DOUBLE_EQ(Now(), held);
  AudioOutputDevice::PauseConsumption(false);
  ASSERT_TRUE(WaitTimePast(held + 441));
  EXPECT_EQ(m_rec.Returned().size(), 0u);  // the buffer is still playing
}

TEST_F(StandInFixture, InterruptionHaltsPlaybackAndRefusesStart) {
  Make(Pcm16(44100, 1));
  AudioQueue* second = nullptr;
  ASSERT_EQ(AudioQueue::Create(Pcm16(22050, 2), &Recorder::Callback, &m_rec, &second), kAudioOK);
  ASSERT_EQ(m_queue->EnqueueBuffer(Buffer(44100 * 3, 5)), kAudioOK);
  ASSERT_EQ(m_queue->Start(), kAudioOK);
  ASSERT_TRUE(WaitTimePast(441));
  AudioSession::BeginInterruption();
  EXPECT_TRUE(AudioSession::IsInterrupted());
  EXPECT_FALSE(AudioSession::IsActive());
  EXPECT_EQ(second->Start(), kAudioErrInterrupted);
  const double held = Now();
  std::this_thread::sleep_for(150ms);
  EXPECT_DOUBLE_EQ(Now(), held);
  AudioSession::EndInterruption();
  EXPECT_EQ(second->Start(), kAudioOK);
  ASSERT_TRUE(WaitTimePast(held + 441));
  EXPECT_EQ(AudioQueue::Dispose(second), kAudioOK);
}

TEST_F(StandInFixture, TimelineResetIsReportedOnce) {
  Make(Pcm16(44100, 2));
  ASSERT_EQ(m_queue->EnqueueBuffer(Buffer(44100 * 3, 5)), kAudioOK);
  ASSERT_EQ(m_queue->Start(), kAudioOK);
  ASSERT_TRUE(WaitTimePast(4410));
  AudioOutputDevice::ResetTimelines();
  double t = 0;
  bool disc = false;
  ASSERT_EQ(m_queue->ReadTimeline(t, disc), kAudioOK);
  EXPECT_TRUE(disc);
  EXPECT_LT(t, 4410.0);
  ASSERT_EQ(m_queue->ReadTimeline(t, disc), kAudioOK);
  EXPECT_FALSE(disc);
}

}  // namespace
