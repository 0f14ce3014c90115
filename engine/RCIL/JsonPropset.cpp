/*
 * Fills a property set from a JSON object under the direction of a key table, and reads its
 * properties back by kind. Init walks the table that the derived class supplies, reads each member
 * according to its flags and stores it under the row's id; path rows go through GetChildKeyValue,
 * which works only while Init has m_json set.
 */
#include "RCIL/JsonPropset.h"

#include <memory>
#include <string>

#include "Base/InterfaceTable.h"
#include "RCIL/RCILResults.h"

namespace SE_RCIL {

SE::SE_Result ReadJsonText(const SE_Json::SE_Value* object, const char* name, CSE_UAL_Desc8& out) {
  if (!object || !name) return SE_RCIL_FAIL;
  CSE_UAL_Desc8 text;
  // The plain form is tried first, then one nested level: "Image":{"content":"a.png"} gives a.png.
  // The local text keeps out unchanged on failure.
  if (SE::SE_Succeeded(SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(object, name, text))) {
    out = text;
    return SE_RCIL_OK;
  }
  std::unique_ptr<SE_Json::SE_Value> member(object->get(name, nullptr));
  if (!member || !member->isObject()) return SE_RCIL_FAIL;
  if (SE::SE_Failed(SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(member.get(), "content", text))) return SE_RCIL_FAIL;
  out = text;
  return SE_RCIL_OK;
}

SE::SE_Result CSE_JsonPropset::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_JsonPropset> kInterfaces[] = {SE_As<ISE_SMPropSet>(SE_RCIL_IID::PropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_RCIL_OK, SE_RCIL_FAIL, SE_RCIL_FAIL});
}

SE::SE_Result CSE_JsonPropset::Init(const SE_Json::SE_Value* object) {
  if (!object) return SE_RCIL_FAIL;
  const _KEY_TABLE_NODE_X* table = nullptr;
  uint32_t rows = 0;
  const SE::SE_Result got = GetLocalKeyDetails(table, rows);
  if (SE::SE_Failed(got)) return got;
  if (!table || rows < 2) return SE_RCIL_FAIL;
  // The object stays the caller's and may be freed after Init, so the pointer must be cleared at
  // the end. The loop has no early return, and a new one would have to clear it too.
  m_json = object;
  SE::SE_Result result = SE_RCIL_OK;
  for (uint32_t row = 1; row + 1 < rows; ++row) {
    const _KEY_TABLE_NODE_X& node = table[row];
    CSE_SMValue value;
    bool read = false;
    // Path is tested first because path rows also carry Int or Text; otherwise "Margins:left"
    // would be looked up as one literal member name.
    if (node.m_flags & SE_RCIL_KEY::Path) {
      read = SE::SE_Succeeded(GetChildKeyValue(row, value));
    } else if (node.m_flags & SE_RCIL_KEY::Text) {
      CSE_UAL_Desc8 text;
      read = SE::SE_Succeeded(ReadJsonText(object, node.m_name, text));
      if (read) value = text;
    } else if (node.m_flags & SE_RCIL_KEY::Int) {
      int32_t n = 0;
      read = SE::SE_Succeeded(SE_Json::SE_JSON_Helper::ExtractKeyAsInt(object, node.m_name, n));
      if (read) value = n;
    }
    // A missing member is no error, even in the last row, where result simply stays SE_RCIL_OK.
    if (!read) continue;
    const SE::SE_Result stored =
        value.Type() == CSE_SMValue::SE_TYPE_EMPTY ? SE_RCIL_FAIL : SE_SetProperty(static_cast<int32_t>(node.m_id), value);
    // Only the last row's store decides the outcome.
    if (row + 2 == rows) result = SE::SE_Failed(stored) ? SE_RCIL_FAIL : SE_RCIL_OK;
  }
  m_json = nullptr;
  return result;
}

SE::SE_Result CSE_JsonPropset::GetChildKeyValue(uint32_t row, CSE_SMValue& value) {
  const _KEY_TABLE_NODE_X* table = nullptr;
  uint32_t rows = 0;
  if (SE::SE_Failed(GetLocalKeyDetails(table, rows)) || !table || row >= rows || !m_json || !table[row].m_name)
    return SE_RCIL_FAIL;
  const uint32_t flags = table[row].m_flags;
  if (!(flags & (SE_RCIL_KEY::Int | SE_RCIL_KEY::Text))) return SE_RCIL_FAIL;
  const std::string path = table[row].m_name;
  // Descend through every name but the last; the last is read in the object reached.
  std::unique_ptr<SE_Json::SE_Value> held;
  const SE_Json::SE_Value* at = m_json;
  size_t begin = 0;
  // For "Margins:left" the colon is at 7, so "Margins" is fetched, begin becomes 8 and "left"
  // remains for the final read. A name without a colon is read directly in m_json.
  for (size_t colon = path.find(':'); colon != std::string::npos; colon = path.find(':', begin)) {
    std::unique_ptr<SE_Json::SE_Value> next(at->get(path.substr(begin, colon - begin).c_str(), nullptr));
    if (!next || !next->isObject()) return SE_RCIL_FAIL;
    // The move frees the level held before, so at has to be pointed at the new object before it is
    // used again.
    held = std::move(next);
    at = held.get();
    begin = colon + 1;
  }
  const std::string last = path.substr(begin);
  if (flags & SE_RCIL_KEY::Text) {
    CSE_UAL_Desc8 text;
    if (SE::SE_Failed(SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(at, last.c_str(), text))) return SE_RCIL_FAIL;
    value = text;
  } else {
    int32_t n = 0;
    if (SE::SE_Failed(SE_Json::SE_JSON_Helper::ExtractKeyAsInt(at, last.c_str(), n))) return SE_RCIL_FAIL;
    value = n;
  }
  return SE_RCIL_OK;
}

bool CSE_JsonPropset::GetTextProperty(int32_t id, CSE_UAL_Desc8& out) {
  CSE_SMValue v;
  if (SE::SE_Failed(SE_GetProperty(id, v))) return false;
  const CSE_UAL_Desc8* text = v;
  if (!text) return false;
  out = *text;
  return true;
}

bool CSE_JsonPropset::GetIntProperty(int32_t id, int32_t& out) {
  CSE_SMValue v;
  // The kind is checked because SE_SetProperty can replace a property after the build; out is
  // written only for an integer.
  if (SE::SE_Failed(SE_GetProperty(id, v)) || v.Type() != CSE_SMValue::SE_TYPE_INT) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace SE_RCIL
