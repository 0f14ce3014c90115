// The window as a person uses it, through the window harness (window/WindowDriver.h) on the offscreen
// driver: events pushed into SDL's queue at the pixels of what is drawn, taken by the event loop's step
// (DispatchEvents) and drawn. A landscape interface in the window of the portrait screen takes clicks
// anywhere it is drawn, at any window size and after resizes; a table scrolls by drag and wheel and a tap
// on a row selects it while a drag does not; and the screen check finds each kind of fault it looks for.
#include <SDL.h>

#include <cmath>

#include "platform/sdl/Input.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "sdl/SdlFixture.h"
#include "window/WindowDriver.h"

namespace PL_Test {
namespace {

using PL::Color;
using PL::Make;
using PL::Rect;
using PL::Ref;
using Window_Test::OutputPixel;
using Window_Test::WindowDriver;

// A root controller of the landscape interface, like the application's.
struct Root : PL::ViewController {
  bool ShouldAutorotate(PL::Orientation o) override { return PL::IsLandscape(o); }
};

// Thirty rows "Row N"; selections recorded.
struct Rows : PL::TableViewDataSource, PL::TableViewDelegate {
  std::vector<int32_t> selected;
  int32_t NumberOfRows(PL::TableView&, int32_t) override { return 30; }
  Ref<PL::TableViewCell> CellForRow(PL::TableView& t, const PL::IndexPath& p) override {
    Ref<PL::TableViewCell> cell = t.DequeueReusableCell("Row");
    if (!cell) cell = Make<PL::TableViewCell>(PL::TableViewCell::Style::Default, "Row");
    cell->TextLabel()->SetText("Row " + std::to_string(p.row));
    return cell;
  }
  void DidSelectRow(PL::TableView&, const PL::IndexPath& p) override { selected.push_back(p.row); }
};

class WindowHarnessTest : public SdlTest {
 protected:
  void SetUp() override {
    SdlTest::SetUp();
    // The interface is landscape, as the application's; the window is made from the portrait screen.
    PL::Application::Shared().ChangeStatusBarOrientation(PL::Orientation::LandscapeRight);
    m_window = Make<PL::Window>(PL::Screen::Main().Bounds());
    m_window->SetBackgroundColor(Color::Black());
    m_root = Make<Root>();
    m_window->SetRootViewController(m_root);
    m_window->MakeKeyAndVisible();
  }
  void TearDown() override {
    m_driver.reset();
    if (m_table) {
      m_table->SetDataSource(nullptr);
      m_table->SetDelegate(nullptr);
    }
    m_table.Reset();
    m_window->SetRootViewController(nullptr);
    m_window.Reset();
    SdlTest::TearDown();
  }
  // The presenter at w x h pixels and the harness over it.
  WindowDriver& Drive(int w, int h) {
    m_driver = OpenDriven(w, h, m_mapper, [this] { return m_window.Get(); });
    return *m_driver;
  }
  PL::View* Screen() { return m_root->GetView(); }
  Ref<PL::Button> AddButton(Rect r, const std::string& title, int* taps) {
    auto b = Make<PL::Button>(PL::Button::Type::RoundedRect, r);
    b->SetTitle(title, PL::ControlState::kNormal);
    b->AddTarget(this, [taps](PL::Control&) { ++*taps; }, PL::ControlEvent::kTouchUpInside);
    Screen()->AddSubview(b);
    return b;
  }

  Ref<PL::Window> m_window;
  Ref<Root> m_root;
  Ref<PL::TableView> m_table;
  PL::Sdl::InputMapper m_mapper;
  std::unique_ptr<WindowDriver> m_driver;
};

// Buttons in every corner of the landscape screen, the right ones beyond the portrait width: a click on
// each presses that one only, at output sizes of each shape and after resizes.
TEST_F(WindowHarnessTest, AClickActsOnTheControlDrawnUnderItAtAnySizeAndAfterAResize) {
  ASSERT_EQ(m_window->Bounds(), Rect(0, 0, 480, 320));
  ASSERT_EQ(Screen()->Frame(), Rect(0, 0, 480, 320));
  int taps[4] = {};
  const Rect places[4] = {Rect(0, 0, 80, 40), Rect(400, 0, 80, 40), Rect(0, 280, 80, 40), Rect(400, 280, 80, 40)};
  std::vector<Ref<PL::Button>> buttons;
  for (int i = 0; i < 4; ++i) buttons.push_back(AddButton(places[i], "B" + std::to_string(i), &taps[i]));
  struct Size {
    int w, h;
  };
  WindowDriver& d = Drive(960, 640);
  int expected[4] = {};
  for (const Size s : {Size{960, 640}, Size{1280, 720}, Size{600, 900}, Size{481, 321}, Size{3840, 2160}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    d.Resize(s.w, s.h);
    int ow = 0, oh = 0;
    d.GetPresenter().OutputSize(ow, oh);
    ASSERT_EQ(ow, s.w);
    ASSERT_EQ(oh, s.h);
    for (int i = 0; i < 4; ++i) {
      d.Click(*buttons[static_cast<size_t>(i)]);
      ++expected[i];
      for (int k = 0; k < 4; ++k) EXPECT_EQ(taps[k], expected[k]) << "after a click on button " << i;
    }
    // The picture keeps the window's shape, and the letter-box bars beside it take no clicks.
    const PL::Point topLeft = d.GetPresenter().PixelAt({0, 0}), bottomRight = d.GetPresenter().PixelAt({480, 320});
    EXPECT_NEAR((bottomRight.x - topLeft.x) / (bottomRight.y - topLeft.y), 1.5, 0.01);
    EXPECT_TRUE(std::abs(topLeft.x) < 1 || std::abs(topLeft.y) < 1);  // it fills one way
    if (topLeft.x >= 1) {
      d.ClickAt({static_cast<int>(topLeft.x) - 1, 5});
      d.ClickAt({static_cast<int>(bottomRight.x) + 1, s.h - 5});
    }
    if (topLeft.y >= 1) {
      d.ClickAt({5, static_cast<int>(topLeft.y) - 1});
      d.ClickAt({s.w - 5, static_cast<int>(bottomRight.y) + 1});
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(taps[k], expected[k]);
    EXPECT_TRUE(d.CheckScreen().empty());
  }
  Window_Test::ExpectScreenPasses(d, "corners");
}

// A click that comes right after a resize, before the window was drawn again, lands on what the new size
// shows.
TEST_F(WindowHarnessTest, AClickQueuedRightAfterAResizeLandsOnTheNewPicture) {
  int taps = 0, other = 0;
  auto right = AddButton(Rect(400, 140, 80, 40), "Right", &taps);
  AddButton(Rect(300, 140, 80, 40), "Left", &other);
  WindowDriver& d = Drive(960, 640);
  d.GetPresenter().Resize(480, 640);  // the window system's resize; nothing drawn since
  // The button's centre at the new size: scale 1, the picture 160 pixels down.
  const OutputPixel at{440, 160 + 160};
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.clicks = 1;
  e.button.x = at.x;
  e.button.y = at.y;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  e.type = SDL_MOUSEBUTTONUP;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  d.Pump();
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(other, 0);
}

TEST_F(WindowHarnessTest, ATableScrollsByDragAndWheelAndATapSelectsARowWhileADragDoesNot) {
  Rows rows;
  m_table = Make<PL::TableView>(Rect(40, 20, 400, 280));
  m_table->SetDataSource(&rows);
  m_table->SetDelegate(&rows);
  Screen()->AddSubview(m_table);
  WindowDriver& d = Drive(960, 640);
  ASSERT_TRUE(d.FindText("Row 0"));
  EXPECT_FALSE(d.FindText("Row 29"));
  Window_Test::ExpectScreenPasses(d, "table-top");

  // A tap on a row selects it.
  d.Click(*d.FindText("Row 2"));
  EXPECT_EQ(rows.selected, std::vector<int32_t>{2});

  // A drag that begins on a row scrolls and selects nothing; drags bring the last row up.
  for (int i = 0; i < 10 && !d.FindText("Row 29"); ++i) {
    const OutputPixel from = d.PixelAt({240, 280}), to = d.PixelAt({240, 40});
    d.Drag(from, to, 12);
    for (int k = 0; k < 200 && m_table->IsDecelerating(); ++k) d.Pump();
  }
  ASSERT_TRUE(d.FindText("Row 29"));
  EXPECT_EQ(m_table->ContentOffset().y, m_table->ContentSize().height - 280);
  EXPECT_EQ(rows.selected, std::vector<int32_t>{2});
  Window_Test::ExpectScreenPasses(d, "table-end");

  // The wheel brings the first row back, a notch at a time.
  const OutputPixel over = d.CentreOf(*m_table);
  for (int i = 0; i < 100 && m_table->ContentOffset().y > 0; ++i) d.Wheel(over, 0, 1);
  ASSERT_TRUE(d.FindText("Row 0"));
  EXPECT_EQ(m_table->ContentOffset().y, 0);
  // A double click on a row is a tap too.
  d.Click(*d.FindText("Row 1"), 2);
  EXPECT_EQ(rows.selected, (std::vector<int32_t>{2, 1}));
}

// The contrast ratio of two colours, as WCAG 2 defines it: relative luminance from linearised sRGB, then
// (lighter + 0.05) / (darker + 0.05).
TEST(TextContrastTest, RatiosOfKnownColourPairs) {
  struct Case {
    uint8_t a[3], b[3];
    double ratio;
  };
  const Case cases[] = {
      {{0, 0, 0}, {255, 255, 255}, 21.0},
      {{255, 255, 255}, {0, 0, 0}, 21.0},
      {{128, 128, 128}, {128, 128, 128}, 1.0},
      {{0x76, 0x76, 0x76}, {255, 255, 255}, 4.54},  // the lightest grey that passes on white
      {{0x77, 0x77, 0x77}, {255, 255, 255}, 4.48},
      {{255, 0, 0}, {255, 255, 255}, 4.00},
      {{0, 0, 255}, {0, 0, 0}, 2.44},
      {{0x25, 0xb0, 0xd4}, {255, 255, 255}, 2.55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]}));
    const double ratio = PL::Sdl::ContrastRatio(PL::Sdl::RelativeLuminance(c.a[0], c.a[1], c.a[2]),
                                                PL::Sdl::RelativeLuminance(c.b[0], c.b[1], c.b[2]));
    EXPECT_NEAR(ratio, c.ratio, 0.01);
  }
}

// A view that presents as an alert (by its class name).
struct AlertBox : PL::View {
  using PL::View::View;
  std::string ClassName() const override { return "AlertBox"; }
};

// The screen check finds each kind of fault on a screen made to have it, and nothing on a sound one.
TEST_F(WindowHarnessTest, TheScreenCheckFindsEachKindOfFault) {
  WriteResource("Localizable.strings", "OKText = OK\nCancelText = Cancel\n");
  WriteResource("shown.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x02\x08\x06\0\0\0", 24));
  auto button = [](Rect r, const std::string& title) {
    auto b = Make<PL::Button>(PL::Button::Type::RoundedRect, r);
    b->SetTitle(title, PL::ControlState::kNormal);
    return b;
  };
  auto label = [](Rect r, const std::string& text, Color colour = Color::Black()) {
    auto l = Make<PL::Label>(r);
    l->SetText(text);
    l->SetTextColor(colour);
    l->SetBackgroundColor(Color::Clear());
    return l;
  };
  // A plain area of a colour.
  auto ground = [](Rect r, Color c) {
    auto v = Make<PL::View>(r);
    v->SetBackgroundColor(c);
    return v;
  };
  const Color navy = Color::RGBA(0.07, 0.13, 0.23, 1);
  struct Case {
    const char* name;
    std::function<void(PL::View& screen, std::vector<Ref<PL::Object>>& keep)> make;
    const char* problem;  // a part of the one problem expected; null: none
  };
  const std::vector<Case> cases = {
      {"sound",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(button(Rect(10, 10, 100, 40), "OK"));
         s.AddSubview(button(Rect(120, 10, 100, 40), "Cancel"));
         auto holder = button(Rect(10, 100, 200, 100), "");
         holder->AddSubview(button(Rect(10, 10, 50, 30), "In"));  // held by the other
         s.AddSubview(holder);
         auto clipped = Make<PL::View>(Rect(300, 100, 100, 100));
         clipped->SetClipsToBounds(true);
         clipped->AddSubview(label(Rect(50, 0, 400, 20), "Cut by its parent"));
         s.AddSubview(clipped);
         auto hidden = button(Rect(10, 10, 100, 40), "Hidden");
         hidden->SetHidden(true);
         s.AddSubview(hidden);
         // Two overlapping buttons under a cover that takes every touch on them: neither can be pressed.
         s.AddSubview(button(Rect(250, 250, 100, 40), "Under"));
         s.AddSubview(button(Rect(280, 260, 100, 40), "Under too"));
         s.AddSubview(Make<PL::View>(Rect(240, 240, 240, 80)));
         s.AddSubview(Make<PL::ImageView>(PL::Image::Named("shown.png")));
       },
       nullptr},
      {"a control off the window", [&](PL::View& s, std::vector<Ref<PL::Object>>&) { s.AddSubview(button(Rect(440, 10, 100, 40), "OK")); },
       "reaches outside the window"},
      {"a text off the window", [&](PL::View& s, std::vector<Ref<PL::Object>>&) { s.AddSubview(label(Rect(10, 300, 100, 40), "Low")); },
       "reaches outside the window"},
      {"overlapping controls",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(button(Rect(10, 10, 100, 40), "OK"));
         s.AddSubview(button(Rect(60, 30, 100, 40), "Cancel"));
       },
       "overlap"},
      {"a key shown", [&](PL::View& s, std::vector<Ref<PL::Object>>&) { s.AddSubview(label(Rect(10, 10, 200, 20), "CancelText")); },
       "string-table key"},
      {"a key the table lacks",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(label(Rect(10, 10, 200, 20), PL::Bundle::Main().LocalizedString("NoSuchText")));
       },
       "key the table lacks"},
      {"an empty label", [&](PL::View& s, std::vector<Ref<PL::Object>>&) { s.AddSubview(label(Rect(10, 10, 200, 20), "")); },
       "without text"},
      {"a missing picture",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) { s.AddSubview(Make<PL::ImageView>(PL::Image::Named("nowhere.png"))); },
       "\"nowhere.png\" is not in the bundle"},
      // Texts against what is drawn behind them.
      {"light text on a dark ground",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(ground(Rect(10, 10, 300, 60), navy));
         s.AddSubview(label(Rect(20, 20, 280, 40), "Readable", Color::WhiteColor()));
       },
       nullptr},
      {"dark text on a dark ground",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(ground(Rect(10, 10, 300, 60), navy));
         s.AddSubview(label(Rect(20, 20, 280, 40), "Unreadable", Color::White(0.25, 1)));
       },
       "contrasts"},
      {"grey text on white just short of 4.5:1",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) { s.AddSubview(label(Rect(20, 20, 280, 40), "Faint", Color::White(0x78 / 255.0, 1))); },
       "contrasts"},
      {"grey text on white just past 4.5:1",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) { s.AddSubview(label(Rect(20, 20, 280, 40), "Enough", Color::White(0x74 / 255.0, 1))); },
       nullptr},
      {"white text faded on a dark ground",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(ground(Rect(10, 10, 300, 60), navy));
         s.AddSubview(label(Rect(20, 20, 280, 40), "Ghost", Color::White(1, 0.25)));
       },
       "contrasts"},
      {"white text across a light and a dark ground",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(ground(Rect(10, 10, 70, 60), navy));
         s.AddSubview(ground(Rect(80, 10, 230, 60), Color::White(0.9, 1)));
         s.AddSubview(label(Rect(20, 20, 280, 40), "Half and half", Color::WhiteColor()));
       },
       "contrasts"},
      {"a text under a translucent veil",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(label(Rect(20, 20, 280, 40), "Under a veil"));
         s.AddSubview(ground(Rect(10, 10, 300, 60), Color::White(1, 0.8)));
       },
       "contrasts"},
      {"texts under a dark cover, and its message on it",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(label(Rect(20, 20, 280, 40), "Covered"));
         auto cover = ground(Rect(0, 0, 480, 240), Color::Black());
         cover->SetAlpha(0.8);
         cover->AddSubview(label(Rect(40, 100, 400, 40), "Why it is covered", Color::WhiteColor()));
         s.AddSubview(cover);
       },
       nullptr},
      {"a faint text partly out from under a dark cover",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(label(Rect(20, 20, 280, 40), "Half covered, half not", Color::White(0.8, 1)));
         auto cover = ground(Rect(0, 0, 100, 240), Color::Black());
         cover->SetAlpha(0.8);
         s.AddSubview(cover);
       },
       "contrasts"},
      {"a text under a dark veil too faint to cover it",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(label(Rect(20, 20, 280, 40), "Under a shade", Color::White(0.45, 1)));
         s.AddSubview(ground(Rect(0, 0, 480, 240), Color::White(0, 0.4)));
       },
       "contrasts"},
      {"a text hidden under an opaque panel is not shown",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(label(Rect(20, 20, 280, 40), "Under a panel", Color::White(0.9, 1)));
         s.AddSubview(ground(Rect(10, 10, 300, 60), navy));
       },
       nullptr},
      {"a disabled label needs no contrast",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         auto l = label(Rect(20, 20, 280, 40), "Not now", Color::White(0.8, 1));
         l->SetEnabled(false);
         s.AddSubview(l);
       },
       nullptr},
      {"a faint caption on an inactive control",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         auto b = button(Rect(10, 10, 200, 60), "");
         b->SetUserInteractionEnabled(false);
         s.AddSubview(b);
         s.AddSubview(label(Rect(20, 30, 180, 20), "Not connected", Color::White(0.8, 1)));
       },
       nullptr},
      {"a faint caption on an active control",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(button(Rect(10, 10, 200, 60), ""));
         s.AddSubview(label(Rect(20, 30, 180, 20), "Connect", Color::White(0.8, 1)));
       },
       "contrasts"},
      {"a text over a control",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(button(Rect(10, 10, 100, 40), "OK"));
         s.AddSubview(label(Rect(60, 35, 200, 20), "Across its corner"));
       },
       "overlaps"},
      {"a caption on a control's face",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(button(Rect(10, 10, 200, 60), ""));
         s.AddSubview(label(Rect(20, 30, 180, 20), "On its face"));
       },
       nullptr},
      {"a text over a control a panel covers",
       [&](PL::View& s, std::vector<Ref<PL::Object>>&) {
         s.AddSubview(button(Rect(10, 10, 100, 40), "OK"));
         s.AddSubview(ground(Rect(0, 0, 480, 320), Color::WhiteColor()));  // takes the touches
         s.AddSubview(label(Rect(60, 35, 200, 20), "On the panel"));
       },
       nullptr},
      {"two alerts",
       [&](PL::View& s, std::vector<Ref<PL::Object>>& keep) {
         auto alert = Make<PL::AlertView>("One", "", nullptr, std::optional<std::string>("OK"), std::vector<std::string>{});
         alert->Show();
         keep.push_back(alert);
         s.AddSubview(Make<AlertBox>(Rect(100, 100, 200, 100)));
       },
       "2 alerts on screen"},
  };
  PL::Sdl::Presenter& p = Open(960, 640);
  WindowDriver::Options o;
  o.alertClasses = {"AlertBox"};
  o.pump = [&] {
    PL::Sdl::DispatchEvents(p, m_mapper, m_window.Get(), {});
    Turn();
    p.Draw(m_window.Get());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = Make<PL::View>(Rect(0, 0, 480, 320));
    screen->SetBackgroundColor(Color::WhiteColor());
    Screen()->AddSubview(screen);
    std::vector<Ref<PL::Object>> keep;
    WindowDriver d(p, [this] { return m_window.Get(); }, o);
    WindowDriver::ClearMissingPictures();
    PL::Bundle::Main().ClearMissingStringKeys();
    c.make(*screen, keep);
    d.Pump();
    // The platform alert's own pictures are not this test's bundle's business.
    if (!keep.empty()) WindowDriver::ClearMissingPictures();
    const std::vector<std::string> problems = d.CheckScreen();
    d.Screenshot(c.name);
    if (!c.problem) {
      EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    } else {
      EXPECT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
      if (!problems.empty()) {
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
      }
    }
    screen->RemoveFromSuperview();
    PL::AlertView::ClearVisible();
  }
}

}  // namespace
}  // namespace PL_Test
