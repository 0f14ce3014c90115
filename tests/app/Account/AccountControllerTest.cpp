// The account controller on its own, with a navigator double in place of the view manager: which view
// commands are the controller's, what each asks of the navigator in order (state, subjects, screens made,
// switch, account requests, what it starts in other features, send), which screen it leaves in which slot
// with what text and subject, and that the screens it makes send their commands to the navigator's
// dispatcher; and the login road with an account session double: the login sent with the archived
// credentials, the login's answer in each main state, every login and first-directory code to its alert,
// and the logout. (The directory screen's commands are the directory controller's: tests/app/Directory/.)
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
#include "Common/UIText.h"
#include "Directory/NUIDirectoryController.h"
#include "Settings/NUIFeedbackSubjectsScreen.h"
#include "Settings/NUIFeedbackView.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUITPMState.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/InterfaceStateStandIn.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/ViewManager/PropertyPlayerDouble.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Settings.h"
#include "app/AlertsOnScreen.h"

namespace UI_Test {
namespace {

// The account session: keeps the texts of each login, notes a logout in the navigator's calls, and answers
// a login as set.
class TACSessionDouble final : public SE::ISE_TACSession {
 public:
  struct Login {
    std::string context, policy, email, password;
    bool withTicket;
  };
  explicit TACSessionDouble(std::vector<std::string>& calls) : m_calls(calls) {}
  SE::SE_Result SE_Login(const CSE_UAL_Desc8& context, const CSE_UAL_Desc8& policy, const CSE_UAL_Desc8& email,
                         const CSE_UAL_Desc8& password, const CSE_UAL_Desc8* ticket,
                         const CSE_UAL_Desc8* memberId) override {
    logins.push_back({Text(context), Text(policy), Text(email), Text(password), ticket || memberId});
    return loginResult;
  }
  SE::SE_Result SE_Login(const CSE_UAL_Desc16&, const CSE_UAL_Desc16&, const CSE_UAL_Desc16&,
                         const CSE_UAL_Desc16&, const CSE_UAL_Desc16*, const CSE_UAL_Desc16*) override {
    return kRefused;
  }
  SE::SE_Result SE_GetMemberInfo(ISE_SMPropSet**) const override { return kRefused; }
  SE::SE_Result SE_Logout() override {
    m_calls.push_back("logout");
    return 0;
  }
  SE::SE_Result SE_UpdateTACBox(const SE::ISE_TB_BoxProps&, const ETACUpdateType&, uint8_t) override {
    return kRefused;
  }
  SE::SE_Result SE_GetChannels(const ETACChannelListType&, const SE::_tsFavConfigInfo*) override { return kRefused; }
  SE::SE_Result SE_GetNextFavoriteList(const CSE_UAL_Desc8&, SE::ISE_TACChannelList**) const override {
    return kRefused;
  }
  SE::SE_Result SE_UpdateFavorite(const CSE_UAL_Desc8&, const CSE_UAL_Desc8&, const ISE_SMPropSet*,
                                  const ETACUpdateType&, const SE::_tsFavConfigInfo*) override {
    return kRefused;
  }
  SE::SE_Result SE_UpdateFavoriteList(const CSE_UAL_Desc8&, const ISE_SMPropSet**, const int32_t&,
                                      const SE::_tsFavConfigInfo*) override {
    return kRefused;
  }
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return kRefused; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return kRefused; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return kRefused; }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return kRefused; }

  static constexpr SE::SE_Result kRefused = static_cast<SE::SE_Result>(0x800a0001u);
  std::vector<Login> logins;
  SE::SE_Result loginResult = 0;

 private:
  static std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : ""; }
  std::vector<std::string>& m_calls;
};

// Stands in for the view manager: notes every call in order, naming a switch's source slot; its screen
// factories put a new screen in their slot, and its answers are set per case.
class AccountNavigatorDouble final : public NUIAccountNavigator,
                                     public UI_Test::QuietInterfaceState,
                                     public UI_Test::SessionStateStandIn,
                                     public QuietUsageRecording,
                                     public QuietDirectoryActions,
                                     public QuietStreamingStartActions,
                                     public QuietSettingsActions,
                                     public QuietGuideActions {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.screenMaking = &screenMakingDouble,
                         .usageRecording = this,
                         .guideActions = this,
                         .directoryActions = this,
                         .streamingStartActions = this,
                         .settingsActions = this};
  NUIViewSwitching& commandTarget() override { return dispatcher; }
  int32_t mainState() const override { return main; }
  void setMainState(int32_t state) override { calls.push_back("main state " + std::to_string(state)); }
  bool getBoolFlagValue(uint32_t mask) const override { return (booleanState & mask) != 0; }
  NUIScreens& screens() override { return slots.screens; }
  // Noted with the class, which the login form's factory asks the screen making for once it has the archived
  // records.
  const PL::Value* getSizeDict(const std::string& className) const {
    calls.push_back("layout " + className);
    return nullptr;
  }
  void setLabelForConnectingView() override { calls.push_back("connecting label"); }
  // The screen requests come here through screenMaking().
  ScreenMakingOf<AccountNavigatorDouble> screenMakingDouble{*this};
  void createDirectoryViewWithMode(int32_t mode) { Made("directory " + std::to_string(mode), directory); }
  void createNonStreamingView() { Made("home", home); }
  void createSettingsView() { Made("settings", settings); }
  int32_t getLastConnectedBoxIndex() override { return lastRow; }
  void setBooleanState(uint32_t mask, bool value) override {
    calls.push_back("flags " + std::to_string(mask) + (value ? " on" : " off"));
    booleanState = value ? (booleanState | mask) : (booleanState & ~mask);
  }
  // The archive is the handles' own field; the player and the session are the doubles the test put in.
  // Without makesLogin the archive has no login record (the login form's factory then makes none).
  NUIEngineHandles& handles() override {
    engine.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(playerDouble.Get());
    engine.mSDK_TACSession = SE_Ref<SE::ISE_TACSession>(session.Get());
    if (archive && !makesLogin) archive->mTACLoginViewData.Reset();
    return engine;
  }
  // The feedback record's log and send go to these entry points, which note them.
  const NUIEngineEntry& engineEntry() const override { return entry; }
  void logDisconnectMethod(int32_t method) override { calls.push_back("disconnect " + std::to_string(method)); }
  void endTimedWrenEvent(const std::string& event) override { calls.push_back("end timed " + event); }
  void setAnalyticsUserState(int32_t state) override { calls.push_back("user state " + std::to_string(state)); }
  void logTimeTillPlay(bool flag) override { calls.push_back(flag ? "time till play stalled" : "time till play"); }
  void setAnalyticsStatus(int32_t status) override { calls.push_back("analytics " + std::to_string(status)); }
  bool isCurrentConnectionTypeWifi() override { return wifi; }
  void connectTheNetwork(bool onWifi) override { calls.push_back(onWifi ? "network wifi" : "network cellular"); }
  void forgetDeviceLists() override { calls.push_back("lists forgotten"); }
  void resetDataOnEmailIdChange() override { calls.push_back("reset account"); }
  bool addTavraBox(PL::Object*) override {
    calls.push_back("add device");
    return requestsGo;
  }
  void stopStreamingSwitchToNonStreamingView(int32_t transition) {
    calls.push_back("stop streaming, home transition " + std::to_string(transition));
  }
  void launchGuideFromHome() override { calls.push_back("guide from home"); }
  void createViVavidViewController() { calls.push_back("vi vavid"); }
  void switchToView(PL::View* newView, NUIViewFieldAddress from, int32_t transition, bool retain) override {
    calls.push_back("switch to " + SlotOf(newView) + " from " + SlotName(from) + " transition " +
                    std::to_string(transition) + (retain ? " retained" : ""));
  }
  void backToSettings(NUIViewFieldAddress from) override { calls.push_back("settings from " + SlotName(from)); }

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
  UI_Test::ScreenSlots slots{.mSettingsView = PL::Make<PL::View>()};
  PL::Ref<PL::View>& settings = slots.mSettingsView;
  PL::Ref<NUIConnectView>& connect = slots.mConnectView;
  PL::Ref<PL::View>& login = slots.mTACLoginView;
  PL::Ref<PL::View>& addDevice = slots.mAddTavraBoxView;
  PL::Ref<PL::View>& directory = slots.mDirectoryView;
  PL::Ref<PL::View>& home = slots.mNonStreamingView;
  NUIEngineHandles engine;
  PL::Ref<NUIDataArchiver>& archive = engine.mDataArchiver;
  int32_t main = EMainStateNone;
  uint32_t booleanState = 0;
  int32_t lastRow = -1;
  bool requestsGo = true;
  const NUIAccountController* controller = nullptr;
  mutable std::vector<std::string> calls;
  NUIEngineEntry entry{.logField =
                           [this](SE::ISE_RuvuvIvizud* player, const std::string& name, const std::string& value,
                                  int32_t type, uint8_t flag) {
                             calls.push_back("log " + name + "=" + value + " type " + std::to_string(type) + " flag " +
                                             std::to_string(flag) + (player ? "" : " without a player"));
                             return SE::SE_Result(0);
                           },
                       .sendAnalytics =
                           [this](SE::ISE_RuvuvIvizud* player, int32_t type, uint8_t flag) {
                             calls.push_back("send type " + std::to_string(type) + " flag " + std::to_string(flag) +
                                             (player ? "" : " without a player"));
                             return sendResult;
                           }};
  SE::SE_Result sendResult = 0;
  SE_Ref<TACSessionDouble> session = SE_Ref<TACSessionDouble>(new TACSessionDouble(calls));
  SE_Ref<NUI_Test::PlayerDouble> playerDouble;
  bool wifi = true;
  bool makesLogin = true;
};

// What the controller's own logout asks of the navigator: the session's logout, the two flags cleared,
// the lists forgotten.
const std::vector<std::string> kLogout = {
    "logout", "flags " + std::to_string(EBooleanStateLoginDone | EBooleanStateDeviceListLoaded) + " off",
    "lists forgotten"};

std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

PL::Ref<PL::Object> Subject(const std::string& text) {
  auto s = PL::Make<NUIFeedbackSubjects>();
  s->mSubject = text;
  s->mMapping = text + "-map";
  return s;
}

using Calls = std::vector<std::string>;

// What the feedback record's send asks of the navigator with a player, no last device and usage analytics
// allowed: the fields logged in order (the subject's two when one is chosen), the analytics switch, the send.
Calls SentRecord(const std::string& text, const std::optional<std::string>& subject) {
  const auto field = [](const std::string& name, const std::string& value) {
    return "log " + name + "=" + value + " type 8 flag 0";
  };
  Calls calls = {field("cached_finder_id", ""),
                 field("client_version", PL::Bundle::Main().InfoString("CFBundleVersion")),
                 field("client_id", "tpm-iphone"), field("feed_back_text", text)};
  if (subject) {
    calls.push_back(field("feed_back_subject", *subject));
    calls.push_back(field("feed_back_subject_map", *subject + "-map"));
  }
  calls.push_back("analytics 1");
  calls.push_back("send type 8 flag 0");
  return calls;
}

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
       {"main state 19", "switch to subjects from settings transition 6"}, "subjects", "", -1, ""},
      {"subjects from a filled form keep its text and subject", EFeedbackViewSubjectsCmd, "slow start", 2, {}, "",
       {}, true, {"main state 19", "switch to subjects from form transition 6"}, "subjects", "slow start", 2, ""},
      {"subjects without a form", EFeedbackViewSubjectsCmd, {}, -1, {}, "old", {}, true,
       {"main state 19", "switch to subjects from form transition 6"}, "subjects", "", -1, ""},
      {"form cancel", EFeedbackViewCancelCmd, "typed", 1, {}, "", {}, true, {"settings from form"}, "", "", -1, ""},
      {"send with a text", EFeedbackViewSendCmd, "typed", 1, {}, "", "it stalls", true, SentRecord("it stalls", "b"),
       "", "", -1, ""},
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
    std::vector<PL::Ref<PL::Object>>& subjects = nav.mSessionState.mFeedbackSubjects;
    subjects = {Subject("a"), Subject("b"), Subject("c"), Subject("d")};
    NUIAccountController controller(nav);
    nav.controller = &controller;
    nav.playerDouble = SE_Ref<NUI_Test::PlayerDouble>(new NUI_Test::PlayerDouble());
    nav.archive = PL::Make<NUIDataArchiver>();
    nav.archive->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
    if (c.formText) {
      controller.mFeedbackView = PL::Make<NUIFeedbackView>(&nav.dispatcher, *c.formText, subjects, c.formSubject);
    }
    if (c.listSubject)
      controller.mFeedbackSubjectsView =
          PL::Make<NUIFeedbackSubjectsScreen>(&nav.dispatcher, subjects, *c.listSubject, false);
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
      EXPECT_EQ(list->mSubjects.size(), subjects.size());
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
    int32_t connectType = -1;  // the session's connect type after (set to -1 before)
  };
  const std::string flip0 = " transition 0", flip1 = " transition 1", fade = " transition 4";
  const Case cases[] = {
      // ---- Connect screen, login and add-a-device form
      {.name = "cancel while logging in: logged out, a new login form",
       .command = EConnectViewCancelCmd,
       .main = EMainStateLoggingIn,
       .calls = Then(kLogout, {"main state 4", "layout NUITACLoginView", "switch to login from connect" + flip0})},
      {.name = "cancel while loading the guide configuration: back home",
       .command = EConnectViewCancelCmd,
       .main = EMainStateGuideConfigLoad,
       .calls = {"stop streaming, home transition 4"}},
      {.name = "cancel while connecting is streaming's",
       .command = EConnectViewCancelCmd,
       .main = EMainStateConnecting,
       .calls = {"disconnect 3", "end timed Streaming Session Timed Event", "user state 1",
                 "stop streaming, home transition 4", "time till play"}},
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
       .calls = {"main state 3", "switch to connect from login" + flip0},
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
       .calls = {"main state 5", "connecting label", "switch to connect from home" + fade},
       .connectType = 1},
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
    nav.mSessionState.mConnectType = -1;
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
    EXPECT_EQ(nav.mSessionState.mConnectType, c.connectType);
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
    const bool newLogin = std::find(c.calls.begin(), c.calls.end(), "layout NUITACLoginView") != c.calls.end();
    EXPECT_EQ(nav.login != loginBefore, newLogin);
    EXPECT_EQ(loginBefore->Superview() == nullptr, newLogin);
    for (const auto& v : root->Subviews()) EXPECT_EQ(dynamic_cast<NUICustomAlertView*>(v.Get()), nullptr);
    EXPECT_TRUE(nav.dispatcher.commands.empty());
    for (const auto& v : std::vector<PL::Ref<PL::View>>(root->Subviews())) v->RemoveFromSuperview();
  }
  PL::Application::Shared().ChangeStatusBarOrientation(orientationBefore);
}

// A fixture for the login road: the root window shown, the navigator double with a login screen on it, the
// archive with the stored credentials, and the alerts and usage events read back.
// The feedback subjects are made once, from the localized texts, when the list is empty: ten, each with its
// mapping; a second call keeps the list it made. The feedback command from settings makes them for the list
// screen it shows.
TEST_F(AccountControllerTest, FeedbackSubjectsAreBuiltOnce) {
  AccountNavigatorDouble nav;
  NUIAccountController controller(nav);
  nav.controller = &controller;
  std::vector<PL::Ref<PL::Object>>& subjects = nav.mSessionState.mFeedbackSubjects;
  controller.populateFeedbackSubjects();
  ASSERT_EQ(subjects.size(), 10u);
  const PL::Object* first = subjects[0].Get();
  auto* s4 = dynamic_cast<NUIFeedbackSubjects*>(subjects[3].Get());
  auto* s10 = dynamic_cast<NUIFeedbackSubjects*>(subjects[9].Get());
  ASSERT_TRUE(s4 && s10);
  const PL::Bundle& b = PL::Bundle::Main();
  EXPECT_EQ(s4->mSubject, b.LocalizedString("FeedbackViewSubjectNotLoggingIn"));
  EXPECT_EQ(s4->mMapping, b.LocalizedString("FeedbackViewSubjectMappingRozerUrururer"));
  EXPECT_EQ(s10->mSubject, b.LocalizedString("FeedbackViewSubjectOther"));
  EXPECT_EQ(s10->mMapping, b.LocalizedString("FeedbackViewSubjectMappingGeneral"));
  controller.populateFeedbackSubjects();
  EXPECT_EQ(subjects.size(), 10u);
  EXPECT_EQ(subjects[0].Get(), first);

  subjects.clear();
  ASSERT_TRUE(controller.handleAccountCommand(ESettingsViewFeedbackCmd, nullptr));
  auto* list = dynamic_cast<NUIFeedbackSubjectsScreen*>(controller.mFeedbackSubjectsView.Get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(subjects.size(), 10u);
  EXPECT_EQ(list->mSubjects.size(), 10u);
}

class AccountLoginTest : public AccountControllerTest {
 protected:
  void SetUp() override {
    AccountControllerTest::SetUp();
    m_root = ShowRootWindow();
    ASSERT_NE(m_root, nullptr);
    m_nav.controller = &m_account;
    m_nav.archive = PL::Make<NUIDataArchiver>();
    m_nav.archive->mTACLoginViewData->mTACLoginName = "user@example.invalid";
    m_nav.archive->mTACLoginViewData->mTACLoginPassWord = "pass word";
    PL::Settings::Update([](PL::Settings& s) {
      s.tacLoginContext = "context-1";
      s.tacLoginPolicyCode = "policy-2";
    });
  }
  // A login on its way: main state 3, a connect screen and an old login screen on the root view.
  void LoggingIn(int32_t main = EMainStateLoggingIn) {
    for (const auto& v : std::vector<PL::Ref<PL::View>>(m_root->Subviews())) v->RemoveFromSuperview();
    PL::AnalyticsClient::Clear();
    m_nav.calls.clear();
    m_nav.main = main;
    m_nav.connect = PL::Make<NUIConnectView>("TACLoginText", nullptr, PL::Value());
    m_nav.login = PL::Make<PL::View>();
    m_root->AddSubview(m_nav.connect);
    m_root->AddSubview(m_nav.login);
  }
  // The message keys of the alerts on the root view, taken off it.
  std::vector<std::string> TakeAlerts() { return NUI_Test::TakeAlertMessagesFrom(m_root); }
  static std::vector<std::string> Alert(const char* key) {
    return key ? std::vector<std::string>{UILocalizedString(key)} : std::vector<std::string>{};
  }
  static std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
      if (c.method == "LogEvent") out.push_back(c.name);
    return out;
  }

  PL::View* m_root = nullptr;
  AccountNavigatorDouble m_nav;
  NUIAccountController m_account{m_nav};
};

// Every code the account service may answer a login or the first directory with, and what the user sees:
// the login's answer logs out and shows a new login screen with its alert; the first directory's failure
// (the directory controller asks for it) shows the new login screen with its own alert, the logout being
// the directory controller's. Codes the reactions do not know show no alert and log an empty event.
TEST_F(AccountLoginTest, LoginAndFirstDirectoryErrorCodesToAlerts) {
  struct Case {
    int32_t code;
    const char* loginAlert;  // the message key (null: none)
    const char* loginEvent;
    const char* listAlert;
    const char* listEvent;
  };
  const Case cases[] = {
      {1, "TACServerDownMsg", "TAC Login: Server Side Error (1)", "TACServerDownMsg",
       "TAC: Login Error:Server Side Error (1)"},
      {39, "TACServerDownMsg", "TAC Login: Server Side Error (39)", "TACServerDownMsg",
       "TAC: Login Error:Server Side Error (39)"},
      {41, "TACServerDownMsg", "TAC Login: Server Side Error (41)", "TACServerDownMsg",
       "TAC: Login Error:Server Side Error (41)"},
      {42, "TACServerDownMsg", "TAC Login: Server Side Error (42)", "TACServerDownMsg",
       "TAC: Login Error:Server Side Error (42)"},
      {35, "TACLoginInvalidUserNameMsg", "TAC Login: Authentication failed (35)", nullptr, ""},
      {40, "TACNoInternetMsg", "TAC Login: Server not available.(40)", "TACNoInternetMsg",
       "TAC: Login Error:Server Not Available (40)"},
      {36, nullptr, "", nullptr, ""},
      {37, nullptr, "", nullptr, ""},
      {38, nullptr, "", nullptr, ""},
      {2, nullptr, "", nullptr, ""},
      {-5, nullptr, "", nullptr, ""},
      {1234, nullptr, "", nullptr, ""},
  };
  const Calls newLogin = {"main state 4", "layout NUITACLoginView", "switch to login from connect transition 0"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    LoggingIn();
    const PL::Ref<PL::View> oldLogin = m_nav.login;
    m_account.loginCompletedWithError(c.code);
    EXPECT_EQ(m_nav.calls, Then({"main state 4"}, Then(kLogout, {"layout NUITACLoginView", newLogin.back()})));
    EXPECT_NE(m_nav.login.Get(), oldLogin.Get());
    EXPECT_EQ(oldLogin->Superview(), nullptr);
    EXPECT_EQ(TakeAlerts(), Alert(c.loginAlert));
    EXPECT_EQ(Events(), std::vector<std::string>{c.loginEvent});
    EXPECT_TRUE(m_nav.session->logins.empty());

    LoggingIn();
    m_nav.mSessionState.mTacError = c.code;
    m_account.showTACDeviceListGetErrorMsg();
    EXPECT_EQ(m_nav.calls, newLogin);
    EXPECT_EQ(TakeAlerts(), Alert(c.listAlert));
    EXPECT_EQ(Events(), std::vector<std::string>{c.listEvent});
  }
}

// The login's answer in main state 3: success asks the player for the account's device list (kind 4), and a
// request that does not go, or no player, fails as a service failure. In any other main state (the user
// cancelled, or went on) the answer changes nothing, whatever it is.
TEST_F(AccountLoginTest, TheLoginsAnswer) {
  constexpr SE::SE_Result kSent = NUIDirectoryController::kDirectoryRequestSent;
  const std::string loginDone = "flags " + std::to_string(EBooleanStateLoginDone) + " on";
  const Calls serviceFailure = Then(Then({"main state 4"}, kLogout),
                                    {"layout NUITACLoginView", "switch to login from connect transition 0"});
  struct Case {
    const char* name;
    int32_t main;
    int32_t code;
    bool player;
    SE::SE_Result request;
    Calls calls;
    std::vector<uint32_t> requests;
    const char* alert;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"success: the device list asked for", EMainStateLoggingIn, 0, true, kSent, {loginDone}, {4}, nullptr,
       {"TAC: Login Completed (0)"}},
      {"success, the request refused", EMainStateLoggingIn, 0, true, static_cast<SE::SE_Result>(0x80000001u),
       Then({loginDone}, serviceFailure), {4}, "TACServerDownMsg",
       {"TAC: Login Completed (0)", "TAC Login: Server Side Error (39)"}},
      {"success, an answer other than sent", EMainStateLoggingIn, 0, true, 0, Then({loginDone}, serviceFailure),
       {4}, "TACServerDownMsg", {"TAC: Login Completed (0)", "TAC Login: Server Side Error (39)"}},
      {"success without a player", EMainStateLoggingIn, 0, false, kSent, Then({loginDone}, serviceFailure), {},
       "TACServerDownMsg", {"TAC: Login Completed (0)", "TAC Login: Server Side Error (39)"}},
      {"late success on the login screen", EMainStateLoginScreen, 0, true, kSent, {}, {}, nullptr, {}},
      {"late failure on the login screen", EMainStateLoginScreen, 35, true, kSent, {}, {}, nullptr, {}},
      {"late failure at home", EMainStateHome, 40, true, kSent, {}, {}, nullptr, {}},
      {"late success in the directory", EMainStateDirectory, 0, true, kSent, {}, {}, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggingIn(c.main);
    m_nav.playerDouble = c.player ? SE_Ref<NUI_Test::PlayerDouble>(new NUI_Test::PlayerDouble())
                                  : SE_Ref<NUI_Test::PlayerDouble>();
    if (c.player) m_nav.playerDouble->directoryResult = c.request;
    m_account.loginCompletedWithError(c.code);
    EXPECT_EQ(m_nav.calls, c.calls);
    if (c.player) EXPECT_EQ(m_nav.playerDouble->directoryRequests, c.requests);
    EXPECT_EQ(TakeAlerts(), Alert(c.alert));
    EXPECT_EQ(Events(), c.events);
  }
}

// The login itself: nothing once the device list is loaded; otherwise main state 3, then (with the archived
// credentials) the network prepared for the connection type and the login sent with the settings' context
// and policy code and the archived name and password, no ticket. A login the session refuses, or no session,
// fails as a service failure.
TEST_F(AccountLoginTest, TheLoginIsSentWithTheArchivedCredentials) {
  const Calls serviceFailure = Then(Then({"main state 4"}, kLogout),
                                    {"layout NUITACLoginView", "switch to login from connect transition 0"});
  struct Case {
    const char* name;
    bool listLoaded = false;
    bool credentials = true;
    bool wifi = true;
    bool session = true;
    SE::SE_Result answer = 0;
    Calls calls;
    size_t logins = 0;
    const char* alert = nullptr;
  };
  const Case cases[] = {
      {.name = "the device list is loaded: nothing", .listLoaded = true},
      {.name = "no archived credentials: logging in, nothing sent", .credentials = false,
       .calls = {"main state 3"}},
      {.name = "sent on Wi-Fi", .calls = {"main state 3", "network wifi"}, .logins = 1},
      {.name = "sent off Wi-Fi", .wifi = false, .calls = {"main state 3", "network cellular"}, .logins = 1},
      {.name = "refused by the session", .answer = TACSessionDouble::kRefused,
       .calls = Then({"main state 3", "network wifi"}, serviceFailure), .logins = 1, .alert = "TACServerDownMsg"},
      {.name = "any answer but 0 is a refusal", .answer = 0x70000,
       .calls = Then({"main state 3", "network wifi"}, serviceFailure), .logins = 1, .alert = "TACServerDownMsg"},
      {.name = "no session", .session = false, .calls = Then({"main state 3", "network wifi"}, serviceFailure),
       .alert = "TACServerDownMsg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggingIn(EMainStateLoginScreen);
    m_nav.booleanState = c.listLoaded ? EBooleanStateDeviceListLoaded : 0;
    m_nav.wifi = c.wifi;
    m_nav.session = SE_Ref<TACSessionDouble>(new TACSessionDouble(m_nav.calls));
    m_nav.session->loginResult = c.answer;
    SE_Ref<TACSessionDouble> session = m_nav.session;
    if (!c.session) m_nav.session.Reset();
    PL::Ref<NUITACLoginViewData> stored = m_nav.archive->mTACLoginViewData;
    if (!c.credentials) m_nav.archive->mTACLoginViewData.Reset();
    m_account.doTACLogin();
    m_nav.archive->mTACLoginViewData = stored;
    // Without a session the failure's logout has none to tell.
    Calls expected = c.calls;
    if (!c.session) expected.erase(std::find(expected.begin(), expected.end(), "logout"));
    EXPECT_EQ(m_nav.calls, expected);
    ASSERT_EQ(session->logins.size(), c.logins);
    if (c.logins) {
      const TACSessionDouble::Login& login = session->logins[0];
      EXPECT_EQ(login.context, "context-1");
      EXPECT_EQ(login.policy, "policy-2");
      EXPECT_EQ(login.email, "user@example.invalid");
      EXPECT_EQ(login.password, "pass word");
      EXPECT_FALSE(login.withTicket);
    }
    EXPECT_EQ(TakeAlerts(), Alert(c.alert));
  }
  // Nothing of the login is written to the usage events but the failure's own.
  for (const std::string& e : Events()) EXPECT_EQ(e.find("pass word"), std::string::npos) << e;
}

// The feedback form's send: the record logged on the player and sent through the engine's entry points,
// the form told how it went with its alert; without a player nothing is logged and the form is told it
// failed. Sent as fast as the user can tap: every send is a record of its own.
TEST_F(AccountLoginTest, TheFeedbackRecordIsSentAndTheFormToldHowItWent) {
  struct Case {
    const char* name;
    bool player;
    SE::SE_Result sendResult;
    int32_t subject;  // the form's chosen subject (-1: none)
    bool privacy;
    int sends;
    const char* alert;
  };
  const Case cases[] = {
      {"sent", true, 0, 2, true, 1, "FeedbackViewSuccessMsg"},
      {"sent without a subject, analytics off", true, 0, -1, false, 1, "FeedbackViewSuccessMsg"},
      {"refused by the engine", true, static_cast<SE::SE_Result>(0x80020001u), 0, true, 1, "FeedbackViewFailureMsg"},
      {"no player", false, 0, 1, true, 1, "FeedbackViewFailureMsg"},
      {"a burst of sends", true, 0, 3, true, 5, "FeedbackViewSuccessMsg"},
  };
  const std::vector<PL::Ref<PL::Object>> subjects = {Subject("a"), Subject("b"), Subject("c"), Subject("d")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggingIn(EMainStateFeedback);
    m_nav.mSessionState.mFeedbackSubjects = subjects;
    m_nav.playerDouble = c.player ? SE_Ref<NUI_Test::PlayerDouble>(new NUI_Test::PlayerDouble()) : nullptr;
    m_nav.sendResult = c.sendResult;
    m_nav.archive->mSettingsViewData->mIsPrivacyPolicyEnabled = c.privacy;
    m_account.mFeedbackView = PL::Make<NUIFeedbackView>(&m_nav.dispatcher, "", subjects, c.subject);
    Calls expected;
    std::vector<std::string> alerts;
    for (int i = 0; i < c.sends; ++i) {
      std::string text = "it stalls " + std::to_string(i);
      EXPECT_TRUE(m_account.handleAccountCommand(EFeedbackViewSendCmd, &text));
      if (c.player) {
        Calls one = SentRecord(text, c.subject >= 0 ? std::optional<std::string>(std::string(1, 'a' + c.subject))
                                                     : std::nullopt);
        if (!c.privacy) one[one.size() - 2] = "analytics 0";
        expected.insert(expected.end(), one.begin(), one.end());
      }
      alerts.push_back(UILocalizedString(c.alert));
    }
    EXPECT_EQ(m_nav.calls, expected);
    EXPECT_EQ(TakeAlerts(), alerts);
  }
}

// The login screen made anew for a failure: the old one leaves the screen and its slot first; when the
// navigator makes no login screen (no archived records) nothing is switched to.
TEST_F(AccountLoginTest, ANewLoginScreenIsSwitchedToOnlyWhenMade) {
  for (const bool makes : {true, false}) {
    SCOPED_TRACE(makes);
    LoggingIn();
    m_nav.makesLogin = makes;
    const PL::Ref<PL::View> oldLogin = m_nav.login;
    m_account.createAndSwitchToTACLoginView();
    const Calls expected =
        makes ? Calls{"layout NUITACLoginView", "switch to login from connect transition 0"} : Calls{};
    EXPECT_EQ(m_nav.calls, expected);
    EXPECT_EQ(oldLogin->Superview(), nullptr);
    EXPECT_NE(m_nav.login.Get(), oldLogin.Get());
    EXPECT_EQ(static_cast<bool>(m_nav.login), makes);
  }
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
