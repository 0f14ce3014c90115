// The screen factory on its own, with a navigator double: the start-up screen's choice, the layout entries by
// view class and the first launch's change of the archived settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Archive/NUIDataArchiver.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "ViewManager/NUIScreenFactory.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/SessionStateStandIn.h"
#include "platform/ui/Value.h"

namespace UI_Test {
namespace {

class ScreenFactoryNavigatorDouble final : public NUIScreenFactoryNavigator, public SessionStateStandIn {
 public:
  // The layout list starts empty (a dictionary without entries).
  ScreenFactoryNavigatorDouble() { mSessionState.mSizeDict = PL::Value(PL::Value::DictType{}); }

  NUIEngineHandles& handles() override { return engine; }
  NUIScreens& screens() override { return slots.screens; }
  // What the tests here do not reach.
  [[noreturn]] NUIViewSwitching* viewSwitching() override { std::abort(); }
  [[noreturn]] NUIViewManagerController* rootViewController() override { std::abort(); }
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures;
  [[noreturn]] void handleCommand(int32_t, NUICommandData) override { std::abort(); }
  [[noreturn]] std::vector<PL::Ref<PL::Object>> lanAndTacHazels() override { std::abort(); }
  [[noreturn]] void stopStreamingAndDeleteStreamingViews(bool, bool) override { std::abort(); }
  [[noreturn]] void setMainState(int32_t, int32_t, int32_t) override { std::abort(); }
  [[noreturn]] void switchToView(PL::View*, NUIViewFieldAddress, int32_t, bool) override { std::abort(); }
  [[noreturn]] PL::Ref<PL::View>* connectViewToRemove() override { std::abort(); }

  NUIEngineHandles engine;
  ScreenSlots slots;
};

class ScreenFactoryOnItsOwnTest : public CommonTest {
 protected:
  void SetUp() override {
    CommonTest::SetUp();
    // The archive reads the test's documents folder, which the fixture has just made.
    m_nav.engine.mDataArchiver = PL::Make<NUIDataArchiver>();
  }
  NUIDataArchiver& Archive() { return *m_nav.engine.mDataArchiver; }

  ScreenFactoryNavigatorDouble m_nav;
  NUIScreenFactory m_factory{m_nav};
};

TEST_F(ScreenFactoryOnItsOwnTest, StartUpChoice) {
  const struct {
    bool eula;
    const char* login;
    const char* password;
    int32_t expected;
  } cases[] = {
      {false, "someone@example.invalid", "pw", 2}, {true, "someone@example.invalid", "pw", 4},
      {true, "someone@example.invalid", "", 3},    {true, "", "pw", 3},
      {true, "", "", 3},                           {false, "", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.login) + "/" + c.password);
    Archive().mMiscData->mEulaAccepted = c.eula;
    Archive().mTACLoginViewData->mTACLoginName = c.login;
    Archive().mTACLoginViewData->mTACLoginPassWord = c.password;
    m_nav.mSessionState.mViewToLaunchAtStartUp = -1;
    m_factory.decideViewToLaunch();
    EXPECT_EQ(m_nav.mSessionState.mViewToLaunchAtStartUp, c.expected);
  }
}

TEST_F(ScreenFactoryOnItsOwnTest, LayoutEntriesByViewClass) {
  const std::pair<const char*, const char*> cases[] = {
      {"NUIRCContainerView", "UIRemoteControlView"}, {"NUIHomeChannelView", "UIHomeChannelView"},
      {"NUIFavoriteView", "UIFavoritesView"},        {"NUIOptionsBar", "UIOptionsBarView"},
      {"NUIHelpView", "UIHelpView"},                 {"NUIChannelEntryView", "UIChannelEntryView"},
      {"NUITACLoginView", "UITACLoginView"},         {"NUIConnectView", "UIConnectView"},
      {"NUIStreamingView", nullptr},                 {"UIConnectView", nullptr},
      {"", nullptr},
  };
  // Every entry of the layout list is told apart by its value; an entry named like a view class is not taken.
  int32_t n = 0;
  for (const auto& [cls, entry] : cases)
    if (entry) m_nav.mSessionState.mSizeDict.Set(entry, PL::Value(++n));
  m_nav.mSessionState.mSizeDict.Set("NUIStreamingView", PL::Value(++n));
  for (const auto& [cls, entry] : cases) {
    SCOPED_TRACE(cls);
    const PL::Value* found = m_factory.getSizeDict(cls);
    EXPECT_EQ(found, entry ? m_nav.mSessionState.mSizeDict.Find(entry) : nullptr);
    if (entry) EXPECT_NE(found, nullptr);
  }
  // Without a layout list there is no entry at all.
  m_nav.mSessionState.mSizeDict = PL::Value();
  EXPECT_EQ(m_factory.getSizeDict("NUIOptionsBar"), nullptr);
}

// While the guide-first-time flag is set, the guide launch preference falls back to the last device's, the
// guide's support flags are cleared and the archive is written; once it is clear nothing changes.
TEST_F(ScreenFactoryOnItsOwnTest, FirstLaunchChangesTheArchivedSettingsOnce) {
  const struct {
    bool firstTime;
    int32_t pref, expectedPref;
  } cases[] = {{true, 1, 0}, {true, 0, 0}, {true, 3, 3}, {false, 1, 1}, {false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstTime) + "/" + std::to_string(c.pref));
    Archive().mSettingsViewData->mIsEPGFirstTime = c.firstTime;
    Archive().mSettingsViewData->mLaunchPref = c.pref;
    Archive().mEPGData->mDoesBoxCountrySupportEpg = true;
    Archive().mEPGData->mDoesInputSupportEPG = true;
    Archive().commitAllDataToFile();
    m_factory.changePersistentDataForFirstTime();
    EXPECT_EQ(Archive().mSettingsViewData->mLaunchPref, c.expectedPref);
    EXPECT_FALSE(Archive().mSettingsViewData->mIsEPGFirstTime);
    EXPECT_EQ(Archive().mEPGData->mDoesBoxCountrySupportEpg, !c.firstTime);
    EXPECT_EQ(Archive().mEPGData->mDoesInputSupportEPG, !c.firstTime);
    // What the archive holds is what the factory left.
    auto stored = PL::Make<NUIDataArchiver>();
    EXPECT_EQ(stored->mSettingsViewData->mLaunchPref, c.expectedPref);
    EXPECT_FALSE(stored->mSettingsViewData->mIsEPGFirstTime);
    EXPECT_EQ(stored->mEPGData->mDoesBoxCountrySupportEpg, !c.firstTime);
  }
}

}  // namespace
}  // namespace UI_Test
