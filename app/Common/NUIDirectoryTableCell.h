// The directory's device row: the device's picture over its name, on a background that draws a grey
// underline below every row but the last.
//
// The row is made in the default style with the reuse identifier "DirectoryTableCell" (whatever identifier
// is asked for), with a clear background; it highlights grey when it shows a picture or a text and not at
// all otherwise. Picture at (35, 5, 150, 45); name at (20, 50, 200, 22): white, centred, any number of
// lines, shrinking to fit the width. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

class NUIDirectoryTableCellBackGroundView : public PL::View {
 public:
  NUIDirectoryTableCellBackGroundView(PL::Rect frame, bool drawUnderLine);
  std::string ClassName() const override { return "NUIDirectoryTableCellBackGroundView"; }

  // With the underline: line width 2, stroke colour opaque grey (0.5, 0.5, 0.5), the rectangle
  // (x, y + height - 2, width, 1) of the drawn area stroked with width 1.
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;
  bool mDrawUnderLine() const { return m_drawUnderLine; }

 private:
  bool m_drawUnderLine;
};

class NUIDirectoryTableCell : public PL::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "DirectoryTableCell";

  NUIDirectoryTableCell(const PL::Ref<PL::Image>& image, const std::optional<std::string>& text,
                        const std::string& reuseIdentifier, bool lastCell);
  std::string ClassName() const override { return "NUIDirectoryTableCell"; }

  PL::ImageView* mImageView() const { return m_imageView.Get(); }
  PL::Label* mLabel() const { return m_label.Get(); }

 private:
  PL::Ref<PL::ImageView> m_imageView;
  PL::Ref<PL::Label> m_label;
};
