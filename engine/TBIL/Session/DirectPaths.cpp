/*
 * Opens and tracks the control and stream TCP connections of a directly reached device, and relays
 * their events to the session's listeners. A control connect stores the address and port, which a
 * later stream connect reuses once the control connection has come up. OnNotify recognises a
 * connection by comparing the sender with the two slots, so emptying a slot is what silences its
 * connection. For that reason slots are emptied before a replaced or failed connection is closed.
 */
#include "TBIL/Session/DirectPaths.h"

#include <new>

#include "TBIL/TBIL.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {

ISE_SMError* Error(SE_Result code) { return CSE_SMError::SE_CreateError(SE::SE_TBOp::kConnect, code); }

}  // namespace

// The property set argument is not used: the address and port come with each control connect.
ISE_TBPathSelector* SE_CreatePathSelector(ISE_SMExecContext* context, ISE_TBIL* device, ISE_SMPropSet*) {
  return CSE_TBDirectPaths::SE_Create(context, device);
}

CSE_TBDirectPaths::CSE_TBDirectPaths(ISE_SMExecContext* context, ISE_TBIL* device)
    : m_context(context), m_device(device) {}

CSE_TBDirectPaths::~CSE_TBDirectPaths() = default;

CSE_TBDirectPaths* CSE_TBDirectPaths::SE_Create(ISE_SMExecContext* context, ISE_TBIL* device) {
  if (!context) return nullptr;
  return SE_InitNewObject(new (std::nothrow) CSE_TBDirectPaths(context, device),
                          [](CSE_TBDirectPaths*) { return true; });
}

SE_Result CSE_TBDirectPaths::SE_GetOtherInterface(uint32_t, void**) { return SE::SE_TB_CPS_FAIL; }

ISE_SMError* CSE_TBDirectPaths::Open(uint8_t kind, SE_Ref<CSE_TBConn_TCP>& slot) {
  // The old connection leaves the slot before it is closed, so a closing reported from within
  // SE_Close no longer matches and is dropped.
  SE_Ref<CSE_TBConn_TCP> old = std::move(slot);
  if (old) old->SE_Close(nullptr);
  // The slot is filled before SE_Connect, so that OnNotify recognises a notice sent while
  // connecting.
  slot = SE_Ref<CSE_TBConn_TCP>::Adopt(CSE_TBConn_TCP::SE_Create(m_context.Get(), this, m_device.Get(), kind));
  if (!slot) return Error(SE::SE_TB_CPS_FAIL);
  ISE_SMError* e = slot->SE_Connect(m_address, m_port, CSE_UAL_Desc16(""));
  // An immediate failure is reported by the return value alone; with the slot empty, later notices
  // from this connection are ignored.
  if (e) slot.Reset();
  return e;
}

ISE_SMError* CSE_TBDirectPaths::SE_Connect(uint8_t stream, const _tsTBPathParams* params, ISE_SMNotify* listener) {
  if (!listener) return Error(SE::SE_TB_CPS_ARGS);
  if (stream) {
    // A stream needs a path on which the control connection has come up, since it uses that path's
    // address and port.
    if (m_stopped || !m_connected) return Error(SE::SE_TB_CPS_FAIL);
    m_streamListener = SE_Ref<ISE_SMNotify>(listener);
    return Open(CSE_TBConn_Base::SE_CONN_STREAM, m_stream);
  }
  if (!params) return Error(SE::SE_TB_CPS_ARGS);
  {
    std::lock_guard<std::mutex> g(m_listenerLock);
    m_controlListener = listener;
  }
  // A control connect starts a new path: it lifts an earlier SE_Stop, and streams are refused
  // until the new control connection reports in.
  m_stopped = false;
  m_connected = false;
  if (m_stream) {
    SE_Ref<CSE_TBConn_TCP> old = std::move(m_stream);
    old->SE_Close(nullptr);
  }
  m_streamListener.Reset();
  if (!(params->m_flags & (SE_TBPathFlag::Direct | SE_TBPathFlag::Lan))) return Error(SE::SE_TB_CPS_FAIL);
  m_address = params->m_deviceAddress;
  m_port = params->m_devicePort;
  return Open(CSE_TBConn_Base::SE_CONN_CONTROL, m_control);
}

// Always returns an error; the code differs by whether the control connection has come up.
ISE_SMError* CSE_TBDirectPaths::SE_NextConnect() {
  // A TCP path has no alternate way in.
  return Error(m_connected ? SE::SE_TB_CPS_ARGS : SE::SE_TB_CPS_FAIL);
}

ISE_SMError* CSE_TBDirectPaths::SE_Reconnect(uint8_t) { return Error(SE::SE_TB_CPS_ARGS); }

SE_Result CSE_TBDirectPaths::SE_Close(uint8_t role, ISE_SMError* reason) {
  // Nonzero means control here, the opposite of the stream argument of SE_Connect. The local
  // reference keeps the connection alive if its closing empties the slot during the call.
  SE_Ref<CSE_TBConn_TCP> conn = role ? m_control : m_stream;
  if (!conn) return SE::SE_TB_CPS_FAIL;
  // The connection stays held until its closing (1403) arrives and is passed on.
  conn->SE_Close(reason);
  return SE::SE_TB_OK;
}

void CSE_TBDirectPaths::UnInitialize() {
  {
    // Listeners and slots are cleared before the connections are closed, so the closings started
    // here are reported to nobody.
    std::lock_guard<std::mutex> g(m_listenerLock);
    m_controlListener = nullptr;
  }
  m_streamListener.Reset();
  SE_Ref<CSE_TBConn_TCP> control = std::move(m_control);
  SE_Ref<CSE_TBConn_TCP> stream = std::move(m_stream);
  if (control) control->SE_Close(nullptr);
  if (stream) stream->SE_Close(nullptr);
}

SE_Result CSE_TBDirectPaths::SE_GetCurrConnType(int32_t& type) {
  // Still reports Tcp after the control connection closes, because only a new control connect
  // resets m_connected.
  type = m_connected ? SE_TBConnType::Tcp : SE_TBConnType::None;
  return SE::SE_TB_OK;
}

void CSE_TBDirectPaths::SE_GetNwTypeUsed(CSE_UAL_Desc8& type) {
  // OnNotify stores the adapter before it sets m_connected, so a caller that gets past this test
  // finds it filled in. Otherwise type is left alone.
  if (!m_connected) return;
  std::lock_guard<std::mutex> g(m_infoLock);
  type = m_adapter;
}

SE_Result CSE_TBDirectPaths::SE_GetRelayClientid(CSE_UAL_Desc8&) { return SE::SE_TB_OK; }
SE_Result CSE_TBDirectPaths::SE_GetRelayIp(CSE_UAL_Desc8&) { return SE::SE_TB_OK; }
SE_Result CSE_TBDirectPaths::SE_GetRelayIp(CSE_UAL_Desc8&, uint32_t&) { return SE::SE_TB_CPS_FAIL; }
SE_Result CSE_TBDirectPaths::InitiateVornexRequest(ISE_SMData*) { return SE::SE_TB_CPS_FAIL; }

void CSE_TBDirectPaths::Notify(ISE_SMNotify* listener, SParams& p) {
  if (listener) listener->OnNotify(p);
}

SE_Result CSE_TBDirectPaths::OnNotify(SParams& params) {
  ISE_BaseEx* sender = params.sender;
  // Both sides are compared as ISE_BaseEx pointers, because a class with several bases can have a
  // different address for each.
  const bool control = m_control && sender == static_cast<ISE_BaseEx*>(m_control.Get());
  const bool stream = m_stream && sender == static_cast<ISE_BaseEx*>(m_stream.Get());
  if (!control && !stream) return SE::SE_TB_OK;  // a connection this selector no longer holds
  // Listeners are called with a reference of their own: a control listener may end its session here.
  SE_Ref<ISE_SMNotify> listener;
  if (control) {
    // The session may be ending on another thread: only a session that still lives is called.
    std::lock_guard<std::mutex> g(m_listenerLock);
    if (m_controlListener && m_controlListener->TryAddRef()) listener = SE_Ref<ISE_SMNotify>::Adopt(m_controlListener);
  } else {
    listener = m_streamListener;
  }
  // Keeps the connection alive through the notice even after its slot is reset below.
  SE_Ref<CSE_TBConn_TCP> conn = control ? m_control : m_stream;
  // The sender and data are replaced in a copy, so the caller's params stay unchanged.
  SParams p = params;
  switch (params.messageId) {
    case SE::SE_TBMsg::kConnected:
      if (control) {
        CSE_UAL_Desc8 address, adapter("");
        conn->SE_GetConnInfo(address, adapter);
        {
          std::lock_guard<std::mutex> g(m_infoLock);
          m_adapter = adapter;
        }
        // Set before the listener is told, so a listener that opens a stream from within this
        // notice passes the check in SE_Connect.
        m_connected = true;
      }
      p.sender = static_cast<ISE_BaseEx*>(static_cast<ISE_TBPathSelector*>(this));
      p.data = static_cast<ISE_TB_Conn*>(conn.Get());
      Notify(listener.Get(), p);
      return SE::SE_TB_OK;
    case SE::SE_TBMsg::kConnFailed: {
      p.sender = static_cast<ISE_BaseEx*>(static_cast<ISE_TBPathSelector*>(this));
      // A connect that failed is the path's failure (operation 110); a later failure passes as it came.
      SE_Ref<ISE_SMError> error = SE_QueryInterface<ISE_SMError>(params.data, SE_IID::SMError);
      // The slot is reset before the close, so the listener hears of the failure and not of a
      // closing after it. A stream's failure, or one after the control connection came up, leaves
      // the slot filled.
      if (control && !m_connected) {
        (control ? m_control : m_stream).Reset();
        conn->SE_Close(nullptr);
      }
      p.data = error.Get();
      Notify(listener.Get(), p);
      return SE::SE_TB_OK;
    }
    case SE::SE_TBMsg::kConnClosed:
      (control ? m_control : m_stream).Reset();
      p.sender = static_cast<ISE_BaseEx*>(static_cast<ISE_TBPathSelector*>(this));
      Notify(listener.Get(), p);
      return SE::SE_TB_OK;
    default:
      Notify(listener.Get(), p);
      return SE::SE_TB_OK;
  }
}
