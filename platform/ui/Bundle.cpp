/*
 * Finds resource files in one folder and answers values and texts from two files kept there. The
 * queries on those two files take m_lock, run LoadLocked() and then read the cached members, which
 * are mutable because the queries are const. The lock is not recursive, so a method that holds it
 * must not call another that takes it. A change of folder drops the cache, and the next query
 * reads both files again.
 */
#include "platform/ui/Bundle.h"

#include <algorithm>

#include "platform/ui/FileManager.h"
#include "platform/ui/Results.h"
#include "platform/ui/Settings.h"
#include "platform/ui/StringTable.h"

namespace PL {

Bundle& Bundle::Main() {
  static Bundle bundle("");
  // Runs on every call. SetDirectory() returns early for an unchanged folder, which is what keeps
  // the cache between calls.
  bundle.SetDirectory(Settings::Current().resourceDirectory);
  return bundle;
}

Bundle::Bundle(std::string resourceDirectory) : m_dir(std::move(resourceDirectory)) {}

void Bundle::SetDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> g(m_lock);
  if (dir == m_dir) return;
  m_dir = dir;
  m_loaded = false;
  m_info = Value();
  m_strings.clear();
  // These keys were missing from the old folder's table, so they go with it.
  m_missingKeys.clear();
}

std::string Bundle::ResourcePath() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_dir;
}

bool Bundle::IsSafeName(const std::string& name) {
  // The explicit length 3 keeps the NUL in the set; without it the literal would end after the
  // backslash.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string Bundle::PathForFile(const std::string& fileName) const {
  if (!IsSafeName(fileName)) return {};
  std::lock_guard<std::mutex> g(m_lock);
  if (m_dir.empty()) return {};
  return m_dir.back() == '/' ? m_dir + fileName : m_dir + "/" + fileName;
}

std::string Bundle::Path(const std::string& name, const std::string& type) const {
  // The type is tested by itself because the joined name would hide it: "a" with type ".." becomes
  // "a...", which passes.
  if (!type.empty() && !IsSafeName(type)) return {};
  const std::string path = PathForFile(type.empty() ? name : name + "." + type);
  return !path.empty() && FileManager::Exists(path) ? path : std::string();
}

void Bundle::LoadLocked() const {
  if (m_loaded) return;
  // Set before reading, so a failed read is not repeated until the folder changes. The caller must
  // hold m_lock.
  m_loaded = true;
  const std::string base = m_dir.empty() ? std::string() : (m_dir.back() == '/' ? m_dir : m_dir + "/");
  std::string text;
  m_infoResult = base.empty() ? kErrNotFound : FileManager::ReadAll(base + kInfoName + ".plist", &text, kMaxPropertyListBytes);
  if (m_infoResult == kOK) m_infoResult = ReadPropertyList(text, &m_info);
  if (m_infoResult == kOK && !m_info.IsDict()) {
    m_info = Value();
    m_infoResult = kErrMalformed;
  }
  text.clear();
  m_stringsResult =
      base.empty() ? kErrNotFound : FileManager::ReadAll(base + kStringTableName + ".strings", &text, kMaxStringTableBytes);
  if (m_stringsResult == kOK) m_stringsResult = ReadStringTable(text, &m_strings);
}

Value Bundle::InfoValue(const std::string& key) const {
  std::lock_guard<std::mutex> g(m_lock);
  LoadLocked();
  const Value* v = m_info.Find(key);
  return v ? *v : Value();
}

std::string Bundle::InfoString(const std::string& key) const { return InfoValue(key).AsString(); }

std::string Bundle::Identifier() const { return InfoString("CFBundleIdentifier"); }

std::string Bundle::LocalizedString(const std::string& key) const {
  std::lock_guard<std::mutex> g(m_lock);
  LoadLocked();
  auto it = m_strings.find(key);
  if (it != m_strings.end()) return it->second;
  // At most this many distinct missing keys are kept.
  constexpr size_t kMaxMissingKeys = 1000;
  // An empty key is not recorded. Once the list is full, new keys are left out, but the caller
  // still gets the key back.
  if (!key.empty() && m_missingKeys.size() < kMaxMissingKeys &&
      std::find(m_missingKeys.begin(), m_missingKeys.end(), key) == m_missingKeys.end())
    m_missingKeys.push_back(key);
  return key;
}

std::vector<std::string> Bundle::MissingStringKeys() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_missingKeys;
}

void Bundle::ClearMissingStringKeys() {
  std::lock_guard<std::mutex> g(m_lock);
  m_missingKeys.clear();
}

int32_t Bundle::PropertyList(const std::string& name, Value* out) const {
  if (!out) return kErrInvalidArgument;
  const std::string path = Path(name, "plist");
  if (path.empty()) return kErrNotFound;
  std::string text;
  const int32_t r = FileManager::ReadAll(path, &text, kMaxPropertyListBytes);
  if (r != kOK) return r;
  return ReadPropertyList(text, out);
}

int32_t Bundle::InfoResult() const {
  std::lock_guard<std::mutex> g(m_lock);
  // Without this load a first call would answer the member's initial 0, not the outcome of a read.
  LoadLocked();
  return m_infoResult;
}

int32_t Bundle::StringTableResult() const {
  std::lock_guard<std::mutex> g(m_lock);
  LoadLocked();
  return m_stringsResult;
}

}  // namespace PL
