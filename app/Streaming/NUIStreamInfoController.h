// NUIStreamInfoController: the statistics of a running stream, moved out of the view manager: the 2 s
// statistics tick that fills a NUIStreamInfo record for the streaming view's overlay (the HTTP live
// stream's values, or the native stream's frame rate, bit rate and picture size read from the player, with
// the stream type and the network's reachability), the 5 s round-trip tick that asks the player to measure
// (player property 228), the two repeating timers on the main run loop that run them while the
// configuration's show-stats switch is on, the HTTP live stream's resolution code that the tick turns into
// a picture size, and the round-trip-time log that takes the process's diagnostics (no caller). It runs no
// command of its own.
//
// What stays with the navigator, and why. The HTTP live stream's information set (setStreamInfo) is the
// stream-status controller's (Streaming/NUIStreamStatusController.h): it sets the streaming view's aspect,
// signal and audio-only notice, counts a bit-rate drop and starts, restarts and flushes the platform player,
// whether the statistics are on or not; of what it reads it hands this controller, through the navigator,
// the resolution code (mHTTPStreamResolution, read by the statistics alone). The stream's bit rate from that
// set is read by the options bar's bit-rate refresh too, and the HTTP live stream's profile is written by the
// successful start and read by the options bar, so the navigator lends the one (httpStreamBitrate) and the
// other is the session's (mHLSMariProfile). The round-trip time the player
// measures comes back as an asynchronous event, which the view manager's event drain writes into the
// streaming view's record. The player, the streaming screen, the archive, the connection mode and the
// network's state are shared with every other streaming feature.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIStreamInfoNavigator (not retained). The controller owns both timers,
// which reach it through the controller's liveness token (cleared when the controller goes, so a tick after
// that does nothing), and the log file. The view manager sits the controller where the two timers stood
// among its own, and stops them there (stopStatistics) wherever the stream stops.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUISessionState.h"
#include "platform/ui/Object.h"
#include "platform/ui/Timer.h"

class NUIStreamingActions;
class NUIDataArchiver;
class NUIStreamingView;

namespace SE {
class ISE_RuvuvIvizud;
}  // namespace SE

class NUIUsageRecording;
class NUIStreamStatusActions;

// What the stream-information controller asks of the navigator that owns it. Main thread only.
class NUIStreamInfoNavigator : public virtual NUISessionNavigator, public virtual NUIFeatureAccess {
 public:
  virtual ~NUIStreamInfoNavigator() = default;

  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the archive (its configuration's show-stats switch) and the player, each null without one.
  virtual NUIEngineHandles& handles() = 0;
  // The streaming screen (null without one).
  virtual NUIStreamingView* streamingView() = 0;
  // The stream's control (Streaming/NUIStreamingController.h): whether the stream comes through the relay
  // rather than directly.
  // (NUIFeatureAccess's streamingActions().)
  // (The HTTP live stream's profile in use is the session's mHLSMariProfile.)

  // ---- What it asks of the other features
  // The analytics recorder (whether the phone is on Wi-Fi).
  // (NUIFeatureAccess's usageRecording().)
  // The stream status (the HTTP live stream's bit rate from its last information set).
  // (NUIFeatureAccess's streamStatusActions().)
};

// What the other streaming features ask of the stream-information controller (reached through their
// navigators' streamInfoController()). Main thread only.
class NUIStreamInfoActions {
 public:
  virtual void createStreamInfoAndRttRefreshTimer() = 0;
  virtual void streamInfoTimerTriggered(PL::Timer* timer) = 0;
  // The HTTP live stream's resolution code.
  virtual void setHTTPStreamResolution(int32_t code) = 0;

 protected:
  ~NUIStreamInfoActions() = default;
};

class NUIStreamInfoController final : public NUIStreamInfoActions {
 public:
  // The timers' periods, in seconds.
  static constexpr double kStreamInfoSeconds = 2.0;
  static constexpr double kRttRefreshSeconds = 5.0;

  // The navigator is not retained; it owns this controller.
  explicit NUIStreamInfoController(NUIStreamInfoNavigator& navigator);
  // Clears the liveness token and stops the statistics (stopStatistics).
  ~NUIStreamInfoController();
  NUIStreamInfoController(const NUIStreamInfoController&) = delete;
  NUIStreamInfoController& operator=(const NUIStreamInfoController&) = delete;

  // Width and height of an HTTP-live-streaming resolution code; false (both left as they are) for an unknown
  // code.
  static bool HlsResolutionSize(int32_t code, int32_t& width, int32_t& height);

  // Only while the show-stats switch is on: starts each timer that is not running yet (the statistics tick
  // every 2 s, the round-trip tick every 5 s, both repeating, on the main run loop).
  void createStreamInfoAndRttRefreshTimer() override;
  // The HTTP live stream's resolution code from its information set.
  void setHTTPStreamResolution(int32_t code) override { mHTTPStreamResolution = code; }
  // The statistics tick (timer null when called once at a start): a new record for the streaming view.
  // Nothing while the show-stats switch is off.
  void streamInfoTimerTriggered(PL::Timer* timer) override;
  // The round-trip tick: player property 228 set to 1. Nothing while the show-stats switch is off.
  void rttRefreshTimerTriggered(PL::Timer* timer);
  // Closes an open log, then sends the process's diagnostics (standard error) to a new owner-only log in
  // the documents folder named by the connection kind, the network, LAN or WAN and the date (no caller).
  void redirectNSLogToDocumentFolder();
  // Stops the statistics where the stream stops: both timers invalidated and dropped, the log closed.
  void stopStatistics();
  // Closes the round-trip-time log when one is open.
  void closeRttLogFile();

  // ===== State
  NUIStreamInfoNavigator& mNavigator;
  // The two timers (null while none runs).
  PL::Ref<PL::Timer> mStreamInfoTimer;
  PL::Ref<PL::Timer> mRttRefreshTimer;
  // The HTTP live stream's resolution code from its last information set (written by the navigator).
  int32_t mHTTPStreamResolution = 0;
  // The round-trip-time log (null while none is open).
  FILE* m_rttLogFile = nullptr;

 private:
  // Tells the timers whether this controller still exists.
  std::shared_ptr<NUIStreamInfoController*> mLiveness = std::make_shared<NUIStreamInfoController*>(this);
};
