/*
 * Builds the add-device form and carries its input from the text fields to the view manager. The
 * form owns the labels, text fields and switches, and lends most of them to cells that lay them
 * out, watch typing and report editing back to it. The connection switch selects which cell fills
 * the last table row. The add action reads the controls, validates them, locks the form and sends
 * a record; the response handler then shows the outcome, and a timer unlocks the form. Keyboard
 * notifications shift the whole form, guided by the editing flags that the cells keep.
 */
#include "Account/NUIAddTavraboxView.h"

#include <cctype>

#include "Common/NUICustomButtonView.h"
#include "Common/NUILabelControlCell.h"
#include "Common/NUIProgressView.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Image.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Text.h"

namespace {

// Keyboard kinds and the return key, as the text fields store them.
constexpr int32_t kKeyboardDefault = 0;
constexpr int32_t kKeyboardNumbersAndPunctuation = 2;
constexpr int32_t kReturnKeyDone = 9;

// A null field counts as length 0, so callers need no test of their own.
size_t Length(const PL::TextField* field) { return field ? PL::CharacterCount(field->Text()) : 0; }

// The frame may stay empty, because the cell that receives the label places it in LayoutSubviews.
PL::Ref<PL::Label> FormLabel(const std::string& key, const PL::Font& font, PL::Rect frame = {}) {
  auto label = PL::Make<PL::Label>(frame);
  label->SetText(UILocalizedString(key));
  label->SetFont(font);
  label->SetTextColor(PL::Color::Black());
  label->SetAlignment(PL::TextAlignment::Left);
  label->SetBackgroundColor(PL::Color::Clear());
  return label;
}

PL::Ref<PL::TextField> FormField(PL::Rect frame, const std::string& placeholder, int32_t keyboard) {
  auto field = PL::Make<PL::TextField>(frame);
  field->SetBorderStyle(PL::TextField::BorderStyle::Bezel);
  field->SetTextColor(PL::Color::Black());
  field->SetFont(PL::Font::System(17));
  field->SetBackgroundColor(PL::Color::WhiteColor());
  field->SetReturnKeyType(kReturnKeyDone);
  field->SetKeyboardType(keyboard);
  field->SetPlaceholder(placeholder);
  return field;
}

}  // namespace

// ---- NUILabelTextFieldCell

NUILabelTextFieldCell::NUILabelTextFieldCell(double labelLength)
    : NUIEditableTableViewCell(kReuseIdentifier), mLabelLength(labelLength) {
  SetSelectionStyle(PL::TableViewCell::SelectionStyle::None);
}

NUILabelTextFieldCell::~NUILabelTextFieldCell() {
  // The form also holds this field, so it can outlive the cell and must not keep a pointer to it.
  // The comparison leaves a delegate that someone else has set since then untouched.
  if (m_textField && m_textField->Delegate() == this) m_textField->SetDelegate(nullptr);
}

void NUILabelTextFieldCell::LayoutSubviews() {
  NUIEditableTableViewCell::LayoutSubviews();
  const PL::Rect content = ContentView()->Frame();
  if (m_label) m_label->SetFrame(PL::Rect(content.origin.x + 8, content.origin.y + 8, mLabelLength, 25));
  // With a label length of 130 and a content width of 460 at x 0, the label spans 8 to 138 and the
  // field starts at 148 with a width of 460 - 158 = 302. It ends at 450, which leaves a margin of
  // 10.
  if (m_textField)
    m_textField->SetFrame(PL::Rect(content.origin.x + 8 + mLabelLength + 10, content.origin.y + 8,
                                   content.size.width - (mLabelLength + 28), 25));
  // Only the first layout adds the subviews and sets the delegate. The label and field must
  // therefore be set before it; one set later would get a frame but no parent view.
  if (!m_added) {
    m_added = true;
    if (m_label) ContentView()->AddSubview(m_label);
    if (m_textField) {
      ContentView()->AddSubview(m_textField);
      m_textField->SetDelegate(this);
    }
  }
}

void NUILabelTextFieldCell::stopEditing() {
  if (m_textField && m_textField->IsEditing()) m_textField->ResignFirstResponder();
  setMInlineEditing(false);
  // The end is reported even when the field was not being edited, so a delegate must accept an end
  // without a beginning.
  if (mDelegate()) mDelegate()->cellDidEndEditing(*this);
}

bool NUILabelTextFieldCell::ShouldBeginEditing(PL::TextField&) {
  // The delegate may veto editing. The flag is raised only after its consent, because the form's
  // keyboardWillShow reads it to decide whether to move.
  if (mDelegate() && !mDelegate()->cellShouldBeginEditing(*this)) return false;
  setMInlineEditing(true);
  return true;
}

void NUILabelTextFieldCell::DidEndEditing(PL::TextField&) {
  // The delegate is told first, so during this call the cell still reads as editing. In
  // stopEditing the flag is already down when the delegate hears of it.
  if (mDelegate()) mDelegate()->cellDidEndEditing(*this);
  setMInlineEditing(false);
}

bool NUILabelTextFieldCell::ShouldReturn(PL::TextField&) {
  stopEditing();
  return true;
}

bool NUILabelTextFieldCell::ShouldChangeCharacters(PL::TextField&, PL::TextRange range, const std::string& replacement) {
  // The cell sets no limit itself: the form's cellIsEditing decides, and without a delegate every
  // change is accepted.
  return mDelegate() ? mDelegate()->cellIsEditing(*this, range, replacement) : true;
}

// ---- NUIFinderIDTableCell

size_t NUIFinderIDTableCell::FieldSize(int32_t tag) {
  // The sizes add up to 8 + 4 + 8 + 4 + 8 = 32, the length that setFinderId and addtBtnClicked
  // demand. The 0 for other tags makes ShouldChangeCharacters refuse input.
  switch (tag) {
    case 1:
    case 3:
    case 5:
      return 8;
    case 2:
    case 4:
      return 4;
    default:
      return 0;
  }
}

bool NUIFinderIDTableCell::isValidString(const std::string& text) {
  // The cast matters because isxdigit is undefined for negative values, which a plain char can
  // hold for bytes of non-ASCII text.
  return !text.empty() && std::isxdigit(static_cast<unsigned char>(text[0])) != 0;
}

NUIFinderIDTableCell::NUIFinderIDTableCell(const std::string& reuseIdentifier)
    : PL::TableViewCell(PL::TableViewCell::Style::Default, reuseIdentifier) {
  SetSelectionStyle(PL::TableViewCell::SelectionStyle::None);
  // Neighbouring fields are 5 apart: the first ends at 5 + 97 = 102 and the second starts at 107.
  // The last ends at 428, just before the clear button at 434. Each entry also points to the
  // member that receives its field.
  struct Place {
    double x, width;
    const char* placeholder;
    PL::Ref<PL::TextField>* field;
  } places[] = {{5, 97, "########", &mTxt1},
                {107, 56, "####", &mTxt2},
                {168, 97, "########", &mTxt3},
                {270, 56, "####", &mTxt4},
                {331, 97, "########", &mTxt5}};
  // Tags follow the order of the array above. FieldSize, field and jumpToNext all rely on this
  // numbering, so reordering the entries would break them.
  int32_t tag = 1;
  for (const Place& p : places) {
    auto f = PL::Make<PL::TextField>(PL::Rect(p.x, 8, p.width, 25));
    f->SetBorderStyle(PL::TextField::BorderStyle::Bezel);
    f->SetFont(PL::Font::System(14));
    f->SetKeyboardType(kKeyboardDefault);
    f->SetReturnKeyType(kReturnKeyDone);
    f->SetPlaceholder(p.placeholder);
    f->SetTag(tag++);
    f->SetDelegate(this);
    ContentView()->AddSubview(f);
    *p.field = f;
  }
  mClearButton = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(434, 9, 24, 24));
  mClearButton->SetImage(PL::Image::Named("closebutton.png"));
  mClearButton->AddTarget(this, [this](PL::Control&) { onClearAction(); }, PL::ControlEvent::kTouchUpInside);
  ContentView()->AddSubview(mClearButton);
}

NUIFinderIDTableCell::~NUIFinderIDTableCell() {
  // The timer's callback captures this cell, so a pending jump must not fire after the cell is
  // gone.
  if (m_jumpTimer) m_jumpTimer->Invalidate();
  for (int32_t tag = 1; tag <= 5; ++tag)
    if (PL::TextField* f = field(tag); f && f->Delegate() == this) f->SetDelegate(nullptr);
}

PL::TextField* NUIFinderIDTableCell::field(int32_t tag) const {
  switch (tag) {
    case 1:
      return mTxt1.Get();
    case 2:
      return mTxt2.Get();
    case 3:
      return mTxt3.Get();
    case 4:
      return mTxt4.Get();
    case 5:
      return mTxt5.Get();
    default:
      return nullptr;
  }
}

std::optional<std::string> NUIFinderIDTableCell::finderID() const {
  std::string id;
  for (int32_t tag = 1; tag <= 5; ++tag) {
    const PL::TextField* f = field(tag);
    // Only empty fields are caught here. Texts of 8, 4, 8, 4 and 7 characters still give a joined
    // id of 31, which is why addtBtnClicked checks the length as well.
    if (!f || f->Text().empty()) return std::nullopt;
    id += f->Text();
  }
  return id;
}

void NUIFinderIDTableCell::setFinderId(const std::string& text) {
  // Only the length is tested, so supplying hexadecimal digits is up to the caller. The offsets
  // below are running sums of the field sizes: 0, 8, 12, 20 and 24.
  if (text.size() != 32) return;
  mTxt1->SetText(text.substr(0, 8));
  mTxt2->SetText(text.substr(8, 4));
  mTxt3->SetText(text.substr(12, 8));
  mTxt4->SetText(text.substr(20, 4));
  mTxt5->SetText(text.substr(24, 8));
}

void NUIFinderIDTableCell::resignFirstResponderForCurrentTextField() {
  // The pointer is set when editing begins and is not reset when it ends, so it may name a field
  // that is no longer being edited. It is null until the first edit.
  if (mCurrentTextField) mCurrentTextField->ResignFirstResponder();
}

void NUIFinderIDTableCell::onClearAction() {
  for (int32_t tag = 1; tag <= 5; ++tag) field(tag)->SetText("");
  mTxt1->BecomeFirstResponder();
}

void NUIFinderIDTableCell::jumpToNext(int32_t tag) {
  // The search goes forward only. After field 1, with field 2 full and field 3 holding 5 of 8
  // digits, the cursor goes to field 3; gaps in earlier fields are not revisited.
  for (int32_t next = tag + 1; next <= 5; ++next) {
    PL::TextField* f = field(next);
    if (Length(f) < FieldSize(next)) {
      f->BecomeFirstResponder();
      return;
    }
  }
}

bool NUIFinderIDTableCell::ShouldBeginEditing(PL::TextField& f) {
  mCurrentTextField = &f;
  // The form reads this flag through mIsInlineEditing when the keyboard appears; ShouldEndEditing
  // lowers it again.
  m_inlineEditing = true;
  return true;
}

bool NUIFinderIDTableCell::ShouldEndEditing(PL::TextField&) {
  m_inlineEditing = false;
  return true;
}

bool NUIFinderIDTableCell::ShouldReturn(PL::TextField& f) {
  f.ResignFirstResponder();
  return true;
}

bool NUIFinderIDTableCell::ShouldChangeCharacters(PL::TextField& f, PL::TextRange range, const std::string& replacement) {
  // Deletions must pass before the checks below, which would refuse them for a full field or a
  // selected range.
  if (replacement.empty()) return true;  // a deletion
  const int32_t tag = f.Tag();
  const size_t size = FieldSize(tag);
  // This must come before the subtraction below: the type is unsigned, so 0 - 1 would wrap to a
  // huge limit.
  if (size == 0) return false;
  const size_t held = Length(&f);
  // Pasted text is judged by its first character and the field's current length.
  if (held > size - 1 || range.length != 0 || !isValidString(replacement)) return false;
  // The length is taken before the change, so one short of full means that this character fills
  // the field: the eighth digit in field 1 arrives while 7 are held. Field 5 has no successor and
  // starts no jump.
  if (tag <= 4 && held == size - 1) {
    if (m_jumpTimer) m_jumpTimer->Invalidate();
    // The jump waits because the new character is stored only after this method has returned true.
    // Any earlier timer is cancelled first, so at most one jump is pending.
    m_jumpTimer = PL::Timer::Scheduled(kJumpSeconds, false, [this, tag](PL::Timer&) { jumpToNext(tag); });
  }
  return true;
}

// ---- NUIIpPortFieldCell

NUIIpPortFieldCell::NUIIpPortFieldCell(const std::string& reuseIdentifier) : NUIEditableTableViewCell(reuseIdentifier) {
  SetSelectionStyle(PL::TableViewCell::SelectionStyle::None);
}

NUIIpPortFieldCell::~NUIIpPortFieldCell() {
  for (PL::TextField* f : {m_ipField.Get(), m_portField.Get()})
    if (f && f->Delegate() == this) f->SetDelegate(nullptr);
}

void NUIIpPortFieldCell::LayoutSubviews() {
  NUIEditableTableViewCell::LayoutSubviews();
  const PL::Rect c = ContentView()->Frame();
  const double y = c.origin.y + 8;
  struct Place {
    PL::View* view;
    // The address label ends at 108 and its field runs from 118 to 288. The port label runs from
    // 308 to 348, where the port field starts directly and ends at 438.
    PL::Rect frame;
  } places[] = {{m_ipLabel.Get(), PL::Rect(c.origin.x + 8, y, 100, 25)},
                {m_ipField.Get(), PL::Rect(c.origin.x + 118, y, 170, 25)},
                {m_portLabel.Get(), PL::Rect(c.origin.x + 308, y, 40, 25)},
                {m_portField.Get(), PL::Rect(c.origin.x + 348, y, 90, 25)}};
  for (const Place& p : places) {
    if (!p.view) continue;
    p.view->SetFrame(p.frame);
    // Checking the parent keeps repeated layouts from adding a view twice, and lets a label or
    // field that was set after an earlier layout still be added.
    if (p.view->Superview() != ContentView()) ContentView()->AddSubview(PL::Ref<PL::View>(p.view));
  }
  if (m_ipField) m_ipField->SetDelegate(this);
  if (m_portField) m_portField->SetDelegate(this);
}

void NUIIpPortFieldCell::stopEditing() {
  // At most one of the two fields has the cursor, so the port field is tried only when the address
  // field is not being edited.
  if (m_ipField && m_ipField->IsEditing())
    m_ipField->ResignFirstResponder();
  else if (m_portField && m_portField->IsEditing())
    m_portField->ResignFirstResponder();
  // The flag drops before the delegate is told, unlike in DidEndEditing.
  setMInlineEditing(false);
  if (mDelegate()) mDelegate()->cellDidEndEditing(*this);
}

bool NUIIpPortFieldCell::ShouldBeginEditing(PL::TextField&) {
  // As in the label cell, a veto leaves the editing flag unchanged.
  if (mDelegate() && !mDelegate()->cellShouldBeginEditing(*this)) return false;
  setMInlineEditing(true);
  return true;
}

void NUIIpPortFieldCell::DidEndEditing(PL::TextField&) {
  if (mDelegate()) mDelegate()->cellDidEndEditing(*this);
  setMInlineEditing(false);
}

bool NUIIpPortFieldCell::ShouldReturn(PL::TextField&) {
  stopEditing();
  return true;
}

bool NUIIpPortFieldCell::ShouldChangeCharacters(PL::TextField& f, PL::TextRange range, const std::string& replacement) {
  if (replacement.empty()) return true;  // a deletion
  // Typing over a selection is refused in both fields; the user has to delete it first.
  if (range.length != 0) return false;
  // The limits compare the length before the change. A port field holding 6553 has length 4 and
  // takes one more digit; at length 5 it takes none. The address limit of 79 works the same way
  // and admits an 80th character.
  if (&f == m_portField.Get())
    return Length(&f) <= 4 && std::isdigit(static_cast<unsigned char>(replacement[0])) != 0;
  if (&f == m_ipField.Get()) return Length(&f) <= 79;
  return true;
}

// ---- NUIAddTavraboxView

uint32_t NUIAddTavraboxView::PortValue(const std::string& text) {
  // Before each step the value is at most 0xFFFFFFFF, so ten times that plus a digit fits in 64
  // bits.
  uint64_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Large numbers are pinned to the maximum instead of wrapping. 4294967376 cut to 32 bits would
    // become 80 and pass as a valid port; pinned, it stays above kMaxPort and is refused.
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}

NUIAddTavraboxView::NUIAddTavraboxView(NUIViewSwitching* protocolObject)
    : PL::View(PL::Rect(0, 0, 480, 320)), mProtocolObject(protocolObject) {
  createControls();
  PL::NotificationCenter& center = PL::NotificationCenter::Default();
  center.AddObserver(this, kKeyboardWillShow, [this](const PL::Notification&) { keyboardWillShow(); });
  // The form returns only once the keyboard has gone: keyboardWillHide is tied to the notification
  // sent after hiding.
  center.AddObserver(this, kKeyboardDidHide, [this](const PL::Notification&) { keyboardWillHide(); });
}

NUIAddTavraboxView::~NUIAddTavraboxView() {
  // The observers, the message timer, the table and the cells all refer back to this form. Each
  // link is cut here, since any of these objects may be held elsewhere and live longer.
  PL::NotificationCenter::Default().RemoveObserver(this);
  if (mMsgTimer) mMsgTimer->Invalidate();
  if (mTableView) {
    mTableView->SetDataSource(nullptr);
    mTableView->SetDelegate(nullptr);
  }
  for (NUIEditableTableViewCell* cell :
       std::initializer_list<NUIEditableTableViewCell*>{mTavraboxNameCell.Get(), mPwdLabelTextFieldCell.Get(), mIpPortFieldCell.Get()})
    if (cell) cell->setMDelegate(nullptr);
}

void NUIAddTavraboxView::createControls() {
  const double statusBar = 20;
  mBackGroundImage = PL::Make<PL::ImageView>(PL::Rect(0, statusBar, 480, 320 - statusBar));
  mBackGroundImage->SetImage(PL::Image::Named("Striped_Screen_Background.png"));
  AddSubview(mBackGroundImage);
  mButtonBar = PL::Make<PL::ImageView>(PL::Rect(0, 20, 480, 45));
  mButtonBar->SetImage(PL::Image::Named("Black_Title_Bar.png"));
  AddSubview(mButtonBar);

  // Builds one title bar button and wires its touch to a member function, passed as a pointer so
  // that both buttons share this code.
  auto button = [this](PL::Rect frame, const char* picture, const char* key, void (NUIAddTavraboxView::*action)()) {
    auto b = PL::Make<NUICustomButtonView>(frame);
    b->mButton()->SetBackgroundImage(PL::Image::Named(picture));
    b->mLabel()->SetText(UILocalizedString(key));
    b->mLabel()->SetTextColor(PL::Color::WhiteColor());
    b->mButton()->AddTarget(this, [this, action](PL::Control&) { (this->*action)(); }, PL::ControlEvent::kTouchUpInside);
    AddSubview(b);
    return b;
  };
  mCancelButton = button(PL::Rect(6, 24, 80, 35), "80x40_gray_button.png", "TavraboxAddViewCancel",
                         &NUIAddTavraboxView::cancelBtnClicked);
  mAddButton = button(PL::Rect(394, 24, 80, 35), "80x40_green_button.png", "TavraboxAddViewAdd",
                      &NUIAddTavraboxView::addtBtnClicked);
  mTitleLabel = PL::Make<PL::Label>(PL::Rect(100, 23, 280, 35));
  mTitleLabel->SetText(UILocalizedString("TavraboxAddViewTitle"));
  mTitleLabel->SetTextColor(PL::Color::WhiteColor());
  mTitleLabel->SetFont(PL::Font::BoldSystem(16));
  mTitleLabel->SetAlignment(PL::TextAlignment::Center);
  mTitleLabel->SetBackgroundColor(PL::Color::Clear());
  AddSubview(mTitleLabel);

  mTableView = PL::Make<PL::TableView>(PL::Rect(0, 60, 480, 264), PL::TableView::Style::Grouped);
  mTableView->SetBackgroundColor(PL::Color::Clear());
  mTableView->SetOpaque(false);
  // Without scrolling all rows have to fit: five rows of 40.75 take 203.75 of the table's 264, and
  // the rest is left for the spacing of the grouped sections.
  mTableView->SetScrollEnabled(false);
  mTableView->SetDataSource(this);
  mTableView->SetDelegate(this);
  AddSubview(mTableView);

  // The labels and fields belong to the form rather than to the cells. addtBtnClicked can thus
  // read a field whose cell has not been made yet, such as the address while the form is set to
  // finder id.
  mTavraboxNameLabel = FormLabel("TavraboxAddViewTavraboxNameLabelText", PL::Font::BoldSystem(17));
  mPwdLabel = FormLabel("TavraboxAddViewAddPasswordLabel", PL::Font::System(17));
  mIpAddressLabel = FormLabel("TavraboxAddViewIpAddressLabel", PL::Font::System(18), PL::Rect(0, 0, 100, 25));
  mPortLabel = FormLabel("TavraboxAddViewPortLabel", PL::Font::System(18), PL::Rect(0, 0, 50, 25));
  mTavraboxNameTextField = FormField({}, "", kKeyboardDefault);
  mPwdTextField = FormField({}, "", kKeyboardDefault);
  mPwdTextField->SetSecureTextEntry(true);
  mIpAddressTextField = FormField(PL::Rect(0, 0, 150, 25), "###.###.###.###", kKeyboardNumbersAndPunctuation);
  mPortTextField = FormField(PL::Rect(0, 0, 50, 25), "XXXXX", kKeyboardNumbersAndPunctuation);

  // Both switches share this handler, and switchAction tells them apart by address. The cast holds
  // because the handler is attached to switches only.
  auto onSwitch = [this](PL::Control& c) { switchAction(static_cast<PL::Switch&>(c)); };
  mPwdTypeSwitch = PL::Make<PL::Switch>();
  mPwdTypeSwitch->SetOn(true);
  mPwdTypeSwitch->AddTarget(this, onSwitch, PL::ControlEvent::kValueChanged);
  mConnectionTypeSwitch = PL::Make<PL::Switch>();
  mConnectionTypeSwitch->SetOn(true);
  mConnectionTypeSwitch->AddTarget(this, onSwitch, PL::ControlEvent::kValueChanged);
  // This must agree with the switch's initial state: the table picks its last row by this flag,
  // while addtBtnClicked reads the switch itself.
  mConnectByFinderId = true;
}

// ---- Table

int32_t NUIAddTavraboxView::NumberOfSections(PL::TableView&) { return 3; }

int32_t NUIAddTavraboxView::NumberOfRows(PL::TableView&, int32_t section) {
  return section == 0 ? 1 : section <= 2 ? 2 : 0;
}

double NUIAddTavraboxView::HeightForRow(PL::TableView&, const PL::IndexPath&) { return kRowHeight; }

PL::Ref<PL::TableViewCell> NUIAddTavraboxView::CellForRow(PL::TableView&, const PL::IndexPath& path) {
  // A place outside the table's five rows yields an empty reference.
  return PL::Ref<PL::TableViewCell>(obtainTableCellForSectionRow(path.section, path.row));
}

PL::TableViewCell* NUIAddTavraboxView::obtainTableCellForSectionRow(int32_t section, int32_t row) {
  // The cells are made once and kept by the form instead of being recycled by the table, so typed
  // text and delegates survive ReloadData.
  auto textCell = [this](PL::Ref<NUILabelTextFieldCell>& cell, const PL::Ref<PL::Label>& label,
                         const PL::Ref<PL::TextField>& field) {
    if (!cell) {
      cell = PL::Make<NUILabelTextFieldCell>(130);
      cell->setMDelegate(this);
      // The label and field go in before LayoutSubviews, because the cell adds its subviews on the
      // first layout only.
      cell->setMLabel(label);
      cell->setMTextField(field);
      cell->LayoutSubviews();
    }
    return cell.Get();
  };
  auto controlCell = [](PL::Ref<NUILabelControlCell>& cell, const PL::Ref<PL::Switch>& control, const char* key) {
    if (!cell) {
      cell = PL::Make<NUILabelControlCell>("UILabelControlCell_ID");
      cell->setView(control);
      cell->setLabelText(UILocalizedString(key), true);
    }
    return cell.Get();
  };
  if (section == 0 && row == 0) return textCell(mTavraboxNameCell, mTavraboxNameLabel, mTavraboxNameTextField);
  if (section == 1 && row == 0) return controlCell(mPwdTypeCell, mPwdTypeSwitch, "TavraboxAddViewPasswordTypeLabel");
  if (section == 1 && row == 1) return textCell(mPwdLabelTextFieldCell, mPwdLabel, mPwdTextField);
  if (section == 2 && row == 0)
    return controlCell(mConnectTypeCell, mConnectionTypeSwitch, "TavraboxAddViewConnectionTypeLabel");
  if (section == 2 && row == 1) {
    // Only this row depends on the connection type. Both cells are kept once made, so switching
    // back and forth does not lose what was typed. The finder id cell gets no delegate because it
    // applies its typing rules itself.
    if (mConnectByFinderId) {
      if (!mFinderIdTableCell) mFinderIdTableCell = PL::Make<NUIFinderIDTableCell>(NUIFinderIDTableCell::kReuseIdentifier);
      return mFinderIdTableCell.Get();
    }
    if (!mIpPortFieldCell) {
      mIpPortFieldCell = PL::Make<NUIIpPortFieldCell>(NUIIpPortFieldCell::kReuseIdentifier);
      mIpPortFieldCell->setMDelegate(this);
      mIpPortFieldCell->setMIpLabel(mIpAddressLabel);
      mIpPortFieldCell->setMIpField(mIpAddressTextField);
      mIpPortFieldCell->setMPortLabel(mPortLabel);
      mIpPortFieldCell->setMPortField(mPortTextField);
      mIpPortFieldCell->LayoutSubviews();
    }
    return mIpPortFieldCell.Get();
  }
  return nullptr;
}

bool NUIAddTavraboxView::cellIsEditing(NUIEditableTableViewCell& cell, PL::TextRange range, const std::string& replacement) {
  size_t limit = 0;
  PL::TextField* field = nullptr;
  // The sender is recognised by its address. The address and port cell checks its input itself and
  // does not ask here.
  if (&cell == mTavraboxNameCell.Get()) {
    limit = kMaxNameLength;
    field = mTavraboxNameTextField.Get();
  } else if (&cell == mPwdLabelTextFieldCell.Get()) {
    limit = kMaxPasswordLength;
    field = mPwdTextField.Get();
  } else {
    return true;
  }
  if (replacement.empty()) return true;  // a deletion
  // The length is the one before the change: a name of 31 characters accepts another and one of 32
  // does not. Replacing a selection is refused.
  return Length(field) < limit && range.length == 0;
}

// ---- Actions

void NUIAddTavraboxView::switchAction(PL::Switch& sender) {
  // The password type switch needs no action here, since its state is read when the user adds the
  // device.
  if (&sender != mConnectionTypeSwitch.Get()) return;
  mConnectByFinderId = sender.IsOn();
  // Editing ends in the cell that is about to leave the table, before the reload swaps it. Its
  // editing flag would otherwise stay up and mislead keyboardWillShow.
  if (mConnectByFinderId) {
    if (mIpPortFieldCell) mIpPortFieldCell->stopEditing();
  } else if (mFinderIdTableCell) {
    mFinderIdTableCell->resignFirstResponderForCurrentTextField();
  }
  mTableView->ReloadData();
}

void NUIAddTavraboxView::cancelBtnClicked() {
  if (mProtocolObject) mProtocolObject->handleCommand(EAddTavraboxViewCancelCmd, nullptr);
}

void NUIAddTavraboxView::addtBtnClicked() {
  const bool byFinderId = mConnectionTypeSwitch->IsOn();
  // The finder id cell exists only once the table has asked for it. Until then there is no id, and
  // the check below refuses the request.
  const std::optional<std::string> finderId = mFinderIdTableCell ? mFinderIdTableCell->finderID() : std::nullopt;
  const std::string address = mIpAddressTextField->Text();
  const uint32_t port = PortValue(mPortTextField->Text());
  // All conditions are evaluated up front and the first failed one in array order is reported, so
  // the order of entries sets the priority of the alerts. Entries for the connection type not
  // chosen cannot fail: an empty port counts as 0 but is ignored when adding by finder id.
  struct Check {
    bool failed;
    const char* title;
    const char* message;
  } checks[] = {
      {mTavraboxNameTextField->Text().empty(), "TavraboxAddViewInvalidNameHeader", "TavraboxAddViewInvalidNameMsg"},
      {mPwdTextField->Text().empty(), "TavraboxAddViewInvalidPasswordHeader", "TavraboxAddViewInvalidPasswordMsg"},
      {byFinderId && (!finderId || finderId->size() != 32), "TavraboxAddViewInvalidFIDHeader",
       "TavraboxAddViewInvalidFIDMsg"},
      {!byFinderId && !UIIsStringValid(address), "TavraboxAddViewInvalidIPAddHeader", "TavraboxAddViewInvalidIPAddMsg"},
      // A port must lie in 1-65535.
      {!byFinderId && (port == 0 || port > kMaxPort), "TavraboxAddViewInvalidPortHeader", "TavraboxAddViewInvalidPortMsg"},
  };
  for (const Check& c : checks) {
    if (c.failed) {
      showCustomAlert(std::string(c.title), std::string(c.message));
      return;
    }
  }
  auto record = PL::Make<NUITavraboxAddViewData>();
  record->mTavraboxName = mTavraboxNameTextField->Text();
  record->mIsAdminPassWord = mPwdTypeSwitch->IsOn();
  record->mPassword = mPwdTextField->Text();
  record->mIsConnectionTypeFinderId = byFinderId;
  // Only the chosen way to connect is filled in; the other fields keep their defaults of no value
  // or port 0.
  if (byFinderId) {
    record->mFinderId = finderId;
  } else {
    record->mIPAddress = address;
    record->mPortNo = port;
  }
  // A timer left from an earlier outcome would otherwise fire during this request, remove the new
  // progress message and unlock the form too early.
  if (mMsgTimer) mMsgTimer->Invalidate();
  removeSuperViewAndRelease(mProgressView);
  mProgressView = NUIProgressView::initWithMessage(UILocalizedString("DirectoryViewAddingTavraboxText"));
  AddSubview(mProgressView);
  // The touches come back only in msgTimerTriggered, so every add command needs an answer through
  // handleAddTavraboxResponse. The message and the lock are in place before the command goes out,
  // which lets the receiver answer from within the call.
  SetUserInteractionEnabled(false);
  // The record is passed as a plain pointer and this method drops its reference on return, so a
  // receiver that needs it longer must take its own.
  if (mProtocolObject) mProtocolObject->handleCommand(EAddTavraboxViewAddCmd, record.Get());
}

void NUIAddTavraboxView::handleAddTavraboxResponse(bool ok) {
  const std::string message =
      UILocalizedString(ok ? "DirectoryViewAddTavraboxSuccessText" : "DirectoryViewAddTavraboxFailText");
  if (!mProgressView) {
    // An answer without a request of this form still shows its outcome.
    mProgressView = NUIProgressView::initWithMessage(message);
    AddSubview(mProgressView);
  }
  mProgressView->stopAnimation();
  mProgressView->setMessage(message);
  // A second answer restarts the display time, so its message also gets the full 2 seconds.
  if (mMsgTimer) mMsgTimer->Invalidate();
  mMsgTimer = PL::Timer::Scheduled(kMessageSeconds, false, [this](PL::Timer&) { msgTimerTriggered(); });
}

void NUIAddTavraboxView::msgTimerTriggered() {
  mMsgTimer.Reset();
  removeSuperViewAndRelease(mProgressView);
  SetUserInteractionEnabled(true);
}

// ---- Keyboard

void NUIAddTavraboxView::keyboardWillShow() {
  // A negative origin means the form is already shifted. Another show notification, for instance
  // on changing fields, then does not add a second shift.
  const bool moved = Frame().origin.y < 0;
  if (mPwdLabelTextFieldCell && mPwdLabelTextFieldCell->mInlineEditing() && !moved) {
    setPwdFieldMovedUp(true);
    // The flag records which distance was used, so that keyboardWillHide undoes exactly that one.
    // The name field triggers no move.
    mPwdFieldMovedUp = true;
  } else if (((mFinderIdTableCell && mFinderIdTableCell->mIsInlineEditing()) ||
              (mIpPortFieldCell && mIpPortFieldCell->mInlineEditing())) &&
             !moved) {
    setFinderIdFieldMovedUp(true);
    mIpFieldMovedUp = true;
  }
}

void NUIAddTavraboxView::keyboardWillHide() {
  // The recorded move decides here, not the cells' editing flags, which may already be down when
  // the keyboard has gone.
  if (mPwdFieldMovedUp) {
    setPwdFieldMovedUp(false);
    mPwdFieldMovedUp = false;
  } else if (mIpFieldMovedUp) {
    setFinderIdFieldMovedUp(false);
    mIpFieldMovedUp = false;
  }
}

void NUIAddTavraboxView::moveBy(double dy) {
  PL::View::Animate(kMoveSeconds, [this, dy] {
    PL::Rect r = Frame();
    // The height grows by as much as the origin rises, which keeps the bottom edge in place. From
    // y 0 and height 320, a move of 165 gives y -165 and height 485, still ending at 320; a move
    // of -165 restores both.
    r.origin.y -= dy;
    r.size.height += dy;
    SetFrame(r);
  });
}

void NUIAddTavraboxView::setPwdFieldMovedUp(bool up) { moveBy(up ? kPasswordMove : -kPasswordMove); }

// The address move is larger than the password move because its row lies lower, in the last
// section.
void NUIAddTavraboxView::setFinderIdFieldMovedUp(bool up) { moveBy(up ? kAddressMove : -kAddressMove); }
