// PhotoDisplayViewController: Vi Vavid's full-screen viewer. It pages sideways through the photos or videos
// of one album (one item per page of pitch P = device width + "ImageViewPadding"), plays a video on the phone
// (LocalMoviePlayerController), turns a photo, and offers copy-to and play-to for the item on screen
// (mCurrentState 1, browsing). In play-to state (0) it is the remote control of a running play-to session:
// paging, the play button, the skip buttons and the time line report item states to the device through the
// controller (updateAssetStateAtIndex with the item's relative index), and the device's reports move it
// (PlayToProgressUpdateDelegate). The play-to half lives in PhotoDisplayPlayToControl.cpp.
//
// Pages: only three full-screen images are held (previous, current, next: mImageView1-3, tags = item index);
// every other page within "ThumbnailUploadWindow" pages of the strip's centre shows a small placeholder
// (tag = item count + index).
//
// Threads: decoding (full-screen images, thumbnails, poster frames) runs on worker threads; every view and
// control change they lead to is posted to the main thread, where it is dropped when the worker was cancelled
// meanwhile or the viewer is gone. Workers never wait for the main thread, so the main thread may cancel and
// join them. Delayed reports to the device (0.3 s after a programmatic page change) and the other one-shot
// timers are cancelled when the viewer is left. Everything else runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/LocalMoviePlayerController.h"
#include "ViVavid/MediaAssetsModel.h"
#include "ViVavid/ViVavidScreen.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"

class PhotoDisplayViewController;

// An image view of a page: knows the orientation its picture is shown with, and hands a tap to the viewer.
class PhotoPageImageView : public PL::ImageView {
 public:
  explicit PhotoPageImageView(PL::Rect frame, PhotoDisplayViewController* viewer) : PL::ImageView(frame), m_viewer(viewer) {}
  void TouchesEnded(const PL::Touch& t) override;
  void ClearViewer() { m_viewer = nullptr; }
  int32_t mOrientation = 0;  // platform image orientation: 0 up, 1 down, 2 left, 3 right

 private:
  PhotoDisplayViewController* m_viewer;
};

class PhotoDisplayViewController : public ViVavidScreen,
                                   public PlayToProgressUpdateDelegate,
                                   public MediaAssetsModelUpdateDelegate,
                                   public PL::ScrollViewDelegate,
                                   public PL::AlertViewDelegate {
 public:
  PhotoDisplayViewController();
  ~PhotoDisplayViewController() override;

  // ---- Life cycle
  void LoadView() override;
  void ViewDidLoad() override;
  void ViewWillAppear(bool animated) override;
  void ViewDidAppear(bool animated) override;
  void ViewWillDisappear(bool animated) override;
  void ViewDidDisappear(bool animated) override;
  bool ShouldAutorotate(PL::Orientation o) override;
  void handleAppComingToForeground();
  void handleAppGoingToBackground();

  // ---- Browsing (the viewer's own operations)
  void initViewParameters();
  void createCenterPlayButtons();
  void createArrayOfSelectedAssets();
  void addImagesfirstTime();
  void loadImagesInScrollViewAfterScrolling();
  void loadImagesAndEnableBtns();
  void scrollToImage();
  // slot 0 previous, 1 current, 2 next.
  void loadImage(int32_t index, int32_t slot);
  void uploadAdjacentAssetsAsynForCurrentOffset();
  void handleAsyncThumbnailStripUpdate();
  void uploadAssetsThumbnailAsync();
  void hideCurrentAssetThumbnail(bool hide);
  void unhideHiddenThumbnails();
  void updateTitle();
  void handleTap();
  void createPlayerAndStartMovie();
  void removeLocalPlayer();
  void playerStateChangedTo(int32_t state);
  void setBigPlayBtnHidden(bool hidden, bool animated);
  void tappedOnBigPlayBtn();
  void rotateBtnClicked();
  void copyToBtnClicked();
  void playToBtnClicked();
  void handleBack();
  void handleHazelPresentState();
  void showProgressViewWithText(const std::string& key);
  void removeProgressView();
  void showActivityIndicator();
  void removeActivityIndicator();

  // ---- Play-to control
  void slideshowBtnClicked();
  void skipBckBtnClicked();
  void skipFwdBtnClicked();
  void showNextAsset();
  void handlePlayToStates();
  void buttonClickTimerFunc();
  void checkForPlayBackStatesWithMediaAssetData(MediaAssetMetaData* item);
  void updatePlayBackProgressTime();
  void updateTimeLine();
  void timeLineTouchDownEvent();
  void timeLineTouchUpEvent();
  void updateAssetAtIndex(int32_t relativeIndex);
  void updateCurrentMediaFrameForAsset(MediaAssetMetaData* item);
  void updateDisplayWithFrame(const PL::Ref<PL::Image>& frame);
  void validatePlaylistExpansion();
  void restartSlideShowAfterScroll();
  // Page settled in play-to state (index i, moved forward or not).
  void handlePlayToPageSettled(int32_t index, bool forward);
  // The time text of t whole seconds: M:SS under an hour, else H:MM:SS.
  static std::string PlaybackTimeText(int32_t seconds);
  // Resume (4) or restart (2) for a paused or new video: u = int(time line - 1) (0 when negative), p =
  // int(progress); resume when u <= p <= u + 2.
  static int32_t ResumeOrRestartState(float timeLine, float progress);
  // The thumbnail window's move for the page on screen a: the new centre and direction (0 backward, 1
  // forward, 2 re-centred), or false when the window stays.
  static bool ThumbnailWindowMove(int32_t center, int32_t window, int32_t startOffset, int32_t count, int32_t page,
                                  int32_t* newCenter, int32_t* direction);
  // The indices a window upload makes placeholders for, in order, and the range kept after it.
  static std::vector<int32_t> ThumbnailUploadOrder(int32_t center, int32_t window, int32_t count, int32_t direction);

  // ---- PlayToProgressUpdateDelegate
  void playToStateUpdatedForAssetAtIndex(int32_t index) override;
  void handlePlayToSessionCreationEvent(int32_t status, bool autoAdvance, bool playlistChanged) override;
  void handlePlayToErrorEvent() override;
  void handlePlayToConflict() override;
  void handleEndOfPlaylistEvent() override;

  // ---- MediaAssetsModelUpdateDelegate
  void updateUIToStartRefreshingAssetsLibrary() override;
  void updateUIToStopRefreshingAssetsLibrary() override;

  // ---- Scroll view and alerts
  void ScrollViewWillBeginDragging(PL::ScrollView& scrollView) override;
  void ScrollViewDidEndDecelerating(PL::ScrollView& scrollView) override;
  void ScrollViewDidEndScrollingAnimation(PL::ScrollView& scrollView) override;
  void ClickedButtonAtIndex(PL::AlertView& alert, int32_t index) override;

  // ---- Geometry
  double PagePitch() const;
  int32_t PageOnScreen() const;
  PL::Rect PageFrame(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(mAssetsArray.size()); }
  MediaAssetMetaData* ItemAt(int32_t index) const;
  bool IsVideos() const;

  // ---- Fields (names as the other screens and the view manager use them)
  int32_t mCurrentState = 0;
  int32_t mSelectedImgIndex = 0;
  MediaAssetList mAssetsArray;

  PL::Ref<PL::ScrollView> mScrollView;
  PL::Ref<PhotoPageImageView> mImageView1, mImageView2, mImageView3;
  PL::Ref<PL::Button> mBigPlayBtn1, mBigPlayBtn2, mBigPlayBtn3;
  PL::Button* mCurrBigPlayBtn = nullptr;  // one of the three
  int32_t mCurrContentOffset = 0;
  int32_t mThumbnailWindowCenter = 0;
  int32_t mUploadThumbnailPos = 2;
  PL::Ref<PL::View> mBottomControls;
  PL::Ref<PL::Button> mCopyToBtn, mPlayToBtn, mPlayBtn, mSkipbackBtn, mSkipFwdBtn, mRotateImageBtn, mBackButton;
  PL::Ref<PL::Label> mCopyToLabel, mPlayToLabel, mPlayLabel, mSkipBackLabel, mSkipForwardLabel;
  PL::Ref<PL::Slider> mTimeLineSlider;
  PL::Ref<PL::Label> mPlaybackTimeLabel, mBufferingStatusLabel, mDebugURLLabel;
  PL::Ref<LocalMoviePlayerController> mLocalMoviePlayerController;
  PL::Ref<PL::View> mProgressView;
  PL::Ref<PL::ActivityIndicatorView> mActivityIndicator;
  PL::Ref<PL::AlertView> mConflictAlert, mAdhocAlertView;
  PL::Ref<PL::Timer> mSlideShowtimer;
  ViVavidWorker mMediaUploadThread, mMediaThumbnailUploadThread, mVideoFrameUploadThread;
  bool mSlideshowPlaying = false;
  bool mBottomControlsHidden = false;
  bool mShouldSendEventOnScrollStop = true;
  bool mIsUserSeekIntervention = false;
  bool mIsSeekButtonClicked = false;
  int32_t mEventSkipCounter = 0;
  int32_t mPlayToVideoState = 0;
  bool mIsScrollViewAnimating = false;
  bool mHandleImageSwitchingUpdates = true;
  bool mIsDelayedUpdatePending = false;
  bool mIsPushingView = true;
  bool mGoBack = false;
  bool mIsViewPopupReqdOnForeground = false;
  bool mIsViewDismissalReqdOnForeground = false;
  PL::Value mViewDict;
  // The last poster frame shown (tests), and the picture name of the play button.
  PL::Ref<PL::Image> mLastPosterFrame;

 private:
  using Token = ViVavidWorker::Token;
  double Entry(const char* key, double fallback) const;
  // Runs fn on the main thread unless the worker was cancelled or the viewer went meanwhile.
  void PostToMain(const Token& cancelled, std::function<void(PhotoDisplayViewController&)> fn);
  // A one-shot main-loop timer that does nothing once the viewer is gone or the timers were cancelled.
  PL::Ref<PL::Timer> After(double seconds, std::function<void(PhotoDisplayViewController&)> fn);
  void CancelTimers();
  void CancelDelayedReports();
  void CancelThreads();

 public:
  // Whether a worker of the viewer is still decoding (tests wait for them).
  bool WorkersBusy() const;

 private:
  PL::Ref<PhotoPageImageView> MakeImageView(int32_t index, const PL::Ref<PL::Image>& image);
  PL::Ref<PL::Button> MakeBigPlayButton();
  void SetPlayButton(bool showPause);
  void SetTitleFor(int32_t index);
  void Report(MediaAssetMetaData* item);
  bool Swallowed();
  void LeaveToAlbumGrid();
  void DismissViVavid();
  void SetRotateEnabled(bool e);
  void MoveTo(int32_t index, bool animated);
  void InsertPlaceholder(int32_t index, const PL::Ref<PL::Image>& thumbnail, bool hidden);
  PL::Ref<PL::Image> DecodeFullScreen(MediaAssetMetaData* item);
  void SetControl(PL::Control* c, PL::Label* l, bool enabled);
  void ObserveApplication();

  std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<uint64_t>> m_timerGeneration = std::make_shared<std::atomic<uint64_t>>(0);
  std::vector<PL::Ref<PL::Timer>> m_timers;
  PL::Ref<PL::Timer> m_delayedReport;
  PL::Ref<PL::View> m_touchShield;    // under the spinner: takes the touches while it shows
  ViVavidWorker m_reloadThread;    // a photo's full image after a page move
  ViVavidWorker m_playlistThread;  // the playlist window request
  std::recursive_mutex m_lock;  // the viewer's own lock: image decoding and the thumbnail window
  bool m_movedForward = true;
};
