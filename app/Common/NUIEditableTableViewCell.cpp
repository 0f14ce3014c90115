/*
 * Connects a text field to a table cell and translates the field's editing callbacks into calls on
 * the cell's delegate. The cell is the field's delegate while it holds it, so setView() and the
 * destructor must undo that link.
 */
#include "Common/NUIEditableTableViewCell.h"

NUIEditableTableViewCell::NUIEditableTableViewCell(const std::string& reuseIdentifier)
    : PL::TableViewCell(PL::TableViewCell::Style::Default, reuseIdentifier) {}

NUITextFieldCell::NUITextFieldCell(const std::string& reuseIdentifier) : NUIEditableTableViewCell(reuseIdentifier) {
  SetSelectionStyle(SelectionStyle::None);
}

NUITextFieldCell::~NUITextFieldCell() {
  // The field may outlive the cell.
  if (m_view && m_view->Delegate() == this) m_view->SetDelegate(nullptr);
}

// A null field just empties the cell. The old field's delegate is cleared only if it is still this
// cell, so a delegate set by someone else survives.
void NUITextFieldCell::setView(const PL::Ref<PL::TextField>& field) {
  if (m_view == field) return;
  if (m_view) {
    if (m_view->Delegate() == this) m_view->SetDelegate(nullptr);
    m_view->RemoveFromSuperview();
  }
  m_view = field;
  if (m_view) {
    m_view->SetDelegate(this);
    ContentView()->AddSubview(m_view);
  }
  SetNeedsLayout();
  // Lays out at once, so the new field has its frame when setView() returns.
  LayoutIfNeeded();
}

void NUITextFieldCell::LayoutSubviews() {
  NUIEditableTableViewCell::LayoutSubviews();
  if (!m_view) return;
  const PL::Rect content = ContentView()->Frame();
  m_view->SetFrame(PL::Rect(content.X() + 8, content.Y() + 8, content.Width() - 16, 25));
}

void NUITextFieldCell::stopEditing() {
  if (!m_view) return;
  // This reference keeps the field alive if a callback during the resign replaces the cell's
  // field.
  PL::Ref<PL::TextField> field = m_view;
  const bool wasEditing = field->IsEditing();
  field->ResignFirstResponder();
  // A field that gave up editing has told us already (its end of editing); otherwise tell the delegate
  // here, so the end is reported exactly once.
  if (!wasEditing || field->IsEditing()) textFieldDidEndEditing(*field);
}

bool NUITextFieldCell::textFieldShouldBeginEditing(PL::TextField& field) {
  (void)field;
  // Asked before the flag is set, so a refusal leaves the editing state untouched.
  if (NUIEditableTableViewCellDelegate* d = mDelegate(); d && !d->cellShouldBeginEditing(*this)) return false;
  setMInlineEditing(true);
  return true;
}

void NUITextFieldCell::textFieldDidEndEditing(PL::TextField& field) {
  (void)field;
  // The delegate is called first and so still sees mInlineEditing as true.
  if (NUIEditableTableViewCellDelegate* d = mDelegate()) d->cellDidEndEditing(*this);
  setMInlineEditing(false);
}

bool NUITextFieldCell::textFieldShouldReturn(PL::TextField& field) {
  (void)field;
  // The field is not told to end editing directly; stopEditing() makes sure the delegate hears of
  // the end once.
  stopEditing();
  return true;
}

bool NUITextFieldCell::textFieldShouldChangeCharactersInRange(PL::TextField& field, PL::TextRange range,
                                                              const std::string& replacement) {
  (void)field;
  NUIEditableTableViewCellDelegate* d = mDelegate();
  return d ? d->cellIsEditing(*this, range, replacement) : true;
}
