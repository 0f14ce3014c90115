/*
 * Shows a table of devices, either as a bare chooser (modes 0, 2 and 3) or as a full screen with
 * title, return and refresh buttons. A tap on a row stores its index, blocks input and starts a
 * short timer; when that fires, the choice goes to the chooser or, in the full screen, becomes a
 * command or opens an action sheet. The stored index is shared by the timer, the sheet's answer
 * and the deselection afterwards, and commands carry its address. A refresh blocks input behind a
 * progress view until refreshTable brings new rows.
 */
#include "Directory/NUIDirectoryView.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Directory/NUITavraBoxItem.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/GraphicsContext.h"

namespace {

// Text colour of the cell's labels.
const PL::Color kCellTextColor = PL::Color::RGBA(0, 33.0 / 255, 66.0 / 255, 1);
// Index of the sheet's dismissal (no button chosen).
constexpr int32_t kSheetDismissed = 2;
// The directory's command to the Vi Vavid chooser: a row was chosen.
constexpr int32_t kChooserRowChosen = 1;

PL::Rect RectOf(const PL::Value& dict, const char* entry, int32_t alignment) {
  return UIGetRectFromDictionary(dict.Find(entry), alignment);
}

PL::Ref<PL::Label> CellLabel(PL::Rect frame, double size, PL::TextAlignment alignment) {
  auto label = PL::Make<PL::Label>(frame);
  label->SetFont(PL::Font::Named(NUITavraboxCell::kFontNameTavraCell, size, true));
  label->SetAlignment(alignment);
  label->SetTextColor(kCellTextColor);
  label->SetBackgroundColor(PL::Color::Clear());
  return label;
}

}  // namespace

// ---- Cell

NUITavraboxCell::NUITavraboxCell(const std::string& reuseIdentifier)
    : PL::TableViewCell(PL::TableViewCell::Style::Default, reuseIdentifier) {
  const PL::Value dict = UIGetViewDict("NUITavraboxCell");
  SetBackgroundColor(PL::Color::Clear());
  mBgView = PL::Make<PL::ImageView>(ContentView()->Bounds());
  mBgView->SetImage(PL::Image::Named("cellBg.png"));
  ContentView()->AddSubview(mBgView);
  mBoxView = PL::Make<PL::ImageView>(RectOf(dict, "BoxViewRect", EControlAlignmentNone));
  ContentView()->AddSubview(mBoxView);
  mBoxNameLabel = CellLabel(RectOf(dict, "BoxNameLabelRect", EControlAlignmentNone), 15, PL::TextAlignment::Left);
  ContentView()->AddSubview(mBoxNameLabel);
  m_launchText = CellLabel(RectOf(dict, "LaunchTextRect", EControlAlignmentRight), 13, PL::TextAlignment::Right);
  m_launchText->SetText(UILocalizedString("DirectoryViewLaunchTPMText"));
  ContentView()->AddSubview(m_launchText);
}

// Cells are reused, so every property is set for both outcomes; one left untouched would show the
// previous row's value. A null row is allowed and gives an empty cell.
void NUITavraboxCell::setData(const NUITavraBoxItem* row) {
  const bool hasPicture = row && row->mBoxImage;
  SetSelectionStyle(hasPicture ? SelectionStyle::Blue : SelectionStyle::None);
  mBoxView->SetImage(hasPicture ? PL::Image::Named(*row->mBoxImage) : PL::Ref<PL::Image>());
  mBoxNameLabel->SetText(row ? row->mBoxName : std::string());
  // A placeholder row shows nothing: its name label is hidden rather than shown empty.
  mBoxNameLabel->SetHidden(mBoxNameLabel->Text().empty());
  // Put back on each use because CellForRow may have replaced this text while the cell served
  // another row.
  m_launchText->SetText(UILocalizedString("DirectoryViewLaunchTPMText"));
  if (hasPicture) {
    if (!m_launchText->Superview()) ContentView()->AddSubview(m_launchText);
  } else {
    m_launchText->RemoveFromSuperview();
  }
  // True only for a cell with neither picture nor name. A row with a name but no picture gives
  // false, so its background still changes on selection although its selection style is None.
  mDontHightLight = !hasPicture && (!row || row->mBoxName.empty());
}

void NUITavraboxCell::SetSelected(bool selected, bool animated) {
  PL::TableViewCell::SetSelected(selected, animated);
  // The base class has already recorded the selection; only the background swap is skipped for an
  // empty cell.
  if (mDontHightLight) return;
  mBgView->SetImage(PL::Image::Named(selected ? "cellBGHighlighted.png" : "cellBg.png"));
}

void NUITavraboxCell::LayoutSubviews() {
  // The base class lays out first, so that the content view's bounds are current when the
  // background is fitted to them.
  PL::TableViewCell::LayoutSubviews();
  mBgView->SetFrame(ContentView()->Bounds());
}

// ---- Screen

NUIDirectoryView::NUIDirectoryView(Rows boxArray, NUIViewSwitching* protocolObject, PL::Ref<NUIEPGData> epgData,
                                   int32_t mode)
    : mProtocolObject(protocolObject), mTavraBoxItemsArray(std::move(boxArray)), mEPGData(std::move(epgData)),
      mMode(mode) {
  Build();
}

NUIDirectoryView::NUIDirectoryView(Rows boxArray, NUIDirectoryChooserProtocol* chooser, PL::Ref<NUIEPGData> epgData,
                                   int32_t mode)
    : mChooser(chooser), mTavraBoxItemsArray(std::move(boxArray)), mEPGData(std::move(epgData)), mMode(mode) {
  Build();
}

NUIDirectoryView::~NUIDirectoryView() {
  // The timer's callback captures this, so it must be stopped before the view goes. The table and
  // the sheet likewise hold pointers back to the view, which are cleared here in case something
  // else still retains them.
  if (mChoiceTimer) mChoiceTimer->Invalidate();
  if (mTableView) {
    mTableView->SetDataSource(nullptr);
    mTableView->SetDelegate(nullptr);
  }
  if (mActionSheet) {
    mActionSheet->SetDelegate(nullptr);
    if (mActionSheet->IsVisible()) mActionSheet->Dismiss();
  }
}

void NUIDirectoryView::Build() {
  mViewDict = UIGetViewDict("NUIDirectoryView");
  SetFrame(RectOf(mViewDict, "ViewRect", EControlAlignmentScale));
  PL::AnalyticsClient::LogPageViews("NUIDirectoryView");
  SetBackgroundColor(PL::Color::Clear());
  SetUserInteractionEnabled(true);

  // Chooser modes get the table alone and return early below, so the buttons, title label and
  // title bar image are made only for the other modes. Code that uses those members must allow for
  // their absence, as DrawRect does.
  const bool chooser = mMode == 0 || mMode == 2 || mMode == 3;
  mTableView = PL::Make<PL::TableView>(
      RectOf(mViewDict, chooser ? "HazelTableViewRect" : "TableViewRect", EControlAlignmentScale),
      PL::TableView::Style::Plain);
  mTableView->SetBackgroundColor(PL::Color::WhiteColor());
  mTableView->SetOpaque(false);
  mTableView->SetRowHeight(kRowHeight);
  mTableView->SetDataSource(this);
  mTableView->SetDelegate(this);
  AddSubview(mTableView);
  if (chooser) {
    mTableView->ReloadData();
    return;
  }

  mReturnButton = PL::Make<PL::Button>(PL::Button::Type::Custom, RectOf(mViewDict, "ReturnBtnRect", EControlAlignmentNone));
  mReturnButton->SetBackgroundImage(PL::Image::Named("80x40_return_button.png"));
  mReturnButton->SetTitle(UILocalizedString("DirectoryViewReturnButtonText"));
  mReturnButton->SetTitleColor(PL::Color::WhiteColor());
  mReturnButton->AddTarget(this, [this](PL::Control&) { returnButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
  AddSubview(mReturnButton);

  mTitleLabel = PL::Make<PL::Label>(RectOf(mViewDict, "TitleLabelRect", EControlAlignmentCenter));
  mTitleLabel->SetText(UILocalizedString("DirectoryViewTitle"));
  mTitleLabel->SetTextColor(PL::Color::WhiteColor());
  mTitleLabel->SetFont(PL::Font::BoldSystem(16));
  mTitleLabel->SetAlignment(PL::TextAlignment::Center);
  mTitleLabel->SetBackgroundColor(PL::Color::Clear());
  AddSubview(mTitleLabel);
  mTitleBarImage = PL::Image::Named("Black_Title_Bar.png");

  mRefreshBtn = PL::Make<PL::Button>(PL::Button::Type::Custom, RectOf(mViewDict, "RefreshBtnRect", EControlAlignmentRight));
  mRefreshBtn->SetImage(PL::Image::Named("Refresh_Button.png"));
  mRefreshBtn->AddTarget(this, [this](PL::Control&) { refreshBtnClicked(); }, PL::ControlEvent::kTouchUpInside);
  AddSubview(mRefreshBtn);
  mTableView->ReloadData();
}

void NUIDirectoryView::DrawRect(PL::GraphicsContext& context, PL::Rect) {
  if (mTitleBarImage) context.DrawImage(RectOf(mViewDict, "TitleRect", EControlAlignmentScale), mTitleBarImage.Get());
}

// Turns any index into a row or null, so callers need no range check of their own: with three
// rows, 0 to 2 are looked up, while -1 and 3 give null. An element of another type also gives null
// through the cast.
NUITavraBoxItem* NUIDirectoryView::RowAt(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= mTavraBoxItemsArray.size()) return nullptr;
  return dynamic_cast<NUITavraBoxItem*>(mTavraBoxItemsArray[static_cast<size_t>(index)].Get());
}

void NUIDirectoryView::Send(int32_t command, NUICommandData data) {
  if (mProtocolObject) mProtocolObject->handleCommand(command, data);
}

// ---- Table

int32_t NUIDirectoryView::NumberOfRows(PL::TableView&, int32_t) { return static_cast<int32_t>(mTavraBoxItemsArray.size()); }

double NUIDirectoryView::HeightForRow(PL::TableView&, const PL::IndexPath&) { return kRowHeight; }

PL::Ref<PL::TableViewCell> NUIDirectoryView::CellForRow(PL::TableView& table, const PL::IndexPath& path) {
  PL::Ref<PL::TableViewCell> reused = table.DequeueReusableCell(NUITavraboxCell::kTavraboxCellIdentifier);
  // The cast gives null both when nothing could be reused and when the cell is of another class;
  // either way a new one is made.
  PL::Ref<NUITavraboxCell> cell(dynamic_cast<NUITavraboxCell*>(reused.Get()));
  if (!cell) cell = PL::Make<NUITavraboxCell>(NUITavraboxCell::kTavraboxCellIdentifier);
  const NUITavraBoxItem* row = RowAt(path.row);
  cell->setData(row);
  // Must follow setData, which resets the launch text. Only the last connected device, in mode 1
  // and without guide support for its country, gets the watch wording.
  if (mMode == 1 && row && mEPGData && row->mBoxId == mEPGData->mLastConnectedBoxId &&
      !mEPGData->mDoesBoxCountrySupportEpg)
    cell->mLaunchText()->SetText(UILocalizedString("DirectoryViewLaunchTPMTextWatchTV"));
  return cell;
}

void NUIDirectoryView::DidSelectRow(PL::TableView&, const PL::IndexPath& path) {
  const NUITavraBoxItem* row = RowAt(path.row);
  if (!row || row->IsPlaceholder()) return;
  // Input stays off until timerCallBack, so a second tap cannot change the stored index during the
  // delay.
  SetUserInteractionEnabled(false);
  mPressIndex = path.row;
  if (mChoiceTimer) mChoiceTimer->Invalidate();
  mChoiceTimer = PL::Timer::Scheduled(kChoiceDelaySeconds, false, [this](PL::Timer&) { timerCallBack(); });
}

// Acts on the row stored by DidSelectRow. A device other than the last connected one is sent as a
// selection. The last connected one opens the guide-or-watch sheet if both its country and its
// input support the guide, and is otherwise sent straight to watching.
void NUIDirectoryView::timerCallBack() {
  mChoiceTimer.Reset();
  SetUserInteractionEnabled(true);
  const NUITavraBoxItem* row = RowAt(mPressIndex);
  if (mMode == 0 || mMode == 2 || mMode == 3) {
    if (mChooser) mChooser->handleDirectoryCommand(kChooserRowChosen, &mPressIndex);
    return;
  }
  // refreshTable may have replaced the rows during the delay, so the stored index can now lie past
  // the end.
  if (!row) return;
  const bool lastDevice = mEPGData && row->mBoxId == mEPGData->mLastConnectedBoxId;
  if (!lastDevice) {
    Send(EDirectoryViewSelectBoxCmd, &mPressIndex);
  } else if (mEPGData->mDoesBoxCountrySupportEpg && mEPGData->mDoesInputSupportEPG) {
    // Detaches and drops any earlier sheet first, so that it can no longer report to this view
    // once the member points to the new one.
    CloseSheet();
    mActionSheetType = 0;
    mActionSheet = PL::Make<NUICustomActionSheet>(this, UILocalizedString("DirectoryViewLaunchGuideText"),
                                                  UILocalizedString("DirectoryViewWatchTVText"));
    mActionSheet->ShowInView(this);
  } else {
    Send(EDirectoryViewWatchCmd, &mPressIndex);
  }
}

// Removes the selection from the last pressed row. The range check covers a list that has become
// shorter since the press, and the null check a row for which the table has no cell.
void NUIDirectoryView::refresh() {
  if (mPressIndex < 0 || mPressIndex >= static_cast<int32_t>(mTavraBoxItemsArray.size())) return;
  if (PL::TableViewCell* cell = mTableView->CellForRow({0, mPressIndex})) cell->SetSelected(false, false);
}

// Ends the wait begun by refreshBtnClicked: takes down the progress view, turns input back on and
// shows the new rows. Without this call the view stays blocked after a refresh.
void NUIDirectoryView::refreshTable(const Rows& rows) {
  if (mProgressView) {
    mProgressView->RemoveFromSuperview();
    mProgressView.Reset();
  }
  SetUserInteractionEnabled(true);
  mTavraBoxItemsArray = rows;
  mTableView->ReloadData();
}

// ---- Buttons and sheets

void NUIDirectoryView::returnButtonClicked() { Send(EDirectoryViewReturnCmd, nullptr); }

void NUIDirectoryView::refreshBtnClicked() {
  // Removes a progress view left from an earlier refresh, since overwriting the member alone would
  // leave the old one among the subviews.
  if (mProgressView) mProgressView->RemoveFromSuperview();
  mProgressView = NUIProgressView::initWithMessage(UILocalizedString("DirectoryViewGettingTavraboxText"));
  AddSubview(mProgressView);
  SetUserInteractionEnabled(false);
  // Sent last, so that a handler answering at once through refreshTable finds the progress view to
  // remove and its re-enabling of input is not undone here.
  Send(EDirectoryViewRefreshCmd, nullptr);
}

void NUIDirectoryView::editButtonClicked() {
  CloseSheet();
  // Type 1 makes ClickedButtonAtIndex read button 0 as adding a device and button 1 as a refresh;
  // under type 0 the same indexes mean guide and watch.
  mActionSheetType = 1;
  mActionSheet = PL::Make<NUICustomActionSheet>(this, UILocalizedString("DirectoryViewAddTavraboxText"),
                                                UILocalizedString("DirectoryViewRefreshText"));
  mActionSheet->ShowInView(this);
}

void NUIDirectoryView::CloseSheet() {
  if (!mActionSheet) return;
  // The delegate is cleared before the dismissal, so closing a sheet from code is not reported
  // back as a user's choice.
  mActionSheet->SetDelegate(nullptr);
  if (mActionSheet->IsVisible()) mActionSheet->Dismiss();
  mActionSheet.Reset();
}

void NUIDirectoryView::ClickedButtonAtIndex(PL::ActionSheet&, int32_t index) {
  // The local reference keeps the sheet alive until this handler returns, since the member is
  // reset while the sheet may still be making the call. Resetting it before any command is sent
  // also lets a handler open a new sheet.
  PL::Ref<NUICustomActionSheet> sheet = mActionSheet;
  if (sheet) sheet->SetDelegate(nullptr);
  mActionSheet.Reset();
  if (mActionSheetType == 0) {
    if (index == 0) Send(EDirectoryViewLaunchGuideCmd, &mPressIndex);
    if (index == 1) Send(EDirectoryViewWatchCmd, &mPressIndex);
    // Runs for every index of this sheet: index 2, for example, sends no command and only
    // deselects the row.
    refresh();
    return;
  }
  if (index == 0) {
    Send(EDirectoryViewAddBoxCmd, nullptr);
  } else if (index == 1) {
    refreshBtnClicked();
  }
}

void NUIDirectoryView::actionSheetDidDismissWithButtonIndex(int32_t index) {
  if (index == kSheetDismissed) mTableView->ReloadData();
}

// A touch on the view while a sheet is showing closes the sheet and goes no further; otherwise the
// base class handles it.
void NUIDirectoryView::TouchesBegan(const PL::Touch& t) {
  if (mActionSheet && mActionSheet->IsVisible()) {
    const int32_t type = mActionSheetType;
    CloseSheet();
    if (type == 0) refresh();
    // Called by hand because CloseSheet has cleared the delegate. Passing the dismissal index, 2,
    // makes it reload the table; 0 or 1 would do nothing.
    actionSheetDidDismissWithButtonIndex(kSheetDismissed);
    return;
  }
  PL::View::TouchesBegan(t);
}
