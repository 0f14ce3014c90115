// The device session's pending requests (TBIL/Session/TBPendingRequests.h).
#include "TBIL/Session/TBPendingRequests.h"

#include <algorithm>

#include "TBIL/Session/TBRequest.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

bool CSE_TBPendingRequests::OnContext() {
  ISE_SMExecContext* context = m_host.SE_GetExecContext();
  return context && context->SE_IsCurrent() == 1;
}

SE_Result CSE_TBPendingRequests::Submit(CSE_SMRequest* request) {
  if (!request) return SE::SE_TB_FAIL;
  if (OnContext()) {
    Register(request, 1);
    const SE_Result r = request->SE_Run();
    return SE::SE_Failed(r) ? r : SE::SE_TB_OK;
  }
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(m_host.PostSubmit(request));
  if (!error) return SE::SE_TB_OK;
  request->SE_Complete(error.Get());
  return error->SE_GetCode();
}

void CSE_TBPendingRequests::RunPosted(CSE_SMRequest* request) {
  if (!request) return;
  Register(request, 1);
  request->SE_Run();
}

SE_Result CSE_TBPendingRequests::Register(CSE_SMRequest* request, uint8_t add) {
  if (request) {
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [&](const SE_Ref<CSE_SMRequest>& r) { return r.Get() == request; });
    if (add) {
      // A full list leaves the request running without incoming messages; a completed one is not kept.
      if (it == m_pending.end() && m_pending.size() < kMaxPending && !request->SE_IsCompleted()) {
        m_pending.push_back(SE_Ref<CSE_SMRequest>(request));
        request->SE_AddNotify(&m_host);
      }
    } else if (it != m_pending.end()) {
      SE_Ref<CSE_SMRequest> gone = *it;
      m_pending.erase(it);
      gone->SE_RemoveNotify(&m_host);
    }
  }
  m_host.SE_QueueEvent(SE_TBEventMask::Status, 0, nullptr);
  return SE::SE_TB_OK;
}

bool CSE_TBPendingRequests::Offer(ISE_SMData* message) {
  // Every pending device request is offered the message, whatever the others answer; the list may change
  // while they complete, so a snapshot is walked. No interface id names the device request's base (the table
  // of ids is fixed), so the object's own type tells whether it is one.
  const std::vector<SE_Ref<CSE_SMRequest>> pending = m_pending;
  bool consumed = false;
  for (const SE_Ref<CSE_SMRequest>& request : pending)
    if (auto* device = dynamic_cast<CSE_TBRequest*>(request.Get()); device && device->SE_OfferReceived(message))
      consumed = true;
  return consumed;
}

void CSE_TBPendingRequests::CancelAll(ISE_SMError* error) {
  const std::vector<SE_Ref<CSE_SMRequest>> pending = m_pending;
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) (*it)->SE_Complete(error);
}

void CSE_TBPendingRequests::Clear() {
  while (!m_pending.empty()) m_pending.pop_back();
}
