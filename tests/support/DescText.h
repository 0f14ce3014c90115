// Text helpers of the tests: an 8-bit descriptor's bytes as a string, and a string as a JSON string literal.
#pragma once

#include <string>

#include "UAL/Desc.h"

namespace SE_Test {

// The descriptor's bytes (empty when it holds none).
inline std::string Str(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

// s as a JSON string literal: quotes and backslashes escaped (the tests' texts hold no control characters).
inline std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace SE_Test
