/*
 * Checks how a setting is looked up: a value set in code wins over the [Engine.Settings] section
 * of TPEK.ini, which wins over the built-in default. The tests also cover when a changed file is
 * picked up and how the client key and rotation texts are parsed. SE_Settings is static and shared
 * by the tests, so each ends with ClearAll to keep its values from reaching the next.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "UAL/Settings.h"
#include "support/TempDir.h"

using SE_UAL::SE_Settings;

namespace {

TEST(Settings, CodeThenFileThenDefault) {
  SE_Test::TempDir dir(true);
  const char* key = SE_UAL::SE_SettingKey::HttpCaFile;
  SE_Settings::ClearAll();
  EXPECT_STREQ(SE_Settings::Get(key).Data(), "");  // built-in default
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next look-up. The foreign section and the spaces around key and value must not affect the
  // result.
  std::ofstream("TPEK.ini") << "[ThreadPriority.TPSDK]\nTBIL=2\n[Engine.Settings]\n http.ca_file = /tmp/ca.pem \n";
  EXPECT_STREQ(SE_Settings::Get(key).Data(), "/tmp/ca.pem");
  SE_Settings::Set(key, "/other.pem");
  EXPECT_STREQ(SE_Settings::Get(key).Data(), "/other.pem");
  SE_Settings::Clear(key);
  EXPECT_STREQ(SE_Settings::Get(key).Data(), "/tmp/ca.pem");
  EXPECT_STREQ(SE_Settings::Get("no.such.key").Data(), "");
  EXPECT_EQ(SE_Settings::Default("no.such.key"), nullptr);
  EXPECT_EQ(SE_Settings::GetInt(key, 7), 0);  // a non-numeric text reads as 0
  SE_Settings::ClearAll();
}

// The file is read once and again only when it changes: a look-up does not see a file that is unreadable
// but unchanged, and sees a new value once the file has changed (edited in place or replaced).
TEST(Settings, FileIsReadAgainOnlyWhenItChanges) {
  SE_Test::TempDir dir(true);
  const char* key = SE_UAL::SE_SettingKey::HttpCaFile;
  SE_Settings::ClearAll();
  auto write = [](const std::string& value) {
    std::ofstream("TPEK.ini", std::ios::trunc) << "[Engine.Settings]\nhttp.ca_file = " << value << "\n";
  };
  write("/a.pem");
  EXPECT_STREQ(SE_Settings::Get(key).Data(), "/a.pem");
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* expect;
  } cases[] = {
      {"edited in place, longer", [&] { write("/bb.pem"); }, "/bb.pem"},
      {"edited in place, same length, new time",
       [&] {
         write("/cc.pem");
         // "/bb.pem" and "/cc.pem" are equally long, so the size cannot show this edit. The access
         // time is left alone and the modification time is moved 5 s ahead, which differs even on
         // a coarse file clock.
         timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
         clock_gettime(CLOCK_REALTIME, &later[1]);
         later[1].tv_sec += 5;
         utimensat(AT_FDCWD, "TPEK.ini", later, 0);
       },
       "/cc.pem"},
      {"replaced by rename",
       [&] {
         // The new file has the same length and an earlier time than the one stamped 5 s ahead, so
         // looking only for a newer time would miss it.
         std::ofstream("next.ini") << "[Engine.Settings]\nhttp.ca_file = /dd.pem\n";
         std::filesystem::rename("next.ini", "TPEK.ini");
       },
       "/dd.pem"},
      {"removed", [&] { std::filesystem::remove("TPEK.ini"); }, ""},
      {"back again", [&] { write("/e.pem"); }, "/e.pem"},
  };
  // The order matters: each case changes the file that the previous one left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_STREQ(SE_Settings::Get(key).Data(), c.expect);
    EXPECT_STREQ(SE_Settings::Get(key).Data(), c.expect);  // and again from the copy
  }
  SE_Settings::ClearAll();
}

}  // namespace

namespace {

TEST(Settings, ProtocolConstantsParse) {
  struct Case {
    const char* key;
    const char* rotation;
    bool keyOk;
    bool rotOk;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0F", "3,5,7,11", true, true},
      {"0001", "3,5,7", false, false},
      {"000102030405060708090a0b0c0d0eXY", "3, 5 ,7,11", false, true},
      {"", "3,5,7,11,13", false, false},
      {"000102030405060708090a0b0c0d0e0f00", "a,5,7,11", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    SE_Settings::Set(SE_UAL::SE_SettingKey::ClientKey, c.key);
    SE_Settings::Set(SE_UAL::SE_SettingKey::KeyRotation, c.rotation);
    // Left uninitialised, so the zeros expected after a failure must come from GetClientKey
    // itself, even when 15 good bytes precede the bad "XY".
    uint8_t key[16];
    uint32_t rot[4];
    EXPECT_EQ(SE_Settings::GetClientKey(key), c.keyOk);
    EXPECT_EQ(SE_Settings::GetKeyRotation(rot), c.rotOk);
    if (c.keyOk) {
      for (int i = 0; i < 16; ++i) EXPECT_EQ(key[i], i);
    } else {
      for (int i = 0; i < 16; ++i) EXPECT_EQ(key[i], 0);
    }
    if (c.rotOk) {
      EXPECT_EQ(rot[0], 3u);
      EXPECT_EQ(rot[3], 11u);
    }
  }
  // Drops the malformed texts of the last row, which would otherwise hide the defaults.
  SE_Settings::ClearAll();
  uint8_t key[16];
  uint32_t rot[4];
  EXPECT_TRUE(SE_Settings::GetClientKey(key));  // the built-in defaults are well formed
  EXPECT_TRUE(SE_Settings::GetKeyRotation(rot));
}

}  // namespace
