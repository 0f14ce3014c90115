/*
 * Pictures enter through ProcessBuffer on the decoder's thread, pass through a bounded queue and
 * leave in TimerCallBack, which a run-loop timer calls and which measures them against the clock
 * behind port 1. The picture under judgement stays in m_current between ticks, so a held one is
 * looked at again before the queue is touched. State shared by both sides is under m_lock; samples
 * to return are gathered in a local list, and ProcessBufferDone and the user's callbacks run after
 * that lock is released. Create has to succeed first, because the other methods use the queue and
 * the lock without checking them. A stop sets m_stopped before it closes the timer and drains.
 */
#include "MediaEngine/Components/VideoRenderer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "MediaEngine/MediaResults.h"
#include "OSAL/Sys.h"
#include "platform/RunLoop.h"

using SE::SE_Result;

namespace {

// Ticks wrap in 32 bits, so elapsed times are unsigned differences, which stay right across a
// wrap: 5 - 0xFFFFFFFB gives 10.
uint32_t Now() { return SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount(); }

// Bytes a packed picture of this format needs.
uint64_t PictureBytes(const SE_ME_VideoFormatHeader& h) {
  const uint64_t pixel = (h.colourFormat == SE_ME_COLOUR_BGRA || h.colourFormat == SE_ME_COLOUR_RGBA) ? 4 : 2;
  // The width is widened before the first multiplication, so large header sizes do not wrap in 32
  // bits. A 320 x 240 picture at 2 bytes a pixel needs 153600 bytes.
  return static_cast<uint64_t>(h.width) * h.height * pixel;
}

// Samples a presentation step hands back once its lock is released: a few places inside the step itself
// (a step normally hands back one picture, or the few late ones it drops), more only past those.
class StepHandBack {
 public:
  void push_back(ISE_MediaSample* s) {
    if (m_count < m_inline.size()) {
      m_inline[m_count++] = s;
    } else {
      m_more.push_back(s);
    }
  }
  // The inline places fill up before m_more is used, so this order is the order in which the
  // samples were added.
  template <class Fn>
  void ForEach(Fn fn) const {
    for (size_t i = 0; i < m_count; ++i) fn(m_inline[i]);
    for (ISE_MediaSample* s : m_more) fn(s);
  }

 private:
  std::array<ISE_MediaSample*, 16> m_inline{};
  size_t m_count = 0;
  std::vector<ISE_MediaSample*> m_more;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Ports

SE_Result SE_VideoRendererPort::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id == SE_ME_SPLIT_BUFFER) {
    if (!data) return SE::SE_ME_FAIL;
    // Atomic because parameters are set on another thread than the one whose presentation step
    // reads the mode.
    m_split.store(*static_cast<uint8_t*>(data) != 0);
    return SE::SE_ME_OK;
  }
  const SE_Result r = SE_BaseInputPort::SetParameter(id, size, data);
  if (id == SE_ME_LINK_BUFFER && SE::SE_Succeeded(r)) {
    const auto& link = *static_cast<const SE_ME_LinkBuffer*>(data);
    // A link of 6 samples gets wake level 3. A link of 2 gets 2, because it could never have three
    // samples back and its producer would wait for good.
    if (link.queue) link.queue->SE_SetGetWakeLevel(std::min(kRefillBatch, link.count));
  }
  return r;
}

// A constructor cannot report a failed lock, so IsValid tells it afterwards and GetPort discards
// such a port.
SE_VideoRendererClockPort::SE_VideoRendererClockPort() { m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock()); }

SE_Result SE_VideoRendererClockPort::GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  if (id != SE_ME_BUFFER_REQTS || !data) return SE::SE_ME_FAIL;
  *static_cast<SE_ME_BufferReqts*>(data) = SE_ME_BufferReqts{0, 0, 24, 0, 0};
  return SE::SE_ME_OK;
}

SE_Result SE_VideoRendererClockPort::Connect(ISE_Port* peer) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  // The peer is borrowed: no reference is taken here, so it must outlive the connection. A second
  // Connect simply replaces the first.
  m_pPeer = peer;
  return SE::SE_ME_OK;
}

SE_Result SE_VideoRendererClockPort::Disconnect() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  m_pPeer = nullptr;
  return SE::SE_ME_OK;
}

bool SE_VideoRendererClockPort::IsConnected() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_pPeer != nullptr;
}

// True means that a peer was asked, not that it answered successfully. The port's lock stays held
// during the call, so the peer must not call back into this port's locking methods from another
// thread and wait for it.
bool SE_VideoRendererClockPort::QueryClock(SE_ME_MediaClockType& record) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!m_pPeer) return false;
  m_pPeer->GetParameter(SE_ME_CLOCK_MEDIA_TIME, sizeof(record), &record);
  return true;
}

bool SE_VideoRendererClockPort::SetClock(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_pPeer && SE::SE_Succeeded(m_pPeer->SetParameter(id, size, data));
}

// ---------------------------------------------------------------------------------------------------------
// Renderer

SE_VideoRenderer::SE_VideoRenderer(ISE_ComponentEvents* listener) : ISE_BaseSink(listener), m_inPort(this) {}

SE_VideoRenderer::~SE_VideoRenderer() {
  // Done before anything else goes, because the timer's callback reaches this object through a
  // plain pointer.
  CloseTimer();
  // Pictures still held belong to the decoder's port, which frees them; they are only forgotten here.
  m_current = nullptr;
  if (m_queue) m_queue->SE_Empty();
}

bool SE_VideoRenderer::Create() {
  m_queue.Attach(SE_UAL::ISE_UAL_Queue::SE_CreateFixedQueue(kQueuePlaces, 0));
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return m_queue && m_lock && m_inPort.IsValid() && Init() == SE::SE_ME_OK;
}

ISE_Component* SE_VideoRenderer::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_VideoRenderer>([](SE_VideoRenderer* r) { return r->Create(); }, listener).Detach();
}

SE_Result SE_VideoRenderer::GetPort(uint32_t n, ISE_Port** port) {
  if (!port) return SE::SE_ME_FAIL;
  *port = nullptr;
  if (n == 0) {
    *port = &m_inPort;
  } else if (n == 1) {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!m_clockPort) {
      // Built aside and stored only when valid, so a failed attempt leaves m_clockPort empty and
      // the next request tries again. Once stored it is not replaced, which keeps the pointers
      // given out good for the renderer's lifetime.
      auto made = SE_MakeUnique<SE_VideoRendererClockPort>();
      if (!made || !made->IsValid()) return SE::SE_ME_FAIL;
      m_clockPort = std::move(made);
    }
    *port = m_clockPort.get();
  }
  return SE::SE_ME_OK;
}

SE_Result SE_VideoRenderer::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id == SE_ME_VIDEO_DATA) {
    if (!data) return SE::SE_ME_OK;
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    // Copies a whole SE_VideoData whatever size says, so data must point to a complete record. A
    // timer already running stays on the loop it was started on.
    std::memcpy(&m_videoData, data, sizeof(m_videoData));
  } else if (id == SE_ME_SPLIT_BUFFER) {
    if (!data) return SE::SE_ME_OK;
    m_inPort.SetParameter(id, size, data);
  }
  return SE::SE_ME_OK;
}

SE_Result SE_VideoRenderer::GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  uint32_t value = 0;
  switch (static_cast<uint32_t>(id)) {
    case SE_ME_VIDEO_RENDER_RATE: {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      value = m_avgRate;
      break;
    }
    case SE_ME_VIDEO_DROPPED: {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      value = m_dropped;
      break;
    }
    case SE_ME_VIDEO_SINCE_FIRST: {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      // Until a picture has been drawn nothing is subtracted, and the raw tick count is returned.
      value = Now() - (m_presentedAny ? m_firstFrameTick : 0);
      break;
    }
    default:
      return ISE_BaseFilter::GetParameter(id, size, data);
  }
  if (!data) return SE::SE_ME_FAIL;
  std::memcpy(data, &value, sizeof(value));
  return SE::SE_ME_OK;
}

std::chrono::steady_clock::time_point SE_VideoRenderer::FirstReceived() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_firstReceived;
}

uint32_t SE_VideoRenderer::DrawnCount() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_drawn;
}

uint32_t SE_VideoRenderer::LastDrawnTime() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_lastDrawnTime;
}

int32_t SE_VideoRenderer::LastDrawnOffset() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_lastDrawnOffset;
}

uint32_t SE_VideoRenderer::DroppedCount() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_dropped;
}

// Leaves out the picture in m_current, which has already been taken from the queue.
uint32_t SE_VideoRenderer::QueuedCount() { return m_queue->SE_Count(); }

bool SE_VideoRenderer::HeldForClock() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  // The flag alone is not enough: it stays set after a flush has taken the picture away and until
  // the clock gives a running answer.
  return m_current != nullptr && m_notRunningRun;
}

void SE_VideoRenderer::HandBack(const std::vector<ISE_MediaSample*>& samples) {
  for (ISE_MediaSample* s : samples)
    if (s) ProcessBufferDone(0, s);
}

// Ends at the first null element, which means the queue is empty. Callers add m_current first, so
// the oldest picture goes back first.
void SE_VideoRenderer::DrainQueue(std::vector<ISE_MediaSample*>& out) {
  while (auto* s = static_cast<ISE_MediaSample*>(m_queue->SE_GetElement())) out.push_back(s);
}

// SE_ME_TAKEN means the renderer keeps the sample and returns it later through ProcessBufferDone.
// SE_ME_DONE means it was not kept, so it must not also be handed back from here.
SE_Result SE_VideoRenderer::ProcessBuffer(ISE_MediaSample* sample) {
  if (!sample) return SE::SE_ME_FAIL;
  if (m_stopped.load()) return SE::SE_ME_DONE;

  if (sample->HasHeaderChanged()) {
    SE_ME_VideoFormatHeader header;
    uint32_t length = 0;
    // The first call, without a buffer, only asks for the length. The copy is then cut to the
    // smaller of that length and the record, so a longer header cannot overrun it.
    sample->GetHeader(nullptr, &length);
    if (length > 0) {
      std::vector<uint8_t> bytes(length);
      sample->GetHeader(bytes.data(), &length);
      std::memcpy(&header, bytes.data(), std::min<size_t>(length, sizeof(header)));
    }
    // One zero is enough to replace both values: 16:0 becomes 4:3 as well.
    if (header.aspectWidth == 0 || header.aspectHeight == 0) {
      header.aspectWidth = 4;
      header.aspectHeight = 3;
    }
    SE_VideoData callbacks;
    {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      m_header = header;
      callbacks = m_videoData;
    }
    if (callbacks.mSetAspectRatioFuncPtr) {
      const _SE_Rect display{static_cast<int32_t>(header.xOffset), static_cast<int32_t>(header.yOffset),
                             static_cast<int32_t>(header.visibleWidth), static_cast<int32_t>(header.visibleHeight)};
      const uint8_t present = (header.flags & SE_ME_VIDEO_FLAG_PRESENT_VALID) ? header.videoPresent : 1;
      callbacks.mSetAspectRatioFuncPtr(callbacks.mUserInfo, static_cast<float>(header.width),
                                       static_cast<float>(header.height), static_cast<float>(header.aspectWidth),
                                       static_cast<float>(header.aspectHeight), display, present,
                                       header.colourFormat);
    }
    const bool newStream = (header.flags & SE_ME_VIDEO_FLAG_NEW_STREAM) != 0;
    if (newStream && sample->GetActualDataLength() != 0) {
      // A new stream's first picture came with its header (a decoder connected after the header): it ends
      // the previous video as a marker would, so it releases the clock's hold of the format change.
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      if (m_clockPort) m_clockPort->SetClock(SE_ME_CLOCK_UNHOLD, 0, nullptr);
    }
    // An empty sample without the new-stream flag is no end marker. It goes through the queue like
    // a picture, and the presentation step returns it without counting a drop.
    if (sample->GetActualDataLength() == 0 && newStream) {
      // End of video: release the clock's hold of the format change and give every waiting picture back.
      std::vector<ISE_MediaSample*> back;
      {
        SE_OSAL::SE_LockGuard g(m_lock.Get());
        if (m_clockPort) m_clockPort->SetClock(SE_ME_CLOCK_UNHOLD, 0, nullptr);
        if (m_current) back.push_back(std::exchange(m_current, nullptr));
        DrainQueue(back);
        m_dropped = 0;
      }
      HandBack(back);
      return SE::SE_ME_DONE;
    }
  }

  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    // m_stopped is read again under the lock: a stop sets it before CloseTimer takes this lock, so
    // either the stop is seen here or CloseTimer finds the timer just started.
    if (!m_context && !m_stopped.load()) StartTimerLocked();
    if (m_firstReceived == std::chrono::steady_clock::time_point() && sample->GetActualDataLength() != 0)
      m_firstReceived = std::chrono::steady_clock::now();
  }

  // Must run without m_lock: the presentation step needs that lock to take pictures out, and a
  // full queue would otherwise never get room.
  if (SE::SE_Failed(m_queue->SE_PushElementBlocking(sample))) return SE::SE_ME_DONE;  // a stop woke us
  if (m_stopped.load()) {
    // A stop came while the picture went in: it goes back with whatever else is left.
    std::vector<ISE_MediaSample*> back;
    DrainQueue(back);
    HandBack(back);
  }
  return SE::SE_ME_TAKEN;
}

void SE_VideoRenderer::StartTimerLocked() {
  auto* loop = static_cast<SE_Platform::RunLoop*>(m_videoData.mRunLoopRef);
  if (!loop) return;  // tried again with the next picture
  auto context = std::make_shared<TimerContext>();
  context->lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!context->lock) return;
  context->renderer = this;
  // m_context is set only once the context has its lock; after an earlier return it stays empty
  // and the next picture tries again.
  m_context = context;
  // Remembered separately, because m_videoData may name another loop by the time the timer is
  // removed.
  m_timerLoop = loop;
  // The first expiry is due at once. If it fires before this returns, its step waits for m_lock,
  // which the caller holds until m_timerId is stored.
  m_timerId = loop->AddTimer(std::chrono::microseconds(0), std::chrono::microseconds(kTickMicroseconds),
                             [context, loop](SE_Platform::RunLoop::TimerId id) { SE_TimerCallBack(context, id, loop); });
}

void SE_VideoRenderer::SE_TimerCallBack(const std::shared_ptr<TimerContext>& context, uintptr_t timerId, void* loop) {
  // Held for the whole step, which is what CloseTimer waits on. Once closing is set, a late expiry
  // only removes its timer and leaves the renderer alone.
  SE_OSAL::SE_LockGuard g(context->lock.Get());
  if (context->closing) {
    static_cast<SE_Platform::RunLoop*>(loop)->RemoveTimer(timerId);
    return;
  }
  SE_OSAL::SE_CalloutMark::Scope mark(context->callout);
  context->renderer->TimerCallBack();
}

void SE_VideoRenderer::CloseTimer() {
  std::shared_ptr<TimerContext> context;
  uintptr_t id = 0;
  void* loop = nullptr;
  {
    // The timer's members are moved out and m_lock is released before context->lock is taken. A
    // step takes the two in the opposite order, context->lock first, so holding both here could
    // deadlock. A second call finds no context and returns.
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    context = std::move(m_context);
    id = std::exchange(m_timerId, 0);
    loop = std::exchange(m_timerLoop, nullptr);
  }
  if (!context) return;
  // No expiry starts after the removal; the loop drops its copy of the callback, and with it the context,
  // once a step in progress has returned.
  static_cast<SE_Platform::RunLoop*>(loop)->RemoveTimer(id);
  if (context->callout.HeldHere()) {
    context->closing = true;  // called from inside the step: the step's own lock is held by this thread
    return;
  }
  SE_OSAL::SE_LockGuard g(context->lock.Get());
  context->closing = true;
}

SE_Result SE_VideoRenderer::HandleCommand(ECommand command) {
  if (command == SE_CMD_STOP) {
    // Set first, so that a decoder pushing during the drain below notices the stop and drains the
    // queue itself. Nothing in the class clears the flag again.
    m_stopped.store(true);
    CloseTimer();
    std::vector<ISE_MediaSample*> back;
    {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      if (m_current) back.push_back(std::exchange(m_current, nullptr));
      m_presentedAny = false;
      m_firstFrameTick = 0;
    }
    // Wake a decoder parked on the full queue; taking pictures out makes room for it, and it hands its
    // own picture back once it sees the stop.
    m_queue->SE_UnBlock(1);
    DrainQueue(back);
    HandBack(back);
    return SE::SE_ME_OK;
  }
  if (command == SE_CMD_FLUSH) {
    std::vector<ISE_MediaSample*> back;
    {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      // A picture being drawn has already left m_current, so a flush cannot return it a second
      // time. The timer keeps running, and flushed pictures do not count as dropped.
      if (m_current) back.push_back(std::exchange(m_current, nullptr));
      DrainQueue(back);
    }
    HandBack(back);
    return SE::SE_ME_OK;
  }
  return ISE_BaseFilter::HandleCommand(command);
}

void SE_VideoRenderer::UpdateRateLocked(uint32_t now) {
  const uint32_t elapsed = now - m_firstLookTick;
  // An average since the first picture with data was looked at, not a sliding window: 150 pictures
  // drawn in 6000 ms give 25. Before 5001 ms the old value stays. The product is taken in 64 bits
  // so that a long run does not overflow it.
  if (m_lookedAny && elapsed >= kRateWindowMs) m_avgRate = static_cast<uint32_t>(uint64_t{m_drawn} * 1000 / elapsed);
}

void SE_VideoRenderer::TimerCallBack() {
  StepHandBack back;
  bool presentedEvent = false;
  ISE_MediaSample* drawing = nullptr;
  SE_VideoData callbacks;
  uint32_t w1 = 0, w2 = 0, height = 0;
  const uint8_t* b1 = nullptr;
  const uint8_t* b2 = nullptr;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    // Empty and dropped pictures go round again within the same tick; a held picture, a drawn one
    // or an empty queue ends the loop.
    for (;;) {
      if (!m_current) {
        // Nothing waiting is nothing presented: the first-picture event waits for a picture drawn (a
        // decoder that reorders hands over empty outputs first, which leave the queue empty).
        m_current = static_cast<ISE_MediaSample*>(m_queue->SE_GetElement());
        if (!m_current) break;
      }
      if (m_current->GetActualDataLength() == 0) {
        back.push_back(std::exchange(m_current, nullptr));
        continue;
      }
      uint32_t start = 0;
      m_current->GetTime(&start, nullptr);
      const uint32_t now = Now();
      if (!m_lookedAny) {
        m_lookedAny = true;
        m_firstLookTick = now;
      }

      enum { kHold, kDrop, kDraw } decision = kDrop;
      if (m_clockPort) {
        m_clockRecord.sampleTime = start;
        m_clockPort->QueryClock(m_clockRecord);
        const int32_t offset = m_clockRecord.offset;
        // Tested before the ranges below, since 500 is also at least kEarlyMs and would otherwise
        // hold the picture without a time limit.
        if (offset == kClockNotRunning) {
          if (!m_notRunningRun) {
            m_notRunningRun = true;
            m_notRunningSince = now;
          }
          // With a run begun at tick 10000 the picture is held up to 12000 and dropped from 12001.
          // The run is not restarted by the drop, so the pictures behind it go at once while the
          // clock still stands.
          decision = now - m_notRunningSince > kNotRunningHoldMs ? kDrop : kHold;
        } else {
          m_notRunningRun = false;
          decision = offset < kLateMs ? kDrop : offset < kEarlyMs ? kDraw : kHold;
        }
      }

      uint8_t* data = nullptr;
      m_current->GetPointer(&data);
      if (decision == kDraw) {
        if (!m_videoData.mDrawFunctionPtr) break;  // nobody to draw for: hold it
        if (m_inPort.SplitMode()) {
          const auto* split = reinterpret_cast<const SplitBuffers*>(data);
          // A split record must have exactly the expected size and a first plane; the second plane
          // may be null.
          if (!split || m_current->GetActualDataLength() != sizeof(SplitBuffers) || !split->plane1) {
            decision = kDrop;
          } else {
            w1 = split->width1;
            w2 = split->width2;
            height = split->height;
            b1 = split->plane1;
            b2 = split->plane2;
          }
        } else if (!data || m_current->GetActualDataLength() < PictureBytes(m_header)) {
          decision = kDrop;  // the draw function would read past the picture
        } else {
          w1 = m_header.width;
          w2 = 0;
          height = m_header.height;
          b1 = data;
          b2 = nullptr;
        }
      }
      // Looked at only now, because the payload checks above can turn a draw into a drop.
      if (decision == kHold) break;
      if (decision == kDrop) {
        back.push_back(std::exchange(m_current, nullptr));
        ++m_dropped;
        UpdateRateLocked(now);
        continue;
      }
      if (!m_presentedAny) {
        m_presentedAny = true;
        m_firstFrameTick = now;
        presentedEvent = true;
      }
      // Taken out of m_current before the lock is released, so a flush during the draw cannot hand
      // back a picture whose bytes are in use.
      drawing = std::exchange(m_current, nullptr);
      callbacks = m_videoData;
      m_lastDrawnOffset = m_clockRecord.offset;
      m_lastDrawnTime = start;
      ++m_drawn;
      UpdateRateLocked(now);
      break;
    }
  }
  if (drawing) {
    callbacks.mDrawFunctionPtr(callbacks.mUserInfo, w1, w2, height, b1, b2);
    back.push_back(drawing);
  }
  // Raised once the first picture has been handed to the draw function, so whoever times it sees the
  // picture on the screen.
  if (presentedEvent) CallBacktoClient(SE_EVT_VIDEO_PRESENTED, 0, nullptr);
  back.ForEach([this](ISE_MediaSample* sample) {
    if (sample) ProcessBufferDone(0, sample);
  });
}
