// A read-only text view: shows its text on as many lines as it needs, left-aligned, in the system font of
// 14 points. It takes no input and offers no editing or selection; it is a label that wraps.
#pragma once

#include "platform/ui/Label.h"

namespace PL {

class TextView : public Label {
 public:
  explicit TextView(Rect frame = {}) : Label(frame) {
    SetNumberOfLines(0);
    SetFont(Font::System(14));
  }
  std::string ClassName() const override { return "TextView"; }
};

}  // namespace PL
