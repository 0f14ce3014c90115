// Cached replies applied to the session as if they had just arrived.

#include "TAC/TACCache.h"

#include <memory>
#include <string>

#include "Json/JsonValue.h"
#include "OSAL/Lock.h"
#include "TAC/TACParser.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"

SE::SE_Result CSE_TACCache::InitWithCachedResponse(SE::ETACOperationType operation) {
  CSE_UAL_Desc8 etag, body;
  SE::SE_Result r = GetCachedData(operation, &etag, &body, 0);
  if (SE::SE_Failed(r)) return r;
  // No listener: replaying a reply fills the session's state and tells nobody.
  CSE_TACParser parser(m_pSession, nullptr, this);
  SE_Ref<CSE_KeyValueSet> reply = SE_Ref<CSE_KeyValueSet>::Adopt(CSE_TACParser::CreateKeyValueSet(body));
  if (!reply) {
    // A body that is not JSON at all is a damaged file: kept aside, so the reply is asked for again (no
    // If-None-Match). A JSON body that makes no reply set stays (the service may say so again).
    SE_Json::SE_JSON_Parser check;
    SE_Json::SE_Value* root = nullptr;
    const bool json = SE::SE_Succeeded(check.SE_Parse(body, &root)) && root;
    std::unique_ptr<SE_Json::SE_Value> tree(root);
    CSE_UAL_Desc8 path;
    GetStoreCacheFilePath(operation, path);
    if (!json && m_pLock && path.Length() > m_dataDir.Length()) {
      SE_OSAL::SE_LockGuard held(m_pLock.Get());
      if (held) DropDamagedLocked(std::string(path.Data(), path.Length()), "the cached reply is not JSON");
    }
    return SE::SE_TAC_FAIL;
  }
  return parser.UpdatePropset(operation, reply.Get(), nullptr, nullptr);
}
