// NUIChangeVideoQualityView: the choice of automatic, high or standard quality over the live video.
//
// Three buttons (0 automatic, 1 high quality, 2 standard), the current one shown as active; high quality
// is disabled unless the device supports it, automatic unless high quality is supported and automatic is
// allowed; standard is always enabled. Choosing a quality other than the current one sends 118 with the
// quality as an int32_t; choosing the current one sends nothing. Back sends 119, help 121, and a touch
// anywhere outside the overlay 120 (the overlay takes every touch on the screen). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Common/NUICustomButtonView.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIChangeVideoQualityView : public PL::View {
 public:
  // initWithQuality:HLSMode:AutoMode:FwUpdateNeeded:AndProtocolObject: the protocol object is not retained.
  NUIChangeVideoQualityView(int32_t quality, bool hlsMode, bool autoMode, bool fwUpdateNeeded,
                            NUIViewSwitching* protocolObject);
  std::string ClassName() const override { return "NUIChangeVideoQualityView"; }

  void inputBtn1Clicked() { Choose(0); }
  void inputBtn2Clicked() { Choose(1); }
  void inputBtn3Clicked() { Choose(2); }
  void backBtnClicked();
  void helpBtnClicked();

  PL::View* HitTest(PL::Point p) override;
  void TouchesBegan(const PL::Touch& t) override;
  void TouchesMoved(const PL::Touch& t) override { (void)t; }
  void TouchesEnded(const PL::Touch& t) override { (void)t; }
  void TouchesCancelled(const PL::Touch& t) override { (void)t; }
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  NUIViewSwitching* mProtocolObject;
  uint32_t mSelectIndex = 0;
  int32_t mVideoQuality;
  bool m_bHLSSupported;
  bool m_bEnalbeAutoMode;
  bool m_bFwUpdateNeeded;
  PL::Ref<NUICustomButtonView> mBackButton, mHelpButton;
  std::array<PL::Ref<NUICustomButtonView>, 3> mQualityButtons;
  PL::Ref<PL::Image> mBackgroundImage;

 private:
  void createControls();
  void Choose(uint32_t quality);
};
