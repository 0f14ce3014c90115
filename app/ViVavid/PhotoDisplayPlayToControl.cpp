// The viewer's play-to half: the reports it sends to the device through the controller, how it follows the
// device's reports, the local slide show, the time line with its poster frames, the playlist window and the
// session creation, take-over conflict, failure and end-of-playlist handling.
//
// mShouldSendEventOnScrollStop is a one-shot swallow flag: cleared before a change the device (or the
// session start) caused, so that the next place that would report sets it back and reports nothing.
// mEventSkipCounter counts device progress reports still to ignore after the user changed something.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Common/UIText.h"
#include "ViVavid/PhotoDisplayViewController.h"
#include "platform/photos/AssetImageGenerator.h"
#include "platform/ui/Analytics.h"

namespace {
// Values of mCurrentState. In browsing, photos advance by a local timer and videos use the local
// movie player; in play-to the same buttons change the item's state and report it through the
// controller.
constexpr int32_t kStateBrowsing = 1;
constexpr int32_t kStatePlayTo = 0;
constexpr double kDelayedReportSeconds = 0.3;
constexpr double kSlideShowSeconds = 3.0;
}  // namespace

// Reads the one-shot flag and re-arms it in the same call, so asking twice for one event would let
// the second report through. Call it only at the point where a report would otherwise be sent.
bool PhotoDisplayViewController::Swallowed() {
  if (!mShouldSendEventOnScrollStop) {
    mShouldSendEventOnScrollStop = true;
    return true;
  }
  return false;
}

void PhotoDisplayViewController::Report(MediaAssetMetaData* item) {
  CopyToPlayToController* c = mC2P2Controller();
  if (c && item) c->updateAssetStateAtIndex(item->mMediaAssetRelativeIndex);
}

// Clears the pending mark and the delayed token before reporting, so the same call serves both the
// timer and the immediate path in handlePlayToPageSettled(). The index is the item's
// mMediaAssetRelativeIndex, not its page number.
void PhotoDisplayViewController::updateAssetAtIndex(int32_t relativeIndex) {
  mIsDelayedUpdatePending = false;
  m_delayedReport.Reset();
  if (CopyToPlayToController* c = mC2P2Controller()) c->updateAssetStateAtIndex(relativeIndex);
}

// Formats whole seconds as m:ss, or h:mm:ss from one hour on. 65 gives "1:05"; 3661 gives h=1,
// m=1, s=1, so "1:0" is put before "1:01" to make "1:01:01". Negative input is shown as "0:00".
std::string PhotoDisplayViewController::PlaybackTimeText(int32_t t) {
  if (t < 0) t = 0;
  char out[48];
  const int32_t h = t / 3600, m = (t % 3600) / 60, s = t % 60;
  char sec[16];
  std::snprintf(sec, sizeof sec, s < 10 ? "%d:0%d" : "%d:%d", h > 0 ? m : t / 60, s);
  if (h > 0) {
    std::snprintf(out, sizeof out, m < 10 ? "%d:0" : "%d:", h);
    return std::string(out) + sec;
  }
  return sec;
}

int32_t PhotoDisplayViewController::ResumeOrRestartState(float timeLine, float progress) {
  int32_t u = static_cast<int32_t>(timeLine - 1);
  if (timeLine - 1 < 0) u = 0;
  const int32_t p = static_cast<int32_t>(progress);
  return u <= p && p <= u + 2 ? 4 : 2;
}

// ---- Session results

void PhotoDisplayViewController::handlePlayToSessionCreationEvent(int32_t status, bool autoAdvance, bool) {
  if (status >= 0) {
    PL::AnalyticsClient::LogEvent("PlayTo: Session Creation Success");
    // The session start itself sets the device playing, so the click simulated below may update
    // the viewer but must not be reported.
    mShouldSendEventOnScrollStop = false;
    // slideshowBtnClicked() toggles this flag for photos, so it is preset to the opposite of the
    // wanted result: with autoAdvance true it becomes false here and the toggle ends at true.
    mSlideshowPlaying = !autoAdvance;
    slideshowBtnClicked();
    return;
  }
  PL::AnalyticsClient::LogEvent("PlayTo: Session Creation Failed");
  if (CopyToPlayToController* c = mC2P2Controller()) c->setMCurrentMediaSessionType(EMediaSessionNone);
  // Works on the unsigned value so the shift brings in no sign bits. Only bits 16-23 and the
  // lowest byte count: 0x80180003 gives 0x18 and 3 and shows the unable-to-connect text, while
  // 0x80190000 gets the general failure text.
  const uint32_t code = static_cast<uint32_t>(status);
  const bool unreachable = ((code >> 16) & 0xff) == 0x18 && (code & 0xff) == 3;
  // An earlier alert may still be on screen; without its delegate it can no longer call back into
  // this viewer once it has been replaced.
  if (mAdhocAlertView) mAdhocAlertView->SetDelegate(nullptr);
  mAdhocAlertView = PL::Make<PL::AlertView>(
      UILocalizedString(unreachable ? "DirectoryViewPlayToText" : "ViVavidViewSessionFailedAlertTitleText"),
      UILocalizedString(unreachable ? "ViVavidUnableToConnectText" : "ViVavidViewPlayToSessionFailedAlertText"), this,
      UILocalizedString("OKText"), std::vector<std::string>{});
  mAdhocAlertView->Show();
}

void PhotoDisplayViewController::handlePlayToConflict() {
  removeProgressView();
  if (mConflictAlert) {
    mConflictAlert->SetDelegate(nullptr);
    mConflictAlert.Reset();
  }
  mConflictAlert = PL::Make<PL::AlertView>(UILocalizedString("ViVavidConflictAlertTitle"),
                                           UILocalizedString("ViVavidConflictAlertText"), this, std::nullopt,
                                           std::vector<std::string>{UILocalizedString("ViVavidConflictAlertYesText"),
                                                                    UILocalizedString("ViVavidConflictAlertNoText")});
  mConflictAlert->Show();
}

void PhotoDisplayViewController::ClickedButtonAtIndex(PL::AlertView& alert, int32_t index) {
  // handleBack() may take the viewer off the screen, yet the alert members are still reset after
  // it returns, so the viewer keeps itself alive for the whole call.
  PL::Ref<PhotoDisplayViewController> hold(this);
  if (&alert == mConflictAlert.Get()) {
    CopyToPlayToController* c = mC2P2Controller();
    // The answer counts only while this viewer still follows the session.
    if (c && c->mPlayToProgressDelegate == this) {
      if (index == 0) {
        c->updateMediaSessionStateWith(EUserBoxActionOpenWithTakeOver, EMediaSessionPlayTo);
        showProgressViewWithText("ViVavidViewInitializingSessionText");
      } else if (index == 1) {
        handleBack();
      }
    }
    mConflictAlert.Reset();
    return;
  }
  if (&alert == mAdhocAlertView.Get()) {
    if (index == 0) handleBack();
    mAdhocAlertView.Reset();
  }
}

void PhotoDisplayViewController::handlePlayToErrorEvent() {
  removeProgressView();
  handleBack();
}

// Only photos leave the viewer here; a video that ends is handled by its last progress report in
// checkForPlayBackStatesWithMediaAssetData().
void PhotoDisplayViewController::handleEndOfPlaylistEvent() {
  if (!IsVideos()) handleBack();
}

// ---- Following the device

void PhotoDisplayViewController::playToStateUpdatedForAssetAtIndex(int32_t r) {
  if (mAssetsArray.empty() || !mHandleImageSwitchingUpdates) return;
  const bool videos = IsVideos();
  int32_t k = -1;
  // Looks for the reported item and resets the ones it passes on the way, since they no longer
  // play. The loop stops at the match, so items after it keep their state; without a match k stays
  // -1 and nothing on screen follows.
  for (int32_t i = 0; i < Count(); ++i) {
    MediaAssetMetaData* item = ItemAt(i);
    if (!item) continue;
    if (item->mMediaAssetRelativeIndex == r) {
      k = i;
      break;
    }
    item->mMediaAssetPlayBackState = 0;
    if (videos) item->mVideoPlayBackProgress = 0;
  }
  MediaAssetMetaData* item = ItemAt(k);
  if (!item || item->mMediaAssetPlayBackState == 1) return;
  CopyToPlayToController* c = mC2P2Controller();
  if (!videos) {
    removeProgressView();
    // The page follows the device only while auto-advance is on. When the user pages by hand
    // auto-advance is off, and a late report for the old photo must not pull the view back.
    if (k != PageOnScreen() && c && c->mIsAutoAdvanceRequired) {
      // This page change comes from the device. Clearing the flag makes handlePlayToPageSettled()
      // swallow its report, otherwise the device would be told to show what it already shows.
      mShouldSendEventOnScrollStop = false;
      mSelectedImgIndex = k;
      SetTitleFor(k);
      SetRotateEnabled(false);
      mIsScrollViewAnimating = true;
      MoveTo(k, true);
    }
    // State 3 from the device ends the slide show here too: the item returns to 0 and the play
    // button to its stopped look, without a report, as the device already knows.
    if (item->mMediaAssetPlayBackState == 3) {
      item->mMediaAssetPlayBackState = 0;
      mSlideshowPlaying = false;
      SetPlayButton(false);
    }
    return;
  }
  if (k == PageOnScreen()) {
    // The device follows the session with a video as it does with photos: the session's spinner, which
    // keeps every touch from the viewer's controls, goes once the device reports the item on screen.
    removeProgressView();
    checkForPlayBackStatesWithMediaAssetData(item);
    updatePlayBackProgressTime();
  }
}

void PhotoDisplayViewController::checkForPlayBackStatesWithMediaAssetData(MediaAssetMetaData* item) {
  if (!item || item->mMediaAssetPlayBackState != 2) return;
  // The page's video plays on the device: the activity indicator of the page change (which disables the
  // play button and the time line) has done its work.
  removeActivityIndicator();
  for (PL::Button* b : {mBigPlayBtn1.Get(), mBigPlayBtn2.Get(), mBigPlayBtn3.Get()})
    if (b && mImageView2 && b->Superview() == mImageView2.Get()) b->SetHidden(true);
  mTimeLineSlider->SetHidden(false);
  // The drag test comes before the counter on purpose: reports arriving while the finger is down
  // neither move the slider nor use up the skips that timeLineTouchUpEvent() sets afterwards.
  if (mIsUserSeekIntervention) return;
  if (mEventSkipCounter >= 1) {
    --mEventSkipCounter;
    return;
  }
  mTimeLineSlider->SetValue(item->mVideoPlayBackProgress, true);
  CopyToPlayToController* c = mC2P2Controller();
  // The end is recognised by the slider reaching its maximum, so the maximum must already be this
  // item's duration. With auto-advance on, the viewer stays in play-to, ready for the next item.
  if (mTimeLineSlider->Value() >= mTimeLineSlider->MaximumValue() && c && !c->mIsAutoAdvanceRequired) {
    // A single video ended on the device: back to browsing.
    mCurrentState = kStateBrowsing;
    initViewParameters();
    for (PL::Button* b : {mBigPlayBtn1.Get(), mBigPlayBtn2.Get(), mBigPlayBtn3.Get()})
      if (b) {
        b->SetHidden(false);
        b->SetAlpha(1);
      }
    mTimeLineSlider->SetValue(0);
    item->mVideoPlayBackProgress = 0;
  }
}

void PhotoDisplayViewController::updatePlayBackProgressTime() {
  if (!mPlaybackTimeLabel) return;
  MediaAssetMetaData* item = ItemAt(mSelectedImgIndex);
  const std::string text = PlaybackTimeText(static_cast<int32_t>(mTimeLineSlider->Value())) + " / " +
                           (item ? item->mVideoPlayBackDurationDisplay : std::string());
  mPlaybackTimeLabel->SetText(text);
  mPlaybackTimeLabel->SetTextColor(PL::Color::WhiteColor());
  mPlaybackTimeLabel->SetAlignment(PL::TextAlignment::Left);
  mPlaybackTimeLabel->SetBackgroundColor(PL::Color::Clear());
  mPlaybackTimeLabel->SetAdjustsFontSizeToFitWidth(true);
  mPlaybackTimeLabel->SetHidden(mCurrentState != kStatePlayTo);
}

// ---- Play button, skipping

void PhotoDisplayViewController::slideshowBtnClicked() {
  CopyToPlayToController* c = mC2P2Controller();
  if (!c) return;
  MediaAssetMetaData* item = ItemAt(mSelectedImgIndex);
  // Videos do not use the slide show flag: browsing drives the local player (created on the first
  // click), play-to drives the device through handlePlayToStates().
  if (IsVideos()) {
    if (mCurrentState == kStateBrowsing) {
      if (mLocalMoviePlayerController && mLocalMoviePlayerController->moviePlayerController) {
        PL::MoviePlayerController* p = mLocalMoviePlayerController->moviePlayerController.Get();
        if (p->playbackState() == PL::MoviePlaybackStatePaused)
          p->play();
        else if (p->playbackState() == PL::MoviePlaybackStatePlaying)
          p->pause();
      } else {
        createPlayerAndStartMovie();
      }
    } else {
      handlePlayToStates();
    }
    return;
  }
  if (mSlideshowPlaying) {
    SetPlayButton(false);
    if (mCurrentState == kStateBrowsing) {
      if (mSlideShowtimer) {
        mSlideShowtimer->Invalidate();
        mSlideShowtimer.Reset();
      }
    } else if (item) {
      item->mMediaAssetPlayBackState = 3;
      // A swallowed click still changes the item's state and the button, but leaves the
      // controller's auto-advance choice alone; that choice changes only together with a report.
      if (!Swallowed()) {
        c->mIsAutoAdvanceRequired = false;
        Report(item);
      }
    }
    mSlideshowPlaying = false;
    return;
  }
  mSlideshowPlaying = true;
  SetPlayButton(true);
  if (mCurrentState == kStatePlayTo) {
    if (item) {
      item->mMediaAssetPlayBackState = 2;
      if (!Swallowed()) {
        c->mIsAutoAdvanceRequired = true;
        Report(item);
      }
    }
  } else {
    // A timer still running is stopped first, or two repeating timers would both turn pages.
    if (mSlideShowtimer) mSlideShowtimer->Invalidate();
    PhotoDisplayViewController* self = this;  // the timer is stopped before the viewer goes
    mSlideShowtimer = PL::Timer::ScheduledOn(PL::RunLoop::Main(), kSlideShowSeconds, true,
                                             [self](PL::Timer&) { self->showNextAsset(); });
  }
}

void PhotoDisplayViewController::buttonClickTimerFunc() {
  if (mCurrentState == kStatePlayTo) handlePlayToStates();
}

// Play and pause for a video on the device, chosen by the item's state: 2 becomes 3 (pause), 0
// starts from the beginning, 3 goes on or restarts at the time line. Other states are left alone,
// so a click while a request in state 4 is outstanding sends nothing.
void PhotoDisplayViewController::handlePlayToStates() {
  MediaAssetMetaData* item = ItemAt(mSelectedImgIndex);
  if (!item) return;
  mTimeLineSlider->SetHidden(false);
  const int32_t s = item->mMediaAssetPlayBackState;
  if (s == 2) {
    if (Swallowed()) return;
    SetPlayButton(false);
    updateCurrentMediaFrameForAsset(item);
    item->mMediaAssetPlayBackState = 3;
    Report(item);
    return;
  }
  if (s != 0 && s != 3) return;
  // This set-up stands before the swallow test because a session start arrives here with its
  // report swallowed and still needs the time line's range and hidden play buttons.
  if (s == 0) {
    mTimeLineSlider->SetMinimumValue(0);
    mTimeLineSlider->SetMaximumValue(static_cast<float>(static_cast<int64_t>(item->mVideoPlayBackDuration)));
    mTimeLineSlider->SetValue(0);
    for (PL::Button* b : {mBigPlayBtn1.Get(), mBigPlayBtn2.Get(), mBigPlayBtn3.Get()})
      if (b) b->SetHidden(true);
    item->mVideoPlayBackProgress = 0;
    SetPlayButton(true);
  }
  if (Swallowed()) return;
  SetPlayButton(true);
  const float value = mTimeLineSlider->Value();
  // Dragging while paused moves the slider but not the stored progress (see updateTimeLine()), so
  // comparing the two shows whether the user sought. Only in the seek case is the new position
  // written to the item before it is reported.
  if (ResumeOrRestartState(value, item->mVideoPlayBackProgress) == 4) {
    item->mMediaAssetPlayBackState = 4;
  } else {
    item->mMediaAssetPlayBackState = 2;
    item->mVideoPlayBackProgress = value;
  }
  Report(item);
}

void PhotoDisplayViewController::skipBckBtnClicked() {
  const int32_t page = PageOnScreen();
  if (page <= 0 || mIsScrollViewAnimating) return;
  mIsSeekButtonClicked = true;
  mIsScrollViewAnimating = true;
  SetRotateEnabled(false);
  // The item being left is reported as stopped, with auto-advance off, before the page moves; the
  // new page makes its own report once it settles.
  if (MediaAssetMetaData* item = ItemAt(mSelectedImgIndex)) {
    item->mMediaAssetPlayBackState = 3;
    if (CopyToPlayToController* c = mC2P2Controller()) c->mIsAutoAdvanceRequired = false;
    mSlideshowPlaying = false;
    Report(item);
  }
  MoveTo(mSelectedImgIndex - 1, true);
}

void PhotoDisplayViewController::skipFwdBtnClicked() {
  mIsSeekButtonClicked = true;
  showNextAsset();
}

void PhotoDisplayViewController::showNextAsset() {
  // With the timer running, a disabled forward button means the slide show has reached its end.
  // This must come before the general test below, which would merely return and leave the timer
  // firing.
  if (mSlideShowtimer && !mSkipFwdBtn->IsEnabled()) {
    mSlideshowPlaying = false;
    SetPlayButton(false);
    mSlideShowtimer->Invalidate();
    mSlideShowtimer.Reset();
    return;
  }
  // A tick that falls into a running scroll is dropped; the timer repeats, so the next tick tries
  // again.
  if (!mScrollView || mIsScrollViewAnimating || mSelectedImgIndex + 1 >= Count()) return;
  mIsScrollViewAnimating = true;
  SetRotateEnabled(false);
  if (MediaAssetMetaData* item = ItemAt(mSelectedImgIndex)) {
    item->mMediaAssetPlayBackState = 3;
    if (CopyToPlayToController* c = mC2P2Controller()) c->mIsAutoAdvanceRequired = false;
    Report(item);
  }
  MoveTo(mSelectedImgIndex + 1, true);
}

// Counterpart of the skip methods, which report state 3 and turn auto-advance off: the item now
// selected is reported as playing with auto-advance on again.
void PhotoDisplayViewController::restartSlideShowAfterScroll() {
  if (mCurrentState != kStatePlayTo) return;
  if (MediaAssetMetaData* item = ItemAt(mSelectedImgIndex)) {
    item->mMediaAssetPlayBackState = 2;
    if (CopyToPlayToController* c = mC2P2Controller()) c->mIsAutoAdvanceRequired = true;
    Report(item);
  }
}

// ---- Page settled in play-to state

void PhotoDisplayViewController::handlePlayToPageSettled(int32_t i, bool forward) {
  MediaAssetMetaData* o = ItemAt(i);
  if (!o) return;
  const bool videos = IsVideos();
  CopyToPlayToController* c = mC2P2Controller();
  if (videos) {
    showActivityIndicator();
    // Skips left from the previous video must not hide this one's progress. The counter becomes 2
    // again only if a report is sent below; after a swallowed change the device's first report
    // moves the slider.
    mEventSkipCounter = 0;
  }
  // The page just left is the neighbour on the side the user came from: settling on 5 going
  // forward resets 4, going back resets 6.
  if (MediaAssetMetaData* left = ItemAt(forward ? i - 1 : i + 1)) left->mMediaAssetPlayBackState = 0;
  o->mVideoPlayBackProgress = 0;
  if (!Swallowed()) {
    if (videos || mSlideshowPlaying) {
      o->mMediaAssetPlayBackState = 2;
    } else {
      if (c) c->mIsAutoAdvanceRequired = false;
      o->mMediaAssetPlayBackState = 0;
    }
    o->mIsAssetSelected = true;
    const int32_t relative = o->mMediaAssetRelativeIndex;
    // A report still waiting for an earlier page is dropped whichever way this page was reached, so the
    // device is never sent back to a page the user already left.
    CancelDelayedReports();
    // While the scroll still runs the report waits 0.3 seconds, so paging quickly through several
    // items sends only the last one. The relative index is captured by value, so the delayed call
    // does not depend on the item or the selected page at that time.
    if (mIsScrollViewAnimating) {
      mIsDelayedUpdatePending = true;
      m_delayedReport = After(kDelayedReportSeconds, [relative](PhotoDisplayViewController& v) { v.updateAssetAtIndex(relative); });
    } else {
      updateAssetAtIndex(relative);
    }
    mEventSkipCounter = 2;
  }
  if (videos) {
    mTimeLineSlider->SetMinimumValue(0);
    mTimeLineSlider->SetMaximumValue(static_cast<float>(static_cast<int64_t>(o->mVideoPlayBackDuration)));
    mTimeLineSlider->SetValue(0, true);
    updatePlayBackProgressTime();
    // After a swallowed report the item keeps the state it had, so both cases occur: 0 offers the
    // big play buttons without a time line, 2 shows it as playing.
    if (o->mMediaAssetPlayBackState == 0) {
      for (PL::Button* b : {mBigPlayBtn1.Get(), mBigPlayBtn2.Get(), mBigPlayBtn3.Get()})
        if (b) {
          b->SetHidden(false);
          b->SetAlpha(1);
        }
      mTimeLineSlider->SetHidden(true);
    } else if (o->mMediaAssetPlayBackState == 2) {
      for (PL::Button* b : {mBigPlayBtn1.Get(), mBigPlayBtn2.Get(), mBigPlayBtn3.Get()})
        if (b) b->SetHidden(true);
      mTimeLineSlider->SetHidden(false);
      SetPlayButton(true);
    }
  }
}

// ---- Time line

void PhotoDisplayViewController::timeLineTouchDownEvent() { mIsUserSeekIntervention = true; }

void PhotoDisplayViewController::updateTimeLine() {
  MediaAssetMetaData* item = ItemAt(mSelectedImgIndex);
  if (!item) return;
  // Progress follows the finger only while the item plays or resumes. In the paused state it keeps
  // the old position, which handlePlayToStates() needs to tell a resume from a seek.
  if (item->mMediaAssetPlayBackState == 2 || item->mMediaAssetPlayBackState == 4)
    item->mVideoPlayBackProgress = mTimeLineSlider->Value();
  updatePlayBackProgressTime();
  updateCurrentMediaFrameForAsset(item);
}

void PhotoDisplayViewController::timeLineTouchUpEvent() {
  // Cleared before any early return; if it stayed set, the device's progress would no longer move
  // the slider. The position is reported once, here, and not during the drag, and the next two
  // progress reports are ignored because they may still carry the old position.
  mIsUserSeekIntervention = false;
  MediaAssetMetaData* item = ItemAt(mSelectedImgIndex);
  if (!item) return;
  if (item->mMediaAssetPlayBackState == 2 || item->mMediaAssetPlayBackState == 4) {
    item->mVideoPlayBackProgress = mTimeLineSlider->Value();
    Report(item);
    mEventSkipCounter = 2;
  }
}

// ---- Poster frame

void PhotoDisplayViewController::updateCurrentMediaFrameForAsset(MediaAssetMetaData* item) {
  CopyToPlayToController* c = mC2P2Controller();
  if (!c || !item || !item->mMediaAsset) return;
  PL::Ref<PL::AssetRepresentation> rep = item->mMediaAsset->DefaultRepresentation();
  if (!rep) return;
  PL::Ref<PL::URLAsset> asset;
  PL::MediaTime time;
  {
    // The slider is read here on the main thread, and the worker gets only the finished time. The
    // controller's lock is released before the asset's tracks are examined and the decoding
    // starts.
    PL::MonitorGuard hold(c->Lock());
    asset = PL::Make<PL::URLAsset>(rep->Url());
    time = PL::MediaTime::WithSeconds(
        CopyToPlayToController::quantizedPlaybackTime(static_cast<float>(static_cast<int32_t>(mTimeLineSlider->Value())), item),
        600);
  }
  if (asset->TracksWithMediaType(PL::URLAsset::kMediaTypeVideo).empty()) return;
  auto generator = PL::Make<PL::AssetImageGenerator>(asset);
  generator->appliesPreferredTrackTransform = true;
  // The frame is limited to the device's size; the lower bound of 1 keeps both sides positive
  // while the size is still 0.
  generator->maximumSize = PL::Size{static_cast<double>(std::max(c->mCurrentDeviceWidth, 1)), static_cast<double>(std::max(c->mCurrentDeviceHeight, 1))};
  // The generator decodes on the frame worker (a newer request cancels an older one) and lives until its
  // picture has been handed to the main thread.
  mVideoFrameUploadThread.Start([this, generator, time](const Token& cancelled) {
    PL::Ref<PL::Image> image = generator->CopyImageAtTime(time, nullptr);
    // When no frame can be made, the picture already on the page stays.
    if (!image) return;
    PostToMain(cancelled, [image](PhotoDisplayViewController& v) { v.updateDisplayWithFrame(image); });
  });
}

void PhotoDisplayViewController::updateDisplayWithFrame(const PL::Ref<PL::Image>& frame) {
  mLastPosterFrame = frame;
  if (!mImageView2) return;
  // The generator has already applied the track's own orientation, so a rotation or scale left on
  // the view would be added to it.
  mImageView2->SetTransform(PL::AffineTransform::Identity());
  mImageView2->SetImage(frame);
}

// ---- Playlist window

void PhotoDisplayViewController::validatePlaylistExpansion() {
  // Asks for more of the playlist when the page nears an edge of the uploaded window. With a
  // window of 100-199 in a list of 500, pages 100-120 choose position 0 (the front) and pages
  // 179-199 position 1 (the back); page 150 asks for nothing. A window starting at 0 has no front
  // to extend, and one ending at the last item no back.
  CopyToPlayToController* c = mC2P2Controller();
  if (!c) return;
  const int32_t i = PageOnScreen();
  if (i < 0 || i >= Count()) return;
  bool chosen = false;
  {
    // The playlist's size, the window's bounds and the chosen position belong together, so they
    // are read and set in one hold of the lock that guards them. The hold ends before the worker
    // is started.
    PL::MonitorGuard hold(c->Lock());
    const int32_t last = static_cast<int32_t>(c->mSelectedAssetPlaylist.size()) - 1;
    if (i > last) return;
    const int32_t start = c->mAssetsWindowStartIndex, end = c->mAssetsWindowEndIndex;
    if (start >= 1 && start <= i && i <= start + 20) {
      c->mMediaAssetUploadPos = 0;
      chosen = true;
    } else if (end < last && end - 20 <= i && i <= end) {
      c->mMediaAssetUploadPos = 1;
      chosen = true;
    }
  }
  if (!chosen) return;
  // The controller's window request reaches the device layer, which may be called from any thread; it runs
  // on the worker so the main thread does not wait for it.
  // The viewer keeps the controller and joins this worker before it lets the controller go.
  m_playlistThread.Start([c](const Token&) { c->handleAssetsPlaylistWindowExpansion(-1); });
}
