// NUINoVideoSignalView: the box over the video that says why there is no picture.
//
// Only what the streaming view needs is here: the box at its layout entry "ViewRect" (centred) with its
// text, setText to change it, and touches passed to the streaming view. Main thread only.
#pragma once

#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class NUINoVideoSignalView : public PL::View {
 public:
  // initWithText:
  explicit NUINoVideoSignalView(const std::string& text);
  std::string ClassName() const override { return "NUINoVideoSignalView"; }
  void setText(const std::string& text);
  const std::string& text() const { return mTextView->Text(); }
  // Touches on the box go to the streaming view.
  PL::View* HitTest(PL::Point p) override;

  PL::Ref<PL::Label> mTextView;
};
