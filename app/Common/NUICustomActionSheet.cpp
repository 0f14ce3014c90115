#include "Common/NUICustomActionSheet.h"

#include <optional>

NUICustomActionSheet::NUICustomActionSheet(PL::View* parent, const std::string& button1Title, const std::string& button2Title)
    : PL::ActionSheet(std::string(), dynamic_cast<PL::ActionSheetDelegate*>(parent), std::nullopt, std::nullopt,
                      {button1Title, button2Title}),
      m_parent(parent) {}

PL::View* NUICustomActionSheet::HitTest(PL::Point p) {
  // A parent that holds the sheet asks it again from its own hit test: that second question is answered
  // as usual.
  if (PointInside(p) || !m_parent || m_forwarding) return PL::ActionSheet::HitTest(p);
  if (IsHidden() || !IsUserInteractionEnabled() || Alpha() < 0.01) return nullptr;
  // The point in the parent's coordinates (through the window both hang in).
  m_forwarding = true;
  PL::View* hit = m_parent->HitTest(m_parent->ConvertFromWindow(ConvertToWindow(p)));
  m_forwarding = false;
  return hit;
}
