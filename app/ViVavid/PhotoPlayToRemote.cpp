// The viewer's play button and play-to half: the reports it sends to the device through the controller, how
// it follows the device's reports, the local slide show, the time line with its poster frames, the playlist
// window and the session creation, take-over conflict, failure and end-of-playlist handling.
#include "ViVavid/PhotoPlayToRemote.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Common/UIText.h"
#include "ViVavid/PhotoDisplayViewController.h"
#include "platform/RunLoop.h"
#include "platform/photos/AssetImageGenerator.h"
#include "platform/ui/Analytics.h"

namespace {
// Waited only when a page settles while the scroll view is still animating; a page reached
// otherwise is reported at once.
constexpr double kDelayedReportSeconds = 0.3;
constexpr double kSlideShowSeconds = 3.0;
}  // namespace

// One-shot gate for reports. A false flag is consumed: it goes back to true and the caller skips
// just this one report. Calling it has this side effect, so call it once per event and only where
// a report would otherwise follow.
bool PhotoPlayToRemote::Swallowed() {
  if (!mShouldSendEventOnScrollStop) {
    mShouldSendEventOnScrollStop = true;
    return true;
  }
  return false;
}

// Harmless without a timer. The timer's block holds a raw pointer to this part, so it has to be
// invalidated and not just released.
void PhotoPlayToRemote::StopSlideShowTimer() {
  if (mSlideShowtimer) {
    mSlideShowtimer->Invalidate();
    mSlideShowtimer.Reset();
  }
}

void PhotoPlayToRemote::CancelDelayedReports() {
  if (m_delayedReport) {
    m_delayedReport->Invalidate();
    m_delayedReport.Reset();
  }
  mIsDelayedUpdatePending = false;
}

// Only the index is handed over, so callers write the item's state or progress, and
// mIsAutoAdvanceRequired where it changes, before they call this.
void PhotoPlayToRemote::Report(MediaAssetMetaData* item) {
  CopyToPlayToController* c = m_v.mC2P2Controller();
  if (c && item) c->updateAssetStateAtIndex(item->mMediaAssetRelativeIndex);
}

// Serves both the delayed timer and the immediate path. The pending mark and the timer handle are
// cleared first, so nothing still looks outstanding once the controller has been told.
void PhotoPlayToRemote::updateAssetAtIndex(int32_t relativeIndex) {
  mIsDelayedUpdatePending = false;
  m_delayedReport.Reset();
  if (CopyToPlayToController* c = m_v.mC2P2Controller()) c->updateAssetStateAtIndex(relativeIndex);
}

// Formats whole seconds; negative input counts as 0. 5 gives "0:05", 75 gives "1:15" and 3725
// gives "1:02:05".
std::string PhotoPlayToRemote::PlaybackTimeText(int32_t t) {
  if (t < 0) t = 0;
  char out[48];
  const int32_t h = t / 3600, m = (t % 3600) / 60, s = t % 60;
  char sec[16];
  // Minutes are left unpadded here; the hour branch below supplies their leading zero. For 3725
  // this yields "2:05" and the prefix becomes "1:0".
  std::snprintf(sec, sizeof sec, s < 10 ? "%d:0%d" : "%d:%d", h > 0 ? m : t / 60, s);
  if (h > 0) {
    std::snprintf(out, sizeof out, m < 10 ? "%d:0" : "%d:", h);
    return std::string(out) + sec;
  }
  return sec;
}

int32_t PhotoPlayToRemote::ResumeOrRestartState(float timeLine, float progress) {
  int32_t u = static_cast<int32_t>(timeLine - 1);
  if (timeLine - 1 < 0) u = 0;
  const int32_t p = static_cast<int32_t>(progress);
  return u <= p && p <= u + 2 ? 4 : 2;
}

// ---- Session results

void PhotoPlayToRemote::handlePlayToSessionCreationEvent(int32_t status, bool autoAdvance, bool) {
  if (status >= 0) {
    PL::AnalyticsClient::LogEvent("PlayTo: Session Creation Success");
    // The click below is made by the program to bring the button and item state in line with the
    // new session, so its report is held back.
    mShouldSendEventOnScrollStop = false;
    // For photos slideshowBtnClicked inverts this flag, so it is preset to the opposite of what is
    // wanted: autoAdvance true goes in as false and comes out as a running slide show. Videos
    // leave the flag as set here.
    mSlideshowPlaying = !autoAdvance;
    slideshowBtnClicked();
    return;
  }
  PL::AnalyticsClient::LogEvent("PlayTo: Session Creation Failed");
  if (CopyToPlayToController* c = m_v.mC2P2Controller()) c->setMCurrentMediaSessionType(EMediaSessionNone);
  const uint32_t code = static_cast<uint32_t>(status);
  // Bits 16 to 23 must be 0x18 and the lowest byte 3; the other bits are ignored. 0x80180003
  // therefore selects the unable-to-connect texts, while 0x80190003 gets the general failure
  // texts.
  const bool unreachable = ((code >> 16) & 0xff) == 0x18 && (code & 0xff) == 3;
  // An alert replaced while still showing must not call back into this part.
  if (mAdhocAlertView) mAdhocAlertView->SetDelegate(nullptr);
  mAdhocAlertView = PL::Make<PL::AlertView>(
      UILocalizedString(unreachable ? "DirectoryViewPlayToText" : "ViVavidViewSessionFailedAlertTitleText"),
      UILocalizedString(unreachable ? "ViVavidUnableToConnectText" : "ViVavidViewPlayToSessionFailedAlertText"), this,
      UILocalizedString("OKText"), std::vector<std::string>{});
  mAdhocAlertView->Show();
}

void PhotoPlayToRemote::handlePlayToConflict() {
  // The spinner's shield takes every touch, so it goes before the question is shown.
  m_v.mSpinners.removeProgressView();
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

void PhotoPlayToRemote::ClickedButtonAtIndex(PL::AlertView& alert, int32_t index) {
  // handleBack may drop the last outside reference to the viewer, and this part lives inside it.
  // The extra reference keeps both valid for the alert resets that follow.
  PL::Ref<PhotoDisplayViewController> hold(&m_v);
  if (&alert == mConflictAlert.Get()) {
    CopyToPlayToController* c = m_v.mC2P2Controller();
    // The answer counts only while this viewer still follows the session.
    if (c && c->mPlayToProgressDelegate == &m_v) {
      // The conflict alert has no cancel button, so its own list starts at index 0: yes takes the
      // session over and brings the spinner back, no leaves the viewer.
      if (index == 0) {
        c->updateMediaSessionStateWith(EUserBoxActionOpenWithTakeOver, EMediaSessionPlayTo);
        m_v.mSpinners.showProgressViewWithText("ViVavidViewInitializingSessionText");
      } else if (index == 1) {
        m_v.handleBack();
      }
    }
    mConflictAlert.Reset();
    return;
  }
  if (&alert == mAdhocAlertView.Get()) {
    if (index == 0) m_v.handleBack();
    mAdhocAlertView.Reset();
  }
}

void PhotoPlayToRemote::handlePlayToErrorEvent() {
  m_v.mSpinners.removeProgressView();
  m_v.handleBack();
}

void PhotoPlayToRemote::handleEndOfPlaylistEvent() {
  // The end of the playlist closes a photo viewer; a video stays on screen.
  if (!m_v.IsVideos()) m_v.handleBack();
}

// ---- Following the device

void PhotoPlayToRemote::playToStateUpdatedForAssetAtIndex(int32_t r) {
  // Maps the device's relative index r to a page k, then lets the viewer follow. While
  // mHandleImageSwitchingUpdates is off, reports are dropped whole and not kept for later.
  if (m_v.mAssetsArray.empty() || !m_v.mHandleImageSwitchingUpdates) return;
  const bool videos = m_v.IsVideos();
  int32_t k = -1;
  // Items ahead of the match are set back to state 0; those after it are not touched. Without a
  // match k stays -1 and every item present has been reset.
  for (int32_t i = 0; i < m_v.Count(); ++i) {
    MediaAssetMetaData* item = m_v.ItemAt(i);
    if (!item) continue;
    if (item->mMediaAssetRelativeIndex == r) {
      k = i;
      break;
    }
    item->mMediaAssetPlayBackState = 0;
    if (videos) item->mVideoPlayBackProgress = 0;
  }
  MediaAssetMetaData* item = m_v.ItemAt(k);
  if (!item || item->mMediaAssetPlayBackState == 1) return;
  CopyToPlayToController* c = m_v.mC2P2Controller();
  if (!videos) {
    m_v.mSpinners.removeProgressView();
    if (k != m_v.PageOnScreen() && c && c->mIsAutoAdvanceRequired) {
      // The device has already moved on by itself. The flag is cleared before the move so that the
      // settling page does not report the same item back to it.
      mShouldSendEventOnScrollStop = false;
      m_v.mSelectedImgIndex = k;
      m_v.SetTitleFor(k);
      m_v.SetRotateEnabled(false);
      m_v.mIsScrollViewAnimating = true;
      m_v.MoveTo(k, true);
    }
    // A photo reported in state 3 ends the slide show: the button offers play again and the item
    // returns to 0, ready for a new start.
    if (item->mMediaAssetPlayBackState == 3) {
      item->mMediaAssetPlayBackState = 0;
      mSlideshowPlaying = false;
      m_v.SetPlayButton(false);
    }
    return;
  }
  if (k == m_v.PageOnScreen()) {
    // The device follows the session with a video as it does with photos: the session's spinner, which
    // keeps every touch from the viewer's controls, goes once the device reports the item on screen.
    m_v.mSpinners.removeProgressView();
    checkForPlayBackStatesWithMediaAssetData(item);
    updatePlayBackProgressTime();
  }
}

void PhotoPlayToRemote::checkForPlayBackStatesWithMediaAssetData(MediaAssetMetaData* item) {
  if (!item || item->mMediaAssetPlayBackState != 2) return;
  // The page's video plays on the device: the activity indicator of the page change (which disables the
  // play button and the time line) has done its work.
  m_v.mSpinners.removeActivityIndicator();
  for (PL::Button* b : m_v.mLocalVideo.BigPlayButtons())
    if (b && m_v.mImageView2 && b->Superview() == m_v.mImageView2.Get()) b->SetHidden(true);
  m_v.mTimeLineSlider->SetHidden(false);
  // While a finger holds the time line, device progress must not pull the knob away.
  if (mIsUserSeekIntervention) return;
  // Right after a seek or page report, progress may still describe the old position. With the
  // counter at 2, the next two updates in state 2 leave the slider alone and the third moves it.
  if (mEventSkipCounter >= 1) {
    --mEventSkipCounter;
    return;
  }
  m_v.mTimeLineSlider->SetValue(item->mVideoPlayBackProgress, true);
  CopyToPlayToController* c = m_v.mC2P2Controller();
  // The maximum is the duration cut to whole seconds, so a 95.7 s video counts as ended from 95
  // on. With auto-advance on, the viewer stays in play-to state.
  if (m_v.mTimeLineSlider->Value() >= m_v.mTimeLineSlider->MaximumValue() && c && !c->mIsAutoAdvanceRequired) {
    // A single video ended on the device: back to browsing.
    m_v.mCurrentState = kPhotoDisplayBrowsing;
    m_v.initViewParameters();
    for (PL::Button* b : m_v.mLocalVideo.BigPlayButtons())
      if (b) {
        b->SetHidden(false);
        // setBigPlayBtnHidden can leave a button faded to alpha 0, where unhiding alone would not
        // make it visible.
        b->SetAlpha(1);
      }
    m_v.mTimeLineSlider->SetValue(0);
    item->mVideoPlayBackProgress = 0;
  }
}

void PhotoPlayToRemote::updatePlayBackProgressTime() {
  if (!m_v.mPlaybackTimeLabel) return;
  MediaAssetMetaData* item = m_v.ItemAt(m_v.mSelectedImgIndex);
  // The time comes from the slider and not from the item, so the label follows a drag, also one
  // that has not been stored in the item.
  const std::string text = PlaybackTimeText(static_cast<int32_t>(m_v.mTimeLineSlider->Value())) + " / " +
                           (item ? item->mVideoPlayBackDurationDisplay : std::string());
  m_v.mPlaybackTimeLabel->SetText(text);
  m_v.mPlaybackTimeLabel->SetTextColor(PL::Color::WhiteColor());
  m_v.mPlaybackTimeLabel->SetAlignment(PL::TextAlignment::Left);
  // On a dark band, as the buttons below it: it reads on any picture.
  m_v.mPlaybackTimeLabel->SetBackgroundColor(PL::Color::RGBA(0, 0, 0, 0.6));
  m_v.mPlaybackTimeLabel->SetAdjustsFontSizeToFitWidth(true);
  m_v.mPlaybackTimeLabel->SetHidden(m_v.mCurrentState != kPhotoDisplayPlayTo);
}

// ---- Play button, skipping

void PhotoPlayToRemote::slideshowBtnClicked() {
  // One button with three uses: it toggles the phone's player for a browsed video, the device's
  // playback for a video in play-to state, and the slide show for photos. For photos,
  // mSlideshowPlaying still holds the state before the tap.
  CopyToPlayToController* c = m_v.mC2P2Controller();
  if (!c) return;
  MediaAssetMetaData* item = m_v.ItemAt(m_v.mSelectedImgIndex);
  if (m_v.IsVideos()) {
    if (m_v.mCurrentState == kPhotoDisplayBrowsing) {
      m_v.mLocalVideo.TogglePlayback();
    } else {
      handlePlayToStates();
    }
    return;
  }
  if (mSlideshowPlaying) {
    m_v.SetPlayButton(false);
    if (m_v.mCurrentState == kPhotoDisplayBrowsing) {
      StopSlideShowTimer();
    } else if (item) {
      item->mMediaAssetPlayBackState = 3;
      // A swallowed report also leaves mIsAutoAdvanceRequired alone; only the item and the button
      // change.
      if (!Swallowed()) {
        c->mIsAutoAdvanceRequired = false;
        Report(item);
      }
    }
    mSlideshowPlaying = false;
    return;
  }
  mSlideshowPlaying = true;
  m_v.SetPlayButton(true);
  if (m_v.mCurrentState == kPhotoDisplayPlayTo) {
    if (item) {
      item->mMediaAssetPlayBackState = 2;
      if (!Swallowed()) {
        // In play-to state the device advances the photos and the viewer follows its reports, so
        // no local timer is started.
        c->mIsAutoAdvanceRequired = true;
        Report(item);
      }
    }
  } else {
    // A leftover timer would go on ticking beside the new one and turn pages twice as often.
    if (mSlideShowtimer) mSlideShowtimer->Invalidate();
    PhotoPlayToRemote* self = this;  // the timer is stopped before the viewer goes
    mSlideShowtimer = PL::Timer::ScheduledOn(PL::RunLoop::Main(), kSlideShowSeconds, true,
                                             [self](PL::Timer&) { self->showNextAsset(); });
  }
}

// Acts in play-to state only; while browsing, the page's tap handling has already dealt with the
// same touch.
void PhotoPlayToRemote::buttonClickTimerFunc() {
  if (m_v.mCurrentState == kPhotoDisplayPlayTo) handlePlayToStates();
}

// Toggles the video on the device: state 2 is paused to 3, and 0 or 3 is played. In other states,
// 4 included, the tap only makes sure the time line is visible.
void PhotoPlayToRemote::handlePlayToStates() {
  MediaAssetMetaData* item = m_v.ItemAt(m_v.mSelectedImgIndex);
  if (!item) return;
  m_v.mTimeLineSlider->SetHidden(false);
  const int32_t s = item->mMediaAssetPlayBackState;
  if (s == 2) {
    if (Swallowed()) return;
    m_v.SetPlayButton(false);
    // Puts the frame at the slider's position on the page, so the phone shows where the video was
    // paused.
    updateCurrentMediaFrameForAsset(item);
    item->mMediaAssetPlayBackState = 3;
    Report(item);
    return;
  }
  if (s != 0 && s != 3) return;
  // A first start sets the range before the value and puts slider and progress both at 0, which
  // the comparison below turns into state 4.
  if (s == 0) {
    m_v.mTimeLineSlider->SetMinimumValue(0);
    m_v.mTimeLineSlider->SetMaximumValue(static_cast<float>(static_cast<int64_t>(item->mVideoPlayBackDuration)));
    m_v.mTimeLineSlider->SetValue(0);
    for (PL::Button* b : m_v.mLocalVideo.BigPlayButtons())
      if (b) b->SetHidden(true);
    item->mVideoPlayBackProgress = 0;
    m_v.SetPlayButton(true);
  }
  if (Swallowed()) return;
  m_v.SetPlayButton(true);
  const float value = m_v.mTimeLineSlider->Value();
  // A drag made while paused is not stored in the item, so it shows up here as a difference.
  // Progress 10 with the slider at 50 gives state 2 and stores 50; an untouched slider gives 4 and
  // keeps the progress.
  if (ResumeOrRestartState(value, item->mVideoPlayBackProgress) == 4) {
    item->mMediaAssetPlayBackState = 4;
  } else {
    item->mMediaAssetPlayBackState = 2;
    item->mVideoPlayBackProgress = value;
  }
  Report(item);
}

void PhotoPlayToRemote::skipBckBtnClicked() {
  const int32_t page = m_v.PageOnScreen();
  // Nothing lies before page 0, and a tap during a running page animation is dropped, not queued.
  if (page <= 0 || m_v.mIsScrollViewAnimating) return;
  mIsSeekButtonClicked = true;
  m_v.mIsScrollViewAnimating = true;
  m_v.SetRotateEnabled(false);
  if (MediaAssetMetaData* item = m_v.ItemAt(m_v.mSelectedImgIndex)) {
    // The item being left is reported in state 3 before the page moves, while mSelectedImgIndex
    // still points to it.
    item->mMediaAssetPlayBackState = 3;
    if (CopyToPlayToController* c = m_v.mC2P2Controller()) c->mIsAutoAdvanceRequired = false;
    mSlideshowPlaying = false;
    Report(item);
  }
  m_v.MoveTo(m_v.mSelectedImgIndex - 1, true);
}

void PhotoPlayToRemote::skipFwdBtnClicked() {
  mIsSeekButtonClicked = true;
  showNextAsset();
}

// Shared by the slide show timer and the skip button. Unlike skipping back, it keeps
// mSlideshowPlaying, so a running slide show carries on with the next photo.
void PhotoPlayToRemote::showNextAsset() {
  // With a slide show timer present, a disabled skip button ends the show: the timer stops and the
  // button offers play again.
  if (mSlideShowtimer && !m_v.mSkipFwdBtn->IsEnabled()) {
    mSlideshowPlaying = false;
    m_v.SetPlayButton(false);
    StopSlideShowTimer();
    return;
  }
  // A tick during an animation is skipped and the next one tries again. With 5 items, index 4
  // stops here because 4 + 1 reaches the count.
  if (!m_v.mScrollView || m_v.mIsScrollViewAnimating || m_v.mSelectedImgIndex + 1 >= m_v.Count()) return;
  m_v.mIsScrollViewAnimating = true;
  m_v.SetRotateEnabled(false);
  if (MediaAssetMetaData* item = m_v.ItemAt(m_v.mSelectedImgIndex)) {
    item->mMediaAssetPlayBackState = 3;
    if (CopyToPlayToController* c = m_v.mC2P2Controller()) c->mIsAutoAdvanceRequired = false;
    Report(item);
  }
  m_v.MoveTo(m_v.mSelectedImgIndex + 1, true);
}

// Turns auto-advance back on and puts the new page in state 2, after showNextAsset switched
// auto-advance off for the move.
void PhotoPlayToRemote::restartSlideShowAfterScroll() {
  if (m_v.mCurrentState != kPhotoDisplayPlayTo) return;
  if (MediaAssetMetaData* item = m_v.ItemAt(m_v.mSelectedImgIndex)) {
    item->mMediaAssetPlayBackState = 2;
    if (CopyToPlayToController* c = m_v.mC2P2Controller()) c->mIsAutoAdvanceRequired = true;
    Report(item);
  }
}

// ---- Page settled in play-to state

void PhotoPlayToRemote::handlePlayToPageSettled(int32_t i, bool forward) {
  MediaAssetMetaData* o = m_v.ItemAt(i);
  if (!o) return;
  const bool videos = m_v.IsVideos();
  CopyToPlayToController* c = m_v.mC2P2Controller();
  if (videos) {
    m_v.mSpinners.showActivityIndicator();
    mEventSkipCounter = 0;
  }
  // The page just left is i - 1 after a forward move and i + 1 after a backward one: settling on 4
  // going forward resets item 3. A neighbour that does not exist is skipped.
  if (MediaAssetMetaData* left = m_v.ItemAt(forward ? i - 1 : i + 1)) left->mMediaAssetPlayBackState = 0;
  o->mVideoPlayBackProgress = 0;
  // Swallowed when the device itself caused the page change; reporting it back would only repeat
  // what the device said.
  if (!Swallowed()) {
    // A video starts playing as soon as its page settles, a photo only within a slide show. A
    // single photo gets state 0 with auto-advance off.
    if (videos || mSlideshowPlaying) {
      o->mMediaAssetPlayBackState = 2;
    } else {
      if (c) c->mIsAutoAdvanceRequired = false;
      o->mMediaAssetPlayBackState = 0;
    }
    o->mIsAssetSelected = true;
    // Copied by value, so the delayed report does not depend on the item still being there when
    // the timer fires.
    const int32_t relative = o->mMediaAssetRelativeIndex;
    // A report still waiting for an earlier page is dropped whichever way this page was reached, so the
    // device is never sent back to a page the user already left.
    CancelDelayedReports();
    if (m_v.mIsScrollViewAnimating) {
      mIsDelayedUpdatePending = true;
      m_delayedReport = m_v.After(kDelayedReportSeconds, [relative](PhotoDisplayViewController& v) {
        v.mPlayToRemote.updateAssetAtIndex(relative);
      });
    } else {
      updateAssetAtIndex(relative);
    }
    mEventSkipCounter = 2;
  }
  if (videos) {
    m_v.mTimeLineSlider->SetMinimumValue(0);
    m_v.mTimeLineSlider->SetMaximumValue(static_cast<float>(static_cast<int64_t>(o->mVideoPlayBackDuration)));
    m_v.mTimeLineSlider->SetValue(0, true);
    updatePlayBackProgressTime();
    // The report above puts a video in state 2, so 0 is seen here only when that report was
    // swallowed. The page then waits with its big play button and no time line.
    if (o->mMediaAssetPlayBackState == 0) {
      for (PL::Button* b : m_v.mLocalVideo.BigPlayButtons())
        if (b) {
          b->SetHidden(false);
          b->SetAlpha(1);
        }
      m_v.mTimeLineSlider->SetHidden(true);
    } else if (o->mMediaAssetPlayBackState == 2) {
      for (PL::Button* b : m_v.mLocalVideo.BigPlayButtons())
        if (b) b->SetHidden(true);
      m_v.mTimeLineSlider->SetHidden(false);
      m_v.SetPlayButton(true);
    }
  }
}

// ---- Time line

void PhotoPlayToRemote::timeLineTouchDownEvent() { mIsUserSeekIntervention = true; }

// Runs while the knob is dragged: label and poster frame follow on the phone, and the device hears
// nothing until the touch ends.
void PhotoPlayToRemote::updateTimeLine() {
  MediaAssetMetaData* item = m_v.ItemAt(m_v.mSelectedImgIndex);
  if (!item) return;
  // In state 3 the stored progress is kept, which lets handlePlayToStates notice on the next play
  // that the slider was moved.
  if (item->mMediaAssetPlayBackState == 2 || item->mMediaAssetPlayBackState == 4)
    item->mVideoPlayBackProgress = m_v.mTimeLineSlider->Value();
  updatePlayBackProgressTime();
  updateCurrentMediaFrameForAsset(item);
}

void PhotoPlayToRemote::timeLineTouchUpEvent() {
  // Cleared before the early returns; otherwise device progress would stay blocked after a drag
  // without an item.
  mIsUserSeekIntervention = false;
  MediaAssetMetaData* item = m_v.ItemAt(m_v.mSelectedImgIndex);
  if (!item) return;
  if (item->mMediaAssetPlayBackState == 2 || item->mMediaAssetPlayBackState == 4) {
    item->mVideoPlayBackProgress = m_v.mTimeLineSlider->Value();
    Report(item);
    mEventSkipCounter = 2;
  }
}

// ---- Poster frame

void PhotoPlayToRemote::updateCurrentMediaFrameForAsset(MediaAssetMetaData* item) {
  CopyToPlayToController* c = m_v.mC2P2Controller();
  if (!c || !item || !item->mMediaAsset) return;
  PL::Ref<PL::AssetRepresentation> rep = item->mMediaAsset->DefaultRepresentation();
  if (!rep) return;
  PL::Ref<PL::URLAsset> asset;
  PL::MediaTime time;
  {
    // Held only while the asset is made and the time worked out; the track check and the decoding
    // run outside the controller's lock.
    PL::MonitorGuard hold(c->Lock());
    asset = PL::Make<PL::URLAsset>(rep->Url());
    // Cut to whole seconds before quantizing, so 12.8 asks for the frame at 12.
    const float at = static_cast<float>(static_cast<int32_t>(m_v.mTimeLineSlider->Value()));
    time = PL::MediaTime::WithSeconds(CopyToPlayToController::quantizedPlaybackTime(at, item), 600);
  }
  if (asset->TracksWithMediaType(PL::URLAsset::kMediaTypeVideo).empty()) return;
  auto generator = PL::Make<PL::AssetImageGenerator>(asset);
  generator->appliesPreferredTrackTransform = true;
  // A device size not yet known, such as 0, is raised to 1.
  generator->maximumSize = PL::Size{static_cast<double>(std::max(c->mCurrentDeviceWidth, 1)),
                                    static_cast<double>(std::max(c->mCurrentDeviceHeight, 1))};
  // The generator decodes on the frame worker (a newer request cancels an older one) and lives until its
  // picture has been handed to the main thread.
  mVideoFrameUploadThread.Start([this, generator, time](const ViVavidWorker::Token& cancelled) {
    PL::Ref<PL::Image> image = generator->CopyImageAtTime(time, nullptr);
    // A failed decode leaves the picture on the page as it is.
    if (!image) return;
    m_v.PostToMain(cancelled,
                   [image](PhotoDisplayViewController& v) { v.mPlayToRemote.updateDisplayWithFrame(image); });
  });
}

void PhotoPlayToRemote::updateDisplayWithFrame(const PL::Ref<PL::Image>& frame) {
  mLastPosterFrame = frame;
  if (!m_v.mImageView2) return;
  // A turn left on the view from an earlier picture would be applied to the frame too.
  m_v.mImageView2->SetTransform(PL::AffineTransform::Identity());
  m_v.mImageView2->SetImage(frame);
  m_v.mImageView2->SetContentMode(PL::ContentMode::ScaleAspectFit);
}

// ---- Playlist window

void PhotoPlayToRemote::validatePlaylistExpansion() {
  // Asks for more of the playlist when the page nears an edge of the loaded window. This only
  // picks the side, 0 for the start and 1 for the end; the request itself runs on the worker.
  CopyToPlayToController* c = m_v.mC2P2Controller();
  if (!c) return;
  const int32_t i = m_v.PageOnScreen();
  if (i < 0 || i >= m_v.Count()) return;
  bool chosen = false;
  {
    PL::MonitorGuard hold(c->Lock());
    const int32_t last = static_cast<int32_t>(c->mSelectedAssetPlaylist.size()) - 1;
    if (i > last) return;
    const int32_t start = c->mAssetsWindowStartIndex, end = c->mAssetsWindowEndIndex;
    // With start 40, pages 40 to 60 pick the start; with end 100 and last 300, pages 80 to 100
    // pick the end. In a short window where both fit, the start wins. A start of 0 or an end equal
    // to last has nothing beyond it.
    if (start >= 1 && start <= i && i <= start + 20) {
      c->mMediaAssetUploadPos = 0;
      chosen = true;
    } else if (end < last && end - 20 <= i && i <= end) {
      c->mMediaAssetUploadPos = 1;
      chosen = true;
    }
  }
  // Tested outside the block, so the controller's lock is already released when the worker starts.
  if (!chosen) return;
  // The controller's window request reaches the device layer, which may be called from any thread; it runs
  // on the worker so the main thread does not wait for it.
  // The viewer keeps the controller and joins this worker before it lets the controller go.
  m_playlistThread.Start([c](const ViVavidWorker::Token&) { c->handleAssetsPlaylistWindowExpansion(-1); });
}
