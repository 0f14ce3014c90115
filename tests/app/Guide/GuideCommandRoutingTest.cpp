// The guide controller as the guide screen's delegate, over a navigator that records what the controller
// asks of it: the guide's commands (106-116) run in the controller's table and every other number goes to
// the navigator's dispatcher with the caller's data; a chosen programme is counted only while usage counting
// is allowed; the query parameters of command 108 are kept. With a real view manager: the guide screens it
// makes talk to its guide controller, and the view manager is that controller's navigator.
#include <string>
#include <vector>

#include "Analytics/NUIReporterCount.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIEPGView.h"
#include "Guide/NUIGuideController.h"
#include "ViewManager/ViewCommands.h"
#include "app/Guide/RecordingGuideNavigator.h"
#include "app/ViewManager/HeadlessViewManager.h"

namespace NUI_Test {
namespace {

using Call = RecordingGuideNavigator::Call;

TEST(GuideCommandRouting, GuideCommandsRunHereOthersGoToTheNavigator) {
  auto item = PL::Make<NUIEPGCellItem>();
  auto params = PL::Make<NUIEPGQueryParams>();
  std::string text = "event";
  int32_t index = 3;
  struct Case {
    int32_t command;
    NUICommandData data;
    std::vector<Call> calls;
  } cases[] = {
      {EEPGViewCloseCmd, nullptr, {{"leaveGuideScreen", 0, nullptr}}},
      {EEPGViewCellClickedCmd, item.Get(), {{"tuneToGuideProgramme", 0, item.Get()}}},
      {EEPGViewCellClickedCmd, nullptr, {{"tuneToGuideProgramme", 0, nullptr}}},
      {EEPGViewDownloadMasterListCmd, nullptr, {{"downloadFavList", 0, nullptr}}},
      {ELaunchEPGCmd, nullptr, {{"showFirstTimeEPGLaunchTipMessage", 0, nullptr}}},
      // Guide commands whose work needs a guide query manager, an account session or a guide screen.
      {EEPGViewUpdateFavoritesCmd, nullptr, {}},
      {EEPGViewQueryCmd, params.Get(), {}},
      {EEPGViewCancelQueryCmd, nullptr, {}},
      {EEPGViewLastUpdateTimeCmd, nullptr, {}},
      {EEPGViewRefreshCmd, nullptr, {}},
      {EEPGPurgeCmd, nullptr, {}},
      {EEPGViewRefreshFavoritesCmd, nullptr, {}},
      // What the guide screen sends of other groups, and numbers of no group: the navigator's, with the data.
      {EEPGViewFavoritesDoneCmd, nullptr, {{"handleCommand", EEPGViewFavoritesDoneCmd, nullptr}}},
      {ELogEventCmd, &text, {{"handleCommand", ELogEventCmd, &text}}},
      {ECommitDataCmd, nullptr, {{"handleCommand", ECommitDataCmd, nullptr}}},
      {EChangeVideoQualityViewHelpCmd, &index, {{"handleCommand", EChangeVideoQualityViewHelpCmd, &index}}},
      {EFavoriteViewSelectCmd, &index, {{"handleCommand", EFavoriteViewSelectCmd, &index}}},
      {0, &index, {{"handleCommand", 0, &index}}},
      {43, nullptr, {{"handleCommand", 43, nullptr}}},
      {133, nullptr, {{"handleCommand", 133, nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RecordingGuideNavigator navigator;
    NUIGuideController controller(navigator);
    NUIEPGViewDelegate& delegate = controller;
    delegate.handleCommand(c.command, c.data);
    EXPECT_EQ(navigator.calls, c.calls);
    EXPECT_EQ(NUIGuideController::IsGuideCommand(c.command),
              c.command >= EEPGViewCloseCmd && c.command <= ELaunchEPGCmd);
  }
}

TEST(GuideCommandRouting, OnlyTheGuideNumbersAreTheGuides) {
  for (int32_t command = -1; command <= kUILastCommand + 1; ++command) {
    SCOPED_TRACE(command);
    EXPECT_EQ(NUIGuideController::IsGuideCommand(command), command >= 106 && command <= 116);
  }
}

TEST(GuideCommandRouting, QueryParametersAreKeptAndHeld) {
  RecordingGuideNavigator navigator;
  NUIGuideController controller(navigator);
  PL::Object* kept = nullptr;
  {
    auto params = PL::Make<NUIEPGQueryParams>();
    kept = params.Get();
    controller.handleCommand(EEPGViewQueryCmd, params.Get());
  }
  // The screen's reference is gone; the controller's keeps the parameters alive for the prefetch query.
  EXPECT_EQ(controller.mEPGQueryParam, kept);
  EXPECT_EQ(controller.mEPGQueryParamHeld.Get(), kept);
  EXPECT_EQ(controller.getCurrentTavraBoxId(), 9);
}

TEST(GuideCommandRouting, ChosenProgrammeCountedOnlyWhileAllowed) {
  struct Case {
    bool allowed;
    bool withItem;
    int32_t filter;  // -1: no query parameters
    std::vector<std::string> names;
    int32_t onAir, starting;
  } cases[] = {
      {true, true, 0, {"setCallSignName:WXYZ", "setEpgShowName:News", "tuneToGuideProgramme"}, 1, 0},
      {true, true, 1, {"setCallSignName:WXYZ", "setEpgShowName:News", "tuneToGuideProgramme"}, 0, 1},
      {true, true, 2, {"setCallSignName:WXYZ", "setEpgShowName:News", "tuneToGuideProgramme"}, 0, 0},
      {true, true, -1, {"setCallSignName:WXYZ", "setEpgShowName:News", "tuneToGuideProgramme"}, 0, 0},
      {true, false, 0, {"tuneToGuideProgramme"}, 0, 0},
      {false, true, 0, {"tuneToGuideProgramme"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.allowed << c.withItem << c.filter);
    RecordingGuideNavigator navigator;
    navigator.countingAllowed = c.allowed;
    NUIGuideController controller(navigator);
    if (c.filter >= 0) {
      auto params = PL::Make<NUIEPGQueryParams>();
      params->mFilterType = c.filter;
      controller.handleCommand(EEPGViewQueryCmd, params.Get());
    }
    auto item = PL::Make<NUIEPGCellItem>();
    item->mCallSign = "WXYZ";
    item->mShowTitle = "News";
    controller.handleCommand(EEPGViewCellClickedCmd, c.withItem ? item.Get() : nullptr);
    std::vector<std::string> names;
    for (const Call& call : navigator.calls) names.push_back(call.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(navigator.counter->getIntPropCount(10), c.onAir);
    EXPECT_EQ(navigator.counter->getIntPropCount(11), c.starting);
  }
}

class GuideControllerOwnershipTest : public HeadlessViewManagerTest {};

TEST_F(GuideControllerOwnershipTest, ViewManagerMakesTheGuideScreensWithItsController) {
  MakeViewManager();
  NUIGuideController* controller = m_vm->guideController();
  ASSERT_TRUE(controller);
  EXPECT_EQ(&controller->mNavigator, static_cast<NUIGuideNavigator*>(m_vm.Get()));
  // The blank guide (no guide data): its commands reach the view manager's guide controller.
  m_vm->launchBlankEPGScreen();
  auto* guide = dynamic_cast<NUIEPGView*>(m_vm->mEPGView.Get());
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->mProtocolObject, static_cast<NUIEPGViewDelegate*>(controller));
  EXPECT_EQ(m_vm->guideView(), guide);
}

}  // namespace
}  // namespace NUI_Test
