// The view manager's utilities: the finder-id text, the feedback subjects, the privacy test, the device
// password and session id outside a connection, and the decryption-failure alert by state.
#include "ViewManager/NUIFeedbackSubjects.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "platform/ui/Bundle.h"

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

TEST_F(ViewManagerUtilitiesTest, FinderIdText) {
  struct Case {
    size_t length;
    std::optional<std::string> text;
  } cases[] = {{15, std::nullopt}, {16, "00112233445566778899aabbccddeeff"}, {17, std::nullopt}, {0, std::nullopt}};
  const uint8_t bytes[17] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                             0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x12};
  for (const Case& c : cases) {
    ISE_SMData* raw = nullptr;
    ASSERT_TRUE(SE::SE_Succeeded(ISE_SMData::SE_SMNewData(&raw)));
    SE_Ref<ISE_SMData> data = SE_Ref<ISE_SMData>::Adopt(raw);
    if (c.length) data->SE_SetData(bytes, static_cast<uint32_t>(c.length));
    EXPECT_EQ(NUIViewManager::convertFIDBinaryDataToObjCString(data.Get()), c.text) << c.length;
  }
  EXPECT_EQ(NUIViewManager::convertFIDBinaryDataToObjCString(nullptr), std::nullopt);
}

TEST_F(ViewManagerUtilitiesTest, FeedbackSubjectsAreBuiltOnce) {
  m_vm->populateFeedbackSubjects();
  ASSERT_EQ(m_vm->mSession.mFeedbackSubjects.size(), 10u);
  const PL::Object* first = m_vm->mSession.mFeedbackSubjects[0].Get();
  auto* s4 = dynamic_cast<NUIFeedbackSubjects*>(m_vm->mSession.mFeedbackSubjects[3].Get());
  auto* s10 = dynamic_cast<NUIFeedbackSubjects*>(m_vm->mSession.mFeedbackSubjects[9].Get());
  ASSERT_TRUE(s4 && s10);
  const PL::Bundle& b = PL::Bundle::Main();
  EXPECT_EQ(s4->mSubject, b.LocalizedString("FeedbackViewSubjectNotLoggingIn"));
  EXPECT_EQ(s4->mMapping, b.LocalizedString("FeedbackViewSubjectMappingRozerUrururer"));
  EXPECT_EQ(s10->mSubject, b.LocalizedString("FeedbackViewSubjectOther"));
  EXPECT_EQ(s10->mMapping, b.LocalizedString("FeedbackViewSubjectMappingGeneral"));
  m_vm->populateFeedbackSubjects();
  EXPECT_EQ(m_vm->mSession.mFeedbackSubjects.size(), 10u);
  EXPECT_EQ(m_vm->mSession.mFeedbackSubjects[0].Get(), first);
}

TEST_F(ViewManagerUtilitiesTest, PrivacyTest) {
  m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
  EXPECT_TRUE(m_vm->isPrivacyPolicyEnabled());
  m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = false;
  EXPECT_FALSE(m_vm->isPrivacyPolicyEnabled());
  m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
  PL::Ref<NUIReporterCount> counters = m_vm->analyticsRecorder()->mReporterCount;
  m_vm->analyticsRecorder()->mReporterCount.Reset();
  EXPECT_FALSE(m_vm->isPrivacyPolicyEnabled());  // no counters
  m_vm->analyticsRecorder()->mReporterCount = counters;
  m_vm->mHandles.mDataArchiver->mSettingsViewData.Reset();
  EXPECT_FALSE(m_vm->isPrivacyPolicyEnabled());  // no settings record
}

TEST_F(ViewManagerUtilitiesTest, StreamKeyHelpersWithoutConnectedDevice) {
  for (int32_t state : {EMainStateStreaming, EMainStateConnecting, EMainStateHome}) {
    m_vm->mStage->mMainState = state;
    EXPECT_EQ(m_vm->getCurrentTavraboxPwd(), std::nullopt) << state;
    EXPECT_EQ(m_vm->getCurrentSessionId(), -1) << state;
  }
}

TEST_F(ViewManagerUtilitiesTest, DecryptionFailureAlertByState) {
  struct Case {
    int32_t state;
    size_t alerts;
  } cases[] = {{EMainStateHome, 0}, {EMainStateStreaming, 1}, {EMainStateConnecting, 2}};
  for (const Case& c : cases) {
    m_vm->mStage->mMainState = c.state;
    m_vm->showSequoiaEncryptionErrorMsg(-7);
    EXPECT_EQ(CustomAlerts(), c.alerts) << c.state;
    // While streaming or connecting the stream stops and the home screen follows.
    EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHome) << c.state;
  }
}

}  // namespace
}  // namespace NUI_Test
