/*
 * Shows the feedback subjects in a grouped table under a top bar and reports the user's pick to
 * the command receiver. The constructor lays everything out and loads the table, which then asks
 * this object for its rows through SubjectAt and MarkRow. A tap stores the row in
 * mSelectedSubject, repaints the marks and starts a one-shot timer, and the command goes out when
 * that timer fires. The commands carry no data, so the choice itself stays in mSelectedSubject.
 */
#include "Settings/NUIFeedbackSubjectsScreen.h"

#include <utility>

#include "Common/UILayout.h"
#include "Settings/SettingsScreenParts.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/GraphicsContext.h"

using namespace NUISettingsParts;

namespace {
constexpr const char* kSubjectCellId = "FeedbackSubjectCell";
const PL::Color kMarkedTextColor = PL::Color::RGBA(0, 0, 1, 1);
}  // namespace

NUIFeedbackSubjectsScreen::NUIFeedbackSubjectsScreen(NUIViewSwitching* protocolObject,
                                                     std::vector<PL::Ref<PL::Object>> subjects, int32_t selected,
                                                     bool onBack)
    : mProtocolObject(protocolObject), mSubjects(std::move(subjects)), mSelectedSubject(selected),
      mGoToSettingsOnBack(onBack), mViewDict(UIGetViewDict("NUIFeedbackSubjectsScreen")) {
  SetFrame(EntryRect(mViewDict, "ViewRect", EControlAlignmentScale));
  mBGImage = PL::Image::Named("Striped_Screen_Background.png");
  TopBar top = AddTopBar(*this, mViewDict, "FeedbackViewSelectSubjectText", "FeedbackViewSubjectBackText",
                         [this] { returnButtonClicked(); });
  mTopBar = top.bar;
  mTitle = top.title;
  mReturnButton = top.back;
  const PL::Rect bar = mTopBar->Frame();
  const PL::Rect frame = Frame();
  // The table takes what the bar leaves: with a 44 point bar in a 320 point high frame it starts
  // at 44 and is 276 high.
  mTableView = PL::Make<PL::TableView>(PL::Rect(0, bar.Height(), frame.Width(), frame.Height() - bar.Height()),
                                       PL::TableView::Style::Grouped);
  // A clear table lets the background painted by DrawRect show through.
  mTableView->SetBackgroundColor(PL::Color::Clear());
  mTableView->SetRowHeight(kRowHeight);
  mTableView->SetDataSource(this);
  mTableView->SetDelegate(this);
  AddSubview(mTableView);
  mTableView->ReloadData();
}

NUIFeedbackSubjectsScreen::~NUIFeedbackSubjectsScreen() {
  // The timer's callback holds a bare pointer to this screen, so a pending one must not fire after
  // destruction.
  if (mTimer) mTimer->Invalidate();
  mTableView->SetDataSource(nullptr);
  mTableView->SetDelegate(nullptr);
}

const NUIFeedbackSubjects* NUIFeedbackSubjectsScreen::SubjectAt(int32_t index) const {
  // An index of -1 (no choice) ends here, before the cast to an unsigned type.
  if (index < 0 || static_cast<size_t>(index) >= mSubjects.size()) return nullptr;
  const auto* subject = dynamic_cast<const NUIFeedbackSubjects*>(mSubjects[static_cast<size_t>(index)].Get());
  return subject && subject->mSubject ? subject : nullptr;
}

void NUIFeedbackSubjectsScreen::returnButtonClicked() {
  if (mProtocolObject)
    mProtocolObject->handleCommand(mGoToSettingsOnBack ? EFeedbackSubjectsReturnCmd : EFeedbackSubjectsSelectCmd, nullptr);
}

// Row numbers are indexes into mSubjects, which is why a tapped row can be stored as the selection
// unchanged.
int32_t NUIFeedbackSubjectsScreen::NumberOfRows(PL::TableView&, int32_t) { return static_cast<int32_t>(mSubjects.size()); }

void NUIFeedbackSubjectsScreen::MarkRow(PL::TableViewCell& cell, int32_t row) const {
  const bool chosen = row == mSelectedSubject;
  // Both states are set in full, because the same cell may have to lose its mark when another row
  // is chosen.
  cell.SetAccessoryType(chosen ? PL::TableViewCell::AccessoryType::Checkmark : PL::TableViewCell::AccessoryType::None);
  cell.TextLabel()->SetTextColor(chosen ? kMarkedTextColor : PL::Color::Black());
}

PL::Ref<PL::TableViewCell> NUIFeedbackSubjectsScreen::CellForRow(PL::TableView&, const PL::IndexPath& path) {
  const NUIFeedbackSubjects* subject = SubjectAt(path.row);
  if (!subject) return {};
  auto cell = PL::Make<PL::TableViewCell>(PL::TableViewCell::Style::Default, kSubjectCellId);
  cell->SetSelectionStyle(PL::TableViewCell::SelectionStyle::None);
  cell->TextLabel()->SetText(*subject->mSubject);
  MarkRow(*cell, path.row);
  return cell;
}

double NUIFeedbackSubjectsScreen::HeightForRow(PL::TableView&, const PL::IndexPath&) { return kRowHeight; }

void NUIFeedbackSubjectsScreen::DidSelectRow(PL::TableView& table, const PL::IndexPath& path) {
  mSelectedSubject = path.row;
  // Repaints the cells on screen: going from row 1 to row 3 clears 1 and marks 3. Rows scrolled in
  // later get their mark in CellForRow.
  for (const PL::IndexPath& shown : table.VisibleRows())
    if (PL::TableViewCell* cell = table.CellForRow(shown)) MarkRow(*cell, shown.row);
  // With touches off, neither a second row nor Return can be tapped during the delay.
  SetUserInteractionEnabled(false);
  if (mTimer) mTimer->Invalidate();
  mTimer = PL::Timer::Scheduled(kChoiceDelaySeconds, false, [this](PL::Timer&) { timerCallBack(); });
}

void NUIFeedbackSubjectsScreen::timerCallBack() {
  // Handling the command may release this screen, so the extra reference keeps it alive until the
  // method returns.
  PL::Ref<NUIFeedbackSubjectsScreen> hold(this);
  mTimer.Reset();
  SetUserInteractionEnabled(true);
  if (mProtocolObject) mProtocolObject->handleCommand(EFeedbackSubjectsSelectCmd, nullptr);
}

void NUIFeedbackSubjectsScreen::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  context.DrawImage(rect, mBGImage.Get());
}
