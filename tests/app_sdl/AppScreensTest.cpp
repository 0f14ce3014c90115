// The application's own screens through the SDL presenter on the offscreen driver: the login and directory
// screens from the application's bundle, the streaming view with a known test picture on its video surface,
// and the application's alert over it, compared with
// reference pictures (tests/sdl/reference, SE_UPDATE_SCREENSHOTS=1 to regenerate on purpose) and passing
// the window harness's screen check; a pointer press where the alert's button is drawn reaches the alert's
// delegate; the options bar over the streaming view, laid out from the bundle, with each caption under its
// own button inside the bar, pressed by window clicks; the streaming bar's volume slider drawn in the bar,
// dragged and wheeled by mouse, setting the system volume.
#include <SDL.h>

#include <algorithm>

#include "Account/NUITACLoginView.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Directory/NUIDirectoryView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Streaming/NUIOpenglView.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIStreamingView.h"
#include "app/Streaming/StreamingFixture.h"
#include "fakes/PeerProcess.h"
#include "platform/sdl/Input.h"
#include "platform/ui/Slider.h"
#include "platform/ui/VolumeView.h"
#include "sdl/SdlFixture.h"
#include "window/WindowDriver.h"

namespace AppSdl_Test {
namespace {

// The streaming fixture's window with the application's own bundle (layouts, pictures, texts), drawn by a
// software presenter as large as the landscape screen.
class AppScreens : public Streaming_Test::StreamingTest {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    Window_Test::WindowDriver::ClearMissingPictures();
    Streaming_Test::StreamingTest::SetUp();
  }
  void TearDown() override {
    if (m_view) m_view->IndicateStopping();
    m_view.Reset();
    m_presenter.reset();
    Streaming_Test::StreamingTest::TearDown();
  }
  PL::Sdl::Presenter& Open(int w, int h) {
    PL::Sdl::PresenterOptions o;
    o.width = w;
    o.height = h;
    o.software = true;
    std::string error;
    m_presenter = PL::Sdl::Presenter::Create(o, &error);
    if (!m_presenter) throw std::runtime_error(error);
    m_presenter->SetVideoLayerResolver([](PL::View& v) -> PL::EAGLLayer* {
      auto* gl = dynamic_cast<NUIOpenglView*>(&v);
      return gl ? gl->mEAGLLayer.Get() : nullptr;
    });
    return *m_presenter;
  }
  // The streaming view in the window, showing a 320 x 180 test picture: four vertical bars, red, green,
  // blue, white (BGRA).
  void ShowStreamingPicture() {
    UseTheApplicationsBundle();
    PL::View* root = ShowRootWindow();
    m_view = PL::Make<NUIStreamingView>(&m_commands, false);
    root->AddSubview(m_view.Get());
    m_view->setStreamingProtocol(EStreamingProtocolNative);
    m_view->initOpengl(PL::kEAGLColorFormatRGBA8);
    std::vector<uint8_t> p(320 * 180 * 4);
    const uint32_t bars[] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
    for (uint32_t y = 0; y < 180; ++y)
      for (uint32_t x = 0; x < 320; ++x) {
        const uint32_t c = bars[x / 80];
        uint8_t* d = &p[(y * 320 + x) * 4];
        d[0] = c & 0xff, d[1] = (c >> 8) & 0xff, d[2] = (c >> 16) & 0xff, d[3] = c >> 24;
      }
    // The first frame of a size only re-lays the surface; the second is drawn.
    m_view->DrawOpenGLFrame(320, 0, 180, p.data(), nullptr);
    m_view->DrawOpenGLFrame(320, 0, 180, p.data(), nullptr);
    Turn();
  }
  uint32_t Pixel(int x, int y) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!m_presenter->ReadPixels(rgba, w, h) || x >= w || y >= h) return 0xdeadbeef;
    const uint8_t* q = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
    return (uint32_t{q[0]} << 16) | (uint32_t{q[1]} << 8) | q[2];
  }
  void ExpectMatchesReference(const std::string& name) { PL_Test::ExpectOutputMatchesReference(*m_presenter, name); }
  // The window harness's screen check on what the presenter drew last (and its screenshot).
  void ExpectScreenPasses(const std::string& screen) {
    Window_Test::WindowDriver::Options o;
    o.pump = [this] {
      Turn();
      m_presenter->Draw(GetWindow());
    };
    o.alertClasses = {"NUICustomAlertView"};
    Window_Test::WindowDriver driver(*m_presenter, [this] { return GetWindow(); }, o);
    Window_Test::ExpectScreenPasses(driver, screen);
  }
  // The application's own bundle (layouts, pictures, texts) in place of the fixture's small one.
  static void UseTheApplicationsBundle() {
    PL::Settings::Update([](PL::Settings& s) { s.resourceDirectory = SE_Test::PeerProcess::SourceDir() + "/resources"; });
    PL::Application::Shared().ChangeStatusBarOrientation(PL::Orientation::LandscapeLeft);
  }

  std::unique_ptr<PL::Sdl::Presenter> m_presenter;
  PL::Ref<NUIStreamingView> m_view;
};

// The login screen as the application makes it, with a stored e-mail address.
TEST_F(AppScreens, LoginScreen) {
  UseTheApplicationsBundle();
  PL::View* root = ShowRootWindow();
  auto data = PL::Make<NUITACLoginViewData>();
  data->mTACLoginName = "viewer@example.invalid";
  auto login = PL::Make<NUITACLoginView>(data, nullptr, "Create an account at accounts.example.invalid",
                                         UIGetViewDict("UITACLoginView"));
  root->AddSubview(login.Get());
  Turn();
  auto& p = Open(960, 640);
  p.Draw(GetWindow());
  ExpectMatchesReference("app-login");
  ExpectScreenPasses("login");
}

// The directory screen opened from the home screen, with two account devices and the placeholders that pad
// the list to five rows.
TEST_F(AppScreens, DirectoryScreen) {
  UseTheApplicationsBundle();
  PL::View* root = ShowRootWindow();
  NUIDirectoryView::Rows rows;
  for (const char* name : {"Living room", "Den"}) {
    auto item = PL::Make<NUITavraBoxItem>();
    item->mBoxName = name;
    item->mBoxId = static_cast<int64_t>(rows.size()) + 1;
    item->mBoxImage = NUITavraBoxItem::PictureForModel(1);
    rows.push_back(item);
  }
  while (rows.size() < 5) {
    auto item = PL::Make<NUITavraBoxItem>();
    item->mBoxId = NUITavraBoxItem::kPlaceholderBoxId;
    item->mBoxImage = std::nullopt;
    rows.push_back(item);
  }
  auto directory = PL::Make<NUIDirectoryView>(rows, &m_commands, PL::Make<NUIEPGData>(), 1);
  root->AddSubview(directory.Get());
  // The table lays out its rows at the end of a turn; the rows lay out their own contents at the next.
  Turn();
  Turn();
  auto& p = Open(960, 640);
  p.Draw(GetWindow());
  ExpectMatchesReference("app-directory");
  ExpectScreenPasses("directory");
}

TEST_F(AppScreens, StreamingViewWithATestPicture) {
  ShowStreamingPicture();
  auto& p = Open(960, 640);
  p.Draw(GetWindow());
  EXPECT_EQ(p.VideoUploads(), 1u);
  // The 16:9 picture fills the 480-point width, letterboxed at scale 2: 960 x 540 from y 50.
  EXPECT_EQ(Pixel(100, 320), 0xff0000u);
  EXPECT_EQ(Pixel(340, 320), 0x00ff00u);
  EXPECT_EQ(Pixel(580, 320), 0x0000ffu);
  EXPECT_EQ(Pixel(820, 320), 0xffffffu);
  ExpectMatchesReference("app-streaming");
  ExpectScreenPasses("streaming");
}

class Recorder : public NUICustomAlertViewProtocol {
 public:
  void customAlertViewClickedButtonAtIndex(int32_t index) override { pressed.push_back(index); }
  std::vector<int32_t> pressed;
};

TEST_F(AppScreens, AlertOverTheStreamingViewAndAPressOnItsDrawnButton) {
  ShowStreamingPicture();
  Recorder delegate;
  PL::Ref<NUICustomAlertView> alert = PL::Make<NUICustomAlertView>(std::string("Connection lost"), std::string("The device stopped answering."),
                                                                   &delegate, std::string("No"), std::string("Yes"), std::nullopt);
  alert->show();
  Turn();
  auto& p = Open(960, 640);
  p.Draw(GetWindow());
  ExpectMatchesReference("app-alert");
  ExpectScreenPasses("alert");
  // A click at the centre of the drawn "Yes" button (scale 2) is a tap on it.
  NUICustomButtonView* yes = alert->mButton2();
  ASSERT_TRUE(yes);
  const PL::Point c = yes->ConvertToWindow({yes->Bounds().MidX(), yes->Bounds().MidY()});
  PL::Sdl::InputMapper mapper;
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 1;
    e.button.x = static_cast<int>(c.x * 2);
    e.button.y = static_cast<int>(c.y * 2);
    PL::Sdl::Deliver(mapper.Map(e, PL::Sdl::ContextOf(p)), GetWindow(), p.TopAlert(), {});
    Turn();
  }
  ASSERT_EQ(delegate.pressed.size(), 1u);
  EXPECT_EQ(alert->Superview(), nullptr);
}

// A view's frame in window points.
PL::Rect WindowRect(const PL::View& v) {
  const PL::Point o = v.ConvertToWindow({0, 0});
  return PL::Rect(o.x, o.y, v.Bounds().Width(), v.Bounds().Height());
}

bool Overlap(const PL::Rect& a, const PL::Rect& b) {
  return a.X() < b.MaxX() && b.X() < a.MaxX() && a.Y() < b.MaxY() && b.Y() < a.MaxY();
}

bool Holds(const PL::Rect& outer, const PL::Rect& inner) {
  return inner.X() >= outer.X() && inner.Y() >= outer.Y() && inner.MaxX() <= outer.MaxX() && inner.MaxY() <= outer.MaxY();
}

std::string Describe(const PL::Rect& r) {
  return "(" + std::to_string(r.X()) + ", " + std::to_string(r.Y()) + ", " + std::to_string(r.Width()) + " x " +
         std::to_string(r.Height()) + ")";
}

// The options bar as the view manager makes it (the bundle's layout entry, standard mode, automatic mode
// offered, a native stream) over the streaming view: its two rows of option buttons lie inside the bar and
// its carousel, no button overlaps another button or any caption, and each caption sits right under its own
// button. A click on an icon, or on the caption under it, presses that option; a click beside both, nothing.
TEST_F(AppScreens, OptionsBarButtonsAndCaptionsLieInsideTheBarEachCaptionUnderItsOwnButton) {
  ShowStreamingPicture();
  const PL::Value layout = UIGetViewDict("UIOptionsBarView");
  auto bar = PL::Make<NUIOptionsBar>(&m_commands, 1, 0, std::nullopt, std::nullopt, false, true, true, true, 0, &layout,
                                     false, true, false);
  m_view->AddSubview(bar.Get());
  Turn();
  auto& p = Open(960, 640);
  PL::Sdl::InputMapper mapper;
  Window_Test::WindowDriver::Options o;
  o.pump = [this, &p, &mapper] {
    PL::Sdl::DispatchEvents(p, mapper, GetWindow(), {});
    Loop().Advance(std::chrono::microseconds(16667));
    Loop().RunPending();
    p.Draw(GetWindow());
  };
  o.alertClasses = {"NUICustomAlertView"};
  Window_Test::WindowDriver driver(p, [this] { return GetWindow(); }, o);
  // The recorder stands for the view manager: it answers the bar's first bit-rate refresh.
  const auto refreshed = [this] {
    const std::vector<int32_t> n = m_commands.Numbers();
    return std::find(n.begin(), n.end(), EOptionsBarBitrateRefreshCmd) != n.end();
  };
  for (int i = 0; i < 120 && !refreshed(); ++i) driver.Pump();
  ASSERT_TRUE(refreshed());
  bar->updateStreamingBitrate(240);
  driver.Pump();

  NUICarouselView* carousel = bar->mCarouselView.Get();
  ASSERT_TRUE(carousel);
  const PL::Rect barRect = WindowRect(*bar);
  const PL::Rect carouselRect = WindowRect(*carousel);
  EXPECT_TRUE(Holds(WindowRect(*GetWindow()), barRect)) << Describe(barRect);
  EXPECT_TRUE(Holds(barRect, carouselRect)) << Describe(carouselRect);
  const auto& buttons = carousel->mButtons();
  const auto& captions = carousel->mLables();
  ASSERT_EQ(buttons.size(), 8u);
  ASSERT_EQ(captions.size(), buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) {
    const PL::Rect b = WindowRect(*buttons[i]);
    const PL::Rect c = WindowRect(*captions[i]);
    SCOPED_TRACE("item " + std::to_string(i) + " \"" + captions[i]->Text() + "\": button " + Describe(b) + ", caption " +
                 Describe(c));
    EXPECT_TRUE(driver.IsShown(*buttons[i]));
    EXPECT_TRUE(driver.IsShown(*captions[i]));
    // Inside the carousel (which clips) and so inside the bar, drawn whole.
    EXPECT_TRUE(Holds(carouselRect, b));
    EXPECT_TRUE(Holds(carouselRect, c));
    EXPECT_EQ(driver.ShownRect(*buttons[i]), b);
    EXPECT_EQ(driver.ShownRect(*captions[i]), c);
    // Right under its own button, across the button's middle.
    EXPECT_GE(c.Y(), b.MaxY());
    EXPECT_LE(c.Y() - b.MaxY(), 10);
    EXPECT_LE(c.X(), b.MidX());
    EXPECT_GE(c.MaxX(), b.MidX());
    for (size_t j = 0; j < buttons.size(); ++j) {
      const PL::Rect other = WindowRect(*buttons[j]);
      if (j != i) EXPECT_FALSE(Overlap(b, other)) << "button " << j << " " << Describe(other);
      EXPECT_FALSE(Overlap(c, other)) << "button " << j << " " << Describe(other);
      if (j != i) EXPECT_FALSE(Overlap(c, WindowRect(*captions[j]))) << "caption " << j;
    }
  }
  Window_Test::ExpectScreenPasses(driver, "options-bar");

  // The options the bar has sent (its back button and items: commands 56 to 67, the refresh aside).
  const auto optionCommands = [this] {
    std::vector<int32_t> n;
    for (int32_t c : m_commands.Numbers())
      if (c >= EOptionsBarBackCmd && c <= EOptionsBarDisconnectCmd) n.push_back(c);
    return n;
  };
  // Runs the window until the carousel's tap delay has passed (bounded).
  const auto settleTap = [&] {
    for (int i = 0; i < 120 && carousel->isTapPending(); ++i) driver.Pump();
    EXPECT_FALSE(carousel->isTapPending());
  };
  // A click on the "Disconnect" caption under its icon sends that option, as a click on the icon does; so does
  // a click near the caption's ends (the caption spans its column, wider than its word).
  PL::Label* disconnectCaption = carousel->lblWithTag(EOptionsBarDisconnectCmd);
  ASSERT_TRUE(disconnectCaption);
  EXPECT_EQ(disconnectCaption->Text(), UILocalizedString("DisconnectText"));
  driver.Click(*disconnectCaption);
  settleTap();
  EXPECT_EQ(optionCommands(), std::vector<int32_t>{EOptionsBarDisconnectCmd});
  // A click on the input icon sends its option, and one on its caption again.
  PL::Button* input = carousel->btnWithTag(EOptionsBarWhatsConnectedCmd);
  ASSERT_TRUE(input);
  driver.Click(*input);
  settleTap();
  PL::Label* inputCaption = carousel->lblWithTag(EOptionsBarWhatsConnectedCmd);
  ASSERT_TRUE(inputCaption);
  const PL::Rect c = WindowRect(*inputCaption);
  driver.ClickAt(driver.PixelAt({c.X() + 2, c.MidY()}));
  settleTap();
  EXPECT_EQ(optionCommands(),
            (std::vector<int32_t>{EOptionsBarDisconnectCmd, EOptionsBarWhatsConnectedCmd, EOptionsBarWhatsConnectedCmd}));
  // Between two rows' captions and buttons (the bar's background) nothing is sent.
  const PL::Rect b = WindowRect(*input);
  driver.ClickAt(driver.PixelAt({b.MaxX() + (WindowRect(*carousel).Width() / 4 - b.Width()) / 4, b.MidY()}));
  settleTap();
  EXPECT_EQ(optionCommands().size(), 3u);
  driver.Screenshot("options-bar");
  bar->RemoveFromSuperview();
}

// The streaming bar over the picture: its volume slider lies inside the bar with its thumb at the system
// volume; a drag of the thumb by mouse sets the volume to where it was let go, and a notch of the wheel over
// it moves the volume by a twentieth.
TEST_F(AppScreens, TheStreamingBarsVolumeSliderIsDrawnAndADragSetsTheVolume) {
  PL::SystemVolume::Reset();
  ShowStreamingPicture();
  auto& p = Open(960, 640);
  PL::Sdl::InputMapper mapper;
  Window_Test::WindowDriver::Options o;
  o.pump = [this, &p, &mapper] {
    PL::Sdl::DispatchEvents(p, mapper, GetWindow(), {});
    Loop().Advance(std::chrono::microseconds(16667));
    Loop().RunPending();
    p.Draw(GetWindow());
  };
  o.alertClasses = {"NUICustomAlertView"};
  Window_Test::WindowDriver driver(p, [this] { return GetWindow(); }, o);
  // The bar, shown by a click on the picture when it is not up.
  auto slider = [&]() -> PL::Slider* {
    for (PL::View* v : driver.FindClass("Slider"))
      if (dynamic_cast<PL::VolumeView*>(v->Superview())) return dynamic_cast<PL::Slider*>(v);
    return nullptr;
  };
  auto barUp = [&] {
    const std::vector<PL::View*> bars = driver.FindClass("NUIStreamingBarView");
    return !bars.empty() && bars.back()->Alpha() > 0.99 && !m_view->IsAnimating() && slider();
  };
  driver.Pump(5);
  if (!barUp()) driver.ClickAt(driver.PixelAt({240, 120}));
  for (int i = 0; i < 240 && !barUp(); ++i) driver.Pump();
  ASSERT_TRUE(barUp());
  PL::Slider* s = slider();
  PL::View* bar = driver.FindClass("NUIStreamingBarView").back();
  EXPECT_TRUE(Holds(WindowRect(*bar), WindowRect(*s))) << Describe(WindowRect(*s));
  EXPECT_EQ(driver.ShownRect(*s), WindowRect(*s));
  EXPECT_FLOAT_EQ(s->Value(), 0.5f);
  // The thumb is drawn at the value: white at its centre.
  const PL::Point thumb = s->ConvertToWindow({s->ThumbRect().MidX(), s->ThumbRect().MidY()});
  const Window_Test::OutputPixel at = driver.PixelAt(thumb);
  EXPECT_EQ(Pixel(at.x, at.y), 0xffffffu);
  Window_Test::ExpectScreenPasses(driver, "streaming-bar-volume");

  // Dragged by its thumb to four fifths of the track.
  const PL::Rect track = s->TrackRect();
  const PL::Point to = s->ConvertToWindow({track.X() + track.Width() * 0.8, track.MidY()});
  driver.Drag(at, driver.PixelAt(to), 8);
  EXPECT_NEAR(s->Value(), 0.8, 0.01);
  EXPECT_DOUBLE_EQ(PL::SystemVolume::Get(), s->Value());
  driver.Pump(2);
  const Window_Test::OutputPixel moved = driver.PixelAt(s->ConvertToWindow({s->ThumbRect().MidX(), s->ThumbRect().MidY()}));
  EXPECT_GT(moved.x, at.x + 40);
  EXPECT_EQ(Pixel(moved.x, moved.y), 0xffffffu);
  Window_Test::ExpectScreenPasses(driver, "streaming-bar-volume-dragged");
  // A notch of the wheel towards the user lowers it.
  const double before = PL::SystemVolume::Get();
  driver.Wheel(driver.CentreOf(*s), 0, -1);
  EXPECT_NEAR(PL::SystemVolume::Get(), before - 0.05, 1e-6);
  PL::SystemVolume::Reset();
}

}  // namespace
}  // namespace AppSdl_Test
