/*
 * Opens or creates the folder's lock file and tries a non-blocking flock, so the caller learns at
 * once whether it is held.
 */
#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace SE_Platform {

FolderLockResult LockDataFolder(const std::string& folder, std::string* error) {
  if (folder.empty()) {
    if (error) *error = "no folder";
    return FolderLockResult::Failed;
  }
  const std::string path = folder.back() == '/' ? folder + kFolderLockFile : folder + "/" + kFolderLockFile;
  // With O_NOFOLLOW a symbolic link under this name makes the open fail.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + " (" + std::strerror(errno) + ")";
    return FolderLockResult::Failed;
  }
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  // Leaving fd open keeps the lock; a second call in this process opens the file anew and gets
  // InUse.
  if (r == 0) return FolderLockResult::Taken;  // held until the process ends
  // Saved first because close may overwrite errno.
  const int why = errno;
  ::close(fd);
  if (why == EWOULDBLOCK) return FolderLockResult::InUse;
  if (error) *error = "cannot lock " + path + " (" + std::strerror(why) + ")";
  return FolderLockResult::Failed;
}

}  // namespace SE_Platform
