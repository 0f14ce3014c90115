// The settings screen and the screens behind it on a real view manager (H1): switches copied into the
// settings record only on back, a row action or leaving the foreground; the 0.3 s row lock; the version
// and identifier row; the value texts; both video-quality views; the launch preference; the privacy and
// home-channel pages; the feedback subject list and form refusals.
#include <chrono>
#include <string>
#include <vector>

#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Directory/NUITavraBoxItem.h"
#include "Settings/NUIFeedbackSubjectsScreen.h"
#include "Settings/NUIFeedbackView.h"
#include "Settings/NUIHomeChannelView.h"
#include "Settings/NUILaunchPreferenceScreen.h"
#include "Settings/NUIPrivacyPolicyView.h"
#include "Settings/NUISettingsView.h"
#include "Settings/NUIVideoQualityScreen.h"
#include "Streaming/NUIChangeVideoQualityView.h"
#include "app/AlertsOnScreen.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Bundle.h"

namespace NUI_Test {
namespace {

using std::chrono::milliseconds;

// Records the commands an overlay sends (118's data read as the 32-bit quality).
// Also keeps the quality of each quality choice; no device has been connected to (id -1).
class CommandRecorder final : public UI_Test::ViewSwitchingStandIn {
 public:
  CommandRecorder() { currentBoxId = -1; }
  void handleCommand(int32_t command, NUICommandData data) override {
    // The tests compare rec.commands, which this class does not declare, so the base has to handle
    // the command as well.
    ViewSwitchingStandIn::handleCommand(command, data);
    const int32_t* quality = data.As<const int32_t>();
    // Back, help and outside touches leave this list alone, so it can be shorter than commands.
    // The null check comes before the dereference because a command may arrive without data.
    if (command == EChangeVideoQualityViewSelectCmd && quality) qualities.push_back(static_cast<uint32_t>(*quality));
  }
  std::vector<uint32_t> qualities;
};

// Drives a real view manager through one settings visit after another. Screens are reached as raw
// pointers out of the references the manager holds, so a test fetches the pointer again after the
// screen has been made anew.
class SettingsScreensTest : public HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    HeadlessViewManagerTest::SetUp();
    MakeViewManager();
  }
  PL::View* Root() const { return m_vm->mViewController->GetView(); }
  // Looked up through m_vm on each call, so after a second MakeViewManager() it gives the record
  // of the new manager. A reference kept from before would not.
  NUISettingsViewData& Data() { return *m_vm->mHandles.mDataArchiver->mSettingsViewData; }
  // Passes four seconds in one-second steps, with a turn before each step and one at the end for
  // work that fell due in the last step. That is far beyond the 0.3 s row delay, so a check on the
  // delay itself has to use Advance with milliseconds instead.
  void Settle() {
    for (int i = 0; i < 4; ++i) {
      Turn();
      Advance(std::chrono::seconds(1));
    }
    Turn();
  }
  // The settings screen as the home screen's settings command shows it.
  NUISettingsView* OpenSettings() {
    // The steps follow the home screen's own order: state first, then its view, then the command
    // that view would send. The view is added to the root here by hand, before the command
    // replaces it with the settings.
    m_vm->setMainState(EMainStateHome, 0, 0);
    m_vm->screenMaking()->createNonStreamingView();
    Root()->AddSubview(m_vm->mNonStreamingView);
    m_vm->handleCommand(ENonStreamingViewSettingsCmd, nullptr);
    Settle();
    // Gives null when no settings screen was made, so tests assert the result before they use it.
    return dynamic_cast<NUISettingsView*>(m_vm->mSettingsView.Get());
  }
  std::vector<NUICustomAlertView*> Alerts() const { return NUI_Test::AlertsIn(Root()); }
  std::vector<std::string> AlertMessages() const {
    std::vector<std::string> out;
    // An alert without a message gives an empty string instead of being left out. Comparing the
    // whole list therefore checks the number of alerts as well as their texts.
    for (NUICustomAlertView* a : Alerts()) out.push_back(a->mMessage() ? a->mMessage()->Text() : std::string());
    return out;
  }
  // Taps the middle of the view through the window.
  void TapOn(PL::View* v) {
    const PL::Rect b = v->Bounds();
    m_window->Tap(v->ConvertToWindow(PL::Point{b.MidX(), b.MidY()}));
  }
  static std::string L(const char* key) { return UILocalizedString(key); }
  static size_t SettingsPageViews() {
    size_t n = 0;
    // The comparison adds 1 or 0. The call list goes on growing through a test, so a test compares
    // this count with an earlier one rather than with a fixed number.
    for (const auto& c : PL::AnalyticsClient::Calls()) n += c.method == "LogPageViews" && c.name == "NUISettingsView";
    return n;
  }
};

// ---- Settings screen

TEST_F(SettingsScreensTest, SwitchesReachTheRecordOnlyWhenTheScreenCopiesThem) {
  struct Row {
    const char* name;
    int32_t leave;  // 0 back, 1 help row, 2 leaving the foreground, 3 switch changed and changed back
  } rows[] = {{"back", 0}, {"help row", 1}, {"leaving the foreground", 2}, {"changed and back again", 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Written anew in each pass, because the pass before left its own switch values here. Both
    // start opposite to what the switches are set to below, so a copy made too early would show.
    Data().mShowStreamingControlBar = true;
    Data().mIsBypassScreenSaverOn = false;
    m_vm->mLifeCycle->m_bAppIsInBackGround = false;
    NUISettingsView* v = OpenSettings();
    ASSERT_TRUE(v);
    v->mShowControlBarSwitch->SetOn(false);
    // The control bar switch also sends its value-changed action, while the other is just set.
    // Neither may touch the record yet, and the later copy must read the state of both.
    v->mShowControlBarSwitch->SendActions(PL::ControlEvent::kValueChanged);
    v->mBypassScreenSaverSwitch->SetOn(true);
    // Puts one switch back to its stored value while the other stays changed. The copy must take
    // the final state of each switch, so the record ends as true and true.
    if (r.leave == 3) v->mShowControlBarSwitch->SetOn(true);
    // Nothing reaches the record while the screen shows.
    EXPECT_TRUE(Data().mShowStreamingControlBar);
    EXPECT_FALSE(Data().mIsBypassScreenSaverOn);
    switch (r.leave) {
      case 0:
      case 3:
        v->mBackButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
        EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHome);
        break;
      case 1:
        // The row locks the screen at once, but its command runs 300 ms later. The copy belongs to
        // that command, so the record still holds the old value right after the selection.
        ASSERT_TRUE(v->mTableView->SelectRow({9, 0}));
        EXPECT_FALSE(v->IsUserInteractionEnabled());
        EXPECT_TRUE(Data().mShowStreamingControlBar);  // not before the row's command
        Advance(milliseconds(300));
        Turn();
        // Stored before the help page was made.
        EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHelp);
        EXPECT_TRUE(m_vm->mHelpView);
        break;
      case 2:
        // Called directly, with the settings screen still open, so the copy has to come from this
        // call and not from a button.
        m_vm->mLifeCycle->prepareForAppExit(true);
        break;
    }
    // Back, the help row and leaving the foreground end with the switch off, so false is expected.
    // The last row turned it on again, so true is expected.
    EXPECT_EQ(Data().mShowStreamingControlBar, r.leave == 3);
    EXPECT_TRUE(Data().mIsBypassScreenSaverOn);
    if (r.leave == 2) {
      // The archive on disk holds the copied switches.
      auto reread = PL::Make<NUIDataArchiver>();
      EXPECT_TRUE(reread->mSettingsViewData->mIsBypassScreenSaverOn);
      // The next pass starts with a new view manager instead of one that has been through
      // prepareForAppExit. From here m_vm and Data() mean the new one, and v belongs to the old.
      MakeViewManager();
    }
    // The help row's pass leaves its page behind. It is dropped here so the next pass opens the
    // settings without it.
    m_vm->mHelpView.Reset();
    Settle();
  }
}

TEST_F(SettingsScreensTest, ASecondTapWithinTheRowDelayIsNotReceived) {
  NUISettingsView* v = OpenSettings();
  ASSERT_TRUE(v);
  PL::TableViewCell* launch = v->mTableView->CellForRow({1, 0});
  PL::TableViewCell* channel = v->mTableView->CellForRow({3, 0});
  ASSERT_TRUE(launch && channel);
  TapOn(launch);
  // The tap records the pending action at once. If the second tap got through, it would replace
  // this value, so finding 6 again afterwards shows that the launch row's action is still the one
  // waiting.
  EXPECT_EQ(v->mTimerAction, 6);
  TapOn(channel);  // interaction is off: the touch reaches nothing of the screen
  EXPECT_EQ(v->mTimerAction, 6);
  // 299 ms must not be enough, and the one further millisecond makes exactly 300, when the command
  // is due. Together the two steps pin the delay from both sides.
  Advance(milliseconds(299));
  Turn();
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateSettings);
  Advance(milliseconds(1));
  Turn();
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateLaunchPreference);
  EXPECT_TRUE(v->IsUserInteractionEnabled());
  // The second tap was not queued for later either: after the delay has passed there is still no
  // home channel page.
  EXPECT_FALSE(m_vm->mSettings->mHomeChannelView);
  // Switch rows refuse selection.
  for (int32_t section = 4; section <= 7; ++section) EXPECT_FALSE(v->mTableView->SelectRow({section, 0}));
}

TEST_F(SettingsScreensTest, RowActionsSendTheirCommands) {
  // Pairs a table position with the main state its command leads to. Both rows of section 0 lead
  // to the same state and are told apart further down. The switch rows and the version row are
  // missing because they send no command.
  const std::pair<PL::IndexPath, int32_t> rows[] = {
      {{0, 0}, EMainStateVideoQuality}, {{0, 1}, EMainStateVideoQuality},  {{1, 0}, EMainStateLaunchPreference},
      {{2, 0}, EMainStateFeedbackSubjects}, {{3, 0}, EMainStateHomeChannel}, {{8, 0}, EMainStatePrivacyPolicy},
      {{9, 0}, EMainStateHelp}};
  for (const auto& [path, state] : rows) {
    // Packs the position into one number for the failure message: {0, 1} gives 1 and {9, 0} gives
    // 90.
    SCOPED_TRACE(path.section * 10 + path.row);
    // The settings are opened again for each row, since the pass before ended on another screen.
    NUISettingsView* v = OpenSettings();
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->mTableView->SelectRow(path));
    Advance(milliseconds(300));
    Turn();
    EXPECT_EQ(m_vm->mStage->mMainState, state);
    if (path.section == 0) {
      auto* q = dynamic_cast<NUIVideoQualityScreen*>(m_vm->mSettings->mVideoQualityScreen.Get());
      ASSERT_TRUE(q);
      // Row 0 is the cellular preference and row 1 the Wi-Fi one. The main state is the same for
      // both, so this flag is what shows that the right one was opened.
      EXPECT_EQ(q->m_bIsCellular, path.row == 0);
    }
    Settle();
  }
}

TEST_F(SettingsScreensTest, VersionRowShowsTheIdentifierAndBack) {
  NUISettingsView* v = OpenSettings();
  ASSERT_TRUE(v);
  const std::string version = PL::Bundle::Main().InfoString("CFBundleVersion");
  // With an empty version the label checks would pass even if the row showed nothing.
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(v->mTPMVersionInfoLabel->Text(), version);
  // The row laid out as the table shows it.
  v->CellForRow(*v->mTableView, {10, 0})->LayoutSubviews();
  const PL::Rect before = v->mTPMVersionInfoLabel->Frame();
  // The widened label keeps its right edge, so going from 92 to 280 moves its left edge 188 to the
  // left.
  EXPECT_EQ(before.Width(), 92);
  v->mTableView->SelectRow({10, 0});
  EXPECT_EQ(v->mTPMVersionInfoLabel->Text(), kUniqueId);
  // Wider, its right edge where the version's was: inside the row.
  EXPECT_EQ(v->mTPMVersionInfoLabel->Frame(), PL::Rect(before.MaxX() - 280, before.Y(), 280, before.Height()));
  // Holds as long as the version label starts at 188 or further right. Moving it left or narrowing
  // the row could push the identifier out of view.
  EXPECT_GE(v->mTPMVersionInfoLabel->Frame().X(), 0);
  EXPECT_EQ(v->mTPMVersionInfoCell->mLabel()->Text(), L("Id"));
  v->mTableView->SelectRow({10, 0});
  EXPECT_EQ(v->mTPMVersionInfoLabel->Text(), version);
  // The whole frame is compared, not just the width, so a label that drifted a little with each
  // change would fail.
  EXPECT_EQ(v->mTPMVersionInfoLabel->Frame(), before);
  EXPECT_EQ(v->mTPMVersionInfoCell->mLabel()->Text(), L("SettingsTPMVersionCellText"));
  // The version row sends nothing.
  Advance(milliseconds(500));
  // 500 ms is well past the 300 ms row delay, so a command started by either selection would have
  // run by now.
  Turn();
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateSettings);
}

TEST_F(SettingsScreensTest, ValueTexts) {
  // The quality column covers the three known values and two unknown ones, 3 and -1, which give an
  // empty text. A channel of spaces counts as not set. Seven characters keep the font size, while
  // eight let it shrink.
  struct Row {
    int32_t quality;
    const char* qualityKey;  // null: empty
    std::string channel;
    const char* channelShown;  // null: the channel itself
    bool shrinks;
    bool privacy;
  } rows[] = {
      {0, "SettingsViewVideoQualityAutoText", "", "SettingHomeChannelNotSetText", false, true},
      {1, "SettingsViewHQText", "   ", "SettingHomeChannelNotSetText", false, false},
      {2, "SettingsViewSQText", "1234567", nullptr, false, true},
      {3, nullptr, "12345678", nullptr, true, true},
      {-1, nullptr, "7.1", nullptr, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.quality);
    Data().mVideoQualityOnCellular = r.quality;
    // Kept at 2 while the cellular value changes, so a label that read the wrong preference would
    // differ in the rows where the two are not equal.
    Data().mVideoQualityOnWifi = 2;
    Data().mHomeChannelNumber = r.channel;
    Data().mIsPrivacyPolicyEnabled = r.privacy;
    // The record is filled before the screen is opened, because the labels are read straight after
    // opening, with no further refresh.
    NUISettingsView* v = OpenSettings();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->mVidQualityOnCellularLabel->Text(), r.qualityKey ? L(r.qualityKey) : std::string());
    EXPECT_EQ(v->mVidQualityOnWifiLabel->Text(), L("SettingsViewSQText"));
    EXPECT_EQ(v->mHomeChannelLabel->Text(), r.channelShown ? L(r.channelShown) : r.channel);
    EXPECT_EQ(v->mHomeChannelLabel->AdjustsFontSizeToFitWidth(), r.shrinks);
    EXPECT_EQ(v->mPrivacyPolicyLabel->Text(),
              L(r.privacy ? "SettingsPrivacyPolicyOnText" : "SettingsPrivacyPolicyOffText"));
  }
}

// ---- Video quality

TEST_F(SettingsScreensTest, WifiQualityScreenMarksAndStoresOnlyItsPreference) {
  // The two preferences differ, and so do the two bit rates below. A screen that took the cellular
  // side would mark high quality and show 400 instead of 1500.
  Data().mVideoQualityOnWifi = 2;
  Data().mVideoQualityOnCellular = 1;
  m_vm->mHandles.mDataArchiver->mConfigData->mHttpAVBitRateWifi = 1500;
  m_vm->mHandles.mDataArchiver->mConfigData->mHttpAVBitRate3G = 400;
  NUISettingsView* v = OpenSettings();
  ASSERT_TRUE(v);
  v->mTableView->SelectRow({0, 1});
  Advance(milliseconds(300));
  Settle();
  auto* q = dynamic_cast<NUIVideoQualityScreen*>(m_vm->mSettings->mVideoQualityScreen.Get());
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->m_bIsCellular);
  EXPECT_NE(q->mHighQualCell->mLabel->Text().find("1500"), std::string::npos);
  EXPECT_FALSE(q->mAutoCell->IsMarked());
  EXPECT_FALSE(q->mHighQualCell->IsMarked());
  EXPECT_TRUE(q->mStandardQualCell->IsMarked());
  // Unlike the switches of the settings screen, a choice here reaches the record at once, before
  // the page is left.
  q->mTableView->SelectRow({0, 0});
  EXPECT_TRUE(q->mAutoCell->IsMarked());
  EXPECT_FALSE(q->mStandardQualCell->IsMarked());
  EXPECT_EQ(Data().mVideoQualityOnWifi, 0);
  EXPECT_EQ(Data().mVideoQualityOnCellular, 1);
  // Return goes back to a new settings screen that shows the choice.
  q->mReturnButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  Settle();
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateSettings);
  auto* again = dynamic_cast<NUISettingsView*>(m_vm->mSettingsView.Get());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->mVidQualityOnWifiLabel->Text(), L("SettingsViewVideoQualityAutoText"));
}

TEST_F(SettingsScreensTest, QualityScreenWithAStoredValueOutsideTheChoicesMarksNothing) {
  // The choices are 0 to 2. A stored 7 must not be bent to the nearest one, so no row carries the
  // mark.
  Data().mVideoQualityOnCellular = 7;
  auto q = PL::Make<NUIVideoQualityScreen>(m_vm.Get(), &Data(), true, 300);
  Root()->AddSubview(q);
  q->mTableView->ReloadData();
  for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(q->getCellForIndex(i)->IsMarked());
  // An index past the last choice gives null rather than a cell, so a caller that loops over
  // indexes has to check.
  EXPECT_EQ(q->getCellForIndex(3), nullptr);
  q->RemoveFromSuperview();
}

TEST_F(SettingsScreensTest, QualityOverlayEnablesAndSendsOnlyAChange) {
  struct Row {
    const char* name;
    int32_t current;
    bool hls, autoMode;
    bool autoEnabled, highEnabled;
  } rows[] = {
      {"high quality not supported", 2, false, true, false, false},
      {"automatic not allowed", 1, true, false, false, true},
      {"both", 0, true, true, true, true},
  };
  // The checks below tell the buttons apart by image name, so both files are written before the
  // first overlay is made. The content is plain text, as the picture itself is not looked at.
  for (const char* picture : {"whats_connected_active_device.png", "whats_connected_button.png"})
    WriteFile(Resource(picture), "picture");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Declared before the overlay, which is given its address. Locals are destroyed in reverse
    // order, so the recorder outlives the overlay.
    CommandRecorder rec;
    auto v = PL::Make<NUIChangeVideoQualityView>(r.current, r.hls, r.autoMode, false, &rec);
    EXPECT_EQ(v->mQualityButtons[0]->mButton()->IsEnabled(), r.autoEnabled);
    EXPECT_EQ(v->mQualityButtons[0]->mLabel()->IsEnabled(), r.autoEnabled);
    EXPECT_EQ(v->mQualityButtons[1]->mButton()->IsEnabled(), r.highEnabled);
    EXPECT_TRUE(v->mQualityButtons[2]->mButton()->IsEnabled());
    // The active picture follows the current quality alone and does not depend on which buttons
    // are enabled.
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(v->mQualityButtons[static_cast<size_t>(i)]->mButton()->GetImage()->Name(),
                i == r.current ? "whats_connected_active_device.png" : "whats_connected_button.png");
    // The current quality sends nothing; another sends 118 with it.
    v->mQualityButtons[static_cast<size_t>(r.current)]->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    EXPECT_TRUE(rec.commands.empty());
    // Takes the next quality and wraps round: 2 gives 0, 1 gives 2 and 0 gives 1. In the first
    // pass that is the disabled automatic button. SendActions drives the button directly, so the
    // command is expected there too.
    const int32_t other = (r.current + 1) % 3;
    v->mQualityButtons[static_cast<size_t>(other)]->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    EXPECT_EQ(rec.commands, std::vector<int32_t>{EChangeVideoQualityViewSelectCmd});
    EXPECT_EQ(rec.qualities, std::vector<uint32_t>{static_cast<uint32_t>(other)});
    v->mBackButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    v->mHelpButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    // The recorder is not cleared in between, so the list shows the order as well: the choice,
    // then back, then help.
    EXPECT_EQ(rec.commands, (std::vector<int32_t>{EChangeVideoQualityViewSelectCmd, EChangeVideoQualityViewBackCmd,
                                                  EChangeVideoQualityViewHelpCmd}));
  }
  // The overlay takes every touch on the screen; one outside it sends 120, one inside it nothing.
  CommandRecorder rec;
  auto v = PL::Make<NUIChangeVideoQualityView>(2, false, false, false, &rec);
  Root()->AddSubview(v);
  const PL::Rect f = v->Frame();
  EXPECT_EQ(v->HitTest(PL::Point{-20, -20}), v.Get());
  EXPECT_EQ(v->HitTest(PL::Point{f.Width() + 30, 5}), v.Get());
  // Two points in from the lower right corner, where the hit is the overlay itself and not one of
  // its buttons.
  const PL::Point insidePoint{f.Width() - 2, f.Height() - 2};
  EXPECT_EQ(v->HitTest(insidePoint), v.Get());
  // A touch carries window coordinates, whereas HitTest above took the overlay's own, hence the
  // conversion.
  v->TouchesBegan(PL::Touch{v->ConvertToWindow(insidePoint), 1, v.Get()});
  EXPECT_TRUE(rec.commands.empty());
  v->TouchesBegan(PL::Touch{v->ConvertToWindow(PL::Point{-20, -20}), 1, v.Get()});
  // One entry after two touches: the inside touch came first and added nothing.
  EXPECT_EQ(rec.commands, std::vector<int32_t>{EChangeVideoQualityViewTouchOutsideCmd});
  v->RemoveFromSuperview();
}

// ---- Launch preference

TEST_F(SettingsScreensTest, LaunchPreferenceRowsWithAndWithoutTheGuide) {
  // With the guide, row and stored value are the same number. Without it there are two rows: row 0
  // stores 0 and row 1 stores 2. A stored 1, which then has no row of its own, marks row 0.
  struct Row {
    const char* name;
    bool guide;
    int32_t stored;
    int32_t marked;  // row
    int32_t tap;
    int32_t storedAfter;
  } rows[] = {
      {"no guide, stored guide shows watch", false, 1, 0, 1, 2},
      {"no guide, stored none", false, 2, 1, 0, 0},
      {"guide, stored watch", true, 0, 0, 2, 2},
      {"guide, stored none", true, 2, 2, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Data().mLaunchPref = r.stored;
    auto s = PL::Make<NUILaunchPreferenceScreen>(m_vm.Get(), &Data(), r.guide);
    Root()->AddSubview(s);
    s->mTableView->ReloadData();
    EXPECT_EQ(s->mTableView->NumberOfRows(0), r.guide ? 3 : 2);
    // Runs over three indexes in both layouts. Without the guide the third has no cell, and the
    // null check skips it.
    for (int32_t i = 0; i < 3; ++i) {
      if (NUIPrefViewCell* c = s->getCellForIndex(i)) {
        EXPECT_EQ(c->IsMarked(), i == r.marked) << i;
      }
    }
    s->mTableView->SelectRow({0, r.tap});
    // The mark must have moved straight away: the tapped row has it and the other rows, including
    // the one marked before, do not.
    for (int32_t i = 0; i < 3; ++i) {
      if (NUIPrefViewCell* c = s->getCellForIndex(i)) {
        EXPECT_EQ(c->IsMarked(), i == r.tap) << i;
      }
    }
    EXPECT_EQ(Data().mLaunchPref, r.storedAfter);
    s->RemoveFromSuperview();
  }
}

// ---- Privacy and home channel

TEST_F(SettingsScreensTest, PrivacySwitchIsStoredOnlyWhenThePageIsLeft) {
  Data().mIsPrivacyPolicyEnabled = true;
  NUISettingsView* v = OpenSettings();
  ASSERT_TRUE(v);
  v->mTableView->SelectRow({8, 0});
  Advance(milliseconds(300));
  Settle();
  auto* p = dynamic_cast<NUIPrivacyPolicyView*>(m_vm->mSettings->mPrivacyPolicyView.Get());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mPrivacyTextView->Text(), L("PrivacyText"));
  EXPECT_TRUE(p->mPrivacySwitch->IsOn());
  p->mPrivacySwitch->SetOn(false);
  EXPECT_TRUE(Data().mIsPrivacyPolicyEnabled);
  const size_t pageViews = SettingsPageViews();
  // Shows that page views were being logged while the policy was on. Without this, the equal count
  // after switching off would prove nothing.
  EXPECT_GE(pageViews, 1u);
  p->mReturnButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  Settle();
  EXPECT_FALSE(Data().mIsPrivacyPolicyEnabled);
  // Usage analytics are off: the new settings screen's page view is not logged, nor any event.
  EXPECT_FALSE(PL::AnalyticsClient::IsUsageAllowed());
  EXPECT_EQ(SettingsPageViews(), pageViews);
  PL::AnalyticsClient::LogEvent("probe");
  for (const auto& c : PL::AnalyticsClient::Calls()) EXPECT_NE(c.name, "probe");
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateSettings);
  // A new archiver reads the stored archive, so this checks that leaving the page saved the value
  // and did not just change it in memory.
  auto reread = PL::Make<NUIDataArchiver>();
  EXPECT_FALSE(reread->mSettingsViewData->mIsPrivacyPolicyEnabled);
  auto* again = dynamic_cast<NUISettingsView*>(m_vm->mSettingsView.Get());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->mPrivacyPolicyLabel->Text(), L("SettingsPrivacyPolicyOffText"));
  // Switched on again (and the page left by the application going to the background): logged again.
  again->mTableView->SelectRow({8, 0});
  Advance(milliseconds(300));
  Settle();
  p = dynamic_cast<NUIPrivacyPolicyView*>(m_vm->mSettings->mPrivacyPolicyView.Get());
  ASSERT_TRUE(p);
  p->mPrivacySwitch->SetOn(true);
  // The second way to leave the page: the switch is copied while the page is still open, without
  // its return button.
  m_vm->mLifeCycle->prepareForAppExit(true);
  EXPECT_TRUE(Data().mIsPrivacyPolicyEnabled);
  EXPECT_TRUE(PL::AnalyticsClient::IsUsageAllowed());
  MakeViewManager();
  OpenSettings();
  // One more than the count taken before the switch went off. The settings screen shown while
  // usage was off is not counted afterwards, and the one just opened is counted once.
  EXPECT_EQ(SettingsPageViews(), pageViews + 1);
}

TEST_F(SettingsScreensTest, HomeChannelKeypadStoresTheTypedNumber) {
  Data().mHomeChannelNumber = "";
  NUISettingsView* v = OpenSettings();
  ASSERT_TRUE(v);
  v->mTableView->SelectRow({3, 0});
  Advance(milliseconds(300));
  Settle();
  auto* page = dynamic_cast<NUIHomeChannelView*>(m_vm->mSettings->mHomeChannelView.Get());
  ASSERT_TRUE(page);
  NUIChannelEntryView* keypad = page->mChannelEntryView.Get();
  ASSERT_TRUE(keypad);
  // A digit key's tag is the digit itself and the dot has its own constant, so these four keys
  // type 12.3.
  for (int32_t tag : {1, 2, NUIChannelEntryView::kDotKey, 3}) keypad->onKeyboardAction(tag);
  keypad->onGoAction();
  Settle();
  EXPECT_EQ(Data().mHomeChannelNumber, "12.3");
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateSettings);
  auto* again = dynamic_cast<NUISettingsView*>(m_vm->mSettingsView.Get());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->mHomeChannelLabel->Text(), "12.3");
}

// ---- Feedback

TEST_F(SettingsScreensTest, FeedbackFormRefusalsAndTheSubjectRoad) {
  NUISettingsView* v = OpenSettings();
  ASSERT_TRUE(v);
  v->mTableView->SelectRow({2, 0});
  Advance(milliseconds(300));
  Settle();
  auto* list = dynamic_cast<NUIFeedbackSubjectsScreen*>(m_vm->mAccount->mFeedbackSubjectsView.Get());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->mTableView->NumberOfRows(0), 10);
  // Choosing a subject marks it and opens the form after 0.3 s.
  list->mTableView->SelectRow({0, 4});
  // The mark is there before the delay has passed, so the user sees the choice while the screen is
  // locked.
  EXPECT_EQ(list->mTableView->CellForRow({0, 4})->GetAccessoryType(), PL::TableViewCell::AccessoryType::Checkmark);
  EXPECT_FALSE(list->IsUserInteractionEnabled());
  Advance(milliseconds(300));
  Settle();
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateFeedback);
  auto* form = dynamic_cast<NUIFeedbackView*>(m_vm->mAccount->mFeedbackView.Get());
  ASSERT_TRUE(form);
  // The form takes the row number of the list as its subject: row 4 becomes subject 4.
  EXPECT_EQ(form->mSelectedSubject, 4);
  EXPECT_EQ(form->mSubjectLabel->Text(), L("FeedbackViewSubjectRemote"));
  // Blank texts are refused without a send.
  for (const char* blank : {"", "   ", " \n\n\t "}) {
    form->mTextField->SetText(blank);
    form->mSendButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    EXPECT_EQ(AlertMessages(), std::vector<std::string>{L("FeedbackViewNoTextMsg")}) << blank;
    // Alerts() returns a list of its own, so removing views while looping over it is fine. The
    // next comparison expects exactly one alert, so the old one has to go first.
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    EXPECT_TRUE(form->IsUserInteractionEnabled());
  }
  // No player: the send fails and the form keeps its text.
  form->mTextField->SetText("picture stalls");
  form->mSendButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(AlertMessages(), std::vector<std::string>{L("FeedbackViewFailureMsg")});
  EXPECT_TRUE(form->IsUserInteractionEnabled());
  EXPECT_EQ(form->mTextField->Text(), "picture stalls");
  // Dismissed through its own button this time, to show that closing the failure alert does not
  // leave the form.
  for (NUICustomAlertView* a : Alerts()) a->mButton1()->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateFeedback);
  // The subject row goes to the list (keeping text and subject); its return comes back to the form.
  form->mTableView->SelectRow({0, 0});
  Advance(milliseconds(300));
  Settle();
  list = dynamic_cast<NUIFeedbackSubjectsScreen*>(m_vm->mAccount->mFeedbackSubjectsView.Get());
  ASSERT_TRUE(list);
  // The list's return button has two targets. Opened from the form this flag is false and it goes
  // back there; opened from the settings row it is true.
  EXPECT_FALSE(list->mGoToSettingsOnBack);
  list->mReturnButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  Settle();
  // Fetched again, because the way through the list may have made another form. The text and
  // subject must come through either way.
  form = dynamic_cast<NUIFeedbackView*>(m_vm->mAccount->mFeedbackView.Get());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->mTextField->Text(), "picture stalls");
  EXPECT_EQ(form->mSelectedSubject, 4);
  form->mCancelButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  Settle();
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateSettings);
}

TEST_F(SettingsScreensTest, FeedbackWithoutASubjectIsRefused) {
  // The form is given the subject list when it is made, so the list has to be filled first. The -1
  // below means that no subject is chosen.
  m_vm->mAccount->populateFeedbackSubjects();
  auto form = PL::Make<NUIFeedbackView>(m_vm.Get(), "text", m_vm->mSession.mFeedbackSubjects, -1);
  // Stored where the account code keeps its form, as this one was not made by a command.
  m_vm->mAccount->mFeedbackView = form;
  Root()->AddSubview(form);
  EXPECT_EQ(form->mSubjectLabel->Text(), L("FeedbackViewSelectSubjectText"));
  form->mSendButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  // The text is not blank, so the refusal can come from the missing subject alone.
  EXPECT_EQ(AlertMessages(), std::vector<std::string>{L("FeedbackViewSubjectNoSubject")});
  EXPECT_TRUE(form->IsUserInteractionEnabled());
  // The subject list opened from the settings row returns to the settings.
  m_vm->handleCommand(ESettingsViewFeedbackCmd, nullptr);
  Settle();
  auto* list = dynamic_cast<NUIFeedbackSubjectsScreen*>(m_vm->mAccount->mFeedbackSubjectsView.Get());
  ASSERT_TRUE(list);
  // Opened by the settings command, the list must return to the settings even though a feedback
  // form was made earlier in this test.
  EXPECT_TRUE(list->mGoToSettingsOnBack);
  list->mReturnButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  Settle();
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateSettings);
}

}  // namespace
}  // namespace NUI_Test
