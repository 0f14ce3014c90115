// The player-initialised step with the real engine against the loopback configuration fake: the engine's
// report of readiness (operation 18) takes the account session, the configuration service and the guide
// manager, then leads to the login screen, or to the automatic login with a stored login. A return from the
// background that brings a second report keeps the guide listener the manager already holds, so a guide
// query started afterwards still reaches a live listener.
#include <thread>

#include "Account/NUIConnectView.h"
#include "Guide/CUIEPGListener.h"
#include "ViewManager/PendingOperations.h"
#include "UAL/Settings.h"
#include "ViewManager/SDKEventHandler.h"
#include "app/AppFixture.h"

namespace NUI_Test {
namespace {

class PlayerReadyTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    NUIPending::Clear();
  }
  void TearDown() override {
    AppTest::TearDown();
    NUIPending::Clear();
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::AccountsTestHost);
  }
  void WriteArchive(const std::string& login, const std::string& password) {
    auto archiver = PL::Make<NUIDataArchiver>();
    archiver->mMiscData->mEulaAccepted = true;
    archiver->mTACLoginViewData->mTACLoginName = login;
    archiver->mTACLoginViewData->mTACLoginPassWord = password;
    ASSERT_TRUE(archiver->commitAllDataToFile());
  }
  // The configuration fake serves a help address; the readiness step copies the configuration into the
  // archived record, so the address reaching the record shows that copy.
  void ServeHelpUrl() {
    std::filesystem::remove(Resource("DefaultConfig.dat"));  // the configuration comes from the fake
    const std::string reply = m_fake.Control(
        R"({"cmd":"config_resource","set":"support","name":"help-url","content":")" + std::string(kHelpUrl) +
        R"(","attributes":{}})");
    ASSERT_TRUE(SE_Test::ReplyOk(reply)) << reply;
  }
  static bool ConfigCopied(NUIViewManager* vm) { return vm->mHandles.mDataArchiver->mConfigData->mHelpUrl == kHelpUrl; }
  static constexpr const char* kHelpUrl = "http://127.0.0.1/help-from-config";
};

TEST_F(PlayerReadyTest, WithoutAStoredLoginTheLoginScreenFollows) {
  StartConfigFake();
  ServeHelpUrl();
  WriteArchive("", "");
  Launch();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(WaitPlayerInitialised(vm));
  ASSERT_TRUE(Poll([vm] { return vm->mStage->mMainState == EMainStateLoginScreen; }));
  EXPECT_EQ(vm->mSession.mViewToLaunchAtStartUp, 3);
  EXPECT_FALSE(vm->mConnectView);
  EXPECT_TRUE(vm->mHandles.mSDK_TACSession);
  EXPECT_TRUE(vm->mHandles.mConfigService);
  EXPECT_TRUE(vm->guideController()->mEpgQueryManager);
  EXPECT_TRUE(dynamic_cast<CUIEPGListener*>(vm->guideController()->mEpgListener.get()));
  EXPECT_TRUE(ConfigCopied(vm)) << vm->mHandles.mDataArchiver->mConfigData->mHelpUrl;
}

TEST_F(PlayerReadyTest, AStoredLoginTakesTheAutomaticLoginPath) {
  const struct {
    const char* login;
    const char* password;
    int32_t launch;
  } cases[] = {
      {"someone@example.invalid", "tavra-secret", 4},
      {"someone@example.invalid", "", 3},
      {"", "tavra-secret", 3},
  };
  // The configuration names no account service: the session's fallback host is one that never answers, so
  // the automatic login is still under way when the screens are looked at.
  SilentListener silent;
  ASSERT_NE(silent.port, 0);
  const std::string host = "127.0.0.1:" + std::to_string(silent.port);
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::AccountsTestHost, host.c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.login) + " / " + (*c.password ? "password" : "none"));
    StartConfigFake();
    ServeHelpUrl();
    WriteArchive(c.login, c.password);
    Launch();
    NUIViewManager* vm = VM();
    ASSERT_TRUE(WaitPlayerInitialised(vm));
    ASSERT_TRUE(Poll([vm] { return ConfigCopied(vm); })) << vm->mHandles.mDataArchiver->mConfigData->mHelpUrl;
    EXPECT_EQ(vm->mSession.mViewToLaunchAtStartUp, c.launch);
    if (c.launch == 4) {
      // The logging-in screen, over the root view; the login itself starts from there.
      ASSERT_TRUE(vm->mConnectView);
      EXPECT_EQ(vm->mConnectView->TextKey(), "TACLoginText");
      EXPECT_EQ(vm->mConnectView->Superview(), vm->mViewController->GetView());
      EXPECT_NE(vm->mStage->mMainState, EMainStateLoginScreen);
    } else {
      EXPECT_EQ(vm->mStage->mMainState, EMainStateLoginScreen);
    }
    PL::Application::Shared().SimulateTerminate();
    PL::Application::Shared().SetDelegate(nullptr);
    m_delegate.reset();
    Turn();
    ASSERT_FALSE(SE::SE_Engine::SE_IsRunning());
    ResetShared();
    WaitConfigReleased();
    m_fake.Stop();
    NUIPending::Clear();
  }
}

TEST_F(PlayerReadyTest, ForegroundTwiceKeepsTheGuideListenerLive) {
  StartConfigFake();
  ServeHelpUrl();
  WriteArchive("", "");
  Launch();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(WaitPlayerInitialised(vm));
  ASSERT_TRUE(Poll([vm] { return ConfigCopied(vm); }));
  auto* listener = dynamic_cast<CUIEPGListener*>(vm->guideController()->mEpgListener.get());
  ASSERT_TRUE(listener);
  PL::Application& app = PL::Application::Shared();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // Cleared here, the address comes back only with a second copy.
    vm->mHandles.mDataArchiver->mConfigData->mHelpUrl.clear();
    app.SimulateEnterBackground();
    app.SimulateEnterForeground();
    // The engine reports readiness again, from its own thread.
    CUISDKEventHandler* handler = vm->mSDK_EventHandler.Get();
    std::thread engine([handler] { handler->OnOperationComplete(18, 0); });
    engine.join();
    ASSERT_TRUE(Poll([vm] { return ConfigCopied(vm); }));
    EXPECT_EQ(vm->guideController()->mEpgListener.get(), listener);
    ASSERT_TRUE(vm->guideController()->mEpgQueryManager);
  }
  // A query started now reaches the listener (a deleted one would be a use after free).
  // The listener records every completion's status in the guide controller.
  constexpr int32_t kNone = 12345;
  {
    PL::MonitorGuard g(vm->guideController()->mMonitor);
    vm->guideController()->mEPGStatus = kNone;
  }
  SE_Ref<SE::ISE_EPGQuery> query = SE_Ref<SE::ISE_EPGQuery>::Adopt(vm->guideController()->mEpgQueryManager->SE_CreateQuery());
  ASSERT_TRUE(query);
  ASSERT_EQ(vm->guideController()->mEpgQueryManager->SE_ProcessQuery(query.Get()), 0);
  EXPECT_TRUE(Poll([&] {
    PL::MonitorGuard g(vm->guideController()->mMonitor);
    return vm->guideController()->mEPGStatus != kNone;
  }));
  query.Reset();
}

}  // namespace
}  // namespace NUI_Test
