#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/ui/Control.h"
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

namespace {

const char* const kEllipsis = "\u2026";

// The first n characters of s.
std::string Head(const std::string& s, size_t n) { return s.substr(0, ByteOffsetOfCharacter(s, n)); }
// The last n characters of s.
std::string Tail(const std::string& s, size_t n) {
  const size_t count = CharacterCount(s);
  return n >= count ? s : s.substr(ByteOffsetOfCharacter(s, count - n));
}

// Breaks one paragraph into lines of at most `columns` characters: at the last space that fits, or
// inside a word wider than a line (always at characters for CharacterWrap). Spaces at a break are dropped.
std::vector<std::string> Wrap(const std::string& paragraph, size_t columns, bool atWords) {
  std::vector<std::string> out;
  std::string rest = paragraph;
  while (CharacterCount(rest) > columns) {
    size_t cut = ByteOffsetOfCharacter(rest, columns);
    size_t next = cut;
    if (atWords) {
      // The last space at or before the column where the line may end.
      const size_t space = rest.rfind(' ', cut);
      if (space != std::string::npos && space > 0) {
        cut = space;
        next = space + 1;
      }
    }
    std::string line = rest.substr(0, cut);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.push_back(line);
    rest = rest.substr(next);
    while (atWords && !rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  }
  out.push_back(rest);
  return out;
}

// A text cut to `columns` characters with an ellipsis where the mode puts it.
std::string Truncate(const std::string& text, size_t columns, LineBreakMode mode) {
  if (CharacterCount(text) <= columns) return text;
  if (columns == 0) return std::string();
  const size_t keep = columns - 1;
  switch (mode) {
    case LineBreakMode::TruncateHead: return kEllipsis + Tail(text, keep);
    case LineBreakMode::TruncateMiddle: return Head(text, keep - keep / 2) + kEllipsis + Tail(text, keep / 2);
    default: return Head(text, keep) + kEllipsis;
  }
}

}  // namespace

std::vector<std::string> LayoutTextLines(const std::string& text, const Font& font, Size box, int32_t maxLines,
                                         LineBreakMode mode) {
  std::vector<std::string> out;
  const double advance = font.Advance(), lineHeight = font.LineHeight();
  if (text.empty() || !(advance > 0) || !(lineHeight > 0) || !(box.width > 0) || !(box.height > 0)) return out;
  const double fit = std::floor(box.width / advance + 1e-9);
  if (fit < 1) return out;
  const size_t columns = static_cast<size_t>(std::min(fit, 1e6));
  // As many lines as the count allows and the height holds; at least one.
  size_t limit = static_cast<size_t>(std::max(1.0, std::min(std::floor(box.height / lineHeight + 1e-9), 1e6)));
  if (maxLines > 0) limit = std::min(limit, static_cast<size_t>(maxLines));
  const bool truncating = mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
                          mode == LineBreakMode::TruncateMiddle;

  // Paragraphs, each wrapped (a one-line label is not wrapped: its one line is cut).
  std::vector<std::string> all;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (limit == 1 && maxLines == 1) {
      all.push_back(paragraph);
    } else {
      for (std::string& line : Wrap(paragraph, columns, mode != LineBreakMode::CharacterWrap)) all.push_back(std::move(line));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }

  if (all.size() <= limit) {
    for (std::string& line : all) out.push_back(truncating ? Truncate(line, columns, mode) : Head(line, columns));
    return out;
  }
  // More than fits: the lines before the last one shown as they are; the last one shown ends with an
  // ellipsis (truncating modes) or is simply the last that fits.
  out.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(limit - 1));
  if (truncating) {
    // An ellipsis at the end of the last line shown says that more follows.
    const std::string& last = all[limit - 1];
    const size_t n = CharacterCount(last);
    out.push_back(n < columns ? last + kEllipsis : Head(last, columns - 1) + kEllipsis);
  } else {
    out.push_back(Head(all[limit - 1], columns));
  }
  return out;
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

namespace PL {

bool Label::CaptionTakesTouches() const {
  const View* c = m_captionOf;
  if (!c) return false;
  // Both shown (no hidden view up either tree) and the control taking touches.
  for (const View* v = this; v; v = v->Superview())
    if (v->IsHidden() || v->Alpha() < 0.01) return false;
  for (const View* v = c; v; v = v->Superview())
    if (v->IsHidden() || v->Alpha() < 0.01 || !v->IsUserInteractionEnabled()) return false;
  return c->GetWindow() != nullptr && c->GetWindow() == GetWindow();
}

View* Label::HitTest(Point p) {
  if (m_captionOf && PointInside(p) && CaptionTakesTouches()) return m_captionOf;
  return View::HitTest(p);
}

std::vector<std::string> Label::DrawnLines() const {
  Font font = m_font;
  font.size = FittedFontSize();
  return LayoutTextLines(m_text, font, Frame().size, m_lines, m_lineBreak);
}

}  // namespace PL
