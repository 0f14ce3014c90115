// The engine's debug-log record: a buffer, a mutex and a file that is opened only when the application
// names a log file. The engine writes diagnostics there (never secrets); without a file they go nowhere.
#pragma once

#include <cstdio>
#include <mutex>

namespace SE_OSAL {

class ISE_Log {
 public:
  // Called once at engine start: asks the application for the log-file path and opens that file ("w+")
  // when there is one. Returns true when a file is open afterwards.
  static bool SE_Initialize();
  // True while a log file is open.
  static bool SE_IsOpen();
  // Appends one line (printf format, newline added) to the log file when one is open; cut at the buffer's
  // size.
  static void SE_Write(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

}  // namespace SE_OSAL
