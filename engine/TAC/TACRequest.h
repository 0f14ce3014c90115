// STACRequest: one account request in flight.
//
// SendHTTPRequest makes a record for every request it queues (or holds back during a re-login) and the
// session's request list keeps that one reference; the reply handler finds the record by its HTTP request,
// fills the status and the reply bytes, and removes and releases it when the reply has been dealt with.
// Destroying a record releases the reply bytes, the set and the HTTP request and deletes the two texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "HTTP/Http.h"
#include "SM/PropSet.h"
#include "TAC/TACSession.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

struct STACRequest : public ISE_Base {
  // A new record with one reference for the caller: takes over the creator's reference of request and the
  // two heap texts (either may be null), adds its own reference to set and replyBytes. Null when memory
  // is short (nothing is taken over then).
  static STACRequest* SE_Create(SE_Ref<SE_HTTP::ISE_HttpRequest> request, std::unique_ptr<CSE_UAL_Desc8> extraText,
                                SE::ETACOperationType operation, ISE_SMPropSet* set, CSE_UAL_Desc8* listId,
                                ISE_SMData* replyBytes, uint8_t notify, uint8_t cached);

  SE_Ref<SE_HTTP::ISE_HttpRequest> m_pHttpRequest;  // the creator's reference
  std::unique_ptr<CSE_UAL_Desc8> m_pExtraText;      // the request body of device adds and edits, or the
                                                    // favourite update's text
  SE::ETACOperationType m_operation = SE::TAC_OP_NONE;
  std::atomic<int32_t> m_httpStatus{0};  // reply status, or the HTTP layer's failure code
  SE_Ref<ISE_SMPropSet> m_pSet;          // the device or channel concerned
  CSE_UAL_Desc8* m_pListId = nullptr;    // owned: favourite list id of favourite updates (a plain pointer:
                                         // tests and the fuzz target hand it in and set it directly)
  SE_Ref<ISE_SMData> m_pReplyBytes;      // made by the first body chunk
  uint8_t m_notify = 0;                                // 1: the listener is told of the outcome
  uint8_t m_cached = 0;                                // 1: a cached answer went to the listener before
  std::atomic<uint8_t> m_completing{0};                // 1 while its reply is handled: a re-login leaves it

 protected:
  SE_MAKE_FRIENDS;
  STACRequest() = default;
  ~STACRequest() override;
};
