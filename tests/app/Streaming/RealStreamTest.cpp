// A real stream on the streaming view: the device simulator sends ASF made by the ffmpeg program (H.264),
// the real player and media chain decode it, the video renderer's presentation timer calls the draw
// callback on the main loop (driven by this test's thread) and the aspect callback on its sample thread.
// Checked: the first frame of a size only re-lays and the next is drawn; the presented BGRA frame holds the
// stream's picture (sampled against the frame the renderer handed over) at the display rectangle's size in
// every display mode and zoom; frames are dropped while the signal is absent.
#include <cmath>
#include <mutex>

#include "Player/PlayerSupport.h"
#include "Streaming/NUIStreamingView.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "platform/RunLoop.h"
#include "platform/ui/Settings.h"

namespace Streaming_Test {
namespace {

using namespace std::chrono_literals;
using SE_Platform::RunLoop;

class NullReceiver final : public UI_Test::ViewSwitchingStandIn {
 public:
  void handleCommand(int32_t, NUICommandData) override {}
  [[noreturn]] std::vector<PL::Ref<NUITavraBoxItem>> getHazelsArray() override { std::abort(); }
};

// One call of the draw callback as the view saw it.
struct DrawCall {
  uint32_t w1, w2, h;
  bool drew;  // the surface drew and presented this frame
};

class RealStream : public SE_PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    SE_PlayerTest::PlayerFixture::SetUp();
    PL::Settings::Reset();
    PL::Settings::Update([this](PL::Settings& s) {
      s.resourceDirectory = SE_Test::PeerProcess::SourceDir() + "/resources";
      s.documentsDirectory = m_docs.Path();
    });
    RunLoop::Main().Reset();
    RunLoop::Main().BindToCurrentThread();
    m_view = PL::Make<NUIStreamingView>(&m_receiver, false);
    m_view->setStreamingProtocol(EStreamingProtocolNative);
  }
  void TearDown() override {
    SE_PlayerTest::PlayerFixture::TearDown();  // the player stops: no callback comes after this
    RunLoop::Main().Reset();
    if (m_view) m_view->IndicateStopping();
    m_view.Reset();
    PL::Settings::Reset();
  }

  static void Draw(void* user, uint32_t w1, uint32_t w2, uint32_t h, const uint8_t* b1, const uint8_t* b2) {
    auto* self = static_cast<RealStream*>(user);
    NUIOpenglView* surface = self->m_view->mOpenglView.Get();
    // Drawn: the surface's context logged a quad in this call (a re-lay makes a new context and draws none).
    PL::EAGLContext* before = surface ? surface->mContext.Get() : nullptr;
    const size_t logged = before ? before->DrawLog().size() : 0;
    NUIStreamingView::EngineDraw(self->m_view.Get(), w1, w2, h, b1, b2);
    PL::EAGLContext* after = surface ? surface->mContext.Get() : nullptr;
    const bool drew = after && after->DrawLog().size() > (after == before ? logged : 0);
    if (drew && b1 && !b2) {
      const size_t bpp = surface->mColorFormat == PL::kEAGLColorFormatRGBA8 ? 4 : 2;
      self->m_lastFrame.assign(b1, b1 + size_t{w1} * h * bpp);
      self->m_lastBpp = bpp;
    }
    self->m_calls.push_back({w1, w2, h, drew});
  }
  static void Aspect(void* user, float w, float h, float aw, float ah, _SE_Rect r, uint8_t present, uint32_t colour) {
    auto* self = static_cast<RealStream*>(user);
    self->m_aspects.fetch_add(1);
    NUIStreamingView::EngineAspect(self->m_view.Get(), w, h, aw, ah, r, present, colour);
  }

  // Plays fixture with the stream script's pace (JSON members after "file") and the callbacks above.
  void Play(const char* fixture, const char* script) {
    StartSim();
    SetStreamScript(fixture, script);
    ASSERT_EQ(StartEngine(), 0);
    SE::ISE_VideoControls* raw = nullptr;
    ASSERT_EQ(m_player->GetVideoControls(&raw), SE::SE_PLAYER_OK);
    SE_Ref<SE::ISE_VideoControls> video = SE_Ref<SE::ISE_VideoControls>::Adopt(raw);
    SE_VideoData data;
    data.mRunLoopRef = &RunLoop::Main();
    data.mDrawFunctionPtr = &RealStream::Draw;
    data.mSetAspectRatioFuncPtr = &RealStream::Aspect;
    data.mUserInfo = this;
    ASSERT_EQ(video->SetVideoWindow(&data, _SE_Rect{0, 0, 480, 320}), SE::SE_PLAYER_OK);
    ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
    ASSERT_EQ(m_events->WaitOp(1), 0);
  }

  // Runs the main loop (real clock) until pred holds or bound passes.
  template <class P>
  static bool Pump(P pred, std::chrono::milliseconds bound = 90s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      RunLoop::Main().RunPending();
      if (pred()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  // Waits for `count` more draw callbacks.
  bool MoreCalls(size_t count) {
    const size_t target = m_calls.size() + count;
    return Pump([&] { return m_calls.size() >= target; });
  }
  // Waits for the next drawn frame; true when one came.
  bool NextDrawn(size_t* at = nullptr) {
    const size_t from = m_calls.size();
    const bool ok = Pump([&] {
      for (size_t i = from; i < m_calls.size(); ++i)
        if (m_calls[i].drew) return true;
      return false;
    });
    if (ok && at) {
      for (size_t i = from; i < m_calls.size(); ++i)
        if (m_calls[i].drew) {
          *at = i;
          break;
        }
    }
    return ok;
  }

  // The last handed-over frame's pixel as 0xAARRGGBB.
  uint32_t SourcePixel(uint32_t x, uint32_t y, uint32_t w) const {
    const uint8_t* p = &m_lastFrame[(size_t{y} * w + x) * m_lastBpp];
    if (m_lastBpp == 4) return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    const uint32_t v = p[0] | (uint32_t{p[1]} << 8);
    auto e5 = [](uint32_t c) { return (c << 3) | (c >> 2); };
    auto e6 = [](uint32_t c) { return (c << 2) | (c >> 4); };
    return 0xff000000u | (e5(v >> 11) << 16) | (e6((v >> 5) & 0x3f) << 8) | e5(v & 0x1f);
  }

  // The presented frame is the last handed-over frame scaled to the surface: sample a grid of points, each
  // matching the source pixel under it (or a neighbour, at a colour edge).
  void ExpectPresentedPicture() {
    NUIOpenglView* s = m_view->mOpenglView.Get();
    const PL::EAGLLayer& layer = *s->mEAGLLayer;
    const DrawCall& last = *std::find_if(m_calls.rbegin(), m_calls.rend(), [](const DrawCall& c) { return c.drew; });
    ASSERT_FALSE(m_lastFrame.empty());
    const uint32_t W = layer.FrameWidth(), H = layer.FrameHeight();
    int mismatches = 0;
    for (uint32_t gy = 1; gy < 8; ++gy) {
      for (uint32_t gx = 1; gx < 8; ++gx) {
        const uint32_t x = W * gx / 8, y = H * gy / 8;
        const auto tx = static_cast<int64_t>((x + 0.5) / W * last.w1);
        const auto ty = static_cast<int64_t>((y + 0.5) / H * last.h);
        bool found = false;
        for (int64_t dy = -1; dy <= 1 && !found; ++dy)
          for (int64_t dx = -1; dx <= 1 && !found; ++dx) {
            const int64_t sx = tx + dx, sy = ty + dy;
            if (sx < 0 || sy < 0 || sx >= last.w1 || sy >= last.h) continue;
            found = SourcePixel(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy), last.w1) ==
                    (layer.FramePixel(x, y) | 0xff000000u);
          }
        mismatches += !found;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }

  SE_Test::TempDir m_docs;
  NullReceiver m_receiver;
  PL::Ref<NUIStreamingView> m_view;
  std::vector<DrawCall> m_calls;  // main thread only
  std::vector<uint8_t> m_lastFrame;
  size_t m_lastBpp = 4;
  std::atomic<int> m_aspects{0};
};

struct ModeStep {
  const char* name;
  int32_t command;  // the display mode set (2 toggles the zoom)
  PL::Size size;    // the surface's size afterwards (a 480 x 320 view on a 480-point phone)
};

struct StreamCase {
  const char* name;
  const char* fixture;
  const char* script;  // long enough for every step below
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class RealStreamFormats : public RealStream, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(RealStreamFormats, FramesReachThePresentedFrameInEveryDisplayMode) {
  Play(GetParam().fixture, GetParam().script);
  if (HasFatalFailure()) return;
  // The first drawn frame follows a call that only re-laid the surface at the new size.
  size_t first = 0;
  ASSERT_TRUE(NextDrawn(&first)) << m_calls.size() << " calls, none drawn";
  ASSERT_GT(first, 0u);
  EXPECT_GE(m_aspects.load(), 1);
  EXPECT_FALSE(m_calls[first - 1].drew);
  EXPECT_EQ(m_calls[first - 1].w1, m_calls[first].w1);
  EXPECT_EQ(m_calls[first - 1].h, m_calls[first].h);
  NUIOpenglView* surface = m_view->mOpenglView.Get();
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(surface->mOpenglInitCalled);
  // The stream names no aspect, so it counts as 4:3: the automatic mode shows the 4:3 box.
  EXPECT_TRUE(m_view->mContent_Is_4_3());
  EXPECT_EQ(surface->mEAGLLayer->FrameWidth(), 426u);
  EXPECT_EQ(surface->mEAGLLayer->FrameHeight(), 320u);
  ExpectPresentedPicture();

  const ModeStep steps[] = {
      {"letterbox", EVideoDisplayModeLetterbox, {480, 270}}, {"letterbox zoom", EVideoDisplayModeZoom, {640, 326}},
      {"standard zoom", EVideoDisplayModeStandard, {532, 426}}, {"standard", EVideoDisplayModeZoom, {426, 320}},
      {"auto", EVideoDisplayModeAuto, {426, 320}},
  };
  for (const ModeStep& step : steps) {
    SCOPED_TRACE(step.name);
    m_view->setMOptionsDisplayMode(step.command);
    size_t at = 0;
    ASSERT_TRUE(NextDrawn(&at));
    EXPECT_FALSE(m_calls[at - 1].drew);  // the re-lay
    EXPECT_EQ(surface->Bounds().size, step.size);
    EXPECT_EQ(surface->mEAGLLayer->FrameWidth(), static_cast<uint32_t>(step.size.width));
    EXPECT_EQ(surface->mEAGLLayer->FrameHeight(), static_cast<uint32_t>(step.size.height));
    ExpectPresentedPicture();
  }

  // While the signal is absent every frame is dropped; the next one after it returns is drawn.
  m_view->SetVideoAbsent();
  const uint64_t presents = surface->mEAGLLayer->PresentCount();
  const size_t from = m_calls.size();
  ASSERT_TRUE(MoreCalls(5));
  for (size_t i = from; i < m_calls.size(); ++i) EXPECT_FALSE(m_calls[i].drew) << i;
  EXPECT_EQ(surface->mEAGLLayer->PresentCount(), presents);
  m_view->SetVideoPresent();
  size_t back = 0;
  ASSERT_TRUE(NextDrawn(&back));
  ExpectPresentedPicture();
}

// H.264 at 320 x 240 and at 160 x 120, at the file's pace, as fast as the socket takes it, and in bursts
// with pauses. (The player's chain decodes Windows Media Video 9 only, which the ffmpeg program cannot
// make; its WMV 8 streams stop at the chain's rebuild, see the player's tests.)
INSTANTIATE_TEST_SUITE_P(
    Table, RealStreamFormats,
    ::testing::Values(StreamCase{"h264_320", "pb_base", R"(, "pace": "sendtime", "repeat": 20, "at_end": "hold")"},
                      StreamCase{"h264_160", "h264_aac", R"(, "pace": "sendtime", "repeat": 30, "at_end": "hold")"},
                      StreamCase{"fastest", "pb_base", R"(, "pace": "fast", "repeat": 10, "at_end": "hold")"},
                      StreamCase{"bursts", "pb_base",
                                 R"(, "pace": "bursts", "burst_ms": 1500, "pause_ms": 1000, "repeat": 20, "at_end": "hold")"}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace Streaming_Test
