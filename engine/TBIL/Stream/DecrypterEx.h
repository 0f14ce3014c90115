// The stream-decrypter family's factory and process-wide hooks.
//
// Create makes the decrypter of a scheme number (as the stream session chose and sent it): 1 TEA on audio
// frames and video key frames (TeaDecrypt.h), 4 AES-128-ECB on whole data packets (AESDecrypt.h). Every
// other number, 0 (no encipherment) included, gives null. The handshake-variant byte is not read by either
// decrypter. The caller owns the returned reference; see Decrypter.h for the interfaces.
//
// The device library calls Init when it starts and DeInit when it stops (TBIL/TBILLibrary.h). The family
// needs no process-wide state, so both do nothing; Destroy does nothing either.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "TBIL/Stream/Decrypter.h"

class ISE_DecrypterEx {
 public:
  ISE_DecrypterEx() = delete;

  // Scheme numbers.
  static constexpr uint32_t kSchemeNone = 0;
  static constexpr uint32_t kSchemeTea = 1;
  static constexpr uint32_t kSchemeAes = 4;

  // The ISE_Decrypter view of a new decrypter with one reference, or null.
  static ISE_Decrypter* Create(uint32_t scheme, uint8_t variant);

  // 0x30000.
  static SE::SE_Result Init();
  static void DeInit();
  static void Destroy();
};
