/*
 * Turns a scheme number into a new decrypter; null can mean an unknown number or a failed
 * creation, and the caller cannot tell them apart.
 */
#include "TBIL/Stream/DecrypterEx.h"

#include "Base/SMResults.h"
#include "TBIL/Stream/AESDecrypt.h"
#include "TBIL/Stream/TeaDecrypt.h"

ISE_Decrypter* ISE_DecrypterEx::Create(uint32_t scheme, uint8_t /*variant*/) {
  switch (scheme) {
    case kSchemeTea:
      return CSE_TeaDecrypt::Create();
    case kSchemeAes:
      return CSE_AESDecrypt::Create();
    default:
      return nullptr;
  }
}

SE::SE_Result ISE_DecrypterEx::Init() { return SE::SE_SM_OK; }

void ISE_DecrypterEx::DeInit() {}

void ISE_DecrypterEx::Destroy() {}
