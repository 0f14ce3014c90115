// NUITavraBoxItem: one device row of the directory (a device of the account, of the local network, or
// both). Media-capable devices have mIsHazel set. Main thread only.
#pragma once

#include <algorithm>
#include <cctype>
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

  // Finder ids name one device whatever the case of their hexadecimal digits.
  static bool SameFinderId(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }
};
