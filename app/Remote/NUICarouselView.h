// The carousel: a horizontally scrolling strip of picture buttons, each with a caption under it, in columns
// a quarter of the strip's width wide, in one or two rows. The full remote, the options bar and the
// favourites strip use it.
//
// Items come either one by one (addItem, then initializeCarousel after the last), or from an array of
// favourite records that the carousel turns into buttons itself (setItemsArray / setIncomingArray with
// refresh). A one-row favourite strip of n records holds 2n + 1 buttons: a blank, favourite 0, a blank,
// favourite 1, ..., a blank; blanks carry the negative tags -1, -2, ... from left to right (refresh
// restarts them at -1, setItemsArray goes on counting down), favourites their index. A tapped button goes
// to the parent's onCarouselButtonAction; the parent tells blanks by their negative tags.
//
// Layout and wrap (initializeCarousel): with A = width / 4 and d its integer part, button i sits in column i
// (two rows: column i / 2, top then bottom) unless it is among the last buttons, which sit left of column 0
// so that the end of the list continues into its start. How many, and how far a button travels before it
// re-enters at the other end (mMaxXOffset), depend on rows and count (mLessItems, mLeastItems; below 5
// buttons in one row or 9 in two nothing moves). Moving is done one step at a time (updateWithStep): a
// positive step moves every button left, wrapping those that leave at one end to the other.
//
// Touches: the carousel takes every touch inside its bounds itself (its buttons never receive touches). A
// drag moves the strip with the finger; on release it goes on by inertia (a 0.02 s timer, speed 1.5 x the
// last move step, at most 60 points a tick, slowing down until below 0.1). A touch that does not move is a
// tap: after 0.1 s, unless a drag began meanwhile, the button under it (on its picture or on its caption)
// goes to the parent.
//
// The parent and the records are not retained by the carousel (the records' array is copied). Timers
// capture the carousel without a reference and are stopped when it goes. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Remote/NUIFavoriteData.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

// What the parent of a carousel receives: the tapped button (its tag tells which item).
class NUICarouselViewDelegate {
 public:
  virtual ~NUICarouselViewDelegate() = default;
  virtual void onCarouselButtonAction(PL::Button* button) = 0;
};

// One button to add.
class NCarouselItem : public PL::Object {
 public:
  // The button's picture (normal state), or none: a blank background with the title on it.
  PL::Ref<PL::Image> itemImage;
  // The picture while pressed (highlighted state); optional.
  PL::Ref<PL::Image> itemImagePressed;
  // The caption; also the button's title (cut to 5 characters) when there is no picture.
  std::string itemTitle;
  int32_t itemTag = 0;
  bool enabled = true;
};

class NUICarouselView : public PL::View {
 public:
  static constexpr double kButtonSize = 60;
  static constexpr double kInertiaTick = 0.02;
  static constexpr double kTapDelay = 0.1;
  static constexpr double kSearchTick = 0.01;
  static constexpr double kMaxScrollOffset = 60;
  static constexpr const char* kBlankBackground = "blank_favorite_remote.png";
  static constexpr const char* kBlankPicture = "edit_favorite_blank.png";

  // How the buttons wrap, for rows (1 or 2), buttons and column width d (the integer part of width / 4):
  // the split index (buttons from it on sit left of column 0), the modes and the wrap distance.
  struct Wrap {
    bool lessItems = false;
    bool leastItems = false;
    size_t split = 0;
    double maxXOffset = 0;
  };
  static Wrap wrapFor(uint8_t rows, size_t buttons, uint16_t eachButtonArea);

  NUICarouselView(PL::Rect frame, NUICarouselViewDelegate* parent, bool doubleLine, bool showBackGroundImageForItem);
  ~NUICarouselView() override;
  std::string ClassName() const override { return "NUICarouselView"; }

  // ---- Items one by one
  void addItem(const NCarouselItem& item);
  void initializeCarousel();

  // ---- Favourite records
  // Keeps a copy of the array and rebuilds (populateItems); the arrows stay as they are.
  void setItemsArray(const std::vector<PL::Ref<NUIFavoriteData>>& records);
  // Only keeps a copy; refresh rebuilds from it.
  void setIncomingArray(const std::vector<PL::Ref<NUIFavoriteData>>& records);
  // Blank tags restart at -1; rebuilds and shows or hides the arrows.
  void refresh();
  void populateItems();
  // One record: "Image Name" (picture name) and "Name" (caption), either of which may be missing.
  void setButtonDetails(const PL::Value& details, int32_t index);
  // Removes every subview and empties the button and caption arrays.
  void clearAll();

  PL::Button* btnWithTag(int32_t tag) const;
  // The caption at the index of the first button with that tag.
  PL::Label* lblWithTag(int32_t tag) const;

  // ---- Moving
  void showHideIndicators();
  void updateWithStep(double step);
  // Starts the inertia after a drag.
  void continueScrolling();
  void autoScroll();
  void selectButtonAtPoint(PL::Point p);
  // The tap timer's end: the selected button goes to the parent unless a drag began.
  void buttonAction();
  // Moves the first item whose caption starts with text (ignoring case) into view.
  void searchItem(const std::string& text);
  void continueSearching();
  void autoSearch();

  // ---- View
  PL::View* HitTest(PL::Point p) override;
  void TouchesBegan(const PL::Touch& t) override;
  void TouchesMoved(const PL::Touch& t) override;
  void TouchesEnded(const PL::Touch& t) override;
  void TouchesCancelled(const PL::Touch& t) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  // ---- State (read by owners and tests)
  NUICarouselViewDelegate* mParent() const { return m_parent; }
  const std::vector<PL::Ref<PL::Button>>& mButtons() const { return m_buttons; }
  const std::vector<PL::Ref<PL::Label>>& mLables() const { return m_labels; }
  uint8_t mNumberOfRows() const { return m_rows; }
  bool mIsDoubleLine() const { return m_rows == 2; }
  bool mShowBackGroundImageForItem() const { return m_showBackground; }
  uint16_t mItemsCount() const { return m_itemsCount; }
  uint16_t mEachButtonArea() const { return m_eachButtonArea; }
  double mMaxXOffset() const { return m_maxXOffset; }
  bool mLessItems() const { return m_lessItems; }
  bool mLeastItems() const { return m_leastItems; }
  double mScrollOffset() const { return m_scrollOffset; }
  double mScrollStep() const { return m_scrollStep; }
  double mTouchsMoveDiff() const { return m_touchMoveDiff; }
  bool mIsTouchesMoved() const { return m_touchesMoved; }
  bool mSearchDirection() const { return m_searchDirection; }
  bool mUpdateProgressing() const { return m_updateProgressing; }
  PL::Button* mSelectedButton() const { return m_selected.Get(); }
  int32_t mBlankTagCount() const { return m_blankTagCount; }
  uint16_t mSearchLocation() const { return m_searchLocation; }
  PL::ImageView* mSeparator() const { return m_separator.Get(); }
  PL::ImageView* mLeftIndicatorView() const { return m_leftIndicator.Get(); }
  PL::ImageView* mRightIndicatorView() const { return m_rightIndicator.Get(); }
  bool isScrolling() const { return m_updateTimer && m_updateTimer->IsValid(); }
  bool isSearching() const { return m_searchTimer && m_searchTimer->IsValid(); }
  bool isTapPending() const { return m_touchTimer && m_touchTimer->IsValid(); }

 protected:
  void DidMoveToWindow() override;

 private:
  // Whether the strip can move at all (enough buttons to wrap).
  bool CanMove() const;
  void AddBlankButton(int32_t tag);
  void AddButton(const PL::Ref<PL::Button>& button, const std::string& caption, bool enabled);
  void Place(size_t index, double column, int row);
  static void Stop(PL::Ref<PL::Timer>& timer);

  NUICarouselViewDelegate* m_parent;
  std::vector<PL::Ref<NUIFavoriteData>> m_incoming;
  std::vector<PL::Ref<PL::Button>> m_buttons;
  std::vector<PL::Ref<PL::Label>> m_labels;
  uint8_t m_rows;
  bool m_showBackground;
  uint16_t m_itemsCount = 0;
  uint16_t m_eachButtonArea = 0;
  double m_maxXOffset = 0;
  bool m_lessItems = false, m_leastItems = false;
  double m_scrollOffset = 0, m_scrollStep = 0;
  double m_touchMoveDiff = 0;
  PL::Point m_previousTouch;
  PL::Point m_tapLocation;  // the tap timer's "LocationKey"
  bool m_touchesMoved = false;
  bool m_searchDirection = false;
  bool m_updateProgressing = false;
  PL::Ref<PL::Button> m_selected;
  PL::Ref<PL::Timer> m_touchTimer, m_updateTimer, m_searchTimer;
  uint32_t m_searchSteps = 0;
  PL::Ref<PL::ImageView> m_separator;
  PL::Ref<PL::ImageView> m_leftIndicator, m_rightIndicator;
  PL::Ref<PL::Image> m_backgroundImage;
  int32_t m_blankTagCount = 0;
  uint16_t m_searchLocation = 0;
};
