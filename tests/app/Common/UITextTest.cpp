// Texts shared by the screens: validation, channel display texts, remote-key picture names, string-table
// look-ups.
#include "Common/UIText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/Common/CommonFixture.h"

namespace UI_Test {
namespace {

TEST(UIIsStringValid, Table) {
  struct Case {
    const char* text;  // null: no text
    bool valid;
  };
  const Case cases[] = {
      {nullptr, false},
      {"", false},
      {" ", false},
      {"   \t", false},  // three spaces and a tab
      {"\n", false},
      {"\r\n\t\v\f ", false},
      {"\xc2\xa0", false},          // no-break space
      {"\xe3\x80\x80", false},      // ideographic space
      {"\xe2\x80\xa8\xe2\x80\xa9", false},  // line and paragraph separators
      {"\xc2\x85", false},          // next line
      {" a", true},                 // a space followed by a letter
      {"a", true},
      {"\t\tx\n", true},
      {"0", true},
      {"\xc3\xa9", true},           // a letter outside ASCII
      {"\xe2\x80\x8b", true},       // zero-width space is not a space separator
      {" \xff ", true},             // a byte that starts no character counts as one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? "\"" + std::string(c.text) + "\"" : std::string("none"));
    EXPECT_EQ(UIIsStringValid(c.text), c.valid);
    const std::optional<std::string> opt = c.text ? std::optional<std::string>(c.text) : std::nullopt;
    EXPECT_EQ(UIIsStringValid(opt), c.valid);
    if (c.text) {
      EXPECT_EQ(UIIsStringValid(std::string(c.text)), c.valid);
    }
  }
}

TEST(UIDisplayStringFromChannelNameAndNumber, Table) {
  struct Case {
    std::optional<std::string> name, number;
    std::optional<std::string> expected;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"ABCD", "5", "ABCD(5)"},                              // four letters and one digit
      {"ABCDEFGHIJKL", "1234", "ABCDEF...(123..)"},          // 12 letters and four digits
      {"ABCDEFGHIJ", "1234", "ABCDEFGHIJ(1234)"},            // 14 together: whole
      {"ABCDEFGHIJK", "1234", "ABCDEF...(123..)"},           // 15 together: cut
      {"ABCDEFGHIJKLMN", "", none},                          // empty number
      {"ABCDEF", "123456789", "ABCDEF(123..)"},              // name of 6 stays whole
      {"ABCDEFG", "12345678", "ABCDEF...(123..)"},           // name of 7 is cut
      {"ABCDEFGHIJKL", "123", "ABCDEF...(123)"},             // number of 3 stays whole
      {"ABCDEFGHIJK", "1234", "ABCDEF...(123..)"},
      {"", "5", "(5)"},
      {"", "123456789012345", "(123..)"},
      {"A", "12345678901234", "A(123..)"},
      {"KXYZ-HD", "7.1", "KXYZ-HD(7.1)"},
      {none, "5", none},
      {"ABC", none, none},
      {none, none, none},
      // Lengths count characters, and a cut never splits one.
      {"\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 Ch\xc3\xa4nnel", "7", "\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d...(7)"},
      {"\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c", "12", "\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c(12)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.name ? *c.name : "<none>") + " / " + (c.number ? *c.number : "<none>"));
    EXPECT_EQ(UIDisplayStringFromChannelNameAndNumber(c.name, c.number), c.expected);
  }
}

TEST(UIGetImageNameFromRemoteIconKey, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"power", "RMTPOWER.png"}, {"Vol_Up", "RMTVOL_UP.png"}, {"1", "RMT1.png"}, {"", "RMT.png"}, {"\xc3\xa9t", "RMT\xc3\xa9T.png"},
  };
  for (const auto& [key, name] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(UIGetImageNameFromRemoteIconKey(key), name);
  }
}

class UILocalizedStringTest : public CommonTest {};

TEST(UIStrictInt32, Table) {
  // File ids and places in copy-to/play-to paths and replies: digits only, within an int32.
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},           {"007", 7},       {"2147483647", 2147483647}, {"2147483648", std::nullopt},
      {"99999999999", std::nullopt},         {"", std::nullopt},         {"-1", std::nullopt},
      {"+1", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(UIStrictInt32(c.text), c.value) << '"' << c.text << '"';
}

TEST(UISameIgnoringCase, Table) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"thumbnail", "THUMBNAIL", true}, {"Photo", "photo", true}, {"", "", true},
      {"photo", "photos", false},       {"a1", "A2", false},      {"\xc3\xa9", "\xc3\x89", false},
  };
  for (const auto& c : cases) EXPECT_EQ(UISameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(UILocalizedStringTest, TableEntryOrTheKeyItself) {
  WriteResource("Localizable.strings", "OKText = OK\nTACServerDownTitle = Server unavailable\nEmpty =\n");
  EXPECT_EQ(UILocalizedString("OKText", "the button"), "OK");
  EXPECT_EQ(UILocalizedString("TACServerDownTitle"), "Server unavailable");
  EXPECT_EQ(UILocalizedString("Empty"), "");
  EXPECT_EQ(UILocalizedString("NoSuchKey"), "NoSuchKey");
  EXPECT_EQ(UILocalizedString(""), "");
}

TEST(SharedTexts, Values) {
  EXPECT_STREQ(KFontName, "Helvetica-Bold");
  EXPECT_STREQ(KPrefViewCellIdentifier, "PrefViewCell");
}

}  // namespace
}  // namespace UI_Test
