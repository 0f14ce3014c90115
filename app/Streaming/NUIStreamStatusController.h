// NUIStreamStatusController: the stream's status on the main thread, moved out of the view manager: the
// information set of the HTTP-live-streaming mode turned into the streaming view's aspect, signal and
// audio-only notices, the bit rate (a drop raises a usage counter) and the platform player's start, restart
// (at most once in two seconds) and flush; the audio-only check of asynchronous events 4 and 5; the
// unsupported-model notice of asynchronous event 10 (on every tenth report, counted in the archive); the
// switch from the connect screen to the streaming view with its rating prompt; and the HDMI notice with its
// "do not show again" kept in the user defaults. It runs no command of its own.
//
// What stays with the navigator, and why. The interface state, the view switch, the connect and streaming
// screens, the activity indicator, the player, the connected device and the archive are shared with every
// other streaming feature, so the navigator keeps them and this controller asks; the usage counters
// (countUsage), which most streaming features raise, and the analytics records are the analytics recorder's,
// reached through the navigator's usageRecording(). Of what the information set carries, the resolution
// code goes to the stream-information controller (setHTTPStreamResolution) and the HTTP live stream's
// quality is read again by the streaming-errors controller (setVideoQualityForHTTPStreaming); the statistics
// timers that the switch and a ready stream start are the stream-information controller's
// (createStreamInfoAndRttRefreshTimer). The bit rate of the last set is kept here and lent by the navigator
// to the statistics and the options bar (httpStreamBitrate). The HDMI notice is asked for by the
// streaming-errors controller as well, through the navigator, which passes it on here.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIStreamStatusNavigator (not retained). The controller is the HDMI notice's
// delegate (the notice keeps it unretained, as it kept the view manager before).
//
// Threads. Main thread only (the information and event drains call it there).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "Common/NUICustomAlertView.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/RunLoop.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

class ISE_SMPropSet;
class NUIConnectView;
class NUIDataArchiver;
class NUIStreamingView;

namespace SE {
class ISE_RuvuvIvizud;
class ISE_Tavrabox;
}  // namespace SE

class NUIUsageRecording;
class NUIStreamingErrorsActions;
class NUIStreamInfoActions;

// What the stream-status controller asks of the navigator that owns it. Main thread only.
class NUIStreamStatusNavigator : public virtual NUIInterfaceStateNavigator, public virtual NUIFeatureAccess {
 public:
  virtual ~NUIStreamStatusNavigator() = default;

  // ---- The interface state, the screens and the view switch
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // The screens' slots (ViewManager/NUIScreens.h): the connect screen's.
  virtual NUIScreens& screens() = 0;
  // The streaming screen (null without one).
  virtual NUIStreamingView* streamingView() = 0;
  virtual void showAcitivityIndicator(bool show) = 0;

  // ---- The stream
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the player, the connected device and the archive (each null without one).
  virtual NUIEngineHandles& handles() = 0;

  // ---- What it asks of the other features
  // The analytics recorder (the review prompt's code, the time till play, the connection's outcome and the
  // first picture's time, the usage counters).
  // (NUIFeatureAccess's usageRecording().)
  // The streaming errors (the HTTP live stream's profile read from the player and the quality it stands for).
  // (NUIFeatureAccess's streamingErrorsActions().)
  // The stream information (the HTTP live stream's resolution code, for the statistics; the statistics and
  // round-trip timers, only while the show-stats switch is on).
  // (NUIFeatureAccess's streamInfoActions().)
};

// What the other streaming features ask of the stream-status controller (reached through their
// navigators' streamStatusController()). Main thread only.
class NUIStreamStatusActions {
 public:
  virtual void showHDMINagDialog() = 0;
  // The HTTP live stream's bit rate.
  virtual int32_t httpStreamBitrate() const = 0;

 protected:
  ~NUIStreamStatusActions() = default;
};

class NUIStreamStatusController final : public NUIStreamStatusActions, public NUICustomAlertViewProtocol {
 public:
  // The user default that keeps the HDMI notice away.
  static constexpr const char* kDontShowHDMINagKey = "KDontShowHDMINag";
  // Time within which a second no-communication report does not restart the platform player.
  static constexpr std::chrono::seconds kRestartPlayerMinTime{2};

  // The navigator is not retained; it owns this controller.
  explicit NUIStreamStatusController(NUIStreamStatusNavigator& navigator);
  NUIStreamStatusController(const NUIStreamStatusController&) = delete;
  NUIStreamStatusController& operator=(const NUIStreamStatusController&) = delete;

  // The stream information set of the HTTP-live-streaming mode (information 16): aspect, signal, audio-only
  // notice, bit rate, then the platform-player control its state flags ask for. Nothing without the player,
  // the streaming screen, the archive's settings record or a set.
  void setStreamInfo(ISE_SMPropSet* info);
  // Tells the streaming view whether the content is 4:3 (picture flags bit 1 or 2); false when neither bit
  // says.
  bool setStreamingAspectRatio(uint32_t flags);
  // The video is locked (a picture is there) when picture-flags bit 9 is clear.
  static bool isVideoLockPresentInHLS(uint32_t flags);
  // Asynchronous events 4 and 5: audio-only notice off or on while the player's mode is audio and video.
  void checkIfAudioOnlyChannel(int32_t event);
  // Asynchronous event 10: the notice that the device model is no longer supported, on every tenth time.
  void handleUnsupportedTBModel();
  // From the connect screen to the streaming view: the rating prompt for the listed models (not on a
  // quality switch), main state 18, the statistics and the HDMI notice.
  void switchToStreamingView();
  // The HDMI notice (unless the user asked not to see it again, or the picture is known to come).
  void showHDMINagDialog() override;
  // The HTTP live stream's bit rate from its last information set.
  int32_t httpStreamBitrate() const override { return mHTTPStreamBitrate; }
  // The HDMI notice's buttons: the second one ("do not show again") is kept in the user defaults.
  void customAlertViewClickedButtonAtIndex(int32_t index) override;
  // State flag 0: the streaming view (from main state 5) or the statistics (in 18), the player started.
  void setStreamForBoxReady();
  // State flag 1 in main state 5 or 18: the player flushed and restarted, at most once in two seconds.
  void setStreamForBoxNoComm();
  // State flag 2 in main state 5 or 18: the player flushed.
  void setStreamForBoxRequestPlayerStop();

  // ===== State
  NUIStreamStatusNavigator& mNavigator;
  // The HTTP live stream's bit rate from its last information set (0 before one).
  int32_t mHTTPStreamBitrate = 0;
  // When the platform player was last restarted, on the main loop's monotonic clock (none yet). Kept in the
  // clock's own ticks: as floating-point seconds the uptime's rounding made some two-second gaps a little longer.
  std::optional<SE_Platform::RunLoop::Clock::time_point> mRestartPlayerTime;
};
