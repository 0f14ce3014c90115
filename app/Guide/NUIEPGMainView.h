// NUIEPGMainView: the guide's programme list inside the guide container. A header (close and edit buttons,
// the segments all / HD / my favourites, arrows and the time of the shown half-hour slot with a refresh
// button) over a horizontally paged scroll view of three tables (previous, shown and next slot). Each row
// is a channel of the segment's list with the programme on air in the slot. The page never sends view
// commands: it reports to the container (epgSubViewEvent): 1 close, 2 query again, 3 time chooser, 4 edit
// favourites, 5 tune a row (NUIEPGCellItem), 6 refresh from the shown time, 8 cancel the running query.
// A single tap on a row tunes after 0.4 seconds; a second tap on the same row within them is a double tap
// (the reminder dialog: set a reminder two minutes before the row's programme, or cancel the one set; rows
// of programmes with a pending reminder show a mark). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIEPGSubViews.h"
#include "Remote/NUICustomSegmentControl.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"

class NUIEPGMainViewCell final : public PL::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "EPGMainViewCellNormal";
  explicit NUIEPGMainViewCell(int32_t cellType);
  std::string ClassName() const override { return "NUIEPGMainViewCell"; }
  void SetSelected(bool selected, bool animated) override;
  // The title, its width limited by the screen, and the time label after it.
  void setTitleText(const std::string& text);

  PL::ImageView* mChannelIcon() const { return m_channelIcon.Get(); }
  PL::Label* mCallSign() const { return m_callSign.Get(); }
  PL::Label* mChannelNumber() const { return m_channelNumber.Get(); }
  PL::Label* mTime() const { return m_time.Get(); }
  PL::Label* mDesc() const { return m_desc.Get(); }
  PL::Label* mTitle() const { return m_title.Get(); }
  PL::ImageView* mReminderIndView() const { return m_reminderInd.Get(); }
  PL::ImageView* mLogoView() const { return m_logo.Get(); }
  PL::ImageView* mGridView() const { return m_grid.Get(); }

  int32_t mCellType;

 private:
  PL::Ref<PL::ImageView> m_logo, m_grid, m_reminderInd, m_channelIcon;
  PL::Ref<PL::Label> m_callSign, m_channelNumber, m_title, m_desc, m_time;
};

class NUIEPGMainView final : public PL::View,
                             public PL::ScrollViewDelegate,
                             public PL::TableViewDataSource,
                             public PL::TableViewDelegate,
                             public NUICustomSegmentControlProtocol,
                             public NUIEPGBarViewProtocol,
                             public NUITouchLabelOwner,
                             public PL::AlertViewDelegate {
 public:
  static constexpr double kSlotSeconds = 1800;
  static constexpr double kForwardLimitSeconds = 518400;  // six days
  static constexpr double kTapSeconds = 0.4;
  static constexpr double kRowHeight = 50;

  NUIEPGMainView(NUIEpgSubViewProtcol* parent, bool dvr, NUIEPGQueryParams* params);
  ~NUIEPGMainView() override;
  std::string ClassName() const override { return "NUIEPGMainView"; }

  // ---- From the container
  void updateResponse(SE::ISE_EPGResponse* response);
  void handleOnDataCompleteWithResponse(SE::ISE_EPGResponse* response, int32_t status);
  void resetView();
  void reloadTableView();
  void setSegmentIndex(int32_t index);
  void createHDList();
  bool isEPGResponseValid() const { return static_cast<bool>(mEPGResponse) || mHasChannelDataArray; }
  void resetEPGResponse();
  void setMUserFavoriteList(SE::ISE_TACChannelList* list) { mUserFavoriteList = SE_Ref<SE::ISE_TACChannelList>(list); }
  SE::ISE_TACChannelList* getMUserFavoriteList() const { return mUserFavoriteList.Get(); }
  void setMMasterFavList(SE::ISE_TACChannelList* list) { mMasterFavList = SE_Ref<SE::ISE_TACChannelList>(list); }
  SE::ISE_TACChannelList* getMMasterFavList() const { return mMasterFavList.Get(); }
  void setMIgnoreReloadData(bool v) { mIgnoreReloadData = v; }

  // ---- Header actions
  void closebuttonClicked();
  void editbuttonClicked();
  void leftbuttonClicked();
  void rightbuttonClicked();
  void infobuttonClicked();
  void timeLabelTouched() override;
  void refreshBtnClicked();
  void segmentClicked(int32_t index) override;
  // From the index bar.
  void labelTouchedWithIndex(int32_t index) override;

  // ---- Reminders
  static constexpr double kReminderLeadSeconds = 120;
  // The double tap on a row: the dialog to set a reminder for its programme or cancel the one set.
  void programTouchedAtindexpath(const PL::IndexPath& path);
  void ClickedButtonAtIndex(PL::AlertView& alert, int32_t index) override;
  void scheduleNotification();
  // Fills the dialog fields from the row mSelectedCellIndex (all cleared first).
  void getProgramAndChannelDetails();
  void dismissWithClickedButtonIndex(int32_t, bool) {}
  // The fixed text form of a date in a reminder's user info: "YYYY-MM-DD hh:mm:ss +0000" (UTC).
  static std::string ReminderDateText(double secondsSince1970);
  // "hh:mm a" of a time in the local time zone.
  static std::string ReminderClockText(double secondsSince1970);
  // Whether a scheduled reminder is the one of a programme: same device (its "TBID" read as an unsigned
  // 64-bit number, decimal or with the hexadecimal and octal prefixes), channel number, call sign and fire
  // date text.
  static bool ReminderMatches(const PL::LocalNotification& n, int64_t boxId, const std::optional<std::string>& number,
                              const std::optional<std::string>& callSign, double fireDate);
  // The position of the first scheduled reminder matching, or -1.
  int32_t findReminder(const std::optional<std::string>& number, const std::optional<std::string>& callSign,
                       double fireDate) const;

  // ---- Pages and texts
  void resetScrollView();
  void setCanGoBackAndTimeLabel();
  void setTimeText(const std::string& text);
  PL::TableView* getCurrentTableView() const;
  void updateNumberBarView();
  void populateCell(NUIEPGMainViewCell& cell, int32_t row);
  void hideEmptyLabels(NUIEPGMainViewCell& cell);
  void cellClickTimerFunc();
  // "(h:mmAM-h:mmPM)" of two times in seconds since 1970, local time, 12-hour hours.
  static std::string getTimeTextForStartTime(double start, double end);
  // The slot text: "EE MM/dd, hh:mm a" of the slot, or with an earlier slot possible
  // "EE MM/dd, hh:mm - " and the slot's end as "hh:mm a".
  static std::string slotText(double slot, bool withEnd);
  // The programme of a channel shown in a slot: with at least two programmes in the current slot the first
  // that ends after now (the last when none does), else the first. Index; none without programmes.
  static std::optional<uint32_t> programmeIndexToShow(SE::ISE_ChannelData* channel, bool currentSlot, double now);

  // ---- Scroll view, tables
  void ScrollViewDidEndDecelerating(PL::ScrollView& scrollView) override;
  void ScrollViewDidEndScrollingAnimation(PL::ScrollView& scrollView) override;
  int32_t NumberOfRows(PL::TableView& table, int32_t section) override;
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView&, const PL::IndexPath&) override { return kRowHeight; }
  void DidSelectRow(PL::TableView& table, const PL::IndexPath& path) override;

  NUIEpgSubViewProtcol* mParent;
  PL::Value mViewDict;
  NUIEPGQueryParams* mEPGQueryParam;  // the container's, not retained
  // The current response. One reference is held here: the view manager's field is replaced from the engine
  // thread while the list still reads it.
  SE_Ref<SE::ISE_EPGResponse> mEPGResponse;
  std::vector<PL::Ref<NUIChannelDataItem>> mChannelDataArray;
  bool mHasChannelDataArray = false;
  SE_Ref<SE::ISE_TACChannelList> mUserFavoriteList, mMasterFavList;
  std::vector<SE_Ref<ISE_SMPropSet>> mHDList;
  bool mHasHDList = false;
  int32_t mCurrentSegment = 2;
  int32_t mNoOfItemsInPresentList = 0;
  bool mCanGoBack = false, mCanGoForward = true;
  double mContentOffsetX = 0;
  int32_t mButtonType = 0;
  bool mIsResponsePending = false;
  bool mShowNoDataAlert = true, mDataCompleted = false;
  bool mIgnoreReloadData = false;
  bool mDontSetTime = false;
  std::vector<PL::Ref<NUIEPGNumberBarItem>> mChannelBarArray;
  PL::Ref<NUIEPGBarView> mChannelBarView;
  PL::Ref<PL::Timer> tapTimer;
  int32_t tapCount = 0;
  int32_t tappedRow = -1;
  int32_t mSelectedCellIndex = -1;
  // The reminder dialog's programme: fire date (start less 120 s), end, name, description, channel.
  std::optional<double> mSelectedProgStartTime, mSelectedProgEndTime;
  std::optional<std::string> mSelectedProgName, mSelectedProgDesc, mSelectedChannelNumber, mSelectedChannelTitle;
  int32_t mReminderInd = -1;
  bool mRemoveReminder = false;
  std::string mTimeText;

  PL::Ref<NUICustomSegmentControl> mSegControl;
  PL::Ref<PL::Button> mLeftButton, mRightButton, mInfoButton, mRefreshButton, mCloseButton, mEditButton;
  PL::Ref<PL::Label> mTimeLabel;
  PL::Ref<PL::ScrollView> mScrollView;

 private:
  void createHeaderSection();
  void createScrollView();
  void createChannelDataArray();
  // The segment's channel at a row (favourites, master list or HD list), or none.
  SE_Ref<ISE_SMPropSet> channelOfSegment(int32_t row) const;
  void Send(int32_t event, void* data = nullptr) {
    if (mParent) mParent->epgSubViewEvent(event, data);
  }
};
