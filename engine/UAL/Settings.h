// Settings: the one place where values that must not be built into the code are read (service host names,
// fixed keys, default passwords, the extra CA file for HTTPS).
//
// A key's value is, in this order: a value set in code (tests, engine start), the value in the optional
// settings file "TPEK.ini" (section "Engine.Settings", read from the working directory), or the key's
// built-in default. Every key the engine reads is listed with its default in Settings.cpp. Values may be
// secrets: they are never logged.
#pragma once

#include <cstdint>

#include "UAL/Desc.h"

namespace SE_UAL {

// Keys of the settings the engine reads.
namespace SE_SettingKey {
// Extra CA certificate file trusted for HTTPS besides the system store (empty: the system store only).
constexpr const char* HttpCaFile = "http.ca_file";
// Host names (optionally with ":port") of the services named in the built-in configuration table.
constexpr const char* AnalyticsHost = "service.analytics_host";
constexpr const char* ServicesHost = "service.services_host";
constexpr const char* AccountsHost = "service.accounts_host";
constexpr const char* LookupHost = "service.lookup_host";
constexpr const char* RelayHost = "service.relay_host";
constexpr const char* NatTraversalHost = "service.nat_traversal_host";
constexpr const char* GuideSearchHost = "service.guide_search_host";
constexpr const char* ServiceBusHost = "service.service_bus_host";
constexpr const char* StoreHost = "service.store_host";
// Product and theme identifiers of the store page that the built-in table names.
constexpr const char* StoreProductId = "service.store_product_id";
constexpr const char* StoreThemeId = "service.store_theme_id";
}  // namespace SE_SettingKey

class SE_Settings {
 public:
  // Name of the optional settings file and of the section that holds these settings.
  static constexpr const char* kFileName = "TPEK.ini";
  static constexpr const char* kSection = "Engine.Settings";

  // The value of key (see above); an unknown key gives an empty text.
  static CSE_UAL_Desc8 Get(const char* key);
  // The value read as a decimal integer; def when it is empty.
  static int32_t GetInt(const char* key, int32_t def);
  // Sets a value in code; it wins over the file and the default until cleared.
  static void Set(const char* key, const char* value);
  static void Clear(const char* key);
  static void ClearAll();
  // The built-in default of key, or null for an unknown key.
  static const char* Default(const char* key);
};

}  // namespace SE_UAL
