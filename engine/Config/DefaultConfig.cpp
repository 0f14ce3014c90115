/*
 * Supplies built-in configuration values from constant tables, so an answer needs no downloaded
 * document. Rows are grouped into named sets; GetConfigUrl and GetConfigResource find the set,
 * then the row, by name and let SE_ConfigRowContent turn the row into text. Full host names are
 * not stored here: a row carries a settings key, and the host is read when the row is asked for.
 * The tables are constant, so the lookups change nothing but their output arguments.
 */
#include "Config/DefaultConfig.h"

#include <cstddef>

#include "Config/ConfigResults.h"
#include "UAL/Settings.h"

namespace {

namespace K = SE_UAL::SE_SettingKey;

// The host key stays null, which works because the Literal branch of SE_ConfigRowContent copies
// the text and never asks the settings for a host.
constexpr stConfigRes Lit(const char* name, const char* content, const char* type = "string") {
  return {name, EConfigContent::Literal, nullptr, nullptr, content, type, 0, {}};
}
// The type comes second here but last in Lit and Host. All parameters are plain strings, so a
// swapped pair still compiles and gives a wrong address. The path must begin with "/", because
// host and path are joined with nothing between them.
constexpr stConfigRes Url(const char* name, const char* type, const char* scheme, const char* hostKey,
                          const char* path) {
  return {name, EConfigContent::Url, scheme, hostKey, path, type, 0, {}};
}
// Yields the setting's text alone, with no scheme or path added, so "snatt-url" cannot be used
// like the full addresses beside it.
constexpr stConfigRes Host(const char* name, const char* hostKey, const char* type) {
  return {name, EConfigContent::BareHost, nullptr, hostKey, nullptr, type, 0, {}};
}
// A minimum firmware version row; every one allows streaming.
constexpr stConfigRes Firmware(const char* name, const char* version) {
  return {name, EConfigContent::Literal, nullptr, nullptr, version, "string", 1, {{"streaming-allowed", "1"}}};
}

constexpr const char* kAnalyticsPath = "/analytics.gif";

// The first four rows expand to the same address, so a change to kAnalyticsPath moves them all;
// callers tell them apart by resource name only.
const stConfigRes kAnalytics[] = {
    Url("onstart-logurl", "get", "http", K::AnalyticsHost, kAnalyticsPath),
    Url("onstop-logurl", "get", "http", K::AnalyticsHost, kAnalyticsPath),
    Url("business-logurl", "get", "http", K::AnalyticsHost, kAnalyticsPath),
    Url("analytics-base", "get", "http", K::AnalyticsHost, kAnalyticsPath),
    Url("source-guid", "get", "http", K::ServicesHost, "/raravavivuvod/rest/v1/statsourcepoint.json"),
    Lit("cps-table-name", "veruzore_cps"),
    Lit("business-table-name", "tavra_business_log"),
    Lit("disconnect-table-name", "veruzore_connection"),
};

// Brace groups stay in the returned text, and CSE_ConfigURL::FormatURL turns each into "%s" to be
// filled by position. Their order is therefore part of the contract, while the names inside the
// braces are not: "mobile-epg-member-fav-collection" takes member, finder, input and lineup, in
// that order. The set and delete rows of a pair share one path and differ only in their type.
const stConfigRes kChannel[] = {
    Url("channels-by-lineup", "get", "http", K::ServicesHost,
        "/raravavivuvod/rest/v2/lineup/{lineupId}/stations.json"),
    Url("channels-by-country", "get", "http", K::ServicesHost,
        "/raravavivuvod/rest/v2/country/{country-code}/shortcut/channels.json"),
    Url("mobile-epg-member-fav-collection", "get", "https", K::AccountsHost,
        "/rozerurururer/rest/v2/member/{member-id}/device/tavrabox/{finder-id}/input/{input-id}/lineup/"
        "{lineup-id}/mobile/favorites.json"),
    Url("add-mobile-epg-member-fav-channel", "put", "https", K::AccountsHost,
        "/rozerurururer/rest/v2/member/{member-id}/device/tavrabox/{finder-id}/input/{input-id}/lineup/"
        "{lineup-id}/mobile/favorite/{favorite-id}/stations.json"),
    Url("update-mobile-epg-member-fav-channel-list", "put", "https", K::AccountsHost,
        "/rozerurururer/rest/v3/member/{member-id}/device/tavrabox/{finder-id}/input/{input-id}/lineup/"
        "{lineup-id}/favorite/{favorite-id}/stations.json"),
    Url("set-mobile-epg-member-fav-channel", "post", "https", K::AccountsHost,
        "/rozerurururer/rest/v2/member/{member-id}/device/tavrabox/{finder-id}/input/{input-id}/lineup/"
        "{lineup-id}/mobile/favorite/{favorite-id}/station/{favorite-station-id}"),
    Url("delete-mobile-epg-member-fav-channel", "delete", "https", K::AccountsHost,
        "/rozerurururer/rest/v2/member/{member-id}/device/tavrabox/{finder-id}/input/{input-id}/lineup/"
        "{lineup-id}/mobile/favorite/{favorite-id}/station/{favorite-station-id}"),
    Url("mobile-nonepg-member-fav-collection", "get", "https", K::AccountsHost,
        "/rozerurururer/rest/v2/member/{member-id}/mobile/favorites.json"),
    Url("add-mobile-nonepg-member-fav-channel", "put", "https", K::AccountsHost,
        "/rozerurururer/rest/v2/member/{member-id}/mobile/favorite/{favorite-id}/stations.json"),
    Url("update-mobile-nonepg-member-fav-channel-list", "put", "https", K::AccountsHost,
        "/rozerurururer/rest/v3/member/{member-id}/favorite/{favorite-id}/stations.json"),
    Url("set-mobile-nonepg-member-fav-channel", "post", "https", K::AccountsHost,
        "/rozerurururer/rest/v2/member/{member-id}/mobile/favorite/{favorite-id}/station/{favorite-station-id}"),
    Url("delete-mobile-nonepg-member-fav-channel", "delete", "https", K::AccountsHost,
        "/rozerurururer/rest/v2/member/{member-id}/mobile/favorite/{favorite-id}/station/{favorite-station-id}"),
};

const stConfigRes kConnection[] = {
    Url("tavrabox-connection-properties", "get", "http", K::LookupHost, "/rest/v1/tavrabox/{finderId}.json"),
    Url("relay-request", "get", "http", K::RelayHost,
        "/sms/rest/v1/relayrequest/finderid/{finderId}/operation/start.json"),
    Url("http-relay-request", "get", "http", K::RelayHost,
        "/relaymanager/v1/relayrequest/finderid/{finderId}/operation/start/clienttype/{clienttype}.json"),
    Url("relay-stop", "get", "http", K::RelayHost,
        "/sms/rest/v1/relayrequest/clientid/{clientid}/operation/stop/rmip/{rmip}.json"),
    Host("snatt-url", K::NatTraversalHost, "get"),
};

// "validate-ticket" has empty content, so looking it up succeeds with an empty text; callers must
// test the text as well as the result. "set-tavrabox-by-pk" and "delete-tavrabox-by-pk" have the
// same path, so the type has to travel with the address.
const stConfigRes kMember[] = {
    Url("login", "post", "https", K::AccountsHost, "/rozerurururer/rest/v1/identitypoint.json"),
    Lit("validate-ticket", "", "get"),
    Url("logout", "delete", "https", K::AccountsHost, "/rozerurururer/rest/v1/ticket/{ticket-id}"),
    Url("profile", "get", "https", K::AccountsHost, "/rozerurururer/rest/v1/member/{member-id}.json"),
    Url("tavraboxes", "get", "https", K::AccountsHost, "/rozerurururer/rest/v2/member/{member-id}/device/tavraboxes.json"),
    Url("add-tavrabox", "put", "https", K::AccountsHost,
        "/rozerurururer/rest/v1/member/{member-id}/device/tavraboxes.json"),
    Url("set-tavrabox-by-pk", "post", "https", K::AccountsHost,
        "/rozerurururer/rest/v1/member/{member-id}/device/tavrabox/binding/{member-tavrabox-id}"),
    Url("delete-tavrabox-by-pk", "delete", "https", K::AccountsHost,
        "/rozerurururer/rest/v1/member/{member-id}/device/tavrabox/binding/{member-tavrabox-id}"),
};

// Each row answers two questions through GetConfigResource: for "min-firmware-birch-hd", attribute
// "content" gives "1.3.80" and "streaming-allowed" gives "1".
const stConfigRes kStreamingCompatibility[] = {
    Firmware("min-firmware-juniper", "1.0.1"),   Firmware("min-firmware-etavra", "1.0.1"),
    Firmware("min-firmware-larch", "1.0.1"),     Firmware("min-firmware-linden-hd", "1.0.1"),
    Firmware("min-firmware-sequoia", "1.0.1"),   Firmware("min-firmware-birch-hd", "1.3.80"),
    Firmware("min-firmware-linden", "1.3.16"),   Firmware("min-firmware-tmodem", "1.0.1"),
    Firmware("min-firmware-hawthorn", "1.0.10"), Firmware("min-firmware-dogwood", "1.0.1"),
    Firmware("min-firmware-cedar", "1.0.1"),     Firmware("min-firmware-willow", "1.0.31"),
    Firmware("min-firmware-birch", "1.3.36"),    Firmware("min-firmware-alder", "1.0.1"),
};

// The values are text throughout, so "port" is the string "-1" and not a number.
const stConfigRes kEpg[] = {
    Host("hostname", K::GuideSearchHost, "string"),
    Lit("port", "-1"),
    Lit("urlresource", "solr/select"),
};

// "dr-launch-url" is spelled out as an initializer because Url always sets the plain Url kind, and
// this row needs StoreUrl to get its product and theme parts appended.
const stConfigRes kServiceBus[] = {
    Url("subscribers", "post", "https", K::ServiceBusHost, "/rest/v1/partner/vuzedav/subscribers.json"),
    Url("subscriber-identitypoint", "post", "https", K::ServiceBusHost,
        "/rest/v1/partner/vuzedav/subscriber/{subscriber-id}/identitypoint.json"),
    Url("subscriber", "get", "https", K::ServiceBusHost, "/rest/v1/partner/vuzedav/subscriber/{subscriber-id}.json"),
    Url("subscription", "get", "https", K::ServiceBusHost,
        "/rest/v1/partner/vuzedav/subscriber/{subscriber-id}/subscription.json"),
    Url("cancellation", "post", "https", K::ServiceBusHost,
        "/rest/v1/partner/vuzedav/subscriber/{subscriber-id}/cancellation.json"),
    Url("reactivation", "post", "https", K::ServiceBusHost,
        "/rest/v1/partner/darava/subscriber/{subscriber-id}/subscription/reactivation.json"),
    Url("refund-mail-info", "post", "https", K::ServiceBusHost,
        "/rest/v1/partner/vuzedav/subscriber/{subscriber-id}/subscription/refund/mail/info.json"),
    Url("cancel-reasons", "get", "https", K::ServiceBusHost, "/rest/v1/subscription/messages/category/cancel.json"),
    {"dr-launch-url", EConfigContent::StoreUrl, "http", K::StoreHost,
     "/store/tavrabox/en_US/AddItemToRequisition/", "get", 0, {}},
    Url("cancellation-metadata", "post", "https", K::ServiceBusHost,
        "/rest/v1/partner/vuzedav/subscriber/{subscriber-id}/cancellation/metadata"),
    Url("failed-transaction-url", "string", "https", K::StoreHost,
        "/store?Action=DisplayPage&Env=BASE&Locale=en_US&SiteID=tavrabox&id=UnableToProcessOrderPage"),
};

// This path already holds "%s" where other tables use brace groups. FormatURL changes only braces,
// so the row comes through it unaltered and is filled in the order device type, manufacturer,
// setup code.
const stConfigRes kRemoteControls[] = {
    Url("remote-control-download", "string", "http", K::ServicesHost,
        "/raravavivuvod/rest/v1/remotes/deviceType/%s/manufacturer/%s/irSetupCode/%s.json"),
};

// N is deduced from the array, so the stored count follows the table when rows are added or
// removed. The set keeps a pointer to the rows and not a copy, so the array must have static
// lifetime.
template <std::size_t N>
constexpr stConfigSet Set(const char* name, const stConfigRes (&rows)[N]) {
  static_assert(N <= stConfigSet::kMaxResources, "a set holds at most 50 resources");
  return {name, static_cast<uint32_t>(N), rows};
}

}  // namespace

// The list must match kConfigSetCount: too many entries fail to compile, but too few leave empty
// trailing entries that the lookups would still visit. Set names must be unique, since the lookups
// go on after a match and a later set of the same name would overwrite the result.
const stConfigSet g_stConfig[kConfigSetCount] = {
    Set("analytics", kAnalytics),
    Set("channel", kChannel),
    Set("connection", kConnection),
    Set("member", kMember),
    Set("streaming-compatibility", kStreamingCompatibility),
    Set("epg", kEpg),
    Set("juniper-servicebus", kServiceBus),
    Set("remote-controls", kRemoteControls),
};

CSE_UAL_Desc8 SE_ConfigRowContent(const stConfigRes& row) {
  CSE_UAL_Desc8 out("");
  switch (row.kind) {
    case EConfigContent::Literal:
      out = row.text;
      break;
    case EConfigContent::BareHost:
      out = SE_UAL::SE_Settings::Get(row.hostKey);
      break;
    case EConfigContent::Url:
    case EConfigContent::StoreUrl:
      out = row.scheme;
      out += "://";
      out += SE_UAL::SE_Settings::Get(row.hostKey);
      out += row.text;
      // The store address continues the row's path, which ends in "/", giving
      // "productID.<id>/themeID.<id>?mNum=". It stops after the equals sign, with no value for
      // that last parameter.
      if (row.kind == EConfigContent::StoreUrl) {
        out += "productID.";
        out += SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::StoreProductId);
        out += "/themeID.";
        out += SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::StoreThemeId);
        out += "?mNum=";
      }
      break;
  }
  return out;
}

// On a miss the result is SE_CONFIG_FAIL and both outputs keep their old contents. The url and
// type arguments must not be the same objects as set or resource, because set is compared again
// after they have been written.
SE::SE_Result GetConfigUrl(const CSE_UAL_Desc8& set, const CSE_UAL_Desc8& resource, CSE_UAL_Desc8& type,
                           CSE_UAL_Desc8& url) {
  SE::SE_Result result = SE_CONFIG_FAIL;
  for (const stConfigSet& s : g_stConfig) {
    if (set.Compare(s.name) != 0) continue;
    for (uint32_t i = 0; i < s.count; ++i) {
      if (resource.Compare(s.rows[i].name) != 0) continue;
      url = SE_ConfigRowContent(s.rows[i]);
      type = s.rows[i].type;
      result = SE_CONFIG_OK;
      // Leaves only the row loop, so the first matching row of a set counts; the remaining sets
      // are still compared.
      break;
    }
  }
  return result;
}

// Only "content" and a row's own extra attributes can be read here. Asking for "type" fails, since
// no row lists it as an attribute; GetConfigUrl is the way to get it. On failure out is left
// untouched.
SE::SE_Result GetConfigResource(const CSE_UAL_Desc8& set, const CSE_UAL_Desc8& resource,
                                const CSE_UAL_Desc8& attribute, CSE_UAL_Desc8& out) {
  SE::SE_Result result = SE_CONFIG_FAIL;
  const bool content = attribute.iCompare("content") == 0;
  for (const stConfigSet& s : g_stConfig) {
    if (set.Compare(s.name) != 0) continue;
    for (uint32_t i = 0; i < s.count; ++i) {
      const stConfigRes& row = s.rows[i];
      if (resource.Compare(row.name) != 0) continue;
      // Content is built from the row's kind and skips the attribute scan, so rows without extra
      // attributes answer it too. Scanning goes on, so unlike GetConfigUrl the last of two equal
      // row names would win.
      if (content) {
        out = SE_ConfigRowContent(row);
        result = SE_CONFIG_OK;
        continue;
      }
      // The second bound keeps an overstated attrCount from reading past the fixed attribute
      // array.
      for (uint32_t a = 0; a < row.attrCount && a < stConfigRes::kMaxAttributes; ++a) {
        if (attribute.Compare(row.attrs[a].name) != 0) continue;
        out = row.attrs[a].value;
        result = SE_CONFIG_OK;
      }
    }
  }
  return result;
}

// The lookups do not depend on this call, as the tables are complete through their initializers.
void InitDefaultConfig() {
  // The firmware rows are constant data built with their attribute; nothing to add at run time.
}
