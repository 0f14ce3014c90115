/*
 * Loads a small settings file into one heap buffer and answers look-ups by scanning that buffer
 * anew each time. Initialize has to succeed first; before that, or after a failed reload, both
 * look-ups report the key as absent. They share the buffer but not the matching rules: one
 * searches raw text, the other compares trimmed lines, so the same file can answer them
 * differently.
 */
#include "UAL/INIParser.h"

#include <cstring>

#include "OSAL/File.h"
#include "OSAL/Memory.h"

namespace SE_INIParser {

using SE_OSAL::ISE_OSAL_File;
using SE_OSAL::ISE_OSAL_Memory;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// [b, e) without blanks and line ends at either side.
void Trim(const char*& b, const char*& e) {
  while (b < e && (IsBlank(*b) || *b == '\r' || *b == '\n')) ++b;
  while (e > b && (IsBlank(e[-1]) || e[-1] == '\r' || e[-1] == '\n')) --e;
}

bool Equals(const char* b, const char* e, const char* text) {
  const size_t n = std::strlen(text);
  return static_cast<size_t>(e - b) == n && std::memcmp(b, text, n) == 0;
}

}  // namespace

CSE_INIParser::~CSE_INIParser() { Free(); }

// Clearing the pointer as well as the length matters: the look-ups test m_contents to tell whether
// a file is loaded.
void CSE_INIParser::Free() {
  ISE_OSAL_Memory::SE_Free(m_contents);
  m_contents = nullptr;
  m_length = 0;
}

uint8_t CSE_INIParser::Initialize(const char* fileName) {
  Free();
  m_fileName = fileName;
  if (!fileName) return 0;
  SE_Ref<ISE_OSAL_File> file = SE_Ref<ISE_OSAL_File>::Adopt(ISE_OSAL_File::SE_CreateFileObj());
  if (!file || file->SE_Open(fileName, ISE_OSAL_File::SE_READ | ISE_OSAL_File::SE_BINARY) != 0) return 0;
  const int32_t length = file->SE_GetLength();
  // A settings file is a few lines: one past the cap is not one, and is not read.
  if (length <= 0 || static_cast<uint32_t>(length) > kMaxFileBytes) return 0;
  // One byte more than the file, for the zero that stops SE_Atoi when a number ends the file.
  auto* buf = static_cast<char*>(ISE_OSAL_Memory::SE_Alloc(static_cast<uint32_t>(length) + 1));
  if (!buf) return 0;
  uint32_t got = 0;
  // A read may deliver less than asked, so reading goes on until the length is reached or a read
  // gives nothing.
  while (got < static_cast<uint32_t>(length)) {
    int32_t n = file->SE_Read(buf + got, static_cast<uint32_t>(length) - got);
    if (n <= 0) break;
    got += static_cast<uint32_t>(n);
  }
  file->SE_Close();
  if (got != static_cast<uint32_t>(length)) {
    ISE_OSAL_Memory::SE_Free(buf);
    return 0;
  }
  buf[length] = 0;
  m_contents = buf;
  m_length = static_cast<uint32_t>(length);
  return 1;
}

int32_t CSE_INIParser::GetIntValue(const char* section, const char* key) const {
  // An empty key is refused because a zero-length compare would match at once.
  if (!m_contents || !section || !key || !*key) return -1;
  const char* end = m_contents + m_length;
  const size_t sectionLen = std::strlen(section);
  const size_t keyLen = std::strlen(key);

  // 1. The first "[" immediately followed by the section name.
  const char* p = m_contents;
  for (;; ++p) {
    p = static_cast<const char*>(std::memchr(p, '[', static_cast<size_t>(end - p)));
    if (!p) return -1;
    // Only the start of the name is compared, so section "Net" also accepts "[Network]".
    if (static_cast<size_t>(end - p - 1) >= sectionLen && std::memcmp(p + 1, section, sectionLen) == 0) break;
  }
  // 2. From the last character of the name, the first occurrence of the key before the next "[".
  p += sectionLen;
  for (;; ++p) {
    if (p >= end || *p == '[') return -1;
    if (static_cast<size_t>(end - p) >= keyLen && std::memcmp(p, key, keyLen) == 0) break;
  }
  // 3. Blanks, "=", blanks, the number.
  p += keyLen;
  while (p < end && IsBlank(*p)) ++p;
  if (p >= end || *p != '=') return -1;
  ++p;
  while (p < end && IsBlank(*p)) ++p;
  // A stored -1 looks the same as an absent key. Example: in "[A]", newline, "x=5", the key is
  // found at offset 4, "=" at 5, and the result is 5.
  return CSE_UAL_Desc8::SE_Atoi(p);
}

uint8_t CSE_INIParser::GetStringValue(const char* section, const char* key, CSE_UAL_Desc8& out) const {
  if (!m_contents || !section || !key) return 0;
  const char* end = m_contents + m_length;
  bool inSection = false;
  for (const char* line = m_contents; line < end;) {
    const char* eol = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!eol) eol = end;
    const char* b = line;
    const char* e = eol;
    // Advanced before the checks below, so that each continue moves on to the next line. After a
    // last line without a line end this is end + 1, which stops the loop.
    line = eol + 1;
    Trim(b, e);
    if (b == e || *b == ';' || *b == '#') continue;
    if (*b == '[') {
      // For a lone "[" the last character is not "]", so Equals never gets a reversed range.
      inSection = e[-1] == ']' && Equals(b + 1, e - 1, section);
      continue;
    }
    if (!inSection) continue;
    const char* eq = static_cast<const char*>(std::memchr(b, '=', static_cast<size_t>(e - b)));
    if (!eq) continue;
    const char* kb = b;
    const char* ke = eq;
    Trim(kb, ke);
    if (!Equals(kb, ke, key)) continue;
    const char* vb = eq + 1;
    const char* ve = e;
    Trim(vb, ve);
    out = CSE_UAL_Desc8(vb, static_cast<uint32_t>(ve - vb));
    return 1;
  }
  return 0;
}

}  // namespace SE_INIParser
