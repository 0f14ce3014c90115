// A small client for JSON web services on top of the HTTP connections of the HTTP layer.
//
// A caller describes a request (host, object path, method, form body, cookie, time-outs), hands it to a
// request manager and gets one callback when it completes; the reply body is parsed as JSON while it
// arrives and offered as a key-value set. Every GetInstance makes a new, independent manager (each
// component keeps its own), and each manager holds one use of the HTTP layer for its lifetime.
//
// Connections: per host name (compared exactly), a manager keeps up to 3 shared connections and, on
// request, dedicated ones. A post with connection id -1 goes to the least loaded shared connection (a new
// one is made while the host has fewer than 3 connections and the best one already has 2 waiting); -2
// makes a dedicated connection and hands back its position (from 1, shared ones counted); n >= 1 names a
// dedicated connection. Requests on one connection go out strictly one after another.
//
// Data flow and threads: callers post and cancel from their own threads. Reply handling and the sending
// of the next queued request run on the HTTP connection's thread, and listeners are called there:
//   OnNotify(request)       once, after the transfer (batch size 0), or after a failure to send from the
//                           queue; GetResult and GetResponse tell the outcome;
//   OnNotify(request, set)  once per batch of items when the batch size is not 0; the last batch has the
//                           request completed already (IsCompleted).
// The manager's host and connection lists have a lock of their own, so a request may be cancelled on
// one thread while another posts. A connection is released only after the final OnNotify of its request
// in flight has returned, so a request posted from (or right after) that notification may still find the
// connection busy and wait behind it; it is then sent, or notified of its failure, from the queue.
// Listeners are called with none of the manager's or the request's locks held: from OnNotify they may
// cancel that request or any other, and post new ones. They must not release the last reference to the
// manager from OnNotify (the manager's destruction closes the connection whose thread is calling).
//
// Ownership: factories hand out one reference. A connection holds one reference on each request it has
// waiting or in flight; the request keeps a plain pointer to its manager, so requests must not be used
// after their manager has gone. GetResponse adds a reference for the caller.
//
// Safety: header values (the cookie) with CR or LF are refused by the HTTP layer, so such a request fails
// to send; the raw copy of a body never allocates more than kRawInitialBound up front from a declared
// length and grows as bytes arrive; once a reply body turns out not to be JSON, the rest of that body is
// not parsed. Request bodies and cookies are never logged.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "HTTP/Http.h"
#include "HTTP/JsonHttpResults.h"
#include "Json/KeyValueSet.h"
#include "SM/WeakLink.h"
#include "UAL/Desc.h"

namespace SE_HTTP_CLIENT {

class ISE_HttpClientReq;
class ISE_HttpClientReqEx;

// Implemented by the users of the manager (not reference counted).
class ISE_HttpClientNotify {
 public:
  virtual void OnNotify(ISE_HttpClientReq* request) = 0;
  // set is borrowed for the call; a listener that keeps it adds a reference.
  virtual void OnNotify(ISE_HttpClientReq* request, ISE_KeyValueSet* set) = 0;

 protected:
  virtual ~ISE_HttpClientNotify() = default;
};

class ISE_HttpClientMgr : public ISE_Base {
 public:
  // A new manager with one reference, or null when the HTTP layer cannot be started. It starts and talks
  // over the HTTP layer of http (its user's engine context's, which outlives it).
  static ISE_HttpClientMgr* GetInstance(SE_HTTP::SE_HttpManagerSlot& http);

  // Posts request on the connection named by connectionId (see above); -2 is replaced by the new
  // dedicated connection's position. SE_HTTPCLIENT_OK, or SE_HTTPCLIENT_FAIL (empty host name, no such
  // dedicated connection, every connection dedicated, a request that cannot be sent now). A request that
  // fails here is not notified.
  virtual SE::SE_Result PostRequest(ISE_HttpClientReqEx* request, int32_t& connectionId) = 0;
  virtual SE::SE_Result PostRequest(ISE_HttpClientReqEx* request) = 0;
  // Takes request back from the connection holding it: SE_HTTPCLIENT_OK; SE_HTTPCLIENT_OK also when the
  // manager has no connection for its host; SE_HTTPCLIENT_FAIL when no connection holds it.
  virtual SE::SE_Result CancelRequest(const ISE_HttpClientReqEx* request) = 0;

 protected:
  ~ISE_HttpClientMgr() override = default;
};

// Request states.
enum : int32_t { SE_HTTPCLIENT_STATE_OPEN = 0, SE_HTTPCLIENT_STATE_CANCELLED = 2, SE_HTTPCLIENT_STATE_COMPLETED = 4 };

class ISE_HttpClientReq : public virtual ISE_Base {
 public:
  // SE_HTTPCLIENT_NO_ANSWER until an answer arrives.
  virtual SE::SE_Result GetResult() const = 0;
  // Kept raw bytes as a whole percentage of the declared length; 0 when the length is unknown.
  virtual uint32_t GetProgress() const = 0;
  virtual bool IsCompleted() const = 0;
  // The reply as a key-value set (reference added) once completed, when the body was JSON; else null.
  virtual ISE_KeyValueSet* GetResponse() const = 0;
  // Takes the request back from its manager (also from inside OnNotify): the manager's result, which
  // makes the request cancelled when it succeeds; 0 when it is already completed or cancelled.
  virtual SE::SE_Result CancelRequest() = 0;
  // A copy of the kept raw body in platform-layer memory the caller frees (SE_OSAL::ISE_OSAL_Memory::
  // SE_Free): SE_HTTPCLIENT_OK; SE_HTTPCLIENT_FAIL for a null pointer, nothing kept or no memory.
  virtual SE::SE_Result GetRawResponse(uint8_t** buffer, uint32_t& length) const = 0;

 protected:
  ~ISE_HttpClientReq() override = default;
};

class ISE_HttpClientReqEx : public ISE_HttpClientReq {
 public:
  // Most raw bytes allocated up front from a declared Content-Length.
  static constexpr uint32_t kRawInitialBound = 64 * 1024;

  // A new open request with one reference. method is "GET", "PUT", "POST" or "DELETE" in any case (others
  // fail when sent); query is the request body (a form or JSON text composed by the caller; may be empty);
  // time-outs in milliseconds, 0xFFFFFFFF for none; batchSize 0 delivers the reply once, n > 0 the reply's
  // top-level array in batches of n objects. Null when memory fails.
  // listenerLife (optional; the request holds a reference on it) links to the counted object that
  // implements listener: the listener is then called only while a reference on that object could be
  // taken through the link, and that reference is held across the call, so a listener whose last
  // reference goes on another thread is never called while it is being destroyed (its destructor cuts
  // the link).
  static ISE_HttpClientReqEx* GetInstance(ISE_HttpClientMgr* manager, int8_t opcode, const CSE_UAL_Desc8& host,
                                          const CSE_UAL_Desc8& objectName, const CSE_UAL_Desc8& method,
                                          ISE_HttpClientNotify* listener, const CSE_UAL_Desc8& query,
                                          uint32_t requestTimeoutMs, uint32_t connectTimeoutMs, uint32_t batchSize,
                                          SE_WeakLink* listenerLife = nullptr);

  virtual int8_t GetOpcode() const = 0;
  // Text accessors copy their text: SE_HTTPCLIENT_OK, or SE_HTTPCLIENT_FAIL when it is empty.
  virtual SE::SE_Result GetHostName(CSE_UAL_Desc8& out) const = 0;
  virtual SE::SE_Result GetReqObjectName(CSE_UAL_Desc8& out) const = 0;
  virtual SE::SE_Result GetReqType(CSE_UAL_Desc8& out) const = 0;
  virtual SE::SE_Result GetQuery(CSE_UAL_Desc8& out) const = 0;
  virtual SE::SE_Result GetCookie(CSE_UAL_Desc8& out) const = 0;
  virtual uint32_t GetReqTimeOut() const = 0;
  virtual uint32_t GetConnTimeOut() const = 0;
  virtual int32_t GetRequestState() const = 0;
  // The reply's header lines, kept only with StoreRawResponse.
  virtual SE::SE_Result GetResponseHeader(CSE_UAL_Desc8& out) const = 0;

  // Called by the connection on the HTTP connection's thread.
  virtual void ProcessHttpResponse(SE_HTTP::ISE_HttpResponse* response) = 0;
  virtual void ProcessHttpData(const uint8_t* data, uint32_t length) = 0;
  virtual void ProcessHttpComplete(SE::SE_Result httpResult) = 0;

  virtual void SetParentRequest(ISE_HttpClientReq* parent) = 0;
  virtual ISE_HttpClientReq* GetParentRequest() const = 0;
  // Stores result unless completed; more == 0 completes the request; then the listener's OnNotify(request),
  // with no lock held.
  virtual void Notify(SE::SE_Result result, uint8_t more) = 0;
  // Keep a raw copy of the body (set before posting).
  virtual void StoreRawResponse() = 0;
  // Empty text: SE_HTTPCLIENT_FAIL. A cookie with CR or LF makes the request fail when it is sent.
  virtual SE::SE_Result SetCookie(const CSE_UAL_Desc8& cookie) = 0;

 protected:
  ~ISE_HttpClientReqEx() override = default;
};

}  // namespace SE_HTTP_CLIENT
