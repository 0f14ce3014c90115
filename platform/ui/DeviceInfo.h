// Facts about the device, and the addresses of its network interfaces (from the system's interface list).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace PL {

class DeviceInfo {
 public:
  static constexpr int32_t kIdiomPhone = 0;
  static constexpr int32_t kIdiomTablet = 1;

  // The model text: the machine-model setting, or uname's machine name.
  static std::string Machine();
  static std::string SystemName();
  // The device's name: the device-name setting, or the host name.
  static std::string Name();
  // The system version setting, or the kernel release's leading numbers ("6.1" of "6.1.0-18-amd64").
  static std::string SystemVersion();
  static int32_t UserInterfaceIdiom();
  // The unique identifier setting, or UniqueIdentifierFor(MacAddressText of the primary interface, the
  // main bundle's identifier).
  static std::string UniqueIdentifier();
  // 32 lower-case hexadecimal digits of the MD5 digest of the MAC text followed by the bundle identifier.
  static std::string UniqueIdentifierFor(const std::string& macText, const std::string& bundleIdentifier);
  // The hardware address of an interface as 12 upper-case hexadecimal digits, or empty.
  static std::string MacAddressText(const std::string& interfaceName);
};

class NetworkInterfaces {
 public:
  // The dotted IPv4 address of the named interface (the last one listed when it has several), or none.
  static std::optional<std::string> IPv4Address(const std::string& interfaceName);
  // The primary interface setting, or the first interface by name that is up, not loopback, and has a
  // hardware address; empty when there is none.
  static std::string PrimaryInterface();
};

}  // namespace PL
