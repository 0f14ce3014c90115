// The view manager's view switching: full-screen switches with their transitions, overlays over the live
// video in and out, and the completion step that releases the view left behind and continues the flow the
// main state names (the login, the connection, or the first overlay of a new stream).
//
// From the start of an animation until its completion step the root view takes no touches. One switch
// runs at a time: mPrevView, mRetain, mLayerView and the flags describe the latest one.
#include "ViewManager/ViewSwitching.h"

#include <vector>

#include "Account/NUIConnectView.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIAssert.h"
#include "Common/UIViewHelpers.h"
#include "Remote/NUIRemoteBarView.h"
#include "SM/Value.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIGestureView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/Application.h"

namespace {

using Subtype = PL::Transition::Subtype;

// A row that animates the root view as a block: switchToView hands the exchange of views to
// PL::View::Animate. Such a row has no animation key, type or subtype, because no layer transition
// is made for it.
NUIViewTransitionSpec ViewBlock(PL::ViewTransition t, const char* durationKey) {
  NUIViewTransitionSpec s;
  s.kind = NUIViewTransitionSpec::Kind::ViewBlock;
  s.viewTransition = t;
  s.curve = PL::AnimationCurve::EaseInOut;
  s.durationKey = durationKey;
  return s;
}

// A layer transition row. Full-screen pushes rely on the default duration key; the streaming
// overlays pass their own, so the two can be timed separately.
NUIViewTransitionSpec Push(Subtype subtype, const char* key, const char* durationKey = kUIDurationSlideIn) {
  NUIViewTransitionSpec s;
  s.type = PL::Transition::Type::Push;
  s.subtype = subtype;
  s.timing = PL::TimingFunction::EaseInEaseOut;
  s.animationKey = key;
  s.durationKey = durationKey;
  return s;
}

// A fade has no edge to come from, so the subtype is left as the spec has it and switchToView
// passes None instead.
NUIViewTransitionSpec Fade(const char* key, PL::TimingFunction timing, const char* durationKey) {
  NUIViewTransitionSpec s;
  s.type = PL::Transition::Type::Fade;
  s.timing = timing;
  s.animationKey = key;
  s.durationKey = durationKey;
  return s;
}

// The row every code without one of its own takes.
NUIViewTransitionSpec DefaultPush() { return Push(Subtype::FromLeft, "SlideAnimationFromBottom"); }

// The switch animation's end, made safe against a view manager that went away meanwhile.
class SwitchTransition final : public PL::Transition, public PL::AnimationDelegate {
 public:
  // The transition is its own delegate and holds the shared cell with the manager's address, not
  // the manager itself.
  explicit SwitchTransition(std::shared_ptr<NUIViewManager*> owner) : m_owner(std::move(owner)) { SetDelegate(this); }
  void AnimationDidStop(PL::Animation&, bool finished) override {
    // The cell is read when the animation ends, not when it starts; a null in it means nobody is
    // left to tell, and the end is dropped.
    if (NUIViewManager* vm = *m_owner) vm->animationDidStop(finished);
  }

 private:
  std::shared_ptr<NUIViewManager*> m_owner;
};

}  // namespace

// The slides are given as edges of the unrotated layer, so landscape left needs the opposite edge
// from the other orientations. For example, a slide from the right is a push FromTop, but
// FromBottom in landscape left, and its animation key changes along with it. Flips and curls swap
// direction in the same way, while the plain fade ignores the orientation.
NUIViewTransitionSpec UIViewTransitionFor(int32_t code, bool landscapeLeft) {
  using VT = PL::ViewTransition;
  switch (code) {
    case EViewTransitionFlipFromLeft:
      return ViewBlock(landscapeLeft ? VT::FlipFromRight : VT::FlipFromLeft, kUIDurationVerticalFlip);
    case EViewTransitionFlipFromRight:
      return ViewBlock(landscapeLeft ? VT::FlipFromLeft : VT::FlipFromRight, kUIDurationVerticalFlip);
    case EViewTransitionCurlUp:
      return ViewBlock(landscapeLeft ? VT::CurlDown : VT::CurlUp, kUIDurationCurl);
    case EViewTransitionCurlDown:
      return ViewBlock(landscapeLeft ? VT::CurlUp : VT::CurlDown, kUIDurationCurl);
    case EViewTransitionFadeIn:
      return Fade("FadeInAnimation", PL::TimingFunction::EaseIn, kUIDurationFadeIn);
    case EViewTransitionFadeInStreamingViewOnly: {
      if (landscapeLeft) return DefaultPush();
      NUIViewTransitionSpec s = Fade("FadeInAnimationForStreamingViewOnly", PL::TimingFunction::EaseIn, "");
      // The empty key makes DurationOf take this fixed 0.1 instead of looking in the controller
      // entry.
      s.fixedDuration = 0.1;
      return s;
    }
    case EViewTransitionSlideFromRight:
      return landscapeLeft ? Push(Subtype::FromBottom, "SlideAnimationFromLeft")
                           : Push(Subtype::FromTop, "SlideAnimationFromRight");
    case EViewTransitionSlideFromLeft:
      return landscapeLeft ? Push(Subtype::FromTop, "SlideAnimationFromRight")
                           : Push(Subtype::FromBottom, "SlideAnimationFromLeft");
    case EViewTransitionSlideFromBottom:
      return landscapeLeft ? Push(Subtype::FromRight, "SlideAnimationFromTop")
                           : Push(Subtype::FromLeft, "SlideAnimationFromBottom");
    case EViewTransitionSlideFromTop:
      return landscapeLeft ? Push(Subtype::FromLeft, "SlideAnimationFromBottom")
                           : Push(Subtype::FromRight, "SlideAnimationFromTop");
    case EViewTransitionFlipOrSlide:
      return landscapeLeft ? DefaultPush() : ViewBlock(VT::FlipFromRight, kUIDurationVerticalFlip);
    default:
      return DefaultPush();
  }
}

// Unlike the full-screen rows, these do not depend on the orientation. An unknown code gives
// nullopt rather than a default push, so both callers can refuse it before they change any state.
std::optional<NUIViewTransitionSpec> UIStreamingOverlayTransitionFor(int32_t code) {
  switch (code) {
    case EViewTransitionStreamingSlideFromBottom:
      return Push(Subtype::FromTop, "SlideAnimationFromBottomForStreaming", kUIDurationSlideInForStreaming);
    case EViewTransitionStreamingSlideFromTop:
      return Push(Subtype::FromBottom, "SlideAnimationFromTopForStreaming", kUIDurationSlideInForStreaming);
    case EViewTransitionStreamingSlideFromRight:
      return Push(Subtype::FromRight, "SlideAnimationFromRightForStreaming", kUIDurationSlideInForStreaming);
    case EViewTransitionStreamingSlideFromLeft:
      return Push(Subtype::FromLeft, "SlideAnimationFromLeftForStreaming", kUIDurationSlideInForStreaming);
    case EViewTransitionStreamingFade:
      return Fade("FadeAnimationForStreaming", PL::TimingFunction::EaseInEaseOut, kUIDurationFadeIn);
    default:
      return std::nullopt;
  }
}

namespace {

// The duration of a row: its fixed duration, or the number under its key in the "UIController" entry (0
// when the entry lacks it, so the switch still ends on the next turn).
double DurationOf(const NUIViewTransitionSpec& spec, const PL::Value& controllerDict) {
  // An empty key selects the fixed duration. A key that is missing, or whose value is not a
  // number, gives 0.
  if (spec.durationKey.empty()) return spec.fixedDuration;
  const PL::Value* v = controllerDict.Find(spec.durationKey);
  return v && v->IsNumber() ? v->AsReal() : 0;
}

// Null both without a controller and while its view is not loaded, so a switch never asks for the
// view too early; the callers test for null.
PL::View* RootViewOf(const PL::Ref<NUIViewManagerController>& controller) {
  return controller && controller->IsViewLoaded() ? controller->GetView() : nullptr;
}

}  // namespace

// ---- Full-screen switch

void NUIViewManager::switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) {
  // The completion step reads these after the animation. The address of the field is kept, not the
  // view, so that the field itself can be cleared then.
  mPrevView = fromView;
  mRetain = retain;
  // Keeps animationDidStop from taking away an overlay when mRemove is still set from an earlier
  // removeStreamingSubView.
  mIsStreamingViewAnimation = false;

  PL::View* root = RootViewOf(mViewController);
  if (root) root->SetUserInteractionEnabled(false);
  // A view that was hidden when it last left the screen, as removeStreamingSubView does with
  // overlays, would otherwise come back invisible.
  if (newView && newView->IsHidden()) newView->SetHidden(false);

  // Made at the first switch and then shared by every later transition and completion callback of
  // this manager.
  if (!mSwitchLiveness.owner) mSwitchLiveness.owner = std::make_shared<NUIViewManager*>(this);
  const bool landscapeLeft = PL::Application::Shared().StatusBarOrientation() == PL::Orientation::LandscapeLeft;
  const NUIViewTransitionSpec spec = UIViewTransitionFor(transition, landscapeLeft);
  const double duration = DurationOf(spec, mSession.mControllerDict);

  // The exchange holds its own reference, so the incoming view lives until it has been added.
  PL::Ref<PL::View> incoming(newView);
  auto exchange = [this, fromView, incoming] {
    // Only detaches the old view. Its field still holds it until
    // doNextStepAfterViewSwitchAnimation clears the field, unless retain was asked for.
    if (PL::View* old = fromView.View(); old && old->Superview()) old->RemoveFromSuperview();
    addViewBelowAlerts(incoming.Get());
  };

  if (spec.kind == NUIViewTransitionSpec::Kind::ViewBlock) {
    std::shared_ptr<NUIViewManager*> owner = mSwitchLiveness.owner;
    // This path goes straight to the completion step and not through animationDidStop, whose extra
    // work concerns overlays only. The callback captures the shared cell, as SwitchTransition
    // does.
    PL::View::Animate(duration, spec.curve, spec.viewTransition, root, exchange, [owner](bool) {
      if (NUIViewManager* vm = *owner) vm->doNextStepAfterViewSwitchAnimation();
    });
    return;
  }
  // For a layer transition the views are exchanged first; the transition added to the root layer
  // afterwards then animates that change.
  exchange();
  auto t = PL::Make<SwitchTransition>(mSwitchLiveness.owner);
  t->SetType(spec.type);
  t->SetSubtype(spec.type == PL::Transition::Type::Push ? spec.subtype : PL::Transition::Subtype::None);
  t->SetDuration(duration);
  t->SetTiming(spec.timing);
  if (root) {
    root->GetLayer()->AddAnimation(t, spec.animationKey);
  } else {
    // Without a root view there is nothing to animate: the switch still ends, on the next turn.
    std::shared_ptr<NUIViewManager*> owner = mSwitchLiveness.owner;
    // The empty animation exists for its completion callback: without it the flow that the main
    // state names, such as a login, would never continue.
    PL::View::Animate(0, {}, [owner](bool) {
      if (NUIViewManager* vm = *owner) vm->animationDidStop(true);
    });
  }
}

// Adds a view to the root view on top of everything except alerts that must stay and the kick-user
// view, and removes auto-dismiss alerts on the way. A null view or an unloaded root changes
// nothing.
void NUIViewManager::addViewBelowAlerts(PL::View* view) {
  if (!view) return;
  PL::View* root = RootViewOf(mViewController);
  if (!root) return;
  if (root->Subviews().empty()) {
    root->AddSubview(view);
    return;
  }
  // Topmost first; the walk goes on past an alert that stays, so the lowest one is remembered.
  const std::vector<PL::Ref<PL::View>> subviews = root->Subviews();
  PL::View* below = nullptr;
  // The walk runs over a copy because removing an alert changes the root's own list. With, from
  // bottom to top, a screen, a staying alert, an auto-dismiss alert and the kick-user view,
  // `below` is first the kick-user view, the auto-dismiss alert goes, and `below` ends as the
  // staying alert; the new view lands between the screen and that alert.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    PL::View* sub = it->Get();
    // The view may already be in the root and cannot be its own reference for the insertion.
    if (sub == view) continue;
    if (auto* alert = dynamic_cast<NUICustomAlertView*>(sub)) {
      if (alert->mAutoDismiss())
        alert->RemoveFromSuperview();
      else
        below = sub;
    } else if (sub->ClassName() == "NUIKickUserView") {
      below = sub;
    }
  }
  if (below)
    root->InsertSubviewBelow(view, below);
  else
    root->AddSubview(view);
}

// ---- Overlays over the video

void NUIViewManager::switchtoStreamingSubView(PL::View* overlay, int32_t transition) {
  // Looked up before anything is changed: an unknown code must not turn touches off, since no
  // animation would follow to turn them on again.
  const std::optional<NUIViewTransitionSpec> spec = UIStreamingOverlayTransitionFor(transition);
  if (!spec) {
    UIProgrammingError("switchtoStreamingSubView not handled");
    return;
  }
  // Without an overlay no animation would ever end and the screen would stay without touches.
  if (!overlay) return;
  if (PL::View* root = RootViewOf(mViewController)) root->SetUserInteractionEnabled(false);
  mIsStreamingViewAnimation = true;
  // mLayerView may still name an overlay from an earlier removal; with this false,
  // animationDidStop leaves it alone.
  mRemove = false;
  overlay->SetHidden(false);
  // No full-screen view is left behind here, so the completion step must not clear the field of
  // the last switch.
  mPrevView = nullptr;
  if (!mSwitchLiveness.owner) mSwitchLiveness.owner = std::make_shared<NUIViewManager*>(this);
  auto t = PL::Make<SwitchTransition>(mSwitchLiveness.owner);
  t->SetType(spec->type);
  t->SetSubtype(spec->subtype);
  t->SetDuration(DurationOf(*spec, mSession.mControllerDict));
  t->SetTiming(spec->timing);
  overlay->GetLayer()->AddAnimation(t, spec->animationKey);
  if (mStreamingView) mStreamingView->AddSubview(overlay);
  if (auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get())) streaming->refreshNotices();
}

// Hides the overlay with a transition and leaves the real removal to animationDidStop. With retain
// false the overlay's field is cleared then too, as for the share view in
// handleShareComposeViewCloseCmd; with retain true the view stays in its field, hidden and
// detached, for later use.
void NUIViewManager::removeStreamingSubView(NUIViewFieldAddress overlayField, int32_t transition, bool retain) {
  const std::optional<NUIViewTransitionSpec> spec = UIStreamingOverlayTransitionFor(transition);
  if (!spec) {
    UIProgrammingError("removeStreamingSubView not handled");
    return;
  }
  PL::View* overlay = overlayField.View();
  // Nothing to take away: no animation would end, so nothing starts.
  if (!overlay) return;
  if (PL::View* root = RootViewOf(mViewController)) root->SetUserInteractionEnabled(false);
  mIsStreamingViewAnimation = true;
  mRemove = true;
  mLayerView = overlayField;
  // Hiding is the change the transition animates. The overlay has to stay in its superview until
  // the end, or its layer would have nothing to animate in.
  overlay->SetHidden(true);
  if (auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get())) streaming->refreshNotices();
  mRetainStreamingSubView = retain;
  mPrevView = nullptr;
  if (!mSwitchLiveness.owner) mSwitchLiveness.owner = std::make_shared<NUIViewManager*>(this);
  auto t = PL::Make<SwitchTransition>(mSwitchLiveness.owner);
  t->SetType(spec->type);
  t->SetSubtype(spec->subtype);
  t->SetDuration(DurationOf(*spec, mSession.mControllerDict));
  t->SetTiming(spec->timing);
  overlay->GetLayer()->AddAnimation(t, spec->animationKey);
}

// Ends layer transitions, both full-screen and overlay. Whether the animation finished is ignored:
// an interrupted one must also give touches back and continue the flow.
void NUIViewManager::animationDidStop(bool) {
  if (mIsStreamingViewAnimation && mRemove) {
    if (PL::View* overlay = mLayerView.View()) {
      overlay->RemoveFromSuperview();
      if (!mRetainStreamingSubView) mLayerView.Clear();
    }
  }
  doNextStepAfterViewSwitchAnimation();
}

// ---- The completion step

void NUIViewManager::doNextStepAfterViewSwitchAnimation() {
  // Touches come back before the flow goes on, because a step below may start another animation
  // that turns them off again until its own end.
  if (PL::View* root = RootViewOf(mViewController)) root->SetUserInteractionEnabled(true);
  if (mPrevView.IsSet() && !mRetain) mPrevView.Clear();

  // Both states are read once, so the switch below follows the state at the animation's end even
  // though its cases change mSubState.
  const int32_t main = mStage->mMainState;
  const int32_t sub = mStage->mSubState;
  auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get());
  if (main == EMainStateStreaming && sub == EStreamingSubStateVideoOnly && streaming) streaming->AnimationStopped();
  // In the background the cleanup above is still done, but no login, connection or overlay is
  // started.
  if (mLifeCycle->m_bAppIsInBackGround) return;

  if (main == EMainStateConnecting) {
    handleConnectingToBox();
    return;
  }
  if (main == EMainStateLoggingIn) {
    mAccount->doTACLogin();
    return;
  }
  if (main != EMainStateStreaming) return;

  switch (sub) {
    case EStreamingSubStateVideoOnly: {
      // A missing archive counts as not shown yet, so the gesture help can then still appear.
      const bool gestureShown = mHandles.mDataArchiver && mHandles.mDataArchiver->mMiscData->mGestureViewShown;
      if (!gestureShown && mStreaming->checkIsHQSupported()) {
        // The sub state changes before the overlay starts. When the overlay's own animation ends
        // here again, it takes the default case instead of opening the help a second time.
        mStage->mSubState = EStreamingSubStateGestureHelp;
        removeSuperViewAndRelease(mGestureView);
        mGestureView = PL::Make<NUIGestureView>(this);
        mOverlays->m_bFromChangeQualityView = false;
        switchtoStreamingSubView(mGestureView.Get(), EViewTransitionStreamingFade);
        if (streaming && streaming->mDontShowControlBarAtStart) streaming->setMDontShowControlBarAtStart(false);
        break;
      }
      bool showDPad = false;
      if (mSession.mShowDPadDuringStreamStart) {
        // Used up on the first plain video step, even when the remote data then says that the
        // D-pad tab is not shown.
        mSession.mShowDPadDuringStreamStart = false;
        auto* data = dynamic_cast<NUIRemoteBarData*>(mRemote->mRemoteBarData.Get());
        showDPad = data && data->mShowDPadTab;
      }
      if (showDPad) {
        if (streaming) streaming->hideBarViewAndSliderControlWithAnimation(true);
        mBars->createRemoteBarViewWithTab(1);
        // As with the gesture help, the new sub state keeps this overlay's completion from coming
        // back to the video-only case.
        mStage->mSubState = EStreamingSubStateRemoteBar;
        if (streaming) streaming->setMAllTouchDisabled(true);
        switchtoStreamingSubView(mBars->mRemoteBarView.Get(), EViewTransitionStreamingFade);
        if (streaming && streaming->mDontShowControlBarAtStart) streaming->setMDontShowControlBarAtStart(false);
        break;
      }
      if (streaming) streaming->setMAllTouchDisabled(false);
      if (mSession.mShowFSV) {
        // Good for one step: the control bar is left as it is this time, and the next completion
        // handles it again.
        mSession.mShowFSV = false;
        break;
      }
      // The start flag is likewise used up once, in place of the call that would act on the
      // control bar.
      if (streaming && streaming->mDontShowControlBarAtStart)
        streaming->setMDontShowControlBarAtStart(false);
      else if (streaming)
        streaming->hideBarViewAndSliderControlWithAnimation(false);
      break;
    }
    // The sub state stays the same while the overlay slides in, so its own completion arrives here
    // again; the superview test stops it from being added and animated endlessly. The listen-only
    // and favourites-editing cases rely on the same test.
    case EStreamingSubStateFavorites:
      if (mFavoriteView && !mFavoriteView->Superview())
        switchtoStreamingSubView(mFavoriteView.Get(), EViewTransitionStreamingSlideFromLeft);
      break;
    case EStreamingSubStateListenOnly: {
      if (mListenOnlyView && mListenOnlyView->Superview()) break;
      if (!mListenOnlyView) mScreenFactory->createListenOnlyView();
      if (streaming) streaming->setMAllTouchDisabled(true);
      auto* listenOnly = dynamic_cast<NUIListenOnlyView*>(mListenOnlyView.Get());
      // The listen-only screen is given the existing favourites view rather than one of its own,
      // with the edit button hidden.
      if (auto* favorites = dynamic_cast<NUIFavoriteView*>(mFavoriteView.Get())) {
        favorites->hideEditButton(true);
        if (listenOnly) listenOnly->setFavoriteView(PL::Ref<NUIFavoriteView>(favorites));
      }
      switchtoStreamingSubView(mListenOnlyView.Get(), EViewTransitionStreamingSlideFromLeft);
      if (listenOnly) listenOnly->setBackButtonDimmed(true);
      showAcitivityIndicator(true);
      break;
    }
    case EStreamingSubStateGuide:
      if (streaming) streaming->setMAllTouchDisabled(true);
      PL::Application::Shared().SetStatusBarHidden(false, false);
      break;
    case EStreamingSubStateGuideFavoritesEditing:
      PL::Application::Shared().SetStatusBarHidden(false, false);
      if (mEPGView && !mEPGView->Superview())
        switchtoStreamingSubView(mEPGView.Get(), EViewTransitionStreamingSlideFromLeft);
      break;
    default:
      break;
  }
}

// Runs when the connecting screen's switch has ended. Connect types 0 to 3 start streaming from
// the last connected box; any other value does nothing.
void NUIViewManager::handleConnectingToBox() {
  if (mSession.mConnectType >= 0 && mSession.mConnectType <= 3)
    mDirectory->handleStartStreamingForBoxIndex(mDirectory->getLastConnectedBoxIndex());
}

// Starts with the locating text and changes it to the connecting text only when the directory's
// entry for the last connected box has a finder id of 0. Each earlier return, such as a missing
// list or a failed lookup, leaves the locating text standing.
void NUIViewManager::setLabelForConnectingView() {
  if (mConnectView) mConnectView->setLabelText("LocatingText");
  if (mSession.mConnectType >= 4) {
    UIProgrammingError("mConnectType in GuestureClose is invalid");
    return;
  }
  if (!mHandles.mTACDirectoryList || !mConnectView) return;
  const int32_t index = mDirectory->getLastConnectedBoxIndex();
  // Must come before the cast below, which would turn -1 into 4294967295.
  if (index < 0) return;
  SE_Ref<SE::ISE_TB_BoxProps> entry;
  if (SE::SE_Failed(mHandles.mTACDirectoryList->GetAt(static_cast<uint32_t>(index), entry.Out())) || !entry) return;
  CSE_SMValue byFinderId;
  if (SE::SE_Failed(entry->SE_GetProperty(SE::SE_BoxProp::ByFinderId, byFinderId))) return;
  if (static_cast<uint32_t>(byFinderId) == 0) mConnectView->setLabelText("ConnectingText");
}
