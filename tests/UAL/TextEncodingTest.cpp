/*
 * Checks the percent-encoder, its stricter variant for path segments, and the Base64 encoder. Each
 * writes its text into a CSE_UAL_Desc8 and returns whether it succeeded. Where the output starts
 * with old text, a success must replace it, and an empty input must fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "UAL/TextEncoding.h"

namespace {

TEST(TextEncoding, UrlEncodingTable) {
  struct Case {
    // Carries its own length so that the row with an embedded NUL reaches the encoder as three
    // bytes; a plain C string would end after the x.
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"abcXYZ019", "abcXYZ019"},
      {"!'()*-./:_~", "!'()*-./:_~"},
      {"a b&c", "a%20b%26c"},
      {"=?#%+", "%3d%3f%23%25%2b"},
      {std::string("x\0y", 3), "x%00y"},
      {"\xff\x80", "%ff%80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    CSE_UAL_Desc8 out("old");
    ASSERT_TRUE(SE_UAL::SE_URLEncode(c.in.data(), static_cast<uint32_t>(c.in.size()), out));
    EXPECT_STREQ(out.Data(), c.out);
  }
  CSE_UAL_Desc8 out("untouched");
  EXPECT_FALSE(SE_UAL::SE_URLEncode(CSE_UAL_Desc8(""), out));
  EXPECT_STREQ(out.Data(), "untouched");
}

// Unlike SE_URLEncode, which passes slashes and dots through, the segment encoder turns a slash
// into %2f, and encodes dots when the segment holds nothing else.
TEST(TextEncoding, PathSegmentsCannotAddOrClimbLevels) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"tpm-iphone", "tpm-iphone"},
      {"1.0", "1.0"},
      {"a/b", "a%2fb"},
      {"..", "%2e%2e"},
      {".", "%2e"},
      {"...x", "...x"},  // not all dots: an ordinary name
      {"a?b#c d", "a%3fb%23c%20d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    CSE_UAL_Desc8 out("old");
    ASSERT_TRUE(SE_UAL::SE_URLEncodePathSegment(CSE_UAL_Desc8(c.in), out));
    EXPECT_STREQ(out.Data(), c.out);
  }
  CSE_UAL_Desc8 out("untouched");
  EXPECT_FALSE(SE_UAL::SE_URLEncodePathSegment(CSE_UAL_Desc8(""), out));
  EXPECT_STREQ(out.Data(), "untouched");
}

TEST(TextEncoding, Base64OfAnyLength) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
                        {"user:pass", "dXNlcjpwYXNz"}};
  for (const auto& c : cases) {
    CSE_UAL_Desc8 out;
    ASSERT_TRUE(SE_UAL::SE_Base64Encode(c.in, static_cast<uint32_t>(strlen(c.in)), out));
    EXPECT_STREQ(out.Data(), c.out);
  }
  std::string longInput(1000, '\xab');  // far beyond 192 bytes
  CSE_UAL_Desc8 out;
  ASSERT_TRUE(SE_UAL::SE_Base64Encode(longInput.data(), 1000, out));
  // 1000 bytes make 333 full groups of three and one byte over; the padded last group counts in
  // full, so 334 * 4 = 1336 characters.
  EXPECT_EQ(out.Length(), 1336u);
  EXPECT_FALSE(SE_UAL::SE_Base64Encode("", 0, out));
}

}  // namespace
