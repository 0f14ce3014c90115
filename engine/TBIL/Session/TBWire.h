// Text fields of device messages: payloads of replies and events, and the payloads the client builds.
// The bounded reads themselves are CSE_UAL_ByteReader's (UAL/ByteReader.h); these helpers work on fields
// whose bounds the caller has checked.
#pragma once

#include <cstdint>
#include <cstring>

#include "UAL/ByteReader.h"
#include "UAL/Desc.h"

// A text field of at most maxUnits UTF-16LE units at bytes, ended by the first zero unit or by the field's
// end (the last unit counts as zero, as every text field of the protocol is cut there).
inline CSE_UAL_Desc16 SE_WireText16(const uint8_t* bytes, uint32_t maxUnits) {
  CSE_UAL_Desc16 text;
  if (!bytes || maxUnits == 0) return text;
  for (uint32_t i = 0; i + 1 < maxUnits; ++i) {
    const uint16_t unit = SE_LoadLE16(bytes + 2 * i);
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

// An 8-bit text field of at most maxBytes bytes, ended by the first zero byte or by the field's last byte
// (which counts as zero).
inline CSE_UAL_Desc8 SE_WireText8(const uint8_t* bytes, uint32_t maxBytes) {
  if (!bytes || maxBytes == 0) return CSE_UAL_Desc8("");
  uint32_t n = 0;
  while (n + 1 < maxBytes && bytes[n] != 0) ++n;
  return CSE_UAL_Desc8(bytes, n);
}

// Writes text as UTF-16LE into a zeroed field of fieldBytes bytes: at most fieldBytes / 2 units, the rest
// zero. With room for every unit the field carries no terminator of its own.
inline void SE_WirePutText16(uint8_t* field, uint32_t fieldBytes, const CSE_UAL_Desc16& text) {
  std::memset(field, 0, fieldBytes);
  const uint32_t units = fieldBytes / 2;
  for (uint32_t i = 0; i < units && i < text.Length(); ++i) SE_StoreLE16(field + 2 * i, text.Data()[i]);
}

// Writes text as 8-bit bytes into a zeroed field: at most maxChars characters (and at most fieldBytes).
inline void SE_WirePutText8(uint8_t* field, uint32_t fieldBytes, const CSE_UAL_Desc8& text, uint32_t maxChars) {
  std::memset(field, 0, fieldBytes);
  uint32_t n = text.Length();
  if (n > maxChars) n = maxChars;
  if (n > fieldBytes) n = fieldBytes;
  if (n && text.Data()) std::memcpy(field, text.Data(), n);
}
