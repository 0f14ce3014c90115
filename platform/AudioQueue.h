// The headless sound output: an output audio queue that consumes the buffers given to it at the real-time
// rate of their format, and the process-wide output device behind every queue, with the controls tests use.
//
// Buffers. A queue allocates its buffers (AllocateBuffer) and owns them; the caller fills one, sets its
// byte size and enqueues it. Enqueued buffers play one after another in order. When a buffer has played,
// the queue hands it back through the output callback, on the queue's own thread, and the caller may fill
// and enqueue it again (from the callback too).
//
// Time. A running queue plays a buffer of n frames in n / rate seconds of the steady clock: each buffer
// starts where the previous one ended, so no drift accumulates while buffers keep coming, or, when the
// queue had run dry, at the moment it was enqueued (from the output callback: when the buffer handed back
// ended, as if the callback had come at once). The timeline (ReadTimeline) counts the frames played
// since the queue was started, including the part of the buffer now playing; it follows that schedule and
// the steady clock, not the queue's thread, so a thread that wakes late (a loaded machine) delays only the
// hand-back of played buffers. It stands still while nothing plays (the queue ran dry, consumption is
// paused, the audio session is interrupted). Start after Stop begins a new timeline at 0. A reset of the output
// device's timeline (AudioOutputDevice::ResetTimelines) restarts it at 0 and marks a discontinuity, which
// the next ReadTimeline reports once.
//
// Stop and dispose. Stop ends playback at once: every buffer that has not finished playing goes back
// through the callback (on the queue's thread; Stop returns when they all have), and enqueueing from those
// callbacks is refused (kAudioErrStopping) while the queue stops. Dispose stops the queue
// without calling back and frees it with its buffers.
//
// Volume. SetVolume takes a gain from 0 to 1; the sound handed to the device's tap is the buffer's 16-bit
// samples times the gain.
//
// Threads. Each queue has one thread, started with every signal but SIGPIPE blocked (pthreads: this layer
// sits below the engine's platform layer). The callback runs with none of the queue's locks held. Calls may
// come from any thread. From the queue's own callback, Stop hands the buffers back before it returns, and
// Dispose is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace SE_Platform {

// Results.
constexpr int32_t kAudioOK = 0;
constexpr int32_t kAudioErrInvalidFormat = -1;       // not 8/16-bit linear PCM with 1-8 channels at 1 Hz+
constexpr int32_t kAudioErrInvalidBuffer = -2;       // not a buffer of this queue
constexpr int32_t kAudioErrBufferEmpty = -3;         // byte size 0, or more than the capacity
constexpr int32_t kAudioErrStopping = -4;  // enqueued while the queue stops or is disposed
constexpr int32_t kAudioErrInterrupted = -5;         // the audio session is interrupted
constexpr int32_t kAudioErrInvalidParameter = -6;    // a gain outside 0..1, or a null argument
constexpr int32_t kAudioErrNoMemory = -7;
constexpr int32_t kAudioErrNotRunning = -8;          // the timeline of a queue that is not running
constexpr int32_t kAudioErrSessionInitialized = -9;  // the audio session was initialised already
constexpr int32_t kAudioErrNotInitialized = -10;     // the audio session was not initialised
constexpr int32_t kAudioErrThread = -11;             // the queue's thread could not be started

constexpr uint32_t kPcmFormatId = 0x6c70636d;  // 'lpcm'
constexpr uint32_t kPcmFlagsSignedPacked = 12;     // signed integer samples, packed

// The format of an output queue's sound.
struct AudioStreamFormat {
  double sampleRate = 0;
  uint32_t formatId = 0;
  uint32_t formatFlags = 0;
  uint32_t bytesPerPacket = 0;
  uint32_t framesPerPacket = 0;
  uint32_t bytesPerFrame = 0;
  uint32_t channels = 0;
  uint32_t bits = 0;
  uint32_t reserved = 0;
};

// One buffer of a queue. The caller writes audioData and byteSize and may keep its own record in userData.
struct AudioOutputBuffer {
  uint32_t capacity = 0;
  void* audioData = nullptr;
  uint32_t byteSize = 0;
  void* userData = nullptr;
};

class AudioQueue;

// Called on the queue's thread for each buffer handed back (played, or returned by Stop).
using AudioOutputCallback = void (*)(void* user, AudioQueue* queue, AudioOutputBuffer* buffer);

class AudioQueue {
 public:
  // A new stopped queue for the format, calling callback(user, ...) for each buffer handed back.
  // kAudioOK with *out set (free it with Dispose), or an error.
  static int32_t Create(const AudioStreamFormat& format, AudioOutputCallback callback, void* user,
                           AudioQueue** out);
  // Stops without calling back, ends the thread and frees the queue and its buffers. Refused
  // (kAudioErrInvalidParameter) from the queue's own callback; null is accepted.
  static int32_t Dispose(AudioQueue* queue);

  // A new buffer of capacity bytes, owned by the queue. kAudioOK with *out set, or an error.
  int32_t AllocateBuffer(uint32_t capacity, AudioOutputBuffer** out);
  // Appends a filled buffer to the play-out order.
  int32_t EnqueueBuffer(AudioOutputBuffer* buffer);
  // Starts (or goes on) playing. kAudioErrInterrupted while the audio session is interrupted.
  int32_t Start();
  // Stops at once; see the header comment. kAudioOK.
  int32_t Stop();
  bool IsRunning() const;
  // Gain 0..1 (kAudioErrInvalidParameter otherwise).
  int32_t SetVolume(float gain);
  float Volume() const;
  // Frames played since the start, and whether the timeline was reset since the last call.
  // kAudioErrNotRunning when the queue is not running.
  int32_t ReadTimeline(double& sampleTime, bool& discontinuity);
  const AudioStreamFormat& Format() const;

  // The queue's state (AudioQueue.cpp).
  struct Impl;

 private:
  explicit AudioQueue(std::unique_ptr<Impl> impl);
  ~AudioQueue();
  friend struct std::default_delete<AudioQueue>;  // Create and Dispose own a queue through unique_ptr
  AudioQueue(const AudioQueue&) = delete;
  AudioQueue& operator=(const AudioQueue&) = delete;

  const std::unique_ptr<Impl> m_impl;
};

// The output device every queue plays to: what was played, and the controls tests drive.
class AudioOutputDevice {
 public:
  // Receives each buffer as it finishes playing: its format, its bytes with the queue's gain applied, and
  // the buffer's capacity. Called on the queue's thread; an empty function removes the tap.
  using Tap = std::function<void(const AudioStreamFormat& format, const uint8_t* data, uint32_t bytes,
                                 uint32_t capacity)>;
  static void SetTap(Tap tap);
  // Receives each buffer as it begins to play on its queue's timeline (same arguments, gain applied), so
  // a real sound output can play it at the moment the timeline counts it. Called on the queue's thread,
  // always before that buffer is handed back; an empty function removes it.
  static void SetStartTap(Tap tap);
  // While paused no queue consumes: the buffer now playing and the timelines stand still.
  static void PauseConsumption(bool paused);
  // Restarts every running queue's timeline at 0 and marks a discontinuity.
  static void ResetTimelines();
  // Queues made so far in the process, and queues not yet disposed.
  static uint32_t QueuesCreated();
  static uint32_t LiveQueues();
  // Used by the audio session: while interrupted no queue consumes and none may start.
  static void SetInterrupted(bool interrupted);
  static bool IsInterrupted();
};

}  // namespace SE_Platform
