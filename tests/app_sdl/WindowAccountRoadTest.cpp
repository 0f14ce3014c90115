// The account's devices in the application's real window (AppWindow on the offscreen driver, its main-loop tick
// taking SDL's events), driven only by window events through the window harness, against the configuration
// and account fakes, the device simulator found on a local network of the test's own, and a photo library:
// - the simulator's row, kept by the account without a password, asks for one; a wrong one entered by the
//   Return key is refused by the device and the dialog comes back saying so, nothing moving when its field is
//   clicked; the right one, entered by the dialog's button, connects; the options bar's "Disconnect" caption
//   (the word under its icon) disconnects;
// - the photos: the first launch's home offers them (a media-capable device is on the account) and records
//   the photo library's use; the application ended by the window's close and launched again on the same data
//   folder opens the photos from home on their album list.
// Every screen is checked and photographed.
#include <SDL.h>

#include <random>

#include "AppWindow.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/SettingsRecords.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Player/Player.h"
#include "Remote/NUICarouselView.h"
#include "Streaming/NUIOptionsBar.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILLibrary.h"
#include "UAL/Settings.h"
#include "ViVavid/NUIViVavidController.h"
#include "ViewManager/NUIViewManager.h"
#include "app/AppFixture.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/TextField.h"
#include "support/LoopbackNetwork.h"
#include "window/WindowDriver.h"

namespace AppSdl_Test {
namespace {

using namespace std::chrono_literals;
using SE_Test::LoopbackNetwork;
using Window_Test::ExpectScreenPasses;
using Window_Test::WindowDriver;

constexpr const char* kSimFinderId = "00112233445566778899aabbccddeeff";

class WindowAccountRoad : public NUI_Test::AppTest {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    AppTest::SetUp();
  }
  void TearDown() override {
    if (NUIViewManager* vm = VM(); vm && vm->mHandles.mSDK_RuvuvIvizud && m_streamed) {
      vm->mHandles.mSDK_RuvuvIvizud->Stop(0);
      Poll(
          [&] {
            auto* player = static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get());
            return !player->PendingRequest(SE_PlayerReq::Close) && !player->PendingRequest(SE_PlayerReq::StreamStop);
          },
          30s);
    }
    m_driver.reset();
    m_window.reset();
    if (NUIViewManager* vm = VM()) {
      vm->mHandles.mSDK_TavraBox.Reset();
      vm->mHandles.mSDK_RemoteControl.Reset();
    }
    PL::AssetsLibrary::SetDefaultRoot({});
    AppTest::TearDown();
    CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), nullptr);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpCaFile);
    m_responder.Stop();
    m_account.Stop();
  }

  void ConfigResource(const std::string& set, const std::string& name, const std::string& content, const char* type) {
    const std::string reply = m_fake.Control(R"({"cmd":"config_resource","set":")" + set + R"(","name":")" + name +
                                             R"(","content":")" + content + R"(","type":")" + type + "\"}");
    ASSERT_TRUE(SE_Test::ReplyOk(reply)) << reply;
  }
  // The configuration fake and the account fake it names, the account holding the simulator (found by its
  // finder id, no password kept) and a media-capable device; stored credentials that sign in by themselves.
  void StartPeers() {
    StartConfigFake();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_account.Start("accountfake.py")) << m_account.Error();
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpCaFile, m_account.Value("ca_file").c_str());
    const std::string a = "https://127.0.0.1:" + m_account.Value("tls_port") + "/rozerurururer/rest/";
    ConfigResource("member", "login", a + "v1/identitypoint.json", "post");
    ConfigResource("member", "logout", a + "v1/ticket/{ticket-id}", "delete");
    ConfigResource("member", "profile", a + "v1/member/{member-id}.json", "get");
    ConfigResource("member", "tavraboxes", a + "v2/member/{member-id}/device/tavraboxes.json", "get");
    ConfigResource("member", "set-tavrabox-by-pk", a + "v1/member/{member-id}/device/tavrabox/binding/{id}", "post");
    ConfigResource("channel", "mobile-epg-member-fav-collection",
                   a + "v2/member/%s/device/tavrabox/%s/input/%s/lineup/%s/mobile/favorites.json", "get");
    ConfigResource("channel", "mobile-nonepg-member-fav-collection", a + "v2/member/%s/mobile/favorites.json", "get");
    const std::string s = "http://127.0.0.1:" + std::to_string(m_account.Port()) + "/raravavivuvod/rest/";
    ConfigResource("analytics", "source-guid", s + "v1/statsourcepoint.json", "get");
    // The simulator, and a media-capable device (product signatures in hexadecimal).
    const std::string boxes = std::string(R"({"cmd":"boxes_set","boxes":[)") +
                              R"({"memberTavraBoxId":41,"displayName":"Sim","username":"admin","lookupByFinderId":"true",)"
                              R"("tavrabox":{"finderId":")" + kSimFinderId + R"(","productSignature":"1"}},)"
                              R"({"memberTavraBoxId":42,"displayName":"Hall","username":"admin","lookupByFinderId":"true",)"
                              R"("tavrabox":{"finderId":"00112233445566778899AABBCCDDEE02","productSignature":"12"}}]})";
    ASSERT_TRUE(SE_Test::ReplyOk(m_account.Control(boxes)));
    std::filesystem::remove(Resource("DefaultConfig.dat"));
    auto archiver = PL::Make<NUIDataArchiver>();
    archiver->mMiscData->mEulaAccepted = true;
    archiver->mTACLoginViewData->mTACLoginName = "ann@example.test";
    archiver->mTACLoginViewData->mTACLoginPassWord = "s3cret&+";
    archiver->mSettingsViewData->mLaunchPref = 2;
    ASSERT_TRUE(archiver->commitAllDataToFile());
  }
  // The simulator and a discovery responder that announces it, both at a loopback address of this test's
  // own; the device library probes only that address.
  void StartSimOnTheLocalNetwork() {
    static std::mt19937 rng(static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr)));
    for (int attempt = 0; attempt < 8 && !m_responder.Running(); ++attempt) {
      const uint32_t r = rng();
      m_host = "127." + std::to_string(16 + (r % 200)) + "." + std::to_string((r >> 8) % 250) + ".10";
      m_sim.Stop();
      StartSim({"--host", m_host});
      if (HasFatalFailure()) return;
      const std::string device = R"("finder_id":")" + std::string(kSimFinderId) +
                                 R"(","name":"Sim","product_id":1,"flags":524304,"port":)" + std::to_string(m_sim.Port());
      const std::string replies = R"([{"probe":5004,"form":"old",)" + device + R"(},{"probe":5005,"form":"new",)" +
                                  device + "}]";
      m_responder.Start("discovery.py", {"--host", m_host, "--quiet", "--replies-json", replies});
    }
    ASSERT_TRUE(m_responder.Running()) << m_responder.Error();
    m_network = SE_Ref<LoopbackNetwork>(new LoopbackNetwork(m_host));
    CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), m_network.Get());
  }

  // Launches the application (on the data folder as it is) in its window with the harness over it, and waits
  // for home once the stored sign-in has brought the account's devices.
  void LaunchToHome() {
    WindowDriver::ClearMissingPictures();
    Launch();
    ASSERT_TRUE(m_delegate && m_delegate->window);
    std::string error;
    m_window = AppWindow::Open(*m_delegate, 960, 640, false, "", &error);
    ASSERT_TRUE(m_window) << error;
    WindowDriver::Options o;
    o.pump = [] {
      Loop().Advance(std::chrono::microseconds(16667));
      Loop().RunPending();
    };
    o.alertClasses = {"NUICustomAlertView", "NUIAskPasswordView", "NUIKickUserView"};
    NUIAppDelegate* delegate = m_delegate.get();
    m_driver = std::make_unique<WindowDriver>(m_window->GetPresenter(), [delegate] { return delegate->window.Get(); }, o);
    // (The main state may stay at the login's while home shows.)
    ASSERT_TRUE(Until([this] { return VM()->getBoolFlagValue(EBooleanStateDeviceListLoaded) && HomeSettled(); })) << Where();
  }
  bool HomeSettled() const {
    NUIViewManager* vm = VM();
    return vm && vm->mNonStreamingView && m_driver->IsShown(*vm->mNonStreamingView) &&
           vm->mViewController->GetView()->IsUserInteractionEnabled();
  }
  // Pumps (frames of the main loop, the engine's threads given time) until pred holds; bounded.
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
  int32_t MainState() const { return VM() && VM()->mStage ? VM()->mStage->mMainState : -1; }
  std::string Where() const {
    std::string out = "main state " + std::to_string(MainState()) + "; alerts:";
    if (m_driver)
      for (PL::View* a : m_driver->FindClass("NUICustomAlertView"))
        for (const std::string& t : m_driver->Probe().TextsOf(*a)) out += " \"" + t + "\"";
    return out;
  }
  static std::string L(const std::string& key) { return PL::Bundle::Main().LocalizedString(key); }
  // Clicks OK on the application's alerts on screen (the start's notices), a few at most.
  void AcknowledgeAlerts() {
    for (int i = 0; i < 5 && !m_driver->FindClass("NUICustomAlertView").empty(); ++i) {
      if (PL::View* ok = m_driver->FindKey("OKText")) m_driver->Click(*ok);
      m_driver->Pump(10);
    }
  }

  SE_Test::PeerProcess m_account;
  SE_Test::PeerProcess m_responder;
  SE_Ref<LoopbackNetwork> m_network;
  std::string m_host;
  std::unique_ptr<AppWindow> m_window;
  std::unique_ptr<WindowDriver> m_driver;
  bool m_streamed = false;
};

TEST_F(WindowAccountRoad, AWrongDevicePasswordIsSaidTheRightOneConnectsAndTheDisconnectCaptionDisconnects) {
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());
  StartSimOnTheLocalNetwork();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(SimStreams());
  LaunchToHome();
  ASSERT_FALSE(HasFatalFailure());
  NUIViewManager* vm = VM();

  // The devices, the simulator's row: its password is asked for.
  PL::View* devices = m_driver->FindTag(ENonStreamingViewDirectoryCmd);
  ASSERT_TRUE(devices);
  m_driver->Click(*devices);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateDirectory && m_driver->FindText("Sim"); })) << Where();
  ASSERT_TRUE(Until([this] { return VM()->mViewController->GetView()->IsUserInteractionEnabled(); }));
  m_driver->Click(*m_driver->FindText("Sim"));
  m_streamed = true;
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateDevicePassword && m_driver->FindKey("AskPasswordViewNoPasswordMsg"); }))
      << Where();
  auto* asked = dynamic_cast<NUIAskPasswordView*>(vm->mAskPwdViewForTACParseError.Get());
  ASSERT_TRUE(asked);
  ExpectScreenPasses(*m_driver, "device-password");

  // A wrong password, entered by Return: the device refuses it and the dialog says so.
  m_driver->Click(*asked->mPasswordtextField);
  m_driver->Type("not-the-password");
  m_driver->Key(SDLK_RETURN);
  ASSERT_TRUE(Until([this] { return m_driver->FindKey("AskPasswordViewWrongPasswordMsg") != nullptr; })) << Where();
  auto* refused = dynamic_cast<NUIAskPasswordView*>(vm->mAskPasswordView.Get());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->mTitle->Text(), L("AskPasswordViewHeaderText"));
  ExpectScreenPasses(*m_driver, "device-password-refused");
  // The field clicked: nothing moves, the title stays inside the window.
  const PL::Rect before = refused->Frame();
  m_driver->Click(*refused->mPasswordtextField);
  ASSERT_TRUE(refused->mPasswordtextField->IsEditing());
  m_driver->Pump(30);
  EXPECT_EQ(refused->Frame(), before);
  EXPECT_GE(m_driver->ShownRect(*refused->mTitle).Y(), 0);
  m_driver->Type(kPassword);
  ExpectScreenPasses(*m_driver, "device-password-typed");
  PL::View* ok = m_driver->FindKey("AskPasswordViewYesBtnText");
  ASSERT_TRUE(ok);
  m_driver->Click(*ok);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateStreaming; })) << Where();
  ASSERT_TRUE(SimSaw(R"({"what":"stream_start"})"));
  EXPECT_FALSE(m_driver->FindKey("AskPasswordViewWrongPasswordMsg"));
  m_driver->Pump(30);
  AcknowledgeAlerts();

  // The options bar from the streaming bar (a click on the picture shows the bar; on a loaded machine it may
  // hide itself before its button is clicked, so this is tried a few times).
  NUIOptionsBar* bar = nullptr;
  for (int attempt = 0; attempt < 4 && !bar; ++attempt) {
    if (!m_driver->FindKey("OptionsText")) {
      m_driver->ClickAt(m_driver->PixelAt({240, 130}));
      Until([this] { return m_driver->FindKey("OptionsText") != nullptr; }, 10s);
    }
    if (PL::View* options = m_driver->FindKey("OptionsText")) m_driver->Click(*options);
    Until([&] { return (bar = dynamic_cast<NUIOptionsBar*>(vm->mOptions->mOptionsView.Get())) && m_driver->IsShown(*bar); }, 10s);
    if (bar && !m_driver->IsShown(*bar)) bar = nullptr;
  }
  ASSERT_TRUE(bar) << Where();
  PL::Label* caption = bar->mCarouselView->lblWithTag(EOptionsBarDisconnectCmd);
  ASSERT_TRUE(caption);
  ASSERT_TRUE(Until([&] { return !bar->IsAnimating() && m_driver->IsShown(*caption); }, 10s));
  // The word under the icon, clicked.
  EXPECT_GE(m_driver->ShownRect(*caption).Y(), m_driver->ShownRect(*bar->mCarouselView->btnWithTag(EOptionsBarDisconnectCmd)).MaxY());
  m_driver->Screenshot("options-bar-disconnect-caption");
  m_driver->Click(*caption);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateHome && HomeSettled(); })) << Where();
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));
  ExpectScreenPasses(*m_driver, "home-after-disconnect");
}

TEST_F(WindowAccountRoad, PhotosOpenAfterARelaunch) {
  // A library of two albums.
  ASSERT_TRUE(Photo_Test::Media::Get().ok);
  Photo_Test::LibraryFolder library;
  library.Put("saved", "Camera Roll", "a.jpg", Photo_Test::Media::Get().jpg);
  library.Put("saved", "Camera Roll", "b.png", Photo_Test::Media::Get().png);
  library.Put("albums", "Trip", "c.jpg", Photo_Test::Media::Get().jpg);
  PL::AssetsLibrary::SetDefaultRoot(library.Root());
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());

  // The first launch: home offers the photos (the account's media-capable device), which records the photo
  // library's use. The window's close ends the application.
  LaunchToHome();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(Until([this] { return m_driver->FindKey("ViVavidText") != nullptr; })) << Where();
  EXPECT_TRUE(VM()->mHandles.mDataArchiver->mMiscData->mAssetLibraryRequired);
  ExpectScreenPasses(*m_driver, "first-launch-home");
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(m_window->GetPresenter().NativeWindow());
  ASSERT_EQ(SDL_PushEvent(&close), 1) << SDL_GetError();
  // The application ends: its view manager goes, the archive written.
  ASSERT_TRUE(Until([this] { return !m_delegate->mViewManager; }, 15s));
  EXPECT_TRUE(PL::Make<NUIDataArchiver>()->mMiscData->mAssetLibraryRequired);
  m_driver.reset();
  m_window.reset();
  PL::Application::Shared().Reset();

  // The relaunch on the same data folder: home, then the photos button opens the album list.
  LaunchToHome();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(Until([this] { return m_driver->FindKey("ViVavidText") != nullptr && HomeSettled(); })) << Where();
  ExpectScreenPasses(*m_driver, "relaunch-home");
  m_driver->Click(*m_driver->FindKey("ViVavidText"));
  ASSERT_TRUE(Until([this] {
    return MainState() == EMainStateViVavid && m_driver->FindKey("ViVavidViewAlbumsViewTitleText") && m_driver->FindText("Camera Roll (2)");
  })) << Where();
  ExpectScreenPasses(*m_driver, "relaunch-photo-albums");
  // Back home from the album list.
  PL::View* back = m_driver->FindKey("FavoriteViewBackButton");
  ASSERT_TRUE(back);
  m_driver->Click(*back);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateHome && HomeSettled(); })) << Where();
}

}  // namespace
}  // namespace AppSdl_Test
