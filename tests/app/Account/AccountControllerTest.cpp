// The account controller on its own, with a navigator double in place of the view manager: which view
// commands are the controller's, what each asks of the navigator in order (state, subjects, screens made,
// switch, account requests, what it starts in other features, send), which screen it leaves in which slot
// with what text and subject, and that the screens it makes send their commands to the navigator's
// dispatcher. (The directory screen's commands are the directory controller's: tests/app/Directory/.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Account/NUIAccountController.h"
#include "Account/NUIAddTavraboxView.h"
#include "Account/NUIConnectView.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/SettingsRecords.h"
#include "Common/NUICustomAlertView.h"
#include "Settings/NUIFeedbackSubjectsScreen.h"
#include "Settings/NUIFeedbackView.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUITPMState.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "platform/ui/Application.h"

namespace UI_Test {
namespace {

// Stands in for the view manager: notes every call in order, naming a switch's source slot; its screen
// factories put a new screen in their slot, and its answers are set per case.
class AccountNavigatorDouble final : public NUIAccountNavigator {
 public:
  NUIViewSwitching& commandTarget() override { return dispatcher; }
  int32_t mainState() const override { return main; }
  void setMainState(int32_t state) override { calls.push_back("main state " + std::to_string(state)); }
  bool getBoolFlagValue(uint32_t mask) const override { return (booleanState & mask) != 0; }
  PL::Ref<NUIConnectView>& connectView() override { return connect; }
  PL::Ref<PL::View>& loginView() override { return login; }
  PL::Ref<PL::View>& addDeviceView() override { return addDevice; }
  PL::Ref<PL::View>& directoryView() override { return directory; }
  PL::Ref<PL::View>& homeView() override { return home; }
  void ensureConnectView(const std::string& textKey) override {
    calls.push_back("connect screen " + textKey);
    if (!connect) connect = PL::Make<NUIConnectView>(textKey, nullptr, PL::Value());
  }
  void createTACLoginView() override { Made("login", login); }
  void createDirectoryViewWithMode(int32_t mode) override { Made("directory " + std::to_string(mode), directory); }
  void createNonStreamingView() override { Made("home", home); }
  void createSettingsView() override { Made("settings", settings); }
  NUIDataArchiver* dataArchiver() override { return archive.Get(); }
  int32_t getLastConnectedBoxIndex() override { return lastRow; }
  void doTACLogout() override { calls.push_back("logout"); }
  void resetDataOnEmailIdChange() override { calls.push_back("reset account"); }
  bool addTavraBox(PL::Object*) override {
    calls.push_back("add device");
    return requestsGo;
  }
  void switchToConnecting(int32_t type, NUIViewFieldAddress from, int32_t transition) override {
    calls.push_back("connecting " + std::to_string(type) + " from " + SlotName(from) + " transition " +
                    std::to_string(transition));
  }
  void cancelConnecting() override { calls.push_back("cancel connecting"); }
  void stopStreamingSwitchToNonStreamingView(int32_t transition) override {
    calls.push_back("stop streaming, home transition " + std::to_string(transition));
  }
  void launchGuideFromHome() override { calls.push_back("guide from home"); }
  void createViVavidViewController() override { calls.push_back("vi vavid"); }
  void switchToView(PL::View* newView, NUIViewFieldAddress from, int32_t transition, bool retain) override {
    calls.push_back("switch to " + SlotOf(newView) + " from " + SlotName(from) + " transition " +
                    std::to_string(transition) + (retain ? " retained" : ""));
  }
  NUIViewFieldAddress settingsViewField() override { return &settings; }
  void backToSettings(NUIViewFieldAddress from) override { calls.push_back("settings from " + SlotName(from)); }
  void populateFeedbackSubjects() override { calls.push_back("subjects"); }
  const std::vector<PL::Ref<PL::Object>>& feedbackSubjects() const override { return subjects; }
  void sendFeedbackRecord(const std::string& text) override { calls.push_back("send " + text); }

  void Made(const std::string& name, PL::Ref<PL::View>& slot) {
    calls.push_back("made " + name);
    slot = PL::Make<PL::View>();
  }

  std::string SlotName(NUIViewFieldAddress from) const {
    if (!controller) return "?";
    if (from.Address() == &settings) return "settings";
    if (from.Address() == &connect) return "connect";
    if (from.Address() == &login) return "login";
    if (from.Address() == &addDevice) return "add";
    if (from.Address() == &directory) return "directory";
    if (from.Address() == &home) return "home";
    if (from.Address() == &controller->mFeedbackView) return "form";
    if (from.Address() == &controller->mFeedbackSubjectsView) return "subjects";
    return "elsewhere";
  }
  std::string SlotOf(PL::View* view) const {
    if (!controller || !view) return "nothing";
    if (view == settings.Get()) return "settings";
    if (view == connect.Get()) return "connect";
    if (view == login.Get()) return "login";
    if (view == addDevice.Get()) return "add";
    if (view == directory.Get()) return "directory";
    if (view == home.Get()) return "home";
    if (view == controller->mFeedbackView.Get()) return "form";
    if (view == controller->mFeedbackSubjectsView.Get()) return "subjects";
    return "elsewhere";
  }

  ViewSwitchingStandIn dispatcher;
  PL::Ref<PL::View> settings = PL::Make<PL::View>();
  PL::Ref<NUIConnectView> connect;
  PL::Ref<PL::View> login, addDevice, directory, home;
  PL::Ref<NUIDataArchiver> archive;
  int32_t main = EMainStateNone;
  uint32_t booleanState = 0;
  int32_t lastRow = -1;
  bool requestsGo = true;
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
      {"a logout command", ESettingsViewLogoutCmd, {}, -1, {}, "", {}, false, {}, "", "", -1, ""},
      {"a guide command", EEPGViewCloseCmd, {}, -1, {}, "", {}, false, {}, "", "", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountNavigatorDouble nav;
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

// The connect screen's cancel, the login and add-a-device forms and the home screen: for each command in the
// states it tests, what it asks of the navigator in order, whether the archive is written (the login writes
// it at once: the archive file then holds the stored device), the text the connect screen shows, and
// whether the add-a-device form is told of a refused request.
TEST_F(AccountControllerTest, LoginAndHomeCommandsAndWhatTheyAskOfTheNavigator) {
  using O = PL::Orientation;
  constexpr int64_t kNone = -1;  // the stored device before each case
  struct Case {
    const char* name;
    int32_t command;
    int32_t main = EMainStateHome;
    bool listLoaded = true;
    int32_t lastRow = 0;
    bool requestsGo = true;
    bool connectShown = true;             // a connect screen on hand (its text "LocatingText")
    bool form = false;                    // the add command carries a form
    O orientation = O::LandscapeLeft;
    Calls calls = {};
    std::optional<int64_t> storedOnDisk = {};  // the archive file's stored device (none: no file written)
    const char* connectText = "LocatingText";  // the connect screen's text after ("" none)
    bool formToldRefused = false;
  };
  const std::string flip0 = " transition 0", flip1 = " transition 1", fade = " transition 4";
  const Case cases[] = {
      // ---- Connect screen, login and add-a-device form
      {.name = "cancel while logging in: logged out, a new login form",
       .command = EConnectViewCancelCmd,
       .main = EMainStateLoggingIn,
       .calls = {"logout", "main state 4", "made login", "switch to login from connect" + flip0}},
      {.name = "cancel while loading the guide configuration: back home",
       .command = EConnectViewCancelCmd,
       .main = EMainStateGuideConfigLoad,
       .calls = {"stop streaming, home transition 4"}},
      {.name = "cancel while connecting is streaming's",
       .command = EConnectViewCancelCmd,
       .main = EMainStateConnecting,
       .calls = {"cancel connecting"}},
      {.name = "cancel in any other state", .command = EConnectViewCancelCmd, .main = EMainStateHome},
      {.name = "login relabels the connect screen",
       .command = ETACLoginViewLoginCmd,
       .main = EMainStateLoginScreen,
       .calls = {"main state 3", "switch to connect from login" + flip0},
       .storedOnDisk = kNone,
       .connectText = "TACLoginText"},
      {.name = "login makes the connect screen when there is none",
       .command = ETACLoginViewLoginCmd,
       .main = EMainStateLoginScreen,
       .connectShown = false,
       .calls = {"main state 3", "connect screen TACLoginText", "switch to connect from login" + flip0},
       .storedOnDisk = kNone,
       .connectText = "TACLoginText"},
      {.name = "a new user's login forgets the old account first",
       .command = ETACLoginViewNewUserLoginCmd,
       .main = EMainStateLoginScreen,
       .calls = {"reset account", "main state 3", "switch to connect from login" + flip0},
       .storedOnDisk = kNone,
       .connectText = "TACLoginText"},
      {.name = "add-a-device cancel: back to the directory",
       .command = EAddTavraboxViewCancelCmd,
       .main = EMainStateAddDevice,
       .calls = {"main state 10", "made directory 1", "switch to directory from add" + flip0}},
      {.name = "add sent", .command = EAddTavraboxViewAddCmd, .form = true, .calls = {"add device"}},
      {.name = "add refused: the form is told",
       .command = EAddTavraboxViewAddCmd,
       .requestsGo = false,
       .form = true,
       .calls = {"add device"},
       .formToldRefused = true},
      {.name = "add without a form does nothing", .command = EAddTavraboxViewAddCmd},
      // ---- Home screen
      {.name = "settings, landscape-left",
       .command = ENonStreamingViewSettingsCmd,
       .calls = {"main state 7", "made settings", "switch to settings from home" + flip0}},
      {.name = "settings, landscape-right",
       .command = ENonStreamingViewSettingsCmd,
       .orientation = O::LandscapeRight,
       .calls = {"main state 7", "made settings", "switch to settings from home" + flip1}},
      {.name = "settings upright: no switch",
       .command = ENonStreamingViewSettingsCmd,
       .orientation = O::Portrait,
       .calls = {"main state 7", "made settings"}},
      {.name = "connect before the device list loaded does nothing",
       .command = ENonStreamingViewConnectCmd,
       .listLoaded = false},
      {.name = "connect without a last device: the directory",
       .command = ENonStreamingViewConnectCmd,
       .lastRow = -1,
       .calls = {"main state 10", "made directory 1", "switch to directory from home" + fade}},
      {.name = "connect to the last device (streaming's)",
       .command = ENonStreamingViewConnectCmd,
       .lastRow = 1,
       .calls = {"connecting 1 from home" + fade}},
      {.name = "the guide is the guide's", .command = ENonStreamingViewGuideCmd, .calls = {"guide from home"}},
      {.name = "directory, landscape-left",
       .command = ENonStreamingViewDirectoryCmd,
       .calls = {"main state 10", "made directory 1", "switch to directory from home" + flip0}},
      {.name = "directory, landscape-right",
       .command = ENonStreamingViewDirectoryCmd,
       .orientation = O::LandscapeRight,
       .calls = {"main state 10", "made directory 1", "switch to directory from home" + flip1}},
      {.name = "photos and videos are Vi Vavid's",
       .command = ENonStreamingViewViVavidCmd,
       .calls = {"main state 21", "vi vavid"}},
  };
  PL::View* root = ShowRootWindow();
  ASSERT_NE(root, nullptr);
  const O orientationBefore = PL::Application::Shared().StatusBarOrientation();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& v : std::vector<PL::Ref<PL::View>>(root->Subviews())) v->RemoveFromSuperview();
    std::filesystem::remove(NUIDataArchiver::Path());
    PL::Application::Shared().ChangeStatusBarOrientation(c.orientation);
    AccountNavigatorDouble nav;
    NUIAccountController controller(nav);
    nav.controller = &controller;
    nav.main = c.main;
    nav.booleanState = c.listLoaded ? EBooleanStateDeviceListLoaded : 0;
    nav.lastRow = c.lastRow;
    nav.requestsGo = c.requestsGo;
    nav.archive = PL::Make<NUIDataArchiver>();
    nav.archive->mMiscData->mLastStreamedBoxId = kNone;
    if (c.connectShown) nav.connect = PL::Make<NUIConnectView>("LocatingText", nullptr, PL::Value());
    nav.login = PL::Make<PL::View>();
    nav.addDevice = PL::Make<NUIAddTavraboxView>(&nav.dispatcher);
    const PL::Ref<PL::View> loginBefore = nav.login;
    root->AddSubview(loginBefore);
    auto form = PL::Make<PL::View>();
    const NUICommandData data = c.form ? NUICommandData(form.Get()) : nullptr;

    EXPECT_TRUE(controller.handleAccountCommand(c.command, data));
    EXPECT_EQ(nav.calls, c.calls);
    EXPECT_EQ(nav.archive->mMiscData->mLastStreamedBoxId, c.storedOnDisk.value_or(kNone));
    EXPECT_EQ(std::filesystem::exists(NUIDataArchiver::Path()), c.storedOnDisk.has_value());
    if (c.storedOnDisk) EXPECT_EQ(PL::Make<NUIDataArchiver>()->mMiscData->mLastStreamedBoxId, *c.storedOnDisk);
    EXPECT_EQ(nav.connect ? nav.connect->TextKey() : std::string(), std::string(c.connectText));
    auto* add = dynamic_cast<NUIAddTavraboxView*>(nav.addDevice.Get());
    if (c.command == EAddTavraboxViewAddCmd) {
      ASSERT_NE(add, nullptr);
      EXPECT_EQ(add->mProgressView != nullptr, c.formToldRefused);
    }
    // A new login form replaces the old one, which has left the screen.
    const bool newLogin = std::find(c.calls.begin(), c.calls.end(), "made login") != c.calls.end();
    EXPECT_EQ(nav.login != loginBefore, newLogin);
    EXPECT_EQ(loginBefore->Superview() == nullptr, newLogin);
    for (const auto& v : root->Subviews()) EXPECT_EQ(dynamic_cast<NUICustomAlertView*>(v.Get()), nullptr);
    EXPECT_TRUE(nav.dispatcher.commands.empty());
    for (const auto& v : std::vector<PL::Ref<PL::View>>(root->Subviews())) v->RemoveFromSuperview();
  }
  PL::Application::Shared().ChangeStatusBarOrientation(orientationBefore);
}

// The controller's commands are exactly 1-5, 12-16, 22 and 27-31, all of the account group; every other
// number, including the directory screen's 6-11 and those outside the command range, is left to the view
// manager.
TEST_F(AccountControllerTest, ItsCommandsAreTheAccountScreensAndNoOther) {
  AccountNavigatorDouble nav;
  NUIAccountController controller(nav);
  for (int32_t command = -1; command <= kUILastCommand + 2; ++command) {
    SCOPED_TRACE(command);
    const bool its = (command >= EConnectViewCancelCmd && command <= EAddTavraboxViewAddCmd) ||
                     (command >= ENonStreamingViewSettingsCmd && command <= ENonStreamingViewViVavidCmd) ||
                     command == ESettingsViewFeedbackCmd ||
                     (command >= EFeedbackViewSubjectsCmd && command <= EFeedbackSubjectsSelectCmd);
    EXPECT_EQ(NUIAccountController::IsAccountControllerCommand(command), its);
    if (its) EXPECT_EQ(UICommandGroupOf(command), EUICommandGroup::Account);
    if (!its) EXPECT_FALSE(controller.handleAccountCommand(command, nullptr));
  }
  EXPECT_TRUE(nav.calls.empty());
}

}  // namespace
}  // namespace UI_Test
