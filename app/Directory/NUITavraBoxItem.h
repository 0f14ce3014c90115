// NUITavraBoxItem: one device row of every device list the user interface shows (the account's directory,
// the media-capable devices found on the local network, or both), and the picture of a device model.
//
// A row with no picture (mBoxImage unset) is a placeholder: the directory pads short lists with such rows
// (device id -2), which show as empty lines and cannot be chosen. Media-capable devices (model code 18)
// have mIsHazel set. Main thread only.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/Object.h"

class NUITavraBoxItem final : public PL::Object {
 public:
  // The model code of the media-capable device.
  static constexpr int32_t kHazelModelCode = 18;
  // Device ids: unknown, and a placeholder row.
  static constexpr int64_t kUnknownBoxId = -1;
  static constexpr int64_t kPlaceholderBoxId = -2;

  std::string mBoxName;                                 // device property 204 (empty: none)
  std::string mBoxLANAdd;                               // 202
  int32_t mBoxLANPort = 0;                              // 203
  int32_t mBoxC2P2Port = 0;                             // 239
  std::optional<std::string> mBoxImage = std::string();  // bundle picture; none: a placeholder row
  std::string mBoxFinderId;                             // 32 hexadecimal digits (empty: none)
  int64_t mBoxId = 0;                                   // 214
  bool mBoxHasGuideCapability = false;
  bool mIsBoxUnconfigured = false;
  bool mIsTACBox = false;
  bool mIsOnLAN = false;
  bool mIsHazel = false;

  // The bundle picture of a device model code (none: the code could not be read).
  static std::string PictureForModel(std::optional<int32_t> modelCode) {
    if (!modelCode) return "tavrabox_unknown.png";
    switch (*modelCode) {
      case 0:
      case 2:
      case 5:
        return "tavrabox_alder.png";
      case 1:
        return "tavrabox_birch.png";
      case 3:
        return "tavrabox_cedar.png";
      case 4:
        return "tavrabox_dogwood.png";
      case 7:
        return "tavrabox_linden.png";
      case 8:
        return "tavrabox_birchhd.png";
      case 9:
        return "tavrabox_partner.png";
      case 12:
        return "tavrabox_sumac600.png";
      case 13:
        return "tavrabox_juniper.png";
      case 14:
        return "tavrabox_maple.png";
      case 17:
        return "tavrabox_olive.png";
      case kHazelModelCode:
        return "tavrabox_hazel.png";
      default:
        return "tavrabox_unknown.png";
    }
  }

  // Whether the row stands for no device (no picture).
  bool IsPlaceholder() const { return !mBoxImage; }

  // Finder ids name one device whatever the case of their hexadecimal digits.
  static bool SameFinderId(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }
};
