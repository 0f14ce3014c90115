// SE_TBSource: the network stream source, the first component of a live chain.
//
// Data flow. The stream session fills a receive ring (SE_UAL::ISE_UAL_CircularBuffer, handed over with
// SE_ME_DATA_BUFFER, the ring itself passed as the data argument) with the device's ASF bytes. On its
// filter thread the source hands the ring's bytes to the ASF demultiplexer one sample at a time, each
// exactly as long as the demultiplexer last asked for through the output port (SE_ME_DEMUX_PACKET_SIZE):
// first 1000 bytes, then the whole ASF header, then one data packet per sample. The demultiplexer runs on
// this same thread: it processes each sample inside its input port's EmptyThisBuffer and gives it straight
// back, setting the sample's length to the bytes it consumed (0 when it wants a larger sample).
//
// Zero copy. When the requested bytes lie in one piece in the ring, the sample points straight into the
// ring and the ring advances only by what the demultiplexer consumed. Bytes that straddle the end of the
// ring's storage are copied (consumed from the ring) into a side buffer; bytes of a side-buffer sample the
// demultiplexer did not consume stay in the side buffer and come first in the next sample, so nothing is
// lost when the packet size changes in the middle.
//
// Samples. The output port's link holds samples without payload of their own (CMediaSample of size 0);
// their data pointer is set for every use. One sample is out at a time; the source produces nothing while
// it waits for its return.
//
// Flush. A flush command, when the ring holds at least one packet, makes the next step drop whole packets
// up to the next ASF Header Object at a packet boundary (leaving it at the read position), or until fewer
// than one packet remains. Bytes kept in the side buffer are dropped with it.
//
// Threads and waiting. The thread waits inside the ring for the next whole packet without a time-out (the
// stream connection reports a stall). A stop unblocks the ring (again and again while it waits for the
// thread), so a waiting read returns without a sample. A step that produces nothing (not running, no ring,
// a sample still out, the demultiplexer consumed nothing without asking for more) answers a failure so the
// filter thread pauses instead of spinning. Stopping the processing releases the ring; the next run needs
// it given again. The lock serialises a step against packet-size changes and sample returns.
//
// Bad sizes. A packet size of 0, or larger than the ring can ever hold, is refused (0x80060000) and the
// size stays. A sample returned with a length above what it carried consumes nothing and the return answers
// 0x80060000; the sample goes back into circulation either way.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "MediaEngine/BaseFilter.h"
#include "UAL/CircularBuffer.h"

class SE_TBSource;

class SE_TBSourcePort final : public SE_BaseOutputPort {
 public:
  explicit SE_TBSourcePort(SE_TBSource* source);
  // SE_ME_DEMUX_PACKET_SIZE (u32): the source's packet size; other ids go to the base port.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // Takes a sample back: advances the ring or the side buffer by the length the consumer left in it, then
  // queues the sample as free.
  SE::SE_Result FillThisBuffer(ISE_MediaSample* sample) override;

 protected:
  // Samples without payload (size 0, no header).
  ISE_MediaSample* NewSample(const SE_ME_LinkBuffer& link) override;

 private:
  SE_TBSource* const m_pSource;
};

class SE_TBSource final : public ISE_BaseSource {
 public:
  explicit SE_TBSource(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  static constexpr uint32_t kFirstPacketSize = 1000;
  // The ASF Header Object GUID 75B22630-668E-11CF-A6D9-00AA0062CE6C as stored in a stream.
  static const uint8_t m_ucAsfHeader[16];

  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

  // Port 0: the output port; any other number 0x80000001 and null.
  SE::SE_Result GetPort(uint32_t n, ISE_Port** port) override;
  // SE_ME_DATA_BUFFER: keeps the ring (data is the ring) with a reference; other ids to ISE_BaseFilter.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;

  // Sets the bytes per sample; 0, or 0x80060000 for 0 or a size the ring cannot hold.
  SE::SE_Result SetDemuxPacketSize(uint32_t size);
  uint32_t PacketSize() const { return m_uiPacketSize.load(); }
  // From the port: a sample came back.
  SE::SE_Result TakeBack(ISE_MediaSample* sample);

 protected:
  using ISE_BaseSource::ProcessBuffer;
  SE::SE_Result ProcessBuffer(ISE_MediaSample* sample) override;
  SE::SE_Result CommandHandler(ECommand command) override;
  SE::SE_Result OnProcessingStart() override;
  SE::SE_Result OnProcessingStop() override;
  void UnblockWaits() override;

 private:
  ~SE_TBSource() override;
  bool Create();

  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> Ring() const;
  void ResetLocked();
  void EnsureSide(uint32_t n);
  // Drops whole packets up to an ASF header; true when the header was copied into the side buffer.
  bool FlushBuffer(SE_UAL::ISE_UAL_CircularBuffer* ring);

  SE_TBSourcePort m_port;
  std::atomic<uint32_t> m_uiPacketSize{kFirstPacketSize};
  std::atomic<int32_t> m_iState{SE_STATE_CREATED};
  std::atomic<bool> m_flushRequested{false};
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;      // the fields below
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_ringLock;  // the ring reference only
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> m_ring;
  std::vector<uint8_t> m_side;       // side buffer (grows, never shrinks)
  uint32_t m_uiSideStart = 0;        // first unconsumed byte held in the side buffer
  uint32_t m_uiSideHeld = 0;         // bytes held there (taken from the ring, not yet consumed)
  uint32_t m_uiPrevPacketSize = 0;
  uint8_t m_ucSizeSetOnce = 0;
  uint8_t m_ucSizeChanged = 0;
  uint8_t m_ucSideOut = 0;           // the sample downstream points into the side buffer
  uint8_t m_ucRingOut = 0;           // the sample downstream points into the ring
  uint8_t m_ucStalled = 0;           // the last sample came back unconsumed with no new size
  uint8_t m_ucHeaderFound = 0;
  uint32_t m_uiOutLength = 0;        // length of the sample downstream
};
