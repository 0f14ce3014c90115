/*
 * Reads the properties of guide objects as UTF-8 text or as numbers, and finder ids as hexadecimal
 * text; a null object or a failed read gives an empty optional, so the caller decides what to show
 * instead.
 */
#include "Guide/NUIEPGRecords.h"

#include <cstdio>
#include <cstdlib>

#include "SM/Value.h"
#include "UAL/Data.h"

namespace {

// A unit below 0x80 takes one byte, one below 0x800 two, and a larger one three: 0xE9 gives C3 A9,
// and 0x20AC gives E2 82 AC.
std::string Utf8(const CSE_UAL_Desc16& t) {
  std::string s;
  for (uint32_t i = 0; i < t.Length(); ++i) {
    const uint16_t c = t.Data()[i];
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

}  // namespace

std::optional<std::string> UIPropText(ISE_SMPropSet* set, int32_t id) {
  if (!set) return std::nullopt;
  CSE_SMValue v;
  if (SE::SE_Failed(set->SE_GetProperty(id, v))) return std::nullopt;
  if (const CSE_UAL_Desc16* t16 = v; t16) return Utf8(*t16);
  if (const CSE_UAL_Desc8* t8 = v; t8) return t8->Data() ? std::string(t8->Data(), t8->Length()) : std::string();
  if (v.Type() == CSE_SMValue::SE_TYPE_INT) return std::to_string(static_cast<int32_t>(v));
  return std::nullopt;
}

std::optional<int64_t> UIPropNumber(ISE_SMPropSet* set, int32_t id) {
  if (!set) return std::nullopt;
  CSE_SMValue v;
  if (SE::SE_Failed(set->SE_GetProperty(id, v))) return std::nullopt;
  // strtoll stops at the first character that does not belong to the number, so "5.1" gives 5, and
  // a text without a leading number gives 0 rather than an empty optional.
  if (const CSE_UAL_Desc16* t16 = v; t16) return std::strtoll(Utf8(*t16).c_str(), nullptr, 10);
  if (const CSE_UAL_Desc8* t8 = v; t8)
    return t8->Data() ? std::strtoll(std::string(t8->Data(), t8->Length()).c_str(), nullptr, 10) : 0;
  return static_cast<int64_t>(static_cast<uint32_t>(v));
}

std::optional<std::string> UIFinderIdText(ISE_SMData* data) {
  if (!data || data->SE_ActualLength() != 16 || !data->SE_Data()) return std::nullopt;
  std::string text;
  char hex[3];
  for (uint32_t i = 0; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", data->SE_Data()[i]);
    text += hex;
  }
  return text;
}
