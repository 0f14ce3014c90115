// NUIPrefViewCell: one choice of the launch-preference and video-quality screens. A label in black bold
// Helvetica 16 at (content x + 10, 5, content width - 20, 40); the chosen row shows a checkmark and blue
// text (setSelected), the platform's own selection highlight is not used. Main thread only.
#pragma once

#include <string>

#include "Common/UIText.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

class NUIPrefViewCell final : public PL::TableViewCell {
 public:
  // initWithReuseIdentifier:AndText:
  NUIPrefViewCell(const std::string& reuseIdentifier, const std::string& text);
  std::string ClassName() const override { return "NUIPrefViewCell"; }

  // Marks (checkmark, blue text) or unmarks (no accessory, black text) the row.
  void setSelected(bool selected);
  bool IsMarked() const { return GetAccessoryType() == AccessoryType::Checkmark; }
  // The platform's selection does nothing here.
  void SetSelected(bool selected, bool animated) override { (void)selected, (void)animated; }
  void LayoutSubviews() override;

  PL::Ref<PL::Label> mLabel;
};
