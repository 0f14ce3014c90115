// The carousel: layout and wrap modes by rows and count, the wrap of a drag, inertia, taps, blank items of
// the favourite path, arrows and search.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Remote/NUICarouselView.h"
#include "app/Remote/RemoteFixture.h"
#include "platform/ui/GraphicsContext.h"

namespace UI_Test {
namespace {

using namespace std::chrono_literals;
using PL::Point;
using PL::Rect;

class Parent : public NUICarouselViewDelegate {
 public:
  void onCarouselButtonAction(PL::Button* button) override { tags.push_back(button ? button->Tag() : 999); }
  std::vector<int32_t> tags;
};

PL::Ref<NUIFavoriteData> Favourite(std::optional<std::string> image, std::optional<std::string> name) {
  PL::Ref<NUIFavoriteData> f = PL::Make<NUIFavoriteData>();
  f->setMImageSpecifier(std::move(image));
  f->setMDisplayString(std::move(name));
  return f;
}

class CarouselTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    WritePictures({"blank_favorite_remote.png", "edit_favorite_blank.png", "end_marker_single-line.png",
                   "end_marker_double-line.png", "leftindicator.png", "rightindicator.png", "key.png", "key_down.png",
                   "single-line_carousel_bkgrnd.png", "double-line_carousel_bkgrnd.png"});
    ShowRootWindow();
  }
  void TearDown() override {
    if (carousel) carousel->RemoveFromSuperview();
    carousel.Reset();
    RemoteTest::TearDown();
  }

  // A carousel of n buttons tagged 0..n-1 (titles "K0", ...), at (0, 100) in the root view: 480 x 100 with
  // one row, 480 x 140 with two.
  NUICarouselView* Make(size_t n, uint8_t rows, bool inWindow = true) {
    if (carousel) carousel->RemoveFromSuperview();
    carousel = PL::Make<NUICarouselView>(Rect(0, 100, 480, rows == 2 ? 140 : 100), &parent, rows == 2, false);
    for (size_t i = 0; i < n; ++i) {
      NCarouselItem item;
      item.itemTitle = "K" + std::to_string(i);
      item.itemTag = static_cast<int32_t>(i);
      item.itemImage = PL::Image::Named("key.png");
      carousel->addItem(item);
    }
    carousel->initializeCarousel();
    if (inWindow) RootView()->AddSubview(carousel);
    return carousel.Get();
  }
  std::vector<double> Lefts() const {
    std::vector<double> x;
    for (const auto& b : carousel->mButtons()) x.push_back(b->Frame().X());
    return x;
  }
  // Drags the finger horizontally through the given window x positions at y = 150, 10 ms apart.
  void DragThrough(std::initializer_list<double> xs) {
    auto it = xs.begin();
    GetWindow()->TouchDown({*it, 150});
    for (++it; it != xs.end(); ++it) {
      Advance(10ms);
      GetWindow()->TouchMove({*it, 150});
    }
    GetWindow()->TouchUp({*(xs.end() - 1), 150});
  }

  Parent parent;
  PL::Ref<NUICarouselView> carousel;
};

// ---- Layout table

TEST_F(CarouselTest, LayoutByRowsAndCount) {
  // d = 120 (480 / 4). Columns are 120 wide; a button's left edge is column x 120 + 30. Two rows halve the
  // wrap distance: 6 * 60 is half of d x (9 - 3).
  struct Left {
    size_t index;
    int column;
    int row;
  };
  struct Case {
    uint8_t rows;
    size_t n;
    bool less, least;
    size_t split;
    double maxX;
    std::vector<Left> left;  // the buttons placed left of column 0
    bool arrows;
  };
  const Case cases[] = {
      {1, 0, false, false, 0, 0, {}, false},
      {1, 1, false, false, 1, 0, {}, false},
      {1, 4, false, false, 4, 0, {}, false},
      {1, 5, true, true, 4, 3 * 120, {{4, -1, 0}}, true},
      {1, 6, true, false, 4, 5 * 120, {{4, -2, 0}, {5, -1, 0}}, true},
      {1, 9, true, false, 8, 7 * 120, {{8, -1, 0}}, true},
      {1, 10, false, false, 5, 5 * 120, {{5, -5, 0}, {6, -4, 0}, {7, -3, 0}, {8, -2, 0}, {9, -1, 0}}, true},
      {1, 12, false, false, 6, 6 * 120,
       {{6, -6, 0}, {7, -5, 0}, {8, -4, 0}, {9, -3, 0}, {10, -2, 0}, {11, -1, 0}}, true},
      {2, 0, false, false, 0, 0, {}, false},
      {2, 1, false, false, 1, 0, {}, false},
      {2, 4, false, false, 4, 0, {}, false},
      {2, 5, false, false, 5, 0, {}, false},
      {2, 8, false, false, 8, 0, {}, false},
      {2, 9, true, true, 8, 6 * 60, {{8, -1, 0}}, true},
      {2, 10, true, true, 8, 8 * 60, {{9, -1, 1}, {8, -1, 0}}, true},
      {2, 11, true, false, 10, 8 * 60, {{10, -1, 0}}, true},
      {2, 12, true, false, 10, 10 * 60, {{11, -1, 1}, {10, -1, 0}}, true},
      {2, 19, true, false, 18, 16 * 60, {{18, -1, 0}}, true},
      {2, 20, false, false, 10, 10 * 60,
       {{19, -1, 1}, {18, -1, 0}, {17, -2, 1}, {16, -2, 0}, {15, -3, 1}, {14, -3, 0}, {13, -4, 1}, {12, -4, 0},
        {11, -5, 1}, {10, -5, 0}},
       true},
      {2, 21, false, false, 10, 10 * 60,
       {{20, -1, 0}, {19, -2, 1}, {18, -2, 0}, {17, -3, 1}, {16, -3, 0}, {15, -4, 1}, {14, -4, 0}, {13, -5, 1},
        {12, -5, 0}, {11, -6, 1}, {10, -6, 0}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.n) + " buttons");
    const NUICarouselView::Wrap w = NUICarouselView::wrapFor(c.rows, c.n, 120);
    EXPECT_EQ(w.lessItems, c.less);
    EXPECT_EQ(w.leastItems, c.least);
    EXPECT_EQ(w.split, c.split);
    EXPECT_DOUBLE_EQ(w.maxXOffset, c.maxX);

    NUICarouselView* v = Make(c.n, c.rows);
    EXPECT_EQ(v->mItemsCount(), c.n);
    EXPECT_EQ(v->mEachButtonArea(), 120);
    EXPECT_EQ(v->mLessItems(), c.less);
    EXPECT_EQ(v->mLeastItems(), c.least);
    EXPECT_DOUBLE_EQ(v->mMaxXOffset(), c.maxX);
    std::map<size_t, Left> moved;
    for (const Left& l : c.left) moved[l.index] = l;
    for (size_t i = 0; i < c.n; ++i) {
      SCOPED_TRACE("button " + std::to_string(i));
      int column = c.rows == 1 ? static_cast<int>(i) : static_cast<int>(i / 2);
      int row = c.rows == 1 ? 0 : static_cast<int>(i % 2);
      if (moved.count(i)) {
        column = moved[i].column;
        row = moved[i].row;
      }
      const double top = c.rows == 1 ? 100 / 2.0 - 30 : row * 140 / 2.0 + 5;
      EXPECT_EQ(v->mButtons()[i]->Frame(), Rect(column * 120 + 30, top, 60, 60));
      EXPECT_EQ(v->mLables()[i]->Frame(), Rect(column * 120 + 5, top + 65, 110, 15));
    }
    EXPECT_EQ(v->mLeftIndicatorView() && v->mLeftIndicatorView()->Superview() == v, c.arrows);
    EXPECT_EQ(v->mRightIndicatorView() && v->mRightIndicatorView()->Superview() == v, c.arrows);
    if (c.arrows) {
      const double h = c.rows == 2 ? 140 : 100;
      EXPECT_EQ(v->mLeftIndicatorView()->Frame(), Rect(3, (h - 10) / 2, 10, 10));
      EXPECT_EQ(v->mRightIndicatorView()->Frame(), Rect(480 - 11, (h - 10) / 2, 10, 10));
      EXPECT_EQ(v->mLeftIndicatorView()->ImageName(), "leftindicator.png");
    }
    EXPECT_EQ(v->mSeparator()->Frame(), Rect());
  }
}

TEST_F(CarouselTest, ColumnWidthIsTheIntegerPartOfAQuarter) {
  carousel = PL::Make<NUICarouselView>(Rect(0, 0, 302, 100), &parent, false, false);
  for (int i = 0; i < 7; ++i) carousel->addItem(NCarouselItem{});
  carousel->initializeCarousel();
  EXPECT_EQ(carousel->mEachButtonArea(), 75);
  EXPECT_DOUBLE_EQ(carousel->mMaxXOffset(), 75 * 5);
  // Placement uses the exact quarter, 75.5.
  EXPECT_DOUBLE_EQ(carousel->mButtons()[1]->Frame().X(), 75.5 + (75.5 - 60) / 2);
  EXPECT_DOUBLE_EQ(carousel->mButtons()[6]->Frame().X(), -75.5 + (75.5 - 60) / 2);
}

TEST_F(CarouselTest, ButtonsOfAddedItems) {
  carousel = PL::Make<NUICarouselView>(Rect(0, 0, 480, 100), &parent, false, false);
  NCarouselItem withPicture;
  withPicture.itemImage = PL::Image::Named("key.png");
  withPicture.itemImagePressed = PL::Image::Named("key_down.png");
  withPicture.itemTitle = "Guide";
  withPicture.itemTag = 7;
  NCarouselItem titleOnly;
  titleOnly.itemTitle = "Channel\xC3\xA9s";  // cut by characters, not bytes
  titleOnly.itemTag = 8;
  titleOnly.enabled = false;
  carousel->addItem(withPicture);
  carousel->addItem(titleOnly);
  carousel->initializeCarousel();
  PL::Button* a = carousel->btnWithTag(7);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->BackgroundImage(PL::ControlState::kNormal)->Name(), "key.png");
  EXPECT_EQ(a->BackgroundImage(PL::ControlState::kHighlighted)->Name(), "key_down.png");
  EXPECT_EQ(a->Title(), "");
  EXPECT_EQ(a->TitleLabel()->GetFont(), PL::Font::System(17));
  EXPECT_TRUE(a->IsEnabled());
  PL::Button* b = carousel->btnWithTag(8);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->BackgroundImage()->Name(), "blank_favorite_remote.png");
  EXPECT_EQ(b->Title(), "Chann");
  EXPECT_FALSE(b->IsEnabled());
  PL::Label* l = carousel->lblWithTag(8);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Text(), "Channel\xC3\xA9s");
  EXPECT_EQ(l->GetFont(), PL::Font::System(10));
  EXPECT_EQ(l->TextColor(), PL::Color::WhiteColor());
  EXPECT_EQ(l->Alignment(), PL::TextAlignment::Center);
  EXPECT_FALSE(l->IsEnabled());
  EXPECT_EQ(carousel->btnWithTag(9), nullptr);
  EXPECT_EQ(carousel->lblWithTag(9), nullptr);

  PL::GraphicsContext ctx;
  carousel->DrawRect(ctx, carousel->Bounds());
  EXPECT_EQ(ctx.Describe(), "DrawImage 0 0 480 100 single-line_carousel_bkgrnd.png\n");
}

// ---- Moving

TEST_F(CarouselTest, SixButtonsReEnterAtSixColumnsLessTheDistance) {
  NUICarouselView* v = Make(6, 1);
  ASSERT_EQ(Lefts(), (std::vector<double>{30, 150, 270, 390, -210, -90}));
  // Finger from x 200 to 190 (no previous position yet: no step), then to 150: a step of 40 to the left.
  GetWindow()->TouchDown({200, 150});
  GetWindow()->TouchMove({190, 150});
  EXPECT_EQ(Lefts(), (std::vector<double>{30, 150, 270, 390, -210, -90}));
  GetWindow()->TouchMove({150, 150});
  // Button 4 went to -250, past -2d = -240: it re-enters at 6d - 250 = 470.
  EXPECT_EQ(Lefts(), (std::vector<double>{-10, 110, 230, 350, 470, -130}));
  EXPECT_DOUBLE_EQ(v->mTouchsMoveDiff(), 40);
  EXPECT_FALSE(v->mSearchDirection());
  // Captions follow at x - (d - 60) / 2 + 5.
  EXPECT_DOUBLE_EQ(v->mLables()[4]->Frame().X(), 470 - 30 + 5);
  // The end marker stands 25 points left of button 0, 5 wide, the carousel's frame top + 5, height - 10.
  EXPECT_FALSE(v->mSeparator()->IsHidden());
  EXPECT_EQ(v->mSeparator()->Frame(), Rect(-10 - 25, 100 + 5, 5, 90));
  GetWindow()->TouchMove({40, 150});  // 110 more: button 5 to -240, exactly -2d
  EXPECT_EQ(Lefts(), (std::vector<double>{-120, 0, 120, 240, 360, 480}));
  GetWindow()->TouchMove({140, 150});  // back right by 100
  EXPECT_TRUE(v->mSearchDirection());
  EXPECT_EQ(Lefts(), (std::vector<double>{-20, 100, 220, 340, 460, 580}));
  GetWindow()->TouchMove({170, 150});  // 30 more: button 5 passes M = 600 and re-enters at 610 - 720
  EXPECT_EQ(Lefts(), (std::vector<double>{10, 130, 250, 370, 490, -110}));
  GetWindow()->TouchCancel();
}

TEST_F(CarouselTest, WrappedPositionsStayOneTurnApart) {
  // For each wrap mode: drag left then right in uneven whole-point steps and check that the buttons keep
  // their order around one turn: sorted by position they are consecutive columns d apart, and each moved
  // exactly the distance dragged (modulo one turn).
  struct Case {
    uint8_t rows;
    size_t n;
    double turn;  // columns x d
  };
  const Case cases[] = {{1, 5, 5 * 120}, {1, 6, 6 * 120}, {1, 7, 7 * 120}, {1, 10, 10 * 120}, {1, 11, 11 * 120},
                        {2, 9, 5 * 120}, {2, 10, 5 * 120}, {2, 12, 6 * 120}, {2, 13, 7 * 120}, {2, 20, 10 * 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.n) + " buttons");
    NUICarouselView* v = Make(c.n, c.rows);
    const std::vector<double> start = Lefts();
    double moved = 0;
    const double steps[] = {17, 43, 59, 31, 59, 59, 12, -23, -59, -41, -59, -7, -59, -59, 35, 59};
    for (double s : steps) {
      v->updateWithStep(s);
      moved += s;
      const std::vector<double> now = Lefts();
      for (size_t i = 0; i < c.n; ++i) {
        const double expected = start[i] - moved;
        const double diff = std::fmod(std::fmod(now[i] - expected, c.turn) + c.turn, c.turn);
        EXPECT_NEAR(diff, 0, 1e-9) << "button " << i << " at " << now[i];
      }
    }
  }
}

TEST_F(CarouselTest, AFlingDecaysAndStops) {
  NUICarouselView* v = Make(6, 1);
  // Last move step 20: speed 30 points a tick, slowing by 3.
  DragThrough({300, 290, 270});
  EXPECT_DOUBLE_EQ(v->mScrollOffset(), 30);
  EXPECT_DOUBLE_EQ(v->mScrollStep(), 3);
  ASSERT_TRUE(v->isScrolling());
  // The inertia's decay, step by step: the speed used in each tick.
  std::vector<double> expected;
  for (double offset = 30, step = 3;;) {
    const bool last = offset < 0.1;
    // A negative speed moves the other way by its whole points only.
    expected.push_back(offset > 0 ? offset : -std::trunc(-offset));
    if (static_cast<int64_t>(offset) % 10 == 0) {
      if (step > 2) step -= 1;
      else if (step > 1) step -= 0.5;
    }
    offset -= step;
    if (last) break;
  }
  ASSERT_LT(expected.size(), 40u);
  std::vector<double> seen;
  double before = v->mButtons()[0]->Frame().X();
  for (int tick = 0; tick < 100 && v->isScrolling(); ++tick) {
    Advance(20ms);
    const double after = v->mButtons()[0]->Frame().X();
    double moved = before - after;
    if (moved < -200) moved += 720;  // wrapped round
    seen.push_back(moved);
    before = after;
  }
  EXPECT_FALSE(v->isScrolling());
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-9) << "tick " << i;
  // Nothing moves afterwards.
  const std::vector<double> rest = Lefts();
  Advance(1s);
  EXPECT_EQ(Lefts(), rest);

  // A drag whose last step is under 2 points sets no new speed: what was left (below 0.1) stops at once.
  DragThrough({300, 299, 298});
  EXPECT_LT(v->mScrollOffset(), 0.1);
  Advance(20ms);
  EXPECT_FALSE(v->isScrolling());
}

TEST_F(CarouselTest, TheFlingSpeedIsCappedAt60) {
  NUICarouselView* v = Make(10, 1);
  DragThrough({400, 390, 340});
  EXPECT_DOUBLE_EQ(v->mTouchsMoveDiff(), 50);
  EXPECT_DOUBLE_EQ(v->mScrollOffset(), 60);
  EXPECT_DOUBLE_EQ(v->mScrollStep(), 6);
  for (int i = 0; i < 200 && v->isScrolling(); ++i) Advance(20ms);
  EXPECT_FALSE(v->isScrolling());
}

TEST_F(CarouselTest, ATapReachesTheParentAfterATenthOfASecond) {
  NUICarouselView* v = Make(6, 1);
  // Button 1 lies at x 150..210 of the carousel, y 20..80 (window y 120..180).
  EXPECT_EQ(GetWindow()->TouchDown({170, 150}), v);
  EXPECT_EQ(v->mSelectedButton(), v->mButtons()[1].Get());
  EXPECT_TRUE(v->mButtons()[1]->IsHighlighted());
  EXPECT_FALSE(v->mButtons()[1]->ClipsToBounds());
  GetWindow()->TouchUp({170, 150});
  EXPECT_TRUE(v->isTapPending());
  Advance(99ms);
  EXPECT_TRUE(parent.tags.empty());
  Advance(1ms);
  EXPECT_EQ(parent.tags, (std::vector<int32_t>{1}));
  EXPECT_FALSE(v->mButtons()[1]->IsHighlighted());
  EXPECT_FALSE(v->isTapPending());

  // A tap on an empty spot selects nothing and reports nothing.
  GetWindow()->Tap({100, 110});
  Advance(200ms);
  EXPECT_EQ(parent.tags.size(), 1u);
}

TEST_F(CarouselTest, ATapFollowedByADragReportsNothing) {
  NUICarouselView* v = Make(6, 1);
  GetWindow()->Tap({170, 150});
  Advance(50ms);
  DragThrough({300, 280, 260});
  Advance(100ms);
  EXPECT_TRUE(parent.tags.empty());
  EXPECT_FALSE(v->mButtons()[1]->IsHighlighted());

  // A tap followed by a touch that has not moved when the timer fires: that touch's button is reported.
  for (int i = 0; i < 200 && v->isScrolling(); ++i) Advance(20ms);
  PL::Button* under = nullptr;
  for (const auto& b : v->mButtons())
    if (!under && b->Frame().X() >= 0 && b->Frame().X() <= 420) under = b.Get();
  ASSERT_NE(under, nullptr);
  const Point at{under->Frame().MidX(), 150};
  GetWindow()->Tap(at);
  Advance(50ms);
  GetWindow()->TouchDown(at);
  Advance(60ms);
  EXPECT_EQ(parent.tags, (std::vector<int32_t>{under->Tag()}));
  GetWindow()->TouchCancel();
}

TEST_F(CarouselTest, SmallCarouselsDoNotMove) {
  struct Case {
    uint8_t rows;
    size_t n;
    bool moves;
  };
  const Case cases[] = {{1, 0, false}, {1, 1, false}, {1, 4, false}, {1, 5, true},  {1, 9, true},
                        {1, 10, true}, {1, 12, true}, {2, 0, false}, {2, 1, false}, {2, 4, false},
                        {2, 5, false}, {2, 8, false}, {2, 9, true},  {2, 10, true}, {2, 12, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.n) + " buttons");
    NUICarouselView* v = Make(c.n, c.rows);
    const std::vector<double> before = Lefts();
    DragThrough({400, 390, 330, 290});
    for (int i = 0; i < 200 && v->isScrolling(); ++i) Advance(20ms);
    EXPECT_FALSE(v->isScrolling());
    EXPECT_EQ(Lefts() != before, c.moves);
    EXPECT_FALSE(v->mUpdateProgressing());
    Advance(200ms);
    EXPECT_TRUE(parent.tags.empty());
  }
}

// ---- Favourite records

TEST_F(CarouselTest, FavouritesInOneRowWithBlanksBetween) {
  WritePicture("101.png");
  carousel = PL::Make<NUICarouselView>(Rect(0, 100, 480, 100), &parent, false, true);
  RootView()->AddSubview(carousel);
  carousel->setItemsArray({Favourite("101.png", "KABC(7.1)"), Favourite("999.png", "WXYZTV"), Favourite(std::nullopt, std::nullopt)});
  const auto& buttons = carousel->mButtons();
  ASSERT_EQ(buttons.size(), 7u);
  std::vector<int32_t> tags;
  for (const auto& b : buttons) tags.push_back(b->Tag());
  EXPECT_EQ(tags, (std::vector<int32_t>{-1, 0, -2, 1, -3, 2, -4}));
  for (size_t i : {0u, 2u, 4u, 6u}) {
    SCOPED_TRACE(i);
    ASSERT_NE(buttons[i]->GetImage(), nullptr);
    EXPECT_EQ(buttons[i]->GetImage()->Name(), "edit_favorite_blank.png");
    EXPECT_EQ(buttons[i]->BackgroundImage()->Name(), "blank_favorite_remote.png");
    EXPECT_EQ(carousel->mLables()[i]->Text(), "");
  }
  // A picture that exists: over the background.
  EXPECT_EQ(buttons[1]->GetImage()->Name(), "101.png");
  EXPECT_EQ(buttons[1]->BackgroundImage()->Name(), "blank_favorite_remote.png");
  EXPECT_EQ(buttons[1]->Title(), "");
  EXPECT_EQ(carousel->mLables()[1]->Text(), "KABC(7.1)");
  // A missing picture: the name on the blank background, cut to 5 characters; the caption keeps it whole.
  EXPECT_EQ(buttons[3]->GetImage(), nullptr);
  EXPECT_EQ(buttons[3]->Title(), "WXYZT");
  EXPECT_EQ(carousel->mLables()[3]->Text(), "WXYZTV");
  EXPECT_EQ(buttons[5]->Title(), "");
  // setItemsArray alone leaves the arrows as they were (off: the carousel had no buttons in the window).
  EXPECT_EQ(carousel->mLeftIndicatorView(), nullptr);

  // setItemsArray goes on counting the blanks down; refresh starts again at -1.
  carousel->setItemsArray({Favourite("101.png", "A")});
  tags.clear();
  for (const auto& b : carousel->mButtons()) tags.push_back(b->Tag());
  EXPECT_EQ(tags, (std::vector<int32_t>{-5, 0, -6}));
  carousel->refresh();
  tags.clear();
  for (const auto& b : carousel->mButtons()) tags.push_back(b->Tag());
  EXPECT_EQ(tags, (std::vector<int32_t>{-1, 0, -2}));
  EXPECT_TRUE(!carousel->mLeftIndicatorView() || !carousel->mLeftIndicatorView()->Superview());

  // Without the background flag a picture stands alone.
  carousel->RemoveFromSuperview();
  carousel = PL::Make<NUICarouselView>(Rect(0, 100, 480, 100), &parent, false, false);
  carousel->setItemsArray({Favourite("101.png", "A")});
  EXPECT_EQ(carousel->mButtons()[0]->BackgroundImage(), nullptr);
  EXPECT_EQ(carousel->mButtons()[1]->BackgroundImage(), nullptr);
  EXPECT_EQ(carousel->mButtons()[1]->GetImage()->Name(), "101.png");
}

TEST_F(CarouselTest, NoFavourites) {
  carousel = PL::Make<NUICarouselView>(Rect(0, 100, 480, 100), &parent, false, true);
  carousel->setItemsArray({});
  ASSERT_EQ(carousel->mButtons().size(), 1u);
  EXPECT_EQ(carousel->mButtons()[0]->Tag(), -1);
  EXPECT_EQ(carousel->mLables()[0]->Text(), "");
  PL::Ref<NUICarouselView> two = PL::Make<NUICarouselView>(Rect(0, 100, 480, 140), &parent, true, true);
  two->setItemsArray({});
  EXPECT_TRUE(two->mButtons().empty());
  two->refresh();
  EXPECT_TRUE(two->mButtons().empty());
}

TEST_F(CarouselTest, RefreshRebuildsFromTheKeptRecordsAndShowsArrows) {
  carousel = PL::Make<NUICarouselView>(Rect(0, 100, 480, 140), &parent, true, true);
  RootView()->AddSubview(carousel);
  std::vector<PL::Ref<NUIFavoriteData>> three;
  for (int i = 0; i < 3; ++i) three.push_back(Favourite(std::nullopt, "C" + std::to_string(i)));
  carousel->setItemsArray(three);
  EXPECT_EQ(carousel->mButtons().size(), 3u);
  // Dragged while it cannot move.
  DragThrough({300, 290, 250});
  for (int i = 0; i < 200 && carousel->isScrolling(); ++i) Advance(20ms);

  std::vector<PL::Ref<NUIFavoriteData>> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(Favourite(std::nullopt, "C" + std::to_string(i)));
  carousel->setIncomingArray(twelve);
  twelve.clear();  // the carousel keeps its own copy
  EXPECT_EQ(carousel->mButtons().size(), 3u);
  carousel->refresh();
  ASSERT_EQ(carousel->mButtons().size(), 12u);
  EXPECT_EQ(carousel->mLables()[11]->Text(), "C11");
  EXPECT_EQ(carousel->mLeftIndicatorView()->Superview(), carousel.Get());
  EXPECT_EQ(carousel->mSeparator()->Superview(), carousel.Get());
  const std::vector<double> before = Lefts();
  DragThrough({300, 290, 250});
  EXPECT_NE(Lefts(), before);
  EXPECT_FALSE(carousel->mSeparator()->IsHidden());

  // refresh while a fling runs: the new buttons are laid out afresh and the fling moves them on.
  ASSERT_TRUE(carousel->isScrolling());
  carousel->refresh();
  EXPECT_EQ(carousel->mButtons()[0]->Frame().X(), 30);
  for (int i = 0; i < 200 && carousel->isScrolling(); ++i) Advance(20ms);
  EXPECT_FALSE(carousel->isScrolling());
}

// ---- Search

TEST_F(CarouselTest, SearchBringsAnItemIntoView) {
  carousel = PL::Make<NUICarouselView>(Rect(0, 100, 480, 100), &parent, false, false);
  for (const char* title : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"}) {
    NCarouselItem item;
    item.itemTitle = title;
    carousel->addItem(item);
  }
  carousel->initializeCarousel();
  RootView()->AddSubview(carousel);
  carousel->searchItem("x");  // no caption starts with it
  EXPECT_FALSE(carousel->isSearching());
  carousel->searchItem("H");
  EXPECT_EQ(carousel->mSearchLocation(), 7);
  ASSERT_TRUE(carousel->isSearching());
  EXPECT_FALSE(carousel->mSearchDirection());  // 7 lies after the one in view
  for (int i = 0; i < 500 && carousel->isSearching(); ++i) Advance(10ms);
  EXPECT_FALSE(carousel->isSearching());
  const Rect f = carousel->mButtons()[7]->Frame();
  EXPECT_TRUE(Rect(120, 0, 120, 100).Contains({f.X() + 30, f.Y()}));

  // A carousel that cannot move ends its search at once.
  NUICarouselView* small = Make(3, 1);
  small->searchItem("k");
  ASSERT_TRUE(small->isSearching());  // "K2" is not the one in view
  Advance(10ms);
  EXPECT_FALSE(small->isSearching());
}

TEST_F(CarouselTest, FreedWithTimersRunning) {
  NUICarouselView* v = Make(10, 1);
  GetWindow()->Tap({170, 150});
  v->searchItem("K");
  DragThrough({300, 280, 250});
  EXPECT_TRUE(v->isScrolling());
  carousel->RemoveFromSuperview();
  carousel.Reset();
  Advance(2s);  // no timer reaches the freed carousel
  EXPECT_TRUE(parent.tags.empty());
}

}  // namespace
}  // namespace UI_Test
