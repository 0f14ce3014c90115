// The presenter on the offscreen driver: what each kind of view draws (probed pixels), the text metric
// agreement, the video frame's single upload and scaling, reference screenshots of whole screens, and the
// bad cases (no usable driver, a 1 x 1 and a 4K window).
#include <SDL.h>

#include <cstdio>
#include <functional>

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "sdl/SdlFixture.h"

namespace PL_Test {
namespace {

using PL::Color;
using PL::Rect;

// A plain view shows only its background colour, so each box is a solid rectangle that one probed
// pixel can identify; with a clear colour it serves as an invisible container for children.
PL::Ref<PL::View> Box(Rect r, Color c) {
  auto v = PL::Make<PL::View>(r);
  v->SetBackgroundColor(c);
  return v;
}

// The size is in points, so the drawn glyphs grow with the output when a test opens the presenter
// larger than its window.
PL::Ref<PL::Label> Text(Rect r, const std::string& text, double size, Color color, PL::TextAlignment a = PL::TextAlignment::Left) {
  auto l = PL::Make<PL::Label>(r);
  l->SetText(text);
  l->SetFont(PL::Font::System(size));
  l->SetTextColor(color);
  l->SetAlignment(a);
  return l;
}

// Adds to the SDL fixture a way to build a window and to measure drawn columns. A test builds its
// view tree first, then calls Open, which creates m_presenter, then Draw; the pixel helpers read
// m_presenter and so must come after Open.
class PresenterTest : public SdlTest {
 protected:
  // The size is in points, while Open takes pixels; the ratio of the two is the scale a test works
  // with. The black default lets a probe expect 0x000000 wherever no view drew.
  PL::Ref<PL::Window> MakeWindow(double w, double h, Color background = Color::Black()) {
    auto win = PL::Make<PL::Window>(Rect(0, 0, w, h));
    win->SetBackgroundColor(background);
    win->MakeKeyAndVisible();
    return win;
  }
  // Columns [first, last] of the row band [y0, y1) that are not the background colour; -1 when none.
  std::pair<int, int> Ink(int y0, int y1, uint32_t background) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(m_presenter->ReadPixels(rgba, w, h));
    int first = -1, last = -1;
    // The band is clamped to the output, so a band reaching past the top or bottom is cut short
    // instead of reading outside the buffer.
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = 0; x < w; ++x) {
        // Rows are packed without padding, four bytes a pixel: in a 320 wide output, pixel (5, 2)
        // begins at byte (2 * 320 + 5) * 4 = 2580.
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        // Alpha is left out, so the value has the same 0xRRGGBB form as Pixel returns and as the
        // background argument must have.
        const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        if (v == background) continue;
        // Both ends are taken over all rows of the band, so the result is the extent of the whole
        // text and not of a single row.
        if (first < 0 || x < first) first = x;
        last = std::max(last, x);
      }
    return {first, last};
  }
};

TEST_F(PresenterTest, BackgroundsAlphaHiddenAndClipping) {
  auto win = MakeWindow(320, 240);
  win->AddSubview(Box(Rect(10, 10, 100, 50), Color::RGBA(1, 0, 0, 1)));
  // The hidden blue box has the same frame as the red one and is added after it, so it would cover
  // the red if it were drawn; the red probe at (50, 30) shows that it is skipped.
  auto hidden = Box(Rect(10, 10, 100, 50), Color::RGBA(0, 0, 1, 1));
  hidden->SetHidden(true);
  win->AddSubview(hidden);
  auto half = Box(Rect(200, 10, 50, 50), Color::WhiteColor());
  // White at half alpha over the black window gives about 255 * 0.5 = 127.5 a channel, hence the
  // check for 128 with a tolerance of 2 for rounding.
  half->SetAlpha(0.5);
  win->AddSubview(half);
  // A clipping parent cuts its wide child at its edge; a parent that does not clip lets it through.
  auto clipping = Box(Rect(10, 100, 50, 50), Color::Clear());
  clipping->SetClipsToBounds(true);
  // The child spans x 10 to 210 in the window but its parent only 10 to 60, so x = 100 lies inside
  // the child and outside the parent. The unclipped pair below has the same geometry, 80 points
  // lower.
  clipping->AddSubview(Box(Rect(0, 0, 200, 20), Color::RGBA(0, 1, 0, 1)));
  win->AddSubview(clipping);
  auto open = Box(Rect(10, 180, 50, 50), Color::Clear());
  open->AddSubview(Box(Rect(0, 0, 200, 20), Color::RGBA(0, 1, 0, 1)));
  win->AddSubview(open);
  // A scrolled parent moves its content by its bounds origin.
  auto scrolled = Box(Rect(260, 100, 50, 50), Color::Clear());
  // With the bounds origin at y = 20, the child at y = 20 lands at window y 100 + 20 - 20 = 100.
  // If the origin were ignored it would be drawn from 120 to 130 and the probe at y = 105 would
  // find black.
  scrolled->SetBounds(Rect(0, 20, 50, 50));
  scrolled->AddSubview(Box(Rect(0, 20, 10, 10), Color::RGBA(0, 0, 1, 1)));
  win->AddSubview(scrolled);

  Open(320, 240).Draw(win.Get());
  EXPECT_EQ(Pixel(50, 30), 0xff0000u);
  const uint32_t grey = Pixel(220, 30);
  EXPECT_NEAR(static_cast<int>(grey >> 16), 128, 2);
  EXPECT_EQ(Pixel(30, 105), 0x00ff00u);
  EXPECT_EQ(Pixel(100, 105), 0x000000u);  // clipped
  EXPECT_EQ(Pixel(100, 185), 0x00ff00u);  // not clipped
  EXPECT_EQ(Pixel(265, 105), 0x0000ffu);  // at the top of the scrolled parent
}

TEST_F(PresenterTest, ALandscapeInterfaceInAPortraitWindowIsShownLandscape) {
  // The application's screens are laid out landscape inside the portrait window; touches are not turned.
  PL::Application::Shared().ChangeStatusBarOrientation(PL::Orientation::LandscapeRight);
  auto win = MakeWindow(320, 480);
  // The screen is 480 wide in a window only 320 wide, so both probes, at x = 410 and x = 470, lie
  // beyond the window's own width and succeed only if the full landscape area is shown.
  auto screen = Box(Rect(0, 0, 480, 320), Color::RGBA(1, 0, 0, 1));
  screen->AddSubview(Box(Rect(400, 10, 20, 20), Color::RGBA(0, 0, 1, 1)));
  win->AddSubview(screen);
  auto& p = Open(480, 320);
  p.Draw(win.Get());
  EXPECT_EQ(Pixel(410, 20), 0x0000ffu);
  EXPECT_EQ(Pixel(470, 300), 0xff0000u);
  // The pixel that shows the blue box must map back to the same point, or a touch would miss the
  // view drawn under it.
  EXPECT_EQ(p.PointAt(410, 20), (PL::Point{410, 20}));
}

// Transforms and transitions, probed half-way (the main loop's clock is the fixture's manual one).
TEST_F(PresenterTest, TransformsAndTransitionsAreDrawnFromTheirProgress) {
  // One row of the table: a red box, the change made to it, the time that passes and the colours
  // expected then. Window and output are both 320 x 240, so probe points are also pixel positions.
  struct Case {
    const char* name;
    Rect box;
    std::function<void(PL::View&)> start;  // applied to the box; the clock then moves on by `after`
    std::chrono::milliseconds after;
    std::vector<std::pair<PL::Point, uint32_t>> probes;
  };
  // Returns a starter that puts a one-second transition on the view's layer, so a case's `after`
  // of 500 ms means progress 0.5.
  auto layerTransition = [](PL::Transition::Type type, PL::Transition::Subtype sub) {
    return [type, sub](PL::View& v) {
      auto t = PL::Make<PL::Transition>();
      t->SetType(type);
      t->SetSubtype(sub);
      t->SetDuration(1);
      v.GetLayer()->AddAnimation(t, "t");
    };
  };
  // The block form of a transition, with empty closures because only the drawing of the view
  // itself matters. The linear curve keeps progress equal to elapsed time: 333 ms of 1 s is about
  // a third.
  auto block = [](PL::ViewTransition vt) {
    return [vt](PL::View& v) { PL::View::Animate(1.0, PL::AnimationCurve::Linear, vt, &v, {}, {}); };
  };
  // The probes sit on either side of the expected edges. Scaling 100..200 by half about 150 leaves
  // 125..175, so 130 is red while 110 and 180 are black. The push, half-way, has the box shifted
  // right by 50, at 50..150. The move from the top has it 50 higher, at y 50..150. The flip
  // narrows 0..200 to 50..150, since a third of a half turn is 60 degrees and its cosine is 0.5.
  const std::vector<Case> cases = {
      {"scale about the centre", Rect(100, 100, 100, 100), [](PL::View& v) { v.SetTransform(PL::AffineTransform::Scale(0.5, 0.5)); }, 0ms,
       {{{130, 130}, 0xff0000}, {{110, 110}, 0x000000}, {{180, 180}, 0x000000}}},
      {"translation", Rect(10, 10, 40, 40), [](PL::View& v) { v.SetTransform(PL::AffineTransform::Translation(50, 0)); }, 0ms,
       {{{70, 20}, 0xff0000}, {{20, 20}, 0x000000}}},
      {"push from the right half-way", Rect(0, 0, 100, 100), layerTransition(PL::Transition::Type::Push, PL::Transition::Subtype::FromRight), 500ms,
       {{{120, 50}, 0xff0000}, {{20, 50}, 0x000000}}},
      {"move in from the top half-way", Rect(0, 100, 100, 100), layerTransition(PL::Transition::Type::MoveIn, PL::Transition::Subtype::FromTop), 500ms,
       {{{50, 60}, 0xff0000}, {{50, 160}, 0x000000}}},
      {"fade half-way", Rect(0, 0, 100, 100), layerTransition(PL::Transition::Type::Fade, PL::Transition::Subtype::None), 500ms,
       {{{50, 50}, 0x800000}}},
      {"flip a third of the way: half as wide", Rect(0, 0, 200, 100), block(PL::ViewTransition::FlipFromLeft), 333ms,
       {{{40, 50}, 0x000000}, {{60, 50}, 0xff0000}, {{140, 50}, 0xff0000}, {{160, 50}, 0x000000}}},
      {"curl up half-way: the lower half", Rect(0, 0, 100, 100), block(PL::ViewTransition::CurlUp), 500ms,
       {{{50, 25}, 0x000000}, {{50, 75}, 0xff0000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto win = MakeWindow(320, 240);
    auto box = Box(c.box, Color::RGBA(1, 0, 0, 1));
    win->AddSubview(box);
    c.start(*box);
    // The clock has to move after the change has started and before the drawing, because the
    // presenter draws the progress reached at that moment.
    if (c.after.count() > 0) Advance(c.after);
    Open(320, 240).Draw(win.Get());
    for (const auto& [at, colour] : c.probes) {
      const uint32_t got = Pixel(static_cast<int>(at.x), static_cast<int>(at.y));
      // 0x800000 marks the one blended result, the fade; rounding may shift it a little, so its
      // red channel gets a tolerance of 3. The other probes hit solid colour and must match
      // exactly.
      if (colour == 0x800000) {
        EXPECT_NEAR(static_cast<int>(got >> 16), 128, 3) << at.x << "," << at.y;
      } else {
        EXPECT_EQ(got, colour) << at.x << "," << at.y;
      }
    }
    // The presenter goes first, while the window it drew still exists. Removing the animations and
    // moving the clock past their one second then keeps a case from running on into the next.
    m_presenter.reset();
    box->GetLayer()->RemoveAllAnimations();
    Advance(2s);
  }
}

TEST_F(PresenterTest, DrawnTextTakesTheWidthTheTextMetricGives) {
  // The metric: 10 characters of size 20 are 100 points wide; the window is drawn at scale 1 and 2.
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    auto win = MakeWindow(320, 240);
    const std::string text = "MWMWMWMWMW";
    // The pixel limits below are all derived from this width, so the test stops here if the metric
    // gives another value.
    ASSERT_EQ(PL::MeasureText(text, PL::Font::System(20)).width, 100);
    win->AddSubview(Text(Rect(0, 0, 300, 30), text, 20, Color::WhiteColor()));
    win->AddSubview(Text(Rect(0, 40, 300, 30), text, 20, Color::WhiteColor(), PL::TextAlignment::Center));
    win->AddSubview(Text(Rect(0, 80, 300, 30), text, 20, Color::WhiteColor(), PL::TextAlignment::Right));
    // The window stays 320 x 240 points and only the output grows, so every limit in pixels is the
    // limit in points times the scale.
    Open(320 * scale, 240 * scale).Draw(win.Get());
    const auto left = Ink(0, 30 * scale, 0);
    // Ink returns -1 when nothing was drawn, and -1 would pass the upper limits that follow; this
    // check is what catches missing text.
    EXPECT_GE(left.first, 0);
    EXPECT_LE(left.first, 3 * scale);
    EXPECT_LE(left.second, 100 * scale);
    // The last inked column may stop up to 8 points short of the metric's 100, as a glyph need not
    // fill its advance, but it may not go past it.
    EXPECT_GE(left.second, 92 * scale);
    const auto centre = Ink(40 * scale, 70 * scale, 0);
    // The label spans 0 to 300, so the middle of the ink belongs at 150 points whatever the exact
    // glyph edges are.
    EXPECT_NEAR((centre.first + centre.second) / 2.0, 150 * scale, 3 * scale);
    const auto right = Ink(80 * scale, 110 * scale, 0);
    EXPECT_LE(right.second, 300 * scale);
    // Right-aligned text of width 100 in a label ending at 300 starts at 200; one pixel of slack
    // is allowed for a softened edge.
    EXPECT_GE(right.first, 200 * scale - 1);
    m_presenter.reset();
  }
}

TEST_F(PresenterTest, VideoFrameIsUploadedOncePerPresentAndScaledIntoItsRectangle) {
  auto win = MakeWindow(320, 240);
  auto video = Box(Rect(20, 20, 160, 80), Color::Clear());
  win->AddSubview(video);
  auto layer = PL::Make<PL::EAGLLayer>();
  // The context is kept because the test presents a second frame through it further down.
  auto context = PresentTestPicture(layer.Get(), 64, 32);
  auto& p = Open(640, 480);
  // The resolver tells the presenter which view shows which video layer, and returns null for the
  // others. It captures this test's locals by reference, so drawing has to happen while they are
  // in scope.
  p.SetVideoLayerResolver([&](PL::View& v) { return &v == video.Get() ? layer.Get() : nullptr; });
  p.Draw(win.Get());
  p.Draw(win.Get());
  // The second Draw shows the same presented frame, so it must not cost another upload.
  EXPECT_EQ(p.VideoUploads(), 1u);
  // Scale 2: the view is (40, 40)-(360, 200); each of the picture's 4 x 2 blocks is 80 x 80 pixels.
  EXPECT_EQ(Pixel(60, 60), 0xff0000u);
  EXPECT_EQ(Pixel(140, 60), 0x00ff00u);
  EXPECT_EQ(Pixel(220, 60), 0x0000ffu);
  EXPECT_EQ(Pixel(300, 60), 0xffffffu);
  EXPECT_EQ(Pixel(60, 180), 0xffff00u);
  EXPECT_EQ(Pixel(300, 180), 0x000000u);
  EXPECT_EQ(Pixel(30, 30), 0x000000u);  // outside the video rectangle
  ASSERT_TRUE(context->PresentRenderbuffer(PL::GLES::kRenderbufferOES));
  p.Draw(win.Get());
  // The second present carries the same pixels, yet the count rises: uploads follow presents, not
  // a comparison of picture contents.
  EXPECT_EQ(p.VideoUploads(), 2u);
}

TEST_F(PresenterTest, ScreenshotWritesTheOutputAsPng) {
  auto win = MakeWindow(160, 120, Color::RGBA(0, 0, 1, 1));
  win->AddSubview(Box(Rect(0, 0, 80, 60), Color::RGBA(1, 1, 0, 1)));
  auto& p = Open(160, 120);
  p.Draw(win.Get());
  const std::string path = Doc("shot.png");
  std::string error;
  ASSERT_TRUE(p.Screenshot(path, &error)) << error;
  std::vector<uint8_t> file, drawn;
  int fw = 0, fh = 0, dw = 0, dh = 0;
  ASSERT_TRUE(PL::Sdl::ReadPng(path, file, fw, fh));
  ASSERT_TRUE(p.ReadPixels(drawn, dw, dh));
  EXPECT_EQ(fw, 160);
  EXPECT_EQ(fh, 120);
  // The buffers are compared byte for byte, so the PNG has to return exactly what ReadPixels
  // gives, with the same channel order and row order.
  EXPECT_EQ(file, drawn);
  // A folder that does not exist: a clear failure, no file.
  EXPECT_FALSE(p.Screenshot(Doc("missing/shot.png"), &error));
  EXPECT_NE(error.find("missing/shot.png"), std::string::npos);
}

// ---- Whole screens compared with their reference pictures

class FormSource : public PL::TableViewDataSource {
 public:
  // Six rows of the 60 points set by the directory test take 360 of the table's 436, so every row
  // fits without scrolling and some empty table remains in the picture.
  int32_t NumberOfRows(PL::TableView&, int32_t) override { return 6; }
  // A new cell is built on each call. Titles count from 1 while rows count from 0, so row 0 reads
  // "Living room 1" and is the only one marked "Online".
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView&, const PL::IndexPath& path) override {
    auto cell = PL::Make<PL::TableViewCell>(PL::TableViewCell::Style::Subtitle, "row");
    cell->TextLabel()->SetText("Living room " + std::to_string(path.row + 1));
    cell->DetailTextLabel()->SetText(path.row == 0 ? "Online" : "Offline");
    return cell;
  }
};

TEST_F(PresenterTest, LoginFormMatchesItsReference) {
  auto win = MakeWindow(320, 480, Color::RGBA(0.1, 0.15, 0.3, 1));
  win->AddSubview(Text(Rect(0, 40, 320, 30), "Sign in", 24, Color::WhiteColor(), PL::TextAlignment::Center));
  auto email = PL::Make<PL::TextField>(Rect(20, 100, 280, 36));
  email->SetBorderStyle(PL::TextField::BorderStyle::RoundedRect);
  email->SetPlaceholder("Email");
  email->SetText("user@example.invalid");
  win->AddSubview(email);
  auto password = PL::Make<PL::TextField>(Rect(20, 150, 280, 36));
  password->SetBorderStyle(PL::TextField::BorderStyle::RoundedRect);
  // The three fields cover different looks: plain text, secure entry, and a placeholder with no
  // text.
  password->SetSecureTextEntry(true);
  password->SetText("secret");
  win->AddSubview(password);
  auto empty = PL::Make<PL::TextField>(Rect(20, 200, 280, 36));
  empty->SetBorderStyle(PL::TextField::BorderStyle::RoundedRect);
  empty->SetPlaceholder("Device name");
  win->AddSubview(empty);
  // Which field is being edited belongs to the compared state, so the test stops if the password
  // field refuses the focus.
  ASSERT_TRUE(password->BecomeFirstResponder());
  auto login = PL::Make<PL::Button>(PL::Button::Type::RoundedRect, Rect(20, 260, 280, 44));
  login->SetTitle("Log in");
  login->TitleLabel()->SetTextColor(Color::RGBA(0, 0.3, 0.8, 1));
  win->AddSubview(login);
  win->LayoutIfNeeded();
  Open(320, 480).Draw(win.Get());
  // At 320 x 480 there are 153600 pixels, so the comparison accepts at most 768 that differ
  // noticeably.
  ExpectMatchesReference("login-form");
}

TEST_F(PresenterTest, DirectoryTableMatchesItsReference) {
  auto win = MakeWindow(320, 480, Color::WhiteColor());
  win->AddSubview(Text(Rect(0, 0, 320, 44), "Directory", 20, Color::Black(), PL::TextAlignment::Center));
  FormSource source;
  auto table = PL::Make<PL::TableView>(Rect(0, 44, 320, 436));
  // The table is given a pointer to a local object, so the source must stay in scope while the
  // table is loaded, laid out and drawn.
  table->SetDataSource(&source);
  table->SetRowHeight(60);
  table->SetClipsToBounds(true);
  win->AddSubview(table);
  table->ReloadData();
  // The selection is part of the reference picture. It follows ReloadData so that the rows exist
  // when one is selected.
  ASSERT_TRUE(table->SelectRow({0, 1}));
  win->LayoutIfNeeded();
  Open(320, 480).Draw(win.Get());
  ExpectMatchesReference("directory-table");
}

// Keeps the index of the last button reported; -1 means that none has been, as no button has a
// negative index.
class NoAlertDelegate : public PL::AlertViewDelegate {
 public:
  void ClickedButtonAtIndex(PL::AlertView&, int32_t index) override { pressed = index; }
  int32_t pressed = -1;
};

TEST_F(PresenterTest, AlertMatchesItsReferenceAndItsButtonsAreWhereTheyAreDrawn) {
  auto win = MakeWindow(320, 480, Color::WhiteColor());
  win->AddSubview(Text(Rect(0, 0, 320, 44), "Directory", 20, Color::Black(), PL::TextAlignment::Center));
  NoAlertDelegate delegate;
  auto alert = PL::Make<PL::AlertView>("Connection lost", "The device stopped answering. Try again in a moment.",
                                      &delegate, std::optional<std::string>("Cancel"), std::vector<std::string>{"Retry"});
  // The alert is never added to the window: Draw receives only `win`, and the presenter finds the
  // shown alert by itself.
  alert->Show();
  auto& p = Open(320, 480);
  p.Draw(win.Get());
  ExpectMatchesReference("alert");
  // The button rectangles are read after Draw, so they describe the alert just drawn. The count is
  // asserted because the line that compares their positions indexes both.
  ASSERT_EQ(p.AlertButtons().size(), 2u);
  EXPECT_EQ(p.TopAlert(), alert.Get());
  // The first button's right edge may pass the second's left edge by less than one unit, so the
  // two lie side by side in this order.
  EXPECT_LT(p.AlertButtons()[0].x + p.AlertButtons()[0].w, p.AlertButtons()[1].x + 1);
}

// A frame drawn exactly as the one shown is not drawn again; every change is, and what is shown after it
// is what a full drawing of the same tree gives.
TEST_F(PresenterTest, UnchangedFramesAreNotDrawnAgainAndEveryChangeIs) {
  auto win = MakeWindow(320, 240, Color::RGBA(0, 0, 0.5, 1));
  auto box = Box(Rect(10, 10, 100, 60), Color::RGBA(1, 0, 0, 1));
  auto label = Text(Rect(10, 100, 300, 30), "Channel 7", 18, Color::WhiteColor());
  auto field = PL::Make<PL::TextField>(Rect(10, 150, 200, 30));
  auto video = Box(Rect(200, 10, 100, 60), Color::Clear());
  // The label and the field are converted explicitly because a braced list in a range-for needs a
  // single element type.
  for (const auto& v : {box, PL::Ref<PL::View>(label), PL::Ref<PL::View>(field), video}) win->AddSubview(v);
  auto layer = PL::Make<PL::EAGLLayer>();
  auto context = PresentTestPicture(layer.Get(), 64, 32);
  NoAlertDelegate delegate;
  auto alert = PL::Make<PL::AlertView>("Connection lost", "Try again.", &delegate, std::optional<std::string>("OK"),
                                      std::vector<std::string>{});
  auto& p = Open(320, 240);
  p.SetVideoLayerResolver([&](PL::View& v) { return &v == video.Get() ? layer.Get() : nullptr; });
  std::vector<uint8_t> shown, full;
  int w = 0, h = 0;
  p.Draw(win.Get());
  ASSERT_EQ(p.FramesDrawn(), 1u);

  // The changes run in order on one tree and are not undone, so some depend on earlier ones:
  // "shown again" needs "hidden", and "alert gone" needs "alert shown". The last one leaves the
  // tree as it is and only discards the output, which must still cause a drawing.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"background colour", [&] { box->SetBackgroundColor(Color::RGBA(0, 1, 0, 1)); }},
      {"moved", [&] { box->SetFrame(Rect(20, 10, 100, 60)); }},
      {"alpha", [&] { box->SetAlpha(0.5); }},
      {"hidden", [&] { box->SetHidden(true); }},
      {"shown again", [&] { box->SetHidden(false); }},
      {"text", [&] { label->SetText("Channel 8"); }},
      {"text colour", [&] { label->SetTextColor(Color::RGBA(1, 1, 0, 1)); }},
      {"field text", [&] { field->SetText("abc"); }},
      {"subview added", [&] { win->AddSubview(Box(Rect(0, 200, 40, 40), Color::WhiteColor())); }},
      {"new video frame", [&] { ASSERT_TRUE(context->PresentRenderbuffer(PL::GLES::kRenderbufferOES)); }},
      {"alert shown", [&] { alert->Show(); }},
      {"alert gone", [&] { alert->Dismiss(0); }},
      {"output resized", [&] { p.Resize(640, 480); }},
      {"pixels lost", [&] { p.Invalidate(); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // At rest: not drawn again, and the output still shows the frame.
    ASSERT_TRUE(p.ReadPixels(full, w, h));
    const uint64_t before = p.FramesDrawn();
    // Two calls with nothing changed must leave the counter alone, and the pixels read afterwards
    // must equal those read before.
    p.Draw(win.Get());
    p.Draw(win.Get());
    EXPECT_EQ(p.FramesDrawn(), before);
    ASSERT_TRUE(p.ReadPixels(shown, w, h));
    EXPECT_EQ(shown, full);
    // Changed: drawn once, as a full drawing draws it.
    change();
    p.Draw(win.Get());
    EXPECT_EQ(p.FramesDrawn(), before + 1);
    ASSERT_TRUE(p.ReadPixels(shown, w, h));
    // Invalidate forces a complete drawing of the same tree, which serves as the expected picture
    // for the one drawn after the change. It also leaves the output up to date, so the next pass
    // begins at rest.
    p.Invalidate();
    p.Draw(win.Get());
    ASSERT_TRUE(p.ReadPixels(full, w, h));
    EXPECT_EQ(shown, full);
  }
}

TEST_F(PresenterTest, StreamingScreenWithTestPictureMatchesItsReference) {
  auto win = MakeWindow(480, 320, Color::Black());
  auto video = Box(Rect(0, 20, 480, 270), Color::Clear());
  win->AddSubview(video);
  // The video covers y 20 to 290 and the bar starts at 270, so their 20 shared points show the
  // bar's 60% black blended over the picture.
  auto bar = Box(Rect(0, 270, 480, 50), Color::White(0, 0.6));
  bar->AddSubview(Text(Rect(10, 10, 200, 30), "Channel 7", 18, Color::WhiteColor()));
  win->AddSubview(bar);
  auto layer = PL::Make<PL::EAGLLayer>();
  // The 160 x 90 frame has the proportions of the 480 x 270 view, so it is enlarged three times in
  // both directions without distortion.
  auto context = PresentTestPicture(layer.Get(), 160, 90);
  auto& p = Open(480, 320);
  p.SetVideoLayerResolver([&](PL::View& v) { return &v == video.Get() ? layer.Get() : nullptr; });
  p.Draw(win.Get());
  ExpectMatchesReference("streaming");
}

// ---- Bad cases

TEST_F(PresenterTest, NoUsableVideoDriverIsAClearError) {
  ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  PL::Sdl::PresenterOptions o;
  std::string error;
  EXPECT_FALSE(PL::Sdl::Presenter::Create(o, &error));
  // The message has to name a setting that works, so that a user without a display can act on it.
  EXPECT_NE(error.find("SDL_VIDEODRIVER=offscreen"), std::string::npos) << error;
  // A missing font folder is one too.
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // The driver is usable again at this point, so the font folder is the only reason left for
  // Create to fail.
  o.fontDirectory = Doc("no-fonts");
  EXPECT_FALSE(PL::Sdl::Presenter::Create(o, &error));
  EXPECT_NE(error.find("font"), std::string::npos) << error;
}

TEST_F(PresenterTest, WindowResizedTo1x1AndTo4KStillDraws) {
  auto win = MakeWindow(320, 240, Color::RGBA(0, 0, 1, 1));
  win->AddSubview(Box(Rect(0, 0, 160, 120), Color::RGBA(1, 0, 0, 1)));
  win->AddSubview(Text(Rect(0, 130, 320, 30), "Channel 7", 18, Color::WhiteColor()));
  auto& p = Open(320, 240);
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  // One pixel for a 320 x 240 window makes the scale far smaller than 1; drawing and reading back
  // must still work and report the true size.
  p.Resize(1, 1);
  p.Draw(win.Get());
  ASSERT_TRUE(p.ReadPixels(rgba, w, h));
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  p.Resize(3840, 2160);
  p.Draw(win.Get());
  ASSERT_TRUE(p.ReadPixels(rgba, w, h));
  EXPECT_EQ(w, 3840);
  EXPECT_EQ(h, 2160);
  // Scale 9, centred horizontally: the window spans x 480..3360.
  EXPECT_EQ(Pixel(480 + 700, 500), 0xff0000u);
  // 2000 pixels into the window is about 222 points, right of the red box that ends at 160; the
  // probe at 700 is about 78 points, inside it.
  EXPECT_EQ(Pixel(480 + 2000, 500), 0x0000ffu);
  // x = 100 lies in the left margin, which stays black instead of taking the window's blue.
  EXPECT_EQ(Pixel(100, 500), 0x000000u);
  // PointAt undoes both margin and scale: (570 - 480) / 9 = 10 and 180 / 9 = 20.
  const PL::Point back = p.PointAt(480 + 90, 180);
  EXPECT_NEAR(back.x, 10, 0.01);
  EXPECT_NEAR(back.y, 20, 0.01);
}

}  // namespace
}  // namespace PL_Test
