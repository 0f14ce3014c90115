#include "UAL/CircularBuffer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "OSAL/Clock.h"
#include "UAL/UALResults.h"

namespace SE_UAL {
namespace {

// The ring's state is guarded by one mutex. Each kind of waiter (reader, writer, flush) parks on its own
// condition with a wake flag: a wake-up is given only to a waiter that announced itself with its waiting
// flag, and the waiter clears its wake flag before parking, so a wake-up given while nobody waited is
// never taken by a later, unrelated wait.
//
// The wake flag is set under the mutex; the condition is signalled after the mutex is given up, and the
// conditions are plain std::condition_variable over a std::mutex: std::condition_variable_any takes an
// internal lock of its own to signal and to wake, so a woken thread would block on that lock (or on the
// ring's) at once. The flag, not the signal, ends a wait: a signal that comes late finds the waiter gone
// on, or a later wait whose own flag is still clear, which it leaves waiting.
//
// Read batching only raises the count a parked reader is woken at (m_wanted) for the first, timed part of
// its wait; once that part ends with its own record short, it waits for that record alone, as without
// batching, so a stalled writer leaves the reader asleep instead of waking it by the clock.
class CSE_UAL_CircularBuffer final : public ISE_UAL_CircularBuffer {
 public:
  explicit CSE_UAL_CircularBuffer(uint32_t capacity) : m_capacity(capacity) {}

  using Lock = std::unique_lock<std::mutex>;

  bool SE_Init() {
    m_storage = SE_MakeUniqueBuffer<uint8_t>(m_capacity);
    return static_cast<bool>(m_storage);
  }

  uint32_t SE_Write(const uint8_t* src, uint32_t len) override {
    if (!src || len == 0) return 0;
    Lock g(m_lock);
    if (m_count == m_capacity) {
      m_writerWaiting = true;
      if (m_writeReadyCB) return 0;
      if (!WaitForSpace(g)) return 0;
    }
    uint32_t n = std::min(len, m_capacity - m_count);
    const bool wake = CopyIn(src, n);
    g.unlock();
    if (wake) m_readerCond.notify_one();
    return n;
  }

  uint32_t SE_Read(uint8_t* dst, uint32_t len) override {
    if (!dst || len == 0 || len > m_capacity) return 0;
    Lock g(m_lock);
    if (!WaitForBytes(g, len)) return 0;
    CopyOut(dst, len, m_read);
    const bool wake = Consume(len);
    g.unlock();
    if (wake) m_writerCond.notify_one();
    return len;
  }

  uint32_t SE_Peek(uint8_t* dst, uint32_t len) const override {
    if (!dst || len == 0) return 0;
    Lock g(m_lock);
    uint32_t n = std::min(len, m_count);
    CopyOut(dst, n, m_read);
    return n;
  }

  uint32_t SE_Flush(uint32_t len) override {
    Lock g(m_lock);
    while (m_readHeld) {
      m_flushWaiting = true;
      m_flushWoken = false;
      m_flushCond.wait(g, [this] { return m_flushWoken; });
      m_flushWoken = false;
    }
    uint32_t n = len == 0 ? m_count : std::min(len, m_count);
    // Discarded bytes are consumed ones: a writer parked on a full ring (or its armed write-ready
    // callback) hears of the room, or it would wait for a consumption that may never come.
    const bool wake = n > 0 && Consume(n);
    g.unlock();
    if (wake) m_writerCond.notify_one();
    return n;
  }

  uint32_t SE_Count() const override {
    Lock g(m_lock);
    return m_count;
  }

  uint32_t SE_Size() const override { return m_capacity; }

  uint8_t* SE_GetReadPointer(uint32_t len) override {
    if (len == 0 || len > m_capacity) return nullptr;
    Lock g(m_lock);
    if (len > m_capacity - m_read) return nullptr;  // would wrap around the end
    if (!WaitForBytes(g, len)) return nullptr;
    if (len > m_capacity - m_read) return nullptr;  // a flush moved the read position meanwhile
    m_readHeld = true;
    return m_storage.get() + m_read;
  }

  SE::SE_Result SE_OffsetReadPointer(uint32_t len) override {
    bool wakeFlush = false;
    bool wakeWriter = false;
    SE::SE_Result r = SE_UAL_OK;
    {
      Lock g(m_lock);
      m_readHeld = false;
      if (m_flushWaiting) {
        m_flushWaiting = false;
        m_flushWoken = true;
        wakeFlush = true;
      }
      if (len > m_capacity - m_read || len > m_count)
        r = SE_UAL_BAD_ARG;
      else if (len > 0)
        wakeWriter = Consume(len);
    }
    if (wakeFlush) m_flushCond.notify_one();
    if (wakeWriter) m_writerCond.notify_one();
    return r;
  }

  uint8_t* SE_GetWritePointer(uint32_t& len) override {
    Lock g(m_lock);
    if (len == 0) return m_storage.get() + m_write;
    if (m_count == m_capacity) {
      m_writeReadyPending = true;
      if (m_writeReadyCB) return nullptr;
      m_writerWaiting = true;
      if (!WaitForSpace(g)) return nullptr;
    }
    // Free bytes in one piece: up to the read position when it lies ahead, else up to the end.
    uint32_t contiguous = m_write < m_read ? m_read - m_write : m_capacity - m_write;
    len = std::min(len, contiguous);
    return m_storage.get() + m_write;
  }

  SE::SE_Result SE_OffsetWritePointer(uint32_t len) override {
    bool wake;
    {
      Lock g(m_lock);
      if (len > m_capacity - m_write || len > m_capacity - m_count) return SE_UAL_BAD_ARG;
      m_write = Advance(m_write, len);
      m_count += len;
      wake = WakeReader();
    }
    if (wake) m_readerCond.notify_one();
    return SE_UAL_OK;
  }

  void SE_RegisterWriteReadyCB(SE_WriteReadyCB callback, void* user) override {
    Lock g(m_lock);
    m_writeReadyCB = callback;
    m_writeReadyUser = user;
  }

  SE::SE_Result SE_UnBlock() override {
    bool wakeReader = false;
    bool wakeWriter = false;
    {
      Lock g(m_lock);
      if (m_readerWaiting) {
        m_readerWoken = true;
        wakeReader = true;
      }
      if (m_writerWaiting) {
        m_writerWoken = true;
        wakeWriter = true;
      }
      m_readerWaiting = false;
      m_writerWaiting = false;
    }
    if (wakeReader) m_readerCond.notify_one();
    if (wakeWriter) m_writerCond.notify_one();
    return SE_UAL_OK;
  }

  void SE_SetReadBatch(uint32_t reads, uint32_t delayMs) override {
    bool wake = false;
    {
      Lock g(m_lock);
      m_batchReads = reads;
      m_batchDelayMs = delayMs;
      // A reader parked for a larger batch than the new one asks for the new one at once (batching turned
      // off before a flush must not leave the reader asleep over the bytes that start a new stream).
      if (m_readerWaiting && m_wanted > m_readerLen) {
        m_wanted = std::min(m_wanted, BatchBytes(m_readerLen));
        wake = WakeReader();
      }
    }
    if (wake) m_readerCond.notify_one();
  }

  void SE_Reset() override {
    Lock g(m_lock);
    m_read = m_write = m_count = 0;
    m_wanted = 0;
    m_batchReads = 0;
    m_batchDelayMs = 0;
    m_writerWaiting = false;
    m_writeReadyPending = false;
    m_readHeld = false;
    m_flushWaiting = false;
  }

 private:
  ~CSE_UAL_CircularBuffer() override = default;

  uint32_t Advance(uint32_t pos, uint32_t n) const {
    uint64_t p = uint64_t(pos) + n;
    return static_cast<uint32_t>(p % m_capacity);
  }

  // Copies n bytes in at the write position (wrapping) and commits them; true when a reader now has
  // enough and is to be woken (once the lock is released).
  bool CopyIn(const uint8_t* src, uint32_t n) {
    uint32_t first = std::min(n, m_capacity - m_write);
    std::memcpy(m_storage.get() + m_write, src, first);
    if (n > first) std::memcpy(m_storage.get(), src + first, n - first);
    m_write = Advance(m_write, n);
    m_count += n;
    return WakeReader();
  }

  void CopyOut(uint8_t* dst, uint32_t n, uint32_t from) const {
    uint32_t first = std::min(n, m_capacity - from);
    std::memcpy(dst, m_storage.get() + from, first);
    if (n > first) std::memcpy(dst + first, m_storage.get(), n - first);
  }

  // Consumes n bytes at the read position and calls an armed write-ready callback (with the lock held);
  // true when a parked writer is marked as woken, for the caller to signal once the lock is released.
  bool Consume(uint32_t n) {
    m_read = Advance(m_read, n);
    m_count -= n;
    bool wake = false;
    if (m_writerWaiting) {
      m_writerWaiting = false;
      m_writerWoken = true;
      wake = true;
    }
    if (m_writeReadyPending) {
      m_writeReadyPending = false;
      if (m_writeReadyCB) {
        uint32_t free = m_capacity - m_write;
        m_writeReadyCB(free, m_writeReadyUser);
      }
    }
    return wake;
  }

  // With the lock held: marks a parked reader that now has enough as woken; true when it is. The caller
  // notifies it after releasing the lock, so that the reader does not wake only to wait for the lock (the
  // flag, not the notification, is what lets its wait end: a notification that comes late finds either
  // the reader gone on or a later wait whose own flag is still clear).
  bool WakeReader() {
    if (!m_readerWaiting || m_count < m_wanted) return false;
    m_readerWaiting = false;
    m_wanted = 0;
    m_readerWoken = true;
    return true;
  }

  // With the lock held: the count a reader parked for len bytes is woken at (len without read batching).
  uint32_t BatchBytes(uint32_t len) const {
    if (m_batchDelayMs == 0 || m_batchReads <= 1) return len;
    return static_cast<uint32_t>(std::max<uint64_t>(len, std::min<uint64_t>(uint64_t(len) * m_batchReads, m_capacity)));
  }

  // With the lock held: true when len bytes are stored, waiting once for them if needed. With read batching
  // the wait first asks for the batch, for at most the batch delay; a delay that runs out with len bytes
  // stored ends the wait, one that runs out short of them goes on waiting for len bytes alone.
  bool WaitForBytes(Lock& g, uint32_t len) {
    if (m_count >= len) return true;
    m_readerWaiting = true;
    m_wanted = len;
    m_readerLen = len;
    m_readerWoken = false;
    const uint32_t batch = BatchBytes(len);
    if (batch > len) {
      m_wanted = batch;
      if (!SE_OSAL::SE_Clock::WaitFor(m_readerCond, g, std::chrono::milliseconds(m_batchDelayMs),
                                      [this] { return m_readerWoken; })) {
        // Still parked (nothing woke it, and SE_Reset may have cleared the wanted count meanwhile).
        if (m_count >= len) {
          m_readerWaiting = false;
          m_wanted = 0;
          return true;
        }
        if (m_wanted > len) m_wanted = len;
      }
    }
    m_readerCond.wait(g, [this] { return m_readerWoken; });
    m_readerWoken = false;
    return m_count >= len;
  }

  // With the lock held and the writer's waiting flag set: waits once for a consumption; true when the
  // ring then has room.
  bool WaitForSpace(Lock& g) {
    m_writerWoken = false;
    m_writerCond.wait(g, [this] { return m_writerWoken; });
    m_writerWoken = false;
    return m_count < m_capacity;
  }

  std::unique_ptr<uint8_t[]> m_storage;
  mutable std::mutex m_lock;
  std::condition_variable m_readerCond;
  std::condition_variable m_writerCond;
  std::condition_variable m_flushCond;
  SE_WriteReadyCB m_writeReadyCB = nullptr;
  void* m_writeReadyUser = nullptr;
  bool m_readerWaiting = false;
  const uint32_t m_capacity;
  uint32_t m_read = 0;
  uint32_t m_write = 0;
  uint32_t m_count = 0;
  bool m_writerWaiting = false;
  bool m_writeReadyPending = false;
  bool m_readHeld = false;
  bool m_flushWaiting = false;
  uint32_t m_wanted = 0;
  uint32_t m_readerLen = 0;     // the bytes the parked reader asked for
  uint32_t m_batchReads = 0;    // read batching: records per wake-up (0 or 1: off)
  uint32_t m_batchDelayMs = 0;  // read batching: the longest a parked reader waits for them (0: off)
  bool m_readerWoken = false;
  bool m_writerWoken = false;
  bool m_flushWoken = false;
};

}  // namespace

ISE_UAL_CircularBuffer* ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(uint32_t size) {
  if (size == 0) return nullptr;
  return SE_MakeInit<CSE_UAL_CircularBuffer>([](CSE_UAL_CircularBuffer* made) { return made->SE_Init(); }, size)
      .Detach();
}

}  // namespace SE_UAL
