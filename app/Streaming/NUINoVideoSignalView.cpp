#include "Streaming/NUINoVideoSignalView.h"

#include "Common/UILayout.h"

NUINoVideoSignalView::NUINoVideoSignalView(const std::string& text) {
  const PL::Value dict = UIGetViewDict("NUINoVideoSignalView");
  SetFrame(UIGetRectFromDictionary(dict.Find("ViewRect"), EControlAlignmentCenter));
  SetBackgroundColor(PL::Color::Clear());
  mTextView = PL::Make<PL::Label>(PL::Rect(10, 0, std::max(0.0, Frame().Width() - 20), Frame().Height()));
  mTextView->SetTextColor(PL::Color::WhiteColor());
  mTextView->SetFont(PL::Font::System(18));
  mTextView->SetAlignment(PL::TextAlignment::Center);
  mTextView->SetNumberOfLines(0);
  mTextView->SetText(text);
  AddSubview(mTextView.Get());
}

void NUINoVideoSignalView::setText(const std::string& text) {
  mTextView->SetText(text);
  SetNeedsDisplay();
}

PL::View* NUINoVideoSignalView::HitTest(PL::Point p) {
  if (!PointInside(p) || IsHidden()) return nullptr;
  return Superview();
}
