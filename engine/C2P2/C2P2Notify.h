// The copy-to/play-to vocabulary shared with the user interface: request, event and error kinds, and the
// listener through which every outcome is reported.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "Json/KeyValueSet.h"

namespace SE_C2P2 {

class ISE_C2P2MediaSession;

// Request kinds a session turns into HTTP requests (1 is the client's capabilities request).
enum _C2P2_REQ_TYPE_E : int32_t {
  C2P2_REQ_CREATE_SESSION = 0,
  C2P2_REQ_SERVER_CAPS = 1,
  C2P2_REQ_APPEND = 2,
  C2P2_REQ_START = 3,
  C2P2_REQ_GET_CONFIG = 4,
  C2P2_REQ_STOP = 5,
  C2P2_REQ_PAUSE = 6,
  C2P2_REQ_RESUME = 7,
  C2P2_REQ_REMOVE = 8,
  C2P2_REQ_CLEAR = 9,
  C2P2_REQ_GET_LIST = 10,
  C2P2_REQ_GET_STATE = 11,
  C2P2_REQ_CLOSE_SESSION = 12,
  C2P2_REQ_GET_EVENTS = 13,
  C2P2_REQ_INSERT_BEFORE = 14,
  C2P2_REQ_INSERT_AFTER = 15,
};

// Events of the device's event list.
enum _C2P2_EVENT_TYPE_E : int32_t {
  C2P2_EVENT_SESSION_CLOSED = 1,   // "sessionclosed"
  C2P2_EVENT_PLAYER_STATUS = 2,    // "playerstatus"
  C2P2_EVENT_PLAYLIST_STATUS = 3,  // "playliststatus"
  C2P2_EVENT_COPIER_STATUS = 4,    // "copierstatus"
  C2P2_EVENT_COPYLIST_STATUS = 5,  // "copyliststatus"
};

// Error classes, chosen from the device's numeric "errorid" (see SE_C2P2ErrorClass).
enum _C2P2_ERROR_TYPE_E : int32_t {
  C2P2_ERROR_0XX = 0,
  C2P2_ERROR_1XX = 1,
  C2P2_ERROR_2XX = 2,
  C2P2_ERROR_3XX = 3,
  C2P2_ERROR_4XX = 4,
  C2P2_ERROR_5XX = 5,
};

// Session types (key 2 "sessionType" of the creation details).
enum _C2P2_SESSION_TYPE_E : uint32_t {
  C2P2_SESSION_PLAY_TO = 1,
  C2P2_SESSION_AUTO_COPY_TO = 2,
  C2P2_SESSION_COPY_TO = 3,
};

// The class of a device error id: n01-n98 of the hundreds 0-5 give class n; every other number (n99, n00,
// above 598, negative) gives class 0.
_C2P2_ERROR_TYPE_E SE_C2P2ErrorClass(int32_t errorId);

// Implemented by the user of the client (not reference counted). Calls arrive on HTTP connection threads,
// several at once, with none of the engine's locks held; the listener hands them over to its own thread. An
// info set, when not null, comes with one reference that the listener releases. The session pointer names
// the session; the listener must not release the last reference to a session (or to its client) from
// inside a call.
class ISE_C2P2Notify {
 public:
  // The reply to one request; session null for the capabilities request (kind 1).
  virtual void OnRequestComplete(const ISE_C2P2MediaSession* session, _C2P2_REQ_TYPE_E kind, SE::SE_Result result,
                                 ISE_KeyValueSet* info) = 0;
  // One event of the device's event list.
  virtual void OnEvent(const ISE_C2P2MediaSession* session, _C2P2_EVENT_TYPE_E kind, ISE_KeyValueSet* info) = 0;
  // An error of the device's event list, or the failure of the events request (class 2, errorid 204).
  virtual void OnError(const ISE_C2P2MediaSession* session, _C2P2_ERROR_TYPE_E kind, ISE_KeyValueSet* info) = 0;

 protected:
  virtual ~ISE_C2P2Notify() = default;
};

}  // namespace SE_C2P2
