/*
 * Answers most questions from Settings first and turns to the system only when the setting is
 * empty: uname() for names and versions, getifaddrs() for interfaces. The system name and the
 * idiom come from Settings alone. UniqueIdentifier() ties the two classes together: it picks the
 * primary interface, takes its hardware address as text and hashes that with the bundle
 * identifier. Nothing is cached, so each call reads the settings and the interface list afresh.
 */
#include "platform/ui/DeviceInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/utsname.h>

#include <cstdio>
#include <set>

#include "platform/ui/Bundle.h"
#include "platform/ui/Settings.h"

namespace PL {

namespace {
// The system's interface list for one scope.
class InterfaceList {
 public:
  InterfaceList() {
    // After a failure the list is null, so the loops over First() run no turn and the destructor
    // frees nothing.
    if (::getifaddrs(&m_list) != 0) m_list = nullptr;
  }
  ~InterfaceList() {
    if (m_list) ::freeifaddrs(m_list);
  }
  // A copy would free the same list twice.
  InterfaceList(const InterfaceList&) = delete;
  InterfaceList& operator=(const InterfaceList&) = delete;
  const ifaddrs* First() const { return m_list; }

 private:
  ifaddrs* m_list = nullptr;
};

// The hardware address of an interface entry, or empty.
std::string MacOf(const ifaddrs* ifa) {
  // An interface is listed once per address, and an entry may have no address at all. Only its
  // AF_PACKET entry carries the hardware address.
  if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET) return {};
  const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
  // Six bytes are what the twelve digits below can show; other lengths count as no address.
  if (ll->sll_halen != 6) return {};
  bool zero = true;
  for (int k = 0; k < 6; ++k) zero = zero && ll->sll_addr[k] == 0;
  if (zero) return {};
  // Twelve digits and the closing zero.
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", ll->sll_addr[0], ll->sll_addr[1], ll->sll_addr[2],
                ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
  return text;
}
}  // namespace

std::string DeviceInfo::Machine() {
  const std::string set = Settings::Current().machineModel;
  if (!set.empty()) return set;
  utsname u{};
  return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
}

std::string DeviceInfo::SystemName() { return Settings::Current().systemName; }

std::string DeviceInfo::Name() {
  const std::string set = Settings::Current().deviceName;
  if (!set.empty()) return set;
  utsname u{};
  if (::uname(&u) != 0) return {};
  return u.nodename;
}

std::string DeviceInfo::SystemVersion() {
  const std::string set = Settings::Current().systemVersion;
  if (!set.empty()) return set;
  utsname u{};
  if (::uname(&u) != 0) return {};
  const std::string release(u.release);
  // Checks the bound before reading, so asking one past the end is simply false.
  const auto digit = [&](size_t k) { return k < release.size() && release[k] >= '0' && release[k] <= '9'; };
  size_t end = 0;
  while (digit(end)) ++end;
  // The dot is taken only when a digit follows: "5.x" gives "5", and a release that starts with a
  // letter gives an empty text.
  if (end > 0 && end < release.size() && release[end] == '.' && digit(end + 1)) {
    ++end;
    while (digit(end)) ++end;
  }
  return release.substr(0, end);
}

int32_t DeviceInfo::UserInterfaceIdiom() { return Settings::Current().userInterfaceIdiom; }

std::string DeviceInfo::UniqueIdentifierFor(const std::string& macText, const std::string& bundleIdentifier) {
  const std::string input = macText + bundleIdentifier;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // An MD5 digest has 16 bytes; a failed digest gives an empty text, not a partial one.
  if (EVP_Digest(input.data(), input.size(), digest, &len, EVP_md5(), nullptr) != 1 || len != 16) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int k = 0; k < len; ++k) {
    // High half first: the byte 0xa7 becomes "a7".
    out += kHex[digest[k] >> 4];
    out += kHex[digest[k] & 15];
  }
  return out;
}

std::string DeviceInfo::UniqueIdentifier() {
  const std::string set = Settings::Current().uniqueIdentifier;
  if (!set.empty()) return set;
  // Without a usable interface the MAC text is empty, and the result then depends on the bundle
  // identifier alone.
  return UniqueIdentifierFor(MacAddressText(NetworkInterfaces::PrimaryInterface()), Bundle::Main().Identifier());
}

std::string DeviceInfo::MacAddressText(const std::string& interfaceName) {
  if (interfaceName.empty()) return {};
  InterfaceList list;
  for (const ifaddrs* ifa = list.First(); ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_name || interfaceName != ifa->ifa_name) continue;
    const std::string mac = MacOf(ifa);
    if (!mac.empty()) return mac;
  }
  return {};
}

std::optional<std::string> NetworkInterfaces::IPv4Address(const std::string& interfaceName) {
  std::optional<std::string> found;
  InterfaceList list;
  for (const ifaddrs* ifa = list.First(); ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_name || interfaceName != ifa->ifa_name) continue;
    if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
    // No early return, so a later address of the same interface replaces an earlier one.
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = std::string(text);
  }
  return found;
}

std::string NetworkInterfaces::PrimaryInterface() {
  const std::string set = Settings::Current().primaryInterface;
  if (!set.empty()) return set;
  // The sorted set makes the choice independent of the system's list order. Names compare as text,
  // so "eth10" comes before "eth2".
  std::set<std::string> candidates;
  InterfaceList list;
  for (const ifaddrs* ifa = list.First(); ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_name || (ifa->ifa_flags & IFF_LOOPBACK) || !(ifa->ifa_flags & IFF_UP)) continue;
    if (!MacOf(ifa).empty()) candidates.insert(ifa->ifa_name);
  }
  return candidates.empty() ? std::string() : *candidates.begin();
}

}  // namespace PL
