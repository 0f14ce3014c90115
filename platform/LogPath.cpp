#include "platform/LogPath.h"

const char* getLogFilePath() { return nullptr; }
