// The built-in configuration table: its shape, the look-ups over it and the host settings behind its URLs.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Config/ConfigResults.h"
#include "Config/DefaultConfig.h"
#include "UAL/Settings.h"
#include "support/DescText.h"

namespace {

using SE_Test::Str;

// Clearing the settings after each test keeps the order of the tests free: the placeholder hosts
// are seen only while no earlier test's host settings remain.
class DefaultConfigTest : public ::testing::Test {
 protected:
  void TearDown() override { SE_UAL::SE_Settings::ClearAll(); }
};

// The expected list is matched by position, so the order of the sets is fixed as well as their
// names. A set or row added to the table needs the same change here, and in the total: 8 + 12 + 5
// + 8 + 14 + 3 + 11 + 1 = 62.
TEST_F(DefaultConfigTest, EightSetsWithTheirRowCounts) {
  const struct {
    const char* name;
    uint32_t count;
  } expected[] = {{"analytics", 8}, {"channel", 12}, {"connection", 5}, {"member", 8},
                  {"streaming-compatibility", 14}, {"epg", 3}, {"juniper-servicebus", 11},
                  {"remote-controls", 1}};
  uint32_t total = 0;
  for (uint32_t i = 0; i < kConfigSetCount; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(g_stConfig[i].name, expected[i].name);
    EXPECT_EQ(g_stConfig[i].count, expected[i].count);
    // A new name list for each set: a resource name may occur in two sets, but twice within one
    // set makes insert report false and fails the row.
    std::set<std::string> names;
    for (uint32_t r = 0; r < g_stConfig[i].count; ++r) {
      const stConfigRes& row = g_stConfig[i].rows[r];
      EXPECT_TRUE(names.insert(row.name).second) << row.name;
      // Copied into a std::string so that the comparisons below look at the text and not at
      // pointers.
      const std::string type = row.type;
      EXPECT_TRUE(type == "get" || type == "put" || type == "post" || type == "delete" || type == "string") << type;
      // Only the firmware rows carry an attribute.
      EXPECT_EQ(row.attrCount, std::string(g_stConfig[i].name) == "streaming-compatibility" ? 1u : 0u) << row.name;
    }
    total += g_stConfig[i].count;
  }
  EXPECT_EQ(total, 62u);
}

// Letter case matters for set names and for attributes such as "streaming-allowed", but not for
// "content". A row with empty content is still found: "validate-ticket" succeeds with an empty
// text, although GetURLInfo gives no URL for it.
TEST_F(DefaultConfigTest, ResourceLookups) {
  const struct {
    const char* set;
    const char* resource;
    const char* attribute;
    const char* want;  // null: must fail and leave the output alone
  } cases[] = {
      {"streaming-compatibility", "min-firmware-birch", "content", "1.3.36"},
      {"streaming-compatibility", "min-firmware-birch", "CONTENT", "1.3.36"},
      {"streaming-compatibility", "min-firmware-birch", "streaming-allowed", "1"},
      {"streaming-compatibility", "min-firmware-birch-hd", "Content", "1.3.80"},
      {"streaming-compatibility", "min-firmware-birch", "legacy-box", nullptr},
      {"streaming-compatibility", "min-firmware-birch", "STREAMING-ALLOWED", nullptr},
      {"streaming-compatibility", "min-firmware-unknown", "content", nullptr},
      {"epg", "port", "content", "-1"},
      {"epg", "urlresource", "content", "solr/select"},
      {"analytics", "cps-table-name", "content", "veruzore_cps"},
      {"analytics", "business-table-name", "content", "tavra_business_log"},
      {"member", "validate-ticket", "content", ""},
      {"member", "logout", "type", nullptr},  // the type is not an attribute
      {"applehttp", "http-relay-connection", "content", nullptr},
      {"Epg", "port", "content", nullptr},  // set names are case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.set) + "/" + c.resource + "/" + c.attribute);
    // The preset separates a row whose content is empty, which overwrites it, from a failed
    // look-up, which keeps it.
    CSE_UAL_Desc8 out("caller default");
    SE::SE_Result r = GetConfigResource(c.set, c.resource, c.attribute, out);
    if (c.want) {
      EXPECT_EQ(r, SE_CONFIG_OK);
      EXPECT_EQ(Str(out), c.want);
    } else {
      EXPECT_EQ(r, SE_CONFIG_FAIL);
      EXPECT_EQ(Str(out), "caller default");
    }
  }
}

TEST_F(DefaultConfigTest, UrlLookupsUsePlaceholderHostsByDefault) {
  CSE_UAL_Desc8 type("t"), url("u");
  ASSERT_EQ(GetConfigUrl("member", "logout", type, url), SE_CONFIG_OK);
  EXPECT_EQ(Str(type), "delete");
  EXPECT_EQ(Str(url), "https://accounts.tavrabox.invalid/rozerurururer/rest/v1/ticket/{ticket-id}");

  // Every URL row points at a reserved, non-resolvable name until a setting says otherwise.
  for (const stConfigSet& s : g_stConfig)
    for (uint32_t r = 0; r < s.count; ++r) {
      // Literal rows hold plain values such as the "-1" of epg/port, which name no host to check.
      if (s.rows[r].kind == EConfigContent::Literal) continue;
      std::string content = Str(SE_ConfigRowContent(s.rows[r]));
      EXPECT_NE(content.find(".invalid"), std::string::npos) << s.rows[r].name << ": " << content;
    }

  // Covers both ways to miss: an unknown resource in a known set, and a known resource name in an
  // unknown set.
  for (const auto& miss : {std::pair<const char*, const char*>{"member", "no-such"}, {"no-such", "logout"}}) {
    CSE_UAL_Desc8 t("t"), u("u");
    EXPECT_EQ(GetConfigUrl(miss.first, miss.second, t, u), SE_CONFIG_FAIL);
    EXPECT_EQ(Str(t), "t");
    EXPECT_EQ(Str(u), "u");
  }
}

TEST_F(DefaultConfigTest, HostSettingsChangeTheUrls) {
  namespace K = SE_UAL::SE_SettingKey;
  SE_UAL::SE_Settings::Set(K::LookupHost, "127.0.0.1:8080");
  SE_UAL::SE_Settings::Set(K::NatTraversalHost, "nat.example.invalid");
  SE_UAL::SE_Settings::Set(K::StoreProductId, "123");
  SE_UAL::SE_Settings::Set(K::StoreThemeId, "456");
  SE_UAL::SE_Settings::Set(K::StoreHost, "127.0.0.2");

  CSE_UAL_Desc8 type, url;
  // GetConfigUrl returns the template with its braces, so {finderId} is still there; the %s form
  // appears only after GetURLInfo has split and converted the URL.
  ASSERT_EQ(GetConfigUrl("connection", "tavrabox-connection-properties", type, url), SE_CONFIG_OK);
  EXPECT_EQ(Str(url), "http://127.0.0.1:8080/rest/v1/tavrabox/{finderId}.json");
  EXPECT_EQ(Str(type), "get");

  CSE_UAL_Desc8 out;
  ASSERT_EQ(GetConfigResource("connection", "snatt-url", "content", out), SE_CONFIG_OK);
  EXPECT_EQ(Str(out), "nat.example.invalid");  // a bare host: no scheme, no path

  // Three settings meet in this one URL: the store host, then 123 after "productID." and 456 after
  // "themeID.".
  ASSERT_EQ(GetConfigUrl("juniper-servicebus", "dr-launch-url", type, url), SE_CONFIG_OK);
  EXPECT_EQ(Str(url), "http://127.0.0.2/store/tavrabox/en_US/AddItemToRequisition/productID.123/themeID.456?mNum=");

  ASSERT_EQ(GetConfigUrl("remote-controls", "remote-control-download", type, url), SE_CONFIG_OK);
  // A row of type "string" can hold a URL too, so the type does not tell whether GetConfigUrl will
  // accept a row. This path has its %s placeholders in the table already, without brace groups.
  EXPECT_EQ(Str(type), "string");
  EXPECT_NE(Str(url).find("/remotes/deviceType/%s/manufacturer/%s/irSetupCode/%s.json"), std::string::npos);
}

TEST_F(DefaultConfigTest, InitDefaultConfigIsHarmlessWhileOthersRead) {
  // Readers on several threads while the attribute set-up is repeated: every read stays the same.
  std::vector<std::thread> threads;
  // Up to four threads may count a failure at the same moment, which a plain int would not allow.
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&bad, t] {
      for (int i = 0; i < 200; ++i) {
        // Only the first thread repeats the set-up, and it reads as well. If the set-up removed
        // the attribute for a moment before putting it back, one of the 4 * 200 = 800 reads could
        // miss "1" and be counted.
        if (t == 0) InitDefaultConfig();
        CSE_UAL_Desc8 out;
        if (GetConfigResource("streaming-compatibility", "min-firmware-alder", "streaming-allowed", out) !=
                SE_CONFIG_OK ||
            out != "1")
          ++bad;
      }
    });
  // The threads hold a reference to the counter, so all of them must end before it is read and
  // goes out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
