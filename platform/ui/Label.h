// Fonts, the fixed text metric, and labels.
//
// Text metric (no font file is read, so layouts computed from text widths are the same everywhere): every
// character (code point) of a text advances 0.5 x the font size, or 0.5625 x the size in a bold font; a
// line is 1.25 x the size high. MeasureText() gives a text's one-line size; a line break starts a new line
// (the width is the widest line's).
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace PL {

struct Font {
  std::string name = "System";
  double size = 17;
  bool bold = false;

  static Font System(double size) { return {"System", size, false}; }
  static Font BoldSystem(double size) { return {"System-Bold", size, true}; }
  static Font Named(std::string name, double size, bool bold = false) { return {std::move(name), size, bold}; }
  double LineHeight() const { return size * 1.25; }
  double Advance() const { return size * (bold ? 0.5625 : 0.5); }
  bool operator==(const Font&) const = default;
};

Size MeasureText(const std::string& text, const Font& font);

enum class TextAlignment { Left, Center, Right };

class Label : public View {
 public:
  explicit Label(Rect frame = {});
  std::string ClassName() const override { return "Label"; }

  const std::string& Text() const { return m_text; }
  void SetText(std::string t);
  const Font& GetFont() const { return m_font; }
  void SetFont(Font f);
  Color TextColor() const { return m_textColor; }
  void SetTextColor(Color c) { m_textColor = c; }
  Color HighlightedTextColor() const { return m_highlightedTextColor; }
  void SetHighlightedTextColor(Color c) { m_highlightedTextColor = c; }
  bool IsHighlighted() const { return m_highlighted; }
  void SetHighlighted(bool h) { m_highlighted = h; }
  TextAlignment Alignment() const { return m_alignment; }
  void SetAlignment(TextAlignment a) { m_alignment = a; }
  // 0: as many lines as needed.
  int32_t NumberOfLines() const { return m_lines; }
  void SetNumberOfLines(int32_t n) { m_lines = n; }
  bool AdjustsFontSizeToFitWidth() const { return m_shrink; }
  void SetAdjustsFontSizeToFitWidth(bool s) { m_shrink = s; }
  double MinimumFontSize() const { return m_minimumFontSize; }
  void SetMinimumFontSize(double s) { m_minimumFontSize = s; }
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool e) { m_enabled = e; }
  // The font size a presenter uses for one line: shrunk to fit the width (not below the minimum) when
  // adjusting is on, the font's size otherwise.
  double FittedFontSize() const;

 private:
  std::string m_text;
  Font m_font = Font::System(17);
  Color m_textColor = Color::Black();
  Color m_highlightedTextColor = Color::WhiteColor();
  bool m_highlighted = false;
  TextAlignment m_alignment = TextAlignment::Left;
  int32_t m_lines = 1;
  bool m_shrink = false;
  double m_minimumFontSize = 0;
  bool m_enabled = true;
};

}  // namespace PL
