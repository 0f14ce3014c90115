// The INI reader of the settings file "TPEK.ini" (a file a user edits by hand) and the readers of the
// settings' own value texts (the client key, the key-rotation multiples, integers). A value found by the
// line-based look-up lies within one line of the file, without blanks or line ends at either side.
//
// Input: a section name and a key, each ended by a byte 0x01; the rest is the file.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "UAL/INIParser.h"
#include "UAL/Settings.h"

using SE_INIParser::CSE_INIParser;
using SE_UAL::SE_Settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  std::string rest(reinterpret_cast<const char*>(data), size);
  auto field = [&rest] {
    size_t end = rest.find('\x01');
    std::string f = rest.substr(0, end);
    rest.erase(0, end == std::string::npos ? rest.size() : end + 1);
    return f;
  };
  const std::string section = field();
  const std::string key = field();
  const std::string& file = rest;

  const std::string path = SE_Fuzz::WorkDir() + "/TPEK.ini";
  FUZZ_CHECK(SE_Fuzz::WriteFile(path, file.data(), file.size()));
  CSE_INIParser parser;
  const uint8_t read = parser.Initialize(path.c_str());
  FUZZ_CHECK(read == (file.empty() ? 0 : 1));
  parser.GetIntValue(section.c_str(), key.c_str());
  parser.GetIntValue(SE_Settings::kSection, key.c_str());
  for (const char* s : {section.c_str(), SE_Settings::kSection}) {
    CSE_UAL_Desc8 value("unset");
    if (!parser.GetStringValue(s, key.c_str(), value)) {
      FUZZ_CHECK(std::string_view(value.Data(), value.Length()) == "unset");
      continue;
    }
    const std::string_view v(value.Data() ? value.Data() : "", value.Length());
    FUZZ_CHECK(v.find('\n') == std::string_view::npos);
    if (!v.empty()) {
      for (char c : {v.front(), v.back()}) FUZZ_CHECK(c != ' ' && c != '\t' && c != '\r');
      FUZZ_CHECK(std::string_view(file).find(v) != std::string_view::npos);
    }
  }

  // The settings' own value readers over the same text, as a value set in the file would reach them.
  const std::string value = file.substr(0, file.find('\0'));
  SE_Settings::Set(SE_UAL::SE_SettingKey::KeyRotation, value.c_str());
  SE_Settings::Set(SE_UAL::SE_SettingKey::ClientKey, value.c_str());
  SE_Settings::Set(SE_UAL::SE_SettingKey::HttpServerMaxConnectionsPerClient, value.c_str());
  uint32_t mult[4];
  if (SE_Settings::GetKeyRotation(mult))
    for (uint32_t m : mult) FUZZ_CHECK(m <= 1000);
  uint8_t clientKey[16];
  if (SE_Settings::GetClientKey(clientKey)) FUZZ_CHECK(value.size() == 32);
  SE_Settings::GetInt(SE_UAL::SE_SettingKey::HttpServerMaxConnectionsPerClient, 16);
  SE_Settings::ClearAll();
  return 0;
}
