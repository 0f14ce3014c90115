/*
 * Turns engine text values into UTF-8 strings; 8-bit text is copied byte for byte, and an empty
 * text gives an empty string, not nullopt.
 */
#include "ViewManager/SMText.h"

#include <cstdint>

#include "platform/ui/Text.h"

std::string UIUtf8FromDesc16(const CSE_UAL_Desc16& text) {
  std::string out;
  const uint16_t* d = text.Data();
  const uint32_t n = text.Length();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = d[i];
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < n && d[i + 1] >= 0xdc00 && d[i + 1] < 0xe000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xd800) << 10) + (d[i + 1] - 0xdc00);
      ++i;
    } else if (c >= 0xd800 && c < 0xe000) {
      c = 0xfffd;
    }
    PL::AppendUtf8(out, c);
  }
  return out;
}

std::optional<std::string> UISMValueText(const CSE_SMValue& value) {
  if (const CSE_UAL_Desc8* t8 = value) return t8->Length() ? std::string(t8->Data(), t8->Length()) : std::string();
  if (const CSE_UAL_Desc16* t16 = value) return UIUtf8FromDesc16(*t16);
  return std::nullopt;
}
