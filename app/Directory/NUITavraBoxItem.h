// NUITavraBoxItem: one device row of the directory (a device of the account, of the local network, or
// both). Media-capable devices have mIsHazel set. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Object.h"

class NUITavraBoxItem final : public PL::Object {
 public:
  int64_t mBoxId = 0;
  std::string mBoxFinderId;  // 32 hexadecimal digits
  std::string mBoxLANAdd;
  int32_t mBoxC2P2Port = 0;
  bool mIsBoxUnconfigured = false;
  bool mIsHazel = false;
  bool mIsOnLAN = false;
};
