#include "OSAL/Log.h"

#include <cstdarg>
#include <memory>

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
  SE_Mutex lock;
  ~CSE_Log() {
    if (file) std::fclose(file);
  }
};

CSE_Log& gSElog() {
  static CSE_Log log;
  return log;
}

// One line into the log file, for both writers below.
void WriteLine(const char* format, va_list args) {
  if (!format) return;
  CSE_Log& log = gSElog();
  SE_LockGuard g(log.lock);
  if (!log.file || !log.buffer) return;
  std::vsnprintf(log.buffer.get(), kLogBufferSize, format, args);
  std::fputs(log.buffer.get(), log.file);
  std::fputc('\n', log.file);
  std::fflush(log.file);
}

}  // namespace

bool ISE_Log::SE_Initialize() {
  CSE_Log& log = gSElog();
  SE_LockGuard g(log.lock);
  if (!log.buffer) return false;
  if (log.file) return true;
  const char* path = getLogFilePath();
  if (!path) return false;
  log.file = std::fopen(path, "w+");
  return log.file != nullptr;
}

bool ISE_Log::SE_IsOpen() {
  CSE_Log& log = gSElog();
  SE_LockGuard g(log.lock);
  return log.file != nullptr;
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

}  // namespace SE_OSAL
