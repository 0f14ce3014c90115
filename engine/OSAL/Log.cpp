#include "OSAL/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "OSAL/LogWrite.h"
#include "platform/LogPath.h"

namespace SE_OSAL {
namespace {

constexpr size_t kLogBufferSize = 10240;

struct CSE_Log {
  std::unique_ptr<char[]> buffer = SE_MakeUniqueArray<char>(kLogBufferSize);  // null: logging stays off
  FILE* file = nullptr;
  std::string path;    // of the open file
  size_t written = 0;  // bytes in the open file
  SE_Mutex lock;
  ~CSE_Log() {
    if (file) std::fclose(file);
  }
};

CSE_Log& gSElog() {
  static CSE_Log log;
  return log;
}

// The file at path becomes the older log (replacing the one there), when it is a file.
void MoveToOlder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  ::rename(path.c_str(), (path + kLogFileOlderSuffix).c_str());
}

// A new, empty log file at path, readable by its owner only ("w+": read and write, made or emptied).
FILE* OpenNew(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "w+");
  if (!f) ::close(fd);
  return f;
}

// One line into the log file, for both writers below. A line that would take the file past its bound moves
// the file to the older name first and begins a new one.
void WriteLine(const char* format, va_list args) {
  if (!format) return;
  CSE_Log& log = gSElog();
  SE_LockGuard g(log.lock);
  if (!log.file || !log.buffer) return;
  std::vsnprintf(log.buffer.get(), kLogBufferSize, format, args);
  const size_t line = std::strlen(log.buffer.get()) + 1;
  if (log.written > 0 && log.written + line > kLogFileMaxBytes) {
    std::fclose(log.file);
    MoveToOlder(log.path);
    log.file = OpenNew(log.path);
    log.written = 0;
    if (!log.file) return;
  }
  std::fputs(log.buffer.get(), log.file);
  std::fputc('\n', log.file);
  std::fflush(log.file);
  log.written += line;
}

}  // namespace

bool ISE_Log::SE_Initialize() {
  CSE_Log& log = gSElog();
  SE_LockGuard g(log.lock);
  if (!log.buffer) return false;
  if (log.file) return true;
  const char* path = getLogFilePath();
  if (!path) return false;
  log.path = path;
  // The previous run's log stays beside the new one.
  MoveToOlder(log.path);
  log.file = OpenNew(log.path);
  log.written = 0;
  return log.file != nullptr;
}

bool ISE_Log::SE_IsOpen() {
  CSE_Log& log = gSElog();
  SE_LockGuard g(log.lock);
  return log.file != nullptr;
}

void ISE_Log::SE_Close() {
  CSE_Log& log = gSElog();
  SE_LockGuard g(log.lock);
  if (log.file) std::fclose(log.file);
  log.file = nullptr;
  log.written = 0;
}

void ISE_Log::SE_Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

void SE_LogWrite(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

bool SE_LogOpen() { return ISE_Log::SE_Initialize(); }

void SE_LogNotice(const char* format, ...) {
  if (!format) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  SE_LogWrite("%s", text);
}

}  // namespace SE_OSAL
