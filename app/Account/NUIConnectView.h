// NUIConnectView: the waiting screen shown while the engine initialises, while logging in, loading a
// configuration or connecting: a turning spinner, one line of text (a string-table key) and a cancel button
// that sends view command 1. Layout: 480 x 320 scaled to the screen; "AnimationImageRect", "LabelRect" and
// "ButtonRect" of the class's layout entry, centred (missing entries give zero rectangles). Main thread
// only.
#pragma once

#include <string>

#include "Common/NUICustomButtonView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIConnectView final : public PL::View {
 public:
  static constexpr const char* kSpinAnimationKey = "360";

  // initWithText:AndProtocolObject:AndSizeDict: the text key, the view manager (not retained) and the
  // layout entry of this class.
  NUIConnectView(const std::string& textKey, NUIViewSwitching* protocolObject, const PL::Value& sizeDict);
  std::string ClassName() const override { return "NUIConnectView"; }

  void setLabelText(const std::string& textKey);
  // Hides or shows the cancel button and its label together.
  void hideCancelBtn(bool hide);
  // The cancel button's action: view command 1.
  void buttonClicked();
  // Lets go of the spinner picture and view (the spinner stays in the view).
  void stopAnimation();

  // The key of the text shown.
  const std::string& TextKey() const { return mTextKey; }

  NUIViewSwitching* mProtocolObject;
  PL::Value mSizeDict;
  PL::Ref<PL::ImageView> mBackground;
  PL::Ref<PL::ImageView> mAnimImageView;
  PL::Ref<PL::Image> mImg1;
  PL::Ref<PL::Label> mLabel;
  PL::Ref<NUICustomButtonView> mCancelButton;
  int32_t mTimerCount = 1;
  bool mIsIncrement = true;

 private:
  std::string mTextKey;
};
