/*
 * Builds remote commands and their categories from the JSON text of a key map. Read unwraps the
 * "keymap" and "KM" levels, then has GatherKeyInfo merge the entries of one requested code at a
 * time into a record from which the command is made. The record's category name picks the category
 * the command is appended to. No state is kept between calls, and a code that fails does not stop
 * the codes after it.
 */
#include "RCIL/KeyMap.h"

#include <memory>

#include "Json/JsonResults.h"
#include "RCIL/RCILResults.h"

namespace SE_RCIL {
namespace {

using ValuePtr = std::unique_ptr<SE_Json::SE_Value>;

// Appends the member's text to field, with a "," between values.
void Join(const SE_Json::SE_Value* entry, const char* name, CSE_UAL_Desc8& field) {
  CSE_UAL_Desc8 text;
  // A missing member leaves field as it was, so "A", none, "B" over three entries gives "A,B".
  if (SE::SE_Failed(SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(entry, name, text))) return;
  if (field.Length() != 0) field += ",";
  field += text;
}

// Replaces field with the member's text when the member is there.
void Replace(const SE_Json::SE_Value* entry, const char* name, CSE_UAL_Desc8& field) {
  CSE_UAL_Desc8 text;
  if (SE::SE_Succeeded(SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(entry, name, text))) field = text;
}

}  // namespace

SE::SE_Result CSE_KeyMapReader::GatherKeyInfo(const SE_Json::SE_Value* km, uint8_t code, _IR_KEY_INFO_X& info) {
  if (!km || !km->isArray()) return SE_RCIL_FAIL;
  // Every entry of the array is reachable, however many there are.
  const uint32_t count = km->size();
  // Remains the answer when the loop never runs, for example code 51 with 20 entries, where the
  // scan would start at index 50.
  SE::SE_Result result = SE_RCIL_FAIL;
  bool merged = false;
  for (uint32_t i = static_cast<uint8_t>(code - 1); i < count; ++i) {
    ValuePtr entry(km->get(i, nullptr));
    int32_t k = 0;
    if (!entry || SE::SE_Failed(SE_Json::SE_JSON_Helper::ExtractKeyAsInt(entry.get(), "K", k))) {
      result = SE_RCIL_FAIL;
      continue;
    }
    if (static_cast<uint8_t>(k) != code) {
      // Once a match was merged, a different code ends the scan. Before that it is passed over and
      // counts as success, so a code without an entry can return SE_RCIL_OK with info still empty.
      if (merged) break;
      result = SE_RCIL_OK;
      continue;
    }
    info.m_code = code;
    Join(entry.get(), "n", info.m_name);
    Join(entry.get(), "s", info.m_shortcut);
    Join(entry.get(), "i", info.m_icon);
    Join(entry.get(), "F", info.m_functions);
    Replace(entry.get(), "c", info.m_category);
    Replace(entry.get(), "O", info.m_nextMenu);
    merged = true;
    result = SE_RCIL_OK;
  }
  return result;
}

SE::SE_Result CSE_KeyMapReader::Read(const uint8_t* text, uint32_t length, const uint8_t* codes, uint32_t count,
                                     _KEYMAP_COMMANDS_X& out, bool* parsed) {
  out.m_commands.clear();
  out.m_categories.clear();
  if (parsed) *parsed = false;
  SE_Json::SE_Value* rootValue = nullptr;
  SE_Json::SE_JSON_Parser parser;
  const SE::SE_Result p =
      parser.SE_Parse(text ? CSE_UAL_Desc8(text, length) : CSE_UAL_Desc8(static_cast<const char*>(nullptr)), &rootValue);
  // Takes ownership before the result is tested, so that a value handed out along with a failure
  // is freed too.
  ValuePtr root(rootValue);
  if (SE::SE_Failed(p) || !root) return SE::SE_Failed(p) ? p : SE_Json::SE_JSON_FAIL;
  if (parsed) *parsed = true;
  SE::SE_Result result = p;
  ValuePtr keymap(root->isObject() ? root->get("keymap", nullptr) : nullptr);
  ValuePtr km(keymap && keymap->isObject() ? keymap->get("KM", nullptr) : nullptr);
  if (!km || !codes) return result;
  for (uint32_t i = 0; i < count; ++i) {
    // Has to be new for each code, because Join appends to whatever the fields already hold.
    _IR_KEY_INFO_X info;
    result = GatherKeyInfo(km.get(), codes[i], info);
    if (SE::SE_Failed(result)) continue;
    SE_Ref<CSE_RemoteCommand> command = SE_Ref<CSE_RemoteCommand>::Adopt(CSE_RemoteCommand::GetInstance(
        info.m_name, info.m_shortcut, info.m_icon, info.m_functions, info.m_nextMenu, info.m_code));
    if (!command) continue;
    out.m_commands.push_back(command);
    if (info.m_category.Length() == 0) continue;
    CSE_RemoteCategory* category = nullptr;
    for (const SE_Ref<CSE_RemoteCategory>& c : out.m_categories) {
      if (c->GetName().Length() == info.m_category.Length() && c->GetName() == info.m_category) {
        category = c.Get();
        break;
      }
    }
    if (!category) {
      SE_Ref<CSE_RemoteCategory> made = SE_Ref<CSE_RemoteCategory>::Adopt(CSE_RemoteCategory::GetInstance(info.m_category));
      if (!made) continue;
      out.m_categories.push_back(made);
      category = made.Get();
    }
    category->AppendCommand(command.Get());
  }
  return result;
}

}  // namespace SE_RCIL
