// The calls of the engine's debug log that the user interface makes: its diagnostics go into the same log
// file as the engine's, in the same format (OSAL/Log.h keeps the log itself; this header offers its opening
// at launch and the writes).
#pragma once

namespace SE_OSAL {

// Opens the engine log's file named by the application (platform/LogPath.h) at launch, before the engine
// starts, so the notices of the launch reach it; the engine's start then keeps it. The same as
// ISE_Log::SE_Initialize: true when a file is open afterwards.
bool SE_LogOpen();

// Appends one line (printf format, newline added) to the engine's log file when one is open; cut at the log
// buffer's size. The same as ISE_Log::SE_Write.
void SE_LogWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A notice for a person about the program's stored files (a damaged file kept aside, one that cannot be read
// and is kept, a value that cannot be sealed): one line on the standard error and the same line in the engine
// log. It names files and causes, never a secret; cut at 2 KiB.
void SE_LogNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace SE_OSAL
