/*
 * Connects the generic request machinery to the stream: creation stores the parameters and
 * time-out, and the start hook passes the request to the stream method that does the work. The
 * encode update differs, as it sends a message itself, listens for that message's completion and
 * copies its result. Start, stop and restart first check that they have not been completed while
 * they were queued.
 */
#include "TBIL/Stream/StreamRequests.h"

#include <new>

#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "TBIL/Stream/StreamSession.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {
constexpr SE_Result kTimeoutNoBytes = SE::SE_Code(0x80030014);
constexpr SE_Result kTimeoutWithBytes = SE::SE_Code(0x80030015);
}  // namespace

CTBStreamRequest::CTBStreamRequest(ISE_SMExecContext* context, ISE_SMNotify* notify, CSE_TBStream* stream)
    : CSE_SMRequest(context, notify), m_stream(stream) {}

CTBStreamRequest::~CTBStreamRequest() = default;

// ---- start ----

CTBStartRequest::CTBStartRequest(ISE_SMExecContext* context, ISE_SMNotify* notify, CSE_TBStream* stream,
                                 uint32_t mode, ISE_TBDevice* device)
    : CTBStreamRequest(context, notify, stream), m_mode(mode), m_device(device) {}

CTBStartRequest::~CTBStartRequest() = default;

CTBStartRequest* CTBStartRequest::SE_Create(ISE_SMExecContext* context, ISE_SMNotify* notify, CSE_TBStream* stream,
                                            uint32_t mode, ISE_TBDevice* device) {
  return SE_Make<CTBStartRequest>(context, notify, stream, mode, device).Detach();
}

// A start or restart that finds its request already completed (cancelled after the stream's submission from
// another thread had queued the start) does nothing, as the stop: the stream would hold the completed request
// in its slot, which no completion clears any more, and stream for nobody.
void CTBStartRequest::OnStart() {
  if (!SE_IsCompleted()) Stream()->OnPlayerStartRequest(this);
}

// ---- stop ----

CTBStopRequest* CTBStopRequest::SE_Create(ISE_SMExecContext* context, ISE_SMNotify* notify, CSE_TBStream* stream) {
  auto init = [](CTBStopRequest* r) {
    r->SE_SetTimeout(kTimeoutMs);
    return true;
  };
  return SE_MakeInit<CTBStopRequest>(init, context, notify, stream).Detach();
}

void CTBStopRequest::OnStart() {
  if (!SE_IsCompleted()) Stream()->OnPlayerStopRequest(this);
}

// ---- restart ----

CTBRestartRequest* CTBRestartRequest::SE_Create(ISE_SMExecContext* context, ISE_SMNotify* notify,
                                                CSE_TBStream* stream, uint32_t mode) {
  auto init = [&](CTBRestartRequest* r) {
    // The inherited constructor takes no mode, so the init step stores it before the request is
    // handed out.
    r->m_mode = mode;
    return true;
  };
  return SE_MakeInit<CTBRestartRequest>(init, context, notify, stream).Detach();
}

void CTBRestartRequest::OnStart() {
  if (!SE_IsCompleted()) Stream()->OnPlayerRestartRequest(this);
}

// ---- encode update ----

CTBUpdateEncodeRequest* CTBUpdateEncodeRequest::SE_Create(ISE_SMExecContext* context, ISE_SMNotify* notify,
                                                          CSE_TBStream* stream, uint32_t mode) {
  auto init = [&](CTBUpdateEncodeRequest* r) {
    r->m_mode = mode;
    // This makes a deliberate reference cycle: the request stays alive while its message is under
    // way even if the caller keeps no reference. OnComplete breaks the cycle.
    r->m_self = SE_Ref<CTBUpdateEncodeRequest>(r);
    return true;
  };
  return SE_MakeInit<CTBUpdateEncodeRequest>(init, context, notify, stream).Detach();
}

void CTBUpdateEncodeRequest::OnStart() {
  // An error here means that no message went out, so the request completes at once. Otherwise
  // m_message is set and the result arrives through OnNotify.
  SE_Ref<ISE_SMError> error =
      SE_Ref<ISE_SMError>::Adopt(Stream()->SubmitSetEncodeParams(Stream()->SE_EncodeParams(), this, m_message));
  if (error) SE_Complete(error.Get());
}

SE_Result CTBUpdateEncodeRequest::OnNotify(SParams& params) {
  // The sender is compared as an ISE_BaseEx pointer reached through ISE_SMRequest, because with
  // several bases the address depends on the path of the cast. Other notifications go on to the
  // base class.
  if (params.messageId == SE_SMMsg::kRequestCompleted && m_message &&
      params.sender == static_cast<ISE_BaseEx*>(static_cast<ISE_SMRequest*>(m_message.Get()))) {
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(m_message.Get()));
    // A null error completes the request as successful.
    SE_Complete(error.Get());
    return SE::SE_TB_OK;
  }
  return CSE_SMRequest::OnNotify(params);
}

void CTBUpdateEncodeRequest::OnComplete() {
  CSE_SMRequest::OnComplete();
  // The message is dropped on the context's thread (its listener list still holds this request).
  SE_Ref<CTBUpdateEncodeRequest> self = std::move(m_self);
}

// ---- handshake ----

CTBHandshakeRequest* CTBHandshakeRequest::SE_Create(ISE_SMExecContext* context, ISE_SMNotify* notify,
                                                    CSE_TBStream* stream, ISE_TBStreamHost* device,
                                                    ISE_Decrypter* decrypter) {
  auto init = [&](CTBHandshakeRequest* r) {
    r->m_device = SE_Ref<ISE_TBStreamHost>(device);
    r->m_decrypter = SE_Ref<ISE_Decrypter>(decrypter);
    r->SE_SetTimeout(kTimeoutMs);
    return true;
  };
  return SE_MakeInit<CTBHandshakeRequest>(init, context, notify, stream).Detach();
}

void CTBHandshakeRequest::OnStart() { Stream()->OnPlayerHandShakeRequest(this); }

void CTBHandshakeRequest::OnTimeout() {
  // Without a handshake interface set, the time-out counts as one where no byte moved.
  const bool moved = m_handshake && m_handshake->GetTotalByteTransferred() != 0;
  SE_Cancel(moved ? kTimeoutWithBytes : kTimeoutNoBytes);
  if (m_decrypter) m_decrypter->ResetSession();
}
