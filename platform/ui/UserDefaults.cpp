/*
 * Keeps keyed values in one in-memory dictionary, loaded from an archive file by the constructor
 * and written back only by Synchronize(). Getters and setters take the instance's lock for each
 * call, and the typed setters all pass through SetObject(). A separate global lock guards the
 * creation and dropping of the standard instance. The preferred languages are worked out on demand
 * when no value is stored for them.
 */
#include "platform/ui/UserDefaults.h"

#include <cstdlib>
#include <memory>

#include "platform/ui/FileManager.h"
#include "platform/ui/KeyedArchive.h"
#include "platform/ui/Results.h"
#include "platform/ui/Settings.h"

namespace PL {

namespace {
std::mutex gStandardLock;
std::unique_ptr<UserDefaults>& StandardSlot() {
  static std::unique_ptr<UserDefaults> slot;
  return slot;
}

// Strips spaces and tabs at both ends; a string of nothing else gives an empty one.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}
}  // namespace

UserDefaults& UserDefaults::Standard() {
  // Held through the construction, file reading included, so two threads asking first cannot make
  // two instances.
  std::lock_guard<std::mutex> g(gStandardLock);
  auto& slot = StandardSlot();
  if (!slot) slot = std::make_unique<UserDefaults>(FileManager::DocumentPath(kFileName));
  return *slot;
}

void UserDefaults::ResetStandard() {
  std::lock_guard<std::mutex> g(gStandardLock);
  // Destroys the instance, so references obtained from Standard() earlier must no longer be in
  // use.
  StandardSlot().reset();
}

// The dictionary starts empty and is replaced only after a complete read, so a failure at either
// stage leaves usable, empty defaults and its code in m_loadResult.
UserDefaults::UserDefaults(std::string path) : m_path(std::move(path)), m_values(Value::DictType{}) {
  if (m_path.empty()) {
    m_loadResult = kErrNotFound;
    return;
  }
  std::vector<uint8_t> bytes;
  // Reads with a limit of 16 MiB (16 << 20 = 16777216 bytes).
  m_loadResult = FileManager::ReadAll(m_path, &bytes, 16u << 20);
  if (m_loadResult != kOK) return;
  Value root;
  m_loadResult = ReadArchive(bytes.data(), bytes.size(), &root);
  if (m_loadResult == kOK) m_values = std::move(root);
}

int32_t UserDefaults::LoadResult() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_loadResult;
}

bool UserDefaults::Contains(const std::string& key) const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_values.Find(key) != nullptr;
}

int64_t UserDefaults::Integer(const std::string& key) const {
  std::lock_guard<std::mutex> g(m_lock);
  const Value* v = m_values.Find(key);
  // Booleans count as numbers here: a stored true reads as 1. A string, even "5", reads as 0.
  return v && (v->IsNumber() || v->IsBool()) ? v->AsInt64() : 0;
}

bool UserDefaults::Bool(const std::string& key) const {
  std::lock_guard<std::mutex> g(m_lock);
  const Value* v = m_values.Find(key);
  return v && (v->IsNumber() || v->IsBool()) && v->AsBool();
}

double UserDefaults::Double(const std::string& key) const {
  std::lock_guard<std::mutex> g(m_lock);
  const Value* v = m_values.Find(key);
  return v && (v->IsNumber() || v->IsBool()) ? v->AsReal() : 0;
}

std::optional<std::string> UserDefaults::String(const std::string& key) const {
  std::lock_guard<std::mutex> g(m_lock);
  const Value* v = m_values.Find(key);
  if (!v || !v->IsString()) return std::nullopt;
  return v->AsString();
}

std::vector<std::string> UserDefaults::StringArray(const std::string& key) const {
  {
    // The inner block releases the lock before the language fallback, which needs no stored value.
    std::lock_guard<std::mutex> g(m_lock);
    // A stored value wins even when it yields nothing: a non-array gives an empty list, not the
    // system languages.
    if (const Value* v = m_values.Find(key)) {
      std::vector<std::string> out;
      for (const Value& item : v->Items())
        if (item.IsString()) out.push_back(item.AsString());
      return out;
    }
  }
  if (key == kLanguagesKey) return SystemLanguages();
  return {};
}

std::optional<Value> UserDefaults::Object(const std::string& key) const {
  std::lock_guard<std::mutex> g(m_lock);
  const Value* v = m_values.Find(key);
  if (!v) return std::nullopt;
  // Returns a copy, since a pointer into the dictionary would not be protected once the lock is
  // released.
  return *v;
}

void UserDefaults::SetInteger(const std::string& key, int64_t v) { SetObject(key, Value(v)); }
void UserDefaults::SetBool(const std::string& key, bool v) { SetObject(key, Value(v)); }
void UserDefaults::SetDouble(const std::string& key, double v) { SetObject(key, Value(v)); }
void UserDefaults::SetString(const std::string& key, const std::string& v) { SetObject(key, Value(v)); }

void UserDefaults::SetStringArray(const std::string& key, const std::vector<std::string>& v) {
  SetObject(key, Value(Value::ArrayType(v.begin(), v.end())));
}

void UserDefaults::SetObject(const std::string& key, Value v) {
  std::lock_guard<std::mutex> g(m_lock);
  m_values.Set(key, std::move(v));
}

void UserDefaults::Remove(const std::string& key) {
  std::lock_guard<std::mutex> g(m_lock);
  m_values.Remove(key);
}

bool UserDefaults::Synchronize() {
  if (m_path.empty()) return false;
  std::vector<uint8_t> bytes;
  {
    // The lock covers only the serialising; the file is written from the byte buffer, so other
    // threads can use the defaults during the disk access.
    std::lock_guard<std::mutex> g(m_lock);
    if (WriteArchive(m_values, &bytes) != kOK) return false;
  }
  return FileManager::WriteAtomically(m_path, bytes, 0600) == kOK;
}

std::vector<std::string> UserDefaults::SystemLanguages() {
  std::vector<std::string> out;
  const std::string list = Settings::Current().appleLanguages;
  size_t pos = 0;
  // For "ko, en" the passes take [0, 2) and [3, 6), trimmed to "ko" and "en"; pos is then 7, past
  // the size of 6, and the loop ends. Empty items, as after a trailing comma, are dropped.
  while (pos <= list.size() && !list.empty()) {
    size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    const std::string item = Trim(list.substr(pos, end - pos));
    if (!item.empty()) out.push_back(item);
    pos = end + 1;
  }
  if (!out.empty()) return out;
  // The first variable that is set and not empty decides. If it is unusable the loop breaks
  // instead of trying the next, so LC_ALL=C gives "en" whatever LANG says.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::string locale(v);
    // Cuts at the territory, encoding or modifier: "pt_BR.UTF-8" becomes "pt".
    locale = locale.substr(0, locale.find_first_of("_.@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") break;
    bool letters = true;
    for (char c : locale) letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    if (!letters) break;
    // Setting bit 0x20 lowers ASCII letters only, which the check above has ensured: 'K' (0x4B)
    // becomes 'k' (0x6B).
    for (char& c : locale) c = static_cast<char>(c | 0x20);  // lower case
    return {locale};
  }
  return {"en"};
}

}  // namespace PL
