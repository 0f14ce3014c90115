// The stream-decrypter family's process-wide hooks.
//
// The device library calls Init when it starts and DeInit when it stops (TBIL/TBILLibrary.h). The family
// needs no process-wide state, so both do nothing; the decrypters themselves are made per stream.
#pragma once

#include "SM/Types.h"

class ISE_DecrypterEx {
 public:
  ISE_DecrypterEx() = delete;

  // 0x30000.
  static SE::SE_Result Init();
  static void DeInit();
};
