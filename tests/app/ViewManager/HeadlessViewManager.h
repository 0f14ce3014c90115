// A view manager made directly on the test's main loop (no application delegate, no engine started), and
// a launched application with the real engine reading the configuration fake.
#pragma once

#include <string>
#include <vector>

#include "app/AppFixture.h"
#include "platform/ui/Screen.h"

namespace NUI_Test {

class HeadlessViewManagerTest : public AppTest {
 protected:
  void MakeViewManager() {
    ViewManagerInKeyWindow();
    Turn();
    m_vm->mSession.mRecordedCalls.clear();
    // The tests set main states directly, past the terms of use: the reachability tick, which starts the
    // engine once the main state has left "none", must not start it under them.
    m_vm->mLifeCycle->m_bFirstTime = false;
  }
  // Launches with the configuration served by the fake (none cached, none in the bundle) and waits until
  // the player has loaded it; the view manager then holds the configuration service.
  void LaunchWithFakeConfig() {
    std::filesystem::remove(Resource("DefaultConfig.dat"));
    WriteAcceptedArchive();
    Launch();
    ASSERT_TRUE(VM());
    ASSERT_TRUE(WaitPlayerInitialised(VM()));
    ASSERT_TRUE(
        SE::SE_Succeeded(VM()->mHandles.mSDK_RuvuvIvizud->GetConfigServices(VM()->mHandles.mConfigService.Out())));
    ASSERT_TRUE(VM()->mHandles.mConfigService);
  }
  // Lets go of the view manager's favourite lists (the user's and the master list) under its monitor.
  static void ReleaseFavoriteLists(NUIViewManager* vm) {
    PL::MonitorGuard g(vm->mMonitor);
    vm->mHandles.mUserFavoriteList.Reset();
    vm->mHandles.mMasterFavList.Reset();
  }
  void ConfigResource(const std::string& set, const std::string& name, const std::string& content,
                      const std::string& attributes = "{}") {
    const std::string reply = m_fake.Control(R"({"cmd":"config_resource","set":")" + set + R"(","name":")" + name +
                                             R"(","content":")" + content + R"(","attributes":)" + attributes + "}");
    ASSERT_TRUE(SE_Test::ReplyOk(reply)) << reply;
  }
  void TearDown() override {
    if (m_window) m_window->SetRootViewController(nullptr);
    m_vm.Reset();
    m_window.Reset();
    AppTest::TearDown();
  }
};

}  // namespace NUI_Test
