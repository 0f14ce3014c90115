/*
 * Wraps POSIX file calls and turns their failures into the kErr codes. Both ReadAll() overloads
 * share one template, which reads through a single open descriptor and enforces the size limit
 * while reading. WriteAtomically() builds the new file beside the old one and renames it into
 * place, and Copy() is a ReadAll() followed by that write, so it holds the whole file in memory.
 */
#include "platform/ui/FileManager.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/TemporaryFiles.h"
#include "platform/ui/Results.h"
#include "platform/ui/Settings.h"

namespace PL {

namespace {
// Closes a descriptor at the end of a scope.
struct Fd {
  // Negative means that nothing is owned, so the destructor closes nothing.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// write() may take fewer bytes than asked, so this goes on from where it stopped. With n of 0 it
// succeeds without reading p.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, or the loop might never end.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

template <class Buffer>
int32_t ReadInto(const std::string& path, Buffer* out, size_t maxBytes) {
  // *out is assigned only on success; after any error it keeps its old content.
  if (!out || path.empty()) return kErrInvalidArgument;
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return errno == ENOENT || errno == ENOTDIR ? kErrNotFound : kErrIO;
  struct stat st {};
  // Asking the open descriptor, not the path, makes sure the file checked is the file read.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return kErrIO;
  // Refused before any memory is taken for it.
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return kErrTooLarge;
  Buffer data;
  data.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      // The file may have grown since fstat: read on, within the limit.
      if (data.size() >= maxBytes) {
        // Exactly maxBytes are read. One byte more tells a file that just fits from one that is
        // too large.
        char probe;
        const ssize_t r = ::read(f.fd, &probe, 1);
        if (r < 0) return kErrIO;
        if (r == 0) break;
        return kErrTooLarge;
      }
      // A file of 10 bytes fills the buffer, grows it to 4106, then reads 0 and is cut back to 10.
      data.resize(std::min(maxBytes, data.size() + 4096));
    }
    const ssize_t r = ::read(f.fd, &data[got], data.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return kErrIO;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  // Drops the unused end, also when the file shrank since fstat.
  data.resize(got);
  *out = std::move(data);
  return kOK;
}
}  // namespace

std::string FileManager::DocumentsDirectory() { return Settings::Current().documentsDirectory; }

std::string FileManager::DocumentPath(const std::string& name) {
  const std::string dir = DocumentsDirectory();
  if (dir.empty() || name.empty()) return {};
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool FileManager::Exists(const std::string& path) {
  struct stat st {};
  // stat() follows symbolic links, so a link to a missing file counts as absent.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

int32_t FileManager::ReadAll(const std::string& path, std::vector<uint8_t>* out, size_t maxBytes) {
  return ReadInto(path, out, maxBytes);
}

int32_t FileManager::ReadAll(const std::string& path, std::string* out, size_t maxBytes) {
  return ReadInto(path, out, maxBytes);
}

int32_t FileManager::WriteAtomically(const std::string& path, const void* bytes, size_t n, mode_t mode) {
  if (path.empty() || path.back() == '/' || (n > 0 && !bytes)) return kErrInvalidArgument;
  const size_t slash = path.rfind('/');
  // "a.txt" gives the folder ".", "/a.txt" gives "/", and "/d/a.txt" gives "/d".
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Held locked until it is renamed or removed, so a clean-up at launch never takes it for one a killed
  // writer left (platform/TemporaryFiles.h).
  std::string tmp =
      SE_Platform::TemporaryTemplate((dir == "/" ? "" : dir) + "/" + base, SE_Platform::TemporaryStyle::Hidden);
  Fd f;
  f.fd = SE_Platform::OpenLockedTemporary(tmp);
  if (f.fd < 0) return kErrIO;
  // fchmod() sets the mode whatever the umask is. The flush must come before the rename, or a
  // crash could leave the new name on unwritten data.
  bool ok = ::fchmod(f.fd, mode & 07777) == 0 && WriteAll(f.fd, static_cast<const uint8_t*>(bytes), n) &&
            ::fsync(f.fd) == 0;
  // Renamed (or removed) while still held, then closed: the bytes are on the disk already.
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  ::close(std::exchange(f.fd, -1));
  if (!ok) return kErrIO;
  // The rename reaches the disk with the folder.
  Fd d;
  // The new file is already in place here, so a failure to open or flush the folder is not
  // reported.
  d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd >= 0) ::fsync(d.fd);
  return kOK;
}

int32_t FileManager::WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode) {
  return WriteAtomically(path, bytes.data(), bytes.size(), mode);
}

int32_t FileManager::Copy(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return kErrInvalidArgument;
  if (Exists(to)) return kErrExists;
  struct stat st {};
  // Read for the permission bits; any failure here is reported as not found.
  if (::stat(from.c_str(), &st) != 0) return kErrNotFound;
  std::vector<uint8_t> bytes;
  const int32_t r = ReadAll(from, &bytes);
  if (r != kOK) return r;
  return WriteAtomically(to, bytes, st.st_mode & 0777);
}

int32_t FileManager::Remove(const std::string& path) {
  if (path.empty()) return kErrInvalidArgument;
  if (::remove(path.c_str()) == 0) return kOK;
  return errno == ENOENT ? kErrNotFound : kErrIO;
}

int32_t FileManager::Move(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return kErrInvalidArgument;
  // Unlike Remove(), a missing source is also reported as kErrIO.
  return ::rename(from.c_str(), to.c_str()) == 0 ? kOK : kErrIO;
}

}  // namespace PL
