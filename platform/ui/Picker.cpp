#include "platform/ui/Picker.h"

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
  if (m_selected.size() <= static_cast<size_t>(component)) m_selected.resize(static_cast<size_t>(component) + 1, -1);
  m_selected[static_cast<size_t>(component)] = row;
  return true;
}

bool Picker::UserSelectRow(int32_t row, int32_t component) {
  if (!SelectRow(row, component, true)) return false;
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

void SegmentedControl::UserSelectSegment(int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= m_items.size() || i == m_selected) return;
  m_selected = i;
  SendActions(ControlEvent::kValueChanged);
}

}  // namespace PL
