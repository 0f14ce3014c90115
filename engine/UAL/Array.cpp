/*
 * Keeps caller-supplied pointers packed at the front of a block allocated once, with a count
 * marking where the live part ends. The factory builds the object in two steps, construction and
 * then Init, so a failed allocation or lock comes back as null. Each later operation takes the
 * lock before it reads or changes the count or slots.
 */
#include "UAL/Array.h"

#include <cstring>
#include <memory>

#include "OSAL/Lock.h"
#include "UAL/UALResults.h"

namespace SE_UAL {
namespace {

class CSE_UAL_Array final : public ISE_UAL_Array {
 public:
  explicit CSE_UAL_Array(uint32_t capacity) : m_capacity(capacity) {}

  bool Init() {
    m_slots = SE_MakeUniqueArray<void*>(m_capacity);
    m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
    return m_slots && m_lock;
  }

  SE::SE_Result SE_Append(const void* item) override {
    if (!item) return SE_UAL_BAD_ARG;
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    if (m_count == m_capacity) return SE_UAL_FULL;
    m_slots[m_count++] = const_cast<void*>(item);
    return SE_UAL_OK;
  }

  SE::SE_Result SE_Insert(const void* item, uint32_t index) override {
    if (!item) return SE_UAL_BAD_ARG;
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    // The index is judged before fullness: with capacity 4 and 4 items, index 4 is a bad argument
    // while index 2 reports full.
    if (index > m_count || index >= m_capacity) return SE_UAL_BAD_ARG;
    if (m_count == m_capacity) return SE_UAL_FULL;
    // The ranges overlap, hence memmove; with 3 items and index 1, slots 1-2 move to 2-3.
    std::memmove(m_slots.get() + index + 1, m_slots.get() + index, (m_count - index) * sizeof(void*));
    m_slots[index] = const_cast<void*>(item);
    ++m_count;
    return SE_UAL_OK;
  }

  void* SE_GetAt(uint32_t index) const override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held || index >= m_count) return nullptr;
    return m_slots[index];
  }

  SE::SE_Result SE_SetAt(void* item, uint32_t index) override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    if (index >= m_count) return SE_UAL_BAD_ARG;
    // Null is stored here, so a null from SE_GetAt does not prove the index was out of range.
    m_slots[index] = item;
    return SE_UAL_OK;
  }

  void* operator[](uint32_t index) const override { return SE_GetAt(index); }

  void* SE_Remove(uint32_t index) override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held || index >= m_count) return nullptr;
    void* item = m_slots[index];
    // With 4 items and index 1, slots 2-3 move to 1-2; removing the last item moves nothing.
    std::memmove(m_slots.get() + index, m_slots.get() + index + 1, (m_count - index - 1) * sizeof(void*));
    --m_count;
    return item;
  }

  uint32_t SE_Count() const override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    return held ? m_count : 0;
  }
  uint8_t SE_IsEmpty() const override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    // A failed lock also gives 0, so 0 does not prove an item is present.
    return held && m_count == 0;
  }
  uint8_t SE_IsFull() const override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    return held && m_count == m_capacity;
  }
  SE::SE_Result SE_Empty() override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    m_count = 0;
    return SE_UAL_OK;
  }

 private:
  ~CSE_UAL_Array() override = default;

  const uint32_t m_capacity;
  uint32_t m_count = 0;
  std::unique_ptr<void*[]> m_slots;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
};

}  // namespace

ISE_UAL_Array* ISE_UAL_Array::SE_CreateArray(uint32_t capacity) {
  // At 4 bytes a pointer, 0x40000000 slots would need 2^32 bytes, which overflows a 32-bit size.
  if (capacity == 0 || capacity >= 0x40000000u) return nullptr;
  return SE_MakeInit<CSE_UAL_Array>([&](CSE_UAL_Array* made) { return made->Init(); }, capacity).Detach();
}

}  // namespace SE_UAL
