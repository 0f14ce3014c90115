/*
 * Builds a three-row grouped table under a title bar and keeps its marks in step with one field of
 * the settings record, chosen by the cellular flag. The row index is itself the stored value.
 * Displaying a row reads the field through StoredQuality, and a tap marks the row and then writes
 * its index back. The three cells are built once and handed to the table again on each request.
 */
#include "Settings/NUIVideoQualityScreen.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Settings/SettingsScreenParts.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/GraphicsContext.h"

using namespace NUISettingsParts;

namespace {

// The key's text used as a format with one integer ("%d").
std::string FormatInt(const std::string& format, int32_t value) {
  // Replaces the first "%d" only; a text without one comes back unchanged. With 800, "High (%d)"
  // becomes "High (800)".
  std::string out = format;
  if (const size_t at = out.find("%d"); at != std::string::npos) out.replace(at, 2, std::to_string(value));
  return out;
}

}  // namespace

NUIVideoQualityScreen::NUIVideoQualityScreen(NUIViewSwitching* protocolObject, NUISettingsViewData* data, bool cellular,
                                             int32_t bitRate)
    : mProtocolObject(protocolObject), mData(data), m_bIsCellular(cellular), m_nBitRate(bitRate),
      mViewDict(UIGetViewDict("NUIVideoQualityScreen")) {
  // The frame must be set first, because createControls sizes the table from it.
  SetFrame(EntryRect(mViewDict, "ViewRect", EControlAlignmentScale));
  createControls();
}

NUIVideoQualityScreen::~NUIVideoQualityScreen() {
  // The table was given pointers to this screen, so both are cleared before the screen is gone.
  mTableView->SetDataSource(nullptr);
  mTableView->SetDelegate(nullptr);
}

void NUIVideoQualityScreen::createControls() {
  mBGImage = PL::Image::Named("Striped_Screen_Background.png");
  TopBar top = AddTopBar(*this, mViewDict,
                         m_bIsCellular ? "SettingsViewVideoQualityOnCellularText" : "SettingsViewVideoQualityOnWifiText",
                         "LaunchPreferenceReturnBtn", [this] { returnButtonClicked(); });
  mTopBar = top.bar;
  mTitle = top.title;
  mReturnButton = top.back;
  const PL::Rect bar = mTopBar->Frame();
  const PL::Rect frame = Frame();
  // Fills the space below the bar: a 480-high frame with a 44-high bar gives a table at y 44, 436
  // high.
  mTableView = PL::Make<PL::TableView>(PL::Rect(0, bar.Height(), frame.Width(), frame.Height() - bar.Height()),
                                       PL::TableView::Style::Grouped);
  mTableView->SetBackgroundColor(PL::Color::Clear());
  mTableView->SetOpaque(false);
  mTableView->SetRowHeight(kRowHeight);
  // The cells must exist before the table gets its data source and reloads, since CellForRow
  // returns these members.
  mAutoCell = PL::Make<NUIPrefViewCell>(KPrefViewCellIdentifier, UILocalizedString("SettingsViewVideoQualityAutoText"));
  mHighQualCell = PL::Make<NUIPrefViewCell>(KPrefViewCellIdentifier,
                                            FormatInt(UILocalizedString("SettingsViewVideoQualityHQText"), m_nBitRate));
  mStandardQualCell = PL::Make<NUIPrefViewCell>(KPrefViewCellIdentifier, UILocalizedString("SettingsViewVideoQualitySQText"));
  mTableView->SetDataSource(this);
  mTableView->SetDelegate(this);
  AddSubview(mTableView);
  mTableView->ReloadData();
}

NUIPrefViewCell* NUIVideoQualityScreen::getCellForIndex(int32_t index) const {
  switch (index) {
    case 0: return mAutoCell.Get();
    case 1: return mHighQualCell.Get();
    case 2: return mStandardQualCell.Get();
    default: return nullptr;
  }
}

// Clears all three marks before setting one, so at most one row is marked. An index outside 0 to
// 2, such as the -1 of a missing record, leaves none marked.
void NUIVideoQualityScreen::setTableStateForIndex(int32_t index) {
  for (int32_t i = 0; i < 3; ++i) getCellForIndex(i)->setSelected(false);
  if (NUIPrefViewCell* cell = getCellForIndex(index)) cell->setSelected(true);
}

int32_t NUIVideoQualityScreen::StoredQuality() const {
  if (!mData) return -1;
  return m_bIsCellular ? mData->mVideoQualityOnCellular : mData->mVideoQualityOnWifi;
}

void NUIVideoQualityScreen::returnButtonClicked() {
  if (mProtocolObject) mProtocolObject->handleCommand(EVideoQualityScreenReturnCmd, nullptr);
}

int32_t NUIVideoQualityScreen::NumberOfRows(PL::TableView&, int32_t) { return 3; }

PL::Ref<PL::TableViewCell> NUIVideoQualityScreen::CellForRow(PL::TableView&, const PL::IndexPath& path) {
  return PL::Ref<PL::TableViewCell>(getCellForIndex(path.row));
}

double NUIVideoQualityScreen::HeightForRow(PL::TableView&, const PL::IndexPath&) { return kRowHeight; }

// Whichever cell is about to appear, all three marks are set again from the record.
void NUIVideoQualityScreen::WillDisplayCell(PL::TableView&, PL::TableViewCell&, const PL::IndexPath&) {
  setTableStateForIndex(StoredQuality());
}

void NUIVideoQualityScreen::DidSelectRow(PL::TableView&, const PL::IndexPath& path) {
  // Without a record the tap still moves the mark, but nothing is stored and the next displayed
  // row clears it.
  setTableStateForIndex(path.row);
  if (!mData) return;
  if (m_bIsCellular)
    mData->mVideoQualityOnCellular = path.row;
  else
    mData->mVideoQualityOnWifi = path.row;
}

void NUIVideoQualityScreen::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  context.DrawImage(rect, mBGImage.Get());
}
