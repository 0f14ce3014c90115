// NUIStreamingHttpPlayer: the streaming screen's HTTP-live-streaming part. The platform movie player plays
// the device's playlist; this part starts, restarts, pauses, seeks and stops it, follows its notifications,
// runs the play-rate precharge and the segment check, moves the player to a second screen and back, and
// holds the stream key's snapshot for the player's loader.
//
// Owned by its NUIStreamingView (mHttpPlayer), which it reaches for the protocol, the video-signal state,
// the display rectangle, the activity indicator and its subviews. Its timers and notification observers
// call back with this part as a plain pointer; the destructor ends them. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Streaming/NUITavraUrlProtocol.h"
#include "platform/RunLoop.h"
#include "platform/media/MoviePlayerController.h"
#include "platform/ui/Image.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"

class NUIStreamingView;

class NUIStreamingHttpPlayer {
 public:
  // Registers the player's and the second screen's notifications.
  explicit NUIStreamingHttpPlayer(NUIStreamingView& view);
  // Ends the observers, the key snapshot, the player and the timers.
  ~NUIStreamingHttpPlayer();
  NUIStreamingHttpPlayer(const NUIStreamingHttpPlayer&) = delete;
  NUIStreamingHttpPlayer& operator=(const NUIStreamingHttpPlayer&) = delete;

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
  // The stream key's password and session id, taken when the stream starts, and the main-thread handler
  // of key failures; the player's loader answers "tavra" key addresses from them.
  void setStreamKeySnapshot(const std::string& password, int32_t sessionId);
  void setStreamKeyErrorHandler(std::function<void(int32_t)> handler);
  // The HTTP-live-streaming settings copied at the start.
  void setMBufferingPauseTime(int32_t v) { mBufferingPauseTime = v; }
  void setMPrechargePercentage(int32_t v) { mPrechargePercentage = v; }
  void setMPrechargeDuration(int32_t v) { mPrechargeDuration = v; }
  void setMWaitForMPSeekInLowBandwidthCase(int32_t v) { mWaitForMPSeekInLowBandwidthCase = v; }

  std::string mBaseUrlString;
  int32_t mHttpStreamCounter = -1;
  PL::Ref<PL::MoviePlayerController> mMoviePlayer;
  int32_t mMoviePlayerState = 0;  // 0 no player, 1 playing, 2 paused by this part
  float mPlayRate = 1.0f;
  int32_t mPrechargePercentage = 0;
  int32_t mPrechargeDuration = 0;
  int32_t mBufferingPauseTime = 0;
  // When the player was last started or paused for a change, and last resumed after a pause, on the main loop's clock.
  std::optional<SE_Platform::RunLoop::Clock::time_point> mPlayerStartTime;
  std::optional<SE_Platform::RunLoop::Clock::time_point> mPlayerStartTimeAfterPause;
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
  std::shared_ptr<NUIStreamKeySnapshot> mStreamKeySnapshot = std::make_shared<NUIStreamKeySnapshot>();
  // The play-rate and precharge one-shot timers (kept so a stop can end them).
  PL::Ref<PL::Timer> mPlayRateTimer;
  PL::Ref<PL::Timer> mPrechargeTimer;
  // The movie player's tuning for tests (seconds; 0: the player's own).
  double mPlayerReloadSeconds = 0;
  double mPlayerStallSeconds = 0;

 private:
  // The rate to play at after a start or resume: the precharge percentage while a precharge is set.
  int32_t ResumeRatePercent() const;
  void ShowActivityIndicator(bool show);
  // Back to playing after a pause for buffering: state 1, the pause timer stopped, the resume rate.
  void ResumePlaying(PL::MoviePlayerController& player);
  // The activity indicator goes once the player can play.
  void HideActivityIndicatorWhenPlayable(PL::MoviePlayerController& player);

  NUIStreamingView& mView;
};
