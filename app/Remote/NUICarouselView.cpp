/*
 * Keeps a strip of buttons and captions in two parallel arrays and moves it by rewriting their
 * frames. Items enter through AddButton, then initializeCarousel gives them their columns and
 * works out the wrap values that updateWithStep relies on, so it has to run again after the items
 * change. Dragging, inertia and searching all end in updateWithStep, the one place where buttons
 * travel and wrap. Inertia and search run on repeating timers, and a tap is reported by a one-shot
 * timer; the touch flags shared between them decide whether a release counts as a tap or a drag.
 */
#include "Remote/NUICarouselView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Text.h"

namespace {

// Cuts by characters, not bytes, so a multi-byte character is not split; the offset lookup turns
// the count into a byte position.
std::string Head(const std::string& s, size_t characters) {
  return s.substr(0, PL::ByteOffsetOfCharacter(s, characters));
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The size of a value cut to whole points.
double WholeSize(double v) { return std::fabs(std::trunc(v)); }

}  // namespace

// The split and the distance must agree with the wrap formulas in updateWithStep. One row with d =
// 80: 7 buttons give split 6 and distance 80 * 5 = 400, 6 buttons give split 4 and also 400, and
// 10 buttons give split 5 and 400. With 5 buttons both mode flags are set, and updateWithStep
// tests leastItems first. In two rows the distance is halved because two buttons share a column.
NUICarouselView::Wrap NUICarouselView::wrapFor(uint8_t rows, size_t n, uint16_t d) {
  Wrap w;
  const bool odd = n % 2 == 1;
  if (rows == 1) {
    if (n < 5) {
      w.split = n;
    } else if (n <= 9) {
      w.lessItems = true;
      w.split = odd ? n - 1 : n - 2;
      w.maxXOffset = static_cast<double>(d) * static_cast<double>(odd ? n - 2 : n - 1);
    } else {
      w.split = n / 2;
      w.maxXOffset = static_cast<double>(d) * static_cast<double>(n / 2);
    }
    w.leastItems = n == 5;
  } else {
    if (n < 9) {
      w.split = n;
    } else if (n <= 19) {
      w.lessItems = true;
      w.split = odd ? n - 1 : n - 2;
      w.maxXOffset = static_cast<double>(d) * static_cast<double>(odd ? n - 3 : n - 2) / 2;
    } else {
      w.split = n / 2;
      w.maxXOffset = static_cast<double>(d) * static_cast<double>(n / 2) / 2;
    }
    w.leastItems = n == 9 || n == 10;
  }
  return w;
}

NUICarouselView::NUICarouselView(PL::Rect frame, NUICarouselViewDelegate* parent, bool doubleLine,
                                 bool showBackGroundImageForItem)
    : PL::View(frame), m_parent(parent), m_rows(doubleLine ? 2 : 1), m_showBackground(showBackGroundImageForItem) {
  SetBackgroundColor(PL::Color::Clear());
  SetClipsToBounds(true);
  m_separator = PL::Make<PL::ImageView>(
      PL::Image::Named(doubleLine ? "end_marker_double-line.png" : "end_marker_single-line.png"));
  m_separator->SetFrame(PL::Rect());
  m_separator->SetHidden(true);
  AddSubview(m_separator);
  // Only one-row strips use blank tags; in two rows the counter stays 0.
  if (!doubleLine) m_blankTagCount = -1;
}

NUICarouselView::~NUICarouselView() {
  Stop(m_touchTimer);
  Stop(m_updateTimer);
  Stop(m_searchTimer);
}

// Takes the member itself, so the timer is both stopped and forgotten; an empty reference is fine.
void NUICarouselView::Stop(PL::Ref<PL::Timer>& timer) {
  if (timer) timer->Invalidate();
  timer.Reset();
}

// ---- Items

void NUICarouselView::AddButton(const PL::Ref<PL::Button>& button, const std::string& caption, bool enabled) {
  PL::Ref<PL::Label> label = PL::Make<PL::Label>();
  label->SetText(caption);
  label->SetFont(PL::Font::System(10));
  label->SetTextColor(PL::Color::WhiteColor());
  label->SetBackgroundColor(PL::Color::Clear());
  label->SetAlignment(PL::TextAlignment::Center);
  label->SetEnabled(enabled);
  AddSubview(button);
  AddSubview(label);
  // Both arrays grow together: the caption of button i is label i, which layout, moving, searching
  // and tapping depend on. Frames are set later by initializeCarousel.
  m_buttons.push_back(button);
  m_labels.push_back(label);
}

void NUICarouselView::addItem(const NCarouselItem& item) {
  PL::Ref<PL::Button> b = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 0, kButtonSize, kButtonSize));
  if (item.itemImage) {
    b->SetBackgroundImage(item.itemImage, PL::ControlState::kNormal);
  } else {
    b->SetBackgroundImage(PL::Image::Named(kBlankBackground), PL::ControlState::kNormal);
    b->SetTitle(Head(item.itemTitle, 5));
  }
  if (item.itemImagePressed) b->SetBackgroundImage(item.itemImagePressed, PL::ControlState::kHighlighted);
  b->TitleLabel()->SetFont(PL::Font::System(17));
  b->SetTag(item.itemTag);
  b->SetEnabled(item.enabled);
  AddButton(b, item.itemTitle, item.enabled);
}

void NUICarouselView::AddBlankButton(int32_t tag) {
  PL::Ref<PL::Button> b = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 0, kButtonSize, kButtonSize));
  b->SetImage(PL::Image::Named(kBlankPicture));
  if (m_showBackground) b->SetBackgroundImage(PL::Image::Named(kBlankBackground));
  b->TitleLabel()->SetFont(PL::Font::System(17));
  b->SetTag(tag);
  AddButton(b, std::string(), true);
}

void NUICarouselView::setButtonDetails(const PL::Value& details, int32_t index) {
  // In one row a blank goes before each record, so favourite i lands at array index 2i + 1. Two
  // records starting from -1 give the tags -1, 0, -2, 1, and populateItems closes the row with -3.
  if (m_rows == 1) AddBlankButton(m_blankTagCount--);
  const PL::Value* imageName = details.Find("Image Name");
  const PL::Value* name = details.Find("Name");
  const std::string caption = name ? name->AsString() : std::string();
  PL::Ref<PL::Button> b = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 0, kButtonSize, kButtonSize));
  PL::Ref<PL::Image> picture = imageName ? PL::Image::Named(imageName->AsString()) : nullptr;
  // A name that yields no picture is treated like a missing name: blank background with a short
  // title.
  if (picture) {
    b->SetImage(picture);
    if (m_showBackground) b->SetBackgroundImage(PL::Image::Named(kBlankBackground));
  } else {
    b->SetBackgroundImage(PL::Image::Named(kBlankBackground));
    b->SetTitle(Head(caption, 5));
  }
  b->TitleLabel()->SetFont(PL::Font::System(17));
  b->SetTag(index);
  AddButton(b, caption, true);
}

void NUICarouselView::clearAll() {
  // Works on a copy of the list, because removing a view changes the original. The marker and the
  // arrows go as well; initializeCarousel puts the marker back and showHideIndicators the arrows.
  const std::vector<PL::Ref<PL::View>> subviews = Subviews();
  for (const auto& v : subviews) v->RemoveFromSuperview();
  m_buttons.clear();
  m_labels.clear();
}

void NUICarouselView::setItemsArray(const std::vector<PL::Ref<NUIFavoriteData>>& records) {
  m_incoming = records;
  populateItems();
}

void NUICarouselView::setIncomingArray(const std::vector<PL::Ref<NUIFavoriteData>>& records) { m_incoming = records; }

void NUICarouselView::refresh() {
  // The counter has to restart before the rebuild uses it, and the arrows come last because they
  // depend on the new number of buttons.
  if (m_rows == 1) m_blankTagCount = -1;
  populateItems();
  showHideIndicators();
}

void NUICarouselView::populateItems() {
  clearAll();
  if (m_incoming.empty()) {
    // An empty one-row strip still shows one blank; its tag is fixed, so the counter is not used
    // up.
    if (m_rows == 1) AddBlankButton(-1);
  } else {
    for (size_t i = 0; i < m_incoming.size(); ++i) {
      PL::Value details{PL::Value::DictType{}};
      // An empty record still gets a button, without picture or caption, so that tags keep
      // matching the positions in the array.
      if (const NUIFavoriteData* record = m_incoming[i].Get()) {
        if (record->mImageSpecifier()) details.Set("Image Name", *record->mImageSpecifier());
        if (record->mDisplayString()) details.Set("Name", *record->mDisplayString());
      }
      setButtonDetails(details, static_cast<int32_t>(i));
    }
    if (m_rows == 1) AddBlankButton(m_blankTagCount--);
  }
  initializeCarousel();
}

PL::Button* NUICarouselView::btnWithTag(int32_t tag) const {
  for (const auto& b : m_buttons)
    if (b->Tag() == tag) return b.Get();
  return nullptr;
}

PL::Label* NUICarouselView::lblWithTag(int32_t tag) const {
  for (size_t i = 0; i < m_buttons.size(); ++i)
    if (m_buttons[i]->Tag() == tag) return i < m_labels.size() ? m_labels[i].Get() : nullptr;
  return nullptr;
}

// ---- Layout

void NUICarouselView::Place(size_t index, double column, int row) {
  // Columns are a quarter of the width, with the button centred in its column. For W = 320 and
  // column 1 the button starts at 80 + 10 = 90 and its caption at 85 with width 70. With one row
  // and H = 100 the top is 20 and the caption sits at 85; with two rows and H = 200 the lower
  // button starts at 105.
  const double W = Frame().Width(), H = Frame().Height(), A = W / 4;
  const double left = column * A + (A - kButtonSize) / 2;
  const double top = m_rows == 1 ? H / 2 - kButtonSize / 2 : row * H / 2 + 5;
  m_buttons[index]->SetFrame(PL::Rect(left, top, kButtonSize, kButtonSize));
  if (index < m_labels.size()) m_labels[index]->SetFrame(PL::Rect(column * A + 5, top + 65, A - 10, 15));
}

// Puts every button back at its starting column, so any scrolling done so far is lost.
void NUICarouselView::initializeCarousel() {
  m_touchesMoved = false;
  const size_t n = m_buttons.size();
  m_itemsCount = static_cast<uint16_t>(std::min<size_t>(n, UINT16_MAX));
  const double A = Frame().Width() / 4;
  m_eachButtonArea = static_cast<uint16_t>(std::clamp(std::floor(A), 0.0, 65535.0));
  const Wrap wrap = wrapFor(m_rows, n, m_eachButtonArea);
  m_lessItems = wrap.lessItems;
  m_leastItems = wrap.leastItems;
  m_maxXOffset = wrap.maxXOffset;

  for (size_t i = 0; i < n; ++i) {
    if (m_rows == 1)
      Place(i, static_cast<double>(i), 0);
    else
      Place(i, static_cast<double>(i / 2), static_cast<int>(i % 2));
  }
  // The last buttons go left of column 0, the last one nearest to it.
  const size_t shift = n % 2 == 1 ? 1 : 0;
  // Runs from the last button down to the split and does nothing when the split equals the count.
  // One row of 6 with split 4: button 5 goes to column -1 and button 4 to column -2. Two rows of
  // 10 with split 8: button 9 goes to the bottom of column -1 and button 8 to its top.
  for (size_t k = n; k-- > wrap.split;) {
    const size_t j = n - 1 - k;  // 0 for the last button
    if (m_rows == 1) {
      Place(k, -static_cast<double>(j + 1), 0);
    } else {
      // Each column is filled bottom then top; with an odd count the first goes to the top.
      const size_t p = j + shift;
      Place(k, -static_cast<double>(p / 2 + 1), p % 2 == 0 ? 1 : 0);
    }
  }
  // The end-of-list marker comes back after a rebuild (which removed it), and shows from the first step.
  if (m_separator->Superview() != this) InsertSubviewAt(m_separator.Get(), 0);
  // An empty frame keeps the marker from showing even if an earlier step has already unhidden it.
  m_separator->SetFrame(PL::Rect());
}

void NUICarouselView::DidMoveToWindow() {
  if (GetWindow()) showHideIndicators();
}

void NUICarouselView::showHideIndicators() {
  // Taking the arrows out first lets this run repeatedly, and adding them again puts them above
  // buttons added since.
  if (m_leftIndicator) m_leftIndicator->RemoveFromSuperview();
  if (m_rightIndicator) m_rightIndicator->RemoveFromSuperview();
  const size_t n = m_buttons.size();
  // The same thresholds as CanMove, but counted from the array, so this does not depend on the
  // layout having run.
  if (!((m_rows == 1 && n > 4) || (m_rows == 2 && n > 8))) return;
  const double W = Frame().Width(), H = Frame().Height();
  if (!m_leftIndicator) m_leftIndicator = PL::Make<PL::ImageView>(PL::Image::Named("leftindicator.png"));
  if (!m_rightIndicator) m_rightIndicator = PL::Make<PL::ImageView>(PL::Image::Named("rightindicator.png"));
  m_leftIndicator->SetFrame(PL::Rect(3, (H - 10) / 2, 10, 10));
  m_rightIndicator->SetFrame(PL::Rect(W - 11, (H - 10) / 2, 10, 10));
  AddSubview(m_leftIndicator);
  AddSubview(m_rightIndicator);
}

void NUICarouselView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  // Loaded on the first draw and then kept.
  if (!m_backgroundImage)
    m_backgroundImage = PL::Image::Named(m_rows == 2 ? "double-line_carousel_bkgrnd.png" : "single-line_carousel_bkgrnd.png");
  if (m_backgroundImage) context.DrawImage(rect, m_backgroundImage.Get());
}

// ---- Moving

bool NUICarouselView::CanMove() const {
  // Uses the count stored by initializeCarousel, so a strip that was never laid out does not move.
  if (m_itemsCount == 0) return false;
  return m_rows == 1 ? m_itemsCount >= 5 : m_itemsCount >= 9;
}

void NUICarouselView::updateWithStep(double s) {
  // A step that arrives while another is under way is ignored; the guard object below clears the
  // flag on every way out, including the early return.
  if (m_updateProgressing) return;
  m_updateProgressing = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{m_updateProgressing};
  if (!CanMove() || s == 0) return;

  const double d = m_eachButtonArea, M = m_maxXOffset, W = Frame().Width();
  const size_t n = std::min<size_t>(m_itemsCount, m_buttons.size());
  const bool odd = n % 2 == 1;
  // Remembers which way the strip last moved, true for rightwards, so that autoScroll can carry on
  // in the direction of the drag.
  m_searchDirection = s < 0;
  for (size_t i = 0; i < n; ++i) {
    PL::Button* b = m_buttons[i].Get();
    const double x = b->Frame().X();
    double nx;
    // Each wrap shifts a button by one full turn, the number of columns times d, so the spacing
    // survives. With d = 80 and W = 320, 5 buttons turn in 400: -85 becomes 320 - (85 - 80) = 315.
    // With 7 buttons and M = 400 the turn is 560: -165 becomes 480 - (165 - 80) = 395. With 10
    // buttons and M = 400 it is 800: -485 becomes 400 - (485 - 400) = 315. The wrapped position is
    // computed from whole points.
    if (s > 0) {
      nx = x - s;
      if (m_leastItems) {
        if (nx < -d) nx = W - (WholeSize(nx) - d);
      } else if (m_lessItems) {
        if (nx <= -2 * d) nx = (odd ? M + d : M) - (WholeSize(nx) - d);
      } else {
        if (nx <= -(d + M)) nx = (odd ? d + M : M) - (WholeSize(nx) - M);
      }
    } else {
      // Steps to the right are cut to whole points: -2.7 moves by 2, and -0.5 moves nothing. The
      // wraps mirror those above: with 7 buttons, 405 becomes -(160 - 5) = -155, again a shift of
      // 560.
      nx = x + WholeSize(s);
      if (m_leastItems) {
        if (nx > W) nx = -(d - (nx - W));
      } else if (m_lessItems) {
        if (nx > M) nx = -((odd ? 2 * d : d) - (nx - M));
      } else {
        if (nx > M) nx = -((odd ? M + d : M) - (nx - M));
      }
    }
    b->SetFrame(PL::Rect(PL::Point{nx, b->Frame().Y()}, b->Frame().size));
    if (i < m_labels.size()) {
      PL::Label* l = m_labels[i].Get();
      // Derives the caption's x from the button's, matching Place: with d = 80 it starts 5 points
      // left of the button.
      l->SetFrame(PL::Rect(PL::Point{nx - (d - kButtonSize) / 2 + 5, l->Frame().Y()}, l->Frame().size));
    }
    // The marker follows button 0, so it travels with the place where the end of the list meets
    // its start.
    if (i == 0) {
      m_separator->SetFrame(PL::Rect(nx - 25, Frame().Y() + 5, 5, Frame().Height() - 10));
      m_separator->SetHidden(false);
    }
  }
}

void NUICarouselView::continueScrolling() {
  // A last move of 20 points gives an offset of 30 and a step of 3; one of 50 is capped at 60 with
  // a step of 6. Below 2 points the values left from the previous scroll stay in force.
  if (m_touchMoveDiff >= 2) {
    m_scrollOffset = std::min(1.5 * m_touchMoveDiff, kMaxScrollOffset);
    m_scrollStep = m_scrollOffset / 10;
  }
  if (m_updateProgressing) return;
  // One inertia at a time: a new drag replaces the one still running.
  Stop(m_updateTimer);
  m_updateTimer = PL::Timer::Scheduled(kInertiaTick, true, [this](PL::Timer&) { autoScroll(); });
}

void NUICarouselView::autoScroll() {
  // The timer's callback holds no reference, so this one keeps the carousel alive until the tick
  // is done.
  PL::Ref<NUICarouselView> hold(this);
  if (m_scrollOffset < 0.1) Stop(m_updateTimer);  // this last step still runs
  updateWithStep(m_searchDirection ? -m_scrollOffset : m_scrollOffset);
  // Braking eases off whenever the whole part of the offset is a multiple of ten. Starting from 30
  // with step 3, the first tick lowers the step to 2 and leaves 28; on reaching 20 the step drops
  // to 1.5 and leaves 18.5.
  if (static_cast<int64_t>(m_scrollOffset) % 10 == 0) {
    if (m_scrollStep > 2)
      m_scrollStep -= 1;
    else if (m_scrollStep > 1)
      m_scrollStep -= 0.5;
  }
  m_scrollOffset -= m_scrollStep;
}

void NUICarouselView::selectButtonAtPoint(PL::Point p) {
  // A button still lit from a tap whose report a new touch overtook goes dark.
  if (m_selected) m_selected->SetHighlighted(false);
  // Cleared before looking, so a touch that hits no button leaves nothing selected and its tap
  // reports nothing.
  m_selected.Reset();
  const size_t n = std::min<size_t>(m_itemsCount, m_buttons.size());
  for (size_t i = 0; i < n; ++i) {
    PL::Button* b = m_buttons[i].Get();
    // A button's caption under it is part of the button: a person clicks the word as well as the picture.
    const PL::Label* caption = i < m_labels.size() ? m_labels[i].Get() : nullptr;
    // Blanks have a caption frame too, but its empty text does not count as part of the button.
    const bool onCaption = caption && !caption->Text().empty() && !caption->IsHidden() && caption->Frame().Contains(p);
    if (b->Frame().Contains(p) || onCaption) {
      b->SetHighlighted(true);
      b->SetClipsToBounds(false);
      m_selected = m_buttons[i];
      return;
    }
  }
}

void NUICarouselView::buttonAction() {
  PL::Ref<NUICarouselView> hold(this);
  m_touchTimer.Reset();
  if (m_touchesMoved) return;
  // A local reference keeps the button valid during the parent's call, even if the parent rebuilds
  // the strip from there.
  PL::Ref<PL::Button> selected = m_selected;
  if (!selected) return;
  selected->SetHighlighted(false);
  if (m_parent) m_parent->onCarouselButtonAction(selected.Get());
}

// ---- Search

void NUICarouselView::searchItem(const std::string& text) {
  // The whole text is compared with just the first character of each caption, so "n" finds "News",
  // while an empty or longer text finds nothing.
  const std::string wanted = AsciiLower(text);
  size_t i = 0;
  for (; i < m_labels.size(); ++i) {
    const std::string& caption = m_labels[i]->Text();
    if (!caption.empty() && AsciiLower(Head(caption, 1)) == wanted) break;
  }
  if (i == m_labels.size() || i >= m_buttons.size()) return;
  m_searchLocation = static_cast<uint16_t>(i);

  const double W = Frame().Width(), H = Frame().Height();
  const PL::Rect middle(0.375 * W, 0, 0.25 * W, H);
  size_t j = 0;
  for (; j < m_buttons.size(); ++j) {
    const PL::Rect f = m_buttons[j]->Frame();
    // Adding 30, half the button size, tests the button's centre. If no centre lies in the middle
    // quarter, j ends up as the button count.
    if (middle.Contains({f.X() + 30, f.Y()})) break;
  }
  // An item before the middle one is reached by moving the strip to the right, a later one by
  // moving it to the left.
  m_searchDirection = i < j;
  if (i != j) continueSearching();
}

void NUICarouselView::continueSearching() {
  Stop(m_searchTimer);
  m_searchSteps = 0;
  m_searchTimer = PL::Timer::Scheduled(kSearchTick, true, [this](PL::Timer&) { autoSearch(); });
}

void NUICarouselView::autoSearch() {
  PL::Ref<NUICarouselView> hold(this);
  const size_t i = m_searchLocation;
  // A strip that cannot move, or a found button that has gone, ends the search; so does a whole turn of
  // the strip without reaching it.
  const uint32_t maxSteps = static_cast<uint32_t>(m_buttons.size()) * (m_eachButtonArea / 10 + 1) + 2;
  // For 10 buttons in one row and d = 80 the limit is 10 * 9 + 2 = 92 steps, or 920 points, more
  // than the full turn of 800.
  if (i >= m_buttons.size() || !CanMove() || ++m_searchSteps > maxSteps) {
    Stop(m_searchTimer);
    return;
  }
  const double W = Frame().Width(), H = Frame().Height();
  const PL::Rect target(W / 4, 0, W / 4, H);
  const PL::Rect f = m_buttons[i]->Frame();
  // The search ends when the button comes into the second quarter. With W = 320 that is the range
  // from 80 to 160, tested at the button's x plus 20; steps of 10 points cannot jump over it.
  if (target.Contains({f.X() + m_eachButtonArea / 4.0, f.Y()})) {
    Stop(m_searchTimer);
    return;
  }
  updateWithStep(m_searchDirection ? -10 : 10);
}

// ---- Touches

PL::View* NUICarouselView::HitTest(PL::Point p) {
  PL::View* hit = PL::View::HitTest(p);
  // A hit on any subview is reported as the carousel itself, while a miss stays a miss.
  return hit ? this : nullptr;
}

void NUICarouselView::TouchesBegan(const PL::Touch& t) {
  m_touchMoveDiff = 0;
  // The zero point means that no move has been seen yet, so the first move only records where the
  // finger is.
  m_previousTouch = PL::Point{};
  m_touchesMoved = false;
  selectButtonAtPoint(t.LocationIn(this));
}

void NUICarouselView::TouchesMoved(const PL::Touch& t) {
  PL::Ref<NUICarouselView> hold(this);
  m_touchesMoved = true;
  if (m_selected) m_selected->SetHighlighted(false);
  // Only differences between positions are used, so the superview's origin cancels out. A finger
  // going from x = 100 to 90 gives a step of 10, which moves the strip 10 points left.
  const PL::Point p = t.LocationIn(Superview());
  if (m_previousTouch != PL::Point{}) {
    m_touchMoveDiff = std::fabs(p.x - m_previousTouch.x);
    updateWithStep(m_previousTouch.x - p.x);
  }
  m_previousTouch = p;
}

void NUICarouselView::TouchesEnded(const PL::Touch& t) {
  if (m_touchesMoved) {
    continueScrolling();
    return;
  }
  // A second tap within the delay replaces the pending report of the first.
  Stop(m_touchTimer);
  m_tapLocation = t.LocationIn(this);
  m_touchTimer = PL::Timer::Scheduled(kTapDelay, false, [this](PL::Timer&) { buttonAction(); });
}

void NUICarouselView::TouchesCancelled(const PL::Touch&) {
  // No timer is started here, so a cancelled touch leads neither to a tap nor to inertia.
  if (m_selected) m_selected->SetHighlighted(false);
}
