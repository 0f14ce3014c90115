/*
 * Lends stream bytes downstream one sample at a time and advances only by what the consumer
 * reports as used. ProcessBuffer points the sample at the ring or at the side buffer and records
 * which in m_ucRingOut or m_ucSideOut; the port's FillThisBuffer then calls TakeBack, which uses
 * those flags to move the right read position. Between the two, the consumer may change the packet
 * size through the port. Commands only change state or leave a request, apart from prepare, which
 * resets the bookkeeping, and stop, which also wakes a waiting read.
 */
#include "MediaEngine/Components/TBSource.h"

#include <cstring>

#include "MediaEngine/MediaResults.h"

using SE::SE_Result;
using SE_UAL::ISE_UAL_CircularBuffer;

const uint8_t SE_TBSource::m_ucAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

namespace {
bool StartsWithHeader(const uint8_t* p, uint32_t n) {
  // The length is tested first so that the comparison cannot run past a short packet; a packet
  // under 16 bytes never matches.
  return p && n >= sizeof(SE_TBSource::m_ucAsfHeader) &&
         std::memcmp(p, SE_TBSource::m_ucAsfHeader, sizeof(SE_TBSource::m_ucAsfHeader)) == 0;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------

SE_TBSourcePort::SE_TBSourcePort(SE_TBSource* source) : SE_BaseOutputPort(source), m_pSource(source) {}

SE_Result SE_TBSourcePort::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id != SE_ME_DEMUX_PACKET_SIZE) return SE_BaseOutputPort::SetParameter(id, size, data);
  if (!data) return SE::SE_ME_FAIL;
  uint32_t packet;
  // Copying the bytes means data need not be aligned for a uint32_t.
  std::memcpy(&packet, data, sizeof(packet));
  return m_pSource->SetDemuxPacketSize(packet);
}

SE_Result SE_TBSourcePort::FillThisBuffer(ISE_MediaSample* sample) {
  if (!sample) return SE::SE_ME_FAIL;
  // TakeBack needs the consumed length, so it runs before the sample is queued as free. The sample
  // is queued even when TakeBack fails, and that failure is the one reported.
  SE_Result r = m_pSource->TakeBack(sample);
  SE_Result q = SE_BaseOutputPort::FillThisBuffer(sample);
  return SE::SE_Failed(r) ? r : q;
}

ISE_MediaSample* SE_TBSourcePort::NewSample(const SE_ME_LinkBuffer&) {
  return SE_MakeSample<CMediaSample>(0u, 0u).Detach();
}

// ---------------------------------------------------------------------------------------------------------

SE_TBSource::SE_TBSource(ISE_ComponentEvents* listener) : ISE_BaseSource(listener), m_port(this) {}

SE_TBSource::~SE_TBSource() { SE_EndThread(); }

bool SE_TBSource::Create() {
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_ringLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_lock || !m_ringLock || !m_port.IsValid()) return false;
  m_side.assign(kFirstPacketSize, 0);
  return Init() == SE::SE_ME_OK;
}

ISE_Component* SE_TBSource::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_TBSource>([](SE_TBSource* c) { return c->Create(); }, listener).Detach();
}

SE_Result SE_TBSource::GetPort(uint32_t n, ISE_Port** port) {
  if (!port) return SE::SE_ME_NO_PORT;
  if (n != 0) {
    *port = nullptr;
    return SE::SE_ME_NO_PORT;
  }
  *port = &m_port;
  return SE::SE_ME_OK;
}

SE_Result SE_TBSource::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id != SE_ME_DATA_BUFFER) return ISE_BaseFilter::SetParameter(id, size, data);
  SE_Ref<ISE_UAL_CircularBuffer> ring(static_cast<ISE_UAL_CircularBuffer*>(data));
  SE_OSAL::SE_LockGuard g(m_ringLock.Get());
  // A null data argument leaves the source without a ring.
  m_ring = std::move(ring);
  return SE::SE_ME_OK;
}

SE_Ref<ISE_UAL_CircularBuffer> SE_TBSource::Ring() const {
  SE_OSAL::SE_LockGuard g(m_ringLock.Get());
  // The caller gets its own reference, so the ring outlives a reset of m_ring during a read, and
  // m_ringLock is not held while that read waits.
  return m_ring;
}

SE_Result SE_TBSource::SetDemuxPacketSize(uint32_t size) {
  auto ring = Ring();
  // The ring's capacity is the limit because a read waits for a whole packet, and a larger one
  // could never arrive. Without a ring only 0 is refused.
  if (size == 0 || (ring && size > ring->SE_Size())) return SE::SE_ME_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  m_uiPrevPacketSize = m_uiPacketSize.load();
  m_uiPacketSize.store(size);
  if (m_ucSizeSetOnce)
    m_ucSizeChanged = 1;
  else
    m_ucSizeSetOnce = 1;
  return SE::SE_ME_OK;
}

// The caller holds m_lock. The side buffer keeps its storage; only its held bytes are forgotten.
void SE_TBSource::ResetLocked() {
  m_uiPacketSize.store(kFirstPacketSize);
  m_uiPrevPacketSize = 0;
  m_uiSideStart = m_uiSideHeld = 0;
  m_ucSizeSetOnce = m_ucSizeChanged = 0;
  m_ucSideOut = m_ucRingOut = 0;
  m_ucStalled = m_ucHeaderFound = 0;
  m_uiOutLength = 0;
  m_flushRequested.store(false);
}

void SE_TBSource::EnsureSide(uint32_t n) {
  if (m_side.size() >= n) return;
  // Growing also moves the held bytes to the front: 300 bytes at offset 700 land at offset 0. The
  // old storage is freed, so no sample may point into it; ProcessBuffer turns back earlier while
  // one is out.
  std::vector<uint8_t> grown(n, 0);
  if (m_uiSideHeld) std::memcpy(grown.data(), m_side.data() + m_uiSideStart, m_uiSideHeld);
  m_uiSideStart = 0;
  m_side.swap(grown);
}

SE_Result SE_TBSource::TakeBack(ISE_MediaSample* sample) {
  SE_Result result = SE::SE_ME_OK;
  uint32_t n = sample->GetActualDataLength();
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (m_ucSideOut || m_ucRingOut) {
      if (n > m_uiOutLength) {
        // Counting an excessive length as 0 keeps m_uiSideHeld from wrapping below zero.
        n = 0;
        result = SE::SE_ME_FAIL;
      }
      if (m_ucSideOut) {
        // If 800 bytes are held and a sample of 500 is fully consumed, the start moves on by 500
        // and 300 stay for the next sample.
        m_uiSideStart += n;
        m_uiSideHeld -= n;
      } else if (auto ring = Ring()) {
        SE_Result r = ring->SE_OffsetReadPointer(n);
        if (SE::SE_Failed(r)) result = r;
      }
      // Nothing consumed and no larger size asked for: the same bytes would come straight back.
      if (n == 0 && m_uiPacketSize.load() == m_uiOutLength) m_ucStalled = 1;
      if (!m_ucSideOut) m_ucSizeChanged = 0;
      m_ucSideOut = m_ucRingOut = 0;
      m_uiOutLength = 0;
    }
  }
  sample->SetActualDataLength(0);
  // A free sample must not keep an address in ring space that may be refilled or in a side buffer
  // that may be replaced.
  if (auto* s = dynamic_cast<CMediaSample*>(sample)) s->SetDataPointer(nullptr);
  return result;
}

bool SE_TBSource::FlushBuffer(ISE_UAL_CircularBuffer* ring) {
  const uint32_t p = m_uiPacketSize.load();
  m_uiSideStart = m_uiSideHeld = 0;
  EnsureSide(p);
  // Enough bytes are known to be present, so the read below need not wait. With packets of 1000
  // and 3500 bytes in the ring, at most three are dropped and 500 remain.
  while (ring->SE_Count() >= p) {
    if (uint8_t* at = ring->SE_GetReadPointer(p)) {
      const bool header = StartsWithHeader(at, p);
      ring->SE_OffsetReadPointer(header ? 0 : p);
      // False also covers a header found in place: it stays in the ring, and the normal path of
      // ProcessBuffer picks it up.
      if (header) return false;
      continue;
    }
    if (ring->SE_Read(m_side.data(), p) != p) return false;
    if (StartsWithHeader(m_side.data(), p)) {
      // This read has already taken the header out of the ring, so the side buffer now holds the
      // only copy and must supply the next sample.
      m_uiSideHeld = p;
      return true;
    }
  }
  return false;
}

SE_Result SE_TBSource::ProcessBuffer(ISE_MediaSample* sample) {
  auto* out = dynamic_cast<CMediaSample*>(sample);
  if (!out) return SE::SE_ME_FAIL;
  auto ring = Ring();
  // The lock stays held during ring reads that can wait, so code that must interrupt such a wait
  // cannot take it first.
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (m_ucSideOut || m_ucRingOut) return SE::SE_ME_FAIL;
  if (m_ucStalled) {
    m_ucStalled = 0;
    return SE::SE_ME_FAIL;  // pause once before offering the same bytes again
  }
  const uint32_t p = m_uiPacketSize.load();
  uint8_t* data = nullptr;
  bool side = false;

  // The exchange comes first in the condition, so a request is used up even when there is no ring.
  if (m_flushRequested.exchange(false) && ring && p) {
    if (FlushBuffer(ring.Get())) {
      data = m_side.data();
      side = true;
    }
  }
  if (!data) {
    if (m_iState.load() != SE_STATE_RUNNING || !ring || p == 0) return SE::SE_ME_FAIL;
    EnsureSide(std::max(p, m_uiSideHeld));
    if (m_uiSideHeld) {
      // Bytes left over in the side buffer come first.
      if (m_uiSideStart) std::memmove(m_side.data(), m_side.data() + m_uiSideStart, m_uiSideHeld);
      m_uiSideStart = 0;
      if (m_uiSideHeld < p) {
        // With 300 bytes held and a packet size of 1000, 700 are read behind them. If that read
        // falls short, m_uiSideHeld stays at 300 and the next step starts from there.
        const uint32_t need = p - m_uiSideHeld;
        if (ring->SE_Read(m_side.data() + m_uiSideHeld, need) != need) return SE::SE_ME_FAIL;
        m_uiSideHeld = p;
      }
      data = m_side.data();
      side = true;
    } else if (uint8_t* at = ring->SE_GetReadPointer(p)) {
      data = at;
    } else {
      // A stop changes the state without taking m_lock, so it is checked again just before a read
      // that can wait.
      if (m_iState.load() != SE_STATE_RUNNING) return SE::SE_ME_FAIL;
      if (ring->SE_Read(m_side.data(), p) != p) return SE::SE_ME_FAIL;
      m_uiSideStart = 0;
      m_uiSideHeld = p;
      data = m_side.data();
      side = true;
    }
  }
  out->SetDataPointer(data);
  out->SetActualDataLength(static_cast<int32_t>(p));
  m_ucSideOut = side ? 1 : 0;
  m_ucRingOut = side ? 0 : 1;
  // Kept apart from m_uiPacketSize, which may change while the sample is out; TakeBack needs the
  // length really sent.
  m_uiOutLength = p;
  return SE::SE_ME_OK;
}

SE_Result SE_TBSource::CommandHandler(ECommand command) {
  switch (command) {
    case SE_CMD_PREPARE: {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      ResetLocked();
      m_iState.store(SE_STATE_PREPARED);
      break;
    }
    case SE_CMD_RUN:
      m_iState.store(SE_STATE_RUNNING);
      break;
    case SE_CMD_STOP:
      // The state changes before the wake-up, so the next step sees the stop instead of waiting
      // again. m_lock is not taken, since the waiting step may hold it.
      m_iState.store(SE_STATE_STOPPED);
      UnblockWaits();
      break;
    case SE_CMD_FLUSH: {
      auto ring = Ring();
      const uint32_t p = m_uiPacketSize.load();
      // Only a request is left here; the filter thread does the dropping, so the read position
      // does not move under a sample in use.
      if (ring && p && ring->SE_Count() >= p) m_flushRequested.store(true);
      break;
    }
    default:
      break;
  }
  return SE::SE_ME_OK;
}

void SE_TBSource::UnblockWaits() {
  if (auto ring = Ring()) ring->SE_UnBlock();
}

SE_Result SE_TBSource::OnProcessingStart() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  ResetLocked();
  return m_iState.load() == SE_STATE_RUNNING && Ring() ? SE::SE_ME_OK : SE::SE_ME_TAKEN;
}

SE_Result SE_TBSource::OnProcessingStop() {
  if (m_iState.load() != SE_STATE_STOPPED) return SE::SE_ME_TAKEN;
  {
    // The two locks are taken one after the other. TakeBack takes m_ringLock while holding m_lock,
    // so nesting them the other way round could deadlock.
    SE_OSAL::SE_LockGuard g(m_ringLock.Get());
    m_ring.Reset();
  }
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  ResetLocked();
  return SE::SE_ME_OK;
}
