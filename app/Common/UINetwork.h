// The device's own network address as the screens show and send it.
#pragma once

#include <optional>
#include <string>

// The dotted IPv4 address of the device's Wi-Fi interface (the primary-interface setting, or the first
// interface that is up, not loopback and has a hardware address); the last address of that interface
// when it has several; none when there is none.
std::optional<std::string> getIPAddress();
