/*
 * Wraps the JSON helper's text and integer look-ups so that callers see just two results, one
 * success code and one failure code, with an empty text counted as a failure.
 */
#include "TBIL/Health/JsonMember.h"

#include "Base/SMResults.h"

SE::SE_Result GetJsonValAsString(const SE_Json::SE_Value* object, const char* name, CSE_UAL_Desc8& out) {
  if (SE::SE_Failed(SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(object, name, out)) || out.Length() == 0)
    return SE::SE_TB_CPS_FAIL;
  return SE::SE_SM_OK;
}

SE::SE_Result GetJsonValAsInt(const SE_Json::SE_Value* object, const char* name, int32_t& out) {
  return SE::SE_Failed(SE_Json::SE_JSON_Helper::ExtractKeyAsInt(object, name, out)) ? SE::SE_TB_CPS_FAIL
                                                                                    : SE::SE_SM_OK;
}
