// The key-map reader: turns a key-map file into remote commands and categories.
//
// A key map (cached as "<T>.<M>.<C>.json" or "Default.<T>.json") is a JSON document
//
//   {"keymap": {"KM": [{"K": code, "n": name, "c": category, "s": shortcut, "i": icon,
//                       "F": "F_A,F_B" (remote functions), "O": next menu}, ...]}}
//
// whose entries are kept in key-code order, one or more consecutive entries per code. Several consecutive
// entries with the same "K" describe one key: their "n", "s", "i" and "F" values are joined with ",", and
// for "c" and "O" the last entry's value counts. The entries of code C are searched from position C - 1
// (as an 8-bit value) onwards, so a file must not place a code's entries before that position.
//
// The commands made are those of the given key codes, in that order (a tuner input's remote uses the
// fixed list kTunerKeyCodes); a code without an entry, or whose entries give no name, makes no command.
// Each command joins the category its key information names (made on first use, in order of first use);
// an empty category name leaves it in the command list only.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Base.h"
#include "Json/JsonValue.h"
#include "RCIL/RemoteCommand.h"
#include "UAL/Desc.h"

namespace SE_RCIL {

// What the entries of one key code say.
struct _IR_KEY_INFO_X {
  uint8_t m_code = 0;
  CSE_UAL_Desc8 m_name;
  CSE_UAL_Desc8 m_category;
  CSE_UAL_Desc8 m_shortcut;
  CSE_UAL_Desc8 m_icon;
  CSE_UAL_Desc8 m_functions;
  CSE_UAL_Desc8 m_nextMenu;
};

// The key codes that make up a tuner input's remote, in order.
inline constexpr uint8_t kTunerKeyCodes[] = {4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 51};

// Commands and categories read from one key map.
struct _KEYMAP_COMMANDS_X {
  std::vector<SE_Ref<CSE_RemoteCommand>> m_commands;     // in the order of the codes
  std::vector<SE_Ref<CSE_RemoteCategory>> m_categories;  // in order of first use
};

class CSE_KeyMapReader {
 public:
  // Gathers the key information of code from the "KM" array (rules above): SE_RCIL_OK when the scan ended
  // on a good entry; the failure of an entry whose "K" is not an integer when that was the last looked at;
  // SE_RCIL_FAIL when no entry was looked at.
  static SE::SE_Result GatherKeyInfo(const SE_Json::SE_Value* km, uint8_t code, _IR_KEY_INFO_X& info);

  // Parses the key-map text and builds the commands of codes into out (emptied first). Returns the
  // parser's failure when the text is not JSON (*parsed false), else the result of gathering the last code
  // (the parser's success when there was none, or when "keymap" or "KM" is missing).
  static SE::SE_Result Read(const uint8_t* text, uint32_t length, const uint8_t* codes, uint32_t count,
                            _KEYMAP_COMMANDS_X& out, bool* parsed);
};

}  // namespace SE_RCIL
