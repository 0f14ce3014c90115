// The audio renderer between a fake decoder port and the headless sound output, with a real media clock on
// its clock port.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "ComponentHarness.h"
#include "MediaEngine/Clock.h"
#include "MediaEngine/ComponentFactory.h"
#include "MediaEngine/Components/AudioRenderer.h"
#include "OSAL/Clock.h"
#include "OSAL/Sys.h"
#include "platform/AudioQueue.h"
#include "platform/AudioSession.h"
#include "support/MadeOnce.h"

using namespace SE_Test;
using namespace std::chrono_literals;
using SE_Platform::AudioOutputDevice;
using SE_Platform::AudioSession;
using Steady = std::chrono::steady_clock;

namespace {

// The 96-byte PCM mode a decoder attaches to its first sample after a format change.
std::vector<uint8_t> PcmMode(uint32_t channels, uint32_t bits, uint32_t rate, size_t bytes = 96) {
  std::vector<uint8_t> h(96, 0);
  const uint32_t words[] = {96, channels, 0, 1, 0, bits, rate};
  for (size_t i = 0; i < std::size(words); ++i)
    for (int b = 0; b < 4; ++b) h[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  h.resize(bytes);
  return h;
}

// Interleaved 16-bit sine.
std::vector<uint8_t> Tone(uint32_t frames, uint32_t channels, uint32_t rate, double amplitude = 10000.0,
                          double hz = 440.0) {
  std::vector<uint8_t> v(static_cast<size_t>(frames) * channels * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto s = static_cast<int16_t>(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    for (uint32_t c = 0; c < channels; ++c) {
      const size_t at = (static_cast<size_t>(i) * channels + c) * 2;
      v[at] = static_cast<uint8_t>(s & 0xff);
      v[at + 1] = static_cast<uint8_t>((s >> 8) & 0xff);
    }
  }
  return v;
}

// Raw 16-bit stereo PCM made by the ffmpeg program from one of its test sources, once per build
// (support/MadeOnce.h).
std::vector<uint8_t> FfmpegPcm(const std::string& filter, uint32_t rate) {
  const SE_Test::MadeFiles& made = SE_Test::MadeOnceInProcess(
      "pcm-media", {{{"fixture.raw",
                      {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", filter, "-ac", "2", "-ar",
                       std::to_string(rate), "-f", "s16le", "@OUT@"}}}});
  if (!made.Ok()) return {};
  std::ifstream in(made.Path("fixture.raw"), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Frames before the first sample louder than 1000 (the frame count when there is none).
uint32_t QuietFrames(const uint8_t* data, uint32_t bytes, uint32_t channels) {
  for (uint32_t i = 0; i + 1 < bytes; i += 2)
    if (std::abs(int{static_cast<int16_t>(data[i] | (data[i + 1] << 8))}) > 1000) return i / 2 / channels;
  return bytes / 2 / channels;
}

int16_t Peak(const uint8_t* data, uint32_t bytes) {
  int peak = 0;
  for (uint32_t i = 0; i + 1 < bytes; i += 2) peak = std::max(peak, std::abs(int{static_cast<int16_t>(data[i] | (data[i + 1] << 8))}));
  return static_cast<int16_t>(std::min(peak, 32767));
}

// The renderer's listener: records events like the harness and answers the buffered-level request.
class RendererHarness : public ComponentHarness {
 public:
  using ComponentHarness::ComponentHarness;
  std::atomic<uint32_t> level{5000};
  std::atomic<uint32_t> levelRequests{0};
  SE::SE_Result OperationComplete(EventCode code, uint32_t value, void* data) override {
    if (code == SE_EVT_BUFFERED_MS_REQUEST) {
      EXPECT_EQ(value, static_cast<uint32_t>(SE_ME_BUFFERED_MS));
      if (data) *static_cast<uint32_t*>(data) = level.load();
      ++levelRequests;
      return 0;  // not recorded: there is one per sample
    }
    return ComponentHarness::OperationComplete(code, value, data);
  }
};

struct PlayedBuffer {
  Steady::time_point at;
  uint32_t bytes = 0;
  uint32_t capacity = 0;
  int16_t peak = 0;
  double rate = 0;
  uint32_t channels = 0;
  uint32_t quietFrames = 0;  // before the first loud sample
  uint32_t clockAtEnd = 0;  // the clock's media time when the buffer had played
  int32_t offsetAtEnd = 0;  // and its offset for sample time 0 (SE_Clock::kFarEarly while frozen)
  uint32_t sinceBaseMs = 0;  // and the time since its base was last set
};

constexpr SE_ME_BufferReqts kDecoderLink{24, 16384, 96, 0, 0};
constexpr double k441StereoBytesPerMs = 176.4;
// Where the streams of the clock tests begin. Not 0: the renderer sets no base that would lie before media
// time 0, so a stream starting there may leave the clock unstarted until a later fill.
constexpr uint32_t kT0 = 1000;

class RendererFixture : public ::testing::Test {
 protected:
  void SetUp() override { Build(kDecoderLink); }
  void TearDown() override {
    if (m_h) m_h->Stop();
    AudioOutputDevice::SetTap({});
    AudioOutputDevice::PauseConsumption(false);
    AudioSession::EndInterruption();
    m_h.reset();
    m_clock.Reset();
  }

  void Build(const SE_ME_BufferReqts& link) {
    TearDown();
    m_h = std::make_unique<RendererHarness>(link);
    {
      std::lock_guard<std::mutex> g(m_mu);
      m_played.clear();
    }
    m_clock.Attach(SE_Clock::CreateComponent(&m_clockEvents));
    ASSERT_TRUE(m_clock);
    ASSERT_TRUE(m_h->Attach(SE_AudioRenderer::CreateComponent(m_h.get()), 0, -1));
    ISE_Port* rendererClock = nullptr;
    ASSERT_EQ(m_h->Component()->GetPort(1, &rendererClock), 0);
    ASSERT_EQ(m_clock->GetPort(0, &m_clockPort), 0);
    m_clockPort->Connect(rendererClock);
    rendererClock->Connect(m_clockPort);
    m_clock->HandleCommand(SE_CMD_PREPARE);
    m_clock->HandleCommand(SE_CMD_RUN);
    AudioOutputDevice::SetTap([this](const SE_Platform::AudioStreamFormat& f, const uint8_t* d, uint32_t n, uint32_t cap) {
      PlayedBuffer p;
      p.at = Steady::now();
      p.bytes = n;
      p.capacity = cap;
      p.peak = Peak(d, n);
      p.rate = f.sampleRate;
      p.channels = f.channels;
      p.quietFrames = QuietFrames(d, n, f.channels);
      const SE_ME_MediaClockType clock = QueryClock();
      p.clockAtEnd = clock.currentMediaTime;
      p.offsetAtEnd = clock.offset;
      p.sinceBaseMs = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() - clock.baseTick;
      std::lock_guard<std::mutex> g(m_mu);
      m_played.push_back(p);
      m_cv.notify_all();
    });
    ASSERT_TRUE(m_h->Start());
  }

  ISE_Component* Renderer() { return m_h->Component(); }
  SE_Clock* Clock() { return static_cast<SE_Clock*>(m_clock.Get()); }
  SE_ME_MediaClockType QueryClock(uint32_t sampleTime = 0) {
    SE_ME_MediaClockType r;
    r.sampleTime = sampleTime;
    m_clockPort->GetParameter(SE_ME_CLOCK_MEDIA_TIME, sizeof(r), &r);
    return r;
  }
  uint32_t Param(SE_ME_TypeIndexE id) {
    uint32_t v = 0;
    EXPECT_EQ(Renderer()->GetParameter(id, sizeof(v), &v), 0);
    return v;
  }

  // One decoded sample: bytes of sound from start ms, optionally with a new PCM mode.
  SE::SE_Result Push(const uint8_t* data, uint32_t bytes, uint32_t start, const std::vector<uint8_t>* header = nullptr,
                     std::chrono::milliseconds bound = 10s) {
    ISE_MediaSample* s = m_h->SourcePort().GetFreeBufferWithin(static_cast<uint32_t>(bound.count()));
    if (!s) return SE::SE_ME_FAIL;
    if (bytes > s->GetSize() && !s->ReallocateBuffer(bytes)) return SE::SE_ME_FAIL;
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    if (bytes) std::memcpy(p, data, bytes);
    s->SetActualDataLength(static_cast<int32_t>(bytes));
    uint32_t stop = start;
    s->SetTime(&start, &stop);
    if (header) {
      s->SetHeader(header->data(), static_cast<uint32_t>(header->size()));
      s->SetHeaderChanged();
    }
    return m_h->SourcePort().PassFilledBuffer(s);
  }
  SE::SE_Result PushHeader(const std::vector<uint8_t>& header) { return Push(nullptr, 0, 0, &header); }
  // Pushes pcm[from, to) in samples of chunk bytes, with times counted from t0 at bytesPerMs.
  void PushStream(const std::vector<uint8_t>& pcm, size_t from, size_t to, uint32_t chunk, uint32_t t0,
                  double bytesPerMs) {
    for (size_t at = from; at < to; at += chunk) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(chunk, to - at));
      ASSERT_GE(Push(pcm.data() + at, n, t0 + static_cast<uint32_t>(at / bytesPerMs)), 0) << "at byte " << at;
    }
  }

  std::vector<PlayedBuffer> Played() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_played;
  }
  bool WaitPlayed(size_t n, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(m_mu);
    return m_cv.wait_for(g, bound, [&] { return m_played.size() >= n; });
  }
  // Waits until a buffer played from index from on matches pred. What the tap recorded when the buffer had
  // played does not depend on when this thread gets to look.
  template <class Pred>
  bool WaitPlayedWhere(size_t from, Pred pred, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(m_mu);
    return m_cv.wait_for(g, bound, [&] {
      return m_played.size() > from && std::any_of(m_played.begin() + static_cast<long>(from), m_played.end(), pred);
    });
  }
  // Keeps sound coming from pcm (from byte at, wrapping round; times going on from t) one sample at a time
  // until pred holds, as a decoder would: once the renderer's buffers are full each push waits for one to
  // play, so the sound cannot run out while a loaded machine keeps this thread from looking. At most 200
  // samples (about 19 s of 44.1 kHz stereo).
  template <class Pred>
  bool FeedUntil(const std::vector<uint8_t>& pcm, size_t& at, uint32_t& t, Pred pred) {
    for (int i = 0; i < 200; ++i) {
      if (pred()) return true;
      if (at + 16384 > pcm.size()) at = 0;
      if (Push(pcm.data() + at, 16384, t) < 0) return false;
      at += 16384;
      t += static_cast<uint32_t>(16384 / k441StereoBytesPerMs);
    }
    return pred();
  }
  // Waits until nothing has been played for quiet (the queue ran dry), at most bound.
  bool WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds bound = 15s) {
    const auto end = Steady::now() + bound;
    size_t seen = SIZE_MAX;
    auto since = Steady::now();
    while (Steady::now() < end) {
      const size_t n = Played().size();
      if (n != seen) {
        seen = n;
        since = Steady::now();
      } else if (Steady::now() - since >= quiet) {
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  template <class Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds bound = 10s) {
    const auto end = Steady::now() + bound;
    while (Steady::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return pred();
  }
  size_t EventIndex(int32_t code, uint32_t value, size_t from = 0) {
    auto ev = m_h->Events();
    for (size_t i = from; i < ev.size(); ++i)
      if (ev[i].code == code && ev[i].value == value) return i;
    return SIZE_MAX;
  }

  ComponentHarness m_clockEvents;
  SE_Ref<ISE_Component> m_clock;
  ISE_Port* m_clockPort = nullptr;
  std::unique_ptr<RendererHarness> m_h;
  std::mutex m_mu;
  std::condition_variable m_cv;
  std::vector<PlayedBuffer> m_played;
};

TEST_F(RendererFixture, StartsAfterOneSecondWithBuffersOf64Ms) {
  const auto mode = PcmMode(2, 16, 44100);
  ASSERT_EQ(PushHeader(mode), SE::SE_ME_DONE);
  EXPECT_TRUE(m_h->WaitEvent(SE_EVT_BUFFERING, 1));  // at creation
  EXPECT_EQ(AudioOutputDevice::LiveQueues(), 1u);
  EXPECT_EQ(Param(SE_ME_AUDIO_PLAY_RATE), 90u);
  // One second at 44.1 kHz stereo is 176400 bytes: ten samples of 16384 are not enough.
  auto pcm = Tone(44100 * 2, 2, 44100);
  PushStream(pcm, 0, 10 * 16384, 16384, 1000, k441StereoBytesPerMs);
  EXPECT_EQ(EventIndex(SE_EVT_PLAYBACK_STARTED, 1), SIZE_MAX);
  EXPECT_EQ(Param(SE_ME_AUDIO_FILL_PERCENT), 163840u * 100 / 176400);
  EXPECT_EQ(Param(SE_ME_BUFFERED_MS), 163840u * 64 / 11289);
  EXPECT_EQ(m_h->SourcePort().FreeCount(), 24u - 10);  // all ten wait in the render queue
  EXPECT_EQ(Renderer()->GetParameter(SE_ME_AUDIO_FILL_PERCENT, 4, nullptr), SE::SE_ME_FAIL);

  PushStream(pcm, 10 * 16384, 11 * 16384, 16384, 1000 + 10 * 16384 / 176, k441StereoBytesPerMs);
  const size_t started = EventIndex(SE_EVT_PLAYBACK_STARTED, 1);
  ASSERT_NE(started, SIZE_MAX);
  EXPECT_EQ(EventIndex(SE_EVT_PLAYBACK_STARTED, 0, started), started + 1);
  EXPECT_GT(m_h->levelRequests.load(), 0u);
  ASSERT_TRUE(WaitPlayed(3));
  for (const PlayedBuffer& p : Played()) {
    EXPECT_EQ(p.capacity, 11289u);  // 64 ms, rounded down
    EXPECT_LE(p.bytes, 11289u);
    EXPECT_EQ(p.bytes % 4, 0u);  // whole frames
    EXPECT_EQ(p.rate, 44100.0);
  }
}

TEST_F(RendererFixture, RenderQueueTooSmallForOneSecondNeverStarts) {
  Build({10, 16384, 96, 0, 0});
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  auto pcm = Tone(44100 * 2, 2, 44100);
  PushStream(pcm, 0, 10 * 16384, 16384, 0, k441StereoBytesPerMs);
  // Every sample of the link waits in the render queue; the decoder gets none back.
  EXPECT_EQ(Push(pcm.data(), 16384, 1000, nullptr, 300ms), SE::SE_ME_FAIL);
  EXPECT_EQ(EventIndex(SE_EVT_PLAYBACK_STARTED, 1), SIZE_MAX);
  EXPECT_TRUE(Played().empty());
  m_h->Stop();
  EXPECT_EQ(m_h->SourcePort().FreeCount(), 10u);  // stop hands them all back
}

TEST_F(RendererFixture, FixturePlaysAtTheRealTimeRateWithTheClockFollowing) {
  // 1.5 s of silence, then a tone: the step marks a known media time.
  auto pcm = FfmpegPcm("sine=frequency=440:sample_rate=44100:duration=4,volume=enable='lt(t,1.5)':volume=0", 44100);
  ASSERT_EQ(pcm.size(), 44100u * 4 * 4);
  const uint32_t t0 = 20000;
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  const auto pushed = Steady::now();
  PushStream(pcm, 0, pcm.size(), 16384, t0, k441StereoBytesPerMs);
  // Everything has been pushed: the queue runs dry only at the end of the sound, which freezes the clock.
  // Then the last buffer plays or is handed back by the stop.
  ASSERT_TRUE(WaitFor([&] { return QueryClock().offset == SE_Clock::kFarEarly; }, 20s));
  ASSERT_TRUE(WaitQuiet(600ms));
  EXPECT_GT(Param(SE_ME_AUDIO_PLAY_RATE), 90u);  // the tempo moves toward normal once a second

  const auto played = Played();
  ASSERT_GT(played.size(), 20u);
  uint64_t bytes = 0;
  for (const auto& p : played) bytes += p.bytes;
  // Everything but what the stretcher and the render queue still hold, played about 10% slower.
  EXPECT_GT(bytes, pcm.size() * 8 / 10);
  EXPECT_LT(bytes, pcm.size() * 12 / 10);
  // Real time: nothing played before the first sample came, so the last buffer cannot end before the sound
  // played lasts; and not much later than that.
  const double seconds = std::chrono::duration<double>(played.back().at - pushed).count();
  const double lasted = static_cast<double>(bytes) / 176400.0;
  EXPECT_GE(seconds, lasted);
  EXPECT_LE(seconds, lasted + 3.0);

  // When the first buffer with the tone has played, the clock stands at the step's media time plus the
  // tone's part of that buffer, its end (the stretcher's search window and rounding aside; a late wake-up
  // of the queue's thread can only put the clock further on).
  auto loud = std::find_if(played.begin(), played.end(), [](const PlayedBuffer& p) { return p.peak > 1000; });
  ASSERT_NE(loud, played.end());
  const int64_t toneMs = (int64_t{loud->bytes} / 4 - loud->quietFrames) * 1000 / 44100;
  const int64_t expected = t0 + 1500 + toneMs;
  EXPECT_GE(int64_t{loud->clockAtEnd}, expected - 40);
  EXPECT_LE(int64_t{loud->clockAtEnd}, expected + 150);
  // And it advanced with the sound all along (short buffers end close together). Between two bases the
  // clock runs at the real-time rate while the sound plays up to 10% slower, so the next base may set it
  // back by up to a tenth of the time since the last one. A base itself lies behind the sound by up to a
  // tenth of what the output queue holds beyond the last buffer (the unplayed time is counted at the output
  // rate): about nothing while fills keep pace, up to two buffers (128 ms) more on a loaded machine whose
  // queue hands played buffers back late and together, so that several are filled and enqueued at once.
  // When the next-to-last buffer comes back the queue has run dry: the clock freezes at its last base and
  // the control thread stops the queue. Should the last buffer play before the stop (a loaded machine),
  // its end sees that frozen clock; every buffer before it (once the first bases are set) sees a running one.
  for (size_t i = 3; i + 1 < played.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(played[i].offsetAtEnd, SE_Clock::kFarEarly);
  }
  const size_t running = played.back().offsetAtEnd == SE_Clock::kFarEarly ? played.size() - 1 : played.size();
  for (size_t i = 3; i + 1 < running; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(played[i + 1].clockAtEnd + 20 + (played[i].sinceBaseMs + 128) / 10, played[i].clockAtEnd);
  }
  EXPECT_LE(played[running - 1].clockAtEnd, t0 + 4000u + 100);
}

TEST_F(RendererFixture, ClockStartsAtTheFirstSoundEnqueued) {
  // The queue is started but has played nothing yet (its output is held): the clock's base is the media
  // time of the first sound enqueued, not 0.
  AudioOutputDevice::PauseConsumption(true);
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  auto pcm = Tone(44100 * 2, 2, 44100);
  PushStream(pcm, 0, 16384 * 13, 16384, 30000, k441StereoBytesPerMs);
  ASSERT_TRUE(m_h->WaitEvent(SE_EVT_PLAYBACK_STARTED, 0));
  const SE_ME_MediaClockType c = QueryClock();
  EXPECT_GE(c.baseMediaTime, 30000u - 20);  // the stretcher's anchoring aside
  EXPECT_LE(c.baseMediaTime, 30000u + 20);
  EXPECT_TRUE(Played().empty());
}

TEST_F(RendererFixture, ClockRunsFromTheStartOfTheSoundWithoutWaitingForMoreSamples) {
  // Just over one second arrives and then nothing for a while (a device sending in bursts): the clock runs
  // from the moment the sound starts, not from the next sample's fill, and the first buffer played does not
  // set it back.
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  auto pcm = Tone(44100 * 2, 2, 44100);
  PushStream(pcm, 0, 11 * 16384, 16384, kT0, k441StereoBytesPerMs);
  ASSERT_TRUE(m_h->WaitEvent(SE_EVT_PLAYBACK_STARTED, 0));
  const SE_ME_MediaClockType c = QueryClock();
  EXPECT_NE(c.offset, SE_Clock::kFarEarly);
  EXPECT_GE(c.baseMediaTime, kT0 - 20);  // the stretcher's anchoring aside
  EXPECT_LE(c.baseMediaTime, kT0 + 20);
  // Two buffers have played with no sample pushed since: the clock went on from its base all the while, by
  // the time those buffers took to play (a late wake-up of the queue's thread only puts it further on).
  ASSERT_TRUE(WaitPlayed(2));
  const auto played = Played();
  double playedMs = 0;
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    playedMs += played[i].bytes / k441StereoBytesPerMs;
    EXPECT_NE(played[i].offsetAtEnd, SE_Clock::kFarEarly);
    EXPECT_GE(played[i].clockAtEnd + 10.0, c.baseMediaTime + playedMs);
    EXPECT_LE(played[i].clockAtEnd, c.baseMediaTime + playedMs + 150.0);
  }
}

TEST_F(RendererFixture, StarvationFreezesAndResumesTheClock) {
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  auto pcm = Tone(44100 * 3, 2, 44100);
  PushStream(pcm, 0, 16384 * 16, 16384, kT0, k441StereoBytesPerMs);
  ASSERT_TRUE(m_h->WaitEvent(SE_EVT_PLAYBACK_STARTED, 0));
  // The clock runs with the sound.
  ASSERT_TRUE(WaitPlayedWhere(0, [](const PlayedBuffer& p) {
    return p.offsetAtEnd != SE_Clock::kFarEarly && p.clockAtEnd > kT0 + 200;
  }));
  // The decoder stops delivering: the queue runs dry and the clock freezes.
  ASSERT_TRUE(WaitFor([&] { return QueryClock().offset == SE_Clock::kFarEarly; }));
  const uint32_t frozenAt = QueryClock().currentMediaTime;
  const size_t playedBefore = Played().size();
  std::this_thread::sleep_for(150ms);  // time passes; the frozen clock must not move
  EXPECT_EQ(QueryClock().currentMediaTime, frozenAt);
  EXPECT_EQ(QueryClock().offset, SE_Clock::kFarEarly);

  // Two buffers' worth and more arrive: the queue starts again and the clock runs on.
  PushStream(pcm, 16384 * 16, 16384 * 24, 16384, kT0 + static_cast<uint32_t>(16384 * 16 / k441StereoBytesPerMs),
             k441StereoBytesPerMs);
  ASSERT_TRUE(WaitPlayed(playedBefore + 2));
  ASSERT_TRUE(WaitPlayedWhere(playedBefore, [&](const PlayedBuffer& p) {
    return p.offsetAtEnd != SE_Clock::kFarEarly && p.clockAtEnd > frozenAt;
  }));
  EXPECT_EQ(EventIndex(SE_EVT_PLAYBACK_STARTED, 1, EventIndex(SE_EVT_PLAYBACK_STARTED, 0) + 1), SIZE_MAX);
}

TEST_F(RendererFixture, MuteAndVolumeOrdering) {
  // Chosen before there is a queue: the queue gets them when it is made.
  SE_ME_AudioVolume v{1, 80};
  ASSERT_EQ(Renderer()->SetParameter(SE_ME_AUDIO_VOLUME, sizeof(v), &v), 0);
  uint8_t mute = 1;
  ASSERT_EQ(Renderer()->SetParameter(SE_ME_AUDIO_MUTE, 1, &mute), 0);
  v.percent = 30;
  ASSERT_EQ(Renderer()->SetParameter(SE_ME_AUDIO_VOLUME, sizeof(v), &v), 0);  // muted: the gain stays 0
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  auto pcm = Tone(44100 * 3, 2, 44100, 20000.0);
  PushStream(pcm, 0, 16384 * 14, 16384, 0, k441StereoBytesPerMs);
  ASSERT_TRUE(WaitPlayed(4));
  for (const auto& p : Played()) EXPECT_EQ(p.peak, 0);

  SE_ME_AudioVolume got;
  ASSERT_EQ(Renderer()->GetParameter(SE_ME_AUDIO_VOLUME, sizeof(got), &got), 0);
  EXPECT_EQ(got.percent, 30u);
  EXPECT_EQ(got.mode, 1u);
  // A gain the queue refuses is answered with a failure and not kept.
  SE_ME_AudioVolume tooLoud{1, 150};
  EXPECT_EQ(Renderer()->SetParameter(SE_ME_AUDIO_VOLUME, sizeof(tooLoud), &tooLoud), 0);  // muted: not applied
  mute = 0;
  EXPECT_EQ(Renderer()->SetParameter(SE_ME_AUDIO_MUTE, 1, &mute), SE::SE_ME_FAIL);
  uint8_t stillMuted = 0;
  Renderer()->GetParameter(SE_ME_AUDIO_MUTE, 1, &stillMuted);
  EXPECT_EQ(stillMuted, 1);
  ASSERT_EQ(Renderer()->SetParameter(SE_ME_AUDIO_VOLUME, sizeof(v), &v), 0);

  // Unmuting applies the last volume.
  ASSERT_EQ(Renderer()->SetParameter(SE_ME_AUDIO_MUTE, 1, &mute), 0);
  const size_t from = Played().size() + 1;  // the buffer playing now may have begun muted
  PushStream(pcm, 16384 * 14, 16384 * 20, 16384, 1300, k441StereoBytesPerMs);
  ASSERT_TRUE(WaitPlayed(from + 3));
  const auto played = Played();
  for (size_t i = from; i < played.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(played[i].peak, 20000 * 0.3 * 0.8);
    EXPECT_LE(played[i].peak, 20000 * 0.3 + 2);
  }
}

TEST_F(RendererFixture, InterruptionDisablesTheClockAndIsReportedAfterFiveSeconds) {
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  auto pcm = Tone(44100 * 2, 2, 44100);
  PushStream(pcm, 0, 16384 * 13, 16384, kT0, k441StereoBytesPerMs);
  ASSERT_TRUE(m_h->WaitEvent(SE_EVT_PLAYBACK_STARTED, 0));
  // The format change held the clock once; release it as the end-of-video marker would, so the clock's
  // answers tell running, frozen and disabled apart.
  ASSERT_TRUE(WaitFor([&] { return Clock()->HoldCount() == 1; }));
  m_clockPort->SetParameter(SE_ME_CLOCK_UNHOLD, 0, nullptr);
  const uint32_t far = 10000000;
  size_t at = 16384 * 13;
  uint32_t t = kT0 + static_cast<uint32_t>(at / k441StereoBytesPerMs);
  ASSERT_TRUE(FeedUntil(pcm, at, t, [&] { return QueryClock(far).offset > 1000; }));

  const uint32_t begun = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  AudioSession::BeginInterruption();
  ASSERT_TRUE(WaitFor([&] { return QueryClock(far).offset == SE_Clock::kFarLate; }));
  const size_t playedAtBegin = Played().size();

  // Samples keep coming while interrupted: each is dropped at once; after 5000 ms event 12 is raised once.
  // The five seconds pass on the manual clock (in place while nothing plays), moved 25 ms a sample.
  {
    SE_OSAL::SE_ManualClock manual;
    size_t returned = m_h->ReturnedCount();
    for (int i = 0; i < 400 && m_h->EventCount(SE_EVT_AUDIO_INTERRUPTION) == 0; ++i) {
      ASSERT_EQ(Push(pcm.data(), 4096, t += 23), SE::SE_ME_DONE);
      EXPECT_EQ(m_h->ReturnedCount(), ++returned);
      if (m_h->EventCount(SE_EVT_AUDIO_INTERRUPTION) == 0) manual.Advance(25ms);
    }
    ASSERT_EQ(m_h->EventCount(SE_EVT_AUDIO_INTERRUPTION), 1u);
    EXPECT_GE(SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() - begun, 5000u) << "reported before five seconds";
    for (int i = 0; i < 3; ++i) Push(pcm.data(), 4096, t += 23);
    EXPECT_EQ(m_h->EventCount(SE_EVT_AUDIO_INTERRUPTION), 1u);
    EXPECT_LE(Played().size(), playedAtBegin + 1);  // nothing plays while interrupted
  }

  // After the end, a second of sound starts playback again and the clock runs.
  AudioSession::EndInterruption();
  ASSERT_TRUE(WaitFor([&] { return QueryClock(far).offset != SE_Clock::kFarLate; }));
  m_h->ClearEvents();
  PushStream(pcm, 0, 16384 * 13, 16384, 20000, k441StereoBytesPerMs);
  ASSERT_TRUE(m_h->WaitEvent(SE_EVT_PLAYBACK_STARTED, 0));
  ASSERT_TRUE(WaitPlayed(playedAtBegin + 3));
  at = 16384 * 13;
  t = 20000 + static_cast<uint32_t>(at / k441StereoBytesPerMs);
  ASSERT_TRUE(FeedUntil(pcm, at, t, [&] { return QueryClock(far).offset > 1000; }));
  EXPECT_GE(QueryClock().currentMediaTime, 20000u - 150);  // the stretcher's anchoring aside
}

TEST_F(RendererFixture, SameFormatKeepsTheQueueAndANewFormatMakesAnother) {
  auto stereo = Tone(44100 * 2, 2, 44100);
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  const uint32_t made = AudioOutputDevice::QueuesCreated();
  PushStream(stereo, 0, 16384 * 8, 16384, 0, k441StereoBytesPerMs);
  const size_t returned = m_h->ReturnedCount();
  // The same format again: the waiting sound is dropped (the samples go back), the queue stays.
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  EXPECT_EQ(m_h->ReturnedCount(), returned + 8 + 1);
  EXPECT_EQ(AudioOutputDevice::QueuesCreated(), made);
  EXPECT_EQ(Param(SE_ME_BUFFERED_MS), 0u);

  // Another format: a new queue; playback starts after one second of the new sound.
  ASSERT_EQ(PushHeader(PcmMode(1, 16, 22050)), SE::SE_ME_DONE);
  EXPECT_EQ(AudioOutputDevice::QueuesCreated(), made + 1);
  EXPECT_EQ(AudioOutputDevice::LiveQueues(), 1u);
  auto mono = Tone(22050 * 2, 1, 22050);
  PushStream(mono, 0, 16384 * 3, 16384, 0, 44.1);
  ASSERT_TRUE(m_h->WaitEvent(SE_EVT_PLAYBACK_STARTED, 0));
  ASSERT_TRUE(WaitPlayed(2));
  const auto played = Played();
  EXPECT_EQ(played.back().rate, 22050.0);
  EXPECT_EQ(played.back().channels, 1u);
  EXPECT_EQ(played.back().capacity, 2u * 22050 * 64 / 1000);
}

TEST_F(RendererFixture, UnusableFormatsAreReportedAndTheirSoundDropped) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
  };
  const Case cases[] = {
      {"three channels", PcmMode(3, 16, 44100)}, {"8 bits", PcmMode(2, 8, 44100)},
      {"rate 0", PcmMode(2, 16, 0)},             {"rate 500", PcmMode(1, 16, 500)},
      {"header too short", PcmMode(2, 16, 44100, 20)},
  };
  auto pcm = Tone(44100, 2, 44100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_h->ClearEvents();
    ASSERT_EQ(PushHeader(c.header), SE::SE_ME_DONE);
    EXPECT_EQ(m_h->EventCount(SE_EVT_THREAD_ERROR), 1u);
    EXPECT_EQ(AudioOutputDevice::LiveQueues(), 0u);
    const size_t returned = m_h->ReturnedCount();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Push(pcm.data(), 16384, i * 93), SE::SE_ME_DONE);
    EXPECT_EQ(m_h->ReturnedCount(), returned + 12);
    EXPECT_EQ(EventIndex(SE_EVT_PLAYBACK_STARTED, 1), SIZE_MAX);
  }
  // A usable header afterwards plays.
  m_h->ClearEvents();
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  EXPECT_EQ(m_h->EventCount(SE_EVT_THREAD_ERROR), 0u);
  auto more = Tone(44100 * 2, 2, 44100);
  PushStream(more, 0, 16384 * 12, 16384, 0, k441StereoBytesPerMs);
  EXPECT_TRUE(m_h->WaitEvent(SE_EVT_PLAYBACK_STARTED, 0));
}

TEST_F(RendererFixture, EndOfStreamSamplesGoBackWithEvent2) {
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  ISE_MediaSample* s = m_h->SourcePort().GetFreeBufferWithin(1000);
  ASSERT_NE(s, nullptr);
  s->SetActualDataLength(0);
  s->SetEndOfStream();
  const size_t returned = m_h->ReturnedCount();
  EXPECT_EQ(m_h->SourcePort().PassFilledBuffer(s), SE::SE_ME_TAKEN);
  EXPECT_EQ(m_h->ReturnedCount(), returned + 1);
  EXPECT_EQ(m_h->EventCount(SE_EVT_END_OF_STREAM), 1u);
}

TEST_F(RendererFixture, FlushDropsTheWaitingSoundAndStartsOver) {
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  auto pcm = Tone(44100 * 3, 2, 44100);
  PushStream(pcm, 0, 16384 * 13, 16384, 0, k441StereoBytesPerMs);
  ASSERT_TRUE(m_h->WaitEvent(SE_EVT_PLAYBACK_STARTED, 0));
  m_h->ClearEvents();
  ASSERT_EQ(Renderer()->HandleCommand(SE_CMD_FLUSH), 0);
  EXPECT_EQ(m_h->EventCount(SE_EVT_BUFFERING), 1u);
  EXPECT_EQ(Param(SE_ME_BUFFERED_MS), 0u);
  EXPECT_EQ(QueryClock().offset, SE_Clock::kFarEarly);  // frozen until sound plays again
  PushStream(pcm, 0, 16384 * 13, 16384, 9000, k441StereoBytesPerMs);
  ASSERT_TRUE(m_h->WaitEvent(SE_EVT_PLAYBACK_STARTED, 0));
  // The clock follows the new sound: from its first media time (the stretcher's anchoring aside), whether
  // it still runs or has frozen at its last base once the sound ran out.
  SE_ME_MediaClockType c{};
  ASSERT_TRUE(WaitFor([&] { return (c = QueryClock()).currentMediaTime + 20 >= 9000; }))
      << "clock at " << c.currentMediaTime << ", base " << c.baseMediaTime << ", offset " << c.offset;
}

TEST_F(RendererFixture, ParametersAndPorts) {
  uint32_t level = 3000;
  ASSERT_EQ(Renderer()->SetParameter(SE_ME_BUFFER_LEVEL, 4, &level), 0);
  EXPECT_EQ(Param(SE_ME_BUFFER_LEVEL), 3000u);
  EXPECT_EQ(Param(SE_ME_BUFFERED_MS), 0u);        // no format yet
  EXPECT_EQ(Param(SE_ME_AUDIO_FILL_PERCENT), 0u);
  ISE_Port* p = nullptr;
  EXPECT_EQ(Renderer()->GetPort(2, &p), SE::SE_ME_FAIL);
  ISE_Port* clock1 = nullptr;
  ISE_Port* clock2 = nullptr;
  ASSERT_EQ(Renderer()->GetPort(1, &clock1), 0);
  ASSERT_EQ(Renderer()->GetPort(1, &clock2), 0);
  EXPECT_EQ(clock1, clock2);
  SE_ME_BufferReqts r{1, 1, 1, 1, 1};
  EXPECT_EQ(clock1->GetParameter(SE_ME_BUFFER_REQTS, sizeof(r), &r), 0);
  EXPECT_EQ(r.count + r.size + r.headerSize, 0u);
  EXPECT_EQ(clock1->SetParameter(SE_ME_BUFFER_REQTS, sizeof(r), &r), SE::SE_ME_FAIL);
  SE_ME_BufferReqts in;
  ASSERT_EQ(m_h->ComponentInPort()->GetParameter(SE_ME_BUFFER_REQTS, sizeof(in), &in), 0);
  EXPECT_EQ(in.count, 10u);
  EXPECT_EQ(in.size, 4096u);
  EXPECT_EQ(in.allocateHere, 1u);
  // The factory makes it by name.
  ISE_Component* made = nullptr;
  ComponentHarness events;
  ASSERT_EQ(CSE_ComponentFactory::SE_CreateComponent(CSE_UAL_Desc8("SE_AudioRenderer"), &made, &events), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(events.WaitEvent(SE_EVT_BUFFERING, 1, 1s));
  made->ReleaseRef();
}

TEST_F(RendererFixture, StopAndRunAgain) {
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  auto pcm = Tone(44100 * 2, 2, 44100);
  PushStream(pcm, 0, 16384 * 13, 16384, 0, k441StereoBytesPerMs);
  ASSERT_TRUE(m_h->WaitEvent(SE_EVT_PLAYBACK_STARTED, 0));
  m_h->Stop();
  EXPECT_EQ(AudioOutputDevice::LiveQueues(), 0u);
  EXPECT_EQ(m_h->SourcePort().FreeCount(), kDecoderLink.count);  // every sample is back
  // Prepared and run again, it plays a new stream.
  m_h->ClearEvents();
  ASSERT_EQ(Renderer()->HandleCommand(SE_CMD_PREPARE), 0);
  Renderer()->HandleCommand(SE_CMD_RUN);
  ASSERT_EQ(Renderer()->GetState(), SE_STATE_RUNNING);
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  PushStream(pcm, 0, 16384 * 13, 16384, 0, k441StereoBytesPerMs);
  EXPECT_TRUE(m_h->WaitEvent(SE_EVT_PLAYBACK_STARTED, 0));
}

TEST_F(RendererFixture, DecoderCallbackAndControlThreadsTogether) {
  // The decoder's thread pushes sound (with a format change on the way) while a control thread changes
  // volume, mute and level, asks for parameters, flushes, pauses consumption and interrupts; the queue's
  // thread calls back throughout. Every loop is bounded; at the end every sample must be back upstream.
  ASSERT_EQ(PushHeader(PcmMode(2, 16, 44100)), SE::SE_ME_DONE);
  auto pcm = Tone(44100 * 4, 2, 44100);
  std::atomic<bool> done{false};
  std::atomic<int> pushed{0};
  std::thread decoder([&] {
    uint32_t t = 0;
    size_t at = 0;
    for (int i = 0; i < 3000 && !done.load(); ++i) {
      if (i == 150) PushHeader(PcmMode(2, 16, 48000));
      if (Push(pcm.data() + at, 16384, t += 93, nullptr, 3s) < 0) break;
      ++pushed;
      at = (at + 16384) % (pcm.size() - 16384);
    }
  });
  std::thread control([&] {
    for (int i = 0; i < 150; ++i) {
      SE_ME_AudioVolume v{1, static_cast<uint32_t>(i % 101)};
      Renderer()->SetParameter(SE_ME_AUDIO_VOLUME, sizeof(v), &v);
      uint8_t mute = i % 7 == 0;
      Renderer()->SetParameter(SE_ME_AUDIO_MUTE, 1, &mute);
      uint32_t value = 0;
      Renderer()->GetParameter(SE_ME_BUFFERED_MS, 4, &value);
      Renderer()->GetParameter(SE_ME_AUDIO_FILL_PERCENT, 4, &value);
      Renderer()->GetParameter(SE_ME_AUDIO_PLAY_RATE, 4, &value);
      if (i % 40 == 13) Renderer()->HandleCommand(SE_CMD_FLUSH);
      if (i % 50 == 21) AudioOutputDevice::PauseConsumption(true);
      if (i % 50 == 24) AudioOutputDevice::PauseConsumption(false);
      if (i % 60 == 30) AudioSession::BeginInterruption();
      if (i % 60 == 33) AudioSession::EndInterruption();
      QueryClock();
      std::this_thread::sleep_for(15ms);
    }
    AudioOutputDevice::PauseConsumption(false);
    AudioSession::EndInterruption();
    done.store(true);
  });
  control.join();
  decoder.join();
  m_h->Stop();
  EXPECT_EQ(m_h->SourcePort().FreeCount(), kDecoderLink.count);
  EXPECT_EQ(AudioOutputDevice::LiveQueues(), 0u);
  EXPECT_GT(pushed.load(), 150);
  EXPECT_GT(Played().size(), 0u);
  // Playback-start events come in pairs.
  EXPECT_EQ(m_h->EventCount(SE_EVT_PLAYBACK_STARTED) % 2, 0u);
}

}  // namespace
