// PhotoDisplayViewController: Vi Vavid's full-screen viewer. It pages sideways through the photos or videos
// of one album (one item per page of pitch P = device width + "ImageViewPadding"), plays a video on the phone
// (LocalMoviePlayerController), turns a photo, and offers copy-to and play-to for the item on screen
// (mCurrentState 1, browsing). In play-to state (0) it is the remote control of a running play-to session:
// paging, the play button, the skip buttons and the time line report item states to the device through the
// controller (updateAssetStateAtIndex with the item's relative index), and the device's reports move it
// (PlayToProgressUpdateDelegate).
//
// The viewer keeps the views, the pages and the paging; its parts, each with its own state, are members it
// owns (they live and go with it):
//   mPlayToRemote    the play button, the local slide show and the play-to half (PhotoPlayToRemote.h);
//   mThumbnailStrip  the placeholder pages around the page on screen (PhotoThumbnailStrip.h);
//   mLocalVideo      the big play buttons and the phone's own movie player (PhotoLocalVideo.h);
//   mSpinners        the session spinner with its touch shield and the activity indicator (PhotoSpinners.h).
//
// Pages: only three full-screen images are held (previous, current, next: mImageView1-3, tags = item index);
// every other page near the page on screen shows a small placeholder (tag = item count + index).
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
#include "ViVavid/PhotoLocalVideo.h"
#include "ViVavid/PhotoPlayToRemote.h"
#include "ViVavid/PhotoSpinners.h"
#include "ViVavid/PhotoThumbnailStrip.h"
#include "ViVavid/ViVavidScreen.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"

class PhotoDisplayViewController;

// The viewer's states (mCurrentState).
inline constexpr int32_t kPhotoDisplayPlayTo = 0;
inline constexpr int32_t kPhotoDisplayBrowsing = 1;

// The device's screen in landscape: the controller's measure, else the main screen's.
int32_t PhotoDisplayDeviceWidth(CopyToPlayToController* c);
int32_t PhotoDisplayDeviceHeight(CopyToPlayToController* c);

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
                                   public PL::ScrollViewDelegate {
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
  void createArrayOfSelectedAssets();
  void addImagesfirstTime();
  void loadImagesInScrollViewAfterScrolling();
  void loadImagesAndEnableBtns();
  void scrollToImage();
  // slot 0 previous, 1 current, 2 next.
  void loadImage(int32_t index, int32_t slot);
  void uploadAdjacentAssetsAsynForCurrentOffset();
  void updateTitle();
  void handleTap();
  // LocalMoviePlayerController's report, handed to mLocalVideo.
  void playerStateChangedTo(int32_t state);
  void rotateBtnClicked();
  void copyToBtnClicked();
  void playToBtnClicked();
  void handleBack();
  void handleHazelPresentState();

  // ---- PlayToProgressUpdateDelegate (handed to mPlayToRemote)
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
  int32_t mCurrContentOffset = 0;
  PL::Ref<PL::View> mBottomControls;
  PL::Ref<PL::Button> mCopyToBtn, mPlayToBtn, mPlayBtn, mSkipbackBtn, mSkipFwdBtn, mRotateImageBtn, mBackButton;
  PL::Ref<PL::Label> mCopyToLabel, mPlayToLabel, mPlayLabel, mSkipBackLabel, mSkipForwardLabel;
  PL::Ref<PL::Slider> mTimeLineSlider;
  PL::Ref<PL::Label> mPlaybackTimeLabel, mBufferingStatusLabel, mDebugURLLabel;
  ViVavidWorker mMediaUploadThread;
  bool mBottomControlsHidden = false;
  bool mIsScrollViewAnimating = false;
  bool mHandleImageSwitchingUpdates = true;
  bool mIsPushingView = true;
  bool mGoBack = false;
  bool mIsViewPopupReqdOnForeground = false;
  bool mIsViewDismissalReqdOnForeground = false;
  PL::Value mViewDict;

  // ---- Parts
  PhotoPlayToRemote mPlayToRemote{*this};
  PhotoThumbnailStrip mThumbnailStrip{*this};
  PhotoLocalVideo mLocalVideo{*this};
  PhotoSpinners mSpinners{*this};

 private:
  friend class PhotoPlayToRemote;
  friend class PhotoThumbnailStrip;
  friend class PhotoLocalVideo;
  friend class PhotoSpinners;
  using Token = ViVavidWorker::Token;
  double Entry(const char* key, double fallback) const;
  // Runs fn on the main thread unless the worker was cancelled or the viewer went meanwhile.
  void PostToMain(const Token& cancelled, std::function<void(PhotoDisplayViewController&)> fn);
  // A one-shot main-loop timer that does nothing once the viewer is gone or the timers were cancelled.
  PL::Ref<PL::Timer> After(double seconds, std::function<void(PhotoDisplayViewController&)> fn);
  void CancelTimers();
  void CancelThreads();

 public:
  // Whether a worker of the viewer is still decoding (tests wait for them).
  bool WorkersBusy() const;

 private:
  PL::Ref<PhotoPageImageView> MakeImageView(int32_t index, const PL::Ref<PL::Image>& image);
  void SetPlayButton(bool showPause);
  void SetTitleFor(int32_t index);
  void LeaveToAlbumGrid();
  void DismissViVavid();
  void SetRotateEnabled(bool e);
  void MoveTo(int32_t index, bool animated);
  PL::Ref<PL::Image> DecodeFullScreen(MediaAssetMetaData* item);
  void SetControl(PL::Control* c, PL::Label* l, bool enabled);
  void ObserveApplication();

  std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<uint64_t>> m_timerGeneration = std::make_shared<std::atomic<uint64_t>>(0);
  std::vector<PL::Ref<PL::Timer>> m_timers;
  ViVavidWorker m_reloadThread;  // a photo's full image after a page move
  std::recursive_mutex m_lock;   // the viewer's own lock: image decoding and the thumbnail window
  bool m_movedForward = true;
};
