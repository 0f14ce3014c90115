/*
 * Lets the user choose what happens after login from two or three fixed rows. The cells are
 * created once in the constructor, and getCellForIndex maps row numbers to them depending on
 * whether the guide row is offered. A tap moves the mark and writes the choice straight into the
 * shared settings record, which must outlive this screen. When rows are displayed, the mark is set
 * again from that record through MarkedRow.
 */
#include "Settings/NUILaunchPreferenceScreen.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Settings/SettingsScreenParts.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/GraphicsContext.h"

using namespace NUISettingsParts;

namespace {
// The guide choice is 1 and needs no name here, because with three rows the row number is itself
// the stored value.
constexpr int32_t kPrefWatch = 0, kPrefNoConnect = 2;
}

NUILaunchPreferenceScreen::NUILaunchPreferenceScreen(NUIViewSwitching* protocolObject, NUISettingsViewData* data,
                                                     bool showGuide)
    : mProtocolObject(protocolObject), mData(data), mShowGuide(showGuide),
      mViewDict(UIGetViewDict("NUILaunchPreferenceScreen")) {
  SetFrame(EntryRect(mViewDict, "ViewRect", EControlAlignmentScale));
  mBGImage = PL::Image::Named("Striped_Screen_Background.png");
  TopBar top = AddTopBar(*this, mViewDict, "LaunchPreferenceTitle", "LaunchPreferenceReturnBtn",
                         [this] { returnButtonClicked(); });
  mTopBar = top.bar;
  mTitle = top.title;
  mReturnButton = top.back;
  const PL::Rect bar = mTopBar->Frame();
  mWatchTVCell = PL::Make<NUIPrefViewCell>(KPrefViewCellIdentifier, UILocalizedString("SettingsLaunchPrefAutoConnectTPM"));
  // Without the guide row this cell stays null, and getCellForIndex then never hands it out.
  if (mShowGuide)
    mWatchGuideCell =
        PL::Make<NUIPrefViewCell>(KPrefViewCellIdentifier, UILocalizedString("SettingsLaunchPrefAutoConnectToGuide"));
  mDoNotAutoConnectCell =
      PL::Make<NUIPrefViewCell>(KPrefViewCellIdentifier, UILocalizedString("SettingsLaunchPrefDoNotAutoConnect"));
  const PL::Rect frame = Frame();
  // Starts at the bar's lower edge: a bar ending at 44 in a 320 point high frame leaves 276
  // points.
  mTableView = PL::Make<PL::TableView>(PL::Rect(0, bar.MaxY(), frame.Width(), frame.Height() - bar.MaxY()),
                                       PL::TableView::Style::Grouped);
  mTableView->SetBackgroundColor(PL::Color::Clear());
  mTableView->SetOpaque(false);
  mTableView->SetRowHeight(kRowHeight);
  mTableView->SetDataSource(this);
  mTableView->SetDelegate(this);
  AddSubview(mTableView);
  mTableView->ReloadData();
}

NUILaunchPreferenceScreen::~NUILaunchPreferenceScreen() {
  // The table calls back through these links, so they are cut before the screen is gone.
  mTableView->SetDataSource(nullptr);
  mTableView->SetDelegate(nullptr);
}

void NUILaunchPreferenceScreen::returnButtonClicked() {
  if (mProtocolObject) mProtocolObject->handleCommand(ELaunchPreferenceReturnCmd, nullptr);
}

NUIPrefViewCell* NUILaunchPreferenceScreen::getCellForIndex(int32_t index) const {
  switch (index) {
    case 0: return mWatchTVCell.Get();
    // Without the guide the last choice moves up one row, so row 1 is "do not connect" and row 2
    // does not exist.
    case 1: return mShowGuide ? mWatchGuideCell.Get() : mDoNotAutoConnectCell.Get();
    case 2: return mShowGuide ? mDoNotAutoConnectCell.Get() : nullptr;
    default: return nullptr;
  }
}

void NUILaunchPreferenceScreen::setTableStateForIndex(int32_t index) {
  // Clears all possible rows first so that one mark at most remains. The null check skips row 2
  // when there are only two rows.
  for (int32_t i = 0; i < 3; ++i)
    if (NUIPrefViewCell* cell = getCellForIndex(i)) cell->setSelected(false);
  if (NUIPrefViewCell* cell = getCellForIndex(index)) cell->setSelected(true);
}

int32_t NUILaunchPreferenceScreen::MarkedRow() const {
  const int32_t pref = mData ? mData->mLaunchPref : kPrefWatch;
  // The value is returned unchecked. One outside 0 to 2 matches no cell, so no row is marked.
  if (mShowGuide) return pref;
  // With two rows, a stored 2 marks row 1 and any other value marks row 0.
  return pref == kPrefNoConnect ? 1 : 0;
}

int32_t NUILaunchPreferenceScreen::NumberOfRows(PL::TableView&, int32_t) { return mShowGuide ? 3 : 2; }

PL::Ref<PL::TableViewCell> NUILaunchPreferenceScreen::CellForRow(PL::TableView&, const PL::IndexPath& path) {
  return PL::Ref<PL::TableViewCell>(getCellForIndex(path.row));
}

double NUILaunchPreferenceScreen::HeightForRow(PL::TableView&, const PL::IndexPath&) { return kRowHeight; }

void NUILaunchPreferenceScreen::WillDisplayCell(PL::TableView&, PL::TableViewCell&, const PL::IndexPath&) {
  // Runs for each row about to appear and sets the marks of the whole table. Repeating it is
  // harmless, because the result depends only on the record.
  setTableStateForIndex(MarkedRow());
}

void NUILaunchPreferenceScreen::DidSelectRow(PL::TableView&, const PL::IndexPath& path) {
  setTableStateForIndex(path.row);
  // Without a record the tap still moves the mark, but nothing is stored.
  if (!mData) return;
  if (mShowGuide)
    mData->mLaunchPref = path.row;
  else
    mData->mLaunchPref = path.row == 0 ? kPrefWatch : kPrefNoConnect;
}

void NUILaunchPreferenceScreen::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  context.DrawImage(rect, mBGImage.Get());
}
