// NUIGestureView: the tips overlay that explains the video-quality choices. Only its close button acts (it
// sends 33); a touch anywhere else on the screen is taken and ignored while the overlay is shown. The
// command receiver is not retained. Main thread only.
#pragma once

#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIGestureView : public PL::View {
 public:
  explicit NUIGestureView(NUIViewSwitching* protocolObject);
  std::string ClassName() const override { return "NUIGestureView"; }
  void closeButtonClicked();
  PL::View* HitTest(PL::Point p) override;
  // Touches taken outside the close button are ignored.
  void TouchesBegan(const PL::Touch&) override {}
  void TouchesMoved(const PL::Touch&) override {}
  void TouchesEnded(const PL::Touch&) override {}

  NUIViewSwitching* mProtocolObject;
  PL::Ref<PL::ImageView> mBgImageView;
  PL::Ref<PL::Button> mCloseButton;
  std::vector<PL::Ref<PL::Label>> mLabels;
};
