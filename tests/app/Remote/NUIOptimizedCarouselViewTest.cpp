// The paged carousel: items from favourite records, one or three pages, the moves of mPos by drags on the
// scroll view, snapping back, the empty slot of two odd rows, taps, search and arrows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Remote/NUIOptimizedCarouselView.h"
#include "app/Remote/RemoteFixture.h"

namespace UI_Test {
namespace {

using namespace std::chrono_literals;
using PL::Point;
using PL::Rect;

class Parent : public NUICarouselViewDelegate {
 public:
  void onCarouselButtonAction(PL::Button* button) override { tags.push_back(button->Tag()); }
  std::vector<int32_t> tags;
};

std::vector<PL::Ref<NUIFavoriteData>> Favourites(std::initializer_list<const char*> names) {
  std::vector<PL::Ref<NUIFavoriteData>> out;
  for (const char* n : names) {
    PL::Ref<NUIFavoriteData> f = PL::Make<NUIFavoriteData>();
    f->setMImageSpecifier(std::string(n) + ".png");
    f->setMDisplayString(std::string(n));
    out.push_back(f);
  }
  return out;
}

std::vector<PL::Ref<NUIFavoriteData>> Numbered(int n) {
  std::vector<PL::Ref<NUIFavoriteData>> out;
  for (int i = 0; i < n; ++i) {
    PL::Ref<NUIFavoriteData> f = PL::Make<NUIFavoriteData>();
    f->setMImageSpecifier(std::nullopt);
    f->setMDisplayString("C" + std::to_string(i));
    out.push_back(f);
  }
  return out;
}

class PagedCarouselTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    WritePictures({"blank_favorite_remote.png", "edit_favorite_blank.png", "end_marker_single-line.png",
                   "end_marker_double-line.png", "leftindicator.png", "rightindicator.png", "ABC.png"});
    ShowRootWindow();
  }
  void TearDown() override {
    if (carousel) carousel->RemoveFromSuperview();
    carousel.Reset();
    RemoteTest::TearDown();
  }
  NUIOptimizedCarouselView* Make(bool twoRows, const std::vector<PL::Ref<NUIFavoriteData>>& records) {
    if (carousel) carousel->RemoveFromSuperview();
    carousel = PL::Make<NUIOptimizedCarouselView>(Rect(0, 100, 480, twoRows ? 140 : 100), &parent, twoRows);
    RootView()->AddSubview(carousel);
    carousel->setItemsArray(records);
    return carousel.Get();
  }
  // The tags shown by the page buttons, with "-" for a hidden button.
  std::vector<std::string> Shown(size_t from, size_t count) const {
    std::vector<std::string> out;
    for (size_t i = from; i < from + count; ++i) {
      PL::Button* b = carousel->mPageButtons()[i].Get();
      out.push_back(b->IsHidden() ? "-" : std::to_string(b->Tag()));
    }
    return out;
  }
  // A drag of the finger on the strip by dx (negative: to the left, moving the content forward) in steps of
  // `step` points every 10 ms, held still for `rest` before lifting.
  void Drag(double dx, double step, std::chrono::milliseconds rest) {
    const double y = 100 + 50;
    double x = dx < 0 ? 400 : 80;
    GetWindow()->TouchDown({x, y});
    for (double done = 0; done < std::abs(dx);) {
      const double s = std::min(step, std::abs(dx) - done);
      done += s;
      x += dx < 0 ? -s : s;
      Advance(10ms);
      GetWindow()->TouchMove({x, y});
    }
    if (rest.count()) Advance(rest);
    GetWindow()->TouchUp({x, y});
    for (int i = 0; i < 500 && carousel->mScrollView()->IsDecelerating(); ++i) Advance(10ms);
  }

  Parent parent;
  PL::Ref<NUIOptimizedCarouselView> carousel;
};

TEST_F(PagedCarouselTest, FourFavouritesInOneRowGiveNineItemsOnThreePages) {
  NUIOptimizedCarouselView* v = Make(false, Favourites({"ABC", "bcd", "Cat", "Dog"}));
  std::vector<int32_t> tags;
  for (const auto& item : v->mItems()) tags.push_back(item->itemTag);
  EXPECT_EQ(tags, (std::vector<int32_t>{-1, 0, -2, 1, -3, 2, -4, 3, -5}));
  EXPECT_EQ(v->mItems()[0]->itemImage, std::optional<std::string>("edit_favorite_blank.png"));
  EXPECT_EQ(v->mItems()[0]->itemTitle, "");
  EXPECT_EQ(v->mItems()[3]->itemTitle, "bcd");
  EXPECT_EQ(v->mPageCount(), 3);
  EXPECT_EQ(v->mPos(), 0);
  PL::ScrollView* s = v->mScrollView();
  EXPECT_EQ(s->Frame(), Rect(0, 0, 480, 100));
  EXPECT_EQ(s->ContentSize(), (PL::Size{1440, 100}));
  EXPECT_EQ(s->ContentOffset(), (Point{480, 0}));
  EXPECT_FALSE(s->IsPagingEnabled());
  EXPECT_FALSE(s->Bounces());
  EXPECT_FALSE(s->ShowsHorizontalScrollIndicator());
  EXPECT_FALSE(s->ScrollsToTop());

  ASSERT_EQ(v->mPageButtons().size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const double p = static_cast<double>(i / 4), c = static_cast<double>(i % 4);
    EXPECT_EQ(v->mPageButtons()[i]->Frame(), Rect(p * 480 + c * 120 + 30, 15, 60, 60));
    EXPECT_EQ(v->mPageLabels()[i]->Frame(), Rect(p * 480 + c * 120 + 5, 80, 110, 15));
    EXPECT_EQ(v->mPageButtons()[i]->TitleLabel()->GetFont(), PL::Font::System(10));
  }
  // The middle page begins with item 0; the pages around it wrap round the list.
  EXPECT_EQ(Shown(0, 12), (std::vector<std::string>{"2", "-4", "3", "-5", "-1", "0", "-2", "1", "-3", "2", "-4", "3"}));
  // A picture that exists; one that does not: its title on the blank background.
  EXPECT_EQ(v->mPageButtons()[5]->GetImage()->Name(), "ABC.png");
  EXPECT_EQ(v->mPageLabels()[5]->Text(), "ABC");
  EXPECT_EQ(v->mPageButtons()[7]->GetImage(), nullptr);
  EXPECT_EQ(v->mPageButtons()[7]->BackgroundImage()->Name(), "blank_favorite_remote.png");
  EXPECT_EQ(v->mPageButtons()[7]->Title(), "bcd");
  EXPECT_EQ(v->mPageLabels()[7]->TextColor(), PL::Color::WhiteColor());
  // One marker, 25 points left of the button that shows item 0.
  int markers = 0;
  for (const auto& m : v->mSeperator()) {
    if (m->IsHidden()) continue;
    ++markers;
    EXPECT_EQ(m->Frame(), Rect(480 + 30 - 25, 100 + 5, 5, 90));
  }
  EXPECT_EQ(markers, 1);
  // The arrows.
  EXPECT_EQ(v->mLeftIndicatorView()->Frame(), Rect(3, 45, 10, 10));
  EXPECT_EQ(v->mRightIndicatorView()->Frame(), Rect(480 - 12, 45, 10, 10));
  EXPECT_EQ(v->mRightIndicatorView()->Superview(), v);
}

TEST_F(PagedCarouselTest, OneFavouriteGivesOnePageThatDoesNotMove) {
  NUIOptimizedCarouselView* v = Make(false, Favourites({"ABC"}));
  EXPECT_EQ(v->mItems().size(), 3u);
  EXPECT_EQ(v->mPageCount(), 1);
  EXPECT_EQ(v->mPageButtons().size(), 4u);
  EXPECT_EQ(v->mScrollView()->ContentSize(), (PL::Size{480, 100}));
  EXPECT_EQ(Shown(0, 4), (std::vector<std::string>{"-1", "0", "-2", "-"}));
  EXPECT_EQ(v->mLeftIndicatorView(), nullptr);
  for (const auto& m : v->mSeperator()) EXPECT_TRUE(m->IsHidden());
  Drag(-150, 10, 200ms);
  EXPECT_EQ(v->mScrollView()->ContentOffset(), (Point{0, 0}));
  EXPECT_EQ(v->mPos(), 0);
  // No favourites: one blank.
  Make(false, {});
  EXPECT_EQ(Shown(0, 4), (std::vector<std::string>{"-1", "-", "-", "-"}));
  Make(true, {});
  EXPECT_EQ(carousel->mItems().size(), 0u);
  EXPECT_EQ(Shown(0, 8), std::vector<std::string>(8, "-"));
}

TEST_F(PagedCarouselTest, DragsMoveByAPageOrSnapBack) {
  NUIOptimizedCarouselView* v = Make(false, Favourites({"ABC", "bcd", "Cat", "Dog"}));
  struct Step {
    const char* name;
    double dx, step;
    std::chrono::milliseconds rest;
    int32_t pos;
  };
  const Step steps[] = {
      {"90 points forward snaps back", -90, 10, 200ms, 0},
      {"100 points forward snaps back", -100, 10, 200ms, 0},
      {"150 forward: a page on", -150, 10, 200ms, 4},
      {"and another", -150, 10, 200ms, 8},
      {"past the end: round to 12 - 9", -150, 10, 200ms, 3},
      {"back a page: 3 - 4 + 9", 150, 10, 200ms, 8},
      {"90 back snaps back", 90, 10, 200ms, 8},
      {"a fling forward decelerates to the edge, then a page on", -60, 20, 0ms, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Drag(s.dx, s.step, s.rest);
    EXPECT_EQ(v->mPos(), s.pos);
    EXPECT_EQ(v->mScrollView()->ContentOffset(), (Point{480, 0}));
    EXPECT_EQ(v->mPageButtons()[4]->Tag(), v->mItems()[static_cast<size_t>(s.pos)]->itemTag);
  }
  EXPECT_TRUE(parent.tags.empty());
}

TEST_F(PagedCarouselTest, TwoRowsWithAnOddNumberOfItemsKeepAnEmptySlotWhereTheListWraps) {
  NUIOptimizedCarouselView* v = Make(true, Numbered(9));
  EXPECT_EQ(v->mItems().size(), 9u);
  EXPECT_EQ(v->mPageCount(), 3);
  ASSERT_EQ(v->mPageButtons().size(), 24u);
  // Buttons go down each column, then to the next column: button 1 is the bottom of column 0.
  EXPECT_EQ(v->mPageButtons()[0]->Frame(), Rect(30, -5 + 5, 60, 60));
  EXPECT_EQ(v->mPageButtons()[1]->Frame(), Rect(30, 70 - 5 + 5, 60, 60));
  EXPECT_EQ(v->mPageButtons()[2]->Frame(), Rect(150, 0, 60, 60));
  // Item 8, the empty slot, then item 0 at the top of a column.
  EXPECT_EQ(Shown(0, 24), (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8", "-", "0", "1", "2", "3",
                                                    "4", "5", "6", "7", "8", "-", "0", "1", "2", "3", "4", "5"}));
  int markers = 0;
  for (const auto& m : v->mSeperator()) markers += m->IsHidden() ? 0 : 1;
  EXPECT_EQ(markers, 2);
  struct Step {
    double dx;
    int32_t pos;
  };
  for (const Step& s : {Step{-150, 8}, Step{-150, 6}, Step{150, 8}, Step{150, 0}, Step{150, 2}}) {
    SCOPED_TRACE(s.dx);
    Drag(s.dx, 10, 200ms);
    EXPECT_EQ(v->mPos(), s.pos);
  }
  // The middle page begins at the top of a column every time: with mPos 2 it shows 2 .. 7, 8 and the gap.
  EXPECT_EQ(Shown(8, 8), (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8", "-"}));

  // An even number in two rows has no gap.
  Make(true, Numbered(10));
  EXPECT_EQ(Shown(8, 8), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(Shown(16, 8), (std::vector<std::string>{"8", "9", "0", "1", "2", "3", "4", "5"}));
  Drag(-150, 10, 200ms);
  EXPECT_EQ(carousel->mPos(), 8);
  Drag(-150, 10, 200ms);
  EXPECT_EQ(carousel->mPos(), 6);
}

TEST_F(PagedCarouselTest, ATapReportsTheItemsTag) {
  NUIOptimizedCarouselView* v = Make(false, Favourites({"ABC", "bcd", "Cat", "Dog"}));
  // The middle page's second button (item 1, favourite 0) lies at x 150 of the view.
  GetWindow()->Tap({180, 145});
  EXPECT_EQ(parent.tags, (std::vector<int32_t>{0}));
  GetWindow()->Tap({60, 145});
  EXPECT_EQ(parent.tags, (std::vector<int32_t>{0, -1}));
  EXPECT_EQ(v->mPos(), 0);
}

TEST_F(PagedCarouselTest, SearchMakesTheFoundItemTheMiddlePagesFirst) {
  NUIOptimizedCarouselView* v = Make(false, Favourites({"ABC", "bcd", "Cat", "Dog"}));
  v->searchItem("B");
  EXPECT_EQ(v->mPos(), 3);
  EXPECT_EQ(v->mSearchLocation(), 3);
  EXPECT_EQ(v->mPageButtons()[4]->Tag(), 1);
  v->searchItem("z");  // none: mPos stays, the pages are filled again
  EXPECT_EQ(v->mPos(), 3);
  EXPECT_EQ(v->mScrollView()->ContentOffset(), (Point{480, 0}));
}

}  // namespace
}  // namespace UI_Test
