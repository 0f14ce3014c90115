// The paged carousel: a second form of the favourites carousel on a scroll view. Instead of moving every
// button itself it keeps at most three pages of recycled buttons (4 columns by 1 or 2 rows each) in a
// scroll view three pages wide and, whenever a drag has moved a page away, fills the pages again so that
// the visible one is always the middle page.
//
// Items (setItemsArray): from favourite records as the carousel makes them (one row: a blank first, then
// each favourite followed by a blank; blank tags -1, -2, ...). More than 4 x rows items give three pages,
// else one page and no scrolling. mPos is the index of the item the middle page begins with: a drag of
// more than 100 points forward moves it on by a page (4 x rows items), backward back by a page, wrapping
// round the list; a shorter drag snaps back. With two rows and an odd number of items the list wraps with
// one empty slot after its last item, so every column keeps a top and a bottom item in list order.
//
// A tapped button goes to the parent's onCarouselButtonAction (its tag is the item's tag). Nothing in the
// application creates this view; it can stand in for the favourites strip's carousel. The parent and the
// records are not retained (the records' array is copied). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Remote/NUICarouselView.h"
#include "Remote/NUIFavoriteData.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class NOptimizedCarouselItem : public PL::Object {
 public:
  std::optional<std::string> itemImage;         // picture file name
  std::optional<std::string> itemImagePressed;  // not shown
  std::string itemTitle;
  int32_t itemTag = 0;
};

class NUIOptimizedCarouselView : public PL::View, public PL::ScrollViewDelegate {
 public:
  static constexpr double kButtonSize = 60;
  static constexpr double kPageMoveDistance = 100;
  static constexpr size_t kMaxPageButtons = 24;

  NUIOptimizedCarouselView(PL::Rect frame, NUICarouselViewDelegate* parent, bool doubleLine);
  ~NUIOptimizedCarouselView() override;
  std::string ClassName() const override { return "NUIOptimizedCarouselView"; }

  void setItemsArray(const std::vector<PL::Ref<NUIFavoriteData>>& records);
  void refresh();
  void searchItem(const std::string& text);
  PL::Image* mBackgroundImage() const { return m_backgroundImage.Get(); }
  void setMBackgroundImage(const PL::Ref<PL::Image>& image) { m_backgroundImage = image; }

  // The scroll view's delegate.
  void ScrollViewWillBeginDragging(PL::ScrollView& scrollView) override;
  void ScrollViewDidEndDragging(PL::ScrollView& scrollView, bool willDecelerate) override;
  void ScrollViewDidEndDecelerating(PL::ScrollView& scrollView) override;

  // Moves mPos by the distance the last drag went, then fills the pages again.
  void adjustOffSet(PL::ScrollView& scrollView);
  // Makes the buttons and captions of every page.
  void prepareContentPage();
  // Gives the buttons their items and shows the middle page (the animation flag is not used).
  void updateButtonsWithAnimation(bool animated);
  void showHideIndicators();
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  // ---- State (read by tests)
  const std::vector<PL::Ref<NOptimizedCarouselItem>>& mItems() const { return m_items; }
  uint8_t mNumberOfRows() const { return m_rows; }
  bool mIsDoubleLine() const { return m_rows == 2; }
  PL::ScrollView* mScrollView() const { return m_scrollView.Get(); }
  uint8_t mPageCount() const { return m_pageCount; }
  int32_t mPos() const { return m_pos; }
  int32_t mStartOffset() const { return m_startOffset; }
  const std::vector<PL::Ref<PL::Button>>& mPageButtons() const { return m_pageButtons; }
  const std::vector<PL::Ref<PL::Label>>& mPageLabels() const { return m_pageLabels; }
  const std::vector<PL::Ref<PL::ImageView>>& mSeperator() const { return m_markers; }
  PL::ImageView* mLeftIndicatorView() const { return m_leftIndicator.Get(); }
  PL::ImageView* mRightIndicatorView() const { return m_rightIndicator.Get(); }
  uint16_t mSearchLocation() const { return m_searchLocation; }

 private:
  // Items in one turn of the list, with the empty slot of two odd rows.
  int32_t Cycle() const;

  NUICarouselViewDelegate* m_parent;
  std::vector<PL::Ref<NUIFavoriteData>> m_incoming;
  std::vector<PL::Ref<NOptimizedCarouselItem>> m_items;
  uint8_t m_rows;
  PL::Ref<PL::ScrollView> m_scrollView;
  uint8_t m_pageCount = 3;
  int32_t m_pos = 0;
  int32_t m_startOffset = 0;
  std::vector<PL::Ref<PL::Button>> m_pageButtons;
  std::vector<PL::Ref<PL::Label>> m_pageLabels;
  std::vector<PL::Ref<PL::ImageView>> m_markers;
  PL::Ref<PL::ImageView> m_leftIndicator, m_rightIndicator;
  PL::Ref<PL::Image> m_backgroundImage;
  uint16_t m_searchLocation = 0;
};
