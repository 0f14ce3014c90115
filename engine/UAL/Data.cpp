/*
 * Implements a growable byte buffer over one array from the platform allocator, with a single mark
 * serving as both used length and position. Allocating or setting data replaces the array and
 * resets all state, while appending keeps the contents and moves them to a larger array when
 * needed. Other calls rely on the mark staying within the allocated size.
 */
#include "UAL/Data.h"

#include <cstring>

#include "Base/InterfaceTable.h"
#include "OSAL/Memory.h"
#include "UAL/UALResults.h"

namespace {

using SE_OSAL::ISE_OSAL_Memory;

class CSE_SMData final : public ISE_SMData {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    static constexpr SE_InterfaceRow<CSE_SMData> kInterfaces[] = {
        SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMData>(SE_IID::SMData)};
    return SE_AnswerInterface(this, kInterfaces, id, out,
                              {SE_UAL::SE_UAL_OK, SE_UAL::SE_UAL_FAIL, SE_UAL::SE_UAL_FAIL});
  }

  uint8_t* SE_Data() const override { return m_data; }
  uint32_t SE_Size() const override { return m_data ? m_size : 0; }

  uint8_t* SE_Alloc(uint32_t n) override {
    Free();
    auto* p = static_cast<uint8_t*>(ISE_OSAL_Memory::SE_Alloc(n));
    if (!p) return nullptr;
    std::memset(p, 0, n);
    m_data = p;
    m_size = n;
    return p;
  }

  uint8_t SE_SetData(const void* p, uint32_t n) override {
    // Null is a failure only for a nonzero n; setting zero bytes succeeds and leaves the buffer
    // empty.
    if (!SE_Alloc(n) && n != 0) return 0;
    // With a null p the zeroed array stays and the used length remains 0.
    if (p) {
      if (n) std::memcpy(m_data, p, n);
      m_used = n;
    }
    return 1;
  }

  uint8_t SE_Append(const void* p, uint32_t n) override {
    if (!p) return 0;
    if (n > UINT32_MAX - m_used) return 0;
    const uint32_t need = m_used + n;
    if (need > m_size) {
      // The old array is released only after the new one is filled, so a failed allocation changes
      // nothing. With size 8, 6 bytes used and 4 appended, a 10-byte array replaces the old one.
      auto* bigger = static_cast<uint8_t*>(ISE_OSAL_Memory::SE_Alloc(need));
      if (!bigger) return 0;
      std::memset(bigger, 0, need);
      if (m_used) std::memcpy(bigger, m_data, m_used);
      ISE_OSAL_Memory::SE_Free(m_data);
      m_data = bigger;
      m_size = need;
    }
    if (n) std::memcpy(m_data + m_used, p, n);
    m_used = need;
    return 1;
  }

  uint32_t SE_ActualLength() const override { return m_used; }
  void SE_SetPosition(uint32_t n) override { m_used = n < m_size ? n : m_size; }
  void SE_SetRequired(int32_t n) override { m_required = n; }
  uint32_t SE_GetRequired() const override {
    return m_required > 0 ? static_cast<uint32_t>(m_required) : SE_Size();
  }
  uint32_t SE_AdvancePosition(uint32_t n) override {
    // Comparing with the remaining room avoids overflow in the sum: at size 10 and position 7,
    // advancing by 5 exceeds the 3 left and stops at 10.
    m_used = n > m_size - m_used ? m_size : m_used + n;
    return m_used;
  }

 private:
  ~CSE_SMData() override { Free(); }

  // Also clears the required count, so SE_SetRequired has to follow SE_Alloc or SE_SetData to
  // last.
  void Free() {
    ISE_OSAL_Memory::SE_Free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_used = 0;
    m_required = -1;
  }

  uint8_t* m_data = nullptr;
  uint32_t m_size = 0;
  uint32_t m_used = 0;  // also the position; never above m_size
  int32_t m_required = -1;
};

}  // namespace

SE::SE_Result ISE_SMData::SE_SMNewData(ISE_SMData** out) {
  if (!out) return SE_UAL::SE_UAL_BAD_ARG;
  *out = nullptr;
  SE_Ref<CSE_SMData> d = SE_Make<CSE_SMData>();
  if (!d) return SE_UAL::SE_UAL_NO_MEMORY;
  *out = d.Detach();
  return SE_UAL::SE_UAL_OK;
}

uint8_t ISE_SMData::SE_SMDataCompare(const ISE_SMData* a, const ISE_SMData* b) {
  if (!a || !b || !a->SE_Data() || !b->SE_Data()) return 0;
  const uint32_t n = a->SE_ActualLength();
  if (n != b->SE_ActualLength()) return 0;
  // Two empty used ranges count as equal, whatever their allocated sizes.
  return n == 0 || std::memcmp(a->SE_Data(), b->SE_Data(), n) == 0 ? 1 : 0;
}
