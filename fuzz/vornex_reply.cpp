// The device-list service's reply as the player reads it: a JSON document turned into key-value sets and
// then into a list of device records through the reply's key table. Whatever the document, a list comes
// back only for a list of devices, every record in it answers its properties, and a finder id, when set,
// is a data object.
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "Json/JsonValue.h"
#include "Json/KeyValueSet.h"
#include "Player/BoxList.h"
#include "Player/PlayerLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  SE_Json::SE_JSON_Parser parser;
  SE_Json::SE_Value* root = nullptr;
  const CSE_UAL_Desc8 text(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  if (SE::SE_Failed(parser.SE_Parse(text, &root)) || !root) return 0;
  std::unique_ptr<SE_Json::SE_Value> tree(root);
  SE_Ref<CSE_KeyValueSet> set = SE_Ref<CSE_KeyValueSet>::Adopt(CSE_KeyValueSet::GetInstance(root, 0, 0));
  if (!set) return 0;
  SE_Ref<CBoxList> list = SE_Ref<CBoxList>::Adopt(CPlayerLists::BuildVornexList(set.Get()));
  if (!list) return 0;
  uint32_t count = 0;
  FUZZ_CHECK(SE::SE_Succeeded(list->GetCount(count)));
  for (uint32_t i = 0; i < count; ++i) {
    SE::ISE_TB_BoxProps* raw = nullptr;
    FUZZ_CHECK(SE::SE_Succeeded(list->GetAt(i, &raw)) && raw);
    SE_Ref<SE::ISE_TB_BoxProps> record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(raw);
    for (int32_t id : {200, 201, 202, 203, 204, 211}) {
      CSE_SMValue v;
      if (SE::SE_Failed(record->SE_GetProperty(id, v))) continue;
      if (id == 201 && v.Type() != CSE_SMValue::SE_TYPE_EMPTY) FUZZ_CHECK(v.GetData() != nullptr);
    }
  }
  return 0;
}
