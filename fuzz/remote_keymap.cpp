// Fuzz target: the key-map reader. The input is read as a key map for every key code and for the tuner's
// codes; the commands made are checked against the codes asked for and their texts are split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "RCIL/KeyMap.h"

namespace {

void Check(const SE_RCIL::_KEYMAP_COMMANDS_X& made, uint32_t codes) {
  if (made.m_commands.size() > codes) abort();
  for (const auto& c : made.m_commands) {
    if (c->GetCode() == 0 || c->GetName().Length() == 0) abort();
    SE_RCIL::ISE_TB_RemoteFunctions* f = c->GetRemoteFunctions();
    if (f) {
      const uint16_t n = f->GetFunctionCount();
      CSE_UAL_Desc8 name;
      for (uint16_t i = 0; i <= n; ++i)
        if (f->GetFunctionNameByIndex(i, name) != (i < n ? 1 : 0)) abort();
      f->ReleaseRef();
    }
  }
  for (const auto& cat : made.m_categories)
    if (cat->GetName().Length() == 0 || cat->GetCommandCount() == 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  uint8_t all[256];
  for (uint32_t i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  SE_RCIL::_KEYMAP_COMMANDS_X made;
  SE_RCIL::CSE_KeyMapReader::Read(data, static_cast<uint32_t>(size), all, 256, made, nullptr);
  Check(made, 256);
  SE_RCIL::CSE_KeyMapReader::Read(data, static_cast<uint32_t>(size), SE_RCIL::kTunerKeyCodes,
                                  sizeof SE_RCIL::kTunerKeyCodes, made, nullptr);
  Check(made, sizeof SE_RCIL::kTunerKeyCodes);
  return 0;
}
