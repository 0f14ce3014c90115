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

// Whether a start tap is set: only then do queues note the buffers that begin to play.
std::atomic<bool> gStartTapSet{false};

struct BufferSlot {
  AudioOutputBuffer buffer;
  std::unique_ptr<uint8_t[]> data;
};

}  // namespace

struct AudioQueue::Impl {
  // A buffer waiting to play, and when it was enqueued: a buffer that comes after the queue ran dry starts
  // then, not where the previous one ended.
  struct Pending {
    AudioOutputBuffer* buffer;
    Clock::time_point enqueuedAt;
  };
  // A buffer played to its end at end, not yet handed back.
  struct Played {
    AudioOutputBuffer* buffer;
    Clock::time_point end;
  };

  AudioQueue* self = nullptr;
  AudioStreamFormat format;
  AudioOutputCallback callback = nullptr;
  void* user = nullptr;

  mutable std::mutex mu;
  std::condition_variable cv;
  std::vector<std::unique_ptr<BufferSlot>> buffers;
  std::deque<Pending> pending;
  std::deque<Played> played;            // handed back by the queue's thread in this order
  std::deque<AudioOutputBuffer*> starting;  // began to play, not yet given to the start tap
  AudioOutputBuffer* current = nullptr;  // the buffer playing now
  double currentPlayed = 0;             // its frames played in earlier segments
  bool playing = false;                 // a segment of current is under way since segmentStart
  Clock::time_point segmentStart;
  Clock::time_point earliest;           // no segment starts before this: the previous buffer's end, the
                                        // start of the queue, or the end of a halt
  bool delivering = false;              // the thread is handing back a buffer that ended at deliveredEnd
  Clock::time_point deliveredEnd;
  double sampleBase = 0;                // frames of finished buffers since the start (less a reset's offset)
  bool running = false;
  bool halted = false;                  // the device's consumption is paused or interrupted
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
  // When current ends if the segment under way goes on (with mu held, current set).
  Clock::time_point SegmentEnd() const {
    const double remaining = std::max(Frames(current) - currentPlayed, 0.0);
    return segmentStart +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(remaining / Rate()));
  }
  // Frames of current played by now (with mu held).
  double CurrentProgress(Clock::time_point now) const {
    if (!current) return 0;
    double p = currentPlayed;
    if (playing) p += std::chrono::duration<double>(now - segmentStart).count() * Rate();
    return std::clamp(p, 0.0, static_cast<double>(Frames(current)));
  }
  // Moves the play-out on to now (with mu held), whether or not the queue's thread has woken up yet: each
  // buffer whose end has passed joins the played ones, and the next one starts at that end, or when it was
  // enqueued if the queue had run dry by then. So the timeline follows real time even while the thread is
  // late; only the hand-back waits for it.
  void Advance(Clock::time_point now) {
    if (!running || halted) return;
    for (;;) {
      if (!current) {
        if (pending.empty()) return;
        current = pending.front().buffer;
        if (gStartTapSet.load()) starting.push_back(current);
        currentPlayed = 0;
        segmentStart = std::max(earliest, pending.front().enqueuedAt);
        pending.pop_front();
        playing = true;
      } else if (!playing) {
        segmentStart = earliest;  // going on after a halt
        playing = true;
      }
      if (segmentStart > now) return;
      const Clock::time_point end = SegmentEnd();
      if (end > now) return;
      sampleBase += Frames(current);
      played.push_back({current, end});
      current = nullptr;
      playing = false;
      currentPlayed = 0;
      earliest = end;
    }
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
  bool Holds(const AudioOutputBuffer* b) const {
    if (b == current) return true;
    if (std::any_of(played.begin(), played.end(), [b](const Played& p) { return p.buffer == b; })) return true;
    return std::any_of(pending.begin(), pending.end(), [b](const Pending& p) { return p.buffer == b; });
  }
  void Run();
  void HandBack(std::unique_lock<std::mutex>& lk);
  void Deliver(AudioOutputBuffer* b, float gain);
  void Announce(AudioOutputBuffer* b, float gain);
};

namespace {

struct Device {
  std::mutex mu;
  std::set<AudioQueue::Impl*> queues;
  AudioOutputDevice::Tap tap;
  AudioOutputDevice::Tap startTap;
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

// Gives every queue the device's state after a change: a halt freezes the segment under way where it has
// got to; its end lets playback go on from now.
void WakeQueues() {
  Device& d = Dev();
  std::lock_guard<std::mutex> g(d.mu);
  const bool halt = Halted();
  const auto now = Clock::now();
  for (AudioQueue::Impl* q : d.queues) {
    std::lock_guard<std::mutex> lk(q->mu);
    if (halt && !q->halted) {
      q->Advance(now);
      q->FreezeSegment(now);
    } else if (!halt && q->halted) {
      q->earliest = now;
    }
    q->halted = halt;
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

namespace {

// Gives a tap the buffer's bytes with the gain applied.
void Tapped(const AudioOutputDevice::Tap& tap, const AudioStreamFormat& format, const AudioOutputBuffer* b, float gain) {
  if (!tap) return;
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

}  // namespace

void AudioQueue::Impl::Announce(AudioOutputBuffer* b, float gain) {
  AudioOutputDevice::Tap tap;
  {
    std::lock_guard<std::mutex> g(Dev().mu);
    tap = Dev().startTap;
  }
  Tapped(tap, format, b, gain);
}

void AudioQueue::Impl::Deliver(AudioOutputBuffer* b, float gain) {
  AudioOutputDevice::Tap tap;
  {
    std::lock_guard<std::mutex> g(Dev().mu);
    tap = Dev().tap;
  }
  Tapped(tap, format, b, gain);
  if (callback) callback(user, self, b);
}

// Hands back every buffer not yet handed back and stops the timeline (mu held on entry and exit).
void AudioQueue::Impl::HandBack(std::unique_lock<std::mutex>& lk) {
  std::vector<AudioOutputBuffer*> back;
  for (const Played& p : played) back.push_back(p.buffer);
  if (current) back.push_back(current);
  for (const Pending& p : pending) back.push_back(p.buffer);
  current = nullptr;
  pending.clear();
  played.clear();
  starting.clear();
  playing = false;
  currentPlayed = 0;
  running = false;
  sampleBase = 0;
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
    Advance(Clock::now());
    // A buffer's start is announced before any buffer is handed back: the hand-back lets the caller
    // refill it.
    if (!starting.empty()) {
      AudioOutputBuffer* b = starting.front();
      starting.pop_front();
      const float gain = volume;
      lk.unlock();
      Announce(b, gain);
      lk.lock();
      continue;
    }
    if (!played.empty()) {
      const Played done = played.front();
      played.pop_front();
      const float gain = volume;
      delivering = true;
      deliveredEnd = done.end;
      lk.unlock();
      Deliver(done.buffer, gain);
      lk.lock();
      delivering = false;
      continue;
    }
    if (!running || halted || !current) {
      cv.wait(lk);
      continue;
    }
    cv.wait_until(lk, playing && segmentStart > Clock::now() ? segmentStart : SegmentEnd());
  }
}

AudioQueue::AudioQueue(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

AudioQueue::~AudioQueue() = default;

int32_t AudioQueue::Create(const AudioStreamFormat& format, AudioOutputCallback callback, void* user,
                              AudioQueue** out) {
  if (!out) return kAudioErrInvalidParameter;
  if (!ValidFormat(format)) return kAudioErrInvalidFormat;
  std::unique_ptr<Impl> state(new (std::nothrow) Impl());
  if (!state) return kAudioErrNoMemory;
  Impl* impl = state.get();
  // The constructor is private: this factory is the one place a queue is made.
  std::unique_ptr<AudioQueue> q(new (std::nothrow) AudioQueue(std::move(state)));
  if (!q) return kAudioErrNoMemory;
  impl->self = q.get();
  impl->format = format;
  impl->callback = callback;
  impl->user = user;
  if (!StartThread(impl)) return kAudioErrThread;
  {
    std::lock_guard<std::mutex> g(Dev().mu);
    {
      std::lock_guard<std::mutex> lk(impl->mu);
      impl->halted = Halted();
    }
    Dev().queues.insert(impl);
  }
  Dev().created.fetch_add(1);
  *out = q.release();  // the caller's until Dispose
  return kAudioOK;
}

int32_t AudioQueue::Dispose(AudioQueue* q) {
  if (!q) return kAudioOK;
  Impl* impl = q->m_impl.get();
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
  std::unique_ptr<AudioQueue> ended(q);
  return kAudioOK;
}

int32_t AudioQueue::AllocateBuffer(uint32_t capacity, AudioOutputBuffer** out) {
  if (!out || capacity == 0 || capacity > kMaxBufferBytes) return kAudioErrInvalidParameter;
  std::unique_ptr<BufferSlot> slot(new (std::nothrow) BufferSlot());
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
  Impl* q = m_impl.get();
  std::lock_guard<std::mutex> lk(q->mu);
  if (q->resetting || q->stopRequested || q->quit) return kAudioErrStopping;
  if (!buffer || !q->Owns(buffer) || q->Holds(buffer)) return kAudioErrInvalidBuffer;
  if (buffer->byteSize == 0 || buffer->byteSize > buffer->capacity || q->Frames(buffer) == 0)
    return kAudioErrBufferEmpty;
  const auto now = Clock::now();
  q->Advance(now);
  // A buffer enqueued while the thread hands back another counts as enqueued when that one ended: a
  // thread late to call back must not make the sound run dry.
  q->pending.push_back({buffer, q->delivering && q->OnQueueThread() ? std::min(now, q->deliveredEnd) : now});
  q->cv.notify_all();
  return kAudioOK;
}

int32_t AudioQueue::Start() {
  if (Dev().interrupted.load()) return kAudioErrInterrupted;
  std::lock_guard<std::mutex> lk(m_impl->mu);
  if (!m_impl->running) {
    m_impl->running = true;
    m_impl->earliest = Clock::now();
  }
  m_impl->cv.notify_all();
  return kAudioOK;
}

int32_t AudioQueue::Stop() {
  Impl* q = m_impl.get();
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
  Impl* q = m_impl.get();
  std::lock_guard<std::mutex> lk(q->mu);
  if (!q->running) return kAudioErrNotRunning;
  const auto now = Clock::now();
  q->Advance(now);
  if (!q->played.empty()) q->cv.notify_all();  // the thread hands them back
  sampleTime = q->sampleBase + q->CurrentProgress(now);
  discontinuity = q->discontinuity;
  q->discontinuity = false;
  return kAudioOK;
}

const AudioStreamFormat& AudioQueue::Format() const { return m_impl->format; }

void AudioOutputDevice::SetStartTap(Tap tap) {
  std::lock_guard<std::mutex> g(Dev().mu);
  gStartTapSet = static_cast<bool>(tap);
  Dev().startTap = std::move(tap);
}

void AudioOutputDevice::SetTap(Tap tap) {
  std::lock_guard<std::mutex> g(Dev().mu);
  Dev().tap = std::move(tap);
}

void AudioOutputDevice::PauseConsumption(bool paused) {
  Dev().paused.store(paused);
  WakeQueues();
}

void AudioOutputDevice::ResetTimelines() {
  Device& d = Dev();
  std::lock_guard<std::mutex> g(d.mu);
  const auto now = Clock::now();
  for (AudioQueue::Impl* q : d.queues) {
    std::lock_guard<std::mutex> lk(q->mu);
    if (!q->running) continue;
    q->Advance(now);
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
  WakeQueues();
}

bool AudioOutputDevice::IsInterrupted() { return Dev().interrupted.load(); }

}  // namespace SE_Platform
