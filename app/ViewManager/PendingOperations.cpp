/*
 * Keeps a process-wide list of text notes, with one mutex taken for adding, copying out and
 * clearing.
 */
#include "ViewManager/PendingOperations.h"

#include <mutex>

namespace {
std::mutex gLock;
// Built on first use; callers hold gLock while they use the returned reference.
std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}
}  // namespace

namespace NUIPending {

void Note(const std::string& call) {
  std::lock_guard<std::mutex> g(gLock);
  // Bounded: a long-running program keeps only the newest notes.
  if (Notes().size() >= 65536) Notes().erase(Notes().begin(), Notes().begin() + 32768);
  Notes().push_back(call);
}

std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> g(gLock);
  return Notes();
}

void Clear() {
  std::lock_guard<std::mutex> g(gLock);
  Notes().clear();
}

}  // namespace NUIPending
