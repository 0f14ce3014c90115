// The device's password dialog and the alerts in the application's real window (AppWindow on the offscreen
// driver, its main-loop tick taking SDL's events) against the device simulator, driven only by window events
// through the window harness once the connection is started with a password the device refuses: the dialog
// comes back saying so, and Escape (while its field is edited) cancels it, home again; Return and Escape
// press a one-button alert's button (the application's and the platform's), and neither key chooses among
// the buttons of a two-button alert. Every screen is checked and photographed. (The refused password then
// the right one, over the account's device, is WindowAccountRoadTest's.)
#include <SDL.h>

#include "AppWindow.h"
#include "Account/NUIConnectView.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIViewHelpers.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Player/Player.h"
#include "Remote/NUICarouselView.h"
#include "Streaming/NUIOptionsBar.h"
#include "ViewManager/NUIViewManager.h"
#include "app/ViewManager/SimStreamFixture.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/TextField.h"
#include "window/WindowDriver.h"

namespace AppSdl_Test {
namespace {

using namespace std::chrono_literals;
using Window_Test::ExpectScreenPasses;
using Window_Test::WindowDriver;

class Presses : public NUICustomAlertViewProtocol {
 public:
  void customAlertViewClickedButtonAtIndex(int32_t index) override { pressed.push_back(index); }
  std::vector<int32_t> pressed;
};

class PlatformPresses : public PL::AlertViewDelegate {
 public:
  void ClickedButtonAtIndex(PL::AlertView&, int32_t index) override { pressed.push_back(index); }
  std::vector<int32_t> pressed;
};

class WindowDialogs : public NUI_Test::SimStreamTest {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    SimStreamTest::SetUp();
  }
  void TearDown() override {
    if (NUIViewManager* vm = VM(); vm && vm->mHandles.mSDK_RuvuvIvizud && m_started) {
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
      vm->mHandles.mBoxProps.Reset();
    }
    SimStreamTest::TearDown();
  }

  // The application against the simulator in its window with the harness over it, connecting (the connect
  // screen up, main state 5) to the simulator with the password given; null (and a failure) when it does not
  // come that far.
  NUIViewManager* ConnectingInTheWindow(const std::string& password) {
    NUIViewManager* vm = LaunchWithSimStream(0);
    if (!vm) {
      ADD_FAILURE() << "the player did not initialise";
      return nullptr;
    }
    vm->mLifeCycle->m_bFirstTime = false;
    vm->mHandles.mDataArchiver->mMiscData->mGestureViewShown = true;
    std::string error;
    m_window = AppWindow::Open(*m_delegate, 960, 640, false, "", &error);
    if (!m_window) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    WindowDriver::Options o;
    o.pump = [] {
      Loop().Advance(std::chrono::microseconds(16667));
      Loop().RunPending();
    };
    o.alertClasses = {"NUICustomAlertView", "NUIAskPasswordView", "NUIKickUserView"};
    NUIAppDelegate* delegate = m_delegate.get();
    m_driver = std::make_unique<WindowDriver>(m_window->GetPresenter(), [delegate] { return delegate->window.Get(); }, o);
    m_driver->Pump(10);
    // What a click on the device's row in the directory starts: the connect screen and the connection.
    vm->setMainState(EMainStateConnecting, EStreamingSubStateNone, ETransitionStateNone);
    removeSuperViewAndRelease(vm->mConnectView);
    vm->mConnectView = PL::Make<NUIConnectView>("ConnectingText", vm, PL::Value());
    vm->mViewController->GetView()->AddSubview(vm->mConnectView);
    SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
    record->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(password.c_str())));
    vm->mHandles.mBoxProps = record;
    vm->streamingStartController()->connectToSpecifiedbox(record.Get());
    m_started = true;
    return vm;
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
  static std::string L(const std::string& key) { return PL::Bundle::Main().LocalizedString(key); }
  // The password dialog the refused password brought, once it shows its message.
  NUIAskPasswordView* RefusedPasswordDialog() {
    if (!Until([this] { return m_driver->FindKey("AskPasswordViewWrongPasswordMsg") != nullptr; })) return nullptr;
    return dynamic_cast<NUIAskPasswordView*>(VM()->mAskPasswordView.Get());
  }
  // The alerts of the application's own kind on screen.
  std::vector<PL::View*> CustomAlerts() const { return m_driver->FindClass("NUICustomAlertView"); }

  std::unique_ptr<AppWindow> m_window;
  std::unique_ptr<WindowDriver> m_driver;
  bool m_started = false;
};

TEST_F(WindowDialogs, EscapeCancelsThePasswordDialogAndTheKeysAnswerOneButtonAlerts) {
  NUIViewManager* vm = ConnectingInTheWindow("not-the-password");
  ASSERT_TRUE(vm);
  NUIAskPasswordView* dialog = RefusedPasswordDialog();
  ASSERT_TRUE(dialog) << "main state " << MainState();
  EXPECT_EQ(dialog->mTextView->Text(), L("AskPasswordViewWrongPasswordMsg"));
  ExpectScreenPasses(*m_driver, "password-refused");
  // A click on the field begins editing, and nothing moves (there is no on-screen keyboard).
  const PL::Rect before = dialog->Frame();
  m_driver->Click(*dialog->mPasswordtextField);
  ASSERT_TRUE(dialog->mPasswordtextField->IsEditing());
  m_driver->Pump(30);
  EXPECT_EQ(dialog->Frame(), before);
  // Escape while the field edits: the dialog's cancel button, back home.
  m_driver->Type("typed");
  m_driver->Key(SDLK_ESCAPE);
  EXPECT_FALSE(vm->mAskPasswordView);
  ASSERT_TRUE(Until([this] { return MainState() == EMainStateHome && VM()->mNonStreamingView && m_driver->IsShown(*VM()->mNonStreamingView); }))
      << "main state " << MainState();
  for (int i = 0; i < 5 && !CustomAlerts().empty(); ++i) {
    if (PL::View* ok = m_driver->FindKey("OKText")) m_driver->Click(*ok);
    m_driver->Pump(5);
  }
  ASSERT_TRUE(CustomAlerts().empty());
  ExpectScreenPasses(*m_driver, "home-after-escape");

  // The application's one-button alert: Return presses its button, and Escape that of the next; the home
  // screen under them takes neither key.
  for (SDL_Keycode key : {SDLK_RETURN, SDLK_ESCAPE}) {
    SCOPED_TRACE(key == SDLK_RETURN ? "return" : "escape");
    Presses presses;
    PL::Ref<NUICustomAlertView> alert =
        PL::Make<NUICustomAlertView>(L("TBILErrorsNoConnectionTitle"), L("TBILErrorsNoConnectionOnClientMsg"), &presses,
                                     L("OKText"), std::nullopt);
    alert->show();
    m_driver->Pump(60);  // its appearance ends
    ASSERT_EQ(CustomAlerts().size(), 1u);
    ExpectScreenPasses(*m_driver, key == SDLK_RETURN ? "one-button-alert" : "one-button-alert-again");
    // The message that is shown as it is holds no format.
    EXPECT_EQ(L("TBILErrorsNoConnectionOnClientMsg").find('%'), std::string::npos);
    m_driver->Key(key);
    EXPECT_EQ(presses.pressed, std::vector<int32_t>{0});
    EXPECT_TRUE(CustomAlerts().empty());
    EXPECT_EQ(MainState(), EMainStateHome);
  }
  // Two buttons: neither key chooses; a click does.
  {
    Presses presses;
    PL::Ref<NUICustomAlertView> alert =
        PL::Make<NUICustomAlertView>(std::nullopt, L("HDMINagMessage"), &presses, L("OKText"), L("HDMINagDoNotShowAgain"));
    alert->show();
    m_driver->Pump(60);  // its appearance ends
    m_driver->Key(SDLK_RETURN);
    m_driver->Key(SDLK_ESCAPE);
    EXPECT_TRUE(presses.pressed.empty());
    ASSERT_EQ(CustomAlerts().size(), 1u);
    ExpectScreenPasses(*m_driver, "two-button-alert");
    m_driver->Click(*alert->mButton1()->mButton());
    m_driver->Pump(5);
    EXPECT_EQ(presses.pressed, std::vector<int32_t>{0});
  }
  // The platform's one-button alert, drawn by the presenter: Return presses its button.
  {
    PlatformPresses presses;
    auto alert = PL::Make<PL::AlertView>(L("ViVavidViewAlertTitle"), L("ViVavidViewAlertNoMediaText"), &presses, L("OKText"),
                                        std::vector<std::string>());
    alert->Show();
    m_driver->Pump(5);
    ASSERT_TRUE(m_window->GetPresenter().TopAlert());
    m_driver->Screenshot("platform-alert");
    m_driver->Key(SDLK_RETURN);
    EXPECT_EQ(presses.pressed, std::vector<int32_t>{0});
    EXPECT_FALSE(alert->IsVisible());
  }
  EXPECT_EQ(MainState(), EMainStateHome);
}

}  // namespace
}  // namespace AppSdl_Test
