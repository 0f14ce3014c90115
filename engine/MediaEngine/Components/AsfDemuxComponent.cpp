/*
 * Splits an ASF byte stream into audio and video samples for two decoders, and tells the chain's
 * owner which decoders it needs. Work enters through the input port's EmptyThisBuffer, which
 * recognises a header or a data packet and drives the parser. The parser calls back through the
 * observer, first for an empty sample and then with the filled one, so frames leave while the
 * packet is still being read. Commands from another thread steer this through atomic flags. A
 * header has to be parsed before packets count, and a run starts the ports only after a prepare.
 */
#include "MediaEngine/Components/AsfDemuxComponent.h"

#include <algorithm>
#include <cstring>

#include "MediaEngine/MediaResults.h"
#include "UAL/UALResults.h"

using SE::SE_Result;
using SE_DEMUXSTRUCTS::_teStreamType;

namespace {
// The codes compare as little-endian text: the bytes 68 32 36 34 are "h264" in lower case, so a
// stream marked "H264" does not match.
constexpr uint32_t kFourccH264 = 0x34363268;  // "h264"
constexpr uint32_t kFourccWMV3 = 0x33564D57;  // "WMV3"
constexpr uint16_t kTagAac = 255;
constexpr uint16_t kTagAacLatm = 28781;
constexpr uint16_t kTagWma2 = 353;
constexpr SE_ME_BufferReqts kInputReqts{1, 0, 0, 0, 0};

// Clearing all 20 bytes and copying at most 19 keeps the role terminated, and leaves no tail of a
// longer earlier role behind a shorter one. A null role gives an empty string.
void CopyRole(char (&dst)[20], const char* role) {
  std::memset(dst, 0, sizeof(dst));
  if (role) std::strncpy(dst, role, sizeof(dst) - 1);
}

bool IsAac(uint16_t tag) { return tag == kTagAac || tag == kTagAacLatm; }
}  // namespace

// ---- the parser's observer: forwards to the component, which owns it ----

class CSE_AsfDemuxComponent::Observer final : public SE_DEMUX::ISE_AsfDemuxObserver {
 public:
  explicit Observer(CSE_AsfDemuxComponent* c) : m_pComponent(c) {}
  ISE_MediaSample* GetMediaSample(uint32_t size, _teStreamType type, uint32_t) override {
    return m_pComponent->GetMediaSample(size, type);
  }
  void OnDemuxEvent(SE_DEMUX::_teDemuxEvent event, void* data) override {
    // A video discontinuity needs nothing here: the parser waits for the next key frame itself.
    if (event == SE_DEMUX::kDemuxControlBlock && data)
      m_pComponent->OnControlBlock(*static_cast<const SE_ASFSTRUCTS::_tsKeyFrameStateInfo*>(data));
  }
  void OnDemuxNewSample(ISE_MediaSample* sample, _teStreamType type, uint32_t, uint8_t success) override {
    m_pComponent->OnMediaSample(sample, type, success);
  }
  bool WantsStream(_teStreamType type) override { return m_pComponent->WantsStream(type); }

 private:
  // A plain pointer: the component holds a reference to the observer, so a counted reference back
  // would keep both alive for ever.
  CSE_AsfDemuxComponent* const m_pComponent;
};

// ---- input port ----

bool SE_AsfDemux_InputPort::Create() {
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return static_cast<bool>(m_lock);
}

SE_Result SE_AsfDemux_InputPort::GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  if (id != SE_ME_BUFFER_REQTS || !data) return SE::SE_ME_FAIL;
  *static_cast<SE_ME_BufferReqts*>(data) = kInputReqts;
  return SE::SE_ME_OK;
}

SE_Result SE_AsfDemux_InputPort::Connect(ISE_Port* peer) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  m_pPeer.store(peer, std::memory_order_release);
  return SE::SE_ME_OK;
}

// Calls into the peer are made with this lock held, so once Disconnect returns none of them is
// still running in the old peer, and later ones find null.
SE_Result SE_AsfDemux_InputPort::Disconnect() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  m_pPeer.store(nullptr, std::memory_order_release);
  return SE::SE_ME_OK;
}

SE_Result SE_AsfDemux_InputPort::EmptyThisBuffer(ISE_MediaSample* sample) {
  if (!m_pComponent) return SE_UAL::SE_UAL_FAIL;
  if (!sample) return SE::SE_ME_FAIL;
  // Processing stays outside the lock. It can wait for decoders without a time limit, which would
  // block Disconnect, and on a header it calls RequestSize, which takes the same lock itself.
  m_pComponent->PassFilledBuffer(sample);
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  // The peer is read only now because it may have been disconnected while the sample was
  // processed; with none left the call still succeeds.
  ISE_Port* peer = m_pPeer.load(std::memory_order_acquire);
  return peer ? peer->FillThisBuffer(sample) : SE::SE_ME_OK;
}

void SE_AsfDemux_InputPort::RequestSize(uint32_t size) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (ISE_Port* peer = m_pPeer.load(std::memory_order_acquire))
    peer->SetParameter(SE_ME_DEMUX_PACKET_SIZE, sizeof(size), &size);
}

// ---- output ports ----

SE_AsfDemux_OutputPort::SE_AsfDemux_OutputPort(CSE_AsfDemuxComponent* component, const SE_ME_BufferReqts& reqts,
                                               SE_ME_TypeIndexE countId, SE_ME_TypeIndexE sizeId)
    : SE_BaseOutputPort(component, reqts), m_countId(countId), m_sizeId(sizeId), m_count(reqts.count),
      m_size(reqts.size) {}

// Count and size come from the atomics, which the buffering duration or a parameter may have
// changed since construction; the other fields stay as the port was built.
SE_ME_BufferReqts SE_AsfDemux_OutputPort::CurrentReqts() const {
  SE_ME_BufferReqts r = m_reqts;
  r.count = m_count.load();
  r.size = m_size.load();
  return r;
}

void SE_AsfDemux_OutputPort::SetCount(uint32_t count) { m_count.store(count); }
void SE_AsfDemux_OutputPort::SetSize(uint32_t size) { m_size.store(size); }

SE_Result SE_AsfDemux_OutputPort::GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id != SE_ME_BUFFER_REQTS) return SE_BaseOutputPort::GetParameter(id, size, data);
  if (!data) return SE::SE_ME_FAIL;
  *static_cast<SE_ME_BufferReqts*>(data) = CurrentReqts();
  return SE::SE_ME_OK;
}

SE_Result SE_AsfDemux_OutputPort::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id != m_countId && id != m_sizeId) return SE_BaseOutputPort::SetParameter(id, size, data);
  if (!data) return SE::SE_ME_FAIL;
  uint32_t v;
  // The value is copied bytewise, so data need not be aligned for a u32, but it must hold four
  // bytes: the size argument is not checked.
  std::memcpy(&v, data, sizeof(v));
  if (id == m_countId)
    SetCount(v);
  else
    SetSize(v);
  return SE::SE_ME_OK;
}

SE_Result SE_AsfDemux_OutputPort::Connect(ISE_Port* peer) {
  SE_Result r = SE_BaseOutputPort::Connect(peer);
  m_peer.store(peer);
  // The decoder just connected has not seen the stream's record: the next frame carries it.
  if (peer && m_pComponent) static_cast<CSE_AsfDemuxComponent*>(m_pComponent)->RecordNeeded(this);
  return r;
}

SE_Result SE_AsfDemux_OutputPort::Disconnect() {
  // The reverse of Connect: the peer is cleared before the base port lets go, so an AllocateBuffer
  // that starts now fails instead of negotiating with a peer that is leaving.
  m_peer.store(nullptr);
  return SE_BaseOutputPort::Disconnect();
}

SE_Result SE_AsfDemux_OutputPort::AllocateBuffer() {
  // Loaded once, so the whole negotiation talks to the same peer even if the member changes
  // meanwhile.
  ISE_Port* peer = m_peer.load();
  if (!peer) return SE::SE_ME_FAIL;
  SE_ME_BufferReqts theirs;
  if (SE::SE_Failed(peer->GetParameter(SE_ME_BUFFER_REQTS, sizeof(theirs), &theirs))) return SE::SE_ME_FAIL;
  const SE_ME_BufferReqts mine = CurrentReqts();
  SE_ME_LinkBuffer link;
  link.headerSize = std::max(mine.headerSize, theirs.headerSize);
  if (theirs.allocateHere) {
    link.count = std::max(mine.count, theirs.count);
    link.size = std::max(mine.size, theirs.size);
    if (SE::SE_Failed(peer->AllocateBuffer(link))) return SE::SE_ME_FAIL;
    // The peer took the link by reference and may have changed it, so the base port is told the
    // values as they stand after the peer's call. In the other branch the roles are swapped and
    // the peer is told.
    SetParameter(SE_ME_LINK_BUFFER, sizeof(link), &link);
  } else {
    link.count = mine.count;
    link.size = mine.size;
    SE_Result r = AllocateBuffer(link);
    if (SE::SE_Failed(r)) return r;
    peer->SetParameter(SE_ME_LINK_BUFFER, sizeof(link), &link);
  }
  return SE::SE_ME_OK;
}

SE_Result SE_AsfDemux_OutputPort::AllocateBuffer(SE_ME_LinkBuffer& link) {
  // The product is formed in 64 bits so that an overflow shows: 65536 samples of 65536 bytes would
  // be 0 in 32 bits, but here give 4294967296 and are refused. The default video port needs 150 x
  // 40960 = 6144000 bytes.
  const uint64_t total64 = static_cast<uint64_t>(link.count) * link.size;
  if (link.count == 0 || total64 == 0 || total64 > 0xffffffffu) return SE::SE_ASF_NO_MEMORY_BLOCK;
  uint32_t total = static_cast<uint32_t>(total64);
  // Only the total decides whether the arena is kept: 300 x 20480 also makes 6144000 bytes and
  // reuses the one made for 150 x 40960. The new arena is checked before it replaces the old, so a
  // failure leaves the old one in place.
  if (!m_allocator || total != m_allocatorSize) {
    uint32_t made = total;
    auto allocator = SE_Ref<SE_UAL::ISE_UAL_MemAllocator>::Adopt(SE_UAL::ISE_UAL_MemAllocator::SE_GetMemAllocator(made));
    if (!allocator) return SE::SE_ASF_NO_MEMORY_BLOCK;
    m_allocator = std::move(allocator);
    m_allocatorSize = total;
  }
  return SE_BaseOutputPort::AllocateBuffer(link);
}

// Supplies one sample that draws on the current arena, so the arena has to exist first;
// AllocateBuffer sees to that before it calls the base port. The caller receives the reference.
ISE_MediaSample* SE_AsfDemux_OutputPort::NewSample(const SE_ME_LinkBuffer& link) {
  if (!m_allocator) return nullptr;
  return SE_MakeSample<CMemAllocMediaSample>(m_allocator.Get(), link.headerSize).Detach();
}

void SE_AsfDemux_OutputPort::UnblockAllocator() {
  if (m_allocator) m_allocator->SE_UnBlock();
}

// ---- the component ----

ISE_Component* ISE_Demux_Component::CreateComponent(ISE_ComponentEvents* listener) {
  // The lambda is written here because this class is a friend of the component and may therefore
  // call its private Create.
  return SE_MakeInit<CSE_AsfDemuxComponent>([](CSE_AsfDemuxComponent* c) { return c->Create(); }, listener).Detach();
}

CSE_AsfDemuxComponent::CSE_AsfDemuxComponent(ISE_ComponentEvents* listener)
    : m_pListener(listener), m_input(this), m_audio(this), m_video(this) {}

// Makes everything that can fail, which the constructor could not report. The observer comes
// before the parser, which is created with it. After success the parser and the binary sample are
// non-null, and later code uses them unchecked; the destructor still checks the parser because
// Create may have failed.
bool CSE_AsfDemuxComponent::Create() {
  m_pendingLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_decodersEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  if (!m_pendingLock || !m_decodersEvent || !m_input.Create() || !m_audio.IsValid() || !m_video.IsValid()) return false;
  m_observer = SE_Make<Observer>(this);
  if (!m_observer) return false;
  m_parser = SE_Ref<SE_DEMUX::CAsfDemux>::Adopt(SE_DEMUX::CAsfDemux::Create(m_observer.Get()));
  m_binarySample = SE_MakeSample<CMediaSample>(kBinarySampleSize, 0u);
  return m_parser && m_binarySample && m_binarySample->IsValid();
}

CSE_AsfDemuxComponent::~CSE_AsfDemuxComponent() {
  // Half-assembled frames go back to their ports while the ports still exist.
  if (m_parser) m_parser->Uninitialize();
  m_parser.Reset();
}

void CSE_AsfDemuxComponent::Raise(SE_ME_EventCode code, uint32_t value, void* data) {
  if (m_pListener) m_pListener->OperationComplete(code, value, data);
}

SE_Result CSE_AsfDemuxComponent::HandleCommand(ECommand command) {
  const int32_t state = GetState();
  switch (command) {
    case SE_CMD_PREPARE:
      m_state.store(SE_STATE_PREPARED);
      return SE::SE_ME_OK;
    case SE_CMD_RUN:
      // Only a prepared component starts its ports. A run after a pause or a stop leaves the state
      // as it is, so a prepare has to come first; such a run still ends a hold for decoders.
      if (state == SE_STATE_PREPARED) {
        m_audio.Start();
        m_video.Start();
        m_state.store(SE_STATE_RUNNING);
      }
      // Run again while running: the rows after this one were rebuilt and run, frames may go on.
      m_awaitingDecoders.store(false);
      m_decodersEvent->SE_Signal();
      return SE::SE_ME_OK;
    case SE_CMD_PAUSE:
      if (state == SE_STATE_RUNNING) m_state.store(SE_STATE_PAUSED);
      return SE::SE_ME_OK;
    case SE_CMD_STOP:
      // The state changes before anything is woken. A source thread released from a wait then
      // finds the component stopped and gives up, where otherwise it could offer the packet again
      // and go back to waiting.
      m_state.store(SE_STATE_STOPPED);
      m_awaitingDecoders.store(false);
      m_decodersEvent->SE_Signal();
      // Paused too: the source's thread may be waiting for room in an arena or a free sample.
      if (state == SE_STATE_RUNNING || state == SE_STATE_PAUSED) {
        m_audio.UnblockAllocator();
        m_video.UnblockAllocator();
        m_audio.Stop();
        m_video.Stop();
      }
      return SE::SE_ME_OK;
    case SE_CMD_FLUSH:
      // A flush needs video because it ends at a video sync point; with audio alone nothing would
      // clear the flag and the audio would be dropped for good.
      if (state == SE_STATE_RUNNING && m_hasVideo.load()) {
        // This order matters: the source's thread acts once it sees the pending flag. Were that
        // set first, a packet could slip through without flushing the parser, and a sync point in
        // it could end the flush early.
        m_parserFlushed.store(false);
        m_flushPending.store(true);
      }
      return SE::SE_ME_OK;
    default:
      return SE::SE_ME_FAIL;
  }
}

// The size argument is ignored, so data must have room for four bytes, or for one with the
// binary-present id. Rates read 0 after a header until more than 5 seconds of frames have been
// measured.
SE_Result CSE_AsfDemuxComponent::GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  if (!data) return SE::SE_ME_NO_PORT;
  uint32_t v = 0;
  switch (static_cast<uint32_t>(id)) {
    case SE_ME_DEMUX_FRAME_RATE:
      v = m_frameRate100.load();
      break;
    case SE_ME_DEMUX_VIDEO_KBPS:
      v = m_videoKbps.load();
      break;
    case SE_ME_DEMUX_KEY_INTERVAL:
      v = m_keyInterval.load();
      break;
    case SE_ME_DEMUX_AUDIO_KBPS:
      v = m_audioKbps.load();
      break;
    case SE_ME_DEMUX_BINARY_PRESENT:
      *static_cast<uint8_t*>(data) = m_binaryPresent.load();
      return SE::SE_ME_OK;
    case SE_ME_BUFFER_LEVEL:
      v = m_bufferingMs.load();
      break;
    case SE_ME_DEMUX_KILOBYTES:
      v = m_kilobytes.load();
      break;
    default:
      return SE::SE_ME_NO_PORT;
  }
  std::memcpy(data, &v, sizeof(v));
  return SE::SE_ME_OK;
}

SE_Result CSE_AsfDemuxComponent::SetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  switch (static_cast<uint32_t>(id)) {
    case SE_ME_DEMUX_DECRYPTER: {
      SE_OSAL::SE_LockGuard g(m_pendingLock.Get());
      // The flag beside the pointer marks the handover, since the pointer may itself be null and
      // that has to reach the parser too. A second handover before the next sample replaces the
      // first.
      m_pendingDecrypter = SE_Ref<ISE_BaseEx>(static_cast<ISE_BaseEx*>(data));
      m_decrypterPending = true;
      return SE::SE_ME_OK;
    }
    case SE_ME_DEMUX_AWAIT_DECODERS:
      if (!data) return SE::SE_ME_FAIL;
      m_holdForDecoders.store(*static_cast<const uint8_t*>(data) != 0);
      return SE::SE_ME_OK;
    case SE_ME_DEMUX_DECRYPTION_KEY:
      if (data) {
        const auto* k = static_cast<const SE_DemuxDecryptionKey*>(data);
        m_parser->SetDecryptionKey(k->key, k->length, k->scheme);
      }
      return SE::SE_ME_OK;
    case SE_ME_BUFFER_LEVEL: {
      if (!data) return SE::SE_ME_OK;
      uint32_t d;
      std::memcpy(&d, data, sizeof(d));
      m_bufferingMs.store(d);
      // a ms of frames at 30 a second, with half as much again in hand; at least one sample.
      const uint64_t a = static_cast<uint64_t>(d) * 150 / 100;
      const uint64_t n = std::max<uint64_t>(a * 30 / 1000, 1);
      m_audio.SetCount(static_cast<uint32_t>(std::min<uint64_t>(n, 0xffffffffu)));
      m_video.SetCount(static_cast<uint32_t>(std::min<uint64_t>(n, 0xffffffffu)));
      m_audio.SetSize(static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(32 * a / n, 1), 0xffffffffu)));
      m_video.SetSize(static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(786 * a / n, 1), 0xffffffffu)));
      return SE::SE_ME_OK;
    }
    default:
      return SE::SE_ME_OK;
  }
}

// The ports are members of the component and no reference is taken here, so the pointer is good
// only as long as the component lives.
SE_Result CSE_AsfDemuxComponent::GetPort(uint32_t n, ISE_Port** port) {
  if (!port) return SE_UAL::SE_UAL_FAIL;
  switch (n) {
    case 0:
      *port = &m_input;
      return SE::SE_ME_OK;
    case 1:
      *port = &m_audio;
      return SE::SE_ME_OK;
    case 2:
      *port = &m_video;
      return SE::SE_ME_OK;
    default:
      *port = nullptr;
      return SE_UAL::SE_UAL_FAIL;
  }
}

void CSE_AsfDemuxComponent::ApplyPendingDecrypter() {
  SE_Ref<ISE_BaseEx> decrypter;
  {
    // The decrypter is moved out under the lock and given to the parser after it is released, so
    // the engine thread does not wait on the parser. The local reference keeps it alive through
    // the call.
    SE_OSAL::SE_LockGuard g(m_pendingLock.Get());
    if (!m_decrypterPending) return;
    m_decrypterPending = false;
    decrypter = std::move(m_pendingDecrypter);
  }
  m_parser->SetDecrypter(decrypter.Get());
}

void CSE_AsfDemuxComponent::PassFilledBuffer(ISE_MediaSample* sample) {
  // Only the stopped state turns samples away; a paused component still processes what it is
  // given. The length is left alone, so the source sees the sample as consumed.
  if (GetState() == SE_STATE_STOPPED) return;
  ApplyPendingDecrypter();
  uint8_t* data = nullptr;
  sample->GetPointer(&data);
  const uint32_t length = sample->GetActualDataLength();
  uint32_t headerSize = 0, offset = 0;
  // The header test comes before the size test, so a new header in mid-stream restarts the set-up
  // even if its sample happens to be as long as a packet.
  if (SE_DEMUX::ISE_AsfDemux::CheckForHeader(data, length, headerSize, offset, 1)) {
    HandleHeader(sample, data, length, headerSize);
    return;
  }
  if (!data || m_packetSize == 0 || length != m_packetSize) return;  // not a packet: ignored
  HandlePacket(sample, data, length);
}

void CSE_AsfDemuxComponent::HandleHeader(ISE_MediaSample* sample, const uint8_t* data, uint32_t length,
                                         uint32_t headerSize) {
  // A header the receive ring could never hold in one piece cannot be read: the sample is consumed.
  if (headerSize > kMaxHeaderBytes) {
    Raise(SE_EVT_HEADER_UNPARSED, 0, nullptr);
    return;
  }
  if (length < headerSize) {
    m_input.RequestSize(headerSize);
    // Length 0 means nothing was consumed: the source keeps these bytes and offers them again at
    // the start of a larger sample.
    sample->SetActualDataLength(0);
    return;
  }
  if (SE::SE_Failed(m_parser->Init(data, length, 0))) {
    Raise(SE_EVT_HEADER_UNPARSED, 0, nullptr);
    return;
  }
  m_packetSize = 0;
  // A flush left over from the previous stream ends here, or the new stream's first frames would
  // be dropped until a video sync point, which a stream without video would not bring.
  m_flushPending.store(false);
  m_parserFlushed.store(true);
  m_hasVideo.store(m_parser->IsVideoPresent());
  // The measurements restart because the new stream's times need not follow on from the old ones.
  // The kilobyte total is left running.
  m_audioWindow = SWindow();
  m_videoWindow = SWindow();
  m_haveSync = false;
  m_audioKbps.store(0);
  m_videoKbps.store(0);
  m_frameRate100.store(0);
  m_keyInterval.store(0);
  // The order lets new decoders catch the start: the event names them, the hold gives the owner
  // time to connect them, and the records below then go straight to the connected ports.
  SendMediaParams();
  AwaitDecoders();
  m_packetSize = m_parser->GetDataPacketSize();
  m_input.RequestSize(m_packetSize);
  // Only the header counts as consumed. With a header of 5000 bytes in a sample of 8192, the
  // remaining 3192 stay with the source and begin the next sample.
  sample->SetActualDataLength(static_cast<int32_t>(headerSize));
  // Both flags are set before the two calls below, which clear a flag once they have handed the
  // record to a connected port. Set afterwards, they would make the first frame carry it a second
  // time.
  m_videoHeaderPending = true;
  m_audioHeaderPending = true;
  GetAudioStreamData();
  GetVideoStreamData();
}

void CSE_AsfDemuxComponent::HandlePacket(ISE_MediaSample* sample, uint8_t* data, uint32_t length) {
  // The flush command only sets flags; the parser is flushed here, between two packets on the
  // source's thread, and once per command.
  if (m_flushPending.load() && !m_parserFlushed.load()) {
    m_parser->Flush();
    m_parserFlushed.store(true);
  }
  SE_Result r = m_parser->DemuxPacket(data, length);
  // A frame that found no sample: the same packet again (the parser skips what it handled), while running.
  for (uint32_t tries = 0; r == SE::SE_ASF_NO_SAMPLE && tries < kMaxReoffers; ++tries) {
    const int32_t state = GetState();
    if (state != SE_STATE_RUNNING && state != SE_STATE_PAUSED) break;
    r = m_parser->DemuxPacket(data, length);
  }
  // The parser remembers how far it got in this packet. Giving up has to clear that, so that the
  // next packet is read from its own beginning.
  if (r == SE::SE_ASF_NO_SAMPLE) m_parser->CancelResume();
  if (r != SE::SE_ASF_OK) return;
  // The end mark follows the frames of the last packet, and goes to both ports so that each
  // decoder can finish.
  if (sample->IsEndOfStream()) {
    PassEndOfStream(m_audio);
    PassEndOfStream(m_video);
  }
}

// Compares the new header with what the last one left in m_params, so an unchanged format raises
// no event and the decoders stay. A first stream with tag 353 differs from the initial -1 and
// gives "wmadecoder"; a second header with 353 changes nothing.
void CSE_AsfDemuxComponent::SendMediaParams() {
  SE_DemuxMediaParams& p = m_params;
  p.audioChanged = 0;
  p.videoChanged = 0;
  SE_DEMUXSTRUCTS::_AsfStreamInfo info;
  const int32_t audio = m_parser->GetStreamNumberFromStreamType(SE_DEMUXSTRUCTS::kStreamAudio);
  if (m_parser->IsAudioPresent() && m_parser->GetStreamInfo(&info, static_cast<uint32_t>(audio)) == SE::SE_ASF_OK) {
    p.audioPresent = 1;
    if (info.formatTag != m_lastAudioTag) {
      m_lastAudioTag = info.formatTag;
      p.audioChanged = 1;
      // A tag without a decoder of its own clears the role, so no earlier stream's decoder is used.
      CopyRole(p.audioRole, IsAac(info.formatTag) ? "aacdecoder" : info.formatTag == kTagWma2 ? "wmadecoder" : "");
    }
  } else {
    // Losing a stream counts as a change once only. The tag goes back to -1, so the same format
    // counts as new when it returns.
    if (p.audioPresent) p.audioChanged = 1;
    p.audioPresent = 0;
    m_lastAudioTag = -1;
    CopyRole(p.audioRole, "");
  }
  const int32_t video = m_parser->GetStreamNumberFromStreamType(SE_DEMUXSTRUCTS::kStreamVideo);
  if (m_parser->IsVideoPresent() && m_parser->GetStreamInfo(&info, static_cast<uint32_t>(video)) == SE::SE_ASF_OK) {
    p.videoPresent = 1;
    // Compared in 64 bits so that -1 can stand for "no video": even the code 0xFFFFFFFF becomes
    // 4294967295 and differs from it.
    if (static_cast<int64_t>(info.compression) != m_lastVideoCode) {
      m_lastVideoCode = info.compression;
      p.videoChanged = 1;
      CopyRole(p.videoRole, info.compression == kFourccH264   ? "h264decoder"
                            : info.compression == kFourccWMV3 ? "wmvdecoder"
                                                              : "");
    }
  } else {
    if (p.videoPresent) p.videoChanged = 1;
    p.videoPresent = 0;
    m_lastVideoCode = -1;
    CopyRole(p.videoRole, "");
  }
  p.binaryPresent = m_parser->IsBinaryPresent();
  m_binaryPresent.store(p.binaryPresent);
  if (p.audioChanged || p.videoChanged) {
    // A present stream without a decoder yet: the rebuild that event 4 asks for is awaited.
    m_awaitingDecoders.store(m_holdForDecoders.load() && ((p.audioPresent && !m_audio.IsConnected()) ||
                                                          (p.videoPresent && !m_video.IsConnected())));
    // The hold flag is stored before the event goes out. An owner that rebuilds and runs at once
    // clears it, and storing it afterwards would undo that and leave this thread waiting. The
    // listener gets a copy, so it cannot alter what the next header is compared with.
    SE_DemuxMediaParams copy = p;
    Raise(SE_EVT_DECODERS_NEEDED, 0, &copy);
  }
}

void CSE_AsfDemuxComponent::AwaitDecoders() {
  // The step bounds only how late a wake-up that raced the wait is seen; the hold itself has no time limit
  // (a chain that cannot be rebuilt is stopped by its owner, which ends it).
  constexpr uint32_t kAwaitStepMs = 200;
  while (m_awaitingDecoders.load()) {
    const int32_t state = GetState();
    if (state != SE_STATE_RUNNING && state != SE_STATE_PAUSED) {
      m_awaitingDecoders.store(false);
      return;
    }
    // The result of the wait is not needed: after a signal, a timeout or a signal left from an
    // earlier run, the loop tests the flag and the state again.
    m_decodersEvent->SE_Wait(kAwaitStepMs);
  }
}

// Sends the record in a sample without frame data, so that the decoder can be set up before the
// first frame. If the header block cannot be stored, the sample returns to the port's free ones.
void CSE_AsfDemuxComponent::PassRecord(SE_AsfDemux_OutputPort& port, const void* record, uint32_t size) {
  ISE_MediaSample* s = port.GetFreeBuffer();
  if (!s) return;
  s->SetActualDataLength(0);
  if (SE::SE_Failed(s->SetHeader(static_cast<const uint8_t*>(record), size))) {
    port.FillThisBuffer(s);
    return;
  }
  s->SetHeaderChanged();
  port.PassFilledBuffer(s);
}

void CSE_AsfDemuxComponent::PassEndOfStream(SE_AsfDemux_OutputPort& port) {
  if (!port.IsConnected()) return;
  ISE_MediaSample* s = port.GetFreeBuffer();
  if (!s) return;
  s->SetEndOfStream();
  port.PassFilledBuffer(s);
}

void CSE_AsfDemuxComponent::GetAudioStreamData() {
  // Starts from an empty record, so nothing of an earlier stream survives when this one has no
  // audio or sets fewer fields.
  m_audioRecord = SE_DemuxAudioRecord();
  SE_DEMUXSTRUCTS::_AsfStreamInfo info;
  const int32_t audio = m_parser->GetStreamNumberFromStreamType(SE_DEMUXSTRUCTS::kStreamAudio);
  if (!m_parser->IsAudioPresent() || m_parser->GetStreamInfo(&info, static_cast<uint32_t>(audio)) != SE::SE_ASF_OK) {
    Raise(SE_EVT_STREAM_PARAMS, 1, nullptr);
    PassEndOfStream(m_audio);
    return;
  }
  SE_DemuxAudioRecord& r = m_audioRecord;
  // Cut to the room in the record, since the stream states its own length; both size fields carry
  // the cut value, which is what the copy below writes.
  const uint32_t extra = std::min<uint32_t>(info.extraLength, sizeof(r.extraData));
  r.extraDataSize = static_cast<uint16_t>(extra);
  // Tags 255 and 28781 give 4; every other tag, 353 included, gives 3.
  r.codec = IsAac(info.formatTag) ? 4 : 3;
  r.channels = info.channels;
  r.samplesPerSec = info.samplesPerSec;
  r.avgBytesPerSec = info.avgBytesPerSec;
  r.blockAlign = info.blockAlign;
  r.bitsPerSample = info.bitsPerSample;
  r.extraDataSize2 = static_cast<uint16_t>(extra);
  std::memcpy(r.extraData, info.extra, extra);
  SE_DemuxAudioRecord copy = r;
  Raise(SE_EVT_STREAM_PARAMS, 0, &copy);
  // Without a decoder the flag stays set, and OnMediaSample attaches the record to the first frame
  // passed on.
  if (m_audio.IsConnected()) {
    PassRecord(m_audio, &r, sizeof(r));
    m_audioHeaderPending = false;
  }
}

void CSE_AsfDemuxComponent::GetVideoStreamData() {
  m_videoRecord = SE_DemuxVideoRecord();
  SE_DEMUXSTRUCTS::_AsfStreamInfo info;
  const int32_t video = m_parser->GetStreamNumberFromStreamType(SE_DEMUXSTRUCTS::kStreamVideo);
  if (!m_parser->IsVideoPresent() || m_parser->GetStreamInfo(&info, static_cast<uint32_t>(video)) != SE::SE_ASF_OK) {
    Raise(SE_EVT_STREAM_PARAMS, 3, nullptr);
    PassEndOfStream(m_video);
    return;
  }
  SE_DemuxVideoRecord& r = m_videoRecord;
  // 1 marks a record built from the header; OnControlBlock changes it to 2 when it updates the
  // record.
  r.kind = 1;
  r.formatDataSize = info.formatDataSize;
  r.width = info.width;
  r.height = info.height;
  r.planes = info.planes;
  r.bitCount = info.bitCount;
  r.codec = info.compression == kFourccH264 ? 2 : 1;
  r.imageSize = info.imageSize;
  r.aspectWidth = info.xPelsPerMeter;
  r.aspectHeight = info.yPelsPerMeter;
  const uint32_t extra = std::min<uint32_t>(info.extraLength, sizeof(r.extraData));
  r.extraDataSize = extra;
  std::memcpy(r.extraData, info.extra, extra);
  r.videoPresent = 1;
  // The visible area, never below 0: crop bytes of the device's own stream, or the usual bottom rows.
  auto less = [](uint32_t a, uint32_t b) { return a > b ? a - b : 0u; };
  if (m_parser->IsBinaryPresent()) {
    SE_DEMUXSTRUCTS::_AsfStreamInfo bin;
    const int32_t binary = m_parser->GetStreamNumberFromStreamType(SE_DEMUXSTRUCTS::kStreamBinary);
    m_parser->GetStreamInfo(&bin, static_cast<uint32_t>(binary));
    r.xOffset = bin.cropLeft;
    r.yOffset = bin.cropTop;
    // With a width of 640 and crops of 8 on each side this gives 624; crops that add up to more
    // than the width give 0 instead of wrapping round.
    r.visibleWidth = less(r.width, static_cast<uint32_t>(bin.cropRight) + bin.cropLeft);
    r.visibleHeight = less(r.height, static_cast<uint32_t>(bin.cropBottom) + bin.cropTop);
  } else {
    r.visibleWidth = r.width;
    // Heights: 240 becomes 234, 480 becomes 464, 720 stays 720, and 4 becomes 0 through the
    // lambda. The plain subtraction of 16 cannot wrap, because that case starts at 241.
    r.visibleHeight = r.height <= 240 ? less(r.height, 6) : r.height <= 480 ? r.height - 16 : r.height;
  }
  SE_DemuxVideoRecord copy = r;
  Raise(SE_EVT_STREAM_PARAMS, 2, &copy);
  if (m_video.IsConnected()) {
    PassRecord(m_video, &r, sizeof(r));
    m_videoHeaderPending = false;
  }
}

// Called from an output port's Connect, while the source's thread may be passing frames, which is
// why both flags are atomic.
void CSE_AsfDemuxComponent::RecordNeeded(const SE_AsfDemux_OutputPort* port) {
  if (port == &m_audio) m_audioHeaderPending = true;
  if (port == &m_video) m_videoHeaderPending = true;
}

bool CSE_AsfDemuxComponent::WantsStream(_teStreamType type) {
  switch (type) {
    case SE_DEMUXSTRUCTS::kStreamAudio:
      return m_audio.IsConnected();
    case SE_DEMUXSTRUCTS::kStreamVideo:
      return m_video.IsConnected();
    default:
      // Other streams have no port to depend on; the binary stream in particular is wanted even
      // without decoders, for its control blocks.
      return true;
  }
}

ISE_MediaSample* CSE_AsfDemuxComponent::GetMediaSample(uint32_t size, _teStreamType type) {
  if (type == SE_DEMUXSTRUCTS::kStreamBinary) {
    // There is a single sample for the binary stream. It is lent out until OnMediaSample gets it
    // back, and a second request before that is refused.
    if (m_binaryInUse) return nullptr;
    m_binaryInUse = true;
    m_binarySample->Reset();
    return m_binarySample.Get();
  }
  SE_AsfDemux_OutputPort* port = type == SE_DEMUXSTRUCTS::kStreamAudio   ? static_cast<SE_AsfDemux_OutputPort*>(&m_audio)
                                 : type == SE_DEMUXSTRUCTS::kStreamVideo ? static_cast<SE_AsfDemux_OutputPort*>(&m_video)
                                                                         : nullptr;
  if (!port) return nullptr;
  ISE_MediaSample* s = port->GetFreeBuffer();
  if (!s) return nullptr;
  // A frame may be larger than the size the samples were made with. If the sample cannot grow, it
  // goes back to the port and the parser is told there is none.
  if (s->GetSize() < size && !s->ReallocateBuffer(size)) {
    port->FillThisBuffer(s);  // resets it
    return nullptr;
  }
  return s;
}

// Takes back what GetMediaSample lent. A video or audio sample goes either to the decoder or to
// its port's free ones, since a sample that did neither would be lost to the port.
void CSE_AsfDemuxComponent::OnMediaSample(ISE_MediaSample* sample, _teStreamType type, uint8_t success) {
  if (!sample) return;
  switch (type) {
    case SE_DEMUXSTRUCTS::kStreamVideo: {
      m_kilobytes.fetch_add(sample->GetActualDataLength() / 1024);
      const bool flushing = m_flushPending.load();
      // During a flush video is dropped up to the next intact sync point, as the frames between
      // depend on ones already discarded. That frame clears the flag, and audio, dropped
      // meanwhile, flows again from then on.
      if (success && (!flushing || sample->IsSyncPoint())) {
        // Statistics and record come before the sample is passed on, because after that it belongs
        // to the decoder and may already be in reuse.
        UpdateStats(sample, true);
        if (flushing) m_flushPending.store(false);
        if (m_videoHeaderPending) {
          if (SE::SE_Succeeded(sample->SetHeader(reinterpret_cast<const uint8_t*>(&m_videoRecord), sizeof(m_videoRecord))))
            sample->SetHeaderChanged();
          m_videoHeaderPending = false;
        }
        m_video.PassFilledBuffer(sample);
      } else {
        m_video.FillThisBuffer(sample);
      }
      break;
    }
    case SE_DEMUXSTRUCTS::kStreamAudio:
      m_kilobytes.fetch_add(sample->GetActualDataLength() / 1024);
      if (!success || m_flushPending.load()) {
        m_audio.FillThisBuffer(sample);
      } else {
        UpdateStats(sample, false);
        if (m_audioHeaderPending) {
          if (SE::SE_Succeeded(sample->SetHeader(reinterpret_cast<const uint8_t*>(&m_audioRecord), sizeof(m_audioRecord))))
            sample->SetHeaderChanged();
          m_audioHeaderPending = false;
        }
        m_audio.PassFilledBuffer(sample);
      }
      break;
    default:
      // The component keeps its own reference to the binary sample, so clearing the mark is enough
      // to make it available again.
      m_binaryInUse = false;
      break;
  }
}

void CSE_AsfDemuxComponent::UpdateStats(ISE_MediaSample* sample, bool video) {
  uint32_t t = 0;
  sample->GetTime(nullptr, &t);
  SWindow& w = video ? m_videoWindow : m_audioWindow;
  if (video && sample->IsSyncPoint()) {
    // The interval needs two sync points: key frames at 2000 and 4000 ms give 2000, while the
    // first after a header only sets the starting time.
    if (m_haveSync) m_keyInterval.store(t - m_lastSync);
    m_haveSync = true;
    m_lastSync = t;
  }
  if (!w.started) {
    w = SWindow();
    w.started = true;
    w.start = t;
    // The first frame only opens the window and its bytes are left out, because the span measured
    // from its time covers the frames that follow it.
    return;
  }
  w.bytes += sample->GetActualDataLength();
  ++w.frames;
  // A time before the window's start counts as no span, so a step backwards cannot wrap into a
  // huge one; the window simply stays open.
  const uint32_t span = t > w.start ? t - w.start : 0;
  if (span <= 5000) return;
  // Bits per millisecond equal kilobits per second: 1251250 bytes over 5005 ms give 2000. The 150
  // frames of that window give 150 x 100000 / 5005 = 2997, that is 29.97 a second.
  const uint64_t kbps = w.bytes * 8 / span;
  if (video) {
    m_videoKbps.store(static_cast<uint32_t>(kbps));
    m_frameRate100.store(static_cast<uint32_t>(static_cast<uint64_t>(w.frames) * 100000 / span));
  } else {
    m_audioKbps.store(static_cast<uint32_t>(kbps));
  }
  w.start = t;
  w.bytes = 0;
  w.frames = 0;
}

void CSE_AsfDemuxComponent::OnControlBlock(const SE_ASFSTRUCTS::_tsKeyFrameStateInfo& b) {
  SE_DemuxVideoRecord& r = m_videoRecord;
  // A block that repeats the known values is dropped here, so the event is raised and the record
  // sent again only on a real change.
  if (r.aspectHeight == b.aspectHeight && r.aspectWidth == b.aspectWidth && r.videoPresent == b.videoPresent &&
      r.secondControlFlag == b.controlBit4)
    return;
  r.aspectHeight = b.aspectHeight;
  r.aspectWidth = b.aspectWidth;
  r.videoPresent = b.videoPresent;
  r.secondControlFlag = b.controlBit4;
  r.kind = 2;
  // The decoder learns of the change with the next video frame passed on, which carries the
  // updated record; the listener hears of it at once.
  m_videoHeaderPending = true;
  SE_DemuxVideoRecord copy = r;
  Raise(SE_EVT_VIDEO_RECORD, 0, &copy);
}
