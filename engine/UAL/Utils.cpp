/*
 * Looks up integers in a settings file and turns 16-byte identifiers into hexadecimal text and
 * back. The conversions share no state; text written in either form decodes to the same bytes,
 * because dashes are skipped when reading.
 */
#include "UAL/Utils.h"

#include <cstdio>

#include "UAL/INIParser.h"
#include "UAL/UALResults.h"

namespace SE_UAL {

uint8_t ISE_UAL_Utils::SE_GetConfigIntValue(const char* section, const char* key, int32_t& value) {
  if (!section || !key) return 0;
  SE_INIParser::CSE_INIParser parser;
  if (!parser.Initialize(kConfigFile)) return 0;
  value = parser.GetIntValue(section, key);
  return 1;
}

SE::SE_Result ISE_UAL_Utils::SE_ConvertByteArrtoString(const ISE_SMData* data, CSE_UAL_Desc8& text,
                                                       int32_t form) {
  if (!data || !data->SE_Data() || data->SE_ActualLength() != 16) return SE_UAL_FAIL;
  const uint8_t* b = data->SE_Data();
  char buf[40];
  if (form == 1) {
    std::snprintf(buf, sizeof buf,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x%02x%02x-%02x%02x-%02x%02x%02x%02x", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  } else {
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands at buf[32]. The dashed form needs 37 bytes, so 40 covers both.
    for (int i = 0; i < 16; ++i) std::snprintf(buf + 2 * i, 3, "%02x", b[i]);
  }
  text = buf;
  return text.Data() ? SE_UAL_OK : SE_UAL_NO_MEMORY;
}

SE::SE_Result ISE_UAL_Utils::SE_ConvertStrtoByteArray(const CSE_UAL_Desc8& text, ISE_SMData* data) {
  if (!text.Data() || !data || text.Length() > 36) return SE_UAL_FAIL;
  // The digits without dashes; a shorter text leaves the rest as '0'.
  char digits[32];
  uint32_t n = 0;
  // Stops at 32 digits, so in 36 characters without a dash the last four are ignored.
  for (uint32_t i = 0; i < text.Length() && n < 32; ++i)
    if (text.Data()[i] != '-') digits[n++] = text.Data()[i];
  while (n < 32) digits[n++] = '0';
  auto nibble = [](char c) -> uint8_t {
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(c - '0');
    return static_cast<uint8_t>(SE_HexChar(c));  // 10-15 for a-f / A-F, 0 for anything else
  };
  uint8_t bytes[16];
  // High digit first: '1' and 'f' give 1 << 4 | 15, which is 0x1f.
  for (int i = 0; i < 16; ++i)
    bytes[i] = static_cast<uint8_t>(nibble(digits[2 * i]) << 4 | nibble(digits[2 * i + 1]));
  return data->SE_SetData(bytes, sizeof bytes) == 1 ? SE_UAL_OK : SE_UAL_FAIL;
}

}  // namespace SE_UAL
