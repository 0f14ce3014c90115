/*
 * Turns row heights into running y positions and keeps cells just for rows in view. ReloadData()
 * fills m_rows from the data source and delegate; ShowVisibleRows() compares the rows under the
 * bounds with m_visible, recycles cells that left and asks for new ones, which may come from
 * DequeueReusableCell(). A shown cell's m_table leads its taps, edit controls and reorder handle
 * back to the table. After a move or deletion, Relayout() reads everything anew from the data
 * source, which must have changed already. Callbacks may reload or release the table, so several
 * methods hold a reference and work on copies.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace PL {

namespace {
constexpr int32_t kMaxSections = 10000;
constexpr int64_t kMaxRows = 1000000;  // over all sections
}  // namespace

// ---- TableViewCell

TableViewCell::TableViewCell(Style style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, TableView::kDefaultRowHeight)),
      m_style(style),
      m_reuseIdentifier(std::move(reuseIdentifier)),
      m_contentView(Make<View>(Rect(0, 0, 320, TableView::kDefaultRowHeight))),
      m_textLabel(Make<Label>()),
      m_imageView(Make<class ImageView>()) {
  SetBackgroundColor(Color::WhiteColor());
  AddSubview(m_contentView);
  m_textLabel->SetFont(Font::BoldSystem(17));
  m_contentView->AddSubview(m_imageView);
  m_contentView->AddSubview(m_textLabel);
  // The default style has no detail label, so code that uses m_detailLabel tests it or the style
  // first.
  if (style != Style::Default) {
    m_detailLabel = Make<Label>();
    m_detailLabel->SetFont(Font::System(style == Style::Subtitle ? 14 : 17));
    if (style == Style::Value1) m_detailLabel->SetAlignment(TextAlignment::Right);
    m_contentView->AddSubview(m_detailLabel);
  }
}

void TableViewCell::SetBackgroundView(const Ref<View>& v) {
  if (m_backgroundView) m_backgroundView->RemoveFromSuperview();
  m_backgroundView = v;
  // Index 0 puts it behind the content and behind a selected background that is already there.
  if (v) InsertSubviewAt(v.Get(), 0);
  SetNeedsLayout();
}

void TableViewCell::SetSelectedBackgroundView(const Ref<View>& v) {
  if (m_selectedBackgroundView) m_selectedBackgroundView->RemoveFromSuperview();
  m_selectedBackgroundView = v;
  if (v) {
    // A background set on a cell that is already selected has to show at once, as SetSelected()
    // may not be called again.
    v->SetHidden(!m_selected);
    InsertSubviewBelow(v.Get(), m_contentView.Get());
  }
  SetNeedsLayout();
}

void TableViewCell::SetAccessoryType(AccessoryType a) {
  if (a == m_accessoryType) return;
  m_accessoryType = a;
  SetNeedsLayout();
}

// The mark's strip at the right end, empty when there is no mark to draw: an accessory view takes
// its place, and editing removes it. LayoutSubviews() relies on the empty result to give the
// content the full width.
Rect TableViewCell::AccessoryRect() const {
  if (m_accessoryType == AccessoryType::None || m_accessoryView || m_editingStyle != TableViewCellEditingStyle::None || m_reorder)
    return {};
  const Size s = Frame().size;
  const double w = std::min(kAccessoryWidth, s.width);
  return Rect(s.width - w, 0, w, s.height);
}

// Brings the cell's editing controls in line with the wanted state, making those that are missing
// and removing those no longer needed. Style None with both flags false takes them all away, which
// is how Recycle() cleans a cell.
void TableViewCell::ShowEditing(TableViewCellEditingStyle style, bool reorder, bool confirming) {
  confirming = confirming && style == TableViewCellEditingStyle::Delete;
  // ShowVisibleRows() comes through here for rows that are already shown, so an unchanged state
  // must not ask for another layout.
  if (style == m_editingStyle && reorder == m_reorder && confirming == m_confirming) return;
  m_editingStyle = style;
  m_reorder = reorder;
  m_confirming = confirming;
  if (style != TableViewCellEditingStyle::None) {
    if (!m_editControl) {
      m_editControl = Make<TableViewCellEditControl>(style);
      m_editControl->AddTarget(this, [this](Control&) {
        // The reference keeps the table alive while the tap is handled, and it is null once the
        // cell has left the table, so a late tap does nothing.
        if (Ref<TableView> table = Ref<TableView>(m_table)) table->EditControlTapped(this);
      }, ControlEvent::kTouchUpInside);
      AddSubview(m_editControl);
    }
    // The control may be left from another style, so style and confirmation are set on a reused
    // one too.
    m_editControl->SetStyle(style);
    m_editControl->SetConfirming(confirming);
  } else if (m_editControl) {
    m_editControl->RemoveFromSuperview();
    m_editControl.Reset();
  }
  if (reorder && !m_reorderControl) {
    m_reorderControl = Make<TableViewCellReorderControl>();
    AddSubview(m_reorderControl);
  } else if (!reorder && m_reorderControl) {
    m_reorderControl->RemoveFromSuperview();
    m_reorderControl.Reset();
  }
  if (confirming && !m_deleteButton) {
    m_deleteButton = Make<class Button>(Button::Type::Custom);
    m_deleteButton->SetTitle("Delete");
    m_deleteButton->SetTitleColor(Color::WhiteColor());
    m_deleteButton->TitleLabel()->SetFont(Font::BoldSystem(14));
    m_deleteButton->SetBackgroundColor(Color::RGBA(0.62, 0.06, 0.06, 1));
    m_deleteButton->AddTarget(this, [this](Control&) {
      if (Ref<TableView> table = Ref<TableView>(m_table)) table->DeleteConfirmed(this);
    }, ControlEvent::kTouchUpInside);
    AddSubview(m_deleteButton);
  } else if (!confirming && m_deleteButton) {
    m_deleteButton->RemoveFromSuperview();
    m_deleteButton.Reset();
  }
  // The delete button lies at the same end as the handle, so the handle is hidden, not removed,
  // while the confirmation shows.
  if (m_reorderControl) m_reorderControl->SetHidden(confirming);
  SetNeedsLayout();
}

void TableViewCell::SetAccessoryView(const Ref<View>& v) {
  if (m_accessoryView) m_accessoryView->RemoveFromSuperview();
  m_accessoryView = v;
  if (v) AddSubview(v);
  SetNeedsLayout();
}

void TableViewCell::SetSelected(bool selected, bool animated) {
  (void)animated;
  // With selection style None the cell stays unselected whatever is asked, although the table
  // still records the row as its selection.
  m_selected = selected && m_selectionStyle != SelectionStyle::None;
  if (m_selectedBackgroundView) m_selectedBackgroundView->SetHidden(!m_selected);
  m_textLabel->SetHighlighted(m_selected);
  if (m_detailLabel) m_detailLabel->SetHighlighted(m_selected);
}

void TableViewCell::SetHighlighted(bool highlighted, bool animated) {
  (void)animated;
  m_highlighted = highlighted && m_selectionStyle != SelectionStyle::None;
}

// Works from the outside in: the editing controls and the accessory fix the left and right limits
// of the content view, then the picture and the labels share what is left inside it. Sizes are cut
// to the cell's own or to zero, so a very small cell gets no negative widths.
void TableViewCell::LayoutSubviews() {
  const Rect b(Point{}, Frame().size);
  const double h = b.Height();
  // The content between the editing controls, or left of the accessory's mark.
  const bool editing = m_editingStyle != TableViewCellEditingStyle::None || m_reorder;
  double contentLeft = 0, contentRight = b.Width();
  if (m_editControl) {
    m_editControl->SetFrame(Rect(0, 0, std::min(kEditControlWidth, b.Width()), h));
    contentLeft = m_editControl->Frame().Width();
  }
  if (m_reorderControl) {
    // In a narrow cell the handle starts no further left than the edit control's right edge.
    m_reorderControl->SetFrame(Rect(std::max(contentLeft, b.Width() - kReorderControlWidth), 0,
                                    std::min(kReorderControlWidth, b.Width()), h));
    contentRight = m_reorderControl->Frame().X();
  }
  if (m_deleteButton) {
    const double bw = std::min(kDeleteButtonWidth, b.Width()), bh = std::min(kDeleteButtonHeight, h);
    m_deleteButton->SetFrame(Rect(std::max(0.0, b.Width() - bw - 8), (h - bh) / 2, bw, bh));
    // A hidden reorder handle still has its frame and its limit, so the smaller of the two limits
    // counts.
    contentRight = std::min(contentRight, m_deleteButton->Frame().X() - 4);
  }
  if (!AccessoryRect().IsEmpty()) contentRight = AccessoryRect().X();
  m_contentView->SetFrame(Rect(contentLeft, 0, std::max(0.0, contentRight - contentLeft), h));
  m_contentView->SetClipsToBounds(editing);
  if (m_backgroundView) m_backgroundView->SetFrame(b);
  if (m_selectedBackgroundView) m_selectedBackgroundView->SetFrame(b);
  if (m_accessoryView) m_accessoryView->SetHidden(editing);
  double right = b.Width() - 10;
  if (m_accessoryView) {
    // At its own size, centred on the row's height, 10 points from the right end.
    const Size a = m_accessoryView->Frame().size;
    m_accessoryView->SetFrame(Rect(std::max(0.0, right - a.width), (h - a.height) / 2, a.width, a.height));
    // With a width of 320 and an accessory 20 wide, the view lies at 290 and the labels must end
    // by 280.
    right = std::max(0.0, right - a.width - 10);
  }
  // The labels in the content view's coordinates.
  right = std::min(right, m_contentView->Frame().Width() - 10);
  double left = 10;
  m_imageView->SetHidden(m_style != Style::Default || !m_imageView->GetImage());
  if (!m_imageView->IsHidden()) {
    // The picture fitted, keeping its proportions, into a square as tall as the row at the left end.
    const Size p = m_imageView->GetImage()->GetSize();
    // A 40 by 20 picture in a row 44 high is scaled by 1.1 to 44 by 22 and lies at y 11, and the
    // text then starts at 54. A picture without area gets scale 0, which avoids a division by
    // zero.
    const double scale = p.width > 0 && p.height > 0 ? std::min(h / p.width, h / p.height) : 0;
    const double iw = p.width * scale, ih = p.height * scale;
    m_imageView->SetFrame(Rect((h - iw) / 2, (h - ih) / 2, iw, ih));
    left = h + 10;
  }
  const double w = std::max(0.0, right - left);
  switch (m_style) {
    case Style::Default:
      m_textLabel->SetFrame(Rect(left, 0, w, h));
      break;
    case Style::Subtitle:
      m_textLabel->SetFrame(Rect(10, 2, w, h / 2));
      m_detailLabel->SetFrame(Rect(10, h / 2, w, std::max(0.0, h / 2 - 2)));
      break;
    case Style::Value1:
    case Style::Value2:
      m_textLabel->SetFrame(Rect(10, 0, w / 2, h));
      m_detailLabel->SetFrame(Rect(10 + w / 2, 0, w / 2, h));
      break;
  }
}

void TableViewCell::TouchesEnded(const Touch& t) {
  // A release outside the cell, or on a cell that is in no table, is passed on to the base class
  // and selects nothing.
  if (m_table && PointInside(t.LocationIn(this))) {
    // Selecting the row calls the delegate, which may let go of the table.
    Ref<TableView> table(m_table);
    table->CellTapped(this);
    return;
  }
  View::TouchesEnded(t);
}

// ---- TableView

TableView::TableView(Rect frame, Style style) : ScrollView(frame), m_style(style) {}

TableView::~TableView() {
  // Others may still hold these cells, and their taps would otherwise follow a pointer to a
  // destroyed table.
  for (auto& [path, cell] : m_visible) cell->m_table = nullptr;
}

int32_t TableView::NumberOfRows(int32_t section) const {
  if (section < 0 || section >= NumberOfSections()) return 0;
  // A section's vector holds the top of each row and then the bottom of the last, so it has one
  // entry more than there are rows: two rows of 44 from the top give 0, 44, 88. An empty section
  // holds one entry.
  return static_cast<int32_t>(m_rows[section].size()) - 1;
}

double TableView::HeightOf(const IndexPath& path) {
  double h = m_delegate ? m_delegate->HeightForRow(*this, path) : -1;
  // Without a delegate, -1 selects the table's own row height, as does a negative answer. The
  // negated test catches NaN too, which would spoil the y of all rows after it.
  if (!(h >= 0) || !std::isfinite(h)) h = m_rowHeight;
  return std::max(0.0, h);
}

// Order matters here: cells are recycled while their old paths still hold, then the rows are
// measured, and cells are asked for once the content size is known. The selection and any open
// delete confirmation are dropped, since their paths may now mean other rows.
void TableView::ReloadData() {
  Ref<TableView> hold(this);
  std::vector<IndexPath> shown;
  // Recycle() erases from m_visible, so the paths are copied before the loop that calls it.
  for (const auto& [path, cell] : m_visible) shown.push_back(path);
  for (const IndexPath& p : shown) Recycle(p);
  m_rows.clear();
  m_hasSelection = false;
  m_confirming = false;
  // Set even when there is no data source, so a later LayoutSubviews() does not load by itself;
  // giving a source after that needs a ReloadData().
  m_loaded = true;
  SetContentSize({Frame().Width(), 0});
  if (!m_dataSource) return;
  const int32_t sections = std::clamp(m_dataSource->NumberOfSections(*this), 0, kMaxSections);
  int64_t total = 0;
  double y = 0;
  for (int32_t s = 0; s < sections; ++s) {
    // The limit is what earlier sections left over, so once the total is used up the remaining
    // sections come out empty.
    const int64_t rows = std::clamp<int64_t>(m_dataSource->NumberOfRows(*this, s), 0, kMaxRows - total);
    total += rows;
    // y runs on across sections, so the tops are content coordinates and not offsets within the
    // section.
    std::vector<double> tops;
    tops.reserve(static_cast<size_t>(rows) + 1);
    for (int32_t r = 0; r < rows; ++r) {
      tops.push_back(y);
      y += HeightOf({s, r});
    }
    tops.push_back(y);
    m_rows.push_back(std::move(tops));
  }
  SetContentSize({Frame().Width(), ContentHeight() + PlaceFooter()});
  ShowVisibleRows();
}

Rect TableView::RectForRow(const IndexPath& path) const {
  // Rows outside the table give an empty rectangle, and the check must come before m_rows is
  // indexed.
  if (path.row < 0 || path.row >= NumberOfRows(path.section)) return {};
  const auto& tops = m_rows[path.section];
  return Rect(0, tops[path.row], Frame().Width(), tops[path.row + 1] - tops[path.row]);
}

// Since y runs on from section to section, the last entry of the last section is the height of all
// rows, without the footer.
double TableView::ContentHeight() const { return m_rows.empty() ? 0 : m_rows.back().back(); }

std::vector<IndexPath> TableView::VisibleRows() const {
  std::vector<IndexPath> out;
  const Rect viewport = Bounds();
  for (int32_t s = 0; s < NumberOfSections(); ++s) {
    const auto& tops = m_rows[s];
    // The first row whose bottom is below the viewport's top.
    auto it = std::upper_bound(tops.begin() + 1, tops.end(), viewport.MinY());
    // The search runs over bottoms, which sit one index after their row's top. With entries 0, 44,
    // 88, 132 and the viewport's top at 50 it finds 88 at index 2, so the walk starts at row 1. In
    // an empty section the loop does not run.
    for (auto r = static_cast<int32_t>(it - tops.begin()) - 1; r + 1 < static_cast<int32_t>(tops.size()); ++r) {
      if (tops[r] >= viewport.MaxY()) break;
      // Rows of height zero are left out, so no cell is asked for them.
      if (tops[r + 1] > tops[r] && tops[r + 1] > viewport.MinY()) out.push_back({s, r});
    }
  }
  return out;
}

// Takes the row's cell out of the table and returns it to a neutral state before pooling it under
// its identifier. Rows that have no cell are ignored.
void TableView::Recycle(const IndexPath& path) {
  auto it = m_visible.find(path);
  if (it == m_visible.end()) return;
  // The reference is moved out before the map entry goes, so the cell lives on through the steps
  // below.
  Ref<TableViewCell> cell = std::move(it->second);
  m_visible.erase(it);
  cell->RemoveFromSuperview();
  // A null table marks the cell as free; ShowVisibleRows() refuses a cell that still has one.
  cell->m_table = nullptr;
  cell->SetSelected(false, false);
  cell->ShowEditing(TableViewCellEditingStyle::None, false, false);
  auto& pool = m_reusable[cell->ReuseIdentifier()];
  // A cell without an identifier, or one that finds its pool full, is not kept and goes away
  // unless someone else holds it.
  if (!cell->ReuseIdentifier().empty() && pool.size() < kMaxReusableCells) pool.push_back(std::move(cell));
}

Ref<TableViewCell> TableView::DequeueReusableCell(const std::string& reuseIdentifier) {
  auto it = m_reusable.find(reuseIdentifier);
  if (it == m_reusable.end() || it->second.empty()) return {};
  // The cell leaves the pool here, so a data source that does not return it to the table must keep
  // it itself.
  Ref<TableViewCell> cell = std::move(it->second.back());
  it->second.pop_back();
  cell->PrepareForReuse();
  return cell;
}

// Makes m_visible match the rows now under the bounds. It does nothing before the first load, and
// calling it again with nothing changed just refreshes the frames and the editing state.
void TableView::ShowVisibleRows() {
  if (!m_loaded || !m_dataSource) return;
  Ref<TableView> hold(this);
  const std::vector<IndexPath> rows = VisibleRows();
  const std::set<IndexPath> wanted(rows.begin(), rows.end());
  std::vector<IndexPath> leaving;
  for (const auto& [path, cell] : m_visible)
    if (!wanted.count(path)) leaving.push_back(path);
  // Cells that leave are pooled before new ones are asked for, so the data source can reuse them
  // in this same pass.
  for (const IndexPath& p : leaving) Recycle(p);
  for (const IndexPath& p : rows) {
    if (m_visible.count(p)) {
      TableViewCell& shown = *m_visible[p];
      // A row carried by its handle stays where the pointer holds it.
      if (!(shown.m_reorderControl && shown.m_reorderControl->IsDragging())) shown.SetFrame(RectForRow(p));
      DressForEditing(shown, p);
      continue;
    }
    Ref<TableViewCell> cell = m_dataSource->CellForRow(*this, p);
    if (!cell || cell->m_table) continue;  // none, or a cell shown already
    // The cell is claimed before the delegate sees it, so that the same cell returned for another
    // row is refused.
    cell->m_table = this;
    cell->SetFrame(RectForRow(p));
    // The selection is kept by path, so a selected row that scrolled away is marked again when it
    // comes back, in whatever cell it gets.
    if (m_hasSelection && m_selection == p) cell->SetSelected(true, false);
    DressForEditing(*cell, p);
    // The delegate gets the cell with its frame, selection and editing state set but not yet in
    // the view tree, so its own changes come last.
    if (m_delegate) m_delegate->WillDisplayCell(*this, *cell, p);
    AddSubview(cell);
    m_visible[p] = std::move(cell);
  }
}

TableViewCell* TableView::CellForRow(const IndexPath& path) const {
  auto it = m_visible.find(path);
  return it == m_visible.end() ? nullptr : it->second.Get();
}

bool TableView::SelectRow(const IndexPath& path) {
  if (path.section < 0 || path.section >= NumberOfSections() || path.row < 0 || path.row >= NumberOfRows(path.section))
    return false;
  Ref<TableView> hold(this);
  // The delegate can refuse before anything has changed, so the old selection then stays.
  if (m_delegate && !m_delegate->WillSelectRow(*this, path)) return false;
  // Choosing the selected row again leaves its cell alone but still reports DidSelectRow. The old
  // row may be out of view, in which case it has no cell to clear.
  if (m_hasSelection && !(m_selection == path))
    if (TableViewCell* old = CellForRow(m_selection)) old->SetSelected(false, false);
  m_selection = path;
  m_hasSelection = true;
  if (TableViewCell* cell = CellForRow(path)) cell->SetSelected(true, false);
  // Reported last, so a delegate that deselects the row or reloads the table acts on the finished
  // selection.
  if (m_delegate) m_delegate->DidSelectRow(*this, path);
  return true;
}

void TableView::DeselectRow(const IndexPath& path, bool animated) {
  // A path other than the selected one is ignored. The delegate is not told of a deselection.
  if (!m_hasSelection || !(m_selection == path)) return;
  m_hasSelection = false;
  if (TableViewCell* cell = CellForRow(path)) cell->SetSelected(false, animated);
}

void TableView::CellTapped(TableViewCell* cell) {
  // A touch on a row while a delete confirmation shows takes the confirmation away (and selects nothing).
  if (m_confirming) {
    m_confirming = false;
    RedressVisible();
    return;
  }
  for (const auto& [path, shown] : m_visible)
    if (shown.Get() == cell) {
      // The copy is needed because the delegate may reload the table during the selection, which
      // would destroy the map's key. For the same reason the loop ends right after the call.
      const IndexPath p = path;
      SelectRow(p);
      return;
    }
}

// ---- Editing

void TableView::SetEditing(bool editing, bool) {
  m_editing = editing;
  // A confirmation does not outlast a change of the editing mode in either direction.
  m_confirming = false;
  RedressVisible();
}

bool TableView::PathOf(const TableViewCell* cell, IndexPath* path) const {
  for (const auto& [p, shown] : m_visible)
    if (shown.Get() == cell) {
      *path = p;
      return true;
    }
  return false;
}

// Works out one row's editing state from the mode, the delegate, the data source and the open
// confirmation. The cell compares it with what it shows, so this may be called freely.
void TableView::DressForEditing(TableViewCell& cell, const IndexPath& path) {
  const TableViewCellEditingStyle style = EditingStyleOf(path);
  const bool reorder = m_editing && m_dataSource && m_dataSource->CanMoveRow(*this, path);
  cell.ShowEditing(style, reorder, m_confirming && m_confirmRow == path);
}

void TableView::RedressVisible() {
  Ref<TableView> hold(this);
  // The delegate and the data source are asked for each cell and may change m_visible meanwhile;
  // the copy keeps the loop valid and the cells alive.
  const std::map<IndexPath, Ref<TableViewCell>> shown = m_visible;
  for (const auto& [path, cell] : shown) DressForEditing(*cell, path);
}

void TableView::EditControlTapped(TableViewCell* cell) {
  IndexPath path;
  if (!m_editing || !PathOf(cell, &path)) return;
  Ref<TableView> hold(this);
  const TableViewCellEditingStyle style = EditingStyleOf(path);
  if (style == TableViewCellEditingStyle::Insert) {
    // Inserting needs no confirmation and goes to the data source at once.
    if (m_dataSource) m_dataSource->CommitEditingStyle(*this, style, path);
    return;
  }
  if (style != TableViewCellEditingStyle::Delete) return;
  // The delete control shows the row's confirmation, or takes it away when it shows already.
  const bool confirming = !(m_confirming && m_confirmRow == path);
  // One flag and one path serve the whole table, so opening a row's confirmation closes that of
  // another when the cells are dressed again.
  m_confirming = confirming;
  m_confirmRow = path;
  RedressVisible();
}

void TableView::DeleteConfirmed(TableViewCell* cell) {
  IndexPath path;
  // The button counts only for the row whose confirmation is open at this moment, found by the
  // cell's present path.
  if (!m_confirming || !PathOf(cell, &path) || !(m_confirmRow == path)) return;
  // Cleared before the commit, so that a reload or redress during it does not bring the button
  // back.
  m_confirming = false;
  Ref<TableView> hold(this);
  // A refused commit has told the data source nothing, so the button is taken away here.
  if (!CommitDelete(path)) RedressVisible();
}

// Finds the row whose span holds y, and the nearest end row for a y outside the section. With
// entries 0, 44, 88 and y 50 the search stops past 44 and gives row 1; y -5 gives -1, which is
// raised to 0. A section without rows answers row 0, so the caller must check the result.
IndexPath TableView::RowAtContentY(int32_t section, double y) const {
  const int32_t rows = NumberOfRows(section);
  if (rows <= 0) return {section, 0};
  const auto& tops = m_rows[section];
  auto it = std::upper_bound(tops.begin(), tops.begin() + rows, y);
  const auto row = static_cast<int32_t>(it - tops.begin()) - 1;
  return {section, std::clamp(row, 0, rows - 1)};
}

View* TableView::HitTest(Point p) {
  View* hit = View::HitTest(p);
  // The scroll view would take the touch for itself, and dragging the handle would then scroll.
  // While editing, the plain view search runs first, and a handle at or above the view it finds
  // gets the touch.
  if (m_editing)
    for (View* v = hit; v && v != this; v = v->Superview())
      if (auto* handle = dynamic_cast<TableViewCellReorderControl*>(v)) return handle;
  return ScrollView::HitTest(p);
}

// ---- The reorder handle

void TableViewCellReorderControl::TouchesBegan(const Touch& t) {
  auto* cell = dynamic_cast<TableViewCell*>(Superview());
  TableView* table = cell ? cell->GetTableView() : nullptr;
  IndexPath path;
  if (!table || !table->IsEditing() || !table->PathOf(cell, &path)) return;
  m_dragging = true;
  // Window coordinates are used because the handle moves along with its row, so a position within
  // it would shift under the finger.
  m_start = t.windowLocation;
  m_rowY = table->RectForRow(path).Y();
  // The carried row lies over the others.
  table->BringSubviewToFront(cell);
}

void TableViewCellReorderControl::TouchesMoved(const Touch& t) {
  if (!m_dragging) return;
  auto* cell = dynamic_cast<TableViewCell*>(Superview());
  TableView* table = cell ? cell->GetTableView() : nullptr;
  if (!table) return;
  Rect f = cell->Frame();
  // Kept at zero or more, since std::clamp needs its upper limit to be no less than its lower one.
  const double lowest = std::max(0.0, table->ContentHeight() - f.Height());
  // A row picked up at y 44 with the finger going from 300 to 330 lies at 74. Just the frame
  // moves; the table still knows the row by its old path until release.
  f.origin.y = std::clamp(m_rowY + (t.windowLocation.y - m_start.y), 0.0, lowest);
  cell->SetFrame(f);
}

void TableViewCellReorderControl::TouchesEnded(const Touch& t) {
  if (!m_dragging) return;
  TouchesMoved(t);
  // Cleared before the move, because ShowVisibleRows() does not set the frame of a cell whose
  // handle is dragging.
  m_dragging = false;
  // The reload that follows a move recycles the cell and removes this handle from it. Cell and
  // table are therefore held in locals, and no member of the handle is used after the move.
  Ref<TableViewCell> cell(dynamic_cast<TableViewCell*>(Superview()));
  Ref<TableView> table(cell ? cell->GetTableView() : nullptr);
  IndexPath from;
  if (!table || !table->PathOf(cell.Get(), &from)) return;
  // The row goes where its middle was let go.
  const IndexPath to = table->RowAtContentY(from.section, cell->Frame().MidY());
  // A row let go at its own place, or one whose move is refused, slides back to where the table
  // has it.
  if (to == from || !table->MoveRowByUser(from, to)) cell->SetFrame(table->RectForRow(from));
}

void TableViewCellReorderControl::TouchesCancelled(const Touch&) {
  if (!m_dragging) return;
  // Cancelling moves nothing in the data source; the row just returns to its place.
  m_dragging = false;
  auto* cell = dynamic_cast<TableViewCell*>(Superview());
  IndexPath path;
  if (TableView* table = cell ? cell->GetTableView() : nullptr; table && table->PathOf(cell, &path))
    cell->SetFrame(table->RectForRow(path));
}

TableViewCellEditingStyle TableView::EditingStyleOf(const IndexPath& path) {
  // Outside editing mode no row has a style, which also makes CommitDelete() refuse.
  if (!m_editing || path.row < 0 || path.row >= NumberOfRows(path.section)) return TableViewCellEditingStyle::None;
  return m_delegate ? m_delegate->EditingStyleForRow(*this, path) : TableViewCellEditingStyle::Delete;
}

bool TableView::CommitDelete(const IndexPath& path) {
  // The style is asked for again here, as the delegate's answer may have changed since the control
  // was shown.
  if (!m_dataSource || EditingStyleOf(path) != TableViewCellEditingStyle::Delete) return false;
  Ref<TableView> hold(this);
  // The data source removes the row from its own data; nothing in the table's rows changes until
  // it is reloaded.
  m_dataSource->CommitEditingStyle(*this, TableViewCellEditingStyle::Delete, path);
  return true;
}

bool TableView::MoveRowByUser(const IndexPath& from, const IndexPath& to) {
  if (!m_editing || !m_dataSource) return false;
  if (from.row < 0 || from.row >= NumberOfRows(from.section) || to.row < 0 || to.row >= NumberOfRows(to.section))
    return false;
  if (!m_dataSource->CanMoveRow(*this, from)) return false;
  Ref<TableView> hold(this);
  m_dataSource->MoveRow(*this, from, to);
  // The data source has its new order by now, and heights travel with their rows, so all positions
  // are measured again.
  Relayout();
  return true;
}

// The paths are not looked at: the rows are read anew, so the data source must have dropped them
// before this call. The animation is just recorded.
void TableView::DeleteRows(const std::vector<IndexPath>&, TableViewRowAnimation animation) {
  m_lastAnimation = animation;
  Relayout();
}

void TableView::Relayout() {
  const Point offset = ContentOffset();
  ReloadData();
  // Putting the offset back keeps the reader's place, and the scroll view holds it within the new
  // content, so a table that became shorter does not stay past its end.
  SetContentOffset(offset);
}

void TableView::ScrollToRow(const IndexPath& path, TableViewScrollPosition position, bool) {
  const Rect row = RectForRow(path);
  if (path.row < 0 || path.row >= NumberOfRows(path.section)) return;
  double y = ContentOffset().y;
  const double h = Frame().Height();
  switch (position) {
    case TableViewScrollPosition::Top: y = row.MinY(); break;
    case TableViewScrollPosition::Middle: y = row.MidY() - h / 2; break;
    case TableViewScrollPosition::Bottom: y = row.MaxY() - h; break;
    // Moves the least that shows the row, and not at all when it is in view. With a height of 100
    // at offset 0, a row from 88 to 132 gives offset 32.
    case TableViewScrollPosition::None:
      if (row.MinY() < y) y = row.MinY();
      else if (row.MaxY() > y + h) y = row.MaxY() - h;
      break;
  }
  // Rows near the end cannot reach the top or middle, so the offset stops where the last row meets
  // the bottom. The zero limits cover rows that are shorter in all than the view.
  y = std::min(y, std::max(0.0, ContentHeight() - h));
  SetContentOffset(Point{ContentOffset().x, std::max(0.0, y)});
}

void TableView::LayoutSubviews() {
  if (!m_loaded) {
    // The first layout with a data source loads the table, so no explicit reload is needed at the
    // start. Without one it stays unloaded and tries again at the next layout.
    if (m_dataSource) ReloadData();
    return;
  }
  // Later layouts keep the measured heights and take up a new width or footer without asking the
  // data source for counts.
  SetContentSize({Frame().Width(), ContentHeight() + PlaceFooter()});
  ShowVisibleRows();
}

void TableView::SetTableFooterView(const Ref<View>& v) {
  if (m_footerView) m_footerView->RemoveFromSuperview();
  m_footerView = v;
  if (v) AddSubview(v);
  // The footer gets its place and the content its new height in the next layout, through
  // PlaceFooter().
  SetNeedsLayout();
}

// Puts the footer right below the last row at the table's width, keeping its own height, and
// returns that height for the caller to add to the content size. It must run after the rows are
// measured, since it reads ContentHeight().
double TableView::PlaceFooter() {
  if (!m_footerView) return 0;
  const double h = std::max(0.0, m_footerView->Frame().Height());
  m_footerView->SetFrame(Rect(0, ContentHeight(), Frame().Width(), h));
  return h;
}

}  // namespace PL
