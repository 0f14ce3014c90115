// NUISettingsView: the settings page reached from the home screen.
//
// A grouped table of eleven sections: the video quality on cellular and on Wi-Fi (section 0, two rows),
// launch preference, feedback, home channel, four switches (control bar, up/down gesture, favourites
// gesture, screen-saver bypass), privacy, help, and the version row. The switches write into the archived
// settings record only when the view copies them: on back, log-out, any row action and when the
// application leaves the foreground on this screen (syncDataWithoutErrorCheck). A row tap switches the
// whole view's touches off for 0.3 s and then sends the row's command (17, 18, 21, 22, 23, 24, 25); the
// switch rows cannot be selected; the version row flips between the application version and the phone's
// identifier. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Archive/SettingsRecords.h"
#include "Common/NUICustomButtonView.h"
#include "Common/NUILabelControlCell.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUISettingsView final : public PL::View, public PL::TableViewDataSource, public PL::TableViewDelegate {
 public:
  static constexpr int32_t kSectionCount = 11;
  static constexpr int32_t kVersionSection = 10;
  static constexpr double kRowHeight = 40;
  static constexpr double kRowActionDelaySeconds = 0.3;

  // initWithData:TACLoginName:Is3gEnabled:AndProtocolObject:CellularVidBitrate:WifiVidBitRate: the record
  // is retained, the view manager is not.
  NUISettingsView(PL::Ref<NUISettingsViewData> data, std::string loginName, bool is3gEnabled,
                  NUIViewSwitching* protocolObject, int32_t cellularBitRate, int32_t wifiBitRate);
  ~NUISettingsView() override;
  std::string ClassName() const override { return "NUISettingsView"; }

  // Copies the switches into the settings record; true.
  bool syncData();
  // The same copy without a result; nothing without a record.
  void syncDataWithoutErrorCheck();
  void backBtnClicked();
  void logoutBtnClicked();
  void switchAction() {}

  // Table.
  int32_t NumberOfSections(PL::TableView& table) override;
  int32_t NumberOfRows(PL::TableView& table, int32_t section) override;
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView& table, const PL::IndexPath& path) override;
  bool WillSelectRow(PL::TableView& table, const PL::IndexPath& path) override;
  void DidSelectRow(PL::TableView& table, const PL::IndexPath& path) override;

  void createTimer();
  void timerCallBack();

  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  // The text a quality value shows (0 automatic, 1 high, 2 standard; empty for others).
  static std::string QualityText(int32_t quality);

  PL::Ref<NUISettingsViewData> mSettingsData;
  std::string mTacLoginName;
  bool m3GEnabled;
  NUIViewSwitching* mProtocolObject;
  int32_t m3GVideoBitRate;
  int32_t mWifiVideoBitrate;
  PL::Value mViewDict;
  PL::Ref<PL::Image> mBackGroundImage, mButtonBar;

  PL::Ref<PL::Label> mTitleLabel, mUserNameLabel;
  PL::Ref<NUICustomButtonView> mBackButton, mLogoutButton;
  PL::Ref<PL::TableView> mTableView;
  PL::Ref<PL::Label> mVidQualityOnCellularLabel, mVidQualityOnWifiLabel, mLaunchPrefLabel, mFeedbackLabel,
      mHomeChannelLabel, mPrivacyPolicyLabel, mTPMVersionInfoLabel;
  PL::Ref<PL::Switch> mShowControlBarSwitch, mEnableUpDownGestureSwitch, mFavGestureSwitch, mBypassScreenSaverSwitch,
      mStereoSwitch;
  PL::Ref<NUIHighlightedLabelControlCell> mVidQualOnCellularCell, mVidQualOnWifiCell, mLaunchPrefCell, mFeedbackCell,
      mHomeChannelCell, mPrivacyPolicyCell, mHelpCell;
  PL::Ref<NUILabelControlCell> mShowControlBarCell, mEnableUpDownGestureCell, mFavGestureCell, mBypassScreenSaverCell,
      mTPMVersionInfoCell;
  PL::Ref<PL::Timer> mTimer;
  int32_t mTimerAction = -1;
  bool mShowTPMVersion = true;

 private:
  void createControls();
  void ToggleVersionRow();
};
