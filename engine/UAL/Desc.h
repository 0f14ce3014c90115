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

#include "SM/Types.h"

class CSE_UAL_Desc8 {
 public:
  static constexpr uint32_t kGrowStep = 256;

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

  uint32_t Length() const { return m_len; }
  uint32_t MaxLength() const { return m_cap; }
  // The array (zero-terminated), or null when there is none.
  char* Data() const { return m_data; }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(m_data); }

  // Every assignment sets the delimiter to 0.
  CSE_UAL_Desc8& operator=(const CSE_UAL_Desc8& o);
  CSE_UAL_Desc8& operator=(CSE_UAL_Desc8&& o) noexcept;
  CSE_UAL_Desc8& operator=(const char* text);       // null frees the array
  CSE_UAL_Desc8& operator=(const uint16_t* text);   // low byte of each unit
  CSE_UAL_Desc8& operator=(char byte);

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
  bool Reserve(uint32_t cap);  // exact growth to cap; false (and no buffer) on failure
  void FreeBuffer();
  void AppendUnits(const char* text);
  void AppendUnits16(const uint16_t* text);

  char* m_data = nullptr;
  uint32_t m_len = 0;
  uint32_t m_cap = 0;
  char m_delim = 0;
};

class CSE_UAL_Desc16 {
 public:
  CSE_UAL_Desc16();
  CSE_UAL_Desc16(const uint16_t* text);
  explicit CSE_UAL_Desc16(const char* text);  // each byte widened to a unit
  CSE_UAL_Desc16(const CSE_UAL_Desc16& o);
  CSE_UAL_Desc16(CSE_UAL_Desc16&& o) noexcept;
  ~CSE_UAL_Desc16();

  uint32_t Length() const { return m_len; }
  uint32_t MaxLength() const { return m_cap; }
  uint16_t* Data() const { return m_data; }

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
  bool Reserve(uint32_t cap);
  void FreeBuffer();
  void AppendUnit(uint16_t u);

  uint16_t* m_data = nullptr;
  uint32_t m_len = 0;
  uint32_t m_cap = 0;
};

// Appends the low byte of each unit of src to dst (dst is not cleared first).
void SE_ConvertDesc16ToDescr8(const CSE_UAL_Desc16& src, CSE_UAL_Desc8& dst);
// 10-15 for 'a'-'f' and 'A'-'F', 0 for every other byte.
int32_t SE_HexChar(char c);
