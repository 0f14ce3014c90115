// SE::ISE_WebRequest: one GET of a web address over the engine's HTTP layer, for the user interface's own
// fetches (the network wake-up, the pages of its web views), which the facade has no part for. The engine
// entry makes it (SE_Engine::SE_CreateWebRequest): a plain connection of its own to the address's host, with
// its own worker thread, and the one GET request on it (not cached). Nothing is sent before SE_Send.
//
// What the listener sees, all on the request's worker thread, with no lock of the request held:
//   OnWebResponse  once, before the first body piece (or just before the end when there is no body), with
//                  the response's header text as received (every header block, line ends included, status
//                  line first); not at all when no response head arrived;
//   OnWebData      once per body piece (a gzip-encoded body arrives inflated; pieces of 0 bytes can occur);
//   OnWebEnd       exactly once for a sent request, with how it ended; an HTTP error status is not a
//                  failure (the request ends SE_WEB_DONE and the status is in the header text).
// The listener is not reference counted: it must stay valid until SE_Close has returned.
//
// Threads: SE_Send, SE_Cancel and SE_Close are called on one thread of the user interface's (not from a
// listener call). Ownership: the entry hands out one reference, which the caller releases after SE_Close.
#pragma once

#include <cstdint>

#include "Base/Base.h"

namespace SE {

// How a sent web request ended.
enum _WEB_REQUEST_END_E : int32_t {
  SE_WEB_DONE = 0,               // the response was read to its end (whatever its HTTP status)
  SE_WEB_CANCELLED = 1,          // cancelled (SE_Cancel), or not performed because the request was closed
  SE_WEB_TIMED_OUT = 2,          // the total or the connect time-out ran out
  SE_WEB_HOST_NOT_RESOLVED = 3,  // the host name was not found, or host resolution is switched off
  SE_WEB_CONNECT_FAILED = 4,     // no connection to the host
  SE_WEB_FAILED = 5,             // any other failure (the connection lost, a response cut short, ...)
};

// The callback interface of a web request's user (see above for the thread and the order).
class ISE_WebRequestListener {
 public:
  virtual void OnWebResponse(const char* head, uint32_t length) = 0;
  virtual void OnWebData(const uint8_t* data, uint32_t length) = 0;
  virtual void OnWebEnd(_WEB_REQUEST_END_E end) = 0;

 protected:
  virtual ~ISE_WebRequestListener() = default;
};

class ISE_WebRequest : public ISE_Base {
 public:
  // Queues the GET with its total and connect time-outs in milliseconds. A result below zero when it could
  // not be queued (then OnWebEnd does not come).
  virtual SE_Result SE_Send(int32_t totalTimeoutMs, int32_t connectTimeoutMs) = 0;
  // No waiting: a request not started yet ends SE_WEB_CANCELLED without traffic, a running transfer is
  // aborted and ends SE_WEB_CANCELLED.
  virtual void SE_Cancel() = 0;
  // Stops the worker and waits until it has ended: the transfer in progress runs to its end (or to its
  // time-out), a request not started yet ends SE_WEB_CANCELLED. Nothing more reaches the listener after it.
  // Does nothing the second time.
  virtual void SE_Close() = 0;

 protected:
  ~ISE_WebRequest() override = default;
};

}  // namespace SE
