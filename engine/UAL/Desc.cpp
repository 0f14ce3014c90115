/*
 * Builds and edits owned byte and 16-bit texts on top of the shared storage template, which holds
 * the array, length and capacity. Zero-terminated input passes through a per-unit converter and
 * grows the array in steps, while counted input is copied as a run with exact growth. Each path
 * ends by writing the terminator, because the comparisons and number parsing of the byte kind read
 * up to a zero rather than up to the length. A failed growth drops the array, so later code tests
 * for a missing array instead of an error flag. The byte kind also carries a field delimiter that
 * its assignments reset.
 */
#include "UAL/Desc.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "UAL/UALResults.h"

namespace {

// atoi/atoll with defined wrap-around instead of undefined overflow.
template <class T, class U>
T ParseDecimal(const char* s) {
  // Null gives 0, which lets the member SE_Atoi and SE_Atoi64 pass the array pointer of a
  // descriptor that has none.
  if (!s) return 0;
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  // Summing in the unsigned type makes overflow wrap: "4294967297" read as 32 bits gives 1.
  U v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + static_cast<U>(*s++ - '0');
  // Negating while still unsigned covers the lowest value too: "-2147483648" has no positive
  // int32_t counterpart to negate.
  if (neg) v = U(0) - v;
  return static_cast<T>(v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// CSE_UAL_Desc8

namespace {
char Byte(char c) { return c; }
char LowByte(uint16_t u) { return static_cast<char>(u & 0xff); }
// Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9, where
// char is signed.
uint16_t Widen(char c) { return static_cast<unsigned char>(c); }
uint16_t Same16(uint16_t u) { return u; }
}  // namespace

CSE_UAL_Desc8::CSE_UAL_Desc8() { Reserve(kGrowStep); }

CSE_UAL_Desc8::CSE_UAL_Desc8(const char* text) {
  if (text) AppendText(text);
}

CSE_UAL_Desc8::CSE_UAL_Desc8(const uint16_t* text) {
  if (text) AppendText16(text);
}

CSE_UAL_Desc8::CSE_UAL_Desc8(const void* bytes, uint32_t n) {
  // With n = 0 and non-null bytes, Reserve(0) still makes a one-byte array, so the result is an
  // empty text with a buffer.
  if (!bytes || !Reserve(n)) return;
  std::memcpy(m_data.get(), bytes, n);
  m_len = n;
  m_data[n] = 0;
}

CSE_UAL_Desc8::CSE_UAL_Desc8(char byte, uint32_t n) {
  if (n == 0) return;
  if (!Reserve(n <= kGrowStep ? kGrowStep : n)) return;
  std::memset(m_data.get(), byte, n);
  m_len = n;
  m_data[n] = 0;
}

CSE_UAL_Desc8::CSE_UAL_Desc8(const CSE_UAL_Desc8& o) : CSE_UAL_DescStorage() {
  // Reserve comes before AppendRun because AppendRun does nothing for a length of 0; an empty
  // source that has an array thus yields a copy that has one. The delimiter is not copied.
  if (o.m_data && Reserve(o.m_len)) AppendRun(o.m_data.get(), o.m_len);
}

// Unlike copying and both assignments, move construction carries the delimiter over.
CSE_UAL_Desc8::CSE_UAL_Desc8(CSE_UAL_Desc8&& o) noexcept : CSE_UAL_DescStorage(std::move(o)), m_delim(o.m_delim) {
  o.m_delim = 0;
}

CSE_UAL_Desc8::~CSE_UAL_Desc8() = default;

void CSE_UAL_Desc8::AppendText(const char* text) { AppendUnits(text, Byte); }
void CSE_UAL_Desc8::AppendText16(const uint16_t* text) { AppendUnits(text, LowByte); }

CSE_UAL_Desc8& CSE_UAL_Desc8::operator=(const CSE_UAL_Desc8& o) {
  // AssignFrom returns at once on self-assignment, so the text survives, but the delimiter is
  // still cleared below.
  AssignFrom(o);
  m_delim = 0;
  return *this;
}

CSE_UAL_Desc8& CSE_UAL_Desc8::operator=(CSE_UAL_Desc8&& o) noexcept {
  MoveFrom(o);
  m_delim = 0;
  return *this;
}

CSE_UAL_Desc8& CSE_UAL_Desc8::Assign(const void* bytes, uint32_t n) {
  if (!bytes) {
    FreeBuffer();
  } else if (Inside(bytes)) {
    // The source lies in the own array, which AssignFrom may overwrite or replace, so the bytes
    // are taken out first.
    CSE_UAL_Desc8 copy(bytes, n);
    AssignFrom(copy);
  } else {
    // Dropping a too small array first spares Reserve from copying old contents that are about to
    // be replaced.
    if (!m_data || m_cap < n) {
      m_data.reset();
      m_len = m_cap = 0;
    }
    if (Reserve(n)) {
      std::memcpy(m_data.get(), bytes, n);
      m_len = n;
      m_data[n] = 0;
    }
  }
  m_delim = 0;
  return *this;
}

CSE_UAL_Desc8& CSE_UAL_Desc8::operator=(const char* text) {
  AssignUnits(text, Byte);
  m_delim = 0;
  return *this;
}

CSE_UAL_Desc8& CSE_UAL_Desc8::operator=(const uint16_t* text) {
  AssignUnits(text, LowByte);
  m_delim = 0;
  return *this;
}

CSE_UAL_Desc8& CSE_UAL_Desc8::operator=(char byte) {
  // On failure Reserve has already gone through FreeBuffer, which zeroes the delimiter, so the
  // early return keeps the rule for assignments.
  if (!m_data && !Reserve(kGrowStep)) return *this;
  Clear();
  AppendUnit(byte);
  m_delim = 0;
  return *this;
}

uint32_t CSE_UAL_Desc8::Append(const void* bytes, uint32_t n) { return AppendRun(static_cast<const char*>(bytes), n); }

uint32_t CSE_UAL_Desc8::Append(const CSE_UAL_Desc8& o) {
  if (!o.m_data || o.m_len == 0) return 0;
  return AppendRun(o.m_data.get(), o.m_len);
}

uint32_t CSE_UAL_Desc8::Append(const char* text) {
  if (!text) return 0;
  // Appending from the own array would overwrite the very terminator that ends the copy loop, and
  // growth could free the source.
  if (Inside(text)) {
    CSE_UAL_Desc8 copy(text);
    return Append(copy);
  }
  uint32_t before = m_len;
  AppendText(text);
  // A growth failure midway resets the length to 0; the test then returns 0 instead of a wrapped
  // difference.
  return m_len >= before ? m_len - before : 0;
}

uint32_t CSE_UAL_Desc8::Append(char byte, uint32_t n) {
  if (n == 0) return 0;
  // The sum is taken in 64 bits since 0xfffffff0 + 0x20 would wrap to 0x10 in 32 bits and pass as
  // a small capacity.
  if (static_cast<uint64_t>(m_len) + n > 0xfffffffeu) return 0;
  if (!Reserve(m_len + n)) return 0;
  std::memset(m_data.get() + m_len, byte, n);
  m_len += n;
  m_data[m_len] = 0;
  return n;
}

CSE_UAL_Desc8& CSE_UAL_Desc8::operator+=(const CSE_UAL_Desc8& o) {
  Append(o);
  return *this;
}

CSE_UAL_Desc8& CSE_UAL_Desc8::operator+=(const char* text) {
  Append(text);
  return *this;
}

CSE_UAL_Desc8& CSE_UAL_Desc8::operator+=(char byte) {
  AppendUnit(byte);
  return *this;
}

bool CSE_UAL_Desc8::operator==(const CSE_UAL_Desc8& o) const { return Compare(o) == 0; }

bool CSE_UAL_Desc8::operator==(const char* text) const {
  if (!text) return m_data == nullptr;
  // A descriptor without a buffer differs from "" here, although Compare("") returns 0 for it.
  if (!m_data) return false;
  return std::strcmp(m_data.get(), text) == 0;
}

int32_t CSE_UAL_Desc8::Compare(const CSE_UAL_Desc8& o) const {
  return std::strcmp(m_data ? m_data.get() : "", o.m_data ? o.m_data.get() : "");
}

int32_t CSE_UAL_Desc8::Compare(const char* text) const {
  return std::strcmp(m_data ? m_data.get() : "", text ? text : "");
}

int32_t CSE_UAL_Desc8::Compare(const char* text, uint32_t n) const {
  return std::strncmp(m_data ? m_data.get() : "", text ? text : "", n);
}

int32_t CSE_UAL_Desc8::iCompare(const char* text) const {
  return strcasecmp(m_data ? m_data.get() : "", text ? text : "");
}

int32_t CSE_UAL_Desc8::Find(const void* bytes, uint32_t n) const {
  uint32_t start = 0;
  return Find(bytes, n, start);
}

int32_t CSE_UAL_Desc8::Find(const CSE_UAL_Desc8& o) const {
  if (!o.m_data) return SE_UAL::SE_UAL_NOT_FOUND;
  return Find(o.m_data.get(), o.m_len);
}

int32_t CSE_UAL_Desc8::Find(char byte) const {
  if (!m_data) return SE_UAL::SE_UAL_NOT_FOUND;
  for (uint32_t i = 0; i < m_len; ++i)
    if (m_data[i] == byte) return static_cast<int32_t>(i);
  return SE_UAL::SE_UAL_NOT_FOUND;
}

int32_t CSE_UAL_Desc8::Find(const void* bytes, uint32_t n, uint32_t& start) const {
  // start is checked against the length before the subtraction, which would otherwise wrap. A
  // failed search leaves start unchanged.
  if (!bytes || n == 0 || !m_data || start > m_len || n > m_len - start) return SE_UAL::SE_UAL_NOT_FOUND;
  for (uint32_t i = start; i + n <= m_len; ++i) {
    if (std::memcmp(m_data.get() + i, bytes, n) == 0) {
      start = i + n;
      return static_cast<int32_t>(i);
    }
  }
  return SE_UAL::SE_UAL_NOT_FOUND;
}

// With delimiter ';' and text "a;;b", calls from position 0 give "a" (position 2), null (3), "b"
// (5), then null with 5 unchanged. A zero byte ends a field as well.
CSE_UAL_Desc8* CSE_UAL_Desc8::GetSubString(uint32_t& position) const {
  if (position >= m_len || !m_data || m_delim == 0) return nullptr;
  uint32_t begin = position;
  uint32_t end = begin;
  while (end < m_len && m_data[end] != m_delim && m_data[end] != 0) ++end;
  position = end + 1;
  if (end == begin) return nullptr;
  return SE_MakeUnique<CSE_UAL_Desc8>(m_data.get() + begin, end - begin).release();  // the caller owns it
}

int32_t CSE_UAL_Desc8::SE_Atoi() const { return SE_Atoi(m_data.get()); }
int64_t CSE_UAL_Desc8::SE_Atoi64() const { return SE_Atoi64(m_data.get()); }

void CSE_UAL_Desc8::SE_Itoa(int32_t value, int32_t radix) {
  if ((radix != 10 && radix != 16) || !m_data) return;
  // At most the capacity in bytes, the terminator included.
  SE_Itoa(value, m_data.get(), m_cap, radix);
  // The length is read back because output may be cut: 12345 with capacity 4 leaves "123".
  m_len = static_cast<uint32_t>(std::strlen(m_data.get()));
}

char* CSE_UAL_Desc8::SE_Strncpy(char* dst, const char* src, uint32_t n) { return std::strncpy(dst, src, n); }
int32_t CSE_UAL_Desc8::SE_Strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
int32_t CSE_UAL_Desc8::SE_Strncmp(const char* a, const char* b, uint32_t n) { return std::strncmp(a, b, n); }
int32_t CSE_UAL_Desc8::SE_Stricmp(const char* a, const char* b) { return strcasecmp(a, b); }
int32_t CSE_UAL_Desc8::SE_Atoi(const char* text) { return ParseDecimal<int32_t, uint32_t>(text); }
int64_t CSE_UAL_Desc8::SE_Atoi64(const char* text) { return ParseDecimal<int64_t, uint64_t>(text); }
uint32_t CSE_UAL_Desc8::SE_Strlen(const char* text) { return static_cast<uint32_t>(std::strlen(text)); }
int32_t CSE_UAL_Desc8::SE_Strtol(const char* text, char** end, int32_t base) {
  // Where long has 64 bits, the narrowing keeps the low 32 bits instead of clamping: "ffffffff" in
  // base 16 gives -1.
  return static_cast<int32_t>(std::strtol(text, end, base));
}

int32_t CSE_UAL_Desc8::SE_SnPrintf(char* buf, uint32_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = std::vsnprintf(buf, size, format, ap);
  va_end(ap);
  return r;
}

// Hexadecimal shows the two's complement pattern, so -1 gives "ffffffff". Another radix leaves buf
// untouched.
char* CSE_UAL_Desc8::SE_Itoa(int32_t value, char* buf, uint32_t size, int32_t radix) {
  if (!buf || size == 0) return buf;
  if (radix == 10)
    std::snprintf(buf, size, "%d", value);
  else if (radix == 16)
    std::snprintf(buf, size, "%x", static_cast<uint32_t>(value));
  return buf;
}

char* CSE_UAL_Desc8::SE_StrToUpper(char* text) {
  if (!text) return text;
  // toupper is undefined for negative values other than EOF, hence the cast for bytes above 0x7f.
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

char* CSE_UAL_Desc8::SE_StrToLower(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

// ---------------------------------------------------------------------------------------------------------
// CSE_UAL_Desc16

CSE_UAL_Desc16::CSE_UAL_Desc16() { Reserve(kGrowStep); }

CSE_UAL_Desc16::CSE_UAL_Desc16(const uint16_t* text) {
  if (text) AppendUnits(text, Same16);
}

CSE_UAL_Desc16::CSE_UAL_Desc16(const char* text) {
  if (text) AppendUnits(text, Widen);
}

CSE_UAL_Desc16::CSE_UAL_Desc16(const CSE_UAL_Desc16& o) : CSE_UAL_DescStorage() {
  // The capacity is at least 256 here, whereas copying a byte descriptor makes it exact.
  if (o.m_data && Reserve(o.m_len > kGrowStep ? o.m_len : kGrowStep)) AppendRun(o.m_data.get(), o.m_len);
}

CSE_UAL_Desc16::CSE_UAL_Desc16(CSE_UAL_Desc16&& o) noexcept : CSE_UAL_DescStorage(std::move(o)) {}

CSE_UAL_Desc16::~CSE_UAL_Desc16() = default;

CSE_UAL_Desc16& CSE_UAL_Desc16::operator=(const CSE_UAL_Desc16& o) {
  AssignFrom(o);
  return *this;
}

CSE_UAL_Desc16& CSE_UAL_Desc16::operator=(CSE_UAL_Desc16&& o) noexcept {
  MoveFrom(o);
  return *this;
}

CSE_UAL_Desc16& CSE_UAL_Desc16::operator=(const uint16_t* text) {
  AssignUnits(text, Same16);
  return *this;
}

uint32_t CSE_UAL_Desc16::Append(const CSE_UAL_Desc16& o) {
  if (!o.m_data || o.m_len == 0) return 0;
  return AppendRun(o.m_data.get(), o.m_len);
}

CSE_UAL_Desc16& CSE_UAL_Desc16::operator+=(const CSE_UAL_Desc16& o) {
  Append(o);
  return *this;
}

CSE_UAL_Desc16& CSE_UAL_Desc16::operator+=(uint16_t unit) {
  AppendUnit(unit);
  return *this;
}

bool CSE_UAL_Desc16::operator==(const CSE_UAL_Desc16& o) const {
  if (m_len != o.m_len) return false;
  // A missing array and an empty text are unequal here, unlike in the byte kind. This test also
  // keeps null away from memcmp.
  if (!m_data || !o.m_data) return !m_data && !o.m_data;
  return std::memcmp(m_data.get(), o.m_data.get(), m_len * sizeof(uint16_t)) == 0;
}

void CSE_UAL_Desc16::SE_WStrncpy(uint16_t* dst, const uint16_t* src, uint32_t n) {
  if (!dst || !src) return;
  uint32_t i = 0;
  // The count is tested first, so src need not be terminated within n units. The rest of dst is
  // not padded.
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  if (i < n) dst[i] = 0;
}

void SE_ConvertDesc16ToDescr8(const CSE_UAL_Desc16& src, CSE_UAL_Desc8& dst) {
  if (!src.Data() || src.Length() == 0) return;
  for (uint32_t i = 0; i < src.Length(); ++i) {
    // The high byte is dropped: 0x20AC becomes 0xAC. Zero units are appended as zero bytes, since
    // the loop runs by length.
    char b = static_cast<char>(src.Data()[i] & 0xff);
    dst.Append(&b, 1);
  }
}

// 'b' gives 98 - 97 + 10 = 11. Decimal digits also give 0, so a caller has to convert those itself
// and cannot take 0 as an error.
int32_t SE_HexChar(char c) {
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}
