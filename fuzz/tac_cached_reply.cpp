// Fuzz target: account reply cache files as read back from the data directory ({u32 ETag length, ETag,
// body}), and the cached body applied to a fresh session as a device list, profile, favourite lists or
// master list. Byte 0 picks the kind; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "TAC/TACCache.h"
#include "TAC/TACParser.h"
#include "TAC/TACSessionImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const SE::ETACOperationType kKinds[] = {SE::TAC_OP_BOX_LIST, SE::TAC_OP_MEMBER_INFO, SE::TAC_OP_FAV_LISTS,
                                                 SE::TAC_OP_MASTER_LIST};
  const SE::ETACOperationType kind = kKinds[data[0] % 4];
  const CSE_UAL_Desc8 file(data + 1, static_cast<uint32_t>(size - 1));
  CSE_UAL_Desc8 etag, body;
  if (!CSE_TACCache::SplitReplyFile(file, &etag, &body)) return 0;
  auto session = SE_Ref<SE::ISE_TACSessionEx>::Adopt(SE::ISE_TACManager::SE_CreateTACSession(nullptr));
  if (!session) return 0;
  auto* impl = static_cast<CSE_TACSessionEx*>(session.Get());
  CSE_TACParser parser(impl, nullptr, nullptr);
  auto reply = SE_Ref<CSE_KeyValueSet>::Adopt(CSE_TACParser::CreateKeyValueSet(body));
  if (reply) parser.UpdatePropset(kind, reply.Get(), nullptr, nullptr);
  return 0;
}
