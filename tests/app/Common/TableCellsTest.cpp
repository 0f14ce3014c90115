// The shared table cells: directory rows, label-and-control cells and the text-field cell.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Common/NUIDirectoryTableCell.h"
#include "Common/NUIEditableTableViewCell.h"
#include "Common/NUILabelControlCell.h"
#include "app/Common/CommonFixture.h"
#include "platform/ui/GraphicsContext.h"

namespace UI_Test {
namespace {

class TableCellsTest : public CommonTest {};

// ---- Directory rows

TEST_F(TableCellsTest, DirectoryRowTable) {
  // A row can be selected as long as it has a picture or a text. Only the case with neither
  // expects None, and the second case shows that being last does not matter to it.
  struct Case {
    bool picture;
    std::optional<std::string> text;
    bool last;
    PL::TableViewCell::SelectionStyle selection;
  };
  const Case cases[] = {
      {true, std::string("Living room"), false, PL::TableViewCell::SelectionStyle::Gray},
      {true, std::string("Living room"), true, PL::TableViewCell::SelectionStyle::Gray},
      {false, std::string("Den"), false, PL::TableViewCell::SelectionStyle::Gray},
      {true, std::nullopt, false, PL::TableViewCell::SelectionStyle::Gray},
      {false, std::nullopt, true, PL::TableViewCell::SelectionStyle::None},
  };
  // Written before the loop, so that the cases with a picture find it by its name.
  WritePicture("box.png", 150, 45);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture ? "picture, " : "no picture, ") + (c.text ? *c.text : "no text") + (c.last ? ", last" : ""));
    PL::Ref<PL::Image> picture = c.picture ? PL::Image::Named("box.png") : PL::Ref<PL::Image>();
    // The identifier passed here is not the one the cell reports: the check below expects its
    // fixed "DirectoryTableCell".
    PL::Ref<NUIDirectoryTableCell> cell = PL::Make<NUIDirectoryTableCell>(picture, c.text, "AskedIdentifier", c.last);
    EXPECT_EQ(cell->ReuseIdentifier(), "DirectoryTableCell");
    EXPECT_EQ(cell->GetStyle(), PL::TableViewCell::Style::Default);
    EXPECT_EQ(cell->BackgroundColor(), PL::Color::Clear());
    EXPECT_EQ(cell->GetSelectionStyle(), c.selection);
    // The picture and label keep their places when either is absent. The picture ends at y 5 + 45
    // = 50, where the label begins.
    EXPECT_EQ(cell->mImageView()->Frame(), PL::Rect(35, 5, 150, 45));
    EXPECT_EQ(cell->mImageView()->ImageName(), c.picture ? "box.png" : "");
    EXPECT_EQ(cell->mLabel()->Frame(), PL::Rect(20, 50, 200, 22));
    EXPECT_EQ(cell->mLabel()->Text(), c.text.value_or(""));
    EXPECT_EQ(cell->mLabel()->TextColor(), PL::Color::WhiteColor());
    EXPECT_EQ(cell->mLabel()->Alignment(), PL::TextAlignment::Center);
    EXPECT_EQ(cell->mLabel()->NumberOfLines(), 0);
    EXPECT_TRUE(cell->mLabel()->AdjustsFontSizeToFitWidth());

    // The cast gives null for any other kind of background. The assertion then leaves the whole
    // test, later cases included, because the lines below use the pointer.
    auto* background = dynamic_cast<NUIDirectoryTableCellBackGroundView*>(cell->BackgroundView());
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->Frame(), cell->ContentView()->Bounds());
    EXPECT_EQ(background->mDrawUnderLine(), !c.last);
    PL::GraphicsContext context;
    // Drawn by hand into a recording context. For a rectangle 80 high the underline is expected at
    // y 78, 2 above the bottom edge and over the full width of 320; the last row must record no
    // operation at all.
    background->DrawRect(context, PL::Rect(0, 0, 320, 80));
    EXPECT_EQ(context.Describe(), c.last ? "" : "SetLineWidth 2\nSetStrokeColor 0.5 0.5 0.5 1\nStrokeRectWithWidth 0 78 320 1 1\n");

    // Selection is asked of every row, but a row whose style is None must refuse it, so the row
    // with neither picture nor text stays unselected.
    cell->SetSelected(true, false);
    EXPECT_EQ(cell->IsSelected(), c.selection != PL::TableViewCell::SelectionStyle::None);
  }
}

// ---- Label and control cells

template <class Cell>
class LabelControlCellTest : public TableCellsTest {};

// A type parameter of the suite: it names the cell class to build and carries the flag by which
// the shared test bodies choose their expected values.
struct Plain {
  using Cell = NUILabelControlCell;
  static constexpr bool kHighlighted = false;
};
struct Highlighted {
  using Cell = NUIHighlightedLabelControlCell;
  static constexpr bool kHighlighted = true;
};
using CellKinds = ::testing::Types<Plain, Highlighted>;
// Has to stand before the typed tests. Each of them then runs once for Plain and once for
// Highlighted.
TYPED_TEST_SUITE(LabelControlCellTest, CellKinds);

// One cell serves all the cases, so each setView also replaces the control of the case before. The
// label is fetched once and must follow the cell's width through all of them.
TYPED_TEST(LabelControlCellTest, LabelAndControlLayout) {
  using Cell = typename TypeParam::Cell;
  PL::Ref<Cell> cell = PL::Make<Cell>("PrefViewCell");
  EXPECT_EQ(cell->ReuseIdentifier(), "PrefViewCell");
  EXPECT_EQ(cell->GetSelectionStyle(),
            TypeParam::kHighlighted ? PL::TableViewCell::SelectionStyle::Gray : PL::TableViewCell::SelectionStyle::None);
  PL::Label* label = cell->mLabel();
  EXPECT_EQ(label->GetFont(), PL::Font::System(17));
  EXPECT_EQ(label->TextColor(), PL::Color::Black());
  EXPECT_EQ(label->HighlightedTextColor(), PL::Color::Black());
  EXPECT_FALSE(label->IsOpaque());
  EXPECT_EQ(label->BackgroundColor(), PL::Color::Clear());

  struct Case {
    PL::Rect cell;
    PL::Size control;
    // Both kinds put the control 8 points from the right edge and centre it vertically; the
    // highlighted kind rounds y to a whole number. For a 94 x 27 control in a 320 x 44 cell, x is
    // 320 - 94 - 8 = 218 and y is (44 - 27) / 2 = 8.5, or 9 when rounded. The last case rounds the
    // other way, from 7.4 to 7.
    PL::Point plainOrigin, highlightedOrigin;
  };
  const Case cases[] = {
      {PL::Rect(0, 0, 320, 44), {94, 27}, {218, 8.5}, {218, 9}},
      {PL::Rect(0, 0, 480, 44), {94, 27}, {378, 8.5}, {378, 9}},
      {PL::Rect(0, 0, 320, 60), {80, 20}, {232, 20}, {232, 20}},
      {PL::Rect(0, 0, 300, 45), {50, 30.2}, {242, 7.4}, {242, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cell.Width()) + " x " + std::to_string(c.cell.Height()));
    // The frame comes before the view, since the control's expected place is worked out from the
    // cell's new size.
    cell->SetFrame(c.cell);
    // The control starts at (1, 1), which is no expected origin, so a cell that failed to move it
    // would be noticed. Its size must survive the move.
    PL::Ref<PL::View> control = PL::Make<PL::View>(PL::Rect(PL::Point{1, 1}, c.control));
    cell->setView(control);
    EXPECT_EQ(cell->getView(), control.Get());
    EXPECT_EQ(cell->mView(), control.Get());
    EXPECT_EQ(control->Superview(), cell->ContentView());
    const PL::Point origin = TypeParam::kHighlighted ? c.highlightedOrigin : c.plainOrigin;
    // Compared with a small tolerance, because (45 - 30.2) / 2 need not be exactly 7.4 in binary.
    EXPECT_DOUBLE_EQ(control->Frame().X(), origin.x);
    EXPECT_DOUBLE_EQ(control->Frame().Y(), origin.y);
    EXPECT_EQ(control->Frame().size, c.control);
    // The plain label leaves 110 points of the width free, so 320 gives 210; the highlighted one
    // is as wide as the cell. The height stays 25 whatever the cell's height.
    const double labelWidth = TypeParam::kHighlighted ? c.cell.Width() : c.cell.Width() - 110;
    EXPECT_EQ(label->Frame(), PL::Rect(8, 5, labelWidth, 25));
  }
}

TYPED_TEST(LabelControlCellTest, SetViewReplacesTheControl) {
  using Cell = typename TypeParam::Cell;
  PL::Ref<Cell> cell = PL::Make<Cell>("Cell");
  PL::Ref<PL::View> first = PL::Make<PL::View>(PL::Rect(0, 0, 10, 10));
  PL::Ref<PL::View> second = PL::Make<PL::View>(PL::Rect(0, 0, 20, 10));
  cell->setView(first);
  EXPECT_EQ(first->RetainCount(), 3);  // the test, the cell and the content view
  // Replacing must drop both references taken for the first control, the cell's and the content
  // view's, which brings its count from 3 down to the test's own 1.
  cell->setView(second);
  EXPECT_EQ(first->Superview(), nullptr);
  EXPECT_EQ(first->RetainCount(), 1);
  EXPECT_EQ(second->Superview(), cell->ContentView());
  // Null is a valid argument: it takes the present control out and puts nothing in its place.
  cell->setView(nullptr);
  EXPECT_EQ(second->Superview(), nullptr);
  EXPECT_EQ(cell->getView(), nullptr);
}

// The three calls share one cell and their order matters, since the font depends on what went
// before: the same false leaves the system font at first and the bold one at the end.
TYPED_TEST(LabelControlCellTest, LabelTextAndBoldness) {
  using Cell = typename TypeParam::Cell;
  PL::Ref<Cell> cell = PL::Make<Cell>("Cell");
  cell->setLabelText("Wi-Fi quality", false);
  EXPECT_EQ(cell->mLabel()->Text(), "Wi-Fi quality");
  EXPECT_EQ(cell->mLabel()->GetFont(), PL::Font::System(17));
  cell->setLabelText("Log out", true);
  EXPECT_EQ(cell->mLabel()->Text(), "Log out");
  EXPECT_EQ(cell->mLabel()->GetFont(), PL::Font::BoldSystem(17));
  // Not bold leaves the font as it is.
  cell->setLabelText("Help", false);
  EXPECT_EQ(cell->mLabel()->GetFont(), PL::Font::BoldSystem(17));
}

// ---- Text-field cell

class RecordingCellDelegate : public NUIEditableTableViewCellDelegate {
 public:
  // The inline flag is noted as it stands during the call, so the recorded text also fixes the
  // order inside the cell: "begin?" without "inline" means the flag is set only after the answer,
  // and "ended inline" means it is cleared only after the delegate was told.
  bool cellShouldBeginEditing(NUIEditableTableViewCell& cell) override {
    events.push_back(std::string("begin?") + (cell.mInlineEditing() ? " inline" : ""));
    return allowBegin;
  }
  void cellDidEndEditing(NUIEditableTableViewCell& cell) override {
    events.push_back(std::string("ended") + (cell.mInlineEditing() ? " inline" : ""));
  }
  bool cellIsEditing(NUIEditableTableViewCell&, PL::TextRange range, const std::string& replacement) override {
    // Written as location, "+", length and the new text: typing "c" after "ab" gives "change 2+0
    // 'c'".
    events.push_back("change " + std::to_string(range.location) + "+" + std::to_string(range.length) + " '" + replacement + "'");
    return allowChange;
  }
  bool allowBegin = true, allowChange = true;
  std::vector<std::string> events;
};

// Holds a cell with a text field already set as its view. The fixture keeps its own reference to
// each, so a test can replace the field or drop the cell and still look at the other.
class TextFieldCellTest : public TableCellsTest {
 protected:
  void SetUp() override {
    TableCellsTest::SetUp();
    m_cell = PL::Make<NUITextFieldCell>("TextCell");
    m_field = PL::Make<PL::TextField>(PL::Rect(0, 0, 100, 20));
    m_cell->setView(m_field);
  }
  void TearDown() override {
    // The tests' cell delegates are gone by now.
    if (m_cell) m_cell->setMDelegate(nullptr);
    // A test may end with the field still editing, as ChangesAreTheDelegatesToAllow does.
    // Resigning comes after the delegate is cleared, because the end of editing is passed on
    // through the cell to its delegate, here a local of the finished test.
    m_field->ResignFirstResponder();
    m_cell.Reset();
    m_field.Reset();
    TableCellsTest::TearDown();
  }
  PL::Ref<NUITextFieldCell> m_cell;
  PL::Ref<PL::TextField> m_field;
};

TEST_F(TextFieldCellTest, FieldIsKeptAndLaidOut) {
  EXPECT_EQ(m_cell->mView(), m_field.Get());
  EXPECT_EQ(m_field->Delegate(), static_cast<PL::TextFieldDelegate*>(m_cell.Get()));
  EXPECT_EQ(m_field->Superview(), m_cell->ContentView());
  // The field keeps 8 points free on either side: 320 - 16 = 304 here, and 480 - 16 = 464 after
  // the cell is widened.
  EXPECT_EQ(m_field->Frame(), PL::Rect(8, 8, 304, 25));
  EXPECT_EQ(m_cell->GetSelectionStyle(), PL::TableViewCell::SelectionStyle::None);
  m_cell->SetFrame(PL::Rect(0, 0, 480, 44));
  m_cell->LayoutIfNeeded();
  EXPECT_EQ(m_field->Frame(), PL::Rect(8, 8, 464, 25));
}

TEST_F(TextFieldCellTest, EditingTable) {
  struct Case {
    bool delegate, allowBegin;
    bool began;
    // A refusal records the question alone, with no "ended", as editing never started. Without a
    // delegate, editing is allowed and nothing is recorded.
    std::vector<std::string> events;  // after begin, return
  };
  const Case cases[] = {
      {false, true, true, {}},
      {true, true, true, {"begin?", "ended inline"}},
      {true, false, false, {"begin?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.delegate ? "delegate" : "no delegate") + (c.allowBegin ? "" : " refusing"));
    // Lives for one iteration only, so setMDelegate has to come before the field is used in the
    // next one.
    RecordingCellDelegate delegate;
    delegate.allowBegin = c.allowBegin;
    m_cell->setMDelegate(c.delegate ? &delegate : nullptr);
    EXPECT_EQ(m_field->BecomeFirstResponder(), c.began);
    EXPECT_EQ(m_field->IsEditing(), c.began);
    EXPECT_EQ(m_cell->mInlineEditing(), c.began);
    if (c.began) {
      EXPECT_TRUE(m_field->PressReturn());  // return ends editing
      EXPECT_FALSE(m_field->IsEditing());
    }
    // Checked outside the branch, so that it also covers the refused case, where the flag must
    // never have been set.
    EXPECT_FALSE(m_cell->mInlineEditing());
    EXPECT_EQ(delegate.events, c.events);
  }
}

// The delegate could hear of the end twice: from the field as it stops editing and from
// stopEditing itself, which the next test shows telling on its own. Exactly one "ended inline" is
// wanted.
TEST_F(TextFieldCellTest, StopEditingTellsOnce) {
  RecordingCellDelegate delegate;
  m_cell->setMDelegate(&delegate);
  ASSERT_TRUE(m_field->BecomeFirstResponder());
  m_cell->stopEditing();
  EXPECT_FALSE(m_field->IsEditing());
  EXPECT_FALSE(m_cell->mInlineEditing());
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"begin?", "ended inline"}));
}

TEST_F(TextFieldCellTest, StopEditingWhileNotEditingStillTells) {
  RecordingCellDelegate delegate;
  m_cell->setMDelegate(&delegate);
  // The flag is set by hand while the field is idle, so the field has no end of editing to report
  // and the event can only come from stopEditing.
  m_cell->setMInlineEditing(true);
  m_cell->stopEditing();
  EXPECT_FALSE(m_cell->mInlineEditing());
  EXPECT_EQ(delegate.events, std::vector<std::string>{"ended inline"});
  // Without a delegate the flag is cleared all the same.
  m_cell->setMDelegate(nullptr);
  m_cell->setMInlineEditing(true);
  m_cell->stopEditing();
  EXPECT_FALSE(m_cell->mInlineEditing());
}

TEST_F(TextFieldCellTest, ChangesAreTheDelegatesToAllow) {
  // Editing begins before the delegate is set, which is why no "begin?" is among the expected
  // events.
  ASSERT_TRUE(m_field->BecomeFirstResponder());
  EXPECT_TRUE(m_field->TypeText("ab"));  // no delegate: allowed
  RecordingCellDelegate delegate;
  m_cell->setMDelegate(&delegate);
  EXPECT_TRUE(m_field->TypeText("c"));
  delegate.allowChange = false;
  // The refused change is still put to the delegate and recorded, but the text stays "abc".
  EXPECT_FALSE(m_field->ReplaceCharacters({0, 1}, "X"));
  EXPECT_EQ(m_field->Text(), "abc");
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"change 2+0 'c'", "change 0+1 'X'"}));
}

TEST_F(TextFieldCellTest, ReplacedOrOutlivingField) {
  PL::Ref<PL::TextField> other = PL::Make<PL::TextField>();
  // Giving the cell another field must also detach it from the old one, or the old field would go
  // on reporting to this cell.
  m_cell->setView(other);
  EXPECT_EQ(m_field->Delegate(), nullptr);
  EXPECT_EQ(m_field->Superview(), nullptr);
  EXPECT_EQ(other->Delegate(), static_cast<PL::TextFieldDelegate*>(m_cell.Get()));
  // The field outlives its cell: it no longer calls the cell.
  m_cell.Reset();
  EXPECT_EQ(other->Delegate(), nullptr);
  EXPECT_TRUE(other->BecomeFirstResponder());
  EXPECT_TRUE(other->ResignFirstResponder());
  m_cell = PL::Make<NUITextFieldCell>("TextCell");  // for TearDown
}

// In the base class stopEditing has no effect: the flag stays set and the delegate hears nothing.
// Ending an edit is the work of the text-field cell.
TEST_F(TableCellsTest, EditableBaseStopsNothing) {
  PL::Ref<NUIEditableTableViewCell> cell = PL::Make<NUIEditableTableViewCell>("Cell");
  RecordingCellDelegate delegate;
  cell->setMDelegate(&delegate);
  EXPECT_EQ(cell->mDelegate(), &delegate);
  cell->setMInlineEditing(true);
  cell->stopEditing();
  EXPECT_TRUE(cell->mInlineEditing());
  EXPECT_TRUE(delegate.events.empty());
}

}  // namespace
}  // namespace UI_Test
