// Block allocator: carves buffers out of one contiguous region in units of 512 bytes.
//
// The region is allocated once, when the allocator is made, and written through then (so its pages are in
// memory before the first buffer and no buffer faults one in later); after that neither a buffer nor a
// release costs a call to the system allocator (the free list's records are kept for reuse). SE_GetBuffer
// cuts the requested size (raised to a multiple of 512) from the low end of the lowest-addressed free block
// that is large enough (so a steady flow of buffers keeps reusing the same low pages of the region rather
// than touching new ones); SE_ReleaseBuffer gives a buffer back and merges it with the free blocks that
// touch it on either side, so two free blocks never touch. A request that does not fit waits (one at a
// time) until a release makes a free block large enough, or until SE_UnBlock makes it fail.
//
// Ownership: the caller keeps the SE_MemoryBlock record of each buffer it got and hands it back to
// SE_ReleaseBuffer. Buffers must all be released before the region is freed (SE_ReleaseMemory or
// destruction); no thread may be waiting in an allocator that is being destroyed.
#pragma once

#include <cstdint>

#include "Base/Base.h"

namespace SE_UAL {

class ISE_UAL_MemAllocator : public ISE_Base {
 public:
  // One buffer (or, inside the allocator, one free block).
  struct SE_MemoryBlock {
    uint8_t* data = nullptr;   // where the caller's bytes go
    uint8_t* start = nullptr;  // first byte of the block (equal to data)
    uint8_t* end = nullptr;    // last byte of the block, start + size - 1
    uint32_t size = 0;         // a multiple of 512
  };

  static constexpr uint32_t kUnit = 512;

  // A new allocator over a region of size bytes raised to the next multiple of 512 (written back to
  // size); the caller owns the returned reference. Null for size 0 or when the region cannot be made.
  static ISE_UAL_MemAllocator* SE_GetMemAllocator(uint32_t& size);

  // size = the largest free block: 0; nothing free (size 0) or the region released: 0x80020000.
  virtual SE::SE_Result SE_GetMaxFreeSize(uint32_t& size) const = 0;
  // Raises size to a multiple of 512 (written back) and fills block with a buffer of that size, waiting
  // for a release when nothing fits: 0. Fails with 0x80020000 for size 0, a size larger than the whole
  // region, a released region, when another request already waits, or when woken by SE_UnBlock.
  virtual SE::SE_Result SE_GetBuffer(SE_MemoryBlock& block, uint32_t& size) = 0;
  // Returns a buffer got from SE_GetBuffer: 0; 0x80020000 for size 0, a released region, or a record that
  // does not describe a buffer of this allocator (outside the region, or overlapping free space).
  virtual SE::SE_Result SE_ReleaseBuffer(const SE_MemoryBlock& block) = 0;
  // Frees the region; every later operation fails. 0, or 0x80020000 when already released.
  virtual SE::SE_Result SE_ReleaseMemory() = 0;
  // Makes a waiting SE_GetBuffer fail; 1 when one waited, else 0.
  virtual uint8_t SE_UnBlock() = 0;

 protected:
  ~ISE_UAL_MemAllocator() override = default;
};

}  // namespace SE_UAL
