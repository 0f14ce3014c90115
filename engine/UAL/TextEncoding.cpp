/*
 * Turns raw bytes into percent-encoded or Base64 text. The URL functions all end in Encode, whose
 * segment flag decides whether slashes and dot-only names are escaped too; Base64 has its own
 * loop. Each encoder builds the whole result in a local string and assigns out last, so the input
 * is fully read before the output is replaced.
 */
#include "UAL/TextEncoding.h"

#include <string>

namespace SE_UAL {
namespace {

bool KeptAsIs(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '\'': case '(': case ')': case '*': case '-': case '.': case '/': case ':': case '_': case '~':
      return true;
    default:
      return false;
  }
}

bool Encode(const void* in, uint32_t len, bool segment, CSE_UAL_Desc8& out) {
  if (!in || len == 0) return false;
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(len * 3);
  const auto* p = static_cast<const uint8_t*>(in);
  bool allDots = true;
  for (uint32_t i = 0; i < len; ++i) allDots = allDots && p[i] == '.';
  for (uint32_t i = 0; i < len; ++i) {
    // In segment mode "a/b" becomes "a%2fb", and ".." becomes "%2e%2e" so that it is not written
    // as a parent-directory step. Dots beside other characters stay, as in "a.b".
    if (KeptAsIs(p[i]) && !(segment && (p[i] == '/' || (p[i] == '.' && allDots)))) {
      s += static_cast<char>(p[i]);
    } else {
      s += '%';
      s += kHex[p[i] >> 4];
      s += kHex[p[i] & 0xf];
    }
  }
  out = CSE_UAL_Desc8(s.data(), static_cast<uint32_t>(s.size()));
  return true;
}

}  // namespace

bool SE_URLEncode(const void* in, uint32_t len, CSE_UAL_Desc8& out) { return Encode(in, len, false, out); }

bool SE_URLEncodePathSegment(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out) {
  if (!in.Data() || in.Length() == 0) return false;
  return Encode(in.Data(), in.Length(), true, out);
}

bool SE_URLEncode(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out) {
  if (!in.Data() || in.Length() == 0) return false;
  return SE_URLEncode(in.Data(), in.Length(), out);
}

bool SE_Base64Encode(const void* in, uint32_t len, CSE_UAL_Desc8& out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (!in || len == 0) {
    out = "";
    return false;
  }
  const auto* p = static_cast<const uint8_t*>(in);
  std::string s;
  // Four characters for each started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
  s.reserve((static_cast<size_t>(len) + 2) / 3 * 4);
  uint32_t i = 0;
  for (; i + 2 < len; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    s += kAlphabet[(v >> 18) & 63];
    s += kAlphabet[(v >> 12) & 63];
    s += kAlphabet[(v >> 6) & 63];
    s += kAlphabet[v & 63];
  }
  // One or two bytes are left, and the absent ones count as zero bits. "M" gives "TQ==" and "Ma"
  // gives "TWE=".
  if (i < len) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (i + 1 < len) v |= uint32_t(p[i + 1]) << 8;
    s += kAlphabet[(v >> 18) & 63];
    s += kAlphabet[(v >> 12) & 63];
    s += i + 1 < len ? kAlphabet[(v >> 6) & 63] : '=';
    s += '=';
  }
  out = CSE_UAL_Desc8(s.data(), static_cast<uint32_t>(s.size()));
  return true;
}

}  // namespace SE_UAL
