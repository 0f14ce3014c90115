#include "Archive/ArchiveNotice.h"

#include <cstdio>

#include "OSAL/LogWrite.h"

void NUIArchiveNotice(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  SE_OSAL::SE_LogWrite("%s", text.c_str());
}
