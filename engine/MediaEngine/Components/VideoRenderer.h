// SE_VideoRenderer (role "videorenderer"): presents the decoded pictures of the stream through the user
// interface's draw callback, in step with the media clock.
//
// Data flow. Pictures arrive from the video decoder on the decoder's thread (the renderer has no thread of
// its own: its input port runs ProcessBuffer at once) and wait in the render queue of 10 places; the
// decoder's thread waits while every picture of the link waits, which paces decoding to presentation (it is
// woken again once three have been presented, see SE_VideoRendererPort). A repeating timer on
// the user interface's run loop (SE_VideoData::mRunLoopRef, a SE_Platform::RunLoop*; every 1/30 s from the
// first picture on) runs one presentation step on that loop's thread: it asks the clock (port 1) how far
// the oldest picture's start time lies from the current media time and
//   - drops it when it is more than 45 ms late (offset below -45), and goes on with the next one, so late
//     pictures are discarded in bulk within one tick;
//   - draws it when the offset is -45 .. 44 ms, and ends the step (one draw per tick at most);
//   - holds it for a later tick when it is 45 ms or more early;
//   - holds it while the clock answers 500 (not running), until that has lasted more than 2000 ms from
//     the first of an unbroken run of such answers, then drops.
// Without a clock port every picture is dropped; without a draw function every picture is held (nothing
// goes back, and the decoder stops once every picture of the link waits).
//
// Pictures. Each sample's header, when changed, is the decoder's SE_ME_VideoFormatHeader (48 bytes). A
// picture is width x height pixels packed in rows (4 bytes each for colour formats 16 and 17, else 2), or,
// in split mode (0x9000019), the payload is a SplitBuffers record whose two planes belong to the sample.
// The draw function gets (user, width, 0, height, pixels, null), or in split mode (user, plane-1 width,
// plane-2 width, height, plane 1, plane 2); the bytes are valid only during the call. A picture shorter
// than its header's size is dropped rather than drawn. A new header calls the aspect function (on the
// decoder's thread) with the picture size, the aspect (0:0 arrives as 4:3), the display rectangle, the
// video-present byte (the header's when flag bit 1 is set, else 1) and the colour format. A header on a
// sample without data whose flag bit 0 is set marks the end of video: the clock's hold counter goes one
// down, every waiting picture goes back, and the dropped count restarts. A picture that carries such a
// header itself (the first picture of a decoder connected after the stream's header) lowers the hold
// counter in the same way, so the audio format change that raised it does not hold the clock for good.
//
// Commands. 1, 2, 3 as the base filter. 4 (stop) is the renderer's own: it removes the timer from the run
// loop and releases it (waiting for a presentation step in progress on another thread), unblocks a decoder
// waiting on the full render queue and hands back every waiting picture; from then on every picture goes
// straight back. 5 (flush) hands back every waiting picture. Neither raises an event.
//
// Events: 15 (0) once the first picture has been drawn (after the draw function returned; ticks that find
// no picture, or only pictures without data, raise nothing); 2 (0) when an end-of-stream picture goes back;
// the base's 0 for commands 1-3.
//
// Threads and locks. The decoder's thread (receiving), the run loop's thread (presenting) and the engine
// thread (commands, parameters) use the renderer. The renderer's lock guards the current picture, the
// format, the callbacks and the counters; the timer context's lock makes a stop wait for a presentation
// step in progress. Callbacks (draw, aspect, events) and hand-backs run with no lock of the renderer held;
// the draw runs while the timer context's lock is held, so a stop called from inside the draw function (on
// the run loop's thread) does not wait for itself.
//
// Ownership: the factory hands out one reference. Pictures belong to the decoder's output port: the
// renderer hands each back exactly once, and at destruction forgets those it still holds (their owner
// frees them); it never frees a split record's planes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/VideoData.h"
#include "MediaEngine/BaseFilter.h"
#include "MediaEngine/MediaFormats.h"
#include "OSAL/Lock.h"
#include "UAL/Queue.h"

// Parameter ids of the video renderer.
constexpr SE_ME_TypeIndexE SE_ME_VIDEO_DATA = static_cast<SE_ME_TypeIndexE>(0x9000018);        // set: SE_VideoData
constexpr SE_ME_TypeIndexE SE_ME_VIDEO_RENDER_RATE = static_cast<SE_ME_TypeIndexE>(0x900002c);  // get: u32 per second
constexpr SE_ME_TypeIndexE SE_ME_VIDEO_DROPPED = static_cast<SE_ME_TypeIndexE>(0x900002d);      // get: u32
constexpr SE_ME_TypeIndexE SE_ME_VIDEO_SINCE_FIRST = static_cast<SE_ME_TypeIndexE>(0x9000041);  // get: u32 ms

// What the renderer's input port asks of its link: 6 samples of 153600 bytes with a 48-byte header, made by
// the output side.
constexpr SE_ME_BufferReqts videoRendererBufferReqts{6, 153600, 48, 0, 0};

// The renderer's input port: a base input port that also keeps the split-mode byte.
//
// Pictures and wake-ups. A decoder ahead of presentation fills every picture of the link and then waits
// for one to come back; the renderer hands them back one per presentation step. So that the decoder does
// not wake for each of them, the link's free pictures wake it only once kRefillBatch of them are back: it
// then decodes that many in one run, while the pictures still waiting (at least the link's count less
// kRefillBatch) keep the presentation fed.
class SE_VideoRendererPort final : public SE_BaseInputPort {
 public:
  static constexpr uint32_t kRefillBatch = 3;

  explicit SE_VideoRendererPort(ISE_BaseFilter* renderer) : SE_BaseInputPort(renderer, videoRendererBufferReqts) {}
  // SE_ME_SPLIT_BUFFER: keeps the byte. SE_ME_LINK_BUFFER: as the base port, and a link whose free pictures
  // the output side keeps (link.queue) wakes the output side's wait for one only once kRefillBatch are back
  // (all of them when the link has fewer). Other ids as the base port.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  bool SplitMode() const { return m_split.load(); }

 private:
  std::atomic<bool> m_split{false};
};

// Port 1 of the renderer: the link to the clock, through which the renderer asks for the media time.
class SE_VideoRendererClockPort final : public ISE_Port {
 public:
  SE_VideoRendererClockPort();
  bool IsValid() const { return static_cast<bool>(m_lock); }

  // SE_ME_BUFFER_REQTS: all zero but a header size of 24; other ids 0x80060000.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result SetParameter(SE_ME_TypeIndexE, uint32_t, void*) override { return 0; }
  SE::SE_Result Connect(ISE_Port* peer) override;
  // Waits for a call into the clock in progress; none starts afterwards.
  SE::SE_Result Disconnect() override;
  SE::SE_Result AllocateBuffer() override { return 0; }
  SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer&) override { return 0; }
  SE::SE_Result EmptyThisBuffer(ISE_MediaSample*) override { return 0; }
  SE::SE_Result FillThisBuffer(ISE_MediaSample*) override { return 0; }

  bool IsConnected();
  // Asks the connected clock (SE_ME_CLOCK_MEDIA_TIME); false (record untouched) when not connected.
  bool QueryClock(SE_ME_MediaClockType& record);
  // Sets a clock parameter through the connected clock; false when not connected or refused.
  bool SetClock(SE_ME_TypeIndexE id, uint32_t size, void* data);

 private:
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  ISE_Port* m_pPeer = nullptr;  // under m_lock
};

class SE_VideoRenderer final : public ISE_BaseSink {
 public:
  explicit SE_VideoRenderer(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  static constexpr uint32_t kQueuePlaces = 10;
  static constexpr int32_t kLateMs = -45;         // an offset below this drops the picture
  static constexpr int32_t kEarlyMs = 45;         // an offset of this or more holds it
  static constexpr int32_t kClockNotRunning = 500;
  static constexpr uint32_t kNotRunningHoldMs = 2000;
  static constexpr uint32_t kRateWindowMs = 5001;
  static constexpr int64_t kTickMicroseconds = 33333;  // 1/30 s

  // Makes the renderer with one reference for the caller, or null.
  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

  // 4 and 5 are the renderer's own (see the header comment); 1-3 go to the base filter.
  SE::SE_Result HandleCommand(ECommand command) override;
  // SE_ME_VIDEO_RENDER_RATE, SE_ME_VIDEO_DROPPED, SE_ME_VIDEO_SINCE_FIRST (u32 each; null data 0x80060000);
  // other ids go to the base filter (SE_ME_BUFFERED_MS among them).
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // SE_ME_VIDEO_DATA (a null data pointer is ignored), SE_ME_SPLIT_BUFFER (one byte, also to the input
  // port); every other id is accepted without effect. 0.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // 0 the input port; 1 the clock port (made on the first request, then the same one); anything else null.
  // 0 (0x80060000 for a null out pointer or when the clock port cannot be made).
  SE::SE_Result GetPort(uint32_t n, ISE_Port** port) override;

  // One presentation step (normally run by the timer on the run loop's thread).
  void TimerCallBack();

  // Counters for diagnostics and tests.
  // When the first picture with data reached the renderer (a default time point before that).
  std::chrono::steady_clock::time_point FirstReceived();
  uint32_t DrawnCount();
  // The clock offset (ms) of the picture drawn last, as the step read it just before the draw.
  int32_t LastDrawnOffset();
  // The start time (ms of the stream) of the picture drawn last.
  uint32_t LastDrawnTime();
  uint32_t DroppedCount();
  uint32_t QueuedCount();
  // Whether the oldest picture is held because the clock does not run (dropped once that has lasted more
  // than kNotRunningHoldMs).
  bool HeldForClock();

 protected:
  using ISE_BaseSink::ProcessBuffer;
  SE::SE_Result ProcessBuffer(ISE_MediaSample* sample) override;
  SE::SE_Result CommandHandler(ECommand) override { return 0; }
  void GetThreadReqts(SE_ME_ThreadReqts& reqts) override {
    reqts.noThread = 1;
    reqts.priority = 3;
  }

 private:
  // What the run-loop timer's callback reaches: the renderer until the context is closed.
  struct TimerContext {
    SE_Ref<SE_OSAL::ISE_OSAL_Lock> lock;
    SE_OSAL::SE_CalloutMark callout;  // the thread running a presentation step
    bool closing = false;             // under lock
    SE_VideoRenderer* renderer = nullptr;
  };
  static void SE_TimerCallBack(const std::shared_ptr<TimerContext>& context, uintptr_t timerId, void* loop);

  ~SE_VideoRenderer() override;
  bool Create();

  // Under m_lock: starts the presentation timer on the known run loop.
  void StartTimerLocked();
  // Removes the timer and closes its context (waiting for a step in progress on another thread).
  void CloseTimer();
  // Hands the samples back upstream (no lock held).
  void HandBack(const std::vector<ISE_MediaSample*>& samples);
  // Takes every picture out of the render queue into out.
  void DrainQueue(std::vector<ISE_MediaSample*>& out);
  // Under m_lock: the average presentation rate after a draw or a drop.
  void UpdateRateLocked(uint32_t now);

  SE_VideoRendererPort m_inPort;
  std::unique_ptr<SE_VideoRendererClockPort> m_clockPort;  // under m_lock
  SE_Ref<SE_UAL::ISE_UAL_Queue> m_queue;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  std::atomic<bool> m_stopped{false};

  // Under m_lock.
  SE_VideoData m_videoData;
  SE_ME_VideoFormatHeader m_header;
  SE_ME_MediaClockType m_clockRecord;
  ISE_MediaSample* m_current = nullptr;
  std::shared_ptr<TimerContext> m_context;
  uintptr_t m_timerId = 0;
  void* m_timerLoop = nullptr;
  std::chrono::steady_clock::time_point m_firstReceived;
  uint32_t m_drawn = 0;
  int32_t m_lastDrawnOffset = 0;
  uint32_t m_lastDrawnTime = 0;
  uint32_t m_dropped = 0;
  uint32_t m_avgRate = 0;
  bool m_lookedAny = false;
  uint32_t m_firstLookTick = 0;
  bool m_presentedAny = false;
  uint32_t m_firstFrameTick = 0;
  bool m_notRunningRun = false;
  uint32_t m_notRunningSince = 0;
};
