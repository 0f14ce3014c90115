// The viewer itself: loading, page geometry, the three image slots and the paging, the bottom bar's buttons
// per state, rotation, copy-to and play-to requests, leaving, the application's activity and the photo
// library's refresh. Its parts (thumbnail strip, local video, play-to remote, spinners) have their own files.
#include "ViVavid/PhotoDisplayViewController.h"
#include "ViVavid/ViVavidScreens.h"

#include <algorithm>
#include <cmath>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "platform/RunLoop.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Screen.h"

namespace {

PL::Ref<PL::Button> MakeButton(PL::Rect frame, const char* picture) {
  auto b = PL::Make<PL::Button>(PL::Button::Type::Custom, frame);
  b->SetImage(PL::Image::Named(picture));
  return b;
}

PL::Ref<PL::Label> MakeCaption(PL::Rect frame, const std::string& key) {
  auto l = PL::Make<PL::Label>(frame);
  l->SetText(UILocalizedString(key));
  l->SetAlignment(PL::TextAlignment::Center);
  l->SetTextColor(PL::Color::WhiteColor());
  l->SetBackgroundColor(PL::Color::Clear());
  return l;
}

}  // namespace

// ---- Workers

void PhotoPageImageView::TouchesEnded(const PL::Touch& t) {
  // The base class handles the touch first, then the tap goes to the viewer. The null test covers
  // a page whose link to the viewer was cut with ClearViewer, as the destructor and dropView do,
  // so a late touch on such a page does nothing.
  PL::ImageView::TouchesEnded(t);
  if (m_viewer) m_viewer->handleTap();
}

// ---- Construction and geometry

PhotoDisplayViewController::PhotoDisplayViewController() : ViVavidScreen("PhotoDisplayViewController") {}

// Teardown cuts every route back into the viewer before its members go. The alive flag falls
// first, so blocks already queued by PostToMain or After find it false and return without touching
// the object.
PhotoDisplayViewController::~PhotoDisplayViewController() {
  m_alive->store(false);
  PL::NotificationCenter::Default().RemoveObserver(this);
  CancelTimers();
  CancelThreads();
  if (CopyToPlayToController* c = mC2P2Controller()) {
    // The delegate is cleared only if it is still this viewer. Another screen may have registered
    // itself meanwhile, and its registration must survive.
    if (c->mPlayToProgressDelegate == this) c->mPlayToProgressDelegate = nullptr;
    if (MediaAssetsModel* m = c->mMediaAssetsModel(); m && m->mMediaUpdateDelegate() == this)
      m->setMMediaUpdateDelegate(nullptr);
  }
  if (mPlayToRemote.mConflictAlert && mPlayToRemote.mConflictAlert->IsVisible()) {
    // The delegate is removed before Dismiss so that dismissing the alert cannot call back into an
    // object that is being destroyed.
    mPlayToRemote.mConflictAlert->SetDelegate(nullptr);
    mPlayToRemote.mConflictAlert->Dismiss(1);
  }
  if (mPlayToRemote.mAdhocAlertView && mPlayToRemote.mAdhocAlertView->IsVisible()) {
    mPlayToRemote.mAdhocAlertView->SetDelegate(nullptr);
    mPlayToRemote.mAdhocAlertView->Dismiss(0);
  }
  if (mLocalVideo.mLocalMoviePlayerController) mLocalVideo.mLocalMoviePlayerController->ClearParent();
  for (PhotoPageImageView* v : {mImageView1.Get(), mImageView2.Get(), mImageView3.Get()})
    if (v) v->ClearViewer();
  if (mScrollView) {
    mScrollView->SetDelegate(nullptr);
    // Pages can still hang in the scroll view without being in one of the three slots, so the
    // subviews are walked as well. The page views point back to the viewer, and these pointers
    // must not outlast it.
    for (const PL::Ref<PL::View>& v : mScrollView->Subviews())
      if (auto* page = dynamic_cast<PhotoPageImageView*>(v.Get())) page->ClearViewer();
  }
}

// Reads a number from the view dictionary. A missing key and a value that is not a number both
// give the fallback, so callers need no check of their own.
double PhotoDisplayViewController::Entry(const char* key, double fallback) const {
  const PL::Value* v = mViewDict.Find(key);
  return v && v->IsNumber() ? v->AsReal() : fallback;
}

// The controller's width wins when it is positive. Otherwise the longer side of the screen is
// taken, because the viewer is landscape only (see ShouldAutorotate): a screen reported as 768 by
// 1024 gives a width of 1024 here and a height of 768 below.
int32_t PhotoDisplayDeviceWidth(CopyToPlayToController* c) {
  if (c && c->mCurrentDeviceWidth > 0) return c->mCurrentDeviceWidth;
  const PL::Rect b = PL::Screen::Main().Bounds();
  return static_cast<int32_t>(std::max(b.size.width, b.size.height));
}
int32_t PhotoDisplayDeviceHeight(CopyToPlayToController* c) {
  if (c && c->mCurrentDeviceHeight > 0) return c->mCurrentDeviceHeight;
  const PL::Rect b = PL::Screen::Main().Bounds();
  return static_cast<int32_t>(std::min(b.size.width, b.size.height));
}

// Distance between the left edges of two neighbouring pages: the page width plus the gap. With a
// width of 1024 and the default padding of 20 it is 1044. Frames, offsets and the page number are
// all derived from it, so they must keep using the same value.
double PhotoDisplayViewController::PagePitch() const {
  return PhotoDisplayDeviceWidth(mC2P2Controller()) + Entry("ImageViewPadding", 20);
}

// Divides the scroll offset by the pitch and drops the fraction, so a page counts as on screen
// until the next one has fully arrived: with a pitch of 1044, an offset of 1043 is still page 0
// and 1044 is page 1. The result has no upper limit, so callers clamp it to the list.
int32_t PhotoDisplayViewController::PageOnScreen() const {
  const double p = PagePitch();
  if (!mScrollView || p <= 0) return 0;
  return static_cast<int32_t>(mScrollView->ContentOffset().x / p);
}

// The frame is as wide as the device, not as the pitch, which leaves the gap at the right of the
// page. With a width of 1024 and a pitch of 1044, page 2 starts at 2088 and ends at 3112, and page
// 3 starts at 3132.
PL::Rect PhotoDisplayViewController::PageFrame(int32_t index) const {
  CopyToPlayToController* c = mC2P2Controller();
  return PL::Rect(index * PagePitch(), 0, PhotoDisplayDeviceWidth(c), PhotoDisplayDeviceHeight(c));
}

// Returns null for an index outside the list, and may also return null for an empty entry, so the
// result has to be tested. The pointer is borrowed: the list keeps the ownership.
MediaAssetMetaData* PhotoDisplayViewController::ItemAt(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return mAssetsArray[static_cast<size_t>(index)].Get();
}

bool PhotoDisplayViewController::IsVideos() const {
  CopyToPlayToController* c = mC2P2Controller();
  return c && c->mAlbumAssetType() == 1;
}

// Runs fn on the main thread unless the viewer has gone or the work was cancelled. The alive flag
// is shared, so it can still be read after the viewer is destroyed, and it must be tested before
// self is used. An empty token means the call cannot be cancelled separately.
void PhotoDisplayViewController::PostToMain(const Token& cancelled, std::function<void(PhotoDisplayViewController&)> fn) {
  std::shared_ptr<std::atomic<bool>> alive = m_alive;
  PhotoDisplayViewController* self = this;
  PL::RunLoop::Main().Perform([alive, cancelled, self, fn = std::move(fn)] {
    // Both flags change only on the main thread, so the viewer cannot go during the call.
    if (!alive->load() || (cancelled && cancelled->load())) return;
    fn(*self);
  });
}

// One-shot timer on the main run loop, guarded by the same shared alive flag as PostToMain. The
// timer is also kept in m_timers so that CancelTimers can stop it early.
PL::Ref<PL::Timer> PhotoDisplayViewController::After(double seconds, std::function<void(PhotoDisplayViewController&)> fn) {
  std::shared_ptr<std::atomic<bool>> alive = m_alive;
  PhotoDisplayViewController* self = this;
  PL::Ref<PL::Timer> t = PL::Timer::ScheduledOn(PL::RunLoop::Main(), seconds, false,
                                                [alive, self, fn = std::move(fn)](PL::Timer&) {
                                                  if (alive->load()) fn(*self);
                                                });
  // Timers that are no longer valid are swept out whenever a new one is added, so the list does
  // not grow with each page turn. The new timer is appended after the sweep.
  m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [](const PL::Ref<PL::Timer>& x) { return !x->IsValid(); }),
                 m_timers.end());
  m_timers.push_back(t);
  return t;
}

// Also stops the play-to part's delayed reports and slideshow timer, which are kept outside
// m_timers.
void PhotoDisplayViewController::CancelTimers() {
  for (const PL::Ref<PL::Timer>& t : m_timers) t->Invalidate();
  m_timers.clear();
  mPlayToRemote.CancelDelayedReports();
  mPlayToRemote.StopSlideShowTimer();
}

// Asks the same five workers that CancelThreads cancels. A worker added to one list belongs in the
// other too.
bool PhotoDisplayViewController::WorkersBusy() const {
  return mMediaUploadThread.IsBusy() || mThumbnailStrip.mMediaThumbnailUploadThread.IsBusy() ||
         mPlayToRemote.mVideoFrameUploadThread.IsBusy() || m_reloadThread.IsBusy() ||
         mPlayToRemote.m_playlistThread.IsBusy();
}

void PhotoDisplayViewController::CancelThreads() {
  mMediaUploadThread.Cancel();
  mThumbnailStrip.mMediaThumbnailUploadThread.Cancel();
  mPlayToRemote.mVideoFrameUploadThread.Cancel();
  m_reloadThread.Cancel();
  mPlayToRemote.m_playlistThread.Cancel();
}

// ---- Views

void PhotoDisplayViewController::LoadView() {
  // The dictionary has to be loaded before the first call of Entry, otherwise the layout would be
  // built from the fallback values.
  mViewDict = UIGetViewDict("PhotoDisplayViewController");
  CopyToPlayToController* c = mC2P2Controller();
  const double w = PhotoDisplayDeviceWidth(c), h = PhotoDisplayDeviceHeight(c);
  auto root = PL::Make<PL::View>(PL::Rect(0, 0, w, h));
  SetView(root);
  // A paging scroll view snaps by its own width, so it is made one gap wider than the screen. Its
  // width then equals PagePitch and each snap lands on the left edge of a page, with the gap
  // beyond the right edge of the screen. Both places must read the same key with the same
  // fallback.
  mScrollView = PL::Make<PL::ScrollView>(PL::Rect(0, 0, w + Entry("ImageViewPadding", 20), h));
  mScrollView->SetPagingEnabled(true);
  root->AddSubview(mScrollView);

  const double barH = Entry("BottomBarHeight", 60);
  mBottomControls = PL::Make<PL::View>(PL::Rect(0, h - barH, w, barH));
  // A dark band under the buttons and their captions, as under the title bar: they read on any picture.
  mBottomControls->SetBackgroundColor(PL::Color::RGBA(0, 0, 0, 0.6));
  root->AddSubview(mBottomControls);
  // The bar is divided into five equal columns, with a 36 point button centred in its column and a
  // caption below it. For a width of 1000 the step is 200, so slot 1 puts its button at x = 200 +
  // (200 - 36) / 2 = 282 and its caption at x = 200, y = 38.
  const double bs = 36, cap = 16, step = w / 5;
  auto slot = [&](int i) { return PL::Rect(step * i + (step - bs) / 2, 2, bs, bs); };
  auto capSlot = [&](int i) { return PL::Rect(step * i, 2 + bs, step, cap); };
  mCopyToBtn = MakeButton(slot(1), "Icon_CopyTo.png");
  mCopyToLabel = MakeCaption(capSlot(1), "ViVavidViewCopyToButtonText");
  mPlayToBtn = MakeButton(slot(3), "Icon_PlayTo.png");
  mPlayToLabel = MakeCaption(capSlot(3), "ViVavidViewPlayToButtonText");
  // Skip back shares column 1 with copy-to, and skip forward shares column 3 with play-to. This
  // works because initViewParameters shows one set or the other according to mCurrentState.
  mSkipbackBtn = MakeButton(slot(1), "Icon_SkipBack.png");
  mSkipBackLabel = MakeCaption(capSlot(1), "ViVavidViewSkipBackButtonText");
  mPlayBtn = MakeButton(slot(2), "Icon_Play.png");
  mPlayLabel = MakeCaption(capSlot(2), "ViVavidViewPlayButtonText");
  mSkipFwdBtn = MakeButton(slot(3), "Icon_SkipFwd.png");
  mSkipForwardLabel = MakeCaption(capSlot(3), "ViVavidViewSkipForwardButtonText");
  mRotateImageBtn = MakeButton(slot(4), "Icon_Rotate.png");
  // A click on a caption is a click on the button above it (of the two sharing a place, the one shown).
  mCopyToBtn->SetCaption(mCopyToLabel.Get());
  mPlayToBtn->SetCaption(mPlayToLabel.Get());
  mSkipbackBtn->SetCaption(mSkipBackLabel.Get());
  mPlayBtn->SetCaption(mPlayLabel.Get());
  mSkipFwdBtn->SetCaption(mSkipForwardLabel.Get());
  for (PL::View* v : std::initializer_list<PL::View*>{mCopyToBtn.Get(), mCopyToLabel.Get(), mPlayToBtn.Get(), mPlayToLabel.Get(),
                                                     mSkipbackBtn.Get(), mSkipBackLabel.Get(), mPlayBtn.Get(), mPlayLabel.Get(),
                                                     mSkipFwdBtn.Get(), mSkipForwardLabel.Get(), mRotateImageBtn.Get()})
    mBottomControls->AddSubview(v);
  // The negative y places the slider and the time label above the dark band, although they are
  // children of the bar and so move and hide with it.
  mTimeLineSlider = PL::Make<PL::Slider>(PL::Rect(10, -24, w - 20, 20));
  mBottomControls->AddSubview(mTimeLineSlider);
  mPlaybackTimeLabel = PL::Make<PL::Label>(PL::Rect(10, -44, 160, 18));
  mBottomControls->AddSubview(mPlaybackTimeLabel);
  mBufferingStatusLabel = PL::Make<PL::Label>(PL::Rect((w - 200) / 2, (h - 40) / 2, 200, 40));
  root->AddSubview(mBufferingStatusLabel);
  mDebugURLLabel = PL::Make<PL::Label>(PL::Rect(0, 0, w, 18));
  mDebugURLLabel->SetHidden(true);
  root->AddSubview(mDebugURLLabel);

  // The viewer's address is the target key for the handlers below. They capture raw pointers; the
  // play-to part is a member of the viewer, so its pointer is good for exactly as long as the
  // viewer is.
  const void* t = this;
  mCopyToBtn->AddTarget(t, [this](PL::Control&) { copyToBtnClicked(); }, PL::ControlEvent::kTouchUpInside);
  mPlayToBtn->AddTarget(t, [this](PL::Control&) { playToBtnClicked(); }, PL::ControlEvent::kTouchUpInside);
  PhotoPlayToRemote* remote = &mPlayToRemote;
  mPlayBtn->AddTarget(t, [remote](PL::Control&) { remote->slideshowBtnClicked(); }, PL::ControlEvent::kTouchUpInside);
  mSkipbackBtn->AddTarget(t, [remote](PL::Control&) { remote->skipBckBtnClicked(); }, PL::ControlEvent::kTouchUpInside);
  mSkipFwdBtn->AddTarget(t, [remote](PL::Control&) { remote->skipFwdBtnClicked(); }, PL::ControlEvent::kTouchUpInside);
  mRotateImageBtn->AddTarget(t, [this](PL::Control&) { rotateBtnClicked(); }, PL::ControlEvent::kTouchUpInside);
  mTimeLineSlider->AddTarget(t, [remote](PL::Control&) { remote->updateTimeLine(); }, PL::ControlEvent::kValueChanged);
  mTimeLineSlider->AddTarget(t, [remote](PL::Control&) { remote->timeLineTouchDownEvent(); },
                             PL::ControlEvent::kTouchDown);
  mTimeLineSlider->AddTarget(t, [remote](PL::Control&) { remote->timeLineTouchUpEvent(); },
                             PL::ControlEvent::kTouchUpInside | PL::ControlEvent::kTouchUpOutside);
}

// The order matters: the list is fetched and, for play-to, narrowed before the title and the
// content size are computed from Count, and the video buttons are created before
// addImagesfirstTime attaches them to the pages.
void PhotoDisplayViewController::ViewDidLoad() {
  SetTitle(UILocalizedString("ViVavidPhotoDisplayTitleText"));
  mThumbnailStrip.Recentre(0);
  // Set until ViewDidAppear. While it is set, handleBack does not pop the viewer but records the
  // wish in mGoBack.
  mIsPushingView = true;
  mGoBack = false;
  GetView()->SetBackgroundColor(PL::Color::RGBA(0.12, 0.12, 0.14, 1));
  if (CopyToPlayToController* c = mC2P2Controller()) {
    c->mPlayToProgressDelegate = this;
    if (MediaAssetsModel* m = c->mMediaAssetsModel())
      mAssetsArray = m->GetMediaAssetsForAssetGroup(c->mSelectedAssetGroup(), c->mAlbumAssetType()).value_or(MediaAssetList());
    if (mCurrentState == kPhotoDisplayPlayTo) createArrayOfSelectedAssets();
  }
  initViewParameters();
  if (IsVideos()) mLocalVideo.createCenterPlayButtons();
  mScrollView->SetBackgroundColor(PL::Color::Black());
  mScrollView->SetDelegate(this);
  // The content is one pitch per item, trailing gap included: 3 items at a pitch of 1044 make
  // 3132, so the last page can snap at 2088.
  mScrollView->SetContentSize(PL::Size{Count() * PagePitch(), mScrollView->Frame().size.height});
  if (!mAssetsArray.empty()) addImagesfirstTime();
  mIsViewPopupReqdOnForeground = false;
  mIsViewDismissalReqdOnForeground = false;
  ObserveApplication();
}

void PhotoDisplayViewController::ObserveApplication() {
  PL::NotificationCenter& nc = PL::NotificationCenter::Default();
  // Earlier registrations are removed first, so calling this again does not make the handlers run
  // twice per notification. The handlers capture the raw viewer, which is why the destructor
  // removes the observer.
  nc.RemoveObserver(this);
  nc.AddObserver(this, PL::kApplicationDidBecomeActiveNotification,
                 [this](const PL::Notification&) { handleAppComingToForeground(); });
  nc.AddObserver(this, PL::kApplicationWillResignActiveNotification,
                 [this](const PL::Notification&) { handleAppGoingToBackground(); });
}

// Narrows the list to the selected items and keeps their order. If nothing is selected the full
// list stays, so play-to still has something to show. Page indices afterwards refer to the
// narrowed list: with items 1 and 3 of five selected, they become pages 0 and 1.
void PhotoDisplayViewController::createArrayOfSelectedAssets() {
  MediaAssetList selected;
  for (const PL::Ref<MediaAssetMetaData>& item : mAssetsArray)
    if (item && item->mIsAssetSelected) selected.push_back(item);
  if (!selected.empty()) mAssetsArray = std::move(selected);
}

void PhotoDisplayViewController::SetControl(PL::Control* c, PL::Label* l, bool enabled) {
  if (c) c->SetEnabled(enabled);
  if (l) l->SetEnabled(enabled);
}

// Indices count from zero and the title from one: index 2 in a list of 10 reads "3 of 10".
void PhotoDisplayViewController::SetTitleFor(int32_t index) {
  char text[64];
  std::snprintf(text, sizeof text, "%d of %d", index + 1, Count());
  SetTitle(text);
}

// Picture and caption change together and show the action the button offers, so a pause sign means
// that something is playing.
void PhotoDisplayViewController::SetPlayButton(bool showPause) {
  if (!mPlayBtn) return;
  mPlayBtn->SetImage(PL::Image::Named(showPause ? "Icon_Pause.png" : "Icon_Play.png"));
  mPlayLabel->SetText(UILocalizedString(showPause ? "ViVavidViewPauseButtonText" : "ViVavidViewPlayButtonText"));
}

void PhotoDisplayViewController::SetRotateEnabled(bool e) {
  if (mRotateImageBtn) mRotateImageBtn->SetEnabled(e);
}

// Puts the title, the back button, the bottom bar and the play-to flags into the start state for
// mCurrentState. It runs on load, on every appearance and when playToBtnClicked switches to
// play-to in place, so it must be repeatable, and mCurrentState must be set before the call.
void PhotoDisplayViewController::initViewParameters() {
  if (!IsViewLoaded()) return;
  CopyToPlayToController* c = mC2P2Controller();
  SetTitleFor(mSelectedImgIndex);
  mIsScrollViewAnimating = false;
  const std::string back = UILocalizedString("FavoriteViewBackButton");
  // Estimated from the length of the text times the bold font's advance, plus 30 points of margin.
  // A four-character title with an advance of 8 gives 62.
  const double width = std::floor(back.size() * PL::Font::BoldSystem(14).Advance()) + 30;
  // The button and its handler are created once. Later calls only refresh the frame, title and
  // pictures, since adding the target again would make one click run handleBack several times.
  if (!mBackButton) {
    mBackButton = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 6, width, 26));
    mBackButton->AddTarget(this, [this](PL::Control&) { handleBack(); }, PL::ControlEvent::kTouchUpInside);
  }
  mBackButton->SetFrame(PL::Rect(0, 6, width, 26));
  mBackButton->SetTitle(back);
  mBackButton->SetBackgroundImage(PL::Image::Named("Button_Back.png"));
  mBackButton->SetBackgroundImage(PL::Image::Named("Button_Back_SELECT.png"), PL::ControlState::kHighlighted);
  // The left item of the bar: it leaves the bar with the viewer.
  GetNavigationItem().leftView = mBackButton;
  mLocalVideo.removeLocalPlayer();

  mPlayToLabel->SetText(UILocalizedString("ViVavidViewPlayToButtonText"));
  mCopyToLabel->SetText(UILocalizedString("ViVavidViewCopyToButtonText"));
  mPlayLabel->SetText(UILocalizedString("ViVavidViewPlayButtonText"));
  mSkipForwardLabel->SetText(UILocalizedString("ViVavidViewSkipForwardButtonText"));
  mSkipBackLabel->SetText(UILocalizedString("ViVavidViewSkipBackButtonText"));

  mPlayToRemote.mIsDelayedUpdatePending = false;
  mPlayToRemote.mSlideshowPlaying = false;
  mPlayToRemote.mShouldSendEventOnScrollStop = true;
  mPlayToRemote.mIsUserSeekIntervention = false;
  mBottomControlsHidden = false;
  mPlayToRemote.mEventSkipCounter = 0;
  mPlaybackTimeLabel->SetHidden(true);
  mTimeLineSlider->SetHidden(true);
  mRotateImageBtn->SetHidden(true);
  for (PL::View* v : {static_cast<PL::View*>(mPlayToBtn.Get()), static_cast<PL::View*>(mPlayToLabel.Get()),
                      static_cast<PL::View*>(mCopyToBtn.Get()), static_cast<PL::View*>(mCopyToLabel.Get())})
    v->SetHidden(false);
  mPlayToRemote.StopSlideShowTimer();

  // Without copy-to, its button and caption are hidden and play-to moves from column 3 to the
  // middle column, taking over the frames of the play button and its caption.
  if (c && !c->mIsCopyToEnabled) {
    mCopyToBtn->SetHidden(true);
    mCopyToLabel->SetHidden(true);
    mPlayToBtn->SetFrame(mPlayBtn->Frame());
    mPlayToLabel->SetFrame(mPlayLabel->Frame());
  }
  SetControl(mCopyToBtn.Get(), mCopyToLabel.Get(), true);

  const bool playTo = mCurrentState == kPhotoDisplayPlayTo;
  // The playback buttons are visible in the play-to state and hidden in any other. The block below
  // then hides copy-to and play-to, whose columns they use.
  for (PL::View* v : {static_cast<PL::View*>(mPlayBtn.Get()), static_cast<PL::View*>(mPlayLabel.Get()),
                      static_cast<PL::View*>(mSkipbackBtn.Get()), static_cast<PL::View*>(mSkipBackLabel.Get()),
                      static_cast<PL::View*>(mSkipFwdBtn.Get()), static_cast<PL::View*>(mSkipForwardLabel.Get())})
    v->SetHidden(!playTo);
  if (playTo) {
    mSpinners.showProgressViewWithText("ViVavidViewInitializingSessionText");
    mPlayToRemote.mPlayToVideoState = 0;
    for (PL::View* v : {static_cast<PL::View*>(mPlayToBtn.Get()), static_cast<PL::View*>(mPlayToLabel.Get()),
                        static_cast<PL::View*>(mCopyToBtn.Get()), static_cast<PL::View*>(mCopyToLabel.Get())})
      v->SetHidden(true);
    // Photos get the rotate button in play-to; for videos the play-to part refreshes the playback
    // progress instead.
    if (!IsVideos())
      mRotateImageBtn->SetHidden(false);
    else
      mPlayToRemote.updatePlayBackProgressTime();
  }
  // A slideshow needs at least two photos, so the play button is disabled for a shorter list. A
  // single video can still be played.
  if (Count() < 2 && !IsVideos()) SetControl(mPlayBtn.Get(), mPlayLabel.Get(), false);
  mBufferingStatusLabel->SetHidden(true);
}

// Gives an empty reference if the item, its asset or the asset's representation is missing.
// Callers put that into the page as it is, so an item that cannot be decoded becomes a page
// without a picture instead of an error.
PL::Ref<PL::Image> PhotoDisplayViewController::DecodeFullScreen(MediaAssetMetaData* item) {
  if (!item || !item->mMediaAsset) return {};
  PL::Ref<PL::AssetRepresentation> rep = item->mMediaAsset->DefaultRepresentation();
  return rep ? rep->FullScreenImage() : PL::Ref<PL::Image>();
}

// Returns an empty reference for an index outside the list, so a caller whose list may have
// changed has to test it. The tag is the page index; rotateBtnClicked finds the current page by
// it.
PL::Ref<PhotoPageImageView> PhotoDisplayViewController::MakeImageView(int32_t index, const PL::Ref<PL::Image>& image) {
  if (index < 0 || index >= Count()) return {};
  auto v = PL::Make<PhotoPageImageView>(PageFrame(index), this);
  v->SetImage(image);
  v->SetTag(index);
  v->SetUserInteractionEnabled(true);
  v->SetClipsToBounds(true);
  // Pictures keep their proportions: a photo or a video's still of another shape than the page is
  // letterboxed in it, never stretched.
  v->SetContentMode(PL::ContentMode::ScaleAspectFit);
  v->mOrientation = 0;
  return v;
}

// Shows the start page at once, decoding it on the calling thread, and leaves both neighbours to
// the loader thread. The slots stand for previous (1), current (2) and next (3).
void PhotoDisplayViewController::addImagesfirstTime() {
  const int32_t index = mSelectedImgIndex;
  // With 5 items, a start index of 7 leaves skip back usable and disables skip forward. A negative
  // index or an empty list disables both.
  if (index < 0 || index >= Count()) {
    // A start outside the list shows nothing; the title and the skip buttons say where the list ends.
    SetControl(mSkipbackBtn.Get(), mSkipBackLabel.Get(), index > 0 && Count() > 0);
    SetControl(mSkipFwdBtn.Get(), mSkipForwardLabel.Get(), false);
    return;
  }
  mThumbnailStrip.Recentre(index);
  mImageView2 = MakeImageView(index, DecodeFullScreen(ItemAt(index)));
  // The large play buttons exist for videos, where ViewDidLoad creates them before this call. For
  // photos the reference is empty and nothing is attached.
  if (mLocalVideo.mBigPlayBtn2) mImageView2->AddSubview(mLocalVideo.mBigPlayBtn2);
  mScrollView->AddSubview(mImageView2);
  mTimeLineSlider->SetMinimumValue(0);
  // The cast through an integer drops the fraction, so a duration of 12.7 gives a slider maximum
  // of 12. ItemAt needs no range check here because the index was tested above.
  mTimeLineSlider->SetMaximumValue(static_cast<float>(static_cast<int64_t>(ItemAt(index)->mVideoPlayBackDuration)));
  mTimeLineSlider->SetValue(0);
  // The recorded offset is what later settles are compared with. Setting it together with the real
  // position makes a first drag that springs back count as no move.
  mCurrContentOffset = static_cast<int32_t>(index * PagePitch());
  mScrollView->SetContentOffset(PL::Point{static_cast<double>(mCurrContentOffset), 0}, false);

  // Neighbours on the loader thread; their views are made on the main thread.
  MediaAssetList items = mAssetsArray;
  // The worker gets its own copy of the list and the index, so it does not depend on the viewer's
  // list while it decodes. A neighbour that does not exist stays an empty image.
  mMediaUploadThread.Start([this, items, index](const Token& cancelled) {
    const int32_t n = static_cast<int32_t>(items.size());
    PL::Ref<PL::Image> before, after;
    if (index > 0) before = DecodeFullScreen(items[static_cast<size_t>(index - 1)].Get());
    if (index < n - 1) after = DecodeFullScreen(items[static_cast<size_t>(index + 1)].Get());
    // The thread's own token goes along, so if the load is cancelled after decoding, its result is
    // dropped and no page is added.
    PostToMain(cancelled, [index, before, after](PhotoDisplayViewController& v) {
      const int32_t count = v.Count();
      // The ends of the list are handled here too: the first page disables skip back and the last
      // disables skip forward. For a single item both branches apply, with index 0 and count 1,
      // and both buttons end up disabled.
      if (index > 0) {
        v.mImageView1 = v.MakeImageView(index - 1, before);
        if (v.mImageView1) {
          if (v.mLocalVideo.mBigPlayBtn1) v.mImageView1->AddSubview(v.mLocalVideo.mBigPlayBtn1);
          v.mScrollView->AddSubview(v.mImageView1);
        }
      } else {
        v.SetControl(v.mSkipbackBtn.Get(), v.mSkipBackLabel.Get(), false);
        v.SetTitleFor(0);
      }
      if (index >= count - 1) {
        v.mSelectedImgIndex = count - 1;
        v.SetTitleFor(count - 1);
        v.SetControl(v.mSkipFwdBtn.Get(), v.mSkipForwardLabel.Get(), false);
      } else {
        v.mImageView3 = v.MakeImageView(index + 1, after);
        if (v.mImageView3) {
          if (v.mLocalVideo.mBigPlayBtn3) v.mImageView3->AddSubview(v.mLocalVideo.mBigPlayBtn3);
          v.mScrollView->AddSubview(v.mImageView3);
        }
      }
    });
  });
  mThumbnailStrip.uploadAssetsThumbnailAsync();
}

// Decodes the picture for a page and puts it into one of the three slots: 0 previous, 1 current, 2
// next. An existing view is reused and moved to its new page, otherwise one is made. Indices and
// slots out of range are ignored, so callers may ask beyond the ends.
void PhotoDisplayViewController::loadImage(int32_t index, int32_t slot) {
  if (index < 0 || index >= Count() || slot < 0 || slot > 2) return;
  // These point at members of the viewer and are used later in the posted block. They stay valid
  // there because PostToMain does not run the block once the viewer is gone.
  PL::Ref<PhotoPageImageView>* views[3] = {&mImageView1, &mImageView2, &mImageView3};
  PL::Ref<PL::Button>* buttons[3] = {&mLocalVideo.mBigPlayBtn1, &mLocalVideo.mBigPlayBtn2, &mLocalVideo.mBigPlayBtn3};
  PL::Ref<PhotoPageImageView>& view = *views[slot];
  PL::Ref<PL::Image> image;
  {
    // The reload thread, the loader thread and the main thread can all arrive here; the lock lets
    // them decode one at a time. It is released before the result is posted, so the main thread's
    // view update does not hold it.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    image = DecodeFullScreen(ItemAt(index));
  }
  // Called on the loader thread or the main thread; the views change on the main thread.
  Token none;
  PostToMain(none, [slot, index, image, views, buttons](PhotoDisplayViewController& v) {
    // The range is tested again because the list may have become shorter between the decoding and
    // this call.
    if (index >= v.Count()) return;
    PL::Ref<PhotoPageImageView>& target = *views[slot];
    // The slot is empty if its neighbour did not exist before or if dropView removed it at an end
    // of the list.
    if (!target) {
      target = v.MakeImageView(index, image);
      if (*buttons[slot]) target->AddSubview(*buttons[slot]);
      v.mScrollView->AddSubview(target);
    }
    target->SetHidden(false);
    // A reused view still carries the state of its former page. The tag must follow because
    // rotateBtnClicked searches by it, and the frame because it sets the page's place; the
    // transform and orientation go back to unrotated.
    target->SetTag(index);
    target->SetFrame(v.PageFrame(index));
    target->SetTransform(PL::AffineTransform());
    target->SetImage(image);
    target->SetContentMode(PL::ContentMode::ScaleAspectFit);
    target->mOrientation = 0;
    // Slot 1 is the page being looked at. Rotation, disabled when the drag began, comes back 0.4
    // seconds after its picture is in place. The delay runs through After, so it is dropped with
    // the viewer.
    if (slot == 1) {
      v.After(0.4, [](PhotoDisplayViewController& w) { w.SetRotateEnabled(true); });
      v.mThumbnailStrip.hideCurrentAssetThumbnail(true);
    }
  });
  (void)view;
}

// Used during a drag, before the page has settled, so it changes the title and leaves
// mSelectedImgIndex alone. The page is clamped to the last item, since a pull past the end can
// give a larger number.
void PhotoDisplayViewController::updateTitle() {
  const int32_t page = PageOnScreen();
  SetTitleFor(std::min(page, std::max(Count() - 1, 0)));
}

// ---- Settling

void PhotoDisplayViewController::uploadAdjacentAssetsAsynForCurrentOffset() {
  const int32_t index = mSelectedImgIndex;
  const int32_t n = Count();
  mMediaUploadThread.Start([this, index, n](const Token&) {
    if (index - 1 >= 0) loadImage(index - 1, 0);
    if (index + 1 < n) loadImage(index + 1, 2);
  });
}

// Common end of a drag and of an animated move. It works out the new page, tells the play-to part,
// then reloads the slots and finally the neighbours. m_movedForward has to be set before
// loadImagesAndEnableBtns, which chooses its branch by it.
void PhotoDisplayViewController::loadImagesInScrollViewAfterScrolling() {
  if (Count() == 0) return;
  mSelectedImgIndex = std::min(PageOnScreen(), Count() - 1);
  SetTitleFor(mSelectedImgIndex);
  const int32_t offset = static_cast<int32_t>(mScrollView->ContentOffset().x);
  // The page sprang back to where it was. Nothing is reloaded, so the delayed enabling in
  // loadImage does not happen, and rotation has to be enabled here or it would stay off after the
  // drag.
  if (offset == mCurrContentOffset) {
    SetRotateEnabled(true);
    return;
  }
  // With a pitch of 1044, a recorded offset of 1044 and a new one of 2088 mean page 2, reached
  // forwards; a new offset of 0 means page 0, reached backwards.
  m_movedForward = offset > mCurrContentOffset;
  if (mCurrentState == kPhotoDisplayPlayTo) mPlayToRemote.handlePlayToPageSettled(mSelectedImgIndex, m_movedForward);
  const int32_t i = mSelectedImgIndex, n = Count();
  if (i - 1 >= 0 && i + 1 < n && mScrollView) {
    for (const PL::Ref<PL::View>& v : mScrollView->Subviews())
      if (v->Tag() == n + i - 1 || v->Tag() == n + i + 1) v->SetHidden(false);
  }
  if (IsVideos()) {
    SetPlayButton(true);
    if (mCurrentState == kPhotoDisplayBrowsing)
      for (PL::Button* b : mLocalVideo.BigPlayButtons())
        if (b) {
          b->SetHidden(false);
          b->SetAlpha(1);
        }
  }
  loadImagesAndEnableBtns();
  uploadAdjacentAssetsAsynForCurrentOffset();
}

void PhotoDisplayViewController::loadImagesAndEnableBtns() {
  const int32_t i = mSelectedImgIndex, n = Count();
  // Empties a slot completely. The link to the viewer is cut before the view leaves the screen,
  // and resetting the reference makes loadImage build a fresh view the next time the slot is
  // needed.
  auto dropView = [](PL::Ref<PhotoPageImageView>& v) {
    if (!v) return;
    v->SetImage({});
    v->ClearViewer();
    v->RemoveFromSuperview();
    v.Reset();
  };
  auto reloadCurrent = [&] {
    // A video's still is decoded on the calling thread, so it is ready when this returns; a photo
    // goes to the reload thread to keep the scrolling free of its decoding.
    if (IsVideos()) {
      loadImage(i, 1);
    } else {
      m_reloadThread.Start([this, i](const Token&) { loadImage(i, 1); });
    }
  };
  // After a move forwards there is a page behind, so skip back is enabled without a test and only
  // the far end is checked. The other branch mirrors this for a move backwards.
  if (m_movedForward) {
    SetControl(mSkipbackBtn.Get(), mSkipBackLabel.Get(), true);
    reloadCurrent();
    if (i + 1 < n) {
      SetControl(mSkipFwdBtn.Get(), mSkipForwardLabel.Get(), true);
    } else {
      SetControl(mSkipFwdBtn.Get(), mSkipForwardLabel.Get(), false);
      if (IsVideos()) dropView(mImageView3);
    }
  } else {
    SetControl(mSkipFwdBtn.Get(), mSkipForwardLabel.Get(), true);
    if (i == 0) {
      SetControl(mSkipbackBtn.Get(), mSkipBackLabel.Get(), false);
      if (IsVideos()) dropView(mImageView1);
    } else {
      SetControl(mSkipbackBtn.Get(), mSkipBackLabel.Get(), true);
    }
    reloadCurrent();
  }
  // Comes last: it aligns the scroll view to the page and records that offset, so a further settle
  // at the same place is taken as no move. The callers' comparisons with the old offset have to be
  // done by then.
  scrollToImage();
}

void PhotoDisplayViewController::scrollToImage() {
  mCurrContentOffset = static_cast<int32_t>(mSelectedImgIndex * PagePitch());
  mScrollView->SetContentOffset(PL::Point{static_cast<double>(mCurrContentOffset), 0}, false);
}

// Rotation is blocked for the length of the drag and returns when the page settles. Taking hold of
// a photo during play-to also ends the automatic advance and the slideshow, and the item's changed
// state is reported, so the user's paging does not compete with the timer.
void PhotoDisplayViewController::ScrollViewWillBeginDragging(PL::ScrollView&) {
  mThumbnailStrip.handleAsyncThumbnailStripUpdate();
  Token none;
  PostToMain(none, [](PhotoDisplayViewController& v) { v.updateTitle(); });
  SetRotateEnabled(false);
  mThumbnailStrip.unhideHiddenThumbnails();
  if (mCurrentState == kPhotoDisplayPlayTo && !IsVideos()) {
    if (MediaAssetMetaData* item = ItemAt(mSelectedImgIndex)) {
      item->mMediaAssetPlayBackState = 3;
      if (CopyToPlayToController* c = mC2P2Controller()) c->mIsAutoAdvanceRequired = false;
      mPlayToRemote.mSlideshowPlaying = false;
      mPlayToRemote.Report(item);
    }
    mPlayToRemote.validatePlaylistExpansion();
  }
}

void PhotoDisplayViewController::ScrollViewDidEndDecelerating(PL::ScrollView& scrollView) {
  // The local player belongs to the page being left, so it is removed if the offset differs from
  // the recorded one. This must come before the settle call, which overwrites the recorded offset.
  if (static_cast<int32_t>(scrollView.ContentOffset().x) != mCurrContentOffset) mLocalVideo.removeLocalPlayer();
  loadImagesInScrollViewAfterScrolling();
}

void PhotoDisplayViewController::ScrollViewDidEndScrollingAnimation(PL::ScrollView& scrollView) {
  if (static_cast<int32_t>(scrollView.ContentOffset().x) != mCurrContentOffset) mLocalVideo.removeLocalPlayer();
  Token none;
  PostToMain(none, [](PhotoDisplayViewController& v) { v.mThumbnailStrip.handleAsyncThumbnailStripUpdate(); });
  mPlayToRemote.validatePlaylistExpansion();
  // A move the device caused is not sent back, unless a skip button was used since the last activation.
  if (!mPlayToRemote.mIsSeekButtonClicked) mPlayToRemote.mShouldSendEventOnScrollStop = false;
  loadImagesInScrollViewAfterScrolling();
  mIsScrollViewAnimating = false;
}

// ---- Local video

void PhotoDisplayViewController::handleTap() {
  if (mCurrentState == kPhotoDisplayPlayTo) return;  // asking the bottom controls to show has no effect
  if (!IsVideos()) return;
  mLocalVideo.TogglePlayback();
}

// Passed on unchanged to the local video part, which follows the player's state.
void PhotoDisplayViewController::playerStateChangedTo(int32_t state) { mLocalVideo.playerStateChangedTo(state); }

// ---- Rotation, copy-to, play-to

void PhotoDisplayViewController::rotateBtnClicked() {
  mThumbnailStrip.hideCurrentAssetThumbnail(true);
  PhotoPageImageView* view = nullptr;
  // The slots are searched by tag, the middle one first, because the current page can sit in
  // another slot until its reload has been posted back.
  for (PhotoPageImageView* v : {mImageView2.Get(), mImageView1.Get(), mImageView3.Get()})
    if (!view && v && v->Tag() == mSelectedImgIndex) view = v;
  if (view && view == mImageView2.Get()) {
    if (mImageView1) mImageView1->SetHidden(true);
    if (mImageView3) mImageView3->SetHidden(true);
  }
  MediaAssetMetaData* item = ItemAt(mSelectedImgIndex);
  if (!view || !view->GetImage() || !item) {
    mThumbnailStrip.hideCurrentAssetThumbnail(false);
    return;
  }
  if (mIsScrollViewAnimating) return;
  CopyToPlayToController* c = mC2P2Controller();
  // Rotating during an automatically advancing play-to session stops the advance, so the picture
  // is not replaced while the user works on it. The state is set before Report so that the report
  // carries it.
  if (c && c->mCurrentMediaSessionType() == EMediaSessionPlayTo && c->mIsAutoAdvanceRequired &&
      mCurrentState == kPhotoDisplayPlayTo) {
    item->mMediaAssetPlayBackState = 3;
    c->mIsAutoAdvanceRequired = false;
    mPlayToRemote.Report(item);
    mPlayToRemote.mSlideshowPlaying = false;
    SetPlayButton(false);
  }
  int32_t next = 0;
  // The orientation runs through the cycle 0, 3, 1, 2 and back to 0, so four clicks return to the
  // start. An unexpected value falls into the default and restarts at 0.
  switch (view->mOrientation) {
    case 0: next = 3; break;
    case 3: next = 1; break;
    case 1: next = 2; break;
    default: next = 0; break;
  }
  // The controller receives the new absolute orientation, not a step, together with the item's own
  // mMediaAssetIndex. That index need not equal the page number, since the list here may be
  // narrowed to a selection.
  if (c) c->rotateMediaAssetAtIndex(item->mMediaAssetIndex, next);
  view->mOrientation = next;
  PL::Ref<PL::Image> same(view->GetImage());
  view->SetImage(same);
  view->SetContentMode(PL::ContentMode::ScaleAspectFit);
}

void PhotoDisplayViewController::copyToBtnClicked() {
  CopyToPlayToController* c = mC2P2Controller();
  MediaAssetMetaData* item = ItemAt(mSelectedImgIndex);
  if (!c) return;
  // The session type and the item's selection are set before the command is sent, so whatever
  // handles it finds both in place.
  c->setMCurrentMediaSessionType(EMediaSessionCopyTo);
  c->mIsAutoAdvanceRequired = false;
  if (item) item->mIsAssetSelected = true;
  PL::AnalyticsClient::LogEvent("Tapped: CopyTo Button (PhotoDisplayViewController)");
  if (NUIViewSwitching* vm = c->mProtocolObject()) vm->handleCommand(EViVavidUserActionCmd, static_cast<PL::ViewController*>(this));
}

// Either switches this viewer to play-to in place, when a play-to session already exists and the
// viewer is browsing, or starts a session through the view switcher. Local playback ends first in
// both cases, even if the connection test then fails.
void PhotoDisplayViewController::playToBtnClicked() {
  CopyToPlayToController* c = mC2P2Controller();
  PL::AnalyticsClient::LogEvent("Tapped: PlayTo Button (PhotoDisplayViewController)");
  if (LocalMoviePlayerController* l = mLocalVideo.mLocalMoviePlayerController.Get();
      l && l->moviePlayerController && l->moviePlayerController->playbackState() == PL::MoviePlaybackStatePlaying)
    l->moviePlayerController->pause();
  mLocalVideo.removeLocalPlayer();
  if (!c) return;
  NUIViewSwitching* vm = c->mProtocolObject();
  // Play-to needs a Wi-Fi connection. Without one, or without a view switcher to ask, the error is
  // shown and the session type stays untouched.
  if (!vm || !vm->isCurrentC2P2ConnectionTypeWiFi()) {
    c->mErrorAlert.showAlertWithTitle(UILocalizedString("ViVavidC2P2GenericErrorTitle"),
                                      UILocalizedString("ViVavidTavraProjector3gErrorText"));
    return;
  }
  MediaAssetMetaData* item = ItemAt(mSelectedImgIndex);
  if (item) c->mSelectedMediaAssetId = item->mMediaAssetIndex;
  c->mIsAutoAdvanceRequired = false;
  if (c->mCurrentMediaSessionType() == EMediaSessionPlayTo && mCurrentState == kPhotoDisplayBrowsing) {
    mTimeLineSlider->SetMinimumValue(0);
    mTimeLineSlider->SetMaximumValue(item ? static_cast<float>(static_cast<int64_t>(item->mVideoPlayBackDuration)) : 0);
    mTimeLineSlider->SetValue(0);
    if (item) item->mVideoPlayBackProgress = 0;
    SetPlayButton(false);
    // The state must change before initViewParameters, which chooses the visible buttons by it.
    // The slider and progress were reset above so that the refreshed controls start from zero.
    mCurrentState = kPhotoDisplayPlayTo;
    initViewParameters();
    if (item) {
      item->mMediaAssetPlayBackState = 2;
      c->updateAssetStateAtIndex(item->mMediaAssetRelativeIndex);
    }
    // The large play buttons start local playback, which is not available in play-to, so they are
    // hidden on all the pages.
    for (PL::Button* b : mLocalVideo.BigPlayButtons())
      if (b) b->SetHidden(true);
    return;
  }
  c->setMCurrentMediaSessionType(EMediaSessionPlayTo);
  vm->handleCommand(EViVavidUserActionCmd, static_cast<PL::ViewController*>(this));
}

void PhotoDisplayViewController::handleHazelPresentState() {
  ViVavidScreen::mCalls.push_back("handleHazelPresentState");
  CopyToPlayToController* c = mC2P2Controller();
  if (c && c->mCurrentMediaSessionType() == EMediaSessionPlayTo) c->updateAllAssetsSelectionState(true);
}

// ---- Leaving

void PhotoDisplayViewController::LeaveToAlbumGrid() {
  CopyToPlayToController* c = mC2P2Controller();
  if (c) c->mSelectedMediaAssetId = -1;
  PL::NavigationController* nav = GetNavigationController();
  if (!nav) return;
  // Back to the first album grid on the stack (or one step back without one).
  const auto& stack = nav->ViewControllers();
  // Popping may release the navigation controller's reference to the viewer. This one keeps it
  // alive until the method has returned.
  PL::Ref<PL::ViewController> self(this);
  size_t grid = stack.size();
  for (size_t i = 0; i < stack.size(); ++i)
    if (dynamic_cast<AlbumContentsViewController*>(stack[i].Get())) {
      grid = i;
      break;
    }
  if (grid == stack.size()) {
    nav->Pop(true);
    return;
  }
  // Pops until the album grid is on top. Only the last step is animated: with the grid at position
  // 1 of a stack of 5, the pops at sizes 5 and 4 are immediate and the one at size 3 (grid + 2) is
  // animated.
  while (nav->ViewControllers().size() > grid + 1 && nav->TopViewController() != stack[grid].Get()) {
    const size_t before = nav->ViewControllers().size();
    nav->Pop(nav->ViewControllers().size() == grid + 2);
    // A pop that does not shorten the stack would repeat for ever, so the loop gives up.
    if (nav->ViewControllers().size() == before) break;
  }
}

void PhotoDisplayViewController::DismissViVavid() {
  CopyToPlayToController* c = mC2P2Controller();
  if (c) {
    c->setMSelectedAssetGroup({});
    if (NUIViewSwitching* vm = c->mProtocolObject()) vm->setMainState(6);
  }
  // The navigation controller, if there is one, is what was presented, so the dismissal goes to it
  // and takes the whole stack along. Nothing happens if it was not presented modally.
  PL::ViewController* top = GetNavigationController() ? static_cast<PL::ViewController*>(GetNavigationController()) : this;
  if (top->PresentingViewController()) top->DismissModal(true);
}

// Ends the item's playback and the session at once, but leaves the screen at a suitable moment:
// now, on return to the foreground, or after the push animation has finished.
void PhotoDisplayViewController::handleBack() {
  mSpinners.removeActivityIndicator();
  if (MediaAssetMetaData* item = ItemAt(mSelectedImgIndex)) {
    item->mMediaAssetPlayBackState = 0;
    item->mVideoPlayBackProgress = 0;
  }
  // Delayed reports never outlive the viewer, whatever the session.
  mPlayToRemote.CancelDelayedReports();
  CopyToPlayToController* c = mC2P2Controller();
  if (c && (c->mCurrentMediaSessionType() == EMediaSessionPlayTo || c->mCurrentMediaSessionType() == EMediaSessionSlideShow)) {
    c->setMCurrentMediaSessionType(EMediaSessionNone);
    c->updateMediaSessionStateWith(EUserBoxActionCloseAndClear, EMediaSessionPlayTo);
  }
  // The stack is not changed while the application is inactive or in the background.
  // handleAppComingToForeground sees the flag and then does the rest, including the removal of the
  // delegates.
  if (PL::Application::Shared().GetState() != PL::Application::State::Active &&
      PL::Application::Shared().GetState() != PL::Application::State::NotRunning) {
    mIsViewPopupReqdOnForeground = true;
    return;
  }
  if (c) {
    if (c->mPlayToProgressDelegate == this) c->mPlayToProgressDelegate = nullptr;
    if (MediaAssetsModel* m = c->mMediaAssetsModel(); m && m->mMediaUpdateDelegate() == this) m->setMMediaUpdateDelegate(nullptr);
  }
  // Popping during the push animation would disturb the navigation stack, so ViewDidAppear carries
  // the wish out.
  if (mIsPushingView) {
    mGoBack = true;
    return;
  }
  LeaveToAlbumGrid();
}

void PhotoDisplayViewController::ViewWillAppear(bool animated) {
  ViVavidScreen::ViewWillAppear(animated);
  PL::Application::Shared().SetStatusBarHidden(false, false);
  // The pages fill the screen; the bar lies over them.
  SetWantsFullScreenLayout(true);
  mHandleImageSwitchingUpdates = true;
  if (CopyToPlayToController* c = mC2P2Controller())
    if (MediaAssetsModel* m = c->mMediaAssetsModel()) m->setMMediaUpdateDelegate(this);
  // The controls are rebuilt on each appearance, so changes made to the state or the controller's
  // settings while another screen was on top take effect.
  initViewParameters();
}

void PhotoDisplayViewController::ViewDidAppear(bool animated) {
  ViVavidScreen::ViewDidAppear(animated);
  mIsPushingView = false;
  if (mBottomControls)
    for (const PL::Ref<PL::View>& v : mBottomControls->Subviews())
      if (dynamic_cast<PL::Button*>(v.Get())) v->SetExclusiveTouch(true);
  if (CopyToPlayToController* c = mC2P2Controller())
    if (MediaAssetsModel* m = c->mMediaAssetsModel()) m->setMMediaUpdateDelegate(this);
  // A back click that came during the push is carried out here. The flag is cleared first so it
  // cannot fire a second time, and the delegate that was registered a few lines above is withdrawn
  // again.
  if (mGoBack) {
    mGoBack = false;
    if (CopyToPlayToController* c = mC2P2Controller())
      if (MediaAssetsModel* m = c->mMediaAssetsModel(); m && m->mMediaUpdateDelegate() == this) m->setMMediaUpdateDelegate(nullptr);
    LeaveToAlbumGrid();
  }
}

void PhotoDisplayViewController::ViewWillDisappear(bool) {
  PL::Application::Shared().SetStatusBarHidden(true, false);
  if (GetNavigationController()) GetNavigationController()->SetNavigationBarHidden(false, true);
  // Stops everything that could still report to or load for a hidden screen. The delegate is
  // withdrawn only if it is this viewer, since the next screen may already have taken the place.
  if (CopyToPlayToController* c = mC2P2Controller())
    if (MediaAssetsModel* m = c->mMediaAssetsModel(); m && m->mMediaUpdateDelegate() == this) m->setMMediaUpdateDelegate(nullptr);
  mPlayToRemote.StopSlideShowTimer();
  mPlayToRemote.CancelDelayedReports();
  CancelThreads();
}

void PhotoDisplayViewController::ViewDidDisappear(bool) {
  // Back to the values of ViewDidLoad, so a later appearance is again treated as a push in
  // progress until ViewDidAppear.
  mGoBack = false;
  mIsPushingView = true;
}

bool PhotoDisplayViewController::ShouldAutorotate(PL::Orientation o) { return PL::IsLandscape(o); }

void PhotoDisplayViewController::handleAppGoingToBackground() { mHandleImageSwitchingUpdates = false; }

// Does what was postponed while the application was away. Leaving to the grid comes before
// dismissal, and either ends the method. Otherwise an advancing play-to session brings the viewer
// to the page it has reached meanwhile.
void PhotoDisplayViewController::handleAppComingToForeground() {
  mHandleImageSwitchingUpdates = true;
  mPlayToRemote.mIsSeekButtonClicked = false;
  CopyToPlayToController* c = mC2P2Controller();
  if (mIsViewPopupReqdOnForeground) {
    mIsViewPopupReqdOnForeground = false;
    if (c) {
      if (c->mPlayToProgressDelegate == this) c->mPlayToProgressDelegate = nullptr;
      if (MediaAssetsModel* m = c->mMediaAssetsModel(); m && m->mMediaUpdateDelegate() == this) m->setMMediaUpdateDelegate(nullptr);
    }
    LeaveToAlbumGrid();
    return;
  }
  if (mIsViewDismissalReqdOnForeground) {
    mIsViewDismissalReqdOnForeground = false;
    DismissViVavid();
    return;
  }
  if (!c || c->mCurrentMediaSessionType() != EMediaSessionPlayTo || !c->mIsAutoAdvanceRequired ||
      mCurrentState != kPhotoDisplayPlayTo)
    return;
  int32_t k = -1;
  {
    // The index is shared with other threads, so it is copied under the controller's lock, which
    // is released before any view is touched.
    PL::MonitorGuard hold(c->Lock());
    k = c->mLastFetchedAssetIndex;
  }
  MediaAssetMetaData* item = ItemAt(k);
  if (!item) return;
  const bool playing = item->mMediaAssetPlayBackState == 2;
  // The last fetched item may be ahead of the one being shown. If it is in state 2, it is the
  // page; otherwise the page before it is taken: for k = 4 that is page 4 or page 3. With k = 0
  // and not playing there is no such page, and nothing moves.
  const int32_t page = playing ? k : k - 1;
  if (page < 0) return;
  SetTitleFor(page);
  MoveTo(page, true);
}

// Leaves the recorded offset alone on purpose of the settle step: after an animated move,
// ScrollViewDidEndScrollingAnimation finds the difference and loads the new page.
void PhotoDisplayViewController::MoveTo(int32_t index, bool animated) {
  if (!mScrollView) return;
  mScrollView->SetContentOffset(PL::Point{index * PagePitch(), 0}, animated);
}

// ---- The controller's play-to reports: the play-to part follows them

void PhotoDisplayViewController::playToStateUpdatedForAssetAtIndex(int32_t index) {
  mPlayToRemote.playToStateUpdatedForAssetAtIndex(index);
}

void PhotoDisplayViewController::handlePlayToSessionCreationEvent(int32_t status, bool autoAdvance,
                                                                  bool playlistChanged) {
  mPlayToRemote.handlePlayToSessionCreationEvent(status, autoAdvance, playlistChanged);
}

void PhotoDisplayViewController::handlePlayToErrorEvent() { mPlayToRemote.handlePlayToErrorEvent(); }

void PhotoDisplayViewController::handlePlayToConflict() { mPlayToRemote.handlePlayToConflict(); }

void PhotoDisplayViewController::handleEndOfPlaylistEvent() { mPlayToRemote.handleEndOfPlaylistEvent(); }

// ---- Library refresh

void PhotoDisplayViewController::updateUIToStartRefreshingAssetsLibrary() {
  CopyToPlayToController* c = mC2P2Controller();
  if (c) {
    c->handleCurrentSessionForMediaRefreshEvent();
    c->setMSelectedAssetGroup({});
    if (c->mPlayToProgressDelegate == this) c->mPlayToProgressDelegate = nullptr;
  }
  Token none;
  PostToMain(none, [](PhotoDisplayViewController& v) {
    v.mSpinners.showProgressViewWithText("ViVavidViewRefreshMediaText");
  });
}

// After a refresh the viewer's items are out of date, so the whole viewer is dismissed instead of
// reloaded. If the application is not active, the flag leaves the dismissal to
// handleAppComingToForeground.
void PhotoDisplayViewController::updateUIToStopRefreshingAssetsLibrary() {
  Token none;
  PostToMain(none, [](PhotoDisplayViewController& v) {
    v.mSpinners.removeProgressView();
    if (PL::Application::Shared().GetState() == PL::Application::State::Active)
      v.DismissViVavid();
    else
      v.mIsViewDismissalReqdOnForeground = true;
  });
}
