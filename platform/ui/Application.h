// The application object: life cycle, the shell's state (icon badge, idle timer, status bar), local
// notifications and the URL-protocol registry.
//
// ApplicationMain() launches the application (the delegate's DidFinishLaunching) and runs the main loop on
// the calling thread until Terminate(). Tests do the same steps one by one: Launch(), then drive the main
// loop themselves (RunLoop::RunUntil / Advance), and Simulate...() for the life-cycle events the system
// would send. Terminate() never ends the process: it records the status, calls the terminate hook (tests
// observe it there) and stops the main loop when ApplicationMain() runs it.
//
// Local notifications: Schedule() keeps a notification (with an id of its own) in a file of the documents
// folder (kNotificationsFile, written atomically, mode 0600) and arms a main-loop timer at its fire date on
// the loop's calendar clock. A notification whose date comes while the application runs is taken off the
// list and delivered to the delegate's DidReceiveLocalNotification (held back while in the background and
// delivered on the return to the foreground). One whose date passed while the application was not running
// is taken off the list at the next Launch(), and the earliest of those is offered as the launch option.
//
// Everything here is for the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Object.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"

namespace PL {

class Application;
class Window;

// The sound name that asks for the system's default notification sound.
inline constexpr const char* kLocalNotificationDefaultSound = "default";

struct LocalNotification {
  uint64_t id = 0;      // given by Schedule(); 0 for a notification never scheduled
  double fireDate = 0;  // seconds since 1970
  std::string timeZone;
  std::string alertBody;
  std::string alertAction;
  std::string soundName;
  int32_t badgeNumber = 0;
  Value::DictType userInfo;  // text or number values
};

struct LaunchOptions {
  std::optional<LocalNotification> localNotification;
  std::optional<std::string> url;
};

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool DidFinishLaunching(Application& app, const LaunchOptions& options) {
    (void)app, (void)options;
    return true;
  }
  virtual void DidEnterBackground(Application& app) { (void)app; }
  virtual void WillEnterForeground(Application& app) { (void)app; }
  virtual void WillTerminate(Application& app) { (void)app; }
  virtual void DidReceiveMemoryWarning(Application& app) { (void)app; }
  virtual void DidReceiveLocalNotification(Application& app, const LocalNotification& n) { (void)app, (void)n; }
  virtual bool HandleOpenURL(Application& app, const std::string& url) {
    (void)app, (void)url;
    return false;
  }
  virtual void WillResignActive(Application& app) { (void)app; }
  virtual void DidBecomeActive(Application& app) { (void)app; }
  virtual void WillChangeStatusBarOrientation(Application& app, Orientation to, double duration) {
    (void)app, (void)to, (void)duration;
  }
  virtual void DidChangeStatusBarOrientation(Application& app, Orientation from) { (void)app, (void)from; }
};

class Application {
 public:
  static constexpr const char* kNotificationsFile = "LocalNotifications.dat";
  enum class State { NotRunning, Active, Inactive, Background };

  static Application& Shared();

  ApplicationDelegate* Delegate() const { return m_delegate; }
  // The delegate is not owned.
  void SetDelegate(ApplicationDelegate* d) { m_delegate = d; }
  State GetState() const { return m_state; }

  // ---- Life cycle
  // Reads the scheduled notifications, calls DidFinishLaunching with the options (extra's URL, and a
  // notification that fired while the application was not running) and DidBecomeActive. False when
  // already launched.
  bool Launch(const LaunchOptions& extra = {});
  // Runs the main loop on the calling thread until Terminate(); answers the termination status.
  int Run();
  void Terminate(int status);
  bool TerminateRequested() const { return m_terminated; }
  int TerminationStatus() const { return m_terminationStatus; }
  void SetTerminateHook(std::function<void(int status)> hook) { m_terminateHook = std::move(hook); }
  // What the system sends: each calls the delegate (background also resigns active first; foreground ends
  // with DidBecomeActive and the delivery of notifications held back).
  void SimulateEnterBackground();
  void SimulateEnterForeground();
  void SimulateTerminate();
  void SimulateMemoryWarning();
  bool SimulateOpenURL(const std::string& url);

  // ---- Shell state
  int32_t IconBadgeNumber() const { return m_badge; }
  void SetIconBadgeNumber(int32_t n) { m_badge = n; }
  bool IdleTimerDisabled() const { return m_idleTimerDisabled; }
  void SetIdleTimerDisabled(bool d) { m_idleTimerDisabled = d; }
  Orientation StatusBarOrientation() const { return m_orientation; }
  // Changes the orientation around the delegate's will-change and did-change calls (Window::RotateTo).
  void ChangeStatusBarOrientation(Orientation o);
  bool IsStatusBarHidden() const { return m_statusBarHidden; }
  void SetStatusBarHidden(bool hidden, bool animated);
  // The status bar's network-activity indicator (shown while a request the user waits for runs).
  bool IsNetworkActivityIndicatorVisible() const { return m_networkActivityVisible; }
  void SetNetworkActivityIndicatorVisible(bool visible) { m_networkActivityVisible = visible; }
  // The key window, or null.
  Window* KeyWindow() const;

  // ---- Local notifications
  // Schedules n (its id is replaced by a new one) and answers the scheduled copy.
  LocalNotification Schedule(LocalNotification n);
  // Cancels the scheduled notification with n's id (nothing when there is none).
  void Cancel(const LocalNotification& n);
  void CancelAll();
  // The scheduled notifications, earliest first.
  std::vector<LocalNotification> Scheduled();
  // Delivers n to the delegate now, as when its date comes (and takes it off the list).
  void DeliverLocalNotification(const LocalNotification& n);

  // ---- URL protocols (a registry of handlers by name; the handler is not used here)
  void RegisterURLProtocol(const std::string& name, Ref<Object> handler = {});
  void UnregisterURLProtocol(const std::string& name);
  bool IsURLProtocolRegistered(const std::string& name) const { return m_protocols.count(name) != 0; }
  Ref<Object> URLProtocol(const std::string& name) const;

  // ---- Opening addresses outside the application
  // Hands the address to the system's handler; headless, the address is only recorded (no handler runs).
  // False for an empty address.
  bool OpenURL(const std::string& url);
  const std::vector<std::string>& OpenedURLs() const { return m_openedURLs; }

  // Back to a freshly started application (delegate, state, notifications in memory, registry, hooks).
  // The notifications file stays. For tests.
  void Reset();

 private:
  Application() = default;
  void LoadNotifications();
  void SaveNotifications();
  void ArmNotificationTimer();
  void FireDueNotifications();

  ApplicationDelegate* m_delegate = nullptr;
  State m_state = State::NotRunning;
  bool m_launched = false;
  bool m_running = false;
  bool m_terminated = false;
  int m_terminationStatus = 0;
  std::function<void(int)> m_terminateHook;
  int32_t m_badge = 0;
  bool m_idleTimerDisabled = false;
  Orientation m_orientation = Orientation::LandscapeRight;
  bool m_statusBarHidden = false;
  bool m_networkActivityVisible = false;
  bool m_notificationsLoaded = false;
  std::vector<LocalNotification> m_scheduled;
  std::vector<LocalNotification> m_heldBack;
  uint64_t m_nextNotificationId = 1;
  Ref<Timer> m_notificationTimer;
  std::map<std::string, Ref<Object>> m_protocols;
  std::vector<std::string> m_openedURLs;
};

// Launches the application with delegate and runs it; answers the status given to Terminate().
int ApplicationMain(int argc, char** argv, ApplicationDelegate* delegate);

}  // namespace PL
