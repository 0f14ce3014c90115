// Reading a device reply the way the copy-to/play-to sessions do: the bytes are parsed as JSON into a
// key-value set, which is then read through the session reply, events, status, error and capabilities key
// tables (links as text, the events list item by item, each child by the table of its kind).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "C2P2/C2P2KeyValueSet.h"
#include "C2P2/C2P2Notify.h"
#include "Json/JsonValue.h"

using namespace SE_C2P2;

namespace {

void ReadAll(CSE_KeyValueSet* set, const _KEY_VALUE_KEY_TABLE_X* table, uint32_t end) {
  set->SetLocalKeyDetails(table, end);
  for (uint32_t id = table[0].keyId; id < end; ++id) {
    CSE_UAL_Desc8 text;
    int32_t number = 0;
    set->GetKeyValue(id, text);
    set->GetKeyValue(id, number);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SE_Json::SE_JSON_Parser parser;
  SE_Json::SE_Value* root = nullptr;
  if (SE::SE_Failed(parser.SE_Parse(CSE_UAL_Desc8(data, static_cast<uint32_t>(size)), &root)) || !root) return 0;
  std::unique_ptr<SE_Json::SE_Value> tree(root);
  CSE_KeyValueSet* reply = CSE_KeyValueSet::GetInstance(tree.get(), 0, 0);
  if (!reply) return 0;
  ReadAll(reply, C2P2PlayToLinkKeyTable, kC2P2LinkKeyEnd);
  ReadAll(reply, C2P2CopyToLinkKeyTable, kC2P2LinkKeyEnd);
  ReadAll(reply, C2P2CapsKeyTable, kC2P2CapsKeyEnd);
  ReadAll(reply, C2P2ConfigKeyTable, kC2P2ConfigKeyEnd);
  reply->SetLocalKeyDetails(C2P2EventsKeyTable, kC2P2EventsKeyEnd);
  ISE_KeyValueSet* list = nullptr;
  if (SE::SE_Succeeded(reply->GetKeyValue(C2P2_KEY_EVENTS, list)) && list) {
    if (ISE_KeyValueIterator* it = list->GetIterator()) {
      while (ISE_KeyValueSet* item = it->GetNextValue()) {
        CSE_KeyValueSet* kv = CSE_KeyValueSet::FromInterface(item);
        if (kv) kv->SetLocalKeyDetails(C2P2EventsKeyTable, kC2P2EventsKeyEnd);
        for (uint32_t id = C2P2_KEY_EVENT_SESSION_CLOSED; kv && id <= C2P2_KEY_EVENT_ERROR; ++id) {
          ISE_KeyValueSet* child = nullptr;
          if (SE::SE_Failed(item->GetKeyValue(id, child)) || !child) continue;
          CSE_KeyValueSet* c = CSE_KeyValueSet::FromInterface(child);
          if (c) {
            ReadAll(c, C2P2PlayerStatusKeyTable, kC2P2PlayerStatusKeyEnd);
            ReadAll(c, C2P2CopierStatusKeyTable, kC2P2CopierStatusKeyEnd);
            ReadAll(c, C2P2ErrorKeyTable, kC2P2ErrorKeyEnd);
            int32_t errorId = 0;
            if (SE::SE_Succeeded(c->GetKeyValue(C2P2_KEY_ERROR_ID, errorId))) SE_C2P2ErrorClass(errorId);
            c->SetKeyValue(C2P2_KEY_PLAYER_STATE, 1u);
          }
          child->ReleaseRef();
        }
        item->ReleaseRef();
      }
      it->ReleaseRef();
    }
    list->ReleaseRef();
  }
  reply->ReleaseRef();
  return 0;
}
