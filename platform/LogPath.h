// The application's answer to "where does the engine write its debug log": a file in the application's data
// folder, named once the folder is known (SetLogFilePath), before the engine starts. Until then, and in
// programs that name none, the answer is none and the engine keeps no log file.
//
// The engine log holds diagnostics and the notices about stored files (never a secret). It is bounded: once
// the file passes kLogFileMaxBytes it is moved to the name + kLogFileOlderSuffix (replacing the older one
// there) and a new file is begun; the previous run's file is moved there the same way when the log opens.
#pragma once

#include <cstddef>
#include <string>

constexpr const char* kLogFileName = "TavraEngine.log";
constexpr const char* kLogFileOlderSuffix = ".1";
constexpr size_t kLogFileMaxBytes = 1u << 20;

// Names the engine log's file (empty: none). Set once, before the engine starts (the text handed out by
// getLogFilePath stays valid until the next call).
void SetLogFilePath(const std::string& path);

// Returns the zero-terminated path of the engine's debug-log file, or null for none.
const char* getLogFilePath();
