/*
 * Builds a table row from a picture, a name and a background view that draws the separating line.
 * The contents are handed over once, at construction, and the platform's drawing later calls the
 * background's DrawRect.
 */
#include "Common/NUIDirectoryTableCell.h"

#include "platform/ui/GraphicsContext.h"

NUIDirectoryTableCellBackGroundView::NUIDirectoryTableCellBackGroundView(PL::Rect frame, bool drawUnderLine)
    : PL::View(frame), m_drawUnderLine(drawUnderLine) {}

// For a drawn area 80 high the stroked rectangle starts at 78 and is 1 high, which keeps the line
// at the bottom edge.
void NUIDirectoryTableCellBackGroundView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  if (!m_drawUnderLine) return;
  context.SetLineWidth(2);
  context.SetStrokeColor(PL::Color::RGBA(0.5, 0.5, 0.5, 1));
  context.StrokeRectWithWidth(PL::Rect(rect.X(), rect.Y() + rect.Height() - 2, rect.Width(), 1), 1);
}

NUIDirectoryTableCell::NUIDirectoryTableCell(const PL::Ref<PL::Image>& image, const std::optional<std::string>& text,
                                             const std::string& reuseIdentifier, bool lastCell)
    : PL::TableViewCell(PL::TableViewCell::Style::Default, kReuseIdentifier) {
  (void)reuseIdentifier;  // every directory row shares one identifier
  SetBackgroundColor(PL::Color::Clear());
  SetSelectionStyle(image || text ? SelectionStyle::Gray : SelectionStyle::None);
  // The flag is inverted: the last row gets no underline. The background has no setter for it, so
  // the choice holds for the life of that view.
  SetBackgroundView(PL::Make<NUIDirectoryTableCellBackGroundView>(ContentView()->Bounds(), !lastCell));

  m_imageView = PL::Make<PL::ImageView>(PL::Rect(35, 5, 150, 45));
  // The picture view and the label are made even when the image is null or the text absent, so the
  // accessors return a view in either case.
  m_imageView->SetImage(image);
  ContentView()->AddSubview(m_imageView);

  m_label = PL::Make<PL::Label>(PL::Rect(20, 50, 200, 22));
  if (text) m_label->SetText(*text);
  m_label->SetTextColor(PL::Color::WhiteColor());
  m_label->SetBackgroundColor(PL::Color::Clear());
  m_label->SetAlignment(PL::TextAlignment::Center);
  m_label->SetNumberOfLines(0);
  m_label->SetAdjustsFontSizeToFitWidth(true);
  ContentView()->AddSubview(m_label);
}
