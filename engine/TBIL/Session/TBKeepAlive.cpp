// The device session's keep-alive object (TBIL/Session/TBKeepAlive.h): the pings and their budget, the
// reconnection window after a peer close, and the stall timer of a stream that stopped.
#include "TBIL/Session/TBKeepAlive.h"

#include "OSAL/Sys.h"
#include "TBIL/TBILResults.h"
#include "UAL/Settings.h"

using SE::SE_Result;

// ---- timers ----

void CSE_TBKeepAlive::SetTimer(uint32_t id, uint32_t ms) {
  ISE_SMExecContext* context = m_host.SE_GetExecContext();
  if (context) context->SE_SetTimer(static_cast<ISE_SMNotify*>(&m_host), id, ms);
}

void CSE_TBKeepAlive::KillTimer(uint32_t id) {
  ISE_SMExecContext* context = m_host.SE_GetExecContext();
  if (context) context->SE_KillTimer(static_cast<ISE_SMNotify*>(&m_host), id);
}

void CSE_TBKeepAlive::StopTimers() {
  KillTimer(kTimerPing);
  KillTimer(kTimerReconnect);
  m_reconnectArmed = false;
  KillTimer(kTimerStall);
}

bool CSE_TBKeepAlive::OnTimer(uint32_t id) {
  switch (id) {
    case kTimerPing:
      PingIfNeeded();
      return true;
    case kTimerReconnect:
      OnTimerReconnect();
      return true;
    case kTimerStall:
      OnStallTimeout();
      return true;
    default:
      return false;
  }
}

// ---- pings ----

void CSE_TBKeepAlive::Start() {
  m_pingBudget = kPingBudget;
  SetTimer(kTimerPing, m_pingPeriod.load());
}

void CSE_TBKeepAlive::PingIfNeeded() {
  if (m_ping || !m_host.KeepAliveConnected()) return;
  SE_Ref<CSE_TBRequest> ping = SE_Ref<CSE_TBRequest>::Adopt(m_host.KeepAliveNewPing());
  if (!ping) return;
  // The slot is filled before the submission: a ping that completes at once is recognised as the ping.
  m_ping = ping;
  m_host.SE_SubmitRequest(ping.Get());
}

bool CSE_TBKeepAlive::OnRequestComplete(ISE_SMRequest* request) {
  if (!request || !m_ping || request != static_cast<ISE_SMRequest*>(m_ping.Get())) return false;
  // The ping is held while its completion is handled: the slot lets it go.
  SE_Ref<CSE_TBRequest> ping = m_ping;
  OnPingComplete(ping.Get());
  return true;
}

void CSE_TBKeepAlive::OnPingComplete(CSE_TBRequest* ping) {
  // A ping without a response time (it failed) counts as 0 ms.
  uint32_t ms = 0;
  if (!ping || !ping->SE_GetResponseTime(ms)) ms = 0;
  CSE_TBDeviceAnalytics& analytics = m_host.SE_Analytics();
  analytics.OnRoundTripSample(ms);
  m_ping.Reset();
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(ping));
  if (error) {
    if (m_pingBudget > 0) --m_pingBudget;
    if (m_pingBudget == 0) m_host.OnConnectionClosed(error.Get());
    return;
  }
  m_pingBudget = kPingBudget;
  if (analytics.IsMeasuringRoundTrip() && m_host.KeepAliveConnected()) PingIfNeeded();
}

// ---- reconnection ----

void CSE_TBKeepAlive::OnConnectionReopen(ISE_SMError* error) {
  if (m_host.KeepAliveClosing()) return;
  SE_Ref<ISE_SMError> reason(error);
  if (m_host.SE_GetSessionId() != 0) {
    // Tick 0 stands for "not started", so a window starting at tick 0 starts at 1, and so does now then: the
    // window's time is never taken as a wrap of the whole tick range.
    const uint32_t tick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
    const uint32_t now = tick == 0 ? 1 : tick;
    if (m_reconnectStart == 0) m_reconnectStart = now;
    if (now - m_reconnectStart < kReconnectWindowMs + 1) {
      // Marked once set: the expiry is handled on this thread, so it cannot come before the mark.
      SetTimer(kTimerReconnect, kReconnectDelayMs);
      m_reconnectArmed = true;
      return;
    }
    KillTimer(kTimerReconnect);
    m_reconnectArmed = false;
  }
  if (!reason)
    reason = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(
        SE::SE_TBOp::kSessionState, SE::SE_TB_SESSION_ID_CHANGED, SE::SE_TB_EX_SESSION_ID_CHANGED));
  m_host.SignalCloseWith(reason.Get());
}

void CSE_TBKeepAlive::OnTimerReconnect() {
  // An expiry the timer thread posted just before the timer was killed (the session's clean-up, queued ahead
  // of it, stopped the timers) is stale: reconnecting then would mark a closed session as reconnecting.
  if (!m_reconnectArmed.load()) return;
  KillTimer(kTimerReconnect);
  m_reconnectArmed = false;
  m_host.KeepAliveReconnect();
}

// ---- a stalled stream ----

void CSE_TBKeepAlive::OnStreamError() {
  if (m_stallArmed) return;
  m_stallArmed = true;
  const int32_t ms = SE_UAL::SE_Settings::GetInt(SE_UAL::SE_SettingKey::StreamStallMs, static_cast<int32_t>(kStallMs));
  SetTimer(kTimerStall, ms > 0 ? static_cast<uint32_t>(ms) : kStallMs);
}

void CSE_TBKeepAlive::OnStreamTimeout() {
  CSE_SMValue product;
  if (SE::SE_Succeeded(m_host.SE_GetProperty(200, product)) &&
      static_cast<uint32_t>(product) == kProductWithStreamTimeout) {
    OnConnectionReopen(nullptr);
    return;
  }
  OnStreamError();
}

void CSE_TBKeepAlive::OnStallTimeout() {
  KillTimer(kTimerStall);
  if (!m_stallArmed) return;
  m_stallArmed = false;
  if (!m_host.KeepAliveConnected()) return;
  SE_Ref<ISE_SMError> error =
      SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(SE::SE_TBOp::kReceive, SE::SE_TB_FAIL));
  m_host.OnConnectionError(error.Get());
}
