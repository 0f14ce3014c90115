#include "platform/ui/Label.h"

#include <algorithm>

#include "platform/ui/Text.h"

namespace PL {

Size MeasureText(const std::string& text, const Font& font) {
  size_t widest = 0, lines = 1, start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    widest = std::max(widest, CharacterCount(line));
    if (end == std::string::npos) break;
    ++lines;
    start = end + 1;
  }
  return {static_cast<double>(widest) * font.Advance(), static_cast<double>(lines) * font.LineHeight()};
}

Label::Label(Rect frame) : View(frame) {
  SetUserInteractionEnabled(false);
  SetOpaque(false);
}

void Label::SetText(std::string t) {
  m_text = std::move(t);
  SetNeedsDisplay();
}

void Label::SetFont(Font f) {
  m_font = std::move(f);
  SetNeedsDisplay();
}

double Label::FittedFontSize() const {
  if (!m_shrink || m_font.size <= 0) return m_font.size;
  const double width = MeasureText(m_text, m_font).width;
  if (width <= Frame().Width() || width <= 0) return m_font.size;
  const double fitted = m_font.size * Frame().Width() / width;
  return std::max(fitted, m_minimumFontSize);
}

}  // namespace PL
