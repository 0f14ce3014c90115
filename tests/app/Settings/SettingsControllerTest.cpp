// The settings controller on its own, with a navigator double in place of the view manager and a real
// archive in the test's documents folder: which view commands are the controller's, what each asks of the
// navigator in order (state, screens made, switch, logout, engine start) and where the archive is written
// among those calls, which screen it leaves in which slot with what choices, what it changes in the archive,
// and that the screens it makes send their commands to the navigator's dispatcher.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Archive/NUIConfigServiceData.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/SettingsRecords.h"
#include "Settings/NUIEulaView.h"
#include "Settings/NUIHomeChannelView.h"
#include "Settings/NUILaunchPreferenceScreen.h"
#include "Settings/NUIPrivacyPolicyView.h"
#include "Settings/NUISettingsController.h"
#include "Settings/NUIVideoQualityScreen.h"
#include "ViewManager/NUITPMState.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/FeatureDoubles.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace UI_Test {
namespace {

// Runs the settings controller against a recording navigator and checks both what it asks for and
// what it leaves behind. SettingsNavigatorDouble turns navigation requests into lines of text,
// naming slots instead of pointers, and adds a line when the archive file first appears, so one
// list holds the order of calls and of the write. The table test builds a new double and
// controller for each row, runs one command, then compares the list, the sub-screen slots and the
// archive. Two shorter tests cover the refusal of the terms and the exact set of command numbers.
bool ArchiveFileExists() { return std::filesystem::exists(NUIDataArchiver::Path()); }

// Stands in for the view manager: notes every call in order, naming a switch's slots, and notes the archive
// file's first appearance before the call that follows it.
class SettingsNavigatorDouble final : public NUISettingsNavigator,
                                      public QuietUsageRecording,
                                      public QuietAccountActions,
                                      public QuietGuideActions,
                                      public QuietLifeCycleActions {
 public:
  // The help page it makes loads no address (the tests reach no peer).
  SettingsNavigatorDouble() { archive->mConfigData->mHelpUrl.clear(); }
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  // This member is initialised before screenMakingDouble, which is declared further down, so only
  // its address may be taken here. The other entries point at this object through its quiet base
  // classes.
  NUIFeatures mFeatures{.screenMaking = &screenMakingDouble,
                         .usageRecording = this,
                         .guideActions = this,
                         .accountActions = this,
                         .lifeCycleActions = this};
  // The screens made by the controller must hold this dispatcher as their mProtocolObject; the
  // table test compares the addresses.
  NUIViewSwitching& commandTarget() override { return dispatcher; }
  void setMainState(int32_t state) override { Note("main state " + std::to_string(state)); }
  // Only notes the switch: no view is moved. The names are looked up at the time of the call, so a
  // new screen must already be in its slot or it is noted as "elsewhere".
  void switchToView(PL::View* newView, NUIViewFieldAddress from, int32_t transition, bool retain) override {
    Note("switch to " + SlotOf(newView) + " from " + SlotName(from) + " transition " + std::to_string(transition) +
         (retain ? " retained" : ""));
  }
  NUIEngineHandles& handles() override { return engine; }
  // The screen requests come here through screenMaking().
  ScreenMakingOf<SettingsNavigatorDouble> screenMakingDouble{*this};
  // Notes which class's layout was asked for and has none to give, so screens are made here
  // without a size dictionary.
  const PL::Value* getSizeDict(const std::string& className) const {
    Note("layout " + className);
    return nullptr;
  }
  NUIScreens& screens() override { return slots.screens; }
  // Puts a plain view in the settings slot, which is enough for the switch that follows to be
  // named "settings".
  void createSettingsView() {
    Note("settings made");
    settings = PL::Make<PL::View>();
  }
  bool showGuideInNonStreamingView() override {
    Note("guide offered?");
    return guideOffered;
  }
  void setTPEKAnalyticsCapture(int32_t value) override { Note("capture " + std::to_string(value)); }
  void createNonStreamingView() {
    Note("home made");
    home = PL::Make<PL::View>();
  }
  void doTACLogout() override { Note("logout"); }
  void createTACLoginView() override {
    Note("login made");
    login = PL::Make<PL::View>();
  }
  bool engineStartPending() const override { return startPending; }
  void continueInitialization() override { Note("engine start"); }

  // Looks for the archive file before adding the call, so a write made between two calls lands
  // between them in the list. It is const because const requests such as getSizeDict are noted
  // too, hence the mutable members.
  void Note(const std::string& call) const {
    NoteWritten();
    calls.push_back(call);
  }
  // Records the first appearance only; later writes to the same file add nothing. A write with no
  // call after it is seen only if the test calls this itself.
  void NoteWritten() const {
    if (!written && ArchiveFileExists()) {
      written = true;
      calls.push_back("archive written");
    }
  }
  // The terms' slot holds the terms' own screen class, so it is named apart from the others.
  std::string SlotName(NUIViewFieldAddress from) const {
    // Compares the address of the slot, not of the view in it, so a slot is named even while it is
    // empty.
    for (const auto& [slot, name] : Slots())
      if (from.Address() == slot) return name;
    if (from.Address() == &eula) return "terms";
    return "elsewhere";
  }
  std::string SlotOf(PL::View* view) const {
    // Null is answered first, as it would otherwise match the first empty slot and take that
    // slot's name.
    if (!view) return "nothing";
    for (const auto& [slot, name] : Slots())
      if (view == slot->Get()) return name;
    if (view == eula.Get()) return "terms";
    return "elsewhere";
  }
  // Built anew on each call, because the controller's four slots can be listed only once the
  // controller pointer is set. Before that, a switch involving them reads "elsewhere".
  std::vector<std::pair<const PL::Ref<PL::View>*, std::string>> Slots() const {
    std::vector<std::pair<const PL::Ref<PL::View>*, std::string>> slots = {
        {&settings, "settings"}, {&help, "help"}, {&home, "home"}, {&login, "login"}};
    if (controller) {
      slots.push_back({&controller->mHomeChannelView, "home channel"});
      slots.push_back({&controller->mPrivacyPolicyView, "privacy"});
      slots.push_back({&controller->mLaunchPreferenceScreen, "launch preference"});
      slots.push_back({&controller->mVideoQualityScreen, "video quality"});
    }
    return slots;
  }

  ViewSwitchingStandIn dispatcher;
  NUIEngineHandles engine{.mDataArchiver = PL::Make<NUIDataArchiver>()};
  // A reference to the engine's own archiver slot, not a second owner. It is declared after engine
  // so that it binds to a finished member; the references to slots below follow the same order.
  PL::Ref<NUIDataArchiver>& archive = engine.mDataArchiver;
  // The settings screen is on hand from the start, since the commands under test are mostly given
  // from there.
  UI_Test::ScreenSlots slots{.mSettingsView = PL::Make<PL::View>()};
  PL::Ref<PL::View>& settings = slots.mSettingsView;
  PL::Ref<PL::View>& help = slots.mHelpView;
  PL::Ref<PL::View>& home = slots.mNonStreamingView;
  PL::Ref<PL::View>& login = slots.mTACLoginView;
  PL::Ref<NUIEulaView>& eula = slots.mEulaView;
  bool guideOffered = false;
  bool startPending = false;
  // Set by the test after the controller is constructed, because the controller itself needs this
  // double first. It is not owned.
  const NUISettingsController* controller = nullptr;
  mutable std::vector<std::string> calls;
  mutable bool written = false;
};

using Calls = std::vector<std::string>;

// State and Switch must spell their lines exactly as the double notes them. Switch has no
// "retained" ending, so a switch that asks to retain the old view fails the comparison.
std::string State(int32_t state) { return "main state " + std::to_string(state); }
std::string Switch(const std::string& to, const std::string& from, int32_t transition) {
  return "switch to " + to + " from " + from + " transition " + std::to_string(transition);
}

class SettingsControllerTest : public CommonTest {
 protected:
  // The hook and the analytics permission belong to shared objects that outlive a test. The hooks
  // set here also capture the test's locals by reference, so they must not stay behind.
  void TearDown() override {
    PL::Application::Shared().SetTerminateHook(nullptr);
    PL::AnalyticsClient::Clear();
    CommonTest::TearDown();
  }
};

// One command from a starting point: what is on hand before, what the navigator is asked in order, and what
// the controller's slots and the archive hold after.
TEST_F(SettingsControllerTest, CommandsItRunsAndWhatTheyAskOfTheNavigator) {
  // A sub-screen slot of the controller, by the name the double gives it.
  enum Slot { kNone, kHomeChannel, kPrivacy, kLaunch, kQuality };
  // An empty optional in the last two fields means that the value is not checked, which differs
  // from expecting an empty channel or false.
  struct Case {
    const char* name;
    int32_t command;
    std::optional<std::string> data;  // the command's text
    Slot onHand;                      // a sub-screen already in its slot (on the root view)
    bool loginOnHand, termsOnHand;
    bool landscapeLeft, guideOffered, privacyOn, startPending;
    bool handled;
    Calls calls;
    Slot made;        // the slot now holding a new screen (kNone: no new screen)
    bool keptOnHand;  // the screen on hand is still in its slot
    std::optional<std::string> homeChannelAfter;
    std::optional<bool> termsAcceptedAfter;  // read back from the written archive
  };
  const std::string quality = "video quality", launch = "launch preference";
  // In these rows transition 6 opens a sub-screen, 7 returns to the settings, and 0 or 1 leads to
  // login or home. Quality and launch preference screens are made anew each time, while home
  // channel and privacy screens on hand are shown again. The place of "archive written" matters:
  // the privacy return writes before the state changes, the launch preference return after. The
  // help row has kNone as its made slot because help sits in the navigator's slots, not the
  // controller's.
  const Case cases[] = {
      {"cellular quality", ESettingsViewCellularQualityCmd, {}, kNone, false, false, true, false, false, false, true,
       {State(EMainStateVideoQuality), Switch(quality, "settings", 6)}, kQuality, false, {}, {}},
      {"Wi-Fi quality replaces the screen on hand", ESettingsViewWifiQualityCmd, {}, kQuality, false, false, true,
       false, false, false, true, {State(EMainStateVideoQuality), Switch(quality, "settings", 6)}, kQuality, false,
       {}, {}},
      {"log out without a login screen", ESettingsViewLogoutCmd, {}, kNone, false, false, true, false, false, false,
       true, {"archive written", "logout", State(EMainStateLoginScreen), "login made", Switch("login", "settings", 0)},
       kNone, false, {}, false},
      {"log out to the login screen on hand", ESettingsViewLogoutCmd, {}, kNone, true, false, true, false, false,
       false, true, {"archive written", "logout", State(EMainStateLoginScreen), Switch("login", "settings", 0)}, kNone,
       false, {}, false},
      {"back in landscape-left", ESettingsViewBackCmd, {}, kNone, false, false, true, false, false, false, true,
       {"archive written", State(EMainStateHome), "home made", Switch("home", "settings", 1)}, kNone, false, {}, false},
      {"back in landscape-right", ESettingsViewBackCmd, {}, kNone, false, false, false, false, false, false, true,
       {"archive written", State(EMainStateHome), "home made", Switch("home", "settings", 0)}, kNone, false, {}, false},
      {"launch preference with the guide", ESettingsViewLaunchPreferenceCmd, {}, kNone, false, false, true, true,
       false, false, true, {State(EMainStateLaunchPreference), "guide offered?", Switch(launch, "settings", 6)},
       kLaunch, false, {}, {}},
      {"launch preference replaces the screen on hand", ESettingsViewLaunchPreferenceCmd, {}, kLaunch, false, false,
       true, false, false, false, true,
       {State(EMainStateLaunchPreference), "guide offered?", Switch(launch, "settings", 6)}, kLaunch, false, {}, {}},
      {"home channel", ESettingsViewHomeChannelCmd, {}, kNone, false, false, true, false, false, false, true,
       {"layout NUIHomeChannelView", State(EMainStateHomeChannel), Switch("home channel", "settings", 6)},
       kHomeChannel, false, {}, {}},
      {"home channel on hand is shown again", ESettingsViewHomeChannelCmd, {}, kHomeChannel, false, false, true,
       false, false, false, true, {State(EMainStateHomeChannel), Switch("home channel", "settings", 6)}, kNone, true,
       {}, {}},
      {"privacy", ESettingsViewPrivacyPolicyCmd, {}, kNone, false, false, true, false, false, false, true,
       {State(EMainStatePrivacyPolicy), Switch("privacy", "settings", 6)}, kPrivacy, false, {}, {}},
      {"privacy on hand is shown again", ESettingsViewPrivacyPolicyCmd, {}, kPrivacy, false, false, true, false, false,
       false, true, {State(EMainStatePrivacyPolicy), Switch("privacy", "settings", 6)}, kNone, true, {}, {}},
      {"help", ESettingsViewHelpCmd, {}, kNone, false, false, true, false, false, false, true,
       {State(EMainStateHelp), "layout NUIHelpView", Switch("help", "settings", 6)}, kNone, false, {}, {}},
      {"privacy return with counting on", EPrivacyPolicyViewReturnCmd, {}, kPrivacy, false, false, true, false, true,
       false, true,
       {"archive written", "capture 1", State(EMainStateSettings), "settings made", Switch("settings", "privacy", 7)},
       kNone, true, {}, false},
      {"privacy return with counting off", EPrivacyPolicyViewReturnCmd, {}, kPrivacy, false, false, true, false,
       false, false, true,
       {"archive written", "capture 0", State(EMainStateSettings), "settings made", Switch("settings", "privacy", 7)},
       kNone, true, {}, false},
      {"help close", EHelpViewCloseCmd, {}, kNone, false, false, true, false, false, false, true,
       {State(EMainStateSettings), "settings made", Switch("settings", "help", 7)}, kNone, false, {}, {}},
      {"home channel return", EHomeChannelViewReturnCmd, {}, kHomeChannel, false, false, true, false, false, false,
       true, {State(EMainStateSettings), "settings made", Switch("settings", "home channel", 7)}, kNone, true, "", {}},
      {"home channel set", EHomeChannelViewSetCmd, "7.1", kHomeChannel, false, false, true, false, false, false, true,
       {State(EMainStateSettings), "settings made", Switch("settings", "home channel", 7)}, kNone, true, "7.1", {}},
      {"home channel set without a text", EHomeChannelViewSetCmd, {}, kHomeChannel, false, false, true, false, false,
       false, true, {}, kNone, true, "", {}},
      {"launch preference return", ELaunchPreferenceReturnCmd, {}, kLaunch, false, false, true, false, false, false,
       true, {State(EMainStateSettings), "archive written", "settings made", Switch("settings", launch, 7)}, kNone,
       true, {}, false},
      {"video quality return", EVideoQualityScreenReturnCmd, {}, kQuality, false, false, true, false, false, false,
       true, {State(EMainStateSettings), "archive written", "settings made", Switch("settings", quality, 7)}, kNone,
       true, {}, false},
      {"terms accepted at launch start the engine", EEulaViewAcceptCmd, {}, kNone, false, true, true, false, false,
       true, true, {"archive written", State(EMainStateTermsAccepted), "engine start"}, kNone, false, {}, true},
      {"terms accepted after the start only recorded", EEulaViewAcceptCmd, {}, kNone, false, true, true, false, false,
       false, true, {"archive written"}, kNone, false, {}, true},
      {"terms accepted without their screen", EEulaViewAcceptCmd, {}, kNone, false, false, true, false, false, false,
       true, {"archive written"}, kNone, false, {}, true},
      {"the feedback row is the account controller's", ESettingsViewFeedbackCmd, {}, kNone, false, false, true, false,
       false, false, false, {}, kNone, false, {}, {}},
      {"the home screen's settings command", ENonStreamingViewSettingsCmd, {}, kNone, false, false, true, false, false,
       false, false, {}, kNone, false, {}, {}},
      {"a login command", ETACLoginViewLoginCmd, {}, kNone, false, false, true, false, false, false, false, {}, kNone,
       false, {}, {}},
      {"a streaming command", EStreamingBarVideoQualityCmd, {}, kNone, false, false, true, false, false, false, false,
       {}, kNone, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every row, because the shared application keeps the orientation of the row before.
    // Only the back rows differ by it: landscape-left expects transition 1, landscape-right 0.
    PL::Application::Shared().ChangeStatusBarOrientation(c.landscapeLeft ? PL::Orientation::LandscapeLeft
                                                                         : PL::Orientation::LandscapeRight);
    SettingsNavigatorDouble nav;
    // Removed after the double has made its archiver and before the command runs, so a file found
    // later was written by the command. The result of remove is ignored, as the file may not
    // exist; the assertion below is the real check.
    std::remove(NUIDataArchiver::Path().c_str());
    ASSERT_FALSE(ArchiveFileExists());
    NUISettingsViewData& settings = *nav.archive->mSettingsViewData;
    // The two rates differ so that the check further down can tell which one the quality screen
    // was given: 300 for cellular, 1500 for Wi-Fi.
    nav.archive->mConfigData->mHttpAVBitRate3G = 300;
    nav.archive->mConfigData->mHttpAVBitRateWifi = 1500;
    // Starts as not accepted, so a row that expects true proves that the command changed it and
    // wrote it.
    nav.archive->mMiscData->mEulaAccepted = false;
    settings.mIsPrivacyPolicyEnabled = c.privacyOn;
    settings.mHomeChannelNumber = "";
    nav.guideOffered = c.guideOffered;
    nav.startPending = c.startPending;
    NUISettingsController controller(nav);
    nav.controller = &controller;
    const PL::Ref<PL::View> root = PL::Make<PL::View>();
    // Indexed by Slot, so the order must follow the enum; kNone has the null entry and must not be
    // dereferenced. The entries point at the slots themselves and therefore show what the command
    // puts there.
    PL::Ref<PL::View>* const slots[] = {nullptr, &controller.mHomeChannelView, &controller.mPrivacyPolicyView,
                                        &controller.mLaunchPreferenceScreen, &controller.mVideoQualityScreen};
    if (c.onHand != kNone) {
      *slots[c.onHand] = PL::Make<PL::View>();
      root->AddSubview(*slots[c.onHand]);
    }
    // This second reference keeps the old screen alive after the controller lets go of it. Its
    // parent can still be asked for, and a new screen cannot turn up at the same address.
    const PL::Ref<PL::View> onHand = c.onHand != kNone ? *slots[c.onHand] : PL::Ref<PL::View>();
    if (c.loginOnHand) nav.login = PL::Make<PL::View>();
    if (c.termsOnHand) {
      nav.eula = PL::Make<NUIEulaView>(nullptr);
      root->AddSubview(nav.eula);
    }
    // Held for the same reason: accepting the terms empties the slot, and the view is examined
    // afterwards.
    const PL::Ref<PL::View> terms = nav.eula;
    std::vector<int> terminated;
    // Takes the place of ending the program. No row in this table refuses the terms, so the list
    // must stay empty.
    PL::Application::Shared().SetTerminateHook([&](int status) { terminated.push_back(status); });
    // A null pointer means no text at all, which is not the same as an empty one: setting the home
    // channel without a text is handled but asks nothing and leaves the number unchanged.
    std::string text = c.data.value_or("");

    EXPECT_EQ(controller.handleSettingsCommand(c.command, c.data ? &text : nullptr), c.handled);
    // Catches a write that no call followed. Accepting the terms after the start expects "archive
    // written" alone, and without this line its list would be empty.
    nav.NoteWritten();
    // The static test for ownership must agree with what the handler returned for the same number.
    EXPECT_EQ(NUISettingsController::IsSettingsControllerCommand(c.command), c.handled);
    EXPECT_EQ(nav.calls, c.calls);
    EXPECT_TRUE(terminated.empty());

    // The sub-screen slots: a new screen in the slot made, the one on hand kept or taken off the root view.
    for (int slot = kHomeChannel; slot <= kQuality; ++slot) {
      SCOPED_TRACE(slot);
      if (slot == c.made) {
        ASSERT_TRUE(*slots[slot]);
        // Matters for the rows that replace a screen; with nothing on hand onHand is null and the
        // assertion above already decides.
        EXPECT_NE(*slots[slot], onHand);
      } else if (slot != c.onHand) {
        EXPECT_FALSE(*slots[slot]);
      }
    }
    if (onHand) {
      // Checks both directions: a kept screen must still be in its slot and on the root view, and
      // a replaced one must have left both.
      EXPECT_EQ(*slots[c.onHand] == onHand, c.keptOnHand);
      EXPECT_EQ(onHand->Superview() == root.Get(), c.keptOnHand);
    }
    // The screens put on hand by the test are plain views, so the cast gives null for them and the
    // block runs only for a screen that the controller made. The same holds for the three casts
    // below.
    if (auto* q = dynamic_cast<NUIVideoQualityScreen*>(controller.mVideoQualityScreen.Get())) {
      EXPECT_EQ(q->m_bIsCellular, c.command == ESettingsViewCellularQualityCmd);
      EXPECT_EQ(q->m_nBitRate, c.command == ESettingsViewCellularQualityCmd ? 300 : 1500);
      // The screen works on the archive's own settings record, not on a copy of it.
      EXPECT_EQ(q->mData, &settings);
      EXPECT_EQ(q->mProtocolObject, &nav.dispatcher);
    }
    if (auto* l = dynamic_cast<NUILaunchPreferenceScreen*>(controller.mLaunchPreferenceScreen.Get())) {
      EXPECT_EQ(l->mShowGuide, c.guideOffered);
      EXPECT_EQ(l->mProtocolObject, &nav.dispatcher);
    }
    if (auto* h = dynamic_cast<NUIHomeChannelView*>(controller.mHomeChannelView.Get())) {
      EXPECT_EQ(h->mProtocolObject, &nav.dispatcher);
    }
    if (auto* p = dynamic_cast<NUIPrivacyPolicyView*>(controller.mPrivacyPolicyView.Get())) {
      EXPECT_EQ(p->mProtocolObject, &nav.dispatcher);
    }

    // The terms' screen leaves the root view and its slot when they are accepted.
    if (terms) {
      // Rows without the terms on hand skip this block, so accepting without their screen is
      // checked only by its calls and the written file.
      const bool accepted = c.command == EEulaViewAcceptCmd;
      EXPECT_EQ(static_cast<bool>(nav.eula), !accepted);
      EXPECT_EQ(terms->Superview() == root.Get(), !accepted);
    }
    if (c.command == EPrivacyPolicyViewReturnCmd) {
      EXPECT_EQ(PL::AnalyticsClient::IsUsageAllowed(), c.privacyOn);
    }
    if (c.homeChannelAfter) {
      EXPECT_EQ(settings.mHomeChannelNumber, *c.homeChannelAfter);
    }
    if (c.termsAcceptedAfter) {
      // A second archiver reads the file again, so a change made only in memory would not pass.
      auto reread = PL::Make<NUIDataArchiver>();
      EXPECT_EQ(reread->mMiscData->mEulaAccepted, *c.termsAcceptedAfter);
    }
    // The dispatcher is only handed to the screens; the controller sends nothing through it while
    // it runs a command.
    EXPECT_TRUE(nav.dispatcher.states.empty());
    EXPECT_TRUE(nav.dispatcher.commands.empty());
  }
}

// Refusing the terms writes the refusal before the program ends through the terminate hook, with status 0,
// and asks nothing of the navigator.
TEST_F(SettingsControllerTest, RefusingTheTermsWritesTheRefusalThenEndsTheProgram) {
  SettingsNavigatorDouble nav;
  // Acceptance is written to the file first, so the refusal read back later can only come from the
  // command.
  nav.archive->mMiscData->mEulaAccepted = true;
  ASSERT_TRUE(nav.archive->commitAllDataToFile());
  NUISettingsController controller(nav);
  std::vector<bool> writtenAtEnd;
  // The hook reads the file at the moment the program would end, which proves that the write came
  // first. It then returns, so the handler also returns and the test goes on.
  PL::Application::Shared().SetTerminateHook([&](int status) {
    EXPECT_EQ(status, 0);
    writtenAtEnd.push_back(!PL::Make<NUIDataArchiver>()->mMiscData->mEulaAccepted);
  });
  EXPECT_TRUE(controller.handleSettingsCommand(EEulaViewRejectCmd, nullptr));
  // One entry means that the hook ran exactly once, and true means that the file already held the
  // refusal.
  EXPECT_EQ(writtenAtEnd, std::vector<bool>{true});
  // The archive write does not show up here, because the double looks for the file only when a
  // call is noted or NoteWritten is called.
  EXPECT_TRUE(nav.calls.empty());
}

// The controller's commands are exactly 17-21, 23-26, 32, 54-55 and 80-83, all of the account group; every
// other number, including those outside the command range, is left to the others.
TEST_F(SettingsControllerTest, ItsCommandsAreTheSettingsRowsSubScreensAndTermsAndNoOther) {
  SettingsNavigatorDouble nav;
  NUISettingsController controller(nav);
  // Starts below zero and runs two past the last command, so numbers outside the range are tried
  // as well.
  for (int32_t command = -1; command <= kUILastCommand + 2; ++command) {
    SCOPED_TRACE(command);
    // The first range runs from 17 to 26 with the feedback row taken out: 22 lies inside it, yet
    // its is false. The single comparisons add 32, 54 and 55, and the last range 80 to 83.
    const bool its = (command >= ESettingsViewCellularQualityCmd && command <= EPrivacyPolicyViewReturnCmd &&
                      command != ESettingsViewFeedbackCmd) ||
                     command == EHelpViewCloseCmd || command == EHomeChannelViewReturnCmd ||
                     command == EHomeChannelViewSetCmd || (command >= EEulaViewAcceptCmd && command <= 83);
    EXPECT_EQ(NUISettingsController::IsSettingsControllerCommand(command), its);
    if (its) {
      EXPECT_EQ(UICommandGroupOf(command), EUICommandGroup::Account);
    } else {
      // Only numbers that are not the controller's are run. Running its own would put calls in the
      // list that must be empty at the end.
      EXPECT_FALSE(controller.handleSettingsCommand(command, nullptr));
    }
  }
  EXPECT_TRUE(nav.calls.empty());
}

}  // namespace
}  // namespace UI_Test
