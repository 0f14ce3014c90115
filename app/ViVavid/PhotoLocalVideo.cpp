// The photo viewer's local video: the big play buttons, the phone's movie player put under the page's button,
// and the play button and big button following the player's states.
#include "ViVavid/PhotoLocalVideo.h"

#include "ViVavid/PhotoDisplayViewController.h"
#include "platform/ui/Image.h"

PL::Ref<PL::Button> PhotoLocalVideo::MakeBigPlayButton() {
  CopyToPlayToController* c = m_v.mC2P2Controller();
  const double s = m_v.Entry("BigPlayButtonSize", 80);
  auto b = PL::Make<PL::Button>(PL::Button::Type::Custom,
                                PL::Rect((PhotoDisplayDeviceWidth(c) - s) / 2, (PhotoDisplayDeviceHeight(c) - s) / 2,
                                         s, s));
  b->SetImage(PL::Image::Named("Large_Play.png"));
  b->SetImage(PL::Image::Named("Large_Play_Pressed.png"), PL::ControlState::kHighlighted);
  // The page's one-tap handling stands for a tap recogniser on the scroll view that cancels no touches: it
  // sees a tap on the button as well, and acts before the button's own action (which acts only in play-to
  // state). Browsing, a tap on the big play button so plays the video on the phone.
  b->AddTarget(&m_v, [this](PL::Control&) {
    m_v.handleTap();
    tappedOnBigPlayBtn();
  }, PL::ControlEvent::kTouchUpInside);
  return b;
}

void PhotoLocalVideo::createCenterPlayButtons() {
  mBigPlayBtn1 = MakeBigPlayButton();
  mBigPlayBtn2 = MakeBigPlayButton();
  mBigPlayBtn3 = MakeBigPlayButton();
}

void PhotoLocalVideo::TogglePlayback() {
  if (mLocalMoviePlayerController && mLocalMoviePlayerController->moviePlayerController) {
    PL::MoviePlayerController* p = mLocalMoviePlayerController->moviePlayerController.Get();
    if (p->playbackState() == PL::MoviePlaybackStatePaused)
      p->play();
    else if (p->playbackState() == PL::MoviePlaybackStatePlaying)
      p->pause();
    return;
  }
  createPlayerAndStartMovie();
}

void PhotoLocalVideo::removeLocalPlayer() {
  if (!mLocalMoviePlayerController) return;
  mLocalMoviePlayerController->ClearParent();
  if (mLocalMoviePlayerController->IsViewLoaded()) {
    mLocalMoviePlayerController->GetView()->SetHidden(true);
    mLocalMoviePlayerController->GetView()->RemoveFromSuperview();
  }
  mLocalMoviePlayerController->ViewWillDisappear(false);
  mLocalMoviePlayerController.Reset();
}

void PhotoLocalVideo::createPlayerAndStartMovie() {
  removeLocalPlayer();
  MediaAssetMetaData* item = m_v.ItemAt(m_v.mSelectedImgIndex);
  if (!item || !item->mMediaAsset) return;
  PL::Ref<PL::AssetRepresentation> rep = item->mMediaAsset->DefaultRepresentation();
  if (!rep) return;
  mLocalMoviePlayerController = PL::Make<LocalMoviePlayerController>();
  PL::View* playerView = mLocalMoviePlayerController->GetView();
  mLocalMoviePlayerController->playMovieFile(rep->Url(), &m_v);
  if (mLocalMoviePlayerController->moviePlayerController) {
    mLocalMoviePlayerController->moviePlayerController->controlStyle = 0;
    mLocalMoviePlayerController->moviePlayerController->view()->SetUserInteractionEnabled(false);
  }
  // The image view of the page (placeholders carry other tags; the scroll view's own tag is 0).
  PL::View* page = nullptr;
  if (m_v.mScrollView)
    for (const PL::Ref<PL::View>& v : m_v.mScrollView->Subviews())
      if (!page && v->Tag() == m_v.mSelectedImgIndex && dynamic_cast<PhotoPageImageView*>(v.Get())) page = v.Get();
  mCurrBigPlayBtn = nullptr;
  for (PL::Button* b : BigPlayButtons())
    if (b && page && b->Superview() == page) mCurrBigPlayBtn = b;
  CopyToPlayToController* c = m_v.mC2P2Controller();
  playerView->SetFrame(PL::Rect(0, 0, PhotoDisplayDeviceWidth(c), PhotoDisplayDeviceHeight(c)));
  playerView->SetHidden(true);
  playerView->SetUserInteractionEnabled(false);
  if (page) {
    if (mCurrBigPlayBtn)
      page->InsertSubviewBelow(playerView, mCurrBigPlayBtn);
    else
      page->AddSubview(playerView);
  }
  setBigPlayBtnHidden(true, true);
  m_v.mBottomControlsHidden = false;
}

void PhotoLocalVideo::playerStateChangedTo(int32_t state) {
  if (state == PL::MoviePlaybackStatePlaying) {
    m_v.After(0.4, [](PhotoDisplayViewController& v) {
      LocalMoviePlayerController* player = v.mLocalVideo.mLocalMoviePlayerController.Get();
      if (player && player->IsViewLoaded()) player->GetView()->SetHidden(false);
    });
    m_v.SetPlayButton(true);
    setBigPlayBtnHidden(true, true);
  } else if (state == PL::MoviePlaybackStatePaused || state == PL::MoviePlaybackStateStopped) {
    m_v.SetPlayButton(false);
    setBigPlayBtnHidden(false, true);
  }
}

void PhotoLocalVideo::setBigPlayBtnHidden(bool hidden, bool animated) {
  if (!mCurrBigPlayBtn) return;
  if (animated) {
    PL::Button* b = mCurrBigPlayBtn;
    b->SetHidden(false);
    PL::View::Animate(0.5, [b, hidden] { b->SetAlpha(hidden ? 0 : 1); });
  } else {
    mCurrBigPlayBtn->SetHidden(hidden);
  }
}

void PhotoLocalVideo::tappedOnBigPlayBtn() { m_v.mPlayToRemote.buttonClickTimerFunc(); }
