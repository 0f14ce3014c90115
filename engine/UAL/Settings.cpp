#include "UAL/Settings.h"

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace SE_UAL {
namespace {

struct DefaultRow {
  const char* key;
  const char* value;
};

// Every setting the engine reads, with its built-in default.
const DefaultRow kDefaults[] = {
    {SE_SettingKey::HttpCaFile, ""},
};

std::mutex gLock;
std::map<std::string, std::string>& Overrides() {
  static std::map<std::string, std::string> m;
  return m;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Looks the key up in the settings file's own section; false when the file or the key is absent.
bool ReadFromFile(const char* key, std::string& out) {
  std::ifstream in(SE_Settings::kFileName);
  if (!in) return false;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      inSection = t == std::string("[") + SE_Settings::kSection + "]";
      continue;
    }
    if (!inSection) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (Trim(t.substr(0, eq)) == key) {
      out = Trim(t.substr(eq + 1));
      return true;
    }
  }
  return false;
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
  std::string v;
  if (ReadFromFile(key, v)) return CSE_UAL_Desc8(v.c_str());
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
