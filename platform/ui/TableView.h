// Table views and their cells.
//
// A table is a scroll view (ScrollView.h) whose content is its rows, one above the other: ReloadData() asks
// the data source for the sections, the rows of each and the cells of the rows that lie in the view's
// bounds (its content offset is the bounds' origin), and stacks those cells as subviews, one row height
// each (the delegate's, or RowHeight()); the content is as high as all the rows. As the content moves (a
// drag, a wheel, a deceleration, an offset set in code) the rows that come into view get their cells, and
// the cells of rows that leave are kept for DequeueReusableCell() by their reuse identifier. A tap on a cell
// (through the window; a drag is not a tap) or SelectRow() selects the row and tells the delegate. The
// table's delegate (TableViewDelegate) is not its scroll-view delegate. Data source and delegate are not
// retained.
//
// Accessories: a cell's accessory type is a mark at the row's right end, in AccessoryRect() (the content
// view leaves that part free); an accessory view takes its place.
//
// Editing: while the table is editing, each row shows the control of its editing style (the delegate's,
// delete by default) at its left end (TableViewCellEditControl) and, when the data source lets it move, a
// reorder handle at its right end (TableViewCellReorderControl); the content view lies between them,
// clipped, and the accessory is not shown. A touch on a row's delete control shows that row's delete
// confirmation, a button titled "Delete" in place of the handle (a second touch on the control, or a touch
// on another row, takes it away); the button's press is the user's delete (CommitDelete). A drag that
// begins on a handle carries its row with the pointer (the table does not scroll meanwhile); released, the
// row goes to the place under its middle (MoveRowByUser), or back to its own. The user's delete and move
// reach the data source, which changes its model; after a move the table shows the rows in their new
// order, after a delete the data source calls DeleteRows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace PL {

class TableView;
class TableViewCell;

struct IndexPath {
  int32_t section = 0;
  int32_t row = 0;
  bool operator==(const IndexPath&) const = default;
  bool operator<(const IndexPath& o) const { return section != o.section ? section < o.section : row < o.row; }
};

enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int32_t NumberOfSections(TableView& table) {
    (void)table;
    return 1;
  }
  virtual int32_t NumberOfRows(TableView& table, int32_t section) = 0;
  virtual Ref<TableViewCell> CellForRow(TableView& table, const IndexPath& path) = 0;
  // Editing: the user pressed the row's delete (or insert) control.
  virtual void CommitEditingStyle(TableView& table, TableViewCellEditingStyle style, const IndexPath& path) {
    (void)table, (void)style, (void)path;
  }
  virtual bool CanMoveRow(TableView& table, const IndexPath& path) {
    (void)table, (void)path;
    return false;
  }
  // The user dragged the row at from to to; the model follows.
  virtual void MoveRow(TableView& table, const IndexPath& from, const IndexPath& to) { (void)table, (void)from, (void)to; }
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  // Negative: the table's row height.
  virtual double HeightForRow(TableView& table, const IndexPath& path) {
    (void)table, (void)path;
    return -1;
  }
  virtual void WillDisplayCell(TableView& table, TableViewCell& cell, const IndexPath& path) {
    (void)table, (void)cell, (void)path;
  }
  // False refuses the selection (nothing is selected and DidSelectRow is not called).
  virtual bool WillSelectRow(TableView& table, const IndexPath& path) {
    (void)table, (void)path;
    return true;
  }
  virtual void DidSelectRow(TableView& table, const IndexPath& path) { (void)table, (void)path; }
  virtual TableViewCellEditingStyle EditingStyleForRow(TableView& table, const IndexPath& path) {
    (void)table, (void)path;
    return TableViewCellEditingStyle::Delete;
  }
};

// The round control at the left end of a row of an editing table: a white bar on red for delete, a cross
// on green for insert. A touch on it (touch-up-inside) is handled by the table.
class TableViewCellEditControl : public Control {
 public:
  explicit TableViewCellEditControl(TableViewCellEditingStyle style) : m_style(style) {}
  std::string ClassName() const override { return "TableViewCellEditControl"; }
  TableViewCellEditingStyle Style() const { return m_style; }
  void SetStyle(TableViewCellEditingStyle s) { m_style = s; }
  // The row's delete confirmation is shown (the mark turns upright).
  bool IsConfirming() const { return m_confirming; }
  void SetConfirming(bool c) { m_confirming = c; }

 private:
  TableViewCellEditingStyle m_style;
  bool m_confirming = false;
};

// The grip at the right end of a row that can move: three lines. A drag that begins on it moves the row
// (see the header comment).
class TableViewCellReorderControl : public View {
 public:
  TableViewCellReorderControl() = default;
  std::string ClassName() const override { return "TableViewCellReorderControl"; }
  // Whether a drag of it is carrying its row now.
  bool IsDragging() const { return m_dragging; }

  void TouchesBegan(const Touch& t) override;
  void TouchesMoved(const Touch& t) override;
  void TouchesEnded(const Touch& t) override;
  void TouchesCancelled(const Touch& t) override;

 private:
  bool m_dragging = false;
  Point m_start;     // window point where the drag began
  double m_rowY = 0;  // the row's top in the table's content then
};

class TableViewCell : public View {
 public:
  // The part of the row's width the accessory's mark takes at its right end, and the widths of the
  // editing controls.
  static constexpr double kAccessoryWidth = 30;
  static constexpr double kEditControlWidth = 38;
  static constexpr double kReorderControlWidth = 38;
  static constexpr double kDeleteButtonWidth = 72;
  static constexpr double kDeleteButtonHeight = 30;

  enum class Style { Default, Value1, Value2, Subtitle };
  enum class SelectionStyle { None, Blue, Gray };
  // The mark at the row's right end.
  enum class AccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };

  TableViewCell(Style style, std::string reuseIdentifier);
  std::string ClassName() const override { return "TableViewCell"; }

  Style GetStyle() const { return m_style; }
  const std::string& ReuseIdentifier() const { return m_reuseIdentifier; }
  View* ContentView() const { return m_contentView.Get(); }
  Label* TextLabel() const { return m_textLabel.Get(); }
  // Null in the default style.
  Label* DetailTextLabel() const { return m_detailLabel.Get(); }
  // The picture at the row's left end (default style); the text moves right of it while it has an image.
  class ImageView* ImageView() const { return m_imageView.Get(); }
  // A view of the caller's at the row's right end, at its own size, in place of the accessory type's mark.
  View* AccessoryView() const { return m_accessoryView.Get(); }
  void SetAccessoryView(const Ref<View>& v);
  View* BackgroundView() const { return m_backgroundView.Get(); }
  void SetBackgroundView(const Ref<View>& v);
  View* SelectedBackgroundView() const { return m_selectedBackgroundView.Get(); }
  void SetSelectedBackgroundView(const Ref<View>& v);
  SelectionStyle GetSelectionStyle() const { return m_selectionStyle; }
  void SetSelectionStyle(SelectionStyle s) { m_selectionStyle = s; }
  AccessoryType GetAccessoryType() const { return m_accessoryType; }
  void SetAccessoryType(AccessoryType a);
  // Where the accessory type's mark is drawn, in the cell's coordinates: empty when none is shown (no
  // accessory type, an accessory view instead, or the table is editing).
  Rect AccessoryRect() const;
  // The editing controls the row shows now (null when none): the delete or insert control, the reorder
  // handle, the delete confirmation.
  TableViewCellEditControl* EditControl() const { return m_editControl.Get(); }
  TableViewCellReorderControl* ReorderControl() const { return m_reorderControl.Get(); }
  class Button* DeleteConfirmationButton() const { return m_deleteButton.Get(); }
  bool IsSelected() const { return m_selected; }
  virtual void SetSelected(bool selected, bool animated);
  bool IsHighlighted() const { return m_highlighted; }
  virtual void SetHighlighted(bool highlighted, bool animated);
  virtual void PrepareForReuse() {}
  // The table the cell is shown in, or null.
  TableView* GetTableView() const { return m_table; }

  void LayoutSubviews() override;
  void TouchesEnded(const Touch& t) override;

 private:
  friend class TableView;
  Style m_style;
  std::string m_reuseIdentifier;
  Ref<View> m_contentView;
  Ref<Label> m_textLabel;
  Ref<Label> m_detailLabel;
  Ref<class ImageView> m_imageView;
  Ref<View> m_accessoryView;
  Ref<View> m_backgroundView;
  Ref<View> m_selectedBackgroundView;
  SelectionStyle m_selectionStyle = SelectionStyle::Blue;
  AccessoryType m_accessoryType = AccessoryType::None;
  // Editing: what the table asks the row to show (ShowEditing).
  void ShowEditing(TableViewCellEditingStyle style, bool reorder, bool confirming);
  TableViewCellEditingStyle m_editingStyle = TableViewCellEditingStyle::None;
  bool m_reorder = false, m_confirming = false;
  Ref<TableViewCellEditControl> m_editControl;
  Ref<TableViewCellReorderControl> m_reorderControl;
  Ref<class Button> m_deleteButton;
  bool m_selected = false;
  bool m_highlighted = false;
  TableView* m_table = nullptr;
};

class TableView : public ScrollView {
 public:
  enum class Style { Plain, Grouped };
  static constexpr double kDefaultRowHeight = 44;
  static constexpr size_t kMaxReusableCells = 16;  // kept per reuse identifier

  explicit TableView(Rect frame = {}, Style style = Style::Plain);
  ~TableView() override;
  std::string ClassName() const override { return "TableView"; }

  Style GetStyle() const { return m_style; }
  TableViewDataSource* DataSource() const { return m_dataSource; }
  void SetDataSource(TableViewDataSource* d) { m_dataSource = d; }
  TableViewDelegate* Delegate() const { return m_delegate; }
  void SetDelegate(TableViewDelegate* d) { m_delegate = d; }
  double RowHeight() const { return m_rowHeight; }
  void SetRowHeight(double h) { m_rowHeight = h; }
  // A view under the last row, as wide as the table and of its own height; it scrolls with the rows.
  View* TableFooterView() const { return m_footerView.Get(); }
  void SetTableFooterView(const Ref<View>& v);

  void ReloadData();
  int32_t NumberOfSections() const { return static_cast<int32_t>(m_rows.size()); }
  int32_t NumberOfRows(int32_t section) const;
  // A cell the table keeps for reuse under the identifier, or null.
  Ref<TableViewCell> DequeueReusableCell(const std::string& reuseIdentifier);
  // The cell shown for the row, or null when the row is not shown.
  TableViewCell* CellForRow(const IndexPath& path) const;
  std::vector<IndexPath> VisibleRows() const;
  // The row's rectangle in the table's content.
  Rect RectForRow(const IndexPath& path) const;
  double ContentHeight() const;

  // Selects the row (deselecting the one before) and tells the delegate; false for a row that does not
  // exist or that the delegate refuses (WillSelectRow).
  bool SelectRow(const IndexPath& path);
  void DeselectRow(const IndexPath& path, bool animated);
  const IndexPath* SelectedRow() const { return m_hasSelection ? &m_selection : nullptr; }

  // ---- Editing
  bool IsEditing() const { return m_editing; }
  void SetEditing(bool editing, bool animated = false);
  // The editing style the row shows (None while the table is not editing).
  TableViewCellEditingStyle EditingStyleOf(const IndexPath& path);
  // The user presses the row's delete control: false when the table is not editing, the row does not exist
  // or does not show the delete control.
  bool CommitDelete(const IndexPath& path);
  // The user drags the row's reorder handle to to: false when the table is not editing, either row does not
  // exist or the row cannot move.
  bool MoveRowByUser(const IndexPath& from, const IndexPath& to);
  // Takes the rows away after the data source removed them from its model (asks it for the counts again).
  void DeleteRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  TableViewRowAnimation LastRowAnimation() const { return m_lastAnimation; }
  // Scrolls so that the row lies at the position (Top: the row's top at the top, within the content).
  void ScrollToRow(const IndexPath& path, TableViewScrollPosition position, bool animated);

  // The row whose delete confirmation is shown, or null.
  const IndexPath* ConfirmingRow() const { return m_confirming ? &m_confirmRow : nullptr; }

  void LayoutSubviews() override;
  // While editing, a reorder handle under p takes the touch (not the table's scrolling).
  View* HitTest(Point p) override;

 protected:
  void ContentOffsetChanged() override { ShowVisibleRows(); }

 private:
  friend class TableViewCell;
  friend class TableViewCellReorderControl;
  // The row a shown cell is at; false for a cell not shown.
  bool PathOf(const TableViewCell* cell, IndexPath* path) const;
  // Gives a shown cell the editing controls of its row.
  void DressForEditing(TableViewCell& cell, const IndexPath& path);
  void RedressVisible();
  // A touch on a row's delete or insert control; the delete confirmation's press.
  void EditControlTapped(TableViewCell* cell);
  void DeleteConfirmed(TableViewCell* cell);
  // The row under a y of the content, within the section (the last row below the end, the first above).
  IndexPath RowAtContentY(int32_t section, double y) const;
  // Reads the counts again and shows the rows, keeping the content offset.
  void Relayout();
  // Puts the footer view under the last row; its height (0 without one).
  double PlaceFooter();
  void CellTapped(TableViewCell* cell);
  double HeightOf(const IndexPath& path);
  // Shows the cells of the rows in the bounds (asking the data source for new ones).
  void ShowVisibleRows();
  void Recycle(const IndexPath& path);

  Style m_style;
  TableViewDataSource* m_dataSource = nullptr;
  TableViewDelegate* m_delegate = nullptr;
  double m_rowHeight = kDefaultRowHeight;
  std::vector<std::vector<double>> m_rows;  // row tops (in content) per section, plus each section's end
  std::map<IndexPath, Ref<TableViewCell>> m_visible;
  std::map<std::string, std::vector<Ref<TableViewCell>>> m_reusable;
  IndexPath m_selection;
  bool m_hasSelection = false;
  bool m_loaded = false;
  Ref<View> m_footerView;
  bool m_editing = false;
  bool m_confirming = false;
  IndexPath m_confirmRow;
  TableViewRowAnimation m_lastAnimation = TableViewRowAnimation::None;
};

}  // namespace PL
