// NUINoVideoSignalView: the box over the video that says why there is no picture.
//
// The box sits at its layout entry "ViewRect" (centred); its text is centred in it, as many lines high as
// the text needs at the box's width less 20 points (getFrameRectForTextView). Touches on the box go to the
// streaming view. Main thread only.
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
  // The text's rectangle in the box: (10, (H - h) / 2, W - 10, h) with h = lines x line height + 35.
  PL::Rect getFrameRectForTextView(const std::string& text) const;
  const std::string& text() const { return mTextView->Text(); }
  // Touches on the box go to the streaming view.
  PL::View* HitTest(PL::Point p) override;

  PL::Ref<PL::Label> mTextView;
};
