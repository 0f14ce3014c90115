#include "platform/AudioQueue.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace SE_Platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMaxBufferBytes = 64u << 20;

struct BufferSlot {
  AudioOutputBuffer buffer;
  std::unique_ptr<uint8_t[]> data;
};

}  // namespace

struct AudioQueue::Impl {
  AudioQueue* self = nullptr;
  AudioStreamFormat format;
  AudioOutputCallback callback = nullptr;
  void* user = nullptr;

  mutable std::mutex mu;
  std::condition_variable cv;
  std::vector<std::unique_ptr<BufferSlot>> buffers;
  std::deque<AudioOutputBuffer*> pending;
  AudioOutputBuffer* current = nullptr;  // the buffer playing now
  double currentPlayed = 0;             // its frames played in earlier segments
  bool playing = false;                 // a segment of current is under way since segmentStart
  Clock::time_point segmentStart;
  bool haveNextStart = false;           // the previous buffer ended at nextStart: the next one follows it
  Clock::time_point nextStart;
  double sampleBase = 0;                // frames of finished buffers since the start (less a reset's offset)
  bool running = false;
  bool discontinuity = false;
  bool stopRequested = false;
  bool resetting = false;               // buffers are being handed back by a stop
  uint64_t stopsDone = 0;
  bool quit = false;
  float volume = 1.0f;
  pthread_t thread{};
  bool threadStarted = false;

  double Rate() const { return format.sampleRate; }
  uint32_t Frames(const AudioOutputBuffer* b) const { return b->byteSize / format.bytesPerFrame; }
  bool OnQueueThread() const { return threadStarted && pthread_equal(pthread_self(), thread); }
  // Frames of current played by now (with mu held).
  double CurrentProgress(Clock::time_point now) const {
    if (!current) return 0;
    double p = currentPlayed;
    if (playing) p += std::chrono::duration<double>(now - segmentStart).count() * Rate();
    return std::clamp(p, 0.0, static_cast<double>(Frames(current)));
  }
  // Ends the segment under way, keeping its progress (with mu held).
  void FreezeSegment(Clock::time_point now) {
    if (!playing) return;
    currentPlayed = CurrentProgress(now);
    playing = false;
  }
  bool Owns(const AudioOutputBuffer* b) const {
    for (const auto& slot : buffers)
      if (&slot->buffer == b) return true;
    return false;
  }
  void Run();
  void HandBack(std::unique_lock<std::mutex>& lk);
  void Deliver(AudioOutputBuffer* b, float gain);
};

namespace {

struct Device {
  std::mutex mu;
  std::set<AudioQueue::Impl*> queues;
  AudioOutputDevice::Tap tap;
  std::atomic<bool> paused{false};
  std::atomic<bool> interrupted{false};
  std::atomic<uint32_t> created{0};
};

// Lives for the whole process: queue threads may still touch it while static objects are destroyed.
Device& Dev() {
  static Device* d = new Device();
  return *d;
}

bool Halted() { return Dev().paused.load() || Dev().interrupted.load(); }

// Wakes every queue after a change of the device's state, freezing the segments under way when halting.
void WakeQueues(bool halting) {
  Device& d = Dev();
  std::lock_guard<std::mutex> g(d.mu);
  const auto now = Clock::now();
  for (AudioQueue::Impl* q : d.queues) {
    std::lock_guard<std::mutex> lk(q->mu);
    if (halting) q->FreezeSegment(now);
    q->cv.notify_all();
  }
}

void* ThreadEntry(void* arg) {
  static_cast<AudioQueue::Impl*>(arg)->Run();
  return nullptr;
}

// Starts the queue's thread with every signal but SIGPIPE blocked; the caller's mask is restored.
bool StartThread(AudioQueue::Impl* q) {
  sigset_t all, old;
  sigfillset(&all);
  sigdelset(&all, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &all, &old) != 0) return false;
  const int rc = pthread_create(&q->thread, nullptr, &ThreadEntry, q);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) return false;
  q->threadStarted = true;
  return true;
}

bool ValidFormat(const AudioStreamFormat& f) {
  if (f.formatId != kPcmFormatId) return false;
  if (f.bits != 8 && f.bits != 16) return false;
  if (f.channels < 1 || f.channels > 8) return false;
  if (!(f.sampleRate >= 1.0) || f.sampleRate > 1e6) return false;
  if (f.framesPerPacket != 1) return false;
  return f.bytesPerFrame == f.channels * f.bits / 8 && f.bytesPerPacket == f.bytesPerFrame;
}

}  // namespace

void AudioQueue::Impl::Deliver(AudioOutputBuffer* b, float gain) {
  AudioOutputDevice::Tap tap;
  {
    std::lock_guard<std::mutex> g(Dev().mu);
    tap = Dev().tap;
  }
  if (tap) {
    if (format.bits == 16) {
      std::vector<uint8_t> out(b->byteSize);
      const auto* in = static_cast<const uint8_t*>(b->audioData);
      for (uint32_t i = 0; i + 1 < b->byteSize; i += 2) {
        const auto s = static_cast<int16_t>(in[i] | (in[i + 1] << 8));
        const long v = std::clamp(std::lround(s * gain), -32768L, 32767L);
        out[i] = static_cast<uint8_t>(v & 0xff);
        out[i + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
      }
      tap(format, out.data(), b->byteSize, b->capacity);
    } else {
      tap(format, static_cast<const uint8_t*>(b->audioData), b->byteSize, b->capacity);
    }
  }
  if (callback) callback(user, self, b);
}

// Hands back every buffer not yet played and stops the timeline (mu held on entry and exit).
void AudioQueue::Impl::HandBack(std::unique_lock<std::mutex>& lk) {
  std::vector<AudioOutputBuffer*> back;
  if (current) back.push_back(current);
  back.insert(back.end(), pending.begin(), pending.end());
  current = nullptr;
  pending.clear();
  playing = false;
  currentPlayed = 0;
  running = false;
  sampleBase = 0;
  haveNextStart = false;
  resetting = true;
  lk.unlock();
  for (AudioOutputBuffer* b : back)
    if (callback) callback(user, self, b);
  lk.lock();
  resetting = false;
}

void AudioQueue::Impl::Run() {
  std::unique_lock<std::mutex> lk(mu);
  for (;;) {
    if (quit) return;
    if (stopRequested) {
      stopRequested = false;
      HandBack(lk);
      ++stopsDone;
      cv.notify_all();
      continue;
    }
    const auto now = Clock::now();
    if (!running || Halted()) {
      FreezeSegment(now);
      cv.wait(lk);
      continue;
    }
    if (!current) {
      if (pending.empty()) {
        haveNextStart = false;  // ran dry: the next buffer starts when it comes
        cv.wait(lk);
        continue;
      }
      current = pending.front();
      pending.pop_front();
      currentPlayed = 0;
      segmentStart = haveNextStart ? nextStart : now;
      playing = true;
    } else if (!playing) {
      segmentStart = now;  // going on after a pause
      playing = true;
    }
    const double remaining = Frames(current) - currentPlayed;
    const auto end = segmentStart + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(std::max(remaining, 0.0) / Rate()));
    if (now < end) {
      cv.wait_until(lk, end);
      continue;
    }
    AudioOutputBuffer* done = current;
    sampleBase += Frames(done);
    current = nullptr;
    playing = false;
    currentPlayed = 0;
    nextStart = end;
    haveNextStart = true;
    const float gain = volume;
    lk.unlock();
    Deliver(done, gain);
    lk.lock();
  }
}

AudioQueue::~AudioQueue() { delete m_impl; }

int32_t AudioQueue::Create(const AudioStreamFormat& format, AudioOutputCallback callback, void* user,
                              AudioQueue** out) {
  if (!out) return kAudioErrInvalidParameter;
  if (!ValidFormat(format)) return kAudioErrInvalidFormat;
  auto* impl = new (std::nothrow) Impl();
  if (!impl) return kAudioErrNoMemory;
  auto* q = new (std::nothrow) AudioQueue(impl);
  if (!q) {
    delete impl;
    return kAudioErrNoMemory;
  }
  impl->self = q;
  impl->format = format;
  impl->callback = callback;
  impl->user = user;
  if (!StartThread(impl)) {
    delete q;
    return kAudioErrThread;
  }
  {
    std::lock_guard<std::mutex> g(Dev().mu);
    Dev().queues.insert(impl);
  }
  Dev().created.fetch_add(1);
  *out = q;
  return kAudioOK;
}

int32_t AudioQueue::Dispose(AudioQueue* q) {
  if (!q) return kAudioOK;
  Impl* impl = q->m_impl;
  if (impl->OnQueueThread()) return kAudioErrInvalidParameter;
  {
    std::lock_guard<std::mutex> g(Dev().mu);
    Dev().queues.erase(impl);
  }
  {
    std::lock_guard<std::mutex> lk(impl->mu);
    impl->quit = true;
    impl->cv.notify_all();
  }
  pthread_join(impl->thread, nullptr);
  delete q;
  return kAudioOK;
}

int32_t AudioQueue::AllocateBuffer(uint32_t capacity, AudioOutputBuffer** out) {
  if (!out || capacity == 0 || capacity > kMaxBufferBytes) return kAudioErrInvalidParameter;
  auto slot = std::unique_ptr<BufferSlot>(new (std::nothrow) BufferSlot());
  if (!slot) return kAudioErrNoMemory;
  slot->data.reset(new (std::nothrow) uint8_t[capacity]());
  if (!slot->data) return kAudioErrNoMemory;
  slot->buffer.capacity = capacity;
  slot->buffer.audioData = slot->data.get();
  AudioOutputBuffer* b = &slot->buffer;
  std::lock_guard<std::mutex> lk(m_impl->mu);
  m_impl->buffers.push_back(std::move(slot));
  *out = b;
  return kAudioOK;
}

int32_t AudioQueue::EnqueueBuffer(AudioOutputBuffer* buffer) {
  Impl* q = m_impl;
  std::lock_guard<std::mutex> lk(q->mu);
  if (q->resetting || q->stopRequested || q->quit) return kAudioErrStopping;
  if (!buffer || !q->Owns(buffer)) return kAudioErrInvalidBuffer;
  if (buffer == q->current || std::find(q->pending.begin(), q->pending.end(), buffer) != q->pending.end())
    return kAudioErrInvalidBuffer;
  if (buffer->byteSize == 0 || buffer->byteSize > buffer->capacity || q->Frames(buffer) == 0)
    return kAudioErrBufferEmpty;
  q->pending.push_back(buffer);
  q->cv.notify_all();
  return kAudioOK;
}

int32_t AudioQueue::Start() {
  if (Dev().interrupted.load()) return kAudioErrInterrupted;
  std::lock_guard<std::mutex> lk(m_impl->mu);
  if (!m_impl->running) {
    m_impl->running = true;
    m_impl->haveNextStart = false;
  }
  m_impl->cv.notify_all();
  return kAudioOK;
}

int32_t AudioQueue::Stop() {
  Impl* q = m_impl;
  std::unique_lock<std::mutex> lk(q->mu);
  if (q->OnQueueThread()) {
    q->HandBack(lk);
    return kAudioOK;
  }
  q->stopRequested = true;
  const uint64_t target = q->stopsDone + 1;
  q->cv.notify_all();
  q->cv.wait(lk, [&] { return q->stopsDone >= target || q->quit; });
  return kAudioOK;
}

bool AudioQueue::IsRunning() const {
  std::lock_guard<std::mutex> lk(m_impl->mu);
  return m_impl->running;
}

int32_t AudioQueue::SetVolume(float gain) {
  if (!(gain >= 0.0f && gain <= 1.0f)) return kAudioErrInvalidParameter;
  std::lock_guard<std::mutex> lk(m_impl->mu);
  m_impl->volume = gain;
  return kAudioOK;
}

float AudioQueue::Volume() const {
  std::lock_guard<std::mutex> lk(m_impl->mu);
  return m_impl->volume;
}

int32_t AudioQueue::ReadTimeline(double& sampleTime, bool& discontinuity) {
  Impl* q = m_impl;
  std::lock_guard<std::mutex> lk(q->mu);
  if (!q->running) return kAudioErrNotRunning;
  sampleTime = q->sampleBase + q->CurrentProgress(Clock::now());
  discontinuity = q->discontinuity;
  q->discontinuity = false;
  return kAudioOK;
}

const AudioStreamFormat& AudioQueue::Format() const { return m_impl->format; }

void AudioOutputDevice::SetTap(Tap tap) {
  std::lock_guard<std::mutex> g(Dev().mu);
  Dev().tap = std::move(tap);
}

void AudioOutputDevice::PauseConsumption(bool paused) {
  Dev().paused.store(paused);
  WakeQueues(paused);
}

void AudioOutputDevice::ResetTimelines() {
  Device& d = Dev();
  std::lock_guard<std::mutex> g(d.mu);
  const auto now = Clock::now();
  for (AudioQueue::Impl* q : d.queues) {
    std::lock_guard<std::mutex> lk(q->mu);
    if (!q->running) continue;
    q->sampleBase = -q->CurrentProgress(now);
    q->discontinuity = true;
  }
}

uint32_t AudioOutputDevice::QueuesCreated() { return Dev().created.load(); }

uint32_t AudioOutputDevice::LiveQueues() {
  std::lock_guard<std::mutex> g(Dev().mu);
  return static_cast<uint32_t>(Dev().queues.size());
}

void AudioOutputDevice::SetInterrupted(bool interrupted) {
  Dev().interrupted.store(interrupted);
  WakeQueues(interrupted);
}

bool AudioOutputDevice::IsInterrupted() { return Dev().interrupted.load(); }

}  // namespace SE_Platform
