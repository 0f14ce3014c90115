// The view tree: order of subviews, removal and reference counts, hit testing and touch delivery, layout
// at the end of a turn, the text metric and the recording graphics context.
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/ui/Control.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace PL_Test {
namespace {

using PL::Make;
using PL::Point;
using PL::Rect;
using PL::Ref;
using PL::View;

std::vector<int32_t> Tags(const View& v) {
  std::vector<int32_t> out;
  for (const auto& s : v.Subviews()) out.push_back(s->Tag());
  return out;
}

Ref<View> Tagged(int32_t tag, Rect frame = {}) {
  Ref<View> v = Make<View>(frame);
  v->SetTag(tag);
  return v;
}

class ViewTreeTest : public UiTest {};

TEST_F(ViewTreeTest, SubviewOrderAndMoves) {
  Ref<View> root = Make<View>(Rect(0, 0, 100, 100));
  Ref<View> a = Tagged(1), b = Tagged(2), c = Tagged(3), d = Tagged(4);
  root->AddSubview(a);
  root->AddSubview(b);
  root->AddSubview(c);
  EXPECT_EQ(Tags(*root), (std::vector<int32_t>{1, 2, 3}));
  root->InsertSubviewBelow(d.Get(), b.Get());
  EXPECT_EQ(Tags(*root), (std::vector<int32_t>{1, 4, 2, 3}));
  root->InsertSubviewBelow(c.Get(), a.Get());  // a move within the same superview
  EXPECT_EQ(Tags(*root), (std::vector<int32_t>{3, 1, 4, 2}));
  root->InsertSubviewAbove(c.Get(), b.Get());
  EXPECT_EQ(Tags(*root), (std::vector<int32_t>{1, 4, 2, 3}));
  root->InsertSubviewAbove(a.Get(), d.Get());
  EXPECT_EQ(Tags(*root), (std::vector<int32_t>{4, 1, 2, 3}));
  root->BringSubviewToFront(d.Get());
  root->SendSubviewToBack(c.Get());
  EXPECT_EQ(Tags(*root), (std::vector<int32_t>{3, 1, 2, 4}));
  root->AddSubview(b);  // adding again brings it to the front
  EXPECT_EQ(Tags(*root), (std::vector<int32_t>{3, 1, 4, 2}));
  Ref<View> sibling = Tagged(9);
  root->InsertSubviewBelow(Tagged(5).Get(), sibling.Get());  // a sibling elsewhere: on top
  EXPECT_EQ(Tags(*root).back(), 5);
  // Moving a view to another superview takes it out of the first.
  Ref<View> other = Make<View>();
  other->AddSubview(a);
  EXPECT_EQ(a->Superview(), other.Get());
  EXPECT_EQ(Tags(*root), (std::vector<int32_t>{3, 4, 2, 5}));
  // A view never becomes its own ancestor.
  a->AddSubview(other);
  EXPECT_EQ(other->Superview(), nullptr);
  a->AddSubview(a);
  EXPECT_TRUE(a->Subviews().empty());
  EXPECT_EQ(root->ViewWithTag(4), d.Get());
  EXPECT_EQ(root->ViewWithTag(77), nullptr);
}

TEST_F(ViewTreeTest, RemovalAndReferenceCounts) {
  Ref<View> root = Make<View>();
  Ref<View> child = Make<View>();
  EXPECT_EQ(child->RetainCount(), 1);
  root->AddSubview(child);
  EXPECT_EQ(child->RetainCount(), 2);  // the superview holds it
  root->InsertSubviewBelow(child.Get(), nullptr);
  EXPECT_EQ(child->RetainCount(), 2);
  child->RemoveFromSuperview();
  EXPECT_EQ(child->RetainCount(), 1);
  EXPECT_EQ(child->Superview(), nullptr);
  child->RemoveFromSuperview();  // no superview: nothing happens
  EXPECT_EQ(child->RetainCount(), 1);

  // A view whose only owner is its superview goes with the removal.
  struct Watched : View {
    explicit Watched(bool* gone) : gone(gone) {}
    ~Watched() override { *gone = true; }
    bool* gone;
  };
  bool gone = false;
  root->AddSubview(Make<Watched>(&gone));
  EXPECT_FALSE(gone);
  root->Subviews().back()->RemoveFromSuperview();
  EXPECT_TRUE(gone);

  // A superview that goes first leaves its subviews without one.
  root->AddSubview(child);
  root.Reset();
  EXPECT_EQ(child->Superview(), nullptr);
  EXPECT_EQ(child->RetainCount(), 1);
}

TEST_F(ViewTreeTest, HitTestingSkipsHiddenTransparentAndInertViews) {
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<View> panel = Tagged(1, Rect(100, 100, 200, 100));
  Ref<View> left = Tagged(2, Rect(0, 0, 100, 100));
  Ref<View> right = Tagged(3, Rect(100, 0, 100, 100));
  Ref<View> overlap = Tagged(4, Rect(50, 0, 100, 50));
  window->AddSubview(panel);
  panel->AddSubview(left);
  panel->AddSubview(right);
  panel->AddSubview(overlap);
  struct Case {
    const char* name;
    std::function<void()> change;
    Point at;
    int32_t tag;  // -1: nothing; 0: the window
  };
  const Case cases[] = {
      {"inside left", [] {}, {110, 160}, 2},
      {"inside right", [] {}, {290, 190}, 3},
      {"topmost of two", [] {}, {160, 110}, 4},
      {"outside every view but the window", [] {}, {10, 10}, 0},
      {"outside the window", [] {}, {500, 10}, -1},
      {"negative", [] {}, {-1, -1}, -1},
      {"hidden view", [&] { overlap->SetHidden(true); }, {160, 110}, 2},
      {"transparent view", [&] { overlap->SetHidden(false), overlap->SetAlpha(0.001); }, {160, 110}, 2},
      {"inert view", [&] { overlap->SetAlpha(1), overlap->SetUserInteractionEnabled(false); }, {160, 110}, 2},
      {"inert parent hides its children", [&] { panel->SetUserInteractionEnabled(false); }, {110, 160}, 0},
      {"scrolled parent", [&] {
         panel->SetUserInteractionEnabled(true);
         panel->SetBounds(Rect(100, 0, 200, 100));
       }, {110, 160}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    View* hit = window->HitTest(c.at);
    if (c.tag < 0) {
      EXPECT_EQ(hit, nullptr);
    } else {
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->Tag(), c.tag);
    }
  }
}

TEST_F(ViewTreeTest, CoordinatesConvertThroughTheTree) {
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<View> a = Make<View>(Rect(10, 20, 200, 200));
  Ref<View> b = Make<View>(Rect(5, 5, 50, 50));
  window->AddSubview(a);
  a->AddSubview(b);
  EXPECT_EQ(b->ConvertToWindow({1, 2}), (Point{16, 27}));
  EXPECT_EQ(b->ConvertFromWindow({16, 27}), (Point{1, 2}));
  a->SetBounds(Rect(0, 10, 200, 200));  // scrolled down by 10
  EXPECT_EQ(b->ConvertToWindow({1, 2}), (Point{16, 17}));
  EXPECT_EQ(a->ConvertPoint({0, 10}, b.Get()), (Point{-5, 5}));
  EXPECT_EQ(b->GetWindow(), window.Get());
  EXPECT_EQ(Make<View>()->GetWindow(), nullptr);
}

TEST_F(ViewTreeTest, TouchesOutsideEveryViewAreIgnored) {
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<PL::Button> button = Make<PL::Button>(PL::Button::Type::Custom, Rect(10, 10, 100, 40));
  int taps = 0;
  button->AddTarget(this, [&](PL::Control&) { ++taps; }, PL::ControlEvent::kTouchUpInside);
  window->AddSubview(button);
  EXPECT_FALSE(window->Tap({600, 600}));
  EXPECT_FALSE(window->Tap({-5, 3}));
  window->TouchMove({20, 20});  // no touch in progress: nothing happens
  window->TouchUp({20, 20});
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(window->Tap({20, 20}), button.Get());
  EXPECT_EQ(taps, 1);
  // A touch that leaves the button before it ends is a touch-up outside.
  int outside = 0;
  button->AddTarget(this, [&](PL::Control&) { ++outside; }, PL::ControlEvent::kTouchUpOutside);
  window->TouchDown({20, 20});
  EXPECT_TRUE(button->IsHighlighted());
  window->TouchMove({300, 300});
  window->TouchUp({300, 300});
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(outside, 1);
  EXPECT_FALSE(button->IsHighlighted());
}

TEST_F(ViewTreeTest, UnhandledTouchesGoToTheSuperview) {
  struct Catcher : View {
    using View::View;
    void TouchesEnded(const PL::Touch& t) override {
      ++ended;
      where = t.LocationIn(this);
    }
    int ended = 0;
    Point where;
  };
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<Catcher> catcher = Make<Catcher>(Rect(100, 100, 100, 100));
  Ref<View> inner = Make<View>(Rect(10, 10, 20, 20));
  window->AddSubview(catcher);
  catcher->AddSubview(inner);
  EXPECT_EQ(window->Tap({115, 115}), inner.Get());
  EXPECT_EQ(catcher->ended, 1);
  EXPECT_EQ(catcher->where, (Point{15, 15}));
}

TEST_F(ViewTreeTest, LayoutRunsAtTheEndOfTheNextTurn) {
  struct Laid : View {
    using View::View;
    void LayoutSubviews() override { ++layouts; }
    int layouts = 0;
  };
  Ref<Laid> v = Make<Laid>(Rect(0, 0, 10, 10));
  Turn();
  const int first = v->layouts;
  v->SetFrame(Rect(5, 5, 10, 10));  // a move: no new layout
  v->SetNeedsLayout();
  v->SetNeedsLayout();
  EXPECT_EQ(v->layouts, first);
  Loop().Perform([] {});
  Turn();
  EXPECT_EQ(v->layouts, first + 1);  // once for two marks
  v->SetFrame(Rect(5, 5, 20, 10));   // a new size
  v->LayoutIfNeeded();
  EXPECT_EQ(v->layouts, first + 2);
  v->LayoutIfNeeded();
  EXPECT_EQ(v->layouts, first + 2);
  // A view marked and then released is simply forgotten.
  Make<Laid>(Rect(0, 0, 1, 1))->SetNeedsLayout();
  Loop().Perform([] {});
  Turn();
}

TEST_F(ViewTreeTest, AMarkWithNothingQueuedStillGetsItsTurn) {
  // A cell resized by its table: the table's layout resizes the cell, whose own layout follows in the same pass.
  struct Cell : View {
    using View::View;
    void LayoutSubviews() override {
      ++layouts;
      inner->SetFrame(Bounds());
    }
    int layouts = 0;
    Ref<View> inner = Make<View>(Rect(0, 0, 320, 44));
  };
  struct Table : View {
    using View::View;
    void LayoutSubviews() override { cell->SetFrame(Rect(0, 0, Frame().Width(), 60)); }
    Ref<Cell> cell = Make<Cell>(Rect(0, 0, 320, 44));
  };
  Turn();
  ASSERT_EQ(Turn(), 0u);  // nothing queued
  Ref<Table> table = Make<Table>(Rect(0, 0, 320, 300));
  table->AddSubview(table->cell);
  table->SetFrame(Rect(0, 0, 480, 300));  // resized outside any turn
  EXPECT_EQ(Turn(), 1u);
  // The pass takes marked views in no particular order, so the cell may be laid out before the table
  // resizes it and once more after; what counts is that it ends laid out at its new size in this turn.
  EXPECT_GE(table->cell->layouts, 1);
  EXPECT_EQ(table->cell->inner->Frame(), Rect(0, 0, 480, 60));
  EXPECT_EQ(Turn(), 0u);  // and then the loop is quiet again
}

TEST_F(ViewTreeTest, TextMetricTable) {
  struct Case {
    std::string text;
    PL::Font font;
    PL::Size size;
  };
  const Case cases[] = {
      {"", PL::Font::System(16), {0, 20}},
      {"OK", PL::Font::System(16), {16, 20}},
      {"OK", PL::Font::BoldSystem(16), {18, 20}},
      {"Reminder", PL::Font::BoldSystem(16), {72, 20}},
      {"Caf\xc3\xa9", PL::Font::System(14), {28, 17.5}},  // four characters
      {"two\nlines longer", PL::Font::System(10), {60, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PL::MeasureText(c.text, c.font), c.size);
  }
  EXPECT_EQ(PL::Font::System(18).LineHeight(), 22.5);
  Ref<PL::Label> label = Make<PL::Label>(Rect(0, 0, 45, 20));
  label->SetText("0123456789");  // 90 wide in bold 16
  label->SetFont(PL::Font::BoldSystem(16));
  EXPECT_EQ(label->FittedFontSize(), 16);
  label->SetAdjustsFontSizeToFitWidth(true);
  EXPECT_DOUBLE_EQ(label->FittedFontSize(), 8);
  label->SetMinimumFontSize(12);
  EXPECT_EQ(label->FittedFontSize(), 12);
}

TEST_F(ViewTreeTest, DrawRectRecordsIntoTheContext) {
  struct Underline : View {
    using View::View;
    void DrawRect(PL::GraphicsContext& c, Rect r) override {
      c.SetLineWidth(2);
      c.SetStrokeColor(PL::Color::Gray());
      c.StrokeRectWithWidth(Rect(r.X(), r.Y() + r.Height() - 2, r.Width(), 1), 1);
    }
  };
  Ref<Underline> v = Make<Underline>(Rect(0, 0, 100, 50));
  PL::GraphicsContext ctx;
  v->DrawRect(ctx, v->Bounds());
  EXPECT_EQ(ctx.Describe(), "SetLineWidth 2\nSetStrokeColor 0.5 0.5 0.5 1\nStrokeRectWithWidth 0 48 100 1 1\n");
  ctx.Clear();
  ctx.BeginPath();
  ctx.MoveTo(0, 5);
  ctx.AddArcToPoint(0, 0, 5, 0, 5);
  ctx.AddLineTo(10, 0);
  ctx.ClosePath();
  ctx.DrawImage(Rect(0, 0, 1, 1), nullptr);
  ASSERT_EQ(ctx.Operations().size(), 6u);
  EXPECT_EQ(ctx.Operations()[2].numbers, (std::vector<double>{0, 0, 5, 0, 5}));
  EXPECT_EQ(ctx.Describe(), "BeginPath\nMoveTo 0 5\nAddArcToPoint 0 0 5 0 5\nAddLineTo 10 0\nClosePath\nDrawImage 0 0 1 1 \n");
}

}  // namespace
}  // namespace PL_Test

namespace PL_Test {
namespace {

// A view that logs each window change with its tag and the window it is in now.
class WindowWatcher : public View {
 public:
  WindowWatcher(int32_t tag, std::vector<std::string>* log) : m_log(log) { SetTag(tag); }
  void DidMoveToWindow() override {
    m_log->push_back(std::to_string(Tag()) + (GetWindow() ? " in" : " out"));
  }

 private:
  std::vector<std::string>* m_log;
};

TEST_F(ViewTreeTest, ViewsLearnWhenTheirWindowChanges) {
  std::vector<std::string> log;
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<PL::Window> other = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<View> parent = Make<WindowWatcher>(1, &log);
  Ref<View> child = Make<WindowWatcher>(2, &log);
  Ref<View> plain = Make<View>();
  parent->AddSubview(plain);
  plain->AddSubview(child);
  EXPECT_TRUE(log.empty());  // no window yet

  window->AddSubview(parent);
  EXPECT_EQ(log, (std::vector<std::string>{"1 in", "2 in"}));
  log.clear();
  window->AddSubview(parent);  // to the front: same window
  Ref<View> holder = Make<View>();
  window->AddSubview(holder);
  holder->AddSubview(parent);  // another superview in the same window
  EXPECT_TRUE(log.empty());

  other->AddSubview(child);  // straight into another window
  EXPECT_EQ(log, (std::vector<std::string>{"2 in"}));
  EXPECT_EQ(child->GetWindow(), other.Get());
  log.clear();
  parent->RemoveFromSuperview();
  EXPECT_EQ(log, (std::vector<std::string>{"1 out"}));
  log.clear();
  child->RemoveFromSuperview();
  EXPECT_EQ(log, (std::vector<std::string>{"2 out"}));
  log.clear();
  child->RemoveFromSuperview();  // out already
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace PL_Test
