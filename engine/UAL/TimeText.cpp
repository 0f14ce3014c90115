#include "UAL/TimeText.h"

#include <cstring>

#include "UAL/ByteReader.h"
#include "UAL/UALResults.h"

namespace SE_UAL {
namespace {

const char* const g_MonthsArr[13] = {"Invalid", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul",     "Aug", "Sep", "Oct", "Nov", "Dec"};
const int32_t g_NumDaysupToMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The parse steps over the text's bytes: each needs something at the cursor and fails at the end of the
// text.
class Cursor {
 public:
  explicit Cursor(const char* p)
      : m_r(reinterpret_cast<const uint8_t*>(p), static_cast<uint32_t>(std::strlen(p))) {}
  bool AtEnd() const { return m_r.Remaining() == 0; }
  char Peek() const { return static_cast<char>(m_r.PeekOr(0)); }
  void SkipBlanks() {
    while (IsBlank(Peek())) m_r.Skip(1);
  }
  void SkipBlanksAndDashes() {
    while (IsBlank(Peek()) || Peek() == '-') m_r.Skip(1);
  }
  void SkipLetters() {
    while (IsLetter(Peek())) m_r.Skip(1);
  }
  // The first word and the one blank after it.
  bool SkipWord() {
    while (!AtEnd() && !IsBlank(Peek())) m_r.Skip(1);
    return m_r.Skip(1);
  }
  // A decimal number of at least one digit (wrapping like atoi in 32 bits rather than overflowing).
  bool Number(int32_t& out) {
    if (!IsDigit(Peek())) return false;
    uint32_t v = 0;
    while (IsDigit(Peek())) v = v * 10 + static_cast<uint32_t>(m_r.U8() - '0');
    out = static_cast<int32_t>(v);
    return true;
  }
  bool Month(int32_t& out) {
    // The text is zero-terminated, so the three-letter compare stops at its end.
    out = ISE_UAL_Time::GetMonth(reinterpret_cast<const char*>(m_r.Here()));
    if (out < 1) return false;
    SkipLetters();
    return true;
  }
  bool Expect(char c) {
    if (Peek() != c || AtEnd()) return false;
    return m_r.Skip(1);
  }

 private:
  CSE_UAL_ByteReader m_r;
};

bool Clock(Cursor& c, _SSE_Time& t) {
  return c.Number(t.hour) && c.Expect(':') && c.Number(t.minute) && c.Expect(':') && c.Number(t.second);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Floor division for the leap-year counts of years before 1 AD.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Leap years among 1 .. y-1 (proleptic Gregorian, continued below 1).
int64_t LeapsBefore(int64_t y) { return FloorDiv(y - 1, 4) - FloorDiv(y - 1, 100) + FloorDiv(y - 1, 400); }

int64_t DaysSince1970(const _SSE_Time& t) {
  const int64_t y = t.year;
  int64_t days = 365 * (y - 1970) + LeapsBefore(y) - LeapsBefore(1970);
  days += g_NumDaysupToMonth[t.month];
  if (t.month >= 3 && IsLeap(y)) days += 1;
  return days + t.day;
}

}  // namespace

int32_t ISE_UAL_Time::GetMonth(const char* text) {
  if (!text) return -1;
  for (int32_t m = 1; m <= 12; ++m)
    if (std::strncmp(text, g_MonthsArr[m], 3) == 0) return m;
  return -1;
}

SE::SE_Result ISE_UAL_Time::SE_ConvertStrToTime(const char* text, _SSE_Time& t) {
  if (!text) return SE_UAL_FAIL;
  Cursor c(text);
  c.SkipBlanks();
  if (!c.SkipWord() || c.AtEnd()) return SE_UAL_FAIL;
  if (IsLetter(c.Peek())) {
    // asctime: month, day, clock, year.
    if (!c.Month(t.month)) return SE_UAL_FAIL;
    c.SkipBlanks();
    if (!c.Number(t.day)) return SE_UAL_FAIL;
    c.SkipBlanks();
    if (!Clock(c, t)) return SE_UAL_FAIL;
    c.SkipBlanks();
    if (!c.Number(t.year)) return SE_UAL_FAIL;
    return SE_UAL_OK;
  }
  // RFC 1123 / RFC 850: day, month, year, clock.
  if (!c.Number(t.day)) return SE_UAL_FAIL;
  c.SkipBlanksAndDashes();
  if (!c.Month(t.month)) return SE_UAL_FAIL;
  c.SkipBlanksAndDashes();
  if (!c.Number(t.year)) return SE_UAL_FAIL;
  if (t.year >= 0 && t.year <= 99) t.year += t.year < 70 ? 2000 : 1900;
  c.SkipBlanks();
  if (!Clock(c, t)) return SE_UAL_FAIL;
  return SE_UAL_OK;
}

int32_t ISE_UAL_Time::SE_CompareTimes(const _SSE_Time& a, const _SSE_Time& b) {
  if (a.month < 1 || a.month > 12 || b.month < 1 || b.month > 12) return 0;
  const int64_t minutes = (DaysSince1970(a) - DaysSince1970(b)) * 1440 + (int64_t{a.hour} - b.hour) * 60 +
                          (int64_t{a.minute} - b.minute);
  if (minutes > INT32_MAX) return INT32_MAX;
  if (minutes < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(minutes);
}

}  // namespace SE_UAL
