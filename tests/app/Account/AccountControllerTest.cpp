// The account controller on its own, with a navigator double in place of the view manager: which view
// commands are the controller's, what each asks of the navigator in order (state, subjects, switch, send),
// which screen it leaves in which slot with what text and subject, and that the screens it makes send
// their commands to the navigator's dispatcher.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Account/NUIAccountController.h"
#include "Settings/NUIFeedbackSubjectsScreen.h"
#include "Settings/NUIFeedbackView.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUITPMState.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/ViewSwitchingStandIn.h"

namespace UI_Test {
namespace {

// Stands in for the view manager: notes every call in order, naming a switch's source slot.
class NavigatorDouble final : public NUIAccountNavigator {
 public:
  NUIViewSwitching& commandTarget() override { return dispatcher; }
  void setMainState(int32_t state) override { calls.push_back("main state " + std::to_string(state)); }
  void switchToView(PL::View* newView, NUIViewFieldAddress from, int32_t transition, bool retain) override {
    calls.push_back("switch to " + SlotOf(newView) + " from " + SlotName(from) + " transition " +
                    std::to_string(transition) + (retain ? " retained" : ""));
  }
  NUIViewFieldAddress settingsViewField() override { return &settings; }
  void backToSettings(NUIViewFieldAddress from) override { calls.push_back("settings from " + SlotName(from)); }
  void populateFeedbackSubjects() override { calls.push_back("subjects"); }
  const std::vector<PL::Ref<PL::Object>>& feedbackSubjects() const override { return subjects; }
  void sendFeedbackRecord(const std::string& text) override { calls.push_back("send " + text); }

  std::string SlotName(NUIViewFieldAddress from) const {
    if (!controller) return "?";
    if (from.Address() == &settings) return "settings";
    if (from.Address() == &controller->mFeedbackView) return "form";
    if (from.Address() == &controller->mFeedbackSubjectsView) return "subjects";
    return "elsewhere";
  }
  std::string SlotOf(PL::View* view) const {
    if (!controller || !view) return "nothing";
    if (view == controller->mFeedbackView.Get()) return "form";
    if (view == controller->mFeedbackSubjectsView.Get()) return "subjects";
    return "elsewhere";
  }

  ViewSwitchingStandIn dispatcher;
  PL::Ref<PL::View> settings = PL::Make<PL::View>();
  std::vector<PL::Ref<PL::Object>> subjects;
  const NUIAccountController* controller = nullptr;
  std::vector<std::string> calls;
};

PL::Ref<PL::Object> Subject(const std::string& text) {
  auto s = PL::Make<NUIFeedbackSubjects>();
  s->mSubject = text;
  s->mMapping = text + "-map";
  return s;
}

using Calls = std::vector<std::string>;

class AccountControllerTest : public CommonTest {};

TEST_F(AccountControllerTest, CommandsItRunsAndWhatTheyAskOfTheNavigator) {
  struct Case {
    const char* name;
    int32_t command;
    std::optional<std::string> formText;   // a form on hand with this text (none: no form)
    int32_t formSubject;
    std::optional<int32_t> listSubject;    // a subjects list on hand with this choice (none: no list)
    std::string keptText;                  // the controller's kept text before
    std::optional<std::string> data;       // the command's text data
    bool handled;
    Calls calls;
    const char* shown;                      // the slot now holding a new screen ("" none)
    std::string keptTextAfter;
    int32_t shownSubject;                   // the new screen's chosen subject
    std::string shownFormText;              // a new form's text
  };
  const Case cases[] = {
      {"feedback from settings drops a kept text", ESettingsViewFeedbackCmd, {}, -1, {}, "leftover", {}, true,
       {"main state 19", "subjects", "switch to subjects from settings transition 6"}, "subjects", "", -1, ""},
      {"subjects from a filled form keep its text and subject", EFeedbackViewSubjectsCmd, "slow start", 2, {}, "",
       {}, true, {"main state 19", "switch to subjects from form transition 6"}, "subjects", "slow start", 2, ""},
      {"subjects without a form", EFeedbackViewSubjectsCmd, {}, -1, {}, "old", {}, true,
       {"main state 19", "switch to subjects from form transition 6"}, "subjects", "", -1, ""},
      {"form cancel", EFeedbackViewCancelCmd, "typed", 1, {}, "", {}, true, {"settings from form"}, "", "", -1, ""},
      {"send with a text", EFeedbackViewSendCmd, "typed", 1, {}, "", "it stalls", true, {"send it stalls"}, "", "",
       -1, ""},
      {"send without a text", EFeedbackViewSendCmd, "typed", 1, {}, "", {}, true, {}, "", "", -1, ""},
      {"send without a text or a form", EFeedbackViewSendCmd, {}, -1, {}, "", {}, true, {}, "", "", -1, ""},
      {"subjects return", EFeedbackSubjectsReturnCmd, {}, -1, 0, "", {}, true, {"settings from subjects"}, "", "",
       -1, ""},
      {"subject chosen brings the kept text back", EFeedbackSubjectsSelectCmd, {}, -1, 3, "keep me", {}, true,
       {"main state 17", "switch to form from subjects transition 7"}, "form", "", 3, "keep me"},
      {"subject chosen without a list", EFeedbackSubjectsSelectCmd, {}, -1, {}, "", {}, true,
       {"main state 17", "switch to form from subjects transition 7"}, "form", "", -1, ""},
      {"another settings command", ESettingsViewHomeChannelCmd, {}, -1, {}, "kept", {}, false, {}, "", "kept", -1,
       ""},
      {"a login command", ETACLoginViewLoginCmd, {}, -1, {}, "", {}, false, {}, "", "", -1, ""},
      {"a guide command", EEPGViewCloseCmd, {}, -1, {}, "", {}, false, {}, "", "", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavigatorDouble nav;
    nav.subjects = {Subject("a"), Subject("b"), Subject("c"), Subject("d")};
    NUIAccountController controller(nav);
    nav.controller = &controller;
    if (c.formText) {
      controller.mFeedbackView = PL::Make<NUIFeedbackView>(&nav.dispatcher, *c.formText, nav.subjects, c.formSubject);
    }
    if (c.listSubject)
      controller.mFeedbackSubjectsView =
          PL::Make<NUIFeedbackSubjectsScreen>(&nav.dispatcher, nav.subjects, *c.listSubject, false);
    controller.mFeedbackText = c.keptText;
    const PL::Ref<PL::View> formBefore = controller.mFeedbackView;
    const PL::Ref<PL::View> listBefore = controller.mFeedbackSubjectsView;
    std::string text = c.data.value_or("");

    EXPECT_EQ(controller.handleAccountCommand(c.command, c.data ? &text : nullptr), c.handled);
    EXPECT_EQ(NUIAccountController::IsAccountControllerCommand(c.command), c.handled);
    EXPECT_EQ(nav.calls, c.calls);
    EXPECT_EQ(controller.mFeedbackText, c.keptTextAfter);
    const std::string shown = c.shown;
    if (shown == "subjects") {
      auto* list = dynamic_cast<NUIFeedbackSubjectsScreen*>(controller.mFeedbackSubjectsView.Get());
      ASSERT_NE(list, nullptr);
      EXPECT_NE(controller.mFeedbackSubjectsView, listBefore);
      EXPECT_EQ(list->mSelectedSubject, c.shownSubject);
      EXPECT_EQ(list->mGoToSettingsOnBack, c.command == ESettingsViewFeedbackCmd);
      EXPECT_EQ(list->mProtocolObject, &nav.dispatcher);
      EXPECT_EQ(list->mSubjects.size(), nav.subjects.size());
      EXPECT_EQ(controller.mFeedbackView, formBefore);
    } else if (shown == "form") {
      auto* form = dynamic_cast<NUIFeedbackView*>(controller.mFeedbackView.Get());
      ASSERT_NE(form, nullptr);
      EXPECT_NE(controller.mFeedbackView, formBefore);
      EXPECT_EQ(form->mSelectedSubject, c.shownSubject);
      EXPECT_EQ(form->mTextField->Text(), c.shownFormText);
      EXPECT_EQ(form->mProtocolObject, &nav.dispatcher);
      EXPECT_EQ(controller.mFeedbackSubjectsView, listBefore);
    } else {
      EXPECT_EQ(controller.mFeedbackView, formBefore);
      EXPECT_EQ(controller.mFeedbackSubjectsView, listBefore);
    }
    EXPECT_TRUE(nav.dispatcher.states.empty());
    EXPECT_TRUE(nav.dispatcher.commands.empty());
  }
}

// The controller's commands are exactly 22 and 27-31, all of the account group; every other number,
// including those outside the command range, is left to the view manager.
TEST_F(AccountControllerTest, ItsCommandsAreTheFeedbackScreensAndNoOther) {
  NavigatorDouble nav;
  NUIAccountController controller(nav);
  for (int32_t command = -1; command <= kUILastCommand + 2; ++command) {
    SCOPED_TRACE(command);
    const bool its = command == ESettingsViewFeedbackCmd ||
                     (command >= EFeedbackViewSubjectsCmd && command <= EFeedbackSubjectsSelectCmd);
    EXPECT_EQ(NUIAccountController::IsAccountControllerCommand(command), its);
    if (its) EXPECT_EQ(UICommandGroupOf(command), EUICommandGroup::Account);
    if (!its) EXPECT_FALSE(controller.handleAccountCommand(command, nullptr));
  }
  EXPECT_TRUE(nav.calls.empty());
}

}  // namespace
}  // namespace UI_Test
