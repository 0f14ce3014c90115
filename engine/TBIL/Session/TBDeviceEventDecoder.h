// CSE_TBDeviceEventDecoder: what a device session makes of the device's own events, the messages of type 101
// that no pending request consumed.
//
// Each event is read from its payload, with the length each needs checked first (an event too short is
// logged and dropped), and becomes a queued event of the session (TBIL/Session/TBDeviceEvents.h) with its
// fields as properties: the plain events 4, 7, 11, 12 and 14-18 (as 1000 + id) and 8; the check (5), whose
// value other than 1 also ends the session; the busy state (9); a changed channel (10), which the input it
// names takes first; the audio tracks (20), which the current input takes first; the live-streaming details
// (29), whose resolution is kept (HttpVideoResolution) and passed to the analytics object; a private
// message's reply (31); and the busy event (32) with its kind's values. The HDMI status (33) goes to the
// HDMI object, when one was made. The device's end of the session (0) ends it. The stream event (6) ends
// the session with the code of its reason while the registered stream wants errors handled (a restarting
// stream excepted for reason 0); a take-over by another viewer (16, 32) ends it regardless and keeps the
// viewer's identity for the ending (TakePeerIdentity). Other ids are ignored.
//
// What it needs of the session goes through ISE_TBDeviceEventDecoderHost: the event queue, the ending, the
// registered stream and the analytics object. The inputs and the HDMI object it takes from the session's
// inputs part (TBIL/Session/TBDeviceInputs.h).
//
// Threads. OnDeviceEvent and TakePeerIdentity run on the session's request-framework thread;
// HttpVideoResolution may be read from any thread. No lock is held; the host is called directly.
//
// Ownership. The session owns the object (a member) and outlives it; the object holds the peer identity of
// the last take-over (one reference) until it is taken, and nothing of the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "Base/Base.h"
#include "SM/PropSet.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "UAL/Data.h"

class CSE_TBDeviceInputs;
class ISE_TBStream;

// The session's side of the event decoder. Request-framework thread.
class ISE_TBDeviceEventDecoderHost : public virtual ISE_TBEventQueue, public virtual ISE_TBSessionEnd {
 public:
  // The registered stream session with a reference for the caller, or null.
  virtual ISE_TBStream* SE_GetRegisteredStream() = 0;
  // The analytics object: the live-streaming details are logged there.
  virtual CSE_TBDeviceAnalytics& SE_Analytics() = 0;

 protected:
  ~ISE_TBDeviceEventDecoderHost() = default;
};

class CSE_TBDeviceEventDecoder {
 public:
  CSE_TBDeviceEventDecoder(ISE_TBDeviceEventDecoderHost& host, CSE_TBDeviceInputs& inputs)
      : m_host(host), m_inputs(inputs) {}
  CSE_TBDeviceEventDecoder(const CSE_TBDeviceEventDecoder&) = delete;
  CSE_TBDeviceEventDecoder& operator=(const CSE_TBDeviceEventDecoder&) = delete;

  // A whole, deciphered device event (type 101) that no request consumed.
  void OnDeviceEvent(ISE_SMData* message);
  // The video resolution of the last live-streaming details (event 29), 0 before any. Any thread.
  uint32_t HttpVideoResolution() const { return m_httpVideoResolution.load(); }
  // The identity of the viewer who took the stream over, kept for the session's ending, or none; it is
  // forgotten here.
  SE_Ref<ISE_SMPropSet> TakePeerIdentity() { return std::move(m_peerIdentity); }

 private:
  void OnStreamEvent(uint32_t reason, const uint8_t* payload, uint32_t length);

  ISE_TBDeviceEventDecoderHost& m_host;
  CSE_TBDeviceInputs& m_inputs;
  std::atomic<uint32_t> m_httpVideoResolution{0};
  SE_Ref<ISE_SMPropSet> m_peerIdentity;
};
