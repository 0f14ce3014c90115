// The engine's debug-log record: a buffer, a mutex and a file that is opened only when the application
// names a log file. Nothing in the engine writes to it.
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
};

}  // namespace SE_OSAL
