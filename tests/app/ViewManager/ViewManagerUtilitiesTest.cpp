// Through the view manager: the device password and session id outside a connection (the streaming
// controller's) and the decryption-failure alert by state (the streaming-errors controller's).
#include "app/ViewManager/HeadlessViewManager.h"

namespace NUI_Test {
namespace {

class ViewManagerUtilitiesTest : public HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    HeadlessViewManagerTest::SetUp();
    MakeViewManager();
  }
  size_t CustomAlerts() const {
    size_t n = 0;
    for (const auto& v : m_vm->mViewController->GetView()->Subviews()) n += v->ClassName() == "NUICustomAlertView";
    return n;
  }
};

TEST_F(ViewManagerUtilitiesTest, StreamKeyHelpersWithoutConnectedDevice) {
  for (int32_t state : {EMainStateStreaming, EMainStateConnecting, EMainStateHome}) {
    m_vm->mStage->mMainState = state;
    EXPECT_EQ(m_vm->streamingController()->getCurrentTavraboxPwd(), std::nullopt) << state;
    EXPECT_EQ(m_vm->streamingController()->getCurrentSessionId(), -1) << state;
  }
}

TEST_F(ViewManagerUtilitiesTest, DecryptionFailureAlertByState) {
  struct Case {
    int32_t state;
    size_t alerts;
  } cases[] = {{EMainStateHome, 0}, {EMainStateStreaming, 1}, {EMainStateConnecting, 2}};
  for (const Case& c : cases) {
    m_vm->mStage->mMainState = c.state;
    m_vm->streamingErrorsController()->showSequoiaEncryptionErrorMsg(-7);
    EXPECT_EQ(CustomAlerts(), c.alerts) << c.state;
    // While streaming or connecting the stream stops and the home screen follows.
    EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHome) << c.state;
  }
}

}  // namespace
}  // namespace NUI_Test
