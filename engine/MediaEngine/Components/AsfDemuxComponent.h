// CSE_AsfDemuxComponent ("SE_AsfDemux", role "demux"): the ASF demultiplexer, the second component of a live
// or file chain.
//
// Data flow. Port 0 (input) receives samples from the source (SE_TBSource or SE_FileSource) and processes
// each at once, on the source's thread, inside EmptyThisBuffer, then gives it straight back; the sample's
// length on return is what was consumed. A sample that starts with an ASF Header Object but is shorter than
// the header (plus the Data Object's 50-byte preamble) is returned with length 0 after asking the source for
// that many bytes (SE_ME_DEMUX_PACKET_SIZE through the source's port); the whole header is parsed (CAsfDemux,
// AsfDemux.h), the source is told the data packet size, and from then on each sample of that size is one
// data packet. Samples of any other size are ignored. Frames go out on port 1 (audio) and port 2 (video) in
// samples carved from one arena per port (CMemAllocMediaSample), sized by the buffering duration; the first
// sample after a header on each port carries the stream's record (AsfDemuxRecords.h) as its header block.
//
// Events (ISE_ComponentEvents, on the source's thread): 3 stream parameters (value 0 audio record, 1 no
// audio, 2 video record, 3 no video); 4 decoders needed (SE_DemuxMediaParams) when the audio format tag or
// the video compression code changed; 5 video record changed by a control block of the device's own stream;
// 14 header could not be parsed (value 0), also for a header larger than the receive ring can hold.
//
// Decoder roles: audio tags 255 and 28781 "aacdecoder", 353 "wmadecoder"; video "h264" "h264decoder", "WMV3"
// "wmvdecoder"; any other tag or code has no decoder and its role is empty.
//
// The device's own stream (the Binary Media stream): captions travel with the next video frame (SetCCData)
// and control blocks change the video record's aspect, video-present and second control flag (event 5).
//
// A decoder connected after the header (the chain is rebuilt once event 4 has named the decoders) still
// gets the stream's record: the first frame passed on a port after a decoder was connected to it carries
// the record of the current header.
//
// Waiting for the decoders. When event 4 names decoders for a present stream whose port has none yet, the
// rebuild that connects them runs later on the engine thread. Until it is done the source's thread holds
// after the header: no frame is parsed (none could go anywhere), the receive ring fills and the stream
// connection stops being read, so a stream that arrives faster than real time loses none of its first
// frames (its first key frame above all). The hold ends when the chain's owner runs the component again
// (SE_CMD_RUN while it runs: the rebuilt rows after it run), or when the component leaves the running states.
// Only an owner that rebuilds on event 4 turns the hold on (SE_ME_DEMUX_AWAIT_DECODERS); without it a
// port without a decoder takes no frames, as above.
//
// Decrypter. SE_ME_DEMUX_DECRYPTER hands over a stream decrypter (TBIL/Stream/Decrypter.h); it is
// taken into use by the source's thread before the next sample, so it can be handed over while the chain
// runs.
//
// No free sample. When a frame finds no free sample (its port stopped, or the arena cannot hold it), the
// packet is offered to the parser again, at most kMaxReoffers times while the component runs; it then goes
// on with the next packet, which loses nothing of its own. An output port that is not connected takes no
// frames: that stream's payloads are skipped.
//
// Statistics (GetParameter, from any thread): frame rate, bit rates, key-frame interval, kilobytes passed on.
//
// Threads. Everything runs on the source's thread except commands and parameters (engine thread). A stop
// unblocks both output ports' arenas and free queues, so a frame waiting for room gives up.
#pragma once

#include <atomic>
#include <cstdint>

#include "MediaEngine/BasePorts.h"
#include "MediaEngine/Component.h"
#include "MediaEngine/Components/AsfDemux.h"
#include "MediaEngine/Components/AsfDemuxRecords.h"
#include "MediaEngine/MediaResults.h"
#include "OSAL/Lock.h"
#include "OSAL/WaitableObj.h"
#include "UAL/MemAllocator.h"

// Parameter ids the demultiplexer answers.
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_DECRYPTION_KEY = static_cast<SE_ME_TypeIndexE>(0x9000030);  // set: SE_DemuxDecryptionKey
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_DECRYPTER = static_cast<SE_ME_TypeIndexE>(0x9000031);  // set: the decrypter (ISE_BaseEx*) as data
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_FRAME_RATE = static_cast<SE_ME_TypeIndexE>(0x9000032);  // get u32: frames per second x 100
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_VIDEO_KBPS = static_cast<SE_ME_TypeIndexE>(0x9000033);  // get u32
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_KEY_INTERVAL = static_cast<SE_ME_TypeIndexE>(0x9000034);  // get u32: ms
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_AUDIO_KBPS = static_cast<SE_ME_TypeIndexE>(0x9000035);  // get u32
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_BINARY_PRESENT = static_cast<SE_ME_TypeIndexE>(0x9000036);  // get u8
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_KILOBYTES = static_cast<SE_ME_TypeIndexE>(0x9000042);  // get u32
// set u8 (1: on): hold after a header that names new decoders until the component is run again (see
// "Waiting for the decoders"); set by the owner of a chain that it rebuilds on event 4. Off by default.
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_AWAIT_DECODERS = static_cast<SE_ME_TypeIndexE>(0x9000043);
// Output ports, set u32: sample count and sample size of the audio port and the video port.
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_AUDIO_COUNT = static_cast<SE_ME_TypeIndexE>(0x9000039);
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_VIDEO_COUNT = static_cast<SE_ME_TypeIndexE>(0x900003a);
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_AUDIO_SIZE = static_cast<SE_ME_TypeIndexE>(0x900003b);
constexpr SE_ME_TypeIndexE SE_ME_DEMUX_VIDEO_SIZE = static_cast<SE_ME_TypeIndexE>(0x900003c);

class CSE_AsfDemuxComponent;

// Port 0: takes the source's samples.
class SE_AsfDemux_InputPort final : public ISE_Port {
 public:
  explicit SE_AsfDemux_InputPort(CSE_AsfDemuxComponent* component) : m_pComponent(component) {}
  // SE_ME_BUFFER_REQTS: {1, 0, 0, no}; other ids 0x80060000.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result SetParameter(SE_ME_TypeIndexE, uint32_t, void*) override { return SE::SE_ME_OK; }
  SE::SE_Result Connect(ISE_Port* peer) override;
  SE::SE_Result Disconnect() override;
  SE::SE_Result AllocateBuffer() override { return SE::SE_ME_OK; }
  SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer&) override { return SE::SE_ME_OK; }
  // Processes the sample, then gives it back to the source (its length: what was consumed).
  SE::SE_Result EmptyThisBuffer(ISE_MediaSample* sample) override;
  SE::SE_Result FillThisBuffer(ISE_MediaSample*) override { return SE::SE_ME_OK; }
  // Asks the source for samples of size bytes.
  void RequestSize(uint32_t size);
  bool IsValid() const { return static_cast<bool>(m_lock); }
  bool Create();

 private:
  CSE_AsfDemuxComponent* const m_pComponent;
  std::atomic<ISE_Port*> m_pPeer{nullptr};
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;  // a call into the peer against Disconnect
};

// Ports 1 and 2: frames in samples carved from one arena of count x size bytes.
class SE_AsfDemux_OutputPort : public SE_BaseOutputPort {
 public:
  SE_AsfDemux_OutputPort(CSE_AsfDemuxComponent* component, const SE_ME_BufferReqts& reqts,
                         SE_ME_TypeIndexE countId, SE_ME_TypeIndexE sizeId);
  // SE_ME_BUFFER_REQTS: the current requirements; others to the base port.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // The count and size ids (u32; null data 0x80060000); others to the base port.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result Connect(ISE_Port* peer) override;
  SE::SE_Result Disconnect() override;
  // The link's header size is the larger of the two; when the input port wants to create the samples, count
  // and size are the larger of the two and it creates them; otherwise this port's own count and size are
  // used and this port creates them. 0x80060000 without a peer or when creation fails.
  SE::SE_Result AllocateBuffer() override;
  // An arena of count x size bytes (a different total replaces the old one), then the samples:
  // 0x80040005 when no arena could be made.
  SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer& link) override;
  // Makes a waiting carve of the arena give up.
  void UnblockAllocator();
  void SetCount(uint32_t count);
  void SetSize(uint32_t size);

 protected:
  ISE_MediaSample* NewSample(const SE_ME_LinkBuffer& link) override;

 private:
  SE_ME_BufferReqts CurrentReqts() const;

  const SE_ME_TypeIndexE m_countId;
  const SE_ME_TypeIndexE m_sizeId;
  std::atomic<uint32_t> m_count;
  std::atomic<uint32_t> m_size;
  std::atomic<ISE_Port*> m_peer{nullptr};
  SE_Ref<SE_UAL::ISE_UAL_MemAllocator> m_allocator;  // changed only while the chain is being set up
  uint32_t m_allocatorSize = 0;
};

class SE_AsfDemux_AudioPort final : public SE_AsfDemux_OutputPort {
 public:
  static constexpr SE_ME_BufferReqts kReqts{170, 1536, 152, 1, 0};
  explicit SE_AsfDemux_AudioPort(CSE_AsfDemuxComponent* c)
      : SE_AsfDemux_OutputPort(c, kReqts, SE_ME_DEMUX_AUDIO_COUNT, SE_ME_DEMUX_AUDIO_SIZE) {}
};

class SE_AsfDemux_VideoPort final : public SE_AsfDemux_OutputPort {
 public:
  static constexpr SE_ME_BufferReqts kReqts{150, 40960, 192, 1, 0};
  explicit SE_AsfDemux_VideoPort(CSE_AsfDemuxComponent* c)
      : SE_AsfDemux_OutputPort(c, kReqts, SE_ME_DEMUX_VIDEO_COUNT, SE_ME_DEMUX_VIDEO_SIZE) {}
};

class ISE_Demux_Component : public ISE_Component {
 public:
  // Makes the demultiplexer with listener; one reference for the caller, or null.
  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

 protected:
  ~ISE_Demux_Component() override = default;
};

class CSE_AsfDemuxComponent final : public ISE_Demux_Component {
  friend class ISE_Demux_Component;

 public:
  explicit CSE_AsfDemuxComponent(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  static constexpr uint32_t kDefaultBufferingMs = 5000;
  // The largest header accepted: the receive ring holds 128 KiB.
  static constexpr uint32_t kMaxHeaderBytes = 128 * 1024;
  static constexpr uint32_t kMaxReoffers = 2;
  static constexpr uint32_t kBinarySampleSize = 1024;

  // 1 prepare; 2 run (from 1); 3 pause (from 2); 4 stop (from 2 or 3 the ports are stopped and unblocked;
  // the state becomes 4 in every case); 5 flush (running with video: the next frames up to a video sync
  // point are dropped). Others 0x80060000.
  SE::SE_Result HandleCommand(ECommand command) override;
  // u32 into data (u8 for SE_ME_DEMUX_BINARY_PRESENT): the statistics above and SE_ME_BUFFER_LEVEL; null
  // data or other ids 0x80000001.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // SE_ME_DEMUX_DECRYPTER, SE_ME_DEMUX_DECRYPTION_KEY, SE_ME_BUFFER_LEVEL (u32 ms; re-sizes the ports'
  // samples before they are made); anything else is accepted and ignored (0).
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // 0 input, 1 audio, 2 video; others 0x80020000.
  SE::SE_Result GetPort(uint32_t n, ISE_Port** port) override;
  int32_t GetState() override { return m_state.load(std::memory_order_acquire); }

  // From the input port: processes one sample.
  void PassFilledBuffer(ISE_MediaSample* sample);
  // From the parser's observer.
  ISE_MediaSample* GetMediaSample(uint32_t size, SE_DEMUXSTRUCTS::_teStreamType type);
  void OnMediaSample(ISE_MediaSample* sample, SE_DEMUXSTRUCTS::_teStreamType type, uint8_t success);
  void OnControlBlock(const SE_ASFSTRUCTS::_tsKeyFrameStateInfo& block);
  bool WantsStream(SE_DEMUXSTRUCTS::_teStreamType type);
  // From an output port that was just connected: its next frame carries the stream's record.
  void RecordNeeded(const SE_AsfDemux_OutputPort* port);

 private:
  class Observer;
  struct SWindow {
    bool started = false;
    uint32_t start = 0;
    uint64_t bytes = 0;
    uint32_t frames = 0;
  };

  ~CSE_AsfDemuxComponent() override;
  bool Create();

  void HandleHeader(ISE_MediaSample* sample, const uint8_t* data, uint32_t length, uint32_t headerSize);
  void HandlePacket(ISE_MediaSample* sample, uint8_t* data, uint32_t length);
  void SendMediaParams();
  void GetAudioStreamData();
  void GetVideoStreamData();
  void PassRecord(SE_AsfDemux_OutputPort& port, const void* record, uint32_t size);
  void PassEndOfStream(SE_AsfDemux_OutputPort& port);
  void UpdateStats(ISE_MediaSample* sample, bool video);
  void ApplyPendingDecrypter();
  void Raise(SE_ME_EventCode code, uint32_t value, void* data);
  // On the source's thread after event 4: see "Waiting for the decoders".
  void AwaitDecoders();

  ISE_ComponentEvents* const m_pListener;
  std::atomic<int32_t> m_state{SE_STATE_CREATED};
  SE_AsfDemux_InputPort m_input;
  SE_AsfDemux_AudioPort m_audio;
  SE_AsfDemux_VideoPort m_video;
  SE_Ref<Observer> m_observer;
  SE_Ref<SE_DEMUX::CAsfDemux> m_parser;

  SE_DemuxVideoRecord m_videoRecord;
  SE_DemuxAudioRecord m_audioRecord;
  SE_DemuxMediaParams m_params;
  int32_t m_lastAudioTag = -1;
  int64_t m_lastVideoCode = -1;
  std::atomic<uint32_t> m_bufferingMs{kDefaultBufferingMs};
  std::atomic<uint32_t> m_kilobytes{0};
  std::atomic<bool> m_flushPending{false};
  std::atomic<bool> m_parserFlushed{true};
  std::atomic<bool> m_hasVideo{false};  // the current header has video (read by the flush command)
  // The stream's record has yet to reach the decoder now connected to the port: set at each header and
  // whenever a decoder is connected (a rebuilt chain), cleared when the record went out.
  std::atomic<bool> m_videoHeaderPending{false};
  // Set while the source's thread waits for the decoders event 4 named; cleared by a run or a stop.
  std::atomic<bool> m_awaitingDecoders{false};
  std::atomic<bool> m_holdForDecoders{false};  // SE_ME_DEMUX_AWAIT_DECODERS
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_decodersEvent;
  std::atomic<bool> m_audioHeaderPending{false};
  uint32_t m_packetSize = 0;

  SWindow m_audioWindow;
  SWindow m_videoWindow;
  bool m_haveSync = false;
  uint32_t m_lastSync = 0;
  std::atomic<uint32_t> m_audioKbps{0};
  std::atomic<uint32_t> m_videoKbps{0};
  std::atomic<uint32_t> m_frameRate100{0};
  std::atomic<uint32_t> m_keyInterval{0};
  std::atomic<uint8_t> m_binaryPresent{0};

  SE_Ref<CMediaSample> m_binarySample;
  bool m_binaryInUse = false;

  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pendingLock;  // the decrypter handed over, until the source's thread takes it
  SE_Ref<ISE_BaseEx> m_pendingDecrypter;
  bool m_decrypterPending = false;
};
