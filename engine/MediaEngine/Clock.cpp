/*
 * Computes a media time as a base plus the ticks elapsed since that base was set, and answers how
 * far a sample's time lies from it. The ports forward requests to the owning clock, whose lock
 * guards the times and the hold counter. Measured offsets need a running clock and a base set
 * since creation or the last flush; before that a fixed offset is returned.
 */
#include "MediaEngine/Clock.h"

#include <cstring>

#include "MediaEngine/MediaResults.h"
#include "OSAL/Sys.h"

using SE::SE_Result;
using SE_OSAL::ISE_OSAL_SYS;

SE_Result SE_ClockPort::GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  if (!data) return SE::SE_ME_FAIL;
  if (id == SE_ME_CLOCK_MEDIA_TIME) return m_pClock->GetMediaClock(*static_cast<SE_ME_MediaClockType*>(data));
  if (id == SE_ME_BUFFER_REQTS) {
    *static_cast<SE_ME_BufferReqts*>(data) = SE_ME_BufferReqts{};
    return SE::SE_ME_OK;
  }
  return SE::SE_ME_FAIL;
}

SE_Result SE_ClockPort::SetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  return m_pClock->SetClockParameter(id, data);
}

SE_Result SE_ClockPort::Connect(ISE_Port* peer) {
  m_pPeer.store(peer);
  return SE::SE_ME_OK;
}

SE_Result SE_ClockPort::Disconnect() {
  m_pPeer.store(nullptr);
  return SE::SE_ME_OK;
}

SE_Clock::SE_Clock(ISE_ComponentEvents* listener) : m_pListener(listener), m_ports{SE_ClockPort(this), SE_ClockPort(this)} {}

bool SE_Clock::Init() {
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_uiBaseTick = ISE_OSAL_SYS::SE_GetTickCount();
  return static_cast<bool>(m_lock);
}

ISE_Component* SE_Clock::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_Clock>([](SE_Clock* c) { return c->Init(); }, listener).Detach();
}

SE_Result SE_Clock::GetPort(uint32_t n, ISE_Port** port) {
  if (!port || n > 1) return SE::SE_ME_FAIL;
  *port = &m_ports[n];
  return SE::SE_ME_OK;
}

SE_Result SE_Clock::HandleCommand(ECommand command) {
  switch (command) {
    case SE_CMD_PREPARE: {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      m_uiCurrentMediaTime = m_uiBaseMediaTime = m_uiBaseTick = 0;
      m_uiStartTick = 0;
      m_iLastOffset = 0;
      m_state.store(SE_STATE_PREPARED);
      break;
    }
    case SE_CMD_RUN:
      m_state.store(SE_STATE_RUNNING);
      break;
    case SE_CMD_PAUSE:
      m_state.store(SE_STATE_PAUSED);
      break;
    case SE_CMD_FLUSH: {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      m_ucStarted = 0;
      m_ucFrozen.store(1);
      m_uiBaseTick = ISE_OSAL_SYS::SE_GetTickCount();
      m_iHold = 0;
      break;
    }
    default:
      return SE::SE_ME_OK;
  }
  if (m_pListener) m_pListener->OperationComplete(SE_EVT_COMMAND_DONE, static_cast<uint32_t>(command), nullptr);
  return SE::SE_ME_OK;
}

SE_Result SE_Clock::SetClockParameter(SE_ME_TypeIndexE id, const void* data) {
  switch (id) {
    case SE_ME_CLOCK_SET_BASE: {
      if (!data) return SE::SE_ME_FAIL;
      uint32_t words[4];
      // Sixteen bytes are read whatever size the caller gave, and the fourth word alone serves as
      // the media time.
      std::memcpy(words, data, sizeof(words));
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      const uint32_t now = ISE_OSAL_SYS::SE_GetTickCount();
      m_uiBaseMediaTime = words[3];
      m_uiBaseTick = now;
      // The first base after creation or a flush also unfreezes the clock. Later ones leave the
      // frozen flag alone, so a freeze outlasts them.
      if (!m_ucStarted) {
        m_ucFrozen.store(0);
        m_uiStartTick = now;
        m_ucStarted = 1;
      }
      return SE::SE_ME_OK;
    }
    case SE_ME_CLOCK_HOLD: {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      ++m_iHold;
      return SE::SE_ME_OK;
    }
    case SE_ME_CLOCK_UNHOLD: {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      // The counter is signed so that a release may come before its hold: it then reads -1 until
      // the hold arrives.
      --m_iHold;
      return SE::SE_ME_OK;
    }
    case SE_ME_CLOCK_FREEZE: {
      if (!data) return SE::SE_ME_FAIL;
      m_ucFrozen.store(*static_cast<const uint8_t*>(data));
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      // Freezing and unfreezing both restart the elapsed time, so after an unfreeze the clock
      // counts on from the base media time.
      m_uiBaseTick = ISE_OSAL_SYS::SE_GetTickCount();
      return SE::SE_ME_OK;
    }
    case SE_ME_CLOCK_DISABLE:
      if (!data) return SE::SE_ME_FAIL;
      m_ucDisabled.store(*static_cast<const uint8_t*>(data));
      return SE::SE_ME_OK;
    default:
      return SE::SE_ME_FAIL;
  }
}

int32_t SE_Clock::HoldCount() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_iHold;
}

// The order of the cases is their priority: disabled beats not running, which beats frozen. The
// first two leave the current media time at its last value.
SE_Result SE_Clock::GetMediaClock(SE_ME_MediaClockType& record) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  int32_t offset;
  if (m_ucDisabled.load()) {
    offset = kFarLate;
  } else if (!m_ucStarted || m_state.load() != SE_STATE_RUNNING) {
    offset = kFarEarly;
  } else if (m_ucFrozen.load()) {
    m_uiCurrentMediaTime = m_uiBaseMediaTime;
    offset = kFarEarly;
  } else {
    // Unsigned subtraction survives a wrap of the tick counter: base 5000, base tick 0xFFFFFFF0
    // and tick 0x10 give 32 elapsed and a time of 5032.
    m_uiCurrentMediaTime = m_uiBaseMediaTime + (ISE_OSAL_SYS::SE_GetTickCount() - m_uiBaseTick);
    // A hold replaces the offset while the media time runs on. Without one, a sample time of 5000
    // against 5032 wraps and casts to -32, which is late.
    if (m_iHold > 0)
      offset = kFarLate;
    else if (m_iHold < 0)
      offset = kFarEarly;
    else
      offset = static_cast<int32_t>(record.sampleTime - m_uiCurrentMediaTime);
  }
  m_iLastOffset = offset;
  record.currentMediaTime = m_uiCurrentMediaTime;
  record.baseMediaTime = m_uiBaseMediaTime;
  record.baseTick = m_uiBaseTick;
  record.unused = 0;
  record.startTick = m_uiStartTick;
  // The query's input is cleared, so a caller that reuses the record must set the sample time
  // again.
  record.sampleTime = 0;
  record.offset = offset;
  return SE::SE_ME_OK;
}
