// CSE_TACHttpResponse: the HTTP listener of both connections of the account session.
//
// For every reply it finds the request record (STACRequest) by its HTTP request, records the HTTP status
// (the final status line after an interim "100" block) and the ETag of list replies (the header name in any
// case), collects the body,
// maps the status to an account result (ProcessTACResponse) and hands the record on: to the reply parser
// by operation, or to the listener directly (logout, device removal). A 403 with stored credentials starts
// a re-login: every request in flight is cancelled and held back, the session logs in again, and the held
// requests go out again with the new ticket once the new profile has arrived.
//
// All three callbacks run on the thread of the connection that carried the request; the two connections
// have a thread each, so two completions can run at once. No session lock is held while the listener is
// called. The connection holds the session (and with it this object) across each callback, through the
// session's life link: an owner may let go of the session's last handle inside a listener call, and the
// completion still finishes on a whole session (a closed one: the listener hears nothing more).
#pragma once

#include <cstdint>

#include "HTTP/Http.h"
#include "TAC/TACSession.h"

class CSE_TACSessionEx;
struct STACRequest;

class CSE_TACHttpResponse : public SE_HTTP::ISE_HttpListener {
 public:
  CSE_TACHttpResponse(CSE_TACSessionEx* session, SE::ISE_TACListener* listener);
  ~CSE_TACHttpResponse() override = default;

  void OnHttpResponse(void* context, SE_HTTP::ISE_HttpRequest* request, SE_HTTP::ISE_HttpResponse* response) override;
  void OnHttpData(void* context, SE_HTTP::ISE_HttpRequest* request, const uint8_t* data, uint32_t len) override;
  void OnHttpComplete(void* context, SE_HTTP::ISE_HttpRequest* request, SE::SE_Result result) override;

  // The account result of a finished record, after its handling by operation.
  SE::SE_Result ProcessTACResponse(STACRequest* record);
  // The account result of an HTTP status or of the HTTP layer's failure code.
  static SE::SE_Result MapStatus(int32_t status);

 private:
  // Hands a record whose operation the reply parser handles to it; the parser's final result.
  SE::SE_Result ParseReply(STACRequest* record, SE::SE_Result result);
  // Ends a login (or re-login) that cannot go on: status, held-back requests and listener as for a
  // failed login reply.
  void LoginRefused(SE::SE_Result result);
  // The value of the first header line named name (compared without case) of the response's last
  // header block, leading blanks removed; false when there is none.
  static bool HeaderValue(SE_HTTP::ISE_HttpResponse* response, const char* name, CSE_UAL_Desc8& out);

  CSE_TACSessionEx* m_pSession;      // not counted: the session owns this object
  SE::ISE_TACListener* m_pListener;  // not counted, may be null
};
