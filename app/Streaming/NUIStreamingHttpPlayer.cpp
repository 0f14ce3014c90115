// The streaming screen's HTTP-live-streaming part: the playlist address, the movie player's start, restart,
// pauses, live-edge seek and stop, its notifications, the play-rate precharge, the segment check, the second
// screen and the stream key. Main thread only.
#include "Streaming/NUIStreamingHttpPlayer.h"

#include <chrono>
#include <cstdlib>

#include "Streaming/NUIStreamingView.h"
#include "platform/RunLoop.h"
#include "platform/ui/DeviceInfo.h"
#include "platform/ui/Screen.h"

namespace {

constexpr std::chrono::seconds kPauseIgnoreTime{3};
constexpr std::chrono::seconds kFlushRefuseTime{3};
constexpr double kChangePauseSeconds = 5.0;
constexpr double kRestartAfterStopSeconds = 1.0;
constexpr double kPlayRateDelaySeconds = 0.5;
constexpr double kSegmentCheckSeconds = 1.0;
constexpr int32_t kFlushChannel = 0, kFlushIr = 1, kFlushInput = 2, kFlushStop = 5, kFlushEngineStop = 6;
constexpr const char* kBrandingPicture = "branding_bkgrnd.png";

// The main loop's clock (the manual clock in tests), in its own ticks so that spans compare exactly.
SE_Platform::RunLoop::Clock::time_point Now() { return SE_Platform::RunLoop::Main().Now(); }

// Drops the reference as well as ending the timer, so Running answers false afterwards. An empty
// reference is accepted.
void StopTimer(PL::Ref<PL::Timer>& timer) {
  if (timer && timer->IsValid()) timer->Invalidate();
  timer.Reset();
}

// Holding a reference does not prove that a timer is pending: startPlayerAfterStateChange can
// return early with its fired timer still held.
bool Running(const PL::Ref<PL::Timer>& timer) { return timer && timer->IsValid(); }

}  // namespace

NUIStreamingHttpPlayer::NUIStreamingHttpPlayer(NUIStreamingView& view) : mView(view) {
  addHttpNotifications();
  addComponentCabelConnectedNotification();
}

// The observers go first, so a notification posted while the player stops cannot reach an object
// that is being destroyed. The key snapshot is cleared explicitly because the loader's protocol
// shares it and may outlive this object. The timers capture this object as a plain pointer, so all
// five must end here.
NUIStreamingHttpPlayer::~NUIStreamingHttpPlayer() {
  removeHttpNotifications();
  removeComponentCableNotification();
  mStreamKeySnapshot->Clear();
  if (mMoviePlayer) mMoviePlayer->stop();
  for (PL::Ref<PL::Timer>* t :
       {&mMoviePausedTimer, &mTimerRestartPlayer, &mGetSegDwnDurTimer, &mPlayRateTimer, &mPrechargeTimer}) {
    if (*t) (*t)->Invalidate();
  }
}

int32_t NUIStreamingHttpPlayer::ResumeRatePercent() const {
  // With a duration of 5 and a percentage of 90 the answer is 90. With a duration of 0 the last
  // rate is kept, so 1.0 gives 100.
  return mPrechargeDuration < 1 ? static_cast<int32_t>(mPlayRate * 100) : mPrechargePercentage;
}

void NUIStreamingHttpPlayer::ShowActivityIndicator(bool show) {
  if (mView.mProtocolObject) mView.mProtocolObject->showAcitivityIndicator(show);
}

// ---- Address and start

void NUIStreamingHttpPlayer::setURLforHttpStreaming(const std::string& url) { mBaseUrlString = url; }

std::string NUIStreamingHttpPlayer::getActualUrl() const {
  std::string base = mBaseUrlString;
  // A base ending in "live" with counter 3 gives "live-3.m3u8"; a base that already ends in a dash
  // gets no second one.
  if (base.empty() || base.back() != '-') base += "-";
  return base + std::to_string(mHttpStreamCounter) + ".m3u8";
}

void NUIStreamingHttpPlayer::startPlayer() {
  // Any state but 0 makes this a no-op, so a caller that wants to replace a running player has to
  // set state 0 first, as startPlayerAfterStateChange does.
  if (mView.mStreamingProtocol != EStreamingProtocolHttp || mMoviePlayerState != 0) return;
  mPlayerStartTime = Now();
  StopTimer(mGetSegDwnDurTimer);
  if (mMoviePlayer) {
    mMoviePlayer->stop();
    mMoviePlayer->view()->RemoveFromSuperview();
    mMoviePlayer.Reset();
  }
  // The counter begins at -1, so the first playlist is number 0 and each later start asks for the
  // next number, even when creating the player failed.
  ++mHttpStreamCounter;
  PL::Ref<PL::MoviePlayerController> player = PL::MoviePlayerController::initWithContentURL(getActualUrl());
  // The state is still 0 here, so a later call can try again.
  if (!player) return;
  // The key protocol answers this player's loader only.
  player->loader().RegisterProtocol(std::make_shared<NUITavraUrlProtocol>(mStreamKeySnapshot));
  player->playlistReloadSeconds = mPlayerReloadSeconds;
  player->stallSeconds = mPlayerStallSeconds;
  player->repeatMode = 0;
  player->controlStyle = 0;
  player->movieSourceType = 2;
  player->useApplicationAudioSession = false;
  player->setBackgroundColor(PL::Color::Black());
  // Has to be stored before the layout call, which does nothing without mMoviePlayer.
  mMoviePlayer = player;
  setMediaPlayerDisplayMode();
  PL::View* playerView = player->view();
  if (mView.mVideoSignalPresent && !playerView->Superview()) {
    if (PL::Screens::Count() < 2) {
      mView.InsertSubviewAt(playerView, 0);
    } else {
      // Both flags are set before the transfer, so a screen notification that follows does not
      // move the player a second time.
      mExternalDeviceConnected = true;
      mMoviePlayerShowInExternalWindow = true;
      transferMoviePlayerToExternalWindow();
    }
  }
  playerView->SetUserInteractionEnabled(false);
  // The state has to be 1 before setPlayRate, which ignores the call in any other state.
  mMoviePlayerState = 1;
  mMoviePlayer->play();
  setPlayRate(ResumeRatePercent());
  if (mView.mVideoSignalPresent) ShowActivityIndicator(true);
}

void NUIStreamingHttpPlayer::restartPlayer() {
  // Refreshes the time that FlushForHttpStreaming measures from, even if startPlayer then returns
  // because a player is already running.
  mPlayerStartTime = Now();
  ShowActivityIndicator(false);
  startPlayer();
}

// Runs one second after an unexpected stop. It does nothing if the player has recovered by itself
// meanwhile, or if state 0 shows that the stream was ended on purpose or lost.
void NUIStreamingHttpPlayer::startPlayerAfterStateChange() {
  if (mMoviePlayer && mMoviePlayer->playbackState() == PL::MoviePlaybackStatePlaying) return;
  stopMoviePausedTimer();
  mTimerRestartPlayer.Reset();
  if (mMoviePlayerState == 0) return;
  if (mMoviePlayer) {
    mMoviePlayer->view()->RemoveFromSuperview();
    mMoviePlayer->stop();
    mMoviePlayer.Reset();
  }
  // startPlayer refuses to run in any other state.
  mMoviePlayerState = 0;
  startPlayer();
}

void NUIStreamingHttpPlayer::stopHttpMoviePlayer() {
  // Set before the player stops, so that moviePlaybackStateChange sees a wanted stop and does not
  // schedule a restart.
  mMoviePlayerState = 0;
  if (mMoviePlayer) {
    mMoviePlayer->stop();
    stopMoviePausedTimer();
    mMoviePlayer->view()->RemoveFromSuperview();
    mMoviePlayer.Reset();
  }
  StopTimer(mGetSegDwnDurTimer);
  ShowActivityIndicator(false);
}

// ---- Resume, seek and flush

void NUIStreamingHttpPlayer::seekPlayer() {
  if (!mMoviePlayer) return;
  // The local reference keeps the player alive through the calls below, even if one of them leads
  // to mMoviePlayer being reset.
  PL::Ref<PL::MoviePlayerController> player = mMoviePlayer;
  if (mView.mStreamingProtocol == EStreamingProtocolHttp && mMoviePlayerState == 2) {
    // Jumps to the live edge before playing, so what was buffered before the pause is skipped.
    player->setCurrentPlaybackTime(PL::kMoviePlayerLiveEdge);
    ResumePlaying(*player);
  }
  HideActivityIndicatorWhenPlayable(*player);
}

bool NUIStreamingHttpPlayer::FlushForHttpStreaming(int32_t reason) {
  if (mView.mStreamingProtocol != EStreamingProtocolHttp) return true;
  // Worked out before changePause moves the time. For example, the player starts at 0 s and an
  // input change at 2 s pauses it and restamps the time to 2 s. A channel change at 4 s is then
  // refused, being 2 s later, and one at 5.5 s is accepted. A gap of exactly 3 s is still refused.
  const bool answer = !(mPlayerStartTime && Now() - *mPlayerStartTime <= kFlushRefuseTime);
  auto changePause = [this] {
    // State 2 comes before the pause, so that moviePlaybackStateChange takes the pause as intended
    // and does not resume. The timer ends it after 5 s through seekPlayer.
    mMoviePlayerState = 2;
    if (mMoviePlayer) mMoviePlayer->pause();
    mPlayerStartTime = Now();
    startMoviePausedTimer(kChangePauseSeconds);
  };
  switch (reason) {
    case kFlushStop:
    case kFlushEngineStop:
      ShowActivityIndicator(false);
      stopHttpMoviePlayer();
      return true;
    case kFlushInput:
      // An input change while playing goes ahead even inside the 3 s window, unlike the channel
      // and infrared reasons below.
      if (mMoviePlayerState == 1) {
        changePause();
        return true;
      }
      return answer;
    case kFlushChannel:
    case kFlushIr:
      if (!answer) return false;
      // If the player is already paused, the running pause timer is left alone and the pause is
      // not extended.
      if (mMoviePlayerState == 1) changePause();
      return true;
    default:
      return answer;
  }
}

// ---- Play rate

void NUIStreamingHttpPlayer::setPlayRate(int32_t percent) {
  if (mView.mStreamingProtocol != EStreamingProtocolHttp || mMoviePlayerState != 1 || !mMoviePlayer) return;
  // Values outside 1 to 99 mean normal speed, so a precharge percentage left at 0 plays at 1.0
  // rather than halting.
  mPlayRate = percent >= 1 && percent <= 99 ? static_cast<float>(percent) / 100.0f : 1.0f;
  // Calls less than half a second apart collapse into one: each restarts the delay, and the rate
  // stored last is applied.
  StopTimer(mPlayRateTimer);
  mPlayRateTimer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), kPlayRateDelaySeconds, false,
                                          [this](PL::Timer&) { setPlayRateTimerEvent(); });
}

void NUIStreamingHttpPlayer::setPlayRateTimerEvent() {
  // The player may have been paused or stopped during the delay; the resume that follows calls
  // setPlayRate again.
  if (mMoviePlayerState != 1 || !mMoviePlayer) return;
  mMoviePlayer->setCurrentPlaybackRate(mPlayRate);
  // The slow rate lasts for the precharge duration, then prechargeTimerEvent asks for 100 percent,
  // which takes another 0.5 s to apply. With a duration of 5 the slow stretch is about 5.5 s. At
  // 1.0 no further timer is set, which ends the cycle.
  if (mPlayRate < 1.0f) {
    StopTimer(mPrechargeTimer);
    mPrechargeTimer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), mPrechargeDuration, false,
                                             [this](PL::Timer&) { prechargeTimerEvent(); });
  }
}

void NUIStreamingHttpPlayer::prechargeTimerEvent() { setPlayRate(100); }

// ---- Pause timers

void NUIStreamingHttpPlayer::startMoviePausedTimer(double seconds) {
  // Change pauses and buffering pauses share mMoviePausedTimer, so starting either one replaces
  // the other and a single callback is left to end the pause.
  stopMoviePausedTimer();
  mMoviePausedTimer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), seconds, false,
                                             [this](PL::Timer&) { moviePausedTimerCallBack(); });
}

void NUIStreamingHttpPlayer::startMovieBufferingPausedTimer(double seconds) {
  stopMoviePausedTimer();
  mMoviePausedTimer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), seconds, false,
                                             [this](PL::Timer&) { movieBufferingPausedTimerCallBack(); });
}

void NUIStreamingHttpPlayer::stopMoviePausedTimer() { StopTimer(mMoviePausedTimer); }

void NUIStreamingHttpPlayer::moviePausedTimerCallBack() {
  if (mMoviePlayer && mMoviePlayerState == 2) seekPlayer();
}

// Unlike moviePausedTimerCallBack, this resumes without seeking to the live edge, so playback goes
// on from where it was paused and what was buffered meanwhile is used.
void NUIStreamingHttpPlayer::movieBufferingPausedTimerCallBack() {
  if (!mMoviePlayer || mMoviePlayerState != 2) return;
  PL::Ref<PL::MoviePlayerController> player = mMoviePlayer;
  if (mView.mStreamingProtocol == EStreamingProtocolHttp) ResumePlaying(*player);
  HideActivityIndicatorWhenPlayable(*player);
}

void NUIStreamingHttpPlayer::ResumePlaying(PL::MoviePlayerController& player) {
  mMoviePlayerState = 1;
  stopMoviePausedTimer();
  player.play();
  setPlayRate(ResumeRatePercent());
}

void NUIStreamingHttpPlayer::HideActivityIndicatorWhenPlayable(PL::MoviePlayerController& player) {
  // Either bit is enough; otherwise the indicator stays until movieLoadStateChange reports that
  // playback can keep up.
  if (player.loadState() & (PL::MovieLoadStatePlayable | PL::MovieLoadStatePlaythroughOK))
    ShowActivityIndicator(false);
}

// ---- Segment check

void NUIStreamingHttpPlayer::GetSegmentDownloadedDuraton() {
  if (!mMoviePlayer) return;
  const std::vector<PL::MovieAccessLogEvent> log = mMoviePlayer->accessLog();
  // A tick with no log entry is not counted as a stall.
  if (log.empty()) return;
  const double downloaded = log.back().segmentsDownloadedDuration;
  // Any change in the downloaded duration, not just growth, clears the count. With the limit at 10
  // and checks one second apart, a duration that stays at 42 reaches the seek on the tenth
  // unchanged check.
  if (downloaded != static_cast<double>(mSegmentsDownloadedDuration)) {
    mNoSegmentDownloadedDuration = 0;
    mSegmentsDownloadedDuration = static_cast<float>(downloaded);
    return;
  }
  ++mNoSegmentDownloadedDuration;
  if (mNoSegmentDownloadedDuration >= mWaitForMPSeekInLowBandwidthCase) {
    mMoviePlayer->setCurrentPlaybackTime(PL::kMoviePlayerLiveEdge);
    // This also overrides a pause in progress. A pause timer still running then finds state 1 and
    // does nothing.
    mMoviePlayerState = 1;
    mMoviePlayer->play();
    mNoSegmentDownloadedDuration = 0;
  }
}

// ---- Player notifications

void NUIStreamingHttpPlayer::addHttpNotifications() {
  PL::NotificationCenter& center = PL::NotificationCenter::Default();
  // The observers are not tied to one player, so each handler compares the notification's object
  // with mMoviePlayer and drops those from a replaced player.
  center.AddObserver(this, PL::kMoviePlayerPlaybackStateDidChangeNotification,
                     [this](const PL::Notification& n) { moviePlaybackStateChange(n); });
  center.AddObserver(this, PL::kMoviePlayerLoadStateDidChangeNotification,
                     [this](const PL::Notification& n) { movieLoadStateChange(n); });
  center.AddObserver(this, PL::kMoviePlayerPlaybackDidFinishNotification,
                     [this](const PL::Notification& n) { moviePlaybackDidFinishNotification(n); });
}

void NUIStreamingHttpPlayer::removeHttpNotifications() {
  PL::NotificationCenter& center = PL::NotificationCenter::Default();
  center.RemoveObserver(this, PL::kMoviePlayerPlaybackStateDidChangeNotification);
  center.RemoveObserver(this, PL::kMoviePlayerLoadStateDidChangeNotification);
  center.RemoveObserver(this, PL::kMoviePlayerPlaybackDidFinishNotification);
}

void NUIStreamingHttpPlayer::moviePlaybackStateChange(const PL::Notification& n) {
  if (!mMoviePlayer || n.object.Get() != mMoviePlayer.Get()) return;
  // The view owns this part, so the extra reference keeps both alive until the handler returns,
  // even if a call below leads to the view being released.
  PL::Ref<NUIStreamingView> keep(&mView);
  const int32_t state = mMoviePlayer->playbackState();
  if (state == PL::MoviePlaybackStatePaused) {
    if (mMoviePlayerState == 2) return;
    // A pause not made here is undone, but not twice within 3 s. After a resume at 10 s, a pause
    // at 12 s is left alone and one at 14 s is resumed.
    if (mPlayerStartTimeAfterPause && Now() - *mPlayerStartTimeAfterPause <= kPauseIgnoreTime) return;
    mPlayerStartTimeAfterPause = Now();
    mMoviePlayer->play();
    setPlayRate(ResumeRatePercent());
  } else if (state == PL::MoviePlaybackStateStopped) {
    // State 0 marks a stop that was asked for, and a pending timer means a restart is already on
    // its way.
    if (mMoviePlayerState == 0 || Running(mTimerRestartPlayer)) return;
    ++mMediaPlayerStopEventCount;
    mTimerRestartPlayer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), kRestartAfterStopSeconds, false,
                                                 [this](PL::Timer&) { startPlayerAfterStateChange(); });
  }
}

void NUIStreamingHttpPlayer::movieLoadStateChange(const PL::Notification& n) {
  if (!mMoviePlayer || n.object.Get() != mMoviePlayer.Get()) return;
  PL::Ref<NUIStreamingView> keep(&mView);
  const uint32_t load = mMoviePlayer->loadState();
  if (load & PL::MovieLoadStatePlaythroughOK) {
    mMediaPlayerStopEventCount = 0;
    ShowActivityIndicator(false);
    if (mMoviePlayerState == 1 && mBufferingPauseTime > 0)
      setPlayRate(ResumeRatePercent());
    // The check repeats, so it is started only when none is running, and a limit of 0 turns it
    // off. atof reads the leading number of the version: "4.3.1" gives 4.3 and does not pass,
    // while "5.0" does.
    if (!Running(mGetSegDwnDurTimer) && mWaitForMPSeekInLowBandwidthCase > 0 &&
        std::atof(PL::DeviceInfo::SystemVersion().c_str()) > 4.3)
      mGetSegDwnDurTimer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), kSegmentCheckSeconds, true,
                                                  [this](PL::Timer&) { GetSegmentDownloadedDuraton(); });
  } else if (load & PL::MovieLoadStateStalled) {
    ShowActivityIndicator(true);
    // With a buffering time set, a stall becomes a deliberate pause of that many seconds, giving
    // the buffer time to fill. State 2 is set first so that the pause handler does not undo it.
    // With 0, the player is left to recover by itself.
    if (mMoviePlayerState == 1 && mBufferingPauseTime > 0) {
      mMoviePlayerState = 2;
      mMoviePlayer->pause();
      startMovieBufferingPausedTimer(mBufferingPauseTime);
    }
  }
}

void NUIStreamingHttpPlayer::moviePlaybackDidFinishNotification(const PL::Notification& n) {
  if (!mMoviePlayer || n.object.Get() != mMoviePlayer.Get()) return;
  const PL::Value* reason = n.userInfo.Find(PL::kMoviePlayerFinishReasonKey);
  const PL::Value* error = n.userInfo.Find(PL::kMoviePlayerFinishErrorKey);
  if (!reason || reason->AsInt64() != PL::MovieFinishReasonPlaybackError || !error) return;
  const int64_t code = error->AsInt64();
  if (code != -1100 && code != -1) return;
  PL::Ref<NUIStreamingView> keep(&mView);
  // As in stopHttpMoviePlayer, state 0 comes first so that this stop does not schedule a restart;
  // the view is told of the loss instead.
  mMoviePlayerState = 0;
  mMoviePlayer->stop();
  mView.Send(EConnectionLostCmd);
}

// ---- Layout and the second screen

void NUIStreamingHttpPlayer::setMediaPlayerDisplayMode() {
  if (!mMoviePlayer) return;
  // mRectForExternalScreen is filled in by the transfer, which also sets the frame itself.
  const PL::Rect rect = mView.getDisplayRect(mExternalDeviceConnected ? mRectForExternalScreen : mView.Bounds());
  mMoviePlayer->scalingMode = PL::MovieScalingModeFill;
  mMoviePlayer->view()->SetFrame(rect);
}

void NUIStreamingHttpPlayer::addComponentCabelConnectedNotification() {
  PL::NotificationCenter& center = PL::NotificationCenter::Default();
  center.AddObserver(this, PL::kScreenDidConnectNotification,
                     [this](const PL::Notification&) { screenDidConnectNotification(); });
  center.AddObserver(this, PL::kScreenDidDisconnectNotification,
                     [this](const PL::Notification&) { screenDidDisconnectNotification(); });
  center.AddObserver(this, PL::kScreenModeDidChangeNotification,
                     [this](const PL::Notification&) { screenModeDidChangeNotification(); });
}

void NUIStreamingHttpPlayer::removeComponentCableNotification() {
  PL::NotificationCenter& center = PL::NotificationCenter::Default();
  center.RemoveObserver(this, PL::kScreenDidConnectNotification);
  center.RemoveObserver(this, PL::kScreenDidDisconnectNotification);
  center.RemoveObserver(this, PL::kScreenModeDidChangeNotification);
}

void NUIStreamingHttpPlayer::transferMoviePlayerToExternalWindow() {
  if (!mView.mVideoSignalPresent || !mMoviePlayer) return;
  // Set before the steps that can fail, so even an unsuccessful attempt lets later connect
  // notifications through.
  mFirstTimeExternalPlay = true;
  if (!PL::Screens::SetSecondScreenCurrentMode(0)) return;
  const std::optional<PL::Rect> bounds = PL::Screens::SecondScreenBounds();
  if (!bounds) return;
  // The window takes the screen's size but starts at its own origin. It is kept for further
  // transfers until a disconnect drops it.
  if (!externalWindow) externalWindow = PL::Make<PL::Window>(PL::Rect(0, 0, bounds->Width(), bounds->Height()));
  externalWindow->SetHidden(true);
  mRectForExternalScreen = *bounds;
  mMoviePlayer->view()->SetFrame(mView.getDisplayRect(*bounds));
  externalWindow->SetHidden(false);
  // The branding picture takes the player's place at the bottom of the view while the video is on
  // the other screen, and is created once per connection.
  if (!mMoviePlayerBackImageView) {
    mMoviePlayerBackImageView = PL::Make<PL::ImageView>(mView.Bounds());
    mMoviePlayerBackImageView->SetImage(PL::Image::Named(kBrandingPicture));
    mView.InsertSubviewAt(mMoviePlayerBackImageView.Get(), 0);
  }
  externalWindow->AddSubview(mMoviePlayer->view());
  externalWindow->MakeKeyAndVisible();
}

void NUIStreamingHttpPlayer::screenDidConnectNotification() {
  // Connections are ignored until a first transfer has been tried, from startPlayer or from a
  // screen mode change.
  if (!mFirstTimeExternalPlay) return;
  mExternalDeviceConnected = true;
  if (!mMoviePlayerShowInExternalWindow && PL::Screens::Count() > 1) {
    mMoviePlayerShowInExternalWindow = true;
    transferMoviePlayerToExternalWindow();
  }
}

void NUIStreamingHttpPlayer::screenModeDidChangeNotification() {
  // There is no first-transfer check here, so a mode change can bring about the first move to a
  // second screen.
  mExternalDeviceConnected = true;
  if (!mMoviePlayerShowInExternalWindow && PL::Screens::Count() > 1) {
    mMoviePlayerShowInExternalWindow = true;
    transferMoviePlayerToExternalWindow();
  }
}

void NUIStreamingHttpPlayer::screenDidDisconnectNotification() {
  if (!mFirstTimeExternalPlay || !mMoviePlayerShowInExternalWindow) return;
  // Clearing both flags lets a later connection transfer again and makes setMediaPlayerDisplayMode
  // measure by the view's own bounds.
  mMoviePlayerShowInExternalWindow = false;
  mExternalDeviceConnected = false;
  if (externalWindow) {
    externalWindow->SetHidden(true);
    externalWindow.Reset();
  }
  if (mMoviePlayer) {
    mMoviePlayer->scalingMode = PL::MovieScalingModeFill;
    mMoviePlayer->view()->SetFrame(mView.getDisplayRect(mView.Bounds()));
  }
  if (mMoviePlayerBackImageView) {
    mMoviePlayerBackImageView->RemoveFromSuperview();
    mMoviePlayerBackImageView.Reset();
  }
  // Index 0 puts the picture back beneath the view's other subviews, where the branding picture
  // has just been removed.
  if (mView.mVideoSignalPresent && mMoviePlayer) mView.InsertSubviewAt(mMoviePlayer->view(), 0);
}

// ---- Stream key

void NUIStreamingHttpPlayer::setStreamKeySnapshot(const std::string& password, int32_t sessionId) {
  // The shared object is filled in place, not replaced, because the protocol registered in
  // startPlayer was given this same pointer.
  mStreamKeySnapshot->Set(password, sessionId);
}

void NUIStreamingHttpPlayer::setStreamKeyErrorHandler(std::function<void(int32_t)> handler) {
  mStreamKeySnapshot->SetErrorHandler(std::move(handler));
}

