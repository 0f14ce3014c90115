// NUIAddTavraboxView: the full-screen form on which the user adds a device to the account: a name, whether
// the password is the administrator's or the guest's, the password, and either the device's finder id (five
// fields of 8-4-8-4-8 hexadecimal digits) or its network address and port. It validates the input (the
// first failing check shows its alert and nothing is sent), shows a progress message, and sends view
// command 5 with a NUITavraboxAddViewData record; the view manager's answer (handleAddTavraboxResponse:)
// replaces the message with the outcome for 2 s. Cancel sends view command 4.
//
// The form is a grouped table of three sections built from three cell classes of its own:
// NUILabelTextFieldCell (a label and a text field), NUIFinderIDTableCell (the five finder-id fields, each
// full field moving the cursor on to the next one that is not full after 0.1 s) and NUIIpPortFieldCell
// (address and port). A port above 65535 is refused like a port of 0. The form moves up while an on-screen
// keyboard (the keyboard notifications; none where text is typed on a physical keyboard) covers the field
// being edited.
//
// The password is a secret: it goes only into the record sent to the view manager, never into a log. Main
// thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Common/NUIEditableTableViewCell.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Timer.h"
#include "platform/ui/View.h"

class NUIViewSwitching;
class NUICustomButtonView;
class NUILabelControlCell;
class NUIProgressView;
namespace PL {
class Switch;
class ImageView;
}  // namespace PL

// The add form's record of a device to add (the data of view command 5). The password is a secret: never
// logged.
class NUITavraboxAddViewData final : public PL::Object {
 public:
  std::string mTavraboxName;
  bool mIsAdminPassWord = false;  // YES: the administrator's password; NO: the guest's
  std::string mPassword;
  bool mIsConnectionTypeFinderId = false;  // YES: by finder id; NO: by address and port
  std::optional<std::string> mFinderId;    // 32 hexadecimal digits (by finder id)
  std::optional<std::string> mIPAddress;   // as typed (by address)
  uint32_t mPortNo = 0;
};

// A label of a fixed width and a text field beside it; editing is reported to the cell's delegate.
class NUILabelTextFieldCell final : public NUIEditableTableViewCell, public PL::TextFieldDelegate {
 public:
  static constexpr const char* kReuseIdentifier = "UILabelTextFieldCellReuseId";
  explicit NUILabelTextFieldCell(double labelLength);
  ~NUILabelTextFieldCell() override;
  std::string ClassName() const override { return "NUILabelTextFieldCell"; }

  PL::Label* mLabel() const { return m_label.Get(); }
  void setMLabel(const PL::Ref<PL::Label>& label) { m_label = label; }
  PL::TextField* mTextField() const { return m_textField.Get(); }
  void setMTextField(const PL::Ref<PL::TextField>& field) { m_textField = field; }
  // Ends editing of the field (when it is editing) and reports the end.
  void stopEditing() override;
  void LayoutSubviews() override;

  bool ShouldBeginEditing(PL::TextField& field) override;
  void DidEndEditing(PL::TextField& field) override;
  bool ShouldReturn(PL::TextField& field) override;
  bool ShouldChangeCharacters(PL::TextField& field, PL::TextRange range, const std::string& replacement) override;

  double mLabelLength;

 private:
  PL::Ref<PL::Label> m_label;
  PL::Ref<PL::TextField> m_textField;
  bool m_added = false;
};

// The finder id typed in five fields of 8, 4, 8, 4 and 8 hexadecimal digits (tags 1-5) and a clear button.
class NUIFinderIDTableCell final : public PL::TableViewCell, public PL::TextFieldDelegate {
 public:
  static constexpr const char* kReuseIdentifier = "FinderIdCustomCell";
  static constexpr double kJumpSeconds = 0.1;
  // The size of field tag (1-5); 0 for any other tag.
  static size_t FieldSize(int32_t tag);
  // Whether the text's first character is a hexadecimal digit (0-9, a-f, A-F).
  static bool isValidString(const std::string& text);

  explicit NUIFinderIDTableCell(const std::string& reuseIdentifier);
  ~NUIFinderIDTableCell() override;
  std::string ClassName() const override { return "NUIFinderIDTableCell"; }

  // The five texts joined; none when any field is empty.
  std::optional<std::string> finderID() const;
  // Fills the fields from a 32-character text (others are ignored).
  void setFinderId(const std::string& text);
  void resignFirstResponderForCurrentTextField();
  bool mIsInlineEditing() const { return m_inlineEditing; }
  void setMIsInlineEditing(bool editing) { m_inlineEditing = editing; }
  // Empties the fields and puts the cursor into field 1.
  void onClearAction();
  // The first field after the one tagged that is not full takes the cursor; nothing when all are full.
  void jumpToNext(int32_t tag);
  // The field of tag 1-5 (null otherwise).
  PL::TextField* field(int32_t tag) const;

  bool ShouldBeginEditing(PL::TextField& field) override;
  bool ShouldEndEditing(PL::TextField& field) override;
  bool ShouldReturn(PL::TextField& field) override;
  bool ShouldChangeCharacters(PL::TextField& field, PL::TextRange range, const std::string& replacement) override;

  PL::Ref<PL::TextField> mTxt1, mTxt2, mTxt3, mTxt4, mTxt5;
  PL::TextField* mCurrentTextField = nullptr;
  PL::Ref<PL::Button> mClearButton;

 private:
  bool m_inlineEditing = false;
  PL::Ref<PL::Timer> m_jumpTimer;
};

// The address field (up to 80 characters) and the port field (up to five digits) with their labels.
class NUIIpPortFieldCell final : public NUIEditableTableViewCell, public PL::TextFieldDelegate {
 public:
  static constexpr const char* kReuseIdentifier = "IpPortFieldCell_ID";
  explicit NUIIpPortFieldCell(const std::string& reuseIdentifier);
  ~NUIIpPortFieldCell() override;
  std::string ClassName() const override { return "NUIIpPortFieldCell"; }

  PL::Label* mIpLabel() const { return m_ipLabel.Get(); }
  void setMIpLabel(const PL::Ref<PL::Label>& v) { m_ipLabel = v; }
  PL::TextField* mIpField() const { return m_ipField.Get(); }
  void setMIpField(const PL::Ref<PL::TextField>& v) { m_ipField = v; }
  PL::Label* mPortLabel() const { return m_portLabel.Get(); }
  void setMPortLabel(const PL::Ref<PL::Label>& v) { m_portLabel = v; }
  PL::TextField* mPortField() const { return m_portField.Get(); }
  void setMPortField(const PL::Ref<PL::TextField>& v) { m_portField = v; }
  // Ends editing of the address field when it is editing, else of the port field, and reports the end.
  void stopEditing() override;
  void LayoutSubviews() override;

  bool ShouldBeginEditing(PL::TextField& field) override;
  void DidEndEditing(PL::TextField& field) override;
  bool ShouldReturn(PL::TextField& field) override;
  bool ShouldChangeCharacters(PL::TextField& field, PL::TextRange range, const std::string& replacement) override;

 private:
  PL::Ref<PL::Label> m_ipLabel, m_portLabel;
  PL::Ref<PL::TextField> m_ipField, m_portField;
};

class NUIAddTavraboxView final : public PL::View,
                                 public PL::TableViewDataSource,
                                 public PL::TableViewDelegate,
                                 public NUIEditableTableViewCellDelegate {
 public:
  static constexpr size_t kMaxNameLength = 32;
  static constexpr size_t kMaxPasswordLength = 16;
  static constexpr uint32_t kMaxPort = 65535;
  static constexpr double kRowHeight = 40.75;
  static constexpr double kMessageSeconds = 2.0;
  static constexpr double kMoveSeconds = 0.1;
  static constexpr double kPasswordMove = 65;
  static constexpr double kAddressMove = 165;
  // The keyboard notifications the form follows.
  static constexpr const char* kKeyboardWillShow = PL::TextField::kKeyboardWillShowNotification;
  static constexpr const char* kKeyboardDidHide = PL::TextField::kKeyboardDidHideNotification;

  // The port a text names: its leading decimal digits (0 when there are none; large values stay above
  // 65535).
  static uint32_t PortValue(const std::string& text);

  // initWithProtocolObject: the protocol object (the view manager) is not retained.
  explicit NUIAddTavraboxView(NUIViewSwitching* protocolObject);
  ~NUIAddTavraboxView() override;
  std::string ClassName() const override { return "NUIAddTavraboxView"; }

  // The outcome of the add request: the progress message says it for 2 s, then touches are taken again.
  void handleAddTavraboxResponse(bool ok);
  void cancelBtnClicked();
  void addtBtnClicked();
  void switchAction(PL::Switch& sender);
  void keyboardWillShow();
  void keyboardWillHide();
  void setPwdFieldMovedUp(bool up);
  void setFinderIdFieldMovedUp(bool up);
  void msgTimerTriggered();
  // The cell kept for a place of the table (made on first use).
  PL::TableViewCell* obtainTableCellForSectionRow(int32_t section, int32_t row);

  // Table data source and delegate.
  int32_t NumberOfSections(PL::TableView& table) override;
  int32_t NumberOfRows(PL::TableView& table, int32_t section) override;
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView& table, const PL::IndexPath& path) override;
  // The name and password cells' typing rules.
  bool cellIsEditing(NUIEditableTableViewCell& cell, PL::TextRange range, const std::string& replacement) override;

  NUIViewSwitching* mProtocolObject;
  PL::Ref<PL::ImageView> mBackGroundImage, mButtonBar;
  PL::Ref<PL::Label> mTitleLabel;
  PL::Ref<NUICustomButtonView> mCancelButton, mAddButton;
  PL::Ref<PL::TableView> mTableView;
  PL::Ref<NUIProgressView> mProgressView;
  PL::Ref<PL::Label> mTavraboxNameLabel, mPwdLabel, mIpAddressLabel, mPortLabel;
  PL::Ref<PL::TextField> mTavraboxNameTextField, mPwdTextField, mIpAddressTextField, mPortTextField;
  PL::Ref<NUILabelTextFieldCell> mTavraboxNameCell, mPwdLabelTextFieldCell;
  PL::Ref<PL::Switch> mPwdTypeSwitch, mConnectionTypeSwitch;
  PL::Ref<NUILabelControlCell> mPwdTypeCell, mConnectTypeCell;
  PL::Ref<NUIFinderIDTableCell> mFinderIdTableCell;
  PL::Ref<NUIIpPortFieldCell> mIpPortFieldCell;
  bool mConnectByFinderId = true;
  bool mPwdFieldMovedUp = false;
  bool mIpFieldMovedUp = false;

 private:
  void createControls();
  void moveBy(double dy);
  PL::Ref<PL::Timer> mMsgTimer;
};
