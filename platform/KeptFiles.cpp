#include "platform/KeptFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace SE_Platform {

bool MoveIfFree(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a new hard link fails when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string KeptFileName(const std::string& path, size_t n) {
  return n <= 1 ? path + ".bad" : path + ".bad." + std::to_string(n);
}

bool KeepAside(const std::string& path, std::string* keptAs) {
  if (keptAs) keptAs->clear();
  if (path.empty()) {
    errno = EINVAL;
    return false;
  }
  for (size_t n = 1; n <= kMaxKeptFiles; ++n) {
    const std::string kept = KeptFileName(path, n);
    if (MoveIfFree(path, kept)) {
      if (keptAs) *keptAs = kept;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  // Every name is taken: the earlier ones stay, this one goes.
  return ::unlink(path.c_str()) == 0;
}

}  // namespace SE_Platform
