// Bounded little-endian access to device messages: payloads of replies and events, and the payloads the
// client builds.
//
// A CSE_TBWireReader looks at a byte range it does not own. Every read takes the field's offset and
// answers false (leaving the output untouched) when the field does not lie wholly inside the range, so a
// length announced by the device is never trusted past the bytes that arrived. The *Or reads answer a
// default instead, for layouts whose short forms count as zero-filled. Writers work on buffers the caller
// has sized; they check the bounds the same way and write nothing outside.
#pragma once

#include <cstdint>
#include <cstring>

#include "UAL/Desc.h"

inline uint16_t SE_WireLoad16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t SE_WireLoad32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void SE_WireStore16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void SE_WireStore32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

class CSE_TBWireReader {
 public:
  CSE_TBWireReader() = default;
  CSE_TBWireReader(const uint8_t* data, uint32_t length) : m_data(data), m_length(data ? length : 0) {}

  uint32_t Length() const { return m_length; }
  const uint8_t* Data() const { return m_data; }
  // Whether n bytes at offset lie inside the range.
  bool Has(uint32_t offset, uint32_t n) const { return offset <= m_length && n <= m_length - offset; }

  bool U8(uint32_t offset, uint8_t& out) const {
    if (!Has(offset, 1)) return false;
    out = m_data[offset];
    return true;
  }
  bool U16(uint32_t offset, uint16_t& out) const {
    if (!Has(offset, 2)) return false;
    out = SE_WireLoad16(m_data + offset);
    return true;
  }
  bool U32(uint32_t offset, uint32_t& out) const {
    if (!Has(offset, 4)) return false;
    out = SE_WireLoad32(m_data + offset);
    return true;
  }
  uint8_t U8Or(uint32_t offset, uint8_t def = 0) const {
    U8(offset, def);
    return def;
  }
  uint16_t U16Or(uint32_t offset, uint16_t def = 0) const {
    U16(offset, def);
    return def;
  }
  uint32_t U32Or(uint32_t offset, uint32_t def = 0) const {
    U32(offset, def);
    return def;
  }
  // Copies the n bytes at offset; false when they do not all lie inside the range.
  bool Bytes(uint32_t offset, void* out, uint32_t n) const {
    if (!Has(offset, n)) return false;
    if (n) std::memcpy(out, m_data + offset, n);
    return true;
  }
  // Copies what lies inside of the n bytes at offset and zero-fills the rest of out; the bytes taken.
  uint32_t BytesZeroFilled(uint32_t offset, void* out, uint32_t n) const {
    uint32_t have = offset < m_length ? m_length - offset : 0;
    if (have > n) have = n;
    if (have) std::memcpy(out, m_data + offset, have);
    if (have < n) std::memset(static_cast<uint8_t*>(out) + have, 0, n - have);
    return have;
  }

 private:
  const uint8_t* m_data = nullptr;
  uint32_t m_length = 0;
};

// A text field of at most maxUnits UTF-16LE units at bytes, ended by the first zero unit or by the field's
// end (the last unit counts as zero, as every text field of the protocol is cut there).
inline CSE_UAL_Desc16 SE_WireText16(const uint8_t* bytes, uint32_t maxUnits) {
  CSE_UAL_Desc16 text;
  if (!bytes || maxUnits == 0) return text;
  for (uint32_t i = 0; i + 1 < maxUnits; ++i) {
    const uint16_t unit = SE_WireLoad16(bytes + 2 * i);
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
  for (uint32_t i = 0; i < units && i < text.Length(); ++i) SE_WireStore16(field + 2 * i, text.Data()[i]);
}

// Writes text as 8-bit bytes into a zeroed field: at most maxChars characters (and at most fieldBytes).
inline void SE_WirePutText8(uint8_t* field, uint32_t fieldBytes, const CSE_UAL_Desc8& text, uint32_t maxChars) {
  std::memset(field, 0, fieldBytes);
  uint32_t n = text.Length();
  if (n > maxChars) n = maxChars;
  if (n > fieldBytes) n = fieldBytes;
  if (n && text.Data()) std::memcpy(field, text.Data(), n);
}
