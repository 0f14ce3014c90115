// Names under the reserved top-level domain "invalid" never resolve (RFC 6761, section 6.4): the built-in
// service hosts use it until a configuration names the real ones, and no resolver is ever asked about it.
#pragma once

#include <cstddef>
#include <string_view>

namespace SE_NAL {

// Whether host (a bare host name, a trailing dot allowed) is "invalid" or a name under it, in any case.
inline bool IsReservedInvalidName(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  constexpr std::string_view kTld = "invalid";
  if (host.size() < kTld.size()) return false;
  const std::string_view tail = host.substr(host.size() - kTld.size());
  for (size_t i = 0; i < kTld.size(); ++i) {
    const char c = tail[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kTld[i]) return false;
  }
  return host.size() == kTld.size() || host[host.size() - kTld.size() - 1] == '.';
}

// The host of "scheme://host:port/path" (or of "host:port"), for the check above.
inline std::string_view HostOfUrl(std::string_view url) {
  if (const size_t scheme = url.find("//"); scheme != std::string_view::npos) url.remove_prefix(scheme + 2);
  if (const size_t at = url.find('@'); at != std::string_view::npos && at < url.find('/')) url.remove_prefix(at + 1);
  return url.substr(0, url.find_first_of(":/?#"));
}

}  // namespace SE_NAL
