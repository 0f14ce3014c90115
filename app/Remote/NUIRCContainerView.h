// The full remote: the remote bar's fourth tab, a panel with a back button and the key view
// (NUIRemoteControlView) inside it.
//
// The panel is drawn at alpha 0.75 over "favorites_remote_bkgrnd.png". Its back button sends
// ERemoteBarBackCmd (102). It takes touches in the 70-point band just above itself (so they do not reach
// the video), and a touch that begins outside its bounds sends ERemoteBarTouchOutsideCmd (105); points
// elsewhere are hit-tested as usual. Layout: "FrameBounds" (scaled to the screen) and "BackButtonBounds"
// of the given dictionary, whose sub-dictionary "NUIRemoteControlView" lays out the key view.
//
// The view manager is not retained. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Remote/NUIRemoteControlView.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIRCContainerView : public PL::View {
 public:
  static constexpr double kTouchBand = 70;

  NUIRCContainerView(const std::vector<PL::Ref<PL::Object>>& remoteArray, bool isTuner,
                     NUIViewSwitching* protocolObject, const PL::Value& sizeDictionary);
  ~NUIRCContainerView() override;
  std::string ClassName() const override { return "NUIRCContainerView"; }

  NUIViewSwitching* mProtocolObject() const { return m_protocol; }
  PL::Button* mBackButton() const { return m_backButton.Get(); }
  NUIRemoteControlView* mRemoteControlView() const { return m_remoteControlView.Get(); }
  PL::Image* mBackgroundImage() const { return m_backgroundImage.Get(); }

  void backButtonClicked();
  PL::View* HitTest(PL::Point p) override;
  void TouchesBegan(const PL::Touch& t) override;
  void TouchesMoved(const PL::Touch& t) override;
  void TouchesEnded(const PL::Touch& t) override;
  void TouchesCancelled(const PL::Touch& t) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

 private:
  NUIViewSwitching* m_protocol;
  PL::Ref<PL::Button> m_backButton;
  PL::Ref<NUIRemoteControlView> m_remoteControlView;
  PL::Ref<PL::Image> m_backgroundImage;
};
