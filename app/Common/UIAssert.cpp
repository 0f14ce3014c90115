/*
 * Reports a caller's mistake; a null message is replaced by empty text, since %s needs a valid
 * string.
 */
#include "Common/UIAssert.h"

#include <cstdio>
#include <cstdlib>

#include "OSAL/LogWrite.h"

void UIProgrammingError(const char* message) {
#ifdef NDEBUG
  SE_OSAL::SE_LogWrite("UI programming error: %s", message ? message : "");
#else
  std::fprintf(stderr, "UI programming error: %s\n", message ? message : "");
  std::fflush(stderr);
  std::abort();
#endif
}
