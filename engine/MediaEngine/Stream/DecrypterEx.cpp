/*
 * Empty process-wide hooks: Init reports success and DeInit releases nothing.
 */
#include "MediaEngine/Stream/DecrypterEx.h"

#include "SM/SMResults.h"

SE::SE_Result ISE_DecrypterEx::Init() { return SE::SE_SM_OK; }

void ISE_DecrypterEx::DeInit() {}
