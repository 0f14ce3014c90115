// Replies handed on to the reply parser by operation.

#include "TAC/TACHttpResponse.h"
#include "TAC/TACRequest.h"

// Without a reply parser the mapped result is the outcome and nobody is told.
SE::SE_Result CSE_TACHttpResponse::ParseReply(STACRequest*, SE::SE_Result result) { return result; }
