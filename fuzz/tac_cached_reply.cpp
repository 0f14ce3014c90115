// Fuzz target: account reply cache files as read back from the data directory ({u32 ETag length, ETag,
// body}, sealed for the device list and the profile, or in their older unsealed form), and the cached body
// applied to a fresh session as a device list, profile, favourite lists or master list. Byte 0 picks the
// kind; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "TAC/TACCache.h"
#include "TAC/TACParser.h"
#include "TAC/TACSessionImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const SE::ETACOperationType kKinds[] = {SE::TAC_OP_BOX_LIST, SE::TAC_OP_MEMBER_INFO, SE::TAC_OP_FAV_LISTS,
                                                 SE::TAC_OP_MASTER_LIST};
  const SE::ETACOperationType kind = kKinds[data[0] % 4];
  const CSE_UAL_Desc8 file(data + 1, static_cast<uint32_t>(size - 1));
  CSE_UAL_Desc8 content;
  bool unsealed = false;
  std::string note;
  const CSE_TACCache::ReplyRead read = CSE_TACCache::ReadReplyFile(
      CSE_UAL_Desc8(SE_Fuzz::WorkDir().c_str()), "m1_Tavraboxes.dat", CSE_TACCache::HoldsSecrets(kind), file, &content,
      &unsealed, &note);
  // A file that does not read always says why.
  FUZZ_CHECK(read == CSE_TACCache::ReplyRead::Read || !note.empty());
  if (read != CSE_TACCache::ReplyRead::Read) return 0;
  CSE_UAL_Desc8 etag, body;
  FUZZ_CHECK(CSE_TACCache::SplitReplyFile(content, &etag, &body));
  auto session = SE_Ref<SE::ISE_TACSessionEx>::Adopt(SE::ISE_TACManager::SE_CreateTACSession(nullptr));
  if (!session) return 0;
  auto* impl = CSE_TACSessionHandle::SessionOf(session.Get());
  CSE_TACParser parser(impl, nullptr, nullptr);
  auto reply = SE_Ref<CSE_KeyValueSet>::Adopt(CSE_TACParser::CreateKeyValueSet(body));
  if (reply) parser.UpdatePropset(kind, reply.Get(), nullptr, nullptr);
  return 0;
}
