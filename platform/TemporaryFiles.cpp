#include "platform/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace SE_Platform {

namespace {

constexpr size_t kRandomChars = 6;
constexpr std::string_view kSuffixMark = ".tmp-";
// A temporary file removed by a concurrent clean-up before its writer locked it is remade at most this often.
constexpr int kOpenTries = 8;

bool IsRandomChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool EndsWithRandomChars(std::string_view name) {
  if (name.size() < kRandomChars) return false;
  for (size_t i = name.size() - kRandomChars; i < name.size(); ++i)
    if (!IsRandomChar(name[i])) return false;
  return true;
}

// Closes a descriptor at the end of a scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string TemporaryTemplate(const std::string& path, TemporaryStyle style) {
  if (style == TemporaryStyle::Suffixed) return path + std::string(kSuffixMark) + "XXXXXX";
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base + ".XXXXXX";
}

bool IsTemporaryName(std::string_view name) {
  if (!EndsWithRandomChars(name)) return false;
  const std::string_view head = name.substr(0, name.size() - kRandomChars);
  // Suffixed: name + ".tmp-", with a name before it.
  if (head.size() > kSuffixMark.size() && head.substr(head.size() - kSuffixMark.size()) == kSuffixMark)
    return true;
  // Hidden: "." + name + ".", with a name between the dots.
  return head.size() >= 3 && head.front() == '.' && head.back() == '.';
}

int OpenLockedTemporary(std::string& templ) {
  const std::string pattern = templ;
  for (int i = 0; i < kOpenTries; ++i) {
    templ = pattern;
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    int r;
    do {
      r = ::flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    struct stat st {};
    if (r != 0 || ::fstat(fd, &st) != 0) {
      const int e = errno;
      ::unlink(templ.c_str());
      ::close(fd);
      errno = e;
      return -1;
    }
    // Still linked: no clean-up removed it before the lock was ours, and none will while we hold it.
    if (st.st_nlink > 0) return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

size_t RemoveStaleTemporaryFiles(const std::string& dir) {
  if (dir.empty()) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  size_t removed = 0;
  while (const dirent* e = ::readdir(d)) {
    if (!IsTemporaryName(e->d_name)) continue;
    const std::string path = prefix + e->d_name;
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f.fd < 0) continue;
    struct stat held {};
    if (::fstat(f.fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) continue;
    // A writer that is alive holds the lock: its file is in use.
    if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) continue;
    // The name must still be the file we locked (not one made under the same name since).
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace SE_Platform
