// The add-a-device form on the manual clock: validation in order (the first failing check's alert, nothing
// sent), the record sent by finder id or by address, the outcome message for 2 s, the typing rules of the
// name, password, address, port and finder-id fields (the cursor moving on after 0.1 s, skipping full
// fields), switching the connection kind, and the keyboard moves.
#include <optional>
#include <string>
#include <vector>

#include "Account/NUIAddTavraboxView.h"
#include "Common/NUICustomAlertView.h"
#include "Common/NUICustomButtonView.h"
#include "Common/NUIProgressView.h"
#include "Common/UIText.h"
#include "Directory/NUITavraBoxItem.h"
#include "ViewManager/ViewCommands.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "platform/ui/Settings.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Text.h"

namespace UI_Test {
namespace {

// What an add record carried.
struct Sent {
  std::string mTavraboxName;
  bool mIsAdminPassWord = false;
  std::string mPassword;
  bool mIsConnectionTypeFinderId = false;
  std::optional<std::string> mFinderId;
  std::optional<std::string> mIPAddress;
  uint32_t mPortNo = 0;
};

// Keeps each command and what the add record it carries held.
class FormProtocol : public UI_Test::ViewSwitchingStandIn {
 public:
  void handleCommand(int32_t command, NUICommandData data) override {
    commands.push_back(command);
    const auto* record = data.As<const NUITavraboxAddViewData>();
    if (command != EAddTavraboxViewAddCmd || !record) return;
    const auto& r = *record;
    records.push_back({r.mTavraboxName, r.mIsAdminPassWord, r.mPassword, r.mIsConnectionTypeFinderId, r.mFinderId,
                       r.mIPAddress, r.mPortNo});
  }
  std::vector<int32_t> commands;
  std::vector<Sent> records;
};

class AddTavraboxViewTest : public CommonTest {
 protected:
  void SetUp() override {
    CommonTest::SetUp();
    WriteWidgetPictures();
    m_root = ShowRootWindow();
    m_form = PL::Make<NUIAddTavraboxView>(&m_protocol);
    m_root->AddSubview(m_form);
    m_form->mTableView->ReloadData();
    m_form->obtainTableCellForSectionRow(2, 1);  // the finder-id cell, as the table shows it
  }
  void TearDown() override {
    m_form.Reset();
    CommonTest::TearDown();
  }
  static std::string L(const char* key) { return UILocalizedString(key); }
  // The alerts on screen as (title, message), taken off the screen.
  std::vector<std::pair<std::string, std::string>> TakeAlerts() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& v : std::vector<PL::Ref<PL::View>>(m_root->Subviews()))
      if (auto* a = dynamic_cast<NUICustomAlertView*>(v.Get())) {
        out.emplace_back(a->mTitle() ? a->mTitle()->Text() : "", a->mMessage() ? a->mMessage()->Text() : "");
        v->RemoveFromSuperview();
      }
    return out;
  }
  void FinderId(const std::string& id) {
    NUIFinderIDTableCell* cell = m_form->mFinderIdTableCell.Get();
    const size_t sizes[] = {8, 4, 8, 4, 8};
    size_t at = 0;
    for (int32_t tag = 1; tag <= 5; ++tag) {
      cell->field(tag)->SetText(at < id.size() ? id.substr(at, sizes[tag - 1]) : "");
      at += sizes[tag - 1];
    }
  }
  void ByAddress(bool address) {
    m_form->mConnectionTypeSwitch->SetOn(!address);
    m_form->mConnectionTypeSwitch->SendActions(PL::ControlEvent::kValueChanged);
  }
  void Add() { m_form->mAddButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside); }
  // Types text into the field (it becomes the first responder first) and returns what it then holds.
  static std::string Type(PL::TextField* field, const std::string& text) {
    field->BecomeFirstResponder();
    field->ReplaceCharacters(PL::TextRange{PL::CharacterCount(field->Text()), 0}, text);
    return field->Text();
  }

  FormProtocol m_protocol;
  PL::View* m_root = nullptr;
  PL::Ref<NUIAddTavraboxView> m_form;
};

constexpr const char* kFid = "00112233445566778899aabbccddeeff";

TEST_F(AddTavraboxViewTest, ValidationStopsAtTheFirstFailingCheck) {
  struct Row {
    const char* name;
    std::string deviceName, password;
    bool byAddress;
    std::string finderId, address, port;
    const char* title;  // null: the record is sent
    const char* message;
  } rows[] = {
      {"no name (and nothing else)", "", "", false, "", "", "", "TavraboxAddViewInvalidNameHeader", "TavraboxAddViewInvalidNameMsg"},
      {"no password", "Den", "", false, kFid, "", "", "TavraboxAddViewInvalidPasswordHeader", "TavraboxAddViewInvalidPasswordMsg"},
      {"finder id of 31 characters", "Den", "pw", false, std::string(kFid).substr(0, 31), "", "", "TavraboxAddViewInvalidFIDHeader", "TavraboxAddViewInvalidFIDMsg"},
      {"finder id with an empty field", "Den", "pw", false, std::string(kFid).substr(0, 12), "", "", "TavraboxAddViewInvalidFIDHeader", "TavraboxAddViewInvalidFIDMsg"},
      {"no address", "Den", "pw", true, "", "", "5001", "TavraboxAddViewInvalidIPAddHeader", "TavraboxAddViewInvalidIPAddMsg"},
      {"empty port", "Den", "pw", true, "", "127.0.0.1", "", "TavraboxAddViewInvalidPortHeader", "TavraboxAddViewInvalidPortMsg"},
      {"port 0", "Den", "pw", true, "", "127.0.0.1", "0", "TavraboxAddViewInvalidPortHeader", "TavraboxAddViewInvalidPortMsg"},
      {"port 65536", "Den", "pw", true, "", "127.0.0.1", "65536", "TavraboxAddViewInvalidPortHeader", "TavraboxAddViewInvalidPortMsg"},
      {"port 99999", "Den", "pw", true, "", "127.0.0.1", "99999", "TavraboxAddViewInvalidPortHeader", "TavraboxAddViewInvalidPortMsg"},
      {"port 65535", "Den", "pw", true, "", "127.0.0.1", "65535", nullptr, nullptr},
      {"port 1", "Den", "pw", true, "", "127.0.0.1", "1", nullptr, nullptr},
      {"by finder id", "Den", "pw", false, kFid, "127.0.0.1", "80", nullptr, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    m_protocol.records.clear();
    ByAddress(r.byAddress);
    m_form->mTavraboxNameTextField->SetText(r.deviceName);
    m_form->mPwdTextField->SetText(r.password);
    FinderId(r.finderId);
    m_form->mIpAddressTextField->SetText(r.address);
    m_form->mPortTextField->SetText(r.port);
    Add();
    if (r.title) {
      EXPECT_EQ(TakeAlerts(), (std::vector<std::pair<std::string, std::string>>{{L(r.title), L(r.message)}}));
      EXPECT_TRUE(m_protocol.records.empty());
      EXPECT_FALSE(m_form->mProgressView);
      EXPECT_TRUE(m_form->IsUserInteractionEnabled());
      // The form keeps what was typed.
      EXPECT_EQ(m_form->mTavraboxNameTextField->Text(), r.deviceName);
      continue;
    }
    EXPECT_TRUE(TakeAlerts().empty());
    ASSERT_EQ(m_protocol.records.size(), 1u);
    const Sent& sent = m_protocol.records[0];
    EXPECT_EQ(sent.mTavraboxName, "Den");
    EXPECT_EQ(sent.mPassword, "pw");
    EXPECT_TRUE(sent.mIsAdminPassWord);
    EXPECT_EQ(sent.mIsConnectionTypeFinderId, !r.byAddress);
    if (r.byAddress) {
      EXPECT_FALSE(sent.mFinderId);
      EXPECT_EQ(sent.mIPAddress, std::optional<std::string>(r.address));
      EXPECT_EQ(sent.mPortNo, static_cast<uint32_t>(std::stoul(r.port)));
    } else {
      EXPECT_EQ(sent.mFinderId, std::optional<std::string>(kFid));
      EXPECT_FALSE(sent.mIPAddress);
      EXPECT_EQ(sent.mPortNo, 0u);
    }
    // Waiting for the answer: the progress message over the form, touches off.
    ASSERT_TRUE(m_form->mProgressView);
    EXPECT_EQ(m_form->mProgressView->mMsgLabel()->Text(), L("DirectoryViewAddingTavraboxText"));
    EXPECT_FALSE(m_form->IsUserInteractionEnabled());
    m_form->handleAddTavraboxResponse(false);
    Advance(std::chrono::milliseconds(2100));
    EXPECT_FALSE(m_form->mProgressView);
  }
  // The guest's password.
  m_protocol.records.clear();
  m_form->mPwdTypeSwitch->SetOn(false);
  m_form->mPwdTypeSwitch->SendActions(PL::ControlEvent::kValueChanged);
  Add();
  ASSERT_EQ(m_protocol.records.size(), 1u);
  EXPECT_FALSE(m_protocol.records[0].mIsAdminPassWord);
}

TEST_F(AddTavraboxViewTest, OutcomeShowsForTwoSecondsThenTouchesReturn) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    m_form->mTavraboxNameTextField->SetText("Den");
    m_form->mPwdTextField->SetText("pw");
    FinderId(kFid);
    Add();
    m_form->handleAddTavraboxResponse(ok);
    ASSERT_TRUE(m_form->mProgressView);
    EXPECT_EQ(m_form->mProgressView->mMsgLabel()->Text(),
              L(ok ? "DirectoryViewAddTavraboxSuccessText" : "DirectoryViewAddTavraboxFailText"));
    Advance(std::chrono::milliseconds(1900));
    EXPECT_TRUE(m_form->mProgressView);
    EXPECT_FALSE(m_form->IsUserInteractionEnabled());
    Advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(m_form->mProgressView);
    EXPECT_TRUE(m_form->IsUserInteractionEnabled());
    // A refused add leaves the typed values for a new try.
    EXPECT_EQ(m_form->mTavraboxNameTextField->Text(), "Den");
  }
  // Cancel sends command 4 without data.
  m_protocol.commands.clear();
  m_form->mCancelButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(m_protocol.commands, std::vector<int32_t>{EAddTavraboxViewCancelCmd});
}

TEST_F(AddTavraboxViewTest, NamePasswordAddressAndPortTypingLimits) {
  ByAddress(true);
  m_form->obtainTableCellForSectionRow(0, 0);
  m_form->obtainTableCellForSectionRow(1, 1);
  m_form->obtainTableCellForSectionRow(2, 1);
  struct Row {
    const char* name;
    PL::TextField* field;
    std::string held;
    std::string typed;
    bool accepted;
  } rows[] = {
      {"32nd name character", m_form->mTavraboxNameTextField.Get(), std::string(31, 'n'), "x", true},
      {"33rd name character", m_form->mTavraboxNameTextField.Get(), std::string(32, 'n'), "x", false},
      {"16th password character", m_form->mPwdTextField.Get(), std::string(15, 'p'), "x", true},
      {"17th password character", m_form->mPwdTextField.Get(), std::string(16, 'p'), "x", false},
      {"5th port digit", m_form->mPortTextField.Get(), "6553", "5", true},
      {"6th port digit", m_form->mPortTextField.Get(), "65535", "1", false},
      {"a letter in the port", m_form->mPortTextField.Get(), "", "a", false},
      {"80th address character", m_form->mIpAddressTextField.Get(), std::string(79, '1'), ".", true},
      {"81st address character", m_form->mIpAddressTextField.Get(), std::string(80, '1'), ".", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.field->SetText(r.held);
    EXPECT_EQ(Type(r.field, r.typed), r.accepted ? r.held + r.typed : r.held);
    // A deletion is always accepted.
    r.field->ReplaceCharacters(PL::TextRange{0, 1}, "");
    r.field->ResignFirstResponder();
  }
  // With text selected, typing is refused.
  m_form->mTavraboxNameTextField->SetText("abc");
  m_form->mTavraboxNameTextField->BecomeFirstResponder();
  EXPECT_FALSE(m_form->mTavraboxNameTextField->ReplaceCharacters(PL::TextRange{0, 2}, "z"));
  m_form->mTavraboxNameTextField->ResignFirstResponder();
}

TEST_F(AddTavraboxViewTest, FinderIdFieldsMoveOnWhenFull) {
  NUIFinderIDTableCell* cell = m_form->mFinderIdTableCell.Get();
  ASSERT_TRUE(cell);
  PL::TextField* f1 = cell->field(1);
  // The 8th character of field 1 moves the cursor to field 2 after 0.1 s.
  f1->SetText("0011223");
  EXPECT_EQ(Type(f1, "3"), "00112233");
  EXPECT_TRUE(f1->IsEditing());
  Advance(std::chrono::milliseconds(50));
  EXPECT_TRUE(f1->IsEditing());
  Advance(std::chrono::milliseconds(60));
  EXPECT_TRUE(cell->field(2)->IsEditing());
  // With field 2 already full it moves on to field 3.
  cell->field(2)->SetText("4455");
  f1->SetText("0011223");
  Type(f1, "3");
  Advance(std::chrono::milliseconds(110));
  EXPECT_TRUE(cell->field(3)->IsEditing());
  // All following fields full: the cursor stays.
  for (int32_t tag : {3, 4, 5}) cell->field(tag)->SetText(tag == 4 ? "8899" : "aabbccdd");
  f1->SetText("0011223");
  Type(f1, "3");
  Advance(std::chrono::milliseconds(110));
  EXPECT_TRUE(f1->IsEditing());
  // The typing rules: hexadecimal digits only, up to the field's size; pasted text is judged by its first
  // character and the field's current length; field 5 never moves on.
  struct Row {
    int32_t tag;
    std::string held;
    std::string typed;
    std::string after;
  } rows[] = {
      {1, "", "g", ""},          {1, "", "A", "A"},         {1, "00112233", "4", "00112233"},
      {2, "", "fz", "fz"},       {2, "", "z0", ""},         {2, "445", "5", "4455"},
      {5, "ccddeef", "f", "ccddeeff"}, {5, "ccddeeff", "0", "ccddeeff"}, {4, "88", "99aa", "8899aa"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.tag) + " " + r.held + " + " + r.typed);
    cell->field(r.tag)->SetText(r.held);
    EXPECT_EQ(Type(cell->field(r.tag), r.typed), r.after);
    Advance(std::chrono::milliseconds(110));
  }
  // finderID: the five texts joined, none while any field is empty; the clear button empties them all.
  cell->setFinderId("00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(cell->finderID(), std::optional<std::string>("00112233445566778899AABBCCDDEEFF"));
  cell->field(3)->SetText("");
  EXPECT_FALSE(cell->finderID());
  cell->setFinderId("00112233445566778899AABBCCDDEEFF");
  cell->mClearButton->SendActions(PL::ControlEvent::kTouchUpInside);
  for (int32_t tag = 1; tag <= 5; ++tag) EXPECT_TRUE(cell->field(tag)->Text().empty());
  EXPECT_TRUE(cell->field(1)->IsEditing());
  EXPECT_FALSE(cell->finderID());
}

TEST_F(AddTavraboxViewTest, SwitchingToAddressEndsFinderIdEditingAndShowsTheAddressRow) {
  NUIFinderIDTableCell* cell = m_form->mFinderIdTableCell.Get();
  EXPECT_EQ(m_form->mTableView->NumberOfSections(), 3);
  EXPECT_EQ(m_form->obtainTableCellForSectionRow(2, 1), cell);
  cell->field(2)->BecomeFirstResponder();
  EXPECT_TRUE(cell->mIsInlineEditing());
  ByAddress(true);
  EXPECT_FALSE(cell->field(2)->IsEditing());
  EXPECT_FALSE(cell->mIsInlineEditing());
  EXPECT_FALSE(m_form->mConnectByFinderId);
  PL::TableViewCell* row = m_form->obtainTableCellForSectionRow(2, 1);
  ASSERT_TRUE(dynamic_cast<NUIIpPortFieldCell*>(row));
  EXPECT_EQ(m_form->mTableView->CellForRow(PL::IndexPath{2, 1}), row);
  // And back: address editing ends, the finder-id row returns (the same cell, its fields kept).
  m_form->mIpAddressTextField->BecomeFirstResponder();
  ByAddress(false);
  EXPECT_FALSE(m_form->mIpAddressTextField->IsEditing());
  EXPECT_EQ(m_form->obtainTableCellForSectionRow(2, 1), cell);
  // The password-type switch changes no row.
  m_form->mPwdTypeSwitch->SetOn(false);
  m_form->mPwdTypeSwitch->SendActions(PL::ControlEvent::kValueChanged);
  EXPECT_TRUE(m_form->mConnectByFinderId);
}

// With an on-screen keyboard (a phone's), the form moves out of its way while the password or the address is
// edited; without one (this platform's: typed on a physical keyboard) nothing moves.
TEST_F(AddTavraboxViewTest, KeyboardMovesTheFormWhileThePasswordOrAddressIsEdited) {
  m_form->obtainTableCellForSectionRow(1, 1);
  const PL::Rect start = m_form->Frame();
  for (const double keyboard : {216.0, 0.0}) {
    SCOPED_TRACE("keyboard " + std::to_string(keyboard));
    PL::Settings::Update([keyboard](PL::Settings& s) { s.onScreenKeyboardHeight = keyboard; });
    const double shown = keyboard > 0 ? 1 : 0;
    ByAddress(false);
    struct Row {
      const char* name;
      PL::TextField* field;
      double move;
    } rows[] = {
        {"password", m_form->mPwdTextField.Get(), 65 * shown},
        {"finder id", m_form->mFinderIdTableCell->field(3), 165 * shown},
        {"name: no move", m_form->mTavraboxNameTextField.Get(), 0},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      m_form->obtainTableCellForSectionRow(0, 0);
      r.field->BecomeFirstResponder();
      Advance(std::chrono::milliseconds(200));
      EXPECT_EQ(m_form->Frame().origin.y, start.origin.y - r.move);
      EXPECT_EQ(m_form->Frame().size.height, start.size.height + r.move);
      r.field->ResignFirstResponder();
      Advance(std::chrono::milliseconds(200));
      EXPECT_EQ(m_form->Frame(), start);
    }
    // By address: the address field moves the form as the finder id does.
    ByAddress(true);
    m_form->obtainTableCellForSectionRow(2, 1);
    m_form->mIpAddressTextField->BecomeFirstResponder();
    Advance(std::chrono::milliseconds(200));
    EXPECT_EQ(m_form->Frame().origin.y, start.origin.y - 165 * shown);
    m_form->mIpAddressTextField->ResignFirstResponder();
    Advance(std::chrono::milliseconds(200));
    EXPECT_EQ(m_form->Frame(), start);
  }
}

TEST_F(AddTavraboxViewTest, PortValue) {
  struct Row {
    const char* text;
    uint32_t value;
  } rows[] = {{"", 0}, {"0", 0}, {"80", 80}, {"65535", 65535}, {"99999", 99999}, {"12ab", 12}, {"a12", 0},
              {"99999999999999", 0xFFFFFFFFu}};
  for (const Row& r : rows) EXPECT_EQ(NUIAddTavraboxView::PortValue(r.text), r.value) << r.text;
}

}  // namespace
}  // namespace UI_Test
