// A box for waiting: a turning indicator over a message, on the alert's background picture, centred on the
// screen. Its owner adds it to a view and takes it away.
//
// Two forms: initWithMessage() shows the platform's activity indicator (started; hidden when stopped);
// initWithSpinnerAndMsg() shows the picture "spinner.png" turned by a layer animation of
// "transform.rotation" from 0 to 2 pi (3 s, speed 2, repeated without end, key "360"). Both lie at
// (112.5, 13, 25, 25). The message label is white, bold system font 18, centred; its height is whole lines
// of that font: width / 230 + 1 lines (+ 2 for the spinner form). The box is 250 wide, laid out at
// (115, (320 - H) / 2) for the 480 x 320 screen and centred on the real one (getAdjustedRectForControl,
// alignment 4), with H = the label's height + 71 (+ 55 after setMessage). Main thread only.
#pragma once

#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class NUIProgressView : public PL::View {
 public:
  static constexpr const char* kSpinAnimationKey = "360";

  // The form with the platform's activity indicator.
  static PL::Ref<NUIProgressView> initWithMessage(const std::string& message);
  // The form with the turning picture.
  static PL::Ref<NUIProgressView> initWithSpinnerAndMsg(const std::string& message);
  std::string ClassName() const override { return "NUIProgressView"; }

  // Shows another message: label at (10, 45, 230, lines) with width / 230 + 1 lines, the box laid out again
  // around it.
  void setMessage(const std::string& message);
  // Stops the indicator, or the picture's turning.
  void stopAnimation();
  // Draws the background picture into the rectangle.
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  // Null in the other form.
  PL::ActivityIndicatorView* mProgressIndicator() const { return m_progressIndicator.Get(); }
  PL::ImageView* mAnimImageView() const { return m_animImageView.Get(); }
  PL::Image* mImg1() const { return m_img1.Get(); }
  PL::Label* mMsgLabel() const { return m_msgLabel.Get(); }
  PL::Image* mBgImage() const { return m_bgImage.Get(); }

 private:
  template <class T, class... Args>
  friend PL::Ref<T> PL::Make(Args&&... args);  // the one maker of objects with private constructors
  NUIProgressView(const std::string& message, bool spinner);
  // The box's frame around a label of the given height.
  void PlaceBox(double labelHeight, double extra);

  PL::Ref<PL::ActivityIndicatorView> m_progressIndicator;
  PL::Ref<PL::Label> m_msgLabel;
  PL::Ref<PL::Image> m_bgImage;
  PL::Ref<PL::ImageView> m_animImageView;
  PL::Ref<PL::Image> m_img1;
};
