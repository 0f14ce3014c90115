// Bounded access to bytes that come from outside: device messages, media headers and packets, cache files,
// codec configurations and date texts.
//
// A CSE_UAL_ByteReader looks at a byte range it does not own, in two ways:
// - a cursor: U8(), U16LE() ... U64BE(), Take(), Skip() and Sub() read at Position() and move past what they
//   read. A read that does not lie wholly inside the range reads nothing, moves nothing and fails the reader;
//   the failure sticks (every later cursor read fails too and answers zero), so a parser may read a run of
//   fields and test Ok() once at the end. A length announced by the bytes is never trusted past the range.
// - by offset from the start of the range (little-endian, the order of the device protocol and of ASF):
//   U8/U16/U32(offset, out) answer false and leave out untouched when the field does not lie wholly inside;
//   the *Or forms answer a default instead, for layouts whose short forms count as zero-filled. These do not
//   move the cursor and do not fail the reader.
// A CSE_UAL_ByteWriter is the matching writer over a buffer the caller has sized: each write checks the
// bounds the same way and writes nothing outside. A CSE_UAL_BitReader reads bit fields most significant
// bit first, with the same sticky failure.
#pragma once

#include <cstdint>
#include <cstring>

// Loads and stores of fixed byte order at a pointer the caller has checked.
inline uint16_t SE_LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t SE_LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t SE_LoadLE64(const uint8_t* p) {
  return SE_LoadLE32(p) | (static_cast<uint64_t>(SE_LoadLE32(p + 4)) << 32);
}
inline uint16_t SE_LoadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t SE_LoadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint64_t SE_LoadBE64(const uint8_t* p) {
  return (static_cast<uint64_t>(SE_LoadBE32(p)) << 32) | SE_LoadBE32(p + 4);
}
inline void SE_StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void SE_StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void SE_StoreLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void SE_StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void SE_StoreBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}
inline void SE_StoreBE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (7 - i)));
}

class CSE_UAL_ByteReader {
 public:
  CSE_UAL_ByteReader() = default;
  CSE_UAL_ByteReader(const uint8_t* data, uint32_t length) : m_data(data), m_length(data ? length : 0) {}

  const uint8_t* Data() const { return m_data; }
  uint32_t Length() const { return m_length; }
  // Whether n bytes at offset lie inside the range.
  bool Has(uint32_t offset, uint32_t n) const { return offset <= m_length && n <= m_length - offset; }

  // --- The cursor ---
  uint32_t Position() const { return m_pos; }
  uint32_t Remaining() const { return m_length - m_pos; }
  bool Ok() const { return !m_failed; }
  bool Failed() const { return m_failed; }
  // The bytes at the cursor (nullptr over an empty range).
  const uint8_t* Here() const { return m_data ? m_data + m_pos : nullptr; }
  // The byte at the cursor without moving, or def at the end (or after a failure).
  uint8_t PeekOr(uint8_t def = 0) const { return !m_failed && m_pos < m_length ? m_data[m_pos] : def; }

  uint8_t U8() { return Claim(1) ? m_data[m_pos++] : 0; }
  uint16_t U16LE() { return Load<uint16_t>(2, SE_LoadLE16); }
  uint16_t U16BE() { return Load<uint16_t>(2, SE_LoadBE16); }
  uint32_t U32LE() { return Load<uint32_t>(4, SE_LoadLE32); }
  uint32_t U32BE() { return Load<uint32_t>(4, SE_LoadBE32); }
  uint64_t U64LE() { return Load<uint64_t>(8, SE_LoadLE64); }
  uint64_t U64BE() { return Load<uint64_t>(8, SE_LoadBE64); }
  // Copies the next n bytes to out.
  bool Take(void* out, uint32_t n) {
    if (!Claim(n)) return false;
    if (n) std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
  }
  bool Skip(uint32_t n) {
    if (!Claim(n)) return false;
    m_pos += n;
    return true;
  }
  // A reader of the next n bytes (its own cursor at 0); the cursor moves past them. After a failure the
  // sub-reader is failed too.
  CSE_UAL_ByteReader Sub(uint32_t n) {
    if (!Claim(n)) return Failing();
    CSE_UAL_ByteReader sub(m_data + m_pos, n);
    m_pos += n;
    return sub;
  }
  // A reader of the n bytes at offset from the start of the range; the cursor does not move. A failed
  // reader when they do not lie inside (this reader is not failed by it).
  CSE_UAL_ByteReader At(uint32_t offset, uint32_t n) const {
    if (!Has(offset, n)) return Failing();
    return CSE_UAL_ByteReader(m_data + offset, n);
  }
  // A reader from offset to the end of the range.
  CSE_UAL_ByteReader From(uint32_t offset) const { return At(offset, offset <= m_length ? m_length - offset : 0); }

  // --- Reads by offset from the start (little-endian; no cursor, no failure state) ---
  bool U8(uint32_t offset, uint8_t& out) const {
    if (!Has(offset, 1)) return false;
    out = m_data[offset];
    return true;
  }
  bool U16(uint32_t offset, uint16_t& out) const {
    if (!Has(offset, 2)) return false;
    out = SE_LoadLE16(m_data + offset);
    return true;
  }
  bool U32(uint32_t offset, uint32_t& out) const {
    if (!Has(offset, 4)) return false;
    out = SE_LoadLE32(m_data + offset);
    return true;
  }
  bool U64(uint32_t offset, uint64_t& out) const {
    if (!Has(offset, 8)) return false;
    out = SE_LoadLE64(m_data + offset);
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
  uint64_t U64Or(uint32_t offset, uint64_t def = 0) const {
    U64(offset, def);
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
  static CSE_UAL_ByteReader Failing() {
    CSE_UAL_ByteReader r;
    r.m_failed = true;
    return r;
  }
  // Whether n more bytes may be read at the cursor; fails the reader when not.
  bool Claim(uint32_t n) {
    if (m_failed || n > m_length - m_pos) {
      m_failed = true;
      return false;
    }
    return true;
  }
  template <typename T>
  T Load(uint32_t n, T (*load)(const uint8_t*)) {
    if (!Claim(n)) return 0;
    const T v = load(m_data + m_pos);
    m_pos += n;
    return v;
  }

  const uint8_t* m_data = nullptr;
  uint32_t m_length = 0;
  uint32_t m_pos = 0;
  bool m_failed = false;
};

// The matching writer over a buffer of length bytes the caller owns: a cursor with the same sticky failure,
// and writes by offset that answer false and write nothing when the field does not lie inside.
class CSE_UAL_ByteWriter {
 public:
  CSE_UAL_ByteWriter(uint8_t* data, uint32_t length) : m_data(data), m_length(data ? length : 0) {}

  uint8_t* Data() const { return m_data; }
  uint32_t Length() const { return m_length; }
  uint32_t Position() const { return m_pos; }
  uint32_t Remaining() const { return m_length - m_pos; }
  bool Ok() const { return !m_failed; }
  bool Has(uint32_t offset, uint32_t n) const { return offset <= m_length && n <= m_length - offset; }

  // --- The cursor ---
  bool U8(uint8_t v) { return Store<uint8_t>(1, v, [](uint8_t* p, uint8_t x) { *p = x; }); }
  bool U16LE(uint16_t v) { return Store<uint16_t>(2, v, SE_StoreLE16); }
  bool U16BE(uint16_t v) { return Store<uint16_t>(2, v, SE_StoreBE16); }
  bool U32LE(uint32_t v) { return Store<uint32_t>(4, v, SE_StoreLE32); }
  bool U32BE(uint32_t v) { return Store<uint32_t>(4, v, SE_StoreBE32); }
  bool U64LE(uint64_t v) { return Store<uint64_t>(8, v, SE_StoreLE64); }
  bool U64BE(uint64_t v) { return Store<uint64_t>(8, v, SE_StoreBE64); }
  bool Put(const void* bytes, uint32_t n) {
    if (!Claim(n)) return false;
    if (n) std::memcpy(m_data + m_pos, bytes, n);
    m_pos += n;
    return true;
  }

  // --- Writes by offset from the start (little-endian) ---
  bool U8At(uint32_t offset, uint8_t v) {
    if (!Has(offset, 1)) return false;
    m_data[offset] = v;
    return true;
  }
  bool U16At(uint32_t offset, uint16_t v) {
    if (!Has(offset, 2)) return false;
    SE_StoreLE16(m_data + offset, v);
    return true;
  }
  bool U32At(uint32_t offset, uint32_t v) {
    if (!Has(offset, 4)) return false;
    SE_StoreLE32(m_data + offset, v);
    return true;
  }
  bool BytesAt(uint32_t offset, const void* bytes, uint32_t n) {
    if (!Has(offset, n)) return false;
    if (n) std::memcpy(m_data + offset, bytes, n);
    return true;
  }

 private:
  bool Claim(uint32_t n) {
    if (m_failed || n > m_length - m_pos) {
      m_failed = true;
      return false;
    }
    return true;
  }
  template <typename T, typename F>
  bool Store(uint32_t n, T v, F store) {
    if (!Claim(n)) return false;
    store(m_data + m_pos, v);
    m_pos += n;
    return true;
  }

  uint8_t* m_data;
  uint32_t m_length;
  uint32_t m_pos = 0;
  bool m_failed = false;
};

// Bit fields read most significant bit first. A read of more than 32 bits, or past the end, reads nothing
// and fails the reader; the failure sticks.
class CSE_UAL_BitReader {
 public:
  CSE_UAL_BitReader(const uint8_t* data, uint32_t length)
      : m_data(data), m_bits(data ? static_cast<uint64_t>(length) * 8 : 0) {}

  bool Ok() const { return !m_failed; }
  uint64_t Left() const { return m_bits - m_pos; }
  bool Read(uint32_t width, uint32_t& value) {
    if (m_failed || width > 32 || width > m_bits - m_pos) {
      m_failed = true;
      return false;
    }
    value = Bits(m_pos, width);
    m_pos += width;
    return true;
  }
  // The next width bits without moving (false, and nothing read, when they are not all there).
  bool Peek(uint32_t width, uint32_t& value) const {
    if (m_failed || width > 32 || width > m_bits - m_pos) return false;
    value = Bits(m_pos, width);
    return true;
  }

 private:
  uint32_t Bits(uint64_t at, uint32_t width) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i, ++at) v = (v << 1) | ((m_data[at >> 3] >> (7 - (at & 7))) & 1u);
    return v;
  }

  const uint8_t* m_data;
  uint64_t m_bits;
  uint64_t m_pos = 0;
  bool m_failed = false;
};
