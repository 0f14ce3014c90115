// The guide container's protocol for its sub-views, and the small sub-views it places inside itself or its
// programme list: the no-guide page with its empty rows, the channel-number index bar with its touch
// labels, the touch label of the list's time, the date-time picker, and the two favourites editors (the
// favourites in their order with delete and reorder, and the whole line-up with hearts). None of them sends
// a view command: each reports to its parent, which decides. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Common/NUICustomAlertView.h"
#include "Common/NUICustomButtonView.h"
#include "Guide/NUIEPGRecords.h"
#include "Remote/NUIChannelEntryView.h"
#include "Remote/NUICustomSegmentControl.h"
#include "platform/ui/Control.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

// What a guide sub-view reports to the guide container.
class NUIEpgSubViewProtcol {
 public:
  virtual ~NUIEpgSubViewProtcol() = default;
  // Event numbers as the container documents them; data as each event says.
  virtual void epgSubViewEvent(int32_t event, void* data) = 0;
  virtual int64_t getCurrentTavraBoxId() = 0;
};

// The owner of an index bar: a touched entry is reported by its index.
class NUIEPGBarViewProtocol {
 public:
  virtual ~NUIEPGBarViewProtocol() = default;
  virtual void labelTouchedWithIndex(int32_t index) = 0;
};

// One channel of the favourites editors: the channel, whether it is ticked, and the number typed for an
// input without a guide.
class NUIEPGChannelItem final : public PL::Object {
 public:
  // Keeps its own copy of the channel (none for none).
  void setMChannelPtr(ISE_SMPropSet* channel);
  SE_Ref<ISE_SMPropSet> mChannelPtr;
  bool mChecked = false;
  std::string mChannelNoForNonEPG;
};

// ---- The no-guide page

class NUIEPGBlankCell final : public PL::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "EPGBlankCell";
  NUIEPGBlankCell();
  std::string ClassName() const override { return "NUIEPGBlankCell"; }
};

// Looks like the guide's header over five empty rows; the first time it comes into a window it tells the
// user, once, that no guide is available, and closing that notice closes the guide (event 0).
class NUIBlankEPGView final : public PL::View,
                              public PL::TableViewDataSource,
                              public PL::TableViewDelegate,
                              public NUICustomAlertViewProtocol,
                              public NUICustomSegmentControlProtocol {
 public:
  static constexpr int32_t kRows = 5;
  static constexpr double kRowHeight = 50;
  explicit NUIBlankEPGView(NUIEpgSubViewProtcol* parent);
  ~NUIBlankEPGView() override;
  std::string ClassName() const override { return "NUIBlankEPGView"; }

  void DidMoveToWindow() override;
  void customAlertViewClickedButtonAtIndex(int32_t index) override;
  void buttonClicked() {}
  void segmentClicked(int32_t) override {}
  int32_t NumberOfRows(PL::TableView&, int32_t) override { return kRows; }
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView&, const PL::IndexPath&) override { return kRowHeight; }
  void DidSelectRow(PL::TableView&, const PL::IndexPath&) override {}

  NUIEpgSubViewProtcol* mParent;
  bool mFirstTimeWindowMoved = false;
  PL::Ref<PL::TableView> mTableView;
  PL::Ref<NUICustomAlertView> mNotice;

 private:
  void createHeaderSection();
  void createAndAddTableView();
};

// ---- The index bar

class NUIEPGBarView;

// One label of the index bar; its tag is its entry's index.
class NUIBarTouchLabel final : public PL::Label {
 public:
  NUIBarTouchLabel(NUIEPGBarView* parent, PL::Rect frame);
  std::string ClassName() const override { return "NUIBarTouchLabel"; }
  void TouchesBegan(const PL::Touch& t) override;
  void TouchesEnded(const PL::Touch& t) override;
  void TouchesCancelled(const PL::Touch& t) override;
  NUIEPGBarView* mParent;
};

// The vertical index bar of channel-number ranges beside a channel list. The entries are not retained: the
// parent keeps them as long as the bar.
class NUIEPGBarView final : public PL::View {
 public:
  static constexpr double kGap = 10;
  NUIEPGBarView(NUIEPGBarViewProtocol* parent, PL::Rect frame, const std::vector<PL::Ref<NUIEPGNumberBarItem>>& entries);
  ~NUIEPGBarView() override;
  std::string ClassName() const override { return "NUIEPGBarView"; }

  void labelTouchStarted();
  void labelTouchEnded();
  void labelTouchedWithIndex(int32_t index);
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;
  // The labels' frames for n entries in a bar of the height (two labels per entry, top to bottom).
  static std::vector<PL::Rect> LabelFrames(int32_t n, double width, double height);

  NUIEPGBarViewProtocol* mParent;
  PL::Ref<PL::Image> mBackgrounImage, mBGSelectedImage;
  const std::vector<PL::Ref<NUIEPGNumberBarItem>>* mArray = nullptr;
  bool isSelected = false;

 private:
  void createLabels();
};

// ---- The list's touch label

class NUITouchLabelOwner {
 public:
  virtual ~NUITouchLabelOwner() = default;
  virtual void timeLabelTouched() = 0;
};

// A label that reports a finished touch to the programme list.
class NUITouchLabel final : public PL::Label {
 public:
  NUITouchLabel(NUITouchLabelOwner* parent, PL::Rect frame);
  std::string ClassName() const override { return "NUITouchLabel"; }
  void TouchesBegan(const PL::Touch&) override {}
  void TouchesEnded(const PL::Touch& t) override;
  NUITouchLabelOwner* mParent;
};

// ---- The date-time picker

// The picker offers the current half-hour slot up to six days after it in 30-minute steps. Cancel (9),
// Live (10), Done (11, with the picked date) and refresh (12, with the picked date) go to the container;
// dates travel as a double of seconds since 1970.
class NUIEPGDateTimeView final : public PL::View {
 public:
  static constexpr double kPickerRangeSeconds = 518400;
  static constexpr int32_t kMinuteInterval = 30;
  explicit NUIEPGDateTimeView(NUIEpgSubViewProtcol* parent);
  std::string ClassName() const override { return "NUIEPGDateTimeView"; }

  void cancelButtonClicked();
  void liveButtonClicked();
  void doneButtonClicked();
  void refreshBtnClicked();
  void dateValueChanged() {}

  NUIEpgSubViewProtcol* mParent;
  PL::Ref<PL::DatePicker> mDatePicker;
  PL::Value mViewDict;
  PL::Ref<NUICustomButtonView> mCancelButton, mLiveButton, mDoneButton;
  std::string mRefreshTimeText;  // the last-refresh text the container gives (not shown)

 private:
  void createHeaderAndButtons();
  void createPicker();
  PL::Ref<NUICustomButtonView> createButton(PL::Rect rect, void (NUIEPGDateTimeView::*action)(), const std::string& text,
                                            const std::string& imageName);
  double mPickedDate = 0;
};

// ---- The favourites editors

class NUIEPGEditFavAddView;

// A row of the favourites list: logo and info boxes, picture, call sign, number, name.
class NUIEPGEditFavDeleteCell : public PL::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "EpgEditFavDelCell";
  NUIEPGEditFavDeleteCell() : NUIEPGEditFavDeleteCell(kReuseIdentifier, "NUIEPGEditFavDeleteCell", false) {}
  std::string ClassName() const override { return "NUIEPGEditFavDeleteCell"; }
  PL::ImageView* mChannelIcon() const { return m_icon.Get(); }
  PL::Label* mCallSign() const { return m_callSign.Get(); }
  PL::Label* mChannelNumber() const { return m_number.Get(); }
  PL::Label* mChannelName() const { return m_name.Get(); }
  PL::ImageView* mGridView() const { return m_grid.Get(); }
  // Fills the row from a channel (nothing for none); nameFallback shows the call sign for a missing name.
  void fill(ISE_SMPropSet* channel, bool nameFallback);

 protected:
  NUIEPGEditFavDeleteCell(const char* reuseIdentifier, const char* layoutEntry, bool withCheckButton);
  PL::Ref<PL::ImageView> m_logo, m_grid, m_icon;
  PL::Ref<PL::Label> m_callSign, m_number, m_name;
  PL::Ref<PL::Button> m_check;
};

// A row of the line-up with its heart.
class NUIEPGEditFavAddCell final : public NUIEPGEditFavDeleteCell {
 public:
  static constexpr const char* kReuseIdentifier = "EpgEditFavAddCell";
  explicit NUIEPGEditFavAddCell(NUIEPGEditFavAddView* parent);
  std::string ClassName() const override { return "NUIEPGEditFavAddCell"; }
  void checkAction();
  void setChecked(bool checked);
  bool isChecked() const { return mChecked; }
  int32_t mIndex() const { return m_index; }
  void setMIndex(int32_t index) { m_index = index; }
  PL::Button* mCheckButton() const { return m_check.Get(); }

  NUIEPGEditFavAddView* mParent;
  bool mChecked = false;

 private:
  int32_t m_index = 0;
};

// The favourites in their order: delete and move edit the container's array in place; plus (14), Cancel
// (13) and Done (15) go to the container.
class NUIEPGEditFavDeleteView final : public PL::View, public PL::TableViewDataSource, public PL::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 50;
  explicit NUIEPGEditFavDeleteView(NUIEpgSubViewProtcol* parent);
  ~NUIEPGEditFavDeleteView() override;
  std::string ClassName() const override { return "NUIEPGEditFavDeleteView"; }
  // The array stays the container's; the view edits it in place (null: no rows).
  void setFavListArray(std::vector<PL::Ref<PL::Object>>* items);

  void cancelButtonClicked();
  void doneButtonClicked();
  void plusButtonClicked();

  int32_t NumberOfRows(PL::TableView&, int32_t) override;
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView&, const PL::IndexPath&) override { return kRowHeight; }
  PL::TableViewCellEditingStyle EditingStyleForRow(PL::TableView&, const PL::IndexPath&) override {
    return PL::TableViewCellEditingStyle::Delete;
  }
  bool CanMoveRow(PL::TableView&, const PL::IndexPath&) override { return true; }
  void MoveRow(PL::TableView& table, const PL::IndexPath& from, const PL::IndexPath& to) override;
  void CommitEditingStyle(PL::TableView& table, PL::TableViewCellEditingStyle style, const PL::IndexPath& path) override;

  NUIEpgSubViewProtcol* mParent;
  PL::Ref<PL::TableView> mTableView;
  std::vector<PL::Ref<PL::Object>>* mFavListArray = nullptr;
  PL::Value mViewDict;
  PL::Ref<NUICustomButtonView> mCancelButton, mDoneButton, mPlusButton;
};

// The whole line-up with a heart per channel. With a guide an index bar jumps through the list; without,
// ticking a heart asks the channel keypad for the number the user's set-top box shows the channel under.
// Cancel (16) and Done (17, with the ticked items in list order) go to the container.
class NUIEPGEditFavAddView final : public PL::View,
                                   public PL::TableViewDataSource,
                                   public PL::TableViewDelegate,
                                   public NUIEPGBarViewProtocol,
                                   public NUIChannelEntryViewOwner {
 public:
  static constexpr double kRowHeight = 50;
  static constexpr double kKeypadHiddenY = 320;
  static constexpr double kKeypadSeconds = 0.25;

  NUIEPGEditFavAddView(NUIEpgSubViewProtcol* parent, std::vector<PL::Ref<PL::Object>> items,
                       std::vector<PL::Ref<NUIEPGNumberBarItem>> bar, bool epgEnabled);
  ~NUIEPGEditFavAddView() override;
  std::string ClassName() const override { return "NUIEPGEditFavAddView"; }

  void updateUIList(std::vector<PL::Ref<PL::Object>> items, std::vector<PL::Ref<NUIEPGNumberBarItem>> bar);
  void viewCancelButtonClicked();
  void doneButtonClicked();
  void labelTouchedWithIndex(int32_t index) override;
  void cellClickedAtIndex(int32_t row, bool checked);
  void setKeyBoardMoveUp(bool up);
  void enterButtonClicked(const std::string& text) override;
  void cancelButtonClicked() override;
  void animationEnded(bool finished);

  int32_t NumberOfRows(PL::TableView&, int32_t) override { return static_cast<int32_t>(mUIList.size()); }
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView&, const PL::IndexPath&) override { return kRowHeight; }
  PL::TableViewCellEditingStyle EditingStyleForRow(PL::TableView&, const PL::IndexPath&) override {
    return PL::TableViewCellEditingStyle::None;
  }
  void DidSelectRow(PL::TableView&, const PL::IndexPath&) override {}

  NUIEPGChannelItem* itemAt(int32_t row) const;

  NUIEpgSubViewProtcol* mParent;
  PL::Ref<PL::TableView> mTableView;
  bool mIsEPG;
  std::vector<PL::Ref<PL::Object>> mUIList;
  std::vector<PL::Ref<NUIEPGNumberBarItem>> mChannelBarArray;
  PL::Ref<NUIEPGBarView> mChannelBarView;
  PL::Ref<NUIChannelEntryView> mChannelEntryView;
  PL::Rect mChannelEntryViewFrame;
  bool mChannelEntryViewVisisble = false;
  int32_t mClickIndex = 0;
  PL::Value mViewDict;
  PL::Ref<NUICustomButtonView> mCancelButton, mDoneButton;

 private:
  void createChannelBarView();
  void createKeypad();
};

// Index entries over a list of channel numbers (integer values of the station numbers): six ranges from
// the first to the last number, each step = count / 6 wide (the sixth ends at the last number), numbers
// written with "%d". Each entry's position is the first list position whose number reaches the entry's
// first number; an entry no number reaches gets unreached. No entries for an empty list.
std::vector<PL::Ref<NUIEPGNumberBarItem>> UIMakeNumberBarEntries(const std::vector<int32_t>& numbers,
                                                                 int32_t unreached);
