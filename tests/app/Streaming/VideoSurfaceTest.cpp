// The video surface under the streaming view, fed frames as the engine's draw callback hands them over:
// the display rectangles of every mode and zoom (phone 480 and 568 points, tablet), the re-lay on a new
// size, one- and two-plane uploads checked in the draw log and in the presented BGRA frame, the frames
// that must be dropped, capture, the no-signal texts, and the set-up's failures (context, storage, a GL
// error at each numbered step, unknown colour formats, an empty layer).
#include <atomic>
#include <thread>

#include "Streaming/NUIStreamingView.h"
#include "app/Streaming/StreamingFixture.h"
#include "platform/ui/DeviceInfo.h"

namespace Streaming_Test {
namespace {

using PL::Rect;

// ---- Display rectangles (pure numbers)

struct RectCase {
  const char* name;
  // 0 in the phone rows and 1 in the tablet rows.
  int32_t idiom;
  double screenHeight;  // portrait height of the main screen
  // 0 in the standard rows, 1 in the letterbox rows and 3 in the auto rows.
  int32_t mode;
  // Zoom is not a mode of its own but is laid over the row's mode, so it has a separate field.
  bool zoom;
  // Decides the box in the auto rows: with 4:3 content they get the standard box, otherwise the
  // letterbox one.
  bool content43;
  Rect in;
  Rect out;
};

class DisplayRect : public StreamingTest {};

// Sizes are cut to whole points. A 4:3 box in 480 x 320 is 320 * 4 / 3 = 426.67, so 426 wide, and
// starts at (480 - 426) / 2 = 27. A 16:9 box 568 wide is 319.5 high, so 319.
TEST_F(DisplayRect, EveryModeAndZoomOnPhonesAndATablet) {
  const RectCase cases[] = {
      {"phone480 standard", 0, 480, 0, false, false, {0, 0, 480, 320}, {27, 0, 426, 320}},
      {"phone480 standard zoom", 0, 480, 0, true, false, {0, 0, 480, 320}, {-26, -53, 532, 426}},
      {"phone480 letterbox", 0, 480, 1, false, false, {0, 0, 480, 320}, {0, 25, 480, 270}},
      {"phone480 letterbox zoom", 0, 480, 1, true, false, {0, 0, 480, 320}, {-80, -3, 640, 326}},
      {"phone480 auto 4:3", 0, 480, 3, false, true, {0, 0, 480, 320}, {27, 0, 426, 320}},
      {"phone480 auto 16:9", 0, 480, 3, false, false, {0, 0, 480, 320}, {0, 25, 480, 270}},
      {"phone480 auto 4:3 zoom", 0, 480, 3, true, true, {0, 0, 480, 320}, {-26, -53, 532, 426}},
      {"phone568 standard", 0, 568, 0, false, false, {0, 0, 568, 320}, {71, 0, 426, 320}},
      {"phone568 standard zoom", 0, 568, 0, true, false, {0, 0, 568, 320}, {-31, -124, 631, 568}},
      {"phone568 letterbox", 0, 568, 1, false, false, {0, 0, 568, 320}, {0, 0, 568, 319}},
      {"phone568 letterbox zoom", 0, 568, 1, true, false, {0, 0, 568, 320}, {-220, -124, 1009, 567}},
      {"tablet standard", 1, 1024, 0, false, false, {0, 0, 1024, 768}, {0, 0, 1024, 768}},
      {"tablet standard zoom", 1, 1024, 0, true, false, {0, 0, 1024, 768}, {-170, -128, 1365, 1024}},
      {"tablet letterbox", 1, 1024, 1, false, false, {0, 0, 1024, 768}, {0, 96, 1024, 576}},
      {"tablet letterbox zoom", 1, 1024, 1, true, false, {0, 0, 1024, 768}, {-170, 64, 1365, 640}},
      // The box is measured from the rectangle's far edges less its origin.
      {"offset origin standard", 0, 480, 0, false, false, {10, 20, 490, 340}, {27, 20, 426, 340}},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The device's idiom and height are set before the view is built, so the row holds whether
    // they are read at construction or later.
    PL::Settings::Update([&](PL::Settings& s) {
      s.userInterfaceIdiom = c.idiom;
      s.screenHeight = c.screenHeight;
    });
    auto view = PL::Make<NUIStreamingView>(&m_commands, false);
    view->setMOptionsDisplayMode(c.mode);
    // Sent after the row's mode, because the zoom value switches a flag and leaves the mode
    // already held in place.
    if (c.zoom) view->setMOptionsDisplayMode(EVideoDisplayModeZoom);
    view->setMContent_Is_4_3(c.content43);
    EXPECT_EQ(view->getDisplayRect(c.in), c.out);
  }
}

// The zoom value works as a toggle: the second one clears mZoomDisplay, and the mode set before
// the first still decides the box.
TEST_F(DisplayRect, ZoomTwiceReturnsToTheBoxAndKeepsTheMode) {
  auto view = PL::Make<NUIStreamingView>(&m_commands, false);
  view->setMOptionsDisplayMode(EVideoDisplayModeStandard);
  view->setMOptionsDisplayMode(EVideoDisplayModeZoom);
  view->setMOptionsDisplayMode(EVideoDisplayModeZoom);
  EXPECT_EQ(view->mOptionsDisplayMode(), EVideoDisplayModeStandard);
  EXPECT_FALSE(view->mZoomDisplay);
  EXPECT_EQ(view->getDisplayRect({0, 0, 480, 320}), Rect(27, 0, 426, 320));
}

// ---- Frames

// A plane of w x rows pixels of one colour (BGRA bytes, or RGB565 words), rows below `filled` in another.
std::vector<uint8_t> Plane(uint32_t w, uint32_t rows, bool bgra, uint32_t argb, uint32_t filled = UINT32_MAX,
                           uint32_t padArgb = 0xff0000ff) {
  const size_t bpp = bgra ? 4 : 2;
  // Rows are padded to a multiple of 4 bytes. This matters only for RGB565 with an odd width: 3
  // pixels take 6 bytes and get a stride of 8.
  const size_t stride = (w * bpp + 3) / 4 * 4;
  // At least one row is allocated, so a plane of 0 rows still has memory behind its data pointer
  // as long as its width is not 0.
  std::vector<uint8_t> p(stride * std::max<uint32_t>(rows, 1), 0);
  for (uint32_t y = 0; y < rows; ++y) {
    // With the default `filled` no row reaches the limit, so the whole plane has the one colour.
    const uint32_t c = y < filled ? argb : padArgb;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* d = &p[y * stride + x * bpp];
      if (bgra) {
        // Lowest byte first gives B, G, R, A in memory: 0xff302010 is stored as 10 20 30 ff.
        d[0] = c & 0xff, d[1] = (c >> 8) & 0xff, d[2] = (c >> 16) & 0xff, d[3] = c >> 24;
      } else {
        const uint32_t r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
        // Keeps the top 5, 6 and 5 bits of red, green and blue. Pure red, 0xffff0000, becomes 31
        // << 11 = 0xf800, stored low byte first as 00 f8.
        const uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        d[0] = v & 0xff, d[1] = v >> 8;
      }
    }
  }
  return p;
}

// Fixture for the tests that need a real surface. Surface() and Layer() are usable only between
// MakeView() and IndicateStopping(), which takes the surface away.
class VideoSurface : public StreamingTest {
 protected:
  // A streaming view in the window with the native surface chosen.
  NUIStreamingView* MakeView() {
    PL::View* root = ShowRootWindow();
    m_view = PL::Make<NUIStreamingView>(&m_commands, false);
    root->AddSubview(m_view.Get());
    // Choosing the native protocol is what creates mOpenglView. The GL context comes later, with
    // initOpengl.
    m_view->setStreamingProtocol(EStreamingProtocolNative);
    return m_view.Get();
  }
  NUIOpenglView* Surface() const { return m_view->mOpenglView.Get(); }
  // Goes through Surface() without a check, so it must not be called once the view has been
  // stopped or has chosen HTTP.
  PL::EAGLLayer* Layer() const { return Surface()->mEAGLLayer.Get(); }
  void TearDown() override {
    // The stream is stopped before the view is let go. m_view is null if a test never built a
    // view.
    if (m_view) m_view->IndicateStopping();
    m_view.Reset();
    StreamingTest::TearDown();
    // Counted last, after the view and the base fixture are gone, so a context that outlives its
    // view fails whichever test left it behind.
    EXPECT_EQ(PL::EAGLContext::LiveCount(), 0);
  }
  PL::Ref<NUIStreamingView> m_view;
};

TEST_F(VideoSurface, TheFirstFrameOfASizeOnlyReLaysTheNextIsDrawn) {
  NUIStreamingView* v = MakeView();
  v->initOpengl(PL::kEAGLColorFormatRGBA8);
  const auto p = Plane(320, 240, true, 0xff302010);
  // The log is emptied so that whatever it holds next comes from the frame below.
  Surface()->mContext->ClearDrawLog();
  // The arguments are the two plane widths, the shared height and the two planes. A second width
  // of 0 with a null pointer means a one-plane picture.
  v->DrawOpenGLFrame(320, 0, 240, p.data(), nullptr);
  EXPECT_TRUE(Surface()->mContext->DrawLog().empty());
  EXPECT_EQ(Surface()->Bounds().size, (PL::Size{480, 270}));  // auto mode, 16:9 content
  // Read after the re-lay, so the difference checked below belongs to the drawn frame alone.
  const uint64_t presents = Layer()->PresentCount();
  v->DrawOpenGLFrame(320, 0, 240, p.data(), nullptr);
  ASSERT_EQ(Surface()->mContext->DrawLog().size(), 1u);
  const PL::EAGLContext::Draw d = Surface()->mContext->DrawLog()[0];
  EXPECT_EQ(d.textureWidth, 320u);
  EXPECT_EQ(d.textureHeight, 240u);
  EXPECT_EQ(d.rect, Rect(0, 0, 480, 270));
  // A one-plane texture is exactly as high as the picture, 240 rows, so the whole of it is shown.
  // Two-plane textures differ, as the split test shows.
  EXPECT_FLOAT_EQ(d.maxT, 1.0f);
  EXPECT_EQ(Layer()->PresentCount(), presents + 1);
  EXPECT_EQ(Layer()->FrameWidth(), 480u);
  EXPECT_EQ(Layer()->FrameHeight(), 270u);
  // Both opposite corners and the middle are read, so a picture covering only part of the 480 x
  // 270 surface would fail.
  for (auto [x, y] : {std::pair{0u, 0u}, {479u, 269u}, {240u, 135u}}) EXPECT_EQ(Layer()->FramePixel(x, y), 0xff302010u);

  // A new size re-lays again; a mode change marks the surface so the next frame re-lays too.
  Surface()->mContext->ClearDrawLog();
  // The smaller frame reuses the 320 x 240 buffer, which holds more than the 160 x 120 pixels it
  // needs.
  v->DrawOpenGLFrame(160, 0, 120, p.data(), nullptr);
  EXPECT_TRUE(Surface()->mContext->DrawLog().empty());
  // The mode changes between the two frames of the new size, so the second one, which would have
  // been drawn, goes to another re-lay instead.
  v->setMOptionsDisplayMode(EVideoDisplayModeStandard);
  v->DrawOpenGLFrame(160, 0, 120, p.data(), nullptr);
  EXPECT_TRUE(Surface()->mContext->DrawLog().empty());
  EXPECT_EQ(Surface()->Bounds().size, (PL::Size{426, 320}));
  v->DrawOpenGLFrame(160, 0, 120, p.data(), nullptr);
  EXPECT_EQ(Surface()->mContext->DrawLog().size(), 1u);
  EXPECT_EQ(Layer()->FrameWidth(), 426u);
}

TEST_F(VideoSurface, TheSameContentAspectChangesNothing) {
  NUIStreamingView* v = MakeView();
  v->initOpengl(PL::kEAGLColorFormatRGBA8);
  const auto p = Plane(32, 24, true, 0xff112233);
  // This frame takes up the re-lay still owed from the set-up, so a raised flag afterwards can
  // only come from the calls below.
  v->DrawOpenGLFrame(32, 0, 24, p.data(), nullptr);
  v->setMContent_Is_4_3(false);  // already held
  EXPECT_FALSE(Surface()->mDisplayModeChanged);
  v->setMContent_Is_4_3(true);
  EXPECT_TRUE(Surface()->mDisplayModeChanged);
}

struct SplitCase {
  uint32_t w1, w2;
  // Where the second plane starts, in points: 480 * w1 / (w1 + w2). Widths 320 and 160 give 320;
  // widths 300 and 100 give 360.
  double split;
};

TEST_F(VideoSurface, TwoPlanesAreSplitInProportionToTheirWidths) {
  NUIStreamingView* v = MakeView();
  v->setMOptionsDisplayMode(EVideoDisplayModeLetterbox);  // a surface 480 points wide
  v->initOpengl(PL::kEAGLColorFormatRGBA8);
  // Textures of a two-plane picture are as high as the next power of two, so both planes must
  // supply 256 rows although only 240 are picture.
  const uint32_t h = 240, tall = NUIOpenglView::nextPowerOf2(h);
  ASSERT_EQ(tall, 256u);
  for (const SplitCase& c : {SplitCase{320, 160, 320}, SplitCase{300, 100, 360}}) {
    SCOPED_TRACE(c.w1);
    // Rows past the picture's height (the texture's padding) are blue and must not show.
    const auto left = Plane(c.w1, tall, true, 0xffff0000, h);
    const auto right = Plane(c.w2, tall, true, 0xff00ff00, h);
    v->DrawOpenGLFrame(c.w1, c.w2, h, left.data(), right.data());
    // The share of the texture's height that is picture: 240 / 256 = 0.9375. It is already set by
    // the frame that re-lays.
    EXPECT_FLOAT_EQ(Surface()->mMaxT, 240.0f / 256.0f);
    // Cleared between the two frames so that the log holds just the two draws of the second, left
    // plane first.
    Surface()->mContext->ClearDrawLog();
    v->DrawOpenGLFrame(c.w1, c.w2, h, left.data(), right.data());
    const auto& log = Surface()->mContext->DrawLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].textureWidth, c.w1);
    EXPECT_EQ(log[0].textureHeight, tall);
    EXPECT_EQ(log[0].rect, Rect(0, 0, c.split, 270));
    EXPECT_EQ(log[1].textureWidth, c.w2);
    EXPECT_EQ(log[1].textureHeight, tall);
    EXPECT_EQ(log[1].rect, Rect(c.split, 0, 480 - c.split, 270));
    EXPECT_FLOAT_EQ(log[1].maxT, 0.9375f);
    const auto s = static_cast<uint32_t>(c.split);
    // Checked on each side of the seam. The bottom row, 269, is the telling one: were the full
    // texture height shown, it would come from about row 255, which is blue padding.
    for (uint32_t y : {0u, 135u, 269u}) {
      EXPECT_EQ(Layer()->FramePixel(s - 1, y), 0xffff0000u) << y;
      EXPECT_EQ(Layer()->FramePixel(s, y), 0xff00ff00u) << y;
    }
  }
}

struct FormatCase {
  const char* format;  // null: none given
  const char* kept;
  // Tells Plane which pixel form to build. It must match `kept`, not `format`, since the upload
  // follows the format the surface settled on.
  bool bgra;
};

TEST_F(VideoSurface, ColourFormatsAndTheirUploads) {
  const FormatCase cases[] = {
      {PL::kEAGLColorFormatRGBA8, PL::kEAGLColorFormatRGBA8, true},
      {"eaglcolorformatrgba8", PL::kEAGLColorFormatRGBA8, true},
      {PL::kEAGLColorFormatRGB565, PL::kEAGLColorFormatRGB565, false},
      {"YUV420", PL::kEAGLColorFormatRGB565, false},
      {nullptr, PL::kEAGLColorFormatRGB565, false},
  };
  // Names match whatever their letter case, and an unknown or missing name falls back to RGB565.
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format ? c.format : "(none)");
    // The previous row's view is stopped before MakeView replaces it; TearDown does the same for
    // the last one.
    if (m_view) m_view->IndicateStopping();
    NUIStreamingView* v = MakeView();
    v->initOpengl(c.format);
    EXPECT_EQ(Surface()->mColorFormat, c.kept);
    EXPECT_EQ(Layer()->ColorFormat(), c.kept);
    EXPECT_FALSE(Layer()->RetainedBacking());
    const auto p = Plane(64, 48, c.bgra, 0xffff0000);
    v->DrawOpenGLFrame(64, 0, 48, p.data(), nullptr);
    v->DrawOpenGLFrame(64, 0, 48, p.data(), nullptr);
    // Pure red survives the trip through 5-6-5 bits unchanged, so one expected value serves both
    // formats. A colour with low bits set would not.
    EXPECT_EQ(Layer()->FramePixel(10, 10), 0xffff0000u);
  }
}

struct DropCase {
  const char* name;
  // Runs on a fresh view that has its native surface but no GL set-up yet, and brings it into the
  // state where frames must be dropped.
  std::function<void(NUIStreamingView&)> before;
};

TEST_F(VideoSurface, FramesThatAreDropped) {
  const DropCase cases[] = {
      {"before set-up", [](NUIStreamingView&) {}},
      {"signal absent",
       [](NUIStreamingView& v) {
         v.initOpengl(PL::kEAGLColorFormatRGBA8);
         v.SetVideoAbsent();
       }},
      {"rendering disabled",
       [](NUIStreamingView& v) {
         v.initOpengl(PL::kEAGLColorFormatRGBA8);
         v.SetVideoRenderingState(false);
       }},
      {"surface out of its view",
       [](NUIStreamingView& v) {
         v.initOpengl(PL::kEAGLColorFormatRGBA8);
         v.mOpenglView->RemoveFromSuperview();
       }},
      {"no plane",
       [](NUIStreamingView& v) {
         v.initOpengl(PL::kEAGLColorFormatRGBA8);
         v.DrawOpenGLFrame(64, 0, 48, nullptr, nullptr);  // the re-lay
       }},
  };
  const auto p = Plane(64, 48, true, 0xff00ff00);
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (m_view) m_view->IndicateStopping();
    NUIStreamingView* v = MakeView();
    c.before(*v);
    // The row is recognised by its name, so renaming it in the table means changing this text too.
    const bool noPlane = std::string(c.name) == "no plane";
    // Read after `before`, so anything presented while reaching the state is not counted.
    const uint64_t presents = Layer()->PresentCount();
    // One frame would prove nothing, since the first of a size draws nothing anyway. Three make
    // sure a later one would have been drawn.
    for (int i = 0; i < 3; ++i) v->DrawOpenGLFrame(64, 0, 48, noPlane ? nullptr : p.data(), nullptr);
    // The row without set-up may have no context to ask. The present count below covers that row
    // as well.
    if (Surface()->mContext) {
      EXPECT_TRUE(Surface()->mContext->DrawLog().empty());
    }
    EXPECT_EQ(Layer()->PresentCount(), presents);
  }
  // After stopping there is no surface any more; frames go nowhere.
  m_view->IndicateStopping();
  EXPECT_EQ(m_view->mOpenglView.Get(), nullptr);
  m_view->DrawOpenGLFrame(64, 0, 48, p.data(), nullptr);
  // The engine's callback gets the view as its first argument. It must cope with a view that has
  // no surface, and with no view at all.
  NUIStreamingView::EngineDraw(m_view.Get(), 64, 0, 48, p.data(), nullptr);
  NUIStreamingView::EngineDraw(nullptr, 64, 0, 48, p.data(), nullptr);
}

// These frames have no expected picture; getting to the end is the check. Each kind is sent twice
// so that it also gets past the re-lay.
TEST_F(VideoSurface, ZeroWidthsAndAPlaneOnlySecondDoNotCrash) {
  NUIStreamingView* v = MakeView();
  v->initOpengl(PL::kEAGLColorFormatRGBA8);
  const auto p = Plane(64, 64, true, 0xff00ff00);
  for (int i = 0; i < 2; ++i) v->DrawOpenGLFrame(0, 0, 48, p.data(), nullptr);
  // Both planes are given but their widths add up to 0, which leaves the proportion for the split
  // as 0 / 0.
  for (int i = 0; i < 2; ++i) v->DrawOpenGLFrame(0, 0, 48, p.data(), p.data());
  for (int i = 0; i < 2; ++i) v->DrawOpenGLFrame(64, 64, 0, p.data(), p.data());
  // Only the second plane has data, while its width is 0 and the first plane, 64 wide, is null.
  for (int i = 0; i < 2; ++i) v->DrawOpenGLFrame(64, 0, 48, nullptr, p.data());
  EXPECT_TRUE(Surface()->mOpenglInitCalled);
}

TEST_F(VideoSurface, CaptureTakesTheNextPresentedFrame) {
  struct Catcher : screenshotDelegate {
    void screenshotTaken(const PL::Ref<PL::Image>& image) override { images.push_back(image); }
    std::vector<PL::Ref<PL::Image>> images;
  } catcher;
  NUIStreamingView* v = MakeView();
  v->initOpengl(PL::kEAGLColorFormatRGBA8);
  const auto first = Plane(64, 48, true, 0xff102030);
  const auto second = Plane(64, 48, true, 0xff405060);
  v->DrawOpenGLFrame(64, 0, 48, first.data(), nullptr);
  v->DrawOpenGLFrame(64, 0, 48, first.data(), nullptr);
  v->setScreenshotDelegate(&catcher);
  // Setting the delegate does not hand over the frame already on screen.
  EXPECT_TRUE(catcher.images.empty());
  v->DrawOpenGLFrame(64, 0, 48, second.data(), nullptr);
  ASSERT_EQ(catcher.images.size(), 1u);
  const PL::Image& image = *catcher.images[0];
  EXPECT_EQ(image.GetSize(), (PL::Size{480, 270}));
  ASSERT_EQ(image.Pixels().size(), 480u * 270 * 4);
  // Byte offsets of the first and the last pixel; the last is (269 * 480 + 479) * 4 = 518396 of
  // 518400 bytes.
  for (size_t at : {size_t{0}, (size_t{269} * 480 + 479) * 4}) {
    EXPECT_EQ(image.Pixels()[at + 0], 0x40);  // RGBA: the second frame's colour
    EXPECT_EQ(image.Pixels()[at + 1], 0x50);
    EXPECT_EQ(image.Pixels()[at + 2], 0x60);
    EXPECT_EQ(image.Pixels()[at + 3], 0xff);
  }
  v->DrawOpenGLFrame(64, 0, 48, first.data(), nullptr);
  EXPECT_EQ(catcher.images.size(), 1u);  // once only
}

// ---- Set-up failures

struct StepCase {
  int32_t step;
  // An error at step 2 leaves the framebuffer, steps 3 to 9 leave nothing, and from step 10 on
  // both buffers stay.
  size_t renderbuffers, framebuffers;  // left in the context after the set-up
};

TEST_F(VideoSurface, AGLErrorAtEachStepDeletesThatStepsBuffers) {
  // The set-up checks steps 0 and 2-13 in that order (there is no step 1).
  const StepCase cases[] = {{0, 0, 0},  {2, 0, 1},  {3, 0, 0},  {4, 0, 0},  {5, 0, 0},
                            {6, 0, 0},  {7, 0, 0},  {8, 0, 0},  {9, 0, 0},  {10, 1, 1},
                            {11, 1, 1}, {12, 1, 1}, {13, 1, 1}};
  const auto p = Plane(64, 48, true, 0xff00ff00);
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.step);
    if (m_view) m_view->IndicateStopping();
    NUIStreamingView* v = MakeView();
    // The injected number counts checks, not steps. As step 1 does not exist, step 2 is check 1
    // and step 13 is check 12. It applies to the next context made, so it has to come before
    // initOpengl.
    PL::EAGLContext::InjectErrorInNextContext(c.step == 0 ? 0 : c.step - 1);
    v->initOpengl(PL::kEAGLColorFormatRGBA8);
    EXPECT_TRUE(Surface()->mOpenglInitCalled);
    // The counts below are read from this context, so the test stops here if there is none.
    ASSERT_TRUE(Surface()->mContext);
    EXPECT_EQ(Surface()->mContext->RenderbufferCount(), c.renderbuffers);
    EXPECT_EQ(Surface()->mContext->FramebufferCount(), c.framebuffers);
    // Frames go on without a crash; the re-lay makes a fresh surface, which draws.
    for (int i = 0; i < 2; ++i) v->DrawOpenGLFrame(64, 0, 48, p.data(), nullptr);
    // The injected error is spent on the first context, so the second frame is drawn normally.
    EXPECT_EQ(Layer()->FramePixel(5, 5), 0xff00ff00u);
  }
}

struct FailureCase {
  const char* name;
  bool failCreate, failStorage, emptyLayer;
};

TEST_F(VideoSurface, ASurfaceThatCannotBeMadeDrawsIntoNothing) {
  const FailureCase cases[] = {
      {"no context", true, false, false},
      {"storage refused", false, true, false},
      {"empty layer", false, false, true},
  };
  const auto p = Plane(64, 48, true, 0xff00ff00);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (m_view) m_view->IndicateStopping();
    // These switches are static and act on every context until changed, so they are set before the
    // view exists and put back at the end of each row.
    PL::EAGLContext::SetFailCreate(c.failCreate);
    PL::EAGLContext::SetFailStorage(c.failStorage);
    // Built by hand instead of with MakeView, because the empty frame has to be set before the
    // view enters the window and the surface is made.
    PL::View* root = ShowRootWindow();
    m_view = PL::Make<NUIStreamingView>(&m_commands, false);
    if (c.emptyLayer) m_view->SetFrame({0, 0, 0, 0});
    root->AddSubview(m_view.Get());
    m_view->setStreamingProtocol(EStreamingProtocolNative);
    m_view->initOpengl(PL::kEAGLColorFormatRGBA8);
    EXPECT_TRUE(Surface()->mOpenglInitCalled);
    // Trying again by hand fails as well, as the cause is still in force.
    EXPECT_FALSE(Surface()->createSurface());
    for (int i = 0; i < 3; ++i) m_view->DrawOpenGLFrame(64, 0, 48, p.data(), nullptr);
    m_view->ClearScreen();
    // Neither the three frames nor the clearing reached the layer, and the user is shown no alert
    // about it.
    EXPECT_EQ(Layer()->PresentCount(), 0u);
    EXPECT_TRUE(PL::AlertView::Visible().empty());
    PL::EAGLContext::SetFailCreate(false);
    PL::EAGLContext::SetFailStorage(false);
  }
}

// ---- Protocol, signal state, stopping

TEST_F(VideoSurface, TheProtocolIsChosenOncePerStream) {
  NUIStreamingView* v = MakeView();
  // A reference of its own keeps the surface alive after the view drops it, so that its superview
  // can still be checked below.
  PL::Ref<NUIOpenglView> first(Surface());
  EXPECT_EQ(v->Subviews().front().Get(), first.Get());  // bottom-most
  EXPECT_EQ(v->mBarView->mSliderRefreshCount, 1);
  // The second choice is ignored entirely. Only IndicateStopping clears mSetProtocolCalled and
  // lets the next choice count.
  v->setStreamingProtocol(EStreamingProtocolHttp);
  EXPECT_EQ(v->mStreamingProtocol, EStreamingProtocolNative);
  EXPECT_EQ(Surface(), first.Get());
  v->IndicateStopping();
  EXPECT_FALSE(v->mSetProtocolCalled);
  EXPECT_EQ(first->Superview(), nullptr);
  v->setStreamingProtocol(EStreamingProtocolHttp);
  EXPECT_EQ(v->mStreamingProtocol, EStreamingProtocolHttp);
  // HTTP streaming has no GL surface, so the pointer stays null.
  EXPECT_EQ(v->mOpenglView.Get(), nullptr);
}

struct SignalCase {
  bool present;
  int32_t event;
  // The steps run in order on one view, and an event without a text of its own, such as 2 or -1
  // here, keeps the text of an earlier step.
  const char* text;  // the no-signal box's text afterwards
  bool shown;
};

TEST_F(VideoSurface, SignalStatesAndNoSignalTexts) {
  NUIStreamingView* v = MakeView();
  v->initOpengl(PL::kEAGLColorFormatRGBA8);
  const SignalCase steps[] = {
      {false, 2, "NoVideoSignalText", true},
      {false, 3, "NoVideoSignalUnSupportedInputText", true},
      {false, 10001, "HDMIStatusNotConnectedMessage", true},
      {false, 2, "HDMIStatusNotConnectedMessage", true},  // an event outside the table keeps the text
      {false, 10002, "HDMIStatusNoVideoMessage", true},
      {false, 10004, "HDMIStatusNoVideoMessage", true},
      {false, 10003, "HDMIStatusHDCPOnMessage", true},
      {true, -1, "HDMIStatusHDCPOnMessage", false},
      {false, -1, "HDMIStatusHDCPOnMessage", true},
  };
  for (const SignalCase& s : steps) {
    SCOPED_TRACE(s.event);
    v->SetVideoSignalState(s.present, s.event);
    EXPECT_EQ(v->mVideoSignalPresent, s.present);
    EXPECT_EQ(v->mNoVideoSignalView->text(), s.text);
    // Being shown means being a subview: the box is taken out of the view when the signal returns,
    // but keeps its text.
    EXPECT_EQ(v->mNoVideoSignalView->Superview() == v, s.shown);
  }
  // Below the bar.
  const auto& subs = v->Subviews();
  // A view that is not among the subviews gets the index past the end, so a missing box fails the
  // comparison below.
  const auto at = [&](PL::View* x) { return std::find(subs.begin(), subs.end(), PL::Ref<PL::View>(x)) - subs.begin(); };
  EXPECT_LT(at(v->mNoVideoSignalView.Get()), at(v->mBarView.Get()));

  // While the audio-only picture is up the box is neither shown nor removed.
  v->mAudioOnlyChannelImageView = PL::Make<PL::ImageView>();
  v->AddSubview(v->mAudioOnlyChannelImageView.Get());
  // The last step left the box on screen, so a returning signal would normally take it away.
  v->SetVideoPresent();
  EXPECT_EQ(v->mNoVideoSignalView->Superview(), v);
  // Taken out by hand, so that the lost signal that follows could be seen putting it back.
  v->mNoVideoSignalView->RemoveFromSuperview();
  v->SetVideoAbsent();
  EXPECT_EQ(v->mNoVideoSignalView->Superview(), nullptr);
}

TEST_F(VideoSurface, AbsentSignalClearsThePicture) {
  NUIStreamingView* v = MakeView();
  v->initOpengl(PL::kEAGLColorFormatRGBA8);
  const auto p = Plane(64, 48, true, 0xffffffff);
  v->DrawOpenGLFrame(64, 0, 48, p.data(), nullptr);
  v->DrawOpenGLFrame(64, 0, 48, p.data(), nullptr);
  EXPECT_EQ(Layer()->FramePixel(3, 3), 0xffffffffu);
  v->SetVideoAbsent();
  // Only the loss of the white picture is checked; the colour it is cleared to is left open.
  EXPECT_NE(Layer()->FramePixel(3, 3), 0xffffffffu);
}

// ---- The aspect callback from an engine thread

TEST_F(VideoSurface, TheAspectCallbackPostsItsViewWorkToTheMainLoop) {
  NUIStreamingView* v = MakeView();
  // On the main thread it does nothing.
  NUIStreamingView::EngineAspect(v, 320, 240, 4, 3, {}, 1, 16);
  // Lets the main loop run, so that work posted by mistake would show up in the checks below.
  Turn();
  EXPECT_FALSE(Surface()->mOpenglInitCalled);
  EXPECT_FALSE(v->mContent_Is_4_3());

  std::thread engine([v] { NUIStreamingView::EngineAspect(v, 320, 240, 4, 3, {}, 0, 16); });
  // Joined before anything is read, so the checks see the finished call while its posted work has
  // not run yet.
  engine.join();
  EXPECT_TRUE(v->mContent_Is_4_3());          // stored at once
  EXPECT_FALSE(Surface()->mOpenglInitCalled);  // the view work waits for the main loop
  Turn();
  EXPECT_TRUE(Surface()->mOpenglInitCalled);
  EXPECT_EQ(Surface()->mColorFormat, PL::kEAGLColorFormatRGBA8);
  EXPECT_FALSE(v->mVideoSignalPresent);
  // The mode is still auto, so the stored 4:3 aspect alone now picks the narrower box.
  EXPECT_EQ(v->getDisplayRect({0, 0, 480, 320}), Rect(27, 0, 426, 320));

  // Frames on the main thread while an engine thread flips the aspect: every flip re-lays on the main
  // loop, and nothing races.
  v->SetVideoPresent();
  const auto p = Plane(64, 48, true, 0xffff0000);
  std::atomic<bool> done{false};
  std::thread flipper([v, &done] {
    // Even calls say 4:3 and odd ones 16:9. The last, i = 199, is odd, which fixes the aspect
    // expected at the end.
    for (int i = 0; i < 200; ++i) NUIStreamingView::EngineAspect(v, 64, 48, i % 2 ? 16.0f : 4.0f, i % 2 ? 9.0f : 3.0f, {}, 1, 0);
    done = true;
  });
  // Stops after 400 rounds even if the engine thread is still running; the join below then waits
  // for it.
  for (int i = 0; i < 400 && !done; ++i) {
    v->DrawOpenGLFrame(64, 0, 48, p.data(), nullptr);
    Turn();
  }
  flipper.join();
  // Runs whatever the engine thread posted after the loop's last turn, so no re-lay is left
  // waiting on the main loop.
  Turn();
  EXPECT_FALSE(v->mContent_Is_4_3());  // the last call was 16:9
  v->DrawOpenGLFrame(64, 0, 48, p.data(), nullptr);
  v->DrawOpenGLFrame(64, 0, 48, p.data(), nullptr);
  // 16:9 content in the 480 point wide view again: 480 * 9 / 16 = 270.
  EXPECT_EQ(Surface()->Bounds().size, (PL::Size{480, 270}));
}

}  // namespace
}  // namespace Streaming_Test
