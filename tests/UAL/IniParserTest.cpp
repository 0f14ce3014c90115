/*
 * Pins down two helpers: the ini look-ups and the conversion between 16-byte identifiers and
 * hexadecimal text. The ini tests write small files into a per-test directory and read them back
 * through a parser object. Integer look-ups also go through the static utility call, which takes
 * no file name and must see the same TPEK.ini. The identifier tests need no files; they pass data
 * buffers and text descriptors through the converters in both directions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "UAL/INIParser.h"
#include "UAL/Utils.h"
#include "support/TempDir.h"

using SE_INIParser::CSE_INIParser;
using SE_UAL::ISE_UAL_Utils;

namespace {

// Binary mode keeps "\r\n" and "\n" as given. The temporary stream closes at the end of the
// statement, so the text is on disk before a parser opens the file.
void Write(const char* name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

TEST(IniParser, IntValueLookupRules) {
  SE_Test::TempDir dir(true);
  struct Case {
    const char* what;
    const char* file;
    const char* key;
    int32_t value;
  };
  // A missing section, key or '=' gives -1, while a key with '=' but no number gives 0. A stored
  // -1 would therefore look the same as an absent key.
  const Case cases[] = {
      {"plain", "[ThreadPriority.TPSDK]\nSDK = 7\n", "SDK", 7},
      {"key text inside the section name is not taken", "[ThreadPriority.TPSDK]\nTBIL=3\nSDK=4\n", "SDK", 4},
      {"no '=' after the key", "[ThreadPriority.TPSDK]\nSDK7\n", "SDK", -1},
      {"key absent", "[ThreadPriority.TPSDK]\nTBIL=2\n", "SDK", -1},
      {"key only in a later section", "[ThreadPriority.TPSDK]\nTBIL=2\n[Other]\nSDK=5\n", "SDK", -1},
      {"section absent", "[Other]\nSDK=5\n", "SDK", -1},
      {"first section match only", "[ThreadPriority.TPSDK]\n[ThreadPriority.TPSDK]\nSDK=5\n", "SDK", -1},
      {"no digits", "[ThreadPriority.TPSDK]\nSDK = x\n", "SDK", 0},
      {"key found anywhere, first occurrence", "[ThreadPriority.TPSDK]\nBASEAVSINK.VIDEO=0\nBASEAVSINK.AUDIO=3\n",
       "BASEAVSINK.AUDIO", 3},
      {"negative value", "[ThreadPriority.TPSDK]\r\nDEMUX=\t-2\r\n", "DEMUX", -2},
      {"file ends after the key", "[ThreadPriority.TPSDK]\nSDK", "SDK", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("TPEK.ini", c.file);
    CSE_INIParser p;
    ASSERT_EQ(p.Initialize("TPEK.ini"), 1);
    EXPECT_EQ(p.GetIntValue("ThreadPriority.TPSDK", c.key), c.value);
    // No row expects 99, so a match proves the call stored its result. It returns 1 even when that
    // result is -1: success means the file was loaded, not that the key was found.
    int32_t v = 99;
    ASSERT_EQ(ISE_UAL_Utils::SE_GetConfigIntValue("ThreadPriority.TPSDK", c.key, v), 1);
    EXPECT_EQ(v, c.value);
  }
}

TEST(IniParser, MissingOrEmptyFile) {
  SE_Test::TempDir dir(true);
  CSE_INIParser p;
  EXPECT_EQ(p.Initialize("TPEK.ini"), 0);
  EXPECT_EQ(p.Initialize(nullptr), 0);
  EXPECT_EQ(p.GetIntValue("ThreadPriority.TPSDK", "SDK"), -1);
  int32_t v = 99;
  EXPECT_EQ(ISE_UAL_Utils::SE_GetConfigIntValue("ThreadPriority.TPSDK", "SDK", v), 0);
  EXPECT_EQ(v, 99);
  Write("TPEK.ini", "");
  EXPECT_EQ(p.Initialize("TPEK.ini"), 0);
  EXPECT_EQ(ISE_UAL_Utils::SE_GetConfigIntValue("ThreadPriority.TPSDK", "SDK", v), 0);
  // With a good file in place, only the null section or key can cause the failures below.
  Write("TPEK.ini", "[ThreadPriority.TPSDK]\nSDK=1\n");
  EXPECT_EQ(ISE_UAL_Utils::SE_GetConfigIntValue(nullptr, "SDK", v), 0);
  EXPECT_EQ(ISE_UAL_Utils::SE_GetConfigIntValue("ThreadPriority.TPSDK", nullptr, v), 0);
  EXPECT_EQ(v, 99);
}

TEST(IniParser, StringValuesAreLineBased) {
  SE_Test::TempDir dir(true);
  // Holds decoys for the wanted name: a section whose name merely starts the same, a commented-out
  // line and a longer key.
  Write("x.ini",
        "; comment\n[Engine.Settings.Extra]\nname = wrong\n[Engine.Settings]\n# name = commented\n"
        "  name.long = other \n name = the value \nempty=\n[Next]\nname = next\n");
  CSE_INIParser p;
  ASSERT_EQ(p.Initialize("x.ini"), 1);
  CSE_UAL_Desc8 v("unchanged");
  ASSERT_EQ(p.GetStringValue("Engine.Settings", "name", v), 1);
  EXPECT_STREQ(v.Data(), "the value");
  // A key with nothing after '=' is found and empties the output, unlike a missing key, which
  // returns 0 and leaves it alone.
  ASSERT_EQ(p.GetStringValue("Engine.Settings", "empty", v), 1);
  EXPECT_STREQ(v.Data(), "");
  ASSERT_EQ(p.GetStringValue("Next", "name", v), 1);
  EXPECT_STREQ(v.Data(), "next");
  v = "unchanged";
  // The start of an existing key, name.long, is no match; the whole key must agree.
  EXPECT_EQ(p.GetStringValue("Engine.Settings", "name.lon", v), 0);
  EXPECT_EQ(p.GetStringValue("Missing", "name", v), 0);
  EXPECT_STREQ(v.Data(), "unchanged");
}

// ---- Identifier texts ------------------------------------------------------------------------------

SE_Ref<ISE_SMData> NewData() {
  SE_Ref<ISE_SMData> d;
  ISE_SMData::SE_SMNewData(d.Out());
  return d;
}

TEST(IdentifierText, BytesToTextAndBack) {
  auto d = NewData();
  uint8_t bytes[16];
  // Each byte equals its index, so a swapped or misplaced byte shows up in the text.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
  d->SE_SetData(bytes, 16);
  CSE_UAL_Desc8 dashed, plain;
  // Dashes split the bytes 4-2-4-2-4, giving 32 digits plus 4 dashes, 36 characters.
  ASSERT_EQ(ISE_UAL_Utils::SE_ConvertByteArrtoString(d.Get(), dashed, 1), 0);
  EXPECT_STREQ(dashed.Data(), "00010203-0405-06070809-0a0b-0c0d0e0f");
  ASSERT_EQ(ISE_UAL_Utils::SE_ConvertByteArrtoString(d.Get(), plain, 0), 0);
  EXPECT_STREQ(plain.Data(), "000102030405060708090a0b0c0d0e0f");

  // Dashes are skipped wherever they stand and upper-case digits count too. The last text is also
  // 36 characters long, the longest length accepted here.
  for (const char* text : {"00010203-0405-06070809-0a0b-0c0d0e0f", "000102030405060708090A0B0C0D0E0F",
                           "-000102030405060708090a0b0c0d0e0f---"}) {
    auto back = NewData();
    ASSERT_EQ(ISE_UAL_Utils::SE_ConvertStrtoByteArray(CSE_UAL_Desc8(text), back.Get()), 0) << text;
    ASSERT_EQ(back->SE_ActualLength(), 16u);
    EXPECT_EQ(ISE_SMData::SE_SMDataCompare(back.Get(), d.Get()), 1) << text;
  }
}

TEST(IdentifierText, BadInput) {
  auto d = NewData();
  CSE_UAL_Desc8 text("keep");
  // Buffers that do not hold exactly 16 bytes.
  EXPECT_EQ(ISE_UAL_Utils::SE_ConvertByteArrtoString(d.Get(), text, 1), SE::SE_Code(0x80020000));
  // One byte short, then one too many: both are refused and the output text stays as it was.
  d->SE_SetData("0123456789abcde", 15);
  EXPECT_EQ(ISE_UAL_Utils::SE_ConvertByteArrtoString(d.Get(), text, 1), SE::SE_Code(0x80020000));
  d->SE_SetData("0123456789abcdefg", 17);
  EXPECT_EQ(ISE_UAL_Utils::SE_ConvertByteArrtoString(d.Get(), text, 1), SE::SE_Code(0x80020000));
  EXPECT_EQ(ISE_UAL_Utils::SE_ConvertByteArrtoString(nullptr, text, 1), SE::SE_Code(0x80020000));
  EXPECT_STREQ(text.Data(), "keep");

  // Too long, no array, no buffer.
  EXPECT_EQ(ISE_UAL_Utils::SE_ConvertStrtoByteArray(CSE_UAL_Desc8("00010203-0405-06070809-0a0b-0c0d0e0f0"), d.Get()),
            SE::SE_Code(0x80020000));
  EXPECT_EQ(ISE_UAL_Utils::SE_ConvertStrtoByteArray(CSE_UAL_Desc8(static_cast<const char*>(nullptr)), d.Get()),
            SE::SE_Code(0x80020000));
  EXPECT_EQ(ISE_UAL_Utils::SE_ConvertStrtoByteArray(CSE_UAL_Desc8("00"), nullptr), SE::SE_Code(0x80020000));

  // Characters that are not hexadecimal digits, and missing ones, decode to 0.
  ASSERT_EQ(ISE_UAL_Utils::SE_ConvertStrtoByteArray(CSE_UAL_Desc8("zz1g-F"), d.Get()), 0);
  ASSERT_EQ(d->SE_ActualLength(), 16u);
  // "zz" gives 00, "1g" gives 10, the dash is skipped, and the lone "F" becomes the high half of
  // f0. The other 13 bytes are zero.
  const uint8_t expected[16] = {0x00, 0x10, 0xf0};
  EXPECT_EQ(std::memcmp(d->SE_Data(), expected, 16), 0);
}

}  // namespace
