// A notification centre: observers registered by owner and name, called when a notification of that name
// is posted.
//
// Post() calls the observers on the posting thread, in the order they were added, with no lock held
// (a snapshot is taken first). An observer removed while a post is running (by an earlier observer of the
// same post, or by another thread) is not called once the removal has returned, except by a call that had
// already begun. Owners are plain pointers that only identify
// the registrations; the centre never dereferences them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/Value.h"

namespace PL {

struct Notification {
  std::string name;
  Ref<Object> object;  // the sender, when it gave one
  Value userInfo;      // a dictionary, or null
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;

  static NotificationCenter& Default();

  // Adds an observer of `name` for owner (an empty name observes every notification).
  void AddObserver(const void* owner, const std::string& name, Observer fn);
  // Removes every registration of owner, or those of owner for one name.
  void RemoveObserver(const void* owner);
  void RemoveObserver(const void* owner, const std::string& name);
  void Post(const std::string& name, Ref<Object> object = {}, Value userInfo = {});
  // Registrations now held (for tests).
  size_t ObserverCount() const;

 private:
  struct Entry {
    const void* owner;
    std::string name;
    std::shared_ptr<Observer> fn;
    std::shared_ptr<bool> alive;
  };
  mutable std::mutex m_lock;
  std::vector<Entry> m_entries;
};

}  // namespace PL
