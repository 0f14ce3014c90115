// Network reachability, answered from a setting: the stand-in never sends a packet or resolves a name.
//
// The route (none, Wi-Fi, cellular) is the reachability-route setting; SetRoute() changes it (the test
// control) and posts kChangedNotification, with the reachability object as the notification's object, on
// the main run loop for every object whose notifier is started. StartNotifier() also posts one first report
// on the main loop, as the system does once a host name has been resolved. Objects are kept in the
// notifier list by plain pointers: releasing the last reference stops the notifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/Object.h"

namespace PL {

class Reachability : public Object {
 public:
  static constexpr const char* kChangedNotification = "ReachabilityChangedNotification";
  static constexpr int32_t kNotReachable = 0;
  static constexpr int32_t kReachableViaWiFi = 1;
  static constexpr int32_t kReachableViaCellular = 2;

  struct Flags {
    bool reachable = false;
    bool cellular = false;
  };

  // A watcher of a host name; null for an empty name.
  static Ref<Reachability> ForHostName(const std::string& host);
  // The flags of the route to a numeric IPv4 address; none when the text is not one.
  static std::optional<Flags> FlagsForAddress(const std::string& ipv4);

  // The route now: kNotReachable, kReachableViaWiFi or kReachableViaCellular.
  static int32_t Route();
  // Sets the route and notifies every started notifier (from any thread).
  static void SetRoute(int32_t route);

  ~Reachability() override;
  const std::string& Host() const { return m_host; }
  bool StartNotifier();
  void StopNotifier();
  bool IsNotifierStarted() const;
  int32_t CurrentStatus() const { return Route(); }

 private:
  template <class T, class... Args>
  friend Ref<T> Make(Args&&... args);  // the one maker of objects with private constructors
  explicit Reachability(std::string host) : m_host(std::move(host)) {}
  static void Notify(Reachability* r);

  const std::string m_host;
};

}  // namespace PL
