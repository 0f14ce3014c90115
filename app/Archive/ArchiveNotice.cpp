/*
 * Logs a notice through a fixed format, so percent signs in the text print literally.
 */
#include "Archive/ArchiveNotice.h"

#include "OSAL/LogWrite.h"

void NUIArchiveNotice(const std::string& text) { SE_OSAL::SE_LogNotice("%s", text.c_str()); }
