// Cached replies applied to the session as if they had just arrived.

#include "TAC/TACCache.h"
#include "TAC/TACResults.h"

// Applying a reply needs the reply parser; without one nothing is applied and the caller goes on as when
// there is no cached copy (no cached list handed out, no profile restored).
SE::SE_Result CSE_TACCache::InitWithCachedResponse(SE::ETACOperationType) { return SE::SE_TAC_FAIL; }
