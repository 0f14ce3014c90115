// The guide's small views: the index bar's label geometry and its touches (through a real window), the
// no-guide page with its one-time notice, and the date-time picker with its bounds and events, also as the
// container takes them.
#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Common/UITime.h"
#include "app/Guide/GuideSubViewsFixture.h"

namespace NUI_Test {
namespace {

class IndexRecorder final : public NUIEPGBarViewProtocol {
 public:
  void labelTouchedWithIndex(int32_t index) override { indices.push_back(index); }
  std::vector<int32_t> indices;
};

std::vector<NUIBarTouchLabel*> Labels(const PL::View& bar) {
  std::vector<NUIBarTouchLabel*> out;
  for (const auto& v : bar.Subviews())
    if (auto* l = dynamic_cast<NUIBarTouchLabel*>(v.Get())) out.push_back(l);
  return out;
}

// Two labels per entry of height (H - 10 (n + 1)) / n / 2, from y 10, 10 apart between entries, so that
// the labels and the gaps fill the bar.
TEST_F(GuideSubViewsTest, BarLabelGeometry) {
  struct Case {
    int32_t n;
    double height;
    std::vector<double> ys;
    double h;
  } cases[] = {
      {0, 100, {}, 0},
      {1, 100, {10, 50}, 40},  // the labels and gaps fill the bar: 10 + 40 + 40 + 10
      {2, 100, {10, 27.5, 55, 72.5}, 17.5},
      {6, 220, {10, 22.5, 45, 57.5, 80, 92.5, 115, 127.5, 150, 162.5, 185, 197.5}, 12.5},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < 6 * c.n; ++i) numbers.push_back(2 + i);
    std::vector<PL::Ref<NUIEPGNumberBarItem>> entries = UIMakeNumberBarEntries(numbers, 0);
    entries.resize(static_cast<size_t>(c.n));
    IndexRecorder owner;
    auto bar = PL::Make<NUIEPGBarView>(&owner, PL::Rect(0, 0, 40, c.height), entries);
    const std::vector<NUIBarTouchLabel*> labels = Labels(*bar);
    ASSERT_EQ(labels.size(), c.ys.size()) << c.n;
    EXPECT_EQ(NUIEPGBarView::LabelFrames(c.n, 40, c.height).size(), c.ys.size());
    for (size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i]->Frame(), PL::Rect(2, c.ys[i], 36, c.h)) << c.n << " label " << i;
      EXPECT_EQ(labels[i]->Tag(), static_cast<int32_t>(i / 2));
      EXPECT_EQ(labels[i]->GetFont().size, 10);
      EXPECT_EQ(labels[i]->Text(), i % 2 == 0 ? entries[i / 2]->mFirstChannelNumber : entries[i / 2]->mSecondChannelNumber);
    }
  }
}

// A touch on a label selects the bar until it ends (then the entry is reported) or is cancelled (then
// nothing is).
TEST_F(GuideSubViewsTest, BarTouchesReportOnlyFinishedTouches) {
  const std::vector<PL::Ref<NUIEPGNumberBarItem>> entries = UIMakeNumberBarEntries({2, 3, 4, 5, 6, 7, 8}, 0);
  IndexRecorder owner;
  auto bar = PL::Make<NUIEPGBarView>(&owner, PL::Rect(440, 0, 40, 320), entries);
  RootView()->AddSubview(bar);
  const std::vector<NUIBarTouchLabel*> labels = Labels(*bar);
  ASSERT_EQ(labels.size(), 12u);
  const PL::Point third = labels[5]->ConvertToWindow({18, 5});  // entry 2's second label

  uint64_t draws = bar->DisplayCount();
  GetWindow()->TouchDown(third);
  EXPECT_TRUE(bar->isSelected);
  EXPECT_GT(bar->DisplayCount(), draws);
  GetWindow()->TouchUp(third);
  EXPECT_FALSE(bar->isSelected);
  EXPECT_EQ(owner.indices, std::vector<int32_t>{2});

  draws = bar->DisplayCount();
  GetWindow()->TouchDown(labels[0]->ConvertToWindow({18, 5}));
  EXPECT_TRUE(bar->isSelected);
  GetWindow()->TouchCancel();
  EXPECT_FALSE(bar->isSelected);
  EXPECT_EQ(bar->DisplayCount(), draws + 2);
  EXPECT_EQ(owner.indices, std::vector<int32_t>{2});

  // The list replaces its bar while a label is touched (new data came): the old label reports nothing.
  GetWindow()->TouchDown(third);
  bar->RemoveFromSuperview();
  bar.Reset();
  GetWindow()->TouchUp(third);
  EXPECT_EQ(owner.indices, std::vector<int32_t>{2});
}

// The programme list's time label is a touch label: a finished touch on it opens the time chooser (3).
TEST_F(GuideSubViewsTest, TimeLabelTouchOpensTheChooser) {
  SubViewEventRecorder parent;
  auto params = PL::Make<NUIEPGQueryParams>();
  auto list = PL::Make<NUIEPGMainView>(&parent, false, params.Get());
  auto* label = dynamic_cast<NUITouchLabel*>(list->mTimeLabel.Get());
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->IsUserInteractionEnabled());
  PL::Touch touch;
  label->TouchesBegan(touch);
  EXPECT_TRUE(parent.events.empty());
  label->TouchesEnded(touch);
  EXPECT_EQ(parent.events, std::vector<int32_t>{3});
}

std::vector<NUICustomAlertView*> Notices(PL::View* root) {
  std::vector<NUICustomAlertView*> out;
  for (const auto& v : root->Subviews())
    if (auto* a = dynamic_cast<NUICustomAlertView*>(v.Get())) out.push_back(a);
  return out;
}

// The no-guide page: the guide's header over five empty rows; the notice comes the first time the page is
// put in a window only, and closing it closes the guide (view command 106 through the container).
TEST_F(GuideSubViewsTest, BlankPageNoticeOnceThenClose) {
  GuideCommandRecorder vm;
  NUIEPGData data;
  auto guide = PL::Make<NUIEPGView>(&vm, 1, &data, nullptr);
  auto* page = dynamic_cast<NUIBlankEPGView*>(guide->mEPGBlankView.Get());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Frame(), PL::Rect(0, 0, 480, 320));
  ASSERT_TRUE(page->mTableView);
  EXPECT_EQ(page->mTableView->Frame(), PL::Rect(0, 95, 480, 225));
  EXPECT_EQ(page->mTableView->NumberOfRows(0), 5);
  for (const PL::IndexPath& p : page->mTableView->VisibleRows()) {
    auto* cell = dynamic_cast<NUIEPGBlankCell*>(page->mTableView->CellForRow(p));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->ReuseIdentifier(), "EPGBlankCell");
    EXPECT_EQ(page->mTableView->RectForRow(p).Height(), 50);
  }
  EXPECT_FALSE(page->mFirstTimeWindowMoved);

  PL::View* root = RootView();
  root->AddSubview(guide);
  ASSERT_EQ(Notices(root).size(), 1u);
  EXPECT_EQ(Notices(root)[0]->mMessage()->Text(), UILocalizedString("EPGBlankScreenMsgText"));
  // Out of the window and back: no second notice.
  guide->RemoveFromSuperview();
  root->AddSubview(guide);
  EXPECT_EQ(Notices(root).size(), 1u);
  // A touch on the page's own buttons does nothing.
  page->buttonClicked();
  EXPECT_TRUE(vm.commands.empty());

  Notices(root)[0]->button1Clicked();
  EXPECT_EQ(vm.Numbers(), std::vector<int32_t>{EEPGViewCloseCmd});
  EXPECT_EQ(guide->mCurrentEPGSubView, 0);
  guide->RemoveFromSuperview();
}

// The picker: from the current half-hour slot to six days after it, in 30-minute steps, starting at the
// slot; Cancel, Live and Done report 9, 10 and 11 (with the picked date).
TEST_F(GuideSubViewsTest, PickerBoundsAndEvents) {
  At(2024, 6, 3, 10, 5);
  const double slot = Utc(2024, 6, 3, 10, 0);
  ASSERT_EQ(UIGetCurrentTimeSlot(), slot);
  SubViewEventRecorder parent;
  auto view = PL::Make<NUIEPGDateTimeView>(&parent);
  PL::DatePicker& picker = *view->mDatePicker;
  EXPECT_EQ(picker.GetMode(), PL::DatePicker::Mode::DateAndTime);
  EXPECT_EQ(picker.MinuteInterval(), 30);
  EXPECT_EQ(picker.MinimumDate(), slot);
  EXPECT_EQ(picker.MaximumDate(), slot + 518400);
  EXPECT_EQ(picker.Date(), slot);
  EXPECT_EQ(view->Frame(), UIGetRectFromDictionary(UIGetViewDict("NUIEPGDateTimeView").Find("ViewRect"), 5));

  struct Case {
    double asked, picked;
  } cases[] = {
      {slot - 1, slot},
      {slot - 86400, slot},
      {slot + 1799, slot},
      {slot + 1800 + 600, slot + 1800},
      {slot + 518400, slot + 518400},
      {slot + 518400 + 1800, slot + 518400},
      {slot + 30 * 86400, slot + 518400},
  };
  for (const Case& c : cases) {
    picker.Pick(c.asked);
    view->doneButtonClicked();
    ASSERT_FALSE(parent.dates.empty());
    EXPECT_EQ(parent.dates.back(), c.picked) << static_cast<int64_t>(c.asked - slot);
  }
  view->cancelButtonClicked();
  view->liveButtonClicked();
  view->refreshBtnClicked();
  EXPECT_EQ(parent.events, (std::vector<int32_t>{11, 11, 11, 11, 11, 11, 11, 9, 10, 12}));
  EXPECT_EQ(parent.dates.back(), slot + 518400);
  // The buttons are the view's, with their texts.
  view->mCancelButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(parent.events.back(), 9);
  EXPECT_EQ(view->mLiveButton->mLabel()->Text(), UILocalizedString("EPGDateTimeViewLiveBtnText"));
  EXPECT_EQ(view->mDoneButton->mLabel()->Text(), UILocalizedString("EPGDateTimeViewDoneBtnText"));
}

// In the container: Done with a time the slot has passed meanwhile starts from the current slot; Done with
// a later time starts there; Live starts from the current slot; Cancel keeps the time.
TEST_F(GuideSubViewsTest, PickedTimeInTheContainer) {
  At(2024, 6, 3, 10, 5);
  GuideCommandRecorder vm;
  NUIEPGData data;
  auto favourites = StationList(Stations(3));
  auto guide = PL::Make<NUIEPGView>(&vm, 0, &data, favourites.Get());
  auto open = [&]() -> NUIEPGDateTimeView* {
    guide->epgSubViewEvent(3, nullptr);
    Advance(std::chrono::seconds(2));
    EXPECT_EQ(guide->mCurrentEPGSubView, 5);
    return dynamic_cast<NUIEPGDateTimeView*>(guide->mEPGDateTimeView.Get());
  };
  NUIEPGDateTimeView* picker = open();
  ASSERT_TRUE(picker);
  picker->mDatePicker->Pick(Utc(2024, 6, 3, 10, 30));
  At(2024, 6, 3, 11, 10);  // the slot moves on while the picker is open
  picker->doneButtonClicked();
  EXPECT_EQ(guide->mEPGQueryParam->mLocalTime, Utc(2024, 6, 3, 11, 0));
  EXPECT_EQ(guide->mCurrentEPGSubView, 2);

  picker = open();
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->mDatePicker->MinimumDate(), Utc(2024, 6, 3, 11, 0));
  picker->mDatePicker->Pick(Utc(2024, 6, 5, 20, 45));
  picker->doneButtonClicked();
  EXPECT_EQ(guide->mEPGQueryParam->mLocalTime, Utc(2024, 6, 5, 20, 30));

  picker = open();
  picker->cancelButtonClicked();
  EXPECT_EQ(guide->mEPGQueryParam->mLocalTime, Utc(2024, 6, 5, 20, 30));
  picker = open();
  picker->liveButtonClicked();
  EXPECT_EQ(guide->mEPGQueryParam->mLocalTime, Utc(2024, 6, 3, 11, 0));
  Advance(std::chrono::seconds(2));
}

}  // namespace
}  // namespace NUI_Test
