// Fonts, the fixed text metric, and labels.
//
// Text metric (no font file is read, so layouts computed from text widths are the same everywhere): every
// character (code point) of a text advances 0.5 x the font size, or 0.5625 x the size in a bold font; a
// line is 1.25 x the size high. MeasureText() gives a text's one-line size; a line break starts a new line
// (the width is the widest line's).
//
// Fitting: a label draws its text inside its frame. LayoutTextLines() gives the lines drawn for a box:
// paragraphs (split at line breaks) are broken into lines no wider than the box (at spaces, a word
// wider than the box at characters), as many lines as the label's line count allows (0: any number) and
// the box's height holds (at least one). What does not fit is cut as the line-break mode says: the wrap
// modes and Clip leave it out (Clip cuts the last line at the box's edge); the truncating modes end (or
// begin, or split) the last line shown with an ellipsis "…" standing for what is left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace PL {

class Control;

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

enum class LineBreakMode { WordWrap, CharacterWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// The lines of text drawn in a box of `box` points with `font`, at most maxLines lines (0: no limit).
std::vector<std::string> LayoutTextLines(const std::string& text, const Font& font, Size box, int32_t maxLines,
                                         LineBreakMode mode);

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
  // How text that does not fit is cut (truncating its tail by default).
  LineBreakMode GetLineBreakMode() const { return m_lineBreak; }
  void SetLineBreakMode(LineBreakMode m) { m_lineBreak = m; }
  // The lines drawn inside the frame: LayoutTextLines() of the text in the fitted font.
  std::vector<std::string> DrawnLines() const;

  // The control this label captions (Control::SetCaption), or null. A touch on a caption goes to its
  // control while both are shown and the control takes touches.
  Control* CaptionOf() const { return m_captionOf; }
  bool CaptionTakesTouches() const;
  View* HitTest(Point p) override;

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
  LineBreakMode m_lineBreak = LineBreakMode::TruncateTail;
  friend class Control;
  Control* m_captionOf = nullptr;  // not retained: the control clears it when it lets the caption go
};

}  // namespace PL
