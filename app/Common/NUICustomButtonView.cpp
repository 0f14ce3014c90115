/*
 * Stacks a label over a platform button and resizes both whenever the view's frame is set, so an
 * owner only has to place the outer view.
 */
#include "Common/NUICustomButtonView.h"

NUICustomButtonView::NUICustomButtonView(PL::Rect frame) : PL::View(frame), m_frame(frame) {
  SetBackgroundColor(PL::Color::Clear());
  const double w = frame.Width(), h = frame.Height();
  m_button = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 0, w, h));
  m_button->SetBackgroundColor(PL::Color::Clear());
  m_button->SetExclusiveTouch(true);
  AddSubview(m_button);
  m_label = PL::Make<PL::Label>(PL::Rect(3, 4, w - 6, h - 6));
  m_label->SetBackgroundColor(PL::Color::Clear());
  m_label->SetAlignment(PL::TextAlignment::Center);
  m_label->SetNumberOfLines(0);
  m_label->SetAdjustsFontSizeToFitWidth(true);
  m_label->SetFont(PL::Font::BoldSystem(12));
  AddSubview(m_label);
}

// Both children are used unchecked because the constructor makes them. A 280 by 45 frame gives a
// label of 277 by 42 at (3, 3). The frame kept from creation is not updated.
void NUICustomButtonView::SetFrame(PL::Rect frame) {
  PL::View::SetFrame(frame);
  const double w = frame.Width(), h = frame.Height();
  m_button->SetFrame(PL::Rect(0, 0, w, h));
  m_label->SetFrame(PL::Rect(3, 3, w - 3, h - 3));
}

void NUICustomButtonView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) { (void)context, (void)rect; }
