// NUIStreamingView: the full-screen view shown while streaming.
//
// It holds the video surface (NUIOpenglView, bottom-most, for the native stream), the streaming bar, the
// no-signal box and three text overlays of its own (buffering, low memory, quality switching). Touches on
// the picture become view commands for the view manager (mProtocolObject, not retained): drags 47-50
// while the bar is hidden, a single tap 51 after 0.2 s (and the bar toggles), a double tap 52 while the bar
// is hidden. The bar fades in and out in 0.3 s and hides itself 5 s after the last use; a bar button's
// command follows when its fade has ended.
//
// Video (NUIStreamingViewCommon.cpp): the protocol is chosen once per stream; the native protocol makes
// the surface, which the engine's callbacks reach through EngineDraw (main thread, from the presentation
// timer) and EngineAspect (an engine thread: it posts the set-up and the signal state to the main loop and
// sets the content aspect). The display rectangle of each mode and zoom comes from getDisplayRect.
//
// Threads: main thread only, except setMContent_Is_4_3, which may be called on an engine thread: it only
// stores the flag (atomically) and posts the re-layout to the main loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/VideoData.h"
#include "Streaming/NUINoVideoSignalView.h"
#include "Streaming/NUIStreamInfo.h"
#include "Streaming/NUITavraUrlProtocol.h"
#include "Streaming/NUIOpenglView.h"
#include "Streaming/NUIStreamingBarView.h"
#include "ViewManager/ViewCommands.h"
#include "platform/media/MoviePlayerController.h"
#include "platform/ui/Control.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

// EStreamingProtocol: 1 native stream drawn by the surface, 2 HTTP live streaming.
enum EStreamingProtocol : int32_t { EStreamingProtocolNative = 1, EStreamingProtocolHttp = 2 };
// EVideoDisplayMode: 0 4:3 box, 1 16:9 box, 2 zoom toggle (never stored), 3 automatic.
enum EVideoDisplayMode : int32_t {
  EVideoDisplayModeStandard = 0,
  EVideoDisplayModeLetterbox = 1,
  EVideoDisplayModeZoom = 2,
  EVideoDisplayModeAuto = 3,
};

class NUIStreamingView : public PL::View, public PL::AnimationDelegate {
 public:
  static constexpr double kTapDelay = 0.2;
  static constexpr double kBarHideDelay = 5.0;
  static constexpr double kBarFadeDuration = 0.3;
  static constexpr double kLowMemoryTextSeconds = 3.0;
  static constexpr const char* kFadeAnimationKey = "FadeInForStreamingAnimation";

  // initWithProtocolObject:AndTACLoggedInState:
  NUIStreamingView(NUIViewSwitching* protocolObject, bool tacLoggedIn);
  ~NUIStreamingView() override;
  std::string ClassName() const override { return "NUIStreamingView"; }

  // ---- Touches and the bar
  void TouchesBegan(const PL::Touch& t) override;
  void TouchesMoved(const PL::Touch& t) override;
  void TouchesEnded(const PL::Touch& t) override;
  void tapTimerTriggered();
  void hideBarViewAndSliderControlWithAnimation(bool hide);
  void AnimationDidStop(PL::Animation& animation, bool finished) override;
  void reStartTimer();
  void stopTimer();
  void barViewTimerTriggered();
  void volumeChanged();
  void buttonPressed(PL::Button* button);

  // ---- Forwarders to the bar
  void setTACLoggedIn(bool loggedIn);
  void setFavoriteButtonDimmed(bool dimmed) { mBarView->setFavoriteButtonDimmed(dimmed); }
  void setDefaultBtnsDisabled(bool disabled) { mBarView->setDefaultBtnsDisabled(disabled); }
  void setVideoQualityBtnDisabled(bool disabled) { mBarView->setVideoQualityBtnDisabled(disabled); }
  void setVideoQuality(int32_t quality) { mBarView->setVideoQuality(quality); }
  void disableRemoteBtn(bool disabled) { mBarView->disableRemoteBtn(disabled); }
  // The streaming bar's two remote slots (each a remote item or null) and whether the remote is the tuner's;
  // kept here and shown by the bar.
  void setSlot1AndSlot2AndIsTuner(PL::Object* slot1, PL::Object* slot2, bool isTuner) {
    mSlot1 = PL::Ref<PL::Object>(slot1);
    mSlot2 = PL::Ref<PL::Object>(slot2);
    mSlotsAreTuner = isTuner;
    mBarView->setSlot1AndSlot2AndIsTuner(slot1, slot2, isTuner);
  }
  void disableButtonAndSwipeGesture(bool disable);
  void setMAllTouchDisabled(bool disabled) {
    mAllTouchDisabled = disabled;
    mCalls.push_back(std::string("setMAllTouchDisabled:") + (disabled ? "YES" : "NO"));
  }
  void setMDontShowControlBarAtStart(bool dontShow) { mDontShowControlBarAtStart = dontShow; }
  void addViewAsSubView(PL::View* view);

  // ---- Labels
  void showBufferingLevelText(bool show);
  void setBufferingLevelText(const std::string& text);
  void showLowMemoryText();
  void lowMemTimerTriggered();
  void showVideoQualitySwitchingText(int32_t quality);
  void hideVideoQualitySwitchingText();

  // ---- Video (NUIStreamingViewCommon.cpp)
  void setStreamingProtocol(int32_t protocol);
  void IndicateStopping();
  void initOpengl(const char* colorFormat);
  void DrawOpenGLFrame(uint32_t width1, uint32_t width2, uint32_t height, const uint8_t* buf1, const uint8_t* buf2);
  void ClearScreen();
  void SetVideoPresent() { SetVideoSignalState(true, -1); }
  void SetVideoAbsent() { SetVideoSignalState(false, -1); }
  void SetVideoSignalState(bool present, int32_t event);
  void showHideNoVideoSignal();
  void SetNoVideoSignalText(int32_t event);
  void SetVideoRenderingState(bool enabled);
  void AnimationStopped();
  void StartVideoRenderTimer() { mClearScreenAtStart = true; }
  void stopVideoRenderTimer();
  void timerCallBack() {}
  PL::Rect getDisplayRect(PL::Rect rect) const;
  void setMOptionsDisplayMode(int32_t mode);
  int32_t mOptionsDisplayMode() const { return mOptionsDisplayModeValue; }
  // May be called on any thread (see the header comment).
  void setMContent_Is_4_3(bool is43);
  bool mContent_Is_4_3() const { return mContent43.load(); }
  bool showAudioOnlyBtnInOptionsBar() const { return false; }
  bool showAutoModeBtnInOptionsBar() const { return true; }
  void setScreenshotDelegate(screenshotDelegate* delegate);
  // The display mode changed: the next frame re-lays the surface (the HTTP protocol's player is re-laid by
  // its own code).
  void displayModeChanged();
  // ---- HTTP live streaming (NUIStreamingViewHttp.cpp): the platform movie player plays the device's
  // playlist; the methods below start, restart, pause, seek and stop it, and follow its notifications.
  void setURLforHttpStreaming(const std::string& url);
  std::string getActualUrl() const;
  void startPlayer();
  void restartPlayer();
  void startPlayerAfterStateChange();
  void stopHttpMoviePlayer();
  void seekPlayer();
  // Prepares the player for a change (reasons 0 channel, 1 infrared key, 2 input) or a stop (5, 6) and
  // answers whether the change may flush now (NO within 3 s of a start, restart or change pause).
  bool FlushForHttpStreaming(int32_t reason);
  void setPlayRate(int32_t percent);
  void setPlayRateTimerEvent();
  void prechargeTimerEvent();
  void startMoviePausedTimer(double seconds);
  void startMovieBufferingPausedTimer(double seconds);
  void stopMoviePausedTimer();
  void moviePausedTimerCallBack();
  void movieBufferingPausedTimerCallBack();
  void GetSegmentDownloadedDuraton();
  void addHttpNotifications();
  void removeHttpNotifications();
  void moviePlaybackStateChange(const PL::Notification& n);
  void movieLoadStateChange(const PL::Notification& n);
  void moviePlaybackDidFinishNotification(const PL::Notification& n);
  void setMediaPlayerDisplayMode();
  void addComponentCabelConnectedNotification();
  void removeComponentCableNotification();
  void screenDidConnectNotification();
  void screenDidDisconnectNotification();
  void screenModeDidChangeNotification();
  void transferMoviePlayerToExternalWindow();
  // The statistics overlay (part of the stream statistics): keeps the record and shows its text.
  void updateStreamInfo(NUIStreamInfo* info);
  // The overlay's text for a record (the play rate is used for protocol 2).
  static std::string StreamInfoText(const NUIStreamInfo& info, int32_t protocol, float playRate);
  // The stream key's password and session id, taken when the stream starts, and the main-thread handler
  // of key failures; the player's loader answers "tavra" key addresses from them.
  void setStreamKeySnapshot(const std::string& password, int32_t sessionId);
  void setStreamKeyErrorHandler(std::function<void(int32_t)> handler);
  // The HTTP-live-streaming settings copied at the start.
  void setMBufferingPauseTime(int32_t v) { mBufferingPauseTime = v; }
  void setMPrechargePercentage(int32_t v) { mPrechargePercentage = v; }
  void setMPrechargeDuration(int32_t v) { mPrechargeDuration = v; }
  void setMWaitForMPSeekInLowBandwidthCase(int32_t v) { mWaitForMPSeekInLowBandwidthCase = v; }
  // Whether the channel plays sound only (shows its picture while the video signal is present).
  void setAudioOnlyChannel(bool audioOnly);

  // The engine's callbacks with the streaming view as user pointer: the draw callback's frame (main
  // thread), and the aspect callback (an engine thread; on the main thread it does nothing).
  static void EngineDraw(void* view, uint32_t width1, uint32_t width2, uint32_t height, const uint8_t* buf1,
                         const uint8_t* buf2);
  static void EngineAspect(void* view, float width, float height, float aspectWidth, float aspectHeight,
                           _SE_Rect display, uint8_t videoPresent, uint32_t colourFormat);

  // ---- Fields of the view
  NUIViewSwitching* mProtocolObject;  // not retained
  bool mIsTACLoggedIn;
  PL::Value mViewDict;
  PL::Ref<NUIStreamingBarView> mBarView;
  bool mIsBarVisible = false;
  PL::Point mStartTouchPosition;
  int32_t mSwipeEvent = 0;  // 0 none, 1 right, 2 left, 3 up, 4 down
  PL::Ref<PL::Timer> mTapTimer;
  PL::Ref<PL::Timer> mBarViewTimer;
  bool mButtonPressed = false;
  uint32_t mButtonTag = 0;
  bool mBtnAndSwipeDisabled = false;
  bool mAllTouchDisabled = false;
  bool mDontShowControlBarAtStart = false;
  bool mFirstTimeAddedToWindow = false;
  bool mAudioOnlyChannel = false;
  PL::Ref<PL::Label> mBufferLavel;
  PL::Ref<PL::ImageView> mBufferBgImageView;
  PL::Ref<PL::Timer> mLowMemTimer;
  PL::Ref<PL::Label> mVidSwitchTextLabel;
  PL::Ref<PL::ImageView> mVidSwitchTextBg;
  int32_t mHttpBitrate = -1;

  // ---- Video fields
  int32_t mStreamingProtocol = 0;
  bool mSetProtocolCalled = false;
  PL::Ref<NUIOpenglView> mOpenglView;
  bool mVideoSignalPresent = true;
  bool mVideoRenderingEnabled = false;
  bool mClearScreenAtStart = false;
  int32_t mDisplayRectType = 0;
  int32_t mOptionsDisplayModeValue = EVideoDisplayModeAuto;
  bool mZoomDisplay = false;
  std::atomic<bool> mContent43{false};
  PL::Ref<NUINoVideoSignalView> mNoVideoSignalView;
  PL::Ref<PL::ImageView> mAudioOnlyChannelImageView;
  PL::Ref<PL::Timer> mTimer;  // never started
  PL::Ref<NUIStreamInfo> mStreamInfo = PL::Make<NUIStreamInfo>();
  // ---- HTTP-live-streaming fields
  std::string mBaseUrlString;
  int32_t mHttpStreamCounter = -1;
  PL::Ref<PL::MoviePlayerController> mMoviePlayer;
  int32_t mMoviePlayerState = 0;  // 0 no player, 1 playing, 2 paused by this view
  float mPlayRate = 1.0f;
  int32_t mPrechargePercentage = 0;
  int32_t mPrechargeDuration = 0;
  int32_t mBufferingPauseTime = 0;
  std::optional<double> mPlayerStartTime;
  std::optional<double> mPlayerStartTimeAfterPause;
  PL::Ref<PL::Timer> mMoviePausedTimer;
  PL::Ref<PL::Timer> mTimerRestartPlayer;
  int32_t mMediaPlayerStopEventCount = 0;
  PL::Ref<PL::Timer> mGetSegDwnDurTimer;
  float mSegmentsDownloadedDuration = 0;
  int32_t mNoSegmentDownloadedDuration = 0;
  int32_t mWaitForMPSeekInLowBandwidthCase = 10;
  PL::Ref<PL::Window> externalWindow;
  bool mExternalDeviceConnected = false;
  bool mMoviePlayerShowInExternalWindow = false;
  bool mFirstTimeExternalPlay = false;
  PL::Rect mRectForExternalScreen;
  PL::Ref<PL::ImageView> mMoviePlayerBackImageView;
  PL::Ref<PL::Label> mStreamInfoLabel;
  std::shared_ptr<NUIStreamKeySnapshot> mStreamKeySnapshot = std::make_shared<NUIStreamKeySnapshot>();
  // The play-rate and precharge one-shot timers (kept so a stop can end them).
  PL::Ref<PL::Timer> mPlayRateTimer;
  PL::Ref<PL::Timer> mPrechargeTimer;
  // The movie player's tuning for tests (seconds; 0: the player's own).
  double mPlayerReloadSeconds = 0;
  double mPlayerStallSeconds = 0;
  // The calls the view manager made of the touch switch, the signal and rendering state, and the quality text,
  // in call order (as "name:argument"); the view itself never reads it.
  std::vector<std::string> mCalls;
  PL::Ref<PL::Object> mSlot1;
  PL::Ref<PL::Object> mSlot2;
  bool mSlotsAreTuner = false;

 protected:
  void DidMoveToWindow() override;

 private:
  void Send(int32_t command);
  static PL::Ref<PL::Label> MakeOverlayLabel(PL::Rect frame);
};
