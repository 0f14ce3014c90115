// Helpers shared by the account client's tests: key-value sets from JSON text, value reading.
#pragma once

#include <memory>
#include <string>

#include "Base/Base.h"
#include "Json/JsonValue.h"
#include "Json/KeyValueSet.h"
#include "SM/PropSet.h"
#include "TAC/TACHelper.h"
#include "TAC/TACKeyTable.h"
#include "UAL/Desc.h"
#include "UAL/Settings.h"
#include "support/DescText.h"

namespace SE_TACTest {

// The JSON text as a key-value set with the account key table, one reference for the caller; null when
// the text is not JSON.
inline SE_Ref<ISE_KeyValueSet> Json(const std::string& text) {
  SE_Json::SE_JSON_Parser parser;
  SE_Json::SE_Value* root = nullptr;
  if (SE::SE_Failed(parser.SE_Parse(CSE_UAL_Desc8(text.c_str()), &root)) || !root) return {};
  std::unique_ptr<SE_Json::SE_Value> tree(root);
  CSE_KeyValueSet* set = CSE_KeyValueSet::GetInstance(tree.get(), 0, 0);
  if (!set) return {};
  set->SetLocalKeyDetails(SE::TacKeyValueTable(), SE::SE_TACKey::End);
  return SE_Ref<ISE_KeyValueSet>::Adopt(set);
}

using SE_Test::Str;

// The "E1:" value of an 8-bit text widened to UTF-16, as the account files hold it.
inline std::string E1(const std::string& text) {
  uint8_t key[16];
  SE_UAL::SE_Settings::GetClientKey(key);
  static const uint16_t kNone[1] = {0};
  const CSE_UAL_Desc16 wide(text.c_str());
  CSE_UAL_Desc8 out;
  ISE_TAC_Helper::SMEncodeString(key, wide.Data() ? wide.Data() : kNone, wide.Length(), out);
  return Str(out);
}

// A value as text for comparisons: integers as "i:<n>", 8-bit texts "a:<text>", UTF-16 "w:<text>" (low
// bytes), empty "-".
inline std::string Show(const CSE_SMValue& v) {
  switch (v.Type()) {
    case CSE_SMValue::SE_TYPE_INT:
      return "i:" + std::to_string(static_cast<int32_t>(v));
    case CSE_SMValue::SE_TYPE_ASTRING: {
      const CSE_UAL_Desc8* t = v;
      return "a:" + Str(*t);
    }
    case CSE_SMValue::SE_TYPE_STRING: {
      const CSE_UAL_Desc16* t = v;
      std::string s;
      for (uint32_t i = 0; i < t->Length(); ++i) s += static_cast<char>(t->Data()[i] & 0xff);
      return "w:" + s;
    }
    case CSE_SMValue::SE_TYPE_EMPTY:
      return "-";
    default:
      return "?" + std::to_string(v.Type());
  }
}

// Property id of set as shown text, or "fail" when it cannot be read.
inline std::string Prop(ISE_SMPropSet* set, int32_t id) {
  CSE_SMValue v;
  SE::SE_Result r = set->SE_GetProperty(id, v);
  if (SE::SE_Failed(r)) return "fail";
  return Show(v);
}

}  // namespace SE_TACTest
