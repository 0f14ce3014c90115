// SE_AudioRenderer (role "audiorenderer"): plays the decoded 16-bit PCM sound of the stream through the
// platform's output audio queue (platform/AudioQueue.h) and drives the media clock from it.
//
// Data flow. Decoded samples arrive from the audio decoder on the decoder's thread (the renderer has no
// framework thread: its input port runs ProcessBuffer at once) and wait in the render queue, one place per
// sample of the link. From there they are fed through the time-stretch controller (TimeStretch/
// AudioStretch.h), which plays slightly slower while too little sound is buffered and faster while too
// much is, into 40 audio-queue buffers of 64 ms each. Playback starts once one second of sound waits: the
// stretcher is primed, buffers are filled and two are enqueued; from then on every played buffer comes back
// through the output callback, which enqueues the next filled one, and every new sample fills free buffers
// (the decoder's thread waits for a free buffer while all 40 are filled, which paces it).
//
// Samples. Each sample the renderer takes is handed back upstream once fed to the stretcher, dropped, or
// flushed; an end-of-stream sample raises event 2 when it goes back. A sample with a new header carries the
// PCM mode (96 bytes; the renderer reads channels at byte 4, bits per sample at byte 20 and the rate at byte
// 24, little-endian): its own sound is not played. A new format (channels, bits or rate) makes a new audio
// queue and playback starts again after one second of the new sound; the same format only drops the sound
// that waits. A format the stretcher cannot take (not 16-bit mono or stereo at 1000..768000 Hz), or a queue
// that cannot be made, raises event 1 and the samples are dropped until a usable header arrives.
//
// The clock (Clock.h, linked to port 1). After each filled buffer the renderer reads the queue's timeline
// and sets the clock's base to the media time of the sound now playing: the end of the last enqueued buffer
// less what the queue has not played yet. It freezes the clock while the queue is starved (ran dry: the
// queue is stopped by the control thread and started again when two buffers are filled), disables it during
// an audio-session interruption, and holds it once for each format change.
//
// Commands. Run starts the control and interruption threads; stop stops the queue, disposes of it, hands
// every sample back and joins the threads; flush drops all sound waiting to be played (render queue, filled
// buffers, the stretcher's content), freezes the clock and raises event 8, and playback starts again after
// one second of new sound.
//
// Interruptions. The audio session's interruption listener (one per process, talking to the renderer that
// ran last) posts begin and end to the renderer's interruption thread. Begin stops the queue, drops the
// sound waiting and disables the clock; end enables it, and playback starts again after one second of
// sound. Samples arriving while interrupted are dropped; once an interruption has lasted 5000 ms with
// samples still arriving, event 12 is raised (once).
//
// Events: 8 (1) at creation and at each flush; 9 (1) then 9 (0) when playback starts; 7 (0x9000037, data:
// pointer to a u32 the listener writes the chain's buffered audio milliseconds into; it holds the renderer's
// own buffered milliseconds when nobody writes it) before each sample is fed; 12 (0) as above; 1 (0) for an
// unusable format; 2 (0) for end of stream; 0 for commands (from the base).
//
// Threads and locks. Four threads use the renderer: the decoder's (receiving, filling), the queue's
// callback thread, the control thread (stops the starved queue) and the interruption thread. The state
// lock guards the render queue, the stretcher, the counters and the format; the audio-queue lock serialises
// stopping, starting and disposing the queue (state lock first when both are taken). The callback takes
// neither: it works on the buffer queues (which lock themselves) and atomic flags, so stopping or disposing
// the queue never waits on a lock its callback needs. Events are raised with no lock of the renderer held:
// the feed releases the state lock around event 7, then checks that no flush or new queue came meanwhile.
//
// Ownership: the factory hands out one reference. The renderer owns its ports, the stretcher, the queue and
// its buffers, and its two threads, which it joins at stop and at destruction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "MediaEngine/BaseFilter.h"
#include "MediaEngine/TimeStretch/AudioStretch.h"
#include "OSAL/Lock.h"
#include "OSAL/Thread.h"
#include "OSAL/WaitableObj.h"
#include "UAL/Queue.h"

namespace SE_Platform {
class AudioQueue;
struct AudioOutputBuffer;
}  // namespace SE_Platform

// Parameter ids of the audio renderer.
constexpr SE_ME_TypeIndexE SE_ME_AUDIO_MUTE = static_cast<SE_ME_TypeIndexE>(0x900002a);          // get, set: one byte
constexpr SE_ME_TypeIndexE SE_ME_AUDIO_VOLUME = static_cast<SE_ME_TypeIndexE>(0x900002b);        // get, set: SE_ME_AudioVolume
constexpr SE_ME_TypeIndexE SE_ME_AUDIO_FILL_PERCENT = static_cast<SE_ME_TypeIndexE>(0x900003e);  // get: u32
constexpr SE_ME_TypeIndexE SE_ME_AUDIO_PLAY_RATE = static_cast<SE_ME_TypeIndexE>(0x900003f);     // get: u32 percent

// Volume record of SE_ME_AUDIO_VOLUME.
struct SE_ME_AudioVolume {
  uint32_t mode = 1;
  uint32_t percent = 100;
};

// What the renderer's input port asks of its link: 10 samples of 4096 bytes, made on this side. The link's
// sample count sets the render queue's size.
constexpr SE_ME_BufferReqts audioRendererBufferReqts{10, 4096, 0, 1, 0};

// The record attached to each audio-queue buffer.
struct SE_AudioBufferRecord {
  uint32_t sequence = 0;
  uint32_t carried[3] = {0, 0, 0};
  uint32_t mediaTime = 0;  // ms, of the buffer's first frame
};

class SE_AudioRenderer;

class SE_AudioRendererPort final : public SE_BaseInputPort {
 public:
  explicit SE_AudioRendererPort(SE_AudioRenderer* renderer);
  // SE_ME_LINK_BUFFER: records the link's sample count as the render queue's size, then the base work.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // The same when this port makes the link's samples.
  SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer& link) override;
  using SE_BaseInputPort::AllocateBuffer;

 private:
  SE_AudioRenderer* const m_pRenderer;
};

// Port 1 of the renderer: the link to the clock, through which the renderer sets the clock's parameters.
class SE_RendererClockPort final : public ISE_Port {
 public:
  SE_RendererClockPort();
  bool IsValid() const { return static_cast<bool>(m_lock); }

  // SE_ME_BUFFER_REQTS: all zero; other ids 0x80060000.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // Refused: 0x80060000.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE, uint32_t, void*) override;
  SE::SE_Result Connect(ISE_Port* peer) override;
  // Waits for a call into the clock in progress; none starts afterwards.
  SE::SE_Result Disconnect() override;
  SE::SE_Result AllocateBuffer() override { return 0; }
  SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer&) override { return 0; }
  SE::SE_Result EmptyThisBuffer(ISE_MediaSample*) override { return 0; }
  SE::SE_Result FillThisBuffer(ISE_MediaSample*) override { return 0; }

  bool IsConnected();
  // Sets a clock parameter through the connected clock port; 0x80060000 when not connected.
  SE::SE_Result SetClock(SE_ME_TypeIndexE id, uint32_t size, void* data);

 private:
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  ISE_Port* m_pPeer = nullptr;      // under m_lock
  uint8_t m_ucDisconnected = 1;     // 0 while connected
};

class SE_AudioRenderer final : public ISE_BaseSink {
 public:
  explicit SE_AudioRenderer(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  static constexpr uint32_t kBufferCount = 40;
  static constexpr uint32_t kBufferMs = 64;
  static constexpr uint32_t kRequiredLevelMs = 5000;
  static constexpr uint32_t kStretchWorkSize = 0x28000;
  static constexpr uint32_t kInterruptionReportMs = 5000;

  // Makes and initialises a renderer (event 8 with 1); one reference for the caller, or null.
  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

  // The audio-session listener (state 1 begin, 0 end): posts to the running renderer's interruption thread.
  static void interruptionListenerCallback(void* user, uint32_t state);
  // The audio queue's output callback.
  static void AudioCallBack(void* user, SE_Platform::AudioQueue* queue, SE_Platform::AudioOutputBuffer* buffer);

  // Mute, volume, buffered ms, required level, fill percentage, play rate (see the ids above); other ids
  // go to the base filter. A null data pointer answers 0x80060000.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // Mute and volume (a gain the queue refuses answers 0x80060000 and keeps the old value), required level
  // (passed to the stretcher); other ids go to the base filter.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // 0 the input port; 1 the clock port (made on the first request); other numbers 0x80060000.
  SE::SE_Result GetPort(uint32_t n, ISE_Port** port) override;

  // The size of the link to the decoder, recorded by the input port.
  void SetRenderQueueSize(uint32_t count) { m_uiRenderQueueSize.store(count); }

 protected:
  using ISE_BaseSink::ProcessBuffer;
  SE::SE_Result ProcessBuffer(ISE_MediaSample* sample) override;
  SE::SE_Result CommandHandler(ECommand command) override;
  void GetThreadReqts(SE_ME_ThreadReqts& reqts) override {
    reqts.noThread = 1;
    reqts.priority = 4;
  }

 private:
  // Events collected under the state lock and raised once it is released.
  struct Pending {
    uint32_t endOfStream = 0;
    bool error = false;
    bool buffering = false;
    bool playbackStarted = false;
    bool interruption = false;
  };
  // The state lock, released and taken again around callbacks.
  class StateLock;
  enum class Feed { Fed, Empty, Aborted };

  ~SE_AudioRenderer() override;
  bool Create();

  void RaisePending(const Pending& ev);
  // The sample goes back upstream (counted for event 2 when it ends the stream).
  void ReturnSample(ISE_MediaSample* sample, Pending& ev);
  // A sample the renderer does not play: SE_ME_DONE, or, for an end-of-stream sample, handed back here
  // (SE_ME_TAKEN) so that its end reaches the chain.
  SE::SE_Result Drop(ISE_MediaSample* sample, Pending& ev);

  void InitRenderer(const uint32_t* mode, Pending& ev);
  bool InitAudioQueue();
  void CleanupQueues(Pending& ev);
  void FlushRenderQueue(Pending& ev);
  void StopRendering();
  SE::SE_Result StartQueue();
  bool WaitQueueStopped();
  float Gain() const;

  uint32_t BufferedMsLocked() const;
  Feed FeedOnce(StateLock& lk);
  Feed FeedUntilOutput(StateLock& lk);
  SE::SE_Result InitialFill(StateLock& lk);
  SE::SE_Result RegularFill(StateLock& lk);
  SE_Platform::AudioOutputBuffer* WaitFreeBuffer(StateLock& lk);
  void FillBuffer(SE_Platform::AudioOutputBuffer* buffer);
  bool EnqueueFilled(SE_Platform::AudioQueue* queue);
  void PutBackFree(SE_Platform::AudioOutputBuffer* buffer, uint32_t epoch);
  void RestartIfReady();
  void StartVideoClock();
  void UpdateVideoClock();
  void SetClockByte(SE_ME_TypeIndexE id, uint8_t value);

  void OnBufferPlayed(SE_Platform::AudioQueue* queue, SE_Platform::AudioOutputBuffer* buffer);
  void ControlThread();
  void InterruptionThread();
  void OnInterruption(bool begin);
  void StartThreads();
  void EndThreads();

  SE_AudioRendererPort m_inPort;
  std::unique_ptr<SE_RendererClockPort> m_clockPort;  // made once, under m_stateLock
  std::atomic<SE_RendererClockPort*> m_pClockPort{nullptr};

  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_stateLock;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_aqLock;
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_wakeEvent;          // wakes the control thread
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_queueStoppedEvent;  // signalled by each StopRendering
  SE_Ref<SE_UAL::ISE_UAL_Queue> m_freeBuffers;                // 40 places
  SE_Ref<SE_UAL::ISE_UAL_Queue> m_filledBuffers;              // 40 places
  SE_Ref<SE_UAL::ISE_UAL_Queue> m_interruptQueue;             // 2 places: 2 begin, 1 end
  SE_Ref<ISE_AudioStretch> m_stretch;
  SE_OSAL::SE_FunctionThread m_controlThread;
  SE_OSAL::SE_FunctionThread m_interruptThread;

  std::atomic<int32_t> m_iState{SE_STATE_CREATED};
  std::atomic<uint32_t> m_uiRenderQueueSize{0};
  std::atomic<bool> m_bRun{false};
  std::atomic<bool> m_bStarved{false};
  std::atomic<bool> m_bResync{false};
  std::atomic<bool> m_bInterrupted{false};
  std::atomic<bool> m_bInterruptReported{false};
  std::atomic<uint32_t> m_uiInterruptStart{0};
  std::atomic<uint32_t> m_uiEnqueuedFrames{0};   // since the last start of the queue
  std::atomic<uint64_t> m_lastEnqueued{0};       // last enqueued buffer: media time | duration ms << 32
  std::atomic<uint32_t> m_uiBytesPerFrame{0};    // of the current queue, for the callback
  std::atomic<uint32_t> m_uiRate{0};

  // Under m_stateLock.
  uint8_t m_ucMute = 0;
  SE_ME_AudioVolume m_volume;
  bool m_bStarted = false;
  bool m_bFormatReady = false;
  bool m_bFlushRequested = false;
  uint32_t m_uiFlushSerial = 0;                  // counts flushes of the render queue
  uint32_t m_uiQueueEpoch = 0;                   // counts audio queues disposed
  SE_Ref<SE_UAL::ISE_UAL_Queue> m_renderQueue;
  uint32_t m_uiWaitingBytes = 0;
  uint32_t m_uiFillPercent = 0;
  SE_Platform::AudioQueue* m_pAudioQueue = nullptr;  // replaced only with both locks held
  double m_dLastSampleTime = 0;
  uint32_t m_uiChannels = 0;
  uint32_t m_uiBits = 0;
  uint32_t m_uiThreshold = 0;                    // bytes of one second
  uint32_t m_uiBufferSize = 0;                   // bytes of 64 ms
  uint32_t m_uiNextSequence = 0;
  SE_AudioBufferRecord m_records[kBufferCount];
  tStretchConfParams m_stretchConfig;
  uint32_t m_uiStretchAvailable = 0;
  bool m_bStretchPending = false;
  std::vector<uint8_t> m_carry;
  uint32_t m_uiCarryBytes = 0;
  uint32_t m_uiCarryMediaTime = 0;
  uint32_t m_uiRequiredLevel = kRequiredLevelMs;
  uint32_t m_uiPendingFormatChanges = 0;
};
