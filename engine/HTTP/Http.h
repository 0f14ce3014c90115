// The engine's HTTP client layer: connections, requests, responses and the listener that receives them.
//
// A manager (reached through the static facade ISE_HttpManager) starts libcurl, owns the response cache
// and the optional proxy, and makes connections. Each manager lives in a slot (SE_HttpManagerSlot): every
// engine context has one of its own (Engine/EngineContext.h). This layer keeps no slot of its own and every
// operation names the slot it works on: users are handed their engine context's, and the outermost callers
// pass the default context's. Two slots' managers share nothing but libcurl's global state, which libcurl
// counts itself. A connection is one worker thread with one libcurl easy handle and a queue of requests,
// performed one at a time in the order they were sent; connections run in parallel. Only http and https
// URLs are performed; TLS peer and host verification are always on.
//
// What a user sees of one request, all on the connection's worker thread:
//   OnHttpResponse  once, before the first body chunk (or just before completion when there is no body);
//                   not at all when no response head arrived;
//   OnHttpData      once per body chunk; a gzip-encoded body (Content-Encoding " gzip") arrives inflated,
//                   in pieces of at most 32768 bytes (pieces of 0 bytes can occur);
//   OnHttpComplete  exactly once for every request the worker takes from its queue while the listener is
//                   registered, and for every request still queued when the connection stops (with
//                   SE_HTTP_CANCELLED), unless SE_InitiateClose has unregistered the listener.
// No callback runs with a lock of the request or the connection held (the listener is checked under the
// request's lock, the lock released, then the call made). From inside OnHttpResponse or OnHttpData the
// request's set-up operations (adding a header, setting the body, cloning, sending again) are refused with
// SE_HTTP_FAIL; SE_HttpCancelRequest may be called, and SE_InitiateClose, which then does not wait for the
// call it is made from. From OnHttpComplete a listener may call SE_InitiateClose or SE_Close of its
// connection (neither waits for the worker it runs on). HTTP status codes are not results: a 404 completes with SE_HTTP_OK and the user
// reads the status from the response.
//
// Ownership: factories hand out one reference, which the caller releases. The response passed to
// OnHttpResponse is held by the request until it completes; a listener that needs it later adds a
// reference. A request must not be used after its connection has gone.
//
// Destruction and threads: a listener must not make the last SE_HttpUninitialize from inside a callback
// while other connections may still call back (the shutdown stops and waits for every other worker).
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "HTTP/HTTPResults.h"
#include "HTTP/InitHTTPData.h"
#include "OSAL/Sys.h"
#include "OSAL/Thread.h"
#include "SM/SharedInstance.h"
#include "SM/WeakLink.h"
#include "UAL/Desc.h"

namespace SE_HTTP {

enum EHttpRequestType : int32_t {
  SE_HTTP_POST = 1,
  SE_HTTP_GET = 2,
  SE_HTTP_PUT = 3,
  SE_HTTP_DELETE = 4,
  SE_HTTP_OPTIONS = 5,
  SE_HTTP_HEAD = 6,
  SE_HTTP_TRACE = 7,
  SE_HTTP_CONNECT = 8,
};

// Authentication of a connection: scheme 0 none, 1 HTTP Basic, 2 HTTP Digest; any other scheme makes every
// request of the connection fail at set-up. User and password are secrets and never logged.
struct SE_AuthHTTPData {
  uint32_t m_scheme = 0;
  CSE_UAL_Desc16 m_user;
  CSE_UAL_Desc16 m_password;  // a secret: never logged, wiped when the record goes

  SE_AuthHTTPData() = default;
  SE_AuthHTTPData(const SE_AuthHTTPData&) = default;
  SE_AuthHTTPData& operator=(const SE_AuthHTTPData&) = default;
  ~SE_AuthHTTPData() { m_password.SE_Wipe(); }
};

class ISE_HttpRequest;
class CSE_HttpManager;

// Where one HTTP layer's manager lives: made by its first SE_HttpInitialize, destroyed by its last
// SE_HttpUninitialize. The slot outlives every manager made in it, and the connections they made.
using SE_HttpManagerSlot = SE_SharedInstance<CSE_HttpManager>;

// One response: the header lines as received (every header block of the request, line ends included,
// status line first) and typed getters. Getters take no lock: call them from the listener callbacks or
// after the request has completed.
class ISE_HttpResponse : public ISE_Base {
 public:
  // Appends every header line, in order, to out (not cleared first). SE_HTTP_FAIL without header lines.
  virtual SE::SE_Result SE_HttpGetHeader(CSE_UAL_Desc8& out) = 0;
  // The value of "Content-Type" (leading space kept), or the stored value of a cached response.
  virtual SE::SE_Result SE_HttpGetContentType(CSE_UAL_Desc8& out) = 0;
  // The decimal value of the first "Content-Length" line (0 when there is none; saturates at 2^32-1).
  virtual uint32_t SE_HttpGetContentLength() = 0;
  // The value of "Content-Encoding" (leading space kept), or the stored value of a cached response.
  virtual SE::SE_Result SE_HttpGetContentEncoding(CSE_UAL_Desc8& out) = 0;
  // A response served from or stored in the cache: the file holding the body and SE_HTTP_FROM_CACHE.
  // Otherwise SE_HTTP_CACHE_FAILED and nothing copied.
  virtual SE::SE_Result SE_HttpGetCachePath(CSE_UAL_Desc8& out) = 0;
  // Header look-up; out is cleared first. A named key matches a line that starts with key + ":"
  // (byte-exact); the value is the rest of the line without its CR LF, a leading space kept; lines whose
  // value would be empty are skipped; lines are searched from the first, or from the last when fromLast is
  // 1. An empty key gives the first line's text after its first space without the line end (for a status
  // line: the status code and the reason phrase); with fromLast 1, the last status line's instead, so an
  // interim "100 Continue" block is passed over. SE_HTTP_OK, or SE_HTTP_FAIL when nothing matches.
  virtual SE::SE_Result SE_HttpGetKeyValue(const CSE_UAL_Desc8& key, CSE_UAL_Desc8& out, uint8_t fromLast) = 0;

 protected:
  ~ISE_HttpResponse() override = default;
};

class ISE_HttpRequest : public ISE_Base {
 public:
  // Appends the header line name + ":" + value (no space added). SE_HTTP_FAIL when the name or the value
  // contains CR or LF, when the request has already been sent to libcurl, or when memory is short.
  virtual SE::SE_Result SE_HttpReqAddHeader(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value) = 0;
  // Replaces the body with a copy of len bytes. Only POST, PUT and DELETE take a body (else
  // SE_HTTP_BODY_NOT_ALLOWED); no bytes or a zero length removes the body and gives SE_HTTP_FAIL; so does a
  // request already handed to libcurl.
  virtual SE::SE_Result SE_HttpSetBody(const void* bytes, uint32_t len) = 0;
  // True once the request has completed (its completion was reported, or would have been had the listener
  // still been registered).
  virtual bool SE_HttpIsRequestComplete() = 0;

 protected:
  ~ISE_HttpRequest() override = default;
};

// The callback interface of every HTTP user (not reference counted). context is the pointer given when the
// connection was made.
class ISE_HttpListener {
 public:
  virtual void OnHttpResponse(void* context, ISE_HttpRequest* request, ISE_HttpResponse* response) = 0;
  virtual void OnHttpData(void* context, ISE_HttpRequest* request, const uint8_t* data, uint32_t len) = 0;
  virtual void OnHttpComplete(void* context, ISE_HttpRequest* request, SE::SE_Result result) = 0;

 protected:
  virtual ~ISE_HttpListener() = default;
};

class ISE_HttpConnection : public ISE_Base {
 public:
  // A new request in the ready state for host + "/" + objectName, or null (no object name, the connection
  // stopping, no memory). cacheable is kept only for GET; expiry (may be null) is copied. The caller owns
  // the returned reference.
  virtual ISE_HttpRequest* SE_HttpCreateRequest(const CSE_UAL_Desc8* objectName, EHttpRequestType type,
                                                uint8_t cacheable, const _SSE_Time* expiry) = 0;
  // A new request with the source's type and object name, its header lines when copyHeaders is 1 and its
  // body when copyBody is 1; not cacheable, no expiry. Null when neither flag is 1, or on failure.
  virtual ISE_HttpRequest* SE_HttpCloneRequest(ISE_HttpRequest* source, uint8_t copyHeaders, uint8_t copyBody) = 0;
  // Queues the request (the queue takes its own reference) with its total and connect time-outs in
  // milliseconds (-1: not set). SE_HTTP_OK, or SE_HTTP_FAIL (connection stopping, no request, a request of
  // another connection).
  virtual SE::SE_Result SE_HttpSendRequest(ISE_HttpRequest* request, int32_t totalTimeoutMs,
                                           int32_t connectTimeoutMs) = 0;
  // Marks the request cancelled: a queued one completes with SE_HTTP_CANCELLED without traffic, a running
  // transfer is aborted at libcurl's next progress call and completes with SE_HTTP_CANCELLED.
  virtual void SE_HttpCancelRequest(ISE_HttpRequest* request) = 0;
  // Stops the worker and waits until it has ended (the transfer in progress runs to its end; queued
  // requests complete with SE_HTTP_CANCELLED). Does nothing when already stopping; does not wait when
  // called on the worker itself.
  virtual void SE_Close() = 0;
  // Stops the worker and unregisters the listener, so that no further callback reaches the user. Waits for
  // the worker only when it is idle, or when it is inside OnHttpComplete and this is another thread.
  virtual void SE_InitiateClose() = 0;
  // Copies the host text (the base of every URL).
  virtual void SE_GetHostName(CSE_UAL_Desc8& out) = 0;

 protected:
  ~ISE_HttpConnection() override = default;
};

// The static facade of the managers: each operation works on the manager of the slot it is given.
class ISE_HttpManager {
 public:
  // The first call makes the manager from the record (cache directory and bound, proxy, user agent, extra
  // CA file) and starts libcurl; later calls only add a use and return SE_HTTP_OK (their record is
  // ignored). SE_HTTP_FAIL when the manager cannot be made.
  static SE::SE_Result SE_HttpInitialize(SE_HttpManagerSlot& slot, const SE_InitHTTPData& data);
  // Drops one use; the last stops and waits for every connection's worker (not the caller's own), frees
  // the manager and ends its use of libcurl's global state. Nothing happens without a manager.
  static void SE_HttpUninitialize(SE_HttpManagerSlot& slot);
  // Host resolution switch (1 at start): while 0, only hosts given as literal IPv4 addresses are contacted
  // and every other request completes with SE_HTTP_HOST_NOT_RESOLVED without traffic. SE_HTTP_FAIL when
  // there is no manager.
  static SE::SE_Result SE_SetHttpHostResolutionStatus(SE_HttpManagerSlot& slot, uint8_t status);
  static SE::SE_Result SE_GetHttpHostResolutionStatus(SE_HttpManagerSlot& slot, uint8_t& status);
  // A new connection (kind 1: secure connection, without the TLS session-id cache; 0: plain) to host
  // (scheme, host and optional port, the base of every URL); port -1 keeps the URL's port, any other value
  // overrides it (its 16 bits read as an unsigned port number). The caller owns the returned reference and
  // closes the connection (SE_InitiateClose or SE_Close) before releasing it. Null without a manager,
  // without a listener, for an empty host, or when a resource cannot be made.
  // listenerLife (optional; the connection holds a reference on it) links to the counted object that
  // implements listener: each callback is then made only while a reference on that object could be taken
  // through the link, and that reference is held across the call, so a listener whose last reference goes
  // on another thread is never called while it is being destroyed (its destructor cuts the link and then
  // closes the connection).
  static ISE_HttpConnection* SE_HttpCreateConnection(SE_HttpManagerSlot& slot, uint8_t kind,
                                                     ISE_HttpListener* listener, void* context,
                                                     const CSE_UAL_Desc8& host, int16_t port,
                                                     SE_OSAL::ISE_OSAL_Thread::EThreadPriority priority,
                                                     const SE_AuthHTTPData& auth,
                                                     SE_WeakLink* listenerLife = nullptr);

  // Percent-encoding (letters, digits and ! ' ( ) * - . / : _ ~ kept, lower-case hex digits); the output is
  // replaced. SE_HTTP_FAIL (output untouched) for empty input.
  static SE::SE_Result SE_HttpURLEncoding(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out);
  // Standard Base64 with padding; the output is replaced. SE_HTTP_FAIL (output cleared) for empty input.
  static SE::SE_Result SE_HttpBase64Encoding(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out);
  // SHA-256 of the input as 64 lower-case hexadecimal digits, appended to out (not cleared first).
  static SE::SE_Result SE_Sha256Encoding(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out);
};

}  // namespace SE_HTTP
