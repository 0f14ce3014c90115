// The labels under which the device-layer tests record typed calls in their logs: a connection's outcomes
// (ISE_TBConnListener), the path selector's notices to its listeners (ISE_TBPathListener) and its attempts'
// (ISE_TBAttemptListener), and the stream's troubles told to its device session (ISE_TBStreamHost). They
// are the tests' own numbers: no engine code sends them.
#pragma once

#include <cstdint>

namespace SE_TBTestNotice {
constexpr uint32_t kConnFailed = 1400;     // OnConnFailed, OnPathFailed, OnAttemptFailed
constexpr uint32_t kConnected = 1402;      // OnConnected, OnPathConnected, OnAttemptConnected
constexpr uint32_t kConnClosed = 1403;     // OnConnClosed, OnPathClosed, OnAttemptClosed
constexpr uint32_t kBytesReceived = 1404;  // OnConnBytes
constexpr uint32_t kPeerClosed = 1405;     // OnConnPeerClosed
constexpr uint32_t kStreamError = 1406;    // OnStreamStalled
constexpr uint32_t kStreamTimeout = 1407;  // OnConnRecvTimedOut, OnStreamRecvTimedOut
constexpr uint32_t kPathSelector = 1450;   // OnPathSelecting
}  // namespace SE_TBTestNotice
