/*
 * Moves an application delegate through launch, background, foreground and termination, and keeps
 * scheduled local notifications in an archive file so they survive a restart. The schedule is
 * loaded on first use; changes to it are saved and followed by re-arming a single one-shot timer
 * for the earliest entry. Notifications falling due go to the delegate, or are held in memory
 * while the application is in the background. ApplicationMain shows the required order: set the
 * delegate, bind the main loop, launch, then run.
 */
#include "platform/ui/Application.h"
#include "platform/ui/NotificationCenter.h"

#include <algorithm>

#include "platform/RunLoop.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/FileManager.h"
#include "platform/ui/KeyedArchive.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Results.h"
#include "platform/ui/Window.h"

namespace PL {

namespace {
using SE_Platform::RunLoop;

constexpr const char* kNotificationClass = "LocalNotification";

Value ToValue(const LocalNotification& n) {
  Value v(Value::DictType{}, kNotificationClass);
  v.Set("id", Value(static_cast<int64_t>(n.id)));
  v.Set("fireDate", Value(n.fireDate));
  v.Set("timeZone", Value(n.timeZone));
  v.Set("alertBody", Value(n.alertBody));
  v.Set("alertAction", Value(n.alertAction));
  v.Set("soundName", Value(n.soundName));
  v.Set("badgeNumber", Value(n.badgeNumber));
  v.Set("userInfo", Value(n.userInfo));
  return v;
}

// Rejects values of another class, and entries whose id comes out as 0: ids are handed out from 1,
// and DeliverLocalNotification takes 0 to mean not scheduled.
std::optional<LocalNotification> FromValue(const Value& v) {
  if (!v.IsDict() || v.ClassName() != kNotificationClass) return std::nullopt;
  LocalNotification n;
  const auto member = [&](const char* key) -> const Value& {
    // Static because the lambda returns a reference, which must outlive the call.
    static const Value none;
    const Value* m = v.Find(key);
    return m ? *m : none;
  };
  n.id = static_cast<uint64_t>(member("id").AsInt64());
  n.fireDate = member("fireDate").AsReal();
  n.timeZone = member("timeZone").AsString();
  n.alertBody = member("alertBody").AsString();
  n.alertAction = member("alertAction").AsString();
  n.soundName = member("soundName").AsString();
  n.badgeNumber = member("badgeNumber").AsInt32();
  n.userInfo = member("userInfo").Members();
  if (n.id == 0) return std::nullopt;
  return n;
}

// Equal dates fall back to the id, which is scheduling order: date 100 with id 7 comes before date
// 100 with id 9.
bool Earlier(const LocalNotification& a, const LocalNotification& b) {
  return a.fireDate < b.fireDate || (a.fireDate == b.fireDate && a.id < b.id);
}
}  // namespace

Application& Application::Shared() {
  static Application app;
  return app;
}

// ---- Life cycle

bool Application::Launch(const LaunchOptions& extra) {
  // A second launch is refused until Reset. SimulateTerminate does not clear this flag.
  if (m_launched) return false;
  m_launched = true;
  m_terminated = false;
  LoadNotifications();
  LaunchOptions options = extra;
  const double now = RunLoop::Main().WallNow();
  std::vector<LocalNotification> fired;
  // Takes out what fell due while the application was not running. At time 1000 with dates 900 and
  // 1200, the first is removed and offered in the launch options, and the second stays scheduled.
  for (auto it = m_scheduled.begin(); it != m_scheduled.end();) {
    if (it->fireDate <= now) {
      fired.push_back(*it);
      it = m_scheduled.erase(it);
    } else {
      ++it;
    }
  }
  if (!fired.empty()) {
    // Saved before the delegate runs, so a later start does not find the same notifications due
    // again.
    SaveNotifications();
    std::sort(fired.begin(), fired.end(), Earlier);
    // A notification supplied by the caller takes precedence over the one found here.
    if (!options.localNotification) options.localNotification = fired.front();
  }
  m_state = State::Inactive;
  if (m_delegate) m_delegate->DidFinishLaunching(*this, options);
  // The delegate may have changed the state while finishing launch, for example by entering the
  // background; activation is then skipped.
  if (m_state == State::Inactive) {
    m_state = State::Active;
    if (m_delegate) m_delegate->DidBecomeActive(*this);
    NotificationCenter::Default().Post(kApplicationDidBecomeActiveNotification);
  }
  ArmNotificationTimer();
  return true;
}

int Application::Run() {
  // A Terminate during launch has already set the flag, so the loop is not entered and its status
  // is returned directly.
  if (!m_terminated) {
    m_running = true;
    RunLoop::Main().Run();
    m_running = false;
  }
  return m_terminationStatus;
}

void Application::Terminate(int status) {
  m_terminated = true;
  m_terminationStatus = status;
  if (m_terminateHook) {
    // Calls a copy, so a hook that replaces m_terminateHook or calls Reset does not destroy the
    // function being executed.
    auto hook = m_terminateHook;
    hook(status);
  }
  if (m_running) RunLoop::Main().Stop();
}

void Application::SimulateEnterBackground() {
  if (m_state == State::Background || m_state == State::NotRunning) return;
  // Resigning is announced while the old state still stands; DidEnterBackground then sees
  // Background.
  if (m_delegate) m_delegate->WillResignActive(*this);
  NotificationCenter::Default().Post(kApplicationWillResignActiveNotification);
  m_state = State::Background;
  if (m_delegate) m_delegate->DidEnterBackground(*this);
}

void Application::SimulateEnterForeground() {
  if (m_state != State::Background) return;
  m_state = State::Inactive;
  if (m_delegate) m_delegate->WillEnterForeground(*this);
  m_state = State::Active;
  if (m_delegate) m_delegate->DidBecomeActive(*this);
  NotificationCenter::Default().Post(kApplicationDidBecomeActiveNotification);
  std::vector<LocalNotification> held;
  // Emptied before delivery, so a callback that re-enters the background or cancels notifications
  // cannot disturb this loop, and nothing is delivered again on the next return.
  held.swap(m_heldBack);
  for (const LocalNotification& n : held)
    if (m_delegate) m_delegate->DidReceiveLocalNotification(*this, n);
}

void Application::SimulateTerminate() {
  if (m_state == State::NotRunning) return;
  if (m_delegate) m_delegate->WillTerminate(*this);
  m_state = State::NotRunning;
  // Stopped after WillTerminate, so a timer armed by a notification scheduled in that callback is
  // cancelled too. ArmNotificationTimer refuses to start another in this state.
  if (m_notificationTimer) m_notificationTimer->Invalidate();
  m_notificationTimer.Reset();
  if (m_running) RunLoop::Main().Stop();
}

void Application::SimulateMemoryWarning() {
  if (m_delegate) m_delegate->DidReceiveMemoryWarning(*this);
}

bool Application::SimulateOpenURL(const std::string& url) { return m_delegate && m_delegate->HandleOpenURL(*this, url); }

// ---- Shell state

void Application::ChangeStatusBarOrientation(Orientation o) {
  if (m_delegate) m_delegate->WillChangeStatusBarOrientation(*this, o, 0.3);
  // Saved because the second callback reports the old orientation, while the first runs before the
  // change.
  const Orientation from = m_orientation;
  m_orientation = o;
  if (m_delegate) m_delegate->DidChangeStatusBarOrientation(*this, from);
}

void Application::SetStatusBarHidden(bool hidden, bool animated) {
  (void)animated;
  m_statusBarHidden = hidden;
}

Window* Application::KeyWindow() const { return Window::KeyWindow(); }

// ---- Local notifications

void Application::LoadNotifications() {
  if (m_notificationsLoaded) return;
  // Set before reading, so a missing or unreadable file also counts as loaded and is not tried
  // again until Reset.
  m_notificationsLoaded = true;
  m_scheduled.clear();
  const std::string path = FileManager::DocumentPath(kNotificationsFile);
  std::vector<uint8_t> bytes;
  if (path.empty() || FileManager::ReadAll(path, &bytes, 4u << 20) != kOK) return;
  Value root;
  if (ReadArchive(bytes.data(), bytes.size(), &root) != kOK) return;  // unreadable: start with none
  if (const Value* next = root.Find("nextId")) m_nextNotificationId = std::max<uint64_t>(1, next->AsInt64());
  if (const Value* list = root.Find("notifications"))
    for (const Value& item : list->Items())
      if (auto n = FromValue(item)) {
        m_scheduled.push_back(*n);
        // Keeps new ids above the loaded ones: a stored nextId of 3 with an entry of id 7 gives 8.
        m_nextNotificationId = std::max(m_nextNotificationId, n->id + 1);
      }
}

// Rewrites the whole schedule. The next id is stored with it so that ids of fired or cancelled
// notifications are not reused after a restart. Held-back notifications are not written, and a
// failed write leaves the schedule in memory as it was.
void Application::SaveNotifications() {
  const std::string path = FileManager::DocumentPath(kNotificationsFile);
  if (path.empty()) return;
  Value root(Value::DictType{});
  root.Set("nextId", Value(static_cast<int64_t>(m_nextNotificationId)));
  Value::ArrayType list;
  for (const LocalNotification& n : m_scheduled) list.push_back(ToValue(n));
  root.Set("notifications", Value(std::move(list)));
  std::vector<uint8_t> bytes;
  if (WriteArchive(root, &bytes) == kOK) FileManager::WriteAtomically(path, bytes, 0600);
}

void Application::ArmNotificationTimer() {
  // The old timer goes first, so at most one is pending, and none remains when the schedule is
  // empty.
  if (m_notificationTimer) m_notificationTimer->Invalidate();
  m_notificationTimer.Reset();
  if (!m_launched || m_state == State::NotRunning || m_scheduled.empty()) return;
  const auto earliest = std::min_element(m_scheduled.begin(), m_scheduled.end(), Earlier);
  // A date of 1010 at time 1000 waits 10; a date of 990 is clamped to 0 and fires as soon as the
  // loop allows.
  const double delay = std::max(0.0, earliest->fireDate - RunLoop::Main().WallNow());
  m_notificationTimer = Timer::ScheduledOn(RunLoop::Main(), delay, false, [](Timer&) { Shared().FireDueNotifications(); });
}

void Application::FireDueNotifications() {
  const double now = RunLoop::Main().WallNow();
  std::vector<LocalNotification> due;
  for (auto it = m_scheduled.begin(); it != m_scheduled.end();) {
    if (it->fireDate <= now) {
      due.push_back(*it);
      it = m_scheduled.erase(it);
    } else {
      ++it;
    }
  }
  // The schedule is saved and the timer re-armed before any delegate call, since a callback may
  // schedule or cancel. The loop below walks its own list for the same reason.
  if (!due.empty()) SaveNotifications();
  std::sort(due.begin(), due.end(), Earlier);
  ArmNotificationTimer();
  for (const LocalNotification& n : due) {
    // Tested for each notification, because a callback may send the application to the background
    // midway; the rest are then held back.
    if (m_state == State::Background)
      m_heldBack.push_back(n);
    else if (m_delegate)
      m_delegate->DidReceiveLocalNotification(*this, n);
  }
}

LocalNotification Application::Schedule(LocalNotification n) {
  // Must come first: otherwise ids would restart at 1 and the save below would overwrite the
  // stored schedule.
  LoadNotifications();
  // Replaces any id the caller set. The returned copy carries the new one, which Cancel needs to
  // find the notification.
  n.id = m_nextNotificationId++;
  m_scheduled.push_back(n);
  SaveNotifications();
  ArmNotificationTimer();
  return n;
}

void Application::Cancel(const LocalNotification& n) {
  LoadNotifications();
  auto it = std::find_if(m_scheduled.begin(), m_scheduled.end(), [&](const LocalNotification& s) { return s.id == n.id; });
  // A held-back notification has already left m_scheduled, so it is removed here before the early
  // return.
  m_heldBack.erase(std::remove_if(m_heldBack.begin(), m_heldBack.end(), [&](const LocalNotification& s) { return s.id == n.id; }),
                   m_heldBack.end());
  if (it == m_scheduled.end()) return;
  m_scheduled.erase(it);
  SaveNotifications();
  ArmNotificationTimer();
}

void Application::CancelAll() {
  LoadNotifications();
  m_heldBack.clear();
  if (m_scheduled.empty()) return;
  m_scheduled.clear();
  SaveNotifications();
  ArmNotificationTimer();
}

// Returns a sorted copy; held-back notifications are not part of it.
std::vector<LocalNotification> Application::Scheduled() {
  LoadNotifications();
  std::vector<LocalNotification> out = m_scheduled;
  std::sort(out.begin(), out.end(), Earlier);
  return out;
}

void Application::DeliverLocalNotification(const LocalNotification& n) {
  LoadNotifications();
  auto it = std::find_if(m_scheduled.begin(), m_scheduled.end(), [&](const LocalNotification& s) { return s.id == n.id; });
  // A scheduled notification is removed before delivery, so the timer does not deliver it a second
  // time.
  if (n.id != 0 && it != m_scheduled.end()) {
    m_scheduled.erase(it);
    SaveNotifications();
    ArmNotificationTimer();
  }
  if (m_delegate) m_delegate->DidReceiveLocalNotification(*this, n);
}

// ---- URL protocols

void Application::RegisterURLProtocol(const std::string& name, Ref<Object> handler) {
  // An empty name is ignored, and registering a name again replaces its handler.
  if (!name.empty()) m_protocols[name] = std::move(handler);
}

void Application::UnregisterURLProtocol(const std::string& name) { m_protocols.erase(name); }

Ref<Object> Application::URLProtocol(const std::string& name) const {
  auto it = m_protocols.find(name);
  return it == m_protocols.end() ? Ref<Object>() : it->second;
}

void Application::Reset() {
  if (m_notificationTimer) m_notificationTimer->Invalidate();
  m_notificationTimer.Reset();
  m_delegate = nullptr;
  m_state = State::NotRunning;
  m_launched = false;
  m_running = false;
  m_terminated = false;
  m_terminationStatus = 0;
  m_terminateHook = nullptr;
  m_badge = 0;
  m_idleTimerDisabled = false;
  m_orientation = Orientation::LandscapeRight;
  m_statusBarHidden = false;
  m_networkActivityVisible = false;
  // Only the memory is reset, not the file: the next use loads the saved schedule again.
  m_notificationsLoaded = false;
  m_scheduled.clear();
  m_heldBack.clear();
  m_nextNotificationId = 1;
  m_protocols.clear();
  m_openedURLs.clear();
}

// Records the URL without opening anything; true means just that it was not empty.
bool Application::OpenURL(const std::string& url) {
  if (url.empty()) return false;
  m_openedURLs.push_back(url);
  return true;
}

int ApplicationMain(int argc, char** argv, ApplicationDelegate* delegate) {
  (void)argc, (void)argv;
  Application& app = Application::Shared();
  app.SetDelegate(delegate);
  // Bound before Launch, which may arm a timer on this loop.
  RunLoop::Main().BindToCurrentThread();
  app.Launch();
  return app.Run();
}

}  // namespace PL
