// The directory screen's two-choice sheet: a platform action sheet with no title, no cancel and no
// destructive button, the two titles as buttons 0 and 1, and the creating view as its delegate (when that
// view is an action-sheet delegate). A touch inside the sheet is handled as usual; a touch outside it is
// handed to the parent view, so the screen behind stays usable. The parent is not retained and must
// outlive the sheet's showing. Main thread only.
#pragma once

#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/View.h"

class NUICustomActionSheet : public PL::ActionSheet {
 public:
  NUICustomActionSheet(PL::View* parent, const std::string& button1Title, const std::string& button2Title);
  std::string ClassName() const override { return "NUICustomActionSheet"; }

  PL::View* HitTest(PL::Point p) override;
  PL::View* mParent() const { return m_parent; }

 private:
  PL::View* m_parent;
  bool m_forwarding = false;
};
