#include "TAC/TACRequest.h"

#include <new>

STACRequest* STACRequest::SE_Create(SE_HTTP::ISE_HttpRequest* request, CSE_UAL_Desc8* extraText,
                                    SE::ETACOperationType operation, ISE_SMPropSet* set, CSE_UAL_Desc8* listId,
                                    ISE_SMData* replyBytes, uint8_t notify, uint8_t cached) {
  auto* record = new (std::nothrow) STACRequest();
  if (!record) return nullptr;
  record->AddRef();
  record->m_pHttpRequest = request;
  record->m_pExtraText = extraText;
  record->m_operation = operation;
  record->m_pSet = set;
  if (set) set->AddRef();
  record->m_pListId = listId;
  record->m_pReplyBytes = replyBytes;
  if (replyBytes) replyBytes->AddRef();
  record->m_notify = notify;
  record->m_cached = cached;
  return record;
}

STACRequest::~STACRequest() {
  if (m_pReplyBytes) m_pReplyBytes->ReleaseRef();
  delete m_pListId;
  if (m_pSet) m_pSet->ReleaseRef();
  delete m_pExtraText;
  if (m_pHttpRequest) m_pHttpRequest->ReleaseRef();
}
