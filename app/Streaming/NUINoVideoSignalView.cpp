/*
 * Lays out a message box from the view dictionary and keeps one label inside it. The constructor
 * and setText both size that label through getFrameRectForTextView before handing it the text.
 */
#include "Streaming/NUINoVideoSignalView.h"

#include <algorithm>
#include <cmath>

#include "Common/UILayout.h"

NUINoVideoSignalView::NUINoVideoSignalView(const std::string& text) {
  const PL::Value dict = UIGetViewDict("NUINoVideoSignalView");
  // The frame has to be set before the label is made, because getFrameRectForTextView reads
  // Frame().
  SetFrame(UIGetRectFromDictionary(dict.Find("ViewRect"), EControlAlignmentCenter));
  SetBackgroundColor(PL::Color::Clear());
  mTextView = PL::Make<PL::Label>(getFrameRectForTextView(text));
  mTextView->SetTextColor(PL::Color::WhiteColor());
  mTextView->SetFont(PL::Font::System(18));
  mTextView->SetAlignment(PL::TextAlignment::Center);
  mTextView->SetNumberOfLines(0);
  mTextView->SetText(text);
  AddSubview(mTextView.Get());
}

PL::Rect NUINoVideoSignalView::getFrameRectForTextView(const std::string& text) const {
  const double width = Frame().Width(), height = Frame().Height();
  const double usable = std::max(0.0, std::trunc(width - 20));
  const PL::Size size = PL::MeasureText(text, PL::Font::System(18));
  // The line count is estimated from the measured width: 700 over a usable 280 gives trunc(2.5 +
  // 1) = 3, and an exact fit of 280 gives 2. A box under 21 points wide counts as one line, which
  // avoids dividing by zero.
  const double lines = usable > 0 ? std::trunc(size.width / usable + 1) : 1;
  const double h = std::trunc(lines * size.height + 35);
  return PL::Rect(10, (height - h) / 2, width - 10, h);
}

void NUINoVideoSignalView::setText(const std::string& text) {
  mTextView->SetFrame(getFrameRectForTextView(text));
  mTextView->SetText(text);
  SetNeedsDisplay();
}

PL::View* NUINoVideoSignalView::HitTest(PL::Point p) {
  if (!PointInside(p) || IsHidden()) return nullptr;
  return Superview();
}
