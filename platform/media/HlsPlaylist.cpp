/*
 * Turns playlist text into segments in one pass and resolves the addresses found in it.
 * ParseHlsPlaylist goes line by line: a tag sets state that waits for a later line, and an address
 * line turns that state into a segment. A duration is used up by one segment, while a key stays in
 * force until another key tag. A bad number or key refuses the whole list, so the caller gets a
 * full result or nothing.
 */
#include "platform/media/HlsPlaylist.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace PL {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The end check refuses trailing text, so "12a" fails, as do an empty string, a negative number
// and one that overflows.
std::optional<int64_t> ParseInt(std::string_view s) {
  s = Trim(s);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// A decimal duration in seconds (digits with at most one '.'), 0 .. one day.
std::optional<double> ParseDuration(std::string_view s) {
  s = Trim(s);
  if (s.empty() || s.size() > 32) return std::nullopt;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
  // strtod needs a terminated string, which a view is not. The test above has already shut out
  // signs, exponents, "inf" and "nan"; the end check below refuses "." and "1.2.3", where strtod
  // stops early.
  const std::string copy(s);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(v) || v < 0 || v > 86400) return std::nullopt;
  return v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The attribute list of a tag: NAME=value or NAME="quoted value", separated by commas.
bool ParseAttributes(std::string_view s, HlsKey& key) {
  // Each round takes one pair off the front. A quoted value runs to its closing quote, so commas
  // inside it survive: METHOD=AES-128,URI="k?a=1,2" gives the address k?a=1,2. Names not handled
  // below are skipped.
  while (!s.empty()) {
    const size_t eq = s.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = Trim(s.substr(0, eq));
    s.remove_prefix(eq + 1);
    std::string_view value;
    if (!s.empty() && s.front() == '"') {
      const size_t close = s.find('"', 1);
      if (close == std::string_view::npos) return false;
      value = s.substr(1, close - 1);
      s.remove_prefix(close + 1);
      s = Trim(s);
      if (!s.empty()) {
        if (s.front() != ',') return false;
        s.remove_prefix(1);
      }
    } else {
      const size_t comma = s.find(',');
      value = Trim(s.substr(0, comma));
      s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    }
    if (name == "METHOD") {
      key.method = std::string(value);
    } else if (name == "URI") {
      key.uri = std::string(value);
    } else if (name == "IV") {
      // The prefix and 32 hex digits make 34 characters, which keeps the indexes below in range; a
      // value starting "0x1F" gives a first byte of 31.
      if (value.size() != 34 || (value.substr(0, 2) != "0x" && value.substr(0, 2) != "0X")) return false;
      std::array<uint8_t, 16> iv{};
      for (size_t i = 0; i < 16; ++i) {
        const int hi = HexDigit(value[2 + 2 * i]), lo = HexDigit(value[3 + 2 * i]);
        if (hi < 0 || lo < 0) return false;
        iv[i] = static_cast<uint8_t>(hi << 4 | lo);
      }
      key.iv = iv;
    }
  }
  return !key.method.empty();
}

}  // namespace

std::optional<HlsPlaylist> ParseHlsPlaylist(std::string_view text) {
  if (!StartsWith(text, "#EXTM3U")) return std::nullopt;
  HlsPlaylist list;
  std::optional<HlsKey> key;
  std::optional<double> pendingDuration;
  bool sequenceSeen = false;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty()) continue;
    if (StartsWith(line, "#EXTINF:")) {
      std::string_view v = line.substr(8);
      v = v.substr(0, v.find(','));
      pendingDuration = ParseDuration(v);
      if (!pendingDuration) return std::nullopt;
    } else if (StartsWith(line, "#EXT-X-MEDIA-SEQUENCE:")) {
      const std::optional<int64_t> v = ParseInt(line.substr(22));
      // Refused once a segment exists, because segments are numbered as they are added. The cap
      // leaves room to add a segment's index without overflow.
      if (!v || sequenceSeen || !list.segments.empty() || *v > (int64_t{1} << 48)) return std::nullopt;
      list.mediaSequence = *v;
      sequenceSeen = true;
    } else if (StartsWith(line, "#EXT-X-TARGETDURATION:")) {
      const std::optional<int64_t> v = ParseInt(line.substr(22));
      if (!v || *v > 86400) return std::nullopt;
      list.targetDuration = static_cast<double>(*v);
    } else if (StartsWith(line, "#EXT-X-KEY:")) {
      // A fresh key for each tag, so no vector carries over from the previous one.
      HlsKey k;
      if (!ParseAttributes(line.substr(11), k)) return std::nullopt;
      if (k.method == "NONE")
        key.reset();
      else if (k.uri.empty())
        return std::nullopt;
      else
        key = k;
    } else if (line == "#EXT-X-ENDLIST") {
      list.endList = true;
    } else if (line.front() == '#') {
      continue;  // other tags and comments
    } else {
      if (!pendingDuration) return std::nullopt;  // a segment needs its duration
      if (list.segments.size() >= HlsPlaylist::kMaxSegments) return std::nullopt;
      HlsSegment seg;
      seg.duration = *pendingDuration;
      seg.uri = std::string(line);
      // With a media sequence of 100, the third segment finds two in the list and gets 102.
      seg.sequence = list.mediaSequence + static_cast<int64_t>(list.segments.size());
      seg.key = key;
      list.segments.push_back(std::move(seg));
      pendingDuration.reset();
    }
  }
  return list;
}

std::string ResolveHlsUrl(const std::string& base, const std::string& reference) {
  const size_t colon = reference.find(':');
  const size_t slash = reference.find('/');
  // A colon before any slash marks a scheme; in "a/b:c" the slash comes first, so the reference is
  // relative.
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return reference;
  const size_t schemeEnd = base.find("://");
  const size_t authorityEnd = schemeEnd == std::string::npos ? std::string::npos : base.find('/', schemeEnd + 3);
  if (!reference.empty() && reference.front() == '/') {
    if (schemeEnd == std::string::npos) return reference;
    return base.substr(0, authorityEnd == std::string::npos ? base.size() : authorityEnd) + reference;
  }
  // The query is cut first, since a slash in it would pass for the end of the folder: a base path
  // of /a/b.m3u8?x=1/2 with c.ts gives /a/c.ts.
  std::string dir = base.substr(0, base.find_first_of("?#"));
  if (authorityEnd == std::string::npos) return dir + "/" + reference;
  dir = dir.substr(0, dir.rfind('/') + 1);
  return dir + reference;
}

}  // namespace PL
