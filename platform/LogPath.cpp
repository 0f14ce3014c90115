/*
 * Holds one process-wide path under a mutex; readers get a pointer into the stored string itself.
 */
#include "platform/LogPath.h"

#include <mutex>

namespace {

std::mutex gPathLock;
std::string gPath;

}  // namespace

void SetLogFilePath(const std::string& path) {
  std::lock_guard<std::mutex> held(gPathLock);
  gPath = path;
}

const char* getLogFilePath() {
  std::lock_guard<std::mutex> held(gPathLock);
  return gPath.empty() ? nullptr : gPath.c_str();
}
