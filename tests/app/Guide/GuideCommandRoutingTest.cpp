// The guide controller as the guide screen's delegate, over a navigator that records what the controller
// asks of it: the guide's commands (106-116) run in the controller's table and every other number goes to
// the navigator's dispatcher with the caller's data; a chosen programme is counted only while usage counting
// is allowed; the query parameters of command 108 are kept; the guide's close and a chosen row lead, by main
// state, to the home screen, the connect screen or the video alone. With a real view manager: the guide
// screens it makes talk to its guide controller, and the view manager is that controller's navigator (and the
// favourites controller's).
#include <string>
#include <utility>
#include <vector>

#include "Account/NUIConnectView.h"
#include "Analytics/NUIReporterCount.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/NUIEPGData.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIEPGView.h"
#include "Guide/NUIFavoritesController.h"
#include "Guide/NUIGuideController.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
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
  const std::vector<Call> chosen = {{"markCustomIr"}, {"logWrenEventWithFIDAndMsg:EPG: Program Selected"}};
  struct Case {
    int32_t command;
    NUICommandData data;
    std::vector<Call> calls;
  } cases[] = {
      // Leaving the guide screen and a chosen row run here (by main state: GuideCloseAndChosenRowByMainState);
      // outside the guide's states a row is only logged and marks the next connection.
      {EEPGViewCloseCmd, nullptr, {}},
      {EEPGViewCellClickedCmd, item.Get(), chosen},
      {EEPGViewCellClickedCmd, nullptr, chosen},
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
  // The current device id is the archived guide data's last device.
  auto archiver = PL::Make<NUIDataArchiver>();
  ASSERT_TRUE(archiver->mEPGData);
  archiver->mEPGData->mLastConnectedBoxId = 9;
  navigator.archiver = archiver.Get();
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
  // The chosen row's own steps (outside the guide's states): the next connection marked, the choice logged.
  const char* const kMark = "markCustomIr";
  const char* const kChosenLog = "logWrenEventWithFIDAndMsg:EPG: Program Selected";
  struct Case {
    bool allowed;
    bool withItem;
    int32_t filter;  // -1: no query parameters
    std::vector<std::string> names;
    int32_t onAir, starting;
  } cases[] = {
      {true, true, 0, {"setCallSignName:WXYZ", "setEpgShowName:News", kMark, kChosenLog}, 1, 0},
      {true, true, 1, {"setCallSignName:WXYZ", "setEpgShowName:News", kMark, kChosenLog}, 0, 1},
      {true, true, 2, {"setCallSignName:WXYZ", "setEpgShowName:News", kMark, kChosenLog}, 0, 0},
      {true, true, -1, {"setCallSignName:WXYZ", "setEpgShowName:News", kMark, kChosenLog}, 0, 0},
      {true, false, 0, {kMark, kChosenLog}, 0, 0},
      {false, true, 0, {kMark, kChosenLog}, 0, 0},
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

// The guide's close (106) and a chosen row (114) by main state: from the guide, home with a flip from the
// right, or a new connect screen (connect type 3, main state connecting) that replaces the one in its slot;
// over the video, the guide slides off and the row's channel is tuned; in any other state a close does
// nothing and a row is only logged. The switch leaves the guide's slot, which it empties.
TEST(GuideCommandRouting, GuideCloseAndChosenRowByMainState) {
  using Names = std::vector<std::pair<std::string, int32_t>>;
  const Names chosen = {{"markCustomIr", 0}, {"logWrenEventWithFIDAndMsg:EPG: Program Selected", 0}};
  auto Then = [](Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string connecting = "setMainState:" + std::to_string(EMainStateConnecting) + ",0,0";
  const std::string home = "setMainState:" + std::to_string(EMainStateHome) + ",0,0";
  enum Screen { kNone, kHome, kConnect };
  struct Case {
    const char* name;
    int32_t command;
    int32_t main;
    bool withItem;
    Names calls;
    Screen switchedTo;  // the slot of the view a full-screen switch brought in
    bool dPadCleared = false;  // the session's D-pad-during-start flag (set before) cleared
  } cases[] = {
      {"close from the guide", EEPGViewCloseCmd, EMainStateGuide, false,
       {{home, 0}, {"createNonStreamingView", 0}, {"switchToView", EViewTransitionFlipFromRight}}, kHome},
      {"close over the video", EEPGViewCloseCmd, EMainStateStreaming, false,
       {{"showAcitivityIndicator", 1},
        {"setSubState", EStreamingSubStateVideoOnly},
        {"removeStreamingSubView", EViewTransitionStreamingSlideFromRight}},
       kNone},
      {"close at home", EEPGViewCloseCmd, EMainStateHome, false, {}, kNone},
      {"close while connecting", EEPGViewCloseCmd, EMainStateConnecting, false, {}, kNone},
      {"row from the guide", EEPGViewCellClickedCmd, EMainStateGuide, true,
       Then(chosen, {{connecting, 0}, {"setLabelForConnectingView", 3}, {"switchToView", -1}}),
       kConnect},
      {"no row from the guide", EEPGViewCellClickedCmd, EMainStateGuide, false,
       Then(chosen, {{connecting, 0}, {"setLabelForConnectingView", 3}, {"switchToView", -1}}),
       kConnect},
      {"row over the video", EEPGViewCellClickedCmd, EMainStateStreaming, true,
       Then(chosen, {{"switchToChannelNumber:7", 0},
                     {"setSubState", EStreamingSubStateVideoOnly},
                     {"removeStreamingSubView", EViewTransitionStreamingFade}}),
       kNone, true},
      {"no row over the video", EEPGViewCellClickedCmd, EMainStateStreaming, false, chosen, kNone},
      {"row at home", EEPGViewCellClickedCmd, EMainStateHome, true, chosen, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingGuideNavigator navigator;
    navigator.main = c.main;
    navigator.mSessionState.mShowDPadDuringStreamStart = true;
    navigator.guideSlot = PL::Make<PL::View>();
    PL::Ref<NUIConnectView> oldConnect = PL::Make<NUIConnectView>("LocatingText", nullptr, PL::Value());
    navigator.connectSlot = oldConnect;
    NUIGuideController controller(navigator);
    auto item = PL::Make<NUIEPGCellItem>();
    item->mChannelNumber = "7";
    if (c.command == EEPGViewCloseCmd)
      controller.handleCommand(c.command, nullptr);
    else
      controller.handleCommand(c.command, c.withItem ? item.Get() : nullptr);

    Names names;
    for (const Call& call : navigator.calls) names.emplace_back(call.name, call.number);
    EXPECT_EQ(names, c.calls);
    EXPECT_EQ(navigator.mSessionState.mShowDPadDuringStreamStart, !c.dPadCleared);
    // An overlay leaves from the guide's slot; so does a full-screen switch, which empties it.
    for (const Call& call : navigator.calls)
      if (call.name == "removeStreamingSubView") EXPECT_EQ(call.data, &navigator.guideSlot);
    const bool switched = c.switchedTo != kNone;
    EXPECT_EQ(navigator.from, switched ? std::vector<const void*>{&navigator.guideSlot} : std::vector<const void*>{});
    EXPECT_EQ(static_cast<bool>(navigator.guideSlot), !switched);
    if (switched) {
      ASSERT_FALSE(navigator.calls.empty());
      const PL::View* brought = c.switchedTo == kHome ? navigator.homeSlot.Get() : navigator.connectSlot.Get();
      ASSERT_TRUE(brought);
      EXPECT_EQ(navigator.calls.back().data, brought);
    }
    // A row from the guide makes a new connect screen ("LocatingText") for the navigator's command target;
    // otherwise the connect screen is left as it was.
    if (c.switchedTo == kConnect) {
      ASSERT_TRUE(navigator.connectSlot);
      EXPECT_NE(navigator.connectSlot.Get(), oldConnect.Get());
      EXPECT_EQ(navigator.connectSlot->TextKey(), "LocatingText");
      EXPECT_EQ(navigator.connectSlot->mProtocolObject, &navigator.commands);
    } else {
      EXPECT_EQ(navigator.connectSlot.Get(), oldConnect.Get());
    }
  }
}

class GuideControllerOwnershipTest : public HeadlessViewManagerTest {};

TEST_F(GuideControllerOwnershipTest, ViewManagerMakesTheGuideScreensWithItsController) {
  MakeViewManager();
  NUIGuideController* controller = m_vm->guideController();
  ASSERT_TRUE(controller);
  EXPECT_EQ(&controller->mNavigator, static_cast<NUIGuideNavigator*>(m_vm.Get()));
  // The blank guide (no guide data): its commands reach the view manager's guide controller.
  m_vm->mGuide->launchBlankEPGScreen();
  auto* guide = dynamic_cast<NUIEPGView*>(m_vm->mEPGView.Get());
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->mProtocolObject, static_cast<NUIEPGViewDelegate*>(controller));
  EXPECT_EQ(m_vm->guideView(), guide);
  // The favourites controller is the view manager's too, with the view manager as its navigator.
  ASSERT_TRUE(m_vm->mFavorites);
  EXPECT_EQ(&m_vm->mFavorites->mNavigator, static_cast<NUIFavoritesNavigator*>(m_vm.Get()));
}

}  // namespace
}  // namespace NUI_Test
