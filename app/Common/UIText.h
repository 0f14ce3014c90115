// Texts shared by every screen: localised texts from the string table, text validation, the channel
// display text and the names of remote-key pictures. Texts are UTF-8; lengths count characters (code
// points). A text that may be absent is a std::optional (or a null pointer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The font name and the preference cell's reuse identifier the screens share.
inline constexpr const char* KFontName = "Helvetica-Bold";
inline constexpr const char* KPrefViewCellIdentifier = "PrefViewCell";

// The string table's text for key; the key itself when the table has no such entry. The comment is for
// translators only.
std::string UILocalizedString(const std::string& key, const std::string& comment = {});

// Whether a text exists, is not empty and holds at least one character that is neither white space nor a
// line break (Unicode space separators, tab, line feed, vertical tab, form feed, carriage return, U+0085,
// U+2028, U+2029). A byte that starts no well-formed UTF-8 sequence counts as a visible character.
bool UIIsStringValid(const std::string& text);
bool UIIsStringValid(const char* text);  // null: no text
bool UIIsStringValid(const std::optional<std::string>& text);

// The channel text "name(number)", shortened when name and number together have 15 characters or more:
// the name cut to its first 6 characters followed by "..." when it has 7 or more, the number cut to its
// first 3 followed by ".." when it has 4 or more. None without a name, without a number or with an empty
// number.
std::optional<std::string> UIDisplayStringFromChannelNameAndNumber(const std::optional<std::string>& name,
                                                                   const std::optional<std::string>& number);

// The picture name of a remote key's icon: "RMT" + the key in upper case (ASCII letters) + ".png".
std::string UIGetImageNameFromRemoteIconKey(const std::string& iconKey);

// Fills the places of a localised text in order: each "%d" or "%@" takes the next argument; places beyond
// the arguments stay as they are. The text is never used as a printf format.
std::string UIFillPlaces(const std::string& format, const std::vector<std::string>& args);

// Whether two texts are equal when ASCII letters are compared without regard to case.
bool UISameIgnoringCase(std::string_view a, std::string_view b);

// A strict unsigned decimal that fits an int32 (digits only: no sign, no spaces); none for anything else.
std::optional<int32_t> UIStrictInt32(std::string_view text);
