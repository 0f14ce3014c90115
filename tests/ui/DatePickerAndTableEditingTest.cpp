// The date picker's wheels (interval, bounds, the user's turn against the program's change) and table
// editing (the delete press, the reorder drag, rows that cannot move, scrolling a row to the top).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/ScopedTimeZone.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/TableView.h"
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
