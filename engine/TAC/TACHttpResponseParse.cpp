// Replies handed on to the reply parser by operation. Each completion makes a parser of its own, so two
// completions (one per connection) never share one.

#include "TAC/TACCache.h"
#include "TAC/TACHttpResponse.h"
#include "TAC/TACParser.h"
#include "TAC/TACRequest.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"

SE::SE_Result CSE_TACHttpResponse::ParseReply(STACRequest* record, SE::SE_Result result) {
  if (!record || !m_pSession) return result;
  auto cache = SE_Ref<CSE_TACCache>::Adopt(m_pSession->GetTACCache());
  CSE_TACParser parser(m_pSession, m_pListener, cache.Get());
  cache.Reset();  // the parser holds its own reference
  const int32_t status = record->m_httpStatus.load();
  switch (record->m_operation) {
    case SE::TAC_OP_LOGIN:
      return parser.ProcessLoginResponse(record, result);
    case SE::TAC_OP_BOX_LIST:
      return parser.ProcessGetBoxListResponse(record, result, status == 200 || result == SE::SE_TAC_EMPTY ? 1 : 0);
    case SE::TAC_OP_MEMBER_INFO:
      return parser.ProcessGetMemberInfo(record, result);
    case SE::TAC_OP_ADD_BOX: {
      if (result == SE::SE_TAC_HTTP_422) result = SE::SE_TAC_ADD_422;
      else if (result == SE::SE_TAC_EMPTY) result = SE::SE_TAC_FAIL;
      if (result == SE::SE_TAC_OK) {
        // The reply names the new device's id; the device joins the session's list at its head.
        result = parser.ParseHttpData(record, SE::TAC_OP_ADD_BOX, 0, nullptr);
        if (auto c = SE_Ref<CSE_TACCache>::Adopt(m_pSession->GetTACCache()))
          c->SE_PurgeCachedData(CSE_TACCache::kPurgeBoxList);
        if (result == SE::SE_TAC_LOGIN_NEEDED) return result;
      }
      if (m_pListener) m_pListener->OnTACRequestComplete(SE::TAC_OP_ADD_BOX, result, 1, nullptr);
      return result;
    }
    case SE::TAC_OP_EDIT_BOX:
      return parser.ProcessBoxEditResponse(record, result);
    case SE::TAC_OP_FAV_LISTS:
      return parser.ProcessGetFavListResponse(record, result, status == 200 ? 1 : 0);
    case SE::TAC_OP_MASTER_LIST:
      if (result == SE::SE_TAC_EMPTY) result = SE::SE_TAC_FAIL;
      return parser.ProcessGetMasterListResponse(record, result, status == 200 ? 1 : 0);
    case SE::TAC_OP_ADD_FAV:
      return parser.ProcessUpdateFavAddResponse(record, result);
    case SE::TAC_OP_DELETE_FAV:
      return parser.ProcessUpdateFavDelResponse(record, result);
    case SE::TAC_OP_REORDER_FAV:
      return parser.ProcessUpdateFavReorderResponse(record, result);
    case SE::TAC_OP_REPLACE_FAV_LIST:
      return parser.ProcessUpdateFavListResponse(record, result);
    default:
      if (m_pListener) m_pListener->OnTACRequestComplete(record->m_operation, SE::SE_TAC_FAIL, 1, nullptr);
      return SE::SE_TAC_FAIL;
  }
}

void CSE_TACHttpResponse::LoginRefused(SE::SE_Result result) {
  auto cache = SE_Ref<CSE_TACCache>::Adopt(m_pSession->GetTACCache());
  CSE_TACParser parser(m_pSession, m_pListener, cache.Get());
  cache.Reset();  // the parser holds its own reference
  parser.LoginFailed(result);
}
