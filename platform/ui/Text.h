// UTF-8 helpers of the view layer. Texts are UTF-8 throughout; lengths and ranges that a user edits count
// characters (code points).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace PL {

// Whether s is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view s);
// Characters in s; a byte that starts no well-formed sequence counts as one character.
size_t CharacterCount(std::string_view s);
// Byte offset of the character at index (s.size() when index is at or past the end).
size_t ByteOffsetOfCharacter(std::string_view s, size_t index);
// Appends the UTF-8 form of a code point (U+FFFD for one that has none).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace PL
