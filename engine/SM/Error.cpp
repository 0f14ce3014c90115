/*
 * Makes failure records from an operation number and two codes, answers interface queries on them
 * from a static table, and copies out their text.
 */
#include "SM/Error.h"

#include "Base/InterfaceTable.h"
#include "UAL/UALResults.h"

CSE_SMError* CSE_SMError::SE_CreateError(int32_t operation, SE::SE_Result code, int32_t exCode) {
  // The text and m_exOpCode are not set here: they keep their defaults (0 for m_exOpCode) until
  // the producer writes those public fields.
  return SE_MakeInit<CSE_SMError>([&](CSE_SMError* e) {
           e->m_operation = operation;
           e->m_code = code;
           e->m_exCode = exCode;
           // Filling in plain numbers cannot fail, so the initialiser has no failure to report.
           return true;
         })
      .Detach();
}

SE::SE_Result CSE_SMError::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_SMError> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMError>(SE_IID::SMError)};
  return SE_AnswerInterface(this, kInterfaces, id, out,
                            {SE_UAL::SE_UAL_OK, SE_UAL::SE_UAL_FAIL, SE_UAL::SE_UAL_FAIL});
}

SE::SE_Result CSE_SMError::SE_GetErrorCode(CSE_UAL_Desc8& text) const {
  text = m_text;
  return SE_UAL::SE_UAL_OK;
}
