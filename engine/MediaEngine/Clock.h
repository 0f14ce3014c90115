// SE_Clock: the media time of a playing chain.
//
// The audio renderer drives the clock: each time it plays a buffer it sets the base (the media time that
// buffer's end corresponds to, SE_ME_CLOCK_SET_BASE); it freezes the clock while its sound queue is starved
// (SE_ME_CLOCK_FREEZE) and disables it during an audio interruption (SE_ME_CLOCK_DISABLE); each audio format
// change holds the clock (SE_ME_CLOCK_HOLD) until the matching end-of-video marker releases it
// (SE_ME_CLOCK_UNHOLD). The video renderer asks, for each waiting picture, how far the picture's start time
// lies from the current media time (SE_ME_CLOCK_MEDIA_TIME with SE_ME_MediaClockType): a positive offset
// means early, a negative one late; 500 stands for "far early" (clock not running, frozen, or held below
// zero) and -1000 for "far late" (disabled, or held).
//
// Links. The clock is the last row of a rebuilt chain; its output port 0 goes to the audio renderer's clock
// port (input 1) and its output port 1 to the video renderer's (input 1). No samples travel on these links:
// the renderers call GetParameter / SetParameter on the SE_ClockPort they are connected to.
//
// Threads. Set calls come from the audio renderer's threads, queries from the presentation timer. The base,
// the hold counter and the computation are under the clock's lock; the frozen and disabled flags are
// atomic. Commands come from the engine thread; events are raised with no lock held. The clock answers
// no stop command with an event, so a chain stop never depends on it.
#pragma once

#include <atomic>
#include <cstdint>

#include "MediaEngine/Component.h"
#include "OSAL/Lock.h"

class SE_Clock;

class SE_ClockPort final : public ISE_Port {
 public:
  explicit SE_ClockPort(SE_Clock* clock) : m_pClock(clock) {}

  // SE_ME_CLOCK_MEDIA_TIME: the clock's computation (SE_ME_MediaClockType); SE_ME_BUFFER_REQTS: all zero.
  // Other ids: 0x80060000.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // The clock's set ids (see Clock.h); other ids: 0x80060000.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result Connect(ISE_Port* peer) override;
  SE::SE_Result Disconnect() override;
  // No samples travel on a clock link: these answer 0 and do nothing.
  SE::SE_Result AllocateBuffer() override { return 0; }
  SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer&) override { return 0; }
  SE::SE_Result EmptyThisBuffer(ISE_MediaSample*) override { return 0; }
  SE::SE_Result FillThisBuffer(ISE_MediaSample*) override { return 0; }
  ISE_Port* Peer() const { return m_pPeer.load(); }

 private:
  SE_Clock* const m_pClock;
  std::atomic<ISE_Port*> m_pPeer{nullptr};
};

class SE_Clock final : public ISE_Component {
 public:
  explicit SE_Clock(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  // Special offsets.
  static constexpr int32_t kFarEarly = 500;
  static constexpr int32_t kFarLate = -1000;

  // A new clock, frozen, base tick = now; one reference for the caller; null on failure.
  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

  // 1 clears the times, state 1; 2 state 2; 3 state 3; 5 flush: not started, frozen, base tick = now,
  // hold counter 0, state unchanged. Each raises event 0 with the command's value. Anything else (stop
  // included) changes nothing and raises nothing. Answers 0.
  SE::SE_Result HandleCommand(ECommand command) override;
  // The clock's own parameters: none. 0, nothing done.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE, uint32_t, void*) override { return 0; }
  SE::SE_Result SetParameter(SE_ME_TypeIndexE, uint32_t, void*) override { return 0; }
  // Port 0 (to the audio renderer) or 1 (to the video renderer); 0x80060000 for any other number.
  SE::SE_Result GetPort(uint32_t n, ISE_Port** port) override;
  int32_t GetState() override { return m_state.load(); }

  // Fills record from its sample time (see Clock.h); 0.
  SE::SE_Result GetMediaClock(SE_ME_MediaClockType& record);
  // The set ids of the clock port. 0; 0x80060000 for an unknown id or missing data.
  SE::SE_Result SetClockParameter(SE_ME_TypeIndexE id, const void* data);
  int32_t HoldCount();

 private:
  ~SE_Clock() override = default;
  bool Init();

  ISE_ComponentEvents* const m_pListener;
  SE_ClockPort m_ports[2];
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  std::atomic<int32_t> m_state{SE_STATE_CREATED};
  // Under m_lock.
  uint32_t m_uiCurrentMediaTime = 0;
  uint32_t m_uiBaseMediaTime = 0;
  uint32_t m_uiBaseTick = 0;
  uint32_t m_uiStartTick = 0;
  int32_t m_iLastOffset = 0;
  uint8_t m_ucStarted = 0;
  int32_t m_iHold = 0;
  // Single-byte flags set without the lock.
  std::atomic<uint8_t> m_ucFrozen{1};
  std::atomic<uint8_t> m_ucDisabled{0};
};
