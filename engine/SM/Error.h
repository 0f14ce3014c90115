// Error objects of the request framework (interface id 2): the record of one failure.
//
// Producers make a CSE_SMError with SE_CreateError (reference count one, owned by the producer) and set
// its fields directly; consumers read it through ISE_SMError. Operation numbers name the step that failed:
// 1 a cancel (the code is the cancel code, 0x80030011 for an expired time-out), 6 a message that could not
// be posted; the device layer adds numbers of its own.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "UAL/Desc.h"

class ISE_SMError : public virtual ISE_BaseEx {
 public:
  virtual int32_t SE_GetOperation() const = 0;
  virtual SE::SE_Result SE_GetCode() const = 0;
  virtual int32_t SE_GetExCode() const = 0;
  // Copies the error text into text. 0.
  virtual SE::SE_Result SE_GetErrorCode(CSE_UAL_Desc8& text) const = 0;
  // The facility of the code (bits 16-23).
  virtual uint32_t SE_GetErrorScopeID() const = 0;
  virtual uint8_t SE_GetExOpCode() const = 0;

 protected:
  ~ISE_SMError() override = default;
};

class CSE_SMError final : public ISE_SMError {
 public:
  // A new error {operation, code, extended code}; the caller owns the returned reference. Null when
  // memory is short.
  static CSE_SMError* SE_CreateError(int32_t operation, SE::SE_Result code, int32_t exCode = 0);

  // Ids 0 and 2 give the error itself with a reference added (result 0); others 0x80020000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  int32_t SE_GetOperation() const override { return m_operation; }
  SE::SE_Result SE_GetCode() const override { return m_code; }
  int32_t SE_GetExCode() const override { return m_exCode; }
  SE::SE_Result SE_GetErrorCode(CSE_UAL_Desc8& text) const override;
  uint32_t SE_GetErrorScopeID() const override { return SE::SE_Facility(m_code); }
  uint8_t SE_GetExOpCode() const override { return m_exOpCode; }

  int32_t m_operation = 0;
  SE::SE_Result m_code = 0;
  int32_t m_exCode = 0;
  CSE_UAL_Desc8 m_text;
  uint8_t m_exOpCode = 0;

 private:
  SE_MAKE_FRIENDS;
  CSE_SMError() = default;
  ~CSE_SMError() override = default;
};
