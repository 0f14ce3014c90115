/*
 * Implements the life cycle of media samples: storage is obtained at construction, per-use fields
 * are cleared by Reset, and the header and caption stores grow only when longer content arrives.
 * m_pData is the one pointer handed to readers, whether it leads to the sample's own array, a
 * lender's memory or an arena block. The allocator-backed class shares the time, header and
 * caption handling and replaces only how the payload is obtained and returned, so after its Reset
 * a ReallocateBuffer call must come before payload is written.
 */
#include "MediaEngine/MediaSample.h"

#include <cstring>
#include <memory>
#include <utility>

#include "MediaEngine/MediaResults.h"
#include "OSAL/OSALResults.h"
#include "UAL/UALResults.h"

namespace {
// n bytes, or none for 0; null when memory is short.
std::unique_ptr<uint8_t[]> NewBytes(uint32_t n) { return n ? SE_MakeUniqueBuffer<uint8_t>(n) : nullptr; }
}  // namespace

CMediaSample::CMediaSample(uint32_t size) {
  InitCommon(0);
  if (size) {
    m_ownedData = NewBytes(size);
    m_pData = m_ownedData.get();
    m_uiSize = m_pData ? size : 0;
    m_valid = m_valid && m_pData;
  }
}

CMediaSample::CMediaSample(uint32_t size, uint32_t headerSize) {
  InitCommon(headerSize);
  if (size) {
    m_ownedData = NewBytes(size);
    m_pData = m_ownedData.get();
    m_uiSize = m_pData ? size : 0;
    m_valid = m_valid && m_pData;
  } else {
    // There is no payload yet; a lender can supply the pointer through SetDataPointer. While the
    // size stays 0, SetOffset refuses every offset, 0 included.
    m_ucBorrowed = 1;
  }
  AddRef();
}

CMediaSample::CMediaSample(uint8_t* data, uint32_t size, uint32_t headerSize) {
  InitCommon(headerSize);
  m_pData = data;
  m_uiSize = size;
  m_ucBorrowed = 1;
  AddRef();
}

void CMediaSample::InitCommon(uint32_t headerSize) {
  if (headerSize) {
    m_pHeader = NewBytes(headerSize);
    m_uiHeaderCapacity = m_pHeader ? headerSize : 0;
    m_valid = m_valid && m_pHeader;
  }
  // Allocated up front so that captions of up to 256 bytes need no allocation in SetCCData.
  m_pCCData = NewBytes(kCCInitialSize);
  m_uiCCCapacity = m_pCCData ? kCCInitialSize : 0;
  m_valid = m_valid && m_pCCData;
}

CMediaSample::~CMediaSample() = default;

void CMediaSample::ClearFields() {
  m_uiActualDataLength = 0;
  m_ucHeaderChanged = 0;
  m_ucEndOfStream = 0;
  m_ucSyncPoint = 0;
  m_ucDiscontinuity = 0;
  m_uiStartTime = 0;
  m_uiStopTime = 0;
}

void CMediaSample::Reset() { ClearFields(); }

SE::SE_Result CMediaSample::GetPointer(uint8_t** data) {
  if (!data) return SE_OSAL::SE_OSAL_BAD_ARG;
  *data = m_pData;
  return SE::SE_ME_OK;
}

SE::SE_Result CMediaSample::GetTime(uint32_t* start, uint32_t* stop) {
  if (start) *start = m_uiStartTime;
  if (stop) *stop = m_uiStopTime;
  return SE::SE_ME_OK;
}

SE::SE_Result CMediaSample::SetTime(const uint32_t* start, const uint32_t* stop) {
  if (start) m_uiStartTime = *start;
  if (stop) m_uiStopTime = *stop;
  return SE::SE_ME_OK;
}

SE::SE_Result CMediaSample::SetActualDataLength(int32_t length) {
  if (length < 0) return SE::SE_ME_FAIL;
  m_uiActualDataLength = static_cast<uint32_t>(length);
  return SE::SE_ME_OK;
}

SE::SE_Result CMediaSample::GetReservedDataSize(uint32_t* size) {
  if (!size) return SE_OSAL::SE_OSAL_BAD_ARG;
  *size = m_uiReservedDataSize;
  return SE::SE_ME_OK;
}

SE::SE_Result CMediaSample::GetHeader(uint8_t* dst, uint32_t* length) {
  if (!length) return SE_OSAL::SE_OSAL_BAD_ARG;
  *length = m_uiHeaderLength;
  if (dst && m_uiHeaderLength) std::memcpy(dst, m_pHeader.get(), m_uiHeaderLength);
  return SE::SE_ME_OK;
}

SE::SE_Result CMediaSample::SetHeader(const uint8_t* src, uint32_t length) {
  if (length && !src) return SE_OSAL::SE_OSAL_BAD_ARG;
  if (m_uiHeaderCapacity < length) {
    // The new block is obtained before the old one is dropped, so a failure keeps the previous
    // header and its length. Old bytes are not carried over because the copy below rewrites the
    // header in full.
    std::unique_ptr<uint8_t[]> grown = NewBytes(length);
    if (!grown) return SE_UAL::SE_UAL_NO_MEMORY;
    m_pHeader = std::move(grown);
    m_uiHeaderCapacity = length;
  }
  if (length) std::memcpy(m_pHeader.get(), src, length);
  m_uiHeaderLength = length;
  return SE::SE_ME_OK;
}

int32_t CMediaSample::ReallocateBuffer(uint32_t n) {
  std::unique_ptr<uint8_t[]> fresh = NewBytes(n);
  // A null result for n = 0 is no failure: the payload becomes null with size 0 and the call
  // answers 1.
  if (n && !fresh) return 0;
  // Must run before the move below, which frees an owned array that m_pData still points to. With
  // 100 valid bytes, n = 200 keeps them all, while n = 60 keeps none and sets the length to 0.
  if (m_pData && m_uiActualDataLength && m_uiActualDataLength <= n) {
    std::memcpy(fresh.get(), m_pData, m_uiActualDataLength);
  } else {
    m_uiActualDataLength = 0;
  }
  m_ownedData = std::move(fresh);  // an owned payload before goes here; a borrowed one is left alone
  m_pData = m_ownedData.get();
  m_ucBorrowed = 0;
  m_uiSize = n;
  // Keeps the rule of SetOffset that a nonzero offset lies below the size.
  if (m_uiOffset >= n) m_uiOffset = 0;
  return 1;
}

int32_t CMediaSample::SetOffset(uint32_t offset) {
  if (offset >= m_uiSize) return 0;
  m_uiOffset = offset;
  return 1;
}

void CMediaSample::GetCCData(uint8_t* dst, uint32_t& length) {
  if (!dst || m_uiCCLength == 0) return;
  std::memcpy(dst, m_pCCData.get(), m_uiCCLength);
  length = m_uiCCLength;
}

SE::SE_Result CMediaSample::SetCCData(const uint8_t* src, uint32_t n) {
  if (n && !src) return SE_OSAL::SE_OSAL_BAD_ARG;
  if (m_uiCCCapacity < n) {
    std::unique_ptr<uint8_t[]> grown = NewBytes(n);
    if (!grown) return SE_UAL::SE_UAL_NO_MEMORY;
    m_pCCData = std::move(grown);
    m_uiCCCapacity = n;
  }
  if (n) std::memcpy(m_pCCData.get(), src, n);
  m_uiCCLength = n;
  return SE::SE_ME_OK;
}

CMemAllocMediaSample::CMemAllocMediaSample(SE_UAL::ISE_UAL_MemAllocator* allocator, uint32_t headerSize)
    : CMediaSample(0u, headerSize), m_allocator(allocator) {}

CMemAllocMediaSample::~CMemAllocMediaSample() {
  // Runs while m_allocator still holds its reference, since members are destroyed only after this
  // body.
  ReleaseBlock();
  m_pData = nullptr;
}

void CMemAllocMediaSample::ReleaseBlock() {
  // The flag makes repeated calls harmless: a block goes back once, and a sample without one skips
  // the release.
  if (m_hasBlock && m_allocator) m_allocator->SE_ReleaseBuffer(m_block);
  m_hasBlock = false;
  m_block = {};
}

void CMemAllocMediaSample::Reset() {
  ReleaseBlock();
  // The block may now serve another sample, so the pointer must not outlive it. The base Reset
  // leaves pointer, size and offset alone, hence they are cleared here.
  m_pData = nullptr;
  m_uiSize = 0;
  m_uiOffset = 0;
  CMediaSample::Reset();
}

// Unlike the base class, n = 0 is refused. The old block is held until the new one is filled, so
// the arena must fit both at once; a caller that no longer needs the old data can call Reset
// first.
int32_t CMemAllocMediaSample::ReallocateBuffer(uint32_t n) {
  if (!m_allocator || n == 0) return 0;
  SE_UAL::ISE_UAL_MemAllocator::SE_MemoryBlock block;
  uint32_t size = n;
  if (SE::SE_Failed(m_allocator->SE_GetBuffer(block, size))) return 0;
  // Data that fits moves to the new block; the old block goes back only after the copy.
  if (m_hasBlock && m_pData && m_uiActualDataLength && m_uiActualDataLength <= n) {
    std::memcpy(block.data, m_pData, m_uiActualDataLength);
  } else {
    m_uiActualDataLength = 0;
  }
  ReleaseBlock();
  m_block = block;
  m_hasBlock = true;
  m_pData = block.data;
  m_uiSize = n;
  if (m_uiOffset >= n) m_uiOffset = 0;
  return 1;
}
