// The local HTTP/1.1 server through which a device on the local network fetches media from this machine.
//
// Components register an object owner under a name (ISE_HttpObjectManager::RegisterOwner) and start a
// server on a port. A request's path names the owner in its first segment; the rest of the path, exactly
// as received, is the object path handed to that owner. The owner writes the whole response (status line,
// header lines, empty line, body) through the handler it is given. The server itself answers only
// "400 Bad Request" (a request it cannot parse) and "404 Not Found" (no owner of that name), each with
// "Content-Length: 0".
//
// Connections persist (HTTP/1.1, or HTTP/1.0 with "Connection: keep-alive"; any other HTTP/1.0 request
// ends its connection after the reply). The request version handed to owners is always "HTTP/1.0" or
// "HTTP/1.1": a request with another version, or with a CR or LF that does not end a line, is answered 400
// and its connection closed. So is a request whose end could be read in more than one way (a header name
// with a blank before its colon, two "Content-Length" lines); one with a chunked body, which the server
// does not decode, is answered "501 Not Implemented" and its connection closed. Header names ("Range",
// "Content-Length", "Connection") match in any letter case. A connection holds a bounded number of waiting
// requests and reads no more until its owner has taken one. A connection with no request in progress for
// longer than the setting "http_server.idle_timeout_ms" is closed, and so is one whose client takes no byte
// of a reply for longer than "http_server.send_timeout_ms" (the write then fails). Each client address
// holds at most the number of connections "http_server.max_connections_per_client" allows and the server
// at most "http_server.max_connections", a new connection beyond a cap taking the place of the quietest
// one that is idle or whose reply waits for its client (see UAL/Settings.h). A request whose owner is at
// work is never cut.
//
// Threads: the network thread reports socket events; each server has one message-loop thread that accepts
// clients and parses received bytes; each client connection has a thread of its own that calls the owners
// and writes the responses, one request after the other in arrival order. Owners therefore run
// concurrently for different connections and must be safe for that.
//
// Object paths are identifiers for the owner (for the media owner: indices and a file name). An owner must
// never join them onto a filesystem path. The peer's address is handed over with every request so an owner
// can refuse anyone but the device it serves.
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/Base.h"
#include "NAL/NetMgr.h"
#include "SM/PropSet.h"
#include "SM/SharedInstance.h"
#include "UAL/Desc.h"

class CSE_HttpServerManager;

// Where one engine's manager lives: made by its first user, destroyed with its last reference. An engine
// context holds one (Engine/EngineContext.h); the slot outlives every manager, server and connection made
// through it. net names the socket manager slot of the same engine, whose sockets the manager's servers
// and connections use: the context sets it as it is made, and
// it is never changed afterwards. A manager cannot be made in a slot that names none. This layer keeps no
// slot of its own: every user is handed one (the outermost callers the default engine context's).
struct SE_HttpServerManagerSlot : SE_SharedInstance<CSE_HttpServerManager> {
  std::atomic<SE_NAL::SE_NetMgrSlot*> net{nullptr};
};

// Status lines GetBasicHeader writes.
enum _HTTP_STATUS_CODE_E : uint32_t {
  SE_HTTP_STATUS_OK = 0,                     // "200 OK"
  SE_HTTP_STATUS_NOT_FOUND = 1,              // "404 Not Found"
  SE_HTTP_STATUS_BAD_REQUEST = 2,            // "400 Bad Request"
  SE_HTTP_STATUS_PARTIAL_CONTENT = 3,        // "206 Partial Content"
  SE_HTTP_STATUS_INTERNAL_ERROR = 4,         // "500 Internal Server Error"
};

// Header names AppendHeader writes before the value.
enum _HTTP_HEADER_KEY_E : uint32_t {
  SE_HTTP_HEADER_SERVER = 0,          // "Server: "
  SE_HTTP_HEADER_CONTENT_TYPE = 1,    // "Content-Type: "
  SE_HTTP_HEADER_CONTENT_LENGTH = 2,  // "Content-Length: "
  SE_HTTP_HEADER_CONNECTION = 3,      // "Connection: "
  SE_HTTP_HEADER_DATE = 4,            // "Date: "
  SE_HTTP_HEADER_ACCEPT_RANGES = 5,   // "Accept-Ranges: "
  SE_HTTP_HEADER_CONTENT_RANGE = 6,   // "Content-Range: "
};

// Property ids of a request (a property set handed to the owner).
enum _HTTP_REQUEST_PROPERTY_E : int32_t {
  SE_HTTP_REQ_VERSION = 0,       // protocol version of the request line (e.g. HTTP/1.1), 8-bit string
  SE_HTTP_REQ_METHOD = 1,        // method (GET, HEAD, ...), 8-bit string
  SE_HTTP_REQ_OWNER = 2,         // owner name: the first path segment, 8-bit string
  SE_HTTP_REQ_OBJECT_PATH = 3,   // the rest of the path after the owner name and its slash, as received
  SE_HTTP_REQ_RANGE = 4,         // value of a "Range" line, text after its colon (leading space kept)
  SE_HTTP_REQ_BODY = 5,          // the body (ISE_SMData) when "Content-Length" is above 0
  SE_HTTP_REQ_PEER_ADDRESS = 6,  // the client's IPv4 address, dotted text, 8-bit string
};

// Implemented by the server connection and handed to owners. Each call sends length bytes to the client
// and returns once they are sent: 0x10000 (all sent), a socket-layer failure code, or 0x80170001 once the
// connection is being stopped. A client that takes none of the bytes for "http_server.send_timeout_ms"
// gets the socket layer's time-out code (0x8001000c): its connection is closed and every later call fails
// at once. context is not used. Owners write the header block with OnHttpHeader and each piece of the
// body with OnHttpData.
class ISE_HttpObjectHandler : public virtual ISE_BaseEx {
 public:
  virtual SE::SE_Result OnHttpHeader(const uint8_t* context, const uint8_t* bytes, uint32_t length) = 0;
  virtual SE::SE_Result OnHttpData(const uint8_t* context, const uint8_t* bytes, uint32_t length) = 0;

 protected:
  ~ISE_HttpObjectHandler() override = default;
};

// Implemented by the components that serve objects. GetObject runs on the client connection's thread; it
// reads the request's properties and writes exactly one response through handler, then returns. A failure
// result says the response may be incomplete (a body cut short): the server then serves nothing more on
// that connection and closes it, since the client could not find where the response ends. The server
// holds a reference on the owner during the call.
class ISE_HttpObjectOwner : public virtual ISE_BaseEx {
 public:
  virtual SE::SE_Result GetObject(ISE_HttpObjectHandler* handler, ISE_SMPropSet* request,
                                  const uint8_t* context) const = 0;

 protected:
  ~ISE_HttpObjectOwner() override = default;
};

class ISE_HttpObjectManager : public virtual ISE_BaseEx {
 public:
  // The manager of slot with one more reference for the caller (made when there is none, taking a
  // reference on the socket layer in the slot's socket manager slot); null when it cannot be made. The
  // engine's own code is given its slot (or manager) by its engine context; the outermost callers pass the
  // default context's (SE::CSE_EngineContext::Default().HttpServerManagerSlot()).
  static ISE_HttpObjectManager* GetHandle(SE_HttpServerManagerSlot& slot);

  // Starts (or counts one more start of) the server of port, listening on every interface. 0x80170000 for
  // port 0; otherwise 0, also when the server could not listen (the port is in use, for example).
  virtual SE::SE_Result StartHttpServer(uint16_t port) = 0;
  // Counts one stop; the stop matching the last outstanding start stops and removes the server.
  // 0x80170000 for port 0, otherwise 0.
  virtual SE::SE_Result StopHttpServer(uint16_t port) = 0;
  // Registers owner under name (a reference is kept; a name already registered gets the new owner).
  // 0x80170000 for an empty name, a name containing a zero byte, or a null owner; otherwise 0.
  virtual SE::SE_Result RegisterOwner(const CSE_UAL_Desc8& name, ISE_HttpObjectOwner* owner) = 0;
  // Removes the owner of name (its reference is given back). 0x80170000 for an empty name, otherwise 0.
  virtual SE::SE_Result UnRegisterOwner(const CSE_UAL_Desc8& name) = 0;
  // The owner of name (exact, case-sensitive) with one more reference in *owner: 0x170000; unknown name,
  // empty name or null out: 0x80170000.
  virtual SE::SE_Result RetreiveOwner(const CSE_UAL_Desc8& name, ISE_HttpObjectOwner** owner) = 0;

 protected:
  ~ISE_HttpObjectManager() override = default;
};

// Formatting helpers for owners.
class ISE_HttpServerHelper {
 public:
  // Appends version, one space, the status text and "\r\n": 0x170000; a status above 4 appends nothing
  // and gives 0x80170000.
  static SE::SE_Result GetBasicHeader(const CSE_UAL_Desc8& version, _HTTP_STATUS_CODE_E status, CSE_UAL_Desc8& out);
  // Appends the key's text, value and "\r\n": 0x170000; a key above 6 appends nothing and gives 0x80170000.
  static SE::SE_Result AppendHeader(_HTTP_HEADER_KEY_E key, const CSE_UAL_Desc8& value, CSE_UAL_Desc8& out);
  // Appends "\r\n", the empty line that ends the header block. 0x170000.
  static SE::SE_Result CommitHeader(CSE_UAL_Desc8& out);
};
