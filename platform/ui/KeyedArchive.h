// Keyed archives in our own format: objects encode their members under keys, and are decoded again
// through a registry of their classes.
//
// File format ("archive"), all integers little-endian:
//   magic "PLKA", format version byte 1, then one value: the root, a dictionary.
//   value := type byte, then
//     0 null | 1 boolean: one byte 0 or 1 | 2 int32: 4 bytes | 3 int64: 8 bytes | 4 real: 8 bytes IEEE 754
//     5 text: u32 byte count, UTF-8 bytes
//     6 array: u32 count, that many values
//     7 dictionary: class name (u32 byte count, UTF-8 bytes; empty for a plain dictionary), u32 count,
//       that many members (key as a text without type byte, then a value); a key appears once
//   Nesting is at most kMaxDepth dictionaries and arrays deep; nothing may follow the root.
// The reader checks every count against the bytes that are left before it trusts it.
//
// An archived object is a dictionary of its members under its class name. Encoding: an object derives from
// Coding, names its class and encodes its members into the archiver; the archiver gives the file's bytes.
// Decoding: the unarchiver reads the bytes (any fault in them fails Open), then answers look-ups by key.
// A missing key decodes as 0, false, an empty text, null or an empty array; a value of another type too.
// An object is made by the factory registered for its class name; an unknown class decodes as null and is
// recorded as kErrUnknownClass in Error() (the rest of the archive still decodes).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/Results.h"
#include "platform/ui/Value.h"

namespace PL {

class KeyedArchiver;
class KeyedUnarchiver;

// An object that can be archived.
class Coding : public Object {
 public:
  virtual std::string ClassName() const = 0;
  virtual void Encode(KeyedArchiver& coder) const = 0;
};

// Factories of archived classes by class name.
class CodingRegistry {
 public:
  // Makes the object from the members the unarchiver now looks at (the object's own dictionary).
  using Factory = std::function<Ref<Coding>(KeyedUnarchiver&)>;

  // The registry the application's record classes register with.
  static CodingRegistry& Shared();

  void Register(const std::string& className, Factory factory);
  bool IsRegistered(const std::string& className) const;
  Factory Find(const std::string& className) const;

 private:
  mutable std::mutex m_lock;
  std::map<std::string, Factory> m_factories;
};

constexpr uint8_t kArchiveFormatVersion = 1;

// Bytes of the archive of a root dictionary (the class name of the root is not kept). kOK, or kErrTooDeep
// for a tree nested beyond kMaxDepth.
int32_t WriteArchive(const Value& root, std::vector<uint8_t>* out);
// The root dictionary of archive bytes. kOK, kErrMalformed or kErrTooDeep; *out untouched on failure.
int32_t ReadArchive(const uint8_t* bytes, size_t n, Value* out);

class KeyedArchiver {
 public:
  KeyedArchiver();

  void EncodeInt32(const std::string& key, int32_t v);
  void EncodeInt64(const std::string& key, int64_t v);
  void EncodeBool(const std::string& key, bool v);
  void EncodeDouble(const std::string& key, double v);
  // A missing text is archived as null.
  void EncodeString(const std::string& key, const std::optional<std::string>& v);
  void EncodeStringArray(const std::string& key, const std::vector<std::string>& v);
  // A null object is archived as null.
  void EncodeObject(const std::string& key, const Coding* object);
  template <class T>
  void EncodeObject(const std::string& key, const Ref<T>& object) {
    EncodeObject(key, static_cast<const Coding*>(object.Get()));
  }
  // Null entries are archived as null.
  void EncodeArray(const std::string& key, const std::vector<const Coding*>& objects);
  template <class T>
  void EncodeArray(const std::string& key, const std::vector<Ref<T>>& objects) {
    std::vector<const Coding*> raw;
    for (const auto& o : objects) raw.push_back(o.Get());
    EncodeArray(key, raw);
  }
  void EncodeValue(const std::string& key, Value v);

  // Ends the archive: the file's bytes in *out. kOK, or kErrTooDeep when objects nested beyond kMaxDepth.
  int32_t Finish(std::vector<uint8_t>* out);
  // The root dictionary encoded so far.
  const Value& Root() const { return m_root; }

 private:
  Value EncodeNested(const Coding* object);
  Value& Current() { return *m_scopes.back(); }

  Value m_root;
  std::vector<Value*> m_scopes;
  bool m_tooDeep = false;
};

class KeyedUnarchiver {
 public:
  explicit KeyedUnarchiver(const CodingRegistry& registry = CodingRegistry::Shared());

  // Reads archive bytes. kOK, kErrMalformed or kErrTooDeep; after a failure every look-up answers "missing".
  int32_t Open(const uint8_t* bytes, size_t n);
  int32_t Open(const std::vector<uint8_t>& bytes) { return Open(bytes.data(), bytes.size()); }
  // Decodes from a root dictionary already in memory.
  void OpenRoot(Value root);

  // Look-ups in the dictionary being decoded (the root, or the object whose factory runs).
  bool Contains(const std::string& key) const;
  int32_t DecodeInt32(const std::string& key) const;  // 0 also for a 64-bit value that does not fit
  int64_t DecodeInt64(const std::string& key) const;
  bool DecodeBool(const std::string& key) const;
  double DecodeDouble(const std::string& key) const;
  std::optional<std::string> DecodeString(const std::string& key) const;  // none unless a text
  std::vector<std::string> DecodeStringArray(const std::string& key) const;  // texts only
  Ref<Coding> DecodeObject(const std::string& key);
  template <class T>
  Ref<T> DecodeObjectOf(const std::string& key) {
    Ref<Coding> o = DecodeObject(key);
    Ref<T> t(dynamic_cast<T*>(o.Get()));
    if (o && !t) NoteError(kErrWrongType);
    return t;
  }
  // Objects of an array; null and unknown entries are left out.
  std::vector<Ref<Coding>> DecodeArray(const std::string& key);
  template <class T>
  std::vector<Ref<T>> DecodeArrayOf(const std::string& key) {
    std::vector<Ref<T>> out;
    for (auto& o : DecodeArray(key)) {
      Ref<T> t(dynamic_cast<T*>(o.Get()));
      if (t) out.push_back(std::move(t));
      else NoteError(kErrWrongType);
    }
    return out;
  }
  // The raw value under key, or null.
  const Value* DecodeValue(const std::string& key) const;

  // The first fault met while decoding objects (kErrUnknownClass, kErrWrongType), or kOK.
  int32_t Error() const { return m_error; }
  // Class names met that nobody registered.
  const std::vector<std::string>& UnknownClasses() const { return m_unknown; }

 private:
  Ref<Coding> MakeObject(const Value& v);
  void NoteError(int32_t e) {
    if (m_error == 0) m_error = e;
  }

  const CodingRegistry& m_registry;
  Value m_root;
  std::vector<const Value*> m_scopes;
  int32_t m_error = 0;
  std::vector<std::string> m_unknown;
};

}  // namespace PL
