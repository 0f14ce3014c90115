/*
 * Shows a guide's programme list one half-hour slot at a time and turns taps, swipes and header
 * buttons into numbered events for the parent. The shown slot is mLocalTime in the query
 * parameters; after each change here resetScrollView rebuilds the three tables and event 2 asks
 * for data. Answers arrive through updateResponse and handleOnDataCompleteWithResponse, which fill
 * mChannelDataArray and reload the current table. Row i joins entry i of the segment's channel
 * list with channel i of the answer. mCanGoBack and mCanGoForward pick the current table, so they
 * must be up to date before a reload.
 */
#include "Guide/NUIEPGMainView.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "Common/NUICustomButtonView.h"
#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Common/UITime.h"
#include "Common/UIViewHelpers.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Screen.h"

namespace {

// Channel-list entry properties.
constexpr int32_t kEntryNumber = 505;
constexpr int32_t kEntryAffiliate = 509;
constexpr int32_t kEntryCallSign = 510;
constexpr int32_t kEntryHD = 527;

const PL::Color kCallSignColour = PL::Color::RGBA(0.353, 0.871, 1.0, 1.0);

PL::Rect Entry(const PL::Value& dict, const char* key, int32_t alignment) {
  return UIGetRectFromDictionary(dict.Find(key), alignment);
}

PL::Ref<PL::Label> MakeLabel(PL::Rect frame, PL::Font font, PL::Color colour, PL::TextAlignment alignment) {
  auto l = PL::Make<PL::Label>(frame);
  l->SetFont(font);
  l->SetTextColor(colour);
  l->SetAlignment(alignment);
  l->SetBackgroundColor(PL::Color::Clear());
  return l;
}

PL::Ref<PL::ImageView> MakeImage(PL::Rect frame, const std::string& picture) {
  auto v = PL::Make<PL::ImageView>(frame);
  // An empty name leaves the view without a picture; the channel icon starts this way because its
  // picture depends on the row.
  if (!picture.empty()) v->SetImage(PL::Image::Named(picture));
  return v;
}

// Formats seconds since 1970 in the local time zone, dropping any fraction. The result has to fit
// 64 bytes with its terminator, so keep the format strings short.
std::string Format(double seconds, const char* format) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// "h:mm" and the AM / PM text of a time, local time.
std::string ClockText(double seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  // Hours 0 and 12 both read 12 on a 12-hour clock, the others are taken modulo 12: 0:05 gives
  // "12:05" and 15:05 gives "3:05", each followed by the localized AM or PM text.
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", hour, local.tm_min);
  return std::string(text) + UILocalizedString(local.tm_hour < 12 ? "EPGMainViewTimeTypeAM" : "EPGMainViewTimeTypePM");
}

// p is used unchecked here and in ProgrammeStart, so callers test the reference from ProgrammeAt
// first.
double ProgrammeEnd(SE::ISE_ProgramData* p) {
  _SSE_Time t{};
  p->SE_GetProgEndTime(t);
  return UIGetLocalTime(t);
}

double ProgrammeStart(SE::ISE_ProgramData* p) {
  _SSE_Time t{};
  p->SE_GetProgStartTime(t);
  return UIGetLocalTime(t);
}

// Yields an empty reference for a null channel, a non-zero status or a null result. Adopt takes
// over the reference the call hands out, so the programme is released when the returned reference
// goes.
SE_Ref<SE::ISE_ProgramData> ProgrammeAt(SE::ISE_ChannelData* channel, uint32_t index) {
  SE::ISE_ProgramData* raw = nullptr;
  if (!channel || channel->SE_GetProgramAt(index, &raw) != 0 || !raw) return {};
  return SE_Ref<SE::ISE_ProgramData>::Adopt(raw);
}

}  // namespace

// ---- The row

NUIEPGMainViewCell::NUIEPGMainViewCell(int32_t cellType)
    : PL::TableViewCell(PL::TableViewCell::Style::Default, kReuseIdentifier), mCellType(cellType) {
  // Opaque: a row drawn at 0.6 shows what lies behind the guide through it, and its grey times cannot
  // reach 4.5:1 against its box.
  SetAlpha(1);
  SetBackgroundColor(PL::Color::Clear());
  // The built-in selection look is off because SetSelected shows the selection by swapping the two
  // box pictures.
  SetSelectionStyle(PL::TableViewCell::SelectionStyle::None);
  const PL::Value dict = UIGetViewDict("NUIEPGMainViewCell");
  m_logo = MakeImage(Entry(dict, "LogoViewRect", 5), "Guide_Logo_Box.png");
  m_grid = MakeImage(Entry(dict, "GridViewRect", 5), "Guide_Info_Box.png");
  m_reminderInd = MakeImage(Entry(dict, "ReminderIndViewRect", 1), "remindernotif.png");
  m_reminderInd->SetHidden(true);
  m_channelIcon = MakeImage(Entry(dict, "ChannelIconRect", 0), "");
  m_callSign = MakeLabel(Entry(dict, "CallSignRect", 5), {"HelveticaNeue", 12, false}, kCallSignColour, PL::TextAlignment::Right);
  m_channelNumber = MakeLabel(Entry(dict, "ChannelNumberRect", 5), {"HelveticaNeue-Bold", 15, true},
                              PL::Color::WhiteColor(), PL::TextAlignment::Right);
  // Title and time start with empty frames: setTitleText lays out both, since the time label's
  // place depends on the width of the title.
  m_title = MakeLabel({}, {"HelveticaNeue", 18, false}, kCallSignColour, PL::TextAlignment::Left);
  m_desc = MakeLabel(Entry(dict, "DescRect", 5), {"HelveticaNeue", 12, false}, PL::Color::WhiteColor(), PL::TextAlignment::Left);
  m_time = MakeLabel({}, {"HelveticaNeue-Bold", 12, true}, PL::Color::RGBA(0.667, 0.667, 0.667, 1), PL::TextAlignment::Left);
  // Subviews are added back to front, so the two box pictures must stay first or they would cover
  // the icon and the texts.
  for (PL::View* v : std::initializer_list<PL::View*>{m_logo.Get(), m_grid.Get(), m_reminderInd.Get(), m_channelIcon.Get(),
                                                     m_callSign.Get(), m_channelNumber.Get(), m_title.Get(), m_desc.Get(),
                                                     m_time.Get()})
    ContentView()->AddSubview(v);
}

void NUIEPGMainViewCell::SetSelected(bool selected, bool animated) {
  PL::TableViewCell::SetSelected(selected, animated);
  m_grid->SetImage(PL::Image::Named(selected ? "Guide_Info_Box_Select.png" : "Guide_Info_Box.png"));
  m_logo->SetImage(PL::Image::Named(selected ? "Guide_Logo_Box_Select.png" : "Guide_Logo_Box.png"));
}

void NUIEPGMainViewCell::setTitleText(const std::string& text) {
  m_title->SetText(text);
  const PL::Rect screen = PL::Screen::Main().Bounds();
  // The longer screen side is used, so the limit is the same in portrait and landscape. On a side
  // of 480 a title gets at most 190, on 568 at most 278; a shorter text keeps its measured width.
  const double longer = std::max(screen.Width(), screen.Height());
  const double width = std::min(PL::MeasureText(text, m_title->GetFont()).width, longer - 480 + 190);
  PL::Rect frame = getAdjustedRectForControl(PL::Rect(118, 3, width, 25), 5);
  // The adjusted rectangle supplies the position only; the width is set back to the computed one
  // so that the time label starts exactly 3 after the title.
  frame.size.width = width;
  m_title->SetFrame(frame);
  m_time->SetFrame(PL::Rect(frame.X() + width + 3, 3, 120, 25));
}

// ---- The page

NUIEPGMainView::NUIEPGMainView(NUIEpgSubViewProtcol* parent, bool, NUIEPGQueryParams* params)
    : mParent(parent), mViewDict(UIGetViewDict("NUIEPGMainView")), mEPGQueryParam(params) {
  SetFrame(Entry(mViewDict, "ViewRect", 5));
  PL::AnalyticsClient::LogPageViews(ClassName());
  SetBackgroundColor(PL::Color::Clear());
  // The order matters: resetScrollView works on the scroll view and on the arrow buttons, so both
  // create methods must have run before it.
  createHeaderSection();
  createScrollView();
  mCanGoBack = false;
  mCanGoForward = true;
  resetScrollView();
  mLeftButton->SetEnabled(false);
}

NUIEPGMainView::~NUIEPGMainView() {
  // The timer's callback holds a bare pointer to this page, so a tap still waiting for its 0.4
  // seconds must not fire after the page is gone.
  if (tapTimer) tapTimer->Invalidate();
  // Dialogs still on screen answer nobody once the list is gone.
  for (const PL::Ref<PL::AlertView>& a : PL::AlertView::Visible())
    if (a->Delegate() == this) a->SetDelegate(nullptr);
  // The index bar, the time label and the scroll view point back to this page without owning it.
  // Clearing the pointers keeps them from calling a destroyed page if something else still holds
  // them.
  if (mChannelBarView) mChannelBarView->mParent = nullptr;
  if (auto* label = dynamic_cast<NUITouchLabel*>(mTimeLabel.Get())) label->mParent = nullptr;
  if (mScrollView) mScrollView->SetDelegate(nullptr);
}

void NUIEPGMainView::createHeaderSection() {
  AddSubview(MakeImage(Entry(mViewDict, "TopBarRect", 5), "Gradient_Bar_Program_Guide.png"));
  // Builds a text button from its layout entry. The action is a member function pointer called on
  // the captured page, so the button must not deliver taps after the page is destroyed.
  auto button = [this](const char* entry, int32_t alignment, const char* textKey, void (NUIEPGMainView::*action)()) {
    auto b = PL::Make<PL::Button>(PL::Button::Type::Custom, Entry(mViewDict, entry, alignment));
    b->SetBackgroundImage(PL::Image::Named("Button.png"));
    b->SetBackgroundImage(PL::Image::Named("Button_Select.png"), PL::ControlState::kHighlighted);
    b->SetTitle(UILocalizedString(textKey));
    b->SetTitleColor(PL::Color::WhiteColor());
    b->AddTarget(this, [this, action](PL::Control&) { (this->*action)(); }, PL::ControlEvent::kTouchUpInside);
    AddSubview(b);
    return b;
  };
  mCloseButton = button("CloseButtonRect", 0, "EPGMainViewCloseBtnText", &NUIEPGMainView::closebuttonClicked);
  mEditButton = button("EditButtonRect", 1, "EPGMainViewEditBtnText", &NUIEPGMainView::editbuttonClicked);
  mSegControl = PL::Make<NUICustomSegmentControl>(
      Entry(mViewDict, "SegControlRect", 4),
      std::vector<std::string>{UILocalizedString("EPGMainViewAllFavBtnText"), UILocalizedString("EPGMainViewHDBtnText"),
                               UILocalizedString("EPGMainViewMyFavBtnText")},
      2, 1);
  mSegControl->setDelegate(this);
  AddSubview(mSegControl);
  // Added before the arrows and the time label so that the text bar lies behind them.
  AddSubview(MakeImage(Entry(mViewDict, "TextBgViewRect", 5), "EPGTextBar.png"));
  auto arrow = [this](const char* entry, int32_t alignment, const char* picture, const char* selected,
                      void (NUIEPGMainView::*action)()) {
    auto b = PL::Make<PL::Button>(PL::Button::Type::Custom, Entry(mViewDict, entry, alignment));
    b->SetImage(PL::Image::Named(picture));
    b->SetImage(PL::Image::Named(selected), PL::ControlState::kHighlighted);
    b->AddTarget(this, [this, action](PL::Control&) { (this->*action)(); }, PL::ControlEvent::kTouchUpInside);
    AddSubview(b);
    return b;
  };
  mLeftButton = arrow("LeftButtonRect", 0, "Arrow_Left.png", "Arrow_Left_Select.png", &NUIEPGMainView::leftbuttonClicked);
  mRightButton = arrow("RightButtonRect", 1, "Arrow_Right.png", "Arrow_Right_Select.png", &NUIEPGMainView::rightbuttonClicked);
  // Created without a frame; setTimeText places it once the text and its width are known.
  mTimeLabel = PL::Make<NUITouchLabel>(this, PL::Rect{});
  mTimeLabel->SetFont({"HelveticaNeue-Bold", 12, true});
  mTimeLabel->SetTextColor(PL::Color::WhiteColor());
  mTimeLabel->SetAlignment(PL::TextAlignment::Left);
  mTimeLabel->SetBackgroundColor(PL::Color::Clear());
  AddSubview(mTimeLabel);
  // This button has neither title nor picture. setTimeText gives it the frame of the time label,
  // and as it is added later it lies over the label; both report event 3.
  mInfoButton = PL::Make<PL::Button>(PL::Button::Type::Custom);
  mInfoButton->AddTarget(this, [this](PL::Control&) { infobuttonClicked(); }, PL::ControlEvent::kTouchUpInside);
  AddSubview(mInfoButton);
  mRefreshButton = PL::Make<PL::Button>(PL::Button::Type::Custom);
  mRefreshButton->SetBackgroundImage(PL::Image::Named("Refresh_Button.png"));
  mRefreshButton->SetBackgroundImage(PL::Image::Named("Refresh_Button_Select.png"), PL::ControlState::kHighlighted);
  mRefreshButton->AddTarget(this, [this](PL::Control&) { refreshBtnClicked(); }, PL::ControlEvent::kTouchUpInside);
  AddSubview(mRefreshButton);
  // Must stay last in this method: setTimeText also moves the info and refresh buttons, which have
  // to exist by then.
  setTimeText(slotText(UIGetCurrentTimeSlot(), false));
}

void NUIEPGMainView::createScrollView() {
  mScrollView = PL::Make<PL::ScrollView>(Entry(mViewDict, "ScrollViewRect", 5));
  mScrollView->SetShowsHorizontalScrollIndicator(false);
  mScrollView->SetShowsVerticalScrollIndicator(false);
  mScrollView->SetClipsToBounds(true);
  mScrollView->SetScrollEnabled(true);
  mScrollView->SetBounces(true);
  // Paging makes a drag settle on a whole table, which lets ScrollViewDidEndDecelerating read one
  // movement as one slot.
  mScrollView->SetPagingEnabled(true);
  mScrollView->SetBackgroundColor(PL::Color::RGBA(0, 0, 0, 0.65));
  mScrollView->SetDelegate(this);
  AddSubview(mScrollView);
}

std::string NUIEPGMainView::slotText(double slot, bool withEnd) {
  if (!withEnd) return Format(slot, "%a %m/%d, %I:%M %p");
  // Only the end carries AM or PM: a slot at 19:00 reads "07:00 - 07:30 PM" after the date, and
  // one at 11:30 reads "11:30 - 12:00 PM".
  return Format(slot, "%a %m/%d, %I:%M - ") + Format(slot + kSlotSeconds, "%I:%M %p");
}

std::string NUIEPGMainView::getTimeTextForStartTime(double start, double end) {
  return "(" + ClockText(start) + "-" + ClockText(end) + ")";
}

void NUIEPGMainView::setTimeText(const std::string& text) {
  mTimeText = text;
  mTimeLabel->SetText(text);
  const double w = PL::MeasureText(text, mTimeLabel->GetFont()).width;
  // Centres the text together with room for the refresh button: a text 195 wide starts at 20 +
  // (440 - 195 - 45) / 2 = 120 before the adjustment. The frame has to be worked out again for
  // each text because w changes with it.
  const PL::Rect frame = getAdjustedRectForControl(PL::Rect(20 + (440 - w - 25 - 20) / 2, 70, w, 20), 4);
  mTimeLabel->SetFrame(frame);
  mInfoButton->SetFrame(frame);
  // Follows the adjusted x of the text, 15 after its end, while the height on the page stays
  // fixed.
  mRefreshButton->SetFrame(PL::Rect(frame.X() + w + 15, 65.5, 25, 25));
}

// Works out the paging limits from the distance between the shown time and the current slot. Going
// back needs a shown time later than the current slot, going forward one less than 518400 seconds
// ahead. Two slots ahead (3600) allows both; exactly six days ahead allows only back. Without
// valid parameters the page stands on the current slot with only forward open.
void NUIEPGMainView::setCanGoBackAndTimeLabel() {
  const double slot = UIGetCurrentTimeSlot();
  if (mEPGQueryParam && mEPGQueryParam->mIsValid) {
    mCanGoBack = slot < mEPGQueryParam->mLocalTime;
    mCanGoForward = mEPGQueryParam->mLocalTime - slot < kForwardLimitSeconds;
  } else {
    mCanGoBack = false;
    mCanGoForward = true;
  }
  const double shown = mEPGQueryParam && mEPGQueryParam->mIsValid ? mEPGQueryParam->mLocalTime : slot;
  // The form with an end time is used just for slots after the current one, so this must follow
  // the update of mCanGoBack.
  setTimeText(slotText(shown, mCanGoBack));
}

// Rebuilds the pages for the time now in mEPGQueryParam and drops the answer for the earlier one,
// so rows show the loading text until new data comes. Change mLocalTime before calling this. It
// neither reloads the new tables nor sends a query; callers do what they need afterwards.
void NUIEPGMainView::resetScrollView() {
  resetEPGResponse();
  mIgnoreReloadData = false;
  removeSuperViewAndRelease(mChannelBarView);
  mChannelBarArray.clear();
  // Works on a copy of the list, because removing a table changes the scroll view's own subviews
  // during the loop.
  std::vector<PL::Ref<PL::View>> old = mScrollView->Subviews();
  for (const auto& v : old)
    if (auto* table = dynamic_cast<PL::TableView*>(v.Get())) {
      // A table that outlives its removal must not ask this page for rows any more.
      table->SetDataSource(nullptr);
      table->SetDelegate(nullptr);
      table->RemoveFromSuperview();
    }
  const double w = Frame().Width();
  const PL::Rect frame = Entry(mViewDict, "ScrollViewRect", 5);
  for (int i = 0; i < 3; ++i) {
    auto table = PL::Make<PL::TableView>(PL::Rect(w * i, 0, frame.Width(), frame.Height()), PL::TableView::Style::Plain);
    table->SetDataSource(this);
    table->SetDelegate(this);
    table->SetBackgroundColor(PL::Color::Clear());
    table->SetOpaque(false);
    table->SetRowHeight(kRowHeight);
    mScrollView->AddSubview(table);
  }
  mScrollView->SetContentSize(PL::Size{3 * w, mScrollView->Frame().Height()});
  // Must come before the offset and the arrows below, which are set from the flags it computes.
  setCanGoBackAndTimeLabel();
  // The starting page leaves room only where paging is allowed: the first table at the current
  // slot, the middle one in between, the third at the forward limit. getCurrentTableView follows
  // the same rule, so change both together.
  double x = mCanGoBack ? w : 0;
  if (!mCanGoForward) x = 2 * w;
  // Moved without animation, since the end of an animated move is taken for an arrow press and
  // shifts the time by a slot.
  mScrollView->SetContentOffset(PL::Point{x, 0}, false);
  mLeftButton->SetEnabled(mCanGoBack);
  mRightButton->SetEnabled(mCanGoForward);
  // The resting offset, against which ScrollViewDidEndDecelerating tells the direction of a swipe.
  mContentOffsetX = mScrollView->ContentOffset().x;
}

// Finds the table on screen by the order in which resetScrollView added the three, using the same
// flags that set the offset. Gives null while fewer than three tables exist.
PL::TableView* NUIEPGMainView::getCurrentTableView() const {
  std::vector<PL::TableView*> tables;
  for (const auto& v : mScrollView->Subviews())
    if (auto* t = dynamic_cast<PL::TableView*>(v.Get())) tables.push_back(t);
  if (tables.size() < 3) return nullptr;
  if (!mCanGoForward) return tables[2];
  return mCanGoBack ? tables[1] : tables[0];
}

void NUIEPGMainView::reloadTableView() {
  if (PL::TableView* t = getCurrentTableView()) t->ReloadData();
}

void NUIEPGMainView::resetView() {
  resetScrollView();
  // The count belongs to the list shown before; the reload lets NumberOfRows work it out again.
  mNoOfItemsInPresentList = 0;
  reloadTableView();
}

void NUIEPGMainView::resetEPGResponse() {
  mEPGResponse.Reset();
  mChannelDataArray.clear();
  // With the answer also gone, isEPGResponseValid turns false until data arrives again.
  mHasChannelDataArray = false;
}

// ---- Slots, segments, refresh

void NUIEPGMainView::ScrollViewDidEndDecelerating(PL::ScrollView& scrollView) {
  const double x = scrollView.ContentOffset().x;
  if (x == mContentOffsetX || !mEPGQueryParam) return;
  if (x > mContentOffsetX && mCanGoForward)
    mEPGQueryParam->mLocalTime += static_cast<int32_t>(kSlotSeconds);
  else if (x < mContentOffsetX && mCanGoBack)
    mEPGQueryParam->mLocalTime -= static_cast<int32_t>(kSlotSeconds);
  else
    return;
  // The time is changed first, since resetScrollView computes limits, label and resting page from
  // it; the query follows on the cleared page.
  resetScrollView();
  Send(2);
}

void NUIEPGMainView::leftbuttonClicked() {
  // The callback at the end of the animation does not tell the direction, so it is kept here. The
  // time itself changes only when the animation ends.
  mButtonType = 0;
  mScrollView->SetContentOffset(PL::Point{0, 0}, true);
}

void NUIEPGMainView::rightbuttonClicked() {
  mButtonType = 1;
  PL::TableView* t = getCurrentTableView();
  // Aims at the third page even from the first one; the time still advances by a single slot,
  // because only mButtonType counts at the end.
  mScrollView->SetContentOffset(PL::Point{2 * (t ? t->Frame().Width() : 0), 0}, true);
}

// Finishes an arrow press. The limits are not tested here: resetScrollView disables an arrow that
// would pass them.
void NUIEPGMainView::ScrollViewDidEndScrollingAnimation(PL::ScrollView&) {
  if (!mEPGQueryParam) return;
  mEPGQueryParam->mLocalTime += static_cast<int32_t>(mButtonType == 0 ? -kSlotSeconds : kSlotSeconds);
  resetScrollView();
  Send(2);
}

void NUIEPGMainView::closebuttonClicked() { Send(1); }
void NUIEPGMainView::editbuttonClicked() { Send(4); }
void NUIEPGMainView::infobuttonClicked() { Send(3); }
void NUIEPGMainView::timeLabelTouched() { Send(3); }

// Switches the list in a fixed order: segment and time are stored, event 8 cancels the running
// query, the page is cleared, and event 2 asks again. The time must be set before resetView, which
// lays out the pages from it.
void NUIEPGMainView::segmentClicked(int32_t index) {
  mCurrentSegment = index;
  if (mEPGQueryParam) mEPGQueryParam->mEPGMainViewMode = index;
  // The query that a refresh was waiting for is cancelled below, so the refresh button may work
  // again.
  mIsResponsePending = false;
  // A one-time mark from setSegmentIndex that keeps the shown time. Without it, choosing a segment
  // returns to the current slot.
  if (mDontSetTime)
    mDontSetTime = false;
  else if (mEPGQueryParam)
    mEPGQueryParam->mLocalTime = static_cast<int32_t>(UIGetCurrentTimeSlot());
  Send(8);
  resetView();
  Send(2);
}

void NUIEPGMainView::setSegmentIndex(int32_t index) {
  mDontSetTime = true;
  // When the control already stands on this index there is no change for it to make, so the switch
  // is run directly to clear the page and query again.
  if (mSegControl->getCurrentIndex() == index)
    segmentClicked(index);
  else
    mSegControl->setIndex(index);
}

void NUIEPGMainView::refreshBtnClicked() {
  // Further presses are ignored until updateResponse or segmentClicked clears the flag, so
  // repeated taps do not pile up queries.
  if (mIsResponsePending) return;
  resetScrollView();
  Send(6);
  Send(2);
  mIsResponsePending = true;
}

// ---- Rows

SE_Ref<ISE_SMPropSet> NUIEPGMainView::channelOfSegment(int32_t row) const {
  // Must precede the casts: -1 as an unsigned 32-bit number would be 4294967295.
  if (row < 0) return {};
  switch (mCurrentSegment) {
    case 0: return UIChannelListAt(mMasterFavList.Get(), static_cast<uint32_t>(row));
    case 1: return static_cast<size_t>(row) < mHDList.size() ? mHDList[static_cast<size_t>(row)] : SE_Ref<ISE_SMPropSet>();
    default: return UIChannelListAt(mUserFavoriteList.Get(), static_cast<uint32_t>(row));
  }
}

// Filters the master list down to entries whose HD property is 1; a missing property counts as 0.
// Setting a new master list does not touch mHDList, so this has to run afterwards to bring it in
// line.
void NUIEPGMainView::createHDList() {
  mHDList.clear();
  mHasHDList = true;
  const uint32_t n = UIChannelListCount(mMasterFavList.Get());
  for (uint32_t i = 0; i < n; ++i) {
    SE_Ref<ISE_SMPropSet> c = UIChannelListAt(mMasterFavList.Get(), i);
    if (c && UIPropNumber(c.Get(), kEntryHD).value_or(0) == 1) mHDList.push_back(c);
  }
  // The favourites segment does not draw from either list, so it needs no reload.
  if (mCurrentSegment == 0 || mCurrentSegment == 1) reloadTableView();
}

int32_t NUIEPGMainView::NumberOfRows(PL::TableView& table, int32_t) {
  // Only the table on screen recounts; the other two repeat the last count. That count also bounds
  // the rows in CellForRow and cellClickTimerFunc.
  if (&table != getCurrentTableView()) return mNoOfItemsInPresentList;
  switch (mCurrentSegment) {
    case 2: mNoOfItemsInPresentList = static_cast<int32_t>(UIChannelListCount(mUserFavoriteList.Get())); break;
    case 0: mNoOfItemsInPresentList = static_cast<int32_t>(UIChannelListCount(mMasterFavList.Get())); break;
    case 1:
      // Builds the HD list on first need. A reload at this point would ask for the row count again
      // from within this call.
      if (!mHasHDList && mMasterFavList) {
        mHasHDList = true;  // built here without the reload createHDList asks for
        const uint32_t n = UIChannelListCount(mMasterFavList.Get());
        for (uint32_t i = 0; i < n; ++i) {
          SE_Ref<ISE_SMPropSet> c = UIChannelListAt(mMasterFavList.Get(), i);
          if (c && UIPropNumber(c.Get(), kEntryHD).value_or(0) == 1) mHDList.push_back(c);
        }
      }
      mNoOfItemsInPresentList = static_cast<int32_t>(mHDList.size());
      break;
    default: break;
  }
  return mNoOfItemsInPresentList;
}

PL::Ref<PL::TableViewCell> NUIEPGMainView::CellForRow(PL::TableView& table, const PL::IndexPath& path) {
  PL::Ref<PL::TableViewCell> reused = table.DequeueReusableCell(NUIEPGMainViewCell::kReuseIdentifier);
  // A missing cell, or one of another type, leaves this empty and a new cell is made.
  PL::Ref<NUIEPGMainViewCell> cell = PL::RefCast<NUIEPGMainViewCell>(reused);
  if (!cell) cell = PL::Make<NUIEPGMainViewCell>(0);
  // Clears the table's own selection, so a row drawn again after a tap does not stay selected.
  table.DeselectRow(path, false);
  if (path.row < mNoOfItemsInPresentList) populateCell(*cell, path.row);
  return cell;
}

std::optional<uint32_t> NUIEPGMainView::programmeIndexToShow(SE::ISE_ChannelData* channel, bool currentSlot, double now) {
  const uint32_t n = channel ? channel->SE_GetProgramCount() : 0;
  if (n == 0) return std::nullopt;
  // The search by time makes sense only in the current slot; for a later slot, or with a single
  // programme, the first one is taken.
  if (n < 2 || !currentSlot) return 0u;
  // With programmes ending at 19:00, 19:30 and 20:00 and now at 19:10, index 1 is returned. A
  // programme ending exactly now counts as over, and one that cannot be read is passed over.
  for (uint32_t i = 0; i < n; ++i)
    if (SE_Ref<SE::ISE_ProgramData> p = ProgrammeAt(channel, i); p && ProgrammeEnd(p.Get()) > now) return i;
  return n - 1;
}

void NUIEPGMainView::populateCell(NUIEPGMainViewCell& cell, int32_t row) {
  // Cells are reused, so the reminder mark and the selection of the row shown before are cleared
  // first.
  cell.mReminderIndView()->SetHidden(true);
  cell.SetSelected(false, true);
  // Call sign and number come from the channel list rather than the answer, so they appear while
  // programmes are still loading.
  if (SE_Ref<ISE_SMPropSet> entry = channelOfSegment(row)) {
    if (std::optional<int64_t> affiliate = UIPropNumber(entry.Get(), kEntryAffiliate))
      cell.mChannelIcon()->SetImage(PL::Image::Named(std::to_string(*affiliate) + ".png"));
    cell.mCallSign()->SetText(UIPropText(entry.Get(), kEntryCallSign).value_or(""));
    cell.mChannelNumber()->SetText(UIPropText(entry.Get(), kEntryNumber).value_or(""));
  }
  // The answer is matched to the list by position. A row beyond the channels received so far gets
  // null and shows the loading text.
  SE::ISE_ChannelData* channel = static_cast<size_t>(row) < mChannelDataArray.size()
                                     ? mChannelDataArray[static_cast<size_t>(row)]->mChannelData.Get()
                                     : nullptr;
  if (channel) {
    // mCanGoBack is false when the page stands on the current slot, which is when the programme is
    // chosen by the present time.
    if (std::optional<uint32_t> index = programmeIndexToShow(channel, !mCanGoBack, UIGetCurrentTime())) {
      SE_Ref<SE::ISE_ProgramData> p = ProgrammeAt(channel, *index);
      // Reminders are looked up by their fire time, 120 seconds before the start: a programme at
      // 20:00 matches one set for 19:58. The lead must equal the one used when the reminder is
      // scheduled.
      if (p && findReminder(UIPropText(channel, SE::SE_EPGChannelProp::Number),
                            UIPropText(channel, SE::SE_EPGChannelProp::CallSign),
                            ProgrammeStart(p.Get()) - kReminderLeadSeconds) >= 0)
        cell.mReminderIndView()->SetHidden(false);
      cell.mTime()->SetText(p ? getTimeTextForStartTime(ProgrammeStart(p.Get()), ProgrammeEnd(p.Get())) : "");
      const std::optional<std::string> title = p ? UIPropText(p.Get(), SE::SE_EPGProgramProp::Title) : std::nullopt;
      cell.setTitleText(title && !title->empty() ? *title : UILocalizedString("EPGMainViewChannelNoInfo"));
      cell.mDesc()->SetText(p ? UIPropText(p.Get(), SE::SE_EPGProgramProp::Description).value_or("") : "");
      hideEmptyLabels(cell);
      return;
    }
    // The channel has arrived but has no programmes, which is told apart from a channel still
    // loading.
    cell.setTitleText(UILocalizedString("EPGMainViewChannelNoInfo"));
  } else {
    cell.setTitleText(UILocalizedString("EPGMainViewChannelLoadingData"));
  }
  cell.mTime()->SetText("");
  cell.mDesc()->SetText("");
  hideEmptyLabels(cell);
}

// A row still loading, or without a programme, shows no empty time or description lines.
void NUIEPGMainView::hideEmptyLabels(NUIEPGMainViewCell& cell) {
  // Sets the flag both ways, because a reused cell may arrive with these labels hidden by its
  // former row.
  for (PL::Label* label : {cell.mTime(), cell.mDesc()})
    if (label) label->SetHidden(label->Text().empty());
}

// ---- Responses

void NUIEPGMainView::createChannelDataArray() {
  // For a final answer the alert is assumed and withdrawn below once one channel with programmes
  // is found; for a partial answer it stays off.
  if (mDataCompleted) mShowNoDataAlert = true;
  if (!mIgnoreReloadData) {
    mChannelDataArray.clear();
    mHasChannelDataArray = false;
  }
  // Set even when the answer holds no channels, so that an empty answer can be told from none at
  // all.
  if (mEPGResponse) mHasChannelDataArray = true;
  if (mEPGResponse) {
    const uint32_t available = mEPGResponse->SE_GetDataAvailChannelCount();
    for (uint32_t i = static_cast<uint32_t>(mChannelDataArray.size()); i < available; ++i) {
      SE::ISE_ChannelData* raw = nullptr;
      // Stops at the first channel that cannot be read instead of skipping it: a gap would move
      // the later channels up to the wrong rows.
      if (mEPGResponse->SE_GetChannelDataAtIndex(i, &raw) != 0 || !raw) break;
      auto item = PL::Make<NUIChannelDataItem>();
      item->mChannelData = SE_Ref<SE::ISE_ChannelData>::Adopt(raw);
      if (mDataCompleted && raw->SE_GetProgramCount() > 0) mShowNoDataAlert = false;
      mChannelDataArray.push_back(item);
    }
  }
  // The mark covers one pass only; handleOnDataCompleteWithResponse sets it again for the next
  // final answer.
  if (mDataCompleted)
    mDataCompleted = false;
  else
    mShowNoDataAlert = false;
}

void NUIEPGMainView::updateResponse(SE::ISE_EPGResponse* response) {
  mEPGResponse = SE_Ref<SE::ISE_EPGResponse>(response);
  mIsResponsePending = false;
  mIgnoreReloadData = false;
  // The array must be filled before the reload, since populateCell reads the programmes from it.
  createChannelDataArray();
  if (mChannelDataArray.size() > 100) mIgnoreReloadData = true;
  reloadTableView();
}

void NUIEPGMainView::handleOnDataCompleteWithResponse(SE::ISE_EPGResponse* response, int32_t status) {
  mEPGResponse = SE_Ref<SE::ISE_EPGResponse>(response);
  mIgnoreReloadData = false;
  // Has to be set before createChannelDataArray, which uses it to decide about the alert and then
  // clears it.
  mDataCompleted = true;
  createChannelDataArray();
  // Without an answer there is no alert: this turns off the first condition below, and
  // mHasChannelDataArray, left false, turns off the second.
  if (!response) mShowNoDataAlert = false;
  reloadTableView();
  // Tells the user when no channel received has programmes, or when the answer is empty with
  // status 0 or 1. The alert gets no delegate because nothing depends on how it is closed.
  if (mShowNoDataAlert || (mHasChannelDataArray && mChannelDataArray.empty() && (status == 0 || status == 1))) {
    auto alert = PL::Make<PL::AlertView>(UILocalizedString("EPGViewDataErrorNoDataTitle"), UILocalizedString("EPGViewDataErrorNoData"),
                                         nullptr, UILocalizedString("OKText"), std::vector<std::string>{});
    alert->Show();
  }
  mShowNoDataAlert = true;
  // The bar is built from the numbers of all received channels, hence at completion and not on
  // partial answers.
  updateNumberBarView();
}

void NUIEPGMainView::updateNumberBarView() {
  // The index bar belongs to segment 0, and both the page and the query parameters must agree on
  // it.
  if (mCurrentSegment != 0 || !mEPGQueryParam || mEPGQueryParam->mEPGMainViewMode != 0) return;
  // The old bar goes before the checks on the data, so an empty answer leaves no bar pointing at
  // rows that are gone.
  removeSuperViewAndRelease(mChannelBarView);
  mChannelBarArray.clear();
  if (mChannelDataArray.empty()) return;
  std::vector<int32_t> numbers;
  for (const auto& item : mChannelDataArray) {
    std::optional<std::string> n = UIPropText(item->mChannelData.Get(), SE::SE_EPGChannelProp::Number);
    // A channel without a number is marked -1, to be told apart from a real number until the check
    // below.
    numbers.push_back(n && !n->empty() ? std::atoi(n->c_str()) : -1);
  }
  // The first and last numbers must be known. Numbers 2, -1, 7 pass and become 2, 0, 7 in the next
  // step, while -1, 4, 7 gives no bar.
  if (numbers.front() < 0 || numbers.back() < 0) return;
  for (int32_t& n : numbers) n = std::max(n, 0);
  mChannelBarArray = UIMakeNumberBarEntries(numbers, static_cast<int32_t>(numbers.size()) - 1);
  mChannelBarView = PL::Make<NUIEPGBarView>(this, Entry(mViewDict, "ChannelBarRect", 5), mChannelBarArray);
  // Placed over the scroll view, which would otherwise cover the bar.
  InsertSubviewAbove(mChannelBarView.Get(), mScrollView.Get());
}

// Turns a bar entry into its row and scrolls that row to the top of the table; at 50 per row, row
// 12 lies at 600. The row is checked against the table's present count, as the list may have
// become shorter since the bar was built.
void NUIEPGMainView::labelTouchedWithIndex(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= mChannelBarArray.size()) return;
  PL::TableView* t = getCurrentTableView();
  const int32_t row = mChannelBarArray[static_cast<size_t>(index)]->mIndexInMasterList;
  if (!t || row >= t->NumberOfRows(0)) return;
  t->SetContentOffset(PL::Point{0, t->RectForRow({0, row}).Y()});
}

// ---- Taps

void NUIEPGMainView::DidSelectRow(PL::TableView& table, const PL::IndexPath& path) {
  const int32_t row = path.row;
  // Stored before anything else, because the dialog's fields are filled from this row.
  mSelectedCellIndex = row;
  // The cell may not be available, for example when scrolled off; the cast then gives null and
  // nothing is changed.
  auto unselect = [&](int32_t r) {
    if (auto* cell = dynamic_cast<NUIEPGMainViewCell*>(table.CellForRow({0, r}))) cell->SetSelected(false, false);
  };
  if (tapCount == 1 && tappedRow == row && tapTimer) {
    // The timer must be stopped before the dialog opens, or the same double tap would also tune
    // the channel.
    tapTimer->Invalidate();
    tapTimer.Reset();
    tapCount = 0;
    tappedRow = -1;
    programTouchedAtindexpath(path);
    unselect(row);
    return;
  }
  if (tapCount == 1) {
    // A quick tap on another row drops both taps: neither row is tuned, and the next tap counts as
    // a first one.
    if (tappedRow != row) {
      tapCount = 0;
      if (tapTimer) tapTimer->Invalidate();
      tapTimer.Reset();
      unselect(row);
    }
    return;
  }
  tapCount = 1;
  tappedRow = row;
  tapTimer = PL::Timer::Scheduled(kTapSeconds, false, [this](PL::Timer&) { cellClickTimerFunc(); });
}

void NUIEPGMainView::cellClickTimerFunc() {
  // The row is copied before the tap state is cleared, so the next tap starts a new count even if
  // this one ends without an event.
  const int32_t row = tappedRow;
  tapCount = 0;
  tappedRow = -1;
  tapTimer.Reset();
  SetUserInteractionEnabled(true);
  auto item = PL::Make<NUIEPGCellItem>();
  std::optional<std::string> number;
  // The list entry gives a call sign and number even when the answer has not reached this row yet.
  if (row >= 0 && row < mNoOfItemsInPresentList)
    if (SE_Ref<ISE_SMPropSet> entry = channelOfSegment(row)) {
      item->mCallSign = UIPropText(entry.Get(), kEntryCallSign).value_or("");
      number = UIPropText(entry.Get(), kEntryNumber);
    }
  // Once the channel has arrived, its own call sign and number replace those of the list entry,
  // and a title can be added.
  if (row >= 0 && static_cast<size_t>(row) < mChannelDataArray.size()) {
    SE::ISE_ChannelData* channel = mChannelDataArray[static_cast<size_t>(row)]->mChannelData.Get();
    item->mCallSign = UIPropText(channel, SE::SE_EPGChannelProp::CallSign).value_or("");
    number = UIPropText(channel, SE::SE_EPGChannelProp::Number);
    SE_Ref<SE::ISE_ProgramData> first = ProgrammeAt(channel, 0);
    item->mShowTitle = first ? UIPropText(first.Get(), SE::SE_EPGProgramProp::Title).value_or("") : "";
  }
  // Without a channel number there is nothing to tune to, so the tap ends with no event.
  if (!number || number->empty()) return;
  item->mChannelNumber = *number;
  // The item is held only by this method, so a receiver that needs it after the call must take its
  // own reference.
  Send(5, item.Get());
}
