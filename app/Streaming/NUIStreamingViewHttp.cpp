// The HTTP-live-streaming methods of the streaming view: the playlist address, the movie player's start,
// restart, pauses, live-edge seek and stop, its notifications, the play-rate precharge, the segment check,
// the second screen, the audio-only picture and the statistics overlay. Main thread only.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Streaming/NUIStreamingView.h"
#include "platform/RunLoop.h"
#include "platform/ui/DeviceInfo.h"
#include "platform/ui/Screen.h"

namespace {

// A pause that the app did not ask for is left alone if it comes within this time of the last
// automatic resume.
constexpr double kPauseIgnoreSeconds = 3.0;
// Channel flushes are refused for this long after mPlayerStartTime.
constexpr double kFlushRefuseSeconds = 3.0;
// How long the player stays paused after an accepted flush before seekPlayer resumes it.
constexpr double kChangePauseSeconds = 5.0;
constexpr double kRestartAfterStopSeconds = 1.0;
// setPlayRate waits this long before it touches the player, so calls in quick succession collapse
// into the last one.
constexpr double kPlayRateDelaySeconds = 0.5;
constexpr double kSegmentCheckSeconds = 1.0;
constexpr int32_t kFlushChannel = 0, kFlushIr = 1, kFlushInput = 2, kFlushStop = 5, kFlushEngineStop = 6;
constexpr const char* kBrandingPicture = "branding_bkgrnd.png";
constexpr const char* kAudioOnlyPicture = "audioOnlyChannelBG.png";

// The main loop's clock in seconds (the manual clock in tests).
double Now() { return std::chrono::duration<double>(SE_Platform::RunLoop::Main().Now().time_since_epoch()).count(); }

// Takes the member by reference, so the caller's timer is both cancelled and emptied, and Running
// answers false afterwards.
void StopTimer(PL::Ref<PL::Timer>& timer) {
  if (timer && timer->IsValid()) timer->Invalidate();
  timer.Reset();
}

bool Running(const PL::Ref<PL::Timer>& timer) { return timer && timer->IsValid(); }

}  // namespace

// ---- Address and start

void NUIStreamingView::setURLforHttpStreaming(const std::string& url) { mBaseUrlString = url; }

// Adds the separating dash only if the base lacks it: with the counter at 3, both "live" and
// "live-" give "live-3.m3u8".
std::string NUIStreamingView::getActualUrl() const {
  std::string base = mBaseUrlString;
  if (base.empty() || base.back() != '-') base += "-";
  return base + std::to_string(mHttpStreamCounter) + ".m3u8";
}

// Builds a new player for the next playlist number and starts it. It acts only in player state 0,
// so a caller that wants to replace a running player must set that state first, as
// startPlayerAfterStateChange does.
void NUIStreamingView::startPlayer() {
  // mMoviePlayerState is 0 when stopped, 1 when playing and 2 when the app itself has paused the
  // player. The notification handlers rely on it to tell the app's own pauses and stops from
  // unexpected ones.
  if (mStreamingProtocol != EStreamingProtocolHttp || mMoviePlayerState != 0) return;
  mPlayerStartTime = Now();
  StopTimer(mGetSegDwnDurTimer);
  // A player can still be here in state 0, because moviePlaybackDidFinishNotification stops it
  // without releasing it.
  if (mMoviePlayer) {
    mMoviePlayer->stop();
    mMoviePlayer->view()->RemoveFromSuperview();
    mMoviePlayer.Reset();
  }
  // Raised before getActualUrl reads it, so each start asks for a new playlist name.
  ++mHttpStreamCounter;
  PL::Ref<PL::MoviePlayerController> player = PL::MoviePlayerController::initWithContentURL(getActualUrl());
  // The state is still 0 here, so a later call can try again, with the next number.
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
  // Must be assigned before setMediaPlayerDisplayMode, which returns at once without a player.
  mMoviePlayer = player;
  setMediaPlayerDisplayMode();
  PL::View* playerView = player->view();
  // Without a video signal the view stays out of the window, yet the player is started all the
  // same.
  if (mVideoSignalPresent && !playerView->Superview()) {
    if (PL::Screens::Count() < 2) {
      InsertSubviewAt(playerView, 0);
    } else {
      // Both flags are set before the transfer, so that a connect or mode-change notification does
      // not start a second one.
      mExternalDeviceConnected = true;
      mMoviePlayerShowInExternalWindow = true;
      transferMoviePlayerToExternalWindow();
    }
  }
  playerView->SetUserInteractionEnabled(false);
  // Has to come before setPlayRate, which ignores calls in any state but 1.
  mMoviePlayerState = 1;
  mMoviePlayer->play();
  // A precharge duration below 1 means no precharge, and the current rate is passed back as a
  // percentage, for example 1.0 as 100. Otherwise playback begins at the precharge percentage and
  // setPlayRateTimerEvent arranges the return to full speed.
  setPlayRate(mPrechargeDuration < 1 ? static_cast<int32_t>(mPlayRate * 100) : mPrechargePercentage);
  if (mVideoSignalPresent && mProtocolObject) mProtocolObject->showAcitivityIndicator(true);
}

// The start time is renewed even if startPlayer then declines because the state is not 0, so the
// refusal period of FlushForHttpStreaming begins again in either case.
void NUIStreamingView::restartPlayer() {
  mPlayerStartTime = Now();
  if (mProtocolObject) mProtocolObject->showAcitivityIndicator(false);
  startPlayer();
}

// Runs from the restart timer one second after an unexpected stop. It does nothing if the player
// has recovered by itself in the meantime.
void NUIStreamingView::startPlayerAfterStateChange() {
  if (mMoviePlayer && mMoviePlayer->playbackState() == PL::MoviePlaybackStatePlaying) return;
  stopMoviePausedTimer();
  mTimerRestartPlayer.Reset();
  // stopHttpMoviePlayer does not cancel the restart timer. The state 0 it leaves behind is what
  // prevents a restart after a wanted stop.
  if (mMoviePlayerState == 0) return;
  if (mMoviePlayer) {
    mMoviePlayer->view()->RemoveFromSuperview();
    mMoviePlayer->stop();
    mMoviePlayer.Reset();
  }
  // startPlayer refuses any other state.
  mMoviePlayerState = 0;
  startPlayer();
}

void NUIStreamingView::stopHttpMoviePlayer() {
  // Set before stop(), so that a stopped notification finds state 0 and does not schedule a
  // restart.
  mMoviePlayerState = 0;
  if (mMoviePlayer) {
    mMoviePlayer->stop();
    stopMoviePausedTimer();
    mMoviePlayer->view()->RemoveFromSuperview();
    mMoviePlayer.Reset();
  }
  StopTimer(mGetSegDwnDurTimer);
  if (mProtocolObject) mProtocolObject->showAcitivityIndicator(false);
}

// ---- Resume, seek and flush

void NUIStreamingView::seekPlayer() {
  if (!mMoviePlayer) return;
  // A local reference keeps the player alive even if a callback during the calls below resets the
  // member.
  PL::Ref<PL::MoviePlayerController> player = mMoviePlayer;
  if (mStreamingProtocol == EStreamingProtocolHttp && mMoviePlayerState == 2) {
    player->setCurrentPlaybackTime(PL::kMoviePlayerLiveEdge);
    mMoviePlayerState = 1;
    stopMoviePausedTimer();
    player->play();
    setPlayRate(mPrechargeDuration < 1 ? static_cast<int32_t>(mPlayRate * 100) : mPrechargePercentage);
  }
  if ((player->loadState() & (PL::MovieLoadStatePlayable | PL::MovieLoadStatePlaythroughOK)) && mProtocolObject)
    mProtocolObject->showAcitivityIndicator(false);
}

// Answers whether the flush is accepted and, where needed, pauses the player so that it resumes at
// the live edge. Under other protocols it accepts at once and does nothing.
bool NUIStreamingView::FlushForHttpStreaming(int32_t reason) {
  if (mStreamingProtocol != EStreamingProtocolHttp) return true;
  // With a start at 10.0 s, a flush at 13.0 s is still refused and one at 13.1 s is accepted. If
  // no start time is set, nothing is refused.
  const bool answer = !(mPlayerStartTime && Now() - *mPlayerStartTime <= kFlushRefuseSeconds);
  auto changePause = [this] {
    // State 2 must be in place before pause(), or moviePlaybackStateChange would take the pause
    // for an unexpected one and resume playback.
    mMoviePlayerState = 2;
    if (mMoviePlayer) mMoviePlayer->pause();
    // Opens a new refusal period, so a second channel flush within three seconds is turned down.
    mPlayerStartTime = Now();
    startMoviePausedTimer(kChangePauseSeconds);
  };
  switch (reason) {
    // Stop requests are carried out regardless of the refusal period.
    case kFlushStop:
    case kFlushEngineStop:
      if (mProtocolObject) mProtocolObject->showAcitivityIndicator(false);
      stopHttpMoviePlayer();
      return true;
    case kFlushInput:
      // An input flush on a playing stream is accepted even inside the refusal period. Once the
      // player is paused, the period decides.
      if (mMoviePlayerState == 1) {
        changePause();
        return true;
      }
      return answer;
    case kFlushChannel:
    case kFlushIr:
      if (!answer) return false;
      // In states 0 and 2 the flush is accepted without a new pause, so a running pause timer is
      // not extended.
      if (mMoviePlayerState == 1) changePause();
      return true;
    default:
      return answer;
  }
}

// ---- Play rate

void NUIStreamingView::setPlayRate(int32_t percent) {
  if (mStreamingProtocol != EStreamingProtocolHttp || mMoviePlayerState != 1 || !mMoviePlayer) return;
  // Percentages from 1 to 99 become a fraction, so 90 gives 0.9. Everything else, such as 0, 100
  // or 150, means normal speed.
  mPlayRate = percent >= 1 && percent <= 99 ? static_cast<float>(percent) / 100.0f : 1.0f;
  StopTimer(mPlayRateTimer);
  mPlayRateTimer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), kPlayRateDelaySeconds, false,
                                          [this](PL::Timer&) { setPlayRateTimerEvent(); });
}

void NUIStreamingView::setPlayRateTimerEvent() {
  // Checked again because the player may have been paused or stopped during the delay, and neither
  // cancels this timer.
  if (mMoviePlayerState != 1 || !mMoviePlayer) return;
  mMoviePlayer->setCurrentPlaybackRate(mPlayRate);
  // A reduced rate lasts for mPrechargeDuration. With 90 percent and 10 seconds, 0.9 is applied
  // 0.5 s after the request, full speed is requested at 10.5 s and applied at 11.0 s. That rate is
  // 1.0, so no further precharge timer starts.
  if (mPlayRate < 1.0f) {
    StopTimer(mPrechargeTimer);
    mPrechargeTimer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), mPrechargeDuration, false,
                                             [this](PL::Timer&) { prechargeTimerEvent(); });
  }
}

void NUIStreamingView::prechargeTimerEvent() { setPlayRate(100); }

// ---- Pause timers

void NUIStreamingView::startMoviePausedTimer(double seconds) {
  stopMoviePausedTimer();
  mMoviePausedTimer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), seconds, false,
                                             [this](PL::Timer&) { moviePausedTimerCallBack(); });
}

void NUIStreamingView::startMovieBufferingPausedTimer(double seconds) {
  stopMoviePausedTimer();
  mMoviePausedTimer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), seconds, false,
                                             [this](PL::Timer&) { movieBufferingPausedTimerCallBack(); });
}

void NUIStreamingView::stopMoviePausedTimer() { StopTimer(mMoviePausedTimer); }

void NUIStreamingView::moviePausedTimerCallBack() {
  // If something else has already resumed or stopped the player, the state is no longer 2 and the
  // timer has no effect.
  if (mMoviePlayer && mMoviePlayerState == 2) seekPlayer();
}

// Resumes after a stall. Unlike seekPlayer it does not jump to the live edge, so playback goes on
// from where it paused.
void NUIStreamingView::movieBufferingPausedTimerCallBack() {
  if (!mMoviePlayer || mMoviePlayerState != 2) return;
  PL::Ref<PL::MoviePlayerController> player = mMoviePlayer;
  if (mStreamingProtocol == EStreamingProtocolHttp) {
    mMoviePlayerState = 1;
    stopMoviePausedTimer();
    player->play();
    setPlayRate(mPrechargeDuration < 1 ? static_cast<int32_t>(mPlayRate * 100) : mPrechargePercentage);
  }
  if ((player->loadState() & (PL::MovieLoadStatePlayable | PL::MovieLoadStatePlaythroughOK)) && mProtocolObject)
    mProtocolObject->showAcitivityIndicator(false);
}

// ---- Segment check

void NUIStreamingView::GetSegmentDownloadedDuraton() {
  if (!mMoviePlayer) return;
  const std::vector<PL::MovieAccessLogEvent> log = mMoviePlayer->accessLog();
  if (log.empty()) return;
  const double downloaded = log.back().segmentsDownloadedDuration;
  if (downloaded != static_cast<double>(mSegmentsDownloadedDuration)) {
    mNoSegmentDownloadedDuration = 0;
    mSegmentsDownloadedDuration = static_cast<float>(downloaded);
    return;
  }
  ++mNoSegmentDownloadedDuration;
  // With a limit of 10, the tenth reading in a row that compares equal sends the player to the
  // live edge, and the count then starts afresh.
  if (mNoSegmentDownloadedDuration >= mWaitForMPSeekInLowBandwidthCase) {
    mMoviePlayer->setCurrentPlaybackTime(PL::kMoviePlayerLiveEdge);
    // Leaving state 2 also turns a pending resume timer into a no-op, since both pause callbacks
    // check for that state.
    mMoviePlayerState = 1;
    mMoviePlayer->play();
    mNoSegmentDownloadedDuration = 0;
  }
}

// ---- Player notifications

void NUIStreamingView::addHttpNotifications() {
  PL::NotificationCenter& center = PL::NotificationCenter::Default();
  center.AddObserver(this, PL::kMoviePlayerPlaybackStateDidChangeNotification,
                     [this](const PL::Notification& n) { moviePlaybackStateChange(n); });
  center.AddObserver(this, PL::kMoviePlayerLoadStateDidChangeNotification,
                     [this](const PL::Notification& n) { movieLoadStateChange(n); });
  center.AddObserver(this, PL::kMoviePlayerPlaybackDidFinishNotification,
                     [this](const PL::Notification& n) { moviePlaybackDidFinishNotification(n); });
}

void NUIStreamingView::removeHttpNotifications() {
  PL::NotificationCenter& center = PL::NotificationCenter::Default();
  center.RemoveObserver(this, PL::kMoviePlayerPlaybackStateDidChangeNotification);
  center.RemoveObserver(this, PL::kMoviePlayerLoadStateDidChangeNotification);
  center.RemoveObserver(this, PL::kMoviePlayerPlaybackDidFinishNotification);
}

void NUIStreamingView::moviePlaybackStateChange(const PL::Notification& n) {
  if (!mMoviePlayer || n.object.Get() != mMoviePlayer.Get()) return;
  // Holds the view until the handler returns, in case a call below leads to the release of the
  // last other reference.
  PL::Ref<NUIStreamingView> keep(this);
  const int32_t state = mMoviePlayer->playbackState();
  if (state == PL::MoviePlaybackStatePaused) {
    // State 2 marks a pause made by the app, which its own timer will end.
    if (mMoviePlayerState == 2) return;
    // After an automatic resume at 20 s, a pause at 22 s is left alone, while one at 24 s is
    // resumed again. This keeps the handler from fighting a player that pauses repeatedly.
    if (mPlayerStartTimeAfterPause && Now() - *mPlayerStartTimeAfterPause <= kPauseIgnoreSeconds) return;
    mPlayerStartTimeAfterPause = Now();
    mMoviePlayer->play();
    setPlayRate(mPrechargeDuration < 1 ? static_cast<int32_t>(mPlayRate * 100) : mPrechargePercentage);
  } else if (state == PL::MoviePlaybackStateStopped) {
    // State 0 means the stop was wanted. A restart already pending is not scheduled twice.
    if (mMoviePlayerState == 0 || Running(mTimerRestartPlayer)) return;
    ++mMediaPlayerStopEventCount;
    mTimerRestartPlayer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), kRestartAfterStopSeconds, false,
                                                 [this](PL::Timer&) { startPlayerAfterStateChange(); });
  }
}

void NUIStreamingView::movieLoadStateChange(const PL::Notification& n) {
  if (!mMoviePlayer || n.object.Get() != mMoviePlayer.Get()) return;
  PL::Ref<NUIStreamingView> keep(this);
  const uint32_t load = mMoviePlayer->loadState();
  // Tested before the stalled bit, so a load state with both bits set counts as good.
  if (load & PL::MovieLoadStatePlaythroughOK) {
    mMediaPlayerStopEventCount = 0;
    if (mProtocolObject) mProtocolObject->showAcitivityIndicator(false);
    if (mMoviePlayerState == 1 && mBufferingPauseTime > 0)
      setPlayRate(mPrechargeDuration < 1 ? static_cast<int32_t>(mPlayRate * 100) : mPrechargePercentage);
    // The check is armed once and repeats every second; a limit of 0 turns it off. The version
    // test reads just the leading number, so "4.3.3" yields 4.3 and does not qualify, while
    // "5.1.1" yields 5.1 and does.
    if (!Running(mGetSegDwnDurTimer) && mWaitForMPSeekInLowBandwidthCase > 0 &&
        std::atof(PL::DeviceInfo::SystemVersion().c_str()) > 4.3)
      mGetSegDwnDurTimer = PL::Timer::ScheduledOn(SE_Platform::RunLoop::Main(), kSegmentCheckSeconds, true,
                                                  [this](PL::Timer&) { GetSegmentDownloadedDuraton(); });
  } else if (load & PL::MovieLoadStateStalled) {
    if (mProtocolObject) mProtocolObject->showAcitivityIndicator(true);
    // A stall pauses the player for mBufferingPauseTime to let it load ahead; 0 turns this off. As
    // with a flush, the state changes before pause() so that the pause is recognised as the app's
    // own.
    if (mMoviePlayerState == 1 && mBufferingPauseTime > 0) {
      mMoviePlayerState = 2;
      mMoviePlayer->pause();
      startMovieBufferingPausedTimer(mBufferingPauseTime);
    }
  }
}

void NUIStreamingView::moviePlaybackDidFinishNotification(const PL::Notification& n) {
  if (!mMoviePlayer || n.object.Get() != mMoviePlayer.Get()) return;
  const PL::Value* reason = n.userInfo.Find(PL::kMoviePlayerFinishReasonKey);
  const PL::Value* error = n.userInfo.Find(PL::kMoviePlayerFinishErrorKey);
  if (!reason || reason->AsInt64() != PL::MovieFinishReasonPlaybackError || !error) return;
  const int64_t code = error->AsInt64();
  // Only these two error codes are treated as a lost connection; other endings are ignored here.
  if (code != -1100 && code != -1) return;
  PL::Ref<NUIStreamingView> keep(this);
  // State 0 comes before stop() to prevent an automatic restart. The player object stays until
  // startPlayer or stopHttpMoviePlayer releases it.
  mMoviePlayerState = 0;
  mMoviePlayer->stop();
  Send(EConnectionLostCmd);
}

// ---- Layout and the second screen

void NUIStreamingView::setMediaPlayerDisplayMode() {
  if (!mMoviePlayer) return;
  const PL::Rect rect = getDisplayRect(mExternalDeviceConnected ? mRectForExternalScreen : Bounds());
  // Fill stretches the picture to the frame, so the aspect ratio comes entirely from
  // getDisplayRect.
  mMoviePlayer->scalingMode = PL::MovieScalingModeFill;
  mMoviePlayer->view()->SetFrame(rect);
}

void NUIStreamingView::addComponentCabelConnectedNotification() {
  PL::NotificationCenter& center = PL::NotificationCenter::Default();
  center.AddObserver(this, PL::kScreenDidConnectNotification,
                     [this](const PL::Notification&) { screenDidConnectNotification(); });
  center.AddObserver(this, PL::kScreenDidDisconnectNotification,
                     [this](const PL::Notification&) { screenDidDisconnectNotification(); });
  center.AddObserver(this, PL::kScreenModeDidChangeNotification,
                     [this](const PL::Notification&) { screenModeDidChangeNotification(); });
}

void NUIStreamingView::removeComponentCableNotification() {
  PL::NotificationCenter& center = PL::NotificationCenter::Default();
  center.RemoveObserver(this, PL::kScreenDidConnectNotification);
  center.RemoveObserver(this, PL::kScreenDidDisconnectNotification);
  center.RemoveObserver(this, PL::kScreenModeDidChangeNotification);
}

void NUIStreamingView::transferMoviePlayerToExternalWindow() {
  if (!mVideoSignalPresent || !mMoviePlayer) return;
  // Set before the checks that can fail, because the connect and disconnect handlers do nothing
  // until a transfer has been tried.
  mFirstTimeExternalPlay = true;
  if (!PL::Screens::SetSecondScreenCurrentMode(0)) return;
  const std::optional<PL::Rect> bounds = PL::Screens::SecondScreenBounds();
  if (!bounds) return;
  // The window starts at its own origin of 0, while mRectForExternalScreen keeps the bounds as the
  // screen reports them for later layout.
  if (!externalWindow) externalWindow = PL::Make<PL::Window>(PL::Rect(0, 0, bounds->Width(), bounds->Height()));
  externalWindow->SetHidden(true);
  mRectForExternalScreen = *bounds;
  mMoviePlayer->view()->SetFrame(getDisplayRect(*bounds));
  externalWindow->SetHidden(false);
  // The branding picture fills the place in this view that the player leaves.
  if (!mMoviePlayerBackImageView) {
    mMoviePlayerBackImageView = PL::Make<PL::ImageView>(Bounds());
    mMoviePlayerBackImageView->SetImage(PL::Image::Named(kBrandingPicture));
    InsertSubviewAt(mMoviePlayerBackImageView.Get(), 0);
  }
  externalWindow->AddSubview(mMoviePlayer->view());
  externalWindow->MakeKeyAndVisible();
}

void NUIStreamingView::screenDidConnectNotification() {
  if (!mFirstTimeExternalPlay) return;
  mExternalDeviceConnected = true;
  if (!mMoviePlayerShowInExternalWindow && PL::Screens::Count() > 1) {
    mMoviePlayerShowInExternalWindow = true;
    transferMoviePlayerToExternalWindow();
  }
}

// Unlike the connect handler, this one does not need an earlier transfer attempt.
void NUIStreamingView::screenModeDidChangeNotification() {
  mExternalDeviceConnected = true;
  if (!mMoviePlayerShowInExternalWindow && PL::Screens::Count() > 1) {
    mMoviePlayerShowInExternalWindow = true;
    transferMoviePlayerToExternalWindow();
  }
}

void NUIStreamingView::screenDidDisconnectNotification() {
  if (!mFirstTimeExternalPlay || !mMoviePlayerShowInExternalWindow) return;
  mMoviePlayerShowInExternalWindow = false;
  // From here on setMediaPlayerDisplayMode lays the player out in this view's bounds again.
  mExternalDeviceConnected = false;
  if (externalWindow) {
    externalWindow->SetHidden(true);
    externalWindow.Reset();
  }
  if (mMoviePlayer) {
    mMoviePlayer->scalingMode = PL::MovieScalingModeFill;
    mMoviePlayer->view()->SetFrame(getDisplayRect(Bounds()));
  }
  if (mMoviePlayerBackImageView) {
    mMoviePlayerBackImageView->RemoveFromSuperview();
    mMoviePlayerBackImageView.Reset();
  }
  // Index 0 puts the player back beneath the bar view and the other subviews.
  if (mVideoSignalPresent && mMoviePlayer) InsertSubviewAt(mMoviePlayer->view(), 0);
}

// ---- Audio-only picture

void NUIStreamingView::setAudioOnlyChannel(bool audioOnly) {
  mAudioOnlyChannel = audioOnly;
  if (!mVideoSignalPresent) return;
  if (!audioOnly) {
    if (mAudioOnlyChannelImageView) {
      mAudioOnlyChannelImageView->RemoveFromSuperview();
      mAudioOnlyChannelImageView.Reset();
    }
    // With the picture gone, the no-signal view can be brought up to date; while the picture was
    // showing, that call returned early.
    showHideNoVideoSignal();
    return;
  }
  if (!mAudioOnlyChannelImageView) {
    mAudioOnlyChannelImageView = PL::Make<PL::ImageView>(Bounds());
    mAudioOnlyChannelImageView->SetImage(PL::Image::Named(kAudioOnlyPicture));
  }
  if (!mAudioOnlyChannelImageView->Superview()) InsertSubviewBelow(mAudioOnlyChannelImageView.Get(), mBarView.Get());
}

// ---- Stream key

void NUIStreamingView::setStreamKeySnapshot(const std::string& password, int32_t sessionId) {
  mStreamKeySnapshot->Set(password, sessionId);
}

void NUIStreamingView::setStreamKeyErrorHandler(std::function<void(int32_t)> handler) {
  mStreamKeySnapshot->SetErrorHandler(std::move(handler));
}

// ---- Statistics overlay

std::string NUIStreamingView::StreamInfoText(const NUIStreamInfo& info, int32_t protocol, float playRate) {
  char buf[96];
  std::string text;
  std::snprintf(buf, sizeof buf, "Conn= %d, ", info.m_lStreamType);
  text += buf;
  if (info.mFrameRate >= 0) {
    std::snprintf(buf, sizeof buf, "FPS= %0.2f, ", info.mFrameRate / 100.0);
    text += buf;
  }
  if (info.mBitRate >= 0) {
    std::snprintf(buf, sizeof buf, "BitRate= %d", info.mBitRate);
    text += buf;
  }
  if (info.mDisPlayWidth >= 0 && info.mDisplayHeight >= 0) {
    std::snprintf(buf, sizeof buf, ", Res= %d X %d", info.mDisPlayWidth, info.mDisplayHeight);
    text += buf;
  }
  if (info.mMariProfile >= 0) {
    std::snprintf(buf, sizeof buf, ", Mari= %d", info.mMariProfile);
    text += buf;
  }
  if (protocol == EStreamingProtocolHttp) {
    std::snprintf(buf, sizeof buf, ", PlayRate= %0.2f", static_cast<double>(playRate));
    text += buf;
  }
  if (info.mRoundTripTime > 0) {
    std::snprintf(buf, sizeof buf, ", RTT= %d ms", info.mRoundTripTime);
    text += buf;
  }
  return text;
}

void NUIStreamingView::updateStreamInfo(NUIStreamInfo* info) {
  if (!info) return;
  // The round trip time is carried over from the previous record, so the value in the caller's
  // object is overwritten. This must happen before mStreamInfo is replaced.
  info->mRoundTripTime = mStreamInfo ? mStreamInfo->mRoundTripTime : -1;
  mStreamInfo = PL::Ref<NUIStreamInfo>(info);
  const float rate = mMoviePlayer ? mMoviePlayer->currentPlaybackRate() : 0.0f;
  const std::string text = StreamInfoText(*info, mStreamingProtocol, rate);
  // The label is created on the first update and afterwards just gets new text.
  if (!mStreamInfoLabel) {
    mStreamInfoLabel = PL::Make<PL::Label>(PL::Rect(10, 30, 460, 30));
    mStreamInfoLabel->SetBackgroundColor(PL::Color::RGBA(0, 0, 1, 1));
    mStreamInfoLabel->SetTextColor(PL::Color::White(1, 1));
    mStreamInfoLabel->SetAlignment(PL::TextAlignment::Center);
    mStreamInfoLabel->SetFont(PL::Font::BoldSystem(12));
    InsertSubviewAbove(mStreamInfoLabel.Get(), mBarView.Get());
  }
  mStreamInfoLabel->SetText(text);
}
