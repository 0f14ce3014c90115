/*
 * Makes and destroys the record that ties a queued HTTP request to its operation, texts, property
 * set and reply bytes, handing the creator one reference and giving up what the record holds when
 * the last reference goes.
 */
#include "TAC/TACRequest.h"

#include <utility>

STACRequest* STACRequest::SE_Create(SE_Ref<SE_HTTP::ISE_HttpRequest> request,
                                    std::unique_ptr<CSE_UAL_Desc8> extraText, SE::ETACOperationType operation,
                                    ISE_SMPropSet* set, CSE_UAL_Desc8* listId, ISE_SMData* replyBytes,
                                    uint8_t notify, uint8_t cached) {
  std::unique_ptr<CSE_UAL_Desc8> heldListId(listId);  // freed here when no record can be made
  SE_Ref<STACRequest> record = SE_Make<STACRequest>();
  if (!record) return nullptr;
  record->m_pHttpRequest = std::move(request);
  record->m_pExtraText = std::move(extraText);
  record->m_operation = operation;
  record->m_pSet = SE_Ref<ISE_SMPropSet>(set);
  record->m_pListId = heldListId.release();
  record->m_pReplyBytes = SE_Ref<ISE_SMData>(replyBytes);
  record->m_notify = notify;
  record->m_cached = cached;
  // Turns the local reference into the caller's; without the detach the record would be destroyed
  // on return.
  return record.Detach();
}

STACRequest::~STACRequest() {
  m_pReplyBytes.Reset();
  delete m_pListId;  // a plain owned pointer: tests set the field directly
  m_pSet.Reset();
  m_pExtraText.reset();
  m_pHttpRequest.Reset();
}
