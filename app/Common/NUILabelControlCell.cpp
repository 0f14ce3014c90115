/*
 * Lays out table cells that pair a text label with an interchangeable control. Both cell classes
 * hold their own label and control but share the file's helpers for making the label, swapping the
 * control and placing it. Swapping forces a layout, which runs the cell's LayoutSubviews and so
 * positions the new control.
 */
#include "Common/NUILabelControlCell.h"

#include <cmath>

namespace {
PL::Ref<PL::Label> MakeLabel(PL::Rect frame) {
  PL::Ref<PL::Label> label = PL::Make<PL::Label>(frame);
  label->SetBackgroundColor(PL::Color::Clear());
  label->SetOpaque(false);
  label->SetTextColor(PL::Color::Black());
  label->SetHighlightedTextColor(PL::Color::Black());
  label->SetFont(PL::Font::System(17));
  return label;
}

void SetLabelText(PL::Label& label, const std::string& text, bool bold) {
  label.SetText(text);
  if (bold) label.SetFont(PL::Font::BoldSystem(17));
}

// Replaces the held control with a new one in the cell's content view.
void ReplaceControl(PL::TableViewCell& cell, PL::Ref<PL::View>& held, const PL::Ref<PL::View>& control) {
  // The old control leaves the content view before the reference to it is overwritten; afterwards
  // the cell could no longer reach it. A null replacement simply leaves the cell without a
  // control.
  if (held) held->RemoveFromSuperview();
  held = control;
  if (held) cell.ContentView()->AddSubview(held);
  // Marking the layout as needed comes first, since LayoutIfNeeded() acts only on a pending
  // layout.
  cell.SetNeedsLayout();
  cell.LayoutIfNeeded();
}

// The control keeps its size, 8 points from the content's right edge, centred vertically.
void PlaceControl(const PL::TableViewCell& cell, PL::View* control, bool roundY) {
  if (!control) return;
  const PL::Rect content = cell.ContentView()->Frame();
  const PL::Size size = control->Frame().size;
  // In a content view 320 by 44, a control of 94 by 27 gets x = 320 - 94 - 8 = 218 and y = 8.5;
  // with roundY the y becomes 9, as std::round takes halves away from zero.
  double y = (content.Height() - size.height) / 2;
  if (roundY) y = std::round(y);
  control->SetFrame(PL::Rect(PL::Point{content.Width() - size.width - 8, y}, size));
}
}  // namespace

NUILabelControlCell::NUILabelControlCell(const std::string& reuseIdentifier)
    : PL::TableViewCell(PL::TableViewCell::Style::Default, reuseIdentifier) {
  SetSelectionStyle(SelectionStyle::None);
  const PL::Rect content = ContentView()->Frame();
  m_label = MakeLabel(PL::Rect(content.X() + 8, 5, content.Width() - 110, 25));
  ContentView()->AddSubview(m_label);
}

void NUILabelControlCell::setView(const PL::Ref<PL::View>& control) { ReplaceControl(*this, m_view, control); }

void NUILabelControlCell::setLabelText(const std::string& text, bool bold) { SetLabelText(*m_label, text, bold); }

void NUILabelControlCell::LayoutSubviews() {
  PL::TableViewCell::LayoutSubviews();
  const PL::Rect content = ContentView()->Frame();
  // With the content at x 0 and 320 wide, the label ends at 218, so a control up to 94 wide does
  // not overlap it.
  m_label->SetFrame(PL::Rect(content.X() + 8, 5, content.Width() - 110, 25));
  PlaceControl(*this, m_view.Get(), false);
}

NUIHighlightedLabelControlCell::NUIHighlightedLabelControlCell(const std::string& reuseIdentifier)
    : PL::TableViewCell(PL::TableViewCell::Style::Default, reuseIdentifier) {
  SetSelectionStyle(SelectionStyle::Gray);
  // This frame is provisional; LayoutSubviews() replaces it.
  m_label = MakeLabel(ContentView()->Bounds());
  ContentView()->AddSubview(m_label);
}

void NUIHighlightedLabelControlCell::setView(const PL::Ref<PL::View>& control) { ReplaceControl(*this, m_view, control); }

void NUIHighlightedLabelControlCell::setLabelText(const std::string& text, bool bold) {
  SetLabelText(*m_label, text, bold);
}

void NUIHighlightedLabelControlCell::LayoutSubviews() {
  PL::TableViewCell::LayoutSubviews();
  const PL::Rect content = ContentView()->Frame();
  // The label takes the full content width and so reaches beneath the control, which is added to
  // the content view after it; a long text can run into the control's area.
  m_label->SetFrame(PL::Rect(content.X() + 8, 5, content.Width(), 25));
  PlaceControl(*this, m_view.Get(), true);
}
