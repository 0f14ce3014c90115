// The one call of the engine's debug log that the user interface makes: its diagnostics go into the same
// log file as the engine's, in the same format (OSAL/Log.h keeps the log itself; this header offers only
// the write).
#pragma once

namespace SE_OSAL {

// Appends one line (printf format, newline added) to the engine's log file when one is open; cut at the log
// buffer's size. The same as ISE_Log::SE_Write.
void SE_LogWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace SE_OSAL
