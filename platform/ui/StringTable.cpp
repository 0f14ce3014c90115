/*
 * Parses the whole text into a local map and moves it to the caller's only after the last line has
 * passed, so a failure leaves the caller's map as it was. Size, NUL bytes and UTF-8 are checked
 * before any line is split.
 */
#include "platform/ui/StringTable.h"

#include "platform/ui/Results.h"
#include "platform/ui/Text.h"

namespace PL {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool Unescape(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    // A raw tab may stand inside a value; other control characters below 0x20 are refused.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash at the very end has nothing to escape.
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      default: return false;
    }
  }
  return true;
}
}  // namespace

int32_t ReadStringTable(std::string_view text, std::map<std::string, std::string>* out) {
  if (!out) return kErrInvalidArgument;
  if (text.size() > kMaxStringTableBytes) return kErrTooLarge;
  if (text.find('\0') != std::string_view::npos || !IsValidUtf8(text)) return kErrMalformed;
  std::map<std::string, std::string> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // On a last line without a line feed this passes the end of the text, which ends the loop.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    const size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) return kErrMalformed;
    const std::string_view key = Trim(trimmed.substr(0, eq));
    if (key.empty()) return kErrMalformed;
    for (char c : key)
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return kErrMalformed;
    std::string value;
    // Blanks are trimmed before escapes are decoded, so a tab written as an escape at either end
    // of the value is kept.
    if (!Unescape(Trim(trimmed.substr(eq + 1)), value)) return kErrMalformed;
    // emplace() does not replace an existing key, so a repeated one shows up here.
    if (!entries.emplace(std::string(key), std::move(value)).second) return kErrMalformed;
  }
  *out = std::move(entries);
  return kOK;
}

}  // namespace PL
