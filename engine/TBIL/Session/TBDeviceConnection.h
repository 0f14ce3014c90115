// CSE_TBDeviceConnection: the device session's control connection along its path: what the path selector's
// notices of the session's own connects and the control connection's outcomes do, how a lost connection is
// handed to the part it concerns, the reconnection along the path, and the connection's release.
//
// The selector's notices. Its link (TBIL/Session/DeviceLink.h) hands the part the notices of the session's
// selector (OnPathFailed, OnPathConnected, OnPathClosed, OnPathSelecting); a notice of another selector is
// ignored. Each first refreshes what the session knows of its path. A connection made becomes the open's
// (it attaches it as the control connection); a failure goes to the keep-alive object while the session
// reconnects, is given up (the connection-error event) while there is a control connection, and is a loss
// otherwise; a closing that comes after the session has let its connection go (a next path, a reconnect,
// the clean-up) is that release coming back and is ignored; the modes being tried queue the path-selector
// event.
//
// The control connection's outcomes. The link hands over a peer close and a timed receive of the connection
// it owns. On a relay path both go back to the selector, whose attempt reports the failure; on a TCP path a
// peer close that carries its error reopens through the keep-alive object and a timed receive counts as a
// stalled stream, each only for the control connection attached now.
//
// A loss (OnConnectionClosed). The connection is released; a running open takes it first (it ends, or goes
// on along the next path), then a running close (it completes with the error); with neither, and unless the
// session reconnects, the session ends with the error. The stall timer stops either way.
//
// What it needs of the session goes through ISE_TBDeviceConnectionHost (its flags, its event queue and its
// ending); the path, the routing part (the control connection), the open, the close, the keep-alive object
// and the property cache (the device record a reconnection goes to) are the session's other parts (SParts).
//
// Threads. Everything runs on the session's request-framework thread. The part has no state and no lock; the
// host and the parts are called directly.
//
// Ownership. The session owns the part (a member) and outlives it; the part holds nothing.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/Error.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/TBConn.h"

class CSE_TBDeviceClose;
class CSE_TBDeviceOpen;
class CSE_TBDeviceRouting;
class CSE_TBKeepAlive;
class CSE_TBPath;
class CSE_TBPropertyCache;

// The session's side of its control connection. Request-framework thread.
class ISE_TBDeviceConnectionHost : public virtual ISE_TBEventQueue, public virtual ISE_TBSessionEnd {
 public:
  // The session's flags AND mask; sets (set != 0) or clears mask bits.
  virtual uint32_t SE_GetFlags(uint32_t mask) const = 0;
  virtual void SE_SetFlags(uint32_t mask, uint8_t set) = 0;

 protected:
  ~ISE_TBDeviceConnectionHost() = default;
};

class CSE_TBDeviceConnection {
 public:
  // The session's other parts the connection's outcomes go to; they live as long as the session.
  struct SParts {
    CSE_TBPath& path;
    CSE_TBDeviceRouting& routing;  // the control connection
    CSE_TBDeviceOpen& open;
    CSE_TBDeviceClose& close;
    CSE_TBKeepAlive& keepAlive;
    CSE_TBPropertyCache& props;
  };

  CSE_TBDeviceConnection(ISE_TBDeviceConnectionHost& host, const SParts& parts) : m_host(host), m_parts(parts) {}
  CSE_TBDeviceConnection(const CSE_TBDeviceConnection&) = delete;
  CSE_TBDeviceConnection& operator=(const CSE_TBDeviceConnection&) = delete;

  // The selector's notices of the session's own connects (see above).
  void OnPathFailed(ISE_TBCPS* selector, ISE_SMError* error);
  void OnPathConnected(ISE_TBCPS* selector, ISE_TB_Conn* connection);
  void OnPathClosed(ISE_TBCPS* selector, ISE_SMError* reason);
  void OnPathSelecting(ISE_TBCPS* selector);

  // The control connection's outcomes the link hands over (see above).
  void OnPeerClosed(ISE_TB_Conn* connection, ISE_SMError* error);
  void OnRecvTimedOut(ISE_TB_Conn* connection, ISE_SMError* error);
  // The selector as the listener the link hands the path's other outcomes (failures, closes) back to, or none.
  SE_Ref<ISE_TBConnListener> ControlPath();
  // Whether the selector knows connection (it has a path type for it); when it does, what the session knows
  // of its path is refreshed first.
  bool OnPath(ISE_TB_Conn* connection);

  // The control connection was lost (see above).
  void OnConnectionClosed(ISE_SMError* error);
  // Gives the control connection up while the session goes on: the selector closes it and the
  // connection-error event (1) is queued with error.
  void GiveUp(ISE_SMError* error);
  // The keep-alive object's reconnection: the session is marked reconnecting, its connection released and
  // the connect to the device record queued; a connect that cannot be queued ends the session. Nothing is
  // done for a session whose end is signalled.
  void Reconnect();
  // Lets the control connection go: the routing part detaches it, the relay's reply waited for goes with it
  // and the selector closes its path.
  void Release();

 private:
  void OnConnectionFailed(ISE_SMError* error);
  // Whether selector is the session's own (a notice of any other is ignored).
  bool Mine(ISE_TBCPS* selector);

  ISE_TBDeviceConnectionHost& m_host;
  const SParts m_parts;
};
