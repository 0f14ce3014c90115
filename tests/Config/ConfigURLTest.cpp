// URL templates and URL splitting, and the static look-ups over the built-in table.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Config/ConfigResults.h"
#include "Config/ConfigService.h"
#include "Config/ConfigURL.h"
#include "UAL/Settings.h"
#include "support/DescText.h"

namespace {

using SE_Test::Str;

// Every closed brace group becomes one %s whatever its name, so the names are lost and only the
// order of the groups links them to the arguments later given to FillURL.
TEST(ConfigURLTest, FormatURL) {
  const struct {
    const char* in;
    const char* out;  // null: fails
  } cases[] = {
      {"/rozerurururer/rest/v1/ticket/{ticket-id}", "/rozerurururer/rest/v1/ticket/%s"},
      {"/member/{member-id}/device/{finder-id}", "/member/%s/device/%s"},
      {"{a}{b}", "%s%s"},
      {"no/groups", "no/groups"},
      {"a}b", "ab"},                  // a "}" without its "{" disappears
      {"keep/{open/rest", "keep/"},   // a "{" without its "}" cuts the text
      {"{a{b}c}", "%sc"},             // the first "}" closes the group; the stray one is dropped
      {"{}", "%s"},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // The preset text shows whether a failing call wrote anything: the empty input must leave
    // "untouched" in place rather than an empty text.
    CSE_UAL_Desc8 out("untouched");
    SE::SE_Result r = CSE_ConfigURL::FormatURL(c.in, out);
    if (c.out) {
      EXPECT_EQ(r, SE_CONFIG_OK);
      EXPECT_EQ(Str(out), c.out);
    } else {
      EXPECT_EQ(r, SE_CONFIG_FAIL);
      EXPECT_EQ(Str(out), "untouched");
    }
  }
  // The same descriptor as input and output.
  CSE_UAL_Desc8 same("x/{y}");
  // Input and output share storage here, so the template must not be overwritten before it has
  // been read: "x/{y}" still has to give "x/%s".
  EXPECT_EQ(CSE_ConfigURL::FormatURL(same, same), SE_CONFIG_OK);
  EXPECT_EQ(Str(same), "x/%s");
}

TEST(ConfigURLTest, FillURL) {
  // The third argument looks like a template itself. Filling "%s/%s" with it alone must give
  // "%s%n/": its text is copied as it is, and the second placeholder ends up empty.
  CSE_UAL_Desc8 a("fid"), b("2"), pct("%s%n");
  const CSE_UAL_Desc8* two[] = {&a, &b};
  const CSE_UAL_Desc8* odd[] = {&pct};
  const struct {
    const char* formatted;
    const CSE_UAL_Desc8* const* args;
    // The count, not the array, limits what is used: the second row passes two pointers with a
    // count of 1, so "2" must not appear in its result.
    uint32_t count;
    const char* out;
  } cases[] = {
      {"x/%s/y/%s.json", two, 2, "x/fid/y/2.json"},
      {"x/%s/y/%s.json", two, 1, "x/fid/y/.json"},     // placeholders past the arguments stay empty
      {"x/%s", two, 2, "x/fid"},                       // arguments past the placeholders are not used
      {"100%/%d/%n/%s", two, 2, "100%/%d/%n/fid"},     // other conversions are plain text
      {"%s/%s", odd, 1, "%s%n/"},                      // an argument is never read as a template
      {"tail%", two, 2, "tail%"},
      {"", two, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formatted);
    // FillURL replaces the old text even when the template is empty; the last row would otherwise
    // still show "old".
    CSE_UAL_Desc8 out("old");
    CSE_ConfigURL::FillURL(c.formatted, c.args, c.count, out);
    EXPECT_EQ(Str(out), c.out);
  }
}

TEST(ConfigURLTest, SplitURL) {
  const struct {
    const char* url;
    // With 1 the brace groups are converted as in FormatURL, with 0 they stay. The conversion can
    // also decide the result: "{x" becomes empty text and then fails.
    uint8_t convert;
    SE::SE_Result result;
    const char* host;
    const char* path;
  } cases[] = {
      {"http://host.invalid/a/b.json", 0, SE_CONFIG_OK, "http://host.invalid", "a/b.json"},
      {"https://127.0.0.1:8443/x/{id}.json", 1, SE_CONFIG_OK, "https://127.0.0.1:8443", "x/%s.json"},
      {"https://127.0.0.1:8443/x/{id}.json", 0, SE_CONFIG_OK, "https://127.0.0.1:8443", "x/{id}.json"},
      {"http://host.invalid", 0, SE_CONFIG_OK, "http://host.invalid", "old path"},  // path left as it was
      {"http://host.invalid/", 0, SE_CONFIG_OK, "http://host.invalid", ""},
      {"http://host.invalid//", 0, SE_CONFIG_OK, "http://host.invalid/", "old path"},
      {"host.invalid/p", 0, SE_CONFIG_OK, "host.invalid", "p"},
      {"http://", 0, SE_CONFIG_OK, "http://", ""},  // a scheme alone: empty path, nothing read past the end
      {"//", 0, SE_CONFIG_OK, "//", ""},
      {"/starts/with/slash", 0, SE_CONFIG_FAIL, "old host", "old path"},
      {"/", 0, SE_CONFIG_FAIL, "old host", "old path"},
      {"a", 0, SE_CONFIG_FAIL, "old host", "old path"},
      {"", 0, SE_CONFIG_FAIL, "old host", "old path"},
      {"", 1, SE_CONFIG_FAIL, "old host", "old path"},
      {"{x", 1, SE_CONFIG_FAIL, "old host", "old path"},  // converts to an empty text
  };
  for (const auto& c : cases) {
    // The same URL occurs with both convert values, so the URL alone would not tell which row
    // failed.
    SCOPED_TRACE(std::string(c.url) + " convert=" + std::to_string(c.convert));
    CSE_UAL_Desc8 host("old host"), path("old path");
    EXPECT_EQ(CSE_ConfigURL::SplitURL(c.url, host, path, c.convert), c.result);
    EXPECT_EQ(Str(host), c.host);
    EXPECT_EQ(Str(path), c.path);
  }
}

// These tests pass a null service, which makes the look-ups answer from the built-in table. The
// settings are shared by the whole process, so they are cleared after each test, even one that an
// ASSERT ended early.
class NoServiceLookupTest : public ::testing::Test {
 protected:
  void TearDown() override { SE_UAL::SE_Settings::ClearAll(); }
};

TEST_F(NoServiceLookupTest, ResourceInfoFromTheDefaultTable) {
  CSE_UAL_Desc8 out("default");
  EXPECT_EQ(ISE_ConfigService::GetResourceInfo(nullptr, "epg", "port", "content", out), SE_CONFIG_OK);
  EXPECT_EQ(Str(out), "-1");
  // The first look-up left "-1" here; the preset is needed again to show that the failing one
  // writes nothing.
  out = "default";
  EXPECT_EQ(ISE_ConfigService::GetResourceInfo(nullptr, "connection", "bolt-enabled", "content", out), SE_CONFIG_FAIL);
  EXPECT_EQ(Str(out), "default");
}

TEST_F(NoServiceLookupTest, URLInfoFromTheDefaultTable) {
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::LookupHost, "127.0.0.1:4000");
  CSE_UAL_Desc8 host, path, type;
  ASSERT_EQ(ISE_ConfigService::GetURLInfo(nullptr, "connection", "tavrabox-connection-properties", host, path, type),
            SE_CONFIG_OK);
  EXPECT_EQ(Str(host), "http://127.0.0.1:4000");
  EXPECT_EQ(Str(path), "rest/v1/tavrabox/%s.json");
  EXPECT_EQ(Str(type), "get");

  // The three outputs still hold the previous answer, so this call has to replace each of them.
  ASSERT_EQ(ISE_ConfigService::GetURLInfo(nullptr, "member", "logout", host, path, type), SE_CONFIG_OK);
  EXPECT_EQ(Str(host), "https://accounts.tavrabox.invalid");
  EXPECT_EQ(Str(path), "rozerurururer/rest/v1/ticket/%s");
  EXPECT_EQ(Str(type), "delete");

  // Unknown resources, and rows whose content is empty, give no URL.
  const std::pair<const char*, const char*> missing[] = {{"connection", "tb-health-check-url"},
                                                         {"member", "validate-ticket"}};
  for (const auto& [set, res] : missing) {
    CSE_UAL_Desc8 h("h"), p("p"), t("t");
    EXPECT_EQ(ISE_ConfigService::GetURLInfo(nullptr, set, res, h, p, t), SE_CONFIG_FAIL) << res;
    EXPECT_EQ(Str(h), "h");
    EXPECT_EQ(Str(p), "p");
  }
}

TEST_F(NoServiceLookupTest, AppleHttpValuesExistOnlyInDownloadedDocuments) {
  // The look-up returns 0 and leaves the number alone, so a caller that needs a fallback has to
  // set it beforehand.
  int32_t out = 77;
  EXPECT_EQ(ISE_ConfigService::GetAppleHttpResValue(nullptr, "birch", "http-relay-connection", "5510", "us", out), 0);
  EXPECT_EQ(out, 77);
}

}  // namespace
