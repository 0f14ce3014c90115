#include "SM/Error.h"

#include <new>

#include "UAL/UALResults.h"

CSE_SMError* CSE_SMError::SE_CreateError(int32_t operation, SE::SE_Result code, int32_t exCode) {
  return SE_InitNewObject(new (std::nothrow) CSE_SMError(), [&](CSE_SMError* e) {
    e->m_operation = operation;
    e->m_code = code;
    e->m_exCode = exCode;
    return true;
  });
}

SE::SE_Result CSE_SMError::SE_GetOtherInterface(uint32_t id, void** out) {
  if (!out || (id != SE_IID::BaseEx && id != SE_IID::SMError)) return SE_UAL::SE_UAL_FAIL;
  AddRef();
  if (id == SE_IID::BaseEx)
    *out = static_cast<ISE_BaseEx*>(this);
  else
    *out = static_cast<ISE_SMError*>(this);
  return SE_UAL::SE_UAL_OK;
}

SE::SE_Result CSE_SMError::SE_GetErrorCode(CSE_UAL_Desc8& text) const {
  text = m_text;
  return SE_UAL::SE_UAL_OK;
}
