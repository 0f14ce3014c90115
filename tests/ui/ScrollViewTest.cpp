// The scroll view (drags, deceleration, paging, taps through to the content, offsets set in code, the
// release speed of moves handled together, thrown bounces, the wheel, scroll views inside scroll views),
// tables scrolled as scroll views, and the system-sound stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiFixture.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SystemSound.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace PL_Test {
namespace {

using PL::Make;
using PL::Point;
using PL::Rect;
using PL::Ref;

class Recorder : public PL::ScrollViewDelegate {
 public:
  void ScrollViewDidScroll(PL::ScrollView&) override { ++scrolls; }
  void ScrollViewWillBeginDragging(PL::ScrollView& s) override { events.push_back("begin " + X(s)); }
  void ScrollViewDidEndDragging(PL::ScrollView& s, bool decelerate) override {
    events.push_back(std::string(decelerate ? "end+decelerate " : "end ") + X(s));
  }
  void ScrollViewDidEndDecelerating(PL::ScrollView& s) override { events.push_back("stopped " + X(s)); }
  void ScrollViewDidEndScrollingAnimation(PL::ScrollView& s) override { events.push_back("animated " + X(s)); }
  static std::string X(PL::ScrollView& s) { return std::to_string(static_cast<int>(s.ContentOffset().x)); }

  std::vector<std::string> events;
  int scrolls = 0;
};

class ScrollViewTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window = Make<PL::Window>(Rect(0, 0, 480, 320));
    scroll = Make<PL::ScrollView>(Rect(0, 0, 300, 100));
    scroll->SetContentSize({900, 100});
    scroll->SetDelegate(&recorder);
    window->AddSubview(scroll);
  }
  void TearDown() override {
    if (scroll) scroll->SetDelegate(nullptr);
    scroll.Reset();
    window.Reset();
    UiTest::TearDown();
  }
  // A drag of the finger by dx in steps of `step` points every 10 ms, held still for `rest` before lifting.
  void Drag(double fromX, double dx, double step, std::chrono::milliseconds rest) {
    window->TouchDown({fromX, 50});
    const int steps = static_cast<int>(std::abs(dx) / step);
    for (int i = 1; i <= steps; ++i) {
      Advance(10ms);
      window->TouchMove({fromX + (dx > 0 ? 1 : -1) * step * i, 50});
    }
    if (rest.count() > 0) Advance(rest);
    window->TouchUp({fromX + (dx > 0 ? 1 : -1) * step * steps, 50});
  }
  // Runs the loop on the manual clock until the scroll view stops moving (bounded).
  bool SettleWithin(std::chrono::milliseconds limit) {
    for (auto spent = 0ms; spent < limit; spent += 10ms) {
      if (!scroll->IsDecelerating()) return true;
      Advance(10ms);
    }
    return !scroll->IsDecelerating();
  }

  Ref<PL::Window> window;
  Ref<PL::ScrollView> scroll;
  Recorder recorder;
};

TEST_F(ScrollViewTest, ADragFollowsTheFingerWithinTheContent) {
  scroll->SetBounces(false);
  window->TouchDown({150, 50});
  window->TouchMove({145, 50});  // under the drag threshold
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(scroll->ContentOffset(), Point{});
  Advance(10ms);
  window->TouchMove({130, 50});
  EXPECT_TRUE(scroll->IsDragging());
  EXPECT_EQ(scroll->ContentOffset(), (Point{20, 0}));
  window->TouchMove({100, 50});
  EXPECT_EQ(scroll->ContentOffset(), (Point{50, 0}));
  window->TouchMove({-900, 50});
  EXPECT_EQ(scroll->ContentOffset(), (Point{600, 0}));  // the right edge
  window->TouchMove({250, 50});
  EXPECT_EQ(scroll->ContentOffset(), (Point{0, 0}));  // the left edge
  Advance(200ms);  // held still: no speed left
  window->TouchUp({250, 50});
  EXPECT_FALSE(scroll->IsDragging());
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin 0", "end 0"}));
  EXPECT_GT(recorder.scrolls, 0);
}

TEST_F(ScrollViewTest, ABouncingDragPullsPastTheEdgeByHalfAndGoesBack) {
  scroll->SetContentOffset({300, 0});
  Drag(100, -400, 20, 200ms);  // finger left by 400: offset 700, 100 past the edge, shown as 50
  EXPECT_EQ(scroll->ContentOffset(), (Point{650, 0}));
  EXPECT_TRUE(scroll->IsDecelerating());
  ASSERT_TRUE(SettleWithin(2000ms));
  EXPECT_EQ(scroll->ContentOffset(), (Point{600, 0}));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin 300", "end+decelerate 650", "stopped 600"}));
}

TEST_F(ScrollViewTest, AFlingDecaysAndStops) {
  scroll->SetBounces(false);
  scroll->SetContentSize({30000, 100});
  Drag(250, -100, 20, 0ms);  // 20 points per 10 ms: 2000 points a second
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[1], "end+decelerate 100");
  std::vector<double> offsets;
  for (int i = 0; i < 1000 && scroll->IsDecelerating(); ++i) {
    Advance(17ms);
    offsets.push_back(scroll->ContentOffset().x);
  }
  EXPECT_FALSE(scroll->IsDecelerating());
  ASSERT_GT(offsets.size(), 10u);
  for (size_t i = 1; i < offsets.size(); ++i) EXPECT_GE(offsets[i], offsets[i - 1]);
  // The steps shrink: the first tick travels more than the last.
  EXPECT_GT(offsets[1] - offsets[0], offsets.back() - offsets[offsets.size() - 2]);
  // About speed x 0.5 s further (0.998 kept per millisecond).
  EXPECT_NEAR(scroll->ContentOffset().x, 100 + 2000 * 0.499, 60);
  EXPECT_EQ(recorder.events.back(), "stopped " + Recorder::X(*scroll));
  // Nothing moves afterwards.
  const Point at = scroll->ContentOffset();
  Advance(1s);
  EXPECT_EQ(scroll->ContentOffset(), at);
}

TEST_F(ScrollViewTest, AFlingStopsAtTheEdge) {
  scroll->SetBounces(false);
  Drag(250, -100, 20, 0ms);
  ASSERT_TRUE(SettleWithin(3000ms));
  EXPECT_EQ(scroll->ContentOffset(), (Point{600, 0}));
  EXPECT_EQ(recorder.events.back(), "stopped 600");
}

TEST_F(ScrollViewTest, PagingSettlesOnAPage) {
  scroll->SetPagingEnabled(true);
  scroll->SetBounces(false);
  struct Case {
    const char* name;
    double startOffset, dx, step;
    std::chrono::milliseconds rest;
    double page;
    bool settles;  // moves after the release
  };
  const Case cases[] = {
      {"slow, under half a page: back", 0, -100, 10, 200ms, 0, true},
      {"slow, over half a page: on", 0, -200, 10, 200ms, 300, true},
      {"fast, short: on", 300, -40, 20, 0ms, 600, true},
      {"fast backwards: back a page", 600, 40, 20, 0ms, 300, true},
      {"fast at the last page: stays", 600, -20, 20, 0ms, 600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scroll->SetContentOffset({c.startOffset, 0});
    recorder.events.clear();
    Drag(200, c.dx, c.step, c.rest);
    ASSERT_TRUE(SettleWithin(2000ms));
    EXPECT_EQ(scroll->ContentOffset(), (Point{c.page, 0}));
    ASSERT_FALSE(recorder.events.empty());
    if (c.settles)
      EXPECT_EQ(recorder.events.back(), "stopped " + Recorder::X(*scroll));
    else
      EXPECT_EQ(recorder.events.back(), "end " + Recorder::X(*scroll));
  }
}

TEST_F(ScrollViewTest, ATapReachesTheContentAndADragDoesNot) {
  Ref<PL::Button> button = Make<PL::Button>(PL::Button::Type::Custom, Rect(320, 20, 60, 40));
  int taps = 0, downs = 0;
  button->AddTarget(this, [&](PL::Control&) { ++taps; }, PL::ControlEvent::kTouchUpInside);
  button->AddTarget(this, [&](PL::Control&) { ++downs; }, PL::ControlEvent::kTouchDown);
  scroll->AddSubview(button);
  scroll->SetContentOffset({300, 0});
  EXPECT_EQ(window->TouchDown({40, 30}), scroll);
  EXPECT_EQ(downs, 0);  // held back until it is known not to be a drag
  window->TouchUp({40, 30});
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(button->IsHighlighted());

  window->TouchDown({40, 30});
  window->TouchMove({10, 30});
  window->TouchUp({10, 30});
  EXPECT_EQ(taps, 1);
  scroll->SetContentOffset({300, 0});
  window->TouchDown({40, 30});
  window->TouchCancel();
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(downs, 1);

  // Without scrolling the content takes its touches itself.
  scroll->SetScrollEnabled(false);
  EXPECT_EQ(window->TouchDown({40, 30}), button);
  EXPECT_EQ(downs, 2);
  window->TouchUp({40, 30});
  EXPECT_EQ(taps, 2);
}

TEST_F(ScrollViewTest, ATouchStopsADeceleration) {
  scroll->SetBounces(false);
  scroll->SetContentSize({30000, 100});
  Drag(250, -100, 20, 0ms);
  Advance(100ms);
  ASSERT_TRUE(scroll->IsDecelerating());
  window->TouchDown({200, 50});
  EXPECT_FALSE(scroll->IsDecelerating());
  const Point at = scroll->ContentOffset();
  EXPECT_EQ(recorder.events.back(), "stopped " + Recorder::X(*scroll));
  Advance(1s);
  EXPECT_EQ(scroll->ContentOffset(), at);
  window->TouchUp({200, 50});
}

TEST_F(ScrollViewTest, OffsetsSetInCode) {
  scroll->SetContentOffset({5000, 0});
  EXPECT_EQ(scroll->ContentOffset(), (Point{600, 0}));  // kept within the content
  EXPECT_TRUE(recorder.events.empty());
  scroll->SetContentOffset({100, 0}, true);
  EXPECT_EQ(scroll->ContentOffset(), (Point{600, 0}));
  Advance(150ms);
  EXPECT_GT(scroll->ContentOffset().x, 100);
  EXPECT_LT(scroll->ContentOffset().x, 600);
  Advance(200ms);
  EXPECT_EQ(scroll->ContentOffset(), (Point{100, 0}));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"animated 100"}));

  struct Case {
    Rect rect;
    double start, expected;
  };
  const Case cases[] = {
      {Rect(300, 0, 300, 100), 0, 300},  // a page
      {Rect(150, 0, 50, 100), 100, 100},  // shown already
      {Rect(500, 0, 50, 100), 100, 250},  // least move right
      {Rect(20, 0, 50, 100), 100, 20},    // least move left
      {Rect(880, 0, 300, 100), 0, 600},   // past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.X());
    scroll->SetContentOffset({c.start, 0});
    scroll->ScrollRectToVisible(c.rect, false);
    EXPECT_EQ(scroll->ContentOffset(), (Point{c.expected, 0}));
  }
}

TEST_F(ScrollViewTest, InstantAnimationsEndOnTheNextTurn) {
  Instant();
  scroll->SetBounces(false);
  scroll->SetContentSize({30000, 100});
  Drag(250, -100, 20, 0ms);
  ASSERT_TRUE(scroll->IsDecelerating());
  Advance(20ms);
  EXPECT_FALSE(scroll->IsDecelerating());
  EXPECT_EQ(recorder.events.back(), "stopped " + Recorder::X(*scroll));
}

TEST_F(ScrollViewTest, FreedWhileDecelerating) {
  scroll->SetBounces(false);
  Drag(250, -100, 20, 0ms);
  ASSERT_TRUE(scroll->IsDecelerating());
  scroll->RemoveFromSuperview();
  scroll->SetDelegate(nullptr);
  scroll.Reset();
  Advance(1s);  // no timer reaches the freed view
  SUCCEED();
}

// The pointer's moves of one frame are handled together, at one instant of the main loop's clock: the
// release speed is the finger's movement over the last tenth of a second, not the last move over no time.
TEST_F(ScrollViewTest, MovesHandledTogetherGiveTheFingersSpeed) {
  scroll->SetBounces(false);
  scroll->SetContentSize({30000, 100});
  window->TouchDown({250, 50});
  double x = 250;
  for (int frame = 0; frame < 6; ++frame) {
    Advance(std::chrono::microseconds(16667));
    for (int i = 0; i < 3; ++i) window->TouchMove({x -= 5, 50});  // three moves in one frame
  }
  window->TouchUp({x, 50});
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[1], "end+decelerate 90");
  ASSERT_TRUE(SettleWithin(5000ms));
  // 90 points in 0.1 s is 900 points a second: about 0.5 s of it further (0.998 kept per millisecond).
  EXPECT_NEAR(scroll->ContentOffset().x, 90 + 900 * 0.499, 30);

  // A flick whose moves all came in one frame counts them over that frame.
  scroll->SetContentOffset({0, 0});
  recorder.events.clear();
  window->TouchDown({250, 50});
  for (int i = 1; i <= 5; ++i) window->TouchMove({250 - 10.0 * i, 50});
  window->TouchUp({200, 50});
  ASSERT_TRUE(SettleWithin(5000ms));
  EXPECT_NEAR(scroll->ContentOffset().x, 50 + 50 * 60 * 0.499, 60);
}

TEST_F(ScrollViewTest, AThrowAgainstAnEdgeCarriesPastItAndBack) {
  struct Case {
    const char* name;
    double start, dx;
    double edge, farthestPast;  // the offset it ends at; how far past it goes at most
  };
  const Case cases[] = {
      {"against the end", 560, -40, 600, 75},   // a quarter of the 300-point bounds at most
      {"against the start", 40, 40, 0, -75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scroll->SetContentOffset({c.start, 0});
    recorder.events.clear();
    Drag(200, c.dx, 20, 0ms);  // 2000 points a second
    double farthest = scroll->ContentOffset().x;
    for (int i = 0; i < 300 && scroll->IsDecelerating(); ++i) {
      Advance(10ms);
      const double x = scroll->ContentOffset().x;
      if (std::abs(x - c.edge) > std::abs(farthest - c.edge)) farthest = x;
    }
    EXPECT_FALSE(scroll->IsDecelerating());
    EXPECT_EQ(scroll->ContentOffset(), (Point{c.edge, 0}));
    EXPECT_GT(std::abs(farthest - c.edge), 20);
    EXPECT_LE(std::abs(farthest - c.edge), std::abs(c.farthestPast) + 1e-9);
    EXPECT_EQ((farthest - c.edge) * c.farthestPast > 0, true) << farthest;
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events.back(), "stopped " + Recorder::X(*scroll));
  }
}

TEST_F(ScrollViewTest, TheWheelMovesTheContentWithinItsEdges) {
  struct Case {
    const char* name;
    double start;
    Point delta;
    bool moves;
    double end;
  };
  const Case cases[] = {
      {"on", 0, {40, 0}, true, 40},
      {"back", 100, {-40, 0}, true, 60},
      {"up to the end", 580, {40, 0}, true, 600},
      {"at the end", 600, {40, 0}, false, 600},
      {"at the start", 0, {-40, 0}, false, 0},
      {"along the axis without room", 100, {0, 40}, false, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scroll->SetContentOffset({c.start, 0});
    recorder.events.clear();
    EXPECT_EQ(scroll->ScrollByWheel(c.delta), c.moves);
    EXPECT_EQ(scroll->ContentOffset(), (Point{c.end, 0}));
    if (c.moves)
      EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin " + std::to_string(static_cast<int>(c.start)), "end " + Recorder::X(*scroll)}));
    else
      EXPECT_TRUE(recorder.events.empty());
  }
  // Through the window: the scroll view under the point; nothing elsewhere or with scrolling off.
  scroll->SetContentOffset({0, 0});
  EXPECT_TRUE(window->ScrollWheel({150, 50}, {40, 0}));
  EXPECT_EQ(scroll->ContentOffset(), (Point{40, 0}));
  EXPECT_FALSE(window->ScrollWheel({150, 250}, {40, 0}));
  scroll->SetScrollEnabled(false);
  EXPECT_FALSE(window->ScrollWheel({150, 50}, {40, 0}));
  EXPECT_EQ(scroll->ContentOffset(), (Point{40, 0}));
}

TEST_F(ScrollViewTest, TheWheelTurnsAPagedViewAPageAtATime) {
  scroll->SetPagingEnabled(true);
  EXPECT_TRUE(scroll->ScrollByWheel({40, 0}));
  ASSERT_TRUE(SettleWithin(2000ms));
  EXPECT_EQ(scroll->ContentOffset(), (Point{300, 0}));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin 0", "end+decelerate 0", "stopped 300"}));
  // Two quick turns go two pages, reported as one settling.
  recorder.events.clear();
  scroll->SetContentOffset({0, 0});
  EXPECT_TRUE(scroll->ScrollByWheel({40, 0}));
  Advance(50ms);
  EXPECT_TRUE(scroll->ScrollByWheel({80, 0}));
  ASSERT_TRUE(SettleWithin(2000ms));
  EXPECT_EQ(scroll->ContentOffset(), (Point{600, 0}));
  EXPECT_EQ(recorder.events.back(), "stopped 600");
  EXPECT_FALSE(scroll->ScrollByWheel({40, 0}));  // the last page
  EXPECT_TRUE(scroll->ScrollByWheel({-40, 0}));
  ASSERT_TRUE(SettleWithin(2000ms));
  EXPECT_EQ(scroll->ContentOffset(), (Point{300, 0}));
}

// A list that scrolls up and down inside pages that turn sideways: each takes the drags of its own
// direction, a tap reaches the content, and the wheel goes to the one that can move that way.
TEST_F(ScrollViewTest, ScrollViewsInsideScrollViewsShareTouchesByDirection) {
  scroll->SetPagingEnabled(true);
  scroll->SetBounces(false);
  Ref<PL::ScrollView> inner = Make<PL::ScrollView>(Rect(0, 0, 300, 100));
  inner->SetContentSize({300, 400});
  inner->SetBounces(false);
  scroll->AddSubview(inner);
  Ref<PL::Button> button = Make<PL::Button>(PL::Button::Type::Custom, Rect(10, 10, 60, 30));
  int taps = 0;
  button->AddTarget(this, [&](PL::Control&) { ++taps; }, PL::ControlEvent::kTouchUpInside);
  inner->AddSubview(button);

  EXPECT_EQ(window->TouchDown({40, 25}), inner);
  window->TouchUp({40, 25});
  EXPECT_EQ(taps, 1);

  // Up and down: the inner list.
  window->TouchDown({150, 80});
  Advance(10ms);
  window->TouchMove({150, 50});
  window->TouchMove({150, 20});
  Advance(200ms);
  window->TouchUp({150, 20});
  EXPECT_EQ(inner->ContentOffset(), (Point{0, 60}));
  EXPECT_EQ(scroll->ContentOffset(), (Point{0, 0}));
  EXPECT_TRUE(recorder.events.empty());

  // Sideways from inside the list: the pages, from where the finger went down.
  Drag(250, -200, 10, 200ms);
  ASSERT_TRUE(SettleWithin(2000ms));
  EXPECT_EQ(scroll->ContentOffset(), (Point{300, 0}));
  EXPECT_EQ(inner->ContentOffset(), (Point{0, 60}));
  EXPECT_EQ(recorder.events.front(), "begin 0");
  EXPECT_EQ(taps, 1);

  // The wheel: up and down over the list moves the list; sideways goes to the pages.
  scroll->SetContentOffset({0, 0});
  recorder.events.clear();
  EXPECT_TRUE(window->ScrollWheel({150, 50}, {0, 40}));
  EXPECT_EQ(inner->ContentOffset(), (Point{0, 100}));
  EXPECT_TRUE(window->ScrollWheel({150, 50}, {40, 0}));
  ASSERT_TRUE(SettleWithin(2000ms));
  EXPECT_EQ(scroll->ContentOffset(), (Point{300, 0}));
  EXPECT_EQ(inner->ContentOffset(), (Point{0, 100}));
}

// Rows of "r" in a table as tall as 4.5 rows; the delegate records selections.
struct Rows : PL::TableViewDataSource, PL::TableViewDelegate {
  int32_t count = 30;
  int made = 0, asked = 0;
  std::vector<int32_t> selected;
  int32_t NumberOfRows(PL::TableView&, int32_t) override { return count; }
  Ref<PL::TableViewCell> CellForRow(PL::TableView& t, const PL::IndexPath& p) override {
    ++asked;
    Ref<PL::TableViewCell> cell = t.DequeueReusableCell("Row");
    if (!cell) {
      cell = Make<PL::TableViewCell>(PL::TableViewCell::Style::Default, "Row");
      ++made;
    }
    cell->TextLabel()->SetText(std::to_string(p.row));
    return cell;
  }
  void DidSelectRow(PL::TableView&, const PL::IndexPath& p) override { selected.push_back(p.row); }
};

TEST_F(ScrollViewTest, ATableScrollsByDragAndWheelAndUsesItsCellsAgain) {
  Rows rows;
  Ref<PL::TableView> table = Make<PL::TableView>(Rect(0, 110, 300, 198));  // 4.5 rows of 44
  table->SetDataSource(&rows);
  table->SetDelegate(&rows);
  window->AddSubview(table);
  Loop().Perform([] {});
  Turn();  // the first layout loads the table
  ASSERT_EQ(table->VisibleRows().size(), 5u);
  EXPECT_EQ(table->ContentSize().height, 30 * 44);

  // A drag up by 150 points moves the rows with it; a row under the finger is not selected.
  window->TouchDown({100, 290});
  for (int i = 1; i <= 15; ++i) {
    Advance(10ms);
    window->TouchMove({100, 290 - 10.0 * i});
  }
  Advance(200ms);
  window->TouchUp({100, 140});
  EXPECT_EQ(table->ContentOffset(), (Point{0, 150}));
  EXPECT_TRUE(rows.selected.empty());
  ASSERT_NE(table->CellForRow({0, 4}), nullptr);
  EXPECT_EQ(table->CellForRow({0, 0}), nullptr);
  EXPECT_EQ(table->CellForRow({0, 4})->TextLabel()->Text(), "4");

  // A tap (a press that moves less than the drag threshold) selects the row under it.
  window->TouchDown({100, 110 + 4 * 44 - 150 + 20});
  window->TouchMove({104, 110 + 4 * 44 - 150 + 22});
  window->TouchUp({104, 110 + 4 * 44 - 150 + 22});
  EXPECT_EQ(rows.selected, std::vector<int32_t>{4});
  EXPECT_FALSE(table->IsTracking());  // the tap the row passed up did not start a touch of the table's

  // The wheel down to the end: the last row is shown; the cells were used again as rows came and went.
  int turns = 0;
  while (window->ScrollWheel({100, 200}, {0, 40}) && turns < 100) ++turns;
  EXPECT_EQ(table->ContentOffset(), (Point{0, 30 * 44 - 198}));
  ASSERT_NE(table->CellForRow({0, 29}), nullptr);
  EXPECT_EQ(table->CellForRow({0, 29})->TextLabel()->Text(), "29");
  EXPECT_LE(rows.made, 7);
  EXPECT_GT(rows.asked, 25);
  // Every cell in the table is a row in view.
  size_t cells = 0;
  for (const auto& v : table->Subviews()) cells += dynamic_cast<PL::TableViewCell*>(v.Get()) != nullptr;
  EXPECT_EQ(cells, table->VisibleRows().size());

  // A fling back up decelerates and bounces at the top.
  Ref<PL::TableView> hold = table;
  window->TouchDown({100, 150});
  for (int i = 1; i <= 5; ++i) {
    Advance(10ms);
    window->TouchMove({100, 150 + 30.0 * i});
  }
  window->TouchUp({100, 300});
  for (int i = 0; i < 1000 && table->IsDecelerating(); ++i) Advance(10ms);
  EXPECT_FALSE(table->IsDecelerating());
  EXPECT_GE(table->ContentOffset().y, 0);
  ASSERT_NE(table->CellForRow(table->VisibleRows().front()), nullptr);
  table->SetDataSource(nullptr);
  table->SetDelegate(nullptr);
}

// The footer sits under the last row and scrolls with the rows; it follows the rows when their number
// changes. A default cell with a picture shows it fitted into a square at its left end and its text right of
// it; an accessory view sits at its own size at the right end, and the text stops short of it.
TEST_F(ScrollViewTest, AFooterFollowsTheRowsAndACellPlacesItsPictureAndAccessory) {
  Rows rows;
  Ref<PL::TableView> table = Make<PL::TableView>(Rect(0, 110, 300, 198));
  table->SetDataSource(&rows);
  table->SetDelegate(&rows);
  window->AddSubview(table);
  auto footer = Make<PL::Label>(Rect(0, 0, 10, 30));
  table->SetTableFooterView(footer);
  Loop().Perform([] {});
  Turn();
  EXPECT_EQ(table->ContentSize().height, 30 * 44 + 30);
  EXPECT_EQ(footer->Frame(), Rect(0, 30 * 44, 300, 30));
  int turns = 0;
  while (window->ScrollWheel({100, 200}, {0, 40}) && turns < 100) ++turns;
  EXPECT_EQ(table->ContentOffset(), (Point{0, 30 * 44 + 30 - 198}));

  rows.count = 2;
  table->ReloadData();
  EXPECT_EQ(footer->Frame(), Rect(0, 2 * 44, 300, 30));
  EXPECT_EQ(table->ContentSize().height, 2 * 44 + 30);
  table->SetTableFooterView(nullptr);
  EXPECT_EQ(footer->Superview(), nullptr);
  Turn();
  EXPECT_EQ(table->ContentSize().height, 2 * 44);

  auto cell = Make<PL::TableViewCell>(PL::TableViewCell::Style::Default, "Row");
  cell->SetFrame(Rect(0, 0, 300, 44));
  cell->LayoutSubviews();
  EXPECT_TRUE(cell->ImageView()->IsHidden());  // no picture: the text from the left end
  EXPECT_EQ(cell->TextLabel()->Frame(), Rect(10, 0, 280, 44));
  cell->ImageView()->SetImage(PL::Image::Create(PL::Size(100, 50)));
  cell->SetAccessoryView(Make<PL::View>(Rect(0, 0, 12, 20)));
  cell->LayoutSubviews();
  EXPECT_FALSE(cell->ImageView()->IsHidden());
  EXPECT_EQ(cell->ImageView()->Frame(), Rect(0, 11, 44, 22));
  EXPECT_EQ(cell->AccessoryView()->Frame(), Rect(278, 12, 12, 20));
  EXPECT_EQ(cell->TextLabel()->Frame(), Rect(54, 0, 214, 44));
  table->SetDataSource(nullptr);
  table->SetDelegate(nullptr);
}

// ---- System sounds

TEST_F(ScrollViewTest, SystemSoundsAreRegisteredPlayedAndDisposed) {
  EXPECT_EQ(PL::SystemSound::Create(""), 0u);
  EXPECT_EQ(PL::SystemSound::Create(Resource("missing.caf")), 0u);
  EXPECT_EQ(PL::SystemSound::Create(m_resources.Path()), 0u);  // a folder
  WriteResource("tock.caf", "not really a sound");
  const PL::SystemSound::Id a = PL::SystemSound::Create(Resource("tock.caf"));
  const PL::SystemSound::Id b = PL::SystemSound::Create(Resource("tock.caf"));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(PL::SystemSound::RegisteredCount(), 2u);
  EXPECT_TRUE(PL::SystemSound::Play(a));
  EXPECT_TRUE(PL::SystemSound::Play(a));
  EXPECT_TRUE(PL::SystemSound::Play(b));
  EXPECT_FALSE(PL::SystemSound::Play(0));
  EXPECT_EQ(PL::SystemSound::PlayCount(a), 2u);
  EXPECT_EQ(PL::SystemSound::Played(), (std::vector<std::string>(3, Resource("tock.caf"))));
  EXPECT_TRUE(PL::SystemSound::Dispose(a));
  EXPECT_FALSE(PL::SystemSound::Dispose(a));
  EXPECT_FALSE(PL::SystemSound::Play(a));
  EXPECT_EQ(PL::SystemSound::RegisteredCount(), 1u);
}

}  // namespace
}  // namespace PL_Test
