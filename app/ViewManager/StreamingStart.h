// The rules of the streaming start that depend only on their inputs: the phone class and the client
// device type taken from the phone's model text, and the start flags. The view manager's streaming start
// (StreamingStart.cpp) uses them; they are kept apart so that they can be checked case by case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Phone classes: what encode parameters the phone can take.
enum EUIPhoneClass : int32_t {
  EUIPhoneClassLow = 0,
  EUIPhoneClassMiddle = 1,
  EUIPhoneClassHigh = 2,
};

// The class of a model text (compared without case); an unknown or missing model is the high class.
int32_t UIPhoneClassForModel(const std::optional<std::string>& model);
// The client device type text the player reports for a model text (compared without case); none without a
// model.
std::optional<std::string> UIClientDeviceTypeForModel(const std::optional<std::string>& model);

// Start flags handed to the player with the device record: one connection-path choice.
constexpr uint32_t kUIStartFlagDirectPath = 16;
constexpr uint32_t kUIStartFlagCellularPath = 32;
// 16 for a quality switch or on Wi-Fi, else 32.
constexpr uint32_t UIStartFlags(bool qualitySwitch, bool wifi) {
  return qualitySwitch || wifi ? kUIStartFlagDirectPath : kUIStartFlagCellularPath;
}
