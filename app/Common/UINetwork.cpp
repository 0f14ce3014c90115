/*
 * Finds the primary interface's name, then returns that interface's IPv4 address, if any.
 */
#include "Common/UINetwork.h"

#include "platform/ui/DeviceInfo.h"

std::optional<std::string> getIPAddress() {
  const std::string name = PL::NetworkInterfaces::PrimaryInterface();
  if (name.empty()) return std::nullopt;
  return PL::NetworkInterfaces::IPv4Address(name);
}
