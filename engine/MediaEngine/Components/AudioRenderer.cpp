#include "MediaEngine/Components/AudioRenderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "MediaEngine/MediaResults.h"
#include "OSAL/Sys.h"
#include "platform/AudioQueue.h"
#include "platform/AudioSession.h"

using SE::SE_Result;
using SE_Platform::AudioQueue;
using SE_Platform::AudioOutputBuffer;
using SE_Platform::AudioSession;

namespace {

constexpr uint32_t kFreeBufferWaitMs = 100;
constexpr uint32_t kQueueStopWaitMs = 100;
constexpr int kQueueStopWaits = 50;             // at most about 5 s for the control thread to stop the queue
// The interruption thread waits for an item without a time-out: the end of the threads unblocks its queue,
// so it wakes only for an interruption or the end, never to look at nothing.
constexpr int32_t kInterruptWaitForever = -1;
// Where the renderer reads the PCM mode (96-byte header of decoded sound, little-endian u32 fields).
constexpr uint32_t kPcmChannelsAt = 4;
constexpr uint32_t kPcmBitsAt = 20;
constexpr uint32_t kPcmRateAt = 24;
// Items of the interruption queue (a null item means "nothing").
constexpr uintptr_t kInterruptEndItem = 1;
constexpr uintptr_t kInterruptBeginItem = 2;

// The renderer the audio session's interruption listener talks to, and whether it runs. The lock is made
// once and lives for the whole process.
SE_OSAL::ISE_OSAL_Lock* GlobalLock() {
  static SE_OSAL::ISE_OSAL_Lock* lock = SE_OSAL::ISE_OSAL_Lock::SE_CreateLock();
  return lock;
}
SE_AudioRenderer* g_AudioRendererObject = nullptr;  // under GlobalLock()
bool g_bRendererRunning = false;                   // under GlobalLock()
bool g_bQueueInitialized = false;                  // under GlobalLock()

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// The state lock, which a fill releases and takes again around a callback.
class SE_AudioRenderer::StateLock {
 public:
  explicit StateLock(SE_OSAL::ISE_OSAL_Lock* lock) : m_lock(lock) { Lock(); }
  ~StateLock() { Unlock(); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  void Lock() {
    if (!m_held && m_lock && m_lock->SE_Lock() == 0) m_held = true;
  }
  void Unlock() {
    if (m_held) m_lock->SE_ReleaseLock();
    m_held = false;
  }

 private:
  SE_OSAL::ISE_OSAL_Lock* m_lock;
  bool m_held = false;
};

// ---------------------------------------------------------------------------------------------------------
// Ports

SE_AudioRendererPort::SE_AudioRendererPort(SE_AudioRenderer* renderer)
    : SE_BaseInputPort(renderer, audioRendererBufferReqts), m_pRenderer(renderer) {}

SE_Result SE_AudioRendererPort::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id == SE_ME_LINK_BUFFER && data) m_pRenderer->SetRenderQueueSize(static_cast<SE_ME_LinkBuffer*>(data)->count);
  return SE_BaseInputPort::SetParameter(id, size, data);
}

SE_Result SE_AudioRendererPort::AllocateBuffer(SE_ME_LinkBuffer& link) {
  m_pRenderer->SetRenderQueueSize(link.count);
  return SE_BaseInputPort::AllocateBuffer(link);
}

SE_RendererClockPort::SE_RendererClockPort() { m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock()); }

SE_Result SE_RendererClockPort::GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  if (id != SE_ME_BUFFER_REQTS || !data) return SE::SE_ME_FAIL;
  *static_cast<SE_ME_BufferReqts*>(data) = SE_ME_BufferReqts{};
  return SE::SE_ME_OK;
}

SE_Result SE_RendererClockPort::SetParameter(SE_ME_TypeIndexE, uint32_t, void*) { return SE::SE_ME_FAIL; }

SE_Result SE_RendererClockPort::Connect(ISE_Port* peer) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  m_pPeer = peer;
  m_ucDisconnected = peer ? 0 : 1;
  return SE::SE_ME_OK;
}

SE_Result SE_RendererClockPort::Disconnect() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  m_pPeer = nullptr;
  m_ucDisconnected = 1;
  return SE::SE_ME_OK;
}

bool SE_RendererClockPort::IsConnected() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_pPeer && !m_ucDisconnected;
}

SE_Result SE_RendererClockPort::SetClock(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!m_pPeer || m_ucDisconnected) return SE::SE_ME_FAIL;
  return m_pPeer->SetParameter(id, size, data);
}

// ---------------------------------------------------------------------------------------------------------
// Construction

SE_AudioRenderer::SE_AudioRenderer(ISE_ComponentEvents* listener)
    : ISE_BaseSink(listener),
      m_inPort(this),
      m_controlThread([this] { ControlThread(); }),
      m_interruptThread([this] { InterruptionThread(); }) {}

ISE_Component* SE_AudioRenderer::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_AudioRenderer>([](SE_AudioRenderer* r) { return r->Create(); }, listener).Detach();
}

bool SE_AudioRenderer::Create() {
  if (!GlobalLock()) return false;
  m_stateLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_aqLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_wakeEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  m_interruptQueue.Attach(SE_UAL::ISE_UAL_Queue::SE_CreateFixedQueue(2, 0));
  if (!m_stateLock || !m_aqLock || !m_wakeEvent || !m_interruptQueue || !m_inPort.IsValid()) return false;
  {
    SE_OSAL::SE_LockGuard g(GlobalLock());
    g_AudioRendererObject = this;
    g_bRendererRunning = true;
  }
  if (Init() != SE::SE_ME_OK) return false;
  m_stretch.Attach(ISE_AudioStretch::CreateAudioStretch());
  m_freeBuffers.Attach(SE_UAL::ISE_UAL_Queue::SE_CreateFixedQueue(kBufferCount, 0));
  m_filledBuffers.Attach(SE_UAL::ISE_UAL_Queue::SE_CreateFixedQueue(kBufferCount, 0));
  m_queueStoppedEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  if (!m_stretch || !m_freeBuffers || !m_filledBuffers || !m_queueStoppedEvent) return false;
  m_stretch->SetRequiredBufferLevel(m_uiRequiredLevel);
  CallBacktoClient(SE_EVT_BUFFERING, 1, nullptr);
  return true;
}

SE_AudioRenderer::~SE_AudioRenderer() {
  SE_EndThread();
  {
    SE_OSAL::SE_LockGuard g(GlobalLock());
    if (g_AudioRendererObject == this) {
      g_AudioRendererObject = nullptr;
      g_bRendererRunning = false;
    }
  }
  EndThreads();
  if (m_pAudioQueue) {
    SE_OSAL::SE_LockGuard g(m_aqLock.Get());
    AudioQueue::Dispose(m_pAudioQueue);
    m_pAudioQueue = nullptr;
  }
  // Samples still in the render queue belong to the link's ports, which release them; the upstream
  // component may be gone already, so nothing is handed back from here.
  m_pClockPort.store(nullptr);
  m_clockPort.reset();
}

// ---------------------------------------------------------------------------------------------------------
// Events and samples

void SE_AudioRenderer::RaisePending(const Pending& ev) {
  if (ev.error) CallBacktoClient(SE_EVT_THREAD_ERROR, 0, nullptr);
  if (ev.buffering) CallBacktoClient(SE_EVT_BUFFERING, 1, nullptr);
  if (ev.playbackStarted) {
    CallBacktoClient(SE_EVT_PLAYBACK_STARTED, 1, nullptr);
    CallBacktoClient(SE_EVT_PLAYBACK_STARTED, 0, nullptr);
  }
  if (ev.interruption) CallBacktoClient(SE_EVT_AUDIO_INTERRUPTION, 0, nullptr);
  for (uint32_t i = 0; i < ev.endOfStream; ++i) CallBacktoClient(SE_EVT_END_OF_STREAM, 0, nullptr);
}

void SE_AudioRenderer::ReturnSample(ISE_MediaSample* sample, Pending& ev) {
  if (!sample) return;
  if (sample->IsEndOfStream()) ++ev.endOfStream;
  m_inPort.PassEmptyBuffer(sample);
}

SE_Result SE_AudioRenderer::Drop(ISE_MediaSample* sample, Pending& ev) {
  if (!sample->IsEndOfStream()) return SE::SE_ME_DONE;
  ReturnSample(sample, ev);
  return SE::SE_ME_TAKEN;
}

// ---------------------------------------------------------------------------------------------------------
// Parameters and ports

SE_Result SE_AudioRenderer::GetPort(uint32_t n, ISE_Port** port) {
  if (!port) return SE::SE_ME_FAIL;
  *port = nullptr;
  if (n == 0) {
    *port = &m_inPort;
    return SE::SE_ME_OK;
  }
  if (n != 1) return SE::SE_ME_FAIL;
  SE_OSAL::SE_LockGuard g(m_stateLock.Get());
  if (!m_clockPort) {
    auto made = SE_MakeUnique<SE_RendererClockPort>();
    if (!made || !made->IsValid()) return SE::SE_ME_FAIL;
    m_clockPort = std::move(made);
    m_pClockPort.store(m_clockPort.get());
  }
  *port = m_clockPort.get();
  return SE::SE_ME_OK;
}

uint32_t SE_AudioRenderer::BufferedMsLocked() const {
  return m_uiBufferSize ? static_cast<uint32_t>(uint64_t{m_uiWaitingBytes} * kBufferMs / m_uiBufferSize) : 0;
}

float SE_AudioRenderer::Gain() const { return m_ucMute ? 0.0f : static_cast<float>(m_volume.percent) / 100.0f; }

SE_Result SE_AudioRenderer::GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  switch (static_cast<uint32_t>(id)) {
    case SE_ME_AUDIO_MUTE:
    case SE_ME_AUDIO_VOLUME:
    case SE_ME_BUFFERED_MS:
    case SE_ME_BUFFER_LEVEL:
    case SE_ME_AUDIO_FILL_PERCENT:
    case SE_ME_AUDIO_PLAY_RATE:
      break;
    default:
      return ISE_BaseFilter::GetParameter(id, size, data);
  }
  if (!data) return SE::SE_ME_FAIL;
  SE_OSAL::SE_LockGuard g(m_stateLock.Get());
  switch (static_cast<uint32_t>(id)) {
    case SE_ME_AUDIO_MUTE:
      *static_cast<uint8_t*>(data) = m_ucMute;
      break;
    case SE_ME_AUDIO_VOLUME:
      std::memcpy(data, &m_volume, sizeof(m_volume));
      break;
    case SE_ME_BUFFERED_MS: {
      const uint32_t ms = BufferedMsLocked();
      std::memcpy(data, &ms, sizeof(ms));
      break;
    }
    case SE_ME_BUFFER_LEVEL:
      std::memcpy(data, &m_uiRequiredLevel, sizeof(m_uiRequiredLevel));
      break;
    case SE_ME_AUDIO_FILL_PERCENT:
      if (!m_uiThreshold) {
        m_uiFillPercent = 0;
      } else if (m_uiWaitingBytes) {
        m_uiFillPercent = static_cast<uint32_t>(uint64_t{m_uiWaitingBytes} * 100 / m_uiThreshold);
      }
      std::memcpy(data, &m_uiFillPercent, sizeof(m_uiFillPercent));
      break;
    default: {
      const uint32_t rate = m_stretch->GetCurrentPlayRate();
      std::memcpy(data, &rate, sizeof(rate));
      break;
    }
  }
  return SE::SE_ME_OK;
}

SE_Result SE_AudioRenderer::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id != SE_ME_AUDIO_MUTE && id != SE_ME_AUDIO_VOLUME && id != SE_ME_BUFFER_LEVEL)
    return ISE_BaseFilter::SetParameter(id, size, data);
  if (!data) return SE::SE_ME_FAIL;
  SE_OSAL::SE_LockGuard g(m_stateLock.Get());
  if (id == SE_ME_BUFFER_LEVEL) {
    std::memcpy(&m_uiRequiredLevel, data, sizeof(m_uiRequiredLevel));
    m_stretch->SetRequiredBufferLevel(m_uiRequiredLevel);
    return SE::SE_ME_OK;
  }
  const uint8_t oldMute = m_ucMute;
  const SE_ME_AudioVolume oldVolume = m_volume;
  if (id == SE_ME_AUDIO_MUTE)
    m_ucMute = *static_cast<const uint8_t*>(data);
  else
    std::memcpy(&m_volume, data, sizeof(m_volume));
  // A volume change while muted keeps the gain at 0; the queue gets the new volume when unmuted.
  if (m_pAudioQueue && (id == SE_ME_AUDIO_MUTE || !m_ucMute) &&
      m_pAudioQueue->SetVolume(Gain()) != SE_Platform::kAudioOK) {
    m_ucMute = oldMute;
    m_volume = oldVolume;
    return SE::SE_ME_FAIL;
  }
  return SE::SE_ME_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Receiving samples (decoder's thread)

SE_Result SE_AudioRenderer::ProcessBuffer(ISE_MediaSample* sample) {
  if (!sample) return SE::SE_ME_FAIL;
  Pending ev;
  if (sample->HasHeaderChanged()) {
    // The mode is read from the header's bytes; a header too short to hold the rate is unusable.
    uint32_t length = 0;
    sample->GetHeader(nullptr, &length);
    uint32_t mode[3] = {0, 0, 0};
    if (length >= kPcmRateAt + 4) {
      std::vector<uint8_t> header(length);
      sample->GetHeader(header.data(), &length);
      mode[0] = ReadU32(header.data() + kPcmChannelsAt);
      mode[1] = ReadU32(header.data() + kPcmBitsAt);
      mode[2] = ReadU32(header.data() + kPcmRateAt);
    }
    InitRenderer(mode, ev);
    SetClockByte(SE_ME_CLOCK_FREEZE, 1);
    m_bResync.store(true);
    SE_Result r;
    {
      StateLock lk(m_stateLock.Get());
      m_uiNextSequence = 0;
      ++m_uiPendingFormatChanges;
      r = Drop(sample, ev);
    }
    RaisePending(ev);
    return r;
  }

  SE_Result result = SE::SE_ME_TAKEN;
  {
    StateLock lk(m_stateLock.Get());
    if (m_iState.load() == SE_STATE_STOPPED) {
      result = Drop(sample, ev);
    } else if (m_bInterrupted.load()) {
      const uint32_t since = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() - m_uiInterruptStart.load();
      if (since >= kInterruptionReportMs && !m_bInterruptReported.exchange(true)) ev.interruption = true;
      result = Drop(sample, ev);
    } else if (sample->GetActualDataLength() == 0 || !m_bFormatReady || !m_renderQueue) {
      result = Drop(sample, ev);
    } else if (SE::SE_Failed(m_renderQueue->SE_PushElement(sample))) {
      result = Drop(sample, ev);
    } else {
      m_uiWaitingBytes += sample->GetActualDataLength();
      if (m_bStarted) {
        RegularFill(lk);
      } else if (m_uiWaitingBytes >= m_uiThreshold) {
        m_uiFillPercent = static_cast<uint32_t>(uint64_t{m_uiWaitingBytes} * 100 / m_uiThreshold);
        const uint32_t epoch = m_uiQueueEpoch;
        if (FeedUntilOutput(lk) != Feed::Aborted && epoch == m_uiQueueEpoch && !m_bStarted) {
          m_bStretchPending = true;
          AudioSession::SetCategory(AudioSession::kCategoryMediaPlayback);
          AudioSession::SetActive(true);
          m_bStarted = true;
          ev.playbackStarted = true;
          InitialFill(lk);
          // The queue is started under the state lock, so it cannot be disposed in between.
          if (epoch == m_uiQueueEpoch && m_bStarted && m_pAudioQueue && !m_pAudioQueue->IsRunning()) {
            if (m_uiEnqueuedFrames.load() == 0) {
              m_bStarved.store(true);  // nothing to play yet: started once two buffers are filled
            } else {
              m_bStarved.store(false);
              if (SE::SE_Failed(StartQueue())) {
                m_bStarved.store(true);
              } else {
                StartVideoClock();
              }
            }
          }
        }
      }
    }
  }
  RaisePending(ev);
  return result;
}

// ---------------------------------------------------------------------------------------------------------
// Format

void SE_AudioRenderer::InitRenderer(const uint32_t* mode, Pending& ev) {
  const uint32_t channels = mode[0], bits = mode[1], rate = mode[2];
  {
    StateLock lk(m_stateLock.Get());
    FlushRenderQueue(ev);
    if (m_bFormatReady && channels == m_uiChannels && bits == m_uiBits && rate == m_uiRate.load()) return;
  }
  StopRendering();
  StateLock lk(m_stateLock.Get());
  CleanupQueues(ev);
  m_bFormatReady = false;
  if (m_iState.load() == SE_STATE_STOPPED) return;  // stopped meanwhile: no new queue
  m_bStarted = false;
  m_bStarved.store(false);
  m_uiWaitingBytes = 0;
  m_uiStretchAvailable = 0;
  m_bStretchPending = false;
  m_uiChannels = channels;
  m_uiBits = bits;
  m_uiRate.store(rate);
  const uint64_t threshold = uint64_t{channels} * rate * bits / 8 * 1000 / 1000;
  const uint64_t bufferSize = uint64_t{bits} / 8 * channels * rate * kBufferMs / 1000;
  m_uiThreshold = static_cast<uint32_t>(std::min<uint64_t>(threshold, UINT32_MAX));
  m_uiBufferSize = static_cast<uint32_t>(std::min<uint64_t>(bufferSize, UINT32_MAX));
  m_uiBytesPerFrame.store(channels * (bits / 8));

  m_stretchConfig = tStretchConfParams{bits, channels, rate, kStretchWorkSize, 0};
  if (SE::SE_Failed(m_stretch->NewStream(m_stretchConfig)) || !m_uiThreshold || !m_uiBufferSize) {
    ev.error = true;  // a format the stretcher cannot play: its samples are dropped
    return;
  }
  m_carry.assign(m_uiBufferSize, 0);
  m_uiCarryBytes = 0;
  if (!InitAudioQueue()) {
    CleanupQueues(ev);
    ev.error = true;
    return;
  }
  m_bFormatReady = true;
}

bool SE_AudioRenderer::InitAudioQueue() {
  {
    SE_OSAL::SE_LockGuard g(GlobalLock());
    if (!g_bQueueInitialized) {
      AudioSession::Initialize(&SE_AudioRenderer::interruptionListenerCallback, this);
      g_bQueueInitialized = true;
    }
  }
  AudioSession::SetCategory(AudioSession::kCategoryMediaPlayback);
  AudioSession::SetActive(true);

  SE_Platform::AudioStreamFormat f;
  f.sampleRate = m_uiRate.load();
  f.formatId = SE_Platform::kPcmFormatId;
  f.formatFlags = SE_Platform::kPcmFlagsSignedPacked;
  f.framesPerPacket = 1;
  f.bytesPerFrame = f.bytesPerPacket = m_uiChannels * m_uiBits / 8;
  f.channels = m_uiChannels;
  f.bits = m_uiBits;
  AudioQueue* queue = nullptr;
  if (AudioQueue::Create(f, &SE_AudioRenderer::AudioCallBack, this, &queue) != SE_Platform::kAudioOK) return false;
  {
    SE_OSAL::SE_LockGuard g(m_aqLock.Get());
    m_pAudioQueue = queue;
  }
  // A new queue starts at full gain: give it the volume and mute the user chose.
  queue->SetVolume(std::clamp(Gain(), 0.0f, 1.0f));
  for (uint32_t i = 0; i < kBufferCount; ++i) {
    AudioOutputBuffer* b = nullptr;
    if (queue->AllocateBuffer(m_uiBufferSize, &b) != SE_Platform::kAudioOK) return false;
    m_records[i] = SE_AudioBufferRecord{};
    b->userData = &m_records[i];
    m_freeBuffers->SE_PushElement(b);
  }
  uint32_t places = m_uiRenderQueueSize.load();
  if (!places) places = audioRendererBufferReqts.count;
  m_renderQueue.Attach(SE_UAL::ISE_UAL_Queue::SE_CreateFixedQueue(places, 0));
  return static_cast<bool>(m_renderQueue);
}

// With the state lock held: disposes of the audio queue and its buffers, and drops the render queue (its
// samples go back upstream) and the carry-over.
void SE_AudioRenderer::CleanupQueues(Pending& ev) {
  {
    SE_OSAL::SE_LockGuard g(m_aqLock.Get());
    if (m_pAudioQueue) AudioQueue::Dispose(m_pAudioQueue);
    m_pAudioQueue = nullptr;
  }
  ++m_uiQueueEpoch;
  m_freeBuffers->SE_Empty();
  m_filledBuffers->SE_Empty();
  if (m_renderQueue)
    while (auto* s = static_cast<ISE_MediaSample*>(m_renderQueue->SE_GetElement())) ReturnSample(s, ev);
  m_renderQueue.Reset();
  m_uiWaitingBytes = 0;
  m_carry.clear();
  m_uiCarryBytes = 0;
  m_uiEnqueuedFrames.store(0);
  m_lastEnqueued.store(0);
}

// With the state lock held.
void SE_AudioRenderer::FlushRenderQueue(Pending& ev) {
  m_bFlushRequested = true;
  ++m_uiFlushSerial;
  if (m_renderQueue)
    while (auto* s = static_cast<ISE_MediaSample*>(m_renderQueue->SE_GetElement())) ReturnSample(s, ev);
  while (void* b = m_filledBuffers->SE_GetElement()) m_freeBuffers->SE_PushElement(b);
  m_uiWaitingBytes = 0;
}

// ---------------------------------------------------------------------------------------------------------
// The audio queue

void SE_AudioRenderer::StopRendering() {
  const int32_t state = m_iState.load();
  if (state != SE_STATE_RUNNING && state != SE_STATE_PAUSED) return;
  SE_OSAL::SE_LockGuard g(m_aqLock.Get());
  if (m_pAudioQueue && m_pAudioQueue->IsRunning()) m_pAudioQueue->Stop();
  m_uiEnqueuedFrames.store(0);
  AudioSession::SetCategory(AudioSession::kCategoryMediaPlayback);
  AudioSession::SetActive(false);
  m_queueStoppedEvent->SE_Signal();
}

// With the state lock held.
SE_Result SE_AudioRenderer::StartQueue() {
  SE_OSAL::SE_LockGuard g(m_aqLock.Get());
  if (!m_pAudioQueue) return SE::SE_ME_FAIL;
  return m_pAudioQueue->Start() == SE_Platform::kAudioOK ? SE::SE_ME_OK : SE::SE_ME_FAIL;
}

// With the state lock held: waits until the starved queue has been stopped by the control thread. False
// when there is no queue, the renderer left the running states, or the wait ran out.
bool SE_AudioRenderer::WaitQueueStopped() {
  for (int i = 0; i < kQueueStopWaits; ++i) {
    if (!m_pAudioQueue) return false;
    if (!m_pAudioQueue->IsRunning()) return true;
    const int32_t state = m_iState.load();
    if (state != SE_STATE_RUNNING && state != SE_STATE_PAUSED) return false;
    m_queueStoppedEvent->SE_Wait(kQueueStopWaitMs);
  }
  return false;
}

// Enqueues the next filled buffer on the queue; a buffer the queue refuses goes back to the free queue.
bool SE_AudioRenderer::EnqueueFilled(AudioQueue* queue) {
  auto* b = static_cast<AudioOutputBuffer*>(m_filledBuffers->SE_GetElement());
  if (!b) return false;
  if (!queue || queue->EnqueueBuffer(b) != SE_Platform::kAudioOK) {
    m_freeBuffers->SE_PushElement(b);
    return false;
  }
  const uint32_t fb = m_uiBytesPerFrame.load();
  const uint32_t frames = fb ? b->byteSize / fb : 0;
  const uint32_t rate = m_uiRate.load();
  const uint32_t durationMs = rate ? static_cast<uint32_t>(uint64_t{frames} * 1000 / rate) : 0;
  m_uiEnqueuedFrames.fetch_add(frames);
  const uint32_t media = static_cast<const SE_AudioBufferRecord*>(b->userData)->mediaTime;
  m_lastEnqueued.store(uint64_t{durationMs} << 32 | media);
  return true;
}

void SE_AudioRenderer::PutBackFree(AudioOutputBuffer* buffer, uint32_t epoch) {
  // A buffer of a queue disposed meanwhile is gone with it.
  if (buffer && epoch == m_uiQueueEpoch) m_freeBuffers->SE_PushElement(buffer);
}

void SE_AudioRenderer::AudioCallBack(void* user, AudioQueue* queue, AudioOutputBuffer* buffer) {
  static_cast<SE_AudioRenderer*>(user)->OnBufferPlayed(queue, buffer);
}

// The queue's thread: takes no lock of the renderer (see the header comment).
void SE_AudioRenderer::OnBufferPlayed(AudioQueue* queue, AudioOutputBuffer* buffer) {
  m_freeBuffers->SE_PushElement(buffer);
  if (m_bStarved.load()) return;
  if (m_bResync.exchange(false)) SetClockByte(SE_ME_CLOCK_FREEZE, 0);
  // A resynchronisation requested meanwhile takes no filled buffer (none is lost between the queues); like
  // a buffer taken by a flush meanwhile or refused by a stopping queue, it leaves nothing to play next, so
  // the renderer counts as starved and the queue is started again from two filled buffers.
  if (!m_bResync.load() && m_filledBuffers->SE_Count() > 0 && EnqueueFilled(queue)) return;
  if (!m_bStarved.exchange(true)) {
    m_bResync.store(true);
    SetClockByte(SE_ME_CLOCK_FREEZE, 1);
    m_wakeEvent->SE_Signal();
  }
}

void SE_AudioRenderer::SetClockByte(SE_ME_TypeIndexE id, uint8_t value) {
  if (SE_RendererClockPort* port = m_pClockPort.load()) port->SetClock(id, 1, &value);
}

// With the state lock held, once the queue has started playing after the initial fill: the sound is coming
// out from now on, so the clock is let go (the unfreeze the first played buffer would otherwise bring, 64 ms
// later) and given its base at once, instead of at the first regular fill, which waits for the next decoded
// sample: when the sound arrives in bursts that is 100 ms or more after the start, and the pictures that go
// with the first sound would be held until then and dropped as late.
void SE_AudioRenderer::StartVideoClock() {
  if (m_bResync.exchange(false)) SetClockByte(SE_ME_CLOCK_FREEZE, 0);
  UpdateVideoClock();
}

// With the state lock held, after each regular fill: sets the clock's base to the media time now playing.
void SE_AudioRenderer::UpdateVideoClock() {
  if (!m_pAudioQueue) return;
  double sampleTime = 0;
  bool discontinuity = false;
  if (m_pAudioQueue->ReadTimeline(sampleTime, discontinuity) != SE_Platform::kAudioOK) return;
  if (m_uiEnqueuedFrames.load() == 0) return;
  if (discontinuity && sampleTime <= m_dLastSampleTime) m_uiEnqueuedFrames.store(0);
  m_dLastSampleTime = sampleTime;
  SE_RendererClockPort* clock = m_pClockPort.load();
  if (!clock || !clock->IsConnected()) return;
  for (; m_uiPendingFormatChanges > 0; --m_uiPendingFormatChanges) clock->SetClock(SE_ME_CLOCK_HOLD, 0, nullptr);
  // The record holds the media time of the last enqueued buffer's first frame; its end is that plus its
  // duration, and the sound playing now lies the unplayed time before that end. A queue that has just
  // started (sample time 0) has played nothing: the base is then its first enqueued frame.
  const double played = std::max(sampleTime, 0.0);
  const double unplayed = static_cast<double>(m_uiEnqueuedFrames.load()) - played;
  if (unplayed < 0) return;
  const double unplayedMs = unplayed / m_uiRate.load() * 1000.0;
  const uint64_t last = m_lastEnqueued.load();
  const double end = static_cast<double>(static_cast<uint32_t>(last)) + static_cast<double>(last >> 32);
  if (unplayedMs > end) return;
  const auto base = static_cast<uint32_t>(end - unplayedMs);
  uint32_t record[4] = {0, 0, 0, base};
  clock->SetClock(SE_ME_CLOCK_SET_BASE, sizeof(record), record);
}

// ---------------------------------------------------------------------------------------------------------
// Feeding and filling (decoder's thread, state lock held)

SE_AudioRenderer::Feed SE_AudioRenderer::FeedOnce(StateLock& lk) {
  if (!m_renderQueue || m_renderQueue->SE_IsQueEmpty()) return Feed::Empty;
  // Ask the listener for the audio path's buffered level with the lock released; it may call back in.
  uint32_t level = BufferedMsLocked();
  const uint32_t epoch = m_uiQueueEpoch;
  const uint32_t flushes = m_uiFlushSerial;
  lk.Unlock();
  CallBacktoClient(SE_EVT_BUFFERED_MS_REQUEST, SE_ME_BUFFERED_MS, &level);
  lk.Lock();
  if (epoch != m_uiQueueEpoch || flushes != m_uiFlushSerial || m_iState.load() == SE_STATE_STOPPED)
    return Feed::Aborted;
  auto* s = m_renderQueue ? static_cast<ISE_MediaSample*>(m_renderQueue->SE_GetElement()) : nullptr;
  if (!s) return Feed::Empty;
  const uint32_t length = static_cast<uint32_t>(s->GetActualDataLength());
  m_uiWaitingBytes -= std::min(length, m_uiWaitingBytes);
  uint8_t* data = nullptr;
  s->GetPointer(&data);
  uint32_t start = 0;
  s->GetTime(&start, nullptr);
  m_stretch->SetInputSamples(data, length, start, level);
  Pending ev;
  ReturnSample(s, ev);
  m_stretch->GetOutputBufferBytes(m_uiStretchAvailable);
  if (ev.endOfStream) {
    lk.Unlock();
    RaisePending(ev);
    lk.Lock();
    if (epoch != m_uiQueueEpoch || flushes != m_uiFlushSerial) return Feed::Aborted;
  }
  return Feed::Fed;
}

SE_AudioRenderer::Feed SE_AudioRenderer::FeedUntilOutput(StateLock& lk) {
  while (m_uiStretchAvailable == 0) {
    const Feed f = FeedOnce(lk);
    if (f != Feed::Fed) return f;
  }
  m_bStretchPending = true;
  return Feed::Fed;
}

// Fills buffer from the carry-over and the stretcher and queues it as filled.
void SE_AudioRenderer::FillBuffer(AudioOutputBuffer* buffer) {
  auto* data = static_cast<uint8_t*>(buffer->audioData);
  auto* record = static_cast<SE_AudioBufferRecord*>(buffer->userData);
  uint32_t used = 0;
  uint32_t media = 0;
  bool haveMedia = false;
  if (m_uiCarryBytes) {
    used = std::min(m_uiCarryBytes, m_uiBufferSize);
    std::memcpy(data, m_carry.data(), used);
    media = m_uiCarryMediaTime;
    haveMedia = true;
    m_uiCarryBytes = 0;
  }
  uint32_t bytes = m_uiBufferSize - used, rate = 0, outMedia = 0;
  m_stretch->GetOutputSamples(data + used, bytes, rate, outMedia);
  used += bytes;
  record->mediaTime = haveMedia ? media : outMedia;
  record->sequence = m_uiNextSequence++;
  buffer->byteSize = used;
  m_filledBuffers->SE_PushElement(buffer);
  m_stretch->GetOutputBufferBytes(m_uiStretchAvailable);
  if (!m_uiStretchAvailable) m_bStretchPending = false;
}

SE_Result SE_AudioRenderer::InitialFill(StateLock& lk) {
  const uint32_t epoch = m_uiQueueEpoch;
  while (auto* b = static_cast<AudioOutputBuffer*>(m_freeBuffers->SE_GetElement())) {
    if (!m_uiStretchAvailable) {
      PutBackFree(b, epoch);
      return SE::SE_ME_FAIL;
    }
    FillBuffer(b);
    if (m_uiStretchAvailable) {
      m_bStretchPending = true;
      continue;
    }
    const Feed f = FeedUntilOutput(lk);
    if (f == Feed::Aborted) return SE::SE_ME_OK;
    if (f == Feed::Empty) break;
  }
  if (m_bStarved.load()) {
    if (!WaitQueueStopped()) return SE::SE_ME_FAIL;
    AudioSession::SetActive(true);
    m_bStarved.store(false);
  }
  for (int i = 0; i < 2; ++i) EnqueueFilled(m_pAudioQueue);
  return SE::SE_ME_OK;
}

// Waits, with the state lock released, for a free buffer (giving up when the renderer stops). Null when
// there is none, when a flush came meanwhile (the buffer goes back), or when the queue was replaced.
AudioOutputBuffer* SE_AudioRenderer::WaitFreeBuffer(StateLock& lk) {
  m_bFlushRequested = false;
  const uint32_t epoch = m_uiQueueEpoch;
  SE_Ref<SE_UAL::ISE_UAL_Queue> free = m_freeBuffers;
  lk.Unlock();
  AudioOutputBuffer* b = nullptr;
  while (!b && m_iState.load() != SE_STATE_STOPPED)
    b = static_cast<AudioOutputBuffer*>(free->SE_GetElementBlocking(kFreeBufferWaitMs));
  lk.Lock();
  if (!b || epoch != m_uiQueueEpoch) return nullptr;
  if (m_bFlushRequested || !m_bStarted) {
    m_bFlushRequested = false;
    m_freeBuffers->SE_PushElement(b);
    return nullptr;
  }
  return b;
}

// A starved renderer with two filled buffers: the queue is started again once it has been stopped.
void SE_AudioRenderer::RestartIfReady() {
  if (!m_bStarved.load() || m_filledBuffers->SE_Count() < 2 || !m_pAudioQueue) return;
  AudioSession::SetActive(true);
  if (!WaitQueueStopped()) return;
  for (int i = 0; i < 2; ++i) EnqueueFilled(m_pAudioQueue);
  // Cleared before the start, so the first buffer played back finds the renderer no longer starved.
  m_bStarved.store(false);
  if (SE::SE_Failed(StartQueue())) m_bStarved.store(true);
}

SE_Result SE_AudioRenderer::RegularFill(StateLock& lk) {
  const uint32_t epoch = m_uiQueueEpoch;
  const uint32_t flushes = m_uiFlushSerial;
  AudioOutputBuffer* b = WaitFreeBuffer(lk);
  for (;;) {
    if (!b) return SE::SE_ME_OK;
    if (epoch != m_uiQueueEpoch) return SE::SE_ME_OK;  // b belonged to a disposed queue
    if (m_uiStretchAvailable > 0 && m_uiStretchAvailable < m_uiBufferSize && m_uiCarryBytes == 0) {
      // Less than a buffer: keep it aside and feed more, so every buffer but the last is full.
      uint32_t bytes = static_cast<uint32_t>(m_carry.size()), rate = 0;
      m_stretch->GetOutputSamples(m_carry.data(), bytes, rate, m_uiCarryMediaTime);
      m_uiCarryBytes = bytes;
      m_stretch->GetOutputBufferBytes(m_uiStretchAvailable);
      m_bStretchPending = false;
    }
    if (m_uiStretchAvailable == 0) {
      const Feed f = FeedUntilOutput(lk);
      if (f == Feed::Aborted || flushes != m_uiFlushSerial || !m_bStarted) {
        PutBackFree(b, epoch);
        return SE::SE_ME_OK;
      }
      if (f == Feed::Empty) {
        PutBackFree(b, epoch);
        return SE::SE_ME_OK;
      }
    }
    FillBuffer(b);
    UpdateVideoClock();
    RestartIfReady();
    b = static_cast<AudioOutputBuffer*>(m_freeBuffers->SE_GetElement());
    if (!b) b = WaitFreeBuffer(lk);
    if (flushes != m_uiFlushSerial && b) {
      PutBackFree(b, epoch);
      return SE::SE_ME_OK;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Commands and threads

SE_Result SE_AudioRenderer::CommandHandler(ECommand command) {
  Pending ev;
  switch (command) {
    case SE_CMD_PREPARE:
      m_iState.store(SE_STATE_PREPARED);
      break;
    case SE_CMD_RUN: {
      {
        SE_OSAL::SE_LockGuard g(GlobalLock());
        g_AudioRendererObject = this;
        g_bRendererRunning = true;
      }
      m_iState.store(SE_STATE_RUNNING);
      StartThreads();
      break;
    }
    case SE_CMD_PAUSE:
      m_iState.store(SE_STATE_PAUSED);
      break;
    case SE_CMD_STOP: {
      {
        SE_OSAL::SE_LockGuard g(GlobalLock());
        if (g_AudioRendererObject == this) {
          g_AudioRendererObject = nullptr;
          g_bRendererRunning = false;
        }
      }
      m_iState.store(SE_STATE_RUNNING);
      StopRendering();
      {
        StateLock lk(m_stateLock.Get());
        m_iState.store(SE_STATE_STOPPED);
        FlushRenderQueue(ev);
        CleanupQueues(ev);
        m_bFormatReady = false;
        m_bStarted = false;
        m_uiPendingFormatChanges = 0;
      }
      EndThreads();
      break;
    }
    case SE_CMD_FLUSH: {
      {
        // Everything waiting to be played goes, whether or not samples wait in the render queue: the
        // filled buffers and the stretcher's content too, so no sound from before the flush plays after it.
        StateLock lk(m_stateLock.Get());
        m_stretch->NewStream();
        m_uiStretchAvailable = 0;
        m_bStretchPending = false;
        m_uiCarryBytes = 0;
        FlushRenderQueue(ev);
        m_bStarted = false;
        m_uiWaitingBytes = 0;
        m_uiPendingFormatChanges = 0;
        m_bResync.store(true);
        SetClockByte(SE_ME_CLOCK_FREEZE, 1);
      }
      ev.buffering = true;
      break;
    }
  }
  RaisePending(ev);
  return SE::SE_ME_OK;
}

void SE_AudioRenderer::StartThreads() {
  EndThreads();  // threads of an earlier run
  while (m_wakeEvent->SE_Wait(0) == 0) {
  }
  m_interruptQueue->SE_UnBlock(0);
  m_interruptQueue->SE_Empty();
  m_bRun.store(true);
  m_controlThread.Start();
  m_interruptThread.Start();
}

void SE_AudioRenderer::EndThreads() {
  m_bRun.store(false);
  if (m_wakeEvent) m_wakeEvent->SE_Signal();
  if (m_interruptQueue) m_interruptQueue->SE_UnBlock(1);
  m_controlThread.Join();
  m_interruptThread.Join();
}

void SE_AudioRenderer::ControlThread() {
  while (m_bRun.load()) {
    m_wakeEvent->SE_Wait();
    if (!m_bRun.load()) break;
    StopRendering();  // only in the running or paused state
  }
}

void SE_AudioRenderer::InterruptionThread() {
  while (m_bRun.load()) {
    const auto item = reinterpret_cast<uintptr_t>(m_interruptQueue->SE_GetElementBlocking(kInterruptWaitForever));
    if (!m_bRun.load()) break;
    if (item == kInterruptBeginItem)
      OnInterruption(true);
    else if (item == kInterruptEndItem)
      OnInterruption(false);
  }
}

void SE_AudioRenderer::OnInterruption(bool begin) {
  if (!begin) {
    // The resynchronise flag stays as the interruption left it: the queue stopped with the clock frozen,
    // and the first buffer played after the restart must unfreeze it.
    m_bInterrupted.store(false);
    SetClockByte(SE_ME_CLOCK_DISABLE, 0);
    return;
  }
  StopRendering();
  m_bInterrupted.store(true);
  Pending ev;
  {
    StateLock lk(m_stateLock.Get());
    FlushRenderQueue(ev);
    m_bStarted = false;
    m_uiWaitingBytes = 0;
    m_bResync.store(true);
  }
  SetClockByte(SE_ME_CLOCK_DISABLE, 1);
  while (void* b = m_filledBuffers->SE_GetElement()) m_freeBuffers->SE_PushElement(b);
  RaisePending(ev);
}

void SE_AudioRenderer::interruptionListenerCallback(void*, uint32_t state) {
  SE_OSAL::SE_LockGuard g(GlobalLock());
  if (!g_bRendererRunning || !g_AudioRendererObject) return;
  SE_AudioRenderer* r = g_AudioRendererObject;
  if (state == AudioSession::kInterruptionBegin) {
    std::printf("******* Interruption begun ++\n");
    r->m_uiInterruptStart.store(SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount());
    r->m_bInterruptReported.store(false);
    r->m_interruptQueue->SE_PushElement(reinterpret_cast<void*>(kInterruptBeginItem));
  } else {
    std::printf("******* Interruption ended +++\n");
    r->m_interruptQueue->SE_PushElement(reinterpret_cast<void*>(kInterruptEndItem));
  }
  std::fflush(stdout);
}
