// The video renderer between a real upstream port (the harness) and a clock: either the real SE_Clock or a
// clock port that answers a scripted offset, so the presentation decisions can be checked exactly.
// Presentation steps run on the test thread (TimerCallBack) or on a real run loop on a thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "ComponentHarness.h"
#include "MediaEngine/Clock.h"
#include "MediaEngine/Codecs/DecoderFilter.h"
#include "MediaEngine/Codecs/H264Decoder.h"
#include "MediaEngine/Components/VideoRenderer.h"
#include "OSAL/Clock.h"
#include "UAL/Queue.h"
#include "platform/RunLoop.h"
#include "support/ThreadState.h"

using namespace SE_Test;
using namespace std::chrono_literals;

namespace {

// A clock link that answers every media-time question with the offset the test sets.
class ScriptedClockPort final : public ISE_Port {
 public:
  std::atomic<int32_t> offset{0};
  std::atomic<int32_t> unholds{0};
  std::atomic<uint32_t> lastSampleTime{0};

  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) override {
    if (id != SE_ME_CLOCK_MEDIA_TIME || !data) return SE::SE_ME_FAIL;
    auto* r = static_cast<SE_ME_MediaClockType*>(data);
    lastSampleTime = r->sampleTime;
    r->sampleTime = 0;
    r->offset = offset.load();
    return 0;
  }
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t, void*) override {
    if (id == SE_ME_CLOCK_UNHOLD) ++unholds;
    return 0;
  }
  SE::SE_Result Connect(ISE_Port*) override { return 0; }
  SE::SE_Result Disconnect() override { return 0; }
  SE::SE_Result AllocateBuffer() override { return 0; }
  SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer&) override { return 0; }
  SE::SE_Result EmptyThisBuffer(ISE_MediaSample*) override { return 0; }
  SE::SE_Result FillThisBuffer(ISE_MediaSample*) override { return 0; }
};

// What the user interface's callbacks saw.
struct Screen {
  struct Draw {
    uint32_t w1, w2, h;
    std::vector<uint8_t> first;  // the first bytes of plane 1
    bool hasPlane2;
    const uint8_t* plane1;       // where plane 1 lay (only compared, never read after the draw)
  };
  struct Aspect {
    float w, h, aw, ah;
    _SE_Rect rect;
    uint8_t present;
    uint32_t colour;
  };
  std::mutex lock;
  std::condition_variable cond;
  std::vector<Draw> draws;
  std::vector<Aspect> aspects;

  static void OnDraw(void* user, uint32_t w1, uint32_t w2, uint32_t h, const uint8_t* b1, const uint8_t* b2) {
    auto* s = static_cast<Screen*>(user);
    std::lock_guard<std::mutex> g(s->lock);
    s->draws.push_back({w1, w2, h, std::vector<uint8_t>(b1, b1 + 4), b2 != nullptr, b1});
    s->cond.notify_all();
  }
  static void OnAspect(void* user, float w, float h, float aw, float ah, _SE_Rect r, uint8_t present, uint32_t c) {
    auto* s = static_cast<Screen*>(user);
    std::lock_guard<std::mutex> g(s->lock);
    s->aspects.push_back({w, h, aw, ah, r, present, c});
  }
  size_t DrawCount() {
    std::lock_guard<std::mutex> g(lock);
    return draws.size();
  }
  bool WaitDraws(size_t n, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(lock);
    return cond.wait_for(g, bound, [&] { return draws.size() >= n; });
  }
};

SE_ME_VideoFormatHeader Format(uint32_t w, uint32_t h, uint32_t colour = SE_ME_COLOUR_RGB565) {
  SE_ME_VideoFormatHeader f;
  f.flags = 1;
  f.width = w;
  f.height = h;
  f.colourFormat = colour;
  f.visibleWidth = w;
  f.visibleHeight = h;
  f.aspectWidth = 16;
  f.aspectHeight = 9;
  return f;
}

class VideoRendererFixture : public ::testing::Test {
 protected:
  static constexpr SE_ME_BufferReqts kUpstream{14, 64, 48, 1, 0};

  explicit VideoRendererFixture(const SE_ME_BufferReqts& upstream = kUpstream)
      : m_harness(upstream, cInputBufferReqts) {}

  void SetUp() override {
    ASSERT_TRUE(m_harness.Attach(SE_VideoRenderer::CreateComponent(&m_harness), 0, -1));
    ASSERT_EQ(m_harness.Component()->GetPort(1, &m_clockPort), 0);
    ASSERT_NE(m_clockPort, nullptr);
    ASSERT_TRUE(m_harness.Start());
  }
  void TearDown() override {
    m_harness.Stop();
    if (m_clockPort) m_clockPort->Disconnect();
    if (m_realClock) {
      ISE_Port* p = nullptr;
      m_realClock->GetPort(1, &p);
      p->Disconnect();
    }
  }

  SE_VideoRenderer* Renderer() { return static_cast<SE_VideoRenderer*>(m_harness.Component()); }

  void UseScriptedClock() { m_clockPort->Connect(&m_scripted); }
  SE_Clock* UseRealClock() {
    m_realClock.Attach(SE_Clock::CreateComponent(nullptr));
    ISE_Port* p = nullptr;
    m_realClock->GetPort(1, &p);
    p->Connect(m_clockPort);
    m_clockPort->Connect(p);
    return static_cast<SE_Clock*>(m_realClock.Get());
  }
  void SetWindow(bool draw = true, SE_Platform::RunLoop* loop = nullptr) {
    SE_VideoData d;
    d.mRunLoopRef = loop;
    d.mDrawFunctionPtr = draw ? &Screen::OnDraw : nullptr;
    d.mSetAspectRatioFuncPtr = &Screen::OnAspect;
    d.mUserInfo = &m_screen;
    ASSERT_EQ(m_harness.Component()->SetParameter(SE_ME_VIDEO_DATA, sizeof(d), &d), 0);
  }

  // Passes one picture (or a header-only sample with no bytes) to the renderer on this thread.
  SE::SE_Result PushPicture(uint32_t start, std::vector<uint8_t> bytes, const SE_ME_VideoFormatHeader* header = nullptr) {
    ISE_MediaSample* s = m_harness.SourcePort().GetFreeBufferWithin(10000);
    if (!s) return SE::SE_ME_FAIL;
    if (bytes.size() > s->GetSize()) s->ReallocateBuffer(static_cast<uint32_t>(bytes.size()));
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    s->SetActualDataLength(static_cast<int32_t>(bytes.size()));
    uint32_t stop = start + 1;
    s->SetTime(&start, &stop);
    if (header) {
      s->SetHeader(reinterpret_cast<const uint8_t*>(header), sizeof(*header));
      s->SetHeaderChanged();
    }
    return m_harness.SourcePort().PassFilledBuffer(s);
  }
  // A 4x2 RGB565 picture whose first byte is tag.
  static std::vector<uint8_t> Picture(uint8_t tag, size_t n = 16) {
    std::vector<uint8_t> b(n, 0);
    b[0] = tag;
    return b;
  }

  ComponentHarness m_harness;
  ISE_Port* m_clockPort = nullptr;
  ScriptedClockPort m_scripted;
  SE_Ref<ISE_Component> m_realClock;
  Screen m_screen;
};

TEST_F(VideoRendererFixture, PresentationTableByClockOffset) {
  struct Case {
    int32_t offset;
    const char* expect;  // "draw", "drop" or "hold"
  };
  const Case cases[] = {{-46, "drop"}, {-45, "draw"}, {0, "draw"}, {44, "draw"},
                        {45, "hold"},  {400, "hold"}, {-1000, "drop"}};
  UseScriptedClock();
  SetWindow();
  const SE_ME_VideoFormatHeader f = Format(4, 2);
  // An empty sample waits like a picture and goes back at the first tick.
  ASSERT_EQ(PushPicture(0, {}, nullptr), SE::SE_ME_TAKEN);
  Renderer()->TimerCallBack();
  ASSERT_EQ(m_harness.ReturnedCount(), 1u);
  uint32_t t = 100;
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const size_t drawsBefore = m_screen.DrawCount();
    const uint32_t droppedBefore = Renderer()->DroppedCount();
    const size_t returnedBefore = m_harness.ReturnedCount();
    ASSERT_EQ(PushPicture(t, Picture(static_cast<uint8_t>(t)), first ? &f : nullptr), SE::SE_ME_TAKEN);
    first = false;
    m_scripted.offset = c.offset;
    Renderer()->TimerCallBack();
    EXPECT_EQ(m_scripted.lastSampleTime.load(), t);
    const std::string expect = c.expect;
    EXPECT_EQ(m_screen.DrawCount() - drawsBefore, expect == "draw" ? 1u : 0u);
    EXPECT_EQ(Renderer()->DroppedCount() - droppedBefore, expect == "drop" ? 1u : 0u);
    EXPECT_EQ(m_harness.ReturnedCount() - returnedBefore, expect == "hold" ? 0u : 1u);
    if (expect == "hold") {
      // A later tick in the window draws the held picture.
      m_scripted.offset = 0;
      Renderer()->TimerCallBack();
      EXPECT_EQ(m_screen.DrawCount() - drawsBefore, 1u);
    }
    t += 40;
  }
  ASSERT_FALSE(m_screen.draws.empty());
  EXPECT_EQ(m_screen.draws[0].w1, 4u);
  EXPECT_EQ(m_screen.draws[0].w2, 0u);
  EXPECT_EQ(m_screen.draws[0].h, 2u);
  EXPECT_FALSE(m_screen.draws[0].hasPlane2);
  uint32_t dropped = 0;
  ASSERT_EQ(Renderer()->GetParameter(SE_ME_VIDEO_DROPPED, 4, &dropped), 0);
  EXPECT_EQ(dropped, 2u);
}

TEST_F(VideoRendererFixture, LatePicturesAreDroppedInBulkAndOneIsDrawnPerTick) {
  UseScriptedClock();
  SetWindow();
  const SE_ME_VideoFormatHeader f = Format(4, 2);
  for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(PushPicture(i * 10, Picture(uint8_t(i)), i == 0 ? &f : nullptr), SE::SE_ME_TAKEN);
  // Pictures before time 30 are late, the others in the window.
  class ByTime final : public ISE_Port {
   public:
    SE::SE_Result GetParameter(SE_ME_TypeIndexE, uint32_t, void* data) override {
      auto* r = static_cast<SE_ME_MediaClockType*>(data);
      r->offset = r->sampleTime < 30 ? -100 : 0;
      return 0;
    }
    SE::SE_Result SetParameter(SE_ME_TypeIndexE, uint32_t, void*) override { return 0; }
    SE::SE_Result Connect(ISE_Port*) override { return 0; }
    SE::SE_Result Disconnect() override { return 0; }
    SE::SE_Result AllocateBuffer() override { return 0; }
    SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer&) override { return 0; }
    SE::SE_Result EmptyThisBuffer(ISE_MediaSample*) override { return 0; }
    SE::SE_Result FillThisBuffer(ISE_MediaSample*) override { return 0; }
  } byTime;
  m_clockPort->Connect(&byTime);
  Renderer()->TimerCallBack();
  EXPECT_EQ(Renderer()->DroppedCount(), 3u);
  ASSERT_EQ(m_screen.DrawCount(), 1u);
  EXPECT_EQ(m_screen.draws[0].first[0], 3);
  Renderer()->TimerCallBack();
  ASSERT_EQ(m_screen.DrawCount(), 2u);
  EXPECT_EQ(m_screen.draws[1].first[0], 4);
  m_clockPort->Disconnect();
}

// The two seconds run on the manual clock: held through them, dropped on the next millisecond.
TEST_F(VideoRendererFixture, ClockNotRunningHoldsForTwoSecondsThenDrops) {
  SE_OSAL::SE_ManualClock manual;
  UseRealClock();  // never started: every answer is 500
  SetWindow();
  const SE_ME_VideoFormatHeader f = Format(4, 2);
  ASSERT_EQ(PushPicture(0, Picture(1), &f), SE::SE_ME_TAKEN);
  Renderer()->TimerCallBack();
  EXPECT_EQ(Renderer()->DroppedCount(), 0u);
  for (int i = 0; i < 4; ++i) {
    manual.Advance(500ms);
    Renderer()->TimerCallBack();
    EXPECT_EQ(Renderer()->DroppedCount(), 0u) << "dropped after " << manual.Elapsed().count() << " ms";
  }
  manual.Advance(1ms);
  Renderer()->TimerCallBack();
  ASSERT_EQ(Renderer()->DroppedCount(), 1u);
  EXPECT_EQ(m_screen.DrawCount(), 0u);
  // The run of 500 answers goes on: a new picture is dropped at once.
  ASSERT_EQ(PushPicture(40, Picture(2)), SE::SE_ME_TAKEN);
  Renderer()->TimerCallBack();
  EXPECT_EQ(Renderer()->DroppedCount(), 2u);
}

TEST_F(VideoRendererFixture, HeldClockDropsAndTheEndOfVideoMarkerReleasesIt) {
  SE_Clock* clock = UseRealClock();
  ISE_Port* clockSide = nullptr;
  m_realClock->GetPort(1, &clockSide);
  ASSERT_EQ(clockSide->SetParameter(SE_ME_CLOCK_HOLD, 0, nullptr), 0);
  m_realClock->HandleCommand(SE_CMD_PREPARE);
  m_realClock->HandleCommand(SE_CMD_RUN);
  uint32_t base[4] = {0, 0, 0, 1000};
  clockSide->SetParameter(SE_ME_CLOCK_SET_BASE, sizeof(base), base);
  SetWindow();
  ASSERT_EQ(PushPicture(1000, Picture(1)), SE::SE_ME_TAKEN);
  Renderer()->TimerCallBack();
  EXPECT_EQ(Renderer()->DroppedCount(), 1u);  // held clock: -1000, far late
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(PushPicture(5000 + i, Picture(2)), SE::SE_ME_TAKEN);
  const size_t returned = m_harness.ReturnedCount();
  SE_ME_VideoFormatHeader end = Format(4, 2);
  end.flags = SE_ME_VIDEO_FLAG_NEW_STREAM;
  EXPECT_EQ(PushPicture(0, {}, &end), SE::SE_ME_DONE);
  EXPECT_EQ(clock->HoldCount(), 0);
  EXPECT_EQ(m_harness.ReturnedCount() - returned, 4u);  // three queued pictures and the marker
  EXPECT_EQ(Renderer()->QueuedCount(), 0u);
  uint32_t dropped = 99;
  Renderer()->GetParameter(SE_ME_VIDEO_DROPPED, 4, &dropped);
  EXPECT_EQ(dropped, 0u);

  // A new stream whose first picture carries the header (a decoder connected after the stream's header)
  // releases the hold of its format change too; a header that only changes the aspect does not.
  ASSERT_EQ(clockSide->SetParameter(SE_ME_CLOCK_HOLD, 0, nullptr), 0);
  SE_ME_VideoFormatHeader aspectOnly = Format(4, 2);
  aspectOnly.flags = SE_ME_VIDEO_FLAG_PRESENT_VALID;
  ASSERT_EQ(PushPicture(6000, Picture(3), &aspectOnly), SE::SE_ME_TAKEN);
  EXPECT_EQ(clock->HoldCount(), 1);
  const SE_ME_VideoFormatHeader f = Format(4, 2);
  ASSERT_EQ(PushPicture(6001, Picture(4), &f), SE::SE_ME_TAKEN);
  EXPECT_EQ(clock->HoldCount(), 0);
  EXPECT_EQ(Renderer()->QueuedCount(), 2u);  // the pictures stay
}

TEST_F(VideoRendererFixture, AspectCallbackTable) {
  struct Case {
    const char* name;
    int32_t aw, ah;
    uint32_t flags;
    uint8_t present;
    float expectAw, expectAh;
    uint8_t expectPresent;
  };
  const Case cases[] = {
      {"aspect 0:0 arrives as 4:3", 0, 0, 1, 0, 4, 3, 1},
      {"width 0 alone", 0, 9, 1, 0, 4, 3, 1},
      {"given aspect", 16, 9, 1, 0, 16, 9, 1},
      {"present byte valid", 16, 9, 1 | 2, 0, 16, 9, 0},
      {"present byte valid and set", 4, 3, 2, 1, 4, 3, 1},
  };
  UseScriptedClock();
  SetWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_ME_VideoFormatHeader f = Format(352, 240, SE_ME_COLOUR_BGRA);
    f.aspectWidth = c.aw;
    f.aspectHeight = c.ah;
    f.flags = c.flags;
    f.videoPresent = c.present;
    f.xOffset = 8;
    f.yOffset = 4;
    f.visibleWidth = 336;
    f.visibleHeight = 232;
    const size_t before = m_screen.aspects.size();
    PushPicture(0, Picture(1, 352 * 240 * 4), &f);
    ASSERT_EQ(m_screen.aspects.size(), before + 1);
    const auto& a = m_screen.aspects.back();
    EXPECT_EQ(a.w, 352.0f);
    EXPECT_EQ(a.h, 240.0f);
    EXPECT_EQ(a.aw, c.expectAw);
    EXPECT_EQ(a.ah, c.expectAh);
    EXPECT_EQ(a.present, c.expectPresent);
    EXPECT_EQ(a.colour, SE_ME_COLOUR_BGRA);
    EXPECT_EQ(a.rect.x, 8);
    EXPECT_EQ(a.rect.y, 4);
    EXPECT_EQ(a.rect.width, 336);
    EXPECT_EQ(a.rect.height, 232);
    Renderer()->HandleCommand(SE_CMD_FLUSH);
  }
}

TEST_F(VideoRendererFixture, PicturesThatDoNotMatchTheirFormatAreNotDrawn) {
  UseScriptedClock();
  SetWindow();
  m_scripted.offset = 0;
  const SE_ME_VideoFormatHeader f = Format(4, 2, SE_ME_COLOUR_BGRA);  // needs 32 bytes
  ASSERT_EQ(PushPicture(0, Picture(1, 16), &f), SE::SE_ME_TAKEN);
  Renderer()->TimerCallBack();
  EXPECT_EQ(m_screen.DrawCount(), 0u);
  EXPECT_EQ(Renderer()->DroppedCount(), 1u);

  // Split mode: a packed picture is not a split record.
  uint8_t split = 1;
  Renderer()->SetParameter(SE_ME_SPLIT_BUFFER, 1, &split);
  ASSERT_EQ(PushPicture(10, Picture(2, 48)), SE::SE_ME_TAKEN);
  Renderer()->TimerCallBack();
  EXPECT_EQ(m_screen.DrawCount(), 0u);
  EXPECT_EQ(Renderer()->DroppedCount(), 2u);

  // A split record is drawn from its planes, which stay the sample's.
  std::vector<uint8_t> plane1(512 * 256 * 2, 7), plane2(128 * 256 * 2, 9);
  SplitBuffers rec;
  rec.plane1 = plane1.data();
  rec.plane2 = plane2.data();
  rec.height = rec.height2 = 240;
  rec.width1 = 256;
  rec.width2 = 64;
  std::vector<uint8_t> bytes(sizeof(rec));
  std::memcpy(bytes.data(), &rec, sizeof(rec));
  ASSERT_EQ(PushPicture(20, bytes), SE::SE_ME_TAKEN);
  Renderer()->TimerCallBack();
  ASSERT_EQ(m_screen.DrawCount(), 1u);
  EXPECT_EQ(m_screen.draws[0].w1, 256u);
  EXPECT_EQ(m_screen.draws[0].w2, 64u);
  EXPECT_EQ(m_screen.draws[0].h, 240u);
  EXPECT_EQ(m_screen.draws[0].first[0], 7);
  EXPECT_TRUE(m_screen.draws[0].hasPlane2);
}

// The first-picture event follows the first picture drawn, and nothing else: ticks with nothing waiting,
// a decoder's outputs without data (a decoder that reorders hands those over first), pictures held or
// dropped raise nothing; the draw comes before the event, which comes once.
TEST_F(VideoRendererFixture, FirstPictureEventFollowsTheFirstDrawOnly) {
  struct Watch {
    ComponentHarness* harness;
    std::vector<size_t> eventsAtDraw;  // events 15 raised when each draw was called
    static void OnDraw(void* user, uint32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*) {
      auto* w = static_cast<Watch*>(user);
      w->eventsAtDraw.push_back(w->harness->EventCount(SE_EVT_VIDEO_PRESENTED));
    }
  } watch{&m_harness, {}};
  UseScriptedClock();
  SE_VideoData d;
  d.mDrawFunctionPtr = &Watch::OnDraw;
  d.mUserInfo = &watch;
  ASSERT_EQ(m_harness.Component()->SetParameter(SE_ME_VIDEO_DATA, sizeof(d), &d), 0);

  struct Step {
    const char* name;
    int pictures;    // pushed before the tick: > 0 pictures with data, < 0 that many without data
    int32_t offset;  // the clock's answer at the tick
    size_t draws;    // draws so far after the tick
    size_t events;   // events 15 so far after the tick
  };
  const Step steps[] = {
      {"nothing waiting", 0, 0, 0, 0},
      {"nothing waiting again", 0, 0, 0, 0},
      {"empty outputs only", -3, 0, 0, 0},
      {"a picture too early is held", 1, 100, 0, 0},
      {"still held", 0, 100, 0, 0},
      {"held, then dropped late with the next", 1, -200, 0, 0},
      {"empty outputs, then the queue runs dry", -2, 0, 0, 0},
      {"the first picture drawn", 1, 0, 1, 1},
      {"nothing waiting after it", 0, 0, 1, 1},
      {"the next picture drawn", 1, 10, 2, 1},
      {"empty outputs after pictures", -2, 0, 2, 1},
  };
  const SE_ME_VideoFormatHeader f = Format(4, 2);
  bool first = true;
  uint32_t t = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (int i = 0; i < std::abs(step.pictures); ++i) {
      // The format comes with the first picture that has data (on an empty sample it would end the video).
      const bool withData = step.pictures > 0;
      ASSERT_EQ(PushPicture(t, withData ? Picture(1) : std::vector<uint8_t>{}, first && withData ? &f : nullptr),
                SE::SE_ME_TAKEN);
      if (withData) first = false;
      t += 40;
    }
    m_scripted.offset = step.offset;
    Renderer()->TimerCallBack();
    EXPECT_EQ(watch.eventsAtDraw.size(), step.draws);
    EXPECT_EQ(m_harness.EventCount(SE_EVT_VIDEO_PRESENTED), step.events);
  }
  // Each draw was called before any event: the first one's event came after it.
  EXPECT_EQ(watch.eventsAtDraw, (std::vector<size_t>{0, 1}));
  for (const HarnessEvent& e : m_harness.Events())
    if (e.code == SE_EVT_VIDEO_PRESENTED) EXPECT_EQ(e.value, 0u);
}

TEST_F(VideoRendererFixture, WithoutADrawFunctionPicturesAreHeldUntilTheDecoderWaits) {
  UseScriptedClock();
  SetWindow(false);
  const SE_ME_VideoFormatHeader f = Format(4, 2);
  for (uint32_t i = 0; i < SE_VideoRenderer::kQueuePlaces; ++i) {
    ASSERT_EQ(PushPicture(i, Picture(1), i == 0 ? &f : nullptr), SE::SE_ME_TAKEN);
    Renderer()->TimerCallBack();
  }
  EXPECT_EQ(m_harness.ReturnedCount(), 0u);
  EXPECT_EQ(Renderer()->QueuedCount() + 1, SE_VideoRenderer::kQueuePlaces);  // one is the current picture

  // The eleventh fills the queue; the twelfth waits until the stop below.
  ASSERT_EQ(PushPicture(10, Picture(1)), SE::SE_ME_TAKEN);
  std::atomic<bool> returned{false};
  SE::SE_Result pushed = 0;
  std::thread decoder([&] {
    pushed = PushPicture(11, Picture(1));
    returned = true;
  });
  std::this_thread::sleep_for(100ms);  // give it time to park (not an assertion)
  EXPECT_FALSE(returned.load());
  const auto begin = std::chrono::steady_clock::now();
  Renderer()->HandleCommand(SE_CMD_STOP);
  decoder.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(m_harness.WaitReturned(12));
  EXPECT_EQ(Renderer()->QueuedCount(), 0u);
  // After the stop every picture goes straight back.
  EXPECT_EQ(PushPicture(12, Picture(1)), SE::SE_ME_DONE);
  EXPECT_TRUE(m_harness.WaitReturned(13));
}

TEST_F(VideoRendererFixture, PresentsOnARunLoopAndStopReleasesTheTimer) {
  UseScriptedClock();
  SE_Platform::RunLoop loop;
  std::thread mainThread([&] { loop.Run(); });
  SetWindow(true, &loop);
  const SE_ME_VideoFormatHeader f = Format(4, 2);
  for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(PushPicture(i, Picture(uint8_t(i)), i == 0 ? &f : nullptr), SE::SE_ME_TAKEN);
  EXPECT_EQ(loop.TimerCount(), 1u);
  ASSERT_TRUE(m_screen.WaitDraws(5));
  EXPECT_TRUE(m_harness.WaitEvent(SE_EVT_VIDEO_PRESENTED, 0));
  EXPECT_TRUE(m_harness.WaitReturned(5));
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(m_screen.draws[i].first[0], i);
  Renderer()->HandleCommand(SE_CMD_STOP);
  EXPECT_EQ(loop.TimerCount(), 0u);
  uint32_t since = 0;
  Renderer()->GetParameter(SE_ME_VIDEO_SINCE_FIRST, 4, &since);
  loop.Stop();
  mainThread.join();
}

TEST_F(VideoRendererFixture, StopFromInsideTheDrawCallbackDoesNotWaitForItself) {
  UseScriptedClock();
  SE_Platform::RunLoop loop;
  struct Stopper {
    ISE_Component* renderer;
    std::atomic<int> draws{0};
    static void Draw(void* user, uint32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*) {
      auto* s = static_cast<Stopper*>(user);
      ++s->draws;
      s->renderer->HandleCommand(SE_CMD_STOP);
    }
  } stopper{m_harness.Component()};
  SE_VideoData d;
  d.mRunLoopRef = &loop;
  d.mDrawFunctionPtr = &Stopper::Draw;
  d.mUserInfo = &stopper;
  m_harness.Component()->SetParameter(SE_ME_VIDEO_DATA, sizeof(d), &d);
  std::thread mainThread([&] { loop.Run(); });
  const SE_ME_VideoFormatHeader f = Format(4, 2);
  ASSERT_EQ(PushPicture(0, Picture(1), &f), SE::SE_ME_TAKEN);
  // The loop may draw the first picture, and so stop the renderer, before the second arrives; a stopped
  // renderer hands a picture straight back.
  const SE::SE_Result second = PushPicture(1, Picture(2));
  EXPECT_TRUE(second == SE::SE_ME_TAKEN || second == SE::SE_ME_DONE) << second;
  EXPECT_TRUE(m_harness.WaitReturned(2));
  EXPECT_EQ(stopper.draws.load(), 1);
  // The loop is still alive: it runs posted work after the step that stopped the renderer.
  std::atomic<bool> ran{false};
  loop.Perform([&] { ran = true; });
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(loop.TimerCount(), 0u);
  loop.Stop();
  mainThread.join();
}

TEST_F(VideoRendererFixture, WithoutAClockPortEveryPictureIsDropped) {
  ComponentHarness h(kUpstream, cInputBufferReqts);
  ASSERT_TRUE(h.Attach(SE_VideoRenderer::CreateComponent(&h), 0, -1));
  ASSERT_TRUE(h.Start());
  Screen screen;
  SE_VideoData d;
  d.mDrawFunctionPtr = &Screen::OnDraw;
  d.mUserInfo = &screen;
  h.Component()->SetParameter(SE_ME_VIDEO_DATA, sizeof(d), &d);
  ASSERT_EQ(h.Push(Picture(1), 0, 1), SE::SE_ME_TAKEN);
  static_cast<SE_VideoRenderer*>(h.Component())->TimerCallBack();
  EXPECT_EQ(screen.DrawCount(), 0u);
  EXPECT_TRUE(h.WaitReturned(1));
  ISE_Port* none = reinterpret_cast<ISE_Port*>(1);
  EXPECT_EQ(h.Component()->GetPort(2, &none), 0);
  EXPECT_EQ(none, nullptr);
}

// The renderer's input port makes the link's free pictures wake a decoder waiting for one only once
// kRefillBatch of them are back (every one of a smaller link): the decoder then decodes a batch per wake-up
// instead of waking for every picture presented.
TEST(VideoRendererPortTest, FreePicturesWakeTheWaitingDecoderInBatches) {
  struct Case {
    uint32_t linkCount;
    uint32_t wakingReturn;  // the picture handed back (1-based) that wakes the decoder
  };
  const Case cases[] = {{SE_VideoRenderer::kQueuePlaces, SE_VideoRendererPort::kRefillBatch},
                        {videoRendererBufferReqts.count, SE_VideoRendererPort::kRefillBatch},
                        {2, 2},
                        {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "link of " << c.linkCount);
    auto renderer = SE_Ref<ISE_Component>::Adopt(SE_VideoRenderer::CreateComponent(nullptr));
    ASSERT_TRUE(renderer);
    ISE_Port* in = nullptr;
    ASSERT_EQ(renderer->GetPort(0, &in), 0);
    // The decoder's free pictures, all out at the renderer.
    auto free = SE_Ref<SE_UAL::ISE_UAL_Queue>::Adopt(SE_UAL::ISE_UAL_Queue::SE_CreateFixedQueue(c.linkCount, 0));
    SE_ME_LinkBuffer link;
    link.count = c.linkCount;
    link.size = 64;
    link.headerSize = 48;
    link.createdByOutput = 1;
    link.queue = free.Get();
    ASSERT_EQ(in->SetParameter(SE_ME_LINK_BUFFER, sizeof link, &link), 0);

    std::atomic<uintptr_t> got{0};
    SE_Test::ThreadParkWatch parked;
    std::thread decoder([&] {
      parked.Publish();
      got = reinterpret_cast<uintptr_t>(free->SE_GetElementBlocking(-1));
    });
    ASSERT_TRUE(parked.WaitParked());
    for (uintptr_t i = 1; i < c.wakingReturn; ++i) {
      ASSERT_EQ(free->SE_PushElement(reinterpret_cast<void*>(i)), 0);
      EXPECT_TRUE(parked.Parked()) << "woken by picture " << i;
    }
    ASSERT_EQ(free->SE_PushElement(reinterpret_cast<void*>(uintptr_t{c.wakingReturn})), 0);
    decoder.join();
    EXPECT_EQ(got.load(), 1u);
  }
}

// The link from the video decoder to the renderer as the chain makes it (the H.264 decoder's output
// requirements against the renderer's): a pool of a few pictures that the decoder's thread fills and the
// run loop's thread presents and hands back. Each picture is grown once to the stream's size, the way the
// decoders do it (SE_Codecs::MakePictureRoom), and from then on the same payloads go round.
class PictureLinkFixture : public VideoRendererFixture {
 protected:
  static constexpr uint32_t kWidth = 640, kHeight = 480, kBytes = kWidth * kHeight * 4;

  PictureLinkFixture() : VideoRendererFixture(SE_TatvikH264Decoder::TatvikH264DecoderOutputBufferReqts) {}

  void TearDown() override {
    Renderer()->HandleCommand(SE_CMD_STOP);
    m_loop.Stop();
    if (m_loopThread.joinable()) m_loopThread.join();
    VideoRendererFixture::TearDown();
  }

  uint32_t LinkCount() {
    SE_ME_LinkBuffer link;
    m_harness.SourcePort().GetParameter(SE_ME_LINK_BUFFER, sizeof(link), &link);
    return link.count;
  }
  // A free picture within bound, grown to the stream's size and tagged in its first byte, handed to the
  // renderer; the first one carries the format. 0x80060000 when no picture came back within bound.
  SE::SE_Result PushFull(uint32_t index, std::chrono::milliseconds bound = 10s) {
    ISE_MediaSample* s = m_harness.SourcePort().GetFreeBufferWithin(static_cast<uint32_t>(bound.count()));
    if (!s) return SE::SE_ME_FAIL;
    if (!SE_Codecs::MakePictureRoom(s, kBytes)) return SE::SE_ME_FAIL;
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    p[0] = static_cast<uint8_t>(index);
    s->SetActualDataLength(static_cast<int32_t>(kBytes));
    const uint32_t start = index, stop = index + 1;
    s->SetTime(&start, &stop);
    if (index == 0) {
      const SE_ME_VideoFormatHeader f = Format(kWidth, kHeight, SE_ME_COLOUR_BGRA);
      s->SetHeader(reinterpret_cast<const uint8_t*>(&f), sizeof(f));
      s->SetHeaderChanged();
    }
    return m_harness.SourcePort().PassFilledBuffer(s);
  }
  void RunLoop() { m_loopThread = std::thread([this] { m_loop.Run(); }); }
  // Waits (bounded) until every picture of the link is free again.
  bool WaitAllFree(uint32_t count) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (m_harness.SourcePort().FreeCount() != count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  SE_Platform::RunLoop m_loop;
  std::thread m_loopThread;
};

// Bursts of pictures, faster than the window shows them, with stalls between them: the decoder's thread
// waits for pictures to come back instead of getting new ones, every picture is shown once and in order,
// and the payloads shown are the link's, no more of them than the link holds.
TEST_F(PictureLinkFixture, PicturesGoRoundTheLinkAcrossThreadsInBursts) {
  UseScriptedClock();  // offset 0: every picture is drawn at the next tick
  SetWindow(true, &m_loop);
  RunLoop();
  const uint32_t count = LinkCount();
  EXPECT_EQ(count, videoRendererBufferReqts.count);
  constexpr uint32_t kBursts = 8, kBurst = 5;
  for (uint32_t b = 0; b < kBursts; ++b) {
    for (uint32_t i = 0; i < kBurst; ++i) {
      ASSERT_EQ(PushFull(b * kBurst + i), SE::SE_ME_TAKEN);
      EXPECT_LE(Renderer()->QueuedCount(), count);
    }
    if (b % 2) std::this_thread::sleep_for(50ms);  // a stall of the decoder (pacing, not an assertion)
  }
  ASSERT_TRUE(m_screen.WaitDraws(kBursts * kBurst, 20s));
  ASSERT_TRUE(WaitAllFree(count));
  std::lock_guard<std::mutex> g(m_screen.lock);
  std::set<const uint8_t*> payloads;
  for (size_t i = 0; i < m_screen.draws.size(); ++i) {
    EXPECT_EQ(m_screen.draws[i].first[0], static_cast<uint8_t>(i));
    EXPECT_EQ(m_screen.draws[i].w1, kWidth);
    payloads.insert(m_screen.draws[i].plane1);
  }
  EXPECT_EQ(m_screen.draws.size(), size_t{kBursts * kBurst});
  EXPECT_LE(payloads.size(), size_t{count});
}

// A window that keeps every picture (no draw function yet): the decoder gets the link's pictures and then
// waits; no picture is made beyond them and none is lost. Once the window draws, the kept pictures are
// shown in order and go back, and the decoder goes on with the same ones.
TEST_F(PictureLinkFixture, AWindowHoldingEveryPictureMakesTheDecoderWaitAndLosesNone) {
  UseScriptedClock();
  SetWindow(false, &m_loop);
  RunLoop();
  const uint32_t count = LinkCount();
  uint32_t pushed = 0;
  while (pushed <= count && PushFull(pushed, 200ms) == SE::SE_ME_TAKEN) ++pushed;
  EXPECT_EQ(pushed, count);
  EXPECT_EQ(m_harness.SourcePort().FreeCount(), 0u);
  EXPECT_EQ(m_harness.ReturnedCount(), 0u);
  EXPECT_EQ(m_screen.DrawCount(), 0u);

  SetWindow(true, &m_loop);
  ASSERT_TRUE(m_screen.WaitDraws(count));
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(PushFull(pushed++), SE::SE_ME_TAKEN);
  ASSERT_TRUE(m_screen.WaitDraws(pushed));
  ASSERT_TRUE(WaitAllFree(count));
  EXPECT_EQ(m_harness.ReturnedCount(), pushed);
  std::lock_guard<std::mutex> g(m_screen.lock);
  std::set<const uint8_t*> payloads;
  for (size_t i = 0; i < m_screen.draws.size(); ++i) {
    EXPECT_EQ(m_screen.draws[i].first[0], static_cast<uint8_t>(i));
    payloads.insert(m_screen.draws[i].plane1);
  }
  EXPECT_EQ(payloads.size(), size_t{count});
}

}  // namespace
