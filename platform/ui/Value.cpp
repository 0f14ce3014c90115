/*
 * Implements a value that holds one of several kinds, and reads and writes it as JSON text. The
 * accessors never fail: a value of the wrong kind answers zero, an empty string or an empty
 * container. Reading goes through a recursive-descent parser that shares one position across its
 * methods and hands over a result only when the whole text was accepted. Writing recurses over the
 * same kinds in the other direction. UTF-8 checks and encoding come from the text helpers.
 */
#include "platform/ui/Value.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/ui/Results.h"
#include "platform/ui/Text.h"

namespace PL {

const std::string Value::kEmpty;

// The second test catches reals that AsInt64() turns into 0: 0.5 truncates to 0 and 1e300 is out
// of range, yet both are true. NaN is false.
bool Value::AsBool() const { return AsInt64() != 0 || (m_kind == Kind::Real && m_real != 0 && !std::isnan(m_real)); }

int64_t Value::AsInt64() const {
  switch (m_kind) {
    case Kind::Bool:
    case Kind::Int32:
    case Kind::Int64:
      return m_int;
    case Kind::Real:
      // The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does. Casting a
      // real outside the range would be undefined behaviour.
      if (std::isfinite(m_real) && m_real >= -9223372036854775808.0 && m_real < 9223372036854775808.0)
        return static_cast<int64_t>(m_real);
      return 0;
    default:
      return 0;
  }
}

int32_t Value::AsInt32() const {
  const int64_t v = AsInt64();
  // Out of range gives 0 instead of a wrapped number: 3000000000 answers 0.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(v);
}

double Value::AsReal() const {
  if (m_kind == Kind::Real) return m_real;
  return static_cast<double>(AsInt64());
}

const std::string& Value::AsString() const { return m_kind == Kind::String ? m_text : kEmpty; }

const Value::ArrayType& Value::Items() const {
  // Static, so the reference returned for another kind stays valid after the call.
  static const ArrayType empty;
  return m_kind == Kind::Array ? m_items : empty;
}

void Value::Append(Value v) {
  // A value of another kind is discarded and becomes an empty array first; Set() does the same
  // with a dictionary.
  if (m_kind != Kind::Array) *this = Value(ArrayType{});
  m_items.push_back(std::move(v));
}

const Value::DictType& Value::Members() const {
  static const DictType empty;
  return m_kind == Kind::Dict ? m_members : empty;
}

// The pointer refers to the stored member, so it is good only while that member stays in the
// dictionary.
const Value* Value::Find(const std::string& key) const {
  if (m_kind != Kind::Dict) return nullptr;
  auto it = m_members.find(key);
  return it == m_members.end() ? nullptr : &it->second;
}

void Value::Set(const std::string& key, Value v) {
  if (m_kind != Kind::Dict) *this = Value(DictType{});
  m_members[key] = std::move(v);
}

bool Value::Remove(const std::string& key) { return m_kind == Kind::Dict && m_members.erase(key) != 0; }

// A dictionary keeps its class name in the field that holds a string's text, hence the kind check
// here and in AsString().
const std::string& Value::ClassName() const { return m_kind == Kind::Dict ? m_text : kEmpty; }

bool Value::operator==(const Value& o) const {
  // Kinds must match exactly: an Int32 of 5 and an Int64 of 5 are not equal.
  if (m_kind != o.m_kind) return false;
  switch (m_kind) {
    case Kind::Null:
      return true;
    case Kind::Bool:
    case Kind::Int32:
    case Kind::Int64:
      return m_int == o.m_int;
    case Kind::Real:
      // NaN equals NaN here, unlike in plain floating-point comparison, so a value holding one
      // still equals its copy.
      return m_real == o.m_real || (std::isnan(m_real) && std::isnan(o.m_real));
    case Kind::String:
      return m_text == o.m_text;
    case Kind::Array:
      return m_items == o.m_items;
    case Kind::Dict:
      return m_text == o.m_text && m_members == o.m_members;
  }
  return false;
}

namespace {

// A JSON reader over a bounded text: each step advances only on success and answers false on error.
class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : m_s(s) {}

  // Accepts exactly one object or array with nothing but white space around it. The caller's value
  // is assigned last, so it keeps its old content on any error.
  int32_t Document(Value* out) {
    SkipSpace();
    if (m_pos >= m_s.size() || (m_s[m_pos] != '{' && m_s[m_pos] != '[')) return kErrMalformed;
    Value v;
    // The readers answer only true or false; m_tooDeep tells excessive nesting from bad syntax.
    if (!ReadValue(v, 0)) return m_tooDeep ? kErrTooDeep : kErrMalformed;
    SkipSpace();
    if (m_pos != m_s.size()) return kErrMalformed;
    *out = std::move(v);
    return kOK;
  }

 private:
  void SkipSpace() {
    while (m_pos < m_s.size() && (m_s[m_pos] == ' ' || m_s[m_pos] == '\t' || m_s[m_pos] == '\n' || m_s[m_pos] == '\r'))
      ++m_pos;
  }
  bool Literal(std::string_view word) {
    if (m_s.substr(m_pos, word.size()) != word) return false;
    m_pos += word.size();
    return true;
  }

  bool ReadValue(Value& out, size_t depth) {
    SkipSpace();
    if (m_pos >= m_s.size()) return false;
    const char c = m_s[m_pos];
    if (c == '{' || c == '[') {
      // Bounds the recursion, and so the stack used by hostile or broken nesting. The root is
      // entered at depth 0 and each container passes on one more, so kMaxDepth nested containers
      // are allowed.
      if (depth >= kMaxDepth) {
        m_tooDeep = true;
        return false;
      }
      return c == '{' ? ReadObject(out, depth + 1) : ReadArray(out, depth + 1);
    }
    if (c == '"') {
      std::string s;
      if (!ReadString(s)) return false;
      out = Value(std::move(s));
      return true;
    }
    if (Literal("true")) {
      out = Value(true);
      return true;
    }
    if (Literal("false")) {
      out = Value(false);
      return true;
    }
    if (Literal("null")) {
      out = Value();
      return true;
    }
    // Anything not recognised above ends up here and fails unless it begins with a minus sign or a
    // digit.
    return ReadNumber(out);
  }

  bool ReadObject(Value& out, size_t depth) {
    ++m_pos;  // '{'
    Value::DictType members;
    SkipSpace();
    // The empty object is handled apart because the loop demands a key, which also makes a
    // trailing comma an error.
    if (m_pos < m_s.size() && m_s[m_pos] == '}') {
      ++m_pos;
      out = Value(std::move(members));
      return true;
    }
    for (;;) {
      SkipSpace();
      std::string key;
      if (m_pos >= m_s.size() || m_s[m_pos] != '"' || !ReadString(key)) return false;
      SkipSpace();
      if (m_pos >= m_s.size() || m_s[m_pos] != ':') return false;
      ++m_pos;
      Value v;
      if (!ReadValue(v, depth)) return false;
      // emplace() does not overwrite, so a repeated key shows as a failed insertion and rejects
      // the document.
      if (!members.emplace(std::move(key), std::move(v)).second) return false;  // a key twice
      SkipSpace();
      if (m_pos >= m_s.size()) return false;
      if (m_s[m_pos] == ',') {
        ++m_pos;
        continue;
      }
      if (m_s[m_pos] != '}') return false;
      ++m_pos;
      out = Value(std::move(members));
      return true;
    }
  }

  bool ReadArray(Value& out, size_t depth) {
    ++m_pos;  // '['
    Value::ArrayType items;
    SkipSpace();
    if (m_pos < m_s.size() && m_s[m_pos] == ']') {
      ++m_pos;
      out = Value(std::move(items));
      return true;
    }
    for (;;) {
      Value v;
      // After a comma a value must follow, so "[1,]" fails here on the bracket.
      if (!ReadValue(v, depth)) return false;
      items.push_back(std::move(v));
      SkipSpace();
      if (m_pos >= m_s.size()) return false;
      if (m_s[m_pos] == ',') {
        ++m_pos;
        continue;
      }
      if (m_s[m_pos] != ']') return false;
      ++m_pos;
      out = Value(std::move(items));
      return true;
    }
  }

  bool Hex4(uint32_t& v) {
    // m_pos never passes the end of the text, so this subtraction cannot wrap.
    if (m_s.size() - m_pos < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = m_s[m_pos + k];
      // Each digit shifts the earlier ones up by four bits: "20AC" goes 0x2, 0x20, 0x20A, 0x20AC.
      v <<= 4;
      if (h >= '0' && h <= '9') v |= uint32_t(h - '0');
      else if (h >= 'a' && h <= 'f') v |= uint32_t(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= uint32_t(h - 'A' + 10);
      else return false;
    }
    m_pos += 4;
    return true;
  }

  // Called with m_pos on the opening quote. The text is gathered in a local string, and out is set
  // only once the closing quote is found and the result is valid UTF-8.
  bool ReadString(std::string& out) {
    ++m_pos;  // '"'
    std::string s;
    for (;;) {
      if (m_pos >= m_s.size()) return false;
      const char c = m_s[m_pos];
      if (c == '"') break;
      // The cast matters where char is signed: bytes from 0x80 up would be negative and be taken
      // for control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        s += c;
        ++m_pos;
        continue;
      }
      if (++m_pos >= m_s.size()) return false;
      const char e = m_s[m_pos++];
      switch (e) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t lo = 0;
            // A high surrogate must be followed at once by an escaped low one; alone it has no
            // UTF-8 form.
            if (!Literal("\\u") || !Hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          AppendUtf8(s, static_cast<char32_t>(cp));
          break;
        }
        default:
          return false;
      }
    }
    ++m_pos;  // closing '"'
    // Unescaped bytes were copied unchecked, so the finished string is validated as a whole.
    if (!IsValidUtf8(s)) return false;
    out = std::move(s);
    return true;
  }

  // Scans by the JSON grammar before converting, since strtod() alone would also take forms such
  // as "inf" or hexadecimal. A number without fraction or exponent becomes an integer if it fits.
  bool ReadNumber(Value& out) {
    const size_t start = m_pos;
    if (m_pos < m_s.size() && m_s[m_pos] == '-') ++m_pos;
    const auto digit = [&] { return m_pos < m_s.size() && m_s[m_pos] >= '0' && m_s[m_pos] <= '9'; };
    if (!digit()) return false;
    if (m_s[m_pos] == '0') {
      ++m_pos;
      if (digit()) return false;  // no leading zeros
    } else {
      while (digit()) ++m_pos;
    }
    bool integer = true;
    if (m_pos < m_s.size() && m_s[m_pos] == '.') {
      integer = false;
      ++m_pos;
      if (!digit()) return false;
      while (digit()) ++m_pos;
    }
    if (m_pos < m_s.size() && (m_s[m_pos] == 'e' || m_s[m_pos] == 'E')) {
      integer = false;
      ++m_pos;
      if (m_pos < m_s.size() && (m_s[m_pos] == '+' || m_s[m_pos] == '-')) ++m_pos;
      if (!digit()) return false;
      while (digit()) ++m_pos;
    }
    // The C conversion functions need a terminating zero, which a string_view does not promise.
    const std::string text(m_s.substr(start, m_pos - start));
    errno = 0;
    if (integer) {
      char* end = nullptr;
      const long long v = std::strtoll(text.c_str(), &end, 10);
      // 9223372036854775808 is one too large: strtoll() sets errno, and the number is read as a
      // real below.
      if (errno == 0 && end == text.c_str() + text.size()) {
        out = Value(static_cast<int64_t>(v));
        return true;
      }
      errno = 0;  // beyond 64 bits: a real
    }
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // A number too large for a double, such as 1e999, converts to infinity and is refused.
    if (end != text.c_str() + text.size() || !std::isfinite(d)) return false;
    out = Value(d);
    return true;
  }

  std::string_view m_s;
  size_t m_pos = 0;
  bool m_tooDeep = false;
};

void WriteString(std::string& out, const std::string& s) {
  out += '"';
  // Iterating as unsigned char lets the bytes of multi-byte characters through unchanged instead
  // of matching the control range.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void WriteValue(std::string& out, const Value& v) {
  switch (v.GetKind()) {
    case Value::Kind::Null:
      out += "null";
      break;
    case Value::Kind::Bool:
      out += v.AsBool() ? "true" : "false";
      break;
    case Value::Kind::Int32:
    case Value::Kind::Int64:
      out += std::to_string(v.AsInt64());
      break;
    case Value::Kind::Real: {
      const double d = v.AsReal();
      // JSON has no notation for infinity or NaN, so they are written as null and read back as
      // Null.
      if (!std::isfinite(d)) {
        out += "null";
        break;
      }
      char buf[40];
      // Seventeen significant digits are enough to restore any double exactly. A whole number such
      // as 3 prints as "3" and gets ".0" added below.
      std::snprintf(buf, sizeof buf, "%.17g", d);
      std::string t(buf);
      // Keep it a real when read back.
      if (t.find_first_of(".eE") == std::string::npos) t += ".0";
      out += t;
      break;
    }
    case Value::Kind::String:
      WriteString(out, v.AsString());
      break;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : v.Items()) {
        if (!first) out += ',';
        first = false;
        WriteValue(out, item);
      }
      out += ']';
      break;
    }
    case Value::Kind::Dict: {
      out += '{';
      bool first = true;
      // Only the members are written; a dictionary's class name does not appear in the text.
      for (const auto& [key, member] : v.Members()) {
        if (!first) out += ',';
        first = false;
        WriteString(out, key);
        out += ':';
        WriteValue(out, member);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

int32_t ReadPropertyList(std::string_view text, Value* out) {
  if (!out) return kErrInvalidArgument;
  // The size is checked before parsing starts, so an oversized text costs no work.
  if (text.size() > kMaxPropertyListBytes) return kErrTooLarge;
  return JsonReader(text).Document(out);
}

std::string WritePropertyList(const Value& v) {
  // Mirrors the reader, which takes only an object or array at the root; other kinds give an empty
  // string.
  if (!v.IsArray() && !v.IsDict()) return {};
  std::string out;
  WriteValue(out, v);
  return out;
}

}  // namespace PL
