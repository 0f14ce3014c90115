// PhotoPlayToRemote: the photo viewer's play button and its play-to half, a part of PhotoDisplayViewController
// (which owns it and forwards the controller's PlayToProgressUpdateDelegate calls to it).
//
// It holds what the viewer needs to act as the remote control of a running play-to session: the one-shot
// swallow flag, the count of device progress reports still to ignore, the delayed report after a
// programmatic page change, the session's take-over and failure alerts, the time line's seek state and poster
// frames, and the playlist window request. It also runs the play button of the browsing state: the local
// slide show timer of a photo album and the phone's own video player.
//
// mShouldSendEventOnScrollStop is a one-shot swallow flag: cleared before a change the device (or the
// session start) caused, so that the next place that would report sets it back and reports nothing.
// mEventSkipCounter counts device progress reports still to ignore after the user changed something.
//
// Threads: main thread, except the poster frame decoding and the playlist window request, which run on the
// part's two workers; what they lead to reaches the main thread through the viewer's PostToMain. The viewer
// cancels and joins both workers (and the timers) before it goes.
#pragma once

#include <cstdint>
#include <string>

#include "ViVavid/ViVavidScreen.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Timer.h"

class PhotoDisplayViewController;

class PhotoPlayToRemote : public PL::AlertViewDelegate {
 public:
  // viewer: the owner (the part lives inside it).
  explicit PhotoPlayToRemote(PhotoDisplayViewController& viewer) : m_v(viewer) {}

  // ---- The device's reports and the session's results (forwarded by the viewer)
  void playToStateUpdatedForAssetAtIndex(int32_t index);
  void handlePlayToSessionCreationEvent(int32_t status, bool autoAdvance, bool playlistChanged);
  void handlePlayToErrorEvent();
  void handlePlayToConflict();
  void handleEndOfPlaylistEvent();
  // The take-over question and the failure alert.
  void ClickedButtonAtIndex(PL::AlertView& alert, int32_t index) override;

  // ---- Play button, skipping
  void slideshowBtnClicked();
  void skipBckBtnClicked();
  void skipFwdBtnClicked();
  void showNextAsset();
  void handlePlayToStates();
  void buttonClickTimerFunc();
  void restartSlideShowAfterScroll();
  // Stops the local slide show's timer (the play button's state is left as it is).
  void StopSlideShowTimer();

  // ---- Reports to the device
  // Page settled in play-to state (index i, moved forward or not).
  void handlePlayToPageSettled(int32_t index, bool forward);
  void updateAssetAtIndex(int32_t relativeIndex);
  // Reports the item's state to the device (nothing without controller or item).
  void Report(MediaAssetMetaData* item);
  // Takes the one-shot swallow flag: true (and the flag set back) when the next report is to be swallowed.
  bool Swallowed();
  void CancelDelayedReports();
  void checkForPlayBackStatesWithMediaAssetData(MediaAssetMetaData* item);
  void validatePlaylistExpansion();

  // ---- Time line and poster frames
  void updatePlayBackProgressTime();
  void updateTimeLine();
  void timeLineTouchDownEvent();
  void timeLineTouchUpEvent();
  void updateCurrentMediaFrameForAsset(MediaAssetMetaData* item);
  void updateDisplayWithFrame(const PL::Ref<PL::Image>& frame);

  // The time text of t whole seconds: M:SS under an hour, else H:MM:SS.
  static std::string PlaybackTimeText(int32_t seconds);
  // Resume (4) or restart (2) for a paused or new video: u = int(time line - 1) (0 when negative), p =
  // int(progress); resume when u <= p <= u + 2.
  static int32_t ResumeOrRestartState(float timeLine, float progress);

  // ---- State (names as the viewer's other parts and the tests use them)
  bool mSlideshowPlaying = false;
  bool mShouldSendEventOnScrollStop = true;
  bool mIsUserSeekIntervention = false;
  bool mIsSeekButtonClicked = false;
  int32_t mEventSkipCounter = 0;
  int32_t mPlayToVideoState = 0;
  bool mIsDelayedUpdatePending = false;
  PL::Ref<PL::Timer> mSlideShowtimer;
  PL::Ref<PL::AlertView> mConflictAlert, mAdhocAlertView;
  // The last poster frame shown (tests).
  PL::Ref<PL::Image> mLastPosterFrame;

 private:
  friend class PhotoDisplayViewController;  // cancels and waits for the workers

  PhotoDisplayViewController& m_v;
  PL::Ref<PL::Timer> m_delayedReport;
  ViVavidWorker mVideoFrameUploadThread;  // poster frames of the time line
  ViVavidWorker m_playlistThread;          // the playlist window request
};
