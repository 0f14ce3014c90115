#include "TBIL/Health/JsonMember.h"

#include <memory>

#include "SM/SMResults.h"

namespace {
// The member's value (the caller owns it), or null.
std::unique_ptr<SE_Json::SE_Value> Member(const SE_Json::SE_Value* object, const char* name) {
  if (!object || !name) return nullptr;
  return std::unique_ptr<SE_Json::SE_Value>(object->get(name, nullptr));
}
}  // namespace

SE::SE_Result GetJsonValAsString(const SE_Json::SE_Value* object, const char* name, CSE_UAL_Desc8& out) {
  std::unique_ptr<SE_Json::SE_Value> v = Member(object, name);
  if (!v) return SE::SE_TB_CPS_FAIL;
  if (v->asString(out) == SE_Json::SE_JSON_OK && out.Length() > 0) return SE::SE_SM_OK;
  return SE::SE_TB_CPS_FAIL;
}

SE::SE_Result GetJsonValAsInt(const SE_Json::SE_Value* object, const char* name, int32_t& out) {
  std::unique_ptr<SE_Json::SE_Value> v = Member(object, name);
  if (!v) return SE::SE_TB_CPS_FAIL;
  return v->asInt(out) == SE_Json::SE_JSON_OK ? SE::SE_SM_OK : SE::SE_TB_CPS_FAIL;
}
