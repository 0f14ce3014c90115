// NUITavraBoxItem: one row of the device directory (an account device, a device found on the local
// network, or both). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Object.h"

class NUITavraBoxItem : public PL::Object {
 public:
  int64_t mBoxId = 0;
  std::string mBoxFinderId;  // 32 hexadecimal digits
  std::string mBoxLANAdd;    // address on the local network, empty when unknown
  int32_t mBoxC2P2Port = 0;  // copy-to/play-to port
  bool mIsBoxUnconfigured = false;
  bool mIsHazel = false;  // media-capable
  bool mIsOnLAN = false;
};
