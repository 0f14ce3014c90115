// One program at a time on a data folder. Two programs that keep their state in one folder would each
// replace the other's files (whichever writes last wins), so a program takes the folder's lock at its start
// and the second start on the same folder is refused: it says the folder is in use and ends.
//
// The lock is an exclusive flock on the file kFolderLockFile of the folder (made when missing, mode 0600,
// never removed): the system lets it go when its holder ends, however it ends, so a crash or a kill never
// leaves the folder locked. The descriptor is held for the rest of the process (closed on exec).
#pragma once

#include <string>

namespace SE_Platform {

constexpr const char* kFolderLockFile = "tavra.lock";

enum class FolderLockResult { Taken, InUse, Failed };

// Takes the lock of folder for the rest of this process. InUse when another process holds it; Failed when
// the lock file cannot be made or locked (*error says why).
FolderLockResult LockDataFolder(const std::string& folder, std::string* error = nullptr);

}  // namespace SE_Platform
