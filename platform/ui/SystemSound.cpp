/*
 * Keeps a process-wide registry of sound files by id and a log of the paths played, both under one
 * mutex. Create() hands out ids from a running counter, and Play() copies the path into the log,
 * so the log outlives a Dispose() of the id.
 */
#include "platform/ui/SystemSound.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>

namespace PL {

namespace {
struct Registered {
  std::string path;
  uint64_t plays = 0;
};
struct State {
  std::mutex lock;
  std::map<SystemSound::Id, Registered> sounds;
  std::vector<std::string> played;
  SystemSound::Id next = 1;
};
State& Shared() {
  static State s;
  return s;
}
}  // namespace

SystemSound::Id SystemSound::Create(const std::string& path) {
  if (path.empty()) return 0;
  struct stat st{};
  // The file is checked before the lock is taken, so slow disk access does not hold up other
  // threads. stat() turns away directories, which opening alone might accept.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (!std::ifstream(path, std::ios::binary).good()) return 0;
  State& s = Shared();
  std::lock_guard<std::mutex> g(s.lock);
  Id id = s.next++;
  // Zero means no sound, so the counter steps over it.
  if (id == 0) id = s.next++;  // after wrapping round
  s.sounds[id] = Registered{path, 0};
  return id;
}

bool SystemSound::Play(Id id) {
  State& s = Shared();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.sounds.find(id);
  if (it == s.sounds.end()) return false;
  ++it->second.plays;
  s.played.push_back(it->second.path);
  return true;
}

bool SystemSound::Dispose(Id id) {
  State& s = Shared();
  std::lock_guard<std::mutex> g(s.lock);
  return s.sounds.erase(id) > 0;
}

size_t SystemSound::RegisteredCount() {
  State& s = Shared();
  std::lock_guard<std::mutex> g(s.lock);
  return s.sounds.size();
}

uint64_t SystemSound::PlayCount(Id id) {
  State& s = Shared();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.sounds.find(id);
  return it == s.sounds.end() ? 0 : it->second.plays;
}

std::vector<std::string> SystemSound::Played() {
  State& s = Shared();
  std::lock_guard<std::mutex> g(s.lock);
  return s.played;
}

void SystemSound::Reset() {
  State& s = Shared();
  std::lock_guard<std::mutex> g(s.lock);
  // The counter is left as it is, so an id from before the reset does not soon name a new sound.
  s.sounds.clear();
  s.played.clear();
}

}  // namespace PL
