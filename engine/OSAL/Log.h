// The engine's debug-log record: a buffer, a mutex and a file that is opened only when the application
// names a log file. Engine components write diagnostics there (never secrets); without a file nothing is
// written.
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
  // Writes one line formatted as printf does (cut at the buffer's 10240 bytes) when a log file is open.
  static void SE_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

}  // namespace SE_OSAL
