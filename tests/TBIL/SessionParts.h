// The parts of a device session wired together as the session wires them, for a test host that stands in for
// the session: the event decoder, the routing part (which holds the control connection), the control
// channel, the property cache, the path, the inputs, the keep-alive object, the analytics object, the
// pending requests, the context stay and the open. Host is the test's double of the session's side; it
// implements every part's host interface and owns the bundle as a member, so the parts end before it does.
#pragma once

#include "TBIL/Session/TBContextStay.h"
#include "TBIL/Session/TBControlChannel.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceEventDecoder.h"
#include "TBIL/Session/TBDeviceInputs.h"
#include "TBIL/Session/TBDeviceOpen.h"
#include "TBIL/Session/TBDeviceRouting.h"
#include "TBIL/Session/TBKeepAlive.h"
#include "TBIL/Session/TBPath.h"
#include "TBIL/Session/TBPendingRequests.h"
#include "TBIL/Session/TBPropertyCache.h"

namespace SE_TBTest {

template <class Host>
struct SessionParts {
  explicit SessionParts(Host& host)
      : decoder{host, inputs},
        routing{host, {channel, pending, decoder}},
        channel{routing.ChannelHost()},
        props{host},
        path{host},
        inputs{host},
        keepAlive{host},
        analytics{host},
        pending{host},
        stay{host, pending},
        open{host, {channel, props, path, inputs, keepAlive, analytics, stay, routing}} {}
  SessionParts(const SessionParts&) = delete;
  SessionParts& operator=(const SessionParts&) = delete;

  // The routing holds the control connection and is the channel's host, so it is made before the channel.
  CSE_TBDeviceEventDecoder decoder;
  CSE_TBDeviceRouting routing;
  CSE_TBControlChannel channel;
  CSE_TBPropertyCache props;
  CSE_TBPath path;
  CSE_TBDeviceInputs inputs;
  CSE_TBKeepAlive keepAlive;
  CSE_TBDeviceAnalytics analytics;
  CSE_TBPendingRequests pending;
  CSE_TBContextStay stay;
  CSE_TBDeviceOpen open;
};

}  // namespace SE_TBTest
