// The application's answer to "where does the engine write its debug log". This application keeps no
// engine debug log, so the answer is always none.
#pragma once

// Returns the zero-terminated path of the engine's debug-log file, or null for none.
const char* getLogFilePath();
