/*
 * Keeps a mutex-guarded list of registrations and delivers each post from a copy of the matching
 * ones. Copies share the callback and the alive flag with the list, so a removal reaches posts
 * already under way. Callbacks run unlocked, so they may add, remove or post themselves.
 */
#include "platform/ui/NotificationCenter.h"

#include <algorithm>

namespace PL {

NotificationCenter& NotificationCenter::Default() {
  static NotificationCenter center;
  return center;
}

void NotificationCenter::AddObserver(const void* owner, const std::string& name, Observer fn) {
  std::lock_guard<std::mutex> g(m_lock);
  m_entries.push_back(Entry{owner, name, std::make_shared<Observer>(std::move(fn)), std::make_shared<bool>(true)});
}

void NotificationCenter::RemoveObserver(const void* owner) {
  // Declared before the guard so that it is destroyed after the unlock: destroying a callback may
  // run destructors that call back into the centre, and m_lock is not recursive.
  std::vector<Entry> dropped;
  std::lock_guard<std::mutex> g(m_lock);
  auto it = std::stable_partition(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.owner != owner; });
  // Flags are cleared before the move below, which leaves these alive pointers null.
  for (auto k = it; k != m_entries.end(); ++k) *k->alive = false;
  dropped.assign(std::make_move_iterator(it), std::make_move_iterator(m_entries.end()));
  m_entries.erase(it, m_entries.end());
}

void NotificationCenter::RemoveObserver(const void* owner, const std::string& name) {
  std::vector<Entry> dropped;
  std::lock_guard<std::mutex> g(m_lock);
  auto it = std::stable_partition(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& e) { return e.owner != owner || e.name != name; });
  for (auto k = it; k != m_entries.end(); ++k) *k->alive = false;
  dropped.assign(std::make_move_iterator(it), std::make_move_iterator(m_entries.end()));
  m_entries.erase(it, m_entries.end());
}

void NotificationCenter::Post(const std::string& name, Ref<Object> object, Value userInfo) {
  std::vector<Entry> matching;
  {
    std::lock_guard<std::mutex> g(m_lock);
    for (const Entry& e : m_entries)
      if (e.name.empty() || e.name == name) matching.push_back(e);
  }
  const Notification n{name, std::move(object), std::move(userInfo)};
  for (const Entry& e : matching) {
    {
      // The flag is checked again just before each call, since an earlier callback may have
      // removed this observer.
      std::lock_guard<std::mutex> g(m_lock);
      if (!*e.alive) continue;
    }
    (*e.fn)(n);
  }
}

size_t NotificationCenter::ObserverCount() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_entries.size();
}

}  // namespace PL
