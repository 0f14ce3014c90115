// A typed value tree: what property lists, user defaults, notification user info and keyed archives hold.
//
// A value is null, a boolean, a 32- or 64-bit integer, a real, a UTF-8 text, an array of values or a
// dictionary of values by text key. A dictionary may carry a class name: the keyed archive stores an
// archived object as a dictionary of its members under its class name; a plain dictionary has none.
//
// The property-list reader (ReadPropertyList) takes our own resource lists, which are JSON documents: an
// object or an array at the root; integers (no fraction, no exponent, within 64 bits) become 64-bit
// integers, other numbers reals; a key may appear once per object. It checks every byte (UTF-8, escapes,
// nesting at most kMaxDepth, size at most kMaxPropertyListBytes) and answers kErrMalformed for anything
// else, leaving the output untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace PL {

class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, Int32, Int64, Real, String, Array, Dict };
  using ArrayType = std::vector<Value>;
  using DictType = std::map<std::string, Value>;

  Value() = default;
  Value(bool b) : m_kind(Kind::Bool), m_int(b) {}
  Value(int32_t i) : m_kind(Kind::Int32), m_int(i) {}
  Value(int64_t i) : m_kind(Kind::Int64), m_int(i) {}
  Value(double d) : m_kind(Kind::Real), m_real(d) {}
  Value(std::string s) : m_kind(Kind::String), m_text(std::move(s)) {}
  Value(const char* s) : m_kind(Kind::String), m_text(s ? s : "") {}
  Value(ArrayType items) : m_kind(Kind::Array), m_items(std::move(items)) {}
  Value(DictType members, std::string className = {})
      : m_kind(Kind::Dict), m_text(std::move(className)), m_members(std::move(members)) {}

  Kind GetKind() const { return m_kind; }
  bool IsNull() const { return m_kind == Kind::Null; }
  bool IsBool() const { return m_kind == Kind::Bool; }
  bool IsInteger() const { return m_kind == Kind::Int32 || m_kind == Kind::Int64; }
  bool IsNumber() const { return IsInteger() || m_kind == Kind::Real; }
  bool IsString() const { return m_kind == Kind::String; }
  bool IsArray() const { return m_kind == Kind::Array; }
  bool IsDict() const { return m_kind == Kind::Dict; }

  // Readings that never fail: a value of another kind reads as 0, false or an empty text. Booleans read
  // as 0 or 1, reals as integers by truncation (0 when out of range or not a number), integers as reals.
  bool AsBool() const;
  int64_t AsInt64() const;
  int32_t AsInt32() const;  // 0 when the integer does not fit 32 bits
  double AsReal() const;
  const std::string& AsString() const;  // empty unless a text

  // Arrays (empty unless an array).
  const ArrayType& Items() const;
  void Append(Value v);
  // Dictionaries (empty unless a dictionary).
  const DictType& Members() const;
  const Value* Find(const std::string& key) const;  // null when absent or not a dictionary
  // Sets a member; a value that is not a dictionary becomes an empty one first.
  void Set(const std::string& key, Value v);
  bool Remove(const std::string& key);
  // The class name of an archived object; empty for a plain dictionary and for other kinds.
  const std::string& ClassName() const;

  bool operator==(const Value& o) const;

 private:
  static const std::string kEmpty;
  Kind m_kind = Kind::Null;
  int64_t m_int = 0;
  double m_real = 0;
  std::string m_text;  // the text, or a dictionary's class name
  ArrayType m_items;
  DictType m_members;
};

constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxPropertyListBytes = 16u << 20;

// Reads a property list (see above). kOK, kErrMalformed, kErrTooLarge or kErrTooDeep.
int32_t ReadPropertyList(std::string_view text, Value* out);
// Writes a value as a property list that ReadPropertyList reads back (classes are not kept; a real that is
// not finite is written as null). An empty text for a value that is neither an array nor a dictionary.
std::string WritePropertyList(const Value& v);

}  // namespace PL
