// String descriptors: the engine's owned texts.
//
// CSE_UAL_Desc8 holds bytes (ASCII, UTF-8 or binary) and CSE_UAL_Desc16 UTF-16 units. Each owns a heap
// array that always holds a zero terminator after the last character, or no array at all (length and
// capacity 0). Capacity never counts the terminator.
//
// Growth: appending unit by unit (from a zero-terminated text, or one byte/unit) grows the capacity by 256
// whenever the length reaches it; appending a counted run (another descriptor, counted bytes, n copies of a
// byte) grows it to exactly the length needed. When growing fails the descriptor drops its array and
// becomes empty without a buffer. Descriptors do not lock; a shared one is guarded by its owner.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <strings.h>

#include "Base/Base.h"
#include "Base/Types.h"

// The storage both descriptor kinds share: a heap array of units that always holds a zero unit after the
// last character (or no array), the length and the capacity (neither counts the terminator), and the two
// growth rules. Derived is told through OnBufferFreed() whenever the array is dropped.
template <class Unit, class Derived>
class CSE_UAL_DescStorage {
 public:
  static constexpr uint32_t kGrowStep = 256;

  uint32_t Length() const { return m_len; }
  uint32_t MaxLength() const { return m_cap; }
  // The array (zero-terminated), or null when there is none.
  Unit* Data() const { return m_data.get(); }
  // Overwrites the whole array with zeros in a way the compiler keeps (for secrets) and empties the text;
  // the array and the capacity stay.
  void SE_Wipe();

 protected:
  CSE_UAL_DescStorage() = default;
  CSE_UAL_DescStorage(CSE_UAL_DescStorage&& o) noexcept
      : m_data(std::move(o.m_data)), m_len(o.m_len), m_cap(o.m_cap) {
    o.m_len = o.m_cap = 0;
  }
  ~CSE_UAL_DescStorage() = default;
  CSE_UAL_DescStorage(const CSE_UAL_DescStorage&) = delete;
  CSE_UAL_DescStorage& operator=(const CSE_UAL_DescStorage&) = delete;

  void FreeBuffer();
  // Exact growth to cap (zero-filled new array, old contents copied); false (and no buffer) on failure.
  bool Reserve(uint32_t cap);
  // Unit-by-unit growth: one unit, growing by kGrowStep when the length reaches the capacity.
  void AppendUnit(Unit u);
  // A zero-terminated text of any unit type, each unit converted by convert, unit by unit.
  template <class Src, class Convert>
  void AppendUnits(const Src* text, Convert convert);
  // Assignment from a zero-terminated text (null frees the array; a text inside this array is copied
  // first), unit by unit as AppendUnits.
  template <class Src, class Convert>
  void AssignUnits(const Src* text, Convert convert) {
    if (!text) {
      FreeBuffer();
    } else if (Inside(text)) {
      Derived copy(text);
      AssignFrom(copy);
    } else {
      Clear();
      AppendUnits(text, convert);
    }
  }
  // n units copied with exact growth (a run inside this array is copied first); units appended.
  uint32_t AppendRun(const Unit* p, uint32_t n);
  // Assignment from another descriptor: the array is reused when its capacity suffices, else replaced by
  // one of exactly the source length; a source without an array leaves none.
  void AssignFrom(const CSE_UAL_DescStorage& o);
  void MoveFrom(CSE_UAL_DescStorage& o) noexcept;
  // Empties the text, keeping the array.
  void Clear() {
    m_len = 0;
    if (m_data) m_data[0] = 0;
  }
  // True when p points into this array (terminator included).
  bool Inside(const void* p) const {
    return m_data && p >= static_cast<const void*>(m_data.get()) && p <= static_cast<const void*>(m_data.get() + m_cap);
  }

  std::unique_ptr<Unit[]> m_data;  // the array with its terminator, or null
  uint32_t m_len = 0;
  uint32_t m_cap = 0;
};

class CSE_UAL_Desc8 : public CSE_UAL_DescStorage<char, CSE_UAL_Desc8> {
 public:

  // Capacity 256, empty zero-terminated text.
  CSE_UAL_Desc8();
  // From a zero-terminated text (null gives no buffer); capacity starts at 256 and grows by 256.
  CSE_UAL_Desc8(const char* text);
  // From a zero-terminated UTF-16 text, keeping the low byte of each unit.
  explicit CSE_UAL_Desc8(const uint16_t* text);
  // n bytes copied as they are (zero bytes included); capacity n.
  CSE_UAL_Desc8(const void* bytes, uint32_t n);
  // n copies of one byte; capacity 256 when n <= 256, else n; n = 0 gives no buffer.
  CSE_UAL_Desc8(char byte, uint32_t n);
  // Capacity = the source's length exactly.
  CSE_UAL_Desc8(const CSE_UAL_Desc8& o);
  CSE_UAL_Desc8(CSE_UAL_Desc8&& o) noexcept;
  ~CSE_UAL_Desc8();

  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(m_data.get()); }

  // Every assignment sets the delimiter to 0.
  CSE_UAL_Desc8& operator=(const CSE_UAL_Desc8& o);
  CSE_UAL_Desc8& operator=(CSE_UAL_Desc8&& o) noexcept;
  CSE_UAL_Desc8& operator=(const char* text);       // null frees the array
  CSE_UAL_Desc8& operator=(const uint16_t* text);   // low byte of each unit
  CSE_UAL_Desc8& operator=(char byte);
  // n bytes copied as they are, as assigning a descriptor holding them: the array is reused when its
  // capacity suffices, else replaced by one of exactly n; null bytes frees the array.
  CSE_UAL_Desc8& Assign(const void* bytes, uint32_t n);

  CSE_UAL_Desc8& operator+=(const CSE_UAL_Desc8& o);
  CSE_UAL_Desc8& operator+=(const char* text);
  CSE_UAL_Desc8& operator+=(char byte);
  // Return the number of bytes appended.
  uint32_t Append(const CSE_UAL_Desc8& o);
  uint32_t Append(const char* text);
  uint32_t Append(const void* bytes, uint32_t n);
  uint32_t Append(char byte, uint32_t n);

  // strcmp-like comparison up to the first zero byte.
  bool operator==(const CSE_UAL_Desc8& o) const;
  bool operator!=(const CSE_UAL_Desc8& o) const { return !(*this == o); }
  // A null text equals a descriptor without a buffer and nothing else.
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const { return !(*this == text); }

  int32_t Compare(const CSE_UAL_Desc8& o) const;
  int32_t Compare(const char* text) const;
  int32_t Compare(const char* text, uint32_t n) const;
  int32_t iCompare(const char* text) const;

  // Position of the first occurrence, or 0x80020004 (not found, empty run, run longer than the text).
  int32_t Find(const CSE_UAL_Desc8& o) const;
  int32_t Find(const void* bytes, uint32_t n) const;
  int32_t Find(char byte) const;
  // As Find(bytes, n) from position start; on a match advances start to just past it.
  int32_t Find(const void* bytes, uint32_t n, uint32_t& start) const;

  void SetDelimitor(char byte) { m_delim = byte; }
  char Delimitor() const { return m_delim; }
  // The field starting at position up to the delimiter, as a new heap descriptor the caller deletes.
  // Position moves past the delimiter. Null with the position moved is an empty field; null with the
  // position unchanged is the end (or no delimiter / no buffer).
  CSE_UAL_Desc8* GetSubString(uint32_t& position) const;

  int32_t SE_Atoi() const;
  int64_t SE_Atoi64() const;
  // Writes value in decimal (radix 10) or lower-case hexadecimal (radix 16) into the own array, within its
  // capacity; any other radix leaves the text as it is.
  void SE_Itoa(int32_t value, int32_t radix);

  // Thin wrappers of the C string functions.
  static char* SE_Strncpy(char* dst, const char* src, uint32_t n);
  static int32_t SE_Strcmp(const char* a, const char* b);
  static int32_t SE_Strncmp(const char* a, const char* b, uint32_t n);
  static int32_t SE_Stricmp(const char* a, const char* b);
  static int32_t SE_Atoi(const char* text);
  static int64_t SE_Atoi64(const char* text);
  static uint32_t SE_Strlen(const char* text);
  static int32_t SE_Strtol(const char* text, char** end, int32_t base);
  static int32_t SE_SnPrintf(char* buf, uint32_t size, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  static char* SE_Itoa(int32_t value, char* buf, uint32_t size, int32_t radix);
  static char* SE_StrToUpper(char* text);
  static char* SE_StrToLower(char* text);

 private:
  friend class CSE_UAL_DescStorage<char, CSE_UAL_Desc8>;
  void OnBufferFreed() { m_delim = 0; }
  void AppendText(const char* text);
  void AppendText16(const uint16_t* text);

  char m_delim = 0;
};

class CSE_UAL_Desc16 : public CSE_UAL_DescStorage<uint16_t, CSE_UAL_Desc16> {
 public:
  CSE_UAL_Desc16();
  CSE_UAL_Desc16(const uint16_t* text);
  explicit CSE_UAL_Desc16(const char* text);  // each byte widened to a unit
  CSE_UAL_Desc16(const CSE_UAL_Desc16& o);
  CSE_UAL_Desc16(CSE_UAL_Desc16&& o) noexcept;
  ~CSE_UAL_Desc16();

  CSE_UAL_Desc16& operator=(const CSE_UAL_Desc16& o);
  CSE_UAL_Desc16& operator=(CSE_UAL_Desc16&& o) noexcept;
  CSE_UAL_Desc16& operator=(const uint16_t* text);
  CSE_UAL_Desc16& operator+=(const CSE_UAL_Desc16& o);
  CSE_UAL_Desc16& operator+=(uint16_t unit);
  uint32_t Append(const CSE_UAL_Desc16& o);

  // Equal lengths and either both without a buffer or all units equal.
  bool operator==(const CSE_UAL_Desc16& o) const;
  bool operator!=(const CSE_UAL_Desc16& o) const { return !(*this == o); }

  // Copies units until the source's terminator or n units; writes a terminator only when it stopped early.
  static void SE_WStrncpy(uint16_t* dst, const uint16_t* src, uint32_t n);

 private:
  friend class CSE_UAL_DescStorage<uint16_t, CSE_UAL_Desc16>;
  void OnBufferFreed() {}
};

// Appends the low byte of each unit of src to dst (dst is not cleared first).
void SE_ConvertDesc16ToDescr8(const CSE_UAL_Desc16& src, CSE_UAL_Desc8& dst);
// 10-15 for 'a'-'f' and 'A'-'F', 0 for every other byte.
int32_t SE_HexChar(char c);

// ---- the shared storage ------------------------------------------------------------------------------

template <class Unit, class Derived>
void CSE_UAL_DescStorage<Unit, Derived>::SE_Wipe() {
  if (m_data) explicit_bzero(m_data.get(), (static_cast<size_t>(m_cap) + 1) * sizeof(Unit));
  m_len = 0;
}

template <class Unit, class Derived>
void CSE_UAL_DescStorage<Unit, Derived>::FreeBuffer() {
  m_data.reset();
  m_len = m_cap = 0;
  static_cast<Derived*>(this)->OnBufferFreed();
}

template <class Unit, class Derived>
bool CSE_UAL_DescStorage<Unit, Derived>::Reserve(uint32_t cap) {
  if (m_data && cap <= m_cap) return true;
  std::unique_ptr<Unit[]> p = SE_MakeUniqueArray<Unit>(static_cast<size_t>(cap) + 1);
  if (!p) {
    FreeBuffer();
    return false;
  }
  if (m_data) std::memcpy(p.get(), m_data.get(), m_len * sizeof(Unit));
  m_data = std::move(p);
  m_cap = cap;
  return true;
}

template <class Unit, class Derived>
void CSE_UAL_DescStorage<Unit, Derived>::AppendUnit(Unit u) {
  if (!m_data && !Reserve(kGrowStep)) return;
  if (m_len == m_cap && !Reserve(m_cap + kGrowStep)) return;
  m_data[m_len++] = u;
  m_data[m_len] = 0;
}

template <class Unit, class Derived>
template <class Src, class Convert>
void CSE_UAL_DescStorage<Unit, Derived>::AppendUnits(const Src* text, Convert convert) {
  if (!m_data && !Reserve(kGrowStep)) return;
  for (; *text; ++text) {
    if (m_len == m_cap && !Reserve(m_cap + kGrowStep)) return;
    m_data[m_len++] = convert(*text);
  }
  m_data[m_len] = 0;
}

template <class Unit, class Derived>
uint32_t CSE_UAL_DescStorage<Unit, Derived>::AppendRun(const Unit* p, uint32_t n) {
  if (!p || n == 0) return 0;
  if (static_cast<uint64_t>(m_len) + n > 0xfffffffeu) return 0;
  if (Inside(p)) {
    // A part of ourselves: the array may move while growing.
    std::unique_ptr<Unit[]> copy = SE_MakeUniqueBuffer<Unit>(n);
    if (!copy) return 0;
    std::memcpy(copy.get(), p, n * sizeof(Unit));
    return AppendRun(copy.get(), n);
  }
  if (!Reserve(m_len + n)) return 0;
  std::memcpy(m_data.get() + m_len, p, n * sizeof(Unit));
  m_len += n;
  m_data[m_len] = 0;
  return n;
}

template <class Unit, class Derived>
void CSE_UAL_DescStorage<Unit, Derived>::AssignFrom(const CSE_UAL_DescStorage& o) {
  if (this == &o) return;
  if (!o.m_data) {
    FreeBuffer();
    return;
  }
  if (!m_data || m_cap < o.m_len) {
    m_data.reset();
    m_len = m_cap = 0;
    if (!Reserve(o.m_len)) return;
  }
  std::memcpy(m_data.get(), o.m_data.get(), o.m_len * sizeof(Unit));
  m_len = o.m_len;
  m_data[m_len] = 0;
}

template <class Unit, class Derived>
void CSE_UAL_DescStorage<Unit, Derived>::MoveFrom(CSE_UAL_DescStorage& o) noexcept {
  if (this == &o) return;
  m_data = std::move(o.m_data);
  m_len = o.m_len;
  m_cap = o.m_cap;
  o.m_len = o.m_cap = 0;
  static_cast<Derived&>(o).OnBufferFreed();
}
