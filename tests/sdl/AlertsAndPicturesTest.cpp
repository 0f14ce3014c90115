// Alerts and the bundle's drawings through the presenter on the offscreen driver: an alert over a screen
// is a box (the bundle's alert picture) over a dimmed screen, only the first alert in line is drawn and
// pressed, a view that is the alert on screen dims what lies behind it, a drawing is rendered at the
// window's scale and a stretching one keeps its border, a view's drawRect pictures are drawn, an image
// view's picture is drawn where its content mode places it, and a label's text stays inside its frame.
// Screenshots go to the test's output folder.
#include <SDL.h>

#include <algorithm>

#include "fakes/PeerProcess.h"
#include "platform/sdl/Input.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "sdl/SdlFixture.h"

namespace PL_Test {
namespace {

using PL::Color;
using PL::Rect;

struct Rgb {
  int r, g, b;
};

class AlertsAndPicturesTest : public SdlTest {
 protected:
  void SetUp() override {
    SdlTest::SetUp();
    // The application's own bundle: its drawings are the pictures drawn.
    PL::Settings::Update([](PL::Settings& s) { s.resourceDirectory = SE_Test::PeerProcess::SourceDir() + "/resources"; });
  }
  void TearDown() override {
    PL::Image::ClearMissingNames();
    SdlTest::TearDown();
  }
  // A 480 x 320 window filled white, drawn at scale 2.
  PL::Ref<PL::Window> WhiteScreen() {
    auto win = PL::Make<PL::Window>(Rect(0, 0, 480, 320));
    win->SetBackgroundColor(Color::WhiteColor());
    win->MakeKeyAndVisible();
    Open(960, 640);
    return win;
  }
  Rgb At(int x, int y) {
    const uint32_t v = Pixel(x, y);
    return {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff)};
  }
  void Shot(const std::string& name) {
    std::string error;
    EXPECT_TRUE(m_presenter->Screenshot(::testing::TempDir() + "/" + name + ".png", &error)) << error;
  }
  // Whether a pixel is the white screen dimmed: grey, clearly darker than white, clearly lighter than black.
  static bool DimmedWhite(Rgb p) { return p.r == p.g && p.g == p.b && p.r > 90 && p.r < 200; }
  // Whether a pixel belongs to the dark alert box: dark, bluish.
  static bool BoxInside(Rgb p) { return p.r < 90 && p.b > p.r && p.b < 140; }
};

class Pressed : public PL::AlertViewDelegate {
 public:
  void ClickedButtonAtIndex(PL::AlertView& a, int32_t index) override { log.push_back(a.Title() + ":" + std::to_string(index)); }
  std::vector<std::string> log;
};

TEST_F(AlertsAndPicturesTest, OnlyTheFirstAlertIsDrawnAsABoxOverADimmedScreenAndPressedThroughTheWindow) {
  auto win = WhiteScreen();
  Pressed delegate;
  auto first = PL::Make<PL::AlertView>("Close", "The stream ended.", &delegate, std::string("Close"), std::vector<std::string>{});
  auto second = PL::Make<PL::AlertView>("Update", "A newer version is available.", &delegate, std::string("Cancel"),
                                        std::vector<std::string>{"OK"});
  first->Show();
  second->Show();
  m_presenter->Draw(win.Get());
  Shot("first-alert");
  // The first is on screen with its one button; the second waits.
  ASSERT_EQ(m_presenter->TopAlert(), first.Get());
  ASSERT_EQ(m_presenter->AlertButtons().size(), 1u);
  // The screen behind is dimmed everywhere outside the box; inside, the box's dark picture.
  for (auto [x, y] : {std::pair{4, 4}, {955, 4}, {4, 635}, {955, 635}, {480, 20}}) EXPECT_TRUE(DimmedWhite(At(x, y))) << x << "," << y;
  EXPECT_TRUE(BoxInside(At(480, 250)));
  // The button's face: the bundle's picture for a cancel button (grey), not the screen behind.
  const PL::Sdl::PixelRect b = m_presenter->AlertButtons()[0];
  const Rgb face = At(b.x + 10, b.y + b.h / 4);
  EXPECT_FALSE(DimmedWhite(face));
  const Rgb box = At(b.x + b.w / 2, b.y - 8);
  EXPECT_GT(face.r, box.r + 30);  // lighter than the box round it
  EXPECT_TRUE(BoxInside(box));

  // A click on the drawn button (window events) presses the first alert; the second comes up.
  PL::Sdl::InputMapper mapper;
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 1;
    e.button.x = b.x + b.w / 2;
    e.button.y = b.y + b.h / 2;
    PL::Sdl::Deliver(mapper.Map(e, PL::Sdl::ContextOf(*m_presenter)), win.Get(), m_presenter->TopAlert(), {});
  }
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"Close:0"}));
  m_presenter->Draw(win.Get());
  Shot("second-alert");
  EXPECT_EQ(m_presenter->TopAlert(), second.Get());
  EXPECT_EQ(m_presenter->AlertButtons().size(), 2u);
  second->Dismiss(0);
  m_presenter->Draw(win.Get());
  EXPECT_EQ(m_presenter->TopAlert(), nullptr);
  EXPECT_EQ(At(4, 4).r, 255);
  EXPECT_TRUE(PL::Image::MissingNames().empty());
}

// A view that presents as an alert (the application's own alert boxes and dialogs) dims the screen behind
// it while it is first in line; a platform alert shown after it waits and is not drawn.
TEST_F(AlertsAndPicturesTest, AViewThatIsTheAlertOnScreenDimsWhatLiesBehindIt) {
  auto win = WhiteScreen();
  auto red = PL::Make<PL::View>(Rect(0, 250, 480, 70));
  red->SetBackgroundColor(Color::RGBA(1, 0, 0, 1));
  win->AddSubview(red);
  auto box = PL::Make<PL::ImageView>(Rect(90, 80, 300, 160));
  box->SetImage(PL::Image::Named("custom_alert_view_bkgrnd.png"));
  win->AddSubview(box);
  PL::AlertQueue::Join(*box);
  auto waiting = PL::Make<PL::AlertView>("Later", "", nullptr, std::string("OK"), std::vector<std::string>{});
  waiting->Show();
  m_presenter->Draw(win.Get());
  Shot("view-alert");
  EXPECT_EQ(m_presenter->TopAlert(), nullptr);
  EXPECT_TRUE(DimmedWhite(At(20, 20)));
  const Rgb behind = At(20, 600);  // the red strip, dimmed
  EXPECT_GT(behind.r, 90);
  EXPECT_LT(behind.r, 200);
  EXPECT_EQ(behind.g, 0);
  EXPECT_TRUE(BoxInside(At(480, 320)));
  // Out of line, the view no longer dims; the waiting alert comes up.
  PL::AlertQueue::Leave(*box);
  box->RemoveFromSuperview();
  m_presenter->Draw(win.Get());
  EXPECT_EQ(m_presenter->TopAlert(), waiting.Get());
}

// A drawing is rendered at the size it is drawn (not scaled up from its points); a stretching drawing keeps
// its border (the rounded corner stays as round on a wide frame) and fills its frame.
TEST_F(AlertsAndPicturesTest, DrawingsAreRenderedAtTheWindowsScaleAndStretchBetweenTheirBorders) {
  auto win = WhiteScreen();
  PL::Ref<PL::Image> box = PL::Image::Named("custom_alert_view_bkgrnd.png");
  ASSERT_TRUE(box && box->IsVector());
  ASSERT_GT(box->CapInset(), 4);
  // The same picture at its own size and stretched to three times its width.
  auto small = PL::Make<PL::ImageView>(Rect(10, 10, 150, 75));
  small->SetImage(box->ScaledTo({150, 75}));
  auto wide = PL::Make<PL::ImageView>(Rect(10, 150, 450, 75));
  wide->SetImage(box);
  win->AddSubview(small);
  win->AddSubview(wide);
  // A picture button smaller than its picture: the picture is made smaller to fit.
  auto button = PL::Make<PL::Button>(PL::Button::Type::Custom, Rect(200, 10, 30, 24));
  button->SetImage(PL::Image::Named("connect_button.png"));
  win->AddSubview(button);
  m_presenter->Draw(win.Get());
  Shot("drawings");
  // Both fill their frames: corners outside the rounding are the white screen, just inside the frame the box.
  for (auto [x, y] : {std::pair{20 + 150, 20 + 75}, {20 + 450, 300 + 75}}) EXPECT_TRUE(BoxInside(At(x, y))) << x << "," << y;
  EXPECT_EQ(At(21, 21).r, 255);      // the small one's corner: rounded off
  EXPECT_EQ(At(21, 301).r, 255);     // the wide one's corner: rounded off just as much
  EXPECT_EQ(At(20 + 895, 301).r, 255);
  EXPECT_TRUE(BoxInside(At(40, 330)));  // inside the wide one's corner
  EXPECT_TRUE(BoxInside(At(890, 330)));
  // The button's picture lies inside the button.
  bool inkInside = false;
  for (int x = 400; x < 460; ++x) inkInside |= At(x, 44).r != 255;
  EXPECT_TRUE(inkInside);
  for (int x = 380; x < 398; ++x) EXPECT_EQ(At(x, 44).r, 255) << x;
  for (int x = 462; x < 480; ++x) EXPECT_EQ(At(x, 44).r, 255) << x;
}

// What a view draws in its drawRect (a picture, a filled rectangle) is drawn at the view's place.
class PaintedView : public PL::View {
 public:
  using PL::View::View;
  void DrawRect(PL::GraphicsContext& context, Rect rect) override {
    context.DrawImage(rect, PL::Image::Named("custom_alert_view_bkgrnd.png").Get());
    context.SetFillColor(Color::RGBA(0, 1, 0, 1));
    context.FillRect(Rect(10, 10, 20, 20));
  }
};

TEST_F(AlertsAndPicturesTest, ADrawRectPictureIsDrawn) {
  auto win = WhiteScreen();
  auto painted = PL::Make<PaintedView>(Rect(100, 100, 200, 100));
  painted->SetBackgroundColor(Color::Clear());
  win->AddSubview(painted);
  m_presenter->Draw(win.Get());
  EXPECT_TRUE(BoxInside(At(400, 300)));
  const Rgb green = At(2 * (100 + 20), 2 * (100 + 20));
  EXPECT_EQ(green.g, 255);
  EXPECT_EQ(green.r, 0);
}

// A label's text is drawn inside its frame: a long text in a narrow one-line label is cut, not drawn over
// its neighbours.
TEST_F(AlertsAndPicturesTest, LabelTextStaysInsideItsFrame) {
  auto win = WhiteScreen();
  struct Case {
    const char* name;
    int32_t lines;
    PL::LineBreakMode mode;
  };
  const Case cases[] = {{"one line, tail cut", 1, PL::LineBreakMode::TruncateTail},
                        {"wrapped", 0, PL::LineBreakMode::WordWrap},
                        {"clipped", 1, PL::LineBreakMode::Clip}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto label = PL::Make<PL::Label>(Rect(100, 100, 80, 40));
    label->SetText("Connecting to the living room device...");
    label->SetFont(PL::Font::System(14));
    label->SetTextColor(Color::Black());
    label->SetNumberOfLines(c.lines);
    label->SetLineBreakMode(c.mode);
    win->AddSubview(label);
    m_presenter->Draw(win.Get());
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(m_presenter->ReadPixels(rgba, w, h));
    int inside = 0, outside = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        if (p[0] > 200) continue;
        const bool in = x >= 200 && x < 360 && y >= 200 && y < 280;
        (in ? inside : outside) += 1;
      }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
    label->RemoveFromSuperview();
  }
}

// An image view draws its picture where its content mode places it (ImageRect): a 16:9 picture in a 3:2
// view is stretched over it, letterboxed with the view's background above and below, made to cover it
// (cut at the view's edges when it clips, over them when it does not), or drawn at its size in the middle.
TEST_F(AlertsAndPicturesTest, AnImageViewDrawsItsPictureWhereItsContentModePlacesIt) {
  auto win = WhiteScreen();
  // 160 x 90 points of red at scale 1, in a view of 300 x 200 points on black at (40, 60).
  std::vector<uint8_t> red(160 * 90 * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
  const PL::Ref<PL::Image> picture = PL::Image::Create({160, 90}, 1, red);
  using M = PL::ContentMode;
  struct Case {
    const char* name;
    M mode;
    bool clips;
    Rect drawn;  // window points
  };
  const Case cases[] = {
      {"fill", M::ScaleToFill, false, Rect(40, 60, 300, 200)},
      {"fit", M::ScaleAspectFit, false, Rect(40, 60 + (200 - 300 * 9.0 / 16) / 2, 300, 300 * 9.0 / 16)},
      {"aspect fill, clipped", M::ScaleAspectFill, true, Rect(40, 60, 300, 200)},
      {"aspect fill, over the edges", M::ScaleAspectFill, false, Rect(190 - 200 * 8.0 / 9, 60, 400 * 8.0 / 9, 200)},
      {"centre", M::Center, false, Rect(110, 115, 160, 90)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = PL::Make<PL::ImageView>(Rect(40, 60, 300, 200));
    view->SetBackgroundColor(Color::Black());
    view->SetImage(picture);
    view->SetContentMode(c.mode);
    view->SetClipsToBounds(c.clips);
    win->AddSubview(view);
    m_presenter->Draw(win.Get());
    Shot(std::string("content-mode-") + (c.mode == M::ScaleToFill ? "fill" : c.mode == M::ScaleAspectFit ? "fit" : c.mode == M::Center ? "centre" : c.clips ? "aspect-fill-clipped" : "aspect-fill"));
    // The box of the red pixels drawn (output pixels, scale 2), and what lies in the view outside it.
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(m_presenter->ReadPixels(rgba, w, h));
    int x0 = w, y0 = h, x1 = -1, y1 = -1, blackInView = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        if (p[0] > 200 && p[1] < 60 && p[2] < 60) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        } else if (p[0] < 40 && p[1] < 40 && p[2] < 40) {
          ++blackInView;
        }
      }
    const Rect expected(c.drawn.X() * 2, c.drawn.Y() * 2, c.drawn.Width() * 2, c.drawn.Height() * 2);
    EXPECT_NEAR(x0, expected.MinX(), 1.5);
    EXPECT_NEAR(y0, expected.MinY(), 1.5);
    EXPECT_NEAR(x1 + 1, expected.MaxX(), 1.5);
    EXPECT_NEAR(y1 + 1, expected.MaxY(), 1.5);
    // The view's background shows exactly where the picture does not cover the view.
    const double uncovered = 600.0 * 400 - std::max(0.0, std::min(expected.MaxX(), 680.0) - std::max(expected.MinX(), 80.0)) *
                                               std::max(0.0, std::min(expected.MaxY(), 520.0) - std::max(expected.MinY(), 120.0));
    EXPECT_NEAR(blackInView, uncovered, 2 * (600 + 400));
    view->RemoveFromSuperview();
  }
}

}  // namespace
}  // namespace PL_Test
