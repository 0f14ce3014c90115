/*
 * Builds the escaped form in a temporary string and touches out only after the last input byte is
 * read, so out may be the descriptor the bytes come from.
 */
#include "Json/JsonEscape.h"

#include <string>

#include "Json/JsonResults.h"

namespace SE_Json {

SE::SE_Result SE_JSON_Escape(const void* bytes, uint32_t n, CSE_UAL_Desc8& out) {
  if (!bytes && n) return SE_JSON_FAIL;
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(static_cast<size_t>(n) + 8);
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case 0x08: s += "\\b"; break;
      case 0x09: s += "\\t"; break;
      case 0x0a: s += "\\n"; break;
      case 0x0c: s += "\\f"; break;
      case 0x0d: s += "\\r"; break;
      default:
        if (c < 0x20) {
          s += "\\u00";
          s += kHex[c >> 4];
          s += kHex[c & 0xf];
        } else {
          s += static_cast<char>(c);
        }
        break;
    }
  }
  out = "";
  // A short append empties out, so no truncated text is left behind.
  if (!s.empty() && out.Append(s.data(), static_cast<uint32_t>(s.size())) != s.size()) {
    out = "";
    return SE_JSON_FAIL;
  }
  return SE_JSON_OK;
}

SE::SE_Result SE_JSON_Escape(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out) {
  return SE_JSON_Escape(in.Data(), in.Data() ? in.Length() : 0, out);
}

}  // namespace SE_Json
