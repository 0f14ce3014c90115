// Media samples: the one buffer type that moves between media components.
//
// Data flow. A sample carries a payload (compressed ASF bytes, a compressed frame, PCM sound or a decoded
// picture), its presentation times in milliseconds, a few flags (sync point, discontinuity, end of stream),
// an optional header block that describes the stream format (its layout belongs to the producer and the
// consumer), a read offset into the payload and caption bytes that travel with a video frame. Samples are
// created once, when two ports agree on a link (see BasePorts.h), and then circulate between the producer's
// free queue and the consumer for the life of the link; between uses they are Reset, never reallocated.
//
// Ownership. A sample is reference counted (ISE_Base). The port that creates the samples of a link holds
// one reference on each; the output port that circulates them holds one too (see BasePorts.h). Components
// and queues pass samples on as plain pointers without references: a sample is always in exactly one
// place (a free queue, a filled queue, a component's slot, or inside a processing call), and whoever holds
// it is the only one who touches it. A sample is not locked.
//
// Payload. CMediaSample owns its payload buffer, or borrows one (borrowed = 1), which it never frees; a
// borrowed payload's pointer may be replaced per use with SetDataPointer (the network source points
// samples into its receive ring this way). CMemAllocMediaSample takes its payload from a block allocator
// arena: ReallocateBuffer carves a block, Reset gives it back.
//
// The processed flag. It starts at 1 and Reset leaves it alone. A consumer that wants to keep a sample
// across processing calls clears it; the filter thread then leaves the sample where it is (see
// BaseFilter.h) until the flag is set again.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "Base/Base.h"
#include "UAL/MemAllocator.h"

class ISE_MediaSample : public ISE_Base {
 public:
  // Clears actual length, header-changed, end of stream, sync point, discontinuity and both times. The
  // processed flag, offset, reserved size, header block and caption bytes stay.
  virtual void Reset() = 0;
  // Stores the payload pointer (null when there is none) in *data; 0, or 0x80000001 for a null argument.
  virtual SE::SE_Result GetPointer(uint8_t** data) = 0;
  // Capacity of the payload in bytes.
  virtual uint32_t GetSize() = 0;
  // Reads or writes both times (ms); null pointers are skipped. 0.
  virtual SE::SE_Result GetTime(uint32_t* start, uint32_t* stop) = 0;
  virtual SE::SE_Result SetTime(const uint32_t* start, const uint32_t* stop) = 0;
  virtual uint8_t IsSyncPoint() = 0;
  virtual void SetSyncPoint(uint8_t sync) = 0;
  virtual uint32_t GetActualDataLength() = 0;
  // Valid payload bytes. A negative length is refused (0x80060000) and the field keeps its value. A
  // borrowed payload of size 0 may carry any length (the lender knows its extent).
  virtual SE::SE_Result SetActualDataLength(int32_t length) = 0;
  virtual uint8_t IsDiscontinuity() = 0;
  virtual void SetDiscontinuity(uint8_t discontinuity) = 0;
  virtual uint8_t IsEndOfStream() = 0;
  // Sets end of stream; only Reset clears it.
  virtual void SetEndOfStream() = 0;
  virtual SE::SE_Result GetReservedDataSize(uint32_t* size) = 0;
  virtual void SetReservedDataSize(uint32_t size) = 0;
  virtual uint8_t HasHeaderChanged() = 0;
  // Sets header-changed; only Reset clears it.
  virtual void SetHeaderChanged() = 0;
  // Stores the header length in *length and copies that many bytes to dst, which must hold them (a null
  // dst only reports the length). 0; 0x80000001 for a null length.
  virtual SE::SE_Result GetHeader(uint8_t* dst, uint32_t* length) = 0;
  // Copies length bytes into the header block, growing it to exactly length when it is smaller. 0;
  // 0x80020002 when the block cannot grow (the old one stays).
  virtual SE::SE_Result SetHeader(const uint8_t* src, uint32_t length) = 0;
  // Makes the payload n bytes; 1 on success, 0 when no memory (see the two classes).
  virtual int32_t ReallocateBuffer(uint32_t n) = 0;
  // Accepted (1) only below the size; otherwise 0 and the offset is unchanged.
  virtual int32_t SetOffset(uint32_t offset) = 0;
  virtual uint32_t GetOffset() = 0;
  virtual void SetBufferProcessed(uint8_t processed) = 0;
  virtual uint8_t IsBufferProcessed() = 0;
  // With a dst and caption bytes present: copies them to dst (which must hold them) and stores their count
  // in length; otherwise leaves both alone.
  virtual void GetCCData(uint8_t* dst, uint32_t& length) = 0;
  // Copies n caption bytes in, growing the store when it is smaller. 0; 0x80020002 when it cannot grow.
  virtual SE::SE_Result SetCCData(const uint8_t* src, uint32_t n) = 0;
  virtual void ResetCCData() = 0;
  virtual uint8_t IsCCDataAvailable() = 0;

 protected:
  ~ISE_MediaSample() override = default;
};

class CMediaSample : public ISE_MediaSample {
 public:
  static constexpr uint32_t kCCInitialSize = 256;

  // Owns a new payload of size bytes (none when 0); no header block; reference count 0.
  explicit CMediaSample(uint32_t size);
  // Owns a new payload of size bytes, or none and borrowed when size is 0; a header block of headerSize
  // bytes (none when 0); starts with one reference, which the caller owns. The constructor ports use.
  CMediaSample(uint32_t size, uint32_t headerSize);
  // Borrows data as a payload of size bytes; header block as above; one reference for the caller.
  CMediaSample(uint8_t* data, uint32_t size, uint32_t headerSize);

  // False when a buffer the constructor wanted could not be allocated; such a sample must be released.
  bool IsValid() const { return m_valid; }
  // Replaces the payload pointer (the payload stays borrowed or owned as it was).
  void SetDataPointer(uint8_t* data) { m_pData = data; }
  uint8_t IsBorrowed() const { return m_ucBorrowed; }

  void Reset() override;
  SE::SE_Result GetPointer(uint8_t** data) override;
  uint32_t GetSize() override { return m_uiSize; }
  SE::SE_Result GetTime(uint32_t* start, uint32_t* stop) override;
  SE::SE_Result SetTime(const uint32_t* start, const uint32_t* stop) override;
  uint8_t IsSyncPoint() override { return m_ucSyncPoint; }
  void SetSyncPoint(uint8_t sync) override { m_ucSyncPoint = sync; }
  uint32_t GetActualDataLength() override { return m_uiActualDataLength; }
  SE::SE_Result SetActualDataLength(int32_t length) override;
  uint8_t IsDiscontinuity() override { return m_ucDiscontinuity; }
  void SetDiscontinuity(uint8_t discontinuity) override { m_ucDiscontinuity = discontinuity; }
  uint8_t IsEndOfStream() override { return m_ucEndOfStream; }
  void SetEndOfStream() override { m_ucEndOfStream = 1; }
  SE::SE_Result GetReservedDataSize(uint32_t* size) override;
  void SetReservedDataSize(uint32_t size) override { m_uiReservedDataSize = size; }
  uint8_t HasHeaderChanged() override { return m_ucHeaderChanged; }
  void SetHeaderChanged() override { m_ucHeaderChanged = 1; }
  SE::SE_Result GetHeader(uint8_t* dst, uint32_t* length) override;
  SE::SE_Result SetHeader(const uint8_t* src, uint32_t length) override;
  // Allocates an owned payload of n bytes; keeps the data when the actual length fits in n, else drops
  // it; frees the old payload when it was owned; size becomes n. 1, or 0 when no memory (nothing changes).
  int32_t ReallocateBuffer(uint32_t n) override;
  int32_t SetOffset(uint32_t offset) override;
  uint32_t GetOffset() override { return m_uiOffset; }
  void SetBufferProcessed(uint8_t processed) override { m_ucProcessed = processed; }
  uint8_t IsBufferProcessed() override { return m_ucProcessed; }
  void GetCCData(uint8_t* dst, uint32_t& length) override;
  SE::SE_Result SetCCData(const uint8_t* src, uint32_t n) override;
  void ResetCCData() override { m_uiCCLength = 0; }
  uint8_t IsCCDataAvailable() override { return m_uiCCLength != 0; }

 protected:
  ~CMediaSample() override;

  void ClearFields();

  uint8_t* m_pData = nullptr;                 // the payload: m_ownedData's array, or borrowed
  std::unique_ptr<uint8_t[]> m_ownedData;      // the payload's array when the sample owns it
  uint32_t m_uiActualDataLength = 0;
  uint32_t m_uiSize = 0;
  uint8_t m_ucBorrowed = 0;
  uint32_t m_uiStartTime = 0;
  uint32_t m_uiStopTime = 0;
  uint8_t m_ucSyncPoint = 0;
  uint8_t m_ucDiscontinuity = 0;
  uint8_t m_ucEndOfStream = 0;
  uint32_t m_uiReservedDataSize = 0;
  std::unique_ptr<uint8_t[]> m_pHeader;
  uint32_t m_uiHeaderCapacity = 0;
  uint32_t m_uiHeaderLength = 0;
  uint8_t m_ucHeaderChanged = 0;
  uint32_t m_uiOffset = 0;
  uint8_t m_ucProcessed = 1;
  std::unique_ptr<uint8_t[]> m_pCCData;
  uint32_t m_uiCCCapacity = 0;
  uint32_t m_uiCCLength = 0;
  bool m_valid = true;

 private:
  void InitCommon(uint32_t headerSize);
};

// Makes a sample whose constructor gives it its first reference itself (the two- and three-argument
// CMediaSample constructors and the samples built on them) and returns it holding that reference; empty
// when the allocation failed. The samples' counterpart of SE_Make, which would add a second reference.
template <class T, class... Args>
SE_Ref<T> SE_MakeSample(Args&&... args) {
  return SE_Ref<T>::Adopt(new (std::nothrow) T(std::forward<Args>(args)...));
}

// A sample whose payload is a block of an allocator arena. The sample holds a reference on the allocator
// and gives its block back on Reset and on destruction.
class CMemAllocMediaSample : public CMediaSample {
 public:
  // Size 0, header block of headerSize bytes, bound to allocator, no block; one reference for the caller.
  CMemAllocMediaSample(SE_UAL::ISE_UAL_MemAllocator* allocator, uint32_t headerSize);

  // Gives the block back, then does CMediaSample::Reset.
  void Reset() override;
  // Carves a block of n bytes (waiting until the arena has room, or until the allocator is unblocked).
  // On success the payload is the block, data that fits is copied from the previous block, the previous
  // block is given back, and the answer is 1; otherwise 0 and the sample keeps what it had.
  int32_t ReallocateBuffer(uint32_t n) override;

 protected:
  ~CMemAllocMediaSample() override;

 private:
  void ReleaseBlock();

  SE_Ref<SE_UAL::ISE_UAL_MemAllocator> m_allocator;
  SE_UAL::ISE_UAL_MemAllocator::SE_MemoryBlock m_block;
  bool m_hasBlock = false;
};
