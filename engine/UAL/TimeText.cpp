#include "UAL/TimeText.h"

#include <cstring>

#include "UAL/UALResults.h"

namespace SE_UAL {
namespace {

const char* const g_MonthsArr[13] = {"Invalid", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul",     "Aug", "Sep", "Oct", "Nov", "Dec"};
const int32_t g_NumDaysupToMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The parse steps: each needs something at the cursor and fails at the end of the text.
class Cursor {
 public:
  explicit Cursor(const char* p) : m_p(p) {}
  bool AtEnd() const { return *m_p == 0; }
  char Peek() const { return *m_p; }
  void SkipBlanks() {
    while (IsBlank(*m_p)) ++m_p;
  }
  void SkipBlanksAndDashes() {
    while (IsBlank(*m_p) || *m_p == '-') ++m_p;
  }
  void SkipLetters() {
    while (IsLetter(*m_p)) ++m_p;
  }
  // The first word and the one blank after it.
  bool SkipWord() {
    while (*m_p && !IsBlank(*m_p)) ++m_p;
    if (!*m_p) return false;
    ++m_p;
    return true;
  }
  // A decimal number of at least one digit (wrapping like atoi in 32 bits rather than overflowing).
  bool Number(int32_t& out) {
    if (!IsDigit(*m_p)) return false;
    uint32_t v = 0;
    while (IsDigit(*m_p)) v = v * 10 + static_cast<uint32_t>(*m_p++ - '0');
    out = static_cast<int32_t>(v);
    return true;
  }
  bool Month(int32_t& out) {
    out = ISE_UAL_Time::GetMonth(m_p);
    if (out < 1) return false;
    SkipLetters();
    return true;
  }
  bool Expect(char c) {
    if (*m_p != c) return false;
    ++m_p;
    return true;
  }

 private:
  const char* m_p;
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
