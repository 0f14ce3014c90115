/*
 * Turns a tree of values into a byte archive and back, and lets objects save and restore
 * themselves through it by key. An archive is a 4-byte mark, a version byte and one root
 * dictionary; each value is a kind byte followed by its data, numbers lowest byte first. The
 * archiver builds the tree in memory with a stack of scopes, where a nested object's dictionary is
 * on top while its Encode runs. The unarchiver keeps a like stack while the factory registered for
 * a class name builds the object. kMaxDepth bounds the nesting in both directions.
 */
#include "platform/ui/KeyedArchive.h"

#include <cstring>

#include "platform/ui/Results.h"
#include "platform/ui/Text.h"

namespace PL {

namespace {

constexpr char kMagic[4] = {'P', 'L', 'K', 'A'};
// These numbers are stored in archives, so changing one makes existing archives unreadable. A new
// kind needs a case in both PutValue and ReadValue.
enum : uint8_t { kNull = 0, kBool = 1, kInt32 = 2, kInt64 = 3, kReal = 4, kText = 5, kArray = 6, kDict = 7 };

// Lowest byte first, whatever the machine's own order: 300 becomes 2C 01 00 00. Reader::U32
// reverses it.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
// The length counts bytes and no terminator follows, so "key" takes 4 + 3 = 7 bytes.
void PutText(std::vector<uint8_t>& out, const std::string& s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// Appends as it goes, so after a false return the buffer holds part of an archive, which
// WriteArchive discards. The depth is the number of containers around v, 0 for the root.
bool PutValue(std::vector<uint8_t>& out, const Value& v, size_t depth) {
  switch (v.GetKind()) {
    case Value::Kind::Null:
      out.push_back(kNull);
      return true;
    case Value::Kind::Bool:
      out.push_back(kBool);
      out.push_back(v.AsBool() ? 1 : 0);
      return true;
    case Value::Kind::Int32:
      out.push_back(kInt32);
      PutU32(out, static_cast<uint32_t>(v.AsInt32()));
      return true;
    case Value::Kind::Int64:
      out.push_back(kInt64);
      PutU64(out, static_cast<uint64_t>(v.AsInt64()));
      return true;
    case Value::Kind::Real: {
      out.push_back(kReal);
      const double d = v.AsReal();
      uint64_t bits = 0;
      // Copying the bit pattern keeps the exact value, including -0.0 and the infinities, with no
      // rounding through text.
      std::memcpy(&bits, &d, sizeof bits);
      PutU64(out, bits);
      return true;
    }
    case Value::Kind::String:
      out.push_back(kText);
      PutText(out, v.AsString());
      return true;
    case Value::Kind::Array:
      // Only containers are checked: a plain value may sit at depth kMaxDepth, a container no
      // deeper than kMaxDepth - 1. ReadValue applies the same limit and the two must agree.
      if (depth >= kMaxDepth) return false;
      out.push_back(kArray);
      PutU32(out, static_cast<uint32_t>(v.Items().size()));
      for (const Value& item : v.Items())
        if (!PutValue(out, item, depth + 1)) return false;
      return true;
    case Value::Kind::Dict:
      if (depth >= kMaxDepth) return false;
      out.push_back(kDict);
      // The root's class name is left out because ReadArchive refuses a root that has one.
      PutText(out, depth == 0 ? std::string() : v.ClassName());
      PutU32(out, static_cast<uint32_t>(v.Members().size()));
      for (const auto& [key, member] : v.Members()) {
        PutText(out, key);
        if (!PutValue(out, member, depth + 1)) return false;
      }
      return true;
  }
  return false;
}

// A bounded reader: each step checks what is left before it reads, and advances only on success.
class Reader {
 public:
  // The bytes are borrowed and must outlive the reader. m_pos never passes m_n, which keeps the
  // subtraction in Left() from wrapping.
  Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  size_t Left() const { return m_n - m_pos; }
  bool Byte(uint8_t& b) {
    if (Left() < 1) return false;
    b = m_p[m_pos++];
    return true;
  }
  bool U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t(m_p[m_pos + k]) << (8 * k);
    m_pos += 4;
    return true;
  }
  bool U64(uint64_t& v) {
    if (Left() < 8) return false;
    v = 0;
    for (int k = 0; k < 8; ++k) v |= uint64_t(m_p[m_pos + k]) << (8 * k);
    m_pos += 8;
    return true;
  }
  // The length is compared with the bytes left before the string is made, so a corrupt length
  // cannot cause a huge allocation. The result is assigned only after the UTF-8 check.
  bool Text(std::string& s) {
    uint32_t n = 0;
    if (!U32(n) || Left() < n) return false;
    std::string t(reinterpret_cast<const char*>(m_p + m_pos), n);
    if (!IsValidUtf8(t)) return false;
    m_pos += n;
    s = std::move(t);
    return true;
  }
  bool Bytes(const char* expect, size_t n) {
    if (Left() < n || std::memcmp(m_p + m_pos, expect, n) != 0) return false;
    m_pos += n;
    return true;
  }

  // Reads one value; sets tooDeep when the nesting limit stopped it.
  bool ReadValue(Value& out, size_t depth) {
    // The result is assigned only once the whole value, with everything nested in it, has been
    // read.
    uint8_t type = 0;
    if (!Byte(type)) return false;
    switch (type) {
      case kNull:
        out = Value();
        return true;
      case kBool: {
        uint8_t b = 0;
        if (!Byte(b) || b > 1) return false;
        out = Value(b == 1);
        return true;
      }
      case kInt32: {
        uint32_t v = 0;
        if (!U32(v)) return false;
        out = Value(static_cast<int32_t>(v));
        return true;
      }
      case kInt64: {
        uint64_t v = 0;
        if (!U64(v)) return false;
        out = Value(static_cast<int64_t>(v));
        return true;
      }
      case kReal: {
        uint64_t bits = 0;
        if (!U64(bits)) return false;
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        out = Value(d);
        return true;
      }
      case kText: {
        std::string s;
        if (!Text(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case kArray: {
        if (depth >= kMaxDepth) {
          tooDeep = true;
          return false;
        }
        uint32_t count = 0;
        if (!U32(count) || count > Left()) return false;  // every value takes at least one byte
        Value::ArrayType items;
        // The check above bounds count by the bytes left, so a corrupt count cannot reserve more
        // items than the input could hold.
        items.reserve(count);
        for (uint32_t k = 0; k < count; ++k) {
          Value item;
          if (!ReadValue(item, depth + 1)) return false;
          items.push_back(std::move(item));
        }
        out = Value(std::move(items));
        return true;
      }
      case kDict: {
        if (depth >= kMaxDepth) {
          tooDeep = true;
          return false;
        }
        std::string className;
        uint32_t count = 0;
        // An empty key still takes its 4 length bytes, so with 12 bytes left a count above 2 is
        // refused.
        if (!Text(className) || !U32(count) || count > Left() / 5) return false;  // a key and a value: 5 bytes
        Value::DictType members;
        for (uint32_t k = 0; k < count; ++k) {
          std::string key;
          Value member;
          if (!Text(key) || !ReadValue(member, depth + 1)) return false;
          // emplace reports false for a key already present; the archive is then refused rather
          // than one of the two values chosen.
          if (!members.emplace(std::move(key), std::move(member)).second) return false;  // a key twice
        }
        out = Value(std::move(members), std::move(className));
        return true;
      }
      default:
        return false;
    }
  }

  // Stays set while the false return passes up through the outer calls, so ReadArchive can tell
  // kErrTooDeep from kErrMalformed.
  bool tooDeep = false;

 private:
  const uint8_t* m_p;
  size_t m_n;
  size_t m_pos = 0;
};

}  // namespace

// A root that is not a dictionary is written as an empty one. That takes 14 bytes: mark 4, version
// 1, kind 1, class name length 4, member count 4.
int32_t WriteArchive(const Value& root, std::vector<uint8_t>* out) {
  if (!out) return kErrInvalidArgument;
  const Value empty(Value::DictType{});
  std::vector<uint8_t> bytes(kMagic, kMagic + 4);
  bytes.push_back(kArchiveFormatVersion);
  if (!PutValue(bytes, root.IsDict() ? root : empty, 0)) return kErrTooDeep;
  *out = std::move(bytes);
  return kOK;
}

int32_t ReadArchive(const uint8_t* bytes, size_t n, Value* out) {
  // Null bytes with n = 0 pass this test and come back as kErrMalformed, like any input too short
  // for the mark.
  if (!out || (!bytes && n > 0)) return kErrInvalidArgument;
  Reader r(bytes, n);
  uint8_t version = 0;
  if (!r.Bytes(kMagic, 4) || !r.Byte(version) || version != kArchiveFormatVersion) return kErrMalformed;
  Value root;
  // Looks at the kind byte behind the 4 + 1 header bytes without consuming it, as ReadValue reads
  // it again. The Left() test must come first to keep index 5 inside the input.
  if (r.Left() < 1 || bytes[5] != kDict) return kErrMalformed;  // the root is a dictionary
  if (!r.ReadValue(root, 0)) return r.tooDeep ? kErrTooDeep : kErrMalformed;
  // Bytes left after the root mean that the input is not exactly one archive.
  if (r.Left() != 0 || !root.ClassName().empty()) return kErrMalformed;
  *out = std::move(root);
  return kOK;
}

// ---- CodingRegistry

CodingRegistry& CodingRegistry::Shared() {
  static CodingRegistry registry;
  return registry;
}

void CodingRegistry::Register(const std::string& className, Factory factory) {
  std::lock_guard<std::mutex> g(m_lock);
  // Registering a name again replaces its factory.
  m_factories[className] = std::move(factory);
}

bool CodingRegistry::IsRegistered(const std::string& className) const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_factories.count(className) != 0;
}

// Returns a copy, so the factory runs without the lock and can use the registry itself. An unknown
// name gives an empty function, which MakeObject tests for.
CodingRegistry::Factory CodingRegistry::Find(const std::string& className) const {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_factories.find(className);
  return it == m_factories.end() ? Factory() : it->second;
}

// ---- KeyedArchiver

KeyedArchiver::KeyedArchiver() : m_root(Value::DictType{}) { m_scopes.push_back(&m_root); }

void KeyedArchiver::EncodeInt32(const std::string& key, int32_t v) { Current().Set(key, Value(v)); }
void KeyedArchiver::EncodeInt64(const std::string& key, int64_t v) { Current().Set(key, Value(v)); }
void KeyedArchiver::EncodeBool(const std::string& key, bool v) { Current().Set(key, Value(v)); }
void KeyedArchiver::EncodeDouble(const std::string& key, double v) { Current().Set(key, Value(v)); }

// No value is stored as null, which DecodeString reads back as no value.
void KeyedArchiver::EncodeString(const std::string& key, const std::optional<std::string>& v) {
  Current().Set(key, v ? Value(*v) : Value());
}

void KeyedArchiver::EncodeStringArray(const std::string& key, const std::vector<std::string>& v) {
  Value::ArrayType items(v.begin(), v.end());
  Current().Set(key, Value(std::move(items)));
}

Value KeyedArchiver::EncodeNested(const Coding* object) {
  if (!object) return Value();
  // The stack holds the root and each open object, so its size is the depth of the new object.
  // Arrays in between are not counted here; PutValue counts them when the archive is written.
  if (m_scopes.size() >= kMaxDepth) {
    m_tooDeep = true;  // a cycle, or a tree too deep to read back
    return Value();
  }
  Value v(Value::DictType{}, object->ClassName());
  // The stack points at a local value, so the pop has to come before the return.
  m_scopes.push_back(&v);
  object->Encode(*this);
  m_scopes.pop_back();
  return v;
}

void KeyedArchiver::EncodeObject(const std::string& key, const Coding* object) {
  // Encoded first and stored afterwards, when the stack is back at the parent.
  Value v = EncodeNested(object);
  Current().Set(key, std::move(v));
}

// A null pointer is stored as a null item, but DecodeArray skips nulls: {a, null, b} comes back as
// at most two objects.
void KeyedArchiver::EncodeArray(const std::string& key, const std::vector<const Coding*>& objects) {
  Value::ArrayType items;
  for (const Coding* o : objects) items.push_back(EncodeNested(o));
  Current().Set(key, Value(std::move(items)));
}

void KeyedArchiver::EncodeValue(const std::string& key, Value v) { Current().Set(key, std::move(v)); }

int32_t KeyedArchiver::Finish(std::vector<uint8_t>* out) {
  // The tree has a null where nesting was cut off and might still write without error, so the flag
  // is what stops an incomplete archive.
  if (m_tooDeep) return kErrTooDeep;
  return WriteArchive(m_root, out);
}

// ---- KeyedUnarchiver

KeyedUnarchiver::KeyedUnarchiver(const CodingRegistry& registry) : m_registry(registry), m_root(Value::DictType{}) {
  m_scopes.push_back(&m_root);
}

// After a failure an empty dictionary is open, so decoding gives defaults. The code is only in the
// return value, because OpenRoot sets m_error back to kOK.
int32_t KeyedUnarchiver::Open(const uint8_t* bytes, size_t n) {
  Value root;
  const int32_t r = ReadArchive(bytes, n, &root);
  OpenRoot(r == kOK ? std::move(root) : Value(Value::DictType{}));
  return r;
}

void KeyedUnarchiver::OpenRoot(Value root) {
  m_root = root.IsDict() ? std::move(root) : Value(Value::DictType{});
  m_scopes.assign(1, &m_root);
  m_error = kOK;
  m_unknown.clear();
}

// Searches the innermost scope only, so a factory does not see the keys of the object around its
// own.
const Value* KeyedUnarchiver::DecodeValue(const std::string& key) const { return m_scopes.back()->Find(key); }

bool KeyedUnarchiver::Contains(const std::string& key) const { return DecodeValue(key) != nullptr; }

// A missing key and a value of an unsuitable kind both give 0 with no error noted; Contains()
// tells a stored 0 from a missing key.
int32_t KeyedUnarchiver::DecodeInt32(const std::string& key) const {
  const Value* v = DecodeValue(key);
  return v && (v->IsInteger() || v->IsBool()) ? v->AsInt32() : 0;
}

int64_t KeyedUnarchiver::DecodeInt64(const std::string& key) const {
  const Value* v = DecodeValue(key);
  return v && (v->IsInteger() || v->IsBool()) ? v->AsInt64() : 0;
}

bool KeyedUnarchiver::DecodeBool(const std::string& key) const {
  const Value* v = DecodeValue(key);
  return v && (v->IsInteger() || v->IsBool()) && v->AsInt64() != 0;
}

double KeyedUnarchiver::DecodeDouble(const std::string& key) const {
  const Value* v = DecodeValue(key);
  return v && v->IsNumber() ? v->AsReal() : 0;
}

std::optional<std::string> KeyedUnarchiver::DecodeString(const std::string& key) const {
  const Value* v = DecodeValue(key);
  if (!v || !v->IsString()) return std::nullopt;
  return v->AsString();
}

// Items that are not strings are left out, so the result can be shorter than the stored array.
std::vector<std::string> KeyedUnarchiver::DecodeStringArray(const std::string& key) const {
  std::vector<std::string> out;
  const Value* v = DecodeValue(key);
  if (!v) return out;
  for (const Value& item : v->Items())
    if (item.IsString()) out.push_back(item.AsString());
  return out;
}

// Null means no object and is not an error. A value without a class name or with an unregistered
// one notes an error and gives null, and decoding can go on.
Ref<Coding> KeyedUnarchiver::MakeObject(const Value& v) {
  if (v.IsNull()) return {};
  if (!v.IsDict() || v.ClassName().empty()) {
    NoteError(kErrWrongType);
    return {};
  }
  CodingRegistry::Factory factory = m_registry.Find(v.ClassName());
  if (!factory) {
    NoteError(kErrUnknownClass);
    m_unknown.push_back(v.ClassName());
    return {};
  }
  // The factory reads its keys from v through this scope, and nested objects push theirs on top.
  // It must not call Open() on this unarchiver, which would replace the tree and the stack in use.
  m_scopes.push_back(&v);
  Ref<Coding> object = factory(*this);
  m_scopes.pop_back();
  return object;
}

Ref<Coding> KeyedUnarchiver::DecodeObject(const std::string& key) {
  const Value* v = DecodeValue(key);
  return v ? MakeObject(*v) : Ref<Coding>();
}

// A missing key gives an empty list without an error, a value that is not an array notes one.
// Items that give no object are dropped, so positions can shift.
std::vector<Ref<Coding>> KeyedUnarchiver::DecodeArray(const std::string& key) {
  std::vector<Ref<Coding>> out;
  const Value* v = DecodeValue(key);
  if (!v) return out;
  if (!v->IsArray()) {
    NoteError(kErrWrongType);
    return out;
  }
  for (const Value& item : v->Items())
    if (Ref<Coding> o = MakeObject(item)) out.push_back(std::move(o));
  return out;
}

}  // namespace PL
