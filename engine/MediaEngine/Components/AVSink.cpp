/*
 * Takes audio and video samples in through two input ports and plays each medium on a thread of
 * its own. A port queues what its producer delivers; the medium's thread takes it out and passes
 * it to the platform sink, whose events bring the sample back to the port and so to the producer.
 * At a format change or end of stream the two threads meet, and one of them reconfigures the
 * stretcher and the platform sink. Audio stretching yields a time shift that video timestamps then
 * follow. Ports must be started before the threads are signalled, and both threads must leave
 * their loops before the platform sink stops.
 */
#include "MediaEngine/Components/AVSink.h"

#include <algorithm>
#include <cstring>

#include "Engine/VideoData.h"
#include "MediaEngine/MediaResults.h"
#include "UAL/Utils.h"

using SE::SE_Result;

namespace {

// Returned by EmptyThisBuffer after the sample has already gone back to the peer.
constexpr SE_Result kPortRefused = SE::SE_Code(0x80000000);
// Longest single wait for a sample in TakeSample before it looks at the port's state and queue
// again.
constexpr int32_t kWaitStepMs = 1000;
constexpr uint32_t kMeetPollMs = 100;
constexpr uint32_t kStopPollMs = 50;
// Parameter ids from here upwards belong to the platform sink and are forwarded to it unchanged.
constexpr uint32_t kFirstPlatformSinkId = 0x7f000000;

constexpr SE_ME_TypeIndexE kSinkParam0 = static_cast<SE_ME_TypeIndexE>(0x900001f);
constexpr SE_ME_TypeIndexE kSinkParam1 = static_cast<SE_ME_TypeIndexE>(0x9000020);
constexpr SE_ME_TypeIndexE kVideoData = static_cast<SE_ME_TypeIndexE>(0x9000018);
constexpr SE_ME_TypeIndexE kRect2 = static_cast<SE_ME_TypeIndexE>(0x9000026);
constexpr SE_ME_TypeIndexE kWindow = static_cast<SE_ME_TypeIndexE>(0x9000027);

// A negative configured value selects the fallback and a value above 4 is cut: with fallback 2, -1
// gives 2 and 9 gives 4.
SE_OSAL::ISE_OSAL_Thread::EThreadPriority Priority(const char* key, int32_t fallback) {
  int32_t p = fallback;
  SE_UAL::ISE_UAL_Utils::SE_GetConfigIntValue(SE_UAL::ISE_UAL_Utils::kThreadPrioritySection, key, p);
  if (p < 0) p = fallback;
  return static_cast<SE_OSAL::ISE_OSAL_Thread::EThreadPriority>(std::clamp(p, 0, 4));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Test platform sink

SE_AVSinkComponent* SE_AVSinkComponent::CreateAVSinkComponent() {
  // The unique pointer destroys a sink whose Init fails; a failed allocation comes out of release
  // as null as well.
  std::unique_ptr<SE_TestAVSinkComponent> sink = SE_MakeUnique<SE_TestAVSinkComponent>();
  if (sink && SE::SE_Failed(sink->Init())) return nullptr;
  return sink.release();  // the caller owns it
}

SE_TestAVSinkComponent::~SE_TestAVSinkComponent() {
  m_samples.clear();
  if (m_audioFile) m_audioFile->SE_Close();
  if (m_videoFile) m_videoFile->SE_Close();
}

// Both dump files must open, otherwise the sink is not handed out. A failure on the second leaves
// the first to be closed by the destructor.
SE_Result SE_TestAVSinkComponent::Init() {
  m_audioFile.Attach(SE_OSAL::ISE_OSAL_File::SE_CreateFileObj());
  m_videoFile.Attach(SE_OSAL::ISE_OSAL_File::SE_CreateFileObj());
  if (!m_audioFile || !m_videoFile) return SE::SE_ME_FAIL;
  const uint32_t mode = SE_OSAL::ISE_OSAL_File::SE_WRITE | SE_OSAL::ISE_OSAL_File::SE_BINARY;
  SE_Result r = m_audioFile->SE_Create("audio.dmp", mode);
  if (SE::SE_Failed(r)) return r;
  return m_videoFile->SE_Create("video.dmp", mode);
}

SE_Result SE_TestAVSinkComponent::Start() {
  m_running.store(true);
  return 0;
}

SE_Result SE_TestAVSinkComponent::Stop() {
  m_running.store(false);
  return 0;
}

// Answers 0 to both allocation questions, which SE_BaseAVSink::Init copies into the requirements
// its ports state.
SE_Result SE_TestAVSinkComponent::GetParameter(SE_AVSink_Params id, uint32_t, void* data) {
  if ((id == kAudioAllocateHere || id == kVideoAllocateHere) && data) *static_cast<uint8_t*>(data) = 0;
  return 0;
}

SE_Result SE_TestAVSinkComponent::RegisterEventsNotifier(AVSinkComponentEvents* events) {
  m_events.store(events);
  return 0;
}

SE_Result SE_TestAVSinkComponent::Dump(SE_OSAL::ISE_OSAL_File* file, ISE_MediaSample* sample) {
  uint8_t* data = nullptr;
  sample->GetPointer(&data);
  const uint32_t n = sample->GetActualDataLength();
  if (data && n) {
    file->SE_Write(data, n);
    file->SE_Flush();  // readers of the dump see every payload once it is handed back
  }
  // Marks the payload as consumed before the sample travels back.
  sample->SetActualDataLength(0);
  return 0;
}

SE_Result SE_TestAVSinkComponent::ProcessAudioSample(ISE_MediaSample* sample) {
  if (!sample || !m_running.load()) return 0;
  // The dump must come before the event, because the listener resets the sample and gives it to
  // the producer, which may refill it at once.
  Dump(m_audioFile.Get(), sample);
  if (AVSinkComponentEvents* e = m_events.load()) e->OnAudioSampleProcessed(sample);
  return 0;
}

SE_Result SE_TestAVSinkComponent::ProcessVideoSample(ISE_MediaSample* sample) {
  if (!sample || !m_running.load()) return 0;
  if (sample->HasHeaderChanged()) {
    uint32_t length = 0;
    sample->GetHeader(nullptr, &length);  // read and ignored
  }
  Dump(m_videoFile.Get(), sample);
  if (AVSinkComponentEvents* e = m_events.load()) e->OnVideoSampleProcessed(sample);
  return 0;
}

// Makes kSamplesPerLink samples with no payload memory and the header size the link asked for. The
// references stay in m_samples; the buffer receives plain pointers, which hold as long as this
// sink keeps the samples.
SE_Result SE_TestAVSinkComponent::MakeSamples(SE_AVSinkBuffer& buffer) {
  buffer.count = kSamplesPerLink;
  buffer.size = 0;
  buffer.samples.clear();
  for (uint32_t i = 0; i < kSamplesPerLink; ++i) {
    SE_Ref<CMediaSample> s = SE_MakeSample<CMediaSample>(0u, buffer.headerSize);
    if (!s || !s->IsValid()) {
      buffer.samples.clear();
      return SE::SE_ME_FAIL;
    }
    // The plain pointer is read before Detach empties the reference.
    ISE_MediaSample* sample = s.Get();
    m_samples.push_back(SE_Ref<ISE_MediaSample>::Adopt(s.Detach()));
    buffer.samples.push_back(sample);
  }
  return 0;
}

SE_Result SE_TestAVSinkComponent::AllocateAudioBuffer(SE_AVSinkBuffer& buffer) { return MakeSamples(buffer); }
SE_Result SE_TestAVSinkComponent::AllocateVideoBuffer(SE_AVSinkBuffer& buffer) { return MakeSamples(buffer); }

// ---------------------------------------------------------------------------------------------------------
// Ports

SE_BaseAVSinkPort::SE_BaseAVSinkPort(SE_BaseAVSink* sink, bool audio) : m_pSink(sink), m_audio(audio) {
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
}

void SE_BaseAVSinkPort::SetRequirements(const SE_ME_BufferReqts& reqts) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  m_reqts = reqts;
}

SE_Ref<SE_UAL::ISE_UAL_Queue> SE_BaseAVSinkPort::Queue() const {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_queue;
}

SE_Result SE_BaseAVSinkPort::GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  switch (id) {
    // Time between the last sample received and the last one taken: 5000 received and 3800 taken
    // give 1200. Until a first sample has been taken the answer is 0. The video port returns
    // success and leaves data untouched.
    case SE_ME_BUFFERED_MS:
      if (!m_audio) return 0;
      if (!data) return SE::SE_ME_FAIL;
      *static_cast<uint32_t*>(data) = m_takenAny.load() ? m_lastReceived.load() - m_lastTaken.load() : 0;
      return 0;
    case SE_ME_LINK_BUFFER: {
      if (!data) return SE::SE_ME_FAIL;
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      *static_cast<SE_ME_LinkBuffer*>(data) = m_link;
      return 0;
    }
    case SE_ME_BUFFER_REQTS: {
      if (!data) return SE::SE_ME_FAIL;
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      *static_cast<SE_ME_BufferReqts*>(data) = m_reqts;
      return 0;
    }
    default:
      return m_audio ? SE::SE_ME_FAIL : 0;
  }
}

SE_Result SE_BaseAVSinkPort::SetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  if (id != SE_ME_LINK_BUFFER) return 0;
  if (!data) return SE::SE_ME_FAIL;
  const auto& link = *static_cast<SE_ME_LinkBuffer*>(data);
  // The new queue is made before the lock is taken, so a failure leaves the present link and queue
  // as they were.
  auto queue = SE_Ref<SE_UAL::ISE_UAL_Queue>::Adopt(SE_UAL::ISE_UAL_Queue::SE_CreateFixedQueue(link.count, 0));
  if (!queue) return SE::SE_ME_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  m_link.count = link.count;
  m_link.size = link.size;
  m_link.headerSize = link.headerSize;
  // Wakes a thread waiting on the old queue. It then asks for the queue again, and since the lock
  // is held here it gets the new one.
  if (m_queue) m_queue->SE_UnBlock(0);
  m_queue = std::move(queue);
  return 0;
}

SE_Result SE_BaseAVSinkPort::Connect(ISE_Port* peer) {
  m_pPeer.store(peer);
  return 0;
}

// Lets the platform sink supply the samples, then rewrites the caller's link with the count and
// size it chose. All samples start in the free queue; the second queue, for filled samples, starts
// empty.
SE_Result SE_BaseAVSinkPort::AllocateBuffer(SE_ME_LinkBuffer& link) {
  SE_AVSinkComponent* platform = m_pSink->PlatformSink();
  if (!platform) return SE::SE_ME_FAIL;
  SE_AVSinkComponent::SE_AVSinkBuffer buffer;
  buffer.headerSize = link.headerSize;
  const SE_Result r = m_audio ? platform->AllocateAudioBuffer(buffer) : platform->AllocateVideoBuffer(buffer);
  // The loop below indexes up to count, so a platform sink that delivered fewer samples than it
  // stated is refused here.
  if (SE::SE_Failed(r) || buffer.samples.size() < buffer.count) return SE::SE_ME_FAIL;
  auto queue = SE_Ref<SE_UAL::ISE_UAL_Queue>::Adopt(SE_UAL::ISE_UAL_Queue::SE_CreateFixedQueue(buffer.count, 0));
  auto free = SE_Ref<SE_UAL::ISE_UAL_Queue>::Adopt(SE_UAL::ISE_UAL_Queue::SE_CreateFixedQueue(buffer.count, 0));
  if (!queue || !free) return SE::SE_ME_FAIL;
  for (uint32_t i = 0; i < buffer.count; ++i) free->SE_PushElement(buffer.samples[i]);
  link.count = buffer.count;
  link.size = buffer.size;
  link.createdByInput = 1;
  // The caller gets a plain pointer; m_freeQueue holds the reference that keeps the queue alive.
  // The port's own copy of the link drops the pointer.
  link.queue = free.Get();
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  m_link = link;
  m_link.queue = nullptr;
  if (m_queue) m_queue->SE_UnBlock(0);
  m_queue = std::move(queue);
  m_freeQueue = std::move(free);
  return 0;
}

// The one way back to the producer, used for played, refused and flushed samples alike. The reset
// comes first because the peer may reuse the sample as soon as it has it.
void SE_BaseAVSinkPort::HandBack(ISE_MediaSample* sample) {
  if (!sample) return;
  sample->Reset();
  if (ISE_Port* peer = m_pPeer.load()) peer->FillThisBuffer(sample);
}

SE_Result SE_BaseAVSinkPort::EmptyThisBuffer(ISE_MediaSample* sample) {
  if (!sample) return SE::SE_ME_FAIL;
  auto q = Queue();
  if (IsStopped() || !q) {
    HandBack(sample);  // never stranded in a stopped sink
    return kPortRefused;
  }
  uint32_t start = 0;
  sample->GetTime(&start, nullptr);
  // Stored before the push, since the other thread may take the sample immediately. If the taken
  // time got ahead of the received time, the unsigned difference in GetParameter would wrap to a
  // huge level.
  m_lastReceived.store(start);
  if (SE::SE_Failed(q->SE_PushElement(sample))) {
    HandBack(sample);
    return kPortRefused;
  }
  return 0;
}

// Blocks until a sample is there. Null means that the port is stopped or has no queue yet, not
// that a wait ran out.
ISE_MediaSample* SE_BaseAVSinkPort::TakeSample() {
  for (;;) {
    if (IsStopped()) return nullptr;
    auto q = Queue();
    if (!q) return nullptr;
    ISE_MediaSample* s = nullptr;
    {
      // A sample that is there is taken under the port's lock (against a flush); the wait for one is
      // not, so a flush never waits for a sample to arrive.
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      s = static_cast<ISE_MediaSample*>(q->SE_GetElement());
    }
    if (!s) s = static_cast<ISE_MediaSample*>(q->SE_GetElementBlocking(kWaitStepMs));
    // A timeout or an unblocked queue gives null; the next turn reads the state and the queue
    // afresh, which is how a stop or a replaced queue is noticed.
    if (!s) continue;
    uint32_t start = 0;
    s->GetTime(&start, nullptr);
    m_lastTaken.store(start);
    m_takenAny.store(true);
    return s;
  }
}

void SE_BaseAVSinkPort::Flush() {
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (m_queue)
      while (auto* s = static_cast<ISE_MediaSample*>(m_queue->SE_GetElement())) HandBack(s);
  }
  // With this flag down the buffered time reads 0 until the next take, so times from before the
  // flush do not count.
  m_takenAny.store(false);
  m_lastTaken.store(0);
  m_lastReceived.store(0);
}

void SE_BaseAVSinkPort::Start() { m_state.store(SE_STATE_RUNNING); }

void SE_BaseAVSinkPort::Stop() {
  // The state changes before the queue is unblocked, so a thread that wakes in TakeSample finds
  // the port stopped and does not wait again.
  m_state.store(SE_STATE_STOPPED);
  if (auto q = Queue()) q->SE_UnBlock(0);
  m_takenAny.store(false);
  m_lastTaken.store(0);
  m_lastReceived.store(0);
}

// ---------------------------------------------------------------------------------------------------------
// The sink

class SE_BaseAVSink::Bridge final : public AVSinkComponentEvents {
 public:
  explicit Bridge(SE_BaseAVSink* sink) : m_sink(sink) {}
  void OnAVEvent(ECallbackEventCode, void*) override {}
  // Played samples return through the port they came in by, on whichever thread the platform sink
  // raises the event.
  void OnAudioSampleProcessed(ISE_MediaSample* sample) override { m_sink->m_audioPort.HandBack(sample); }
  void OnVideoSampleProcessed(ISE_MediaSample* sample) override { m_sink->m_videoPort.HandBack(sample); }
  SE_Result StretchAudio(SE_TimeStretchParams& params) override { return m_sink->StretchAudio(params); }

 private:
  SE_BaseAVSink* const m_sink;
};

class SE_BaseAVSink::ThreadFun final : public SE_OSAL::ISE_OSAL_ThreadFun {
 public:
  ThreadFun(SE_BaseAVSink* sink, Medium medium) : m_sink(sink), m_medium(medium) {}
  void SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread*) override { m_sink->RunQueue(m_medium); }
  // Nothing to do here: EndThreads ends the loop through m_exit and the run signal.
  void SE_StopThread() override {}

 private:
  SE_BaseAVSink* const m_sink;
  const Medium m_medium;
};

SE_BaseAVSink::SE_BaseAVSink(ISE_ComponentEvents* listener)
    : m_pListener(listener), m_audioPort(this, true), m_videoPort(this, false) {}

// The threads go first because they use the ports and the platform sink. The platform sink goes
// before the bridge, to which it holds a plain pointer, and the thread functions go once no thread
// runs them.
SE_BaseAVSink::~SE_BaseAVSink() {
  EndThreads();
  m_platform.reset();
  m_bridge.reset();
  m_funs[0].reset();
  m_funs[1].reset();
}

ISE_Component* SE_BaseAVSink::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_BaseAVSink>([](SE_BaseAVSink* s) { return s->Init(); }, listener).Detach();
}

bool SE_BaseAVSink::Init() {
  if (!m_audioPort.IsValid() || !m_videoPort.IsValid()) return false;
  m_platform.reset(SE_AVSinkComponent::CreateAVSinkComponent());
  if (!m_platform) return false;
  m_bridge = SE_MakeUnique<Bridge>(this);
  if (!m_bridge) return false;
  m_platform->RegisterEventsNotifier(m_bridge.get());
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_stretchLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_lock || !m_stretchLock) return false;
  // The signals of both media must exist before the first thread does, since RunQueue waits on its
  // own at once and Rendezvous signals the other's.
  for (int m = 0; m < 2; ++m) {
    m_run[m].Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
    m_stopped[m].Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
    if (!m_run[m] || !m_stopped[m]) return false;
  }
  for (int m = 0; m < 2; ++m) {
    m_funs[m] = SE_MakeUnique<ThreadFun>(this, static_cast<Medium>(m));
    if (!m_funs[m]) return false;
    m_threads[m].Attach(SE_OSAL::ISE_OSAL_Thread::SE_CreateThread(*m_funs[m], kStackBytes));
    if (!m_threads[m]) return false;
  }
  m_threads[kAudio]->SE_SetThreadPriority(Priority("BASEAVSINK.AUDIO", 2));
  m_threads[kVideo]->SE_SetThreadPriority(Priority("BASEAVSINK.VIDEO", 0));
  // Zero stands if the platform sink leaves a question unanswered. The other requirement fields
  // are 0 too, so under the larger-of-both rule the peer's figures decide the link.
  uint8_t audioHere = 0, videoHere = 0;
  m_platform->GetParameter(SE_AVSinkComponent::kAudioAllocateHere, 1, &audioHere);
  m_platform->GetParameter(SE_AVSinkComponent::kVideoAllocateHere, 1, &videoHere);
  m_audioPort.SetRequirements(SE_ME_BufferReqts{0, 0, 0, audioHere, 0});
  m_videoPort.SetRequirements(SE_ME_BufferReqts{0, 0, 0, videoHere, 0});
  m_stretcher.Attach(ISE_AudioStretch::CreateAudioStretch());
  if (!m_stretcher) return false;
  m_stretcher->SetRequiredBufferLevel(kRequiredLevelMs);
  return true;
}

void SE_BaseAVSink::EndThreads() {
  // The exit flag goes up before the signal, so a thread woken from its wait in RunQueue reads it
  // and returns. Media whose thread was never made, after a failed Init, are skipped.
  m_exit.store(true);
  m_state.store(SE_STATE_STOPPED);
  m_audioPort.Stop();
  m_videoPort.Stop();
  for (int m = 0; m < 2; ++m) {
    if (!m_threads[m]) continue;
    m_run[m]->SE_Signal();
    m_threads[m]->SE_WaitTillThreadCloses();
    m_threads[m].Reset();
  }
}

// Port 0 is audio and port 1 is video; both are inputs.
SE_Result SE_BaseAVSink::GetPort(uint32_t n, ISE_Port** port) {
  if (!port || n > 1) return SE::SE_ME_NO_PORT;
  *port = n == 0 ? static_cast<ISE_Port*>(&m_audioPort) : static_cast<ISE_Port*>(&m_videoPort);
  return 0;
}

SE_Result SE_BaseAVSink::GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id == SE_ME_BUFFERED_MS) return m_audioPort.GetParameter(id, size, data);
  if (static_cast<uint32_t>(id) >= kFirstPlatformSinkId)
    return m_platform->GetParameter(static_cast<SE_AVSinkComponent::SE_AVSink_Params>(id), size, data);
  return SE::SE_ME_FAIL;
}

SE_Result SE_BaseAVSink::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  using P = SE_AVSinkComponent;
  const uint32_t raw = static_cast<uint32_t>(id);
  if (raw >= kFirstPlatformSinkId) return m_platform->SetParameter(static_cast<P::SE_AVSink_Params>(raw), size, data);
  // The engine's ids are translated into the platform sink's own. Ids not listed are accepted and
  // ignored, so a success does not prove that a value was used.
  switch (raw) {
    case kVideoData:
      return m_platform->SetParameter(P::kVideoData, size, data);
    case kSinkParam0:
      return m_platform->SetParameter(P::kParam0, size, data);
    case kSinkParam1:
      return m_platform->SetParameter(P::kParam1, size, data);
    case kRect2:
      return m_platform->SetParameter(P::kRect2, size, data);
    case kWindow:
      return m_platform->SetParameter(P::kWindow, size, data);
    case SE_ME_BUFFER_LEVEL:
      if (data) {
        m_requiredLevel.store(*static_cast<uint32_t*>(data));
        SE_OSAL::SE_LockGuard g(m_stretchLock.Get());
        m_stretcher->SetRequiredBufferLevel(m_requiredLevel.load());
      }
      return 0;
    default:
      return 0;
  }
}

SE_Result SE_BaseAVSink::HandleCommand(ECommand command) {
  const int32_t state = m_state.load();
  switch (command) {
    case SE_CMD_PREPARE:
      if (state == SE_STATE_CREATED || state == SE_STATE_STOPPED) {
        SE_OSAL::SE_LockGuard g(m_lock.Get());
        // Clears meeting flags that an earlier run may have left; a stale one would make the first
        // thread to arrive believe the other was already waiting.
        m_waiting[0] = m_waiting[1] = false;
        m_reconfigWait[0] = m_reconfigWait[1] = false;
        m_state.store(SE_STATE_PREPARED);
      }
      return 0;
    case SE_CMD_RUN:
      if (state != SE_STATE_PREPARED) return 0;
      // Order matters: a thread that wakes to a stopped port leaves its loop, and one that wakes
      // before the state is running goes back to waiting. Ports, then state, then signals avoids
      // both.
      m_audioPort.Start();
      m_videoPort.Start();
      m_state.store(SE_STATE_RUNNING);
      m_run[kAudio]->SE_Signal();
      m_run[kVideo]->SE_Signal();
      m_platform->Start();
      return 0;
    case SE_CMD_PAUSE:
      if (state != SE_STATE_RUNNING) return 0;
      m_paused ^= 1;
      m_platform->Pause(m_paused);
      m_state.store(SE_STATE_PAUSED);
      return 0;
    case SE_CMD_STOP: {
      // Set before the wake-ups, because RunQueue and WaitFlag read this state to decide whether
      // to let go of a sample.
      m_state.store(SE_STATE_STOPPED);
      if (state != SE_STATE_RUNNING && state != SE_STATE_PAUSED) return 0;
      // Wake everything a thread may wait on (its queue, a meeting with the other medium) until both have
      // let go of their samples.
      for (;;) {
        m_audioPort.Stop();
        m_videoPort.Stop();
        m_run[kAudio]->SE_Signal();
        m_run[kVideo]->SE_Signal();
        if (!m_inLoop[kAudio].load() && !m_inLoop[kVideo].load()) break;
        // Waits for one medium still in its loop, audio first. A timeout only repeats the
        // wake-ups, so one that was used up elsewhere does no harm.
        m_stopped[m_inLoop[kAudio].load() ? kAudio : kVideo]->SE_Wait(kStopPollMs);
      }
      // What is still queued goes back, so no sample stays in a stopped sink.
      m_audioPort.Flush();
      m_videoPort.Flush();
      // Stopped last, because the test platform sink raises no event for a sample that reaches it
      // after its stop, and the sample would not come back.
      m_platform->Stop();
      return 0;
    }
    case SE_CMD_FLUSH:
      if (state != SE_STATE_RUNNING) return 0;
      m_audioPort.Flush();
      m_videoPort.Flush();
      m_platform->Flush();
      {
        // The stretcher starts a new stream, and the video correction jumps to the current shift
        // instead of creeping towards it.
        SE_OSAL::SE_LockGuard g(m_stretchLock.Get());
        m_stretcher->NewStream();
        m_correction = m_timeShift.load();
        m_remainder = 0;
      }
      return 0;
  }
  // Command value 0 is none of the cases above; it puts the sink back to created from whatever
  // state it is in.
  if (command == 0) m_state.store(SE_STATE_CREATED);
  return 0;
}

// Body of both threads. The outer loop sleeps until a run signal; the inner one plays samples
// until the port or the sink stops. m_inLoop tells HandleCommand whether this thread may still
// hold a sample.
void SE_BaseAVSink::RunQueue(Medium medium) {
  SE_BaseAVSinkPort& port = medium == kAudio ? m_audioPort : m_videoPort;
  for (;;) {
    m_run[medium]->SE_Wait();
    if (m_exit.load()) return;
    if (m_state.load() != SE_STATE_RUNNING) continue;
    m_inLoop[medium].store(true);
    for (;;) {
      ISE_MediaSample* s = port.TakeSample();
      if (s && m_state.load() != SE_STATE_STOPPED) {
        // End of stream and any audio header change need a meeting of the two media. A video
        // header change needs one only when the header's first 32-bit word is 1; a header shorter
        // than four bytes leaves kind at 0 and passes straight through.
        bool change = s->IsEndOfStream() != 0;
        if (s->HasHeaderChanged()) {
          if (medium == kAudio) {
            change = true;
          } else {
            uint32_t kind = 0;
            uint32_t length = 0;
            s->GetHeader(nullptr, &length);
            if (length >= sizeof(kind)) {
              std::vector<uint8_t> h(length);
              s->GetHeader(h.data(), &length);
              std::memcpy(&kind, h.data(), sizeof(kind));
            }
            change = change || kind == 1;
          }
        }
        // False comes back only on stop or exit. The sample has not reached the platform sink
        // then, so it is returned here.
        if (change && !Rendezvous(medium, s)) {
          port.HandBack(s);
          break;
        }
        if (medium == kAudio) {
          m_platform->ProcessAudioSample(s);
        } else {
          AdjustVideoTimestamp(s);
          m_platform->ProcessVideoSample(s);
        }
        continue;
      }
      if (s) port.HandBack(s);
      if (port.IsStopped() || m_state.load() == SE_STATE_STOPPED) break;
    }
    m_inLoop[medium].store(false);
    m_stopped[medium]->SE_Signal();
  }
}

// Waits until the other medium clears the flag. The flag under m_lock decides, since the run
// signal also serves starting and stopping. It is tested before the stop, so a completed meeting
// counts even while stopping; on a stop the flag is cleared so that no one meets a thread that has
// left.
bool SE_BaseAVSink::WaitFlag(Medium medium, bool& flag) {
  for (;;) {
    {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      if (!flag) return true;
      if (m_exit.load() || m_state.load() == SE_STATE_STOPPED) {
        flag = false;
        return false;
      }
    }
    m_run[medium]->SE_Wait(kMeetPollMs);
  }
}

// Brings both threads to a standstill around one reconfiguration. If audio comes first, it sets
// m_waiting[audio] and waits; video then clears that flag, sets its own m_reconfigWait and waits.
// Audio reconfigures, clears video's flag and signals it, and both go on with their samples.
bool SE_BaseAVSink::Rendezvous(Medium medium, ISE_MediaSample* sample) {
  const Medium other = medium == kAudio ? kVideo : kAudio;
  const bool ended = sample->IsEndOfStream() != 0;
  bool first = true;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (sample->HasHeaderChanged()) {
      uint32_t length = 0;
      sample->GetHeader(nullptr, &length);
      std::vector<uint8_t> h(length);
      if (length) sample->GetHeader(h.data(), &length);
      if (medium == kAudio) {
        // The record is reset before the copy, so a short header leaves the remaining fields at
        // their defaults; a longer one is cut to the record.
        m_format.audio = SE_ME_AudioStreamRecord();
        std::memcpy(&m_format.audio, h.data(), std::min<size_t>(length, sizeof(m_format.audio)));
      } else {
        m_format.video = SE_ME_VideoStreamRecord();
        std::memcpy(&m_format.video, h.data(), std::min<size_t>(length, sizeof(m_format.video)));
      }
    }
    if (medium == kAudio) {
      m_format.audioActive = ended ? 0 : 1;
      const SE_ME_AudioStreamRecord& a = m_format.audio;
      // Bits per second over 8000 gives bytes per millisecond, rounded down: 44100 Hz, 2 channels,
      // 16 bits give 176. The 64-bit product cannot overflow for large rates.
      m_bytesPerMs = static_cast<uint32_t>(uint64_t{a.samplesPerSec} * a.channels * a.bitsPerSample / 8000);
    } else {
      m_format.videoActive = ended ? 0 : 1;
    }
    // Who arrives second only wakes the first, who reconfigures; the roles are settled under the lock.
    if (m_waiting[other]) {
      m_waiting[other] = false;
      m_reconfigWait[medium] = true;
      m_run[other]->SE_Signal();
      first = false;
    } else {
      m_waiting[medium] = true;
    }
  }
  if (!first) return WaitFlag(medium, m_reconfigWait[medium]);
  if (!WaitFlag(medium, m_waiting[medium])) return false;
  Reconfigure();
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    // Cleared for the next meeting, where each medium states again whether it is still active.
    m_format.audioActive = 0;
    m_format.videoActive = 0;
    m_reconfigWait[other] = false;
  }
  m_run[other]->SE_Signal();
  return true;
}

// Runs on the thread that arrived first while the other waits, so neither is handing samples to
// the platform sink. The format is copied under m_lock and the lock released before m_stretchLock
// is taken, so the two are not nested.
void SE_BaseAVSink::Reconfigure() {
  SE_AVSinkFormatRecord format;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    format = m_format;
  }
  {
    SE_OSAL::SE_LockGuard g(m_stretchLock.Get());
    m_stretchConfig = tStretchConfParams();
    m_stretchConfig.bitsPerSample = format.audio.bitsPerSample;
    m_stretchConfig.channels = format.audio.channels;
    m_stretchConfig.sampleRate = format.audio.samplesPerSec;
    m_stretchConfig.workSize = kStretchWorkSize;
    m_stretcher->NewStream(m_stretchConfig);
    m_havePrevious = false;
    m_timeShift.store(0);
    m_correction = 0;
    m_remainder = 0;
    m_inCount = 0;
    m_outCount = 0;
  }
  m_platform->SetParameter(SE_AVSinkComponent::kFormat, sizeof(format), &format);
}

SE_Result SE_BaseAVSink::StretchAudio(AVSinkComponentEvents::SE_TimeStretchParams& params) {
  uint32_t level = 0;
  // Asked before the lock is taken, because the listener runs foreign code on this thread. Without
  // a listener the level stays 0.
  if (m_pListener) m_pListener->OperationComplete(SE_EVT_BUFFERED_MS_REQUEST, SE_ME_BUFFERED_MS, &level);
  SE_OSAL::SE_LockGuard g(m_stretchLock.Get());
  params.playRate = m_stretcher->GetCurrentPlayRate();
  m_playRate.store(params.playRate);
  const SE_Result taken = m_stretcher->SetInputSamples(params.input, params.inputBytes, params.mediaTime, level);
  if (taken == SE_STRETCH_PASSED_THROUGH) {
    // outputBytes comes in as the room in the output and leaves as the bytes written, so the copy
    // is limited by both sides.
    const uint32_t n = std::min(params.inputBytes, params.outputBytes);
    if (n && params.input && params.output) std::memcpy(params.output, params.input, n);
    params.outputBytes = n;
    params.mediaTime += m_timeShift.load();
    return SE_STRETCH_PASSED_THROUGH;
  }
  uint32_t out = params.outputBytes;
  uint32_t rate = 0;
  uint32_t mediaTime = 0;
  const SE_Result r = m_stretcher->GetOutputSamples(params.output, out, rate, mediaTime);
  params.outputBytes = out;
  // Uses the shift known before this call; the block below updates it for the next one.
  params.mediaTime = mediaTime + m_timeShift.load();
  m_inCount += params.inputBytes;
  m_outCount += out;
  uint32_t unprocessed = 0;
  m_stretcher->GetUnprocessedInputBytes(unprocessed);
  if (out > 0 && m_bytesPerMs > 0) {
    // Bytes produced beyond those consumed, as time; unprocessed input is added back since it has
    // yielded no output yet. From zero counters at 176 bytes per ms, 17600 in and 19360 out with
    // nothing pending give 10. Signed arithmetic lets a shortened stream give a negative shift.
    const int64_t shift =
        (static_cast<int64_t>(unprocessed) + static_cast<int64_t>(m_outCount) - static_cast<int64_t>(m_inCount)) /
        m_bytesPerMs;
    m_timeShift.store(static_cast<int32_t>(shift));
    m_inCount = 0;
    m_outCount = out > params.inputBytes ? out - params.inputBytes : 0;
  }
  return r;
}

// Feeds AdjustVideoTimestamp its two inputs directly, without running the stretcher.
void SE_BaseAVSink::SetStretchState(int32_t timeShift, uint32_t playRate) {
  m_timeShift.store(timeShift);
  m_playRate.store(playRate);
}

// Moves a frame's times by a correction that follows the audio time shift smoothly. The first
// frame after a reconfiguration passes unchanged and only records its start.
void SE_BaseAVSink::AdjustVideoTimestamp(ISE_MediaSample* sample) {
  SE_OSAL::SE_LockGuard g(m_stretchLock.Get());
  uint32_t s = 0, e = 0;
  sample->GetTime(&s, &e);
  if (!m_havePrevious) {
    m_havePrevious = true;
    m_previousStart = s;
    return;
  }
  // The signed difference survives a wrap of the 32-bit clock. A start before the previous one
  // gives a negative distance, and the correction then stays as it is.
  const int32_t d = static_cast<int32_t>(s - m_previousStart);
  const int32_t shift = m_timeShift.load();
  if (d >= 0) {
    const int32_t f = 100 - static_cast<int32_t>(m_playRate.load());
    const int32_t g = m_correction + f * d / 100;
    // More than 50 behind the shift, the correction gains 15 percent of the frame distance: a
    // distance of 40 adds 6 per frame, so the picture catches up gradually.
    if (g + 50 < shift) {
      m_correction += d * 15 / 100;
    } else if (shift + 50 < g) {
      m_correction += m_frameInterval * f / 100;
    } else {
      // Running average of frame distances, 40 and then 30 giving 35; gaps of 1000 or more are
      // kept out of it.
      if (d < 1000) m_frameInterval = m_frameInterval / 2 + d / 2;
      // Carries the part lost in the division by 100. At play rate 90 and distance 33, each frame
      // adds 3 and leaves 30 over; the fourth reaches 120, adds one more and keeps 20.
      m_remainder += (f * d) % 100;
      m_correction = g + m_remainder / 100;
      m_remainder %= 100;
    }
    // Too far ahead is not worked off slowly: with shift 0, play rate 100 and a correction of 80,
    // the correction drops to 0 at once.
    if (shift + 50 < m_correction) m_correction = shift;
  }
  const uint32_t ns = s + static_cast<uint32_t>(m_correction);
  const uint32_t ne = e + static_cast<uint32_t>(m_correction);
  sample->SetTime(&ns, &ne);
  // Keeps the uncorrected start, so that the correction does not enter the next frame's distance.
  m_previousStart = s;
}
