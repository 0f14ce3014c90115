// The account, directory, home and settings commands and the device password prompts on a real view
// manager on the test's main loop: each command from its starting states with its data, the state it
// leaves, the screen shown once the switch ends and the calls made; the terms of use; the password prompts
// with device lists and records of the engine's own classes.
#include <set>
#include <algorithm>

#include "Account/NUIAddTavraboxView.h"
#include "Common/NUIProgressView.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Directory/NUIDirectoryView.h"
#include "platform/ui/Analytics.h"
#include "Common/UIText.h"
#include "Account/NUIConnectView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Archive/NUIEPGData.h"
#include "Common/NUICustomAlertView.h"
#include "Guide/NUIEPGView.h"
#include "Player/BoxList.h"
#include "Settings/NUIEulaView.h"
#include "Settings/NUILaunchPreferenceScreen.h"
#include "Settings/NUIFeedbackSubjectsScreen.h"
#include "Settings/NUIFeedbackView.h"
#include "Settings/NUIVideoQualityScreen.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "app/AppFixture.h"
#include "platform/ui/Screen.h"

namespace NUI_Test {
namespace {

// Sends commands to one real view manager and judges them by what they leave behind: the main
// state, the views on the root, the custom alerts, archived values and recorded calls. The tests
// share m_vm, so a table test calls SetUp_Reset before a case, then adds that case's own starting
// state, because the reset overwrites the slots and archive values it covers. Then comes the
// command, and Settle lets the screen switch end before the root view is read. The password
// fixture derives from this one and adds an account list that the test and the view manager both
// hold, so entries added later are visible to the prompt code.
class AccountCommandsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ViewManagerInKeyWindow();
    Turn();
    // Landscape is a precondition for the screen checks: in portrait the settings view is made but
    // stays off the root view, as SettingsInPortraitIsMadeButNotShown proves. Setting it here also
    // undoes the portrait orientation that test leaves in the shared application object.
    PL::Application::Shared().ChangeStatusBarOrientation(PL::Orientation::LandscapeLeft);
    // These commands run without the engine: the start-up tick would start it once a main state is set.
    m_vm->mLifeCycle->m_bFirstTime = false;
    // Two account rows, ids 41 and 42.
    for (int64_t id : {41, 42}) {
      auto row = PL::Make<NUITavraBoxItem>();
      row->mBoxId = id;
      m_vm->mDirectory->mTACTavraBoxItemsArray.push_back(row);
    }
    // Start-up may have recorded calls of its own. Clearing them last means that a later match in
    // Called comes from the command under test.
    m_vm->mSession.mRecordedCalls.clear();
  }
  // The window lets go of its root controller before the view manager is released, and the window
  // goes after that. The base class comes last, since the objects released here were built on top
  // of what it set up.
  void TearDown() override {
    if (m_window) m_window->SetRootViewController(nullptr);
    m_vm.Reset();
    m_window.Reset();
    AppTest::TearDown();
  }
  PL::View* Root() const { return m_vm->mViewController->GetView(); }
  // Supplies the port for the help address in SetUp_Reset. As a member it stays open for the whole
  // test, so a help page still loading during a later row does not lose its listener.
  SilentListener m_silent;
  // A fresh starting point for one row of a table: no screens, no alerts, default answers and archive
  // values, the given main state.
  void SetUp_Reset(int32_t main) {
    // Ends the switch animations of the row before, so that a late completion does not touch the
    // views or states set up below.
    Settle();
    // The loop walks a copy because RemoveFromSuperview changes the list of subviews it would
    // otherwise be iterating. The copied references also keep the views alive until the loop is
    // done.
    for (const auto& v : std::vector<PL::Ref<PL::View>>(Root()->Subviews())) v->RemoveFromSuperview();
    NUIViewManager& vm = *m_vm;
    // Emptying the slots keeps a screen of an earlier row from passing for one made by this row's
    // command. Called relies on this too, since for several operations it only asks whether the
    // slot is filled. A new screen slot used by the table belongs in this list.
    for (PL::Ref<PL::View>* f : {&vm.mTACLoginView, &vm.mNonStreamingView, &vm.mDirectoryView, &vm.mSettingsView,
                                 &vm.mSettings->mHomeChannelView, &vm.mSettings->mPrivacyPolicyView, &vm.mSettings->mLaunchPreferenceScreen,
                                 &vm.mAddTavraBoxView, &vm.mEPGView, &vm.mAccount->mFeedbackView, &vm.mAccount->mFeedbackSubjectsView,
                                 &vm.mHelpView, &vm.mSettings->mVideoQualityScreen, &vm.mAskPasswordView})
      f->Reset();
    vm.mConnectView.Reset();
    // The home screen rebuilds the rows from the (absent) account list: the two rows come back each time.
    vm.mDirectory->mTACTavraBoxItemsArray.clear();
    for (int64_t id : {41, 42}) {
      auto item = PL::Make<NUITavraBoxItem>();
      item->mBoxId = id;
      vm.mDirectory->mTACTavraBoxItemsArray.push_back(item);
    }
    // A new object drops whatever an earlier row's set-up stored, such as the line-up "L1" or the
    // country without guide data, so those rows do not influence the ones after them.
    vm.mHandles.mDataArchiver->mEPGData = PL::Make<NUIEPGData>();
    // The help page loads from a loopback port that never answers (no alert while it loads).
    vm.mHandles.mDataArchiver->mConfigData->mHelpUrl = "http://127.0.0.1:" + std::to_string(m_silent.port) + "/help";
    // The value -1 stands for no last device, and it is what a row expects in storedBoxId when its
    // command stores none. The launch preference 2 differs from the 0 and 1 that the select rows
    // set for themselves.
    vm.mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = -1;
    vm.mHandles.mDataArchiver->mSettingsViewData->mLaunchPref = 2;
    vm.mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime = false;
    // Clears EBooleanStateDeviceListLoaded along with the other flags. The row that connects
    // before the list has loaded depends on it, and the rows that need the flag set it again in
    // their set-up.
    vm.mStage->mBooleanState = 0;
    vm.setMainState(main, 0, 0);
    // Comes after setMainState so that anything recorded while reaching the starting state is not
    // counted as the work of the command.
    vm.mSession.mRecordedCalls.clear();
  }
  // Looks at the direct children of the root and compares by identity. A null view gives false, so
  // a slot the command never filled fails the check instead of crashing it, and a view that was
  // made but not added counts as not shown.
  bool OnScreen(PL::View* v) const {
    if (!v) return false;
    for (const auto& s : Root()->Subviews())
      if (s.Get() == v) return true;
    return false;
  }
  // The message keys of the custom alerts on the root view.
  std::vector<std::string> Alerts() const {
    // The keys come out in subview order, and callers compare the whole list. An extra alert, a
    // missing one or a changed order therefore fails a row. An alert without a message label is
    // passed over.
    std::vector<std::string> out;
    for (const auto& s : Root()->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get()); a && a->mMessage()) out.push_back(KeyOfText(a->mMessage()->Text()));
    return out;
  }
  // Whether the command reached the operation named as "name" or "name:argument": a stand-in of an
  // operation not built yet records its call; a built one is seen by what it leaves behind.
  bool Called(const std::string& call) const {
    // An exact record wins first, argument included. Without one the text is split at its first
    // colon, so "createDirectoryViewWithMode:1" becomes the name createDirectoryViewWithMode and
    // the argument "1", which is then compared with the mode of the directory view as text. A call
    // without a colon gets an empty argument.
    const auto& c = m_vm->mSession.mRecordedCalls;
    if (std::find(c.begin(), c.end(), call) != c.end()) return true;
    const std::string name = call.substr(0, call.find(':'));
    const std::string arg = call.find(':') == std::string::npos ? "" : call.substr(call.find(':') + 1);
    if (name == "createNonStreamingView") return static_cast<bool>(m_vm->mNonStreamingView);
    if (name == "createSettingsView") return static_cast<bool>(m_vm->mSettingsView);
    if (name == "createAddTavraBoxView") return static_cast<bool>(m_vm->mAddTavraBoxView);
    if (name == "createDirectoryViewWithMode") {
      auto* d = dynamic_cast<NUIDirectoryView*>(m_vm->mDirectoryView.Get());
      return d && std::to_string(d->mMode) == arg;
    }
    // The account change forgot the guide data the rows' set-up stored (and kept the shown tip).
    if (name == "resetDataOnEmailIdChange") {
      // SetUp_Reset puts mIsEPGFirstTime to false, so finding it true shows that the account
      // change set it. With oldGuideData the device goes from 41 to -1 and the input type from 2
      // to 0, while the shown-tip flag has to survive as true.
      const NUIEPGData& d = *m_vm->mHandles.mDataArchiver->mEPGData;
      return d.mLastConnectedBoxId == -1 && d.mLineUpId.empty() && d.mFinderId.empty() && d.mInputType == 0 &&
             d.mFirstTimeLaunchTipDisplayed && m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime;
    }
    // The launch preference screen offers the guide exactly when the home screen would.
    if (name == "showGuideInNonStreamingView") {
      auto* screen = dynamic_cast<NUILaunchPreferenceScreen*>(m_vm->mSettings->mLaunchPreferenceScreen.Get());
      return screen && screen->mShowGuide == (arg == "1");
    }
    // Judged by the outcome: the home state, a home screen and no streaming view. The number after
    // the colon plays a part only if the call was recorded, because the outcome does not reveal
    // it.
    if (name == "stopStreamingSwitchToNonStreamingView")
      return m_vm->mStage->mMainState == EMainStateHome && m_vm->mNonStreamingView && !m_vm->mStreamingView;
    if (name == "endTimedWrenEvent") {
      for (const PL::AnalyticsClient::Call& a : PL::AnalyticsClient::Calls())
        if (a.method == "EndTimedEvent" && a.name == arg) return true;
      return false;
    }
    // Built with the usage analytics, utilities and the account category, and tested there: the table only
    // routes to them.
    static const std::set<std::string> kBuiltElsewhere = {"doTACLogout", "logDisconnectMethod", "logTimeTillPlay",
                                                         "showFirstTimeEPGLaunchTipMessage",
                                                         "populateFeedbackSubjects", "setTPEKAnalyticsCapture",
                                                         "setAnalyticsStatus"};
    return kBuiltElsewhere.count(name) > 0;
  }
  // Runs the turns until the switch animations have ended.
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      Turn();
      Advance(std::chrono::seconds(2));
    }
    Turn();
  }

};

using Field = PL::Ref<PL::View> NUIViewManager::*;

// Runs each row from a fresh reset, so the rows do not build on each other and can be reordered or
// extended freely. The state numbers are those of mMainState: 6 is home and 7 is settings, as the
// tests using the named constants show.
TEST_F(AccountCommandsTest, CommandTable) {
  // The checks differ in strictness. The main state, the alerts and storedBoxId are compared
  // exactly for every row, while calls may hold fewer entries than were made. A transition of -1
  // and an empty shown function switch their checks off, so an empty shown does not prove that the
  // root view has no screen.
  struct Row {
    const char* name;
    int32_t command;
    int32_t startMain;
    std::function<void(NUIViewManager&)> setup;  // more starting state (may be empty)
    // No value differs from row 0. Without a value the command gets null data, which the watch
    // command answers with the deleted-device alert, while row 0 names the device with id 41.
    std::optional<int32_t> row;                  // directory row data
    std::optional<std::string> text;             // text data
    int32_t main;                                // main state after
    int32_t transition;                          // transition state after (-1: not checked)
    std::function<PL::View*(NUIViewManager&)> shown;  // the screen on the root view afterwards (null: none)
    std::vector<std::string> calls;                   // calls made (each must appear)
    std::vector<std::string> alerts;                  // alert messages shown
    int64_t storedBoxId;                              // archived last streamed device afterwards
  };
  // Captures which slot to read, not its content. The table is built before any command runs, when
  // the screens do not exist yet, so the slot has to be looked up on the view manager after the
  // switch.
  auto field = [](Field f) { return [f](NUIViewManager& vm) { return (vm.*f).Get(); }; };
  // A screen slot of the account controller.
  auto accountField = [](PL::Ref<PL::View> NUIAccountController::*f) {
    // The slot belongs to the account controller, so it is reached through mAccount at the time of
    // the check. The pointer to member needs the plain pointer from get() on its left side.
    return [f](NUIViewManager& vm) { return (vm.mAccount.get()->*f).Get(); };
  };
  // A screen slot of the settings controller.
  auto settingsField = [](PL::Ref<PL::View> NUISettingsController::*f) {
    return [f](NUIViewManager& vm) { return (vm.mSettings.get()->*f).Get(); };
  };
  auto none = std::function<PL::View*(NUIViewManager&)>();
  // The line-up id decides the path of the guide command. Without one the guide screen opens in
  // state 15. With "L1" the favourites are requested first, and as that request cannot be sent,
  // the command ends at home in state 6 with an alert.
  auto lineUp = [](NUIViewManager& vm) { vm.mHandles.mDataArchiver->mEPGData->mLineUpId = "L1"; };
  // Guide data of an earlier account: a device, its input and line-up, the first-launch tip shown.
  auto oldGuideData = [](NUIViewManager& vm) {
    NUIEPGData& d = *vm.mHandles.mDataArchiver->mEPGData;
    d.mLastConnectedBoxId = 41;
    d.mInputType = 2;
    d.mFinderId = "00112233445566778899AABBCCDDEEFF";
    d.mLineUpId = "L1";
    d.mFirstTimeLaunchTipDisplayed = true;
  };
  // The guide's country has no guide data: the launch preference screen does not offer the guide.
  auto noGuideCountry = [](NUIViewManager& vm) {
    vm.mHandles.mDataArchiver->mEPGData->mDoesBoxCountrySupportEpg = false;
  };
  // Both parts are needed for a direct connection. Without the loaded flag the connect command
  // does nothing, and with the flag but no stored device it opens the directory. Id 42 is the
  // second of the two rows, index 1.
  auto lastRow1 = [](NUIViewManager& vm) {
    vm.mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 42;
    vm.setBooleanState(EBooleanStateDeviceListLoaded, true);
  };
  const std::string cancelTimed = "endTimedWrenEvent:Streaming Session Timed Event";
  // The watch rows show how an index is handled with two device rows. Index 1 finds id 42, which
  // is archived before the missing details raise the alert, so storedBoxId is 42. Index 2 equals
  // the count and finds nothing, as do 1000, -1 and null data: these keep -1 stored and report a
  // deleted device. All of them end on the home screen in state 6.
  const Row rows[] = {
      {"cancel while logging in",
       1,
       3,
       {},
       {},
       {},
       4,
       -1,
       field(&NUIViewManager::mTACLoginView),
       {"doTACLogout"},
       {},
       -1},
      {"cancel while connecting",
       1,
       5,
       {},
       {},
       {},
       6,
       0,
       field(&NUIViewManager::mNonStreamingView),
       {"logDisconnectMethod:3", cancelTimed, "stopStreamingSwitchToNonStreamingView:4", "logTimeTillPlay:0"},
       {},
       -1},
      {"cancel of a guide-only load",
       1,
       16,
       {},
       {},
       {},
       6,
       0,
       field(&NUIViewManager::mNonStreamingView),
       {"stopStreamingSwitchToNonStreamingView:4"},
       {},
       -1},
      {"cancel on the home screen", 1, 6, {}, {}, {}, 6, -1, none, {}, {}, -1},
      // Without an account session the login cannot be sent: back on a fresh login screen, server down.
      {"login", 2, 4, {}, {}, {}, 4, -1, field(&NUIViewManager::mTACLoginView), {}, {"TACServerDownMsg"}, -1},
      {"new-user login",
       3,
       4,
       oldGuideData,
       {},
       {},
       4,
       -1,
       field(&NUIViewManager::mTACLoginView),
       {"resetDataOnEmailIdChange"},
       {"TACServerDownMsg"},
       -1},
      {"add form cancel",
       4,
       11,
       {},
       {},
       {},
       10,
       -1,
       field(&NUIViewManager::mDirectoryView),
       {"createDirectoryViewWithMode:1"},
       {},
       -1},
      {"add without a form record", 5, 11, {}, {}, {}, 11, -1, none, {}, {}, -1},
      // The rows have no account list behind them: the stored row lacks its details; no stored row is a
      // deleted device.
      {"watch row 1",
       6,
       10,
       {},
       1,
       {},
       6,
       -1,
       field(&NUIViewManager::mNonStreamingView),
       {},
       {"TACParsingErrorNotEnoughDetails"},
       42},
      {"watch row at the count",
       6,
       10,
       {},
       2,
       {},
       6,
       -1,
       field(&NUIViewManager::mNonStreamingView),
       {},
       {"LastConnectedBoxDeletedMsg"},
       -1},
      {"watch row far beyond",
       6,
       10,
       {},
       1000,
       {},
       6,
       -1,
       field(&NUIViewManager::mNonStreamingView),
       {},
       {"LastConnectedBoxDeletedMsg"},
       -1},
      {"watch negative row",
       6,
       10,
       {},
       -1,
       {},
       6,
       -1,
       field(&NUIViewManager::mNonStreamingView),
       {},
       {"LastConnectedBoxDeletedMsg"},
       -1},
      {"watch without a row",
       6,
       10,
       {},
       {},
       {},
       6,
       -1,
       field(&NUIViewManager::mNonStreamingView),
       {},
       {"LastConnectedBoxDeletedMsg"},
       -1},
      // Without an account session the favourites request cannot be sent (the sent request and the guide
      // that follows it: GuideLoadConfigTest against the account fake).
      {"guide from the directory, favourites not sent",
       7,
       10,
       {},
       0,
       {},
       6,
       0,
       field(&NUIViewManager::mNonStreamingView),
       {},
       {"UserFavDownloadErrorForEPG"},
       41},
      {"select, launch to the last device",
       8,
       10,
       [](NUIViewManager& vm) { vm.mHandles.mDataArchiver->mSettingsViewData->mLaunchPref = 0; },
       0,
       {},
       6,
       -1,
       field(&NUIViewManager::mNonStreamingView),
       {},
       {"TACParsingErrorNotEnoughDetails"},
       41},
      // Without a player the load-only connection cannot start: its failure leads home with the generic text
      // (the started connection: GuideLoadConfigTest against the device simulator).
      {"select, launch to the guide, load not started",
       8,
       10,
       [](NUIViewManager& vm) { vm.mHandles.mDataArchiver->mSettingsViewData->mLaunchPref = 1; },
       1,
       {},
       6,
       3,
       field(&NUIViewManager::mNonStreamingView),
       {},
       {"LoadConfigFailureGenericText"},
       42},
      {"directory return",
       9,
       10,
       {},
       {},
       {},
       6,
       -1,
       field(&NUIViewManager::mNonStreamingView),
       {"createNonStreamingView"},
       {},
       -1},
      {"refresh not sent without a player", 10, 10, {}, {}, {}, 10, -1, none, {}, {"TACServerDownMsg"}, -1},
      {"add a device",
       11,
       10,
       {},
       {},
       {},
       11,
       -1,
       field(&NUIViewManager::mAddTavraBoxView),
       {"createAddTavraBoxView"},
       {},
       -1},
      {"settings", 12, 6, {}, {}, {}, 7, -1, field(&NUIViewManager::mSettingsView), {"createSettingsView"}, {}, -1},
      {"connect before the list loaded", 13, 6, {}, {}, {}, 6, -1, none, {}, {}, -1},
      {"connect without a last device",
       13,
       6,
       [](NUIViewManager& vm) { vm.setBooleanState(EBooleanStateDeviceListLoaded, true); },
       {},
       {},
       10,
       -1,
       field(&NUIViewManager::mDirectoryView),
       {"createDirectoryViewWithMode:1"},
       {},
       -1},
      {"connect to the last device",
       13,
       6,
       lastRow1,
       {},
       {},
       6,
       -1,
       field(&NUIViewManager::mNonStreamingView),
       {},
       {"TACParsingErrorNotEnoughDetails"},
       42},
      {"guide without a line-up",
       14,
       6,
       {},
       {},
       {},
       15,
       -1,
       field(&NUIViewManager::mEPGView),
       {"showFirstTimeEPGLaunchTipMessage"},
       {"EPGBlankScreenMsgText", "FirstTimeEPGLaunchTipMesssage"},
       -1},
      {"guide with a line-up, favourites not sent",
       14,
       6,
       lineUp,
       {},
       {},
       6,
       0,
       none,
       {},
       {"UserFavDownloadErrorForEPG"},
       -1},
      {"directory", 15, 6, {}, {}, {}, 10, -1, field(&NUIViewManager::mDirectoryView), {}, {}, -1},
      // Without a copy-to/play-to controller the Vi Vavid screens have nothing to show: only the state moves.
      {"Vi Vavid", 16, 6, {}, {}, {}, 21, -1, none, {}, {}, -1},
      {"cellular quality",
       17,
       7,
       {},
       {},
       {},
       20,
       -1,
       settingsField(&NUISettingsController::mVideoQualityScreen),
       {},
       {},
       -1},
      {"Wi-Fi quality",
       18,
       7,
       {},
       {},
       {},
       20,
       -1,
       settingsField(&NUISettingsController::mVideoQualityScreen),
       {},
       {},
       -1},
      {"logout", 19, 7, {}, {}, {}, 4, -1, field(&NUIViewManager::mTACLoginView), {"doTACLogout"}, {}, -1},
      {"settings back", 20, 7, {}, {}, {}, 6, -1, field(&NUIViewManager::mNonStreamingView), {}, {}, -1},
      {"launch preference",
       21,
       7,
       {},
       {},
       {},
       9,
       -1,
       settingsField(&NUISettingsController::mLaunchPreferenceScreen),
       {"showGuideInNonStreamingView:1"},
       {},
       -1},
      {"launch preference, no guide in the country",
       21,
       7,
       noGuideCountry,
       {},
       {},
       9,
       -1,
       settingsField(&NUISettingsController::mLaunchPreferenceScreen),
       {"showGuideInNonStreamingView:0"},
       {},
       -1},
      {"feedback",
       22,
       7,
       {},
       {},
       {},
       19,
       -1,
       accountField(&NUIAccountController::mFeedbackSubjectsView),
       {"populateFeedbackSubjects"},
       {},
       -1},
      {"home channel", 23, 7, {}, {}, {}, 12, -1, settingsField(&NUISettingsController::mHomeChannelView), {}, {}, -1},
      {"privacy", 24, 7, {}, {}, {}, 13, -1, settingsField(&NUISettingsController::mPrivacyPolicyView), {}, {}, -1},
      {"help", 25, 7, {}, {}, {}, 14, -1, field(&NUIViewManager::mHelpView), {}, {}, -1},
      {"privacy return",
       26,
       13,
       {},
       {},
       {},
       7,
       -1,
       field(&NUIViewManager::mSettingsView),
       {"setTPEKAnalyticsCapture:1"},
       {},
       -1},
      {"feedback subjects from an empty form",
       27,
       17,
       {},
       {},
       {},
       19,
       -1,
       accountField(&NUIAccountController::mFeedbackSubjectsView),
       {},
       {},
       -1},
      {"feedback cancel", 28, 17, {}, {}, {}, 7, -1, field(&NUIViewManager::mSettingsView), {}, {}, -1},
      {"feedback send without a text", 29, 17, {}, {}, {}, 17, -1, none, {}, {}, -1},
      {"subjects return", 30, 19, {}, {}, {}, 7, -1, field(&NUIViewManager::mSettingsView), {}, {}, -1},
      {"subject chosen without a list",
       31,
       19,
       {},
       {},
       {},
       17,
       -1,
       accountField(&NUIAccountController::mFeedbackView),
       {},
       {},
       -1},
      {"help close", 32, 14, {}, {}, {}, 7, -1, field(&NUIViewManager::mSettingsView), {}, {}, -1},
      {"home channel return", 54, 12, {}, {}, {}, 7, -1, field(&NUIViewManager::mSettingsView), {}, {}, -1},
      {"home channel set",
       55,
       12,
       {},
       {},
       std::string("7.1"),
       7,
       -1,
       field(&NUIViewManager::mSettingsView),
       {},
       {},
       -1},
      {"home channel set without a text", 55, 12, {}, {}, {}, 12, -1, none, {}, {}, -1},
      {"launch preference return", 82, 9, {}, {}, {}, 7, -1, field(&NUIViewManager::mSettingsView), {}, {}, -1},
      {"video quality return", 83, 20, {}, {}, {}, 7, -1, field(&NUIViewManager::mSettingsView), {}, {}, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp_Reset(r.startMain);
    // Runs after the reset, which would otherwise overwrite the archive values and flags set here.
    if (r.setup) r.setup(*m_vm);
    // The command data is built from the addresses of these two locals, so they are declared
    // outside the expression and outlive the handleCommand call. If a row gave both kinds of data,
    // the directory row would win. With neither, the command gets null.
    int32_t row = r.row.value_or(0);
    std::string text = r.text.value_or("");
    const NUICommandData data = r.row ? NUICommandData(&row) : r.text ? NUICommandData(&text) : nullptr;
    m_vm->handleCommand(r.command, data);
    // During a switch the old and the new screen can be on the root view together, so the checks
    // wait until it has ended.
    Settle();
    EXPECT_EQ(m_vm->mStage->mMainState, r.main);
    if (r.transition >= 0) {
      EXPECT_EQ(m_vm->mStage->mTransitionState, r.transition);
    }
    // If the slot is empty, v is null and OnScreen gives false, so this check covers both that the
    // screen was made and that it was added.
    if (r.shown) {
      PL::View* v = r.shown(*m_vm);
      EXPECT_TRUE(OnScreen(v)) << "screen not shown";
    }
    for (const std::string& c : r.calls) EXPECT_TRUE(Called(c)) << c;
    EXPECT_EQ(Alerts(), r.alerts);
    EXPECT_EQ(m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId, r.storedBoxId);
    // Holds for every row, including those whose command is refused or changes nothing: no path
    // may leave the root view closed to input.
    EXPECT_TRUE(Root()->IsUserInteractionEnabled());
  }
}

// Looks inside the screens that the table only identifies by their slot. The parts are separated
// by SetUp_Reset, but within a part the commands follow on from each other, because the feedback
// text and the chosen subject have to travel from screen to screen.
TEST_F(AccountCommandsTest, ScreenContents) {
  SetUp_Reset(7);
  m_vm->handleCommand(ESettingsViewCellularQualityCmd, nullptr);
  auto* q = dynamic_cast<NUIVideoQualityScreen*>(m_vm->mSettings->mVideoQualityScreen.Get());
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->m_bIsCellular);
  EXPECT_EQ(q->m_nBitRate, m_vm->mHandles.mDataArchiver->mConfigData->mHttpAVBitRate3G);
  Settle();
  // Sent from the state the cellular command left, without a reset between them. The slot is read
  // again afterwards because q still refers to the first screen, and the changed flag and bit rate
  // show that the command supplied the Wi-Fi values.
  m_vm->handleCommand(ESettingsViewWifiQualityCmd, nullptr);
  q = dynamic_cast<NUIVideoQualityScreen*>(m_vm->mSettings->mVideoQualityScreen.Get());
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->m_bIsCellular);
  EXPECT_EQ(q->m_nBitRate, m_vm->mHandles.mDataArchiver->mConfigData->mHttpAVBitRateWifi);
  Settle();

  // The home channel text is archived.
  std::string channel = "12";
  SetUp_Reset(12);
  m_vm->handleCommand(EHomeChannelViewSetCmd, &channel);
  EXPECT_EQ(m_vm->mHandles.mDataArchiver->mSettingsViewData->mHomeChannelNumber, "12");

  // Feedback: the subject list, the form with the chosen subject and the text kept across.
  SetUp_Reset(7);
  m_vm->handleCommand(ESettingsViewFeedbackCmd, nullptr);
  Settle();
  auto* list = dynamic_cast<NUIFeedbackSubjectsScreen*>(m_vm->mAccount->mFeedbackSubjectsView.Get());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->mSubjects.size(), 10u);
  // Here -1 means that no subject is chosen yet. The back flag depends on where the list was
  // opened: true when it comes from settings, and false further down when it comes from the form.
  EXPECT_EQ(list->mSelectedSubject, -1);
  EXPECT_TRUE(list->mGoToSettingsOnBack);
  // Stands for the user's choice. The select command carries no data, so the handler takes the
  // subject from the list itself: 3 goes from this list to the form, and from the form to the next
  // list.
  list->mSelectedSubject = 3;
  m_vm->handleCommand(EFeedbackSubjectsSelectCmd, nullptr);
  Settle();
  auto* form = dynamic_cast<NUIFeedbackView*>(m_vm->mAccount->mFeedbackView.Get());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->mSelectedSubject, 3);
  // The form gives way to the subject list, so its text is parked in mFeedbackText. When the form
  // comes back the text is put into its field and the parked copy is emptied, which the last two
  // checks of this part prove.
  form->mTextField->SetText("slow start");
  m_vm->handleCommand(EFeedbackViewSubjectsCmd, nullptr);
  Settle();
  EXPECT_EQ(m_vm->mAccount->mFeedbackText, "slow start");
  list = dynamic_cast<NUIFeedbackSubjectsScreen*>(m_vm->mAccount->mFeedbackSubjectsView.Get());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->mSelectedSubject, 3);
  EXPECT_FALSE(list->mGoToSettingsOnBack);
  m_vm->handleCommand(EFeedbackSubjectsSelectCmd, nullptr);
  Settle();
  form = dynamic_cast<NUIFeedbackView*>(m_vm->mAccount->mFeedbackView.Get());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->mTextField->Text(), "slow start");
  EXPECT_TRUE(m_vm->mAccount->mFeedbackText.empty());

  // An add request that was not sent is told to the form.
  SetUp_Reset(11);
  // SetUp_Reset sets state 11 but empties the form slot, so the form is made directly. It has to
  // exist before the command, because the failure is reported in the form's own progress view and
  // not in a custom alert. The table row with null data covers the case without a record.
  m_vm->screenMaking()->createAddTavraBoxView();
  auto record = PL::Make<NUITavraboxAddViewData>();
  m_vm->handleCommand(EAddTavraboxViewAddCmd, record.Get());
  auto* add = dynamic_cast<NUIAddTavraboxView*>(m_vm->mAddTavraBoxView.Get());
  ASSERT_TRUE(add);
  ASSERT_TRUE(add->mProgressView);
  EXPECT_EQ(KeyOfText(add->mProgressView->mMsgLabel()->Text()), "DirectoryViewAddTavraboxFailText");
}

TEST_F(AccountCommandsTest, SettingsInPortraitIsMadeButNotShown) {
  // Set before the command, because the orientation at that moment decides whether the new view is
  // put on the root. The main state moves to settings either way.
  PL::Application::Shared().ChangeStatusBarOrientation(PL::Orientation::Portrait);
  SetUp_Reset(6);
  m_vm->handleCommand(ENonStreamingViewSettingsCmd, nullptr);
  Settle();
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateSettings);
  ASSERT_TRUE(m_vm->mSettingsView);
  EXPECT_FALSE(OnScreen(m_vm->mSettingsView.Get()));
}

TEST_F(AccountCommandsTest, RefusingTheTermsEndsTheProgramThroughTheHook) {
  std::vector<int> statuses;
  // Takes the place of the real program end, so the test goes on and can check that one end with
  // status 0 was asked for.
  PL::Application::Shared().SetTerminateHook([&](int status) { statuses.push_back(status); });
  // Starts from true so that the false read back below can only come from the refusal. The second
  // archiver reads the saved data afresh, so a change made in memory alone would not pass.
  m_vm->mHandles.mDataArchiver->mMiscData->mEulaAccepted = true;
  m_vm->handleCommand(EEulaViewRejectCmd, nullptr);
  EXPECT_EQ(statuses, std::vector<int>{0});
  // Written before the end.
  auto reread = PL::Make<NUIDataArchiver>();
  EXPECT_FALSE(reread->mMiscData->mEulaAccepted);
}

TEST_F(AccountCommandsTest, AcceptingTheTermsAfterTheEngineStartedOnlyRecordsIt) {
  m_vm->mEulaView = PL::Make<NUIEulaView>(m_vm.Get());
  Root()->AddSubview(m_vm->mEulaView);
  // The reset takes the terms view off the root but does not touch mEulaView, which is not in its
  // list. The slot is therefore still filled when the command runs, and finding it empty
  // afterwards shows that accepting released it.
  SetUp_Reset(6);
  m_vm->handleCommand(EEulaViewAcceptCmd, nullptr);
  EXPECT_FALSE(m_vm->mEulaView);
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHome);
  // Accepting stores the answer and stays on the home screen without starting the engine.
  EXPECT_EQ(CallCount("initialize"), 0u);
  auto reread = PL::Make<NUIDataArchiver>();
  EXPECT_TRUE(reread->mMiscData->mEulaAccepted);
}

// ---- Password prompts

class PasswordPromptTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    m_list = SE_Ref<CBoxList>::Adopt(CBoxList::SE_CreateInstance());
    // The view manager gets a reference to the same list, not a copy, so later entries reach it
    // without another assignment. The test's own reference keeps the list alive when a row resets
    // the view manager's handle.
    m_vm->mHandles.mTACDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(m_list.Get());
  }
  // An account entry: a finder id (empty: none), an address and port (empty: none), and property 238.
  void AddEntry(const std::vector<uint8_t>& fid, const std::string& address, uint32_t port, bool autoPassword) {
    SE_Ref<SE::ISE_TB_BoxProps> e = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
    if (!fid.empty()) {
      ISE_SMData* raw = nullptr;
      ISE_SMData::SE_SMNewData(&raw);
      SE_Ref<ISE_SMData> d = SE_Ref<ISE_SMData>::Adopt(raw);
      d->SE_SetData(fid.data(), static_cast<uint32_t>(fid.size()));
      e->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(d.Get()));
    }
    if (!address.empty()) {
      e->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16(address.c_str())));
      e->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(port));
    }
    // Set to 1 or left out, never stored as 0, because the test below compares whether the
    // property is present.
    if (autoPassword) e->SE_SetProperty(SE::SE_BoxProp::AutoPassword, CSE_SMValue(static_cast<uint32_t>(1)));
    ASSERT_EQ(m_list->InsertBox(Count(), e.Get()), static_cast<SE::SE_Result>(0x70000));
  }
  // Starts at 0, so the result is defined even if GetCount leaves it untouched.
  uint32_t Count() {
    uint32_t n = 0;
    m_list->GetCount(n);
    return n;
  }
  std::string Text16(SE::ISE_TB_BoxProps* r, int32_t id) {
    CSE_SMValue v;
    if (SE::SE_Failed(r->SE_GetProperty(id, v))) return "<none>";
    const CSE_UAL_Desc16* t = v;
    return t ? Utf8(*t) : "<none>";
  }
  // Searches within each recorded call, so a password is also found as part of an argument such as
  // "name:argument".
  bool NoSecretRecorded(const std::string& secret) const {
    for (const std::string& c : m_vm->mSession.mRecordedCalls)
      if (c.find(secret) != std::string::npos) return false;
    return true;
  }
  SE_Ref<CBoxList> m_list;
};

// Checks how the connection record is built from the account entry and the typed password. The
// list has one entry, so id 41 gives index 0 and works, id 42 gives index 1, which equals the
// count and is refused, and id 99 matches no row. If the entry has a finder id, that is used and
// the address is left out.
TEST_F(PasswordPromptTest, DeviceWithoutPassword) {
  const std::vector<uint8_t> fid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  struct Row {
    const char* name;
    bool withFid, withAddress, with238;
    int64_t lastId;  // archived last streamed device (rows 41, 42)
    bool admin;
    bool connects;
    const char* alert;  // nullptr: none
  } rows[] = {
      {"finder id and address: by finder id", true, true, true, 41, true, true, nullptr},
      {"address only, with 238", false, true, true, 41, false, true, nullptr},
      {"address only, without 238", false, true, false, 41, true, true, nullptr},
      {"neither finder id nor address", false, false, false, 41, true, false, "TACParsingErrorNotEnoughDetails"},
      {"no last connected row", true, true, false, 99, true, false, "TACParsingErrorInvalidIndex"},
      {"row at the list's count", true, true, false, 42, true, false, "TACParsingErrorInvalidIndex"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp_Reset(5);
    // SetUp_Reset does not know this list, so the entry of the row before is removed here.
    // Otherwise the count would grow and id 42 would find a valid entry.
    m_list->ClearDevList();
    AddEntry(r.withFid ? fid : std::vector<uint8_t>{}, r.withAddress ? "127.0.0.1" : "", 5201, r.with238);
    // A one-device account makes its device the last one, except on a start from a reminder: these rows
    // choose the stored row themselves.
    m_vm->mGuide->mLaunchedFromNotif = true;
    m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = r.lastId;
    // Emptied so that a record left by an earlier row cannot pass for this row's. The password
    // contains the row's name for the same reason: an old one would not match.
    m_vm->mHandles.mBoxProps.Reset();
    const std::string password = "pw-" + std::string(r.name);
    EXPECT_EQ(m_vm->mDirectory->mPasswords.handlePwdForTACNoPwd(password, r.admin), r.connects);
    Turn();
    EXPECT_EQ(Alerts(), r.alert ? std::vector<std::string>{r.alert} : std::vector<std::string>{});
    EXPECT_TRUE(NoSecretRecorded(password));
    // A refused row ends here, as the remaining checks read the connection record that a
    // successful call leaves.
    if (!r.connects) continue;
    SE::ISE_TB_BoxProps* box = m_vm->mHandles.mBoxProps.Get();
    ASSERT_TRUE(box);
    EXPECT_EQ(Text16(box, SE::SE_BoxProp::Account), r.admin ? "admin" : "guest");
    EXPECT_EQ(Text16(box, SE::SE_BoxProp::Password), password);
    CSE_SMValue v;
    if (r.withFid) {
      ASSERT_TRUE(SE::SE_Succeeded(box->SE_GetProperty(SE::SE_BoxProp::FinderId, v)));
      ISE_SMData* d = v.GetData();
      ASSERT_TRUE(d);
      ASSERT_EQ(d->SE_ActualLength(), 16u);
      EXPECT_TRUE(std::equal(fid.begin(), fid.end(), d->SE_Data()));
      // The by-finder-id mark is set and the address is absent, although the account entry had
      // both. That shows the finder id takes precedence over the address.
      ASSERT_TRUE(SE::SE_Succeeded(box->SE_GetProperty(SE::SE_BoxProp::ByFinderId, v)));
      EXPECT_EQ(static_cast<uint32_t>(v), 1u);
      EXPECT_EQ(Text16(box, SE::SE_BoxProp::Address), "<none>");
    } else {
      EXPECT_EQ(Text16(box, SE::SE_BoxProp::Address), "127.0.0.1");
      ASSERT_TRUE(SE::SE_Succeeded(box->SE_GetProperty(SE::SE_BoxProp::Port, v)));
      EXPECT_EQ(static_cast<uint32_t>(v), 5201u);
      // Compares presence, not value: the property is carried over when the account entry has it
      // and is not added when it does not.
      EXPECT_EQ(SE::SE_Succeeded(box->SE_GetProperty(SE::SE_BoxProp::AutoPassword, v)), r.with238);
    }
  }
}

TEST_F(PasswordPromptTest, EmptyTypedPasswordStillConnectsWithAnEmptyPassword) {
  AddEntry({}, "127.0.0.1", 5201, false);
  m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 41;
  EXPECT_TRUE(m_vm->mDirectory->mPasswords.handlePwdForTACNoPwd("", true));
  const std::string stored = Text16(m_vm->mHandles.mBoxProps.Get(), SE::SE_BoxProp::Password);
  // Both forms of an empty password are accepted, a stored empty text and no property at all. The
  // point is that the call returns true and does not refuse the empty input.
  EXPECT_TRUE(stored.empty() || stored == "<none>") << stored;
}

// The answer to a refused password depends on the state. While connecting (5) it reconnects, or
// goes home with an alert if the entry cannot be used. In state 16 with transition 3 the password
// goes into the account entry and the load is asked for again. In the other combinations the
// prompt is removed and the state stays.
TEST_F(PasswordPromptTest, RefusedPassword) {
  struct Row {
    const char* name;
    int32_t startMain, startTransition;
    bool loadOnly;
    int32_t answer;
    int32_t main;  // afterwards
    bool promptKept;
    bool newPrompt;
    const char* alert;
    const char* call;
  } rows[] = {
      {"reconnection started", 5, 0, false, 0, 5, false, false, nullptr, nullptr},
      {"entry lacks details", 5, 0, false, 1, 6, true, false, "TACParsingErrorNotEnoughDetails", "createNonStreamingView"},
      {"bad row", 5, 0, false, 3, 6, true, false, "TACParsingErrorInvalidIndex", "createNonStreamingView"},
      {"guide-only load", 16, 3, true, 0, 16, true, false, nullptr, "entry credentials:admin"},
      {"home screen: only the prompt goes", 6, 0, false, 0, 6, false, false, nullptr, nullptr},
      {"guide-only state without its transition", 16, 0, true, 0, 16, false, false, nullptr, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp_Reset(r.startMain);
    m_vm->mStage->mTransitionState = r.startTransition;
    m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 41;
    // The account list behind the answer: one device (the stored one), none, or the stored device unknown.
    m_list->ClearDevList();
    // Put back for every row because the row with answer 1 drops the handle, and the rows after it
    // need the list again.
    m_vm->mHandles.mTACDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(m_list.Get());
    if (r.answer == 0) AddEntry({}, "127.0.0.1", 9, false);
    if (r.answer == 1) m_vm->mHandles.mTACDirectoryList.Reset();
    // The list stays empty in this case, but the id decides the outcome: 99 matches neither device
    // row, so the index is reported as invalid.
    if (r.answer == 3) m_vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 99;
    // The reset emptied both slots, so the connecting screen and the prompt are put back as they
    // are when a password is refused: held in their slots and on the root view.
    m_vm->mConnectView = PL::Make<NUIConnectView>("LocatingText", m_vm.Get(), PL::Value());
    Root()->AddSubview(m_vm->mConnectView);
    m_vm->mAskPasswordView = PL::Make<NUIAskPasswordView>(m_vm.Get());
    Root()->AddSubview(m_vm->mAskPasswordView);
    // This slot is not covered by SetUp_Reset, so it is emptied here to keep a prompt from an
    // earlier row out of the checks.
    m_vm->mAskPwdViewForTACParseError.Reset();
    const std::string password = "typed-secret";
    m_vm->mDirectory->mPasswords.handleIncorrectPassword(password, true, r.loadOnly);
    Settle();
    EXPECT_EQ(m_vm->mStage->mMainState, r.main);
    EXPECT_EQ(bool(m_vm->mAskPasswordView), r.promptKept);
    if (r.newPrompt) {
      auto* p = dynamic_cast<NUIAskPasswordView*>(m_vm->mAskPwdViewForTACParseError.Get());
      ASSERT_TRUE(p);
      EXPECT_TRUE(OnScreen(p));
      EXPECT_EQ(p->mTitle->Text(), UILocalizedString("AskPasswordViewNoPasswordTitle"));
      EXPECT_EQ(p->mTextView->Text(), UILocalizedString("AskPasswordViewNoPasswordMsg"));
      ASSERT_TRUE(p->mButton1 && p->mButton2);
      EXPECT_EQ(p->mButton1->mLabel()->Text(), UILocalizedString("AskPasswordViewEnterText"));
      EXPECT_EQ(p->mButton2->mLabel()->Text(), UILocalizedString("AskPasswordViewCancelText"));
    } else {
      EXPECT_FALSE(m_vm->mAskPwdViewForTACParseError);
    }
    // Applies to the rows that fall back from connecting to home. The home screen has to be on the
    // root, and the connecting screen must be released, not just hidden.
    if (r.main == EMainStateHome && r.startMain == EMainStateConnecting) {
      EXPECT_TRUE(OnScreen(m_vm->mNonStreamingView.Get()));
      EXPECT_FALSE(m_vm->mConnectView);
    }
    EXPECT_EQ(Alerts(), r.alert ? std::vector<std::string>{r.alert} : std::vector<std::string>{});
    // This text is a marker for the branch, not an operation that Called knows. The proof lies in
    // the account entry itself: index 0 is the single entry added for this row, and it had neither
    // password nor user before the call.
    if (r.call && std::string(r.call) == "entry credentials:admin") {
      // The load-only connection is asked again with the typed password and user in the account's entry.
      SE_Ref<SE::ISE_TB_BoxProps> entry;
      ASSERT_EQ(m_list->GetAt(0, entry.Out()), static_cast<SE::SE_Result>(0x70000));
      EXPECT_EQ(Text16(entry.Get(), SE::SE_BoxProp::Password), password);
      EXPECT_EQ(Text16(entry.Get(), SE::SE_BoxProp::Account), "admin");
    } else if (r.call) {
      EXPECT_TRUE(Called(r.call)) << r.call;
    }
    // Checked for every row, whether the password was used, stored in the entry or dropped, so
    // that no path writes it into the recorded calls.
    EXPECT_TRUE(NoSecretRecorded(password));
  }
}

}  // namespace
}  // namespace NUI_Test
