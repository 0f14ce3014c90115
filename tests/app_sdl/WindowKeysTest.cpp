// The window's keys over a running stream, from the window's key event to the key message the device
// simulator reads: the application in its real window (AppWindow on the offscreen driver, its main-loop tick
// taking SDL's events) connected to the simulator, a key map with the D-pad's keys loaded into the connected
// device's remote control, and keys pushed only as SDL key events through the window harness. A table of
// key sequences, each with the key messages the simulator must receive for it, in order: the arrow keys and
// Enter (both Enters) press the D-pad's keys; typed digits then Enter tune to the channel number (padded to
// the input's three digits); Escape and Backspace drop typed digits; keys that are no remote key send
// nothing. A channel request made while the view manager holds no remote-control handle brings its one
// handle to the connected device's remote control.
#include <SDL.h>

#include <string>
#include <vector>

#include "AppWindow.h"
#include "Common/NUICustomAlertView.h"
#include "RCIL/RemoteFixtures.h"
#include "ViewManager/NUIViewManager.h"
#include "app/ViewManager/SimStreamFixture.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Window.h"
#include "window/WindowDriver.h"

namespace AppSdl_Test {
namespace {

using namespace std::chrono_literals;
using Window_Test::WindowDriver;

// The set-top box keys of the remote-control fixtures (digits, enter, ...) and the D-pad's keys.
constexpr int kSelectCode = 20, kUpCode = 21, kDownCode = 22, kLeftCode = 23, kRightCode = 24;
std::vector<SE_RemoteTest::KmEntry> Keys() {
  std::vector<SE_RemoteTest::KmEntry> keys = SE_RemoteTest::SetTopBoxKeys();
  keys.push_back({kSelectCode, "Select", "Navigation", "", "", "F_SELECT", ""});
  keys.push_back({kUpCode, "Up", "Navigation", "", "", "F_CURSOR_UP", ""});
  keys.push_back({kDownCode, "Down", "Navigation", "", "", "F_CURSOR_DOWN", ""});
  keys.push_back({kLeftCode, "Left", "Navigation", "", "", "F_CURSOR_LEFT", ""});
  keys.push_back({kRightCode, "Right", "Navigation", "", "", "F_CURSOR_RIGHT", ""});
  return keys;
}

class WindowKeys : public NUI_Test::SimStreamTest {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    SimStreamTest::SetUp();
  }
  void TearDown() override {
    m_driver.reset();
    m_window.reset();
    if (NUIViewManager* vm = VM()) {
      vm->mHandles.mSDK_RemoteControl.Reset();
      vm->mRemote->cleanRemoteUIArray();
    }
    SimStreamTest::TearDown();
  }

  // The application streaming from the simulator (its input a set-top box behind an IR blaster) with the
  // key map loaded, in its window, with the harness over it; null (and a failure) when it does not come.
  NUIViewManager* StreamingInTheWindow() {
    NUIViewManager* vm = LaunchWithSimStream(1);
    if (!vm) return nullptr;
    vm->mHandles.mDataArchiver->mSettingsViewData->mHomeChannelNumber = "";
    vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, ETransitionStateNone);
    SE_RCIL::ISE_TB_RemoteControlEx* remote = ConnectToSim(vm);
    if (!remote || LoadSimKeyMap(vm, remote, Keys()).empty()) return nullptr;
    const bool loaded = Poll(
        [&] {
          SE_Ref<SE_RCIL::ISE_RemoteCommand> right =
              SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(CSE_UAL_Desc8("F_CURSOR_RIGHT")));
          return static_cast<bool>(right);
        },
        10s);
    if (!loaded) {
      std::string names;
      for (uint16_t i = 0; i < remote->GetCommandCount(); ++i) {
        SE_Ref<SE_RCIL::ISE_RemoteCommand> c = SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(remote->GetCommandByIndex(i));
        if (c) names += SE_RemoteTest::S(c->GetName()) + ",";
      }
      ADD_FAILURE() << "the key map did not load: " << names;
      return nullptr;
    }
    // The start's success has been handled, so nothing of it comes later between the keys.
    const bool started = Poll(StartReported);
    if (!started) {
      ADD_FAILURE() << "the start's success was not handled";
      return nullptr;
    }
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
    NUIAppDelegate* delegate = m_delegate.get();
    m_driver = std::make_unique<WindowDriver>(m_window->GetPresenter(), [delegate] { return delegate->window.Get(); }, o);
    // The start's notices (the simulator's model is an old one) are acknowledged: the keys reach no alert.
    m_driver->Pump(60);
    CloseAlerts();
    m_driver->Pump(2);
    return vm;
  }

  std::unique_ptr<AppWindow> m_window;
  std::unique_ptr<WindowDriver> m_driver;
};

struct KeyCase {
  const char* name;
  std::vector<SDL_Keycode> keys;
  std::vector<std::vector<int>> messages;  // the key messages the simulator receives, in order
};

TEST_F(WindowKeys, EachWindowKeyReachesTheDeviceAsItsRemoteKey) {
  NUIViewManager* vm = StreamingInTheWindow();
  ASSERT_TRUE(vm);
  ASSERT_EQ(vm->mStage->mMainState, EMainStateStreaming);
  const KeyCase cases[] = {
      {"up", {SDLK_UP}, {{kUpCode}}},
      {"down", {SDLK_DOWN}, {{kDownCode}}},
      {"left", {SDLK_LEFT}, {{kLeftCode}}},
      {"right", {SDLK_RIGHT}, {{kRightCode}}},
      {"enter selects", {SDLK_RETURN}, {{kSelectCode}}},
      {"the keypad's enter selects", {SDLK_KP_ENTER}, {{kSelectCode}}},
      {"arrows in a row, each its own message", {SDLK_LEFT, SDLK_UP, SDLK_RIGHT}, {{kLeftCode}, {kUpCode}, {kRightCode}}},
      // Digit keys: "4" 6, "2" 3, "0" 9, "5" 8; a number is padded with zero keys to three digits.
      {"digits then enter tune to the number", {SDLK_4, SDLK_KP_2, SDLK_RETURN}, {{9, 6, 3}}},
      {"three digits", {SDLK_KP_4, SDLK_0, SDLK_5, SDLK_KP_ENTER}, {{6, 9, 8}}},
      {"escape drops the typed digits", {SDLK_4, SDLK_ESCAPE, SDLK_RETURN}, {{kSelectCode}}},
      {"backspace drops the typed digits", {SDLK_5, SDLK_BACKSPACE, SDLK_RETURN}, {{kSelectCode}}},
      {"keys that are no remote key", {SDLK_a, SDLK_SPACE, SDLK_F1, SDLK_PAGEUP}, {}},
  };
  size_t seen = KeyMessages().size();
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (SDL_Keycode k : c.keys) m_driver->Key(k);
    if (!c.messages.empty())
      ASSERT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":135})", static_cast<int>(seen + c.messages.size())));
    // The activity indicator a sent request shows is taken down, as the device's next status would.
    vm->showAcitivityIndicator(false);
    m_driver->Pump(2);
    const std::vector<std::vector<int>> all = KeyMessages();
    ASSERT_GE(all.size(), seen + c.messages.size());
    EXPECT_EQ(std::vector<std::vector<int>>(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.messages);
    seen = all.size();
  }
  // Nothing more reached the device after the last case (the keys that are no remote key sent nothing). The
  // device has the messages in the order they went, so the two messages looked for below, in this order and
  // no others, show that nothing went out in between.
  EXPECT_FALSE(SimSaw(R"({"what":"message","dir":"in","type":135})", static_cast<int>(seen + 1), 0));

  // With the view manager's remote-control handle let go (as a stream's stop lets it go, the device kept):
  // a D-pad key asks the remote for its code and sends nothing; a channel number still goes to the connected
  // device, and the handle holds that device's remote control from then on, so the D-pad key is sent again.
  SE_RCIL::ISE_TB_RemoteControl* connected = nullptr;
  ASSERT_TRUE(SE::SE_Succeeded(vm->mHandles.mSDK_TavraBox->GetRemoteControl(&connected)) && connected);
  const SE_Ref<SE_RCIL::ISE_TB_RemoteControl> held = SE_Ref<SE_RCIL::ISE_TB_RemoteControl>::Adopt(connected);
  vm->mHandles.mSDK_RemoteControl.Reset();
  m_driver->Key(SDLK_UP);
  EXPECT_FALSE(SimSaw(R"({"what":"message","dir":"in","type":135})", static_cast<int>(seen + 1), 0));
  for (SDL_Keycode k : {SDLK_5, SDLK_RETURN}) m_driver->Key(k);
  ASSERT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":135})", static_cast<int>(seen + 1)));
  EXPECT_EQ(vm->mHandles.mSDK_RemoteControl.Get(), held.Get());
  vm->showAcitivityIndicator(false);
  m_driver->Key(SDLK_UP);
  ASSERT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":135})", static_cast<int>(seen + 2)));
  const std::vector<std::vector<int>> all = KeyMessages();
  ASSERT_EQ(all.size(), seen + 2);
  EXPECT_EQ(all[seen], (std::vector<int>{9, 9, 8}));
  EXPECT_EQ(all[seen + 1], std::vector<int>{kUpCode});
  StopSimStream(vm);
}

}  // namespace
}  // namespace AppSdl_Test
