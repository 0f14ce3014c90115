// The application's bundle: its folder of resources, its "Info" values and its string table.
//
// Main() is the bundle of the resource folder setting (it follows a change of that setting). Resources are
// looked up by name and type in that folder only: a name or type that is empty, is "." or "..", or holds
// "/", "\" or NUL never names a file. "Info" is the property list "Info.plist" (our JSON form, Value.h);
// the string table is "Localizable.strings" (StringTable.h). Both are read once, on first use; a missing or
// malformed file reads as empty (StringTableResult() and InfoResult() tell why), so every text falls back
// to its key. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Value.h"

namespace PL {

class Bundle {
 public:
  static constexpr const char* kInfoName = "Info";
  static constexpr const char* kStringTableName = "Localizable";

  static Bundle& Main();
  explicit Bundle(std::string resourceDirectory);

  std::string ResourcePath() const;
  // The path of resource name.type ("name" alone with an empty type); empty when the file is missing or
  // the name is unsafe.
  std::string Path(const std::string& name, const std::string& type) const;
  // The path of a file name in the resource folder (no check that it exists); empty for an unsafe name.
  std::string PathForFile(const std::string& fileName) const;

  // A value of "Info" (null when missing); its text form; the bundle identifier ("CFBundleIdentifier").
  Value InfoValue(const std::string& key) const;
  std::string InfoString(const std::string& key) const;
  std::string Identifier() const;

  // The string table's text for key, or the key itself when the table lacks it. A key the table lacks is
  // an error of the bundle: it is kept (each once, in the order first asked) for MissingStringKeys().
  std::string LocalizedString(const std::string& key) const;
  std::vector<std::string> MissingStringKeys() const;
  void ClearMissingStringKeys();

  // Reads the property list resource name.plist. kOK, kErrNotFound or the reader's failure.
  int32_t PropertyList(const std::string& name, Value* out) const;

  int32_t InfoResult() const;
  int32_t StringTableResult() const;

  // Whether a resource name or type may be joined to the folder.
  static bool IsSafeName(const std::string& name);

 private:
  void SetDirectory(const std::string& dir);
  void LoadLocked() const;

  mutable std::mutex m_lock;
  std::string m_dir;
  mutable bool m_loaded = false;
  mutable Value m_info;
  mutable std::map<std::string, std::string> m_strings;
  mutable int32_t m_infoResult = 0;
  mutable int32_t m_stringsResult = 0;
  mutable std::vector<std::string> m_missingKeys;
};

}  // namespace PL
