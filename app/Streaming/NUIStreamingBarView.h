// NUIStreamingBarView: the control bar over the bottom of the live video.
//
// Up to six square buttons with a caption under each, in this order: favourites (37, only while logged in
// to the account service), remote (38), slot 1 (40, or 39 when it holds the guide key), slot 2 (41), video
// quality (45) and options (42); the tag of a button is the view command its press sends through the
// parent's bar presenter (NUIStreamingBarPresenter::buttonPressed). The two slots show remote items the view manager chooses (guide, IR or tuner
// keys) and are on the bar only while they hold one. With n buttons on a bar W wide, the buttons are 60
// wide, the first at x = 15 and the last ending 15 from the right edge, at the pitch
// p = (W - 30 - 60 n) / (n - 1) + 60 (PitchForWidth).
//
// A slot shows its item's picture; an IR item without a picture of its own shows the picture of its
// command's icon, and a slot without any picture shows its caption, cut to five characters, as the
// button's title. The video-quality picture follows setVideoQuality (0 automatic, 1 high, 2 standard;
// other values change nothing). A new bar has favourites, remote, video quality and options disabled
// until the view manager enables them; setAllBtnDisabled leaves the remote button alone.
//
// It also shows the product logo above its left end and the system volume slider; a change of the system
// volume tells the parent's bar presenter (which keeps the bar up), and a finger resting on the bar stops
// the presenter's auto-hide timer until it lifts. The parent is not retained. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/VolumeView.h"

class NUIStreamingView;

class NUIStreamingBarView : public PL::View {
 public:
  static constexpr double kButtonSize = 60;
  static constexpr double kMargin = 15;
  static constexpr size_t kMaxTitleCharacters = 5;

  // initWithFrame:AndTACState:AndParent: (the parent is not retained).
  NUIStreamingBarView(PL::Rect frame, bool tacLoggedIn, NUIStreamingView* parent);
  ~NUIStreamingBarView() override;
  std::string ClassName() const override { return "NUIStreamingBarView"; }

  // The pitch of n buttons on a bar of that width (the quotient rounded to a 32-bit float).
  static double PitchForWidth(double width, int32_t n);
  // A caption as a button title: its first five characters.
  static std::string ShortTitle(const std::string& caption);

  void setSlot1AndSlot2AndIsTuner(PL::Object* slot1, PL::Object* slot2, bool isTuner);
  void setTACLoggedIn(bool loggedIn);
  void setControlFrames(bool loggedIn);
  void createSliderControl();
  void refreshSliderControl();
  void hideSliderControl(bool hide);

  void setFavoriteButtonDimmed(bool dimmed);
  void setRemoteBtnDisabled(bool disabled);
  void disableRemoteBtn(bool disabled) { setRemoteBtnDisabled(disabled); }
  void setVideoQualityBtnDisabled(bool disabled);
  void setDefaultBtnsDisabled(bool disabled);
  // Every button but the remote button.
  void setAllBtnDisabled(bool disabled);
  void setVideoQuality(int32_t quality);
  // The system volume changed.
  void volumeChanged();

  void TouchesBegan(const PL::Touch& t) override;
  void TouchesEnded(const PL::Touch& t) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  // The button carrying a command tag, or null.
  PL::Button* ButtonWithTag(int32_t tag) const;
  // The buttons on the bar now, left to right.
  std::vector<PL::Button*> PlacedButtons() const;

  bool mIsTACLoggedIn = false;
  PL::Ref<PL::Image> mBackgroundImage;
  PL::Ref<PL::ImageView> mLogoView;
  PL::Ref<PL::Button> mRemoteButton, mVidQualityButton, mOptionsButton, mFavButton, mItemSlot1Button, mItemSlot2Button;
  PL::Ref<PL::Label> mRemoteLabel, mVidQualityLabel, mOptionsLabel, mFavLabel, mItemSlot1Label, mItemSlot2Label;
  PL::Ref<PL::VolumeView> mVolumeview;
  NUIStreamingView* mParent;
  PL::Ref<PL::Object> mItemSlot1, mItemSlot2;
  bool mIsTuner = false;
  // Every button, whether on the bar or not.
  std::vector<PL::Ref<PL::Button>> mButtons;

  // What the streaming view asked of the slider and the quality picture, for its own checks: the last
  // hide request, the number of re-layouts, the last quality given (also one that changed nothing), and
  // how many login-state changes took effect.
  bool mSliderHidden = false;
  int32_t mSliderRefreshCount = 0;
  int32_t mVideoQuality = 1;
  int32_t mTACStateChanges = 0;

 private:
  void createButtons();
  PL::Ref<PL::Button> MakeButton(int32_t tag, const char* picture);
  PL::Ref<PL::Label> MakeLabel(const std::string& text);
  // Shows a slot's item on its button and caption (slot 0 or 1).
  void FillSlot(int32_t slot, PL::Object* item, PL::Button* button, PL::Label* label);
  PL::Rect SliderRect() const;
};
