// NUIEngineEventsController: the engine's events on the main thread, moved out of the view manager: the
// queues the event handler (SDKEventHandler.h) fills on engine threads and the drains that empty them on the
// main thread (operation completions, error codes, asynchronous events, information reports, offline-mode
// refreshes and the connection statuses the streaming-errors controller takes), the favourite-update
// completion, and the steps the drains lead to: the player-initialised step, the end of a stop and the seek
// after a channel or input change. The offline-mode refreshes of the favourite and master lists go to the
// favourites controller (Guide/NUIFavoritesController.h), the device list's to the directory controller. It
// runs no command of its own.
//
// What stays with the navigator, and why. The interface state, the screens, the view switch and the screen
// the current main state shows (getViewToRemove) are shared with every feature; the player, the account
// session, the configuration service and the directory lists with the account error are the view manager's
// engine objects, read by most features; what a record asks of another feature goes
// to that feature's controller through the navigator's accessor. The lock is the navigator's event monitor:
// the directory lists, the account error and the Vi Vavid controller's report queues are guarded by the same
// lock, so there is one lock for all of them.
//
// Drains. Every drain runs one loop: while its queue holds records, take the first under the event monitor,
// let the lock go, and handle the record (the navigator and the other controllers are called with no lock
// held). An engine thread may append while a record is handled; the loop takes the new record before it
// returns. Asynchronous events wait while there is no streaming view.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIEngineEventsNavigator (not retained). A queue holds the only reference to
// each of its records.
//
// Threads. enqueue runs on any thread (engine threads); everything else on the main thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Base/Base.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

class NUIScreenMaking;
class ISE_ConfigService;
class NUIAccountActions;
class NUIAnalyticsRecorder;
class NUIChannelOverlaysController;
class NUIConnectView;
class NUIDataArchiver;
class NUIDirectoryController;
class NUIFavoritesController;
class NUIGuideController;
class NUILifeCycleActions;
class NUIOptionsBarController;
class NUISDKEvent;
class NUIStreamStatusController;
class NUIStreamingActions;
class NUIStreamingErrorsController;
class NUIStreamingView;

namespace SE {
class ISE_RuvuvIvizud;
class ISE_TACSession;
}  // namespace SE

// What the engine-events controller asks of the navigator that owns it. Main thread only, except
// eventMonitor, which engine threads call too.
class NUIEngineEventsNavigator : public virtual NUIInterfaceStateNavigator,
                                 public virtual NUISessionNavigator,
                                 public virtual NUIFeatureAccess {
 public:
  virtual ~NUIEngineEventsNavigator() = default;

  // ---- The lock of the queues (and of the directory lists, the account error and the Vi Vavid reports)
  virtual PL::Monitor& eventMonitor() = 0;

  // ---- The interface state, the screens and the view switch
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // The field holding the screen of the current main state (null for none); stops streaming first in the
  // states that stream or connect.
  virtual PL::Ref<PL::View>* getViewToRemove() = 0;
  // The root view while the root controller's view is loaded (null otherwise).
  virtual PL::View* overlaysRootView() = 0;
  // Makes the root controller when there is none; the start-up step; the next step after the root view
  // loaded.
  virtual void createViewController() = 0;
  // The screen factories (the start-up screen's choice; the stream stopped and the home screen back).
  // (NUIFeatureAccess's screenMaking().)
  virtual void doNextStepAfterLoadView() = 0;
  // The screens' slots (ViewManager/NUIScreens.h): the streaming screen's, the audio-only overlay's, the
  // login screen's and the connect screen's.
  virtual NUIScreens& screens() = 0;
  // The streaming screen (null without one, or of another kind).
  virtual NUIStreamingView* streamingView() = 0;

  // ---- The engine objects
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the player (null without one), the account session and the configuration service (set when the
  // player is initialised) and the archive.
  virtual NUIEngineHandles& handles() = 0;
  // Under eventMonitor: the account error set to error and both directory lists dropped.
  virtual void dropDirectoryListsWithError(int32_t error) = 0;
  // (Whether the logs were sent as the application left, and whether a guide-only configuration load, not a
  // stream, runs, are the session's.)

  // ---- Steps of other groups
  // The stream's control: the firmware check of the connected device, the remote list's reload.
  // (NUIFeatureAccess's streamingActions().)

  // ---- The other features' controllers
  // (NUIFeatureAccess's streamingErrorsController().)
  // (NUIFeatureAccess's streamStatusController().)
  // (NUIFeatureAccess's optionsBarController().)
  // (NUIFeatureAccess's channelOverlaysController().)
  // (NUIFeatureAccess's directoryController().)
  // The account controller (the login's answer, its logout).
  // (NUIFeatureAccess's accountActions().)
  // (NUIFeatureAccess's guideController().)
  // The favourites controller, which stores the channel lists an offline refresh brings and hands them on.
  // (NUIFeatureAccess's favoritesController().)
  // (NUIFeatureAccess's analyticsRecorder().)
  // The life cycle (the configuration service's values copied into the archive).
  // (NUIFeatureAccess's lifeCycleActions().)
};

// The player statuses the engine reported, as the streaming-errors controller takes them (the engine-events
// controller's queue, reached through its navigator's engineEventsController()). Main thread only.
class NUIStatusChanges {
 public:
  virtual bool takeStatusChange(int32_t& status) = 0;

 protected:
  ~NUIStatusChanges() = default;
};

class NUIEngineEventsController final : public NUIStatusChanges {
 public:
  using Queue = std::vector<PL::Ref<PL::Object>>;

  // The navigator is not retained; it owns this controller.
  explicit NUIEngineEventsController(NUIEngineEventsNavigator& navigator);
  NUIEngineEventsController(const NUIEngineEventsController&) = delete;
  NUIEngineEventsController& operator=(const NUIEngineEventsController&) = delete;

  // Appends record to the queue under the event monitor. Any thread; the caller posts the queue's drain.
  void enqueue(Queue NUIEngineEventsController::*queue, PL::Ref<PL::Object> record);
  // Empties every queue (what the records hold goes with them). The caller holds the event monitor.
  void clearQueuesLocked();

  // ---- Drains (main thread; the event handler posts them)
  // Operation completions (mOnOperationCompleteEventQueue).
  void handleOnOperationComplete();
  // Error codes (mErrorQueue): 49-53 device events, 7 connection lost, 6 taken over.
  void handleOnErrorEvent();
  // Asynchronous events (mAsyncEventQueue); they wait while there is no streaming view.
  void handleOnAsyncEvent();
  // Information reports (mAsyncInfoQueue); every set taken is released.
  void handleOnAsyncInfo();
  // Offline-mode refreshes (mRefreshEventQueue): the favourite and master lists go to the favourites
  // controller, the device list to the directory controller.
  void handleOnRefreshEvent();
  // The next connection status of mStatusQueue, taken under the event monitor; false when there is none.
  bool takeStatusChange(int32_t& status) override;
  // A favourite-update completion (null ignored); the record is the caller's.
  void handleFavoriteUpdateComplete(NUISDKEvent* record);

  // ---- Steps
  // The player reported operation 18: takes the account session, the configuration service and the
  // guide manager, then goes on to the first screen.
  void playerInitialized(int32_t result);
  // The player reported the end of a stop.
  void operationStopped(int32_t result);
  void checkForStreamingViewAndSeekPlayer();
  // The signal state an HDMI status change shows, from the player's HDMI source-connected, HDMI video and
  // copy-protection bytes (1, 1 and 0 stand for unreadable): {present, event}.
  static std::pair<bool, int32_t> HdmiSignalState(int8_t connected, int8_t video, int8_t hdcp);

  // ===== State
  NUIEngineEventsNavigator& mNavigator;
  // The queues, filled on engine threads under the navigator's event monitor and drained on the main thread.
  Queue mOnOperationCompleteEventQueue;
  Queue mAsyncEventQueue;
  Queue mAsyncInfoQueue;
  Queue mStatusQueue;
  Queue mErrorQueue;
  Queue mRefreshEventQueue;
};
