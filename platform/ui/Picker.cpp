/*
 * Keeps the selected row per picker component and the selected segment of a segmented control. A
 * user's pick in the picker passes the same checks as a selection from code before the data source
 * hears of it. In the segmented control, a touch's x position becomes a segment index; a change
 * recolours the labels and then sends value-changed.
 */
#include "platform/ui/Picker.h"

#include <algorithm>
#include <cmath>

namespace PL {

int32_t Picker::SelectedRow(int32_t component) const {
  if (component < 0 || static_cast<size_t>(component) >= m_selected.size()) return -1;
  return m_selected[static_cast<size_t>(component)];
}

bool Picker::SelectRow(int32_t row, int32_t component, bool animated) {
  (void)animated;
  if (!m_source || component < 0 || component >= m_source->NumberOfComponents(*this) || row < 0 ||
      row >= m_source->NumberOfRows(*this, component))
    return false;
  // Grows on demand, with -1 for components passed over: choosing in component 2 first leaves 0
  // and 1 at -1.
  if (m_selected.size() <= static_cast<size_t>(component)) m_selected.resize(static_cast<size_t>(component) + 1, -1);
  m_selected[static_cast<size_t>(component)] = row;
  return true;
}

bool Picker::UserSelectRow(int32_t row, int32_t component) {
  if (!SelectRow(row, component, true)) return false;
  // Keeps the picker alive if the data source drops the last other reference during the call.
  Ref<Picker> hold(this);
  m_source->DidSelectRow(*this, row, component);
  return true;
}

std::vector<std::string> Picker::Titles(int32_t component) {
  std::vector<std::string> out;
  if (!m_source) return out;
  const int32_t n = m_source->NumberOfRows(*this, component);
  for (int32_t i = 0; i < n; ++i) out.push_back(m_source->TitleForRow(*this, i, component));
  return out;
}

SegmentedControl::SegmentedControl(std::vector<std::string> items, Rect frame) : Control(frame), m_items(std::move(items)) {
  for (const std::string& title : m_items) {
    auto label = Make<Label>();
    label->SetText(title);
    label->SetFont(Font::BoldSystem(14));
    label->SetTextColor(Color::WhiteColor());
    label->SetAlignment(TextAlignment::Center);
    label->SetLineBreakMode(LineBreakMode::TruncateTail);
    AddSubview(label);
    m_labels.push_back(label);
  }
  ShowSelection();
  LayoutSubviews();
}

Label* SegmentedControl::SegmentLabel(int32_t i) const {
  return i >= 0 && static_cast<size_t>(i) < m_labels.size() ? m_labels[i].Get() : nullptr;
}

void SegmentedControl::SetSelectedSegmentIndex(int32_t i) {
  m_selected = i;
  ShowSelection();
}

// An index that matches no label, such as -1, leaves no segment highlighted.
void SegmentedControl::ShowSelection() {
  for (size_t i = 0; i < m_labels.size(); ++i)
    m_labels[i]->SetBackgroundColor(static_cast<int32_t>(i) == m_selected ? Color::RGBA(0.35, 0.45, 0.6, 1)
                                                                          : Color::RGBA(0.15, 0.15, 0.18, 1));
}

void SegmentedControl::LayoutSubviews() {
  if (m_labels.empty()) return;
  const Rect b = Bounds();
  // Three segments across 300 points get 100 each: the first two labels are 99 wide, the last 100.
  const double w = b.Width() / static_cast<double>(m_labels.size());
  // One point between segments.
  for (size_t i = 0; i < m_labels.size(); ++i)
    m_labels[i]->SetFrame(Rect(w * static_cast<double>(i), 0, std::max(0.0, i + 1 < m_labels.size() ? w - 1 : w), b.Height()));
}

void SegmentedControl::TouchesBegan(const Touch& t) {
  Control::TouchesBegan(t);
  if (!IsEnabled() || m_labels.empty() || Bounds().Width() <= 0) return;
  const double x = t.LocationIn(this).x;
  const double w = Bounds().Width() / static_cast<double>(m_labels.size());
  Ref<SegmentedControl> hold(this);
  // With 100-point segments, x = 150 gives segment 1. Rounding down keeps x = -20 at -1, which is
  // rejected; truncation would make it segment 0.
  UserSelectSegment(static_cast<int32_t>(std::floor(x / w)));
}

void SegmentedControl::UserSelectSegment(int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= m_items.size() || i == m_selected) return;
  // Stored before the actions go out, so a handler reading the index sees the new one.
  m_selected = i;
  ShowSelection();
  SendActions(ControlEvent::kValueChanged);
}

}  // namespace PL
