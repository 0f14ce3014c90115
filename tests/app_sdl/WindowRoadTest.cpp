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
// photos from home, an album's videos, a video in the viewer, and plays it by its big play button. Every
// screen reached is checked and photographed (window-shots under the build folder).
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>

#include "AppWindow.h"
#include "Directory/NUIDirectoryView.h"
#include "Settings/NUIPrivacyPolicyView.h"
#include "Settings/NUIEulaView.h"
#include "Settings/NUIFeedbackSubjectsScreen.h"
#include "Settings/NUISettingsView.h"
#include "UAL/Settings.h"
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
  // media-capable device, which brings the photos button to home, with videos allowed to it: without that
  // the album's videos are covered and take no touch); the two start side by side (each start is an
  // interpreter's).
  void StartPeers(bool mediaDevice = false) {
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
    if (mediaDevice) ConfigResource("support", "enable-video-tavra-projector", "1", "string");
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

  // What the window drew in the picture's place: the output's RGBA bytes and the window rectangles of the
  // views drawn over the movie view when they were read (the shown views after it in drawing order: its own
  // subviews and whatever lies above it, such as the viewer's translucent bars), where what the window shows
  // is not the movie's picture alone.
  struct Drawn {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::vector<PL::Rect> covered;
  };
  auto read = [&](Drawn& d) {
    d.covered.clear();
    bool past = false;
    std::function<void(PL::View&)> walk = [&](PL::View& v) {
      if (past && m_driver->IsShown(v)) d.covered.push_back(m_driver->ShownRect(v));
      if (&v == movie) past = true;
      for (const PL::Ref<PL::View>& sub : v.Subviews())
        if (sub) walk(*sub);
    };
    if (PL::Window* window = m_driver->GetWindow()) walk(*window);
    return past && m_driver->GetPresenter().ReadPixels(d.rgba, d.w, d.h);
  };
  auto point = [&](double u, double v) { return PL::Point{placed.X() + u * placed.Width(), placed.Y() + v * placed.Height()}; };
  auto at = [&](const Drawn& d, double u, double v) -> const uint8_t* {
    const OutputPixel p = m_driver->PixelAt(point(u, v));
    if (p.x < 0 || p.y < 0 || p.x >= d.w || p.y >= d.h) return nullptr;
    return &d.rgba[(static_cast<size_t>(p.y) * static_cast<size_t>(d.w) + static_cast<size_t>(p.x)) * 4];
  };
  // Of the sample points of a 32 x 18 grid over the picture that no view covers, how many show the movie
  // view's picture (within a tolerance for the scaling). At least half of the points must be open, or the
  // picture is not shown enough to be judged; of those, 8 in 10 must show it.
  struct Match {
    int same = 0, open = 0;
    bool Shows() const { return open >= 32 * 18 / 2 && same >= open * 8 / 10; }
  };
  auto showsThePicture = [&](const Drawn& d) {
    const std::vector<uint8_t>& bgra = movie->PictureBGRA();
    Match m;
    for (int j = 0; j < 18; ++j)
      for (int i = 0; i < 32; ++i) {
        const double u = (i + 0.5) / 32, v = (j + 0.5) / 18;
        const PL::Point p = point(u, v);
        if (std::any_of(d.covered.begin(), d.covered.end(), [&](const PL::Rect& r) { return r.Contains(p); })) continue;
        ++m.open;
        const uint8_t* o = at(d, u, v);
        const size_t k = (static_cast<size_t>(v * 180) * 320 + static_cast<size_t>(u * 320)) * 4;
        if (o && std::abs(o[0] - bgra[k + 2]) < 48 && std::abs(o[1] - bgra[k + 1]) < 48 && std::abs(o[2] - bgra[k]) < 48) ++m.same;
      }
    return m;
  };
  auto describe = [](const Match& m) {
    return std::to_string(m.same) + " of the " + std::to_string(m.open) + " points no view covers (of " + std::to_string(32 * 18) + ")";
  };
  // The view is shown a little after the playing began, and the window draws it at its next frame.
  Drawn first, later;
  Match best;
  ASSERT_TRUE(Until([&] {
    if (!read(first)) return false;
    const Match m = showsThePicture(first);
    if (m.same > best.same) best = m;
    return m.Shows();
  }, 30s)) << "the window does not show the movie's picture: at best " << describe(best);
  const double t0 = movie->PictureTime();
  EXPECT_LT(t0, 1.0);
  ExpectScreenPasses(*m_driver, "video-playing");

  // A second and more on, another picture of a later time.
  ASSERT_TRUE(Until([&] { return movie->PictureTime() >= t0 + 1.0; }, 30s)) << "the movie's time stayed at " << movie->PictureTime();
  ASSERT_TRUE(read(later));
  EXPECT_TRUE(showsThePicture(later).Shows()) << describe(showsThePicture(later));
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
