// Editable table cells of the form screens: a cell that reports editing to its delegate, and the text-field
// cell built on it.
//
// NUITextFieldCell keeps (retains) its text field, becomes the field's delegate and lays it out at
// (content x + 8, content y + 8, content width - 16, 25). Editing may begin unless the cell's delegate
// refuses (then mInlineEditing stays NO); when it begins mInlineEditing is YES. When editing ends the
// delegate is told once and mInlineEditing goes back to NO. Return ends editing. Each change of the text is
// the delegate's to allow (allowed without a delegate). stopEditing() takes the keyboard from the field and
// tells the delegate that editing ended, also when the field was not being edited. The delegate is not
// retained. Main thread only.
#pragma once

#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

class NUIEditableTableViewCell;

class NUIEditableTableViewCellDelegate {
 public:
  virtual ~NUIEditableTableViewCellDelegate() = default;
  // Whether editing may begin in the cell (yes unless a screen says otherwise).
  virtual bool cellShouldBeginEditing(NUIEditableTableViewCell& cell) {
    (void)cell;
    return true;
  }
  virtual void cellDidEndEditing(NUIEditableTableViewCell& cell) { (void)cell; }
  // Whether the characters of the range may become the replacement.
  virtual bool cellIsEditing(NUIEditableTableViewCell& cell, PL::TextRange range, const std::string& replacement) {
    (void)cell, (void)range, (void)replacement;
    return true;
  }
};

class NUIEditableTableViewCell : public PL::TableViewCell {
 public:
  explicit NUIEditableTableViewCell(const std::string& reuseIdentifier);
  std::string ClassName() const override { return "NUIEditableTableViewCell"; }

  // Ends editing in the cell; nothing in this base.
  virtual void stopEditing() {}

  NUIEditableTableViewCellDelegate* mDelegate() const { return m_delegate; }
  void setMDelegate(NUIEditableTableViewCellDelegate* delegate) { m_delegate = delegate; }
  bool mInlineEditing() const { return m_inlineEditing; }
  void setMInlineEditing(bool editing) { m_inlineEditing = editing; }

 private:
  NUIEditableTableViewCellDelegate* m_delegate = nullptr;
  bool m_inlineEditing = false;
};

class NUITextFieldCell : public NUIEditableTableViewCell, public PL::TextFieldDelegate {
 public:
  explicit NUITextFieldCell(const std::string& reuseIdentifier);
  ~NUITextFieldCell() override;
  std::string ClassName() const override { return "NUITextFieldCell"; }

  void setView(const PL::Ref<PL::TextField>& field);
  PL::TextField* mView() const { return m_view.Get(); }
  void LayoutSubviews() override;
  void stopEditing() override;

  // The text field's delegate.
  bool textFieldShouldBeginEditing(PL::TextField& field);
  void textFieldDidEndEditing(PL::TextField& field);
  bool textFieldShouldReturn(PL::TextField& field);
  bool textFieldShouldChangeCharactersInRange(PL::TextField& field, PL::TextRange range, const std::string& replacement);

  bool ShouldBeginEditing(PL::TextField& field) override { return textFieldShouldBeginEditing(field); }
  void DidEndEditing(PL::TextField& field) override { textFieldDidEndEditing(field); }
  bool ShouldReturn(PL::TextField& field) override { return textFieldShouldReturn(field); }
  bool ShouldChangeCharacters(PL::TextField& field, PL::TextRange range, const std::string& replacement) override {
    return textFieldShouldChangeCharactersInRange(field, range, replacement);
  }

 private:
  PL::Ref<PL::TextField> m_view;
};
