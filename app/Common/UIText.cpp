/*
 * Looks up, tests, shortens and converts texts for the screens. The blank test walks a text
 * through NextCodePoint() and IsWhitespaceOrNewline() and stops at the first visible character,
 * while the channel text is counted and cut by characters so that no UTF-8 sequence is split. The
 * functions keep no state of their own between calls.
 */
#include "Common/UIText.h"

#include <cstddef>
#include <cstdint>

#include "platform/ui/Bundle.h"
#include "platform/ui/Text.h"

namespace {

// Decodes the code point at s[i] and advances i; a byte that starts no well-formed sequence is taken
// alone and answered as -1.
int32_t NextCodePoint(const std::string& s, size_t& i) {
  const size_t start = i;
  const size_t next = start + PL::ByteOffsetOfCharacter(std::string_view(s).substr(start), 1);
  i = next;
  const std::string_view one = std::string_view(s).substr(start, next - start);
  // Checked before the bits are put together, so the cases below need no test of lead or
  // continuation bytes.
  if (!PL::IsValidUtf8(one)) return -1;
  const auto b = [&](size_t k) { return static_cast<uint8_t>(one[k]); };
  switch (one.size()) {
    case 1: return b(0);
    // For example, C2 A0 gives 2 << 6 | 0x20 = 0xA0, the no-break space.
    case 2: return (b(0) & 0x1f) << 6 | (b(1) & 0x3f);
    case 3: return (b(0) & 0x0f) << 12 | (b(1) & 0x3f) << 6 | (b(2) & 0x3f);
    case 4: return (b(0) & 0x07) << 18 | (b(1) & 0x3f) << 12 | (b(2) & 0x3f) << 6 | (b(3) & 0x3f);
    default: return -1;
  }
}

bool IsWhitespaceOrNewline(int32_t c) {
  // The -1 of a malformed byte matches no range here, which is why it counts as visible.
  if (c == 0x20 || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0) return true;
  if (c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029) return true;
  return c == 0x202f || c == 0x205f || c == 0x3000;
}

// The first n characters of s.
std::string Head(const std::string& s, size_t n) { return s.substr(0, PL::ByteOffsetOfCharacter(s, n)); }

}  // namespace

std::string UILocalizedString(const std::string& key, const std::string& comment) {
  (void)comment;
  return PL::Bundle::Main().LocalizedString(key);
}

bool UIIsStringValid(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    if (!IsWhitespaceOrNewline(NextCodePoint(text, i))) return true;
  }
  return false;
}

bool UIIsStringValid(const char* text) { return text && UIIsStringValid(std::string(text)); }

bool UIIsStringValid(const std::optional<std::string>& text) { return text && UIIsStringValid(*text); }

std::optional<std::string> UIDisplayStringFromChannelNameAndNumber(const std::optional<std::string>& name,
                                                                   const std::optional<std::string>& number) {
  if (!name || !number || number->empty()) return std::nullopt;
  const size_t n = PL::CharacterCount(*name), m = PL::CharacterCount(*number);
  // "Evening News" and "1234" have 12 + 4 = 16 characters and become "Evenin...(123..)"; 14 in all
  // would stay whole. An empty name passes, giving "(5)" for the number "5".
  if (n + m < 15) return *name + "(" + *number + ")";
  const std::string namePart = n < 7 ? *name + "(" : Head(*name, 6) + "...(";
  const std::string numberPart = m < 4 ? *number : Head(*number, 3) + "..";
  return namePart + numberPart + ")";
}

std::string UIGetImageNameFromRemoteIconKey(const std::string& iconKey) {
  std::string upper = iconKey;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return "RMT" + upper + ".png";
}

std::string UIFillPlaces(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // Inserted arguments are not scanned again, and a place without an argument is copied: "%d of
    // %@" with only "3" gives "3 of %@".
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == '@') &&
        next < args.size()) {
      out += args[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

bool UISameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower() is undefined for negative values other than EOF, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<int32_t> UIStrictInt32(std::string_view text) {
  // Ten digits cannot overflow the 64-bit sum, and INT32_MAX, 2147483647, has ten; leading zeros
  // count towards the limit.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  if (v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}
