// The remote bar over the video: a row of tabs (DVR, D-pad, keypad, full remote: those its record offers),
// a close button, and below them the view of the selected tab, built afresh each time its tab is chosen.
//
// Tabs: 0 DVR (NUIDVRBarView), 1 D-pad (NUIOSDView), 2 keypad (NUIChannelEntryView in its remote-bar
// mode), 3 full remote (NUIRCContainerView), 4 none. The tab given at creation shows at once, without
// animation, when the bar has it; otherwise no tab is selected and no tab view shows.
//
// Changing tabs: between DVR, D-pad and keypad the old view goes and the new one fades in (0.5 s).
// Entering the full remote fades the old view out first and then slides the full remote in from the left;
// leaving it slides it out to the right first and then fades the new tab's view in. switchToTab() selects
// a tab from outside through the tab row (as a touch would); it does nothing for the tab already current
// or a tab the bar does not have, and tab 4 clears the row's selection.
//
// Close sends ERemoteBarAllTabCloseCmd (85) while the full remote shows, else ERemoteBarCloseCmd (84).
//
// The bar keeps its record for its life; the view manager is not retained. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Common/NUICustomButtonView.h"
#include "Remote/NUICustomSegmentControl.h"
#include "Remote/NUIRemoteBarData.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

enum ERemoteBarTab : int32_t {
  ERemoteBarTabDVR = 0,
  ERemoteBarTabDPad = 1,
  ERemoteBarTabKeypad = 2,
  ERemoteBarTabAll = 3,
  ERemoteBarTabNone = 4,
};

class NUIRemoteBarView final : public PL::View, public NUICustomSegmentControlProtocol, public PL::AnimationDelegate {
 public:
  static constexpr double kAnimationSeconds = 0.5;
  static constexpr const char* kFadeKey = "FadeInAnimationForRemoteBarView";
  static constexpr const char* kSlideInKey = "SlideInFromLeftForRemoteBarView";
  static constexpr const char* kSlideOutKey = "SlideInFromRightForRemoteBarView";

  // initWithData:AndProtocolObject:AndTabToShow: (a null record gives a bar without tabs).
  NUIRemoteBarView(PL::Ref<NUIRemoteBarData> data, NUIViewSwitching* protocolObject, int32_t tabToShow);
  ~NUIRemoteBarView() override;
  std::string ClassName() const override { return "NUIRemoteBarView"; }

  void switchToTab(int32_t tab);
  // The segment index of a tab in this bar, or -1 when the bar does not have it.
  int32_t SegmentIndexOfTab(int32_t tab) const;
  void closeBtnClicked();
  void segmentClicked(int32_t index) override;
  void AnimationDidStop(PL::Animation& animation, bool finished) override;

  NUIViewSwitching* mProtocolObject() const { return m_protocol; }
  int32_t mCurrentRemoteTab() const { return m_currentTab; }
  const PL::Value& mViewDict() const { return m_viewDict; }
  PL::ImageView* mSegmentBGView() const { return m_segmentBG.Get(); }
  NUICustomButtonView* mCloseButton() const { return m_closeButton.Get(); }
  NUICustomSegmentControl* mSegmentControl() const { return m_segmentControl.Get(); }
  PL::View* mDVRView() const { return m_dvrView.Get(); }
  PL::View* mDPadView() const { return m_dpadView.Get(); }
  PL::View* mKeypadView() const { return m_keypadView.Get(); }
  PL::View* mRemoteView() const { return m_remoteView.Get(); }
  bool mRemovingAllTab() const { return m_removingAllTab; }
  bool mAddingAllTab() const { return m_addingAllTab; }
  PL::View* mViewToAddAfterRemovingAllTab() const { return m_viewToAddAfterRemovingAllTab.Get(); }
  int32_t mNoOfSegments() const { return m_noOfSegments; }

  // The tab last asked for, at creation or by switchToTab, whether or not the bar has it (what the view
  // manager wanted shown).
  int32_t mTab;
  // The record the bar was made from (kept for the bar's life).
  PL::Ref<NUIRemoteBarData> mData;

 private:
  void createSegmentControlBar();
  void createDVRView();
  void createDPadView();
  void createKeypadView();
  void createRemoteView();
  // The field of a tab's view (null for tab 4).
  PL::Ref<PL::View>* FieldOfTab(int32_t tab);
  // Creates the view of a tab in its field.
  void CreateTabView(int32_t tab);
  // Removes and releases *from (when given) and adds view with the fade.
  void switchToView(PL::View* view, PL::Ref<PL::View>* from);
  void addDeleteRemoteView(bool add);
  // The localised title of a tab.
  static std::string TitleOfTab(int32_t tab);
  bool HasTab(int32_t tab) const;

  NUIViewSwitching* m_protocol;
  int32_t m_currentTab = ERemoteBarTabNone;
  PL::Value m_viewDict;
  PL::Ref<PL::ImageView> m_segmentBG;
  PL::Ref<NUICustomButtonView> m_closeButton;
  PL::Ref<NUICustomSegmentControl> m_segmentControl;
  PL::Ref<PL::View> m_dvrView, m_dpadView, m_keypadView, m_remoteView;
  bool m_removingAllTab = false;
  bool m_addingAllTab = false;
  PL::Ref<PL::View> m_viewToAddAfterRemovingAllTab;
  int32_t m_noOfSegments = 0;
};
