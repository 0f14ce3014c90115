// Reader of small INI-style settings files ("TPEK.ini").
//
// The parser reads the whole file once (Initialize) and answers look-ups from that copy. Two look-ups:
//  - GetIntValue follows the file's historic rules: the first "[" followed by the section name opens the
//    section, and the key text is searched from there on, wherever it stands, up to the next "[";
//  - GetStringValue is line-based: a section header line "[name]", then lines "key = value" (blanks
//    around key and value ignored; lines starting with ";" or "#" are comments).
// A parser belongs to one owner and is used by one thread at a time.
#pragma once

#include <cstdint>

#include "UAL/Desc.h"

namespace SE_INIParser {

class CSE_INIParser {
 public:
  CSE_INIParser() = default;
  virtual ~CSE_INIParser();
  CSE_INIParser(const CSE_INIParser&) = delete;
  CSE_INIParser& operator=(const CSE_INIParser&) = delete;

  // The largest settings file read; a larger one is not a settings file.
  static constexpr uint32_t kMaxFileBytes = 1u << 20;

  // Reads the named file (relative names from the working directory). 1 when it was opened, had a length
  // above 0 and at most kMaxFileBytes, and was read whole; 0 otherwise, with nothing kept. The name is
  // borrowed for the call.
  uint8_t Initialize(const char* fileName);
  // The integer after "key =" in section (decimal, as atoi reads it: 0 when no digit follows), or -1 when
  // the section or the key is absent, the key is not followed by "=", or nothing was read.
  int32_t GetIntValue(const char* section, const char* key) const;
  // 1 and out set to the value text of key in section; 0 when absent (out untouched).
  uint8_t GetStringValue(const char* section, const char* key, CSE_UAL_Desc8& out) const;

 private:
  void Free();

  const char* m_fileName = nullptr;
  char* m_contents = nullptr;  // the whole file plus a terminating zero
  uint32_t m_length = 0;
};

}  // namespace SE_INIParser
