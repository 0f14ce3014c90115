#include "Archive/ArchiveNotice.h"

#include <cstdio>

#include "OSAL/Log.h"

void NUIArchiveNotice(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  SE_OSAL::ISE_Log::SE_Write("%s", text.c_str());
}
