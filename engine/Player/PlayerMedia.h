// CPlayerMedia: the player's media engine. Its one job is the live media chain of the current stream: it
// owns the media controller, starts the chain on the stream's receive ring and stops it, hands the stream's
// decrypter to the demultiplexer, turns the chain's events into reports, keeps the stream records the
// demultiplexer describes, keeps the two rendering settings (properties 518 and 520) for every controller
// it makes, and carries out the playback operations the player forwards (flush, controls, platform-sink
// parameters).
//
// Threads. Start, the chain rebuild (ChainParams) and the teardown run on the engine thread. The chain's
// events (OperationComplete) arrive on component threads, several at once, and the stream's notices
// (OnStreamData, OnNewBuffer, SetDecrypterOnDemux) on the request framework's thread. An event never
// commands the chain from its own thread (a component thread must not wait for its own chain): work is
// posted to the engine thread through the host.
//
// Locks. The controller lock guards the media controller's pointer, the two rendering settings and the
// receive ring; the information lock guards the stream records and the decoder roles of the last event 4.
// The controller's pointer is taken with a reference under its lock and held for each call, so a teardown
// on the engine thread never frees it under a component thread's question. No lock of this part is held
// while the host, the event sink or the controller is called.
//
// Wake-ups. Once the chain has presented its first picture, the pictures and the sound lie well ahead of
// the network, so the stream source need not wake for every packet that reaches the receive ring: the ring
// wakes it once kReadBatchPackets packets are in, or kReadBatchDelayMs after it parked with one there
// (UAL/CircularBuffer.h, read batching). Likewise the stream connection fills its receives: the socket
// thread and the request thread are woken once kReadFillBytes bytes are queued, or kReadBatchDelayMs after
// the receive was asked for (ISE_TBStream::SE_SetReadFill). Until then, and again from a flush (a channel
// change starts anew) or a new chain on, every packet wakes them all, so a start is never held back.
//
// Ownership. The player owns the part (one per player, made with it) and implements its host. The part is
// the controller's and the stream's listener (neither counts it): it lives as long as the player, and
// UnInitialize stops and releases the controller at the point where the player releases its collaborators.
#pragma once

#include <cstdint>

#include "Engine/Events.h"
#include "Engine/MailBox.h"
#include "Engine/StartParams.h"
#include "MediaEngine/ChainController.h"
#include "MediaEngine/Components/AsfDemuxRecords.h"
#include "MediaEngine/MediaCtrl.h"
#include "OSAL/Lock.h"
#include "Player/PlayerPartHost.h"
#include "TBIL/Stream/TBStream.h"
#include "UAL/CircularBuffer.h"

// The media part's mailbox messages: work a stream notice or a chain event asks of the engine thread.
namespace SE_PlayerMsg {
constexpr uint32_t StartMedia = 1000;    // the stream's receive ring is there: start the chain on it
constexpr uint32_t ChainParams = 1020;   // the demultiplexer named the decoders: rebuild, then the sink mode
constexpr uint32_t ChainRestart = 1021;  // the chain asked for a restart of the stream
}  // namespace SE_PlayerMsg

// What the media part asks of the player.
// (posting to the engine thread and the event sink: the shared ISE_PlayerPartHost)
class ISE_PlayerMediaHost : public virtual ISE_PlayerPartHost {
 public:
  // Asks the engine thread to stop the player (the chain failed).
  virtual void SE_PostStop() = 0;
  // The start's flags (SE::_SStartParams) of the current stream.
  virtual uint32_t SE_GetStartFlags() = 0;
  // Whether a chain may start now: the player has a session and neither a stream stop nor a close is
  // outstanding.
  virtual bool SE_IsStreamLive() = 0;
  // The stream session with a reference for the caller, or null.
  virtual ISE_TBStream* SE_GetStream() = 0;
  // The player's status (the chain reports 5 buffering, 6 and 7 playback started or not).
  virtual void SE_UpdateStatus(int32_t status) = 0;
  // The session's outcome field for analytics; the tick of the first picture; the picture's size.
  virtual void SE_LogOutcome(const char* code) = 0;
  virtual void SE_MarkPlaybackTick() = 0;
  virtual void SE_UpdateResolution(const SE_DemuxVideoRecord& video) = 0;
  // The platform data handed to the decoders and renderers.
  virtual void* SE_GetPlatformData() = 0;
  // The sink state the device's events share with the chain: the stream's header arrived; the sink mode
  // (-1 until the chain answered); the chain's answer, which delivers a sink event held until then.
  virtual void SE_SetHeaderReceived() = 0;
  virtual int32_t SE_GetSinkMode() = 0;
  virtual void SE_SetSinkMode(int32_t mode) = 0;

 protected:
  virtual ~ISE_PlayerMediaHost() = default;
};

class CPlayerMedia final : public ISE_TBStreamNotify, public ISE_ControllerEvents {
 public:
  // Read batching of the receive ring while pictures are presented (see Wake-ups above).
  static constexpr uint32_t kReadBatchPackets = 12;
  static constexpr uint32_t kReadBatchDelayMs = 300;
  // The stream connection's fill level meanwhile (see Wake-ups above). Kept well under half the socket's
  // receive buffer, so that the system need not grow the buffer (and narrow its window) to honour it.
  static constexpr uint32_t kReadFillBytes = 32 * 1024;

  explicit CPlayerMedia(ISE_PlayerMediaHost& host) : m_host(host) {}
  CPlayerMedia(const CPlayerMedia&) = delete;
  CPlayerMedia& operator=(const CPlayerMedia&) = delete;
  ~CPlayerMedia() override = default;

  // Makes the media controller (replacing any) and hands it the rendering settings: 0 or the failure code.
  SE::SE_Result CreateController();
  // Stops the chain; the controller stays for the next start.
  void Stop();
  // Stops and releases the controller: no chain thread calls the part after this.
  void UnInitialize();
  // The media controller with a reference (empty before CreateController and after UnInitialize).
  SE_Ref<SE::ISE_MediaCtrl> MediaCtrl();

  // The engine thread's media messages (StartMedia, ChainParams): false for any other id.
  bool OnMessage(const SE::SMailBoxMessage& message);

  // Properties 518 (legacy rendering) and 520 (split buffers): kept, and handed to the controller when
  // there is one. True when id is one of them.
  bool SetProperty(int32_t id, uint8_t value);

  // Copies of the stream records: true when the record is valid (its stream has been described and has
  // not gone since).
  bool GetAudioInfo(SE_DemuxAudioRecord& out);
  bool GetVideoInfo(SE_DemuxVideoRecord& out);
  // Clears the stream records before a stream starts.
  void ClearStreamRecords();

  // Playback operations.
  SE::SE_Result Flush();
  SE::SE_Result GetVideoControls(SE::ISE_VideoControls** out);
  SE::SE_Result GetAudioControls(SE::ISE_AudioControls** out);
  SE::SE_Result GetParameter(int32_t id, void* data);
  SE::SE_Result SetParameter(int32_t id, void* data);
  SE::SE_Result GetDemuxKilobytes(uint32_t& value);

  // ---- ISE_TBStreamNotify ----
  void OnStreamData(const uint8_t* bytes, uint32_t length) override;
  void OnNewBuffer(SE_UAL::ISE_UAL_CircularBuffer* buffer) override;
  void SetDecrypterOnDemux() override;

  // ---- ISE_ControllerEvents ----
  SE::SE_Result OperationComplete(int32_t code, uint32_t value, void* data, uint32_t row) override;

 private:
  SE::SE_Result StartMediaEngine();
  void OnChainParams();
  void OnStreamRecord(uint32_t value, const void* data, SE::ISE_Events* events);
  // Hands the kept rendering settings to ctrl; m_mediaLock is held.
  void ApplyRenderingSettings(SE::ISE_MediaCtrl* ctrl);
  // Turns the receive ring's read batching on (after the first picture) or off.
  void SetReadBatching(bool on);

  ISE_PlayerMediaHost& m_host;

  SE_OSAL::SE_Mutex m_mediaLock;  // the controller's pointer, the two rendering settings and the ring
  SE_Ref<SE::ISE_MediaCtrl> m_mediaCtrl;
  // Properties 518 and 520 as last written, -1 while never written. They may be written before the media
  // controller exists (right after Start, while the engine thread still initialises the player): kept
  // here, they reach each controller when it is made.
  int32_t m_legacyRendering = -1;
  int32_t m_splitBuffer = -1;
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> m_circularBuffer;  // the receive ring of the stream's connection

  SE_OSAL::SE_Mutex m_mediaInfoLock;  // the fields below
  SE_DemuxAudioRecord m_audioInfo;
  SE_DemuxVideoRecord m_videoInfo;
  bool m_audioValid = false;
  bool m_videoValid = false;
  SE_DemuxMediaParams m_chainParams;  // the last decoder roles of event 4, for the engine thread
  bool m_chainRebuildWanted = false;
};
