// The device session's control connection along its path (TBIL/Session/TBDeviceConnection.h).
#include "TBIL/Session/TBDeviceConnection.h"

#include "SM/PropSet.h"
#include "TBIL/Session/TBDeviceClose.h"
#include "TBIL/Session/TBDeviceFlags.h"
#include "TBIL/Session/TBDeviceOpen.h"
#include "TBIL/Session/TBDeviceRouting.h"
#include "TBIL/Session/TBKeepAlive.h"
#include "TBIL/Session/TBPath.h"
#include "TBIL/Session/TBPropertyCache.h"

// ---- the selector's notices ----

bool CSE_TBDeviceConnection::Mine(ISE_TBCPS* selector) {
  return selector && selector == m_parts.path.Selector().Get();
}

void CSE_TBDeviceConnection::OnPathFailed(ISE_TBCPS* selector, ISE_SMError* error) {
  if (!Mine(selector)) return;
  m_parts.path.RefreshPathInfo();
  OnConnectionFailed(error);
}

void CSE_TBDeviceConnection::OnPathConnected(ISE_TBCPS* selector, ISE_TB_Conn* connection) {
  if (!Mine(selector)) return;
  m_parts.path.RefreshPathInfo();
  if (connection) m_parts.open.OnConnected(connection);
}

void CSE_TBDeviceConnection::OnPathClosed(ISE_TBCPS* selector, ISE_SMError* reason) {
  if (!Mine(selector)) return;
  m_parts.path.RefreshPathInfo();
  // A closing that follows the session's own release of its connection (a next path, a reconnect, the
  // clean-up) is that release coming back: the session has already moved on.
  if (m_parts.routing.Connection()) OnConnectionClosed(reason);
}

void CSE_TBDeviceConnection::OnPathSelecting(ISE_TBCPS* selector) {
  if (!Mine(selector)) return;
  m_parts.path.RefreshPathInfo();
  m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::PathSelector, nullptr);
}

// ---- the control connection's outcomes, as its owner ----

void CSE_TBDeviceConnection::OnPeerClosed(ISE_TB_Conn* connection, ISE_SMError* error) {
  const SE_Ref<ISE_TBCPS> selector = m_parts.path.Selector();
  const int32_t type = selector ? selector->SE_GetConnPathType(connection) : SE_CONN_NONE;
  if (type == SE_CONN_RELAY) {
    // A relay's close is a failure of the path: the selector reports it.
    selector->OnConnPeerClosed(connection, error);
    return;
  }
  // A peer close without its error is not acted on.
  ISE_TB_Conn* control = m_parts.routing.Connection();
  if (type != SE_CONN_NONE && control && connection == control && error) m_parts.keepAlive.OnConnectionReopen(error);
}

void CSE_TBDeviceConnection::OnRecvTimedOut(ISE_TB_Conn* connection, ISE_SMError* error) {
  const SE_Ref<ISE_TBCPS> selector = m_parts.path.Selector();
  const int32_t type = selector ? selector->SE_GetConnPathType(connection) : SE_CONN_NONE;
  if (type == SE_CONN_RELAY) {
    selector->OnConnRecvTimedOut(connection, error);
    return;
  }
  ISE_TB_Conn* control = m_parts.routing.Connection();
  if (type != SE_CONN_NONE && control && connection == control) m_parts.keepAlive.OnStreamTimeout();
}

SE_Ref<ISE_TBConnListener> CSE_TBDeviceConnection::ControlPath() {
  return SE_Ref<ISE_TBConnListener>(m_parts.path.Selector().Get());
}

bool CSE_TBDeviceConnection::OnPath(ISE_TB_Conn* connection) {
  const SE_Ref<ISE_TBCPS> selector = m_parts.path.Selector();
  if (!selector || selector->SE_GetConnPathType(connection) == SE_CONN_NONE) return false;
  // A lookup that completed without a notice (a direct or LAN path) shows from the next control message on.
  m_parts.path.RefreshPathInfo();
  return true;
}

// ---- loss, give-up, reconnection and release ----

void CSE_TBDeviceConnection::OnConnectionFailed(ISE_SMError* error) {
  m_parts.open.DropRelayReply();
  if (m_host.SE_GetFlags(SE_TBFlag::Reconnecting)) {
    m_parts.keepAlive.OnConnectionReopen(error);
    return;
  }
  if (m_parts.routing.Connection()) {
    GiveUp(error);
    return;
  }
  OnConnectionClosed(error);
}

void CSE_TBDeviceConnection::GiveUp(ISE_SMError* error) {
  const SE_Ref<ISE_TBCPS> selector = m_parts.path.Selector();
  if (selector) selector->SE_Close(1, error);
  SE_Ref<CSE_SMPropSet> props = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  if (props && error) props->SE_SetProperty(SE_TBEventProp::Error, CSE_SMValue(static_cast<ISE_BaseEx*>(error)));
  m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::ConnectionError, props.Get());
}

void CSE_TBDeviceConnection::OnConnectionClosed(ISE_SMError* error) {
  Release();
  if (m_parts.open.OnConnectionClosed(error) || m_parts.close.OnConnectionClosed(error)) {
    // A running open ends, or goes on along the next path; a running close completes with the error.
  } else if (!m_host.SE_GetFlags(SE_TBFlag::Reconnecting)) {
    m_host.SignalCloseWith(error);
  }
  m_parts.keepAlive.DisarmStall();
}

// The reconnect timer of the keep-alive object expired: the connection is made again along the path. A
// session whose end is already signalled (a close that completed queued its clean-up) is left to end: the
// timer's expiry can be handled between that signal and the clean-up, and a connect queued then would run
// after the clean-up and open a connection for no session, whose own clean-up would then end the next
// session opened on this object.
void CSE_TBDeviceConnection::Reconnect() {
  if (!m_host.SE_GetFlags(SE_TBFlag::CleanupPending)) return;
  m_host.SE_SetFlags(SE_TBFlag::Reconnecting, 1);
  Release();
  SE_Ref<ISE_SMPropSet> record = m_parts.props.DeviceRecord();
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(m_parts.open.ConnectTo(record.Get()));
  if (posting) m_host.SignalCloseWith(posting.Get());
}

void CSE_TBDeviceConnection::Release() {
  SE_Ref<ISE_TB_Conn> connection = m_parts.routing.Detach();
  m_parts.open.DropRelayReply();
  const SE_Ref<ISE_TBCPS> selector = m_parts.path.Selector();
  if (selector) selector->SE_Close(1, nullptr);
}
