// The engine's debug-log record: a buffer, a mutex and a file that is opened only when the application
// names a log file (platform/LogPath.h). The engine writes diagnostics there (never secrets); without a file
// they go nowhere. The file is bounded: a line that would take it past kLogFileMaxBytes moves it to its
// older name first and a new file is begun, and opening the log moves the previous run's file there too.
#pragma once

#include <cstdio>
#include <mutex>

namespace SE_OSAL {

class ISE_Log {
 public:
  // Called once at engine start: asks the application for the log-file path and opens that file ("w+", mode
  // 0600, the previous run's file moved to the older name) when there is one. Returns true when a file is
  // open afterwards.
  static bool SE_Initialize();
  // Closes the log file (at the program's end, and in tests); a later SE_Initialize opens it again.
  static void SE_Close();
  // True while a log file is open.
  static bool SE_IsOpen();
  // Appends one line (printf format, newline added) to the log file when one is open; cut at the buffer's
  // size.
  static void SE_Write(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

}  // namespace SE_OSAL
