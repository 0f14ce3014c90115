// NUIStreamingBarView: the control bar over the bottom of the live video.
//
// Only what the streaming view calls is here: the buttons with their command tags (favourites 37, remote
// 38, slot 1 40, slot 2 41, options 42, video quality 45), each sending its press to the parent's
// buttonPressed; the volume slider's visibility; and the setters the streaming view forwards. Layout,
// pictures, captions and the slot items belong with the bar's own screen work. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/View.h"

class NUIStreamingView;

class NUIStreamingBarView : public PL::View {
 public:
  // initWithFrame:AndTACState:AndParent: (the parent is not retained).
  NUIStreamingBarView(PL::Rect frame, bool tacLoggedIn, NUIStreamingView* parent);
  std::string ClassName() const override { return "NUIStreamingBarView"; }

  void hideSliderControl(bool hide) { mSliderHidden = hide; }
  void refreshSliderControl() { ++mSliderRefreshCount; }
  // Every button but the remote button.
  void setAllBtnDisabled(bool disabled);
  void setTACLoggedIn(bool loggedIn);
  void setFavoriteButtonDimmed(bool dimmed);
  void setDefaultBtnsDisabled(bool disabled);
  void setVideoQualityBtnDisabled(bool disabled);
  void setVideoQuality(int32_t quality) { mVideoQuality = quality; }
  void disableRemoteBtn(bool disabled);
  // The button carrying a command tag, or null.
  PL::Button* ButtonWithTag(int32_t tag) const;

  bool mIsTACLoggedIn = false;
  bool mSliderHidden = false;
  int32_t mSliderRefreshCount = 0;
  int32_t mVideoQuality = 0;
  int32_t mTACStateChanges = 0;  // how often the login state was set
  NUIStreamingView* mParent;
  std::vector<PL::Ref<PL::Button>> mButtons;
};
