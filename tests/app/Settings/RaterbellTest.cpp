// The rating prompt: significant events counted in the user defaults per application version, the prompt
// at the fifth counted event, and what each answer does (H1 for the alert on the main loop).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/NUICustomAlertView.h"
#include "Settings/Raterbell.h"
#include "app/AlertsOnScreen.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Settings.h"
#include "platform/ui/UserDefaults.h"

namespace NUI_Test {
namespace {

class RaterbellTest : public HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    HeadlessViewManagerTest::SetUp();
    MakeViewManager();
    m_savedReport = Raterbell::sharedInstance().mReportCode;
    Raterbell::sharedInstance().mReportCode = [this](int32_t code) { m_codes.push_back(code); };
  }
  void TearDown() override {
    Raterbell::sharedInstance().mReportCode = m_savedReport;
    HeadlessViewManagerTest::TearDown();
  }
  static PL::UserDefaults& D() { return PL::UserDefaults::Standard(); }
  std::vector<NUICustomAlertView*> Alerts() const { return NUI_Test::AlertsIn(m_vm->mViewController->GetView()); }
  // One counted stream start as the view manager makes it: true when the prompt came up.
  bool Event() {
    Raterbell::userDidSignificantEvent(false);
    const bool due = Raterbell::checkAndRate();
    Turn();
    EXPECT_EQ(Alerts().size(), due ? 1u : 0u);
    return due;
  }
  void Answer(int32_t index) {
    std::vector<NUICustomAlertView*> alerts = Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    NUICustomButtonView* buttons[] = {alerts[0]->mButton1(), alerts[0]->mButton2(), alerts[0]->mButton3()};
    ASSERT_TRUE(buttons[index]);
    buttons[index]->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    EXPECT_TRUE(Alerts().empty());
  }
  // Runs the application as another version from here on.
  void NewVersion(const std::string& version) {
    SE_Test::TempDir& bundle = *m_bundles.emplace_back(std::make_unique<SE_Test::TempDir>());
    std::filesystem::copy(Resource(""), bundle.Path(), std::filesystem::copy_options::recursive);
    WriteFile(bundle.File("Info.plist"),
              R"({"CFBundleIdentifier": "com.example.tavra-app", "CFBundleName": "Tavra", "CFBundleVersion": ")" +
                  version + R"("})");
    PL::Settings::Update([&bundle](PL::Settings& s) { s.resourceDirectory = bundle.Path(); });
  }
  std::vector<int32_t> m_codes;
  std::function<void(int32_t)> m_savedReport;
  std::vector<std::unique_ptr<SE_Test::TempDir>> m_bundles;
};

TEST_F(RaterbellTest, FifthCountedEventPromptsAndTheAnswersDecide) {
  // Four events: no prompt; the fifth shows it, with the application's name in its texts.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_FALSE(Event()) << i;
    EXPECT_EQ(D().Integer(Raterbell::kSignificantEventCount), i);
  }
  EXPECT_EQ(D().String(Raterbell::kCurrentVersion), std::optional<std::string>("1.0"));
  EXPECT_EQ(D().Double(Raterbell::kFirstUseDate), 1700000000.0);
  ASSERT_TRUE(Event());
  NUICustomAlertView* prompt = Alerts()[0];
  ASSERT_TRUE(prompt->mTitle() && prompt->mButton3());
  EXPECT_EQ(prompt->mTitle()->Text(), "Rate Tavra");
  EXPECT_EQ(prompt->mButton1()->mLabel()->Text(), "Rate Tavra");

  // Remind later: the count starts again; five more events prompt again.
  Answer(1);
  EXPECT_EQ(m_codes, std::vector<int32_t>{Raterbell::kCodeRemindLater});
  EXPECT_EQ(D().Integer(Raterbell::kSignificantEventCount), 0);
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(Event()) << i;
  // A failed connection between counted starts sets the count back.
  Raterbell::resetSignificantCount();
  EXPECT_EQ(D().Integer(Raterbell::kSignificantEventCount), 0);
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(Event()) << i;
  ASSERT_TRUE(Event());

  // Rate: the store page opens and the prompt never returns for this version.
  Answer(0);
  EXPECT_EQ(m_codes.back(), Raterbell::kCodeRate);
  EXPECT_TRUE(D().Bool(Raterbell::kRatedCurrentVersion));
  EXPECT_EQ(PL::Application::Shared().OpenedURLs(),
            std::vector<std::string>{PL::Settings::Current().storeReviewUrl});
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(Event()) << i;

  // A new version clears the answers and the counts; the event that found it does not count.
  NewVersion("2.0");
  EXPECT_FALSE(Event());
  EXPECT_EQ(D().String(Raterbell::kCurrentVersion), std::optional<std::string>("2.0"));
  EXPECT_EQ(D().Integer(Raterbell::kSignificantEventCount), 0);
  EXPECT_FALSE(D().Bool(Raterbell::kRatedCurrentVersion));
  EXPECT_EQ(D().Double(Raterbell::kFirstUseDate), 0.0);
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(Event()) << i;
  ASSERT_TRUE(Event());

  // Do not rate: never again for this version, until the next one.
  Answer(2);
  EXPECT_EQ(m_codes.back(), Raterbell::kCodeDoNotRate);
  EXPECT_TRUE(D().Bool(Raterbell::kDeclinedToRate));
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(Event()) << i;
  NewVersion("3.0");
  EXPECT_FALSE(Event());
  EXPECT_FALSE(D().Bool(Raterbell::kDeclinedToRate));
  EXPECT_EQ(m_codes.size(), 3u);
}

TEST_F(RaterbellTest, OnlyStreamsOnTheFirstFamilysModelsCount) {
  // Model code -> whether a stream started on it counts (-1: a device whose model could not be read).
  // Four of the five count here; the fifth, below, is the one that brings the prompt up.
  const std::pair<int32_t, bool> cases[] = {{7, true},   {8, true},  {13, true},  {17, true},  {-1, false},
                                            {0, false},  {6, false}, {9, false},  {12, false}, {14, false},
                                            {16, false}, {19, false}, {26, false}};
  for (const auto& [model, counts] : cases) {
    const int64_t before = D().Integer(Raterbell::kSignificantEventCount);
    EXPECT_FALSE(Raterbell::streamStartedOnModel(model)) << model;
    EXPECT_EQ(D().Integer(Raterbell::kSignificantEventCount), before + (counts ? 1 : 0)) << model;
  }
  EXPECT_EQ(D().Integer(Raterbell::kSignificantEventCount), 4);
  // The fifth counted start brings the prompt up and says so.
  EXPECT_TRUE(Raterbell::streamStartedOnModel(18));
  Turn();
  EXPECT_EQ(Alerts().size(), 1u);
}

TEST_F(RaterbellTest, UsesCountedOnTheirOwnThreadNeverPromptWithoutTheFlag) {
  // Counted uses do not count as significant events; with the flag and the events due, they prompt.
  D().SetInteger(Raterbell::kSignificantEventCount, 5);
  D().SetString(Raterbell::kCurrentVersion, "1.0");
  Raterbell::appEnteredForeground(false);
  ASSERT_TRUE(Poll([] { return !Raterbell::isCounting(); }));
  EXPECT_EQ(D().Integer(Raterbell::kUseCount), 1);
  Turn();
  EXPECT_TRUE(Alerts().empty());
  Raterbell::appLaunched();
  ASSERT_TRUE(Poll([this] { return !Raterbell::isCounting() && Alerts().size() == 1u; }));
  EXPECT_EQ(D().Integer(Raterbell::kUseCount), 2);
  EXPECT_EQ(D().Integer(Raterbell::kSignificantEventCount), 5);
  Answer(1);
}

}  // namespace
}  // namespace NUI_Test
