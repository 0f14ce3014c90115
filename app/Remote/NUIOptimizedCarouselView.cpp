/*
 * Shows a list of any length with a fixed set of buttons by refilling them after each drag.
 * setItemsArray turns the records into m_items and calls refresh, which sets the page count and
 * content size, makes the buttons, fills them and places the indicators. When a drag comes to
 * rest, the scroll callbacks call adjustOffSet, which moves m_pos by a page and has
 * updateButtonsWithAnimation refill the buttons and scroll back to the middle page. searchItem
 * sets m_pos directly and refills in the same way.
 */
#include "Remote/NUIOptimizedCarouselView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Text.h"

namespace {

// Cuts at a character's byte offset rather than at a byte count, so a multi-byte character is not
// split.
std::string Head(const std::string& s, size_t characters) {
  return s.substr(0, PL::ByteOffsetOfCharacter(s, characters));
}

// Changes only A to Z; other bytes pass unchanged, so accented letters still compare by case.
std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The % operator keeps the sign of a, so n is added to bring the result into 0 to n - 1: Mod(-3,
// 10) is (-3 + 10) % 10 = 7. n must be positive; the callers check that the list is not empty.
int32_t Mod(int64_t a, int64_t n) { return static_cast<int32_t>(((a % n) + n) % n); }

}  // namespace

NUIOptimizedCarouselView::NUIOptimizedCarouselView(PL::Rect frame, NUICarouselViewDelegate* parent, bool doubleLine)
    : PL::View(frame), m_parent(parent), m_rows(doubleLine ? 2 : 1) {
  SetBackgroundColor(PL::Color::Clear());
  SetClipsToBounds(true);
  m_scrollView = PL::Make<PL::ScrollView>(PL::Rect(0, 0, frame.Width(), frame.Height()));
  m_scrollView->SetAlpha(1);
  m_scrollView->SetAutoresizingMask(PL::Autoresizing::kFlexibleWidth | PL::Autoresizing::kFlexibleHeight);
  m_scrollView->SetScrollsToTop(false);
  m_scrollView->SetShowsHorizontalScrollIndicator(false);
  m_scrollView->SetShowsVerticalScrollIndicator(false);
  m_scrollView->SetPagingEnabled(false);
  m_scrollView->SetBounces(false);
  m_scrollView->SetMultipleTouchEnabled(false);
  m_scrollView->SetDelegate(this);
  AddSubview(m_scrollView);
  // Three markers are enough: one row has 12 slots and at least 5 items per turn, two rows have 24
  // slots and at least 10, so the first item shows at most three times.
  for (int i = 0; i < 3; ++i) {
    PL::Ref<PL::ImageView> marker = PL::Make<PL::ImageView>(
        PL::Image::Named(doubleLine ? "end_marker_double-line.png" : "end_marker_single-line.png"));
    marker->SetHidden(true);
    m_scrollView->AddSubview(marker);
    m_markers.push_back(marker);
  }
}

NUIOptimizedCarouselView::~NUIOptimizedCarouselView() {
  m_scrollView->SetDelegate(nullptr);
  m_scrollView->RemoveFromSuperview();
}

// With one row, three favourites become seven items, tagged -1, 0, -2, 1, -3, 2, -4. A favourite's
// tag is its index in the records, so a null record still gets an item, without picture or title,
// to keep the numbering.
void NUIOptimizedCarouselView::setItemsArray(const std::vector<PL::Ref<NUIFavoriteData>>& records) {
  m_incoming = records;
  m_items.clear();
  const auto blank = [this](int32_t tag) {
    PL::Ref<NOptimizedCarouselItem> item = PL::Make<NOptimizedCarouselItem>();
    item->itemImage = std::string(NUICarouselView::kBlankPicture);
    item->itemTag = tag;
    m_items.push_back(item);
  };
  int32_t blankTag = -1;
  if (m_rows == 1) blank(blankTag--);
  for (size_t i = 0; i < m_incoming.size(); ++i) {
    PL::Ref<NOptimizedCarouselItem> item = PL::Make<NOptimizedCarouselItem>();
    if (const NUIFavoriteData* record = m_incoming[i].Get()) {
      item->itemImage = record->mImageSpecifier();
      item->itemTitle = record->mDisplayString().value_or(std::string());
    }
    item->itemTag = static_cast<int32_t>(i);
    m_items.push_back(item);
    if (m_rows == 1) blank(blankTag--);
  }
  refresh();
}

void NUIOptimizedCarouselView::refresh() {
  m_pageCount = m_items.size() > 4u * m_rows ? 3 : 1;
  m_pos = 0;
  const PL::Size box = m_scrollView->Frame().size;
  // Must come before the next two calls, which work out the page width as content width divided by
  // m_pageCount.
  m_scrollView->SetContentSize({m_pageCount * box.width, box.height});
  prepareContentPage();
  updateButtonsWithAnimation(false);
  showHideIndicators();
}

// Buttons are stored by page, then column, then row, so the slot is (4p + c) x rows + r and items
// run down a column before moving right. With two rows, page 1, column 2, row 1 is slot 13.
// updateButtonsWithAnimation relies on this order.
void NUIOptimizedCarouselView::prepareContentPage() {
  for (auto& b : m_pageButtons) b->RemoveFromSuperview();
  for (auto& l : m_pageLabels) l->RemoveFromSuperview();
  m_pageButtons.clear();
  m_pageLabels.clear();
  const double P = m_scrollView->ContentSize().width / m_pageCount;
  const double Hc = m_scrollView->ContentSize().height;
  for (int p = 0; p < m_pageCount; ++p) {
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < m_rows; ++r) {
        // Centres the button in its column: with pages 320 wide, page 1, column 2 gives 320 + 160
        // + 10 = 490.
        const double x = p * P + c * P / 4 + (P / 4 - kButtonSize) / 2;
        const double y = Hc * r / m_rows - 5 + (Hc / m_rows - kButtonSize) / 2;
        PL::Ref<PL::Button> b = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(x, y, kButtonSize, kButtonSize));
        b->TitleLabel()->SetFont(PL::Font::System(10));
        b->AddTarget(this, [this](PL::Control& sender) {
          if (m_parent) m_parent->onCarouselButtonAction(static_cast<PL::Button*>(&sender));
        }, PL::ControlEvent::kTouchUpInside);
        PL::Ref<PL::Label> l = PL::Make<PL::Label>(PL::Rect(p * P + c * P / 4 + 5, y + 65, P / 4 - 10, 15));
        l->SetFont(PL::Font::System(10));
        l->SetAlignment(PL::TextAlignment::Center);
        m_scrollView->AddSubview(b);
        m_scrollView->AddSubview(l);
        m_pageButtons.push_back(b);
        m_pageLabels.push_back(l);
      }
    }
  }
}

// Nine items in two rows give a cycle of 10. With a cycle of 9 the next turn would begin in the
// bottom row and swap the rows.
int32_t NUIOptimizedCarouselView::Cycle() const {
  const int32_t n = static_cast<int32_t>(m_items.size());
  return m_rows == 2 && n % 2 == 1 ? n + 1 : n;
}

void NUIOptimizedCarouselView::updateButtonsWithAnimation(bool) {
  // Everything is hidden first, so slots that get no item below stay hidden.
  for (auto& b : m_pageButtons) b->SetHidden(true);
  for (auto& l : m_pageLabels) l->SetHidden(true);
  for (auto& m : m_markers) m->SetHidden(true);
  const int32_t n = static_cast<int32_t>(m_items.size());
  const auto fill = [this](size_t slot, const NOptimizedCarouselItem& item) {
    PL::Button* b = m_pageButtons[slot].Get();
    // An item with no picture name, or whose picture is not found, gets the blank background and
    // the first five characters of its title on the button; the caption shows the title in full.
    PL::Ref<PL::Image> picture = item.itemImage ? PL::Image::Find(*item.itemImage) : nullptr;
    if (picture) {
      b->SetImage(picture);
      b->SetBackgroundImage(nullptr);
      b->SetTitle(std::string());
    } else {
      b->SetImage(nullptr);
      b->SetBackgroundImage(PL::Image::Named(NUICarouselView::kBlankBackground));
      b->SetTitle(Head(item.itemTitle, 5));
    }
    b->SetTag(item.itemTag);
    b->SetHidden(false);
    PL::Label* l = m_pageLabels[slot].Get();
    l->SetText(item.itemTitle);
    l->SetTextColor(PL::Color::WhiteColor());
    l->SetBackgroundColor(PL::Color::Clear());
    l->SetHidden(false);
  };
  if (m_pageCount == 1) {
    for (size_t slot = 0; slot < m_pageButtons.size() && slot < static_cast<size_t>(n); ++slot) fill(slot, *m_items[slot]);
  } else if (n > 0) {
    const int32_t perPage = 4 * m_rows, cycle = Cycle();
    size_t marker = 0;
    for (size_t slot = 0; slot < m_pageButtons.size(); ++slot) {
      // Slot perPage, the first of the middle page, gets item m_pos. With one row, 7 items and
      // m_pos 0, slot 0 gets Mod(-4, 7) = 3, slot 4 gets item 0, and slot 11 gets item 0 again.
      // The sum must be signed, as it falls below zero.
      const int32_t v = Mod(static_cast<int64_t>(m_pos) - perPage + static_cast<int64_t>(slot), cycle);
      if (v >= n) continue;  // the empty slot where two odd rows wrap
      fill(slot, *m_items[static_cast<size_t>(v)]);
      if (v == 0 && marker < m_markers.size()) {
        PL::ImageView* m = m_markers[marker++].Get();
        m->SetFrame(PL::Rect(m_pageButtons[slot]->Frame().X() - 25, Frame().Y() + 5, 5, Frame().Height() - 10));
        m->SetHidden(false);
      }
    }
  }
  const double P = m_scrollView->ContentSize().width / m_pageCount;
  // Jumping back without animation leaves a page on either side for the next drag.
  m_scrollView->ScrollRectToVisible(PL::Rect(P, 0, P, m_scrollView->ContentSize().height), false);
}

void NUIOptimizedCarouselView::showHideIndicators() {
  // Removed first, so that a list that has become short loses its arrows. They are added to this
  // view and not to the scroll view, so they stay still while the pages move.
  if (m_leftIndicator) m_leftIndicator->RemoveFromSuperview();
  if (m_rightIndicator) m_rightIndicator->RemoveFromSuperview();
  const size_t n = m_items.size();
  if (!((m_rows == 1 && n > 4) || (m_rows == 2 && n > 8))) return;
  const double W = Frame().Width(), H = Frame().Height();
  if (!m_leftIndicator) m_leftIndicator = PL::Make<PL::ImageView>(PL::Image::Named("leftindicator.png"));
  if (!m_rightIndicator) m_rightIndicator = PL::Make<PL::ImageView>(PL::Image::Named("rightindicator.png"));
  m_leftIndicator->SetFrame(PL::Rect(3, (H - 10) / 2, 10, 10));
  m_rightIndicator->SetFrame(PL::Rect(W - 12, (H - 10) / 2, 10, 10));
  AddSubview(m_leftIndicator);
  AddSubview(m_rightIndicator);
}

// Compares the whole text with a title's first character, so "k" finds "KABC" but "ka" finds
// nothing. Blanks have empty titles and are skipped. Without a match m_pos stays as it was.
void NUIOptimizedCarouselView::searchItem(const std::string& text) {
  const std::string wanted = AsciiLower(text);
  for (size_t i = 0; i < m_items.size(); ++i) {
    const std::string& title = m_items[i]->itemTitle;
    if (!title.empty() && AsciiLower(Head(title, 1)) == wanted) {
      m_searchLocation = static_cast<uint16_t>(i);
      m_pos = static_cast<int32_t>(i);
      break;
    }
  }
  updateButtonsWithAnimation(false);
}

void NUIOptimizedCarouselView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  if (!m_backgroundImage)
    m_backgroundImage = PL::Image::Named(m_rows == 2 ? "double-line_carousel_bkgrnd.png" : "single-line_carousel_bkgrnd.png");
  if (m_backgroundImage) context.DrawImage(rect, m_backgroundImage.Get());
}

// ---- Scrolling

void NUIOptimizedCarouselView::ScrollViewWillBeginDragging(PL::ScrollView& scrollView) {
  m_startOffset = static_cast<int32_t>(scrollView.ContentOffset().x);
}

void NUIOptimizedCarouselView::ScrollViewDidEndDragging(PL::ScrollView& scrollView, bool willDecelerate) {
  // While the view still decelerates the offset is not final; ScrollViewDidEndDecelerating then
  // makes the adjustment, so a drag is counted once.
  if (!willDecelerate && m_pageCount == 3) adjustOffSet(scrollView);
}

void NUIOptimizedCarouselView::ScrollViewDidEndDecelerating(PL::ScrollView& scrollView) {
  if (m_pageCount == 3) adjustOffSet(scrollView);
}

void NUIOptimizedCarouselView::adjustOffSet(PL::ScrollView& scrollView) {
  // Keeps this view alive until the method ends, even if a call below drops the last other
  // reference.
  PL::Ref<NUIOptimizedCarouselView> hold(this);
  const double offset = scrollView.ContentOffset().x;
  if (offset == m_startOffset) return;
  const int32_t n = static_cast<int32_t>(m_items.size());
  const int32_t perPage = 4 * m_rows;
  const bool oddTwoRows = m_rows == 2 && n % 2 == 1;
  if (n > 0 && offset > m_startOffset + kPageMoveDistance) {
    m_pos += perPage;
    // Passing the end also passes the empty slot, which has no index in m_items, so one is taken
    // off. With 9 items, 8 + 8 = 16 becomes 15 and wraps to 6. Going back from 0, -8 becomes -7
    // and wraps to 2.
    if (oddTwoRows && m_pos >= n) m_pos -= 1;
    if (m_pos >= n) m_pos = Mod(m_pos, n);
  } else if (n > 0 && offset < m_startOffset - kPageMoveDistance) {
    m_pos -= perPage;
    if (m_pos < 0 && oddTwoRows) m_pos += 1;
    if (m_pos < 0) m_pos = Mod(m_pos, n);
  }
  updateButtonsWithAnimation(false);
}
