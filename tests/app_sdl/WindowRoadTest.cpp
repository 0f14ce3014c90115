// The application in its real window (AppWindow: the SDL presenter on the offscreen driver, its main-loop
// tick taking SDL's events), driven only by window events through the window harness
// (window/WindowDriver.h) against the loopback fakes (the configuration and the account fakes): a new user
// accepts the terms (the Accept button lies right of the portrait width), types the account's name and
// password and signs in, opens the settings from home, drags the settings list to its last row and wheels
// it back, taps a row (which acts) where a drag that began on a row does not, and scrolls the feedback
// subjects to the last one; opens the devices and the privacy screens from home and returns from each;
// opens each screen of the settings (video quality, launch preference, help, the feedback form) from its
// row and returns by its button; clicks land after the window is resized; the settings rows that open a
// screen show their disclosure mark, a switch toggles by a click, and the launch preference's checkmark is
// drawn on its chosen row and moves to the row clicked; with a media-capable device on the account, opens the
// photos from home, an album's videos, a video in the viewer, and plays it by its big play button (its still
// and its pictures letterboxed in the page); opens photos of other shapes than the page in the viewer,
// drawn undistorted, and, where the device takes no videos, sees the album's videos covered with a message
// that says so. Every screen reached is checked and photographed (window-shots under the build folder).
#include <SDL.h>

#include "AppWindow.h"
#include "Directory/NUIDirectoryView.h"
#include "Settings/NUIPrivacyPolicyView.h"
#include "Settings/NUIEulaView.h"
#include "Settings/NUIFeedbackSubjectsScreen.h"
#include "Settings/NUISettingsView.h"
#include "UAL/Settings.h"
#include "ViVavid/PhotoDisplayViewController.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewCommands.h"
#include "app/AppFixture.h"
#include "platform/media/MovieView.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "support/MadeOnce.h"
#include "support/TempDir.h"
#include "window/WindowDriver.h"

namespace AppSdl_Test {
namespace {

using namespace std::chrono_literals;
using Window_Test::ExpectScreenPasses;
using Window_Test::OutputPixel;
using Window_Test::WindowDriver;

constexpr const char* kUser = "viewer@example.invalid";
constexpr const char* kUserPassword = "pa55-word";

class WindowRoad : public NUI_Test::AppTest {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    AppTest::SetUp();
  }
  void TearDown() override {
    m_driver.reset();
    m_window.reset();
    AppTest::TearDown();
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpCaFile);
    PL::AssetsLibrary::SetDefaultRoot({});
    m_account.Stop();
  }

  void ConfigResource(const std::string& set, const std::string& name, const std::string& content, const char* type) {
    const std::string reply = m_fake.Control(R"({"cmd":"config_resource","set":")" + set + R"(","name":")" + name +
                                             R"(","content":")" + content + R"(","type":")" + type + "\"}");
    ASSERT_TRUE(SE_Test::ReplyOk(reply)) << reply;
  }
  // The configuration fake, and the account fake it names with one member whose one device is listed (and a
  // media-capable device, which brings the photos button to home, with videos allowed to it unless
  // `videosToDevice` is false: without that the album's videos are covered and take no touch); the two start
  // side by side (each start is an interpreter's).
  void StartPeers(bool mediaDevice = false, bool videosToDevice = true) {
    ASSERT_TRUE(m_fake.Spawn("httpfake.py")) << m_fake.Error();
    ASSERT_TRUE(m_account.Spawn("accountfake.py")) << m_account.Error();
    ASSERT_TRUE(m_fake.WaitReady()) << m_fake.Error();
    const std::string server = "http://127.0.0.1:" + std::to_string(m_fake.Port());
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ConfigServer, server.c_str());
    ASSERT_TRUE(m_account.WaitReady()) << m_account.Error();
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpCaFile, m_account.Value("ca_file").c_str());
    const std::string a = "https://127.0.0.1:" + m_account.Value("tls_port") + "/rozerurururer/rest/";
    ConfigResource("member", "login", a + "v1/identitypoint.json", "post");
    ConfigResource("member", "logout", a + "v1/ticket/{ticket-id}", "delete");
    ConfigResource("member", "profile", a + "v1/member/{member-id}.json", "get");
    ConfigResource("member", "tavraboxes", a + "v2/member/{member-id}/device/tavraboxes.json", "get");
    ConfigResource("member", "set-tavrabox-by-pk", a + "v1/member/{member-id}/device/tavrabox/binding/{id}", "post");
    ConfigResource("channel", "mobile-nonepg-member-fav-collection", a + "v2/member/%s/mobile/favorites.json", "get");
    const std::string s = "http://127.0.0.1:" + std::to_string(m_account.Port()) + "/raravavivuvod/rest/";
    ConfigResource("analytics", "source-guid", s + "v1/statsourcepoint.json", "get");
    // Videos, like pictures, may be played to the media-capable device: the album's videos take touches.
    if (mediaDevice && videosToDevice) ConfigResource("support", "enable-video-tavra-projector", "1", "string");
    ASSERT_TRUE(SE_Test::ReplyOk(m_account.Control(std::string(R"({"cmd":"account_set","email":")") + kUser +
                                                   R"(","password":")" + kUserPassword +
                                                   R"(","member_id":"m1","ticket":"TGT-window"})")));
    std::string boxes =
        R"([{"memberTavraBoxId":1,"displayName":"Den","username":"admin","lookupByFinderId":"true",)"
        R"("tavrabox":{"finderId":"00112233445566778899AABBCCDDEE01","productSignature":"1"}})";
    if (mediaDevice)  // model code 18 (hexadecimal 12): the media-capable device
      boxes += R"(,{"memberTavraBoxId":2,"displayName":"Media player","username":"admin","lookupByFinderId":"true",)"
               R"("tavrabox":{"finderId":"00112233445566778899AABBCCDDEE02","productSignature":"12"}})";
    ASSERT_TRUE(SE_Test::ReplyOk(m_account.Control(R"({"cmd":"boxes_set","boxes":)" + boxes + "]}")));
    // The configuration comes from the fake at this first start.
    std::filesystem::remove(Resource("DefaultConfig.dat"));
  }

  // Launches the application (no archive: the terms come first) in its window at w x h pixels, and the
  // harness over it. One pump is a frame of the main loop's clock, in which the window's tick takes the
  // queued events and draws.
  void OpenTheApplication(int w = 960, int h = 640) {
    WindowDriver::ClearMissingPictures();
    Launch();
    ASSERT_TRUE(m_delegate && m_delegate->window);
    std::string error;
    m_window = AppWindow::Open(*m_delegate, w, h, false, "", &error);
    ASSERT_TRUE(m_window) << error;
    WindowDriver::Options o;
    o.pump = [] {
      Loop().Advance(std::chrono::microseconds(16667));
      Loop().RunPending();
    };
    o.alertClasses = {"NUICustomAlertView", "NUIAskPasswordView", "NUIKickUserView"};
    NUIAppDelegate* delegate = m_delegate.get();
    m_driver = std::make_unique<WindowDriver>(m_window->GetPresenter(), [delegate] { return delegate->window.Get(); }, o);
  }
  NUIViewManager* Vm() const { return VM(); }
  int32_t MainState() const { return Vm() && Vm()->mStage ? Vm()->mStage->mMainState : -1; }
  // Whether the view is on screen and the last screen switch has ended (the root view takes touches).
  bool Settled(const PL::View* v) const {
    return v && m_driver->IsShown(*v) && Vm()->mViewController->GetView()->IsUserInteractionEnabled();
  }
  // Pumps (frames of the main loop, with the engine's threads given time) until pred holds; bounded.
  template <class P>
  bool Until(P pred, std::chrono::seconds bound = 60s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      m_driver->Pump();
      if (pred()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  std::string Where() const {
    std::string out = "main state " + std::to_string(MainState()) + "; shown:";
    if (PL::Window* w = m_driver->GetWindow())
      if (w->RootViewController())
        for (const auto& s : w->RootViewController()->GetView()->Subviews()) out += " " + s->ClassName() + (s->IsHidden() ? "(hidden)" : "");
    return out;
  }
  PL::View* Key(const char* key) const { return m_driver->FindKey(key); }

  // The road from the first start to the home screen, by mouse and keyboard. With more than one device on
  // the account and none used yet, home comes while the main state stays the login's (no device is chosen).
  void AcceptTheTermsAndSignIn(bool noDeviceChosen = false) {
    ASSERT_TRUE(Until([this] { return MainState() == EMainStateNone && Settled(Vm()->mEulaView.Get()) && Key("EulaViewAcceptText"); }))
        << Where();
    ExpectScreenPasses(*m_driver, "terms");
    // The terms' Accept lies right of the portrait screen's width.
    PL::View* accept = Key("EulaViewAcceptText");
    ASSERT_TRUE(accept);
    EXPECT_GT(m_driver->ShownRect(*accept).MinX(), 320);
    m_driver->Click(*accept);
    ASSERT_TRUE(Until([this] { return MainState() == EMainStateLoginScreen && Settled(Vm()->mTACLoginView.Get()); })) << Where();
    ExpectScreenPasses(*m_driver, "login");

    PL::View* name = Key("UserNameTextFieldPlaceHolder");
    ASSERT_TRUE(name);
    m_driver->Click(*name);
    ASSERT_TRUE(dynamic_cast<PL::TextField*>(name)->IsEditing());
    m_driver->Type(kUser);
    PL::View* password = Key("PasswordTextFieldPlaceHolder");
    ASSERT_TRUE(password);
    m_driver->Click(*password);
    m_driver->Type(kUserPassword);
    EXPECT_EQ(dynamic_cast<PL::TextField*>(name)->Text(), kUser);
    EXPECT_EQ(dynamic_cast<PL::TextField*>(password)->Text(), kUserPassword);
    ExpectScreenPasses(*m_driver, "login-typed");
    PL::View* signIn = Key("LoginText");
    ASSERT_TRUE(signIn);
    EXPECT_GT(m_driver->ShownRect(*signIn).MinX(), 320);
    m_driver->Click(*signIn);
    const int32_t home = noDeviceChosen ? EMainStateLoggingIn : EMainStateHome;
    ASSERT_TRUE(Until([&] { return MainState() == home && Settled(Vm()->mNonStreamingView.Get()); })) << Where();
    ExpectScreenPasses(*m_driver, "home");
  }
  // From home, a click on the settings picture button (its tag is its command).
  void OpenTheSettings() {
    PL::View* settings = m_driver->FindTag(ENonStreamingViewSettingsCmd);
    ASSERT_TRUE(settings) << Where();
    m_driver->Click(*settings);
    ASSERT_TRUE(Until([this] { return MainState() == EMainStateSettings && Settled(Vm()->mSettingsView.Get()); })) << Where();
  }
  // Waits until the table stops moving.
  void Settle(PL::ScrollView& s) {
    for (int i = 0; i < 600 && (s.IsDecelerating() || s.IsDragging()); ++i) m_driver->Pump();
    EXPECT_FALSE(s.IsDecelerating());
  }
  // Drags the list up (content further down comes in) until the view showing the key is shown whole
  // inside the list; bounded.
  bool DragUntilShown(PL::TableView& table, const char* key) {
    for (int i = 0; i < 12; ++i) {
      if (PL::View* v = Key(key)) {
        const PL::Rect shown = m_driver->ShownRect(*v), list = m_driver->ShownRect(table);
        if (shown.MinY() >= list.MinY() && shown.MaxY() <= list.MaxY() && shown.Height() >= v->Frame().Height() - 0.5) return true;
      }
      const PL::Rect list = m_driver->ShownRect(table);
      m_driver->Drag(m_driver->PixelAt({list.MidX(), list.MaxY() - 10}), m_driver->PixelAt({list.MidX(), list.MinY() + 10}), 10);
      Settle(table);
    }
    return false;
  }

  // The output pixels of a rectangle of a view's own points.
  std::vector<uint32_t> PixelsOf(const PL::View& view, const PL::Rect& r) const {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::vector<uint32_t> out;
    if (!m_window->GetPresenter().ReadPixels(rgba, w, h)) return out;
    const PL::Point a = view.ConvertToWindow(r.origin), b = view.ConvertToWindow({r.MaxX(), r.MaxY()});
    const OutputPixel p0 = m_driver->PixelAt(a), p1 = m_driver->PixelAt(b);
    for (int y = std::max(0, p0.y); y < std::min(h, p1.y); ++y)
      for (int x = std::max(0, p0.x); x < std::min(w, p1.x); ++x) {
        const uint8_t* q = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        out.push_back(uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2]);
      }
    return out;
  }
  // How many of the pixels stand out from the first one (the row's ground at the rectangle's corner).
  static size_t StandingOut(const std::vector<uint32_t>& px) {
    size_t n = 0;
    for (uint32_t p : px) {
      const uint32_t g = px.empty() ? 0 : px.front();
      const int d = std::abs(int(p >> 16) - int(g >> 16)) + std::abs(int(p >> 8 & 0xff) - int(g >> 8 & 0xff)) +
                    std::abs(int(p & 0xff) - int(g & 0xff));
      n += d > 120;
    }
    return n;
  }
  // How many output pixels of a rectangle of window points are lit (any channel above 40): none where only
  // black is drawn.
  size_t LitIn(const PL::Rect& r) const {
    size_t n = 0;
    for (uint32_t p : PixelsOf(*m_driver->GetWindow(), r)) n += (p >> 16) > 40 || (p >> 8 & 0xff) > 40 || (p & 0xff) > 40;
    return n;
  }
  // The box, in window points, of the output pixels of mostly one colour channel (0 red, 1 green), also
  // where a translucent dark bar lies over them; empty when there are none.
  PL::Rect ColourBox(int channel) const {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!m_window->GetPresenter().ReadPixels(rgba, w, h)) return {};
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* q = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        const int c = q[channel], o1 = q[(channel + 1) % 3], o2 = q[(channel + 2) % 3];
        if (c >= 60 && c > 2 * o1 + 20 && c > 2 * o2 + 20) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    if (x1 < 0) return {};
    // Output pixels back to window points through the presenter's one mapping (a linear one).
    const OutputPixel o = m_driver->PixelAt({0, 0}), e = m_driver->PixelAt({100, 100});
    const double sx = (e.x - o.x) / 100.0, sy = (e.y - o.y) / 100.0;
    return PL::Rect((x0 - o.x) / sx, (y0 - o.y) / sy, (x1 + 1 - x0) / sx, (y1 + 1 - y0) / sy);
  }
  static PL::TableViewCell* RowOf(PL::View* v) {
    for (; v; v = v->Superview())
      if (auto* cell = dynamic_cast<PL::TableViewCell*>(v)) return cell;
    return nullptr;
  }

  SE_Test::PeerProcess m_account;
  std::unique_ptr<AppWindow> m_window;
  std::unique_ptr<WindowDriver> m_driver;
};

TEST_F(WindowRoad, ANewUserAcceptsTheTermsAndSignsInByMouseAndKeyboard) {
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());
  OpenTheApplication();
  ASSERT_FALSE(HasFatalFailure());
  AcceptTheTermsAndSignIn();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(Vm()->getBoolFlagValue(EBooleanStateLoginDone));
  EXPECT_TRUE(Vm()->mHandles.mDataArchiver->mMiscData->mEulaAccepted);
}

TEST_F(WindowRoad, TheSettingsListScrollsByDragAndWheelAndATapOnARowActsWhereADragDoesNot) {
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());
  OpenTheApplication();
  ASSERT_FALSE(HasFatalFailure());
  AcceptTheTermsAndSignIn();
  ASSERT_FALSE(HasFatalFailure());
  OpenTheSettings();
  ASSERT_FALSE(HasFatalFailure());
  ExpectScreenPasses(*m_driver, "settings");
  auto* settings = dynamic_cast<NUISettingsView*>(Vm()->mSettingsView.Get());
  ASSERT_TRUE(settings);
  PL::TableView& table = *settings->mTableView;
  ASSERT_GT(table.ContentSize().height, table.Frame().Height()) << "the list fits: nothing to scroll";
  EXPECT_FALSE(Key("SettingsTPMVersionCellText"));

  // Drags bring the last row (the version) up, whole; the rows before it came in on the way.
  ASSERT_TRUE(DragUntilShown(table, "SettingsTPMVersionCellText")) << table.ContentOffset().y;
  EXPECT_EQ(table.ContentOffset().y, table.ContentSize().height - table.Frame().Height());
  EXPECT_EQ(table.SelectedRow(), nullptr);
  EXPECT_EQ(MainState(), EMainStateSettings);
  ExpectScreenPasses(*m_driver, "settings-last-row");

  // The wheel brings the first row back.
  const OutputPixel over = m_driver->CentreOf(table);
  for (int i = 0; i < 50 && table.ContentOffset().y > 0; ++i) m_driver->Wheel(over, 0, 1);
  EXPECT_EQ(table.ContentOffset().y, 0);
  ASSERT_TRUE(Key("SettingsViewVideoQualityOnCellularText"));
  ExpectScreenPasses(*m_driver, "settings-wheeled-back");

  // A drag that begins on the feedback row scrolls and does not open it.
  PL::View* feedback = Key("SettingsFeedbackLabelText");
  ASSERT_TRUE(feedback);
  const OutputPixel on = m_driver->CentreOf(*feedback);
  m_driver->Drag(on, {on.x, on.y - 60}, 6);
  Settle(table);
  for (int i = 0; i < 60; ++i) m_driver->Pump();  // longer than a row's action delay
  EXPECT_EQ(table.SelectedRow(), nullptr);
  EXPECT_EQ(MainState(), EMainStateSettings);
  // A tap on it does: the feedback subjects.
  for (int i = 0; i < 50 && table.ContentOffset().y > 0; ++i) m_driver->Wheel(over, 0, 1);
  feedback = Key("SettingsFeedbackLabelText");
  ASSERT_TRUE(feedback);
  m_driver->Click(*feedback);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateFeedbackSubjects && Settled(Vm()->mAccount->mFeedbackSubjectsView.Get()); }))
      << Where();
  ExpectScreenPasses(*m_driver, "feedback-subjects");

  // Every subject can be reached: the list scrolls to the last.
  auto* subjects = dynamic_cast<NUIFeedbackSubjectsScreen*>(Vm()->mAccount->mFeedbackSubjectsView.Get());
  ASSERT_TRUE(subjects);
  ASSERT_FALSE(Vm()->mSession.mFeedbackSubjects.empty());
  auto* last = dynamic_cast<NUIFeedbackSubjects*>(Vm()->mSession.mFeedbackSubjects.back().Get());
  ASSERT_TRUE(last && last->mSubject);
  const std::string lastText = *last->mSubject;
  PL::TableView& list = *subjects->mTableView;
  for (int i = 0; i < 12 && !m_driver->FindText(lastText); ++i) {
    const PL::Rect r = m_driver->ShownRect(list);
    m_driver->Drag(m_driver->PixelAt({r.MidX(), r.MaxY() - 10}), m_driver->PixelAt({r.MidX(), r.MinY() + 10}), 10);
    Settle(list);
  }
  ASSERT_TRUE(m_driver->FindText(lastText)) << list.ContentOffset().y << " of " << list.ContentSize().height;
  ExpectScreenPasses(*m_driver, "feedback-subjects-last");
}

TEST_F(WindowRoad, TheDevicesAndPrivacyScreensOpenFromHomeAndReturnByClicks) {
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());
  OpenTheApplication();
  ASSERT_FALSE(HasFatalFailure());
  AcceptTheTermsAndSignIn();
  ASSERT_FALSE(HasFatalFailure());

  // Home's devices button: the directory with the account's one device.
  PL::View* devices = m_driver->FindTag(ENonStreamingViewDirectoryCmd);
  ASSERT_TRUE(devices) << Where();
  m_driver->Click(*devices);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateDirectory && Settled(Vm()->mDirectoryView.Get()); })) << Where();
  ASSERT_TRUE(Until([this] { return m_driver->FindText("Den") != nullptr; })) << Where();
  ExpectScreenPasses(*m_driver, "directory");
  auto* directory = dynamic_cast<NUIDirectoryView*>(Vm()->mDirectoryView.Get());
  ASSERT_TRUE(directory && directory->mReturnButton);
  m_driver->Click(*directory->mReturnButton);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateHome && Settled(Vm()->mNonStreamingView.Get()); })) << Where();

  // The settings' privacy row: the statement and its switch; its return button goes back to the settings.
  OpenTheSettings();
  ASSERT_FALSE(HasFatalFailure());
  auto* settings = dynamic_cast<NUISettingsView*>(Vm()->mSettingsView.Get());
  ASSERT_TRUE(settings);
  PL::TableView& table = *settings->mTableView;
  ASSERT_TRUE(DragUntilShown(table, "SettingsPrivacyPolicyText"));
  m_driver->Click(*Key("SettingsPrivacyPolicyText"));
  ASSERT_TRUE(Until([this] { return MainState() == EMainStatePrivacyPolicy && Settled(Vm()->mSettings->mPrivacyPolicyView.Get()); }))
      << Where();
  ExpectScreenPasses(*m_driver, "privacy");
  auto* privacy = dynamic_cast<NUIPrivacyPolicyView*>(Vm()->mSettings->mPrivacyPolicyView.Get());
  ASSERT_TRUE(privacy && privacy->mReturnButton);
  EXPECT_TRUE(m_driver->IsShown(*privacy->mPrivacyTextView));
  EXPECT_FALSE(privacy->mPrivacyTextView->Text().empty());
  m_driver->Click(*privacy->mReturnButton);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateSettings && Settled(Vm()->mSettingsView.Get()); })) << Where();
  ExpectScreenPasses(*m_driver, "settings-after-privacy");
}

// The photo library's one video plays in the viewer by a click on its big play button. Home shows the photos
// button because the account lists a media-capable device; the album's videos, the video's tile (once its
// thumbnail came: a tile without its picture takes no touch) and the big play button are all reached by
// clicks. Playing, the movie view shows the video's pictures in the page (the window draws the decoded
// picture where the view lies), and the pictures change while the position they show (the time the test
// video draws into each picture, and the picture's time) goes on. The window's pumps move the main loop's
// manual clock, which a file's playback follows.
TEST_F(WindowRoad, ALocalVideoPlaysInTheViewerByAClickOnItsPlayButton) {
  SE_Test::MadeFiles media("window-video", {{{"VID_0001.mp4",
                                              {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f",
                                               "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-f", "lavfi", "-i",
                                               "sine=frequency=440", "-t", "6", "-c:v", "mpeg4", "-pix_fmt", "yuv420p",
                                               "-c:a", "aac", "-shortest", "-f", "mp4", "@OUT@"}}}});
  ASSERT_TRUE(media.Ok()) << "the ffmpeg program could not make the video";
  SE_Test::TempDir photos;
  std::filesystem::create_directories(photos.Path() + "/saved/Camera Roll");
  std::filesystem::copy_file(media.Path("VID_0001.mp4"), photos.Path() + "/saved/Camera Roll/VID_0001.mp4");
  PL::AssetsLibrary::SetDefaultRoot(photos.Path());
  StartPeers(true);
  ASSERT_FALSE(HasFatalFailure());
  OpenTheApplication();
  ASSERT_FALSE(HasFatalFailure());
  AcceptTheTermsAndSignIn(true);
  ASSERT_FALSE(HasFatalFailure());

  // Home's photos button; the library's one album opens at once, at its photos (it has none); its videos.
  ASSERT_TRUE(Until([this] { return Key("ViVavidText") != nullptr; })) << Where();
  ExpectScreenPasses(*m_driver, "home-with-photos");
  m_driver->Click(*Key("ViVavidText"));
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateViVavid && Key("ViVavidViewVideosSegmentText") != nullptr; })) << Where();
  ExpectScreenPasses(*m_driver, "photo-grid");
  m_driver->Click(*Key("ViVavidViewVideosSegmentText"));
  // The video's tile, once its thumbnail has come.
  PL::View* tile = nullptr;
  ASSERT_TRUE(Until([&] {
    tile = nullptr;
    for (PL::View* v : m_driver->FindClass("ThumbnailImageView"))
      if (auto* t = dynamic_cast<PL::ImageView*>(v); t && t->GetImage() && !tile) tile = v;
    return tile != nullptr;
  })) << Where();
  ExpectScreenPasses(*m_driver, "video-grid");
  m_driver->Click(*tile);
  ASSERT_TRUE(Until([this] { return m_driver->FindText("1 of 1") != nullptr && Key("ViVavidViewPlayToButtonText"); })) << Where();
  EXPECT_TRUE(m_driver->FindClass("MovieView").empty());
  ExpectScreenPasses(*m_driver, "video-viewer");
  // The video's still (a 16:9 picture) is letterboxed in the 3:2 page, undistorted: black bands above and
  // below it, where a stretched still would show its top and bottom (the time drawn in its corner). Looked
  // at where nothing else is drawn: above the navigation bar, and left of the page's bottom button.
  PhotoPageImageView* page = nullptr;
  for (PL::View* v : m_driver->FindClass("ImageView"))
    if (auto* p = dynamic_cast<PhotoPageImageView*>(v); p && p->Tag() == 0 && p->GetImage()) page = p;
  ASSERT_TRUE(page) << Where();
  EXPECT_EQ(page->GetContentMode(), PL::ContentMode::ScaleAspectFit);
  const PL::Rect pageShown = m_driver->ShownRect(*page), still = page->ImageRect();
  EXPECT_NEAR(still.Width() / still.Height(), 16.0 / 9, 0.02);
  EXPECT_NEAR(still.Width(), pageShown.Width(), 0.5);
  ASSERT_GT(still.Y(), 20);
  const PL::Rect bandAbove(pageShown.X(), pageShown.Y(), pageShown.Width(), 20);
  const PL::Rect bandBelow(pageShown.X(), pageShown.Y() + still.MaxY() + 1, 160, pageShown.Height() - still.MaxY() - 1);
  const PL::Rect stillShown(pageShown.X() + still.X(), pageShown.Y() + still.Y(), still.Width(), still.Height());
  EXPECT_EQ(LitIn(bandAbove), 0u);
  EXPECT_EQ(LitIn(bandBelow), 0u);
  EXPECT_GT(LitIn(stillShown), PixelsOf(*m_driver->GetWindow(), stillShown).size() / 2);

  // The big play button, found by its picture.
  PL::View* play = nullptr;
  ASSERT_TRUE(Until([&] {
    for (PL::View* b : m_driver->FindClass("Button"))
      if (auto* button = dynamic_cast<PL::Button*>(b); button && button->GetImage() && button->GetImage()->Name() == "Large_Play.png")
        play = b;
    return play != nullptr;
  })) << Where();
  m_driver->Click(*play);
  PL::MovieView* movie = nullptr;
  ASSERT_TRUE(Until([&] {
    const std::vector<PL::View*> shown = m_driver->FindClass("MovieView");
    movie = shown.empty() ? nullptr : dynamic_cast<PL::MovieView*>(shown.front());
    return movie && movie->PictureSerial() > 0;
  })) << Where();
  // The picture lies in the page, at the video's shape, the whole of it shown.
  EXPECT_EQ(movie->PictureWidth(), 320);
  EXPECT_EQ(movie->PictureHeight(), 180);
  const PL::Rect view = m_driver->ShownRect(*movie);
  const PL::Rect picture = movie->PictureRect();
  EXPECT_GT(picture.Width(), 300);
  EXPECT_NEAR(picture.Width() / picture.Height(), 320.0 / 180.0, 0.02);
  EXPECT_GE(view.Width(), picture.Width() - 0.5);
  EXPECT_GE(view.Height(), picture.Height() - 0.5);
  const PL::Rect placed(view.X() + picture.X(), view.Y() + picture.Y(), picture.Width(), picture.Height());

  // What the window drew in the picture's place: the output's RGBA bytes, and how many sample points of a
  // 32 x 18 grid over the picture show the movie view's picture (within a tolerance for the scaling), of
  // those that no bar lies over (the navigation bar above, the page's translucent bottom controls below).
  const std::vector<PL::View*> navigationBars = m_driver->FindClass("NavigationBar");
  ASSERT_FALSE(navigationBars.empty());
  ASSERT_TRUE(Key("ViVavidViewPlayToButtonText") && Key("ViVavidViewPlayToButtonText")->Superview());
  const double clearTop = m_driver->ShownRect(*navigationBars.back()).MaxY();
  const double clearBottom = m_driver->ShownRect(*Key("ViVavidViewPlayToButtonText")->Superview()).MinY();
  int clearPoints = 0;
  for (int j = 0; j < 18; ++j) {
    const double y = placed.Y() + (j + 0.5) / 18 * placed.Height();
    clearPoints += y > clearTop && y < clearBottom ? 32 : 0;
  }
  ASSERT_GT(clearPoints, 32 * 18 / 2);
  struct Drawn {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
  };
  auto read = [&](Drawn& d) { return m_driver->GetPresenter().ReadPixels(d.rgba, d.w, d.h); };
  auto at = [&](const Drawn& d, double u, double v) -> const uint8_t* {
    const OutputPixel p = m_driver->PixelAt({placed.X() + u * placed.Width(), placed.Y() + v * placed.Height()});
    if (p.x < 0 || p.y < 0 || p.x >= d.w || p.y >= d.h) return nullptr;
    return &d.rgba[(static_cast<size_t>(p.y) * static_cast<size_t>(d.w) + static_cast<size_t>(p.x)) * 4];
  };
  auto showsThePicture = [&](const Drawn& d) {
    const std::vector<uint8_t>& bgra = movie->PictureBGRA();
    int same = 0;
    for (int j = 0; j < 18; ++j)
      for (int i = 0; i < 32; ++i) {
        const double u = (i + 0.5) / 32, v = (j + 0.5) / 18;
        const double y = placed.Y() + v * placed.Height();
        if (y <= clearTop || y >= clearBottom) continue;
        const uint8_t* o = at(d, u, v);
        const size_t k = (static_cast<size_t>(v * 180) * 320 + static_cast<size_t>(u * 320)) * 4;
        if (o && std::abs(o[0] - bgra[k + 2]) < 48 && std::abs(o[1] - bgra[k + 1]) < 48 && std::abs(o[2] - bgra[k]) < 48) ++same;
      }
    return same;
  };
  // The view is shown a little after the playing began, and the window draws it at its next frame.
  Drawn first, later;
  ASSERT_TRUE(Until([&] { return read(first) && showsThePicture(first) >= clearPoints * 8 / 10; }, 30s))
      << "the window does not show the movie's picture: " << showsThePicture(first) << " of " << clearPoints << " points";
  const double t0 = movie->PictureTime();
  EXPECT_LT(t0, 1.0);
  ExpectScreenPasses(*m_driver, "video-playing");
  // Playing, the bands above and below the movie's picture stay black: no edge of the still shows there.
  EXPECT_EQ(LitIn(bandAbove), 0u);
  EXPECT_EQ(LitIn(bandBelow), 0u);

  // A second and more on, another picture of a later time.
  ASSERT_TRUE(Until([&] { return movie->PictureTime() >= t0 + 1.0; }, 30s)) << "the movie's time stayed at " << movie->PictureTime();
  ASSERT_TRUE(read(later));
  EXPECT_GE(showsThePicture(later), clearPoints * 8 / 10);
  ExpectScreenPasses(*m_driver, "video-playing-later");
  int changed = 0;
  for (int j = 0; j < 90; ++j)
    for (int i = 0; i < 160; ++i) {
      const uint8_t *a = at(first, (i + 0.5) / 160, (j + 0.5) / 90), *b = at(later, (i + 0.5) / 160, (j + 0.5) / 90);
      if (a && b && (a[0] != b[0] || a[1] != b[1] || a[2] != b[2])) ++changed;
    }
  EXPECT_GT(changed, 160 * 90 / 50) << "the drawn picture did not change";
  // The time the video draws into its top left corner changed with it.
  int clockChanged = 0;
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 40; ++i) {
      const uint8_t *a = at(first, (i + 0.5) / 128, (j + 0.5) / 100), *b = at(later, (i + 0.5) / 128, (j + 0.5) / 100);
      if (a && b && (a[0] != b[0] || a[1] != b[1] || a[2] != b[2])) ++clockChanged;
    }
  EXPECT_GT(clockChanged, 10) << "the time shown in the picture did not change";
}

// Photos of other shapes than the page (a tall one, red, and a wide one, green) are drawn whole and
// undistorted in the viewer, letterboxed on the page's black; the viewer pages from one to the other by a
// drag. The device takes no videos here: back in the album, its videos are covered, and a message on the
// dimmed grid says why, readable (the screen check measures its contrast).
TEST_F(WindowRoad, PhotosKeepTheirShapeInTheViewerAndVideosTheDeviceCannotPlaySayWhy) {
  auto ff = [](const char* source) {
    return std::vector<std::string>{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                                    "-i", source, "-frames:v", "1", "@OUT@"};
  };
  SE_Test::MadeFiles media("window-shapes", {{{"IMG_0001.png", ff("color=c=red:s=180x360")},
                                              {"IMG_0002.png", ff("color=c=lime:s=360x180")},
                                              {"VID_0003.mp4",
                                               {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f",
                                                "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "1", "-c:v",
                                                "mpeg4", "-pix_fmt", "yuv420p", "-f", "mp4", "@OUT@"}}}});
  ASSERT_TRUE(media.Ok()) << "the ffmpeg program could not make the media";
  SE_Test::TempDir photos;
  const std::string album = photos.Path() + "/saved/Camera Roll";
  std::filesystem::create_directories(album);
  for (const char* name : {"IMG_0001.png", "IMG_0002.png", "VID_0003.mp4"}) std::filesystem::copy_file(media.Path(name), album + "/" + name);
  PL::AssetsLibrary::SetDefaultRoot(photos.Path());
  StartPeers(true, false);
  ASSERT_FALSE(HasFatalFailure());
  OpenTheApplication();
  ASSERT_FALSE(HasFatalFailure());
  AcceptTheTermsAndSignIn(true);
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_TRUE(Until([this] { return Key("ViVavidText") != nullptr; })) << Where();
  m_driver->Click(*Key("ViVavidText"));
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateViVavid && Key("ViVavidViewVideosSegmentText") != nullptr; })) << Where();
  // The first photo's tile, once the thumbnails have come.
  std::vector<PL::View*> tiles;
  ASSERT_TRUE(Until([&] {
    tiles.clear();
    for (PL::View* v : m_driver->FindClass("ThumbnailImageView"))
      if (auto* t = dynamic_cast<PL::ImageView*>(v); t && t->GetImage()) tiles.push_back(v);
    return tiles.size() == 2;
  })) << Where();
  ExpectScreenPasses(*m_driver, "photo-grid-shapes");
  m_driver->Click(*tiles.front());

  // Each page shows its photo whole at its own shape: the tall one between black bands left and right, the
  // wide one between bands above and below (the page is 3:2). The photo's colour tells which is shown.
  struct Shape {
    int channel;
    double aspect;  // width / height
  };
  const Shape tall{0, 0.5}, wide{1, 2.0};
  auto expectShown = [&](const char* title, const char* shot) {
    SCOPED_TRACE(title);
    PL::Rect box;
    const Shape* shape = nullptr;
    ASSERT_TRUE(Until([&] {
      if (!m_driver->FindText(title)) return false;
      for (const Shape* s : {&tall, &wide}) {
        const PL::Rect b = ColourBox(s->channel);
        if (b.Width() > 100 && b.Height() > 100) box = b, shape = s;
      }
      return shape != nullptr;
    })) << Where();
    // Let the page settle (the full-size picture replaces the thumbnail), then measure what is drawn.
    for (int i = 0; i < 30; ++i) m_driver->Pump();
    box = ColourBox(shape->channel);
    ExpectScreenPasses(*m_driver, shot);
    EXPECT_NEAR(box.Width() / box.Height(), shape->aspect, 0.03) << box.Width() << " x " << box.Height();
    // As large as the page allows, centred in it.
    if (shape->aspect < 1.5) {
      EXPECT_NEAR(box.Height(), 320, 1);
      EXPECT_NEAR(box.MidX(), 240, 1);
    } else {
      EXPECT_NEAR(box.Width(), 480, 1);
      EXPECT_NEAR(box.MidY(), 160, 1);
    }
    // The page's image view says the same.
    for (PL::View* v : m_driver->FindClass("ImageView"))
      if (auto* p = dynamic_cast<PhotoPageImageView*>(v); p && m_driver->ShownRect(*p).Width() > 400 && p->GetImage()) {
        EXPECT_EQ(p->GetContentMode(), PL::ContentMode::ScaleAspectFit);
        const PL::Rect r = p->ImageRect();
        EXPECT_NEAR(r.Width() / r.Height(), shape->aspect, 0.01);
      }
  };
  expectShown("1 of 2", "photo-viewer-first");
  const PL::Rect firstBox = ColourBox(0).Width() > 100 ? ColourBox(0) : ColourBox(1);
  // A drag from right to left turns to the next photo.
  m_driver->Drag(m_driver->PixelAt({420, 160}), m_driver->PixelAt({60, 160}), 12);
  expectShown("2 of 2", "photo-viewer-second");
  // Both shapes were seen, one on each page.
  EXPECT_TRUE(ColourBox(0).IsEmpty() != ColourBox(1).IsEmpty());
  EXPECT_FALSE(firstBox == (ColourBox(0).IsEmpty() ? ColourBox(1) : ColourBox(0)));

  // Back in the album, its videos: covered, with the message over the dimmed grid.
  PL::View* back = Key("FavoriteViewBackButton");
  ASSERT_TRUE(back) << Where();
  m_driver->Click(*back);
  ASSERT_TRUE(Until([this] { return Key("ViVavidViewVideosSegmentText") != nullptr && !m_driver->FindText("2 of 2"); })) << Where();
  m_driver->Click(*Key("ViVavidViewVideosSegmentText"));
  PL::View* message = nullptr;
  ASSERT_TRUE(Until([&] { return (message = Key("ViVavidViewNoVideoPlayToText")) != nullptr; })) << Where();
  for (int i = 0; i < 30; ++i) m_driver->Pump();
  ExpectScreenPasses(*m_driver, "video-grid-no-play-to");
  // The message is shown inside the covering view, large enough for its one line, and drawn (lit pixels of
  // white text on the dark cover).
  const PL::Rect shown = m_driver->ShownRect(*message);
  ASSERT_FALSE(shown.IsEmpty());
  const PL::Rect cover = m_driver->ShownRect(*message->Superview());
  EXPECT_GE(shown.MinX(), cover.MinX());
  EXPECT_LE(shown.MaxX(), cover.MaxX());
  EXPECT_GE(shown.MinY(), cover.MinY());
  EXPECT_LE(shown.MaxY(), cover.MaxY());
  EXPECT_GT(shown.Width(), 300);
  EXPECT_GE(shown.Height(), 20);
  EXPECT_GT(LitIn(shown), 200u);
}

TEST_F(WindowRoad, EverySettingsScreenOpensByAClickOnItsRowAndReturnsByItsButton) {
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());
  OpenTheApplication();
  ASSERT_FALSE(HasFatalFailure());
  AcceptTheTermsAndSignIn();
  ASSERT_FALSE(HasFatalFailure());
  OpenTheSettings();
  ASSERT_FALSE(HasFatalFailure());
  // Each screen: the row that opens it, the state and view it shows, and the key of its return button.
  struct Step {
    const char* row;
    int32_t state;
    PL::View* (*view)(NUIViewManager& vm);
    const char* screen;
    const char* back;
  };
  const Step steps[] = {
      {"SettingsViewVideoQualityOnCellularText", EMainStateVideoQuality,
       [](NUIViewManager& vm) -> PL::View* { return vm.mSettings->mVideoQualityScreen.Get(); },
       "video-quality", "LaunchPreferenceReturnBtn"},
      {"SettingsLaunchPrefText", EMainStateLaunchPreference,
       [](NUIViewManager& vm) -> PL::View* { return vm.mSettings->mLaunchPreferenceScreen.Get(); },
       "launch-preference", "LaunchPreferenceReturnBtn"},
      {"NonStreamingHelpText", EMainStateHelp, [](NUIViewManager& vm) -> PL::View* { return vm.mHelpView.Get(); },
       "help", "HelpViewCloseBtnTitle"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.screen);
    auto* settings = dynamic_cast<NUISettingsView*>(Vm()->mSettingsView.Get());
    ASSERT_TRUE(settings);
    ASSERT_TRUE(DragUntilShown(*settings->mTableView, step.row));
    m_driver->Click(*Key(step.row));
    ASSERT_TRUE(Until([&] { return MainState() == step.state && Settled(step.view(*Vm())); })) << Where();
    ExpectScreenPasses(*m_driver, step.screen);
    // A page that cannot load (the help's address is served by no fake here) says so in an alert first.
    if (PL::View* ok = m_driver->FindText("OK")) {
      m_driver->Click(*ok);
      ASSERT_TRUE(Until([this] { return m_driver->FindClass("NUICustomAlertView").empty(); })) << Where();
    }
    PL::View* back = Key(step.back);
    ASSERT_TRUE(back) << Where();
    m_driver->Click(*back);
    ASSERT_TRUE(Until([this] { return MainState() == EMainStateSettings && Settled(Vm()->mSettingsView.Get()); })) << Where();
  }

  // The feedback form: the feedback row opens the subjects, a tap on the first subject the form; its
  // cancel button goes back to the settings.
  PL::View* feedback = Key("SettingsFeedbackLabelText");
  ASSERT_TRUE(feedback);
  m_driver->Click(*feedback);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateFeedbackSubjects && Settled(Vm()->mAccount->mFeedbackSubjectsView.Get()); }))
      << Where();
  ASSERT_FALSE(Vm()->mSession.mFeedbackSubjects.empty());
  auto* first = dynamic_cast<NUIFeedbackSubjects*>(Vm()->mSession.mFeedbackSubjects.front().Get());
  ASSERT_TRUE(first && first->mSubject);
  PL::View* subject = m_driver->FindText(*first->mSubject);
  ASSERT_TRUE(subject) << *first->mSubject;
  m_driver->Click(*subject);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateFeedback && Settled(Vm()->mAccount->mFeedbackView.Get()); })) << Where();
  EXPECT_TRUE(m_driver->FindText(*first->mSubject)) << "the chosen subject is shown on the form";
  ExpectScreenPasses(*m_driver, "feedback");
  PL::View* cancel = Key("FeedbackViewCancelBtnText");
  ASSERT_TRUE(cancel) << Where();
  m_driver->Click(*cancel);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateSettings && Settled(Vm()->mSettingsView.Get()); })) << Where();
}

TEST_F(WindowRoad, SettingsRowsShowTheirMarksAndASwitchTogglesByAClick) {
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());
  OpenTheApplication();
  ASSERT_FALSE(HasFatalFailure());
  AcceptTheTermsAndSignIn();
  ASSERT_FALSE(HasFatalFailure());
  OpenTheSettings();
  ASSERT_FALSE(HasFatalFailure());
  auto* settings = dynamic_cast<NUISettingsView*>(Vm()->mSettingsView.Get());
  ASSERT_TRUE(settings);
  // A row that opens a screen: its chevron stands out in the accessory's rectangle.
  PL::TableViewCell* quality = RowOf(Key("SettingsLaunchPrefText"));
  ASSERT_TRUE(quality);
  EXPECT_EQ(quality->GetAccessoryType(), PL::TableViewCell::AccessoryType::DisclosureIndicator);
  const PL::Rect mark = quality->AccessoryRect();
  ASSERT_FALSE(mark.IsEmpty());
  EXPECT_GT(StandingOut(PixelsOf(*quality, mark)), 40u) << "no disclosure mark drawn";
  ExpectScreenPasses(*m_driver, "settings-marks");

  // A switch row: a click on the switch turns it over, and its knob goes to the other side.
  ASSERT_TRUE(DragUntilShown(*settings->mTableView, "SettingsShowControlBarText"));
  PL::TableViewCell* row = RowOf(Key("SettingsShowControlBarText"));
  ASSERT_TRUE(row);
  PL::Switch* sw = nullptr;
  for (PL::View* v : m_driver->FindClass("Switch"))
    if (RowOf(v) == row) sw = dynamic_cast<PL::Switch*>(v);
  ASSERT_TRUE(sw);
  const PL::Rect b = sw->Bounds();
  const PL::Rect left(b.X(), b.Y(), b.Width() / 2, b.Height()), right(b.MidX(), b.Y(), b.Width() / 2, b.Height());
  auto white = [&](const PL::Rect& r) {
    size_t n = 0;
    for (uint32_t p : PixelsOf(*sw, r)) n += p == 0xffffff;
    return n;
  };
  for (int click = 0; click < 2; ++click) {
    SCOPED_TRACE(click);
    const bool was = sw->IsOn();
    // The knob (white) lies on the side of the state.
    EXPECT_GT(white(was ? right : left), 4 * white(was ? left : right) + 20);
    m_driver->Click(*sw);
    m_driver->Pump(2);
    EXPECT_NE(sw->IsOn(), was);
    EXPECT_GT(white(was ? left : right), 4 * white(was ? right : left) + 20);
    EXPECT_EQ(MainState(), EMainStateSettings);
    ExpectScreenPasses(*m_driver, was ? "settings-switch-off" : "settings-switch-on");
  }

  // The launch preference: the chosen row's checkmark in its accessory's rectangle, none on the others;
  // a click on another row moves it there.
  for (int i = 0; i < 50 && settings->mTableView->ContentOffset().y > 0; ++i) m_driver->Wheel(m_driver->CentreOf(*settings->mTableView), 0, 1);
  ASSERT_TRUE(Key("SettingsLaunchPrefText"));
  m_driver->Click(*Key("SettingsLaunchPrefText"));
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateLaunchPreference && Settled(Vm()->mSettings->mLaunchPreferenceScreen.Get()); }))
      << Where();
  m_driver->Pump(2);
  auto rows = [&] {
    std::vector<PL::TableViewCell*> out;
    for (PL::View* v : m_driver->FindClass("NUIPrefViewCell")) out.push_back(dynamic_cast<PL::TableViewCell*>(v));
    return out;
  };
  ASSERT_GE(rows().size(), 2u);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    PL::TableViewCell* checked = nullptr;
    PL::TableViewCell* other = nullptr;
    for (PL::TableViewCell* c : rows()) (c->GetAccessoryType() == PL::TableViewCell::AccessoryType::Checkmark ? checked : other) = c;
    ASSERT_TRUE(checked && other);
    // The accessory's rectangle without the hairline under the row.
    const PL::Rect whole = checked->AccessoryRect();
    ASSERT_FALSE(whole.IsEmpty());
    const PL::Rect a(whole.X(), whole.Y(), whole.Width(), whole.Height() - 2);
    EXPECT_GT(StandingOut(PixelsOf(*checked, a)), 60u) << "no checkmark drawn";
    EXPECT_LT(StandingOut(PixelsOf(*other, a)), 10u) << "a mark on a row that is not chosen";
    ExpectScreenPasses(*m_driver, pass == 0 ? "launch-preference" : "launch-preference-changed");
    if (pass == 0) {
      m_driver->Click(*other);
      m_driver->Pump(2);
      EXPECT_EQ(other->GetAccessoryType(), PL::TableViewCell::AccessoryType::Checkmark);
    }
  }
}

TEST_F(WindowRoad, ClicksLandOnWhatIsDrawnAfterTheWindowIsResized) {
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());
  OpenTheApplication(800, 600);
  ASSERT_FALSE(HasFatalFailure());
  AcceptTheTermsAndSignIn();
  ASSERT_FALSE(HasFatalFailure());
  struct Size {
    int w, h;
  };
  for (const Size s : {Size{1280, 500}, Size{500, 900}, Size{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    m_driver->Resize(s.w, s.h);
    OpenTheSettings();
    ASSERT_FALSE(HasFatalFailure());
    ExpectScreenPasses(*m_driver, "settings-" + std::to_string(s.w) + "x" + std::to_string(s.h));
    PL::View* back = Key("SettingsReturn");
    ASSERT_TRUE(back);
    m_driver->Click(*back);
    ASSERT_TRUE(Until([this] { return MainState() == EMainStateHome && Settled(Vm()->mNonStreamingView.Get()); })) << Where();
  }
}

}  // namespace
}  // namespace AppSdl_Test
