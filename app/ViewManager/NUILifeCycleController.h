// NUILifeCycleController: the application's life cycle, moved out of the view manager: the reachability watch
// that decides when the engine may start, the engine start-up (the start-up record, the default remote files,
// the replacement of the engine's cached configuration, the engine's start, the player with its callback, and
// the player's initialisation with the configuration's offline-mode status), the engine's shut-down, and the
// steps of going to the background (or ending) and coming back to the foreground; and the configuration values
// the user interface keeps, copied from the configuration service into the archive (ViewManager/ConfigValues.cpp).
//
// Start-up. The view manager's constructor starts the watch (startReachabilityWatch): a reachability notifier
// and a repeating 5-second tick. The engine starts on the first report or tick at which the main state is no
// longer 0 (continueInitialization, exactly once); while the terms of use are pending no engine call is made
// at all. A failed player initialisation, or a configuration whose offline-mode load is not done, leaves the
// initialising screen up (the navigator's first-screen step).
//
// What stays with the navigator, and why. The interface state, the screens, the root controller and the first
// screen (doNextStepAfterLoadView with its start-up step) are the navigator's, shared with every feature; the
// engine's event handler is the view manager's bridge (it posts to the view manager), so the navigator makes
// it anew for each start (renewEventHandler); dropping the screens and the root controller
// (cleanupViewController) and the streaming screens' teardown are the navigator's too, and its destructor
// still releases every engine object in its order, ending with this controller's uninitializeEngine.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUILifeCycleNavigator (not retained). The reachability notification is
// observed under the navigator's lifetimeOwner(), which the navigator's cleanup removes.
//
// Threads. Main thread only, except m_bAppIsInBackGround, which the event handler reads on engine threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ViewManager/EngineEntry.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Object.h"
#include "platform/ui/Reachability.h"
#include "platform/ui/Timer.h"

class NUIAnalyticsRecorder;
class NUIEngineEventsController;
class NUISettingsController;
class NUIStreamInfoController;
class NUIViVavidController;
class NUIViewManagerController;

namespace SE {
class ISE_Events;
}

// Compares two dotted version texts part by part as numbers ("3.10" is newer than "3.9"); a missing part
// counts as 0, and text after a part's digits breaks a tie by its characters. Negative, 0 or positive.
int NUICompareDottedVersions(const std::string& a, const std::string& b);

// What the life-cycle controller asks of the navigator that owns it. Main thread only.
class NUILifeCycleNavigator : public virtual NUIInterfaceStateNavigator,
                              public virtual NUISessionNavigator,
                              public virtual NUIFeatureAccess {
 public:
  virtual ~NUILifeCycleNavigator() = default;

  // ---- The engine objects, the lock of the event queues and the object notifications are observed under
  virtual NUIEngineHandles& handles() = 0;
  virtual PL::Monitor& eventMonitor() = 0;
  virtual PL::Object& lifetimeOwner() = 0;
  // Detaches the engine's event handler (when there is one) and makes a new one bound to the navigator;
  // returns it as the player's event sink.
  virtual SE::ISE_Events* renewEventHandler() = 0;

  // ---- The screens, the root controller and the first screen
  // The screens' slots (ViewManager/NUIScreens.h): the directory and settings screens'.
  virtual NUIScreens& screens() = 0;
  // The root controller (null without one).
  virtual NUIViewManagerController* rootViewController() = 0;
  // The first screen (its start-up step is the session's mViewToLaunchAtStartUp).
  virtual void doNextStepAfterLoadView() = 0;
  // Stops the player's stream and forgets the streaming screens.
  virtual void stopStreamingAndDeleteStreamingViews(bool keepDevice, bool appExit) = 0;
  // Drops every screen, the root controller, the queued events and the device rows.
  virtual void cleanupViewController() = 0;

  // ---- The other features' controllers
  // (NUIFeatureAccess's engineEventsController().)
  // (NUIFeatureAccess's viVavidController().)
  // (NUIFeatureAccess's analyticsRecorder().)
  // (NUIFeatureAccess's streamInfoController().)
  // (NUIFeatureAccess's settingsController().)
};

// What the other features ask of the life cycle (reached through their navigators' lifeCycleActions()). Main
// thread only.
class NUILifeCycleActions {
 public:
  // Whether the engine start is still to come (the terms were pending at launch); continueInitialization()
  // starts it.
  virtual bool engineStartPending() const = 0;
  virtual void continueInitialization() = 0;
  // Whether the phone has a network (the last reachability report).
  virtual bool isNetworkReachable() const = 0;
  // Tells the engine whether the network is reachable (nothing before the engine's entry point is set).
  virtual void setHttpHostResolutionStatus() = 0;
  // Copies the configuration service's values into the archived configuration record, then writes the archive
  // (nothing without the archive, its configuration record or the service).
  virtual void updateConfigData() = 0;

 protected:
  ~NUILifeCycleActions() = default;
};

class NUILifeCycleController final : public NUILifeCycleActions {
 public:
  // The configuration service's cache file in the documents folder.
  static constexpr const char* kConfigCacheFileName = "{19CDAA26-2CA8-4b77-AEA2-029AC94D0E88}.dat";
  // Seconds between two reachability ticks.
  static constexpr double kReachabilityTickSeconds = 5.0;
  // The remote-control files copied from the bundle into the documents folder when missing there.
  static const std::vector<std::string>& DefaultRemoteFiles();
  // The bundle's file behind one of those names ("Default.spr" for "Default.tpr", else the same name).
  static std::string DefaultRemoteFileSource(const std::string& documentName);

  // The navigator is not retained; it owns this controller. The engine's entry points are a copy of
  // NUIEngineEntry::Current() as it is now.
  explicit NUILifeCycleController(NUILifeCycleNavigator& navigator);
  NUILifeCycleController(const NUILifeCycleController&) = delete;
  NUILifeCycleController& operator=(const NUILifeCycleController&) = delete;

  // ---- Reachability
  // The reachability notification observed, the repeating tick scheduled, and the first status read (the
  // view manager's constructor).
  void startReachabilityWatch();
  void checkForReachability();
  void getReachabilityStatus();
  void reachabilityChanged(const PL::Notification& notification);
  void reachabilityTimerFunc(PL::Timer& timer);
  void setHttpHostResolutionStatus() override;

  // ---- Engine start-up and shut-down
  void continueInitialization() override;
  bool engineStartPending() const override { return m_bFirstTime; }
  bool isNetworkReachable() const override { return m_bNetworkReachable; }
  void createAndInitializeTPEK_SDK();
  // Copies the default remote-control files from the bundle (each only when the bundle has it and the
  // documents folder does not). The result is that of the last copy made (false when none was made).
  bool initializeRemoteControlResources();
  // A default remote file could not be copied (error: a PL result code). Nothing more is done.
  void fileOperationFailedWithError(int32_t error);
  // Replaces the engine's cached configuration with the bundle's when there is none, or when version is
  // newer than the archived one (dotted numbers).
  void checkIfReplaceDefaultConfig(const std::string& version);
  void getConfigsFromSDK();
  // The configuration values (ConfigValues.cpp).
  void updateConfigData() override;
  // Uninitialises the engine when this controller started it (the navigator's destructor, once every engine
  // object is gone).
  void uninitializeEngine();

  // ---- Background, foreground (the application delegate's calls)
  void prepareForAppExit(bool exit);
  void appEnteredForeground();
  void handleLowMemoryWarning() {}
  bool allowOpenURL() const;

  // ===== State
  NUILifeCycleNavigator& mNavigator;
  // Reachability (the network wake-up before a connection is the streaming start's).
  PL::Ref<PL::Timer> m_timerReachability;
  PL::Ref<PL::Reachability> hostReach;
  bool m_bNetworkReachable = false;
  bool m_bFirstTime = true;
  bool m_bReachablityThreadFinished = false;
  std::optional<double> m_tsNetworkReachability;
  std::atomic<bool> m_bAppIsInBackGround{false};  // read on engine threads
  // The engine's entry points this controller calls (the engine's own unless a test wraps them).
  NUIEngineEntry mEngineEntry;
  // Whether this controller started the engine (it then uninitialises it at the end).
  bool mEngineStarted = false;
};
