// The DVR tab of the remote bar: six recorder keys (rewind, replay, play, pause, skip, fast forward) over
// a background, a grip to drag the bar up and down, and the system volume slider.
//
// Key i (0-5) is a 60 x 60 picture button; with W the background's width and n the number of keys the gap
// between keys is (W - 40 - 60 n) / (n + 1), key i lying at x = gap + i (gap + 60), y = 8, its label under
// it. A key whose item is not enabled is dimmed (alpha 0.5) and takes no touches. A key sends
// EDVRBarButtonCmd (86) with a pointer to its slot number.
//
// Position: the bar opens centred 20 points right of its layout rectangle's centre, at the height kept in
// the user defaults under kViewCenterYKey (half the frame's width when none is kept). Dragging the grip
// moves it vertically: a step is applied only when the new centre y lies within kMinCenterY..kMaxCenterY;
// releasing keeps the centre y in the user defaults, so the next DVR bar opens at the same height.
//
// Touches: a point outside the bar but inside the 50-point band at the top of its superview is left to the
// normal hit test; any other point outside is taken by the bar, which then sends EDVRBarTouchOutsideCmd
// (87) when the touch begins.
//
// The bar needs exactly six keys: Create() refuses any other number (it logs the fault and returns null,
// so the remote bar shows no DVR tab view) instead of stopping the program.
//
// The view manager is not retained. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Remote/NUIRemoteBarData.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"
#include "platform/ui/VolumeView.h"

class NUIDVRBarView : public PL::View {
 public:
  static constexpr size_t kButtonCount = 6;
  static constexpr const char* kViewCenterYKey = "mViewCenterY";
  static constexpr double kMinCenterY = 110;
  static constexpr double kMaxCenterY = 260;
  static constexpr double kTopBand = 50;

  // initWithProtocolObject:AndBtnItems: null when the items are not exactly six.
  static PL::Ref<NUIDVRBarView> Create(NUIViewSwitching* protocolObject,
                                       const std::vector<PL::Ref<NUIDVRBarBtnItem>>& items);
  // The gap between keys on a background of that width.
  static double KeyGap(double backgroundWidth, size_t keyCount);

  std::string ClassName() const override { return "NUIDVRBarView"; }

  void btnClicked(PL::Button* button);
  PL::View* HitTest(PL::Point p) override;
  void TouchesBegan(const PL::Touch& t) override;
  void TouchesMoved(const PL::Touch& t) override;
  void TouchesEnded(const PL::Touch& t) override;
  void TouchesCancelled(const PL::Touch& t) override;

  NUIViewSwitching* mProtocolObj() const { return m_protocol; }
  double mViewCenterY() const { return Center().y; }
  bool mMoveView() const { return m_moveView; }
  PL::ImageView* mBGView() const { return m_bgView.Get(); }
  PL::ImageView* mGripView() const { return m_gripView.Get(); }
  PL::VolumeView* mVolumeView() const { return m_volumeView.Get(); }
  const std::vector<PL::Ref<PL::Button>>& Buttons() const { return m_buttons; }
  const std::vector<PL::Ref<PL::Label>>& Labels() const { return m_labels; }

  struct Token {};
  NUIDVRBarView(Token, NUIViewSwitching* protocolObject, std::vector<PL::Ref<NUIDVRBarBtnItem>> items);

 private:
  void createButtonsAndSlider();

  NUIViewSwitching* m_protocol;
  std::vector<PL::Ref<NUIDVRBarBtnItem>> m_items;
  PL::Value m_viewDict;
  PL::Ref<PL::ImageView> m_bgView, m_gripView;
  PL::Ref<PL::VolumeView> m_volumeView;
  std::vector<PL::Ref<PL::Button>> m_buttons;
  std::vector<PL::Ref<PL::Label>> m_labels;
  bool m_moveView = false;
  double m_touchStartY = 0;
};
