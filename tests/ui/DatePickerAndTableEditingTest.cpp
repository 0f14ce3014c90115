// The date picker's wheels (interval, bounds, the user's turn against the program's change) and table
// editing (the delete press, the reorder drag, rows that cannot move, scrolling a row to the top), also by
// touches on the rows' editing controls (the delete control and its confirmation, the reorder handle).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/ScopedTimeZone.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "UiFixture.h"

namespace PL_Test {
namespace {

class DatePickerTest : public UiTest {
 protected:
  // Half an hour off UTC, so that the interval is shown to follow local minutes.
  SE_Test::ScopedTimeZone m_tz{"IST-5:30"};
};

TEST_F(DatePickerTest, ShowsOnlyDatesOnItsWheels) {
  constexpr double kBase = 1700000000 - 1700000000 % 86400;  // 00:00 UTC, 05:30 local
  auto p = PL::Make<PL::DatePicker>();
  p->SetMinuteInterval(30);
  p->SetMinimumDate(kBase + 3600);       // 06:30 local
  p->SetMaximumDate(kBase + 3600 + 86400);
  struct Case {
    double asked, shown;
  } cases[] = {
      {kBase + 3600, kBase + 3600},                       // the minimum
      {kBase + 3600 + 29 * 60 + 59, kBase + 3600},        // within the step: down to it
      {kBase + 3600 + 30 * 60, kBase + 3600 + 30 * 60},   // the next step
      {kBase + 3600 + 47 * 60 + 5, kBase + 3600 + 30 * 60},
      {kBase, kBase + 3600},                              // before the minimum
      {kBase - 86400 * 400.0, kBase + 3600},
      {kBase + 3600 + 86400, kBase + 3600 + 86400},       // the maximum
      {kBase + 3600 + 86400 + 1800, kBase + 3600 + 86400},  // after it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p->Shown(c.asked), c.shown) << static_cast<int64_t>(c.asked - kBase);
    p->SetDate(c.asked);
    EXPECT_EQ(p->Date(), c.shown);
  }
  // Intervals that do not divide the hour are refused.
  for (int32_t bad : {0, -5, 7, 31, 60}) {
    p->SetMinuteInterval(bad);
    EXPECT_EQ(p->MinuteInterval(), 30) << bad;
  }
}

TEST_F(DatePickerTest, OnlyTheUsersTurnThatChangesTheDateSendsValueChanged) {
  auto p = PL::Make<PL::DatePicker>();
  p->SetMinuteInterval(30);
  p->SetMinimumDate(1700000000.0 - 1700000000 % 1800);
  p->SetDate(0);
  const double first = p->Date();
  int changes = 0;
  p->AddTarget(this, [&](PL::Control&) { ++changes; }, PL::ControlEvent::kValueChanged);
  p->SetDate(first + 1800);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(p->Pick(first + 1800 + 60), first + 1800);  // the same wheel position
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(p->Pick(first - 86400), first);
  EXPECT_EQ(changes, 1);
}

// The wheels as window input turns them: a tap on a row above or below the middle, a drag, the mouse wheel
// and, after a touch, the arrow keys of the focused wheel; hours and minutes go round without changing the
// day, rows outside the bounds are marked and cannot be picked.
TEST_F(DatePickerTest, WindowInputTurnsTheWheels) {
  constexpr double kBase = 1700000000 - 1700000000 % 86400;  // 00:00 UTC, Tue Nov 14 05:30 local
  constexpr double kHour = 3600, kDay = 86400;
  auto window = PL::Make<PL::Window>(PL::Rect(0, 0, 320, 480));
  window->MakeKeyAndVisible();
  auto p = PL::Make<PL::DatePicker>(PL::Rect(0, 100, 320, 200));
  window->AddSubview(p);
  p->SetMinuteInterval(30);
  p->SetMinimumDate(kBase + kHour);  // 06:30 local
  p->SetMaximumDate(kBase + kHour + 6 * kDay);
  p->SetDate(kBase + kHour);
  int changes = 0;
  p->AddTarget(this, [&](PL::Control&) { ++changes; }, PL::ControlEvent::kValueChanged);

  ASSERT_EQ(p->WheelCount(), 4);
  struct Title {
    int32_t wheel, offset;
    const char* text;
    bool inRange;
  } titles[] = {
      // The main loop's clock stands at Nov 15 03:43 local: that day is today.
      {0, 0, "Tue Nov 14", true}, {0, 1, "Today", true},          {0, -1, "Mon Nov 13", false},
      {1, 0, "6", true},          {1, 1, "7", true},          {1, -1, "5", false},
      {2, 0, "30", true},         {2, 1, "00", false},        {3, 0, "AM", true},
      {3, 1, "PM", true},         {3, -1, "", false},
  };
  for (const Title& t : titles) {
    bool inRange = !t.inRange;
    EXPECT_EQ(p->Title(t.wheel, t.offset, &inRange), t.text) << t.wheel << " " << t.offset;
    EXPECT_EQ(inRange, t.inRange) << t.wheel << " " << t.offset;
  }

  // A point of a wheel's row, in the window: rows are 40 points high, the middle one is the third.
  auto at = [&](int32_t wheel, int32_t offset) {
    const PL::Rect f = p->WheelFrame(wheel);
    return PL::Point{f.X() + f.Width() / 2, 100 + p->RowHeight() * (offset + PL::DatePicker::kVisibleRows / 2 + 0.5)};
  };
  double expected = kBase + kHour;
  window->Tap(at(1, 1));  // 06:30 -> 07:30
  expected += kHour;
  EXPECT_EQ(p->Date(), expected);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(p->FocusedWheel(), 1);
  EXPECT_TRUE(p->IsFirstResponder());
  window->Tap(at(1, 2));  // 09:30
  expected += 2 * kHour;
  EXPECT_EQ(p->Date(), expected);
  window->Tap(at(1, 0));  // the middle row: nothing
  EXPECT_EQ(p->Date(), expected);
  EXPECT_EQ(changes, 2);
  // A drag upwards brings the next minute row (00, going round in the same hour) to the middle: 09:00.
  window->TouchDown(at(2, 0));
  window->TouchMove(at(2, -1));
  window->TouchUp(at(2, -1));
  expected -= 30 * 60;
  EXPECT_EQ(p->Date(), expected);
  EXPECT_EQ(p->FocusedWheel(), 2);
  // The mouse wheel over the day: one day a notch, either way.
  EXPECT_TRUE(window->ScrollWheel(at(0, 0), {0, 10}));
  expected += kDay;
  EXPECT_EQ(p->Date(), expected);
  EXPECT_TRUE(window->ScrollWheel(at(0, 0), {0, -10}));
  expected -= kDay;
  EXPECT_EQ(p->Date(), expected);
  // Keys turn the focused wheel (the minutes, touched last), and left and right focus another.
  EXPECT_TRUE(p->PressKey(PL::DatePicker::Key::Down));
  expected += 30 * 60;
  EXPECT_EQ(p->Date(), expected);
  EXPECT_TRUE(p->PressKey(PL::DatePicker::Key::Right));
  EXPECT_TRUE(p->PressKey(PL::DatePicker::Key::Down));  // AM -> PM
  expected += 12 * kHour;
  EXPECT_EQ(p->Date(), expected);
  EXPECT_TRUE(p->PressKey(PL::DatePicker::Key::Down));  // no row after PM
  EXPECT_EQ(p->Date(), expected);
  EXPECT_TRUE(p->PressKey(PL::DatePicker::Key::Left));
  EXPECT_TRUE(p->PressKey(PL::DatePicker::Key::Left));
  EXPECT_EQ(p->FocusedWheel(), 1);
  // 21:30 on the hour wheel goes round within the afternoon: 9 -> 10 -> 11 -> 12 (noon).
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(p->PressKey(PL::DatePicker::Key::Down));
  expected += 3 * kHour - 12 * kHour;
  EXPECT_EQ(p->Date(), expected);
  // A picker nobody touched takes no key.
  auto other = PL::Make<PL::DatePicker>();
  EXPECT_FALSE(other->PressKey(PL::DatePicker::Key::Down));
}

class TableEditingTest : public UiTest, public PL::TableViewDataSource, public PL::TableViewDelegate {
 protected:
  int32_t NumberOfRows(PL::TableView&, int32_t) override { return static_cast<int32_t>(rows.size()); }
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& t, const PL::IndexPath& path) override {
    PL::Ref<PL::TableViewCell> c = t.DequeueReusableCell("c");
    if (!c) c = PL::Make<PL::TableViewCell>(PL::TableViewCell::Style::Default, "c");
    c->TextLabel()->SetText(rows[static_cast<size_t>(path.row)]);
    return c;
  }
  bool CanMoveRow(PL::TableView&, const PL::IndexPath& path) override { return path.row != fixedRow; }
  void MoveRow(PL::TableView&, const PL::IndexPath& from, const PL::IndexPath& to) override {
    const std::string r = rows[static_cast<size_t>(from.row)];
    rows.erase(rows.begin() + from.row);
    rows.insert(rows.begin() + to.row, r);
  }
  void CommitEditingStyle(PL::TableView& t, PL::TableViewCellEditingStyle style, const PL::IndexPath& path) override {
    commits.push_back(style);
    rows.erase(rows.begin() + path.row);
    t.DeleteRows({path}, PL::TableViewRowAnimation::Fade);
  }
  PL::TableViewCellEditingStyle EditingStyleForRow(PL::TableView&, const PL::IndexPath& path) override {
    return path.row == plainRow ? PL::TableViewCellEditingStyle::None : PL::TableViewCellEditingStyle::Delete;
  }
  std::vector<std::string> Shown(PL::TableView& t) const {
    std::vector<std::string> out;
    for (const PL::IndexPath& p : t.VisibleRows())
      if (PL::TableViewCell* c = t.CellForRow(p)) out.push_back(c->TextLabel()->Text());
    return out;
  }
  std::vector<std::string> rows{"a", "b", "c", "d"};
  std::vector<PL::TableViewCellEditingStyle> commits;
  int32_t fixedRow = -1, plainRow = -1;
};

TEST_F(TableEditingTest, DeleteAndMoveReachTheModelOnlyWhileEditing) {
  auto t = PL::Make<PL::TableView>(PL::Rect(0, 0, 320, 400));
  t->SetDataSource(this);
  t->SetDelegate(this);
  t->ReloadData();
  EXPECT_FALSE(t->CommitDelete({0, 0}));
  EXPECT_FALSE(t->MoveRowByUser({0, 0}, {0, 2}));
  EXPECT_EQ(t->EditingStyleOf({0, 0}), PL::TableViewCellEditingStyle::None);
  EXPECT_EQ(rows, (std::vector<std::string>{"a", "b", "c", "d"}));

  t->SetEditing(true);
  EXPECT_TRUE(t->MoveRowByUser({0, 0}, {0, 2}));
  EXPECT_EQ(rows, (std::vector<std::string>{"b", "c", "a", "d"}));
  EXPECT_EQ(Shown(*t), rows);
  EXPECT_TRUE(t->MoveRowByUser({0, 2}, {0, 0}));  // and back
  EXPECT_EQ(rows, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_FALSE(t->MoveRowByUser({0, 0}, {0, 4}));  // no such row
  fixedRow = 1;
  EXPECT_FALSE(t->MoveRowByUser({0, 1}, {0, 0}));

  plainRow = 0;
  EXPECT_FALSE(t->CommitDelete({0, 0}));  // a row without the delete control
  EXPECT_TRUE(t->CommitDelete({0, 3}));
  EXPECT_EQ(t->LastRowAnimation(), PL::TableViewRowAnimation::Fade);
  plainRow = -1;
  while (!rows.empty()) ASSERT_TRUE(t->CommitDelete({0, 0}));
  EXPECT_EQ(commits.size(), 4u);
  EXPECT_EQ(t->NumberOfRows(0), 0);
  EXPECT_TRUE(Shown(*t).empty());
  EXPECT_FALSE(t->CommitDelete({0, 0}));
}

// The editing controls each row shows, and what touches on them do to the model: the delete control shows
// the row's confirmation (a second touch, or a touch on another row, takes it away) whose button deletes;
// a handle dragged carries its row to the place under its middle, or back to its own.
TEST_F(TableEditingTest, TouchesOnTheEditingControlsDeleteAndMoveRows) {
  auto window = PL::Make<PL::Window>(PL::Rect(0, 0, 320, 480));
  auto t = PL::Make<PL::TableView>(PL::Rect(0, 40, 320, 400));
  t->SetDataSource(this);
  t->SetDelegate(this);
  window->AddSubview(t);
  t->ReloadData();
  Turn();
  auto centre = [](PL::View* v) { return v->ConvertToWindow({v->Bounds().MidX(), v->Bounds().MidY()}); };
  auto cell = [&](int32_t row) { return t->CellForRow({0, row}); };
  // Not editing: no controls, the content across the row.
  ASSERT_TRUE(cell(0));
  EXPECT_FALSE(cell(0)->EditControl());
  EXPECT_FALSE(cell(0)->ReorderControl());
  EXPECT_EQ(cell(0)->ContentView()->Frame().Width(), 320);

  fixedRow = 3;
  plainRow = 2;
  t->SetEditing(true);
  Turn();
  for (int32_t row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(cell(row));
    EXPECT_EQ(cell(row)->EditControl() != nullptr, row != plainRow);
    EXPECT_EQ(cell(row)->ReorderControl() != nullptr, row != fixedRow);
    EXPECT_FALSE(cell(row)->DeleteConfirmationButton());
    // The content lies between the controls.
    const PL::Rect content = cell(row)->ContentView()->Frame();
    EXPECT_EQ(content.X(), row == plainRow ? 0 : PL::TableViewCell::kEditControlWidth);
    EXPECT_EQ(content.MaxX(), row == fixedRow ? 320 : 320 - PL::TableViewCell::kReorderControlWidth);
  }

  // The delete control: confirmation on, off, on; a touch on another row takes it away.
  window->Tap(centre(cell(1)->EditControl()));
  Turn();
  ASSERT_TRUE(cell(1)->DeleteConfirmationButton());
  EXPECT_EQ(cell(1)->DeleteConfirmationButton()->Title(), "Delete");
  EXPECT_TRUE(cell(1)->EditControl()->IsConfirming());
  EXPECT_TRUE(cell(1)->ReorderControl()->IsHidden());
  ASSERT_TRUE(t->ConfirmingRow());
  EXPECT_EQ(*t->ConfirmingRow(), (PL::IndexPath{0, 1}));
  window->Tap(centre(cell(1)->EditControl()));
  EXPECT_FALSE(cell(1)->DeleteConfirmationButton());
  EXPECT_FALSE(cell(1)->ReorderControl()->IsHidden());
  window->Tap(centre(cell(1)->EditControl()));
  window->Tap(centre(cell(3)->ContentView()));
  EXPECT_FALSE(cell(1)->DeleteConfirmationButton());
  EXPECT_EQ(t->SelectedRow(), nullptr);
  EXPECT_TRUE(commits.empty());
  EXPECT_EQ(rows, (std::vector<std::string>{"a", "b", "c", "d"}));
  // Confirmed: the row goes.
  window->Tap(centre(cell(1)->EditControl()));
  Turn();
  window->Tap(centre(cell(1)->DeleteConfirmationButton()));
  EXPECT_EQ(rows, (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(commits.size(), 1u);
  EXPECT_EQ(Shown(*t), rows);
  EXPECT_EQ(t->ConfirmingRow(), nullptr);

  // Handles: "a" dragged down two rows and a bit lands third; "c" dragged far above the top lands first;
  // a drag of less than half a row leaves the order and puts the row back.
  fixedRow = plainRow = -1;
  t->ReloadData();
  Turn();
  struct Drag {
    int32_t row;
    double dy;
    std::vector<std::string> after;
  } drags[] = {
      {0, 44 * 2 + 10, {"c", "d", "a"}},
      {0, -300, {"c", "d", "a"}},  // the first row cannot go higher
      {1, -60, {"d", "c", "a"}},
      {2, 15, {"d", "c", "a"}},
      {2, -500, {"a", "d", "c"}},
  };
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.row);
    ASSERT_TRUE(cell(d.row) && cell(d.row)->ReorderControl());
    const PL::Point from = centre(cell(d.row)->ReorderControl());
    const double scrolled = t->ContentOffset().y;
    ASSERT_TRUE(window->TouchDown(from));
    window->TouchMove({from.x, from.y + d.dy / 2});
    EXPECT_TRUE(cell(d.row)->ReorderControl()->IsDragging());
    window->TouchMove({from.x, from.y + d.dy});
    window->TouchUp({from.x, from.y + d.dy});
    Turn();
    EXPECT_EQ(t->ContentOffset().y, scrolled);  // the table did not scroll
    EXPECT_EQ(rows, d.after);
    EXPECT_EQ(Shown(*t), rows);
    for (int32_t row = 0; row < 3; ++row) EXPECT_EQ(cell(row)->Frame(), t->RectForRow({0, row}));
  }
  // Editing ended: the controls go.
  t->SetEditing(false);
  EXPECT_FALSE(cell(0)->EditControl());
  EXPECT_FALSE(cell(0)->ReorderControl());
}

TEST_F(TableEditingTest, ScrollToRowPutsTheRowAtTheTopWithinTheContent) {
  rows.clear();
  for (int i = 0; i < 20; ++i) rows.push_back(std::to_string(i));
  auto t = PL::Make<PL::TableView>(PL::Rect(0, 0, 320, 100));
  t->SetRowHeight(50);
  t->SetDataSource(this);
  t->ReloadData();
  t->ScrollToRow({0, 5}, PL::TableViewScrollPosition::Top, false);
  EXPECT_EQ(t->ContentOffset().y, 250);
  EXPECT_EQ(Shown(*t), (std::vector<std::string>{"5", "6"}));
  t->ScrollToRow({0, 19}, PL::TableViewScrollPosition::Top, false);  // the content's end
  EXPECT_EQ(t->ContentOffset().y, 900);
  t->ScrollToRow({0, 20}, PL::TableViewScrollPosition::Top, false);  // no such row: stays
  EXPECT_EQ(t->ContentOffset().y, 900);
}

}  // namespace
}  // namespace PL_Test
