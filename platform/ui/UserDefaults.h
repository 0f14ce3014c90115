// User defaults: small values the application keeps by key between launches.
//
// The values live in memory and in one file, which Synchronize() writes at once (atomically, mode 0600) in
// the keyed-archive format (KeyedArchive.h), one root member per key. The standard defaults keep their
// file as kFileName in the documents folder and read it on first use; a file that cannot be read as an
// archive leaves the defaults empty (LoadResult() tells why) and is replaced by the next Synchronize().
//
// "AppleLanguages" (the preferred languages) reads, when the application has not set it: the languages
// setting (a comma-separated list), otherwise the locale's language from LC_ALL, LC_MESSAGES or LANG
// ("ko_KR.UTF-8" gives "ko"), otherwise "en". Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Value.h"

namespace PL {

class UserDefaults {
 public:
  static constexpr const char* kFileName = "UserDefaults.dat";
  static constexpr const char* kLanguagesKey = "AppleLanguages";

  // The standard defaults of the documents folder set now (made on first use).
  static UserDefaults& Standard();
  // Drops the standard defaults (without writing them); the next Standard() reads the file again, from the
  // documents folder set then. For tests.
  static void ResetStandard();

  // Defaults kept in the file at path (read now; an empty path keeps them in memory only).
  explicit UserDefaults(std::string path);

  // kOK, kErrNotFound (no file yet: empty defaults) or the archive reader's failure.
  int32_t LoadResult() const;
  const std::string& Path() const { return m_path; }

  bool Contains(const std::string& key) const;
  int64_t Integer(const std::string& key) const;  // 0 when missing or not a number
  bool Bool(const std::string& key) const;        // false when missing
  double Double(const std::string& key) const;
  std::optional<std::string> String(const std::string& key) const;
  std::vector<std::string> StringArray(const std::string& key) const;
  std::optional<Value> Object(const std::string& key) const;

  void SetInteger(const std::string& key, int64_t v);
  void SetBool(const std::string& key, bool v);
  void SetDouble(const std::string& key, double v);
  void SetString(const std::string& key, const std::string& v);
  void SetStringArray(const std::string& key, const std::vector<std::string>& v);
  void SetObject(const std::string& key, Value v);
  void Remove(const std::string& key);

  // Writes every value to the file now. False when the write failed (the old file then stays).
  bool Synchronize();

  // The languages the settings or the locale give (see above).
  static std::vector<std::string> SystemLanguages();

 private:
  const std::string m_path;
  mutable std::mutex m_lock;
  Value m_values;
  int32_t m_loadResult = 0;
};

}  // namespace PL
