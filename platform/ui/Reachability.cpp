/*
 * Answers reachability questions from the stored route and reports route changes to started
 * watchers. SetRoute saves the route, collects the live watchers from a shared list under its
 * lock, then queues a notification for each on the main run loop. StartNotifier and StopNotifier
 * add the object to that list and remove it.
 */
#include "platform/ui/Reachability.h"

#include <arpa/inet.h>

#include <mutex>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Settings.h"

namespace PL {

namespace {
std::mutex gReachabilityLock;
std::vector<Reachability*>& Started() {
  static std::vector<Reachability*> list;
  return list;
}
}  // namespace

Ref<Reachability> Reachability::ForHostName(const std::string& host) {
  if (host.empty()) return {};
  return Make<Reachability>(host);
}

std::optional<Reachability::Flags> Reachability::FlagsForAddress(const std::string& ipv4) {
  in_addr a{};
  if (::inet_pton(AF_INET, ipv4.c_str(), &a) != 1) return std::nullopt;
  const int32_t route = Route();
  return Flags{route != kNotReachable, route == kReachableViaCellular};
}

int32_t Reachability::Route() {
  const int32_t r = Settings::Current().reachabilityRoute;
  // An unknown stored value counts as not reachable.
  return r == kReachableViaWiFi || r == kReachableViaCellular ? r : kNotReachable;
}

void Reachability::SetRoute(int32_t route) {
  Settings::Update([route](Settings& s) { s.reachabilityRoute = route; });
  // These references outlive the lock below: a last release runs the destructor, whose
  // StopNotifier takes the same lock and would deadlock if it were still held.
  std::vector<Ref<Reachability>> targets;
  {
    std::lock_guard<std::mutex> g(gReachabilityLock);
    for (Reachability* r : Started())
      if (r->TryRetain()) targets.push_back(Ref<Reachability>::Adopt(r));
  }
  for (auto& r : targets) Notify(r.Get());
}

void Reachability::Notify(Reachability* r) {
  Ref<Reachability> self(r);
  SE_Platform::RunLoop::Main().Perform([self] {
    // The notifier may have been stopped between queueing and running.
    if (!self->IsNotifierStarted()) return;
    NotificationCenter::Default().Post(kChangedNotification, Ref<Object>(self.Get()));
  });
}

Reachability::~Reachability() { StopNotifier(); }

bool Reachability::StartNotifier() {
  {
    std::lock_guard<std::mutex> g(gReachabilityLock);
    // A second start neither lists the object twice nor queues another first report.
    for (Reachability* r : Started())
      if (r == this) return true;
    Started().push_back(this);
  }
  Notify(this);
  return true;
}

void Reachability::StopNotifier() {
  std::lock_guard<std::mutex> g(gReachabilityLock);
  auto& list = Started();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == this) {
      list.erase(it);
      return;
    }
  }
}

bool Reachability::IsNotifierStarted() const {
  std::lock_guard<std::mutex> g(gReachabilityLock);
  for (Reachability* r : Started())
    if (r == this) return true;
  return false;
}

}  // namespace PL
