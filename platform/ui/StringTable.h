// The application's string table: its user-visible texts by key.
//
// File format (our own, UTF-8): one entry per line, "key = value". Lines are split at line feeds (a
// carriage return before one is dropped); blank lines and lines whose first non-blank character is '#'
// are skipped. The key is the text before the first '=' without the blanks around it: not empty, without
// blanks or control characters inside, and given once per file. The value is the text after that '='
// without the blanks around it, in which "\n" stands for a line break, "\t" for a tab and "\\" for a
// backslash; any other backslash is an error. A file that breaks a rule, holds a NUL byte or ill-formed
// UTF-8, or is larger than kMaxStringTableBytes is refused as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace PL {

constexpr size_t kMaxStringTableBytes = 4u << 20;

// kOK with the entries in *out, or kErrMalformed / kErrTooLarge with *out untouched.
int32_t ReadStringTable(std::string_view text, std::map<std::string, std::string>* out);

}  // namespace PL
