#include "TAC/TACHttpResponse.h"

#include "HTTP/HTTPResults.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"
#include "TAC/TACCache.h"
#include "TAC/TACRequest.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;

CSE_TACHttpResponse::CSE_TACHttpResponse(CSE_TACSessionEx* session, SE::ISE_TACListener* listener)
    : m_pSession(session), m_pListener(listener) {}

void CSE_TACHttpResponse::OnHttpResponse(void*, SE_HTTP::ISE_HttpRequest* request, SE_HTTP::ISE_HttpResponse* response) {
  if (!request || !response || !m_pSession) return;
  int32_t index = -1;
  auto record = SE_Ref<STACRequest>::Adopt(m_pSession->GetTACRequest(request, index));
  if (!record) return;
  CSE_UAL_Desc8 line;
  int32_t status = 0;
  if (SE::SE_Succeeded(response->SE_HttpGetKeyValue(CSE_UAL_Desc8(), line, 0)) && line.Data())
    status = CSE_UAL_Desc8::SE_Atoi(line.Data());
  if (status == 100) {
    // An interim block: the final status line follows the first blank line of the header text.
    CSE_UAL_Desc8 head;
    response->SE_HttpGetHeader(head);
    const int32_t blank = head.Find("\r\n\r\n", 4);
    if (blank >= 0 && head.Length() > static_cast<uint32_t>(blank) + 5) {
      const char* rest = head.Data() + blank + 4;
      for (const char* c = rest; *c && *c != '\r'; ++c) {
        if (*c == ' ') {
          status = CSE_UAL_Desc8::SE_Atoi(c + 1);
          break;
        }
      }
    }
  }
  record->m_httpStatus.store(status);
  if (status != 304) {
    const SE::ETACOperationType op = record->m_operation;
    if (op == SE::TAC_OP_BOX_LIST || op == SE::TAC_OP_FAV_LISTS || op == SE::TAC_OP_MASTER_LIST) {
      // Header names carry no case: "ETag", "Etag" and "etag" are one header.
      CSE_UAL_Desc8 etag;
      if (!HeaderValue(response, "ETag", etag)) etag = CSE_UAL_Desc8();
      m_pSession->SetETag(op, etag);
    }
  }
}

bool CSE_TACHttpResponse::HeaderValue(SE_HTTP::ISE_HttpResponse* response, const char* name, CSE_UAL_Desc8& out) {
  CSE_UAL_Desc8 head;
  if (!response || !name || SE::SE_Failed(response->SE_HttpGetHeader(head)) || !head.Data()) return false;
  const uint32_t nameLength = CSE_UAL_Desc8::SE_Strlen(name);
  const char* text = head.Data();
  const uint32_t length = head.Length();
  bool found = false;
  for (uint32_t start = 0; start < length;) {
    uint32_t end = start;
    while (end < length && text[end] != '\n') ++end;
    uint32_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    const uint32_t lineLength = stop - start;
    if (lineLength >= 5 && CSE_UAL_Desc8(text + start, 5) == "HTTP/") {
      found = false;  // a new header block: only the last one counts
    } else if (!found && lineLength > nameLength && text[start + nameLength] == ':' &&
               CSE_UAL_Desc8(text + start, nameLength).iCompare(name) == 0) {
      uint32_t v = start + nameLength + 1;
      while (v < stop && (text[v] == ' ' || text[v] == '\t')) ++v;
      out = v < stop ? CSE_UAL_Desc8(text + v, stop - v) : CSE_UAL_Desc8();
      found = true;
    }
    start = end + 1;
  }
  return found;
}

void CSE_TACHttpResponse::OnHttpData(void*, SE_HTTP::ISE_HttpRequest* request, const uint8_t* data, uint32_t len) {
  if (!data || len == 0 || !m_pSession) return;
  int32_t index = -1;
  auto record = SE_Ref<STACRequest>::Adopt(m_pSession->GetTACRequest(request, index));
  if (!record) return;
  if (!record->m_pReplyBytes) ISE_SMData::SE_SMNewData(record->m_pReplyBytes.Out());
  if (record->m_pReplyBytes) record->m_pReplyBytes->SE_Append(data, len);
}

SE_Result CSE_TACHttpResponse::MapStatus(int32_t status) {
  switch (status) {
    case 200:
    case 201:
    case 203:
    case 204:
      return SE_TAC_OK;
    case 304:
      return SE::SE_TAC_NOT_MODIFIED;
    case 403:
      return SE::SE_TAC_LOGIN_NEEDED;
    case 404:
      return SE::SE_TAC_EMPTY;
    case 405:
      return SE::SE_TAC_HTTP_405;
    case 422:
      return SE::SE_TAC_HTTP_422;
    case 423:
      return SE::SE_TAC_HTTP_423;
    case 500:
      return SE::SE_TAC_SERVER_ERROR;
    default:
      break;
  }
  if (status == SE_HTTP::SE_HTTP_HOST_NOT_RESOLVED) return SE::SE_TAC_HOST_NOT_RESOLVED;
  if (status == SE_HTTP::SE_HTTP_CONNECT_FAILED) return SE::SE_TAC_NO_CONNECTION;
  return SE_TAC_FAIL;
}

SE_Result CSE_TACHttpResponse::ProcessTACResponse(STACRequest* record) {
  if (!record) return SE_TAC_FAIL;
  SE_Result result = MapStatus(record->m_httpStatus.load());
  if (result == SE::SE_TAC_LOGIN_NEEDED) return result;
  switch (record->m_operation) {
    case SE::TAC_OP_LOGOUT:
      if (m_pListener) m_pListener->OnTACRequestComplete(SE::TAC_OP_LOGOUT, result, 1, nullptr);
      return result;
    case SE::TAC_OP_REMOVE_BOX:
      if (SE::SE_Succeeded(result)) {
        // The removed device leaves the session's list (found by its account device id).
        m_pSession->RemoveBoxFromList(record->m_pSet.Get());
        if (auto cache = SE_Ref<CSE_TACCache>::Adopt(m_pSession->GetTACCache()))
          cache->SE_PurgeCachedData(CSE_TACCache::kPurgeBoxList);
      }
      if (m_pListener) m_pListener->OnTACRequestComplete(SE::TAC_OP_REMOVE_BOX, result, 1, nullptr);
      return result;
    case SE::TAC_OP_LOGIN:
    case SE::TAC_OP_BOX_LIST:
    case SE::TAC_OP_MEMBER_INFO:
    case SE::TAC_OP_ADD_BOX:
    case SE::TAC_OP_EDIT_BOX:
    case SE::TAC_OP_FAV_LISTS:
    case SE::TAC_OP_MASTER_LIST:
    case SE::TAC_OP_ADD_FAV:
    case SE::TAC_OP_DELETE_FAV:
    case SE::TAC_OP_REORDER_FAV:
    case SE::TAC_OP_REPLACE_FAV_LIST:
      return ParseReply(record, result);
    default:
      if (m_pListener) m_pListener->OnTACRequestComplete(record->m_operation, SE_TAC_FAIL, 1, nullptr);
      return SE_TAC_FAIL;
  }
}

void CSE_TACHttpResponse::OnHttpComplete(void*, SE_HTTP::ISE_HttpRequest* request, SE_Result result) {
  if (!m_pSession) return;
  int32_t index = -1;
  auto record = SE_Ref<STACRequest>::Adopt(m_pSession->GetTACRequest(request, index, 1));
  if (!record) return;
  if (SE::SE_Failed(result)) record->m_httpStatus.store(result);
  const SE_Result processed = ProcessTACResponse(record.Get());
  if (processed != SE::SE_TAC_LOGIN_NEEDED) {
    m_pSession->RemoveTACRequest(record.Get());  // the list's reference goes with the returned holder
    return;
  }
  // 403: with stored credentials every request in flight waits for a new login; without, the request
  // ends here with "login needed".
  const CSE_UAL_Desc8 policy = m_pSession->PolicyCode(), email = m_pSession->Email(),
                      password = m_pSession->Password();
  const SE::ETACOperationType op = record->m_operation;
  if (op == SE::TAC_OP_LOGIN || op == SE::TAC_OP_MEMBER_INFO) {
    // The login or its profile refused: logging in again would only be refused again (or go round for
    // ever), so the login ends here, and so does a re-login with the requests it held back.
    m_pSession->RemoveTACRequest(record.Get());
    LoginRefused(SE::SE_TAC_LOGIN_NEEDED);
  } else if (policy.Length() > 0 && email.Length() > 0 && password.Length() > 0) {
    // This record waits for the new login too: it is handled no longer.
    record->m_completing.store(0);
    m_pSession->PopulateFailedRequestQueue();
    // One login for any number of 403 replies: only the caller that marks it sent sends it.
    if (m_pSession->MarkLoginSent()) {
      const SE_Result sent =
          m_pSession->SE_Login(m_pSession->Context(), policy, email, password, nullptr, nullptr);
      if (SE::SE_Failed(sent)) LoginRefused(sent);
    }
  } else {
    if (m_pListener) m_pListener->OnTACRequestComplete(record->m_operation, SE::SE_TAC_LOGIN_NEEDED, 1, nullptr);
    m_pSession->RemoveTACRequest(record.Get());
  }
}
