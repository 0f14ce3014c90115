// Circular byte buffer: a locked ring of bytes between one producer thread and one consumer thread.
//
// Data flow. The producer either copies bytes in with SE_Write (short writes are normal: it writes what
// fits) or receives straight into the ring: SE_GetWritePointer hands out the free bytes that lie in one
// piece from the write position, and SE_OffsetWritePointer commits what was put there. The consumer either
// copies whole records out with SE_Read (all or nothing) or looks at them in place: SE_GetReadPointer
// hands out len stored bytes that lie in one piece (null when they would wrap around the end) and holds the
// read pointer until SE_OffsetReadPointer consumes them. SE_Peek copies without consuming; SE_Flush
// discards from the read position (after waiting for a held read pointer).
//
// Waiting. SE_Read and SE_GetReadPointer wait without time-out until len bytes are stored; a request for
// more bytes than the ring can ever hold fails at once. Without a write-ready callback, SE_Write and
// SE_GetWritePointer on a full ring wait until the consumer takes bytes. With a callback registered they
// never wait: a full-ring SE_GetWritePointer returns null and arms the callback, which the next consumption
// calls (on the consumer's thread, with the buffer's lock held: it must not call back into the buffer)
// with capacity - write position. A woken call re-checks its condition once and fails (0 / null) when it
// is still unmet; SE_UnBlock wakes a parked reader or writer that way. No thread may be parked in a buffer
// that is being destroyed.
//
// Read batching (SE_SetReadBatch, off by default). A reader that runs well ahead of what its bytes feed
// (a stream source once playback runs) need not wake for every record: a parked reader is then woken once
// several of its records are stored, or once a delay of engine time since it parked has passed with its
// own record there, whichever comes first; a record that arrives after the delay wakes it at once. It then
// takes every stored record without parking, so one wake-up serves several records and no byte waits
// longer than the delay.
//
// Failures: copying calls report 0 bytes, pointer calls null; offset calls 0x80020001 for a bad length.
#pragma once

#include <cstdint>

#include "Base/Base.h"

namespace SE_UAL {

class ISE_UAL_CircularBuffer : public ISE_Base {
 public:
  // Called with the free bytes from the write position to the end of the storage, and the user pointer.
  using SE_WriteReadyCB = void (*)(uint32_t const& freeBytes, void* user);

  // A new empty ring of size bytes; the caller owns the returned reference. Null when size is 0 or the
  // storage cannot be allocated.
  static ISE_UAL_CircularBuffer* SE_CreateCircularBuffer(uint32_t size);

  // Copies min(len, free) bytes in and returns how many. On a full ring: 0 at once with a callback
  // registered, else waits for space (0 when still full after waking). Null src or len 0: 0.
  virtual uint32_t SE_Write(const uint8_t* src, uint32_t len) = 0;
  // Copies exactly len bytes out and consumes them, waiting until len bytes are stored; 0 when still fewer
  // after waking, when len exceeds the capacity, or for a null dst or len 0.
  virtual uint32_t SE_Read(uint8_t* dst, uint32_t len) = 0;
  // Copies min(len, count) bytes from the read position without consuming them; never waits.
  virtual uint32_t SE_Peek(uint8_t* dst, uint32_t len) const = 0;
  // Waits while a read pointer is held, then discards min(len, count) bytes (every stored byte for len 0)
  // and returns how many. Discarding counts as consuming: a parked writer wakes, an armed write-ready
  // callback is called.
  virtual uint32_t SE_Flush(uint32_t len) = 0;
  virtual uint32_t SE_Count() const = 0;
  // The ring's capacity in bytes (the size it was made with).
  virtual uint32_t SE_Size() const = 0;
  // Pointer to len stored bytes at the read position, or null: len 0, len beyond the capacity, bytes that
  // would wrap around the end of the storage (at once), or still fewer than len stored after waiting. On
  // success the read pointer is held until SE_OffsetReadPointer.
  virtual uint8_t* SE_GetReadPointer(uint32_t len) = 0;
  // Consumes len bytes read in place: 0; 0x80020001 when len passes the end of the storage or exceeds the
  // stored count. Either way the read-pointer hold ends and a waiting flush goes on.
  virtual SE::SE_Result SE_OffsetReadPointer(uint32_t len) = 0;
  // Pointer to the write position; len is lowered (never raised) to the free bytes lying in one piece from
  // there. On a full ring arms the write-ready callback and returns null at once when one is registered,
  // else waits for space (null when still full after waking).
  virtual uint8_t* SE_GetWritePointer(uint32_t& len) = 0;
  // Commits len bytes written in place: 0; 0x80020001 when len passes the end of the storage or exceeds
  // the free space.
  virtual SE::SE_Result SE_OffsetWritePointer(uint32_t len) = 0;
  // Sets the write-ready callback and its user pointer (null callback: none). While one is registered the
  // writing calls never wait.
  virtual void SE_RegisterWriteReadyCB(SE_WriteReadyCB callback, void* user) = 0;
  // Wakes a parked reader or writer, whose call then fails. 0.
  virtual SE::SE_Result SE_UnBlock() = 0;
  // Empties the ring (positions, count, the writer's and the read-pointer flags) without waking anyone;
  // storage and callback stay; read batching goes back to off.
  virtual void SE_Reset() = 0;
  // Read batching: a reader parked for len bytes is woken once len x reads bytes are stored (at most the
  // capacity), or once delayMs of engine time have passed since it parked and its len bytes are stored.
  // reads 0 or 1, or delayMs 0: off, a parked reader is woken as soon as its len bytes are stored. A
  // reader parked for a batch asks for the new (smaller) one at once, and is woken when it has it; its
  // delay stays.
  virtual void SE_SetReadBatch(uint32_t reads, uint32_t delayMs) = 0;

 protected:
  ~ISE_UAL_CircularBuffer() override = default;
};

}  // namespace SE_UAL
