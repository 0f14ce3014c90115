// The guide state that survives restarts: which device and input the stored guide data belong to, and
// whether the device's country and the input have guide data. One record of the settings archive, under
// "mEPGData"; a new record holds the defaults, a decoded one what the archive says (a missing member is 0,
// NO or an empty text). Members are archived in declaration order under their own names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/KeyedArchive.h"

class NUIEPGData final : public PL::Coding {
 public:
  static constexpr const char* kClassName = "NUIEPGData";
  NUIEPGData() = default;
  static PL::Ref<PL::Coding> Decode(PL::KeyedUnarchiver& coder);

  std::string ClassName() const override { return kClassName; }
  void Encode(PL::KeyedArchiver& coder) const override;

  int64_t mLastConnectedBoxId = -1;  // device whose guide data is stored
  int32_t mInputType = 0;            // input property 4002 of that device's input
  std::string mFinderId;             // the device's finder id as hexadecimal digits
  std::string mLineUpId;             // the input's channel line-up (the guide's headend)
  bool mDoesBoxCountrySupportEpg = true;
  bool mIsDVR = false;
  bool mIsFavoriteEPG = false;
  bool mDoesInputSupportEPG = true;
  bool mFirstTimeLaunchTipDisplayed = false;
};
