// CSE_TBDevice: the control session with one device, behind its public interface ISE_TBDevice
// (TBIL/Session/TBDeviceInterface.h) and the two views the stream session and the inputs hold of it,
// ISE_TBStreamHost and ISE_TBInputHost (TBIL/Session/SessionHosts.h).
//
// Data flow. Every request to the device (TBIL/Session/TBRequest.h) is submitted through the session,
// which keeps it pending until it completes and runs it on the request-framework context. A message
// request's OnStart hands its message to SE_SendTBMessage, which the session's control channel
// (TBIL/Session/TBControlChannel.h) numbers, enciphers and sends on the control connection. The
// connection, handed over to the session's link by the path selector, reports its bytes to the session's
// routing part (TBIL/Session/TBDeviceRouting.h), which hands them to the channel (or, until it is settled,
// to the relay's reply), which cuts them into messages and deciphers them; the routing offers each whole
// message to every pending request (CSE_TBRequest::SE_OfferReceived). A device event (type 101) none consumed
// goes to the event decoder (TBIL/Session/TBDeviceEventDecoder.h), which makes a queued event of it on the
// session's event queue (TBIL/Session/TBEventQueue.h) or ends the session: the session's listener is told once
// with notice 1300 {value = the event mask} and drains the queue with SE_GetEventMask and SE_GetEvent.
//
// Opening. SE_Open makes the open request (120000 ms). On the request-framework thread the session takes
// the device record's address data, asks its path selector (TBIL/CPS/TBCPS.h) for a control connection
// (direct, LAN, or by finder id through the lookup record's modes, a relay among them), sends the
// relay-instance line on a relay's shared port and waits for the relay's answer,
// names the connection with the identification text, opens the session with message 103 (under the fixed
// key), exchanges the session key with 198, builds the inputs and loads the configuration (mask
// 0x7000003); then it is ready (flag 16, event 101) and pings the device every property-250 milliseconds.
// With property 240 set ("bolt-enabled") 103, 198, the current-input load and the configuration load go
// out at once. A 198 answered with status 15 or 45 leaves the session in fixed-key mode. A connection lost
// while 103 is outstanding makes the path selector try its next path. These steps and their state are the
// open part's (TBIL/Session/TBDeviceOpen.h); the connection part hands it its path's connects and closes.
//
// Keeping and closing. The keep-alive object (TBIL/Session/TBKeepAlive.h) pings the device, connects again
// after a peer close within its window and gives a stalled stream's connection up: three failed pings in a
// row end the session; a peer that closes the control connection ends it about one second later (the path
// selector refuses the reconnection); a stalled stream (OnStreamStalled, OnStreamRecvTimedOut) ends it after
// 60000 ms. SE_Close sends 104 and ends the session when it is answered or its time-out (7000 ms by default)
// passes; the close part (TBIL/Session/TBDeviceClose.h) keeps the close request, its 104 and its timer.
//
// Ending. Every ending passes through SE_SignalClose: the first call of a session queues the clean-up on its
// context, which closes the connection, completes every pending request with {105, 0x80030012}, clears the
// flags (queuing event 104 with the closing error and a status change) and drops what the session learnt;
// the flags, the end signal and the clean-up are the lifecycle part's (TBIL/Session/TBDeviceLifecycle.h).
// The session's own steps (the clean-up, the next connect, a ping from another thread, a completion from
// another thread) and its parts' (the stay's leave and after-quit, a submission from another thread, the
// open's connect) are calls queued on its context and bound to it (PostCall), in their place among its
// messages; each holds the session until it has run or been dropped with the loop's end.
//
// Threads. The session's own work runs on the request-framework thread: sending, framing, dispatch,
// routing, clean-up, the pending-request list and the keep-alive object. SE_SubmitRequest, SE_QueueEvent,
// SE_GetEventMask, SE_GetEvent, SE_SetNotify, SE_GetFlags, SE_IsLongKind and DoesBoxSupportMessage may be
// called from any thread. The event queue has its own lock and calls the listener with none held. The
// inputs part's lock guards the configuration and the inputs against the clean-up for property calls from
// other threads.
//
// The path selector. The session's path (TBIL/Session/TBPath.h) makes it with the session, holds it and
// uninitialises it when the session goes; it is called on the execution context only. Its notices reach the
// session through a link object (CSE_TBDeviceLink, TBIL/Session/DeviceLink.h), which is the selector's
// control listener and the device property set its relay requests read; the link holds no reference on
// the session and stops passing calls on once the session is being destroyed, so a notice that crosses the
// session's end reaches nobody. What property reads from other threads need of the selector (the winning
// type, network type, relay id and address, bit-rate limit, lookup record) they take from the path's
// snapshot, which the session refreshes on the context after every call into the selector and every notice
// it handles; the lookup record of a lookup that completes without a notice (a direct or LAN path) is seen
// from the session's next control message on. The analytics field set is attached to the selector on the
// context before every connect and every lookup. InitWanDiscovery and SE_LogCpsData are the path's: they
// wait (bounded) until the selector has run them on the context, so their answers and written fields are
// there when they return.
//
// Owned state. The control channel (TBIL/Session/TBControlChannel.h) is a member: it keeps the framing of
// received bytes, the fixed and session keys and the client nonce, the sequence counter, the session id and
// header kind written into each message, and the supported-message list of the open reply; it asks the
// routing part (its host) only for the control connection, for the routing of a whole message and for the
// ending of the session when the bytes cannot be framed. The analytics object (TBIL/Session/TBDeviceAnalytics.h)
// is a member too: it keeps the analytics field set, the round-trip measurement and a stream's statistics under
// locks of its own and asks the session only for a ping on its thread and for event 139 when a measurement
// is complete. The keep-alive object (TBIL/Session/TBKeepAlive.h) is a member that keeps the ping budget,
// the reconnection window and the stall timer; the session is its host (ISE_TBKeepAliveHost), the receiver
// of its timers, and routes their expiries and the completion of its ping to it. The event queue
// (TBIL/Session/TBEventQueue.h) is a member holding the event mask, the queued events and the listener; the
// session implements ISE_TBEventQueue and its event calls by handing them on. Objects the session makes
// that only queue events on it (the HDMI object) see it as its event queue (TBIL/Session/TBDeviceEvents.h).
// The path (TBIL/Session/TBPath.h) is a member holding the path selector, its link and the snapshot of what
// the selector knows, under a lock of its own; it asks the session (ISE_TBPathHost) only for the context,
// the device-interface object and the analytics object. The property cache (TBIL/Session/TBPropertyCache.h)
// is a member holding the stored values of the device and the session (address, ports, user and password,
// finder id, device record, the client's texts, the connect's and stream's options, the private properties,
// the last-box record and the last client capabilities sent) under a lock of its own; the session's property
// calls ask its table first, and it asks the session (ISE_TBPropertyCacheHost) only for the path's lookup
// record and the connection configuration's bytes. The inputs part (TBIL/Session/TBDeviceInputs.h) is a
// member holding the configuration, the inputs, the current input's index and the HDMI object under a lock
// of its own; it sees the session only as the inputs do (ISE_TBInputHost). The event decoder
// (TBIL/Session/TBDeviceEventDecoder.h) is a member that turns the device's own events into queued events
// and endings; it keeps the live-streaming resolution and a take-over's peer identity and asks the session
// (ISE_TBDeviceEventDecoderHost) only for its event queue, its ending, the registered stream and the
// analytics object. The requests part (TBIL/Session/TBDeviceRequests.h) is a member without state that
// makes and submits the small commands (input change, credentials, busy events, infrared status, private
// messages); it asks the session (ISE_TBDeviceRequestsHost) for the request framework, its flags, the
// registered stream and the configuration, and the property cache for the user and the password. The stream
// decisions (TBIL/Session/TBClientCaps.h) are a member without state: the possible and actual stream mode,
// the live-streaming base address, the device's country and the client capabilities (166); they ask the
// session (ISE_TBClientCapsHost) for the request framework, the registered stream, the configuration and
// the library's configuration service, and read the property cache, the path, the channel and the inputs. The
// pending-request part (TBIL/Session/TBPendingRequests.h) is a member holding the requests that run, from
// submission to completion, and offering them every whole message; it asks the session
// (ISE_TBPendingRequestsHost) only for its context, the queuing of a submission from another thread on it and
// its event queue, and names the session as the requests' listener. The context stay
// (TBIL/Session/TBContextStay.h) is a member that decides when the idle session leaves its context's
// receivers and what the context's quit does; it asks the
// session (ISE_TBContextStayHost) for its context, the queuing of its leave and after-quit calls, its flags,
// its close and the close timer.
// The open part (TBIL/Session/TBDeviceOpen.h) is a member holding the open request, its messages (103, 198)
// and loads, the connection parameters, the relay's reply buffer, the error kept for the next connect and
// the open's wait for a previous clean-up; it asks the session (ISE_TBDeviceOpenHost) for its flags, the
// queuing of its connect and its endings, and drives the channel, the property cache, the path, the inputs,
// the keep-alive object, the analytics object, the context stay and the routing part (the control
// connection). The close part (TBIL/Session/TBDeviceClose.h) is a member holding the close request, its 104
// and the close timer; it asks the session (ISE_TBDeviceCloseHost) for its flags, its session id, the stop of
// its traffic and its ending.
// The connection part (TBIL/Session/TBDeviceConnection.h) is a member without state that takes the path
// selector's notices of the session's own connects and the control connection's peer close and timed receive
// (from the session's link) and hands each part what is its: a connect to the open, a connection closed to
// the open, then to the close, a peer close or a failure while reconnecting to the keep-alive object; it also
// gives the connection up, reconnects along the path and releases the connection; it asks the session
// (ISE_TBDeviceConnectionHost) only for its flags, its event queue and its ending.
// The properties part (TBIL/Session/TBDeviceProperties.h) is a member without state that answers the
// session's property calls: the property cache's table, then the session's own rows read and written through
// its other parts, then the configuration while the session is in use; it asks the session
// (ISE_TBDevicePropertiesHost) only for its flags.
// The health part (TBIL/Session/TBDeviceHealth.h) is a member holding the health check's query under a lock
// of its own; it writes the answer's status into the property cache's last-box record and asks the session
// (ISE_TBDeviceHealthHost) only for its context and its library's configuration service; the session is the
// query's listener and offers the part every notice that is neither its own nor its context's.
// The routing part (TBIL/Session/TBDeviceRouting.h) is a member holding the control connection; it takes the
// connection's bytes, hands the relay's reply or the channel what is theirs and routes every whole message
// to the pending requests and the event decoder; it asks the session (ISE_TBDeviceRoutingHost) only whether
// its path selector knows a connection, for the relay's reply and for its ending. Every part ends the
// session through one call, SignalCloseWith (ISE_TBSessionEnd, TBIL/Session/SessionHosts.h).
// The lifecycle part (TBIL/Session/TBDeviceLifecycle.h) is a member holding the flags word and the closing
// error; it runs the end signal and the clean-up and asks the session (ISE_TBLifecycleHost) for its context
// stay, the peer identity, the next path, the queuing of the clean-up, the release of the connection, the
// failing of the pending requests and the dropping of what the session learnt; it queues its events on the
// session.
// The stream part (TBIL/Session/TBDeviceStream.h) is a member holding the registered stream session under a
// lock of its own; it passes the stream's stall and timed receive on to the session (ISE_TBDeviceStreamHost)
// only while that stream is the registered one, and the session's stream calls (registration, restart, the
// stream's property rows, the close's stop) go to it; the clean-up takes the stream from it and stops it.
//
// Ownership. The device library's SE_CreateDevice hands out one reference. The session holds references on
// its context, the device-interface object, the path selector and its link (in its path), the control
// connection, every pending request (in its pending-request part), queued events (in its event queue), the
// configuration, the inputs and the HDMI object (in its inputs part) and the registered stream session (in its
// stream part). The listener is not referenced: its owner clears it (SE_SetNotify(null)) before it goes.
// While flags are set the context holds the session (it is subscribed for the quit message); an idle session
// leaves the context only after what its clean-up set going has run and no request of it is pending, so a
// stopping context never drops the messages that let its requests go (once the quit has been handled, what is
// still pending is cancelled with {105, 0x80030012} first). A close running when the quit comes gets its
// time-out again after it, as the quit stops every timer. At destruction the selector is uninitialised on the
// context (posted there, holding what it needs, when the last reference goes on another thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBClientCaps.h"
#include "TBIL/Session/TBContextStay.h"
#include "TBIL/Session/TBControlChannel.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceClose.h"
#include "TBIL/Session/TBDeviceConnection.h"
#include "TBIL/Session/TBDeviceEventDecoder.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBDeviceHealth.h"
#include "TBIL/Session/TBDeviceFlags.h"
#include "TBIL/Session/TBDeviceInputs.h"
#include "TBIL/Session/TBDeviceLifecycle.h"
#include "TBIL/Session/TBDeviceOpen.h"
#include "TBIL/Session/TBDeviceProperties.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "TBIL/Session/TBDeviceRequests.h"
#include "TBIL/Session/TBDeviceRouting.h"
#include "TBIL/Session/TBDeviceStream.h"
#include "TBIL/Session/TBEventQueue.h"
#include "TBIL/Session/TBKeepAlive.h"
#include "TBIL/Session/TBPath.h"
#include "TBIL/Session/TBPendingRequests.h"
#include "TBIL/Session/TBPropertyCache.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/TBConn.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

class CSE_TBIL;
class ISE_LogAnalytics;
class ISE_TBIL;
class ISE_TBStream;
class CSE_TBConfig;
class CSE_TBHDMI;
class CSE_TBInput;

class CSE_TBDevice final : public ISE_TBDevice,
                           public virtual ISE_SMNotify,
                           public virtual ISE_TBRequestSession,
                           public virtual ISE_TBEventQueue,
                           public ISE_TBStreamHost,
                           public ISE_TBInputHost,
                           private ISE_TBClientCapsHost,
                           private ISE_TBContextStayHost,
                           private ISE_TBDeviceAnalyticsHost,
                           private ISE_TBDeviceCloseHost,
                           private ISE_TBDeviceConnectionHost,
                           private ISE_TBDeviceEventDecoderHost,
                           private ISE_TBDeviceHealthHost,
                           private ISE_TBDeviceOpenHost,
                           private ISE_TBDevicePropertiesHost,
                           private ISE_TBDeviceRequestsHost,
                           private ISE_TBDeviceRoutingHost,
                           private ISE_TBDeviceStreamHost,
                           private ISE_TBKeepAliveHost,
                           private ISE_TBLifecycleHost,
                           private ISE_TBPendingRequestsHost,
                           private ISE_TBPathHost,
                           private ISE_TBPropertyCacheHost {
 public:
  static constexpr uint32_t kOpenTimeoutMs = CSE_TBDeviceOpen::kOpenTimeoutMs;
  static constexpr uint32_t kOpenWaitMs = CSE_TBDeviceOpen::kOpenWaitMs;  // a wait for a previous clean-up
  static constexpr uint32_t kCloseTimeoutMs = CSE_TBDeviceClose::kCloseTimeoutMs;  // a close with time-out 0
  static constexpr uint32_t kCloseMsgTimeoutMs = CSE_TBDeviceClose::kCloseMsgTimeoutMs;
  static constexpr uint32_t kClientCapsPayload = CSE_TBPropertyCache::kClientCapsPayload;
  // The close's timer id on the execution context (the keep-alive object's are 0, 2 and 3).
  enum ETimer : uint32_t { SE_TIMER_CLOSE = CSE_TBDeviceClose::kTimer };

  // A new idle session on context, made by device (the device-interface object); the caller owns the
  // returned reference. Null when an argument is missing or memory is short. The session makes its own path
  // selector, or takes selector (held; tests give their own) when one is given.
  static CSE_TBDevice* SE_Create(ISE_SMExecContext* context, ISE_TBIL* device, ISE_TBCPS* selector = nullptr);

  // Ids 0 (the session), 1 (its property set), 101 (its receiver side), 102 and 106 (its device
  // interface), each with a reference: 0x30000; others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // The properties part's (TBIL/Session/TBDeviceProperties.h): the property cache's table first
  // (TBIL/Session/TBPropertyCache.h), then the session's own rows, then the configuration while the session
  // is in use; any thread.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override {
    return m_properties.EnumProperties(position, id);
  }
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override { return m_properties.SetProperty(id, value); }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override { return m_properties.GetProperty(id, value); }

  SE::SE_Result SE_SetNotify(ISE_SMNotify* listener) override;
  // The player's field set (null is ignored): the selector gets it on the context before every connect
  // and lookup.
  void SE_SetStatsInterface(ISE_LogAnalytics* analytics) override { m_analytics.SetFieldSet(analytics); }
  // The path's (TBIL/Session/TBPath.h).
  SE::SE_Result SE_LogCpsData(SE::SE_Result result) override { return m_path.SE_LogCpsData(result); }
  uint32_t SE_GetEventMask() override;
  SE::SE_Result SE_GetEvent(ISE_SMPropSet** out) override;
  // The open part's (TBIL/Session/TBDeviceOpen.h).
  SE::SE_Result SE_Open(ISE_SMNotify* listener, ISE_SMRequest** out) override { return m_open.Open(listener, out); }
  // The close part's (TBIL/Session/TBDeviceClose.h).
  SE::SE_Result SE_Close(uint32_t ms, ISE_SMNotify* listener, ISE_SMRequest** out) override {
    return m_close.Close(ms, listener, out);
  }
  SE::SE_Result SE_LoadConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) override;
  SE::SE_Result SE_SaveConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) override;
  // The small commands are the requests part's (TBIL/Session/TBDeviceRequests.h).
  SE::SE_Result SE_ChangeSessionCredentials(ISE_SMNotify* listener, ISE_SMRequest** out) override {
    return m_requests.SE_ChangeSessionCredentials(listener, out);
  }
  // The client capabilities are the stream decisions' (TBIL/Session/TBClientCaps.h).
  SE::SE_Result SE_UpdateClientCaps(uint32_t videoBitRate, uint32_t frameRate, uint32_t audioBitRate,
                                    uint32_t remoteFrameRate, ISE_SMNotify* listener, ISE_SMRequest** out) override {
    return m_caps.SE_UpdateClientCaps(videoBitRate, frameRate, audioBitRate, remoteFrameRate, listener, out);
  }
  SE::SE_Result SE_ApplyClientCaps(ISE_SMNotify* listener, ISE_SMRequest** out) override {
    return m_caps.SE_ApplyClientCaps(listener, out);
  }
  uint8_t SE_IsMarigold30Supported() override;
  SE::SE_Result SE_RegisterForBoxBusyAsyncEvents(const _teSEBoxBusyAsyncEventTypes& type, ISE_SMNotify* listener,
                                                 ISE_SMRequest** out) override {
    return m_requests.SE_RegisterForBoxBusyAsyncEvents(type, listener, out);
  }
  SE::SE_Result SE_RestartStream(uint32_t mode, ISE_SMNotify* listener, ISE_SMRequest** out) override;
  // The property cache's (TBIL/Session/TBPropertyCache.h).
  uint8_t IsLocal() override { return m_props.IsLocal(); }
  void SE_GetLastBoxProperties(_tsLastBoxProp_& out) override;
  SE::SE_Result SE_GetMinPossibleVideoBitRate(uint32_t& out) override;
  SE::SE_Result SE_SendPvtMessage(ISE_SMPropSet* message, ISE_SMNotify* listener, ISE_SMRequest** out) override {
    return m_requests.SE_SendPvtMessage(message, listener, out);
  }
  // The path's (TBIL/Session/TBPath.h).
  SE::SE_Result InitWanDiscovery(ISE_SMData* finderId) override { return m_path.InitWanDiscovery(finderId); }
  // The health part's (TBIL/Session/TBDeviceHealth.h).
  SE::SE_Result InitHealthCheckRequest() override { return m_health.Start(); }
  SE::SE_Result SE_SetInternalIrStatus(uint8_t status, ISE_SMNotify* listener, ISE_SMRequest** out) override {
    return m_requests.SE_SetInternalIrStatus(status, listener, out);
  }

  // The routing of every notice that reaches the session (see the .cpp): 0x30000 when routed, 0x80030000
  // for a notice no route takes.
  SE::SE_Result OnNotify(SParams& params) override;
  // The control connection along the path (TBIL/Session/TBDeviceConnection.h): the selector's notices of the
  // session's own connects and the control connection's outcomes that are the session's own (a peer close, a
  // timed receive), which the session's link (TBIL/Session/DeviceLink.h) hands it on the request-framework
  // thread; the bytes are the routing part's (SE_Routing). It lives as long as the session.
  CSE_TBDeviceConnection& SE_Connection() { return m_connection; }
  // ISE_TBStreamHost: the registered stream's stall and timed receive (another stream's are ignored).
  void OnStreamStalled(ISE_TBStream* stream) override;
  void OnStreamRecvTimedOut(ISE_TBStream* stream) override;

  // ISE_TBRequestSession.
  ISE_SMExecContext* SE_GetExecContext() override { return m_context.Get(); }
  // Sending, the header kind and the supported-message list are the control channel's.
  ISE_SMError* SE_SendTBMessage(ISE_SMData* message) override { return m_channel.SE_SendTBMessage(message); }
  // The pending requests' (TBIL/Session/TBPendingRequests.h).
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) override { return m_pending.Submit(request); }
  uint8_t SE_IsLongKind() override { return m_channel.SE_IsLongKind(); }
  uint8_t DoesBoxSupportMessage(uint32_t type) override { return m_channel.DoesBoxSupportMessage(type); }

  // The received side of the control connection (TBIL/Session/TBDeviceRouting.h): the connection, its bytes
  // and the routing of whole messages (the path's link hands it the connection's reads). It lives as long as
  // the session.
  CSE_TBDeviceRouting& SE_Routing() { return m_routing; }
  // The keep-alive object (TBIL/Session/TBKeepAlive.h), to read; it lives as long as the session. Its calls
  // marked for any thread (the ping period; whether the delay before connecting again after a peer close
  // runs, which tests pass on a manual clock once it does) may be made from any thread, the others on the
  // request-framework thread only.
  const CSE_TBKeepAlive& SE_KeepAlive() const { return m_keepAlive; }

  // Registers (add 1) or unregisters (add 0) a pending request; a status change is queued either way.
  // Request-framework thread. 0x30000.
  SE::SE_Result SE_RegisterPendingRequest(CSE_SMRequest* request, uint8_t add) override {
    return m_pending.Register(request, add);
  }
  // Queues an event (any thread) on the event queue (TBIL/Session/TBEventQueue.h): the first change of
  // the mask from 0 notifies the listener once: {sender = the session, 1300, data = the session, value =
  // the mask}.
  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet* properties) override;
  // The completion of a request the session runs: its own slots first, then untracked message requests.
  void OnRequestComplete(ISE_SMRequest* request);

  // The lifecycle part's (TBIL/Session/TBDeviceLifecycle.h). Flags AND mask. Any thread.
  uint32_t SE_GetFlags(uint32_t mask) const override { return m_lifecycle.Flags(mask); }
  // Sets (set != 0) or clears the mask bits; clearing bit value 1 clears every flag. Setting the clean-up
  // flag subscribes the session to its context's quit message, setting the ready flag queues event 101;
  // clearing the last flag unsubscribes and queues event 104 (with the closing error as 1001 and the peer
  // identity as 1008 when there are) and a status change.
  void SE_SetFlags(uint32_t mask, uint8_t set) override { m_lifecycle.SetFlags(mask, set); }
  // Ends the session with error (may be null). While the open message (103) is outstanding on an open
  // session, the connection is released and the path selector's next path is asked for (the open's
  // OnNextConnect, queued on the context). Otherwise, when the clean-up is due (flag 2), the flag is cleared,
  // the error kept as the closing error and the clean-up queued on the context; else nothing.
  // Null, or the posting error (one reference for the caller).
  ISE_SMError* SE_SignalClose(ISE_SMError* error) { return m_lifecycle.SignalClose(error); }

  // The stream part's (TBIL/Session/TBDeviceStream.h). Makes stream the registered stream session (register
  // != 0; a reference is held; 0x30000), or forgets the registered one (register 0): 0x30000 when it was
  // stream, else 0x80030000.
  SE::SE_Result SE_RegisterPlayer(ISE_TBStream* stream, uint8_t reg) override;
  // The registered stream session with a reference for the caller, or null.
  ISE_TBStream* SE_GetRegisteredStream() override;

  // What the stream session uses to open its own connection along the session's path.
  // Asks the path selector for a connection for opener: the session itself (the control connection) or
  // a stream session (its ISE_SMNotify, interface 101, gets the notices). Null, or the error (one
  // reference for the caller).
  ISE_SMError* SE_OpenConnection(ISE_BaseEx* opener) override { return m_open.OpenConnection(opener, IsSelf(opener)); }
  // Sends the identification text on connection (the control connection names itself "Control...", any
  // other "Stream..."): the send's result; 0x80030000 without a connection.
  SE::SE_Result SE_SendConnectionIdentify(ISE_TB_Conn* connection) override {
    return m_open.SendConnectionIdentify(connection);
  }
  // Sends the relay-instance line on connection: the send's result; 0x80030000 when the path does not go
  // through a relay's shared port or the line cannot be made.
  SE::SE_Result SE_SendConnInitiationMsg(ISE_TB_Conn* connection) override {
    return m_open.SendConnInitiationMsg(connection);
  }
  // Judges the relay's reply received so far into data (TBIL/Session/OpenMessages.h): 0x30000 accepted;
  // 0x80030157 more is needed (a read of at least 1 more byte is asked of connection); any other code is a
  // refusal (errorText from the reply). A full buffer without a blank line is a refusal.
  SE::SE_Result HandleRelaySharedRIRespData(ISE_TB_Conn* connection, ISE_SMData* data,
                                            CSE_UAL_Desc8& errorText) override {
    return m_open.HandleRelayReply(connection, data, errorText);
  }
  // For a product-9 device: a stream connection of a TCP path gets a 10000 ms receive time-out (flag: use).
  void SE_SetDeviceSpecificTimeOut(ISE_TB_Conn* connection, uint8_t flag) override;
  // The path selector with a reference for the caller, or null. It is called on the execution context only.
  ISE_TBCPS* SE_GetPathSelector() override { return m_path.Selector().Detach(); }

  // The stream decisions (TBIL/Session/TBClientCaps.h): the actual mode of the stream that starts now (called
  // by the stream session); the device's country name in lower case into country (left as it was when
  // unknown).
  void SetActualStreamMode() override { m_caps.SetActualStreamMode(); }
  void GetTBBoxCountry(CSE_UAL_Desc8& country) override { m_caps.GetTBBoxCountry(country); }
  // The configuration service of the device library this session's device-interface object came from.
  ISE_ConfigService* SE_LibraryConfigService() override { return LibraryConfigService(); }
  // The stream's client capabilities (166) with what changed since the last message; the request (one
  // reference) in out, which stays as it was when nothing changed. 0x30000.
  SE::SE_Result SE_UpdateClientCaps(ISE_SMNotify* listener, CSE_TBMsgRequest*& out) override {
    return m_caps.SE_UpdateClientCaps(listener, out);
  }

  // The session's analytics object (TBIL/Session/TBDeviceAnalytics.h): the field set, the round-trip
  // measurement and a stream's records. Any thread; it lives as long as the session.
  CSE_TBDeviceAnalytics& SE_Analytics() override { return m_analytics; }

  // The session id the device assigned (0 = none), as the control channel writes it into every message.
  uint16_t SE_GetSessionId() const override { return m_channel.SE_GetSessionId(); }
  // The configuration with a reference for the caller, or null (the inputs part's).
  CSE_TBConfig* SE_GetConfig() override { return m_inputs.SE_GetConfig(); }

  // 0x30000 when input is the device's current one, else 0x80030000. Any thread.
  SE::SE_Result IsCurrentInput(CSE_TBInput* input) override { return m_inputs.IsCurrentInput(input); }
  // Makes input the device's current one (message 133, request kind 30; the requests part's); the request is
  // handed out in out (one reference) when given. The result of submitting.
  SE::SE_Result SE_ChangeInput(CSE_TBInput* input, ISE_SMNotify* listener, ISE_SMRequest** out) override {
    return m_requests.SE_ChangeInput(input, listener, out);
  }

 private:
  SE_MAKE_FRIENDS;
  CSE_TBDevice(ISE_SMExecContext* context, ISE_TBIL* device);
  ~CSE_TBDevice() override;

  bool OnContext() const { return m_context && m_context->SE_IsCurrent() == 1; }
  bool OpenOnContext() override { return OnContext(); }
  ISE_TBInputHost* OpenInputHost() override { return this; }
  bool IsSelf(ISE_BaseEx* sender) const { return sender == static_cast<const ISE_BaseEx*>(this); }
  void OnTimer(uint32_t id);
  // A request's completion on the context: the session's slots, its unregistration and the stay's wait.
  void FinishRequest(CSE_SMRequest* request);

  // The session's steps queued on its context behind what is queued there: a call bound to the session (held
  // until it has run, or been dropped with the loop's end), on the request-framework thread at its turn.
  // Null, or a new error {6, the context's failure} (one reference for the caller) when the context takes no
  // more calls.
  ISE_SMError* PostCall(SE_SMCall call);
  // The parts' steps: the stay's leave and after-quit calls, a submission from another thread (the request
  // held with the call) and the open's connect.
  ISE_SMError* PostLeave() override { return PostCall([this] { m_stay.OnLeaveCall(); }); }
  ISE_SMError* PostAfterQuit() override { return PostCall([this] { m_stay.OnAfterQuit(); }); }
  ISE_SMError* PostSubmit(CSE_SMRequest* request) override;
  ISE_SMError* PostConnect() override { return PostCall([this] { m_open.OnConnectCall(); }); }
  // After the context's quit has stopped every timer: a running close gets its time-out again (the context
  // stay's call, TBDeviceKeepAlive.cpp).
  void RearmCloseTimer() override { m_close.RearmTimer(); }
  // The stream part's side of the session: the registered stream's stall and timed receive go to the
  // keep-alive object.
  void RegisteredStreamStalled() override { m_keepAlive.OnStreamError(); }
  void RegisteredStreamRecvTimedOut() override { m_keepAlive.OnStreamTimeout(); }

  // The path's side of the session: the device-interface object its selector is initialised with (the
  // context and the analytics object are the calls above).
  ISE_TBIL* PathDeviceInterface() override { return m_device.Get(); }

  // A "connection" configuration value read as a number and cut to its low byte; 0 without one.
  uint8_t ConnectionConfigByte(const char* name);
  // The configuration service of the device library this session's device-interface object came from (not
  // held), or null: none, that library is not initialised, or the session was made without such an object;
  // library (when given) tells whether that library is initialised.
  ISE_ConfigService* LibraryConfigService(bool* library = nullptr) override;
  SE_HTTP::SE_HttpManagerSlot& LibraryHttpLayer() override;

  // A lost control connection and its giving up are the connection part's (TBIL/Session/TBDeviceConnection.h).
  void OnConnectionClosed(ISE_SMError* error) override { m_connection.OnConnectionClosed(error); }
  // Closes the connection through the path selector and queues event 1 with error.
  void OnConnectionError(ISE_SMError* error) override { m_connection.GiveUp(error); }
  void SignalCloseWith(ISE_SMError* error) override;

  // The keep-alive object's side of the session (TBDeviceKeepAlive.cpp).
  bool KeepAliveConnected() override { return m_routing.Connection() != nullptr; }
  CSE_TBRequest* KeepAliveNewPing() override;
  bool KeepAliveClosing() override { return m_close.Closing(); }
  void KeepAliveReconnect() override { m_connection.Reconnect(); }

  // The routing part's side of the session (TBDevice.cpp): the path check of a read (the connection part's)
  // and the relay's reply.
  bool RouteOnPath(ISE_TB_Conn* connection) override { return m_connection.OnPath(connection); }
  bool RouteRelayReply(ISE_SMData* data) override;

  // The property cache's side of the session: the path's lookup record and the connection configuration.
  SE_Ref<ISE_SMPropSet> PropsLookupRecord() override { return m_path.LookupRecord(); }
  uint8_t PropsConnectionConfigByte(const char* name) override { return ConnectionConfigByte(name); }

  // The close part's side of the session (TBDeviceKeepAlive.cpp): the selector and the registered stream stop;
  // the session id is forgotten once the close message has completed.
  void CloseStopTraffic() override;
  void CloseForgetSessionId() override { m_channel.SE_SetSessionId(0); }

  // The analytics object's side of the session (TBDeviceKeepAlive.cpp).
  void PingForRoundTrip() override;
  void OnRoundTripMeasured() override;

  // The lifecycle part's side of the session (TBDevice.cpp): the context stay, the peer identity, the next
  // path, the clean-up's queuing and what the clean-up does to the other parts.
  void LifecycleStay(bool quit) override;
  SE_Ref<ISE_SMPropSet> LifecycleLeave(bool peer) override;
  bool LifecycleNextPath(ISE_SMError* error, ISE_SMError*& posting) override;
  ISE_SMError* PostCleanup() override { return PostCall([this] { m_lifecycle.OnCleanup(); }); }
  void CleanupReleaseConnection() override;
  void CleanupFailPending(ISE_SMError* cancelled) override { m_pending.CancelAll(cancelled); }
  void CleanupForget() override;

  SE_Ref<ISE_SMExecContext> m_context;
  SE_Ref<ISE_TBIL> m_device;
  // m_device's own kind, for the shared client capabilities and its library's record; may be null.
  CSE_TBIL* m_library = nullptr;

  // The control connection, its bytes and the routing of whole messages (request-framework thread; whether
  // there is a connection, any thread). It is the channel's host, so it is made first.
  CSE_TBDeviceRouting m_routing{*this, {m_channel, m_pending, m_eventDecoder}};
  // The control channel: framing, keys, numbering and the supported-message list (its own threads' rules).
  CSE_TBControlChannel m_channel{m_routing.ChannelHost()};

  // The flags word (any thread) and the closing error (request-framework thread): the end signal and the
  // clean-up.
  CSE_TBDeviceLifecycle m_lifecycle{*this};
  // The requests running, each registered from its submission until its completion (request-framework thread).
  CSE_TBPendingRequests m_pending{*this};
  // The session's stay among its context's receivers and its answer to the context's quit
  // (request-framework thread).
  CSE_TBContextStay m_stay{*this, m_pending};

  // The close request, its message (104) and its timer (request-framework thread; whether it runs, any thread).
  CSE_TBDeviceClose m_close{*this};

  // Keep-alive (request-framework thread): the pings, the reconnection window and the stall timer; the
  // ping period (property 250) is read and written from any thread.
  CSE_TBKeepAlive m_keepAlive{*this};

  // The stored values of the device and the session (texts, records, options, the last-box record and the
  // last client capabilities sent), under the cache's own lock and atomics; read and written from any thread.
  CSE_TBPropertyCache m_props{*this};

  // The small commands (input change, credentials, busy events, infrared status, private messages); no state.
  CSE_TBDeviceRequests m_requests{*this, m_props};

  // The path selector, its link (the selector's control listener and the property set its relay requests
  // read) and the snapshot of what it knows, under the path's own lock; the selector is called on the
  // request-framework thread only.
  CSE_TBPath m_path{*this};

  // The registered stream session, under the part's own lock.
  CSE_TBDeviceStream m_stream{*this};

  // The configuration, the inputs, the current input's index and the HDMI object, under the part's own lock.
  CSE_TBDeviceInputs m_inputs{*this};
  // The decoding of the device's own events into queued events; it keeps the live-streaming resolution and
  // the identity of a viewer who took the stream over (request-framework thread).
  CSE_TBDeviceEventDecoder m_eventDecoder{*this, m_inputs};
  // The stream decisions and the client capabilities; no state of their own.
  CSE_TBClientCaps m_caps{*this, m_library, {m_props, m_path, m_channel, m_inputs}};

  // The event mask, the queued events and the listener, under the queue's own lock.
  CSE_TBEventQueue m_events{static_cast<ISE_BaseEx*>(this)};

  // The open request, its messages and loads, the connection parameters, the relay's reply and the error kept
  // for the next connect, and the open's wait for a previous clean-up (request-framework thread; whether an
  // open runs, any thread).
  CSE_TBDeviceOpen m_open{*this, {m_channel, m_props, m_path, m_inputs, m_keepAlive, m_analytics, m_stay, m_routing}};

  // The analytics field set, the round-trip measurement and the stream statistics, each under a lock of
  // the object's own.
  CSE_TBDeviceAnalytics m_analytics{*this};

  // The health check's query, under the part's own lock.
  CSE_TBDeviceHealth m_health{*this, m_props};

  // The control connection along the path: the selector's notices, the connection's outcomes, its loss, the
  // reconnection and its release; no state of its own (request-framework thread).
  CSE_TBDeviceConnection m_connection{*this, {m_path, m_routing, m_open, m_close, m_keepAlive, m_props}};

  // The session as a property set: the enumeration table and the session's own rows read and written through
  // its other parts; no state of its own (any thread).
  CSE_TBDeviceProperties m_properties{
      *this,
      m_library,
      {m_props, m_path, m_channel, m_keepAlive, m_analytics, m_open, m_close, m_routing, m_inputs, m_stream, m_caps}};
};
