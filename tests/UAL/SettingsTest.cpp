#include <gtest/gtest.h>

#include <fstream>

#include "UAL/Settings.h"
#include "support/TempDir.h"

using SE_UAL::SE_Settings;

namespace {

TEST(Settings, CodeThenFileThenDefault) {
  SE_Test::TempDir dir(true);
  const char* key = SE_UAL::SE_SettingKey::HttpCaFile;
  SE_Settings::ClearAll();
  EXPECT_STREQ(SE_Settings::Get(key).Data(), "");  // built-in default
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

}  // namespace
