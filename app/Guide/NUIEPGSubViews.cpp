/*
 * Builds the guide's secondary screens: a page with a notice in place of the guide, a date-time
 * picker, two favourites editors with their rows, and the index bar that scrolls a list by channel
 * number. The screens decide little themselves: a button reports an event number to the parent
 * through epgSubViewEvent, in some cases with a pointer to a result. The delete editor changes the
 * caller's list in place, while the add editor owns its list and hands over the ticked items.
 * Children point back to their owners without owning them, so destructors cut such links.
 */
#include "Guide/NUIEPGSubViews.h"

#include <algorithm>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Common/UITime.h"
#include "Common/UIViewHelpers.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Results.h"

namespace {

// Channel-list entry properties.
constexpr int32_t kEntryName = 504;
constexpr int32_t kEntryNumber = 505;
constexpr int32_t kEntryAffiliate = 509;
constexpr int32_t kEntryCallSign = 510;

const PL::Color kCallSignColour = PL::Color::RGBA(90.0 / 255, 222.0 / 255, 1.0, 1.0);

// Looks up one named rectangle of a view's layout entry; the alignment code is handed on unchanged
// to UIGetRectFromDictionary.
PL::Rect Entry(const PL::Value& dict, const char* key, int32_t alignment) {
  return UIGetRectFromDictionary(dict.Find(key), alignment);
}

// An empty picture name gives a view without an image. The editor rows use this for the channel
// icon, which fill sets later for each channel.
PL::Ref<PL::ImageView> MakeImage(PL::Rect frame, const std::string& picture) {
  auto v = PL::Make<PL::ImageView>(frame);
  if (!picture.empty()) v->SetImage(PL::Image::Named(picture));
  return v;
}

PL::Ref<PL::Label> MakeLabel(PL::Rect frame, PL::Font font, PL::Color colour, PL::TextAlignment alignment) {
  auto l = PL::Make<PL::Label>(frame);
  l->SetFont(font);
  l->SetTextColor(colour);
  l->SetAlignment(alignment);
  l->SetBackgroundColor(PL::Color::Clear());
  return l;
}

// A header button of the guide's sub-views: the pictures for the normal and highlighted states, the action
// on touch-up inside and a white label.
PL::Ref<NUICustomButtonView> MakeButton(PL::Rect frame, const std::string& normal, const std::string& highlighted,
                                        const std::string& text, double fontSize, std::function<void()> action) {
  // The actions passed in by the views of this file capture a bare this and hold no reference, so
  // a button must not fire after its view is gone.
  auto b = PL::Make<NUICustomButtonView>(frame);
  b->mButton()->SetBackgroundImage(PL::Image::Named(normal));
  b->mButton()->SetBackgroundImage(PL::Image::Named(highlighted), PL::ControlState::kHighlighted);
  b->mButton()->AddTarget(b.Get(), [action](PL::Control&) { action(); }, PL::ControlEvent::kTouchUpInside);
  b->mLabel()->SetText(text);
  b->mLabel()->SetTextColor(PL::Color::WhiteColor());
  b->mLabel()->SetFont(PL::Font::Named("HelveticaNeue", fontSize));
  return b;
}

// The editors' table: plain, not opaque, white single-line separators, black at alpha 0.55.
PL::Ref<PL::TableView> MakeEditorTable(PL::Rect frame, PL::TableViewDataSource* source, PL::TableViewDelegate* delegate) {
  auto t = PL::Make<PL::TableView>(frame, PL::TableView::Style::Plain);
  t->SetOpaque(false);
  t->SetBackgroundColor(PL::Color::RGBA(0, 0, 0, 0.55));
  t->SetRowHeight(50);
  t->SetDataSource(source);
  t->SetDelegate(delegate);
  return t;
}

// The editors' header: the bar picture, Cancel and Done, and the title.
void AddEditorHeader(PL::View& view, const PL::Value& dict, std::function<void()> cancel, std::function<void()> done,
                     PL::Ref<NUICustomButtonView>* cancelOut, PL::Ref<NUICustomButtonView>* doneOut) {
  // The bar picture is added first so that the buttons and the title lie on top of it. The two out
  // pointers hand the buttons back to the editor, which keeps them as members.
  view.AddSubview(MakeImage(Entry(dict, "TopBarRect", 5), "Gradient_Bar_Program_Guide.png"));
  *cancelOut = MakeButton(Entry(dict, "CancelButtonRect", 0), "Button.png", "Button_Select.png",
                          UILocalizedString("EPGEditFavDelCancelText"), 14, std::move(cancel));
  view.AddSubview(*cancelOut);
  *doneOut = MakeButton(Entry(dict, "DoneButtonRect", 1), "Button.png", "Button_Select.png",
                        UILocalizedString("EPGEditFavDelDoneText"), 14, std::move(done));
  view.AddSubview(*doneOut);
  auto title = MakeLabel(Entry(dict, "TitleLabelRect", 4), PL::Font::Named("HelveticaNeue-Bold", 16, true),
                         PL::Color::WhiteColor(), PL::TextAlignment::Center);
  title->SetText(UILocalizedString("EPGEditFavDelTitleText"));
  view.AddSubview(title);
}

}  // namespace

// ---- Channel items

void NUIEPGChannelItem::setMChannelPtr(ISE_SMPropSet* channel) {
  // The item keeps its own copy of the channel, not the object passed in. With a null channel or a
  // failed copy it holds nothing, and the editors then show an empty row for it.
  mChannelPtr.Reset();
  ISE_SMPropSet* copy = nullptr;
  if (channel && SE::ISE_TACChannelList::CreateCopyChannel(channel, &copy) && copy)
    mChannelPtr = SE_Ref<ISE_SMPropSet>::Adopt(copy);
}

// ---- The no-guide page

NUIEPGBlankCell::NUIEPGBlankCell() : PL::TableViewCell(PL::TableViewCell::Style::Default, kReuseIdentifier) {
  SetSelectionStyle(PL::TableViewCell::SelectionStyle::None);
  SetBackgroundView(MakeImage(PL::Rect(0, 0, 480, 50), "cellBg.png"));
}

NUIBlankEPGView::NUIBlankEPGView(NUIEpgSubViewProtcol* parent) : PL::View(PL::Rect(0, 0, 480, 320)), mParent(parent) {
  SetUserInteractionEnabled(true);
  createHeaderSection();
  createAndAddTableView();
}

// The table is told to forget this page first, so a table that is still held elsewhere cannot call
// back into a destroyed object.
NUIBlankEPGView::~NUIBlankEPGView() {
  if (mTableView) {
    mTableView->SetDataSource(nullptr);
    mTableView->SetDelegate(nullptr);
  }
  // The notice answers to this page: it goes with it.
  if (mNotice) mNotice->RemoveFromSuperview();
}

// Both buttons and both arrows run the same handler, buttonClicked, whichever of them is touched.
// The bar picture comes before the controls because later subviews lie above earlier ones.
void NUIBlankEPGView::createHeaderSection() {
  AddSubview(MakeImage(PL::Rect(0, 20, 480, 45), "Gradient_Bar_Program_Guide.png"));
  auto button = [this](PL::Rect frame, const char* textKey) {
    auto b = PL::Make<PL::Button>(PL::Button::Type::Custom, frame);
    b->SetBackgroundImage(PL::Image::Named("Grey_Button_Blank.png"));
    b->SetTitle(UILocalizedString(textKey));
    b->SetTitleColor(PL::Color::WhiteColor());
    b->AddTarget(this, [this](PL::Control&) { buttonClicked(); }, PL::ControlEvent::kTouchUpInside);
    AddSubview(b);
  };
  button(PL::Rect(10, 26, 73, 31), "EPGMainViewCloseBtnText");
  button(PL::Rect(397, 26, 73, 31), "EPGMainViewEditBtnText");
  auto segments = PL::Make<NUICustomSegmentControl>(
      PL::Rect(144, 26, 185, 31),
      std::vector<std::string>{UILocalizedString("EPGMainViewMyFavBtnText"), UILocalizedString("EPGMainViewAllFavBtnText")}, 0, 1);
  segments->setDelegate(this);
  AddSubview(segments);
  AddSubview(MakeImage(PL::Rect(0, 65, 480, 30), "EPGTextBar.png"));
  // The arrows mirror each other: the left one starts 8 from the left edge, and the right one ends
  // at 462 + 10 = 472, which is 8 from the right edge at 480. At 71.5 with a height of 17 they sit
  // in the middle of the strip from 65 to 95.
  for (auto [x, picture] : {std::pair<double, const char*>{8, "Arrow_Left.png"}, {462, "Arrow_Right.png"}}) {
    auto arrow = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(x, 71.5, 10, 17));
    arrow->SetImage(PL::Image::Named(picture));
    arrow->AddTarget(this, [this](PL::Control&) { buttonClicked(); }, PL::ControlEvent::kTouchUpInside);
    AddSubview(arrow);
  }
}

void NUIBlankEPGView::createAndAddTableView() {
  // The table fills what the header leaves: the strip ends at 65 + 30 = 95, and 95 + 225 reaches
  // the page's height of 320. A change to the header's heights has to be carried over here.
  mTableView = PL::Make<PL::TableView>(PL::Rect(0, 95, 480, 225), PL::TableView::Style::Plain);
  mTableView->SetBackgroundColor(PL::Color::WhiteColor());
  mTableView->SetOpaque(false);
  mTableView->SetRowHeight(kRowHeight);
  mTableView->SetDataSource(this);
  mTableView->SetDelegate(this);
  AddSubview(mTableView);
  mTableView->ReloadData();
}

// The index path is not used, because the rows all look alike; a reused cell needs no refilling.
PL::Ref<PL::TableViewCell> NUIBlankEPGView::CellForRow(PL::TableView& table, const PL::IndexPath&) {
  PL::Ref<PL::TableViewCell> cell = table.DequeueReusableCell(NUIEPGBlankCell::kReuseIdentifier);
  return cell ? cell : PL::Ref<PL::TableViewCell>(PL::Make<NUIEPGBlankCell>());
}

// Runs when the page leaves a window as well, and GetWindow is null then. The flag keeps the
// notice to one showing, even if the page is put into a window again.
void NUIBlankEPGView::DidMoveToWindow() {
  if (!GetWindow() || mFirstTimeWindowMoved) return;
  mFirstTimeWindowMoved = true;
  mNotice = PL::Make<NUICustomAlertView>(std::nullopt, UILocalizedString("EPGBlankScreenMsgText"), this,
                                         UILocalizedString("OKText"), std::nullopt);
  mNotice->show();
}

// The notice is released before the parent hears of the event. The parent may take this page down
// in response, so no member is touched after that call.
void NUIBlankEPGView::customAlertViewClickedButtonAtIndex(int32_t) {
  mNotice.Reset();
  if (mParent) mParent->epgSubViewEvent(0, nullptr);
}

// ---- The index bar

NUIBarTouchLabel::NUIBarTouchLabel(NUIEPGBarView* parent, PL::Rect frame) : PL::Label(frame), mParent(parent) {
  SetUserInteractionEnabled(true);
}

void NUIBarTouchLabel::TouchesBegan(const PL::Touch&) {
  if (mParent) mParent->labelTouchStarted();
}

// The reaction to the touch may replace the bar, as updateUIList does in the add editor. The extra
// reference keeps the bar alive until labelTouchEnded has run on it.
void NUIBarTouchLabel::TouchesEnded(const PL::Touch&) {
  if (!mParent) return;
  PL::Ref<NUIEPGBarView> hold(mParent);
  mParent->labelTouchedWithIndex(Tag());
  mParent->labelTouchEnded();
}

void NUIBarTouchLabel::TouchesCancelled(const PL::Touch&) {
  if (mParent) mParent->labelTouchEnded();
}

// The bar keeps the address of the caller's vector, not a copy, so the vector must outlive it. The
// labels are built once, here; entries changed later show up only in a new bar, which is how
// createChannelBarView handles them.
NUIEPGBarView::NUIEPGBarView(NUIEPGBarViewProtocol* parent, PL::Rect frame,
                             const std::vector<PL::Ref<NUIEPGNumberBarItem>>& entries)
    : PL::View(frame), mParent(parent), mArray(&entries) {
  SetBackgroundColor(PL::Color::Clear());
  SetClipsToBounds(true);
  mBackgrounImage = PL::Image::Named("Scroll_Box_Selected.png");
  mBGSelectedImage = PL::Image::Named("Scroll_Box_NotSelected.png");
  createLabels();
}

NUIEPGBarView::~NUIEPGBarView() {
  // A label held by a running touch may outlive the bar: it reports to nobody then.
  for (const auto& v : Subviews())
    if (auto* label = dynamic_cast<NUIBarTouchLabel*>(v.Get())) label->mParent = nullptr;
}

// Returns two frames per entry, the first number's above the second's, with a gap before, between
// and after the pairs. Were kGap 4, two entries in a height of 100 would give h = (100 - 12) / 2 /
// 2 = 22: pairs from 4 to 48 and from 52 to 96, then the last gap.
std::vector<PL::Rect> NUIEPGBarView::LabelFrames(int32_t n, double width, double height) {
  std::vector<PL::Rect> out;
  if (n <= 0) return out;
  const double h = (height - kGap * (n + 1)) / n / 2;
  double y = kGap;
  for (int32_t i = 0; i < n; ++i) {
    out.emplace_back(2, y, width - 4, h);
    out.emplace_back(2, y + h, width - 4, h);
    y += 2 * h + kGap;
  }
  return out;
}

void NUIEPGBarView::createLabels() {
  if (!mArray || mArray->empty()) return;
  const std::vector<PL::Rect> frames =
      LabelFrames(static_cast<int32_t>(mArray->size()), Frame().Width(), Frame().Height());
  for (size_t i = 0; i < mArray->size(); ++i) {
    const NUIEPGNumberBarItem* entry = (*mArray)[i].Get();
    for (int k = 0; k < 2; ++k) {
      // Entry i owns frames 2i and 2i + 1, in the order LabelFrames returns them, so entry 1 takes
      // frames 2 and 3.
      auto label = PL::Make<NUIBarTouchLabel>(this, frames[2 * i + static_cast<size_t>(k)]);
      label->SetBackgroundColor(PL::Color::Clear());
      // White reads on both of the bar's faces (teal, and dark blue while touched); black fell short on both.
      label->SetTextColor(PL::Color::WhiteColor());
      label->SetNumberOfLines(1);
      label->SetAlignment(PL::TextAlignment::Center);
      label->SetFont(PL::Font::System(10));
      // Both labels of a pair carry the entry's index, so a touch on either number scrolls to the
      // same place.
      label->SetTag(static_cast<int32_t>(i));
      label->SetText(entry ? (k == 0 ? entry->mFirstChannelNumber : entry->mSecondChannelNumber) : std::string());
      AddSubview(label);
    }
  }
}

// Only the flag changes here. The picture follows when DrawRect runs again, which SetNeedsDisplay
// asks for.
void NUIEPGBarView::labelTouchStarted() {
  isSelected = true;
  SetNeedsDisplay();
}

void NUIEPGBarView::labelTouchEnded() {
  isSelected = false;
  SetNeedsDisplay();
}

// An owner that goes away, or replaces the bar, sets mParent to null; a touch that ends after that
// is dropped here.
void NUIEPGBarView::labelTouchedWithIndex(int32_t index) {
  if (mParent) mParent->labelTouchedWithIndex(index);
}

void NUIEPGBarView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  context.DrawImage(rect, isSelected ? mBGSelectedImage.Get() : mBackgrounImage.Get());
}

// ---- The touch label

NUITouchLabel::NUITouchLabel(NUITouchLabelOwner* parent, PL::Rect frame) : PL::Label(frame), mParent(parent) {
  SetUserInteractionEnabled(true);
}

void NUITouchLabel::TouchesEnded(const PL::Touch&) {
  if (mParent) mParent->timeLabelTouched();
}

// ---- The date-time picker

NUIEPGDateTimeView::NUIEPGDateTimeView(NUIEpgSubViewProtcol* parent)
    : mParent(parent), mViewDict(UIGetViewDict("NUIEPGDateTimeView")) {
  // The frames come from the layout entry loaded in the initialiser list, so mViewDict has to be
  // ready before this line and before the two create calls below.
  SetFrame(Entry(mViewDict, "ViewRect", 5));
  SetBackgroundColor(PL::Color::Gray());
  createHeaderAndButtons();
  createPicker();
}

// The two background pictures go in before the buttons, so that they stay behind them.
void NUIEPGDateTimeView::createHeaderAndButtons() {
  AddSubview(MakeImage(Entry(mViewDict, "TopBarRect", 5), "Gradient_Bar_Wheel.png"));
  AddSubview(MakeImage(Entry(mViewDict, "GradViewRect", 5), "Gradient_Back_Wheel.png"));
  mCancelButton = createButton(Entry(mViewDict, "CancelButtonRect", 0), &NUIEPGDateTimeView::cancelButtonClicked,
                               UILocalizedString("EPGDateTimeViewCancelBtnText"), "Button.png");
  mLiveButton = createButton(Entry(mViewDict, "LiveButtonRect", 0), &NUIEPGDateTimeView::liveButtonClicked,
                             UILocalizedString("EPGDateTimeViewLiveBtnText"), "Button.png");
  mDoneButton = createButton(Entry(mViewDict, "DoneButtonRect", 1), &NUIEPGDateTimeView::doneButtonClicked,
                             UILocalizedString("EPGDateTimeViewDoneBtnText"), "Button.png");
}

// Takes a member function so that the three header buttons share one construction path. The lambda
// calls it on this view, which owns the button as a subview.
PL::Ref<NUICustomButtonView> NUIEPGDateTimeView::createButton(PL::Rect rect, void (NUIEPGDateTimeView::*action)(),
                                                              const std::string& text, const std::string& imageName) {
  auto b = MakeButton(rect, imageName, "Button_Select.png", text, 15, [this, action] { (this->*action)(); });
  AddSubview(b);
  return b;
}

void NUIEPGDateTimeView::createPicker() {
  // The slot is read once and used for the minimum, the maximum and the starting date. Separate
  // readings could fall on both sides of a slot boundary and put the starting date outside the
  // allowed range.
  const double slot = UIGetCurrentTimeSlot();
  mDatePicker = PL::Make<PL::DatePicker>(Entry(mViewDict, "DatePickerFrame", 4));
  mDatePicker->SetMode(PL::DatePicker::Mode::DateAndTime);
  mDatePicker->SetMinuteInterval(kMinuteInterval);
  mDatePicker->SetMinimumDate(slot);
  mDatePicker->SetMaximumDate(slot + kPickerRangeSeconds);
  mDatePicker->SetDate(slot);
  mDatePicker->AddTarget(this, [this](PL::Control&) { dateValueChanged(); }, PL::ControlEvent::kValueChanged);
  AddSubview(mDatePicker);
}

// Cancel and Live report only their event number; Done and refresh also pass the picked date.
void NUIEPGDateTimeView::cancelButtonClicked() {
  if (mParent) mParent->epgSubViewEvent(9, nullptr);
}

void NUIEPGDateTimeView::liveButtonClicked() {
  if (mParent) mParent->epgSubViewEvent(10, nullptr);
}

// The date is copied into a member before its address is passed on, so the pointer stays good as
// long as this view lives, not just during the call.
void NUIEPGDateTimeView::doneButtonClicked() {
  mPickedDate = mDatePicker->Date();
  if (mParent) mParent->epgSubViewEvent(11, &mPickedDate);
}

// Reads the picker just as Done does, and differs only in the event number, 12 instead of 11.
void NUIEPGDateTimeView::refreshBtnClicked() {
  mPickedDate = mDatePicker->Date();
  if (mParent) mParent->epgSubViewEvent(12, &mPickedDate);
}

// ---- Editor rows

NUIEPGEditFavDeleteCell::NUIEPGEditFavDeleteCell(const char* reuseIdentifier, const char* layoutEntry, bool withCheckButton)
    : PL::TableViewCell(PL::TableViewCell::Style::Default, reuseIdentifier) {
  SetAlpha(0.6);
  SetBackgroundColor(PL::Color::Clear());
  // The layout entry is a parameter so that the add editor's row can use this constructor with
  // rectangles of its own.
  const PL::Value dict = UIGetViewDict(layoutEntry);
  m_logo = MakeImage(Entry(dict, "LogoViewRect", 5), "Guide_Logo_Box.png");
  m_grid = MakeImage(Entry(dict, "GridViewRect", 5), "Guide_Info_Box.png");
  m_icon = MakeImage(Entry(dict, "ChannelIconRect", 0), "");
  m_callSign = MakeLabel(Entry(dict, "CallSignRect", 5), PL::Font::Named("HelveticaNeue", 12), kCallSignColour,
                         PL::TextAlignment::Right);
  m_number = MakeLabel(Entry(dict, "ChannelNumberRect", 5), PL::Font::Named("HelveticaNeue-Bold", 15, true),
                       PL::Color::WhiteColor(), PL::TextAlignment::Right);
  m_name = MakeLabel(Entry(dict, "ChannelNameRect", 5), PL::Font::Named("HelveticaNeue", 18), kCallSignColour,
                     PL::TextAlignment::Left);
  for (PL::View* v : std::initializer_list<PL::View*>{m_logo.Get(), m_grid.Get(), m_icon.Get()}) ContentView()->AddSubview(v);
  // Without the flag m_check stays null, so only code of a row built with the button may use it.
  // The button goes in before the labels, which therefore lie above it.
  if (withCheckButton) {
    m_check = PL::Make<PL::Button>(PL::Button::Type::Custom, Entry(dict, "CheckButtonRect", 0));
    m_check->SetBackgroundColor(PL::Color::Clear());
    ContentView()->AddSubview(m_check);
  }
  for (PL::View* v : std::initializer_list<PL::View*>{m_callSign.Get(), m_number.Get(), m_name.Get()})
    ContentView()->AddSubview(v);
}

// Rows are reused, so the previous channel's icon and texts are wiped before anything else; a null
// channel then leaves the row empty. nameFallback lets the call sign stand in for a missing name:
// the delete editor asks for it, the add editor does not.
void NUIEPGEditFavDeleteCell::fill(ISE_SMPropSet* channel, bool nameFallback) {
  m_icon->SetImage(nullptr);
  m_callSign->SetText("");
  m_number->SetText("");
  m_name->SetText("");
  if (!channel) return;
  // The icon's file name is the affiliate number itself: 7 loads "7.png". A channel without that
  // property keeps the empty icon set above.
  if (std::optional<int64_t> affiliate = UIPropNumber(channel, kEntryAffiliate))
    m_icon->SetImage(PL::Image::Named(std::to_string(*affiliate) + ".png"));
  const std::optional<std::string> sign = UIPropText(channel, kEntryCallSign);
  m_callSign->SetText(sign.value_or(""));
  m_number->SetText(UIPropText(channel, kEntryNumber).value_or(""));
  const std::optional<std::string> name = UIPropText(channel, kEntryName);
  if (UIIsStringValid(name))
    m_name->SetText(*name);
  else if (nameFallback)
    m_name->SetText(sign.value_or(""));
  // A text the channel does not have leaves its place empty (no blank label).
  for (PL::Label* l : {m_callSign.Get(), m_number.Get(), m_name.Get()}) l->SetHidden(l->Text().empty());
}

NUIEPGEditFavAddCell::NUIEPGEditFavAddCell(NUIEPGEditFavAddView* parent)
    : NUIEPGEditFavDeleteCell(kReuseIdentifier, "NUIEPGEditFavAddCell", true), mParent(parent) {
  SetSelectionStyle(PL::TableViewCell::SelectionStyle::None);
  // The heart reacts as the finger goes down, unlike the header buttons, which wait for the finger
  // to lift inside them.
  m_check->AddTarget(this, [this](PL::Control&) { checkAction(); }, PL::ControlEvent::kTouchDown);
  setChecked(false);
}

// The cell flips its own picture first and then reports row and new state. m_index must be right
// by then, so CellForRow sets it again whenever it hands out a cell.
void NUIEPGEditFavAddCell::checkAction() {
  setChecked(!mChecked);
  if (mParent) mParent->cellClickedAtIndex(m_index, mChecked);
}

// Changes the cell only and reports nothing, so CellForRow can restore a row's state without
// setting off cellClickedAtIndex.
void NUIEPGEditFavAddCell::setChecked(bool checked) {
  mChecked = checked;
  m_check->SetImage(PL::Image::Named(checked ? "Heart_Selected.png" : "Heart_NotSelected.png"));
}

// ---- The favourites list editor

NUIEPGEditFavDeleteView::NUIEPGEditFavDeleteView(NUIEpgSubViewProtcol* parent)
    : mParent(parent), mViewDict(UIGetViewDict("NUIEPGEditFavDeleteView")) {
  SetFrame(Entry(mViewDict, "ViewRect", 5));
  SetBackgroundColor(PL::Color::Clear());
  AddEditorHeader(*this, mViewDict, [this] { cancelButtonClicked(); }, [this] { doneButtonClicked(); }, &mCancelButton,
                  &mDoneButton);
  mPlusButton = PL::Make<NUICustomButtonView>(Entry(mViewDict, "PlusButtonRect", 1));
  mPlusButton->mButton()->SetBackgroundImage(PL::Image::Named("Plus_Normal.png"));
  mPlusButton->mButton()->SetBackgroundImage(PL::Image::Named("Plus_Selected.png"), PL::ControlState::kHighlighted);
  mPlusButton->mButton()->AddTarget(this, [this](PL::Control&) { plusButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
  // A picture button: its caption label stays empty and is not shown.
  mPlusButton->mLabel()->SetHidden(true);
  AddSubview(mPlusButton);
  mTableView = MakeEditorTable(Entry(mViewDict, "TableViewRect", 5), this, this);
  // Editing mode stays on for the life of the view; the user's changes arrive through MoveRow and
  // CommitEditingStyle.
  mTableView->SetEditing(true);
  AddSubview(mTableView);
  // The list is still unset at this point, so NumberOfRows gives 0 and the table starts empty
  // until setFavListArray is called.
  mTableView->ReloadData();
}

NUIEPGEditFavDeleteView::~NUIEPGEditFavDeleteView() {
  mTableView->SetDataSource(nullptr);
  mTableView->SetDelegate(nullptr);
}

// The caller keeps the ownership of the list and must keep it alive while this view shows it.
// Moves and deletions go straight into it, so they are already made when Cancel or Done is
// reported; undoing them is left to the caller.
void NUIEPGEditFavDeleteView::setFavListArray(std::vector<PL::Ref<PL::Object>>* items) {
  mFavListArray = items;
  mTableView->ReloadData();
}

void NUIEPGEditFavDeleteView::cancelButtonClicked() {
  if (mParent) mParent->epgSubViewEvent(13, nullptr);
}

void NUIEPGEditFavDeleteView::doneButtonClicked() {
  if (mParent) mParent->epgSubViewEvent(15, nullptr);
}

void NUIEPGEditFavDeleteView::plusButtonClicked() {
  if (mParent) mParent->epgSubViewEvent(14, nullptr);
}

int32_t NUIEPGEditFavDeleteView::NumberOfRows(PL::TableView&, int32_t) {
  return mFavListArray ? static_cast<int32_t>(mFavListArray->size()) : 0;
}

// A row outside the list, or an object that is not a channel item, gives a null item, and fill
// turns that into an empty row.
PL::Ref<PL::TableViewCell> NUIEPGEditFavDeleteView::CellForRow(PL::TableView& table, const PL::IndexPath& path) {
  PL::Ref<NUIEPGEditFavDeleteCell> cell =
      PL::RefCast<NUIEPGEditFavDeleteCell>(table.DequeueReusableCell(NUIEPGEditFavDeleteCell::kReuseIdentifier));
  if (!cell) cell = PL::Make<NUIEPGEditFavDeleteCell>();
  auto* item = mFavListArray && path.row >= 0 && static_cast<size_t>(path.row) < mFavListArray->size()
                   ? dynamic_cast<NUIEPGChannelItem*>((*mFavListArray)[static_cast<size_t>(path.row)].Get())
                   : nullptr;
  cell->fill(item ? item->mChannelPtr.Get() : nullptr, true);
  return cell;
}

// The target is the row's final position, so it needs no correction after the erase: moving row 0
// of A B C D to 2 leaves B C D, and inserting at 2 gives B C A D. The local reference keeps the
// item alive while it is out of the list.
void NUIEPGEditFavDeleteView::MoveRow(PL::TableView&, const PL::IndexPath& from, const PL::IndexPath& to) {
  if (!mFavListArray) return;
  const auto n = static_cast<int32_t>(mFavListArray->size());
  if (from.row < 0 || from.row >= n || to.row < 0 || to.row >= n || from.row == to.row) return;
  PL::Ref<PL::Object> item = (*mFavListArray)[static_cast<size_t>(from.row)];
  mFavListArray->erase(mFavListArray->begin() + from.row);
  mFavListArray->insert(mFavListArray->begin() + to.row, item);
}

void NUIEPGEditFavDeleteView::CommitEditingStyle(PL::TableView& table, PL::TableViewCellEditingStyle style,
                                                 const PL::IndexPath& path) {
  if (style != PL::TableViewCellEditingStyle::Delete || !mFavListArray) return;
  if (path.row < 0 || static_cast<size_t>(path.row) >= mFavListArray->size()) return;
  // The entry leaves the list before the table is told, so that NumberOfRows already gives the
  // smaller count when the table removes the row.
  mFavListArray->erase(mFavListArray->begin() + path.row);
  table.DeleteRows({path}, PL::TableViewRowAnimation::Fade);
}

// ---- The add-favourites editor

NUIEPGEditFavAddView::NUIEPGEditFavAddView(NUIEpgSubViewProtcol* parent, std::vector<PL::Ref<PL::Object>> items,
                                           std::vector<PL::Ref<NUIEPGNumberBarItem>> bar, bool epgEnabled)
    : mParent(parent),
      mIsEPG(epgEnabled),
      mUIList(std::move(items)),
      mChannelBarArray(std::move(bar)),
      mViewDict(UIGetViewDict("NUIEPGEditFavAddView")) {
  SetFrame(Entry(mViewDict, "ViewRect", 5));
  SetBackgroundColor(PL::Color::Clear());
  AddEditorHeader(*this, mViewDict, [this] { viewCancelButtonClicked(); }, [this] { doneButtonClicked(); }, &mCancelButton,
                  &mDoneButton);
  mTableView = MakeEditorTable(Entry(mViewDict, "TableViewRect", 5), this, this);
  AddSubview(mTableView);
  mTableView->ReloadData();
  // The two modes find and record channels differently: with a guide the index bar scrolls the
  // list and a tick counts at once, while without one the keypad asks for the channel's number
  // before the tick counts.
  if (mIsEPG)
    createChannelBarView();
  else
    createKeypad();
}

// A running touch can keep the bar alive beyond this view, so the bar's way back is cut as well as
// the table's.
NUIEPGEditFavAddView::~NUIEPGEditFavAddView() {
  mTableView->SetDataSource(nullptr);
  mTableView->SetDelegate(nullptr);
  if (mChannelBarView) mChannelBarView->mParent = nullptr;
}

// A bar builds its labels once, so new entries need a new bar. The old one is detached before its
// removal, because a touch may still hold it and would otherwise report an index that belongs to
// the old entries.
void NUIEPGEditFavAddView::createChannelBarView() {
  if (mChannelBarView) {
    mChannelBarView->mParent = nullptr;
    removeSuperViewAndRelease(mChannelBarView);
  }
  mChannelBarView = PL::Make<NUIEPGBarView>(this, Entry(mViewDict, "ChannelBarRect", 1), mChannelBarArray);
  AddSubview(mChannelBarView);
}

// The keypad's layout sits three levels deep in the "Size" property list. If the list or one of
// the levels is missing, an empty dictionary is passed on instead.
void NUIEPGEditFavAddView::createKeypad() {
  PL::Value sizes;
  if (PL::Bundle::Main().PropertyList("Size", &sizes) != PL::kOK) sizes = PL::Value(PL::Value::DictType{});
  PL::Value dict(PL::Value::DictType{});
  if (const PL::Value* a = sizes.Find("UIEditFavoritesView"))
    if (const PL::Value* b = a->Find("FavoriteLogoView"))
      if (const PL::Value* c = b->Find("ChannelEntryView")) dict = *c;
  mChannelEntryView = PL::Make<NUIChannelEntryView>(nullptr, EChannelEntryGuideFavorites, true, 5, 5, std::nullopt, dict);
  // The shown position is saved before the keypad is moved out of the way; setKeyBoardMoveUp
  // slides it back to exactly this frame.
  mChannelEntryViewFrame = mChannelEntryView->Frame();
  PL::Rect hidden = mChannelEntryViewFrame;
  hidden.origin.y = kKeypadHiddenY;
  mChannelEntryView->SetFrame(hidden);
  AddSubview(mChannelEntryView);
}

// Replaces the rows and the index entries together, since the entries hold positions in the list.
// Without a guide, a keypad that is still up was opened for a row of the old list, so it is
// closed.
void NUIEPGEditFavAddView::updateUIList(std::vector<PL::Ref<PL::Object>> items, std::vector<PL::Ref<NUIEPGNumberBarItem>> bar) {
  mUIList = std::move(items);
  mChannelBarArray = std::move(bar);
  if (mIsEPG)
    createChannelBarView();
  else if (mChannelEntryViewVisisble)
    setKeyBoardMoveUp(false);
  mTableView->ReloadData();
}

// Gives null for a row outside the list and for an object of another type, so callers test the
// result instead of checking the range themselves.
NUIEPGChannelItem* NUIEPGEditFavAddView::itemAt(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= mUIList.size()) return nullptr;
  return dynamic_cast<NUIEPGChannelItem*>(mUIList[static_cast<size_t>(row)].Get());
}

void NUIEPGEditFavAddView::viewCancelButtonClicked() {
  if (mParent) mParent->epgSubViewEvent(16, nullptr);
}

// The vector lives only as long as this call, so the parent has to take what it needs during the
// event. Its references share the items with mUIList, including any typed number.
void NUIEPGEditFavAddView::doneButtonClicked() {
  std::vector<PL::Ref<PL::Object>> ticked;
  for (const PL::Ref<PL::Object>& o : mUIList)
    if (auto* item = dynamic_cast<NUIEPGChannelItem*>(o.Get()); item && item->mChecked) ticked.push_back(o);
  if (mParent) mParent->epgSubViewEvent(17, &ticked);
}

// The index counts bar entries, and the entry supplies the row. That row is checked against the
// table because an entry that no channel reaches carries the substitute position given to
// UIMakeNumberBarEntries, which need not be a row.
void NUIEPGEditFavAddView::labelTouchedWithIndex(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= mChannelBarArray.size()) return;
  const int32_t row = mChannelBarArray[static_cast<size_t>(index)]->mIndexInMasterList;
  if (row < 0 || row >= mTableView->NumberOfRows(0)) return;
  mTableView->ScrollToRow({0, row}, PL::TableViewScrollPosition::Top, false);
}

// With a guide the tick is stored at once. Without one, a new tick only opens the keypad and
// remembers the row; the item changes in enterButtonClicked or cancelButtonClicked. Taking a tick
// away needs no keypad and drops the number as well.
void NUIEPGEditFavAddView::cellClickedAtIndex(int32_t row, bool checked) {
  NUIEPGChannelItem* item = itemAt(row);
  if (mIsEPG) {
    if (item) item->mChecked = checked;
    return;
  }
  if (checked) {
    mClickIndex = row;
    setKeyBoardMoveUp(true);
  } else if (item) {
    item->mChecked = false;
    item->mChannelNoForNonEPG.clear();
  }
}

// Touches are blocked while the keypad slides up, so that no other row can be ticked and change
// mClickIndex, and animationEnded allows them again. On the way down they are allowed at once.
void NUIEPGEditFavAddView::setKeyBoardMoveUp(bool up) {
  if (!mChannelEntryView) return;
  SetUserInteractionEnabled(false);
  mChannelEntryViewVisisble = up;
  if (!up) SetUserInteractionEnabled(true);
  PL::Rect target = mChannelEntryViewFrame;
  if (!up) target.origin.y = kKeypadHiddenY;
  // The animation's callbacks may run after the editor was closed; these references keep the view
  // and the keypad alive until then.
  PL::Ref<NUIEPGEditFavAddView> hold(this);
  PL::Ref<NUIChannelEntryView> keypad = mChannelEntryView;
  PL::View::Animate(
      kKeypadSeconds, [keypad, target] { keypad->SetFrame(target); },
      [hold](bool finished) { hold->animationEnded(finished); });
}

void NUIEPGEditFavAddView::animationEnded(bool) { SetUserInteractionEnabled(true); }

// Completes the tick that opened the keypad, for the row in mClickIndex. itemAt guards against a
// row that no longer exists.
void NUIEPGEditFavAddView::enterButtonClicked(const std::string& text) {
  setKeyBoardMoveUp(false);
  if (NUIEPGChannelItem* item = itemAt(mClickIndex)) {
    item->mChecked = true;
    item->mChannelNoForNonEPG = text;
  }
  mTableView->ReloadData();
}

// The cell drew its heart when it was touched, before any number was entered. The item is reset
// here, and the reload brings the cell back in line with it.
void NUIEPGEditFavAddView::cancelButtonClicked() {
  setKeyBoardMoveUp(false);
  if (NUIEPGChannelItem* item = itemAt(mClickIndex)) {
    item->mChecked = false;
    item->mChannelNoForNonEPG.clear();
  }
  mTableView->ReloadData();
}

// The item, not the cell, holds the lasting state. Row number, heart and texts are set on each
// call, because a reused cell still carries those of another row.
PL::Ref<PL::TableViewCell> NUIEPGEditFavAddView::CellForRow(PL::TableView& table, const PL::IndexPath& path) {
  PL::Ref<NUIEPGEditFavAddCell> cell =
      PL::RefCast<NUIEPGEditFavAddCell>(table.DequeueReusableCell(NUIEPGEditFavAddCell::kReuseIdentifier));
  if (!cell) cell = PL::Make<NUIEPGEditFavAddCell>(this);
  NUIEPGChannelItem* item = itemAt(path.row);
  cell->setMIndex(path.row);
  cell->setChecked(item && item->mChecked);
  cell->fill(item ? item->mChannelPtr.Get() : nullptr, false);
  return cell;
}

// ---- Index entries

std::vector<PL::Ref<NUIEPGNumberBarItem>> UIMakeNumberBarEntries(const std::vector<int32_t>& numbers,
                                                                 int32_t unreached) {
  // The numbers must be in ascending order: the first and last are taken as the ends of the whole
  // range, and the search below stops at the first one that is large enough.
  std::vector<PL::Ref<NUIEPGNumberBarItem>> out;
  if (numbers.empty()) return out;
  constexpr int kEntries = 6;
  const int64_t last = numbers.back();
  // The width of a range comes from the count of channels. For 2 4 5 7 9 11 13 15 20 25 30 40 it
  // is 12 / 6 = 2, giving 2-4, 5-7, 8-10, 11-13, 14-16 and 17-40, the last one stretched to the
  // end, with list positions 0, 2, 4, 5, 7 and 8.
  const int64_t step = static_cast<int64_t>(numbers.size()) / kEntries;
  int64_t start = numbers.front();
  for (int k = 0; k < kEntries; ++k) {
    const int64_t end = k == kEntries - 1 ? last : start + step;
    auto e = PL::Make<NUIEPGNumberBarItem>();
    e->mFirstChannelNumber = std::to_string(start);
    e->mSecondChannelNumber = std::to_string(end);
    // Stays in place when no channel number is as high as the start of the range, so the caller
    // chooses where such an entry leads.
    e->mIndexInMasterList = unreached;
    for (size_t i = 0; i < numbers.size(); ++i)
      if (numbers[i] >= start || k == 0) {
        e->mIndexInMasterList = static_cast<int32_t>(i);
        break;
      }
    out.push_back(e);
    start = end + 1;
  }
  return out;
}
