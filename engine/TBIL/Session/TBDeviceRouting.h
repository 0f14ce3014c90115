// CSE_TBDeviceRouting: the received side of a device session's control connection: the connection itself,
// the bytes its reads complete with, and the routing of every whole message the control channel cuts from
// them.
//
// The connection. The open attaches the connection the path selector made (Attach) and the session lets it go when it
// closes it (Detach); both drop a message the channel had half read (and the relay's reply the open waited for goes
// with it: the open drops it on an attach, the session on a detach). Bytes of a read (OnControlBytes) count only when
// they come from the connection attached now and the session's path selector knows that connection (the host's
// RouteOnPath, which then refreshes what the session knows of its path); bytes of an older connection reach nobody.
// Until the relay has answered the relay-instance line on a relay's shared port, its reply stands in for message
// framing (the host's RouteRelayReply takes the bytes of the reply's buffer); every other read goes to the control
// channel (TBIL/Session/TBControlChannel.h), whose host this part is.
//
// Routing. Each whole, deciphered message is offered to every pending request (through the pending-request
// part, TBIL/Session/TBPendingRequests.h), whatever the session's state, so a close's 104 and
// the requests still running while the session ends get their replies. A device event (type 101) that no
// request consumed goes to the event decoder (TBIL/Session/TBDeviceEventDecoder.h). Received bytes the channel
// cannot frame (a payload longer than it takes, or memory short) end the session with the channel's error.
//
// What it needs of the session goes through ISE_TBDeviceRoutingHost: the path check, the relay's reply and
// the ending. The channel, the pending requests and the event decoder are the session's other parts (SParts).
//
// Threads. Everything runs on the session's request-framework thread, except HasConnection (any thread). No
// lock is held; the host and the parts are called directly.
//
// Ownership. The session owns the part (a member) and outlives it. The part holds one reference on the
// attached connection; the channel borrows it for each read and send.
#pragma once

#include <atomic>

#include "Base/Base.h"
#include "SM/Error.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBControlChannel.h"
#include "TBIL/TBConn.h"
#include "UAL/Data.h"

class CSE_TBDeviceEventDecoder;
class CSE_TBPendingRequests;

// The session's side of the routing. Request-framework thread.
class ISE_TBDeviceRoutingHost : public virtual ISE_TBSessionEnd {
 public:
  // Whether the session's path selector knows connection (it has a path type for it); when it does, what
  // the session knows of its path is refreshed first (a lookup that completed without a notice, on a direct
  // or LAN path, shows from the next control message on).
  virtual bool RouteOnPath(ISE_TB_Conn* connection) = 0;
  // The relay's reply to the relay-instance line takes data when data is its buffer: true when it did.
  virtual bool RouteRelayReply(ISE_SMData* data) = 0;

 protected:
  ~ISE_TBDeviceRoutingHost() = default;
};

class CSE_TBDeviceRouting final : private ISE_TBControlChannelHost {
 public:
  // The session's other parts the routing hands bytes and messages to; they live as long as the session.
  struct SParts {
    CSE_TBControlChannel& channel;
    CSE_TBPendingRequests& pending;
    CSE_TBDeviceEventDecoder& decoder;
  };

  CSE_TBDeviceRouting(ISE_TBDeviceRoutingHost& host, const SParts& parts) : m_host(host), m_parts(parts) {}
  CSE_TBDeviceRouting(const CSE_TBDeviceRouting&) = delete;
  CSE_TBDeviceRouting& operator=(const CSE_TBDeviceRouting&) = delete;

  // The channel's host: the routing (a member of the session, made before the channel takes it).
  ISE_TBControlChannelHost& ChannelHost() { return *this; }

  // The connection becomes the control connection (held; null lets the old one go).
  void Attach(ISE_TB_Conn* connection);
  // The control connection is let go: it is handed to the caller (may be none).
  SE_Ref<ISE_TB_Conn> Detach();
  // The control connection (not held), or null.
  ISE_TB_Conn* Connection() const { return m_connection.Get(); }
  // Whether there is a control connection. Any thread.
  bool HasConnection() const { return m_hasConnection.load(); }

  // A read of connection completed with data (see above).
  void OnControlBytes(ISE_TB_Conn* connection, ISE_SMData* data);

 private:
  // ISE_TBControlChannelHost.
  ISE_TB_Conn* ChannelConnection() override { return m_connection.Get(); }
  void OnChannelMessage(ISE_SMData* message) override;
  void OnChannelBroken(int32_t operation, SE::SE_Result code, int32_t exCode) override {
    m_host.CloseWith(operation, code, exCode);
  }

  ISE_TBDeviceRoutingHost& m_host;
  const SParts m_parts;
  SE_Ref<ISE_TB_Conn> m_connection;
  std::atomic<bool> m_hasConnection{false};  // m_connection is set (read from any thread)
};
