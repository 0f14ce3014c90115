/*
 * Shows the settings record as a grouped table and turns taps into commands. createControls builds
 * the value labels and switches from the record once, and CellForRow wraps them in cells made on
 * first request. A tap on a row that opens a page runs from DidSelectRow through a short timer to
 * timerCallBack, which copies the switches into the record and sends the row's command; back and
 * logout do the same without the timer. Switch changes live only in the controls until such a
 * copy. Labels are not refreshed from the record later, so showing edited values takes a new view.
 */
#include "Settings/NUISettingsView.h"

#include <utility>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Settings/SettingsScreenParts.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/DeviceInfo.h"
#include "platform/ui/GraphicsContext.h"

using namespace NUISettingsParts;

namespace {

// Shared by the cells made here. They are held in members, so this file never looks one up by the
// identifier.
constexpr const char* kCellId = "SettingsCell";
// Longest home-channel text shown at its own size.
constexpr size_t kHomeChannelFitLength = 7;
// The version label, and where it lies while it shows the phone's identifier.
constexpr double kVersionLabelWidth = 92;
constexpr double kIdentifierLabelWidth = 280;
constexpr double kSwitchWidth = 94, kValueHeight = 30;

// Row actions and the command each sends.
enum RowAction : int32_t {
  // These numbers are private to this file: ActionOf yields them, mTimerAction keeps one during
  // the delay, and CommandOf translates it.
  kActionCellularQuality = 0,
  kActionWifiQuality = 1,
  kActionHomeChannel = 2,
  kActionFeedback = 3,
  kActionPrivacy = 4,
  kActionHelp = 5,
  kActionLaunchPreference = 6,
};

// Gives -1 for an unknown action, which timerCallBack takes as nothing to send.
int32_t CommandOf(int32_t action) {
  switch (action) {
    case kActionCellularQuality: return ESettingsViewCellularQualityCmd;
    case kActionWifiQuality: return ESettingsViewWifiQualityCmd;
    case kActionHomeChannel: return ESettingsViewHomeChannelCmd;
    case kActionFeedback: return ESettingsViewFeedbackCmd;
    case kActionPrivacy: return ESettingsViewPrivacyPolicyCmd;
    case kActionHelp: return ESettingsViewHelpCmd;
    case kActionLaunchPreference: return ESettingsViewLaunchPreferenceCmd;
    default: return -1;
  }
}

// The action of a row, or -1 (switch rows and the version row).
int32_t ActionOf(const PL::IndexPath& path) {
  // The section numbers must agree with the switch in CellForRow, or a row would open another
  // row's page. Section 3 gives kActionHomeChannel, which CommandOf turns into
  // ESettingsViewHomeChannelCmd; section 5 holds a switch and gives -1.
  switch (path.section) {
    case 0: return path.row == 0 ? kActionCellularQuality : kActionWifiQuality;
    case 1: return kActionLaunchPreference;
    case 2: return kActionFeedback;
    case 3: return kActionHomeChannel;
    case 8: return kActionPrivacy;
    case 9: return kActionHelp;
    default: return -1;
  }
}

// Sections 4 to 7 are those for which CellForRow returns a cell with a switch; moving a switch row
// means changing this range too.
bool IsSwitchSection(int32_t section) { return section >= 4 && section <= 7; }

// The state is set before createControls attaches the change handler, so building the page does
// not report a user change.
PL::Ref<PL::Switch> MakeSwitch(bool on) {
  auto s = PL::Make<PL::Switch>(PL::Rect(0, 0, kSwitchWidth, kValueHeight));
  s->SetOn(on);
  return s;
}

}  // namespace

// An unknown quality gives an empty string, which leaves the value label blank.
std::string NUISettingsView::QualityText(int32_t quality) {
  switch (quality) {
    case 0: return UILocalizedString("SettingsViewVideoQualityAutoText");
    case 1: return UILocalizedString("SettingsViewHQText");
    case 2: return UILocalizedString("SettingsViewSQText");
    default: return std::string();
  }
}

// data must not be null, because createControls reads the record without a check. The layout
// dictionary is set in the initializer list since the frame and the controls below take their
// rectangles from it.
NUISettingsView::NUISettingsView(PL::Ref<NUISettingsViewData> data, std::string loginName, bool is3gEnabled,
                                 NUIViewSwitching* protocolObject, int32_t cellularBitRate, int32_t wifiBitRate)
    : mSettingsData(std::move(data)), mTacLoginName(std::move(loginName)), m3GEnabled(is3gEnabled),
      mProtocolObject(protocolObject), m3GVideoBitRate(cellularBitRate), mWifiVideoBitrate(wifiBitRate),
      mViewDict(UIGetViewDict("NUISettingsView")) {
  SetFrame(EntryRect(mViewDict, "ViewRect", EControlAlignmentScale));
  // Logged at construction, so each new settings view counts as one page view.
  PL::AnalyticsClient::LogPageViews(ClassName());
  mBackGroundImage = PL::Image::Named("Striped_Screen_Background.png");
  mButtonBar = PL::Image::Named("Black_Title_Bar.png");
  createControls();
}

NUISettingsView::~NUISettingsView() {
  // The timer's callback holds a plain this, so a pending one must not fire after the view is
  // gone.
  if (mTimer) mTimer->Invalidate();
  if (mTableView) {
    // The table was given this view as a plain pointer; if something else still holds the table,
    // it must not call back into a destroyed view.
    mTableView->SetDataSource(nullptr);
    mTableView->SetDelegate(nullptr);
  }
}

void NUISettingsView::createControls() {
  // The click handlers capture this without retaining it, as the view itself holds the buttons.
  mBackButton = MakeButton(EntryRect(mViewDict, "SettingsCancelButtonRect", EControlAlignmentNone),
                           "80x40_return_button.png", "SettingsReturn", [this] { backBtnClicked(); });
  AddSubview(mBackButton);
  mLogoutButton = MakeButton(EntryRect(mViewDict, "SettingsLogoutButtonRect", EControlAlignmentRight),
                             "80x40_red_button.png", "SettingsLogout", [this] { logoutBtnClicked(); }, true);
  AddSubview(mLogoutButton);
  mTitleLabel = MakeTitle(EntryRect(mViewDict, "SettingsTitleLabelRect", EControlAlignmentCenter), "SettingsTitle");
  AddSubview(mTitleLabel);
  mUserNameLabel = PL::Make<PL::Label>(EntryRect(mViewDict, "SettingsUserNameLabelRect", EControlAlignmentNone));
  mUserNameLabel->SetText(mTacLoginName);
  mUserNameLabel->SetFont(PL::Font::System(16));
  mUserNameLabel->SetTextColor(PL::Color::WhiteColor());
  mUserNameLabel->SetAlignment(PL::TextAlignment::Left);
  mUserNameLabel->SetBackgroundColor(PL::Color::Clear());
  AddSubview(mUserNameLabel);

  const NUISettingsViewData& s = *mSettingsData;
  mLaunchPrefLabel = MakeValueLabel(EntryRect(mViewDict, "LaunchPrefLabelRect", EControlAlignmentNone));
  mLaunchPrefLabel->SetAdjustsFontSizeToFitWidth(true);
  // A value outside 0 to 2 leaves the label without text.
  switch (s.mLaunchPref) {
    case 0: mLaunchPrefLabel->SetText(UILocalizedString("SettingsLaunchPrefAutoConnectTPM")); break;
    case 1: mLaunchPrefLabel->SetText(UILocalizedString("SettingsLaunchPrefAutoConnectToGuide")); break;
    case 2: mLaunchPrefLabel->SetText(UILocalizedString("SettingsLaunchPrefDoNotAutoConnect")); break;
    default: break;
  }
  mFeedbackLabel = MakeValueLabel(EntryRect(mViewDict, "FeedbackLabelRect", EControlAlignmentNone));
  mFeedbackLabel->SetAdjustsFontSizeToFitWidth(true);
  mFeedbackLabel->SetText(UILocalizedString("SettingsFeedbackLaunchText"));
  mHomeChannelLabel = MakeValueLabel(PL::Rect(0, 0, 72, kValueHeight));
  if (UIIsStringValid(s.mHomeChannelNumber)) {
    mHomeChannelLabel->SetText(s.mHomeChannelNumber);
    // The length is counted in bytes: a text of 7 keeps its font size, one of 8 is shrunk to fit.
    mHomeChannelLabel->SetAdjustsFontSizeToFitWidth(s.mHomeChannelNumber.size() > kHomeChannelFitLength);
  } else {
    // An unset channel gets a placeholder text on the label only; the record stays untouched.
    mHomeChannelLabel->SetText(UILocalizedString("SettingHomeChannelNotSetText"));
  }
  mPrivacyPolicyLabel = MakeValueLabel(PL::Rect(0, 0, 250, kValueHeight));
  mPrivacyPolicyLabel->SetText(UILocalizedString(s.mIsPrivacyPolicyEnabled ? "SettingsPrivacyPolicyOnText"
                                                                           : "SettingsPrivacyPolicyOffText"));
  mVidQualityOnCellularLabel = MakeValueLabel(EntryRect(mViewDict, "VideoQualityLabelRect", EControlAlignmentNone));
  mVidQualityOnCellularLabel->SetAdjustsFontSizeToFitWidth(true);
  mVidQualityOnCellularLabel->SetText(QualityText(s.mVideoQualityOnCellular));
  // Both quality labels take the same layout entry; they do not collide because each goes into a
  // cell of its own.
  mVidQualityOnWifiLabel = MakeValueLabel(EntryRect(mViewDict, "VideoQualityLabelRect", EControlAlignmentNone));
  mVidQualityOnWifiLabel->SetAdjustsFontSizeToFitWidth(true);
  mVidQualityOnWifiLabel->SetText(QualityText(s.mVideoQualityOnWifi));
  mTPMVersionInfoLabel = MakeValueLabel(PL::Rect(0, 0, kVersionLabelWidth, kValueHeight));
  mTPMVersionInfoLabel->SetText(PL::Bundle::Main().InfoString("CFBundleVersion"));

  mShowControlBarSwitch = MakeSwitch(s.mShowStreamingControlBar);
  mEnableUpDownGestureSwitch = MakeSwitch(s.mEnableUpDownGesture);
  mFavGestureSwitch = MakeSwitch(s.mIsFavGestureSupported);
  mBypassScreenSaverSwitch = MakeSwitch(s.mIsBypassScreenSaverOn);
  mStereoSwitch = MakeSwitch(s.mIsStereoSoundOn);
  for (PL::Switch* sw : {mShowControlBarSwitch.Get(), mEnableUpDownGestureSwitch.Get(), mFavGestureSwitch.Get(),
                         mBypassScreenSaverSwitch.Get(), mStereoSwitch.Get()})
    sw->AddTarget(this, [this](PL::Control&) { switchAction(); }, PL::ControlEvent::kValueChanged);

  // The table is made after the labels and switches because its cells are built around them.
  mTableView = PL::Make<PL::TableView>(EntryRect(mViewDict, "SettingsTableViewRect", EControlAlignmentScale),
                                       PL::TableView::Style::Grouped);
  mTableView->SetBackgroundColor(PL::Color::Clear());
  mTableView->SetRowHeight(kRowHeight);
  mTableView->SetDataSource(this);
  mTableView->SetDelegate(this);
  AddSubview(mTableView);
  // Needs the data source set above and the finished controls: a cell built earlier would receive
  // an empty reference and keep it, since cells are filled only once.
  mTableView->ReloadData();
}

// Has no check that can fail, so the result is true even without a record.
bool NUISettingsView::syncData() {
  syncDataWithoutErrorCheck();
  return true;
}

void NUISettingsView::syncDataWithoutErrorCheck() {
  if (!mSettingsData) return;
  // Only the switches are copied. Quality, launch preference, home channel and privacy are changed
  // by their own pages, and writing them from here could undo those edits.
  NUISettingsViewData& s = *mSettingsData;
  s.mShowStreamingControlBar = mShowControlBarSwitch->IsOn();
  s.mEnableUpDownGesture = mEnableUpDownGestureSwitch->IsOn();
  s.mIsFavGestureSupported = mFavGestureSwitch->IsOn();
  s.mIsStereoSoundOn = mStereoSwitch->IsOn();
  s.mIsBypassScreenSaverOn = mBypassScreenSaverSwitch->IsOn();
}

void NUISettingsView::backBtnClicked() {
  // The copy comes before the command because the handler writes the archive to file first of all.
  syncData();
  // Kept as the last step: the handler switches to the home screen without retaining this view.
  if (mProtocolObject) mProtocolObject->handleCommand(ESettingsViewBackCmd, nullptr);
}

void NUISettingsView::logoutBtnClicked() {
  // Synced first for the same reason as in backBtnClicked: the logout handler saves the record
  // before it ends the session.
  syncData();
  if (mProtocolObject) mProtocolObject->handleCommand(ESettingsViewLogoutCmd, nullptr);
}

int32_t NUISettingsView::NumberOfSections(PL::TableView&) { return kSectionCount; }

// Section 0 holds the cellular and Wi-Fi quality rows; the others have one row each.
int32_t NUISettingsView::NumberOfRows(PL::TableView&, int32_t section) { return section == 0 ? 2 : 1; }

double NUISettingsView::HeightForRow(PL::TableView&, const PL::IndexPath&) { return kRowHeight; }

PL::Ref<PL::TableViewCell> NUISettingsView::CellForRow(PL::TableView&, const PL::IndexPath& path) {
  // Makes the cell on the first request and returns the same object afterwards, so key and value
  // count only the first time. cell refers to the member, which is how the new cell is kept.
  auto highlighted = [](PL::Ref<NUIHighlightedLabelControlCell>& cell, const char* key, const PL::Ref<PL::Label>& value) {
    if (!cell) {
      cell = PL::Make<NUIHighlightedLabelControlCell>(kCellId);
      cell->setLabelText(UILocalizedString(key), true);
      // The help row passes an empty reference, as it has no value to show.
      if (value) cell->setView(value);
      cell->SetSelectionStyle(PL::TableViewCell::SelectionStyle::Gray);
      // These rows open a screen of their own.
      cell->SetAccessoryType(PL::TableViewCell::AccessoryType::DisclosureIndicator);
    }
    return PL::Ref<PL::TableViewCell>(cell.Get());
  };
  // Cached in the same way, but without the disclosure arrow or gray highlight, since these rows
  // open no page.
  auto plain = [](PL::Ref<NUILabelControlCell>& cell, const char* key, const PL::Ref<PL::View>& control) {
    if (!cell) {
      cell = PL::Make<NUILabelControlCell>(kCellId);
      cell->setLabelText(UILocalizedString(key), true);
      cell->setView(control);
    }
    return PL::Ref<PL::TableViewCell>(cell.Get());
  };
  switch (path.section) {
    case 0:
      return path.row == 0
                 ? highlighted(mVidQualOnCellularCell, "SettingsViewVideoQualityOnCellularText", mVidQualityOnCellularLabel)
                 : highlighted(mVidQualOnWifiCell, "SettingsViewVideoQualityOnWifiText", mVidQualityOnWifiLabel);
    case 1: return highlighted(mLaunchPrefCell, "SettingsLaunchPrefText", mLaunchPrefLabel);
    case 2: return highlighted(mFeedbackCell, "SettingsFeedbackLabelText", mFeedbackLabel);
    case 3: return highlighted(mHomeChannelCell, "SettingsHomeChannelText", mHomeChannelLabel);
    case 4: return plain(mShowControlBarCell, "SettingsShowControlBarText", mShowControlBarSwitch);
    case 5: return plain(mEnableUpDownGestureCell, "SettingsEnableUpDownGestureText", mEnableUpDownGestureSwitch);
    case 6: return plain(mFavGestureCell, "SettingsEnableFavGestureText", mFavGestureSwitch);
    case 7: return plain(mBypassScreenSaverCell, "SettingBypassScreenSaverText", mBypassScreenSaverSwitch);
    case 8: return highlighted(mPrivacyPolicyCell, "SettingsPrivacyPolicyText", mPrivacyPolicyLabel);
    case 9: return highlighted(mHelpCell, "NonStreamingHelpText", PL::Ref<PL::Label>());
    // Reached by the version section and by a section number without a case above.
    default: return plain(mTPMVersionInfoCell, "SettingsTPMVersionCellText", mTPMVersionInfoLabel);
  }
}

bool NUISettingsView::WillSelectRow(PL::TableView&, const PL::IndexPath& path) {
  // Refusing the selection keeps a tap beside a switch from highlighting the row or reaching
  // DidSelectRow.
  return !IsSwitchSection(path.section);
}

void NUISettingsView::DidSelectRow(PL::TableView& table, const PL::IndexPath& path) {
  if (path.section == kVersionSection) {
    // The version row opens no page, so its highlight is removed at once and no timer is started.
    table.DeselectRow(path, false);
    ToggleVersionRow();
    return;
  }
  const int32_t action = ActionOf(path);
  if (action < 0) return;
  // Kept in a field because the timer callback takes no argument for it.
  mTimerAction = action;
  createTimer();
}

void NUISettingsView::createTimer() {
  // Touches are blocked during the delay, so a second tap cannot replace the pending action;
  // timerCallBack allows them again.
  SetUserInteractionEnabled(false);
  // Stops an earlier timer before its reference is replaced, so at most one can fire.
  if (mTimer) mTimer->Invalidate();
  mTimer = PL::Timer::Scheduled(kRowActionDelaySeconds, false, [this](PL::Timer&) { timerCallBack(); });
}

void NUISettingsView::timerCallBack() {
  // The command may switch screens and drop the last outside reference to this view; hold keeps it
  // alive until the method returns.
  PL::Ref<NUISettingsView> hold(this);
  SetUserInteractionEnabled(true);
  mTimer.Reset();
  // The record must carry the current switches before the command leads to another page or a save.
  syncDataWithoutErrorCheck();
  const int32_t command = CommandOf(mTimerAction);
  if (command >= 0 && mProtocolObject) mProtocolObject->handleCommand(command, nullptr);
}

void NUISettingsView::ToggleVersionRow() {
  // The table may not have asked for this row yet; the call creates the cell that the code below
  // dereferences.
  if (!mTPMVersionInfoCell) CellForRow(*mTableView, PL::IndexPath{kVersionSection, 0});
  // Flipped first, so the tests below see the state to be shown, not the one being left.
  mShowTPMVersion = !mShowTPMVersion;
  const PL::Rect old = mTPMVersionInfoLabel->Frame();
  if (mShowTPMVersion) {
    // Only the width changes, from 280 back to 92; position and height are carried over from the
    // old frame.
    mTPMVersionInfoLabel->SetFrame(PL::Rect(old.X(), old.Y(), kVersionLabelWidth, old.Height()));
    mTPMVersionInfoLabel->SetText(PL::Bundle::Main().InfoString("CFBundleVersion"));
    mTPMVersionInfoCell->setLabelText(UILocalizedString("SettingsTPMVersionCellText"), true);
  } else {
    mTPMVersionInfoLabel->SetFrame(PL::Rect(old.X(), old.Y(), kIdentifierLabelWidth, old.Height()));
    mTPMVersionInfoLabel->SetText(PL::DeviceInfo::UniqueIdentifier());
    mTPMVersionInfoCell->setLabelText(UILocalizedString("Id"), true);
  }
  // The row places its value again at its new width: its right edge 8 points from the row's, as the other
  // rows' values (at a fixed x the identifier, 280 points wide, was cut at the window's left edge).
  mTPMVersionInfoCell->SetNeedsLayout();
  mTPMVersionInfoCell->LayoutIfNeeded();
}

void NUISettingsView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  (void)rect;
  // Uses the full bounds because rect may cover just the part to be redrawn, which would squeeze
  // the image. In a view 480 high the background starts at 20 and is 460 high.
  const PL::Rect b = Bounds();
  context.DrawImage(PL::Rect(0, 20, b.Width(), b.Height() - 20), mBackGroundImage.Get());
  context.DrawImage(EntryRect(mViewDict, "SettingsButtonBarRect", EControlAlignmentScale), mButtonBar.Get());
}
