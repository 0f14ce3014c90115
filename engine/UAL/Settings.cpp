#include "UAL/Settings.h"

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "OSAL/Lock.h"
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
    {SE_SettingKey::AccountsTestHost, "accounts-test.tavrabox.invalid"},
    {SE_SettingKey::ServicesTestHost, "services-test.tavrabox.invalid"},
    {SE_SettingKey::WanEchoHost, "wan-echo.tavrabox.invalid"},
    {SE_SettingKey::ConfigServer, "http://config.tavrabox.invalid"},
    {SE_SettingKey::StoreProductId, "0"},
    {SE_SettingKey::StoreThemeId, "0"},
    // Protocol constants the device shares with the client; these defaults are the project's own values.
    {SE_SettingKey::ClientKey, "e79025935556cb1fd167115d6f052e51"},
    {SE_SettingKey::KeyRotation, "5,2,9,6"},
    // Long enough for a remote-control package over a slow mobile link.
    {SE_SettingKey::RemoteDownloadTimeoutMs, "300000"},
    {SE_SettingKey::StreamStallMs, "60000"},
    {SE_SettingKey::DevicePassword, ""},
    {SE_SettingKey::AccountSecondText, "Tb7x9Qk2Wm4p#R"},
    {SE_SettingKey::HttpServerMaxConnectionsPerClient, "16"},
    {SE_SettingKey::HttpServerIdleTimeoutMs, "60000"},
    // Each connection takes a descriptor and a thread: well below the usual descriptor limit of 1024.
    {SE_SettingKey::HttpServerMaxConnections, "128"},
    {SE_SettingKey::HttpServerSendTimeoutMs, "30000"},
};

SE_OSAL::SE_Mutex gLock;
std::map<std::string, std::string>& Overrides() {
  static std::map<std::string, std::string> m;
  return m;
}

// The settings file as last read, and what identified it then. It is read again only when the file seen
// now differs (another file put in its place, a new modification time, size or change time), so a look-up
// costs one stat, not a read and parse. Guarded by gLock.
struct FileCopy {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  std::unique_ptr<SE_INIParser::CSE_INIParser> parser;  // null when the file is absent or unreadable

  bool Same(const struct stat& st) const {
    return present && dev == st.st_dev && ino == st.st_ino && size == st.st_size &&
           mtime.tv_sec == st.st_mtim.tv_sec && mtime.tv_nsec == st.st_mtim.tv_nsec &&
           ctime.tv_sec == st.st_ctim.tv_sec && ctime.tv_nsec == st.st_ctim.tv_nsec;
  }
};

FileCopy& File() {
  static FileCopy f;
  return f;
}

// Under gLock: the parsed settings file, read again when it has changed; null when there is none.
const SE_INIParser::CSE_INIParser* CurrentFile() {
  FileCopy& f = File();
  struct stat st {};
  if (::stat(SE_Settings::kFileName, &st) != 0) {
    f = FileCopy();
    return nullptr;
  }
  if (!f.Same(st)) {
    f = FileCopy();
    f.present = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtime = st.st_mtim;
    f.ctime = st.st_ctim;
    f.parser = SE_MakeUnique<SE_INIParser::CSE_INIParser>();
    if (f.parser && !f.parser->Initialize(SE_Settings::kFileName)) f.parser.reset();
  }
  return f.parser.get();
}

// Looks the key up in the settings file's own section; false when the file or the key is absent.
bool ReadFromFile(const char* key, CSE_UAL_Desc8& out) {
  SE_OSAL::SE_LockGuard g(gLock);
  const SE_INIParser::CSE_INIParser* parser = CurrentFile();
  return parser && parser->GetStringValue(SE_Settings::kSection, key, out);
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
    SE_OSAL::SE_LockGuard g(gLock);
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
  SE_OSAL::SE_LockGuard g(gLock);
  Overrides()[key] = value ? value : "";
}

bool SE_Settings::GetClientKey(uint8_t key[16]) {
  std::memset(key, 0, 16);
  CSE_UAL_Desc8 v = Get(SE_SettingKey::ClientKey);
  if (v.Length() != 32) return false;
  uint8_t tmp[16];
  for (int i = 0; i < 32; ++i) {
    const char c = v.Data()[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    if (i % 2 == 0) tmp[i / 2] = static_cast<uint8_t>(d << 4);
    else tmp[i / 2] |= static_cast<uint8_t>(d);
  }
  std::memcpy(key, tmp, 16);
  std::memset(tmp, 0, sizeof tmp);
  return true;
}

bool SE_Settings::GetKeyRotation(uint32_t mult[4]) {
  for (int i = 0; i < 4; ++i) mult[i] = 0;
  CSE_UAL_Desc8 v = Get(SE_SettingKey::KeyRotation);
  const char* p = v.Data();
  uint32_t got[4];
  for (int i = 0; i < 4; ++i) {
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    uint32_t n = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + static_cast<uint32_t>(*p - '0');
      if (n > 1000) return false;
      ++p;
    }
    got[i] = n;
    while (*p == ' ') ++p;
    if (i < 3) {
      if (*p != ',') return false;
      ++p;
    }
  }
  if (*p != 0) return false;
  for (int i = 0; i < 4; ++i) mult[i] = got[i];
  return true;
}

void SE_Settings::Clear(const char* key) {
  if (!key) return;
  SE_OSAL::SE_LockGuard g(gLock);
  Overrides().erase(key);
}

void SE_Settings::ClearAll() {
  SE_OSAL::SE_LockGuard g(gLock);
  Overrides().clear();
}

}  // namespace SE_UAL
