// SE_BaseAVSink (role "AVSink"): the end of the A/V chains, where the demultiplexer's compressed audio and
// video frames go straight to a platform sink that decodes and presents them itself; and
// SE_TestAVSinkComponent, the only platform sink of this system, which appends the payloads to two dump
// files.
//
// Data flow. Port 0 takes audio frames, port 1 video frames, from the demultiplexer's thread: each is
// queued without waiting. One thread per medium takes the queued frames in order and hands them to the
// platform sink (ProcessAudioSample / ProcessVideoSample); the platform sink gives each back when it is
// done with it (AVSinkComponentEvents::OnAudioSampleProcessed / OnVideoSampleProcessed), and the sample
// goes back to the demultiplexer.
//
// Format changes. A sample with a new header (audio), a new stream record (video: the record's kind is 1),
// or the end of a stream makes its thread meet the other medium's thread: the first to arrive waits until
// the other reaches its own change or its end of stream; then one of them configures the stretcher for the
// audio format and hands the platform sink the format record (parameter 5: which media are active, the
// last audio record and the last video record), and both go on. A stop, or the other thread's stop, ends
// such a wait, so a stream whose other medium never changes cannot hold a stop.
//
// Stretching. On the platform sink's request (StretchAudio, its thread) decoded PCM goes through the audio
// time-stretch controller (TimeStretch/AudioStretch.h) with the chain's buffered level (event 7), and the
// sink keeps the shift between the stretched sound's media time and the input's. Video times are corrected
// to follow that shift (AdjustVideoTimestamp) before each video sample goes to the platform sink.
//
// Parameters: 0x9000037 (get) the audio port's buffered milliseconds; ids from 0x7f000000 go to the
// platform sink unchanged; 0x9000018, 0x900001f, 0x9000020, 0x9000026 and 0x9000027 (set) go to it as its
// parameters 6, 0, 1, 7 and 8; 0x9000038 (set) the required buffer level, also handed to the stretcher.
// Commands: 1 prepare, 2 run (the platform sink starts), 3 pause (toggles the platform sink's pause), 4 stop
// (waits until both threads have let go of their samples, then stops the platform sink), 5 flush (every
// queued sample goes back, the platform sink flushes, the stretcher starts a new stream). No events of its
// own but 7.
//
// Test sink. CreateAVSinkComponent makes SE_TestAVSinkComponent, which opens "audio.dmp" and "video.dmp" in
// the working directory for writing (a failure makes the A/V sink fail to be made); while running it
// appends each sample's payload to its medium's file and gives the sample back at once. It asks for no
// samples of its own, so the demultiplexer makes both links' samples.
//
// Threads and locks. Two threads of its own, the demultiplexer's (delivering), the platform sink's
// (callbacks) and the engine thread (commands). The sink's lock guards the meeting flags and the format
// record; each port's lock guards its queue against a flush. The listener is called with no lock held.
//
// Ownership: the factory hands out one reference. The sink owns its ports, its threads, the platform sink
// and the stretcher; samples belong to the demultiplexer's ports and are handed back exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "MediaEngine/BasePorts.h"
#include "MediaEngine/Component.h"
#include "MediaEngine/MediaFormats.h"
#include "MediaEngine/TimeStretch/AudioStretch.h"
#include "OSAL/File.h"
#include "OSAL/Lock.h"
#include "OSAL/Thread.h"
#include "OSAL/WaitableObj.h"
#include "UAL/Queue.h"

// What the platform sink calls back.
class AVSinkComponentEvents {
 public:
  enum ECallbackEventCode : int32_t { SE_AVSINK_EVENT_NONE = 0 };
  // The stretch request of a platform sink: in: input PCM and its bytes, the output buffer and its room,
  // the block's media time; out: bytes written, the shifted media time, the play rate in percent.
  struct SE_TimeStretchParams {
    const uint8_t* input = nullptr;
    uint32_t inputBytes = 0;
    uint8_t* output = nullptr;
    uint32_t outputBytes = 0;
    uint32_t mediaTime = 0;
    uint32_t unused = 0;
    uint32_t playRate = 100;
  };

  virtual void OnAVEvent(ECallbackEventCode code, void* data) = 0;
  virtual void OnAudioSampleProcessed(ISE_MediaSample* sample) = 0;
  virtual void OnVideoSampleProcessed(ISE_MediaSample* sample) = 0;
  // 1 when the block passed through unchanged; otherwise the stretcher's answer.
  virtual SE::SE_Result StretchAudio(SE_TimeStretchParams& params) = 0;

 protected:
  virtual ~AVSinkComponentEvents() = default;
};

// A platform sink: decodes and presents compressed audio and video itself.
class SE_AVSinkComponent {
 public:
  enum SE_AVSink_Params : uint32_t {
    kParam0 = 0,               // from 0x900001f
    kParam1 = 1,               // from 0x9000020
    kAudioAllocateHere = 2,    // get: one byte
    kVideoAllocateHere = 3,    // get: one byte
    kFormat = 5,               // set: SE_AVSinkFormatRecord (348 bytes)
    kVideoData = 6,            // set: SE_VideoData
    kRect2 = 7,                // set: _SE_Rect
    kWindow = 8,               // set: _SE_Rect
  };
  // Samples a platform sink makes for a link.
  struct SE_AVSinkBuffer {
    uint32_t count = 0;
    uint32_t size = 0;
    uint32_t headerSize = 0;
    std::vector<ISE_MediaSample*> samples;  // the platform sink's own
  };

  // The test sink (see the header comment), initialised; null when it cannot be made.
  static SE_AVSinkComponent* CreateAVSinkComponent();

  virtual ~SE_AVSinkComponent() = default;
  virtual SE::SE_Result Init() = 0;
  virtual SE::SE_Result Start() = 0;
  virtual SE::SE_Result Stop() = 0;
  virtual SE::SE_Result Pause(uint8_t paused) = 0;
  virtual SE::SE_Result Flush() = 0;
  virtual SE::SE_Result GetParameter(SE_AVSink_Params id, uint32_t size, void* data) = 0;
  virtual SE::SE_Result SetParameter(SE_AVSink_Params id, uint32_t size, void* data) = 0;
  virtual SE::SE_Result ProcessAudioSample(ISE_MediaSample* sample) = 0;
  virtual SE::SE_Result ProcessVideoSample(ISE_MediaSample* sample) = 0;
  virtual SE::SE_Result AllocateAudioBuffer(SE_AVSinkBuffer& buffer) = 0;
  virtual SE::SE_Result AllocateVideoBuffer(SE_AVSinkBuffer& buffer) = 0;
  virtual SE::SE_Result RegisterEventsNotifier(AVSinkComponentEvents* events) = 0;
  virtual uint32_t GetRemainingPlayTime() = 0;
  virtual uint32_t GetVideoFrameDrop() = 0;
};

// The format record handed to the platform sink (parameter 5).
struct SE_AVSinkFormatRecord {
  uint8_t audioActive = 0;
  uint8_t videoActive = 0;
  uint8_t spare[2] = {0, 0};
  SE_ME_AudioStreamRecord audio;
  SE_ME_VideoStreamRecord video;
};
static_assert(sizeof(SE_AVSinkFormatRecord) == 348);

// The dump-file platform sink.
class SE_TestAVSinkComponent final : public SE_AVSinkComponent {
 public:
  static constexpr uint32_t kSamplesPerLink = 20;

  SE_TestAVSinkComponent() = default;
  ~SE_TestAVSinkComponent() override;
  // Opens "audio.dmp" and "video.dmp" for writing: 0, or the file layer's failure.
  SE::SE_Result Init() override;
  SE::SE_Result Start() override;
  SE::SE_Result Stop() override;
  SE::SE_Result Pause(uint8_t) override { return 0; }
  SE::SE_Result Flush() override { return 0; }
  // 2 and 3: one byte 0; other ids leave the data alone.
  SE::SE_Result GetParameter(SE_AVSink_Params id, uint32_t size, void* data) override;
  SE::SE_Result SetParameter(SE_AVSink_Params, uint32_t, void*) override { return 0; }
  // Running: appends the payload to the medium's file, empties the sample and reports it processed.
  // Otherwise 0 and the sample is kept.
  SE::SE_Result ProcessAudioSample(ISE_MediaSample* sample) override;
  SE::SE_Result ProcessVideoSample(ISE_MediaSample* sample) override;
  // 20 samples without payload of the asked header size, released with the sink.
  SE::SE_Result AllocateAudioBuffer(SE_AVSinkBuffer& buffer) override;
  SE::SE_Result AllocateVideoBuffer(SE_AVSinkBuffer& buffer) override;
  SE::SE_Result RegisterEventsNotifier(AVSinkComponentEvents* events) override;
  uint32_t GetRemainingPlayTime() override { return 0; }
  uint32_t GetVideoFrameDrop() override { return 0; }

 private:
  SE::SE_Result Dump(SE_OSAL::ISE_OSAL_File* file, ISE_MediaSample* sample);
  SE::SE_Result MakeSamples(SE_AVSinkBuffer& buffer);

  SE_Ref<SE_OSAL::ISE_OSAL_File> m_audioFile;
  SE_Ref<SE_OSAL::ISE_OSAL_File> m_videoFile;
  std::atomic<bool> m_running{false};
  std::atomic<AVSinkComponentEvents*> m_events{nullptr};
  std::vector<SE_Ref<ISE_MediaSample>> m_samples;
};

class SE_BaseAVSink;

// One input port of the A/V sink.
class SE_BaseAVSinkPort : public ISE_Port {
 public:
  SE_BaseAVSinkPort(SE_BaseAVSink* sink, bool audio);
  bool IsValid() const { return static_cast<bool>(m_lock); }

  // SE_ME_BUFFERED_MS (audio port only), SE_ME_LINK_BUFFER, SE_ME_BUFFER_REQTS. Others: the audio port
  // 0x80060000, the video port 0.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // SE_ME_LINK_BUFFER: count and size, and a new queue of that many places. Others 0.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result Connect(ISE_Port* peer) override;
  SE::SE_Result Disconnect() override { return 0; }
  SE::SE_Result AllocateBuffer() override { return 0; }
  // The platform sink's samples for this medium: 0x80060000 when it refuses.
  SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer& link) override;
  // Stopped port or full queue: 0x80000000 (the sample goes straight back). Otherwise queued: 0.
  SE::SE_Result EmptyThisBuffer(ISE_MediaSample* sample) override;
  SE::SE_Result FillThisBuffer(ISE_MediaSample*) override { return 0; }

  // The next queued sample, waiting in steps of 1000 ms; null once the port is stopped.
  ISE_MediaSample* TakeSample();
  // Gives a sample back to the demultiplexer.
  void HandBack(ISE_MediaSample* sample);
  // Hands back every queued sample; clears both times.
  void Flush();
  void Start();
  // State 4, the queue woken, both times cleared.
  void Stop();
  bool IsStopped() const { return m_state.load() == SE_STATE_STOPPED; }
  void SetRequirements(const SE_ME_BufferReqts& reqts);

 private:
  SE_Ref<SE_UAL::ISE_UAL_Queue> Queue() const;

  SE_BaseAVSink* const m_pSink;
  const bool m_audio;
  std::atomic<ISE_Port*> m_pPeer{nullptr};
  std::atomic<int32_t> m_state{SE_STATE_CREATED};
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;  // the link, the queues, taking against flushing
  SE_ME_LinkBuffer m_link;
  SE_ME_BufferReqts m_reqts;
  SE_Ref<SE_UAL::ISE_UAL_Queue> m_queue;      // received samples
  SE_Ref<SE_UAL::ISE_UAL_Queue> m_freeQueue;  // made for the peer when the platform sink makes samples
  std::atomic<uint32_t> m_lastTaken{0};
  std::atomic<uint32_t> m_lastReceived{0};
  std::atomic<bool> m_takenAny{false};
};

class SE_BaseAVSink final : public ISE_Component {
 public:
  explicit SE_BaseAVSink(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  static constexpr uint32_t kStackBytes = 0x40000;
  static constexpr uint32_t kStretchWorkSize = 102400;
  static constexpr uint32_t kRequiredLevelMs = 5000;

  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

  SE::SE_Result HandleCommand(ECommand command) override;
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // 0 audio, 1 video; anything else (or no out pointer) 0x80000001.
  SE::SE_Result GetPort(uint32_t n, ISE_Port** port) override;
  int32_t GetState() override { return m_state.load(); }

  // The platform sink's stretch request (its thread).
  SE::SE_Result StretchAudio(AVSinkComponentEvents::SE_TimeStretchParams& params);
  SE_AVSinkComponent* PlatformSink() { return m_platform.get(); }

  // The thread bodies.
  void ProcessAudioQueue();
  void ProcessVideoQueue();

  // Video time correction (public for tests): shifts the sample's times to follow the audio stretching.
  void AdjustVideoTimestamp(ISE_MediaSample* sample);
  void SetStretchState(int32_t timeShift, uint32_t playRate);
  int32_t VideoCorrection() const { return m_correction; }

 private:
  class Bridge;
  class ThreadFun;
  enum Medium { kAudio = 0, kVideo = 1 };

  ~SE_BaseAVSink() override;
  bool Init();
  void RunQueue(Medium medium);
  // Meets the other medium's thread at a format change; false when a stop ended the wait.
  bool Rendezvous(Medium medium, ISE_MediaSample* sample);
  void Reconfigure();
  bool WaitFlag(Medium medium, bool& flag);
  void EndThreads();

  ISE_ComponentEvents* const m_pListener;
  std::unique_ptr<SE_AVSinkComponent> m_platform;
  std::unique_ptr<Bridge> m_bridge;
  SE_BaseAVSinkPort m_audioPort;
  SE_BaseAVSinkPort m_videoPort;
  std::unique_ptr<ThreadFun> m_funs[2];
  SE_Ref<SE_OSAL::ISE_OSAL_Thread> m_threads[2];
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_run[2];
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_stopped[2];
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  std::atomic<int32_t> m_state{SE_STATE_CREATED};
  std::atomic<bool> m_exit{false};
  std::atomic<bool> m_inLoop[2] = {false, false};

  // Under m_lock.
  SE_AVSinkFormatRecord m_format;
  bool m_waiting[2] = {false, false};       // waiting for the other medium
  bool m_reconfigWait[2] = {false, false};  // waiting for the other to reconfigure
  uint8_t m_paused = 0;

  // The stretcher and the timing state (the stretch under m_stretchLock; the times on the video thread).
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_stretchLock;
  SE_Ref<ISE_AudioStretch> m_stretcher;
  tStretchConfParams m_stretchConfig;
  std::atomic<uint32_t> m_requiredLevel{kRequiredLevelMs};
  std::atomic<int32_t> m_timeShift{0};
  std::atomic<uint32_t> m_playRate{100};
  uint64_t m_inCount = 0;
  uint64_t m_outCount = 0;
  uint32_t m_bytesPerMs = 0;
  bool m_havePrevious = false;
  uint32_t m_previousStart = 0;
  int32_t m_correction = 0;
  int32_t m_remainder = 0;
  int32_t m_frameInterval = 33;
};
