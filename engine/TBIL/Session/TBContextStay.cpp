// The device session's stay on its context (TBIL/Session/TBContextStay.h).
#include "TBIL/Session/TBContextStay.h"

#include "TBIL/Session/TBPendingRequests.h"
#include "TBIL/TBILResults.h"

void CSE_TBContextStay::Leave() {
  m_leaving = true;
  m_leaveRounds = 0;
  PostLeave();
}

void CSE_TBContextStay::PostLeave() {
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(m_host.PostLeave());
  if (!posting) return;
  // The loop has ended: nothing is delivered any more, and nothing is left to wait for.
  LeaveNow();
}

void CSE_TBContextStay::LeaveNow() {
  m_leaving = false;
  if (ISE_SMExecContext* context = m_host.SE_GetExecContext()) context->SE_RemoveNotify(&m_host);
}

void CSE_TBContextStay::OnLeaveCall() {
  // Several leave calls can be queued at once, for example from Leave and then from OnRequestDone;
  // the one that takes the session out clears m_leaving, and the rest end here.
  if (!m_leaving) return;
  if (m_host.SE_GetFlags(~0u) != 0) {
    m_leaving = false;
    return;
  }
  if (!m_pending.Empty()) {
    // Nothing is posted again here: m_leaving stays set, and OnRequestDone queues the next leave
    // once the last request has gone.
    if (!m_quitSeen) return;
    if (m_leaveRounds < kLeaveRounds) {
      ++m_leaveRounds;
      SE_Ref<ISE_SMError> cancelled =
          SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(SE::SE_TBOp::kClose, SE::SE_TB_CANCELLED));
      m_pending.CancelAll(cancelled.Get());
      // Queued after the cancelling, so the next round runs behind whatever the completions
      // posted. The ninth call that still finds requests pending falls through to LeaveNow.
      PostLeave();
      return;
    }
  }
  LeaveNow();
}

void CSE_TBContextStay::OnRequestDone() {
  if (m_leaving && m_pending.Empty()) PostLeave();
}

void CSE_TBContextStay::OnQuit(uint32_t value) {
  m_quitSeen = true;
  // Posted before the check below, so a repeated quit gets its follow-up call too, though it
  // closes nothing.
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(m_host.PostAfterQuit());
  if (m_quitHandled) return;
  m_quitHandled = true;
  m_host.SE_Close(value, nullptr, nullptr);
}

void CSE_TBContextStay::OnAfterQuit() {
  m_host.RearmCloseTimer();
  if (m_leaving) PostLeave();
}
