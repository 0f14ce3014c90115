#include "UAL/Settings.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "UAL/INIParser.h"

namespace SE_UAL {
namespace {

struct DefaultRow {
  const char* key;
  const char* value;
};

// Every setting the engine reads, with its built-in default.
const DefaultRow kDefaults[] = {
    {SE_SettingKey::HttpCaFile, ""},
    // Service hosts of the built-in configuration table; the real ones come with the downloaded document.
    {SE_SettingKey::AnalyticsHost, "analytics.tavrabox.invalid"},
    {SE_SettingKey::ServicesHost, "services.tavrabox.invalid"},
    {SE_SettingKey::AccountsHost, "accounts.tavrabox.invalid"},
    {SE_SettingKey::LookupHost, "lookup.tavrabox.invalid"},
    {SE_SettingKey::RelayHost, "relay.tavrabox.invalid"},
    {SE_SettingKey::NatTraversalHost, "nat-traversal.tavrabox.invalid"},
    {SE_SettingKey::GuideSearchHost, "guide-search.tavrabox.invalid"},
    {SE_SettingKey::ServiceBusHost, "service-bus.tavrabox.invalid"},
    {SE_SettingKey::StoreHost, "store.tavrabox.invalid"},
    {SE_SettingKey::StoreProductId, "0"},
    {SE_SettingKey::StoreThemeId, "0"},
};

std::mutex gLock;
std::map<std::string, std::string>& Overrides() {
  static std::map<std::string, std::string> m;
  return m;
}

// Looks the key up in the settings file's own section; false when the file or the key is absent.
bool ReadFromFile(const char* key, CSE_UAL_Desc8& out) {
  SE_INIParser::CSE_INIParser parser;
  return parser.Initialize(SE_Settings::kFileName) && parser.GetStringValue(SE_Settings::kSection, key, out);
}

}  // namespace

const char* SE_Settings::Default(const char* key) {
  if (!key) return nullptr;
  for (const auto& row : kDefaults)
    if (std::strcmp(row.key, key) == 0) return row.value;
  return nullptr;
}

CSE_UAL_Desc8 SE_Settings::Get(const char* key) {
  const char* def = Default(key);
  if (!def) return CSE_UAL_Desc8("");
  {
    std::lock_guard<std::mutex> g(gLock);
    auto it = Overrides().find(key);
    if (it != Overrides().end()) return CSE_UAL_Desc8(it->second.c_str());
  }
  CSE_UAL_Desc8 v;
  if (ReadFromFile(key, v)) return v;
  return CSE_UAL_Desc8(def);
}

int32_t SE_Settings::GetInt(const char* key, int32_t def) {
  CSE_UAL_Desc8 v = Get(key);
  if (v.Length() == 0) return def;
  return v.SE_Atoi();
}

void SE_Settings::Set(const char* key, const char* value) {
  if (!key) return;
  std::lock_guard<std::mutex> g(gLock);
  Overrides()[key] = value ? value : "";
}

void SE_Settings::Clear(const char* key) {
  if (!key) return;
  std::lock_guard<std::mutex> g(gLock);
  Overrides().erase(key);
}

void SE_Settings::ClearAll() {
  std::lock_guard<std::mutex> g(gLock);
  Overrides().clear();
}

}  // namespace SE_UAL
