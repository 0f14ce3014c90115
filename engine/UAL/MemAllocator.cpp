#include "UAL/MemAllocator.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "OSAL/Lock.h"
#include "UAL/Array.h"
#include "UAL/UALResults.h"

namespace SE_UAL {
namespace {

using Block = ISE_UAL_MemAllocator::SE_MemoryBlock;

// Raises n to the next multiple of 512; false when that does not fit in 32 bits.
bool RoundUp(uint32_t& n) {
  uint64_t r = (uint64_t(n) + ISE_UAL_MemAllocator::kUnit - 1) / ISE_UAL_MemAllocator::kUnit *
               ISE_UAL_MemAllocator::kUnit;
  if (r > UINT32_MAX) return false;
  n = static_cast<uint32_t>(r);
  return true;
}

// The free list is an array of heap records, one per free block, kept in address order; the list owns
// them (a record taken out of it is handed to a unique_ptr). Address order makes the first fit the
// lowest-addressed one, so buffers that come and go reuse the low end of the region instead of walking
// through all of it: in a steady flow only the pages of the buffers in flight are ever touched (a walk
// would fault in a fresh page of the region with almost every buffer until the whole region had been
// touched once). Cutting from a block's low end, removing an emptied block and merging with neighbours
// all keep the order; a release that touches no free block is inserted at its place. A waiting
// SE_GetBuffer parks on a condition with a wake flag that only a release big enough for it, or
// SE_UnBlock, sets.
//
// Records that leave the free list (an emptied block, a merge) are kept on a stack of spares and used
// again for the next release that needs one, so a steady flow of buffers makes no call to the system
// allocator. Free blocks never touch, so at most half the units (plus one) are free blocks at once; every
// record ever made is either in the list or on the stack, and a new one is made only when the stack is
// empty, so a stack of that many places never overflows.
class CSE_UAL_MemAllocator final : public ISE_UAL_MemAllocator {
 public:
  bool SE_Init(uint32_t size) {
    m_region = SE_MakeUniqueBuffer<uint8_t>(size);
    if (!m_region) return false;
    // Written through once now, so the region's pages are in memory before the first buffer is used:
    // otherwise a flow of buffers would fault in a page whenever it reached one not used before.
    std::memset(m_region.get(), 0, size);
    m_regionSize = size;
    m_freeList.Attach(ISE_UAL_Array::SE_CreateArray(size / kUnit));
    if (!m_freeList) return false;
    m_spareCapacity = size / kUnit / 2 + 1;
    m_spare = SE_MakeUniqueArray<std::unique_ptr<Block>>(m_spareCapacity);
    if (!m_spare) return false;
    std::unique_ptr<Block> whole = NewRecord(m_region.get(), m_region.get() + size - 1, size);
    if (!whole || m_freeList->SE_Append(whole.get()) != SE_UAL_OK) return false;
    whole.release();  // the free list owns it now
    return true;
  }

  SE::SE_Result SE_GetMaxFreeSize(uint32_t& size) const override {
    SE_OSAL::SE_LockGuard g(m_lock);
    size = 0;
    if (!m_region) return SE_UAL_FAIL;
    uint32_t n = m_freeList->SE_Count();
    for (uint32_t i = 0; i < n; ++i) {
      auto* f = static_cast<Block*>(m_freeList->SE_GetAt(i));
      if (f->size > size) size = f->size;
    }
    return size > 0 ? SE_UAL_OK : SE_UAL_FAIL;
  }

  SE::SE_Result SE_GetBuffer(Block& block, uint32_t& size) override {
    if (size == 0 || !RoundUp(size)) return SE_UAL_FAIL;
    std::unique_lock<SE_OSAL::SE_Mutex> g(m_lock);
    if (!m_region || size > m_regionSize) return SE_UAL_FAIL;
    for (;;) {
      uint32_t n = m_freeList->SE_Count();
      for (uint32_t i = 0; i < n; ++i) {
        auto* f = static_cast<Block*>(m_freeList->SE_GetAt(i));
        if (f->size < size) continue;
        block.data = block.start = f->data;
        block.size = size;
        block.end = block.start + size - 1;
        f->size -= size;
        if (f->size == 0) {
          Spare(static_cast<Block*>(m_freeList->SE_Remove(i)));
        } else {
          f->data += size;
          f->start += size;
        }
        return SE_UAL_OK;
      }
      // Nothing fits: park until a release makes room (it clears the waiting size) or SE_UnBlock.
      if (m_waitingSize != 0) return SE_UAL_FAIL;  // only one request may wait
      m_waitingSize = size;
      m_woken = false;
      m_cond.wait(g, [this] { return m_woken; });
      m_woken = false;
      if (m_waitingSize != 0 || !m_region) {
        m_waitingSize = 0;
        return SE_UAL_FAIL;
      }
    }
  }

  SE::SE_Result SE_ReleaseBuffer(const Block& block) override {
    if (block.size == 0) return SE_UAL_FAIL;
    SE_OSAL::SE_LockGuard g(m_lock);
    if (!m_region) return SE_UAL_FAIL;
    // Only a record that describes whole units inside the region, and no free space, is taken back: a
    // stray or repeated release would otherwise corrupt the free list.
    uintptr_t base = reinterpret_cast<uintptr_t>(m_region.get());
    uintptr_t start = reinterpret_cast<uintptr_t>(block.start);
    if (start < base || block.size % kUnit != 0 || (start - base) % kUnit != 0 ||
        start - base > m_regionSize - block.size || block.end != block.start + block.size - 1)
      return SE_UAL_FAIL;

    // One pass over the free list finds both neighbours (and refuses an overlap).
    Block* left = nullptr;
    Block* right = nullptr;
    uint32_t rightIndex = 0;
    uint32_t place = 0;  // free blocks below the released one: its index in address order
    uint32_t n = m_freeList->SE_Count();
    for (uint32_t i = 0; i < n; ++i) {
      auto* f = static_cast<Block*>(m_freeList->SE_GetAt(i));
      if (f->start < block.start) ++place;
      if (f->end + 1 == block.start) {
        left = f;
      } else if (f->start == block.end + 1) {
        right = f;
        rightIndex = i;
      } else if (f->start <= block.end && block.start <= f->end) {
        return SE_UAL_FAIL;
      }
    }

    Block* merged;
    if (left && right) {
      left->end = right->end;
      left->size += block.size + right->size;
      Spare(static_cast<Block*>(m_freeList->SE_Remove(rightIndex)));
      merged = left;
    } else if (left) {
      left->end = block.end;
      left->size += block.size;
      merged = left;
    } else if (right) {
      right->data = right->start = block.start;
      right->size += block.size;
      merged = right;
    } else {
      std::unique_ptr<Block> record = NewRecord(block.start, block.end, block.size);
      if (!record || m_freeList->SE_Insert(record.get(), place) != SE_UAL_OK) return SE_UAL_FAIL;
      merged = record.release();  // the free list owns it now
    }

    if (m_waitingSize != 0 && merged->size >= m_waitingSize) {
      m_waitingSize = 0;
      m_woken = true;
      m_cond.notify_one();
    }
    return SE_UAL_OK;
  }

  SE::SE_Result SE_ReleaseMemory() override {
    SE_OSAL::SE_LockGuard g(m_lock);
    return ReleaseLocked();
  }

  uint8_t SE_UnBlock() override {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (m_waitingSize == 0) return 0;
    m_woken = true;
    m_cond.notify_one();
    return 1;
  }

 private:
  ~CSE_UAL_MemAllocator() override {
    SE_OSAL::SE_LockGuard g(m_lock);
    ReleaseLocked();
  }

  SE::SE_Result ReleaseLocked() {
    if (!m_region) return SE_UAL_FAIL;
    if (m_freeList) {
      for (uint32_t n = m_freeList->SE_Count(); n > 0; --n)
        std::unique_ptr<Block> gone(static_cast<Block*>(m_freeList->SE_Remove(n - 1)));
    }
    m_spare.reset();
    m_spareCount = m_spareCapacity = 0;
    m_region.reset();
    m_regionSize = 0;
    return SE_UAL_OK;
  }

  // A free-list record of the units from start to end (a spare one, or a new one); null when memory is
  // short.
  std::unique_ptr<Block> NewRecord(uint8_t* start, uint8_t* end, uint32_t size) {
    std::unique_ptr<Block> b = m_spareCount ? std::move(m_spare[--m_spareCount]) : SE_MakeUnique<Block>();
    if (b) *b = Block{start, start, end, size};
    return b;
  }

  // Keeps a record taken out of the free list for a later release (see the class comment).
  void Spare(Block* record) {
    std::unique_ptr<Block> kept(record);
    if (m_spareCount < m_spareCapacity) m_spare[m_spareCount++] = std::move(kept);
  }

  std::unique_ptr<uint8_t[]> m_region;
  uint32_t m_regionSize = 0;
  std::unique_ptr<std::unique_ptr<Block>[]> m_spare;  // records out of the free list, kept for reuse
  uint32_t m_spareCount = 0;
  uint32_t m_spareCapacity = 0;
  SE_Ref<ISE_UAL_Array> m_freeList;
  mutable SE_OSAL::SE_Mutex m_lock;
  std::condition_variable_any m_cond;
  uint32_t m_waitingSize = 0;
  bool m_woken = false;
};

}  // namespace

ISE_UAL_MemAllocator* ISE_UAL_MemAllocator::SE_GetMemAllocator(uint32_t& size) {
  uint32_t n = size;
  if (n == 0 || !RoundUp(n)) return nullptr;
  SE_Ref<CSE_UAL_MemAllocator> a =
      SE_MakeInit<CSE_UAL_MemAllocator>([n](CSE_UAL_MemAllocator* made) { return made->SE_Init(n); });
  if (a) size = n;
  return a.Detach();
}

}  // namespace SE_UAL
