/*
 * Builds a row of picture buttons and keeps one index as the selection. The constructor walks the
 * titles from left to right, and createButtonWithText places each segment at m_xOffset and then
 * moves that offset on, so segments have to be created in row order. A touch ends in setIndex just
 * as a direct call does; it repaints the row and then tells the delegate.
 */
#include "Remote/NUICustomSegmentControl.h"

namespace {
// [mode][type][selected]
constexpr const char* kPictures[2][3][2] = {
    {{"leftnormal.png", "leftfocused.png"}, {"rightnormal.png", "rightfocused.png"}, {"middlenormal.png", "middlefocused.png"}},
    {{"Tri-Button_Lft.png", "Tri-Button_Lft_SELECTED.png"},
     {"Tri-Button_Rgt.png", "Tri-Button_Rgt_SELECTED.png"},
     {"Tri-Button_Ctr.png", "Tri-Button_Ctr_SELECTED.png"}},
};
constexpr const char* kDivider = "Tri_Button_Divider.png";
}  // namespace

NUICustomSegmentControl::NUICustomSegmentControl(PL::Rect frame, std::vector<std::string> titles,
                                                 int32_t segmentToSelect, int32_t mode)
    : PL::View(frame), m_mode(mode), m_currentIndex(segmentToSelect), m_titles(std::move(titles)) {
  const size_t n = m_titles.size();
  // An empty title list gives width 0 in place of a division by zero.
  m_buttonWidth = n ? Bounds().Width() / static_cast<double>(n) : 0;
  m_buttonHeight = Bounds().Height();
  m_xOffset = 0;
  SetBackgroundColor(PL::Color::Clear());
  for (size_t i = 0; i < n; ++i) {
    const int32_t type = i == 0 ? kTypeFirst : i + 1 == n ? kTypeLast : kTypeMiddle;
    createButtonWithText(m_titles[i], type, static_cast<int32_t>(i), static_cast<int32_t>(i) == segmentToSelect);
  }
}

std::string NUICustomSegmentControl::PictureName(int32_t mode, int32_t type, bool selected) {
  if (mode < 0 || mode > 1 || type < 0 || type > 2) return {};
  return kPictures[mode][type][selected ? 1 : 0];
}

void NUICustomSegmentControl::ShowPicture(NUICustomButtonView* segment, bool selected) {
  const std::string name = PictureName(m_mode, segment->mType(), selected);
  segment->mButton()->SetBackgroundImage(name.empty() ? PL::Ref<PL::Image>() : PL::Image::Named(name));
}

void NUICustomSegmentControl::createButtonWithText(const std::string& title, int32_t type, int32_t tag, bool selected) {
  PL::Ref<NUICustomButtonView> segment =
      PL::Make<NUICustomButtonView>(PL::Rect(m_xOffset, 0, m_buttonWidth, m_buttonHeight));
  segment->setMType(type);
  segment->SetTag(tag);
  segment->mButton()->SetTag(tag);
  // The type has to be set before this, since ShowPicture picks the picture by mType().
  ShowPicture(segment.Get(), selected);
  segment->mButton()->AddTarget(this, [this](PL::Control& sender) { buttonClicked(static_cast<PL::Button*>(&sender)); },
                                PL::ControlEvent::kTouchUpInside);
  segment->mLabel()->SetText(title);
  segment->mLabel()->SetTextColor(PL::Color::WhiteColor());
  segment->mLabel()->SetFont(PL::Font::Named("HelveticaNeue", 14));
  AddSubview(segment);
  m_segments.push_back(segment);
  if (m_mode == 1 && (type == kTypeLast || type == kTypeMiddle)) {
    // Centred on the seam with the segment to the left: three titles over a width of 300 put the
    // second segment at x 100 and its divider from 99.5 to 100.5. Both neighbours are already in
    // the view by now, so neither covers it.
    PL::Ref<PL::ImageView> divider = PL::Make<PL::ImageView>(PL::Rect(m_xOffset - 0.5, 1, 1, m_buttonHeight - 2));
    divider->SetImage(PL::Image::Named(kDivider));
    AddSubview(divider);  // above the button
    m_dividers.push_back(divider);
  }
  m_xOffset += m_buttonWidth;
}

void NUICustomSegmentControl::buttonClicked(PL::Button* button) {
  if (button) setIndex(button->Tag());
}

void NUICustomSegmentControl::setIndex(int32_t index) {
  if (index == m_currentIndex) return;
  PL::Ref<NUICustomSegmentControl> hold(this);  // the delegate may let the control go
  for (size_t i = 0; i < m_segments.size(); ++i) ShowPicture(m_segments[i].Get(), static_cast<int32_t>(i) == index);
  // Stored before the delegate is told, so getCurrentIndex called from the delegate gives the new
  // index, and a setIndex call with the same index returns at once.
  m_currentIndex = index;
  if (m_delegate) m_delegate->segmentClicked(index);
}

std::string NUICustomSegmentControl::titleForSegmentAtIndex(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_titles.size()) return {};
  return m_titles[static_cast<size_t>(index)];
}
